/*
 * quelix.h - the library as a kernel extension: its interface record
 * (quelix_interface), the extension-wide private record, the task list and
 * global function-library container kept there, and the initialisation
 * record with which a client asks for a compiler.
 *
 * The kernel loads the library by name, binds its handle (qkextver,
 * qkextent) and calls the named entry `quelix`, which returns the interface
 * record.  Every client reaches the library only through the words of that
 * record, each called with the record first; the word order is a contract
 * with every client and with the kernel and never changes.  Each load by name
 * yields the same record; a client gives its reference back through word 2.
 *
 * Nothing here takes a lock: the kernel calls the entry and the destroy
 * entry once, and clients serialise their calls.
 */
#ifndef FRONT_QUELIX_H
#define FRONT_QUELIX_H

#include <stddef.h>
#include <stdint.h>

#include "base/cmpstate.h"
#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QUELIXIFACE QUELIXIFACE;

/* The kernel's name-value items (QK_NV_INT) that hold the grid rank of the
 * process: how many ranks the run has and which one this is, counted from 0.
 * Every compiler set up without a rank of its own takes them. */
#define QK_GRID_RANKS_ITEM U"QKGRID.RANKS"
#define QK_GRID_RANKID_ITEM U"QKGRID.RANKID"
typedef struct QKCMP QKCMP;
typedef struct QKZUND QKZUND;

/* Status a word answers while the subsystem behind it is not built: the
 * kernel's "service not supported". */
#define QKCMP_E_NOTAVAIL QK_E_NOTSUPPORTED

/* Words of the interface record. */
#define QUELIX_NWORDS 28
#define QUELIX_W_PRIV 9

/* Version answers of the interface record. */
#define QUELIX_REQ_MAJOR 7
#define QUELIX_REQ_MINOR 1
#define QUELIX_REQ_LEVEL 1
#define QUELIX_VER_MAJOR 1
#define QUELIX_VER_MINOR 0
#define QUELIX_VER_LEVEL 1

/* Global function-library container (own pool "CMPGLIB Pool"). */
typedef struct CMPGLIB {
    void *libset;           /* function-library record its user builds here */
    void *efnrec;           /* external-function record of the libraries' C functions */
    QKPool *pool;           /* destroying it frees the container and all it holds */
    struct CMPGLIB *nextretired;
    char *path;             /* library path, not terminated */
    int32_t pathlen;
    int32_t pathcap;
    int32_t usecount;       /* users holding the container; never below 0 */
    uint32_t retired;       /* 1 once retired */
} CMPGLIB;

/* Function-library record of a container (libset): its first word is the
 * head of its library list; two lists of package entries follow, which
 * every compiler that holds the container searches after its own packages
 * (cmplib_lookup, store/cmplib.h): the entries of its libraries, then a
 * second list.  A record whose user keeps only libraries leaves both
 * null. */
typedef struct CMPGLIBLIB {
    struct CMPGLIBLIB *next;
    const char *libref;     /* 8 bytes, blank-padded */
    int32_t memberlen;
    int32_t pad_;
    const char *member;
} CMPGLIBLIB;
typedef struct CMPGLIBSET {
    CMPGLIBLIB *first;
    void *entries;          /* package entries (CMPLIBPKG) chained through next */
    void *second;           /* the second list of package entries, searched last */
    void *libopts;          /* the library options record of the container's CMPLIB= list, made by
                             * the first step that holds it and shared by the later ones */
} CMPGLIBSET;

/* Name descriptor as libraryChanged receives it: second word the 32-bit
 * length, third word the text. */
typedef struct CMPNAMEDESC {
    int64_t w0;
    int32_t len;
    int32_t pad_;
    const char *text;
} CMPNAMEDESC;

/* Task entry (extension pool). */
typedef struct CMPTASK {
    void *key;              /* looked up by cmpTaskRemove, getCmpFncFace */
    intptr_t owner;         /* looked up by cmpTaskSetExiting, cmpTaskGetExiting */
    void *face;             /* returned by getCmpFncFace */
    uint8_t exiting;        /* 1 once the owner is marked as exiting */
    uint8_t pad_[7];
    struct CMPTASK *next;
} CMPTASK;

/* Extension private record (word 9 of the interface record). */
typedef struct QUELIXPRIV {
    QKPool *pool;           /* "QUELIX Pool": every record of the extension */
    CMPGLIB *current;       /* current global container, null until asked for */
    CMPGLIB *retired;       /* head of the retired containers */
    CMPTASK *tasks;         /* head of the task list */
    void *macros[6];        /* the host module's persistent compiler context slot;
                             * word 0 is the context (a GCMP) */
    void *selfref;          /* this extension loaded by name (createSelfReference) */
    void *dbgsession;       /* debugger session shared by the extension's compilers */
} QUELIXPRIV;

/* Library list of the initialisation record. */
typedef struct QKCMPLIBNODE {
    char name[44];
    int32_t len;
    struct QKCMPLIBNODE *next;
} QKCMPLIBNODE;
typedef struct QKCMPLIBLIST {
    QKCMPLIBNODE *first;
    void *w1;
    int32_t count;
    int32_t pad_;
    void *callerptr;        /* copied into the compiler context */
} QKCMPLIBLIST;

/* Grammar getter: fills the parse driver's grammar record. */
typedef void (*QKCMPGRAMMARFN)(void *grammar);

/* Initialisation record: the set-up argument of initializeQKCmp and
 * initializeQKZund.  A zero-filled record asks for the defaults. */
typedef struct QKCMPINIT {
    QKCMPGRAMMARFN grammar; /* null: the built-in grammar (qkquelixg) */
    void *actionhook;       /* handed to the grammar actions */
    QKJournal *errjnl;      /* null: the compiler makes "ZUR Error Jnl" */
    int32_t nthreads;       /* below 1 means 1 */
    int32_t pad0_;
    QKCMPLIBLIST *libs;     /* function libraries to read, or null */
    QKZUND *qkzund;         /* the call interface this compiler serves, or null */
    CMPOPTBLK opts;         /* option byte, program name, option text */
    int32_t cei;            /* session encoding; below 1 asks the kernel */
    int32_t pad1_;
    void *fmtptr;           /* format set-up */
    int32_t fmtval;
    int32_t pad2_;
    CMPHOSTNAME *hostname;  /* value of _HOSTNAME_, or null */
    /* ranksval below 1: the rank the host published in the kernel's
     * name-value items QK_GRID_RANKS_ITEM and QK_GRID_RANKID_ITEM (a run
     * started by a parallel launcher), else rank 0 of 1. */
    int32_t threadsval, ranksval, rankid;
    uint8_t samethread;     /* every thread's global index is 0 */
    uint8_t pad3_[3];
    /* The built-in and pointer functions of a build of its own, installed
     * in place of the library's (cmpinstall_all, cmpahlp); null: those. */
    int (*installers)(GCMP *ctx);
    /* A block of the caller's (sizeof(GCMP)) that becomes the compiler
     * context, zeroed first, and that the compiler's end leaves to the
     * caller; null: the context is made in the extension's pool. */
    GCMP *ctxblock;
} QKCMPINIT;

typedef QKStatus (*QUELIXVERFN)(void *record, int64_t *major, int64_t *minor, int64_t *level);

/* The interface record: QKExtHeader (words 0-9), then words 10-27. */
struct QUELIXIFACE {
    QKExtHeader hdr;
    void *(*getCmpFncFace)(QUELIXIFACE *iface, void *key);
    void (*setLibraryPath)(QUELIXIFACE *iface, const char *path, int32_t len);
    CMPGLIB *(*getGlobalContainer)(QUELIXIFACE *iface);
    CMPGLIB *(*getRetiredContainer)(QUELIXIFACE *iface, CMPGLIB *after);
    void (*returnGlobalContainer)(QUELIXIFACE *iface, CMPGLIB *glib);
    CMPGLIB *(*libraryChanged)(QUELIXIFACE *iface, const char *libref, const CMPNAMEDESC *member);
    int (*cmpTaskAdd)(QUELIXIFACE *iface, void *key, intptr_t owner, void *face);
    int (*cmpTaskRemove)(QUELIXIFACE *iface, void *key);
    int (*cmpTaskSetExiting)(QUELIXIFACE *iface, intptr_t owner);
    int (*cmpTaskGetExiting)(QUELIXIFACE *iface, intptr_t owner);
    void **(*getMacrosGCmp)(QUELIXIFACE *iface);
    QKPool *(*getGlobalPool)(QUELIXIFACE *iface);
    void (*releaseSelfReference)(QUELIXIFACE *iface);
    int (*createSelfReference)(QUELIXIFACE *iface);
    QKCMP *(*initializeQKCmp)(QUELIXIFACE *iface, QKCMPINIT *init);
    void (*terminateQKCmp)(QUELIXIFACE *iface, QKCMP *qkcmp);
    QKZUND *(*initializeQKZund)(QUELIXIFACE *iface, QKCMPINIT *init);
    void (*terminateQKZund)(QUELIXIFACE *iface, QKZUND *qkzund);
};

#ifdef __cplusplus
static_assert(sizeof(QKExtHeader) == 10 * sizeof(void *), "the header is ten words");
static_assert(sizeof(QUELIXIFACE) == QUELIX_NWORDS * sizeof(void *), "28 words");
static_assert(offsetof(QUELIXIFACE, hdr.reqVersion) == 3 * 8 && offsetof(QUELIXIFACE, hdr.version) == 4 * 8 &&
              offsetof(QUELIXIFACE, hdr.destroy) == 6 * 8 && offsetof(QUELIXIFACE, hdr.priv) == 9 * 8);
static_assert(offsetof(QUELIXIFACE, getCmpFncFace) == 10 * 8);
static_assert(offsetof(QUELIXIFACE, cmpTaskAdd) == 16 * 8);
static_assert(offsetof(QUELIXIFACE, getMacrosGCmp) == 20 * 8);
static_assert(offsetof(QUELIXIFACE, initializeQKCmp) == 24 * 8);
static_assert(offsetof(QUELIXIFACE, terminateQKZund) == 27 * 8);
static_assert(sizeof(QUELIXPRIV) == 12 * 8 && offsetof(QUELIXPRIV, macros) == 4 * 8 &&
              offsetof(QUELIXPRIV, selfref) == 10 * 8);
static_assert(sizeof(CMPGLIB) == 56 && offsetof(CMPGLIB, usecount) == 48);
static_assert(sizeof(CMPTASK) == 40 && offsetof(CMPTASK, exiting) == 24);
static_assert(offsetof(QKCMPLIBNODE, len) == 44 && offsetof(QKCMPLIBNODE, next) == 48);
static_assert(offsetof(QKCMPLIBLIST, count) == 16 && offsetof(QKCMPLIBLIST, callerptr) == 24);
#endif

/* The named entry: the interface record, or null (arguments not read). */
QKExtNamedEntry quelix;

/* Copies this deliverable's 208-byte version record into buf; returns 0. */
int qkvercn1(void *buf);
#define QKVERCN1_SIZE 208

/* The interface record's private record, or null. */
QUELIXPRIV *quelix_priv(const QUELIXIFACE *iface);

/* Version words (3, 4) and destroy word (6). */
QKStatus cmpGetReqVersion(void *iface, int64_t *major, int64_t *minor, int64_t *level);
QKStatus cmpGetVersion(void *iface, int64_t *major, int64_t *minor, int64_t *level);
QKStatus cmpRealDestroy(void *iface);

/* Words 10-27. */
void *getCmpFncFace(QUELIXIFACE *iface, void *key);
void setLibraryPath(QUELIXIFACE *iface, const char *path, int32_t len);
CMPGLIB *getGlobalContainer(QUELIXIFACE *iface);
CMPGLIB *getRetiredContainer(QUELIXIFACE *iface, CMPGLIB *after);
/* Gives a container back.  A container whose count is already 0 is not
 * counted below 0: the refusal is reported on the session log. */
void returnGlobalContainer(QUELIXIFACE *iface, CMPGLIB *glib);
CMPGLIB *libraryChanged(QUELIXIFACE *iface, const char *libref, const CMPNAMEDESC *member);
int cmpTaskAdd(QUELIXIFACE *iface, void *key, intptr_t owner, void *face);
int cmpTaskRemove(QUELIXIFACE *iface, void *key);
int cmpTaskSetExiting(QUELIXIFACE *iface, intptr_t owner);
int cmpTaskGetExiting(QUELIXIFACE *iface, intptr_t owner);
void **getMacrosGCmp(QUELIXIFACE *iface);
QKPool *getGlobalPool(QUELIXIFACE *iface);
void releaseSelfReference(QUELIXIFACE *iface);
int createSelfReference(QUELIXIFACE *iface);
QKCMP *initializeQKCmp(QUELIXIFACE *iface, QKCMPINIT *init);
void terminateQKCmp(QUELIXIFACE *iface, QKCMP *qkcmp);
QKZUND *initializeQKZund(QUELIXIFACE *iface, QKCMPINIT *init);
void terminateQKZund(QUELIXIFACE *iface, QKZUND *qkzund);

/* Ends a container: its external-function record, then its pool. */
void cmpglib_end(CMPGLIB *glib);

/* The call interface's set-up and end (front, QKZUND): qkzundInit fills a
 * 37-word object for a compiler (qkcmp null: it makes its own) and answers
 * 0 or 1; qkzundTerm ends it, and its compiler when endcmp is 1. */
int qkzundInit(QUELIXIFACE *iface, QKZUND *obj, QKCMPINIT *init, QKCMP *qkcmp);
void qkzundTerm(QUELIXIFACE *iface, QKZUND *obj, int endcmp);
#define QKZUND_NWORDS 37

#ifdef __cplusplus
}
#endif

#endif /* FRONT_QUELIX_H */
