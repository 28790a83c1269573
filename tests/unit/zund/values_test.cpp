// The call interface's matrices, arrays, system values, derivative and
// library requests, compile errors, and a purge under a client's handles.
#include <cmath>

#include "front/cmpfnc.h"
#include "front/cmpinit.h"
#include "zund_fixture.h"

namespace zund {
namespace {

using ValuesTest = Client;

TEST_F(ValuesTest, SetupMatrix) {
    start(1);
    CMPMAT *m = z->qkzund_allocmatrix(z, cmp->pool);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, 'n');
    EXPECT_EQ(z->qkzund_getmatdtype(z, m), 'n');
    EXPECT_EQ(m->dimprod, 1u);
    EXPECT_EQ(z->qkzund_allocmatrix(z, nullptr), nullptr);
    EXPECT_EQ(z->qkzund_getmatdtype(z, nullptr), ' ');
    EXPECT_EQ(z->qkzund_getmatddim(z, nullptr), nullptr);
    EXPECT_NE(z->qkzund_getmatddim(z, m), nullptr);

    std::vector<double> data(30);
    const uint64_t d234[] = {2, 3, 4};
    EXPECT_EQ(z->qkzund_setupmatrix(z, m, 'n', 24, 3, d234, data.data()), 0);
    EXPECT_EQ(m->mult[0], 12u);
    EXPECT_EQ(m->mult[1], 4u);
    EXPECT_EQ(m->dimprod, 24u);
    EXPECT_EQ(m->n, 24u);
    EXPECT_EQ(m->a, data.data());
    EXPECT_EQ(z->qkzund_setupmatrix(z, m, 'n', 25, 3, d234, data.data()), 1);

    // Refused without a change: bad dimension count, type, missing areas.
    const CMPMAT before = *m;
    const uint64_t d7[] = {1, 1, 1, 1, 1, 1, 1};
    struct Bad {
        char type;
        int64_t n;
        int ndim;
        const uint64_t *dims;
        void *data;
    };
    for (const Bad &b : {Bad{'n', 1, 7, d7, data.data()}, Bad{'n', 1, 0, d7, data.data()}, Bad{'x', 1, 1, d7, data.data()},
                         Bad{'n', 1, 1, nullptr, data.data()}, Bad{'n', 1, 1, d7, nullptr}, Bad{'n', -1, 1, d7, data.data()}}) {
        EXPECT_EQ(z->qkzund_setupmatrix(z, m, b.type, b.n, b.ndim, b.dims, b.data), 1) << b.ndim << b.type;
        EXPECT_EQ(std::memcmp(&before, m, sizeof before), 0);
    }
    EXPECT_EQ(z->qkzund_setupmatrix(z, nullptr, 'n', 1, 1, d7, data.data()), 1);

    // Products beyond 2^53 are refused, even where 32 or 64 bits would wrap.
    const uint64_t wraps32[] = {65536, 65536};
    const uint64_t big[] = {uint64_t{1} << 26, uint64_t{1} << 27};  // 2^53: the largest
    const uint64_t wraps64[] = {uint64_t{1} << 32, uint64_t{1} << 32, 2};
    EXPECT_EQ(z->qkzund_setupmatrix(z, m, 'n', 1, 2, wraps32, data.data()), 0);
    EXPECT_EQ(m->dimprod, uint64_t{1} << 32);
    EXPECT_EQ(m->mult[0], 65536u);
    EXPECT_EQ(z->qkzund_setupmatrix(z, m, 'n', 1, 2, big, data.data()), 0);
    const CMPMAT kept = *m;
    EXPECT_EQ(z->qkzund_setupmatrix(z, m, 'n', 1, 3, wraps64, data.data()), 1);
    EXPECT_EQ(std::memcmp(&kept, m, sizeof kept), 0);
    const uint64_t over[] = {(uint64_t{1} << 53) + 1};
    EXPECT_EQ(z->qkzund_setupmatrix(z, m, 'n', 1, 1, over, data.data()), 1);

    // A character matrix; with no elements no areas are needed.
    std::vector<char *> ptrs(6);
    const uint64_t d23[] = {2, 3};
    EXPECT_EQ(z->qkzund_setupmatrix(z, m, 'c', 6, 2, d23, ptrs.data()), 0);
    EXPECT_EQ(z->qkzund_getmatdtype(z, m), 'c');
    EXPECT_EQ(z->qkzund_setupmatrix(z, m, 'n', 0, 1, nullptr, nullptr), 0);
}

TEST_F(ValuesTest, ArraysAsMatricesAndBack) {
    start(2);
    compile("array a[3] (1 2 3);\narray s[2] $ 4 ('ab' 'cd');\nfunction one();\n return(1);\nendsub;\n", {"one"});
    auto find = word<CMPSYM *(*)(QKCMP *, const char *, int64_t, int)>(QKCMPW_qkcmp_symfind);
    CMPSYM *a = find(cmp, "a", 1, 0);
    ASSERT_NE(a, nullptr);
    CMPMAT *m = z->qkzund_arrvals2mat(z, 1, a, nullptr);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->n, 3u);
    EXPECT_EQ(m->a[0], 1);
    EXPECT_EQ(m->a[2], 3);
    m->a[1] = 20;
    EXPECT_EQ(z->qkzund_matvals2arr(z, 1, m, a), m);
    CMPMAT *again = z->qkzund_arrvals2mat(z, 1, a, m);
    EXPECT_EQ(again, m);
    EXPECT_EQ(m->a[1], 20);
    // Thread 0 kept its own values.
    EXPECT_EQ(z->qkzund_arrvals2mat(z, 0, a, nullptr)->a[1], 2);
    // Character elements come as records.
    CMPSYM *s = find(cmp, "s", 1, 0);
    ASSERT_NE(s, nullptr);
    CMPMAT *c = z->qkzund_arrvals2mat(z, 0, s, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->eltype, 'c');
    const auto *x = reinterpret_cast<X_STRING *>(c->a);
    EXPECT_EQ(std::string(x[1].data, 2), "cd");
    // A scalar, a thread outside the compiler.
    CMPSYM *one = find(cmp, "_one_", 5, 0);
    EXPECT_EQ(z->qkzund_arrvals2mat(z, 0, one, nullptr), nullptr);
    EXPECT_EQ(z->qkzund_arrvals2mat(z, 2, a, nullptr), nullptr);
    EXPECT_EQ(z->qkzund_matvals2arr(z, -1, m, a), nullptr);
}

TEST_F(ValuesTest, SystemValuesStayInsideTheThreads) {
    start(2);
    compile("function one();\n return(1);\nendsub;\n", {"one"});
    GCMP *ctx = cmp->gcmp;
    // A call sets the thread's values.
    CMPFNCH *f = find("one");
    ASSERT_NE(f, nullptr);
    callnum(f, 0, {});
    callnum(f, 1, {});
    // k 4 _DELTA_ and 7 _EPSILON_ start from the compile state.
    EXPECT_DOUBLE_EQ(cmpfnc_getoption(ctx, 1, 4), 1e-8);
    cmpfnc_setoption(ctx, 2, 4, 0.5);
    EXPECT_EQ(cmpfnc_getoption(ctx, 2, 4), 0.5);
    EXPECT_DOUBLE_EQ(cmpfnc_getoption(ctx, 1, 4), 1e-8);
    // Below 1: the first record.
    cmpfnc_setoption(ctx, 0, 7, 0.25);
    EXPECT_EQ(cmpfnc_getoption(ctx, 1, 7), 0.25);
    // Past the threads, or k outside 1 to 8: missing, and nothing is written.
    for (int thread : {3, 100, 1 << 30})
        for (int k : {1, 4, 7}) {
            cmpfnc_setoption(ctx, thread, k, 9);
            EXPECT_TRUE(std::isnan(cmpfnc_getoption(ctx, thread, k)));
        }
    for (int k : {0, 9, -1}) EXPECT_TRUE(std::isnan(cmpfnc_getoption(ctx, 1, k)));
    EXPECT_EQ(cmpfnc_getoption(ctx, 2, 4), 0.5);
}

TEST_F(ValuesTest, DerivativesAskedAfterTheCompileAndUnknownLibraries) {
    start(1);
    CMPFNCH *f = compile("function sq(x);\n return(x * x);\nendsub;\n", {"sq"})[0];
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(z->qkzund_requestders(z, f, 1), -1);
    EXPECT_NE(log().find("Derivatives of function sq must be requested before the functions are compiled."),
              std::string::npos)
        << log();
    EXPECT_EQ(z->qkzund_getnumders(z, f), 0);
    EXPECT_EQ(z->qkzund_loadfuncs(z, "funcs", 5, nullptr, 0), 1);
    EXPECT_EQ(z->qkzund_loadfuncs(z, "work.funcs", 10, nullptr, 0), 1);
    // A call passes no derivative area to a function without derivatives.
    double x = 3, y = 0, ders[2] = {};
    f->blocks[0]->par[1].loc.floc = &x;
    EXPECT_EQ(z->qkzund_callfuncnum(z, f, 0, &y, ders), 0);
    EXPECT_EQ(y, 9);
    int64_t n = -1;
    CMPSTRDESC *names = z->qkzund_subnms(z, nullptr, nullptr, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(std::string(names[0].text, static_cast<size_t>(names[0].len)), "sq");
}

TEST_F(ValuesTest, CompileErrorsShow) {
    start(1);
    EXPECT_NE(parse("function f(x);\n return(x +);\nendsub;\n"), 0);
    EXPECT_EQ(z->qkzund_haserrors(z), 1);
    EXPECT_EQ(z->qkzund_compfuncs(z, nullptr), 1);
    EXPECT_EQ(find("f"), nullptr);
}

TEST_F(ValuesTest, APurgeLeavesHandlesThatAnswerMinusOne) {
    start(1);
    CMPFNCH *f = compile("function sq(x);\n return(x * x);\nendsub;\n", {"sq"})[0];
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(callnum(f, 0, {4}), 16);
    qkcmp_purge_program(cmp->gcmp, 1);
    int rc = 0;
    callnum(f, 0, {4}, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(f->entry, nullptr);
    // Called below the interface, the function without code says so.
    EXPECT_EQ(cmpfncn(cmp->gcmp, nullptr, f, nullptr), -1);
    EXPECT_NE(log().find("No code generated for function sq."), std::string::npos) << log();
}

// Derivatives asked before the compile: the call writes them into the
// array it is handed, in the order of the function's derivative chain.
TEST_F(ValuesTest, DerivativesOfAFunctionFirstAndSecondOrder) {
    start(1);
    ASSERT_EQ(parse("function g(x, y);\n"
                    "  if x > 0 then r = x * y + exp(y);\n"
                    "  else r = -x * y;\n"
                    "  return(r);\n"
                    "endsub;\n"
                    "function sq(x);\n return(x * x);\nendsub;\n"
                    "function name(x) $ 4;\n return('a');\nendsub;\n"),
              0)
        << log();
    CMPFNCH *g = find("g"), *sq = find("sq"), *name = find("name");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(sq, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(z->qkzund_requestders(z, g, 2), 0) << log();
    EXPECT_EQ(z->qkzund_requestders(z, sq, 1), 0) << log();
    // Asked again: no second set of entries.
    EXPECT_EQ(z->qkzund_requestders(z, sq, 1), 0) << log();
    EXPECT_EQ(z->qkzund_getnumders(z, sq), 1);
    EXPECT_EQ(z->qkzund_requestders(z, sq, 0), -1);
    EXPECT_NE(log().find("Function derivatives requested for order < 1."), std::string::npos) << log();
    EXPECT_EQ(z->qkzund_requestders(z, name, 1), -1);
    EXPECT_NE(log().find("Function derivatives only supported for numeric return values."), std::string::npos)
        << log();
    EXPECT_EQ(z->qkzund_compfuncs(z, nullptr), 0) << log();
    g = find("g");
    sq = find("sq");

    // g: entries of set 1 (r by x, r by y), then of set 2 (each of those by
    // x and by y), read from the chain.
    const int n = z->qkzund_getnumders(z, g);
    ASSERT_EQ(n, 6);
    auto *chain = static_cast<CMPFNDER *>(z->qkzund_getlistders(z, g));
    struct Want {
        int set;
        const char *arg;
    };
    const Want order[] = {{1, "x"}, {1, "y"}, {2, "x"}, {2, "y"}, {2, "x"}, {2, "y"}};
    int i = 0;
    for (CMPFNDER *e = chain; e; e = e->next, i++) {
        ASSERT_LT(i, n);
        EXPECT_EQ(e->id, i);
        EXPECT_EQ(e->set, order[i].set);
        EXPECT_EQ(std::string(e->arg->name, static_cast<size_t>(e->arg->namelen)), order[i].arg);
    }
    auto call = [&](double x, double y, std::vector<double> &ders) {
        ders.assign(static_cast<size_t>(n), -99);
        g->blocks[0]->par[1].loc.floc = &x;
        g->blocks[0]->par[2].loc.floc = &y;
        double r = 0;
        EXPECT_EQ(z->qkzund_callfuncnum(z, g, 0, &r, ders.data()), 0) << log();
        return r;
    };
    // x > 0: r = xy + e^y; dr/dx = y, dr/dy = x + e^y; second: xx 0, xy 1,
    // yx 1, yy e^y.
    std::vector<double> d;
    EXPECT_DOUBLE_EQ(call(2, 0.5, d), 1 + std::exp(0.5));
    const double want1[] = {0.5, 2 + std::exp(0.5), 0, 1, 1, std::exp(0.5)};
    for (int k = 0; k < n; k++) EXPECT_NEAR(d[static_cast<size_t>(k)], want1[k], 1e-12) << k;
    // x <= 0: r = -xy; dr/dx = -y, dr/dy = -x; second: 0, -1, -1, 0.
    EXPECT_DOUBLE_EQ(call(-3, 0.5, d), 1.5);
    const double want2[] = {-0.5, 3, 0, -1, -1, 0};
    for (int k = 0; k < n; k++) EXPECT_NEAR(d[static_cast<size_t>(k)], want2[k], 1e-12) << k;

    // sq: d/dx x*x = 2x; a call without a derivative array still answers.
    double x = 3, y = 0, ders[1] = {-1};
    sq->blocks[0]->par[1].loc.floc = &x;
    EXPECT_EQ(z->qkzund_callfuncnum(z, sq, 0, &y, ders), 0);
    EXPECT_EQ(y, 9);
    EXPECT_EQ(ders[0], 6);
    EXPECT_EQ(callnum(sq, 0, {5}), 25);
}

}  // namespace
}  // namespace zund
