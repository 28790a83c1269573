// The library loaded by name through the stand-in kernel: the interface
// record the loader hands out, the self reference, and compilers made
// through initializeQKCmp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <sys/wait.h>

#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"

namespace {

// "qkefnc" is not served by the stand-in kernel yet; these tests serve a
// stand-in record of their own under that name.
int gEfncDestroyed = 0;
QKStatus efnc_destroy(void *) {
    ++gEfncDestroyed;
    return QK_OK;
}
QKExtHeader gEfnc{};
void *efnc_factory(QKHandle *, QKJournal *) {
    gEfnc = QKExtHeader{};
    gEfnc.tag = QK_EXT_TAG;
    gEfnc.destroy = efnc_destroy;
    return &gEfnc;
}
const QKBuiltinExt kBuiltins[] = {{"qkefnc", efnc_factory}};

class Loaded : public ::testing::Test {
protected:
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
    std::string log;

    static void sink(void *ctx, const char *line, size_t len) {
        static_cast<std::string *>(ctx)->append(line, len).append("\n");
    }
    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.builtins = kBuiltins;
        cfg.builtinCount = 1;
        cfg.logSink = sink;
        cfg.logSinkCtx = &log;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        ASSERT_NE(iface, nullptr) << "libquelix.so not found in " << qkHostModuleDir(h);
    }
    void TearDown() override {
        if (iface) iface->hdr.release(iface);
        if (h) qkHostStop(h);
    }
};

TEST_F(Loaded, RecordThroughTheLoader) {
    EXPECT_EQ(static_cast<uint32_t>(iface->hdr.tag), QK_EXT_TAG);
    EXPECT_NE(iface->hdr.release, nullptr);  // filled by the loader
    int64_t a = 0, b = 0, c = 0;
    EXPECT_EQ(iface->hdr.reqVersion(iface, &a, &b, &c), QK_OK);
    EXPECT_EQ(a * 100 + b * 10 + c, 711);
    EXPECT_EQ(iface->hdr.version(iface, &a, &b, &c), QK_OK);
    EXPECT_EQ(a * 100 + b * 10 + c, 101);
    // A second load by name gives the same record.
    void *again = h->loadExtension(h, U"quelix", 6, nullptr);
    EXPECT_EQ(again, iface);
    iface->hdr.release(again);
}

TEST_F(Loaded, SelfReferenceKeepsTheExtensionLoaded) {
    EXPECT_EQ(iface->createSelfReference(iface), 1);
    EXPECT_EQ(iface->createSelfReference(iface), 0);
    // Our own reference goes; the self reference keeps the record alive.
    iface->hdr.release(iface);
    QUELIXIFACE *kept = iface;
    iface = nullptr;
    int64_t a = 0, b = 0, c = 0;
    EXPECT_EQ(kept->hdr.version(kept, &a, &b, &c), QK_OK);
    void *again = h->loadExtension(h, U"quelix", 6, nullptr);
    EXPECT_EQ(again, kept);
    kept->releaseSelfReference(kept);
    iface = static_cast<QUELIXIFACE *>(again);
    EXPECT_EQ(iface->createSelfReference(iface), 1);
    iface->releaseSelfReference(iface);
}

TEST_F(Loaded, CompilerSetUpAndEnd) {
    if (!qkcmp_session_available()) GTEST_SKIP() << "the compile session is not linked in";
    QKCMPINIT init{};
    init.nthreads = 2;
    QKCMP *cmp = iface->initializeQKCmp(iface, &init);
    ASSERT_NE(cmp, nullptr) << log;
    EXPECT_EQ(cmp->iface, iface);
    ASSERT_NE(cmp->pstate, nullptr);
    ASSERT_NE(cmp->gcmp, nullptr);
    EXPECT_EQ(cmp->qkefnc, &gEfnc);
    EXPECT_NE(cmp->gcmp->cs, nullptr);
    EXPECT_EQ(cmp->gcmp->nthreads, 2);
    EXPECT_EQ(cmp->gcmp->status, 0);
    EXPECT_NE(cmp->pstate->filehandles, nullptr);
    EXPECT_EQ(cmp->gcmp->jnlmade, 1);  // its own "ZUR Error Jnl"
    EXPECT_NE(cmp->gcmp->errjnl, nullptr);
    EXPECT_EQ(cmp->pstate->grammar, reinterpret_cast<void *>(qkquelixg));
    double seed = cmp->pstate->defseed;
    EXPECT_GE(seed, 1.0);
    EXPECT_LE(seed, 1e9);
    EXPECT_EQ(seed, std::floor(seed));
    EXPECT_EQ(cmp->pstate->owncallif, qkcmp_callif_available() ? 1 : 0);
    for (int w = QKCMP_W_API; w < QKCMP_NWORDS; ++w) ASSERT_NE(cmp->api[w - QKCMP_W_API], nullptr);
    iface->terminateQKCmp(iface, cmp);
    EXPECT_GE(gEfncDestroyed, 1);  // its last reference went with the compiler
}

TEST_F(Loaded, NamedCallInterfaceMakesNoSecondOne) {
    if (!qkcmp_session_available()) GTEST_SKIP() << "the compile session is not linked in";
    QKCMPINIT init{};
    init.nthreads = 1;
    init.qkzund = reinterpret_cast<QKZUND *>(&init);  // any non-null: only compared
    QKCMP *cmp = iface->initializeQKCmp(iface, &init);
    ASSERT_NE(cmp, nullptr) << log;
    EXPECT_EQ(cmp->pstate->owncallif, 0);
    EXPECT_EQ(cmp->gcmp->qkzund, nullptr);
    iface->terminateQKCmp(iface, cmp);
}

TEST(Host, VersionCommand) {
    const char *dir = std::getenv("QK_MODULE_DIR");
    if (!dir) GTEST_SKIP() << "QK_MODULE_DIR not set";
    std::string qk = std::string(dir) + "/../bin/qk";
    FILE *p = popen((qk + " --version").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int rc = pclose(p);
    EXPECT_EQ(rc, 0);
    // The extensions, then the procedure modules.
    EXPECT_EQ(out, "quelix 1.0.1\nlorrim 1.1.1\nnessack 1.1.1\nmorvane 1.3\ngorwick 1.1\n");
    p = popen((qk + " --version extra 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    rc = pclose(p);
    EXPECT_EQ(WEXITSTATUS(rc), 64);
}

}  // namespace

namespace {

// Without the "qkefnc" extension a compiler cannot be set up: the set-up
// answers null and leaves nothing behind (the extension stays usable).
TEST(LoadedWithoutQkefnc, CompilerSetUpFails) {
    QKHostConfig cfg{};
    cfg.size = sizeof cfg;
    cfg.logSink = [](void *, const char *, size_t) {};
    QKHandle *h = qkHostStart(&cfg);
    ASSERT_NE(h, nullptr);
    auto *iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
    ASSERT_NE(iface, nullptr);
    void *probe = h->loadExtension(h, U"qkefnc", 6, nullptr);
    if (probe) {
        static_cast<QKExtHeader *>(probe)->release(probe);
        iface->hdr.release(iface);
        qkHostStop(h);
        GTEST_SKIP() << "the kernel serves qkefnc";
    }
    QKCMPINIT init{};
    EXPECT_EQ(iface->initializeQKCmp(iface, &init), nullptr);
    EXPECT_EQ(iface->initializeQKCmp(iface, nullptr), nullptr);
    CMPGLIB *g = iface->getGlobalContainer(iface);
    EXPECT_NE(g, nullptr);
    iface->returnGlobalContainer(iface, g);
    iface->hdr.release(iface);
    qkHostStop(h);
}

}  // namespace

namespace {

// A client may give its reference back while its compiler lives (the
// compiler holds one of its own); ending the compiler then ends the
// extension, after the compiler object is freed.
TEST_F(Loaded, CompilerOutlivesTheClientsReference) {
    if (!qkcmp_session_available()) GTEST_SKIP() << "the compile session is not linked in";
    QKCMPINIT init{};
    QKCMP *cmp = iface->initializeQKCmp(iface, &init);
    ASSERT_NE(cmp, nullptr) << log;
    QUELIXIFACE *held = iface;
    iface->hdr.release(iface);
    iface = nullptr;
    held->terminateQKCmp(held, cmp);
    // The extension is gone: a new load makes a new record.
    iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
    ASSERT_NE(iface, nullptr);
}

}  // namespace
