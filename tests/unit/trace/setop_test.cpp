// Trace options of single worker threads, run end to end: qkcmp_setop on one
// thread of four makes the generator write the trace hooks and only that
// thread's runs write trace lines; a program purge keeps the listing switches
// and the trace bytes, so a client option statement afterwards does not lose
// them.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "front/cmpcust.h"
#include "front/cmpdecl.h"
#include "front/cmpinit.h"
#include "front/cmpoptions.h"
#include "front/cmprun.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "runtime/cmpexi.h"
#include "tests/unit_efnc.h"
#include "tests/compiler_test.h"

namespace {

constexpr int kThreads = 4;

class SetopRun : public testkit::CompilerTest {
protected:
    void SetUp() override { startCompiler(true, kThreads); }
    int setop(int thread, const std::string &w) {
        return word<int (*)(QKCMP *, int, const char *, int)>(QKCMPW_qkcmp_setop)(cmp, thread, w.data(),
                                                                                  static_cast<int>(w.size()));
    }

    bool parse(const std::string &text) {
        auto push = word<int (*)(QKCMP *, const QKChar *, int)>(QKCMPW_qkcmp_push2);
        auto pars = word<int (*)(QKCMP *)>(QKCMPW_qkcmp_pars);
        static const QKChar kEmpty[] = {0};
        if (push(cmp, kEmpty, 0) != 0) return false;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::u32string w(line.begin(), line.end());
            if (push(cmp, reinterpret_cast<const QKChar *>(w.data()), static_cast<int>(w.size())) != 0) return false;
        }
        return pars(cmp) == 0 && cmp->gcmp->status == 0;
    }

    // Lays out, generates and runs the program once on each thread, one
    // thread after the other; what each thread's journal received.
    std::vector<std::string> run() {
        std::vector<std::string> out(kThreads);
        if (word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr) != 0 ||
            word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_gen)(cmp, nullptr) != 0) {
            ADD_FAILURE() << "generation failed\n" << logText();
            return out;
        }
        auto exi = word<void (*)(QKCMP *, int, CMPEXIARGS *)>(QKCMPW_qkcmp_exi);
        auto runfn = word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run);
        for (int t = 0; t < kThreads; t++) {
            QKJournalParams params{};
            params.size = sizeof params;
            params.flags = QK_JNL_BUFFERED;
            // The kernel destroys the journals when it stops.
            QKJournal *j = h->createJournal(h, &params, nullptr, U"setop test thread");
            if (!j) {
                ADD_FAILURE() << "no journal";
                return out;
            }
            size_t before;
            {
                std::lock_guard<std::mutex> g(logmu);
                before = log.size();
            }
            std::thread worker([&] {
                CMPEXIARGS args{1, 0, 0, -1, 0, 0};
                exi(cmp, t, &args);
                CMPRUNREQ req{};
                req.thread = t;
                req.logjnl = req.lstjnl = j;
                EXPECT_EQ(runfn(cmp, &req), 0) << "thread " << t;
            });
            worker.join();
            qkHostFlushJournal(j);
            {
                std::lock_guard<std::mutex> g(logmu);
                for (size_t i = before; i < log.size(); i++) out[static_cast<size_t>(t)] += log[i] + "\n";
            }
        }
        return out;
    }
};

bool traced(const std::string &s) { return s.find("Executing Stmt") != std::string::npos; }

TEST_F(SetopRun, OneThreadOfFourTraces) {
    ASSERT_EQ(setop(2, "FLOW"), 0);
    ASSERT_TRUE(parse("x = 1;\ny = x + 1;\n")) << logText();
    EXPECT_EQ(cmpopt_tracelevel(cmp->gcmp), 1);
    std::vector<std::string> got = run();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(traced(got[static_cast<size_t>(t)]), t == 2) << t << ":\n" << got[t];
    EXPECT_NE(got[2].find("ASSIGN y ="), std::string::npos) << got[2];
}

TEST_F(SetopRun, HiddenSourceWritesNoHooks) {
    ASSERT_EQ(setop(-1, "TRACE"), 0);
    cmpopt_sethiddensrc(cmp->gcmp->cs, 1);
    EXPECT_EQ(cmpopt_tracelevel(cmp->gcmp), 2);
    ASSERT_TRUE(parse("x = 1;\n")) << logText();
    for (const std::string &s : run()) EXPECT_FALSE(traced(s)) << s;
    cmpopt_sethiddensrc(cmp->gcmp->cs, 0);
    EXPECT_EQ(cmpopt_tracelevel(cmp->gcmp), 1);
}

TEST_F(SetopRun, PurgeKeepsTheOptions) {
    ASSERT_EQ(setop(-1, "FLOW"), 0);
    ASSERT_TRUE(parse("x = 1;\n")) << logText();
    qkcmp_purge_program(cmp->gcmp, 1);
    CMPSTATE *cs = cmp->gcmp->cs;
    CMPDOEXT *x = cmpdoext(cs);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->opt.flow, 1);
    // A client's option statement (DETAILS, option 10) after the purge
    // rewrites the trace bytes from the switches: FLOW stays on.
    const int16_t shorts[2] = {0, 1}, args[1] = {10};
    EXPECT_EQ(cmpcus4(shorts, args, nullptr, cmp->gcmp), 0);
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(cs->thopts[t * CMP_THREAD_OPTBYTES + CMP_OPT_FLOW], 1) << t;
    ASSERT_TRUE(parse("y = 2;\n")) << logText();
    for (const std::string &s : run()) EXPECT_TRUE(traced(s)) << s;
}

}  // namespace
