/* One-row predictions of the two-tree test model through the engine's C
 * interface, as cheaply as a C client can make them one row at a time:
 * 10^5 rows, x1 and x2 varying.  The cheapest one-row call is a prediction
 * in place from a dense row, with the engine's row holder (a proxy matrix)
 * made once, the row's array description and the prediction's settings
 * written once (only the keys the engine reads), one engine thread and a
 * default team of one (no pool of idle threads).  Its cost per row is the
 * floor of any caller that hands the engine one row per call. */
#include <omp.h>
#include <stdio.h>
#include <stdlib.h>
#include <xgboost/c_api.h>

int main(int argc, char **argv) {
    BoosterHandle b;
    DMatrixHandle proxy;
    float row[2];
    char arr[160];
    const char *cfg = "{\"type\":0,\"iteration_begin\":0,\"iteration_end\":0,\"strict_shape\":false,"
                      "\"cache_id\":0,\"missing\":NaN}";
    double total = 0;
    omp_set_num_threads(1);
    if (argc < 2 || XGBoosterCreate(NULL, 0, &b) || XGBoosterSetParam(b, "nthread", "1") ||
        XGBoosterLoadModel(b, argv[1]) || XGProxyDMatrixCreate(&proxy))
        return 1;
    snprintf(arr, sizeof arr, "{\"data\":[%llu,false],\"shape\":[1,2],\"typestr\":\"<f4\",\"version\":3}",
             (unsigned long long)(size_t)row);
    for (int i = 0; i < 100000; i++) {
        bst_ulong const *shape;
        bst_ulong dim;
        const float *res;
        row[0] = (float)(i % 10);
        row[1] = (float)(i % 3);
        if (XGBoosterPredictFromDense(b, arr, cfg, proxy, &shape, &dim, &res)) return 1;
        total += res[0];
    }
    printf("%.6f\n", total);
    XGDMatrixFree(proxy);
    XGBoosterFree(b);
    return 0;
}
