// Dependency closure and queries.  The passes record direct pairs; the
// closure ORs the row of every dependency into the row that depends on it,
// word by word, until nothing changes, so that a row holds everything its
// symbol depends on through any chain.  Callers may add pairs later
// (qkcmpclsr, behind qkcmp_clsr) and query single pairs (cmpcdep), the
// next dependency (cmpndep) or whether a symbol has any (cmpdeps).
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/cmpmem.h"
#include "dataflow/cmpdfla.h"
#include "dataflow/cmpdflarows.h"
#include "front/qkcmpobj.h"

namespace {

inline bool testbit(const uint64_t *row, int64_t k) { return (row[k >> 6] >> (k & 63)) & 1; }
inline void setbit(uint64_t *row, int64_t k) { row[k >> 6] |= uint64_t{1} << (k & 63); }

CMPDFLARES *res(CMPSTATE *cs) { return cmpdfla_res(cs); }

uint64_t *rowof(CMPDFLARES *r, int matrix, int64_t i) {
    uint64_t *m = matrix == 0 ? r->mat : r->lagmat;
    return m ? m + i * r->wpr : nullptr;
}

// The next set bit of a row after index prev (from the start when prev is
// negative), below limit; -1 when there is none.  Whole zero words are
// skipped.
int64_t nextbit(const uint64_t *row, int64_t prev, int64_t limit) {
    int64_t k = prev + 1;
    if (k < 0) k = 0;
    while (k < limit) {
        uint64_t word = row[k >> 6] >> (k & 63);
        if (word == 0) {
            k = (k | 63) + 1;
            continue;
        }
        k += __builtin_ctzll(word);
        return k < limit ? k : -1;
    }
    return -1;
}

void setstatus(CMPSTATE *cs, int32_t st) {
    if (cs && cs->status && *cs->status == 0) *cs->status = st;
}

using dfla::eachspan;
using dfla::orrow;

}  // namespace

void dfla::closure(CMPSTATE *cs, const uint8_t *closedrows) {
    CMPDFLARES *r = res(cs);
    if (!r || r->nrows == 0) return;
    const int64_t R = r->nrows, W = r->wpr, S = dfla::sumwords(W);
    // Words of a row that hold row columns (the columns below R).
    const int64_t RW = (R + 63) / 64;
    if (!r->rowsum) return;
    uint64_t *const sum = r->rowsum;
    // A row is closed when it holds the rows of everything it holds: a
    // closed row ORed into row i brings nothing that still needs its own row
    // ORed in, so only the bits that open rows bring are scanned further.
    // In statement order most dependencies are closed rows before the rows
    // that read them, and one sweep settles; a sweep repeats only while it
    // changed a row and read a row that was not closed (a cycle, or a row
    // assigned later).  Only the words the row summaries mark are read:
    // a row takes the runs of the rows ORed into it (cmpdflarows.h).
    std::vector<uint8_t> closed(static_cast<size_t>(R), 0);
    // The row columns of row i still to scan (the row as it was, and what
    // open rows brought beyond the column scanned now), with a summary of
    // its nonzero words; both are all zero between rows.
    std::vector<uint64_t> pending(static_cast<size_t>(RW), 0), pendsum(static_cast<size_t>(S), 0);
    for (bool again = true; again;) {
        // Closed marks hold within one sweep: a later sweep may grow a row
        // that a row closed before holds.  Rows the first pass closed hold
        // only closed rows, which never grow: they stay closed and are
        // not visited.
        for (int64_t i = 0; i < R; i++)
            closed[static_cast<size_t>(i)] = closedrows ? closedrows[i] & dfla::kRowClosed : 0;
        bool changed = false, readopen = false;
        for (int64_t i = 0; i < R; i++) {
            if (closedrows && (closedrows[i] & dfla::kRowClosed)) continue;
            uint64_t *ri = r->mat + i * W;
            uint64_t *si = sum + i * S;
            uint64_t *li = r->lagmat ? r->lagmat + i * W : nullptr;
            // Before the closure reaches it a row holds its direct pairs
            // only: a few nonzero words among the ones written.
            for (int64_t j = 0; j < S && (j << 6) < RW; j++)
                for (uint64_t m = si[j]; m; m &= m - 1) {
                    const int64_t k = (j << 6) + __builtin_ctzll(m);
                    if (k >= RW || !ri[k]) continue;
                    pending[static_cast<size_t>(k)] = ri[k];
                    pendsum[static_cast<size_t>(j)] |= uint64_t{1} << (k & 63);
                }
            bool allclosed = true;
            // Pending words in increasing order; an open row may add words
            // beyond the one scanned, so the summary is read anew each time.
            for (int64_t j = 0; j < S; j++)
                while (const uint64_t m = pendsum[static_cast<size_t>(j)]) {
                    const int64_t k = (j << 6) + __builtin_ctzll(m);
                    pendsum[static_cast<size_t>(j)] = m & (m - 1);
                    uint64_t &pk = pending[static_cast<size_t>(k)];
                    while (pk) {
                        const int64_t c = (k << 6) + __builtin_ctzll(pk);
                        pk &= pk - 1;
                        if (c >= R) {  // the rest of the word are not rows
                            pk = 0;
                            break;
                        }
                        if (c == i) {
                            allclosed = false;  // on a cycle
                            continue;
                        }
                        const uint64_t *rc = r->mat + c * W;
                        const uint64_t *sc = sum + c * S;
                        const bool open = !closed[static_cast<size_t>(c)];
                        if (!open) {
                            if (dfla::orinto(r->mat, sum, W, i, c)) changed = true;
                        } else {
                            // Bits an open row brings are scanned too; those
                            // at or before c wait for the next sweep.
                            eachspan(sc, S, [&](int64_t g, int64_t lo, int64_t hi) {
                                dfla::cover(ri, si[g], g, static_cast<int>(lo & 63), static_cast<int>(hi - (g << 6)));
                                for (int64_t q = lo; q < hi; q++) {
                                    const uint64_t add = rc[q] & ~ri[q];
                                    if (!add) continue;
                                    ri[q] |= add;
                                    changed = true;
                                    if (q == k) {
                                        pk |= add & (~uint64_t{0} << (c & 63) << 1);
                                    } else if (q > k && q < RW) {
                                        pending[static_cast<size_t>(q)] |= add;
                                        pendsum[static_cast<size_t>(q >> 6)] |= uint64_t{1} << (q & 63);
                                    }
                                }
                            });
                        }
                        if (li) orrow(li, r->lagmat + c * W, W);
                        if (open) {
                            allclosed = false;
                            readopen = true;
                        }
                    }
                }
            closed[static_cast<size_t>(i)] = allclosed;
        }
        again = changed && readopen;
    }
    if (r->lagmat) {
        for (bool changed = true; changed;) {
            changed = false;
            for (int64_t i = 0; i < R; i++) {
                uint64_t *li = r->lagmat + i * W;
                for (int64_t c = nextbit(li, -1, R); c >= 0; c = nextbit(li, c, R)) {
                    orrow(li, r->lagmat + c * W, W);
                    const uint64_t *rc = r->mat + c * W;
                    eachspan(sum + c * S, S, [&](int64_t, int64_t lo, int64_t hi) {
                        if (orrow(li + lo, rc + lo, hi - lo)) changed = true;
                    });
                }
            }
        }
    }
    // Flags.  The writers of the dependency matrix set hasdeps and isdep
    // with every bit, and the closure only copies bits into rows that have
    // some from rows that have them: the rows with dependencies and the
    // columns in use stay the same, so only the lagged flags are made here.
    if (!r->lagmat) return;
    std::vector<uint64_t> lagcols(static_cast<size_t>(W), 0), lagflag(static_cast<size_t>(W), 0);
    for (int64_t i = 0; i < R; i++) {
        uint64_t *ri = r->mat + i * W;
        uint64_t *li = r->lagmat + i * W;
        // A dependency that holds now is not also a lagged one of a row
        // without direct lagged pairs.
        const bool keeplag = r->index[i].haslagdeps != 0;
        uint64_t anylag = 0;
        if (!keeplag)
            eachspan(sum + i * S, S, [&](int64_t, int64_t lo, int64_t hi) {
                for (int64_t k = lo; k < hi; k++) li[k] &= ~ri[k];
            });
        for (int64_t k = 0; k < W; k++) {
            lagcols[static_cast<size_t>(k)] |= li[k];
            anylag |= li[k];
        }
        if (anylag) {
            r->index[i].haslagdeps = 1;
            CMPSYM *owner = r->index[i].owner;
            if (owner && (owner->flag2 & SYM_F2_LAG))
                for (int64_t k = 0; k < W; k++) lagflag[static_cast<size_t>(k)] |= li[k];
        }
    }
    for (int64_t u = nextbit(lagcols.data(), -1, r->nindex); u >= 0; u = nextbit(lagcols.data(), u, r->nindex))
        r->index[u].islagdep = 1;
    for (int64_t u = nextbit(lagflag.data(), -1, r->nindex); u >= 0; u = nextbit(lagflag.data(), u, r->nindex))
        if (r->index[u].owner) r->index[u].owner->flag2 |= SYM_F2_LAG;
}

extern "C" {

void qclosure(CMPSTATE *cs) { dfla::closure(cs, nullptr); }

// Adds the pairs (target, source) of a pair list and recomputes the closure.
// More new targets than free rows grow the matrices: every non-row index
// moves up by the number of pairs, and the symbols that own them are
// renumbered with it, so that indices read from the symbols stay valid.
void qkcmpclsr(CMPLIST *pairs, QKPool *pool, GCMP *ctx) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    if (!cs || (cs->status && *cs->status != 0)) return;
    CMPDFLARES *r = res(cs);
    if (!r || !pool || !pairs) {
        setstatus(cs, CMP_ST_FAIL);
        return;
    }
    const int64_t P = pairs->count / 2;
    if (r->nrows < P + r->nextrow) {
        const int64_t R = r->nrows, E = r->nindex;
        const int64_t R2 = R + P, E2 = E + P, W2 = (E2 + 63) / 64;
        auto alloc = [&](size_t n) { return pool->alloc(pool, n ? n : 8, QK_ZEROFILL); };
        // Rows are zeroed as they are written (cmpdflarows.h).
        const size_t mbytes = static_cast<size_t>(R2 * W2 * 8);
        auto *mat = static_cast<uint64_t *>(pool->alloc(pool, mbytes ? mbytes : 8, 0));
        auto *lag = r->lagmat ? static_cast<uint64_t *>(alloc(static_cast<size_t>(R2 * W2 * 8))) : nullptr;
        // The row summaries share the block of the index table.
        const int64_t S2 = dfla::sumwords(W2);
        const size_t ibytes = static_cast<size_t>(E2) * sizeof(CMPDFIDX);
        auto *index = static_cast<CMPDFIDX *>(alloc(ibytes + static_cast<size_t>(R2 * S2 * 8)));
        auto *sums = index ? reinterpret_cast<uint64_t *>(reinterpret_cast<char *>(index) + ibytes) : nullptr;
        auto *defs = static_cast<CMPSTMT **>(alloc(static_cast<size_t>(R2) * sizeof(CMPSTMT *)));
        if (!mat || !index || !defs || (r->lagmat && !lag)) {
            setstatus(cs, CMP_ST_NOMEM);
            return;
        }
        auto moved = [&](int64_t k) { return k < R ? k : k + P; };
        for (int64_t j = 0; j < R; j++) {
            for (int64_t k = dfla::nextdep(r, j, -1, E); k >= 0; k = dfla::nextdep(r, j, k, E))
                dfla::setdep(mat, sums, W2, j, moved(k));
            if (lag) {
                const uint64_t *lsrc = r->lagmat + j * r->wpr;
                for (int64_t k = nextbit(lsrc, -1, E); k >= 0; k = nextbit(lsrc, k, E)) setbit(lag + j * W2, moved(k));
            }
            defs[j] = r->defstmt[j];
        }
        for (int64_t k = 0; k < E; k++) {
            index[moved(k)] = r->index[k];
        }
        // Renumber the symbols that hold a non-row index (arrays give it to
        // their elements, ACTUAL. variables share their partner's).
        auto renumber = [&](CMPSYM *s) {
            if (s && s->dep != CMP_NODEP && s->dep >= R && s->dep < E) s->dep += P;
        };
        for (CMPSYM *s = cs->var_head; s; s = s->chain) renumber(s);
        for (CMPSYM *s = cs->obj_head; s; s = s->chain) renumber(s);
        for (CMPSYM *a = cs->arr_head; a; a = a->chain) {
            auto *d = static_cast<CMPARRAY *>(a->value);
            if (d && d->symlist)
                for (uint64_t i = 0; i < d->n; i++)
                    if (d->symlist[i] && d->symlist[i]->kind != 'l' && d->symlist[i]->dep == a->dep)
                        renumber(d->symlist[i]);
            renumber(a);
        }
        r->matbytes = R2 * W2 * 8 * (lag ? 2 : 1) + R2 * S2 * 8 + E2 * 16 + R2 * 8;
        r->mat = mat;
        r->rowsum = sums;
        r->lagmat = lag;
        r->index = index;
        r->defstmt = defs;
        r->nextcol += P;
        r->nrows = R2;
        r->nindex = E2;
        r->wpr = W2;
    }
    for (int64_t p = 0; p + 1 < pairs->count; p += 2) {
        auto *t = static_cast<CMPSYM *>(pairs->items[p]);
        auto *s = static_cast<CMPSYM *>(pairs->items[p + 1]);
        if (!t || !s || t->kind == 'l' || s->kind == 'l') continue;
        if (t->dep == CMP_NODEP) {
            if (r->nextrow >= r->nrows) continue;  // no free row: the pair cannot be held
            t->dep = r->nextrow++;
            r->index[t->dep].owner = t;
        }
        if (t->dep >= r->nrows) continue;  // a column cannot depend on anything
        if (s->dep == CMP_NODEP) {
            if (r->nextcol >= r->nindex) continue;
            s->dep = r->nextcol++;
            r->index[s->dep].owner = s;
        }
        cmpsdep(cs, t->dep, s->dep, 0, 1);
    }
    qclosure(cs);
}

int cmpcdep(CMPSTATE *cs, int64_t a, int64_t b, int matrix, int direction) {
    CMPDFLARES *r = res(cs);
    if (!r || a == CMP_NODEP || b == CMP_NODEP) return 0;
    if (direction != 1) std::swap(a, b);
    if (a < 0 || a >= r->nrows || b < 0 || b >= r->nindex) return 0;
    if (matrix == 0) return dfla::hasdep(r, a, b) ? 1 : 0;
    const uint64_t *row = rowof(r, matrix, a);
    return row && testbit(row, b) ? 1 : 0;
}

int64_t dflamtrx_ndep(CMPSTATE *cs, int64_t index, int64_t prev, int matrix, int direction) {
    CMPDFLARES *r = res(cs);
    if (!r || index == CMP_NODEP || index < 0 || index >= r->nindex) return CMP_NODEP;
    if ((matrix == 0 ? r->mat : r->lagmat) == nullptr) return CMP_NODEP;
    const int64_t from = prev == CMP_NODEP ? -1 : prev;
    if (direction != 0) {
        if (index >= r->nrows) return CMP_NODEP;
        int64_t k = matrix == 0 ? dfla::nextdep(r, index, from, r->nindex)
                                : nextbit(rowof(r, matrix, index), from, r->nindex);
        return k < 0 ? CMP_NODEP : k;
    }
    for (int64_t i = from + 1; i < r->nrows; i++)
        if (matrix == 0 ? dfla::hasdep(r, i, index) : testbit(rowof(r, matrix, i), index)) return i;
    return CMP_NODEP;
}

CMPSYM *cmpndep(CMPSTATE *cs, CMPSYM *sym, CMPSYM *prev, int matrix, int direction) {
    CMPDFLARES *r = res(cs);
    if (!r || !sym) return nullptr;
    int64_t k = dflamtrx_ndep(cs, sym->dep, prev ? prev->dep : CMP_NODEP, matrix, direction);
    return k == CMP_NODEP ? nullptr : r->index[k].owner;
}

int cmpdeps(CMPSTATE *cs, CMPSYM *sym, int matrix, int direction, int any) {
    CMPDFLARES *r = res(cs);
    if (!r || !sym || sym->dep == CMP_NODEP || sym->dep < 0 || sym->dep >= r->nindex) return 0;
    const CMPDFIDX &e = r->index[sym->dep];
    uint8_t b = matrix == 0 ? (direction == 1 ? e.hasdeps : e.isdep) : (direction == 1 ? e.haslagdeps : e.islagdep);
    return any ? b != 0 : b == 1;
}

// Records one pair.  Bad indices or a missing lagged matrix are refused
// with status 1 (nothing is written out of bounds).
int cmpsdep(CMPSTATE *cs, int64_t a, int64_t b, int matrix, int direction) {
    CMPDFLARES *r = res(cs);
    if (direction != 1) std::swap(a, b);
    if (!r || a < 0 || a >= r->nrows || b < 0 || b >= r->nindex || (matrix == 0 ? !r->mat : !r->lagmat)) {
        setstatus(cs, CMP_ST_FAIL);
        return 1;
    }
    if (matrix == 0) {
        if (!dfla::setdep(r, a, b)) return 0;
        r->index[a].hasdeps = 1;
        r->index[b].isdep = 1;
    } else {
        uint64_t *row = rowof(r, matrix, a);
        if (testbit(row, b)) return 0;
        setbit(row, b);
        r->index[a].haslagdeps = 1;
        r->index[b].islagdep = 1;
    }
    return 0;
}

int cmpfdep(CMPSTATE *cs, int64_t index, int matrix, int direction) {
    CMPDFLARES *r = res(cs);
    if (!r || index < 0 || index >= r->nindex) {
        if (index != CMP_NODEP) setstatus(cs, CMP_ST_FAIL);
        return 1;
    }
    CMPDFIDX &e = r->index[index];
    uint8_t &b = matrix == 0 ? (direction == 1 ? e.hasdeps : e.isdep) : (direction == 1 ? e.haslagdeps : e.islagdep);
    if (b == 0) b = 2;
    return 0;
}

CMPSYM *cmprsym(CMPSTATE *cs, CMPSYM *sym) {
    CMPDFLARES *r = res(cs);
    if (!r || !sym || sym->dep == CMP_NODEP || sym->dep < 0 || sym->dep >= r->nindex) return sym;
    return r->index[sym->dep].owner ? r->index[sym->dep].owner : sym;
}

int cmpdfla_depends(CMPSTATE *cs, CMPSYM *a, CMPSYM *b) {
    if (!a || !b) return 0;
    return cmpcdep(cs, a->dep, b->dep, 0, 1) || cmpcdep(cs, a->dep, b->dep, 1, 1);
}

// Whether the statement that defines sym computes it from any symbol of
// the list.  The marks it sets on the way are cleared before it returns.
int cmpdrdp(CMPSYM *sym, CMPLIST *list, GCMP *ctx) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    CMPDFLARES *r = res(cs);
    if (!r || !sym || sym->dep == CMP_NODEP || sym->dep < 0 || sym->dep >= r->nrows || !list) return 1;
    constexpr uint8_t kMark = 0x10;
    std::vector<CMPSYM *> marked;
    auto mark = [&](CMPSYM *s) {
        if (s && !(s->flag5 & kMark)) {
            s->flag5 |= kMark;
            marked.push_back(s);
        }
    };
    int answer = 1;
    CMPSTMT *st = r->defstmt[sym->dep];
    CMPOP *found = nullptr;
    for (; st; st = st->next) {
        for (CMPOP *op = st->firstop; op && !found; op = op->next) {
            if (op->slot[0] == sym) found = op;
            if (op == st->lastop) break;
        }
        if (found || !st->next || !(CMPSTMT_DFMARKS(st->next) & CMPDF_ST_INSERT)) break;
    }
    if (found) {
        answer = 0;
        for (int64_t i = 0; i < list->count; i++) mark(static_cast<CMPSYM *>(list->items[i]));
        for (CMPOP *op = st->firstop; op; op = op->next) {
            CMPSYM *res0 = op->slot[0];
            if (op->nargs == static_cast<uint16_t>(-1) ||
                !(res0 == sym || (res0 && (res0->kind == 't' || res0->kind == 'd')))) {
                if (op == st->lastop) break;
                continue;
            }
            for (int i = 1; i <= op->nargs && i <= static_cast<int>(op->nslots); i++) {
                CMPSYM *u = op->slot[i];
                if (!u) continue;
                bool hit = (u->flag5 & kMark) != 0;
                if (!hit && u->dep != CMP_NODEP && u->dep >= 0 && u->dep < r->nrows)
                    for (int64_t j = 0; j < list->count && !hit; j++) {
                        auto *l = static_cast<CMPSYM *>(list->items[j]);
                        hit = l && l->dep != CMP_NODEP && cmpcdep(cs, u->dep, l->dep, 0, 1);
                    }
                if (!hit) continue;
                if (res0 == sym) answer = 1;
                else mark(res0);
            }
            if (res0 == sym || answer == 1 || op == st->lastop) break;
        }
    }
    for (CMPSYM *s : marked) s->flag5 &= static_cast<uint8_t>(~kMark);
    return answer;
}

// QKCMP words over the analysis of the compiler's main program.
int qkcmp_clsr(QKCMP *obj, CMPLIST *pairs) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs) return 1;
    auto *a = static_cast<CMPDERAREA *>(ctx->cs->derext);
    if (!a || !a->dflapool) return CMP_ST_NOMEM;
    qkcmpclsr(pairs, a->dflapool, ctx);
    return *ctx->cs->status != 0 ? 1 : 0;
}

int qkcmp_depcheck(QKCMP *obj, CMPSYM *a, CMPSYM *b, int matrix, int direction) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !a || !b) return 0;
    return cmpcdep(ctx->cs, a->dep, b->dep, matrix, direction);
}

CMPSYM *qkcmp_depnext(QKCMP *obj, CMPSYM *sym, CMPSYM *prev, int matrix, int direction) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    return ctx ? cmpndep(ctx->cs, sym, prev, matrix, direction) : nullptr;
}

int qkcmp_depany(QKCMP *obj, CMPSYM *sym, int matrix, int direction, int any) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    return ctx ? cmpdeps(ctx->cs, sym, matrix, direction, any) : 0;
}

}  // extern "C"
