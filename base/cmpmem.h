/*
 * cmpmem.h - compiler memory and pointer lists.
 *
 * cmpalloc/cmprealloc/cmprelease stand between the compiler and its pools so
 * that an exhausted pool becomes one uniform state: with a compile state
 * given, a failed allocation sets the compile status word to 1016, which
 * every pass tests before going on.  Without a compile state a failure only
 * returns null.  The usage counter argument names the kind of record
 * (CMPMEMKIND); only operation batches add to it.
 *
 * Pointer lists (CMPLIST) double from 16 entries; a failed growth sets the
 * status word to 1 and leaves the list as it was.  Once the status word is
 * non-zero, the appending and set operations add nothing.
 */
#ifndef BASE_CMPMEM_H
#define BASE_CMPMEM_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

void *cmpalloc(CMPSTATE *cs, QKPool *pool, size_t size, uint32_t flags, int counter);
void *cmprealloc(CMPSTATE *cs, QKPool *pool, void *block, size_t oldsize, size_t newsize,
                 uint32_t flags, int counter);
void cmprelease(QKPool *pool, void *block, size_t size, int counter);
void *cmpsymm(GCMP *ctx, size_t size, uint32_t flags);
char *cmpanam(int64_t n, CMPSTATE *cs);
int cmp_growBuffer(GCMP *ctx, void *owner, QKPool *pool, CMPGROWBUF *buf, int64_t needed);
int64_t *cmpmuse(GCMP *ctx);
/* The memory report of cs at a MEMTRACE point (cmpreport.h): written only
 * where a report hook is installed. */
void printMemoryUsage(CMPSTATE *cs);

void cmplst(CMPLIST *l, void *p, GCMP *ctx);
void cmplstx(CMPLIST *l, void *p, GCMP *ctx);
void cmplstn(CMPLIST *l, int64_t n, CMPSYM **syms, GCMP *ctx);
void cmplstd(CMPLIST *l, int64_t n, CMPSYM **syms, CMPLIST *out, GCMP *ctx);
void cmplsta2(CMPLIST *l, int64_t n, int minflag, GCMP *ctx);
void cmplsta(CMPLIST *l, int64_t n, GCMP *ctx);
void cmplstf(CMPLIST *l);
void cmplstc(CMPLIST *l, CMPLIST *out, GCMP *ctx);
void cmplstb(CMPLIST *l, int status, int status2, GCMP *ctx);
void cmplstp2(CMPLIST *l, const char *prefix, int64_t plen, GCMP *ctx);
void cmplstp(CMPLIST *l, const char *prefix, GCMP *ctx);
void cmplste(CMPLIST *l, int bit, GCMP *ctx);
void cmplstl(CMPLIST *l, int *maxlag, int *flag, GCMP *ctx);
void cmplstg(CMPLIST *l, void **array, GCMP *ctx);
void cmplsts(CMPLIST *l, char *block, GCMP *ctx);

CMPSYM *cmplstv(GCMP *ctx);
CMPSYM *cmplstt(GCMP *ctx);
CMPSYM *cmparyp(GCMP *ctx);
CMPSYM *cmparyt(GCMP *ctx);
CMPSYM *cmpobjp(GCMP *ctx);
CMPSYM *cmpobjt(GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPMEM_H */
