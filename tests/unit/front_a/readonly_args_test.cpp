// Read-only arguments of a FUNCTION or SUBROUTINE given as what an
// operation or a call changes, in a compiler context that is not attached
// to a QKCMP object (the warning and the error of such a context) and in
// one that is (no warning); and the most variable arguments the calls of a
// VARARGS function give, kept with the function.
#include <string>

#include "runtime/cmpfunc.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

constexpr const char *kWarning =
    "WARNING:  The variable 'a' should not be the result of the '%s' operation because it is a read-only argument "
    "to 's'. Any changes to this argument will not be returned from 's'. Use the OUTARGS statement to allow return "
    "values.";
constexpr const char *kArrayError =
    "ERROR: The array 'a' cannot be the result of the '%s' operation because it is a read-only argument to 's'. Any "
    "changes to this argument will not be returned from 's'. Use the OUTARGS statement to allow return values.";

struct Case {
    const char *name;
    std::vector<std::string> program;
    const char *message;   // the message's form (its operation name put in)
    const char *opname;
    bool attached;         // compiled in the context the QKCMP object holds
};

class ReadOnly : public fa::Compiler, public ::testing::WithParamInterface<Case> {};

bool holds(const std::vector<std::string> &log, const std::string &text) {
    for (const std::string &l : log)
        if (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0) return true;
    return false;
}

TEST_P(ReadOnly, Reported) {
    const Case &c = GetParam();
    void *owner = ctx()->owner;
    if (!c.attached) ctx()->owner = nullptr;
    compile(c.program);
    ctx()->owner = owner;
    std::string all;
    for (const std::string &l : log) all += l + "\n";
    if (!*c.message) {
        EXPECT_TRUE(log.empty()) << all;
        return;
    }
    char want[512];
    std::snprintf(want, sizeof want, c.message, c.opname);
    EXPECT_TRUE(holds(log, want)) << all;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadOnly,
    ::testing::Values(
        Case{"assigned", {"subroutine s(a);", "a = 10;", "endsub;"}, kWarning, "=", false},
        Case{"assigned_attached", {"subroutine s(a);", "a = 10;", "endsub;"}, "", "", true},
        Case{"outargs_of_a_call",
             {"subroutine t(x);", "outargs x;", "x = 1;", "endsub;", "subroutine s(a);", "call t(a);", "endsub;"},
             kWarning, "t", false},
        Case{"outargs_of_a_call_attached",
             {"subroutine t(x);", "outargs x;", "x = 1;", "endsub;", "subroutine s(a);", "call t(a);", "endsub;"}, "",
             "", true},
        Case{"array_outargs_of_a_call",
             {"subroutine t(x[*]);", "outargs x;", "x[1] = 1;", "endsub;", "subroutine s(a[*]);", "call t(a);",
              "endsub;"},
             kArrayError, "t", false},
        Case{"array_element_stored",
             {"subroutine s(a[*]);", "a[1] = 1;", "endsub;"}, kArrayError, "[]=", true}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

class Varargs : public fa::Compiler {};

// A VARARGS function keeps the most variable arguments its calls gave: the
// arguments from its last parameter on, or an array's elements given there.
TEST_F(Varargs, KeepsItsLargestCount) {
    ASSERT_EQ(compile({"function f(v[*]) varargs;", "return(dim(v));", "endsub;", "array b[7];", "x = f(1, 2);",
                       "y = f(1, 2, 3, 4, 5);", "z = f(3);", "w = f(b);"}),
              0);
    CMPFUNC *f = cmpfun_find("f", 1, ctx());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->varargmax, 7);
    ASSERT_EQ(compile({"u = f(1, 2, 3);"}), 0);
    EXPECT_EQ(f->varargmax, 7);
}

// A character value in a VARARGS tail is converted to a number, with a note.
TEST_F(Varargs, TailConvertsCharacters) {
    ASSERT_EQ(compile({"function f(v[*]) varargs;", "return(dim(v));", "endsub;", "c = '5';", "x = f(1, c, 2);"}), 0);
    EXPECT_TRUE(holds(log, "NOTE: Character value converted to numeric for argument 2 of 'f' operation.")) << log.size();
}

}  // namespace
