// randprog_fuzz.cpp - fuzz target of the generator over valid programs: the
// bytes choose a program of the grammar of tests/randprog.h (each choice
// reads the next bytes), and the program must parse, lay out, generate and
// compile in the in-memory C compiler.  The long-running counterpart of the
// seeded random-program test of the suite; a failure stops the target with
// the program and its log.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/progcompiler.h"
#include "tests/randprog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    // Two compilers: the plain text and the traced one.
    static progcompiler::Session session({nullptr, "TRACE"}, 2);
    randprog::ByteChooser chooser(data, size);
    const size_t which = size > 0 ? data[0] % session.compilers() : 0;
    const std::string text = randprog::program(chooser);
    const auto r = session.compile(text, which);
    if (!r.parsed || !r.generated) {
        std::fprintf(stderr, "program %s:\n%s\n--- log\n%s", r.parsed ? "not generated" : "not parsed", text.c_str(),
                     r.text().c_str());
        std::abort();
    }
    return 0;
}
