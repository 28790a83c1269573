// The in-memory compile handle: load, compile, reload (extension kept, image
// dropped), a failed compile leaving no image, and destroy of null and of
// half-built handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "external/cmpimc.h"
#include "qkhost.h"

namespace {

class Imc : public ::testing::Test {
protected:
    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = sink;
        cfg.logSinkCtx = &log;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        qkextent(h);
        pool = h->createPool(h, nullptr, nullptr, U"imc test");
    }
    void TearDown() override {
        pool->destroy(pool);
        Exported_QKHandle = nullptr;
        qkHostStop(h);
    }
    static void sink(void *c, const char *line, size_t len) {
        static_cast<std::vector<std::string> *>(c)->emplace_back(line, len);
    }
    QKHandle *h = nullptr;
    QKPool *pool = nullptr;
    std::vector<std::string> log;
};

using Fn = int (*)(int);

TEST_F(Imc, CompilesReloadsAndDestroys) {
    CMPIMC *imc = cmpimcLoad(pool, qkHostSessionLog(h));
    ASSERT_NE(imc, nullptr);
    ASSERT_NE(imc->cg, nullptr);
    EXPECT_EQ(imc->image, nullptr);
    imc->cg->addText(imc->unit, 1, "int twice(int x) { return 2 * x; }", -1);
    ASSERT_EQ(cmpimcCompile(imc, -1, "EFNC"), 0);
    auto f = reinterpret_cast<Fn>(imc->cg->findSymbol(imc->image, "twice"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(21), 42);

    // A reload keeps the extension and starts an empty unit without image.
    QKCGInterface *cg = imc->cg;
    ASSERT_EQ(cmpimcReload(imc), 0);
    EXPECT_EQ(imc->cg, cg);
    EXPECT_EQ(imc->image, nullptr);
    size_t len = 1;
    imc->cg->text(imc->unit, &len);
    EXPECT_EQ(len, 0u);

    // A failed compile leaves a null image; destroy releases what exists.
    imc->cg->addText(imc->unit, 1, "int broken( {", -1);
    EXPECT_EQ(cmpimcCompile(imc, -1, "EFNC"), 1);
    EXPECT_EQ(imc->image, nullptr);
    EXPECT_EQ(cmpimcDestroy(imc), 0);
    EXPECT_EQ(imc->cg, nullptr);
    EXPECT_EQ(cmpimcDestroy(imc), 0);  // twice: nothing left to release
}

TEST_F(Imc, NullAndHalfBuiltHandles) {
    EXPECT_EQ(cmpimcDestroy(nullptr), 0);
    EXPECT_EQ(cmpimcReload(nullptr), 1);
    EXPECT_EQ(cmpimcCompile(nullptr, -1, "X"), 1);
    CMPIMC empty{};
    EXPECT_EQ(cmpimcReload(&empty), 1);
    EXPECT_EQ(cmpimcDestroy(&empty), 0);
}

}  // namespace
