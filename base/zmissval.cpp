// The special missing values (._ . .A-.Z) by table entry and by letter.
#include <bit>
#include <cstdint>

#include "base/zscalar.h"

namespace {

constexpr double bits(uint64_t b) { return std::bit_cast<double>(b); }

// Letter k (0 for A) is 0xFFFF000000000000 + (0xFD - k) * 2^40.
constexpr double letter(int k) { return bits(0xFFFF000000000000ull + (static_cast<uint64_t>(0xFD - k) << 40)); }

}  // namespace

extern "C" {

const double skmissv_struct[29] = {
    0.0,       bits(0xFFFFFF0000000000ull), bits(0xFFFFFE0000000000ull), letter(0),  letter(1),  letter(2),
    letter(3), letter(4),  letter(5),  letter(6),  letter(7),  letter(8),  letter(9),  letter(10), letter(11),
    letter(12), letter(13), letter(14), letter(15), letter(16), letter(17), letter(18), letter(19), letter(20),
    letter(21), letter(22), letter(23), letter(24), letter(25)};

double skMissVal(int c) {
    if (c == '_' || c == '-') return skmissv_struct[1];
    if (c >= 'A' && c <= 'Z') return skmissv_struct[3 + (c - 'A')];
    if (c >= 'a' && c <= 'z') return skmissv_struct[3 + (c - 'a')];
    return skmissv_struct[2];
}

}  // extern "C"
