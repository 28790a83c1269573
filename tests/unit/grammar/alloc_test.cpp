// The parse allocates nothing per token: once a parser is warm, 10,000
// statements go through it without a single allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/unit/grammar/grammar_fixture.h"

// ThreadSanitizer's run time defines the allocation functions itself (it
// links statically, so they cannot be replaced): there the count is not taken.
#include "unit_sanitizer.h"

#ifndef QK_UNDER_TSAN
namespace {
std::atomic<uint64_t> g_allocations{0};
}

// Counting replacements of the global allocation functions (this test
// binary only).
void *operator new(std::size_t n) {
    ++g_allocations;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    ++g_allocations;
    return std::malloc(n ? n : 1);
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

using namespace gtest_grammar;

TEST(ParseAllocation, NoAllocationPerToken) {
#ifdef QK_UNDER_TSAN
    GTEST_SKIP() << "ThreadSanitizer owns the allocation functions";
#else
    QKParseGrammar record;
    qkquelixg(&record);
    Script s(record,
             "x % a + b * (c - 1);\n"
             "if x > 1 then y % f(x, 2);\n"
             "do i = 1 to 10;\n"
             "select (x);\n"
             "put x= y;\n"
             "end;\n");
    s.repeats = 2000;
    ParseRun run;
    run.record = false;
    ASSERT_TRUE(run.start(qkquelixg, s));
    for (int i = 0; i < 6; ++i) ASSERT_EQ(run.parser->parse(run.parser, nullptr), QK_OK);  // warm up
    uint64_t before = g_allocations.load();
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(run.parser->parse(run.parser, nullptr), QK_OK);
    EXPECT_EQ(g_allocations.load() - before, 0u);
    EXPECT_GT(run.count, 0u);
#endif
}

}  // namespace
