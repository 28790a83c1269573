// The appendage vector of the compiler module: the record of entry
// addresses that the module registers with the kernel under the id 0x70094
// and that client modules call slot by slot (sub-table 148).  Slot s is word
// s + 3; words 0-2 are the kernel's, slot 0 and words 301-303 are null.  The
// slots and what fills them are listed once, in cmpvector.def.
//
// No library header is included here: every entry is only an address, so
// each name is declared with one neutral type (C linkage), whatever its own
// signature is.
#include "modules/morvane/vector/cmpvector.h"

#include <cstdint>

#include "modules/morvane/mcnhost.h"
#include "qkkernel.h"

#define MCN_SLOT_LIB(name) void name(void);
#define MCN_SLOT_OWN(name) void name(void);
#define MCN_SLOT_NOTE(name)
#define MCN_SLOT_FAIL(name)
#define MCN_SLOT_NULL(name)
#define MCN_SLOT(slot, name, how) MCN_SLOT_##how(name)
extern "C" {
#include "modules/morvane/vector/cmpvector.def"
}
#undef MCN_SLOT

namespace {

// The name of each slot's routine, for the reports of those not built yet.
constexpr const char *kNames[MCN_VECTOR_SLOTS + 1] = {
    nullptr,
#define MCN_SLOT(slot, name, how) #name,
#include "modules/morvane/vector/cmpvector.def"
#undef MCN_SLOT
};

// Every slot is listed once and in order: the count and the last slot
// number must agree.
constexpr int kLastSlot = 0
#define MCN_SLOT(slot, name, how) + 0 * (slot) + 1
#include "modules/morvane/vector/cmpvector.def"
#undef MCN_SLOT
    ;
static_assert(kLastSlot == MCN_VECTOR_SLOTS, "the vector has 297 slots");

constexpr bool inOrder() {
    int expect = 1;
    bool ok = true;
#define MCN_SLOT(slot, name, how) ok = ok && (slot) == expect++;
#include "modules/morvane/vector/cmpvector.def"
#undef MCN_SLOT
    return ok;
}
static_assert(inOrder(), "slots are listed in contract order, without gaps");

// A routine a later change builds: it says so and fails (the kernel's
// "not supported" status, or null for a routine that answers a record).
template <int Slot> intptr_t notAvailableStatus() {
    mcn_log(MCN_ERROR, "%s is not available in this build.", kNames[Slot]);
    return static_cast<intptr_t>(QK_E_NOTSUPPORTED);
}
template <int Slot> intptr_t notAvailableNull() {
    mcn_log(MCN_ERROR, "%s is not available in this build.", kNames[Slot]);
    return 0;
}
// A listing or data-flow output a later change builds: a note, and the
// step goes on.
template <int Slot> intptr_t notYet() {
    mcn_log(MCN_NOTE, "%s: this listing is not available yet.", kNames[Slot]);
    return 0;
}

// The slot kinds again, now as the entries of the vector.
#undef MCN_SLOT_LIB
#undef MCN_SLOT_OWN
#undef MCN_SLOT_NOTE
#undef MCN_SLOT_FAIL
#undef MCN_SLOT_NULL
#define MCN_SLOT_LIB(slot, name) reinterpret_cast<void *>(&name)
#define MCN_SLOT_OWN(slot, name) reinterpret_cast<void *>(&name)
#define MCN_SLOT_NOTE(slot, name) reinterpret_cast<void *>(&notYet<slot>)
#define MCN_SLOT_FAIL(slot, name) reinterpret_cast<void *>(&notAvailableStatus<slot>)
#define MCN_SLOT_NULL(slot, name) reinterpret_cast<void *>(&notAvailableNull<slot>)

}  // namespace

extern "C" {

// Slot 140: an entry that does nothing.
void mcn_emptyslot(void) {}

void *mcn_vector[MCN_VECTOR_WORDS] = {
    nullptr, nullptr, nullptr,  // the kernel's header words
    nullptr,                    // slot 0
#define MCN_SLOT(slot, name, how) MCN_SLOT_##how(slot, name),
#include "modules/morvane/vector/cmpvector.def"
#undef MCN_SLOT
    nullptr, nullptr, nullptr,
};

const char *mcn_slotname(int slot) { return slot >= 1 && slot <= MCN_VECTOR_SLOTS ? kNames[slot] : nullptr; }

}  // extern "C"
