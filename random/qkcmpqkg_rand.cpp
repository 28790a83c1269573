// qkcmpqkg_rand: the library's entry under which generated code calls the
// host's random-number functions (RAND, STREAMINIT, the RAN functions).
//
// It keeps, per compiled program, one RAND stream per worker thread and one
// RANUNI stream that all threads share under the program's "RANDLOCK";
// both live in the program's run-time pool, found through the 8-byte block
// that came with the lock.  The host function gets the call record in place
// of the parameter block's reb word (QKRandCall, qkrand.h), with the stream
// operations it may call.
//
// Two paths.  A call with a pre-handler (STREAMINIT, which generated code
// hands its own descriptor and RAND's) runs the pre-handler and, when it
// succeeds, gives the handler the streams it seeded: the handler's
// descriptor takes the pre-handler's stream block and lock, so that the
// program's RAND draws from them even when its descriptor was bound without
// them.  A call without one first puts the thread's stream back to the seed
// of its last initialisation when the thread's RAND restart option byte
// asks for it, then runs the handler.  On both paths a call whose text is
// RESETSEED restarts the thread's stream from that seed and calls nothing
// else.
#include <cctype>
#include <cstring>

#include "base/cmpstate.h"
#include "qkefnc.h"
#include "random/zrng.h"
#include "runtime/cmprt.h"

namespace {

constexpr uint8_t kOptRandRestart = 1; // option byte of a thread: restart its RAND stream

// What a program keeps of its random streams.
struct ProgramStreams {
    long nthreads;
    ZRANDRNG *ranuni;
    ZRANDRNG *thread[1]; // nthreads entries
};


// A descriptor's stream lock and its block.  All the program's threads
// share the descriptor, and a STREAMINIT on one of them may hand it the
// pair (shareStreams) while another reads it: both are read atomically, the
// lock first, whose store comes after the block's.
QKLock *lockOf(const QKEfncDescriptor *d) { return static_cast<QKLock *>(__atomic_load_n(&d->lock, __ATOMIC_ACQUIRE)); }
void *blockOf(const QKEfncDescriptor *d) { return __atomic_load_n(&d->lockblock, __ATOMIC_ACQUIRE); }

// The handler's descriptor takes the pre-handler's lock and block.  The
// generator binds every random-number descriptor of a unit to the unit's
// own pair, so a handler mostly has them already and nothing is written;
// one bound without them gets the block first, then the lock.
void shareStreams(QKEfncDescriptor *h, const QKEfncDescriptor *from) {
    QKLock *lock = lockOf(from);
    void *block = blockOf(from);
    if (lockOf(h) == lock && blockOf(h) == block) return;
    __atomic_store_n(&h->lockblock, block, __ATOMIC_RELEASE);
    __atomic_store_n(&h->lock, static_cast<void *>(lock), __ATOMIC_RELEASE);
}

// The program's streams, made by its first random-number call on any
// thread under the lock and kept until the program goes: every later call
// finds them without it, so that threads drawing at once do not queue on
// one lock at every draw.
ProgramStreams *streams(CMPTHREAD *t, const QKEfncDescriptor *d) {
    QKLock *lock = lockOf(d);
    auto **block = static_cast<ProgramStreams **>(blockOf(d));
    QKPool *pool = t->ctx ? t->ctx->pool : nullptr;
    if (!block || !lock || !pool) return nullptr;
    if (ProgramStreams *made = __atomic_load_n(block, __ATOMIC_ACQUIRE)) return made;
    lock->acquire(lock);
    ProgramStreams *ps = *block;
    if (!ps) {
        const long n = t->ctx->nthreads > 0 ? t->ctx->nthreads : 1;
        const size_t size = sizeof(ProgramStreams) + sizeof(ZRANDRNG *) * static_cast<size_t>(n);
        ps = static_cast<ProgramStreams *>(pool->alloc(pool, size, QK_ZEROFILL));
        if (ps) {
            ps->nthreads = n;
            ps->ranuni = static_cast<ZRANDRNG *>(pool->alloc(pool, sizeof(ZRANDRNG), QK_ZEROFILL));
            __atomic_store_n(block, ps, __ATOMIC_RELEASE);
        }
    }
    lock->release(lock);
    return ps;
}

// The thread's RAND stream, made on its first use (the thread's own slot:
// no lock).
ZRANDRNG *threadstream(CMPTHREAD *t, ProgramStreams *ps) {
    if (!ps || t->threadn < 0 || t->threadn >= ps->nthreads) return nullptr;
    ZRANDRNG *&s = ps->thread[t->threadn];
    if (!s) {
        QKPool *pool = t->ctx->pool;
        s = static_cast<ZRANDRNG *>(pool->alloc(pool, sizeof(ZRANDRNG), QK_ZEROFILL));
        if (s) s->s.journal = reinterpret_cast<QKJournal *>(t->jrnlog);
    }
    return s;
}

bool isresetseed(const FNCPAR *p) {
    if (!p || p->par[0].loc.argc < 1) return false;
    const FNCARG &a = p->par[1];
    if (!(a.type & (2 | 8)) || !a.loc.tloc || !a.loc.tloc->data) return false;
    const char *s = a.loc.tloc->data;
    int64_t n = a.loc.tloc->curlen;
    while (n > 0 && s[n - 1] == ' ') n--;
    while (n > 0 && *s == ' ') s++, n--;
    static const char kWord[] = "RESETSEED";
    if (n != 9) return false;
    for (int i = 0; i < 9; i++)
        if (std::toupper(static_cast<unsigned char>(s[i])) != kWord[i]) return false;
    return true;
}

// Restarts the thread's stream from the seed of its last initialisation.
void reseed(ZRANDRNG *r) {
    ZRAND *s = &r->s;
    if (s->check_word != ZRAND_CHECK_WORD) return; // never initialised: nothing to restart
    s->seed = s->init_seed;
    s->double_seed = 0;
    zmrsrnd(s);
    zmrsetp(0, s);
}

const CMPPARSESTATE *parsestate(CMPTHREAD *t) {
    GCMP *g = t->ctx ? t->ctx->gcmp : nullptr;
    void **obj = g ? static_cast<void **>(g->owner) : nullptr;
    return obj ? static_cast<const CMPPARSESTATE *>(obj[QKCMP_W_PSTATE]) : nullptr;
}

}  // namespace

extern "C" QKStatus qkcmpqkg_rand(CMPTHREAD *t, void *pre, void *handler, FNCPAR *p, double *result) {
    auto *fn = static_cast<QKEfncDescriptor *>(pre ? pre : handler);
    if (!t || !fn || !fn->entry || !p) return QKEFNC_RC_INVARG;
    ProgramStreams *ps = streams(t, fn);
    ZRANDRNG *mine = threadstream(t, ps);
    if (!ps || !mine || !ps->ranuni) return QKEFNC_RC_INVARG;
    mine->s.journal = reinterpret_cast<QKJournal *>(t->jrnlog);
    zrng_setjournal(mine->s.journal);
    const bool resetcall = isresetseed(p);
    if (!pre && t->op && t->op[kOptRandRestart]) {
        reseed(mine);
        t->op[kOptRandRestart] = 0;
    }
    if (resetcall) {
        reseed(mine);
        zrng_setjournal(nullptr);
        return 0;
    }
    QKRandCall call{};
    call.tag = QKRAND_CALL_TAG;
    call.threadn = static_cast<int32_t>(t->threadn);
    call.stream = mine;
    call.ranuni = ps->ranuni;
    call.lock = lockOf(fn);
    call.ops = zrand_ops();
    const CMPPARSESTATE *ps0 = parsestate(t);
    call.defseed = ps0 ? ps0->defseed : 0;
    call.fixedseed = ps0 ? ps0->fixedseed : 0;
    call.callform = p->access == 2;
    call.reb = p->reb;
    const char access = p->access;
    p->reb = &call;
    p->access = QKRAND_ACCESS;
    // The host's random-number functions have the calling type of qkefnc.h.
    const QKStatus st = reinterpret_cast<QKEfncBlockCall *>(fn->entry)(p, result, fn);
    p->reb = call.reb;
    p->access = access;
    zrng_setjournal(nullptr);
    if (pre && st == 0 && handler && handler != pre) shareStreams(static_cast<QKEfncDescriptor *>(handler), fn);
    return st;
}
