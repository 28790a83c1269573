/*
 * cmpfunc.h - the function table of a compiler: user FUNCTION and SUBROUTINE
 * blocks, functions of stored packages, installed functions and external C
 * functions (one entry per name and package), and the list of host-library
 * functions and CALL routines a program references.
 *
 * The table hangs off the compiler context (GCMP.funcs) and is made from
 * "ZUR Main" on first use; entries are never freed one by one.  Names are
 * looked up without regard to case: plain ("F"), package-qualified ("PKG.F")
 * and object.method ("H.FIND", answered by the object subsystems).
 * Everything here runs on the thread that parses and generates.
 */
#ifndef RUNTIME_CMPFUNC_H
#define RUNTIME_CMPFUNC_H

#include "base/cmpfuncrec.h"
#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Messages of the resolution. */
#define QKCMP_PARSE_FUNCNOTFOUND 0x80FFC872u /* Function %.*hS not found. */
#define QKCMP_DS_FUNCTION        0x80FFC873u /* The %.*hS function is only valid in the record step. ... */
#define QKCMP_CALL_FUNCERR       0x80FFC874u /* The function %.*hS returns a value. ... CALL ... */
#define QKCMP_CALL_CALLERR       0x80FFC875u /* The subroutine %.*hS does not return a value. ... */
#define QKCMP_DFUNC_NOSYM        0x80FFC93Cu /* Unable to find DICTIONARY '%.*hS' for function '%.*hS'. */

/* The longest FUNCTION or SUBROUTINE name kept: a definition cuts a longer
 * one (with a warning), and a lookup matches a longer name by as much of it
 * as a definition keeps. */
#define CMPFN_NAMEMAX 60

/* The table of a context, made on first use; null when memory runs out. */
CMPFUNCTAB *cmpfun_table(GCMP *ctx);

/* Defines (or redefines) a function: kind 0 subroutine, 1 function with a
 * result symbol, other kinds neither.  An installed entry is returned
 * unchanged.  Null when memory runs out. */
CMPFUNC *cmpfund(const char *name, int kind, GCMP *ctx, const char *pkgname);
CMPFUNC *cmpfun_defineFunction(const char *name, int kind, GCMP *ctx, const char *pkgname, QKPool *pool);
/* Lookup by plain, package-qualified or object.method name (the method
 * record of the object subsystems for the last form); null when unknown. */
void *cmpfuns(const char *name, int64_t len, GCMP *ctx);
/* The entry of a name (plain or qualified), never a method record. */
CMPFUNC *cmpfun_find(const char *name, int64_t len, GCMP *ctx);
/* The entry of an id, or null. */
CMPFUNC *cmpfun_byid(GCMP *ctx, int id);
/* A FUNCTION or SUBROUTINE block written in the program's own text (not
 * an installed function, nor one a stored package brought), or null: a
 * program is stored without its blocks, which are kept in packages. */
CMPFUNC *cmpfun_ownblock(GCMP *ctx);
/* Takes the newest entry out of the table. */
void cmpfunr(CMPFUNC *f, GCMP *ctx);
/* Clears the pass words of every entry. */
void cmpfuni(GCMP *ctx);
/* Names of user functions (not installed, not external C), optionally only
 * those ending with a text; an array of descriptors from the pool. */
CMPSTRDESC *cmpsubnms(GCMP *ctx, const char *ending, int64_t *count, QKPool *pool);
/* Resolves a called name (upper case) into the frame's code, argument
 * counts and type letters (base/cmpframe.h CMPFRAME); 0, or 1 after
 * reporting. */
struct CMPFRAME;
int cmpflib(const char *name, int callflag, int64_t len, struct CMPFRAME *f, GCMP *ctx);
/* The host function node of a name: CALL routines when callflag is set. */
CMPHOSTNODE *cmpslib(const char *name, int64_t len, int callflag, GCMP *ctx);

/* 1 when the host library has a function or CALL routine of the name. */
int cmpfun_builtin(GCMP *ctx, const char *name, int64_t len);

/* Services of this table to other subsystems. */
const char *cmp_userfuncname(GCMP *ctx, int index);
/* The name of the host function or CALL routine node of a code, or null. */
const char *cmpfun_hostname(GCMP *ctx, int code);
/* The length of the character result a host function's descriptor gives
 * (200, 20 or 1), or 0 when the call's arguments decide it. */
int64_t cmpfun_hostcharlen(GCMP *ctx, int code);
const char *cmp_instfuncname(GCMP *ctx, int code);
CMPSTATE *cmp_funcstate(void *func);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* RUNTIME_CMPFUNC_H */
