/*
 * qkservices.h - argument records of the numbered services the stand-in
 * kernel answers (QKHandle.service).  Every other service number answers
 * QK_E_NOTSUPPORTED (0x803FC004).
 */
#ifndef QKSERVICES_H
#define QKSERVICES_H

#include "qkkernel.h"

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

/* Service 15: file search.  Searches name (wide, length in bytes) among the
 * product paths (flags 0x10: the module folder) and the system paths (flags
 * 0x20: LD_LIBRARY_PATH, then the usual library folders); with neither flag,
 * both, product first.  A name holding "/" is only tested where it stands.
 * Found: 0, the wide NUL-terminated path in buffer and *room set to its bytes
 * without the NUL.  Not found: 0x803FC192.  Room too small: 0x803FE807 with
 * *room set to the bytes needed (NUL included). */
typedef struct QKSearchRecord {
    const QKChar *name;
    int64_t nameBytes;
    QKChar *buffer;
    size_t *room; /* bytes, in and out */
    int32_t flags;
    int32_t mode; /* passed by the client; not used by this kernel */
} QKSearchRecord;

#define QK_SVC_DATETIME 0x00800000u /* service 16: double[2], value = [0] - [1] */
#define QK_SVC_SYSINFO  0x00200000u /* service 16: system-information record */
#define QK_SVC_STARTPORT 0x00001000u /* service 16: int64 result word */
#define QK_SVC_MINPORT   0x00002000u
#define QK_SVC_MAXPORT   0x00004000u
#define QK_SVC_GLOBALFLAGS 0x00008000u

/* Service 16 with QK_SVC_DATETIME: arg points to two doubles; the first gets
 * the local date and time in seconds since 1960-01-01 00:00:00 (with the
 * microseconds as a fraction), the second 0.
 * Service 16 with QK_SVC_SYSINFO: arg points to a system-information record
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

#ifdef __cplusplus
}
#endif

#endif /* QKSERVICES_H */
