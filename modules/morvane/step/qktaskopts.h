/*
 * qktaskopts.h - the options record of a kernel task and the start-up
 * options it is seeded from.
 *
 * One record per kernel task record, registered in the task's word 37
 * (service 0/192) the first time the run-time library asks for it, and
 * kept for the life of the kernel: the task's random stream (seeded from
 * the start-up option -rngseed), YEARCUTOFF, the task's eight-character
 * name and two character tables.  qktask_opts hands it over reset: state
 * word 0, the work double -pi, the stream re-initialised.
 *
 * Start-up options are the text the kernel was started with (numbered
 * option 4163, service 39/51), words such as "-RNGSEED=42".
 */
#ifndef MODULES_MORVANE_STEP_QKTASKOPTS_H
#define MODULES_MORVANE_STEP_QKTASKOPTS_H

#include <stddef.h>
#include <stdint.h>

#include "qkhostvec.h"
#include "qkrand.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The word of the task record that holds the record. */
#define QKTASK_OPTS_SLOT 37
/* The numbered option of the start-up text, and the most of it read. */
#define QKOPT_STARTUP_NUMBER 4163
#define QKOPT_STARTUP_MAX 1024
/* Answered when the record cannot be made or registered. */
#define QKTASK_E_NORECORD 0x80000803u
/* The step's return code when the record cannot be had. */
#define QKTASK_RC_NOMEMORY 1016

typedef struct QKTASKOPTS {
    int32_t state;          /* reset to 0 before each use */
    int32_t startseed;      /* 1 when the start-up option -rngseed gave the stream its seed */
    ZRAND *stream;          /* the task's random stream */
    double work;            /* reset to -pi before each use */
    uint8_t special[256];   /* 1 for blank and the characters .<(+&!$*);^-/,%| */
    uint8_t second[256];    /* zeroed */
    double yearcutoff;      /* the YEARCUTOFF option */
    char name[8];           /* the task's name (39/194), blank-padded */
    int32_t namelen;        /* without trailing blanks */
    int32_t pad2_;
} QKTASKOPTS;

/* The task's options record, made and registered on first use, reset for
 * this use.  Answers the stream's initialisation status (0 when well), the
 * failure of the record's making (then the step's return code is 1016), or
 * QK_E_INVALIDARG for a null task. */
QKStatus qktask_opts(QKHostTask *task);
/* Makes the record, registers it in the task's word 37 and fills it:
 * 0, QKTASK_E_NORECORD, or the status of an option read. */
QKStatus qktask_optsinit(QKHostTask *task, QKTASKOPTS **out);
/* The record the task holds, or null. */
QKTASKOPTS *qktask_optsof(const QKHostTask *task);

/* The start-up option of that name ("-rngseed" and "rngseed" alike): its
 * value, 1 when given without one, 0 when absent or the text cannot be
 * read.  The text's word may abbreviate the name with '*' ("-RNG*"); a
 * later word overrides an earlier one. */
double qkopt_startup(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_STEP_QKTASKOPTS_H */
