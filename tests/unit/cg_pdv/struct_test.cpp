// C structures in programs: a type defined through cmpinss, STRUCT
// variables and arrays of structures, the C declaration of one member, and
// the layout routine the C compiler makes for a declaration.
#include <cmath>
#include <cstring>
#include <string>

#include "codegen/cmppdv.h"
#include "cstruct/cmpstruct.h"
#include "front/cmprun.h"
#include "pdv_fixture.h"

namespace {

class Structs : public cgp::Compiler {
protected:
    template <class F>
    F word(int w) const {
        return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
    }
    // struct point { double x; int y; } at offsets 0 and 8, 16 bytes.
    void definepoint() {
        CMPSTRMEMD d[2] = {};
        d[0].code = 2;
        d[1].code = 5;
        char x[] = "x", y[] = "y";
        CMPSTRNAME names[2] = {{2, 1, x}, {2, 1, y}};
        void *offsets[2] = {nullptr, reinterpret_cast<void *>(intptr_t{8})};
        ASSERT_EQ(cmpinss("point", 5, 2, d, names, offsets, 16, ctx(), 0, nullptr, nullptr), 0);
    }
    int runall(int nthreads) {
        if (word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr) != 0) return 1;
        if (word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr) != 0) return 2;
        for (int t = 0; t < nthreads; t++) {
            CMPRUNREQ req{};
            req.thread = t;
            if (word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, &req) != 0) return 3;
        }
        return 0;
    }
    bool logged(const char *text) const {
        for (const std::string &l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(Structs, MembersAtTheirOffsetsOnEachThread) {
    start(2);
    definepoint();
    CMPSTRTYPE *type = cmpstrs("point", -1, ctx());
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->flags & 0x40, 0x40u);
    ASSERT_EQ(parse("struct point p; p.x = 1.5 * _threadid_; p.y = 7.9 + _threadid_; z = p.x + p.y;"), 0);
    CMPSYM *p = sym("p"), *px = sym("p.x"), *py = sym("p.y");
    ASSERT_TRUE(p && px && py);
    EXPECT_EQ(p->kind, 'a');
    EXPECT_EQ(px->kind, 'v');
    auto *lx = static_cast<CMPSTRLINK *>(px->info->structlink);
    auto *ly = static_cast<CMPSTRLINK *>(py->info->structlink);
    EXPECT_EQ(lx->base, p);
    EXPECT_EQ(*lx->offset, 0);
    EXPECT_EQ(*ly->offset, 8);
    ASSERT_EQ(runall(2), 0);
    auto *inst = static_cast<char *>(static_cast<CMPARRAY *>(p->value)->instblock);
    ASSERT_NE(inst, nullptr);
    for (int t = 0; t < 2; t++) {
        double x;
        int32_t y;
        std::memcpy(&x, inst + t * 16, 8);
        std::memcpy(&y, inst + t * 16 + 8, 4);
        EXPECT_EQ(x, 1.5 * (t + 1));
        EXPECT_EQ(y, 8 + t);  // 7.9 + thread id, truncated toward zero
    }
    // The access routines without a thread work on the first instance.
    EXPECT_EQ(cmpgtst(py), 8.0);
    EXPECT_EQ(cmpstst(py, -3.0), -3.0);
    EXPECT_EQ(cmpgtst(py), -3.0);
    EXPECT_EQ(cmpsta(py, nullptr), inst + 8);
}

// The numeric moves 66 and 67 into a member: the member move writes the
// whole assignment, so the statement writer adds no target of its own (a
// target written twice stored the store routine's status into the member).
TEST_F(Structs, NumericMoveIntoAMember) {
    for (int code : {66, 67}) {
        SCOPED_TRACE(code);
        start(1);
        definepoint();
        ASSERT_EQ(parse("struct point p; z = 5; p.y = z; p.x = z;"), 0);
        int moves = 0;
        for (CMPSTMT *st = cs()->sthead[0]; st; st = st->next)
            for (CMPOP *op = st->firstop; op; op = op->next)
                if (op->code == 1 && op->slot[0] && (op->slot[0]->flag3 & SYM_F3_STRUCT)) {
                    op->code = static_cast<int16_t>(code);
                    moves++;
                }
        ASSERT_EQ(moves, 2);
        ASSERT_EQ(runall(1), 0);
        EXPECT_EQ(cmpgtst(sym("p.y")), 5.0);
        EXPECT_EQ(cmpgtst(sym("p.x")), 5.0);
        TearDown();
        cmp = nullptr, iface = nullptr, h = nullptr, gpool = nullptr;
        log.clear();
    }
}

TEST_F(Structs, ArraysOfStructures) {
    start(1);
    definepoint();
    // The declaration makes the hidden type __arr_q of one member q (ten
    // points); declaring it again alike is accepted, other extents are not.
    ASSERT_EQ(parse("struct point q[10]; struct point q[10];"), 0);
    CMPSTRTYPE *hidden = cmpstrs("__arr_q", -1, ctx());
    ASSERT_NE(hidden, nullptr);
    ASSERT_EQ(hidden->count, 1);
    EXPECT_EQ(hidden->size, 160);
    EXPECT_EQ(hidden->mdescs[0].code, 8);
    EXPECT_EQ(hidden->mdescs[0].dim1, 10);
    CMPSYM *q = sym("q");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->kind, 'a');
    EXPECT_EQ(static_cast<CMPARRAY *>(q->value)->n, 10u);
    EXPECT_NE(parse("struct point q[20];"), 0);
    EXPECT_TRUE(logged("The array __arr_q is already defined"));
}

TEST_F(Structs, UnknownTypesAndNames) {
    start(1);
    EXPECT_NE(parse("struct point p;"), 0);
    EXPECT_TRUE(logged("Structure point is not defined."));
    EXPECT_EQ(cmpstri("nosuch", -1, "v", 1, 1, 0, ctx()), nullptr);
    EXPECT_TRUE(logged("Unknown structure nosuch."));
}

TEST_F(Structs, StructIndexPointsAtOneElement) {
    start(1);
    definepoint();
    // s follows q's second element; indices 0, -1 and missing, and one past
    // the array's extent, leave it where it was (and report).
    ASSERT_EQ(parse("struct point q[3]; struct point s;"
                    "call structindex(q, 2, s); s.x = 4.5; s.y = 3;"
                    "call structindex(q, 3, s); s.x = s.x + 1;"
                    "call structindex(q, 4, s); s.x = s.x + 1;"
                    "k = 0; call structindex(q, k, s); s.y = 11;"),
              0);
    ASSERT_EQ(runall(1), 0);
    CMPSYM *q = sym("q");
    ASSERT_NE(q, nullptr);
    auto *link = static_cast<CMPSTRLINK *>(q->info->structlink);
    auto *inst = static_cast<char *>(static_cast<CMPARRAY *>(link->base->value)->instblock);
    ASSERT_NE(inst, nullptr);
    double x2, x3;
    int32_t y2, y3;
    std::memcpy(&x2, inst + 16, 8);
    std::memcpy(&y2, inst + 24, 4);
    std::memcpy(&x3, inst + 32, 8);
    std::memcpy(&y3, inst + 40, 4);
    EXPECT_EQ(x2, 4.5);
    EXPECT_EQ(y2, 3);
    EXPECT_EQ(x3, 2.0);  // 0 + 1 + 1: the element starts zero-filled; index 4 is refused
    EXPECT_EQ(y3, 11);   // still the third element after the refused index
}

// One member's C declaration: the table of the type word, pointer marks,
// dimensions and the size each gives.
TEST(CDecl, MemberDeclarations) {
    struct Case {
        int32_t code;
        uint8_t f0;
        int32_t d1, d2;
        int nopointers;
        const char *text;
        int64_t size;
    } cases[] = {
        {2, 0, 0, 0, 0, "double  x", 8},
        {5, 0x40, 0, 0, 0, "unsigned int  x", 4},
        {2, 0x20, 0, 0, 0, "double * x", 8},
        {2, 0x30, 0, 0, 0, "double ** x", 8},
        {2, 0x08, 3, 0, 0, "double  x[3]", 24},
        {4, 0x08, 2, 5, 0, "short  x[2][5]", 20},
        {5, 0x38, 3, 0, 0, "int * x[3]", 24},        // arrays of pointers: their elements are addresses
        {5, 0x38, 2, 3, 0, "int * x[2][3]", 48},
        {2, 0x28, 3, 0, 1, "double  x", 8},  // no pointer marks, no dimensions
        {9, 0, 0, 0, 0, "float  x", 4},
        {8, 0, 0, 0, 0, "struct  x", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CMPSTRMEMD d{};
        d.code = c.code;
        d.flags[0] = c.f0;
        d.dim1 = c.d1;
        d.dim2 = c.d2;
        char buf[64];
        EXPECT_EQ(efnctype(nullptr, buf, sizeof buf, &d, "x", 1, c.nopointers), c.size);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST_F(Structs, LayoutFollowsTheCDeclaration) {
    start(1);
    CMPSTRMEMD d[4] = {};
    d[0].code = 3;                      // char
    d[1].code = 2;                      // double: aligned to 8
    d[2].code = 4;                      // short
    d[3].code = 2, d[3].flags[0] = 0x20; // double *
    int64_t size = 0, off[4] = {};
    ASSERT_EQ(efn_extrcstrf(ctx(), "__t", d, 4, &size, off), 0);
    EXPECT_EQ(off[0], 0);
    EXPECT_EQ(off[1], 8);
    EXPECT_EQ(off[2], 16);
    EXPECT_EQ(off[3], 24);
    EXPECT_EQ(size, 32);
    EXPECT_EQ(efn_extrcstrf(ctx(), "not a name", d, 4, &size, off), 1);
}

// Mapped missing values and date members in a compiled program: a missing
// value stored into a mapped int or short member writes the map's
// replacement and reads back as missing; a date member keeps days counted
// from 1900 in C and reads as days from 1960 (21916 days later); a double
// member that is not mapped keeps the missing value itself.
TEST_F(Structs, MappedMissingValuesAndDateMembers) {
    start(1);
    // struct rec { int i; short s; double d; double x; } at 0, 4, 8, 16.
    CMPSTRMEMD d[4] = {};
    d[0].code = 5;
    d[1].code = 4;
    d[2].code = 2;
    d[2].flags[0] = 0x02;  // a date
    d[3].code = 2;
    char i[] = "i", s[] = "s", dt[] = "d", x[] = "x";
    CMPSTRNAME names[4] = {{2, 1, i}, {2, 1, s}, {2, 1, dt}, {2, 1, x}};
    void *offsets[4] = {nullptr, reinterpret_cast<void *>(intptr_t{4}), reinterpret_cast<void *>(intptr_t{8}),
                        reinterpret_cast<void *>(intptr_t{16})};
    ASSERT_EQ(cmpinss("rec", 3, 4, d, names, offsets, 24, ctx(), 0, nullptr, nullptr), 0);
    ASSERT_EQ(parse("struct rec r;"
                    "a = r.i; b = r.s; c = r.d; e = r.x;"
                    "r.i = .; r.s = .; r.d = 21926; r.x = .A;"
                    "f = r.i; g = r.s; h = r.d; k = r.x;"),
              0);
    CMPMISSMAP map{};
    map.flags = 0x02 | 0x04;  // int and short mapped
    map.repl[0] = -1;         // short
    map.repl[1] = -99;        // int
    for (const char *m : {"r.i", "r.s"}) static_cast<CMPSTRLINK *>(sym(m)->info->structlink)->map = &map;
    auto *inst = static_cast<char *>(static_cast<CMPARRAY *>(sym("r")->value)->instblock);
    ASSERT_NE(inst, nullptr);
    const int32_t i0 = -99;
    const int16_t s0 = 7;
    const double d0 = 3, x0 = 1.25;
    std::memcpy(inst, &i0, 4);
    std::memcpy(inst + 4, &s0, 2);
    std::memcpy(inst + 8, &d0, 8);
    std::memcpy(inst + 16, &x0, 8);
    ASSERT_EQ(runall(1), 0);
    auto value = [&](const char *n) { return *static_cast<double *>(sym(n)->value); };
    auto missingbits = [](double v) {
        uint64_t b;
        std::memcpy(&b, &v, 8);
        return b;
    };
    EXPECT_TRUE(std::isnan(value("a")));  // the replacement reads as missing
    EXPECT_EQ(value("b"), 7.0);
    EXPECT_EQ(value("c"), 21919.0);
    EXPECT_EQ(value("e"), 1.25);
    int32_t i1;
    int16_t s1;
    double d1, x1;
    std::memcpy(&i1, inst, 4);
    std::memcpy(&s1, inst + 4, 2);
    std::memcpy(&d1, inst + 8, 8);
    std::memcpy(&x1, inst + 16, 8);
    EXPECT_EQ(i1, -99);
    EXPECT_EQ(s1, -1);
    EXPECT_EQ(d1, 10.0);
    EXPECT_TRUE(std::isnan(x1));
    EXPECT_TRUE(std::isnan(value("f")));
    EXPECT_TRUE(std::isnan(value("g")));
    EXPECT_EQ(value("h"), 21926.0);
    EXPECT_EQ(missingbits(value("k")), missingbits(x1));  // .A kept bit for bit
    EXPECT_FALSE(logged("Unable to cast missing value"));
}

}  // namespace
