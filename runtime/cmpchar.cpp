// Character run-time routines that generated code calls by name: moves
// between character values and numbers, SUBSTR on either side of an
// assignment, concatenation, comparison, the character IN operator, the
// character maximum and minimum, and formatted conversion into a character
// target.
//
// The operation's result symbol (slot 0) says what the target is: a literal
// (never written), a varying value (Subtype 128, grown up to its maxlen), a
// temporary (Kind 't', grown up to 32,767 bytes) or a fixed value
// (blank-padded to its room).  Every routine keeps three invariants, whatever
// the lengths it is given: no byte is written past a target's room, curlen
// never exceeds the bytes at data, and in a multi-byte session no cut falls
// inside a character.  In a multi-byte session (the default UTF-8 is one)
// the routine table binds the character-counting variants of MOVECC,
// CMPSUBSTR and CONCAT; the byte variants still hand over to them for a
// value whose encoding is multi-byte, so that neither can split a character.
#include "runtime/cmpchar.h"

#include <cmath>
#include <cstring>

#include "qkeaa.h"
#include "qknls.h"
#include "runtime/cmperr.h"
#include "runtime/cmpfmt.h"
#include "runtime/cmppdvaddr.h"

namespace {

constexpr int64_t kScratch = 32;   // room of a number's text
constexpr int64_t kLocalMax = 256; // formats' stack buffers before the pool is used
constexpr double kWholeMax = 9007199254740992.0; // 2^53: every whole number up to it is a double

double missing() {
    const uint64_t b = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

CMPSYM *slot(const CMPOP *op, int i) {
    return op && i >= 0 && static_cast<uint32_t>(i) <= op->nslots ? op->slot[i] : nullptr;
}

bool literal(const CMPSYM *s) { return s && s->kind == 'l'; }
bool varying(const CMPSYM *s) { return s && s->subtype == 128; }
bool temporary(const CMPSYM *s) { return s && s->kind == 't' && s->subtype != 128; }
bool growable(const CMPSYM *s) { return varying(s) || temporary(s); }

int64_t len(const X_STRING *x) { return x && x->data && x->curlen > 0 ? x->curlen : 0; }

// Room at data: alloclen, or maxlen for a value that is not varying.
int64_t room(const X_STRING *x, bool vary) {
    if (!x || !x->data) return 0;
    if (x->alloclen > 0) return x->alloclen;
    return vary ? 0 : (x->maxlen > 0 ? x->maxlen : 0);
}

QKStrHandle *handle(const X_STRING *x, GCMP *ctx) {
    if (x && x->smh) return static_cast<QKStrHandle *>(x->smh);
    return ctx ? static_cast<QKStrHandle *>(ctx->strh) : nullptr;
}

bool multibyte(QKStrHandle *h) { return h && h->encClass != 0 && h->charCount && h->charOffset; }

void blank(QKStrHandle *h, char *p, int64_t n) {
    if (n <= 0 || !p) return;
    if (h && h->encClass != 0 && h->blankFill) h->blankFill(h, p, static_cast<size_t>(n));
    else std::memset(p, ' ', static_cast<size_t>(n));
}

// Characters of text (bytes in a single-byte session).
int64_t chars(QKStrHandle *h, const char *p, int64_t n) {
    if (n <= 0) return 0;
    return multibyte(h) ? static_cast<int64_t>(h->charCount(h, p, static_cast<size_t>(n))) : n;
}

// Byte offset after k characters (the length when the text is shorter).
int64_t offsetOf(QKStrHandle *h, const char *p, int64_t n, int64_t k) {
    if (k <= 0 || n <= 0) return 0;
    if (!multibyte(h)) return k < n ? k : n;
    return static_cast<int64_t>(h->charOffset(h, p, static_cast<size_t>(n), static_cast<size_t>(k)));
}

// The longest prefix of at most max bytes that ends on a character boundary.
int64_t fit(QKStrHandle *h, const char *p, int64_t n, int64_t max, bool mb) {
    if (max >= n) return n;
    if (max <= 0) return 0;
    if (!mb) return max;
    return static_cast<int64_t>(cmppdv_boundedlen(h, p, static_cast<size_t>(n), static_cast<size_t>(max)));
}

void grow(CMPTHREAD *t, X_STRING *x, CMPSYM *sym, int64_t n) {
    if (growable(sym) && room(x, varying(sym)) < n) cmppdv_growString(t, x, sym, n);
}

void terminate(X_STRING *x, bool vary) {
    if (vary && x->data && x->curlen < x->alloclen) x->data[x->curlen] = 0;
}

QKPool *pool(CMPTHREAD *t) { return t && t->m ? t->m->pool : nullptr; }

// A scratch block from the thread's pool, given back on scope exit; small
// sizes use the stack.
class Scratch {
public:
    Scratch(CMPTHREAD *t, int64_t n) : pool_(pool(t)) {
        if (n <= static_cast<int64_t>(sizeof local_)) {
            p_ = local_;
        } else if (pool_) {
            p_ = static_cast<char *>(pool_->alloc(pool_, static_cast<size_t>(n), 0));
            heap_ = p_ != nullptr;
        }
    }
    ~Scratch() {
        if (heap_) pool_->free(pool_, p_);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    char *get() const { return p_; }

private:
    QKPool *pool_;
    char *p_ = nullptr;
    bool heap_ = false;
    char local_[kLocalMax];
};

// The first position in [i, n) where p holds something other than a
// blank, or n; eight bytes at a time while they are all blanks.
[[gnu::always_inline]] inline int64_t skipblanks(const char *p, int64_t i, int64_t n) {
    constexpr uint64_t kBlanks = 0x2020202020202020ull;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w != kBlanks) break;
    }
    while (i < n && p[i] == ' ') ++i;
    return i;
}

// Byte comparison with the shorter value padded with blanks: negative, 0 or
// positive, its size the position of the first difference.  Equal stretches
// and blank tails are passed eight bytes at a time.
int64_t compare(const char *a, int64_t la, const char *b, int64_t lb) {
    const int64_t n = la < lb ? la : lb;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t wa, wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if (wa != wb) break;
    }
    for (; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca < cb ? -(i + 1) : i + 1;
    }
    if (la > n) {
        i = skipblanks(a, n, la);
        if (i < la) return static_cast<unsigned char>(a[i]) < ' ' ? -(i + 1) : i + 1;
    } else if (lb > n) {
        i = skipblanks(b, n, lb);
        if (i < lb) return static_cast<unsigned char>(b[i]) < ' ' ? i + 1 : -(i + 1);
    }
    return 0;
}

[[gnu::always_inline]] inline int64_t compareX(const X_STRING *a, const X_STRING *b, bool truncated) {
    int64_t la = len(a), lb = len(b);
    if (truncated) la = lb = la < lb ? la : lb;
    return compare(a ? a->data : nullptr, la, b ? b->data : nullptr, lb);
}

int relation(int code, int64_t c) {
    switch (code) {
    case 42: case 48: return c < 0;
    case 43: case 49: return c <= 0;
    case 44: case 50: return c == 0;
    case 45: case 51: return c != 0;
    case 46: case 52: return c > 0;
    case 47: case 53: return c >= 0;
    default: return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
}

bool okFormat(QKStatus st) { return st == QK_OK || st == 0x803FE816u; }

// The number in the default format, width w right-aligned, into buf (room
// at least w); the written length, or -1 when it cannot be formatted.
int64_t bestText(GCMP *ctx, double v, int w, char *buf, int room) {
    int n = 0;
    QKStatus st = cmpfmt_best(ctx, v, w, buf, room, &n);
    return okFormat(st) ? n : -1;
}

GCMP *gcmpOf(CMPTHREAD *t, GCMP *ctx) { return ctx ? ctx : (t && t->ctx ? t->ctx->gcmp : nullptr); }

void convError(CMPTHREAD *t, QKStatus code, int voffset, CMPSTMT *st, CMPOP *op) {
    if (t) cmpqkg_err(t, code, voffset, st, op, RSLTS_NONE, 0);
}

// MOVECC, both variants.
void movecc(GCMP *ctx, CMPTHREAD *t, X_STRING *src, X_STRING *dst, CMPOP *op, bool mb) {
    CMPSYM *res = slot(op, 0);
    if (!dst || literal(res) || src == dst) return;
    QKStrHandle *h = handle(src, ctx);
    const bool vary = varying(res), grows = growable(res);
    int64_t n = len(src);
    if (mb && n > 0) {
        // Held to the target's character limit first.
        // (a temporary has no limit of its own: its bytes are bounded by its room).
        const int64_t limit = res && res->maxchars > 0 ? res->maxchars : (temporary(res) ? -1 : dst->maxlen);
        if (limit >= 0 && chars(h, src->data, n) > limit) n = offsetOf(h, src->data, n, limit);
    }
    grow(t, dst, res, n);
    const int64_t r = room(dst, vary);
    if (!dst->data) return;
    const int64_t placed = fit(h, src ? src->data : nullptr, n, r, mb);
    if (placed > 0) std::memmove(dst->data, src->data, static_cast<size_t>(placed));
    if (grows) {
        dst->curlen = placed;
        terminate(dst, vary);
        return;
    }
    blank(h, dst->data + placed, r - placed);
    dst->curlen = dst->curlen >= dst->maxlen ? r : placed;
}

// SUBSTR= of the multi-byte variant: characters k to k + n - 1 of the target
// are replaced by the n characters of the piece (S, cut to l characters or
// padded with blanks to l), and the characters after them follow.  A piece
// whose characters take more or fewer bytes than those it replaces moves
// the rest of the value; the value is cut to its room on a whole character.
// The target's text is the whole room of a fixed value (blank-padded), its
// current text for a varying one (blank-extended up to position k).
double substrAssignChars(CMPTHREAD *t, X_STRING *x, CMPSYM *xsym, X_STRING *S, int64_t k, bool haslen, double ld,
                         QKStrHandle *h) {
    const bool vary = varying(xsym);
    const int64_t slen = len(S);
    const int64_t scount = chars(h, S->data, slen);
    int64_t pieceChars = scount, pieceBytes = slen, pad = 0;
    if (haslen) {
        if (ld < static_cast<double>(scount)) {
            pieceChars = static_cast<int64_t>(ld);
            pieceBytes = offsetOf(h, S->data, slen, pieceChars);
        } else if (ld > static_cast<double>(scount)) {
            // Padding beyond the room is never placed: at most the room's bytes.
            const int64_t maxroom = vary ? x->maxlen : room(x, false);
            const double p = ld - static_cast<double>(scount);
            pad = p < static_cast<double>(maxroom) ? static_cast<int64_t>(p) : maxroom;
        }
    }
    int64_t r = room(x, vary);
    const int64_t textlen = vary ? (len(x) < r ? len(x) : r) : r;
    const int64_t have = chars(h, x->data, textlen);
    const int64_t gap = k - 1 > have ? k - 1 - have : 0;  // blanks before position k
    if (!vary && gap > 0) return missing();                 // beyond a fixed value's room
    const int64_t prefix = gap > 0 ? textlen : offsetOf(h, x->data, textlen, k - 1);
    const int64_t replaced = pieceChars + pad;
    const int64_t restFrom = gap > 0 ? textlen : prefix + offsetOf(h, x->data + prefix, textlen - prefix, replaced);
    const int64_t rest = textlen - restFrom;
    const int64_t total = prefix + gap + pieceBytes + pad + rest;
    if (vary) {
        grow(t, x, xsym, total);
        r = room(x, true);
        if (!x->data) return missing();
    }
    if (prefix + gap >= r) return missing();
    Scratch buf(t, total);
    char *out = buf.get();
    if (!out) {
        convError(t, QKCMP_RTERR_DUNVMEM, 0, t ? t->st : nullptr, nullptr);
        return missing();
    }
    std::memcpy(out, x->data, static_cast<size_t>(prefix));
    blank(h, out + prefix, gap);
    if (pieceBytes > 0) std::memcpy(out + prefix + gap, S->data, static_cast<size_t>(pieceBytes));
    blank(h, out + prefix + gap + pieceBytes, pad);
    if (rest > 0) std::memcpy(out + prefix + gap + pieceBytes + pad, x->data + restFrom, static_cast<size_t>(rest));
    const int64_t placed = fit(h, out, total, r, true);
    std::memcpy(x->data, out, static_cast<size_t>(placed));
    const int64_t written = prefix + gap + pieceBytes + pad;  // end of the piece and its padding
    if (vary) {
        x->curlen = placed;
        terminate(x, true);
    } else {
        blank(h, x->data + placed, r - placed);
        if (pad > 0) x->curlen = x->maxlen < r ? x->maxlen : r;
        else if (x->curlen < written) x->curlen = written < r ? written : r;
    }
    return 0.0;
}

// SUBSTR and SUBSTR=, both variants: positions and lengths count
// characters in a multi-byte session, rooms count bytes and cuts fall on
// whole characters.
double substr(GCMP *ctx, CMPTHREAD *t, void *target, X_STRING *S, double p, double l, CMPOP *op, bool mb) {
    CMPSYM *res = slot(op, 0);
    const bool numeric = res && res->type == 'n';
    const bool assign = op && op->code == 249;
    const bool haslen = op && op->nargs >= 3;
    const int64_t slen = len(S);
    if (temporary(res) && slen == 0 && !assign) {
        if (numeric) return missing();
        auto *x = static_cast<X_STRING *>(target);
        if (x) {
            x->curlen = 0;
            if (x->data && room(x, false) > 0) x->data[0] = 0;
        }
        return 0.0;
    }
    if (literal(res) || !target) return missing();
    if (slen == 0) return missing();
    QKStrHandle *h = handle(S, ctx);

    // A numeric result is built in a scratch value and read as a number.
    char scratchData[kScratch + 1];
    X_STRING scratch{};
    X_STRING *x;
    CMPSYM *xsym = res;
    if (numeric && !assign) {
        scratch.maxlen = scratch.curlen = scratch.alloclen = kScratch;
        scratch.data = scratchData;
        scratch.cei = ctx ? ctx->cei : 0;
        scratch.smh = h;
        x = &scratch;
        xsym = nullptr;
    } else {
        x = static_cast<X_STRING *>(target);
    }
    const bool vary = varying(xsym), temp = temporary(xsym);
    auto invalid = [&]() -> double {
        if (numeric) {
            if (!assign) *static_cast<double *>(target) = missing();
            return missing();
        }
        if (assign) return missing();
        if (vary) {
            x->curlen = 0;
            terminate(x, true);
        } else if (temp) {
            grow(t, x, xsym, 1);
            if (x->data && room(x, false) >= 1) {
                x->data[0] = ' ';
                x->curlen = 1;
            } else {
                x->curlen = 0;
            }
        } else if (x->data) {
            const int64_t r = room(x, false);
            blank(h, x->data, r);
            x->curlen = r;
        }
        return missing();
    };

    // Position and length are checked as doubles before they are converted:
    // beyond 2^53 (or infinite) they are invalid like a missing one.
    if (std::isnan(p) || p < 1.0) return assign ? missing() : invalid();
    const double kd = std::trunc(p);
    if (kd > kWholeMax) return assign ? missing() : invalid();
    const auto k = static_cast<int64_t>(kd);
    double ld = 0;
    if (haslen) {
        if (std::isnan(l) || std::isinf(l) || std::fabs(l) > kWholeMax) return assign ? missing() : invalid();
        ld = std::trunc(l);
        if (mb && ld < 1.0) return assign ? missing() : invalid();
    }
    const int64_t scount = chars(h, S->data, slen);

    if (!assign) {
        if (k > scount) return invalid();
        const int64_t from = offsetOf(h, S->data, slen, k - 1);
        const int64_t hchars = scount - k + 1;
        int64_t mchars = hchars;
        if (haslen) mchars = ld < static_cast<double>(hchars) ? static_cast<int64_t>(ld) : hchars;
        if (mchars <= 0) return invalid();
        const int64_t mbytes = offsetOf(h, S->data + from, slen - from, mchars);
        grow(t, x, xsym, mbytes);
        const int64_t r = room(x, vary);
        if (!x->data) return invalid();
        const int64_t o = fit(h, S->data + from, mbytes, r, mb);
        if (o <= 0) return invalid();
        std::memmove(x->data, S->data + from, static_cast<size_t>(o));
        if (vary || temp) {
            x->curlen = o;
            terminate(x, vary);
        } else {
            blank(h, x->data + o, r - o);
            x->curlen = r;
        }
        if (numeric) {
            x->curlen = kScratch;
            double v = cmpqkg_zmovecn(ctx, t, x, op, t ? t->st : nullptr, 0);
            *static_cast<double *>(target) = v;
            return v;
        }
        return 0.0;
    }

    // SUBSTR=: S is written into the target from position k on.
    if (!x || !x->data) return missing();
    if (mb) return substrAssignChars(t, x, xsym, S, k, haslen, ld, h);
    const int64_t r = room(x, vary);
    const int64_t cur = len(x) < r ? len(x) : r;
    const int64_t at = k - 1;
    if (at >= r) return missing();
    const int64_t left = r - at;
    int64_t m = slen;
    if (haslen) {
        if (ld <= 0) return missing();
        if (ld < static_cast<double>(scount)) m = offsetOf(h, S->data, slen, static_cast<int64_t>(ld));
    }
    const int64_t o = fit(h, S->data, m, left, mb);
    if (o <= 0) return missing();
    // A varying value written past its end: the gap is blanks, not old bytes.
    if (vary && at > cur) blank(h, x->data + cur, at - cur);
    std::memmove(x->data + at, S->data, static_cast<size_t>(o));
    if (vary && at + o > x->curlen) {
        x->curlen = at + o;
        terminate(x, true);
    }
    if (haslen && ld > static_cast<double>(scount) && left > o) {
        // The piece padded with blanks to l characters, within the room.
        const double pad = ld - static_cast<double>(scount);
        const int64_t upto = static_cast<double>(slen) + pad < static_cast<double>(left)
                                 ? slen + static_cast<int64_t>(pad)
                                 : left;
        blank(h, x->data + at + o, upto - o);
        if (vary) {
            if (at + upto > x->curlen) x->curlen = at + upto;
            terminate(x, true);
        } else {
            x->curlen = x->maxlen < r ? x->maxlen : r;
        }
    }
    return 0.0;
}

// CONCAT, both variants.
double concat(GCMP *ctx, CMPTHREAD *t, void *target, X_STRING *A, X_STRING *B, CMPOP *op, bool mb) {
    CMPSYM *res = slot(op, 0);
    if (!target) return missing();
    const bool numeric = res && res->type == 'n';
    const int64_t la = len(A), lb = len(B);
    QKStrHandle *h = handle(A ? A : B, ctx);
    auto *x = numeric ? nullptr : static_cast<X_STRING *>(target);
    const bool vary = varying(res);
    const bool self = x && (x == A || x == B);
    // Growing keeps the bytes, so an operand that is the target stays whole.
    if (x && growable(res)) grow(t, x, res, la + lb);
    int64_t r;
    if (numeric) r = kScratch;
    else r = room(x, vary);
    if (x && !x->data) return 0.0;
    // A result that is one of its operands is built apart first, in a block
    // as large as the room, so that no long value is cut short.
    Scratch buf(t, numeric ? kScratch : (self ? r : 0));
    char *out = numeric || self ? buf.get() : x->data;
    if (!out) {
        if (self) convError(t, QKCMP_RTERR_DUNVMEM, 0, t ? t->st : nullptr, op);
        return numeric ? missing() : 0.0;
    }
    // Character limit of the multi-byte variant.
    int64_t limit = -1;
    if (mb) {
        if (res && res->maxchars > 0) limit = res->maxchars;
        else if (!numeric) limit = temporary(res) ? -1 : x->maxlen;
        else limit = res && res->size != 0 ? (res->size < 0 ? -res->size : res->size) : kScratch;
    }
    int64_t na = la, nb = lb;
    if (limit >= 0) {
        const int64_t ca = chars(h, A->data, la);
        if (ca >= limit) {
            na = offsetOf(h, A->data, la, limit);
            nb = 0;
        } else if (lb > 0 && chars(h, B->data, lb) > limit - ca) {
            nb = offsetOf(h, B->data, lb, limit - ca);
        }
    }
    na = fit(h, A ? A->data : nullptr, na, r, mb);
    nb = fit(h, B ? B->data : nullptr, nb, r - na, mb);
    if (na > 0) std::memmove(out, A->data, static_cast<size_t>(na));
    if (nb > 0) std::memmove(out + na, B->data, static_cast<size_t>(nb));
    const int64_t placed = na + nb;
    if (!vary) {
        // Bytes past the result symbol's own length are never read: the fill
        // stops there rather than at a 32,767-byte scratch room.
        int64_t fillTo = r;
        if (!numeric && res && res->size > 0 && res->size < fillTo) fillTo = res->size;
        if (fillTo > placed) blank(h, out + placed, fillTo - placed);
    }
    if (numeric) {
        X_STRING s{};
        s.maxlen = s.curlen = s.alloclen = kScratch;
        s.data = out;
        s.smh = h;
        const double v = cmpqkg_zmovecn(ctx, t, &s, op, t ? t->st : nullptr, 0);
        *static_cast<double *>(target) = v;
        return v;
    }
    if (self) std::memcpy(x->data, out, static_cast<size_t>(placed > r ? r : placed));
    x->curlen = placed;
    terminate(x, vary);
    return 0.0;
}

}  // namespace

extern "C" {

void cmpqkg_zmovecc(GCMP *ctx, CMPTHREAD *t, X_STRING *src, X_STRING *dst, CMPOP *op) {
    movecc(ctx, t, src, dst, op, multibyte(handle(src, ctx)));
}

void cmpqkg_zmcc_wc(GCMP *ctx, CMPTHREAD *t, X_STRING *src, X_STRING *dst, CMPOP *op) {
    movecc(ctx, t, src, dst, op, true);
}

void cmpqkg_zmovenc(GCMP *ctx, CMPTHREAD *t, double v, void *target, CMPOP *op, CMPSTMT *st, int voffset) {
    CMPSYM *res = slot(op, 0);
    auto *x = static_cast<X_STRING *>(target);
    if (!x || literal(res)) return;
    ctx = gcmpOf(t, ctx);
    const bool vary = varying(res), grows = growable(res);
    const int64_t prev = x->curlen;
    // The text is made to fit the target's own length (BEST picks a shorter
    // form).  A temporary's length is the one its symbol was made with (12
    // for a number used as a character operand): its data may have grown
    // for an earlier value, but the number is still formatted in that width.
    const int64_t own = temporary(res) && res->size > 0 ? res->size : x->maxlen;
    int w = static_cast<int>(kScratch);
    if (own >= 1 && own < kScratch) w = static_cast<int>(own);
    char buf[kScratch + 1];
    int64_t n = bestText(ctx, v, w, buf, static_cast<int>(kScratch));
    const char *text = buf;
    if (n >= 0) {
        while (n > 0 && *text == ' ') ++text, --n;
        grow(t, x, res, n);
        const int64_t r = room(x, vary);
        // A text that does not fit is never cut: it fails like an
        // unformattable value and shows asterisks.
        if (x->data && n <= r) {
            if (grows) {
                std::memcpy(x->data, text, static_cast<size_t>(n));
                x->curlen = n;
                terminate(x, vary);
            } else {
                std::memset(x->data, ' ', static_cast<size_t>(r - n));
                std::memcpy(x->data + (r - n), text, static_cast<size_t>(n));
                x->curlen = r;
            }
            return;
        }
    }
    convError(t, QKCMP_RTERR_N_TO_C, voffset, st, op);
    if (prev < x->maxlen || grows) {
        grow(t, x, res, 1);
        if (x->data && room(x, vary) >= 1) {
            x->data[0] = '*';
            x->curlen = 1;
            terminate(x, vary);
        }
    } else if (x->data) {
        const int64_t r = room(x, vary);
        std::memset(x->data, '*', static_cast<size_t>(r));
        x->curlen = r;
    }
}

double cmpqkg_zmovecn(GCMP *ctx, CMPTHREAD *t, X_STRING *src, CMPOP *op, CMPSTMT *st, int voffset) {
    int64_t n = len(src);
    if (n == 0) return missing();
    const char *p = src->data;
    while (n > 0 && (*p == ' ' || *p == '\0')) ++p, --n;
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
    if (n == 0) return missing();
    if (n > kScratch) {
        convError(t, QKCMP_RTERR_C_TO_N, voffset, st, op);
        return missing();
    }
    double v = 0;
    if (cmpfmt_readnum(gcmpOf(t, ctx), p, static_cast<size_t>(n), &v) != QK_OK) {
        convError(t, QKCMP_RTERR_C_TO_N, voffset, st, op);
        return missing();
    }
    return v;
}

double cmpqkg_substr(GCMP *ctx, CMPTHREAD *t, void *target, X_STRING *src, double pos, double length, CMPOP *op,
                     CMPSTMT *) {
    return substr(ctx, t, target, src, pos, length, op, multibyte(handle(src, ctx)));
}

double cmpqkg_substr_wc(GCMP *ctx, CMPTHREAD *t, void *target, X_STRING *src, double pos, double length, CMPOP *op,
                        CMPSTMT *) {
    return substr(ctx, t, target, src, pos, length, op, multibyte(handle(src, ctx)));
}

double cmpqkg_concat(GCMP *ctx, CMPTHREAD *t, void *target, X_STRING *a, X_STRING *b, CMPOP *op, CMPSTMT *) {
    return concat(ctx, t, target, a, b, op, multibyte(handle(a ? a : b, ctx)));
}

double cmpqkg_concat_wc(GCMP *ctx, CMPTHREAD *t, void *target, X_STRING *a, X_STRING *b, CMPOP *op, CMPSTMT *) {
    return concat(ctx, t, target, a, b, op, multibyte(handle(a ? a : b, ctx)));
}

int cmpqkg_compchar(X_STRING *a, X_STRING *b, GCMP *, CMPOP *op) {
    const int code = op ? op->code : 0;
    const int64_t c = compareX(a, b, code >= 48);
    if (code >= 42 && code <= 53) return relation(code, c);
    return c < -0x7FFFFFFF ? -0x7FFFFFFF : (c > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(c));
}

int cmpqkg_inchar(GCMP *ctx, CMPTHREAD *t, CMPOP *op, int voffset) {
    if (!op) return 0;
    ctx = gcmpOf(t, ctx);
    const int code = op->code;
    const bool truncated = code == 64 || code == 65;
    const bool wantIn = code == 58 || code == 64;
    const int count = op->nargs;
    CMPSYM *vs = slot(op, 1);
    auto *v = vs ? reinterpret_cast<X_STRING *>(cmp_pdvaddr(vs, t, voffset)) : nullptr;
    bool found = false;
    auto *table = static_cast<uint32_t>(count) + 1 <= op->nslots
                      ? reinterpret_cast<CMPINTABLE *>(op->slot[count + 1])
                      : nullptr;
    if (table && table->container && table->keybufs && !truncated) {
        auto *c = static_cast<QKEaaTable *>(table->container);
        const int64_t w = table->keylen;
        int64_t n = len(v);
        while (n > 0 && v->data[n - 1] == ' ') --n;
        if (n <= w) {
            char *key = static_cast<char *>(table->keybufs) + (t ? t->threadn : 0) * w;
            std::memset(key, ' ', static_cast<size_t>(w));
            if (n > 0) std::memcpy(key, v->data, static_cast<size_t>(n));
            found = c->find && c->find(c, key) == 1;
        }
    } else {
        for (int i = 2; i <= count && !found; ++i) {
            CMPSYM *s = slot(op, i);
            if (!s) continue;
            char *addr = cmp_pdvaddr(s, t, voffset);
            if (!addr) continue;
            if (s->type == 'n') {
                char buf[kScratch + 1];
                const int64_t n = bestText(ctx, *reinterpret_cast<double *>(addr), static_cast<int>(kScratch), buf,
                                           static_cast<int>(kScratch));
                if (n < 0) continue;
                int64_t la = len(v), lb = n;
                if (truncated) la = lb = la < lb ? la : lb;
                found = compare(v ? v->data : nullptr, la, buf, lb) == 0;
            } else {
                found = compareX(v, reinterpret_cast<X_STRING *>(addr), truncated) == 0;
            }
        }
    }
    return wantIn ? found : !found;
}

void cmpqkg_cminmax(GCMP *, CMPTHREAD *t, X_STRING *dst, X_STRING *a, X_STRING *b, CMPOP *op) {
    CMPSYM *res = slot(op, 0);
    if (!dst || literal(res)) return;
    const int code = op ? op->code : 28;
    const int64_t c = compareX(a, b, false);
    X_STRING *chosen = (c < 0 && code == 29) || c == 0 || (c > 0 && code == 28) ? a : b;
    const int64_t n = len(chosen);
    const bool vary = varying(res);
    grow(t, dst, res, n);
    if (!dst->data) return;
    const int64_t r = room(dst, vary);
    QKStrHandle *h = handle(chosen, nullptr);
    const int64_t o = fit(h, chosen ? chosen->data : nullptr, n, r, multibyte(h));
    if (o > 0 && dst != chosen) std::memmove(dst->data, chosen->data, static_cast<size_t>(o));
    if (growable(res) || o >= r) {
        dst->curlen = o;
        terminate(dst, vary);
    } else {
        blank(h, dst->data + o, r - o);
        dst->curlen = r;
    }
}

void cmpqkg_putf(CMPTHREAD *t, double v, X_STRING *src, X_STRING *dst, CMPOP *op, CMPSTMT *st) {
    CMPSYM *res = slot(op, 0);
    if (!dst || literal(res)) return;
    GCMP *ctx = gcmpOf(t, nullptr);
    const bool vary = varying(res), temp = temporary(res), grows = growable(res);
    QKStrHandle *h = handle(dst, ctx);
    // The format operand: the format its information record keeps loaded,
    // with its width and decimals.
    struct {
        const QKFormat *format = nullptr;
        int width = -1, decimals = 0;
    } fa;
    CMPSYM *fs = slot(op, 2);
    const bool hasFormat =
        fs && fs->info && cmpfmt_ofinfo(ctx, fs->info, &fa.format, &fa.width, &fa.decimals) == 0 && fa.format;
    const int width = hasFormat ? fa.width : -1;
    CMPSYM *vsym = slot(op, 1);
    const bool numeric = vsym ? vsym->type != 'c' : !src;
    if (!grows && dst->data) {
        const int64_t r = room(dst, false);
        blank(h, dst->data, dst->maxlen < r ? dst->maxlen : r);
    }
    const int64_t slen = len(src);
    if (width < 1 || vary) grow(t, dst, res, width >= 1 ? width : (numeric ? kScratch : slen));
    else if (temp) grow(t, dst, res, width);
    if (!dst->data) return;
    const int64_t r = room(dst, vary);
    auto fail = [&]() {
        convError(t, QKCMP_RTERR_N_TO_C, 0, st, op);
        const int64_t n = grows ? (r >= 1 ? 1 : 0) : r;
        blank(h, dst->data, n);
        dst->curlen = n;
        terminate(dst, vary);
    };
    int64_t placed = 0;
    if (numeric) {
        const QKFormat *fmt = hasFormat && !(fa.format->flags & QKFMT_CHARACTER) ? fa.format : nullptr;
        CMPFMTCTX *fc = cmpfmt_ctx(ctx);
        if (!fmt) fmt = fc ? fc->best : nullptr;
        int w = width >= 1 ? width : (fmt ? fmt->lead.defWidth : 12);
        // The value is formatted in the width the target can hold: a number
        // too wide for it shows the format's short form or asterisks.
        if (w > r) w = static_cast<int>(r);
        if (!fmt || w < 1) return fail();
        QKFmtWork work{};
        int n = 0;
        QKStatus s = cmpfmt_FormatThreadSafe(fmt, &work, &v, w, hasFormat ? fa.decimals : 0, 8, dst->data,
                                             static_cast<int>(r), 0, fc ? &fc->locale : nullptr, &n, nullptr);
        if (!okFormat(s)) return fail();
        placed = n;
    } else if (hasFormat && slen > 0) {
        int w = width >= 1 ? width : static_cast<int>(slen < r ? slen : r);
        if (w > r) w = static_cast<int>(r);
        CMPFMTCTX *fc = cmpfmt_ctx(ctx);
        QKFmtWork work{};
        int n = 0;
        QKStatus s = cmpfmt_FormatThreadSafe(fa.format, &work, src->data, w, fa.decimals, static_cast<int>(slen),
                                             dst->data, static_cast<int>(r), 0, fc ? &fc->locale : nullptr, &n,
                                             nullptr);
        if (!okFormat(s)) return fail();
        placed = n;
        while (placed > 0 && dst->data[placed - 1] == ' ') --placed;
    } else if (hasFormat) {
        // An empty text.
        if (vary) {
            dst->curlen = 0;
            terminate(dst, true);
        } else {
            int64_t n = dst->maxlen < r ? dst->maxlen : r;
            if (temp && width >= 1 && width < n) n = width;
            blank(h, dst->data, n);
            dst->curlen = n;
        }
        return;
    } else {
        placed = fit(h, src ? src->data : nullptr, slen, r, multibyte(h));
        if (placed > 0 && src->data != dst->data) std::memmove(dst->data, src->data, static_cast<size_t>(placed));
    }
    if (grows) {
        dst->curlen = placed;
        terminate(dst, vary);
    } else {
        blank(h, dst->data + placed, r - placed);
        dst->curlen = r;
    }
}

}  // extern "C"
