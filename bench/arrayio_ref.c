/* The reference of arrayio.sh: the rows WRITE_ARRAY and APPEND_ARRAY write,
 * inserted through SQLite's C API directly.  A table of COLS DOUBLE columns
 * is made and ROWS rows inserted with one prepared statement in one
 * transaction; then APPEND rows are added in a second transaction.  The
 * values are those of the qk program: row i (from 1), column j: i + j/1000.
 * Usage: arrayio_ref FILE ROWS COLS APPEND; prints the seconds of the
 * write and of the append. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static int insert(sqlite3 *db, sqlite3_stmt *ins, int first, int rows, int cols) {
    if (sqlite3_exec(db, "BEGIN", 0, 0, 0) != SQLITE_OK) return 1;
    for (int i = first; i < first + rows; i++) {
        for (int j = 1; j <= cols; j++) sqlite3_bind_double(ins, j, i + j / 1000.0);
        if (sqlite3_step(ins) != SQLITE_DONE) return 1;
        sqlite3_reset(ins);
    }
    return sqlite3_exec(db, "COMMIT", 0, 0, 0) != SQLITE_OK;
}

int main(int argc, char **argv) {
    if (argc != 5) return 2;
    const int rows = atoi(argv[2]), cols = atoi(argv[3]), append = atoi(argv[4]);
    sqlite3 *db;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
    size_t room = (size_t)cols * 24 + 64;
    char *create = malloc(room), *ins = malloc(room);
    double t0 = now();
    strcpy(create, "CREATE TABLE m (");
    strcpy(ins, "INSERT INTO m VALUES (");
    for (int j = 1; j <= cols; j++) {
        char c[32];
        snprintf(c, sizeof c, "%s\"m%d\" DOUBLE", j > 1 ? ", " : "", j);
        strcat(create, c);
        strcat(ins, j > 1 ? ", ?" : "?");
    }
    strcat(create, ")");
    strcat(ins, ")");
    sqlite3_stmt *st;
    if (sqlite3_exec(db, "DROP TABLE IF EXISTS m", 0, 0, 0) != SQLITE_OK ||
        sqlite3_exec(db, create, 0, 0, 0) != SQLITE_OK || sqlite3_prepare_v2(db, ins, -1, &st, 0) != SQLITE_OK ||
        insert(db, st, 1, rows, cols))
        return 1;
    sqlite3_finalize(st);
    double t1 = now();
    if (sqlite3_prepare_v2(db, ins, -1, &st, 0) != SQLITE_OK || insert(db, st, rows + 1, append, cols)) return 1;
    sqlite3_finalize(st);
    double t2 = now();
    sqlite3_close(db);
    printf("%.6f %.6f\n", t1 - t0, t2 - t1);
    free(create);
    free(ins);
    return 0;
}
