// qkcmpqkg_tfunc: a host call through a table of routines, the routine
// chosen by the index its record carries (runtime/cmphostfn.h).
#include "runtime/cmphostfn.h"

namespace {

constexpr int32_t kNothingToCall = static_cast<int32_t>(0x803FC004u);

}  // namespace

extern "C" int32_t qkcmpqkg_tfunc(const CMPTFUNCREC *rec, const CMPTFUNC *table, void *first, void *second) {
    if (!rec || !table || rec->index < 0 || !table[rec->index]) return kNothingToCall;
    return table[rec->index](first, second);
}
