/*
 * qkexc.h - the kernel's exception service (QKHandle.exceptions).
 *
 * A thread registers a handler; when that thread then raises a hardware
 * exception (invalid memory access, bus error, integer division by zero,
 * illegal instruction), the kernel calls the newest handler registered by
 * that thread.  The handler either resumes at a context it saved earlier
 * with sigsetjmp (through `resume`, which does not return), or answers
 * QKEXC_PASS: the exception then goes to the handler the thread registered
 * before that one, and so on; when every handler passed it takes its course
 * as if no handler were registered (the previous disposition of the signal).
 *
 * Handlers run on an alternate signal stack that the service installs for
 * each registering thread that has none, so an exception caused by stack
 * exhaustion still reaches the handler.  A handler must only read its
 * context, write plain fields and resume: it runs inside a signal handler.
 *
 * Floating-point conditions are not trapped: code reads them from the status
 * flags (`fpPending`, `fpClear`; generated code through qkcg's FP_SYNC).
 *
 * Registrations belong to the thread that made them: a registration made on
 * another thread, or on a thread that has ended, never receives an exception,
 * and `ownedByCaller` tells a caller whether it must register anew.
 */
#ifndef QKEXC_H
#define QKEXC_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Exception codes handed to a handler. */
#define QKEXC_ACCESS   0x803FC3A0u /* invalid memory access */
#define QKEXC_BUS      0x803FC3A1u /* bus error */
#define QKEXC_INTDIV   0x803FC3A2u /* integer division by zero or overflow */
#define QKEXC_FLOAT    0x803FC3A3u /* floating-point exception */
#define QKEXC_ILLEGAL  0x803FC3A4u /* illegal instruction */
#define QKEXC_STACK    0x803FC3A5u /* invalid access past the end of the thread's stack (a stack overflow) */

/* Handler results. */
#define QKEXC_RESUMED  1 /* (not seen: resume does not return) */
#define QKEXC_RESUMED2 2
#define QKEXC_PASS     3 /* not handled: pass the exception on */

typedef int (*QKExcHandler)(QKExcService *svc, void *context, QKStatus code, void *info);

struct QKExcService {
    void *kernel_private;
    void *reserved;
    /* Registers fn with context for the calling thread; the registration,
     * or null when none can be made (too many registrations). */
    void *(*registerHandler)(QKExcService *svc, QKExcHandler fn, void *context);
    /* Withdraws a registration (from any thread); 0x803FC009 for an unknown one. */
    QKStatus (*unregisterHandler)(QKExcService *svc, void *registration);
    /* Resumes at a context saved by sigsetjmp (or __sigsetjmp) on the calling
     * thread whose frame is still live; value is what sigsetjmp returns
     * there (0 is taken as 1).  Called from a handler; does not return.
     * The thread goes on with the signal mask it had when the exception was
     * raised, also at a context saved without the mask. */
    void (*resume)(QKExcService *svc, void *jmpbuf, int value);
    /* 1 when the registration is live and was made by the calling thread. */
    int (*ownedByCaller)(QKExcService *svc, void *registration);
    /* Pending floating-point conditions (invalid, division by zero, overflow). */
    int (*fpPending)(void);
    void (*fpClear)(void);
};

/* The process-wide service (the handle's word 4 points at it). */
QKExcService *qkExcService(void);

#ifdef __cplusplus
}
#endif

#endif /* QKEXC_H */
