// Array and symbol checks before the PDV layout: arrays of variables whose
// elements are used only through the array become temporary arrays (one
// matrix record per thread in place of one variable per element), the
// element address of literal arrays, and the report of variables that are
// used but never given a value.
#include <cmath>
#include <cstring>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpelemrange.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmppacked.h"
#include "base/cmpstate.h"
#include "base/cmpsym.h"
#include "runtime/cmpchecks.h"
#include "runtime/cmpelem.h"

extern "C" int cmpdbg_enabled(CMPSTATE *cs) __attribute__((weak));

namespace {

constexpr QKStatus kRefNoDef = 0x80FFC995u;   // Function %.*hS referenced but not defined.
constexpr QKStatus kRefNoVal = 0x80FFC996u;   // The variable %.*hS was referenced but not given a value.
constexpr QKStatus kNoDef = 0x80FFC997u;      // The variable %.*hS is not defined in the program.
constexpr QKStatus kNoLagInit = 0x80FFC998u;  // ... used in a LAG or DIF function but no data ...

double missing() {
    const uint64_t b = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

bool hasinit(const CMPSYM *s) { return s->ninit > 0 && s->info && s->info->initvals; }

// Unlinks sym from the array list (singly linked through chain).
bool unlinkarray(CMPSTATE *cs, CMPSYM *sym) {
    CMPSYM *prev = nullptr;
    for (CMPSYM *s = cs->arr_head; s; prev = s, s = s->chain) {
        if (s != sym) continue;
        if (prev) prev->chain = s->chain;
        else cs->arr_head = s->chain;
        if (cs->arr_tail == s) cs->arr_tail = prev;
        cs->arr_count--;
        s->chain = nullptr;
        return true;
    }
    return false;
}

void appendvar(CMPSTATE *cs, CMPSYM *sym) {
    sym->chain = nullptr;
    if (cs->var_tail) cs->var_tail->chain = sym;
    else cs->var_head = sym;
    cs->var_tail = sym;
    cs->var_count++;
}

void status(CMPSTATE *cs, int32_t v) {
    if (cs && cs->status) *cs->status = v;
}

// The names of an array's element variables, copied into the compile
// state's pool before the variables go; null when memory runs out (the
// array is then shown as the temporary array it becomes).
CMPMATNAMES *elementnames(CMPSTATE *cs, const CMPARRAY *a) {
    size_t bytes = 0;
    for (uint64_t i = 0; i < a->n; i++) bytes += (a->symlist[i] ? a->symlist[i]->namelen : 0) + 1;
    auto *t = static_cast<CMPMATNAMES *>(cmpalloc(cs, cs->mainpool, sizeof(CMPMATNAMES), QK_ZEROFILL, CMPMU_ARRAY));
    auto *names = static_cast<const char **>(cmpalloc(cs, cs->mainpool, sizeof(char *) * (a->n ? a->n : 1), 0, CMPMU_ARRAY));
    auto *text = static_cast<char *>(cmpalloc(cs, cs->mainpool, bytes ? bytes : 1, 0, CMPMU_ARRAY));
    if (!t || !names || !text) return nullptr;
    for (uint64_t i = 0; i < a->n; i++) {
        const CMPSYM *e = a->symlist[i];
        const size_t len = e && e->name ? e->namelen : 0;
        if (len) std::memcpy(text, e->name, len);
        text[len] = 0;
        names[i] = text;
        text += len + 1;
    }
    t->n = a->n;
    t->names = names;
    return t;
}

}  // namespace

extern "C" {

// Converts one array of variables into a temporary array: the symbol on
// success, null when the conversion failed (compile status set).
CMPSYM *cmpa2m(CMPSYM *sym, CMPSTATE *cs, GCMP *ctx) {
    if (!sym || !ctx) return nullptr;
    if (!cs) cs = ctx->cs;
    auto *a = static_cast<CMPARRAY *>(sym->value);
    if (!cs || !a || sym->kind != 'a') return nullptr;
    const bool symmetric = (a->declflags & CMPARR_DECL_SYMMETRIC) != 0;
    if (symmetric && (a->ndim != 2 || a->dim[0] != a->dim[1])) {
        status(cs, CMP_ST_FAIL);
        return nullptr;
    }
    CMPMAT *m = cmpmtrx(cs, ctx);
    if (!m) return nullptr;
    const int n = ctx->nthreads > 0 ? ctx->nthreads : 1;
    CMPMAT &f = m[0];
    if (symmetric) {
        f.type = 's';
        f.n = cmppacked_count(a->dim[0]);
    } else {
        f.type = sym->type == 'c' ? 'c' : 'n';
        f.n = a->n;
    }
    f.eltype = sym->type == 'c' ? 'c' : 'n';
    f.ndim = a->ndim;
    for (int k = 0; k < 6; k++) f.dim[k] = a->dim[k];
    f.dimprod = a->dimprod;
    for (int k = 0; k < 5; k++) f.mult[k] = a->mult[k];
    if (sym->type == 'c') {
        f.elemfn = reinterpret_cast<void *>(&cmpmatc);
        sym->subtype = 64;
    } else {
        f.elemfn = reinterpret_cast<void *>(symmetric ? &cmpmats : &cmpmatn);
    }
    for (int i = 1; i < n; i++) m[i] = f;
    unlinkarray(cs, sym);
    appendvar(cs, sym);
    // The element list stays with the released array record; the record
    // itself goes back to the pool.
    cmprelease(cs->mainpool, a, sizeof(CMPARRAY), CMPMU_ARRAY);
    sym->kind = 'm';
    sym->value = m;
    sym->sclass = 'n';
    return sym;
}

// Element i of a literal array's storage (or the storage itself).
void *cmpaddr(CMPSYM *sym, int64_t i, void *) {
    if (!sym) return nullptr;
    char *v = static_cast<char *>(sym->value);
    if (i == 0 || sym->sclass != 'l' || !v) return v;
    if (sym->type == 'c') {
        const int64_t stride = (static_cast<int64_t>(sizeof(X_STRING)) + sym->size + 1 + 7) / 8 * 8;
        return v + i * stride;
    }
    return v + i * static_cast<int64_t>(sizeof(double));
}

void cmp_arrcheck(CMPSTATE *cs, GCMP *ctx) {
    if (!cs || !ctx) return;
    // The element variables of the arrays that become temporary arrays are
    // removed together at the end: one walk over the symbol chains for all
    // of them (one removal at a time walks the chains once per element).
    std::vector<CMPSYM *> unused;
    struct Release {
        std::vector<CMPSYM *> &syms;
        GCMP *ctx;
        ~Release() { cmpsymf_list(syms.data(), static_cast<int64_t>(syms.size()), ctx); }
    } release{unused, ctx};
    for (CMPSYM *arr = cs->arr_head, *next; arr; arr = next) {
        next = arr->chain;
        auto *a = static_cast<CMPARRAY *>(arr->value);
        if (!a || !a->symlist) continue;
        const uint64_t n = a->n;
        bool stay = arr->maxlag > 0 || (arr->flag1 & SYM_F1_PROC) || (arr->flag5 & 0x02) ||
                    (arr->flag3 & SYM_F3_STRUCT) || (arr->flag6 & 0x40);
        bool anyret = false, anyinit = false;
        uint64_t drops = 0;
        // A list that names some variable twice keeps the array as it is;
        // then so does an element the program refers to or defines.  Once
        // the array stays, nothing more is asked of its elements.
        if (!stay && !(a->declflags & CMPARR_DECL_KEEP)) stay = cmparr_rangesoverlap(cmparr_elementranges(a));
        for (uint64_t i = 0; i < n && !stay; i++) {
            CMPSYM *e = a->symlist[i];
            if (!e) continue;
            if ((e->flag1 & SYM_F1_REF) || (e->flag2 & SYM_F2_REFX) || (e->flag1 & SYM_F1_PROC) ||
                (e->flag5 & 0x02) || (e->flag1 & SYM_F1_DEF) || e->kind == 'l')
                stay = true;
            if (e->flag1 & SYM_F1_RET) anyret = true;
            if (hasinit(e)) anyinit = true;
            if (e->flag1 & SYM_F1_DROP) drops++;
        }
        if (hasinit(arr)) arr->flag1 |= SYM_F1_DEF;
        if (a->declflags & CMPARR_DECL_KEEP) continue;
        const bool mixeddrop = drops != 0 && drops != n;
        if (arr->type == 'c' || stay || mixeddrop) {
            for (uint64_t i = 0; i < n; i++) {
                CMPSYM *e = a->symlist[i];
                if (!e) continue;
                if ((arr->flag1 & SYM_F1_REF) || (arr->flag5 & 0x02)) e->flag1 |= SYM_F1_REF;
                if (arr->flag1 & (SYM_F1_DEF | SYM_F1_PROC)) {
                    e->flag1 |= SYM_F1_DEF;
                    e->flag2 |= SYM_F2_COMPLEX;
                }
                if (arr->flag5 & 0x40) e->flag5 |= 0x40;
                if (arr->maxlag > e->maxlag) e->maxlag = arr->maxlag;
            }
            continue;
        }
        if (anyret) {
            arr->flag1 |= SYM_F1_RET;
            if (!hasinit(arr) && anyinit) {
                // One initial value per element: its first, or missing.
                if (!arr->info && !(arr->info = cmpsymi(ctx))) return;
                auto *vals = static_cast<double *>(
                    cmpalloc(cs, cs->mainpool, sizeof(double) * (n ? n : 1), QK_ZEROFILL, CMPMU_SYMI));
                if (!vals) return;
                for (uint64_t i = 0; i < n; i++) {
                    CMPSYM *e = a->symlist[i];
                    vals[i] = e && hasinit(e) ? *static_cast<double *>(e->info->initvals) : missing();
                }
                arr->info->initvals = vals;
                arr->info->initlen = static_cast<int64_t>(sizeof(double) * n);
                arr->ninit = static_cast<int32_t>(n);
                arr->flag1 |= SYM_F1_DEF;
            }
        }
        if (n > 0 && drops == n) arr->flag1 |= SYM_F1_DROP;
        CMPMATNAMES *names =
            cmpdbg_enabled && (cmpdbg_enabled(cs) || cmpdbg_enabled(ctx->cs)) ? elementnames(cs, a) : nullptr;
        unused.insert(unused.end(), a->symlist, a->symlist + n);
        if (!cmpa2m(arr, cs, ctx)) return;
        static_cast<CMPMAT *>(arr->value)->further1 = names;
    }
}

// Reports variables used without a value and functions used but not
// defined; the count of variables not defined.
int64_t cmpchck(int lagcheck, int64_t *refnoval, int64_t *nodef, int64_t *nolag, GCMP *ctx) {
    int64_t a = 0, b = 0, c = 0;
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    if (cs && (!cs->status || *cs->status == 0)) {
        QKJournal *j = ctx->errjnl;
        auto check = [&](CMPSYM *s) {
            if (s->type == ' ') s->type = 'n';
            if ((s->flag1 & (SYM_F1_DEF | SYM_F1_DATA)) || (s->flag3 & SYM_F3_IGNORE) || (s->flag6 & SYM_F6_SYSTEM))
                return;
            if (hasinit(s) && ((s->flag1 & SYM_F1_RET) || s->kind == 'a' || s->kind == 'm')) return;
            const int64_t len = s->namelen;
            const char *nm = s->name ? s->name : "";
            if (!(s->flag1 & SYM_F1_PROC)) {
                if (s->flag1 & SYM_F1_REF) {
                    if (j) qklStatusToJnl(j, QK_LVL_ERROR, kRefNoVal, len, nm);
                    ++a;
                } else {
                    if (j) qklStatusToJnl(j, QK_LVL_WARNING, kNoDef, len, nm);
                    ++b;
                }
            }
            if (lagcheck && (s->flag2 & SYM_F2_LAG) && !hasinit(s) && s->sclass != 'n' && s->sclass != 'a') {
                if (j) qklStatusToJnl(j, QK_LVL_WARNING, kNoLagInit, len, nm);
                ++c;
            }
        };
        for (CMPSYM *s = cs->var_head; s; s = s->chain)
            if (s->kind == 'v') check(s);
        (void)kRefNoDef;  // functions are checked with the function table
    }
    if (refnoval) *refnoval = a;
    if (nodef) *nodef = b;
    if (nolag) *nolag = c;
    return b;
}

}  // extern "C"
