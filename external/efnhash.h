/*
 * efnhash.h - the bucket of a declaration name in the prototype procedure's
 * name tables (functions, structures, enumerations, type names, constants):
 * the name cut into 4-byte chunks read big-endian (a short last chunk
 * right-aligned), the chunks XORed, the result modulo 101.
 */
#ifndef EXTERNAL_EFNHASH_H
#define EXTERNAL_EFNHASH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { EFN_HASH_BUCKETS = 101 };

/* The 32-bit XOR of the chunks (0 for an empty name). */
uint32_t efn_namehash(const char *name, size_t len);
/* Its bucket, 0 to 100. */
int efn_namebucket(const char *name, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* EXTERNAL_EFNHASH_H */
