// The debugger's connection settings of a compile state: the host string
// TOKEN@HOST (32 token bytes, then "@"), its edge lengths, a shorter host
// after a longer one, and when the settings count as complete.
#include <gtest/gtest.h>

#include <string>

#include "debugger/cmpdbgapi.h"
#include "tests/compiler_test.h"

namespace {

class DebuggerSettings : public testkit::CompilerTest {};

TEST_F(DebuggerSettings, HostStringsAndCompleteness) {
    startCompiler(true);
    if (HasFatalFailure()) return;
    GCMP *ctx = cmp->gcmp;
    ASSERT_NE(ctx, nullptr);
    CMPDBGCONN *dc = ctx->cs->dbgconn;
    ASSERT_NE(dc, nullptr);
    const std::string token(32, 't');
    struct Case {
        const char *what;
        std::string text;
        int rc;
        const char *host; // the host afterwards
    } cases[] = {
        {"34 bytes: a one-byte host", token + "@h", 0, "h"},
        {"33 bytes: no host", token + "@", 998, "h"},
        {"no @ as the 33rd byte", token + "xlocalhost", 998, "h"},
        {"a long host", token + "@averyveryverylonghostname.example", 0, "averyveryverylonghostname.example"},
        {"a shorter host after it", token + "@127.0.0.1", 0, "127.0.0.1"},
        {"empty", "", 998, "127.0.0.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cmpdbgsethoststr(ctx, c.text.data(), static_cast<int>(c.text.size())), c.rc);
        EXPECT_EQ(std::string(dc->host, static_cast<size_t>(dc->hostlen)), c.host);
        EXPECT_EQ(dc->tokenlen, 32);
        EXPECT_EQ(std::string(dc->token, 32), token);
    }
    EXPECT_NE(logText().find("Invalid debugger host string"), std::string::npos) << logText();
    // Complete only when switched on, with a host and a port.
    dc->port = 0;
    EXPECT_EQ(cmpdbgenable(ctx->cs, nullptr, 0), 0);
    EXPECT_EQ(cmpdbg_enabled(ctx->cs), 0) << "no port";
    dc->port = 5000;
    EXPECT_EQ(cmpdbg_enabled(ctx->cs), 1);
    dc->enabled = 0;
    EXPECT_EQ(cmpdbg_enabled(ctx->cs), 0) << "not switched on";
    EXPECT_EQ(cmpdbg_enabled(nullptr), 0);
    EXPECT_EQ(cmpdbgenable(nullptr, nullptr, 0), 1);
    EXPECT_EQ(cmpdbgsetkavactx(ctx->cs, nullptr), 1);
    int x = 0;
    EXPECT_EQ(cmpdbgsetkavactx(ctx->cs, &x), 0);
    EXPECT_EQ(dc->serverctx, &x);
}

}  // namespace
