// The method run entries around what a method does: a fault inside a
// method ends its call and leaves the thread usable, and a method run from
// inside running code (a host function calling back) keeps the outer run's
// state.  The methods' functions are replaced here by functions of this
// test, put where the run entries look them up.
#include "meth_fixture.h"

namespace {

int *volatile g_null = nullptr;
int g_calls = 0;

extern "C" __attribute__((no_sanitize("undefined"))) void meth_fault(CMPQKGCONTEXT *, int, int) {
    g_calls++;
    *g_null = 1;
}

// What the nested call saw: the state byte and the current method inside
// the inner method, and the state byte after the inner run returned.
QKCMP *g_cmp = nullptr;
CMPMETHOD *g_inner = nullptr;
int g_innerrc = -1;
char g_statein = -1, g_stateafter = -1;
void *g_methodin = nullptr, *g_methodafter = nullptr;

extern "C" void meth_inner(CMPQKGCONTEXT *ctx, int nthread, int) {
    g_statein = ctx->threads[nthread].incodestream;
    g_methodin = ctx->threads[nthread].curmethod;
}

extern "C" void meth_outer(CMPQKGCONTEXT *ctx, int nthread, int) {
    CMPRUNREQ req{};
    req.thread = nthread;
    g_innerrc = qkcmp_runmethod(g_cmp, &req, g_inner, 2);
    g_stateafter = ctx->threads[nthread].incodestream;
    g_methodafter = ctx->threads[nthread].curmethod;
}

class MethodRun : public meth::Compiler {
protected:
    CMPMETHOD *a = nullptr, *b = nullptr;

    void prepare() {
        start(1);
        ASSERT_EQ(parse("method a;\n   x = 1;\nendmethod;\nmethod b;\n   x = 2;\nendmethod;\n"), 0) << logText();
        ASSERT_EQ(generate(), 0) << logText();
        a = word<CMPMETHOD *(*)(QKCMP *, const char *)>(QKCMPW_qkcmp_findmethod)(cmp, "a");
        b = word<CMPMETHOD *(*)(QKCMP *, const char *)>(QKCMPW_qkcmp_findmethod)(cmp, "b");
        ASSERT_TRUE(a && b);
        g_cmp = cmp;
    }
    // Makes fn the function the run entries call for m.
    void replace(CMPMETHOD *m, void (*fn)(CMPQKGCONTEXT *, int, int)) {
        m->entry = reinterpret_cast<void *>(fn);
        m->entryimage = cmpqkg_pgm(ctx())->imc.image;
    }
    int runmethod(CMPMETHOD *m, CMPRUNREQ *req) {
        return word<int (*)(QKCMP *, CMPRUNREQ *, CMPMETHOD *, int)>(QKCMPW_qkcmp_runmethod)(cmp, req, m, 2);
    }
    size_t count(const std::string &line) {
        std::lock_guard<std::mutex> g(logmu);
        size_t n = 0;
        for (const auto &l : log) n += l == line;
        return n;
    }
};

TEST_F(MethodRun, AFaultEndsTheMethodsCallAndTheThreadRunsOn) {
    prepare();
    g_calls = 0;  // this test's calls alone, however often it runs
    replace(a, meth_fault);
    CMPRUNREQ req{};
    EXPECT_EQ(runmethod(a, &req), 1);
    EXPECT_EQ(req.errors, 1);
    EXPECT_EQ(count("ERROR: Run-time exception occurred"), 1u);
    CMPTHREAD *t = word<CMPTHREAD *(*)(QKCMP *, int)>(QKCMPW_qkcmp_getthread)(cmp, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->incodestream, 0);
    EXPECT_EQ(t->curmethod, nullptr);
    EXPECT_EQ(t->stack_trace, nullptr);
    // The fast trio: the faulting call answers 1, the next one runs.
    req = CMPRUNREQ{};
    auto fast = word<int (*)(QKCMP *, CMPRUNREQ *, CMPMETHOD *, int)>(QKCMPW_qkcmp_runmethfast);
    ASSERT_EQ(word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_runmethinit)(cmp, &req), 0);
    EXPECT_EQ(fast(cmp, &req, a, 2), 1);
    EXPECT_EQ(fast(cmp, &req, b, 2), 0);
    word<void (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_runmethterm)(cmp, &req);
    EXPECT_EQ(req.errors, 1);
    EXPECT_EQ(value("x", 0), 2);
    EXPECT_EQ(g_calls, 2);
}

TEST_F(MethodRun, AMethodRunFromRunningCodeKeepsTheOuterRunsState) {
    prepare();
    replace(a, meth_outer);
    replace(b, meth_inner);
    g_inner = b;
    CMPRUNREQ req{};
    EXPECT_EQ(runmethod(a, &req), 0);
    EXPECT_EQ(g_innerrc, 0);
    EXPECT_EQ(g_statein, CMP_INCODE_GEN);
    EXPECT_EQ(g_methodin, b);
    EXPECT_EQ(g_stateafter, CMP_INCODE_GEN) << "the inner run gives the state byte back";
    EXPECT_EQ(g_methodafter, a) << "and the current method";
    CMPTHREAD *t = word<CMPTHREAD *(*)(QKCMP *, int)>(QKCMPW_qkcmp_getthread)(cmp, 0);
    EXPECT_EQ(t->incodestream, 0);
    EXPECT_EQ(t->curmethod, nullptr);
}

}  // namespace
