/*
 * qkcg.h - the kernel's in-memory C compiler extension "qkcg".
 *
 * A client loads "qkcg" by name, creates a compile unit, adds C text to it,
 * declares structures by their member tables, binds names to addresses of the
 * host process, and compiles the unit in memory; the compiled image then
 * answers the addresses of its functions by name.
 *
 * Ahead of every unit the service supplies:
 *  - the fixed-width integer types int8_t .. uint64_t, intptr_t, uintptr_t,
 *    size_t and NULL (no system header is read);
 *  - ZMISS(x): true exactly when the double x is a missing value (any NaN);
 *  - QK_EXCEPTION_SCOPE: a declaration that a generated function writes once
 *    among its locals before it uses the three macros below;
 *  - ON_EXCEPTION_GOTO(label): arms a recovery at label (replacing any earlier
 *    arming in the function) and clears pending floating-point conditions;
 *  - FP_SYNC(): delivers pending floating-point conditions (invalid
 *    operation, division by zero, overflow): when one is pending and the
 *    FP_SYNC stands inside the armed region, resumes at the recovery.  The
 *    arming stays: generated code synchronises in the middle of a guarded
 *    region too (before a call of the run time, after each traced
 *    operation), and the operations after such a point are still guarded.
 *    The armed region is the code from the ON_EXCEPTION_GOTO up to its
 *    recovery label, which generated code writes after the region: libtcc
 *    lays code out in the order of the text, so an FP_SYNC is inside when
 *    its own address lies between the two.  An FP_SYNC after a region that
 *    has closed, or before it (in a loop), never jumps into it.  Every
 *    arming clears the pending conditions;
 *  - FP_SYNC_END(label): the FP_SYNC that closes the region armed at label,
 *    written just ahead of EXCEPTION_LABEL(label): it resumes at label when
 *    that region is the armed one and a condition is pending.  Standing at
 *    the region's end it is inside it by construction, so it needs neither
 *    a label of its own nor the address comparisons of FP_SYNC (less text
 *    for the compiler on every guarded statement);
 *  - FP_SYNC_TO(label): resumes at label when a condition is pending,
 *    without reading the arming.  A region whose every sync names its label
 *    needs no arming: it opens with "QK_FP_OPEN();" (clears the pending
 *    conditions: on x86-64 the SSE ones by loading the control register
 *    with its flags zero, without reading it first; the x87 ones when read
 *    as raised)
 *    and closes with "if (QK_FP_PENDING()) goto label;" (the arming is a
 *    statement expression and two label addresses for the compiler on every
 *    guarded statement);
 *  - EXCEPTION_LABEL(label): the place a recovery resumes; it disarms and
 *    leaves the conditions pending, so that the handler that follows can
 *    tell from the status flags which condition it caught (division by
 *    zero, overflow, invalid operation); the handler clears them.
 *  - FP_RAISED(): nonzero when one of those three conditions is pending from
 *    the unit's own double arithmetic (on x86-64 a read of the SSE status
 *    register, a few cycles; elsewhere the full test).  It neither clears
 *    nor jumps: straight-line code that keeps the conditions clear tests
 *    once at its end whether any of its operations raised one.
 * Floating-point conditions are read from the status flags rather than from
 * hardware traps: missing values are NaNs, and a trap on invalid operations
 * would fire on ordinary comparisons of them.
 *
 * A unit's names resolve to what it binds, libtcc's helper archive and the C
 * library routines libtcc's own code calls (memcpy, memmove, memset, abort);
 * nothing else is looked up in the process: a call of any other routine that
 * the unit does not bind fails the compile ("undefined symbol").
 *
 * libtcc keeps process-wide state, so every compile is serialised inside the
 * service; compiled images are independent and may run on any thread.
 */
#ifndef QKCG_H
#define QKCG_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKCGUnit QKCGUnit;
typedef struct QKCGImage QKCGImage;

/* One member of a structure declared to a unit.  decl is a C declarator with
 * "%s" where the member name goes, e.g. "double %s", "char %s[32]",
 * "struct CMPTHREAD *%s".  Bytes between members are padded. */
typedef struct QKCGMember {
    const char *name;
    const char *decl;
    uint32_t offset;
    uint32_t size;
} QKCGMember;

typedef struct QKCGStruct {
    const char *name; /* declared as "typedef struct name {...} name;" */
    uint32_t size;    /* total size; the tail is padded to it */
    const QKCGMember *members;
    uint32_t count;
} QKCGStruct;

/* Error kinds after a failed compile. */
#define QKCG_ERR_PARSE 1
#define QKCG_ERR_NOMEM 2
#define QKCG_ERR_OTHER 3

typedef struct QKCGInterface {
    QKExtHeader hdr;
    /* A new unit whose bookkeeping comes from pool; messages go to jnl (may be null). */
    QKCGUnit *(*createUnit)(void *self, QKPool *pool, QKJournal *jnl);
    void (*destroyUnit)(QKCGUnit *unit);
    /* Appends text; len < 0 means NUL-terminated; lineflag 1 adds a line end. */
    QKStatus (*addText)(QKCGUnit *unit, int lineflag, const char *text, ptrdiff_t len);
    /* printf-style text; "%p" writes hexadecimal digits without a prefix. */
    QKStatus (*addFormatted)(QKCGUnit *unit, int lineflag, const char *fmt, ...);
    QKStatus (*declareStruct)(QKCGUnit *unit, const QKCGStruct *desc);
    /* Makes name resolve to addr in the compiled code; 0 on success. */
    QKStatus (*bindSymbol)(QKCGUnit *unit, const char *name, void *addr);
    QKStatus (*setOption)(QKCGUnit *unit, int number, int64_t value);
    int64_t (*getOption)(QKCGUnit *unit, int number);
    /* Compiles everything added so far.  When dumpfd >= 0 the whole text is
     * written there first.  The image is owned by the unit until
     * destroyImage; null on failure (see errorKind and errorText). */
    QKCGImage *(*compile)(QKCGUnit *unit, int dumpfd, const char *unitname);
    int (*errorKind)(QKCGUnit *unit);
    const char *(*errorText)(QKCGUnit *unit);
    void *(*findSymbol)(QKCGImage *image, const char *name);
    size_t (*codeSize)(QKCGImage *image);
    void (*destroyImage)(QKCGImage *image);
    /* The text collected so far (for tests and dumps); NUL-terminated. */
    const char *(*text)(QKCGUnit *unit, size_t *len);
    /* Binds in `to` every name bound in `from`, to the same address (a
     * later binding of a name in `from` is not carried over). */
    QKStatus (*copyBindings)(QKCGUnit *to, const QKCGUnit *from);
    /* The optimising second tier (clang and LLVM compiling the same text,
     * when the build has it).  tierUp asks for the image's unit to be
     * compiled by it on a thread of its own, and returns at once: QK_OK
     * when asked (now or earlier), QK_E_NOTSUPPORTED when there is no
     * second tier or the text cannot take it.  Once that code is ready,
     * findSymbol answers its addresses instead of libtcc's; libtcc's code
     * stays valid until destroyImage, which waits for a compile under way.
     * The text must not change meanwhile. */
    QKStatus (*tierUp)(QKCGImage *image);
    /* 2 when findSymbol answers the second tier's addresses, else 1. */
    int (*tier)(QKCGImage *image);
    /* 0 no second tier (not built, not installed, or QK_TIER2=off); 1 the
     * client asks for it (tierUp); 2 every compile returns an image whose
     * second-tier code is ready when the text can take it (QK_TIER2=now);
     * 3 the client asks as in 1, and waits for the compile it asked for
     * (tierWait) before its next run (QK_TIER2=wait, for tests). */
    int (*tierMode)(QKCGUnit *unit);
    /* Says in the kernel trace (QK_KERNEL_TRACE) which code of the entry
     * `name` a series keeps once it has timed both (tier 1 libtcc's, 2 the
     * second tier's), with a run's time on each in ns. */
    void (*tierKept)(QKCGImage *image, const char *name, int tier, int64_t ns1, int64_t ns2);
    /* Waits until the compile tierUp asked for has ended (its code ready,
     * or failed, refused or abandoned); at once when none was asked for.
     * A compile waited for is not left at the lowest priority. */
    void (*tierWait)(QKCGImage *image);
} QKCGInterface;

/* Factory of the built-in extension (used by the kernel's loader). */
void *qkcgCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKCG_H */
