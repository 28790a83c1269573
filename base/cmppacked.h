/*
 * cmppacked.h - packed storage of symmetric matrices.
 *
 * A symmetric n x n matrix (an ARRAY declared SYMMETRIC, a matrix of kind
 * 's' or 'x') keeps only its lower triangle, row by row:
 *
 *     (1,1) (2,1) (2,2) (3,1) (3,2) (3,3) ...
 *
 * so it holds n(n+1)/2 values, and element (i, j) and element (j, i) are the
 * same value.  Initial values fill the storage in this order; element
 * (r, c) (from 1) lives at the zero-based position zisub(r-1, c-1), the
 * same for (c, r).  A single subscript s addresses the storage itself: the
 * value at position s-1, for 1 <= s <= n(n+1)/2.
 *
 * Generated code, the element routines, PUT, the declarations and the
 * matrix routines all address packed storage through these rules.
 */
#ifndef BASE_CMPPACKED_H
#define BASE_CMPPACKED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Values in the packed storage of an n x n symmetric matrix: n(n+1)/2.
 * Exact for every n whose n x n element count fits the array limit (2^53). */
static inline uint64_t cmppacked_count(uint64_t n) {
    return n % 2 == 0 ? n / 2 * (n + 1) : (n + 1) / 2 * n;
}

/* Zero-based position of element (i, j), both zero-based, in packed
 * storage: M(M+1)/2 + m with M the larger and m the smaller of the two. */
static inline uint64_t cmppacked_pos(uint64_t i, uint64_t j) {
    const uint64_t hi = i > j ? i : j, lo = i > j ? j : i;
    return cmppacked_count(hi) + lo;
}

/* The run-time routine ZISUB of generated code: cmppacked_pos in 64-bit
 * arithmetic; -1 (no position) for a negative argument. */
long zisub(int i, int j);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPPACKED_H */
