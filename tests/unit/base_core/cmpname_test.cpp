// Temporaries, generated variables and text builders on a live compiler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/cmpname.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "tests/unit_efnc.h"

namespace {


// Starts a host and one compile session for each test, then checks temporaries, generated
// variables and the bounded text formatters against that session's own state. SetUp goes from host
// to extension interface to compiler; TearDown undoes this in reverse order and passes over what
// was not made, so a failed or skipped start is still cleaned up. The tests work through ctx and
// imitate the end of a statement by clearing ntemppos for numeric temporaries, or by calling
// free_ctemps for character ones.
class Compiler : public ::testing::Test {
protected:
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
    QKCMP *cmp = nullptr;
    GCMP *ctx = nullptr;

    void SetUp() override {
        if (!qkcmp_session_available()) GTEST_SKIP() << "the compile session is not linked in";
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.builtins = kEmptyEfnc;
        cfg.builtinCount = 1;
        cfg.logSink = [](void *, const char *, size_t) {};
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        ASSERT_NE(iface, nullptr);
        QKCMPINIT init{};
        init.nthreads = 1;
        cmp = iface->initializeQKCmp(iface, &init);
        ASSERT_NE(cmp, nullptr);
        ctx = cmp->gcmp;
    }
    void TearDown() override {
        if (cmp) iface->terminateQKCmp(iface, cmp);
        if (iface) iface->hdr.release(iface);
        if (h) qkHostStop(h);
    }
    // Ends the current statement's use of character temporaries, as the
    // statement actions do: every in-use one goes back to the free chain.
    void free_ctemps() {
        // The in-use chain is spliced whole in front of the free chain. Its tail must be linked to
        // the old free head before that head is replaced, or the earlier free ones would be lost;
        // an empty chain has no tail to link, hence the early return.
        CMPSTATE *cs = ctx->cs;
        if (!cs->ctempuse_head) return;
        cs->ctempuse_tail->next = cs->ctempfree;
        cs->ctempfree = cs->ctempuse_head;
        cs->ctempuse_head = cs->ctempuse_tail = nullptr;
    }
};

TEST_F(Compiler, NumericTemporariesAreReusedAfterReset) {
    CMPSYM *a = cmptemp(ctx);
    CMPSYM *b = cmptemp(ctx);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a->name, "##dbl1");
    EXPECT_EQ(a->kind, 't');
    EXPECT_EQ(a->type, 'n');
    // Clearing the position rewinds the walk but keeps the temporaries: five requests in this test
    // end with a count of 3.
    ctx->cs->ntemppos = nullptr;  // next statement
    EXPECT_EQ(cmptemp(ctx), a);
    EXPECT_EQ(cmptemp(ctx), b);
    CMPSYM *c = cmptemp(ctx);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(ctx->cs->ntempcount, 3);
}

TEST_F(Compiler, CharacterTemporaries) {
    CMPSYM *a = cmpctmp(8, 0, ctx);
    CMPSYM *b = cmpctmp(8, 0, ctx);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->size, 8);
    EXPECT_EQ(a->maxchars, 32767);
    EXPECT_EQ(a->subtype, 64);
    EXPECT_EQ(a->kind, 't');
    EXPECT_EQ(a->type, 'c');
    free_ctemps();
    EXPECT_EQ(cmpctmp(8, 0, ctx), a);  // a freed one of the same length
    CMPSYM *big = cmpctmp(100000, 0, ctx);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->size, 32767);
    CMPSYM *v = cmpctmp(10, 1, ctx);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->subtype, 128);
    EXPECT_EQ(v->maxchars, 10);
    EXPECT_EQ(v->size, 10 * ctx->charwidth);
    free_ctemps();
    // A varying request never takes a fixed one, nor a fixed request a
    // varying one of equal size.
    CMPSYM *v2 = cmpctmp(20, 1, ctx);
    // The varying temporary made for 10 characters now serves 20, with its maxchars raised.
    EXPECT_EQ(v2, v);
    EXPECT_EQ(v2->maxchars, 20);
    CMPSYM *huge = cmpctmp(2147483647, 1, ctx);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->size, 2147483647);
}

TEST_F(Compiler, GeneratedVariable) {
    CMPSYM *s = cmptnam("_TMP", 12, ctx);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "_TMP12");
    EXPECT_EQ(s->kind, 'v');
    EXPECT_EQ(s->type, 'n');
    EXPECT_TRUE(s->flag3 & SYM_F3_IGNORE);
    EXPECT_TRUE(s->flag1 & SYM_F1_DROP);
    EXPECT_TRUE(s->flag1 & SYM_F1_NODS);
    // A missing base or one of 300 characters gives null, not a shortened name.
    EXPECT_EQ(cmptnam(nullptr, 1, ctx), nullptr);
    std::string longbase(300, 'X');
    EXPECT_EQ(cmptnam(longbase.c_str(), 1, ctx), nullptr);
}

TEST_F(Compiler, TextBuilders) {
    char out[64];
    std::memset(out, 0, sizeof out);
    // The precision for %.*hS is read as an int64_t, hence the cast on 4; hS takes narrow text,
    // while plain %s below is given UTF-32.
    int n = qkcmp_xpsstr(ctx, out, sizeof out, "%i items of %.*hS", 3, (int64_t)4, "abcdef");
    EXPECT_EQ(std::string(out, n), "3 items of abcd");
    n = qkcmp_xpsstr_SE(ctx, out, sizeof out, "x=%li", (long)-7);
    EXPECT_EQ(std::string(out, n), "x=-7");
    // The output bounds what is written.
    std::memset(out, '#', sizeof out);
    n = qkcmp_xpsstr(ctx, out, 5, "%s", U"abcdefgh");
    EXPECT_EQ(n, 5);
    // Comparing six bytes shows that the byte after the limit is still '#', so no terminator is
    // written there.
    EXPECT_EQ(std::string(out, 6), "abcde#");
    EXPECT_EQ(qkcmp_xpsstr(ctx, out, 0, "abc"), 0);
    EXPECT_EQ(qkcmp_xpsstr(nullptr, out, 10, "abc"), 0);
    n = qkcmp_xpmstr(ctx, out, sizeof out, QK_E_NOMEM);
    EXPECT_GT(n, 0);
    qkcmp_xpmlog(ctx, "%1zignored %i", 1);
    qkcmp_xpslog("%1zignored");
}

}  // namespace
