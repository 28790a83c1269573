// Operation-list set-up before the entry functions are written: which
// statements need an exception guard (whole statement or per operation),
// which numeric temporaries may live in C locals, which array accesses
// index at run time, how many moving sums and lag variables a function
// needs, and how BSHIFT and FSHIFT operations pair up.  cmpqkg_safeop says
// whether one operation can be written without a guard.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "base/cmpmem.h"
#include "base/cmpops.h"
#include "codegen/cmpgen.h"
#include "codegen/cmpgstmt.h"
#include "codegen/cmpoplists.h"
#include "codegen/cmppdv.h"
#include "front/cmpcust.h"

extern "C" {
int cmpfunc_info(GCMP *ctx, int code, CMPFUNCINFO *out) __attribute__((weak));
// 1 when an assertion routine is installed for the program (run-time set-up).
int cmprun_assertmark(GCMP *ctx) __attribute__((weak));
}

namespace {

enum { ST_GUARD = 0x01, ST_LOCALTEMPS = 0x02, ST_OPGUARD = 0x80 };

bool numtemp(const CMPSYM *s) { return s && s->kind == 't' && s->type == 'n'; }
bool anytemp(const CMPSYM *s) { return s && s->kind == 't'; }
bool dictionary(const CMPSYM *s) { return s && s->type == 'o' && s->subtype == 256; }

CMPSYM *operand(CMPOP *op, int i) {
    if (!op || i < 0 || i > static_cast<int>(op->nslots)) return nullptr;
    return op->slot[i];
}

bool funcinfo(GCMP *ctx, int code, CMPFUNCINFO &fi) {
    fi = CMPFUNCINFO{};
    return cmpfunc_info && cmpfunc_info(ctx, code, &fi) == 0;
}

}  // namespace

extern "C" {

int cmpqkg_safeop(GCMP *ctx, CMPOP *op) {
    if (!op) return 1;
    const int c = op->code;
    if (c == 23) {
        CMPSYM *e = operand(op, 2);
        if (!e || !e->value) return 0;
        if (e->kind != 'l' || e->type != 'n') return 1;
        const double v = *static_cast<const double *>(e->value);
        if (std::isnan(v) || !(v > 0 && v < 5) || v != std::floor(v)) return 1;
        // Written as a product of the base: safe for a constant base whose
        // product stays finite (a huge constant base overflows like a
        // variable one and needs the same guard).
        CMPSYM *b = operand(op, 1);
        if (!b || b->kind != 'l' || b->type != 'n' || !b->value) return 0;
        const double x = *static_cast<const double *>(b->value);
        return !std::isnan(x) && std::isfinite(std::pow(x, v)) ? 1 : 0;
    }
    if (c >= 1 && c <= 999) {
        const CMPOTBL *a = cmpoattr(c);
        if (a && a->safe == 0) return 0;
        return 1;
    }
    if (c < 0) {
        CMPFUNCINFO fi;
        if (!funcinfo(ctx, c, fi)) return 1;
        if (fi.externc) return 0;
        if (fi.objtype && std::strlen(fi.objtype) == 6 && strncasecmp(fi.objtype, "VELTRO", 6) == 0) return 0;
        return 1;
    }
    return 1;
}

int cmpqkg_safeoptnext(GCMP *ctx, CMPOP *op) {
    if (!op) return 1;
    CMPSYM *res = op->slot[0];
    if (!res) return 1;
    for (CMPOP *o = op->next; o; o = o->next)
        for (int i = 1; i <= o->nargs && i <= static_cast<int>(o->nslots); i++)
            if (o->slot[i] == res) return cmpqkg_safeop(ctx, o);
    return 1;
}

void opsubcheck(GCMP *ctx, CMPSTMT *st, CMPOP *op) {
    if (!op || op->code >= 1000 || cmpopform(op->code) != CMPF_ARRAY) return;
    auto *pgm = ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr;
    CMPLOCALSTATE *ls = cmpqkg_localstate(pgm);
    const int c = op->code;
    const bool store = c == 300 || c == 301 || c == 302;
    CMPSYM *arr = operand(op, store ? 0 : 1);
    if (!arr || dictionary(arr)) return;
    const int first = (c == 300 || c == 302) ? 1 : 2;
    const int last = (c == 300 || c == 302) ? op->nargs - 1 : op->nargs;
    bool rt = (arr->flag5 & SYM_F5_INDIRECT) != 0;
    if (arr->kind == 'm' && arr->value) {
        auto *m = static_cast<const CMPMAT *>(arr->value);
        rt = rt || cmpmat_rtextents(m) || m->n == 0;
        // A matrix parameter of declared extents may be given a symmetric
        // matrix in packed storage: the element is found by row and column
        // at run time even for constant subscripts.
        rt = rt || (arr->pdv == PDV_STACKFNC && arr->type == 'n' && m->ndim == 2 && last - first == 1);
    } else if (arr->kind == 'a' && arr->value) {
        auto *d = static_cast<const CMPARRAY *>(arr->value);
        rt = rt || d->dim[0] == 0 || d->n == 0;
    }
    auto mark = [&]() {
        op->flags2 |= CMPOP_F2_RTINDEX;
        if (ls) ls->rtindex = 1;
    };
    if (rt) mark();
    for (int i = first; i <= last; i++) {
        CMPSYM *s = operand(op, i);
        if (!s) continue;
        if (rt || s->kind != 'l') {
            if (anytemp(s) && st) st->genflags &= static_cast<uint8_t>(~ST_LOCALTEMPS);
            if (!rt) mark();
        }
    }
    if (st && c == 300 && (anytemp(operand(op, op->nargs)) || op->nargs > 2)) st->structflags |= ST_OPGUARD;
}

int cmpqkg_initoplist(GCMP *ctx, CMPSTMT *st, CMPOP *list, void **shiftstack, int *setopseen, int *movsums, int *depth) {
    auto *pgm = ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr;
    CMPLOCALSTATE *ls = cmpqkg_localstate(pgm);
    if (!pgm || !ls || !st) return 1;
    auto **stack = reinterpret_cast<CMPSHIFTREC **>(shiftstack);
    for (CMPOP *op = list; op; op = op->next) {
        const int c = op->code;
        const int cls = cmpopclass(c);
        const CMPOTBL *attr = cmpoattr(c);
        // 1. Temporaries in C locals.
        if (c == 9 && pgm->trace == 0) {
            pgm->trace = 1;
            if (setopseen) *setopseen = 1;
        } else if (st->genflags & ST_LOCALTEMPS) {
            bool clear = false;
            CMPFUNCINFO fi{};
            const bool isfunc = c < 0 && funcinfo(ctx, c, fi);
            if (cls == CMPC_IN) {
                clear = true;
            } else if (cls == CMPC_ELEMENT && ((c == 300 && dictionary(operand(op, 0))) || (c == 298 && dictionary(operand(op, 1))))) {
                clear = true;
            } else if (isfunc && fi.installed && fi.hasret && numtemp(operand(op, 0))) {
                clear = true;
            } else {
                const bool tested = ((cls == CMPC_FUNCTION || cls == CMPC_STMTCALL) && c >= 1 && c <= 999 &&
                                     (!attr || !attr->host || cmpopform(c) == CMPF_RANDOM)) ||
                                    c == 0 || c >= 1000 || c < 0;
                const bool exempt = c == 84 || c == 103 || (c >= 106 && c <= 110);
                if (tested && !exempt)
                    for (int i = 1; i <= op->nargs && !clear; i++) clear = numtemp(operand(op, i));
            }
            if (clear) st->genflags &= static_cast<uint8_t>(~ST_LOCALTEMPS);
        }
        // 2-3.
        if (!cmpqkg_safeop(ctx, op)) st->genflags |= ST_GUARD;
        opsubcheck(ctx, st, op);
        // 4. Per-operation guard.  Derivative code (marked OP_F_DERCODE by the
        // differentiator) does not choose it: the guard mode decides where
        // the value code reports a missing operand, and asking for
        // derivatives must not move those reports.
        if (!(st->structflags & ST_OPGUARD) && !pgm->precise && !(op->flags & OP_F_DERCODE)) {
            auto tmp = [&](int from, int to) {
                for (int i = from; i <= to; i++)
                    if (anytemp(operand(op, i))) return true;
                return false;
            };
            bool set = false;
            if ((c >= 36 && c <= 65) || c == 25) {
                set = cls == CMPC_BINARY ? tmp(1, 2) : (cls == CMPC_UNARY || cls == CMPC_IF) ? tmp(1, 1) : tmp(1, op->nargs);
            } else if (c == 5 || c == 14 || c == 15 || c == 16 || c == 22) {
                set = tmp(1, 1);
            } else if (c == 68) {
                set = tmp(1, 2);
            } else if (c == 20 || c == 21 || c == 34) {
                set = tmp(2, 2);
            } else if (c >= 1000 || (attr && attr->libflag && (cls == CMPC_FUNCTION || cls == CMPC_STMTCALL))) {
                set = tmp(1, op->nargs);
            } else if (c < 0) {
                // A FUNCTION or SUBROUTINE decides for itself what a missing
                // argument gives (f(.) may well be a number): a statement
                // guarded as a whole would give up at the missing value
                // before the call, where the call reached any other way
                // (its own argument, a DO WHILE test, which is guarded per
                // operation) is made with it.  An external C function
                // keeps its package's missing-value rules.
                CMPFUNCINFO fi;
                set = !(funcinfo(ctx, c, fi) && fi.externc) && tmp(1, op->nargs);
            }
            if (c == 115 || c == 116) set = true;
            if (c >= 1000) {
                char buf[CMP_INSTNAME_LEN + 1];
                const char *name = cmponam(c, buf, ctx);
                if (name && strncasecmp(name, "ARCOSH", 7) == 0) set = true;
            }
            if (set) st->structflags |= ST_OPGUARD;
        }
        // 5-6.
        if (c == 22 && movsums) (*movsums)++;
        if (((c == 20 || c == 21) && op->nargs == 2) || c == 383)
            if (ls->lagvars < 1) ls->lagvars = 1;
        // 7. Shift pairs.
        if ((c == 10 || c == 11) && (op->flags & 0x10) && stack && depth) {
            if (c == 10) {
                auto *r = static_cast<CMPSHIFTREC *>(pgm->pool->alloc(pgm->pool, sizeof(CMPSHIFTREC), QK_ZEROFILL));
                if (!r) {
                    cmpqkg_report(ctx, QKCMP_GEN_NOMEM, 40L);
                    return 1;
                }
                op->work = r;
                r->link = *stack;
                *stack = r;
                ++*depth;
                if (ls->lagvars < *depth) ls->lagvars = *depth;
            } else if (CMPSHIFTREC *r = *stack) {
                CMPOP *next = op->next;
                *stack = r->link;
                r->link = nullptr;
                if (next && next->code == 22 && next->nslots >= 2) next->slot[2] = reinterpret_cast<CMPSYM *>(r);
                op->work = r;
                r->after = next;
                --*depth;
            }
        }
    }
    return 0;
}

int cmpqkg_opsinit(GCMP *ctx) {
    auto *pgm = ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr;
    CMPLOCALSTATE *ls = cmpqkg_localstate(pgm);
    if (!pgm || !ls || !ctx->cs) return 1;
    CMPSTATE *cs = ctx->cs;
    ls->rtindex = 0;
    ls->movsums = 0;
    ls->lagvars = 0;
    ls->counters[0] = ls->counters[1] = 0;
    ls->guard = cmprun_assertmark && cmprun_assertmark(ctx) ? 1 : 0;
    if (ls->guard) ls->exchandler = 1;
    pgm->guard = ls->guard;
    for (CMPSYM *s = cs->oth_head; s; s = s->chain)
        if (numtemp(s)) s->flag1 &= static_cast<uint8_t>(~SYM_F1_REF);
    int setop = 0;
    ls->dersize = 0;
    ls->derptrs = 0;
    for (int n = 0; cs->sthead && n < cs->nstlists; n++) {
        CMPSTMT *prev = nullptr;
        for (CMPSTMT *st = cs->sthead[n]; st; prev = st, st = st->next) {
            if (st->kind == 1 && !pgm->precise && pgm->trace != 1) st->genflags |= ST_LOCALTEMPS;
            else st->genflags &= static_cast<uint8_t>(~ST_LOCALTEMPS);
            void *stack = nullptr;
            int movsums = 0, depth = 0;
            // A DO statement's condition record: its WHILE and UNTIL lists
            // and the start, TO and BY lists of each iteration, then the
            // statement's own list.
            if (st->kind == 3 && st->dorecs) {
                auto *d = static_cast<const CMPDOREC *>(st->dorecs);
                if (cmpqkg_initoplist(ctx, st, d->whileops, &stack, &setop, &movsums, &depth) != 0 ||
                    cmpqkg_initoplist(ctx, st, d->untilops, &stack, &setop, &movsums, &depth) != 0)
                    return 1;
                for (const CMPDOITER *it = d->iters; it; it = it->next)
                    if (cmpqkg_initoplist(ctx, st, it->startops, &stack, &setop, &movsums, &depth) != 0 ||
                        cmpqkg_initoplist(ctx, st, it->toops, &stack, &setop, &movsums, &depth) != 0 ||
                        cmpqkg_initoplist(ctx, st, it->byops, &stack, &setop, &movsums, &depth) != 0)
                        return 1;
            }
            if (cmpqkg_initoplist(ctx, st, st->firstop, &stack, &setop, &movsums, &depth) != 0) return 1;
            cmpqkg_eachoplist(st, [&](CMPOP *list) {
                cmpqkg_derblocksize(ctx, list, &ls->derptrs, &ls->dersize);
                return 0;
            });
            if (ls->movsums < movsums) ls->movsums = movsums;
            // Assigned variables.
            st->lhs.count = 0;
            CMPOP *f = st->firstop;
            if ((st->kind == 1 || st->kind == 15 || st->kind == 16) && f && f->slot[0] &&
                !(f->slot[0]->flag3 & SYM_F3_STRUCT) && f->slot[0]->kind != 'l') {
                // Temporaries and literals are never assigned variables, the first
                // result included: a failed statement sets its assigned
                // variables missing, and a literal's cell is read as a constant.
                if (f->slot[0]->kind != 't') cmplst(&st->lhs, f->slot[0], ctx);
                for (CMPOP *o = f->next; o; o = o->next) {
                    CMPSYM *r = o->slot[0];
                    if (o->nargs > 0 && r && r->kind != 't' && r->kind != 'l' && o->code != 18)
                        cmplst(&st->lhs, r, ctx);
                }
            }
            if (prev && ((prev->stflags | prev->flags4) & 0x40)) {
                const bool both = (prev->genflags & ST_LOCALTEMPS) && (st->genflags & ST_LOCALTEMPS);
                if (!both) {
                    prev->genflags &= static_cast<uint8_t>(~ST_LOCALTEMPS);
                    st->genflags &= static_cast<uint8_t>(~ST_LOCALTEMPS);
                }
            }
            if (st->genflags & ST_LOCALTEMPS)
                for (CMPOP *o = st->firstop; o; o = o->next)
                    for (int i = 0; i <= o->nargs && i <= static_cast<int>(o->nslots); i++)
                        if (numtemp(o->slot[i])) o->slot[i]->flag1 |= SYM_F1_REF;
        }
    }
    if (ls->lagvars != 0) ls->lagvars++;
    if (setop) pgm->trace = 0;
    return 0;
}

}  // extern "C"
