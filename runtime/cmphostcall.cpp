// Calls of compiled user functions (the stubs cmpqkg_qorfuncn and
// cmpqkg_qorfuncc with their argument marshalling) and the generic
// dispatcher of host functions that take wide text (cmpqkg_qorfunct).
//
// Scratch storage of a call (copies of character arguments, vectors of a
// variable argument list, wide texts) comes from the calling thread's
// run-time pool and is given back before the call returns, so nothing here
// is shared between threads.
#include "runtime/cmphostcall.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <vector>

#include "base/client/qkclient.h"
#include "qkefnc.h"
#include "qknls.h"
#include "runtime/cmphostfn.h"
#include "runtime/cmppdvlayout.h"

extern "C" {
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
char *cmppdv_elemaddr(CMPSYM *sym, CMPTHREAD *t) __attribute__((weak));
void cmppdv_memberout(CMPSYM *sym, CMPTHREAD *t) __attribute__((weak));
int cmpobjparm_enter(CMPSYM *actual, CMPSYM *formal, CMPTHREAD *t, void **saved) __attribute__((weak));
void cmpobjparm_leave(CMPSYM *formal, CMPTHREAD *t, void *saved) __attribute__((weak));
CMPMAT *cmp_pdvmtrx(CMPSYM *sym, CMPTHREAD *t, int lag) __attribute__((weak));
}

namespace {

double missing() {
    const uint64_t bits = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

QKPool *poolof(CMPTHREAD *t) { return t && t->m ? t->m->pool : nullptr; }
QKJournal *logof(CMPTHREAD *t) { return reinterpret_cast<QKJournal *>(t->jrnlog); }

void nomem(CMPTHREAD *t, const CMPFUNC *f) {
    if (t->jrnlog && f) qklStatusToJnl(logof(t), QK_LVL_ERROR, QKCMP_INST_NOMEMEXE, f->namelen, f->name);
}

char *addr(CMPSYM *s, CMPTHREAD *t, int voffset) { return cmp_pdvaddr && s ? cmp_pdvaddr(s, t, voffset) : nullptr; }

// The place of an element of an array of variables (cmppdv_elemaddr): a
// call copies every element in and out.
char *elementplace(CMPSYM *e, CMPTHREAD *t) { return cmppdv_elemaddr && e ? cmppdv_elemaddr(e, t) : nullptr; }

CMPSYM *formal(const CMPFUNC *f, int i) {
    return i >= 1 && i <= f->params.count ? static_cast<CMPSYM *>(f->params.items[i - 1]) : nullptr;
}

bool isoutput(const CMPFUNC *f, int i) {
    const CMPSYM *s = formal(f, i);
    return s && (s->flag3 & SYM_F3_OUTARGS);
}

CMPMAT *threadmat(CMPSYM *s, CMPTHREAD *t) { return s && s->value ? static_cast<CMPMAT *>(s->value) + t->threadn : nullptr; }

// The descriptor of a temporary array the caller hands over: the thread's
// own, or the calling frame's when the array is a local of a user function
// (or one of its array parameters).
CMPMAT *actualmat(CMPSYM *s, CMPTHREAD *t) {
    const bool frame = s->pdv == PDV_STACK || s->pdv == PDV_STACKFNC;
    return frame && cmp_pdvmtrx ? cmp_pdvmtrx(s, t, 0) : threadmat(s, t);
}

// Marks of FNCARG.flags for what a call made for itself and gives back
// after it: a character record, or an array's descriptor with the room
// that follows it.
constexpr char kMadeRecord = 1;
constexpr char kMadeView = 2;
// An object parameter whose thread slot holds the caller's object for the
// call; loc keeps what the slot held before.
constexpr char kHeldObject = 3;

// A view taken from the calling thread's cache (ViewCache) rather than
// its pool.
constexpr char kCachedView = 4;

// Room for the views of array arguments, kept by each system thread from
// one call to the next: a call of a FUNCTION with an array parameter in a
// loop would otherwise take its view from the run-time pool, under the
// pool's lock and zero-filled, and give it back, at every call.  A view is
// in use from its call's set-up to its release; a call inside the callee
// (recursion, or another array) takes another one, so none is shared.  The
// cache keeps a few views of modest size: a larger one, or one more than
// that, comes from the pool as before.  A run that ends inside a call (an
// exception) leaves its view marked in use; the cache frees it with the
// others when the thread ends, through a thread key (a thread-local object
// with a destructor would have the C library end the process when it has
// no memory to register it); a thread whose key cannot be set keeps no
// views.
struct ViewCache;
void freeviews(void *cache);
struct ViewCache {
    static constexpr size_t kViews = 8;
    static constexpr size_t kMaxBytes = size_t{1} << 16;
    struct Slot {
        void *at = nullptr;
        size_t bytes = 0;
        bool used = false;
    };
    Slot slots[kViews];
    bool noted = false;  // the thread's key holds the cache
    bool note() {
        static pthread_key_t key;
        static const bool made = pthread_key_create(&key, freeviews) == 0;
        noted = made && pthread_setspecific(key, this) == 0;
        return noted;
    }
    // Zero-filled room of `bytes`, or null when the cache has none to give.
    // (Out of line, as give: inlined, the compiler asks the thread-local
    // cache's address afresh at each slot, a call into the loader apiece.)
    __attribute__((noinline)) void *take(size_t bytes) {
        if (bytes > kMaxBytes || (!noted && !note())) return nullptr;
        Slot *pick = nullptr;
        for (Slot &s : slots) {
            if (s.used) continue;
            if (s.at && s.bytes >= bytes) {
                pick = &s;
                break;
            }
            if (!pick) pick = &s;
        }
        if (!pick) return nullptr;
        if (pick->bytes < bytes) {
            // Grown to the next power of two, so that views of arrays a
            // little apart in size share one.
            size_t want = 64;
            while (want < bytes) want <<= 1;
            void *at = std::realloc(pick->at, want);
            if (!at) return nullptr;
            pick->at = at;
            pick->bytes = want;
        }
        pick->used = true;
        std::memset(pick->at, 0, bytes);
        return pick->at;
    }
    __attribute__((noinline)) void give(void *at) {
        for (Slot &s : slots)
            if (s.at == at) {
                s.used = false;
                return;
            }
    }
};
thread_local ViewCache viewcache;
void freeviews(void *cache) {
    for (ViewCache::Slot &s : static_cast<ViewCache *>(cache)->slots) std::free(s.at);
}

// The descriptor through which the called function sees an array argument,
// with `room` bytes after it for the elements: made for this call (a
// recursive call passing another array leaves the caller's view as it
// was) and given back after it (releasemade).
CMPMAT *callview(CMPTHREAD *t, FNCARG &p, size_t room) {
    if (void *at = viewcache.take(sizeof(CMPMAT) + room)) {
        p.loc.floc = static_cast<double *>(at);
        p.flags = kCachedView;
        return static_cast<CMPMAT *>(at);
    }
    QKPool *pool = poolof(t);
    auto *v = pool ? static_cast<CMPMAT *>(pool->alloc(pool, sizeof(CMPMAT) + room, QK_ZEROFILL)) : nullptr;
    if (!v) return nullptr;
    p.loc.floc = reinterpret_cast<double *>(v);
    p.flags = kMadeView;
    return v;
}

// A character value that must be copied before the call: on a calling
// function's stack, a temporary, or varying.
bool needscopy(const CMPSYM *s) { return s->pdv == PDV_STACKFNC || s->kind == 't' || s->subtype == 128; }

// Fills one parameter (not the vector of a variable argument list).
bool intoone(CMPTHREAD *t, FNCPAR *b, CMPOP *op, CMPFUNC *f, int i, int voffset, double *nums, int &nnum,
             X_STRING *chars, int &nchar) {
    CMPSYM *a = op->slot[i];
    CMPSYM *fs = formal(f, i);
    FNCARG &p = b->par[i];
    p.loc.lval = 0;
    if (!a) return true;
    // A character array's view has room for the table of text pointers
    // that a char ** of external C code gets (filled by CMPCARRAY), so that
    // a call makes none of its own that outlives it.
    if (a->kind == 'm') {
        CMPMAT *src = actualmat(a, t);
        if (!src || !fs) return true;
        const bool table = a->type == 'c' && !src->cptrs;
        CMPMAT *view = callview(t, p, table ? sizeof(char *) * (src->n ? src->n : 1) : 0);
        if (!view) return false;
        *view = *src;
        if (table) view->cptrs = reinterpret_cast<char **>(view + 1);
        return true;
    }
    if (a->kind == 'a') {
        auto *arr = static_cast<CMPARRAY *>(a->value);
        if (!arr || !fs) return true;
        const size_t esz = a->type == 'c' ? sizeof(X_STRING) : sizeof(double);
        const size_t n = arr->n ? arr->n : 1;
        CMPMAT *view = callview(t, p, (esz + (a->type == 'c' ? sizeof(char *) : 0)) * n);
        if (!view) return false;
        char *copy = reinterpret_cast<char *>(view + 1);
        if (a->type == 'c') view->cptrs = reinterpret_cast<char **>(copy + esz * n);
        for (uint64_t k = 0; k < arr->n; k++) {
            char *e = arr->symlist ? elementplace(arr->symlist[k], t) : nullptr;
            if (a->type == 'c') {
                if (e) reinterpret_cast<X_STRING *>(copy)[k] = *reinterpret_cast<X_STRING *>(e);
            } else {
                reinterpret_cast<double *>(copy)[k] = e ? *reinterpret_cast<double *>(e) : missing();
            }
        }
        view->n = arr->n;
        view->ndim = arr->ndim;
        std::memcpy(view->dim, arr->dim, sizeof view->dim);
        std::memcpy(view->mult, arr->mult, sizeof view->mult);
        view->dimprod = arr->dimprod;
        view->a = reinterpret_cast<double *>(copy);
        view->type = 'n';
        view->eltype = a->type == 'c' ? 'c' : 'n';
        return true;
    }
    if (a->kind == 'o') {
        // The body's methods act on the caller's object through the
        // parameter's slot of this thread (restored by releasemade).
        void *saved = nullptr;
        if (fs && cmpobjparm_enter && cmpobjparm_enter(a, fs, t, &saved) == 0) {
            p.loc.uloc = static_cast<unsigned char *>(saved);
            p.flags = kHeldObject;
        }
        return true;
    }
    if (a->type != 'c') {
        char *v = addr(a, t, voffset);
        nums[nnum] = v ? *reinterpret_cast<double *>(v) : missing();
        p.loc.floc = &nums[nnum++];
        p.type = 1;
        return true;
    }
    auto *v = reinterpret_cast<X_STRING *>(addr(a, t, voffset));
    const int64_t vlen = v && v->data ? v->curlen : 0;
    if (chars) {
        // The record keeps the buffer the caller gave it, so the callee
        // works on a copy: a read-only argument it assigns stays unchanged
        // in the caller.
        X_STRING &r = chars[nchar++];
        if (!v) {
            p.loc.tloc = &r;
            p.type = 2;
            return true;
        }
        if (r.smh == nullptr) r.smh = v->smh, r.cei = v->cei;
        if ((needscopy(a) && r.maxlen < v->maxlen) || !r.data) {
            QKPool *pool = poolof(t);
            auto *buf = pool ? static_cast<char *>(pool->alloc(pool, static_cast<size_t>(v->maxlen) + 1, 0)) : nullptr;
            if (!buf) return false;
            r.data = buf;
            r.maxlen = r.alloclen = v->maxlen;
            r.pool = pool;
            r.data[r.maxlen] = 0;
        }
        const int64_t n = vlen < r.maxlen ? vlen : r.maxlen;
        if (n > 0) std::memcpy(r.data, v->data, static_cast<size_t>(n));
        if (r.maxlen > n) std::memset(r.data + n, ' ', static_cast<size_t>(r.maxlen - n));
        r.curlen = n;
        p.loc.tloc = &r;
        p.type = 2;
        return true;
    }
    // No caller records: a record of the thread's pool for this call.
    QKPool *pool = poolof(t);
    int64_t size = fs && fs->size > 0 ? fs->size : (v ? v->maxlen : 0);
    auto *r = pool ? static_cast<X_STRING *>(pool->alloc(pool, sizeof(X_STRING) + static_cast<size_t>(size) + 1, QK_ZEROFILL))
                   : nullptr;
    if (!r) return false;
    r->data = reinterpret_cast<char *>(r + 1);
    r->maxlen = r->alloclen = size;
    std::memset(r->data, ' ', static_cast<size_t>(size));
    const int64_t n = vlen < size ? vlen : size;
    if (n > 0) std::memcpy(r->data, v->data, static_cast<size_t>(n));
    r->curlen = n;
    p.loc.tloc = r;
    p.type = 2;
    p.flags = kMadeRecord;
    return true;
}

// Copies one output parameter back into the caller's argument.
void outofone(CMPTHREAD *t, FNCPAR *b, CMPOP *op, CMPFUNC *f, int i, int voffset) {
    CMPSYM *a = op->slot[i];
    FNCARG &p = b->par[i];
    if (!a) return;
    if (a->kind == 'm' || a->kind == 'a') {
        auto *got = reinterpret_cast<CMPMAT *>(p.loc.floc);
        if (!got) return;
        uint64_t n = 0;
        double *dst = nullptr;
        CMPARRAY *arr = nullptr;
        if (a->kind == 'm') {
            CMPMAT *m = actualmat(a, t);
            if (!m) return;
            n = m->n;
            dst = m->a;
        } else {
            arr = static_cast<CMPARRAY *>(a->value);
            if (!arr || a->type == 'c') return;
            n = arr->n;
        }
        if (got->n != n) {
            if (t->jrnlog)
                qklStatusToJnl(logof(t), QK_LVL_WARNING, QKCMP_ARRAY_CHANGE, f->namelen, f->name,
                               static_cast<int64_t>(a->namelen), a->name);
            for (uint64_t k = 0; k < n; k++) {
                if (dst) dst[k] = missing();
                else if (char *e = elementplace(arr->symlist[k], t)) *reinterpret_cast<double *>(e) = missing();
            }
            return;
        }
        if (a->kind == 'm') {
            if (dst && got->a && got->a != dst) std::memcpy(dst, got->a, sizeof(double) * n);
        } else {
            for (uint64_t k = 0; k < n && got->a; k++)
                if (char *e = elementplace(arr->symlist[k], t)) *reinterpret_cast<double *>(e) = got->a[k];
        }
        return;
    }
    // An object parameter shared the caller's object: nothing to copy.
    if (a->kind == 'o') return;
    char *v = addr(a, t, voffset);
    if (!v) return;
    if (a->type != 'c') {
        if (p.loc.floc) *reinterpret_cast<double *>(v) = *p.loc.floc;
    } else {
        auto *x = reinterpret_cast<X_STRING *>(v);
        X_STRING *src = p.loc.tloc;
        if (!x->data || !src) return;
        std::memset(x->data, ' ', static_cast<size_t>(x->maxlen));
        const int64_t n = src->curlen < x->maxlen ? src->curlen : x->maxlen;
        if (n > 0 && src->data) std::memcpy(x->data, src->data, static_cast<size_t>(n));
        if (a->subtype == 128) x->curlen = n > 0 ? n : 0;
    }
    // A C variable (a structure member) holds its value in its C storage:
    // the working value just written goes there.
    if ((a->flag3 & SYM_F3_STRUCT) && cmppdv_memberout) cmppdv_memberout(a, t);
}

// Gives back the records made for a call without caller records and the
// descriptors of its array arguments, and the parameters' own objects.
void releasemade(CMPTHREAD *t, FNCPAR *b, const CMPFUNC *f, int n) {
    QKPool *pool = poolof(t);
    for (int i = 1; i <= n; i++) {
        FNCARG &p = b->par[i];
        if (p.flags == kHeldObject) {
            if (cmpobjparm_leave) cmpobjparm_leave(formal(f, i), t, p.loc.uloc);
            p.loc.uloc = nullptr;
            p.flags = 0;
        } else if (p.flags == kCachedView) {
            viewcache.give(p.loc.floc);
            p.loc.floc = nullptr;
            p.flags = 0;
        } else if (!pool) {
            continue;
        } else if (p.type == 2 && p.flags == kMadeRecord && p.loc.tloc) {
            pool->free(pool, p.loc.tloc);
            p.loc.tloc = nullptr;
            p.flags = 0;
        } else if (p.flags == kMadeView && p.loc.floc) {
            pool->free(pool, p.loc.floc);
            p.loc.floc = nullptr;
            p.flags = 0;
        }
    }
}

// Sets the block up for a call of a function of n parameters (the access
// mode, the argument count, the call site's persistent slot, the thread and
// the derivative area after the arguments) and marks the thread as inside a
// user function.
void enterFunction(CMPTHREAD *t, FNCPAR *b, const CMPOP *op, int n, int mode, double *ders) {
    t->incodestream = CMP_INCODE_USERFN;
    b->access = mode ? 2 : 1;
    b->par[0].loc.argc = n + 2;
    // No mark of what a call made survives from a block never used.
    for (int i = 1; i <= n; i++) b->par[i].flags = 0;
    b->persist = op->slot[op->nargs + 1];
    b->par[n + 1].loc.lval = reinterpret_cast<long>(t);
    b->par[n + 2].loc.floc = ders;
}

// The extents of an array argument as the call finds them: a matrix's
// descriptor (a parameter passed on, a dynamic array: known only now), an
// array's declaration.  ndim 0 when there is nothing to measure.
struct Extents {
    int64_t ndim = 0;
    const uint64_t *dim = nullptr;
};
Extents extents(CMPSYM *a, CMPTHREAD *t) {
    if (a && a->kind == 'm') {
        const CMPMAT *m = actualmat(a, t);
        if (m) return {m->ndim, m->dim};
    } else if (a && a->kind == 'a' && a->value) {
        const auto *arr = static_cast<const CMPARRAY *>(a->value);
        return {arr->ndim, arr->dim};
    }
    return {};
}

// A parameter declared with extents takes an array at least that large, as
// the compiler checks where it sees the actual's extents
// (cmpqkg_argextents).  An argument smaller than that is reported, as a
// run-time error of the calling statement, and the call is not made: the
// body would read and write past the argument's elements.  False after
// reporting.
bool arraysfit(CMPTHREAD *t, CMPSTMT *st, CMPOP *op, const CMPFUNC *f, int voffset) {
    const int n = static_cast<int>(f->params.count) - ((f->flags2 & CMPFN_F2_VARARGS) ? 1 : 0);
    for (int i = 1; i <= n && i <= op->nargs; i++) {
        const CMPSYM *d = formal(f, i);
        const auto *dm = d && d->kind == 'm' ? static_cast<const CMPMAT *>(d->value) : nullptr;
        if (!dm || dm->ndim == 0) continue;
        const Extents a = extents(op->slot[i], t);
        if (a.ndim == 0) continue;
        uint64_t bound = 0;
        const QKStatus code = cmpqkg_argextents(dm, a.ndim, a.dim, &bound);
        if (code == 0) continue;
        // A SUBROUTINE's call has no result to set missing.
        const CMPSYM *r = op->slot[0];
        const int rslts = r && r->kind != 'l' ? RSLTS_OP : RSLTS_NONE;
        cmpqkg_argerr(t, code, voffset, st, op, rslts, i, f->namelen, f->name, static_cast<int>(bound));
        return false;
    }
    return true;
}

// The shared body of the two stubs.
double callfunc(CMPTHREAD *t, CMPSTMT *st, CMPOP *op, CMPFUNC *f, int mode, int voffset, FNCPAR *b, double *nums,
                X_STRING *chars, double *ders, bool character) {
    double result = missing();
    if (!t || !op || !f || !b) return result;
    if (!arraysfit(t, st, op, f, voffset)) return result;
    const int n = static_cast<int>(f->params.count);
    const char saved_in = t->incodestream;
    STACK_TRACE *saved_st = t->stack_trace;
    enterFunction(t, b, op, n, mode, ders);
    // Copies of the caller's character records whose values may move.
    const int nchar = [&] {
        int c = 0;
        for (int i = 1; i <= op->nargs; i++)
            if (op->slot[i] && op->slot[i]->type == 'c' && op->slot[i]->kind != 'm' && op->slot[i]->kind != 'a') c++;
        return c;
    }();
    X_STRING *saved = nullptr;
    QKPool *pool = poolof(t);
    if (chars && nchar > 0) {
        bool any = false;
        for (int i = 1; i <= op->nargs; i++)
            if (op->slot[i] && op->slot[i]->type == 'c' && needscopy(op->slot[i])) any = true;
        if (any) {
            saved = pool ? static_cast<X_STRING *>(pool->alloc(pool, sizeof(X_STRING) * static_cast<size_t>(nchar), 0)) : nullptr;
            if (saved)
                std::memcpy(saved, chars, sizeof(X_STRING) * static_cast<size_t>(nchar));
            else
                nomem(t, f);
        }
    }
    int failed = 0;
    const int outs = (f->flags2 & CMPFN_F2_VARARGS) ? intoVarargFunction(t, b, op, f, voffset, nums, chars, &failed)
                                                    : intoFunction(t, b, op, f, n, voffset, nums, chars, &failed);
    bool called = false;
    if (!failed) {
        if (!f->entry) {
            // The function has no compiled body in this build.
            t->fbrg_rc = static_cast<int32_t>(QKCMP_RTERR_FUNCNOLOC);
        } else {
            auto fn = reinterpret_cast<CMPFUNCENTRY>(f->entry);
            if (character) {
                CMPSYM *rs = op->slot[0];
                void *res = rs && rs->kind != 'l' ? addr(rs, t, voffset) : nullptr;
                t->fbrg_rc = res ? fn(b, res) : 0;
            } else {
                t->fbrg_rc = fn(b, &result);
            }
            called = true;
        }
    }
    t->incodestream = saved_in;
    if (saved) {
        for (int k = 0; k < nchar; k++) {
            if (chars[k].data != saved[k].data) {
                if (chars[k].data && chars[k].pool == pool) pool->free(pool, chars[k].data);
                chars[k] = saved[k];
            }
        }
        pool->free(pool, saved);
    }
    if (called) {
        t->stack_trace = saved_st;
        if (outs) {
            if (f->flags2 & CMPFN_F2_VARARGS)
                outofVarargFunction(t, b, op, f, voffset);
            else
                outofFunction(t, b, op, f, n, voffset);
        }
        if (t->fbrg_rc != 0) result = missing();
    } else {
        result = missing();
    }
    releasemade(t, b, f, n);
    return result;
}

// Converts a byte text of the session encoding into wide text; the
// number of characters written.
size_t towide(GCMP *ctx, const char *s, int64_t len, QKChar *out, size_t room) {
    auto *tr = static_cast<QKTranscoder *>(ctx ? ctx->sdec : nullptr);
    if (len <= 0) return 0;
    if (tr && tr->convert) {
        size_t w = 0;
        tr->convert(tr, s, static_cast<size_t>(len), out, room * sizeof(QKChar), &w, nullptr);
        return w / sizeof(QKChar);
    }
    size_t n = static_cast<size_t>(len) < room ? static_cast<size_t>(len) : room;
    for (size_t i = 0; i < n; i++) out[i] = static_cast<unsigned char>(s[i]);
    return n;
}

// Converts wide text back into bytes of the session encoding; the bytes.
int64_t fromwide(GCMP *ctx, const QKChar *s, size_t n, char *out, int64_t room) {
    auto *tr = static_cast<QKTranscoder *>(ctx ? ctx->senc : nullptr);
    if (room <= 0) return 0;
    if (tr && tr->convert) {
        size_t w = 0;
        tr->convert(tr, s, n * sizeof(QKChar), out, static_cast<size_t>(room), &w, nullptr);
        return static_cast<int64_t>(w);
    }
    int64_t k = 0;
    for (size_t i = 0; i < n && k < room; i++) out[k++] = s[i] < 0x100 ? static_cast<char>(s[i]) : '?';
    return k;
}

}  // namespace

extern "C" {

int intoFunction(CMPTHREAD *t, FNCPAR *b, CMPOP *op, CMPFUNC *f, int n, int voffset, double *nums, X_STRING *chars,
                 int *failed) {
    int nnum = 0, nchar = 0, outs = 0;
    for (int i = 1; i <= n && i <= op->nargs; i++) {
        if (!intoone(t, b, op, f, i, voffset, nums, nnum, chars, nchar)) {
            if (failed) *failed = 1;
            nomem(t, f);
            return outs;
        }
        if (isoutput(f, i)) outs = 1;
    }
    return outs;
}

int intoVarargFunction(CMPTHREAD *t, FNCPAR *b, CMPOP *op, CMPFUNC *f, int voffset, double *nums, X_STRING *chars,
                       int *failed) {
    const int n = static_cast<int>(f->params.count);
    int outs = intoFunction(t, b, op, f, n - 1, voffset, nums, chars, failed);
    if (failed && *failed) return outs;
    if (n < 1) return outs;
    if (!formal(f, n)) return outs;
    CMPSYM *a = op->nargs >= n ? op->slot[n] : nullptr;
    uint64_t count = 0;
    const double *src = nullptr;
    std::vector<double> vals;
    try {
        if (a && a->kind == 'm') {
            CMPMAT *m = actualmat(a, t);
            if (m) count = m->n, src = m->a;
        } else if (a && a->kind == 'a') {
            auto *arr = static_cast<CMPARRAY *>(a->value);
            for (uint64_t k = 0; arr && k < arr->n; k++) {
                char *e = arr->symlist ? elementplace(arr->symlist[k], t) : nullptr;
                vals.push_back(e ? *reinterpret_cast<double *>(e) : missing());
            }
            count = vals.size(), src = vals.data();
        } else {
            for (int i = n; i <= op->nargs; i++) {
                char *e = addr(op->slot[i], t, voffset);
                vals.push_back(e ? *reinterpret_cast<double *>(e) : missing());
            }
            count = vals.size(), src = vals.data();
        }
    } catch (const std::bad_alloc &) {
        // Called from generated code: no exception goes back into it.
        if (failed) *failed = 1;
        nomem(t, f);
        return outs;
    }
    CMPMAT *vec = callview(t, b->par[n], sizeof(double) * (count ? count : 1));
    if (!vec) {
        if (failed) *failed = 1;
        nomem(t, f);
        return outs;
    }
    vec->a = reinterpret_cast<double *>(vec + 1);
    vec->dimprod = count;
    if (count && src) std::memcpy(vec->a, src, sizeof(double) * count);
    vec->n = count;
    vec->ndim = 1;
    vec->dim[0] = count;
    b->par[n].type = 1;
    if (isoutput(f, n)) outs = 1;
    return outs;
}

void outofFunction(CMPTHREAD *t, FNCPAR *b, CMPOP *op, CMPFUNC *f, int n, int voffset) {
    for (int i = 1; i <= n && i <= op->nargs; i++)
        if (isoutput(f, i)) outofone(t, b, op, f, i, voffset);
}

void outofVarargFunction(CMPTHREAD *t, FNCPAR *b, CMPOP *op, CMPFUNC *f, int voffset) {
    const int n = static_cast<int>(f->params.count);
    outofFunction(t, b, op, f, n - 1, voffset);
    if (n < 1 || !isoutput(f, n) || op->nargs < n) return;
    CMPSYM *a = op->slot[n];
    if (a && (a->kind == 'm' || a->kind == 'a')) {
        outofone(t, b, op, f, n, voffset);
        return;
    }
    auto *vec = reinterpret_cast<CMPMAT *>(b->par[n].loc.floc);
    if (!vec || !vec->a) return;
    for (int i = n; i <= op->nargs && static_cast<uint64_t>(i - n) < vec->n; i++)
        if (char *e = addr(op->slot[i], t, voffset)) *reinterpret_cast<double *>(e) = vec->a[i - n];
}

QKStatus cmpqkg_argextents(const CMPMAT *dm, int64_t ndim, const uint64_t *dim, uint64_t *bound) {
    if (!dm || !dim) return 0;
    const int declared = dm->ndim < 6 ? dm->ndim : 6;
    for (int k = 0; k < declared; k++) {
        if ((dm->starmask & (0x80 >> k)) || dm->dim[k] == 0) continue;
        QKStatus code = 0;
        if (k > 0 && ndim <= k) code = QKCMP_FUNCARG_ARRDIM, *bound = static_cast<uint64_t>(k) + 1;
        else if (dim[k] < dm->dim[k])
            code = k == 0 ? QKCMP_FUNCARG_DIM1 : k == 1 ? QKCMP_FUNCARG_DIM2 : QKCMP_RTERR_ARRBOUNDS, *bound = dm->dim[k];
        if (code) return code;
    }
    return 0;
}

double cmpqkg_qorfuncn(CMPTHREAD *t, CMPSTMT *st, CMPOP *op, void *func, int mode, int voffset, FNCPAR *block,
                       double *nums, X_STRING *chars, double *ders) {
    return callfunc(t, st, op, static_cast<CMPFUNC *>(func), mode, voffset, block, nums, chars, ders, false);
}

double cmpqkg_qorfuncc(CMPTHREAD *t, CMPSTMT *st, CMPOP *op, void *func, int mode, int voffset, FNCPAR *block,
                       double *nums, X_STRING *chars, double *ders) {
    callfunc(t, st, op, static_cast<CMPFUNC *>(func), mode, voffset, block, nums, chars, ders, true);
    return 0;
}

int cmpqkg_leanfits(const CMPOP *op, const CMPFUNC *f) {
    if (!op || !f || !f->entry || (f->flags2 & CMPFN_F2_VARARGS)) return 0;
    const int n = static_cast<int>(f->params.count);
    for (int i = 1; i <= n && i <= op->nargs; i++) {
        const CMPSYM *a = op->slot[i];
        if (isoutput(f, i)) return 0;
        if (!a) continue;
        if (a->type == 'c' || a->kind == 'm' || a->kind == 'a' || a->kind == 'o' || (a->flag3 & SYM_F3_STRUCT))
            return 0;
    }
    return 1;
}

// callfunc for a call that fits: the same block, state and result, without
// the marshalling of other kinds of argument.
double cmpqkg_leancall(CMPTHREAD *t, CMPOP *op, CMPFUNC *f, int mode, FNCPAR *b, double *nums,
                       double *const *from, double *ders) {
    double result = missing();
    const int n = static_cast<int>(f->params.count);
    const char saved_in = t->incodestream;
    STACK_TRACE *const saved_st = t->stack_trace;
    enterFunction(t, b, op, n, mode, ders);
    for (int i = 1, k = 0; i <= n && i <= op->nargs; i++) {
        FNCARG &p = b->par[i];
        if (!op->slot[i]) {
            p.loc.lval = 0;
            continue;
        }
        nums[k] = from[i - 1] ? *from[i - 1] : missing();
        p.loc.floc = &nums[k++];
        p.type = 1;
    }
    t->fbrg_rc = reinterpret_cast<CMPFUNCENTRY>(f->entry)(b, &result);
    t->incodestream = saved_in;
    t->stack_trace = saved_st;
    return t->fbrg_rc != 0 ? missing() : result;
}

static QKStatus qorfunct(CMPTHREAD *t, void *hostfn, FNCPAR *b, void *result);

// Generated code's call of a host function through the wide calling form:
// memory that runs out for the call's records is the call's status, never
// an exception back into the generated code.
QKStatus cmpqkg_qorfunct(CMPTHREAD *t, CMPOP *, void *hostfn, FNCPAR *b, void *result) {
    try {
        return qorfunct(t, hostfn, b, result);
    } catch (const std::bad_alloc &) {
        if (t) t->fbrg_rc = static_cast<int32_t>(QKCMP_RTERR_DUNVMEM);
        return QKCMP_RTERR_DUNVMEM;
    }
}

static QKStatus qorfunct(CMPTHREAD *t, void *hostfn, FNCPAR *b, void *result) {
    constexpr QKStatus kNoMem = QKCMP_RTERR_DUNVMEM;
    auto *h = static_cast<CMPHOSTFN *>(hostfn);
    auto *d = h ? static_cast<QKEfncDescriptor *>(h->desc) : nullptr;
    if (!t || !b || !d || !d->entry) return QKCMP_RTERR_FUNCNOLOC;
    GCMP *ctx = t->ctx ? t->ctx->gcmp : nullptr;
    QKPool *pool = poolof(t);
    const long n = b->par[0].loc.argc;
    auto *res = (d->flags & QKEFNC_F_CHAR) ? static_cast<X_STRING *>(result) : nullptr;
    // 1. The wide result buffer: 32768 characters, more for a longer varying result.
    size_t wcap = 32768;
    if (res && res->pool && res->alloclen + 1 > static_cast<int64_t>(wcap)) wcap = static_cast<size_t>(res->alloclen + 1);
    // 2. The character arguments: their records and the room of their wide texts.
    std::vector<int> idx;
    size_t total = 0;
    for (long i = 1; i <= n; i++) {
        if (!(b->par[i].type & (2 | 8)) || !b->par[i].loc.tloc) continue;
        idx.push_back(static_cast<int>(i));
        X_STRING *x = b->par[i].loc.tloc;
        size_t need = static_cast<size_t>(x->curlen > 0 ? x->curlen : 0);
        if (auto *tr = static_cast<QKTranscoder *>(ctx ? ctx->sdec : nullptr); tr && tr->measure && x->data) {
            size_t bytes = 0;
            if (tr->measure(tr, x->data, static_cast<size_t>(x->curlen > 0 ? x->curlen : 0), &bytes) == 0)
                need = bytes / sizeof(QKChar);
            else
                need = static_cast<size_t>(x->maxlen > 0 ? x->maxlen : 0);
        }
        total += need + 1;
    }
    total = (total / 256 + 1) * 256;
    const size_t bytes = sizeof(QKChar) * (wcap + 1 + total) + sizeof(X_STRING) * idx.size() * 2;
    char *block = pool ? static_cast<char *>(pool->alloc(pool, bytes, QK_ZEROFILL)) : nullptr;
    if (!block) {
        t->fbrg_rc = static_cast<int32_t>(kNoMem);
        return kNoMem;
    }
    auto *wres = reinterpret_cast<QKChar *>(block);
    auto *wdata = wres + wcap + 1;
    auto *recs = reinterpret_cast<X_STRING *>(wdata + total);
    X_STRING **orig = reinterpret_cast<X_STRING **>(recs + idx.size());
    // 3. Wide texts of the arguments; the result writes into the wide buffer.
    size_t used = 0;
    for (size_t k = 0; k < idx.size(); k++) {
        X_STRING *x = b->par[idx[k]].loc.tloc;
        orig[k] = x;
        recs[k] = *x;
        const size_t w = towide(ctx, x->data, x->curlen, wdata + used, total - used - 1);
        wdata[used + w] = 0;
        recs[k].data = reinterpret_cast<char *>(wdata + used);
        recs[k].curlen = static_cast<int64_t>(w);
        b->par[idx[k]].loc.tloc = &recs[k];
        used += w + 1;
    }
    X_STRING saved{};
    if (res) {
        saved = *res;
        res->pool = nullptr;
        res->data = reinterpret_cast<char *>(wres);
        res->maxlen = res->alloclen = static_cast<int64_t>(wcap);
        res->curlen = 0;
    }
    // 4. The call.
    const char prev = t->incodestream;
    t->incodestream = CMP_INCODE_HOST;
    QKStatus rc;
    if ((d->flags & QKEFNC_F_DIRECT) && n >= 1) {
        auto fn = reinterpret_cast<QKEfncDirectCall *>(d->entry);
        rc = fn(reinterpret_cast<void *>(b->par[1].loc.lval), result);
    } else {
        auto fn = reinterpret_cast<QKEfncBlockCall *>(d->entry);
        rc = fn(b, result, hostfn);
    }
    t->incodestream = prev;
    t->fbrg_rc = static_cast<int32_t>(rc);
    // 5. The character result back into the caller's buffer.
    if (res) {
        const int64_t wl = res->curlen;
        *res = saved;
        res->curlen = rc == 0 && res->data ? fromwide(ctx, wres, static_cast<size_t>(wl > 0 ? wl : 0), res->data, res->maxlen) : 0;
    }
    // 6. CALL routines update their character arguments; every parameter
    // gets its own record back.
    for (size_t k = 0; k < idx.size(); k++) {
        X_STRING *x = orig[k];
        if (rc == 0 && h->opcode >= 2001 && x->data && x->maxlen > 0) {
            const int64_t got = fromwide(ctx, reinterpret_cast<QKChar *>(recs[k].data),
                                         static_cast<size_t>(recs[k].curlen > 0 ? recs[k].curlen : 0), x->data, x->maxlen);
            if (got < x->maxlen) std::memset(x->data + got, ' ', static_cast<size_t>(x->maxlen - got));
        }
        b->par[idx[k]].loc.tloc = x;
    }
    pool->free(pool, block);
    return rc;
}

}  // extern "C"
