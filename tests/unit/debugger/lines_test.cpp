// The debugger's lines are the lines of the user's own text: breakpoints
// (set, moved to a line that has a statement, listed, hit), the stops of
// go, step and watches, the frames of `where`, and source listings all
// name the line a statement begins on, whatever comes before it (comments,
// blank lines, FUNCTION and SUBROUTINE blocks, statements spanning lines).
// Each case drives the wire protocol against `qk run`.
#include <gtest/gtest.h>

#include <string>

#include "wire_client.h"

namespace {

using dbgtest::json;
using dbgtest::WireClient;

int status(const json &r) { return r.is_object() ? r["response"].value("status", -1) : -1; }
std::string command(const json &r) { return r.is_object() ? r["response"].value("command", std::string()) : ""; }
int lineOf(const json &r) { return r.is_object() ? r["response"].value("currentline", -9) : -9; }
std::string func(const json &r) { return r.is_object() ? r["response"].value("currentfunc", std::string()) : ""; }
// The "lineno" of the first break object of a break reply.
int breakLine(const json &r) {
    if (!r.is_object() || !r["response"].contains("break") || r["response"]["break"].empty()) return -9;
    return r["response"]["break"][0].value("lineno", -9);
}
// The frames of a where reply as "routine:line" from the innermost out.
std::string frames(const json &r) {
    std::string out;
    if (!r.is_object() || !r["response"].contains("environments")) return "?";
    for (const json &f : r["response"]["environments"])
        out += (out.empty() ? "" : " ") + f.value("function", std::string()) + ":" + std::to_string(f.value("lineno", -9));
    return out;
}
// The "stnum" members of a listing.
std::vector<int> stnums(const json &list) {
    std::vector<int> out;
    for (const json &e : list) out.push_back(e.value("stnum", -9));
    return out;
}

// A FUNCTION block and a blank line before the first statement, a
// SUBROUTINE block between statements, a statement on two lines, a comment
// and a blank line before a call.
constexpr const char *kProgram =
    "/* Lines of the user's own text: a comment, a FUNCTION block and a\n"  // 1
    "   blank line come before the first statement. */\n"                // 2
    "function sq(v);\n"                                                  // 3
    "  r = v * v;\n"                                                     // 4
    "  return(r);\n"                                                     // 5
    "endsub;\n"                                                          // 6
    "\n"                                                                 // 7
    "x = 3;\n"                                                           // 8
    "y = sq(x);\n"                                                       // 9
    "subroutine bump(n);\n"                                              // 10
    "  outargs n;\n"                                                     // 11
    "  n = n + 1;\n"                                                     // 12
    "endsub;\n"                                                          // 13
    "z = x +\n"                                                          // 14
    "    y;\n"                                                           // 15
    "/* a comment line */\n"                                             // 16
    "\n"                                                                 // 17
    "call bump(z);\n"                                                    // 18
    "put x= y= z=;\n";                                                   // 19

TEST(DebuggerLines, BreakpointsStopsAndFramesNameSourceLines) {
    WireClient c;
    ASSERT_TRUE(c.start(kProgram));
    ASSERT_TRUE(c.ready());
    // Held at the first statement, on line 8.
    EXPECT_EQ(frames(c.command("where")), "CMPMAIN:8");
    // Breakpoints move to the next line that has a statement of their
    // routine: line 1 of the main program to 8, line 10 (the SUBROUTINE
    // block, not the main program's) to 14, the comment and blank lines
    // 16-17 to 18, line 15 (the second line of the statement beginning on
    // 14) to 18 as well: a duplicate.
    struct Case {
        const char *command;
        int id, line;
    } cases[] = {
        {"break -n 1", 0, 8},           {"break -n 10", 1, 14},          {"break -n 16", 2, 18},
        {"break -n 15", -3, 18},        {"break -f sq", 4, 4},           {"break -f sq -n 3", -3, 4},
        {"break -f bump -n 11", 6, 12}, {"break -f sq -n 6", -1, 6},     {"break -n 20", -1, 20},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.command);
        json b = c.command(k.command);
        ASSERT_EQ(status(b), 0) << b;
        EXPECT_EQ(b["response"]["break"][0]["break_id"], k.id) << b;
        EXPECT_EQ(breakLine(b), k.line) << b;
    }
    json list = c.command("breaklist");
    std::string listed;
    for (const json &b : list["response"]["breaklist"])
        listed += b.value("function", std::string()) + ":" + std::to_string(b.value("lineno", -9)) + " ";
    EXPECT_EQ(listed, "CMPMAIN:8 CMPMAIN:14 CMPMAIN:18 sq:4 bump:12 ");

    // The call on line 9 is where the main program stands while sq runs.
    json g = c.command("go");
    EXPECT_EQ(func(g), "sq") << g;
    EXPECT_EQ(lineOf(g), 4) << g;
    EXPECT_EQ(frames(c.command("where")), "sq:4 CMPMAIN:9");
    json src = c.command("getfuncsrc -f sq");
    EXPECT_EQ(stnums(src["response"]["funcsource"]["funcsource"]), (std::vector<int>{3, 4, 5, 6})) << src;
    json s = c.command("source");
    EXPECT_EQ(stnums(s["response"]["sourcecode"]), (std::vector<int>{3, 4, 5, 6})) << s;

    // The statement on lines 14-15 stops on 14; a step from it passes the
    // comment and the blank line.
    g = c.command("go");
    EXPECT_EQ(func(g), "CMPMAIN") << g;
    EXPECT_EQ(lineOf(g), 14) << g;
    json st = c.command("step");
    EXPECT_EQ(command(st), "step") << st;
    EXPECT_EQ(lineOf(st), 18) << st;
    st = c.command("step -t");
    EXPECT_EQ(func(st), "bump") << st;
    EXPECT_EQ(lineOf(st), 12) << st;
    EXPECT_EQ(frames(c.command("where")), "bump:12 CMPMAIN:18");
    json e = c.command("env -l 1");
    EXPECT_EQ(e["response"]["environments"][0]["lineno"], 18) << e;
    json o = c.command("go -o");
    EXPECT_EQ(func(o), "CMPMAIN") << o;
    EXPECT_EQ(lineOf(o), 19) << o;
    // The main program's listing: its statements under their lines,
    // between the opening and closing entries.
    s = c.command("source");
    std::vector<int> lines = stnums(s["response"]["sourcecode"]);
    ASSERT_GE(lines.size(), 2u) << s;
    EXPECT_EQ(std::vector<int>(lines.begin() + 1, lines.end() - 1), (std::vector<int>{8, 9, 14, 18, 19})) << s;

    json hits = c.command("breaklist");
    std::string counted;
    for (const json &b : hits["response"]["breaklist"]) counted += std::to_string(b.value("hits", -9)) + " ";
    EXPECT_EQ(counted, "0 1 1 1 1 ") << hits;  // line 8 was passed before its breakpoint was set
    EXPECT_EQ(status(c.command("go")), 1);
    EXPECT_EQ(c.finish(20000), 0);
    EXPECT_NE(c.log().find("x=3 y=9 z=13"), std::string::npos) << c.log();
}

// go -l and a watch stop on source lines too.
TEST(DebuggerLines, RunToLineAndWatchStopsNameSourceLines) {
    WireClient c;
    ASSERT_TRUE(c.start(kProgram));
    ASSERT_TRUE(c.ready());
    json g = c.command("go -l 14");
    EXPECT_EQ(command(g), "go") << g;
    EXPECT_EQ(lineOf(g), 14) << g;
    EXPECT_EQ(status(c.command("watchbreak -v z")), 0);
    // z changes on lines 14-15 (the stop at 18 follows it) and in the call
    // on line 18 (the stop at 19).
    g = c.command("go");
    EXPECT_EQ(lineOf(g), 18) << g;
    g = c.command("go");
    EXPECT_EQ(func(g), "CMPMAIN") << g;
    EXPECT_EQ(lineOf(g), 19) << g;
    EXPECT_EQ(status(c.command("go")), 1);
    EXPECT_EQ(c.finish(20000), 0);
    EXPECT_NE(c.log().find("x=3 y=9 z=13"), std::string::npos) << c.log();
}

// A breakpoint on line 1 of a program whose first statement is on line 3
// is at line 3, and stops there (the DO's line, as each pass ends).
TEST(DebuggerLines, ABreakpointBeforeTheFirstStatementMovesToIt) {
    WireClient c;
    ASSERT_TRUE(c.start("/* before the first statement */\n"
                        "\n"
                        "do i = 1 to 2;\n"
                        "  s = i;\n"
                        "end;\n"
                        "put s=;\n"));
    ASSERT_TRUE(c.ready());
    EXPECT_EQ(breakLine(c.command("break -n 1")), 3);
    json g = c.command("go");
    EXPECT_EQ(command(g), "go") << g;
    EXPECT_EQ(lineOf(g), 3) << g;
    json d = c.command("display -v s");
    EXPECT_EQ(d["response"]["variables"][0]["value"], 1) << d;
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(20000), 0);
}

// Breakpoints far down a long text: the idle statement filter keeps a bit
// per line up to the routine's last breakpoint, and still lets a
// breakpoint's statement call the hook however many lines precede it;
// another breakpoint on an earlier line of a function never called keeps
// the filter in use.
TEST(DebuggerLines, BreakpointsOnLinesFarDownTheTextStop) {
    std::string program = "function never(v);\n  return(v);\nendsub;\n";
    for (int k = 0; k < 5000; k++) program += "\n";
    const int first = 5004;  // s = 0;
    program += "s = 0;\n"                   // 5004
               "do i = 1 to 3000;\n"        // 5005
               "  s = s + i;\n"             // 5006
               "  if i = 2500 then do;\n"   // 5007
               "    t = i;\n"               // 5008
               "  end;\n"                   // 5009
               "end;\n"                     // 5010
               "put s= t=;\n";              // 5011
    WireClient c;
    ASSERT_TRUE(c.start(program));
    ASSERT_TRUE(c.ready());
    EXPECT_EQ(frames(c.command("where")), "CMPMAIN:" + std::to_string(first));
    EXPECT_EQ(breakLine(c.command("break -f never")), 2);
    EXPECT_EQ(breakLine(c.command("break -n 5008")), 5008);
    json b = c.command("go", 20000);
    EXPECT_EQ(lineOf(b), 5008) << b;
    json d = c.command("display -v i");
    EXPECT_EQ(d["response"]["variables"][0]["value"], 2500) << d;
    EXPECT_EQ(status(c.command("go", 20000)), 1);
    EXPECT_EQ(c.finish(20000), 0);
    EXPECT_NE(c.log().find("s=4501500 t=2500"), std::string::npos) << c.log();
}

}  // namespace
