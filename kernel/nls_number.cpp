// nls_number.cpp - number readers and writers of a locale (wide text and
// UTF-8) and the date and time texts of the UTF-8 locale object.
//
// The locale's decimal and grouping separators come from ICU's locale data
// once, when the locale's objects are made; reading and writing is done here
// with std::from_chars / std::to_chars, which are exact and need no locks.
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "kernel/nls_internal.h"
#include "qkcivil.h"

namespace qknls {
namespace {

// Both objects carry their locale in their first (kernel-private) word.
inline LocaleObjs *fromNumber(QKNumber *n) { return static_cast<LocaleObjs *>(n->kernel_private); }
// The cast relies on makeLocaleWith having stored the address of the enclosing LocaleObjs in
// kernel_private. A record filled in any other way must not reach these functions.
inline LocaleObjs *fromU8(QKU8Locale *l) { return static_cast<LocaleObjs *>(l->kernel_private); }

// Reads one character of the text: wide text directly, UTF-8 with its
// multi-byte separators (the separators of some locales are not ASCII).
template <typename Ch>
struct Cursor {
    const Ch *p;
    // Both len and i count units of Ch, so for UTF-8 they are bytes, not characters. Callers
    // advance i by the width that peek reports.
    size_t len, i = 0;
    bool atEnd() const { return i >= len; }
    // Must not be called at the end of the text, since the first unit is read without a check;
    // callers test atEnd first. The position does not move, so a caller can look at a character
    // and leave it in place.
    char32_t peek(size_t *width) const {
        if constexpr (sizeof(Ch) == 4) { *width = 1; return (char32_t)p[i]; }
        else {
            auto *b = reinterpret_cast<const unsigned char *>(p) + i;
            size_t n = len - i;
            unsigned c = b[0];
            if (c < 0x80 || n < 2) { *width = 1; return c; }
            // For example, the bytes C2 A0 give 2 << 6 | 0x20 = 0xA0, the no-break space.
            if ((c & 0xE0) == 0xC0) { *width = 2; return (c & 0x1F) << 6 | (b[1] & 0x3F); }
            if ((c & 0xF0) == 0xE0 && n >= 3) {
                *width = 3;
                // For example, E2 80 AF gives 0x2000 | 0 | 0x2F = 0x202F, the narrow no-break
                // space.
                return (c & 0x0F) << 12 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F);
            }
            *width = 1;
            // Other bytes, four-byte sequences among them, are stepped over one at a time as
            // U+FFFD, which is neither a digit nor a blank, so a number ends there.
            return 0xFFFD;
        }
    }
};

inline bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

// Double takes the locale's decimal separator and an exponent but no grouping. Grouped takes
// digits with the locale's grouping separator between them, Plain digits alone, and Hex
// hexadecimal digits with an optional 0x.
enum class NumKind { Double, Grouped, Plain, Hex };

// Collects the number at the cursor as ASCII into `buf` (separators made
// '.' and grouping dropped).  Returns false when no digits are there.
template <typename Ch>
bool collect(Cursor<Ch> &c, const LocaleObjs &loc, NumKind kind, char *buf, size_t cap,
             size_t &blen, bool &neg) {
    size_t w;
    blen = 0;
    neg = false;
    while (!c.atEnd() && isBlank(c.peek(&w))) c.i += w;
    if (c.atEnd()) return false;
    char32_t ch = c.peek(&w);
    // The sign goes to `neg` and not into `buf`, so the callers convert a bare magnitude. Blanks
    // after the sign are not skipped: "- 5" has no digit where one is expected and is refused.
    if (ch == U'+' || ch == U'-') { neg = ch == U'-'; c.i += w; }
    if (kind == NumKind::Hex && c.i + 1 < c.len) {
        size_t w2;
        // The lookahead runs on a copy of the cursor, which replaces the real one only once the
        // whole prefix is confirmed. "0x1F" therefore starts at the 1, while "0xg" keeps its 0 as
        // the number and stops before the x.
        Cursor<Ch> d = c;
        if (d.peek(&w2) == U'0') {
            d.i += w2;
            char32_t x = d.atEnd() ? 0 : d.peek(&w2);
            if (x == U'x' || x == U'X') {
                d.i += w2;
                // "0x" is a prefix only when a hex digit follows.
                char32_t h = d.atEnd() ? 0 : d.peek(&w2);
                if ((h >= U'0' && h <= U'9') || (h >= U'a' && h <= U'f') || (h >= U'A' && h <= U'F'))
                    c = d;
            }
        }
    }
    size_t digits = 0;
    bool dot = false, exp = false;
    while (!c.atEnd()) {
        ch = c.peek(&w);
        bool isDigit = ch >= U'0' && ch <= U'9';
        if (kind == NumKind::Hex)
            isDigit = isDigit || (ch >= U'a' && ch <= U'f') || (ch >= U'A' && ch <= U'F');
        if (isDigit) {
            // One byte stays free for the terminator written at the end. Digits beyond the buffer
            // make the call fail, so a long number is refused and not cut short.
            if (blen + 1 >= cap) return false;
            buf[blen++] = (char)ch;
            ++digits;
            c.i += w;
            continue;
        }
        // The size of the groups is not checked: with ',' as separator both "1,234" and "12,34"
        // collect as "1234". In "12, 5" the comma has no digit after it, so the number ends before
        // the comma.
        if (kind == NumKind::Grouped && ch == loc.group && digits) {
            // A separator counts only between digits.
            Cursor<Ch> d = c;
            d.i += w;
            size_t w2;
            char32_t nx = d.atEnd() ? 0 : d.peek(&w2);
            if (nx >= U'0' && nx <= U'9') { c.i += w; continue; }
            break;
        }
        // Digits are not required before the separator, so ".5" is collected as it stands. A
        // second separator, or one after the exponent, ends the number.
        if (kind == NumKind::Double && !dot && !exp && ch == loc.decimal) {
            if (blen + 1 >= cap) return false;
            buf[blen++] = '.';
            dot = true;
            c.i += w;
            continue;
        }
        // The 'e' goes into `buf` before it is known to start an exponent, and `mark` remembers
        // the length to return to. For "2em" the buffer goes back to "2" and the cursor, never
        // moved, still stands at the e; for "2e-3" the cursor jumps to the 3 and the loop collects
        // it.
        if (kind == NumKind::Double && !exp && digits && (ch == U'e' || ch == U'E')) {
            // An exponent needs digits after its optional sign.
            Cursor<Ch> d = c;
            d.i += w;
            size_t w2, mark = blen;
            // Leaves space for the 'e', a sign and the terminator; the digits of the exponent make
            // their own check.
            if (blen + 2 >= cap) return false;
            buf[blen++] = 'e';
            char32_t s = d.atEnd() ? 0 : d.peek(&w2);
            if (s == U'+' || s == U'-') { buf[blen++] = (char)s; d.i += w2; }
            char32_t nx = d.atEnd() ? 0 : d.peek(&w2);
            if (!(nx >= U'0' && nx <= U'9')) { blen = mark; break; }
            exp = true;
            c = d;
            continue;
        }
        break;
    }
    // The terminator lets readDouble search the buffer with the C string functions.
    buf[blen] = 0;
    return digits > 0;
}

// The rest of the text after the number: blanks only, unless `end` is given.
template <typename Ch>
bool finish(Cursor<Ch> &c, size_t *end) {
    // A caller that passes `end` takes on the rest of the text itself: it gets the offset of the
    // first unit not read, in units of Ch, and whatever follows is no error.
    if (end) { *end = c.i; return true; }
    size_t w;
    while (!c.atEnd() && isBlank(c.peek(&w))) c.i += w;
    return c.atEnd();
}

// Reads in two steps: collect turns the locale's text into plain ASCII, then from_chars converts
// it. `out` is written only on success, and `end` is 0 after a failure. Words such as "inf" and
// "nan" are refused because collect demands a digit.
template <typename Ch>
QKStatus readDouble(const LocaleObjs &loc, const Ch *text, size_t len, double *out, size_t *end) {
    if (end) *end = 0;
    if (!out || (!text && len)) return QK_E_INVALIDARG;
    Cursor<Ch> c{text, len};
    char buf[512];
    size_t blen;
    bool neg;
    // Up to 511 characters fit in the buffer; a longer number is reported as not a number.
    if (!collect(c, loc, NumKind::Double, buf, sizeof buf, blen, neg)) return QK_E_NOTNUMBER;
    double v;
    auto r = std::from_chars(buf, buf + blen, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is out of range.
        if (std::strchr(buf, 'e') && std::strstr(buf, "e-")) v = 0.0;
        else return QK_E_NUMRANGE;
    } else if (r.ec != std::errc() || r.ptr != buf + blen) return QK_E_NOTNUMBER;
    if (!finish(c, end)) return QK_E_NOTNUMBER;
    *out = neg ? -v : v;
    return QK_OK;
}

// Reads the magnitude as an unsigned integer and applies the sign afterwards, so that the lowest
// value of a signed type can be read although its magnitude does not fit that type. Hex digits are
// a magnitude too and not a bit pattern: "FFFFFFFF" is out of range for int32_t.
template <typename T, typename Ch>
QKStatus readInt(const LocaleObjs &loc, const Ch *text, size_t len, T *out, NumKind kind,
                 size_t *end) {
    if (end) *end = 0;
    if (!out || (!text && len)) return QK_E_INVALIDARG;
    Cursor<Ch> c{text, len};
    char buf[256];
    size_t blen;
    bool neg;
    if (!collect(c, loc, kind, buf, sizeof buf, blen, neg)) return QK_E_NOTNUMBER;
    using U = std::make_unsigned_t<T>;
    U mag;
    auto r = std::from_chars(buf, buf + blen, mag, kind == NumKind::Hex ? 16 : 10);
    if (r.ec == std::errc::result_out_of_range) return QK_E_NUMRANGE;
    if (r.ec != std::errc() || r.ptr != buf + blen) return QK_E_NOTNUMBER;
    T v;
    if constexpr (std::is_signed_v<T>) {
        if (neg) {
            // A negative number may be one larger in magnitude than a positive one. For int32_t,
            // 2147483648 passes here and 2147483649 does not.
            if (mag > U(std::numeric_limits<T>::max()) + 1u) return QK_E_NUMRANGE;
            // The negation is done in the unsigned type, where it wraps; negating the lowest value
            // in a signed type would overflow.
            v = T(U(0) - mag);
        } else {
            if (mag > U(std::numeric_limits<T>::max())) return QK_E_NUMRANGE;
            v = T(mag);
        }
    } else {
        // An unsigned type accepts "-0" but no other negative number.
        if (neg && mag) return QK_E_NUMRANGE;
        v = mag;
    }
    // Comes before the store, so trailing text that is refused leaves `out` untouched.
    if (!finish(c, end)) return QK_E_NOTNUMBER;
    *out = v;
    return QK_OK;
}

// Writes ASCII `s` (with '.' as the locale's decimal separator) into the
// caller's buffer: nothing when it does not fit; a terminator when room is left.
template <typename Ch>
QKStatus put(const LocaleObjs &loc, const char *s, size_t n, Ch *buf, size_t room, size_t *written) {
    if (written) *written = 0;
    if (!buf && room) return QK_E_INVALIDARG;
    // The text is built here first because its final length is known only after the separator is
    // encoded; the caller's buffer thus stays unchanged when room is short. The number writers
    // pass at most 64 characters with at most one '.', which grows to three bytes at most, so 96
    // units are enough.
    Ch tmp[96];
    size_t w = 0;
    for (size_t i = 0; i < n; ++i) {
        char32_t ch = (s[i] == '.') ? loc.decimal : (char32_t)(unsigned char)s[i];
        if constexpr (sizeof(Ch) == 4) tmp[w++] = (Ch)ch;
        else {
            if (ch < 0x80) tmp[w++] = (Ch)ch;
            else if (ch < 0x800) { tmp[w++] = Ch(0xC0 | (ch >> 6)); tmp[w++] = Ch(0x80 | (ch & 0x3F)); }
            else {
                tmp[w++] = Ch(0xE0 | (ch >> 12));
                tmp[w++] = Ch(0x80 | ((ch >> 6) & 0x3F));
                tmp[w++] = Ch(0x80 | (ch & 0x3F));
            }
        }
    }
    // An exact fit succeeds without a terminator: "1234" with room 4 fills the buffer, so callers
    // must go by `written`, which does not count the terminator.
    if (w > room) return QK_E_ROOM;
    std::memcpy(buf, tmp, w * sizeof(Ch));
    if (w < room) buf[w] = 0;
    if (written) *written = w;
    return QK_OK;
}

// Flag bit 0x80 selects uppercase hexadecimal of the value's two's complement pattern, without a
// prefix: -1 as int32_t gives "FFFFFFFF". Otherwise the text is decimal, and no grouping
// separators are written.
template <typename T, typename Ch>
QKStatus writeInt(const LocaleObjs &loc, T v, uint32_t flags, Ch *buf, size_t room, size_t *written) {
    char s[32];
    std::to_chars_result r;
    if (flags & 0x80) {
        r = std::to_chars(s, s + sizeof s, std::make_unsigned_t<T>(v), 16);
        for (char *q = s; q < r.ptr; ++q)
            if (*q >= 'a') *q -= 32;
    } else {
        r = std::to_chars(s, s + sizeof s, v);
    }
    return put(loc, s, size_t(r.ptr - s), buf, room, written);
}

// With `digits` above zero the number has that many significant digits at most, capped at 40 so
// that it fits `s`: 1234.5 with 3 digits gives "1.23e+03". With zero or less it is the shortest
// text that reads back as the same double.
template <typename Ch>
QKStatus writeDouble(const LocaleObjs &loc, double v, int digits, Ch *buf, size_t room,
                     size_t *written) {
    char s[64];
    std::to_chars_result r;
    if (digits > 0)
        r = std::to_chars(s, s + sizeof s, v, std::chars_format::general, digits > 40 ? 40 : digits);
    else
        r = std::to_chars(s, s + sizeof s, v);
    if (r.ec != std::errc()) return QK_E_ROOM;
    return put(loc, s, size_t(r.ptr - s), buf, room, written);
}

// ---- wide number object

void nReleaseV(QKNumber *) {}
// Here `out` comes before the text, unlike in the integer readers; readDouble takes it after the
// length.
QKStatus nToDouble(QKNumber *n, double *out, const QKChar *t, size_t len, size_t *end) {
    if (!n) return QK_E_INVALIDARG;
    return readDouble(*fromNumber(n), t, len, out, end);
}
QKStatus nToLong(QKNumber *n, const QKChar *t, size_t len, int64_t *out, size_t *end) {
    if (!n) return QK_E_INVALIDARG;
    return readInt(*fromNumber(n), t, len, out, NumKind::Grouped, end);
}
// Neither mode accepts grouping separators. With `hex` zero, "1,234" reads as 1 when `end` is
// given and is refused when it is not.
QKStatus nToLongBase(QKNumber *n, const QKChar *t, size_t len, int64_t *out, int hex, size_t *end) {
    if (!n) return QK_E_INVALIDARG;
    return readInt(*fromNumber(n), t, len, out, hex ? NumKind::Hex : NumKind::Plain, end);
}
QKStatus nToInt(QKNumber *n, const QKChar *t, size_t len, int32_t *out, size_t *end) {
    if (!n) return QK_E_INVALIDARG;
    return readInt(*fromNumber(n), t, len, out, NumKind::Grouped, end);
}
QKStatus nToIntBase(QKNumber *n, const QKChar *t, size_t len, int32_t *out, int hex, size_t *end) {
    if (!n) return QK_E_INVALIDARG;
    return readInt(*fromNumber(n), t, len, out, hex ? NumKind::Hex : NumKind::Plain, end);
}
QKStatus nIntFormat(QKNumber *n, int32_t v, uint32_t flags, QKChar *buf, size_t room, size_t *w) {
    if (!n) return QK_E_INVALIDARG;
    return writeInt(*fromNumber(n), v, flags, buf, room, w);
}
QKStatus nLongFormat(QKNumber *n, int64_t v, uint32_t flags, QKChar *buf, size_t room, size_t *w) {
    if (!n) return QK_E_INVALIDARG;
    return writeInt(*fromNumber(n), v, flags, buf, room, w);
}
QKStatus nDoubleFormat(QKNumber *n, double v, int digits, QKChar *buf, size_t room, size_t *w) {
    if (!n) return QK_E_INVALIDARG;
    return writeDouble(*fromNumber(n), v, digits, buf, room, w);
}

// ---- UTF-8 locale object

#define U8L(l) (*fromU8(l))
// Nothing to free: the record is a member of LocaleObjs and lives as long as that object does.
void uRelease(QKU8Locale *) {}
QKStatus uToDouble(QKU8Locale *l, const char *t, size_t len, double *out, size_t *end) {
    if (!l) return QK_E_INVALIDARG;
    return readDouble(U8L(l), t, len, out, end);
}
// The flags and the last argument are accepted for the signature's sake and have no effect.
QKStatus uDoubleFormat(QKU8Locale *l, double v, int digits, uint32_t, char *buf, size_t room,
                       size_t *w, void *) {
    if (!l) return QK_E_INVALIDARG;
    return writeDouble(U8L(l), v, digits, buf, room, w);
}
// One template serves the record's integer writers; makeLocaleWith instantiates it for each type,
// signed or unsigned.
template <typename T>
QKStatus uFormat(QKU8Locale *l, T v, uint32_t flags, char *buf, size_t room, size_t *w) {
    if (!l) return QK_E_INVALIDARG;
    return writeInt(U8L(l), v, flags, buf, room, w);
}
// The counterpart of uFormat, with grouping accepted, so "1,234" reads as 1234 where the comma is
// the grouping separator.
template <typename T>
QKStatus uRead(QKU8Locale *l, const char *t, size_t len, T *out, size_t *end) {
    if (!l) return QK_E_INVALIDARG;
    return readInt(U8L(l), t, len, out, NumKind::Grouped, end);
}

// Largest magnitude accepted: years 0-9999.
constexpr double kMaxDays = 2932896.0;

// Follows the same buffer rules as put, but leaves '.' alone, since dates and times do not depend
// on the locale's separators.
QKStatus putAscii(char *buf, size_t room, size_t *w, const char *s, size_t n) {
    if (w) *w = 0;
    if (!buf && room) return QK_E_INVALIDARG;
    if (n > room) return QK_E_ROOM;
    std::memcpy(buf, s, n);
    if (n < room) buf[n] = 0;
    if (w) *w = n;
    return QK_OK;
}

// Rounds down and not toward zero, so -0.5 belongs to day -1. The caller provides at least 32
// bytes.
size_t fmtDate(char *s, double days) {
    const QKCivilDate c = qkCivilFromDays((int64_t)std::floor(days));
    return (size_t)std::snprintf(s, 32, "%04lld-%02u-%02u", (long long)c.year, c.month, c.day);
}
// Hours are not wrapped at 24, so a long duration stays readable: 90061 seconds give "25:01:01". A
// fraction of a second is dropped.
size_t fmtTime(char *s, double secs) {
    int64_t t = (int64_t)std::floor(secs);
    return (size_t)std::snprintf(s, 32, "%02lld:%02lld:%02lld", (long long)(t / 3600),
                                 (long long)(t / 60 % 60), (long long)(t % 60));
}

QKStatus uDatetimeFormat(QKU8Locale *l, double v, uint32_t, char *buf, size_t room, size_t *w) {
    if (!l) return QK_E_INVALIDARG;
    // NaN, infinities and huge values must be stopped before fmtDate, where converting them to an
    // integer would be undefined. `w` is cleared here because putAscii is not reached.
    if (!std::isfinite(v) || std::fabs(v / 86400.0) > kMaxDays) { if (w) *w = 0; return QK_E_NUMRANGE; }
    // Rounding down keeps times before day 0 on the right day: -1 gives day -1 and 86399 seconds
    // left over, written as 23:59:59.
    double days = std::floor(v / 86400.0);
    char s[64];
    size_t n = fmtDate(s, days);
    // Overwrites the terminator that snprintf left after the date; the time is appended behind it.
    s[n++] = 'T';
    n += fmtTime(s + n, v - days * 86400.0);
    return putAscii(buf, room, w, s, n);
}
QKStatus uDateFormat(QKU8Locale *l, double v, uint32_t, char *buf, size_t room, size_t *w) {
    if (!l) return QK_E_INVALIDARG;
    if (!std::isfinite(v) || std::fabs(v) > kMaxDays) { if (w) *w = 0; return QK_E_NUMRANGE; }
    char s[32];
    return putAscii(buf, room, w, s, fmtDate(s, v));
}
QKStatus uTimeFormat(QKU8Locale *l, double v, uint32_t, char *buf, size_t room, size_t *w) {
    if (!l) return QK_E_INVALIDARG;
    // Negative times are refused, as fmtTime has no form for them. The upper bound keeps the hours
    // to nine digits, well within the buffer.
    if (!std::isfinite(v) || v < 0 || v >= 1e12) { if (w) *w = 0; return QK_E_NUMRANGE; }
    char s[40];
    return putAscii(buf, room, w, s, fmtTime(s, v));
}

// Reads `n` digits at t[i]; false when they are not there.
bool digitsAt(const char *t, size_t len, size_t &i, int n, unsigned &v) {
    v = 0;
    for (int k = 0; k < n; ++k, ++i) {
        // The position may have moved past some digits by the time this fails; the callers give up
        // the whole reading then, so it is not restored.
        if (i >= len || t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + unsigned(t[i] - '0');
    }
    return true;
}
// Takes exactly four, two and two digits, so "2024-3-5" is refused. Each length test stands before
// the access it protects, and `i++` steps over the dash while comparing it.
bool parseDate(const char *t, size_t len, size_t &i, double &days) {
    unsigned y, m, d;
    if (!digitsAt(t, len, i, 4, y) || i >= len || t[i++] != '-' || !digitsAt(t, len, i, 2, m) ||
        i >= len || t[i++] != '-' || !digitsAt(t, len, i, 2, d))
        return false;
    // The fields so far are only digits; a month or day that does not exist must be refused before
    // the conversion to a day number.
    if (!qkCivilValid(y, m, d)) return false;
    days = (double)qkDaysFromCivil(y, m, d);
    return true;
}
bool parseTime(const char *t, size_t len, size_t &i, double &secs) {
    unsigned h, mi, s;
    if (!digitsAt(t, len, i, 2, h) || i >= len || t[i++] != ':' || !digitsAt(t, len, i, 2, mi) ||
        i >= len || t[i++] != ':' || !digitsAt(t, len, i, 2, s))
        return false;
    // Second 60 is let through for leap seconds, so 23:59:60 gives 86400. Hours stop at 23,
    // although uTimeFormat can write more.
    if (h > 23 || mi > 59 || s > 60) return false;
    double frac = 0, scale = 0.1;
    if (i < len && t[i] == '.') {
        ++i;
        // A point must be followed by a digit: "12:00:05." is refused.
        if (i >= len || t[i] < '0' || t[i] > '9') return false;
        // Adds each digit at its own weight: ".25" gives 2 * 0.1 + 5 * 0.01. Any number of digits
        // is accepted.
        while (i < len && t[i] >= '0' && t[i] <= '9') { frac += (t[i++] - '0') * scale; scale /= 10; }
    }
    secs = h * 3600.0 + mi * 60.0 + s + frac;
    return true;
}
// A datetime comes back as seconds, a date as days and a time as seconds. As with numbers, blanks
// may come first, `end` takes the offset where reading stopped, and without `end` only blanks may
// follow.
template <int What>  // 0 datetime, 1 date, 2 time
QKStatus uReadDT(QKU8Locale *l, const char *t, size_t len, double *out, size_t *end) {
    if (end) *end = 0;
    if (!l || !out || (!t && len)) return QK_E_INVALIDARG;
    size_t i = 0;
    while (i < len && (t[i] == ' ' || t[i] == '\t')) ++i;
    double days = 0, secs = 0;
    bool ok;
    // The date and the time are joined by one 'T' or one space; the comma expression steps over it
    // between the two parsers, and a missing time fails the whole reading.
    if (What == 0)
        ok = parseDate(t, len, i, days) && i < len && (t[i] == 'T' || t[i] == ' ') && (++i, true) &&
             parseTime(t, len, i, secs);
    else if (What == 1) ok = parseDate(t, len, i, days);
    else ok = parseTime(t, len, i, secs);
    if (!ok) return QK_E_NOTNUMBER;
    if (end) *end = i;
    else {
        while (i < len && (t[i] == ' ' || t[i] == '\t')) ++i;
        if (i != len) return QK_E_NOTNUMBER;
    }
    *out = What == 0 ? days * 86400.0 + secs : What == 1 ? days : secs;
    return QK_OK;
}

// The separator of a locale's symbol when it is one code point.
char32_t oneChar(const icu::UnicodeString &s, char32_t dflt) {
    // Counts code points, not UTF-16 units. A symbol of several code points cannot be compared
    // with a single character by the readers, so the default replaces it.
    if (s.countChar32() != 1) return dflt;
    return (char32_t)s.char32At(0);
}

// ICU builds a locale from a well-formed name even if it has no data for the language and falls
// back to general data. Checking the language code is what lets makeLocale report an unknown name.
bool knownLanguage(const char *lang) {
    for (const char *const *l = uloc_getISOLanguages(); *l; ++l)
        if (std::strcmp(*l, lang) == 0) return true;
    return false;
}

}  // namespace

std::unique_ptr<LocaleObjs> makeLocale(const std::string &name) {
    char32_t decimal = U'.', group = U',';
    // These two names take '.' and ',' without asking ICU.
    if (name != "C" && name != "POSIX") {
        icu::Locale loc = icu::Locale::createFromName(name.c_str());
        if (loc.isBogus() || !knownLanguage(loc.getLanguage())) return nullptr;
        UErrorCode err = U_ZERO_ERROR;
        icu::DecimalFormatSymbols sym(loc, err);
        // ICU's warnings, such as one for falling back to default data, do not count as failures
        // here.
        if (U_FAILURE(err)) return nullptr;
        decimal = oneChar(sym.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), U'.');
        // For "de_DE" the pair is ',' and '.', so "1.234" reads as the integer 1234. If both
        // symbols were equal, the group becomes U+FFFF, a noncharacter not expected in text, which
        // in effect turns grouping off.
        group = oneChar(sym.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), U',');
        // Grouping must differ from the decimal separator, or reading is ambiguous.
        if (group == decimal) group = 0xFFFF;
    }
    return makeLocaleWith(name, decimal, group);
}

// Checks neither the name nor the separators: the caller must pass a pair that differs and belongs
// to the locale.
std::unique_ptr<LocaleObjs> makeLocaleWith(const std::string &name, char32_t decimal, char32_t group) {
    auto obj = std::unique_ptr<LocaleObjs>(new (std::nothrow) LocaleObjs{});
    if (!obj) return nullptr;
    obj->name = name;
    obj->decimal = decimal;
    obj->group = group;
    QKNumber &n = obj->number;
    // Both records point back at the object that contains them, so it must stay at its address.
    // Moving the unique_ptr is fine; copying a LocaleObjs would leave the copy's records pointing
    // at the old one.
    n.kernel_private = obj.get();
    n.release = nReleaseV;
    n.toDouble = nToDouble;
    n.toLong = nToLong;
    n.toLongBase = nToLongBase;
    n.toInt = nToInt;
    n.toIntBase = nToIntBase;
    n.intFormat = nIntFormat;
    n.longFormat = nLongFormat;
    n.doubleFormat = nDoubleFormat;
    QKU8Locale &u = obj->u8;
    u.kernel_private = obj.get();
    u.release = uRelease;
    u.toDouble = uToDouble;
    u.doubleFormat = uDoubleFormat;
    u.intfastFormat = uFormat<int_fast64_t>;
    u.intmaxFormat = uFormat<intmax_t>;
    u.uintfastFormat = uFormat<uint_fast64_t>;
    u.uintmaxFormat = uFormat<uintmax_t>;
    u.toIntfast = uRead<int_fast64_t>;
    u.toIntmax = uRead<intmax_t>;
    u.toUintfast = uRead<uint_fast64_t>;
    u.toUintmax = uRead<uintmax_t>;
    u.intFormat = uFormat<int>;
    u.uintFormat = uFormat<unsigned>;
    u.toInt = uRead<int>;
    u.toUInt = uRead<unsigned>;
    u.longFormat = uFormat<long>;
    u.ulongFormat = uFormat<unsigned long>;
    u.toLong = uRead<long>;
    u.toULong = uRead<unsigned long>;
    u.datetimeFormat = uDatetimeFormat;
    u.dateFormat = uDateFormat;
    u.timeFormat = uTimeFormat;
    u.toDatetime = uReadDT<0>;
    u.toDate = uReadDT<1>;
    u.toTime = uReadDT<2>;
    return obj;
}

}  // namespace qknls
