// An entry function sets its stack-trace frame where its body first needs
// it: after the fast blocks and stores of constants it opens with whose
// code calls nothing that reads a frame, in its prologue when anything ahead
// of its statements may read it, and not at all when its blocks and stores
// are all it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cgs_fixture.h"
#include "codegen/cmpentryframe.h"

namespace {

const std::string kFrame = cmpg::kEntryFrameSet;
const std::string kMark = cmpg::kEntryFrameMark;
const std::string kDecls = "QKStatus main_0(cmpctxptr ctx, int nthread, cmpthrdptr thread ) {\n   int rc = 0;\n\n\n";
const std::string kAssert = "   /* ASSERT handler --------------- */\n";

struct PlaceCase {
    const char *what;
    std::string prologue, body;
    bool marked;
    bool placed;                     // placeframe's answer
    std::string prologueafter, bodyafter;
};

class PlaceFrame : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceFrame, MovesTheFrameOrLeavesTheTextAlone) {
    const PlaceCase &c = GetParam();
    std::string text = c.prologue + c.body;
    size_t prologue = c.prologue.size();
    EXPECT_EQ(cmpg::placeframe(text, prologue, c.marked), c.placed);
    EXPECT_EQ(text, c.prologueafter + c.bodyafter);
    EXPECT_EQ(prologue, c.prologueafter.size());
}

const std::string kBlock = "   { pdv1[0] = 2.; }\n";
const std::string kPut = "   CMPPUT(thread,1,0,0);\n";

const PlaceCase kPlaceCases[] = {
    {"the frame goes to the mark", kDecls + "\n\n" + kFrame + "\n\n\n", kBlock + kMark + kPut, true, true,
     kDecls + "\n\n" + "\n\n\n", kBlock + kFrame + kPut},
    {"without a mark it goes", kDecls + "\n\n" + kFrame + "\n\n\n", kBlock, false, true, kDecls + "\n\n" + "\n\n\n",
     kBlock},
    {"a mark at the body's start", kDecls + kFrame + "\n\n\n", kMark + kPut, true, true, kDecls + "\n\n\n",
     kFrame + kPut},
    {"text after the frame keeps it where it is", kDecls + kFrame + kAssert + "\n\n\n", kMark + kPut, true, false,
     kDecls + kFrame + kAssert + "\n\n\n", kMark + kPut},
    {"a mark asked for and not written keeps it too", kDecls + kFrame + "\n\n\n", kBlock, true, false,
     kDecls + kFrame + "\n\n\n", kBlock},
    {"a prologue without the frame", kDecls, kMark + kPut, true, false, kDecls, kMark + kPut},
};

INSTANTIATE_TEST_SUITE_P(Texts, PlaceFrame, ::testing::ValuesIn(kPlaceCases));

// Through the generator, whole programs: where main_0 sets its frame.
struct ProgramCase {
    const char *what;
    const char *options;
    const char *source;
    bool sets;           // main_0 sets its frame (and clears it at its end)
    const char *after;   // text ahead of the frame ("": none needed)
    const char *before;  // the first text that may read it ("": none)
};

class EntryFrame : public cgs::Gen, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(EntryFrame, SetsItsFrameWhereItsBodyFirstNeedsIt) {
    const ProgramCase &c = GetParam();
    start(c.options);
    ASSERT_TRUE(parse(c.source)) << logText();
    const std::string main0 = mainentry();
    ASSERT_FALSE(main0.empty());
    EXPECT_EQ(cmpqkg_pgm(ctx())->framelate, cmpg::kFrameInPrologue);
    // An entry gets its thread record from its caller.
    EXPECT_EQ(main0.rfind("QKStatus main_0(cmpctxptr ctx, int nthread, cmpthrdptr thread ) {", 0), 0u) << main0;
    if (std::getenv("CGS_DEBUG")) std::fprintf(stderr, "%s\n", main0.c_str());
    EXPECT_EQ(main0.find(kMark), std::string::npos) << main0;
    const size_t frame = main0.find("thread->stack_trace = &stack_trace;");
    const bool clears = main0.find("thread->stack_trace = 0;") != std::string::npos;
    EXPECT_EQ(frame != std::string::npos, c.sets) << main0;
    // Blocks ahead of the frame store no statement number (nothing reads it).
    EXPECT_EQ(main0.substr(0, frame).find("stack_trace.stnum ="), std::string::npos) << main0;
    EXPECT_EQ(clears, c.sets) << main0;
    if (!c.sets) return;
    // The frame is whole where it is set (a profiled program's has a line
    // more, written in its prologue as always).
    if (!c.options) {
        EXPECT_NE(main0.find(kFrame), std::string::npos) << main0;
    }
    if (*c.after) {
        const size_t after = main0.find(c.after);
        ASSERT_NE(after, std::string::npos) << c.after << "\n" << main0;
        EXPECT_LT(after, frame) << main0;
    }
    if (*c.before) {
        const size_t before = main0.find(c.before);
        ASSERT_NE(before, std::string::npos) << c.before << "\n" << main0;
        EXPECT_LT(frame, before) << main0;
    }
}

const ProgramCase kProgramCases[] = {
    {"arithmetic alone never sets it", nullptr, "x = 2;\ny = x * 3;\nz = y / x - 1;\n", false, "", ""},
    {"nor SQRT, EXP and the LOGs", nullptr, "x = 2;\ny = sqrt(x) + exp(x) + log(x) + log10(x);\n", false, "", ""},
    {"nor declarations among them", nullptr, "array a[3] a1-a3;\nx = 2;\ny = x * 3;\nlength s $ 4;\nz = y - x;\n", false, "", ""},
    {"a store of a constant alone never sets it", nullptr, "x = 2;\n", false, "", ""},
    {"nor several of them", nullptr, "s = 0;\nt = 1.5;\nu = -2;\n", false, "", ""},
    {"a statement after stores of constants sets it ahead of its text", nullptr, "x = 2;\nput x=;\n", true,
     "pdv1[0] = ", "stack_trace.stnum = 2;"},
    {"a store of a missing value sets it", nullptr, "x = .;\n", true, "", "stack_trace.stnum = 1;"},
    {"a statement after the blocks sets it ahead of its text", nullptr, "x = 2;\ny = x * 3;\nput y=;\n", true,
     "ENDB_0: ;", "stack_trace.stnum = 3;"},
    {"a labelled statement after them", nullptr, "x = 2;\ny = x * 3;\nlbl: z = y + 1;\n", true, "ENDB_0: ;", "lbl:"},
    {"an IF after them", nullptr, "x = 2;\ny = x * 3;\nif y > x then z = y / x;\n", true, "ENDB_0: ;",
     "stack_trace.stnum = 3;"},
    {"a first statement that is no block sets it first", nullptr, "put 'a';\nx = 2;\ny = x * 3;\n", true, "",
     "stack_trace.stnum = 1;"},
    {"a block that stores an element sets it ahead of the block", nullptr,
     "array a[3] a1-a3;\nx = 2;\na[2] = x * 3;\n", true, "", "qkw"},
    {"a profiled program in its prologue", "PROFILE", "x = 2;\ny = x * 3;\n", true, "", "FASTB_0"},
    {"a program with ASSERT in its prologue", nullptr, "x = 2;\ny = x * 3;\ncall assert(y > 1, 'no');\n", true, "",
     "FASTB_0"},
};

INSTANTIATE_TEST_SUITE_P(Programs, EntryFrame, ::testing::ValuesIn(kProgramCases));

}  // namespace
