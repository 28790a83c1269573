/*
 * cmpdorec.h - the DO control record and its iteration specifications:
 * made by the DO action (front/cmpcusstmt.cpp), checked by the block
 * structure (base/cmpiede.cpp) and stepped at run time (runtime/cmpdo.cpp).
 */
#ifndef BASE_CMPDOREC_H
#define BASE_CMPDOREC_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One iteration specification of a DO statement (DO i = a TO b BY c, ...). */
typedef struct CMPDOITER {
    struct CMPDOITER *next;
    CMPSYM *start;  CMPOP *startops;
    CMPSYM *to;     CMPOP *toops;
    CMPSYM *by;     CMPOP *byops;
    double loopval[3];          /* run-time start, TO, BY: missing when made */
} CMPDOITER;

/* DO control record: one per worker thread, in one block at st->dorecs. */
typedef struct CMPDOREC {
    CMPSYM *index;              /* index variable, or null */
    CMPDOITER *iters, *lastiter;
    CMPSYM *whilesym; CMPOP *whileops;
    CMPSYM *untilsym; CMPOP *untilops;
    int32_t *jump;              /* jump indicator: 1 when the loop contains a GOTO or LINK */
    int32_t jumpword;           /* what jump points at */
    int32_t pad_;
    void *further[4];
} CMPDOREC;

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPDOREC_H */
