// ZISUB, the position of a symmetric matrix's element in packed storage,
// as generated code calls it (the rules are in cmppacked.h).
#include "base/cmppacked.h"

extern "C" long zisub(int i, int j) {
    if (i < 0 || j < 0) return -1;
    return static_cast<long>(cmppacked_pos(static_cast<uint64_t>(i), static_cast<uint64_t>(j)));
}
