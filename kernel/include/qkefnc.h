/*
 * qkefnc.h - the kernel's function-library extension "qkefnc": the host
 * functions that compiled programs call by name (math, character,
 * descriptive-statistics, random-number, probability, distribution, date
 * and time, financial, state and ZIP code families), found through a
 * lookup that answers a descriptor per function.
 *
 * A compiler loads "qkefnc" once when it is set up and keeps the reference
 * for its whole life.
 *
 * Names.  A function that takes the library's own value records (doubles
 * and X_STRING character values in a parameter block) is known under its
 * name followed by "#"; a CALL routine under its name followed by "$#".
 * Case is ignored.  Every function of this library takes the library's
 * records, and answers to its plain name too (the same descriptor), so that
 * a compiler asking for the plain name learns that the name is a function.
 *
 * Descriptors.  lookup hands out a fresh descriptor that the caller owns and
 * gives back with qkefncRelease (its release entries, then its attribute
 * block when QKEFNC_F_ATTRBLOCK is set, then the descriptor itself).  The
 * caller may write into the words marked "caller" (string handle and
 * encoding, random-number lock).
 *
 * Calling forms (the flags say which one a function has):
 *  - QKEFNC_F_PLAIN set (both bits of 0x1800): one argument, called
 *    directly: numeric  QKStatus f(double x, double *result);
 *               character QKStatus f(X_STRING *arg, X_STRING *result).
 *  - otherwise through a parameter block (FNCPAR, runtime/cmprt.h):
 *               QKStatus f(FNCPAR *p, double *result, void *descriptor);
 *               QKStatus f(FNCPAR *p, X_STRING *result, void *descriptor);
 *    p->par[0].loc.argc is the argument count, p->par[i].loc.floc or
 *    .tloc argument i (1-based), p->par[i].type its PAR_* kind.
 *
 * Statuses.  0 success.  A failure leaves the ordinary missing value (or an
 * empty character result) and answers one of the host codes the run-time
 * error routine maps: QKEFNC_RC_MISSING (an argument was missing: counted,
 * no message), QKEFNC_RC_INVARG (an invalid argument), QKEFNC_RC_ARG(n)
 * (argument n, 1-10, is invalid), the library's "result too large"
 * status QKEFNC_RC_OVERFLOW, or (INTCK, INTNX) its invalid-interval status
 * QKEFNC_RC_INTERVAL.  A routine that wrote error lines of its own to the
 * log and set its results (the catalog-entry routines of a function
 * module) answers QKEFNC_RC_REPORTED: the error counts as one of the run,
 * nothing more is written and its results stay as it set them.  A function
 * that runs out of memory answers QKEFNC_RC_NOMEM (the run-time "not enough
 * memory" error): no function lets an exception out to its caller.  A
 * function that gave up its work because the host asked the work to stop
 * (a random draw's rejection loop) answers QKEFNC_RC_STOPPED with the
 * missing value: the call's return-code test ends the run there, as a STOP
 * statement would, with no message (generated code; the error routine
 * takes it silently anywhere else).
 */
#ifndef QKEFNC_H
#define QKEFNC_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Descriptor flags (QKEfncDescriptor.flags). */
#define QKEFNC_F_CALL       0x00000001u /* a CALL routine (no value) */
#define QKEFNC_F_CHAR       0x00000002u /* character result */
#define QKEFNC_F_LEN200     0x00000008u /* character result of length 200 */
#define QKEFNC_F_LEN1       0x00000080u /* character result of length 1 */
#define QKEFNC_F_LEN20      0x00000100u /* character result of length 20 */
#define QKEFNC_F_DIRECT     0x00001000u /* first argument handed directly */
#define QKEFNC_F_PLAIN      0x00001800u /* plain one-argument call (both bits) */
#define QKEFNC_F_RECSTEP    0x00010000u /* valid only in the record step */
#define QKEFNC_F_ATTRBLOCK  0x00100000u /* attr is owned by the descriptor */
#define QKEFNC_F_VARYARGS   0x00200000u /* accepts varying-length arguments */
#define QKEFNC_F_VARYRESULT 0x01000000u /* marks a varying character result */

/* Argument-description flags (QKEfncArgDesc.flags). */
#define QKEFNC_A_NUM   0x00000001u /* numeric accepted */
#define QKEFNC_A_CHAR  0x00000002u /* character accepted */
#define QKEFNC_A_UPPER 0x00000004u /* argument is updated by the routine */

/* Host statuses of the functions (mapped by the run-time error routine). */
#define QKEFNC_RC_MISSING  0x0001D801u
#define QKEFNC_RC_INVARG   0x0001D804u
#define QKEFNC_RC_ARG(n)   (0x0001D804u + (uint32_t)(n)) /* n = 1..10 */
#define QKEFNC_RC_OVERFLOW 0x80FFC809u /* "The result is too large to store" */
#define QKEFNC_RC_INTERVAL 0x80FFC814u /* "Invalid interval name used as the first argument ..." */
#define QKEFNC_RC_REPORTED 0x8001D84Bu /* reported by the routine itself: counted, no message */
#define QKEFNC_RC_NOMEM    0x80FFC808u /* "There is not enough memory available to execute the function that was called" */
#define QKEFNC_RC_STOPPED  0x8001D84Cu /* the host asked the work to stop: the run ends at the statement */

typedef struct QKEfncArgDesc {
    uint32_t flags;
    uint32_t pad_;
} QKEfncArgDesc;

typedef struct QKEfncDescriptor QKEfncDescriptor;
typedef void (*QKEfncReleaseFn)(QKEfncDescriptor *d);

/* The parameter-block calling form as one function type: params is the
 * FNCPAR block, result a double or an X_STRING, descriptor the function's
 * own.  A function defined with it can be called by the library, whose
 * records the kernel only mirrors, through the function's own type (a call
 * through a pointer of another function type is undefined). */
typedef QKStatus QKEfncBlockCall(void *params, void *result, void *descriptor);
/* The plain calling form (QKEFNC_F_PLAIN) of a numeric function: the one
 * argument by value, the result through the pointer. */
typedef QKStatus QKEfncPlainCall(double arg, double *result);
/* The direct calling form of a function of one text argument
 * (QKEFNC_F_DIRECT with QKEFNC_F_CHAR): the argument's and the result's
 * X_STRING records. */
typedef QKStatus QKEfncDirectCall(void *arg, void *result);

struct QKEfncDescriptor {
    uint32_t flags;                 /* QKEFNC_F_* */
    int16_t minargs;
    int16_t maxargs;                /* 0 with minargs > 0: no upper bound */
    int32_t nargdesc;               /* entries of argdesc */
    int32_t pad0_;
    const QKEfncArgDesc *argdesc;   /* one per described argument */
    void *entry;                    /* the function (calling form above) */
    const char *name;               /* upper case, NUL-terminated, no suffix */
    void *attr;                     /* attribute block, or null */
    QKEfncReleaseFn release[3];     /* optional, called in order by qkefncRelease */
    QKEfncReleaseFn destroy;        /* frees the descriptor itself */
    void *strh;                     /* caller: string handle of the session encoding */
    int32_t cei;                    /* caller: encoding id of that handle */
    int32_t pad1_;
    void *lock;                     /* caller: random-number lock */
    void *lockblock;                /* caller: its 8-byte block */
};

typedef struct QKEfncInterface {
    QKExtHeader hdr;
    /* A fresh descriptor of a host function by name (case is ignored), or
     * null when the library has no function of that name (or no memory). */
    QKEfncDescriptor *(*lookup)(void *self, const QKChar *name, size_t len);
} QKEfncInterface;

void *qkefncCreateExtension(QKHandle *h, QKJournal *jnl);

/* Gives a descriptor back through its own release entries. */
static inline void qkefncRelease(QKEfncDescriptor *d) {
    if (!d) return;
    for (int i = 0; i < 3; i++)
        if (d->release[i]) d->release[i](d);
    if (d->destroy) d->destroy(d);
}

#ifdef __cplusplus
}
static_assert(sizeof(QKEfncArgDesc) == 8);
static_assert(sizeof(QKEfncDescriptor) == 112);
#endif

#endif /* QKEFNC_H */
