// The dataflow analysis driver: resets the previous results, prepares the
// statements (the self-reference split), numbers the symbols, lays out the
// dependency matrix, runs the statement passes until lag lengths settle
// and hands over to the closure.  Behind the QKCMP word qkcmp_dfla.
//
// Numbering: a symbol that some statement assigns (the target mark) takes
// the next row number, every other one the next column number above the
// rows; an array takes one index for itself and all its elements (the
// index of its last element when that belongs to an array numbered
// before: both are then marked as sharing an element).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "base/cmpreport.h"
#include "base/cmpsym.h"
#include "dataflow/cmpdflawork.h"
#include "front/cmpcust.h"
#include "front/qkcmpobj.h"
#include "runtime/cmpfunc.h"

namespace dfla {

void setstatus(CMPSTATE *cs, int32_t st) {
    if (cs && cs->status && *cs->status == 0) *cs->status = st;
}

// The records belong to the area (cmpdflarecs.cpp).
CMPLAGREC *record(Work &w, CMPSYM *s) {
    CMPLAGREC *rec = cmpdfla_lagrec(w.cs, s);
    if (!rec) setstatus(w.cs, CMP_ST_FAIL);
    return rec;
}

CMPLAGINFO *laginfo(Work &w, CMPSYM *s) {
    CMPLAGREC *rec = record(w, s);
    if (!rec) return nullptr;
    CMPLAGINFO *li = cmpdfla_laginfo(w.cs, rec);
    if (!li) setstatus(w.cs, CMP_ST_NOMEM);
    return li;
}

// Whether p lies in the block the area keeps for the next analysis.
bool keptblock(CMPDERAREA *a, const void *p) {
    const char *b = a ? static_cast<const char *>(CMPDF_KEPTBLOCK(a)) : nullptr;
    return b && p && static_cast<const char *>(p) >= b && static_cast<const char *>(p) < b + CMPDF_KEPTBYTES(a);
}

namespace {

void logline(QKJournal *j, const QKChar *text, size_t n, ...) {
    va_list ap;
    va_start(ap, n);
    j->messageToJnl(j, QK_LVL_ERROR, text, n, ap);
    va_end(ap);
}

constexpr QKStatus kDflaFailed = 0x80FFC8EBu;  // Data flow analysis failed for function %.*hS.

CMPARRAY *desc(CMPSYM *a) { return a && a->kind == 'a' ? static_cast<CMPARRAY *>(a->value) : nullptr; }

template <class F> void eachelem(CMPSYM *a, F f) {
    CMPARRAY *d = desc(a);
    if (!d || !d->symlist) return;
    for (uint64_t i = 0; i < d->n; i++)
        if (d->symlist[i]) f(d->symlist[i]);
}

// Resets what the previous analysis left on the symbols of cs; frees the
// variables a model rewrite generated (never the _OLD_ ones of a split).
void resetsyms(Work &w) {
    CMPSTATE *cs = w.cs;
    auto reset = [&](CMPSYM *s) {
        s->flag1 &= static_cast<uint8_t>(~(SYM_F1_DEF | SYM_F1_REF));
        s->flag2 &= static_cast<uint8_t>(~(SYM_F2_REFX | SYM_F2_LAG | SYM_F2_COMPLEX | CMPDF_F2_REFXB));
        s->flag3 &= static_cast<uint8_t>(~(static_cast<int>(SYM_F3_DER) | CMPDF_F3_VISIT | CMPDF_F3_TARGET));
        s->flag5 &= static_cast<uint8_t>(~(static_cast<int>(SYM_F5_ASSIGNED) | CMPDF_F5_ACTUAL));
        s->lag = nullptr;
        s->dep = CMP_NODEP;
        s->maxlag = 0;
        if (s->sclass == ' ' || s->sclass == 0) s->sclass = 'l';
    };
    std::vector<CMPSYM *> gone;
    for (CMPSYM *s = cs->var_head; s; s = s->chain) {
        if ((s->flag1 & SYM_F1_GENNED) && !(s->namelen > 5 && strncasecmp(s->name, "_OLD_", 5) == 0) &&
            !(s->flag6 & SYM_F6_SYSTEM) && ((s->flag2 & SYM_F2_FIXED) || (s->flag8 & CMPDF_F8_MODEL)))
            gone.push_back(s);
        else
            reset(s);
    }
    for (CMPSYM *s : gone) cmpsymf(s, w.ctx);
    for (CMPSYM *a = cs->arr_head; a; a = a->chain) {
        eachelem(a, [&](CMPSYM *e) {
            if (e->kind != 'l') {
                e->lag = nullptr;
                e->flag6 |= CMPDF_F6_ELEMREF;
            }
        });
        reset(a);
    }
    for (CMPSYM *o = cs->obj_head; o; o = o->chain) o->dep = CMP_NODEP;
}

// Target marks of statement st: its assignment or DO index variable and
// the arguments passed to output parameters of user functions.  Returns
// the first call of a user function with a wrong number of arguments (its
// function in *f), after which the statement's calls are not marked; null
// when there is none.
CMPOP *marktargets(Work &w, CMPSTMT *st, CMPFUNC **badf) {
    CMPOP *bad = nullptr;
    for (CMPOP *op = st->firstop; op; op = op->next) {
        if (op->code < 0) {
            CMPFUNC *f = cmpfun_byid(w.ctx, -op->code);
            if (f && (f->flags1 & CMPFN_F1_DEFINED) && f->body) {
                const int np = static_cast<int>(f->params.count);
                if (op->nargs < np || (op->nargs > np && !(f->flags2 & CMPFN_F2_VARARGS))) {
                    bad = op;
                    *badf = f;
                    break;
                }
                for (int i = 1; i <= op->nargs && i <= static_cast<int>(op->nslots); i++) {
                    CMPSYM *p = static_cast<CMPSYM *>(f->params.items[std::min(i, np) - 1]);
                    if (p && (p->flag3 & SYM_F3_OUTARGS) && isdfkind(op->slot[i]))
                        op->slot[i]->flag3 |= CMPDF_F3_TARGET;
                }
            }
        }
        if (op == st->lastop) break;
    }
    CMPSYM *t = st->kind == 1 ? CMPSTMT_TARGET(st)
              : st->kind == 3 && st->dorecs ? static_cast<CMPDOREC *>(st->dorecs)->index
                                            : nullptr;
    if (isdfkind(t)) t->flag3 |= CMPDF_F3_TARGET;
    // An element assignment a[i] = v assigns the array.
    if (st->kind == 1 && st->lastop && st->lastop->code == 300 && isdfkind(st->lastop->slot[0]))
        st->lastop->slot[0]->flag3 |= CMPDF_F3_TARGET;
    return bad;
}

// Numbers the statements, splits self-referencing assignments and sets
// the target marks, in one walk of the main list (its statements are at
// hand once, where three walks of a long program each fetched them anew).
// A user function called with a wrong number of arguments fails the
// analysis once the list is prepared, as a separate walk after it would.
// Returns the number of statements of the main list.
int64_t prepare(Work &w) {
    int64_t number = 0, count = 0;
    CMPOP *bad = nullptr;
    CMPFUNC *badf = nullptr;
    if (!w.func) model_undo(w);
    for (CMPSTMT *st = w.cs->sthead[0]; st && !failed(w);) {
        CMPSTMT *next;
        prefetchahead(st);
        if (!w.func) model_fix(st, w);
        if (failed(w)) return count;
        if (CMPSTMT_DFMARKS(st) & CMPDF_ST_INSERT) {
            st->number = number;
        } else if (st->kind != 101 && st->kind != 102) {
            st->number = ++number;
        }
        next = st->next;
        CMPSTMT *cont = st;
        if (st->kind == 1) {
            cont = result_rhs(st, w);
            if (!cont) return count;
            next = cont->next;
            if (cont != st) cont->number = number;
        }
        for (CMPSTMT *s = st; s; s = s->next) {
            if (!bad) bad = marktargets(w, s, &badf);
            count++;
            if (s == cont) break;
        }
        st = next;
    }
    if (bad && !failed(w)) {
        char where[64];
        cmp_srcpostext(bad->srcpos, bad->widecol, where, sizeof where);
        const int np = static_cast<int>(badf->params.count);
        cmp_hostmsg(bad->nargs < np ? CMPHM_FEWARGS : CMPHM_MANYARGS, badf->name, where, nullptr, nullptr);
        setstatus(w.cs, CMP_ST_FAIL);
    }
    return count;
}

// The block of at least `bytes` that holds the matrix and tables of an
// analysis of w.cs from the state's own pool (which the area lives in):
// the block kept from the state's previous analysis when it is large
// enough, else a new one, kept in its place.  Null when w.pool is another
// pool (a caller's, which may die before the state: nothing of it is kept)
// or memory is short.
char *keptmatrixblock(Work &w, size_t bytes) {
    CMPDERAREA *a = static_cast<CMPDERAREA *>(w.cs->derext);
    if (!a || w.pool != w.cs->mainpool) return nullptr;
    if (CMPDF_KEPTBLOCK(a) && CMPDF_KEPTBYTES(a) >= bytes) return static_cast<char *>(CMPDF_KEPTBLOCK(a));
    if (CMPDF_KEPTBLOCK(a)) {
        // Too small: the results it held are being replaced.
        w.pool->free(w.pool, CMPDF_KEPTBLOCK(a));
        CMPDF_KEPTBLOCK(a) = nullptr;
        CMPDF_KEPTBYTES(a) = 0;
    }
    char *blk = static_cast<char *>(w.pool->alloc(w.pool, bytes, 0));
    if (blk) {
        CMPDF_KEPTBLOCK(a) = blk;
        CMPDF_KEPTBYTES(a) = bytes;
    }
    return blk;
}

void number(Work &w) {
    CMPSTATE *cs = w.cs;
    CMPDFLARES *r = w.r;
    // Rows: targets.  An array is a row when it or any element is a target.
    int64_t rows = 0, cols = 0;
    // The symbols in numbering order: arrays, then variables (ACTUAL. ones
    // aside), then objects; f(s, isarray).  Walked along the chains, with
    // no list of its own: a list as long as the program, made and dropped
    // by every analysis, costs fresh pages each time.
    auto eachsym = [&](auto f) {
        for (CMPSYM *a = cs->arr_head; a; a = a->chain) f(a, true);
        for (CMPSYM *s = cs->var_head; s; s = s->chain)
            if (!(s->flag5 & CMPDF_F5_ACTUAL)) f(s, false);
        for (CMPSYM *o = cs->obj_head; o; o = o->chain) f(o, false);
    };
    for (CMPSYM *a = cs->arr_head; a; a = a->chain) {
        bool target = a->flag3 & CMPDF_F3_TARGET;
        eachelem(a, [&](CMPSYM *e) {
            if (e->flag3 & CMPDF_F3_TARGET) target = true;
        });
        if (target) a->flag3 |= CMPDF_F3_TARGET;
        // Elements belong to their arrays: mark them visited so that they
        // take no index of their own.
        eachelem(a, [&](CMPSYM *e) {
            if (e->kind != 'l') e->flag3 |= CMPDF_F3_VISIT;
        });
    }
    eachsym([&](CMPSYM *s, bool) {
        if (s->kind != 'a' && (s->flag3 & CMPDF_F3_VISIT)) return;
        if (s->flag3 & CMPDF_F3_TARGET) rows++;
        else cols++;
    });
    // Rows the left-hand-side rewriting may take later stay free.
    rows += w.extrarows;
    r->nrows = rows;
    r->nindex = rows + cols;
    r->wpr = (r->nindex + 63) / 64;
    r->nextrow = 0;
    r->nextcol = rows;
    const size_t mbytes = static_cast<size_t>(r->nrows * r->wpr * 8);
    const size_t ibytes = static_cast<size_t>(r->nindex ? r->nindex : 1) * sizeof(CMPDFIDX);
    const size_t sbytes = static_cast<size_t>(r->nrows * sumwords(r->wpr) * 8);
    const size_t dbytes = static_cast<size_t>(r->nrows ? r->nrows : 1) * sizeof(CMPSTMT *);
    auto up = [](size_t n) { return (n + 15) & ~size_t{15}; };
    // From the state's own pool, one kept block: the matrix (not
    // zero-filled: rows are zeroed as they are written, cmpdflarows.h),
    // then the index table with the row summaries and the defining
    // statements (zeroed).  A rerun finds the block warm and allocates
    // nothing.
    if (char *blk = keptmatrixblock(w, up(mbytes ? mbytes : 8) + up(ibytes + sbytes) + up(dbytes))) {
        r->mat = reinterpret_cast<uint64_t *>(blk);
        r->index = reinterpret_cast<CMPDFIDX *>(blk + up(mbytes ? mbytes : 8));
        r->rowsum = reinterpret_cast<uint64_t *>(reinterpret_cast<char *>(r->index) + ibytes);
        r->defstmt = reinterpret_cast<CMPSTMT **>(reinterpret_cast<char *>(r->index) + up(ibytes + sbytes));
        std::memset(r->index, 0, up(ibytes + sbytes) + up(dbytes));
    } else if (w.pool != cs->mainpool) {
        // Another pool: blocks of their own (the matrix not zero-filled);
        // the row summaries share the block of the index table.
        r->mat = static_cast<uint64_t *>(w.pool->alloc(w.pool, mbytes ? mbytes : 8, 0));
        r->index = static_cast<CMPDFIDX *>(w.pool->alloc(w.pool, ibytes + sbytes, QK_ZEROFILL));
        r->rowsum = r->index ? reinterpret_cast<uint64_t *>(reinterpret_cast<char *>(r->index) + ibytes) : nullptr;
        r->defstmt = static_cast<CMPSTMT **>(w.pool->alloc(w.pool, dbytes, QK_ZEROFILL));
    } else {
        r->mat = nullptr;
        r->index = nullptr;
        r->defstmt = nullptr;
    }
    r->lagmat = nullptr;
    r->matbytes = static_cast<int64_t>(mbytes + sbytes) + r->nindex * 16 + r->nrows * 8;
    if (!r->mat || !r->index || !r->defstmt) {
        cmp_hostmsg(CMPHM_MATRIX, nullptr, nullptr, nullptr, nullptr);
        setstatus(cs, CMP_ST_NOMEM);
        return;
    }
    auto take = [&](CMPSYM *s) {
        int64_t k;
        if (s->flag3 & CMPDF_F3_TARGET) {
            k = r->nextrow++;
            s->flag3 &= static_cast<uint8_t>(~CMPDF_F3_TARGET);
        } else {
            k = r->nextcol++;
        }
        r->index[k].owner = s;
        return k;
    };
    eachsym([&](CMPSYM *s, bool isarray) {
        if (isarray) {
            // An element numbered with an earlier array gives its index.
            int64_t shared = CMP_NODEP;
            CMPARRAY *d = desc(s);
            if (d && d->symlist && d->n > 0)
                for (uint64_t e = 0; e < d->n; e++) {
                    CMPSYM *el = d->symlist[e];
                    if (!el || el->kind == 'l') continue;
                    if (el->dep != CMP_NODEP) {
                        el->flag6 |= CMPDF_F6_SHARED;
                        s->flag6 |= CMPDF_F6_SHARED;
                        if (r->index[el->dep].owner) r->index[el->dep].owner->flag6 |= CMPDF_F6_SHARED;
                    }
                    shared = e + 1 == d->n ? el->dep : shared;
                }
            int64_t k = shared != CMP_NODEP ? shared : take(s);
            if (shared != CMP_NODEP) s->flag3 &= static_cast<uint8_t>(~CMPDF_F3_TARGET);
            s->dep = k;
            eachelem(s, [&](CMPSYM *e) {
                if (e->kind != 'l' && e->dep == CMP_NODEP) e->dep = k;
            });
            return;
        }
        if (s->kind != 'o' && (s->flag3 & CMPDF_F3_VISIT)) return;
        s->dep = take(s);
    });
    // Rows counted for arrays that took a shared index stay unused.
    for (CMPSYM *a = cs->arr_head; a; a = a->chain)
        eachelem(a, [&](CMPSYM *e) { e->flag3 &= static_cast<uint8_t>(~CMPDF_F3_VISIT); });
    // ACTUAL. variables take the index of their partner variable.
    for (CMPSYM *s = cs->var_head; s; s = s->chain) {
        if (!(s->flag5 & CMPDF_F5_ACTUAL)) continue;
        CMPSYM *p = s->namelen > 7 ? cmpsyms(s->name + 7, s->namelen - 7, w.ctx) : nullptr;
        if (!p) {
            setstatus(cs, CMP_ST_SEMANTIC);
            return;
        }
        s->dep = p->dep;
    }
}

// Analyses one statement list (the compile state w.cs, made the context's
// current one for the duration).  A function's body is current with the
// program's state as the outer one, as while it was parsed: lookups in the
// function table (calls in the body) must find the program's table.
void do_flow(Work &w) {
    CMPSTATE *saved = w.ctx->cs, *savedouter = w.ctx->outer;
    if (w.cs != saved && !savedouter) w.ctx->outer = saved;
    w.ctx->cs = w.cs;
    w.lagamount = 0;
    w.lagop = false;
    w.jumpseen = false;
    CMPDFLARES *r = w.r;
    r->nrandom = r->maxlaglen = r->maxmaxlag = r->nexeclag = 0;
    r->done = 0;
    resetsyms(w);
    cmpdfla_lagfree(w.cs);
    if (w.func)
        for (int64_t i = 0; i < w.func->params.count; i++)
            if (auto *p = static_cast<CMPSYM *>(w.func->params.items[i])) p->flag1 |= SYM_F1_DEF;
    const int64_t mainstmts = prepare(w);
    if (!failed(w)) number(w);
    if (!failed(w)) {
        w.earlyon = !w.flagsonly;
        w.earlydirty = false;
        w.earlyrow = -1;
        w.rowstate.assign(static_cast<size_t>(r->nrows), 0);
    }
    if (!failed(w)) {
        // A pass carries a lag length one statement further against the
        // statements' order, so an acyclic chain settles within one pass
        // per statement; only a lag that reads itself grows for ever.  The
        // pass number is kept in a byte.
        int64_t nstmts = mainstmts;
        for (int l = 1; w.cs->sthead && l < w.cs->nstlists; l++)
            for (CMPSTMT *s = w.cs->sthead[l]; s; s = s->next) nstmts++;
        const int maxpass = static_cast<int>(std::clamp<int64_t>(nstmts + 2, CMPDF_MAXPASS, 255));
        w.pass = 1;
        w.firstpass = true;
        w.changed = true;
        while (w.changed && w.pass <= maxpass && !failed(w)) {
            analyze(w);
            w.firstpass = false;
            w.pass++;
        }
        // Lag lengths that still grow after the last pass never settle: the
        // message names the program (or function) and a variable whose lag
        // grew in the last pass, with the line that assigns it.
        if (!failed(w) && w.changed) {
            CMPSYM *grown = nullptr;
            for (CMPSYM *s = w.cs->var_head; s && !grown; s = s->chain)
                if (s->lag && s->lag->info && s->lag->info->passcount == maxpass) grown = s;
            char what[CMP_NAME_MAX * 2 + 96];
            const char *where = w.func && w.func->name ? w.func->name : "MAIN";
            long line = 0;
            if (grown && grown->dep != CMP_NODEP && grown->dep < r->nrows && r->defstmt[grown->dep])
                line = static_cast<long>(r->defstmt[grown->dep]->srcpos / 256);
            int n = grown ? std::snprintf(what, sizeof what, "%s (the lag length of %s, assigned at line %ld, grows on every pass)",
                                          where, grown->name, line)
                          : std::snprintf(what, sizeof what, "%s (lag lengths do not settle)", where);
            if (w.obs && w.obs->unsettled) w.obs->unsettled(w.obs->user, w.cs, w.pass);
            if (w.ctx->errjnl) qklStatusToJnl(w.ctx->errjnl, QK_LVL_ERROR, kDflaFailed, n, what);
            setstatus(w.cs, CMP_ST_FAIL);
        }
    }
    if (!failed(w) && w.laglists && r->maxmaxlag > 0) cmpdfla_laglists(w.cs, w.ctx);
    w.lagamount = 0;
    if (!failed(w) && !w.flagsonly)
        closure(w.cs, w.earlyon && !w.earlydirty && !r->lagmat ? w.rowstate.data() : nullptr);
    if (!failed(w)) r->done = 1;
    w.ctx->cs = saved;
    w.ctx->outer = savedouter;
}

void analyse(GCMP *ctx, CMPSTATE *cs, QKPool *pool, CMPFUNC *func, int flagsonly, int ctldeps, int laglists,
             int32_t modelfix = 0) {
    CMPDERAREA *a = cmpdfla_area(cs);
    if (!a) {
        setstatus(ctx->cs, CMP_ST_NOMEM);
        return;
    }
    // A function body's previous matrices go back to the pool they came
    // from when that is the program's own pool (a procedure's analysis pool
    // is closed by its caller with everything in it).
    if (cs != ctx->cs) {
        CMPDFLARES &old = a->df;
        // What lies in the block the area keeps stays: the next analysis
        // takes that block again (freeing it here left the area pointing
        // at freed memory).
        if (a->dflapool == pool && pool == ctx->cs->mainpool) {
            for (void *p : {static_cast<void *>(old.mat), static_cast<void *>(old.lagmat),
                            static_cast<void *>(old.index), static_cast<void *>(old.defstmt)})
                if (p && !keptblock(a, p)) pool->free(pool, p);
        }
        old = CMPDFLARES{};
        a->dflapool = pool;
    }
    Work w;
    w.ctx = ctx;
    w.cs = cs;
    w.r = &a->df;
    w.pool = pool;
    w.func = func;
    w.flagsonly = flagsonly != 0;
    w.ctldeps = ctldeps != 0;
    w.laglists = !w.flagsonly && laglists != 0;
    if (cs == ctx->cs) w.obs = a->observer;
    // Functions are analysed with model rewriting off.
    if (!func) modelcode(w, modelfix);
    do_flow(w);
    // A failure in a function body fails the compile.
    if (cs != ctx->cs && cs->status && *cs->status != 0) setstatus(ctx->cs, *cs->status);
}

}  // namespace

}  // namespace dfla

using namespace dfla;

extern "C" {

CMPDERAREA *cmpdfla_area(CMPSTATE *cs) {
    if (!cs) return nullptr;
    if (!cs->derext && cs->mainpool)
        cs->derext = cmpalloc(cs, cs->mainpool, sizeof(CMPDERAREA), QK_ZEROFILL, CMPMU_OTHER);
    return static_cast<CMPDERAREA *>(cs->derext);
}

void cmpdfla_error(GCMP *ctx, const char *text) {
    QKJournal *j = ctx ? ctx->errjnl : nullptr;
    if (!j || !j->messageToJnl || !text) return;
    // "%1z" makes the line an error; a '%' of the text would be read as a
    // directive, so it is doubled.
    std::u32string wide = U"%1z";
    for (const char *c = text; *c; c++) {
        wide += static_cast<char32_t>(static_cast<unsigned char>(*c));
        if (*c == '%') wide += U'%';
    }
    logline(j, reinterpret_cast<const QKChar *>(wide.c_str()), wide.size());
}

void cmpdfla_longname(GCMP *ctx, const char *prefix, const char *name, int namelen, const char *suffix) {
    std::string full = prefix;
    full.append(name, static_cast<size_t>(namelen));
    full += suffix;
    const std::string excess = std::to_string(static_cast<int64_t>(full.size()) - CMP_NAME_MAX);
    if (!cmp_hostmsg(CMPHM_LONGNAME, full.c_str(), excess.c_str(), nullptr, nullptr)) {
        const std::string t =
            "The name " + full + " would be longer than " + std::to_string(CMP_NAME_MAX) + " bytes: it is not made.";
        cmpdfla_error(ctx, t.c_str());
    }
    if (ctx && ctx->cs) setstatus(ctx->cs, CMP_ST_FAIL);
}

CMPDFLARES *cmpdfla_res(CMPSTATE *cs) {
    auto *a = cs ? static_cast<CMPDERAREA *>(cs->derext) : nullptr;
    return a && a->df.index ? &a->df : nullptr;
}

void qkcmpdfla(QKPool *pool, const CMPDFLAREQ *req, GCMP *ctx, int flagsonly, int ctldeps) {
    if (!ctx || !ctx->cs || (ctx->cs->status && *ctx->cs->status != 0)) return;
    if (!pool) {
        setstatus(ctx->cs, CMP_ST_NOMEM);
        return;
    }
    const int laglists = req ? req->laglists : 0;
    // User functions defined by statements first, each in its own state.
    CMPFUNCTAB *t = cmpfun_table(ctx);
    if (t)
        for (int id = 1; id <= t->count && id < t->idcap; id++) {
            CMPFUNC *f = t->ids[id];
            if (!f || !(f->flags1 & CMPFN_F1_DEFINED) || !f->body || f->body == ctx->cs || !f->body->sthead ||
                !f->body->sthead[0])
                continue;
            if (!f->body->status) f->body->status = ctx->cs->status;
            analyse(ctx, f->body, pool, f, flagsonly, ctldeps, laglists);
            if (*ctx->cs->status != 0) return;
            for (int64_t i = 0; i < f->params.count; i++) {
                auto *p = static_cast<CMPSYM *>(f->params.items[i]);
                if (!p) continue;
                p->flag1 |= SYM_F1_DEF;
                p->flag5 |= SYM_F5_ASSIGNED;
            }
        }
    analyse(ctx, ctx->cs, pool, nullptr, flagsonly, ctldeps, laglists, req ? req->modelfix : 0);
}

int cmpdfla2(GCMP *ctx, CMPSTATE *body) {
    if (!ctx || !ctx->cs || !body) return 1;
    if (*ctx->cs->status != 0) return *ctx->cs->status;
    CMPDFLARES *r = cmpdfla_res(body);
    if (r && r->done) return 0;
    CMPDERAREA *a = cmpdfla_area(ctx->cs);
    if (!a) return CMP_ST_NOMEM;
    if (!a->dflapool) a->dflapool = ctx->cs->mainpool;
    if (!a->dflapool) {
        setstatus(ctx->cs, CMP_ST_NOMEM);
        return CMP_ST_NOMEM;
    }
    CMPFUNC *func = nullptr;
    if (CMPFUNCTAB *t = cmpfun_table(ctx))
        for (int id = 1; id <= t->count && id < t->idcap; id++)
            if (t->ids[id] && t->ids[id]->body == body) func = t->ids[id];
    if (!body->status) body->status = ctx->cs->status;
    analyse(ctx, body, a->dflapool, func, 0, 0, 0);
    return *ctx->cs->status;
}

void qkcmp_symlistlag(QKCMP *obj, CMPLIST *l, int *maxlag, int *exec) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs) {
        if (maxlag) *maxlag = 0;
        if (exec) *exec = 0;
        return;
    }
    cmplstl(l, maxlag, exec, ctx);
}

// QKCMP word: dataflow analysis of the compiler's program.  The pool of the
// analysis is emptied before each new one.
int qkcmp_dfla(QKCMP *obj, const CMPDFLAREQ *req) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs) return 1;
    // The analysis lives in "ZUR Main" and dies with the program; the
    // matrices of a previous analysis go back to the pool first.
    CMPDERAREA *a = cmpdfla_area(ctx->cs);
    if (a) a->dflapool = ctx->cs->mainpool;
    if (!a || !a->dflapool) {
        setstatus(ctx->cs, CMP_ST_NOMEM);
        return 1;
    }
    // The block the area keeps stays for the next analysis; blocks that
    // replaced it (a closure that grew the matrices) go.
    CMPDFLARES &old = a->df;
    for (void *p : {static_cast<void *>(old.mat), static_cast<void *>(old.lagmat), static_cast<void *>(old.index),
                    static_cast<void *>(old.defstmt)})
        if (p && !keptblock(a, p)) a->dflapool->free(a->dflapool, p);
    a->df = CMPDFLARES{};
    const uint8_t flags = req ? req->flags : 0;
    qkcmpdfla(a->dflapool, req, ctx, flags & 0x01, (flags >> 1) & 0x01);
    return *ctx->cs->status != 0 ? 1 : 0;
}

}  // extern "C"
