/*
 * cmphash.h - the hash function and table sizes of every hash table of the
 * compiler (symbols, literals, structures, maplist and string tables).
 *
 * Callers upper-case names before hashing when the names are case-blind.
 */
#ifndef BASE_CMPHASH_H
#define BASE_CMPHASH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Number of entries of the size table and its largest entry. */
#define QKCMP_NPRIMES 72
#define QKCMP_HASHSZ_MIN 23u      /* answered below the table's first entry */
#define QKCMP_HASHSZ_MAX 1024021u /* the table's last entry: no table is larger */

/* The table sizes, ascending.  2505 is not prime; it stays because hash
 * indexes of stored tables were computed with it. */
extern const uint32_t primes[QKCMP_NPRIMES];

/* Bucket index in 0 .. size-1 of the len bytes at text: 8-byte big-endian
 * chunks XORed together, modulo size.  len <= 0, a null text or a size of 0
 * gives 0. */
uint32_t qkcmp_zhash(const char *text, uint32_t size, int len);

/* The table size to use for a wanted number of buckets: the smallest entry
 * of the size table not below it; 23 below 24; 1024021 at most. */
uint32_t qkcmp_zhashsz(int64_t wanted);

/* value modulo size (0 for a size of 0). */
uint32_t qkcmp_zhashp(uint32_t value, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
