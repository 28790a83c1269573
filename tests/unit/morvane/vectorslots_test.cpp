// Appendage-vector slots that the module's build of the library fills,
// called through the vector with the types of cmpvectorsig.def, as a
// procedure module calls them: one case per group of routines (program
// graph and symbols, user PDVs, run-time checks and functions, listings,
// dataflow, the call interface, the parse reset), each on a step compiled
// through the module.
#include <cstring>
#include <string>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmppare.h"
#include "base/cmpsym.h"
#include "codegen/cmpfree.h"
#include "codegen/cmppdv.h"
#include "cstruct/cmpstruct.h"
#include "dataflow/cmpdfla.h"
#include "debugger/cmpdbgapi.h"
#include "deriv/cmpder.h"
#include "front/cmpfnc.h"
#include "front/cmpinit.h"
#include "front/cmpoptions.h"
#include "front/qkcmplistcode.h"
#include "objects/cmpdnary.h"
#include "objects/cmpobjentry.h"
#include "matrix/zmatbuiltins.h"
#include "modules/morvane/session/cmpmacro.h"
#include "modules/morvane/step/cmprunval.h"
#include "modules/morvane/session/cmpsession.h"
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
#include "store/cmpoutx.h"

namespace {

// The slot types, one alias per typed slot: SlotType<s>.
template <int S> struct SlotSig;
#define MCN_SIG(slot, name, result, params) \
    template <> struct SlotSig<slot> { using type = result params; };
#include "modules/morvane/vector/cmpvectorsig.def"
#undef MCN_SIG
template <int S> auto *slotfn() { return serviceSlot<typename SlotSig<S>::type>(S); }

class VectorSlots : public ServicesTest {
protected:
    CMPSYM *sym(GCMP *ctx, const char *name) { return cmpsyms(name, static_cast<int64_t>(std::strlen(name)), ctx); }
};

TEST_F(VectorSlots, EveryTypedSlotHoldsItsRoutine) {
#define MCN_SIG(slot, name, result, params) \
    EXPECT_EQ(mcn_vector[MCN_VECTOR_WORD(slot)], reinterpret_cast<void *>(&name)) << #name;
#include "modules/morvane/vector/cmpvectorsig.def"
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

// Dictionaries through slots 261-268 on a step's program: a client makes
// one, stores raw values under keys of both kinds on a thread's store,
// finds, walks, removes and clears them.
TEST_F(VectorSlots, DictionaryEntries) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"x = 1;"}));
    const CMPDNARYREQ req{ctx, "counts", 6, 0};
    CMPSYM *d = slotfn<261>()(&req);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->subtype, 256);
    double one = 1, seven = 7.5;
    char text[] = "Apple  ";
    X_STRING apple{};
    apple.data = text;
    apple.curlen = apple.maxlen = apple.alloclen = 7;
    const void *numkey[] = {&one};
    const void *textkey[] = {&apple};
    const CMPDKEYLIST bynum{numkey, "n", 1, 0}, bytext{textkey, "c", 1, 0};
    CMPDVALINFO in{};
    in.word = 42;
    in.typecode = 1;
    EXPECT_EQ(slotfn<264>()(d, 0, &bynum, &seven, &in), 0);   // cmpdnaryinv
    EXPECT_EQ(slotfn<264>()(d, 0, &bytext, &one, &in), 0);
    CMPDVALINFO out{};
    void *at = nullptr;
    EXPECT_EQ(slotfn<265>()(d, 0, &bynum, &out, &at, nullptr), 0);  // cmpdnaryfind
    EXPECT_EQ(at, &seven);
    EXPECT_EQ(out.word, 42u);
    EXPECT_EQ(out.typecode, 1);
    EXPECT_EQ(out.sym, nullptr);
    // Case and trailing blanks do not matter in a text key.
    char other[] = "APPLE";
    X_STRING upper{};
    upper.data = other;
    upper.curlen = upper.maxlen = upper.alloclen = 5;
    const void *upperkey[] = {&upper};
    const CMPDKEYLIST byupper{upperkey, "c", 1, 0};
    EXPECT_EQ(slotfn<265>()(d, 0, &byupper, &out, &at, nullptr), 0);
    EXPECT_EQ(at, &one);
    // The step runs one thread: thread 1 has no store.
    EXPECT_EQ(slotfn<265>()(d, 1, &bynum, &out, &at, nullptr), 1);
    EXPECT_EQ(slotfn<264>()(d, 1, &bynum, &seven, &in), 1);
    int seen = 0;
    for (void *v = slotfn<268>()(d, 0, &out, CMPD_ITER_RESTART); v; v = slotfn<268>()(d, 0, &out, 0)) seen++;
    EXPECT_EQ(seen, 2);  // cmpdnaryiter
    EXPECT_EQ(slotfn<266>()(d, 0, &bynum), 0);  // cmpdnaryrem
    EXPECT_EQ(slotfn<265>()(d, 0, &bynum, &out, &at, nullptr), 0);
    EXPECT_EQ(at, nullptr);
    EXPECT_EQ(slotfn<266>()(d, 0, &bynum), 0);  // absent: still 0
    slotfn<267>()(d, 0);  // cmpdnaryclear
    EXPECT_EQ(slotfn<268>()(d, 0, &out, CMPD_ITER_RESTART), nullptr);
    // Bad key lists: no parts, seven parts, an unknown type letter.
    const void *seven_parts[] = {&one, &one, &one, &one, &one, &one, &one};
    const CMPDKEYLIST none{numkey, "n", 0, 0}, toomany{seven_parts, "nnnnnnn", 7, 0}, badtype{numkey, "x", 1, 0};
    for (const CMPDKEYLIST *k : {&none, &toomany, &badtype}) {
        EXPECT_EQ(slotfn<264>()(d, 0, k, &seven, nullptr), 1);
        EXPECT_EQ(slotfn<266>()(d, 0, k), 1);
    }
    slotfn<262>()(d);  // cmpdnary_free
    EXPECT_EQ(d->value, nullptr);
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

// Slots 43 and 45: a statement's header and source text, and the DO
// control of an iterative DO, as "Listing of Program Code" shows them.
TEST_F(VectorSlots, StatementHeaderAndDoControl) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"total = 0;", "do i = 1 to total + 3;", "total = total + i;", "end;"}));
    CMPSTMT *assign = ctx->cs->sthead[0];
    ASSERT_NE(assign, nullptr);
    CMPSTMT *loop = assign->next;
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(loop->dorecs, nullptr);
    auto joined = [&] {
        std::string all;
        for (const std::string &l : log_) all += l + "\n";
        log_.clear();
        return all;
    };
    joined();
    slotfn<43>()(nullptr, assign, ctx);  // qkcmp_stsub
    std::string got = joined();
    EXPECT_NE(got.find("Stmt . (1)"), std::string::npos) << got;
    EXPECT_NE(got.find("Source text: "), std::string::npos) << got;
    EXPECT_NE(got.find("total = 0"), std::string::npos) << got;
    slotfn<45>()(nullptr, assign, ctx);  // qkcmp_stsub2: no DO control, no line
    EXPECT_EQ(joined(), "");
    slotfn<43>()(nullptr, loop, ctx);
    EXPECT_NE(joined().find("dostr"), std::string::npos);
    slotfn<45>()(nullptr, loop, ctx);
    got = joined();
    EXPECT_NE(got.find("Iterative DO control:"), std::string::npos) << got;
    EXPECT_NE(got.find("index= i"), std::string::npos) << got;
    EXPECT_NE(got.find("DO TO:"), std::string::npos) << got;
    slotfn<43>()(nullptr, nullptr, ctx);  // no statement: nothing
    EXPECT_EQ(joined(), "");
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

// The call interface's slots: output arguments of a call handle (210),
// derivatives asked of a function (197), releasing the generated code (15)
// and the statements of one list (88).
TEST_F(VectorSlots, CallInterface) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"subroutine half(x, y);", "outargs y;", "y = x / 2;", "endsub;",
                              "function sq(a);", "return (a * a);", "endfunc;", "z = sq(3);"}));
    CMPFNCH *half = cmpfnc(ctx, "half", 4);
    ASSERT_NE(half, nullptr);
    const struct {
        int n, out;
    } kArgs[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {-1, 0}};
    for (const auto &a : kArgs) EXPECT_EQ(slotfn<210>()(half, a.n), a.out) << "argument " << a.n;
    EXPECT_EQ(slotfn<210>()(nullptr, 1), 0);
    CMPFNCH *sq = cmpfnc(ctx, "sq", 2);
    ASSERT_NE(sq, nullptr);
    EXPECT_EQ(slotfn<197>()(ctx, sq, 0), -1);  // an order below 1 is refused
    EXPECT_EQ(slotfn<197>()(ctx, sq, 1), 0);
    ASSERT_NE(qkcmpfncg(ctx, nullptr, 0), nullptr);
    ASSERT_EQ(*ctx->cs->status, 0);
    ASSERT_EQ(cmpfnc(ctx, "sq", 2), sq);  // the handle takes the compiled entry
    EXPECT_NE(sq->entry, nullptr);
    EXPECT_EQ(slotfn<15>()(1, 0, ctx), ctx->cs->nstlists);  // cmpfree: no entry point survives
    EXPECT_EQ(sq->func->entry, nullptr);
    EXPECT_EQ(sq->entry, nullptr);
    ASSERT_NE(ctx->cs->sthead[0], nullptr);
    EXPECT_EQ(slotfn<88>()(0, ctx), 0);  // cmpsgfr
    EXPECT_EQ(ctx->cs->sthead[0], nullptr);
    EXPECT_EQ(ctx->cs->sttail[0], nullptr);
    EXPECT_EQ(slotfn<88>()(ctx->cs->nstlists, ctx), 0);  // no such list: nothing
    endStep(ctx);
}

// Statement marks by number (98): mark 10 asks for the predicted form of
// the assignments of a symbol; a number without a mark marks nothing.
TEST_F(VectorSlots, StatementMarksByNumber) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"y = 1;", "x = y + 1;", "y = x * 2;"}));
    CMPSYM *y = sym(ctx, "y");
    slotfn<98>()(3, y, ctx);
    slotfn<98>()(10, y, ctx);
    int marked = 0;
    for (CMPSTMT *st = ctx->cs->sthead[0]; st; st = st->next) {
        const bool fix = (CMPSTMT_DFMARKS(st) & CMPDF_ST_FIXLHS) != 0;
        EXPECT_EQ(fix, CMPSTMT_TARGET(st) == y);
        EXPECT_EQ(CMPSTMT_DFMARKS(st) & ~static_cast<uint64_t>(CMPDF_ST_FIXLHS), 0u);
        marked += fix;
    }
    EXPECT_EQ(marked, 2);
    endStep(ctx);
}

// The parse reset (40): after a purge the next program is parsed on empty
// lists (nothing points at the purged statements) and holds only its own
// statements; a reset after a parse leaves each list's insertion record at
// its last statement.
TEST_F(VectorSlots, ParseResetAndAParseAfterAPurge) {
    for (int reset = 0; reset <= 1; reset++) {
        GCMP *ctx = newStep();
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(compile(ctx, {"a = 1;", "b = a + 1;"}));
        slotfn<104>()(ctx, reset);  // qkcmp_purge_program
        CMPSTATE *cs = ctx->cs;
        EXPECT_EQ(cs->sthead[0], nullptr);
        if (CMPPASS *ps = static_cast<CMPPASS *>(cs->endparseext)) {
            for (int l = 0; l < CMP_NSTLISTS; l++) EXPECT_EQ(ps->insst[l], nullptr) << "reset " << reset;
        }
        ASSERT_TRUE(compile(ctx, {"c = 2;", "d = c * 3;"})) << "reset " << reset;
        int n = 0;
        for (CMPSTMT *st = cs->sthead[0]; st; st = st->next, n++)
            EXPECT_TRUE(CMPSTMT_TARGET(st) == sym(ctx, "c") || CMPSTMT_TARGET(st) == sym(ctx, "d"));
        EXPECT_EQ(n, 2);
        cs->deftype = 'c';
        slotfn<40>()(ctx);
        CMPPASS *ps = cmppass(cs);
        ASSERT_NE(ps, nullptr);
        EXPECT_EQ(ps->insst[0], cs->sttail[0]);
        EXPECT_EQ(ps->insnum[0], cs->sttail[0]->number);
        EXPECT_EQ(ps->varmark, cs->var_tail);
        EXPECT_EQ(cs->deftype, 'n');
        // A parse after the reset appends after the last statement.
        ASSERT_TRUE(compile(ctx, {"e = d + 1;"}));
        EXPECT_EQ(CMPSTMT_TARGET(cs->sttail[0]), sym(ctx, "e"));
        endStep(ctx);
    }
    slotfn<40>()(nullptr);
}

}  // namespace

// Slot 17 answers the library's questions about the compiled program, 'm'
// with 0, and names a letter it does not know.
TEST_F(VectorSlots, ProgramQuestionsThroughTheModule) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"x = lag2(y);", "y = x + 1;"}));
    auto *info = serviceSlot<long(int, GCMP *)>(17);
    struct Case {
        int letter;
        const char *error;  // the error line, or null
    };
    for (const Case &c : {Case{'g', nullptr}, Case{'s', nullptr}, Case{'f', nullptr}, Case{'m', nullptr},
                          Case{'q', "cmpinfo: invalid argument='q'."}}) {
        lines_.clear();
        const long want = c.letter == 'm' || c.error ? 0 : cmpinfo(c.letter, ctx);
        EXPECT_EQ(info(c.letter, ctx), want) << static_cast<char>(c.letter);
        if (c.error) {
            ASSERT_EQ(lines_.size(), 1u);
            EXPECT_EQ(lines_[0], c.error);
        } else {
            EXPECT_TRUE(lines_.empty()) << static_cast<char>(c.letter);
        }
    }
    EXPECT_EQ(info('g', ctx), 2);
    // Slot 18 asks the same of the context a caller holds by address.
    auto *forward = serviceSlot<long(int, GCMP **)>(18);
    EXPECT_EQ(forward('g', &ctx), 2);
    GCMP *none = nullptr;
    EXPECT_EQ(forward('g', &none), 0);
    EXPECT_EQ(forward('g', nullptr), 0);
    endStep(ctx);
}
