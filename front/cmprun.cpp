// Running compiled entries (qkcmp_run and the per-thread accessors) and the
// thread exception handler.
//
// Recovery points: qkcmp_run saves a context (sigsetjmp) in the thread's
// mainjumpbuf before it calls generated code and marks it armed only while
// that frame is live.  The handler resumes only at an armed recovery point
// of the current run, or, inside a host or bridged call (state byte 2, 3
// or 6), at the context generated code saved right before that call; it
// never resumes at a null context, and qktjumpbuf is cleared before and
// after every run so a context of an earlier run is never taken.
#include "front/cmprun.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <unistd.h>
#include <csetjmp>
#include <cstring>
#include <new>
#include <pthread.h>

#include "base/client/qkclient.h"
#include "base/cmpcolumn.h"
#include "base/cmpstmtline.h"
#include "front/cmpcompiled.h"
#include "front/cmptier.h"
#include "front/qkrunface.h"
#include "runtime/cmperr.h"
#include "runtime/cmppdvlayout.h"
#include "runtime/cmpput.h"

// User PDVs (PDV layout), reached weakly.
extern "C" {
void cmp_updvaddrs(GCMP *ctx, CMPTHREAD *t, void *addrs, int rebind, int initflag) __attribute__((weak));
void cmpupdxd(GCMP *ctx, int thread) __attribute__((weak));
}

static_assert(sizeof(sigjmp_buf) <= CMP_QKTJUMPBUF_SIZE && sizeof(sigjmp_buf) <= CMP_MAINJUMPBUF_SIZE,
              "saved contexts fit the thread record's buffers");

namespace {

// A context saved in qktjumpbuf is told from none by its register words
// (a saved stack pointer and resume address are never all zero): only they
// are tested and cleared, not the whole 200-byte area, at every run's end.
constexpr size_t kSavedRegs = sizeof(static_cast<__jmp_buf_tag *>(nullptr)->__jmpbuf);
static_assert(kSavedRegs <= CMP_QKTJUMPBUF_SIZE);

GCMP *gcmp(QKCMP *obj) { return obj ? obj->gcmp : nullptr; }

// Reports the exception that ended a run in the thread's current log: a
// stack overflow by its own message (the run's calls went too deep, which
// the generic one does not say), any other by the generic one.
void reportexception(CMPTHREAD *t) {
    auto *jnl = reinterpret_cast<QKJournal *>(t->jrnlog);
    const QKStatus code = t->exceptionCode == QKEXC_STACK ? QKEXC_STACK : QKCMP_RTERR_EXCEPTION;
    cmperr_heading(t);
    if (jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, code);
    CMPEXECRT *e = cmprt_exec(t);
    if (e) {
        e->nerrors++;
        if (e->rc < 1) e->rc = 1;
    }
}

// The run code of ABORT (and of a failed ASSERT, which reports itself).
constexpr QKStatus kRunAbort = 4;

// A run ended by ABORT says so, with the place of the statement that the
// generated code left in the thread record (only ABORT sets a statement
// and ends with code 4 without a message of its own).  The statement is
// taken, so that a later code 4 does not report it again.
[[gnu::noinline]] void reportabort(CMPTHREAD *t) {
    CMPSTMT *st = t->st;
    if (!st || st->kind != 11) return;
    t->st = nullptr;
    auto *jnl = reinterpret_cast<QKJournal *>(t->jrnlog);
    if (!jnl) return;
    cmperr_heading(t);
    static const QKChar kFmt[] = U"%1zABORT ended the run in statement number %li at line %li column %li.";
    static const QKChar kFmtLine[] = U"%1zABORT ended the run in statement number %li at line %li.";
    const long line = static_cast<long>(CMPSTMT_LINE(st));
    // A column past 254 that the statement did not keep: its line alone.
    if (const int64_t col = cmpstmt_column(st); col >= 0)
        qklMessageToJnl(jnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, static_cast<long>(st->number), line,
                        static_cast<long>(col));
    else
        qklMessageToJnl(jnl, QK_LVL_ERROR, kFmtLine, sizeof kFmtLine / sizeof kFmtLine[0] - 1,
                        static_cast<long>(st->number), line);
}

// Writes the report an exception left for after its entry's return (the
// signal handler itself writes nothing: a journal allocates), and the
// report of a run that ABORT ended.
void reportpending(CMPTHREAD *t, QKStatus rc) {
    if (__builtin_expect(rc == kRunAbort, 0)) reportabort(t);
    if (!t->excreport) return;
    t->excreport = 0;
    reportexception(t);
}

// The number of the calling thread: given on a thread's first call from a
// counter, never reused, so a number left in a thread record by a thread
// that has ended never matches a later thread.  (The general-dynamic
// model: the library is also loaded into modules that are opened and
// closed again, where an initial-exec variable would use up the static
// thread-local block.  This file is built with TLS descriptors, so where
// the library came with the program the read costs a few instructions and
// no call of __tls_get_addr.)
// Caller threads (those that asked callerid) that have ended: a thread's
// first callerid leaves a note in a thread key whose destructor counts the
// thread's end.  A key, not a thread-local object with a destructor: the C
// library ends the process when it has no memory to register one of those.
std::atomic<uint64_t> g_callerexits{0};

void countexit(void *) { g_callerexits.fetch_add(1, std::memory_order_release); }

// False when the note cannot be left (no key, no memory for the thread's
// keys).
[[gnu::noinline]] bool noteexit() {
    static pthread_key_t key;
    static const bool made = pthread_key_create(&key, countexit) == 0;
    return made && pthread_setspecific(key, reinterpret_cast<void *>(1)) == 0;
}

// A thread whose end cannot be counted gets a new identity at every call,
// so that its handler is registered again every time.
uint64_t callerid() {
    static std::atomic<uint64_t> next{0};
    static thread_local uint64_t me = 0;
    if (me != 0) return me;
    const uint64_t id = ++next;
    if (noteexit()) me = id;
    return id;
}

// The calling thread's thread pointer: one load, unlike callerid in a
// library that was opened by dlopen (a call to find the thread-local
// block).  Unique among living threads only: a later thread may get a
// pointer of one that ended, which callerexits tells.
inline uintptr_t threadptr() {
#if defined(__x86_64__)
    uintptr_t p;
    __asm__("mov %%fs:0, %0" : "=r"(p));
    return p;
#else
    return reinterpret_cast<uintptr_t>(pthread_self());
#endif
}

// Calls call() with the thread's recovery point armed (cmprun_armed); one
// copy per kind of call, so a run reaches its entry without a call through
// a pointer.  This frame saves the context and stays live for the whole
// call, which is what makes the context valid.  A run started from inside a
// running program (a host function calling back) keeps the outer run's
// recovery point and state, and gives them back when it ends, so the outer
// run never resumes at this frame.
//
// The context is saved without the signal mask (a system call per run
// otherwise): the kernel's handlers run with SA_NODEFER, so no signal is
// left blocked when a handler resumes here.  Only a nested run has an
// outer recovery point to keep.
template <typename Call>
QKStatus armed(CMPTHREAD *t, Call &&call, int newframe) {
    auto *jb = reinterpret_cast<__jmp_buf_tag *>(t->mainjumpbuf);
    char outer[CMP_MAINJUMPBUF_SIZE];
    const int32_t outerarmed = t->mainarmed;
    if (outerarmed) std::memcpy(outer, t->mainjumpbuf, sizeof outer);
    const char outerstate = t->incodestream;
    STACK_TRACE *const outerframe = t->stack_trace;
    volatile QKStatus rc = 0;
    if (sigsetjmp(jb, 0) == 0) {
        t->mainarmed = CMP_ARMED_RUN;
        t->incodestream = CMP_INCODE_GEN;
        if (newframe) t->stack_trace = nullptr;
        rc = call();
        reportpending(t, rc);
    } else {
        reportexception(t);
        rc = 0;
    }
    if (outerarmed) std::memcpy(t->mainjumpbuf, outer, sizeof outer);
    t->mainarmed = outerarmed;
    t->incodestream = outerstate;
    t->stack_trace = outerframe;
    return rc;
}

// The frame that saves the recovery point of one outermost run (a
// prepared call's, or qkcmp_run's when no outer run has a point to keep)
// and stays live while the entry runs; the entry's code, 0 when the
// handler ended the run here.  The caller puts the thread's state back.
[[gnu::noinline]] QKStatus armedcall(CMPTHREAD *t, CMPENTRYFN fn, int thread) {
    volatile QKStatus rc = 0;
    if (sigsetjmp(reinterpret_cast<__jmp_buf_tag *>(t->mainjumpbuf), 0) == 0) {
        t->mainarmed = CMP_ARMED_RUN;
        t->incodestream = CMP_INCODE_GEN;
        t->stack_trace = nullptr;
        rc = fn(t->ctx, thread, t);
        reportpending(t, rc);
    } else {
        // The handler ended the run here (it cleared mainarmed first).
        reportexception(t);
        rc = 0;
    }
    return rc;
}

// The recovery point of a prepared call.  The platform's context save
// (sigsetjmp) costs about as much as the rest of a small run's entry; the
// compiler's own non-local jump saves three words (frame, resume address,
// stack), since the frame that saves them keeps every other register
// itself.  The words are kept scrambled with a secret of the process, as
// the platform keeps its own, so that a stray write cannot aim the
// resumption.  Only cmpqktExHandler resumes at such a point
// (CMP_ARMED_QUICK); a sanitizer build, whose run time follows the
// platform's jumps only, keeps sigsetjmp.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CMPRUN_QUICKPOINT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CMPRUN_QUICKPOINT 0
#endif
#endif
#ifndef CMPRUN_QUICKPOINT
#define CMPRUN_QUICKPOINT 1
#endif

constexpr int kQuickWords = 3;
static_assert(kQuickWords * sizeof(void *) <= CMP_MAINJUMPBUF_SIZE);

uintptr_t quickguard() {
    uintptr_t g = 0;
    if (getentropy(&g, sizeof g) != 0 || g == 0) g = reinterpret_cast<uintptr_t>(&g) ^ 0x9e3779b97f4a7c15u;
    return g;
}
const uintptr_t g_quickguard = quickguard();

inline uintptr_t scramble(uintptr_t w) { return std::rotl(w ^ g_quickguard, 17); }
inline uintptr_t unscramble(uintptr_t w) { return std::rotr(w, 17) ^ g_quickguard; }

#if CMPRUN_QUICKPOINT
[[gnu::noinline]] QKStatus quickcall(CMPTHREAD *t, CMPENTRYFN fn, int thread) {
    auto *const w = static_cast<uintptr_t *>(t->mainjumpbuf);
    if (__builtin_setjmp(reinterpret_cast<void **>(w)) == 0) {
        for (int i = 0; i < kQuickWords; i++) w[i] = scramble(w[i]);
        t->mainarmed = CMP_ARMED_QUICK;
        t->incodestream = CMP_INCODE_GEN;
        t->stack_trace = nullptr;
        const QKStatus rc = fn(t->ctx, thread, t);
        reportpending(t, rc);
        return rc;
    }
    // The handler ended the run here (it cleared mainarmed first).
    reportexception(t);
    return 0;
}

[[noreturn]] void quickresume(const void *buf) {
    void *words[5] = {};
    const auto *w = static_cast<const uintptr_t *>(buf);
    for (int i = 0; i < kQuickWords; i++) words[i] = reinterpret_cast<void *>(unscramble(w[i]));
    __builtin_longjmp(words, 1);
}
#else
QKStatus quickcall(CMPTHREAD *t, CMPENTRYFN fn, int thread) { return armedcall(t, fn, thread); }
[[noreturn]] void quickresume(const void *) { std::abort(); }
#endif

}  // namespace

extern "C" {

int cmprun_statusset(GCMP *ctx) { return !ctx || !ctx->cs || !ctx->cs->status || *ctx->cs->status != 0; }

int cmprun_inrange(GCMP *ctx, int thread) { return ctx && thread >= 0 && thread < ctx->nthreads; }

CMPTHREAD *cmprun_thread(GCMP *ctx, int thread) {
    return cmprun_inrange(ctx, thread) ? cmpqkg_runthread(ctx, thread, -1, nullptr) : nullptr;
}

// A record whose table was never filled (made outside the layout).
[[gnu::noinline]] static void fillat(CMPEXECS *s) { cmpexecs_fillat(s); }

// Every run's reset, inlined into qkcmp_run.
// The values a run of the request writes into the system variables, in
// CMPEXECS_AT_* order (_N_, which counts the runs, aside).
[[gnu::always_inline]] static inline void sysvalues(GCMP *ctx, const CMPTHREAD *t, const CMPRUNREQ *req,
                                                    double v[CMPEXECS_AT_N]) {
    const CMPSTATE *cs = ctx->cs;
    v[CMPEXECS_AT_ERROR] = 0;
    v[CMPEXECS_AT_LIST] = 0;
    v[CMPEXECS_AT_DELTA] = cs->delta;
    v[CMPEXECS_AT_DER] = req->derlevel;
    v[CMPEXECS_AT_EPSILON] = cs->epsilon;
    v[CMPEXECS_AT_EPSILON_M1] = 1.0 - cs->epsilon;
    v[CMPEXECS_AT_NTHREADS] = ctx->threadsval > 0 ? ctx->threadsval : ctx->nthreads;
    v[CMPEXECS_AT_THREADID] = static_cast<double>(ctx->basethreadid + t->threadn + 1);
    v[CMPEXECS_AT_NRANKS] = ctx->ranksval > 0 ? ctx->ranksval : 1;
    v[CMPEXECS_AT_RANKID] = ctx->rankid;
    v[CMPEXECS_AT_NRANKTHREADS] = ctx->nthreads;
    v[CMPEXECS_AT_RANKTHREADID] = static_cast<double>(t->threadn + 1);
}

// Writes the run flags and the system values v (sysvalues) of a run of
// entry `entry`.
[[gnu::always_inline]] static inline void setvars(CMPEXECS *s, const double v[CMPEXECS_AT_N], int entry) {
    s->selectpend = 0;
    s->skipflag = 2;
    double *const *at = s->at;
    // Unrolled: a store through each address, no loop to count.
#pragma GCC unroll 12
    for (int i = 0; i < CMPEXECS_AT_N; i++) *at[i] = v[i];
    if (entry == 0) *at[CMPEXECS_AT_N] += 1;
}

// The part of setvars a run of a series repeats when no code names a
// system value other than _N_ and _ERROR_ (cmpqkg_namessysvalues): the others
// keep what the series' first run wrote, since nothing else writes them
// while the runs go on (_ERROR_ is set by the error reports).
[[gnu::always_inline]] static inline void fixedvars(CMPEXECS *s, int entry) {
    s->selectpend = 0;
    s->skipflag = 2;
    *s->at[CMPEXECS_AT_ERROR] = 0;
    if (entry == 0) *s->at[CMPEXECS_AT_N] += 1;
}

// Every run's reset, inlined into qkcmp_run.
[[gnu::always_inline]] static inline void resetvars(GCMP *ctx, CMPTHREAD *t, const CMPRUNREQ *req) {
    CMPEXECS *s = t->s;
    if (!s) return;
    if (__builtin_expect(!s->at[0], 0)) fillat(s);
    double v[CMPEXECS_AT_N];
    sysvalues(ctx, t, req, v);
    setvars(s, v, req->entry);
}

void cmprun_resetvars(GCMP *ctx, CMPTHREAD *t, const CMPRUNREQ *req) { resetvars(ctx, t, req); }

// A run with a derivative level starts its derivatives from zero: the
// derivatives the entry's pointer list names and the entry's derivative
// range of PDV block 4, which the layout knows (front/cmpcompiled.h).
[[gnu::always_inline]] static inline void zeroders(GCMP *ctx, CMPTHREAD *t, int entry) {
    if (t) cmppdv_zeroders(ctx->cs, t->threadn, entry);
}

void cmprun_zeroders(GCMP *ctx, CMPTHREAD *t, int entry) { zeroders(ctx, t, entry); }

// The part of the reset that every run repeats: the system variables (a
// program may assign them), derivatives, the host name, the option bytes.
// The host name into _HOSTNAME_, when the program has it.
[[gnu::always_inline]] static inline bool hashostname(GCMP *ctx, const CMPEXECS *s) {
    return s && s->_hostname_ && s->_hostname_->data && ctx->hostname.length > 0 && ctx->hostname.text;
}
static void copyhostname(GCMP *ctx, CMPEXECS *s) {
    int64_t n = ctx->hostname.length;
    if (s->_hostname_->maxlen > 0 && n > s->_hostname_->maxlen) n = s->_hostname_->maxlen;
    std::memcpy(s->_hostname_->data, ctx->hostname.text, static_cast<size_t>(n));
    s->_hostname_->curlen = n;
}

[[gnu::always_inline]] static inline void setoptions(CMPTHREAD *t, const CMPRUNREQ *req) {
    if (t->op) {
        t->op[CMP_OPT_DERLEVEL] = static_cast<uint8_t>(req->derlevel);
        t->op[CMP_OPT_QUIET] = static_cast<uint8_t>(req->quiet);
        t->op[CMP_OPT_QUIETEXC] = static_cast<uint8_t>(req->quietexc);
    }
}

// The part of the reset that every run repeats: the system variables (a
// program may assign them), derivatives, the host name, the option bytes.
[[gnu::always_inline]] static inline void resetrun(GCMP *ctx, CMPTHREAD *t, const CMPRUNREQ *req) {
    resetvars(ctx, t, req);
    if (req->derlevel != 0) zeroders(ctx, t, req->entry);
    if (hashostname(ctx, t->s)) copyhostname(ctx, t->s);
    setoptions(t, req);
}

// The part that holds for a series of runs of one request on one caller
// thread: the journals, the handler and the global thread index.
[[gnu::always_inline]] static inline void resetseries(QKCMP *obj, GCMP *ctx, CMPTHREAD *t, CMPRUNREQ *req) {
    if (req->logjnl) {
        if (req->logjnl != reinterpret_cast<QKJournal *>(t->jrnlog)) t->jrnlog = reinterpret_cast<char *>(req->logjnl);
    } else {
        req->logjnl = t->ownlog;
    }
    if (req->lstjnl) {
        if (req->lstjnl != t->jrnlst) t->jrnlst = req->lstjnl;
    } else {
        req->lstjnl = t->ownlst;
    }
    if (!t->qktExHandler || t->exowner != callerid()) cmpqktExInstall(t);
    const bool same = obj->pstate && obj->pstate->samethread;
    t->globalidx = same ? 0 : static_cast<int64_t>(ctx->basethreadid + t->threadn);
}

[[gnu::always_inline]] static inline void reset(QKCMP *obj, GCMP *ctx, CMPTHREAD *t, CMPRUNREQ *req) {
    resetrun(ctx, t, req);
    resetseries(obj, ctx, t, req);
    if (t->afd) static_cast<CMPAFD *>(t->afd)->jnl = t->jrnlog;
}

void cmprun_reset(QKCMP *obj, GCMP *ctx, CMPTHREAD *t, CMPRUNREQ *req) { reset(obj, ctx, t, req); }

void cmprun_clearsaved(CMPTHREAD *t) {
    if (t->qktjumpbuf) std::memset(t->qktjumpbuf, 0, kSavedRegs);
}

// Nothing goes on from one outermost run into the next: the next run's
// reset starts a new output line, so a line the run left held by a
// trailing @ is written now (the last run's line would be lost otherwise,
// and an earlier run's would follow the next run's first messages).  Most
// runs hold none and pay one test.
void cmprun_endrun(CMPTHREAD *t) {
    cmprun_clearsaved(t);
    const CMPPUTLINE *line = cmpput_heldline(t);
    if (line && line->len > 0) cmpqkg_flush(t);
}

QKStatus cmprun_armed(CMPTHREAD *t, CMPARMEDCALL call, void *arg, int newframe) {
    return armed(t, [&] { return call(t, arg); }, newframe);
}

}  // extern "C"

extern "C" {

int cmpqktExSetup(GCMP *ctx) {
    CMPQKGCONTEXT *rt = cmpqkg_rtcontext(ctx);
    if (!rt) return 1;
    // Every thread gets both areas: a run always arms its recovery point.
    for (long i = 0; i < rt->nthreads; i++) {
        CMPTHREAD *t = &rt->threads[i];
        t->qktjumpbuf = cmpqkg_pgmalloc(ctx, CMP_QKTJUMPBUF_SIZE);
        t->mainjumpbuf = cmpqkg_pgmalloc(ctx, CMP_MAINJUMPBUF_SIZE);
        if (!t->qktjumpbuf || !t->mainjumpbuf) return 1;
        t->qkthread = t->qk ? t->qk->exceptions : nullptr;
    }
    return 0;
}

int cmpqktExInstall(CMPTHREAD *t) {
    // Every run asks this first: the registration this caller thread made.
    if (t && t->qktExHandler && t->exowner == callerid()) return 0;
    if (!t || !t->qk || !t->qk->exceptions) return 0;
    auto *svc = t->qk->exceptions;
    const uint64_t me = callerid();
    if (t->qktExHandler) {
        // A registration this caller thread did not make may still be its
        // own: the service answers.
        if (svc->ownedByCaller(svc, t->qktExHandler)) {
            t->exowner = me;
            return 0;
        }
        // A registration made on another caller thread never sees this
        // thread's exceptions: replace it.
        svc->unregisterHandler(svc, t->qktExHandler);
        t->qktExHandler = nullptr;
    }
    t->qkthread = svc;
    t->qktExHandler = svc->registerHandler(svc, cmpqktExHandler, t);
    t->exowner = t->qktExHandler ? me : 0;
    return t->qktExHandler ? 1 : 0;
}

void cmpqktExRemove(CMPTHREAD *t) {
    if (!t || !t->qktExHandler) return;
    auto *svc = static_cast<QKExcService *>(t->qkthread);
    if (svc) svc->unregisterHandler(svc, t->qktExHandler);
    t->qktExHandler = nullptr;
    t->exowner = 0;
}

int cmpqktExHandler(QKExcService *svc, void *thread, QKStatus code, void *) {
    auto *t = static_cast<CMPTHREAD *>(thread);
    if (!t || !svc) return QKEXC_PASS;
    const int state = static_cast<unsigned char>(t->incodestream);
    if (state == CMP_INCODE_NONE) return QKEXC_PASS;
    t->exceptionCode = code;
    static const char zero[kSavedRegs] = {};
    const bool saved = t->qktjumpbuf && std::memcmp(t->qktjumpbuf, zero, kSavedRegs) != 0;
    if ((state == CMP_INCODE_HOST || state == CMP_INCODE_BRIDGE) && saved) {
        t->fbrg_rc = CMP_FBRG_EXCEPTION;
        t->incodestream = CMP_INCODE_GEN;
        svc->resume(svc, t->qktjumpbuf, 1);
    }
    if (state == CMP_INCODE_SAVED && saved) svc->resume(svc, t->qktjumpbuf, 1);
    // Anywhere else in the run: end the run at its recovery point.  The
    // entry's own point (a program that uses ASSERT) ends the entry with
    // return code 4; the report is written when the entry has returned
    // (reportpending), not here inside the signal handler.
    if (t->mainarmed && t->mainjumpbuf) {
        const int32_t kind = t->mainarmed;
        if (kind == CMP_ARMED_ENTRY) t->excreport = 1;
        t->mainarmed = 0;
        if (kind == CMP_ARMED_QUICK) quickresume(t->mainjumpbuf);
        svc->resume(svc, t->mainjumpbuf, 1);
    }
    return QKEXC_PASS;
}

int qkcmp_run(QKCMP *obj, CMPRUNREQ *req) {
    GCMP *ctx = gcmp(obj);
    if (!req || !cmprun_inrange(ctx, req->thread)) return 1;
    req->errors = req->count2 = 0;
    if (cmprun_statusset(ctx)) return 1;
    void *entry = nullptr;
    CMPTHREAD *t = cmpqkg_runthread(ctx, req->thread, req->entry, &entry);
    if (!t || !entry) {
        if (t) resetvars(ctx, t, req);
        return 0;
    }
    CMPEXECRT *e = cmprt_exec(t);
    if (e) {
        e->rc = 0;
        e->nerrors = 0;
    }
    reset(obj, ctx, t, req);
    if (req->uaddrs && cmp_updvaddrs) cmp_updvaddrs(ctx, t, req->uaddrs, req->addrflags & 1, (req->addrflags >> 1) & 1);
    if (cmpupdxd && (ctx->optbits & 0x40)) cmpupdxd(ctx, req->thread);
    // No work areas: the compile did not finish setting the program up.
    if (!t->mainjumpbuf) return 1;
    // An outermost run finds qktjumpbuf cleared: the pool hands it out
    // zero-filled and every outermost run clears it when it ends.
    const bool outermost = t->incodestream == CMP_INCODE_NONE;
    // The link stack belongs to one run: a run that ended inside a LINK
    // (STOP, an error) must not leave its return points to the next run.  A
    // run started from inside a running program pushes above the outer
    // run's return points and gives the outer depth back.
    const int32_t linkdepth =
        outermost || t->linkdepth < 0 || t->linkdepth > CMP_MAXLINKDEPTH ? 0 : t->linkdepth;
    t->linkdepth = linkdepth;
    const auto fn = reinterpret_cast<CMPENTRYFN>(entry);
    // The call's operands are taken into the closure, not reached through
    // this frame: the armed frame keeps them in memory across the saved
    // context either way, and one load each is what the call then costs.
    QKStatus st;
    if (outermost && t->mainarmed == 0) {
        // Nothing outer to keep: the plain frame, and the state put back
        // as armed() would put it.
        STACK_TRACE *const outerframe = t->stack_trace;
        st = armedcall(t, fn, req->thread);
        t->mainarmed = 0;
        t->incodestream = CMP_INCODE_NONE;
        t->stack_trace = outerframe;
    } else {
        st = armed(t, [fn, c = t->ctx, thread = req->thread, t] { return fn(c, thread, t); }, 1);
    }
    t->linkdepth = linkdepth;
    if (outermost) cmprun_endrun(t);
    if (!e) return static_cast<int32_t>(st);
    if (st != 0 && static_cast<int32_t>(st) > e->rc) e->rc = static_cast<int32_t>(st);
    req->errors = e->nerrors;
    req->count2 = e->count2;
    return e->rc;
}

}  // extern "C"

// What every run of a series repeats, worked out once; not changed while
// the series runs.
namespace cmprunplan {

struct SeriesPlan {
    GCMP *ctx;
    CMPTHREAD *t;
    CMPEXECRT *e;
    CMPENTRYFN fn;
    CMPRUNREQ *req;
    STACK_TRACE *outerframe;
    QKRUNDONEFN done;
    void *arg;
    int64_t nruns;
    int thread, entry;
    bool lags;      // the lags move after each run
    bool hostname;  // _HOSTNAME_ gets the host name
    bool bind;      // the request's user addresses are bound before each run
    bool strings;   // cmpupdxd has values to set
    bool sysfixed;  // no code names a system value other than _N_ and _ERROR_
    bool ders;      // the request asks for derivatives: they start from zero
    bool extras;    // derivatives, host name, user addresses or cmpupdxd: runextras
    uint8_t opts[3];  // option bytes 5, 6, 7 (setoptions)
    double vals[CMPEXECS_AT_N];
    const int32_t *status;  // the compile status word (cmprun_statusset)
};

}  // namespace cmprunplan

static_assert(CMP_OPT_QUIET == CMP_OPT_DERLEVEL + 1 && CMP_OPT_QUIETEXC == CMP_OPT_DERLEVEL + 2,
              "the run's option bytes are written as one");

namespace {

using cmprunplan::SeriesPlan;

// A series that cannot take the armed loop (no program or no such entry, a
// thread out of range, a run started from inside a running program, ...):
// run by run through qkcmp_run, which answers each of these cases.
int64_t runeach(QKCMP *obj, CMPRUNREQ *req, int64_t nruns, bool lags, QKRUNDONEFN done, void *arg) {
    int64_t r = 0;
    while (r < nruns) {
        const int code = qkcmp_run(obj, req);
        if (lags) qkcmpupdatelags(gcmp(obj), req->thread);
        r++;
        if (done && done(arg, code, req) != 0) break;
    }
    return r;
}

// The runs of a series in one frame that saves the recovery point once: a
// context saved by sigsetjmp stays valid, and may be resumed at again and
// again, while the frame that saved it lives.  Each run does what qkcmp_run
// does around its call, less what holds for the whole series (the checks,
// the journals, the handler, the global index).  The point is saved again
// only when something else took the buffer: an entry that arms its own
// point (a program that uses ASSERT) leaves mainarmed other than
// CMP_ARMED_RUN when it returns.


// Where a series stands.  It lives in the frame of the series' caller, not
// in the frame that saves the recovery point, so a resumption there finds
// it as the runs left it.
struct SeriesState {
    int64_t runs;  // runs made
    bool stop;     // the caller asked to end the series
    CMPTIERWATCH tier;  // when the series next looks at the second tier
};

// Between two runs: the entry moves to the second tier's code when the
// series has reached it (front/cmptier.h).
[[gnu::noinline]] void tierpoll(SeriesPlan &p, CMPTIERWATCH &w, int64_t runs, int64_t total) {
    if (void *fn = cmptier_poll(p.ctx, p.entry, runs, total, &w)) p.fn = reinterpret_cast<CMPENTRYFN>(fn);
}

// The end of a run, however it ended.
[[gnu::always_inline]] inline void finishrun(const SeriesPlan &p, SeriesState &s, QKStatus st) {
    CMPTHREAD *const t = p.t;
    CMPEXECRT *const e = p.e;
    t->incodestream = CMP_INCODE_NONE;
    t->stack_trace = p.outerframe;
    t->linkdepth = 0;
    cmprun_endrun(t);
    if (st != 0 && static_cast<int32_t>(st) > e->rc) e->rc = static_cast<int32_t>(st);
    p.req->errors = e->nerrors;
    p.req->count2 = e->count2;
    if (p.lags) qkcmpupdatelags(p.ctx, p.thread);
    s.runs++;
    if (p.done && p.done(p.arg, e->rc, p.req) != 0) s.stop = true;
}

// The runs, with the recovery point saved by the caller's frame, until the
// series ends or something else took the buffer.
// What only some series do before each run: derivatives from zero, the
// host name, the user addresses, the PDV addresses of cmpupdxd.
[[gnu::noinline]] void runextras(const SeriesPlan &p) {
    CMPTHREAD *const t = p.t;
    CMPRUNREQ *const req = p.req;
    if (p.ders) cmprun_zeroders(p.ctx, t, p.entry);
    if (p.hostname) copyhostname(p.ctx, t->s);
    if (p.bind) cmp_updvaddrs(p.ctx, t, req->uaddrs, req->addrflags & 1, (req->addrflags >> 1) & 1);
    if (p.strings) cmpupdxd(p.ctx, p.thread);
}

[[gnu::noinline]] void runseries(SeriesPlan &p, SeriesState &s) {
    // The runs read the plan from a copy in this frame that nothing else
    // sees: every run stores through the thread's records, which for all
    // the compiler knows could reach the caller's plan, so it would load
    // each of the plan's fields again after each such store.  tierpoll and
    // runextras take the caller's plan; the entry tierpoll picks is copied.
    SeriesPlan q = p;
    CMPTHREAD *const t = q.t;
    while (!s.stop && s.runs < q.nruns) {
        if (__builtin_expect(s.runs == s.tier.next, 0)) {
            tierpoll(p, s.tier, s.runs, q.nruns);
            q.fn = p.fn;
        }
        q.e->rc = 0;
        q.e->nerrors = 0;
        if (q.sysfixed) fixedvars(t->s, q.entry);
        else setvars(t->s, q.vals, q.entry);
        if (q.extras) runextras(p);
        if (uint8_t *op = t->op) std::memcpy(op + CMP_OPT_DERLEVEL, q.opts, sizeof q.opts);
        t->linkdepth = 0;
        t->incodestream = CMP_INCODE_GEN;
        t->stack_trace = nullptr;
        const QKStatus rc = q.fn(t->ctx, q.thread, t);
        reportpending(t, rc);
        finishrun(q, s, rc);
        if (t->mainarmed != CMP_ARMED_RUN) return;
    }
}

// The frame that saves the recovery point and stays live for the series.
[[gnu::noinline]] void armedseries(SeriesPlan &p, SeriesState &s) {
    CMPTHREAD *const t = p.t;
    auto *jb = reinterpret_cast<__jmp_buf_tag *>(t->mainjumpbuf);
    for (;;) {
        if (sigsetjmp(jb, 0) != 0) {
            // The handler ended a run here (it cleared mainarmed first).
            reportexception(t);
            finishrun(p, s, 0);
        }
        t->mainarmed = CMP_ARMED_RUN;
        runseries(p, s);
        if (s.stop || s.runs >= p.nruns) break;
    }
    t->mainarmed = 0;
}

// Works out the plan of a series (or of prepared calls) of the request's
// entry on its thread: false when the request cannot take the armed way
// (no program or no such entry, a thread out of range, a run started from
// inside a running program, ...).  The checks, the journals, the handler
// and the global index are done here once; with no code naming a system
// value other than _N_ and _ERROR_ the others are written here too.
bool makeplan(QKCMP *obj, CMPRUNREQ *req, bool lags, SeriesPlan &p) {
    GCMP *ctx = gcmp(obj);
    if (!cmprun_inrange(ctx, req->thread) || cmprun_statusset(ctx)) return false;
    void *entry = nullptr;
    CMPTHREAD *t = cmpqkg_runthread(ctx, req->thread, req->entry, &entry);
    const bool armable = t && entry && t->mainjumpbuf && t->s && cmprt_exec(t) && t->incodestream == CMP_INCODE_NONE;
    if (!armable) return false;
    req->errors = req->count2 = 0;
    resetseries(obj, ctx, t, req);
    // The output journal of the thread's put state follows the thread's
    // log, which only a run's set-up changes (resetseries, runprepared, a
    // function called from outside): set once for the series, not per run.
    if (t->afd) static_cast<CMPAFD *>(t->afd)->jnl = t->jrnlog;
    CMPEXECS *s = t->s;
    if (__builtin_expect(!s->at[0], 0)) fillat(s);
    p = SeriesPlan{};
    p.ctx = ctx;
    p.t = t;
    p.e = cmprt_exec(t);
    p.fn = reinterpret_cast<CMPENTRYFN>(entry);
    p.req = req;
    p.outerframe = t->stack_trace;
    p.thread = req->thread;
    p.entry = req->entry;
    // A program without lags has nothing to move after a run.
    p.lags = lags && cmppdv_laglist(ctx->cs);
    p.hostname = hashostname(ctx, s);
    p.bind = req->uaddrs && cmp_updvaddrs;
    p.strings = (ctx->optbits & 0x40) && cmpupdxd;
    sysvalues(ctx, t, req, p.vals);
    p.sysfixed = !cmpqkg_namessysvalues(ctx);
    if (p.sysfixed) {
        // Written once for the series; each run then sets only _N_ and
        // _ERROR_ (fixedvars).  _N_ is left to the runs.
        double *const *at = s->at;
        for (int i = 0; i < CMPEXECS_AT_N; i++) *at[i] = p.vals[i];
        if (p.hostname) copyhostname(ctx, s);
        p.hostname = false;
    }
    p.opts[0] = static_cast<uint8_t>(req->derlevel);
    p.opts[1] = static_cast<uint8_t>(req->quiet);
    p.opts[2] = static_cast<uint8_t>(req->quietexc);
    p.ders = req->derlevel != 0;
    p.extras = p.ders || p.hostname || p.bind || p.strings;
    p.status = ctx->cs->status;
    return true;
}

}  // namespace

// A prepared call: the plan of a series of one run at a time.
struct QKRUNCALL {
    QKCMP *obj;
    cmprunplan::SeriesPlan p;
    // The caller thread whose handler registration was last confirmed for
    // the thread record (its thread pointer, the record's owner then, and
    // how many caller threads had ended by then): while all three still
    // hold, the calling thread is that caller and its handler is in place.
    uintptr_t callertp;
    uint64_t callerowner;
    uint64_t callerexits;
    // Calls made, and when the call next looks at the second tier (a
    // series of calls whose length nobody knows in advance).
    int64_t runs;
    CMPTIERWATCH tier;
};

namespace {

// One run of a prepared call.  What qkcmp_run does per run on top of this
// is what the plan fixed when the call was prepared; the journals and the
// handler are still checked, as cheap tests, since the host runs code of
// its own between the calls.
// The handler check of a prepared call when the calling thread may not be
// the one last confirmed: as every run makes it, then noted for the next.
[[gnu::noinline]] void confirmcaller(QKRUNCALL *c, CMPTHREAD *t, uintptr_t tp) {
    const uint64_t exits = g_callerexits.load(std::memory_order_acquire);
    if (!t->qktExHandler || t->exowner != callerid()) cmpqktExInstall(t);
    c->callertp = tp;
    c->callerowner = t->exowner;
    c->callerexits = exits;
}

int runprepared(QKRUNCALL *c) {
    if (__builtin_expect(c->runs == c->tier.next, 0)) tierpoll(c->p, c->tier, c->runs, -1);
    c->runs++;
    const SeriesPlan &p = c->p;
    CMPTHREAD *const t = p.t;
    CMPRUNREQ *const req = p.req;
    // A run inside a running program, or a compiler that failed since:
    // qkcmp_run answers those.
    if (__builtin_expect(t->incodestream != CMP_INCODE_NONE || !p.status || *p.status != 0, 0))
        return qkcmp_run(c->obj, req);
    // The request's journals (a qkcmp_run between the calls may have set
    // others); the error counts are set when the run ends.
    t->jrnlog = reinterpret_cast<char *>(req->logjnl);
    t->jrnlst = req->lstjnl;
    // The handler: the same caller thread as at the last confirmation, its
    // registration still the record's, and no caller thread ended since
    // (so the thread pointer cannot be an ended thread's, taken again).
    const uintptr_t tp = threadptr();
    if (__builtin_expect(!t->qktExHandler || t->exowner != c->callerowner || tp != c->callertp ||
                             g_callerexits.load(std::memory_order_acquire) != c->callerexits,
                         0))
        confirmcaller(c, t, tp);
    CMPEXECRT *const e = p.e;
    e->rc = 0;
    e->nerrors = 0;
    if (p.sysfixed) fixedvars(t->s, p.entry);
    else setvars(t->s, p.vals, p.entry);
    if (p.extras) runextras(p);
    if (uint8_t *op = t->op) std::memcpy(op + CMP_OPT_DERLEVEL, p.opts, sizeof p.opts);
    if (t->afd) static_cast<CMPAFD *>(t->afd)->jnl = reinterpret_cast<char *>(req->logjnl);
    STACK_TRACE *const outerframe = t->stack_trace;
    t->linkdepth = 0;
    const QKStatus st = quickcall(t, p.fn, p.thread);
    t->mainarmed = 0;
    t->incodestream = CMP_INCODE_NONE;
    t->stack_trace = outerframe;
    t->linkdepth = 0;
    cmprun_endrun(t);
    if (st != 0 && static_cast<int32_t>(st) > e->rc) e->rc = static_cast<int32_t>(st);
    req->errors = e->nerrors;
    req->count2 = e->count2;
    return e->rc;
}

}  // namespace

extern "C" {

int64_t qkcmp_runs(QKCMP *obj, CMPRUNREQ *req, int64_t nruns, int flags, QKRUNDONEFN done, void *arg) {
    if (!req || nruns <= 0) return 0;
    const bool lags = (flags & QKRUN_LAGS) != 0;
    SeriesPlan p;
    if (!makeplan(obj, req, lags, p)) return runeach(obj, req, nruns, lags, done, arg);
    p.done = done;
    p.arg = arg;
    p.nruns = nruns;
    SeriesState state{};
    armedseries(p, state);
    return state.runs;
}

QKRUNCALL *qkcmp_runprepare(QKCMP *obj, CMPRUNREQ *req) {
    if (!req) return nullptr;
    auto *c = new (std::nothrow) QKRUNCALL{};
    if (!c) return nullptr;
    c->obj = obj;
    if (!makeplan(obj, req, false, c->p)) {
        delete c;
        return nullptr;
    }
    c->p.nruns = 1;
    return c;
}

int qkcmp_runcall(QKRUNCALL *call) { return call ? runprepared(call) : 1; }

void qkcmp_runrelease(QKRUNCALL *call) { delete call; }

int qkcmp_updvs(QKCMP *obj, CMPRUNREQ *req) {
    GCMP *ctx = gcmp(obj);
    if (!req || !cmprun_inrange(ctx, req->thread)) return 1;
    CMPTHREAD *t = cmprun_thread(ctx, req->thread);
    if (t && cmp_updvaddrs) cmp_updvaddrs(ctx, t, req->uaddrs, req->addrflags & 1, (req->addrflags >> 1) & 1);
    return 0;
}

CMPTHREAD *qkcmp_getthread(QKCMP *obj, int thread) { return cmprun_thread(gcmp(obj), thread); }

long qkcmp_getthrdnum(QKCMP *, CMPTHREAD *t) { return t ? t->threadn : 0; }

int qkcmp_getnumthreads(QKCMP *obj) {
    GCMP *ctx = gcmp(obj);
    return ctx ? ctx->nthreads : 0;
}

QKJournal *qkcmp_getrtjnllog(QKCMP *obj, int thread) {
    CMPTHREAD *t = cmprun_thread(gcmp(obj), thread);
    return t ? reinterpret_cast<QKJournal *>(t->jrnlog) : nullptr;
}

QKJournal *qkcmp_getrtjnllst(QKCMP *obj, int thread) {
    CMPTHREAD *t = cmprun_thread(gcmp(obj), thread);
    return t ? t->jrnlst : nullptr;
}

QKPool *qkcmp_getrtpool(QKCMP *obj, int thread) {
    GCMP *ctx = gcmp(obj);
    CMPTHREAD *t = cmprun_thread(ctx, thread);
    if (t) return t->m ? t->m->pool : nullptr;
    if (cmprun_inrange(ctx, thread) && ctx->cs && ctx->cs->execmem) return ctx->cs->execmem[thread].pool;
    return nullptr;
}

void qkcmp_setquiet(QKCMP *obj, int thread) {
    CMPTHREAD *t = cmprun_thread(gcmp(obj), thread);
    if (t && t->op) t->op[CMP_OPT_QUIET] = 1;
}

}  // extern "C"

// The run entries a host finds besides the QKCMP words (qkrunface.h).
namespace {
const QKRUNFACE kRunFace = {sizeof(QKRUNFACE), 0, qkcmp_runs, qkcmp_runprepare, qkcmp_runcall, qkcmp_runrelease};
}

extern "C" const QKRUNFACE *quelix_run_entries(void) { return &kRunFace; }
