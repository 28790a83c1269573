// Decimal digits of a double: shortest round-trip digits, rounded half away
// from zero at any position, written in fixed or scientific notation.
#ifndef KERNEL_EXT_QKEFMT_DECIMAL_H
#define KERNEL_EXT_QKEFMT_DECIMAL_H

#include <cstdint>
#include <string>

namespace qkefmt {

// value = (negative ? -1 : 1) * 0.d1d2...dn * 10^(exp10 + 1), digits without
// trailing zeros; zero has empty digits.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exp10 = 0;  // exponent of the first digit
    bool is_zero() const { return digits.empty(); }
};

Decimal decimal_of(double v);

// Keeps the first keep digits, rounding half away from zero on the decimal
// digits (so 1.005 rounds to 1.01 with two decimals).
void round_digits(Decimal &d, int keep);

// Rounds to dec decimals and writes [-]int.frac (no sign for a zero result);
// group_commas puts "," between thousands of the integer part.
std::string fixed_text(Decimal d, int dec, bool group_commas = false);

// Scientific text "d.ddddE<exp>": mantissa_dec digits after the point (none
// and no point when 0), exponent written with sign and at least exp_digits
// digits ("E+02") when plus_sign, else as "E-10" / "E15".
std::string sci_text(Decimal d, int mantissa_dec, bool plus_sign, int exp_digits);

// A value rounded as fixed_text rounds it, split into the whole part and the
// `dec` digits after the point (as an integer) of its magnitude; negative is
// false when the rounded value is zero.
struct FixedParts {
    bool negative = false;
    int64_t whole = 0;
    int64_t frac = 0;
};

// False when the rounded whole part has more than 18 digits or dec is
// outside 0-18.
bool fixed_parts(double v, int dec, FixedParts *out);

// Number of significant digits a fixed text shows.
int significant_digits(const std::string &text);

}  // namespace qkefmt

#endif
