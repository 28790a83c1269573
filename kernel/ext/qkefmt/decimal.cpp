// Decimal digit generation and rounding for the numeric formats.
#include "kernel/ext/qkefmt/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace qkefmt {

// Turns a double into decimal digits with an exponent and does all rounding on those digits
// instead of in binary. decimal_of produces the digits, round_digits cuts them, and fixed_text,
// sci_text and fixed_parts each round first and lay out the result after, because rounding can
// raise the exponent. Zero is the empty digit string throughout.
Decimal decimal_of(double v) {
    Decimal d;
    // Infinities and NaN come back looking like zero, so a caller must sort them out beforehand,
    // as fixed_parts does.
    if (v == 0 || !std::isfinite(v)) return d;
    d.negative = v < 0;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const char *p = buf;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') d.digits += *p;
    }
    // from_chars accepts a minus sign but no plus, so a '+' after the 'e' is stepped over: 150 is
    // read from "1.5e+02" as digits 15, exp10 2.
    if (p < res.ptr) std::from_chars(p + 1 + (p[1] == '+'), res.ptr, d.exp10);
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

void round_digits(Decimal &d, int keep) {
    const int n = static_cast<int>(d.digits.size());
    if (keep >= n) return;
    // The cut lies at least one place above the first digit, so the value is under a tenth of the
    // last kept unit and becomes zero: 0.05 to no decimals has keep -1.
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    // With keep 0 the first digit alone decides: 0.5 to no decimals loses its 5 and becomes 1
    // through the insert below.
    bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9') {
            d.digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.digits[i];
        } else {
            // All nines (or nothing kept): the value becomes the next power of ten.
            d.digits.insert(d.digits.begin(), '1');
            // 9.996 to two decimals keeps 999, which turns into 000 and then 1000, and the
            // exponent goes from 0 to 1, giving 10.00.
            d.exp10 += 1;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

std::string fixed_text(Decimal d, int dec, bool group_commas) {
    // exp10 + 1 digits stand before the point, so this keeps those and dec more; for values below
    // 1 the count shrinks accordingly.
    round_digits(d, d.exp10 + 1 + dec);
    std::string intpart, frac;
    const int n = static_cast<int>(d.digits.size());
    if (d.is_zero() || d.exp10 < 0) {
        intpart = "0";
    } else {
        for (int i = 0; i <= d.exp10; ++i) intpart += (i < n) ? d.digits[i] : '0';
    }
    for (int i = 0; i < dec; ++i) {
        int pos = d.exp10 + 1 + i;  // digit index of the i-th decimal
        frac += (!d.is_zero() && pos >= 0 && pos < n) ? d.digits[pos] : '0';
    }
    if (group_commas && intpart.size() > 3) {
        std::string g;
        int lead = static_cast<int>(intpart.size()) % 3;
        for (size_t i = 0; i < intpart.size(); ++i) {
            // lead is the size of the short first group: 1234567 has lead 1 and gets commas before
            // indexes 1 and 4. Testing i keeps a comma from opening the text when lead is 0.
            if (i && (static_cast<int>(i) - lead) % 3 == 0) g += ',';
            g += intpart[i];
        }
        intpart = g;
    }
    std::string out = (d.negative && !d.is_zero()) ? "-" : "";
    out += intpart;
    if (dec > 0) out += "." + frac;
    return out;
}

std::string sci_text(Decimal d, int mantissa_dec, bool plus_sign, int exp_digits) {
    // One digit stands before the point whatever the exponent. 999.6 with two mantissa decimals
    // becomes 1.00 with exponent 3, so the exponent is read only after this.
    round_digits(d, 1 + mantissa_dec);
    std::string out = (d.negative && !d.is_zero()) ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    out += d.is_zero() ? '0' : d.digits[0];
    if (mantissa_dec > 0) {
        out += '.';
        for (int i = 1; i <= mantissa_dec; ++i) out += (i < n) ? d.digits[i] : '0';
    }
    int e = d.is_zero() ? 0 : d.exp10;
    out += 'E';
    if (e < 0) out += '-';
    else if (plus_sign) out += '+';
    std::string ed = std::to_string(std::abs(e));
    while (static_cast<int>(ed.size()) < exp_digits) ed.insert(ed.begin(), '0');
    return out + ed;
}

bool fixed_parts(double v, int dec, FixedParts *out) {
    if (dec < 0 || dec > 18 || !std::isfinite(v)) return false;
    Decimal d = decimal_of(v);
    round_digits(d, d.exp10 + 1 + dec);
    *out = FixedParts{};
    if (d.is_zero()) return true;
    // Tested after rounding, which may add a digit; at most 18 digits fit an int64_t without
    // overflow.
    if (d.exp10 >= 18) return false;
    const int n = static_cast<int>(d.digits.size());
    // Digit i of d has the weight 10^(exp10 - i): walk the weights from the
    // first integer place down to the last decimal.
    for (int k = d.exp10 >= 0 ? d.exp10 : 0; k >= -dec; --k) {
        // Places outside the stored digits count as 0. For 0.05 with two decimals exp10 is -2, so
        // only k = -2 finds a digit and frac is 5; whoever prints it must pad to dec digits.
        const int i = d.exp10 - k;
        const int digit = (i >= 0 && i < n) ? d.digits[i] - '0' : 0;
        if (k >= 0) out->whole = out->whole * 10 + digit;
        else out->frac = out->frac * 10 + digit;
    }
    out->negative = d.negative && (out->whole != 0 || out->frac != 0);
    return true;
}

// Counts from the first to the last nonzero digit, inner zeros included: "0.01020" gives 3, "1200"
// gives 2, and a text without nonzero digits gives 0.
int significant_digits(const std::string &text) {
    int first = -1, last = -1, i = 0;
    for (char c : text) {
        if (c >= '1' && c <= '9') {
            if (first < 0) first = i;
            last = i;
        }
        if (c >= '0' && c <= '9') ++i;
    }
    return first < 0 ? 0 : last - first + 1;
}

}  // namespace qkefmt
