/*
 * cmpprof.h - statement profiling (compile option PROFILE): the profile
 * record of a compile state, the run-time entries the generated timing code
 * calls (CMPPROF, CMPSAVEMETHOD, CMPPROFSF) and the writer of the profile
 * data set.
 *
 * Every compile state that generated code times (the program's, and each
 * user function's own) has one profile record, made from the compile
 * state's "ZUR Main" pool the first time the generator asks for it and kept
 * in the compile state's further word CMPPROF_CS_SLOT.  The generator gives
 * every statement it times a cell slot (cmpprof_slot); the generated code
 * indexes the cell table returned by CMPPROF with that slot, so the table
 * and the code cannot disagree about which cell belongs to which statement.
 * Cells live as long as the compile state; a new generation starts them
 * afresh (cmpprof_genstart).
 *
 * Only worker thread 0 counts: every entry answers null on any other
 * thread, so the counters of a compile state have one writer.
 */
#ifndef PROFILE_CMPPROF_H
#define PROFILE_CMPPROF_H

#include <stdint.h>

#include "base/cmpstate.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Further word of a compile state that holds its profile record. */
#define CMPPROF_CS_SLOT 12
/* Buckets of the host-function table. */
#define CMPPROF_HF_BUCKETS 101

/* One host library function the program calls: its cell (loc = this link,
 * stnum = the function's code) and its name as the profile shows it. */
typedef struct CMPPROFHF {
    struct CMPPROFHF *next;     /* same bucket */
    CMPRUNTIME *cell;
    struct CMPPROFHF *order;    /* the compiler's chain order */
    char name[17];              /* upper case, NUL-terminated */
    char pad_[7];
} CMPPROFHF;

/* Profile record of a compile state. */
typedef struct CMPPROFREC {
    CMPCLOCKTIME start;         /* start of the current run */
    uint64_t runs;
    double total;               /* seconds over all runs */
    CMPRUNTIME **cells;         /* one cell per slot; null until a statement is timed */
    uint64_t prologues;
    double prologtime;
    double firstrun;            /* kernel date-time of the first run; 0 until then */
    CMPPROFHF **hosttab;        /* CMPPROF_HF_BUCKETS heads (program record only), or null */
    CMPPROFHF *hostfirst;       /* host functions in the compiler's chain order */
    CMPSTMT **stmts;            /* statement of each slot */
    int32_t nslots, capslots;
    QKPool *pool;               /* where the record, cells and tables live */
} CMPPROFREC;

/* Profile members of a METHOD record (thread 0). */
typedef struct CMPMETHPROF {
    CMPCLOCKTIME start;
    int64_t calls;
    double totaltime;
    int64_t prologcount;
    double prologtime;
} CMPMETHPROF;

/* The profile record of a compile state, made when make is non-zero; null
 * when there is none (or no memory). */
CMPPROFREC *cmpprof_record(CMPSTATE *cs, QKPool *pool, int make);

/* Generator: the cell slot of a statement of compile state cs, giving it a
 * zeroed cell the first time; -1 when memory runs out. */
int cmpprof_slot(CMPSTATE *cs, QKPool *pool, CMPSTMT *st);

/* Generator: a new generation of the program starts; the records of the
 * program and of its user functions forget their cells and counts. */
void cmpprof_genstart(GCMP *ctx);

/* Generator, final step: adds a host library function the program calls
 * (its code and name) to the host-function table of compile state cs, in
 * the compiler's chain order; 0, or 1 when memory ran out. */
int cmpprof_addhost(CMPSTATE *cs, int code, const char *name);

/* Run-time entries called by generated code (CMPPROF, CMPSAVEMETHOD,
 * CMPPROFSF). */
CMPRUNTIME **cmpqkg_prof(CMPTHREAD *t, int event, CMPCLOCKTIME *p);
CMPRUNTIME **cmpqkg_profsavemethod(CMPTHREAD *t, int k);
CMPRUNTIME *cmpqkg_qorfuncprof(CMPTHREAD *t, short code, CMPCLOCKTIME *p);
/* Bucket of a host-function code. */
int cmpprof_hash(int key, int size);

/* ASSERT stopped a profiled run: closes the open timings of every frame. */
void cmpprofassert(CMPTHREAD *t, GCMP *ctx);

/* Writes the profile of a compiler as rows of the profile data set (name
 * and length, or null for "_QKPGMTIME_" in WORK): 0, or the first failing
 * status.  A data set that cannot be opened is reported with its name. */
QKStatus cmpprofw(GCMP *ctx, const char *name, int32_t len);

/* The profile members and the name of a METHOD record (the method
 * subsystem answers them; weak so that the run-time side stands alone). */
CMPMETHPROF *cmpmeth_profile(void *method) __attribute__((weak));
const char *cmpmeth_profname(void *method, int32_t *len) __attribute__((weak));

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* PROFILE_CMPPROF_H */
