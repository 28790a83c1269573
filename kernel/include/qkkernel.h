/*
 * qkkernel.h - the contract between the system and the kernel that hosts it.
 *
 * The system reaches the kernel only through the records declared here: the
 * kernel handle, and the kernel objects (pools, journals, locks, locales)
 * whose entries are called with the object first.  The kernel reaches the
 * system only through the system's own entries (extension entries, interface
 * records, callbacks).  Everything here is plain C so that either side can be
 * replaced without touching the other.
 *
 * Conventions that hold for every record below:
 *  - every kernel object starts with two words the caller must not touch and
 *    a third word that releases (destroys) the object;
 *  - every extension interface record starts with the ten-word header
 *    QKExtHeader (tag, unset, release, required version, own version, unset,
 *    destroy, unset, unset, private word);
 *  - wide text is QKChar (32 bits) with an explicit length in characters
 *    unless a name is documented as NUL-terminated;
 *  - statuses are QKStatus values: 0 success, bit 31 failure.
 */
#ifndef QKKERNEL_H
#define QKKERNEL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
typedef char32_t QKChar;
#else
typedef uint32_t QKChar;
#endif

typedef uint32_t QKStatus;

/* Kernel status codes the system tests or returns. */
#define QK_OK                   0x00000000u
#define QK_E_NOMEM              0x803FC002u /* out of memory */
#define QK_E_BADDIGIT           0x803FC003u /* not a hexadecimal digit */
#define QK_E_NOTSUPPORTED       0x803FC004u /* service not supported */
#define QK_E_INVALIDARG         0x803FC009u /* invalid argument */
#define QK_E_MSGNOTFOUND        0x803FC0DDu /* message not found */
#define QK_E_NVSIZE             0x803FC268u /* size query answered, no buffer */
#define QK_E_NVABSENT           0x803FC26Au /* name-value item absent */
#define QK_E_NONLS              0x803FC32Bu /* no national-language service */
#define QK_E_ROOM               0x803FE807u /* output room exhausted */
#define QK_E_BADUTF8            0x803FE808u /* invalid UTF-8 replaced by U+FFFD */
#define QK_E_CUTUTF8            0x803FE814u /* input ends inside a UTF-8 sequence */

#define QK_FAILED(s) (((QKStatus)(s) & 0x80000000u) != 0)

/* Status code layout: bits 0-10 message number, bits 11-15 group % 32,
 * bits 24-30 group / 32. */
#define QK_STATUS_MSGNUM(s) ((uint32_t)(s) & 0x7FFu)
#define QK_STATUS_GROUP(s)  ((((uint32_t)(s) >> 24) & 0x7Fu) * 32u + (((uint32_t)(s) >> 11) & 0x1Fu))

/* Pool allocation flag: fill the block with zero bytes. */
#define QK_ZEROFILL 0x80000000u

/* Name-value item kinds. */
#define QK_NV_INT    3 /* int64_t */
#define QK_NV_WTEXT  4 /* QKChar text; size counted in bytes */
#define QK_NV_HANDLE 5 /* void * */

/* Journal levels (severities). 4 error, 3 warning, 2 note, 1 trace, 0 plain. */
#define QK_LVL_PLAIN   0
#define QK_LVL_TRACE   1
#define QK_LVL_NOTE    2
#define QK_LVL_WARNING 3
#define QK_LVL_ERROR   4

/* Flags of the numbered-service entry. */
#define QK_SVC_FLAGS 0x10000000u

typedef struct QKHandle QKHandle;
typedef struct QKPool QKPool;
typedef struct QKJournal QKJournal;
typedef struct QKLock QKLock;
typedef struct QKLocale QKLocale;
typedef struct QKNls QKNls;
typedef struct QKExcService QKExcService;

/* Parameters of a new pool.  A zero-filled record asks for the defaults. */
typedef struct QKPoolParams {
    uint32_t size;      /* sizeof(QKPoolParams) or 0 */
    uint32_t flags;     /* reserved, 0 */
    QKJournal *journal; /* where the pool reports trouble, or null */
} QKPoolParams;

/* A named arena.  Blocks may be freed one by one; destroy frees them all. */
struct QKPool {
    void *kernel_private;
    void *reserved;
    void (*destroy)(QKPool *pool);
    void *(*alloc)(QKPool *pool, size_t size, uint32_t flags);
    void (*free)(QKPool *pool, void *block);
    void *(*realloc)(QKPool *pool, void *block, size_t size, uint32_t flags);
    void (*empty)(QKPool *pool);
};

/* Parameters of a new journal.  A zero-filled record makes a journal that
 * writes through to the kernel's session log. */
typedef struct QKJournalParams {
    uint32_t size;   /* sizeof(QKJournalParams) or 0 */
    uint32_t flags;  /* QK_JNL_* */
    QKJournal *parent; /* forward rendered lines here instead of the session log */
} QKJournalParams;

#define QK_JNL_BUFFERED 0x1u /* hold lines until the host flushes the journal */

/* A journal: a named destination of rendered message lines.  A line written
 * at level 4, 3 or 2 from a status code gets the head "ERROR: ",
 * "WARNING: " or "NOTE: ". */
struct QKJournal {
    void *kernel_private;
    void *reserved;
    void (*destroy)(QKJournal *jnl);
    QKStatus (*messageToBuf)(QKJournal *jnl, const QKChar *fmt, size_t fmtlen, QKChar *buf,
                             size_t room, size_t *written, va_list ap);
    QKStatus (*messageToJnl)(QKJournal *jnl, int level, const QKChar *fmt, size_t fmtlen, va_list ap);
    QKStatus (*statusToBuf)(QKJournal *jnl, QKStatus code, QKChar *buf, size_t room,
                            size_t *written, va_list ap);
    QKStatus (*statusToJnl)(QKJournal *jnl, int level, QKStatus code, va_list ap);
    QKLocale *(*getLocale)(QKJournal *jnl);
};

/* A named lock: several callers creating a lock of one name share it. */
struct QKLock {
    void *kernel_private;
    void *reserved;
    void (*destroy)(QKLock *lock);
    void (*acquire)(QKLock *lock);
    void (*release)(QKLock *lock);
};

/* A locale knows the kernel that made it. */
typedef struct QKLocaleOwner {
    QKHandle *handle;
} QKLocaleOwner;

struct QKLocale {
    QKLocaleOwner *owner;
    const char *name; /* e.g. "en_US" */
};

/* Formatting context: the locale and a word the system always sets to 0. */
typedef struct QKFmtContext {
    QKLocale *locale;
    void *kernel_word;
} QKFmtContext;

/* The ten-word header that starts every extension interface record. */
typedef struct QKExtHeader {
    uint64_t tag; /* QK_EXT_TAG in the low half */
    void *unset1;
    QKStatus (*release)(void *record); /* filled by the kernel's loader */
    QKStatus (*reqVersion)(void *record, int64_t *major, int64_t *minor, int64_t *level);
    QKStatus (*version)(void *record, int64_t *major, int64_t *minor, int64_t *level);
    void *word5;
    QKStatus (*destroy)(void *record);
    void *unset7;
    void *unset8;
    void *priv; /* the extension's private record (or its pool) */
} QKExtHeader;

#define QK_EXT_TAG 0x6F76656Eu

/* Entry points a loadable extension exports, as function types: an
 * extension declares its entries with them (`QKExtNamedEntry hestrine;`),
 * so that the compiler holds its definitions to the types the loader calls
 * them by (a call through a pointer of another function type is undefined,
 * and a sanitizer build stops at it). */
typedef QKStatus QKExtVer(QKHandle *h, int64_t *major, int64_t *minor);
typedef QKStatus QKExtEnt(QKHandle *h);
typedef void *QKExtNamedEntry(void *first_value, QKJournal *jnl);
typedef QKExtVer *QKExtVerFn;
typedef QKExtEnt *QKExtEntFn;
typedef QKExtNamedEntry *QKExtNamedEntryFn;

/* The kernel handle.  Entries in contract order. */
struct QKHandle {
    void *kernel_private;
    QKJournal *(*createJournal)(QKHandle *h, const QKJournalParams *params, void *zero,
                                const QKChar *name /* NUL-terminated */);
    QKPool *(*createPool)(QKHandle *h, const QKPoolParams *params, void *zero,
                          const QKChar *name /* NUL-terminated */);
    /* The extension's interface record or null.  The caller gives its
     * reference back through word 2 (release) of that record. */
    void *(*loadExtension)(QKHandle *h, const QKChar *name, size_t len, void *zero);
    QKExcService *exceptions;
    QKStatus (*nameValueGet)(QKHandle *h, const QKChar *name, size_t len, int kind, void *buf,
                             size_t *size);
    QKStatus (*nameValueSet)(QKHandle *h, const QKChar *name, size_t len, int kind,
                             const void *buf, size_t size);
    QKNls *nls; /* null when the kernel has no national-language service */
    QKStatus (*service)(QKHandle *h, int number, void *arg, uint32_t flags);
    QKLocale *defaultLocale;
    uint32_t flags; /* bit 0: trace logging off */
    void (*timeHook)(QKHandle *h);
    /* Formatting entries; see the formatter's documentation for directives. */
    QKStatus (*capture)(QKHandle *h, void *w1, void *w2, va_list ap);
    QKStatus (*formatBuff)(QKHandle *h, QKFmtContext *ctx, const QKChar *fmt, size_t fmtlen,
                           QKChar *buf, size_t room, size_t *written, void *zero, va_list ap);
    QKStatus (*render)(QKHandle *h, QKFmtContext *ctx, void *w1, void *w2);
    QKStatus (*renderFmt)(QKHandle *h, QKFmtContext *ctx, void *w1, void *w2, void *w3, va_list ap);
    QKStatus (*statusBuff)(QKHandle *h, QKFmtContext *ctx, QKStatus code, QKChar *buf,
                           size_t room, size_t *written, va_list ap);
    /* Named locks. */
    QKLock *(*createLock)(QKHandle *h, const QKChar *name /* NUL-terminated */);
};

#ifdef __cplusplus
}
#endif

#endif /* QKKERNEL_H */
