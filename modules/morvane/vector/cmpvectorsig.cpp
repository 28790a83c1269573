// Compile-time checks of the appendage vector's typed slots: each routine
// that cmpvectorsig.def lists has exactly the C type given there, and the
// vector's slot of that number names it and holds it (LIB or OWN).  The
// vector itself stores plain addresses (cmpvector.cpp): a routine whose type
// drifted from what clients call would otherwise go unnoticed.
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmppare.h"
#include "base/cmpsym.h"
#include "codegen/cmpfree.h"
#include "codegen/cmppdv.h"
#include "cstruct/cmpstruct.h"
#include "dataflow/cmpdfla.h"
#include "debugger/cmpdbgapi.h"
#include "deriv/cmpder.h"
#include "front/cmpfnc.h"
#include "front/cmpinit.h"
#include "front/cmpoptions.h"
#include "front/qkcmplistcode.h"
#include "objects/cmpdnary.h"
#include "objects/cmpobjentry.h"
#include "matrix/zmatbuiltins.h"
#include "modules/morvane/session/cmpmacro.h"
#include "modules/morvane/step/cmprunval.h"
#include "modules/morvane/session/cmpsession.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/vector/cmpvector.h"
#include "runtime/cmpchecks.h"
#include "runtime/cmpelem.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmpinst.h"
#include "runtime/cmpput.h"
#include "special/cmpspecial.h"
#include "store/cmpexport.h"
#include "store/cmplib.h"
#include "store/cmpoutx.h"

namespace {

struct SlotEntry {
    std::string_view name;
    std::string_view how;
};

constexpr SlotEntry kSlots[MCN_VECTOR_SLOTS + 1] = {
    {},
#define MCN_SLOT(slot, name, how) {#name, #how},
#include "modules/morvane/vector/cmpvector.def"
#undef MCN_SLOT
};

constexpr bool bound(int slot, std::string_view name) {
    return slot >= 1 && slot <= MCN_VECTOR_SLOTS && kSlots[slot].name == name &&
           (kSlots[slot].how == "LIB" || kSlots[slot].how == "OWN");
}

#define MCN_SIG(slot, name, result, params)                                                         \
    static_assert(std::is_same_v<decltype(&name), result(*) params>, #name " has the slot's type"); \
    static_assert(bound(slot, #name), "slot " #slot " holds " #name);
#include "modules/morvane/vector/cmpvectorsig.def"
#undef MCN_SIG

}  // namespace
