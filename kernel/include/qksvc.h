/*
 * qksvc.h - argument records of the kernel's numbered services, as the
 * system's client routines build them on the stack and pass them to
 * QKHandle.service(h, number, &record, flags).  Services not listed take one
 * plain word (or nothing) as their argument.  Every word is 64 bits; fields
 * marked int are 32-bit and share a word where two stand side by side.
 */
#ifndef QKSVC_H
#define QKSVC_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Service numbers the system's clients call. */
#define QK_SVC_TRACEMSG     12
#define QK_SVC_MODULELOAD   13
#define QK_SVC_VERCONINFO   14
#define QK_SVC_SEARCH       15
#define QK_SVC_INFO         16
#define QK_SVC_EXIT         17
#define QK_SVC_MEMAVAIL     46
#define QK_SVC_MEMSIZE      47

/* Flags of service 16 (system information) beside QK_SVC_FLAGS. */
#define QK_SVC16_DATETIME   0x00800000u /* QKSvcTwoDoubles: datetime = a - b */
#define QK_SVC16_INFO       0x00200000u /* the caller's information record */
#define QK_SVC16_STARTPORT  0x00001000u /* one result word */
#define QK_SVC16_MINPORT    0x00002000u
#define QK_SVC16_MAXPORT    0x00004000u
#define QK_SVC16_GLOBALFLAGS 0x00008000u

/* 16 with QK_SVC16_DATETIME: the kernel's date and time value is a - b. */
typedef struct QKSvcTwoDoubles { double a, b; } QKSvcTwoDoubles;

/* 12 */
typedef struct QKSvcTraceMsg { void *a; void *b; int32_t c; } QKSvcTraceMsg;
/* 13: result out */
typedef struct QKSvcModuleLoad { void *a; void *b; int32_t c; void *d; void *result; } QKSvcModuleLoad;
/* 14: result out */
typedef struct QKSvcVerconInfo { void *a; void *b; int32_t c; void *e; void *zero; void *result; } QKSvcVerconInfo;
/* 15: file search.  mode: 2 (flags 0x02 or 0x40), 5 (0x800), 1 (0x20), else 0. */
typedef struct QKSvcSearch {
    const char *name;
    size_t namelen;  /* bytes */
    char *buf;       /* result buffer */
    size_t *room;    /* in: the buffer's room; out: as the kernel answers */
    int32_t flags;
    int32_t mode;
} QKSvcSearch;
/* 34, 35 */
typedef struct QKSvcRtrace { int32_t a; void *b; } QKSvcRtrace;
/* 36 */
typedef struct QKSvcRtraceEntry { void *zero; void *b; void *c; int32_t d; int32_t a; } QKSvcRtraceEntry;
/* 39: result out */
typedef struct QKSvcAbortCb { void *result; void *a; void *b; int32_t c; } QKSvcAbortCb;
/* 42 */
typedef struct QKSvcExtPaths { void *a; void *b; int32_t c; int32_t d; } QKSvcExtPaths;
/* 46: amount out */
typedef struct QKSvcMem { double amount; int32_t kind; } QKSvcMem;
/* 47 */
typedef struct QKSvcMemSize { double size; int32_t zero; } QKSvcMemSize;
/* 51 */
typedef struct QKSvcShortVer { void *a, *b, *c, *d, *e; } QKSvcShortVer;
/* 52: result out */
typedef struct QKSvcOSPath { void *result; int32_t kind; } QKSvcOSPath;
/* 53 */
typedef struct QKSvcReleaseOSPath { void *path; int32_t zero; } QKSvcReleaseOSPath;
/* 54 */
typedef struct QKSvcAssert { void *a; void *b; void *c; int32_t d; } QKSvcAssert;
/* 57: result out */
typedef struct QKSvcPushTrack { void *a, *b, *c, *unset, *result; } QKSvcPushTrack;
/* 58, 62 */
typedef struct QKSvcTwoWords { void *a, *b; } QKSvcTwoWords;
/* 59 */
typedef struct QKSvcThreeWords { void *a, *b, *c; } QKSvcThreeWords;

#ifdef __cplusplus
#define QKSVC_ASSERT(c, m) static_assert(c, m)
#else
#define QKSVC_ASSERT(c, m) _Static_assert(c, m)
#endif
QKSVC_ASSERT(sizeof(QKSvcSearch) == 40, "QKSvcSearch layout");
QKSVC_ASSERT(sizeof(QKSvcRtraceEntry) == 32, "QKSvcRtraceEntry layout");
QKSVC_ASSERT(sizeof(QKSvcExtPaths) == 24, "QKSvcExtPaths layout");
QKSVC_ASSERT(sizeof(QKSvcModuleLoad) == 40, "QKSvcModuleLoad layout");
QKSVC_ASSERT(sizeof(QKSvcVerconInfo) == 48, "QKSvcVerconInfo layout");
#undef QKSVC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* QKSVC_H */
