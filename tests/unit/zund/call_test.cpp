// A client compiles FUNCTION source through the call interface and calls
// the compiled functions directly: numeric and character results, several
// worker threads at once, run-time errors and quiet threads, and what the
// words answer for handles, threads and indexes they do not know.
#include <cmath>
#include <thread>

#include "zund_fixture.h"

namespace zund {
namespace {

constexpr const char *kSource = R"(function sq1(x);
  return(x * x + 1);
endsub;
function greet(name $) $ 20;
  return('Hello ' || name);
endsub;
function recip(x);
  return(1 / x);
endsub;
function fib(n);
  if n < 2 then return(n);
  return(fib(n - 1) + fib(n - 2));
endsub;
function runaway(n);
  return(runaway(n + 1) + 1);
endsub;
)";

using CallTest = Client;

TEST_F(CallTest, NumericAndCharacterCalls) {
    start(1);
    auto f = compile(kSource, {"sq1", "greet", "fib"});
    ASSERT_NE(f[0], nullptr);
    ASSERT_NE(f[1], nullptr);
    int rc = -1;
    EXPECT_EQ(callnum(f[0], 0, {3}, &rc), 10);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(callnum(f[2], 0, {20}, &rc), 6765);
    EXPECT_EQ(rc, 0);
    // A lookup does not depend on the case of the name.
    EXPECT_EQ(find("SQ1"), f[0]);

    CharValue arg("World");
    CharValue out("", 32);
    f[1]->blocks[0]->par[1].loc.tloc = &arg.x;
    out.x.curlen = 0;
    EXPECT_EQ(z->qkzund_callfuncchar(z, f[1], 0, &out.x), 0) << log();
    EXPECT_EQ(out.value().substr(0, 11), "Hello World");
    EXPECT_EQ(z->qkzund_getretvarlength(z, f[1]), 20);
    EXPECT_EQ(z->qkzund_getretvarlength(z, f[0]), 0);
}

TEST_F(CallTest, AnswersAboutAFunction) {
    start(1);
    auto f = compile(kSource, {"greet", "sq1"});
    CMPFNCH *g = f[0];
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::string(z->qkzund_getfuncname(z, g)), "greet");
    EXPECT_EQ(z->qkzund_getfuncnamelen(z, g), 5);
    EXPECT_EQ(z->qkzund_getnumargs(z, g), 1);
    ASSERT_NE(z->qkzund_getarg(z, g, 0), nullptr);
    EXPECT_EQ(std::string(z->qkzund_getargname(z, g, 0)), "name");
    EXPECT_EQ(z->qkzund_getargnamelen(z, g, 0), 4);
    EXPECT_EQ(z->qkzund_hasretvar(z, g), 1);
    EXPECT_NE(z->qkzund_getretvar(z, g), nullptr);
    EXPECT_NE(z->qkzund_getretvarname(z, g), nullptr);
    // Index equal to the count, negative index, null handle.
    EXPECT_EQ(z->qkzund_getarg(z, g, 1), nullptr);
    EXPECT_EQ(z->qkzund_getargname(z, g, 1), nullptr);
    EXPECT_EQ(z->qkzund_getargnamelen(z, g, -1), -1);
    EXPECT_EQ(z->qkzund_getargm(z, g, 0), nullptr);
    EXPECT_EQ(z->qkzund_getfuncname(z, nullptr), nullptr);
    EXPECT_EQ(z->qkzund_getfuncnamelen(z, nullptr), -1);
    EXPECT_EQ(z->qkzund_getnumargs(z, nullptr), -1);
    EXPECT_EQ(z->qkzund_getnumders(z, nullptr), -1);
    EXPECT_EQ(z->qkzund_getlistders(z, nullptr), nullptr);
    EXPECT_EQ(z->qkzund_hasretvar(z, nullptr), 0);
    EXPECT_EQ(z->qkzund_getretvarname(z, nullptr), nullptr);
    EXPECT_EQ(z->qkzund_getretvarlength(z, nullptr), 0);
    // The function's own symbols, found on a thread of the compiler.
    EXPECT_EQ(z->qkzund_symfindfunc(z, g, "name", 4, 0), z->qkzund_getarg(z, g, 0));
    EXPECT_EQ(z->qkzund_symfindfunc(z, g, "name", 4, 1), nullptr);
    EXPECT_EQ(z->qkzund_symfindfunc(z, g, "name", 4, -1), nullptr);
    EXPECT_EQ(z->qkzund_symfindfunc(z, nullptr, "name", 4, 0), nullptr);
    EXPECT_EQ(z->qkzund_haserrors(z), 0);
    EXPECT_EQ(z->qkzund_getjnl(z), qkHostSessionLog(h));
}

TEST_F(CallTest, UnknownFunctionsAndCallsBeforeTheCompile) {
    start(1);
    ASSERT_EQ(parse(kSource), 0) << log();
    EXPECT_EQ(find("nosuch"), nullptr);
    EXPECT_EQ(z->qkzund_findfunc(z, "sq1", 0), nullptr);
    // A built-in function is no user function.
    EXPECT_EQ(find("abs"), nullptr);
    CMPFNCH *f = find("sq1");
    ASSERT_NE(f, nullptr);
    // Before the compile no thread exists to call on.
    double x = 2, y = 0;
    f->blocks[0]->par[1].loc.floc = &x;
    EXPECT_EQ(z->qkzund_callfuncnum(z, f, 0, &y, nullptr), -1);
    ASSERT_EQ(z->qkzund_compfuncs(z, nullptr), 0) << log();
    // A function nobody asked for before the compile has no code.
    EXPECT_EQ(find("recip"), nullptr);
    EXPECT_EQ(find("sq1"), f);
    // Threads outside the compiler, null handles.
    EXPECT_EQ(z->qkzund_callfuncnum(z, f, 1, &y, nullptr), -1);
    EXPECT_EQ(z->qkzund_callfuncnum(z, f, -1, &y, nullptr), -1);
    EXPECT_EQ(z->qkzund_callfuncnum(z, nullptr, 0, &y, nullptr), -1);
    EXPECT_EQ(z->qkzund_callfuncchar(z, nullptr, 0, nullptr), -1);
    EXPECT_EQ(z->qkzund_getnumerr(z, 5), 0);
    EXPECT_EQ(z->qkzund_getrtjnllog(z, 5), nullptr);
    EXPECT_EQ(z->qkzund_callfuncnum(z, f, 0, &y, nullptr), 0);
    EXPECT_EQ(y, 5);
}

TEST_F(CallTest, AForgottenArgumentLocationEndsTheCallNotTheProcess) {
    start(1);
    CMPFNCH *f = compile(kSource, {"sq1"})[0];
    ASSERT_NE(f, nullptr);
    double x = 2, y = 0;
    f->blocks[0]->par[1].loc.floc = nullptr;
    EXPECT_NE(z->qkzund_callfuncnum(z, f, 0, &y, nullptr), 0);
    EXPECT_NE(threadlog(0).find("Run-time exception occurred"), std::string::npos) << log();
    f->blocks[0]->par[1].loc.floc = &x;
    EXPECT_EQ(z->qkzund_callfuncnum(z, f, 0, &y, nullptr), 1);  // the exception counted as an error
    EXPECT_EQ(y, 5);
}

TEST_F(CallTest, RunTimeErrorsCountAndAQuietThreadCallsWell) {
    start(2);
    auto f = compile(kSource, {"recip"});
    ASSERT_NE(f[0], nullptr);
    int rc = -1;
    double y = callnum(f[0], 0, {0}, &rc);
    EXPECT_TRUE(std::isnan(y));
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(z->qkzund_getnumerr(z, 0), 1);
    callnum(f[0], 0, {0}, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(z->qkzund_getnumerr(z, 0), 2);
    EXPECT_NE(threadlog(0).find("Division by zero in function 'recip'"), std::string::npos) << log();
    // The other thread has its own count.
    EXPECT_EQ(callnum(f[0], 1, {4}, &rc), 0.25);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(z->qkzund_getnumerr(z, 1), 0);
    // Made quiet, the thread with errors answers 0.
    z->qkzund_runquiet(z, 0);
    EXPECT_EQ(callnum(f[0], 0, {2}, &rc), 0.5);
    EXPECT_EQ(rc, 0);
    z->qkzund_runquietall(z);
    callnum(f[0], 1, {0}, &rc);
    EXPECT_EQ(rc, 0);
}

TEST_F(CallTest, RunawayRecursionEndsTheCallNotTheProcess) {
    start(1);
    auto f = compile(kSource, {"runaway", "sq1"});
    ASSERT_NE(f[0], nullptr);
    int rc = -1;
    callnum(f[0], 0, {1}, &rc);
    EXPECT_NE(rc, 0);
    EXPECT_NE(threadlog(0).find("ERROR: Stack overflow: the calls nested deeper than the thread's stack allows."),
              std::string::npos)
        << log();
    // The thread goes on calling.
    EXPECT_EQ(callnum(f[1], 0, {2}, &rc), 5);
}

// Called directly there is no entry whose recovery point ASSERT could take:
// the failed ASSERT writes its message and trace-back, ends the function
// with an error, and the thread goes on calling.
TEST_F(CallTest, AFailedAssertInADirectCallEndsTheCall) {
    start(1);
    auto f = compile(R"(function checked(x);
  call assert(x > 0, 'x must be positive');
  return(x * 10);
endsub;
)", {"checked"});
    ASSERT_NE(f[0], nullptr);
    int rc = -1;
    EXPECT_EQ(callnum(f[0], 0, {2}, &rc), 20);
    EXPECT_EQ(rc, 0);
    const double y = callnum(f[0], 0, {-1}, &rc);
    EXPECT_TRUE(std::isnan(y));
    EXPECT_NE(rc, 0);
    const std::string text = threadlog(0);
    EXPECT_NE(text.find("x must be positive"), std::string::npos) << text;
    EXPECT_NE(text.find("--- Traceback"), std::string::npos) << text;
    EXPECT_EQ(text.find("Run-time exception occurred"), std::string::npos) << text;
    EXPECT_EQ(callnum(f[0], 0, {3}, &rc), 30);
}

TEST_F(CallTest, FourThreadsCallAtOnce) {
    constexpr int kThreads = 4;
    start(kThreads);
    auto f = compile(kSource, {"sq1", "greet", "fib"});
    ASSERT_NE(f[0], nullptr);
    std::vector<int> bad(kThreads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; t++) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 200; i++) {
                double x = t * 1000 + i, y = 0;
                f[0]->blocks[t]->par[1].loc.floc = &x;
                if (z->qkzund_callfuncnum(z, f[0], t, &y, nullptr) != 0 || y != x * x + 1) bad[t]++;
                const std::string who = "t" + std::to_string(t) + "_" + std::to_string(i);
                CharValue arg(who), out("", 32);
                out.x.curlen = 0;
                f[1]->blocks[t]->par[1].loc.tloc = &arg.x;
                if (z->qkzund_callfuncchar(z, f[1], t, &out.x) != 0 || out.value().rfind("Hello " + who, 0) != 0)
                    bad[t]++;
            }
            double n = 15, y = 0;
            f[2]->blocks[t]->par[1].loc.floc = &n;
            if (z->qkzund_callfuncnum(z, f[2], t, &y, nullptr) != 0 || y != 610) bad[t]++;
        });
    }
    for (auto &w : workers) w.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace zund
