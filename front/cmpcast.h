/*
 * cmpcast.h - the argument type description (cast) that binding a call of
 * a user FUNCTION or SUBROUTINE compares between a declared argument and
 * the actual one, and get_cast, which derives it from a symbol.
 *
 * The C type codes index the type-name table the argument messages print
 * (cmpcast_typename): 0 blank, 1 void, 2 double, 3 char, 4 short, 5 int,
 * 6 long, 7 char * (printed as "char"), 8 struct, 9 float, 10 dynamic,
 * 11 object, 12 dictionary.
 */
#ifndef FRONT_CMPCAST_H
#define FRONT_CMPCAST_H

#include <stdint.h>

#include "base/cmpfuncrec.h"
#include "base/cmpstate.h"
#include "cstruct/cmpstruct.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CMPCAST_LITERAL = 0x80,   /* flags: a literal */
    CMPCAST_POINTER = 0x20,   /* passed by pointer */
    CMPCAST_ASSIGNPTR = 0x10, /* a pointer level the callee may assign through */
    CMPCAST_ARRAY = 0x08,     /* an array or matrix */
    CMPCAST_DATE = 0x02,      /* date convention */
    CMPCAST_K_HASH = 0x20,    /* kind: a hash object */
    CMPCAST_K_HITER = 0x10,   /* kind: a hash iterator */
    CMPCAST_K_BYVALUE = 0x01  /* kind: a by-value pointer is allowed */
};

enum { CMPCAST_OBJECT = 11, CMPCAST_DICTIONARY = 12 };

typedef struct CMPCAST {
    int32_t code;             /* C type code, 0-12 */
    int32_t dim1, dim2;       /* 2147483647 both: a matrix with no elements yet */
    const char *tname;        /* structure or object type name, or null */
    int64_t tnamelen;
    uint8_t flags;            /* CMPCAST_LITERAL ... CMPCAST_DATE */
    uint8_t kind;             /* CMPCAST_K_* */
    uint8_t pad_[6];
} CMPCAST;

/* The cast of a declared argument symbol: double, or char by pointer for a
 * character symbol; an array or matrix adds the pointer and array flags
 * and its first two extents; a dictionary is type 12, an object type 11
 * (a HASH or HITER with its kind byte); a literal sets the literal flag.
 * The object type name is not known from the symbol alone (null). */
void get_cast(const CMPSYM *sym, CMPCAST *out);

/* The same for an actual argument, which also knows a matrix with no
 * elements yet (both extents 2147483647) and, through ctx, the type name
 * of an object variable. */
void get_cast_actual(const CMPSYM *sym, CMPCAST *out, GCMP *ctx);

/* The cast of a C type record (a prototype's parameter, a member of a C
 * structure): its code, extents, structure name and pointer, array and
 * date flags (a const qualifier is no literal). */
void cmpcast_fromctype(const CMPSTRMEMD *t, CMPCAST *out);

/* Whether actual argument a (cast ac, 1-based number i) agrees with the
 * declared cast dc of callee f: array element types, pointers to pointers
 * and constants for pointers, structures and their members, the extents
 * of a prototype's array, structure types.  0 after an error naming the
 * argument and the callee; 1 when they agree.  tail: a is in the variable
 * part of a VARARGS call. */
int cmpcast_agrees(GCMP *ctx, const CMPFUNC *f, int i, const CMPCAST *dc, const CMPCAST *ac, const CMPSYM *a,
                   int tail);

/* The name of a C type code as the messages print it, with its length;
 * "" for a code outside the table. */
const char *cmpcast_typename(int32_t code, int64_t *len);

#ifdef __cplusplus
}
#endif

#endif
