// METHOD blocks through the QKCMP words: declared by a client grammar's
// actions, generated as <name>_METH functions, found by name, iterated, and
// run with qkcmp_runmethod and with the fast trio on one and four threads.
#include <thread>

#include "front/cmpinit.h"
#include "meth_fixture.h"
#include "tests/generated_function.h"

// The implementation of the grammar reader and packer the fixture uses.
#include "tools/grammargen/grammar.cpp"

namespace {

using RunMethod = int (*)(QKCMP *, CMPRUNREQ *, CMPMETHOD *, int);
using RunMethNm = int (*)(QKCMP *, CMPRUNREQ *, const char *, int);
using FindMethod = CMPMETHOD *(*)(QKCMP *, const char *);
using NextMethod = CMPMETHOD *(*)(QKCMP *, CMPMETHOD *);
using MethodName = CMPMETHOD *(*)(QKCMP *, CMPMETHOD *);
using RunInit = int (*)(QKCMP *, CMPRUNREQ *);
using RunTerm = void (*)(QKCMP *, CMPRUNREQ *);
using RunEntry = int (*)(QKCMP *, CMPRUNREQ *);

// Two methods: Calc (no blocks: it runs as block 2) and Steps, whose first
// statement runs for every block it has and whose blocks 1, 2 and 3 each
// do their own part.  The main program sets x and n; the methods see the
// values of the thread they run on.
const char *kProgram = R"(x = 1;
n = 0;
method Calc desc="adds forty-one and the thread";
   y = x + 41 + _threadid_;
endmethod;
method Steps;
   n = n + 1;
   block blk_init;
      a = 10 * _threadid_;
   endblock;
   block blk_main;
      a = a * 2;
   endblock;
   block blk_term;
      b = a + n;
   endblock;
endmethod;
)";

// Fixture for the method tests: it compiles kProgram and reaches the compiler's entries through
// their QKCMP words. Each helper casts a word to one of the function types above, so that type has
// to match the entry exactly.
class Methods : public meth::Compiler {
protected:
    // A failed ASSERT in here returns from compile alone and the test body carries on, so a test
    // that goes on to use a method pointer should check it first.
    void compile(int nthreads) {
        start(nthreads);
        ASSERT_EQ(parse(kProgram), 0) << logText();
        ASSERT_EQ(generate(), 0) << logText();
    }
    CMPMETHOD *find(const char *name) { return word<FindMethod>(QKCMPW_qkcmp_findmethod)(cmp, name); }
    // Runs the main program on one thread with a fresh request that is thrown away afterwards. For
    // kProgram this puts that thread's x back to 1 and its n back to 0, which the counts in the
    // tests build on.
    int runmain(int thread) {
        CMPRUNREQ req{};
        req.thread = thread;
        return word<RunEntry>(QKCMPW_qkcmp_run)(cmp, &req);
    }
    // Runs one block of m with a zeroed request in which only the thread is set. When out is given
    // it is overwritten as a whole, whether the run worked or not, so nothing the caller had put
    // in it reaches the run.
    int runmethod(int thread, CMPMETHOD *m, int block, CMPRUNREQ *out = nullptr) {
        CMPRUNREQ req{};
        req.thread = thread;
        int r = word<RunMethod>(QKCMPW_qkcmp_runmethod)(cmp, &req, m, block);
        if (out) *out = req;
        return r;
    }
};

TEST_F(Methods, FoundByNameWithoutRegardToCaseAndOnlyAtTheExactLength) {
    compile(1);
    CMPMETHOD *calc = find("Calc");
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(find("CALC"), calc);
    EXPECT_EQ(find("calc"), calc);
    EXPECT_NE(find("steps"), nullptr);
    EXPECT_NE(find("steps"), calc);
    // The misses are a prefix and an extension of each name, so a comparison that stopped at the
    // shorter of the two strings would be caught. The empty name has to miss too.
    for (const char *miss : {"Cal", "Calcx", "", "Step", "Stepss"}) EXPECT_EQ(find(miss), nullptr) << miss;
    EXPECT_EQ(calc->desclen, 29);
    EXPECT_STREQ(calc->desc, "adds forty-one and the thread");
}

TEST_F(Methods, IteratedInDefinitionOrderWithTheirNames) {
    compile(1);
    auto next = word<NextMethod>(QKCMPW_qkcmp_nextmethod);
    auto name = word<MethodName>(QKCMPW_qkcmp_getmthdname);
    std::vector<std::string> names;
    // A null method starts the walk, each method found is the key to the one after it, and null
    // ends the loop.
    for (CMPMETHOD *m = next(cmp, nullptr); m; m = next(cmp, m)) {
        CMPMETHOD *n = name(cmp, m);
        // The name is taken by its length, so the check doesn't depend on a terminating NUL in the
        // method's name.
        names.emplace_back(n->name, static_cast<size_t>(n->namelen));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Calc", "Steps"}));
    // A pointer that is not one of the compiler's methods ends the walk.
    CMPMETHOD stranger{};
    EXPECT_EQ(next(cmp, &stranger), nullptr);
    EXPECT_EQ(word<const char *(*)(QKCMP *)>(QKCMPW_qkcmp_getpmthdname)(cmp), nullptr);
}

TEST_F(Methods, RunMethodSetsTheValuesOfItsBlocksOnEachThread) {
    for (int nthreads : {1, 4}) {
        SCOPED_TRACE(nthreads);
        compile(nthreads);
        CMPMETHOD *calc = find("calc"), *steps = find("STEPS");
        ASSERT_TRUE(calc && steps);
        for (int t = 0; t < nthreads; t++) {
            // The main program goes first on every thread: x and n are values of the thread, and
            // without x = 1 and n = 0 there the sums below would not come out.
            ASSERT_EQ(runmain(t), 0) << logText();
            CMPRUNREQ req{};
            EXPECT_EQ(runmethod(t, calc, 2, &req), 0) << logText();
            EXPECT_EQ(req.errors, 0);
            EXPECT_NE(req.logjnl, nullptr);  // the thread's own log journal
            // _threadid_ counts from 1 while t counts from 0: on thread 0, y = 1 + 41 + 1 = 43,
            // and on thread 3 it is 46.
            EXPECT_EQ(value("y", t), 42 + t + 1);
            // Steps: n counts every call of a block it has, each block
            // does its own part, a block it does not have does nothing.
            EXPECT_EQ(runmethod(t, steps, 1), 0);
            EXPECT_EQ(value("a", t), 10 * (t + 1));
            EXPECT_EQ(runmethod(t, steps, 2), 0);
            EXPECT_EQ(value("a", t), 20 * (t + 1));
            // Steps has no block 7. The call still answers 0, but it returns before the shared
            // first statement, so n stays at the 2 that blocks 1 and 2 left.
            EXPECT_EQ(runmethod(t, steps, 7), 0);
            EXPECT_EQ(value("n", t), 2);
            EXPECT_EQ(runmethod(t, steps, 3), 0);
            EXPECT_EQ(value("n", t), 3);
            // Block 3 sees the a of block 2 and the n that this same call has just raised to 3: on
            // thread 1, b = 40 + 3 = 43.
            EXPECT_EQ(value("b", t), 20 * (t + 1) + 3);
        }
        // By name, through qkcmp_runmethnm.
        CMPRUNREQ req{};
        // The last thread's n stands at 3 after the loop, so one more call of a block that exists
        // makes it 4. An unknown name answers 1 instead.
        req.thread = nthreads - 1;
        EXPECT_EQ(word<RunMethNm>(QKCMPW_qkcmp_runmethnm)(cmp, &req, "Steps", 3), 0);
        EXPECT_EQ(value("n", nthreads - 1), 4);
        EXPECT_EQ(word<RunMethNm>(QKCMPW_qkcmp_runmethnm)(cmp, &req, "nosuch", 2), 1);
        // Ends this round's compiler so that the next compile starts afresh with another thread
        // count. GoogleTest calls TearDown again after the body, so it has to bear being run twice
        // in a row.
        TearDown();
    }
}

TEST_F(Methods, FastTrioRunsSeriesOnSeveralThreadsAtOnce) {
    for (int nthreads : {1, 4}) {
        SCOPED_TRACE(nthreads);
        compile(nthreads);
        CMPMETHOD *steps = find("steps"), *calc = find("Calc");
        ASSERT_TRUE(steps && calc);
        auto init = word<RunInit>(QKCMPW_qkcmp_runmethinit);
        auto fast = word<RunMethod>(QKCMPW_qkcmp_runmethfast);
        auto term = word<RunTerm>(QKCMPW_qkcmp_runmethterm);
        constexpr int kCalls = 20;
        // One int for each thread: the workers write to different elements, which needs no lock.
        // The counts are checked only after the join.
        std::vector<int> fails(nthreads, 0);
        // Sized in full before the first worker starts, because each worker holds a reference to
        // its element. The same request goes through init, all the fast calls and term.
        std::vector<CMPRUNREQ> reqs(nthreads);
        std::vector<std::thread> workers;
        for (int t = 0; t < nthreads; t++) {
            // t is captured by value since the loop changes it while the workers run. Everything
            // else is captured by reference and has to outlive them, which the join below ensures.
            workers.emplace_back([&, t] {
                CMPRUNREQ &req = reqs[t];
                req.thread = t;
                if (runmain(t) != 0) fails[t]++;  // n = 0
                if (init(cmp, &req) != 0) fails[t]++;
                if (fast(cmp, &req, steps, 1) != 0) fails[t]++;
                for (int i = 0; i < kCalls; i++)
                    if (fast(cmp, &req, steps, 2) != 0) fails[t]++;
                if (fast(cmp, &req, steps, 3) != 0) fails[t]++;
                if (fast(cmp, &req, calc, 2) != 0) fails[t]++;
                term(cmp, &req);
            });
        }
        for (auto &w : workers) w.join();
        for (int t = 0; t < nthreads; t++) {
            EXPECT_EQ(fails[t], 0) << "thread " << t;
            EXPECT_EQ(reqs[t].errors, 0);
            EXPECT_EQ(value("y", t), 42 + t + 1);
            // Block 1 counts once, block 2 twenty times and block 3 once, so n = 1 + 20 + 1 = 22.
            // Calc leaves n alone.
            EXPECT_EQ(value("n", t), kCalls + 2);
            // Block 1 sets a to 10 * (t + 1) and each of the 20 calls of block 2 doubles it, then
            // block 3 adds n. On thread 0 that is 10 * 1048576 + 22 = 10485782, a whole number
            // that a double holds exactly, so EXPECT_EQ will do.
            EXPECT_EQ(value("b", t), 10.0 * (t + 1) * (1ull << kCalls) + kCalls + 2);
        }
        TearDown();
    }
}

TEST_F(Methods, RunEntriesRefuseWhatTheyCannotRun) {
    // With two threads the valid numbers are 0 and 1, which makes 2 the first one out of range.
    compile(2);
    CMPMETHOD *calc = find("calc");
    ASSERT_NE(calc, nullptr);
    CMPMETHOD stranger{};
    EXPECT_EQ(runmethod(2, calc, 2), 1);   // thread out of range
    EXPECT_EQ(runmethod(-1, calc, 2), 1);
    EXPECT_EQ(runmethod(0, nullptr, 2), 1);
    // A zeroed CMPMETHOD that the compiler never made is refused like a null pointer, with the
    // answer 1.
    EXPECT_EQ(runmethod(0, &stranger, 2), 1);
    CMPRUNREQ req{};
    req.thread = 2;
    EXPECT_EQ(word<RunInit>(QKCMPW_qkcmp_runmethinit)(cmp, &req), 1);
    EXPECT_EQ(word<RunMethod>(QKCMPW_qkcmp_runmethfast)(cmp, &req, calc, 2), 1);
    // A set compile status word stops every run and the iteration.
    *ctx()->cs->status = CMP_ST_FAIL;
    // Thread 0, calc and block 2 are all valid here, so the refusal can come only from the status
    // word. It is put back to 0 below before the fixture is torn down.
    EXPECT_EQ(runmethod(0, calc, 2), 1);
    EXPECT_EQ(word<NextMethod>(QKCMPW_qkcmp_nextmethod)(cmp, nullptr), nullptr);
    *ctx()->cs->status = 0;
}

// Parsing alone enters a method in the table, so the lookup works at once, but there is no code to
// call until generate has run. All three run entries then answer 1, init among them, though thread
// 0 is valid.
TEST_F(Methods, AMethodOfAProgramNotYetGeneratedIsFoundButDoesNotRun) {
    start(1);
    ASSERT_EQ(parse(kProgram), 0) << logText();
    CMPMETHOD *calc = find("calc");
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(runmethod(0, calc, 2), 1);
    CMPRUNREQ req{};
    EXPECT_EQ(word<RunInit>(QKCMPW_qkcmp_runmethinit)(cmp, &req), 1);
    EXPECT_EQ(word<RunMethod>(QKCMPW_qkcmp_runmethfast)(cmp, &req, calc, 2), 1);
}

// The main program sets x = 5, the call runs blk_pre alone and makes it 10, and y becomes 11. Had
// the method's statements run where they stand, or had blk_main run as well, the 1000 would show
// in x.
TEST_F(Methods, MainProgramCallsAMethodAndSkipsTheMethodsOwnStatements) {
    start(1);
    ASSERT_EQ(parse("x = 5;\n"
                    "method Twice;\n"
                    "   block blk_pre;\n"
                    "      x = x * 2;\n"
                    "   endblock;\n"
                    "   block blk_main;\n"
                    "      x = x + 1000;\n"
                    "   endblock;\n"
                    "endmethod;\n"
                    "runmethod twice blk_pre;\n"
                    "y = x + 1;\n"),
              0)
        << logText();
    ASSERT_EQ(generate(), 0) << logText();
    ASSERT_EQ(runmain(0), 0) << logText();
    EXPECT_EQ(value("x", 0), 10);
    EXPECT_EQ(value("y", 0), 11);
}

// Reads the text of the generated unit rather than running it, so these checks depend on the
// generator's exact spelling and blanks and have to change along with it.
TEST_F(Methods, EachMethodIsOneFunctionWithItsBlocksAndOnlyThePdvBlocksItUses) {
    compile(1);
    CMPQKGPGM *p = cmpqkg_pgm(ctx());
    ASSERT_TRUE(p && p->imc.cg && p->imc.unit);
    size_t len = 0;
    const char *t = p->imc.cg->text(p->imc.unit, &len);
    const std::string unit(t, len);
    // Cuts out one function from its opening line to its CMPEND label. The search text ends in
    // "{", so it passes over the declaration, which ends in ";". The result is empty when either
    // end isn't found, and the ASSERTs below catch that.
    auto body = [&](const std::string &name) {
        const size_t from = unit.find("void " + name + "(cmpctxptr ctx, int nthread, int block ) {");
        const size_t to = unit.find("   CMPEND: ;\n}", from);
        return from == std::string::npos || to == std::string::npos ? std::string() : unit.substr(from, to - from);
    };
    for (const char *decl : {"void Calc_METH(cmpctxptr ctx, int nthread, int block );",
                             "void Steps_METH(cmpctxptr ctx, int nthread, int block );"})
        EXPECT_NE(unit.find(decl), std::string::npos) << decl;
    const std::string calc = body("Calc_METH"), steps = body("Steps_METH");
    ASSERT_FALSE(calc.empty());
    ASSERT_FALSE(steps.empty());
    // A method without blocks runs as block 2; one with blocks returns at
    // once for a block it does not have.
    EXPECT_NE(calc.find("if (block == 2) { "), std::string::npos);
    // Calc has no list of blocks to check against, so the early return that Steps opens with must
    // be absent.
    EXPECT_EQ(calc.find("(block != "), std::string::npos);
    EXPECT_NE(steps.find("   if ((block != 1) && (block != 2) && (block != 3)) {"), std::string::npos);
    for (int b : {1, 2, 3}) EXPECT_NE(steps.find("if (block == " + std::to_string(b) + ") { "), std::string::npos) << b;
    // The literals' block always; the main program's other blocks only when used.
    EXPECT_NE(calc.find("pdv2 = "), std::string::npos);
    // main_0 declares a block's pointer exactly when its body names it.
    const size_t m = unit.find("QKStatus main_0(");
    // Has to stop the test here: substr throws when it is given npos as its start.
    ASSERT_NE(m, std::string::npos);
    // functionend gives a position in the whole unit, so m is taken off to get a length.
    const std::string main0 = unit.substr(m, testkit::functionend(unit, m) - m);
    for (int n = 0; n < 12; n++) {
        const std::string name = "pdv" + std::to_string(n);
        const bool declared = main0.find("* " + name + " = ") != std::string::npos;
        // The "->" or "[" right after the number keeps pdv1 from matching inside pdv10 or pdv11.
        const bool named = main0.find(name + "->") != std::string::npos || main0.find(name + "[") != std::string::npos;
        EXPECT_EQ(declared, named) << name;
    }
    EXPECT_EQ(calc.find("pdv9 = "), std::string::npos);
    EXPECT_EQ(steps.find("pdv9 = "), std::string::npos);
}

TEST_F(Methods, AProgramWithoutMethodsHasNoMethodFunctions) {
    start(1);
    ASSERT_EQ(parse("x = 1;\n"), 0) << logText();
    ASSERT_EQ(generate(), 0) << logText();
    CMPQKGPGM *p = cmpqkg_pgm(ctx());
    ASSERT_TRUE(p && p->imc.cg && p->imc.unit);
    size_t len = 0;
    const char *text = p->imc.cg->text(p->imc.unit, &len);
    // Searching up to the opening parenthesis rules out declarations, definitions and calls at
    // once.
    EXPECT_EQ(std::string(text, len).find("_METH("), std::string::npos);
    EXPECT_EQ(word<NextMethod>(QKCMPW_qkcmp_nextmethod)(cmp, nullptr), nullptr);
    // x is a variable of the program, and the method lookup must not find it.
    EXPECT_EQ(find("x"), nullptr);
}

TEST_F(Methods, AProgramGeneratedAgainRunsItsNewCode) {
    compile(1);
    CMPMETHOD *calc = find("calc");
    ASSERT_NE(calc, nullptr);
    ASSERT_EQ(runmain(0), 0);
    ASSERT_EQ(runmethod(0, calc, 2), 0);
    EXPECT_EQ(value("y", 0), 43);
    // calc was looked up before this second generation and is used again after it: the CMPMETHOD
    // stays valid and leads to the new code.
    ASSERT_EQ(generate(), 0) << logText();
    ASSERT_EQ(runmain(0), 0);
    ASSERT_EQ(runmethod(0, calc, 2), 0) << logText();
    EXPECT_EQ(value("y", 0), 43);
}

TEST_F(Methods, ARunTimeErrorInAMethodIsCountedForItsRunOnly) {
    start(1);
    ASSERT_EQ(parse("z = 0;\nmethod Divide;\n   y = 1 / z;\nendmethod;\nmethod Fine;\n   w = 2;\nendmethod;\n"), 0)
        << logText();
    ASSERT_EQ(generate(), 0) << logText();
    ASSERT_EQ(runmain(0), 0);
    CMPRUNREQ req{};
    // (The result follows the thread's return code, which the run-time
    // error routine decides; the error count is the run's.)
    runmethod(0, find("divide"), 2, &req);
    EXPECT_EQ(req.errors, 1);
    // The next outermost run starts clean.
    EXPECT_EQ(runmethod(0, find("fine"), 2, &req), 0);
    // runmethod starts from a zeroed request and then overwrites req, so a 0 here shows that the
    // thread carried nothing over from the failed run.
    EXPECT_EQ(req.errors, 0);
    EXPECT_EQ(value("w", 0), 2);
}

TEST_F(Methods, AMethodWithoutItsEndIsRefusedAtGeneration) {
    start(1);
    // The parse accepts the open method without a message, and only generation reports it. The
    // message has no line and column in front, unlike the errors the parser finds.
    ASSERT_EQ(parse("x = 1;\nmethod open;\n   y = 2;\n"), 0) << logText();
    EXPECT_NE(generate(), 0);
    EXPECT_EQ(logText(), "ERROR: METHOD open has no end.\n");
}

TEST_F(Methods, APurgedProgramTakesItsMethodsWithIt) {
    // The methods point at the purged program's statements: the next
    // program starts without them, and may use their names again.
    for (int reset : {0, 1}) {
        SCOPED_TRACE(reset);
        compile(1);
        qkcmp_purge_program(ctx(), reset);
        EXPECT_EQ(ctx()->methodunit, nullptr);
        EXPECT_EQ(word<NextMethod>(QKCMPW_qkcmp_nextmethod)(cmp, nullptr), nullptr);
        // Takes the name calc again: if the purged methods were still in the table, this would
        // fail as already defined.
        ASSERT_EQ(parse("method calc;\n   y = 7;\nendmethod;\n"), 0) << logText();
        ASSERT_EQ(generate(), 0) << logText();
        CMPMETHOD *calc = find("calc");
        ASSERT_NE(calc, nullptr);
        // Nothing follows the new calc, so neither method of the purged program is left in the
        // list.
        EXPECT_EQ(word<NextMethod>(QKCMPW_qkcmp_nextmethod)(cmp, calc), nullptr);
        EXPECT_EQ(find("steps"), nullptr);
        // Runs without a main program run before it, since this method needs no value from
        // outside.
        EXPECT_EQ(runmethod(0, calc, 2), 0);
        EXPECT_EQ(value("y", 0), 7);
        TearDown();
    }
}

TEST_F(Methods, LinkInsideAMethodIsRefusedAtGeneration) {
    // RETURN leaves a method: a LINK there would never come back.
    start(1);
    ASSERT_EQ(parse("method m;\n   link there;\n   there: x = 1;\n   return;\nendmethod;\n"), 0) << logText();
    EXPECT_NE(generate(), 0);
    EXPECT_EQ(logText(), "ERROR: LINK is not supported inside the METHOD block m.\n");
}

// The declaration rules: each program and the first error it reports
// (empty: it compiles).
struct DeclCase {
    // Also becomes the test's name, so two cases may not differ only in characters that turn into
    // underscores.
    const char *what;
    std::string program;
    // The message without its line end, which the test adds.
    const char *error;
};

// Pairs just at and just over the limits of 32 and 40. They stand before kDeclCases because
// namespace-scope objects in one source file are initialised in the order of their definitions,
// and the table builds its programs from them.
const std::string k32(32, 'm'), k33(33, 'm');
const std::string kDesc40(40, 'd'), kDesc41(41, 'd');

// A message starts with the line and column of the offending word. In method a desc="..." fourteen
// characters come before the opening quote, so the error is at 1:15. An error about a missing part
// is reported at the end statement, as in 5:1.
const DeclCase kDeclCases[] = {
    {"nested METHOD", "method a;\nmethod b;\nendmethod;\nendmethod;\n",
     "2:8: ERROR: METHOD syntax is not supported inside the METHOD block."},
    {"BLOCK outside a METHOD", "block blk_main;\nx = 1;\nendblock;\n",
     "1:7: ERROR: BLOCK syntax must be inside the METHOD block."},
    {"nested BLOCK", "method a;\nblock blk_main;\nblock blk_init;\nendblock;\nendblock;\nendmethod;\n",
     "3:7: ERROR: Nested BLOCK syntax is not supported."},
    {"32-character name", "method " + k32 + ";\nx = 1;\nendmethod;\n", ""},
    {"33-character name", "method " + k33 + ";\nx = 1;\nendmethod;\n",
     "1:8: ERROR: The METHOD name mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm must be less than or equal to 32 characters in length."},
    {"two METHODs of one name", "method calc;\nx = 1;\nendmethod;\nmethod CALC;\nx = 2;\nendmethod;\n",
     "4:8: ERROR: METHOD CALC has already been defined."},
    {"40-character DESC=", "method a desc=\"" + kDesc40 + "\";\nx = 1;\nendmethod;\n", ""},
    {"41-character DESC=", "method a desc=\"" + kDesc41 + "\";\nx = 1;\nendmethod;\n",
     "1:15: ERROR: METHOD DESC= \"ddddddddddddddddddddddddddddddddddddddddd\" must be less than or equal to 40 "
     "characters in length."},
    {"BLOCK twice in one METHOD",
     "method a;\nblock blk_term;\nendblock;\nblock blk_main;\nendblock;\nblock BLK_term;\nendblock;\nendmethod;\n",
     "6:7: ERROR: BLOCK BLK_term has already been defined."},
    {"BLOCK 3 in two METHODs",
     "method a;\nblock blk_main;\nendblock;\nblock blk_term;\nendblock;\nendmethod;\n"
     "method b;\nblock blk_main;\nendblock;\nblock blk_term;\nendblock;\nendmethod;\n",
     ""},
    {"BLOCKs without BLOCK 2", "method a;\nblock blk_init;\nx = 1;\nendblock;\nendmethod;\n",
     "5:1: ERROR: METHOD a has BLOCKs but no BLOCK 2."},
    {"BLOCKs without BLOCK 2 in a method of kind 4", "method a nomain;\nblock blk_init;\nx = 1;\nendblock;\nendmethod;\n",
     ""},
    {"end of METHOD inside a BLOCK", "method a;\nblock blk_main;\nendmethod;\n",
     "3:1: ERROR: BLOCK 2 of METHOD a has no end."},
    {"end of METHOD without a METHOD", "x = 1;\nendmethod;\n",
     "2:1: ERROR: The end of a METHOD must follow a METHOD statement."},
    {"end of BLOCK without a BLOCK", "method a;\nendblock;\nendmethod;\n",
     "2:1: ERROR: BLOCK syntax must be inside the METHOD block."},
    {"method call to an unknown METHOD", "runmethod nosuch;\n", "1:11: ERROR: METHOD nosuch is not defined."},
    {"method call inside a METHOD", "method a;\nx = 1;\nendmethod;\nmethod b;\nrunmethod a;\nendmethod;\n",
     "5:11: ERROR: METHOD a cannot be run from inside a METHOD or FUNCTION."},
};

class Declarations : public meth::Compiler, public ::testing::WithParamInterface<DeclCase> {};

TEST_P(Declarations, ReportTheirFirstErrorAndFailTheCompile) {
    const DeclCase &c = GetParam();
    start(1);
    const int r = parse(c.program);
    // Taken before generate runs, so it holds the parser's messages alone.
    const std::string got = logText();
    if (*c.error == 0) {
        EXPECT_EQ(r, 0) << got;
        EXPECT_EQ(ctx()->status, 0);
        EXPECT_EQ(got, "");
        // A program that is accepted has to get through generation as well, not just the parse.
        EXPECT_EQ(generate(), 0) << logText();
        return;
    }
    EXPECT_NE(r, 0);
    EXPECT_EQ(ctx()->status, CMP_ST_ERROR);
    // Compares the whole log, so a second message following from the first error would fail the
    // case too.
    EXPECT_EQ(got, std::string(c.error) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Meth, Declarations, ::testing::ValuesIn(kDeclCases),
                         [](const ::testing::TestParamInfo<DeclCase> &i) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names: "40-character DESC=" becomes "40_character_DESC_".
                             std::string n;
                             // The cast matters because isalnum is undefined for a negative char.
                             for (char ch : std::string(i.param.what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

}  // namespace
