// nls.cpp - the kernel's national-language service: encodings, transcoders,
// string-manipulation handles, case mapping and classification over ICU's
// character data, UTF-8 normalisation, and the extension "qknlsudb".
//
// Every encoding the service knows is decoded and encoded here, one code
// point at a time, by a codec pair chosen at compile time for each
// (source, target) pair: no ICU converter state is involved, so transcoders
// are shareable between threads without locks.  ICU provides the character
// properties and the normalisers, which are thread-safe singletons.
#include "kernel/nls.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "kernel/nls_internal.h"

namespace qknls {
namespace {

// ---------------------------------------------------------------------------
// Encodings

enum Kind : int { K_UTF8, K_LATIN1, K_ASCII, K_W1252, K_U16LE, K_U16BE, K_U32LE, K_U32BE, K_COUNT };

// The name list ends at the first null pointer, because encodingByName stops there. An entry with
// fewer than four names must therefore put them first and fill the rest with nullptr.
struct Encoding {
    int32_t id;
    Kind kind;
    int32_t width;  // largest byte count of one character
    const char *names[4];
};

// Several ids may share one codec: QK_CEI_KAV uses the UTF-8 codec, and QK_CEI_QKCHAR uses the
// UTF-32LE one. Both lookups scan in order and take the first match, so an id or a name repeated
// further down would never be reached. The UTF-16 rows have width 4 because a surrogate pair takes
// two units of two bytes.
constexpr Encoding kEncodings[] = {
    {QK_CEI_UTF8, K_UTF8, 4, {"UTF-8", "UTF8", nullptr, nullptr}},
    {QK_CEI_KAV, K_UTF8, 4, {"KAV", nullptr, nullptr, nullptr}},
    {QK_CEI_LATIN1, K_LATIN1, 1, {"LATIN1", "ISO-8859-1", "ISO8859-1", nullptr}},
    {QK_CEI_WLATIN1, K_W1252, 1, {"WLATIN1", "WINDOWS-1252", "CP1252", nullptr}},
    {QK_CEI_ASCII, K_ASCII, 1, {"US-ASCII", "ASCII", nullptr, nullptr}},
    {QK_CEI_UTF16LE, K_U16LE, 4, {"UTF-16LE", "UTF16LE", nullptr, nullptr}},
    {QK_CEI_UTF16BE, K_U16BE, 4, {"UTF-16BE", "UTF16BE", nullptr, nullptr}},
    {QK_CEI_UTF32LE, K_U32LE, 4, {"UTF-32LE", "UTF32LE", nullptr, nullptr}},
    {QK_CEI_UTF32BE, K_U32BE, 4, {"UTF-32BE", "UTF32BE", nullptr, nullptr}},
    {QK_CEI_QKCHAR, K_U32LE, 4, {"QKChar", nullptr, nullptr, nullptr}},
};

// Returns a pointer into the static table, so the caller never frees it. An unknown id gives null,
// which newTranscoder and newStrHandle turn into QK_E_BADENCODING.
const Encoding *encodingById(int32_t id) {
    for (const Encoding &e : kEncodings)
        if (e.id == id) return &e;
    return nullptr;
}

// Works on code point values and not through the C locale, so the result is the same in every
// process locale. For example 'u' (0x75) becomes 0x55, and anything outside a-z passes unchanged.
inline char32_t asciiUpper(char32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Names compare without regard to ASCII case.
template <typename Ch>
const Encoding *encodingByName(const Ch *name, size_t len) {
    // A null name is simply unknown. An empty one also ends as null, since no name in the table
    // has length 0.
    if (!name) return nullptr;
    for (const Encoding &e : kEncodings) {
        for (const char *n : e.names) {
            if (!n) break;
            size_t nl = std::strlen(n);
            // The lengths must agree before any character is compared, so a prefix such as "UTF"
            // does not match "UTF-8", and name[i] is never read beyond len.
            if (nl != len) continue;
            size_t i = 0;
            // One-byte characters go through unsigned char so that a byte above 0x7F does not
            // become a huge value by sign extension. Wider characters are compared whole: U+0155
            // is not taken for 'U' (0x55), as it would be if it were cut to its low byte.
            while (i < len && asciiUpper((char32_t)(unsigned char)n[i]) ==
                                  asciiUpper(sizeof(Ch) == 1 ? (char32_t)(unsigned char)name[i]
                                                             : (char32_t)name[i]))
                ++i;
            if (i == len) return &e;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Codecs.  A decoder reads one character at `p` (with `n` bytes left, n > 0)
// and returns the bytes used, 0 when the input ends inside a character; an
// invalid sequence gives U+FFFD and sets `bad`.  An encoder writes one
// character and returns the bytes written, 0 when the room is too small;
// a character the encoding cannot hold is written as its substitution and
// sets `bad`.

constexpr char32_t kRepl = 0xFFFD;

// Windows-1252 0x80-0x9F; the five unassigned bytes stand for the C1
// controls of the same value.
constexpr char16_t kW1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes used by a UTF-8 sequence: well-formed sequences per the Unicode
// standard; an ill-formed one is replaced as a whole "maximal subpart".
inline size_t decUtf8(const unsigned char *p, size_t n, char32_t &cp, bool &bad) {
    // The caller guarantees n > 0, so the first byte is read without a check.
    unsigned c = p[0];
    if (c < 0x80) { cp = c; return 1; }
    size_t len;
    // The range allowed for the second byte depends on the first. E0 needs at least A0 and F0 at
    // least 90, which refuses overlong forms; ED stops at 9F, which keeps out surrogates; F4 stops
    // at 8F, which keeps the value at or below 0x10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    char32_t v;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; v = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3; v = c & 0x0F;
        if (c == 0xE0) lo = 0xA0; else if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4; v = c & 0x07;
        if (c == 0xF0) lo = 0x90; else if (c == 0xF4) hi = 0x8F;
    } else { cp = kRepl; bad = true; return 1; }
    for (size_t i = 1; i < len; ++i) {
        // cp is left unset here, so callers must look at a return of 0 before they use it. A byte
        // out of range found earlier in the sequence wins over the cut: F0 80 at the end of the
        // input is invalid, not cut.
        if (i >= n) return 0;  // a valid prefix cut by the end of the input
        unsigned b = p[i];
        // Only the bytes before the offending one are consumed, and that byte is decoded afresh.
        // E2 82 41 uses two bytes for one U+FFFD and then still yields 'A'; consuming three would
        // swallow the letter.
        if (b < lo || b > hi) { cp = kRepl; bad = true; return i; }
        // The narrowed range holds for the second byte only; later bytes take the full 80-BF.
        lo = 0x80; hi = 0xBF;
        // Each continuation byte adds six bits. For E2 82 AC, v goes from 0x2 to 0x82 and then to
        // 0x20AC, the euro sign.
        v = (v << 6) | (b & 0x3F);
    }
    cp = v;
    return len;
}

inline size_t encUtf8(char32_t cp, unsigned char *o, size_t room, bool &bad) {
    // Surrogates and values above 0x10FFFF have no UTF-8 form, so they become U+FFFD before the
    // length is chosen and take the three-byte branch. encodedSize relies on this when it counts 3
    // for them.
    if (cp >= 0xD800 && (cp <= 0xDFFF || cp > 0x10FFFF)) { cp = kRepl; bad = true; }
    if (cp < 0x80) { if (!room) return 0; o[0] = (unsigned char)cp; return 1; }
    if (cp < 0x800) {
        if (room < 2) return 0;
        o[0] = 0xC0 | (cp >> 6); o[1] = 0x80 | (cp & 0x3F); return 2;
    }
    if (cp < 0x10000) {
        if (room < 3) return 0;
        // Splits the value into 4, 6 and 6 bits: U+20AC gives E2, 82, AC. The room is checked
        // before the first byte is stored, so a character is never written in part.
        o[0] = 0xE0 | (cp >> 12); o[1] = 0x80 | ((cp >> 6) & 0x3F); o[2] = 0x80 | (cp & 0x3F);
        return 3;
    }
    if (room < 4) return 0;
    o[0] = 0xF0 | (cp >> 18); o[1] = 0x80 | ((cp >> 12) & 0x3F);
    o[2] = 0x80 | ((cp >> 6) & 0x3F); o[3] = 0x80 | (cp & 0x3F);
    return 4;
}

// The value is put together byte by byte with shifts, so neither the byte order of the host nor
// the alignment of p matters. The caller must have checked that two bytes are there.
template <bool BE>
inline char16_t rd16(const unsigned char *p) {
    return BE ? (char16_t)((p[0] << 8) | p[1]) : (char16_t)((p[1] << 8) | p[0]);
}
// Stores two bytes without checking the room; encode does that before each call.
template <bool BE>
inline void wr16(unsigned char *o, char16_t u) {
    if (BE) { o[0] = u >> 8; o[1] = u & 0xFF; } else { o[0] = u & 0xFF; o[1] = u >> 8; }
}
// Each byte is widened to char32_t before the shift, since a byte of 0x80 or more shifted left by
// 24 would not fit a signed int.
template <bool BE>
inline char32_t rd32(const unsigned char *p) {
    return BE ? ((char32_t)p[0] << 24 | (char32_t)p[1] << 16 | (char32_t)p[2] << 8 | p[3])
              : ((char32_t)p[3] << 24 | (char32_t)p[2] << 16 | (char32_t)p[1] << 8 | p[0]);
}
template <bool BE>
inline void wr32(unsigned char *o, char32_t v) {
    if (BE) { o[0] = v >> 24; o[1] = (v >> 16) & 0xFF; o[2] = (v >> 8) & 0xFF; o[3] = v & 0xFF; }
    else { o[3] = v >> 24; o[2] = (v >> 16) & 0xFF; o[1] = (v >> 8) & 0xFF; o[0] = v & 0xFF; }
}

// The kind is a template argument, so each instantiation keeps a single branch and the conversion
// loops choose no codec per character. decodeAny is the counterpart for a kind known only at run
// time.
template <Kind K>
inline size_t decode(const unsigned char *p, size_t n, char32_t &cp, bool &bad) {
    if constexpr (K == K_UTF8) return decUtf8(p, n, cp, bad);
    else if constexpr (K == K_LATIN1) { cp = p[0]; return 1; }
    else if constexpr (K == K_ASCII) {
        // A byte above 0x7F is replaced singly, so the decoder moves on by one byte and never
        // reports a cut input.
        cp = p[0];
        if (cp >= 0x80) { cp = kRepl; bad = true; }
        return 1;
    } else if constexpr (K == K_W1252) {
        cp = p[0];
        // Only 0x80-0x9F differ from Latin-1: byte 0x80 becomes U+20AC, while 0xE9 stays U+00E9.
        // Since all 32 table slots hold a value, this decoder never sets `bad`.
        if (cp >= 0x80 && cp < 0xA0) cp = kW1252[cp - 0x80];
        return 1;
    } else if constexpr (K == K_U16LE || K == K_U16BE) {
        constexpr bool be = K == K_U16BE;
        if (n < 2) return 0;
        char16_t u = rd16<be>(p);
        if (u < 0xD800 || u > 0xDFFF) { cp = u; return 2; }
        // A low surrogate with no high one before it is replaced alone, as one unit.
        if (u >= 0xDC00) { cp = kRepl; bad = true; return 2; }
        // A high surrogate at the very end may have its partner in data still to come, so it
        // counts as a cut character and not as an invalid one.
        if (n < 4) return 0;
        char16_t l = rd16<be>(p + 2);
        // Only the lone high surrogate is consumed. The unit after it may be a good character or
        // start a pair of its own, so it is left for the next call.
        if (l < 0xDC00 || l > 0xDFFF) { cp = kRepl; bad = true; return 2; }
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        cp = 0x10000 + (((char32_t)u - 0xD800) << 10) + (l - 0xDC00);
        return 4;
    } else {
        if (n < 4) return 0;
        cp = rd32<K == K_U32BE>(p);
        // An invalid value still uses its four bytes, which keeps the reader aligned on the
        // characters that follow.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { cp = kRepl; bad = true; }
        return 4;
    }
}

// Returns 0 for a character the code page lacks. U+0000 also gives 0, so the caller has to look at
// cp to tell the two apart. U+0081 is found in the table and gives 0x81, but U+0080 is not there,
// since byte 0x80 stands for the euro sign.
inline unsigned char w1252Byte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return (unsigned char)cp;
    for (int i = 0; i < 32; ++i)
        if (kW1252[i] == cp) return (unsigned char)(0x80 + i);
    return 0;
}

template <Kind K>
inline size_t encode(char32_t cp, unsigned char *o, size_t room, bool &bad) {
    if constexpr (K == K_UTF8) return encUtf8(cp, o, room, bad);
    else if constexpr (K == K_LATIN1 || K == K_ASCII || K == K_W1252) {
        if (!room) return 0;
        unsigned char b;
        if constexpr (K == K_LATIN1) b = cp <= 0xFF ? (unsigned char)cp : 0;
        else if constexpr (K == K_ASCII) b = cp < 0x80 ? (unsigned char)cp : 0;
        else b = w1252Byte(cp);
        // A byte of 0 means "cannot be held" except when the character is U+0000 itself, which is
        // written as it is. U+20AC to Latin-1 gives '?' and sets `bad`.
        if (!b && cp) { b = '?'; bad = true; }
        o[0] = b;
        return 1;
    } else if constexpr (K == K_U16LE || K == K_U16BE) {
        constexpr bool be = K == K_U16BE;
        // The replacement comes before the size is chosen, so an invalid value takes two bytes, as
        // encodedSize counts it.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { cp = kRepl; bad = true; }
        if (cp < 0x10000) {
            if (room < 2) return 0;
            wr16<be>(o, (char16_t)cp);
            return 2;
        }
        if (room < 4) return 0;
        // The reverse of the pair arithmetic in decode: for U+1F600 the rest is 0xF600, whose
        // upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
        wr16<be>(o, (char16_t)(0xD800 + ((cp - 0x10000) >> 10)));
        wr16<be>(o + 2, (char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        return 4;
    } else {
        if (room < 4) return 0;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { cp = kRepl; bad = true; }
        wr32<K == K_U32BE>(o, cp);
        return 4;
    }
}

// Must agree with encode for every value, replacements included, or a buffer sized by measureLoop
// would not fit what convertLoop writes. That is why values above 0x10FFFF count 3 bytes in UTF-8
// and 2 in UTF-16, the sizes of U+FFFD. The one-byte encodings count 1 because '?' is also one
// byte.
template <Kind K>
inline size_t encodedSize(char32_t cp) {
    if constexpr (K == K_UTF8) return cp < 0x80 ? 1 : cp < 0x800 ? 2 : (cp < 0x10000 || cp > 0x10FFFF) ? 3 : 4;
    else if constexpr (K == K_U16LE || K == K_U16BE) return (cp >= 0x10000 && cp <= 0x10FFFF) ? 4 : 2;
    else if constexpr (K == K_U32LE || K == K_U32BE) return 4;
    else return 1;
}

using ConvertFn = QKStatus (*)(const unsigned char *, size_t, unsigned char *, size_t, size_t *);
using MeasureFn = QKStatus (*)(const unsigned char *, size_t, size_t *);

// Converts until the input ends, the room runs out or the input stops inside a character. In each
// case *written counts whole characters only, and what was written before the stop stays in the
// buffer. No state outlives the call, so a cut character is reported and not remembered for the
// next one.
template <Kind F, Kind T>
QKStatus convertLoop(const unsigned char *in, size_t inlen, unsigned char *out, size_t room,
                     size_t *written) {
    size_t i = 0, w = 0;
    bool bad = false;
    QKStatus st = QK_OK;
    // ASCII runs between byte encodings compatible with ASCII go byte by byte.
    constexpr bool asciiIn = F == K_UTF8 || F == K_LATIN1 || F == K_ASCII || F == K_W1252;
    constexpr bool asciiOut = T == K_UTF8 || T == K_LATIN1 || T == K_ASCII || T == K_W1252;
    while (i < inlen) {
        if constexpr (asciiIn && asciiOut) {
            // Bytes below 0x80 mean the same in all four of these encodings, so they can be copied
            // without decoding. UTF-16 and UTF-32 must not come here, as there such a byte is only
            // part of a unit.
            if (in[i] < 0x80) {
                if (w == room) { st = QK_E_ROOM; break; }
                out[w++] = in[i++];
                continue;
            }
        }
        char32_t cp;
        size_t used = decode<F>(in + i, inlen - i, cp, bad);
        if (!used) { st = QK_E_CUTUTF8; break; }
        size_t put = encode<T>(cp, out + w, room - w, bad);
        if (!put) { st = QK_E_ROOM; break; }
        // The input position moves only after the character has been stored, so input and output
        // stay in step when encode finds too little room.
        i += used;
        w += put;
    }
    if (written) *written = w;
    // A cut input or lack of room takes precedence over substitution. QK_E_BADUTF8 therefore means
    // that the whole input was converted and at least one character was replaced, and the output
    // is complete.
    if (st == QK_OK && bad) st = QK_E_BADUTF8;
    return st;
}

// Adds up encodedSize for what decode yields, replacements included: UTF-8 "A" followed by the
// euro sign needs 8 bytes in UTF-32LE. Invalid input is not reported here, since `bad` is dropped;
// only convertLoop returns QK_E_BADUTF8. A cut input gives the size of the whole characters before
// it.
template <Kind F, Kind T>
QKStatus measureLoop(const unsigned char *in, size_t inlen, size_t *needed) {
    size_t i = 0, w = 0;
    bool bad = false;
    QKStatus st = QK_OK;
    while (i < inlen) {
        char32_t cp;
        size_t used = decode<F>(in + i, inlen - i, cp, bad);
        if (!used) { st = QK_E_CUTUTF8; break; }
        i += used;
        w += encodedSize<T>(cp);
    }
    if (needed) *needed = w;
    return st;
}

template <size_t... I>
constexpr auto makeConvertTable(std::index_sequence<I...>) {
    return std::array<ConvertFn, sizeof...(I)>{&convertLoop<Kind(I / K_COUNT), Kind(I % K_COUNT)>...};
}
template <size_t... I>
constexpr auto makeMeasureTable(std::index_sequence<I...>) {
    return std::array<MeasureFn, sizeof...(I)>{&measureLoop<Kind(I / K_COUNT), Kind(I % K_COUNT)>...};
}
// Built at compile time with one entry for each of the 64 pairs. The order of the Kind values
// fixes the layout, and K_COUNT has to stay last in the enum for the size to be right.
constexpr auto kConvert = makeConvertTable(std::make_index_sequence<K_COUNT * K_COUNT>{});
constexpr auto kMeasure = makeMeasureTable(std::make_index_sequence<K_COUNT * K_COUNT>{});

// ---------------------------------------------------------------------------
// Transcoders

struct Transcoder {
    QKTranscoder pub;  // first: the caller's pointer is this record
    ConvertFn conv;
    MeasureFn meas;
};
// The casts between the public pointer and the record, in both directions, depend on this offset
// being zero.
static_assert(offsetof(Transcoder, pub) == 0);

// Deletes the whole record, not just its public part, so the pointer must come from newTranscoder
// and is dead afterwards.
void trRelease(QKTranscoder *t) { delete reinterpret_cast<Transcoder *>(t); }

QKStatus trConvert(QKTranscoder *t, const void *in, size_t inlen, void *out, size_t room,
                   size_t *written, void *) {
    // Cleared before the arguments are checked, so the caller reads 0 and not an old count when
    // the call is refused.
    if (written) *written = 0;
    // A null pointer is accepted only with a length of 0. With no output and room 0, empty input
    // succeeds and the first complete character gives QK_E_ROOM.
    if (!t || (!in && inlen) || (!out && room)) return QK_E_INVALIDARG;
    auto *x = reinterpret_cast<Transcoder *>(t);
    return x->conv(static_cast<const unsigned char *>(in), inlen, static_cast<unsigned char *>(out),
                   room, written);
}

QKStatus trMeasure(QKTranscoder *t, const void *in, size_t inlen, size_t *needed) {
    if (needed) *needed = 0;
    if (!t || (!in && inlen)) return QK_E_INVALIDARG;
    auto *x = reinterpret_cast<Transcoder *>(t);
    return x->meas(static_cast<const unsigned char *>(in), inlen, needed);
}

QKStatus newTranscoder(const Encoding *from, const Encoding *to, QKTranscoder **out) {
    // *out is set to null before the encodings are checked, so after any later failure the caller
    // holds null and not a stale pointer. On success the caller owns the transcoder and gives it
    // back through its release entry.
    if (!out) return QK_E_INVALIDARG;
    *out = nullptr;
    if (!from || !to) return QK_E_BADENCODING;
    auto *x = new (std::nothrow) Transcoder{};
    if (!x) return QK_E_NOMEM;
    x->pub.release = trRelease;
    x->pub.convert = trConvert;
    x->pub.measure = trMeasure;
    x->pub.fromCei = from->id;
    x->pub.toCei = to->id;
    // The pair is resolved once here, so later calls go straight to the matching loop with no test
    // of the encodings.
    x->conv = kConvert[from->kind * K_COUNT + to->kind];
    x->meas = kMeasure[from->kind * K_COUNT + to->kind];
    *out = &x->pub;
    return QK_OK;
}

// ---------------------------------------------------------------------------
// String-manipulation handles

struct StrHandle {
    QKStrHandle pub;
    Kind kind;
    ConvertFn toW, fromW;
};
static_assert(offsetof(StrHandle, pub) == 0);

// Holds only for handles made by newStrHandle, because it assumes that a StrHandle surrounds the
// public part.
inline StrHandle *sh(QKStrHandle *s) { return reinterpret_cast<StrHandle *>(s); }

void shRelease(QKStrHandle *s) { delete sh(s); }

QKStatus shToWide(QKStrHandle *s, const void *in, size_t inlen, void *out, size_t room,
                  size_t *written, void *) {
    if (written) *written = 0;
    if (!s || (!in && inlen) || (!out && room)) return QK_E_INVALIDARG;
    // The room is rounded down to whole four-byte characters: 7 bytes count as 4, so a second
    // character gives QK_E_ROOM.
    return sh(s)->toW(static_cast<const unsigned char *>(in), inlen, static_cast<unsigned char *>(out),
                      room & ~size_t(3), written);
}

QKStatus shFromWide(QKStrHandle *s, const void *in, size_t inlen, void *out, size_t room,
                    size_t *written, void *) {
    if (written) *written = 0;
    if (!s || (!in && inlen) || (!out && room)) return QK_E_INVALIDARG;
    return sh(s)->fromW(static_cast<const unsigned char *>(in), inlen,
                        static_cast<unsigned char *>(out), room, written);
}

// Steps one character of the handle's encoding; 0 at the end of the text.
size_t stepChar(Kind k, const unsigned char *p, size_t n) {
    // Returning 0 only for n == 0 matters to the loops in shCharCount and shCharOffset: as long as
    // text remains, each step is at least one byte, so they always end.
    if (!n) return 0;
    char32_t cp;
    bool bad = false;
    size_t u;
    switch (k) {
    case K_UTF8: u = decUtf8(p, n, cp, bad); break;
    case K_U16LE: u = decode<K_U16LE>(p, n, cp, bad); break;
    case K_U16BE: u = decode<K_U16BE>(p, n, cp, bad); break;
    // The width is fixed, so the value need not be decoded. When fewer than four bytes remain, the
    // return below reduces the step to what is left.
    case K_U32LE: case K_U32BE: u = 4; break;
    default: return 1;
    }
    return (u == 0 || u > n) ? n : u;  // a cut last character counts as one
}

size_t shCharCount(QKStrHandle *s, const char *text, size_t len) {
    if (!s || !text) return 0;
    Kind k = sh(s)->kind;
    if (k == K_LATIN1 || k == K_ASCII || k == K_W1252) return len;
    auto *p = reinterpret_cast<const unsigned char *>(text);
    if (k == K_UTF8) {
        size_t c = 0;
        // Counts the bytes that are not continuation bytes (10xxxxxx), with no decoding or
        // validation. For "a", U+00E9, "b", that is 61 C3 A9 62, the count is 3.
        for (size_t i = 0; i < len; ++i) c += (p[i] & 0xC0) != 0x80;
        return c;
    }
    size_t c = 0;
    for (size_t i = 0; i < len; ++c) i += stepChar(k, p + i, len - i);
    return c;
}

size_t shCharOffset(QKStrHandle *s, const char *text, size_t len, size_t nchars) {
    if (!s || !text) return 0;
    Kind k = sh(s)->kind;
    // One byte is one character here, so the offset is the number itself, limited to the length of
    // the text.
    if (k == K_LATIN1 || k == K_ASCII || k == K_W1252) return nchars < len ? nchars : len;
    auto *p = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    if (k == K_UTF8) {
        // Stop at the lead byte of character number nchars.
        size_t c = 0;
        for (; i < len; ++i)
            if ((p[i] & 0xC0) != 0x80 && c++ == nchars) break;
        return i;
    }
    // A count beyond the end of the text stops at len, as it does in the branches above.
    for (size_t c = 0; c < nchars && i < len; ++c) i += stepChar(k, p + i, len - i);
    return i;
}

// Only whole units are written. With UTF-16 and len 7, three blanks fill six bytes and the last
// byte keeps its old value.
void shBlankFill(QKStrHandle *s, char *buf, size_t len) {
    if (!s || !buf) return;
    Kind k = sh(s)->kind;
    auto *o = reinterpret_cast<unsigned char *>(buf);
    bool bad = false;
    switch (k) {
    case K_U16LE: for (size_t i = 0; i + 2 <= len; i += 2) encode<K_U16LE>(U' ', o + i, 2, bad); break;
    case K_U16BE: for (size_t i = 0; i + 2 <= len; i += 2) encode<K_U16BE>(U' ', o + i, 2, bad); break;
    case K_U32LE: for (size_t i = 0; i + 4 <= len; i += 4) encode<K_U32LE>(U' ', o + i, 4, bad); break;
    case K_U32BE: for (size_t i = 0; i + 4 <= len; i += 4) encode<K_U32BE>(U' ', o + i, 4, bad); break;
    default: std::memset(buf, ' ', len);
    }
}

// Decodes one character of any kind (for the generic handle routines).
size_t decodeAny(Kind k, const unsigned char *p, size_t n, char32_t &cp, bool &bad) {
    switch (k) {
    case K_UTF8: return decode<K_UTF8>(p, n, cp, bad);
    case K_LATIN1: return decode<K_LATIN1>(p, n, cp, bad);
    case K_ASCII: return decode<K_ASCII>(p, n, cp, bad);
    case K_W1252: return decode<K_W1252>(p, n, cp, bad);
    case K_U16LE: return decode<K_U16LE>(p, n, cp, bad);
    case K_U16BE: return decode<K_U16BE>(p, n, cp, bad);
    case K_U32LE: return decode<K_U32LE>(p, n, cp, bad);
    default: return decode<K_U32BE>(p, n, cp, bad);
    }
}

// Run-time choice of codec for routines that have only the handle's kind. The default branch
// serves K_U32BE, so a new Kind needs its own case here and in decodeAny.
size_t encodeAny(Kind k, char32_t cp, unsigned char *o, size_t room, bool &bad) {
    switch (k) {
    case K_UTF8: return encode<K_UTF8>(cp, o, room, bad);
    case K_LATIN1: return encode<K_LATIN1>(cp, o, room, bad);
    case K_ASCII: return encode<K_ASCII>(cp, o, room, bad);
    case K_W1252: return encode<K_W1252>(cp, o, room, bad);
    case K_U16LE: return encode<K_U16LE>(cp, o, room, bad);
    case K_U16BE: return encode<K_U16BE>(cp, o, room, bad);
    case K_U32LE: return encode<K_U32LE>(cp, o, room, bad);
    default: return encode<K_U32BE>(cp, o, room, bad);
    }
}

// Upper-cases character by character; a character whose upper case the
// encoding cannot hold stays as it is.
QKStatus shUpcase(QKStrHandle *s, const char *in, size_t inlen, char *out, size_t room,
                  size_t *written) {
    if (written) *written = 0;
    if (!s || (!in && inlen) || (!out && room)) return QK_E_INVALIDARG;
    Kind k = sh(s)->kind;
    auto *p = reinterpret_cast<const unsigned char *>(in);
    auto *o = reinterpret_cast<unsigned char *>(out);
    size_t i = 0, w = 0;
    bool bad = false;
    QKStatus st = QK_OK;
    while (i < inlen) {
        // ASCII letters are handled without ICU, but only where one byte below 0x80 is a whole
        // character.
        if (p[i] < 0x80 && (k == K_UTF8 || k == K_LATIN1 || k == K_ASCII || k == K_W1252)) {
            if (w == room) { st = QK_E_ROOM; break; }
            unsigned char b = p[i++];
            o[w++] = (b >= 'a' && b <= 'z') ? b - 32 : b;
            continue;
        }
        char32_t cp;
        size_t used = decodeAny(k, p + i, inlen - i, cp, bad);
        if (!used) { st = QK_E_CUTUTF8; break; }
        // This is ICU's one-to-one mapping, so one character stays one character: U+00DF is not
        // expanded to "SS". The byte count can still change, as U+0250 takes two bytes in UTF-8
        // and its upper case U+2C6F three, so the output may need more room than the input.
        char32_t up = u_toupper((UChar32)cp);
        bool lost = false;
        unsigned char tmp[4];
        // A trial run into a scratch buffer, big enough for any character, shows whether the
        // encoding has the upper case. In Latin-1, U+00FF would become U+0178, which does not fit,
        // so the original is kept. `lost` is separate from `bad` so that this does not count as
        // invalid input.
        encodeAny(k, up, tmp, 4, lost);
        if (lost) up = cp;
        size_t put = encodeAny(k, up, o + w, room - w, bad);
        if (!put) { st = QK_E_ROOM; break; }
        i += used;
        w += put;
    }
    if (written) *written = w;
    if (st == QK_OK && bad) st = QK_E_BADUTF8;
    return st;
}

int shCompareNoCase(QKStrHandle *s, const char *a, size_t alen, const char *b, size_t blen) {
    if (!s) return 0;
    // A null text is treated as empty, whatever its length says.
    if (!a) alen = 0;
    if (!b) blen = 0;
    Kind k = sh(s)->kind;
    auto *p = reinterpret_cast<const unsigned char *>(a);
    auto *q = reinterpret_cast<const unsigned char *>(b);
    size_t i = 0, j = 0;
    bool bad = false;
    while (i < alen && j < blen) {
        char32_t x, y;
        size_t ua = decodeAny(k, p + i, alen - i, x, bad);
        size_t ub = decodeAny(k, q + j, blen - j, y, bad);
        // A cut character at the end compares as one U+FFFD that takes up the rest, so the loop
        // moves on. Invalid input is not reported, as there is no status to report it in.
        if (!ua) { x = kRepl; ua = alen - i; }
        if (!ub) { y = kRepl; ub = blen - j; }
        // Folding is one character to one, so U+00DF does not equal "ss". Unequal characters are
        // ordered by their folded code points, the same in every encoding and not by a language's
        // collation.
        x = u_foldCase((UChar32)x, U_FOLD_CASE_DEFAULT);
        y = u_foldCase((UChar32)y, U_FOLD_CASE_DEFAULT);
        if (x != y) return x < y ? -1 : 1;
        i += ua;
        j += ub;
    }
    // All compared characters were equal, so the text with something left over sorts after its own
    // prefix.
    if (i < alen) return 1;
    if (j < blen) return -1;
    return 0;
}

QKStatus newStrHandle(const Encoding *e, QKStrHandle **out) {
    if (!out) return QK_E_INVALIDARG;
    *out = nullptr;
    if (!e) return QK_E_BADENCODING;
    auto *x = new (std::nothrow) StrHandle{};
    if (!x) return QK_E_NOMEM;
    x->pub.release = shRelease;
    x->pub.toWide = shToWide;
    x->pub.fromWide = shFromWide;
    x->pub.cei = e->id;
    // Tells one-byte encodings (0) from those whose characters can take more than one byte (1).
    x->pub.encClass = e->width > 1 ? 1 : 0;
    x->pub.width = e->width;
    x->pub.charCount = shCharCount;
    x->pub.charOffset = shCharOffset;
    x->pub.blankFill = shBlankFill;
    x->pub.upcase = shUpcase;
    x->pub.compareNoCase = shCompareNoCase;
    x->kind = e->kind;
    // QKChar text is handled as UTF-32LE, so that kind stands on the wide side of both
    // conversions.
    x->toW = kConvert[e->kind * K_COUNT + K_U32LE];
    x->fromW = kConvert[K_U32LE * K_COUNT + e->kind];
    *out = &x->pub;
    return QK_OK;
}

// ---------------------------------------------------------------------------
// Characters

// ICU's general category (UCharCategory order) to the service's class bit.
constexpr uint8_t kCategoryBit[U_CHAR_CATEGORY_COUNT] = {
    16,  // Cn
    0, 1, 2, 17, 18,  // Lu Ll Lt Lm Lo
    3, 5, 4,          // Mn Me Mc
    6, 7, 8,          // Nd Nl No
    9, 10, 11,        // Zs Zl Zp
    12, 13, 15, 14,   // Cc Cf Co Cs
    20, 21, 22, 19, 25,  // Pd Ps Pe Pc Po
    26, 27, 28, 29,      // Sm Sc Sk So
    23, 24,              // Pi Pf
};

inline uint32_t categoryBitOf(QKChar c) {
    // Values beyond Unicode get the same bit as unassigned characters (Cn) and are not passed to
    // ICU, whose character type is signed.
    if (c > 0x10FFFF) return 1u << 16;
    // The category is an index into the table and the entry a bit number: 'A' is Lu, index 1,
    // entry 0, giving 1; '5' is Nd, index 9, entry 6, giving 64.
    return 1u << kCategoryBit[u_charType((UChar32)c)];
}

// ---------------------------------------------------------------------------
// Normaliser

struct Normalizer {
    QKNormalizer pub;
};

void nmRelease(QKNormalizer *n) { delete reinterpret_cast<Normalizer *>(n); }

// The instances belong to ICU and must not be deleted. An unknown form returns null with err
// unchanged, so the caller has to test both.
const icu::Normalizer2 *normInstance(int form, UErrorCode &err) {
    switch (form) {
    case QK_NORM_NFC: return icu::Normalizer2::getNFCInstance(err);
    case QK_NORM_NFD: return icu::Normalizer2::getNFDInstance(err);
    case QK_NORM_NFKC: return icu::Normalizer2::getNFKCInstance(err);
    case QK_NORM_NFKD: return icu::Normalizer2::getNFKDInstance(err);
    default: return nullptr;
    }
}

// UTF-8 to UTF-16 with U+FFFD for invalid sequences; `bad` tells.
bool toUtf16(const char *in, size_t len, icu::UnicodeString &out, bool &bad, bool &cut) {
    out.remove();
    auto *p = reinterpret_cast<const unsigned char *>(in);
    size_t i = 0;
    while (i < len) {
        char32_t cp;
        size_t u = decUtf8(p + i, len - i, cp, bad);
        // The cut tail becomes one U+FFFD, and the loop ends because it takes up all that is left.
        // `bad` and `cut` are only ever set here, never cleared, so the caller must start them at
        // false.
        if (!u) { cut = true; cp = kRepl; u = len - i; }
        out.append((UChar32)cp);
        i += u;
    }
    // ICU marks a string as bogus when it cannot allocate; the callers report that as QK_E_NOMEM.
    return !out.isBogus();
}

QKStatus nmNormalize(QKNormalizer *n, int form, const char *in, size_t inlen, char *out,
                     size_t room, size_t *written, uint32_t) {
    if (written) *written = 0;
    if (!n || (!in && inlen) || (!out && room)) return QK_E_INVALIDARG;
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2 *nz = normInstance(form, err);
    if (!nz || U_FAILURE(err)) return QK_E_INVALIDARG;
    icu::UnicodeString src, dst;
    bool bad = false, cut = false;
    if (!toUtf16(in, inlen, src, bad, cut)) return QK_E_NOMEM;
    nz->normalize(src, dst, err);
    if (U_FAILURE(err)) return err == U_MEMORY_ALLOCATION_ERROR ? QK_E_NOMEM : QK_E_INVALIDARG;
    // Write whole characters only.
    auto *o = reinterpret_cast<unsigned char *>(out);
    size_t w = 0;
    bool dummy = false;
    for (int32_t i = 0; i < dst.length();) {
        UChar32 c = dst.char32At(i);
        size_t put = encUtf8((char32_t)c, o + w, room - w, dummy);
        // Lack of room returns at once, ahead of any report of cut or invalid input, and *written
        // covers the whole characters already stored.
        if (!put) { if (written) *written = w; return QK_E_ROOM; }
        w += put;
        // Moves by two units for a character stored as a surrogate pair, otherwise by one.
        i += U16_LENGTH(c);
    }
    if (written) *written = w;
    if (cut) return QK_E_CUTUTF8;
    return bad ? QK_E_BADUTF8 : QK_OK;
}

int nmCompare(QKNormalizer *n, const char *a, size_t alen, const char *b, size_t blen,
              uint32_t options, QKStatus *status) {
    if (status) *status = QK_OK;
    // ICU takes lengths as int32_t. Limiting the UTF-8 length is enough, because the UTF-16 form
    // never has more units than the UTF-8 form has bytes.
    if (!n || (!a && alen) || (!b && blen) || alen > INT32_MAX || blen > INT32_MAX) {
        if (status) *status = QK_E_INVALIDARG;
        return 0;
    }
    icu::UnicodeString x, y;
    bool bad = false, cut = false;
    if (!toUtf16(a, alen, x, bad, cut) || !toUtf16(b, blen, y, bad, cut)) {
        if (status) *status = QK_E_NOMEM;
        return 0;
    }
    UErrorCode err = U_ZERO_ERROR;
    // Without this option the order would follow UTF-16 units, which puts U+1F600 (D83D DE00)
    // before U+FF5E although its code point is higher.
    uint32_t opt = U_COMPARE_CODE_POINT_ORDER;
    if (options & QK_NORMCMP_IGNORECASE) opt |= U_COMPARE_IGNORE_CASE;
    // Compares by canonical equivalence, so the texts need no normalising first: "e" followed by
    // U+0301 equals U+00E9. A failure also returns 0, so only *status tells it from equality;
    // replaced or cut input leaves the status at QK_OK.
    int32_t r = unorm_compare(x.getBuffer(), x.length(), y.getBuffer(), y.length(), opt, &err);
    if (U_FAILURE(err)) {
        if (status) *status = err == U_MEMORY_ALLOCATION_ERROR ? QK_E_NOMEM : QK_E_INVALIDARG;
        return 0;
    }
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The extension "qknlsudb"

QKStatus udbNothing(void *) { return QK_OK; }
QKStatus udbReqVersion(void *, int64_t *a, int64_t *b, int64_t *c) {
    if (a) *a = 7;
    if (b) *b = 1;
    if (c) *c = 1;
    return QK_OK;
}
QKStatus udbVersion(void *, int64_t *a, int64_t *b, int64_t *c) {
    if (a) *a = 1;
    if (b) *b = 0;
    if (c) *c = 0;
    return QK_OK;
}
uint32_t udbCategoryBit(QKChar c) { return categoryBitOf(c); }
// The version comes from the ICU headers used in the build, as a constant, and is not asked of the
// library at run time.
const char *udbUnicodeVersion() { return U_UNICODE_VERSION; }

QKStatus udbDestroy(void *rec) {
    delete static_cast<QKNlsUdb *>(rec);
    return QK_OK;
}

// ---------------------------------------------------------------------------
// Service entries

inline State *st(QKNls *nls) { return static_cast<State *>(nls->kernel_private); }

// The name holds at most 32 characters and needs no terminator when it fills them all. Trailing
// blanks count as part of the name, so a padded one is not found. The result is 0 when nothing
// matches.
int32_t nlsEncodingId(QKNls *, const QKChar *name32) {
    if (!name32) return 0;
    size_t len = 0;
    while (len < 32 && name32[len]) ++len;
    const Encoding *e = encodingByName(name32, len);
    return e ? e->id : 0;
}

QKStatus nlsSessionEncoding(QKNls *nls, int32_t *cei) {
    if (!nls || !cei) return QK_E_INVALIDARG;
    int32_t v = st(nls)->sessionCei;
    // Values below 1 mean that no session encoding has been set; *cei is then left untouched.
    if (v < 1) return QK_E_NOSESSIONCEI;
    *cei = v;
    return QK_OK;
}

QKStatus nlsMaxCharBytes(QKNls *, int32_t cei, int32_t *bytes) {
    const Encoding *e = encodingById(cei);
    if (!e) return QK_E_BADENCODING;
    if (bytes) *bytes = e->width;
    return QK_OK;
}

QKStatus nlsOpenTranscoder(QKNls *, int32_t from, int32_t to, QKTranscoder **out) {
    // An id that is not found arrives as null, and newTranscoder answers it with QK_E_BADENCODING.
    return newTranscoder(encodingById(from), encodingById(to), out);
}

QKStatus nlsOpenTranscoderByName(QKNls *, const char *from, size_t fromlen, const char *to,
                                 size_t tolen, QKTranscoder **out) {
    return newTranscoder(encodingByName(from, fromlen), encodingByName(to, tolen), out);
}

QKStatus nlsOpenStrHandle(QKNls *, int32_t cei, QKStrHandle **out) {
    return newStrHandle(encodingById(cei), out);
}

QKStatus nlsWideSize(QKNls *, QKStrHandle *s, const QKChar *text, size_t count, size_t *bytes) {
    if (bytes) *bytes = 0;
    if (!s || (!text && count)) return QK_E_INVALIDARG;
    // Keeps count * 4 from wrapping round, which would measure only a small part of the text.
    if (count > SIZE_MAX / 4) return QK_E_INVALIDARG;
    return kMeasure[K_U32LE * K_COUNT + sh(s)->kind](reinterpret_cast<const unsigned char *>(text),
                                                      count * 4, bytes);
}

LocaleObjs *localeFor(QKNls *nls, const char *name, size_t len) {
    if (!nls) return nullptr;
    State *s = st(nls);
    std::string_view n = name ? std::string_view(name, len) : std::string_view();
    // The default locale is returned without the lock, which works because qkNlsCreate sets enUS
    // before the service is handed out. A null name counts as empty and gets the same locale.
    if (n.empty() || n == "en_US") return s->enUS;
    // Held through the lookup, the making and the insertion, so two threads asking for the same
    // new locale get one object and do not build two.
    std::lock_guard g(s->lock);
    std::string key(n);
    auto it = s->locales.find(key);
    if (it != s->locales.end()) return it->second.get();
    auto obj = makeLocale(key);
    // A failure is not stored, so a later call with the same name tries again.
    if (!obj) return nullptr;
    // The raw pointer is taken before the owner moves into the map. The object itself stays where
    // it is, so the pointer holds as long as the map keeps the entry; callers borrow it and do not
    // free it.
    LocaleObjs *p = obj.get();
    s->locales.emplace(std::move(key), std::move(obj));
    return p;
}

QKNumber *nlsNumber(QKNls *nls, const char *locale, size_t len) {
    LocaleObjs *l = localeFor(nls, locale, len);
    return l ? &l->number : nullptr;
}

QKU8Locale *nlsU8Locale(QKNls *nls, const char *locale, size_t len) {
    LocaleObjs *l = localeFor(nls, locale, len);
    return l ? &l->u8 : nullptr;
}

QKChar nlsToLower(QKNls *, QKChar c, int) {
    // Values beyond Unicode come back unchanged instead of reaching ICU, where the largest would
    // turn negative.
    return c > 0x10FFFF ? c : (QKChar)u_tolower((UChar32)c);
}
QKChar nlsToUpper(QKNls *, QKChar c, int) {
    return c > 0x10FFFF ? c : (QKChar)u_toupper((UChar32)c);
}
// The mask is a set of the bits that categoryBit returns, so a class made of several categories is
// tested in one call.
int nlsIsClass(QKNls *, QKChar c, uint32_t mask) { return (categoryBitOf(c) & mask) != 0; }
uint32_t nlsCategoryBit(QKNls *, QKChar c) { return categoryBitOf(c); }

QKStatus nlsCreateNormalizer(QKNls *, QKNormalizer **out) {
    if (!out) return QK_E_INVALIDARG;
    *out = nullptr;
    UErrorCode err = U_ZERO_ERROR;
    // Asks ICU for NFC once up front, so that a failure to provide it shows when the object is
    // created and not at its first use.
    if (!icu::Normalizer2::getNFCInstance(err) || U_FAILURE(err)) return QK_E_NOMEM;
    auto *x = new (std::nothrow) Normalizer{};
    if (!x) return QK_E_NOMEM;
    x->pub.release = nmRelease;
    x->pub.normalize = nmNormalize;
    x->pub.compare = nmCompare;
    *out = &x->pub;
    return QK_OK;
}

}  // namespace
}  // namespace qknls

extern "C" {

QKNls *qkNlsCreate(QKHandle *h) {
    using namespace qknls;
    auto *s = new (std::nothrow) State{};
    if (!s) return nullptr;
    auto en = makeLocaleWith("en_US", kEnUsDecimal, kEnUsGroup);
    if (!en) { delete s; return nullptr; }
    // enUS is a borrowed pointer to an object the map owns. It has to be read before the move on
    // the next line, which leaves `en` empty.
    s->enUS = en.get();
    s->locales.emplace("en_US", std::move(en));
    auto *nls = new (std::nothrow) QKNls{};
    // From here on State owns the en_US locale, so deleting it frees both.
    if (!nls) { delete s; return nullptr; }
    nls->kernel_private = s;
    nls->handle = h;
    nls->encodingId = nlsEncodingId;
    nls->sessionEncoding = nlsSessionEncoding;
    nls->maxCharBytes = nlsMaxCharBytes;
    nls->openTranscoder = nlsOpenTranscoder;
    nls->openTranscoderByName = nlsOpenTranscoderByName;
    nls->openStrHandle = nlsOpenStrHandle;
    nls->wideSize = nlsWideSize;
    nls->number = nlsNumber;
    nls->u8Locale = nlsU8Locale;
    nls->toLower = nlsToLower;
    nls->toUpper = nlsToUpper;
    nls->isClass = nlsIsClass;
    nls->categoryBit = nlsCategoryBit;
    nls->createNormalizer = nlsCreateNormalizer;
    return nls;
}

void qkNlsDestroy(QKNls *nls) {
    if (!nls) return;
    // Neither this transcoder nor the normaliser is set by qkNlsCreate, so each may still be null
    // here. Each goes through its own release entry, which knows the full record behind the public
    // pointer.
    if (nls->qkcharToUtf8) nls->qkcharToUtf8->release(nls->qkcharToUtf8);
    if (nls->normalizer) nls->normalizer->release(nls->normalizer);
    // The handle of "qknlsudb" is the loader's: the kernel destroys its
    // extensions before the service, so it is only forgotten here.
    nls->udb = nullptr;
    // The locale objects go with the State, so pointers obtained from number and u8Locale end
    // here.
    delete static_cast<qknls::State *>(nls->kernel_private);
    delete nls;
}

void *qkNlsUdbOpen(QKHandle *, QKJournal *) {
    using namespace qknls;
    auto *u = new (std::nothrow) QKNlsUdb{};
    if (!u) return nullptr;
    u->header.tag = QK_EXT_TAG;
    u->header.release = udbNothing;  // the loader puts its own release here
    u->header.reqVersion = udbReqVersion;
    u->header.version = udbVersion;
    // udbDestroy deletes through a void pointer, so it must be given exactly the address returned
    // below.
    u->header.destroy = udbDestroy;
    u->categoryBit = udbCategoryBit;
    u->unicodeVersion = udbUnicodeVersion;
    return u;
}

}  // extern "C"
