/*
 * cmpentrypdvs.h - the PDV block pointers and the other locals an entry
 * function's prologue declares, cut down to those its body names.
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

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace cmpg {

/* Removes from an entry function's text the declarations
 * "   double* pdvN = (double*) thread->pdvs[N];" and
 * "   struct S * pdvN = (struct S *) thread->pdvs[N];" that come before the
 * line "   QK_EXCEPTION_SCOPE;" and whose pointer pdvN the rest of the text
 * never names.  Any other text is left as it is. */
void dropunusedpdvs(std::string &text);

/* Takes the spans [from, to) (in order, none overlapping) out of text with
 * one move of each piece kept after the first: an erase per span moved the
 * whole rest of an entry's text every time (an entry of 1,000 statements is
 * a few hundred kilobytes). */
void erasespans(std::string &text, const std::vector<std::pair<size_t, size_t>> &spans);

/* The locals of an entry's prologue (cmpqkg_stackvars) that cost a store or
 * a load at every run and that a body may well never name: each is written
 * from these texts, as one line, so that dropunusedlocals finds exactly the
 * line that was written. */
extern const char kEntryThreadDecl[];   /* thread */
extern const char kEntryFuncdersDecl[]; /* _funcders, when no function takes derivatives */
extern const char kEntryDerDecl[];      /* _der_ */
extern const char kEntryIncodeDecl[];   /* prev_incodestream */
extern const char kEntryVoffsetDecl[];  /* voffset */
extern const char kEntryChkbDecl[];     /* qkchkb */
extern const char kEntryScopeDecl[];    /* QK_EXCEPTION_SCOPE */

/* After the pointers: removes, from the first `prologue` characters of an
 * entry function's text, each line of the table above whose local the rest
 * of the text never names (the exception scope: when no text names its two
 * variables or a macro of the compile service that uses them).  Without an
 * ON_EXCEPTION_GOTO in the text the scope's label is null wherever it is
 * read, so FP_SYNC() and FP_SYNC_END(l), which act only on a label set by
 * ON_EXCEPTION_GOTO, do nothing: they are taken out of the text first.
 * Lines are taken from the last to the first, so that a local named only in
 * the initialiser of another unused local goes too. */
void dropunusedlocals(std::string &text, size_t prologue);

}  // namespace cmpg

#endif
