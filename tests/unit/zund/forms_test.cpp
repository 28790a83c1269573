// Call forms through the call interface: the interface a compiler makes for
// itself, subroutines, output arguments, character results the function
// leaves short, and names that are not compiled user functions (built-in,
// installed).
#include <cmath>

#include "front/cmpfnc.h"
#include "runtime/cmpinst.h"
#include "zund_fixture.h"

namespace zund {
namespace {

using FormsTest = Client;

constexpr const char *kSource = R"(subroutine swap(a, b);
  outargs a, b;
  t = a; a = b; b = t;
endsub;
function half(x) $ 10;
  if x > 0 then return('pos');
endsub;
function g(x);
  return(x + 1);
endsub;
)";

TEST_F(FormsTest, SubroutineWithOutputArguments) {
    start(1);
    auto f = compile(kSource, {"swap"});
    CMPFNCH *s = f[0];
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rkind, CMPFNC_NORESULT);
    EXPECT_EQ(z->qkzund_hasretvar(z, s), 0);
    EXPECT_EQ(z->qkzund_getretvar(z, s), nullptr);
    EXPECT_EQ(cmpfnco(s, 1), 1);
    EXPECT_EQ(cmpfnco(s, 2), 1);
    EXPECT_EQ(cmpfnco(s, 3), 0);
    EXPECT_EQ(cmpfnco(s, 0), 0);
    EXPECT_EQ(cmpfnco(nullptr, 1), 0);
    double a = 1, b = 2;
    s->blocks[0]->par[1].loc.floc = &a;
    s->blocks[0]->par[2].loc.floc = &b;
    EXPECT_EQ(z->qkzund_callfuncnum(z, s, 0, nullptr, nullptr), 0) << log();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
}

TEST_F(FormsTest, CharacterResultLeftShortOrMissing) {
    start(1);
    CMPFNCH *h = compile(kSource, {"half"})[0];
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->rkind, CMPFNC_CHAR);
    double x = 1;
    h->blocks[0]->par[1].loc.floc = &x;
    CharValue out("", 32);
    out.x.curlen = 0;
    EXPECT_EQ(z->qkzund_callfuncchar(z, h, 0, &out.x), 0) << log();
    EXPECT_EQ(out.value().substr(0, 3), "pos");
    // Without a RETURN the result is empty: its length becomes the smaller
    // of the room given and the result's size.
    x = -1;
    CharValue small("", 4);
    small.x.curlen = 0;
    EXPECT_EQ(z->qkzund_callfuncchar(z, h, 0, &small.x), 0) << log();
    EXPECT_EQ(small.x.curlen, 4);
    // A result record without a buffer is refused.
    X_STRING none{};
    EXPECT_EQ(z->qkzund_callfuncchar(z, h, 0, &none), -1);
}

TEST_F(FormsTest, BuiltInAndInstalledNamesAreNoUserFunctions) {
    start(1);
    ASSERT_EQ(parse(kSource), 0) << log();
    // Installed at set-up.
    EXPECT_EQ(find("callsubr"), nullptr);
    // A client installs a function under the name of a user function: the
    // entry becomes the installed function.
    QKCMP_INSTREC rec{};
    rec.run = [](QKCMP_INST *) { return 0; };
    rec.name = "g";
    rec.result.ctype = 2;
    auto install = word<int (*)(QKCMP *, QKCMP_INSTREC *)>(QKCMPW_installfunc);
    ASSERT_EQ(install(cmp, &rec), 0) << log();
    EXPECT_EQ(find("g"), nullptr);
    EXPECT_NE(find("half"), nullptr);
}

TEST_F(FormsTest, TheCompilersOwnInterface) {
    // A compiler made for a client gets its own call interface, tied to it.
    QKHostConfig cfg{};
    cfg.size = sizeof cfg;
    cfg.logSink = sink;
    cfg.logSinkCtx = this;
    h = qkHostStart(&cfg);
    ASSERT_NE(h, nullptr);
    iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
    ASSERT_NE(iface, nullptr);
    QKCMPINIT init{};
    init.errjnl = qkHostSessionLog(h);
    init.nthreads = 2;
    QKCMP *own = iface->initializeQKCmp(iface, &init);
    ASSERT_NE(own, nullptr);
    cmp = own;
    z = static_cast<QKZUND *>(word<void *(*)(QKCMP *)>(QKCMPW_qkcmp_getqkzundh)(own));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->qkzund_getqkcmph(z), own);
    CMPFNCH *g = compile(kSource, {"g"})[0];
    ASSERT_NE(g, nullptr);
    int rc = -1;
    EXPECT_EQ(callnum(g, 1, {41}, &rc), 42);
    EXPECT_EQ(rc, 0);
    // The compiler's end ends its interface; the fixture must not end it again.
    iface->terminateQKCmp(iface, own);
    z = nullptr;
    cmp = nullptr;
}

}  // namespace
}  // namespace zund

namespace zund {
namespace {

TEST_F(FormsTest, ASecondCompileAddsAFunction) {
    start(2);
    CMPFNCH *g = compile(kSource, {"g"})[0];
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(callnum(g, 0, {1}), 2);
    // Asked for after the first compile: no code until the next one.
    EXPECT_EQ(find("swap"), nullptr);
    ASSERT_EQ(z->qkzund_compfuncs(z, nullptr), 0) << log();
    CMPFNCH *s = find("swap");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(find("g"), g);
    int rc = -1;
    EXPECT_EQ(callnum(g, 1, {2}, &rc), 3);
    EXPECT_EQ(rc, 0);
    double a = 5, b = 6;
    s->blocks[1]->par[1].loc.floc = &a;
    s->blocks[1]->par[2].loc.floc = &b;
    EXPECT_EQ(z->qkzund_callfuncnum(z, s, 1, nullptr, nullptr), 0);
    EXPECT_EQ(a, 6);
}

}  // namespace
}  // namespace zund
