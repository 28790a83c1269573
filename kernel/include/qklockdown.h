/*
 * qklockdown.h - the kernel's lock-down service: whether the host is locked
 * down, which feature words are allowed, and which file paths may be read.
 *
 * Clients obtain the service as the name-value item "QKLOCKDOWN.HANDLE"
 * (kind 5, a pointer); the item is absent when the kernel offers no
 * lock-down service.  The service reads its settings from name-value items
 * of its kernel at every call, so a host may change them at any time:
 *   QKLOCKDOWN.STATE     integer: nonzero turns lock-down on (absent: off)
 *   QKLOCKDOWN.PATHS     wide text: allowed directories, separated by ":"
 *   QKLOCKDOWN.FEATURES  wide text: allowed feature words, separated by blanks
 *                        (for example "PYTHON PYTHON_EMBED")
 * While lock-down is off every check allows.  A path is allowed when, made
 * absolute, with symbolic links resolved and "." and ".." taken out, it is
 * one of the allowed directories (canonicalised alike) or lies below one,
 * compared whole component by whole component: /data admits /data/x, never
 * /datax or /data/../etc.
 */
#ifndef QKLOCKDOWN_H
#define QKLOCKDOWN_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kind of getList: the allowed feature words. */
#define QKLOCKDOWN_LIST_FEATURES 3

/* A list: its words as one wide text, each word with one blank on both
 * sides (" PYTHON PYTHON_EMBED "), the text's length and the word count. */
typedef struct QKLockdownList {
    const QKChar *text;
    int64_t length;
    int64_t count;
} QKLockdownList;

/* Parameters of a check: zero-filled; a word check sets w2 to 1, a path
 * check sets jnl, where the service reports the refusal. */
typedef struct QKLockdownCheck {
    void *w0;
    QKJournal *jnl;
    int64_t w2;
    void *w3;
} QKLockdownCheck;

typedef struct QKLockdown QKLockdown;
struct QKLockdown {
    void *kernel_private;
    void *reserved;
    void (*release)(QKLockdown *ld); /* does nothing: the kernel owns the service */
    /* 1 when lock-down is on. */
    uint8_t (*isOn)(QKLockdown *ld);
    /* The list of a kind, valid until the next getList; QK_E_INVALIDARG for
     * an unknown kind. */
    QKStatus (*getList)(QKLockdown *ld, int kind, QKLockdownList **out);
    /* 0 when the NUL-terminated feature word is allowed, else 1. */
    int (*checkWord)(QKLockdown *ld, QKLockdownCheck *params, const char *word, int zero);
    /* 0 when the path may be read; else 1, after writing the refusal to
     * params->jnl (when not null) at level 4. */
    int (*checkPath)(QKLockdown *ld, QKLockdownCheck *params, const QKChar *path, size_t len);
};

#ifdef __cplusplus
static_assert(sizeof(QKLockdown) == 7 * 8, "QKLockdown layout");
static_assert(sizeof(QKLockdownCheck) == 32, "QKLockdownCheck layout");
static_assert(sizeof(QKLockdownList) == 24, "QKLockdownList layout");
#endif

/* Makes the lock-down service of kernel h (in a pool of its own, so it ends
 * with the kernel) and publishes it as "QKLOCKDOWN.HANDLE".  The kernel
 * calls it once at start; 0 or a failure status. */
QKStatus qkLockdownInstall(QKHandle *h);

#ifdef __cplusplus
}
#endif

#endif /* QKLOCKDOWN_H */
