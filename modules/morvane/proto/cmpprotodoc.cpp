// cmpprotodoc.cpp - prototype packages of the older document form for a
// compile: tagged documents in catalog entries of type DOVA32, in the
// catalog that has the library's two-level name, read when the library's
// data set holds no prototype rows (or there is no such data set).  Each
// document adds a package header with its functions, structures,
// enumerations, constants, typedefs and load modules to the compiler's
// external-function state, as the row reader does for the rows.
//
// A document that does not parse or fails a check (cmpprotoread.h) drops
// the whole package of its catalog with a message: nothing of it joins the
// state, and its load modules are bound only once every document was read.
#include "modules/morvane/proto/cmpprotodoc.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/client/qkclient.h"
#include "external/efnmodel.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/library/cmplibopt.h"
#include "modules/morvane/proto/cmpprotoread.h"
#include "modules/morvane/mcnhost.h"
#include "qkcatalog.h"
#include "dataset/cmpdsx.h"
#include "store/cmplib.h"
#include "store/cmpxml.h"
#include "qkxmldoc.h"

extern "C" QKXmlContext *cmplib_docctxin(void **slot);

namespace {

constexpr int kNoMem = 1016;
using protodoc::Damaged;
using protodoc::Pending;

template <class T>
void appendChain(T *&head, T *&tail, const std::vector<T *> &items) {
    for (T *t : items) {
        t->next = nullptr;
        if (tail) tail->next = t;
        else head = t;
        tail = t;
    }
}

// The records of a whole package join the state (the legacy form's order:
// functions after those read before, _GLOBAL_ declarations and structures
// and enumerations in front, the last of a document first), and its load
// modules are bound.
void commit(GCMP *ctx, EFNSTATE *st, Pending &p) {
    for (EFNHDR *h : p.hdrs) {
        if (p.pkg->last) p.pkg->last->next = h;
        else p.pkg->first = h;
        p.pkg->last = h;
    }
    // Functions: the state's list runs newest first, so "after those read
    // before" is its tail.
    for (EFNDECL *d : p.funcs) {
        d->next = nullptr;
        if (st->funcsfirst) st->funcsfirst->next = d;
        else st->funcs = d;
        st->funcsfirst = d;
    }
    for (EFNDECL *g : p.globals) {
        g->next = st->globals;
        st->globals = g;
        if (!st->globalsfirst) st->globalsfirst = g;
    }
    auto front = [](EFNDECL *&head, EFNDECL *&tail, const std::vector<EFNDECL *> &items) {
        for (EFNDECL *d : items) {
            d->next = head;
            head = d;
            if (!tail) tail = d;
        }
    };
    front(st->structs, st->structslast, p.structs);
    front(st->enums, st->enumslast, p.enums);
    appendChain(st->defines, st->defineslast, p.defines);
    appendChain(st->typedefs, st->typedefslast, p.typedefs);
    p.pkg->next = nullptr;
    appendChain(st->pkgs, st->pkgslast, std::vector<EFNPKG *>{p.pkg});
    if (p.hassource) st->hassource = 1;
    if (st->noload) return;
    for (EFNHDR *h : p.hdrs)
        for (int32_t i = 0; i < h->nlinks; i++)
            if (h->links[i].name.len > 0) efn_loadModule(ctx, st, h, &h->links[i]);
}

struct Catalog {
    QKCatalog *cat = nullptr;
    QKCatList *list = nullptr;
    ~Catalog() {
        if (list) hostCatEntryClose(list);
        if (cat) hostCatClose(cat, 0);
    }
};

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Whether the state holds packages read from the library origin
// ("LIB.MEMBER", upper case).
bool holds(const EFNSTATE *st, const std::string &origin) {
    for (const EFNPKG *k = st ? st->pkgs : nullptr; k; k = k->next)
        if (std::strncmp(k->origin, origin.c_str(), sizeof k->origin) == 0) return true;
    return false;
}

// The legacy form of a library's prototype packages (libref and catalog,
// trimmed) into st, for the compiler ctx (its state, made when null, and
// registered with it) or for no compiler (st given; a refused package is
// then left out with its message all the same).  docslot keeps the
// document context, bound on first need.  0 (also when there is no such
// catalog, or its packages were read before), 1 for a package that was
// refused (reported), 1016 when memory runs out.
int readLegacy(GCMP *ctx, EFNSTATE *st, void **docslot, const char *libref, int64_t libreflen, const char *member,
               int64_t memberlen) {
    if ((!ctx && !st) || !libref || !member || libreflen <= 0 || libreflen > 8 || memberlen <= 0 || memberlen > 32)
        return 0;
    const std::string lib(libref, static_cast<size_t>(libreflen)), cat(member, static_cast<size_t>(memberlen));
    const std::string origin = upper(lib + "." + cat);
    Catalog c;
    QKCatOpenReq open{lib.c_str(), cat.data(), static_cast<int64_t>(cat.size()), QKCAT_OPEN_READ, 0};
    if (hostSvc48_142(&open, &c.cat) != 0 || !c.cat) return 0;
    // A package read before (the library named twice) is not read again.
    if (ctx ? cmpproto_isloaded(ctx, origin.data(), static_cast<int64_t>(origin.size())) != 0 : holds(st, origin))
        return 0;
    if (!st && !(st = efn_state(ctx, nullptr))) return kNoMem;
    if (hostCatEntryOpen(c.cat, "DOVA32  ", 0, &c.list) != 0 || !c.list) return 0;
    QKXmlContext *doc = cmplib_docctxin(docslot);
    if (!doc) return 0;
    Pending p;
    p.pkg = static_cast<EFNPKG *>(st->pool->alloc(st->pool, sizeof(EFNPKG), QK_ZEROFILL));
    if (!p.pkg) {
        hostMsgIssue(673, 501, 0);
        return kNoMem;
    }
    std::string kind = lib;
    kind.resize(8, ' ');
    std::memcpy(p.pkg->kind, upper(kind).data(), 8);
    p.pkg->namelen = static_cast<int16_t>(cat.size());
    std::memcpy(p.pkg->name, cat.data(), cat.size());
    std::strncpy(p.pkg->origin, origin.c_str(), sizeof p.pkg->origin - 1);
    std::vector<std::string> names;
    QKCatEntryInfo info{};
    while (hostCatEntryNext(c.list, &info, 0) == 0)
        names.emplace_back(info.name ? info.name : "", static_cast<size_t>(info.nameLen > 0 ? info.nameLen : 0));
    for (const std::string &entryname : names) {
        const std::string where = origin + "." + upper(entryname);
        auto refuse = [&](const std::string &why) {
            mcn_log(MCN_ERROR, "The prototype document %s is damaged (%s): the package %s is not used.", where.c_str(),
                    why.c_str(), origin.c_str());
            return 1;
        };
        QKCatEntryReq req{};
        req.catalog = c.cat;
        req.name = entryname.data();
        req.nameLen = static_cast<int64_t>(entryname.size());
        std::memcpy(req.type, "DOVA32  ", 8);
        req.mode = QKCAT_ENTRY_READ;
        req.reserved = -1;
        QKCatEntry *entry = nullptr;
        if (hostSvc48_132(&req, &entry) != 0 || !entry) return refuse("the entry cannot be opened");
        QKXmlItem *root = nullptr;
        const int64_t rootId = hostXmlOpen(&root, doc, QKXML_MODE_DOCUMENT);
        if (!rootId || !root) {
            hostSvc48_37(entry, 0);
            hostMsgIssue(673, 501, 0);
            return kNoMem;
        }
        QKXmlParseWork work{};
        const auto ps = static_cast<QKStatus>(
            hostXmlParse(&work, static_cast<int64_t>(sizeof work), rootId, entry, nullptr, int64_t{0}, doc));
        hostSvc48_37(entry, 0);
        int rc = 0;
        if (ps != 0) {
            char reason[256] = {};
            hostSvc241_149(doc, reason, static_cast<int64_t>(sizeof reason));
            rc = refuse(reason[0] ? reason : "it is no tagged document");
        } else {
            try {
                if (!protodoc::readdoc(doc, st->pool, st->skip != 0, root, p)) rc = kNoMem;
            } catch (const Damaged &d) {
                rc = refuse(d.why);
            }
        }
        hostSvc241_61(root, 1, nullptr);
        if (rc) return rc;
    }
    commit(ctx, st, p);
    if (!ctx) return 0;
    cmplib_registerCFuncs(st, ctx, 0);
    if (cmplib_registerStructs(st, ctx, 0) == 1) efn_structfailed(ctx, origin.c_str());
    return 0;
}

}  // namespace

extern "C" {

int efn_readLegacy(GCMP *ctx, const char *libref, int64_t libreflen, const char *member, int64_t memberlen) {
    if (!ctx) return 0;
    return readLegacy(ctx, nullptr, &ctx->pgm.docctx, libref, libreflen, member, memberlen);
}

int efn_readLegacyInto(EFNSTATE *st, void **docslot, const char *libref, int64_t libreflen, const char *member,
                       int64_t memberlen) {
    if (!st || !st->pool || !docslot) return 0;
    return readLegacy(nullptr, st, docslot, libref, libreflen, member, memberlen);
}


int cmpproto_isloaded(GCMP *ctx, const char *ref, int64_t len) {
    auto *st = ctx ? static_cast<const EFNSTATE *>(ctx->pgm.efnrec) : nullptr;
    const CMPSTEP *step = cmpstep_of(ctx);
    const auto *kept = step ? static_cast<const EFNSTATE *>(step->keptefn) : nullptr;
    if ((!st && !kept) || !ref || len <= 0) return 0;
    std::string_view n(ref, static_cast<size_t>(len));
    const size_t dot = n.find('.');
    std::string lib(dot == std::string_view::npos ? std::string_view("WORK") : n.substr(0, dot));
    std::string member(dot == std::string_view::npos ? n : n.substr(dot + 1));
    // LIB.MEMBER.PACKAGE: the library is the first two levels.
    if (const size_t dot2 = member.find('.'); dot2 != std::string::npos) member.resize(dot2);
    while (!lib.empty() && lib.back() == ' ') lib.pop_back();
    while (!member.empty() && member.back() == ' ') member.pop_back();
    if (lib.empty() || member.empty()) return 0;
    const std::string origin = upper(lib + "." + member);
    return holds(st, origin) || holds(kept, origin) ? 1 : 0;
}

void cmpproto_takeover(GCMP *ctx, EFNSTATE *kept) {
    CMPSTEP *step = cmpstep_of(ctx);
    if (!step) return;
    step->keptefn = kept;
    const auto *opts = static_cast<const CMPLIBOPTS *>(step->libopts);
    if (kept && !(opts && opts->noloadexternc)) cmpproto_reloadmodules(kept, ctx);
}

void cmpproto_reuse(GCMP *ctx, CMPGLIB *glib) {
    if (!ctx || !ctx->cs || !glib || ctx->pgm.efnrec) return;
    auto *kept = static_cast<EFNSTATE *>(glib->efnrec);
    if (!kept) {
        // A state the container can keep when the step ends.
        efn_state(ctx, glib->pool);
        return;
    }
    // The step's own while it runs: no other compiler takes it meanwhile.
    glib->efnrec = nullptr;
    kept->ctx = ctx;
    ctx->pgm.efnrec = kept;
    const CMPSTEP *step = cmpstep_of(ctx);
    const auto *opts = step ? static_cast<const CMPLIBOPTS *>(step->libopts) : nullptr;
    kept->noload = opts && opts->noloadexternc ? 1 : 0;
    cmpproto_takeover(ctx, kept);
    // Its functions and structures are this compile's as though it had
    // read them.
    cmplib_registerCFuncs(kept, ctx, 1);
    if (cmplib_registerStructs(kept, ctx, 1) == 1) efn_structfailed(ctx, "");
    if (kept->funcs) cmplib_declareSymbolNull(ctx);
}

void cmpproto_keep(GCMP *ctx, CMPGLIB *glib) {
    auto *st = ctx ? static_cast<EFNSTATE *>(ctx->pgm.efnrec) : nullptr;
    if (!st || !glib || st->pool != glib->pool) return;
    // Its load modules and compiled C go; what the packages declare stays.
    efnterm(st);
    auto forget = [](EFNDECL *d) {
        for (; d; d = d->next) {
            d->registered = 0;
            d->compiled = 0;
            d->func = nullptr;
            d->addr = nullptr;
        }
    };
    forget(st->funcs);
    forget(st->globals);
    for (EFNDECL *d = st->structs; d; d = d->next) d->registered = 0;
    st->ctx = nullptr;
    ctx->pgm.efnrec = nullptr;
    if (CMPSTEP *step = cmpstep_of(ctx)) step->keptefn = nullptr;
    // A container that holds one already (taken by another compiler while
    // this one ran) keeps that one; this state's records go with its pool.
    if (!glib->efnrec) {
        glib->efnrec = st;
        cmpproto_holdlibrary();
    }
}

void cmpproto_holdlibrary(void) {
    // Each step loads the library and gives it back: the last release would
    // end its containers with the states they keep.  One reference more,
    // which the kernel's stop gives back, keeps them for the session.  The
    // kernel keeps the mark that it holds one: a later kernel (which may
    // have the address of a stopped one) starts without it.
    static constexpr QKChar kHeldItem[] = U"QUELIX.HELD_FOR_SESSION";
    constexpr size_t kHeldItemLen = sizeof kHeldItem / sizeof kHeldItem[0] - 1;
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->loadExtension || !h->nameValueGet || !h->nameValueSet) return;
    int64_t held = 0;
    size_t size = sizeof held;
    if (h->nameValueGet(h, kHeldItem, kHeldItemLen, QK_NV_INT, &held, &size) == QK_OK && held == 1) return;
    if (!h->loadExtension(h, U"quelix", 6, nullptr)) return;
    held = 1;
    h->nameValueSet(h, kHeldItem, kHeldItemLen, QK_NV_INT, &held, sizeof held);
}

void cmpproto_reloadmodules(EFNSTATE *st, GCMP *policy) {
    QKHandle *h = Exported_QKHandle;
    for (EFNPKG *p = st ? st->pkgs : nullptr; p; p = p->next) {
        QKJournal *jnl = nullptr;
        for (EFNHDR *hdr = p->first; hdr; hdr = hdr->next)
            for (int32_t i = 0; i < hdr->nlinks; i++) {
                EFNLINK &link = hdr->links[i];
                if (link.module || !link.name.text || link.name.len <= 0) continue;
                if (!jnl && h && h->createJournal) {
                    QKJournalParams params{};
                    params.size = sizeof params;
                    jnl = h->createJournal(h, &params, nullptr, U"EFNCJnl");
                }
                efn_linkModule(policy, jnl, st->quiet, &link);
            }
        if (jnl && jnl->destroy) jnl->destroy(jnl);
    }
}

void cmpproto_readfailnote(const char *libref, int64_t reflen, const char *member, int64_t memberlen) {
    if (!libref || reflen < 0 || !member || memberlen < 0) return;
    const std::string name = std::string(libref, static_cast<size_t>(reflen)) + "." +
                             std::string(member, static_cast<size_t>(memberlen));
    mcn_msg(673, 496, name.data(), static_cast<int64_t>(name.size()));
}

void cmpproto_loadlegacy(CMPLIBDESC **names, int64_t count, GCMP *ctx) {
    // Packages kept in data sets only (CMPMODEL=XML): no catalog is read.
    if (cmpxml_getGlobalOption() == 2) return;
    for (int64_t i = 0; i < count; i++) {
        if (!names || !names[i] || !names[i]->name || names[i]->len <= 0) continue;
        const std::string_view n(names[i]->name, static_cast<size_t>(names[i]->len));
        const size_t dot = n.find('.');
        if (dot != std::string_view::npos && n.find('.', dot + 1) != std::string_view::npos) continue;
        const std::string_view lib = dot == std::string_view::npos ? std::string_view("WORK") : n.substr(0, dot);
        const std::string_view cat = dot == std::string_view::npos ? n : n.substr(dot + 1);
        // A data set's library reads its own documents (when it holds no
        // prototype rows): one the compiler read as a data set needs no
        // second open to find that out.
        if (cmplib_readasdataset(ctx, lib.data(), static_cast<int64_t>(lib.size()), cat.data(),
                                 static_cast<int64_t>(cat.size())) ||
            cmpdsx_exists(n.data(), static_cast<int64_t>(n.size())))
            continue;
        if (efn_readLegacy(ctx, lib.data(), static_cast<int64_t>(lib.size()), cat.data(),
                           static_cast<int64_t>(cat.size())) == kNoMem)
            return;
    }
}

}  // extern "C"
