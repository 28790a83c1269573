// A name is the same symbol in any case: the lookup compares a name with
// the names of its bucket as it folds them, a word at a time, so every
// length a word splits differently (under 4 bytes, 4 to 7, 8, past 8 with
// and without a part word) is found again in another case, and a name that
// differs in one byte anywhere is another symbol.  A name with a byte
// beyond ASCII folds through the session's string handle.
#include <cctype>
#include <string>
#include <vector>

#include "base/cmpsym.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

class SymbolCase : public fa::Compiler {
protected:
    CMPSYM *define(const std::string &name) { return cmpsymd(name.data(), (int64_t)name.size(), 'v', 'n', ctx()); }
    CMPSYM *find(const std::string &name) { return cmpsyms(name.data(), (int64_t)name.size(), ctx()); }
};

std::string swapcase(std::string s) {
    for (char &c : s) {
        const auto u = (unsigned char)c;
        c = (char)(std::islower(u) ? std::toupper(u) : std::tolower(u));
    }
    return s;
}

TEST_F(SymbolCase, FoundInAnyCaseAtEveryLength) {
    const char *names[] = {
        "q",         "qR",       "aBc",       "abcD",        "aBcDe",       "Abcdefg",
        "ABCDEFGH",  "abcdefgHi", "aBcDeFgHiJkLmNo", "abcdefghijklmnoP", "abcdefghijklmnopQ",
        "x_1Y",      "_z9",      "MIXEDnameOf_21_bytes_",
    };
    for (const char *n : names) {
        SCOPED_TRACE(n);
        CMPSYM *s = define(n);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(find(n), s);
        EXPECT_EQ(find(swapcase(n)), s);
        std::string upper = n;
        for (char &c : upper) c = (char)std::toupper((unsigned char)c);
        EXPECT_EQ(find(upper), s);
        // One byte changed, first, middle or last: not this symbol.
        for (size_t at : {size_t(0), upper.size() / 2, upper.size() - 1}) {
            std::string other = upper;
            other[at] = other[at] == 'W' ? 'V' : 'W';
            if (other == upper) continue;
            CMPSYM *o = find(other);
            EXPECT_TRUE(o == nullptr || o != s) << other;
        }
    }
}

TEST_F(SymbolCase, NamesThatShareTheirLastWordStayApart) {
    // Names of one length that differ only in their first bytes: buckets
    // hold several of them, and each is found as itself in another case.
    auto name = [](int i) {
        std::string n = "abc_shared_tail";
        n[0] = (char)('a' + i % 26);
        n[1] = (char)('a' + i / 26 % 26);
        n[2] = (char)('a' + i / 676 % 26);
        return n;
    };
    std::vector<CMPSYM *> syms;
    for (int i = 0; i < 3000; i++) {
        syms.push_back(define(name(i)));
        ASSERT_NE(syms.back(), nullptr);
        ASSERT_EQ(std::string(syms.back()->name, syms.back()->namelen), name(i));
    }
    for (int i = 0; i < 3000; i++) EXPECT_EQ(find(swapcase(name(i))), syms[(size_t)i]) << name(i);
}

TEST_F(SymbolCase, NamesBeyondAsciiKeepTheirOwnFold) {
    // "café" and "CAFÉ" in UTF-8: the handle folds the é as well.
    const std::string lower = "caf\xC3\xA9_x", upper = "CAF\xC3\x89_X";
    CMPSYM *s = define(lower);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(find(lower), s);
    EXPECT_EQ(find("CAF\xC3\xA9_X"), s);
    CMPSYM *u = find(upper);
    CMPSYM *again = define(upper);
    // However the session folds É, the lookup and a second definition agree.
    EXPECT_EQ(u == s, again == s);
    // A name of the same length differing only beyond ASCII is another one.
    EXPECT_NE(find("caf\xC3\xA8_x"), s);
}

}  // namespace
