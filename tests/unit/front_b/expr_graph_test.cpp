// The operations that expressions build: codes, operand slots, result types
// and lengths, folded literals and conversions, one row a source text.
#include <string>

#include "qkeaa.h"
#include "tests/unit/front_b/fb_fixture.h"

namespace {

// One source text and what it must build. The source may hold several statements, the earlier ones
// often there to give a variable its type, and lastops then describes the last statement that
// built operations.
struct GraphCase {
    const char *name;
    const char *source;
    const char *lastops;  // operations of the last statement that has any
    const char *log;      // the whole log, "" for none
};

const std::string k80(80, 'x');
// Twice this length is 40000, which takes a concatenation of the text with itself past the 32767
// limit tested below.
const std::string k20000(20000, 'y');

// Temporaries show the order of evaluation: 1 + 2 * 3 ** 2 puts the power in ##dbl1 and the
// product in ##dbl2, and the final sum writes straight into y without a separate assignment. A
// number converted to text takes 12 characters, so joining it with 'a' gives c13.
const GraphCase kCases[] = {
    {"NegativeLiteralFolded", "y = -5;", "1 y:n -5:n", ""},
    {"UnaryMinusOfVariable", "y = -x;", "24 y:n x:n", ""},
    {"ResultWrittenIntoTarget", "y = x * 2;", "30 y:n x:n 2:n", ""},
    {"PrecedenceAndPower", "y = 1 + 2 * 3 ** 2;", "23 ##dbl1:n 3:n 2:n; 30 ##dbl2:n 2:n ##dbl1:n; 32 y:n 1:n ##dbl2:n", ""},
    {"PrefixBeforePower", "y = -x ** 2;", "23 ##dbl1:n x:n 2:n; 24 y:n ##dbl1:n", ""},
    {"NotOperator", "y = NOT x;", "25 y:n x:n", ""},
    {"SumStatement", "total + x;", "34 total:n total:n x:n", ""},
    {"ChainedComparison", "a = 1 < x < 3;", "36 ##dbl1:n 1:n x:n; 36 ##dbl2:n x:n 3:n; 60 a:n ##dbl1:n ##dbl2:n", ""},
    {"NormalIsRannor", "y = NORMAL(1);", "205 y:n 1:n", ""},
    {"FunctionWithoutArguments", "y = TODAY();", "274 y:n", ""},
    {"LagWithTwoArgumentsIsCode20", "y = LAG(x, 2);", "20 y:n x:n 2:n", ""},
    {"LagOfCharacterIsCode13", "s = 'abc'; y = LAG(s);", "13 y:c3 s:c3", ""},
    {"DifCopiesItsArgument", "y = DIF(x);", "15 y:n x:n x:n", ""},
    {"SetopCall", "CALL Setop('a', 'b');", "9  :n 'a':c1 'b':c1", ""},
    {"CharacterIf", "r = IF x THEN 'x' ELSE 'yy';", "63 r:c2 x:n 'x':c1 'yy':c2", ""},
    {"IfWithNumberAndText", "r = IF x THEN 1 ELSE 'yy';",
     "3 ##chr1:c12 1:n; 63 r:c12 x:n ##chr1:c12 'yy':c2",
     "NOTE: Numeric value converted to character for argument 2 of 'IF' operation.\n"},
    {"ConcatenationLength", "c = 'abc' || 'de';", "35 c:c5 'abc':c3 'de':c2", ""},
    {"NumberConcatenated", "x = 1; c = x || 'a';", "3 ##chr1:c12 x:n; 35 c:c13 ##chr1:c12 'a':c1",
     "NOTE: Numeric value converted to character for argument 1 of '||' operation.\n"},
    {"NewVariableTakesCharType", "n = LENGTH(s);", "238 n:n s:c8", ""},
    {"AssignedNumberIsConverted", "s = 1; n = LENGTH(s);", "3 ##chr1:c12 s:n; 238 n:n ##chr1:c12",
     "NOTE: Numeric value converted to character for argument 1 of 'LENGTH' operation.\n"},
    {"UnassignedComparedWithText", "IF u = 'x' THEN v = 1;", "1 v:n 1:n", ""},
    {"UnassignedComparisonIsCharacter", "a = (u = 'x');", "44 a:n u:c8 'x':c1", ""},
    {"NumberIntoCharVariable", "c = 'a'; c = 1;", "3 c:c1 1:n", "NOTE: Numeric value converted to character.\n"},
    {"FunctionResultIntoCharVariable", "c = 'a'; c = SQRT(4);", "84 ##dbl1:n 4:n; 3 c:c1 ##dbl1:n", "NOTE: Numeric value converted to character.\n"},
    {"TextIntoNumVariable", "x = 1; x = 'a';", "4 x:n 'a':c1", "NOTE: Character value converted to numeric.\n"},
    {"CharInList", "s = 'a'; b = s IN ('a', 'b');", "58 b:n s:c1 'a':c1 'b':c1", ""},
    {"ByteLength", "c = BYTE(65);", "232 c:c1 65:n", ""},
    {"RepeatLength", "c = REPEAT('ab', 3);", "240 c:c200 'ab':c2 3:n", ""},
    {"CollateWithLength", "c = COLLATE(1, 10, 5);", "233 c:c5 1:n 10:n 5:n", ""},
    {"StateNameLength", "c = STNAME('NC');", "288 c:c20 'NC':c2", ""},
    {"PutFunctionWidth", "c = PUT(x, 8.2);", "339 c:c8 x:n 8.2:c3", ""},
    {"InputCharInformat", "c = INPUT('abc', $CHAR5.);", "338 c:c5 'abc':c3 $CHAR5.:c7", ""},
    {"InputNumInformat", "y = INPUT('12', 8.);", "338 y:n '12':c2 8.:c2", ""},
    {"InputIsoInformatTakesArgumentLength", "s = '2024-01-02'; d = INPUT(s, $N8601.);", "338 d:c10 s:c10 $N8601.:c7", ""},
    {"InputIsoInformatWithWidth", "s = '2024-01-02'; d = INPUT(s, $N860120.);", "338 d:c20 s:c10 $N860120.:c9", ""},
};

class ExprGraph : public fb::Compiler, public ::testing::WithParamInterface<GraphCase> {};

TEST_P(ExprGraph, BuildsOperations) {
    const GraphCase &c = GetParam();
    // The return code is not tested here; a compile that goes wrong shows up in the operations or
    // in the log, both of which must match exactly.
    compile(c.source);
    std::vector<std::string> v = ops();
    // Guards v.back() on an empty vector and prints the log, which tells why nothing was built.
    ASSERT_FALSE(v.empty()) << alllog();
    EXPECT_EQ(v.back(), c.lastops);
    EXPECT_EQ(alllog(), c.log);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExprGraph, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GraphCase> &i) { return std::string(i.param.name); });

class ExprLengths : public fb::Compiler {};

// The length without a third argument is what remains from the start position: 80 - 11 + 1 = 70.
// For the last case a start of 3 gives 78, where cutting the fraction off would start at 2 and
// give 79.
TEST_F(ExprLengths, SubstrFromPositionAndWithLength) {
    ASSERT_EQ(compile("s = '" + k80 + "'; a = SUBSTR(s, 11); b = SUBSTR(s, 11, 5); c = SUBSTR(s, 2.9999999999999);"), 0)
        << alllog();
    EXPECT_EQ(sym("a")->size, 70);
    EXPECT_EQ(sym("b")->size, 5);
    EXPECT_EQ(sym("c")->size, 78);  // 2.9999999999999 counts as 3
}

// The operands add up to 40000 characters; the result is limited to 32767 and the compile still
// succeeds.
TEST_F(ExprLengths, LongConcatenationIsCut) {
    ASSERT_EQ(compile("a = '" + k20000 + "'; b = a || a;"), 0) << alllog();
    EXPECT_EQ(sym("b")->size, 32767);
}

TEST_F(ExprLengths, SumStatementRetainsWithZero) {
    ASSERT_EQ(compile("total + 1;"), 0) << alllog();
    CMPSYM *t = sym("total");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->flag1 & SYM_F1_RET);
    // These two assertions stop the test before initvals is dereferenced; the value is read as a
    // double because total is numeric.
    ASSERT_EQ(t->ninit, 1);
    ASSERT_NE(t->info, nullptr);
    EXPECT_EQ(*static_cast<double *>(t->info->initvals), 0.0);
}

// IN lists of at least 11 constants of one type get a membership table in
// the slot after the list.
class InTables : public fb::Compiler {
protected:
    // Walks statement list 0 to its end, passing over statements without operations, and returns
    // null when there are none at all.
    CMPOP *lastop() {
        CMPOP *last = nullptr;
        for (CMPSTMT *s = cs()->sthead[0]; s; s = s->next)
            for (CMPOP *o = s->firstop; o; o = o->next) last = o;
        return last;
    }
    // Slot 0 is the result and slots 1 to nargs are the arguments, so the table sits at nargs + 1.
    // With x and ten literals nargs is 11 and the table slot is 12. A null there means a plain
    // list.
    CMPINTABLE *table(CMPOP *op) { return reinterpret_cast<CMPINTABLE *>(op->slot[op->nargs + 1]); }
};

// The highest count without a table. The 11 arguments are the tested x plus ten literals, so nargs
// must not be mistaken for the length of the list.
TEST_F(InTables, TenLiteralsStayPlain) {
    ASSERT_EQ(compile("b = x IN (1 2 3 4 5 6 7 8 9 10);"), 0) << alllog();
    CMPOP *op = lastop();
    ASSERT_EQ(op->code, 56);
    EXPECT_EQ(op->nargs, 11);
    EXPECT_EQ(table(op), nullptr);
}

// The lowest count that gets a table. Keys are 8-byte doubles, and 0 and -0 differ in their bits,
// so the probe with plain 0 proves that the literal -0 can be found under either sign.
TEST_F(InTables, ElevenNumbersGetATable) {
    ASSERT_EQ(compile("b = x IN (1 2 3 4 5 6 7 8 9 10 -0);"), 0) << alllog();
    CMPOP *op = lastop();
    ASSERT_EQ(op->code, 56);
    CMPINTABLE *t = table(op);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->keylen, 8);
    EXPECT_EQ(t->nvalues, 11);
    auto *c = static_cast<QKEaaTable *>(t->container);
    double probe = 7, zero = 0, absent = 12;
    EXPECT_EQ(c->find(c, &probe), 1);
    EXPECT_EQ(c->find(c, &zero), 1);  // -0 is 0
    EXPECT_EQ(c->find(c, &absent), 0);
}

// The longest text has 11 characters but the key length is 16, so a probe must be padded with
// blanks to 16 before its bytes are handed to find. NOT IN shows in code 59 alone: the table still
// answers 1 for a member, and the operation has to do the negating.
TEST_F(InTables, ElevenTextsGetATableOfPaddedKeys) {
    ASSERT_EQ(compile("s = 'a'; b = s NOT IN ('a' 'b' 'c' 'd' 'e' 'f' 'g' 'h' 'i' 'j' 'a long text');"), 0) << alllog();
    CMPOP *op = lastop();
    ASSERT_EQ(op->code, 59);
    CMPINTABLE *t = table(op);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->keylen, 16);
    auto *c = static_cast<QKEaaTable *>(t->container);
    std::string k = "a long text";
    k.resize(16, ' ');
    EXPECT_EQ(c->find(c, k.data()), 1);
    std::string miss = "z";
    miss.resize(16, ' ');
    EXPECT_EQ(c->find(c, miss.data()), 0);
}

// The list has eleven entries, but y has no value until run time, which leaves ten constants and
// no table.
TEST_F(InTables, AVariableInTheListKeepsItPlain) {
    ASSERT_EQ(compile("b = x IN (1 2 3 4 5 6 7 8 9 10 y);"), 0) << alllog();
    EXPECT_EQ(table(lastop()), nullptr);
}

// Eleven texts would be enough by count, so the empty slot is due to the colon form, which has
// code 64 of its own.
TEST_F(InTables, ColonFormsNeverGetATable) {
    ASSERT_EQ(compile("s = 'a'; b = s IN: ('a' 'b' 'c' 'd' 'e' 'f' 'g' 'h' 'i' 'j' 'k');"), 0) << alllog();
    CMPOP *op = lastop();
    EXPECT_EQ(op->code, 64);
    EXPECT_EQ(op->slot[op->nargs + 1], nullptr);
}

}  // namespace

namespace {

// Inside a FUNCTION or SUBROUTINE body every name with a lag prefix is
// refused, before its suffix is looked at.
class InFunctionBody : public fb::Compiler {};

TEST_F(InFunctionBody, LagNamesAreRefused) {
    for (const char *src : {"y = LAG(x);", "y = LAGX(x);", "y = MOVAVG12(x);"}) {
        log.clear();
        // The flag marks the compiler as being inside a function body. It is set just around the
        // compile, so that the checks and the next round start from the normal state.
        ctx()->subflag = 1;
        EXPECT_NE(compile(src), 0) << src;
        ctx()->subflag = 0;
        EXPECT_EQ(alllog(), "ERROR: LAG functions are not supported within FUNCTIONS or SUBROUTINES.\n") << src;
        // One compiler serves the three sources, so the error status left in the compile state and
        // in the parse record has to be cleared, or it would carry over into the next source. The
        // log is emptied at the top of the loop for the same reason.
        cs()->semstatus = 0;
        if (CMPPARSEREC *pr = cmpparserec(cs())) pr->actstatus = 0;
    }
}

TEST_F(InFunctionBody, OtherFunctionsAreAllowed) {
    ctx()->subflag = 1;
    // The compile is expected to fail, but for DIM1's own argument check. The log holding that
    // message alone shows that neither SQRT nor DIM1 was refused for being in a function body.
    EXPECT_EQ(compile("y = SQRT(x) + DIM1(x);"), 1);  // DIM1 wants an array
    ctx()->subflag = 0;
    EXPECT_EQ(alllog(), "ERROR: Argument number 1 to the DIM1 function must be an array.\n");
}

}  // namespace
