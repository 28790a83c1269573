// The power routine behind the `**` operator (CMPPOW calls it when neither
// operand is missing).
#include <cmath>
#include <cstdint>

#include "base/zscalar.h"

namespace {

// Largest exponent magnitude that still counts as an integer: every double
// from 2^53 on is an integer, but such an exponent carries no parity.
constexpr double kIntExponentBound = 9007199254740992.0;
// An exponent this large in magnitude gives 0 or an overflow for any base
// other than 1 in magnitude.
constexpr double kHugeExponent = 1.3407807929943e154;
// log of the largest double, and of the smallest normal one (a little
// inside, so that no denormal result escapes).
constexpr double kLogOverflow = 709.782712893384;
constexpr double kLogUnderflow = -708.3964185;
// Repeated squaring is kept for exponents up to 4 with |y log|x|| below
// this bound: there it is the products the generated code writes for the
// constant powers 2, 3 and 4 (codegen/cmpgpower.cpp), which must give the
// same bits, and it is within two roundings of the exact power.  Each
// squaring doubles the relative error of the base's power before it, so a
// larger exponent loses about n/2 ulp (1.000000001 ** 1e9 would be wrong
// from the eighth digit): pow() rounds once.
constexpr double kSquaringLimit = 72.0873067782343;
constexpr uint64_t kSquaringMaxExponent = 4;

double missingValue() { return skmissv_struct[2]; }

double fail(int *status, int code) {
    *status = code;
    return missingValue();
}

}  // namespace

extern "C" double zpower(int *status, double x, double y) {
    *status = ZPOWER_OK;
    if (y > 0 && x == 0) return 0;
    if (y > 0 && y == 1) return x;
    if (x == 0) return fail(status, ZPOWER_ZEROBASE);
    if (y == 0) return 1;

    const double ay = std::fabs(y);
    const bool integer = ay < kIntExponentBound && std::floor(ay) == ay;
    const uint64_t n = integer ? static_cast<uint64_t>(ay) : 0;
    const bool odd = (n & 1) != 0;
    if (!integer) {
        if (x < 0) return fail(status, ZPOWER_NEGBASE);
        if (x == 1) return 1;
    }
    const double ax = std::fabs(x);
    if (integer && ax == 1) return x < 0 && odd ? -1.0 : 1.0;
    if (ay >= kHugeExponent) {
        if ((ax > 1 && y > 0) || (ax < 1 && y < 0)) return fail(status, ZPOWER_OVERFLOW);
        return 0;
    }
    const double e = 1.0000000000000007 * y * std::log(ax);
    if (e >= kLogOverflow) return fail(status, ZPOWER_OVERFLOW);
    if (e <= kLogUnderflow) return 0;

    double r;
    if (integer && n <= kSquaringMaxExponent && std::fabs(e) < kSquaringLimit) {
        r = 1;
        double base = ax;
        for (uint64_t k = n; k != 0; k >>= 1) {
            if (k & 1) r *= base;
            base *= base;
        }
        if (y < 0) r = 1 / r;
    } else {
        r = std::pow(ax, y);
    }
    return x < 0 && odd ? -r : r;
}
