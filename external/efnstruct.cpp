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
