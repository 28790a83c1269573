/*
 * cmpctext.h - C texts that programs read through a C text pointer (a
 * char * member or EXTERNC variable, an element of an array of text
 * pointers): how much of one a program sees.
 */
#ifndef RUNTIME_CMPCTEXT_H
#define RUNTIME_CMPCTEXT_H

#include <stddef.h>
#include <string.h>

/* Bytes of a C text a program reads, and of the copy a program's value is
 * set from: the working value of a char * member has this length. */
#define CMP_CTEXT_MAX 256

/* Bytes of the NUL-terminated text at p (null: 0) that a program reads: up
 * to CMP_CTEXT_MAX, cut before a UTF-8 character that does not fit whole. */
static inline size_t cmp_ctextlen(const char *p) {
    size_t n = p ? strnlen(p, CMP_CTEXT_MAX) : 0;
    if (n == CMP_CTEXT_MAX)
        while (n > 0 && ((unsigned char)p[n] & 0xC0) == 0x80) n--;
    return n;
}

#endif /* RUNTIME_CMPCTEXT_H */
