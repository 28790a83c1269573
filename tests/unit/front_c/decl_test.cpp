// ARRAY, attribute and symbol-list statements, checked on the symbols and
// array records the parse leaves behind.
#include <cmath>
#include <cstring>
#include <string>

#include "front/cmpdecl.h"
#include "tests/unit/front_b/fb_fixture.h"

namespace {

// The helpers turn symbols and array records into short strings or numbers. When something is
// absent they return a marker such as "none" instead of dereferencing null, so a failed parse
// shows up as a plain mismatch.
class Decl : public fb::Compiler {
protected:
    CMPARRAY *array(const char *name) {
        CMPSYM *s = sym(name);
        // The value pointer is taken as a CMPARRAY only when kind is 'a'; other symbols yield
        // null.
        return s && s->kind == 'a' ? static_cast<CMPARRAY *>(s->value) : nullptr;
    }
    // "x1:n8 x2:n8 ..." of an array's element list.
    std::string elements(const char *name) {
        CMPARRAY *a = array(name);
        if (!a || !a->symlist) return "none";
        std::string t;
        for (uint64_t i = 0; i < a->n; ++i) {
            CMPSYM *e = a->symlist[i];
            if (!t.empty()) t += ' ';
            t += e ? std::string(e->name, e->namelen) + ':' + e->type + std::to_string(e->size) : "null";
        }
        return t;
    }
    // Gives the bounds, the element count, then type and element length, as in "2,3 n=6 n8". The
    // length is the array's own and can differ from that of a single element.
    std::string dims(const char *name) {
        CMPARRAY *a = array(name);
        if (!a) return "none";
        std::string t;
        for (int k = 0; k < a->ndim; ++k) t += (k ? "," : "") + std::to_string(a->dim[k]);
        return t + " n=" + std::to_string(a->n) + " " + a->type + std::to_string(a->elemlen);
    }
    // Returns -1 when there is no k-th initial value, so -1 cannot serve as an expected value
    // here.
    double initnum(const char *name, int k = 0) {
        CMPSYM *s = sym(name);
        if (!s || !s->info || !s->info->initvals || s->ninit <= k) return -1;
        return static_cast<const double *>(s->info->initvals)[k];
    }
    std::string initchar(const char *name) {
        CMPSYM *s = sym(name);
        if (!s || !s->info || !s->info->initvals) return "none";
        // Takes initlen bytes, so padding blanks stay visible to the comparison.
        return std::string(static_cast<const char *>(s->info->initvals), (size_t)s->info->initlen);
    }
};

struct ArrayCase {
    const char *name;
    const char *source;
    const char *array;
    const char *dims;
    const char *elements;
};

// Missing elements are named after the array and their position, so a[3] with only q gives q, a2,
// a3. In CharacterFromFirstElement, s is already character with length 4, which makes the array
// character; the array and the new t get length 8 while s keeps 4. Names beyond the dimension are
// dropped without a log line.
const ArrayCase kArrays[] = {
    {"NamedElements", "ARRAY a[2,3] x1-x6;", "a", "2,3 n=6 n8", "x1:n8 x2:n8 x3:n8 x4:n8 x5:n8 x6:n8"},
    {"GeneratedElements", "ARRAY a[3];", "a", "3 n=3 n8", "a1:n8 a2:n8 a3:n8"},
    {"DimensionFromList", "ARRAY a x y z;", "a", "3 n=3 n8", "x:n8 y:n8 z:n8"},
    {"StarDimension", "ARRAY a{*} x y;", "a", "2 n=2 n8", "x:n8 y:n8"},
    {"BracesAndParentheses", "ARRAY a(2) p q;", "a", "2 n=2 n8", "p:n8 q:n8"},
    {"CharacterWithLength", "ARRAY c[2] $ 10 u v;", "c", "2 n=2 c10", "u:c10 v:c10"},
    {"CharacterDefaultLength", "ARRAY c[2] $;", "c", "2 n=2 c8", "c1:c8 c2:c8"},
    {"ExtraNamesCut", "ARRAY a[2] x1 x2 x3;", "a", "2 n=2 n8", "x1:n8 x2:n8"},
    {"CharacterFromFirstElement", "LENGTH s $ 4; ARRAY a s t;", "a", "2 n=2 c8", "s:c4 t:c8"},
    {"PartlyNamed", "ARRAY a[3] q;", "a", "3 n=3 n8", "q:n8 a2:n8 a3:n8"},
    {"DefaultNumericLength", "LENGTH DEFAULT=4; ARRAY a[2];", "a", "2 n=2 n4", "a1:n4 a2:n4"},
    {"RedeclaredTheSame", "ARRAY a[2] a1 a2; ARRAY a[2] a1 a2;", "a", "2 n=2 n8", "a1:n8 a2:n8"},
};

class ArrayCases : public Decl, public ::testing::WithParamInterface<ArrayCase> {};

TEST_P(ArrayCases, Builds) {
    const ArrayCase &c = GetParam();
    EXPECT_EQ(compile(c.source), 0) << alllog();
    // A zero return is not enough: the statement must not log anything either.
    EXPECT_EQ(alllog(), "");
    EXPECT_EQ(dims(c.array), c.dims);
    EXPECT_EQ(elements(c.array), c.elements);
}

INSTANTIATE_TEST_SUITE_P(Decl, ArrayCases, ::testing::ValuesIn(kArrays),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Decl, MultipliersAreRowMajor) {
    ASSERT_EQ(compile("ARRAY a[2,3,4];"), 0) << alllog();
    CMPARRAY *a = array("a");
    ASSERT_NE(a, nullptr);
    // A multiplier is the product of the later dimensions: 3 * 4 = 12, then 4. The last element
    // a[2,3,4] is thus at offset 1 * 12 + 2 * 4 + 3 = 23, the end of 24 elements.
    EXPECT_EQ(a->mult[0], 12u);
    EXPECT_EQ(a->mult[1], 4u);
    EXPECT_EQ(a->n, 24u);
    // Generated names count straight through all dimensions, so the last one is a24, and the
    // symbol is flagged as generated.
    EXPECT_TRUE(sym("a24")->flag1 & SYM_F1_GENNED);
}

TEST_F(Decl, NumericInitialValuesGoToElements) {
    // There is one value more than there are elements; the surplus 4 does not make the compile
    // fail.
    ASSERT_EQ(compile("ARRAY e[3] (1 2 3 4);"), 0) << alllog();
    EXPECT_EQ(initnum("e1"), 1);
    EXPECT_EQ(initnum("e3"), 3);
    // The retain bit of an element stays as it was.
    EXPECT_FALSE(sym("e2")->flag1 & SYM_F1_RET);
}

TEST_F(Decl, CharacterInitialValuesArePadded) {
    ASSERT_EQ(compile("ARRAY d[2] $ 3 ('ab' 'c');"), 0) << alllog();
    // Values are filled with blanks to the element length, here 3.
    EXPECT_EQ(initchar("d1"), "ab ");
    EXPECT_EQ(initchar("d2"), "c  ");
}

TEST_F(Decl, LengthStatement) {
    ASSERT_EQ(compile("LENGTH x $ 20 y 8;"), 0) << alllog();
    EXPECT_EQ(sym("x")->type, 'c');
    EXPECT_EQ(sym("x")->size, 20);
    // The $ belongs to x alone; y after it is numeric again.
    EXPECT_EQ(sym("y")->type, 'n');
    EXPECT_EQ(sym("y")->size, 8);
}

TEST_F(Decl, FormatAppliesToTheNamesBeforeIt) {
    ASSERT_EQ(compile("FORMAT x y 8.2 z; FORMAT y;"), 0) << alllog();
    auto fmt = [&](const char *n) {
        CMPSYM *s = sym(n);
        return s && s->info && s->info->format ? std::string(s->info->format) : std::string("none");
    };
    EXPECT_EQ(fmt("x"), "8.2");
    // The first statement gave y the format 8.2; naming y with no format after it takes the format
    // away.
    EXPECT_EQ(fmt("y"), "none");
    // No format follows z, and the one before it does not carry over.
    EXPECT_EQ(fmt("z"), "none");
}

TEST_F(Decl, LabelAndAttrib) {
    ASSERT_EQ(compile("LABEL x = 'An x'; ATTRIB n LENGTH=$ 12 FORMAT=$12. LABEL='Name';"), 0) << alllog();
    CMPSYM *x = sym("x");
    ASSERT_TRUE(x && x->info && x->info->label);
    EXPECT_EQ(std::string(x->info->label, (size_t)x->info->labellen), "An x");
    CMPSYM *n = sym("n");
    // The $ in LENGTH= makes n a character variable.
    EXPECT_EQ(n->type, 'c');
    EXPECT_EQ(n->size, 12);
    ASSERT_TRUE(n->info && n->info->format);
    EXPECT_STREQ(n->info->format, "$12.");
}

TEST_F(Decl, RetainWithValues) {
    ASSERT_EQ(compile("RETAIN r 5 s 'ab' t;"), 0) << alllog();
    EXPECT_TRUE(sym("r")->flag1 & SYM_F1_RET);
    EXPECT_EQ(initnum("r"), 5);
    // A value belongs to the name just before it, and a character value also sets that variable's
    // type.
    EXPECT_EQ(sym("s")->type, 'c');
    EXPECT_EQ(initchar("s"), "ab");
    EXPECT_TRUE(sym("t")->flag1 & SYM_F1_RET);
    // Names were given: this is not RETAIN of every variable.
    EXPECT_EQ(cmpdeclst(cs())->retainall, 0);
}

TEST_F(Decl, RetainAlone) {
    ASSERT_EQ(compile("RETAIN;"), 0) << alllog();
    EXPECT_EQ(cmpdeclst(cs())->retainall, 1);
}

TEST_F(Decl, KeepAndDrop) {
    ASSERT_EQ(compile("a = 1; b = 2; KEEP a; DROP c;"), 0) << alllog();
    EXPECT_FALSE(sym("a")->flag1 & SYM_F1_DROP);
    // KEEP a marks the variables it does not name, so b is dropped without appearing in a DROP.
    EXPECT_TRUE(sym("b")->flag1 & SYM_F1_DROP);
    EXPECT_TRUE(sym("c")->flag1 & SYM_F1_DROP);
}

TEST_F(Decl, VarStatement) {
    ASSERT_EQ(compile("VAR v1 v2;"), 0) << alllog();
    // Looks at the second name, so the settings must reach beyond the first one in the list.
    CMPSYM *v = sym("v2");
    EXPECT_EQ(v->sclass, 'l');
    EXPECT_EQ(v->status, 1);
    EXPECT_TRUE(v->flag1 & SYM_F1_PROC);
    EXPECT_FALSE(v->flag1 & SYM_F1_NODS);
}

TEST_F(Decl, StarSubscriptListsTheElements) {
    ASSERT_EQ(compile("ARRAY a[3]; y = SUM(OF a[*]);"), 0) << alllog();
    std::vector<std::string> v = ops();
    // Calling back() on an empty vector is undefined, so this has to stop the test.
    ASSERT_FALSE(v.empty());
    // The star is replaced by the elements themselves as operands of the call.
    EXPECT_NE(v.back().find("a1:n a2:n a3:n"), std::string::npos) << v.back();
}

TEST_F(Decl, BraceListIsATemporaryArray) {
    // SUM refuses the array afterwards; the list has become one by then.
    compile("z = SUM({1, 2, 3});");
    CMPARRAY *t = array("arraytemp1");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n, 3u);
    EXPECT_EQ(t->type, 'n');
    ASSERT_NE(t->symlist, nullptr);
    // The elements are the symbols of the literals, whose names are their text.
    EXPECT_EQ(std::string(t->symlist[2]->name), "3");
}

TEST_F(Decl, SymbolListFieldGrows) {
    ASSERT_EQ(compile("x = 1;"), 0);
    CMPFIELD f{};
    int64_t *first = static_cast<int64_t *>(cmpsetl(&f, 3, 8, ctx()));
    ASSERT_NE(first, nullptr);
    // Marks the first entry so that the check after the second call can tell whether growth kept
    // the old contents.
    first[0] = 7;
    int64_t *more = static_cast<int64_t *>(cmpsetl(&f, 20, 8, ctx()));
    ASSERT_NE(more, nullptr);
    auto *b = reinterpret_cast<uint8_t *>(&f);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[1], 15);
    EXPECT_EQ(f.v.s.len, 23);
    EXPECT_GE(f.v.s.cap, 23);
    // Read through f.text, not through first, because growing may have moved the block.
    EXPECT_EQ(reinterpret_cast<int64_t *>(f.text)[0], 7);
    // The second call returns the start of its own 20 entries, just behind the 3 already there,
    // which makes 23 in all.
    EXPECT_EQ(more - reinterpret_cast<int64_t *>(f.text), 3);
}

}  // namespace
