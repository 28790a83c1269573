/*
 * cmpentrypdvs.h - the PDV block pointers an entry function's prologue
 * declares, cut down to the blocks its body names.
 *
 * The prologue of an entry function is written before its body, so it
 * declares a pointer to every block the program has; the compile service
 * keeps every initialised local, so each pointer the body never reads is a
 * load and a store at every run.  The entry's text is held back while it is
 * written (CMPQKGPGM.entrytext) and the unused declarations dropped before
 * it goes into the unit.
 */
#ifndef CODEGEN_CMPENTRYPDVS_H
#define CODEGEN_CMPENTRYPDVS_H

#include <string>

namespace cmpg {

/* Removes from an entry function's text the declarations
 * "   double* pdvN = (double*) thread->pdvs[N];" and
 * "   struct S * pdvN = (struct S *) thread->pdvs[N];" that come before the
 * line "   QK_EXCEPTION_SCOPE;" and whose pointer pdvN the rest of the text
 * never names.  Any other text is left as it is. */
void dropunusedpdvs(std::string &text);

}  // namespace cmpg

#endif
