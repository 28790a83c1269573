/*
 * cmptier.h - when a program's runs move to the optimising second tier.
 *
 * Every program starts on libtcc's code.  A series of runs (qk run --runs,
 * a host's prepared calls, a job step's observations) asks "qkcg" for the second tier's code of the
 * program when the work it still expects repays the compile, and switches
 * its entry to that code between two runs once it is ready; the compile
 * runs on a thread of its own, so no run waits for it.
 *
 * The rule (the README states it), from the program alone, nothing timed:
 * a run's time on libtcc is estimated from the entry's statements and
 * operations, each counted as many times as the DO loops round it pass
 * (a loop counts its passes when its bounds and step are constants, else
 * one); the work the series still expects is that time the runs left (the
 * runs asked for; a series of unknown length, as many again as it has
 * made, looked at again when they have doubled); the compile is expected
 * to cost what it costs on this kind of machine for the size of the
 * program's C text (codegen/cmptier.cpp: 0.35 s for 20 statements, 3.7 s
 * for 3,000).  The series asks for the second tier when the work expected
 * is at least kRepay (3) times the compile; otherwise, when it knows its
 * length, never.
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
    int64_t runns;  /* the estimated time of a run on libtcc (ns), once worked out */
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
