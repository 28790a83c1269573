/*
 * cmptier.h - when a program's runs move to the optimising second tier.
 *
 * Every program starts on libtcc's code.  A series of runs (qk run --runs,
 * a host's prepared calls, a job step's observations) asks "qkcg" for the second tier's code of the
 * program when the work it still expects repays the compile, and switches
 * its entry to that code between two runs once it is ready; the compile
 * runs on a thread of its own, so no run waits for it.
 *
 * The rule (the README states it): after 1, 2, 4, 8, ... runs of a series
 * the time they took gives the time of a run; the work still expected is
 * that time the runs left in the series (a series of unknown length, as
 * many runs again as it has made) and the compile is expected to take
 * kCompileFixedNs + kCompileNsPerByte for each byte of the program's C
 * text (0.15 s and 5 us).  The series asks for the second tier when the
 * work expected is at least kRepay (3) times the compile.
 */
#ifndef FRONT_CMPTIER_H
#define FRONT_CMPTIER_H

#include <stdint.h>

#include "base/cmpnode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The run layer calls it between runs; the generator's side, which knows
 * the compiled program's record and its entries' names, implements it
 * (codegen/cmptier.cpp). */

/* One series' view of the tiers; zero-filled before its first run. */
typedef struct CMPTIERWATCH {
    int64_t next;   /* the count of runs made at which the series next polls */
    int64_t start;  /* the series' first run began (monotonic clock, ns) */
    uint8_t asked;  /* the series asked for the second tier */
    uint8_t pad_[7];
} CMPTIERWATCH;

/* Between two runs of a series of `total` runs (< 0: unknown), after `runs`
 * runs, when runs == w->next: the second tier's code of the entry when the
 * series is to call it from now on, else null.  Sets w->next. */
void *cmptier_poll(GCMP *ctx, int entry, int64_t runs, int64_t total, CMPTIERWATCH *w);

/* Before each run of the main entry that a caller makes on its own, one
 * qkcmp_run each, on one thread (a job step's observations): the rule
 * above over the program's own series of such runs, of unknown length;
 * once it says so and the code is ready, the program's entry (which every
 * later qkcmp_run calls) moves to the second tier's code. */
void cmptier_pollstep(GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* FRONT_CMPTIER_H */
