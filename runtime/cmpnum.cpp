// Numeric run-time routines that generated code calls by name where the
// language needs more than a C operator: the missing-value order of MIN, MAX
// and comparisons, fuzzy equality, the domain checks of EXP, LOG, SQRT and
// "**", numeric IN lists and the run-time change of the trace options.
//
// Missing values are the 28 NaNs ._ . .A .. .Z (bits 40-47 count down from
// 0xFF); their order is ._ < . < .A < ... < .Z < every number.  Every routine
// touches only the calling thread's records.
#include "runtime/cmpnum.h"

#include <cmath>
#include <cstring>

#include "base/zscalar.h"
#include "qkeaa.h"
#include "runtime/cmperr.h"
#include "runtime/cmppdvaddr.h"

namespace {

double missing() {
    const uint64_t b = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

double fromBits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Both bounds are written as the bit patterns the rules name, so that no
// decimal rounding can move them.
const double kFuzz16 = fromBits(0x3CA0000000000002ull);  // 1.110223024625157e-16
const double kFuzz12 = fromBits(0x3D73880000000002ull);  // 1.110223024625157e-12
const double kExpMax = fromBits(0x40862E42FEFA39EFull);  // 709.782712893384

bool fuzzyeq(double a, double b, double bound) { return std::fabs(a - b) <= bound; }

// Whether a and b are equal within `scale` times |a + b| (two factors,
// multiplied in this order), as fuzzyeq(a, b, |a + b| * scale * scale2)
// decides it, without raising overflow where the sum or the difference of
// two huge numbers would: a condition left raised here would be reported
// by the next statement that reads them, against code that did nothing
// wrong.  Halves of such numbers are exact and their sum and difference
// round to 2^1023 exactly when the whole ones round to infinity.  An
// infinite sum (same signs) makes every finite difference equal; an
// infinite difference (opposite signs) is above every finite bound.
bool fuzzyclose(double a, double b, double scale, double scale2) {
    constexpr double kHuge = 0x1p1020, kTop = 0x1p1023;
    // Two infinities differ by (same signs) or sum to (opposite signs) a
    // value that is not a number, so the test below finds them unequal: the
    // answer is given without the operation, which raises invalid operation.
    if (std::isinf(a) && std::isinf(b)) return false;
    if ((std::fabs(a) >= kHuge || std::fabs(b) >= kHuge) && std::isfinite(a) && std::isfinite(b)) {
        if (std::fabs(a * 0.5 + b * 0.5) >= kTop) return true;
        if (std::fabs(a * 0.5 - b * 0.5) >= kTop) return false;
    }
    return fuzzyeq(a, b, (std::fabs(a + b) * scale) * scale2);
}

// Kind of a value: 0 number, 1 ._, 2 ., 3 .A ... 28 .Z; any other NaN 2.
int kind(double v) {
    if (!std::isnan(v)) return 0;
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    const int k = (256 - static_cast<int>((b >> 40) & 0xFF)) % 256;
    return k >= 1 && k <= 28 ? k : 2;
}

int compare(int code, double l, double r) {
    switch (code) {
    case 36: return l < r;
    case 37: return l <= r;
    case 38: return l == r;
    case 39: return l != r;
    case 40: return l > r;
    case 41: return l >= r;
    default: return 0;
    }
}

CMPSYM *slot(CMPOP *op, int i) { return op && i >= 0 && static_cast<uint32_t>(i) <= op->nslots ? op->slot[i] : nullptr; }

double valueOf(CMPSYM *s, CMPTHREAD *t, int voffset) {
    auto *p = s ? reinterpret_cast<double *>(cmp_pdvaddr(s, t, voffset)) : nullptr;
    return p ? *p : missing();
}

}  // namespace

extern "C" {

double cmpqkg_minmax(double l, double r, CMPOP *op) {
    const bool max = op && op->code == 26;
    const bool lm = std::isnan(l), rm = std::isnan(r);
    if (!lm && !rm) {
        if (max) return l >= r ? l : r;
        return r < l ? r : l;
    }
    if (lm && !rm) return max ? r : l;
    if (!lm && rm) return max ? l : r;
    const int kl = kind(l), kr = kind(r);
    if (max) return kl < kr ? r : l;
    return kl > kr ? r : l;
}

int cmpqkg_exp(double v, double *out) {
    double r;
    int st;
    if (std::isnan(v)) {
        r = missing();
        st = static_cast<int>(QKCMP_RTERR_MISSING);
    } else if (v < kExpMax) {
        r = std::exp(v);
        st = 0;
    } else {
        r = missing();
        st = static_cast<int>(QKCMP_RTERR_INVEXP);
    }
    if (out) *out = r;
    return st;
}

double cmpqkg_log(CMPTHREAD *t, double v, CMPOP *op, CMPSTMT *, int) {
    int32_t rc;
    double r;
    if (std::isnan(v)) {
        rc = static_cast<int32_t>(QKCMP_RTERR_MISSING);
        r = missing();
    } else if (v <= 0.0) {
        rc = static_cast<int32_t>(QKCMP_RTERR_INVFUNCARG);
        r = missing();
    } else {
        rc = 0;
        const int code = op ? op->code : 106;
        if (code == 108) r = std::log10(v);
        else if (code == 107) r = std::log(v) * 1.4426950408889634;
        else r = std::log(v);
    }
    if (t) t->fbrg_rc = rc;
    return r;
}

double cmpqkg_pow(CMPTHREAD *t, double x, double y, CMPOP *, CMPSTMT *, int) {
    int32_t rc = 0;
    double r;
    if (std::isnan(x) || std::isnan(y)) {
        rc = static_cast<int32_t>(QKCMP_RTERR_MISSING);
        r = missing();
    } else {
        int st;
        r = zpower(&st, x, y);
        if (st == ZPOWER_OVERFLOW) rc = static_cast<int32_t>(QKCMP_RTERR_STOVERFLOW);
        else if (st != ZPOWER_OK) rc = static_cast<int32_t>(QKCMP_RTERR_INVEXP);
        if (st != ZPOWER_OK) r = missing();
    }
    if (t) t->fbrg_rc = rc;
    return r;
}

int cmpqkg_sqrt(double v, double *out) {
    double r;
    int st = 0;
    if (std::isnan(v)) {
        r = missing();
        st = static_cast<int>(QKCMP_RTERR_MISSING);
    } else if (v < 0.0) {  // -0.0 is not below 0 and keeps its sign
        r = missing();
        st = static_cast<int>(QKCMP_RTERR_INVFUNCARG);
    } else {
        r = std::sqrt(v);
    }
    if (out) *out = r;
    return st;
}

int cmpqkg_ncomp(double l, double r, CMPOP *op) {
    const int code = op ? op->code : 0;
    if (code < 36 || code > 41) return 0;
    const bool lm = std::isnan(l), rm = std::isnan(r);
    if (!lm && !rm) {
        if (code == 38 || code == 39) {
            const bool eq = fuzzyclose(l, r, kFuzz16, 10000.0);
            return code == 38 ? eq : !eq;
        }
        return compare(code, l, r);
    }
    if (!lm && rm) return code == 39 || code == 40 || code == 41;
    if (lm && !rm) return code == 36 || code == 37 || code == 39;
    return compare(code, kind(l), kind(r));
}

int cmpqkg_innum(GCMP *, CMPTHREAD *t, CMPOP *op, int voffset) {
    if (!op) return 0;
    const int code = op->code;
    const int count = op->nargs;
    const double v = valueOf(slot(op, 1), t, voffset);
    bool found = false;
    auto *table = static_cast<uint32_t>(count) + 1 <= op->nslots
                      ? reinterpret_cast<CMPINTABLE *>(op->slot[count + 1])
                      : nullptr;
    if (table && table->container && table->keybufs) {
        auto *c = static_cast<QKEaaTable *>(table->container);
        const long n = t ? t->threadn : 0;
        char *key = static_cast<char *>(table->keybufs) + n * table->keylen;
        std::memcpy(key, &v, sizeof v);  // looked up unchanged, missing or not
        found = c->find && c->find(c, key) == 1;
    } else {
        const bool vm = std::isnan(v);
        for (int i = 2; i <= count && !found; ++i) {
            const double e = valueOf(slot(op, i), t, voffset);
            const bool em = std::isnan(e);
            if (!vm && !em) found = fuzzyclose(v, e, kFuzz12, 1.0);
            else if (vm && em) found = kind(v) == kind(e);
        }
    }
    return code == 56 ? found : !found;
}

void cmpqkg_setop(CMPTHREAD *t, CMPOP *op) {
    if (!t || !t->op || !op) return;
    for (int i = 1; i <= op->nargs; ++i) {
        CMPSYM *s = slot(op, i);
        if (!s || s->type != 'c') continue;
        auto *x = reinterpret_cast<X_STRING *>(cmp_pdvaddr(s, t, 0));
        if (!x || !x->data || x->curlen < 3 || x->curlen > 10) continue;
        const char *p = x->data;
        int64_t n = x->curlen;
        auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        uint8_t setting = 1;
        if (up(p[0]) == 'N' && up(p[1]) == 'O') {
            setting = 0;
            p += 2;
            n -= 2;
        }
        auto begins = [&](const char *kw) {
            const int64_t k = static_cast<int64_t>(std::strlen(kw));
            if (n < k) return false;
            for (int64_t j = 0; j < k; ++j)
                if (up(p[j]) != kw[j]) return false;
            return true;
        };
        if (begins("TRACE")) {
            t->op[CMP_OPT_FLOW] = t->op[CMP_OPT_PRINT] = t->op[CMP_OPT_PRINTALL] = setting;
        } else if (begins("FLOW")) {
            t->op[CMP_OPT_FLOW] = setting;
        } else if (begins("PRINTALL")) {
            t->op[CMP_OPT_PRINTALL] = setting;
        } else if (begins("PRINT")) {
            t->op[CMP_OPT_PRINT] = setting;
        }
    }
}

}  // extern "C"
