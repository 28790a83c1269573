// CONSTANT of a constant name is worked out when the program is generated
// and written as the bytes of the double; of a variable it is called when
// the program runs.
#include <string>

#include "cgs_fixture.h"

namespace {

class ConstantFold : public cgs::Gen {};

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(ConstantFold, ConstantNameFoldedVariableCalled) {
    startCompiler(false, 1);  // the kernel's function library, CONSTANT among it
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(parse("x = constant('pi');\nn = 'E';\ny = constant(n);\n")) << logText();
    int status = -1;
    const std::string text = body(&status);
    EXPECT_EQ(status, 0) << logText();
    // pi is 0x400921FB54442D18, its bytes lowest first.
    EXPECT_EQ(count(text, "(*((double *)\"\\x18\\x2d\\x44\\x54\\xfb\\x21\\x9\\x40\"))"), 1u) << text;
    EXPECT_EQ(count(text, "thread->fbrg_rc = CONSTANT("), 1u) << text;
}

}  // namespace
