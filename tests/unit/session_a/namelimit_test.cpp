// One name limit for the actions and the symbol table: a variable-list name
// of the symbol table's longest length is defined and found; one byte more
// is an error, not a silent cut.
#include <gtest/gtest.h>

#include "base/cmpsym.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

using fa::Compiler;

bool anyLineHas(const std::vector<std::string> &log, const std::string &part) {
    for (const auto &l : log)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

TEST_F(Compiler, NameOfTheLongestLengthIsDefinedAndFound) {
    std::string name(CMP_NAME_MAX, 'A');
    compile({"VAR " + name + ";"});
    EXPECT_FALSE(anyLineHas(log, "A name must not exceed"));
    // The declaration consumes its list; the name stays defined.
    EXPECT_NE(cmpsyms(name.c_str(), (int64_t)name.size(), ctx()), nullptr);
}

TEST_F(Compiler, LongerNameIsAnError) {
    std::string name(CMP_NAME_MAX + 1, 'B');
    compile({"VAR " + name + ";"});
    EXPECT_TRUE(logged("1:5: ERROR: A name must not exceed 255 characters in length. The symbol '" +
                       name.substr(0, CMP_NAME_MAX) + "' will be truncated."));
    EXPECT_EQ(cmpactst(cs())->arghead, nullptr);  // the statement's later actions are skipped
}

}  // namespace

namespace {

// The option text of a compiler's set-up reaches the compile state and the
// context through the whole set-up path.
class OptionsAtSetUp : public fa::Compiler {
protected:
    void SetUp() override {}  // made per test with its own option text
    void make(const char *text) {
        if (!qkcmp_session_available()) GTEST_SKIP() << "the compile session is not linked in";
        startHost(true);
        if (!HasFatalFailure()) makeCompiler(0, text);
    }
};

TEST_F(OptionsAtSetUp, WordsLandInStateAndContext) {
    make("PROTOLIBS=(T:mylib) LOCKDOWN NOSHORTCIRCUIT PRECISE PYTHON_EMBED");
    ASSERT_NE(cmp, nullptr);
    EXPECT_EQ(std::string(cs()->protolibs, cs()->protolibslen), "T:mylib");
    EXPECT_EQ(ctx()->optbits, 0x02 | 0x10 | 0x08 | 0x04);
    EXPECT_EQ(ctx()->shortcircuit, 0);
    EXPECT_EQ(cs()->optbits, 0x10);
}

}  // namespace
