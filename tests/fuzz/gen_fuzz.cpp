// gen_fuzz.cpp - fuzz target of the whole compile: any bytes, taken as a
// program, are parsed and, when the front end accepts them, laid out,
// generated and compiled in the in-memory C compiler, without a crash, a
// hang or a leak.  A program the front end accepts may still fail at
// generation with a message for its author (a constant subscript out of
// bounds, a LEAVE outside a loop); but C text that the C compiler refuses
// is the generator's fault: the target then stops with the program and the
// log.  One compiler serves every input and is purged after each.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/progcompiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 16 * 1024) return 0;
    static progcompiler::Session session({nullptr});
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto r = session.compile(text);
    if (r.internal()) {
        std::fprintf(stderr, "generated C refused:\n%s\n--- log\n%s", text.c_str(), r.text().c_str());
        std::abort();
    }
    return 0;
}
