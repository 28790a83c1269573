/* The DATA=/OUT= step of bench/job.sh written against SQLite's C API: every
 * row of table inp (x1-x5) read through a prepared statement, the same 20
 * statements computed, and a row of the same 8 columns (x1-x5, u, v, w)
 * inserted into table res through a prepared statement, all in one
 * transaction.  Usage: job_data_ref DATABASE */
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
    if (sqlite3_exec(db, "BEGIN; DROP TABLE IF EXISTS res; CREATE TABLE res (x1 DOUBLE, x2 DOUBLE, x3 DOUBLE, "
                         "x4 DOUBLE, x5 DOUBLE, u DOUBLE, v DOUBLE, w DOUBLE)", 0, 0, 0) != SQLITE_OK)
        return fail(db, "create");
    if (sqlite3_prepare_v2(db, "SELECT x1, x2, x3, x4, x5 FROM inp", -1, &sel, 0) != SQLITE_OK)
        return fail(db, "select");
    if (sqlite3_prepare_v2(db, "INSERT INTO res VALUES (?, ?, ?, ?, ?, ?, ?, ?)", -1, &ins, 0) != SQLITE_OK)
        return fail(db, "insert");
    long n = 0;
    while (sqlite3_step(sel) == SQLITE_ROW) {
        double x1 = sqlite3_column_double(sel, 0), x2 = sqlite3_column_double(sel, 1);
        double x3 = sqlite3_column_double(sel, 2), x4 = sqlite3_column_double(sel, 3);
        double x5 = sqlite3_column_double(sel, 4);
        double u, v, w;
        u = x1 + x2;
        u = u * x3;
        v = x4 - x5;
        v = v * v + 1;
        w = u / v;
        u = u + w * 0.5;
        if (u > 100) u = u - 100;
        else u = u + 1;
        v = v + x1 * x5;
        w = w * 2 - x2;
        u = u + v - w;
        v = v / 3;
        w = w + u * 0.25;
        if (w < 0) w = -w;
        u = u * 0.5 + x4;
        v = v + x3 * x3;
        w = w - v * 0.125;
        u = u + 1;
        v = v - 1;
        w = w + x1;
        double row[8] = {x1, x2, x3, x4, x5, u, v, w};
        for (int i = 0; i < 8; i++) sqlite3_bind_double(ins, i + 1, row[i]);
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
