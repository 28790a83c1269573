/*
 * cmptier.h - when a program's runs move to the optimising second tier.
 *
 * Every program starts on libtcc's code.  A series of runs (qk run --runs,
 * a host's prepared calls, a job step's observations) asks "qkcg" for the second tier's code of the
 * program when the work it still expects repays the compile, and switches
 * its entry to that code between two runs once it is ready; the compile
 * runs on a thread of its own, so no run waits for it.
 *
 * Once the code is ready the series times the two codes against each
 * other, batch by batch of runs taking turns, and keeps the faster (the
 * kernel trace says which): the second tier's code is not faster for
 * every program.
 *
 * The rule for asking (doc/second_tier.md states it) weighs what the compile
 * saves against what it costs.  A run's time on libtcc is estimated from
 * the entry's statements and operations, each counted as many times as
 * the DO loops round it pass (a loop counts its passes when its bounds
 * and step are constants, else one), the code in DO loops apart from
 * the code outside them.  The second tier saves a share of the time in
 * loops (they run about 2.5 times as fast) and none of the rest (its
 * straight-line code is measured no faster than libtcc's).  The work the
 * series still expects is a run's time times the runs left (the runs asked for;
 * a series of unknown length, as many again as it has made, looked at
 * again when they have doubled); the compile costs what it costs on this
 * kind of machine for the size of the program's C text, in CPU time, and
 * the code is ready after about that time, so the runs made until then
 * save nothing (codegen/cmptier.cpp).  The series asks when the time the
 * later runs save is at least the compile's CPU time: first by the
 * estimate, which never reads a clock (a series for which it says no
 * never asks, when it knows its length), then by the CPU time of its own
 * first runs, measured until some milliseconds have passed (the time
 * beyond the estimate counting as loops' when a loop's passes were not
 * known), when the memory the compile takes (the compile process, and
 * qk's copies of the text and the code) is free twice over.  A compile
 * that the series outlasts costs its CPU time and memory for nothing;
 * straight-line code never asks, however long its series.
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

/* What a run of an entry does, as its statements estimate it. */
typedef struct CMPTIERSHAPE {
    double linens;  /* the time of a run on libtcc outside DO loops (ns) */
    double loopns;  /* in DO loops (ns) */
    uint8_t unsure; /* a DO loop's passes are not known before it runs */
    uint8_t pad_[7];
} CMPTIERSHAPE;

/* One series' view of the tiers; zero-filled before its first run. */
typedef struct CMPTIERWATCH {
    int64_t next;   /* the count of runs made at which the series next polls */
    int64_t runns;  /* the time of a run on libtcc (ns) once worked out: estimated, then measured */
    uint8_t asked;  /* the series asked for the second tier */
    uint8_t trial;  /* 0 before the second tier's code was ready, 1 while the two codes
                       are timed against each other, 2 once one is kept */
    uint8_t timing; /* the code the runs since `began` ran: 0 libtcc's, 1 the second tier's */
    uint8_t pad_[5];
    void *codes[2];     /* the entry's code: libtcc's, the second tier's (trial 1) */
    int64_t began;      /* the clock when the runs being timed began (ns) */
    int64_t batch;      /* how many runs are timed as one */
    int64_t best[2];    /* the shortest time of a run of each code so far (ns) */
    int32_t timed[2];   /* batches of each code timed so far */
    int64_t since;      /* the clock when the series began to time its own runs (ns), 0 before */
    int64_t sincecpu;   /* the CPU time of the series' thread by then (ns) */
    int64_t sinceruns;  /* the runs made by then */
    CMPTIERSHAPE shape; /* the entry's, once runns is worked out */
} CMPTIERWATCH;

/* Between two runs of a series of `total` runs (< 0: unknown), after `runs`
 * runs, when runs == w->next: the second tier's code of the entry when the
 * series is to call it from now on, else null.  Sets w->next. */
void *cmptier_poll(GCMP *ctx, int entry, int64_t runs, int64_t total, CMPTIERWATCH *w);

/* The rule's answer for the entry of a compiled program, the memory
 * apart: whether a series that still has `left` runs to make, each taking
 * runns ns on libtcc (0: as its statements estimate it), repays the
 * second tier's compile. */
int cmptier_repays(GCMP *ctx, int entry, double runns, int64_t left);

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
