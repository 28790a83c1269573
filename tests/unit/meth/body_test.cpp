// Statements of every kind inside a METHOD: the method's function declares
// the PDV blocks and temporaries they use (arrays and their elements,
// character values, DO loops, IF/ELSE, SELECT, a host function) and runs
// them like the main program would.
#include "meth_fixture.h"

namespace {

class MethodBody : public meth::Compiler {};

TEST_F(MethodBody, StatementsOfEveryKindRunInsideAMethod) {
    start(1);
    ASSERT_EQ(parse("array a[3] a1-a3;\n"
                    "length c $ 8;\n"
                    "method M;\n"
                    "   c = 'hello';\n"
                    "   d = length(c);\n"
                    "   a[2] = 5;\n"
                    "   i = 3;\n"
                    "   a[i] = 7;\n"
                    "   do j = 1 to 3;\n"
                    "      s = sum(s, a[j]);\n"
                    "   end;\n"
                    "   if d > 2 then e = 1; else e = 0;\n"
                    "   select (d);\n"
                    "   when (5) f = 1;\n"
                    "   otherwise f = 2;\n"
                    "   end;\n"
                    "endmethod;\n"),
              0)
        << logText();
    ASSERT_EQ(generate(), 0) << logText();
    CMPRUNREQ req{};
    CMPMETHOD *m = word<CMPMETHOD *(*)(QKCMP *, const char *)>(QKCMPW_qkcmp_findmethod)(cmp, "m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(word<int (*)(QKCMP *, CMPRUNREQ *, CMPMETHOD *, int)>(QKCMPW_qkcmp_runmethod)(cmp, &req, m, 2), 0);
    EXPECT_EQ(req.errors, 0) << logText();
    EXPECT_EQ(value("d", 0), 5);
    EXPECT_EQ(value("a2", 0), 5);
    EXPECT_EQ(value("a3", 0), 7);
    EXPECT_EQ(value("s", 0), 12);
    EXPECT_EQ(value("e", 0), 1);
    EXPECT_EQ(value("f", 0), 1);
}

}  // namespace
