// The maplist XML reader over the kernel's "qkexml" extension, and the typed readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/mlxml.h"
#include "fixtures.h"

namespace {

// The tests feed XML text to the maplist reader and compare a compact printout of the result, then
// check the typed readers that fetch values from a maplist by key. L elements become nested
// maplists, S elements strings and N elements numbers, named by their n attribute. A parser is
// reused between texts and must be reset unless the next text is meant to join the same root. It
// takes memory from a pool and needs a bound kernel, so the fixture creates kernel, pool and
// parser in that order and gives them up in reverse.
uint64_t bitsOf(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

struct XmlTest : ::testing::Test {
    sa::Kernel k;
    QKPool *pool = nullptr;
    MLPARSER *p = nullptr;
    void SetUp() override {
        pool = k.pool(U"test");
        p = init_xml_parser(pool, 0);
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override {
        // The parser goes first because it was set up from this pool; the kernel member outlives
        // both, as members are destroyed after TearDown.
        delete_xml_parser(p);
        pool->destroy(pool);
    }
    // Passing no maplist makes the reader create the root itself, and the reset in front keeps
    // entries of an earlier text out of it.
    maplist *read(const std::string &text) {
        reset_xml_parser(p);
        return xml2ml(text.c_str(), (int64_t)text.size(), nullptr, p);
    }
    // A compact description of a maplist: key=value pairs, nested in [].
    static std::string show(maplist *ml) {
        std::string out;
        for (int32_t i = 0; i < ml_get_size(ml); i++) {
            mlentry *e = ml_get_entry_by_index(ml, i);
            varstring *k = e_get_key(e);
            if (i) out += " ";
            out += std::string(k->text ? k->text : "", k->length) + "=";
            switch (e_get_datatype(e)) {
            case ML_NUMBER: {
                double d = e_get_dvalue(e);
                char buf[64];
                // The shift by 40 keeps the top 24 bits, six hex digits that tell one missing
                // value from another. In the expected texts the last byte is 256 minus the number
                // after the dot: .1 gives ff, and .28 gives 228, which is e4.
                if (std::isnan(d)) std::snprintf(buf, sizeof buf, "miss%llx", (unsigned long long)(bitsOf(d) >> 40));
                else std::snprintf(buf, sizeof buf, "%g", d);
                out += buf;
                break;
            }
            case ML_STRING: {
                const char *t = (const char *)e_get_value(e);
                // Null and empty text are printed differently, because an S element without
                // content yields a null value.
                out += t ? "'" + std::string(t) + "'" : "null";
                break;
            }
            case ML_VARSTRING: {
                varstring *v = e_get_vvalue(e);
                out += v->text ? "v'" + std::string(v->text, v->length) + "'" : "vnull";
                break;
            }
            case ML_MAPLIST: out += "[" + show((maplist *)e_get_value(e)) + "]"; break;
            default: out += "?"; break;
            }
        }
        return out;
    }
};

// Several elements may stand side by side at the top, which a standalone XML document would not
// allow. Unknown elements are skipped, blanks around a number are ignored, and blanks inside a
// string are kept.
TEST_F(XmlTest, Documents) {
    struct Case {
        const char *xml, *want;
    } cases[] = {
        {"<L n=\"a\"><S n=\"x\"><![CDATA[abc]]></S><N n=\"y\">2.5</N></L>", "a=[x='abc' y=2.5]"},
        {"<S n=\"s\"><![CDATA[a]]>&amp;b<![CDATA[<c>]]></S>", "s='a&b<c>'"},  // one run
        {"<S n=\"s\"></S><S n=\"t\"/>", "s=null t=null"},
        {"<S n=\"s\"><![CDATA[  ]]></S>", "s='  '"},
        {"<N n=\"i\">-17</N><N n=\"d\">0.500000000000000000000000000000000000000000000000</N>", "i=-17 d=0.5"},
        {"<N n=\"m\">.</N><N n=\"a\">.1</N><N n=\"z\">.28</N><N n=\"e\"></N><N n=\"f\"/>",
         "m=missfffffe a=missffffff z=missffffe4 e=missfffffe f=missfffffe"},
        {"<L n=\"o\"><L n=\"i\"><N n=\"v\">1</N></L><N n=\"w\">2</N></L><N n=\"t\">3</N>", "o=[i=[v=1] w=2] t=3"},
        {"<L n=\"e\"/><N n=\"after\">4</N>", "e=[] after=4"},
        {"<L n=\"o\"><L n=\"e\"/><N n=\"in\">5</N></L>", "o=[e=[] in=5]"},
        {"<S name=\"first\" n=\"second\">v</S>", "second='v'"},  // last n... attribute
        {"<X n=\"ignored\">1</X><S n=\"k\">v</S>", "k='v'"},
        {"<S n=\"skip\" xmlns:xsi=\"u\">v</S><N n=\"k\">1</N>", "k=1"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><N n=\"k\">1</N>", "k=1"},
        {"\n <N n=\"k\"> 7 </N>\n", "k=7"},
        {"<S n=\"u\">\xc3\xa9t\xc3\xa9</S>", "u='\xc3\xa9t\xc3\xa9'"},
    };
    for (auto c : cases) {
        maplist *ml = read(c.xml);
        ASSERT_NE(ml, nullptr) << c.xml;
        EXPECT_EQ(show(ml), c.want) << c.xml;
    }
}

TEST_F(XmlTest, BadTextsGiveNullNotACrash) {
    const char *bad[] = {
        "<L n=\"a\"><S n=\"x\">abc</L>",  // mismatched end
        "<S n=\"x\">abc",                 // unclosed
        "<N n=\"x\">abc</N>",             // not a number
        "<S n=\"x\"><![CDATA[abc</S>",    // unclosed CDATA
        "<S n=\"x\" n=\"y\">a</S>",       // duplicate attribute
        "&undefined;",
        "<",
        "</L>",
    };
    // One parser reads the whole series, so every text also checks that the failure before it left
    // nothing behind that the reset does not clear.
    for (const char *b : bad) EXPECT_EQ(read(b), nullptr) << b;
    EXPECT_NE(k.log().find("not well-formed"), std::string::npos);
    // The parser is still usable afterwards.
    maplist *ml = read("<N n=\"k\">1</N>");
    ASSERT_NE(ml, nullptr);
    EXPECT_EQ(show(ml), "k=1");
    EXPECT_EQ(xml2ml(nullptr, 0, nullptr, p), nullptr);
}

// Damaged documents: every byte changed, dropped or doubled in turn.  Each
// answer is a maplist or null; nothing may crash or leak (sanitizer builds).
TEST_F(XmlTest, DamagedDocumentsNeverCrash) {
    // The string holds "]]" without a closing bracket, so damage near it can end the CDATA section
    // early or leave it open.
    const std::string good =
        "<L n=\"a\"><S n=\"x\"><![CDATA[a]]b]]></S><N n=\"y\">.5</N><L n=\"e\"/></L><N n=\"z\">-1e3</N>";
    const char subst[] = {'<', '>', '/', '"', '&', ']', 'L', 'N', 'S', '.', '\0', '\xff'};
    int parsed = 0, refused = 0;
    for (size_t i = 0; i < good.size(); i++) {
        // For "abc" at position 1 these are "ac" and "abbc". With the twelve substitutions below,
        // each position gives 14 variants.
        std::vector<std::string> variants = {good.substr(0, i) + good.substr(i + 1),
                                             good.substr(0, i) + good[i] + good.substr(i)};
        for (char c : subst) {
            std::string v = good;
            v[i] = c;
            variants.push_back(v);
        }
        for (auto &v : variants) {
            reset_xml_parser(p);
            // The length is passed because some variants contain a NUL byte, which would otherwise
            // cut the text short.
            maplist *ml = xml2ml(v.data(), (int64_t)v.size(), nullptr, p);
            (ml ? parsed : refused)++;
            // Printing walks the whole result, so a bad pointer or length in it is touched while a
            // sanitizer can still report it.
            if (ml) show(ml);
        }
    }
    // Both counts must be above zero, or the loop would have tested just one of the two outcomes.
    EXPECT_GT(parsed, 0);
    EXPECT_GT(refused, 0);
    // After all the damage the same parser must still read the sound text exactly; .5 shows as fb,
    // which is 256 minus 5.
    EXPECT_EQ(show(read(good)), "a=[x='a]]b' y=miss" + std::string("fffffb") + " e=[]] z=-1000");
}

// Nesting is bounded: 4096 levels are read, one more is refused.
TEST_F(XmlTest, NestingDepthBound) {
    auto nested = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += "<L n=\"a\">";
        s += "<N n=\"x\">1</N>";
        for (int i = 0; i < n; i++) s += "</L>";
        return s;
    };
    // The number element counts as a level too: 4095 lists and the number make 4096, the most that
    // is accepted, and 4096 lists make 4097.
    maplist *ml = read(nested(4095));  // 4095 lists and the number inside
    ASSERT_NE(ml, nullptr);
    int depth = 0;
    // The walk follows the single nested maplist at each level and stops at the innermost one,
    // whose entry is a number.
    for (maplist *m = ml; ml_get_size(m) == 1 && e_is_maplist(ml_get_entry_by_index(m, 0)); depth++)
        m = (maplist *)e_get_value(ml_get_entry_by_index(m, 0));
    EXPECT_EQ(depth, 4095);
    EXPECT_EQ(read(nested(4096)), nullptr);
    EXPECT_NE(k.log().find("more than 4096 levels deep"), std::string::npos);
}

TEST_F(XmlTest, EntriesBeforeAFailureStay) {
    reset_xml_parser(p);
    maplist *ml = ml_create(get_xml_parser_pool(p));
    // Length 0 tells the reader to take the text up to its NUL. The maplist belongs to the caller,
    // so a failure does not undo it: a stays, and b is there with a missing value because its text
    // was no number.
    EXPECT_EQ(xml2ml("<N n=\"a\">1</N><N n=\"b\">x</N>", 0, ml, p), nullptr);
    EXPECT_EQ(show(ml), "a=1 b=miss" + std::string("fffffe"));
}

TEST_F(XmlTest, ResetForgetsEarlierTexts) {
    // A failed read leaves its depth and root in the parser, as read resets before a text and not
    // after it. The explicit reset that follows is what returns both to their starting values.
    maplist *first = read("<L n=\"a\"><N n=\"x\">1</N>");  // unclosed: fails midway
    EXPECT_EQ(first, nullptr);
    reset_xml_parser(p);
    EXPECT_EQ(p->state->depth, 0);
    EXPECT_EQ(p->state->root, nullptr);
    maplist *ml = read("<N n=\"y\">2</N>");
    EXPECT_EQ(show(ml), "y=2");
    // Without a reset the next text joins the same root.
    EXPECT_EQ(xml2ml("<N n=\"z\">3</N>", 0, ml, p), ml);
    // The second text was added to the maplist passed in, behind the entry already there.
    EXPECT_EQ(show(ml), "y=2 z=3");
}

// Texts in other encodings are read; values arrive as UTF-8.
TEST_F(XmlTest, TextEncodings) {
    // The byte e9 is a complete character in Latin-1 and becomes the two bytes c3 a9 in UTF-8, so
    // the value is longer than its source.
    MLPARSER *latin = init_xml_parser_enc(pool, 0, QK_CEI_LATIN1);
    ASSERT_NE(latin, nullptr);
    maplist *ml = xml2ml("<S n=\"k\">caf\xe9</S>", 0, nullptr, latin);
    ASSERT_NE(ml, nullptr);
    EXPECT_EQ(show(ml), "k='caf\xc3\xa9'");
    delete_xml_parser(latin);

    MLPARSER *u16 = init_xml_parser_enc(pool, 0, QK_CEI_UTF16LE);
    ASSERT_NE(u16, nullptr);
    std::string doc;
    // Each ASCII character becomes its own byte followed by a zero byte, the little-endian form.
    // The text therefore needs an explicit length, as its second byte already looks like an end.
    for (char c : std::string("<N n=\"k\">12</N>")) {
        doc += c;
        doc += '\0';
    }
    ml = xml2ml(doc.data(), (int64_t)doc.size(), nullptr, u16);
    ASSERT_NE(ml, nullptr);
    EXPECT_EQ(show(ml), "k=12");
    delete_xml_parser(u16);
}

TEST_F(XmlTest, VaryingStringMode) {
    // The second argument of 1 makes S elements varying strings, which carry length and size
    // instead of relying on the NUL; "hello" has size 6.
    MLPARSER *v = init_xml_parser(pool, 1);
    ASSERT_NE(v, nullptr);
    maplist *ml = xml2ml("<S n=\"s\"><![CDATA[hello]]></S><S n=\"e\"/>", 0, nullptr, v);
    ASSERT_NE(ml, nullptr);
    EXPECT_EQ(show(ml), "s=v'hello' e=vnull");
    EXPECT_EQ(e_get_vvalue(ml_get_entry_by_key(ml, "s"))->size, 6u);
    delete_xml_parser(v);
}

TEST_F(XmlTest, OneShotReadersKeepNothingBehind) {
    // This pool is independent of the kernel's, so values that outlive the call can be told from
    // working memory that should be gone.
    sa::CountingPool own;
    maplist *ml = ml_create(own.get());
    ASSERT_EQ(xml_to_ml("<L n=\"a\"><S n=\"x\">abc</S></L>", 0, ml), ml);
    // The parser and its pool are gone, yet the values live in ml's pool.
    maplist *a = (maplist *)e_get_value(ml_get_entry_by_key(ml, "a"));
    mlentry *x = ml_get_entry_by_key(a, "x");
    EXPECT_STREQ((const char *)e_get_value(x), "abc");
    // A missing text, a missing maplist and a bad number give null alike, so the caller learns
    // that reading failed but not why.
    EXPECT_EQ(xml_to_ml(nullptr, 0, ml), nullptr);
    EXPECT_EQ(xml_to_ml("<N n=\"k\">1</N>", 0, nullptr), nullptr);
    EXPECT_EQ(xml_to_ml("<N n=\"k\">bad</N>", 0, ml), nullptr);
    maplist *v = ml_create(own.get());
    ASSERT_EQ(xml_to_ml_v("<S n=\"s\">t</S>", 0, v), v);
    EXPECT_EQ(e_get_vvalue(ml_get_entry_by_key(v, "s"))->length, 1u);
    // Many calls: the kernel's pools and extensions are given back each time.
    for (int i = 0; i < 200; i++) ASSERT_EQ(xml_to_ml("<N n=\"k\">1</N>", 0, ml), ml);
    // A call leaves exactly what it read in the caller's pool: the entry and
    // its key, not the parser record or its state.
    maplist *fresh = ml_create(own.get());
    // The count is taken after ml_create, so the new maplist's own blocks are not mistaken for
    // something the call left.
    size_t before = own.liveBlocks();
    ASSERT_EQ(xml_to_ml("<N n=\"k\">1</N>", 0, fresh), fresh);
    EXPECT_EQ(own.liveBlocks(), before + 2);
}

// A typed reader stores the default when the entry is absent, of another type, missing or out of
// range for the target. A default that differs from the converted value shows which way was taken.
TEST_F(XmlTest, TypedReaders) {
    maplist *ml = read(
        "<N n=\"big\">3000000000</N><N n=\"pos\">7.9</N><N n=\"neg\">-7.9</N><N n=\"zero\">0</N>"
        "<N n=\"b255\">255</N><N n=\"b256\">256</N><N n=\"miss\">.</N><S n=\"str\">abc</S>"
        "<S n=\"empty\"></S><N n=\"two53\">9007199254740992</N><N n=\"over53\">9007199254740994</N>"
        "<N n=\"m1\">-1</N>");
    ASSERT_NE(ml, nullptr);
    int32_t i = 0;
    // 3000000000 is above 2147483647, the int32_t limit, so the default is stored rather than a
    // wrapped number; the unsigned reader below accepts it.
    mlread_int(ml, "big", &i, -5);
    EXPECT_EQ(i, -5);
    mlread_int(ml, "pos", &i, -5);
    EXPECT_EQ(i, 7);
    // The fraction is cut towards zero, so -7.9 gives -7 and not -8.
    mlread_int(ml, "neg", &i, -5);
    EXPECT_EQ(i, -7);
    mlread_int(ml, "absent", &i, -5);
    EXPECT_EQ(i, -5);
    mlread_int(ml, "str", &i, -6);
    EXPECT_EQ(i, -6);
    uint32_t u = 0;
    mlread_uint(ml, "big", &u, 1);
    EXPECT_EQ(u, 3000000000u);
    // A negative number does not wrap round to a large unsigned one; it counts as out of range.
    mlread_uint(ml, "m1", &u, 1);
    EXPECT_EQ(u, 1u);
    uint8_t f = 9;
    mlread_flag(ml, "zero", &f, 0);
    EXPECT_EQ(f, 0);
    mlread_flag(ml, "b255", &f, 0);
    EXPECT_EQ(f, 255);
    // 255 is the largest value a uint8_t holds, so 256 yields the default 3 instead of wrapping to
    // 0.
    mlread_flag(ml, "b256", &f, 3);
    EXPECT_EQ(f, 3);
    double d = 0;
    mlread_double(ml, "miss", &d, 42);
    EXPECT_EQ(d, 42);
    mlread_double(ml, "pos", &d, 42);
    EXPECT_EQ(d, 7.9);
    int64_t l = 0;
    // 9007199254740992 is 2 to the power 53. Beyond it a double cannot hold every whole number, so
    // larger values are refused although int64_t has room. The test uses 2 more, not 1 more,
    // because 1 more would round back to the limit.
    mlread_long(ml, "two53", &l, 1);
    EXPECT_EQ(l, 9007199254740992LL);
    mlread_long(ml, "over53", &l, 1);
    EXPECT_EQ(l, 1);
    uint64_t ul = 0;
    mlread_ulong(ml, "m1", &ul, 2);
    EXPECT_EQ(ul, 2u);
    int16_t s = 0;
    mlread_short(ml, "big", &s, 4);
    EXPECT_EQ(s, 4);
    uint16_t us = 0;
    mlread_ushort(ml, "b256", &us, 4);
    EXPECT_EQ(us, 256);
    int32_t b = 5;
    mlread_boolean(ml, "zero", &b, 1);
    EXPECT_EQ(b, 0);
    // A boolean default is reduced to 0 or 1 as well, so 7 is stored as 1.
    mlread_boolean(ml, "miss", &b, 7);
    EXPECT_EQ(b, 1);
    const char *t = nullptr;
    mlread_string(ml, "str", &t, "dflt");
    EXPECT_STREQ(t, "abc");
    // The empty element has a null value, and the default replaces it, so the caller gets a usable
    // pointer.
    mlread_string(ml, "empty", &t, "dflt");
    EXPECT_STREQ(t, "dflt");
    // A number is not turned into text; the wrong type means the default.
    mlread_string(ml, "pos", &t, "dflt");
    EXPECT_STREQ(t, "dflt");
    char c = 0;
    // The character reader takes the first character of a string, and an empty string has none to
    // give.
    mlread_char(ml, "str", &c, 'z');
    EXPECT_EQ(c, 'a');
    mlread_char(ml, "empty", &c, 'z');
    EXPECT_EQ(c, 'z');
}

// Setting up a parser with no kernel bound must fail and leave the caller's pool empty. Deleting a
// null parser is allowed, so callers can clean up after a failed set-up without a check.
TEST(XmlParserSetUp, NeedsAKernel) {
    qkextent(nullptr);
    sa::CountingPool pool;
    EXPECT_EQ(init_xml_parser(pool.get(), 0), nullptr);
    EXPECT_EQ(pool.liveBlocks(), 0u);
    delete_xml_parser(nullptr);
}

TEST(XmlParserSetUp, FailuresLeaveNothing) {
    sa::Kernel k;
    // Refusing the first and then the second allocation shows that set-up needs both, and that a
    // failure at the second gives back the block from the first.
    for (long n = 0; n < 2; n++) {
        sa::CountingPool pool;
        pool.failAfter = n;
        EXPECT_EQ(init_xml_parser(pool.get(), 0), nullptr) << n;
        EXPECT_EQ(pool.liveBlocks(), 0u) << n;
    }
}

}  // namespace
