// Divisions by a named constant that is a power of two, written as
// multiplications by its reciprocal before libtcc compiles a unit's text.
#ifndef KERNEL_EXT_QKCG_QKCGDIV_H
#define KERNEL_EXT_QKCG_QKCGDIV_H

#include <string>

namespace qkcgdiv {

// The unit's text with every division "x / qkc_NAME" (outside comments and
// literals) whose divisor is a constant the text declares as
// "static const double qkc_NAME = LITERAL;" of value +-2^k, 1 <= k <= 1022,
// written "x *0x1p-k" or "x *-0x1p-k", padded with blanks to the length of
// what it replaces (the reciprocal is exact and normal).  The quotient and
// the product are the same number for every x, so they round alike and
// raise the same conditions under every rounding; a multiplication takes a
// fraction of a division's time, and libtcc does not make the change
// itself.  The operator keeps its precedence and the text its offsets.
// False, `out` untouched, when there is nothing to change.
bool rewrite(const std::string &text, std::string &out);

}  // namespace qkcgdiv

#endif
