// The statement passes of dataflow analysis: one pass walks a statement
// list in order and records, for every operation, what it reads and what it
// assigns.  The first pass sets the symbol flags and records the dependency
// pairs; every pass propagates lag lengths (how many observations back a
// value is read), and the driver repeats passes while a lag length grows.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/cmpmem.h"
#include "base/cmpops.h"
#include "base/cmpreport.h"
#include "dataflow/cmpdflawork.h"
#include "front/cmpcust.h"
#include "front/cmpdecl.h"
#include "runtime/cmpfunc.h"

namespace dfla {

namespace {

// Statement kinds the pass tells apart.
enum : uint16_t {
    kAssign = 1, kIf = 2, kDo = 3, kGoto = 5, kLink = 6, kStop = 7, kReturn = 8, kElse = 9, kEnd = 10,
    kAbort = 11, kDelete = 12, kSelect = 15, kWhen = 16, kOtherwise = 17, kComment = 101, kDecl = 102
};
// Operation codes with a lag meaning.
enum : int16_t {
    kBshift = 10, kFshift = 11, kLag = 12, kLagN = 13, kZlag = 14, kDif = 15, kZdif = 16, kLagQ = 20,
    kZlagQ = 21, kMovavg = 22, kXlag = 68, kGetder = 381
};
constexpr uint8_t kJumpTarget = 0x80;  // statement flag: a GOTO or LINK names its label
// Unlike the flag above, this one sits on an operation: expression counts these shifts in `open`,
// and while the count is not zero a read does not raise the lag length.
constexpr uint8_t kCountedShift = 0x40;

// Random-number functions counted for the program (NORMAL, RANxxx, UNIFORM).
bool israndom(int code) { return code >= 200 && code <= 221; }

// Column k is bit k & 63 of word k >> 6, so column 70 is bit 6 of word 1. Neither helper checks
// the range; pair does that before it calls lagpair.
inline void setbit(uint64_t *row, int64_t k) { row[k >> 6] |= uint64_t{1} << (k & 63); }
inline bool testbit(const uint64_t *row, int64_t k) { return (row[k >> 6] >> (k & 63)) & 1; }

// A negative operation code carries the function's id, so -7 looks up id 7. A null result makes
// expression treat the operation as an ordinary one.
CMPFUNC *userfunc(Work &w, int code) {
    if (code >= 0) return nullptr;
    CMPFUNC *f = cmpfun_byid(w.ctx, -code);
    return f && (f->flags1 & CMPFN_F1_DEFINED) && f->body ? f : nullptr;
}

// A lagged pair (row, col): in the lagged matrix, made on the first one.
void lagpair(Work &w, int64_t row, int64_t col) {
    CMPDFLARES *r = w.r;
    // The closure visits every row when there are lagged pairs (it carries
    // the lagged rows along the rows it ORs).
    w.earlyon = false;
    if (!r->lagmat) {
        if (w.nolagmat) return;
        // One bit per column in 8-byte words: 100 rows of 2 words take 1600 bytes. The zero fill
        // matters, because a bit is tested before it is first set.
        size_t bytes = static_cast<size_t>(r->nrows * r->wpr * 8);
        r->lagmat = static_cast<uint64_t *>(w.pool->alloc(w.pool, bytes ? bytes : 8, QK_ZEROFILL));
        if (!r->lagmat) {  // lagged pairs are dropped, named once
            w.nolagmat = true;
            cmp_hostmsg(CMPHM_MATRIX, nullptr, nullptr, nullptr, nullptr);
            return;
        }
        r->matbytes += static_cast<int64_t>(bytes);
    }
    uint64_t *rowp = r->lagmat + row * r->wpr;
    if (testbit(rowp, col)) return;
    setbit(rowp, col);
    r->index[row].haslagdeps = 1;
    r->index[col].islagdep = 1;
}

// One pair: target t depends on x (in the lagged matrix when a lag is open).
// Every operand of every statement comes here: the plain pair is inline.
inline void pair(Work &w, CMPSYM *t, CMPSYM *x, bool pairswitch) {
    if (!t || !x) return;
    CMPDFLARES *r = w.r;
    // A symbol without an index has CMP_NODEP, beyond every row and column.
    const int64_t row = t->dep, col = x->dep;
    if (row < 0 || row >= r->nrows || col < 0 || col >= r->nindex) return;
    // This comes before the self-pair test below, so a variable that reads its own earlier value
    // still gets a lagged pair, while x = x + 1 leaves no pair in the plain matrix.
    if (w.lagamount != 0) {
        lagpair(w, row, col);
        return;
    }
    if (row == col && t->kind != 'a' && !pairswitch) return;
    if (!setdep(r, row, col)) return;
    r->index[row].hasdeps = 1;
    r->index[col].isdep = 1;
    if (w.earlyon) {
        uint8_t &state = w.rowstate[static_cast<size_t>(row)];
        // A closed row that gains a pair no longer holds everything it depends on. If another row
        // has already taken its bits (kRowRead), that copy is out of date too, and earlydirty
        // records it.
        if (state & kRowClosed) {
            if (state & kRowRead) w.earlydirty = true;
            state &= static_cast<uint8_t>(~kRowClosed);
        }
        // closeearly uses these columns as row numbers, so a column at or beyond nrows, which has
        // no row to OR in, is left out.
        if (row == w.earlyrow && col < r->nrows) w.earlyreads.push_back(col);
    }
}

// Pairs t with the variables behind a temporary: finds the first operation of st whose result is
// temp, pairs t with its variable operands and recurses into its temporaries. With ##dbl1 = a + b
// and ##dbl2 = ##dbl1 * c, resolving ##dbl2 gives a, b and c. The depth limit ends the recursion
// when temporaries lead back to each other.
void resolvetemp(Work &w, CMPSTMT *st, CMPSYM *t, CMPSYM *temp, int depth = 0) {
    if (depth > 64) return;
    for (CMPOP *op = st->firstop; op; op = op->next) {
        if (op->slot[0] != temp) {
            if (op == st->lastop) break;
            continue;
        }
        for (int i = 1; i <= op->nargs && i <= static_cast<int>(op->nslots); i++) {
            CMPSYM *v = op->slot[i];
            if (!v) continue;
            if (isdfkind(v)) pair(w, t, v, false);
            else if (v->kind == 't' && v != temp) resolvetemp(w, st, t, v, depth + 1);
        }
        return;
    }
}

// The pairs of the open control groups.
void grouppairs(Work &w, CMPSYM *t, bool pairswitch) {
    // What is assigned under a condition depends on that condition too. A condition held in a
    // temporary is resolved through the operations of its own statement c, not those of the
    // statement being walked.
    for (auto &g : w.groups)
        for (CMPSTMT *c : g) {
            CMPSYM *s = CMPSTMT_TARGET(c);
            if (!s) continue;
            if (isdfkind(s)) pair(w, t, s, pairswitch);
            else if (s->kind == 't') resolvetemp(w, c, t, s);
        }
}

// The pairs of the open control groups, then (t, u).
inline void addpair(Work &w, CMPSYM *t, CMPSYM *u, bool pairswitch) {
    if (w.ctldeps) grouppairs(w, t, pairswitch);
    if (u && isdfkind(u)) pair(w, t, u, pairswitch);
}

void xref(Work &w, CMPSYM *s, int assigned, int lag);

// Records one read of s under the lag state that expression has set up. The distance has to be
// worked out before addpair at the end, since pair chooses between the plain and the lagged matrix
// by lagamount.
void update_arg(Work &w, CMPSYM *s) {
    if (!s->lag) {
        if (w.flagsonly) {
            // A flags-only run leaves a symbol without a record untouched.
        } else if (!record(w, s)) {
            return;
        }
    }
    if (w.lagop) {
        // The distance is the sum of the open shifts and the operation's own lag: a back shift of
        // 2 around a lag of 1 reads 3 observations back. Symbols of other storage classes count as
        // distance 0.
        w.lagamount = s->sclass == 'l' || s->sclass == ' ' || s->sclass == 0 ? w.shiftsum + w.lagcount : 0;
        if (!w.noaccum) {
            int b = 0;
            // A variable that reads its own lagged value (y = a * lag(y) + x)
            // is recomputed on every observation: its own lag length does
            // not add to what it needs of itself.
            if (!(s->flag1 & SYM_F1_DATA) && s != w.target && s->lag && s->lag->info) {
                // A lagged read needs the full lag length of s, an unlagged one just the length
                // that holds at the current nesting level. If x has lag length 3, reading it 2
                // back needs 2 + 3 = 5.
                CMPLAGINFO *li = s->lag->info;
                b = w.lagamount != 0 ? li->laglen : li->level[std::min(w.capped, 4)];
            }
            // The target needs as much as its most demanding operand: operands that need 2 and 5
            // give 5.
            w.lagneeded = std::max(w.lagneeded, w.lagamount + b);
        }
        // Set when s already carries the mark, or when a lagged s is assigned by the program.
        // SYM_F1_DEF may be set by an assignment further down, so a later pass can find what the
        // first one missed.
        if ((s->lag && s->lag->info && s->lag->info->exec) || (w.lagamount != 0 && (s->flag1 & SYM_F1_DEF)))
            w.execlag = true;
    }
    if (w.firstpass) {
        if (w.lagop) {
            if (w.lagamount > s->maxlag) s->maxlag = static_cast<int16_t>(std::min(w.lagamount, 32767));
            if (s->maxlag > w.r->maxmaxlag) w.r->maxmaxlag = s->maxlag;
            if (w.lagamount != 0) {
                if (!w.noaccum) s->flag2 |= SYM_F2_LAG;
                if (!(s->flag1 & SYM_F1_DEF)) s->flag2 |= SYM_F2_COMPLEX;
            }
            if (w.laglists && (w.lagamount != 0 || (s->lag && s->lag->info))) {
                bool fresh = !(s->lag && s->lag->info);
                CMPLAGINFO *li = laginfo(w, s);
                if (li) {
                    // A record made for a read starts with distance 0: the value is
                    // read now as well.
                    if (fresh) li->lagset[0] |= 0x80;
                    // Distance 10 is bit 0x20 of byte 1. Negative distances, from forward shifts,
                    // and those past the end of the set are not kept here; maxused below still
                    // takes the large ones.
                    if (w.lagamount >= 0 && w.lagamount < CMPDF_LAGSET_BITS)
                        li->lagset[w.lagamount / 8] |= static_cast<uint8_t>(0x80 >> (w.lagamount % 8));
                    if (w.lagamount > li->maxused) li->maxused = static_cast<int16_t>(std::min(w.lagamount, 32767));
                }
            }
        }
        s->flag1 |= SYM_F1_REF;
        s->flag5 |= SYM_F5_ASSIGNED;
        if (!w.plainassign) s->flag2 |= SYM_F2_REFX;
        xref(w, s, 0, w.lagop ? w.lagamount : 0);
    }
    if (!w.flagsonly && w.firstpass && w.target && isdfkind(w.target)) addpair(w, w.target, s, false);
}

// A cross-reference entry for the observer; an array read (other than by
// DIM, HBOUND or LBOUND) or assigned as a whole also gives one for each of
// its variable elements.
void xref(Work &w, CMPSYM *s, int assigned, int lag) {
    if (!w.obs || !w.obs->ref || !w.xrefstmt) return;
    w.obs->ref(w.obs->user, s, w.curstmt, assigned, lag);
    if (s->kind != 'a' || (!assigned && w.boundop)) return;
    auto *d = static_cast<CMPARRAY *>(s->value);
    for (uint64_t i = 0; d && d->symlist && i < d->n; i++)
        if (CMPSYM *e = d->symlist[i]; e && e->kind != 'l') w.obs->ref(w.obs->user, e, w.curstmt, assigned, lag);
}

// Runs once the operands have been read, and moves what they gathered in lagneeded and execlag to
// the target. A length that grows, or a newly set exec mark, sets `changed`, because statements
// that read the target may then need more as well.
void update_result(Work &w) {
    CMPSYM *t = w.target;
    CMPLAGREC *rec = record(w, t);
    if (!rec) return;
    if (w.firstpass) {
        // The target stays free of this mark here only for a first, plain assignment outside any
        // group, condition or earlier jump or exit. rec->assigned has to be tested before it is
        // set below, or a first assignment would look like a second.
        if (w.depth != 0 || w.firstopen != 0 || w.condtarget || w.jumpseen || w.endseen || !w.plainassign ||
            rec->assigned || (t->flag1 & SYM_F1_RET))
            t->flag2 |= SYM_F2_COMPLEX;
        t->flag1 |= SYM_F1_DEF;
        t->flag5 |= SYM_F5_ASSIGNED;
        if (!w.plainassign) t->flag2 |= static_cast<int>(SYM_F2_REFX) | CMPDF_F2_REFXB;
        rec->assigned = 1;
        // The last assignment walked wins. For an inserted statement, curstmt is still the
        // statement before it that was not inserted.
        if (t->dep != CMP_NODEP && t->dep >= 0 && t->dep < w.r->nrows) w.r->defstmt[t->dep] = w.curstmt;
        xref(w, t, 1, 0);
    }
    if (!w.lagop) return;
    // Without this a target that needs no lag would be given a lag record for nothing.
    if (w.lagneeded == 0 && !w.execlag && !rec->info) return;
    CMPLAGINFO *li = laginfo(w, t);
    if (!li) return;
    if (li->laglen < w.lagneeded) {
        li->laglen = static_cast<int16_t>(std::min(w.lagneeded, 32767));
        if (li->laglen > w.r->maxlaglen) w.r->maxlaglen = li->laglen;
        li->passcount = static_cast<uint8_t>(w.pass);
        w.changed = true;
    }
    if (w.execlag && !li->exec) {
        li->exec = 1;
        w.r->nexeclag++;
        li->passcount = static_cast<uint8_t>(w.pass);
        w.changed = true;
    }
    // A straight assignment replaces the length at this level and the deeper ones; under a
    // condition the old value may survive, so the larger one is kept. With 3 stored and 1 needed,
    // the straight form leaves 1 and the conditional form 3.
    if (w.capped <= 4) {
        const bool branch = w.condtarget;
        for (int l = w.capped; l <= 4; l++)
            li->level[l] = static_cast<int16_t>(branch ? std::max<int>(w.lagneeded, li->level[l]) : w.lagneeded);
    }
}

// Walks the operations of one part of a statement (first .. last).
void expression(Work &w, CMPSTMT *st, CMPOP *first, CMPOP *last) {
    // These gather over the whole walk and reach the target at its end, so each part of a DO
    // statement starts from zero. The shift sum also lasts from operation to operation, while
    // lagcount is cleared for each one.
    w.lagneeded = w.shiftsum = 0;
    w.execlag = false;
    int open = 0;  // counted shifts still open
    bool hostcall = false;
    for (CMPOP *op = first; op && !failed(w); op = op->next) {
        w.lagcount = 0;
        w.noaccum = false;
        if (w.firstpass && israndom(op->code)) w.r->nrandom++;
        const int code = op->code;
        bool shiftonly = false;
        switch (code) {
        case kBshift:
            // Stays in force for the operations that follow until the matching forward shift takes
            // it off again, so the order of the walk matters.
            w.shiftsum += op->shift;
            if (op->flags & kCountedShift) open++;
            w.lagop = true;
            shiftonly = true;
            break;
        case kFshift:
            w.shiftsum -= op->shift;
            if (op->flags & kCountedShift) open--;
            w.lagop = true;
            shiftonly = true;
            break;
        case kLag:
        case kLagN:
            w.lagcount = op->shift;
            w.lagop = true;
            break;
        case kZlag:
        case kXlag:
            w.lagcount = op->shift;
            w.noaccum = true;
            w.lagop = true;
            break;
        case kDif:
        case kZdif:
            // The distance waits in `deferred` because it applies from the second operand on: with
            // a shift of 2, the first operand is read at distance 0 and the second at distance 2.
            w.deferred = op->shift;
            if (code == kZdif) w.noaccum = true;
            w.lagop = true;
            break;
        case kLagQ:
        case kZlagQ:
            w.lagcount = op->shift;
            if (code == kZlagQ) w.noaccum = true;
            w.lagop = true;
            break;
        case kMovavg:
            // The current observation is part of the count, so a shift of 4 reaches 3 observations
            // back.
            w.lagcount = op->shift - 1;
            w.noaccum = true;
            w.lagop = true;
            break;
        default:
            break;
        }
        if (open != 0) w.noaccum = true;
        // Not cleared until the expression ends: from here on, each variable operand of an
        // ordinary operation is also marked as assigned during the first pass.
        if (code >= 2000) hostcall = true;
        // Only the cross-reference asks, and only for an observer.
        w.boundop = w.obs && cmpopform(code) == CMPF_BOUND;
        if (!shiftonly) {
            CMPFUNC *f = userfunc(w, code);
            if (f) {
                // A call to a defined function is handled apart, because its parameters decide
                // which operands are read and which are given back. `reads` collects the operands
                // whose values go in.
                w.lagop = false;
                const int np = static_cast<int>(f->params.count);
                std::vector<CMPSYM *> reads;
                for (int i = 1; i <= op->nargs && i <= static_cast<int>(op->nslots); i++) {
                    CMPSYM *a = op->slot[i];
                    if (!a) continue;
                    // Operands beyond the last parameter share it: with 3 parameters, operands 4
                    // and 5 are both matched to the third.
                    CMPSYM *p = np > 0 ? static_cast<CMPSYM *>(f->params.items[std::min(i, np) - 1]) : nullptr;
                    const bool out = p && (p->flag3 & SYM_F3_OUTARGS);
                    if (a->kind == 't') {
                        // No variable receives what the function gives back
                        // through this parameter.
                        if (out && w.firstpass) {
                            char where[64];
                            cmp_srcpostext(op->srcpos, op->widecol, where, sizeof where);
                            const std::string pname(p->name, p->namelen);
                            cmp_hostmsg(CMPHM_TEMPOUT, pname.c_str(), f->name, where, nullptr);
                        }
                        if (!out || (p->flag1 & SYM_F1_REF)) reads.push_back(a);
                        continue;
                    }
                    if (!isdfkind(a)) continue;
                    const bool saved = w.lagop;
                    w.lagop = p ? p->maxlag == 0 : saved;
                    update_arg(w, a);
                    w.lagop = false;
                    // An operand matched to an output parameter counts as read only if the
                    // function also refers to that parameter.
                    if (!out || (p->flag1 & SYM_F1_REF)) reads.push_back(a);
                }
                // Each variable given back depends on everything the call reads: when f(a, b, c)
                // returns c, c is paired with a and b. This is a second loop because an output
                // operand may stand before operands that are read.
                if (w.firstpass && !w.flagsonly) {
                    for (int i = 1; i <= op->nargs && i <= static_cast<int>(op->nslots); i++) {
                        CMPSYM *a = op->slot[i];
                        CMPSYM *p = np > 0 ? static_cast<CMPSYM *>(f->params.items[std::min(i, np) - 1]) : nullptr;
                        if (!a || !p || !(p->flag3 & SYM_F3_OUTARGS) || !isdfkind(a)) continue;
                        a->flag1 |= SYM_F1_DEF;
                        a->flag5 |= SYM_F5_ASSIGNED;
                        for (CMPSYM *r : reads) {
                            if (r == a) continue;
                            if (r->kind == 't') resolvetemp(w, st, a, r);
                            else pair(w, a, r, false);
                        }
                    }
                }
                // The continue below skips the test at the foot of the loop, so the last operation
                // has to be recognised here.
                if (op == last) break;
                continue;
            }
            for (int i = 1; i <= op->nargs && i <= static_cast<int>(op->nslots); i++) {
                if (i == 2 && (code == kDif || code == kZdif)) w.lagcount = w.deferred;
                CMPSYM *s = op->slot[i];
                if (!s) continue;
                if (isdfkind(s)) {
                    bool saved = w.lagop;
                    // The next to last operand is read with lagop off and so adds nothing to the
                    // lag length. With 3 operands that is the second; the saved value is put back
                    // for the third.
                    if ((code == kLagQ || code == kZlagQ) && i == op->nargs - 1) w.lagop = false;
                    update_arg(w, s);
                    w.lagop = saved;
                    if (code == kGetder && i == 1) s->flag2 |= SYM_F2_COMPLEX;
                    if (hostcall && w.firstpass) s->flag1 |= SYM_F1_DEF;
                } else if (w.ctldeps && w.target && isdfkind(w.target) && w.firstpass && !w.flagsonly) {
                    grouppairs(w, w.target, false);
                }
            }
        }
        if (op == last) break;
    }
    if (w.target && isdfkind(w.target)) update_result(w);
}

// Once control can arrive from elsewhere, what a level held at this point in the list is no longer
// certain, so each level from `from` up falls back to the full lag length.
void setlevels(Work &w, int from) {
    for (CMPSYM *s = w.cs->var_head; s; s = s->chain)
        if (s->lag && s->lag->info)
            for (int l = std::max(from, 0); l <= 4; l++) s->lag->info->level[l] = s->lag->info->laglen;
}

void openbranch(Work &w) {
    if (w.depth > 4 || w.depth < 1) return;
    // Each branch starts from the lengths in force before its SELECT. Assignments at depth d write
    // levels d to 4 and leave d - 1 alone, so at depth 2 levels 2 to 4 are reloaded from level 1.
    for (CMPSYM *s = w.cs->var_head; s; s = s->chain)
        if (s->lag && s->lag->info)
            for (int l = w.depth; l <= 4; l++) s->lag->info->level[l] = s->lag->info->level[w.depth - 1];
}

void opengroup(Work &w, CMPSTMT *st) {
    CMPSTMT *prev = st->prev;
    // An IF or SELECT directly after an IF or ELSE joins the group already open. In IF a THEN IF b
    // THEN x = 1, a and b share one group, and the mark set below on x = 1 closes both with one
    // pop.
    if (prev && (prev->kind == kIf || prev->kind == kElse) && !w.groups.empty()) w.groups.back().push_back(st);
    else w.groups.push_back({st});
    if (st->kind == kIf && st->next && st->next->kind != kIf && st->next->kind != kDo && st->next->kind != kSelect)
        CMPSTMT_DFGROUP(st->next) = 1;
}

// Runs after each statement, and a mark on the statement means that a group may end here. The mark
// is used up and, if an ELSE follows, passed on: in IF a THEN x = 1; ELSE y = 2, it goes from x =
// 1 to the ELSE and then to y = 2, so y is paired with a before the group is popped.
void closegroups(Work &w, CMPSTMT *st) {
    if (!CMPSTMT_DFGROUP(st)) return;
    CMPSTMT_DFGROUP(st) = 0;
    CMPSTMT *next = st->next;
    // The END of a block inside a SELECT does not end the SELECT while another branch follows, so
    // its condition stays in force.
    if (st->kind == kEnd && !w.groups.empty() && w.groups.back().front()->kind == kSelect && next &&
        (next->kind == kWhen || next->kind == kOtherwise))
        return;
    if (st->kind == kElse) {
        // No mark is needed for an IF or SELECT here, since opengroup adds it to this same group.
        if (next && next->kind != kIf && next->kind != kSelect && next->kind != kDo) CMPSTMT_DFGROUP(next) = 1;
        return;
    }
    if (next && next->kind == kElse) {
        CMPSTMT_DFGROUP(next) = 1;
        return;
    }
    if (!w.groups.empty()) w.groups.pop_back();
}

void walkops(Work &w, CMPSTMT *st) {
    if (!st->firstop) return;
    expression(w, st, st->firstop, st->lastop);
}

// Starts recording the row columns an assignment to t pairs into its row;
// whether there is a row to close after the statement.
bool beginearly(Work &w, CMPSYM *t) {
    if (!w.earlyon || !w.firstpass || !isdfkind(t) || t->dep == CMP_NODEP || t->dep < 0 || t->dep >= w.r->nrows)
        return false;
    w.earlyrow = t->dep;
    // earlyreads lists this statement's pairs alone. A row that already had pairs would be closed
    // without the rows behind those older ones, so closeearly leaves it open.
    w.earlyprior = w.r->index[t->dep].hasdeps != 0;
    w.earlyreads.clear();
    return true;
}

// Closes the assignment's row when the statement gave it all its pairs and
// every row it reads is closed: their rows ORed into it bring everything
// it depends on through any chain.
void closeearly(Work &w) {
    const int64_t i = w.earlyrow;
    w.earlyrow = -1;
    if (!w.earlyon || w.earlyprior || failed(w)) return;
    // All rows are checked before any is ORed. In a = 1; b = a; c = b, with no earlier pairs, a
    // closes with nothing to read, b takes in a's row, and c takes in b's, which already holds a.
    for (int64_t c : w.earlyreads)
        if (c == i || !(w.rowstate[static_cast<size_t>(c)] & kRowClosed)) return;
    CMPDFLARES *r = w.r;
    for (int64_t c : w.earlyreads) {
        orinto(r->mat, r->rowsum, r->wpr, i, c);
        // Lets pair notice when row c gains a pair after its bits were copied.
        w.rowstate[static_cast<size_t>(c)] |= kRowRead;
    }
    w.rowstate[static_cast<size_t>(i)] |= kRowClosed;
}

}  // namespace

// Nesting is held in three counters: depth is the number of open DO and SELECT groups, capped is
// depth limited to 4 so that it can index the level arrays, and firstopen is the depth of the
// outermost SELECT or DO with control records, or 0 when there is none.
void analyze(Work &w) {
    w.changed = w.condtarget = w.endseen = false;
    w.depth = w.firstopen = w.capped = 0;
    w.stcount = 0;
    w.groups.clear();
    for (CMPSTMT *st = w.cs->sthead[0]; st && !failed(w); st = st->next) {
        prefetchahead(st);
        w.plainassign = false;
        if (w.firstpass) {
            // A statement the analysis inserted counts as part of the one
            // before it and is cross-referenced only with DETAILS.
            if (!(CMPSTMT_DFMARKS(st) & CMPDF_ST_INSERT)) {
                if (st->kind != kComment && st->kind != kDecl) w.stcount++;
                w.curstmt = st;
                w.xrefstmt = true;
            } else {
                const CMPDOEXT *x = w.cs->actext ? cmpdoext(w.cs) : nullptr;
                w.xrefstmt = x && x->opt.details;
            }
            CMPSTMT_DFMARKS(st) &= ~static_cast<uint64_t>(CMPDF_ST_DER);
        }
        if (st->stflags & kJumpTarget) {
            w.jumpseen = true;
            if (w.depth < 5) setlevels(w, 0);
        }
        const uint16_t kind = st->kind;
        // A condition covers just the statement that follows it. condtarget is cleared after each
        // statement unless that statement set it itself, so the assignment after an IF sees it and
        // the one after that does not.
        bool keepcond = false;
        switch (kind) {
        case kAssign:
            w.plainassign = true;
            w.target = CMPSTMT_TARGET(st);
            if (beginearly(w, w.target)) {
                walkops(w, st);
                closeearly(w);
            } else {
                walkops(w, st);
            }
            break;
        case kIf:
        case kSelect:
        case kWhen:
        case kOtherwise: {
            if (kind == kSelect) {
                w.depth++;
                w.capped = std::min(w.depth, 4);
                if (w.firstopen == 0) w.firstopen = w.depth;
            }
            CMPSYM *cond = CMPSTMT_TARGET(st);
            if (st->firstop) {
                w.target = cond;
                walkops(w, st);
            } else if (cond && isdfkind(cond)) {
                // A bare variable as condition has no operations to walk, so its read is recorded
                // directly. The null target keeps update_arg from pairing it with the target of an
                // earlier statement.
                w.target = nullptr;
                update_arg(w, cond);
            }
            // Opened after the condition has been walked, so that the condition is not made to
            // depend on itself.
            if (w.ctldeps && (kind == kIf || kind == kSelect)) opengroup(w, st);
            if (kind == kWhen || kind == kOtherwise) openbranch(w);
            if (kind != kSelect) {
                w.condtarget = true;
                keepcond = true;
            }
            break;
        }
        case kDo: {
            w.depth++;
            w.capped = std::min(w.depth, 4);
            auto *rec = static_cast<CMPDOREC *>(st->dorecs);
            if (rec) {
                if (w.firstopen == 0) w.firstopen = w.depth;
                CMPSYM *ix = rec->index;
                if (ix && isdfkind(ix)) {
                    // The loop assigns its index without reading anything at this point. Clearing
                    // these keeps the lag needs of the statement walked before from being charged
                    // to the index.
                    w.lagamount = w.lagcount = w.lagneeded = w.shiftsum = 0;
                    w.noaccum = false;
                    w.target = ix;
                    const bool pa = w.plainassign;
                    w.plainassign = false;
                    update_result(w);
                    w.plainassign = pa;
                    ix->flag1 |= SYM_F1_DEF | SYM_F1_REF;
                    ix->flag5 |= SYM_F5_ASSIGNED;
                    ix->flag2 |= static_cast<int>(SYM_F2_REFX) | CMPDF_F2_REFXB;
                }
                // The control expressions, each with its receiving symbol.
                auto part = [&](CMPSYM *recv, CMPOP *ops) {
                    // A control expression comes without a pointer to its last operation, so the
                    // list is followed to its end first.
                    if (!ops) return;
                    w.target = recv;
                    CMPOP *last = ops;
                    while (last->next) last = last->next;
                    expression(w, st, ops, last);
                };
                part(rec->whilesym, rec->whileops);
                part(rec->untilsym, rec->untilops);
                for (CMPDOITER *it = rec->iters; it; it = it->next) {
                    part(ix, it->startops);
                    // A start value that is a bare variable has no operations. In DO i = n TO 10,
                    // this read is what pairs i with n.
                    if (!it->startops && it->start && ix && isdfkind(ix) && isdfkind(it->start)) {
                        w.target = ix;
                        update_arg(w, it->start);
                    }
                    part(it->to, it->toops);
                    part(it->by, it->byops);
                }
            }
            break;
        }
        case kGoto:
        case kLink:
            w.jumpseen = true;
            break;
        case kStop:
        case kReturn:
        case kAbort:
        case kDelete:
            // Whatever is assigned further down may not be reached on each run, so update_result
            // marks those targets complex in the first pass.
            w.endseen = true;
            break;
        case kElse:
            w.condtarget = true;
            keepcond = true;
            break;
        case kEnd:
            if (w.depth - 1 <= 4 && w.depth >= 1) {
                for (CMPSYM *s = w.cs->var_head; s; s = s->chain)
                    if (s->lag && s->lag->info) {
                        CMPLAGINFO *li = s->lag->info;
                        // The body may not have run, so the level outside keeps the larger of its
                        // own length and the one inside. Leaving depth 1 with level 0 at 2 and
                        // level 1 at 5 sets levels 0 to 4 to 5.
                        int16_t v = std::max(li->level[w.depth - 1], li->level[std::min(w.depth, 4)]);
                        for (int l = w.depth - 1; l <= 4; l++) li->level[l] = v;
                    }
            }
            // Compared before depth drops, so that the END of the outermost group is the one that
            // clears it.
            if (w.depth == w.firstopen) w.firstopen = 0;
            if (w.depth > 0) w.depth--;
            w.capped = std::min(w.depth, 4);
            break;
        default:
            if (st->firstop) {
                w.target = CMPSTMT_TARGET(st);
                walkops(w, st);
            }
            break;
        }
        if (!keepcond) w.condtarget = false;
        // Comes after the statement's own pairs are made, so the last statement of a group still
        // depends on the group's condition.
        if (w.ctldeps) closegroups(w, st);
    }
    w.groups.clear();
}

}  // namespace dfla
