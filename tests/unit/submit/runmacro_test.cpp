// RUN_MACRO and RUN_QORFILE in ZUND steps against the scripted language
// processor: the texts submitted, the quoting of the values passed and what
// comes back into the program's variables.
#include <string>
#include <vector>

#include "scripted_fixture.h"

namespace {

using RunMacro = ScriptedTest;

TEST_F(RunMacro, TextsSubmittedAndValuesPassedBothWays) {
    script_.watch = {"S", "X", "E"};
    script_.sets = {{"X", "42"}, {"T", "'abcdef'"}};
    EXPECT_EQ(step({"length s $ 8 t $ 4 e $ 3", "s = \"O'Brien\"", "x = 2", "t = 'q'", "e = ''",
                    "rc = run_macro('mymac', s, x, t, e)", "put 'result ' rc= s= x= t=", "put 'goes on'"}),
              0)
        << dump();
    // The reset and the invocation run together.
    ASSERT_EQ(script_.texts.size(), 2u) << dump();
    EXPECT_EQ(script_.texts[0], kReset);
    EXPECT_EQ(script_.texts[1], "%mymac;\n \n");
    // Values always quoted, inner quotes doubled; empty as two quotes.
    EXPECT_EQ(script_.seen["S"], "'O''Brien'");
    EXPECT_EQ(script_.seen["X"], "2");
    EXPECT_EQ(script_.seen["E"], "''");
    // O'Brien comes back unchanged, x takes the macro's value, t is cut to
    // its length with a report.
    EXPECT_TRUE(logged("result  rc=0 s=O'Brien x=42 t=abcd")) << dump();
    EXPECT_TRUE(logged("The value returned for argument t is truncated to 4 characters.")) << dump();
    EXPECT_TRUE(logged("goes on"));
}

TEST_F(RunMacro, FileReferencesAndStatuses) {
    ASSERT_EQ(qkProcAssignFileref(h_, "code", "/nowhere/code.txt"), 0);
    EXPECT_EQ(step({"rc = run_qorfile('code')", "put 'qor ' rc="}), 0) << dump();
    ASSERT_EQ(script_.texts.size(), 2u);
    EXPECT_EQ(script_.texts[1], "%inc code;\n \n");
    EXPECT_TRUE(logged("qor  rc=0"));
    // A failing completion status is the result; the program goes on.
    script_.completion = -5;
    script_.texts.clear();
    EXPECT_EQ(step({"rc = run_macro('m')", "put 'failed ' rc="}), 0);
    EXPECT_TRUE(logged("[167/2711]"));
    EXPECT_TRUE(logged("[167/2712]"));
    EXPECT_TRUE(logged("failed  rc=-5")) << dump();
}

TEST_F(RunMacro, NamesInVariablesAreCheckedAtEachRun) {
    struct Case {
        const char *value;
        const char *message;
    };
    const Case cases[] = {
        {"''", "[166/512]"},
        {"'x; %sysexec rm'", "[166/512]"},
        {"'9abc'", "[166/512]"},
        {"repeat('a', 33)", "[166/512]"},
    };
    for (const Case &c : cases) {
        script_.texts.clear();
        log_.clear();
        EXPECT_EQ(step({"length m $ 40", std::string("m = ") + c.value, "rc = run_macro(m)", "put 'rc is ' rc="}), 0);
        EXPECT_TRUE(script_.texts.empty()) << c.value;
        EXPECT_TRUE(logged(c.message)) << c.value << dump();
        EXPECT_TRUE(logged("rc is  rc=1")) << c.value << dump();
    }
    // An array is not passed: its value location is no number.
    script_.texts.clear();
    log_.clear();
    EXPECT_EQ(step({"array a[2] (1 2)", "rc = run_macro('m', a)", "put 'rc is ' rc="}), 0);
    EXPECT_TRUE(logged("RUN_MACRO: the argument a is neither")) << dump();
    EXPECT_TRUE(logged("rc is  rc=1")) << dump();
    EXPECT_EQ(script_.texts.size(), 1u);  // the reset only
    // A fileref in a variable that the kernel does not know.
    script_.texts.clear();
    EXPECT_EQ(step({"length f $ 8", "f = 'nofile'", "rc = run_qorfile(f)", "put 'rc is ' rc="}), 0);
    EXPECT_TRUE(script_.texts.empty());
    EXPECT_TRUE(logged("The file reference nofile is not"));
}

}  // namespace
