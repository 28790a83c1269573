// Element access routines of arrays and matrices (see cmpelem.h): checked
// element positions, reads, stores, "[]+=" with its extreme-operand checks,
// and DIM, HBOUND and LBOUND of arrays of variables.
#include "runtime/cmpelem.h"

#include <cmath>
#include <cstring>

#include "base/cmppacked.h"
#include "runtime/cmperr.h"

extern "C" {
// A weak symbol, so its address is null when nothing linked in defines it. cmpsub and cmpmat2 test
// for that before calling and then report the access as out of bounds.
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
}

namespace {

constexpr QKStatus kBounds = 0x80FFC811u;    // An ARRAY index is out of bounds
constexpr QKStatus kConst = 0x80FFC812u;     // Attempt to assign to a constant ARRAY element
constexpr QKStatus kInvArg = 0x80FFC80Bu;    // An invalid argument is used in the function call
constexpr QKStatus kExtreme1 = 0x80FFC80Du;  // The value of the first operand is too extreme ...
constexpr QKStatus kExtreme2 = 0x80FFC80Eu;  // ... of the second operand ...
// Just below 2^1023, so two operands under it in magnitude have a sum that still fits a double.
// addto relies on this and needs no overflow test after adding.
constexpr double kTooBig = 8.988465674311578e307;

// The bits are copied rather than converted, which keeps the exact pattern. Callers recognise the
// result with isnan, so the pattern has to be a NaN.
double missing() {
    const uint64_t b = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

void report(CMPTHREAD *t, QKStatus code, const CMPELEMREQ *r) {
    cmpqkg_err(t, code, 0, t ? t->st : nullptr, r ? r->op : nullptr, RSLTS_NONE, 0);
}

// Numeric view of the request's value, which may be null. The character codes use the same field
// as an X_STRING, so this is valid for numeric requests only.
double *cell(CMPELEMREQ *r) { return static_cast<double *>(r->value); }

// Copies text into a fixed-length target: cut at a character boundary,
// blank-padded to the target's maximum length.
void charmove(X_STRING *dst, const char *src, int64_t srclen, bool keeplen) {
    if (!dst || !dst->data || dst->maxlen <= 0) return;
    int64_t n = src && srclen > 0 ? srclen : 0;
    if (n > dst->maxlen) {
        // The source is longer than the target here, so src[n] is still readable. Bytes of the
        // form 10xxxxxx continue a UTF-8 character. With room for 4 bytes and a source of "abc"
        // plus a two-byte character, src[4] is a continuation byte, n drops to 3 and the last byte
        // becomes a blank.
        n = dst->maxlen;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    if (n > 0) std::memmove(dst->data, src, static_cast<size_t>(n));
    std::memset(dst->data + n, ' ', static_cast<size_t>(dst->maxlen - n));
    // The padding is written either way; keeplen only decides whether the current length counts
    // it.
    dst->curlen = keeplen ? n : dst->maxlen;
}

void blankout(X_STRING *x) {
    if (!x || !x->data || x->maxlen <= 0) return;
    std::memset(x->data, ' ', static_cast<size_t>(x->maxlen));
}

// c + v for "[]+=": a missing v changes nothing, a missing c becomes v.
bool addto(double *c, double v, CMPTHREAD *t, const CMPELEMREQ *r) {
    if (std::isnan(v)) return true;
    // The stored value is replaced without a magnitude test, since nothing is added.
    if (std::isnan(*c)) {
        *c = v;
        return true;
    }
    // When both operands are too large, the report names v as the first operand. The element
    // itself becomes missing, and the false result lets a caller pass that on.
    if (std::fabs(v) >= kTooBig || std::fabs(*c) >= kTooBig) {
        report(t, std::fabs(v) >= kTooBig ? kExtreme1 : kExtreme2, r);
        *c = missing();
        return false;
    }
    *c += v;
    return true;
}

// Turns a subscript into a whole number from 1 to bound. The fraction is cut before the upper
// test, so with bound 3 a value of 3.9 gives 3, while 0.5 is refused. Testing the range before the
// cast matters, because casting a NaN or an oversized double to an integer is undefined.
bool subnum(const double *p, uint64_t bound, uint64_t *out) {
    if (!p) return false;
    double v = *p;
    if (std::isnan(v) || v < 1) return false;
    v = std::trunc(v);
    if (v > static_cast<double>(bound)) return false;
    *out = static_cast<uint64_t>(v);
    return true;
}

}  // namespace

extern "C" {

// Returns a one-based position in row-major order, or 0 for an invalid subscript, so callers must
// test for 0 before subtracting 1. The multiplier argument is not used; the position is built from
// the dimensions alone.
uint64_t cmpelem_pos(const double *const *subs, int nsubs, const uint64_t *dim, int ndim, const uint64_t *,
                     uint64_t n) {
    if (nsubs < 1 || nsubs > 6 || (nsubs > 1 && nsubs != ndim)) return 0;
    // A single subscript counts through the whole array whatever its number of dimensions, so it
    // is checked against n.
    if (nsubs == 1) {
        uint64_t s;
        return subnum(subs[0], n, &s) ? s : 0;
    }
    uint64_t pos = 0;
    for (int k = 0; k < nsubs; k++) {
        uint64_t s;
        if (!subnum(subs[k], dim[k], &s)) return 0;
        // For dimensions 3 by 4 and subscripts (2,3), pos goes from 0 to 1, then to 1*4+2 = 6, and
        // the final increment gives 7.
        pos = pos * dim[k] + (s - 1);
    }
    pos += 1;
    return pos <= n ? pos : 0;
}

// Serves arrays whose elements are separate variables: the position selects a symbol, and
// cmp_pdvaddr gives its place for this thread. Codes 298 and 299 read, 300 and 301 store, 302
// adds, and 303 to 323 ask about dimensions.
void cmpsub(CMPELEMREQ *r, CMPTHREAD *t) {
    if (!r || r->code < 298 || r->code > 323) return;
    auto *a = static_cast<CMPARRAY *>(r->rec);
    if (!a) return;
    const int code = r->code;
    const int ndim = a->ndim < 0 ? 0 : a->ndim > 6 ? 6 : a->ndim;
    if (code >= 303) {
        double *out = cell(r);
        auto dimk = [&](int k) -> double {
            if (k < 1 || k > ndim) {
                report(t, kInvArg, r);
                return missing();
            }
            return static_cast<double>(a->dim[k - 1]);
        };
        double res;
        // The dimension codes come in three groups of seven: the first code of a group takes the
        // dimension from a subscript (1 if there is none), the other six name it by their offset.
        // Code 312, for example, asks for dimension 2.
        if (code == 303 || code == 310 || code == 317) {
            int k = 1;
            if (r->nsubs >= 1) {
                const double *p = r->subs[0];
                double v = p ? *p : missing();
                // The upper test precedes the cut, so with two dimensions 2.5 is refused, unlike
                // an element subscript. The 0 chosen for a bad value makes dimk report it.
                k = std::isnan(v) || v < 1 || v > ndim ? 0 : static_cast<int>(v);
            }
            res = dimk(k);
            // The lower bound is 1, but dimk still runs first so that a bad dimension is reported
            // and yields missing.
            if (code == 317 && !std::isnan(res)) res = 1;
        } else if (code <= 309) {
            res = dimk(code - 303);
        } else if (code <= 316) {
            res = dimk(code - 310);
        } else {
            res = dimk(code - 317);
            if (!std::isnan(res)) res = 1;
        }
        if (out) *out = res;
        return;
    }
    const uint64_t pos = cmpelem_pos(r->subs, r->nsubs, a->dim, ndim, a->mult, a->n);
    // Position 0, an absent list and an empty entry all end as a null symbol and share the report
    // below.
    CMPSYM *e = pos && a->symlist ? a->symlist[pos - 1] : nullptr;
    const bool chr = code == 299 || code == 301;
    if (!e || !cmp_pdvaddr) {
        report(t, kBounds, r);
        if (chr && code == 299) blankout(static_cast<X_STRING *>(r->value));
        else if (!chr && code == 298 && cell(r)) *cell(r) = missing();
        return;
    }
    const int lag = e->sclass == 'l' ? r->lag : 0;
    char *place = cmp_pdvaddr(e, t, lag);
    if (!place) {
        report(t, kBounds, r);
        return;
    }
    switch (code) {
    case 298:
        if (cell(r)) *cell(r) = *reinterpret_cast<double *>(place);
        break;
    case 299: {
        auto *src = reinterpret_cast<X_STRING *>(place);
        auto *dst = static_cast<X_STRING *>(r->value);
        // A temporary result keeps the length of the text copied; other targets take their full
        // padded length.
        const bool temp = r->op && r->op->slot[0] && r->op->slot[0]->kind == 't';
        charmove(dst, src->data, src->curlen, temp);
        break;
    }
    case 300:
        // Elements of kind 'l' can be read, but every storing code refuses them before touching
        // the place.
        if (e->kind == 'l') return report(t, kConst, r);
        if (cell(r)) *reinterpret_cast<double *>(place) = *cell(r);
        break;
    case 301: {
        if (e->kind == 'l') return report(t, kConst, r);
        auto *src = static_cast<X_STRING *>(r->value);
        if (src) charmove(reinterpret_cast<X_STRING *>(place), src->data, src->curlen, false);
        break;
    }
    case 302:
        if (e->kind == 'l') return report(t, kConst, r);
        if (cell(r)) addto(reinterpret_cast<double *>(place), *cell(r), t, r);
        break;
    default: break;
    }
}

// Numeric counterpart of cmpsub that always passes a lag of 0. It also sets the request's value to
// missing after a failed store or addition, not just after a failed read.
void cmpmat2(CMPELEMREQ *r, CMPTHREAD *t) {
    if (!r || (r->code != 298 && r->code != 300 && r->code != 302)) return;
    auto *a = static_cast<CMPARRAY *>(r->rec);
    if (!a) return;
    const int ndim = a->ndim < 0 ? 0 : a->ndim > 6 ? 6 : a->ndim;
    const uint64_t pos = cmpelem_pos(r->subs, r->nsubs, a->dim, ndim, a->mult, a->n);
    CMPSYM *e = pos && a->symlist ? a->symlist[pos - 1] : nullptr;
    auto *place = e && cmp_pdvaddr ? reinterpret_cast<double *>(cmp_pdvaddr(e, t, 0)) : nullptr;
    if (!place) {
        report(t, kBounds, r);
        if (cell(r)) *cell(r) = missing();
        return;
    }
    if (!cell(r)) return;
    if (r->code == 298) *cell(r) = *place;
    else if (r->code == 300) *place = *cell(r);
    else if (!addto(place, *cell(r), t, r)) *cell(r) = missing();
}

// Works directly on the matrix storage, with no symbol lookup. cmpa2m installs it for numeric
// arrays that are not symmetric. A code other than 298 and 300 is taken as an addition.
void cmpmatn(CMPELEMREQ *r, CMPTHREAD *t) {
    if (!r) return;
    auto *m = static_cast<CMPMAT *>(r->rec);
    if (!m) return;
    const int ndim = m->ndim < 0 ? 0 : m->ndim > 6 ? 6 : m->ndim;
    const uint64_t pos = cmpelem_pos(r->subs, r->nsubs, m->dim, ndim, m->mult, m->n);
    if (!pos || !m->a) {
        report(t, kBounds, r);
        if (cell(r)) *cell(r) = missing();
        return;
    }
    double *e = &m->a[pos - 1];
    if (!cell(r)) return;
    if (r->code == 298) *cell(r) = *e;
    else if (r->code == 300) *e = *cell(r);
    else addto(e, *cell(r), t, r);
}

void cmpmatc(CMPELEMREQ *r, CMPTHREAD *t) {
    if (!r) return;
    auto *m = static_cast<CMPMAT *>(r->rec);
    if (!m) return;
    auto *v = static_cast<X_STRING *>(r->value);
    const int ndim = m->ndim < 0 ? 0 : m->ndim > 6 ? 6 : m->ndim;
    const uint64_t pos = cmpelem_pos(r->subs, r->nsubs, m->dim, ndim, m->mult, m->n);
    if (!pos || !m->a) {
        report(t, kBounds, r);
        if (v && v->data && v->maxlen > 0) v->data[0] = ' ';
        return;
    }
    // The storage is a run of X_STRING descriptors, so the index steps over descriptors and the
    // text is reached through each one's data pointer.
    X_STRING *e = reinterpret_cast<X_STRING *>(m->a) + (pos - 1);
    if (!v) return;
    if (r->code == 298) charmove(v, e->data, e->curlen, false);
    else charmove(e, v->data, v->curlen, false);
}

void cmpmats(CMPELEMREQ *r, CMPTHREAD *t) {
    if (!r) return;
    auto *m = static_cast<CMPMAT *>(r->rec);
    if (!m) return;
    // Two subscripts address the packed lower triangle; a single one a
    // position in the storage itself.
    uint64_t s1, s2 = 0, at;
    // A single subscript is bounded by the packed count, not by rows times columns: a 3 by 3
    // matrix stores 6 values, so 7 is out of bounds.
    const bool ok = m->a && m->ndim == 2 &&
                    (r->nsubs == 1 ? subnum(r->subs[0], m->n, &s1)
                                   : r->nsubs == 2 && subnum(r->subs[0], m->dim[0], &s1) &&
                                         subnum(r->subs[1], m->dim[1], &s2));
    if (ok) at = r->nsubs == 1 ? s1 - 1 : cmppacked_pos(s1 - 1, s2 - 1);
    // The order of the tests matters, as the offset is set only when the subscripts were valid.
    if (!ok || at >= m->n) {
        report(t, kBounds, r);
        if (cell(r)) *cell(r) = missing();
        return;
    }
    if (!cell(r)) return;
    if (r->code == 298) *cell(r) = m->a[at];
    else m->a[at] = *cell(r);
}

// Reaches numbers held in memory described by a reference record, converting between their C type
// and double on each access.
void cmpmatt(CMPELEMREQ *r, CMPTHREAD *t) {
    if (!r) return;
    auto *ref = static_cast<CMPMATTREF *>(r->rec);
    CMPMAT *m = ref ? ref->mat : nullptr;
    if (!m) return;
    uint64_t s1 = 0, s2 = 1, pos;
    if (r->nsubs < 1 || !subnum(r->subs[0], m->dim[0], &s1) ||
        (m->ndim == 2 && (r->nsubs < 2 || !subnum(r->subs[1], m->dim[1], &s2)))) {
        report(t, kBounds, r);
        if (cell(r)) *cell(r) = missing();
        return;
    }
    pos = m->ndim == 2 ? (s1 - 1) * m->dim[1] + s2 : s1;
    char *p = ref->data ? ref->data + ref->offset : nullptr;
    // The two flag tests are independent, so the address may be followed through no, one or two
    // pointers. Each step is skipped once the pointer is null.
    if (p && (ref->mod0 & 0x10)) p = *reinterpret_cast<char **>(p);
    if (p && ((ref->mod1 & 0x40) || !(ref->mod0 & 0x08))) p = *reinterpret_cast<char **>(p);
    // These widths must agree with the types used in both switches below, or the element address
    // would be wrong.
    int size = ref->ctype == 4 ? 2 : (ref->ctype == 5 || ref->ctype == 9) ? 4 : 8;
    if (!cell(r)) return;
    // A null base is not reported: a read gives missing and a store is dropped.
    if (!p) {
        if (r->code == 298) *cell(r) = missing();
        return;
    }
    char *e = p + (pos - 1) * static_cast<uint64_t>(size);
    if (r->code == 298) {
        double v;
        switch (ref->ctype) {
        case 4: v = ref->isunsigned ? *reinterpret_cast<uint16_t *>(e) : *reinterpret_cast<int16_t *>(e); break;
        case 5: v = ref->isunsigned ? *reinterpret_cast<uint32_t *>(e) : *reinterpret_cast<int32_t *>(e); break;
        case 6: v = ref->isunsigned ? static_cast<double>(*reinterpret_cast<uint64_t *>(e))
                                    : static_cast<double>(*reinterpret_cast<int64_t *>(e)); break;
        case 9: v = *reinterpret_cast<float *>(e); break;
        default: v = *reinterpret_cast<double *>(e); break;
        }
        *cell(r) = v;
        return;
    }
    const double v = *cell(r);
    // An integer member keeps 0 for a value it cannot hold.
    auto fits = [&](double lo, double hi) { return !std::isnan(v) && v >= lo && v <= hi; };
    // The range test must come before each integer cast, which is undefined for a NaN or a value
    // out of range. Fractions are cut, so 3.7 is stored as 3, while 70000 in a two-byte member
    // becomes 0.
    switch (ref->ctype) {
    case 4: *reinterpret_cast<int16_t *>(e) = fits(-32768, 32767) ? static_cast<int16_t>(v) : 0; break;
    case 5: *reinterpret_cast<int32_t *>(e) = fits(-2147483648.0, 2147483647.0) ? static_cast<int32_t>(v) : 0; break;
    // The limit lies a little inside the 64-bit range, whose exact upper end a double cannot
    // represent.
    case 6: *reinterpret_cast<int64_t *>(e) = fits(-9.2e18, 9.2e18) ? static_cast<int64_t>(v) : 0; break;
    case 9: *reinterpret_cast<float *>(e) = static_cast<float>(v); break;
    default: *reinterpret_cast<double *>(e) = v; break;
    }
}

}  // extern "C"
