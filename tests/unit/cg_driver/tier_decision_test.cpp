// Whether a series asks for the second tier's compile, by the shape of its
// program and its length: straight-line code never does, however long its
// series (the second tier's code of it is no faster, and a long
// straight-line series used to ask and end before the code was ready); a
// long DO loop does once the series repays the compile, and not when the
// series would end about as the code becomes ready.
#include <cstdint>
#include <string>

#include "cgd_fixture.h"
#include "front/cmptier.h"

namespace {

using cgd::Compiler;

// n statements of arithmetic, each reading two earlier results, the first
// reading _N_ (the shape of bench/userpath.sh's series).
std::string straightLine(int n) {
    std::string text = "a0 = _N_ * 1.5;\n";
    uint32_t seed = 1;
    auto next = [&seed](int below) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(below));
    };
    for (int i = 1; i < n; i++) {
        const char op = "+-*"[next(3)];
        text += "a" + std::to_string(i) + " = a" + std::to_string(next(i)) + " " + op + " a" +
                std::to_string(next(i)) + " * 0.5 + " + std::to_string(i % 7 + 1) + ";\n";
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
        // 1,000 statements over 10^5 runs: about 10 s of work, of which
        // the second tier would save none; measured with the reports of
        // the runs that overflow (0.12 ms), or slower still.
        {"1,000 statements, estimated", straightLine(1000), 0, 100000, false},
        {"1,000 statements, measured", straightLine(1000), 120e3, 100000, false},
        {"1,000 statements, slow runs", straightLine(1000), 10e6, 100000, false},
        {"20 statements, 10^6 runs", straightLine(20), 0, 1000000, false},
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
