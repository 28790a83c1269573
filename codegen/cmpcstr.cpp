// Safe pieces of generated C text (string literals, comments, identifiers)
// and the line-buffer writers shared by the generators.
#include "codegen/cmpcstr.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Collects output up to room - 1 bytes, whole pieces only, and counts the
// full length.
struct Sink {
    char *out;
    size_t room;
    size_t used = 0;   // bytes written
    size_t total = 0;  // bytes the full result needs
    bool full = false;
    void put(const char *p, size_t n) {
        total += n;
        if (full || !out || room == 0) return;
        if (used + n > room - 1) {
            full = true;  // never cut an escape: stop at the last whole piece
            return;
        }
        std::memcpy(out + used, p, n);
        used += n;
    }
    size_t done() {
        if (out && room) out[used] = 0;
        return total;
    }
};

inline bool identch(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Rewrites "%p" as a prefix-less hexadecimal conversion ("0x%p" in a
// template places a compile-time address into the text).
std::string cmpqkg_pointerless(const char *fmt) {
    std::string out;
    for (const char *p = fmt; *p; ++p) {
        out += *p;
        if (*p != '%') continue;
        ++p;
        if (!*p) break;
        if (*p == '%') {
            out += '%';
            continue;
        }
        while (*p && std::strchr("-+ #0123456789.*hlLqjzt", *p)) out += *p++;
        if (!*p) break;
        if (*p == 'p') out += "lX";
        else out += *p;
    }
    return out;
}

extern "C" size_t cmpqkg_cquote(const char *text, size_t len, char *out, size_t room) {
    Sink s{out, room};
    s.put("\"", 1);
    for (size_t i = 0; text && i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char esc[8];
        if (c == '"' || c == '\\' || c == '?') {
            esc[0] = '\\';
            esc[1] = static_cast<char>(c);
            s.put(esc, 2);
        } else if (c < 0x20 || c >= 0x7F) {
            // Octal takes at most three digits, so a following digit cannot
            // join the escape (a hexadecimal escape would swallow it).
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            s.put(esc, 4);
        } else {
            char ch = static_cast<char>(c);
            s.put(&ch, 1);
        }
    }
    s.put("\"", 1);
    return s.done();
}

extern "C" size_t cmpqkg_ccomment(const char *text, size_t len, char *out, size_t room) {
    if (text && out && room > 2 * len) {
        // Room for the longest result (a blank before every byte): written
        // straight, the same bytes as below.
        char *o = out;
        char prev = 0;
        for (size_t i = 0; i < len; i++) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            char ch = (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
            if ((prev == '*' && ch == '/') || (prev == '/' && ch == '*')) *o++ = ' ';
            *o++ = ch;
            prev = ch;
        }
        *o = 0;
        return static_cast<size_t>(o - out);
    }
    Sink s{out, room};
    char prev = 0;
    for (size_t i = 0; text && i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char ch = static_cast<char>(c);
        if (c < 0x20 || c == 0x7F) ch = ' ';
        // Neither "*/" (ends the comment) nor "/*" survives; line ends are
        // gone, so a backslash cannot splice lines.
        if ((prev == '*' && ch == '/') || (prev == '/' && ch == '*')) s.put(" ", 1);
        s.put(&ch, 1);
        prev = ch;
    }
    return s.done();
}

extern "C" size_t cmpqkg_cident(const char *text, size_t len, char *out, size_t room) {
    Sink s{out, room};
    if (!text || len == 0) {
        s.put("_", 1);
        return s.done();
    }
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char ch = identch(c) ? static_cast<char>(c) : '_';
        if (i == 0 && c >= '0' && c <= '9') ch = '_';
        s.put(&ch, 1);
    }
    return s.done();
}

std::string cmpqkg_cquote_s(std::string_view text) {
    size_t n = cmpqkg_cquote(text.data(), text.size(), nullptr, 0);
    std::string r(n + 1, '\0');
    cmpqkg_cquote(text.data(), text.size(), r.data(), r.size());
    r.resize(n);
    return r;
}

std::string cmpqkg_ccomment_s(std::string_view text) {
    size_t n = cmpqkg_ccomment(text.data(), text.size(), nullptr, 0);
    std::string r(n + 1, '\0');
    cmpqkg_ccomment(text.data(), text.size(), r.data(), r.size());
    r.resize(n);
    return r;
}

std::string cmpqkg_cident_s(std::string_view text) {
    size_t n = cmpqkg_cident(text.data(), text.size(), nullptr, 0);
    std::string r(n + 1, '\0');
    cmpqkg_cident(text.data(), text.size(), r.data(), r.size());
    r.resize(n);
    return r;
}

extern "C" int cmpqkg_gtext(CMPQKGPGM *pgm, const char *text, size_t len) {
    if (!pgm || !text) return 1;
    CMPQKGLINE &l = pgm->line;
    constexpr size_t cap = sizeof l.text - 1;
    if (l.fill >= 0 && static_cast<size_t>(l.fill) + len <= cap) {
        // The common case: the piece fits.
        std::memcpy(l.text + l.fill, text, len);
        l.fill += static_cast<int32_t>(len);
        l.text[l.fill] = 0;
        return 0;
    }
    if (l.fill < 0 || static_cast<size_t>(l.fill) > cap) l.fill = l.ended = 0;
    while (len > 0) {
        if (static_cast<size_t>(l.fill) + len > cap && l.fill > 0) {
            if (cmpqkg_addtext(pgm, 0, l.text, l.fill)) return 1;
            l.fill = l.ended = 0;
            l.text[0] = 0;
        }
        size_t n = len < cap - static_cast<size_t>(l.fill) ? len : cap - static_cast<size_t>(l.fill);
        std::memcpy(l.text + l.fill, text, n);
        l.fill += static_cast<int32_t>(n);
        l.text[l.fill] = 0;
        text += n;
        len -= n;
    }
    return 0;
}

extern "C" int cmpqkg_gputs(CMPQKGPGM *pgm, const char *text) {
    return text ? cmpqkg_gtext(pgm, text, std::strlen(text)) : 1;
}

namespace {

// The templates the generators write carry plain conversions only (%d, %i,
// %u, %x, %X, %c, %s, %p and their l, ll and z sizes): those are converted
// here in one pass into a local buffer, which goes to the line buffer in one
// piece.  The C library's formatter is slow in this process (a loaded
// library registers printf extensions, which sends every call down the
// positional path): it had become a fifth of the generation.  From the first
// other conversion on (flags, widths, precisions, floating conversions) the
// rest of the template goes to vsnprintf.
struct FmtOut {
    CMPQKGPGM *pgm;
    CMPQKGLINE &l;
    int failed = 0;
    explicit FmtOut(CMPQKGPGM *p) : pgm(p), l(p->line) {
        if (l.fill < 0 || static_cast<size_t>(l.fill) >= sizeof l.text) l.fill = l.ended = 0;
    }
    // Straight into the line buffer while the piece fits, else through
    // cmpqkg_gtext, which hands the full buffer on first.
    void put(const char *t, size_t len) {
        if (static_cast<size_t>(l.fill) + len < sizeof l.text) {
            std::memcpy(l.text + l.fill, t, len);
            l.fill += static_cast<int32_t>(len);
        } else {
            l.text[l.fill] = 0;
            failed |= cmpqkg_gtext(pgm, t, len);
        }
    }
    void drain() { l.text[l.fill] = 0; }
};

void putunsigned(FmtOut &o, unsigned long long v, unsigned base, bool upper) {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char b[24];
    char *e = b + sizeof b, *s = e;
    if (base == 16) {
        do {
            *--s = digits[v & 15];
            v >>= 4;
        } while (v);
    } else {
        do {
            *--s = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
    }
    o.put(s, static_cast<size_t>(e - s));
}

// The rest of a template from its first conversion that is not plain.
int restvfmt(CMPQKGPGM *pgm, const char *fmt, va_list ap) {
    std::string f = cmpqkg_pointerless(fmt);
    va_list ap2;
    va_copy(ap2, ap);
    char *scratch = pgm->line.fmt;
    int n = std::vsnprintf(scratch, sizeof pgm->line.fmt, f.c_str(), ap);
    int r;
    if (n < 0) {
        r = 1;
    } else if (static_cast<size_t>(n) < sizeof pgm->line.fmt) {
        r = cmpqkg_gtext(pgm, scratch, static_cast<size_t>(n));
    } else {
        // Longer than the scratch area: written whole, never cut.
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), f.c_str(), ap2);
        r = cmpqkg_gtext(pgm, big.data(), static_cast<size_t>(n));
    }
    va_end(ap2);
    return r;
}

}  // namespace

extern "C" int cmpqkg_gvfmt(CMPQKGPGM *pgm, const char *fmt, va_list ap) {
    if (!pgm || !fmt) return 1;
    FmtOut o(pgm);
    const char *run = fmt;
    for (const char *c = fmt;; ++c) {
        c = strchrnul(c, '%');
        if (c > run) o.put(run, static_cast<size_t>(c - run));
        if (!*c) break;
        const char *conv = c++;
        int size = 0;  // 0 int, 1 long, 2 long long, 3 size_t
        if (*c == 'l') {
            size = c[1] == 'l' ? 2 : 1;
            c += size;
        } else if (*c == 'z') {
            size = 3;
            ++c;
        }
        switch (*c) {
        case '%':
            if (size) goto other;
            o.put("%", 1);
            break;
        case 'd':
        case 'i': {
            long long v = size == 0 ? va_arg(ap, int) : size == 1 ? va_arg(ap, long)
                          : size == 2 ? va_arg(ap, long long) : static_cast<long long>(va_arg(ap, ptrdiff_t));
            if (v < 0) o.put("-", 1);
            putunsigned(o, v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v), 10,
                        false);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long v = size == 0 ? va_arg(ap, unsigned) : size == 1 ? va_arg(ap, unsigned long)
                                   : size == 2 ? va_arg(ap, unsigned long long) : va_arg(ap, size_t);
            putunsigned(o, v, *c == 'u' ? 10 : 16, *c == 'X');
            break;
        }
        case 'c': {
            char ch = static_cast<char>(va_arg(ap, int));
            o.put(&ch, 1);
            break;
        }
        case 's': {
            const char *s = va_arg(ap, const char *);
            if (!s) s = "(null)";
            o.put(s, std::strlen(s));
            break;
        }
        case 'p':  // bare upper-case hexadecimal, as "%lX" writes it
            putunsigned(o, reinterpret_cast<uintptr_t>(va_arg(ap, void *)), 16, true);
            break;
        default:
        other:
            o.drain();
            return o.failed | restvfmt(pgm, conv, ap);
        }
        run = c + 1;
    }
    o.drain();
    return o.failed;
}

extern "C" int cmpqkg_gfmt(CMPQKGPGM *pgm, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = cmpqkg_gvfmt(pgm, fmt, ap);
    va_end(ap);
    return r;
}

extern "C" void cmpqkg_gdrop(CMPQKGPGM *pgm) {
    if (!pgm) return;
    pgm->line.fill = pgm->line.ended = 0;
    pgm->line.text[0] = 0;
}

extern "C" int cmpqkg_gflush(CMPQKGPGM *pgm, int force) {
    if (!pgm) return 1;
    CMPQKGLINE &l = pgm->line;
    if (l.fill <= 0 && !force) return 0;
    // Lines that operations ended in the buffer (cmpg::endline) go on as
    // they are: the line end is that of text written after them, or forced.
    const int lineend = force || l.fill != l.ended;
    int r = cmpqkg_addtext(pgm, lineend, l.text, l.fill > 0 ? l.fill : 0);
    l.fill = l.ended = 0;
    l.text[0] = 0;
    return r;
}
