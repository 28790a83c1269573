// qktsvc: a service module (kind 1) for the tests.  Its handler registers an
// appendage vector under id 0x10300 (sub-table 768); slot 1 withdraws it,
// slot 2 answers its argument plus 1000.
#include "modules/common/mcn.h"

namespace {

constexpr uint32_t kId = 0x10300;

intptr_t withdraw(intptr_t, intptr_t a, intptr_t b, intptr_t c) { return hostSvc0_79(kId, a, b, c); }
intptr_t plus1000(intptr_t x) { return x + 1000; }

// Three header words, then the slots.
void *vector[] = {nullptr, nullptr, nullptr, nullptr, reinterpret_cast<void *>(withdraw),
                  reinterpret_cast<void *>(plus1000)};

extern "C" intptr_t tsvc_handler(void *, void *, void *, void *value) {
    return hostVectorRegister(kId, vector, mcn_moddata, value);
}

} // namespace

MCN_MODULE("qktsvc  ", tsvc_handler, QK_MODULE_KIND_SERVICE, 1);
