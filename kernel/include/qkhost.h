/*
 * qkhost.h - how a host program starts, drives and stops the stand-in kernel.
 *
 * The system itself never includes this header: it reaches the kernel only
 * through the kernel handle (qkkernel.h).  The host (qk) and the unit tests
 * use these calls to make a kernel handle, read its session log, set
 * name-value items and hand the handle to the deliverables.
 */
#ifndef QKHOST_H
#define QKHOST_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receives each rendered line of the session log: UTF-8, without the final
 * line end (a line may hold inner line ends of its own).  Calls are
 * serialised by the kernel, one whole line at a time. */
typedef void (*QKLogSink)(void *ctx, const char *line, size_t len);

/* A line of the session log as a stream sink receives it.  message is 1 for
 * a message of the system (a line written at level 1 to 4, or one that
 * begins with "ERROR: ", "WARNING: " or "NOTE: "), 0 for the program's own
 * output (plain lines: what PUT writes, listings, data rows). */
typedef struct QKLogLine {
    const char *text; /* UTF-8, without the final line end */
    size_t len;
    int message;
} QKLogLine;

/* Receives the session log a block at a time (a flushed buffered journal is
 * one block, any other write a block of one line), lines in order; calls
 * are serialised by the kernel.  A host that keeps the program's output and
 * the system's messages apart sets this in place of QKLogSink. */
typedef void (*QKLogStreamSink)(void *ctx, const QKLogLine *lines, size_t count);

/* A kernel extension built into the kernel and served by name before any
 * lib<name>.so is looked for.  The factory returns the extension's interface
 * record (starting with QKExtHeader) or null; the loader fills word 2
 * (release) and calls word 6 (destroy) when the last reference goes. */
typedef void *(*QKBuiltinFactory)(QKHandle *h, QKJournal *jnl);

typedef struct QKBuiltinExt {
    const char *name; /* ASCII, e.g. "qkexml" */
    QKBuiltinFactory factory;
} QKBuiltinExt;

/* Extensions whose code the executable carries itself (a test or bench
 * program linked with a deliverable's library objects).  Each stands in for
 * lib<name>.so in every kernel of the process: where the module folder holds
 * that file, the loader makes the record with the factory (handle, session
 * log) instead of opening it, so the process never holds a second copy with
 * globals of its own.  Call before the first load of those names; the array
 * must outlive every kernel.  A null array (or count 0) withdraws the table. */
void qkHostLinkedModules(const QKBuiltinExt *modules, size_t count);

/* Called by numbered service 17 (exit) in place of exit(); may return, and
 * the service then answers 0. */
typedef void (*QKExitHook)(void *ctx, int code);

/* Start-up configuration.  A zero-filled record (or a null pointer) asks for
 * the defaults given with each member. */
typedef struct QKHostConfig {
    uint32_t size;         /* sizeof(QKHostConfig) or 0 */
    uint32_t flags;        /* QK_HOST_* */
    const char *moduleDir; /* null: env QK_MODULE_DIR, else the build's lib/ */
    QKLogSink logSink;     /* null: standard output, one line per write */
    void *logSinkCtx;
    /* Extensions searched before the kernel's own built-in table (tests use
     * this to serve stand-ins of deliverables).  The array must outlive the
     * kernel. */
    const QKBuiltinExt *builtins;
    size_t builtinCount;
    QKExitHook exitHook; /* null: exit() after flushing the session log */
    void *exitHookCtx;
    QKLogStreamSink streamSink; /* null: logSink; set: takes its place */
    void *streamSinkCtx;
} QKHostConfig;

/* Trace the loader's decisions (unknown names, failed opens) on stderr.
 * The environment variable QK_KERNEL_TRACE=1 does the same. */
#define QK_HOST_TRACE_LOADER 0x1u

/* Fill every pool block the kernel hands out without QK_ZEROFILL with the
 * byte 0xA5, and every block given back (freed, or left behind by a realloc)
 * with 0xDD, so that a read of memory that was never written or was already
 * given back shows at once instead of reading what the block happened to
 * hold.  The environment variable QK_POOL_POISON=1 does the same. */
#define QK_HOST_POISON_POOLS 0x2u

/* Makes a kernel; null when memory is short.  Several kernels may live in one
 * process (tests), each with its own objects. */
QKHandle *qkHostStart(const QKHostConfig *config);

/* Stops a kernel: gives back the message tables, destroys the
 * national-language service and the extensions still loaded (last loaded
 * first), then every lock, pool and journal still alive; lines buffered
 * journals still hold are delivered.  The handle is gone after. */
void qkHostStop(QKHandle *h);

/* Removes the WORK folder of every kernel alive, for a host about to end
 * the process without stopping them (a stop that cannot be waited for).
 * Safe from any thread; the kernels must not be used after. */
void qkHostAbandonWork(void);

/* The session log journal (owned by the kernel; its destroy entry does
 * nothing). */
QKJournal *qkHostSessionLog(QKHandle *h);

/* Delivers the lines a QK_JNL_BUFFERED journal holds, in order and as one
 * block, to its parent or the session log.  Other journals: nothing to do. */
QKStatus qkHostFlushJournal(QKJournal *jnl);

/* Name-value items from the host; names are UTF-8. */
QKStatus qkHostSetInt(QKHandle *h, const char *name, int64_t value);
QKStatus qkHostSetText(QKHandle *h, const char *name, const char *utf8value);
QKStatus qkHostSetHandle(QKHandle *h, const char *name, void *value);
QKStatus qkHostSetDouble(QKHandle *h, const char *name, double value);

/* Assigns a libref (1 to 8 of A-Z a-z 0-9 _, not starting with a digit;
 * letter case not significant) to a folder, which must exist; the folder is
 * kept canonical (absolute, symbolic links resolved) and must pass the
 * lock-down check.  WORK cannot be assigned.  0, QKLIBREF_E_NAME,
 * QKLIBREF_E_FOLDER or QKLIBREF_E_LOCKDOWN (qkservices.h).  The system asks
 * for the folder through numbered service 18. */
QKStatus qkHostAssignLibref(QKHandle *h, const char *libref, const char *folder);

/* The module folder the loader opens lib<name>.so from. */
const char *qkHostModuleDir(QKHandle *h);

/* Conversions for hosts and tests.  qkHostToWide writes at most room - 1
 * characters and a NUL, and returns the number of characters the whole text
 * needs; invalid UTF-8 becomes U+FFFD.  qkHostToUtf8 likewise in bytes (it
 * never cuts a sequence in two). */
size_t qkHostToWide(const char *utf8, size_t len, QKChar *out, size_t room);
size_t qkHostToUtf8(const QKChar *text, size_t len, char *out, size_t room);

#ifdef __cplusplus
}
#endif

#endif /* QKHOST_H */
