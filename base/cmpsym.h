/*
 * cmpsym.h - the symbol table and literals of a compile state.
 *
 * Names are looked up without regard to case, quoted texts exactly.  A
 * context may link an outer compile state (ctx->outer): literals then live
 * there, and formats, informats, literals and special keywords of the outer
 * state are visible.  Thread number 0 is the compiling thread; worker threads
 * (1..nthreads) look up at run time with their own scratch buffers.
 * Definition conflicts never stop a definition: they report, set the compile
 * state's error flag and return the symbol.
 */
#ifndef BASE_CMPSYM_H
#define BASE_CMPSYM_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Message codes of the symbol table. */
#define QKCMP_SYM_REDEF     0x80FFC9CBu /* already defined as %hs, redefine as %hs */
#define QKCMP_SYM_CONTEXT   0x80FFC8DEu /* defined as %hs, only a %hs variable allowed */
#define QKCMP_PARSE_NOMEM   0x80FFC894u /* Not enough memory for parsing. */
#define QKCMP_PARSE_NOMEM2  0x80FFC892u /* Not enough memory to parse the program statements. */
#define QKCMP_NAME_TOOLONG  0x80FFC8E0u /* A name must not exceed %i characters ... */

/* Writes "Not enough memory for parsing." to the error journal once per
 * compile: every allocation of the parse that fails calls it, and the parse
 * driver too when the compile status word says memory ran out. */
void cmpsym_nomem(GCMP *ctx);

CMPSYM *cmpsymfind(GCMP *ctx, const char *name, int64_t len, int thread);
CMPSYM *cmpsyms(const char *name, int64_t len, GCMP *ctx);
CMPSYM *cmpsymk(const char *name, int64_t len, int kind, int thread, GCMP *ctx);
CMPSYM *cmplitfind(const char *text, int64_t len, GCMP *ctx);
CMPSYM *cmpsymfindfunc(GCMP *ctx, void *func, const char *name, int64_t len, int thread);
CMPSYM *cmpsymfindder(GCMP *ctx, const char *name, int64_t len, int thread);
CMPSYM *cmpders(const char *name, GCMP *ctx);
CMPSYM *cmpsymfindprefix(GCMP *ctx, const char *prefix, int64_t plen, const char *name,
                         int64_t len, int thread);
CMPSYM *cmpsymp(const char *prefix, int64_t plen, const char *name, int64_t len, GCMP *ctx);
int cmpsymh(GCMP *ctx, int thread, const char *name, int64_t len);
int64_t cmpsymc(GCMP *ctx, CMPSYM *sym, char *buf, int64_t size);

CMPSYM *cmpsymdx(const char *name, int64_t len, int kind, int type, int subtype, GCMP *ctx);
CMPSYM *cmpsymd(const char *name, int64_t len, int kind, int type, GCMP *ctx);
/* cmpsymd(name, len, 't', 'n', ctx) for a compiler temporary's name, which
 * the compiler makes new: one fold and one bucket walk, no literal or number
 * rules.  A name already there goes through cmpsymd as before. */
CMPSYM *cmpsymtemp(const char *name, int64_t len, GCMP *ctx);
/* An operand named in an expression: the literal of that text when there
 * is one (cmplitfind), else cmpsymd(name, len, 'v', ' ', ctx); the name is
 * normalised and its bucket walked once for both. */
/* Defines the variables named prefix followed by the decimal numbers first
 * to last (kind v, the type given, character or numeric), each as the
 * lookup and definition of cmpsymd would make a new one, with the size
 * given (and the same MaxChars for a character type) and marked generated;
 * out[0 ..] receives them.  One walk over the table, where a lookup per
 * name would walk a bucket each, shows that none of the names is taken; the
 * records and names are made in one block each.  Answers how many it made:
 * 0 when it cannot take that way (a name taken, a prefix other than a plain
 * ASCII name, a context that asks for another type, a table much larger
 * than the batch), where the caller goes name by name; names past the name
 * limit are left to the caller; -1 when memory is short (reported). */
int64_t cmpsym_numbered(GCMP *ctx, const char *prefix, int64_t plen, uint64_t first, uint64_t last, int type,
                        int64_t size, CMPSYM **out);
CMPSYM *cmpsymoperand(const char *name, int64_t len, GCMP *ctx);
CMPSYM *cmpsym_system(const char *name, int64_t len, int kind, int type, GCMP *ctx);
CMPSYM *cmpsyma(const char *name, int64_t len, int type, int64_t size, void *value, GCMP *ctx);
int cmpsymg(void);
void cmpsymr(CMPSYM *sym, const void *values, int64_t count, GCMP *ctx);
int cmp_dynchar2(GCMP *ctx, CMPSYM *sym, int64_t length);
void cmpsymf(CMPSYM *sym, GCMP *ctx);
/* Removes n symbols of the current compile state at once, as cmpsymf does
 * one: off every chain and the hash table, their records freed.  One walk
 * over the chains serves them all, so removing the element variables of a
 * large array costs time in proportion to the symbols, not their square.
 * Null entries are skipped; a symbol listed twice is removed once. */
void cmpsymf_list(CMPSYM *const *syms, int64_t n, GCMP *ctx);
void cmpsymf_format(CMPSYM *sym, GCMP *ctx, int flag);
/* Frees every symbol of the current compile state, system symbols and
 * literals included, and leaves its hash table and chains empty (the counters
 * at 0).  With keepshared, the symbols that function bodies take from this
 * state (literals, kinds f, i, l and s) stay in the table, so that bodies
 * that outlive the program keep them.  A reset purge calls it, then makes
 * the literal and system symbols anew (found again where they stayed). */
void cmpsym_clear(GCMP *ctx, int keepshared);
void sortsymbols(CMPSTATE *cs);
CMPOBJINST *cmpobjlist_add(GCMP *ctx, CMPSYM *sym);
void cmpobjlist_rem(GCMP *ctx, CMPOBJINST *blk);
void cmpsdelta(GCMP *ctx, double value);
void cmpsepsilon(GCMP *ctx, double value);

/* The numeric literal of a text: the one already made of that text (the
 * program's, then the outer state's), else a new one of the value given.
 * cmplitknown is the first half (null when there is none), cmplitnew the
 * second, for a caller that reads the value only when the literal is new. */
CMPSYM *cmplit(const char *text, int64_t len, GCMP *ctx, double value);
CMPSYM *cmplitknown(const char *text, int64_t len, GCMP *ctx);
CMPSYM *cmplitnew(const char *text, int64_t len, GCMP *ctx, double value);
CMPSYM *cmplitc(const char *qtext, int64_t qlen, const char *value, int64_t vlen, GCMP *ctx);
CMPSYM *cmplitx(GCMP *ctx, double value);
CMPSYM *cmpneg(CMPSYM *lit, GCMP *ctx);

/* The name a name literal ('First Name'n) stands for, into out (room for
 * len bytes): quotes and N stripped, doubled quotes undoubled, trailing
 * blanks dropped; its length, or -1 when text is no name literal. */
int64_t cmpsym_namelit(const char *text, int64_t len, char *out);

/* Writes the description of a symbol's kind (kind != 0) or type into a
 * buffer of at least 41 bytes. */
void qkcmp_symmsg(CMPSYM *sym, int kind, int type, int subtype, char *buf);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPSYM_H */
