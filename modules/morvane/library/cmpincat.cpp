// Stored programs loaded into and stored from a step's compile by name
// (slots 117, 37 and 209): a name is first tried as a program store data
// set (LIB.DS holds the program MODEL, LIB.DS.PROGRAM its program PROGRAM),
// then as a catalog entry holding a binary program entry (store/cmpbin.h)
// or a model document, read and written through the kernel's catalog
// services.
//
// Names of one to four levels: ENTRY (WORK.MODELS.ENTRY.MODEL),
// LIB.ENTRY (LIB.MODELS.ENTRY), LIB.CATALOG.ENTRY, LIB.CATALOG.ENTRY.TYPE
// where TYPE is MODEL or CMPSUB.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmpstate.h"
#include "modules/common/mcn.h"
#include "modules/morvane/library/cmpcatchan.h"
#include "modules/morvane/library/cmpinxmlrec.h"
#include "modules/morvane/step/cmpcusmod.h"
#include "modules/morvane/library/cmpmodeldoc.h"
#include "modules/morvane/library/cmpoutxpkg.h"
#include "modules/morvane/mcnhost.h"
#include "qkcatalog.h"
#include "runtime/cmpfunc.h"
#include "store/cmpbin.h"
#include "dataset/cmpdsx.h"
#include "store/cmpoutx.h"
#include "store/cmpxml.h"

namespace {

constexpr int kGroup = 166;
constexpr int kMsgNotLoaded = 57, kMsgNoStatements = 58, kMsgLoaded = 59, kMsgStored = 74, kMsgNotStored = 75,
              kMsgBadType = 127, kMsgNotXml = 324, kMsgNoProgram = 323,
              kMsgProgramRead = 328, kMsgProgramNotRead = 329;

// Results of cmpincat.
enum { kLoaded = 0, kNotLoaded = 1, kNoCatalog = 2, kNoEntry = 3, kNoMemory = 4, kNoFirst = 5, kNoHeader = 6 };

struct CatName {
    std::string lib, catalog, entry, type;
    int levels = 0;
};

// Splits NAME into its levels; false when a level is empty or there are
// more than four.
bool split(std::string_view name, CatName &out) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t dot = name.find('.', from);
        parts.emplace_back(name.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
        if (parts.back().empty() || parts.size() > 4) return false;
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    out.levels = static_cast<int>(parts.size());
    out.lib = "WORK";
    out.catalog = "MODELS";
    out.type = "MODEL";
    switch (parts.size()) {
    case 1: out.entry = parts[0]; break;
    case 2: out.lib = parts[0], out.entry = parts[1]; break;
    case 3: out.lib = parts[0], out.catalog = parts[1], out.entry = parts[2]; break;
    default: out.lib = parts[0], out.catalog = parts[1], out.entry = parts[2], out.type = parts[3]; break;
    }
    for (char &c : out.type) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return true;
}

void msg3(int number, const CatName &n) {
    const MCNTEXT args[3] = {{n.catalog.data(), static_cast<int64_t>(n.catalog.size())},
                             {n.entry.data(), static_cast<int64_t>(n.entry.size())},
                             {n.type.data(), static_cast<int64_t>(n.type.size())}};
    mcn_msgtexts(kGroup, number, 3, args);
}

bool typeOk(const CatName &n) { return n.type == "MODEL" || n.type == "CMPSUB"; }

void setStatus(GCMP *ctx) {
    if (ctx->cs && ctx->cs->status) *ctx->cs->status = CMP_ST_FAIL;
    ctx->status = 1;
}

QKCatEntryReq entryRequest(QKCatalog *cat, const CatName &n, int mode, const char *desc, int64_t desclen) {
    QKCatEntryReq req{};
    req.catalog = cat;
    req.name = n.entry.data();
    req.nameLen = static_cast<int64_t>(n.entry.size());
    std::memset(req.type, ' ', sizeof req.type);
    std::memcpy(req.type, n.type.data(), n.type.size() < sizeof req.type ? n.type.size() : sizeof req.type);
    req.mode = mode;
    req.reserved = -1;
    req.description = desc;
    req.descriptionLen = desclen;
    return req;
}

// A model document entry loaded through cmpindoc: 0, or kNotLoaded.
int loadDocument(GCMP *ctx, const CatName &n) {
    CMPMODELDESC d{};
    std::memset(d.libref, ' ', sizeof d.libref);
    std::memcpy(d.libref, n.lib.data(), std::min(n.lib.size(), sizeof d.libref));
    d.catalogLen = static_cast<int16_t>(std::min(n.catalog.size(), sizeof d.catalog));
    std::memcpy(d.catalog, n.catalog.data(), static_cast<size_t>(d.catalogLen));
    d.entryLen = static_cast<int16_t>(std::min(n.entry.size(), sizeof d.entry));
    std::memcpy(d.entry, n.entry.data(), static_cast<size_t>(d.entryLen));
    std::memset(d.type, ' ', sizeof d.type);
    std::memcpy(d.type, n.type.data(), std::min(n.type.size(), sizeof d.type));
    if (cmpindoc(ctx, &d, nullptr, nullptr) != 0) return kNotLoaded;
    // The statements are handed over as text: the step counts them as
    // loaded now, so that a step of MODEL= alone runs its program.
    if (CMPSTMTREQS *r = cmpstmtreqs(ctx)) r->loadedstmts++;
    msg3(kMsgLoaded, n);
    return kLoaded;
}

// The catalog step of cmpincat: 0 loaded, else the result.
int loadEntry(GCMP *ctx, const CatName &n) {
    QKCatOpenReq creq{n.lib.c_str(), n.catalog.data(), static_cast<int64_t>(n.catalog.size()), QKCAT_OPEN_READ, 0};
    QKCatalog *cat = nullptr;
    auto st = static_cast<QKStatus>(hostSvc48_142(&creq, &cat));
    if (st != 0) {
        hostStatusReport(nullptr, st);
        return kNoCatalog;
    }
    QKCatEntryReq ereq = entryRequest(cat, n, QKCAT_ENTRY_READ, nullptr, 0);
    QKCatEntry *entry = nullptr;
    st = n.type.size() > sizeof ereq.type ? QKCAT_E_BADNAME : static_cast<QKStatus>(hostSvc48_132(&ereq, &entry));
    if (st != 0) {
        hostStatusReport(nullptr, st);
        hostCatClose(cat, 0);
        return kNoEntry;
    }
    int64_t size = 0;
    char version[5] = {};
    hostSvc48_129(nullptr, entry, QKCAT_ATTR_SIZE, &size);
    hostSvc48_129(nullptr, entry, QKCAT_ATTR_VERSION, version);
    std::string_view v(version);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    if (v == CMPMODELDOC_VERSION) {
        // A model document: its statements go to the compilation as text.
        hostSvc48_37(entry, 0);
        hostCatClose(cat, 0);
        return loadDocument(ctx, n);
    }
    CmpCatChannel ch{entry, {}};
    int rc = kLoaded;
    // One buffer of the entry's size holds its largest record.
    if (size < 0 || size > (1LL << 31)) {
        rc = kNoMemory;
    } else {
        ch.buf.resize(static_cast<size_t>(size > 256 ? size : 256));
        const CMPBINIO io = ch.io();
        int type = 0;
        const void *data = nullptr;
        int64_t len = 0;
        const int first = cmpcatchan_read(&ch, &type, &data, &len);
        if (first != 0) {
            rc = kNoFirst;
        } else if (!cmpbin_isheader(type, data, len)) {
            rc = kNoHeader;
        } else {
            const std::string what = n.lib + "." + n.catalog + "." + n.entry + "." + n.type;
            int64_t nstmts = 0;
            rc = gencmpfun(ctx, &io, cmpbin_version(version), what.c_str(), &nstmts);
            if (rc == CMPBIN_R_OK) msg3(nstmts > 0 ? kMsgLoaded : kMsgNoStatements, n);
        }
    }
    hostSvc48_37(entry, 0);
    hostCatClose(cat, 0);
    return rc;
}

// Whether the program store data set STORE holds a program named PROGRAM
// (its rows of key M.PROGRAM); asked without a message.
bool storeHolds(const std::string &store, const std::string &program) {
    if (program.empty() || cmpdsx_exists(store.data(), static_cast<int64_t>(store.size())) == 0) return false;
    int st = 0;
    CMPXML *x = cmpxml_input_prefix(store.data(), static_cast<int64_t>(store.size()), program.data(),
                                    static_cast<int64_t>(program.size()), nullptr, 0, nullptr, &st);
    const bool holds = x && cmpxml_readRecord(x) == 0;
    cmpxml_cleanup(x);
    return holds;
}

// The program PROGRAM of the program store STORE read into the compile:
// its statements are handed over as text, its symbols defined; read, not
// read and every record it cannot use told by cmpinxmlrec.  0, or 1.
int loadStoredProgram(GCMP *ctx, const std::string &store, const std::string &program) {
    int st = 0;
    CMPXML *x = cmpxml_input_prefix(store.data(), static_cast<int64_t>(store.size()), program.data(),
                                    static_cast<int64_t>(program.size()), nullptr, 0, nullptr, &st);
    const std::string key = "M." + program;
    const int rc = cmpinxmlrec(ctx, x, store.data(), static_cast<int64_t>(store.size()), key.data(),
                               static_cast<int64_t>(key.size()), 1);
    cmpxml_cleanup(x);
    return rc == 0 ? 0 : 1;
}

}  // namespace

extern "C" {

// Slot 117: loads the stored program NAME into the compile.  0 loaded; 1
// not loaded (a failed compile, an unusable program store, a bad entry
// type); 2 no catalog; 3 no entry; 4 no memory; 5 no first record; 6 no
// header; 7 a damaged or unreadable entry; 99 the program could not be
// rebuilt.  Every failure ends with message 166/57 and the status set.
int cmpincat(const char *name, GCMP *ctx) {
    if (!ctx || !ctx->cs || !name) return kNotLoaded;
    if ((ctx->cs->status && *ctx->cs->status) || ctx->status) return kNotLoaded;
    const std::string_view text(name);
    // A program store data set of that name comes first; a name of three or
    // four levels names a catalog entry, never a data set.
    const int option = cmpxml_getGlobalOption();
    if (option != 1) {
        const auto dots = std::count(text.begin(), text.end(), '.');
        const bool dsname = dots <= 1;
        const bool exists = dsname && cmpdsx_exists(name, static_cast<int64_t>(text.size())) != 0;
        // LIB.DS.PROGRAM: the program PROGRAM of the program store LIB.DS
        // when the store holds it; otherwise the catalog entry of that name.
        const size_t dot2 = dots == 2 ? text.rfind('.') : std::string_view::npos;
        std::string store, program;
        if (dot2 != std::string_view::npos) {
            store.assign(text.substr(0, dot2));
            program.assign(text.substr(dot2 + 1));
            for (char &c : program) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        const bool stored = !store.empty() && storeHolds(store, program);
        if (exists || stored) {
            if (loadStoredProgram(ctx, stored ? store : std::string(text), stored ? program : "MODEL") != 0) {
                setStatus(ctx);
                return kNotLoaded;
            }
            // Statements handed over as text: counted now, so that a step
            // of MODEL= alone runs its program.
            if (CMPSTMTREQS *r = cmpstmtreqs(ctx)) r->loadedstmts++;
            return kLoaded;
        }
        if (option == 2) {
            mcn_msg(kGroup, kMsgNotXml, name, static_cast<int64_t>(text.size()));
            setStatus(ctx);
            return kNotLoaded;
        }
    }
    CatName n;
    int rc = kNotLoaded;
    if (!split(text, n)) {
        n.entry = std::string(text);
    } else if (!typeOk(n)) {
        mcn_msg(kGroup, kMsgBadType, n.type.data(), static_cast<int64_t>(n.type.size()));
    } else {
        rc = loadEntry(ctx, n);
        if (rc == kLoaded) return kLoaded;
    }
    setStatus(ctx);
    msg3(kMsgNotLoaded, n);
    return rc;
}

}  // extern "C"

namespace {

// The compiled program stored as the binary entry NAME with the
// description (trailing blanks dropped): 0 stored, 1 not.  announce: the
// outcome is told by 166/74 or 166/75 (a bad entry type by 166/127 always).
int storeEntry(const char *name, const char *description, GCMP *ctx, bool announce) {
    if (!ctx || !ctx->cs || !name) return 1;
    CatName n;
    if (!split(name, n)) {
        n.entry = name;
        if (announce) msg3(kMsgNotStored, n);
        return 1;
    }
    if (!typeOk(n)) {
        mcn_msg(kGroup, kMsgBadType, n.type.data(), static_cast<int64_t>(n.type.size()));
        if (announce) msg3(kMsgNotStored, n);
        return 1;
    }
    std::string desc = description ? description : "";
    while (!desc.empty() && desc.back() == ' ') desc.pop_back();
    QKCatOpenReq creq{n.lib.c_str(), n.catalog.data(), static_cast<int64_t>(n.catalog.size()), QKCAT_OPEN_UPDATE, 0};
    QKCatalog *cat = nullptr;
    auto st = static_cast<QKStatus>(hostSvc48_142(&creq, &cat));
    bool ok = st == 0;
    if (!ok) hostStatusReport(nullptr, st);
    QKCatEntry *entry = nullptr;
    if (ok) {
        QKCatEntryReq ereq = entryRequest(cat, n, QKCAT_ENTRY_WRITE, desc.data(), static_cast<int64_t>(desc.size()));
        st = static_cast<QKStatus>(hostSvc48_132(&ereq, &entry));
        if (st != 0) {
            hostStatusReport(nullptr, st);
            ok = false;
        }
    }
    if (ok) {
        CmpCatChannel ch{entry, {}};
        const CMPBINIO io = ch.io();
        int version = CMPBIN_V701;
        ok = cmpoutbin(ctx, &io, 0, &version) == CMPBIN_W_OK;
        if (ok) ok = hostSvc48_136(nullptr, entry, QKCAT_ATTR_VERSION, version == CMPBIN_V802 ? "V802" : "V701") == 0;
        // A refused or failed write leaves the entry as it was.
        if (hostSvc48_37(entry, ok ? 0 : 1) != 0) ok = false;
    }
    if (cat && hostCatClose(cat, 0) != 0) ok = false;
    if (announce) msg3(ok ? kMsgStored : kMsgNotStored, n);
    return ok ? 0 : 1;
}

// The compiled program stored as program records in a program store data
// set: NAME is LIB.DS or DS (its program MODEL, which slot 117 loads by
// the same name) or LIB.DS.PROGRAM.  A header of subtype Program with the
// description as its label, the package and group, then the statements
// and every symbol's records; told by 166/321 naming the data set.  0; the
// open's status when the data set cannot be opened for writing; else the
// failing write's code (the data set is then as it was).
int storeRecords(const char *name, const char *description, const char *package, const char *group, GCMP *ctx) {
    // The records hold the program's statements only: a program with a
    // FUNCTION or SUBROUTINE block would come back without it.
    if (const CMPFUNC *f = cmpfun_ownblock(ctx)) {
        mcn_log(MCN_ERROR, "%.*s is a FUNCTION or SUBROUTINE block: store it in a package, not in a program.",
                static_cast<int>(f->namelen), f->name);
        return 1;
    }
    const std::string_view text(name);
    std::string dsname(text), program = "MODEL";
    if (std::count(text.begin(), text.end(), '.') == 2) {
        const size_t dot = text.rfind('.');
        dsname.assign(text.substr(0, dot));
        program.assign(text.substr(dot + 1));
        for (char &c : program) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    int st = 0;
    CMPXML *x = dsname.empty() || program.empty()
                    ? nullptr
                    : cmpxml_output(dsname.data(), static_cast<int64_t>(dsname.size()), program.data(),
                                    static_cast<int64_t>(program.size()), &st);
    if (!x) {
        mcn_log(MCN_ERROR, "The data set %s cannot be opened for writing.", dsname.c_str());
        return st != 0 ? st : 1;
    }
    std::string desc = description ? description : "";
    while (!desc.empty() && desc.back() == ' ') desc.pop_back();
    int rc = cmpoutxpkg(ctx, x, "Program", desc.c_str(), package ? package : "", group ? group : "", 1, nullptr, nullptr);
    if (rc != 0) cmpdsx_abandon(cmpxml_getDsxHandle(x));
    const int crc = cmpxml_cleanup(x);
    if (rc == 0) rc = crc;
    if (rc != 0) {
        mcn_log(MCN_ERROR, "The program could not be stored in %s; the data set is as it was.", dsname.c_str());
        return rc;
    }
    return 0;
}

}  // namespace

extern "C" {

// Slot 37: stores the compiled program as the binary entry NAME with the
// description (trailing blanks dropped).  0 stored (166/74), 1 not (166/75).
int cmpoutcat(const char *name, const char *description, GCMP *ctx) { return storeEntry(name, description, ctx, true); }

// Slot 209: stores the compiled program by NAME: target 0 as program
// records in a program store data set (storeRecords), target 1 as a
// catalog's binary entry (as slot 37, told by 166/74 or 166/75 only when
// announce is set).  A compile that failed is not stored: 1.
int cmpoutsave(const char *name, const char *description, const char *package, const char *group, GCMP *ctx,
               int target, int announce) {
    if (!ctx || !ctx->cs || !name) return 1;
    if ((ctx->cs->status && *ctx->cs->status) || ctx->cs->errflag || ctx->cs->semstatus || ctx->status) return 1;
    if (target == 0) return storeRecords(name, description, package, group, ctx);
    return storeEntry(name, description, ctx, announce != 0);
}

// Slot 38: writes the compiled program into the catalog entry *handle, open
// for writing, and closes it (discarded when the write failed; the handle is
// cleared).  0 written; 430 the compile had failed (the entry is left
// open); 421 no memory; 431 a write failed or the program was refused.
int cmpmodel_writeold(QKCatEntry **handle, GCMP *ctx) {
    if (!ctx || !ctx->cs || (ctx->cs->status && *ctx->cs->status)) return CMPBIN_W_FAILED;
    if (!handle || !*handle) return CMPBIN_W_WRITE;
    CmpCatChannel ch{*handle, {}};
    const CMPBINIO io = ch.io();
    int version = CMPBIN_V701;
    int rc = cmpoutbin(ctx, &io, 0, &version);
    if (rc == CMPBIN_W_FAILED) return rc;
    if (rc == CMPBIN_W_OK &&
        hostSvc48_136(nullptr, *handle, QKCAT_ATTR_VERSION, version == CMPBIN_V802 ? "V802" : "V701") != 0)
        rc = CMPBIN_W_WRITE;
    if (rc != CMPBIN_W_OK && rc != CMPBIN_W_NOMEM) rc = CMPBIN_W_WRITE;
    if (hostSvc48_37(*handle, rc == CMPBIN_W_OK ? 0 : 1) != 0 && rc == CMPBIN_W_OK) rc = CMPBIN_W_WRITE;
    *handle = nullptr;
    if (rc != CMPBIN_W_OK) setStatus(ctx);
    return rc;
}

}  // extern "C"
