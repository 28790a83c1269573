/* outvars_ref.c - the reference of bench/outvars.sh: N rows of 110 numbers
 * (ten variables and a 100-element array) inserted into a new table of a
 * library file through SQLite's C API: one prepared INSERT, one
 * transaction, the values bound per row.  Usage: outvars_ref FILE N. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    const long n = atol(argv[2]);
    sqlite3 *db = NULL;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
    char sql[8192];
    int at = snprintf(sql, sizeof sql, "CREATE TABLE big (");
    for (int k = 1; k <= 10; k++) at += snprintf(sql + at, sizeof sql - at, "x%d DOUBLE, ", k);
    for (int k = 1; k <= 100; k++) at += snprintf(sql + at, sizeof sql - at, "m%d DOUBLE%s", k, k < 100 ? ", " : ")");
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", NULL, NULL, NULL) != SQLITE_OK ||
        sqlite3_exec(db, sql, NULL, NULL, NULL) != SQLITE_OK)
        return 1;
    at = snprintf(sql, sizeof sql, "INSERT INTO big VALUES (");
    for (int k = 0; k < 110; k++) at += snprintf(sql + at, sizeof sql - at, k ? ", ?" : "?");
    snprintf(sql + at, sizeof sql - at, ")");
    sqlite3_stmt *st = NULL;
    if (sqlite3_prepare_v2(db, sql, -1, &st, NULL) != SQLITE_OK) return 1;
    double v[110];
    for (long i = 1; i <= n; i++) {
        for (int k = 0; k < 10; k++) v[k] = (double)i + k;
        for (int k = 0; k < 100; k++) v[10 + k] = (double)i * (k + 1);
        for (int k = 0; k < 110; k++) sqlite3_bind_double(st, k + 1, v[k]);
        if (sqlite3_step(st) != SQLITE_DONE) return 1;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK) return 1;
    sqlite3_close(db);
    return 0;
}
