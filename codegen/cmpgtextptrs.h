/*
 * cmpgtextptrs.h - element reads and stores of C arrays of text pointers
 * (char *names[3]) in generated code (codegen/cmpgtextptrs.cpp).
 */
#ifndef CODEGEN_CMPGTEXTPTRS_H
#define CODEGEN_CMPGTEXTPTRS_H

#include <functional>
#include <string>

#include "codegen/cmpgen.h"

namespace cmpg {

/* Writes the declarations of _tv, an X_STRING view of the C text at the
 * char * that pointer writes (up to 256 bytes, cut before the character
 * that does not fit; a null pointer views an empty text), for MOVECC to
 * move into a character value. */
void textview(CMPQKGPGM *p, const std::function<void()> &pointer);

/* An element read (read: into other, code 299) or store (of other, code
 * 301) of a C array of text pointers, written as a char * member's read or
 * set; index is the element's index as the subscript code computed it
 * ("index" or a constant).  false, writing nothing, when arr is no such
 * array. */
bool textelement(GCMP *ctx, CMPOP *op, CMPSYM *arr, CMPSYM *other, bool read, const std::string &index);

}  // namespace cmpg

#endif /* CODEGEN_CMPGTEXTPTRS_H */
