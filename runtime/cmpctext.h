/*
 * cmpctext.h - C texts that programs read through a C text pointer (a
 * char * member or EXTERNC variable, an element of an array of text
 * pointers): how much of one a program sees.
 */
#ifndef RUNTIME_CMPCTEXT_H
#define RUNTIME_CMPCTEXT_H

/* Bytes of a C text a program reads, and of the copy a program's value is
 * set from: the working value of a char * member has this length. */
#define CMP_CTEXT_MAX 256

#endif /* RUNTIME_CMPCTEXT_H */
