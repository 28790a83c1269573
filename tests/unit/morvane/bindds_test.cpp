// Slot 51 (cmppdv_bindds): the program's data-set variables found in an
// open data set by name and bound through a fresh read handle to thread
// 0's storage; a variable the data set lacks, or a handle the kernel does
// not make, sets the compile status word.  The kernel's input services
// are stood in for by a host vector of this test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codegen/cmppdv.h"
#include "front/cmprun.h"
#include "modules/common/mcn.h"
#include "qkproc.h"
#include "services_fixture.h"

namespace {

struct Bound {
    int32_t number;
    void *place;
    int64_t length;
    int kind;
};

struct FakeInput {
    bool refuseHandle = false;
    int32_t handleCount = -1;
    std::vector<void *> released;
    std::vector<Bound> bound;
    bool finished = false;
    int handle = 0;
} fake;

// The data set: x1 (number 1, numeric) and c (number 2, character of 6).
extern "C" intptr_t fakeFind(void *, const char *name, int64_t len, QKProcDsVar *out, intptr_t) {
    const std::string n(name, static_cast<size_t>(len));
    if (n == "x1") *out = QKProcDsVar{1, 'n', {}, 8};
    else if (n == "c") *out = QKProcDsVar{2, 'c', {}, 6};
    else return static_cast<intptr_t>(QKPROC_E_NOVARIABLE);
    return 0;
}
extern "C" intptr_t fakeMake(void *, int32_t count, void **cell) {
    if (fake.refuseHandle) return static_cast<intptr_t>(QK_E_INVALIDARG);
    fake.handleCount = count;
    *cell = &fake.handle;
    return 0;
}
extern "C" intptr_t fakeBind(void *, int32_t number, intptr_t, void *place, int64_t length, int32_t kind, intptr_t,
                             intptr_t) {
    fake.bound.push_back({number, place, length, kind});
    return 0;
}
extern "C" intptr_t fakeFinish(void *) {
    fake.finished = true;
    return 0;
}
extern "C" intptr_t fakeRelease(void *h) {
    fake.released.push_back(h);
    return 0;
}

// A host vector whose sub-table 212 holds the stand-ins, for the life of
// one call.
struct FakeHostVector {
    std::vector<std::vector<void *>> storage;
    std::vector<void **> tables;
    unsigned char used[QKHV_SUBTABLE_COUNT] = {};
    void *hv[QKHV_WORDS] = {};
    FakeHostVector() : storage(QKHV_SUBTABLE_COUNT, std::vector<void *>(QKHV_SLOT_COUNT)), tables(QKHV_SUBTABLE_COUNT) {
        for (int k = 0; k < QKHV_SUBTABLE_COUNT; ++k) tables[k] = storage[k].data();
        storage[212][60] = reinterpret_cast<void *>(fakeFind);
        storage[212][63] = reinterpret_cast<void *>(fakeMake);
        storage[212][61] = reinterpret_cast<void *>(fakeBind);
        storage[212][62] = reinterpret_cast<void *>(fakeFinish);
        storage[212][23] = reinterpret_cast<void *>(fakeRelease);
        hv[QKHV_SUBTABLES] = tables.data();
        hv[QKHV_USED] = used;
        mcn_main(hv, 1);
    }
    ~FakeHostVector() { mcn_main(nullptr, 0); }
};

class BindDataSet : public ServicesTest {
protected:
    // A step whose program is laid out, generated and started, so that
    // thread 0 has its storage.
    GCMP *preparedStep() {
        GCMP *ctx = newStep();
        if (!ctx || !compile(ctx, {"y = x1 + 1;", "c = 'abcdef';", "z = 2;"})) return nullptr;
        serviceSlot<void(void *, void **, int, GCMP *)>(50)(nullptr, nullptr, 0, ctx);
        serviceSlot<void(GCMP *)>(57)(ctx);
        CMPSTARTOPTS opts{1, 0, 1, -1, 0, 1};
        serviceSlot<void(GCMP *, CMPSTARTOPTS *)>(269)(ctx, &opts);
        return status_ == 0 ? ctx : nullptr;
    }
    CMPSYM *mark(GCMP *ctx, const char *name) {
        CMPSYM *s = serviceSlot<CMPSYM *(const char *, int64_t, GCMP *)>(68)(name, static_cast<int64_t>(std::strlen(name)), ctx);
        if (s) s->flag1 |= SYM_F1_DATA;
        return s;
    }
    int bind(void **cell, GCMP *ctx) {
        FakeHostVector hv;
        int ds = 0;
        return serviceSlot<int(void *, void **, GCMP *)>(51)(&ds, cell, ctx);
    }
};

}  // namespace

TEST_F(BindDataSet, MarkedVariablesAreBoundToTheirStorage) {
    fake = FakeInput{};
    GCMP *ctx = preparedStep();
    ASSERT_NE(ctx, nullptr);
    CMPSYM *x1 = mark(ctx, "x1");
    CMPSYM *c = mark(ctx, "c");
    ASSERT_TRUE(x1 && c);
    int old = 0;
    void *cell = &old;
    EXPECT_EQ(bind(&cell, ctx), 0);
    EXPECT_EQ(*ctx->cs->status, 0);
    // The handle held before is given back; the new one is for the two marked.
    ASSERT_EQ(fake.released.size(), 1u);
    EXPECT_EQ(fake.released[0], &old);
    EXPECT_EQ(cell, &fake.handle);
    EXPECT_EQ(fake.handleCount, 2);
    CMPTHREAD *t = cmprun_thread(ctx, 0);
    ASSERT_EQ(fake.bound.size(), 2u);
    // Variable list order: x1 was made first.
    EXPECT_EQ(fake.bound[0].number, 1);
    EXPECT_EQ(fake.bound[0].place, static_cast<void *>(cmp_pdvaddr(x1, t, 0)));
    EXPECT_EQ(fake.bound[0].length, 8);
    EXPECT_EQ(fake.bound[0].kind, 'f');
    EXPECT_EQ(fake.bound[1].number, 2);
    EXPECT_EQ(fake.bound[1].place, static_cast<void *>(reinterpret_cast<X_STRING *>(cmp_pdvaddr(c, t, 0))->data));
    EXPECT_EQ(fake.bound[1].length, c->size);
    EXPECT_EQ(fake.bound[1].kind, 'c');
    EXPECT_TRUE(fake.finished);
    endStep(ctx);
}

TEST_F(BindDataSet, AVariableTheDataSetLacksOrNoHandleFailsTheCompile) {
    struct Case {
        const char *what;
        std::vector<const char *> marked;
        bool refuseHandle;
        bool handleAsked;
    } cases[] = {
        {"y is not in the data set", {"x1", "y"}, false, false},
        {"the kernel makes no handle", {"x1"}, true, true},
    };
    for (const Case &k : cases) {
        fake = FakeInput{};
        fake.refuseHandle = k.refuseHandle;
        status_ = 0;
        GCMP *ctx = preparedStep();
        ASSERT_NE(ctx, nullptr) << k.what;
        ASSERT_EQ(*ctx->cs->status, 0) << k.what;
        for (const char *name : k.marked) ASSERT_NE(mark(ctx, name), nullptr) << k.what;
        void *cell = nullptr;
        EXPECT_EQ(bind(&cell, ctx), 1) << k.what;
        EXPECT_EQ(*ctx->cs->status, 1) << k.what;
        EXPECT_EQ(cell, nullptr) << k.what;
        EXPECT_EQ(fake.handleCount, -1) << k.what;
        EXPECT_TRUE(fake.bound.empty()) << k.what;
        EXPECT_FALSE(fake.finished) << k.what;
        endStep(ctx);
    }
}
