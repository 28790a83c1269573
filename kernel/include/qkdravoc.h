/*
 * qkdravoc.h - the plain C interface of the component DRAVOC (interface
 * "Subroutines", libdravoc.so) as a client calls it.  Texts are UTF-8 in;
 * each method answers its status (0, 1 when the instance has no work
 * context yet, 2 or 8 when the object model refused the call) and a
 * document allocated by the kernel (given back with FreeString).  AddRef
 * and Release change the reference count atomically from any thread; the
 * last Release ends the instance.  Method calls on one instance are
 * serialised by its lock.  Automation clients reach the instance through
 * its automation object (Automation, qkauto.h): the dual interface
 * Subroutines (dispatch entries and the seven methods) and the error-info
 * query interface, over the automation layer's services.
 */
#ifndef QKDRAVOC_H
#define QKDRAVOC_H

#include <stdint.h>

#include "qkauto.h"
#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The automation front's ids: the Subroutines interface, the error-info
 * query interface and the component's type library (version 1.0). */
#define QKDRAVOC_SUBROUTINES_IID {0x5d, 0x1a, 0x7c, 0x21, 0x43, 0x91, 0x4e, 0x2b, 0x9f, 0x06, 0xd3, 0x71, 0x28, 0xc4, 0x0e, 0x56}
#define QKDRAVOC_ERRORINFO_IID {0xdf, 0x0b, 0x3d, 0x60, 0x54, 0x8f, 0x10, 0x1b, 0x8e, 0x65, 0x08, 0x00, 0x2b, 0x2b, 0xd1, 0x19}
#define QKDRAVOC_TYPELIB_ID {0x5d, 0x1a, 0x7c, 0x22, 0x43, 0x91, 0x4e, 0x2b, 0x9f, 0x06, 0xd3, 0x71, 0x28, 0xc4, 0x0e, 0x57}

/* The automation object's interfaces, each pointer's table first: the
 * dual interface Subroutines (the methods' result texts are given back
 * with the plain interface's FreeString) and the error-info query. */
typedef struct QKAutoSubroutines QKAutoSubroutines;
typedef struct QKAutoSubroutinesVtbl {
    QKHResult (*QueryInterface)(QKAutoSubroutines *self, const QKAutoIid *iid, void **out);
    uint32_t (*AddRef)(QKAutoSubroutines *self);
    uint32_t (*Release)(QKAutoSubroutines *self);
    QKHResult (*GetTypeInfoCount)(QKAutoSubroutines *self, uint32_t *count);
    QKHResult (*GetTypeInfo)(QKAutoSubroutines *self, uint32_t index, uint32_t lcid, QKAutoTypeInfo **out);
    QKHResult (*GetIDsOfNames)(QKAutoSubroutines *self, const QKAutoIid *iid, const char *const *names, uint32_t count,
                               uint32_t lcid, int32_t *ids);
    QKHResult (*Invoke)(QKAutoSubroutines *self, int32_t member, const QKAutoIid *iid, uint32_t lcid, uint16_t flags,
                        QKAutoParams *params, QKAutoVariant *result, void *excepInfo, uint32_t *argErr);
    QKHResult (*GetEntry)(QKAutoSubroutines *self, const char *entryName, const char *packageName, char **out);
    QKHResult (*GetPackage)(QKAutoSubroutines *self, const char *packageName, char **out);
    QKHResult (*CheckEntry)(QKAutoSubroutines *self, const char *xmlEntry, char **out);
    QKHResult (*SaveEntry)(QKAutoSubroutines *self, const char *xmlEntry, char **out);
    QKHResult (*NewEntry)(QKAutoSubroutines *self, const char *packageName, char **out);
    QKHResult (*DeleteEntry)(QKAutoSubroutines *self, const char *entryName, const char *packageName, char **out);
    QKHResult (*NewPackage)(QKAutoSubroutines *self, const char *packageName, char **out);
} QKAutoSubroutinesVtbl;
struct QKAutoSubroutines {
    const QKAutoSubroutinesVtbl *vtbl;
};

typedef struct QKAutoErrorInfo QKAutoErrorInfo;
typedef struct QKAutoErrorInfoVtbl {
    QKHResult (*QueryInterface)(QKAutoErrorInfo *self, const QKAutoIid *iid, void **out);
    uint32_t (*AddRef)(QKAutoErrorInfo *self);
    uint32_t (*Release)(QKAutoErrorInfo *self);
    QKHResult (*InterfaceSupportsErrorInfo)(QKAutoErrorInfo *self, const QKAutoIid *iid);
} QKAutoErrorInfoVtbl;
struct QKAutoErrorInfo {
    const QKAutoErrorInfoVtbl *vtbl;
};

/* The component's class id: the object model registers its metadata
 * (a kind-10 entry of this id) before asking for the class object. */
#define QKDRAVOC_CLASS_ID {0x5d, 0x1a, 0x7c, 0x20, 0x43, 0x91, 0x4e, 0x2b, 0x9f, 0x06, 0xd3, 0x71, 0x28, 0xc4, 0x0e, 0x55}

typedef struct QKSubroutines QKSubroutines;

typedef struct QKSubroutinesVtbl {
    int32_t (*AddRef)(QKSubroutines *self);
    int32_t (*Release)(QKSubroutines *self);
    int32_t (*GetEntry)(QKSubroutines *self, const char *entryName, const char *packageName, char **out);
    int32_t (*GetPackage)(QKSubroutines *self, const char *packageName, char **out);
    int32_t (*CheckEntry)(QKSubroutines *self, const char *xmlEntry, char **out);
    int32_t (*SaveEntry)(QKSubroutines *self, const char *xmlEntry, char **out);
    int32_t (*NewEntry)(QKSubroutines *self, const char *packageName, char **out);
    int32_t (*DeleteEntry)(QKSubroutines *self, const char *entryName, const char *packageName, char **out);
    int32_t (*NewPackage)(QKSubroutines *self, const char *packageName, char **out);
    void (*FreeString)(char *text);
    /* The instance's automation object (qkauto.h; the services a host
     * gives, null: the component's own), as its Subroutines interface
     * pointer (QKAutoSubroutines) with one reference, which holds one of
     * this interface's; null when it cannot be made. */
    void *(*Automation)(QKSubroutines *self, const struct QKAutoServices *services);
} QKSubroutinesVtbl;

struct QKSubroutines {
    const QKSubroutinesVtbl *vtbl;
};

/* A new instance (count 1) of the component, its module loaded on first
 * use; null with *why set when the module, its class data, its class object
 * or the instance cannot be made. */
QKSubroutines *qkSubroutinesNew(QKHandle *h, QKStatus *why);

#ifdef __cplusplus
}
#endif

#endif /* QKDRAVOC_H */
