// Structures of prototype packages become structure types that programs
// declare variables of (STRUCT tag name;) and hand to external functions.
// Their layout is the C compiler's: the StrText lines of a package's
// structures are compiled with a routine that reports each structure's size
// and member offsets, which the type records.  A structure embedded by value
// is flattened in the package (its members follow, named "lo.x"); its header
// entry stays a member of its own (C type 8, at the embedded structure's
// offset), so that a program can copy it as a whole (b = o.lo).  The unit of
// a program that uses them carries the same StrText lines
// (efn_packagetypes), so the types are marked as declared by their package,
// not by the compiler.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/qkcmp.h"
#include "cstruct/cmpstruct.h"
#include "external/cmpimc.h"
#include "external/efnmodel.h"

namespace {

bool samePackage(const EFNDECL *a, const EFNDECL *b) {
    return a->hdr && b->hdr && std::memcmp(a->hdr->regname, b->hdr->regname, 8) == 0;
}

using OffsetFn = void (*)(int, long *, long *);

bool sameName(const CMPSTRNAME *a, const CMPSTRNAME *b) {
    if (!a || !b) return a == b;
    return a->len == b->len && (a->len == 0 || std::memcmp(a->text, b->text, static_cast<size_t>(a->len)) == 0);
}

// Two declarations of a structure are one when their members are: the same
// names, C types, dimensions and nested structure names, in order.
bool sameMembers(const EFNDECL *a, const EFNDECL *b) {
    if (a->filled != b->filled) return false;
    const EFNARG *x = a->args, *y = b->args;
    for (int32_t i = 0; i < a->filled; i++, x = x->next, y = y->next) {
        if (!x || !y || !sameName(&x->name, &y->name)) return false;
        const CMPSTRMEMD &p = x->type, &q = y->type;
        if (p.code != q.code || std::memcmp(p.flags, q.flags, sizeof p.flags) != 0 || p.dim1 != q.dim1 ||
            p.dim2 != q.dim2 || !sameName(p.sname, q.sname))
            return false;
    }
    return true;
}

// The declaration of the structure named like d that a package registered
// before it, or null.
const EFNDECL *firstOfName(const EFNSTATE *st, const EFNDECL *d) {
    for (const EFNDECL *e = st->structs; e; e = e->next)
        if (e != d && e->registered && !e->alike && sameName(&e->name, &d->name)) return e;
    return nullptr;
}

// LIB.DS.PACKAGE of a declaration's package, as the library list names it.
std::string packageOf(const EFNDECL *d) {
    const EFNPKG *p = d && d->hdr ? d->hdr->pkg : nullptr;
    if (!p) return "?";
    std::string n = p->origin[0] ? std::string(p->origin) + "." : std::string();
    n.append(p->name, static_cast<size_t>(p->namelen > 0 ? p->namelen : 0));
    for (char &c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
}

void differs(GCMP *ctx, const EFNDECL *d, const EFNDECL *first) {
    if (!ctx || !ctx->errjnl) return;
    static const char32_t kFmt[] =
        U"%1zThe structure %.*hs of the prototype package %.*hs differs from the structure %.*hs of the package "
        U"%.*hs: packages used together must declare a structure alike.";
    const std::string name = efn_text(d->name), pkg = packageOf(d), other = packageOf(first);
    qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(kFmt),
                    std::char_traits<char32_t>::length(kFmt), static_cast<int64_t>(name.size()), name.data(),
                    static_cast<int64_t>(pkg.size()), pkg.data(), static_cast<int64_t>(name.size()), name.data(),
                    static_cast<int64_t>(other.size()), other.data());
}

}  // namespace

extern "C" {

// The layout routine of the structures of first's package, compiled into
// imc: efn_stroffset(number, &size, offsets).  Null when it does not compile.
void *efn_qkgstrfunc(EFNSTATE *st, EFNDECL *first, CMPIMC *imc) {
    if (!st || !first || !imc || !imc->cg || !imc->unit) return nullptr;
    std::string t;
    for (EFNDECL *d = first; d; d = d->next) {
        if (!samePackage(d, first)) continue;
        for (int32_t i = 0; i < d->nproto; i++) t += efn_text(d->proto[i]) + "\n";
    }
    t += "\n\nvoid efn_stroffset(int num, long* size, long* offsets ) {\n  switch(num) {\n";
    for (EFNDECL *d = first; d; d = d->next) {
        if (!samePackage(d, first)) continue;
        const std::string name = efn_text(d->name);
        t += "    case " + std::to_string(d->strnum) + ": {\n";
        t += "      * size = sizeof( struct " + name + " );\n";
        int k = 0;
        int32_t i = 0;
        for (EFNARG *a = d->args; a && i < d->filled; a = a->next, i++) {
            t += "      offsets[" + std::to_string(k++) + "] = (long)(char *)&((struct " + name + " *)0)->" +
                 efn_text(a->name) + ";\n";
        }
        t += "      break;\n    }\n";
    }
    t += "  }\n}\n";
    if (imc->cg->addText(imc->unit, 1, t.data(), static_cast<ptrdiff_t>(t.size())) != QK_OK) return nullptr;
    if (cmpimcCompile(imc, -1, "EFNC") != 0 || !imc->image) return nullptr;
    return imc->cg->findSymbol(imc->image, "efn_stroffset");
}

int cmplib_registerStructs(EFNSTATE *st, GCMP *ctx, int all) {
    if (!st || !ctx) return 1;
    QKHandle *h = Exported_QKHandle;
    QKPool *pool = nullptr;
    CMPIMC *imc = nullptr;
    EFNDECL *laidout = nullptr;  // first structure of the package the routine serves
    OffsetFn layout = nullptr;
    int rc = 0;
    for (EFNDECL *d = st->structs; d && rc == 0; d = d->next) {
        if (d->registered && !all) continue;
        d->registered = 1;
        d->alike = 0;
        // A structure another package declared first is that one: alike, it
        // is the same type (its C text is given once); otherwise the
        // packages cannot be used together.
        if (const EFNDECL *first = firstOfName(st, d)) {
            d->alike = 1;
            if (!sameMembers(first, d)) {
                differs(ctx, d, first);
                if (ctx->cs) ctx->cs->errflag = 1;
                rc = 2;
            }
            continue;
        }
        if (!laidout || !samePackage(laidout, d)) {
            if (imc) cmpimcDestroy(imc);
            if (pool) pool->destroy(pool);
            QKPoolParams pp{};
            pp.size = sizeof pp;
            pool = h && h->createPool ? h->createPool(h, &pp, nullptr, reinterpret_cast<const QKChar *>(U"CMPEFNC"))
                                      : nullptr;
            imc = pool ? cmpimcLoad(pool, nullptr) : nullptr;
            layout = reinterpret_cast<OffsetFn>(efn_qkgstrfunc(st, d, imc));
            laidout = d;
            if (!layout) {
                rc = 1;
                break;
            }
        }
        std::vector<CMPSTRMEMD> descs;
        std::vector<CMPSTRNAME> names;
        std::vector<std::string> keep;
        int32_t i = 0;
        for (EFNARG *a = d->args; a && i < d->filled; a = a->next, i++) keep.push_back(efn_text(a->name));
        i = 0;
        size_t k = 0;
        for (EFNARG *a = d->args; a && i < d->filled; a = a->next, i++) {
            descs.push_back(a->type);
            names.push_back(CMPSTRNAME{static_cast<int64_t>(keep[k].size() + 1), static_cast<int64_t>(keep[k].size()),
                                       keep[k].data()});
            k++;
        }
        std::vector<long> offsets(descs.size() + 1, 0);
        long size = 0;
        layout(d->strnum, &size, offsets.data());
        if (size <= 0) {
            rc = 1;
            break;
        }
        std::vector<void *> sources;
        for (size_t m = 0; m < descs.size(); m++) sources.push_back(reinterpret_cast<void *>(offsets[m]));
        const std::string name = efn_text(d->name);
        if (cmpinss(name.data(), static_cast<int64_t>(name.size()), static_cast<int32_t>(descs.size()), descs.data(),
                    names.data(), sources.data(), size, ctx, 1, nullptr, nullptr) != 0) {
            rc = 1;
            break;
        }
        if (CMPSTRTYPE *t = cmpstrs(name.data(), static_cast<int64_t>(name.size()), ctx)) t->flags |= CMPSTRUCT_DECLARED_BY_PACKAGE;
    }
    if (imc) cmpimcDestroy(imc);
    if (pool) pool->destroy(pool);
    return rc;
}

}  // extern "C"

extern "C" void efn_structfailed(GCMP *ctx, const char *package) {
    if (!ctx || !ctx->errjnl || !package) return;
    static const char32_t kFmt[] =
        U"%1zThe structures of the prototype package %.*hS cannot be laid out: their C text does not compile.";
    qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(kFmt),
                    std::char_traits<char32_t>::length(kFmt), static_cast<int64_t>(std::strlen(package)), package);
}
