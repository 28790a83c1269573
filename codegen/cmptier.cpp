// When a program's runs move to the optimising second tier: see front/cmptier.h.
#include "front/cmptier.h"

#include "codegen/cmpgen.h"

#include <time.h>

#include <cstdio>
#include <limits>

namespace {

// The compile's expected cost in CPU time: clang's front end and LLVM at
// -O2 in process, measured on generated programs of 20 to 50 kB of text
// (0.25 to 0.45 s, the first with loading clang's and LLVM's libraries).
constexpr double kCompileFixedNs = 150e6;
constexpr double kCompileNsPerByte = 5000;
// The work still expected must be this many times the compile: the compile
// takes a core of its own meanwhile, and the code it gives runs two to
// five times as fast, so what the rest of the series saves pays for it.
constexpr double kRepay = 3;
// Once asked, the series looks whether the code is ready about this often.
constexpr double kReadyPollNs = 1e6;

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

int64_t now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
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
    const int64_t t = now();
    if (runs == 0) {
        w->start = t;
        w->next = 1;
        return nullptr;
    }
    const double perrun = static_cast<double>(t - w->start) / static_cast<double>(runs);
    if (!w->asked) {
        const int64_t left = total < 0 ? runs : total - runs;
        size_t bytes = 0;
        cg->text(p->imc.unit, &bytes);
        const double compile = kCompileFixedNs + kCompileNsPerByte * static_cast<double>(bytes);
        if (perrun * static_cast<double>(left) < kRepay * compile) {
            // Not yet worth it: look again when the runs made have doubled.
            w->next = runs <= kNever / 2 ? runs * 2 : kNever;
            return nullptr;
        }
        if (cg->tierUp(p->imc.image) != QK_OK) return nullptr;
        w->asked = 1;
    }
    const int64_t every = perrun >= kReadyPollNs ? 1 : static_cast<int64_t>(kReadyPollNs / (perrun > 1 ? perrun : 1));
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
