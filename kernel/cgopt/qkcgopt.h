/*
 * qkcgopt.h - the optimising second tier of "qkcg": the same C text a unit
 * gave libtcc, compiled with clang's C front end at -O2 by the compile
 * program qkcgoptc in a process of its own, and the object it gives linked
 * in memory with LLVM's ORC JIT by libqkcgopt.so.
 *
 * The compile runs in a process of its own so that the process that asked
 * for it can end it at any moment (a series that ends, a signal), and so
 * that a compile that runs out of memory or crashes ends that process
 * alone: the program goes on running on libtcc's code.
 *
 * qkcgoptc reads the text on standard input and exits 0 with the object
 * (ELF, position-independent) on standard output, or 1 (failed) or 3
 * (refused, below) with its message there.  Variables the text defines that code may write (static storage
 * with external linkage) are left undefined in the object: the code of
 * both tiers then shares libtcc's copies, so a value one tier stored is
 * the one the other reads.  A text that defines such storage with internal
 * linkage (a static variable) cannot share it (libtcc names no such
 * variable) and is refused.
 *
 * "qkcg" opens libqkcgopt.so by its path in the module folder the first
 * time a compile has given an object, and finds this one entry in it:
 * qkcgopt_entries.  A build without clang's libraries leaves both out, and
 * every program then runs on libtcc's code alone.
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

/* The address of a variable libtcc's image of the unit defines, or null. */
typedef const void *(*QKCGOptDataFn)(void *ctx, const char *name);

typedef struct QKCGOptCode QKCGOptCode;

typedef struct QKCGOptFns {
    int32_t size; /* sizeof(QKCGOptFns) */
    /* Links the object (len bytes, as qkcgoptc wrote it) into this process:
     * its names resolve to the symbols given (absolute addresses in this
     * process, as libtcc binds them), then to what data answers, and to
     * nothing else.  The code, or null with a message of at most errlen - 1
     * bytes in err.  data is called only during the call. */
    QKCGOptCode *(*link)(const char *object, size_t len, const QKCGOptSymbol *syms, size_t nsyms, QKCGOptDataFn data,
                         void *datactx, char *err, size_t errlen);
    /* The address of a function or variable the object defines, or null. */
    void *(*lookup)(QKCGOptCode *code, const char *name);
    void (*release)(QKCGOptCode *code);
} QKCGOptFns;

typedef const QKCGOptFns *(*QKCGOptEntriesFn)(void);
const QKCGOptFns *qkcgopt_entries(void);

#ifdef __cplusplus
}

#include <string>

/* qkcgoptc's work (kernel/cgopt/qkcgopt.cpp), its exit status: 0 with the
 * object of text, else with the message in err: 1 the compile failed, 3 the
 * text cannot take the second tier (static data of its own). */
int qkcgopt_compile_object(const char *text, size_t len, std::string &object, std::string &err);
#endif

#endif /* QKCGOPT_H */
