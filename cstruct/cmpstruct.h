/*
 * cmpstruct.h - C structures that programs hold: the compiler context's
 * table of structure types, their definition and instantiation, and the C
 * declaration of one member.
 *
 * A structure type lists its members (name, C type descriptor, byte offset)
 * and the size of one instance.  A structure variable is a symbol of kind
 * 'a' whose array descriptor names the type and, for per-thread instances,
 * holds a zero-filled block of thread count x size bytes; each member is a
 * symbol of its own (Flag3 0x01) whose information record links it to the
 * variable, its offset and its C type, so that generated code and the
 * run-time routines reach it inside the thread's instance.
 *
 * Types live in "ZUR Main" of the compile state and die with it; the table
 * hangs in GCMP.further[CMPSTRUCT_GCMP_SLOT].
 */
#ifndef CSTRUCT_CMPSTRUCT_H
#define CSTRUCT_CMPSTRUCT_H

#include <stdint.h>

#include "base/cmpgraph.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMPSTRUCT_GCMP_SLOT 13

/* Messages of structure and C declarations. */
#define QKCMP_EXTC_UNKNOWN_STRUCT  0x80FFC8E1u
#define QKCMP_EXTC_UNDEF_STRUCT    0x80FFC8E2u
#define QKCMP_EXTC_1ARRAY          0x80FFC8E3u
#define QKCMP_EXTC_UNDEF2_STRUCT   0x80FFC8E4u
#define QKCMP_EXTC_2DEF_STRUCT     0x80FFC8E5u
#define QKCMP_EXTC_2D_ARRAY        0x80FFC8E6u
#define QKCMP_EXTC_MDEF_ARRAY      0x80FFC8E7u
#define QKCMP_EXTC_GEN_STRUCTOFF   0x80FFC8E8u
#define CMPSTRUCT_BUCKETS 101
/* Flag of a structure type whose C declaration is its prototype package's
 * text (the program's unit carries that text instead of declaring it). */
#define CMPSTRUCT_DECLARED_BY_PACKAGE 0x04u

/* Flag of a structure type whose member symbols are named by the member
 * name alone (the structure that holds an EXTERNC statement's variables):
 * the program knows its members, never the structure variable itself. */
#define CMPSTRUCT_MEMBERNAMES 0x08u

/* Name record: capacity (length + 1), length, NUL-terminated text. */
typedef struct CMPSTRNAME {
    int64_t cap;
    int64_t len;
    char *text;
} CMPSTRNAME;

/* Member descriptor.  Its first part has the layout of the C type record
 * that the run-time access routines read (codegen CMPCTYPE): type code (2
 * double, 3 char, 4 short, 5 int, 6 long, 7 char *, 8 structure, 9 float),
 * flag bytes (flags[0]: 0x04/0x08 matrix member, 0x08 also dimensions
 * given, 0x10 pointer to pointer, 0x20 pointer, 0x40 unsigned; flags[1]:
 * 0x40 array member; flags[2]: CMPSTR_PTR3), the two dimensions, then the
 * nested structure's type name for code 8. */
typedef struct CMPSTRMEMD {
    int32_t code;
    uint8_t flags[4];
    int32_t dim1, dim2;
    CMPSTRNAME *sname;
} CMPSTRMEMD;

/* flags[2]: a third pointer level (double ***p; double **pp[3], whose
 * array takes the first).  Descriptors stored before it have 0 there. */
#define CMPSTR_PTR3 0x01u

/* The pointers between a C value and its numbers (or text): one for a
 * pointer or a C array, one more for a pointer to pointer, one more for
 * the third level. */
static inline int cmpstr_pointerlevels(const CMPSTRMEMD *d) {
    return ((d->flags[0] & 0x28) ? 1 : 0) + ((d->flags[0] & 0x10) ? 1 : 0) + ((d->flags[2] & CMPSTR_PTR3) ? 1 : 0);
}

/* 1 for the numeric C types a pointer to numbers may point at: double,
 * short, int, long, float. */
static inline int cmpstr_numericcode(int code) {
    return code == 2 || code == 4 || code == 5 || code == 6 || code == 9;
}

/* 1 when the descriptor is a C array of numbers of another type than
 * double (int ia[3], short sm[2][3]; not an array of pointers, marked
 * 0x38 without the matrix mark 0x04): its elements are read and stored
 * through that type. */
static inline int cmpstr_typedarray(const CMPSTRMEMD *d) {
    return d && d->code != 2 && cmpstr_numericcode(d->code) && (d->flags[0] & 0x3C) != 0x38 &&
           !(d->flags[2] & CMPSTR_PTR3) && ((d->flags[0] & 0x0C) || (d->flags[1] & 0x40));
}

/* 1 when the descriptor is a C array of pointers to numbers, of one or two
 * dimensions (double *pa[3], double *pm[2][3]: array, pointer and second
 * pointer level, not a matrix): each element is an address, read through
 * and set as a pointer. */
static inline int cmpstr_pointerarray(const CMPSTRMEMD *d) {
    return d && (d->flags[0] & 0x3C) == 0x38 && !(d->flags[2] & CMPSTR_PTR3) && cmpstr_numericcode(d->code);
}

/* 1 when the descriptor is a C array of pointers to pointers to numbers
 * (double **pp[3], **pq[2][3]): each element is a pointer to pointer, read
 * through both and set as one. */
static inline int cmpstr_pointerpointerarray(const CMPSTRMEMD *d) {
    return d && (d->flags[0] & 0x3C) == 0x38 && (d->flags[2] & CMPSTR_PTR3) && cmpstr_numericcode(d->code);
}

/* 1 when the descriptor is a C array of text pointers (char *names[3]: a
 * character array with a pointer mark; char **cc[3] with the third level
 * besides), whose elements are addresses, not the characters of one text. */
static inline int cmpstr_textpointerarray(const CMPSTRMEMD *d) {
    return d && (d->code == 3 || d->code == 7) && (d->flags[0] & 0x08) && (d->flags[0] & 0x30);
}

/* 1 when the descriptor is a C array of pointers to C text pointers (char
 * **cc[3]): each element is a char **, read through both to a text and set
 * as a pointer, never given a text of its own. */
static inline int cmpstr_textpointerpointerarray(const CMPSTRMEMD *d) {
    return cmpstr_textpointerarray(d) && (d->flags[2] & CMPSTR_PTR3);
}

/* Structure type (zero-filled, "ZUR Main"). */
typedef struct CMPSTRTYPE {
    struct CMPSTRTYPE *next;    /* in order of definition */
    struct CMPSTRTYPE *hnext;   /* in its hash bucket */
    CMPSTRNAME name;
    void *package;              /* the "INTERNAL" package record for compiler-made types */
    int32_t count;              /* members */
    int32_t pad_;
    CMPSTRNAME *mnames;         /* count names */
    CMPSTRMEMD *mdescs;         /* count descriptors */
    void **msources;            /* count pointers to initial data, or null */
    int64_t *moffsets;          /* count byte offsets */
    int64_t size;               /* bytes of one instance */
    uint32_t flags;             /* 0x40 defined by the compiler, 0x20 kind 2, 0x10 per-thread instances,
                                   CMPSTRUCT_MEMBERNAMES */
    uint32_t pad2_;
    void *gen1, *gen2;          /* the two words the definer gives for the generator */
    CMPSTATE *owner;
} CMPSTRTYPE;

/* The context's table. */
typedef struct CMPSTRTABLE {
    CMPSTRTYPE *head, *tail;
    CMPSTRTYPE *buckets[CMPSTRUCT_BUCKETS];
    void *internal;             /* the shared "INTERNAL" package record */
    int32_t externcount;        /* numbers the "__int%i" types of C declarations */
    int32_t pad_;
} CMPSTRTABLE;

/* Member link of a member symbol (its information record's structure link):
 * the structure variable, the member's offset word, its C type, and the
 * missing-value map (null: nothing mapped).  The first four words have the
 * layout of codegen CMPSTRUCTMEM. */
typedef struct CMPSTRLINK {
    CMPSYM *base;
    int64_t *offset;
    CMPSTRMEMD *ctype;
    void *map;
    CMPSTRTYPE *type;
    int32_t index;
    int32_t pad_;
} CMPSTRLINK;

CMPSTRTABLE *cmpstr_table(GCMP *ctx, int create);
/* The type of that name (length -1: NUL-terminated), or null. */
CMPSTRTYPE *cmpstrs(const char *name, int64_t len, GCMP *ctx);
/* The type of that name, created when absent (note 0x80FFC8E5 when it
 * exists and redefinition is not allowed). */
CMPSTRTYPE *cmpstrd(const char *name, int64_t len, GCMP *ctx, void *unused);
/* Defines a type with its members: 0, or 1 after a memory failure.  The
 * source words hold the members' byte offsets (null: all 0). */
int cmpinss(const char *name, int64_t len, int32_t count, const CMPSTRMEMD *descs, const CMPSTRNAME *names,
            void *const *sources, int64_t size, GCMP *ctx, int kind, void *gen1, void *gen2);
/* Instantiates a structure variable of the type with its member symbols. */
CMPSYM *cmpstri(const char *tname, int64_t tlen, const char *vname, int64_t vlen, int perthread, int membernames,
                GCMP *ctx);
/* 1 when the symbol is a member of C type 8 that lies in its owner's
 * instance itself (a structure embedded by value, not reached through a
 * pointer), else 0; with single, one structure only (not an array of
 * them). */
int cmpstr_inlinestruct(const CMPSYM *sym, int single);
/* 1 when the symbol is a member of the structure a structure pointer
 * member points at (w.bp.k: reached through the pointer w.bp holds when it
 * is used), else 0. */
int cmpstr_behindpointer(const CMPSYM *sym);
/* 1 when such a member can be used: a numeric scalar, a text (a char
 * array of one dimension, a char * or a single char) or an array of C
 * doubles; else 0. */
int cmpstr_pointeebuilt(const CMPSYM *sym);
/* The structure pointer member (w.bp.self.self.self) behind which a
 * variable of the program is named (w.bp.self.self.self.k) although no
 * member was built there (more pointers deep than are followed), or null:
 * such a name is no variable of its own. */
const CMPSYM *cmpstr_unbuiltpointee(GCMP *ctx, const CMPSYM *sym);
/* Size in bytes of one member (0 for a nested structure and unknown
 * types) and its C declaration in buf (size bytes, NUL-terminated): the
 * type, pointer marks, the name and dimensions.  nopointers leaves out the
 * pointer marks and dimensions. */
int64_t efnctype(GCMP *ctx, char *buf, size_t size, const CMPSTRMEMD *d, const char *name, int64_t namelen,
                 int nopointers);
/* Compiles a routine that lays out a structure like its C declaration and
 * runs it: the members' offsets into offsets[count] and the size into
 * *size.  0 on success, 1 when the routine could not be made. */
int efn_extrcstrf(GCMP *ctx, const char *sname, const CMPSTRMEMD *descs, int32_t count, int64_t *size,
                  int64_t *offsets);

#ifdef __cplusplus
}
#endif

#endif /* CSTRUCT_CMPSTRUCT_H */
