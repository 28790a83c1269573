// Methods meet user FUNCTION and SUBROUTINE blocks: a method calls them
// (numeric, character, OUTARGS, recursive, on several threads), RETURN
// leaves a function and a method each by its own way, errors inside a
// called function name it, and the method statements are refused inside a
// function body.
#include <cmath>
#include <thread>

#include "meth_fixture.h"

namespace {

// The refusal, at the place of the METHOD statement's word it stops at.
const std::string kRefused = "ERROR: METHOD syntax is not supported inside the SUBROUTINE block.";

class MethodFunctions : public meth::Compiler {
protected:
    CMPMETHOD *find(const char *name) {
        return word<CMPMETHOD *(*)(QKCMP *, const char *)>(QKCMPW_qkcmp_findmethod)(cmp, name);
    }
    // Sets the thread on each call, so a caller may reset req between runs. block uses the numbers
    // of the block keywords, 1 for BLK_INIT and 2 for BLK_MAIN; a method without BLOCK statements,
    // such as m below, does its work under 2. An unknown name is recorded as a failure and gives
    // -1.
    int runmethod(int thread, const char *name, int block, CMPRUNREQ *req) {
        CMPMETHOD *m = find(name);
        if (!m) {
            ADD_FAILURE() << "no method " << name;
            return -1;
        }
        req->thread = thread;
        return word<int (*)(QKCMP *, CMPRUNREQ *, CMPMETHOD *, int)>(QKCMPW_qkcmp_runmethod)(cmp, req, m, block);
    }
    // Absence is a plain false here, while value() fails the test for an unknown name. The local
    // find is the compiler's symbol search and hides the method lookup of the same name.
    bool defined(const char *name) {
        auto find = word<CMPSYM *(*)(QKCMP *, const char *, int64_t, int)>(QKCMPW_qkcmp_symfind);
        return find(cmp, name, static_cast<int64_t>(std::strlen(name)), 0) != nullptr;
    }
};

TEST_F(MethodFunctions, MethodStatementsAreRefusedInsideAFunctionBody) {
    // place is the line and column the message must carry: the word after METHOD or BLOCK, but
    // ENDMETHOD or ENDBLOCK itself. In "   method m;" the name starts at column 11, hence 2:11. In
    // the last three cases a METHOD surrounds the function, so being inside a method does not lift
    // the refusal.
    struct Case {
        const char *what, *source, *place;
    } cases[] = {
        {"METHOD in a FUNCTION", "function f(x);\n   method m;\n   endmethod;\n   return(x);\nendsub;\ny = f(2);\n",
         "2:11: "},
        {"METHOD in a SUBROUTINE", "subroutine s(x);\n   outargs x;\n   method m;\n   x = 1;\nendsub;\n",
         "3:11: "},
        {"ENDMETHOD in a FUNCTION inside a METHOD",
         "method m;\n   function f(x);\n      return(x + 1);\n   endmethod;\n   endsub;\n", "4:4: "},
        {"BLOCK in a FUNCTION inside a METHOD",
         "method m;\n   function f(x);\n      block blk_main;\n      return(x);\n      endblock;\n   endsub;\n"
         "endmethod;\n",
         "3:13: "},
        {"ENDBLOCK in a FUNCTION inside a BLOCK",
         "method m;\n   block blk_main;\n   function f(x);\n      endblock;\n      return(x);\n   endsub;\n"
         "endmethod;\n",
         "4:7: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(1);
        EXPECT_NE(parse(c.source), 0);
        // The whole log is compared, so the refusal has to be the only message, with no follow-on
        // errors.
        EXPECT_EQ(logText(), c.place + kRefused + "\n");
        // start() makes a new compiler for each source, so the current one is taken down by hand
        // first. The log is cleared after that, or the next exact comparison would also see this
        // case's message.
        TearDown();
        clearlog();
    }
}

TEST_F(MethodFunctions, MethodsCallFunctionsAndReturnLeavesEach) {
    start(1);
    ASSERT_EQ(parse("function sq(x);\n"
                    "   if x < 0 then return(.);\n"
                    "   do i = 1 to 10;\n"
                    "      if i = 2 then return(x * x);\n"
                    "   end;\n"
                    "   return(-1);\n"
                    "endsub;\n"
                    "subroutine swap(a, b);\n"
                    "   outargs a, b;\n"
                    "   t = a; a = b; b = t;\n"
                    "   return;\n"
                    "   a = 99;\n"
                    "endsub;\n"
                    "function greet(n $) $ 12;\n"
                    "   return('hi ' || n);\n"
                    "endsub;\n"
                    "length g $ 12;\n"
                    "method m;\n"
                    "   y = sq(3);\n"
                    "   neg = sq(-3);\n"
                    "   p = 1; q = 2;\n"
                    "   call swap(p, q);\n"
                    "   g = greet('bob');\n"
                    "   gok = (g = 'hi bob');\n"
                    "   if y > 5 then return;\n"
                    "   z = 1;\n"
                    "endmethod;\n"
                    "method steps;\n"
                    "   block blk_init;\n"
                    "      u = sq(4);\n"
                    "      return;\n"
                    "      u = 0;\n"
                    "   endblock;\n"
                    "   block blk_main;\n"
                    "      function inner(x);\n"
                    "         return(x + 100);\n"
                    "      endsub;\n"
                    "      v = inner(sq(2));\n"
                    "   endblock;\n"
                    "endmethod;\n"),
              0)
        << logText();
    ASSERT_EQ(generate(), 0) << logText();
    CMPRUNREQ req{};
    ASSERT_EQ(runmethod(0, "m", 2, &req), 0) << logText();
    // In sq(3) the second pass of the loop returns 3 * 3 = 9, so RETURN works from inside a DO
    // loop, and sq(-3) returns a missing value, read here as NaN. swap turns 1 and 2 into 2 and 1;
    // its a = 99 stands after RETURN and must not reach p. With y = 9 the method returns before z
    // = 1, so z stays missing.
    EXPECT_EQ(req.errors, 0) << logText();
    EXPECT_EQ(value("y", 0), 9);
    EXPECT_TRUE(std::isnan(value("neg", 0)));
    EXPECT_EQ(value("p", 0), 2);
    EXPECT_EQ(value("q", 0), 1);
    // value() reads a double, so the character result is checked through a comparison made inside
    // the program.
    EXPECT_EQ(value("gok", 0), 1) << "the character result";
    EXPECT_TRUE(std::isnan(value("z", 0))) << "RETURN left the method";
    // Function variables stay apart from the program's.
    EXPECT_FALSE(defined("t"));
    EXPECT_FALSE(defined("i"));
    req = CMPRUNREQ{};
    ASSERT_EQ(runmethod(0, "steps", 1, &req), 0) << logText();
    EXPECT_EQ(value("u", 0), 16) << "RETURN left the block";
    ASSERT_EQ(runmethod(0, "steps", 2, &req), 0) << logText();
    // inner is declared within the block and takes the result of another call: sq(2) is 4, plus
    // 100.
    EXPECT_EQ(value("v", 0), 104);
    EXPECT_EQ(req.errors, 0) << logText();
    EXPECT_EQ(logText(), "");
}

TEST_F(MethodFunctions, RecursiveFunctionsFromMethodsOnFourThreadsAtOnce) {
    start(4);
    ASSERT_EQ(parse("function fib(n);\n"
                    "   if n < 2 then return(n);\n"
                    "   return(fib(n - 1) + fib(n - 2));\n"
                    "endsub;\n"
                    "method m;\n"
                    "   x = fib(15 + _threadid_);\n"
                    "endmethod;\n"),
              0)
        << logText();
    ASSERT_EQ(generate(), 0) << logText();
    int rc[4] = {-1, -1, -1, -1};
    std::vector<std::thread> workers;
    // Each worker has its own request and writes only its own slot of rc, so no locking is needed
    // here. The slots start at -1, so a run that never stored its result cannot pass as 0.
    for (int t = 0; t < 4; t++)
        workers.emplace_back([&, t] {
            CMPRUNREQ req{};
            rc[t] = runmethod(t, "m", 2, &req);
        });
    // All workers must have finished before rc and the variables of their threads are read.
    for (auto &w : workers) w.join();
    const double fib[] = {987, 1597, 2584, 4181};  // fib(16) .. fib(19): _threadid_ counts from 1
    for (int t = 0; t < 4; t++) {
        EXPECT_EQ(rc[t], 0) << logText();
        EXPECT_EQ(value("x", t), fib[t]) << t;
    }
}

TEST_F(MethodFunctions, ErrorsInsideACalledFunctionNameItAndTheMethodsOwnNameTheirStatement) {
    start(1);
    ASSERT_EQ(parse("function f(x);\n   return(1 / x);\nendsub;\nmethod m;\n   y = f(0);\n   z = 1 / 0;\nendmethod;\n"),
              0)
        << logText();
    ASSERT_EQ(generate(), 0) << logText();
    CMPRUNREQ req{};
    EXPECT_EQ(runmethod(0, "m", 2, &req), 0);
    // A division by zero is counted and gives a missing value, but the method goes on and the run
    // itself still returns 0. That is why z is also computed and reported after y has failed.
    EXPECT_EQ(req.errors, 2);
    // The first report gives the place of the RETURN inside f, not of the call in m, and shows it
    // as an assignment to _f_ with the value of x filled in.
    EXPECT_EQ(logText(),
              "ERROR: Division by zero in function 'f' in statement number 2 at line 2 column 4.\n"
              "       The statement was:\n"
              "    1     (2:4)      _f_ = 1 / (x=0)\n"
              "ERROR: Division by zero in statement number 3 at line 6 column 4.\n"
              "       The statement was:\n"
              "    1     (6:4)      z = 1 / 0\n");
    EXPECT_TRUE(std::isnan(value("y", 0)));
    EXPECT_TRUE(std::isnan(value("z", 0)));
}

TEST_F(MethodFunctions, RunawayRecursionEndsTheMethodsCallAndTheNextMethodRuns) {
    start(1);
    ASSERT_EQ(parse("function r(x);\n   return(r(x + 1));\nendsub;\n"
                    "method m;\n   y = r(0);\nendmethod;\nmethod k;\n   w = 3;\nendmethod;\n"),
              0)
        << logText();
    ASSERT_EQ(generate(), 0) << logText();
    CMPRUNREQ req{};
    // Unlike a division by zero, this ends the run with 1. However deep the calls went, one error
    // is counted and one line logged.
    EXPECT_EQ(runmethod(0, "m", 2, &req), 1);
    EXPECT_EQ(req.errors, 1);
    EXPECT_EQ(logText(), "ERROR: Stack overflow: the calls nested deeper than the thread's stack allows.\n");
    // A fresh request keeps the failed run's error count out of the next one. k then runs on the
    // same compiler and thread, which shows that the overflow left both usable.
    req = CMPRUNREQ{};
    EXPECT_EQ(runmethod(0, "k", 2, &req), 0);
    EXPECT_EQ(value("w", 0), 3);
}

}  // namespace
