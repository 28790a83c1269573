/*
 * qkrand.h - the random stream record that the library's random-number
 * subsystem shares with the host's random-number functions (the RAND front
 * of "qkefnc"): the generator method descriptor with its 36 slots, the
 * stream record, the distribution table that follows a RAND stream, and the
 * call record through which the library's RAND entry hands a call to the
 * front.  Every record here is a stored contract between the two sides:
 * fixed layouts, checked by static_assert below.
 *
 * A stream reaches its generator family only through the slots of its
 * descriptor; every slot but the first takes the family's state blob first.
 */
#ifndef QKRAND_H
#define QKRAND_H

#include <stddef.h>
#include <stdint.h>

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Capability bits of ZRNGDESC.capability_flags. */
#define ZRNG_DESCRIBED    0x1u
#define ZRNG_REPRODUCIBLE 0x2u
#define ZRNG_STATE_BYTES  0x4u
#define ZRNG_SEED_32      0x8u
#define ZRNG_SEED_64      0x10u
#define ZRNG_KEY_32       0x20u
#define ZRNG_KEY_64       0x40u
#define ZRNG_THREAD_32    0x80u
#define ZRNG_THREAD_64    0x100u
#define ZRNG_COUNT_32     0x200u
#define ZRNG_COUNT_64     0x400u
#define ZRNG_WORDS_32     0x800u
#define ZRNG_WORDS_64     0x1000u
#define ZRNG_FLAG_2000    0x2000u

/* Status codes of the random-number subsystem (message group 413). */
#define ZRNG_ST_NOTINIT      0x8C7FE80Au /* stream not yet initialised */
#define ZRNG_ST_BADNAME      0x8C7FE80Bu /* unknown method name: MTHYBRID used */
#define ZRNG_ST_NOHARDWARE   0x8C7FE80Cu /* no hardware generator: MTHYBRID used */
#define ZRNG_ST_SEEDIGNORED  0x8C7FE80Du /* a seed for a family without seeds */
#define ZRNG_ST_KEYIGNORED   0x8C7FE80Fu /* a key for a family without keys */
#define ZRNG_ST_BADKEY       0x8C7FE810u /* key out of range */
#define ZRNG_ST_CLONE        0x8C7FE811u /* a light clone given to an operation that needs a full stream */
#define ZRNG_ST_NOTREADY     0x8C7FE812u /* the stream has no uniform source (not initialised) */
#define ZRNG_ST_SAMEFAMILY   0x8C7FE813u /* a state copy between streams of different families */
#define ZRNG_ST_NOVARIATE    0x8C7FE814u /* a draw gave up: the method rejected every number of the stream */
#define ZRNG_MAX_TRIES       (1ull << 26) /* the tries after which a rejection loop gives up */
#define ZRNG_ST_STOPPED      0x8C7FE815u /* a draw gave up: the host asked the work to stop */
#define ZRNG_MSG_SEEDIGN     0x8C7FE817u
#define ZRNG_MSG_SEEDCHANGED 0x8C7FE818u
#define ZRNG_MSG_D2IRANGE    0x8C7FE819u
#define ZRNG_MSG_KEYIGN      0x8C7FE81Au
#define ZRNG_MSG_DKEYBAD     0x8C7FE81Bu
#define ZRNG_MSG_KEYBIG      0x8C7FE81Cu
#define ZRNG_MSG_COUNTWRAP   0x8C7FE81Du
#define ZRNG_MSG_METHOD      0x8C7FE828u
#define ZRNG_MSG_METHODSEED  0x8C7FE829u
#define ZRNG_MSG_METHODKEY   0x8C7FE82Au
#define ZRNG_MSG_FILLED      0x8C7FE851u
#define ZRNG_MSG_BLOBSIZE    0x8C7FE852u
#define ZRNG_MSG_OPTINT      0x8C7FE8C8u
#define ZRNG_MSG_OPTWORD     0x8C7FE8C9u
#define ZRNG_MSG_LIMIT       0x8C7FE8CAu
#define ZRNG_ST_INVALIDARG   0x8C7FE8D0u /* a parameter of a random-number function is out of its domain */

/* The slot types of a descriptor. */
typedef uint64_t (*ZrngBlobSizeFn)(void);
typedef void (*ZrngDumpFn)(void *blob, int32_t n);
typedef int (*ZrngStateFn)(void *blob, const void *bytes, int32_t len, uint32_t options);
typedef int (*ZrngSet32Fn)(void *blob, uint32_t v);
typedef int (*ZrngSet64Fn)(void *blob, uint64_t v);
typedef int (*ZrngSetDFn)(void *blob, double v);
typedef void (*ZrngCount32Fn)(void *blob, uint32_t n);
typedef void (*ZrngCount64Fn)(void *blob, uint64_t n);
typedef uint32_t (*ZrngU32Fn)(void *blob);
typedef uint64_t (*ZrngU64Fn)(void *blob);
typedef double (*ZrngDoubleFn)(void *blob);

/* Generator method descriptor (496 bytes).  A filler writes it whole; a
 * slot that the family does not provide is null. */
typedef struct ZRNGDESC {
    uint32_t name_size;        /* 16 */
    uint32_t description_size; /* 64 */
    char name[16];
    char description[64];
    QKChar wide_name[16];
    uint64_t state_size;       /* bytes that zrng_state sets; 0: none */
    uint32_t state_bits;
    uint32_t word_width;       /* 32, 64; 31 RANUNI; 0 RDRAND */
    uint64_t reserved0;
    uint64_t capability_flags; /* ZRNG_* bits */
    uint64_t max_seed;
    uint64_t max_key;
    uint64_t reserved1;
    /* The 36 slots in contract order. */
    ZrngBlobSizeFn zrng_blob_size;      /*  1 */
    ZrngDumpFn zrng_dump_blob_32;       /*  2 */
    ZrngDumpFn zrng_dump_blob_64;       /*  3 */
    ZrngStateFn zrng_state;             /*  4 */
    ZrngSet32Fn zrng_seed_32;           /*  5 */
    ZrngSet64Fn zrng_seed_64;           /*  6 */
    ZrngSetDFn zrng_seed_double;        /*  7 */
    ZrngSet32Fn zrng_key_32;            /*  8 */
    ZrngSet64Fn zrng_key_64;            /*  9 */
    ZrngSetDFn zrng_key_double;         /* 10 */
    ZrngSet32Fn zrng_thread_32;         /* 11 */
    ZrngSet64Fn zrng_thread_64;         /* 12 */
    ZrngCount32Fn zrng_count_32;        /* 13 */
    ZrngCount64Fn zrng_count_64;        /* 14 */
    ZrngU32Fn zrng_uint32;              /* 15 */
    ZrngU64Fn zrng_uint64;              /* 16 */
    ZrngDoubleFn double_default;        /* 17 */
    ZrngDoubleFn zrng_double_crude;     /* 18 */
    ZrngDoubleFn double_plain;          /* 19 */
    void *reserved_slot;                /* 20 */
    ZrngDoubleFn zrng_double_32_reject_zero;     /* 21 */
    ZrngDoubleFn zrng_double_32_open_open;       /* 22 */
    ZrngDoubleFn zrng_double_32_open_closed;     /* 23 */
    ZrngDoubleFn zrng_double_32_closed_open;     /* 24 */
    ZrngDoubleFn zrng_double_32_closed_closed;   /* 25 */
    ZrngDoubleFn zrng_double_53_reject_zero;     /* 26 */
    ZrngDoubleFn zrng_double_53_open_open;       /* 27 */
    ZrngDoubleFn zrng_double_53_open_closed;     /* 28 */
    ZrngDoubleFn zrng_double_53_closed_open;     /* 29 */
    ZrngDoubleFn zrng_double_53_closed_closed;   /* 30 */
    ZrngDoubleFn zrng_double_64_reject_zero_one; /* 31 */
    ZrngDoubleFn zrng_double_64_open_open;       /* 32 */
    ZrngDoubleFn zrng_double_64_open_closed;     /* 33 */
    ZrngDoubleFn zrng_double_64_closed_open;     /* 34 */
    ZrngDoubleFn zrng_double_64_closed_closed;   /* 35 */
    ZrngDoubleFn zrng_double_infinite;           /* 36 */
} ZRNGDESC;

#define ZRNG_NSLOTS 36

/* Distribution work area of a stream: set-up values the variate routines
 * keep between calls, keyed by their parameters. */
typedef struct ZRANDWORK {
    double beta_a, beta_b, beta_s[8];
    double gam_a, gam_c, gam_d, gam_e, gam_f, gam_f1, gam_finv, gam_split;
    int64_t gam_w;
    double bin_p, bin_np, bin_sd, bin_f0, bin_r, bin_n1r;
    int64_t bin_n;
    uint8_t bin_underflow;
    uint8_t pad0_[7];
    double poi_mean, poi_tail, poi_emean, poi_emm, poi_f, poi_p, poi_m;
    int32_t poi_method;
    uint8_t nor_spare_set;
    uint8_t pad1_[3];
    double nor_spare;
} ZRANDWORK;

/* Size of a stream's own state area: every family's blob fits. */
#define ZRAND_STATE_AREA 5016

/* The random stream record.  A light clone holds only the fields up to and
 * including carried_word. */
typedef struct ZRAND {
    uint64_t check_word;        /* 123456789 after every initialisation */
    uint64_t clone_tag;         /* ZRAND_LIGHT_CLONE for a light clone */
    QKChar method_name[16];
    uint64_t seed;              /* 0 asks for a fresh seed */
    uint64_t key;
    uint64_t thread;
    uint64_t stream_flags;      /* ZRAND_F_* */
    uint64_t reserved1;         /* preset 1 */
    uint64_t reserved2;         /* preset 0 */
    int64_t fill_count;
    double *fill_buffer;
    uint32_t status;
    uint8_t ready;
    uint8_t pad0_[3];
    uint64_t blob_size;
    void *state;
    void *state_aux1;
    void *state_aux2;
    ZrngDoubleFn uniform_source;
    ZRNGDESC *descriptor;
    QKJournal *journal;
    ZRANDWORK work;
    uint64_t init_seed;
    uint64_t seed_hash;
    uint64_t carried_word;
    /* --- end of a light clone --- */
    const void *requested_method;
    double double_seed;
    double double_key;
    ZRNGDESC descriptor_copy;
    uint64_t state_area[ZRAND_STATE_AREA / 8];
} ZRAND;

#define ZRAND_CHECK_WORD 123456789u
#define ZRAND_LIGHT_CLONE 0x454E4F4C43544C4Cull /* "LLTCLONE" */
#define ZRAND_LIGHT_SIZE offsetof(ZRAND, requested_method)

#define ZRAND_F_WIDE    1u /* requested_method is wide text */
#define ZRAND_F_NOTED   2u /* the method note has been written */
#define ZRAND_F_BYNAME  4u /* the method was requested by name */

/* The distribution table behind a RAND stream: twenty one-value routines,
 * then twenty fill routines, in the order of ZDIST_*. */
enum {
    ZDIST_BERNOULLI = 0, ZDIST_BETA, ZDIST_BINOMIAL, ZDIST_CAUCHY, ZDIST_CHISQUARE, ZDIST_ERLANG,
    ZDIST_EXPONENTIAL, ZDIST_F, ZDIST_GAMMA, ZDIST_GEOMETRIC, ZDIST_HYPERGEOMETRIC, ZDIST_LOGNORMAL,
    ZDIST_NEGBINOMIAL, ZDIST_NORMAL, ZDIST_POISSON, ZDIST_TABLE, ZDIST_T, ZDIST_TRIANGLE, ZDIST_UNIFORM,
    ZDIST_WEIBULL, ZDIST_COUNT
};

typedef struct ZDISTTABLE {
    double (*one_bernoulli)(ZRAND *, double p);
    double (*one_beta)(ZRAND *, double a, double b);
    double (*one_binomial)(ZRAND *, int64_t n, double p);
    double (*one_cauchy)(ZRAND *);
    double (*one_chisquare)(ZRAND *, double df);
    double (*one_erlang)(ZRAND *, int32_t k);
    double (*one_exponential)(ZRAND *);
    double (*one_f)(ZRAND *, double n, double d);
    double (*one_gamma)(ZRAND *, double a);
    double (*one_geometric)(ZRAND *, double p);
    double (*one_hypergeometric)(ZRAND *, int64_t N, int64_t R, int64_t n);
    double (*one_lognormal)(ZRAND *);
    double (*one_negbinomial)(ZRAND *, double p, double k);
    double (*one_normal)(ZRAND *);
    double (*one_poisson)(ZRAND *, double mean);
    double (*one_table)(ZRAND *, int64_t n, const double *p);
    double (*one_t)(ZRAND *, double df);
    double (*one_triangle)(ZRAND *, double h);
    double (*one_uniform)(ZRAND *);
    double (*one_weibull)(ZRAND *, double a, double b);
    int (*fill_bernoulli)(ZRAND *, double p);
    int (*fill_beta)(ZRAND *, double a, double b);
    int (*fill_binomial)(ZRAND *, int64_t n, double p);
    int (*fill_cauchy)(ZRAND *);
    int (*fill_chisquare)(ZRAND *, double df);
    int (*fill_erlang)(ZRAND *, int32_t k);
    int (*fill_exponential)(ZRAND *);
    int (*fill_f)(ZRAND *, double n, double d);
    int (*fill_gamma)(ZRAND *, double a);
    int (*fill_geometric)(ZRAND *, double p);
    int (*fill_hypergeometric)(ZRAND *, int64_t N, int64_t R, int64_t n);
    int (*fill_lognormal)(ZRAND *);
    int (*fill_negbinomial)(ZRAND *, double p, double k);
    int (*fill_normal)(ZRAND *);
    int (*fill_poisson)(ZRAND *, double mean);
    int (*fill_table)(ZRAND *, int64_t n, const double *p);
    int (*fill_t)(ZRAND *, double df);
    int (*fill_triangle)(ZRAND *, double h);
    int (*fill_uniform)(ZRAND *);
    int (*fill_weibull)(ZRAND *, double a, double b);
} ZDISTTABLE;

/* A stream prepared for the RAND function: the stream, then its table. */
typedef struct ZRANDRNG {
    ZRAND s;
    ZDISTTABLE t;
} ZRANDRNG;

/* The library's stream operations that the RAND front calls, handed over
 * in every call record (the front does not link the library). */
typedef struct QKRandOps {
    uint32_t size;                               /* sizeof(QKRandOps) */
    uint32_t pad_;
    int (*prepare)(ZRAND *s);                    /* zmrsrnd */
    QKStatus (*rewind)(ZRAND *s);                /* zrand_rewind */
    QKStatus (*crude)(ZRAND *s);                 /* zrand_crude */
    double (*ranuni)(uint64_t *state);           /* zranuni */
    uint64_t (*fmix64)(uint64_t x);              /* MurmurHash3 64-bit finaliser */
    QKStatus (*message)(int level, QKStatus code, ...); /* zrngmsg */
    void (*setjournal)(QKJournal *jnl);          /* journal of this thread's messages */
} QKRandOps;

/* What the library's RAND entry hands the front for one call, in place of
 * the parameter block's reb word.  The front's functions find it there when
 * their parameter block's access word says so. */
typedef struct QKRandCall {
    uint32_t tag;              /* QKRAND_CALL_TAG */
    int32_t threadn;           /* the calling worker's number, 0 the first */
    ZRANDRNG *stream;          /* the thread's RAND stream */
    ZRANDRNG *ranuni;          /* the program's shared RANUNI stream (under lock) */
    QKLock *lock;              /* the program's "RANDLOCK" */
    const QKRandOps *ops;
    double defseed;            /* seed of the implicit STREAMINIT */
    uint8_t callform;          /* the call comes from a CALL statement (access 2) */
    uint8_t fixedseed;         /* defseed is the task's start-up seed: a RAN function's seed of 0 takes it too */
    uint8_t pad_[6];
    void *reb;                 /* the parameter block's own reb word */
} QKRandCall;

#define QKRAND_CALL_TAG 0x444E4152u /* "RAND" in memory order */
#define QKRAND_ACCESS 7            /* FNCPAR.access of a call through the RAND entry */

#ifdef __cplusplus
}
static_assert(sizeof(ZRNGDESC) == 496 && offsetof(ZRNGDESC, wide_name) == 88 &&
              offsetof(ZRNGDESC, capability_flags) == 176 && offsetof(ZRNGDESC, zrng_blob_size) == 208);
static_assert(offsetof(ZRAND, seed) == 80 && offsetof(ZRAND, fill_count) == 128 && offsetof(ZRAND, status) == 144);
static_assert(sizeof(ZRAND) % 8 == 0 && sizeof(ZDISTTABLE) == 40 * sizeof(void *));
static_assert(offsetof(ZRANDRNG, t) == sizeof(ZRAND));
static_assert(sizeof(QKRandCall) == 64);
#endif

#endif /* QKRAND_H */
