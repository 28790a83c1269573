/*
 * zrng.h - the random-number subsystem of the library: random streams over
 * nineteen generator families reached through their method descriptors
 * (records in qkrand.h), the seed sources, generator selection, the
 * subsystem's messages and the option access they read, the hash and
 * hardware helpers, and the twenty variate distributions behind RAND
 * streams.  Everything declared extern "C" here is exported by name.
 */
#ifndef RANDOM_ZRNG_H
#define RANDOM_ZRNG_H

#include <stdint.h>

#include "qkkernel.h"
#include "qkrand.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MurmurHash3 (zmurmur.cpp). */
uint32_t zmurmur32(const void *data, int32_t length, uint32_t seed);
void zmurmur128(const uint64_t *words, int32_t count, uint64_t seed, uint64_t out[2]);
uint64_t zmurmur64(const uint64_t *words, int32_t count, uint64_t seed);
uint32_t zfmix32(uint32_t h);
uint64_t zfmix64(uint64_t k);

/* The processor's hardware generator (zrdrand.cpp). */
int IsRdRandAvailable(void);
uint32_t RdRand32(void);
uint32_t RdRand16(void);
double RdRandDb(void);

/* Seed sources (zrngseed.cpp). */
uint64_t zrngi64(void);
uint64_t zrngt64(void);
uint32_t zrngi31(void);
uint32_t zrngt32(void);
double zrngd2i(uint64_t limit, double x);

/* Messages and options (zrngmsg.cpp, zrngopt.cpp). */
QKStatus zrngmsg(int level, QKStatus code, ...);
void zrng_setjournal(QKJournal *jnl);
QKJournal *zrng_journal(void);
void zrng_setlogjournal(QKJournal *jnl);
int64_t qknrtget(const QKChar *name, int64_t len, QKChar *buf, int64_t room);
int64_t qknrcget(const QKChar *name, int64_t len, char *buf, int64_t room);
double qknrdget(const QKChar *name, int64_t len, double dflt);
int64_t qknrlget(const QKChar *name, int64_t len, int64_t dflt);
QKStatus qknrdset(const QKChar *name, int64_t len, double v);
QKStatus qknrlset(const QKChar *name, int64_t len, int64_t v);
QKStatus qknrtset(const QKChar *name, int64_t len, const QKChar *text, int64_t textlen);
int64_t qknrlook(const QKChar *name, int64_t len, int64_t dflt, ...);
int32_t qknrlimit(const QKChar *name, int64_t len, int64_t initial);
int64_t qknrstol(const QKChar *text);

/* The session encoding (zsess.cpp): its identifier, converters to and from
 * wide text (fresh ones, given back by the caller through their release
 * entry), its locale, byte texts to wide characters, and its change. */
typedef struct QKTranscoder QKTranscoder;
int32_t zSessCei(void);
QKTranscoder *zSessToQKChar(void);
QKTranscoder *zSessFromQKChar(void);
QKLocale *zLocaleh(void);
int64_t zCharToQKChar(const char *bytes, QKChar *wide, int64_t n);
QKStatus zsknls(int32_t cei);

/* Generator selection (zrngmeth.cpp) and the family fillers. */
QKStatus zrngmeth(const void *name, int64_t length, ZRNGDESC *d, uint64_t flags);
void zrnfSUBKEY32(ZRNGDESC *d, uint64_t flags);
void zrnfSUBKEY64(ZRNGDESC *d, uint64_t flags);
void zrnfRANUNI(ZRNGDESC *d, uint64_t flags);
void zrnfRDRAND(ZRNGDESC *d, uint64_t flags);
void zrnfMT1998(ZRNGDESC *d, uint64_t flags);
void zrnfMTHYBRID(ZRNGDESC *d, uint64_t flags);
void zrnfMT32(ZRNGDESC *d, uint64_t flags);
void zrnfMT64(ZRNGDESC *d, uint64_t flags);
void zrnfPCG32I(ZRNGDESC *d, uint64_t flags);
void zrnfPCG64I(ZRNGDESC *d, uint64_t flags);
void zrnfMH3(ZRNGDESC *d, uint64_t flags);
void zrnfXOR64(ZRNGDESC *d, uint64_t flags);
void zrnfXOR128(ZRNGDESC *d, uint64_t flags);
void zrnfXOR1024(ZRNGDESC *d, uint64_t flags);
void zrnfXOR4096(ZRNGDESC *d, uint64_t flags);
void zrnfXORGENS(ZRNGDESC *d, uint64_t flags);
void zrnfFRY2X32(ZRNGDESC *d, uint64_t flags);
void zrnfFRY2X64(ZRNGDESC *d, uint64_t flags);
void zrnfFRY4X64(ZRNGDESC *d, uint64_t flags);
double zranuni(uint64_t *state);
/* The Threefry block functions with 20 rounds (FRY2X32, FRY2X64, FRY4X64). */
void zrng_threefry2x32(const uint32_t ctr[2], const uint32_t key[2], uint32_t out[2]);
void zrng_threefry2x64(const uint64_t ctr[2], const uint64_t key[2], uint64_t out[2]);
void zrng_threefry4x64(const uint64_t ctr[4], const uint64_t key[4], uint64_t out[4]);

/* Stream operations (zrand.cpp). */
ZRAND *zrand_alloc_qk(QKPool *pool);
/* The same record from a host pool (a module's kernel memory) with the
 * host's allocation flags; null when the pool refuses it. */
struct QKHostPool;
ZRAND *zrand_newstream(struct QKHostPool *pool, uint32_t flags);
ZRAND *zrand_clone_qk(QKPool *pool, uint64_t key, ZRAND *source);
QKStatus zrand_clone(ZRAND *dest, uint64_t key, ZRAND *source);
QKStatus zrand_init(ZRAND *s);
QKStatus zrand_seed(uint64_t seed, ZRAND *s);
QKStatus zrand_crude(ZRAND *s);
QKStatus zrand_rewind(ZRAND *s);
QKStatus zrand_method(const void *name, int64_t length, ZRAND *s);
QKStatus zrand_check(ZRAND *s, int mode);

/* RAND streams and distributions (zmrs.cpp, zdist*.cpp). */
int zmrsrnd(ZRAND *s);
int zmrsetp(int what, ZRAND *s);
QKStatus zmrsReset32(uint64_t seed, ZRAND *s);
QKStatus zmrsCloneState32(ZRAND *source, ZRAND *target);
const QKRandOps *zrand_ops(void);

/* The entry under which generated code calls RAND, STREAMINIT and the RAN
 * functions (qkcmpqkg_rand.cpp): the thread, the routine's descriptor (or
 * null), the descriptor of the called function, its parameter block and
 * its result. */
struct CMPTHREAD;
struct FNCPAR;
QKStatus qkcmpqkg_rand(struct CMPTHREAD *t, void *pre, void *handler, struct FNCPAR *p, double *result);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* RANDOM_ZRNG_H */
