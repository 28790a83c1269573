// The shared compiler context: kept between calls while the library's
// container stays, validated without keeping a count, released without
// leaving a reference behind, and ended whole.
#include <gtest/gtest.h>

#include "base/client/qkclient.h"
#include "front/quelix.h"
#include "modules/morvane/cmpmacro.h"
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

}  // namespace
