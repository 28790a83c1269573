// One row of the Cholesky factor of a packed symmetric matrix (zchol).
#include <cmath>

#include "matrix/zkernels.h"

extern "C" double zchol(int k, double *l, double tol) {
    double *rowk = l + cmppacked_count(static_cast<uint64_t>(k));
    double d = 0;
    for (int i = 0; i <= k; ++i) {
        const double *rowi = l + cmppacked_count(static_cast<uint64_t>(i));
        const double s = rowk[i] - hzinner(rowi, rowk, i);
        if (i < k) {
            rowk[i] = rowi[i] == 0 ? 0 : s / rowi[i];
        } else {
            d = s;
            rowk[k] = d > tol ? std::sqrt(d) : 0;
        }
    }
    return d;
}
