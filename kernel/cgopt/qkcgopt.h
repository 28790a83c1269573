/*
 * qkcgopt.h - the optimising second tier of "qkcg": libqkcgopt.so, which
 * compiles the same C text a unit gave libtcc with clang's C front end at
 * -O2 and links it in memory with LLVM's ORC JIT.
 *
 * "qkcg" opens the library by its path in the module folder the first time
 * a program is worth recompiling, and finds this one entry in it:
 * qkcgopt_entries.  A build without clang's libraries leaves the library
 * out, and every program then runs on libtcc's code alone.
 *
 * The text's names resolve to the symbols given (absolute addresses in this
 * process, as libtcc binds them) and to nothing else: a name outside them
 * fails the compile.  Compiles may run on any thread; the library
 * serialises them.
 */
#ifndef QKCGOPT_H
#define QKCGOPT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKCGOptSymbol {
    const char *name;
    const void *addr;
} QKCGOptSymbol;

typedef struct QKCGOptCode QKCGOptCode;

typedef struct QKCGOptFns {
    int32_t size; /* sizeof(QKCGOptFns) */
    /* Compiles and links text (len bytes, the whole unit with its prelude):
     * the code, or null with a message of at most errlen - 1 bytes in err. */
    QKCGOptCode *(*compile)(const char *text, size_t len, const QKCGOptSymbol *syms, size_t nsyms, char *err,
                            size_t errlen);
    /* The address of a function or variable the text defines, or null. */
    void *(*lookup)(QKCGOptCode *code, const char *name);
    void (*release)(QKCGOptCode *code);
} QKCGOptFns;

typedef const QKCGOptFns *(*QKCGOptEntriesFn)(void);
const QKCGOptFns *qkcgopt_entries(void);

#ifdef __cplusplus
}
#endif

#endif /* QKCGOPT_H */
