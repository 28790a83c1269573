// When a program's runs move to the optimising second tier: see front/cmptier.h.
#include "front/cmptier.h"

#include "base/cmpdorec.h"
#include "base/cmpops.h"
#include "codegen/cmpgen.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// The compile's expected cost in CPU time, measured on this kind of
// machine with QK_TIER2=now (the compile process's set-up, clang's front
// end and LLVM at -O2) for generated programs of 20 to 3,000 statements
// (18 kB to 420 kB of C: 0.35 s, 0.5 s at 48 kB, 1.35 s at 139 kB, 3.7 s at
// 420 kB).  The square term is what one entry function of several MB costs
// beyond that line (its optimisation grows faster than its size).
constexpr double kCompileFixedNs = 250e6;
constexpr double kCompileNsPerByte = 9000;
constexpr double kCompileNsPerByte2 = 2e-3;
// The series' work on libtcc must be this many times the compile: the
// compile then ends in the first third of the series, and the rest runs
// two to three times as fast, so the series ends sooner even when the
// estimate below is two times too high.
constexpr double kRepay = 3;
// The estimate of a run's time on libtcc: a statement, an operation of
// it, a call of a user function (its body unseen here), and the run's own
// cost (the series' bookkeeping).  What libtcc's code takes on this kind
// of machine; a routine's own work varies (EXP against MOD), and the
// figures are those of the cheaper ones, which errs towards not compiling.
constexpr double kStmtNs = 1.0;
constexpr double kOpNs = 1.5;    // an operator, a move (codes below 80)
constexpr double kFnNs = 20;     // a built-in function (MOD, SQRT, ...: codes from 80)
constexpr double kCallNs = 30;   // a user or installed function
constexpr double kRunNs = 30;
// Straight-line code longer than the processor's caches hold runs slower
// per statement the longer it is: a statement of a program of n statements
// takes 1 + n / kCachedStmts times what it takes in a short one (measured:
// 40 ns a statement at 300 statements, 90 ns at 1,000; 5 ns at 20).
constexpr double kCachedStmts = 60;
// A loop whose pass count is not known before it runs (DO WHILE, bounds
// that are variables) counts as one pass.
constexpr double kUnknownPasses = 1;
// Once asked, the series looks whether the code is ready about this often.
constexpr double kReadyPollNs = 1e6;

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

double literal(const CMPSYM *s, bool *known) {
    if (!s || s->kind != 'l' || s->type == 'c' || !s->value) {
        *known = false;
        return 0;
    }
    return *static_cast<const double *>(s->value);
}

// The passes of a DO loop whose iterations all count from a constant to a
// constant by a constant, with no WHILE or UNTIL; kUnknownPasses otherwise.
double passes(const CMPSTMT *st) {
    const auto *d = static_cast<const CMPDOREC *>(st->dorecs);
    if (!d || !d->iters || d->whilesym || d->untilsym) return kUnknownPasses;
    double n = 0;
    for (const CMPDOITER *it = d->iters; it; it = it->next) {
        bool known = !it->startops && !it->toops && !it->byops;
        const double from = literal(it->start, &known), to = literal(it->to, &known);
        const double by = it->by ? literal(it->by, &known) : 1;
        if (!known || !it->to || !std::isfinite(from) || !std::isfinite(to) || !std::isfinite(by) || by == 0)
            return kUnknownPasses;
        const double k = std::floor((to - from) / by) + 1;
        if (k > 0) n += k;
    }
    return n;
}

// The estimated time of a run of the entry on libtcc, in ns: its
// statements and their operations, each times the passes of the DO loops
// it is in.  From the statements alone: nothing is timed.
double runcost(GCMP *ctx, int entry) {
    CMPSTATE *cs = ctx->cs;
    if (!cs || !cs->sthead || entry < 0 || entry >= cs->nstlists) return kRunNs;
    // The open DO blocks and loops, each with the passes of everything in it.
    struct Open {
        const CMPSTMT *st;
        double times;
    };
    std::vector<Open> open;
    double stmts = 0;
    for (const CMPSTMT *st = cs->sthead[entry]; st; st = st->next) stmts++;
    const double cold = 1 + stmts / kCachedStmts;
    double times = 1, ns = kRunNs;
    for (const CMPSTMT *st = cs->sthead[entry]; st; st = st->next) {
        double work = kStmtNs;
        for (const CMPOP *op = st->firstop; op; op = op->next)
            work += op->code < 0 || op->code >= CMP_NOPCODES ? kCallNs : op->code >= 80 ? kFnNs : kOpNs;
        ns += work * cold * times;
        if (st->kind == 3 || st->kind == 15) {
            // The loop's control runs once per pass as well.
            open.push_back({st, times});
            if (st->kind == 3 && st->dorecs) times *= passes(st);
        } else if (st->kind == 10 && !open.empty() && st->control == open.back().st) {
            times = open.back().times;
            open.pop_back();
        }
    }
    return ns;
}

double compilecost(size_t bytes) {
    const double b = static_cast<double>(bytes);
    return kCompileFixedNs + kCompileNsPerByte * b + kCompileNsPerByte2 * b * b;
}

// The entry's code in the second tier, when the image answers it.  Every
// series polls at its first run, and a host may make many short series:
// the image's answer (a lookup in the JIT's tables, under the second
// tier's lock) is taken once per entry and kept.  Series on several
// threads may look it up at once; each finds the same address.
void *entryof(CMPQKGPGM *p, int entry) {
    void **kept = p->tierentries ? &p->tierentries[entry] : nullptr;
    if (kept)
        if (void *fn = __atomic_load_n(kept, __ATOMIC_ACQUIRE)) return fn;
    char name[32];
    std::snprintf(name, sizeof name, "main_%i", entry);
    void *fn = p->imc.cg->findSymbol(p->imc.image, name);
    if (kept && fn) __atomic_store_n(kept, fn, __ATOMIC_RELEASE);
    return fn;
}

}  // namespace

extern "C" void *cmptier_poll(GCMP *ctx, int entry, int64_t runs, int64_t total, CMPTIERWATCH *w) {
    CMPQKGPGM *p = ctx ? cmpqkg_pgm(ctx) : nullptr;
    QKCGInterface *cg = p ? p->imc.cg : nullptr;
    w->next = kNever;
    if (!cg || !p->imc.image || !p->entries || entry < 0 || entry >= p->nentries || !p->entries[entry]) return nullptr;
    // Another series of the program (or the "now" mode) made it ready.
    if (cg->tier(p->imc.image) == 2) return entryof(p, entry);
    if (cg->tierMode(p->imc.unit) != 1) return nullptr;
    if (w->runns <= 0) w->runns = static_cast<int64_t>(runcost(ctx, entry)) + 1;
    const double perrun = static_cast<double>(w->runns);
    if (!w->asked) {
        // The runs still expected: those asked for, or for a series of
        // unknown length as many again as it has made (looked at again
        // when they have doubled).
        const int64_t left = total < 0 ? (runs > 0 ? runs : 1) : total - runs;
        size_t bytes = 0;
        cg->text(p->imc.unit, &bytes);
        if (perrun * static_cast<double>(left) < kRepay * compilecost(bytes)) {
            if (total < 0) w->next = runs == 0 ? 1 : runs <= kNever / 2 ? runs * 2 : kNever;
            return nullptr;
        }
        if (cg->tierUp(p->imc.image) != QK_OK) return nullptr;
        w->asked = 1;
    }
    const int64_t every = perrun >= kReadyPollNs ? 1 : static_cast<int64_t>(kReadyPollNs / perrun);
    w->next = runs + every;
    return nullptr;
}

extern "C" void cmptier_pollstep(GCMP *ctx) {
    CMPQKGPGM *p = ctx ? cmpqkg_pgm(ctx) : nullptr;
    if (!p) return;
    const int64_t runs = p->stepruns++;
    if (__builtin_expect(runs != p->steptier.next, 1)) return;
    if (void *fn = cmptier_poll(ctx, 0, runs, -1, &p->steptier)) {
        p->entries[0] = fn;
        p->steptier.next = kNever;
    }
}
