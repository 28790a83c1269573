/*
 * qkdravoc.h - the plain C interface of the component DRAVOC (interface
 * "Subroutines", libdravoc.so) as a client calls it.  Texts are UTF-8 in;
 * each method answers its status (0, 1 when the instance has no work
 * context yet, 2 or 8 when the object model refused the call) and a
 * document allocated by the kernel (given back with FreeString).  AddRef
 * and Release change the reference count atomically from any thread; the
 * last Release ends the instance.  Method calls on one instance are
 * serialised by its lock.  No automation client can call the component:
 * there is no type library, dispatcher or apartment here.
 */
#ifndef QKDRAVOC_H
#define QKDRAVOC_H

#include <stdint.h>

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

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
