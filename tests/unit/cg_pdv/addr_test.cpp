// Run-time access routines: CMPADDR on every PDV number, element indexes
// with bounds checks, DIM/HBOUND/LBOUND, constant elements, and C values of
// structure members.
#include <cmath>
#include <vector>

#include "pdv_fixture.h"

namespace {

// 2 to the 53rd, the index the matrix routines are expected to give for a missing or out-of-range
// subscript. It lies far beyond the elements of the small matrices used here, so a refused index
// cannot pass for a real one.
constexpr unsigned long kBad = 9007199254740992ul;

// The bytes are copied, not converted: the result must carry exactly the bits of CMP_MISSING_BITS,
// which a numeric conversion of the integer would not give.
double miss() {
    double d;
    uint64_t b = CMP_MISSING_BITS;
    std::memcpy(&d, &b, 8);
    return d;
}

// A thread record with its own PDV table and blocks.  CMPERR records the
// failing statement's first operation in the thread: a report shows as
// oplist == the probe's operation.
struct Thread {
    // The constructor points this record at the members that follow, so a Thread has to stay where
    // it was built: a copy would still refer to the tables and the statement of the first one.
    CMPTHREAD t{};
    char *pdvs[16] = {};
    STACK_TRACE frame{};
    CMPSTMT st{};
    // Zeroed storage for one operation. Its address is the mark that reported() looks for; its
    // contents play no part in the comparison.
    alignas(CMPOP) unsigned char probe[CMPOP_SIZE(1)] = {};
    Thread(long n) {
        t.pdvs = pdvs;
        t.threadn = n;
        t.stack_trace = &frame;
        st.firstop = reinterpret_cast<CMPOP *>(probe);
        t.st = &st;
    }
    // Answers for the time since the last call only: it clears oplist and puts the statement back,
    // so that one report is not counted again for the next case in a loop.
    int reported() {
        int r = t.oplist == reinterpret_cast<CMPOP *>(probe);
        t.oplist = nullptr;
        t.st = &st;
        return r;
    }
};

// An operation with room for k operand slots.
struct Op {
    alignas(CMPOP) unsigned char mem[CMPOP_SIZE(8)] = {};
    CMPOP *op() { return reinterpret_cast<CMPOP *>(mem); }
    // Takes one to eight slots. The first is left out of nargs: a read {result, M, r, c} and a
    // store {M, r, c, value} both count 3 arguments, while nslots stays 8 however few are filled.
    Op(int code, std::initializer_list<CMPSYM *> slots) {
        op()->code = static_cast<int16_t>(code);
        op()->nslots = 8;
        int i = 0;
        for (CMPSYM *s : slots) op()->slot[i++] = s;
        op()->nargs = static_cast<uint16_t>(i - 1);
    }
};

// A numeric constant.
struct Lit {
    double v;
    CMPSYM s{};
    // The symbol points at this object's own v, so the constant must outlive each operation that
    // names it and must not be copied.
    explicit Lit(double d) : v(d) {
        s.kind = 'l', s.type = 'n', s.value = &v;
    }
};

class Addr : public ::testing::Test {};

TEST_F(Addr, EveryPdvNumber) {
    // Thread number 1, not 0, so that the step per thread for PDV 0 shows in the address expected
    // near the end.
    Thread th(1);
    char block1[64] = {}, block9[64] = {}, stack[64] = {}, user[64] = {};
    double target = 0, other = 0, own[4] = {};
    th.pdvs[1] = block1;
    th.pdvs[9] = block9;
    th.pdvs[12] = user;
    th.frame.stack_pdv = stack;
    *reinterpret_cast<double **>(block9 + 8) = &target;
    *reinterpret_cast<double **>(stack + 16) = &other;
    *reinterpret_cast<double **>(user + 24) = &target;
    // The running function's parameter block is the stack PDV's first word.
    struct {
        // The parameter block needs room for slot 2, which the slots declared after it provide.
        FNCPAR f;
        FNCARG more[3];
    } par{};
    (par.f.par + 2)->loc.floc = &other;  // the slots continue past par[0]
    *reinterpret_cast<FNCPAR **>(stack) = &par.f;

    // The offset is in bytes except for PDV 11, where it is the number of the argument slot. A lag
    // moves the address by whole 8-byte values: offset 16 with lag 2 gives 16 + 2 * 8 = 32.
    struct Case {
        const char *what;
        int16_t pdv;
        int64_t offset;
        char sclass;
        uint8_t flag1, flag5;
        int lag;
        char *want;
    } cases[] = {
        {"block 1", 1, 16, 'n', 0, 0, 0, block1 + 16},
        {"lagged slot", 1, 16, 'l', 0, 0, 2, block1 + 32},
        {"PDV 9 holds a pointer", 9, 8, 'n', 0, 0, 0, reinterpret_cast<char *>(&target)},
        {"stack PDV", 10, 8, 'n', 0, 0, 0, stack + 8},
        {"stack PDV with Ret holds a pointer", 10, 16, 'n', SYM_F1_RET, 0, 0, reinterpret_cast<char *>(&other)},
        {"parameter of the running function", 11, 2, 'n', 0, 0, 0, reinterpret_cast<char *>(&other)},
        {"user PDV", 12, 8, 'n', 0, 0, 0, user + 8},
        {"indirect user PDV", 12, 24, 'n', 0, SYM_F5_INDIRECT, 0, reinterpret_cast<char *>(&target)},
        {"number beyond the table", 14, 0, 'n', 0, 0, 0, nullptr},
        {"empty table entry", 4, 0, 'n', 0, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        CMPSYM s{};
        s.kind = 'v', s.type = 'n', s.pdv = c.pdv, s.offset = c.offset, s.sclass = c.sclass;
        s.maxlag = 3;
        s.flag1 = c.flag1, s.flag5 = c.flag5;
        // Each symbol also has a value pointer, so a routine that fell back on it for a bad or
        // empty table entry would return own and fail against the null expected.
        s.value = own;
        EXPECT_EQ(cmp_pdvaddr(&s, &th.t, c.lag), c.want) << c.what;
    }
    // PDV 0: the value pointer, one symbol size further per thread.
    CMPSYM s{};
    s.kind = 'v', s.type = 'n', s.value = own;
    // Thread 1 gets the second double of own.
    EXPECT_EQ(cmp_pdvaddr(&s, &th.t, 0), reinterpret_cast<char *>(own + 1));
    // Without a thread: the value pointer, plus lag slots for class l.
    s.sclass = 'l', s.maxlag = 3;
    EXPECT_EQ(cmp_pdvaddr(&s, nullptr, 2), reinterpret_cast<char *>(own + 2));
    EXPECT_EQ(cmp_pdvaddr(nullptr, &th.t, 0), nullptr);
    // A negative thread number yields no address, even though the symbol still has its value
    // pointer.
    th.t.threadn = -1;
    EXPECT_EQ(cmp_pdvaddr(&s, &th.t, 0), nullptr);
}

// The symbol's slot in PDV 8 holds a pointer to the descriptor, and the descriptor says where its
// elements lie: PDV 12, byte 16. Its element pointer starts null, so the value checked below can
// only come from the address call.
TEST_F(Addr, MatrixInUserPdvIsRefreshed) {
    Thread th(0);
    char block8[16] = {}, user[64] = {};
    th.pdvs[8] = block8;
    th.pdvs[12] = user;
    CMPMAT m{};
    m.n = 2;
    m.pdv = 12;
    m.offset = 16;
    *reinterpret_cast<CMPMAT **>(block8 + 8) = &m;
    CMPSYM s{};
    s.kind = 'm', s.type = 'n', s.pdv = 8, s.offset = 8;
    EXPECT_EQ(cmp_pdvaddr(&s, &th.t, 0), reinterpret_cast<char *>(&m));
    EXPECT_EQ(m.a, reinterpret_cast<double *>(user + 16));
    // Element indexes count from 0, so index 1 is 8 bytes past the first element at byte 16, and
    // index 2 is already outside a matrix of 2.
    EXPECT_EQ(cmppdv_sub(&th.t, &s, 0, 1), reinterpret_cast<double *>(user + 24));
    // Out of range: reported, and the address of a scratch value.
    double *p = cmppdv_sub(&th.t, &s, 0, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, reinterpret_cast<double *>(user + 32));
    EXPECT_EQ(th.reported(), 1);
}

// Describes r by c elements stored row by row: mult[0] is the distance between rows. The element
// pointer stays null, which is enough for tests that compute an index and never touch an element.
CMPMAT matrix(uint64_t r, uint64_t c) {
    CMPMAT m{};
    m.ndim = 2;
    m.dim[0] = r, m.dim[1] = c;
    m.n = m.dimprod = r * c;
    m.mult[0] = c;
    m.type = 'n';
    return m;
}

TEST_F(Addr, MatrixIndexes) {
    Thread th(0);
    CMPMAT m = matrix(3, 4);
    CMPSYM M{};
    M.kind = 'm', M.type = 'n', M.value = &m;
    struct Case {
        double r, c;
        // The zero-based position, (r - 1) * 4 + (c - 1): for (2, 3) that is 4 + 2 = 6. A fraction
        // is cut off, so 2.9 counts as row 2 and gives 4. The value 1e300 must be refused as a
        // double, since it fits no integer type.
        unsigned long want;
    } cases[] = {{2, 3, 6}, {1, 1, 0}, {3, 4, 11}, {2.9, 1, 4}, {0, 1, kBad}, {4, 1, kBad}, {1, 5, kBad}, {miss(), 1, kBad}, {-1, 1, kBad}, {1e300, 1, kBad}};
    for (const Case &c : cases) {
        Lit r(c.r), col(c.c);
        Op read(298, {nullptr, &M, &r.s, &col.s});
        EXPECT_EQ(cmppdv_mati(&th.t, &M, &th.st, read.op()), c.want) << c.r << "," << c.c;
        // Exactly the refused subscripts leave a report, and a good one leaves none behind.
        EXPECT_EQ(th.reported(), c.want == kBad ? 1 : 0);
        // A store takes its subscripts from operand 1 on.
        Lit v(0);
        Op store(300, {&M, &r.s, &col.s, &v.s});
        EXPECT_EQ(cmppdv_mati(&th.t, &M, nullptr, store.op()), c.want);
    }
}

// Only one triangle is stored, so (3, 2) and (2, 3) share a place: the rows before the third hold
// 1 + 2 = 3 elements, and column 2 is one further, which gives 4. Row 4 is refused.
TEST_F(Addr, PackedSymmetricIndex) {
    Thread th(0);
    CMPMAT m = matrix(3, 3);
    m.type = 's';
    CMPSYM M{};
    M.kind = 'm', M.type = 'n', M.value = &m;
    Lit two(2), three(3), four(4);
    Op a(298, {nullptr, &M, &three.s, &two.s}), b(298, {nullptr, &M, &two.s, &three.s}), c(298, {nullptr, &M, &four.s, &two.s});
    EXPECT_EQ(cmppdv_mats(&th.t, &M, nullptr, a.op()), 4u);
    EXPECT_EQ(cmppdv_mats(&th.t, &M, nullptr, b.op()), 4u);
    EXPECT_EQ(cmppdv_mats(&th.t, &M, nullptr, c.op()), kBad);
    // CMPMATI (a matrix reached through a pointer) finds the same packed
    // position, reading and storing.
    EXPECT_EQ(cmppdv_mati(&th.t, &M, nullptr, a.op()), 4u);
    Lit v(1);
    Op store(300, {&M, &two.s, &three.s, &v.s});
    EXPECT_EQ(cmppdv_mati(&th.t, &M, nullptr, store.op()), 4u);
    EXPECT_EQ(cmppdv_mats(&th.t, &M, nullptr, store.op()), 4u);
}

TEST_F(Addr, DimensionFunctions) {
    Thread th(0);
    CMPARRAY d{};
    d.n = 10, d.ndim = 2, d.dim[0] = 2, d.dim[1] = 5;
    CMPSYM A{};
    A.kind = 'a', A.type = 'n', A.value = &d;
    Lit two(2), three(3);
    // The operation is a temporary, which lives until the end of the whole expression and so
    // through the call that reads it.
    EXPECT_EQ(cmppdv_dim(&th.t, nullptr, Op(303, {nullptr, &A, &two.s}).op()), 5);      // DIM(A, 2)
    EXPECT_EQ(th.reported(), 0);
    // This one has a name because its address is compared after the call.
    Op bad(303, {nullptr, &A, &three.s});
    EXPECT_TRUE(std::isnan(cmppdv_dim(&th.t, &th.st, bad.op())));
    // Here the report names the operation passed in, not the first one of the statement, so
    // reported() would not see it.
    EXPECT_EQ(th.t.oplist, bad.op());
    EXPECT_EQ(cmppdv_dim(&th.t, nullptr, Op(317, {nullptr, &A}).op()), 1);  // LBOUND(A)
    EXPECT_EQ(cmppdv_dim(&th.t, nullptr, Op(310, {nullptr, &A}).op()), 2);  // HBOUND(A)
    EXPECT_EQ(cmppdv_dim(&th.t, nullptr, Op(305, {nullptr, &A}).op()), 5);  // DIM2
    // The array has two dimensions; asking for the third gives a NaN, not a stale or zero bound.
    EXPECT_TRUE(std::isnan(cmppdv_dim(&th.t, nullptr, Op(306, {nullptr, &A}).op())));  // DIM3
    EXPECT_EQ(cmppdv_dim(&th.t, nullptr, Op(319, {nullptr, &A}).op()), 1);  // LBOUND2
}

// Element 0 is a variable and element 1 a constant. The result is 0 for the variable and 1, with a
// report, both for the constant and for index 5, which is past the end.
TEST_F(Addr, ConstantArrayElement) {
    Thread th(0);
    Lit seven(7);
    CMPSYM x{};
    x.kind = 'v', x.type = 'n';
    CMPSYM *elems[2] = {&x, &seven.s};
    CMPARRAY d{};
    d.n = 2, d.ndim = 1, d.dim[0] = 2, d.symlist = elems;
    CMPSYM A{};
    A.kind = 'a', A.type = 'n', A.value = &d;
    EXPECT_EQ(cmppdv_subl(&th.t, &th.st, nullptr, &A, 0), 0);
    EXPECT_EQ(th.reported(), 0);
    EXPECT_EQ(cmppdv_subl(&th.t, &th.st, nullptr, &A, 1), 1);
    EXPECT_EQ(th.reported(), 1);
    EXPECT_EQ(cmppdv_subl(&th.t, &th.st, nullptr, &A, 5), 1);
    EXPECT_EQ(th.reported(), 1);
}

TEST_F(Addr, StructureMemberValues) {
    CMPCTYPE i32{5, {0, 0, 0, 0}, 0, 0};
    CMPMISSMAP map{};
    map.flags = 0x02;  // int mapped
    map.repl[1] = -99;
    int32_t v = 5;
    cmppdv_scval(reinterpret_cast<char *>(&v), &i32, nullptr, miss());
    EXPECT_EQ(v, 5);  // not mapped: left alone
    cmppdv_scval(reinterpret_cast<char *>(&v), &i32, &map, miss());
    EXPECT_EQ(v, -99);
    // The replacement works in both directions: the -99 just stored for a missing value reads back
    // as missing.
    EXPECT_TRUE(std::isnan(cmppdv_gcval(reinterpret_cast<char *>(&v), &i32, &map, 0)));
    cmppdv_scval(reinterpret_cast<char *>(&v), &i32, &map, 12.9);
    EXPECT_EQ(v, 12);
    CMPCTYPE date{2, {0x02, 0, 0, 0}, 0, 0};
    double d = 0;
    // With this type's flag byte a stored 0 does not read as 0: the value is converted on the way
    // out, even without a map.
    EXPECT_EQ(cmppdv_gcval(reinterpret_cast<char *>(&d), &date, nullptr, 0), 21916);
    CMPCTYPE u64{6, {0x40, 0, 0, 0}, 0, 0};
    uint64_t u = 0;
    cmppdv_scval(reinterpret_cast<char *>(&u), &u64, nullptr, 1e30);  // beyond the range: no undefined conversion
    EXPECT_EQ(u, UINT64_MAX);
    int16_t sh = 0;
    CMPCTYPE s16{4, {0, 0, 0, 0}, 0, 0};
    cmppdv_scval(reinterpret_cast<char *>(&sh), &s16, nullptr, -3);
    // A negative value must survive the trip through 16 bits with its sign.
    EXPECT_EQ(cmppdv_gcval(reinterpret_cast<char *>(&sh), &s16, nullptr, 0), -3);
}

}  // namespace
