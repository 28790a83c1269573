/*
 * cmpentrytemps.h - a fast block's temporaries in a few shared C locals, and
 * the prologue declarations of numeric locals written only where named.
 *
 * The prologue of an entry function declares every numeric temporary of the
 * program as a C local of its own ("   double      _V___dblN;").  In a fast
 * block most temporaries live from one operation to the next, and the fold
 * (CMPGFOLD::finish) gives each such temporary one of a few locals the block
 * declares itself ("double qks_0, qks_1;"), the same local again once the
 * value held there is read for the last time.  A statement of 100,000 terms
 * then costs the C compiler two names in place of 100,000 (a symbol each,
 * and a stack frame of 800 KB).  So the prologue of main_N does not write
 * its numeric locals at once (EntryDecls): it notes where each goes, and
 * when the entry is whole writes those the text names, or all of them when
 * no block declares shared locals (what the text names is then not read).
 * Nothing is written to be taken out again: 100,000 lines written, parsed
 * and erased were a sixth of the long statement's compile.
 */
#ifndef CODEGEN_CMPENTRYTEMPS_H
#define CODEGEN_CMPENTRYTEMPS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cmpg {

/* Names (views into text that outlives the table) numbered 0, 1, ... in
 * the order first entered, in one flat array: the tables here hold up to
 * one name per temporary, 100,000 for a long statement, which a hash set
 * with a node per name would allocate one by one. */
class NameTable {
public:
    explicit NameTable(size_t most);
    // The name's number, entered as the next one when new.
    uint32_t enter(std::string_view name);
    // The name's number, or npos when it was not entered.
    uint32_t find(std::string_view name) const;
    static constexpr uint32_t npos = UINT32_MAX;

private:
    size_t home(std::string_view name) const;
    std::vector<std::string_view> names_;
    std::vector<uint32_t> slots_;
};

/* A byte of a C name: an ASCII letter or digit or '_' (no locale lookup,
 * which isalnum makes once per byte of text it is given).  One load from a
 * table: the scans of a long statement's text ask it of every byte, some
 * of them several times over. */
inline constexpr std::array<bool, 256> kIdentByte = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; c++) t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return t;
}();
inline bool identchar(char c) { return kIdentByte[static_cast<unsigned char>(c)]; }

#if defined(__SSE2__)
/* Bit i set where p[i] is a byte of a C name (kIdentByte), for the 16 bytes
 * from p.  Each class is a range compare done on signed bytes: the range's
 * first character moved to -128. */
inline unsigned identmask16(const unsigned char *p) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));  // 'A'-'Z' as 'a'-'z'
    const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(lower, _mm_set1_epi8(static_cast<char>(-128 - 'a'))),
                                          _mm_set1_epi8(static_cast<char>(-128 + 26)));
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(static_cast<char>(-128 - '0'))),
                                         _mm_set1_epi8(static_cast<char>(-128 + 10)));
    const __m128i under = _mm_cmpeq_epi8(c, _mm_set1_epi8('_'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), under)));
}
#endif

/* Calls f(start, length) for each identifier of text (bytes of C names that
 * follow none) whose first byte firsts marks; its length counted no further
 * than most + 1.  The text is read 16 bytes at a time, and an identifier
 * further only when its first byte is marked: the scans of a long
 * statement's text (megabytes) that look for a few names read most of it
 * once. */
template <class F>
void eachident(std::string_view text, const std::array<bool, 256> &firsts, size_t most, F f) {
    const auto *const p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t size = text.size();
    auto identend = [&](size_t start, size_t from) {
        while (from < size && from - start <= most && kIdentByte[p[from]]) ++from;
        return from;
    };
    size_t at = 0;
    bool after = false;  // whether the byte before `at` is a byte of a name
#if defined(__SSE2__)
    for (; at + 16 <= size; at += 16) {
        const unsigned ident = identmask16(p + at);
        for (unsigned starts = ident & ~((ident << 1) | (after ? 1u : 0u)); starts; starts &= starts - 1) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(starts));
            const size_t start = at + bit;
            if (!firsts[p[start]]) continue;
            // The identifier ends at the first clear bit after its start,
            // or goes on into the next block.
            const unsigned rest = ~ident & (0xFFFFu << bit) & 0xFFFFu;
            const size_t end = rest ? at + static_cast<size_t>(__builtin_ctz(rest)) : identend(start, at + 16);
            f(start, end - start);
        }
        after = (ident >> 15) & 1;
    }
#endif
    for (; at < size; at++) {
        const bool ident = kIdentByte[p[at]];
        if (ident && !after && firsts[p[at]]) f(at, identend(at, at + 1) - at);
        after = ident;
    }
}

/* The shared locals are this prefix and a number. */
extern const char kTempSlotPrefix[];

/* The declarations "   double      NAME;" of an entry function's prologue,
 * held back while its body is written (CMPQKGPGM.entrydecls).  Each NAME is
 * a C identifier, noted once. */
class EntryDecls {
public:
    // text: the entry's held text, which only grows until place().
    explicit EntryDecls(std::string &text) : text_(text) {}
    // Notes NAME's declaration at the end of the text as it stands; false
    // when no memory was left for the note.  NAME is read at place(), or
    // copied now when it does not last that long.
    bool defer(const char *name, bool lasting = true) noexcept;
    // Writes the noted declarations into the text at their places, in the
    // order noted: each whose NAME the text names as an identifier of its
    // own when the text from `body` on declares shared locals, else all of
    // them.  Returns how many characters it added; throws std::bad_alloc
    // (the text then as it was) when no memory was left.
    size_t place(size_t body) const;

private:
    // The declarations noted at one place: names_[first, next group's first).
    struct Group {
        size_t at;
        size_t first;
    };
    std::string &text_;
    std::vector<Group> groups_;
    std::vector<const char *> names_;
    std::deque<std::string> copies_;  // the names that do not last
};

}  // namespace cmpg

#endif
