// Pointers of C structures: ISNULL(p), CALL SETNULL(p), PTR2DBL(s),
// CALL DBL2PTR(d, s) and CALL STRUCTINDEX(p, i, s).  One set-up hook checks
// the calls when they are parsed and one run routine does the work; each
// entry's user word is its kind.  The "cell" of a structure argument is the
// address that holds it in the calling thread's instance: for a pointer
// member the pointer itself, for a structure variable the thread's slot
// that points at its instance, for a structure held in a user PDV's block
// the structure itself (so STRUCTINDEX and DBL2PTR, which set a pointer,
// refuse it, and PTR2DBL gives its address).
//
// The set-up also keeps each call's kind in a word of the compile state's
// pool, in the operation's slot after its last argument, for cmpchlp: the
// older run routine of ISNULL, SETNULL and STRUCTINDEX, which a client
// calls with the operation alone and which works on the symbols' own
// storage (the value word of a symbol held in its caller's storage), not on
// a worker thread's instance.
#include "special/cmpspecial.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/lockdown.h"
#include "cstruct/cmpstruct.h"

extern "C" {
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
char *cmppdv_strctaddr(CMPSYM *sym, CMPTHREAD *thread) __attribute__((weak));
int cmppdv_structinslot(const CMPSYM *sym) __attribute__((weak));
char *cmppdv_sync(CMPSYM *sym, CMPTHREAD *thread, double *value, int direction) __attribute__((weak));
}

#define QKCMP_FUNC_NUMARGS 0x80FFC8AFu      /* The function %hs expects %i arguments. */
#define QKCMP_FUNC_MAXARGS 0x80FFC8B1u      /* The function %hs takes a maximum of %i arguments. ... */
#define QKCMP_FUNCARG_NOTSTRPTR 0x80FFC8CAu /* Argument %.*hS to %hs must be a structure or a pointer type. */
#define QKCMP_FUNCARG_NOTPTR 0x80FFC8CBu    /* Argument %.*hS to %hs must be a pointer type. */

namespace {

enum Kind { kIsNull = 0, kSetNull = 1, kStructIndex = 2, kPtr2Dbl = 3, kDbl2Ptr = 4 };

struct Entry {
    const char *name;
    Kind kind;
    int32_t ctype;
};
constexpr Entry kEntries[] = {{"ISNULL", kIsNull, QKCMP_CT_DOUBLE},
                              {"SETNULL", kSetNull, QKCMP_CT_VOID},
                              {"STRUCTINDEX", kStructIndex, QKCMP_CT_VOID},
                              {"PTR2DBL", kPtr2Dbl, QKCMP_CT_DOUBLE},
                              {"DBL2PTR", kDbl2Ptr, QKCMP_CT_VOID}};

const CMPSTRLINK *linkof(const CMPSYM *s) {
    return s && s->info ? static_cast<const CMPSTRLINK *>(s->info->structlink) : nullptr;
}
bool isstruct(const CMPSYM *s) { return s && (s->flag3 & SYM_F3_STRUCT) && linkof(s); }
uint8_t descflags(const CMPSYM *s) {
    const CMPSTRLINK *l = linkof(s);
    return l && l->ctype ? l->ctype->flags[0] : 0;
}
bool ispointer(const CMPSYM *s) { return isstruct(s) && (descflags(s) & 0x20); }
// A structure that lies in its slot (one held in a user PDV's block, or an
// array of them) has no pointer to set: its cell is the structure itself.
bool inslot(const CMPSYM *s) { return cmppdv_structinslot && cmppdv_structinslot(s); }

void argerror(GCMP *ctx, QKStatus code, const CMPSYM *s, const char *fname) {
    if (ctx && ctx->errjnl)
        qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, static_cast<int64_t>(s ? s->namelen : 0), s ? s->name : "",
                       fname);
}

int countcheck(GCMP *ctx, const CMPOP *op, const char *fname, int exact) {
    if (exact > 0 && op->nargs != exact) {
        if (ctx && ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_FUNC_NUMARGS, fname, exact);
        return 1;
    }
    if (exact == 0 && op->nargs > 1) {
        if (ctx && ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_FUNC_MAXARGS, fname, 1, fname);
        return 1;
    }
    if (exact == 0 && op->nargs < 1) {
        // A pointer function needs its pointer.
        if (ctx && ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_FUNC_NUMARGS, fname, 1);
        return 1;
    }
    return 0;
}

char *cell(CMPSYM *s, CMPTHREAD *t) { return cmppdv_strctaddr && s ? cmppdv_strctaddr(s, t) : nullptr; }

void setresult(CMPOP *op, CMPTHREAD *t, int voffset, double v) {
    CMPSYM *r = op->slot[0];
    if (!r || !cmp_pdvaddr) return;
    auto *p = reinterpret_cast<double *>(cmp_pdvaddr(r, t, voffset));
    if (!p) return;
    *p = v;
    if ((r->flag3 & SYM_F3_STRUCT) && cmppdv_sync) cmppdv_sync(r, t, p, 1);
}

double value(CMPSYM *s, CMPTHREAD *t, int voffset) {
    auto *p = s && cmp_pdvaddr ? reinterpret_cast<double *>(cmp_pdvaddr(s, t, voffset)) : nullptr;
    double v;
    if (p) return *p;
    uint64_t b = CMP_MISSING_BITS;
    std::memcpy(&v, &b, 8);
    return v;
}

// STRUCTINDEX, PTR2DBL and DBL2PTR make addresses out of numbers and
// numbers out of addresses: a locked-down host allows none of them.
bool refusedLockedDown(GCMP *ctx, Kind kind, const char *fname) {
    if (kind == kIsNull || kind == kSetNull || !cmpLockDown(ctx)) return false;
    if (ctx->errjnl) {
        QKChar wide[16];
        int64_t n = 0;
        for (; fname[n] && n < 15; n++) wide[n] = static_cast<unsigned char>(fname[n]);
        qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, CMPLD_MSG_NOTALLOWED, n, wide);
    }
    return true;
}

// Keeps the call's kind word in the operation's slot after its last
// argument (an operation without that slot keeps none); false when the
// word cannot be allocated.
bool keepKind(CMPOP *op, GCMP *ctx, Kind kind) {
    if (op->nslots < static_cast<uint32_t>(op->nargs) + 1) return true;
    QKPool *pool = ctx && ctx->cs ? ctx->cs->mainpool : nullptr;
    auto *word = pool ? static_cast<int32_t *>(pool->alloc(pool, sizeof(int32_t), QK_ZEROFILL)) : nullptr;
    if (!word) return false;
    *word = kind;
    op->slot[op->nargs + 1] = reinterpret_cast<CMPSYM *>(word);
    return true;
}

const int32_t *keptKind(const CMPOP *op) {
    if (!op || op->nslots < static_cast<uint32_t>(op->nargs) + 1) return nullptr;
    return reinterpret_cast<const int32_t *>(op->slot[op->nargs + 1]);
}

int chpi(CMPFUNC *, CMPSTMT *, CMPOP *op, GCMP *ctx, Kind kind, const char *fname) {
    if (!op) return 1;
    if (!keepKind(op, ctx, kind)) return 1;
    if (refusedLockedDown(ctx, kind, fname)) return 1;
    switch (kind) {
    case kStructIndex:
        if (countcheck(ctx, op, fname, 3)) return 1;
        if (!isstruct(op->slot[3])) return argerror(ctx, QKCMP_FUNCARG_NOTSTRPTR, op->slot[3], fname), 1;
        if (inslot(op->slot[3])) return argerror(ctx, QKCMP_FUNCARG_NOTPTR, op->slot[3], fname), 1;
        if (!isstruct(op->slot[1]) || !(descflags(op->slot[1]) & 0x28))
            return argerror(ctx, QKCMP_FUNCARG_NOTPTR, op->slot[1], fname), 1;
        op->slot[3]->flag1 |= 0x80;
        return 0;
    case kIsNull:
    case kSetNull:
        if (countcheck(ctx, op, fname, 0)) return 1;
        if (!ispointer(op->slot[1])) return argerror(ctx, QKCMP_FUNCARG_NOTPTR, op->slot[1], fname), 1;
        if (kind == kSetNull) op->slot[1]->flag1 |= 0x80;
        return 0;
    case kPtr2Dbl:
        if (countcheck(ctx, op, fname, 0)) return 1;
        if (!isstruct(op->slot[1])) return argerror(ctx, QKCMP_FUNCARG_NOTPTR, op->slot[1], fname), 1;
        op->slot[1]->flag1 |= 0x80;
        return 0;
    case kDbl2Ptr:
        if (countcheck(ctx, op, fname, 2)) return 1;
        if (!isstruct(op->slot[2])) return argerror(ctx, QKCMP_FUNCARG_NOTSTRPTR, op->slot[2], fname), 1;
        if (inslot(op->slot[2])) return argerror(ctx, QKCMP_FUNCARG_NOTPTR, op->slot[2], fname), 1;
        op->slot[2]->flag1 |= 0x80;
        return 0;
    }
    return 1;
}

// STRUCTINDEX(p, i, s) on the cells of p and s: s points at element i of
// what p holds (p's cell followed once more when p is a pointer).  1 and
// nothing changed when there is no such element.
int structindex(const CMPSYM *p, char *pcell, double i, const CMPSYM *s, char *scell) {
    char *addr = pcell;
    if (pcell && (descflags(p) & 0x20)) std::memcpy(&addr, pcell, sizeof addr);
    const CMPSTRLINK *l = linkof(s);
    const CMPSTRTYPE *type = l ? l->type : nullptr;
    if (!addr || std::isnan(i) || !(i >= 1.0) || !scell || !type) return 1;
    // An index past an array of known extent would point outside it.
    const CMPSTRLINK *pl = linkof(p);
    const CMPSTRMEMD *pd = pl ? pl->ctype : nullptr;
    if (pd && (pd->flags[0] & 0x08) && !(pd->flags[0] & 0x20) && pd->dim1 > 0) {
        const double extent = static_cast<double>(pd->dim1) * (pd->dim2 > 0 ? pd->dim2 : 1);
        if (i >= extent + 1.0) return 1;
    }
    char *target = addr + (static_cast<int64_t>(i) - 1) * type->size;
    std::memcpy(scell, &target, sizeof target);
    return 0;
}

int chlp(CMPFUNC *, CMPOP *op, GCMP *, CMPTHREAD *t, int voffset, Kind kind) {
    if (!op || !t) return 1;
    switch (kind) {
    case kIsNull: {
        char *c = cell(op->slot[1], t);
        void *ptr = nullptr;
        if (c) std::memcpy(&ptr, c, sizeof ptr);
        setresult(op, t, voffset, ptr ? 0.0 : 1.0);
        return 0;
    }
    case kSetNull: {
        char *c = cell(op->slot[1], t);
        if (c) std::memset(c, 0, sizeof(void *));
        return 0;
    }
    case kPtr2Dbl: {
        char *c = cell(op->slot[1], t);
        double d = 0;
        // The address of a structure that lies in its slot is the cell.
        if (c && inslot(op->slot[1])) std::memcpy(&d, &c, 8);
        else if (c) std::memcpy(&d, c, 8);
        setresult(op, t, voffset, d);
        return 0;
    }
    case kDbl2Ptr: {
        char *c = cell(op->slot[2], t);
        if (!c) return 1;
        const double d = value(op->slot[1], t, voffset);
        std::memcpy(c, &d, 8);
        return 0;
    }
    case kStructIndex:
        return structindex(op->slot[1], cell(op->slot[1], t), value(op->slot[2], t, voffset), op->slot[3],
                           cell(op->slot[3], t));
    }
    return 1;
}

// The cell of a structure argument in its own storage: the value word of a
// symbol held at its caller's storage.
char *owncell(const CMPSYM *s) { return s && isstruct(s) ? static_cast<char *>(s->value) : nullptr; }

double ownvalue(const CMPSYM *s) {
    if (s && s->type == 'n' && s->value) {
        double v;
        std::memcpy(&v, s->value, sizeof v);
        return v;
    }
    uint64_t b = CMP_MISSING_BITS;
    double v;
    std::memcpy(&v, &b, 8);
    return v;
}

}  // namespace

extern "C" {

int cmpchlp(void *, CMPOP *op, double *value) {
    const int32_t *kind = keptKind(op);
    if (!kind) return 1;
    switch (*kind) {
    case kIsNull: {
        char *c = owncell(op->slot[1]);
        void *ptr = nullptr;
        if (c) std::memcpy(&ptr, c, sizeof ptr);
        const double r = ptr ? 0.0 : 1.0;
        if (value) *value = r;
        else if (op->slot[0] && op->slot[0]->value) std::memcpy(op->slot[0]->value, &r, sizeof r);
        return 0;
    }
    case kSetNull:
        if (char *c = owncell(op->slot[1])) std::memset(c, 0, sizeof(void *));
        return 0;
    case kStructIndex:
        return structindex(op->slot[1], owncell(op->slot[1]), ownvalue(op->slot[2]), op->slot[3],
                           owncell(op->slot[3]));
    default:
        return 1;  // PTR2DBL and DBL2PTR have no older form
    }
}

int qkcmp_chlpinit(QKCMP_INST *inst) {
    if (!inst) return 1;
    const auto *e = static_cast<const Entry *>(inst->userptr);
    if (!e) return 1;
    return chpi(static_cast<CMPFUNC *>(inst->function), inst->stmt, inst->op, cmpinst_context(inst), e->kind, e->name);
}

int qkcmp_chlp(QKCMP_INST *inst) {
    if (!inst) return 1;
    const auto *e = static_cast<const Entry *>(inst->userptr);
    if (!e) return 1;
    return chlp(static_cast<CMPFUNC *>(inst->function), inst->op, cmpinst_context(inst), inst->thread, inst->nlag,
                      e->kind);
}

int cmpahlp(GCMP *ctx) { return cmpahlp_with(ctx, qkcmp_chlp); }

int cmpahlp_with(GCMP *ctx, QKCMP_INSTRUN run) {
    int sum = 0;
    for (const Entry &e : kEntries) {
        QKCMP_INSTREC rec{};
        rec.name = e.name;
        rec.setup = qkcmp_chlpinit;
        rec.run = run;
        rec.result.ctype = e.ctype;
        rec.flags[1] = QKCMP_IF1_VARARGS;
        rec.user = const_cast<Entry *>(&e);
        sum += qkcmpinst(&rec, ctx);
    }
    return sum;
}

}  // extern "C"
