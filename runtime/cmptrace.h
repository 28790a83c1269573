/*
 * cmptrace.h - the byte renderer of program listings: an operation (or one
 * operand) written as source-like text into a listing line record, with
 * the line continued on a fresh line when it runs full.
 *
 * The statement traces themselves (CMPTRACE, CMPFTRACE) and the statement
 * printer of error reports are run-time routines bound by name; they are
 * declared where generated code and the error reports call them.
 */
#ifndef RUNTIME_CMPTRACE_H
#define RUNTIME_CMPTRACE_H

#include <stddef.h>
#include <stdint.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMPLST_LINEMAX 256
/* Statement number of a continuation line. */
#define CMPLST_CONTINUED (-99)
/* Column at which a continuation line goes on. */
#define CMPLST_CONTCOL 4

/* Listing line record, built by the program listings. */
typedef struct CMPLSTLINE {
    int32_t startcol;           /* column at which the statement text starts */
    int32_t len;                /* characters used in line */
    int64_t stnum;              /* statement number; CMPLST_CONTINUED on a continuation */
    char lead[16];              /* blank-filled with the line when it starts over */
    char line[CMPLST_LINEMAX];  /* byte text */
} CMPLSTLINE;

#ifdef __cplusplus
static_assert(sizeof(CMPLSTLINE) == 288 && offsetof(CMPLSTLINE, lead) == 16 && offsetof(CMPLSTLINE, line) == 32,
              "listing line record layout");
#endif

/* Appends the NUL-terminated byte text to the line.  When it does not fit
 * behind what the line holds, lead and line are blank-filled, the
 * statement number becomes CMPLST_CONTINUED and the text goes on at column
 * CMPLST_CONTCOL of the fresh line (what stood before is not kept); a text
 * longer than a whole line is cut at the line's end. */
void cmpprintstr(const char *text, CMPLSTLINE *rec);

/* Writes the operation op as source text into rec: operands by their
 * names, compiler temporaries as the operations that computed them, never
 * values.  h is the precedence context (its size; negative for a right
 * operand; 0 at the top).  Temporaries are searched for from first, the
 * first operation of op's statement (null: temporaries print nothing). */
void cmpprintexpr(CMPOP *op, int h, CMPLSTLINE *rec, GCMP *ctx, CMPOP *first);

/* Writes one operand of op (sym) as cmpprintexpr does. */
void cmpprintarg(CMPSYM *sym, CMPOP *op, int h, CMPLSTLINE *rec, GCMP *ctx, CMPOP *first);

/* Writes the operation op as source text the parser reads again, piece by
 * piece through emit: operands by their names (a name that needs the quoted
 * form as its name literal), compiler temporaries as the operations before
 * op that computed them (searched for from first; a temporary without one
 * writes nothing), brackets where the precedences need them.  h is the
 * precedence context as for cmpprintexpr. */
typedef void (*CMPSRCEMIT)(void *arg, const char *text, size_t len);
void cmpsrcexpr(CMPOP *op, int h, GCMP *ctx, CMPOP *first, CMPSRCEMIT emit, void *arg);

/* Operator precedence of a binary operation code: a larger number binds
 * tighter; every code without one counts 100. */
int cmpprecidence(int code);

/* Formats the wide format and its arguments with the kernel's formatter
 * and the locale "en_US" (the kernel's default locale here) and writes the
 * result as UTF-8 bytes, whole characters only, into buf with a
 * terminating NUL: at most size - 1 bytes.  The number of bytes written; 0
 * when no locale or no formatter could be had. */
size_t cmpsprintf(char *buf, size_t size, const QKChar *fmt, ...);

#ifdef __cplusplus
}
#endif

#endif /* RUNTIME_CMPTRACE_H */
