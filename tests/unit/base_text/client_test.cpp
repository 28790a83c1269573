// The kernel client kit: formatting family, number conversions, UUID text,
// clock and time helpers, arithmetic helpers and numbered-service forwarders.
#include <cmath>
#include <cstring>
#include <regex>

#include "base/qkzclient.h"
#include "qksvc.h"
#include "text_env.h"

namespace {

using bt::W;

// Checks the results and the refusals of the client helpers. Many of them work through the kernel
// handle currently bound, so the tests use bt::Bind to put another handle, or none, in place for
// the rest of a scope: one without a locale, one without NLS, and a copy whose service entry is
// Recorder::service. Outputs are often preset to a marker value, so that a refused call that
// writes them, or a successful one that does not, shows up.
struct ClientTest : bt::TextTest {};

// Takes exactly n characters and looks for no terminator, since the UUID and number writers may
// fill their buffer completely.
std::string narrow(const QKChar *w, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char(w[i]);
    return s;
}

TEST_F(ClientTest, UuidRoundTrip) {
    unsigned char u[16];
    for (int i = 0; i < 16; ++i) u[i] = (unsigned char)i;
    QKChar text[36];
    ASSERT_EQ(qkUuidToStr(u, text), QK_OK);
    // The first three groups are one 32-bit and two 16-bit numbers stored low byte first, so bytes
    // 00 01 02 03 appear as 03020100. The last eight bytes appear in memory order.
    EXPECT_EQ(narrow(text, 36), "03020100-0504-0706-0809-0A0B0C0D0E0F");
    unsigned char back[16] = {};
    ASSERT_EQ(qkStrToUuid(text, back), QK_OK);
    EXPECT_EQ(std::memcmp(u, back, 16), 0);
    // Lower-case digits and any character in the dash positions.
    std::u32string lower = W(U"03020100x0504y0706z0809_0a0b0c0d0e0f");
    std::memset(back, 0xEE, 16);
    ASSERT_EQ(qkStrToUuid(lower.data(), back), QK_OK);
    EXPECT_EQ(std::memcmp(u, back, 16), 0);
}

TEST_F(ClientTest, UuidBadDigits) {
    // pos is the character replaced by G, and the zeroLen bytes from zeroFrom must then read 0.
    // Bytes below both zeroFrom and keep must hold what was converted earlier. In the last row 99
    // lifts the first limit, so bytes 0 to 8 are compared.
    struct { int pos; size_t zeroFrom, zeroLen; size_t keep; } cases[] = {
        {3, 0, 4, 4},    // first group: the 32-bit number becomes 0
        {10, 4, 2, 6},   // second group: that 16-bit number becomes 0
        {16, 6, 2, 8},   // third group
        {26, 99, 0, 9},  // byte group: the bytes converted before stay (08, 09 at 8, 9 -> 0A is byte 10)
    };
    unsigned char ref[16];
    for (int i = 0; i < 16; ++i) ref[i] = (unsigned char)i;
    for (const auto &c : cases) {
        std::u32string t = W(U"03020100-0504-0706-0809-0A0B0C0D0E0F");
        t[c.pos] = U'G';
        unsigned char out[16];
        std::memset(out, 0xEE, 16);
        EXPECT_EQ(qkStrToUuid(t.data(), out), QK_E_BADDIGIT) << c.pos;
        for (size_t i = 0; i < c.zeroLen; ++i) EXPECT_EQ(out[c.zeroFrom + i], 0) << c.pos;
        for (size_t i = 0; i < c.zeroFrom && i < c.keep; ++i) EXPECT_EQ(out[i], ref[i]) << c.pos << " byte " << i;
    }
    // A bad digit in the sixth byte: bytes 8-9 and 10 converted, the rest untouched.
    std::u32string t = W(U"03020100-0504-0706-0809-0A0BxC0D0E0F");
    unsigned char out[16];
    std::memset(out, 0xEE, 16);
    EXPECT_EQ(qkStrToUuid(t.data(), out), QK_E_BADDIGIT);
    EXPECT_EQ(out[10], 0x0A);
    EXPECT_EQ(out[11], 0x0B);
    // The x is the first digit of byte 12. This group is stored byte by byte, so 10 and 11 are
    // already written while 12 keeps its fill.
    EXPECT_EQ(out[12], 0xEE);
    EXPECT_EQ(qkStrToUuid(nullptr, out), QK_E_INVALIDARG);
    EXPECT_EQ(qkUuidToStr(out, nullptr), QK_E_INVALIDARG);
}

TEST_F(ClientTest, ArithmeticHelpers) {
    EXPECT_EQ(qkzlog2(8.0), 3.0);
    EXPECT_EQ(qkzlog2(1.0), 0.0);
    EXPECT_EQ(qkzlog2(0.25), -2.0);
    EXPECT_EQ(qkzlog2(1024.0), 10.0);
    // Compared exactly, so a helper that reaches the logarithm by another route could fail here by
    // its last bit; the constant is 1/ln 2.
    EXPECT_EQ(qkzlog2(10.0), std::log(10.0) * 1.4426950408889634);
    EXPECT_TRUE(std::isnan(qkzlog2(-1.0)));

    // Quotients round toward zero and the remainder takes the dividend's sign: -7/2 gives -3 and
    // -1, 7/-2 gives -3 and 1. A zero divisor gives quotient 0 with the dividend as remainder.
    // INT32_MIN / -1 has no 32-bit quotient and gives INT32_MIN and 0.
    struct { int32_t n, d, q, r; } cases[] = {
        {7, 2, 3, 1}, {-7, 2, -3, -1}, {7, -2, -3, 1}, {0, 5, 0, 0},
        {5, 0, 0, 5}, {INT32_MIN, -1, INT32_MIN, 0}, {INT32_MIN, 1, INT32_MIN, 0},
    };
    for (const auto &c : cases) {
        uint64_t v = i32div(c.n, c.d);
        // The low half holds the quotient and the high half the remainder, so 7/2 comes back as
        // 0x0000000100000003.
        EXPECT_EQ(int32_t(uint32_t(v)), c.q) << c.n << "/" << c.d;
        EXPECT_EQ(int32_t(uint32_t(v >> 32)), c.r) << c.n << "%" << c.d;
    }
    EXPECT_EQ(intmdiv(INT64_C(10000000000), 3), INT64_C(3333333333));
    EXPECT_EQ(intmdiv(-9, 2), -4);
    EXPECT_EQ(intmdiv(5, 0), 0);
    EXPECT_EQ(intmdiv(INT64_MIN, -1), INT64_MIN);
}

TEST_F(ClientTest, TimeStamps) {
    // The stamp is ten characters and a blank, which with the terminator fill the 12 bytes
    // exactly.
    char stamp[12];
    std::memset(stamp, 'x', sizeof stamp);
    bkzGetLogTime(stamp);
    EXPECT_TRUE(std::regex_match(std::string(stamp), std::regex(R"(\[\d\d:\d\d:\d\d\] )"))) << stamp;

    QKChar out[64];
    bkzAddTimeT(U"text", out, nullptr, 0x20000);
    std::string s = narrow(out, std::u32string(out).size());
    EXPECT_TRUE(std::regex_match(s, std::regex(R"(\[\d\d:\d\d:\d\d\] text)"))) << s;
    // 0x20000 asks for the stamp, but 0x200000 overrides it, so with both set the text is copied
    // unchanged, as with 0.
    bkzAddTimeT(U"text", out, nullptr, 0x220000);
    EXPECT_EQ(std::u32string(out), W(U"text"));
    bkzAddTimeT(U"plain", out, nullptr, 0);
    EXPECT_EQ(std::u32string(out), W(U"plain"));

    int h = -1, m = -1;
    double sec = -1;
    EXPECT_EQ(qkztime(&h, &m, &sec), QK_OK);
    EXPECT_GE(h, 0);
    EXPECT_LT(h, 24);
    EXPECT_GE(sec, 0.0);
    EXPECT_LT(sec, 61.0);
    double t = bkztod();
    EXPECT_GT(t, 1.5e9);
    // With all bits set in the argument the answer is the full time in microseconds; with 0 it
    // stays below one second's worth, 1000000.
    int64_t us = qkzTimeUsec(~0ull);
    EXPECT_GT(us, int64_t(1.5e15));
    EXPECT_LT(qkzTimeUsec(0), 1000000);
    EXPECT_NE(qkzdttme(), 0.0);
    bt::Bind none(nullptr);
    EXPECT_EQ(qkzdttme(), 0.0);
}

TEST_F(ClientTest, StatusFormsNeedALocale) {
    QKChar buf[8];
    for (auto &c : buf) c = U'#';
    // 77 and # are markers: a call refused for want of a locale must touch neither the count nor
    // the buffer.
    size_t w = 77;
    {
        bt::Bind noLocale(bt::kernelWithoutLocale());
        EXPECT_EQ(qkzStatusBuff(nullptr, QK_E_ROOM, buf, 8, &w), QK_E_INVALIDARG);
        EXPECT_EQ(w, 77u);
        for (auto c : buf) EXPECT_EQ(c, U'#');
        QKFmtContext ctx{nullptr, nullptr};
        EXPECT_EQ(qkzStatus2Buff(&ctx, QK_E_ROOM, buf, 8, &w), QK_E_INVALIDARG);
        EXPECT_EQ(ctx.locale, nullptr);
    }
    // With the kernel's default locale, the second form keeps it in the context.
    QKFmtContext ctx{nullptr, nullptr};
    QKChar big[256];
    qkzStatus2Buff(&ctx, QK_E_ROOM, big, 256, &w);
    EXPECT_EQ(ctx.locale, bt::kernel()->defaultLocale);
    EXPECT_EQ(qkzGetDefLocale(), bt::kernel()->defaultLocale);
    EXPECT_EQ(qkzStatus2Buff(nullptr, QK_E_ROOM, big, 256, &w), QK_E_INVALIDARG);
    bt::Bind none(nullptr);
    EXPECT_EQ(qkzFormatBuff(nullptr, U"x", 1, big, 256, &w), QK_E_INVALIDARG);
    EXPECT_EQ(qkzGetDefLocale(), nullptr);
}

TEST_F(ClientTest, FormatBuffGoesToTheLocalesKernel) {
    QKChar out[64];
    size_t w = 0;
    std::u32string fmt = W(U"n=%i s=%.*ls");
    // The precision for .* is passed as int64_t, where C's printf takes an int.
    ASSERT_EQ(qkzFormatBuff(nullptr, fmt.data(), fmt.size(), out, 64, &w, 42, int64_t(3), U"abc"), QK_OK);
    EXPECT_EQ(narrow(out, w), "n=42 s=abc");
    QKFmtContext ctx{bt::kernel()->defaultLocale, nullptr};
    ASSERT_EQ(qkzFormat2Buff(&ctx, fmt.data(), fmt.size(), out, 64, &w, 7, int64_t(1), U"z"), QK_OK);
    EXPECT_EQ(narrow(out, w), "n=7 s=z");
    // A locale whose owner has no kernel cannot be served.
    QKLocaleOwner orphan{nullptr};
    QKLocale loc{&orphan, "en_US"};
    // Refused although a working kernel is bound, because the kernel is reached through the locale
    // that was passed in.
    EXPECT_EQ(qkzFormatBuff(&loc, fmt.data(), fmt.size(), out, 64, &w, 1, int64_t(0), U""), QK_E_INVALIDARG);
}

TEST_F(ClientTest, NumberReaders) {
    double d = 0;
    size_t end = 99;
    std::u32string t = W(U" 1.5 ");
    // Without an end pointer the whole text must be a number, with blanks allowed around it. With
    // one, reading stops at the first character that does not fit and stores its index, 7 for
    // "-2.5e-3xyz".
    EXPECT_EQ(qkzs2d(t.data(), t.size(), nullptr, &d), QK_OK);
    EXPECT_EQ(d, 1.5);
    t = W(U"-2.5e-3xyz");
    EXPECT_EQ(qkzs2d(t.data(), t.size(), &end, &d), QK_OK);
    EXPECT_EQ(d, -2.5e-3);
    EXPECT_EQ(end, 7u);
    struct { const char32_t *text; QKStatus st; } bad[] = {
        {U"abc", QK_E_NOTNUMBER}, {U"", QK_E_NOTNUMBER}, {U"1e400", QK_E_NUMRANGE},
        {U"1.5.", QK_E_NOTNUMBER}, {U"--1", QK_E_NOTNUMBER}, {U"1 2", QK_E_NOTNUMBER},
    };
    for (const auto &b : bad) {
        std::u32string s = W(b.text);
        // A failed read must leave this value alone.
        d = 42;
        EXPECT_EQ(qkzs2d(s.data(), s.size(), nullptr, &d), b.st) << narrow(s.data(), s.size());
        EXPECT_EQ(d, 42.0);
    }
    EXPECT_EQ(qkzs2d(nullptr, 3, nullptr, &d), QK_E_INVALIDARG);

    int64_t l = 0;
    t = W(U"1,234,567");
    // The third argument allows commas between digits; with 0 the same text is refused.
    EXPECT_EQ(qkzs2l(t.data(), t.size(), 1, &l, nullptr), QK_OK);
    EXPECT_EQ(l, 1234567);
    EXPECT_EQ(qkzs2l(t.data(), t.size(), 0, &l, nullptr), QK_E_NOTNUMBER);
    t = W(U"-9223372036854775808");
    EXPECT_EQ(qkzs2l(t.data(), t.size(), 0, &l, nullptr), QK_OK);
    EXPECT_EQ(l, INT64_MIN);
    t = W(U"9223372036854775808");
    EXPECT_EQ(qkzs2l(t.data(), t.size(), 0, &l, nullptr), QK_E_NUMRANGE);
    int32_t i = 0;
    t = W(U"+17");
    EXPECT_EQ(qkzs2i(t.data(), t.size(), 0, &i, nullptr), QK_OK);
    EXPECT_EQ(i, 17);
    t = W(U"2147483648");
    EXPECT_EQ(qkzs2i(t.data(), t.size(), 1, &i, nullptr), QK_E_NUMRANGE);
    t = W(U"ff");
    EXPECT_EQ(qkzh2i(t.data(), t.size(), &i, nullptr), QK_OK);
    EXPECT_EQ(i, 255);
    t = W(U"0x7FFFFFFF");
    EXPECT_EQ(qkzh2i(t.data(), t.size(), &i, nullptr), QK_OK);
    EXPECT_EQ(i, INT32_MAX);
    t = W(U"0xg");
    // With no hex digit after it, 0x does not count as a prefix: the 0 alone is the number, and
    // reading ends at index 1, on the x.
    EXPECT_EQ(qkzh2i(t.data(), t.size(), &i, &end), QK_OK);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(end, 1u);
}

TEST_F(ClientTest, NumberWriters) {
    QKChar out[32];
    size_t w = 0;
    // The lambdas give writers with different parameters one shape, so that the same room checks
    // run on each. The first argument of qkzd2s limits the significant digits: 3 turns 3.14159
    // into 3.14, while 0 writes 0.1 in its short form.
    struct { QKStatus (*fn)(QKChar *, size_t, size_t *); const char *text; } cases[] = {
        {[](QKChar *b, size_t r, size_t *n) { return qkzi2s(-42, b, r, n); }, "-42"},
        {[](QKChar *b, size_t r, size_t *n) { return qkzi2h(255, b, r, n); }, "FF"},
        {[](QKChar *b, size_t r, size_t *n) { return qkzi2h(-1, b, r, n); }, "FFFFFFFF"},
        {[](QKChar *b, size_t r, size_t *n) { return qkzl2s(INT64_MIN, b, r, n); }, "-9223372036854775808"},
        {[](QKChar *b, size_t r, size_t *n) { return qkzd2s(0, b, r, n, 0.1); }, "0.1"},
        {[](QKChar *b, size_t r, size_t *n) { return qkzd2s(3, b, r, n, 3.14159); }, "3.14"},
        {[](QKChar *b, size_t r, size_t *n) { return qkzd2s(0, b, r, n, 1e300); }, "1e+300"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(c.fn(out, 32, &w), QK_OK) << c.text;
        EXPECT_EQ(narrow(out, w), c.text);
        EXPECT_EQ(c.fn(out, 32, nullptr), QK_OK);
        size_t len = std::strlen(c.text);
        w = 99;
        // One character too few gives QK_E_ROOM and sets the count to 0 instead of leaving it at
        // 99.
        EXPECT_EQ(c.fn(out, len - 1, &w), QK_E_ROOM) << c.text;
        EXPECT_EQ(w, 0u);
        EXPECT_EQ(c.fn(out, len, &w), QK_OK) << c.text;  // exactly fits, no terminator needed
    }
    bt::Bind none(bt::kernelWithoutNls());
    EXPECT_EQ(qkzi2s(1, out, 32, &w), QK_E_NONLS);
    double d;
    EXPECT_EQ(qkzs2d(U"1", 1, nullptr, &d), QK_E_NONLS);
}

// A kernel handle whose numbered-service entry records its calls.
struct Recorder {
    // Static because the service entry is a plain function pointer with no argument for the test's
    // own data. Values stay from one call to the next, so number is set to -1 before a call that
    // must not reach the kernel.
    static inline int number;
    static inline uint32_t flags;
    static inline QKSvcSearch search;
    static inline QKSvcRtraceEntry rtrace;
    static inline void *arg;
    static QKStatus service(QKHandle *, int n, void *a, uint32_t f) {
        number = n;
        flags = f;
        arg = a;
        // Copied during the call, since the block belongs to the caller and may be gone once the
        // forwarder returns.
        if (n == QK_SVC_SEARCH) search = *static_cast<QKSvcSearch *>(a);
        if (n == 36) rtrace = *static_cast<QKSvcRtraceEntry *>(a);
        if (n == QK_SVC_MEMAVAIL) static_cast<QKSvcMem *>(a)->amount = 1000.0;
        if (n == 52) static_cast<QKSvcOSPath *>(a)->result = reinterpret_cast<void *>(0x1234);
        // A value no forwarder would be expected to make up, so seeing 7 shows that the kernel's
        // answer was passed on.
        return 7;
    }
};

TEST_F(ClientTest, NumberedServiceForwarders) {
    // A copy, so that replacing its service entry leaves the shared kernel handle as it is.
    QKHandle h = *bt::kernel();
    h.service = Recorder::service;
    bt::Bind b(&h);

    // 0x02 or 0x40 gives mode 2 and wins over 0x800, which gives 5 and wins over 0x20, which gives
    // 1. So 0x842 gives 2 and 0x820 gives 5.
    struct { uint32_t flags; int32_t mode; } modes[] = {{0x02, 2}, {0x40, 2}, {0x842, 2}, {0x800, 5}, {0x820, 5}, {0x20, 1}, {0, 0}};
    size_t room = 10;
    char buf[10];
    for (const auto &m : modes) {
        EXPECT_EQ(bksSearch("lib", 3, buf, &room, m.flags), 7u);
        EXPECT_EQ(Recorder::number, QK_SVC_SEARCH);
        EXPECT_EQ(Recorder::flags, QK_SVC_FLAGS);
        EXPECT_EQ(Recorder::search.mode, m.mode) << std::hex << m.flags;
        EXPECT_EQ(Recorder::search.flags, int32_t(m.flags));
        EXPECT_EQ(Recorder::search.namelen, 3u);
        EXPECT_EQ(Recorder::search.room, &room);
    }

    EXPECT_EQ(qkbStartQKAT(nullptr, 0x4), 7u);
    EXPECT_EQ(Recorder::number, 3);
    EXPECT_EQ(Recorder::flags, QK_SVC_FLAGS | 0x4);
    EXPECT_EQ(qktInitializeQKSignalHandlers(), QK_OK);  // answers 0 whatever the kernel says
    EXPECT_EQ(Recorder::number, 1);
    EXPECT_EQ(qkexit(3), 7u);
    EXPECT_EQ(Recorder::number, QK_SVC_EXIT);
    // The exit code travels in the pointer value itself, not in a block it points to.
    EXPECT_EQ(Recorder::arg, reinterpret_cast<void *>(3));
    EXPECT_EQ(qkzinfo(nullptr), 7u);
    EXPECT_EQ(Recorder::flags, QK_SVC_FLAGS | QK_SVC16_INFO);
    EXPECT_EQ(qkGetOSPath(2), reinterpret_cast<void *>(0x1234));

    Recorder::number = -1;
    // With both pointers null there is nothing to log: the answer is QK_OK, and the -1 left in
    // number shows that the kernel was not called.
    EXPECT_EQ(qkLogRtraceEntry(1, nullptr, nullptr, 2), QK_OK);
    EXPECT_EQ(Recorder::number, -1);
    int x;
    EXPECT_EQ(qkLogRtraceEntry(1, &x, nullptr, 2), 7u);
    EXPECT_EQ(Recorder::rtrace.a, 1);
    EXPECT_EQ(Recorder::rtrace.d, 2);
    EXPECT_EQ(Recorder::rtrace.b, &x);
    Recorder::number = -1;
    h.flags |= 1;  // trace logging off
    EXPECT_EQ(qkLogRtraceEntry(1, &x, nullptr, 2), QK_OK);
    EXPECT_EQ(Recorder::number, -1);

    uint64_t amount = 0;
    EXPECT_EQ(qkmrlmem(&amount, 1), 7u);
    EXPECT_EQ(amount, 1000u);
    // The recorder reports 1000 available. A last argument of 500 brings the answer down to 500; a
    // third argument of 600 exceeds that, and the answer is 0 and not a wrapped-round number. A
    // last argument of 0 sets no limit, so 1000 comes back.
    EXPECT_EQ(qkmGuessHostFriendlyMemAvail(&amount, 1, 0, 500), 7u);
    EXPECT_EQ(amount, 500u);
    EXPECT_EQ(qkmGuessHostFriendlyMemAvail(&amount, 1, 600, 500), 7u);
    EXPECT_EQ(amount, 0u);
    EXPECT_EQ(qkmGuessHostFriendlyMemAvail(&amount, 1, 600, 0), 7u);
    EXPECT_EQ(amount, 1000u);

    bt::Bind none(nullptr);
    EXPECT_EQ(qktSaveFPControl(nullptr), QK_E_INVALIDARG);
    EXPECT_EQ(qktMaskAllFPExceptions(), QK_E_INVALIDARG);
    EXPECT_EQ(qkzGetStartPort(), 0);
}

}  // namespace
