/*
 * cmplistput.h - the PUT listing of a procedure step: the line operations
 * that write a printed line to the plain listing (destination 1 of the
 * listing state) or as a row of the output table "PutListing", and the
 * table's open (slot 185) and close (slot 186).
 */
#ifndef MODULES_MORVANE_CMPLISTPUT_H
#define MODULES_MORVANE_CMPLISTPUT_H

#include "base/cmpnode.h"
#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the step's listing goes to the output tables (destination not 1). */
int cmpgrelt_tablemode(GCMP *ctx);
/* The listing-line option: non-zero binds a table made later to the
 * listing's own line under construction instead of the run-time line. */
void cmpgrelt_setdirect(GCMP *ctx, int direct);
/* In table mode, the journal whose printed lines become rows of the table
 * (rendered by base, which also takes its messages and reports); else null. */
QKJournal *cmpgrelt_putjournal(GCMP *ctx, QKJournal *base);

/* One printed line of the given bytes as the run-time line: a row (more
 * rows of 256 bytes each when longer). */
void cmpgrelt_putrow(GCMP *ctx, const char *text, int64_t length);

void cmplist_putstmts(GCMP *ctx);            /* slot 185: the table and its output ready */
void cmplist_putclose(GCMP *ctx);            /* slot 186: ended and released; twice is harmless */
void cmpgrelt_putline(GCMP *ctx);            /* ends the current line */
void cmpgrelt_putskip(GCMP *ctx, int count); /* count empty lines */
void cmpgrelt_putpage(GCMP *ctx);            /* a new page */
void cmpgrelt_putflush(GCMP *ctx);           /* the rows so far written out */
/* The state freed (after the close), at the end of the compiler context. */
void cmpgrelt_putfree(GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPLISTPUT_H */
