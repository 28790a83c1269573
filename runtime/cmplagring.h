/*
 * cmplagring.h - where a lag lies in the history ring of a numeric lagged
 * variable.
 *
 * A plain numeric variable with MaxLag L of two or more keeps its L + 1
 * doubles at its place in block 2, the current value first, as every
 * reader expects; its L earlier values (places 1 to L) form a ring whose
 * head h (0 to L - 1, a 64-bit word per thread after the block's
 * variables, shared by every ring of length L) says where lag 1 lies.
 * Lag k (1 to L) is at place 1 + (h + k - 1) mod L, so h = 0 is the plain
 * order "lag k at place k".  Advancing the lags moves each head back one
 * place and stores the current value of each of its rings there, in place
 * of moving every value.  Whatever copies the block out (PDV saves) turns
 * the rings back into the plain order.
 *
 * Generated code finds the place without a test: the place table of
 * length L holds cmp_lagplace(0, i, L) at i = 1 to 2L - 1 (i, then i - L),
 * so that the place of lag k is table[h + k].
 *
 * The generated program's prologue holds the macro QKLAGV, lag k through
 * the table for any k (codegen/cmpprolog.cpp).
 */
#ifndef RUNTIME_CMPLAGRING_H
#define RUNTIME_CMPLAGRING_H

#include <stdint.h>

/* Place of lag k (1 to L; other values are returned as they are, so that
 * 0 is the current value) of a ring with head h and length L. */
static inline int64_t cmp_lagplace(int64_t h, int64_t k, int64_t L) {
    if (k <= 0 || k > L) return k;
    const int64_t i = h + k;
    return i > L ? i - L : i;
}

/* Fills the place table of rings of length L: 2L entries. */
static inline void cmp_lagplaces(int64_t *table, int64_t L) {
    table[0] = 0;
    for (int64_t i = 1; i < 2 * L; i++) table[i] = i <= L ? i : i - L;
}

#endif /* RUNTIME_CMPLAGRING_H */
