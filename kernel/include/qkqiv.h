/*
 * qkqiv.h - the kernel's stand-in object model for components (QIV): what
 * a component module (kind 1, for example libdravoc.so) is handed instead
 * of a platform object model.  A client calls a component through the
 * plain C interface the component hands out, or through its automation
 * object over the layer of qkauto.h (no platform automation exists here).
 *
 * The monitor (qkQivMonitor) offers:
 *  - an allocator (flag 2: zero-filled);
 *  - loggers by name, each with a level and an effective level: a trace
 *    event of level L is written when the first non-zero of the two is L or
 *    lower, or, when both are 0, when the logger's own test says so (the
 *    default test answers no).  Trace lines go to the monitor's sink (the
 *    session log when none is set) as "LEVEL FILE(LINE,25): TEXT";
 *  - metric events (start and stop of a call) on a metric logger: the
 *    event's text, written at level 3;
 *  - call contexts (QKQivCallCtx): current loggers, allocator, current
 *    method, error text, the hold service, the event bracket, instance
 *    records made and destroyed;
 *  - instance locks (QKQivLock): taken on a fast path when free, else
 *    through lockWait (mode 3), whose status 0 or 12304 means the lock is
 *    held;
 *  - named anchors (find, set) and the event relay: an event posted to a
 *    target is delivered by a synchronous call on the caller's thread; a
 *    second event call on a thread whose call is running is refused (1);
 *  - the services a component's own routines build on (its call contexts,
 *    event calls, metric events and trace messages): the distributed-object
 *    service, started on demand through the anchor
 *    "__QIV_DOSMSTART_CALLBACK" and found under "__DOSM_SERVICE"; statuses
 *    posted to the log; the caller's identity token; task-end callbacks;
 *    the formatter of 16-bit formats; kernel extensions loaded by name (the
 *    message extension "qkqivmen" is not one of the stand-in's: a host or a
 *    test serves it) and the process's user data handed to them.
 */
#ifndef QKQIV_H
#define QKQIV_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QKQIV_LOCK_TAG 0x4239256u
#define QKQIV_LOCK_REENTERED 12304
#define QKQIV_METRIC_START 0x807FC4ECu
#define QKQIV_METRIC_STOP 0x807FC4EDu
#define QKQIV_E_NOMEM 0x80000803u
#define QKQIV_E_SERVICE_DOWN 0x8003C839u   /* the distributed-object service was shut down */
#define QKQIV_E_SERVICE_START 0xC003C841u  /* the service cannot be started */
#define QKQIV_E_IDENTITY 0x803FE050u       /* the caller's identity cannot be attached */
#define QKQIV_S_NOIDENTITY 0x8000302Bu     /* (masked with 0x803FFFFF) the caller has no identity */
#define QKQIV_TARGET_IDENTITY 1u           /* target flag: the caller's identity goes with each event */
#define QKQIV_E_NOEXTENSION 0x803FE002u    /* a kernel extension (named) cannot be loaded */
#define QKQIV_E_NOMESSAGES 0x803FE053u     /* the object model's message extension is missing */

typedef struct QKQivLogger QKQivLogger;
typedef struct QKQivMonitor QKQivMonitor;
typedef struct QKQivCallCtx QKQivCallCtx;

/* A call-context factory: sets up a call context (size bytes) for a call
 * the component starts itself, from the template when given; 0 or a kernel
 * status.  userData is the process's user data (QKQivMonitor.userData). */
typedef int32_t (*QKQivCtxFactory)(void *userData, QKQivCallCtx *ctx, size_t size, const QKQivCallCtx *tmpl);

struct QKQivLogger {
    char name[96];
    int32_t level;          /* 0: unset */
    int32_t effective;      /* 0: unset */
    int (*test)(QKQivLogger *self, int level); /* when both are 0; null answers no */
};

/* An instance lock (the lock record of an instance). */
typedef struct QKQivLock {
    uint32_t tag;           /* QKQIV_LOCK_TAG */
    int32_t status;         /* the status a fast-path take answers */
    void *owner;            /* the holding node, null when free */
    void *node;             /* the node a fast path made (given back on release) */
} QKQivLock;

/* The instance record the object model makes for a component. */
typedef struct QKQivInstance {
    int32_t refs;           /* plain count: changed under the instance's lock only */
    int32_t state;
    QKQivLock lock;
    void *slots[7];         /* end-notification targets */
    void *impl;             /* the component's implementation record */
} QKQivInstance;

/* An event record (a call's before/after events, an instance's end). */
typedef struct QKQivEvent {
    uint8_t mode;           /* 0 direct, 1 or 2 through an event call */
    uint16_t subcode;
    uint16_t kind;          /* 19 call events, 3 end notifications */
    uint32_t flags;
    void *value;
    int32_t result;         /* set by the target */
    void *eventValues[2];   /* the call context's two event values */
    void *thread;           /* the caller's thread context, set by an event call */
} QKQivEvent;

/* An event target: post delivers the event (synchronously here).  The
 * other entries may be null: no identity is attached, the completion
 * record comes from the monitor's allocator. */
typedef struct QKQivTarget {
    int32_t (*post)(struct QKQivTarget *self, QKQivEvent *ev);
    uint32_t flags;         /* QKQIV_TARGET_IDENTITY */
    int32_t (*attachIdentity)(struct QKQivTarget *self, void *token); /* 0 when attached */
    void *(*alloc)(struct QKQivTarget *self, size_t size);
    void (*free)(struct QKQivTarget *self, void *block);
} QKQivTarget;

/* The distributed-object service record (under "__DOSM_SERVICE"). */
typedef struct QKQivService {
    uint64_t identity[2];
    void *connection[2];
    void *call;             /* the service's call entry */
    /* Makes the connection handle of a call context (the template may be null). */
    void *(*connect)(struct QKQivService *svc, void *const connection[2], const QKQivCallCtx *tmpl);
} QKQivService;

struct QKQivCallCtx {
    QKQivMonitor *monitor;
    QKQivLogger *trace;      /* current trace logger */
    QKQivLogger *metric;     /* current metric logger */
    const void *method;      /* current method descriptor */
    void *allocator;         /* current allocator value */
    void *context;           /* the instance's context value */
    uint32_t flags;
    int32_t bracket;         /* event-bracket depth */
    QKStatus error;          /* error status set by the component */
    char errortext[256];
    int32_t holds;           /* hold-service depth */
    QKQivTarget *events;     /* the event handler: before- and after-call events go to it (null: none) */
    int32_t failpost;        /* test aid: a post of this event value fails (0: none) */
    /* Filled by a component's call-context set-up from the service record. */
    QKQivService *service;
    uint64_t serviceId[2];
    void *connection[2];
    void *call;
    void *handle;            /* the context's connection handle */
    void *work[4];
    void *eventValues[2];
    QKQivCtxFactory factory; /* a template's context factory (cmpqiv_comCallContext), or null */
};

struct QKQivMonitor {
    uint32_t size;
    void *(*alloc)(QKQivMonitor *m, size_t size, uint32_t flags);
    void (*free)(QKQivMonitor *m, void *block);
    QKQivLogger *(*logger)(QKQivMonitor *m, const char *name);
    int (*takes)(QKQivMonitor *m, QKQivLogger *lg, int level);
    void (*trace)(QKQivMonitor *m, QKQivLogger *lg, int level, int line, const char *file, const char *fmt, ...);
    /* The metric event's text ("metric start NAME" / "metric stop NAME"),
     * written at level 3; null when not taken.  The text stays until the
     * thread's next metric event; further values (ap) are the event's own. */
    const char *(*metricEvent)(QKQivMonitor *m, QKQivLogger *lg, uint32_t code, va_list ap);
    QKStatus (*lockWait)(QKQivMonitor *m, QKQivLock *lock, int mode);
    void (*lockRelease)(QKQivMonitor *m, QKQivLock *lock);
    void *(*anchorFind)(QKQivMonitor *m, const char *name, int kind);
    QKStatus (*anchorSet)(QKQivMonitor *m, const char *name, int kind, void *value);
    int32_t (*eventCall)(QKQivMonitor *m, QKQivTarget *target, QKQivEvent *ev);
    void (*ctxInit)(QKQivMonitor *m, QKQivCallCtx *ctx);
    QKQivInstance *(*instanceNew)(QKQivCallCtx *ctx);
    void (*instanceFree)(QKQivCallCtx *ctx, QKQivInstance *in);
    /* The logger's formatter: a 16-bit-character format of len units (its
     * conversions those of printf) with its values; the message (free it
     * with free) or null. */
    char *(*format)(QKQivMonitor *m, QKQivLogger *lg, const char16_t *fmt, size_t len, va_list ap);
    /* A status posted to the kernel (written to the log at the severity). */
    void (*statusPost)(QKQivMonitor *m, QKStatus status, int severity);
    /* The caller's identity token of a kind; released with identityRelease. */
    QKStatus (*identityToken)(QKQivMonitor *m, int kind, void **token);
    void (*identityRelease)(QKQivMonitor *m, void *token);
    /* A callback run when the calling task (thread) ends, unless unregistered. */
    void *(*cleanupRegister)(QKQivMonitor *m, void (*fn)(void *arg), void *arg);
    void (*cleanupUnregister)(QKQivMonitor *m, void *registration);
    /* The calling task's own word (null until set). */
    void **(*taskWord)(QKQivMonitor *m);
    /* The object-model runtime's context of the calling thread (null when not active). */
    void *(*threadContext)(QKQivMonitor *m);
    /* Where trace lines go (null: the session log); tests set it. */
    void (*sink)(void *arg, const char *line);
    void *sinkArg;
    /* Test aids: the status lockWait answers (0), the logger name refused
     * (none), the status identityToken answers (QKQIV_S_NOIDENTITY; 0
     * gives a token). */
    QKStatus waitStatus;
    char refuseLogger[96];
    QKStatus identityStatus;
    void *kernel_private;
    /* A kernel extension loaded by name (the kernel handle's loader): its
     * record, or null when there is none; given back through its header's
     * release entry. */
    void *(*extensionLoad)(QKQivMonitor *m, const QKChar *name, size_t len);
    /* The process's user data, handed to the extensions' entries. */
    void *userData;
    /* A status posted to the kernel with the text it names (written to the
     * log at the severity). */
    void (*statusPostText)(QKQivMonitor *m, QKStatus status, int severity, const char *text);
    /* A message of the component written to the log at the severity, from
     * a kernel format (%hs: a UTF-8 text) and its arguments. */
    void (*messagePost)(QKQivMonitor *m, int severity, const char *fmt, ...);
    /* The kernel's exception service (the handle's, qkexc.h): hardware
     * exceptions of a thread reach the handlers it registers. */
    QKExcService *exceptions;
};

/* The object model's message extension "qkqivmen": after its header, the
 * entry that answers the call-context factory for the process's user data
 * (null: none). */
typedef struct QKQivMessages {
    QKExtHeader hdr;
    QKQivCtxFactory (*factory)(void *userData);
} QKQivMessages;

/* The object model's component metadata, under the anchor "__QIV_METADATA"
 * (kind 0): an entry of kind 10 names a component class by its id. */
typedef struct QKQivMetaEntry {
    int32_t kind;
    uint8_t id[16];
    int32_t major, minor;
    const char *majorUuid, *minorUuid;
} QKQivMetaEntry;

typedef struct QKQivMetaList {
    int32_t count;
    const QKQivMetaEntry *entries;
} QKQivMetaList;

/* The monitor of a kernel (made on first use, ended with the kernel). */
QKQivMonitor *qkQivMonitor(QKHandle *h);

/* What a component module's handler is given to make its class data. */
typedef struct QKQivClassReq {
    QKQivMonitor *monitor;
    void *classData;         /* out */
} QKQivClassReq;

/* The words of a component's class data and class object that the object
 * model calls: class data word 0 makes the class object, class data word
 * 504 a new instance, class object word 48 the instance's plain client
 * interface.  The component defines them with these types (its own records
 * are opaque here), so that each call goes through the function's own type. */
typedef int32_t QKQivInitClassObject(void *classData, void *monitorValue, void **classObject, void *reserved);
typedef int32_t QKQivClassNew(void *classObject, QKQivCallCtx *ctx, QKQivInstance **out);
typedef void *QKQivClientMaker(void *classObject, QKQivInstance *in);

#ifdef __cplusplus
}
#endif

#endif /* QKQIV_H */
