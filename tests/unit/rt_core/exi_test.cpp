// Run start through a compiled program: initial values, retained
// variables, zero-initialisation, system variables, option bytes.
#include <string>

#include "base/cmpsym.h"
#include "codegen/cmppdv.h"
#include "front/cmprun.h"
#include "rt_fixture.h"
#include "runtime/cmpexi.h"

namespace {

// A fixture that compiles a short program through the compiler's word table, starts it on thread 0
// and reads variables back from that thread's storage. build() must succeed before exi(), run() or
// value() mean anything, because they all work on what it left in cmp.
class RunStart : public rt::Compiler {
protected:
    // The word number less QKCMP_W_API is the index into cmp->api. The cast checks nothing, so F
    // must be the exact signature of that entry.
    template <class F>
    F word(int w) {
        return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
    }
    // Push, parse, PDV layout and generation each need the one before, so the first nonzero status
    // ends the build.
    bool build(const std::string &text) {
        std::u32string w(text.begin(), text.end());
        if (word<int (*)(QKCMP *, const QKChar *, int)>(QKCMPW_qkcmp_push2)(cmp, w.c_str(), (int)w.size()) != 0)
            return false;
        if (word<int (*)(QKCMP *)>(QKCMPW_qkcmp_pars)(cmp) != 0) return false;
        if (word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr) != 0) return false;
        return word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_gen)(cmp, nullptr) == 0;
    }
    // A missing symbol, thread or address gives -12345, so a test fails on the value instead of
    // reading through a null pointer.
    double value(const char *name) {
        CMPSYM *s = cmpsyms(name, static_cast<int64_t>(std::strlen(name)), ctx());
        CMPTHREAD *t = qkcmp_getthread(cmp, 0);
        if (!s || !t) return -12345;
        char *a = cmp_pdvaddr(s, t, 0);
        return a ? *reinterpret_cast<double *>(a) : -12345;
    }
    void exi(int reset, int zeroinit, int randreset = 0, int callmode = 0) {
        CMPEXIARGS a{reset, zeroinit, randreset, -1, 0, callmode};
        qkcmp_exi(cmp, 0, &a);
    }
    int run() {
        CMPRUNREQ req{};
        return qkcmp_run(cmp, &req);
    }
    // Compares bit patterns, since the missing value is a NaN and never equals itself.
    static bool miss(double d) { return rt::bits(d) == CMP_MISSING_BITS; }
};

TEST_F(RunStart, RetainedAndPlainVariables) {
    ASSERT_TRUE(build("retain r 5;\nx = 1;\nr = 7;\n")) << (log.empty() ? "" : log.back());
    exi(1, 0, 1, 1);
    EXPECT_TRUE(miss(value("x")));
    EXPECT_EQ(value("r"), 5);
    EXPECT_EQ(value("_N_"), 0);
    EXPECT_EQ(value("_ERROR_"), 0);
    EXPECT_TRUE(miss(value("_I_")));
    CMPTHREAD *t = qkcmp_getthread(cmp, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->op[1], 1);  // RAND restart
    EXPECT_EQ(t->op[2], 1);  // call mode
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(value("x"), 1);
    EXPECT_EQ(value("r"), 7);
    EXPECT_EQ(value("_N_"), 1);
    // Without a full start retained values survive and _N_ stays.
    exi(0, 0);
    // x is not retained, so even this partial start takes it from 1 back to missing.
    EXPECT_TRUE(miss(value("x")));
    EXPECT_EQ(value("r"), 7);
    EXPECT_EQ(value("_N_"), 1);
    // A full start with zero-initialisation.
    exi(1, 1);
    // Zero-initialisation replaces missing as the start value of x only; r has an initial value of
    // its own and returns to 5.
    EXPECT_EQ(value("x"), 0);
    EXPECT_EQ(value("r"), 5);
    EXPECT_EQ(value("_N_"), 0);
}

TEST_F(RunStart, EmptiesTheTally) {
    ASSERT_TRUE(build("x = 1;\n"));
    CMPTHREAD *t = qkcmp_getthread(cmp, 0);
    ASSERT_NE(t, nullptr);
    exi(1, 0);
    CMPSTMT st{};
    st.number = 1;
    cmpqkg_exmiss(t, &st, nullptr);
    cmpqkg_exmiss(t, &st, nullptr);
    EXPECT_EQ(cmperr_exec(t)->misstotal, 2);
    exi(0, 0);
    EXPECT_EQ(cmperr_exec(t)->misstotal, 2);  // only a full start empties it
    exi(1, 0);
    EXPECT_EQ(cmperr_exec(t)->misstotal, 0);
    EXPECT_EQ(cmperr_exec(t)->misshead, nullptr);
}

}  // namespace
