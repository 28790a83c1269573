// Model documents in catalog entries (cmpmodeldoc.h), written and read
// through the kernel's catalog and tagged-document services.  A document is
// outside data when read: every member is checked before it is used, and a
// method header of the older form is built only when it fits.
#include "modules/morvane/library/cmpmodeldoc.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "modules/common/mcn.h"
#include "modules/morvane/library/cmplibdecl.h"
#include "modules/morvane/mcnhost.h"
#include "qkcatalog.h"
#include "qkxmldoc.h"

extern "C" {
// Symbol lists cross this interface as document ids, not item pointers. cmpoutdoc takes 0 from
// cmpsym_putattrs as failure and turns any other id into an item with hostXmlRoot, and cmpindoc
// passes the id of the SYMBOLLIST child to cmpsym_getattrs. An id is looked up in the document
// context it is used with, so both directions pass the compile's own context.
int64_t cmpsym_putattrs(QKXmlContext *docctx, CMPLIST *syms);
int cmpsym_getattrs(int64_t id, QKXmlContext *docctx, CMPLIST *result, GCMP *ctx);
}

namespace {

constexpr int kDocStatusGroup = 293;  // a document-service status as the number
constexpr const char kRootName[] = "Model";
constexpr size_t kMaxHeader = 127;

// The stored length is clamped to 0..room before a byte is read, so a negative or oversized length
// in a descriptor cannot run past its array. Trailing blanks and NULs are then dropped: "ABC  "
// with length 5 gives "ABC", and an all-blank field gives an empty string.
std::string field(const char *p, int64_t len, size_t room) {
    size_t n = static_cast<size_t>(std::clamp<int64_t>(len, 0, static_cast<int64_t>(room)));
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) n--;
    return std::string(p, n);
}

std::string padded(const char *p, size_t room) { return field(p, static_cast<int64_t>(room), room); }

// Each failing addition issued as (293, status); the last one is the result.
struct Adds {
    int64_t result = 0;
    void check(intptr_t st) {
        if (st == 0) return;
        mcn_msg(kDocStatusGroup, static_cast<int>(st), nullptr, 0);
        result = st;
    }
};

// Any nonzero status counts as no catalog here, so a caller has something to close only when the
// result is not null. The request points into lib and cat, which therefore have to live until the
// open call returns.
QKCatalog *openCatalog(const CMPMODELDESC *d, int mode, QKStatus *st) {
    const std::string lib = padded(d->libref, sizeof d->libref);
    const std::string cat = field(d->catalog, d->catalogLen, sizeof d->catalog);
    QKCatOpenReq req{lib.c_str(), cat.data(), static_cast<int64_t>(cat.size()), mode, 0};
    QKCatalog *h = nullptr;
    *st = static_cast<QKStatus>(hostSvc48_142(&req, &h));
    return *st == 0 ? h : nullptr;
}

QKCatEntryReq entryRequest(QKCatalog *cat, const CMPMODELDESC *d, int mode, const std::string &desc) {
    QKCatEntryReq req{};
    req.catalog = cat;
    req.name = d->entry;
    req.nameLen = std::clamp<int64_t>(d->entryLen, 0, static_cast<int64_t>(sizeof d->entry));
    std::memcpy(req.type, d->type, sizeof req.type);
    req.mode = mode;
    req.reserved = -1;
    req.description = desc.data();
    req.descriptionLen = static_cast<int64_t>(desc.size());
    return req;
}

// Writes the document into the descriptor's entry, version V8: 0 or the
// failing status (the entry is then as it was).
int64_t writeEntry(const CMPMODELDESC *d, QKXmlItem *root) {
    QKStatus st = 0;
    QKCatalog *cat = openCatalog(d, QKCAT_OPEN_UPDATE, &st);
    if (!cat) return st ? st : 1;
    // Kept in a named local because the request holds a pointer to these bytes, not a copy, until
    // the entry is opened.
    const std::string desc = field(d->desc, d->descLen, sizeof d->desc);
    QKCatEntryReq req = entryRequest(cat, d, QKCAT_ENTRY_WRITE, desc);
    QKCatEntry *entry = nullptr;
    st = static_cast<QKStatus>(hostSvc48_132(&req, &entry));
    // A status that is nonzero but not a failure still lets the write go on. A null entry with
    // status 0 is reported as 1, so that the caller never takes it for success.
    if (QK_FAILED(st) || !entry) {
        hostCatClose(cat, QKCAT_CLOSE_DISCARD);
        return st ? st : 1;
    }
    int64_t rc = hostXmlNewDoc(entry, root, kRootName, static_cast<int64_t>(sizeof kRootName - 1));
    if (rc == 0) rc = hostSvc48_136(nullptr, entry, QKCAT_ATTR_VERSION, CMPMODELDOC_VERSION);
    // The entry is closed before its catalog, and both closes run whatever happened earlier. The
    // first failure is the one returned: if the document write gives 5 and the entry closes with
    // 0, the catalog is closed with discard and 5 comes back. A failing entry close also makes the
    // catalog close discard.
    const auto closed = static_cast<QKStatus>(hostSvc48_37(entry, rc != 0 ? 1 : 0));
    if (rc == 0) rc = closed;
    const auto done = static_cast<QKStatus>(hostCatClose(cat, rc != 0 ? QKCAT_CLOSE_DISCARD : 0));
    return rc != 0 ? rc : done;
}

// Presence is reported apart from the text, because a member that exists but is empty also yields
// an empty string. cmpindoc relies on this: VERSION selects the newer form by being there, even
// when blank.
std::string text(QKXmlItem *it, const char *name, bool *present) {
    const char *t = nullptr;
    int64_t tl = 0;
    const intptr_t st =
        hostXmlGetText(it, name, static_cast<int64_t>(std::strlen(name)), 1, 1, &t, &tl, "", int64_t{0});
    if (present) *present = st == 0;
    return st == 0 && t && tl > 0 ? std::string(t, static_cast<size_t>(tl)) : std::string();
}

// 0 stands for a missing child, so callers can test the id directly.
int64_t childId(QKXmlItem *it, const char *name) {
    int64_t id = 0;
    if (hostXmlGetChild(it, name, static_cast<int64_t>(std::strlen(name)), 1, 1, &id, nullptr) != 0) return 0;
    return id;
}

// The METHOD header of an older document: 0 and the text, or 1 after an
// error (a member missing, a kind no METHOD block takes, a header too long).
int methodHeader(QKXmlItem *root, std::string &out) {
    bool hasName = false, hasKind = false, hasDesc = false;
    const std::string name = text(root, "NAME", &hasName), kind = text(root, "KIND", &hasKind);
    const std::string desc = text(root, "DESC", &hasDesc);
    if (!hasName || name.empty()) {
        mcn_log(MCN_ERROR, "The model document has no NAME: it is not loaded.");
        return 1;
    }
    if (!hasKind || kind.empty()) {
        mcn_log(MCN_ERROR, "The model document %.*s has no KIND: it is not loaded.", static_cast<int>(name.size()),
                name.data());
        return 1;
    }
    const char *word = nullptr;
    // Only the first letter of KIND counts, with case ignored: "p" and "Price" both give PRICE.
    switch (std::toupper(static_cast<unsigned char>(kind[0]))) {
    case 'I': word = "INPUT"; break;
    case 'P': word = "PRICE"; break;
    case 'T': word = "TRANS"; break;
    default:
        mcn_log(MCN_ERROR, "The model document %.*s has the KIND %.*s, which no METHOD block takes: it is not loaded.",
                static_cast<int>(name.size()), name.data(), static_cast<int>(kind.size()), kind.data());
        return 1;
    }
    // NAME M1, KIND T and DESC it's give: method M1 kind= TRANS desc= 'it''s';
    out = "method " + name + " kind= " + word;
    if (!desc.empty()) {
        // Inner quotes doubled: the description stays one quoted text.
        std::string quoted;
        for (char c : desc) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        out += " desc= '" + quoted + "'";
    }
    out += ";";
    // The limit is tested on the finished text, with doubled quotes and the closing semicolon
    // counted: 127 bytes pass, 128 are refused.
    if (out.size() > kMaxHeader) {
        mcn_log(MCN_ERROR, "The METHOD header of the model document %.*s is longer than %zu bytes: it is not loaded.",
                static_cast<int>(name.size()), name.data(), kMaxHeader);
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" {

int cmpoutdoc(GCMP *ctx, const CMPMODELDESC *desc, int store, QKXmlItem *given, const CMPSTMTRANGE *range,
              const CMPTEXTLIST *list, CMPLIST *symbols) {
    if (!ctx || !ctx->cs || !desc) return 1;
    QKXmlContext *doc = cmplib_docctx(ctx);
    if (!doc) return 1;
    QKXmlItem *root = given;
    if (!root && (!hostXmlOpen(&root, doc, QKXML_MODE_DOCUMENT) || !root)) return 1;
    Adds a;
    const std::string entry = field(desc->entry, desc->entryLen, sizeof desc->entry);
    const std::string description = field(desc->desc, desc->descLen, sizeof desc->desc);
    // A failed addition does not stop the ones after it, so each failure gets its own message in
    // one run.
    a.check(hostXmlPutText(root, entry.data(), static_cast<int64_t>(entry.size()), -1, "NAME", int64_t{4}));
    a.check(hostXmlPutText(root, description.data(), static_cast<int64_t>(description.size()), -1, "DESC", int64_t{4}));
    a.check(hostXmlPutText(root, desc->objtype, int64_t{8}, -1, "OBJTYPE", int64_t{7}));
    a.check(hostXmlPutText(root, "V8      ", int64_t{8}, -1, "VERSION", int64_t{7}));
    int64_t result = a.result;
    if (symbols) {
        const int64_t id = cmpsym_putattrs(doc, symbols);
        auto *item = id ? reinterpret_cast<QKXmlItem *>(hostXmlRoot(id, doc)) : nullptr;
        // A missing item has no service status of its own and counts as 1. A status recorded by
        // a.check replaces that 1 further down, so the caller gets the more telling number.
        if (!item) result = std::max<int64_t>(result, 1);
        else a.check(hostXmlPutChild(root, item, -1, "SYMBOLLIST", int64_t{10}));
    }
    CMPSTMTRANGE all{};
    // A statement list takes precedence over a range, which is then passed as null. With neither,
    // a zeroed range is passed.
    const int64_t code = cmpstmt_puttext(ctx, list ? nullptr : (range ? range : &all), list, desc->stmtOption);
    auto *item = code ? reinterpret_cast<QKXmlItem *>(hostXmlRoot(code, doc)) : nullptr;
    if (!item) result = std::max<int64_t>(result, 1);
    else a.check(hostXmlPutChild(root, item, -1, "CODESEGMENT", int64_t{11}));
    if (a.result) result = a.result;
    // The entry is written only when every part was added, so an incomplete document never reaches
    // the catalog. The root is released afterwards in either case, unless the caller supplied it.
    if (result == 0 && store) result = writeEntry(desc, root);
    if (!given) hostSvc241_61(root, 1, nullptr);
    return static_cast<int>(result);
}

int cmpoutdoc_step(GCMP *ctx, const char *name, int64_t len) {
    // LIB.CAT.ENTRY.TYPE; the object type is the entry type.
    std::string parts[4];
    int n = 0;
    for (int64_t i = 0; i < len && n < 4; i++) {
        if (name[i] == '.') n++;
        else if (n < 4) parts[n] += name[i];
    }
    CMPMODELDESC d{};
    // Exactly three dots are needed. A.B.C leaves n at 2, and A.B.C.D.E stops the loop at 4; both
    // are refused. The size limits also keep the copies below inside the descriptor's fields.
    const bool fits = n == 3 && !parts[0].empty() && parts[0].size() <= 8 && !parts[1].empty() &&
                      parts[1].size() <= 32 && !parts[2].empty() && parts[2].size() <= 32 && !parts[3].empty() &&
                      parts[3].size() <= 8;
    // Built before the test because the refusal message uses them too; a part that was not given
    // is then an empty text.
    const MCNTEXT args[3] = {{parts[1].data(), static_cast<int64_t>(parts[1].size())},
                             {parts[2].data(), static_cast<int64_t>(parts[2].size())},
                             {parts[3].data(), static_cast<int64_t>(parts[3].size())}};
    constexpr int kGroup = 166, kStored = 74, kNotStored = 75;
    if (!fits) {
        mcn_msgtexts(kGroup, kNotStored, 3, args);
        return 1;
    }
    // Libref and type have no length member and are blank-padded to their full width, while
    // catalog and entry carry their lengths.
    std::memset(d.libref, ' ', sizeof d.libref);
    std::memcpy(d.libref, parts[0].data(), parts[0].size());
    d.catalogLen = static_cast<int16_t>(parts[1].size());
    std::memcpy(d.catalog, parts[1].data(), parts[1].size());
    d.entryLen = static_cast<int16_t>(parts[2].size());
    std::memcpy(d.entry, parts[2].data(), parts[2].size());
    std::memset(d.type, ' ', sizeof d.type);
    std::memcpy(d.type, parts[3].data(), parts[3].size());
    std::memcpy(d.objtype, d.type, sizeof d.objtype);
    const int rc = cmpoutdoc(ctx, &d, 1, nullptr, nullptr, nullptr, nullptr);
    // 1 is cmpoutdoc's own general failure with no service status behind it, so only other values
    // are reported as a status.
    if (rc != 0 && rc != 1) hostStatusReport(nullptr, static_cast<QKStatus>(rc));
    mcn_msgtexts(kGroup, rc == 0 ? kStored : kNotStored, 3, args);
    return rc == 0 ? 0 : 1;
}

// With desc the document is read from the catalog entry into a root opened here; without it,
// *given must already hold the root. The presence of VERSION then decides how the statements reach
// collect: as stored, or wrapped in a METHOD block built from the document's members.
int cmpindoc(GCMP *ctx, CMPMODELDESC *desc, QKXmlItem **given, CMPTEXTCOLLECT *collect) {
    if (!ctx || !ctx->cs) return 1;
    QKXmlContext *doc = cmplib_docctx(ctx);
    if (!doc) return 1;
    QKXmlItem *root = nullptr;
    bool mine = false;
    if (desc) {
        const int64_t rootId = hostXmlOpen(&root, doc, QKXML_MODE_DOCUMENT);
        if (!rootId || !root) return 1;
        mine = true;
        QKStatus st = 0;
        QKCatalog *cat = openCatalog(desc, QKCAT_OPEN_READ, &st);
        QKCatEntry *entry = nullptr;
        if (cat) {
            QKCatEntryReq req = entryRequest(cat, desc, QKCAT_ENTRY_READ, std::string());
            st = static_cast<QKStatus>(hostSvc48_132(&req, &entry));
            if (st == 0 && entry) {
                QKXmlParseWork work{};
                st = static_cast<QKStatus>(
                    hostXmlParse(&work, static_cast<int64_t>(sizeof work), rootId, entry, nullptr, int64_t{0}, doc));
                hostSvc48_37(entry, 0);
            }
            hostCatClose(cat, 0);
        }
        // After a failed read the root is released and *given stays untouched, so the caller has
        // nothing to free.
        if (st != 0) {
            hostStatusReport(nullptr, st);
            hostSvc241_61(root, 1, nullptr);
            return static_cast<int>(st);
        }
    } else {
        root = given ? *given : nullptr;
        if (!root) return 1;
    }
    int64_t rc = 0;
    bool hasVersion = false;
    const std::string version = text(root, "VERSION", &hasVersion);
    if (hasVersion) {
        if (desc) {
            std::memset(desc->version, ' ', sizeof desc->version);
            // The version is blank-padded to the width of the field, and a longer text is cut to
            // it.
            std::memcpy(desc->version, version.data(), std::min(version.size(), sizeof desc->version));
        }
        // A symbol list is optional, but one that cannot be restored sets rc and keeps the
        // statements from being loaded.
        if (const int64_t symId = childId(root, "SYMBOLLIST")) {
            CMPLIST temp{};
            if (cmpsym_getattrs(symId, doc, &temp, ctx) != 0) rc = 1;
        }
        if (const int64_t codeId = rc == 0 ? childId(root, "CODESEGMENT") : 0)
            rc = cmpstmt_gettext(codeId, ctx, collect, nullptr, nullptr);
    } else {
        std::string header;
        rc = methodHeader(root, header);
        const int64_t codeId = rc == 0 ? childId(root, "CODESEGMENT") : 0;
        if (rc == 0 && !codeId) {
            mcn_log(MCN_ERROR, "The model document has no statements: it is not loaded.");
            rc = 1;
        }
        // The older form stores only the body, so the header goes before it and endmethod; after
        // it.
        if (rc == 0) rc = cmpstmt_gettext(codeId, ctx, collect, header.c_str(), "endmethod;");
    }
    // A caller that passes given receives the root even when rc is nonzero, and a root opened here
    // is then the caller's to release. Without given it is released here.
    if (given) *given = root;
    else if (mine) hostSvc241_61(root, 1, nullptr);
    return static_cast<int>(rc);
}

}  // extern "C"
