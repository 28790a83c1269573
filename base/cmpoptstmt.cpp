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

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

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
constexpr uint8_t kRunFirst = 0x01;     // while the optimiser runs: a run's first operation
constexpr uint8_t kRunLast = 0x02;      // and a run's last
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
// An operation this pass may rewrite: the result numeric, the operands
// numeric, the code pure.
bool eligible(const CMPOP *op) {
    if (!pure(op->code) || !numeric(op->slot[0]) || op->nargs < 1) return false;
    for (int i = 1; i <= nops(op); i++)
        if (!numeric(op->slot[i])) return false;
    return true;
}

constexpr int kNever = INT_MAX;

// What the optimiser needs to know about the chain without walking it
// again for every question: the position of each operation (in its spare
// word, while the optimiser runs; a symbol's index is in its work word),
// which operations assign and which read each symbol, and the hashed
// operations.  The storage is kept from call to call.
struct Tables {
    // An operation that assigns or reads a symbol: a list per symbol and
    // use, in chain order for assignments (a read a rewrite adds goes to
    // the end of its list).
    struct Mark {
        int pos;   // the operation
        int next;  // the symbol's next mark of the same use, -1
        bool live; // false once the operation is gone or no longer uses the symbol so
    };
    struct List {
        int head = -1, tail = -1;
    };
    struct Sym {
        CMPSYM *sym;
        void *work;          // the symbol's work word before the call
        List writes, reads;
        uint32_t key;        // its share of a hash key
        bool keyed;
    };
    struct Entry {
        CMPOP *op;           // null once removed
        uint32_t bucket;
        int part;
        long region;
    };
    std::vector<Mark> marks;
    std::vector<Sym> syms;
    std::vector<int> entryat;     // per position: its Entry, -1
    std::vector<Entry> entries;

    // While a call runs, a symbol's work word holds its index + 1.
    int find(const CMPSYM *s) const {
        const uintptr_t v = reinterpret_cast<uintptr_t>(s->work);
        return v - 1 < syms.size() && syms[v - 1].sym == s ? static_cast<int>(v - 1) : -1;
    }
    int index(CMPSYM *s) {
        const int at = find(s);
        if (at >= 0) return at;
        syms.push_back(Sym{s, s->work, {}, {}, 0, false});
        s->work = reinterpret_cast<void *>(static_cast<uintptr_t>(syms.size()));
        return static_cast<int>(syms.size() - 1);
    }
    void start() {
        syms.clear();
        entries.clear();
    }
    // The work words get their values back.
    void finish() {
        for (size_t k = syms.size(); k-- > 0;) syms[k].sym->work = syms[k].work;
        syms.clear();
    }
};

class Optimiser {
public:
    Optimiser(GCMP *ctx, CMPOPTWORK *w, Tables &t, CMPOP *head) : ctx_(ctx), cs_(ctx->cs), w_(w), t_(t), head_(head) {
        t_.start();
        number();
    }
    // The buckets this call filled are emptied again, so the next call
    // starts from an empty table without clearing all of it.
    ~Optimiser() {
        for (const Tables::Entry &e : t_.entries)
            if (e.op && w_->buckets[e.bucket] == e.op) w_->buckets[e.bucket] = nullptr;
        t_.finish();
    }

    void part(CMPDERSTMT *st, int index) {
        st_ = st;
        index_ = index;
        w_->loops = st->loops;
        for (CMPOPTLOOP *l = st->loops; l; l = l->next) {
            if (l->first) l->first->flags2 |= kRunFirst;
            if (l->last) l->last->flags2 |= kRunLast;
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
    Tables &t_;
    CMPOP *head_;
    CMPDERSTMT *st_ = nullptr;
    int index_ = 0;
    long region_ = 0;

    static bool first(const CMPOP *q) { return q->flags2 & kRunFirst; }
    static bool last(const CMPOP *q) { return q->flags2 & kRunLast; }
    // A position in the chain, borrowed in the operation's widecol while the
    // optimiser runs (given back as 0).
    static int pos(const CMPOP *q) { return static_cast<int>(q->widecol); }

    // Numbers the chain from the call's first operation and records what
    // each operation assigns: its result, and every operand when it may
    // write its operands.  Operations are only removed and rewritten later,
    // never added, and a rewrite never changes what an operation assigns
    // except where remove and coalesce say so: the numbers hold for the call.
    void number() {
        t_.marks.clear();
        int p = 0;
        for (CMPOP *q = head_; q; q = q->next, p++) {
            q->widecol = static_cast<uint32_t>(p);
            if (q->slot[0]) mark(sym(q->slot[0]).writes, p);
            if (!readsonly(q->code))
                for (int i = 1; i <= nops(q); i++)
                    if (q->slot[i]) mark(sym(q->slot[i]).writes, p);
            for (int i = 1; i <= nops(q); i++) readby(q->slot[i], q, i);
        }
        t_.entryat.assign(static_cast<size_t>(p), -1);
    }
    Tables::Sym &sym(CMPSYM *s) { return t_.syms[static_cast<size_t>(t_.index(s))]; }
    void mark(Tables::List &l, int p) {
        const int at = static_cast<int>(t_.marks.size());
        t_.marks.push_back(Tables::Mark{p, -1, true});
        if (l.tail >= 0) t_.marks[static_cast<size_t>(l.tail)].next = at;
        else l.head = at;
        l.tail = at;
    }
    // Operand i of q reads s: one mark per operation (the first operand
    // that names s).
    void readby(CMPSYM *s, const CMPOP *q, int i) {
        if (!s) return;
        for (int k = 1; k < i; k++)
            if (q->slot[k] == s) return;
        mark(sym(s).reads, pos(q));
    }
    // The first live mark of list l after position p, kNever.
    int after(const Tables::List &l, int p) const {
        for (int at = l.head; at >= 0; at = t_.marks[static_cast<size_t>(at)].next) {
            const Tables::Mark &m = t_.marks[static_cast<size_t>(at)];
            if (m.live && m.pos > p) return m.pos;
        }
        return kNever;
    }
    // The position of the next operation after position p that assigns s.
    int nextwrite(const CMPSYM *s, int p) const {
        const int k = s ? t_.find(s) : -1;
        return k < 0 ? kNever : after(t_.syms[static_cast<size_t>(k)].writes, p);
    }
    // Whether an operation after position p reads s.
    bool readafter(const CMPSYM *s, int p) const {
        const int k = s ? t_.find(s) : -1;
        if (k < 0) return false;
        for (int at = t_.syms[static_cast<size_t>(k)].reads.head; at >= 0; at = t_.marks[static_cast<size_t>(at)].next) {
            const Tables::Mark &m = t_.marks[static_cast<size_t>(at)];
            if (m.live && m.pos > p) return true;
        }
        return false;
    }
    // The last position that reads s.
    int lastread(const CMPSYM *s) const {
        const int k = s ? t_.find(s) : -1;
        int last = -1;
        if (k >= 0)
            for (int at = t_.syms[static_cast<size_t>(k)].reads.head; at >= 0; at = t_.marks[static_cast<size_t>(at)].next) {
                const Tables::Mark &m = t_.marks[static_cast<size_t>(at)];
                if (m.live) last = std::max(last, m.pos);
            }
        return last;
    }
    // The operands of an operation before a rewrite; reread tells the
    // read lists what changed.
    struct Operands {
        CMPSYM *slot[4];
        std::vector<CMPSYM *> more;
        int n = 0;
        CMPSYM *at(int i) const { return i < 4 ? slot[i] : more[static_cast<size_t>(i - 4)]; }
    };
    Operands before_, rewrite_;
    bool snapped_ = false;  // before_ holds the visited operation's operands
    // Keeps the visited operation's operands before the first change to it.
    void snap(const CMPOP *op) {
        if (!snapped_) operands(op, before_);
        snapped_ = true;
    }
    static void operands(const CMPOP *q, Operands &o) {
        o.n = nops(q);
        o.more.clear();
        for (int i = 0; i < o.n; i++) {
            if (i < 4) o.slot[i] = q->slot[i + 1];
            else o.more.push_back(q->slot[i + 1]);
        }
    }
    static bool names(const CMPOP *q, const CMPSYM *s) { return s && uses(q, s) > 0; }
    static bool named(const Operands &o, const CMPSYM *s) {
        for (int i = 0; i < o.n; i++)
            if (o.at(i) == s) return true;
        return false;
    }
    // q (null: removed) read the operands o before: the symbols it no longer
    // reads lose its mark, those it reads now gain one.
    void reread(const CMPOP *q, int p, const Operands &o) {
        for (int i = 0; i < o.n; i++) {
            CMPSYM *s = o.at(i);
            if (!s || (q && names(q, s))) continue;
            const int k = t_.find(s);
            if (k < 0) continue;
            for (int at = t_.syms[static_cast<size_t>(k)].reads.head; at >= 0; at = t_.marks[static_cast<size_t>(at)].next)
                if (t_.marks[static_cast<size_t>(at)].pos == p) t_.marks[static_cast<size_t>(at)].live = false;
        }
        if (!q) return;
        for (int i = 1; i <= nops(q); i++) {
            CMPSYM *s = q->slot[i];
            bool seen = !s || named(o, s);
            for (int k = 1; k < i && !seen; k++) seen = q->slot[k] == s;
            if (!seen) mark(sym(s).reads, p);
        }
    }
    bool writtenafter(const CMPOP *op, const CMPSYM *s) const { return nextwrite(s, pos(op)) != kNever; }
    // s's assignment at position from moves to position to (-1: it goes).
    void moved(const CMPSYM *s, int from, int to) {
        const int k = s ? t_.find(s) : -1;
        if (k < 0) return;
        for (int at = t_.syms[static_cast<size_t>(k)].writes.head; at >= 0; at = t_.marks[static_cast<size_t>(at)].next) {
            Tables::Mark &x = t_.marks[static_cast<size_t>(at)];
            if (!x.live || x.pos != from) continue;
            if (to < 0) x.live = false;
            else x.pos = to;
        }
    }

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
            if (this->first(op)) region_++;
            const bool atend = op == st_->end;
            CMPOP *next = op->next;
            const bool endsrun = last(op);
            const bool removed = visit(op, prev, hashonly, first, changed);
            if (!removed) prev = op;
            if (endsrun) region_++;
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
            if (eligible(op)) enter(op, key(op));
            return false;
        }
        const int p = pos(op);
        snapped_ = false;
        bool did = false;
        bool el = eligible(op);
        if (op->nargs == 2 && el) did = fold(op) || signs(op);
        if (did) el = eligible(op);
        bool removed = false;
        if (op->code == kAssign && op->nargs == 1) did = copy(op, prev, removed) || did;
        else if (op->code == kNeg && op->nargs == 1 && el) did = negation(op, prev, removed) || did;
        else if (op->code == kDiv && op->nargs == 2 && el) did = reciprocal(op, prev, removed) || did;
        if (!did && first && el) did = common(op, prev, removed);
        changed = changed || did;
        if (snapped_) reread(removed ? nullptr : op, p, before_);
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
        snap(op);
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
        snap(op);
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
    // assigned again.  True when f rewrote every such use.  A rewrite only
    // changes what an operation reads, never what it assigns; once every
    // read so far is rewritten, the reads left are the count of later reads.
    template <class F> bool forward(CMPOP *op, CMPSYM *r, std::initializer_list<CMPSYM *> keep, F f,
                                    bool &changed) {
        const int rw = nextwrite(r, pos(op));
        int kw = kNever;
        for (CMPSYM *k : keep) kw = std::min(kw, nextwrite(k, pos(op)));
        // Rewrites only take reads of r away: past its last read so far
        // there is nothing left to do.
        const int lr = lastread(r);
        bool all = true, reach = !last(op);
        CMPOP *q = op->next;
        for (; q && reach; q = q->next) {
            if (first(q)) break;
            if (all && rw == kNever && pos(q) > lr) return true;
            if (uses(q, r)) {
                operands(q, rewrite_);
                if (f(q)) {
                    changed = true;
                    reread(q, pos(q), rewrite_);
                } else {
                    all = false;
                }
            }
            if (pos(q) == rw) return all;
            if (pos(q) == kw || last(q)) reach = false;
        }
        if (!all) return false;
        if (rw == kNever) return !q || !readafter(r, pos(q) - 1);
        for (; q; q = q->next) {
            if (uses(q, r)) return false;
            if (pos(q) == rw) break;
        }
        return true;
    }

    bool removable(CMPOP *op, CMPOP *prev) const {
        CMPSYM *r = op->slot[0];
        if (!prev || !r || r->kind != 't' || (r->flag1 & SYM_F1_GENNED)) return false;
        for (CMPOPTLOOP *l = st_->loops; l; l = l->next)
            if (l->first == op && l->last == op) return false;
        return true;
    }

    // Removes the visited operation.
    void remove(CMPOP *op, CMPOP *prev) {
        snap(op);
        prev->next = op->next;
        for (CMPOPTLOOP *l = st_->loops; l; l = l->next) {
            if (l->first == op) l->first = op->next;
            if (l->last == op) l->last = prev;
        }
        if (first(op) && op->next) op->next->flags2 |= kRunFirst;
        if (last(op)) prev->flags2 |= kRunLast;
        if (st_->end == op) st_->end = prev;
        const size_t p = static_cast<size_t>(pos(op));
        moved(op->slot[0], pos(op), -1);
        if (!readsonly(op->code))
            for (int i = 1; i <= nops(op); i++) moved(op->slot[i], pos(op), -1);
        if (const int e = t_.entryat[p]; e >= 0 && t_.entries[static_cast<size_t>(e)].op == op) {
            Tables::Entry &x = t_.entries[static_cast<size_t>(e)];
            if (w_->buckets[x.bucket] == op) w_->buckets[x.bucket] = nullptr;
            x.op = nullptr;
            t_.entryat[p] = -1;
        }
        op->next = nullptr;
        op->widecol = 0;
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
            first(op) || last(prev))
            return false;
        for (CMPOPTLOOP *l = st_->loops; l; l = l->next)
            if (l->first == op && l->last == op) return false;
        const int tw = nextwrite(t, pos(op));
        if (tw == kNever) {
            if (readafter(t, pos(op))) return false;
        } else {
            for (const CMPOP *q = op->next; q; q = q->next) {
                if (uses(q, t)) return false;
                if (pos(q) == tw) break;
            }
        }
        // The caller's records that name t may name r while r keeps the
        // value to the end of the chain.
        if (st_->held && st_->held(st_->user, t)) {
            if (writtenafter(op, r)) return false;
            if (st_->rename) st_->rename(st_->user, t, r);
        }
        prev->slot[0] = r;
        // prev assigns r now: op's assignment of r moves to prev's position
        // (no operation stands between them), and prev's of t goes.
        moved(t, pos(prev), -1);
        moved(r, pos(op), pos(prev));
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

    uint32_t key(const CMPOP *op) {
        const uint32_t n = static_cast<uint32_t>(w_->nbuckets);
        uint64_t k = static_cast<uint32_t>(op->code);
        for (int i = 1; i <= nops(op); i++) {
            CMPSYM *s = op->slot[i];
            if (!s || !s->name) continue;
            Tables::Sym &y = t_.syms[static_cast<size_t>(t_.index(s))];
            if (!y.keyed) {
                y.key = static_cast<uint32_t>(qkcmp_zhash(s->name, n, static_cast<int>(s->namelen)));
                y.keyed = true;
            }
            k += y.key;
        }
        return static_cast<uint32_t>(k % n);
    }

    void enter(CMPOP *op, uint32_t b) {
        w_->buckets[b] = op;
        op->flags2 |= kHashed;
        int &e = t_.entryat[static_cast<size_t>(pos(op))];
        if (e < 0 || t_.entries[static_cast<size_t>(e)].op != op) {
            e = static_cast<int>(t_.entries.size());
            t_.entries.push_back(Tables::Entry{op, b, index_, region_});
        } else {
            t_.entries[static_cast<size_t>(e)] = Tables::Entry{op, b, index_, region_};
        }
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
        const int e = t_.entryat[static_cast<size_t>(pos(c))];
        if (e < 0 || t_.entries[static_cast<size_t>(e)].op != c) return false;
        const Tables::Entry &at = t_.entries[static_cast<size_t>(e)];
        if (at.part == index_ && at.region != region_) return false;
        for (int i = 0; i <= nops(c); i++)
            if (nextwrite(c->slot[i], pos(c)) < pos(op)) return false;
        return true;
    }

    // 8. The same code on the same operands as an operation before.
    bool common(CMPOP *op, CMPOP *prev, bool &removed) {
        const uint32_t b = key(op);
        CMPOP *c = w_->buckets[b];
        if (!c || !same(c, op)) {
            enter(op, b);
            return false;
        }
        CMPSYM *r = op->slot[0], *s = c->slot[0];
        bool changed = false;
        const bool all = forward(op, r, {s}, [&](CMPOP *q) { return replace(q, r, s); }, changed);
        removed = dropcopy(op, prev, s, all);
        if (!removed) {
            snap(op);
            setassign(op, s);
        }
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
    w->shift = 0;
    w->direction = 0;
    if (!w->scratch) w->scratch = new (std::nothrow) Tables;
    if (!w->scratch) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_DER_MEMORY);
        return;
    }
    {
        Optimiser o(ctx, w, *static_cast<Tables *>(w->scratch), st->first);
        int index = 0;
        for (CMPDERSTMT *p = st; p && index < 2; p = p->second) o.part(p, index++);
    }
    // The marks of the runs and the positions go again.
    for (CMPOP *q = st->first; q; q = q->next) {
        q->flags2 &= static_cast<uint8_t>(~(kRunFirst | kRunLast));
        q->widecol = 0;
    }
    w->loops = nullptr;
}

void cmp_optfree(GCMP *, CMPOPTWORK *work) {
    if (!work) return;
    QKPool *pool = work->pool;
    delete static_cast<Tables *>(work->scratch);
    if (work->buckets) cmprelease(pool, work->buckets, sizeof(CMPOP *) * static_cast<size_t>(work->nbuckets),
                                  CMPMU_OTHER);
    cmprelease(pool, work, sizeof(CMPOPTWORK), CMPMU_OTHER);
}

}  // extern "C"
