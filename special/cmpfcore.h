/*
 * cmpfcore.h - the machinery INVCDF, LIMMOMENT and SOLVE share: a special
 * function that calls a user function, named by a literal, many times per
 * call with one argument replaced by a point of its own.
 *
 * Per call site the set-up makes one work record per worker thread (kept
 * in the operation's slot after its last argument), one point symbol with
 * a cell per thread, and per thread a synthesized call operation (code =
 * minus the function's id), a parameter block and value slots for the
 * compiled-function call path (cmpqkg_qorfuncn).  The function is checked
 * against the call when the call is parsed, or at the first run of each
 * thread when its body was not compiled yet.
 *
 * Nothing here holds a lock or owned memory across a call of the user
 * function: a failed ASSERT inside it leaves by a long jump.
 */
#ifndef SPECIAL_CMPFCORE_H
#define SPECIAL_CMPFCORE_H

#include "runtime/cmpinst.h"

#ifdef __cplusplus

#include <cfenv>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/client/qkclient.h"

/* What distinguishes the three routines to the shared set-up and check. */
struct CMPFCORESPEC {
    const char *routine;   /* "INVCDF", ... */
    const char *pointname; /* "_quant_var_", ... */
    int firstarg;          /* the routine's first argument passed on to the function */
    bool solve;            /* the arguments are the function's own, one of them omitted */
};

/* One per worker thread and call site. */
struct CMPFCORE {
    CMPOP *call;       /* the function's call */
    CMPFUNC *f;
    CMPSTMT *st;
    CMPSYM *point;     /* shared by the threads' records */
    double *cell;      /* this thread's value of the point */
    FNCPAR *block;
    int64_t blocksize;
    double *nums;      /* value slots of the numeric arguments */
    double *ders;      /* the function's derivative array, or null */
    int32_t check;     /* 1 check at the first run, 0 checked, -1 failed */
    int32_t voffset;
    CMPTHREAD *t;
    int64_t evals;     /* function evaluations of the current call */
    double value;      /* INVCDF: the target, then the last value */
    double guess;      /* INVCDF: the start value */
    double k;          /* LIMMOMENT: the order */
    double last;       /* SOLVE: the last solution on this thread */
    double **from;     /* lean calls: where each argument's value is read */
    int32_t lean;      /* the call takes the lean path: 0 not asked yet, 1 yes, -1 no */
    int32_t found;     /* lean calls: `from` holds the addresses of the current call */
};

/* Where messages go: the compiler's error journal while a call is parsed,
 * the thread's log at run time (an error there counts in the run). */
struct CMPFCORESINK {
    GCMP *ctx;
    CMPTHREAD *t;
};

/* The options array as the call finds it: up to five element values, and
 * the address of element `statusat` (from 1) when the array has it. */
struct CMPFCOREOPTS {
    int64_t n;
    double v[5];
    double *status;
};

/* Over a run routine's call (INVCDF, LIMMOMENT, SOLVE): the floating-point
 * conditions as the calling statement had them, given back at the end.
 * The routine tells its own failures through its result and status; what
 * its search raises on the way (a comparison with a missing option, a
 * trial point of the user's function) is no condition of the statement,
 * whose guard would report it as the call's failure and drop the result. */
class CMPFCOREFPKEEP {
public:
#if defined(__x86_64__)
    // The SSE flags are put back through MXCSR itself, a few cycles where
    // fesetexceptflag rewrites the x87 environment too (about 100 ns, a
    // fifth of a short INVCDF call); the x87 flags, which only code of long
    // doubles raises, go through it only when that code raised one.
    CMPFCOREFPKEEP() : mxcsr_(_mm_getcsr()), x87_(x87flags()) {}
    // (feclearexcept clears the SSE flags too: MXCSR is put back after it.)
    ~CMPFCOREFPKEEP() {
        if (const unsigned raised = x87flags() & ~x87_) feclearexcept(static_cast<int>(raised));
        const unsigned now = _mm_getcsr();
        if ((now ^ mxcsr_) & kSseFlags) _mm_setcsr((now & ~kSseFlags) | (mxcsr_ & kSseFlags));
    }

private:
    static constexpr unsigned kSseFlags = 0x3f;
    static unsigned x87flags() {
        unsigned short sw;
        __asm__ volatile("fnstsw %0" : "=a"(sw));
        return sw & FE_ALL_EXCEPT;
    }
    unsigned mxcsr_;
    unsigned x87_;
#else
    CMPFCOREFPKEEP() { fegetexceptflag(&kept_, FE_ALL_EXCEPT); }
    ~CMPFCOREFPKEEP() { fesetexceptflag(&kept_, FE_ALL_EXCEPT); }

private:
    fexcept_t kept_;
#endif
public:
    CMPFCOREFPKEEP(const CMPFCOREFPKEEP &) = delete;
    CMPFCOREFPKEEP &operator=(const CMPFCOREFPKEEP &) = delete;
};

/* One call of INVCDF or LIMMOMENT: the thread's record, where the result
 * and the status go (the options array's status element, or a scratch
 * cell when the array has none) and the options read. */
struct CMPFCORECALL {
    CMPFCORE *r;
    double *res;
    double *status;
    double scratch;
    CMPFCOREOPTS o;
    /* Writes the result and the status; the routine's return value. */
    int answer(double v, double st) {
        if (res) *res = v;
        *status = st;
        return 0;
    }
};

/* The symbol an omitted argument of INVCDF, LIMMOMENT or SOLVE stands
 * for: a missing-valued literal of its own, unlike a written ".". */
CMPSYM *cmpfcore_omitted(GCMP *ctx);

/* The argument checks INVCDF and LIMMOMENT share: at least
 * spec.firstarg arguments, a literal function name first, then numeric
 * arguments none of which is omitted.  0, or 1 after a message. */
int cmpfcore_checkargs(CMPOP *op, GCMP *ctx, const CMPFCORESPEC &spec);

/* The set-up after the routine's own argument checks: finds the function
 * named by argument 1, makes the records and checks the function when it
 * can be checked now.  pointpos is where the point goes among the
 * function's arguments (1, or SOLVE's omitted position).  0, or 1 after a
 * message. */
int cmpfcore_setup(CMPSTMT *st, CMPOP *op, GCMP *ctx, const CMPFCORESPEC &spec, int pointpos);

/* Installs a routine over a user function: the function's name, the
 * options and status vector (written), then nparams numeric parameters and
 * as many of the function's own arguments as the call gives; a numeric
 * result.  qkcmpinst's status. */
int cmpfcore_install(GCMP *ctx, const char *name, QKCMP_INSTSETUP setup, QKCMP_INSTRUN run, int nparams);

/* The set-up of INVCDF and LIMMOMENT: the argument checks, then
 * cmpfcore_setup with the point first among the function's arguments. */
int cmpfcore_init(CMPSTMT *st, CMPOP *op, GCMP *ctx, const CMPFCORESPEC &spec);

/* What a call of INVCDF or LIMMOMENT does before its own work: finds the
 * record, reads the options (the status at element 4) and clears the
 * status, answers missing with status 2 when a parameter from argument
 * `firstparam` on is missing, and makes the first-run check.  False when
 * the call is over (answered, or no record: nothing written). */
bool cmpfcore_begin(CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset, const CMPFCORESPEC &spec, int firstparam,
                    CMPFCORECALL &c);

/* The calling thread's record, or null. */
CMPFCORE *cmpfcore_record(CMPOP *op, GCMP *ctx, CMPTHREAD *t);

/* The first-run check (state 1), messages to the thread's log: false when
 * the function does not fit (the state is then -1). */
bool cmpfcore_firstrun(CMPFCORE *r, CMPOP *op, GCMP *ctx, CMPTHREAD *t, const CMPFCORESPEC &spec);

/* Reads the options (argument 2). */
void cmpfcore_options(CMPOP *op, CMPTHREAD *t, int voffset, int statusat, CMPFCOREOPTS &o);

/* The numeric value of a symbol on the thread (missing when it has none). */
double cmpfcore_value(CMPSYM *s, CMPTHREAD *t, int voffset);

/* The start of a call of the routine on thread t. */
void cmpfcore_start(CMPFCORE *r, CMPTHREAD *t, int voffset);

/* Calls the function with the point at x: its value, missing on failure. */
double cmpfcore_eval(CMPFCORE *r, double x);

/* The journal of the sink; at run time an error counts in the run. */
QKJournal *cmpfcore_journal(const CMPFCORESINK &s, int level);

/* Writes a message at the level. */
template <class... A>
void cmpfcore_report(const CMPFCORESINK &s, int level, QKStatus code, A... a) {
    if (QKJournal *j = cmpfcore_journal(s, level)) qklStatusToJnl(j, level, code, a...);
}

double cmpfcore_missing();

#endif /* __cplusplus */

#endif /* SPECIAL_CMPFCORE_H */
