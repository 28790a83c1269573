// An entry function's prologue keeps the PDV block pointers its body
// names and loses the others.
#include <gtest/gtest.h>

#include <string>

#include "cgs_fixture.h"
#include "codegen/cmpentrypdvs.h"

namespace {

const char *const kScope = "   QK_EXCEPTION_SCOPE;\n";

struct Case {
    const char *what;
    std::string prologue;  // the declarations ahead of the scope line
    std::string body;      // the text after it
    std::string kept;      // the declarations that stay
};

class DropUnused : public ::testing::TestWithParam<Case> {};

TEST_P(DropUnused, KeepsExactlyTheNamedPointers) {
    const Case &c = GetParam();
    std::string text = "QKStatus main_0(cmpctxptr ctx, int nthread ) {\n" + c.prologue + kScope + c.body;
    cmpg::dropunusedpdvs(text);
    EXPECT_EQ(text, "QKStatus main_0(cmpctxptr ctx, int nthread ) {\n" + c.kept + kScope + c.body);
}

const std::string kPlain1 = "   double* pdv1 = (double*) thread->pdvs[1];\n";
const std::string kPlain6 = "   double* pdv6 = (double*) thread->pdvs[6];\n";
const std::string kStruct2 = "   struct PDVL * pdv2 = (struct PDVL *) thread->pdvs[2];\n";
const std::string kStruct9 = "   struct PDVS * pdv9 = (struct PDVS *) thread->pdvs[9];\n";
const std::string kStruct10 = "   struct PDVX * pdv10 = (struct PDVX *) thread->pdvs[10];\n";

const Case kCases[] = {
    {"a used plain pointer stays, an unused one goes", kPlain1 + kPlain6, "   pdv1[0] = 2;\n", kPlain1},
    {"structure pointers reached through members", kStruct2 + kStruct9, "   x = pdv9->_V_N;\n", kStruct9},
    {"pdv1 is not named by pdv10", kPlain1 + kStruct10, "   pdv10->a = 1;\n", kStruct10},
    {"nor by a longer identifier", kPlain1, "   init_pdv1x(thread);\n", ""},
    {"a name in a later local's initialiser counts", kPlain1 + "   double *q = pdv1 + 3;\n",
     "   *q = 1;\n", kPlain1 + "   double *q = pdv1 + 3;\n"},
    {"other lines are never touched", "   int voffset = 0;\n   double pdv6x = 0;\n", "",
     "   int voffset = 0;\n   double pdv6x = 0;\n"},
};

INSTANTIATE_TEST_SUITE_P(Prologues, DropUnused, ::testing::ValuesIn(kCases));

TEST(DropUnusedText, WithoutTheScopeLineNothingChanges) {
    std::string text = kPlain1 + kPlain6 + "   return 0;\n";
    const std::string before = text;
    cmpg::dropunusedpdvs(text);
    EXPECT_EQ(text, before);
}

TEST(DropUnusedText, DeclarationsAfterTheScopeLineStay) {
    std::string text = kScope + kPlain6;
    const std::string before = text;
    cmpg::dropunusedpdvs(text);
    EXPECT_EQ(text, before);
}

// Through the generator: the unit's main_0 declares a block's pointer
// exactly when its body names the block, and the program still runs.
class EntryPdvs : public cgs::Gen {};

TEST_F(EntryPdvs, MainDeclaresOnlyTheBlocksItNames) {
    start();
    ASSERT_TRUE(parse("x = 1;\ny = x + 2;\n")) << logText();
    auto gen = word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen);
    word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr);
    ASSERT_EQ(gen(cmp, nullptr), 0) << logText();
    CMPQKGPGM *p = cmpqkg_pgm(ctx());
    ASSERT_TRUE(p && p->imc.unit);
    size_t len = 0;
    const char *t = p->imc.cg->text(p->imc.unit, &len);
    const std::string unit(t, len);
    const size_t m = unit.find("QKStatus main_0(");
    ASSERT_NE(m, std::string::npos);
    const std::string main0 = unit.substr(m, unit.find("\n}", m) - m);
    int declared = 0;
    for (int n = 0; n < 12; n++) {
        const std::string name = "pdv" + std::to_string(n);
        const bool decl = main0.find("* " + name + " = ") != std::string::npos;
        const bool named = main0.find(name + "[") != std::string::npos || main0.find(name + "->") != std::string::npos;
        EXPECT_EQ(decl, named) << name;
        declared += decl;
    }
    EXPECT_GE(declared, 1);
    EXPECT_EQ(p->entrytext, nullptr);
}

}  // namespace
