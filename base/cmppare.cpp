// End of parse: open groups and bodies, function resolution, label matching,
// merging a pass's statements into the program and renumbering; and the
// derivative dependency pass that drops unneeded derivative computations.
#include "base/cmppare.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpcolumn.h"
#include "base/cmpfuncrec.h"
#include "base/cmpgraph.h"
#include "base/cmpiede.h"
#include "base/cmpmem.h"
#include "base/cmpplaced.h"
#include "base/cmpstmtline.h"
#include "base/cmpstr.h"

// Pieces of other subsystems, referenced weakly so that a parse can be ended
// before they land; each default does what a program without them needs.
extern "C" {
// Takes the newest entry out of the function table (runtime/cmpfunctab.cpp).
void cmpfunr(CMPFUNC *f, GCMP *ctx);
// 1 while the context compiles a unit for another compile state.
__attribute__((weak)) int cmpunit_other(GCMP *, CMPSTATE *) { return 0; }
// Loads a function's stored body from the function libraries: 0 when it is
// now defined, 2 when it is not and the reader said why.  Without the
// library reader nothing can be loaded.
__attribute__((weak)) int cmpinlb(CMPFUNC *, void *, GCMP *) { return 1; }
// Loads the prototype of an external C function: 0 when it is now bound.
__attribute__((weak)) int efnload(CMPFUNC *, GCMP *) { return 1; }
// C functions of the program's FUNCTION definitions; 0 or a failure.
__attribute__((weak)) int cmpqkg_genCfuncs(GCMP *, void *) { return 0; }
// Compiles a scoring function of the metadata repository that the program
// calls (the compiler module's build only): 0 when it is now defined.
__attribute__((weak)) int cmpzeb_resolvefunc(CMPFUNC *f, GCMP *ctx);
// Types the calls written before their function's definition, once every
// function is resolved; a failure sets the compile state's semantic status.
__attribute__((weak)) void cmpres_forward(CMPSTATE *, GCMP *) {}
}

namespace {

enum : uint16_t { kIf = 2, kElse = 9, kComment = 101, kDecl = 102 };
constexpr uint8_t kJumpTarget = 0x80;
constexpr uint8_t kProcInserted = 0x20;

void report(GCMP *ctx, int level, QKStatus code, int64_t len, const char *text) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, level, code, len, text ? text : "");
}

// A line about a function, with the place srcpos of the user's text (a call
// or its FUNCTION statement) when the record kept one.
void reportat(GCMP *ctx, int64_t srcpos, uint32_t widecol, QKStatus code, const CMPFUNC *f) {
    if (!ctx->errjnl) return;
    if (!cmpplaced_known(srcpos)) {
        report(ctx, QK_LVL_ERROR, code, f ? f->namelen : 0, f ? f->name : "");
        return;
    }
    cmpplaced_status(cmpplace_inner(ctx), QK_LVL_ERROR, srcpos, widecol, code, f ? f->namelen : int64_t{0},
                     f ? f->name : "");
}

// A line about a name at the place of the statement st that names it (a
// LINK or GOTO, a labelled statement), when st kept one.
void reportst(GCMP *ctx, int level, const CMPSTMT *st, QKStatus code, int64_t len, const char *text) {
    if (!ctx->errjnl) return;
    if (!st || !cmpplaced_known(st->srcpos)) {
        report(ctx, level, code, len, text);
        return;
    }
    cmpplaced_status(cmpplace_inner(ctx), level, st->srcpos, cmpstmt_widecol(st), code, len, text ? text : "");
}

CMPLBLREC *find_label(CMPLBLREC *list, const CMPLABEL &l) {
    for (CMPLBLREC *r = list; r; r = r->next)
        if (qkcmp_zcompar(r->label.text, r->label.length, l.text, l.length) == 0) return r;
    return nullptr;
}

// Appends list b (newest first) at the end of list *a.
template <class R>
void append_list(R **a, R *b) {
    while (*a) a = &(*a)->next;
    *a = b;
}

// A function record's resolved bit (its second flag byte's 0x80).
constexpr uint8_t kResolved = CMPFN_F2_COMPLETE;

// Step 4: every function the program references is defined in the program,
// loaded from a function library, or bound as an external C function.
// Walks repeat while they handle records (a load can reference more), and
// end after a walk that failed, so that every function that fails in that
// walk is reported once.
void resolve_functions(CMPSTATE *cs, GCMP *ctx) {
    auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs);
    if (!t) return;
    for (int walks = 0; walks < 10000; ++walks) {
        // Oldest record first: messages follow the order of the references.
        std::vector<CMPFUNC *> recs;
        for (CMPFUNC *f = t->head; f; f = f->next) recs.push_back(f);
        int handled = 0;
        for (auto it = recs.rbegin(); it != recs.rend(); ++it) {
            if (cs->status && *cs->status) return;
            CMPFUNC *f = *it;
            if ((f->flags2 & kResolved) || !(f->flags1 & CMPFN_F1_REFERENCED)) continue;
            ++handled;
            if (f->flags2 & CMPFN_F2_INSTALLED) {
                f->flags2 |= kResolved;
            } else if (f->flags2 & (CMPFN_F2_METADATA | CMPFN_F2_METADATA_ALL)) {
                // Its scoring code is fetched and compiled now; the compile
                // reported why it failed.
                if (cmpzeb_resolvefunc && cmpzeb_resolvefunc(f, ctx) == 0 && (f->flags1 & CMPFN_F1_DEFINED)) {
                    f->flags2 |= kResolved;
                } else {
                    if (!cmpzeb_resolvefunc) reportat(ctx, f->refpos, f->refwide, QKCMP_PARSE_FUNCNOTFOUND, f);
                    cs->errflag = 1;
                }
            } else if (!(f->flags1 & CMPFN_F1_DEFINED) || f->stored) {
                // 2: the library reader has reported why it cannot load it.
                int rc = cmpinlb(f, ctx->pgm.flibrec, ctx);
                if (rc == 0 && (f->flags1 & CMPFN_F1_DEFINED)) {
                    f->flags2 |= kResolved;
                } else {
                    if (rc != 2) reportat(ctx, f->refpos, f->refwide, QKCMP_PARSE_FUNCNOTFOUND, f);
                    cs->errflag = 1;
                }
            } else if (f->flags2 & CMPFN_F2_EXTERNC) {
                if (f->resultdesc || efnload(f, ctx) == 0) {
                    f->flags2 |= kResolved;
                } else {
                    report(ctx, QK_LVL_ERROR, QKCMP_NOFUNC_INLIB, f->namelen, f->name);
                    cs->errflag = 1;
                }
            } else {
                f->flags2 |= kResolved;  // defined in this program (ps->cfuncs asks for its C function)
            }
        }
        if (handled == 0 || cs->errflag) return;
    }
}

// Step 5: references, the pending label, unreferenced labels.
void match_labels(CMPSTATE *cs, GCMP *ctx, CMPBLOCKEXT *bx, CMPPASS *ps) {
    // Reported in the order the statements were written.
    std::vector<CMPREFREC *> refs;
    for (CMPREFREC *r = bx->refs; r; r = r->next) refs.push_back(r);
    for (auto it = refs.rbegin(); it != refs.rend(); ++it) {
        CMPREFREC *r = *it;
        CMPLBLREC *hit = find_label(bx->labels, r->target);
        if (!hit) hit = find_label(bx->labels2, r->target);
        if (hit) {
            r->st->control = hit->st;
            hit->st->stflags |= kJumpTarget;
        } else {
            reportst(ctx, QK_LVL_ERROR, r->st, QKCMP_NOLABEL, r->target.length, r->target.text);
            cs->errflag = 1;
        }
    }
    if (bx->pendlabel.length > 0 && bx->pendlabel.text) {
        report(ctx, QK_LVL_ERROR, QKCMP_LABEL_NOSTMT, bx->pendlabel.length, bx->pendlabel.text);
        cmprelease(cs->pgmpool, bx->pendlabel.text, (size_t)bx->pendlabel.capacity, CMPMU_STMT);
        bx->pendlabel = CMPLABEL{};
        cs->errflag = 1;
    }
    if (!ps->nolabelnote) {
        std::vector<CMPLBLREC *> labels;
        for (CMPLBLREC *l = bx->labels; l; l = l->next) labels.push_back(l);
        for (auto it = labels.rbegin(); it != labels.rend(); ++it)
            if (!((*it)->st->stflags & kJumpTarget))
                reportst(ctx, QK_LVL_WARNING, (*it)->st, QKCMP_LABEL_NOREF, (*it)->label.length, (*it)->label.text);
    }
}

// Step 7: the pass's statements join the program.
void merge(CMPSTATE *cs, GCMP *ctx, CMPBLOCKEXT *bx, CMPPASS *ps) {
    if (cs->var_tail != ps->varmark) cs->var2sorted = 0;
    ps->varmark = cs->var_tail;
    ps->othmark = cs->oth_tail;
    ps->arrmark = cs->arr_tail;
    ps->objmark = cs->obj_tail;
    ps->litmark = 0;

    int nlists = cs->nstlists < CMP_NSTLISTS ? cs->nstlists : CMP_NSTLISTS;
    CMPSTMT *remembered = ps->insst[0] ? ps->insst[0] : cs->sttail[0];
    for (int l = 0; l < nlists; ++l) {
        CMPSTMT *h = ps->head[l], *t = ps->tail[l];
        if (!h) continue;
        CMPSTMT *anchor = ps->insst[l] ? ps->insst[l] : cs->sttail[l];
        if (anchor && ps->insmode != -1) {
            t->next = anchor->next;
            if (anchor->next) anchor->next->prev = t;
            anchor->next = h;
            h->prev = anchor;
        } else {
            t->next = cs->sthead[l];
            if (cs->sthead[l]) cs->sthead[l]->prev = t;
            h->prev = nullptr;
            cs->sthead[l] = h;
        }
        ps->insst[l] = t;
        ps->head[l] = ps->tail[l] = nullptr;
    }

    // Labels and references of this pass are found by the next passes.
    append_list(&bx->labels2, bx->labels);
    append_list(&bx->refs2, bx->refs);
    bx->labels = nullptr;
    bx->refs = nullptr;

    // One numbering through all lists; comments, declarations and statements
    // a procedure inserted repeat the number before them.
    int64_t counter = 0;
    for (int l = 0; l < nlists; ++l) {
        CMPSTMT *last = nullptr;
        for (CMPSTMT *s = cs->sthead[l]; s; s = s->next) {
            if (!(s->stflags & kProcInserted) && s->kind != kComment && s->kind != kDecl) ++counter;
            s->number = counter;
            last = s;
        }
        cs->sttail[l] = last;
        ps->insnum[l] = ps->insst[l] ? ps->insst[l]->number : 0;
    }

    // An IF or ELSE of an earlier pass whose branch ended that pass goes on
    // at the statement that now follows it.
    if (remembered && remembered->next) {
        for (CMPSTMT *s = cs->sthead[0]; s; s = s->next) {
            if ((s->kind == kIf || s->kind == kElse) && !s->control) s->control = remembered->next;
            if (s == remembered) break;
        }
    }

    ps->merged = 1;
    ps->total += cs->stcounter;
    cs->stbase = ps->total;
    cs->stcounter = 0;
    if (ps->cfuncs) {
        // The compiler's one set of external functions.
        if (ctx->pgm.efnrec && cmpqkg_genCfuncs(ctx, ctx->pgm.efnrec) != 0) cs->errflag = 1;
    }
}

}  // namespace

extern "C" {

CMPPASS *cmppass(CMPSTATE *cs) {
    if (!cs) return nullptr;
    if (!cs->endparseext)
        cs->endparseext = cmpalloc(cs, cs->mainpool, sizeof(CMPPASS), QK_ZEROFILL, CMPMU_OTHER);
    return static_cast<CMPPASS *>(cs->endparseext);
}

void cmppass_link(CMPSTATE *cs, CMPSTMT *st) {
    CMPPASS *ps = cmppass(cs);
    if (!ps || !st) return;
    int l = cs->curlist >= 0 && cs->curlist < CMP_NSTLISTS ? cs->curlist : 0;
    st->next = nullptr;
    st->prev = ps->tail[l];
    if (ps->tail[l]) ps->tail[l]->next = st;
    else ps->head[l] = st;
    ps->tail[l] = st;
}

void cmppass_begin(CMPSTATE *cs) {
    CMPPASS *ps = static_cast<CMPPASS *>(cs ? cs->endparseext : nullptr);
    if (!ps || !ps->merged) return;
    for (int l = 0; l < cs->nstlists && l < CMP_NSTLISTS; ++l)
        if (cs->sthead[l]) return;
    // The program merged before is gone (a purge freed its statements):
    // nothing may point at them any more.
    for (int l = 0; l < CMP_NSTLISTS; ++l) {
        ps->insst[l] = nullptr;
        ps->insnum[l] = 0;
    }
    ps->total = 0;
    ps->merged = 0;
    ps->varmark = ps->othmark = ps->arrmark = ps->objmark = nullptr;
    cs->stbase = cs->stcounter = 0;
    if (CMPBLOCKEXT *bx = static_cast<CMPBLOCKEXT *>(cs->blockext)) {
        bx->labels2 = nullptr;
        bx->refs2 = nullptr;
        bx->cnames = nullptr;
        for (CMPLBLREC *r = bx->labels; r; r = r->next) {
            r->nextc = bx->cnames;
            bx->cnames = r;
        }
        CMPBLOCK *b = bx->cur;
        while (b && b->enclosing) b = b->enclosing;
        if (b) *b = CMPBLOCK{};
        bx->cur = b;
        bx->opengroups = 0;
        bx->selectpend = 0;
    }
}

__attribute__((weak)) void cmpparf(GCMP *ctx) {
    if (!ctx || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    if (CMPPASS *ps = cmppass(cs)) {
        for (int l = 0; l < CMP_NSTLISTS; ++l) {
            for (CMPSTMT *s = ps->head[l]; s;) {
                CMPSTMT *next = s->next;
                s->prev = nullptr;
                s->next = nullptr;
                cmpstf(s, cs);
                s = next;
            }
            ps->head[l] = ps->tail[l] = nullptr;
        }
    }
    if (CMPBLOCKEXT *bx = cmpblockext(cs)) {
        // Labels of the abandoned statements are forgotten; the outermost
        // block starts empty again.
        bx->labels = nullptr;
        bx->refs = nullptr;
        bx->cnames = nullptr;
        for (CMPLBLREC *r = bx->labels2; r; r = r->next) {
            r->nextc = bx->cnames;
            bx->cnames = r;
        }
        bx->pendlabel = CMPLABEL{};
        CMPBLOCK *b = bx->cur;
        while (b && b->enclosing) b = b->enclosing;
        if (b) *b = CMPBLOCK{};
        bx->cur = b;
        bx->opengroups = 0;
        bx->selectpend = 0;
    }
    cs->curstmt = nullptr;
    cs->stcounter = 0;
}

void cmppari(GCMP *ctx) {
    if (!ctx || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    CMPPASS *ps = cmppass(cs);
    if (!ps) return;
    // A failed parse, or statements nothing completed (outside insertion
    // mode), are given up whole: freed with their labels, never left on a
    // list that nobody frees.
    bool pending = false;
    for (int l = 0; l < CMP_NSTLISTS; ++l) pending = pending || ps->head[l];
    if (cs->semstatus || (pending && ps->insmode == 0)) cmpparf(ctx);
    // The chains' marks move to their current ends; symbols made since the
    // last merge still unsort the variable list.
    if (cs->var_tail != ps->varmark) cs->var2sorted = 0;
    ps->varmark = cs->var_tail;
    ps->othmark = cs->oth_tail;
    ps->arrmark = cs->arr_tail;
    ps->objmark = cs->obj_tail;
    ps->litmark = 0;
    cs->deftype = 'n';
    cs->defpad = ' ';
    cs->defthird = 1;
    cs->stcounter = 0;
    // The next pass goes after each list's last statement as it stands now;
    // an empty list (a purged program) leaves nothing to point at.
    const int nlists = cs->nstlists < CMP_NSTLISTS ? cs->nstlists : CMP_NSTLISTS;
    for (int l = 0; l < CMP_NSTLISTS; ++l) {
        CMPSTMT *last = l < nlists && cs->sttail ? cs->sttail[l] : nullptr;
        ps->insst[l] = last;
        ps->insnum[l] = last ? last->number : 0;
    }
}

void cmppare(int resolve, CMPSTATE *cs, GCMP *ctx) {
    if (!cs || !ctx) return;
    // 1.
    if (cmpunit_other(ctx, cs)) return;
    CMPBLOCKEXT *bx = cmpblockext(cs);
    CMPPASS *ps = cmppass(cs);
    if (!bx || !ps) {
        cs->errflag = 1;
        return;
    }
    // 2.
    if (cs->status && *cs->status) cs->errflag = 1;
    if (bx->opengroups > 0) {
        if (ctx->errjnl) {
            // At the place of the innermost block left open, the first of
            // those listed below.
            const CMPSTMT *inner = nullptr;
            for (const CMPBLOCK *b = bx->cur; b && b->enclosing && !inner; b = b->enclosing) inner = b->opener;
            if (inner && cmpplaced_known(inner->srcpos))
                cmpplaced_status(cmpplace_inner(ctx), QK_LVL_ERROR, inner->srcpos, cmpstmt_widecol(inner), QKCMP_DOEND,
                                 (int)bx->opengroups);
            else
                qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_DOEND, (int)bx->opengroups);
            // Each block left open, innermost first, by the place of the
            // statement that opened it: the end of the input says nothing
            // of where the END went missing.
            static const QKChar kOpen[] = U"       The %hs statement at line %li, column %li has no END.";
            static const QKChar kOpenLine[] = U"       The %hs statement at line %li has no END.";
            for (const CMPBLOCK *b = bx->cur; b && b->enclosing; b = b->enclosing)
                if (const CMPSTMT *o = b->opener) {
                    const char *kind = b->isselect ? "SELECT" : "DO";
                    const long line = static_cast<long>(CMPSTMT_LINE(o));
                    if (const int64_t col = cmpstmt_column(o); col >= 0)
                        qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kOpen, sizeof kOpen / sizeof kOpen[0] - 1, kind,
                                        line, static_cast<long>(col));
                    else
                        qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kOpenLine, sizeof kOpenLine / sizeof kOpenLine[0] - 1,
                                        kind, line);
                }
        }
        cs->errflag = 1;
    }
    // 3. A FUNCTION or SUBROUTINE without its ENDSUB: the context still
    // links the program's state as the outer one.
    if (ctx->outer && ctx->outer != ctx->cs) {
        auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs);
        CMPFUNC *f = t ? t->defining : nullptr;
        // A parse that already failed inside the body was stopped there:
        // its error says why, the missing ENDSUB is no news.
        if (!(cs->status && *cs->status) && !cs->semstatus)
            reportat(ctx, f ? f->defpos : 0, 0, QKCMP_NO_ENDSUB, f);
        cs->errflag = 1;
        if (f) f->body = ctx->cs;
        ctx->cs = ctx->outer;
        ctx->outer = nullptr;
        ctx->subflag = 0;
        if (f) cmpfunr(f, ctx);
        if (t) t->defining = nullptr;
        cs = ctx->cs;
        cs->errflag = 1;
        bx = cmpblockext(cs);
        ps = cmppass(cs);
        if (!bx || !ps) return;
    }
    // 4.
    if (resolve && !cs->errflag && !(cs->status && *cs->status)) {
        resolve_functions(cs, ctx);
        if (!cs->errflag && !(cs->status && *cs->status)) {
            cmpres_forward(cs, ctx);
            if (cs->semstatus) cs->errflag = 1;
        }
    }
    // 5.
    if (!(cs->status && *cs->status)) match_labels(cs, ctx, bx, ps);
    // 6.
    if (cs->errflag) {
        cmpparf(ctx);
        return;
    }
    // 7.
    merge(cs, ctx, bx, ps);
}

// ---- Derivative dependency pass -------------------------------------------

namespace {

bool is_der(const CMPSYM *s, const CMPLIST &dl) {
    return s && s->dep >= 0 && s->dep < dl.count && dl.items[s->dep] == s;
}

}  // namespace

void der_matrix_update_dep(GCMP *ctx, CMPSYM *d, CMPSYM *o, uint8_t **matrix, CMPOP *op, int mode,
                           CMPOP *chain) {
    if (!ctx || !ctx->cs || !d || !o || !matrix) return;
    const CMPLIST &dl = ctx->cs->derlist;
    if (!is_der(d, dl)) return;
    // A worklist, not recursion: a long chain of temporaries must not use up
    // the stack, and an operation shared by several uses is followed once.
    std::vector<std::pair<CMPSYM *, CMPOP *>> work{{o, op}};
    std::unordered_set<CMPOP *> seen;
    std::vector<CMPOP *> ops;  // the statement's chain, made at the first temporary
    std::unordered_map<CMPOP *, size_t> pos;
    while (!work.empty()) {
        auto [sym, user] = work.back();
        work.pop_back();
        if (is_der(sym, dl)) {
            matrix[d->dep][sym->dep] = 1;
            continue;
        }
        if (sym->kind != 't') continue;
        if (mode == 0) sym->flag6 |= SYM_F6_OPTIONAL;
        else sym->flag6 &= (uint8_t)~SYM_F6_OPTIONAL;
        // The last operation before the use that computes the temporary,
        // searched backwards from the use.
        if (ops.empty())
            for (CMPOP *p = chain; p; p = p->next) {
                pos.emplace(p, ops.size());
                ops.push_back(p);
            }
        auto at = pos.find(user);
        size_t i = at == pos.end() ? ops.size() : at->second;
        CMPOP *src = nullptr;
        while (i > 0 && !src) {
            CMPOP *p = ops[--i];
            if (p->nslots >= 1 && p->slot[0] == sym) src = p;
        }
        if (!src || !seen.insert(src).second) continue;
        for (int i = 1; i <= src->nargs && i <= (int)src->nslots; ++i)
            if (src->slot[i] && src->slot[i] != sym) work.emplace_back(src->slot[i], src);
    }
}

void cmpdoptmz(GCMP *ctx) {
    if (!ctx || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    CMPLIST &dl = cs->derlist;
    int64_t n = dl.count;
    // 1.
    if (n <= 0) {
        cs->deroptreq = 0;
        return;
    }
    // 2.
    int32_t before = cs->status ? *cs->status : 0;
    auto *rows = static_cast<uint8_t **>(cmpalloc(cs, cs->mainpool, sizeof(uint8_t *) * (size_t)n, QK_ZEROFILL,
                                                  CMPMU_OTHER));
    auto *saved = rows ? static_cast<int64_t *>(cmpalloc(cs, cs->mainpool, sizeof(int64_t) * (size_t)n,
                                                         QK_ZEROFILL, CMPMU_OTHER))
                       : nullptr;
    uint8_t *cells = saved ? static_cast<uint8_t *>(cmpalloc(cs, cs->mainpool, (size_t)(n * n), QK_ZEROFILL,
                                                             CMPMU_OTHER))
                           : nullptr;
    auto release = [&]() {
        if (cells) cmprelease(cs->mainpool, cells, (size_t)(n * n), CMPMU_OTHER);
        if (saved) cmprelease(cs->mainpool, saved, sizeof(int64_t) * (size_t)n, CMPMU_OTHER);
        if (rows) cmprelease(cs->mainpool, rows, sizeof(uint8_t *) * (size_t)n, CMPMU_OTHER);
        cmplstf(&dl);
        cs->deroptreq = 0;
    };
    if (!cells) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_OUTPUT_NOMEM);
        if (cs->status) *cs->status = before;  // reported here; the program stays valid, unoptimised
        release();
        return;
    }
    for (int64_t i = 0; i < n; ++i) rows[i] = cells + i * n;

    // 3.
    for (int64_t i = 0; i < n; ++i) {
        auto *s = static_cast<CMPSYM *>(dl.items[i]);
        saved[i] = s->dep;
        s->dep = i;
        if (s->flag6 & SYM_F6_OPTIONAL) s->flag6 |= SYM_F6_DROPPEDDER;
        else s->flag6 &= (uint8_t)~SYM_F6_DROPPEDDER;
        rows[i][i] = 1;
    }

    auto walk = [&](int mode) {
        for (CMPSTMT *st = cs->sthead ? cs->sthead[0] : nullptr; st; st = st->next) {
            if (st->kind != 1) continue;
            std::vector<CMPOP *> ops;
            for (CMPOP *p = st->firstop; p; p = p->next) ops.push_back(p);
            for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
                CMPOP *p = *it;
                if (p->nslots < 1 || !is_der(p->slot[0], dl)) continue;
                CMPSYM *d = p->slot[0];
                if (mode == 1 && (d->flag6 & SYM_F6_DROPPEDDER)) continue;
                for (int i = 1; i <= p->nargs && i <= (int)p->nslots; ++i)
                    if (p->slot[i]) der_matrix_update_dep(ctx, d, p->slot[i], rows, p, mode, st->firstop);
            }
        }
    };
    // 4.
    walk(0);
    // 5. Transitive closure: every derivative a derivative depends on through
    // any chain of others.  Each intermediate j is taken once, outermost, so
    // chains of any length close (one pass over the pairs would stop at two
    // steps).
    for (int64_t j = 0; j < n; ++j)
        for (int64_t k = 0; k < n; ++k)
            if (rows[k][j])
                for (int64_t m = 0; m < n; ++m)
                    if (rows[j][m]) rows[k][m] = 1;
    // 6. What a requested derivative needs is kept.
    for (int64_t j = 0; j < n; ++j) {
        auto *s = static_cast<CMPSYM *>(dl.items[j]);
        if (s->flag6 & SYM_F6_OPTIONAL) continue;
        for (int64_t k = 0; k < n; ++k)
            if (rows[j][k]) static_cast<CMPSYM *>(dl.items[k])->flag6 &= (uint8_t)~SYM_F6_DROPPEDDER;
    }
    // 7.
    walk(1);
    for (CMPSTMT *st = cs->sthead ? cs->sthead[0] : nullptr; st; st = st->next) {
        if (st->kind != 1) continue;
        for (CMPOP *p = st->firstop; p; p = p->next) {
            if (p->nslots < 1 || !p->slot[0]) continue;
            CMPSYM *r = p->slot[0];
            bool dropped = is_der(r, dl) && (r->flag6 & SYM_F6_DROPPEDDER);
            bool unneeded = r->kind == 't' && r->subtype == 0 && (r->flag6 & SYM_F6_OPTIONAL);
            if (dropped || unneeded) p->code = 0;
        }
    }
    // 8.
    for (int64_t i = 0; i < n; ++i) static_cast<CMPSYM *>(dl.items[i])->dep = saved[i];
    release();
}

}  // extern "C"
