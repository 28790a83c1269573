// cmpopt_fuzz.cpp - fuzz target of the compile-option reader: any bytes as an
// option text are read without a crash, every value points inside the text,
// and reading the same text twice gives the same options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "front/cmpoptions.h"

static void check(bool ok) {
    if (!ok) std::abort();
}

static void inside(const char *p, int64_t n, const uint8_t *data, size_t size) {
    if (!p) return;
    const char *b = reinterpret_cast<const char *>(data);
    check(n >= 0 && p >= b && p + n <= b + size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    CMPOPTIONS a, b;
    cmpopt_parse(text, (int64_t)size, &a);
    cmpopt_parse(text, (int64_t)size, &b);
    check(std::memcmp(&a, &b, sizeof a) == 0);
    for (int i = 0; i < CMPOPT_NKEYWORDS; i++)
        check(a.setting[i] == CMPOPT_UNSET || a.setting[i] == CMPOPT_ON || a.setting[i] == CMPOPT_OFF);
    if (a.protolibsGiven) inside(a.protolibs, a.protolibsLen, data, size);
    if (a.debugKeyLen >= 0) inside(a.debugKey, a.debugKeyLen, data, size);
    inside(a.debugHost, a.debugHostLen, data, size);
    (void)cmpopt_state_bits(&a, 0xFF);
    (void)cmpopt_context_bits(&a, 0xFF);
    return 0;
}
