// Replies compared member by member with what the protocol gives them:
// the indentation of a routine's source (the same from `source` and from
// `getfuncsrc`), `setv`'s variable object, and character matrices (a
// _TEMPORARY_ array) shown and changed element by element.  Each case
// drives the wire protocol against `qk run`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire_client.h"

namespace {

using dbgtest::json;
using dbgtest::WireClient;

// Runs three small programs under the debugger, each through its own WireClient that starts the
// program, waits in ready until it is held, exchanges commands and then quits. Replies are
// compared as whole JSON values or listings, so an extra, missing or reordered part fails the
// test. The status helper turns a reply that is no object, such as one that timed out, into -1 and
// so into a plain mismatch. Each test ends by matching the program's own PUT output, which shows
// what its variables really held.
int status(const json &r) { return r.is_object() ? r["response"].value("status", -1) : -1; }

// The "st" texts of a listing.
std::vector<std::string> texts(const json &list) {
    std::vector<std::string> out;
    // An entry without "st" becomes "?", so it shows up as a differing line in the comparison
    // instead of shortening the list.
    for (const json &e : list) out.push_back(e.value("st", std::string("?")));
    return out;
}

TEST(DebuggerReplies, ARoutinesSourceIsIndentedAlikeByBothCommands) {
    WireClient c;
    ASSERT_TRUE(c.start("function sq(v);\n"
                        "  r = v * v;\n"
                        "  if r > 10 then do;\n"
                        "    r = r + 1;\n"
                        "  end;\n"
                        "  return(r);\n"
                        "endsub;\n"
                        "subroutine bump(n);\n"
                        "  outargs n;\n"
                        "  n = n + 1;\n"
                        "ENDSUB;\n"
                        "x = sq(4);\n"
                        "call bump(x);\n"
                        "put x=;\n"));
    ASSERT_TRUE(c.ready());
    // Seven source lines give eight listed ones, because "then do;" is split and "do ;" gets its
    // own line. Each block level adds three spaces, and tokens are separated by single blanks
    // whatever the source had.
    const std::vector<std::string> sq = {"function sq ( v ) ;", "   r = v * v ;", "   if r > 10 then", "   do ;",
                                         "      r = r + 1 ;", "   end ;", "   return ( r ) ;", "endsub ;"};
    json f = c.command("getfuncsrc -f sq");
    EXPECT_EQ(texts(f["response"]["funcsource"]["funcsource"]), sq) << f;
    // In the function's frame, source lists the same lines.
    ASSERT_EQ(status(c.command("step -t")), 0);
    json s = c.command("source");
    EXPECT_EQ(texts(s["response"]["sourcecode"]), sq) << s;
    // An ENDSUB written in capitals closes its block all the same.
    json b = c.command("getfuncsrc -f bump");
    // The OUTARGS statement does not appear in the listing.
    const std::vector<std::string> bump = {"subroutine bump ( n ) ;", "   n = n + 1 ;", "ENDSUB ;"};
    EXPECT_EQ(texts(b["response"]["funcsource"]["funcsource"]), bump) << b;
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
    // sq(4) gives 16, which is above 10 and becomes 17; bump then adds 1 through its OUTARGS
    // argument. The log is read only after finish, which joins the thread that fills it.
    EXPECT_NE(c.log().find("x=18"), std::string::npos) << c.log();
}

TEST(DebuggerReplies, SetvAnswersTheVariableObjectItself) {
    WireClient c;
    ASSERT_TRUE(c.start("length c $ 3;\nn = 1;\nc = 'abc';\narray b[2] b1-b2 (1 2);\nput n= c= b1= b2=;\n"));
    ASSERT_TRUE(c.ready());
    // Both assignments must have run before setv, or they would overwrite the values it stores.
    ASSERT_EQ(status(c.command("go -n 2")), 0);
    struct Case {
        const char *line;
        json variable;
    } cases[] = {
        {"setv -v n -n 2.5", {{"name", "n"}, {"type", "n"}, {"kind", "v"}, {"scope", "local"}, {"value", 2.5}}},
        {"setv -v c -n xyz1", {{"name", "c"}, {"type", "c"}, {"kind", "v"}, {"scope", "local"}, {"value", "xyz"}, {"len", 3}}},
        {"setv -v b[2] -n 7", {{"name", "b2"}, {"type", "n"}, {"kind", "v"}, {"scope", "local"}, {"value", 7}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        json r = c.command(k.line);
        EXPECT_EQ(status(r), 0) << r;
        // The whole object is compared: "xyz1" comes back cut to the 3 bytes of c, and b[2] under
        // its member's name b2.
        EXPECT_EQ(r["response"]["variable"], k.variable) << r;
    }
    // Refused: no variable member.
    json r = c.command("setv -v _N_ -n 3");
    EXPECT_EQ(status(r), 409);
    EXPECT_FALSE(r["response"].contains("variable")) << r;
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
    EXPECT_NE(c.log().find("n=2.5 c=xyz b1=1 b2=7"), std::string::npos) << c.log();
}

TEST(DebuggerReplies, CharacterMatricesAreShownAndChanged) {
    WireClient c;
    ASSERT_TRUE(c.start("array m[2,2] $ 4 _temporary_ ('q' 'b' 'c' 'd');\n"
                        "array t[3] _temporary_ (1 2 3);\n"
                        "m[2,1] = '\xc3\xa9t';\n"
                        "put m[1,1]= m[1,2]= m[2,1]= m[2,2]= t[3]=;\n"));
    ASSERT_TRUE(c.ready());
    // Runs the assignment to m[2,1], so the first display already shows its two-byte character.
    ASSERT_EQ(status(c.command("go -n 1")), 0);
    auto values = [&](const char *name) {
        json r = c.command(std::string("display -v ") + name);
        const json &v = r["response"]["variables"][0];
        EXPECT_EQ(v.value("kind", ""), "m") << r;
        // The key is checked first because reading a missing one from a const json is undefined.
        return v.contains("value") ? v["value"] : json();
    };
    auto trimmed = [](json v) {
        // Drops trailing blanks, so "q   " becomes "q"; for an all-blank element npos + 1 wraps to
        // 0 and leaves an empty string.
        for (json &row : v)
            for (json &e : row) e = e.get<std::string>().substr(0, e.get<std::string>().find_last_not_of(' ') + 1);
        return v;
    };
    EXPECT_EQ(trimmed(values("m")), json::parse(R"([["q","b"],["\u00e9t","d"]])"));
    EXPECT_EQ(values("t"), json::parse("[1,2,3]"));
    struct Case {
        const char *line;
        // 407 answers both a row beyond the bounds (3 of 2) and too few subscripts.
        int status;
        const char *element;  // the element's value afterwards
        // Zero-based place in the reply's nested arrays: m[1,2] is row 0, col 1.
        int row, col;
    } cases[] = {
        {"setv -v m[1,2] -n zz", 0, "zz", 0, 1},
        {"setv -v m[2,2] -n abcdefg", 0, "abcd", 1, 1},  // cut at the element's length
        {"setv -v m[1,1] -n \xc3\xa9\xc3\xa9\xc3\xa9", 0, "\xc3\xa9\xc3\xa9", 0, 0},  // whole characters only
        {"setv -v m[3,1] -n x", 407, nullptr, 0, 0},
        {"setv -v m[1] -n x", 407, nullptr, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        json r = c.command(k.line);
        EXPECT_EQ(status(r), k.status) << r;
        if (k.element) {
            // The reply carries the whole matrix, not just the changed element.
            EXPECT_EQ(r["response"]["variable"]["value"][k.row][k.col], k.element) << r;
        }
    }
    // A matrix element is not addressed for reading.
    EXPECT_EQ(status(c.command("display -v m[1,1]")), 407);
    EXPECT_EQ(status(c.command("setv -v t[2] -n 20")), 0);
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
    // m[2,1] and t[3] keep their values, so setv on other elements left them alone.
    EXPECT_NE(c.log().find("m[1, 1]=\xc3\xa9\xc3\xa9 m[1, 2]=zz m[2, 1]=\xc3\xa9t m[2, 2]=abcd t[3]=3"), std::string::npos)
        << c.log();
}

}  // namespace
