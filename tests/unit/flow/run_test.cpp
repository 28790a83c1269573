// Return codes of runs: STOP, ABORT and DELETE end a run with their codes,
// errors of the DO routine set the run status 5, and a run always starts
// with the system variables reset, _N_ counted and an empty link stack.
#include "../cg_pdv/pdv_fixture.h"
#include "front/cmprun.h"

namespace {

class Runs : public cgp::Compiler {
protected:
    template <class F>
    F word(int w) const {
        return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
    }
    // Compiles the program for one thread; false (with a failure) when it
    // does not compile.
    bool compile(const std::string &src) {
        start(1);
        if (parse(src) != 0) {
            ADD_FAILURE() << "parse failed";
            return false;
        }
        if (word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr) != 0) return false;
        int g = word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr);
        for (auto &l : log)
            if (l.rfind("ERROR:", 0) == 0) ADD_FAILURE() << l;
        return g == 0;
    }
    int run(CMPRUNREQ *req = nullptr) {
        CMPRUNREQ own{};
        return word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, req ? req : &own);
    }
    double value(const char *name) {
        CMPTHREAD *t = word<CMPTHREAD *(*)(QKCMP *, int)>(QKCMPW_qkcmp_getthread)(cmp, 0);
        return *reinterpret_cast<double *>(cmp_pdvaddr(sym(name), t, 0));
    }
    int errors() const {
        int n = 0;
        for (auto &l : log) n += l.rfind("ERROR:", 0) == 0;
        return n;
    }
};

struct Case {
    const char *source;
    int rc;      // the run's return code
    int errors;  // ERROR lines in the log
    double y;    // the value y holds after the run
};

class ReturnCode : public Runs, public ::testing::WithParamInterface<Case> {};

TEST_P(ReturnCode, OfTheRun) {
    const Case &c = GetParam();
    ASSERT_TRUE(compile(c.source));
    EXPECT_EQ(run(), c.rc);
    EXPECT_EQ(errors(), c.errors);
    EXPECT_EQ(value("y"), c.y);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, ReturnCode,
    ::testing::Values(Case{"y = 1;", 0, 0, 1}, Case{"y = 1; stop; y = 2;", 3, 0, 1},
                      Case{"y = 1; abort; y = 2;", 4, 1, 1}, Case{"y = 1; delete; y = 2;", 2, 0, 1},
                      // A subsetting IF deletes when its condition is false.
                      Case{"y = 1; if y > 5; y = 2;", 2, 0, 1}, Case{"y = 1; if y < 5; y = 2;", 0, 0, 2},
                      // STOP inside a LINKed section ends the run there.
                      Case{"y = 1; link a; y = 5; a: y = y + 1; stop;", 3, 0, 2},
                      // RETURN with an empty link stack ends the run normally.
                      Case{"y = 1; return; y = 2;", 0, 0, 1},
                      // Errors of the DO routine: the run status 5.
                      Case{"b = 0; y = 1; do i = 1 to 3 by b; y = 2; end;", 5, 1, 1},
                      Case{"x = 3; y = 1; select (x); when (1) y = 2; end;", 5, 1, 1},
                      Case{"x = 3; y = 1; select (x); when (1) y = 2; otherwise y = 3; end;", 0, 0, 3}));

TEST_F(Runs, EveryRunCountsN) {
    ASSERT_TRUE(compile("y = _n_;"));
    for (int r = 1; r <= 3; r++) {
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(value("y"), r);
    }
    // A run of another entry leaves _N_ as it is.
    CMPRUNREQ req{};
    req.entry = 1;
    EXPECT_EQ(run(&req), 0);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(value("y"), 4);
}

// A run that ended inside LINKed sections leaves no return points to the
// next run: 300 runs that each STOP inside a LINK never fill the stack.
TEST_F(Runs, LinkStackStartsEmptyInEveryRun) {
    ASSERT_TRUE(compile("y = _n_; link a; a: stop;"));
    for (int r = 1; r <= 300; r++) ASSERT_EQ(run(), 3) << "run " << r;
    EXPECT_EQ(errors(), 0);
    EXPECT_EQ(value("y"), 300);
}

// 256 nested LINKs fit the stack, the 257th is a link-depth error that ends
// the run (counted among the run's errors).
TEST_F(Runs, LinkDepthLimit) {
    for (int depth : {256, 257}) {
        SCOPED_TRACE(depth);
        ASSERT_TRUE(compile("y = 0; link a; stop;\n"
                            "a: y = y + 1; if y < " + std::to_string(depth) + " then link a; return;"));
        CMPRUNREQ req{};
        const int rc = run(&req);
        if (depth == 256) {
            EXPECT_EQ(rc, 3);
            EXPECT_EQ(req.errors, 0);
        } else {
            // The error ends the run before its STOP; the run counts it.
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(req.errors, 1);
            bool found = false;
            for (auto &l : log) found |= l.find("A link depth error occurred") != std::string::npos;
            EXPECT_TRUE(found);
        }
        EXPECT_EQ(value("y"), 256);
        TearDown();
        cmp = nullptr, iface = nullptr, h = nullptr, gpool = nullptr;
        log.clear();
    }
}

}  // namespace
