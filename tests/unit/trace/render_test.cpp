// Trace lines of single statements: the FLOW line names what an assignment
// sets, PRINTALL renders element reads with their values and arrays by
// their first elements, and character values come out quoted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/cmpput.h"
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
    op(298, {t, a, i});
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
