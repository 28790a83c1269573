// Appendage-vector slots that the module's build of the library fills,
// called through the vector with the types of cmpvectorsig.def, as a
// procedure module calls them: one case per group of routines (program
// graph and symbols, user PDVs, run-time checks and functions, listings,
// dataflow), each on a step compiled through the module.
#include <cstring>
#include <string>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmppare.h"
#include "base/cmpsym.h"
#include "codegen/cmppdv.h"
#include "cstruct/cmpstruct.h"
#include "dataflow/cmpdfla.h"
#include "debugger/cmpdbgapi.h"
#include "deriv/cmpder.h"
#include "front/cmpfnc.h"
#include "front/cmpinit.h"
#include "front/cmpoptions.h"
#include "front/qkcmplistcode.h"
#include "matrix/zmatbuiltins.h"
#include "modules/morvane/cmpsession.h"
#include "modules/morvane/cmpstep.h"
#include "runtime/cmpchecks.h"
#include "runtime/cmpelem.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmpinst.h"
#include "runtime/cmpput.h"
#include "services_fixture.h"
#include "special/cmpspecial.h"
#include "store/cmpexport.h"
#include "store/cmplib.h"

namespace {

// The slot types, one alias per typed slot: SlotType<s>.
template <int S> struct SlotSig;
#define MCN_SIG(slot, name, result, params) \
    template <> struct SlotSig<slot> { using type = result params; };
#include "modules/morvane/cmpvectorsig.def"
#undef MCN_SIG
template <int S> auto *slotfn() { return serviceSlot<typename SlotSig<S>::type>(S); }

class VectorSlots : public ServicesTest {
protected:
    CMPSYM *sym(GCMP *ctx, const char *name) { return cmpsyms(name, static_cast<int64_t>(std::strlen(name)), ctx); }
};

TEST_F(VectorSlots, EveryTypedSlotHoldsItsRoutine) {
#define MCN_SIG(slot, name, result, params) \
    EXPECT_EQ(mcn_vector[MCN_VECTOR_WORD(slot)], reinterpret_cast<void *>(&name)) << #name;
#include "modules/morvane/cmpvectorsig.def"
#undef MCN_SIG
}

TEST_F(VectorSlots, ProgramGraphAndSymbols) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"x = 1;", "y = x + 2;"}));
    CMPSYM *y = sym(ctx, "y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(slotfn<233>()(ctx, "Y", 1, 0), y);  // cmpsymfind, any case
    CMPSYM *two = slotfn<295>()("2", 1, ctx);     // cmplitfind
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->kind, 'l');
    EXPECT_EQ(slotfn<295>()("7", 1, ctx), nullptr);
    CMPSTMT *st = slotfn<193>()(ctx, y, 0, nullptr);  // cmpsts: the statement that assigns y
    ASSERT_NE(st, nullptr);
    ASSERT_NE(st->lastop, nullptr);
    EXPECT_EQ(st->lastop->slot[0], y);
    slotfn<272>()(ctx, 1e-5);  // cmpsdelta
    EXPECT_EQ(ctx->cs->delta, 1e-5);
    CMPOP *op = slotfn<184>()(2, ctx->cs);  // cmpop
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->nargs, 2);
    endStep(ctx);
}

TEST_F(VectorSlots, UserPdvs) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"x = 1;"}));
    alignas(8) char base[64] = {};
    CMPPDVDEF *def = slotfn<168>()(ctx, base, sizeof base, sizeof base, "UPDV", 0, 0);  // cmppdvd
    ASSERT_NE(def, nullptr);
    EXPECT_NE(slotfn<171>()(def, 0), nullptr);  // cmppdvp
    endStep(ctx);
}

TEST_F(VectorSlots, RunTimeChecksAndFunctions) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"function twice(a);", "return (2 * a);", "endfunc;", "y = twice(z);"}));
    // cmpsubnms: the user functions of the program.
    int64_t n = 0;
    CMPSTRDESC *names = slotfn<240>()(ctx, nullptr, &n, ctx->cs->mainpool);
    ASSERT_EQ(n, 1);
    ASSERT_NE(names, nullptr);
    // cmpchck: z is read and never given a value.
    int64_t refnoval = 0, nodef = 0, nolag = 0;
    const int64_t undefined = slotfn<2>()(0, &refnoval, &nodef, &nolag, ctx);
    EXPECT_GE(undefined + refnoval + nodef, 1);
    // cmpaddr: a literal's storage.
    CMPSYM *two = slotfn<295>()("2", 1, ctx);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(slotfn<80>()(two, 0, nullptr), two->value);
    endStep(ctx);
}

// The step set-up in a block of the caller's: the context is that block,
// it compiles and runs as one the module made, and its end leaves the block
// (zeroed) to the caller, who may set a step up in it again.
TEST_F(VectorSlots, StepSetUpInTheCallersBlock) {
    GCMP block;
    for (int round = 0; round < 2; round++) {
        CMPSTEPREQ req{};
        req.status = &status_;
        req.count = 1;
        slotfn<297>()(&req, &block, &host_->hp);
        ASSERT_EQ(status_, 0u);
        ASSERT_NE(block.cs, nullptr);
        EXPECT_EQ(mcn_qkcmp(&block)->gcmp, &block);
        ASSERT_TRUE(compile(&block, {"total = 2 * 3;"}));
        EXPECT_NE(sym(&block, "total"), nullptr);
        endStep(&block);
        EXPECT_EQ(block.cs, nullptr);
    }
    CMPSTEPREQ req{};
    req.status = &status_;
    slotfn<297>()(&req, nullptr, &host_->hp);
    EXPECT_EQ(status_, 1u);
}

TEST_F(VectorSlots, ListingsAndOptions) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"total = 1;"}));
    char buf[257] = {};
    EXPECT_EQ(slotfn<158>()(mcn_qkcmp(ctx), buf, sym(ctx, "total")), 5);  // qkcmp_pnam
    EXPECT_EQ(std::string(buf, 5), "total");
    EXPECT_EQ(slotfn<65>()("FLOW", ctx), 0);  // cmpsopt: a listing option word
    EXPECT_EQ(slotfn<65>()("NOSUCHWORD", ctx), 1);
    // Option codes: the context form sets the switch the listing-option
    // query reads; the session form also keeps the session's byte.
    auto gopt = serviceSlot<int(const char *, GCMP *)>(16);
    slotfn<121>()(ctx, 9, 1);
    EXPECT_EQ(gopt("DERFLOW", ctx), 1);
    CMPSESSION s{};
    s.ctx = ctx;
    slotfn<122>()(&s, 5, 1);
    EXPECT_EQ(s.optcodes[4], 1);
    EXPECT_EQ(gopt("DEBUGD", ctx), 1);
    slotfn<122>()(&s, 13, 1);
    EXPECT_EQ(cmpopt_hiddensrc(ctx->cs), 1);
    slotfn<121>()(ctx, 13, 0);
    EXPECT_EQ(cmpopt_hiddensrc(ctx->cs), 0);
    endStep(ctx);
}

TEST_F(VectorSlots, Dataflow) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"a = b + 1;", "c = a;"}));
    void *pool = nullptr;
    serviceSlot<void(void **, int, int, int, int, GCMP *)>(10)(&pool, 0, 0, 0, 0, ctx);
    ASSERT_NE(pool, nullptr);
    CMPSTATE *cs = ctx->cs;
    CMPSYM *a = sym(ctx, "a"), *b = sym(ctx, "b"), *c = sym(ctx, "c");
    EXPECT_EQ(slotfn<127>()(cs, c->dep, a->dep, 0, 1), 1);  // cmpcdep: c depends on a
    EXPECT_EQ(slotfn<127>()(cs, b->dep, c->dep, 0, 1), 0);
    EXPECT_NE(slotfn<130>()(cs, c, nullptr, 0, 1), nullptr);  // cmpndep: c's first dependency
    endStep(ctx);
    static_cast<QKPool *>(pool)->destroy(static_cast<QKPool *>(pool));
}

}  // namespace
