// format.cpp - the kernel's message formatter: wide format text with explicit
// length plus an argument list, rendered into wide characters.
//
// Directives: %[flags][width][.precision][length]conversion
//   flags      - + space # 0
//   width      digits or * (an int or a 64-bit word; negative means "-")
//   precision  digits or * (same argument rules; negative means none)
//   length     hh h l ll q j z t L I I32 I64
//   d i        signed integer (int; with h/hh narrowed, with l/ll/q/j/z/t/I64 64-bit)
//   u o x X    unsigned integer, same sizes; # adds 0x/0X or a leading 0
//   s ls ws    wide NUL-terminated text; precision = at most that many characters
//   hs         byte (UTF-8) NUL-terminated text; precision = at most that many bytes
//   S lS       wide text; with a precision exactly that many characters, else NUL-terminated
//   hS         byte (UTF-8) text; with a precision exactly that many bytes, else NUL-terminated
//   c C lc     one wide character; hc one byte
//   f F e E g G a A   double (L: long double), as the C library prints them
//   p          pointer: 16 upper-case hexadecimal digits, no prefix
//   %          a per cent sign
//   1z 2z 3z   the head of a log line: "ERROR: ", "WARNING: ", "NOTE: "
// Listing directives (program listings lay their lines out with them):
//   w          a place where a listing line may break between items: prints nothing
//   Nb         a fixed field of N bytes (a byte pointer): its bytes, trailing
//              blanks and NULs left out
//   Nt         a tab stop: blanks until the text formatted so far holds N
//              characters (nothing when it holds that many already); "t"
//              before d i o u x X n stays the ptrdiff_t length modifier
//   N.Mn       N line feeds, then M blanks (a listing section starts on a
//              fresh line); without digits "%n" is copied as it stands
//   v *v       a name as a name literal: 'name'n with each quote doubled
//              (byte text: NUL-terminated, or with * its length first)
// Listing meanings (only for a caller that passes a ListingFormat: the
// procedure listing services; everywhere else these stay as above):
//   q 1q 2q    a source position word (32-bit: line * 256 + column) as
//              "line:column"; the digit names the listing's form and prints
//              the same text.  "q" before d i o u x X n stays the length modifier
//   m          the margin mark: prints nothing; continuation lines of a
//              wrapped listing line start at this column
//   h          the emphasis mark (when no conversion follows): prints nothing
//   a          the alignment mark: prints nothing; the rest of its line is
//              centred in the listing's centring width
//   +Nt +*t    a relative tab: N blanks
//   .Mn        a fresh line (a line feed unless the text is empty or ends in
//              one), then M blanks; a bare "%n" is a fresh line
//   .75f .73f  a number (value, standard error) as the shortest text that
//              reads back as the same double; a NaN (missing) as "."
// A * argument is read as a 64-bit word; a value outside the 32-bit range is
// taken as the int the caller passed (its low half), so callers may pass
// lengths either way.  A null text prints "(null)".  An unknown directive is
// copied as it stands and consumes nothing.
//
// The formatter keeps no state: any number of threads may format at once.
#include <charconv>
#include <string>
#include <cmath>
#include <cstdio>

#include "kernel/kpriv.h"

namespace qkk {

namespace {

enum LenMod { kNone, kChar, kShort, kLong, kLongDouble, kSize };

struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int64_t width = -1;
    int64_t prec = -1;
    LenMod len = kNone;
    QKChar conv = 0;
};

constexpr std::string_view kHeads[] = {"", "ERROR: ", "WARNING: ", "NOTE: "};

int64_t starArg(va_list *ap) {
    int64_t v = va_arg(*ap, int64_t);
    if (v > INT32_MAX || v < INT32_MIN) v = static_cast<int32_t>(v);
    return v;
}

void pad(Out &o, int64_t n, QKChar c = U' ') {
    if (n > 0) o.fill(c, static_cast<size_t>(n));
}

void emitPadded(Out &o, const Spec &sp, const QKChar *s, size_t n) {
    int64_t padn = sp.width > static_cast<int64_t>(n) ? sp.width - static_cast<int64_t>(n) : 0;
    if (!sp.left) pad(o, padn);
    o.put(s, n);
    if (sp.left) pad(o, padn);
}

void emitAsciiPadded(Out &o, const Spec &sp, const char *s, size_t n) {
    int64_t padn = sp.width > static_cast<int64_t>(n) ? sp.width - static_cast<int64_t>(n) : 0;
    if (!sp.left) pad(o, padn);
    o.putAscii(s, n);
    if (sp.left) pad(o, padn);
}

void fmtInt(Out &o, const Spec &sp, uint64_t mag, bool neg, bool isSigned) {
    char digits[32];
    int nd = 0;
    unsigned base = 10;
    const char *dig = "0123456789abcdef";
    if (sp.conv == U'x') base = 16;
    else if (sp.conv == U'X') base = 16, dig = "0123456789ABCDEF";
    else if (sp.conv == U'o') base = 8;
    if (!(mag == 0 && sp.prec == 0)) {
        char tmp[32];
        int k = 0;
        if (base == 10) {
            do {
                tmp[k++] = static_cast<char>('0' + mag % 10);
                mag /= 10;
            } while (mag);
        } else {
            do {
                tmp[k++] = dig[mag % base];
                mag /= base;
            } while (mag);
        }
        while (k) digits[nd++] = tmp[--k];
    }
    char prefix[3];
    int np = 0;
    if (isSigned) {
        if (neg) prefix[np++] = '-';
        else if (sp.plus) prefix[np++] = '+';
        else if (sp.space) prefix[np++] = ' ';
    }
    if (sp.alt && base == 16 && nd > 0 && !(nd == 1 && digits[0] == '0')) {
        prefix[np++] = '0';
        prefix[np++] = static_cast<char>(sp.conv == U'X' ? 'X' : 'x');
    }
    int64_t zeros = sp.prec > nd ? sp.prec - nd : 0;
    if (sp.alt && base == 8 && zeros == 0 && (nd == 0 || digits[0] != '0')) zeros = 1;
    int64_t total = np + zeros + nd;
    if (sp.zero && !sp.left && sp.prec < 0 && sp.width > total) {
        zeros += sp.width - total;
        total = sp.width;
    }
    int64_t padn = sp.width > total ? sp.width - total : 0;
    if (!sp.left) pad(o, padn);
    o.putAscii(prefix, np);
    pad(o, zeros, U'0');
    o.putAscii(digits, nd);
    if (sp.left) pad(o, padn);
}

void fmtFloatFallback(Out &o, const Spec &sp, double v, long double lv, bool isLong) {
    char f[48];
    int n = 0;
    f[n++] = '%';
    if (sp.left) f[n++] = '-';
    if (sp.plus) f[n++] = '+';
    if (sp.space) f[n++] = ' ';
    if (sp.alt) f[n++] = '#';
    if (sp.zero) f[n++] = '0';
    f[n++] = '*';
    f[n++] = '.';
    f[n++] = '*';
    if (isLong) f[n++] = 'L';
    f[n++] = static_cast<char>(sp.conv);
    f[n] = 0;
    int w = sp.width < 0 ? 0 : static_cast<int>(sp.width > 100000 ? 100000 : sp.width);
    int p = sp.prec < 0 ? -1 : static_cast<int>(sp.prec > 100000 ? 100000 : sp.prec);
    char small[128];
    int need = isLong ? std::snprintf(small, sizeof small, f, w, p, lv) : std::snprintf(small, sizeof small, f, w, p, v);
    if (need < 0) return;
    if (static_cast<size_t>(need) < sizeof small) {
        o.putAscii(small, static_cast<size_t>(need));
        return;
    }
    std::string big(static_cast<size_t>(need) + 1, '\0');
    isLong ? std::snprintf(big.data(), big.size(), f, w, p, lv) : std::snprintf(big.data(), big.size(), f, w, p, v);
    o.putAscii(big.data(), static_cast<size_t>(need));
}

void fmtFloat(Out &o, const Spec &sp, double v) {
    std::chars_format cf;
    switch (sp.conv) {
    case U'e': case U'E': cf = std::chars_format::scientific; break;
    case U'f': case U'F': cf = std::chars_format::fixed; break;
    case U'g': case U'G': cf = std::chars_format::general; break;
    default: cf = std::chars_format::hex; break;
    }
    // std::to_chars with a precision prints as printf does in the C locale;
    // the alternate form, zero padding and hexadecimal form go to printf.
    if (sp.alt || sp.zero || cf == std::chars_format::hex) {
        fmtFloatFallback(o, sp, v, 0, false);
        return;
    }
    char buf[400];
    char *p = buf + 1; // room for a sign
    int prec = sp.prec < 0 ? 6 : static_cast<int>(sp.prec > 100000 ? 100000 : sp.prec);
    auto r = std::to_chars(p, buf + sizeof buf, v, cf, prec);
    if (r.ec != std::errc()) {
        fmtFloatFallback(o, sp, v, 0, false);
        return;
    }
    char *start = p;
    if (*p != '-' && !std::signbit(v) && (sp.plus || sp.space)) *--start = sp.plus ? '+' : ' ';
    else if (*p != '-' && std::signbit(v) && std::isnan(v)) *--start = '-';
    size_t n = static_cast<size_t>(r.ptr - start);
    if (sp.conv == U'E' || sp.conv == U'F' || sp.conv == U'G')
        for (size_t i = 0; i < n; i++)
            if (start[i] >= 'a' && start[i] <= 'z') start[i] = static_cast<char>(start[i] - 32);
    emitAsciiPadded(o, sp, start, n);
}

// The shortest text that reads back as the same double; a NaN (a missing
// value) as ".".
void fmtShortest(Out &o, const Spec &sp, double v) {
    if (std::isnan(v)) {
        emitAsciiPadded(o, sp, ".", 1);
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    emitAsciiPadded(o, sp, buf, r.ec == std::errc() ? static_cast<size_t>(r.ptr - buf) : 0);
}

// Wide text: n characters, or up to NUL when n < 0 (at most max when max >= 0).
void fmtWide(Out &o, const Spec &sp, const QKChar *s, int64_t n, int64_t max) {
    if (!s) {
        emitAsciiPadded(o, sp, "(null)", 6);
        return;
    }
    size_t len;
    if (n >= 0) {
        len = static_cast<size_t>(n);
    } else {
        len = 0;
        while ((max < 0 || static_cast<int64_t>(len) < max) && s[len]) len++;
    }
    emitPadded(o, sp, s, len);
}

void fmtBytes(Out &o, const Spec &sp, const char *s, int64_t n, int64_t max) {
    if (!s) {
        emitAsciiPadded(o, sp, "(null)", 6);
        return;
    }
    size_t len;
    if (n >= 0) {
        len = static_cast<size_t>(n);
    } else {
        len = 0;
        while ((max < 0 || static_cast<int64_t>(len) < max) && s[len]) len++;
    }
    if (sp.width <= 0) {
        utf8Decode(s, len, o);
        return;
    }
    Out tmp;
    utf8Decode(s, len, tmp);
    emitPadded(o, sp, tmp.data(), tmp.size());
}

bool isDigit(QKChar c) { return c >= U'0' && c <= U'9'; }

} // namespace

std::string_view severityHead(int level) {
    switch (level) {
    case QK_LVL_ERROR: return kHeads[1];
    case QK_LVL_WARNING: return kHeads[2];
    case QK_LVL_NOTE: return kHeads[3];
    default: return kHeads[0];
    }
}

QKStatus formatTo(Out &o, const QKChar *fmt, size_t fmtlen, va_list *ap, ListingFormat *listing) {
    if (!fmt && fmtlen) return QK_E_INVALIDARG;
    const QKChar *p = fmt, *end = fmt + fmtlen;
    while (p < end) {
        // Copy the plain run up to the next directive in one go.
        const QKChar *q = p;
        while (q < end && *q != U'%') q++;
        if (q > p) o.put(p, static_cast<size_t>(q - p));
        if (q >= end) break;
        const QKChar *dir = q++; // at '%'
        Spec sp;
        for (; q < end; q++) {
            if (*q == U'-') sp.left = true;
            else if (*q == U'+') sp.plus = true;
            else if (*q == U' ') sp.space = true;
            else if (*q == U'#') sp.alt = true;
            else if (*q == U'0') sp.zero = true;
            else break;
        }
        bool wstar = false, pstar = false;
        if (q < end && *q == U'*') {
            wstar = true;
            q++;
        } else {
            int64_t w = -1;
            while (q < end && isDigit(*q)) {
                w = (w < 0 ? 0 : w) * 10 + (*q - U'0');
                if (w > 1000000) w = 1000000;
                q++;
            }
            sp.width = w;
        }
        if (q < end && *q == U'.') {
            q++;
            if (q < end && *q == U'*') {
                pstar = true;
                q++;
            } else {
                int64_t pr = 0;
                while (q < end && isDigit(*q)) {
                    pr = pr * 10 + (*q - U'0');
                    if (pr > 100000000) pr = 100000000;
                    q++;
                }
                sp.prec = pr;
            }
        }
        // Length modifiers.
        bool head = false;
        if (listing && q < end && *q == U'h' &&
            (end - q < 2 || std::u32string_view(U"hsScCdiouxXn").find(q[1]) == std::u32string_view::npos)) {
            p = q + 1; // the emphasis mark
            continue;
        }
        if (q < end) {
            switch (*q) {
            case U'h':
                q++;
                if (q < end && *q == U'h') q++, sp.len = kChar;
                else sp.len = kShort;
                break;
            case U'l':
                q++;
                if (q < end && *q == U'l') q++;
                sp.len = kLong;
                break;
            case U't':
                // The tab stop, unless an integer conversion follows.
                if (end - q < 2 || std::u32string_view(U"diouxXn").find(q[1]) == std::u32string_view::npos) break;
                q++;
                sp.len = kLong;
                break;
            case U'q':
                // A listing's position word unless an integer conversion follows.
                if (listing && (end - q < 2 || std::u32string_view(U"diouxXn").find(q[1]) == std::u32string_view::npos))
                    break;
                [[fallthrough]];
            case U'j':
                q++;
                sp.len = kLong;
                break;
            case U'L':
                q++;
                sp.len = kLongDouble;
                break;
            case U'I':
                q++;
                sp.len = kSize;
                if (end - q >= 2 && q[0] == U'6' && q[1] == U'4') q += 2, sp.len = kLong;
                else if (end - q >= 2 && q[0] == U'3' && q[1] == U'2') q += 2, sp.len = kNone;
                break;
            case U'z':
                // %1z %2z %3z are the log-line heads, whatever follows ("%1zdata
                // set" is a head and text).  Elsewhere "z" before an integer
                // conversion is the size modifier.
                if (!(sp.width >= 1 && sp.width <= 3 && !wstar && sp.prec < 0 && !pstar) && end - q >= 2 &&
                    std::u32string_view(U"diouxX").find(q[1]) != std::u32string_view::npos) {
                    q++;
                    sp.len = kSize;
                } else {
                    head = true;
                }
                break;
            default: break;
            }
        }
        if (q >= end) {
            // A directive cut off by the end of the format: copy it.
            o.put(dir, static_cast<size_t>(end - dir));
            break;
        }
        sp.conv = *q++;
        p = q;
        if (head) {
            if (!wstar && !pstar && sp.prec < 0 && sp.width >= 1 && sp.width <= 3) o.putAscii(kHeads[sp.width]);
            continue;
        }
        if (sp.conv == U'%' ) {
            o.put(U'%');
            continue;
        }
        if (listing && sp.conv == U'n' && sp.width < 0 && !wstar && !pstar) {
            if (o.size() > 0 && o.data()[o.size() - 1] != U'\n') o.put(U'\n');
            pad(o, sp.prec);
            continue;
        }
        if (sp.conv == U'n' && (sp.width < 0 || wstar || pstar)) {
            o.put(dir, static_cast<size_t>(q - dir));
            continue;
        }
        static constexpr std::u32string_view kKnown = U"diuoxXsScCfFeEgGaApwbtnv";
        const bool listingOnly = listing && (sp.conv == U'q' || sp.conv == U'm');
        if (kKnown.find(sp.conv) == std::u32string_view::npos && !listingOnly) {
            o.put(dir, static_cast<size_t>(q - dir));
            continue;
        }
        if (wstar) {
            int64_t w = starArg(ap);
            if (w < 0) {
                sp.left = true;
                w = w == INT64_MIN ? 0 : -w;
            }
            sp.width = w > 1000000 ? 1000000 : w;
        }
        if (pstar) {
            int64_t pr = starArg(ap);
            sp.prec = pr < 0 ? -1 : pr;
        }
        switch (sp.conv) {
        case U'd':
        case U'i': {
            int64_t v;
            if (sp.len == kLong || sp.len == kSize) v = va_arg(*ap, int64_t);
            else {
                v = va_arg(*ap, int);
                if (sp.len == kShort) v = static_cast<short>(v);
                else if (sp.len == kChar) v = static_cast<signed char>(v);
            }
            uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            fmtInt(o, sp, mag, v < 0, true);
            break;
        }
        case U'u': case U'o': case U'x': case U'X': {
            uint64_t v;
            if (sp.len == kLong || sp.len == kSize) v = va_arg(*ap, uint64_t);
            else {
                v = va_arg(*ap, unsigned);
                if (sp.len == kShort) v = static_cast<unsigned short>(v);
                else if (sp.len == kChar) v = static_cast<unsigned char>(v);
            }
            fmtInt(o, sp, v, false, false);
            break;
        }
        case U's':
            if (sp.len == kShort) fmtBytes(o, sp, va_arg(*ap, const char *), -1, sp.prec);
            else fmtWide(o, sp, va_arg(*ap, const QKChar *), -1, sp.prec);
            break;
        case U'S':
            if (sp.len == kShort) fmtBytes(o, sp, va_arg(*ap, const char *), sp.prec, -1);
            else fmtWide(o, sp, va_arg(*ap, const QKChar *), sp.prec, -1);
            break;
        case U'c': case U'C': {
            unsigned v = va_arg(*ap, unsigned);
            QKChar c = sp.len == kShort ? static_cast<unsigned char>(v) : static_cast<QKChar>(v);
            emitPadded(o, sp, &c, 1);
            break;
        }
        case U'w':
            break;
        case U'b': {
            const char *f = va_arg(*ap, const char *);
            size_t n = f && sp.width > 0 ? static_cast<size_t>(sp.width) : 0;
            while (n > 0 && (f[n - 1] == ' ' || f[n - 1] == 0)) n--;
            if (n) utf8Decode(f, n, o);
            break;
        }
        case U't':
            if (listing && sp.plus) {
                pad(o, sp.left ? 0 : sp.width);
                break;
            }
            while (static_cast<int64_t>(o.size()) < sp.width && !o.overflowed() && !o.failed()) o.put(U' ');
            break;
        case U'n':
            for (int64_t i = 0; i < sp.width; i++) o.put(U'\n');
            for (int64_t i = 0; i < sp.prec; i++) o.put(U' ');
            break;
        case U'v': {
            // The argument of * is the length here, not a width.
            int64_t n = -1;
            if (wstar) {
                n = sp.left ? -1 : sp.width;
                sp.width = -1;
                sp.left = false;
            }
            const char *name = va_arg(*ap, const char *);
            if (!name) name = "";
            std::string lit = "'";
            for (int64_t i = 0; n < 0 ? name[i] != 0 : i < n; i++) {
                lit += name[i];
                if (name[i] == '\'') lit += '\'';
            }
            lit += "'n";
            utf8Decode(lit.data(), lit.size(), o);
            break;
        }
        case U'p': {
            auto v = reinterpret_cast<uintptr_t>(va_arg(*ap, void *));
            char hex[16];
            for (int i = 15; i >= 0; i--, v >>= 4) hex[i] = "0123456789ABCDEF"[v & 0xF];
            emitAsciiPadded(o, sp, hex, 16);
            break;
        }
        case U'q': {
            const int32_t pos = va_arg(*ap, int32_t);
            char text[32];
            const int n = std::snprintf(text, sizeof text, "%d:%d", pos / 256, pos % 256);
            o.putAscii(text, static_cast<size_t>(n)); // the digit is the form, not a width
            break;
        }
        case U'm':
            listing->marginAt = static_cast<int64_t>(o.size());
            break;
        case U'a':
            if (listing) {
                listing->alignAt = static_cast<int64_t>(o.size());
                break;
            }
            [[fallthrough]];
        default: // floating point
            if (listing && sp.len != kLongDouble && (sp.conv == U'f') && (sp.prec == 75 || sp.prec == 73)) {
                fmtShortest(o, sp, va_arg(*ap, double));
                break;
            }
            if (sp.len == kLongDouble) fmtFloatFallback(o, sp, 0, va_arg(*ap, long double), true);
            else fmtFloat(o, sp, va_arg(*ap, double));
            break;
        }
    }
    if (o.failed()) return QK_E_NOMEM;
    if (o.overflowed()) return QK_E_ROOM;
    return QK_OK;
}

} // namespace qkk
