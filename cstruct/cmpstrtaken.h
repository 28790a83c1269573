/*
 * cmpstrtaken.h - names a declaration of C data (STRUCT, EXTERNC, POINTER)
 * finds in use, and the declarations that find C data in their way: what a
 * symbol already is, in the words the refusal names it with, and the
 * refusal itself ("The symbol %.*hS is already defined as %hs, but you are
 * attempting to redefine it as %hs.", an ERROR that fails the compile).
 */
#ifndef CSTRUCT_CMPSTRTAKEN_H
#define CSTRUCT_CMPSTRTAKEN_H

#include <stddef.h>

#include "base/cmpgraph.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the symbol is taken: anything but a literal or a bare name no
 * statement gave a kind, a type or a use. */
int cmpstr_taken(const CMPSYM *sym);

/* What C data the symbol is: CMPSTR_NOTCDATA for a symbol of no C block. */
enum CMPSTRCDATA {
    CMPSTR_NOTCDATA,
    CMPSTR_STRUCTVAR,    /* a structure variable (STRUCT t x) */
    CMPSTR_STRUCTARRAY,  /* an array of structures (STRUCT t x[n]) */
    CMPSTR_MEMBER,       /* a member of a structure, or behind its pointer */
    CMPSTR_CVARIABLE,    /* a C variable of EXTERNC or POINTER */
    CMPSTR_SYSTEMDATA    /* the system's own (_NULL_) */
};
enum CMPSTRCDATA cmpstr_cdata(const CMPSYM *sym);

/* What the symbol is ("a variable", "a struct pt", "an array of struct pt",
 * "a C variable", "a dictionary", "a system variable", ...) into buf. */
void cmpstr_whatis(const CMPSYM *sym, char *buf, size_t size);

/* Reports that the symbol cannot become what `asked` describes and sets the
 * compile state's error flag.  Returns 2000, the parse status that stops
 * the parse. */
int cmpstr_refuse(GCMP *ctx, const CMPSYM *sym, const char *asked);

#ifdef __cplusplus
}
#endif

#endif
