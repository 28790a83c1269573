// A whole program through the passes: parse, PDV layout, generation with
// the PDV structures and symbol references of this back end, compile, run
// on two threads, and the values read back with CMPADDR.
#include "front/cmprun.h"
#include "pdv_fixture.h"

namespace {

class Pipeline : public cgp::Compiler {
protected:
    template <class F>
    F word(int w) const {
        return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
    }
};

TEST_F(Pipeline, ValuesLandInEachThreadsCopy) {
    for (const char *opts : {static_cast<const char *>(nullptr), "GENSYMNAMES"}) {
        SCOPED_TRACE(opts ? opts : "NOGENSYMNAMES");
        start(2, opts);
        ASSERT_EQ(parse("x = 3; y = x * 2 + 1; z = y - x;"), 0);
        ASSERT_EQ(word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr), 0);
        int g = word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr);
        // Without the statement generators in the build there is nothing to run.
        for (auto &l : log)
            if (l == "ERROR: Unable to generate code.") GTEST_SKIP() << "statement generators not in this build";
        for (auto &l : log) ADD_FAILURE() << l;
        ASSERT_EQ(g, 0);
        auto run = word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run);
        auto thread = word<CMPTHREAD *(*)(QKCMP *, int)>(QKCMPW_qkcmp_getthread);
        for (int t = 0; t < 2; t++) {
            CMPRUNREQ req{};
            req.thread = t;
            ASSERT_EQ(run(cmp, &req), 0);
            CMPTHREAD *th = thread(cmp, t);
            ASSERT_NE(th, nullptr);
            auto val = [&](const char *n) { return *reinterpret_cast<double *>(cmp_pdvaddr(sym(n), th, 0)); };
            EXPECT_EQ(val("x"), 3);
            EXPECT_EQ(val("y"), 7);
            EXPECT_EQ(val("z"), 4);
        }
        TearDown();
        cmp = nullptr, iface = nullptr, h = nullptr, gpool = nullptr;
        log.clear();
    }
}

}  // namespace
