/*
 * cmpsubm.h - code submission of a compiler context: the session functions
 * of a step's program hand host-language text to the kernel's language
 * processor, run it, and exchange values through the session's macro
 * variables.
 *
 * One submission record per context (made by the first send, ended with
 * the context by cmpsubm_end).  Texts are queued with run 0 and run all at
 * once by a submit with run 1; the session functions always end a call
 * with a run, so nothing stays queued between calls.
 */
#ifndef MODULES_MORVANE_CMPSUBM_H
#define MODULES_MORVANE_CMPSUBM_H

#include <stdint.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* CMPSTEP.further[CMPSTEP_SUBM]: the context's submission record. */
#define CMPSTEP_SUBM 3

typedef struct CMPSUBM {
    uint8_t state;          /* 0 made; 1 text queued, not run; 2 the last queued text ran */
    uint8_t pad_[3];
    int32_t started;        /* the start found the submission started already */
    void *handle;           /* the kernel's submission */
    GCMP *ctx;
    struct QKHostPool *pool; /* the pool the record came from */
} CMPSUBM;

/* A growable text buffer of a call site (capacity, length, bytes), grown
 * from the compile state's pool. */
typedef struct CMPSENDBUF {
    int64_t capacity;
    int64_t length;
    char *bytes;
} CMPSENDBUF;

/* The text every session function runs first: closes an open quote or
 * comment of earlier code, ends a pending step and sets the options. */
extern const char cmpsubm_resettext[];
#define CMPSUBM_RESETLEN 98

/* The missing value handed for a variable without a value. */
#define CMPSUBM_MISSING_BITS 0xFFFFD10000000000ull

CMPSUBM *cmpsubm_new(GCMP *ctx);
/* The context's record, or null before the first send. */
CMPSUBM *cmpsubm_of(GCMP *ctx);
void *cmpsubm_handle(CMPSUBM *rec);
/* Queues text (length -1: up to its zero byte; 0: nothing) and with run set
 * runs everything queued: 0 or a nonzero status (reported).  Lines longer
 * than 255 characters are broken at their last blank outside quoted
 * strings (the text is changed in place); a line with no such blank is
 * refused (167/2708, 1) and nothing is queued. */
int cmpsubm_submit(char *text, int64_t length, CMPSUBM *rec, int run);
/* With a null buffer the text is submitted as it is; with a buffer the
 * text is a format ("%*s" a length and a pointer, "%s", "%%") applied to
 * the trailing arguments.  0, 1 when the record or buffer could not be
 * made, or the status of cmpsubm_submit. */
int cmpsubm_send(GCMP *ctx, int run, CMPSENDBUF *buf, const char *text, int64_t length, ...);
/* Sets macro variable name to value as a quoted text: single quotes
 * around it, inner single quotes doubled (the buffer is the room used;
 * null: a temporary one).  0, or 1 on failure. */
int cmpsubm_setmvar(GCMP *ctx, void *table, const char *name, int64_t namelen, CMPSENDBUF *buf, const char *value,
                    int64_t valuelen);
/* Ends the kernel's submission (unless the task is exiting, and without the
 * end call when it was started before the record) and frees the record. */
void cmpsubm_end(CMPSUBM *rec);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPSUBM_H */
