// Random valid programs, drawn from the grammar (tests/randprog.h) with
// fixed seeds: every one must parse, lay out, generate and compile in the
// in-memory C compiler.  Generated C that the C compiler refuses is never
// the program's fault; when it happens the seed, the program and its log
// say where.  Each test takes its own range of seeds through a compiler
// with two worker threads and one set of compile options (none, TRACE,
// PRECISE: each changes the text written for a statement); the tests run
// side by side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/progcompiler.h"
#include "tests/randprog.h"

namespace {

constexpr int kPrograms = 1000;  // per test
constexpr int kReported = 5;     // failures shown in full

// QK_RANDPROG_COUNT and QK_RANDPROG_FIRST draw another range of seeds, to
// look further when the generator or the grammar changes.
void compileAll(const char *options, int firstseed) {
    const char *env = std::getenv("QK_RANDPROG_COUNT");
    const int count = env ? std::atoi(env) : kPrograms;
    const char *first = std::getenv("QK_RANDPROG_FIRST");
    if (first) firstseed += std::atoi(first);
    progcompiler::Session session({options}, 2);
    int failures = 0;
    for (int seed = firstseed; seed < firstseed + count; seed++) {
        randprog::SeededChooser chooser(static_cast<uint64_t>(seed));
        const std::string text = randprog::program(chooser);
        const auto r = session.compile(text);
        if (r.parsed && r.generated) continue;
        if (++failures <= kReported)
            ADD_FAILURE() << "seed " << seed << (r.parsed ? ": not generated" : ": not parsed") << "\n"
                          << text << "--- log\n"
                          << r.text();
    }
    EXPECT_EQ(failures, 0) << "of " << count << " programs";
}

TEST(RandomPrograms, CompileWithoutOptions) { compileAll(nullptr, 0); }
TEST(RandomPrograms, CompileWithTrace) { compileAll("TRACE", 1000000); }
TEST(RandomPrograms, CompileWithPrecise) { compileAll("PRECISE", 2000000); }

}  // namespace
