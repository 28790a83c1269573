// qkstring_test.cpp - the string extension "qkstring": copies and borrowed
// texts, inserts, appends, erases, lengths, pools and exhausted memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "tests/unit/token/tok_fixture.h"

using namespace toktest;

namespace {

// A pool over the heap that counts its live blocks and can refuse to give.
struct TestPool {
    // Must stay the first member: the callbacks receive a QKPool pointer and cast it straight back
    // to TestPool.
    QKPool pool{};
    std::set<void *> live;
    int failAfter = -1; // allocations left before refusing; -1 never refuses

    TestPool() {
        pool.alloc = [](QKPool *p, size_t n, uint32_t flags) -> void * {
            auto *self = reinterpret_cast<TestPool *>(p);
            // Zero is tested before the countdown, so -1 is never decremented. With failAfter at
            // 1, one block is granted and the next request gets null.
            if (self->failAfter == 0) return nullptr;
            if (self->failAfter > 0) self->failAfter--;
            void *b = (flags & QK_ZEROFILL) ? std::calloc(1, n) : std::malloc(n);
            self->live.insert(b);
            return b;
        };
        pool.free = [](QKPool *p, void *b) {
            auto *self = reinterpret_cast<TestPool *>(p);
            // Erasing from the set also catches a second free of the same block and a free of
            // null. On failure ASSERT_EQ returns from the lambda, so std::free never sees a
            // pointer the set did not hold.
            ASSERT_EQ(self->live.erase(b), 1u) << "freed a block the pool did not give";
            std::free(b);
        };
        pool.realloc = [](QKPool *p, void *b, size_t n, uint32_t) -> void * {
            auto *self = reinterpret_cast<TestPool *>(p);
            // A refusal happens before the old block is touched, so the caller still owns it and
            // its contents, as with a failed std::realloc.
            if (self->failAfter == 0) return nullptr;
            if (self->failAfter > 0) self->failAfter--;
            // The old address leaves the set before the call because std::realloc may move the
            // block, after which only the new address may be freed.
            self->live.erase(b);
            void *nb = std::realloc(b, n);
            self->live.insert(nb);
            return nb;
        };
    }
};

// Each test gets a fresh extension and pool. The destructor body runs before the members are
// destroyed, so tp still exists while the extension shuts down.
class Strings : public ::testing::Test {
protected:
    QKStringInterface *ext = static_cast<QKStringInterface *>(qkstringCreateExtension(nullptr, nullptr));
    TestPool tp;
    ~Strings() override { ext->hdr.destroy(ext); }

    // The widened text is kept in the fixture because a QKSTR_BORROW string points into it. A
    // second call overwrites held, so a string still borrowing from it must be destroyed first.
    QKString *make(const char *text, uint32_t flags = 0) {
        held = W(text);
        return ext->create(ext, &tp.pool, held.data(), held.size(), flags);
    }
    // Goes by length, not by the terminator; tests that care about the terminator read data
    // directly.
    static std::string str(const QKString *s) { return N(s->data, s->length); }
    std::u32string held;
};

TEST_F(Strings, CreateCopiesAndTerminates) {
    QKString *s = make("abc");
    ASSERT_NE(s, nullptr);
    held[0] = U'z'; // the string keeps its own copy
    EXPECT_EQ(str(s), "abc");
    EXPECT_EQ(s->data[3], 0u);
    EXPECT_GE(s->capacity, 3u);
    s->destroy(s);
    EXPECT_TRUE(tp.live.empty());
}

TEST_F(Strings, EmptyStringAsTheTextBufferAsksForIt) {
    // A null text is accepted here because its length is zero; BadArguments shows the same null
    // refused with length 3.
    QKString *s = ext->create(ext, &tp.pool, nullptr, 0, QKSTR_GROWABLE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length, 0u);
    // Even an empty string must have a readable terminator at data[0].
    EXPECT_EQ(s->data[0], 0u);
    std::u32string a = W("hello");
    ASSERT_EQ(s->insert(s, s->length, a.data(), a.size()), QK_OK);
    EXPECT_EQ(str(s), "hello");
    s->destroy(s);
    EXPECT_TRUE(tp.live.empty());
}

TEST_F(Strings, BorrowedTextIsCopiedOnFirstChange) {
    QKString *s = make("line", QKSTR_BORROW);
    ASSERT_NE(s, nullptr);
    // Equal pointers prove that nothing was copied, and a capacity of 0 goes with text the string
    // does not own.
    EXPECT_EQ(s->data, held.data());
    EXPECT_EQ(s->capacity, 0u);
    std::u32string more = W("!");
    ASSERT_EQ(s->append(s, more.data(), 1), QK_OK);
    EXPECT_NE(s->data, held.data());
    EXPECT_EQ(str(s), "line!");
    EXPECT_EQ(N(held.data(), held.size()), "line"); // the lender's text is untouched
    s->destroy(s);
    EXPECT_TRUE(tp.live.empty());
}

// Which fields count depends on op: insert reads pos and text, erase reads pos and count,
// setLength reads only count.
struct EditCase {
    const char *name;
    const char *start;
    int op; // 0 insert, 1 erase, 2 setLength
    size_t pos;
    const char *text;
    size_t count;
    QKStatus status;
    const char *result;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const EditCase &c, std::ostream *os) { *os << c.name; }

class Edits : public Strings, public ::testing::WithParamInterface<EditCase> {};

TEST_P(Edits, Apply) {
    const EditCase &c = GetParam();
    // Each case runs on an owned copy and again on borrowed text; both must give the same status
    // and result. The flags value in a failure message tells which run broke.
    for (uint32_t flags : {0u, uint32_t(QKSTR_BORROW)}) {
        QKString *s = make(c.start, flags);
        ASSERT_NE(s, nullptr);
        // Erase and length cases carry a null text, which W would dereference, so an empty one is
        // substituted.
        std::u32string t = W(c.text ? c.text : "");
        QKStatus st = c.op == 0 ? s->insert(s, c.pos, t.data(), t.size())
                    : c.op == 1 ? s->erase(s, c.pos, c.count)
                                : s->setLength(s, c.count);
        EXPECT_EQ(st, c.status) << flags;
        EXPECT_EQ(str(s), c.result) << flags;
        s->destroy(s);
    }
    EXPECT_TRUE(tp.live.empty());
}

// A position equal to the length is valid, one beyond it is refused and leaves the text alone. An
// erase count is cut at the end: 99 from position 4 of "abcdef" leaves "abcd".
const EditCase kEdits[] = {
    {"insert_front", "world", 0, 0, "hello ", 0, QK_OK, "hello world"},
    {"insert_middle", "heo", 0, 2, "ll", 0, QK_OK, "hello"},
    {"insert_end", "ab", 0, 2, "cd", 0, QK_OK, "abcd"},
    {"insert_past_end", "ab", 0, 3, "x", 0, QK_E_INVALIDARG, "ab"},
    {"insert_nothing", "ab", 0, 1, "", 0, QK_OK, "ab"},
    {"erase_middle", "abcdef", 1, 1, nullptr, 2, QK_OK, "adef"},
    {"erase_past_length", "abcdef", 1, 4, nullptr, 99, QK_OK, "abcd"},
    {"erase_at_end", "abc", 1, 3, nullptr, 1, QK_OK, "abc"},
    {"erase_past_end", "abc", 1, 4, nullptr, 1, QK_E_INVALIDARG, "abc"},
    {"shorten", "abcdef", 2, 0, nullptr, 2, QK_OK, "ab"},
    {"clear", "abcdef", 2, 0, nullptr, 0, QK_OK, ""},
    {"lengthen_with_blanks", "ab", 2, 0, nullptr, 5, QK_OK, "ab   "},
};

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Token, Edits, ::testing::ValuesIn(kEdits),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Strings, InsertOfItsOwnText) {
    QKString *s = make("abc");
    ASSERT_EQ(s->reserve(s, 3), QK_OK); // no room to spare: the insert grows
    std::string model = "abc";
    for (int i = 0; i < 6; i++) {
        // The source is the string's own buffer, which growing may move and which the insert at 1
        // splits. The first round turns "abc" into "aabcbc"; six doublings of 3 characters give
        // 192.
        ASSERT_EQ(s->insert(s, 1, s->data, s->length), QK_OK);
        model.insert(1, model);
        ASSERT_EQ(str(s), model);
    }
    EXPECT_EQ(s->length, 3u * 64);
    s->destroy(s);
}

TEST_F(Strings, GrowsThroughManyAppends) {
    QKString *s = make("");
    std::u32string piece = W("0123456789");
    for (int i = 0; i < 1000; i++) ASSERT_EQ(s->append(s, piece.data(), piece.size()), QK_OK);
    EXPECT_EQ(s->length, 10000u);
    // 1000 appends of ten digits put the last '9' at index 9999 and the terminator right after it.
    EXPECT_EQ(s->data[9999], U'9');
    EXPECT_EQ(s->data[10000], 0u);
    EXPECT_LE(tp.live.size(), 2u); // one record, one text block
    s->destroy(s);
    EXPECT_TRUE(tp.live.empty());
}

TEST_F(Strings, ExhaustedPoolLeavesTheStringUnchanged) {
    QKString *s = make("abc");
    tp.failAfter = 0;
    // Long enough that the append has to ask the pool for room, which failAfter 0 refuses.
    std::u32string big(1000, U'x');
    EXPECT_EQ(s->append(s, big.data(), big.size()), QK_E_NOMEM);
    EXPECT_EQ(str(s), "abc");
    EXPECT_EQ(s->reserve(s, 5000), QK_E_NOMEM);
    EXPECT_EQ(str(s), "abc");
    tp.failAfter = -1;
    s->destroy(s);
    tp.failAfter = 0;
    EXPECT_EQ(make("abc"), nullptr);
    EXPECT_TRUE(tp.live.empty());
    // A copy whose text block is refused gives its record back.
    tp.failAfter = 1;
    EXPECT_EQ(make("abc"), nullptr);
    EXPECT_TRUE(tp.live.empty());
}

TEST_F(Strings, HeapStrings) {
    std::u32string t = W("heap");
    // With a null pool the blocks do not pass through tp, so this test checks the contents and
    // cannot check for leaks.
    QKString *s = ext->create(ext, nullptr, t.data(), t.size(), 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->append(s, t.data(), t.size()), QK_OK);
    EXPECT_EQ(str(s), "heapheap");
    s->destroy(s);
}

TEST_F(Strings, BadArguments) {
    EXPECT_EQ(ext->create(ext, &tp.pool, nullptr, 3, 0), nullptr);
    QKString *s = make("a");
    EXPECT_EQ(s->insert(s, 0, nullptr, 2), QK_E_INVALIDARG);
    EXPECT_EQ(s->insert(nullptr, 0, nullptr, 0), QK_E_INVALIDARG);
    // The function pointer is saved first because s must not be read once destroyed; the second
    // call shows that destroy accepts null.
    void (*destroy)(QKString *) = s->destroy;
    destroy(s);
    destroy(nullptr);
}

} // namespace
