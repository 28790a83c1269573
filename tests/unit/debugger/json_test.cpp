// The JSON writer "qkejson": members in the order written, compact text,
// RFC 8259 escapes (NUL bytes included), invalid UTF-8 replaced, numbers
// as the shortest text that reads back within the precision, missing
// values as null, and keys only where they belong.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qkejson.h"

namespace {

// Each test makes its own writer through the extension's function table, feeds it values and
// compares the finished text. The struct owns both the extension and the writer created from it,
// and releases them when the test's scope ends.
struct Writer {
    QKEjsonInterface *j = static_cast<QKEjsonInterface *>(qkejsonCreateExtension(nullptr, nullptr));
    // Members initialize in declaration order, so j must stay declared above w.
    QKJsonWriter *w = j ? j->create(j) : nullptr;
    ~Writer() {
        if (j) {
            // The writer goes first: destroying it calls through j, which the next line releases.
            j->destroy(w);
            j->hdr.destroy(j);
        }
    }
    std::string text() {
        const char *t = nullptr;
        size_t n = 0;
        // The copy goes by the returned length, not by a terminator. A failed result gives "?",
        // which matches no expected text.
        return j->result(w, &t, &n) == QK_OK ? std::string(t, n) : "?";
    }
};

TEST(DebuggerJson, TextsAreEscaped) {
    struct Case {
        // A std::string with an explicit length can carry a NUL byte inside the input, which a
        // plain literal pointer would cut short.
        std::string in;
        const char *out;
    } cases[] = {
        {"plain", "[\"plain\"]"},
        {std::string("a\0b", 3), "[\"a\\u0000b\"]"},
        {"q\"b\\s/", "[\"q\\\"b\\\\s/\"]"},
        {"\n\t\x01", "[\"\\n\\t\\u0001\"]"},
        {"\xC3\xA9", "[\"\xC3\xA9\"]"},
        {"a\xFF" "b", "[\"a\xEF\xBF\xBD" "b\"]"},
    };
    for (const Case &c : cases) {
        Writer w;
        ASSERT_EQ(w.j->beginArray(w.w, nullptr, 0), QK_OK);
        ASSERT_EQ(w.j->text(w.w, nullptr, 0, c.in.data(), c.in.size()), QK_OK);
        ASSERT_EQ(w.j->end(w.w), QK_OK);
        EXPECT_EQ(w.text(), c.out);
    }
}

TEST(DebuggerJson, NumbersAreTheShortestTextThatReadsBack) {
    struct Case {
        double v;
        // The upper limit on significant digits: 1/3 at 5 gives 0.33333, while at 17 it stops
        // after 16 digits because those already read back exactly.
        int precision;
        const char *out;
    } cases[] = {
        {1, 20, "1"}, {100, 17, "100"}, {0.1, 17, "0.1"}, {-2.5, 16, "-2.5"}, {1e-8, 17, "1e-08"},
        {1.0 / 3, 17, "0.3333333333333333"}, {1.0 / 3, 5, "0.33333"}, {123456789, 3, "1.23e+08"},
        {std::nan(""), 17, "null"}, {std::numeric_limits<double>::infinity(), 17, "null"},
    };
    for (const Case &c : cases) {
        Writer w;
        // No container is open, so the number alone is the whole document.
        ASSERT_EQ(w.j->number(w.w, nullptr, 0, c.v, c.precision), QK_OK);
        EXPECT_EQ(w.text(), c.out) << c.v;
    }
}

TEST(DebuggerJson, MembersInOrderAndKeysWhereTheyBelong) {
    Writer w;
    auto *j = w.j;
    ASSERT_EQ(j->beginObject(w.w, nullptr, 0), QK_OK);
    EXPECT_EQ(j->integer(w.w, "z", 1, 1), QK_OK);
    EXPECT_EQ(j->integer(w.w, "a", 1, -2), QK_OK);
    EXPECT_EQ(j->integer(w.w, nullptr, 0, 3), QKEJSON_E_STATE) << "a value without key in an object";
    EXPECT_EQ(j->beginArray(w.w, "l", 1), QK_OK);
    EXPECT_EQ(j->null(w.w, "k", 1), QKEJSON_E_STATE) << "a key in an array";
    EXPECT_EQ(j->null(w.w, nullptr, 0), QK_OK);
    EXPECT_EQ(j->end(w.w), QK_OK);
    EXPECT_EQ(j->end(w.w), QK_OK);
    EXPECT_EQ(j->end(w.w), QKEJSON_E_STATE) << "no container left";
    EXPECT_EQ(j->integer(w.w, nullptr, 0, 1), QKEJSON_E_STATE) << "a second outermost value";
    // The refused calls left no trace: the 3, the keyed null and the final 1 are all absent.
    EXPECT_EQ(w.text(), "{\"z\":1,\"a\":-2,\"l\":[null]}");
}

}  // namespace
