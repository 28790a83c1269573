// The statement optimiser of derivative code (see cmpoptstmt.h).
//
// Only operations whose value depends on nothing but their operands take
// part (arithmetic, comparisons, the numeric functions): a call, a random
// number, an array or lag operation is never folded, merged or rewritten,
// and an operation that may write its operands ends every propagation
// through the symbols it names.  A propagation also ends where the symbol
// it replaces or the symbol it puts in is assigned again, and an operation
// is removed only when no later operation of the chain still reads its
// result and neither symbol is assigned again, so that the caller's records
// that name the removed result may name its replacement.
#include "base/cmpoptstmt.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmphash.h"
#include "base/cmpmem.h"
#include "base/cmpops.h"
#include "base/cmppare.h"
#include "base/cmpsym.h"

namespace {

enum : int { kNoop = 0, kAssign = 1, kBshift = 10, kFshift = 11, kFncder = 69, kNeg = 24, kMul = 30, kDiv = 31,
             kAdd = 32, kSub = 33 };
constexpr uint8_t kHashed = 0x80;       // second flag byte of an operation
constexpr uint8_t kShiftForward = 0x10; // a BSHIFT that sets the direction
constexpr int kMaxPasses = 64;

// Operations whose result depends on their operands alone.
bool pure(int code) {
    return code == 23 || code == kNeg || (code >= kMul && code <= kSub) || (code >= 36 && code <= 55) ||
           code == 62 || (code >= 80 && code <= 84) || (code >= 91 && code <= 96) ||
           (code >= 100 && code <= 108) || (code >= 115 && code <= 123) || (code >= 130 && code <= 139) ||
           (code >= 144 && code <= 149);
}
// Operations that read their operands and write only their result.
bool readsonly(int code) { return code == kAssign || code == 17 || code == 18 || pure(code); }

bool numeric(const CMPSYM *s) { return s && s->type != 'c' && s->kind != 'a'; }

bool numlit(const CMPSYM *s, double *v) {
    if (!s || s->kind != 'l' || s->type == 'c' || !s->value) return false;
    *v = *static_cast<const double *>(s->value);
    return !std::isnan(*v);
}
bool islit(const CMPSYM *s, double want) {
    double v;
    return numlit(s, &v) && v == want;
}

int nops(const CMPOP *q) { return q->nargs < q->nslots ? q->nargs : static_cast<int>(q->nslots); }
int uses(const CMPOP *q, const CMPSYM *s) {
    int n = 0;
    for (int i = 1; i <= nops(q); i++) n += q->slot[i] == s;
    return n;
}
bool writes(const CMPOP *q, const CMPSYM *s) {
    return q->slot[0] == s || (!readsonly(q->code) && uses(q, s) > 0);
}
bool writtenafter(const CMPOP *op, const CMPSYM *s) {
    for (const CMPOP *q = op->next; q; q = q->next)
        if (writes(q, s)) return true;
    return false;
}
// An operation this pass may rewrite: the result numeric, the operands
// numeric, the code pure.
bool eligible(const CMPOP *op) {
    if (!pure(op->code) || !numeric(op->slot[0]) || op->nargs < 1) return false;
    for (int i = 1; i <= nops(op); i++)
        if (!numeric(op->slot[i])) return false;
    return true;
}

class Optimiser {
public:
    Optimiser(GCMP *ctx, CMPOPTWORK *w) : ctx_(ctx), cs_(ctx->cs), w_(w) {}

    void part(CMPDERSTMT *st, int index) {
        st_ = st;
        index_ = index;
        w_->loops = st->loops;
        firsts_.clear();
        lasts_.clear();
        for (CMPOPTLOOP *l = st->loops; l; l = l->next) {
            if (l->first) firsts_.insert(l->first);
            if (l->last) lasts_.insert(l->last);
        }
        if (!st->first) return;
        if (st->flags & CMPOPT_DONE) {
            walk(true, false);
            return;
        }
        bool again = walk(false, true);
        for (int pass = 1; again && pass < kMaxPasses; pass++) again = walk(false, false);
        if (!again) st->flags |= CMPOPT_DONE;
    }

private:
    GCMP *ctx_;
    CMPSTATE *cs_;
    CMPOPTWORK *w_;
    CMPDERSTMT *st_ = nullptr;
    int index_ = 0;
    long region_ = 0;
    std::unordered_set<const CMPOP *> firsts_, lasts_;
    std::unordered_map<const CMPOP *, std::pair<int, long>> where_;  // hashed: part, region

    // One pass over the part; true when it changed something.
    bool walk(bool hashonly, bool first) {
        if (first || hashonly)
            for (CMPOP *q = st_->first; q; q = q->next) {
                q->flags2 &= static_cast<uint8_t>(~kHashed);
                if (q == st_->end) break;
            }
        w_->shift = 0;
        w_->direction = 0;
        bool changed = false;
        CMPOP *prev = nullptr;
        for (CMPOP *op = st_->first; op;) {
            if (firsts_.count(op)) region_++;
            const bool atend = op == st_->end;
            CMPOP *next = op->next;
            const bool last = lasts_.count(op) > 0;
            const bool removed = visit(op, prev, hashonly, first, changed);
            if (!removed) prev = op;
            if (last) region_++;
            if (atend) break;
            op = next;
        }
        return changed;
    }

    // One operation; true when it was removed.
    bool visit(CMPOP *op, CMPOP *prev, bool hashonly, bool first, bool &changed) {
        const int code = op->code;
        if (w_->direction != 0 || cmpopclass(code) == CMPC_LAG || code == kFncder) return false;
        if (code == kBshift) {
            w_->shift += op->shift;
            if (op->flags & kShiftForward) w_->direction = 1;
            return false;
        }
        if (code == kFshift) {
            w_->shift -= op->shift;
            w_->direction = -1;
            return false;
        }
        if (hashonly) {
            if (eligible(op)) enter(op);
            return false;
        }
        bool did = false;
        if (op->nargs == 2 && eligible(op)) did = fold(op) || signs(op);
        bool removed = false;
        if (op->code == kAssign && op->nargs == 1) did = copy(op, prev, removed) || did;
        else if (op->code == kNeg && op->nargs == 1 && eligible(op)) did = negation(op, prev, removed) || did;
        else if (op->code == kDiv && op->nargs == 2 && eligible(op)) did = reciprocal(op, prev, removed) || did;
        if (!did && first && eligible(op)) did = common(op, prev, removed);
        changed = changed || did;
        return removed;
    }

    // 3. Two numeric literals.
    bool fold(CMPOP *op) {
        double a, b, v;
        if (!numlit(op->slot[1], &a) || !numlit(op->slot[2], &b)) return false;
        switch (op->code) {
        case kMul: v = a * b; break;
        case kDiv:
            if (b == 0) return false;
            v = a / b;
            break;
        case kAdd: v = a + b; break;
        case kSub: v = a - b; break;
        default: return false;
        }
        if (!std::isfinite(v)) return false;
        CMPSYM *lit = v == 0 && !std::signbit(v) ? cs_->lit_0 : v == 1 ? cs_->lit_1 : cmplitx(ctx_, v);
        if (!lit) return false;
        setassign(op, lit);
        return true;
    }

    // 4. 0 - x, x / -1, -1 * x and x * -1 become -x.
    bool signs(CMPOP *op) {
        CMPSYM *x = nullptr;
        if (op->code == kSub && islit(op->slot[1], 0)) x = op->slot[2];
        else if (op->code == kDiv && islit(op->slot[2], -1)) x = op->slot[1];
        else if (op->code == kMul && islit(op->slot[1], -1)) x = op->slot[2];
        else if (op->code == kMul && islit(op->slot[2], -1)) x = op->slot[1];
        if (!x) return false;
        op->code = kNeg;
        op->nargs = 1;
        op->slot[1] = x;
        op->slot[2] = nullptr;
        return true;
    }

    static void setassign(CMPOP *op, CMPSYM *s) {
        op->code = kAssign;
        for (int i = 2; i <= nops(op); i++) op->slot[i] = nullptr;
        op->nargs = 1;
        op->slot[1] = s;
    }

    // The later operations that read r, up to r's next assignment; each is
    // handed to f (true: rewritten) while the propagation may still reach
    // it: inside the operation's run, and before any symbol of keep is
    // assigned again.  True when f rewrote every such use.
    template <class F> bool forward(CMPOP *op, CMPSYM *r, std::initializer_list<CMPSYM *> keep, F f,
                                    bool &changed) {
        bool all = true, reach = !lasts_.count(op);
        for (CMPOP *q = op->next; q; q = q->next) {
            if (firsts_.count(q)) reach = false;
            if (uses(q, r)) {
                if (reach && f(q)) changed = true;
                else all = false;
            }
            if (writes(q, r)) break;
            for (CMPSYM *k : keep)
                if (writes(q, k)) reach = false;
            if (lasts_.count(q)) reach = false;
        }
        return all;
    }

    bool removable(CMPOP *op, CMPOP *prev) const {
        CMPSYM *r = op->slot[0];
        if (!prev || !r || r->kind != 't' || (r->flag1 & SYM_F1_GENNED)) return false;
        for (CMPOPTLOOP *l = st_->loops; l; l = l->next)
            if (l->first == op && l->last == op) return false;
        return true;
    }

    void remove(CMPOP *op, CMPOP *prev) {
        prev->next = op->next;
        for (CMPOPTLOOP *l = st_->loops; l; l = l->next) {
            if (l->first == op) l->first = op->next;
            if (l->last == op) l->last = prev;
        }
        if (firsts_.erase(op) && op->next) firsts_.insert(op->next);
        if (lasts_.erase(op)) lasts_.insert(prev);
        if (st_->end == op) st_->end = prev;
        for (int32_t b = 0; b < w_->nbuckets; b++)
            if (w_->buckets[b] == op) w_->buckets[b] = nullptr;
        where_.erase(op);
        op->next = nullptr;
        cmpopf(op, cs_);
    }

    // Removes op when nothing reads its result any more and neither r nor
    // its replacement s is assigned again; the caller's records then name s.
    bool dropcopy(CMPOP *op, CMPOP *prev, CMPSYM *s, bool all) {
        CMPSYM *r = op->slot[0];
        if (!all || !removable(op, prev) || writtenafter(op, r) || writtenafter(op, s)) return false;
        if (st_->rename) st_->rename(st_->user, r, s);
        remove(op, prev);
        return true;
    }
    // The same for a result nothing else stands for: only when the
    // caller's records do not name it.
    bool dropvalue(CMPOP *op, CMPOP *prev, CMPSYM *x, bool all) {
        CMPSYM *r = op->slot[0];
        if (!all || !removable(op, prev) || writtenafter(op, r) || writtenafter(op, x)) return false;
        if (st_->held && st_->held(st_->user, r)) return false;
        remove(op, prev);
        return true;
    }

    // 5. r = s: later reads of r read s.
    bool copy(CMPOP *op, CMPOP *prev, bool &removed) {
        CMPSYM *r = op->slot[0], *s = op->slot[1];
        if (!r || !s || r == s || !numeric(r) || !numeric(s)) return false;
        if ((removed = coalesce(op, prev))) return true;
        bool changed = false;
        const bool all = forward(op, r, {s}, [&](CMPOP *q) { return replace(q, r, s); }, changed);
        removed = dropcopy(op, prev, s, all);
        return changed || removed;
    }

    // r = t where the operation just before computes the temporary t and
    // nothing else reads t: that operation computes r itself.
    bool coalesce(CMPOP *op, CMPOP *prev) {
        CMPSYM *r = op->slot[0], *t = op->slot[1];
        if (!prev || prev->slot[0] != t || t->kind != 't' || (t->flag1 & SYM_F1_GENNED) || !readsonly(prev->code) ||
            firsts_.count(op) || lasts_.count(prev))
            return false;
        for (CMPOPTLOOP *l = st_->loops; l; l = l->next)
            if (l->first == op && l->last == op) return false;
        for (const CMPOP *q = op->next; q; q = q->next) {
            if (uses(q, t)) return false;
            if (writes(q, t)) break;
        }
        // The caller's records that name t may name r while r keeps the
        // value to the end of the chain.
        if (st_->held && st_->held(st_->user, t)) {
            if (writtenafter(op, r)) return false;
            if (st_->rename) st_->rename(st_->user, t, r);
        }
        prev->slot[0] = r;
        remove(op, prev);
        return true;
    }

    static bool replace(CMPOP *q, CMPSYM *r, CMPSYM *s) {
        if (!readsonly(q->code)) return false;
        for (int i = 1; i <= nops(q); i++)
            if (q->slot[i] == r) q->slot[i] = s;
        return true;
    }

    // 6. r = -x: a + r and r + a become a - x, a - r becomes a + x, -r
    // becomes x.
    bool negation(CMPOP *op, CMPOP *prev, bool &removed) {
        CMPSYM *r = op->slot[0], *x = op->slot[1];
        if (r == x) return false;
        bool changed = false;
        const bool all = forward(op, r, {x}, [&](CMPOP *q) {
            if (q->code == kNeg && q->nargs == 1) {
                setassign(q, x);
                return true;
            }
            if (q->nargs != 2 || uses(q, r) != 1) return false;
            if (q->code == kAdd) {
                CMPSYM *a = q->slot[1] == r ? q->slot[2] : q->slot[1];
                q->code = kSub;
                q->slot[1] = a;
                q->slot[2] = x;
                return true;
            }
            if (q->code == kSub && q->slot[2] == r) {
                q->code = kAdd;
                q->slot[2] = x;
                return true;
            }
            return false;
        }, changed);
        removed = dropvalue(op, prev, x, all);
        return changed || removed;
    }

    // 7. r = 1/x or r = -1/x: a * r becomes a / x (r = 1/x), x * r becomes
    // 1 or -1, a / r becomes a * x (r = 1/x), r / r becomes 1.
    bool reciprocal(CMPOP *op, CMPOP *prev, bool &removed) {
        CMPSYM *r = op->slot[0], *x = op->slot[2];
        const bool one = op->slot[1] == cs_->lit_1 || islit(op->slot[1], 1);
        const bool minus = islit(op->slot[1], -1);
        if ((!one && !minus) || r == x) return false;
        bool changed = false, failed = false;
        const bool all = forward(op, r, {x}, [&](CMPOP *q) {
            if (q->nargs != 2) return false;
            if (q->code == kMul && uses(q, r) == 1) {
                CMPSYM *a = q->slot[1] == r ? q->slot[2] : q->slot[1];
                if (a == x) {
                    CMPSYM *lit = one ? cs_->lit_1 : cmplitx(ctx_, -1.0);
                    if (!lit) return failed = true, false;
                    setassign(q, lit);
                    return true;
                }
                if (!one) return false;
                q->code = kDiv;
                q->slot[1] = a;
                q->slot[2] = x;
                return true;
            }
            if (q->code == kDiv && q->slot[1] == r && q->slot[2] == r) {
                setassign(q, cs_->lit_1);
                return true;
            }
            if (q->code == kDiv && one && q->slot[2] == r && q->slot[1] != x) {
                q->code = kMul;
                q->slot[2] = x;
                return true;
            }
            return false;
        }, changed);
        removed = !failed && dropvalue(op, prev, x, all);
        return changed || removed;
    }

    uint32_t key(const CMPOP *op) const {
        const uint32_t n = static_cast<uint32_t>(w_->nbuckets);
        uint64_t k = static_cast<uint32_t>(op->code);
        for (int i = 1; i <= nops(op); i++) {
            const CMPSYM *s = op->slot[i];
            if (s && s->name) k += qkcmp_zhash(s->name, n, static_cast<int>(s->namelen));
        }
        return static_cast<uint32_t>(k % n);
    }

    void enter(CMPOP *op) {
        w_->buckets[key(op)] = op;
        op->flags2 |= kHashed;
        where_[op] = {index_, region_};
    }

    // c computes what op computes, and still holds it where op stands.
    bool same(const CMPOP *c, const CMPOP *op) const {
        if (c == op || c->code != op->code || c->nargs != op->nargs || c->shift != w_->shift) return false;
        if (c->slot[0] == op->slot[0]) return false;
        const uint16_t s2 = c->slot[0]->status2;
        if (s2 != 0 && s2 != op->slot[0]->status2) return false;
        bool equal = true;
        for (int i = 1; i <= nops(op); i++) equal = equal && c->slot[i] == op->slot[i];
        // A sum or product of two operands in the other order is the same
        // number (the hash key does not depend on the order).
        const bool commutes = (op->code == kAdd || op->code == kMul) && op->nargs == 2 &&
                              c->slot[1] == op->slot[2] && c->slot[2] == op->slot[1];
        if (!equal && !commutes) return false;
        auto at = where_.find(c);
        if (at == where_.end() || (at->second.first == index_ && at->second.second != region_)) return false;
        for (const CMPOP *q = c->next; q && q != op; q = q->next)
            for (int i = 0; i <= nops(c); i++)
                if (writes(q, c->slot[i])) return false;
        return true;
    }

    // 8. The same code on the same operands as an operation before.
    bool common(CMPOP *op, CMPOP *prev, bool &removed) {
        CMPOP *c = w_->buckets[key(op)];
        if (!c || !same(c, op)) {
            enter(op);
            return false;
        }
        CMPSYM *r = op->slot[0], *s = c->slot[0];
        bool changed = false;
        const bool all = forward(op, r, {s}, [&](CMPOP *q) { return replace(q, r, s); }, changed);
        removed = dropcopy(op, prev, s, all);
        if (!removed) setassign(op, s);
        return true;
    }
};

}  // namespace

extern "C" {

void cmp_optstmt(CMPDERSTMT *st, GCMP *ctx, CMPOPTWORK **work) {
    if (!st || !ctx || !ctx->cs || !work) return;
    CMPSTATE *cs = ctx->cs;
    if (cs->status && *cs->status) return;
    if (!*work) {
        QKPool *pool = cs->pgmpool;
        const int32_t n = static_cast<int32_t>(qkcmp_zhashsz(1000));
        auto *w = static_cast<CMPOPTWORK *>(cmpalloc(cs, pool, sizeof(CMPOPTWORK), QK_ZEROFILL, CMPMU_OTHER));
        auto *b = w ? static_cast<CMPOP **>(cmpalloc(cs, pool, sizeof(CMPOP *) * static_cast<size_t>(n),
                                                     QK_ZEROFILL, CMPMU_OTHER))
                    : nullptr;
        if (!b) {
            if (w) cmprelease(pool, w, sizeof(CMPOPTWORK), CMPMU_OTHER);
            if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_DER_MEMORY);
            return;
        }
        w->buckets = b;
        w->nbuckets = n;
        w->pool = pool;
        *work = w;
    }
    CMPOPTWORK *w = *work;
    for (int32_t i = 0; i < w->nbuckets; i++) w->buckets[i] = nullptr;
    w->shift = 0;
    w->direction = 0;
    Optimiser o(ctx, w);
    int index = 0;
    for (CMPDERSTMT *p = st; p && index < 2; p = p->second) o.part(p, index++);
    w->loops = nullptr;
}

void cmp_optfree(GCMP *, CMPOPTWORK *work) {
    if (!work) return;
    QKPool *pool = work->pool;
    if (work->buckets) cmprelease(pool, work->buckets, sizeof(CMPOP *) * static_cast<size_t>(work->nbuckets),
                                  CMPMU_OTHER);
    cmprelease(pool, work, sizeof(CMPOPTWORK), CMPMU_OTHER);
}

}  // extern "C"
