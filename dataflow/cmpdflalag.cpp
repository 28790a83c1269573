// Lag lists: for each variable the program reads but never assigns, the
// distances (in observations) at which its past values are needed, with
// the largest.  Distances add up along chains of assignments: when z's
// statement reads y 3 observations back and y's reads x 2 back, x's list
// holds 0, 2, 3 and 5.
//
// The folding over dependents is a walk over every chain; a dependent's
// own result does not depend on the chain that reaches it unless a cycle
// was cut below it, so each acyclic result is computed once and kept
// (without that, diamonds of dependents make the walk exponential).
#include <algorithm>
#include <cstring>
#include <vector>

#include "dataflow/cmpdfla.h"
#include "dataflow/cmpdflarows.h"

namespace {

constexpr int kMaxDist = CMPDF_LAGSET_BITS - 1;

struct LagSet {
    uint8_t bits[20] = {};
    int max = 0;
    void add(int k) {
        if (k >= 0 && k <= kMaxDist) bits[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
    }
    bool has(int k) const { return k >= 0 && k <= kMaxDist && (bits[k / 8] & (0x80 >> (k % 8))); }
};

struct Memo {
    LagSet result;
    bool known = false;
};

class Lists {
public:
    Lists(CMPSTATE *cs, CMPDFLARES *r) : cs_(cs), r_(r), memo_(static_cast<size_t>(r->nindex)),
                                         onchain_(static_cast<size_t>(r->nindex), 0) {}

    void list(CMPSYM *v) {
        if (!takespart(v)) return;
        const int64_t k = v->dep;
        LagSet own = ownset(v);
        LagSet res = own;
        onchain_[k] = 1;
        bool clean = true;
        eachdependent(k, [&](int64_t d) { fold(own, res, d, clean); });
        onchain_[k] = 0;
        if (res.max > 0) store(v, res);
    }

private:
    CMPSTATE *cs_;
    CMPDFLARES *r_;
    std::vector<Memo> memo_;
    std::vector<uint8_t> onchain_;

    bool takespart(CMPSYM *s) const {
        if (!s || s->dep == CMP_NODEP || s->dep < 0 || s->dep >= r_->nindex) return false;
        const CMPDFIDX &e = r_->index[s->dep];
        return e.isdep == 1 || e.islagdep == 1;
    }
    static LagSet ownset(CMPSYM *s) {
        LagSet l;
        if (s && s->lag && s->lag->info) {
            std::memcpy(l.bits, s->lag->info->lagset, sizeof l.bits);
            l.max = s->lag->info->maxused;
        } else {
            l.add(0);
        }
        return l;
    }
    void store(CMPSYM *v, const LagSet &res) {
        // A variable read only at lag 0 by statements whose own values are
        // lagged gets its records here.
        if (!cmpdfla_laginfo(cs_, cmpdfla_lagrec(cs_, v))) {
            if (cs_->status && *cs_->status == 0) *cs_->status = CMP_ST_NOMEM;
            return;
        }
        std::memcpy(v->lag->info->lagset, res.bits, sizeof res.bits);
        v->lag->info->maxused = static_cast<int16_t>(std::min(res.max, 32767));
    }
    template <class F> void eachdependent(int64_t k, F f) {
        for (int64_t row = 0; row < r_->nrows; row++)
            if (dfla::hasdep(r_, row, k)) f(row);
        if (const uint64_t *m = r_->lagmat)
            for (int64_t row = 0; row < r_->nrows; row++)
                if ((m[row * r_->wpr + (k >> 6)] >> (k & 63)) & 1) f(row);
    }
    // The result of dependent d (its own set folded with its dependents').
    LagSet resultof(int64_t d, bool &clean) {
        if (memo_[d].known) return memo_[d].result;
        CMPSYM *s = r_->index[d].owner;
        LagSet own = ownset(s);
        LagSet res = own;
        onchain_[d] = 1;
        bool mine = true;
        eachdependent(d, [&](int64_t e) { fold(own, res, e, mine); });
        onchain_[d] = 0;
        if (mine) {
            memo_[d].result = res;
            memo_[d].known = true;
        } else {
            clean = false;
        }
        return res;
    }
    void fold(const LagSet &own, LagSet &res, int64_t d, bool &clean) {
        CMPSYM *s = r_->index[d].owner;
        if (onchain_[d]) {  // a cycle: cut here
            clean = false;
            return;
        }
        if (!takespart(s)) return;
        LagSet rd = resultof(d, clean);
        const int n = std::min(kMaxDist, rd.max);
        if (own.max > 0) {
            const int h = std::min(kMaxDist, own.max);
            for (int j = 0; j <= n; j++) {
                if (!rd.has(j)) continue;
                res.add(j);
                for (int k = 1; k <= h; k++)
                    if (own.has(k) && j + k <= kMaxDist) res.add(j + k);
            }
            res.max = std::max(res.max, rd.max + own.max);
        } else {
            for (int j = 1; j <= n; j++)
                if (rd.has(j)) res.add(j);
            res.max = std::max(res.max, rd.max);
        }
    }
};

}  // namespace

extern "C" {

int cmpdfla_lagbit(const CMPLAGINFO *li, int k) {
    return li && k >= 0 && k <= kMaxDist && (li->lagset[k / 8] & (0x80 >> (k % 8))) ? 1 : 0;
}

void cmpdfla_laglists(CMPSTATE *cs, GCMP *ctx) {
    (void)ctx;
    CMPDFLARES *r = cmpdfla_res(cs);
    if (!r || r->nindex == 0) return;
    Lists lists(cs, r);
    for (CMPSYM *s = cs->var_head; s; s = s->chain)
        if (!(s->flag1 & SYM_F1_DEF)) lists.list(s);
    for (CMPSYM *a = cs->arr_head; a; a = a->chain)
        if (!(a->flag1 & SYM_F1_DEF)) lists.list(a);
}

}  // extern "C"
