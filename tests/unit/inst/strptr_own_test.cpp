// The older run routine of the pointer functions, cmpchlp: given an
// operation whose call kept its kind, ISNULL, SETNULL and STRUCTINDEX work
// on the cells the symbols' own storage holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/cmpnode.h"
#include "cstruct/cmpstruct.h"
#include "special/cmpspecial.h"

namespace {

// A structure symbol whose cell is `cell`: a pointer member (flags 0x20)
// or a structure variable, of a type of `size` bytes.
struct StructSym {
    CMPSTRMEMD desc{};
    CMPSTRTYPE type{};
    CMPSTRLINK link{};
    CMPSYMI info{};
    CMPSYM sym{};
    StructSym(void *cell, uint8_t flags, int64_t size) {
        desc.flags[0] = flags;
        type.size = size;
        link.ctype = &desc;
        link.type = &type;
        info.structlink = &link;
        sym.name = const_cast<char *>("S");
        sym.namelen = 1;
        sym.type = 'n';
        sym.flag3 = SYM_F3_STRUCT;
        sym.info = &info;
        sym.value = cell;
    }
};

// A numeric symbol held at its caller's storage.
struct NumSym {
    double v;
    CMPSYM sym{};
    explicit NumSym(double value) : v(value) {
        sym.type = 'n';
        sym.sclass = 'a';
        sym.value = &v;
    }
};

// An operation of n arguments whose slot after the last holds kind (null:
// an operation without that slot).
struct Op {
    std::vector<unsigned char> bytes;
    int32_t kindword;
    CMPOP *op;
    Op(int n, const int32_t *kind, std::initializer_list<CMPSYM *> args) : bytes(CMPOP_SIZE(n + 1)) {
        op = reinterpret_cast<CMPOP *>(bytes.data());
        op->nargs = static_cast<uint16_t>(n);
        op->nslots = static_cast<uint32_t>(kind ? n + 1 : n);
        int i = 1;
        for (CMPSYM *a : args) op->slot[i++] = a;
        if (kind) {
            kindword = *kind;
            op->slot[n + 1] = reinterpret_cast<CMPSYM *>(&kindword);
        }
    }
};

constexpr int32_t kIsNull = 0, kSetNull = 1, kStructIndex = 2, kPtr2Dbl = 3;

TEST(StructPointersOwnStorage, IsNullAndSetNull) {
    int target = 0;
    void *cell = &target;
    StructSym p(&cell, 0x20, 8);
    double result = -1;
    Op isnull(1, &kIsNull, {&p.sym});
    EXPECT_EQ(cmpchlp(nullptr, isnull.op, &result), 0);
    EXPECT_EQ(result, 0);
    Op setnull(1, &kSetNull, {&p.sym});
    EXPECT_EQ(cmpchlp(nullptr, setnull.op, nullptr), 0);
    EXPECT_EQ(cell, nullptr);
    EXPECT_EQ(cmpchlp(nullptr, isnull.op, &result), 0);
    EXPECT_EQ(result, 1);
    // Without a place of the caller's the answer goes to the result symbol's own storage.
    NumSym r(-1);
    isnull.op->slot[0] = &r.sym;
    EXPECT_EQ(cmpchlp(nullptr, isnull.op, nullptr), 0);
    EXPECT_EQ(r.v, 1);
}

TEST(StructPointersOwnStorage, StructIndexPointsAtAnElementOrChangesNothing) {
    struct Elem {
        double a, b;
    } elems[3] = {};
    void *array = elems;
    void *scell = nullptr;
    StructSym p(&array, 0x20, sizeof(Elem));
    StructSym s(&scell, 0x20, sizeof(Elem));
    struct Case {
        double index;
        int rc;
        void *after;  // what s's cell holds afterwards
    };
    const double missing = std::nan("");
    const Case cases[] = {
        {2, 0, &elems[1]}, {1, 0, &elems[0]}, {3.7, 0, &elems[2]},
        {0, 1, &elems[2]}, {-1, 1, &elems[2]}, {missing, 1, &elems[2]},
    };
    for (const Case &c : cases) {
        NumSym i(c.index);
        Op op(3, &kStructIndex, {&p.sym, &i.sym, &s.sym});
        EXPECT_EQ(cmpchlp(nullptr, op.op, nullptr), c.rc) << c.index;
        EXPECT_EQ(scell, c.after) << c.index;
    }
}

TEST(StructPointersOwnStorage, OtherKindsAndOperationsWithoutAKindAreRefused) {
    void *cell = nullptr;
    StructSym p(&cell, 0x20, 8);
    double result = -1;
    Op ptr2dbl(1, &kPtr2Dbl, {&p.sym});
    EXPECT_EQ(cmpchlp(nullptr, ptr2dbl.op, &result), 1);
    Op nokind(1, nullptr, {&p.sym});
    EXPECT_EQ(cmpchlp(nullptr, nokind.op, &result), 1);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(cmpchlp(nullptr, nullptr, &result), 1);
}

}  // namespace
