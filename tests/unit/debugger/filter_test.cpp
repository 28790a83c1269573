// The statement filter: while the debugger is idle, thread 0 passes the
// statements that need no hook without calling it (and enters fast blocks),
// yet a breakpoint on a line reached late still stops there, a breakpoint
// set at a stop takes effect in the same frame, a breakpoint in a function
// called after them stops there with both frames on the stack, and a pause
// sent during a long idle loop is answered.  Each case drives the wire protocol against `qk run`.
#include <gtest/gtest.h>

#include "wire_client.h"

namespace {

using dbgtest::json;
using dbgtest::WireClient;

int status(const json &r) { return r.is_object() ? r["response"].value("status", -1) : -1; }
std::string command(const json &r) { return r.is_object() ? r["response"].value("command", std::string()) : ""; }
int lineOf(const json &r) { return r.is_object() ? r["response"].value("currentline", -9) : -9; }
std::string func(const json &r) { return r.is_object() ? r["response"].value("currentfunc", std::string()) : ""; }

// The value text `display -v name` shows.
std::string value(WireClient &c, const std::string &name) {
    json d = c.command("display -v " + name);
    if (!d.is_object() || !d["response"].contains("variables") || d["response"]["variables"].empty()) return "?";
    const json &v = d["response"]["variables"][0]["value"];
    return v.is_string() ? v.get<std::string>() : v.dump();
}

TEST(DebuggerFilter, BreakpointsReachedAfterIdleStatementsStop) {
    WireClient c;
    ASSERT_TRUE(c.start("s = 0;\n"                      // 1
                        "do i = 1 to 5000;\n"           // 2
                        "  s = s + i;\n"                // 3
                        "  if i = 4000 then do;\n"      // 4
                        "    t = i;\n"                  // 5
                        "  end;\n"                      // 6
                        "end;\n"                        // 7
                        "put s= t=;\n"));               // 8
    ASSERT_TRUE(c.ready());
    EXPECT_EQ(status(c.command("break -n 5")), 0);
    json b = c.command("go", 20000);
    EXPECT_EQ(command(b), "go") << b;
    EXPECT_EQ(lineOf(b), 5) << b;
    EXPECT_EQ(value(c, "i"), "4000");
    // A breakpoint set at the stop, in the frame the program is in, stops
    // at the next statement on its line.
    EXPECT_EQ(status(c.command("break -n 3")), 0);
    json n = c.command("go", 20000);
    EXPECT_EQ(lineOf(n), 3) << n;
    EXPECT_EQ(value(c, "i"), "4001");
    EXPECT_EQ(status(c.command("breakclear -a")), 0);
    json end = c.command("go", 20000);
    EXPECT_EQ(status(end), 1) << end;  // the program ran to its end
    EXPECT_EQ(c.finish(20000), 0);
    EXPECT_NE(c.log().find("s=12502500 t=4000"), std::string::npos) << c.log();
}

TEST(DebuggerFilter, ABreakpointInAFunctionCalledAfterIdleStatementsStops) {
    WireClient c;
    ASSERT_TRUE(c.start("function f(a);\n"              // 1
                        "  b = a * 2;\n"                // 2
                        "  return(b);\n"                // 3
                        "endsub;\n"                     // 4
                        "s = 0;\n"                      // 5
                        "do i = 1 to 3000;\n"           // 6
                        "  s = s + i;\n"                // 7
                        "end;\n"                        // 8
                        "u = f(s);\n"                   // 9
                        "put u=;\n"));                  // 10
    ASSERT_TRUE(c.ready());
    EXPECT_EQ(status(c.command("break -f f -n 2")), 0);
    json b = c.command("go", 20000);
    ASSERT_EQ(func(b), "f") << b;
    EXPECT_EQ(lineOf(b), 2) << b;
    json w = c.command("where");
    ASSERT_EQ(w["response"]["environments"].size(), 2u) << w;
    EXPECT_EQ(w["response"]["environments"][1]["function"], "CMPMAIN") << w;
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(20000), 0);
    EXPECT_NE(c.log().find("u=9003000"), std::string::npos) << c.log();
}

// Brings the program below (a loop whose body is line 3) into its loop: a
// stop at the body's first pass, no breakpoint left.  A go from there runs
// the loop on with the debugger idle, whenever the pause after it arrives.
void inTheLoop(WireClient &c) {
    EXPECT_EQ(status(c.command("break -n 3")), 0);
    json b = c.command("go", 20000);
    EXPECT_EQ(lineOf(b), 3) << b;
    EXPECT_EQ(value(c, "i"), "1");
    EXPECT_EQ(status(c.command("breakclear -a")), 0);
}

TEST(DebuggerFilter, APauseDuringAnIdleLoopIsAnswered) {
    WireClient c;
    ASSERT_TRUE(c.start("s = 0;\n"
                        "do i = 1 to 1e10;\n"
                        "  s = s + i;\n"
                        "end;\n"
                        "put i=;\n"));
    ASSERT_TRUE(c.ready());
    inTheLoop(c);
    c.raw(std::string("go") + '\0');
    json p = c.command("pause", 20000);
    EXPECT_EQ(command(p), "go") << p;
    const int line = lineOf(p);
    EXPECT_TRUE(line == 2 || line == 3) << p;
    // End the loop from the stop.
    EXPECT_EQ(status(c.command("setv -v i -n 1e10")), 0);
    json end = c.command("go", 20000);
    EXPECT_EQ(status(end), 1) << end;
    EXPECT_EQ(c.finish(20000), 0);
    EXPECT_NE(c.log().find("i=1"), std::string::npos) << c.log();
}

// A loop whose body runs fast on the debugged thread while the debugger
// is idle: a breakpoint set at a pause inside it, on the body's line or on
// the DO statement's, stops at the next pass with the loop's values; a
// whole index set there is counted on from, one that is not whole is
// stepped as the checked loop steps it.
TEST(DebuggerFilter, ABreakpointSetInsideAFastLoopStops) {
    WireClient c;
    ASSERT_TRUE(c.start("s = 0;\n"                      // 1
                        "do i = 1 to 1e9;\n"            // 2
                        "  s = s + 1;\n"                // 3
                        "end;\n"                        // 4
                        "put i= s=;\n"));               // 5
    ASSERT_TRUE(c.ready());
    inTheLoop(c);
    c.raw(std::string("go") + '\0');
    json p = c.command("pause", 20000);
    EXPECT_EQ(command(p), "go") << p;
    EXPECT_EQ(status(c.command("break -n 3")), 0);
    json b = c.command("go", 20000);
    EXPECT_EQ(lineOf(b), 3) << b;
    // The loop stopped at a pass that has not added yet: s counts the
    // passes before i (a count stays exact however fast the loop ran), and
    // it is a later pass than the first, where the program last stopped.
    const double i = std::stod(value(c, "i"));
    EXPECT_GT(i, 1);
    EXPECT_EQ(std::stod(value(c, "s")), i - 1);
    json again = c.command("go", 20000);
    EXPECT_EQ(lineOf(again), 3) << again;
    EXPECT_EQ(std::stod(value(c, "i")), i + 1);
    EXPECT_EQ(status(c.command("breakclear -a")), 0);
    EXPECT_EQ(status(c.command("break -n 2")), 0);
    json at = c.command("go", 20000);
    EXPECT_EQ(lineOf(at), 2) << at;
    EXPECT_EQ(status(c.command("setv -v i -n 999999998")), 0);
    EXPECT_EQ(status(c.command("breakclear -a")), 0);
    EXPECT_EQ(status(c.command("break -n 3")), 0);
    json set = c.command("go", 20000);
    EXPECT_EQ(lineOf(set), 3) << set;
    EXPECT_EQ(value(c, "i"), "999999999");
    EXPECT_EQ(status(c.command("setv -v i -n 999999999.5")), 0);
    EXPECT_EQ(status(c.command("breakclear -a")), 0);
    json end = c.command("go", 20000);
    EXPECT_EQ(status(end), 1) << end;
    EXPECT_EQ(c.finish(20000), 0);
    EXPECT_NE(c.log().find("i=1000000000.5"), std::string::npos) << c.log();
}

}  // namespace
