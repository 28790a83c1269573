/*
 * maplist.h - the maplist data model: ordered lists of typed, keyed entries
 * that can also be found by key.  Stored programs, packages and exchange
 * records are read into maplists (base/mlxml.h) and taken apart with the
 * typed readers there.
 *
 * Memory: entries, maplists and lists live in one kernel pool and normally
 * die with it; ml_free and l_free give back only list and table memory.
 * Keys are not copied: an entry's key text must live as long as the entry.
 *
 * Absent entries: a lookup that misses (by key, or at or past the end) gives
 * the shared absent entry ml_absent_entry(): type 0, position -1, no key, no
 * value.  It is read-only (every setter and adder ignores it), so a miss
 * allocates nothing.  Test it with e_get_datatype or e_is_missing.
 *
 * A maplist belongs to one thread at a time; nothing is locked.
 */
#ifndef BASE_MAPLIST_H
#define BASE_MAPLIST_H

#include <stdint.h>

#include "base/strhash.h"
#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entry data types. */
#define ML_NONE      0 /* the default (absent) entry */
#define ML_NUMBER    1
#define ML_STRING    2
#define ML_MAPLIST   3
#define ML_VARSTRING 4
#define ML_QKPOOL    5

/* The missing number: the NaN of the program data vector's missing value. */
#define ML_MISSING_BITS 0xFFFFFE0000000000ull

typedef struct mlentry {
    int32_t type;
    int32_t index;      /* position in its list; -1 when not placed */
    varstring key;      /* text is the caller's, not copied */
    uint64_t value[3];  /* double, varstring, or a pointer in the first word */
} mlentry;

typedef struct mllist {
    mlentry **items;
    int32_t size;
    int32_t capacity;
    QKPool *pool;
} mllist;

typedef struct maplist {
    mllist *list;       /* entries in insertion order */
    shash_table *keys;  /* key varstring -> entry; the latest entry of a key */
    QKPool *pool;
} maplist;

/* The shared read-only entry that misses answer. */
mlentry *ml_absent_entry(void);
double ml_missing_number(void);

/* Entries. */
mlentry *e_create(QKPool *pool, const char *key, int32_t index, const void *value, int32_t type);
mlentry *e_create_v(QKPool *pool, const varstring *key, int32_t index, const void *value, int32_t type);
mlentry *e_default(QKPool *pool, int32_t type);
void e_set_value(mlentry *e, const void *value);
void e_set_index(mlentry *e, int32_t index);
int32_t e_get_index(const mlentry *e);
int32_t *e_get_index_addr(mlentry *e);
int32_t e_get_datatype(const mlentry *e);
void *e_get_value(mlentry *e);
varstring *e_get_key(mlentry *e);
double e_get_dvalue(const mlentry *e);
void e_set_dvalue(mlentry *e, double d);
varstring *e_get_vvalue(mlentry *e);
void e_set_vvalue(mlentry *e, const varstring *v);
void e_set_vvalue2(mlentry *e, const char *text);
void e_copy(mlentry *target, const mlentry *source);
int e_is_missing(const mlentry *e);
int e_is_number(const mlentry *e);
int e_is_string(const mlentry *e);
int e_is_maplist(const mlentry *e);
int e_is_varstring(const mlentry *e);
int e_is_qkpool(const mlentry *e);

/* Maplists. */
maplist *ml_create(QKPool *pool);
mlentry *ml_add_entry(maplist *ml, mlentry *e);
mlentry *ml_add_number(maplist *ml, const char *key, double d);
mlentry *ml_add_string(maplist *ml, const char *key, const char *text);
mlentry *ml_add_varstring(maplist *ml, const char *key, const varstring *v);
mlentry *ml_add_maplist(maplist *ml, const char *key, maplist *value);
mlentry *ml_add_number_v(maplist *ml, const varstring *key, double d);
mlentry *ml_add_string_v(maplist *ml, const varstring *key, const char *text);
mlentry *ml_add_varstring_v(maplist *ml, const varstring *key, const varstring *v);
mlentry *ml_add_maplist_v(maplist *ml, const varstring *key, maplist *value);
mlentry *ml_get_entry_by_key(maplist *ml, const char *key);
mlentry *ml_get_entry_by_vkey(maplist *ml, const varstring *key);
mlentry *ml_get_entry_by_index(maplist *ml, int32_t index);
int32_t ml_get_size(const maplist *ml);
QKPool *ml_get_poolh(const maplist *ml);
mlentry *ml_remove_entry(maplist *ml, mlentry *e);
void ml_free(maplist *ml);
void ml_print(const maplist *ml);

/* Growable lists. */
mllist *l_create(QKPool *pool, int32_t capacity);
mlentry *l_add_entry(mllist *l, mlentry *e);
mlentry *l_add_entry_by_index(mllist *l, mlentry *e, int32_t index);
int32_t l_get_size(const mllist *l);
mlentry *l_get_entry_by_index(const mllist *l, int32_t index);
mlentry *l_get_entry(const mllist *l, const mlentry *e);
int32_t l_index_of(const mllist *l, const mlentry *e);
mlentry *l_remove_entry(mllist *l, mlentry *e);
void l_free(mllist *l);

#ifdef __cplusplus
}
#endif

#endif
