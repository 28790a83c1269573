// The in-memory C compiler extension: text, structures, bindings, compile,
// floating-point recovery, failures, and compiles from several threads.
#include "qkcg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Cg {
    QKCGInterface *f = static_cast<QKCGInterface *>(qkcgCreateExtension(nullptr, nullptr));
    QKCGUnit *u = f->createUnit(f, nullptr, nullptr);
    ~Cg() {
        f->destroyUnit(u);
        f->hdr.destroy(f);
    }
};

struct Rec {
    int32_t a;
    char skip[12];
    double d;
    char name[8];
};

extern "C" double host_twice(double x) { return 2 * x; }

TEST(Qkcg, CompilesTextWithStructuresAndBindings) {
    Cg cg;
    QKCGMember members[] = {{"d", "double %s", offsetof(Rec, d), 8},
                            {"a", "int32_t %s", offsetof(Rec, a), 4},
                            {"name", "char %s[8]", offsetof(Rec, name), 8}};
    QKCGStruct rec{"REC", sizeof(Rec), members, 3};
    ASSERT_EQ(cg.f->declareStruct(cg.u, &rec), 0u);
    ASSERT_EQ(cg.f->bindSymbol(cg.u, "host_twice", reinterpret_cast<void *>(&host_twice)), 0u);
    cg.f->addText(cg.u, 1, "double host_twice(double);", -1);
    cg.f->addFormatted(cg.u, 1, "int size_of_rec(void) { return sizeof(REC) == %d; }", (int)sizeof(Rec));
    cg.f->addText(cg.u, 1, "double main_0(REC *r) { r->name[0] = 'x'; return host_twice(r->d) + r->a; }", -1);
    QKCGImage *img = cg.f->compile(cg.u, -1, "CMPA");
    ASSERT_NE(img, nullptr) << cg.f->errorText(cg.u);
    EXPECT_GT(cg.f->codeSize(img), 0u);
    auto size_ok = reinterpret_cast<int (*)()>(cg.f->findSymbol(img, "size_of_rec"));
    auto main0 = reinterpret_cast<double (*)(Rec *)>(cg.f->findSymbol(img, "main_0"));
    ASSERT_TRUE(size_ok && main0);
    EXPECT_EQ(size_ok(), 1);
    Rec r{};
    r.a = 3;
    r.d = 1.5;
    EXPECT_EQ(main0(&r), 6.0);
    EXPECT_EQ(r.name[0], 'x');
    EXPECT_EQ(cg.f->findSymbol(img, "absent"), nullptr);
    cg.f->destroyImage(img);
}

TEST(Qkcg, PointerDirectiveHasNoPrefix) {
    Cg cg;
    cg.f->addFormatted(cg.u, 0, "(symptr)0x%p %d%%", reinterpret_cast<void *>(0xabc), 7);
    size_t len = 0;
    EXPECT_STREQ(cg.f->text(cg.u, &len), "(symptr)0xabc 7%");
}

TEST(Qkcg, MissingValuesAndFloatingPointRecovery) {
    Cg cg;
    cg.f->addText(cg.u, 1,
                  "int miss(double x) { return ZMISS(x); }\n"
                  "int divide(double x, double y, double *out) {\n"
                  "   QK_EXCEPTION_SCOPE;\n"
                  "   ON_EXCEPTION_GOTO(ERR1_1);\n"
                  "   *out = x / y;\n"
                  "   FP_SYNC(); goto PAST1_1;\n"
                  "   EXCEPTION_LABEL(ERR1_1)\n"
                  "   return 1;\n"
                  "PAST1_1:\n"
                  "   return 0;\n"
                  "}\n"
                  "int unarmed(double x, double y, double *out) {\n"
                  "   QK_EXCEPTION_SCOPE;\n"
                  "   *out = x / y; FP_SYNC(); return 0;\n"
                  "}\n",
                  -1);
    QKCGImage *img = cg.f->compile(cg.u, -1, "CMPA");
    ASSERT_NE(img, nullptr) << cg.f->errorText(cg.u);
    auto miss = reinterpret_cast<int (*)(double)>(cg.f->findSymbol(img, "miss"));
    auto divide = reinterpret_cast<int (*)(double, double, double *)>(cg.f->findSymbol(img, "divide"));
    auto unarmed = reinterpret_cast<int (*)(double, double, double *)>(cg.f->findSymbol(img, "unarmed"));
    uint64_t bits = 0xFFFFFE0000000000ull;
    double missing;
    std::memcpy(&missing, &bits, 8);
    EXPECT_EQ(miss(missing), 1);
    EXPECT_EQ(miss(NAN), 1);
    EXPECT_EQ(miss(0.0), 0);
    EXPECT_EQ(miss(INFINITY), 0);
    double out = 0;
    struct Case { double x, y; int rc; } cases[] = {{1, 2, 0}, {1, 0, 1}, {0, 0, 1}, {1e308, 1e-308, 1}, {missing, 2, 0}};
    for (const Case &c : cases) EXPECT_EQ(divide(c.x, c.y, &out), c.rc) << c.x << "/" << c.y;
    // Without an armed recovery a pending condition never jumps anywhere.
    EXPECT_EQ(unarmed(1, 0, &out), 0);
}

TEST(Qkcg, FailuresAreReported) {
    Cg cg;
    cg.f->addText(cg.u, 1, "int broken( { return }", -1);
    EXPECT_EQ(cg.f->compile(cg.u, -1, "CMPA"), nullptr);
    EXPECT_EQ(cg.f->errorKind(cg.u), QKCG_ERR_PARSE);
    EXPECT_NE(std::strlen(cg.f->errorText(cg.u)), 0u);

    QKCGStruct bad{"1bad", 8, nullptr, 0};
    EXPECT_EQ(cg.f->declareStruct(cg.u, &bad), QK_E_INVALIDARG);
    QKCGMember overlap[] = {{"a", "double %s", 0, 8}, {"b", "int %s", 4, 4}};
    QKCGStruct ov{"OV", 16, overlap, 2};
    EXPECT_EQ(cg.f->declareStruct(cg.u, &ov), QK_E_INVALIDARG);
    QKCGMember inject[] = {{"a", "int %s; } X; int evil(void) { return 1; } struct { int %s", 0, 4}};
    QKCGStruct inj{"INJ", 8, inject, 1};
    EXPECT_EQ(cg.f->declareStruct(cg.u, &inj), QK_E_INVALIDARG);
    EXPECT_EQ(cg.f->bindSymbol(cg.u, "not a name", nullptr), QK_E_INVALIDARG);
    EXPECT_EQ(cg.f->addText(nullptr, 0, "x", 1), QK_E_INVALIDARG);
}

TEST(Qkcg, CompilesFromSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    std::vector<int> results(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &results] {
            Cg cg;
            for (int round = 0; round < 5; ++round) {
                cg.f->addFormatted(cg.u, 1, "int f%d_%d(void) { return %d; }", t, round, t * 100 + round);
            }
            QKCGImage *img = cg.f->compile(cg.u, -1, "CMPA");
            if (!img) return;
            char name[32];
            std::snprintf(name, sizeof name, "f%d_4", t);
            auto fn = reinterpret_cast<int (*)()>(cg.f->findSymbol(img, name));
            results[t] = fn ? fn() : -2;
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], t * 100 + 4);
}

}  // namespace

namespace {

// Bad units that fail at different depths: inside a function after labels
// (computed and plain) were defined, inside a nested block with a local
// label, at file scope, and in the middle of a struct declaration.
constexpr const char *kBadUnits[] = {
    "int bad1(int x) { void *p = &&L1; L1: if (x) goto L2; L2: return undefined_name; }",
    "int bad2(void) { { __label__ in; in: ; } QK_EXCEPTION_SCOPE; ON_EXCEPTION_GOTO(E1); EXCEPTION_LABEL(E1) return ( }",
    "int bad3 = ;",
    "struct S { int a; double",
    "int bad5(void) { goto nowhere; }",
    "int bad6(int x) { switch (x) { case 1: return 1; case 2: return undefined_name; } return 0; }",
    "#define TWICE(a) ((a) + (a) + )\nint bad7(int x) { int y = 1; return TWICE(x); }",
};

// A good unit with labels of the same names, computed gotos and the
// recovery macros, so that stale labels of a failed unit would be hit.
constexpr const char kGoodUnit[] =
    "int good(int x) {\n"
    "   QK_EXCEPTION_SCOPE;\n"
    "   void *p = &&L1;\n"
    "   ON_EXCEPTION_GOTO(E1);\n"
    "   if (x) goto *p;\n"
    "   goto L2;\n"
    "L1: x += 10;\n"
    "L2: FP_SYNC(); goto PAST;\n"
    "   EXCEPTION_LABEL(E1)\n"
    "   return -1;\n"
    "PAST:\n"
    "   return x + 1;\n"
    "}\n"
    "int other(void) { L1: return 7; }\n"
    "int pick(int x) { int y = 0; switch (x) { case 1: y = 5; break; case 2: y = 6; break; default: y = -1; } return y; }\n";

// A unit links against its bindings, the C library routines libtcc's own
// code calls (structure copies, zero-filled locals, __builtin_memcpy and
// __builtin_memset) and libtcc's helpers, never the whole C library: a name
// none of those supply fails the compile, naming the symbol.
TEST(Qkcg, LinksWithoutTheSystemLibrary) {
    struct Case {
        const char *text;
        const char *undefined;  // null: the unit links and f(3) == want
        double want;
    } cases[] = {
        {"struct S { char b[300]; double v; };\n"
         "double f(double x) { struct S a = {0}; struct S b; a.v = x; b = a; return b.v + b.b[7]; }",
         nullptr, 3},
        {"double f(double x) { char a[64], b[64]; __builtin_memset(a, 1, 64); __builtin_memcpy(b, a, 64);\n"
         "   return x + b[63]; }",
         nullptr, 4},
        // A double to an unsigned 64-bit integer and back: helpers of libtcc.
        {"double f(double x) { unsigned long u = (unsigned long)(x * 1e18); return (double)(u / 1000000000000000000UL); }",
         nullptr, 3},
        {"unsigned long strlen(const char *); double f(double x) { return x + strlen(\"ab\"); }", "strlen", 0},
        {"double floor(double); double f(double x) { return floor(x); }", "floor", 0},
    };
    for (const Case &c : cases) {
        Cg cg;
        cg.f->addText(cg.u, 1, c.text, -1);
        QKCGImage *img = cg.f->compile(cg.u, -1, "CMPA");
        if (c.undefined) {
            EXPECT_EQ(img, nullptr) << c.text;
            EXPECT_EQ(cg.f->errorKind(cg.u), QKCG_ERR_OTHER) << c.text;
            EXPECT_NE(std::strstr(cg.f->errorText(cg.u), c.undefined), nullptr) << cg.f->errorText(cg.u);
            continue;
        }
        ASSERT_NE(img, nullptr) << c.text << ": " << cg.f->errorText(cg.u);
        auto fn = reinterpret_cast<double (*)(double)>(cg.f->findSymbol(img, "f"));
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn(3), c.want) << c.text;
    }
}

// A failed compile must leave the compiler sound: every later compile in
// the process, on a fresh unit or on the same one, works.
TEST(Qkcg, CompileAfterFailedCompile) {
    for (int round = 0; round < 4; ++round) {
        for (const char *bad : kBadUnits) {
            {
                Cg cg;
                cg.f->addText(cg.u, 1, bad, -1);
                EXPECT_EQ(cg.f->compile(cg.u, -1, "CMPA"), nullptr) << bad;
                EXPECT_EQ(cg.f->errorKind(cg.u), QKCG_ERR_PARSE) << bad;
                EXPECT_NE(std::strlen(cg.f->errorText(cg.u)), 0u) << bad;
            }
            Cg cg;
            cg.f->addText(cg.u, 1, kGoodUnit, -1);
            QKCGImage *img = cg.f->compile(cg.u, -1, "CMPA");
            ASSERT_NE(img, nullptr) << "after " << bad << ": " << cg.f->errorText(cg.u);
            EXPECT_EQ(cg.f->errorKind(cg.u), 0);
            auto good = reinterpret_cast<int (*)(int)>(cg.f->findSymbol(img, "good"));
            auto other = reinterpret_cast<int (*)()>(cg.f->findSymbol(img, "other"));
            ASSERT_TRUE(good && other);
            EXPECT_EQ(good(0), 1);
            EXPECT_EQ(good(1), 12);
            EXPECT_EQ(other(), 7);
            auto pick = reinterpret_cast<int (*)(int)>(cg.f->findSymbol(img, "pick"));
            ASSERT_TRUE(pick);
            EXPECT_EQ(pick(1), 5);
            EXPECT_EQ(pick(2), 6);
            EXPECT_EQ(pick(3), -1);
        }
    }
}

// The same unit compiled again after its text failed once: the error text
// of the failure does not linger into the successful compile.
TEST(Qkcg, SameUnitFailsThenCompiles) {
    Cg cg;
    QKCGInterface *f = cg.f;
    QKCGUnit *bad = f->createUnit(f, nullptr, nullptr);
    f->addText(bad, 1, kBadUnits[0], -1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->compile(bad, -1, "CMPA"), nullptr);
        f->addText(cg.u, 1, i == 0 ? kGoodUnit : "", -1);
        QKCGImage *img = f->compile(cg.u, -1, "CMPA");
        ASSERT_NE(img, nullptr) << f->errorText(cg.u);
        EXPECT_STREQ(f->errorText(cg.u), "");
    }
    f->destroyUnit(bad);
}

// Generated code reaches PDV cells through pointer variables because libtcc
// mis-encodes some accesses to a constant absolute address above 4 GiB:
// a plain load goes through a 64-bit register (movabs) and works, but a
// store, and a load folded into another instruction as its memory operand
// (arithmetic or a comparison with a literal), keep only the low 32 bits of
// the address.  The test pins
// down both halves so a libtcc that changes either shows up here (and
// kernel/README.md's qkcg section is then to be brought up to date).
double g_cells[4] = {2.5, 0, 0, 0};

// Runs fn in a child process: true when it returned true, false when it
// returned false or died (a store through a truncated address faults).
bool works_in_child(bool (*fn)()) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The child's fault reports (a sanitizer's, say) are not the test's output.
        if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(2);
        _exit(fn() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double (*g_load_abs)();
double (*g_load_abs_sum)(double);
void (*g_store_abs)(double);
int (*g_less_abs)();
double (*g_twice_abs)();
double (*g_load_ptr)();
void (*g_store_ptr)(double);

TEST(Qkcg, ConstantAddressAccess) {
    if (reinterpret_cast<uintptr_t>(&g_cells[0]) >> 32 == 0) GTEST_SKIP() << "the cells lie below 4 GiB";
    Cg cg;
    void *c0 = &g_cells[0], *c1 = &g_cells[1], *c2 = &g_cells[2];
    cg.f->addFormatted(cg.u, 1,
                       "double load_abs(void) { return *(double *)0x%p; }\n"
                       "double load_abs_sum(double y) { return *(double *)0x%p + y; }\n"
                       "void store_abs(double v) { *(double *)0x%p = v; }\n"
                       "int less_abs(void) { return *(double *)0x%p < 3.0; }\n"
                       "double twice_abs(void) { return 2.0 * *(double *)0x%p; }\n"
                       "double load_ptr(void) { double *p = (double *)0x%p; return *p; }\n"
                       "void store_ptr(double v) { double *p = (double *)0x%p; *p = v; }",
                       c0, c0, c1, c0, c0, c0, c2);
    QKCGImage *img = cg.f->compile(cg.u, -1, "CMPA");
    ASSERT_NE(img, nullptr) << cg.f->errorText(cg.u);
    g_load_abs = reinterpret_cast<double (*)()>(cg.f->findSymbol(img, "load_abs"));
    g_load_abs_sum = reinterpret_cast<double (*)(double)>(cg.f->findSymbol(img, "load_abs_sum"));
    g_store_abs = reinterpret_cast<void (*)(double)>(cg.f->findSymbol(img, "store_abs"));
    g_less_abs = reinterpret_cast<int (*)()>(cg.f->findSymbol(img, "less_abs"));
    g_twice_abs = reinterpret_cast<double (*)()>(cg.f->findSymbol(img, "twice_abs"));
    g_load_ptr = reinterpret_cast<double (*)()>(cg.f->findSymbol(img, "load_ptr"));
    g_store_ptr = reinterpret_cast<void (*)(double)>(cg.f->findSymbol(img, "store_ptr"));
    ASSERT_TRUE(g_load_abs && g_load_abs_sum && g_store_abs && g_less_abs && g_twice_abs && g_load_ptr && g_store_ptr);

    // Through a pointer variable everything works: what generated code does.
    EXPECT_EQ(g_load_ptr(), 2.5);
    g_store_ptr(4.25);
    EXPECT_EQ(g_cells[2], 4.25);
    // A plain load of a double from a constant address works.
    EXPECT_EQ(g_load_abs(), 2.5);
    EXPECT_EQ(g_load_abs_sum(1.0), 3.5);
    // A store to a constant address, and a load that the compiler folds
    // into an arithmetic or comparison instruction (the constant address
    // as the second operand, as it chooses for a literal on the other
    // side), do not.
    EXPECT_FALSE(works_in_child([] {
        g_store_abs(7.0);
        return g_cells[1] == 7.0;
    })) << "stores to constant addresses work now: update kernel/README.md";
    EXPECT_FALSE(works_in_child([] { return g_less_abs() == 1; }))
        << "comparisons with constant addresses work now: update kernel/README.md";
    EXPECT_FALSE(works_in_child([] { return g_twice_abs() == 5.0; }))
        << "arithmetic on constant addresses works now: update kernel/README.md";
}

}  // namespace
