// Compile options: words, NO forms, order, values, and what lands in the compile state.
#include <gtest/gtest.h>

#include <string>

#include "base/lockdown.h"
#include "compiler_fixture.h"
#include "front/cmpoptions.h"

namespace {

// Expected settings written as a string over the keywords in enum order:
// '.' unset, '+' on, '-' off.
std::string settings(const CMPOPTIONS &o) {
    // One character for each keyword, so position in the string is the enum value; any setting
    // that is neither on nor off shows as a dot.
    std::string s;
    for (int i = 0; i < CMPOPT_NKEYWORDS; i++) s += o.setting[i] == CMPOPT_ON ? '+' : o.setting[i] == CMPOPT_OFF ? '-' : '.';
    return s;
}

TEST(OptionWords, Table) {
    //                       EXT MIS PRE FUN GEN PRO SHO LOC PYT EMB DUM DHO DPO
    struct Case {
        // want has one place for each column named above. unknown counts words and not characters:
        // PROFILEX, XPROFILE, NO, NOFOO, FOO=BAR and the lone = make 6.
        const char *text, *want;
        int unknown;
    } cases[] = {
        {"", ".............", 0},
        {"EXTRAMATH MISSCHECK PRECISE", "+++..........", 0},
        {"NOEXTRAMATH NOMISSCHECK NOPRECISE", "---..........", 0},
        {"FUNCDIFFERENCING GENSYMNAMES PROFILE SHORTCIRCUIT", "...++++......", 0},
        {"NOFUNCDIFFERENCING NOGENSYMNAMES NOPROFILE NOSHORTCIRCUIT", "...----......", 0},
        {"LOCKDOWN PYTHON PYTHON_EMBED DUMPQKGCODE", ".......++++..", 0},
        {"NOLOCKDOWN NOPYTHON NOPYTHON_EMBED NODUMPQKGCODE", ".......----..", 0},
        {"NOPYTHON_EMBED", ".........-...", 0},                // says nothing of PYTHON
        {"PYTHON_EMBED", ".........+...", 0},
        {"PROFILE NOPROFILE", ".....-.......", 0},             // the last word wins
        {"NOPROFILE PROFILE", ".....+.......", 0},
        {"PROTOLIBS=(T:mylib) LOCKDOWN", ".......+.....", 0},  // after PROTOLIBS too
        {"PROTOLIBS=(LOCKDOWN) PROFILE", ".....+.......", 0},  // a value is no keyword
        {"  PROFILEX XPROFILE NO NOFOO FOO=BAR =", ".............", 6},
        // Words in any case, as the language's keywords are.
        {"  profile lockdown NoPython Python_Embed", ".....+.+-+...", 0},
        {"protolibs=(T:mylib) nolockdown", ".......-.....", 0},
        {"\tPRECISE\nMISSCHECK  ", ".++..........", 0},
        {"DEBUGHOST=k@h DEBUGPORT=1", "...........++", 0},
        {"NODEBUGHOST NODEBUGPORT", "...........--", 0},
    };
    for (auto c : cases) {
        // Left uninitialised, so the parser itself has to set every field that is checked. The
        // length -1 means the text ends at its terminator.
        CMPOPTIONS o;
        cmpopt_parse(c.text, -1, &o);
        EXPECT_EQ(settings(o), c.want) << c.text;
        EXPECT_EQ(o.unknownWords, c.unknown) << c.text;
    }
}

TEST(OptionWords, Values) {
    struct Case {
        const char *text;
        // given tells an empty value from none: PROTOLIBS=() is given with length 0, while an
        // unclosed parenthesis or quote counts as not given. Quotes are stripped and shield a
        // parenthesis inside them; blanks in an unquoted value are kept.
        int given;
        const char *protolibs;
    } cases[] = {
        {"PROTOLIBS=(T:mylib)", 1, "T:mylib"},
        {"protolibs=(T:MyLib)", 1, "T:MyLib"},  // the word in any case, the value as written
        {"PROFILE PROTOLIBS=('T:a b') LOCKDOWN", 1, "T:a b"},
        {"PROTOLIBS=(\"x) y\")", 1, "x) y"},
        {"PROTOLIBS = ( T.LIB )", 1, " T.LIB "},
        {"PROTOLIBS=()", 1, ""},
        {"PROTOLIBS=(abc", 0, nullptr},
        {"PROTOLIBS=('abc)", 0, nullptr},
        {"PROTOLIBS", 0, nullptr},
    };
    for (auto c : cases) {
        CMPOPTIONS o;
        cmpopt_parse(c.text, -1, &o);
        EXPECT_EQ(o.protolibsGiven, c.given) << c.text;
        if (c.protolibs) {
            EXPECT_EQ(std::string(o.protolibs, o.protolibsLen), c.protolibs) << c.text;
        }
    }
    CMPOPTIONS o;
    // The host value splits at the @ into key and host, and the port may carry a sign.
    cmpopt_parse("DEBUGHOST = key@host.example DEBUGPORT = -12", -1, &o);
    EXPECT_EQ(std::string(o.debugKey, o.debugKeyLen), "key");
    EXPECT_EQ(std::string(o.debugHost, o.debugHostLen), "host.example");
    EXPECT_TRUE(o.portValid);
    EXPECT_EQ(o.debugPort, -12);
    // The same record is used again from here on, so each parse must also wipe what the one before
    // it left.
    cmpopt_parse("DEBUGHOST key@h DEBUGPORT 80", -1, &o);  // blanks in place of "="
    EXPECT_EQ(std::string(o.debugKey, o.debugKeyLen), "key");
    EXPECT_EQ(o.debugPort, 80);
    cmpopt_parse("DEBUGHOST PROFILE DEBUGPORT LOCKDOWN", -1, &o);  // no values: keywords stay keywords
    // Both debug keywords still count as on, though neither got a value; the key length -1 says
    // that none was given.
    EXPECT_EQ(settings(o), ".....+.+...++");
    EXPECT_EQ(o.debugKeyLen, -1);
    EXPECT_FALSE(o.portValid);
    // Too many digits, a trailing letter and a number beyond 32 bits: the port is marked invalid
    // and not cut short.
    const char *ports[] = {"DEBUGPORT=123456789", "DEBUGPORT=12x", "DEBUGPORT=99999999999"};
    for (const char *p : ports) {
        cmpopt_parse(p, -1, &o);
        EXPECT_FALSE(o.portValid) << p;
    }
    // The first 15 characters are "DEBUGPORT=+8080", so PROFILE lies beyond the count and must
    // stay unset.
    cmpopt_parse("DEBUGPORT=+8080 PROFILE", 15, &o);  // counted text
    EXPECT_EQ(o.debugPort, 8080);
    EXPECT_EQ(o.setting[CMPOPT_PROFILE], CMPOPT_UNSET);
}

TEST(OptionBits, StateAndContext) {
    struct Case {
        const char *text;
        // Each pair is the old byte and the byte expected from it. With no options, state 0x7F
        // becomes 0x0F: the 0x70 bits are cleared and the low four pass through. Among the context
        // bits, LOCKDOWN and NOLOCKDOWN both set the decided bit. PYTHON_EMBED switches Python on
        // as well unless NOPYTHON is given, whereas NOPYTHON_EMBED leaves the Python bit alone.
        uint8_t oldState, state, oldCtx, ctx;
    } cases[] = {
        {"", 0x7F, 0x0F, 0x3E, 0x20 | 0x08 | 0x04},  // LOCKDOWN absent clears 0x02 and 0x10
        {"EXTRAMATH PRECISE", 0x00, 0x50, 0x00, 0x00},
        {"LOCKDOWN", 0, 0, 0x00, CMPLD_DECIDED | CMPLD_ON},
        {"NOLOCKDOWN", 0, 0, CMPLD_ON, CMPLD_DECIDED},
        {"PYTHON_EMBED", 0, 0, 0x00, CMPLD_PYTHON | CMPLD_EMBED},
        {"PYTHON_EMBED NOPYTHON", 0, 0, 0x00, CMPLD_EMBED},
        {"NOPYTHON_EMBED", 0, 0, CMPLD_PYTHON | CMPLD_EMBED, CMPLD_PYTHON},
        {"DUMPQKGCODE", 0, 0, 0x00, 0x20},
        {"NODUMPQKGCODE", 0, 0, 0x20, 0x00},
    };
    for (auto c : cases) {
        CMPOPTIONS o;
        cmpopt_parse(c.text, -1, &o);
        EXPECT_EQ(cmpopt_state_bits(&o, c.oldState), c.state) << c.text;
        EXPECT_EQ(cmpopt_context_bits(&o, c.oldCtx), c.ctx) << c.text;
    }
}

// Each test gets a compiler of its own, so settings and injected allocation failures do not carry
// over.
struct ApplyTest : ::testing::Test {
    sa::Compiler c;
};

TEST_F(ApplyTest, FieldsAndDefaults) {
    // Values unlike the defaults, to show which ones an empty option text resets (optbits to 0,
    // shortcircuit to 1) and which it leaves alone (funcdiff, profile).
    c.cs->optbits = 0x70;
    c.cs->funcdiff = 1;
    c.ctx->profile = 1;
    c.ctx->shortcircuit = 0;
    EXPECT_EQ(qkcmp_cmpopt(c.ctx.get(), ""), 0);
    EXPECT_EQ(c.cs->optbits, 0);
    EXPECT_EQ(c.ctx->shortcircuit, 1);
    EXPECT_EQ(c.ctx->profile, 1);  // keeps its earlier value
    EXPECT_EQ(c.cs->funcdiff, 1);
    EXPECT_EQ(qkcmp_cmpopt(c.ctx.get(), "NOSHORTCIRCUIT NOPROFILE GENSYMNAMES NOFUNCDIFFERENCING MISSCHECK"), 0);
    EXPECT_EQ(c.ctx->shortcircuit, 0);
    EXPECT_EQ(c.ctx->profile, 0);
    EXPECT_EQ(c.cs->gensymnames, 1);
    EXPECT_EQ(c.cs->funcdiff, 0);
    EXPECT_EQ(c.cs->optbits, CMPOPT_BIT_MISSCHECK);
    EXPECT_EQ(qkcmp_cmpopt(c.ctx.get(), "PROTOLIBS=(T:mylib) LOCKDOWN"), 0);
    // Asserted, because the next lines read through the pointer. The stored length leaves out the
    // terminator, which must still be there at protolibs[protolibslen].
    ASSERT_NE(c.cs->protolibs, nullptr);
    EXPECT_EQ(std::string(c.cs->protolibs, c.cs->protolibslen), "T:mylib");
    EXPECT_EQ(c.cs->protolibs[c.cs->protolibslen], 0);
    EXPECT_EQ(c.ctx->optbits & (CMPLD_DECIDED | CMPLD_ON), CMPLD_DECIDED | CMPLD_ON);
}

TEST_F(ApplyTest, ProtolibsOutOfMemoryFails) {
    // With 0 the very first pool request fails, which here is the one for the library text.
    c.mainPool.failAfter = 0;
    EXPECT_EQ(qkcmp_cmpopt(c.ctx.get(), "PROTOLIBS=(T:mylib)"), 1);
    EXPECT_EQ(c.status, CMP_ST_NOMEM);
}

TEST_F(ApplyTest, WhitelistFailureReported) {
    // Set before the call, since LOCKDOWN reads the path list while the options are applied; the
    // colon makes it two paths.
    qkHostSetText(c.k.h, "OSENV.QKMPI_WHITELIST_PATHS", "/a:/b");
    c.mainPool.failAfter = 2;  // the value and the record, not the array
    EXPECT_EQ(qkcmp_cmpopt(c.ctx.get(), "LOCKDOWN"), 1);
    EXPECT_NE(c.k.log().find("ERROR: Unable to process ZUR internal LOCKDOWN whitelist"), std::string::npos)
        << c.k.log();
}

TEST_F(ApplyTest, Debugger) {
    // The key has to be 32 characters: 31 is rejected below with an otherwise well-formed value.
    const std::string key32(32, 'K');
    struct Case {
        std::string text;
        bool report;
        int port;
        // Null means that no host may be stored. This covers the malformed strings, which are
        // reported, and also a host or port given without its partner, which is ignored without a
        // message.
        const char *host;
    } cases[] = {
        {"DEBUGHOST=" + key32 + "@dbg.example DEBUGPORT=8080", false, 8080, "dbg.example"},
        {"DEBUGPORT=8081 DEBUGHOST=" + key32 + "@atend", false, 8081, "atend"},
        // A malformed host string is reported as such and sets nothing.
        {"DEBUGHOST=" + std::string(31, 'K') + "@h DEBUGPORT=1", true, 0, nullptr},
        {"DEBUGHOST=nokey DEBUGPORT=2", true, 0, nullptr},
        {"DEBUGHOST=" + key32 + "@ DEBUGPORT=3", true, 0, nullptr},
        {"DEBUGHOST=" + key32 + "@h NODEBUGPORT", false, 0, nullptr},
        {"DEBUGPORT=8080", false, 0, nullptr},
    };
    for (auto &t : cases) {
        // A new compiler for each case, as the debugger record and the log would otherwise keep
        // what an earlier case left.
        sa::Compiler fresh;
        // Even a malformed host string gives 0: it is reported in the log but does not fail the
        // options.
        EXPECT_EQ(qkcmp_cmpopt(fresh.ctx.get(), t.text.c_str()), 0) << t.text;
        bool reported = fresh.k.log().find("Invalid debugger host string") != std::string::npos;
        EXPECT_EQ(reported, t.report) << t.text << "\n" << fresh.k.log();
        EXPECT_EQ(fresh.dbg.port, t.port) << t.text;
        if (t.host) {
            ASSERT_NE(fresh.dbg.host, nullptr) << t.text;
            EXPECT_STREQ(fresh.dbg.host, t.host);
        } else {
            EXPECT_EQ(fresh.dbg.host, nullptr) << t.text;
        }
    }
    // DEBUGPORT without DEBUGHOST leaves the record untouched.
    sa::Compiler fresh;
    qkcmp_cmpopt(fresh.ctx.get(), "DEBUGPORT=8080");
    EXPECT_EQ(fresh.dbg.asked, 0);
    EXPECT_EQ(fresh.dbg.token, nullptr);
}

// The list is tidied in place: outer parentheses and quotes go, blanks around a hyphen vanish and
// other runs of blanks shrink to one, so ("a.b"   -  c.d ) becomes a.b-c.d. A list with nothing
// left in it gives 1.
TEST(LibraryList, Validate) {
    struct Case {
        const char *in;
        int rc;
        const char *out;
    } cases[] = {
        {"(\"a.b\"   -  c.d )", 0, "a.b-c.d"},
        {"   ", 1, nullptr},
        {"", 1, nullptr},
        {"( )", 1, nullptr},
        {"work.f  mylib.g", 0, "work.f mylib.g"},
        {"x", 0, "x"},
    };
    for (auto c : cases) {
        // A writable copy, as the routine edits its argument. The string object keeps its old
        // size, so the result is read through c_str() up to the new terminator.
        std::string buf = c.in;
        EXPECT_EQ(cmpglib_validate(buf.data(), nullptr), c.rc) << c.in;
        if (c.out) {
            EXPECT_STREQ(buf.c_str(), c.out) << c.in;
        }
    }
}

}  // namespace
