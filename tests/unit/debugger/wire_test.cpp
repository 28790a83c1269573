// The debugger's wire protocol against `qk run`: the init message, the
// handshake, the command parser, and the faults the protocol mends (a
// service that disconnects while the program is held, a command without
// its 0 byte, two commands in one packet (a pause right after go among
// them), subscripts below 1, changing a variable of the main program).
#include <gtest/gtest.h>

#include "wire_client.h"

namespace {

using dbgtest::json;
using dbgtest::WireClient;

constexpr const char *kProgram =
    "array b[2,3] b1-b6 (1 2 3 4 5 6);\n"
    "n = 1;\n"
    "c = 'abc';\n"
    "b1 = b1 + n;\n"
    "put n= c= b1= b6=;\n";

int status(const json &r) { return r.is_object() ? r["response"].value("status", -1) : -1; }

TEST(DebuggerWire, InitMessageMembersInOrder) {
    WireClient c;
    ASSERT_TRUE(c.start(kProgram));
    json init = c.init();
    ASSERT_TRUE(init.is_object()) << c.initText();
    const json &in = init["init"];
    std::vector<std::string> keys;
    // Members in the order written (the text is checked, not a map).
    const std::string &t = c.initText();
    for (const char *k : {"dbgid", "session", "uuid", "session_token", "port", "language", "protocol_version",
                          "engine_version", "scopes", "default_scope", "encrypted"})
        keys.push_back(std::string("\"") + k + "\":");
    size_t at = 0;
    for (const auto &k : keys) {
        size_t p = t.find(k, at);
        ASSERT_NE(p, std::string::npos) << k << " in " << t;
        at = p;
    }
    EXPECT_EQ(in["dbgid"], "DBGID");
    EXPECT_EQ(in["session_token"], WireClient::kToken);
    EXPECT_EQ(in["uuid"].get<std::string>().size(), 64u);
    EXPECT_EQ(in["language"], "ZUR");
    EXPECT_EQ(in["scopes"], json::array({"global", "local"}));
    EXPECT_EQ(in["encrypted"], 0);
    EXPECT_GT(in["port"].get<int>(), 0);
    EXPECT_EQ(c.handshake(c.uuid()), "ok");
    EXPECT_EQ(status(c.command("authenticate -u a -p b")), 0);
    EXPECT_EQ(c.command("quit")["response"]["status"], 1);
    EXPECT_EQ(c.finish(), 0);
    EXPECT_NE(c.log().find("n=1 c=abc b1=2 b6=6"), std::string::npos) << c.log();
}

TEST(DebuggerWire, WrongOrShortTokenIsRefusedAndTheProgramRunsOn) {
    struct Case {
        const char *what;
        bool shortToken;
    } cases[] = {{"wrong", false}, {"short", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        WireClient c;
        ASSERT_TRUE(c.start(kProgram));
        ASSERT_TRUE(c.init().is_object());
        std::string token = c.uuid();
        if (k.shortToken) token.resize(10);
        else token[0] ^= 1;
        EXPECT_EQ(c.handshake(token, k.shortToken), "error");
        EXPECT_EQ(c.finish(), 0);
        EXPECT_NE(c.log().find("n=1 c=abc b1=2 b6=6"), std::string::npos) << c.log();
        EXPECT_EQ(c.log().find(WireClient::kToken), std::string::npos) << "the token is never logged";
    }
}

TEST(DebuggerWire, CommandParser) {
    WireClient c;
    ASSERT_TRUE(c.start(kProgram));
    ASSERT_TRUE(c.ready());
    struct Case {
        const char *line;
        int status;     // -1: no reply: the next case's reply is its own command's
        const char *command;
        int txid;
    } cases[] = {
        {"break -ln 3", 403, "break -ln 3", 0},
        {"GO", 404, "GO", 0},
        {"display -v n -i 1 -i 2", 403, "display -v n -i 1 -i 2", 0},
        {"display -v n -i 7", 0, "display", 7},
        {"display -i abc -v n", -1, nullptr, 0},
        // A command refused without reply: the next reply carries its own
        // status (status names the refused line's code in its message).
        {"status", 0, "status", 0},
        {"setv -v c -n 'x y'", 0, "setv", 0},
        {"setv -v n -n -5", 0, "setv", 0},
        {"go -o 3", 403, "go -o 3", 0},
        {"go -x", 403, "go -x", 0},
        {"step -q", 403, "step -q", 0},
        {"getmethsrc", 406, "getmethsrc", 0},
        {"breakclear -x", 401, "breakclear -x", 0},
        {"breakenable -l -3", 403, "breakenable -l -3", 0},
        {"vars -e x", 998, "vars -e x", 0},
        {"where -d x", 401, "where -d x", 0},
        {"pause -i 7", 0, "go", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        if (k.status < 0) {
            c.raw(k.line + std::string(1, '\0'));
            continue;
        }
        json r = c.command(k.line);
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(status(r), k.status) << r;
        EXPECT_EQ(r["response"]["command"], k.command);
        EXPECT_EQ(r["response"]["transactionid"], k.txid);
        EXPECT_EQ(r["response"]["currentline"], 2) << "the program stays where it was (n = 1; on line 2)";
    }
    EXPECT_EQ(c.command("status -s 401")["response"]["message"], "Parsing error");
    json v = c.command("display -v c");
    EXPECT_EQ(v["response"]["variables"][0]["value"], "x y");
    v = c.command("display -v n");
    EXPECT_EQ(v["response"]["variables"][0]["value"], -5);
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
}

TEST(DebuggerWire, TwoCommandsInOnePacketAreServedInOrder) {
    WireClient c;
    ASSERT_TRUE(c.start(kProgram));
    ASSERT_TRUE(c.ready());
    c.raw(std::string("display -v n -i 1") + '\0' + "display -v c -i 2" + '\0');
    json a = c.reply(), b = c.reply();
    EXPECT_EQ(a["response"]["transactionid"], 1);
    EXPECT_EQ(b["response"]["transactionid"], 2);
    EXPECT_EQ(b["response"]["variables"][0]["name"], "c");
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
}

TEST(DebuggerWire, SubscriptsAndChangesOfTheMainProgram) {
    WireClient c;
    ASSERT_TRUE(c.start(kProgram));
    ASSERT_TRUE(c.ready());
    struct Case {
        const char *name;
        int status;
        const char *element;
    } cases[] = {
        {"b[2,3]", 0, "b6"}, {"b[1,1]", 0, "b1"}, {"b[1,3]", 0, "b3"}, {"b[2,1]", 0, "b4"},
        {"b[0,1]", 407, nullptr}, {"b[-1,1]", 407, nullptr}, {"b[1,0]", 407, nullptr}, {"b[3,1]", 407, nullptr},
        {"b[1,4]", 407, nullptr}, {"b[1,x]", 401, nullptr}, {"b[1][2]", 401, nullptr}, {"b[1,1,1]", 407, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        json r = c.command(std::string("display -v ") + k.name);
        EXPECT_EQ(status(r), k.status) << r;
        if (k.element) EXPECT_EQ(r["response"]["variables"][0]["name"], k.element);
    }
    // A variable of the main program changes (its new value is what the
    // program goes on with).
    EXPECT_EQ(status(c.command("setv -v b[2,3] -n 60")), 0);
    EXPECT_EQ(status(c.command("go -n 1")), 0);
    EXPECT_EQ(status(c.command("setv -v n -n 10")), 0);
    EXPECT_EQ(c.command("setv -v _N_ -n 3")["response"]["status"], 409);
    EXPECT_EQ(status(c.command("go")), 1) << "the program ends; the purge answers the go with quit";
    EXPECT_EQ(c.finish(), 0);
    EXPECT_NE(c.log().find("n=10 c=abc b1=11 b6=60"), std::string::npos) << c.log();
}

TEST(DebuggerWire, AServiceThatGoesAwayLeavesTheProgramRunning) {
    struct Case {
        const char *what;
        bool flood;
    } cases[] = {{"disconnect while held", false}, {"200 KB without a 0 byte", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        WireClient c;
        ASSERT_TRUE(c.start(kProgram));
        ASSERT_TRUE(c.ready());
        if (k.flood) c.raw(std::string(200 * 1024, 'x'));
        else c.closeCommand();
        EXPECT_EQ(c.finish(), 0);
        EXPECT_NE(c.log().find("n=1 c=abc b1=2 b6=6"), std::string::npos) << c.log();
        EXPECT_NE(c.log().find("WARNING: "), std::string::npos) << c.log();
    }
}

TEST(DebuggerWire, OnlyThreadZeroStops) {
    WireClient c;
    ASSERT_TRUE(c.start("s = 0;\ndo i = 1 to 3;\n  s = s + i;\nend;\nput _threadid_= s=;\n", {"--threads", "4"}));
    ASSERT_TRUE(c.ready());
    json b = c.command("break -n 3");
    EXPECT_EQ(b["response"]["break"][0]["lineno"], 3);
    for (int k = 0; k < 3; k++) {
        json g = c.command("go");
        EXPECT_EQ(g["response"]["command"], "go");
        EXPECT_EQ(g["response"]["currentline"], 3);
        EXPECT_EQ(c.command("display -v i")["response"]["variables"][0]["value"], k + 1);
    }
    EXPECT_EQ(status(c.command("go")), 1);
    EXPECT_EQ(c.finish(), 0);
    for (const char *t : {"_THREADID_=1 s=6", "_THREADID_=2 s=6", "_THREADID_=3 s=6", "_THREADID_=4 s=6"})
        EXPECT_NE(c.log().find(t), std::string::npos) << c.log();
}

TEST(DebuggerWire, OnlyALoopbackServiceIsSupported) {
    WireClient c;
    ASSERT_TRUE(c.start(kProgram, {}, "192.0.2.1"));
    EXPECT_EQ(c.finish(), 0);
    EXPECT_NE(c.log().find("Unable to connect to the midtier debugger service"), std::string::npos) << c.log();
    EXPECT_NE(c.log().find("n=1 c=abc b1=2 b6=6"), std::string::npos) << c.log();
}

TEST(DebuggerWire, ACommandWhileTheProgramRunsIsDroppedButPauseStopsIt) {
    WireClient c;
    // A loop that ends only by the setv made at the stop, however fast or
    // slow the machine runs it.
    ASSERT_TRUE(c.start("done = 0;\ns = 0;\ndo while (done = 0);\n  s = s + 1;\nend;\nput 'ended';\n"));
    ASSERT_TRUE(c.ready());
    c.raw(std::string("go") + '\0');
    c.raw(std::string("display -v s") + '\0');
    c.raw(std::string("pause") + '\0');
    // The program takes the commands in order: the display, while it runs,
    // is dropped without a reply, and the pause stops it.  So the first
    // reply is the go's, the stop.
    json p = c.reply(20000);
    if (!p.is_object()) {
        c.finish(0);  // the loop runs on: killed
        FAIL() << "the pause was lost";
    }
    EXPECT_EQ(p["response"]["command"], "go") << "dropped while the program runs: " << p;
    json d = c.command("display -v s");
    EXPECT_EQ(d["response"]["command"], "display") << d;
    EXPECT_EQ(status(d), 0) << d;
    EXPECT_EQ(status(c.command("setv -v done -n 1")), 0);
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(120000), 0);
    EXPECT_NE(c.log().find("ended"), std::string::npos) << c.log();
    EXPECT_NE(c.log().find("WARNING: "), std::string::npos) << c.log();
}

// A pause in the same packet as the go before it stops the program: the
// loop below ends only by the setv made at that stop.
TEST(DebuggerWire, APauseInTheSamePacketAsGoStopsTheProgram) {
    WireClient c;
    ASSERT_TRUE(c.start("done = 0;\ns = 0;\ndo while (done = 0);\n  s = s + 1;\nend;\nput 'ended';\n"));
    ASSERT_TRUE(c.ready());
    c.raw(std::string("go\0pause\0", 9));
    json p = c.reply(20000);
    if (!p.is_object()) {
        c.finish(0);  // the loop runs on: killed
        FAIL() << "the pause was lost";
    }
    EXPECT_EQ(p["response"]["command"], "go");
    EXPECT_EQ(status(c.command("setv -v done -n 1")), 0);
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(120000), 0);
    EXPECT_NE(c.log().find("ended"), std::string::npos) << c.log();
}

}  // namespace

namespace {

// A character value is shown up to 512 bytes, cut where a character
// begins; "len" is the whole value's.
TEST(DebuggerWire, LongCharacterValuesAreCutOnACharacterBoundary) {
    WireClient c;
    ASSERT_TRUE(c.start("length t $ 600 u $ 600;\nt = repeat('a', 599);\nu = 'a' || repeat('\xc3\xa9', 299);\nput 'done';\n"));
    ASSERT_TRUE(c.ready());
    EXPECT_EQ(status(c.command("go -n 2")), 0);
    struct Case {
        const char *name;
        size_t shown;
    } cases[] = {{"t", 512}, {"u", 511}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        json v = c.command(std::string("display -v ") + k.name)["response"]["variables"][0];
        ASSERT_TRUE(v.is_object()) << v;
        EXPECT_EQ(v["value"].get<std::string>().size(), k.shown);
        EXPECT_EQ(v["len"], 600);
    }
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
}

}  // namespace

namespace {

// The token may come in pieces of any size, a byte at a time included; a
// peer that drips it has one deadline for the whole handshake, after which
// it is answered "error" and the program runs on.
TEST(DebuggerWire, TheHandshakeHasOneDeadline) {
    struct Case {
        const char *what;
        int gapMs;
        const char *answer;
    } cases[] = {{"a byte at a time", 5, "ok"}, {"a byte every half second", 500, "error"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        WireClient c;
        ASSERT_TRUE(c.start(kProgram));
        ASSERT_TRUE(c.init().is_object());
        ASSERT_TRUE(c.connectBack());
        const std::string token = c.uuid();
        std::string got;
        for (size_t i = 0; i < token.size() && got.empty(); i++) {
            c.raw(token.substr(i, 1));
            got = c.answer(k.gapMs);
        }
        if (got.empty()) got = c.answer(5000);
        EXPECT_EQ(got, k.answer);
        if (got == "ok") {
            EXPECT_EQ(status(c.command("authenticate")), 0);
        }
        c.closeCommand();
        EXPECT_EQ(c.finish(), 0);
        EXPECT_NE(c.log().find("n=1 c=abc b1=2 b6=6"), std::string::npos) << c.log();
    }
}

// A reply of tens of megabytes is sent whole; one past the bound of a
// reply is answered with status 998 and no body; the session goes on.
TEST(DebuggerWire, LargeRepliesAreSentWholeOrRefused) {
    WireClient c;
    ASSERT_TRUE(c.start("array m[140000] $ 512 _temporary_;\n"
                        "do i = 1 to 140000; m[i] = repeat('x', 511); end;\n"
                        "put 'done';\n"));
    ASSERT_TRUE(c.ready());
    ASSERT_EQ(status(c.command("break -n 3")), 0);
    ASSERT_EQ(c.command("go", 60000)["response"]["currentline"], 3);
    json r = c.command("display -v m -e 40000 -i 3", 60000);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(status(r), 0);
    EXPECT_EQ(r["response"]["transactionid"], 3);
    const json &v = r["response"]["variables"][0];
    ASSERT_EQ(v["value"].size(), 40000u);
    EXPECT_EQ(v["value"][39999].get<std::string>().size(), 512u);
    r = c.command("display -v m -e 140000 -i 4", 60000);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(status(r), 998);
    EXPECT_EQ(r["response"]["command"], "display");
    EXPECT_EQ(r["response"]["transactionid"], 4);
    EXPECT_FALSE(r["response"].contains("variables")) << "no body";
    EXPECT_EQ(c.command("display -v i")["response"]["variables"][0]["value"], 140001);
    EXPECT_EQ(status(c.command("quit")), 1);
    EXPECT_EQ(c.finish(), 0);
    EXPECT_NE(c.log().find("done"), std::string::npos) << c.log();
    EXPECT_EQ(c.log().find("WARNING"), std::string::npos) << c.log();
}

}  // namespace
