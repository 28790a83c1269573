// Array operands, element targets and the array errors, on arrays made
// directly in the symbol table (declaration statements are another group's).
#include <string>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "tests/unit/front_b/fb_fixture.h"

namespace {

// Builds arrays by hand from ordinary variable symbols. Since the elements have names of their
// own, such as num2, the tests can look them up with sym() and see which flags a statement set on
// them.
class ExprArrays : public fb::Compiler {
protected:
    // A one-dimensional array of n elements named name1..namen.
    CMPSYM *makearray(const char *name, int n, char type, int64_t len) {
        CMPSYM *a = cmpsymd(name, (int64_t)std::strlen(name), 'a', type, ctx());
        CMPARRAY *d = cmparay(cs());
        auto **els = static_cast<CMPSYM **>(cmpalloc(cs(), cs()->mainpool, sizeof(CMPSYM *) * (size_t)n, QK_ZEROFILL, 0));
        for (int i = 0; i < n; ++i) {
            // Element names count from 1 while the symbol list counts from 0, so els[0] is num1
            // and els[2] is num3.
            std::string en = std::string(name) + std::to_string(i + 1);
            els[i] = cmpsymd(en.data(), (int64_t)en.size(), 'v', type, ctx());
            els[i]->size = len;
        }
        // With one dimension the total count and dim[0] must agree; for num both are 3.
        d->n = (uint64_t)n;
        d->ndim = 1;
        d->dim[0] = (uint64_t)n;
        d->type = type;
        d->symlist = els;
        d->elemlen = (int16_t)len;
        a->value = d;
        // The array symbol carries the element length too: the text form of an operation prints
        // the symbol's size, which gives chr:c10.
        a->size = len;
        return a;
    }
    // The base SetUp has to come first, because makearray takes its memory and symbols from the
    // running compiler.
    void SetUp() override {
        fb::Compiler::SetUp();
        makearray("num", 3, 'n', 8);
        makearray("chr", 3, 'c', 10);
    }
};

struct ArrayCase {
    const char *name;
    const char *source;
    const char *lastops;  // "" when the compile fails
    const char *log;
};

// A row's text reads code, then slots. Code 298 has result, array, subscript; 300 has array,
// subscript, value; 301 puts the value ahead of the subscript. In ComputedSubscript, x + 1 goes
// into ##dbl1 first and 298 then uses that temporary as its subscript.
const ArrayCase kArrayCases[] = {
    {"Reference", "y = num[2];", "298 y:n num:n 2:n", ""},
    {"CharacterReference", "c = chr[1];", "299 c:c10 chr:c10 1:n", ""},
    {"Target", "num[2] = 5;", "300 num:n 2:n 5:n", ""},
    {"CharacterTargetValueFirst", "chr[2] = 'x';", "301 chr:c10 'x':c1 2:n", ""},
    {"SumIntoElement", "num[1] + 1;", "302 num:n 1:n 1:n", ""},
    {"ComputedSubscript", "y = num[x + 1];", "32 ##dbl1:n x:n 1:n; 298 y:n num:n ##dbl1:n", ""},
    {"CharacterSubscriptConverted", "s = '1'; y = num[s];", "4 ##dbl1:n s:c1; 298 y:n num:n ##dbl1:n",
     "NOTE: Character value converted to numeric.\n"},
    {"DimOfArray", "y = DIM(num);", "303 y:n num:n", ""},
    {"TooManySubscripts", "y = num[1, 2];", "",
     "ERROR: The array 'num' has only 1 dimensions, but there are 2 subscripts in the subscript operation.\n"},
    {"CharacterArraySum", "chr[1] + 1;", "", "ERROR: The character array 'chr' cannot be the result of the SUM statement.\n"},
    {"ArrayAsArgument", "y = SQRT(num);", "", "ERROR: The array 'num' cannot be an argument of the 'SQRT' operation.\n"},
    {"ArgumentMustBeArray", "y = DIM(x);", "", "ERROR: Argument number 1 to the DIM function must be an array.\n"},
    {"ArrayIntoElement", "num[1] = num;", "", "ERROR: The array 'num' cannot be assigned to element of array 'num'.\n"},
    {"ArrayCondition", "IF num THEN y = 1;", "", "ERROR: The array num cannot be the result of an expression.\n"},
    {"ArrayIntoVariable", "y = num;", "", "ERROR: The array 'num' cannot be assigned to a non-array symbol.\n"},
    {"ArrayAsResult", "num = 1;", "", "ERROR: The array num cannot be the result of the '=' operation.\n"},
    {"ExpressionIntoArray", "num = x + 1;", "", "ERROR: The array num cannot be the result of the '=' operation.\n"},
};

class ExprArrayCases : public ExprArrays, public ::testing::WithParamInterface<ArrayCase> {};

TEST_P(ExprArrayCases, Builds) {
    const ArrayCase &c = GetParam();
    int rc = compile(c.source);
    // The log is compared before the branch, so a successful row also fails on an unexpected note,
    // and a failing row must give its exact error.
    EXPECT_EQ(alllog(), c.log);
    if (*c.lastops) {
        EXPECT_EQ(rc, 0);
        std::vector<std::string> v = ops();
        ASSERT_FALSE(v.empty());
        // Only the last statement with operations counts: CharacterSubscriptConverted first
        // assigns s, and that statement's operation is not compared.
        EXPECT_EQ(v.back(), c.lastops);
    } else {
        EXPECT_NE(rc, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExprArrayCases, ::testing::ValuesIn(kArrayCases),
                         [](const ::testing::TestParamInfo<ArrayCase> &i) { return std::string(i.param.name); });

// A literal subscript picks its element at compile time, so the store marks num2 and the read
// marks num3; num1 serves as the untouched neighbour for both flags.
TEST_F(ExprArrays, LiteralSubscriptMarksOnlyThatElement) {
    ASSERT_EQ(compile("num[2] = 5; y = num[3];"), 0) << alllog();
    EXPECT_TRUE(sym("num2")->flag1 & SYM_F1_DEF);
    EXPECT_FALSE(sym("num1")->flag1 & SYM_F1_DEF);
    EXPECT_TRUE(sym("num3")->flag1 & SYM_F1_REF);
    EXPECT_FALSE(sym("num1")->flag1 & SYM_F1_REF);
}

// The value of x is unknown at compile time and the store could reach any element, so the three of
// them must count as defined.
TEST_F(ExprArrays, ComputedSubscriptMarksTheWholeArray) {
    ASSERT_EQ(compile("num[x] = 5;"), 0) << alllog();
    for (const char *e : {"num1", "num2", "num3"}) EXPECT_TRUE(sym(e)->flag1 & SYM_F1_DEF) << e;
}

// Although the subscript is the literal 1, retention covers the whole array, unlike the DEF flag
// of a plain store. The test checks the count of initial values, not the value itself.
TEST_F(ExprArrays, SumIntoElementRetainsTheArrayWithZero) {
    ASSERT_EQ(compile("num[1] + x;"), 0) << alllog();
    for (const char *e : {"num1", "num2", "num3"}) {
        CMPSYM *s = sym(e);
        EXPECT_TRUE(s->flag1 & SYM_F1_RET) << e;
        EXPECT_EQ(s->ninit, 1) << e;
    }
}

// The two literals need just 2 characters, yet the temporary is c10, the element length of chr,
// because it is sized for the target.
TEST_F(ExprArrays, CharacterTemporaryTakesTheLongestElement) {
    ASSERT_EQ(compile("chr[1] = 'a' || 'b';"), 0) << alllog();
    std::vector<std::string> v = ops();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.back(), "35 ##chr1:c10 'a':c1 'b':c1; 301 chr:c10 ##chr1:c10 1:n");
}

}  // namespace
