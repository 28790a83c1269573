/*
 * efnbridgefile.h - the bridge-file generator: the C source of the child
 * side of the external-library bridge (efnbridge.h), one wrapper "NAME_T"
 * per bridged function, which the user compiles with the functions it wraps
 * into the library that the bridge program (qkbridge) loads.
 *
 * The caller (PROC PROTO's BRIDGEFILE=) describes its functions in the
 * records below, in the order the wrappers are to be written; functions
 * without the bridge flag get no wrapper.  Types use the declaration
 * model's codes (2 double, 3 char, 5 int, 6 long, 7 char string, 1 void),
 * modifier byte (0x80 const, 0x40 unsigned, 0x20 pointer, 0x10 second
 * pointer level) and kind byte (0x01 input, 0x02 output, both: UPDATE).
 * An argument with the input bit (or with neither bit) is read from the
 * parent, one with the output bit is sent back; a pointer output gets room
 * for dim1 elements (at least 1, or the elements an UPDATE argument
 * brought), a character output for dim1 characters (32767 without dim1).
 */
#ifndef EXTERNAL_EFNBRIDGEFILE_H
#define EXTERNAL_EFNBRIDGEFILE_H

#include <stdint.h>

#include "base/cmpstate.h"
#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EFNBRTYPE {
    int32_t code;      /* type code */
    uint8_t mod;       /* modifier byte */
    uint8_t kind;      /* kind byte */
    uint8_t pad_[2];
    int32_t dim1;      /* first array dimension, 0 when absent */
} EFNBRTYPE;

typedef struct EFNBRARG {
    const char *name;  /* a C identifier; empty or null: the wrapper names it */
    int32_t namelen;
    EFNBRTYPE type;
} EFNBRARG;

typedef struct EFNBRFUNC {
    const char *name;
    int32_t namelen;
    int32_t bridge;    /* nonzero: the function is bridged */
    EFNBRTYPE ret;
    int32_t nargs;
    int32_t pad_;
    const EFNBRARG *args;
} EFNBRFUNC;

/* The file's text into *text (malloc'd, NUL-terminated, *len bytes; the
 * caller frees it).  0; 1 when a function was refused (its message written
 * to jnl; the text holds the wrappers before it); 2 when memory ran out. */
int efn_bridgetext(QKJournal *jnl, const EFNBRFUNC *funcs, int64_t nfuncs, int catchsignals, char **text,
                   int64_t *len);

/* Writes the bridge file at path (UTF-8): 0, or 1 after reporting to jnl
 * ("Unable to write to bridge file." when it cannot be opened, "Unable to
 * write wrappers for PROC option BRIDGEFILE." when a write failed or a
 * function was refused).  The file is never reached through a symbolic
 * link as its last component; under lock-down (ctx) its directory must be
 * one the policy admits, and the canonical directory checked is the one
 * written to. */
int efn_bridgefile(GCMP *ctx, QKJournal *jnl, const char *path, const EFNBRFUNC *funcs, int64_t nfuncs,
                   int catchsignals);

#ifdef __cplusplus
}
#endif

#endif /* EXTERNAL_EFNBRIDGEFILE_H */
