// Function declarations of catalog packages (cmplibdecl.h): the FUNDCL
// entry written from a package's function list (slot 188) and read back
// into a compiler, through the kernel's catalog and document services.
//
// The entry is read whole by the declaration reader qk shares
// (store/cmpdecldoc.h), which checks every function's members first; only
// then are the functions defined.  A damaged entry therefore defines
// nothing: the package is marked failed with an error that names the
// package, the function and the member, never left half read and loaded.
#include "modules/morvane/library/cmplibdecl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "modules/common/mcn.h"
#include "modules/common/mcnfuncmgr.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/library/cmplibopt.h"
#include "modules/morvane/zund/cmpzeb.h"
#include "modules/morvane/mcnhost.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmpsubprog.h"
#include "store/cmpdecldoc.h"
#include "store/cmplib.h"

extern "C" {
int64_t cmpsym_putattrs(QKXmlContext *docctx, CMPLIST *syms);
int cmpsym_getattrs(int64_t id, QKXmlContext *docctx, CMPLIST *result, GCMP *ctx);
}

namespace {

constexpr int kMsgGroup = 166;
constexpr int kMsgNoNode = 686;         // a node of the declarations could not be made
constexpr int kDocStatusGroup = 293;    // a document-service status as the number
constexpr int kReturnBindFailed = 1008;
constexpr int64_t kLabelRoom = 256;
constexpr int64_t kRootLabel = 40;      // the root's Label: the label's first 40 characters
constexpr int kModelType = 99;
constexpr uint8_t kFlag1Kept = 0x2f, kFlag2Kept = 0xdf;
constexpr const char kRootName[] = "Function Map";
constexpr const char kType[8] = {'F', 'U', 'N', 'D', 'C', 'L', ' ', ' '};

int64_t L(const char *s) { return static_cast<int64_t>(std::strlen(s)); }

std::string pkgName(const CMPCATPKG *pkg) {
    std::string n = pkg->libref[0] ? pkg->libref : "WORK";
    n += ".";
    n += pkg->catalog;
    n += ".";
    if (pkg->head.pkgname) n.append(pkg->head.pkgname, static_cast<size_t>(pkg->head.pkgnamelen));
    return n;
}

// fn was declared by the data-set form of this very package: the package
// data set of the catalog's library and name holds a package of the same
// name (both storage kinds searched).  That declaration holds, and its
// body is the data set's; the FUNDCL entry does not declare it again.
bool declaredByDataSet(const CMPFUNC *fn, const CMPCATPKG *pkg, GCMP *ctx) {
    if (!fn || !fn->librec || !pkg->head.pkgname || pkg->readtwins) return false;
    const char *libref = pkg->libref[0] ? pkg->libref : "WORK";
    const CMPLIBPKG *ds = cmplib_lookup(ctx, libref, L(libref), pkg->catalog, L(pkg->catalog), pkg->head.pkgname,
                                        pkg->head.pkgnamelen, CMPLIB_KIND_DATASET, 0);
    return ds && fn->librec == &ds->head;
}

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string_view trimmed(const char *text, size_t len) {
    std::string_view v(text, strnlen(text, len));
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
}

// The position in the step's CMPLIB= list of the name that reads
// (libref, member, package): the first such name when first, else the
// last; -1 when none does.
int listPosition(const CMPLIBOPTS *opts, std::string_view libref, std::string_view member, std::string_view package,
                 bool first) {
    int pos = -1, i = 0;
    for (const CMPLIBDSNAME *d = opts ? opts->dsnames : nullptr; d; d = d->next, i++) {
        if (!sameText(trimmed(d->libref, sizeof d->libref), libref) ||
            !sameText(std::string_view(d->member, static_cast<size_t>(d->memberlen)), member))
            continue;
        if (d->packagelen > 0 && !sameText(std::string_view(d->package, static_cast<size_t>(d->packagelen)), package))
            continue;
        if (first) return i;
        pos = i;
    }
    return pos;
}

// fn was declared by a data-set package that the step's CMPLIB= list names
// after the catalog of pkg: the list is read in its order, the last name
// holding a function holds it, as between two data sets.
bool declaredByLaterDataSet(const CMPFUNC *fn, const CMPCATPKG *pkg, GCMP *ctx) {
    const CMPSTEP *st = cmpstep_of(ctx);
    const auto *opts = st ? static_cast<const CMPLIBOPTS *>(st->libopts) : nullptr;
    const auto *ds = fn ? reinterpret_cast<const CMPLIBPKG *>(fn->librec) : nullptr;
    if (!opts || !ds || !ds->lib || !ds->lib->libref || !pkg->head.pkgname) return false;
    const std::string_view pkgname(pkg->head.pkgname, static_cast<size_t>(pkg->head.pkgnamelen));
    const int cat = listPosition(opts, pkg->libref[0] ? std::string_view(pkg->libref) : "WORK", pkg->catalog, pkgname, true);
    const int set = listPosition(opts, trimmed(ds->lib->libref, 8),
                                 std::string_view(ds->lib->member, static_cast<size_t>(ds->lib->memberlen)),
                                 std::string_view(ds->head.pkgname, static_cast<size_t>(ds->head.pkgnamelen)), false);
    return cat >= 0 && set > cat;
}

// A message of the writer: into the caller's buffer when one is given,
// else issued.
struct Reporter {
    CMPMSGBUF *buf;
    void status(QKStatus st) {
        if (buf && buf->text && buf->capacity > 0) {
            buf->length = hostMsgToBuf(buf->text, buf->capacity, kDocStatusGroup, static_cast<int>(st));
            return;
        }
        hostStatusReport(nullptr, st);
    }
    void doc(QKStatus st) {
        if (buf && buf->text && buf->capacity > 0)
            buf->length = hostMsgToBuf(buf->text, buf->capacity, kDocStatusGroup, static_cast<int>(st));
        else
            mcn_msg(kDocStatusGroup, static_cast<int>(st), nullptr, 0);
    }
    void noNode() {
        if (buf && buf->text && buf->capacity > 0)
            buf->length = hostMsgToBuf(buf->text, buf->capacity, kMsgGroup, kMsgNoNode);
        else
            mcn_msg(kMsgGroup, kMsgNoNode, nullptr, 0);
    }
};

// Builds the document of a package; the first failure ends it.
struct Builder {
    QKXmlContext *doc;
    Reporter &rep;
    QKStatus failed = 0;
    QKXmlItem *node() {
        QKXmlItem *it = nullptr;
        if (failed) return nullptr;
        if (!hostXmlOpen(&it, doc, QKXML_MODE_DOCUMENT) || !it) {
            rep.noNode();
            failed = QKXML_E_NOMEM;
            return nullptr;
        }
        return it;
    }
    void check(intptr_t st) {
        if (failed || st == 0) return;
        failed = static_cast<QKStatus>(st);
        rep.doc(failed);
    }
    void text(QKXmlItem *it, const char *name, const char *t, int64_t len) {
        if (!failed) check(hostXmlPutText(it, t, len, -1, name, L(name)));
    }
    void byte(QKXmlItem *it, const char *name, int v) {
        if (!failed) check(hostXmlPutChar(it, v, -1, name, L(name)));
    }
    void integer(QKXmlItem *it, const char *name, int32_t v) {
        if (!failed) check(hostXmlPutInt(it, v, -1, name, L(name)));
    }
    // Attaches child under name; a child that is not attached is released.
    void attach(QKXmlItem *parent, QKXmlItem *child, const char *name, int64_t len) {
        if (!child) return;
        if (!failed) check(hostXmlPutChild(parent, child, -1, name, len));
        if (failed) hostSvc241_61(child, 1, nullptr);
    }
};

// The argument symbols of fn as a symbol list; a "v" argument is written
// without its value buffer.
int64_t argumentList(QKXmlContext *doc, CMPFUNC *fn) {
    std::vector<void *> saved(static_cast<size_t>(std::max<int64_t>(fn->params.count, 0)));
    for (int64_t i = 0; i < fn->params.count; ++i) {
        auto *s = static_cast<CMPSYM *>(fn->params.items[i]);
        if (s && s->kind == 'v') std::swap(saved[static_cast<size_t>(i)], s->value);
    }
    const int64_t id = cmpsym_putattrs(doc, &fn->params);
    for (int64_t i = 0; i < fn->params.count; ++i) {
        auto *s = static_cast<CMPSYM *>(fn->params.items[i]);
        if (s && s->kind == 'v') std::swap(saved[static_cast<size_t>(i)], s->value);
    }
    return id;
}

// The repository keys of a scoring function (a function map's entry):
// server, protocol, port and repository of its connection, the mining
// result's update stamp and identifier.
void writeOrigin(Builder &b, QKXmlItem *f, const CMPFUNC *fn) {
    const auto *o = static_cast<const CMPZEBFN *>(fn->further[CMPZEB_FN_SLOT]);
    if (!o || !o->conn || !o->conn->p.server) return;
    const CMPZEBPARM &p = o->conn->p;
    b.text(f, "METASERVER", p.server, p.serverlen);
    b.text(f, "METAPROTOCOL", p.protocol, 8);
    b.integer(f, "METAPORT", p.port);
    b.text(f, "METAREPOSITORY", p.repository ? p.repository : "", p.repository ? p.repositorylen : 0);
    b.text(f, "METADATAUPDATED", o->stamp.text ? o->stamp.text : "", o->stamp.text ? o->stamp.len : 0);
    b.text(f, "METADATAID", o->id, CMPZEB_IDLEN);
}

void writeFunction(Builder &b, QKXmlItem *funcs, const CMPCATFUNC *cf) {
    CMPFUNC *fn = cf->fn;
    QKXmlItem *f = b.node();
    if (!f) return;
    b.attach(funcs, f, fn->name, fn->namelen);
    b.text(f, "fncgroup", fn->group, static_cast<int64_t>(strnlen(fn->group, sizeof fn->group)));
    if (!b.failed) {
        const int64_t args = argumentList(b.doc, fn);
        if (!args) {
            b.rep.noNode();
            b.failed = QKXML_E_NOMEM;
        } else {
            b.attach(f, reinterpret_cast<QKXmlItem *>(hostXmlRoot(args, b.doc)), "Args", 4);
        }
    }
    writeOrigin(b, f, fn);
    b.byte(f, "MaxLag", 0); // the maximum lag of the body: not kept by its compile state, not read back
    b.byte(f, "flag1", fn->flags1 & kFlag1Kept);
    // A scoring function of a function map is read back as one whose
    // origin is checked when a program calls it.
    const int flag2 = fn->further[CMPZEB_FN_SLOT] ? (fn->flags2 & ~CMPFN_F2_METADATA_ALL) | CMPFN_F2_METADATA : fn->flags2;
    b.byte(f, "flag2", flag2 & kFlag2Kept);
    b.text(f, "EntryNme", cf->entry, sizeof cf->entry);
    b.byte(f, "Nargs", static_cast<int>(fn->params.count));
    const bool returns = fn->result != nullptr;
    b.integer(f, "rettype", !returns ? 1 : fn->rtype == 'n' ? 2 : 3);
    b.byte(f, "retsize", returns ? fn->rlen : 0);
    b.byte(f, "Model type", kModelType);
    if (fn->label.text && fn->label.len > 0) b.text(f, "Label", fn->label.text, fn->label.len);
}

}  // namespace

extern "C" {

QKXmlContext *cmplib_docctx(GCMP *ctx) { return ctx ? cmplib_docctxin(&ctx->pgm.docctx) : nullptr; }

QKXmlContext *cmplib_docctxin(void **slot) {
    if (!slot) return nullptr;
    if (*slot) return static_cast<QKXmlContext *>(*slot);
    static const McnShortName zur{3, "ZUR"};
    char result[16] = {};
    if (mcn_bindfuncmgr("N", "N", 0, 0, 0, 1, 0x4FF, &zur, 1, result) != 0) {
        hostSetReturnCode(kReturnBindFailed, 0);
        return nullptr;
    }
    hostSvc72_107();
    auto *doc = reinterpret_cast<QKXmlContext *>(hostSvc72_107());
    if (!doc) return nullptr;
    hostXmlFree(doc);
    *slot = doc;
    return doc;
}

int cmplib_putdecl(GCMP *ctx, CMPCATPKG *pkg, CMPMSGBUF *msg) {
    Reporter rep{msg};
    if (msg) msg->length = 0;
    if (!ctx || !ctx->cs || !pkg || !pkg->head.pkgname || pkg->head.pkgnamelen <= 0) return 1;
    QKCatOpenReq creq{pkg->libref, pkg->catalog, L(pkg->catalog), QKCAT_OPEN_UPDATE, 0};
    QKCatalog *cat = nullptr;
    auto st = static_cast<QKStatus>(hostSvc48_142(&creq, &cat));
    if (st != 0) {
        rep.status(st);
        return 1;
    }
    if (!pkg->label) {
        pkg->label = static_cast<char *>(cmpalloc(ctx->cs, ctx->cs->mainpool, kLabelRoom, 0, CMPMU_OTHER));
        if (pkg->label) std::memset(pkg->label, ' ', kLabelRoom);
    }
    int64_t labelLen = pkg->label ? kLabelRoom : 0;
    while (labelLen > 0 && pkg->label[labelLen - 1] == ' ') --labelLen;
    QKCatEntryReq ereq{};
    ereq.catalog = cat;
    ereq.name = pkg->head.pkgname;
    ereq.nameLen = pkg->head.pkgnamelen;
    std::memcpy(ereq.type, kType, sizeof ereq.type);
    ereq.mode = QKCAT_ENTRY_WRITE;
    ereq.reserved = -1;
    ereq.description = pkg->label;
    ereq.descriptionLen = labelLen;
    QKCatEntry *entry = nullptr;
    st = static_cast<QKStatus>(hostSvc48_132(&ereq, &entry));
    if (QK_FAILED(st) || !entry) {
        rep.status(st ? st : QKCAT_E_STORE);
        hostCatClose(cat, 0);
        return 1;
    }
    if (st != 0 && !msg) hostStatusReport(nullptr, st);

    QKXmlContext *doc = cmplib_docctx(ctx);
    Builder b{doc, rep};
    if (!doc) {
        rep.noNode();
        b.failed = QKXML_E_CONTEXT;
    }
    QKXmlItem *root = b.node();
    if (root && pkg->label && pkg->label[0] != ' ')
        b.text(root, "Label", pkg->label, std::min<int64_t>(kRootLabel, static_cast<int64_t>(strnlen(pkg->label, kRootLabel))));
    QKXmlItem *funcs = b.node();
    if (root) b.attach(root, funcs, "funcs", 5);
    for (const CMPCATFUNC *cf = pkg->funcs; cf && !b.failed; cf = cf->next)
        if (cf->fn && cf->fn->name && !(cf->fn->flags1 & CMPFN_F1_DELETE)) writeFunction(b, funcs, cf);
    if (!b.failed) b.check(hostXmlNewDoc(entry, root, kRootName, L(kRootName)));
    // A failed build leaves the entry as it was.
    const auto closed = static_cast<QKStatus>(hostSvc48_37(entry, b.failed ? 1 : 0));
    if (!b.failed && closed != 0) {
        rep.status(closed);
        b.failed = closed;
    }
    if (root) hostSvc241_61(root, 1, nullptr);
    hostCatClose(cat, 0);
    return b.failed ? static_cast<int>(b.failed) : 0;
}

}  // extern "C"

namespace {

// The document calls of the host vector, as the declaration reader asks
// for them (store/cmpdecldoc.h).
struct HostDoc {
    QKXmlContext *ctx;
    QKXmlItem *root(int64_t id) { return reinterpret_cast<QKXmlItem *>(hostXmlRoot(id, ctx)); }
    QKStatus child(QKXmlItem *it, const char *name, int64_t len, int64_t *id) {
        return static_cast<QKStatus>(hostXmlGetChild(it, name, len, 1, 1, id, nullptr));
    }
    QKStatus count(QKXmlItem *it, int64_t *n) { return static_cast<QKStatus>(hostSvc241_110(it, n)); }
    QKStatus memberAt(QKXmlItem *it, int64_t pos, QKXmlMember *m) {
        return static_cast<QKStatus>(hostSvc241_83(it, pos, m));
    }
    QKStatus text(QKXmlItem *it, const char *name, int64_t len, const char **t, int64_t *tl) {
        return static_cast<QKStatus>(hostXmlGetText(it, name, len, 1, 1, t, tl, "", int64_t{0}));
    }
    QKStatus integer(QKXmlItem *it, const char *name, int64_t len, int32_t *v) {
        const int32_t dflt = 0;
        return static_cast<QKStatus>(hostXmlGetInt(it, name, len, 1, 1, v, &dflt));
    }
    QKStatus flag(QKXmlItem *it, const char *name, int64_t len, int16_t *v) {
        const int16_t dflt = 0;
        return static_cast<QKStatus>(hostXmlGetFlag(it, name, len, 1, 1, v, &dflt));
    }
};

// Reads the argument symbols of the declaration into fn, on fn's own
// compile state.
int readArguments(QKXmlContext *doc, const cmpdecl::Declared &d, CMPFUNC *fn, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs, *outer = ctx->outer;
    const int32_t subflag = ctx->subflag;
    if (!fn->body) {
        if (cmpsbps(ctx) != 0) return 5;
        fn->body = ctx->cs;
    } else {
        ctx->outer = cs;
        ctx->cs = fn->body;
    }
    fn->params.count = 0;
    int rc = cmpsym_getattrs(d.argsId, doc, &fn->params, ctx);
    ctx->cs = cs;
    ctx->outer = outer;
    ctx->subflag = subflag;
    if (rc == 0 && cs->status && *cs->status != 0) rc = 1;
    return rc;
}

// A function map's scoring function: its repository keys give it the
// context's cached connection record and its origin, so that a program
// that calls it has it checked against the repository first.  0, or 1
// when memory ran out.
int readOrigin(const cmpdecl::Declared &d, CMPFUNC *fn, GCMP *ctx, QKPool *pool) {
    if (d.server.empty()) return 0;
    std::string protocol = d.protocol;
    protocol.resize(8, ' ');
    auto *o = static_cast<CMPZEBFN *>(cmpalloc(ctx->cs, pool, sizeof(CMPZEBFN), QK_ZEROFILL, CMPMU_OTHER));
    char *st = static_cast<char *>(cmpalloc(ctx->cs, pool, d.updated.size() + 1, QK_ZEROFILL, CMPMU_OTHER));
    if (!o || !st) return 1;
    o->conn = cmpzeb_srcfind(ctx, pool, d.server.data(), static_cast<int64_t>(d.server.size()), protocol.data(),
                             d.port, d.repository.data(), static_cast<int64_t>(d.repository.size()));
    if (!o->conn) return 1;
    std::memcpy(st, d.updated.data(), d.updated.size());
    o->stamp = CMPZEBTEXT{static_cast<int64_t>(d.updated.size()) + 1, static_cast<int64_t>(d.updated.size()), st};
    std::memset(o->id, ' ', CMPZEB_IDLEN);
    std::memcpy(o->id, d.id.data(), std::min<size_t>(d.id.size(), CMPZEB_IDLEN));
    fn->further[CMPZEB_FN_SLOT] = o;
    return 0;
}

}  // namespace

extern "C" {

int cmplib_readdecl(QKCatEntry *entry, CMPCATPKG *pkg, int64_t bufsize, char *buffer, QKPool *pool, GCMP *ctx) {
    if (!pkg) return 1;
    pkg->state = CMPCATPKG_FAILED;
    if (!entry || !ctx || !ctx->cs || !pool || !pkg->head.pkgname) return 1;
    const std::string where = pkgName(pkg);
    auto refuse = [&](int rc, const std::string &why) {
        mcn_log(MCN_ERROR, "The function declarations of the catalog package %s are not loaded: %s.", where.c_str(),
                why.c_str());
        return rc;
    };
    QKXmlContext *doc = cmplib_docctx(ctx);
    if (!doc) return refuse(1, "the document service is not available");
    QKXmlItem *root = nullptr;
    const int64_t rootId = hostXmlOpen(&root, doc, QKXML_MODE_DOCUMENT);
    if (!rootId || !root) return refuse(1, "no document could be made");
    struct Release {
        QKXmlItem *root;
        ~Release() { hostSvc241_61(root, 1, nullptr); }
    } release{root};

    QKXmlParseWork work{};
    work.room = buffer ? bufsize : 0;
    auto st = static_cast<QKStatus>(
        hostXmlParse(&work, static_cast<int64_t>(sizeof work), rootId, entry, buffer, int64_t{0}, doc));
    if (st != 0) {
        char reason[256] = {};
        hostSvc241_149(doc, reason, static_cast<int64_t>(sizeof reason));
        return refuse(1, reason[0] ? std::string("the FUNDCL entry is damaged (") + reason + ")"
                                   : "the FUNDCL entry cannot be read");
    }
    int64_t funcsId = 0;
    hostXmlGetChild(root, "funcs", int64_t{5}, 1, 1, &funcsId, nullptr);
    auto *funcs = reinterpret_cast<QKXmlItem *>(hostXmlRoot(funcsId, doc));
    if (!funcs) return refuse(5, "the FUNDCL entry has no list of functions");

    // Every declaration whole, or nothing is defined.
    HostDoc access{doc};
    std::vector<cmpdecl::Declared> decls;
    if (const std::string why = cmpdecl::read(access, root, decls); !why.empty()) return refuse(6, why);

    // Second pass: define and list them.
    const std::string pkgname(pkg->head.pkgname, static_cast<size_t>(pkg->head.pkgnamelen));
    CMPCATFUNC **tail = &pkg->funcs;
    while (*tail) tail = &(*tail)->next;
    for (const cmpdecl::Declared &d : decls) {
        const std::string qualified = pkgname + "." + d.name;
        CMPFUNC *fn = cmpfun_find(qualified.c_str(), static_cast<int64_t>(qualified.size()), ctx);
        // The function of that name wherever it was declared: a data-set
        // package of another name that the list names later holds it too.
        CMPFUNC *named = fn ? fn : cmpfun_find(d.name.c_str(), static_cast<int64_t>(d.name.size()), ctx);
        if (declaredByDataSet(fn, pkg, ctx) || declaredByLaterDataSet(named, pkg, ctx)) continue;
        // Declared before by a package of the same name read earlier, its
        // body not read yet: this declaration replaces that one whole (the
        // arguments of both must not mix in one compile state).
        if (fn && fn->stored && fn->body) {
            fn->body = nullptr;
            fn->params = CMPLIST{};
        }
        if (!fn) fn = cmpfun_defineFunction(d.name.c_str(), d.subroutine() ? 0 : 1, ctx, pkgname.c_str(), pool);
        auto *cf = static_cast<CMPCATFUNC *>(cmpalloc(ctx->cs, pool, sizeof(CMPCATFUNC), QK_ZEROFILL, CMPMU_OTHER));
        if (!fn || !cf) return refuse(1, "memory ran out");
        cf->fn = fn;
        std::memset(cf->entry, ' ', sizeof cf->entry);
        std::memcpy(cf->entry, d.entry.data(), d.entry.size());
        fn->flags1 = static_cast<uint8_t>(d.flag1 | CMPFN_F1_DEFINED);
        fn->flags2 = static_cast<uint8_t>(d.flag2 & ~CMPFN_F2_COMPLETE);
        fn->flags3 |= CMPFN_F3_CATALOG;
        std::memset(fn->group, 0, sizeof fn->group);
        std::memcpy(fn->group, d.group.data(), std::min(d.group.size(), sizeof fn->group - 1));
        if (d.rettype == 3) {
            fn->rtype = 'c';
            if (fn->result) {
                fn->result->type = 'c';
                fn->result->subtype = 64;
            }
        }
        // The result's length, whether or not the result variable is made
        // yet: a call typed before the body is read takes it.
        if (d.hasRetsize) fn->rlen = d.retsize;
        if (fn->result && fn->rtype == 'c' && fn->rlen > 0) fn->result->size = fn->rlen;
        if (readOrigin(d, fn, ctx, pool) != 0) return refuse(1, "memory ran out");
        const int rc = readArguments(doc, d, fn, ctx);
        if (rc != 0) return refuse(rc, "the arguments of the function " + d.name + " cannot be read");
        const std::string &label = d.label;
        if (!label.empty()) {
            auto *t = static_cast<char *>(cmpalloc(ctx->cs, pool, label.size() + 1, 0, CMPMU_OTHER));
            if (!t) return refuse(1, "memory ran out");
            std::memcpy(t, label.data(), label.size());
            t[label.size()] = 0;
            fn->label = CMPSTRDESC{static_cast<int64_t>(label.size()), static_cast<int64_t>(label.size()), t};
        }
        *tail = cf;
        tail = &cf->next;
    }
    pkg->state = CMPCATPKG_LOADED;
    return 0;
}

}  // extern "C"
