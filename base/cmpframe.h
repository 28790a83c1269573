/*
 * cmpframe.h - the operation frame of an operator, call or reference while
 * its operands are parsed: opened by the expression actions
 * (front/cmpcusexpr.cpp), filled with a called name's code, argument counts
 * and type letters by the function table (runtime/cmpfunctab.cpp, cmpflib).
 */
#ifndef BASE_CMPFRAME_H
#define BASE_CMPFRAME_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operation frame of an operator, call or reference while its operands are
 * parsed (expression actions; the stack's top is CMPACTST.frametop). */
typedef struct CMPFRAME {
    struct CMPFRAME *below;
    int64_t srcpos;
    int16_t code;               /* operation code; negative: user function; 1000+: installed */
    int16_t minargs, maxargs;   /* argument counts; maxargs 255: unlimited */
    char types[4];              /* result and operand type letters for codes outside the vocabulary */
    int16_t pad0_;
    int32_t opcount;            /* operand count when the frame opened */
    int32_t lagshift;           /* lag levels this frame suspended */
    int32_t skip;               /* prefix operators still to come */
    CMPARG *start;              /* tail record when the frame opened; its successors are the operands */
    CMPOP *bshift;              /* BSHIFT a lag frame opened */
    char *name;                 /* callee name of library functions */
    int32_t lagcode, lagcount;  /* lag frames */
    int16_t lagargs[2];
    int32_t widecol;            /* the true column of a place past 254 (base/cmpcolumn.h), else 0 */
    void *further[4];
} CMPFRAME;

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPFRAME_H */
