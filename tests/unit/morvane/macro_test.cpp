// The shared compiler context: kept between calls while the library's
// container stays, validated without keeping a count, released without
// leaving a reference behind, and ended whole; the functions it is asked
// for are marked wanted on the container's library entries, and the marks
// outlive a rebuild.
#include <gtest/gtest.h>

#include "base/client/qkclient.h"
#include "front/quelix.h"
#include "front/cmpparse.h"
#include "front/cmptoken.h"
#include "modules/morvane/library/cmplibentry.h"
#include "modules/morvane/session/cmpmacro.h"
#include "modules/morvane/vector/cmpvector.h"
#include "modules/morvane/step/mcnstep.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmpzund.h"
#include "store/cmplib.h"
#include "qkhost.h"
#include "tests/unit_efnc.h"

namespace {

class Macro : public ::testing::Test {
protected:
    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.builtins = kEmptyEfnc;
        cfg.builtinCount = 1;
        cfg.logSink = [](void *self, const char *line, size_t len) {
            static_cast<Macro *>(self)->log_.emplace_back(line, len);
        };
        cfg.logSinkCtx = this;
        h_ = qkHostStart(&cfg);
        ASSERT_NE(h_, nullptr);
        Exported_QKHandle = h_;
        iface_ = static_cast<QUELIXIFACE *>(h_->loadExtension(h_, U"quelix", 6, nullptr));
        ASSERT_NE(iface_, nullptr);
    }
    void TearDown() override {
        cmpmacro_term();
        if (iface_) iface_->hdr.release(iface_);
        Exported_QKHandle = nullptr;
        if (h_) qkHostStop(h_);
    }
    // The current container's count, without changing it.
    int32_t count() {
        CMPGLIB *g = iface_->getGlobalContainer(iface_);
        int32_t n = g ? g->usecount - 1 : -1;
        iface_->returnGlobalContainer(iface_, g);
        return n;
    }

    QKHandle *h_ = nullptr;
    QUELIXIFACE *iface_ = nullptr;
    std::vector<std::string> log_;
};

TEST_F(Macro, AValidatedContextIsKeptAndHoldsOneCount) {
    CMPMACROSLOT *s = cmpmacro_gcmp();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->ctx, nullptr);
    EXPECT_EQ(s->status, 0u);
    GCMP *first = s->ctx;
    EXPECT_EQ(count(), 1);
    // Validation compares with the current container and keeps no count.
    for (int i = 0; i < 3; i++) {
        CMPMACROSLOT *again = cmpmacro_gcmp();
        ASSERT_EQ(again, s);
        EXPECT_EQ(again->ctx, first);
    }
    EXPECT_EQ(count(), 1);
    // The library's slot holds the context too.
    EXPECT_EQ(static_cast<GCMP *>(iface_->getMacrosGCmp(iface_)[0]), first);
}

TEST_F(Macro, ReleaseGivesTheCountBackOnceAndTheNextUseRebuilds) {
    CMPMACROSLOT *s = cmpmacro_gcmp();
    ASSERT_NE(s, nullptr);
    GCMP *ctx = s->ctx;
    cmpmacro_release(&ctx);
    EXPECT_EQ(count(), 0);
    const size_t lines = log_.size();
    // No reference is left to give back twice.
    cmpmacro_release(&ctx);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(log_.size(), lines);
    // Without its hold the context no longer matches: it is built again.
    s = cmpmacro_gcmp();
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->ctx, nullptr);
    EXPECT_EQ(count(), 1);
}

TEST_F(Macro, PrepareOnACompiledContextAnswersAtOnceAndTermEndsIt) {
    CMPMACROSLOT *s = cmpmacro_gcmp();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cmpmacro_findfunc(s, "nosuchfunction", 14), nullptr);
    cmpmacro_term();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(iface_->getMacrosGCmp(iface_)[0], nullptr);
}

// A function of package PKG of library data set MYLIB.FUNCS, as the
// library reader records it.
struct StoredFunction {
    char libref[8] = {'M', 'Y', 'L', 'I', 'B', ' ', ' ', ' '};
    CMPGLIBLIB lib{};
    CMPLIBPKG pkg{};
    StoredFunction() {
        lib.libref = libref;
        lib.member = "FUNCS";
        lib.memberlen = 5;
        pkg.head.pkgname = const_cast<char *>("pkg");
        pkg.head.pkgnamelen = 3;
        pkg.lib = &lib;
    }
};

bool compileIn(GCMP *ctx, const std::u32string &src) {
    QKCMP *obj = mcn_qkcmp(ctx);
    return obj && qkcmp_push2(obj, src.c_str(), static_cast<int>(src.size())) == 0 && qkcmp_pars(obj) == 0;
}

TEST_F(Macro, WantedFunctionsAreMarkedOnTheContainerAndOutliveARebuild) {
    CMPMACROSLOT *s = cmpmacro_gcmp();
    ASSERT_NE(s, nullptr);
    GCMP *ctx = s->ctx;
    ASSERT_TRUE(compileIn(ctx, U"function sq(a); return (a * a); endfunc; function cube(a); return (a ** 3); endfunc;"));
    StoredFunction stored;
    auto *sq = static_cast<CMPFUNC *>(cmpfuns("sq", 2, ctx));
    auto *cube = static_cast<CMPFUNC *>(cmpfuns("cube", 4, ctx));
    ASSERT_TRUE(sq && cube);
    sq->librec = &stored.pkg.head;
    EXPECT_EQ(cmplib_findentry(ctx, sq), nullptr);  // nothing asked for yet
    // Asked for through the vector, as a client module asks.
    auto findfunc = reinterpret_cast<void *(*)(CMPMACROSLOT *, const char *, int64_t)>(
        mcn_vector[MCN_VECTOR_WORD(224)]);
    ASSERT_NE(findfunc(s, "SQ", 2), nullptr);
    CMPGLIBFN *mark = cmplib_findentry(ctx, sq);
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->flags1 & CMPGLIBFN_WANTED);
    EXPECT_TRUE(sq->flags1 & CMPFN_F1_REFERENCED);
    // A function without a package record has no library entry.
    ASSERT_NE(cmpmacro_findfunc(s, "cube", 4), nullptr);
    EXPECT_EQ(cmplib_findentry(ctx, cube), nullptr);
    // Any other context holds no container.
    EXPECT_EQ(cmplib_findentry(nullptr, sq), nullptr);
    sq->librec = nullptr;

    // The library hears that MYLIB.FUNCS was rewritten: it retires the
    // container, and the next use rebuilds the context on the new one,
    // which keeps the mark.
    CMPGLIB *before = iface_->getGlobalContainer(iface_);
    iface_->returnGlobalContainer(iface_, before);
    cmpctx_hook(ctx, &stored.lib);
    CMPGLIB *after = iface_->getGlobalContainer(iface_);
    iface_->returnGlobalContainer(iface_, after);
    EXPECT_NE(after, before);
    s = cmpmacro_gcmp();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cmpmacro_container(s->ctx), after);
    EXPECT_EQ(count(), 1);
    CMPFUNC probe{};
    probe.name = const_cast<char *>("sq");
    probe.namelen = 2;
    probe.librec = &stored.pkg.head;
    CMPGLIBFN *kept = cmplib_findentry(s->ctx, &probe);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->flags1 & CMPGLIBFN_WANTED);
    probe.name = const_cast<char *>("cube");
    probe.namelen = 4;
    EXPECT_EQ(cmplib_findentry(s->ctx, &probe), nullptr);

    // Unhooking gives the container back once and forgets it.
    cmpctx_unhook(s->ctx);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(cmpmacro_container(s->ctx), nullptr);
    const size_t lines = log_.size();
    cmpctx_unhook(s->ctx);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(log_.size(), lines);
    cmpctx_hook(nullptr, &stored.lib);
    cmpctx_unhook(nullptr);
}

// A compiled program that lacks a function asked for predates it: the
// context is built anew before the function is looked up.
TEST_F(Macro, AFunctionMissingFromTheCompiledProgramRebuildsTheContext) {
    CMPMACROSLOT *s = cmpmacro_gcmp();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(compileIn(s->ctx, U"function sq(a); return (a * a); endfunc; function cube(a); return (a ** 3); endfunc;"));
    ASSERT_NE(cmpmacro_findfunc(s, "sq", 2), nullptr);
    EXPECT_EQ(cmpmacro_prepare(s, nullptr, nullptr, nullptr), 0);
    ASSERT_NE(s->ctx->program, nullptr);
    GCMP *compiled = s->ctx;
    // sq is in the compiled program: no rebuild.
    EXPECT_NE(cmpmacro_findfunc(s, "sq", 2), nullptr);
    EXPECT_EQ(s->ctx, compiled);
    EXPECT_NE(s->ctx->program, nullptr);
    // cube was defined but not compiled: the context starts again empty.
    EXPECT_EQ(cmpmacro_findfunc(s, "cube", 4), nullptr);
    ASSERT_NE(s->ctx, nullptr);
    EXPECT_EQ(s->ctx->program, nullptr);
    EXPECT_EQ(cmpfuns("cube", 4, s->ctx), nullptr);
    EXPECT_EQ(count(), 1);
}

}  // namespace
