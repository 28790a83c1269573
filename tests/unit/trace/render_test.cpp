// Trace lines of single statements: the FLOW line names what an assignment
// sets, PRINTALL renders element reads with their values and arrays by
// their first elements, and character values come out quoted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/cmpput.h"
#include "runtime/cmptrace.h"
#include "tests/unit/rt_core/rt_fixture.h"

extern "C" int cmpqkg_trace(CMPQKGCONTEXT *ctx, int n, CMPSTMT *st, CMPOP *op, int event);

namespace {

enum { kFlow = 1, kOps = 2, kRslts = 3 };

class Render : public rt::Compiler {
protected:
    rt::Thread th;
    std::vector<std::vector<char>> mem;  // operations
    std::vector<std::string> names;
    std::vector<CMPSYM> syms = std::vector<CMPSYM>(16);
    std::vector<double> vals = std::vector<double>(16);
    int nsyms = 0;
    CMPSTMT st{};

    void SetUp() override {
        rt::Compiler::SetUp();
        th.init(ctx(), qkHostSessionLog(h), cs()->mainpool);
        th.t.jrnlst = qkHostSessionLog(h);
        names.reserve(16);
        st.kind = 1;
        st.number = 4;
        st.srcpos = 3 * 256 + 1;
        std::memcpy(st.name, "assign  ", 8);
    }
    CMPSYM *num(const char *nm, char kind, double v) {
        CMPSYM *s = &syms[nsyms];
        vals[nsyms++] = v;
        names.emplace_back(nm);
        s->name = names.back().data();
        s->namelen = static_cast<uint16_t>(names.back().size());
        s->kind = kind;
        s->type = 'n';
        s->value = &vals[nsyms - 1];
        return s;
    }
    CMPOP *op(int code, std::initializer_list<CMPSYM *> slots) {
        mem.emplace_back(CMPOP_SIZE(slots.size()), 0);
        auto *o = reinterpret_cast<CMPOP *>(mem.back().data());
        o->code = static_cast<int16_t>(code);
        o->nargs = static_cast<uint16_t>(slots.size() - 1);
        o->nslots = static_cast<uint16_t>(slots.size());
        int k = 0;
        for (CMPSYM *s : slots) o->slot[k++] = s;
        if (!st.firstop) st.firstop = o;
        else st.lastop->next = o;
        st.lastop = o;
        return o;
    }
};

TEST_F(Render, FlowLineNamesTheAssignedVariable) {
    th.op[CMP_OPT_FLOW] = 1;
    CMPSYM *x = num("x", 'v', 1);
    op(1, {x, num("1", 'l', 1)});
    cmpqkg_trace(&th.rtctx, 0, &st, nullptr, kFlow);
    ASSERT_EQ(log.size(), 1u);
    // No recorded target: the last operation's result; the keyword upper-cased; _N_ is
    // 0 where the program has none.
    EXPECT_EQ(log[0], "    0    4 (3:1)     Executing Stmt            : ASSIGN x =");
}

TEST_F(Render, ElementReadsShowTheirValues) {
    th.op[CMP_OPT_PRINTALL] = 1;
    CMPSYM *el[3] = {num("a1", 'v', 5), num("a2", 'v', 6), num("a3", 'v', 7)};
    CMPARRAY rec{};
    rec.n = 3;
    rec.ndim = 1;
    rec.dim[0] = 3;
    rec.symlist = el;
    rec.dimprod = 1;
    CMPSYM *a = num("a", 'a', 0);
    a->value = &rec;
    CMPSYM *i = num("i", 'v', 2), *t = num("_t1", 't', 6), *x = num("x", 'v', 7);
    op(298, {t, a, i});  // result, array, one subscript
    CMPOP *sum = op(32, {x, t, num("1", 'l', 1)});
    cmpqkg_trace(&th.rtctx, 0, &st, sum, kOps);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "     x = (a[(i=2)]=6) + 1 = 7 ");

    // A subscript out of bounds shows no value.
    log.clear();
    *static_cast<double *>(i->value) = 4;
    cmpqkg_trace(&th.rtctx, 0, &st, sum, kOps);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "     x = (a[(i=4)]=) + 1 = 7 ");

    // An array as an operand: its first elements.
    log.clear();
    st.firstop = st.lastop = nullptr;
    CMPOP *call = op(168, {x, a});
    cmpqkg_trace(&th.rtctx, 0, &st, call, kOps);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "     x = SUM( (a=(ndim=1, dim1=3 [5,6,7,...])) ) = 7 ");
}

TEST_F(Render, ElementStoresShowTheElementStored) {
    th.op[CMP_OPT_PRINTALL] = 1;
    CMPSYM *el[2] = {num("b1", 'v', 0), num("b2", 'v', 9)};
    CMPARRAY rec{};
    rec.n = 2;
    rec.ndim = 1;
    rec.dim[0] = 2;
    rec.symlist = el;
    rec.dimprod = 1;
    CMPSYM *b = num("b", 'a', 0);
    b->value = &rec;
    CMPSYM *i = num("i", 'v', 2), *x = num("x", 'v', 9);
    CMPOP *store = op(300, {b, i, x});  // array, subscript, value
    cmpqkg_trace(&th.rtctx, 0, &st, store, kOps);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "     b[(i=2)] = (x=9) = 9 ");
    // A constant stored, or an operation marked for no value: no element shown.
    log.clear();
    store->slot[2] = num("4", 'l', 4);
    cmpqkg_trace(&th.rtctx, 0, &st, store, kOps);
    store->slot[2] = x;
    store->flags = 0x40;
    cmpqkg_trace(&th.rtctx, 0, &st, store, kOps);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "     b[(i=2)] = 4");
    EXPECT_EQ(log[1], "     b[(i=2)] = (x=9)");
}

TEST_F(Render, CharacterStoreHasItsValueFirst) {
    th.op[CMP_OPT_PRINTALL] = 1;
    CMPSYM *i = num("i", 'v', 1), *j = num("j", 'v', 2);
    CMPSYM *m = num("m", 'm', 0), *v = num("v", 'v', 0);
    char data[] = "q";
    X_STRING xs{};
    xs.data = data;
    xs.curlen = 1;
    m->type = v->type = 'c';
    v->value = &xs;
    m->value = nullptr;  // no matrix record here: the element is not shown
    CMPOP *store = op(301, {m, v, i, j});  // array, value, subscripts
    store->nargs = 3;
    cmpqkg_trace(&th.rtctx, 0, &st, store, kOps);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "     m[(i=1),(j=2)] = (v=\"q\") =  ");
}

TEST_F(Render, CharacterResultsAreQuoted) {
    th.op[CMP_OPT_PRINT] = 1;
    char data[] = "abc";
    X_STRING xs{};
    xs.data = data;
    xs.curlen = 3;
    CMPSYM *c = num("c", 'v', 0);
    c->type = 'c';
    c->value = &xs;
    op(2, {c, num("lit", 'l', 0)});
    cmpqkg_trace(&th.rtctx, 0, &st, nullptr, kRslts);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "     c=\"abc\"");
}

}  // namespace

namespace {

// The listing renderer over chains of operations built by hand.
class Listing : public Render {
protected:
    CMPLSTLINE rec{};
    std::string render(CMPOP *op) {
        rec = CMPLSTLINE{};
        cmpprintexpr(op, 0, &rec, ctx(), st.firstop);
        return std::string(rec.line, static_cast<size_t>(rec.len));
    }
    void restart() { st.firstop = st.lastop = nullptr; }
};

TEST_F(Listing, PrecedenceAndForms) {
    CMPSYM *a = num("a", 'v', 0), *b = num("b", 'v', 0), *c = num("c", 'v', 0), *x = num("x", 'v', 0);
    CMPSYM *t1 = num("_t1", 't', 0), *t2 = num("_t2", 't', 0);
    struct Case {
        int inner, outer;
        bool innerleft;  // the temporary is the outer operation's left operand
        const char *want;
    } cases[] = {
        {30, 32, false, "a + b * c"},
        {32, 30, true, "(a + b) * c"},
        {33, 33, false, "a - (b - c)"},
        {32, 32, true, "a + b + c"},
        {23, 23, false, "a ** (b ** c)"},
        {31, 30, true, "a / b * c"},
    };
    for (const auto &k : cases) {
        restart();
        CMPOP *outer;
        if (k.innerleft) {
            op(k.inner, {t1, a, b});
            outer = op(k.outer, {t2, t1, c});
        } else {
            op(k.inner, {t1, b, c});
            outer = op(k.outer, {t2, a, t1});
        }
        EXPECT_EQ(render(outer), k.want) << k.inner << " " << k.outer;
    }
    // A temporary used again within the statement: each use is rendered by
    // the operation before it that computed it.
    restart();
    CMPSYM *d = num("d", 'v', 0);
    op(30, {t1, a, b});
    op(32, {t2, t1, c});
    op(30, {t1, t2, d});
    EXPECT_EQ(render(op(32, {x, t1, num("1", 'l', 1)})), "(a * b + c) * d + 1");
    // A function call without inner blanks; a temporary not found prints nothing.
    restart();
    EXPECT_EQ(render(op(168, {x, a, b})), "SUM(a, b)");
    restart();
    EXPECT_EQ(render(op(32, {x, t1, c})), " + c");
    // PUT shows its item count.
    restart();
    EXPECT_EQ(render(op(8, {nullptr, a, b, c})), "PUT (3 items) ");
}

TEST_F(Listing, FullLineGoesOnAtColumnFour) {
    CMPLSTLINE r{};
    r.stnum = 12;
    std::memset(r.line, 'x', sizeof r.line);
    r.len = 250;
    cmpprintstr("abcdef", &r);  // 256 in all: still fits
    EXPECT_EQ(r.len, 256);
    EXPECT_EQ(r.stnum, 12);
    cmpprintstr("gh", &r);
    EXPECT_EQ(r.stnum, CMPLST_CONTINUED);
    EXPECT_EQ(std::string(r.line, static_cast<size_t>(r.len)), "    gh");
    EXPECT_EQ(std::string(r.lead, sizeof r.lead), std::string(16, ' '));
    // A text longer than a line is cut at its end.
    std::string longtext(400, 'y');
    cmpprintstr(longtext.c_str(), &r);
    EXPECT_EQ(r.len, CMPLST_LINEMAX);
    EXPECT_EQ(std::string(r.line, 4), "    ");
}

TEST_F(Listing, BytePrintf) {
    char buf[17];
    EXPECT_EQ(cmpsprintf(buf, sizeof buf, U"PUT (%i items) ", 12), 15u);
    EXPECT_STREQ(buf, "PUT (12 items) ");
    char small[8];
    size_t n = cmpsprintf(small, sizeof small, U"%hs", "abcdefghijk");
    EXPECT_EQ(n, 7u);  // cut, with room for the NUL
    EXPECT_STREQ(small, "abcdefg");
    EXPECT_EQ(cmpsprintf(nullptr, 4, U"x"), 0u);
}

}  // namespace
