// The debugger in METHOD blocks: a client runs methods by name through the
// method-call entry while this test plays the debugger service on another
// thread.  A method's frame carries its name (where, the break keys), its
// source is listed (getmethsrc, source), `break -f METHOD` sets one
// breakpoint per block, `step -t` enters a user function a method calls,
// and hidden routines (an obfuscated method, an encoded function) are
// neither listed nor stopped in.
#include <thread>

#include "../meth/meth_fixture.h"
#include "base/cmpfuncrec.h"
#include "wire_client.h"

// The implementation of the grammar reader and packer the fixture uses.
#include "tools/grammargen/grammar.cpp"

namespace {

using dbgtest::json;
using dbgtest::WireClient;

// Lines of the program text: 1-3 twice (2 its return); 4 x = 1; 5-9 Calc
// (6 y = 42, 7 z = twice(y), 8 w = z + 1); 10-19 Steps (11 n = n + 1,
// 13 a = 10, 16 a = 20, 17 b = 2); 20-22 Secret (21 s = 5).
const char *kProgram = R"(function twice(v);
   return(2 * v);
endsub;
x = 1;
method Calc;
   y = 42;
   z = twice(y);
   w = z + 1;
endmethod;
method Steps;
   n = n + 1;
   block blk_init;
      a = 10;
   endblock;
   block blk_main;
      a = 20;
      b = 2;
   endblock;
endmethod;
method Secret;
   s = 5;
endmethod;
)";

class DebuggerMethods : public meth::Compiler {
protected:
    WireClient svc;
    std::string opts;
    std::vector<json> replies;
    std::thread service;
    bool held = false;

    void compile(const char *program = kProgram) {
        ASSERT_TRUE(svc.listen());
        opts = svc.options();
        start(1, opts.c_str());
        if (HasFatalFailure()) return;
        ASSERT_EQ(parse(program), 0) << logText();
        ASSERT_EQ(word<int (*)(QKCMP *)>(QKCMPW_qkcmp_enabledebugger)(cmp), 0);
        ASSERT_EQ(generate(), 0) << logText();
        if (CMPMETHOD *m = method("Secret"))
            ASSERT_EQ(word<int (*)(QKCMP *, void *, int)>(QKCMPW_qkcmp_setmethodobfuscate)(cmp, m, 1), 0);
    }
    int runmain() {
        CMPRUNREQ req{};
        return word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, &req);
    }
    CMPMETHOD *method(const char *name) { return word<CMPMETHOD *(*)(QKCMP *, const char *)>(QKCMPW_qkcmp_findmethod)(cmp, name); }
    // Marks a user function hidden, as a function read from encoded rows is.
    void hideFunction(const char *name) {
        auto *t = static_cast<CMPFUNCTAB *>(ctx()->funcs);
        for (CMPFUNC *f = t ? t->head : nullptr; f; f = f->next)
            if (std::strcmp(f->name, name) == 0) f->encoded = 1;
    }
    int run(const char *name, int block) {
        CMPRUNREQ req{};
        return word<int (*)(QKCMP *, CMPRUNREQ *, CMPMETHOD *, int)>(QKCMPW_qkcmp_runmethod)(cmp, &req, method(name), block);
    }
    // The service: handshake, then each command and its reply in turn.
    void serve(std::vector<std::string> commands) {
        service = std::thread([this, commands] {
            held = svc.ready();
            for (const std::string &c : commands) replies.push_back(svc.command(c, 10000));
        });
    }
    // DBG_SHOW=1 prints the replies.
    void join() {
        if (!service.joinable()) return;
        service.join();
        if (std::getenv("DBG_SHOW"))
            for (const json &r : replies) std::fprintf(stderr, "%s\n", r.dump().c_str());
    }
    void TearDown() override {
        join();
        meth::Compiler::TearDown();
    }
    static const json &resp(const json &r) {
        static const json none;
        return r.is_object() && r.contains("response") ? r["response"] : none;
    }
    double value(const char *name) { return meth::Compiler::value(name, 0); }
};

TEST_F(DebuggerMethods, FramesSourceAndBlockBreakpointsOfMethods) {
    compile();
    if (HasFatalFailure()) return;
    serve({
        "where",                 // 0
        "getroutines",           // 1
        "getroutines -m",        // 2
        "getmethsrc -m Steps",   // 3
        "getmethsrc -m Secret",  // 4: hidden
        "getmethsrc -m steps",   // 5: names compared with case
        "source",                // 6
        "break -f Steps",        // 7: one breakpoint per block
        "break -f Secret -n 21", // 8
        "go",                    // 9: block 1 stops at its first statement
        "go",                    // 10: the block 2 run stops at the method's first statement
        "go",                    // 11: ... and at block 2's
        "step",                  // 12
        "display -v a",          // 13
        "breakroutines -m",      // 14: the blocks again: duplicates (-3)
        "break -f Calc -n 7",    // 15
        "go",                    // 16: Steps has no block 9; Secret is hidden; Calc's block stops
        "go",                    // 17: Calc line 7
        "step -t",               // 18: into twice
        "where",                 // 19
        "go -o",                 // 20: back in Calc at its next statement
        "quit",                  // 21
    });
    EXPECT_EQ(run("Steps", 1), 0);
    EXPECT_EQ(run("Steps", 2), 0);
    EXPECT_EQ(run("Steps", 9), 0);
    EXPECT_EQ(run("Secret", 2), 0);
    EXPECT_EQ(run("Calc", 2), 0);
    join();
    ASSERT_TRUE(held) << logText();
    ASSERT_EQ(replies.size(), 22u);
    for (size_t k = 0; k < replies.size(); k++) EXPECT_TRUE(replies[k].is_object()) << "reply " << k;

    EXPECT_EQ(resp(replies[0])["environments"],
              json::parse(R"([{"level":1,"package":"main","function":"Steps","lineno":11}])"));
    EXPECT_EQ(resp(replies[0])["currentfunc"], "Steps");
    EXPECT_EQ(resp(replies[1])["methods"],
              json::parse(R"([{"package":"main","method":"Calc"},{"package":"main","method":"Steps"}])"));
    EXPECT_EQ(resp(replies[1])["functions"], json::parse(R"([{"package":"main","function":"twice"}])"));
    EXPECT_FALSE(resp(replies[2]).contains("functions"));
    EXPECT_EQ(resp(replies[2])["methods"].size(), 2u);
    const json &src = resp(replies[3])["methsource"];
    EXPECT_EQ(src["method"], "Steps");
    EXPECT_EQ(src["package"], "main");
    ASSERT_EQ(src["methsource"].size(), 10u) << src;
    EXPECT_EQ(src["methsource"][0]["stnum"], 10);
    EXPECT_EQ(src["methsource"][9]["stnum"], 19);
    EXPECT_EQ(resp(replies[4])["methsource"], json::object());
    EXPECT_EQ(resp(replies[5])["methsource"], json::object());
    EXPECT_EQ(resp(replies[6])["sourcecode"], src["methsource"]) << "a method's frame lists the method";

    const json &breaks = resp(replies[7])["break"];
    ASSERT_EQ(breaks.size(), 3u) << breaks;
    for (size_t k = 0; k < 3; k++) {
        EXPECT_EQ(breaks[k]["function"], "Steps");
        EXPECT_EQ(breaks[k]["package"], "main");
        EXPECT_EQ(breaks[k]["break_id"], k);
    }
    EXPECT_EQ(breaks[0]["lineno"], 11);
    EXPECT_EQ(breaks[1]["lineno"], 13);
    EXPECT_EQ(breaks[2]["lineno"], 16);
    EXPECT_EQ(resp(replies[8])["break"][0]["lineno"], 21);
    EXPECT_EQ(resp(replies[8])["break"][0]["break_id"], 3);

    struct Stop {
        size_t reply;
        const char *command, *func;
        int line;
    } stops[] = {
        {9, "go", "Steps", 13}, {10, "go", "Steps", 11}, {11, "go", "Steps", 16}, {12, "step", "Steps", 17},
        {16, "go", "Calc", 6}, {17, "go", "Calc", 7}, {18, "step", "twice", 2}, {20, "go", "Calc", 8},
    };
    for (const Stop &s : stops) {
        SCOPED_TRACE(s.reply);
        EXPECT_EQ(resp(replies[s.reply])["command"], s.command);
        EXPECT_EQ(resp(replies[s.reply])["currentfunc"], s.func);
        EXPECT_EQ(resp(replies[s.reply])["currentline"], s.line);
    }
    EXPECT_EQ(resp(replies[13])["variables"][0]["value"], 20);
    // breakroutines -m: Calc's block is new, the others are there already.
    const json &again = resp(replies[14])["breaks"];
    ASSERT_EQ(again.size(), 5u) << again;
    EXPECT_EQ(again[0]["function"], "Calc");
    EXPECT_EQ(again[0]["lineno"], 6);
    EXPECT_EQ(again[0]["break_id"], 4);
    for (size_t k = 1; k < 5; k++) EXPECT_EQ(again[k]["break_id"], -3) << again[k];
    EXPECT_EQ(resp(replies[19])["environments"],
              json::parse(R"([{"level":2,"package":"main","function":"twice","lineno":2},)"
                          R"({"level":1,"package":"main","function":"Calc","lineno":7}])"));
    EXPECT_EQ(resp(replies[21])["status"], 1);
    EXPECT_EQ(value("z"), 84);
    EXPECT_EQ(value("s"), 5) << "the hidden method ran";
}

TEST_F(DebuggerMethods, AHiddenFunctionIsNeitherListedNorEntered) {
    compile();
    if (HasFatalFailure()) return;
    hideFunction("twice");
    serve({
        "getroutines -f",     // 0
        "getfuncsrc -f twice", // 1
        "step",               // 2: to z = twice(y)
        "step -t",            // 3: twice is hidden: the method's next statement
        "where",              // 4
        "quit",               // 5
    });
    EXPECT_EQ(run("Calc", 2), 0);
    join();
    ASSERT_TRUE(held) << logText();
    ASSERT_EQ(replies.size(), 6u);
    EXPECT_EQ(resp(replies[0])["functions"], json::array());
    EXPECT_EQ(resp(replies[1])["funcsource"], json::object());
    EXPECT_EQ(resp(replies[2])["currentline"], 7);
    EXPECT_EQ(resp(replies[3])["currentline"], 8);
    EXPECT_EQ(resp(replies[3])["currentfunc"], "Calc");
    EXPECT_EQ(resp(replies[4])["environments"].size(), 1u);
    EXPECT_EQ(value("z"), 84);
}

// A RUNMETHOD statement of the main program runs the method in a frame of
// its own: the method's block breakpoints fire there, and going out of it
// stops at the main program's next statement.
TEST_F(DebuggerMethods, AMethodRunByTheProgramHasItsOwnFrame) {
    compile(R"(method Steps;
   n = 1;
   block blk_main;
      a = 20;
   endblock;
endmethod;
x = 1;
runmethod Steps blk_main;
y = 2;
)");
    if (HasFatalFailure()) return;
    serve({"break -f Steps", "go", "where", "go", "go -o", "quit"});
    EXPECT_EQ(runmain(), 0);
    join();
    ASSERT_TRUE(held) << logText();
    ASSERT_EQ(replies.size(), 6u);
    EXPECT_EQ(resp(replies[0])["break"].size(), 2u) << replies[0];
    EXPECT_EQ(resp(replies[1])["currentfunc"], "Steps");
    EXPECT_EQ(resp(replies[1])["currentline"], 2);
    EXPECT_EQ(resp(replies[2])["environments"],
              json::parse(R"([{"level":2,"package":"main","function":"Steps","lineno":2},)"
                          R"({"level":1,"package":"main","function":"CMPMAIN","lineno":8}])"));
    EXPECT_EQ(resp(replies[3])["currentline"], 4);
    EXPECT_EQ(resp(replies[4])["currentfunc"], "CMPMAIN");
    EXPECT_EQ(resp(replies[4])["currentline"], 9);
    EXPECT_EQ(value("a"), 20);
}

}  // namespace
