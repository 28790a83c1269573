// An entry function's prologue keeps the PDV block pointers its body
// names and loses the others.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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
    const std::string main0 = mainentry();
    ASSERT_FALSE(main0.empty());
    CMPQKGPGM *p = cmpqkg_pgm(ctx());
    int declared = 0;
    for (int n = 0; n < 12; n++) {
        const std::string name = "pdv" + std::to_string(n);
        const bool decl = main0.find("* " + name + " = ") != std::string::npos;
        const bool named = main0.find(name + "[") != std::string::npos || main0.find(name + "->") != std::string::npos;
        EXPECT_EQ(decl, named) << name << "\n" << main0;
        declared += decl;
    }
    EXPECT_GE(declared, 1);
    EXPECT_EQ(p->entrytext, nullptr);
}

}  // namespace

namespace {

// The other locals of an entry's prologue: a line goes exactly when the rest
// of the text never names its local; FP_SYNC() and FP_SYNC_END(l) go when no
// ON_EXCEPTION_GOTO can set the label they read.
struct LocalCase {
    const char *what;
    std::string prologue;  // the locals
    std::string body;      // the text after them
    std::string kept;      // the prologue after
    std::string bodyafter; // the body after
};

const std::string kThread = std::string(cmpg::kEntryThreadDecl) + "\n";
const std::string kDer = std::string(cmpg::kEntryDerDecl) + "\n";
const std::string kVoff = std::string(cmpg::kEntryVoffsetDecl) + "\n";
const std::string kChkb = std::string(cmpg::kEntryChkbDecl) + "\n";
const std::string kIncode = std::string(cmpg::kEntryIncodeDecl) + "\n";
const std::string kFders = std::string(cmpg::kEntryFuncdersDecl) + "\n";
const std::string kScopeL = std::string(cmpg::kEntryScopeDecl) + "\n";

class DropLocals : public ::testing::TestWithParam<LocalCase> {};

TEST_P(DropLocals, KeepsExactlyTheNamedLocals) {
    const LocalCase &c = GetParam();
    std::string text = c.prologue + c.body;
    cmpg::dropunusedlocals(text, c.prologue.size());
    EXPECT_EQ(text, c.kept + c.bodyafter);
}

const LocalCase kLocalCases[] = {
    {"unused locals go, used ones stay", kThread + kDer + kVoff + kChkb + kIncode + kFders,
     "   pdv1[0] = thread->x + voffset;\n", kThread + kVoff, "   pdv1[0] = thread->x + voffset;\n"},
    {"a name in another declaration's initialiser keeps it while that stays", kThread + kDer,
     "   if (_der_) x = 1;\n", kThread + kDer, "   if (_der_) x = 1;\n"},
    {"and goes with it", kThread + kDer, "   x = 1;\n", "", "   x = 1;\n"},
    {"longer identifiers and members are no use", kIncode + kChkb,
     "   t->prev_incodestream2 = qkchkb_x;\n", "", "   t->prev_incodestream2 = qkchkb_x;\n"},
    {"the dispatch of checked copies keeps qkchkb", kChkb,
     "CHECKB_1: qkchkb = 1; goto QKCHKB;\n", kChkb, "CHECKB_1: qkchkb = 1; goto QKCHKB;\n"},
    {"without ON_EXCEPTION_GOTO the syncs and the scope go", kScopeL,
     "   FP_SYNC();\n   FP_SYNC(); goto STMTEND_2;\n   FP_SYNC_END(ERR2_0); goto PAST2_0;\n   FP_SYNC_TO(ERR2_0);\n", "",
     "   ;\n   ; goto STMTEND_2;\n   ; goto PAST2_0;\n   FP_SYNC_TO(ERR2_0);\n"},
    {"an exception label keeps the scope", kScopeL, "   FP_SYNC();\n   EXCEPTION_LABEL(ERR2_0)\n", kScopeL,
     "   ;\n   EXCEPTION_LABEL(ERR2_0)\n"},
    {"and so does one written out, whose disarming arms nothing", kScopeL,
     "   FP_SYNC();\n   FP_SYNC_END(ERR2_0); goto PAST2_0;\n   ERR2_0: qk_exc_label__ = 0;\n", kScopeL,
     "   ;\n   ; goto PAST2_0;\n   ERR2_0: qk_exc_label__ = 0;\n"},
    {"with ON_EXCEPTION_GOTO everything stays", kScopeL,
     "   ON_EXCEPTION_GOTO(ERR2_0);\n   FP_SYNC();\n   FP_SYNC_END(ERR2_0);\n", kScopeL,
     "   ON_EXCEPTION_GOTO(ERR2_0);\n   FP_SYNC();\n   FP_SYNC_END(ERR2_0);\n"},
    {"a declaration after the prologue is not touched", "", kDer + "   x = 1;\n", "", kDer + "   x = 1;\n"},
};

INSTANTIATE_TEST_SUITE_P(Prologues, DropLocals, ::testing::ValuesIn(kLocalCases));

// The names are found in the body a block of bytes at a time: each spelling
// at every place around a block's edges and the text's end, in high bytes
// too, is a use exactly when it is the name as an identifier of its own.
TEST(DropLocalsText, NamesFoundWhereverTheyFall) {
    struct Spelling {
        const char *text;
        bool use;
    };
    const Spelling kSpellings[] = {
        {"thread", true},       {"(thread)", true},    {"xthread", false},        {"thread2", false},
        {"_thread", false},     {"thread_", false},    {"\xc3\xa9thread\xc3\xa9", true},
        {"2thread", false},     {"THREAD", false},     {"prev_incodestream", true}, {"prev_incodestreamx", false},
    };
    for (const Spelling &sp : kSpellings) {
        for (size_t lead = 0; lead < 40; lead++) {
            for (const char *tail : {"", ";\n", " + x[1] + y[2] + z[3];\n"}) {
                const std::string body = std::string(lead, lead % 3 ? ' ' : 'a') + (lead % 3 ? "" : " ") + sp.text + tail;
                const bool incode = std::string_view(sp.text).find("prev_") != std::string_view::npos;
                const std::string &decl = incode ? kIncode : kThread;
                std::string text = decl + body;
                cmpg::dropunusedlocals(text, decl.size());
                EXPECT_EQ(text, (sp.use ? decl : std::string()) + body)
                    << sp.text << " after " << lead << " bytes, then \"" << tail << "\"";
            }
        }
    }
}

// Through the generator, whole programs: main_0 declares each of these
// locals exactly when the rest of its text names it, and the programs that
// need them (derivatives, lags, fast blocks with checked copies, exception
// blocks) still have them.
class EntryLocals : public cgs::Gen, public ::testing::WithParamInterface<const char *> {};

TEST_P(EntryLocals, MainDeclaresOnlyTheLocalsItNames) {
    start();
    ASSERT_TRUE(parse(GetParam())) << logText();
    const std::string main0 = mainentry();
    ASSERT_FALSE(main0.empty());
    if (std::getenv("CGS_DEBUG")) std::fprintf(stderr, "%s\n", main0.c_str());
    struct Local {
        const char *decl, *name;
    };
    for (const Local &l : {Local{cmpg::kEntryDerDecl, "_der_"}, Local{cmpg::kEntryVoffsetDecl, "voffset"},
                           Local{cmpg::kEntryChkbDecl, "qkchkb"}, Local{cmpg::kEntryIncodeDecl, "prev_incodestream"},
                           Local{cmpg::kEntryFuncdersDecl, "_funcders"}}) {
        auto count = [&](const std::string &in) {
            size_t n = 0;
            for (size_t at = in.find(l.name); at != std::string::npos; at = in.find(l.name, at + 1)) n++;
            return n;
        };
        const bool declared = main0.find(l.decl) != std::string::npos;
        const size_t uses = count(main0) - (declared ? count(l.decl) : 0);
        EXPECT_EQ(declared, uses > 0) << l.name << "\n" << main0;
    }
    const bool scope = main0.find(cmpg::kEntryScopeDecl) != std::string::npos;
    const bool needs = main0.find(": qk_exc_label__ = 0;") != std::string::npos || main0.find("FP_SYNC(") != std::string::npos;
    EXPECT_EQ(scope, needs) << main0;
}

INSTANTIATE_TEST_SUITE_P(Programs, EntryLocals,
                         ::testing::Values("x = 1;\ny = x + 2;\n",
                                           "name = 'Ann';\nif x > 3 and name = 'Bob' then r = 1;\n",
                                           "y = x / z;\nlink l;\nstop;\nl: w = lag(y);\nreturn;\n",
                                           "function f(a); return(a * a); endsub;\nx = f(2);\n",
                                           "do i = 1 to 10; s = s + sqrt(i); end;\n"));

}  // namespace
