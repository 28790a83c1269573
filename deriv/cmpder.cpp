// The derivative request and its drivers.  A request walks the statements
// of the program after dataflow analysis: every assignment whose target
// depends on a with-respect-to variable and reaches an of-variable is
// differentiated operation by operation (derstmt), the derivative code
// appended behind the statement's own operations in one block per
// variable.  A request of set s > 1 differentiates the blocks of set s - 1
// again, so second and third derivatives come from differentiating
// derivative code; in second-derivative mode each pair of variables is
// differentiated once (the variables before a block's own are skipped).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmphash.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "deriv/cmpderwork.h"
#include "front/cmpcust.h"
#include "front/qkcmpobj.h"
#include "runtime/cmpfunc.h"

#define CMPSTMT_OWNLAST(st) (*(CMPOP **)&(st)->further[13])

namespace der {

State *state(CMPSTATE *cs, bool make) {
    CMPDERAREA *a = make ? cmpdfla_area(cs) : (cs ? static_cast<CMPDERAREA *>(cs->derext) : nullptr);
    if (!a) return nullptr;
    if (!a->der && make) a->der = cmpalloc(cs, cs->mainpool, sizeof(State), QK_ZEROFILL, CMPMU_OTHER);
    return static_cast<State *>(a->der);
}

namespace {

enum : uint16_t { kAssign = 1, kIf = 2, kDo = 3, kCall = 4, kLink = 6, kElse = 9, kEnd = 10, kSelect = 15,
                  kWhen = 16, kOtherwise = 17 };
constexpr uint8_t kJumpTarget = 0x80;

QKPool *newpool(const char32_t *name) {
    QKHandle *h = Exported_QKHandle;
    QKPoolParams params{};
    return h && h->createPool ? h->createPool(h, &params, nullptr, reinterpret_cast<const QKChar *>(name)) : nullptr;
}

void memfail(Work &w) {
    if (w.ctx->errjnl) qklStatusToJnl(w.ctx->errjnl, QK_LVL_ERROR, QKCMP_DER_MEMORY2);
    setstatus(w.cs, CMP_ST_NOMEM);
}

int position(const std::vector<CMPSYM *> &v, CMPSYM *s) {
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] == s) return static_cast<int>(i);
    return -1;
}

bool depends(Work &w, CMPSYM *a, CMPSYM *b) { return a && b && (a == b || dependson(w, a, b)); }

CMPOP *ownlast(CMPSTMT *s) { return CMPSTMT_OWNLAST(s) ? CMPSTMT_OWNLAST(s) : s->lastop; }

// A SUBROUTINE call with an output that is assigned elsewhere too and has
// no derivative of this request yet: like such a target, it gets its entry
// from the call's rule again (a higher set reads it in the differences of
// the set below).
bool outputwithout(Work &w, const CMPOP *op) {
    if (op->code >= 0) return false;
    CMPFUNC *f = cmpfun_byid(w.ctx, -op->code);
    if (!f || (f->result && (f->rtype == 'n' || f->rtype == ' '))) return false;
    const int np = static_cast<int>(f->params.count);
    for (int i = 1; i <= op->nargs && i <= static_cast<int>(op->nslots) && i <= np; i++) {
        auto *p = static_cast<CMPSYM *>(f->params.items[i - 1]);
        CMPSYM *a = op->slot[i];
        if (!p || !(p->flag3 & SYM_F3_OUTARGS) || !a || a->type != 'n') continue;
        auto without = [&](CMPSYM *v) {
            return v && v->kind == 'v' && (v->flag2 & SYM_F2_COMPLEX) && derfind(w, v) == w.cs->lit_0;
        };
        if (without(a)) return true;
        // An output array's elements.
        auto *d = a->kind == 'a' ? static_cast<CMPARRAY *>(a->value) : nullptr;
        for (uint64_t k = 0; d && d->symlist && k < d->n; k++)
            if (without(d->symlist[k])) return true;
    }
    return false;
}

// Differentiates the operations first..last with respect to the current
// variable (the block of the current statement is w.wrt[cur].block).
void walk(Work &w, CMPOP *first, CMPOP *last) {
    for (CMPOP *op = first; op && !failed(w); op = op->next) {
        w.op = op;
        w.y = op->slot[0];
        const bool again = (w.y && op->nargs > 0 && op->nargs != static_cast<uint16_t>(-1) &&
                            (w.y->flag2 & SYM_F2_COMPLEX) && derfind(w, w.y) == w.cs->lit_0) ||
                           (w.blockdone && outputwithout(w, op));
        if (!w.blockdone || again) {
            // Only an operation spliced by this operation's own rule may be
            // redirected into the derivative variable: one spliced before
            // may hold a temporary's derivative that the table names.
            w.spliced = false;
            w.lastspliced = nullptr;
            const int code = op->code >= 1000 ? 500 : op->code;
            // The installed-code class keeps its own code for the rules.
            if (check_op(w, code == 500 ? op->code : code) == 2) derop(w);
        }
        if (op == last) break;
    }
    w.op = nullptr;
}

void startstmt(Work &w) {
    for (Wrt &r : w.wrt) std::fill(std::begin(r.temps), std::end(r.temps), nullptr);
    w.temppos = 0;
    w.fdiffnoted = false;
    w.lagdepth = 0;
}

// The statement optimiser over a statement's derivative code: its own
// operations form the first part, entered into the optimiser's hash but
// never rewritten (its values and missing-value notes stay those of the
// program without derivatives); the derivative code behind them is the
// second part, and each derivative block is a run the optimiser keeps in
// place.  Long-term entries that name a removed temporary name its
// replacement.
void blockruns(Block *b, std::vector<std::pair<Block *, CMPOPTLOOP>> &runs) {
    for (; b; b = b->next) {
        runs.push_back({b, CMPOPTLOOP{nullptr, b->first, b->last}});
        blockruns(b->derived, runs);
    }
}

int heldentry(void *user, CMPSYM *r) {
    for (auto *e = static_cast<Entry *>(CMPSTMT_DERENTS(static_cast<CMPSTMT *>(user))); e; e = e->snext)
        if (e->der == r) return 1;
    return 0;
}

void renameentries(void *user, CMPSYM *r, CMPSYM *to) {
    for (auto *e = static_cast<Entry *>(CMPSTMT_DERENTS(static_cast<CMPSTMT *>(user))); e; e = e->snext)
        if (e->der == r) e->der = to;
}

void optimise(Work &w, CMPSTMT *s) {
    CMPOP *own = ownlast(s);
    if (!own || own == s->lastop || !own->next || failed(w)) return;
    std::vector<std::pair<Block *, CMPOPTLOOP>> runs;
    blockruns(static_cast<Block *>(CMPSTMT_DERBLKS(s)), runs);
    for (size_t i = 0; i + 1 < runs.size(); i++) runs[i].second.next = &runs[i + 1].second;
    CMPDERSTMT code{};
    code.first = own->next;
    code.end = s->lastop;
    code.loops = runs.empty() ? nullptr : &runs.front().second;
    code.held = heldentry;
    code.rename = renameentries;
    code.user = s;
    CMPDERSTMT value{};
    value.first = s->firstop;
    value.end = own;
    value.second = &code;
    value.flags = CMPOPT_DONE;
    cmp_optstmt(&value, w.ctx, &w.opt);
    s->lastop = code.end;
    for (auto &[b, run] : runs) {
        b->first = run.first;
        b->last = b->latest = run.last;
    }
}

}  // namespace

Work::~Work() {
    if (opt) cmp_optfree(ctx, opt);
}

void derstmt(Work &w, CMPSTMT *s) {
    startstmt(w);
    optimise(w, s);
    if (!CMPSTMT_OWNLAST(s)) CMPSTMT_OWNLAST(s) = s->lastop;
    // Derivatives earlier requests recorded for this statement.
    for (auto *e = static_cast<Entry *>(CMPSTMT_DERENTS(s)); e; e = e->snext) {
        for (size_t i = 0; i < w.wrt.size(); i++) {
            if (w.wrt[i].sym != e->wrt) continue;
            Wrt &r = w.wrt[i];
            Entry **tab = e->var && e->var->kind == 't' ? r.temps : r.table;
            const uint32_t b = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(e->var) >> 4) %
                                                     (tab == r.temps ? kTempBuckets : kBuckets));
            bool there = false;
            for (Entry *x = tab[b]; x; x = x->next) there = there || x == e;
            if (!there) {
                e->next = tab[b];
                tab[b] = e;
            }
        }
    }
    w.stmt = s;
    w.source = nullptr;
    w.chainhead = reinterpret_cast<Block **>(&CMPSTMT_DERBLKS(s));
    const int start = w.ninserted;
    for (size_t i = 0; i < w.wrt.size() && !failed(w); i++) {
        Wrt &r = w.wrt[i];
        r.block = nullptr;
        for (Block *b = *w.chainhead; b; b = b->next)
            if (b->var == r.sym) r.block = b;
        if (!r.dep) continue;
        w.cur = static_cast<int>(i);
        w.V = r.sym;
        w.blockdone = r.block && r.block->seq == w.seq;
        w.insert = s->lastop;
        walk(w, s->firstop, ownlast(s));
    }
    // Higher sets differentiate the derivative code of the lower ones.
    Block *level = static_cast<Block *>(CMPSTMT_DERBLKS(s));
    for (int l = 2; l <= w.set && level && !failed(w); l++) {
        std::vector<Block *> blocks;
        for (Block *b = level; b; b = b->next)
            if (!(b->set == w.set && b->seq == w.seq)) blocks.push_back(b);
        Block *head = level;
        for (Block *b : blocks) {
            const int own = position([&] {
                std::vector<CMPSYM *> v;
                for (Wrt &r : w.wrt) v.push_back(r.sym);
                return v;
            }(), b->var);
            if (w.second && own < 0) continue;
            w.source = b;
            w.chainhead = &head->derived;
            w.lagdepth = 0;
            for (size_t i = 0; i < w.wrt.size() && !failed(w); i++) {
                if (w.second && static_cast<int>(i) < own) continue;
                Wrt &r = w.wrt[i];
                if (!r.dep) continue;
                // A derived block of this variable made by a request of a
                // lower set already holds these derivatives: its entries came
                // back with the statement's, and nothing is spliced again.
                r.block = nullptr;
                bool earlier = false;
                for (Block *d = head->derived; d; d = d->next) {
                    if (d->var != r.sym) continue;
                    if (d->set == w.set && d->seq == w.seq) r.block = d;
                    else if (d->set < w.set) earlier = true;
                }
                if (earlier) continue;
                w.cur = static_cast<int>(i);
                w.V = r.sym;
                w.blockdone = false;
                w.insert = s->lastop;
                walk(w, b->first, b->last);
            }
        }
        level = head->derived;
        // Only blocks made before this level started count for the next.
        while (level && level->set == w.set && level->seq == w.seq && l == w.set) level = level->next;
    }
    w.source = nullptr;
    if (w.ninserted > start) CMPSTMT_DFMARKS(s) |= CMPDF_ST_DER;
    optimise(w, s);
}

void derprog(Work &w) {
    CMPSTATE *cs = w.cs;
    for (CMPSTMT *s = cs->sthead[0]; s && !failed(w); s = s->next) {
        if (s->stflags & kJumpTarget) {
            w.linkseen = true;
            clearmasks(w);
        }
        switch (s->kind) {
        case kAssign: {
            CMPSYM *lhs = CMPSTMT_TARGET(s);
            if (s->lastop && s->lastop->code == 300 && s->lastop->slot[0]) lhs = s->lastop->slot[0];
            if (!lhs || lhs->dep == CMP_NODEP) break;
            bool onwrt = false, reaches = false;
            for (Wrt &r : w.wrt) {
                r.dep = depends(w, lhs, r.sym);
                onwrt = onwrt || r.dep;
            }
            for (CMPSYM *o : w.of) reaches = reaches || depends(w, o, lhs) || o->dep == lhs->dep;
            if (!onwrt) break;
            if (!reaches && !(w.set > 1 && (CMPSTMT_DFMARKS(s) & CMPDF_ST_DER))) break;
            if (w.set == 1) lhs->flag3 |= SYM_F3_DER;
            derstmt(w, s);
            break;
        }
        case kCall: {
            CMPOP *op = s->firstop;
            while (op && op->code >= 0 && op != s->lastop) op = op->next;
            CMPFUNC *f = op && op->code < 0 ? cmpfun_byid(w.ctx, -op->code) : nullptr;
            if (!f || f->result) break;
            const int np = static_cast<int>(f->params.count);
            bool any = false;
            for (Wrt &r : w.wrt) r.dep = false;
            for (int i = 1; i <= op->nargs && i <= np; i++) {
                auto *p = static_cast<CMPSYM *>(f->params.items[i - 1]);
                CMPSYM *a = op->slot[i];
                if (!p || !(p->flag3 & SYM_F3_OUTARGS) || !a) continue;
                bool on = false, reach = false;
                for (Wrt &r : w.wrt)
                    if (depends(w, a, r.sym)) r.dep = on = true;
                for (CMPSYM *o : w.of) reach = reach || depends(w, o, a);
                if (on || reach) {
                    a->flag3 |= SYM_F3_DER;
                    any = true;
                }
            }
            if (!any && w.set == 1) break;
            derstmt(w, s);
            break;
        }
        case kIf:
        case kElse:
        case kWhen:
        case kOtherwise:
            w.branchhead = true;
            continue;
        case kDo:
        case kSelect:
            w.depth++;
            w.levelmask = static_cast<uint16_t>(0xFFFF >> std::min(15, w.depth));
            w.levelbit = static_cast<uint16_t>(0x8000 >> std::min(15, w.depth));
            w.branchhead = false;
            if (s->kind == kDo && s->dorecs && w.outerloop == 0) {
                w.outerloop = w.depth;
                clearmasks(w);
            }
            continue;
        case kLink:
            w.linkseen = true;
            clearmasks(w);
            break;
        case kEnd:
            if (w.masksinuse && w.depth <= 15)
                for (Wrt &r : w.wrt)
                    for (Entry *b : r.table)
                        for (Entry *e = b; e; e = e->next)
                            e->zmask &= static_cast<uint16_t>(~(0xFFFF >> w.depth));
            if (w.depth > 0) w.depth--;
            w.levelmask = static_cast<uint16_t>(0xFFFF >> std::min(15, w.depth));
            w.levelbit = static_cast<uint16_t>(0x8000 >> std::min(15, w.depth));
            w.branchhead = false;
            if (w.outerloop > w.depth) w.outerloop = 0;
            if (w.depth == 0) w.masksinuse = false;
            continue;
        default:
            break;
        }
        w.branchhead = false;
    }
}

void setup_return(Work &w, CMPDERRES *res) {
    struct Item {
        CMPSYM *d;
        int of, wrt;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < w.wrt.size(); i++)
        for (Entry *b : w.wrt[i].table)
            for (Entry *e = b; e; e = e->next) {
                if (e->der == w.cs->lit_0 || e->wrt != w.wrt[i].sym) continue;
                for (size_t k = 0; k < w.of.size(); k++)
                    if (w.of[k] == e->var) items.push_back({e->der, static_cast<int>(k), static_cast<int>(i)});
            }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item &a, const Item &b) { return a.of != b.of ? a.of < b.of : a.wrt < b.wrt; });
    // Entries met twice (a long-term entry entered again) count once.
    items.erase(std::unique(items.begin(), items.end(),
                            [](const Item &a, const Item &b) { return a.of == b.of && a.wrt == b.wrt; }),
                items.end());
    QKPool *pool = w.cs->mainpool;
    res->pool = pool;
    auto ints = [&](size_t n) {
        return static_cast<int32_t *>(cmpalloc(w.cs, pool, (n ? n : 1) * sizeof(int32_t), QK_ZEROFILL, CMPMU_LIST));
    };
    res->ofindex = ints(items.size());
    res->wrtindex = ints(items.size());
    res->ofcount = ints(w.of.size());
    res->wrtcount = ints(w.wrt.size());
    if (!res->ofindex || !res->wrtindex || !res->ofcount || !res->wrtcount) {
        setstatus(w.cs, CMP_ST_FAIL);
        return;
    }
    for (size_t i = 0; i < items.size(); i++) {
        cmplst(&res->dersyms, items[i].d, w.ctx);
        res->ofindex[i] = items[i].of;
        res->wrtindex[i] = items[i].wrt;
        res->ofcount[items[i].of]++;
        res->wrtcount[items[i].wrt]++;
    }
}

// Pools, the derivative hash table, the name prefix and the lists of a
// request; false (status set) when it cannot run.  counted: the request
// takes its sequence number from the set's counter.
bool prepare(Work &w, CMPLIST *ofvars, CMPLIST *wrtvars, int set, int seq, int kind, int guard, bool second,
             bool counted, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    State *st = state(cs, true);
    w.ctx = ctx;
    w.cs = cs;
    w.st = st;
    if (!st) {
        memfail(w);
        return false;
    }
    // A higher set differentiates the derivative code of the set below
    // through its block records: after cmpder_tfree dropped them there is
    // nothing to build on, and the request fails instead of answering no
    // derivatives.
    if (set > 1 && st->released && st->counter[set - 1] == 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Derivatives of set %d cannot be taken: the derivative code of set %d was released.", set,
                      set - 1);
        cmpdfla_error(ctx, text);
        setstatus(cs, CMP_ST_FAIL);
        return false;
    }
    if (counted) st->counter[set] = seq;
    if (!st->temp) st->temp = newpool(U"CMPDerTemp");
    if (!st->temp) {
        memfail(w);
        return false;
    }
    if (!cs->derhash || cs->nderbuckets < 1) {
        if (set > 1) {
            setstatus(cs, CMP_ST_FAIL);
            return false;
        }
        // Room for a derivative of every statement and variable: the table
        // holds every derivative symbol and temporary of all requests.
        int64_t n = 5 * ((ofvars ? ofvars->count : 0) + (wrtvars ? wrtvars->count : 0));
        int64_t stmts = 0;
        for (CMPSTMT *s = cs->sthead[0]; s; s = s->next) stmts++;
        n = std::max(n, stmts * (wrtvars ? wrtvars->count : 1));
        n = std::clamp<int64_t>(n, 101, 1 << 20);
        uint32_t size = cs->arr_count >= 2 ? 60013 : cs->arr_count == 1 ? 16001 : qkcmp_zhashsz(n);
        cs->derhash = static_cast<CMPSYM **>(cmpalloc(cs, cs->mainpool, size * sizeof(CMPSYM *), QK_ZEROFILL, CMPMU_OTHER));
        if (!cs->derhash) {
            memfail(w);
            return false;
        }
        cs->nderbuckets = static_cast<int32_t>(size);
    }
    w.set = set;
    w.seq = seq;
    w.kind = kind;
    w.guard = guard;
    // Partner mode: the host puts the values of integrated derivatives in
    // place, so derivatives of variables assigned later are read, not zero.
    if (kind != 'd') {
        for (CMPSYM *s = cs->var_head; s && !w.partner; s = s->chain) w.partner = s->flag3 & CMPDF_F3_PARTNER;
        for (int n = 0; n < CMP_NSTLISTS && !w.partner; n++)
            for (int64_t i = 0; i < st->seg[n].count && !w.partner; i++)
                w.partner = static_cast<CMPSYM *>(st->seg[n].items[i])->flag3 & CMPDF_F3_PARTNER;
    }
    w.second = second;
    std::snprintf(w.prefix, sizeof w.prefix, "@%ddt%d_", set % 10, seq);
    w.prefixlen = static_cast<int>(std::strlen(w.prefix));
    for (int64_t i = 0; ofvars && i < ofvars->count; i++) w.of.push_back(static_cast<CMPSYM *>(ofvars->items[i]));
    for (int64_t i = 0; wrtvars && i < wrtvars->count; i++) {
        Wrt r{};
        r.sym = static_cast<CMPSYM *>(wrtvars->items[i]);
        w.wrt.push_back(r);
    }
    return true;
}

static const char *symname(const CMPSYM *s) { return s && s->name ? s->name : "(none)"; }

// Seed entry i: its first symbol has derivative one with respect to the
// variable at its of-index, and its third symbol is made to depend on that
// variable.  An entry that names a variable outside the request, or a
// dependency the matrices cannot hold, fails the request with a message
// rather than being dropped or written outside the tables.
static void seed_setup(Work &w, const CMPDERRES *seed) {
    if (!seed) return;
    const int64_t n = seed->ofvars.count;
    char text[2 * CMP_NAME_MAX + 200];
    if (n < 0 || seed->wrtvars.count < n || seed->dersyms.count < n || (n > 0 && !seed->ofindex)) {
        std::snprintf(text, sizeof text,
                      "The seed record of the derivative request is malformed: %lld entries, %lld variables, %lld "
                      "dependent symbols%s.",
                      static_cast<long long>(n), static_cast<long long>(seed->wrtvars.count),
                      static_cast<long long>(seed->dersyms.count), seed->ofindex ? "" : ", no index array");
        cmpdfla_error(w.ctx, text);
        setstatus(w.cs, CMP_ST_FAIL);
        return;
    }
    for (int64_t i = 0; i < n && !failed(w); i++) {
        auto *x = static_cast<CMPSYM *>(seed->ofvars.items[i]);
        auto *v = static_cast<CMPSYM *>(seed->wrtvars.items[i]);
        auto *t = static_cast<CMPSYM *>(seed->dersyms.items[i]);
        const int32_t k = seed->ofindex[i];
        if (!x || !v || k < 0 || k >= static_cast<int32_t>(w.wrt.size()) || w.wrt[static_cast<size_t>(k)].sym != v) {
            std::snprintf(text, sizeof text,
                          "Seed entry %lld of the derivative request names with-respect-to position %d, which does "
                          "not hold %s.",
                          static_cast<long long>(i + 1), static_cast<int>(k), symname(v));
            cmpdfla_error(w.ctx, text);
            setstatus(w.cs, CMP_ST_FAIL);
            return;
        }
        w.cur = k;
        w.V = v;
        w.stmt = nullptr;
        puttable(w, w.cs->lit_1, x);
        if (!t) continue;
        if (t->dep == CMP_NODEP || v->dep == CMP_NODEP || cmpsdep(w.cs, t->dep, v->dep, 0, 1) != 0) {
            // cmpsdep set the status for an index outside the matrices.
            *w.cs->status = 0;
            std::snprintf(text, sizeof text,
                          "Seed entry %lld of the derivative request cannot make %s depend on %s: the dataflow "
                          "analysis gave %s no dependency row.",
                          static_cast<long long>(i + 1), symname(t), symname(v),
                          t->dep == CMP_NODEP || v->dep != CMP_NODEP ? symname(t) : symname(v));
            cmpdfla_error(w.ctx, text);
            setstatus(w.cs, CMP_ST_FAIL);
            return;
        }
    }
}

// Before a walk: with-respect-to variables are assumed to have
// dependencies, the seeds are recorded, and of-variables that are also
// with-respect-to variables have derivative one with respect to
// themselves.
void symbol_setup(Work &w, const CMPDERRES *seed) {
    CMPSTATE *cs = w.cs;
    for (Wrt &r : w.wrt)
        if (r.sym && r.sym->dep != CMP_NODEP) cmpfdep(cs, r.sym->dep, 0, 1);
    seed_setup(w, seed);
    if (failed(w)) return;
    for (CMPSYM *o : w.of) {
        if (!o || (o->kind != 'v' && o->kind != 'd')) continue;
        int k = -1;
        for (size_t i = 0; i < w.wrt.size(); i++)
            if (w.wrt[i].sym == o) k = static_cast<int>(i);
        if (k >= 0) {
            w.cur = k;
            w.V = o;
            w.stmt = nullptr;
            puttable(w, cs->lit_1, o);
        }
        if (o->dep != CMP_NODEP) cmpfdep(cs, o->dep, 0, 0);
    }
}

// The common body of the drivers once set and sequence are known.
static void run(CMPDERRES *res, CMPLIST *ofvars, CMPLIST *wrtvars, int set, int seq, int kind, int guard, bool second,
         const CMPDERRES *seed, GCMP *ctx) {
    CMPDERRES out{};
    if (ofvars) cmplstc(ofvars, &out.ofvars, ctx);
    if (wrtvars) cmplstc(wrtvars, &out.wrtvars, ctx);
    Work w;
    if (!prepare(w, ofvars, wrtvars, set, seq, kind, guard, second, true, ctx)) return;
    symbol_setup(w, seed);
    if (!failed(w)) derprog(w);
    if (!failed(w)) setup_return(w, &out);
    if (!failed(w) && !ctx->outer) memtrace(ctx, "MEMTRACE: After differentiation of Main Program");
    // The user FUNCTIONs whose derivatives the request asked for (a
    // function's own request leaves the functions it calls to the passes).
    if (!failed(w) && !ctx->outer) {
        derfunctions(set * 100 + seq, guard, ctx);
        if (!failed(w)) memtrace(ctx, "MEMTRACE: After differentiation of Functions");
    }
    if (res) {
        cmpderf(res);
        *res = out;
    }
}

namespace {

bool decode(GCMP *ctx, int code, int *set, int *seq) {
    State *st = state(ctx->cs, true);
    if (!st) {
        // The state that counts the requests of each set could not be
        // made: the request fails for memory, as any other of its failures.
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_DER_MEMORY2);
        setstatus(ctx->cs, CMP_ST_NOMEM);
        return false;
    }
    if (code >= 1 && code <= kMaxSet) {
        *set = code;
        *seq = st->counter[code] + 1;
        return true;
    }
    if (code >= 100) {
        *set = code / 100;
        *seq = code % 100;
        if (*set <= kMaxSet) return true;
    }
    // A code naming no set is refused, not answered with no derivatives.
    char text[120];
    std::snprintf(text, sizeof text,
                  "Derivative set %d is not a set of 1 to 10 (or a set and a sequence number, as 250 for set 2, "
                  "sequence 50).",
                  code);
    cmpdfla_error(ctx, text);
    setstatus(ctx->cs, CMP_ST_FAIL);
    return false;
}

bool ready(GCMP *ctx) { return ctx && ctx->cs && ctx->cs->status && *ctx->cs->status == 0; }

// The of-variables of a higher result are the lower list's derivatives,
// entry for entry: a result that does not fit is refused instead of read
// outside the lower list's arrays.
bool fitsbelow(const CMPDERRES *higher, int64_t below, GCMP *ctx) {
    for (int64_t k = 0; k < higher->dersyms.count; k++) {
        const int32_t s = higher->ofindex ? higher->ofindex[k] : -1;
        if (s < 0 || s >= below) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "The derivative lists do not match: derivative %lld of the higher list is of entry %d of "
                          "a lower list of %lld.",
                          static_cast<long long>(k + 1), s + 1, static_cast<long long>(below));
            cmpdfla_error(ctx, text);
            setstatus(ctx->cs, CMP_ST_FAIL);
            return false;
        }
    }
    return true;
}

// The zeroed index and count arrays of a derivative list: 0, or 1016 when
// memory ran out (reported).
int indexarrays(GCMP *ctx, std::initializer_list<std::pair<int32_t **, int64_t>> arrays) {
    CMPSTATE *cs = ctx->cs;
    bool ok = true;
    for (const auto &[where, n] : arrays) {
        *where = static_cast<int32_t *>(
            cmpalloc(cs, cs->mainpool, static_cast<size_t>(n ? n : 1) * sizeof(int32_t), QK_ZEROFILL, CMPMU_LIST));
        ok = ok && *where;
    }
    if (ok) return 0;
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_DER_MEMORY2);
    setstatus(cs, CMP_ST_NOMEM);
    return CMP_ST_NOMEM;
}

}  // namespace

}  // namespace der

using namespace der;

extern "C" {

void cmpder(CMPDERRES *res, CMPLIST *ofvars, CMPLIST *wrtvars, int set, int kind, int guard, void *seed, GCMP *ctx) {
    int s = 0, q = 0;
    if (!ready(ctx) || !decode(ctx, set, &s, &q)) return;
    run(res, ofvars, wrtvars, s, q, kind, guard, false, static_cast<const CMPDERRES *>(seed), ctx);
}

void cmpderh(CMPDERRES *res, CMPLIST *ofvars, CMPLIST *wrtvars, int set, int kind, int guard, void *seed, GCMP *ctx) {
    int s = 0, q = 0;
    if (!ready(ctx) || !decode(ctx, set, &s, &q)) return;
    run(res, ofvars, wrtvars, s, q, kind, guard, true, static_cast<const CMPDERRES *>(seed), ctx);
}

void cmpdernc(CMPDERRES *res, CMPLIST *ofvars, CMPLIST *wrtvars, int set, int seq, int kind, int guard, void *seed,
              GCMP *ctx) {
    if (!ready(ctx) || set < 1 || set > kMaxSet) return;
    run(res, ofvars, wrtvars, set, seq, kind, guard, false, static_cast<const CMPDERRES *>(seed), ctx);
}

void cmpderhnc(CMPDERRES *res, CMPLIST *ofvars, CMPLIST *wrtvars, int set, int seq, int kind, int guard, void *seed,
               GCMP *ctx) {
    if (!ready(ctx) || set < 1 || set > kMaxSet) return;
    run(res, ofvars, wrtvars, set, seq, kind, guard, true, static_cast<const CMPDERRES *>(seed), ctx);
}

void cmpderf(CMPDERRES *res) {
    if (!res) return;
    cmplstf(&res->ofvars);
    cmplstf(&res->wrtvars);
    cmplstf(&res->dersyms);
    if (res->pool)
        for (int32_t *p : {res->ofindex, res->wrtindex, res->ofcount, res->wrtcount})
            if (p) res->pool->free(res->pool, p);
    *res = CMPDERRES{};
}

CMPLIST *cmpder_seglist(CMPSTATE *cs, int n) {
    State *st = state(cs, false);
    return st && n >= 0 && n < CMP_NSTLISTS ? &st->seg[n] : nullptr;
}

void cmpderoptimize(GCMP *ctx) {
    if (State *st = ctx ? state(ctx->cs, true) : nullptr) st->collect = 1;
}

void cmpder_tfree(GCMP *ctx) {
    if (!ctx || !ctx->cs) return;
    auto one = [ctx](CMPSTATE *cs, const CMPFUNC *f) {
        State *st = state(cs, false);
        if (cs->sthead)
            for (int l = 0; l < cs->nstlists; l++)
                for (CMPSTMT *s = cs->sthead[l]; s; s = s->next) {
                    CMPSTMT_DERBLKS(s) = nullptr;
                    CMPSTMT_DERENTS(s) = nullptr;
                }
        if (!st) return;
        if (st->temp) memtrace_release(ctx, cs, f);
        if (st->temp) st->temp->destroy(st->temp);
        st->temp = nullptr;
        st->freeent = nullptr;
        st->nfreeent = 0;
        st->released = 1;
        for (int32_t &c : st->counter) c = 0;
    };
    one(ctx->cs, nullptr);
    if (CMPFUNCTAB *t = cmpfun_table(ctx))
        for (int id = 1; id <= t->count && id < t->idcap; id++)
            if (t->ids[id] && t->ids[id]->body && t->ids[id]->body != ctx->cs) one(t->ids[id]->body, t->ids[id]);
}

CMPSYMI *cmpdert(CMPSYM *d, CMPSYM *arg, GCMP *ctx) {
    if (!d || !arg || !ctx) return nullptr;
    if (!d->info && !(d->info = cmpsymi(ctx))) return nullptr;
    if (d->info->integral) return d->info;
    CMPSYMI *info = cmpsymi(ctx);
    if (!info) return nullptr;
    d->info->integral = reinterpret_cast<int64_t>(arg);
    arg->info = info;
    info->integral = reinterpret_cast<int64_t>(d);
    arg->flag3 |= CMPDF_F3_PARTNER;
    return info;
}

int cmpder2(CMPDERRES *first, CMPDERRES *second, CMPDER2LIST *out, GCMP *ctx) {
    if (!first || !second || !out || !ctx || !ctx->cs) return 1;
    *out = CMPDER2LIST{};
    const int64_t n = second->dersyms.count;
    if (!fitsbelow(second, first->dersyms.count, ctx)) return 1;
    cmplstc(&first->ofvars, &out->funcs, ctx);
    cmplstc(&first->wrtvars, &out->vars1, ctx);
    cmplstc(&second->wrtvars, &out->vars2, ctx);
    cmplstc(&second->dersyms, &out->ders, ctx);
    if (const int rc = indexarrays(ctx, {{&out->funcindex, n}, {&out->var1index, n}, {&out->var2index, n},
                                         {&out->funccount, out->funcs.count}, {&out->var1count, out->vars1.count},
                                         {&out->var2count, out->vars2.count}}))
        return rc;
    for (int64_t k = 0; k < n; k++) {
        const int32_t s = second->ofindex[k];
        out->var2index[k] = second->wrtindex[k];
        out->funcindex[k] = first->ofindex[s];
        out->var1index[k] = first->wrtindex[s];
        out->funccount[out->funcindex[k]]++;
        out->var1count[out->var1index[k]]++;
        out->var2count[out->var2index[k]]++;
    }
    return 0;
}

int cmpder3(CMPDER2LIST *second, CMPDERRES *third, CMPDER3LIST *out, GCMP *ctx) {
    if (!second || !third || !out || !ctx || !ctx->cs) return 1;
    *out = CMPDER3LIST{};
    const int64_t n = third->dersyms.count;
    if (!fitsbelow(third, second->ders.count, ctx)) return 1;
    cmplstc(&second->funcs, &out->funcs, ctx);
    cmplstc(&second->vars1, &out->vars1, ctx);
    cmplstc(&second->vars2, &out->vars2, ctx);
    cmplstc(&third->wrtvars, &out->vars3, ctx);
    cmplstc(&third->dersyms, &out->ders, ctx);
    if (const int rc = indexarrays(ctx, {{&out->funcindex, n}, {&out->var1index, n}, {&out->var2index, n},
                                         {&out->var3index, n}, {&out->funccount, out->funcs.count},
                                         {&out->var1count, out->vars1.count}, {&out->var2count, out->vars2.count},
                                         {&out->var3count, out->vars3.count}}))
        return rc;
    for (int64_t k = 0; k < n; k++) {
        const int32_t s = third->ofindex[k];
        out->var3index[k] = third->wrtindex[k];
        out->funcindex[k] = second->funcindex[s];
        out->var1index[k] = second->var1index[s];
        out->var2index[k] = second->var2index[s];
        out->funccount[out->funcindex[k]]++;
        out->var1count[out->var1index[k]]++;
        out->var2count[out->var2index[k]]++;
        out->var3count[out->var3index[k]]++;
    }
    return 0;
}

void cmpder2f(CMPDER2LIST *l, GCMP *ctx) {
    if (!l) return;
    QKPool *p = ctx && ctx->cs ? ctx->cs->mainpool : nullptr;
    for (int32_t *a : {l->funcindex, l->var1index, l->var2index, l->funccount, l->var1count, l->var2count})
        if (a && p) p->free(p, a);
    for (CMPLIST *x : {&l->funcs, &l->vars1, &l->vars2, &l->ders}) cmplstf(x);
    *l = CMPDER2LIST{};
}

void cmpder3f(CMPDER3LIST *l, GCMP *ctx) {
    if (!l) return;
    QKPool *p = ctx && ctx->cs ? ctx->cs->mainpool : nullptr;
    for (int32_t *a : {l->funcindex, l->var1index, l->var2index, l->var3index, l->funccount, l->var1count,
                       l->var2count, l->var3count})
        if (a && p) p->free(p, a);
    for (CMPLIST *x : {&l->funcs, &l->vars1, &l->vars2, &l->vars3, &l->ders}) cmplstf(x);
    *l = CMPDER3LIST{};
}

int qkcmp_der(QKCMP *obj, CMPDERREQ *req, int second) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs || !req) return 1;
    if (req->set > 0) {
        (second ? cmpderh : cmpder)(&req->result, req->ofvars, req->wrtvars, req->set, req->kind, req->guard,
                                    req->seed, ctx);
    } else if (req->ncset > 0) {
        (second ? cmpderhnc : cmpdernc)(&req->result, req->ofvars, req->wrtvars, req->ncset, req->ncseq, req->kind,
                                        req->guard, req->seed, ctx);
    } else {
        return 0;
    }
    return *ctx->cs->status;
}

int qkcmp_der2(QKCMP *obj, CMPDER2REQ *req) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs || !req) return 1;
    cmpder2(req->first, req->second, &req->list, ctx);
    return *ctx->cs->status;
}

int qkcmp_der3(QKCMP *obj, CMPDER3REQ *req) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs || !req) return 1;
    cmpder3(req->second, req->third, &req->list, ctx);
    return *ctx->cs->status;
}

void qkcmp_derf(QKCMP *obj, CMPDERRES *res) {
    (void)obj;
    cmpderf(res);
}

void qkcmp_der2f(QKCMP *obj, CMPDER2LIST *l) { cmpder2f(l, obj ? obj->gcmp : nullptr); }

void qkcmp_der3f(QKCMP *obj, CMPDER3LIST *l) { cmpder3f(l, obj ? obj->gcmp : nullptr); }

int qkcmp_deroptmz(QKCMP *obj) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx) return 1;
    cmpderoptimize(ctx);
    return 0;
}

}  // extern "C"
