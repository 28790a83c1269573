/* The same 10^5 predictions of the two-tree test model made in one call
 * through the engine's C interface (one thread), as a batch client would:
 * the floor of a prediction per row.  Argument 2 repeats the call, so
 * that the cost per batch can be told from the process's start. */
#include <stdio.h>
#include <stdlib.h>
#include <xgboost/c_api.h>

enum { kRows = 100000 };
static float rows[kRows][2];

int main(int argc, char **argv) {
    BoosterHandle b;
    char arr[160];
    const char *cfg = "{\"type\":0,\"training\":false,\"iteration_begin\":0,\"iteration_end\":0,"
                      "\"strict_shape\":false,\"cache_id\":0,\"missing\":NaN}";
    const int reps = argc > 2 ? atoi(argv[2]) : 1;
    double total = 0;
    if (argc < 2 || XGBoosterCreate(NULL, 0, &b) || XGBoosterLoadModel(b, argv[1]) ||
        XGBoosterSetParam(b, "nthread", "1"))
        return 1;
    snprintf(arr, sizeof arr, "{\"data\":[%llu,false],\"shape\":[%d,2],\"typestr\":\"<f4\",\"version\":3}",
             (unsigned long long)(size_t)rows, kRows);
    for (int r = 0; r < reps; r++) {
        bst_ulong const *shape;
        bst_ulong dim;
        const float *res;
        for (int i = 0; i < kRows; i++) {
            rows[i][0] = (float)(i % 10);
            rows[i][1] = (float)(i % 3);
        }
        if (XGBoosterPredictFromDense(b, arr, cfg, NULL, &shape, &dim, &res)) return 1;
        for (int i = 0; i < kRows; i++) total += res[i];
    }
    printf("%.6f\n", total);
    XGBoosterFree(b);
    return 0;
}
