// The staging cells of the step's OUT= record (cmpxvpstage.h).
#include "modules/morvane/step/cmpxvpstage.h"

#include <algorithm>
#include <cstring>

#include "runtime/cmppdvaddr.h"

namespace {

double missingValue() {
    // This pattern is a NaN, so it compares unequal even to itself; memcpy carries the bits over
    // unchanged.
    constexpr uint64_t kMissing = 0xFFFFFE0000000000ull;
    double v;
    std::memcpy(&v, &kMissing, sizeof v);
    return v;
}

void copyText(CMPSTAGE &g, const X_STRING *x) {
    // Bounds the copy to the cell: with size 8, a curlen of 12 copies 8 bytes, and a null value or
    // negative curlen copies none.
    int64_t n = x && x->data ? std::clamp<int64_t>(x->curlen, 0, g.size) : 0;
    if (n > 0) std::memcpy(g.buf.data(), x->data, static_cast<size_t>(n));
    // A fixed-length value keeps its blanks; a varying one ends with its text.
    if (g.sym->subtype != 128 && n < g.size) std::memset(g.buf.data() + n, ' ', static_cast<size_t>(g.size - n));
    // For a varying value, bytes past curlen may still hold the previous, longer text.
    g.curlen = n;
}

}  // namespace

CMPSTAGE &cmpxvp_newstage(CMPSTEPOUT *o, CMPSYM *s, int64_t element, int64_t size) {
    // A deque keeps earlier cells in place as it grows at the end, so addresses taken from place()
    // stay valid.
    CMPSTAGE &g = o->stages.emplace_back();
    g.sym = s;
    g.element = element;
    // At least one byte, so a character cell's buffer is never empty and the clamp in copyText has
    // a valid range.
    g.size = size > 0 ? size : 1;
    g.num = missingValue();
    if (s->type == 'c') {
        g.buf.assign(static_cast<size_t>(g.size), ' ');
        g.text = g.buf.data();
    }
    return g;
}

void cmpxvp_stage(CMPSTEPOUT *o, CMPTHREAD *t) {
    if (!o || !t) return;
    for (CMPSTAGE &g : o->stages) {
        if (g.element < 0) {
            char *cell = cmp_pdvaddr(g.sym, t, 0);
            if (g.sym->type == 'n') g.num = cell ? *reinterpret_cast<const double *>(cell) : missingValue();
            else copyText(g, reinterpret_cast<const X_STRING *>(cell));
            continue;
        }
        CMPMAT *m = cmp_pdvmtrx(g.sym, t, 0);
        // Elements count from 0: with n = 6, element 5 is read and element 6 becomes missing or
        // empty.
        const bool there = m && m->a && static_cast<uint64_t>(g.element) < m->n;
        if (g.sym->type == 'n') g.num = there ? m->a[g.element] : missingValue();
        else copyText(g, there ? reinterpret_cast<const X_STRING *>(m->a) + g.element : nullptr);
    }
}
