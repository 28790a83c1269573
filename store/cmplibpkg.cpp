// cmplibpkg.cpp - the package writer and the library listing: a program's
// FUNCTION and SUBROUTINE blocks stored as one package, all or nothing, and
// the packages of a library listed with their functions.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/client/qkclient.h"
#include "store/cmplib.h"
#include "store/cmpoutx.h"
#include "store/cmpxmlval.h"

namespace {

constexpr int kMaxKey = 60;  // function and package name together

void message(GCMP *ctx, int level, const char32_t *fmt, std::string_view a) {
    if (ctx && ctx->errjnl)
        qklMessageToJnl(ctx->errjnl, level, reinterpret_cast<const QKChar *>(fmt), std::char_traits<char32_t>::length(fmt),
                        static_cast<int64_t>(a.size()), a.data());
}

bool validName(std::string_view s) {
    if (s.empty() || s.size() > 32 || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// The functions a program defines in its source, in the order written.
std::vector<CMPFUNC *> ownFunctions(GCMP *ctx) {
    std::vector<CMPFUNC *> v;
    auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs);
    for (CMPFUNC *f = t ? t->head : nullptr; f; f = f->next)
        if ((f->flags1 & CMPFN_F1_DEFINED) && f->body && !(f->flags2 & CMPFN_F2_INSTALLED) && !f->librec)
            v.insert(v.begin(), f);
    return v;
}

bool writePrototype(CMPXML *x, CMPFUNC *f, std::string_view package) {
    cmpxml_resetRecord(x);
    cmpxml_setOwner(x, "ZUR", 3);
    cmpxml_setType(x, "Prototype", 9);
    cmpxml_setSubtype(x, "ZUnd", 4);
    cmpxml_setName(x, package.data(), static_cast<int64_t>(package.size()));
    cmpxml_insertReset(x);
    int rc = cmpxml_insertListStart(x, "Prototype");
    rc |= cmpxml_insertNumber(x, "Flag0", f->flags1);
    rc |= cmpxml_insertNumber(x, "Flag1", f->flags2 & ~CMPFN_F2_COMPLETE & ~0x01);
    rc |= cmpxml_insertCharData(x, "Name", f->name, f->namelen);
    rc |= cmpxml_insertListStart(x, "ArgList");
    for (int64_t i = 0; i < f->params.count; i++) {
        rc |= cmpxml_insertListStart(x, "Arg");
        rc |= cmpxml_insertSymbol(x, static_cast<CMPSYM *>(f->params.items[i]));
        rc |= cmpxml_insertListEnd(x);
    }
    rc |= cmpxml_insertListEnd(x);
    if (f->group[0]) rc |= cmpxml_insertCharData(x, "Group", f->group, static_cast<int64_t>(strnlen(f->group, 32)));
    if (f->label.text && f->label.len > 0) rc |= cmpxml_insertCharData(x, "Label", f->label.text, f->label.len);
    char rt[2] = {f->result ? f->result->type : 'v', 0};
    rc |= cmpxml_insertString(x, "ReturnType", rt, 1);
    rc |= cmpxml_insertNumber(x, "RetSubType", f->result ? f->rlen : 0);
    rc |= cmpxml_insertNumber(x, "ReturnSize", f->result ? f->result->size : 0);
    rc |= cmpxml_insertNumber(x, "MaxLag", 0);
    rc |= cmpxml_insertListEnd(x);
    return rc == 0 && cmpxml_writeRecord(x) == 0;
}

void emit(void *arg, QKSTORELINEFN line, const std::string &s) { line(arg, s.data(), static_cast<int64_t>(s.size())); }

}  // namespace

extern "C" {

int cmplib_storePackage(GCMP *ctx, const char *dsname, const char *package) {
    if (!ctx || !ctx->cs || !dsname || !package) return 1;
    std::string_view pkg(package);
    if (!validName(pkg)) {
        message(ctx, QK_LVL_ERROR, U"%1zThe package name %.*hs is not valid: 1 to 32 letters, digits or underscores.", pkg);
        return 1;
    }
    std::vector<CMPFUNC *> funcs = ownFunctions(ctx);
    if (funcs.empty()) {
        message(ctx, QK_LVL_ERROR, U"%1zThe program has no FUNCTION or SUBROUTINE block to store in package %.*hs.", pkg);
        return 1;
    }
    CMPSTATE *main = ctx->cs;
    for (int l = 0; l < main->nstlists && main->sthead; l++)
        if (main->sthead[l]) {
            message(ctx, QK_LVL_WARNING,
                    U"%2zStatements outside FUNCTION and SUBROUTINE blocks are not stored in package %.*hs.", pkg);
            break;
        }
    CMPDSX desc{};
    desc.keycol = -1;
    desc.jnl = ctx->errjnl;
    if (cmpdsx_setDSName(&desc, dsname, static_cast<int64_t>(std::strlen(dsname))) != 0) return 1;
    int st = 0;
    CMPXML *x = cmpxml_open(&desc, CMPDSX_UPDATE, package, static_cast<int64_t>(pkg.size()), nullptr, &st);
    if (!x) {
        message(ctx, QK_LVL_ERROR, U"%1zThe data set %.*hs cannot be opened for writing.", dsname);
        return 1;
    }
    // Stored again, a package keeps only the functions written now: the
    // rows of every function it held go first (in the same transaction).
    std::string lo = "F." + std::string(pkg) + ".", hi = lo;
    for (char &c : lo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    hi = lo;
    hi.back() = '.' + 1;
    bool ok = cmpdsx_deleteKeyRange(cmpxml_getDsxHandle(x), lo.data(), static_cast<int64_t>(lo.size()), hi.data(),
                                    static_cast<int64_t>(hi.size())) == 0;
    ok = ok && cmpxml_writeHeader(x, "Package", nullptr, package, nullptr, 0, nullptr, nullptr, nullptr) == 0;
    for (CMPFUNC *f : funcs) {
        if (!ok) break;
        std::string_view fname(f->name, static_cast<size_t>(f->namelen));
        if (static_cast<int>(fname.size() + pkg.size()) > kMaxKey) {
            std::string both = std::string(fname);
            message(ctx, QK_LVL_WARNING,
                    U"%2zCannot save function '%.*hs'. Function and package name combined length cannot exceed 60 characters.",
                    both);
            continue;
        }
        std::string key = "F." + std::string(pkg) + "." + std::string(fname);
        ok = cmpxml_rekey(x, key.data(), static_cast<int64_t>(key.size())) == 0 && writePrototype(x, f, pkg);
        if (!ok) break;
        // The body is written from the function's own compile state.
        ctx->cs = f->body;
        cmpoutx_setFunction(f);
        std::string label = f->label.text ? std::string(f->label.text, static_cast<size_t>(f->label.len)) : "";
        std::string group(f->group, strnlen(f->group, 32));
        ok = cmpoutx(ctx, x, "Function", label.c_str(), package, group.c_str(), 1, nullptr, nullptr) == 0;
        cmpoutx_setFunction(nullptr);
        ctx->cs = main;
    }
    if (!ok) cmpdsx_abandon(cmpxml_getDsxHandle(x));
    if (cmpxml_cleanup(x) != 0 || !ok) {
        message(ctx, QK_LVL_ERROR, U"%1zThe package could not be stored in %.*hs; the library is as it was.", dsname);
        return 1;
    }
    return 0;
}

int cmplib_listLibrary(GCMP *ctx, const char *dsname, void *arg, QKSTORELINEFN line) {
    if (!ctx || !dsname || !line) return 1;
    CMPLIBDESC d{static_cast<int64_t>(std::strlen(dsname)), static_cast<int64_t>(std::strlen(dsname)), dsname};
    CMPLIBDESC *descs[1] = {&d};
    auto *h = static_cast<CMPLIBHANDLE *>(rsxlib(descs, 1, ctx));
    if (!h || ctx->status) return 1;
    CMPGLIBLIB *lib = h->first;
    while (lib && lib->next) lib = lib->next;
    bool any = false;
    for (CMPLIBPKG *p = h->pkgs; p; p = p->next) {
        if (p->lib != lib) continue;
        any = true;
        emit(arg, line, "Package " + std::string(p->head.pkgname, static_cast<size_t>(p->head.pkgnamelen)));
        for (CMPLIBPROTO *q = p->protos; q; q = q->next)
            emit(arg, line, std::string(q->subroutine ? "SUBROUTINE " : "FUNCTION ") + q->name + "(" + q->args + ")");
    }
    if (!any) message(ctx, QK_LVL_NOTE, U"%3zThe library %.*hs holds no package.", dsname);
    return 0;
}

}  // extern "C"
