/*
 * cmplagring.h - where a lag lies in the history ring of a numeric lagged
 * variable.
 *
 * A plain numeric variable with MaxLag L of two or more keeps its L + 1
 * doubles at its place in block 2, the current value first, as every
 * reader expects; its L earlier values (places 1 to L) form a ring whose
 * head h (0 to L - 1, one 64-bit word per variable per thread after the
 * block's variables) says where lag 1 lies.  Lag k (1 to L) is at place
 * 1 + (h + k - 1) mod L, so h = 0 is the plain order "lag k at place k".
 * Advancing the lags moves the head back one place and stores the current
 * value there, in place of moving every value.  Whatever copies the block
 * out (PDV saves) turns the ring back into the plain order.
 *
 * The generated program's prologue holds the same rule as the macros
 * QKLAGIX and QKLAGV (codegen/cmpprolog.cpp).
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

#endif /* RUNTIME_CMPLAGRING_H */
