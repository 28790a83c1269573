// Whether a series asks for the second tier's compile, by the shape of its
// program and its length: straight-line code, which the second tier's code
// runs in 0.46 to 0.82 of the time, only when its series is long enough for
// that to repay the compile (a long series of a large program used to ask
// and end before the code was ready), and never for the time its runs
// spend beyond what the statements account for (error reports); a long DO
// loop once the series repays the compile, and not when the series would
// end about as the code becomes ready.
#include <cstdint>
#include <string>

#include "cgd_fixture.h"
#include "front/cmptier.h"

namespace {

using cgd::Compiler;

// n statements of arithmetic, each reading two earlier results, the first
// reading _N_ (the shape of bench/programs/straight.py's programs).
std::string straightLine(int n) {
    std::string text = "a0 = _N_ * 1.5;\n";
    uint32_t seed = 1;
    auto next = [&seed](int below) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(below));
    };
    for (int i = 1; i < n; i++) {
        const std::string a = "a" + std::to_string(next(i)), b = "a" + std::to_string(next(i));
        const std::string c = std::to_string(i % 7 + 1), v = "a" + std::to_string(i);
        switch (next(3)) {
        case 0: text += v + " = " + a + " * 0.5 - " + b + " * 0.25 + " + c + ";\n"; break;
        case 1: text += v + " = (" + a + " + " + b + ") * 0.5 + " + c + ";\n"; break;
        default: text += v + " = (" + a + " - " + b + ") * 0.5 + " + c + ";\n"; break;
        }
    }
    return text;
}

const char kLoop[] = "s = 0;\ndo i = 1 to 1000000;\n  s = s + i * 0.5 + _n_;\nend;\n";
// The same loop with passes nobody knows before it runs.
const char kWhile[] = "s = 0;\ni = 0;\ndo while (i < 1000000);\n  i = i + 1;\n  s = s + i * 0.5 + _n_;\nend;\n";

struct Case {
    const char *what;
    std::string source;
    double runns;  // a run's time as the series measured it (0: as estimated)
    int64_t left;  // the runs still to make
    bool asks;
};

class TierDecision : public Compiler {
protected:
    int repays(const Case &c) {
        start(1);
        const std::u32string w(c.source.begin(), c.source.end());
        EXPECT_EQ(word<int (*)(QKCMP *, const QKChar *, int)>(QKCMPW_qkcmp_push2)(cmp, w.c_str(), (int)w.size()), 0);
        EXPECT_EQ(word<int (*)(QKCMP *)>(QKCMPW_qkcmp_pars)(cmp), 0);
        EXPECT_EQ(word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr), 0);
        EXPECT_EQ(gen(), 0);
        return cmptier_repays(cmp->gcmp, 0, c.runns, c.left);
    }
};

TEST_F(TierDecision, AsksOnlyWhenTheRunsLeftRepayTheCompile) {
    const Case cases[] = {
        // 1,000 statements over 10^5 runs: about 0.25 s of work (2.4 us a
        // run), less than the compile's CPU time; over 10^6 runs the
        // second tier would save a fifth of 2.4 s, still less.  Runs that
        // report errors (the values overflow: 0.12 ms a run, or slower
        // still) save nothing of the reports.
        {"1,000 statements, estimated", straightLine(1000), 0, 100000, false},
        {"1,000 statements, measured", straightLine(1000), 2.4e3, 100000, false},
        {"1,000 statements, 10^6 runs, measured", straightLine(1000), 2.4e3, 1000000, false},
        {"1,000 statements, error reports", straightLine(1000), 120e3, 100000, false},
        {"1,000 statements, slow runs", straightLine(1000), 10e6, 100000, false},
        {"20 statements, 10^6 runs", straightLine(20), 0, 1000000, false},
        // 20 statements over 10^8 runs (a job step's observations, a
        // host's prepared calls): 3.6 s of work on libtcc (36 ns a run),
        // of which the second tier saves half, several times its compile.
        {"20 statements, 10^8 runs, estimated", straightLine(20), 0, 100000000, true},
        {"20 statements, 10^8 runs, measured", straightLine(20), 36, 100000000, true},
        {"20 statements, 10^7 runs, measured", straightLine(20), 36, 10000000, false},
        {"one statement, 10^6 runs", "x = _n_;\n", 0, 1000000, false},
        // The loop of 10^6 passes: over 300 runs (4.5 ms a run on libtcc)
        // the code is ready after a third of them and the rest save more
        // than it cost; over 40 runs the series ends as it becomes ready.
        {"10^6-pass loop, 300 runs, estimated", kLoop, 0, 300, true},
        {"10^6-pass loop, 300 runs, measured", kLoop, 4.5e6, 300, true},
        {"10^6-pass loop, 40 runs", kLoop, 4.5e6, 40, false},
        // A loop of unknown passes: the estimate knows one pass, the
        // measured time says where it goes.
        {"DO WHILE, 300 runs, estimated", kWhile, 0, 300, false},
        {"DO WHILE, 300 runs, measured", kWhile, 4.5e6, 300, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(repays(c) != 0, c.asks);
        TearDown();
    }
}

}  // namespace
