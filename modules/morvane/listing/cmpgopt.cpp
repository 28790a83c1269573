// Listing-option query (slot 16) and the DEBUGOPT text (slot 294).
#include <cstring>
#include <string_view>

#include "front/cmpdecl.h"
#include "modules/common/mcn.h"
#include "modules/morvane/mcnhost.h"

extern "C" {

// Answers 1 or 0 for a listing option from the option switches of the current compile state, and
// separately hands out the DEBUGOPT text. The name is upper-cased into a local buffer and looked
// up in a table of member pointers, so a lowercase name matches too. Without a context or compile
// state the default switches are used.
int cmpgopt(const char *name, GCMP *ctx) {
    size_t n = name ? std::strlen(name) : 0;
    if (n < 4 || n > 10) {
        if (mcn_hostvec) hostInternalError("cmpgopt: bad leng %i for option: \"%s\".", static_cast<int>(n), name ? name : "");
        return 0;
    }
    // Holds the longest accepted name of 10 bytes; it is not NUL-terminated, as key carries the
    // length.
    char up[11];
    for (size_t i = 0; i < n; i++) up[i] = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
    std::string_view key(up, n);
    CMPDOEXT *x = ctx && ctx->cs ? cmpdoext(ctx->cs) : nullptr;
    CMPOPTSW o = x ? x->opt : CMPOPTSW{};
    struct Entry {
        std::string_view name;
        uint8_t CMPOPTSW::*byte;
    };
    static constexpr Entry kBytes[] = {
        {"DETAILS", &CMPOPTSW::details}, {"FLOW", &CMPOPTSW::flow},     {"PRINT", &CMPOPTSW::print},
        {"PRINTALL", &CMPOPTSW::printall}, {"DEBUG", &CMPOPTSW::debug},   {"DEBUGD", &CMPOPTSW::debugd},
        {"DEBUGP", &CMPOPTSW::debugp},   {"DEBUGXG", &CMPOPTSW::debugxg}, {"DERFLOW", &CMPOPTSW::derflow},
        {"MEMTRACE", &CMPOPTSW::memtrace},
    };
    // TRACE has no switch of its own, so it cannot sit in kBytes.
    if (key == "TRACE") return o.flow || o.print || o.printall ? 1 : 0;
    for (const Entry &e : kBytes)
        if (key == e.name) return o.*e.byte ? 1 : 0;
    if (mcn_hostvec) hostInternalError("cmpgopt: option \"%s\" not supported.", name);
    return 0;
}

// The text stays valid until the next call.
const char *cmpopt_debugopt(void) {
    static thread_local char text[1024];
    return mcn_option_text("DEBUGOPT", text, sizeof text) < 0 ? nullptr : text;
}

}  // extern "C"
