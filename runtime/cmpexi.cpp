// Run start (qkcmp_exi, qkcmpexi, cmpexi*): the initial values of one
// thread's PDV blocks, lag storage, system variables and option bytes, and
// the emptying of its missing-value tally.
#include "base/qkutf8.h"
#include "runtime/cmpexi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/qkcmp.h"
#include "runtime/cmperr.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmppdvaddr.h"
#include "runtime/cmppdvlayout.h"

// The character and structure services, reached weakly.
extern "C" {
void cmppdv_growString(CMPTHREAD *t, X_STRING *x, CMPSYM *sym, int64_t needed) __attribute__((weak));
void cmpqkg_setmatinitc(CMPSYM *sym, CMPMAT *m) __attribute__((weak));
// Address of a structure variable's C storage for a thread, and the C type
// code of its members (structure declarations).
char *cmpsta(CMPSYM *sym, CMPTHREAD *t) __attribute__((weak));
int cmpstrct_typecode(CMPSYM *sym) __attribute__((weak));
}

namespace {

constexpr int kPdvStack = 10, kPdvStackFnc = 11;
constexpr uint8_t kOptRand = 1, kOptCallMode = 2;

double missing() {
    const uint64_t bits = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

CMPTHREAD *threadof(GCMP *ctx, int thread) {
    CMPQKGCONTEXT *rt = cmpqkg_rtcontext(ctx);
    if (!rt || !rt->threads || thread < 0 || thread >= rt->nthreads) return nullptr;
    return &rt->threads[thread];
}

bool hasbit(const CMPSYM *s, int bit) { return bit >= 0 && bit < 64 && (s->flag[bit / 8] & (0x80 >> (bit % 8))); }

void blank(char *p, int64_t n) {
    if (p && n > 0) std::memset(p, ' ', static_cast<size_t>(n));
}

// Address of a symbol's value for the thread: in the given state's block 3
// (function bodies), else through the PDV addresses of the program.
char *valueaddr(CMPSTATE *body, CMPSYM *s, CMPTHREAD *t) {
    if (body) {
        char *base = nullptr;
        int64_t stride = 0;
        if (cmppdv_stateblock(body, 3, &base, &stride) != 0 || !base) return nullptr;
        return base + t->threadn * stride + s->offset;
    }
    return cmp_pdvaddr(s, t, 0);
}

CMPMAT *threadmat(CMPSYM *s, CMPTHREAD *t) { return s->value ? static_cast<CMPMAT *>(s->value) + t->threadn : nullptr; }

// Initial values of a structure variable in its C storage.
void initstruct(CMPSYM *s, CMPTHREAD *t) {
    if (!cmpsta || !cmpstrct_typecode) return;
    char *p = cmpsta(s, t);
    if (!p || !s->info || !s->info->initvals) return;
    int64_t n = 1;
    if (s->kind == 'm') {
        CMPMAT *m = threadmat(s, t);
        n = m ? static_cast<int64_t>(m->n) : 0;
        if (s->ninit < n) n = s->ninit;
        if (n <= 0) return;
    }
    const auto *vals = static_cast<const double *>(s->info->initvals);
    const int code = cmpstrct_typecode(s);
    for (int64_t j = 0; j < n; j++) {
        const double v = std::trunc(vals[j]);
        // A value the C type cannot hold (or missing) is not stored.
        auto fits = [&](double lo, double hi) { return v >= lo && v <= hi; };
        switch (code) {
        case 4:
            if (fits(-32768.0, 32767.0)) reinterpret_cast<int16_t *>(p)[j] = static_cast<int16_t>(v);
            break;
        case 5:
            if (fits(-2147483648.0, 2147483647.0)) reinterpret_cast<int32_t *>(p)[j] = static_cast<int32_t>(v);
            break;
        case 6:
            if (fits(-9223372036854775808.0, 9223372036854774784.0)) reinterpret_cast<int64_t *>(p)[j] = static_cast<int64_t>(v);
            break;
        case 2: reinterpret_cast<double *>(p)[j] = vals[j]; break;
        case 9:
            if (std::fabs(vals[j]) <= 3.4028234663852886e38)
                reinterpret_cast<float *>(p)[j] = static_cast<float>(vals[j]);
            break;
        default: return;
        }
    }
}

// The per-symbol rules of the initialisation list.
void initsym(CMPSYM *s, CMPTHREAD *t, double v, CMPSTATE *body) {
    CMPSYMI *info = s->info;
    const bool hasinit = s->ninit > 0 && info && info->initvals;
    if (hasinit && (s->flag3 & SYM_F3_STRUCT)) {
        initstruct(s, t);
        return;
    }
    // A C array of numbers of another type than double (EXTERNC int
    // ia[3]) takes its initial values in its C type; the elements past
    // them keep what C holds there.
    if (s->kind == 'm' && s->type == 'n' && cmpstrct_typecode) {
        const int code = cmpstrct_typecode(s);
        if (code == 4 || code == 5 || code == 6 || code == 9) {
            if (hasinit) initstruct(s, t);
            return;
        }
    }
    if (s->kind == 'm') {
        CMPMAT *m = threadmat(s, t);
        if (!m) return;
        if (s->type == 'c') {
            if (hasinit) {
                if (cmpqkg_setmatinitc) cmpqkg_setmatinitc(s, m);
                return;
            }
            auto *xs = reinterpret_cast<X_STRING *>(m->a);
            if (!xs) return;
            for (uint64_t i = 0; i < m->n; i++) {
                if (s->subtype == 64) blank(xs[i].data, xs[i].maxlen);
                else if (s->subtype == 128) xs[i].curlen = 0;
            }
            return;
        }
        if (!m->a) return;
        const auto *vals = hasinit ? static_cast<const double *>(info->initvals) : nullptr;
        const uint64_t ninit = hasinit ? static_cast<uint64_t>(s->ninit) : 0;
        for (uint64_t i = 0; i < m->n; i++) m->a[i] = i < ninit ? vals[i] : missing();
        return;
    }
    char *a = valueaddr(body, s, t);
    if (!a) return;
    if (s->type == 'c') {
        auto *x = reinterpret_cast<X_STRING *>(a);
        if (hasinit) {
            const char *text = static_cast<const char *>(info->initvals);
            int64_t tl = info->initlen;
            if (s->subtype == 128) {
                while (tl > 0 && text[tl - 1] == ' ') tl--;
                if (cmppdv_growString) cmppdv_growString(t, x, s, tl);
                int64_t n = qkzsu8Fit(text, tl, x->alloclen);
                if (n > 0 && x->data) std::memcpy(x->data, text, static_cast<size_t>(n));
                x->curlen = n > 0 ? n : 0;
            } else {
                const int64_t size = s->size > 0 ? s->size : x->maxlen;
                if (x->data) {
                    blank(x->data, size);
                    std::memcpy(x->data, text, static_cast<size_t>(qkzsu8Fit(text, tl, size)));
                }
                x->curlen = size;
            }
        } else if (s->subtype != 128) {
            x->curlen = x->maxlen;
            blank(x->data, x->maxlen);
        }
        return;
    }
    *reinterpret_cast<double *>(a) = hasinit ? static_cast<const double *>(info->initvals)[0] : v;
}

}  // namespace

extern "C" {

void init_pdv3(CMPSTATE *cs, CMPTHREAD *t, const CMPEXIARGS *args, double v) {
    if (!cs || !t) return;
    int64_t n = 0;
    CMPSYM **list = cmppdv_initlist(cs, &n);
    for (int64_t i = 0; list && i < n; i++) {
        CMPSYM *s = list[i];
        if (!s || s->pdv == kPdvStack || s->pdv == kPdvStackFnc) continue;
        if (args) {
            if (!args->reset && (s->flag1 & SYM_F1_RET)) continue;
            if (hasbit(s, args->skipbit)) continue;
            if (args->lagonly && !(s->flag2 & SYM_F2_LAG)) continue;
        }
        initsym(s, t, v, nullptr);
    }
}

void qkcmpexi(GCMP *ctx, int thread, const CMPEXIARGS *args) {
    if (!ctx || !ctx->cs || !args) return;
    CMPTHREAD *t = threadof(ctx, thread);
    if (!t) return;
    CMPSTATE *cs = ctx->outer ? ctx->outer : ctx->cs;
    // 2. Option bytes.
    if (t->op) {
        t->op[kOptRand] = static_cast<uint8_t>(args->randreset);
        t->op[kOptCallMode] = static_cast<uint8_t>(args->callmode);
    }
    // 3. The tally.
    if (args->reset) cmperr_tallyreset(t);
    // 4. Variables of the function bodies.
    if (args->reset) {
        CMPFUNCTAB *tab = cmpfun_table(ctx);
        for (CMPFUNC *f = tab ? tab->head : nullptr; f; f = f->next) {
            if (!f->body || f->body == cs) continue;
            int64_t n = 0;
            CMPSYM **list = cmppdv_initlist(f->body, &n);
            for (int64_t i = 0; list && i < n; i++)
                if (list[i] && list[i]->pdv != kPdvStack && list[i]->pdv != kPdvStackFnc)
                    initsym(list[i], t, missing(), f->body);
        }
    }
    // 5-7. Plain numeric block and the current values of lagged variables.
    const double v = args->zeroinit ? 0.0 : missing();
    if (!args->lagonly) {
        char *base = nullptr;
        int64_t stride = 0;
        if (cmppdv_stateblock(cs, 1, &base, &stride) == 0 && base) {
            auto *d = reinterpret_cast<double *>(base + t->threadn * stride);
            const int64_t n = cmppdv_pdvn(cs);
            for (int64_t i = 0; i < n; i++) d[i] = v;
        }
    }
    {
        int64_t n = 0;
        double **row = cmppdv_lagptrs(cs, thread, &n);
        for (int64_t i = 0; row && i < n; i++)
            if (row[i]) *row[i] = v;
    }
    // 8. The initialisation list.
    init_pdv3(cs, t, args, v);
    // 9. Blocks 4 and 5.
    if (args->reset) {
        for (int k = 4; k <= 5; k++) {
            char *base = nullptr;
            int64_t stride = 0;
            if (cmppdv_stateblock(cs, k, &base, &stride) == 0 && base && stride > 0)
                std::memset(base + t->threadn * stride, 0, static_cast<size_t>(stride));
        }
    }
    // 10. System variables.
    if (CMPEXECS *s = t->s) {
        if (args->reset && s->_n_) *s->_n_ = 0;
        if (s->_error_) *s->_error_ = 0;
        if (s->_list_) *s->_list_ = 0;
        if (s->_i_) *s->_i_ = missing();
    }
    // 11. Lag storage (the rings start at their first place; their values
    // are all the same, so no value moves).
    if (args->reset) {
        if (t->pdvs) cmppdv_ringunwind(cs, t->pdvs[PDV_L]);
        for (CMPPDVLAG *l = cmppdv_laglist(cs); l; l = l->next) {
            CMPSYM *s = l->sym;
            if (!s || s->maxlag <= 0) continue;
            if (s->kind == 'm') {
                // A matrix's earlier copies follow its current elements.
                CMPMAT *m = cmp_pdvmtrx(s, t, 0);
                if (!m || !m->a || m->further2[1]) continue;
                std::fill(m->a + m->n, m->a + m->n * (static_cast<uint64_t>(s->maxlag) + 1), v);
                continue;
            }
            char *a = cmp_pdvaddr(s, t, 0);
            if (!a) continue;
            if (s->type != 'c') {
                auto *d = reinterpret_cast<double *>(a);
                const double fill = (s->flag1 & SYM_F1_RET) ? d[0] : v;
                for (int k = 1; k <= s->maxlag; k++) d[k] = fill;
            } else {
                // Entries: header, Size data bytes and a zero byte, in 8-byte steps.
                const int64_t size = s->size > 0 ? s->size : 0;
                const int64_t step = (static_cast<int64_t>(sizeof(X_STRING)) + size + 1 + 7) / 8 * 8;
                for (int k = 1; k <= s->maxlag; k++) {
                    auto *x = reinterpret_cast<X_STRING *>(a + k * step);
                    x->curlen = 0;
                    blank(x->data, size);
                }
            }
        }
    }
}

void qkcmp_exi(QKCMP *obj, int thread, CMPEXIARGS *args) {
    if (obj) qkcmpexi(obj->gcmp, thread, args);
}

void cmpexi(int reset, int zeroinit, int randreset, GCMP *ctx) {
    const CMPEXIARGS a{reset, zeroinit, randreset, -1, 0, 0};
    qkcmpexi(ctx, 0, &a);
}

void cmpexi2(int reset, int zeroinit, int randreset, GCMP *ctx, int skipbit, int lagonly) {
    const CMPEXIARGS a{reset, zeroinit, randreset, skipbit, lagonly, 0};
    qkcmpexi(ctx, 0, &a);
}

void cmpexi3(GCMP *ctx, const CMPEXIARGS *args) { qkcmpexi(ctx, 0, args); }

}  // extern "C"
