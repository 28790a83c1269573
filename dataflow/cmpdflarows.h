/*
 * cmpdflarows.h - rows of the dependency matrix and their summaries: how the
 * writers set a bit and the readers test one.  Internal to dataflow/.
 *
 * The dependency matrix is not zero-filled when it is made.  A row's summary
 * (CMPDFLARES::rowsum, sumwords(wpr) words) marks the words of the row that
 * were written: bit q % 64 of summary word q / 64 for word q.  Within each
 * group of 64 words the marks form one run, which grows (zeroing the words
 * it gains) when a bit outside it is set.  A word outside the runs holds no
 * bits, whatever its memory holds: every reader of the matrix asks the
 * summary first.  Most rows of a program in statement order hold only the
 * low end of the row columns and a few columns above, so most of the
 * matrix is never touched, and a row is zeroed only just before it is
 * written.  The lagged matrix is zero-filled and has no summaries.
 */
#ifndef DATAFLOW_CMPDFLAROWS_H
#define DATAFLOW_CMPDFLAROWS_H

#include <cstring>

#include "dataflow/cmpdfla.h"

namespace dfla {

// Words of a row summary for rows of wpr words.
inline int64_t sumwords(int64_t wpr) { return (wpr + 63) / 64; }

// Bits [lo, hi) of a word, 0 <= lo < hi <= 64.
inline uint64_t bitspan(int lo, int hi) {
    return (hi == 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1) & (~uint64_t{0} << lo);
}

// Whether word q of a row with summary sum was written.
inline bool written(const uint64_t *sum, int64_t q) { return (sum[q >> 6] >> (q & 63)) & 1; }

// Makes words [lo, hi) (0 <= lo < hi <= 64) of group g of a row written:
// the run of the group's marks grows to cover them and the words it gains
// are zeroed.
inline void cover(uint64_t *row, uint64_t &marks, int64_t g, int lo, int hi) {
    uint64_t *base = row + (g << 6);
    if (!marks) {
        std::memset(base + lo, 0, static_cast<size_t>(hi - lo) * 8);
        marks = bitspan(lo, hi);
        return;
    }
    const int a = __builtin_ctzll(marks), b = 64 - __builtin_clzll(marks);
    if (lo >= a && hi <= b) return;
    if (lo < a) std::memset(base + lo, 0, static_cast<size_t>(a - lo) * 8);
    if (hi > b) std::memset(base + b, 0, static_cast<size_t>(hi - b) * 8);
    marks = bitspan(lo < a ? lo : a, hi > b ? hi : b);
}

// Sets column col of row `row` of a matrix of W-word rows with summaries
// sum; whether the bit was clear.  Indices are checked by the caller.
inline bool setdep(uint64_t *mat, uint64_t *sum, int64_t W, int64_t row, int64_t col) {
    uint64_t *r = mat + row * W, *s = sum + row * sumwords(W);
    const int64_t q = col >> 6;
    if (!written(s, q)) cover(r, s[q >> 6], q >> 6, static_cast<int>(q & 63), static_cast<int>(q & 63) + 1);
    const uint64_t bit = uint64_t{1} << (col & 63);
    if (r[q] & bit) return false;
    r[q] |= bit;
    return true;
}
inline bool setdep(CMPDFLARES *r, int64_t row, int64_t col) { return setdep(r->mat, r->rowsum, r->wpr, row, col); }

// Whether row `row` of the dependency matrix holds column col.
inline bool hasdep(const CMPDFLARES *r, int64_t row, int64_t col) {
    const int64_t q = col >> 6;
    return written(r->rowsum + row * sumwords(r->wpr), q) && ((r->mat[row * r->wpr + q] >> (col & 63)) & 1);
}

// The next column of row `row` of the dependency matrix after prev (from
// the start when prev is negative), below limit; -1 when there is none.
// Words never written and zero words are skipped whole.
inline int64_t nextdep(const CMPDFLARES *r, int64_t row, int64_t prev, int64_t limit) {
    const uint64_t *w = r->mat + row * r->wpr, *s = r->rowsum + row * sumwords(r->wpr);
    int64_t k = prev + 1 < 0 ? 0 : prev + 1;
    while (k < limit) {
        const int64_t q = k >> 6;
        if (!written(s, q)) {
            // The first written word after q in its group, or the next group.
            const uint64_t later = s[q >> 6] & (~uint64_t{0} << (q & 63));
            k = later ? (((q >> 6) << 6) + __builtin_ctzll(later)) << 6 : ((q >> 6) + 1) << 12;
            continue;
        }
        const uint64_t word = w[q] >> (k & 63);
        if (word == 0) {
            k = (k | 63) + 1;
            continue;
        }
        k += __builtin_ctzll(word);
        return k < limit ? k : -1;
    }
    return -1;
}

// dst |= src over n words; whether a word changed.
inline bool orrow(uint64_t *__restrict dst, const uint64_t *__restrict src, int64_t n) {
    uint64_t changed = 0;
    for (int64_t w = 0; w < n; w++) {
        const uint64_t before = dst[w];
        dst[w] = before | src[w];
        changed |= dst[w] ^ before;
    }
    return changed != 0;
}

// Calls f(g, lo, hi) for each group g of 64 words that a row summary of S
// words marks, with the run [lo, hi) of the row's written words in it, in
// increasing order.  A run may hold zero words: ORing them costs less than
// finding them in a row that reads many rows (dense at its low end), and a
// run is never longer than the row.
template <class F> void eachspan(const uint64_t *sum, int64_t S, F f) {
    for (int64_t g = 0; g < S; g++)
        if (const uint64_t m = sum[g]) f(g, (g << 6) + __builtin_ctzll(m), (g << 6) + 64 - __builtin_clzll(m));
}

// dst = src over n words; whether a word is not zero (a word gained by the
// run of a row held nothing before).
inline bool copyrow(uint64_t *__restrict dst, const uint64_t *__restrict src, int64_t n) {
    uint64_t any = 0;
    for (int64_t w = 0; w < n; w++) {
        dst[w] = src[w];
        any |= src[w];
    }
    return any != 0;
}

// Row i |= row c of the dependency matrix, over the written words of row c
// (row i's runs grow to cover them); whether row i changed.  The words row
// i's run gains from row c's are copied, not zeroed and then ORed; only a
// gap between the two runs is zeroed.
inline bool orinto(uint64_t *mat, uint64_t *sum, int64_t W, int64_t i, int64_t c) {
    const int64_t S = sumwords(W);
    uint64_t *ri = mat + i * W, *si = sum + i * S;
    const uint64_t *rc = mat + c * W;
    bool changed = false;
    eachspan(sum + c * S, S, [&](int64_t g, int64_t lo, int64_t hi) {
        uint64_t *d = ri + (g << 6);
        const uint64_t *s = rc + (g << 6);
        uint64_t &marks = si[g];
        const int l = static_cast<int>(lo - (g << 6)), h = static_cast<int>(hi - (g << 6));
        if (!marks) {
            if (copyrow(d + l, s + l, h - l)) changed = true;
            marks = bitspan(l, h);
            return;
        }
        // Row i's run [a, b) and row c's [l, h): copy what only c's covers,
        // OR where both do, zero the gap between them.
        const int a = __builtin_ctzll(marks), b = 64 - __builtin_clzll(marks);
        if (l < a) {
            const int e = h < a ? h : a;
            if (copyrow(d + l, s + l, e - l)) changed = true;
            if (h < a) std::memset(d + h, 0, static_cast<size_t>(a - h) * 8);
        }
        const int ol = l > a ? l : a, oh = h < b ? h : b;
        if (ol < oh && orrow(d + ol, s + ol, oh - ol)) changed = true;
        if (h > b) {
            const int f = l > b ? l : b;
            if (copyrow(d + f, s + f, h - f)) changed = true;
            if (l > b) std::memset(d + b, 0, static_cast<size_t>(l - b) * 8);
        }
        marks = bitspan(l < a ? l : a, h > b ? h : b);
    });
    return changed;
}

// States of a row while the first pass records pairs: closed (its row
// already holds the rows of everything it holds) and read (a closed row
// took it in, so it must not grow any more).
constexpr uint8_t kRowClosed = 1, kRowRead = 2;

// The closure of the dependency matrix (cmpdflaclsr.cpp).  closedrows, when
// not null, holds the row states the first pass left: its closed rows are
// complete and are neither read again nor rewritten.
void closure(CMPSTATE *cs, const uint8_t *closedrows);

}  // namespace dfla

#endif
