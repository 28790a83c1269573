// Element ranges: the address ranges an array's element symbols fill.
#include "base/cmpelemrange.h"

#include <algorithm>
#include <functional>
#include <iterator>

CmpElementRanges cmparr_elementranges(const CMPARRAY *a) {
    CmpElementRanges r;
    if (!a || !a->symlist) return r;
    CMPSYM *const *list = a->symlist;
    for (uint64_t i = 0, n = a->n; i < n;) {
        const CMPSYM *e = list[i++];
        if (!e) continue;
        const CMPSYM *end = e + 1;
        while (i < n && list[i] == end) end++, i++;
        r.emplace_back(e, end);
    }
    // Symbols of different blocks are ordered by address alone.
    std::sort(r.begin(), r.end(), [](const auto &x, const auto &y) {
        return std::less<const CMPSYM *>()(x.first, y.first);
    });
    return r;
}

bool cmparr_inranges(const CmpElementRanges &r, const CMPSYM *v) {
    const std::less<const CMPSYM *> before;
    // The last range that starts at or before v.
    auto at = std::upper_bound(r.begin(), r.end(), v, [&](const CMPSYM *x, const auto &range) {
        return before(x, range.first);
    });
    return at != r.begin() && before(v, std::prev(at)->second);
}

bool cmparr_rangesoverlap(const CmpElementRanges &r) {
    const std::less<const CMPSYM *> before;
    const CMPSYM *end = nullptr;  // the furthest end of the ranges so far
    for (const auto &range : r) {
        if (end && before(range.first, end)) return true;
        if (!end || before(end, range.second)) end = range.second;
    }
    return false;
}
