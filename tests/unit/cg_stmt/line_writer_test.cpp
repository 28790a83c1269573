// The line buffer's ended lines (cmpg::endline): a run of operations that
// ends its lines in the buffer must hand on exactly the text that a flush
// after each operation hands on, whatever comes between them (text of
// another writer, flushes with and without a line end, a forced line end,
// a line longer than the buffer, an operation that writes nothing).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codegen/cmpgstmt.h"

namespace {

// One step of a writer: 'w' writes text, 'e' ends an operation's line
// (endline, or flush where each operation flushes), 'f' flushes, 'z'
// flushes without a line end, 'F' forces a line end.
struct Step {
    char what;
    std::string text;
};

struct Case {
    const char *name;
    std::vector<Step> steps;
    const char *expected;
};

// What the steps hand on, each operation's line ended in the buffer
// (batched) or flushed at once.
std::string handedon(const std::vector<Step> &steps, bool batched) {
    auto p = std::make_unique<CMPQKGPGM>();
    CMPGSTEXT x;
    std::string out;
    x.capture = &out;
    p->gs.stmtext = &x;
    for (const Step &s : steps) {
        switch (s.what) {
        case 'w': cmpg::text(p.get(), s.text.data(), s.text.size()); break;
        case 'e': batched ? cmpg::endline(p.get()) : cmpg::flush(p.get()); break;
        case 'f': cmpg::flush(p.get()); break;
        case 'z': cmpg::flush(p.get(), 0); break;
        case 'F': cmpqkg_gflush(p.get(), 1); break;
        }
    }
    cmpg::flush(p.get(), 0);
    p->gs.stmtext = nullptr;
    return out;
}

const std::string kLong(300, 'x');  // longer than the line buffer
const std::string kLongHandedOn = "a;\n" + kLong + "\nb\n";

const Case kCases[] = {
    {"OneLinePerOperation", {{'w', "a = b;\n"}, {'e', ""}, {'w', "c = d;\n"}, {'e', ""}}, "a = b;\n\nc = d;\n\n"},
    {"OperationWritingNothing", {{'w', "a;\n"}, {'e', ""}, {'e', ""}, {'e', ""}, {'w', "b;"}, {'e', ""}}, "a;\n\nb;\n"},
    {"NothingWrittenAtAll", {{'e', ""}, {'f', ""}, {'e', ""}}, ""},
    {"FlushAfterEndedLinesAddsNoLineEnd", {{'w', "a;"}, {'e', ""}, {'f', ""}, {'w', "b;"}, {'e', ""}}, "a;\nb;\n"},
    {"FlushOfTextAfterEndedLines", {{'w', "a;"}, {'e', ""}, {'w', "L:"}, {'f', ""}}, "a;\nL:\n"},
    {"FlushWithoutLineEnd", {{'w', "a;"}, {'e', ""}, {'w', "b"}, {'z', ""}, {'w', "c"}, {'e', ""}}, "a;\nbc\n"},
    {"ForcedLineEnd", {{'w', "a;"}, {'e', ""}, {'F', ""}, {'F', ""}}, "a;\n\n\n"},
    {"LineLongerThanTheBuffer", {{'w', "a;"}, {'e', ""}, {'w', kLong}, {'e', ""}, {'e', ""}, {'w', "b"}, {'e', ""}},
     kLongHandedOn.c_str()},
    {"ManyLinesFillTheBuffer", {}, nullptr},  // steps made by the test
};

class LineWriter : public ::testing::TestWithParam<Case> {};

TEST_P(LineWriter, HandsOnWhatAFlushPerOperationHandsOn) {
    std::vector<Step> steps = GetParam().steps;
    if (steps.empty())
        for (int i = 0; i < 100; i++) {
            steps.push_back({'w', "_V___dbl" + std::to_string(i) + " = pdv1[0] + qkc_1;\n"});
            steps.push_back({'e', ""});
            if (i % 7 == 0) steps.push_back({'e', ""});
        }
    const std::string batched = handedon(steps, true);
    EXPECT_EQ(batched, handedon(steps, false));
    if (GetParam().expected) EXPECT_EQ(batched, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, LineWriter, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

}  // namespace
