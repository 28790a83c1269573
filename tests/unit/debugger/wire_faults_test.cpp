// Faults of the debugger found by an outside client, each driven through
// the wire protocol against `qk run`: a service that proves itself and then
// sends nothing, a reply status carried over from a line without reply, a
// reply cut off by a service that stops reading, LINK frames, vars -c after
// changes, a watch on a routine's local, setv of a character value that
// does not fit, a negative go count, a step that lands on a breakpoint or
// a watch, the elements of C arrays of pointers, the variables of EXTERNC
// statements, and a service gone before the session's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "wire_client.h"

namespace {

using dbgtest::json;
using dbgtest::WireClient;

int status(const json &r) { return r.is_object() ? r["response"].value("status", -1) : -1; }
std::string command(const json &r) { return r.is_object() ? r["response"].value("command", std::string()) : ""; }
int lineOf(const json &r) { return r.is_object() ? r["response"].value("currentline", -9) : -9; }
std::string func(const json &r) { return r.is_object() ? r["response"].value("currentfunc", std::string()) : ""; }

std::set<std::string> varNames(const json &r) {
    std::set<std::string> names;
    if (!r.is_object() || !r["response"].contains("variables")) return names;
    for (const json &v : r["response"]["variables"]) names.insert(v.value("name", std::string()));
    return names;
}

// A service that passes the handshake and then sends nothing does not hold
// the program: after the bound it runs on with a WARNING.
TEST(DebuggerWireFaults, AServiceThatSendsNoCommandDoesNotHoldTheProgram) {
    WireClient c;
    ASSERT_TRUE(c.start("x = 1;\nput x=;\n"));
    ASSERT_TRUE(c.init().is_object());
    ASSERT_EQ(c.handshake(c.uuid()), "ok");
    EXPECT_EQ(c.finish(), 0);
    EXPECT_NE(c.log().find("x=1"), std::string::npos) << c.log();
    EXPECT_NE(c.log().find("WARNING: The debugger service sent no command in time"), std::string::npos) << c.log();
}

// Lines refused without a reply leave nothing behind: the next reply
// carries its own command's status; `status` still names the refused
// line's code until a reply is sent.
TEST(DebuggerWireFaults, EachReplyCarriesItsOwnStatus) {
    WireClient c;
    ASSERT_TRUE(c.start("x = 1;\nput x=;\n"));
    ASSERT_TRUE(c.ready());
    for (const char *refused : {"", "display -v x -i abc"}) {
        SCOPED_TRACE(refused);
        // No reply to the refused line: the next reply is status's own.
        c.raw(refused + std::string(1, '\0'));
        json st = c.command("status");
        EXPECT_EQ(st["response"]["command"], "status") << st;
        EXPECT_EQ(status(st), 0) << st;
        EXPECT_EQ(st["response"]["message"], "Parsing error") << st;
        json d = c.command("display -v x");
        EXPECT_EQ(status(d), 0) << d;
        EXPECT_FALSE(c.command("status")["response"].contains("message")) << "a reply was sent since";
    }
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
}

// A reply cut off because the service stopped reading is the last thing
// on the connection: no error reply follows on the same line, and the
// program runs on.
TEST(DebuggerWireFaults, AReplyCutOffIsTheLastThingSent) {
    WireClient c;
    ASSERT_TRUE(c.start("array m[5000,1000] / nosymbols;\nx = 1;\nput x=;\n"));
    ASSERT_TRUE(c.ready());
    EXPECT_EQ(status(c.command("set -n max_depth -v 6000000")), 0);
    c.raw(std::string("display -v m") + '\0');
    // Nothing is read until the program has ended: the reply's 25 MB exceed
    // what the sockets hold, so its write stalls, fails after 5 s, and the
    // program runs on to its end.
    EXPECT_EQ(c.finish(120000), 0) << "the program was still held";
    std::string rest = c.drain(60000);
    EXPECT_EQ(rest.find('\n'), std::string::npos) << "a whole line arrived: " << rest.substr(rest.size() - std::min<size_t>(rest.size(), 300));
    size_t replies = 0;
    for (size_t p = rest.find("{\"response\""); p != std::string::npos; p = rest.find("{\"response\"", p + 1)) replies++;
    EXPECT_EQ(replies, 1u);
    EXPECT_NE(c.log().find("x=1"), std::string::npos) << c.log();
    EXPECT_NE(c.log().find("WARNING: A debugger reply could not be sent"), std::string::npos) << c.log();
}

constexpr const char *kLinkProgram =
    "x = 1;\n"        // 1
    "link blk;\n"     // 2
    "y = x + 1;\n"    // 3
    "put x= y=;\n"    // 4
    "return;\n"       // 5
    "blk: x = 10;\n"  // 6
    "x = x + 1;\n"    // 7
    "return;\n";      // 8

// The frame a LINK pushes is popped by its RETURN: step runs over the
// block, go -o leaves it, and where shows the stack as it is.
TEST(DebuggerWireFaults, LinkFramesArePoppedByTheirReturn) {
    {
        SCOPED_TRACE("step over link");
        WireClient c;
        ASSERT_TRUE(c.start(kLinkProgram));
        ASSERT_TRUE(c.ready());
        json s = c.command("step", 20000);
        EXPECT_EQ(lineOf(s), 2) << s;
        s = c.command("step", 20000);
        EXPECT_EQ(command(s), "step") << s;
        EXPECT_EQ(lineOf(s), 3) << s;
        json w = c.command("where");
        EXPECT_EQ(w["response"]["environments"].size(), 1u) << w;
        EXPECT_EQ(status(c.command("quit")), 1);
        EXPECT_EQ(c.finish(), 0);
        EXPECT_NE(c.log().find("x=11 y=12"), std::string::npos) << c.log();
    }
    {
        SCOPED_TRACE("step into link, go -o");
        WireClient c;
        ASSERT_TRUE(c.start(kLinkProgram));
        ASSERT_TRUE(c.ready());
        EXPECT_EQ(lineOf(c.command("step", 20000)), 2);
        json s = c.command("step -t", 20000);
        EXPECT_EQ(lineOf(s), 6) << s;
        EXPECT_EQ(c.command("where")["response"]["environments"].size(), 2u);
        json g = c.command("go -o", 20000);
        EXPECT_EQ(command(g), "go") << g;
        EXPECT_EQ(lineOf(g), 3) << g;
        json w = c.command("where");
        ASSERT_EQ(w["response"]["environments"].size(), 1u) << w;
        EXPECT_EQ(w["response"]["environments"][0]["lineno"], 3);
        EXPECT_EQ(status(c.command("quit")), 1);
        EXPECT_EQ(c.finish(), 0);
    }
}

// vars -c lists a variable again whenever its value changed since it was
// last shown.
TEST(DebuggerWireFaults, ChangedVariablesAreListedAgain) {
    WireClient c;
    ASSERT_TRUE(c.start("x = 1;\ny = 2;\nx = 3;\nput x= y=;\n"));
    ASSERT_TRUE(c.ready());
    std::set<std::string> first = varNames(c.command("vars -c"));
    EXPECT_TRUE(first.count("x") && first.count("y")) << "first listing";
    std::set<std::string> again = varNames(c.command("vars -c"));
    EXPECT_FALSE(again.count("x") || again.count("y")) << "nothing changed";
    EXPECT_EQ(lineOf(c.command("step", 20000)), 2);
    std::set<std::string> one = varNames(c.command("vars -c"));
    EXPECT_TRUE(one.count("x")) << "x = 1 ran";
    EXPECT_FALSE(one.count("y"));
    EXPECT_EQ(lineOf(c.command("go -n 2", 20000)), 4);
    std::set<std::string> both = varNames(c.command("vars -c"));
    EXPECT_TRUE(both.count("x") && both.count("y")) << "y = 2 and x = 3 ran";
    EXPECT_EQ(status(c.command("setv -v y -n 7")), 0);
    EXPECT_FALSE(varNames(c.command("vars -c")).count("y")) << "setv's reply showed the new value";
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
    EXPECT_NE(c.log().find("x=3 y=7"), std::string::npos) << c.log();
}

// A watch on a function's local stops only in that function, not in
// another that has a local of the same name.
TEST(DebuggerWireFaults, AWatchOnALocalStaysInItsFunction) {
    WireClient c;
    ASSERT_TRUE(c.start("function f(a);\n  t = a + 1;\n  return(t);\nendsub;\n"
                        "function g(a);\n  t = a * 100;\n  return(t);\nendsub;\n"
                        "u = f(1);\nv = g(2);\nw = f(5);\nput u= v= w=;\n"));
    ASSERT_TRUE(c.ready());
    EXPECT_EQ(status(c.command("break -f f")), 0);
    json b = c.command("go", 20000);
    ASSERT_EQ(func(b), "f") << b;
    EXPECT_EQ(status(c.command("watchbreak -v t")), 0);
    EXPECT_EQ(status(c.command("breakclear -a")), 0);
    json w1 = c.command("go", 20000);
    EXPECT_EQ(func(w1), "f") << w1;
    EXPECT_EQ(c.command("display -v t")["response"]["variables"][0]["value"], 2);
    json w2 = c.command("go", 20000);
    EXPECT_EQ(func(w2), "f") << "not g: " << w2;
    EXPECT_EQ(c.command("display -v a")["response"]["variables"][0]["value"], 5);
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
    EXPECT_NE(c.log().find("u=2 v=200 w=6"), std::string::npos) << c.log();
}

// setv of a character variable keeps the whole characters that fit.
TEST(DebuggerWireFaults, SetvKeepsWholeCharacters) {
    WireClient c;
    ASSERT_TRUE(c.start("length c $ 4;\nc = 'ab';\nput c=;\n"));
    ASSERT_TRUE(c.ready());
    json r = c.command("setv -v c -n abc\xC3\xA9");
    EXPECT_EQ(status(r), 0) << r;
    json v = c.command("display -v c")["response"]["variables"][0];
    EXPECT_EQ(v["value"], "abc") << v;
    EXPECT_EQ(v["len"], 3) << v;
    EXPECT_EQ(status(c.command("setv -v c -n \xC3\xA9\xC3\xA9\xC3\xA9")), 0);
    v = c.command("display -v c")["response"]["variables"][0];
    EXPECT_EQ(v["value"], "\xC3\xA9\xC3\xA9") << v;
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
}

// go with a negative count is refused and the program stays held.
TEST(DebuggerWireFaults, ANegativeGoCountIsRefused) {
    WireClient c;
    ASSERT_TRUE(c.start("x = 1;\ny = 2;\nput x= y=;\n"));
    ASSERT_TRUE(c.ready());
    for (const char *bad : {"go -n -3", "go -n -1"}) {
        SCOPED_TRACE(bad);
        json r = c.command(bad, 5000);
        EXPECT_EQ(status(r), 403) << r;
        EXPECT_EQ(lineOf(r), 1) << r;
    }
    EXPECT_EQ(status(c.command("display -v x")), 0) << "still held";
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
}

// A malformed DEBUGHOST is reported by name and the program runs without
// the debugger.
TEST(DebuggerWireFaults, AMalformedHostStringIsReported) {
    char dir[] = "/tmp/qkdbgXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/p.qk";
    std::ofstream(file) << "x = 1;\nput x=;\n";
    const std::string cmd = std::string("QK_MODULE_DIR=") + QK_TEST_MODULE_DIR + " " + QK_TEST_QK +
                            " run --options 'DEBUGHOST=short@127.0.0.1 DEBUGPORT=9' " + file + " 2>&1";
    std::string out;
    if (FILE *p = ::popen(cmd.c_str(), "r")) {
        char b[4096];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
        ::pclose(p);
    }
    std::system((std::string("rm -rf ") + dir).c_str());
    EXPECT_NE(out.find("Invalid debugger host string"), std::string::npos) << out;
    EXPECT_NE(out.find("x=1"), std::string::npos) << out;
}

}  // namespace

namespace {

// System variables shown inside a function that does not read them hold
// the program's values, not the bytes of another slot of the frame.
TEST(DebuggerWireFaults, SystemVariablesInAFunctionShowTheProgramsValues) {
    WireClient c;
    ASSERT_TRUE(c.start("function f(a);\n  t = a + 1;\n  return(t);\nendsub;\nu = f(1);\nput u=;\n"));
    ASSERT_TRUE(c.ready());
    std::map<std::string, json> main;
    for (const char *n : {"_NRANKS_", "_DELTA_", "_NTHREADS_", "_THREADID_"})
        main[n] = c.command(std::string("display -v ") + n)["response"]["variables"][0]["value"];
    EXPECT_EQ(status(c.command("break -f f")), 0);
    ASSERT_EQ(func(c.command("go", 20000)), "f");
    for (const auto &[n, v] : main) {
        SCOPED_TRACE(n);
        json in = c.command("display -v " + n)["response"]["variables"][0];
        EXPECT_EQ(in["value"], v) << in;
    }
    json vars = c.command("vars");
    for (const json &v : vars["response"]["variables"]) {
        auto it = main.find(v.value("name", std::string()));
        if (it != main.end()) EXPECT_EQ(v["value"], it->second) << v;
    }
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
}

}  // namespace

namespace {

// A step that reaches a statement where a breakpoint or a watch stops the
// program is answered by the step's completion (while a step runs, such a
// stop sends no go completion of its own): the client waiting for the
// step's reply gets it.
TEST(DebuggerWireFaults, AStepOntoABreakpointOrAWatchIsAnswered) {
    struct Case {
        const char *what, *setup;
    } cases[] = {{"breakpoint", "break -n 2"}, {"watch", "watchbreak -v x"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        WireClient c;
        ASSERT_TRUE(c.start("x = 1;\ny = 2;\nput x= y=;\n"));
        ASSERT_TRUE(c.ready());
        EXPECT_EQ(status(c.command(k.setup)), 0);
        json s = c.command("step", 5000);
        EXPECT_EQ(command(s), "step") << s;
        EXPECT_EQ(lineOf(s), 2) << s;
        json l = c.command(k.setup[0] == 'b' ? "breaklist" : "watchlist");
        const json &list = l["response"][k.setup[0] == 'b' ? "breaklist" : "watch_breaklist"];
        EXPECT_EQ(list[0]["hits"], 1) << l;
        EXPECT_EQ(status(c.command("quit")), 1);
        EXPECT_EQ(c.finish(), 0);
    }
}

}  // namespace

namespace {

// The values of every matrix a reply lists, however deep it stands.
void matrixValues(const json &v, std::vector<json> &out) {
    if (v.is_object() && v.value("kind", std::string()) == "m") out.push_back(v.value("value", json()));
    if (v.is_structured()) {
        for (const json &x : v) matrixValues(x, out);
    }
}

// Elements of C arrays of pointers (EXTERNC double *pa[3], char *names[3])
// show what they point at, as the listings do (a null one missing or
// blank), not the bits of the addresses they hold; vars -c lists such an
// array again when what an element points at changed; setv of an element
// is refused (no value typed there stands for an address).
TEST(DebuggerWireFaults, ElementsOfCPointerArraysShowWhatTheyPointAt) {
    WireClient c;
    ASSERT_TRUE(c.start("externc double *pa[3];\nexternc char *names[3];\nv = 3.5;\npa[1] = v;\n"
                        "names[2] = 'h\xC3\xA9llo';\nv = 4;\nput pa[1]= names[2]=;\n"));
    ASSERT_TRUE(c.ready());
    auto shown = [&](const char *name) {
        return c.command(std::string("display -v ") + name)["response"]["variables"][0];
    };
    EXPECT_EQ(shown("pa")["value"], json::parse("[null,null,null]"));
    EXPECT_EQ(shown("names")["value"], json::parse(R"([" "," "," "])"));
    EXPECT_EQ(lineOf(c.command("go -n 3", 20000)), 6);
    EXPECT_EQ(shown("pa")["value"], json::parse("[3.5,null,null]"));
    const json names = shown("names");
    EXPECT_EQ(names["type"], "c") << names;
    EXPECT_EQ(names["value"], json::parse(R"([" ","h\u00e9llo"," "])")) << names;
    // Every variable shown once, with its elements, never one number.
    std::vector<json> matrices;
    matrixValues(c.command("vars"), matrices);
    EXPECT_GE(matrices.size(), 2u);
    for (const json &m : matrices)
        EXPECT_TRUE(m == json::parse("[3.5,null,null]") || m == names["value"]) << m;
    EXPECT_EQ(lineOf(c.command("step", 20000)), 7);
    const std::set<std::string> changed = varNames(c.command("vars -c"));
    EXPECT_TRUE(changed.count("pa") && changed.count("v")) << "v = 4 changed what pa[1] points at";
    EXPECT_FALSE(changed.count("names"));
    for (const char *set : {"setv -v pa[1] -n 5", "setv -v names[2] -n 7"})
        EXPECT_EQ(status(c.command(set)), 409) << set;
    EXPECT_EQ(shown("pa")["value"], json::parse("[4,null,null]"));
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
    EXPECT_NE(c.log().find("pa[1]=4 names[2]=h\xC3\xA9llo"), std::string::npos) << c.log();
}

// The variables of EXTERNC statements are listed by their own names, never
// the structure that holds them (__int0, ...); a C text pointer shows the
// text it points at, a null one blank as PUT lists it, not a working copy
// of 256 blanks.
TEST(DebuggerWireFaults, CVariablesShowAsTheProgramKnowsThem) {
    WireClient c;
    ASSERT_TRUE(c.start("externc char *s;\nexternc char **cc;\nexternc double *pa[2];\nx = 1;\ns = 'h\xC3\xA9';\n"
                        "cc = s;\nput s= cc= x=;\n"));
    ASSERT_TRUE(c.ready());
    const std::set<std::string> names = varNames(c.command("vars"));
    EXPECT_TRUE(names.count("s") && names.count("cc") && names.count("pa") && names.count("x"));
    for (const std::string &n : names) EXPECT_NE(n.rfind("__", 0), 0u) << n;
    auto shown = [&](const char *name) {
        return c.command(std::string("display -v ") + name)["response"]["variables"][0];
    };
    for (const char *name : {"s", "cc"}) {
        EXPECT_EQ(shown(name)["value"], " ") << name;
        EXPECT_EQ(shown(name)["len"], 1) << name;
    }
    EXPECT_EQ(lineOf(c.command("go -n 2", 20000)), 6);
    EXPECT_EQ(shown("s")["value"], "h\u00e9");
    EXPECT_EQ(shown("cc")["value"], " ");
    EXPECT_EQ(lineOf(c.command("step", 20000)), 7);
    EXPECT_TRUE(varNames(c.command("vars -c")).count("cc")) << "cc = s changed what cc shows";
    EXPECT_EQ(shown("cc")["value"], "h\u00e9");
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
    EXPECT_NE(c.log().find("s=h\xC3\xA9 cc=h\xC3\xA9 x=1"), std::string::npos) << c.log();
}

// A service that goes away while the program runs on, after thread 0 has
// passed its last statement: the session ends only when the compiler is
// torn down, where the quit reply cannot be sent.  The WARNING that says so
// reaches thread 0's log, and qk ends well with every thread's output.
TEST(DebuggerWireFaults, AServiceGoneAfterTheLastStatementIsToldAtTheEnd) {
    WireClient c;
    ASSERT_TRUE(c.start("x = 1;\nput 'thread ' _threadid_;\n", {"--threads", "2"}));
    ASSERT_TRUE(c.ready());
    // Held at thread 0's last statement: after go no hook of thread 0 reads
    // the connection again.
    ASSERT_EQ(lineOf(c.command("step", 20000)), 2);
    // qk is stopped while the go and the close are sent: it finds both, so
    // the service is gone before thread 0 goes on, however the two
    // processes are scheduled.
    ASSERT_TRUE(c.freeze());
    c.raw(std::string("go") + '\0');
    c.closeCommand();
    c.thaw();
    EXPECT_EQ(c.finish(120000), 0) << c.log();
    for (const char *t : {"thread  1", "thread  2", "WARNING: A debugger reply could not be sent"})
        EXPECT_NE(c.log().find(t), std::string::npos) << t << " in:\n" << c.log();
}

}  // namespace
