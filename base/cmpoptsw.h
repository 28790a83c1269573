/*
 * cmpoptsw.h - the option switches of a compile state (DETAILS, DEBUG,
 * traces, the compiled-program mode), set by the option actions
 * (front/cmpcusdo.cpp) and read by the generator, the differentiator and
 * the run time's PUT _ALL_.
 */
#ifndef BASE_CMPOPTSW_H
#define BASE_CMPOPTSW_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Option switches set by option keywords of clients' grammars. */
typedef struct CMPOPTSW {
    uint8_t details, flow, print, printall, debug, debugd, debugp, debugxg;
    uint8_t memtrace, derflow;
    uint8_t sw[3];              /* options 18, 19 and 20 */
    uint8_t tracedebug[3];      /* debug byte of the context's three trace records */
    char mode;                  /* compiled-program mode letter: 's', 't' or 0 */
    uint8_t pad_[7];
} CMPOPTSW;

/* The option switches of a compile state, read without making the state
 * (null when no option was ever set). */
const CMPOPTSW *cmpoptsw(const CMPSTATE *cs);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPOPTSW_H */
