/* The OUTPUT step of bench/output.sh written against SQLite's C API: every
 * row of table inp (x) read through a prepared statement, y = x * 2
 * computed, and a row (x, y) inserted into table res through a prepared
 * statement, all in one transaction.  Usage: output_ref DATABASE */
#include <sqlite3.h>
#include <stdio.h>

static int fail(sqlite3 *db, const char *what) {
    fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
}

int main(int argc, char **argv) {
    sqlite3 *db;
    sqlite3_stmt *sel, *ins;
    if (argc != 2 || sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
    if (sqlite3_exec(db, "BEGIN; DROP TABLE IF EXISTS res; CREATE TABLE res (x DOUBLE, y DOUBLE)", 0, 0, 0) !=
        SQLITE_OK)
        return fail(db, "create");
    if (sqlite3_prepare_v2(db, "SELECT x FROM inp", -1, &sel, 0) != SQLITE_OK) return fail(db, "select");
    if (sqlite3_prepare_v2(db, "INSERT INTO res VALUES (?, ?)", -1, &ins, 0) != SQLITE_OK) return fail(db, "insert");
    long n = 0;
    while (sqlite3_step(sel) == SQLITE_ROW) {
        double x = sqlite3_column_double(sel, 0);
        double y = x * 2;
        sqlite3_bind_double(ins, 1, x);
        sqlite3_bind_double(ins, 2, y);
        if (sqlite3_step(ins) != SQLITE_DONE) return fail(db, "row");
        sqlite3_reset(ins);
        n++;
    }
    sqlite3_finalize(sel);
    sqlite3_finalize(ins);
    if (sqlite3_exec(db, "COMMIT", 0, 0, 0) != SQLITE_OK) return fail(db, "commit");
    sqlite3_close(db);
    printf("%ld rows\n", n);
    return 0;
}
