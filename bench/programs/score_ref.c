/* One-row predictions of the two-tree test model through the engine's C
 * interface, as a C client would make them: 10^5 rows, x1 and x2 varying. */
#include <stdio.h>
#include <stdlib.h>
#include <xgboost/c_api.h>

int main(int argc, char **argv) {
    BoosterHandle b;
    float row[2];
    char arr[160];
    const char *cfg = "{\"type\":0,\"training\":false,\"iteration_begin\":0,\"iteration_end\":0,"
                      "\"strict_shape\":false,\"cache_id\":0,\"missing\":NaN}";
    double total = 0;
    if (argc < 2 || XGBoosterCreate(NULL, 0, &b) || XGBoosterLoadModel(b, argv[1]) ||
        XGBoosterSetParam(b, "nthread", "1"))
        return 1;
    snprintf(arr, sizeof arr, "{\"data\":[%llu,false],\"shape\":[1,2],\"typestr\":\"<f4\",\"version\":3}",
             (unsigned long long)(size_t)row);
    for (int i = 0; i < 100000; i++) {
        bst_ulong const *shape;
        bst_ulong dim;
        const float *res;
        row[0] = (float)(i % 10);
        row[1] = (float)(i % 3);
        if (XGBoosterPredictFromDense(b, arr, cfg, NULL, &shape, &dim, &res)) return 1;
        total += res[0];
    }
    printf("%.6f\n", total);
    XGBoosterFree(b);
    return 0;
}
