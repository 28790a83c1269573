/* The references of DYNAMIC_ARRAY and READ_ARRAY in bench/special.sh, at
 * -O2: "d RUNS" allocates and fills 1,000,000 doubles with NaN per run;
 * "r RUNS DB" reads the 100,000 x 3 doubles of table big of the database
 * file DB through the SQLite C API per run. */
#include <math.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const long runs = atol(argv[2]);
    double sink = 0;
    if (argv[1][0] == 'd') {
        for (long r = 0; r < runs; r++) {
            double *a = malloc(1000000 * sizeof(double));
            if (!a) return 1;
            for (long i = 0; i < 1000000; i++) a[i] = NAN;
            sink += a[r % 1000000] != a[r % 1000000];
            free(a);
        }
    } else {
        sqlite3 *db;
        sqlite3_stmt *st;
        if (argc < 4 || sqlite3_open_v2(argv[3], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) return 1;
        if (sqlite3_prepare_v2(db, "SELECT a, b, c FROM big ORDER BY rowid", -1, &st, NULL) != SQLITE_OK) return 1;
        double *a = malloc(300000 * sizeof(double));
        for (long r = 0; r < runs; r++) {
            long n = 0;
            sqlite3_reset(st);
            while (sqlite3_step(st) == SQLITE_ROW && n < 100000) {
                for (int c = 0; c < 3; c++) a[n * 3 + c] = sqlite3_column_double(st, c);
                n++;
            }
            sink += a[(n - 1) * 3];
        }
        free(a);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    printf("%g\n", sink);
    return 0;
}
