/*
 * cmpparserec.h - the parse record of a compile state (cs->parserec) and
 * its field table: the values of the current statement kept between its
 * grammar actions (front/cmpparse.h), and the action status through which
 * an action or the block structure (base/cmpiede.cpp) stops the parse.
 */
#ifndef BASE_CMPPARSEREC_H
#define BASE_CMPPARSEREC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One field entry (24 bytes). */
#define CMPFIELD_QUOTED 3
typedef struct CMPFIELD {
    int16_t kind;          /* 2 after action 33 stored a constant; 3 (CMPFIELD_QUOTED) a string form's text from a quoted string */
    int16_t pad0_;
    int32_t pad1_;
    union {
        double num;        /* number forms (1) and action 33 */
        char c8[8];        /* form 2: eight bytes of text */
        struct {
            int32_t len;   /* string forms (3, 5, 6): text length */
            int32_t cap;   /* and capacity (length + 1) */
        } s;
    } v;
    char *text;            /* the text of the string forms */
} CMPFIELD;

/* Field-table holder: 88 bytes from "ZUR Parsing". */
typedef struct CMPFIELDTAB {
    int32_t count;         /* entries the array holds */
    int32_t pad_;
    CMPFIELD *entries;
    void *further[9];
} CMPFIELDTAB;

/* Parse record: the 64-byte zeroed record of cs->parserec. */
typedef struct CMPPARSEREC {
    CMPFIELDTAB *fields;   /* field table, made by action 3 */
    int16_t actstatus;     /* 0, or 2000 after a semantic error, 1016 out of memory */
    uint8_t nomemreported; /* "Not enough memory for parsing." was written */
    uint8_t pad0_[5];
    void *further[6];
} CMPPARSEREC;

#ifdef __cplusplus
}
static_assert(sizeof(CMPFIELD) == 24 && offsetof(CMPFIELD, v) == 8 && offsetof(CMPFIELD, text) == 16);
static_assert(sizeof(CMPFIELDTAB) == 88);
static_assert(sizeof(CMPPARSEREC) == 64);
#endif

#endif /* BASE_CMPPARSEREC_H */
