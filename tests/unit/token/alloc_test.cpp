// alloc_test.cpp - the token engine cuts tokens without allocating once its
// look-ahead queue and token buffers have their working size.
//
// The binary's malloc family counts calls while a test asks it to (not in
// sanitizer builds, whose run-time owns malloc).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/unit/token/tok_fixture.h"

#include "unit_sanitizer.h"
#if !defined(QK_UNDER_ASAN) && !defined(QK_UNDER_TSAN)
#define TOK_COUNT_ALLOCS 1
#endif

#ifdef TOK_COUNT_ALLOCS
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {
bool gCounting = false;
long gAllocs = 0;
} // namespace

extern "C" {
void *malloc(size_t n) {
    if (gCounting) ++gAllocs;
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t m) {
    if (gCounting) ++gAllocs;
    return __libc_calloc(n, m);
}
void *realloc(void *p, size_t n) {
    if (gCounting) ++gAllocs;
    return __libc_realloc(p, n);
}
void free(void *p) { __libc_free(p); }
}
#endif

namespace {

using namespace toktest;

// Lines handed out as string records made beforehand, so that the line
// callback itself allocates nothing.
struct PreparedLines {
    std::vector<std::u32string> text;
    std::vector<QKString> strings;
    size_t next = 0;

    static QKStatus getLine(int32_t *seq, QKString **line, void *user) {
        auto *self = static_cast<PreparedLines *>(user);
        if (self->next >= self->strings.size()) return QKTOK_S_NOLINE;
        *seq = int32_t(self->next) + 1;
        *line = &self->strings[self->next++];
        return QK_OK;
    }
};

TEST(TokenAllocation, NoneOnceWarm) {
#ifndef TOK_COUNT_ALLOCS
    GTEST_SKIP() << "the sanitizer owns malloc";
#else
    PreparedLines src;
    const std::string line =
        "x1 = a[i, j] + 'It''s' || put(best12.) * 1.5e3 - .A; /* note */ if x ne . then do k = 1 to n;";
    for (int i = 0; i < 2000; i++) src.text.push_back(W(line.c_str()));
    src.strings.resize(src.text.size());
    for (size_t i = 0; i < src.text.size(); i++) {
        QKString &s = src.strings[i];
        s.destroy = [](QKString *) {};
        s.data = src.text[i].data();
        s.length = src.text[i].size();
    }
    auto *ext = static_cast<QKTokInterface *>(qketokCreateExtension(nullptr, nullptr));
    TerminalGrammar grammar;
    QKTokCreate c{};
    c.getLine = PreparedLines::getLine;
    c.user = &src;
    c.options = QKTOK_OPT_NOCASE;
    c.grammar = grammar.record;
    QKTokenizer *t = ext->create(ext, nullptr, 0, &c);
    ASSERT_NE(t, nullptr);

    auto run = [&](size_t lines) {
        size_t tokens = 0;
        QKToken *k = nullptr;
        while (src.next <= lines) {
            if (t->next(t, &k) != QK_OK || k->kind == QKTOK_EOB) break;
            t->classify(t, k);
            QKToken *ahead;
            t->peek(t, 3, &ahead); // a little look-ahead, as the rules do
            double v;
            t->number(t, k, &v);
            ++tokens;
        }
        return tokens;
    };
    run(100); // warm up: queue and buffers reach their size
    gAllocs = 0;
    gCounting = true;
    std::string *probe = new std::string(100, 'x'); // the counter sees allocations
    gCounting = false;
    delete probe;
    EXPECT_GE(gAllocs, 1);
    gAllocs = 0;
    gCounting = true;
    size_t tokens = run(src.strings.size());
    gCounting = false;
    EXPECT_GT(tokens, 50000u);
    EXPECT_EQ(gAllocs, 0);
    t->destroy(t);
    ext->hdr.destroy(ext);
#endif
}

} // namespace
