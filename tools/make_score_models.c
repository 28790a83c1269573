/*
 * make_score_models.c - writes the tree models the score-object tests read
 * (tests/programs/objects/models/).  Run once by tools/make_score_models.sh;
 * the models are kept in the repository, so the tests need no training.
 *
 *   two_trees.json  regression on x1, x2: two trees of depth 2
 *   three_class.json  softprob over 3 classes on x1, x2: one round
 *
 * Training is exact and single-threaded on a fixed table, so a rerun with
 * the same engine gives the same files.
 */
#include <stdio.h>
#include <stdlib.h>
#include <xgboost/c_api.h>

#define CHECK(call)                                                            \
    do {                                                                       \
        if ((call) != 0) {                                                     \
            fprintf(stderr, "%s: %s\n", #call, XGBGetLastError());            \
            exit(1);                                                           \
        }                                                                      \
    } while (0)

static void train(const char *path, const float *x, const float *y, int rows, int rounds,
                  const char *const *params) {
    DMatrixHandle d;
    BoosterHandle b;
    const char *names[2] = {"x1", "x2"};
    const char *types[2] = {"float", "float"};
    CHECK(XGDMatrixCreateFromMat(x, rows, 2, -1.0f, &d));
    CHECK(XGDMatrixSetFloatInfo(d, "label", y, rows));
    CHECK(XGDMatrixSetStrFeatureInfo(d, "feature_name", names, 2));
    CHECK(XGDMatrixSetStrFeatureInfo(d, "feature_type", types, 2));
    CHECK(XGBoosterCreate(&d, 1, &b));
    for (int i = 0; params[i]; i += 2) CHECK(XGBoosterSetParam(b, params[i], params[i + 1]));
    for (int r = 0; r < rounds; r++) CHECK(XGBoosterUpdateOneIter(b, r, d));
    CHECK(XGBoosterSetStrFeatureInfo(b, "feature_name", names, 2));
    CHECK(XGBoosterSetStrFeatureInfo(b, "feature_type", types, 2));
    CHECK(XGBoosterSaveModel(b, path));
    XGBoosterFree(b);
    XGDMatrixFree(d);
}

int main(int argc, char **argv) {
    const char *dir = argc > 1 ? argv[1] : ".";
    char path[4096];
    float x[16], y[8], c[8];
    for (int i = 0; i < 8; i++) {
        x[2 * i] = (float)i;
        x[2 * i + 1] = (float)(i % 3);
        y[i] = (float)(2 * i + 5 * (i % 3));
        c[i] = (float)(i % 3);
    }
    const char *reg[] = {"nthread", "1", "tree_method", "exact", "max_depth", "2", "eta", "0.5",
                         "base_score", "10", "min_child_weight", "0", "lambda", "0", NULL};
    snprintf(path, sizeof path, "%s/two_trees.json", dir);
    train(path, x, y, 8, 2, reg);
    const char *cls[] = {"nthread", "1", "tree_method", "exact", "max_depth", "1", "eta", "1",
                         "objective", "multi:softprob", "num_class", "3", NULL};
    snprintf(path, sizeof path, "%s/three_class.json", dir);
    train(path, x, c, 8, 1, cls);
    return 0;
}
