/*
 * cmprunerr.h - run-time error capture of the compiler module: the decision
 * the condition handler takes for a kernel condition, and the listing of the
 * execution errors a run captured (slot 52).
 *
 * A run of a step captures its execution errors as records of its thread
 * (statement, operation, the operands' values); cmprun_errdump lists them,
 * at most `limit` (300 when limit is 0 or less), and when more occurred
 * than it listed, message 167/102 with the number left out.
 */
#ifndef MODULES_MORVANE_CMPRUNERR_H
#define MODULES_MORVANE_CMPRUNERR_H

#include <stddef.h>
#include <stdint.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Library statuses a condition becomes. */
#define CMPRUN_ST_UNDERFLOW 0x80FFC824u
#define CMPRUN_ST_OVERFLOW  0x80FFC823u
#define CMPRUN_ST_ZERODIV   0x80FFC822u
#define CMPRUN_ST_NAN       0x80FFC825u
#define CMPRUN_ST_MISSING   0x80FFC818u
#define CMPRUN_ST_UNKNOWN   0x80FFC827u
/* The handler's answer when the kernel is to handle the condition itself. */
#define CMPRUN_PASS 12302

/* What the handler does for a condition, by the thread's state byte. */
typedef enum CMPRUNACTION {
    CMPRUN_RESUME_BASE = 1,   /* resume at the program's base jump buffer */
    CMPRUN_RESUME_EXIT,       /* resume at the exit jump buffer */
    CMPRUN_PASS_NOEXIT,       /* no exit jump buffer: "no JumpBuffer" line, pass */
    CMPRUN_PASS_NOSIGNALS,    /* a package compiled with NOSIGNALS: its message, pass */
    CMPRUN_PASS_PLAIN         /* hand the condition back to the kernel */
} CMPRUNACTION;

/* The status a kernel condition becomes (event 4, 3 or 14; sub-code of 3). */
uint32_t cmprun_condstatus(int event, int subcode, int nanswitch);
/* The action for a thread state; exitset: the exit jump buffer exists and
 * is set.  States 2, 3 and 6 resume at the exit buffer only when it is there. */
CMPRUNACTION cmprun_condaction(int state, int exitset);

/* One value of an error record, "name=value" (a literal: its value alone),
 * bounded by room: the length written (NUL excluded). */
size_t cmprun_errvalue(char *buf, size_t room, const char *name, int64_t namelen, int isliteral, int ischar,
                       double num, const char *text, int64_t textlen);

/* The number of errors listed of total with that limit (0 or less: 300). */
int64_t cmprun_errlisted(int64_t total, int limit);

/* Slot 52: lists the execution errors of the last run. */
void cmprun_errdump(int values, int limit, GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPRUNERR_H */
