// The small option words of the QKCMP function table: PUT suppression on
// the compile state, the run-function descriptor of a thread only for the
// compiler's own threads, a METHOD's obfuscation byte; the service words of
// differentiation, the Python object type and the debugger.
#include <gtest/gtest.h>

#include "front/cmpmeth.h"
#include "front/cmprun.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

using fa::Compiler;

TEST_F(Compiler, OptionWords) {
    auto putdisable = word<void (*)(QKCMP *, int)>(QKCMPW_qkcmp_putstmtdisable);
    putdisable(cmp, 1);
    EXPECT_EQ(cs()->putdisabled, 1);
    putdisable(cmp, 0);
    EXPECT_EQ(cs()->putdisabled, 0);

    auto getafd = word<void *(*)(QKCMP *, CMPTHREAD *)>(QKCMPW_qkcmp_getafd);
    CMPTHREAD stranger{};
    EXPECT_EQ(getafd(cmp, &stranger), nullptr) << "no program: no thread of its own";
    EXPECT_EQ(getafd(cmp, nullptr), nullptr);

    auto obfuscate = word<int (*)(QKCMP *, void *, int)>(QKCMPW_qkcmp_setmethodobfuscate);
    CMPMETHOD m{};
    EXPECT_EQ(obfuscate(cmp, &m, 1), 0);
    EXPECT_EQ(m.obfuscate, 1);
    EXPECT_EQ(obfuscate(cmp, nullptr, 1), 1);
}

// Word 189 reaches the differentiator; 193 installs the Python object type
// once (asking again changes nothing); 195-196 answer "not available" in a
// build without a debugger and switch nothing on, so the generator never
// calls a debugger routine that is not there; 194 reads the switch and the
// connection settings as 1 or 0.
TEST_F(Compiler, ServiceWords) {
    auto deroptmz = word<int (*)(QKCMP *)>(QKCMPW_qkcmp_deroptmz);
    EXPECT_EQ(qkcmp_wordavailable(cmp, QKCMPW_qkcmp_deroptmz), 1);
    EXPECT_EQ(deroptmz(cmp), 0);
    EXPECT_EQ(deroptmz(nullptr), 1);

    auto python = word<int (*)(QKCMP *)>(QKCMPW_qkcmp_python);
    EXPECT_EQ(python(cmp), 0);
    EXPECT_EQ(python(cmp), 0);
    EXPECT_EQ(python(nullptr), 1);

    auto enabled = word<int (*)(QKCMP *)>(QKCMPW_qkcmp_debuggerenabled);
    auto enable = word<int (*)(QKCMP *)>(QKCMPW_qkcmp_enabledebugger);
    auto display = word<int (*)(QKCMP *, const char *, int)>(QKCMPW_qkcmp_debuggersetdisplayname);
    // Switching the debugger on marks the settings; without a host and a
    // port the program still carries no hooks.
    EXPECT_EQ(enabled(cmp), 0);
    EXPECT_EQ(enable(cmp), 0);
    EXPECT_EQ(display(cmp, "name", 4), 0);
    EXPECT_EQ(cs()->dbgconn->enabled, 1);
    EXPECT_EQ(enabled(cmp), 0) << "no host, no port";
    EXPECT_EQ(enable(nullptr), 1);
    EXPECT_EQ(enabled(nullptr), 0);
    ASSERT_EQ(compile({"x = 1;", "y = x + 1;"}), 0);
    EXPECT_EQ(word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr), 0);
    EXPECT_EQ(word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_gen)(cmp, nullptr), 0);
    EXPECT_EQ(cs()->dbgon, 0) << "hooks are written only when the settings are complete";

    // The settings are complete with the switch, a host and a port.
    char host[] = "127.0.0.1";
    struct Case {
        uint8_t on;
        char *host;
        int32_t hostlen;
        int32_t port;
        int want;
    } cases[] = {
        {1, host, 9, 8080, 1}, {0, host, 9, 8080, 0}, {1, nullptr, 0, 8080, 0},
        {1, host, 9, 0, 0},    {1, host, 0, 8080, 0},
    };
    CMPDBGCONN *dc = cs()->dbgconn;
    ASSERT_NE(dc, nullptr);
    const CMPDBGCONN saved = *dc;
    for (const Case &c : cases) {
        dc->enabled = c.on;
        dc->host = c.host;
        dc->hostlen = c.hostlen;
        dc->port = c.port;
        EXPECT_EQ(enabled(cmp), c.want) << int(c.on) << (c.host ? " host " : " no host ") << c.port << " " << c.hostlen;
    }
    *dc = saved;
}

}  // namespace
