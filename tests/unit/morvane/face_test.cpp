// The function interface record of a step's compiler context as the step's
// set-up and end drive it: word 0 the output object the kernel gives the
// record, the journal made on it, both given back at the end (the output
// object alone when the journal could not be made); word 8 handing a
// function with derivatives the caller's derivative array; the grammar
// record a parser of the module is made with.
#include <gtest/gtest.h>

#include <cstring>

#include "modules/morvane/step/cmpface.h"
#include "services_fixture.h"
#include "session_hostvector.h"

namespace {

struct FakeOutput {
    QKHostOutput out{};
    int released = 0;
};
FakeOutput *gOutput = nullptr;

QKHostOutput *outputNew(intptr_t kind, intptr_t) {
    if (kind != 1 || !gOutput) return nullptr;
    gOutput->out.release = [](QKHostOutput *o) { reinterpret_cast<FakeOutput *>(o)->released++; };
    return &gOutput->out;
}

int gReturnCode = 0;
intptr_t setReturnCode(intptr_t rc) {
    gReturnCode = static_cast<int>(rc);
    return 0;
}

class Face : public ServicesTest {};

TEST_F(Face, OutputObjectAndItsJournalComeAndGo) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    SessionHostVector hv;
    hv.put(39, 318, outputNew);
    FakeOutput fake;
    gOutput = &fake;
    cmpface_term(ctx);  // the set-up's record, made before the host vector
    CMPQKFACE *face = cmpface_init(ctx);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->outobj, &fake.out);
    ASSERT_NE(face->jnl, nullptr);
    EXPECT_EQ(face->callnum, &cmpface_callnum);
    cmpface_term(ctx);
    EXPECT_EQ(fake.released, 1);
    EXPECT_EQ(face->outobj, nullptr);
    EXPECT_EQ(face->jnl, nullptr);

    // No journal (no kernel handle to make it with): no record, and its end
    // releases the output object only.
    QKHandle *h = Exported_QKHandle;
    Exported_QKHandle = nullptr;
    EXPECT_EQ(cmpface_init(ctx), nullptr);
    Exported_QKHandle = h;
    EXPECT_EQ(face->outobj, &fake.out);
    EXPECT_EQ(face->jnl, nullptr);
    cmpface_term(ctx);
    EXPECT_EQ(fake.released, 2);
    EXPECT_EQ(face->outobj, nullptr);
    gOutput = nullptr;
    endStep(ctx);
}

TEST_F(Face, CallnumHandsTheDerivativeArrayToTheFunction) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"function sq(x);", "  return (x * x);", "endfunc;", "y = sq(1);"}));
    CMPQKFACE *face = cmpface_of(ctx);
    ASSERT_NE(face, nullptr);
    CMPFNCH *h = face->findfunc(ctx, "sq", 2);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(face->deriv(ctx, h, 1), 0);
    ASSERT_EQ(face->prepare(ctx, nullptr, nullptr, 0), 0);
    h = face->findfunc(ctx, "sq", 2);
    ASSERT_NE(h, nullptr);
    double x = 3, r = 0, ders[1] = {-99};
    h->blocks[0]->par[1].loc.floc = &x;
    EXPECT_EQ(face->callnum(ctx, nullptr, h, &r, ders), 0);
    EXPECT_EQ(r, 9);
    EXPECT_EQ(ders[0], 6);
    endStep(ctx);
}

TEST_F(Face, GrammarRecordOfTheModule) {
    SessionHostVector hv;
    hv.put(39, 4, setReturnCode);
    hv.hv[QKHV_MODPOOL] = &host_->hp;
    QKParseGrammar *g = cmpgram_new(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(g, nullptr);
    QKParseGrammar want{};
    qkquelixg(&want);  // the library's statement grammar
    EXPECT_EQ(std::memcmp(g, &want, sizeof want), 0);
    host_->hp.free(&host_->hp, g);
    // No room: no record, and the step's return code says why.
    QKHostPool full{};
    full.alloc = [](QKHostPool *, size_t, uint32_t) -> void * { return nullptr; };
    hv.hv[QKHV_MODPOOL] = &full;
    gReturnCode = 0;
    EXPECT_EQ(cmpgram_new(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(gReturnCode, 1016);
}

}  // namespace
