// Lag storage and PDV copies: advancing a thread's lag storage after an
// observation (qkcmpupdatelags, qkcmpupdatelag1; a history ring, see
// runtime/cmplagring.h, advances by its head), and saving, restoring and
// freeing copies of a thread's data blocks for clients that run a program
// repeatedly on trial values.  Each routine touches only the given thread's
// storage; save records come from the layout's pool "CMPPDV", which every
// thread of the compiler shares, and die with it.
#include <algorithm>
#include <cstring>

#include "base/cmpmem.h"
#include "codegen/cmpgen.h"
#include "codegen/cmppdv.h"

namespace {

// The thread record of a compiled program, or null before generation or for
// a thread outside the layout.
CMPTHREAD *threadof(GCMP *ctx, int thread) {
    CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    if (!pgm || !pgm->rtctx.threads || thread < 0 || thread >= pgm->rtctx.nthreads) return nullptr;
    return &pgm->rtctx.threads[thread];
}

// Entry `to` := entry `from` of a character variable: length and text.
// The text never exceeds the entry's own data area.
void copyentry(X_STRING *from, X_STRING *to) {
    if (!from || !to || !to->data) return;
    int64_t n = from->data ? std::max<int64_t>(from->curlen, 0) : 0;
    n = std::min(n, to->maxlen);
    if (n > 0) std::memmove(to->data, from->data, static_cast<size_t>(n));
    to->curlen = n;
}

X_STRING *entry(CMPSYM *s, CMPTHREAD *t, int k) { return reinterpret_cast<X_STRING *>(cmp_pdvaddr(s, t, k)); }

enum class Update { all, first };

// Entry 0 of a numeric lag variable on the thread (through the general
// address routine, which also synchronises the C storage of a structure
// member).
double *numentries(CMPSYM *s, CMPTHREAD *t) { return reinterpret_cast<double *>(cmp_pdvaddr(s, t, 0)); }

// The plain numeric variables of block 2, by the layout's flat plan: the
// rings of one head lie together in it, so the head moves one place back
// once and each ring stores its current value there (lag 1); the plain
// order moves its values one place up.
void updatefast(const CMPPDVAREA *a, char *b2, Update how) {
    const CMPLAGFAST *f = a->fastlags;
    const CMPLAGFAST *const end = f + a->nfastlags;
    while (f < end) {
        if (const int64_t head = f->head) {
            auto *h = reinterpret_cast<int64_t *>(b2 + head);
            if (how == Update::all) *h = *h > 0 ? *h - 1 : f->maxlag - 1;
            const int64_t place = 1 + *h;
            for (; f < end && f->head == head; f++) {
                auto *d = reinterpret_cast<double *>(b2 + f->offset);
                d[place] = d[0];
            }
            continue;
        }
        auto *d = reinterpret_cast<double *>(b2 + f->offset);
        if (how == Update::first || f->maxlag == 1) d[1] = d[0];
        else std::memmove(d + 1, d, static_cast<size_t>(f->maxlag) * sizeof(double));
        f++;
    }
}

void updatelags(GCMP *ctx, CMPPDVAREA *a, int thread, Update how);

// A host calls this after every run: a program without lags stops at its
// empty list, before the frame of the update proper is set up.
[[gnu::always_inline]] inline void update(GCMP *ctx, int thread, Update how) {
    CMPPDVAREA *a = ctx ? cmppdv_area_peek(ctx->cs) : nullptr;
    if (a && a->lags && thread >= 0) updatelags(ctx, a, thread, how);
}

[[gnu::noinline]] void updatelags(GCMP *ctx, CMPPDVAREA *a, int thread, Update how) {
    // The thread's record once the program is generated; before it only
    // thread 0's storage exists.
    CMPTHREAD *t = nullptr;
    if (CMPQKGPGM *pgm = cmpqkg_pgm(ctx); pgm && pgm->rtctx.threads) {
        if (thread >= pgm->rtctx.nthreads) return;
        t = &pgm->rtctx.threads[thread];
    } else if (thread != 0) {
        return;
    }
    // Before generation only thread 0's copy exists, at the block's base.
    char *b2 = t ? (t->pdvs ? t->pdvs[PDV_L] : nullptr) : a->base[PDV_L];
    if (b2) updatefast(a, b2, how);
    if (a->nfastlags == a->nlags) return;
    for (CMPPDVLAG *l = a->lags; l; l = l->next) {
        CMPSYM *s = l->sym;
        if (l->word == 1 || !s || s->maxlag <= 0) continue;
        const int maxlag = s->maxlag;
        if (s->type == 'c') {
            if (how == Update::first) {
                copyentry(entry(s, t, 0), entry(s, t, 1));
            } else {
                for (int k = maxlag; k >= 1; k--) copyentry(entry(s, t, k - 1), entry(s, t, k));
            }
            continue;
        }
        if (s->kind == 'm') {
            // A matrix keeps whole copies: copy k - 1 moves to copy k.
            CMPMAT *m = cmp_pdvmtrx(s, t, 0);
            if (!m || !m->a || m->further2[1]) continue;
            const size_t n = static_cast<size_t>(m->n);
            if (how == Update::first) std::memcpy(m->a + n, m->a, n * sizeof(double));
            else std::memmove(m->a + n, m->a, static_cast<size_t>(maxlag) * n * sizeof(double));
            continue;
        }
        double *d = numentries(s, t);
        if (!d) continue;
        if (how == Update::first) d[1] = d[0];
        else std::memmove(d + 1, d, static_cast<size_t>(maxlag) * sizeof(double));
    }
}

// The saved blocks in their order, with the member pair of each.
struct Saved {
    int block;
    char *CMPPDVSAVE::*copy;
    int64_t CMPPDVSAVE::*size;
};
constexpr Saved kSaved[] = {
    {1, &CMPPDVSAVE::copy1, &CMPPDVSAVE::size1},
    {2, &CMPPDVSAVE::copy2, &CMPPDVSAVE::size2},
    {5, &CMPPDVSAVE::copy5, &CMPPDVSAVE::size5},
};

bool saves(int mode, int block) { return block == 1 ? (mode & 1) != 0 : (mode & 2) != 0; }

}  // namespace

extern "C" {

void qkcmpupdatelags(GCMP *ctx, int thread) { update(ctx, thread, Update::all); }
void qkcmpupdatelag1(GCMP *ctx, int thread) { update(ctx, thread, Update::first); }
void cmpexlg(GCMP *ctx) { qkcmpupdatelags(ctx, 0); }
void cmpexl1(GCMP *ctx) { qkcmpupdatelag1(ctx, 0); }

CMPPDVSAVE *qkcmpsavepdvs(GCMP *ctx, int thread, int mode) {
    if (!ctx || !ctx->cs || !threadof(ctx, thread)) return nullptr;
    CMPPDVAREA *a = cmppdv_area_peek(ctx->cs);
    if (!a || !a->pool) return nullptr;
    if (mode != 1 && mode != 2 && mode != 3) mode = 3;
    auto *r = static_cast<CMPPDVSAVE *>(cmpalloc(ctx->cs, a->pool, sizeof(CMPPDVSAVE), QK_ZEROFILL, CMPMU_PDV));
    if (!r) return nullptr;
    for (const Saved &b : kSaved) {
        const int64_t size = a->size[b.block];
        if (!saves(mode, b.block) || size <= 0 || !a->base[b.block]) continue;
        auto *copy = static_cast<char *>(cmpalloc(ctx->cs, a->pool, static_cast<size_t>(size), 0, CMPMU_PDV));
        if (!copy) {
            qkcmpfreepdvs(ctx, r);
            return nullptr;
        }
        std::memcpy(copy, a->base[b.block] + thread * size, static_cast<size_t>(size));
        // A copy holds the lags in the plain order, whatever the thread's
        // rings stand at.
        if (b.block == PDV_L) cmppdv_ringunwind(ctx->cs, copy);
        r->*b.copy = copy;
        r->*b.size = size;
    }
    return r;
}

int qkcmprestorepdvs(GCMP *ctx, CMPPDVSAVE *save, int thread) {
    if (!ctx || !ctx->cs || !save || !threadof(ctx, thread)) return 1;
    CMPPDVAREA *a = cmppdv_area_peek(ctx->cs);
    if (!a || !a->pool) return 1;
    // Every size is compared before anything is copied, so that a refused
    // restore leaves the thread's blocks whole.
    for (const Saved &b : kSaved)
        if (save->*b.copy && (save->*b.size != a->size[b.block] || !a->base[b.block])) return 1;
    for (const Saved &b : kSaved)
        if (char *copy = save->*b.copy)
            std::memcpy(a->base[b.block] + thread * a->size[b.block], copy, static_cast<size_t>(save->*b.size));
    return 0;
}

void qkcmpfreepdvs(GCMP *ctx, CMPPDVSAVE *save) {
    if (!ctx || !ctx->cs || !save) return;
    CMPPDVAREA *a = cmppdv_area_peek(ctx->cs);
    if (!a || !a->pool) return;
    for (const Saved &b : kSaved)
        if (char *copy = save->*b.copy) cmprelease(a->pool, copy, static_cast<size_t>(save->*b.size), CMPMU_PDV);
    cmprelease(a->pool, save, sizeof *save, CMPMU_PDV);
}

}  // extern "C"
