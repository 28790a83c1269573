/*
 * qkservices.h - the records the stand-in kernel's numbered services fill
 * (QKHandle.service), beside the argument records of qksvc.h.  The kernel
 * answers services 8, 15, 16 and 17; every other number answers
 * QK_E_NOTSUPPORTED (0x803FC004).
 */
#ifndef QKSERVICES_H
#define QKSERVICES_H

#include "qksvc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Service 8: process statistics.  arg points to this record, which the
 * service fills whole. */
typedef struct QKStatsRecord {
    uint64_t userCpuUsec;   /* user CPU time, microseconds */
    uint64_t systemCpuUsec; /* system CPU time, microseconds */
    uint64_t peakResidentKb;
    uint64_t clockNsec;     /* monotonic clock, nanoseconds */
    uint64_t minorFaults;
    uint64_t majorFaults;
    uint64_t voluntarySwitches;
    uint64_t involuntarySwitches;
} QKStatsRecord;

/* Service 15: file search, record QKSvcSearch (qksvc.h).  The name is wide
 * text (QKChar) with its length in bytes; it is searched among the product
 * paths (flags 0x10: the module folder) and the system paths (flags 0x20:
 * LD_LIBRARY_PATH, then the usual library folders); with neither flag, both,
 * product first.  A name holding "/" is only tested where it stands.  Found:
 * 0, the wide NUL-terminated path in the buffer and *room set to its bytes
 * without the NUL.  Not found: 0x803FC192.  Room too small: 0x803FE807 with
 * *room set to the bytes needed (NUL included). */

/* Service 16 with QK_SVC16_DATETIME: arg points to two doubles; the first gets
 * the local date and time in seconds since 1960-01-01 00:00:00 (with the
 * microseconds as a fraction), the second 0.
 * Service 16 with QK_SVC16_INFO: arg points to a system-information record
 * of at least 352 bytes; the service writes only the 8-byte word at byte 344:
 * the address of the processor-information record below. */
#define QK_SYSINFO_CPU_OFFSET 344
typedef struct QKCpuInfo {
    uint32_t invalid;     /* 0: the record is valid */
    uint32_t words[28];
    uint32_t cpuid1Ecx;   /* byte 116: ECX of CPUID function 1 */
    uint32_t cpuid1Edx;
    uint32_t reserved;
} QKCpuInfo;

/* Service 17: exit.  arg is the exit code itself (cast to a pointer). */

/* Service 18: path information for a libref.  arg points to QKSvcLibref.
 * The libref is wide text (trailing blanks ignored, letter case not
 * significant); blank or "WORK" names the session's WORK library, a folder
 * of mode 0700 made under OSENV.TMPDIR (else /tmp) on first use and removed
 * with everything in it when the kernel stops.  Other librefs are those the
 * host assigned (qkHostAssignLibref).  Found: 0 and the canonical folder as
 * wide NUL-terminated text in buf, *room set to its bytes without the NUL.
 * 0x803FC26A for a libref nobody assigned; 0x803FE807 with *room set to the
 * bytes needed when the room is short; QKLIBREF_E_NAME for a name that is no
 * libref; QKLIBREF_E_FOLDER when WORK cannot be made.  With the flag
 * QK_SVC_LIBREF_MADE only a folder that exists already answers: WORK, while
 * nothing has made it yet, answers QKLIBREF_E_NOTMADE and is not made (a
 * caller that only reads WORK learns that it holds nothing without making
 * and later removing a folder); other librefs answer as without the flag. */
typedef struct QKSvcLibref {
    const QKChar *libref;
    size_t len;   /* characters */
    QKChar *buf;
    size_t *room; /* in: bytes of buf; out: as above */
} QKSvcLibref;

#define QK_SVC_LIBREF 18
#define QK_SVC_LIBREF_MADE 0x1u /* flags: WORK only when made already */
#define QKLIBREF_E_NAME     0x803FC3D0u /* not a libref: 1-8 of A-Z a-z 0-9 _, not starting with a digit */
#define QKLIBREF_E_FOLDER   0x803FC3D1u /* the folder does not exist, is no folder, or cannot be made */
#define QKLIBREF_E_LOCKDOWN 0x803FC3D2u /* the lock-down state does not allow the folder */
#define QKLIBREF_E_NOTMADE  0x803FC3D3u /* WORK asked for with QK_SVC_LIBREF_MADE before it was made */

/* Service 19: the bytes a pool holds.  arg points to QKSvcPoolBytes; the
 * service sets bytes to the sum of the sizes asked for of the pool's live
 * blocks (what alloc and realloc handed out and free has not taken back;
 * not the pool's own overhead).  QK_E_INVALIDARG without a record or a
 * pool. */
typedef struct QKSvcPoolBytes {
    QKPool *pool;
    uint64_t bytes;
} QKSvcPoolBytes;

#define QK_SVC_POOLBYTES 19

/* Service 20: where the host's stop request lies.  arg points to a
 * `const volatile int32_t *`, which the service sets to the address of a
 * word that stays 0 until the host asks the work to stop
 * (qkProcRequestStop, on a stop signal) and 1 from then on; the word lives
 * as long as the process.  Generated code reads it at its loops and at the
 * entry of user functions.  QK_E_INVALIDARG without arg. */
#define QK_SVC_STOPWORD 20
/* Service 21: where the count of calls that cannot read the stop request
 * lies.  arg points to a `volatile int32_t *`, which the service sets to
 * the address of a word that the system adds 1 to (atomically) when a
 * thread enters a call of an outside library that runs long without
 * looking at the stop word (a factorisation of BLAS or LAPACK) and takes 1
 * from when it leaves it; the host then knows that a stop cannot be waited
 * for (qkProcUnstoppableCalls).  The word lives as long as the process.
 * QK_E_INVALIDARG without arg. */
#define QK_SVC_CALLWORD 21
/* Service 64: a new random identifier.  arg points to 16 bytes that get a
 * version-4 UUID (RFC 4122, from the system's random source).
 * QK_E_INVALIDARG without arg. */
#define QK_SVC_UUID 64
/* Service 24: the lines a buffered journal holds, handed to a reader and
 * taken out of the journal, oldest first: each as wide text with the
 * severity of its head (4 "ERROR: ", 3 "WARNING: ", 2 "NOTE: ", else 0;
 * the head stays in the text).  QK_E_INVALIDARG for a journal the kernel
 * did not make or one that is not buffered (nothing is taken). */
typedef struct QKSvcJnlReplay {
    QKJournal *jnl;
    void *ctx;
    void (*reader)(void *ctx, const QKChar *text, size_t length, int severity);
} QKSvcJnlReplay;
#define QK_SVC_JNLREPLAY 24

#ifdef __cplusplus
}
#endif

#endif /* QKSERVICES_H */
