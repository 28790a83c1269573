/*
 * qkcmpaccess.h - QKCMP access words that drive a program through its
 * passes (segment push, layout, generation) and read and define symbols and
 * symbol lists.  Clients reach them through the QKCMP function table; the
 * library's own code and tests may call them by name.
 */
#ifndef FRONT_QKCMPACCESS_H
#define FRONT_QKCMPACCESS_H

#include "base/cmpgenopts.h"
#include "base/cmpstate.h"
#include "front/qkcmpobj.h"

#ifdef __cplusplus
extern "C" {
#endif

int qkcmp_seg(QKCMP *obj, int n);
int qkcmp_parsesub(QKCMP *obj);
void qkcmp_parsclnup(QKCMP *obj);
/* Lays out the PDV; 1 when the status word is set, QKCMP_E_NOTAVAIL without a layout pass. */
int qkcmp_pdv(QKCMP *obj, void *request);
void *qkcmp_pdvnlag(QKCMP *obj);
/* Generates and compiles; 1 when the status word or the semantic status is set. */
int qkcmp_gen(QKCMP *obj, CMPGENOPTS *opts);
QKJournal *qkcmp_getjnl(QKCMP *obj);
void *qkcmp_getqkzundh(QKCMP *obj);
void qkcmp_setbasethreadid(QKCMP *obj, int id);
int qkcmp_getbasethreadid(QKCMP *obj);
void qkcmpsetprofname(QKCMP *obj, char *name, int len, void *value);

/* Lookups answer null for a thread number outside 0 .. thread count - 1. */
CMPSYM *qkcmp_symfind(QKCMP *obj, const char *name, int64_t len, int thread);
CMPSYM *qkcmp_symfindder(QKCMP *obj, const char *name, int64_t len, int thread);
CMPSYM *qkcmp_symfindprefix(QKCMP *obj, const char *prefix, int64_t plen, const char *name, int64_t len,
                            int thread);
CMPSYM *qkcmp_symnext(QKCMP *obj, CMPSYM *sym);
CMPSYM *qkcmp_symdefine(QKCMP *obj, const char *name, int64_t len, int type, int kind);
CMPSYM *qkcmp_symdefinexd(QKCMP *obj, const char *name, int64_t len, int type, int subtype, int kind);
CMPSYM *qkcmp_symdeflitN(QKCMP *obj, const char *text, int64_t len, double value);
void qkcmp_symsetsize(QKCMP *obj, CMPSYM *sym, int size);
void qkcmp_symalias(CMPSYM *alias, CMPSYM *target);
void qkcmp_symrinitn(QKCMP *obj, CMPSYM *sym, const double *values, int64_t count);
void *qkcmp_symgetinitn(QKCMP *obj, CMPSYM *sym, void **values, int64_t *count);
void qkcmp_sdelta(QKCMP *obj, double value);
void qkcmp_sepsilon(QKCMP *obj, double value);
int qkcmp_islitmiss(CMPSYM *sym);
int qkcmp_needsdata(CMPSYM *sym);
int qkcmp_syminupdv(CMPSYM *sym);
int symgetparsedstrl(CMPSYM *sym);
int symgetstatus(CMPSYM *sym);
void symsetstatus(CMPSYM *sym, int v);
int symgetstatus2(CMPSYM *sym);
void symsetstatus2(CMPSYM *sym, int v);
void *symgetest(CMPSYM *sym);
void *symgetintegral(CMPSYM *sym);
void *symgetintegfact(CMPSYM *sym);
void *symgetuptr(CMPSYM *sym);

/* The setters make the information record when missing: 0, or -1 when it
 * cannot be made. */
int symsetest(QKCMP *obj, CMPSYM *sym, CMPSYME *est);
int symsetuptr(QKCMP *obj, CMPSYM *sym, void *uptr);
/* The library's check of undefined and unset variables on obj's compiler:
 * the count of variables not defined (out words may be null). */
int64_t symcheck(QKCMP *obj, CMPSYM *sym, int lagcheck, int64_t *refnoval, int64_t *nodef, int64_t *nolag);
/* cmpname into out when out and base are given and len is positive. */
void qkcmp_symcreatename(QKCMP *obj, char *out, const char *base, int len, int64_t number, int width);
/* Exchanges the name of each listed symbol that has a label with the label:
 * 0, or 1 without compiler or list. */
int qkcmp_swapsymnamelabels(QKCMP *obj, CMPLIST *l);
/* cmpmfix with the count, the guard symbol (or null), the lists (three
 * arrays: variables, their previous values, their divisors) and the update
 * flag: 1 when the status word is set after it. */
int cmpstmtinsertseidel(QKCMP *obj, int64_t *count, CMPSYM *g, CMPSYM **const *lists, int update);
/* 1 when the program has no OUTPUT statement (a run writes its row
 * itself), 0 when it has one. */
int qkcmp_checkimpout(QKCMP *obj);

/* Symbol lists: each answers the status word after the call. */
int qkcmp_symlistaddf(QKCMP *obj, CMPLIST *l, int bit);
int qkcmp_symlistadds(QKCMP *obj, CMPLIST *l, int status1, int status2);
int qkcmp_symlistaddp(QKCMP *obj, CMPLIST *l, const char *prefix, int64_t plen);
int qkcmp_symlistaddn(QKCMP *obj, CMPLIST *l, int64_t n, CMPSYM **syms);
int qkcmp_symlistdeln(QKCMP *obj, CMPLIST *l, int64_t n, CMPSYM **syms, CMPLIST *out);
int qkcmp_symlistadd(QKCMP *obj, CMPLIST *l, CMPSYM *sym);
int qkcmp_symlistaddx(QKCMP *obj, CMPLIST *l, void *entry);
int qkcmp_symlistfree(QKCMP *obj, CMPLIST *l);
int qkcmp_symlistcopy(QKCMP *obj, CMPLIST *l, CMPLIST *out);
int qkcmp_symlistalloc(QKCMP *obj, CMPLIST *l, int64_t n);
/* Thread 0: each symbol's PDV offset; thread t: its address in t's block. */
int qkcmp_symlistaddrs(QKCMP *obj, CMPLIST *l, int thread, void **out);

#ifdef __cplusplus
}
#endif

#endif /* FRONT_QKCMPACCESS_H */
