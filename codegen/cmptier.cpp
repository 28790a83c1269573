// When a program's runs move to the optimising second tier: see front/cmptier.h.
#include "front/cmptier.h"

#include "base/cmpdorec.h"
#include "base/cmpops.h"
#include "codegen/cmpgen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <unistd.h>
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
// What the second tier saves of a run's time on libtcc, by the kind of
// code the time goes to (measured on this kind of machine with
// QK_TIER2=now against off, the compile's own CPU time left out): a DO
// loop's passes run 2 to 4.4 times as fast when its body is short (1 to
// 20 statements; 2.5 is taken), 1.55 to 1.8 times when it is long (100 to
// 300); straight-line code takes 0.46 to 0.54 of its time at 20
// statements, 0.64 to 0.67 at 300 and 0.73 to 0.82 at 1,000
// (codegen_bench's BM_Run20N and BM_RunLine), of which a little less
// than the least saving is taken.  Only
// the time the statements account for saves: a run measured slower than
// its estimate spends the rest elsewhere (the error reports of a run that
// overflows, a routine's own work), where the second tier's code is no
// faster.
constexpr double kLoopSaved = 0.6;
constexpr double kLineSaved = 0.15;
// The time the series' runs save once the code is ready (the runs made
// while it compiles save nothing) must be at least this many times the
// compile's CPU time: the series then ends sooner than on libtcc and
// takes no more CPU time in all.
constexpr double kRepay = 1;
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
// takes 1 + n / kCachedStmts times what it takes in a short one (measured
// on libtcc's code: 1.4 ns a statement at 20 statements, 1.5 ns at 300,
// 2.3 to 2.5 ns at 1,000).
constexpr double kCachedStmts = 1500;
// A loop whose pass count is not known before it runs (DO WHILE, bounds
// that are variables) counts as one pass.
constexpr double kUnknownPasses = 1;
// Once asked, the series looks whether the code is ready about this often.
constexpr double kReadyPollNs = 1e6;
// When the estimate says the compile may pay, the series times its own
// runs for at least this long (doubling the runs between two looks)
// before it asks.
constexpr double kSampleNs = 20e6;
// The compile's memory: the compile process's peak, its set-up and
// clang's and LLVM's code and tables, and a multiple of the text
// (measured: 90 MB for 16 kB of text, 106 MB for 137 kB), and what qk
// holds for it, the text it sends and the object it maps.  The series
// asks only when twice that is free.
constexpr double kCompileFixedBytes = 88e6;
constexpr double kCompileBytesPerByte = 140;
constexpr double kAskerBytesPerByte = 3;

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Once the second tier's code is ready, the two codes take turns by
// batches of runs of at least kTrialBatchNs (as estimated; one run at
// least), each timed as one, kTrialBatches of each; the code whose
// shortest batch is the shorter is kept.  The shortest, not the mean: a
// batch that met a page fault of new code, or another process on its
// processor, says nothing of the code.
constexpr double kTrialBatchNs = 200e3;
constexpr int kTrialBatches = 4;

int64_t clockns(clockid_t clock = CLOCK_MONOTONIC) {
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double literal(const CMPSYM *s, bool *known) {
    if (!s || s->kind != 'l' || s->type == 'c' || !s->value) {
        *known = false;
        return 0;
    }
    return *static_cast<const double *>(s->value);
}

// The passes of a DO loop whose iterations all count from a constant to a
// constant by a constant, with no WHILE or UNTIL; -1 otherwise.
double passes(const CMPSTMT *st) {
    const auto *d = static_cast<const CMPDOREC *>(st->dorecs);
    if (!d || !d->iters || d->whilesym || d->untilsym) return -1;
    double n = 0;
    for (const CMPDOITER *it = d->iters; it; it = it->next) {
        bool known = !it->startops && !it->toops && !it->byops;
        const double from = literal(it->start, &known), to = literal(it->to, &known);
        const double by = it->by ? literal(it->by, &known) : 1;
        if (!known || !it->to || !std::isfinite(from) || !std::isfinite(to) || !std::isfinite(by) || by == 0)
            return -1;
        const double k = std::floor((to - from) / by) + 1;
        if (k > 0) n += k;
    }
    return n;
}

// The estimated time of a run of the entry on libtcc, in ns, outside DO
// loops and in them: its statements and their operations, each times the
// passes of the DO loops it is in.  From the statements alone: nothing is
// timed.
CMPTIERSHAPE shapeof(GCMP *ctx, int entry) {
    CMPTIERSHAPE shape{};
    shape.linens = kRunNs;
    CMPSTATE *cs = ctx->cs;
    if (!cs || !cs->sthead || entry < 0 || entry >= cs->nstlists) return shape;
    // The open DO blocks and loops, each with the passes of everything in
    // it and whether it is a loop.
    struct Open {
        const CMPSTMT *st;
        double times;
        bool loop;
    };
    std::vector<Open> open;
    double stmts = 0;
    for (const CMPSTMT *st = cs->sthead[entry]; st; st = st->next) stmts++;
    const double cold = 1 + stmts / kCachedStmts;
    double times = 1;
    int loops = 0;
    for (const CMPSTMT *st = cs->sthead[entry]; st; st = st->next) {
        double work = kStmtNs;
        for (const CMPOP *op = st->firstop; op; op = op->next)
            work += op->code < 0 || op->code >= CMP_NOPCODES ? kCallNs : op->code >= 80 ? kFnNs : kOpNs;
        (loops > 0 ? shape.loopns : shape.linens) += work * cold * times;
        if (st->kind == 3 || st->kind == 15) {
            const bool loop = st->kind == 3 && st->dorecs;
            open.push_back({st, times, loop});
            if (loop) {
                // The loop's control runs once per pass as well.
                const double n = passes(st);
                if (n < 0) shape.unsure = 1;
                times *= n < 0 ? kUnknownPasses : n;
                loops++;
            }
        } else if (st->kind == 10 && !open.empty() && st->control == open.back().st) {
            times = open.back().times;
            if (open.back().loop) loops--;
            open.pop_back();
        }
    }
    return shape;
}

// The share of a run's time (runns, as measured, or as estimated) that
// goes to DO loops: as the statements estimate it, or, when a loop's
// passes were not known and the run took longer than the estimate, all
// the time beyond the estimate of the code outside loops.
double loopshare(const CMPTIERSHAPE &shape, double runns) {
    const double estimate = shape.linens + shape.loopns;
    double share = shape.loopns / estimate;
    if (shape.unsure && runns > estimate) share = std::max(share, 1 - shape.linens / runns);
    return share;
}

double compilecost(size_t bytes) {
    const double b = static_cast<double>(bytes);
    return kCompileFixedNs + kCompileNsPerByte * b + kCompileNsPerByte2 * b * b;
}

// Whether `left` runs of runns ns each on libtcc repay the compile of a
// unit of `bytes` bytes of C: the time the runs made once the code is
// ready save is at least kRepay times the compile's CPU time.  The code is
// ready after about the compile's CPU time (it has a processor of its own).
bool repays(const CMPTIERSHAPE &shape, double runns, double left, size_t bytes) {
    const double compile = compilecost(bytes), work = runns * left;
    if (work <= compile) return false;
    const double loops = loopshare(shape, runns);
    // The straight-line statements' share: as estimated, never the time
    // beyond the estimate, nor the run's own cost (the series' bookkeeping,
    // the same on both codes).
    const double line = runns > 0 ? std::clamp((shape.linens - kRunNs) / runns, 0.0, 1 - loops) : 0;
    const double saved = loops * kLoopSaved + line * kLineSaved;
    return (work - compile) * saved >= kRepay * compile;
}

// Whether the compile's memory is free on the machine now.
bool roomforcompile(size_t bytes) {
    const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return true;
    const double need = kCompileFixedBytes + (kCompileBytesPerByte + kAskerBytesPerByte) * static_cast<double>(bytes);
    return 2 * need <= static_cast<double>(pages) * static_cast<double>(page);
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

// The trial of the two codes (trial 1), at a poll after `runs` runs: the
// code the next runs call, and w->next set.
void *trial(CMPQKGPGM *p, int entry, int64_t runs, CMPTIERWATCH *w) {
    const int64_t now = clockns();
    if (w->trial == 0) {
        w->codes[0] = p->entries[entry];
        w->codes[1] = entryof(p, entry);
        if (!w->codes[1] || w->codes[1] == w->codes[0]) {
            w->trial = 2;
            return w->codes[1];
        }
        const double perrun = static_cast<double>(w->runns > 0 ? w->runns : 1);
        w->batch = perrun >= kTrialBatchNs ? 1 : static_cast<int64_t>(kTrialBatchNs / perrun);
        w->best[0] = w->best[1] = kNever;
        w->trial = 1;
        w->timing = 1;
    } else {
        const int c = w->timing;
        const int64_t per = (now - w->began) / w->batch;
        if (per < w->best[c]) w->best[c] = per;
        w->timed[c]++;
        if (w->timed[0] >= kTrialBatches && w->timed[1] >= kTrialBatches) {
            const int kept = w->best[1] <= w->best[0] ? 1 : 0;
            w->trial = 2;
            char name[32];
            std::snprintf(name, sizeof name, "main_%i", entry);
            p->imc.cg->tierKept(p->imc.image, name, kept + 1, w->best[0], w->best[1]);
            return w->codes[kept];
        }
        w->timing = static_cast<uint8_t>(c ^ 1);
    }
    w->next = runs + w->batch;
    w->began = clockns();
    return w->codes[w->timing];
}

}  // namespace

extern "C" void *cmptier_poll(GCMP *ctx, int entry, int64_t runs, int64_t total, CMPTIERWATCH *w) {
    CMPQKGPGM *p = ctx ? cmpqkg_pgm(ctx) : nullptr;
    QKCGInterface *cg = p ? p->imc.cg : nullptr;
    w->next = kNever;
    if (!cg || !p->imc.image || !p->entries || entry < 0 || entry >= p->nentries || !p->entries[entry]) return nullptr;
    const int mode = cg->tierMode(p->imc.unit);
    // The "now" mode: the code was ready before the first run.
    if (mode == 2 && cg->tier(p->imc.image) == 2) return entryof(p, entry);
    if (mode != 1 && mode != 3) return nullptr;
    if (w->runns <= 0) {
        w->shape = shapeof(ctx, entry);
        w->runns = static_cast<int64_t>(w->shape.linens + w->shape.loopns) + 1;
    }
    // The "wait" mode (for tests): the run after the one that asked waits
    // for the compile, so that the series moves to its code there.
    if (mode == 3 && w->asked && cg->tier(p->imc.image) != 2) cg->tierWait(p->imc.image);
    // This or another series of the program made it ready: the two codes
    // are timed, and the faster kept.
    if (cg->tier(p->imc.image) == 2) return trial(p, entry, runs, w);
    if (!w->asked) {
        // The runs still expected: those asked for, or for a series of
        // unknown length as many again as it has made (looked at again
        // when they have doubled).
        const double left = static_cast<double>(total < 0 ? (runs > 0 ? runs : 1) : total - runs);
        const int64_t again = runs == 0 ? 1 : runs <= kNever / 2 ? runs * 2 : kNever;
        size_t bytes = 0;
        cg->text(p->imc.unit, &bytes);
        if (!repays(w->shape, static_cast<double>(w->runns), left, bytes)) {
            if (total < 0) w->next = again;
            return nullptr;
        }
        // The estimate says it may pay: the series' own runs say whether
        // it does.
        // A run's time is the CPU time the series' thread spent on it: on
        // a busy machine the clock's time also counts other processes'
        // turns on the processor, which the compile (at the lowest
        // priority) waits for too, and would rate the compile the more
        // worth it the less it can run.  The clock's time when the
        // thread's is not to be had (the runs of a prepared call moved to
        // another thread).
        const int64_t now = clockns(), cpu = clockns(CLOCK_THREAD_CPUTIME_ID);
        if (w->since == 0) {
            w->since = now;
            w->sincecpu = cpu;
            w->sinceruns = runs;
            w->next = runs + 1;
            return nullptr;
        }
        const int64_t made = runs - w->sinceruns, wall = now - w->since, spent = cpu - w->sincecpu;
        const double measured = static_cast<double>(spent > 0 && spent <= wall ? spent : wall) /
                                static_cast<double>(made > 0 ? made : 1);
        if (static_cast<double>(wall) < kSampleNs && (total < 0 || runs + made < total)) {
            w->next = runs + (made > 0 ? made : 1);
            return nullptr;
        }
        w->runns = static_cast<int64_t>(measured) + 1;
        if (!repays(w->shape, measured, left, bytes) || !roomforcompile(bytes)) {
            if (total < 0) w->next = again;
            return nullptr;
        }
        if (cg->tierUp(p->imc.image) != QK_OK) return nullptr;
        w->asked = 1;
        if (mode == 3) {
            w->next = runs + 1;
            return nullptr;
        }
    }
    const double perrun = static_cast<double>(w->runns);
    const int64_t every = perrun >= kReadyPollNs ? 1 : static_cast<int64_t>(kReadyPollNs / perrun);
    w->next = runs + every;
    return nullptr;
}

extern "C" void cmptier_pollstep(GCMP *ctx) {
    CMPQKGPGM *p = ctx ? cmpqkg_pgm(ctx) : nullptr;
    if (!p) return;
    const int64_t runs = p->stepruns++;
    if (__builtin_expect(runs != p->steptier.next, 1)) return;
    if (void *fn = cmptier_poll(ctx, 0, runs, -1, &p->steptier)) p->entries[0] = fn;
}

extern "C" int cmptier_repays(GCMP *ctx, int entry, double runns, int64_t left) {
    CMPQKGPGM *p = ctx ? cmpqkg_pgm(ctx) : nullptr;
    if (!p || !p->imc.cg || !p->imc.unit) return 0;
    const CMPTIERSHAPE shape = shapeof(ctx, entry);
    size_t bytes = 0;
    p->imc.cg->text(p->imc.unit, &bytes);
    return repays(shape, runns > 0 ? runns : shape.linens + shape.loopns, static_cast<double>(left), bytes);
}
