// The text of a variable's lag set (cmplagset.h).
#include "modules/morvane/text/cmplagset.h"

#include <algorithm>

namespace {

constexpr int kLastIndex = 159;  // the bit set holds indices 0 to 159

bool bitSet(const uint8_t *bits, int k) { return (bits[k / 8] & (0x80 >> (k % 8))) != 0; }

void run(std::string &out, int first, int last) {
    if (!out.empty()) out += ',';
    out += std::to_string(first);
    if (last == first + 1) out += ',' + std::to_string(last);
    else if (last > first + 1) out += '-' + std::to_string(last);
}

}  // namespace

std::string cmplagset_text(int count, const uint8_t *bits) {
    // A negative count (a damaged record) and 0 print no set.
    if (count <= 0 || !bits) return {};
    const int u = count, c = std::min(u, kLastIndex);
    std::string out;
    int start = -1;
    for (int k = 0; k <= c; k++) {
        if (bitSet(bits, k)) {
            if (start < 0) start = k;
        } else if (start >= 0) {
            run(out, start, k - 1);
            start = -1;
        }
    }
    if (start >= 0) {
        if (u <= c + 1) {
            run(out, start, start >= u ? start : u);
        } else {
            run(out, start, c);
            out += ",..." + std::to_string(u);
        }
    } else if (c < u) {
        out += out.empty() ? std::to_string(u) : ",..." + std::to_string(u);
    }
    return "[" + out + "]";
}
