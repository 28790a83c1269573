// Running compiled entries: hand-written entry functions added to a
// generated unit exercise qkcmp_run, its recovery point, the thread
// exception handler and several worker threads at once.
#include <atomic>
#include <cstdio>
#include <thread>
#include <pthread.h>
#include <vector>

#include "cgd_fixture.h"

namespace {

using cgd::Compiler;

// Written by the entry functions, one slot per worker thread.
double g_results[8];
double g_zero[1] = {0.0};
int g_izero[1] = {0};

// A host function that faults (called from generated code).
int *volatile g_null = nullptr;
extern "C" __attribute__((no_sanitize("undefined"))) void cgd_crash(void) { *g_null = 1; }

// A host function that runs entry 1 on thread 0 from inside a running program.
QKCMP *g_cmp = nullptr;
int g_nestedrc = -1;
extern "C" void cgd_nested(void) {
    CMPRUNREQ req{};
    req.entry = 1;
    g_nestedrc = qkcmp_run(g_cmp, &req);
}

class Run : public Compiler {
protected:
    void prepare(int nthreads, const std::string &entry) {
        start(nthreads);
        ASSERT_EQ(gen(), 0);
        // Data is reached through pointer variables of the unit: the
        // compile service reaches neither host data symbols nor constant
        // addresses through every instruction form (both are encoded with
        // 32-bit displacements in some forms).
        char defs[256];
        std::snprintf(defs, sizeof defs,
                      "double *results = (double*)0x%p;\ndouble *zero = (double*)0x%p;\nint *izero = (int*)0x%p;\n",
                      static_cast<void *>(g_results), static_cast<void *>(g_zero), static_cast<void *>(g_izero));
        std::string d = defs;
        for (size_t at; (at = d.find("0x0x")) != std::string::npos;) d.erase(at, 2);
        ASSERT_TRUE(bind("crash", reinterpret_cast<void *>(&cgd_crash)));
        ASSERT_TRUE(bind("nested", reinterpret_cast<void *>(&cgd_nested)));
        ASSERT_TRUE(addEntry(d + "void crash(void);\nvoid nested(void);\n" + entry));
        for (double &r : g_results) r = 0;
    }
    CMPRUNREQ request(int thread = 0) {
        CMPRUNREQ r{};
        r.thread = thread;
        return r;
    }
};

TEST_F(Run, CallsTheEntryWithItsThread) {
    prepare(2, "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
               "   cmpthrdptr thread = &ctx->threads[nthread];\n"
               "   results[nthread] = 10 + thread->threadn + (thread->incodestream == 1 ? 100 : 0);\n"
               "   return 0;\n}\n");
    for (int t : {0, 1}) {
        CMPRUNREQ req = request(t);
        EXPECT_EQ(run(&req), 0);
        EXPECT_EQ(g_results[t], 110 + t) << "the state byte is 1 while generated code runs";
        EXPECT_EQ(req.errors, 0);
        EXPECT_EQ(req.logjnl, reinterpret_cast<QKJournal *>(pgm()->rtctx.threads[t].jrnlog));
        EXPECT_EQ(pgm()->rtctx.threads[t].incodestream, 0);
    }
}

TEST_F(Run, ReturnCodeOfTheEntryIsTheResult) {
    prepare(1, "QKStatus main_0(cmpctxptr ctx, int nthread) { return 7; }\n");
    CMPRUNREQ req = request();
    EXPECT_EQ(run(&req), 7);
}

TEST_F(Run, DivisionByZeroInAnArmedStatementResumes) {
    prepare(1, "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
               "   QK_EXCEPTION_SCOPE;\n"
               "   double r;\n"
               "   ON_EXCEPTION_GOTO(ERR1_1);\n"
               "   r = 1.0 / zero[0];\n"
               "   FP_SYNC();\n"
               "   results[0] = r;\n"
               "   return 0;\n"
               "   EXCEPTION_LABEL(ERR1_1)\n"
               "   results[0] = -1;\n"
               "   return 0;\n}\n");
    CMPRUNREQ req = request();
    EXPECT_EQ(run(&req), 0);
    EXPECT_EQ(g_results[0], -1);
    EXPECT_EQ(req.errors, 0);
    EXPECT_FALSE(logged("Run-time exception"));
}

TEST_F(Run, SegfaultEndsTheRunAndTheProcessLives) {
    prepare(1, "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
               "   results[0] = 1;\n"
               "   if (results[1] == 0) *(volatile int*)0 = 1;\n"
               "   results[0] = 2;\n"
               "   return 0;\n}\n");
    CMPRUNREQ req = request();
    EXPECT_EQ(run(&req), 1);
    EXPECT_EQ(g_results[0], 1) << "the run ended at the fault";
    EXPECT_EQ(req.errors, 1);
    EXPECT_EQ(count("ERROR: Run-time exception occurred"), 1u);
    EXPECT_EQ(pgm()->rtctx.threads[0].exceptionCode, QKEXC_ACCESS);
    EXPECT_EQ(pgm()->rtctx.threads[0].incodestream, 0);
    // The thread runs again afterwards.
    g_results[1] = 1;
    req = request();
    EXPECT_EQ(run(&req), 0);
    EXPECT_EQ(g_results[0], 2);
    EXPECT_EQ(req.errors, 0);
}

TEST_F(Run, IntegerDivisionByZeroEndsTheRun) {
    prepare(1, "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
               "   results[0] = 1 / izero[0];\n"
               "   return 0;\n}\n");
    CMPRUNREQ req = request();
    EXPECT_EQ(run(&req), 1);
    EXPECT_EQ(pgm()->rtctx.threads[0].exceptionCode, QKEXC_INTDIV);
    EXPECT_TRUE(logged("ERROR: Run-time exception occurred"));
}

TEST_F(Run, FaultInAHostCallResumesAtTheSavedContext) {
    prepare(1, "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
               "   cmpthrdptr thread = &ctx->threads[nthread];\n"
               "   thread->fbrg_rc = 0;\n"
               "   if (qktSaveContext(thread->qkthread, thread->qktjumpbuf) == 0) {\n"
               "      thread->incodestream = 2;\n"
               "      crash();\n"
               "   }\n"
               "   thread->incodestream = 1;\n"
               "   results[0] = thread->fbrg_rc;\n"
               "   return 0;\n}\n");
    CMPRUNREQ req = request();
    EXPECT_EQ(run(&req), 0) << "the call reports through fbrg_rc, the run goes on";
    EXPECT_EQ(g_results[0], static_cast<double>(CMP_FBRG_EXCEPTION));
    EXPECT_FALSE(logged("Run-time exception"));
}

TEST_F(Run, FourThreadsAtOnce) {
    // Odd threads fault on every run, even threads count.
    prepare(4, "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
               "   long i; double s = 0;\n"
               "   for (i = 0; i < 1000; i++) s += i;\n"
               "   if (nthread % 2) *(volatile int*)0 = 1;\n"
               "   results[nthread] += s;\n"
               "   return 0;\n}\n");
    constexpr int kRuns = 25;
    // One faulting run first, so the message table is loaded before the
    // threads report at once.
    CMPRUNREQ first = request(1);
    ASSERT_EQ(run(&first), 1);
    std::atomic<int> errors{0}, rcs{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; t++)
        workers.emplace_back([&, t] {
            for (int r = 0; r < kRuns; r++) {
                CMPRUNREQ req{};
                req.thread = t;
                rcs += run(&req);
                errors += req.errors;
            }
        });
    for (auto &w : workers) w.join();
    EXPECT_EQ(g_results[0], kRuns * 499500.0);
    EXPECT_EQ(g_results[2], kRuns * 499500.0);
    EXPECT_EQ(g_results[1], 0);
    EXPECT_EQ(g_results[3], 0);
    EXPECT_EQ(errors.load(), 2 * kRuns);
    EXPECT_EQ(rcs.load(), 2 * kRuns);
    EXPECT_EQ(count("ERROR: Run-time exception occurred"), static_cast<size_t>(2 * kRuns + 1));
}

TEST_F(Run, FourThreadsRunTogetherWithoutFaults) {
    prepare(4, "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
               "   cmpthrdptr thread = &ctx->threads[nthread];\n"
               "   results[nthread] += thread->threadn + 1;\n"
               "   return 0;\n}\n");
    constexpr int kRuns = 50;
    std::vector<std::thread> workers;
    std::atomic<int> rcs{0};
    for (int t = 0; t < 4; t++)
        workers.emplace_back([&, t] {
            for (int r = 0; r < kRuns; r++) {
                CMPRUNREQ req{};
                req.thread = t;
                rcs += run(&req) + req.errors;
            }
        });
    for (auto &w : workers) w.join();
    EXPECT_EQ(rcs.load(), 0);
    for (int t = 0; t < 4; t++) EXPECT_EQ(g_results[t], kRuns * (t + 1.0)) << t;
}

TEST_F(Run, NestedRunKeepsTheOuterRecoveryPoint) {
    prepare(1, "QKStatus main_1(cmpctxptr ctx, int nthread) { results[1] = 5; return 0; }\n"
               "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
               "   nested();\n"
               "   results[0] = 1;\n"
               "   crash();\n"
               "   results[0] = 2;\n"
               "   return 0;\n}\n");
    ASSERT_TRUE(addEntry("", 1));
    g_cmp = cmp;
    g_nestedrc = -1;
    CMPRUNREQ req = request();
    EXPECT_EQ(run(&req), 1) << "the fault after the nested run ends the outer run";
    EXPECT_EQ(g_nestedrc, 0);
    EXPECT_EQ(g_results[1], 5);
    EXPECT_EQ(g_results[0], 1);
    EXPECT_EQ(req.errors, 1);
    EXPECT_EQ(pgm()->rtctx.threads[0].incodestream, 0);
}

TEST_F(Run, CharacterArrayThatCannotBeMadeIsReported) {
    static CMPSYM sym{};
    sym.kind = 'm';
    sym.type = 'c';
    char text[256];
    std::snprintf(text, sizeof text,
                  "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
                  "   cmpthrdptr thread = &ctx->threads[nthread];\n"
                  "   results[0] = CMPCARRAY(thread, 0, 0, 0, 0, (symptr)%p, 1) == 0;\n"
                  "   return 0;\n}\n",
                  static_cast<void *>(&sym));
    prepare(1, text);
    CMPRUNREQ req = request();
    run(&req);
    EXPECT_EQ(g_results[0], 1);
    EXPECT_TRUE(logged("There is not enough memory available to execute the function that was called"));
}

TEST_F(Run, HandlerStates) {
    prepare(1, "QKStatus main_0(cmpctxptr ctx, int nthread) { return 0; }\n");
    CMPTHREAD *t = &pgm()->rtctx.threads[0];
    QKExcService *svc = h->exceptions;
    ASSERT_NE(svc, nullptr);
    t->exceptionCode = 0;
    t->incodestream = 0;
    EXPECT_EQ(cmpqktExHandler(svc, t, QKEXC_ACCESS, nullptr), QKEXC_PASS);
    EXPECT_EQ(t->exceptionCode, 0u) << "state 0 stores no code";
    // Host-call state with no saved context and no armed run: passed on,
    // never a resumption at a null context.
    t->incodestream = 2;
    t->fbrg_rc = 0;
    t->mainarmed = 0;
    std::memset(t->qktjumpbuf, 0, CMP_QKTJUMPBUF_SIZE);
    EXPECT_EQ(cmpqktExHandler(svc, t, QKEXC_ACCESS, nullptr), QKEXC_PASS);
    EXPECT_EQ(t->fbrg_rc, 0);
    EXPECT_EQ(t->exceptionCode, QKEXC_ACCESS);
    t->incodestream = 4;
    EXPECT_EQ(cmpqktExHandler(svc, t, QKEXC_ACCESS, nullptr), QKEXC_PASS);
    t->incodestream = 0;
}

// The handler is registered once per worker thread and serves every run on
// it (registering per run cost each run a scan of the kernel's table); the
// program's free withdraws it.
TEST_F(Run, HandlerStaysRegisteredBetweenRuns) {
    prepare(1, "QKStatus main_0(cmpctxptr ctx, int nthread) { return 0; }\n");
    CMPRUNREQ req = request();
    ASSERT_EQ(run(&req), 0);
    void *reg = pgm()->rtctx.threads[0].qktExHandler;
    ASSERT_NE(reg, nullptr);
    req = request();
    ASSERT_EQ(run(&req), 0);
    EXPECT_EQ(pgm()->rtctx.threads[0].qktExHandler, reg) << "the next run keeps the registration";
    auto *svc = qkExcService();
    EXPECT_EQ(svc->ownedByCaller(svc, reg), 1);
}

TEST_F(Run, RequestJournalBecomesCurrent) {
    prepare(1, "QKStatus main_0(cmpctxptr ctx, int nthread) { return 0; }\n");
    QKJournalParams params{};
    QKJournal *mine = h->createJournal(h, &params, nullptr, U"mine");
    ASSERT_NE(mine, nullptr);
    CMPRUNREQ req = request();
    req.logjnl = mine;
    ASSERT_EQ(run(&req), 0);
    req = request();
    ASSERT_EQ(run(&req), 0);
    EXPECT_EQ(req.logjnl, pgm()->rtctx.threads[0].ownlog) << "a request without one receives the thread's own";
    EXPECT_EQ(qkcmp_getrtjnllog(cmp, 0), mine) << "the journal a request named stays current";
    mine->destroy(mine);
}

// What a series of runs (qkcmp_runs) reports after each run.
struct SeriesLog {
    std::vector<int> codes, errors;
    int stopafter = 0;  // answer nonzero after this many runs (0: never)
};
int seriesdone(void *arg, int code, CMPRUNREQ *req) {
    auto *l = static_cast<SeriesLog *>(arg);
    l->codes.push_back(code);
    l->errors.push_back(req->errors);
    return l->stopafter > 0 && static_cast<int>(l->codes.size()) >= l->stopafter;
}

// Each run of a series answers what qkcmp_run answers for it: the entry's
// code, the run's own error count; a fault ends its run only, and the series
// goes on with the next run (the recovery point saved once serves them all).
TEST_F(Run, SeriesRunsEachRunAsItsOwnRun) {
    prepare(1, "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
               "   cmpthrdptr thread = &ctx->threads[nthread];\n"
               "   results[0] += 1;\n"
               "   results[1] = thread->incodestream;\n"
               "   if (results[0] == 2 || results[0] == 4) *(volatile int*)0 = 1;\n"
               "   return results[0] == 3 ? 7 : 0;\n}\n");
    CMPRUNREQ req = request();
    SeriesLog l;
    EXPECT_EQ(qkcmp_runs(cmp, &req, 5, 0, seriesdone, &l), 5);
    EXPECT_EQ(g_results[0], 5);
    EXPECT_EQ(g_results[1], 1) << "the state byte is 1 while generated code runs";
    EXPECT_EQ(l.codes, (std::vector<int>{0, 1, 7, 1, 0}));
    EXPECT_EQ(l.errors, (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_EQ(count("ERROR: Run-time exception occurred"), 2u);
    CMPTHREAD *t = &pgm()->rtctx.threads[0];
    EXPECT_EQ(t->incodestream, 0);
    EXPECT_EQ(t->mainarmed, 0) << "no recovery point outlives the series";
    EXPECT_EQ(req.logjnl, reinterpret_cast<QKJournal *>(t->jrnlog));
    // A run of its own afterwards runs as ever.
    req = request();
    EXPECT_EQ(run(&req), 0);
    EXPECT_EQ(g_results[0], 6);
}

TEST_F(Run, SeriesEndsWhenTheCallerSays) {
    prepare(1, "QKStatus main_0(cmpctxptr ctx, int nthread) { results[0] += 1; return 0; }\n");
    CMPRUNREQ req = request();
    SeriesLog l;
    l.stopafter = 2;
    EXPECT_EQ(qkcmp_runs(cmp, &req, 5, 0, seriesdone, &l), 2);
    EXPECT_EQ(g_results[0], 2);
    EXPECT_EQ(qkcmp_runs(cmp, &req, 3, 0, nullptr, nullptr), 3);
    EXPECT_EQ(g_results[0], 5);
    EXPECT_EQ(qkcmp_runs(cmp, &req, 0, 0, nullptr, nullptr), 0);
}

// A series that cannot be armed runs run by run through qkcmp_run: a
// thread out of range answers 1 for every run and changes nothing.
TEST_F(Run, SeriesOnAThreadOutOfRangeAnswersAsEveryRun) {
    prepare(1, "QKStatus main_0(cmpctxptr ctx, int nthread) { results[0] += 1; return 0; }\n");
    CMPRUNREQ req = request(1);
    SeriesLog l;
    EXPECT_EQ(qkcmp_runs(cmp, &req, 3, 0, seriesdone, &l), 3);
    EXPECT_EQ(l.codes, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(g_results[0], 0);
}

// A run started from inside a run of a series keeps the series' recovery
// point: a fault after it ends the outer run, and the series goes on.
TEST_F(Run, SeriesKeepsItsRecoveryPointOverANestedRun) {
    prepare(1, "QKStatus main_1(cmpctxptr ctx, int nthread) { results[1] += 1; return 0; }\n"
               "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
               "   nested();\n"
               "   results[0] += 1;\n"
               "   if (results[0] == 1) crash();\n"
               "   return 0;\n}\n");
    ASSERT_TRUE(addEntry("", 1));
    g_cmp = cmp;
    CMPRUNREQ req = request();
    SeriesLog l;
    EXPECT_EQ(qkcmp_runs(cmp, &req, 3, 0, seriesdone, &l), 3);
    EXPECT_EQ(l.codes, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(g_results[0], 3);
    EXPECT_EQ(g_results[1], 3);
    EXPECT_EQ(pgm()->rtctx.threads[0].incodestream, 0);
}

// A prepared call answers for each run what qkcmp_run answers for it: the
// entry's code, the run's own error count; a fault ends that run only (its
// own recovery point), and the next call runs as ever.
TEST_F(Run, PreparedCallRunsEachCallAsQkcmpRun) {
    prepare(1, "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
               "   cmpthrdptr thread = &ctx->threads[nthread];\n"
               "   results[0] += 1;\n"
               "   results[1] = thread->incodestream;\n"
               "   if (results[0] == 2 || results[0] == 4) *(volatile int*)0 = 1;\n"
               "   return results[0] == 3 ? 7 : 0;\n}\n");
    CMPRUNREQ req = request();
    QKRUNCALL *call = qkcmp_runprepare(cmp, &req);
    ASSERT_NE(call, nullptr);
    std::vector<int> codes, errors;
    for (int i = 0; i < 5; i++) {
        codes.push_back(qkcmp_runcall(call));
        errors.push_back(req.errors);
    }
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 7, 1, 0}));
    EXPECT_EQ(errors, (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_EQ(g_results[0], 5);
    EXPECT_EQ(g_results[1], 1) << "the state byte is 1 while generated code runs";
    EXPECT_EQ(count("ERROR: Run-time exception occurred"), 2u);
    CMPTHREAD *t = &pgm()->rtctx.threads[0];
    EXPECT_EQ(t->incodestream, 0);
    EXPECT_EQ(t->mainarmed, 0) << "no recovery point outlives a call";
    EXPECT_EQ(req.logjnl, reinterpret_cast<QKJournal *>(t->jrnlog));
    // A run of its own in between, and the prepared call again.
    CMPRUNREQ own = request();
    EXPECT_EQ(run(&own), 0);
    EXPECT_EQ(qkcmp_runcall(call), 0);
    EXPECT_EQ(g_results[0], 7);
    qkcmp_runrelease(call);
    EXPECT_EQ(quelix_run_entries()->prepareCall, &qkcmp_runprepare);
}

// A prepared call made from one caller thread after another: each caller
// thread's faults end its run with the report, also a thread that starts
// after an earlier caller ended (and commonly gets that thread's control
// block, so the same thread pointer, again).
TEST_F(Run, PreparedCallFollowsItsCallerThreads) {
    prepare(1, "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
               "   results[0] += 1;\n"
               "   if (results[1] != 0) *(volatile int*)0 = 1;\n"
               "   return 0;\n}\n");
    CMPRUNREQ req = request();
    QKRUNCALL *call = qkcmp_runprepare(cmp, &req);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(qkcmp_runcall(call), 0) << "confirmed on the main thread";
    g_results[1] = 1;
    std::vector<int> codes;
    std::vector<pthread_t> selves;
    for (int k = 0; k < 3; k++) {
        std::thread caller([&] {
            codes.push_back(qkcmp_runcall(call));
            codes.push_back(qkcmp_runcall(call));
            selves.push_back(pthread_self());
        });
        caller.join();
    }
    codes.push_back(qkcmp_runcall(call));
    EXPECT_EQ(codes, (std::vector<int>{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(count("ERROR: Run-time exception occurred"), 7u);
    EXPECT_EQ(g_results[0], 8);
    if (selves.size() == 3 && !pthread_equal(selves[0], selves[1]))
        std::printf("note: the later caller threads got control blocks of their own\n");
    qkcmp_runrelease(call);
}

// What cannot be prepared is refused (the host then calls qkcmp_run), and a
// prepared call made from inside a running program goes through qkcmp_run,
// keeping the outer run's recovery point.
TEST_F(Run, PreparedCallRefusalsAndNesting) {
    prepare(1, "QKStatus main_1(cmpctxptr ctx, int nthread) { results[1] += 1; return 0; }\n"
               "QKStatus main_0(cmpctxptr ctx, int nthread) {\n"
               "   nested();\n"
               "   results[0] += 1;\n"
               "   if (results[0] == 1) crash();\n"
               "   return 0;\n}\n");
    ASSERT_TRUE(addEntry("", 1));
    CMPRUNREQ out = request(1);
    EXPECT_EQ(qkcmp_runprepare(cmp, &out), nullptr) << "a thread out of range";
    out = request();
    out.entry = 5;
    EXPECT_EQ(qkcmp_runprepare(cmp, &out), nullptr) << "no such entry";
    EXPECT_EQ(qkcmp_runprepare(cmp, nullptr), nullptr);
    EXPECT_EQ(qkcmp_runcall(nullptr), 1);
    g_cmp = cmp;
    CMPRUNREQ req = request();
    QKRUNCALL *call = qkcmp_runprepare(cmp, &req);
    ASSERT_NE(call, nullptr);
    std::vector<int> codes;
    for (int i = 0; i < 3; i++) codes.push_back(qkcmp_runcall(call));
    EXPECT_EQ(codes, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(g_results[0], 3);
    EXPECT_EQ(g_results[1], 3);
    EXPECT_EQ(pgm()->rtctx.threads[0].incodestream, 0);
    qkcmp_runrelease(call);
}

}  // namespace
