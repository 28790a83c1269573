/* dsxkey_ref.h - the SQLite C API reference of dsxkey_bench (dsxkey_ref.c). */
#ifndef BENCH_DSXKEY_REF_H
#define BENCH_DSXKEY_REF_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the library file and prepares the three statements; 0 or 1. */
int dsxkey_ref_open(const char *file);
void dsxkey_ref_close(void);
/* The key's rows replaced by rows new ones, one transaction; 0 or 1. */
int dsxkey_ref_restore(const char *key, int rows, const char *value);
/* The key's rows read, numbers added to *sum; the row count. */
int dsxkey_ref_read(const char *key, double *sum);

#ifdef __cplusplus
}
#endif

#endif
