// Generated text: symbol references, subscripts with their index checks,
// the local declarations of an entry function, and safe operations, against
// the templates of the generator.
#include <cstdio>

#include "pdv_fixture.h"

namespace {

// Carries a name as well as a value, because the generator writes a plain number by its name and
// other constants by their value. The name is not copied here, so the text passed in must outlive
// the constant, and the object itself must stay in place, as the symbol points to its v.
struct Lit {
    double v;
    CMPSYM s{};
    Lit(const char *name, double d) : v(d) {
        s.kind = 'l', s.type = 'n', s.value = &v;
        s.name = const_cast<char *>(name);
        s.namelen = static_cast<uint16_t>(std::strlen(name));
    }
};

struct Op {
    alignas(CMPOP) unsigned char mem[CMPOP_SIZE(8)] = {};
    CMPOP *op() { return reinterpret_cast<CMPOP *>(mem); }
    // The first slot is not counted in nargs, and a null slot still counts: {nullptr, a, nullptr}
    // has 2 arguments. More than eight slots would run past the storage.
    Op(int code, std::initializer_list<CMPSYM *> slots) {
        op()->code = static_cast<int16_t>(code);
        op()->nslots = 8;
        int i = 0;
        for (CMPSYM *s : slots) op()->slot[i++] = s;
        op()->nargs = static_cast<uint16_t>(i - 1);
    }
};

// Has to match the generator's own spelling of an address letter for letter, with capital hex
// digits after a small 0x, since the tests compare whole strings.
std::string hex(const void *p) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%lX", reinterpret_cast<unsigned long>(p));
    return b;
}

class Gen : public cgp::Compiler {
protected:
    CMPQKGPGM *p = nullptr;
    // The length of the unit's text that take() has already handed out.
    size_t mark = 0;
    // With gensym 0 the numeric slots of PDV 1 are written by index, as pdv1[3]; with 1 they are
    // written by member name, as pdv1->_V_x.
    void begin(int gensym = 0) {
        start();
        p = makeunit();
        ASSERT_NE(p, nullptr);
        cs()->gensymnames = static_cast<uint8_t>(gensym);
    }
    // What was written since the last call: flushed pieces, then the line.
    std::string take(CMPQKGPGM *q) {
        std::string all = unittext(q);
        std::string t = all.substr(mark);
        mark = all.size();
        // The pending line comes after the flushed pieces, which is the order in which they were
        // written.
        return t + cgp::Compiler::take(q);
    }
    // The offset is in bytes, while generated code indexes doubles: offset 24 is written as
    // element 3.
    CMPSYM *var(const char *name, int pdv, int64_t offset, char type = 'n') {
        CMPSYM *s = cmpsymd(name, (int64_t)std::strlen(name), 'v', type, ctx());
        s->pdv = static_cast<int16_t>(pdv);
        s->offset = offset;
        s->sclass = 'n';
        return s;
    }
    // A nonzero cur asks for the current value, without the lag shift. Form 0 writes the value, 2
    // its address, and 3 a constant without the decimal point.
    std::string gsym(CMPSYM *s, int cur = 0, int form = 0) {
        cmpqkg_gsym(s, cur, ctx(), form);
        return take(p);
    }
};

TEST_F(Gen, NumericReferences) {
    begin();
    CMPSYM *x = var("x", 1, 24);
    EXPECT_EQ(gsym(x), "pdv1[3]");
    EXPECT_EQ(gsym(x, 0, 2), "&pdv1[3]");
    CMPSYM *l = var("l", 5, 40);
    l->sclass = 'l', l->maxlag = 2;
    // A shift of 2 on a lagged variable at byte 40, element 5, can be written in two ways: as
    // 5+voffset, left to run time, when voffset is set, or as the fixed element 5 + 2 = 7 when it
    // is not.
    p->gs.shift = 2;
    p->gs.voffset = 1;
    EXPECT_EQ(gsym(l), "pdv5[5+voffset]");
    p->gs.voffset = 0;
    EXPECT_EQ(gsym(l), "pdv5[7]");
    EXPECT_EQ(gsym(l, 1), "pdv5[5]");
    l->pdv = 2;
    // In PDV 2 the variable is a member with its own lag slots, so the index starts from 0 and not
    // from the variable's place in the block.
    EXPECT_EQ(gsym(l), "pdv2->_V_l[2]");
    p->gs.voffset = 1;
    EXPECT_EQ(gsym(l), "pdv2->_V_l[voffset]");
    EXPECT_EQ(gsym(l, 1), "pdv2->_V_l[0]");
    p->gs.shift = p->gs.voffset = 0;
    CMPSYM *s9 = var("s9", 9, 16);
    // The member in PDV 9 is a pointer: the value needs a star, and the address is the member
    // itself.
    EXPECT_EQ(gsym(s9), "*pdv9->_V_s9");
    EXPECT_EQ(gsym(s9, 0, 2), "pdv9->_V_s9");
    CMPSYM *par = var("par", 11, 2);
    // A numeric argument: through the local pointer the function sets up.
    EXPECT_EQ(gsym(par), "* qkarg_2");
    EXPECT_EQ(gsym(par, 0, 2), "qkarg_2");
    par->type = 'o';
    EXPECT_EQ(gsym(par), "");
    cs()->gensymnames = 1;
    EXPECT_EQ(gsym(x), "pdv1->_V_x");
}

TEST_F(Gen, Constants) {
    begin();
    Lit three("3", 3), half("2.5", 2.5), kilo("1e3", 1000), pi("3.14159265358979", 3.14159265358979);
    // The point makes C read the constant as a double, so that a division such as 1/3 is not done
    // in integers.
    EXPECT_EQ(gsym(&three.s), "3.");
    EXPECT_EQ(gsym(&three.s, 0, 3), "3");
    EXPECT_EQ(gsym(&half.s), "2.5");
    EXPECT_EQ(gsym(&kilo.s), "1e3");
    EXPECT_EQ(gsym(&three.s, 0, 2), "(double*)" + hex(&three.v));
    // The expected text spells the value's eight bytes in memory order. That keeps each bit, with
    // no rounding through decimal digits.
    unsigned char b[8];
    std::memcpy(b, &pi.v, 8);
    char want[128];
    std::snprintf(want, sizeof want, "(*((double *)\"\\x%x\\x%x\\x%x\\x%x\\x%x\\x%x\\x%x\\x%x\"))", b[0], b[1], b[2], b[3],
                  b[4], b[5], b[6], b[7]);
    EXPECT_EQ(gsym(&pi.s), want);
    // A constant whose name is not a plain number is written from its value.
    Lit odd("1;x", 1);
    // Only the start is compared: it is enough to show that the text 1;x did not reach the
    // generated C.
    EXPECT_EQ(gsym(&odd.s).rfind("(*((double *)\"", 0), 0u);
}

TEST_F(Gen, CharacterReferences) {
    begin();
    CMPSYM *c = var("c", 3, 0, 'c');
    c->sclass = 'l', c->maxlag = 1;
    // With a shift the place of the lagged string is found at run time by CMPADDR; for the current
    // value, or with no shift, the member's address is written directly.
    p->gs.shift = 1;
    cmpqkg_gsymchar(c, 0, ctx(), 0);
    EXPECT_EQ(take(p), "(xstrptr)CMPADDR((symptr)" + hex(c) + ",thread,1)");
    cmpqkg_gsymchar(c, 1, ctx(), 0);
    EXPECT_EQ(take(p), "&pdv3->_V_c");
    p->gs.shift = 0;
    CMPSYM *t = var("t", 7, 56, 'c');
    EXPECT_EQ(gsym(t), "&pdv7->_V_t");
    CMPSYM *y = var("y", 1, 8);
    cmpqkg_gsymconv(y, ctx(), nullptr);
    // The two null pointers stand for the operation and the statement, as none was passed to the
    // conversion.
    EXPECT_EQ(take(p), "MOVECN( ctx->gcmp, thread, pdv1[1],(opptr)0x0,(stptr)0x0,0)");
}

// A 2 x 3 array of variables in PDV 8, read with A(1, j).
TEST_F(Gen, VariableSubscriptIndexAndCheck) {
    begin();
    CMPSYM *el[6];
    for (int i = 0; i < 6; i++) {
        char n[8];
        std::snprintf(n, sizeof n, "a%d", i + 1);
        el[i] = var(n, 1, 16 + 8 * i);
    }
    CMPARRAY d{};
    // mult[0] is 3, the length of a row, so A(i, j) is element (i - 1) * 3 + (j - 1) of the list.
    d.n = 6, d.ndim = 2, d.dim[0] = 2, d.dim[1] = 3, d.mult[0] = 3, d.symlist = el;
    CMPSYM *A = cmpsymd("A", 1, 'a', 'n', ctx());
    A->value = &d, A->pdv = 8, A->offset = 0;
    CMPSYM *j = var("j", 1, 8), *y = var("y", 1, 0);
    Lit one("1", 1);
    Op op(298, {y, A, &one.s, j});
    op.op()->flags2 |= CMPOP_F2_RTINDEX;
    p->line.indent = 3;
    // The number of the statement being generated; it reappears in the label STMTEND_4 that a
    // failed check jumps to.
    p->gs.stcounter = 4;
    cmpqkg_gsubscript(op.op(), p, ctx());
    ASSERT_EQ(status(), 0);
    std::string t = take(p);
    // The variable subscript is tested for missing before it is compared with its bounds, 1 and 3.
    // The constant one is compared as it stands with its upper bound, 2.
    EXPECT_NE(t.find("if (1.>2\n    || ZMISS(pdv1[1])||pdv1[1]<1.||pdv1[1]>3) {\n"), std::string::npos) << t;
    EXPECT_NE(t.find("goto STMTEND_4;\n"), std::string::npos) << t;
    // The constant row 1 adds (1 - 1) * 3 = 0 and is dropped, which leaves j - 1.
    EXPECT_NE(t.find("index = ((long)pdv1[1]-1);\n"), std::string::npos) << t;
    EXPECT_NE(t.find("pdv1[0] = (* GET_ARRAY_ELEM_NUM(pdv8->_V_A,index,thread,0))"), std::string::npos) << t;
    // An internal array (name starting with '@') gets no bounds check.
    CMPSYM *B = cmpsymd("@B", 2, 'a', 'n', ctx());
    // The same descriptor and subscripts as A, so that only the name can account for the missing
    // check.
    B->value = &d, B->pdv = 8;
    Op op2(298, {y, B, &one.s, j});
    op2.op()->flags2 |= CMPOP_F2_RTINDEX;
    cmpqkg_gsubscript(op2.op(), p, ctx());
    EXPECT_EQ(take(p).find("if ("), std::string::npos);
}

TEST_F(Gen, ConstantSubscripts) {
    begin();
    CMPMAT m[1] = {};
    m[0].n = 9, m[0].ndim = 2, m[0].dim[0] = 3, m[0].dim[1] = 3, m[0].mult[0] = 3, m[0].type = 's';
    CMPSYM *S = cmpsymd("S", 1, 'm', 'n', ctx());
    S->value = m, S->pdv = 8;
    CMPSYM *y = var("y", 1, 0);
    Lit three("3", 3), one("1", 1), four("4", 4), zero("0", 0);
    Op read(298, {y, S, &three.s, &one.s});
    cmpqkg_gsubscript(read.op(), p, ctx());
    ASSERT_EQ(status(), 0);
    EXPECT_EQ(take(p), "pdv1[0] = pdv8->_V_S[0].a[3]");  // ZISUB(0, 2), the place of (1, 3)
    // One subscript above the range and one below it. Both are known while generating, so they
    // must fail there and leave no half-written text.
    for (Lit *bad : {&four, &zero}) {
        Op o(298, {y, S, &bad->s, &one.s});
        cmpqkg_gsubscript(o.op(), p, ctx());
        EXPECT_EQ(status(), 1);
        EXPECT_EQ(take(p), "");
        *cs()->status = 0;
    }
    // Storing through a variable index into an array of constants only.
    Lit c1("7", 7), c2("8", 8);
    CMPSYM *el[2] = {&c1.s, &c2.s};
    CMPARRAY d{};
    d.n = 2, d.ndim = 1, d.dim[0] = 2, d.symlist = el;
    CMPSYM *K = cmpsymd("K", 1, 'a', 'n', ctx());
    K->value = &d, K->pdv = 8;
    CMPSYM *j = var("j", 1, 8);
    Op store(300, {K, j, y});
    // The index is known only at run time, but no element could take the value, so the store is
    // already refused while generating.
    store.op()->flags2 |= CMPOP_F2_RTINDEX;
    cmpqkg_gsubscript(store.op(), p, ctx());
    EXPECT_EQ(status(), 1);
    *cs()->status = 0;
}

TEST_F(Gen, SafeOperations) {
    begin();
    CMPSYM *x = var("x", 1, 0), *y = var("y", 1, 8);
    double yv = 0;
    y->value = &yv;  // laid-out variables have their value pointer
    Lit two("2", 2), three("3", 3), half("0.5", 0.5);
    // The answer depends on the operands as well as on the code. Of the four cases with code 23,
    // only a variable raised to the constant 2 gives 0; a constant base, a variable exponent and
    // the exponent 0.5 give 1.
    struct Case {
        const char *what;
        int code;
        CMPSYM *a, *b;
        int safe;
    } cases[] = {
        {"x + y", 32, x, y, 0},          {"x / y", 31, x, y, 0},       {"x = y", 1, y, nullptr, 1},
        {"x ** 2", 23, x, &two.s, 0},    {"3 ** 2", 23, &three.s, &two.s, 1},
        {"x ** y", 23, x, y, 1},         {"x ** 0.5", 23, x, &half.s, 1},
    };
    for (const Case &c : cases) {
        Op o(c.code, {nullptr, c.a, c.b});
        EXPECT_EQ(cmpqkg_safeop(ctx(), o.op()), c.safe) << c.what;
    }
}

TEST_F(Gen, EntryDeclarationsCompile) {
    start();
    CMPQKGPGM *u = makeunit();
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(cmpqkg_prologue(u, 0), 0);
    // An entry function gets its thread record from its caller; a method
    // finds it.
    const char *const kThreadDecl = "   cmpthrdptr  thread = &ctx->threads[nthread];";
    // The function's opening line is written by hand, as cmpqkg_stackvars adds only what belongs
    // inside the body. The body stays open until the next addText closes it.
    ASSERT_EQ(cg->addText(u->imc.unit, 1, "QKStatus main_0(cmpctxptr ctx, int nthread, cmpthrdptr thread ) {", -1), QK_OK);
    // Remembers where the declarations begin, so that the checks do not look at the opening line,
    // which also mentions thread.
    size_t from = unittext(u).size();
    cmpqkg_stackvars(ctx(), u, nullptr, nullptr);
    std::string t = unittext(u).substr(from);
    for (const char *line : {"   double* pdv1 = (double*) thread->pdvs[1];",
                             "   int        voffset = 0;", "   stack_trace.funcname = \"MAIN\";\n",
                             "   char    prev_incodestream = 1;\n\n", "   int         _der_ = (int) * thread->_der_;"})
        EXPECT_NE(t.find(line), std::string::npos) << line;
    EXPECT_EQ(t.find(kThreadDecl), std::string::npos) << t;
    // A method whose name holds a quote, a backslash, a comment end and a
    // line end: its name reaches the unit as an escaped C string.
    const char name[] = "m\"e\\t*/h\nod";
    // The length leaves out the closing NUL, which sizeof counts.
    CMPMETHODDECL meth{name, (int64_t)sizeof name - 1, nullptr, nullptr};
    ASSERT_EQ(cg->addText(u->imc.unit, 1, "return rc; }\nQKStatus meth_0(cmpctxptr ctx, int nthread ) {", -1), QK_OK);
    from = unittext(u).size();
    cmpqkg_stackvars(ctx(), u, nullptr, &meth);
    t = unittext(u).substr(from);
    EXPECT_NE(t.find("   stack_trace.funcname =  " + cmpqkg_cquote_s(std::string(name) + "_METH") + ";"), std::string::npos) << t;
    EXPECT_NE(t.find(kThreadDecl), std::string::npos) << t;
    // Closes the method's body and uses struct STACK_TRACE by value, which compiles only if the
    // unit defines the structure in full.
    ASSERT_EQ(cg->addText(u->imc.unit, 1,
                          "return rc; }\nconst char *methname(void) { struct STACK_TRACE s; s.funcname = 0; return \"\"; }", -1),
              QK_OK);
    // The text checks above cannot show that the declarations are valid C. Compiling the unit
    // does, for the entry function and the method together.
    ASSERT_NE(compiled(u, "main_0"), nullptr);
}

}  // namespace
