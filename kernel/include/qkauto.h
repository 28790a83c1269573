/*
 * qkauto.h - the automation layer a component's automation front stands
 * on, written for this system as the stand-in object model is: interface
 * ids, a variant, a dispatch-parameter block, type information and a type
 * library, the call descriptors the object model's dispatcher takes, and
 * the services the front calls (registered type libraries, the thread's
 * error information, the object model's apartment, tasks, interface
 * query, status conversion, free entry and dispatcher).  Texts are UTF-8.
 * No platform automation exists here: the services are those a host (or
 * the component's own default table) supplies.
 */
#ifndef QKAUTO_H
#define QKAUTO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t QKHResult;
#define QKAUTO_S_OK 0
#define QKAUTO_S_FALSE 1
#define QKAUTO_E_FAIL ((QKHResult)0x80004005u)
#define QKAUTO_E_NOINTERFACE ((QKHResult)0x80004002u)
#define QKAUTO_E_POINTER ((QKHResult)0x80004003u)
#define QKAUTO_DISP_E_UNKNOWNINTERFACE ((QKHResult)0x80020001u)
#define QKAUTO_DISP_E_MEMBERNOTFOUND ((QKHResult)0x80020003u)
#define QKAUTO_DISP_E_BADPARAMCOUNT ((QKHResult)0x8002000Eu)
#define QKAUTO_DISP_E_UNKNOWNNAME ((QKHResult)0x80020006u)
#define QKAUTO_DISP_E_TYPEMISMATCH ((QKHResult)0x80020005u)
#define QKAUTO_DISP_E_UNKNOWNLCID ((QKHResult)0x8002000Cu)
#define QKAUTO_TYPE_E_ELEMENTNOTFOUND ((QKHResult)0x8002802Bu)
#define QKAUTO_TYPE_E_LIBNOTREGISTERED ((QKHResult)0x8002801Du)

typedef struct QKAutoIid {
    uint8_t b[16];
} QKAutoIid;

/* A variant: type 0 empty, 3 a 32-bit integer, 8 a text (owned by whoever
 * made it), 0x4008 a pointer to a text (an out argument). */
enum { QKAUTO_VT_EMPTY = 0, QKAUTO_VT_I4 = 3, QKAUTO_VT_TEXT = 8, QKAUTO_VT_BYREF_TEXT = 0x4008 };
typedef struct QKAutoVariant {
    uint16_t vt;
    uint16_t pad_[3];
    union {
        int32_t i4;
        char *text;
        char **ptext;
    } v;
} QKAutoVariant;

/* The arguments of a dispatch call, the last one first (as dispatch calls
 * hand them), and the named ones (none are taken here). */
typedef struct QKAutoParams {
    QKAutoVariant *args;
    int32_t *named;
    uint32_t count;
    uint32_t namedCount;
} QKAutoParams;

enum { QKAUTO_DISPATCH_METHOD = 1 };

typedef struct QKAutoTypeInfo QKAutoTypeInfo;
typedef struct QKAutoTypeInfoVtbl {
    uint32_t (*AddRef)(QKAutoTypeInfo *self);
    uint32_t (*Release)(QKAutoTypeInfo *self);
    /* Member ids of names (case ignored); unknown names answer -1. */
    QKHResult (*GetIDsOfNames)(QKAutoTypeInfo *self, const char *const *names, uint32_t count, int32_t *ids);
    /* Calls member id on the interface pointer object. */
    QKHResult (*Invoke)(QKAutoTypeInfo *self, void *object, int32_t member, uint16_t flags, QKAutoParams *params,
                        QKAutoVariant *result, void *excepInfo, uint32_t *argErr);
} QKAutoTypeInfoVtbl;
struct QKAutoTypeInfo {
    const QKAutoTypeInfoVtbl *vtbl;
};

typedef struct QKAutoTypeLib QKAutoTypeLib;
typedef struct QKAutoTypeLibVtbl {
    uint32_t (*Release)(QKAutoTypeLib *self);
    QKHResult (*GetTypeInfoOfGuid)(QKAutoTypeLib *self, const QKAutoIid *iid, QKAutoTypeInfo **out);
} QKAutoTypeLibVtbl;
struct QKAutoTypeLib {
    const QKAutoTypeLibVtbl *vtbl;
};

/* One argument descriptor of a method call: type 10 a text in, 26 the
 * pointer to the result text; direction 1 in, 2 out. */
typedef struct QKAutoArg {
    uint16_t type;
    uint16_t dir;
    uint32_t pad_;
    void *value;
} QKAutoArg;

/* A method call as the dispatcher takes it. */
typedef struct QKAutoCall {
    void *binding;          /* the automation object's shared record (its instance binding) */
    int32_t method;         /* the object model's method number (3-9) */
    int32_t four;           /* 4 */
    int32_t count;          /* descriptors */
    int32_t pad_;
    QKAutoArg *args;
    QKHResult hr;           /* set by the dispatcher */
} QKAutoCall;

/* A task bound for a call (taskBind): its message area, where an exception
 * raised on the task leaves its text, and the jump point armed on it. */
typedef struct QKAutoTask {
    char *messages;         /* the message area, NUL-terminated */
    size_t size;            /* its bytes */
    void *jump;             /* the armed jump point (a sigjmp_buf of a live frame), null when none */
    uint32_t code;          /* the code of the exception that unwound to it */
    uint32_t pad_;
    void *kernel_private;
} QKAutoTask;

typedef struct QKAutoServices {
    /* Registered type library libid of version major.minor for locale lcid. */
    QKHResult (*LoadRegTypeLib)(const QKAutoIid *libid, uint16_t major, uint16_t minor, uint32_t lcid,
                                QKAutoTypeLib **out);
    /* Sets (here: clears, with 0 and null) the thread's error information. */
    QKHResult (*SetErrorInfo)(uint32_t reserved, void *info);
    /* The object model's apartment context by name (null: none), left again. */
    void *(*apartmentEnter)(const char *name);
    void (*apartmentLeave)(void *apartment);
    /* A task bound for a call in the apartment on the calling thread, with
     * a message area of msgArea bytes and the process's user data (null:
     * none); released on the same thread. */
    QKAutoTask *(*taskBind)(void *apartment, size_t msgArea, void *userData);
    void (*taskRelease)(QKAutoTask *task);
    /* The interface iid of the automation object whose shared record is
     * given: 0 with *out set (one more reference), or the object model's
     * status (0 with *out null: no such interface). */
    int32_t (*queryInterface)(void *shared, const QKAutoIid *iid, void **out);
    /* The object model's status turned into an answer. */
    QKHResult (*statusToHResult)(int32_t status);
    /* Frees an automation object's shared record. */
    void (*freeObject)(void *shared);
    /* Runs a method call through the component's call wrapper; sets call->hr. */
    void (*dispatch)(QKAutoCall *call);
    void *userData;
    /* Raises an exception of code with its text on the task bound last on
     * the calling thread: the text goes into the task's message area and
     * the exception unwinds to the task's jump point (siglongjmp, which
     * does not return).  With no task or no jump point armed it returns:
     * nothing is there to unwind to. */
    void (*raise)(uint32_t code, const char *text);
} QKAutoServices;

#ifdef __cplusplus
}
#endif

#endif /* QKAUTO_H */
