// The dense kernels against LAPACK (dgetrf/dgetri, dgesv, dpotrf from
// OpenBLAS) on sizes on both sides of every BLAS threshold, and the edge
// cases of each kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lapack_ref.h"
#include "matrix/zkernels.h"

namespace {

using matrixtest::randomMatrix;
using matrixtest::transpose;

// Sizes below and above the daxpy (tail 250) and ddot (500) thresholds.
const int kSizes[] = {1, 2, 3, 9, 10, 11, 120, 251, 253, 503};

// Largest absolute difference of two arrays; b needs at least as many elements as a, and two empty
// arrays give 0.
double maxDiff(const std::vector<double> &a, const std::vector<double> &b) {
    double m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

TEST(Kernels, InverseMatchesDgetrfDgetri) {
    for (int n : kSizes) {
        auto a = randomMatrix(n, 17 + n, 2.0);
        // LAPACK on the column-major copy; its inverse transposed back.
        auto ref = transpose(a, n);
        std::vector<int> ipiv(n);
        int info = 0, lwork = 64 * n;
        std::vector<double> work(lwork);
        // dgetri works from the factors and the row swaps that dgetrf leaves in ref and ipiv, so
        // both calls must share these arrays.
        dgetrf_(&n, &n, ref.data(), &n, ipiv.data(), &info);
        ASSERT_EQ(info, 0);
        dgetri_(&n, ref.data(), &n, ipiv.data(), work.data(), &lwork, &info);
        ASSERT_EQ(info, 0);
        ref = transpose(ref, n);

        std::vector<int64_t> piv(n);
        std::vector<double> w(n);
        // zludec replaces a by its factors and records the row swaps in piv. zluinv then turns the
        // same array into the inverse, so the order of the two calls is fixed. The null argument
        // means that no determinant record is wanted.
        EXPECT_EQ(zludec(n, n, nullptr, a.data(), piv.data(), 0.0), 0) << n;
        zluinv(n, n, a.data(), piv.data(), w.data());
        // Rounding grows with the size and the square of the inverse's size
        // (a few seeds give nearly singular matrices).
        double big = 0;
        for (double v : ref) big = std::max(big, std::fabs(v));
        // With n = 503 and a largest inverse element of 10 the bound is 1e-14 * 503 * 100, about
        // 5e-10. The 1.0 keeps the bound from shrinking when the inverse has small elements.
        EXPECT_LT(maxDiff(a, ref), 1e-14 * n * std::max(1.0, big * big)) << "n=" << n;
    }
}

TEST(Kernels, LudecEdgeCases) {
    {
        // The smallest failing input: the one pivot is zero, and the return value is 1 instead of
        // 0.
        double a[] = {0};
        int64_t piv[1];
        EXPECT_EQ(zludec(1, 1, nullptr, a, piv, 0.0), 1);
    }
    {
        // A zero in the corner forces a swap and is no failure. The pivots are row numbers counted
        // from 0: step 0 takes row 1, and step 1 stays with row 1.
        double a[] = {0, 1, 1, 0};
        int64_t piv[2];
        EXPECT_EQ(zludec(2, 2, nullptr, a, piv, 0.0), 0);
        EXPECT_EQ(piv[0], 1);
        EXPECT_EQ(piv[1], 1);
    }
    {
        // Rows 1 and 2 tie in column 0: the upper one is the pivot.
        double a[] = {1, 2, 0, 3, 1, 1, -3, 0, 1};
        int64_t piv[3];
        zludec(3, 3, nullptr, a, piv, 0.0);
        EXPECT_EQ(piv[0], 1);
    }
    {
        // The determinant record: -2 of [[0,1],[2,0]] is (-2, 0); 1234.5 of a
        // diagonal is (1.2345, 3); a failed pivot makes it (0, 0).
        double det[2];
        int64_t piv[2];
        double a[] = {0, 1, 2, 0};
        zludec(2, 2, det, a, piv, 0.0);
        EXPECT_DOUBLE_EQ(det[0], -2);
        EXPECT_EQ(det[1], 0);
        double d[] = {1234.5, 0, 0, 1};
        zludec(2, 2, det, d, piv, 0.0);
        EXPECT_NEAR(det[0], 1.2345, 1e-12);
        EXPECT_EQ(det[1], 3);
        // The larger row (2, 4) becomes the pivot row, and elimination leaves 2 - 0.5 * 4 = 0 for
        // the second pivot. That is not above 1e-12, so the call returns 1 and clears the record
        // left by the previous matrix.
        double s[] = {1, 2, 2, 4};
        EXPECT_EQ(zludec(2, 2, det, s, piv, 1e-12), 1);
        EXPECT_EQ(det[0], 0);
        EXPECT_EQ(det[1], 0);
    }
}

TEST(Kernels, SolveMatchesDgesvForSeveralRightHandSides) {
    for (int n : kSizes) {
        const int m = 3;
        auto a = randomMatrix(n, 5 + n, 1.0);
        auto b = randomMatrix(n, 99 + n);  // the first n*3 values serve
        // For n = 1 and n = 2 a square matrix has fewer than n * 3 values, and resize fills the
        // rest with zeros; for larger sizes it drops the surplus.
        b.resize(static_cast<size_t>(n) * m);
        // dgesv: column-major A, and B column-major n x m.
        auto ac = transpose(a, n);
        std::vector<double> bc(static_cast<size_t>(n) * m);
        // The kernel keeps the right-hand sides by rows, LAPACK by columns. With n = 10, row 4 and
        // column 2, the value moves from b[14] to bc[24].
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < m; ++c) bc[static_cast<size_t>(c) * n + i] = b[static_cast<size_t>(i) * m + c];
        std::vector<int> ipiv(n);
        int info = 0;
        dgesv_(&n, &m, ac.data(), &n, ipiv.data(), bc.data(), &n, &info);
        ASSERT_EQ(info, 0);

        std::vector<double> work(zrecsol_work(n));
        // The solution replaces b, while the factors stay behind for the second call below.
        ASSERT_EQ(zrecsol(a.data(), b.data(), n, m, work.data(), ZRECSOL_SOLVE), ZRECSOL_OK) << n;
        double diff = 0;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < m; ++c)
                diff = std::max(diff, std::fabs(b[static_cast<size_t>(i) * m + c] - bc[static_cast<size_t>(c) * n + i]));
        EXPECT_LT(diff, 1e-10) << "n=" << n;

        // A solve-only call reuses the factors: the same system again.
        auto again = randomMatrix(n, 99 + n);
        again.resize(static_cast<size_t>(n) * m);
        // Has to receive the a and work of the first call unchanged, because both belong to the
        // state it resumes from. Repeating the solve should give nearly identical numbers, hence
        // the tight bound.
        ASSERT_EQ(zrecsol(a.data(), again.data(), n, m, work.data(), ZRECSOL_RESOLVE), ZRECSOL_OK);
        EXPECT_LT(maxDiff(again, b), 1e-15) << "n=" << n;
    }
}

TEST(Kernels, DeterminantMatchesDgetrf) {
    for (int n : kSizes) {
        auto a = randomMatrix(n, 3 + n, 1.5);
        auto ref = transpose(a, n);
        std::vector<int> ipiv(n);
        int info = 0;
        dgetrf_(&n, &n, ref.data(), &n, ipiv.data(), &info);
        // The reference is a sum of logarithms with a separate sign, because the plain product of
        // up to 503 pivots could leave the range of a double.
        double logAbs = 0, sign = 1;
        for (int i = 0; i < n; ++i) {
            const double v = ref[static_cast<size_t>(i) * n + i];
            logAbs += std::log(std::fabs(v));
            if (v < 0) sign = -sign;
            // LAPACK counts rows from 1, so ipiv[i] equal to i + 1 means that no swap took place;
            // a real swap turns the sign.
            if (ipiv[i] != i + 1) sign = -sign;
        }
        // The log determinant works on a copy because the call further down needs the original
        // matrix.
        auto copy = a;
        std::vector<double> work(zrecsol_work(n));
        double out[2];
        ASSERT_EQ(getLogDeterminant(copy.data(), out, n, work.data()), 0);
        // The sign is exactly 1 or -1, so it is compared without a tolerance.
        EXPECT_EQ(out[0], sign) << n;
        EXPECT_NEAR(out[1], logAbs, 1e-10 * std::max(1.0, std::fabs(logAbs))) << n;
        // exp(700) is about 1e304 and still fits a double, whose limit lies near exp(709.78).
        // Beyond 700 just the logarithm is compared. The bound for the determinant is relative, as
        // its size varies widely with n.
        if (std::fabs(logAbs) < 700) {
            double det;
            ASSERT_EQ(zrecsol(a.data(), &det, n, 1, work.data(), ZRECSOL_DET), ZRECSOL_OK);
            EXPECT_NEAR(det, sign * std::exp(logAbs), 1e-10 * std::exp(logAbs)) << n;
        }
    }
}

TEST(Kernels, DeterminantEdgeCases) {
    std::vector<double> work(16);
    // Overflow and underflow are treated differently: 1e300 * 1e300 reports ZRECSOL_OVERFLOW and
    // gives the largest double, while 1e-300 * 1e-300 becomes 0 with ZRECSOL_OK. A zero last pivot
    // also gives 0 but has a status of its own.
    struct Case {
        std::vector<double> a;
        int code;
        double det;
    } cases[] = {
        {{1, 0, 0, 1}, ZRECSOL_OK, 1},
        {{0, 1, 1, 0}, ZRECSOL_OK, -1},
        // The pivots' product is kept as mantissa and exponent: only the
        // determinant itself can leave the double range.
        {{1e200, 0, 0, 1}, ZRECSOL_OK, 1e200},
        {{1e-200, 0, 0, 1e200}, ZRECSOL_OK, 1},
        {{1e-160, 0, 0, 1}, ZRECSOL_OK, 1e-160},
        {{1e300, 0, 0, 1e300}, ZRECSOL_OVERFLOW, 1.7976931348623157e308},
        {{1e-300, 0, 0, 1e-300}, ZRECSOL_OK, 0},
        {{1, 2, 2, 4}, ZRECSOL_LASTPIVOT, 0},
        {{0}, ZRECSOL_LASTPIVOT, 0},
    };
    for (auto &c : cases) {
        // The order follows from the number of elements: one element is a 1 x 1 matrix, four are 2
        // x 2.
        const int n = c.a.size() == 1 ? 1 : 2;
        // No case expects -7, so a call that fails to write its result is noticed.
        double det = -7;
        EXPECT_EQ(zrecsol(c.a.data(), &det, n, 1, work.data(), ZRECSOL_DET), c.code);
        EXPECT_EQ(det, c.det);
    }
    double singular[] = {1, 2, 2, 4}, out[2];
    EXPECT_EQ(getLogDeterminant(singular, out, 2, work.data()), ZRECSOL_LASTPIVOT);
    EXPECT_EQ(out[0], 0);
    // The logarithm of a singular matrix comes back as NaN with sign 0. NaN is unequal even to
    // itself, so it needs isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(out[1]));
}

// DET's LAPACK path: the factors' pivots and parity give the determinant
// the own kernel gives; a matrix with two equal rows, or one below
// ZLAPACK_MIN, is refused and left to the own kernel.
TEST(Kernels, LapackDeterminantMatchesOwnKernel) {
    for (int n : {static_cast<int>(ZLAPACK_MIN), 120, 251}) {
        auto a = randomMatrix(n, 5 + n, 1.5);
        // Both paths factor in place, so each one gets its own copy and a stays intact for the
        // twin below.
        auto lu = a, own = a;
        std::vector<int> ipiv(n);
        std::vector<double> work(zrecsol_work(n));
        double parity = 0, det = 0, ref = 0;
        // A return of 1 means that the LAPACK path did the work, 0 that the caller must use the
        // own kernel. Parity carries the sign of the row swaps, which the diagonal alone does not
        // show.
        ASSERT_EQ(zlapack_lu(lu.data(), n, 1e-300, ipiv.data(), &parity), 1) << n;
        ASSERT_EQ(zdetpivots(lu.data(), n, parity, &det), ZRECSOL_OK);
        ASSERT_EQ(zrecsol(own.data(), &ref, n, 1, work.data(), ZRECSOL_DET), ZRECSOL_OK);
        EXPECT_NEAR(det, ref, 1e-10 * std::fabs(ref)) << n;
        auto twin = a;
        // Copies row 0 over the last row. Two equal rows make the matrix singular, so the path has
        // to refuse it.
        for (int j = 0; j < n; ++j) twin[static_cast<size_t>(n - 1) * n + j] = twin[j];
        EXPECT_EQ(zlapack_lu(twin.data(), n, 1e-9, ipiv.data(), &parity), 0) << n;
    }
    auto small = randomMatrix(ZLAPACK_MIN - 1, 9, 1.5);
    std::vector<int> ipiv(ZLAPACK_MIN);
    double parity = 0;
    EXPECT_EQ(zlapack_lu(small.data(), ZLAPACK_MIN - 1, 0, ipiv.data(), &parity), 0);
    // Just the diagonal matters here: 1e300 * 1e300 is beyond a double, and the overflow is
    // reported with negative parity as well.
    double pivots[] = {1e300, 0, 0, 1e300}, det = 0;
    EXPECT_EQ(zdetpivots(pivots, 2, -1, &det), ZRECSOL_OVERFLOW);
}

// EXPMATRIX's and LOGMATRIX's LAPACK path: a solve with 3 and with n
// right-hand sides and the inverse from the factors agree with the own
// kernel; two equal rows, and an order below ZLAPACK_MIN, are refused with
// b as it was, for the own kernel to decide.
TEST(Kernels, LapackSolveMatchesOwnKernel) {
    for (int n : {static_cast<int>(ZLAPACK_MIN), 120, 251}) {
        // Three right-hand sides make b a narrow array and n a square one; the workspace size
        // depends on both numbers.
        for (int m : {3, n}) {
            auto a = randomMatrix(n, 7 + n, 1.5);
            auto b = randomMatrix(n, 70 + n);
            b.resize(static_cast<size_t>(n) * m);
            // The matrices are factored and the right-hand sides overwritten by their solutions,
            // so each path starts from separate copies of both.
            auto lu = a, own = a, x = b, ref = b;
            std::vector<int> ipiv(n);
            std::vector<double> work(zlapack_solve_work(n, m)), owork(zrecsol_work(n));
            ASSERT_EQ(zlapack_solve(lu.data(), x.data(), n, m, 1e-9, work.data(), ipiv.data()), 1) << n;
            ASSERT_EQ(zrecsol(own.data(), ref.data(), n, m, owork.data(), ZRECSOL_SOLVE), ZRECSOL_OK);
            EXPECT_LT(maxDiff(x, ref), 1e-10) << n << " " << m;
        }
        auto a = randomMatrix(n, 9 + n, 1.5);
        auto lu = a, own = a;
        std::vector<int> ipiv(n);
        std::vector<int64_t> piv(n);
        std::vector<double> inv(a.size()), work(n);
        double parity = 0;
        ASSERT_EQ(zlapack_lu(lu.data(), n, 1e-9, ipiv.data(), &parity), 1);
        // This path writes the inverse to a separate array and reads the factors, whereas zluinv
        // below replaces the factors by the inverse.
        ASSERT_EQ(zlapack_luinverse(lu.data(), ipiv.data(), inv.data(), n), 1);
        ASSERT_EQ(zludec(n, n, nullptr, own.data(), piv.data(), 0.0), 0);
        zluinv(n, n, own.data(), piv.data(), work.data());
        EXPECT_LT(maxDiff(inv, own), 1e-10) << n;
        auto twin = a, b = randomMatrix(n, 3);
        for (int j = 0; j < n; ++j) twin[static_cast<size_t>(n - 1) * n + j] = twin[j];
        const auto before = b;
        std::vector<double> swork(zlapack_solve_work(n, n));
        EXPECT_EQ(zlapack_solve(twin.data(), b.data(), n, n, 1e-9, swork.data(), ipiv.data()), 0) << n;
        // Compared exactly: the own kernel takes over with this same b after a refusal, so a
        // partly solved b would give it a wrong system.
        EXPECT_EQ(b, before);
    }
    const int n = ZLAPACK_MIN - 1;
    auto small = randomMatrix(n, 9, 1.5), b = randomMatrix(n, 10);
    const auto before = b;
    std::vector<int> ipiv(n);
    std::vector<double> work(zlapack_solve_work(n, n));
    EXPECT_EQ(zlapack_solve(small.data(), b.data(), n, n, 0, work.data(), ipiv.data()), 0);
    // Refusal because of the order must leave b alone just as refusal of a singular matrix does.
    EXPECT_EQ(b, before);
}

TEST(Kernels, CholeskyMatchesDpotrf) {
    for (int n : kSizes) {
        // A = B B^T + n I is positive definite.
        auto b = randomMatrix(n, 11 + n);
        std::vector<double> a(static_cast<size_t>(n) * n, 0);
        hzmmult(a.data(), b.data(), transpose(b, n).data(), n, n, n);
        // B times its transpose alone has no negative eigenvalues but may come close to zero;
        // adding n to the diagonal keeps every pivot well away from it.
        for (int i = 0; i < n; ++i) a[static_cast<size_t>(i) * n + i] += n;
        std::vector<double> packed;
        // Packs the lower triangle by rows, so row i starts at i(i+1)/2 and element (2, 1) has
        // index 4. This has to happen before dpotrf, which overwrites a with its factor.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) packed.push_back(a[static_cast<size_t>(i) * n + j]);
        // Row-major lower = column-major upper: dpotrf "U" on the same array.
        int info = 0;
        dpotrf_("U", &n, a.data(), &n, &info);
        ASSERT_EQ(info, 0);
        // zchol does one step per call and builds on the rows finished before it, so k must run
        // upwards from 0. It returns the pivot, which here has to exceed the given limit.
        for (int k = 0; k < n; ++k) EXPECT_GT(zchol(k, packed.data(), 1e-12), 1e-12);
        double diff = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j)
                diff = std::max(diff, std::fabs(packed[zisub(i, j)] - a[static_cast<size_t>(i) * n + j]));
        EXPECT_LT(diff, 1e-11) << "n=" << n;
    }
}

TEST(Kernels, CholeskyEdgeCases) {
    // The matrix [[4, 2], [2, 2]] in packed form. Step 0 returns the pivot 4 and stores its root
    // 2; the element below becomes 2 / 2 = 1; step 1 has the pivot 2 - 1 * 1 = 1. The return value
    // is the pivot before the root is taken.
    double l[] = {4, 2, 2};
    EXPECT_EQ(zchol(0, l, 1e-12), 4);
    EXPECT_EQ(zchol(1, l, 1e-12), 1);
    EXPECT_EQ(l[0], 2);
    EXPECT_EQ(l[1], 1);
    EXPECT_EQ(l[2], 1);
    // In [[1, 1], [1, 1]] the second pivot is 1 - 1 = 0, which is not above the limit: the call
    // returns 0 and stores 0 on the diagonal.
    double s[] = {1, 1, 1};
    zchol(0, s, 1e-12);
    EXPECT_EQ(zchol(1, s, 1e-12), 0);
    EXPECT_EQ(s[2], 0);
}

TEST(Kernels, InnerAndAxpyAgreeAcrossTheirThresholds) {
    std::vector<double> a(600), b(600);
    for (int i = 0; i < 600; ++i) {
        a[i] = std::sin(i + 1.0);
        b[i] = std::cos(i * 0.5);
    }
    for (int n : {0, 1, 7, 249, 250, 251, 499, 500, 501}) {
        // The reference is summed in long double, so on platforms where that type is wider its own
        // rounding stays well below the bound.
        long double want = 0;
        for (int i = 0; i < n; ++i) want += static_cast<long double>(a[i]) * b[i];
        EXPECT_NEAR(hzinner(a.data(), b.data(), n), static_cast<double>(want), 1e-12) << n;
        // z is both target and first source, out is a separate target. Both uses must give a +
        // 0.25 * b, whichever way the length makes the kernel go.
        std::vector<double> z(a.begin(), a.end()), out(600, -1);
        hzvaxpy(out.data(), a.data(), b.data(), n, 0.25);
        hzvaxpy(z.data(), z.data(), b.data(), n, 0.25);
        for (int i = 0; i < n; ++i) {
            EXPECT_DOUBLE_EQ(z[i], a[i] + 0.25 * b[i]);
            EXPECT_DOUBLE_EQ(out[i], a[i] + 0.25 * b[i]);
        }
        if (n < 600) {
            // The element right after the last one still holds its starting value, so the kernel
            // has not written past n.
            EXPECT_EQ(out[n], -1);
        }
    }
    // A negative length counts as empty and gives 0.
    EXPECT_EQ(hzinner(a.data(), b.data(), -3), 0);
}

TEST(Kernels, ProductOnBothSidesOfTheDgemmThreshold) {
    struct Shape {
        // The first two shapes need 900 and 1000 multiplications. The others add a single element,
        // a wide result, a tall one, and odd sizes.
        int rows, inner, cols;
    } shapes[] = {{10, 10, 9}, {10, 10, 10}, {1, 1, 1}, {3, 20, 40}, {40, 20, 3}, {33, 17, 25}};
    for (auto s : shapes) {
        // Makes a square of the larger side, which has enough values, and reads its start as a
        // dense rows x inner array. For 3 x 20 x 40 that is the first 60 of 400 values.
        auto x = randomMatrix(std::max(s.rows, s.inner), 1);
        auto y = randomMatrix(std::max(s.inner, s.cols), 2);
        // Filled with 99 so that a product added to the old contents, instead of replacing them,
        // shows up.
        std::vector<double> out(static_cast<size_t>(s.rows) * s.cols, 99);
        hzmmult(out.data(), x.data(), y.data(), s.rows, s.inner, s.cols);
        for (int i = 0; i < s.rows; ++i)
            for (int j = 0; j < s.cols; ++j) {
                long double want = 0;
                for (int k = 0; k < s.inner; ++k)
                    want += static_cast<long double>(x[static_cast<size_t>(i) * s.inner + k]) *
                            y[static_cast<size_t>(k) * s.cols + j];
                EXPECT_NEAR(out[static_cast<size_t>(i) * s.cols + j], static_cast<double>(want), 1e-13)
                    << s.rows << "x" << s.inner << "x" << s.cols;
            }
    }
    double o = 5;
    // With no rows nothing may be written, so the 5 stays.
    hzmmult(&o, &o, &o, 0, 1, 1);
    EXPECT_EQ(o, 5);
}

TEST(Kernels, PackedRowsTimesVectorScatter) {
    // L = [1; 2 3; 4 5 6], v = (1, 10, 100): rows 1, 32, 654, scattered.
    const double l[] = {1, 2, 3, 4, 5, 6}, v[] = {1, 10, 100};
    const int64_t index[] = {2, 0, 4};
    double out[5] = {0, 0, 0, 0, 0};
    zsymvecp(l, v, out, index, 3);
    // Row i lands in out[index[i]]: row 0 goes to out[2], row 1 with 2 * 1 + 3 * 10 = 32 to
    // out[0], and row 2 with 4 + 50 + 600 = 654 to out[4].
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[0], 32);
    EXPECT_EQ(out[4], 654);
    // Position 1 is not named by the index and must keep its value.
    EXPECT_EQ(out[1], 0);
    zsymvecp(l, v, out, index, 0);
    EXPECT_EQ(out[1], 0);
}

TEST(Kernels, LowerTriangleProductInOrder) {
    // Rows (1), (2, 3), (4, 5, 6) times (1, 10, 100).
    const double l[] = {1, 2, 3, 4, 5, 6}, x[] = {1, 10, 100};
    // Starts at -1, a value that no row produces, so a row left out is noticed. The call with size
    // 0 further down must likewise leave the -1 in place.
    double y[3] = {-1, -1, -1};
    zsymvec(l, x, y, 3);
    EXPECT_EQ(y[0], 1);
    EXPECT_EQ(y[1], 32);
    EXPECT_EQ(y[2], 654);
    y[0] = -1;
    zsymvec(l, x, y, 0);
    EXPECT_EQ(y[0], -1);
}

TEST(Kernels, QuadraticFormsOfAPackedSymmetricMatrix) {
    // S = [[2, 1], [1, 3]] kept as (2; 1, 3).
    const double s[] = {2, 1, 3};
    // Scratch space with one value for each row of S.
    double tmp[2];
    struct Case {
        const char *name;
        std::vector<double> x;
        int m;
        int add;
        std::vector<double> before, want;
    };
    // For x = (1, 1) the form is 2 + 1 + 1 + 3 = 7. With add = 0 it replaces what was in the
    // output, with add = 1 it is added, so 1 becomes 8. No vectors at all leave the output
    // untouched, even though add is 0.
    const Case cases[] = {
        {"one vector", {1, 1}, 1, 0, {99}, {7}},
        {"one vector added", {1, 1}, 1, 1, {1}, {8}},
        {"unit vectors give S", {1, 0, 0, 1}, 2, 0, {9, 9, 9}, {2, 1, 3}},
        {"two vectors added", {1, 0, 0, 1}, 2, 1, {1, 1, 1}, {3, 2, 4}},
        {"no vector", {1, 1}, 0, 0, {5}, {5}},
    };
    for (const Case &c : cases) {
        std::vector<double> out = c.before;
        zqform(s, 2, c.x.data(), c.m, out.data(), tmp, c.add);
        EXPECT_EQ(out, c.want) << c.name;
    }
    // Three vectors: the packed lower triangle of X^T.S.X.
    const double x3[] = {1, 2, -1, 0, 3, 1};
    double out3[6];
    zqform(s, 2, x3, 3, out3, tmp, 0);
    // The vectors lie one after another in x3: (1, 2), (-1, 0) and (3, 1). S times the first is
    // (4, 7), so its own form is 4 + 14 = 18, and with the second vector it gives -4. Results
    // follow the packed order (0,0), (1,0), (1,1), (2,0), (2,1), (2,2).
    const double want3[] = {18, -4, 2, 19, -7, 27};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out3[i], want3[i]) << i;
}

TEST(Kernels, ScaledNormAndLargestMagnitudes) {
    const double v34[] = {3, 4}, big[] = {1e300, 1e300}, zero[] = {0, 0, 0};
    EXPECT_EQ(zvenorm(2, 1, v34), 5);
    // Squaring 1e300 would overflow although the norm, about 1.4e300, fits a double. Dividing by
    // the expected value makes the bound a relative one.
    EXPECT_NEAR(zvenorm(2, 1, big) / 1.4142135623730951e300, 1, 1e-15);
    EXPECT_EQ(zvenorm(3, 1, zero), 0);
    EXPECT_EQ(zvenorm(0, 1, v34), 0);
    const double tiny[] = {3e-300, 4e-300};
    // The opposite end: the squares of these values would underflow to 0, yet the norm must come
    // out as 5e-300.
    EXPECT_NEAR(zvenorm(2, 1, tiny) / 5e-300, 1, 1e-15);
    // Every other element: (3, x, -4, x).
    const double strided[] = {3, 100, -4, 100};
    // Two elements taken in steps of 2 are 3 and -4, so the values 100 between them must not enter
    // the norm.
    EXPECT_EQ(zvenorm(2, 2, strided), 5);
    EXPECT_EQ(zvamx(strided, 4), 100);
    EXPECT_EQ(zvamx(strided, 0), 0);
    // Here the step comes before the count, the reverse of zvenorm. Step 2 visits 3 and -4 and
    // gives 4; step 3 visits the elements 0 and 3 and gives 100.
    EXPECT_EQ(zvamxj(strided, 2, 2), 4);
    EXPECT_EQ(zvamxj(strided, 3, 2), 100);
    double dst[3];
    const double src[] = {1, -2, 0.5};
    EXPECT_EQ(zvscls(src, dst, 3, -2), -2);
    EXPECT_EQ(dst[0], -2);
    EXPECT_EQ(dst[1], 4);
    EXPECT_EQ(dst[2], -1);
    double same[] = {1, 2};
    // Source and target may be the same array.
    zvscls(same, same, 2, 3);
    EXPECT_EQ(same[1], 6);
}

}  // namespace
