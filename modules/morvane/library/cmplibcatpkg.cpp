// Catalog packages of a step (cmplibcatpkg.h): the CMPLIB= names that are
// catalogs resolved to their FUNDCL entries (slot 108), the declarations
// read into the compile (slot 111), a called function's compiled body read
// from its CMPSUB entry when the program's references are resolved
// (cmpinlbcat), and the step's functions written as a catalog package.
//
// A package's functions are declared before the program is parsed, so that
// its calls are checked against their arguments; each stays marked as
// stored until a reference asks for its body, which is then read into the
// compile state its declaration opened (where its arguments already are)
// and closed as the parser closes a FUNCTION block.
#include "modules/morvane/library/cmplibcatpkg.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "modules/common/mcn.h"
#include "modules/morvane/proto/cmpprotodoc.h"
#include "modules/morvane/library/cmpcatchan.h"
#include "modules/morvane/library/cmplibdecl.h"
#include "modules/morvane/library/cmplibentry.h"
#include "modules/morvane/library/cmpinxmlrec.h"
#include "modules/morvane/library/cmplibopt.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"
#include "runtime/cmpfunc.h"
#include "store/cmpbin.h"
#include "store/cmpcatbody.h"
#include "dataset/cmpdsx.h"
#include "store/cmplib.h"

namespace {

constexpr int kGroup = 166, kGroup2 = 167;
constexpr int kMsgPkgStored = 74, kMsgPkgNotStored = 75;
constexpr int kMsgLevels = 666, kMsgNoSub = 231, kMsgStored = 4003, kMsgNotStored = 4002, kMsgNotLoaded = 4006,
              kMsgDeleted = 4010, kMsgNotCatalogPackage = 674, kMsgNoFunctions = 675, kMsgConverted = 676,
              kMsgNotConverted = 677, kMsgNoMatch = 678, kMsgNotDeleted = 4009, kMsgNotOutput = 205, kMsgNoPrototypes = 684,
              kMsgOutputUnreadable = 682;
constexpr const char kFundcl[8] = {'F', 'U', 'N', 'D', 'C', 'L', ' ', ' '};
constexpr const char kCmpsub[8] = {'C', 'M', 'P', 'S', 'U', 'B', ' ', ' '};
constexpr size_t kEntryLen = 8;
constexpr size_t kLabelRoom = 256;

// A catalog package of the step and the next one.
struct PkgNode {
    CMPCATPKG pkg;
    PkgNode *next;
};

struct Name {
    std::string lib, member, package;
    size_t levels = 0;
};

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
}

bool same(std::string_view a, std::string_view b) { return a.size() == b.size() && upper(std::string(a)) == upper(std::string(b)); }

// LIB.MEMBER[.PACKAGE], or MEMBER of WORK; levels 0 for an empty level.
Name split(std::string_view text) {
    Name n;
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t dot = text.find('.', from);
        parts.emplace_back(text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
        if (parts.back().empty()) return n;
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    n.levels = parts.size();
    if (parts.size() > 3) return n;
    n.lib = parts.size() == 1 ? "WORK" : parts[0];
    n.member = parts.size() == 1 ? parts[0] : parts[1];
    if (parts.size() == 3) n.package = parts[2];
    return n;
}

bool namesFit(const Name &n) { return n.lib.size() <= 8 && n.member.size() <= 32 && n.package.size() <= 32; }

PkgNode *&firstOf(CMPSTEP *st) { return *reinterpret_cast<PkgNode **>(&st->catpkgs); }

// The catalog, or null.  A library that another process keeps locked is
// reported here (the caller says what could then not be done); a catalog
// that is not there is the caller's to report or not.
QKCatalog *openCatalog(const std::string &lib, const std::string &member, int mode, QKStatus *status = nullptr) {
    QKCatOpenReq req{lib.c_str(), member.data(), static_cast<int64_t>(member.size()), mode, 0};
    QKCatalog *cat = nullptr;
    const auto st = static_cast<QKStatus>(hostSvc48_142(&req, &cat));
    if (status) *status = st;
    if (st == QKCAT_E_BUSY)
        mcn_log(MCN_ERROR, "The catalog %s.%s cannot be opened: the library %s is locked by another process.", lib.c_str(),
                member.c_str(), lib.c_str());
    return st == 0 ? cat : nullptr;
}

QKCatEntryReq entryRequest(QKCatalog *cat, const char *name, int64_t len, const char type[8], int mode) {
    QKCatEntryReq req{};
    req.catalog = cat;
    req.name = name;
    req.nameLen = len;
    std::memcpy(req.type, type, sizeof req.type);
    req.mode = mode;
    req.reserved = -1;
    return req;
}

PkgNode *findPkg(CMPSTEP *st, const Name &n, std::string_view package) {
    for (PkgNode *p = firstOf(st); p; p = p->next)
        if (same(p->pkg.libref, n.lib) && same(p->pkg.catalog, n.member) &&
            same(std::string_view(p->pkg.head.pkgname, static_cast<size_t>(p->pkg.head.pkgnamelen)), package))
            return p;
    return nullptr;
}

PkgNode *addPkg(GCMP *ctx, CMPSTEP *st, const Name &n, std::string_view package) {
    CMPSTATE *cs = ctx->cs;
    auto *p = static_cast<PkgNode *>(cmpalloc(cs, cs->mainpool, sizeof(PkgNode), QK_ZEROFILL, CMPMU_OTHER));
    auto *name = static_cast<char *>(cmpalloc(cs, cs->mainpool, package.size() + 1, QK_ZEROFILL, CMPMU_NAME));
    if (!p || !name) return nullptr;
    std::memcpy(name, package.data(), package.size());
    p->pkg.head.pkgname = name;
    p->pkg.head.pkgnamelen = static_cast<int64_t>(package.size());
    std::snprintf(p->pkg.libref, sizeof p->pkg.libref, "%s", upper(n.lib).c_str());
    std::snprintf(p->pkg.catalog, sizeof p->pkg.catalog, "%s", n.member.c_str());
    PkgNode **tail = &firstOf(st);
    while (*tail) tail = &(*tail)->next;
    *tail = p;
    return p;
}

// The package and entry name of a function declared by a catalog package of
// the step, or null.  When several packages declare it (packages of one
// name in two catalogs of CMPLIB=), the one read last holds it: its
// declaration is the one the function has, and its body goes with it.
PkgNode *ownerOf(CMPSTEP *st, const CMPFUNC *fn, CMPCATFUNC **cfOut) {
    PkgNode *owner = nullptr;
    for (PkgNode *p = st ? firstOf(st) : nullptr; p; p = p->next)
        for (CMPCATFUNC *cf = p->pkg.funcs; cf; cf = cf->next)
            if (cf->fn == fn && p->pkg.state == CMPCATPKG_LOADED) {
                *cfOut = cf;
                owner = p;
            }
    return owner;
}

std::string fullName(const CMPCATPKG &p) {
    return std::string(p.libref) + "." + p.catalog + "." + std::string(p.head.pkgname, static_cast<size_t>(p.head.pkgnamelen));
}

void msg2(int group, int number, const std::string &a, const std::string &b) {
    const MCNTEXT args[2] = {{a.data(), static_cast<int64_t>(a.size())}, {b.data(), static_cast<int64_t>(b.size())}};
    mcn_msgtexts(group, number, 2, args);
}

// Reads the FUNDCL entry of p into the compile; the package is then LOADED
// or FAILED (reported).
void readPackage(GCMP *ctx, PkgNode *p) {
    p->pkg.state = CMPCATPKG_FAILED;
    QKCatalog *cat = openCatalog(p->pkg.libref, p->pkg.catalog, QKCAT_OPEN_READ);
    if (!cat) return;
    QKCatEntryReq req = entryRequest(cat, p->pkg.head.pkgname, p->pkg.head.pkgnamelen, kFundcl, QKCAT_ENTRY_READ);
    QKCatEntry *entry = nullptr;
    const auto st = static_cast<QKStatus>(hostSvc48_132(&req, &entry));
    if (QK_FAILED(st) || !entry) {
        hostStatusReport(nullptr, st ? st : QKCAT_E_STORE);
        hostCatClose(cat, 0);
        mcn_log(MCN_ERROR, "The function declarations of the catalog package %s are not loaded: its FUNDCL entry cannot be read.",
                fullName(p->pkg).c_str());
        return;
    }
    int64_t size = 0;
    hostSvc48_129(nullptr, entry, QKCAT_ATTR_SIZE, &size);
    std::vector<char> buf(static_cast<size_t>(std::clamp<int64_t>(size, 0, int64_t{1} << 30)) + 1);
    cmplib_readdecl(entry, &p->pkg, static_cast<int64_t>(buf.size()), buf.data(), ctx->cs->mainpool, ctx);
    hostSvc48_37(entry, 0);
    hostCatClose(cat, 0);
    // The declared functions wait for their bodies in their CMPSUB entries.
    if (p->pkg.state == CMPCATPKG_LOADED)
        for (CMPCATFUNC *cf = p->pkg.funcs; cf; cf = cf->next) cf->fn->stored = 1;
}

// The CMPSUB entry names the package's FUNDCL entry declares now (none
// when it has none or cannot be read: nothing is then cleaned up).
std::vector<std::string> declaredEntries(GCMP *ctx, const CMPCATPKG &pkg) {
    std::vector<std::string> names;
    QKXmlContext *doc = cmplib_docctx(ctx);
    QKCatalog *cat = doc ? openCatalog(pkg.libref, pkg.catalog, QKCAT_OPEN_READ) : nullptr;
    if (!cat) return names;
    QKCatEntryReq req = entryRequest(cat, pkg.head.pkgname, pkg.head.pkgnamelen, kFundcl, QKCAT_ENTRY_READ);
    QKCatEntry *entry = nullptr;
    QKXmlItem *root = nullptr;
    const int64_t rootId = hostSvc48_132(&req, &entry) == 0 && entry ? hostXmlOpen(&root, doc, QKXML_MODE_DOCUMENT) : 0;
    QKXmlParseWork work{};
    if (rootId && root && hostXmlParse(&work, static_cast<int64_t>(sizeof work), rootId, entry, nullptr, int64_t{0}, doc) == 0) {
        int64_t funcsId = 0, count = 0;
        hostXmlGetChild(root, "funcs", int64_t{5}, 1, 1, &funcsId, nullptr);
        auto *funcs = reinterpret_cast<QKXmlItem *>(hostXmlRoot(funcsId, doc));
        if (funcs) hostSvc241_110(funcs, &count);
        for (int64_t i = 1; funcs && i <= count; ++i) {
            QKXmlMember m;
            if (hostSvc241_83(funcs, i, &m) != 0 || m.kind != 'L') continue;
            auto *f = reinterpret_cast<QKXmlItem *>(hostXmlRoot(m.id, doc));
            const char *t = nullptr;
            int64_t tl = 0;
            if (f && hostXmlGetText(f, "EntryNme", int64_t{8}, 1, 1, &t, &tl, "", int64_t{0}) == 0 && t && tl > 0) {
                std::string e(t, static_cast<size_t>(std::min<int64_t>(tl, kEntryLen)));
                while (!e.empty() && e.back() == ' ') e.pop_back();
                names.push_back(upper(e));
            }
        }
    }
    if (root) hostSvc241_61(root, 1, nullptr);
    if (entry) hostSvc48_37(entry, 0);
    hostCatClose(cat, 0);
    return names;
}

// The names of the CMPSUB entries of a catalog (upper case).
std::vector<std::string> subEntries(QKCatalog *cat) {
    std::vector<std::string> names;
    QKCatList *list = nullptr;
    if (hostCatEntryOpen(cat, kCmpsub, 0, &list) == 0 && list) {
        QKCatEntryInfo info{};
        while (hostCatEntryNext(list, &info, 0) == 0)
            names.push_back(upper(std::string(info.name, static_cast<size_t>(std::clamp<int64_t>(info.nameLen, 0, 32)))));
        hostCatEntryClose(list);
    }
    return names;
}

// Gives each function of pkg its CMPSUB entry name: its name cut to 8
// characters (characters a name may not hold made underscores), numbered
// when the name is taken, by another function of the package or by an
// entry of the catalog that the package does not own (another package's
// body: entry names are unique in the catalog).  The names go into used;
// false when no name is left.
bool nameEntries(CMPCATPKG &pkg, const std::vector<std::string> &taken, std::vector<std::string> &used) {
    auto isTaken = [&](const std::string &e) {
        return std::find(used.begin(), used.end(), e) != used.end() ||
               std::find(taken.begin(), taken.end(), e) != taken.end();
    };
    for (CMPCATFUNC *cf = pkg.funcs; cf; cf = cf->next) {
        CMPFUNC *f = cf->fn;
        std::string base = upper(std::string(f->name, static_cast<size_t>(f->namelen)));
        for (char &c : base)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) c = '_';
        std::string e = base.substr(0, kEntryLen);
        for (int k = 1; isTaken(e); k++) {
            const std::string num = std::to_string(k);
            if (num.size() >= kEntryLen) return false;
            e = base.substr(0, kEntryLen - num.size()) + num;
        }
        used.push_back(e);
        std::memset(cf->entry, ' ', sizeof cf->entry);
        std::memcpy(cf->entry, e.data(), e.size());
    }
    return true;
}

// Writes pkg as one update of its catalog: a CMPSUB entry per function with
// its compiled body, the FUNDCL entry that declares them, then the entries
// the package declared before and declares no more deleted.  With
// chooseNames the entry names are chosen inside the update (nameEntries),
// else the functions' entries are those in used.  0, or 1 (reported; a
// failure rolls all of it back).
int writePackage(GCMP *ctx, CMPCATPKG &pkg, std::vector<std::string> used, bool chooseNames = false) {
    const std::string out = fullName(pkg);
    // One update of the catalog: the bodies, the declarations, then the
    // entries no longer declared; a failure rolls all of it back.  The
    // names are read inside it, so no other writer's entries come between.
    QKStatus opened = 0;
    QKCatalog *cat = openCatalog(pkg.libref, pkg.catalog, QKCAT_OPEN_UPDATE, &opened);
    if (!cat) {
        if (opened != QKCAT_E_BUSY)
            mcn_log(MCN_ERROR, "The catalog %s.%s cannot be opened for writing.", pkg.libref, pkg.catalog);
        return 1;
    }
    // The package is written whole: the entries of functions it declared
    // before and does not declare now are deleted once it is written.
    const std::vector<std::string> before = declaredEntries(ctx, pkg);
    if (chooseNames) {
        std::vector<std::string> taken;
        for (std::string &e : subEntries(cat))
            if (std::find(before.begin(), before.end(), e) == before.end()) taken.push_back(std::move(e));
        if (!nameEntries(pkg, taken, used)) {
            hostCatClose(cat, QKCAT_CLOSE_DISCARD);
            mcn_log(MCN_ERROR, "No free entry name is left in the catalog %s.%s for the package %s.", pkg.libref,
                    pkg.catalog, out.c_str());
            return 1;
        }
    }
    bool ok = true;
    for (CMPCATFUNC *cf = pkg.funcs; cf && ok; cf = cf->next) {
        CMPFUNC *f = cf->fn;
        std::string e(cf->entry, kEntryLen);
        while (!e.empty() && e.back() == ' ') e.pop_back();
        QKCatEntryReq req = entryRequest(cat, e.data(), static_cast<int64_t>(e.size()), kCmpsub, QKCAT_ENTRY_WRITE);
        const std::string desc = f->label.text && f->label.len > 0 ? std::string(f->label.text, static_cast<size_t>(f->label.len))
                                                                    : std::string(f->name, static_cast<size_t>(f->namelen));
        req.description = desc.data();
        req.descriptionLen = static_cast<int64_t>(desc.size());
        QKCatEntry *entry = nullptr;
        const auto st = static_cast<QKStatus>(hostSvc48_132(&req, &entry));
        if (QK_FAILED(st) || !entry) {
            hostStatusReport(nullptr, st ? st : QKCAT_E_STORE);
            ok = false;
        } else {
            CmpCatChannel ch{entry, {}};
            const CMPBINIO io = ch.io();
            int version = CMPBIN_V701;
            ok = cmpoutbin_body(ctx, f, &io, &version) == CMPBIN_W_OK;
            if (ok) ok = hostSvc48_136(nullptr, entry, QKCAT_ATTR_VERSION, version == CMPBIN_V802 ? "V802" : "V701") == 0;
            if (hostSvc48_37(entry, ok ? 0 : 1) != 0) ok = false;
        }
        if (!ok) msg2(kGroup2, kMsgNotStored, out, std::string(f->name, static_cast<size_t>(f->namelen)));
    }
    if (ok && cmplib_putdecl(ctx, &pkg, nullptr) != 0) ok = false;
    std::vector<std::string> orphans;
    for (const std::string &e : before)
        if (std::find(used.begin(), used.end(), e) == used.end()) orphans.push_back(e);
    for (size_t i = 0; ok && i < orphans.size(); i++) {
        const std::string &e = orphans[i];
        QKCatEntryReq req = entryRequest(cat, e.data(), static_cast<int64_t>(e.size()), kCmpsub, QKCAT_ENTRY_WRITE);
        const auto st = static_cast<QKStatus>(hostSvc48_127(&req, 0));
        if (QK_FAILED(st) && st != QKCAT_E_NOENTRY) {
            hostStatusReport(nullptr, st);
            ok = false;
        }
    }
    if (hostCatClose(cat, ok ? 0 : QKCAT_CLOSE_DISCARD) != 0) ok = false;
    if (!ok) {
        mcn_log(MCN_ERROR, "The functions were not stored as the catalog package %s.", out.c_str());
        return 1;
    }
    for (CMPCATFUNC *cf = pkg.funcs; cf; cf = cf->next)
        msg2(kGroup2, kMsgStored, out, std::string(cf->fn->name, static_cast<size_t>(cf->fn->namelen)));
    return 0;
}

// A data-set function's body read by the module's reader.  When the
// function has a library entry (a shared context asked for it), what the
// read used is kept there, and a later compile of the function is handed
// the kept records without the data set.
int readBody(GCMP *ctx, CMPFUNC *fn, CMPXML *x, const char *ds, int64_t dslen, const char *key, int64_t keylen,
             int *encoded) {
    CMPGLIBFN *entry = cmplib_findentry(ctx, fn);
    CMPDEFERLIST *kept = entry ? &entry->defer : nullptr;
    if (!x) {
        if (!kept || kept->count == 0) return -1;
        *encoded = kept->encoded;
        return cmpinxmlcat(ctx, nullptr, nullptr, 0, key, keylen, nullptr, 0, kept) == 0 ? 0 : 1;
    }
    const int rc = cmpinxmlcat(ctx, x, ds, dslen, key, keylen, nullptr, 0, kept);
    if (rc == 0 && kept) kept->encoded = cmpxml_isRecordEncoded(x) ? 1 : 0;
    return rc;
}

}  // namespace

extern "C" {

CMPCATPKG *cmplib_finddeclpkg(const char *name, int64_t len, GCMP *ctx, int *found) {
    if (found) *found = 0;
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !ctx->cs || !name || len <= 0) return nullptr;
    const std::string_view text(name, static_cast<size_t>(len));
    const Name n = split(text);
    if (n.levels > 3) {
        mcn_msg(kGroup, kMsgLevels, text.data(), static_cast<int64_t>(text.size()));
        if (ctx->cs->status) *ctx->cs->status = 3000;
        return nullptr;
    }
    if (n.levels == 0 || !namesFit(n)) return nullptr;
    if (!n.package.empty())
        if (PkgNode *p = findPkg(st, n, n.package)) return &p->pkg;
    QKCatalog *cat = openCatalog(n.lib, n.member, QKCAT_OPEN_READ);
    if (!cat) return nullptr;
    std::vector<std::string> entries;
    QKCatList *list = nullptr;
    if (hostCatEntryOpen(cat, "FUNDCL  ", 0, &list) == 0 && list) {
        QKCatEntryInfo info{};
        while (hostCatEntryNext(list, &info, 0) == 0)
            entries.emplace_back(info.name, static_cast<size_t>(std::clamp<int64_t>(info.nameLen, 0, 32)));
        hostCatEntryClose(list);
    }
    hostCatClose(cat, 0);
    PkgNode *first = nullptr;
    for (const std::string &e : entries) {
        if (!n.package.empty() && !same(e, n.package)) continue;
        // A package that is a header row of the data set of the same name
        // too is one package of both kinds.
        if (CMPLIBPKG *ds = cmplib_lookup(ctx, n.lib.data(), static_cast<int64_t>(n.lib.size()), n.member.data(),
                                          static_cast<int64_t>(n.member.size()), e.data(),
                                          static_cast<int64_t>(e.size()), CMPLIB_KIND_DATASET, 1))
            ds->catalog = 1;
        PkgNode *p = findPkg(st, n, e);
        if (!p) {
            p = addPkg(ctx, st, n, e);
            if (!p) break;
            if (found) *found = 1;
        }
        if (!first) first = p;
    }
    return first ? &first->pkg : nullptr;
}

void *cmplib_openlibs(CMPLIBDESC **names, int64_t count, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !ctx->cs) return nullptr;
    for (int64_t i = 0; i < count; i++)
        if (names && names[i] && names[i]->name) cmplib_finddeclpkg(names[i]->name, names[i]->len, ctx, nullptr);
    for (PkgNode *p = firstOf(st); p; p = p->next)
        if (p->pkg.state == CMPCATPKG_UNREAD) readPackage(ctx, p);
    // Prototype documents of the older form in the catalogs of names that
    // are no data sets (a data set's library reads its own).
    cmpproto_loadlegacy(names, count, ctx);
    return st->catpkgs;
}

void cmplib_fillcontainer(CMPGLIB *glib, GCMP *ctx) {
    if (!glib || !ctx) return;
    auto trimmedRef = [](const char *ref) {
        int64_t n = 0;
        while (n < 8 && ref && ref[n]) n++;
        while (n > 0 && ref[n - 1] == ' ') n--;
        return n;
    };
    if (const auto *h = static_cast<const CMPLIBHANDLE *>(ctx->pgm.flibrec)) {
        for (const CMPGLIBLIB *l = h->first; l; l = l->next)
            cmplib_containerlib(glib, l->libref, trimmedRef(l->libref), l->member, l->memberlen);
        for (const CMPLIBPKG *p = h->pkgs; p; p = p->next) {
            if (!p->lib || !p->lib->libref || !p->lib->member || !p->dataset) continue;
            CMPGLIBENT *ent = cmplib_containerlib(glib, p->lib->libref, trimmedRef(p->lib->libref), p->lib->member,
                                                  p->lib->memberlen);
            cmplib_containerpkg(glib, ent, p->head.pkgname, p->head.pkgnamelen, 0);
        }
    }
    if (CMPSTEP *st = cmpstep_of(ctx))
        for (const PkgNode *p = firstOf(st); p; p = p->next) {
            if (p->pkg.state != CMPCATPKG_LOADED) continue;
            const char *ref = p->pkg.libref[0] ? p->pkg.libref : "WORK";
            CMPGLIBENT *ent = cmplib_containerlib(glib, ref, trimmedRef(ref), p->pkg.catalog,
                                                  static_cast<int64_t>(std::strlen(p->pkg.catalog)));
            cmplib_containerpkg(glib, ent, p->pkg.head.pkgname, p->pkg.head.pkgnamelen, 1);
        }
}

int cmpinlbcat(CMPFUNC *fn, void *handle, GCMP *ctx) {
    if (!fn || !ctx || !ctx->cs) return 1;
    CMPSTEP *st = cmpstep_of(ctx);
    CMPCATFUNC *cf = nullptr;
    PkgNode *p = ownerOf(st, fn, &cf);
    if (!p) {
        // A function of a data-set package: its rows, read and parsed by
        // the library's reader (which names a missing function itself).
        int unknown = 0;
        const int rc = cmplib_loadxmlbody(fn, handle ? handle : ctx->pgm.flibrec, ctx, &unknown, readBody);
        if (rc != 0 && !unknown) mcn_msg(kGroup2, kMsgNotLoaded, fn->name, fn->namelen);
        return rc;
    }
    if (!fn->stored) return 0;
    const std::string fname(fn->name, static_cast<size_t>(fn->namelen));
    std::string entryName(cf->entry, kEntryLen);
    while (!entryName.empty() && entryName.back() == ' ') entryName.pop_back();
    const std::string what = std::string(p->pkg.libref) + "." + p->pkg.catalog + "." + entryName + ".CMPSUB";
    // A body that cannot be opened is named with its package.
    const std::string owned = fname + " of the catalog package " + p->pkg.libref + "." + p->pkg.catalog + "." +
                              std::string(p->pkg.head.pkgname ? p->pkg.head.pkgname : "",
                                          p->pkg.head.pkgname ? static_cast<size_t>(p->pkg.head.pkgnamelen) : 0);
    QKCatalog *cat = openCatalog(p->pkg.libref, p->pkg.catalog, QKCAT_OPEN_READ);
    if (!cat) {
        mcn_msg(kGroup, kMsgNoSub, owned.data(), static_cast<int64_t>(owned.size()));
        ctx->cs->errflag = 1;
        return 2;
    }
    QKCatEntryReq req = entryRequest(cat, entryName.data(), static_cast<int64_t>(entryName.size()), kCmpsub,
                                     QKCAT_ENTRY_READ);
    QKCatEntry *entry = nullptr;
    const auto ost = static_cast<QKStatus>(hostSvc48_132(&req, &entry));
    if (QK_FAILED(ost) || !entry) {
        hostStatusReport(nullptr, ost ? ost : QKCAT_E_STORE);
        hostCatClose(cat, 0);
        mcn_msg(kGroup, kMsgNoSub, owned.data(), static_cast<int64_t>(owned.size()));
        ctx->cs->errflag = 1;
        return 2;
    }
    char version[5] = {};
    hostSvc48_129(nullptr, entry, QKCAT_ATTR_VERSION, version);
    CmpCatChannel ch{entry, std::vector<uint8_t>(4096)};
    const CMPBINIO io = ch.io();
    int rc = CMPBIN_R_READ;
    int type = 0;
    const void *data = nullptr;
    int64_t len = 0;
    if (cmpcatchan_read(&ch, &type, &data, &len) == 0 && cmpbin_isheader(type, data, len)) {
        // The body is read into the compile state its declaration opened,
        // where its arguments are.
        rc = cmplib_readbody(ctx, fn, &io, cmpbin_version(version), what.c_str(), nullptr, 0);
    }
    hostSvc48_37(entry, 0);
    hostCatClose(cat, 0);
    if (rc != CMPBIN_R_OK) {
        mcn_msg(kGroup2, kMsgNotLoaded, fname.data(), static_cast<int64_t>(fname.size()));
        ctx->cs->errflag = 1;
        return 2;
    }
    fn->stored = 0;
    fn->flags1 |= CMPFN_F1_DEFINED;
    fn->flags3 |= CMPFN_F3_CATALOG;
    return 0;
}

int cmplib_savecatpkg(GCMP *ctx, const char *name, int64_t len) {
    if (!ctx || !ctx->cs || !name || len <= 0) return 1;
    const std::string text(name, static_cast<size_t>(len));
    const Name n = split(text);
    if (n.levels != 3 || !namesFit(n)) {
        mcn_log(MCN_ERROR, "A catalog package is named LIBRARY.CATALOG.PACKAGE: %s.", text.c_str());
        return 1;
    }
    // The package ends as a stored program does: stored (166/74) or not
    // (166/75), naming its catalog, its FUNDCL entry and the type.
    auto ended = [&](int rc) {
        static constexpr std::string_view kType = "FUNDCL";
        const MCNTEXT args[3] = {{n.member.data(), static_cast<int64_t>(n.member.size())},
                                 {n.package.data(), static_cast<int64_t>(n.package.size())},
                                 {kType.data(), static_cast<int64_t>(kType.size())}};
        mcn_msgtexts(kGroup, rc == 0 ? kMsgPkgStored : kMsgPkgNotStored, 3, args);
        return rc;
    };
    auto *t = cmpfun_table(ctx);
    std::vector<CMPFUNC *> funcs;
    for (CMPFUNC *f = t ? t->head : nullptr; f; f = f->next)
        if ((f->flags1 & CMPFN_F1_DEFINED) && f->body && !f->stored && !f->librec && !f->pkgname &&
            !(f->flags2 & CMPFN_F2_INSTALLED) && !(f->flags1 & CMPFN_F1_DELETE))
            funcs.push_back(f);
    std::reverse(funcs.begin(), funcs.end());
    if (funcs.empty()) {
        mcn_log(MCN_ERROR, "The program defines no FUNCTION or SUBROUTINE block to store as %s.", text.c_str());
        return ended(1);
    }
    // The key rule of data-set packages holds here too: such a function is
    // skipped (warned), and a package left with none is not stored.
    std::erase_if(funcs, [&](const CMPFUNC *f) { return !cmplib_keyfits(ctx, f, n.package.c_str()); });
    if (funcs.empty()) return ended(1);
    CMPSTATE *cs = ctx->cs;
    CMPCATPKG pkg{};
    std::string pkgname = n.package;
    pkg.head.pkgname = pkgname.data();
    pkg.head.pkgnamelen = static_cast<int64_t>(n.package.size());
    std::snprintf(pkg.libref, sizeof pkg.libref, "%s", upper(n.lib).c_str());
    std::snprintf(pkg.catalog, sizeof pkg.catalog, "%s", n.member.c_str());
    // Entry names are chosen when the package is written (nameEntries).
    CMPCATFUNC **tail = &pkg.funcs;
    for (CMPFUNC *f : funcs) {
        auto *cf = static_cast<CMPCATFUNC *>(cmpalloc(cs, cs->mainpool, sizeof(CMPCATFUNC), QK_ZEROFILL, CMPMU_OTHER));
        if (!cf) return ended(1);
        cf->fn = f;
        *tail = cf;
        tail = &cf->next;
    }
    return ended(writePackage(ctx, pkg, {}, true));
}

int cmplib_savefuncmap(GCMP *ctx, const char *name, int64_t len, CMPFUNC *const *funcs, int64_t count,
                       const char *entryprefix, const char *label) {
    if (!ctx || !ctx->cs || !name || len <= 0 || !funcs || count <= 0 || !entryprefix) return 1;
    const Name n = split(std::string_view(name, static_cast<size_t>(len)));
    if (n.levels != 3 || !namesFit(n)) return 1;
    CMPSTATE *cs = ctx->cs;
    CMPCATPKG pkg{};
    std::string pkgname = n.package;
    pkg.head.pkgname = pkgname.data();
    pkg.head.pkgnamelen = static_cast<int64_t>(pkgname.size());
    std::snprintf(pkg.libref, sizeof pkg.libref, "%s", upper(n.lib).c_str());
    std::snprintf(pkg.catalog, sizeof pkg.catalog, "%s", n.member.c_str());
    char room[kLabelRoom];
    std::memset(room, ' ', sizeof room);
    if (label) std::memcpy(room, label, std::min(std::strlen(label), sizeof room));
    pkg.label = room;
    std::vector<std::string> used;
    CMPCATFUNC **tail = &pkg.funcs;
    for (int64_t i = 0; i < count; i++) {
        std::string e = std::string(entryprefix) + std::to_string(i);
        if (e.size() > kEntryLen) return 1;
        auto *cf = static_cast<CMPCATFUNC *>(cmpalloc(cs, cs->mainpool, sizeof(CMPCATFUNC), QK_ZEROFILL, CMPMU_OTHER));
        if (!cf) return 1;
        cf->fn = funcs[i];
        std::memset(cf->entry, ' ', sizeof cf->entry);
        std::memcpy(cf->entry, e.data(), e.size());
        *tail = cf;
        tail = &cf->next;
        used.push_back(std::move(e));
    }
    return writePackage(ctx, pkg, used);
}

void cmplib_protoerrnote(const char *libref, int64_t reflen, const char *member, int64_t memberlen) {
    msg2(kGroup, kMsgNoPrototypes, std::string(libref, static_cast<size_t>(reflen)),
         std::string(member, static_cast<size_t>(memberlen)));
}

void cmplib_deletednote(const char *package, const char *function) {
    msg2(kGroup2, kMsgDeleted, package ? package : "", function ? function : "");
}

int cmplib_convert(const char *source, int64_t srclen, const char *target, int64_t tgtlen, const char *filter,
                   int64_t filterlen, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !ctx->cs || !source || srclen <= 0 || !target || tgtlen <= 0) return 1;
    const std::string src(source, static_cast<size_t>(srclen)), tgt(target, static_cast<size_t>(tgtlen));
    const std::string only = filter && filterlen > 0 ? std::string(filter, static_cast<size_t>(filterlen)) : "";
    const Name n = split(src);
    PkgNode *p = nullptr;
    if (n.levels == 3 && namesFit(n)) {
        CMPLIBDESC d{srclen, srclen, source};
        CMPLIBDESC *names[1] = {&d};
        cmplib_openlibs(names, 1, ctx);
        p = findPkg(st, n, n.package);
    }
    if (!p) {
        mcn_msg(kGroup, kMsgNotCatalogPackage, src.data(), static_cast<int64_t>(src.size()));
        return 1;
    }
    if (p->pkg.state != CMPCATPKG_LOADED) return 1;  // its declarations were refused (reported)
    if (!p->pkg.funcs) {
        mcn_msg(kGroup, kMsgNoFunctions, src.data(), static_cast<int64_t>(src.size()));
        return 1;
    }
    // The functions are written into a data-set package: one the target's
    // data set can take (166/682 when not).
    if (std::count(tgt.begin(), tgt.end(), '.') == 2 &&
        !cmplib_outpkg(tgt.data(), static_cast<int64_t>(tgt.size()), ctx, nullptr, 2, nullptr))
        return 1;
    const size_t dot = tgt.rfind('.');
    const std::string ds = tgt.substr(0, dot), pkgname = tgt.substr(dot + 1);
    std::vector<CMPFUNC *> funcs;
    for (CMPCATFUNC *cf = p->pkg.funcs; cf; cf = cf->next) {
        CMPFUNC *f = cf->fn;
        if (!only.empty() && only != std::string(f->name, static_cast<size_t>(f->namelen))) continue;
        if (const int rc = cmpinlbcat(f, nullptr, ctx); rc != 0) return rc;
        funcs.push_back(f);
    }
    if (funcs.empty()) {
        msg2(kGroup, kMsgNoMatch, src, only);
        return 1;
    }
    // The converted functions keep no mark of their catalog package: they
    // are written as a data-set package's own.
    std::vector<std::pair<char *, int64_t>> marks;
    for (CMPFUNC *f : funcs) {
        marks.emplace_back(f->pkgname, f->pkgnamelen);
        f->pkgname = nullptr;
        f->pkgnamelen = 0;
    }
    const int rc = cmplib_storeFunctions(ctx, ds.c_str(), pkgname.c_str(), funcs.data(), static_cast<int64_t>(funcs.size()), 0);
    for (size_t i = 0; i < funcs.size(); i++) {
        funcs[i]->pkgname = marks[i].first;
        funcs[i]->pkgnamelen = marks[i].second;
    }
    for (CMPFUNC *f : funcs) {
        const std::string fname(f->name, static_cast<size_t>(f->namelen));
        const MCNTEXT args[3] = {{src.data(), static_cast<int64_t>(src.size())},
                                 {tgt.data(), static_cast<int64_t>(tgt.size())},
                                 {fname.data(), static_cast<int64_t>(fname.size())}};
        mcn_msgtexts(kGroup, rc == 0 ? kMsgConverted : kMsgNotConverted, 3, args);
    }
    return rc;
}

int cmplib_catsave(GCMP *ctx, const char *outname, int64_t len) {
    CMPSTEP *st = cmpstep_of(ctx);
    auto *t = ctx ? cmpfun_table(ctx) : nullptr;
    if (!st || !t || !ctx->cs || !outname || len <= 0) return 0;
    const std::string out(outname, static_cast<size_t>(len));
    const Name n = split(out);
    if (n.levels != 3 || !namesFit(n)) return 0;
    std::vector<CMPFUNC *> deleted;
    for (CMPFUNC *f = t->head; f; f = f->next)
        if ((f->flags1 & CMPFN_F1_DELETE) && !(f->flags2 & CMPFN_F2_INSTALLED)) deleted.push_back(f);
    if (deleted.empty() || !cmplib_catpkg_exists(out.data(), static_cast<int64_t>(out.size()))) return 0;
    // The package's declarations (read now when the step has not read
    // them); reading them defines its functions again, so the deletions
    // are marked once more afterwards.
    PkgNode *p = findPkg(st, n, n.package);
    if (!p) {
        CMPLIBDESC d{len, len, outname};
        CMPLIBDESC *names[1] = {&d};
        cmplib_openlibs(names, 1, ctx);
        p = findPkg(st, n, n.package);
    }
    for (CMPFUNC *f : deleted) f->flags1 |= CMPFN_F1_DELETE;
    if (!p || p->pkg.state != CMPCATPKG_LOADED) return -1;
    // A function the data-set package of the same name declares too is not
    // on the catalog package's list (the data set's declaration holds in
    // the step); its deletion takes it out of the catalog as well, so the
    // FUNDCL entry is read again whole.
    auto listed = [&](const CMPFUNC *f) {
        for (const CMPCATFUNC *cf = p->pkg.funcs; cf; cf = cf->next)
            if (cf->fn == f) return true;
        return false;
    };
    std::vector<const CMPFUNC *> twins;
    for (const CMPFUNC *f : deleted)
        if (f->librec && !listed(f)) twins.push_back(f);
    if (!twins.empty()) {
        // Reading declares the functions again: their deletion marks and
        // the data set's body marks are put back afterwards.
        std::vector<std::pair<CMPFUNC *, uint8_t>> marks;
        for (CMPFUNC *f = t->head; f; f = f->next) marks.emplace_back(f, f->stored);
        p->pkg.funcs = nullptr;
        p->pkg.readtwins = 1;
        readPackage(ctx, p);
        p->pkg.readtwins = 0;
        for (auto &[f, stored] : marks) f->stored = stored;
        for (CMPFUNC *f : deleted) f->flags1 |= CMPFN_F1_DELETE;
        if (p->pkg.state != CMPCATPKG_LOADED) return -1;
    }
    std::vector<CMPCATFUNC *> gone;
    for (CMPCATFUNC *cf = p->pkg.funcs; cf; cf = cf->next)
        if (cf->fn->flags1 & CMPFN_F1_DELETE) gone.push_back(cf);
    if (gone.empty()) return 0;
    // One update: the declarations rewritten and the entries deleted, or
    // neither when the declarations cannot be written.
    QKCatalog *cat = openCatalog(p->pkg.libref, p->pkg.catalog, QKCAT_OPEN_UPDATE);
    if (!cat) return -1;
    if (cmplib_putdecl(ctx, &p->pkg, nullptr) != 0) {
        hostCatClose(cat, QKCAT_CLOSE_DISCARD);
        return -1;
    }
    bool ok = true;
    for (CMPCATFUNC *cf : gone) {
        std::string e(cf->entry, kEntryLen);
        while (!e.empty() && e.back() == ' ') e.pop_back();
        QKCatEntryReq req = entryRequest(cat, e.data(), static_cast<int64_t>(e.size()), kCmpsub, QKCAT_ENTRY_WRITE);
        const auto dst = static_cast<QKStatus>(hostSvc48_127(&req, 0));
        if (QK_FAILED(dst) && dst != QKCAT_E_NOENTRY) {
            hostStatusReport(nullptr, dst);
            ok = false;
        }
    }
    // A failed deletion rolls the update back: the package stays whole.
    if (hostCatClose(cat, ok ? 0 : QKCAT_CLOSE_DISCARD) != 0) ok = false;
    // Where the OUTLIB= data set is there, its deletion gave each function
    // its note already: one note a function.
    const std::string dsname = n.lib + "." + n.member;
    const bool noted = cmpdsx_exists(dsname.data(), static_cast<int64_t>(dsname.size())) != 0;
    for (CMPCATFUNC *cf : gone)
        if (!ok || !noted)
            msg2(kGroup2, ok ? kMsgDeleted : kMsgNotDeleted, out, std::string(cf->fn->name, static_cast<size_t>(cf->fn->namelen)));
    return ok ? 1 : -1;
}

CMPLIBHEAD *cmplib_outpkg(const char *name, int64_t len, GCMP *ctx, int *found, int kind, int *which) {
    if (found) *found = 0;
    if (which) *which = 0;
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !ctx->cs || !name || len <= 0 || kind < 1 || kind > 3) return nullptr;
    const std::string_view text(name, static_cast<size_t>(len));
    const Name n = split(text);
    if (n.levels != 3 || !namesFit(n)) {
        mcn_msg(kGroup, kMsgNotOutput, text.data(), static_cast<int64_t>(text.size()));
        return nullptr;
    }
    if (kind != 1) {
        auto *h = cmplib_initLibraryHandle(nullptr, 0, ctx);
        const std::string ref = upper(n.lib);
        CMPLIBPKG *p = h ? cmplib_outputpackage(h, ref.data(), static_cast<int64_t>(ref.size()), n.member.data(),
                                                static_cast<int64_t>(n.member.size()), n.package.data(),
                                                static_cast<int64_t>(n.package.size()), found)
                         : nullptr;
        if (p) {
            if (which) *which = 2;
            return &p->head;
        }
        if (kind == 2) {
            mcn_msg(kGroup, kMsgOutputUnreadable, text.data(), static_cast<int64_t>(text.size()));
            return nullptr;
        }
    }
    if (found) *found = 0;
    if (PkgNode *p = findPkg(st, n, n.package)) {
        if (which) *which = 1;
        return &p->pkg.head;
    }
    // A package about to be written: known now, with no declarations read,
    // once its catalog can be written.
    QKCatalog *cat = openCatalog(n.lib, n.member, QKCAT_OPEN_UPDATE);
    if (!cat) return nullptr;
    hostCatClose(cat, 0);
    PkgNode *p = addPkg(ctx, st, n, n.package);
    if (!p) return nullptr;
    p->pkg.state = CMPCATPKG_LOADED;
    if (found) *found = 1;
    if (which) *which = 1;
    return &p->pkg.head;
}

CMPCATPKG *cmplib_finddecl(const char *name, int64_t len, int mode, GCMP *ctx, int *found) {
    if (found) *found = 0;
    if (mode == 1) return cmplib_finddeclpkg(name, len, ctx, found);
    // The callers of this slot list functions in a catalog package and
    // write its declarations: the catalog kind alone.
    return reinterpret_cast<CMPCATPKG *>(cmplib_outpkg(name, len, ctx, found, 1, nullptr));
}

CMPCATPKG *cmplib_readpkg(const char *name, int64_t len, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !name || len <= 0) return nullptr;
    const Name n = split(std::string_view(name, static_cast<size_t>(len)));
    if (n.levels != 3 || !namesFit(n)) return nullptr;
    CMPLIBDESC d{len, len, name};
    CMPLIBDESC *names[1] = {&d};
    cmplib_openlibs(names, 1, ctx);
    PkgNode *p = findPkg(st, n, n.package);
    return p && p->pkg.state == CMPCATPKG_LOADED ? &p->pkg : nullptr;
}

CMPFUNC *cmplib_findproto(const char *name, int64_t len, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !name || len <= 0) return nullptr;
    const std::string_view want(name, static_cast<size_t>(len));
    for (PkgNode *p = firstOf(st); p; p = p->next)
        if (p->pkg.state == CMPCATPKG_LOADED)
            for (CMPCATFUNC *cf = p->pkg.funcs; cf; cf = cf->next)
                if (same(std::string_view(cf->fn->name, static_cast<size_t>(cf->fn->namelen)), want)) return cf->fn;
    return nullptr;
}

}  // extern "C"
