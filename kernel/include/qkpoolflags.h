/* Flags of a new pool (QKPoolParams.flags). */
#ifndef QKPOOLFLAGS_H
#define QKPOOLFLAGS_H

/* Used by one thread at a time (a parser's per-document pool): the pool
 * takes no lock. */
#define QK_POOL_ONETHREAD 0x1u

#endif
