// The in-memory C compiler extension: text, structures, bindings, compile,
// floating-point recovery, failures, and compiles from several threads.
#include "qkcg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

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
