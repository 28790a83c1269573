// Character values: stored, copied, grown and released, with 32,767-byte
// values and UTF-8 cuts that never split a character.
#include <string>

#include "pdv_fixture.h"
#include "qknls.h"

namespace {

// The string rules of UTF-8 as the kernel's handle gives them.
size_t u8count(QKStrHandle *, const char *t, size_t len) {
    size_t n = 0;
    for (size_t i = 0; i < len; i++) n += (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80;
    return n;
}
size_t u8offset(QKStrHandle *, const char *t, size_t len, size_t k) {
    size_t i = 0;
    while (i < len && k > 0) {
        i++;
        while (i < len && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) i++;
        k--;
    }
    return i;
}
void u8blank(QKStrHandle *, char *p, size_t n) { std::memset(p, ' ', n); }

class Xstr : public ::testing::Test {
protected:
    QKHandle *h = nullptr;
    QKPool *pool = nullptr;
    QKStrHandle smh{};
    CMPTHREAD t{};
    CMPEXECMEM m{};

    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        QKPoolParams params{};
        pool = h->createPool(h, &params, nullptr, U"CMPQKG Runtime Pool");
        m.pool = pool;
        t.m = &m;
        smh.encClass = 1;
        smh.width = 4;
        smh.charCount = u8count;
        smh.charOffset = u8offset;
        smh.blankFill = u8blank;
    }
    void TearDown() override {
        if (pool) pool->destroy(pool);
        if (h) qkHostStop(h);
    }
    // A fixed-length value of n bytes with its data in a buffer of its own.
    X_STRING fixed(std::string &buf, int64_t n) {
        buf.assign(static_cast<size_t>(n) + 1, ' ');
        buf[static_cast<size_t>(n)] = 0;
        X_STRING x{};
        x.maxlen = x.curlen = n;
        x.data = buf.data();
        x.smh = &smh;
        return x;
    }
    X_STRING text(const std::string &s) {
        X_STRING x{};
        x.maxlen = x.curlen = x.alloclen = static_cast<int64_t>(s.size());
        x.data = const_cast<char *>(s.data());
        x.smh = &smh;
        return x;
    }
    static std::string str(const X_STRING &x, int64_t n) { return std::string(x.data, static_cast<size_t>(n)); }
};

TEST_F(Xstr, FixedCopyPadsAndCutsOnCharacters) {
    std::string b1, b2;
    X_STRING d = fixed(b1, 5);
    std::string abc = "abc";
    X_STRING s = text(abc);
    cmppdv_xstrcpy(&t, &s, &d, nullptr);
    EXPECT_EQ(str(d, 5), "abc  ");
    EXPECT_EQ(d.curlen, 5);
    // Byte 4 lies inside the two-byte character at bytes 3-4.
    std::string ten = "abc\xc3\xa9xyzwv";
    X_STRING s2 = text(ten);
    X_STRING d2 = fixed(b2, 4);
    cmppdv_xstrcpy(&t, &s2, &d2, nullptr);
    EXPECT_EQ(str(d2, 4), "abc ");
    EXPECT_EQ(d2.curlen, 4);
    // A four-byte character cut at every position.
    std::string emoji = "\xf0\x9f\x98\x80z";
    for (int n = 1; n <= 4; n++) {
        std::string b;
        X_STRING d3 = fixed(b, n);
        X_STRING s3 = text(emoji);
        cmppdv_xstrcpy(&t, &s3, &d3, nullptr);
        EXPECT_EQ(str(d3, n), n == 4 ? emoji.substr(0, 4) : std::string(static_cast<size_t>(n), ' ')) << n;
    }
}

TEST_F(Xstr, VaryingKeepsMaxCharsCharacters) {
    CMPSYM v{};
    v.kind = 'v', v.type = 'c', v.subtype = 128, v.maxchars = 3;
    X_STRING d{};
    d.maxlen = 100;
    d.pool = pool;
    d.smh = &smh;
    std::string src = "\xc3\xa9\xc3\xa0\xc3\xbc xyz";
    X_STRING s = text(src);
    cmppdv_xstrcpy(&t, &s, &d, &v);
    EXPECT_EQ(d.curlen, 6);
    EXPECT_EQ(str(d, 6), "\xc3\xa9\xc3\xa0\xc3\xbc");
    EXPECT_EQ(d.data[6], 0);
}

TEST_F(Xstr, TemporariesGrowTo32767) {
    CMPSYM tmp{};
    tmp.kind = 't', tmp.type = 'c', tmp.subtype = 64;
    X_STRING x{};
    x.smh = &smh;
    cmppdv_growString(&t, &x, &tmp, 40000);
    ASSERT_NE(x.data, nullptr);
    EXPECT_EQ(x.alloclen, CMP_TEMP_MAXLEN);
    EXPECT_EQ(x.maxlen, CMP_TEMP_MAXLEN);
    EXPECT_EQ(x.data[CMP_TEMP_MAXLEN], 0);
    // A 32,767-byte value copied whole into the temporary, then into a
    // varying value of the same limit, then into a 10-byte fixed value.
    std::string big(CMP_TEMP_MAXLEN, 'q');
    big[100] = 'Z';
    X_STRING s = text(big);
    X_STRING y{};
    y.smh = &smh;
    cmppdv_xstrcpy(&t, &s, &y, &tmp);
    EXPECT_EQ(y.curlen, CMP_TEMP_MAXLEN);
    EXPECT_EQ(str(y, y.curlen), big);
    CMPSYM v{};
    v.kind = 'v', v.type = 'c', v.subtype = 128;
    X_STRING z{};
    z.maxlen = CMP_TEMP_MAXLEN;
    z.smh = &smh;
    cmppdv_xstrcpy(&t, &y, &z, &v);
    EXPECT_EQ(z.curlen, CMP_TEMP_MAXLEN);
    EXPECT_EQ(str(z, z.curlen), big);
    std::string b;
    X_STRING f = fixed(b, 10);
    cmppdv_xstrcpy(&t, &z, &f, nullptr);
    EXPECT_EQ(str(f, 10), std::string(10, 'q'));
    // Text longer than a temporary's limit is cut to it.
    std::string huge(40000, 'w');
    X_STRING w{};
    w.smh = &smh;
    cmppdv_c2xstr(&t, huge.c_str(), &w, &tmp, 0);
    EXPECT_EQ(w.curlen, CMP_TEMP_MAXLEN);
    EXPECT_LE(w.curlen, w.alloclen);
}

TEST_F(Xstr, StoringCStrings) {
    std::string b;
    X_STRING d = fixed(b, 6);
    cmppdv_c2xstr(&t, "hi", &d, nullptr, 0);
    EXPECT_EQ(str(d, 6), "hi    ");
    // The record's own buffer: with flag 0 only the lengths follow the text.
    std::strcpy(d.data, "abc");
    cmppdv_c2xstr(&t, d.data, &d, nullptr, 0);
    EXPECT_EQ(d.curlen, 3);
    EXPECT_EQ(d.maxlen, 3);
    // A varying value takes exactly the text.
    CMPSYM v{};
    v.kind = 'v', v.type = 'c', v.subtype = 128;
    X_STRING x{};
    x.maxlen = 8;
    x.smh = &smh;
    cmppdv_c2xstr(&t, "abcdefghijk", &x, &v, 0);
    EXPECT_EQ(x.curlen, 8);
    EXPECT_EQ(std::string(x.data), "abcdefgh");
}

TEST_F(Xstr, ReleaseAndAllocate) {
    CMPSYM tmp{};
    tmp.kind = 't', tmp.type = 'c', tmp.subtype = 64;
    X_STRING x{};
    x.smh = &smh;
    cmppdv_growString(&t, &x, &tmp, 20);
    char *old = x.data;
    // The same data again: nothing happens.
    cmppdv_xstrrel(&t, &x, old, 5, &tmp);
    EXPECT_EQ(x.data, old);
    EXPECT_EQ(x.alloclen, 20);
    // New data: the old block goes back, the record adopts the new one.
    char adopted[8] = "abcdef";
    cmppdv_xstrrel(&t, &x, adopted, 6, &tmp);
    EXPECT_EQ(x.data, adopted);
    EXPECT_EQ(x.curlen, 6);
    EXPECT_EQ(x.pool, nullptr);  // adopted data is never resized in place
    cmppdv_growString(&t, &x, &tmp, 12);
    EXPECT_NE(x.data, adopted);
    EXPECT_EQ(std::string(x.data, 6), "abcdef");
    // A fixed-length PDV variable's data is never released.
    CMPSYM fx{};
    fx.kind = 'v', fx.type = 'c', fx.subtype = 64;
    std::string b;
    X_STRING f = fixed(b, 4);
    cmppdv_xstrrel(&t, &f, nullptr, 0, &fx);
    EXPECT_EQ(f.data, b.data());
    // Room for a varying value whose source is empty: the compile-time
    // record's allocated length.
    X_STRING ct{};
    ct.maxlen = 50;
    ct.alloclen = 9;
    CMPSYM v{};
    v.kind = 'v', v.type = 'c', v.subtype = 128, v.value = &ct;
    X_STRING empty{};
    X_STRING dv{};
    cmppdv_xstralloc(&t, &empty, &dv, nullptr, &v);
    ASSERT_NE(dv.data, nullptr);
    EXPECT_EQ(dv.alloclen, 9);
    EXPECT_EQ(dv.maxlen, 50);
    EXPECT_EQ(dv.curlen, 0);
    // Borrowed data is never resized: a fresh block is taken instead.
    char borrowed[4] = "xy";
    X_STRING bx{};
    bx.data = borrowed;
    std::string seven = "1234567";
    X_STRING s7 = text(seven);
    cmppdv_xstralloc(&t, &s7, &bx, borrowed, nullptr);
    EXPECT_NE(bx.data, borrowed);
    EXPECT_EQ(bx.alloclen, 7);
}

}  // namespace
