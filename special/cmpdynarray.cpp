// DYNAMIC_ARRAY(array, dimension-1, ..., dimension-k) and the dynamic-array
// storage behind it: a temporary array whose dimensions each worker thread
// sets at run time.
//
// cmp_darrayi turns a temporary array into a dynamic one when a program is
// parsed: its per-thread matrix records get type 'd' ('x' for a symmetric
// one, stored as its lower triangle), so generated subscripts read the
// dimensions and multipliers at run time, and one work record per thread
// (the capacity and block of its storage, the remembered dimensions),
// reached from the matrix records.  cmpdynarr2 gives one thread's instance
// new dimensions: the block is reused when it is large enough, otherwise a
// block of exactly the new size comes from the thread's run pool.  Counts
// are 64-bit, at most 2^53 elements, byte sizes checked for overflow.
//
// The keep form (a last dimension written as .) restores the remembered
// shape; with a block that must grow, the old values are carried over in
// storage order and the rest are missing.
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/qkutf8.h"
#include "special/cmpspecial.h"

extern "C" {
// Both address routines are weak references, so the program links without them and their addresses
// are then null. cmpdynarr2 and cmpqkg_dynarray test the pointer before calling through it and
// return 1 when it is null.
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
CMPMAT *cmp_pdvmtrx(CMPSYM *sym, CMPTHREAD *t, int lag) __attribute__((weak));
CMPSYM *cmpa2m(CMPSYM *sym, CMPSTATE *cs, GCMP *ctx);
}

#define QKCMP_INST_MAXDIM     0x80FFC96Bu
#define QKCMP_INST_LOCARGS    0x80FFC96Cu
#define QKCMP_INST_TEMPARRAY  0x80FFC96Du
#define QKCMP_INST_POSARG     0x80FFC96Eu
#define QKCMP_INST_TOOLARGE   0x80FFC96Fu
#define QKCMP_INST_NOMEMEXE   0x80FFC970u
#define QKCMP_INST_DYNSTRUCT  0x80FFC975u
#define QKCMP_INST_MEM        0x80FFC976u
#define QKCMP_INST_SQUAREMAT  0x80FFC977u
#define QKCMP_INST_TYPE       0x80FFC9EAu

namespace {

constexpr uint64_t kMaxElements = 9007199254740992ull;  // 2^53
constexpr char kRoutine[] = "DYNAMIC_ARRAY";
constexpr int kPdvStackFnc = 11;
constexpr int64_t kCharDesc = static_cast<int64_t>(sizeof(X_STRING));

// A null context or a thread count of zero or less counts as one thread, so loops over the
// per-thread records still reach record 0.
int nthreadsof(const GCMP *ctx) { return ctx && ctx->nthreads > 0 ? ctx->nthreads : 1; }

CMPSTATE *programstate(GCMP *ctx) { return ctx->outer && ctx->outer != ctx->cs ? ctx->outer : ctx->cs; }

bool ischar(const CMPSYM *s) { return s->type == 'c'; }

QKJournal *runlog(CMPTHREAD *t, bool error) {
    if (!t) return nullptr;
    // The count goes up as the journal is fetched, so each error reported on a thread raises
    // nerrors by one. A thread without m is not asked for an execution record, and its message is
    // logged uncounted.
    if (error)
        if (CMPEXECRT *e = t->m ? cmprt_exec(t) : nullptr) e->nerrors++;
    return reinterpret_cast<QKJournal *>(t->jrnlog);
}

// Messages of the resize: the thread's log at run time, the compiler's
// error journal while the program is set up.
template <class... A>
void report(GCMP *ctx, CMPTHREAD *t, QKStatus code, A... a) {
    // A given thread wins over the context. With neither, or with a null journal, the message is
    // dropped and the caller's return code is the only sign of failure.
    QKJournal *j = t ? runlog(t, true) : ctx ? ctx->errjnl : nullptr;
    if (j) qklStatusToJnl(j, QK_LVL_ERROR, code, a...);
}

int64_t len(const char *s) { return static_cast<int64_t>(std::strlen(s)); }

// Lays out n fixed-length character elements: descriptors, then the text.
void layoutchars(void *block, uint64_t n, int64_t length) {
    auto *xs = static_cast<X_STRING *>(block);
    // The text starts behind all n descriptors, so its position depends on n. With n = 3 and
    // length 8 the elements' texts lie 0, 8 and 16 bytes past the last descriptor. The total, n *
    // (sizeof(X_STRING) + length), must match the element size cmpdynarr2 allocates with.
    char *text = static_cast<char *>(block) + n * sizeof(X_STRING);
    for (uint64_t i = 0; i < n; i++) {
        xs[i] = X_STRING{};
        xs[i].maxlen = xs[i].curlen = xs[i].alloclen = length;
        xs[i].data = text + i * static_cast<uint64_t>(length);
    }
    if (length > 0) std::memset(text, ' ', n * static_cast<uint64_t>(length));
}

// Initial values in order, the rest missing (numeric) or blank (character).
void initialise(CMPSYM *s, CMPMAT *m) {
    const CMPSYMI *info = s->info;
    const bool hasinit = s->ninit > 0 && info && info->initvals;
    if (ischar(s)) {
        // Nothing is left to do without initial values, because layoutchars has already blanked
        // the text; it must therefore run before this function.
        if (!hasinit) return;
        auto *xs = reinterpret_cast<X_STRING *>(m->a);
        const char *v = static_cast<const char *>(info->initvals);
        const char *end = v + info->initlen;
        // The initial strings lie one after another, each ended by a null byte. The loop stops at
        // the array's size, at the number of initial values or at the end of the packed bytes,
        // whichever comes first.
        for (uint64_t i = 0; i < m->n && i < static_cast<uint64_t>(s->ninit) && v < end; i++) {
            const size_t l = strnlen(v, static_cast<size_t>(end - v));
            // No more than maxlen bytes are taken, so a long value cannot run into the next
            // element's text. A shorter one keeps the blanks behind it.
            const auto n = static_cast<size_t>(qkzsu8Fit(v, static_cast<int64_t>(l), xs[i].maxlen));
            std::memcpy(xs[i].data, v, n);
            v += l + 1;
        }
        return;
    }
    const auto *vals = hasinit ? static_cast<const double *>(info->initvals) : nullptr;
    const uint64_t ninit = hasinit ? static_cast<uint64_t>(s->ninit) : 0;
    const double miss = cmp_missing();
    // With three initial values and m->n = 5, elements 0 to 2 get the values and 3 and 4 are
    // missing; with m->n = 2 the third value is not used.
    for (uint64_t i = 0; i < m->n; i++) m->a[i] = i < ninit ? vals[i] : miss;
}

}  // namespace

extern "C" {

// Safe to repeat for one symbol: the first call builds the records and hangs them on further2[1],
// and later calls find them there and hand back the same ones. Returns 0 on success and 1 after a
// refusal.
int cmp_darrayi(CMPSYM *s, GCMP *ctx, CMPTHREAD *t, const char *routine, CMPDYNREC **out) {
    if (!s || !ctx || !ctx->cs) return 1;
    if (!routine) routine = kRoutine;
    CMPSTATE *cs = programstate(ctx);
    if (s->pdv == kPdvStackFnc) {
        CMPFUNCTAB *tab = cmpfun_table(ctx);
        const CMPFUNC *f = tab ? tab->defining : nullptr;
        const char *fname = f && f->name ? f->name : "";
        report(ctx, nullptr, QKCMP_INST_LOCARGS, static_cast<int64_t>(s->namelen), s->name, len(fname), fname,
               len(routine), routine);
        return 1;
    }
    if (s->flag3 & SYM_F3_STRUCT) {
        report(ctx, nullptr, QKCMP_INST_DYNSTRUCT, len(routine), routine);
        return 1;
    }
    // An array of kind 'a' has no matrix records, so cmpa2m has to convert it before value can be
    // read as CMPMAT below.
    if (s->kind == 'a' && !cmpa2m(s, ctx->cs, ctx)) {
        report(ctx, nullptr, QKCMP_INST_MEM, len(routine), routine, int64_t{184});
        return 1;
    }
    s->kind = 'm';
    s->flag1 |= 0x20;
    auto *mats = static_cast<CMPMAT *>(s->value);
    if (!mats) {
        report(ctx, nullptr, QKCMP_INST_MEM, len(routine), routine, int64_t{184});
        return 1;
    }
    const int nth = nthreadsof(ctx);
    auto *recs = static_cast<CMPDYNREC *>(mats[0].further2[1]);
    if (!recs) {
        // Zero fill matters: runpool stays 0, which marks the block adopted below as one that must
        // not be freed to a run pool.
        recs = static_cast<CMPDYNREC *>(
            cmpalloc(cs, cs->pgmpool, sizeof(CMPDYNREC) * static_cast<size_t>(nth), QK_ZEROFILL, CMPMU_PROGRAM));
        if (!recs) {
            report(ctx, nullptr, QKCMP_INST_MEM, len(routine), routine, int64_t{184});
            return 1;
        }
        for (int i = 0; i < nth; i++) {
            CMPMAT &m = mats[i];
            m.type = m.type == 's' || m.type == 'x' ? 'x' : 'd';
            // Each matrix record points to the start of the whole record array, not to its own
            // entry, so users index it with the thread number.
            m.further2[1] = recs;
            // The storage made with the declaration is the first block.
            CMPDYNREC &r = recs[i];
            r.block = m.a;
            r.capacity = m.a ? m.n : 0;
            r.ndim = m.ndim;
            // Unused dimensions are stored as zero, which lets the six entries be copied without
            // looking at ndim.
            for (int k = 0; k < 6; k++) r.dims[k] = k < m.ndim ? m.dim[k] : 0;
        }
    }
    if (out) *out = recs;
    (void)t;
    return 0;
}

// Cuts the arrays loose from blocks of the run pool without freeing them. Blocks adopted from the
// declaration have runpool 0 and stay in use.
void cmpdynarr_forgetrun(GCMP *ctx) {
    if (!ctx || !ctx->cs) return;
    const int nth = nthreadsof(ctx);
    CMPSTATE *cs = ctx->cs;
    for (CMPSYM *head : {cs->var_head, cs->oth_head, cs->arr_head})
        for (CMPSYM *s = head; s; s = s->chain) {
            auto *mats = s->kind == 'm' ? static_cast<CMPMAT *>(s->value) : nullptr;
            auto *recs = mats ? static_cast<CMPDYNREC *>(mats[0].further2[1]) : nullptr;
            if (!recs) continue;
            for (int i = 0; i < nth; i++) {
                CMPDYNREC &r = recs[i];
                if (!r.runpool) continue;
                // The matrix record is cleared only if it still points to the block being
                // forgotten; otherwise it would keep a pointer that the record no longer accounts
                // for.
                if (mats[i].a == r.block) {
                    mats[i].a = nullptr;
                    mats[i].n = mats[i].dimprod = 0;
                }
                r.block = nullptr;
                // With capacity 0 and no block, the next call that gives dimensions has to
                // allocate, whatever size it asks for.
                r.capacity = 0;
                r.runpool = 0;
            }
        }
}

int cmpdynarri(CMPSYM *s, GCMP *ctx, CMPTHREAD *t, const char *routine) {
    return cmp_darrayi(s, ctx, t, routine, nullptr);
}

int cmpdynarr2(GCMP *ctx, CMPTHREAD *t, CMPSYM *s, int argpos, CMPDYNREC *recs, int ndim, const uint64_t *dims,
               int lag, const char *routine, const int *flags) {
    (void)lag;
    if (!routine) routine = kRoutine;
    // threadn indexes both recs and the matrix records, so it is checked against the same thread
    // count they were allocated with.
    if (!s || !t || !recs || !cmp_pdvmtrx || t->threadn < 0 || t->threadn >= nthreadsof(ctx)) return 1;
    if (ndim > 6) {
        report(ctx, t, QKCMP_INST_MAXDIM, len(routine), routine);
        return 1;
    }
    CMPMAT *m = cmp_pdvmtrx(s, t, 0);
    if (!m) return 1;
    CMPDYNREC &r = recs[t->threadn];
    const bool keep = flags && (*flags & 0x80);
    uint64_t want[6] = {};
    for (int k = 0; k < ndim && k < 6; k++) want[k] = dims[k];
    // Keep form without dimensions, as in DYNAMIC_ARRAY(a, .). If block, size and dimensions
    // already agree with the record there is nothing to do; otherwise the remembered shape takes
    // the place of the arguments and goes through the same checks and steps as given dimensions.
    if (keep && ndim == 0) {
        bool same = m->a == r.block && m->n == r.capacity && m->ndim == r.ndim;
        for (int k = 0; same && k < r.ndim; k++) same = m->dim[k] == r.dims[k];
        if (same) return 0;
        ndim = r.ndim;
        for (int k = 0; k < 6; k++) want[k] = r.dims[k];
    }
    const bool packed = m->type == 's' || m->type == 'x';
    // Triangular storage needs a square shape: exactly two equal dimensions.
    if (packed && (ndim != 2 || want[0] != want[1])) {
        report(ctx, t, QKCMP_INST_SQUAREMAT, argpos > 0 ? argpos : 1, routine);
        return 1;
    }
    uint64_t count = 1;
    for (int k = 0; k < ndim; k++) {
        // Zero is refused before the limit test, which divides by the dimension.
        if (want[k] == 0) {
            report(ctx, nullptr, QKCMP_INST_POSARG, len(routine), routine);
            return 1;
        }
        // Dividing the limit instead of multiplying first means the product cannot wrap. With
        // count = 2^52, a dimension of 2 passes and gives exactly 2^53, while 4 is refused because
        // 2^53 / 4 = 2^51 is below count.
        if (want[k] > kMaxElements || count > kMaxElements / want[k]) {
            report(ctx, t, QKCMP_INST_TOOLARGE, s->name, len(routine), routine, static_cast<int64_t>(kMaxElements),
                   static_cast<int64_t>(kMaxElements));
            return 1;
        }
        count *= want[k];
    }
    // Only the lower triangle with its diagonal is stored: a 4 by 4 matrix takes 4 * 5 / 2 = 10
    // elements.
    if (packed) count = want[0] * (want[0] + 1) / 2;
    const int64_t length = ischar(s) ? (s->size > 0 ? s->size : 8) : 0;
    const uint64_t elsize = ischar(s) ? static_cast<uint64_t>(kCharDesc + length) : sizeof(double);
    uint64_t bytes = 0;
    // The element limit does not bound the bytes of long character elements: 2^53 elements of 2048
    // bytes would already need 2^64. An overflow is handled below like a failed allocation.
    const bool toobig = __builtin_mul_overflow(count ? count : 1, elsize, &bytes);
    // The old size and block are noted before the matrix record changes, since the keep form
    // copies from them.
    const uint64_t oldn = m->a ? m->n : 0;
    double *oldblock = m->a;
    QKPool *pool = t->m ? t->m->pool : nullptr;
    bool fresh = false;
    if (r.capacity < count || !r.block) {
        void *block = !toobig && pool ? pool->alloc(pool, static_cast<size_t>(bytes), 0) : nullptr;
        if (!block) {
            report(ctx, t, QKCMP_INST_NOMEMEXE, len(routine), routine);
            // Only a block that came from the run pool goes back to it. Clearing the record
            // afterwards also drops the remembered shape, and the array is left with no storage
            // and no dimensions.
            if (r.runpool && r.block && pool) pool->free(pool, r.block);
            r = CMPDYNREC{};
            m->a = nullptr;
            m->n = m->dimprod = 0;
            m->ndim = 0;
            std::memset(m->dim, 0, sizeof m->dim);
            std::memset(m->mult, 0, sizeof m->mult);
            return 0;
        }
        // Keep form: the old numeric values move over in storage order.
        if (keep && !ischar(s) && oldblock && oldn) {
            // Values keep their storage position, not their subscripts. Growing from 2 by 3 to 2
            // by 4, the old element (2,1) at position 3 is read as (1,4) afterwards. The copy must
            // come before the old block is freed.
            const uint64_t n = oldn < count ? oldn : count;
            std::memcpy(block, oldblock, n * sizeof(double));
            const double miss = cmp_missing();
            for (uint64_t i = n; i < count; i++) static_cast<double *>(block)[i] = miss;
        }
        if (r.runpool && r.block && pool) pool->free(pool, r.block);
        r.block = block;
        r.runpool = 1;
        // Capacity counts elements, not bytes, and stays as it is when a later call uses less of
        // the block.
        r.capacity = count;
        fresh = true;
    }
    m->a = static_cast<double *>(r.block);
    m->n = m->dimprod = count;
    m->ndim = static_cast<int16_t>(ndim);
    std::memset(m->dim, 0, sizeof m->dim);
    std::memset(m->mult, 0, sizeof m->mult);
    for (int k = 0; k < ndim; k++) m->dim[k] = want[k];
    // Each multiplier is the product of the dimensions after it: 3, 4, 5 gives 20 and 5. The last
    // dimension's multiplier stays 0.
    for (int k = 0; k + 1 < ndim && k < 5; k++) {
        uint64_t p = 1;
        for (int j = k + 1; j < ndim; j++) p *= want[j];
        m->mult[k] = p;
    }
    // Descriptors are laid out anew even in a reused block, because the start of the text moves
    // with count.
    if (ischar(s)) layoutchars(r.block, count, length);
    // A numeric keep call leaves the remembered shape alone. After DYNAMIC_ARRAY(a, 5) and
    // DYNAMIC_ARRAY(a, 8, .), a call DYNAMIC_ARRAY(a, .) goes back to 5 elements.
    if (!keep || ischar(s)) {
        r.ndim = ndim;
        for (int k = 0; k < 6; k++) r.dims[k] = want[k];
    }
    // Runs for reused blocks too, so values from before a call without the keep flag do not
    // survive it.
    if (!keep) initialise(s, m);
    (void)fresh;
    return 0;
}

// Passes no flags, so this entry has no keep form and refills the array each time.
int cmpdynarr(void *, CMPSYM *s, int argpos, CMPDYNREC *recs, int ndim, const uint64_t *dims, GCMP *ctx,
              CMPTHREAD *t, int lag, const char *routine) {
    return cmpdynarr2(ctx, t, s, argpos, recs, ndim, dims, lag, routine, nullptr);
}

int cmpqkg_dynarrayi(CMPFUNC *, CMPSTMT *, CMPOP *op, GCMP *ctx) {
    if (!op || !ctx || !ctx->cs) return 1;
    // Seven arguments are the array and six dimensions.
    if (op->nargs > 7) {
        report(ctx, nullptr, QKCMP_INST_MAXDIM, len(kRoutine), kRoutine);
        return 1;
    }
    CMPSYM *a = op->nargs >= 1 ? op->slot[1] : nullptr;
    if (!a) return 1;
    // Kind 'a' is refused here, so the conversion in cmp_darrayi does not come into play on this
    // path.
    if (a->kind == 'a' || (a->kind != 'm')) {
        report(ctx, nullptr, QKCMP_INST_TEMPARRAY, static_cast<int64_t>(a->namelen), a->name, kRoutine);
        return 1;
    }
    const bool numeric = a->type == 'n' && !(a->flag3 & SYM_F3_STRUCT);
    const bool fixedchar = a->type == 'c' && a->subtype == 64;
    if (!numeric && !fixedchar) {
        report(ctx, nullptr, QKCMP_INST_TYPE, static_cast<int64_t>(a->namelen), a->name, kRoutine);
        return 1;
    }
    CMPDYNREC *recs = nullptr;
    if (cmp_darrayi(a, ctx, nullptr, kRoutine, &recs)) return 1;
    // The slot after the last argument carries the records to cmpqkg_dynarray, which reads them
    // back from the same position. The operation must have room for it.
    op->slot[op->nargs + 1] = reinterpret_cast<CMPSYM *>(recs);
    if (op->nargs >= 2 && op->slot[2] && op->slot[2]->kind == 'l' && op->slot[2]->type == 'n' && op->slot[2]->value &&
        std::isnan(*static_cast<const double *>(op->slot[2]->value)))
        a->flag1 |= 0x08;
    return 0;
}

int cmpqkg_dynarray(CMPFUNC *, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset) {
    if (!op || !t || !cmp_pdvaddr) return 1;
    auto *recs = reinterpret_cast<CMPDYNREC *>(op->slot[op->nargs + 1]);
    CMPSYM *a = op->slot[1];
    int k = op->nargs - 1;
    if (k > 6) {
        report(ctx, t, QKCMP_INST_MAXDIM, len(kRoutine), kRoutine);
        return 1;
    }
    uint64_t dims[6] = {};
    int keep = 0;
    double product = 1;
    for (int i = 1; i <= k; i++) {
        const char *p = cmp_pdvaddr(op->slot[i + 1], t, voffset);
        const double v = p ? *reinterpret_cast<const double *>(p) : cmp_missing();
        // A missing last argument is the keep mark and not a dimension: for (a, 3, .) k drops from
        // 2 to 1, dims[0] is 3 and keep is set. A missing value anywhere else falls through to the
        // error below.
        if (std::isnan(v) && i == k) {
            k--;
            keep = 0x80;
            break;
        }
        if (std::isnan(v) || v < 1) {
            report(ctx, t, QKCMP_INST_POSARG, len(kRoutine), kRoutine);
            // After a bad dimension is logged the loop goes on with 1 in its place, so the
            // remaining arguments are checked and the resize still takes place.
            dims[i - 1] = 1;
            continue;
        }
        // The product is kept in double, where it cannot wrap. Once it passes the limit it stays
        // above it, so each valid later dimension is reported and set to 1 as well.
        product *= std::floor(v);
        if (v > static_cast<double>(kMaxElements) || product > static_cast<double>(kMaxElements)) {
            report(ctx, t, QKCMP_INST_TOOLARGE, a->name, len(kRoutine), kRoutine, static_cast<int64_t>(kMaxElements),
                   static_cast<int64_t>(kMaxElements));
            dims[i - 1] = 1;
            continue;
        }
        // Fractions are cut off, so 2.9 gives 2. Values below 1 were turned away above, so the
        // result is at least 1.
        dims[i - 1] = static_cast<uint64_t>(std::floor(v));
    }
    return cmpdynarr2(ctx, t, a, 1, recs, k, dims, voffset, kRoutine, &keep);
}

int qkcmp_dynainit(QKCMP_INST *inst) {
    return inst ? cmpqkg_dynarrayi(static_cast<CMPFUNC *>(inst->function), inst->stmt, inst->op, cmpinst_context(inst))
                : 1;
}

int qkcmp_dyna(QKCMP_INST *inst) {
    return inst ? cmpqkg_dynarray(static_cast<CMPFUNC *>(inst->function), inst->op, cmpinst_context(inst), inst->thread,
                                  inst->nlag)
                : 0;
}

int cmpinstall_dynarray(GCMP *ctx) {
    QKCMP_INSTARG args[2]{};
    args[0].ctype = QKCMP_CT_DYNAMIC;
    // The array is passed as a vector by pointer and marked as output, since the routine changes
    // it in place.
    args[0].flags = QKCMP_IA_POINTER | QKCMP_IA_VECTOR;
    args[0].flags2 = QKCMP_IA2_OUT;
    args[1].ctype = QKCMP_CT_DOUBLE;
    QKCMP_INSTREC rec{};
    rec.name = kRoutine;
    rec.setup = qkcmp_dynainit;
    rec.run = qkcmp_dyna;
    rec.nargs = 2;
    rec.args = args;
    rec.result.ctype = QKCMP_CT_VOID;
    // With variable arguments allowed, two descriptions are enough for calls with several
    // dimensions; the setup routine enforces the upper bound.
    rec.flags[1] = QKCMP_IF1_VARARGS;
    return qkcmpinst(&rec, ctx);
}

}  // extern "C"
