// Calls of compiled user functions through the stubs: argument marshalling,
// output arguments, statuses, variable argument lists, matrices.
#include <vector>

#include "rt_fixture.h"
#include "runtime/cmphostcall.h"

namespace {

using rt::missing;

// A symbol outside any PDV block: its value is where value points (the
// thread record has no PDV table in these tests).
struct NumSym {
    CMPSYM s{};
    double v;
    explicit NumSym(double x, bool out = false) : v(x) {
        s.kind = 'v';
        s.type = 'n';
        s.sclass = ' ';
        s.value = &v;
        if (out) s.flag3 = SYM_F3_OUTARGS;
    }
};

class Calls : public rt::Compiler {
protected:
    rt::Thread th;
    CMPFUNC f{};
    std::vector<void *> params;
    std::vector<unsigned char> block = std::vector<unsigned char>(sizeof(FNCPAR) + 16 * sizeof(FNCARG));
    FNCPAR *b() { return reinterpret_cast<FNCPAR *>(block.data()); }
    double nums[16] = {};
    struct OpBox {
        CMPOP op;
        CMPSYM *more[10];
    } box{};
    CMPOP *op = &box.op;

    void SetUp() override {
        rt::Compiler::SetUp();
        th.init(ctx(), qkHostSessionLog(h), cs()->mainpool);
        f.name = const_cast<char *>("F");
        f.namelen = 1;
        log.clear();
    }
    void formals(std::initializer_list<CMPSYM *> list) {
        params.assign(list.begin(), list.end());
        f.params.items = params.data();
        f.params.count = static_cast<int64_t>(params.size());
    }
    void actuals(std::initializer_list<CMPSYM *> list) {
        int i = 1;
        for (CMPSYM *s : list) op->slot[i++] = s;
        op->nargs = static_cast<uint16_t>(list.size());
    }
    double call() { return cmpqkg_qorfuncn(&th.t, nullptr, op, &f, 0, 0, b(), nums, nullptr, nullptr); }
};

// F(x, y): y = 2x, x's own slot is scribbled on; result 42.
int twice(FNCPAR *p, void *res) {
    *p->par[2].loc.floc = *p->par[1].loc.floc * 2;
    *p->par[1].loc.floc = -1;
    *static_cast<double *>(res) = 42;
    return 0;
}

TEST_F(Calls, OutputArgumentsComeBack) {
    NumSym fx(0), fy(0, true), x(3), y(0);
    formals({&fx.s, &fy.s});
    actuals({&x.s, &y.s});
    f.entry = reinterpret_cast<void *>(twice);
    EXPECT_EQ(call(), 42);
    EXPECT_EQ(y.v, 6);
    EXPECT_EQ(x.v, 3);  // not an output argument
    EXPECT_EQ(th.t.fbrg_rc, 0);
    EXPECT_EQ(b()->par[0].loc.argc, 4);
    EXPECT_EQ(b()->par[3].loc.lval, reinterpret_cast<long>(&th.t));
    EXPECT_EQ(th.t.incodestream, CMP_INCODE_GEN);
}

int fails(FNCPAR *, void *res) {
    *static_cast<double *>(res) = 5;
    return 1;
}

TEST_F(Calls, AFailedFunctionGivesMissing) {
    NumSym fx(0), x(1);
    formals({&fx.s});
    actuals({&x.s});
    f.entry = reinterpret_cast<void *>(fails);
    EXPECT_EQ(rt::bits(call()), CMP_MISSING_BITS);
    EXPECT_EQ(th.t.fbrg_rc, 1);
    // Without a compiled body the function is not available.
    f.entry = nullptr;
    EXPECT_EQ(rt::bits(call()), CMP_MISSING_BITS);
    EXPECT_EQ(static_cast<uint32_t>(th.t.fbrg_rc), QKCMP_RTERR_FUNCNOLOC);
}

// G(a, v...): the sum of the vector, whose extents it keeps in seen.
CMPMAT seen;
int sumvec(FNCPAR *p, void *res) {
    auto *m = reinterpret_cast<CMPMAT *>(p->par[2].loc.floc);
    seen = *m;
    double s = 0;
    for (uint64_t i = 0; i < m->n; i++) s += m->a[i];
    *static_cast<double *>(res) = s + *p->par[1].loc.floc * 100;
    return 0;
}

TEST_F(Calls, VariableArgumentListsBecomeAVector) {
    NumSym fa(0), a(1), v1(2), v2(3), v3(4);
    CMPSYM fv{};
    fv.kind = 'm';
    fv.type = 'n';
    CMPMAT fvmat{};
    fv.value = &fvmat;
    formals({&fa.s, &fv});
    f.flags2 = CMPFN_F2_VARARGS;
    actuals({&a.s, &v1.s, &v2.s, &v3.s});
    f.entry = reinterpret_cast<void *>(sumvec);
    EXPECT_EQ(call(), 109);
    EXPECT_EQ(seen.n, 3u);
    EXPECT_EQ(seen.dim[0], 3u);
    // The vector was the call's own, given back after it.
    EXPECT_EQ(fvmat.n, 0u);
    EXPECT_EQ(b()->par[2].loc.floc, nullptr);
}

// H(m): makes its matrix argument one element long.
int shrink(FNCPAR *p, void *) {
    reinterpret_cast<CMPMAT *>(p->par[1].loc.floc)->n = 1;
    return 0;
}

TEST_F(Calls, ARedimensionedMatrixArgumentIsLost) {
    CMPSYM fm{}, m{};
    fm.kind = m.kind = 'm';
    fm.type = m.type = 'n';
    fm.flag3 = SYM_F3_OUTARGS;
    m.name = const_cast<char *>("M");
    m.namelen = 1;
    CMPMAT fmat{}, mat{};
    double vals[3] = {1, 2, 3};
    mat.n = 3;
    mat.a = vals;
    fm.value = &fmat;
    m.value = &mat;
    formals({&fm});
    actuals({&m});
    f.entry = reinterpret_cast<void *>(shrink);
    call();
    for (double v : vals) EXPECT_EQ(rt::bits(v), CMP_MISSING_BITS);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "WARNING: Array definition changed by function 'F'.  All values of argument M are lost.");
}

}  // namespace

// The extents rule a call and the compiler share: every extent a parameter
// declares (not "*") needs the argument to have that dimension and one at
// least as large; the first extent missed answers, with its bound.
TEST(ArgExtents, EveryDeclaredExtentIsMeasured) {
    struct Case {
        const char *what;
        std::vector<uint64_t> declared;
        uint8_t starmask;
        std::vector<uint64_t> actual;
        QKStatus code;
        uint64_t bound;
    };
    const Case cases[] = {
        {"equal", {2, 2, 4}, 0, {2, 2, 4}, 0, 0},
        {"larger, more dimensions", {2, 3}, 0, {5, 3, 7}, 0, 0},
        {"first short", {4}, 0, {3}, QKCMP_FUNCARG_DIM1, 4},
        {"first declared *", {0, 3}, 0x80, {1, 3}, 0, 0},
        {"too few for the second", {2, 3}, 0, {6}, QKCMP_FUNCARG_ARRDIM, 2},
        {"second short", {2, 3}, 0, {2, 2}, QKCMP_FUNCARG_DIM2, 3},
        {"too few for the third", {2, 2, 4}, 0, {2, 2}, QKCMP_FUNCARG_ARRDIM, 3},
        {"third short", {2, 2, 4}, 0, {3, 3, 1}, QKCMP_RTERR_ARRBOUNDS, 4},
        {"third declared *", {2, 2, 0}, 0x20, {2, 2}, 0, 0},
        {"sixth short", {1, 1, 1, 1, 1, 2}, 0, {1, 1, 1, 1, 1, 1}, QKCMP_RTERR_ARRBOUNDS, 2},
        {"too few for the fourth", {1, 1, 1, 3}, 0, {1, 1, 1}, QKCMP_FUNCARG_ARRDIM, 4},
        {"the first miss answers", {4, 3, 2}, 0, {3, 2}, QKCMP_FUNCARG_DIM1, 4},
    };
    for (const Case &c : cases) {
        CMPMAT dm{};
        dm.ndim = static_cast<int16_t>(c.declared.size());
        for (size_t k = 0; k < c.declared.size(); k++) dm.dim[k] = c.declared[k];
        dm.starmask = c.starmask;
        uint64_t bound = 0;
        EXPECT_EQ(cmpqkg_argextents(&dm, static_cast<int64_t>(c.actual.size()), c.actual.data(), &bound), c.code)
            << c.what;
        if (c.code) EXPECT_EQ(bound, c.bound) << c.what;
    }
}
