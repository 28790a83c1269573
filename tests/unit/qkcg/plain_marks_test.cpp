// The second tier's marks on fast blocks: which bodies get the label the
// second tier moves into plain functions, and that nothing else changes.
#include "kernel/ext/qkcg/qkcgmarks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A row pairs one input with its exact expected output; what only names the row when a check
// fails.
struct Case {
    const char *what;
    const char *text;
    const char *want;  // null: the text is left as it is
};

// The mark takes its number from the jump or label after the body: a body before goto ENDB_12 gets
// QKPLAIN_12, but ENDB_4 followed by CHECKB_5 gets none. Under an if, a mark would leave the if
// governing just the empty statement, and the block would run unconditionally.
TEST(QkcgPlainMarks, MarksTheBodiesOfFastBlocks) {
    const Case cases[] = {
        {"a block, then the jump to its copy",
         "   x = 1;\n   {\n      double a = 2;\n      if ( !QK_FIN(a) ) {\n         goto CHECKB_3;\n      }\n   }\n"
         "   goto ENDB_3;\nCHECKB_3: qkchkb = 3; goto QKCHKB;\nENDB_3: ;\n",
         "   x = 1;\n   QKPLAIN_3: ; {\n      double a = 2;\n      if ( !QK_FIN(a) ) {\n         goto CHECKB_3;\n      }\n   }\n"
         "   goto ENDB_3;\nCHECKB_3: qkchkb = 3; goto QKCHKB;\nENDB_3: ;\n"},
        {"two blocks, a label between",
         "L1: ;\n{ a; }\ngoto ENDB_0;\nCHECKB_0: q;\nENDB_0: ;\n{ { b; } }\ngoto ENDB_12;\nCHECKB_12: q;\nENDB_12: ;\n",
         "L1: ;\nQKPLAIN_0: ; { a; }\ngoto ENDB_0;\nCHECKB_0: q;\nENDB_0: ;\nQKPLAIN_12: ; { { b; } }\ngoto ENDB_12;\n"
         "CHECKB_12: q;\nENDB_12: ;\n"},
        {"a body that is the branch of an if keeps its place",
         "if ( x ) { a; }\ngoto ENDB_1;\nCHECKB_1: q;\nENDB_1: ;\n", nullptr},
        {"a copy in place",
         "goto FASTB_2;\nCHECKB_2: ;\n s;\ngoto ENDB_2;\nFASTB_2: ;\n   { a; }\nENDB_2: ;\n",
         "goto FASTB_2;\nCHECKB_2: ;\n s;\ngoto ENDB_2;\nFASTB_2: ;\n   QKPLAIN_2: ; { a; }\nENDB_2: ;\n"},
        {"another block's jump", "{ a; }\ngoto ENDB_4;\nCHECKB_5: q;\n", nullptr},
        {"a literal in the body", "{ f(\"}\"); }\ngoto ENDB_1;\nCHECKB_1: q;\n", nullptr},
        {"no opening brace", "a; }\ngoto ENDB_1;\nCHECKB_1: q;\n", nullptr},
    };
    for (const Case &c : cases) {
        // The marking edits its argument in place, so each row works on a copy and c.text stays
        // intact for the comparison.
        std::string text = c.text;
        qkcgmarks::markFastBodies(text, 0);
        EXPECT_EQ(text, c.want ? c.want : c.text) << c.what;
    }
}

// The prelude holds a block of the same shape as the one after it, so only the start offset can
// explain why ENDB_9 gets no mark while ENDB_1 gets QKPLAIN_1.
TEST(QkcgPlainMarks, LeavesTheTextBeforeTheStartAlone) {
    const std::string prelude = "{ p; }\ngoto ENDB_9;\nCHECKB_9: q;\n";
    std::string text = prelude + "x;\n{ a; }\ngoto ENDB_1;\nCHECKB_1: q;\n";
    qkcgmarks::markFastBodies(text, prelude.size());
    EXPECT_EQ(text, prelude + "x;\nQKPLAIN_1: ; { a; }\ngoto ENDB_1;\nCHECKB_1: q;\n");
}

}  // namespace
