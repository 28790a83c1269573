/* dsxkey_ref.c - the reference of dsxkey_bench: a package data set of
 * stored-function rows through SQLite's C API alone, with the statements
 * the data-set layer runs (the same table, key index and prepared
 * statements): re-storing one function is one transaction that deletes
 * its key's rows and inserts the new ones; reading one function selects
 * its key's rows in row order and copies every column out. */
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

#include "dsxkey_ref.h"

struct DsxKeyRef {
    sqlite3 *db;
    sqlite3_stmt *del, *ins, *sel;
};

static struct DsxKeyRef ref;

int dsxkey_ref_open(const char *file) {
    if (sqlite3_open(file, &ref.db) != SQLITE_OK) return 1;
    if (sqlite3_prepare_v2(ref.db, "DELETE FROM \"FUNCS\" WHERE \"_Key_\" = ?", -1, &ref.del, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(ref.db, "INSERT INTO \"FUNCS\" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &ref.ins, NULL) !=
            SQLITE_OK ||
        sqlite3_prepare_v2(ref.db, "SELECT * FROM \"FUNCS\" WHERE \"_Key_\" = ? ORDER BY rowid", -1, &ref.sel, NULL) !=
            SQLITE_OK)
        return 1;
    return 0;
}

void dsxkey_ref_close(void) {
    sqlite3_finalize(ref.del);
    sqlite3_finalize(ref.ins);
    sqlite3_finalize(ref.sel);
    sqlite3_close(ref.db);
    memset(&ref, 0, sizeof ref);
}

int dsxkey_ref_restore(const char *key, int rows, const char *value) {
    if (sqlite3_exec(ref.db, "BEGIN IMMEDIATE", NULL, NULL, NULL) != SQLITE_OK) return 1;
    sqlite3_bind_text(ref.del, 1, key, -1, SQLITE_STATIC);
    int rc = sqlite3_step(ref.del);
    sqlite3_reset(ref.del);
    for (int i = 0; i < rows && rc == SQLITE_DONE; i++) {
        sqlite3_bind_text(ref.ins, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_text(ref.ins, 2, "", 0, SQLITE_STATIC);
        sqlite3_bind_double(ref.ins, 3, i);
        sqlite3_bind_text(ref.ins, 4, i ? "Function" : "Prototype", -1, SQLITE_STATIC);
        sqlite3_bind_text(ref.ins, 5, "ZUnd", -1, SQLITE_STATIC);
        sqlite3_bind_text(ref.ins, 6, "", 0, SQLITE_STATIC);
        sqlite3_bind_double(ref.ins, 7, 0);
        sqlite3_bind_double(ref.ins, 8, 0);
        sqlite3_bind_double(ref.ins, 9, 0);
        sqlite3_bind_text(ref.ins, 10, value, -1, SQLITE_STATIC);
        rc = sqlite3_step(ref.ins);
        sqlite3_reset(ref.ins);
    }
    if (rc != SQLITE_DONE) {
        sqlite3_exec(ref.db, "ROLLBACK", NULL, NULL, NULL);
        return 1;
    }
    return sqlite3_exec(ref.db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK;
}

int dsxkey_ref_read(const char *key, double *sum) {
    static char text[1024];
    int n = 0;
    sqlite3_bind_text(ref.sel, 1, key, -1, SQLITE_STATIC);
    while (sqlite3_step(ref.sel) == SQLITE_ROW) {
        for (int c = 0; c < 10; c++) {
            if (c == 2 || c == 6 || c == 7 || c == 8) {
                *sum += sqlite3_column_double(ref.sel, c);
            } else {
                int len = sqlite3_column_bytes(ref.sel, c);
                if (len > (int)sizeof text) len = (int)sizeof text;
                memcpy(text, sqlite3_column_text(ref.sel, c), (size_t)len);
                memset(text + len, ' ', sizeof text - (size_t)len);
            }
        }
        n++;
    }
    sqlite3_reset(ref.sel);
    return n;
}
