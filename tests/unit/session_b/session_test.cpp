// Compile session set-up and tear-down: what qkcmp_init builds, what a purge
// keeps and renews, the end through qkcmpTerm, and a long cycle that must
// neither grow nor leak.
#include <malloc.h>

#include <cmath>

#include "front/qkcmpobj.h"
#include "qknls.h"
#include "sb_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a predefined macro and Clang through __has_feature, so both
// are asked. The two cycle tests at the end drop their heap limit when SB_ASAN is set, because the
// sanitizer replaces the allocator whose counters they read.
#define SB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SB_ASAN 1
#endif
#endif

namespace {

using sb::Kernel;
using sb::Session;

// The purge test counts the names found from this list and expects nsyms to be that count plus
// five literals. A system symbol added to the compiler therefore has to be added here as well, or
// that sum no longer matches.
const char *const kSystemNames[] = {"_N_", "_ERROR_", "_LIST_", "_DELTA_", "_DER_", "_I_", "_HOSTNAME_",
                                    "_NTHREADS_", "_THREADID_", "_NRANKS_", "_RANKID_", "_NRANKTHREADS_",
                                    "_RANKTHREADID_", "_EPSILON_", "_EPSILON_M1_"};

// The parameter is the thread count asked for. Zero stands for a caller that names none, which the
// tests expect to end up as one thread.
class SessionThreads : public ::testing::TestWithParam<int> {};

TEST_P(SessionThreads, SetUpBuildsTheCompiler) {
    Kernel k;
    Session s(GetParam());
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.result, 0);
    CMPSTATE *cs = s.cs();
    ASSERT_NE(cs, nullptr);
    GCMP &c = s.ctx;
    // The expected count after defaulting: 0 becomes 1 and 4 stays 4. Only threadsgiven tells a
    // defaulted 1 from a requested 1, which is why it is checked separately below.
    int n = GetParam() >= 1 ? GetParam() : 1;
    EXPECT_EQ(c.nthreads, n);
    EXPECT_EQ(c.threadsgiven, GetParam() >= 1 ? 1 : 0);
    EXPECT_EQ(c.threadsval, n);
    EXPECT_EQ(c.ranksval, 1);
    EXPECT_EQ(c.jnlmade, 1);
    EXPECT_NE(c.errjnl, nullptr);
    EXPECT_NE(c.strh, nullptr);
    EXPECT_NE(c.senc, nullptr);
    EXPECT_NE(c.ldec, nullptr);
    EXPECT_NE(c.selfref, nullptr);
    // The compile state holds a pointer to the session's status, not a copy, so the status must
    // live as long as the compile state does.
    EXPECT_EQ(cs->status, &s.status);
    EXPECT_EQ(cs->nbuckets, 1013);
    EXPECT_EQ(cs->nstlists, 5);
    EXPECT_EQ(cs->wordten, 10);
    EXPECT_EQ(cs->kindbyte, 3);
    EXPECT_EQ(cs->deftype, 'n');
    EXPECT_EQ(cs->defwidth, 8);
    EXPECT_EQ(cs->delta, 1e-8);
    EXPECT_EQ(cs->epsilon, 1e-8);
    EXPECT_EQ(cs->flagword, 1);
    // The pools are indexed from 0 to n - 1, so a single-threaded compiler still needs the one at
    // index 0.
    for (int i = 0; i < n; i++) EXPECT_NE(cs->execmem[i].pool, nullptr) << "run-time pool of thread " << i;
    EXPECT_EQ(cs->selfref, c.selfref);
    for (const char *name : kSystemNames) {
        CMPSYM *sym = s.find(name);
        ASSERT_NE(sym, nullptr) << name;
        EXPECT_EQ(sym->kind, 'v') << name;
        EXPECT_TRUE(sym->flag6 & SYM_F6_SYSTEM) << name;
    }
    // Asked in lower case on purpose: system names follow the same case-blind lookup as user
    // names.
    EXPECT_EQ(s.find("_hostname_")->type, 'c');
    EXPECT_EQ(s.find("_HOSTNAME_")->size, 32) << "no host name given";
    EXPECT_EQ(s.find("_N_"), cs->sym_n);
    for (const char *l : {"0", "1", "2", ".", " "}) EXPECT_NE(cmplitfind(l, 1, &s.ctx), nullptr) << l;
}

// The list applies to the whole suite, including the SessionThreads tests defined further down. 0
// takes the default, 1 gives the same count explicitly, and 4 needs several pools.
INSTANTIATE_TEST_SUITE_P(Threads, SessionThreads, ::testing::Values(0, 1, 4));

TEST(Session, SetUpRecordValuesReachTheContext) {
    Kernel k;
    GCMP ctx{};
    // The status and the third word start out nonzero, so the zeros expected after set-up can only
    // have been written by qkcmp_init.
    int32_t st = 5, third = 9;
    int64_t res = 5;
    CMPHOSTNAME host{};
    host.length = 5;
    host.text = "node1";
    CMPSETUP su{};
    su.status = &st, su.result = &res, su.third = &third;
    // threadsval (8) differs from nthreads (2), so finding 8 in the context proves that it was
    // taken from the record and not worked out from the number of threads.
    su.nthreads = 2, su.threadsval = 8, su.ranksval = 3, su.rankid = 2;
    su.hostname = &host;
    su.bytea = 1, su.drophandler = 1, su.inverted = 1, su.putdisabled = 1;
    CMPOPTBLK opts{};
    opts.pgmname = "MYPGM";
    qkcmp_init(&su, &opts, &ctx, 0, (void *)&k);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(ctx.cs->third, &third);
    EXPECT_EQ(ctx.threadsval, 8);
    EXPECT_EQ(ctx.ranksval, 3);
    EXPECT_EQ(ctx.rankid, 2);
    EXPECT_EQ(ctx.hostname.length, 5);
    EXPECT_STREQ(ctx.hostname.text, "node1");
    EXPECT_NE(ctx.hostname.text, host.text) << "the text is copied";
    EXPECT_EQ(ctx.cs->sym_hostname->size, 5);
    EXPECT_EQ(ctx.bytea1, 1);
    EXPECT_EQ(ctx.drophandler, 1);
    // The inverted request turns the flag word off; SetUpBuildsTheCompiler sees 1 there.
    EXPECT_EQ(ctx.cs->flagword, 0);
    EXPECT_EQ(ctx.cs->putdisabled, 1);
    // The last argument of qkcmp_init comes back as the owner. The test uses the kernel's address
    // merely as a recognisable pointer.
    EXPECT_EQ(ctx.owner, (void *)&k);
    EXPECT_STREQ(ctx.cs->pgmname, "MYPGM");
    qkcmp_purg(&ctx);
    const GCMP zero{};
    // The raw bytes are compared, so any field the purge leaves set fails here, including one
    // added to GCMP later.
    EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0) << "after the end the context is all zero";
}

// Stands in for the kernel's sessionEncoding service and reports that there is none, leaving the
// output argument untouched.
QKStatus noSessionCei(QKNls *, int32_t *) { return QK_E_NOSESSIONCEI; }

// Each block builds and purges a context of its own on the one kernel. The blocks that swap the
// language service table put the real one back straight after qkcmp_init, before any check.
TEST(Session, EncodingFromTheRecordTheKernelOrTheOption) {
    Kernel k;
    {
        Session s;  // CEI 0: the kernel's session encoding
        ASSERT_EQ(s.status, 0);
        int32_t cei = 0;
        // The expected encoding is asked of the kernel instead of being written down, so the test
        // holds under whatever session encoding the kernel runs.
        k.h->nls->sessionEncoding(k.h->nls, &cei);
        EXPECT_EQ(s.ctx.cei, cei);
        EXPECT_EQ(((QKStrHandle *)s.ctx.strh)->cei, cei);
        EXPECT_GE(s.ctx.charwidth, 1);
    }
    {
        GCMP ctx{};
        int32_t st = -1;
        CMPSETUP su{};
        su.status = &st;
        su.cei = QK_CEI_LATIN1;
        qkcmp_init(&su, nullptr, &ctx, 0, nullptr);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(ctx.cei, QK_CEI_LATIN1);
        EXPECT_EQ(ctx.charwidth, 1);
        // The session transcoder has to be aimed at the encoding from the record too, not just the
        // number in the context.
        EXPECT_EQ(((QKTranscoder *)ctx.senc)->toCei, QK_CEI_LATIN1);
        qkcmp_purg(&ctx);
    }
    {
        // A kernel without a session encoding: the option names it.
        QKNls *real = k.h->nls;
        // Copying the whole table keeps the other services real while one entry is replaced.
        QKNls copy = *real;
        copy.sessionEncoding = noSessionCei;
        k.h->nls = &copy;
        ASSERT_EQ(qkHostSetInt(k.h, "QKNLS.RLX_SESSION_CEI", QK_CEI_WLATIN1), 0u);
        GCMP ctx{};
        int32_t st = -1;
        CMPSETUP su{};
        su.status = &st;
        qkcmp_init(&su, nullptr, &ctx, 0, nullptr);
        // Must come before the ASSERT: a failed one returns from the test, and the kernel would be
        // left pointing at the local copy.
        k.h->nls = real;
        ASSERT_EQ(st, 0);
        EXPECT_EQ(ctx.cei, QK_CEI_WLATIN1);
        qkcmp_purg(&ctx);
    }
    {
        // No national-language service at all: the formatting environment fails.
        QKNls *real = k.h->nls;
        k.h->nls = nullptr;
        GCMP ctx{};
        int32_t st = -1;
        CMPSETUP su{};
        su.status = &st;
        // Emptied so that whatever is in the log afterwards comes from this failing set-up.
        k.log.clear();
        qkcmp_init(&su, nullptr, &ctx, 0, nullptr);
        k.h->nls = real;
        EXPECT_EQ(st, 1);
        EXPECT_EQ(ctx.cs, nullptr);
        EXPECT_FALSE(k.log.empty());
        // A failed set-up still needs the purge, since the context may hold things although cs is
        // null.
        qkcmp_purg(&ctx);
    }
}

TEST(Session, LightSetUpLeavesOutRunTimePoolsAndEpsilon) {
    Kernel k;
    // The second argument asks for the light set-up. Three threads are requested so that the
    // missing pools are seen at every index, not just the first.
    Session s(3, 1);
    ASSERT_EQ(s.status, 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(s.cs()->execmem[i].pool, nullptr);
    EXPECT_EQ(s.find("_EPSILON_"), nullptr);
    EXPECT_NE(s.find("_RANKTHREADID_"), nullptr);
    EXPECT_EQ(s.cs()->selfref, nullptr);
    // Of the two text buffers looked at here, the light set-up leaves the first without storage
    // and still fills the second.
    EXPECT_EQ(s.cs()->textbuf[0]->data, nullptr);
    EXPECT_NE(s.cs()->textbuf[1]->data, nullptr);
}

TEST(Session, FailedSetUpReportsAndKeepsNoCompileState) {
    // Without a "quelix" extension to load the self reference fails.
    Kernel k(false);
    const char *dir = std::getenv("QK_MODULE_DIR");
    // The module directory matters while the second kernel starts: it has to come up with nowhere
    // to load the extension from. The variable is put back only if it was set before.
    setenv("QK_MODULE_DIR", "/nonexistent", 1);
    Kernel bare(false);
    if (dir) setenv("QK_MODULE_DIR", dir, 1);
    GCMP ctx{};
    int32_t st = 0;
    CMPSETUP su{};
    su.status = &st;
    su.nthreads = 2;
    // Makes the bare kernel the one the library works with, so that the set-up below meets the
    // missing extension.
    qkextent(bare.h);
    qkcmp_init(&su, nullptr, &ctx, 0, nullptr);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(ctx.cs, nullptr);
    EXPECT_TRUE(bare.logged("ERROR: ")) << "the failure code goes to the error journal";
    EXPECT_NE(ctx.errjnl, nullptr) << "journals and handles stay with the context";
    qkcmp_purg(&ctx);
    const GCMP zero{};
    EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
    // The first purge has zeroed the context, so this second call has no compile state to follow
    // and must simply return.
    qkcmp_purg(&ctx);  // on a context without a compile state: nothing
    // Hands the library back the first kernel's handle before the bare kernel is destroyed at the
    // end of the scope.
    qkextent(k.h);
}

TEST(Session, PurgeResetsTheCompilerForItsNextProgram) {
    Kernel k;
    Session s(2);
    ASSERT_EQ(s.status, 0);
    CMPSTATE *cs = s.cs();
    GCMP *ctx = &s.ctx;
    CMPSYM *x = s.def("X", 'v', 'n');
    CMPSYM *arr = s.def("ARR", 'a', 'n');
    arr->value = cmparay(cs);
    cmplit("42", 2, ctx, 42);
    // A statement with one operation that refers to X. The purge has to drop it from the statement
    // list in both modes, while X itself goes only with a reset.
    CMPSTMT *st = cmpst(cs);
    cmpstm(ctx, st, nullptr, 1, 0);
    st->firstop = st->lastop = cmpop(1, cs);
    st->lastop->slot[0] = x;
    // A marker on the literal's record. It is still 99 after the purge without reset and 0 after
    // the one with it, which shows that the record was built again even if it should land at the
    // same address.
    cs->lit_0->listno = 99;
    CMPSYM *oldzero = cs->lit_0;

    qkcmp_purge_program(ctx, 0);
    EXPECT_EQ(cs->sthead[0], nullptr);
    EXPECT_EQ(s.find("X"), x) << "without reset the symbols stay";
    EXPECT_EQ(cs->lit_0, oldzero);
    EXPECT_EQ(cs->lit_0->listno, 99) << "without reset the literals are untouched";

    // Counted before the reset, so the later sum compares the table with what was there at the
    // start and not with what survived.
    int64_t systemcount = 0;
    for (const char *name : kSystemNames) systemcount += s.find(name) != nullptr;
    qkcmp_purge_program(ctx, 1);
    EXPECT_EQ(s.find("X"), nullptr);
    EXPECT_EQ(s.find("ARR"), nullptr);
    EXPECT_EQ(cmplitfind("42", 2, ctx), nullptr);
    for (const char *name : kSystemNames) EXPECT_NE(s.find(name), nullptr) << name << " survives";
    ASSERT_NE(cs->lit_0, nullptr);
    EXPECT_EQ(cs->lit_0->listno, 0) << "the literals are new records";
    EXPECT_EQ(cmplitfind("0", 1, ctx), cs->lit_0);
    // The five are the set-up literals 0, 1, 2, the missing value and the blank. With all 15
    // system names found, the table holds exactly 20 symbols; X, ARR and 42 must not be counted
    // any more.
    EXPECT_EQ(cs->nsyms, systemcount + 5);
    EXPECT_EQ(cs->actext, nullptr) << "per-program areas of later passes are made anew";
    EXPECT_EQ(cs->blockext, nullptr);
    // The compiler takes its next program.
    CMPSYM *y = s.def("Y", 'v', 'c');
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(s.find("y"), y);
    EXPECT_EQ(s.status, 0);
}

// A QKCMP object as the library's initializeQKCmp leaves it, built here by
// hand: extension pool behind a 28-word interface record, object pool, parse
// state, and the context allocated from the extension pool.
struct FakeQkcmp {
    // The arrays are addressed by position: iface[9] leads to priv, and priv[0] to the extension
    // pool. In obj, slots 1, 2 and 3 hold the parse state, object pool and context, the slots the
    // end must set to null.
    void *iface[28]{};
    void *priv[12]{};
    void *obj[201]{};
    QKPool *xpool = nullptr;
    int32_t st = 0;
    // Returns true only if the status is 0 and a compile state exists, so callers can go straight
    // on to use obj[3].
    bool build(QKHandle *h, int threads) {
        QKPoolParams pp{};
        xpool = h->createPool(h, &pp, nullptr, U"QUELIX Pool");
        priv[0] = xpool;
        iface[9] = priv;
        obj[0] = iface;
        auto *op = h->createPool(h, &pp, nullptr, U"QKCMP Pool");
        obj[2] = op;
        auto *ps = (CMPPARSESTATE *)op->alloc(op, sizeof(CMPPARSESTATE), QK_ZEROFILL);
        obj[1] = ps;
        auto *ctx = (GCMP *)xpool->alloc(xpool, sizeof(GCMP), QK_ZEROFILL);
        obj[3] = ctx;
        CMPSETUP su{};
        // Status, result and third word point into the context itself, so the context must be
        // allocated before the set-up record is filled.
        su.status = &ctx->status;
        su.result = &ctx->result;
        su.third = &ctx->third;
        su.nthreads = threads;
        su.drophandler = 1;
        su.statevalue = 1;
        qkcmp_init(&su, nullptr, ctx, 0, obj);
        return ctx->status == 0 && ctx->cs;
    }
    // Only the extension pool is destroyed here. Ending the compiler and clearing its slots is the
    // job of qkcmpTerm, which must run first, while the context's pool still exists.
    ~FakeQkcmp() {
        if (xpool) xpool->destroy(xpool);
    }
};

TEST_P(SessionThreads, EndsThroughQkcmpTerm) {
    Kernel k;
    FakeQkcmp f;
    // The counter is shared by the whole test program, so only its change across the call means
    // anything.
    int before = sb::gTaskRemoves;
    ASSERT_TRUE(f.build(k.h, GetParam()));
    auto *ctx = (GCMP *)f.obj[3];
    ctx->profile = 1;  // the profile writer is not built: its request is answered, nothing else
    qkcmpTerm(f.iface, f.obj);
    EXPECT_EQ(f.obj[3], nullptr);
    EXPECT_EQ(f.obj[2], nullptr);
    EXPECT_EQ(f.obj[1], nullptr);
    EXPECT_EQ(sb::gTaskRemoves, before + 1) << "the task entry keyed by the context is removed";
    qkcmpTerm(f.iface, nullptr);  // nothing for a null object
}

// The library loaded by name through the kernel, as its clients see it.
struct Library {
    // Declared before the interface pointer and destroyed after the destructor body has run, so
    // the extension is released while its kernel is still alive.
    Kernel k{false};
    QUELIXIFACE *iface = nullptr;
    Library() { iface = (QUELIXIFACE *)k.h->loadExtension(k.h, U"quelix", 6, nullptr); }
    ~Library() {
        if (iface) iface->hdr.release(iface);
    }
};

TEST_P(SessionThreads, ThroughTheInterfaceRecord) {
    Library lib;
    ASSERT_NE(lib.iface, nullptr);
    QKCMPINIT init{};
    init.nthreads = GetParam();
    QKCMP *cmp = lib.iface->initializeQKCmp(lib.iface, &init);
    ASSERT_NE(cmp, nullptr);
    GCMP *g = cmp->gcmp;
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->cs, nullptr);
    EXPECT_EQ(g->status, 0);
    // The owner is the QKCMP object itself here, whereas the hand-built set-ups pass an address of
    // their own.
    EXPECT_EQ(g->owner, cmp);
    EXPECT_EQ(g->nthreads, GetParam() >= 1 ? GetParam() : 1);
    for (const char *name : kSystemNames)
        EXPECT_NE(cmpsymfind(g, name, (int64_t)std::strlen(name), 0), nullptr) << name;
    for (const char *l : {"0", "1", "2", ".", " "}) EXPECT_NE(cmplitfind(l, 1, g), nullptr) << l;
    cmpsymd("PGMVAR", 6, 'v', 'n', g);
    qkcmp_purge_program(g, 1);
    EXPECT_EQ(cmpsymfind(g, "PGMVAR", 6, 0), nullptr);
    EXPECT_NE(cmpsymfind(g, "_N_", 3, 0), nullptr);
    lib.iface->terminateQKCmp(lib.iface, cmp);
}

// Bytes in allocated blocks as glibc counts them, not the size of the process, so freed memory
// kept by the allocator does not look like growth.
size_t heapInUse() {
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks;
}

TEST(Session, ThousandCyclesNeitherGrowNorLeak) {
    Kernel k;
    for (int threads : {1, 4}) {
        // An ASSERT in a lambda leaves only the lambda. A failed cycle is reported, but the loops
        // around it carry on.
        auto cycle = [&] {
            FakeQkcmp f;
            ASSERT_TRUE(f.build(k.h, threads));
            auto *ctx = (GCMP *)f.obj[3];
            cmpsymd("X", 1, 'v', 'n', ctx);
            cmplit("3.5", 3, ctx, 3.5);
            qkcmp_purge_program(ctx, 1);
            qkcmpTerm(f.iface, f.obj);
        };
        for (int i = 0; i < 20; i++) cycle();  // warm-up: the kernel's own tables settle
        size_t before = heapInUse();
        for (int i = 0; i < 1000; i++) cycle();
        size_t after = heapInUse();
#ifndef SB_ASAN
        // 64 KiB over 1000 cycles allows about 65 bytes each: a loss of 66 bytes per cycle adds up
        // to 66,000, above the limit of 65,536, while a little one-off growth passes.
        EXPECT_LT(after, before + 64 * 1024) << "heap grew over 1000 set-up and tear-down cycles";
#else
        (void)before, (void)after;  // LeakSanitizer checks at exit
#endif
    }
}

TEST(Session, ThousandCyclesThroughTheInterfaceRecord) {
    // The library stays loaded for both thread counts, so the heap figures cover making and ending
    // compilers, not loading the extension.
    Library lib;
    ASSERT_NE(lib.iface, nullptr);
    for (int threads : {1, 4}) {
        QKCMPINIT init{};
        init.nthreads = threads;
        auto cycle = [&] {
            QKCMP *cmp = lib.iface->initializeQKCmp(lib.iface, &init);
            ASSERT_NE(cmp, nullptr);
            cmpsymd("X", 1, 'v', 'n', cmp->gcmp);
            qkcmp_purge_program(cmp->gcmp, 1);
            lib.iface->terminateQKCmp(lib.iface, cmp);
        };
        for (int i = 0; i < 20; i++) cycle();
        size_t before = heapInUse();
        for (int i = 0; i < 1000; i++) cycle();
        size_t after = heapInUse();
#ifndef SB_ASAN
        EXPECT_LT(after, before + 64 * 1024) << "heap grew over 1000 cycles";
#else
        (void)before, (void)after;
#endif
    }
}

}  // namespace
