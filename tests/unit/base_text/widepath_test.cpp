// Paths in wide text: bytes that are no UTF-8 kept as U+DC80-U+DCFF and given
// back unchanged; the text converters show them as \xHH.
#include <gtest/gtest.h>

#include <string>

#include "base/qkwideutf8.h"
#include "qkhost.h"
#include "qkwidepath.h"

namespace {

struct PathCase {
    std::string bytes;
    std::u32string wide;
    std::string text;  // as the kernel's and the system's text converters show it
};

TEST(WidePath, BytesRoundTripAndShowAsText) {
    const PathCase cases[] = {
        {"plain/a.qk", U"plain/a.qk", "plain/a.qk"},
        {"caf\xC3\xA9", U"caf\u00E9", "caf\xC3\xA9"},                 // UTF-8 stays a character
        {"lib\xE9", U"lib\xDCE9", "lib\\xE9"},                         // a Latin-1 byte
        {"\xC3", U"\xDCC3", "\\xC3"},                                  // a cut sequence
        {"\xC0\xAF", U"\xDCC0\xDCAF", "\\xC0\\xAF"},                   // an overlong form
        {"\xED\xA0\x80", U"\xDCED\xDCA0\xDC80", "\\xED\\xA0\\x80"},    // an encoded surrogate
        {"\xF4\x90\x80\x80", U"\xDCF4\xDC90\xDC80\xDC80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        {"a\xFF" "b\xF0\x9F\x98\x80", U"a\xDCFF" "b\U0001F600", "a\\xFFb\xF0\x9F\x98\x80"},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.text);
        const std::u32string w = qkPathToWide(c.bytes);
        EXPECT_EQ(w, c.wide);
        EXPECT_EQ(qkWideToPath(reinterpret_cast<const QKChar *>(w.data()), w.size()), c.bytes);
        EXPECT_EQ(qk_wide_to_utf8(reinterpret_cast<const QKChar *>(w.data()), w.size()), c.text);
        char out[64];
        const size_t n = qkHostToUtf8(reinterpret_cast<const QKChar *>(w.data()), w.size(), out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.text);
    }
}

TEST(WidePath, CodePointsThatAreNoCharacterNameNoFile) {
    // Another surrogate or a code past U+10FFFF is never dropped (the path
    // would name another file): it is written as U+FFFD.
    const QKChar w[] = {U'a', 0xD800, U'b', 0x110000};
    EXPECT_EQ(qkWideToPath(w, 4), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

}  // namespace
