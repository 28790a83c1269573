// The program store: values cut into 1024-byte rows and joined again,
// sequence checks, keys, the element texts and symbol records written from
// one compiler and defined again in another.  Data sets are looked at with
// the sqlite3 tool.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpsym.h"
#include "base/mlxml.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "store/cmpxml.h"
#include "store/cmpxmlval.h"
#include "tests/compiler_test.h"

namespace {

namespace fs = std::filesystem;

// A record's value is one element: the list of its first entry.
maplist *valueOf(maplist *ml) {
    // The null check lets a parse result be handed straight in; callers test the returned pointer
    // once for the whole chain.
    mlentry *e = ml ? ml_get_entry_by_index(ml, 0) : nullptr;
    return e_is_maplist(e) ? static_cast<maplist *>(e_get_value(e)) : nullptr;
}

// Each test gets its own host, its own temporary directory and, through the libref lib, its own
// qklibrary.sqlite in that directory. Tests write with writer() and put(), close the handle, then
// look at the rows with sql() or read them back with reader() and readAll().
class Store : public testkit::CompilerTest {
protected:
    std::string dir;

    void SetUp() override {
        startHost(true);
        // A failed ASSERT inside startHost returns from that function alone, so SetUp has to look
        // for it before it uses h.
        ASSERT_FALSE(HasFatalFailure());
        qkextent(h);
        // mkdtemp overwrites the X's in place, so the template must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/qkxml-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(qkHostAssignLibref(h, "lib", dir.c_str()), QK_OK);
    }
    void TearDown() override {
        // The parser was made in parserPool and the pool came from h, so they are released in that
        // order and before the base class takes its turn. Both stay null in a test that never
        // calls parse().
        if (parser) delete_xml_parser(parser);
        if (parserPool) parserPool->destroy(parserPool);
        CompilerTest::TearDown();
        // This global outlives the test object, so it is cleared to keep a later test from seeing
        // this test's handle.
        Exported_QKHandle = nullptr;
        fs::remove_all(dir);
    }
    GCMP *compiler(const std::string &source = "") { return anotherCompiler(source)->gcmp; }
    // The query stands between double quotes on a shell command line, so it may hold single quotes
    // but no double quotes, dollar signs or backquotes. Columns come back separated by one blank,
    // rows by newlines. Standard error is joined to the output, so a statement that fails gives a
    // text where an update that works gives an empty one.
    std::string sql(const std::string &q) {
        std::string cmd = "sqlite3 -separator ' ' '" + dir + "/qklibrary.sqlite' \"" + q + "\" 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[512];
        size_t n;
        while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        if (p) pclose(p);
        return out;
    }
    // Reads an XML text into a maplist of a parser kept by the fixture.
    maplist *parse(const char *text, int64_t len) {
        // The parser is made at the first call and reset before each text. Tests finish with one
        // maplist before they parse the next.
        if (!parser) {
            QKPoolParams pp{};
            pp.size = sizeof pp;
            parserPool = h->createPool(h, &pp, nullptr, U"test parser");
            parser = init_xml_parser(parserPool, 0);
        }
        reset_xml_parser(parser);
        return xml2ml(text, len, nullptr, parser);
    }
    MLPARSER *parser = nullptr;
    QKPool *parserPool = nullptr;
    static CMPXML *writer(const char *model) {
        // st starts at 1 so that an open which never sets it fails the check too. The caller ends
        // the handle with cmpxml_cleanup.
        int st = 1;
        CMPXML *x = cmpxml_output("lib.pgms", 8, model, (int64_t)std::strlen(model), &st);
        EXPECT_EQ(st, 0);
        return x;
    }
    static CMPXML *reader(const char *model) {
        int st = 1;
        CMPXML *x = cmpxml_input_prefix("lib.pgms", 8, model, (int64_t)std::strlen(model), nullptr, 0, nullptr, &st);
        EXPECT_EQ(st, 0);
        return x;
    }
    // Writes one value as one record: the record is reset and described first, then the buffer is
    // emptied and filled, then written. An ASSERT that fails here leaves put() but not the calling
    // test.
    static void put(CMPXML *x, const std::string &value) {
        cmpxml_resetRecord(x);
        cmpxml_setOwner(x, "ZUR", 3);
        cmpxml_setType(x, "Statement Source", 0);
        cmpxml_insertReset(x);
        ASSERT_EQ(cmpxml_setXmlBuffer(x, value.data(), (int64_t)value.size()), 0);
        ASSERT_EQ(cmpxml_writeRecord(x), 0);
    }
    // Reads until the first nonzero code and hands that code out through last, so a caller can
    // tell the normal end, CMPDSX_END, from the -1 of a damaged sequence. Values are copied by
    // length, before the next read.
    static std::vector<std::string> readAll(CMPXML *x, int *last = nullptr) {
        std::vector<std::string> v;
        int rc;
        while ((rc = cmpxml_readRecord(x)) == 0) v.emplace_back(x->xml.text, (size_t)x->xml.length);
        if (last) *last = rc;
        return v;
    }
};

TEST_F(Store, ValuesAreCutInto1024ByteRowsAndJoinedAgain) {
    // One byte and 512 pairs make 1 + 2 * 512 = 1025. Byte 1024 is therefore 0xC3 and byte 1025 is
    // 0xA9, which is the single byte expected in row 7 below.
    std::string two = "a";  // 1025 bytes: the first row ends inside a two-byte character
    while (two.size() < 1025) two += "\xC3\xA9";
    ASSERT_EQ(two.size(), 1025u);
    const std::vector<std::string> values = {std::string(100, 'a'), std::string(2500, 'b') + "x",
                                             std::string(10, 'c'), std::string(1024, 'd'), two};
    CMPXML *w = writer("one");
    for (const auto &v : values) put(w, v);
    ASSERT_EQ(cmpxml_cleanup(w), 0);
    // Sequence numbers the rows straight through the values. Continue is 0 for a value that fits
    // one row, 1 for a row with more to follow and 2 for the last row of a cut value. The 2501
    // bytes of the second value give 1024 + 1024 + 453, so rows 1 to 3 carry 1, 1, 2; exactly 1024
    // bytes still fit one row.
    EXPECT_EQ(sql("SELECT Sequence, Continue FROM PGMS ORDER BY rowid"),
              "0.0 0.0\n1.0 1.0\n2.0 1.0\n3.0 2.0\n4.0 0.0\n5.0 0.0\n6.0 1.0\n7.0 2.0\n");
    // The key is the model name in upper case behind "M.", the same for every row of the model.
    EXPECT_EQ(sql("SELECT DISTINCT _Key_ FROM PGMS"), "M.ONE\n");
    // The last row of a 1025-byte value holds 1 byte (blank-padded when read).
    EXPECT_EQ(sql("SELECT hex(CAST(Value AS BLOB)) FROM PGMS WHERE Sequence = 7"), "A9\n");
    CMPXML *r = reader("one");
    int last = 0;
    EXPECT_EQ(readAll(r, &last), values);
    EXPECT_EQ(last, CMPDSX_END);
    cmpxml_cleanup(r);
}

// A handle formats byte texts with the kernel's directives through its
// own converters, UTF-8 kept whole, cut at the caller's room.
TEST_F(Store, HandleFormatsTextsIntoTheCallersBuffer) {
    CMPXML *w = writer("fmt");
    ASSERT_NE(w, nullptr);
    char buf[64];
    struct Case {
        int size;
        std::string want;
    };
    // The full text needs more than 5 bytes. With room for 5, "3 r" and the two bytes of the
    // accented letter fit exactly, with no place kept for a terminator. With room for 4 that
    // letter would be split, so it is dropped whole and 3 bytes remain. The precision 4 cuts
    // ABCDEF to ABCD.
    for (const Case &c : {Case{64, "3 r\xC3\xA9sum\xC3\xA9s of ABCD"}, Case{5, "3 r\xC3\xA9"}, Case{4, "3 r"}}) {
        const int n = cmpxml_xpsstr(w, buf, c.size, "%i r\xC3\xA9sum\xC3\xA9s of %.*hS", 3, static_cast<int64_t>(4),
                                    "ABCDEF");
        // The string is built from the returned count because a full buffer has no room for a
        // terminator. The guard keeps a negative count from turning into a huge size.
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n > 0 ? n : 0)), c.want) << c.size;
    }
    // The converters stay with the handle for the next call.
    ASSERT_NE(w->conv[0], nullptr);
    ASSERT_NE(w->conv[1], nullptr);
    EXPECT_EQ(cmpxml_xpsstr(w, buf, sizeof buf, "x=%i", 7), 3);
    EXPECT_EQ(std::string(buf, 3), "x=7");
    // No room and no handle both give a count of 0.
    EXPECT_EQ(cmpxml_xpsstr(w, buf, 0, "x"), 0);
    EXPECT_EQ(cmpxml_xpsstr(nullptr, buf, sizeof buf, "x"), 0);
    ASSERT_EQ(cmpxml_cleanup(w), 0);
}

TEST_F(Store, KeysAreUpperCasedAndAWriteReplacesItsKeysRows) {
    CMPXML *w = writer("prog");
    put(w, "old 1");
    put(w, "old 2");
    ASSERT_EQ(cmpxml_cleanup(w), 0);
    w = writer("other");
    put(w, "kept");
    ASSERT_EQ(cmpxml_cleanup(w), 0);
    // "Prog" and "prog" make the same key, so this write removes both old rows, while the rows of
    // "other" must survive it.
    w = writer("Prog");
    put(w, "new");
    ASSERT_EQ(cmpxml_cleanup(w), 0);
    CMPXML *r = reader("pRoG");
    EXPECT_EQ(readAll(r), std::vector<std::string>{"new"});
    cmpxml_cleanup(r);
    r = reader("OTHER");
    EXPECT_EQ(readAll(r), std::vector<std::string>{"kept"});
    cmpxml_cleanup(r);
    // A model without rows opens and ends at once.
    r = reader("none");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(cmpxml_readRecord(r), CMPDSX_END);
    cmpxml_cleanup(r);
}

TEST_F(Store, SequencingErrorsAreReported) {
    struct Case {
        const char *name;
        const char *update;  // applied to rows 0 1 2 of two short values and one continued
        // True when the read must end with -1 and log the sequencing message; false when it must
        // do neither.
        bool fails;
    };
    // Before each update the table holds four rows: 0 "first", 1 "second", and 2 and 3 for the
    // 1500 bytes (1024 + 476). "Falling" turns 0 and 1 into 9 and 8. "Key change between values"
    // moves the whole long value to M.X and renumbers it 0 and 1, which is a valid second key.
    // "Row moved to another key" gives M.X a valid row 0 but leaves M.S with 0, 2, 3.
    const Case cases[] = {
        {"growing", "", false},
        {"repeated", "UPDATE PGMS SET Sequence = 5 WHERE Sequence IN (0, 1)", true},
        {"falling", "UPDATE PGMS SET Sequence = 9 - Sequence WHERE Sequence < 2", true},
        {"key change inside a value", "UPDATE PGMS SET _Key_ = 'M.X' WHERE Sequence = 3", true},
        {"key change between values", "UPDATE PGMS SET _Key_ = 'M.X', Sequence = Sequence - 2 WHERE Sequence >= 2", false},
        // A key's rows are numbered from 0 without a gap: a row missing from
        // the middle or the start is damage.
        {"row missing", "DELETE FROM PGMS WHERE Sequence = 1", true},
        {"first row missing", "DELETE FROM PGMS WHERE Sequence = 0", true},
        {"row moved to another key", "UPDATE PGMS SET _Key_ = 'M.X', Sequence = 0 WHERE Sequence = 1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A write replaces the rows of its own key only, so M.X rows from an earlier case would
        // stay in the table. Removing the file gives every case a fresh start.
        fs::remove(dir + "/qklibrary.sqlite");
        CMPXML *w = writer("s");
        put(w, "first");
        put(w, "second");
        put(w, std::string(1500, 'z'));
        ASSERT_EQ(cmpxml_cleanup(w), 0);
        // Empty output means that sqlite3 reported no error; it does not show how many rows were
        // changed.
        if (*c.update) ASSERT_EQ(sql(c.update), "");
        // Cleared after the write, so that the message looked for below can come from the read
        // alone.
        log.clear();
        int st = 1;
        CMPXML *r = cmpxml_input_prefix("lib.pgms", 8, "", 0, "P", 1, nullptr, &st);
        ASSERT_NE(r, nullptr);
        int last = 0;
        readAll(r, &last);
        EXPECT_EQ(last == -1, c.fails) << last;
        EXPECT_EQ(logged("Sequencing out of order in data set pgms."), c.fails) << (log.empty() ? "" : log.back());
        cmpxml_cleanup(r);
    }
}

TEST_F(Store, NumbersAreWrittenAsTheShortestTextThatReadsBack) {
    // Both patterns have every exponent bit set and a nonzero fraction, so they are NaNs that
    // differ only in their bits. No ordinary literal gives them, hence the casts.
    const double aMissing = std::bit_cast<double>(0xFFFFFD0000000000ull);
    const double underscore = std::bit_cast<double>(0xFFFFFF0000000000ull);
    const struct {
        double v;
        const char *text;
    } cases[] = {
        {1e-120, "1e-120"}, {0.1, "0.1"}, {-0.0, "-0"}, {1.0 / 3, "0.3333333333333333"}, {123456789012.0, "123456789012"},
        {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"}, {cmp_missing(), "."},
        {aMissing, ".3"}, {underscore, ".1"},
    };
    for (const auto &c : cases) {
        char buf[40];
        int n = cmpxml_formatDouble(c.v, buf, sizeof buf);
        // Here the text is taken by its length, but the XML below appends buf as a C string, so
        // the formatter must also terminate it.
        EXPECT_EQ(std::string(buf, (size_t)n), c.text);
        // Read back through the maplist reader: the same bits.
        std::string xml = std::string("<N n=\"v\">") + buf + "</N>";
        maplist *ml = parse(xml.c_str(), (int64_t)xml.size());
        ASSERT_NE(ml, nullptr) << c.text;
        // The N element stands at the top of the text, so its entry is looked up in the parsed
        // list itself and not through valueOf().
        double back = e_get_dvalue(ml_get_entry_by_key(ml, "v"));
        // Comparing doubles would not do: a NaN is unequal to itself, and -0.0 equals 0.0 although
        // its sign must be kept.
        EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(c.v)) << c.text;
    }
}

TEST_F(Store, StringsKeepEveryByteAndCdataEnds) {
    CMPXML *w = writer("t");
    // A CDATA section ends at the first "]]>", so a text that holds this sequence cannot be
    // written into one section as it stands. The fourth text has further brackets in front of it,
    // and the last mixes a three-byte character with markup characters and quotes.
    const std::string texts[] = {"plain", "a]]>b", "]]>", "x]]]]>>y", "\xE2\x82\xAC and <tags> & 'quotes\""};
    cmpxml_resetRecord(w);
    cmpxml_insertReset(w);
    // The start and end calls must pair up: the list they enclose is the one element of the record
    // that valueOf() returns.
    cmpxml_insertListStart(w, "Texts");
    for (size_t i = 0; i < std::size(texts); i++)
        ASSERT_EQ(cmpxml_insertString(w, ("t" + std::to_string(i)).c_str(), texts[i].c_str(), -1), 0);
    cmpxml_insertBoolean(w, "no", 0);
    cmpxml_insertBoolean(w, "yes", 7);
    cmpxml_insertListEnd(w);
    ASSERT_EQ(cmpxml_writeRecord(w), 0);
    cmpxml_cleanup(w);
    CMPXML *r = reader("t");
    ASSERT_EQ(cmpxml_readRecord(r), 0);
    maplist *ml = valueOf(parse(r->xml.text, r->xml.length));
    ASSERT_NE(ml, nullptr);
    for (size_t i = 0; i < std::size(texts); i++) {
        // Set to null for each name, so an entry that is not found cannot pass with the text of
        // the one before.
        const char *s = nullptr;
        mlread_string(ml, ("t" + std::to_string(i)).c_str(), &s, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(s), texts[i]);
    }
    // Both start with values other than those expected, which shows that each is really stored.
    // The 7 written for "yes" comes back as 1.
    int32_t no = 5, yes = 0;
    mlread_boolean(ml, "no", &no, 0);
    mlread_boolean(ml, "yes", &yes, 0);
    EXPECT_EQ(no, 0);
    EXPECT_EQ(yes, 1);
    cmpxml_cleanup(r);
}

TEST_F(Store, HeaderRecord) {
    CMPXML *w = writer("h");
    double when = 0;
    ASSERT_EQ(cmpxml_writeHeader(w, "Package", "My label", "PKG", "", 1, &when, nullptr, nullptr), 0);
    cmpxml_cleanup(w);
    // when starts at 0, so this fails unless the call stored a time in it.
    EXPECT_GT(when, 2e9);
    // The owner ZUR comes from cmpxml_writeHeader itself, as the test sets none. The label lands
    // in the Name column.
    EXPECT_EQ(sql("SELECT Owner, Type, Subtype, Name FROM PGMS"), "ZUR Header Package My label\n");
    CMPXML *r = reader("h");
    ASSERT_EQ(cmpxml_readRecord(r), 0);
    maplist *ml = valueOf(parse(r->xml.text, r->xml.length));
    ASSERT_NE(ml, nullptr);
    // All three start null. Group was written from an empty text and must still be null after the
    // read.
    const char *version = nullptr, *pkg = nullptr, *group = nullptr;
    double dt = 0;
    mlread_string(ml, "Version", &version, nullptr);
    mlread_string(ml, "Package", &pkg, nullptr);
    mlread_string(ml, "Group", &group, nullptr);
    mlread_double(ml, "Datetime", &dt, 0);
    EXPECT_STREQ(version, "1.1");
    EXPECT_STREQ(pkg, "PKG");
    EXPECT_EQ(group, nullptr);
    // Exact equality is meant: the time passes through its decimal text without losing a bit.
    EXPECT_EQ(dt, when);
    cmpxml_cleanup(r);
}

// The elements of one symbol inside a "Symbol" list, as a text.
std::string symbolText(QKHandle *h, CMPSYM *s) {
    // A zeroed handle with nothing but a pool is enough to build element texts; no data set is
    // opened. The text is copied out before the pool is destroyed.
    CMPXML x{};
    QKPoolParams pp{};
    pp.size = sizeof pp;
    x.pool = h->createPool(h, &pp, nullptr, U"test");
    cmpxml_insertListStart(&x, "Symbol");
    cmpxml_insertSymbol(&x, s);
    cmpxml_insertListEnd(&x);
    std::string t(x.xml.text, (size_t)x.xml.length);
    x.pool->destroy(x.pool);
    return t;
}

// Parses with the compiler's own parser, not the fixture's, and defines the symbol in ctx. Null
// means either that the text gave no list or that the record was refused, so tests that expect a
// refusal also check the log and the status.
CMPSYM *define(GCMP *ctx, const std::string &text) {
    auto *p = static_cast<MLPARSER *>(cmpxml_resetParser(ctx));
    maplist *ml = valueOf(xml2ml(text.c_str(), (int64_t)text.size(), nullptr, p));
    return ml ? cmpxml_extractSymbol(ml, ctx) : nullptr;
}

TEST_F(Store, SymbolsAreDefinedAgainFromTheirRecords) {
    GCMP *from = compiler(
        "length s $ 12; label s = 'A label ]]> here'; format y best8.;\n"
        "array a[2,3] a1-a6 (1e-120 0.1 -0.0 .a ._ 7);\n"
        "array c[2] $ 3 ('ab' 'c');\n"
        "y = a[1,2]; s = 'x'; t = c[1];\n");
    GCMP *to = compiler();
    for (const char *name : {"S", "Y", "A", "C", "A1"}) {
        SCOPED_TRACE(name);
        CMPSYM *s = cmpsyms(name, (int64_t)std::strlen(name), from);
        ASSERT_NE(s, nullptr);
        std::string text = symbolText(h, s);
        CMPSYM *d = define(to, text);
        ASSERT_NE(d, nullptr) << text;
        EXPECT_EQ(d->kind, s->kind);
        EXPECT_EQ(d->type, s->type);
        EXPECT_EQ(d->size, s->size);
        EXPECT_EQ(d->ninit, s->ninit);
        EXPECT_EQ(d->flag2, s->flag2);
        // The label is compared by its length, and its "]]>" checks the CDATA handling on this
        // path too. Of the symbols listed, only S has a label.
        if (s->info && s->info->label) EXPECT_EQ(std::string(d->info->label, (size_t)d->info->labellen), "A label ]]> here");
        if (s->info && s->info->format) EXPECT_STREQ(d->info->format, s->info->format);
        // For kind 'a' the symbol's value is a CMPARRAY. The array a[2,3] gives 6 elements in 2
        // dimensions with extents 2 and 3.
        if (s->kind == 'a') {
            auto *a = static_cast<CMPARRAY *>(s->value), *b = static_cast<CMPARRAY *>(d->value);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->n, a->n);
            EXPECT_EQ(b->ndim, a->ndim);
            EXPECT_EQ(b->dim[0], a->dim[0]);
            EXPECT_EQ(b->dim[1], a->dim[1]);
            EXPECT_EQ(b->mult[0], a->mult[0]);
            EXPECT_EQ(b->type, a->type);
            EXPECT_EQ(b->elemlen, a->elemlen);
        }
        // A second reading finds the symbol and leaves it as it is.
        EXPECT_EQ(define(to, text), d);
    }
    // One compiler took all the symbols, each of them twice, and none may have left an error
    // behind.
    EXPECT_EQ(to->status, 0);
}

TEST_F(Store, BadSymbolRecordsAreRefusedWithAMessage) {
    // The ArraySpec list is left open on purpose: each body that uses it adds its dimensions and
    // then the closing tag.
    const std::string spec = "<L n=\"ArraySpec\"><S n=\"Type\"><![CDATA[n]]></S><N n=\"Length\">8</N>";
    // Each body breaks one rule. In "extents disagree" 2 * 3 is 6 while DimProd says 5. In
    // "negative extent" both numbers are -4, so the product agrees and the sign alone is wrong.
    const struct {
        const char *name;
        std::string body;
        const char *message;
    } cases[] = {
        {"no name", "<S n=\"Kind\"><![CDATA[v]]></S>", "Symbol record found with no name in MODEL item store."},
        {"seven dimensions",
         "<S n=\"Name\"><![CDATA[A]]></S><S n=\"Kind\"><![CDATA[a]]></S>" + spec +
             "<N n=\"NDim\">7</N><N n=\"DimProd\">1</N></L>",
         "The stored symbol A cannot be read: an array has 1 to 6 dimensions."},
        {"extents disagree",
         "<S n=\"Name\"><![CDATA[B]]></S><S n=\"Kind\"><![CDATA[a]]></S>" + spec +
             "<N n=\"NDim\">2</N><N n=\"DimProd\">5</N><N n=\"Dim1\">2</N><N n=\"Dim2\">3</N></L>",
         "The stored symbol B cannot be read: its dimensions disagree with its element count."},
        {"negative extent",
         "<S n=\"Name\"><![CDATA[C]]></S><S n=\"Kind\"><![CDATA[a]]></S>" + spec +
             "<N n=\"NDim\">1</N><N n=\"DimProd\">-4</N><N n=\"Dim1\">-4</N></L>",
         "The stored symbol C cannot be read: a negative size."},
        {"negative size", "<S n=\"Name\"><![CDATA[D]]></S><N n=\"Size\">-8</N>",
         "The stored symbol D cannot be read: a negative size."},
        {"array without its specification", "<S n=\"Name\"><![CDATA[E]]></S><S n=\"Kind\"><![CDATA[a]]></S>",
         "The stored symbol E cannot be read: its array specification is missing."},
        {"dictionary",
         "<S n=\"Name\"><![CDATA[F]]></S><S n=\"Type\"><![CDATA[o]]></S><N n=\"Subtype\">256</N>",
         "The stored symbol F cannot be read: a dictionary that is not an object symbol."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new compiler for each case, since the status of 1 left by one refusal would hide a
        // later case that failed to set it.
        GCMP *ctx = compiler();
        log.clear();
        EXPECT_EQ(define(ctx, "<L n=\"Symbol\">" + c.body + "</L>"), nullptr);
        EXPECT_TRUE(logged(c.message)) << (log.empty() ? "" : log.back());
        EXPECT_EQ(ctx->status, 1);
    }
}

TEST_F(Store, CharacterTypesAndDynamicStorage) {
    GCMP *ctx = compiler();
    CMPSYM *a = define(ctx, "<L n=\"Symbol\"><S n=\"Name\"><![CDATA[P]]></S><S n=\"Type\"><![CDATA[c]]></S>"
                            "<N n=\"Subtype\">32</N></L>");
    ASSERT_NE(a, nullptr);
    // A stored subtype of 32 comes back as 64, while the 128 of the next symbol is kept.
    EXPECT_EQ(a->subtype, 64);
    CMPSYM *b = define(ctx, "<L n=\"Symbol\"><S n=\"Name\"><![CDATA[Q]]></S><S n=\"Type\"><![CDATA[c]]></S>"
                            "<N n=\"Subtype\">128</N></L>");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->subtype, 128);
    CMPSYM *d = define(ctx, "<L n=\"Symbol\"><S n=\"Name\"><![CDATA[R]]></S><S n=\"Type\"><![CDATA[c]]></S>"
                            "<S n=\"Class\"><![CDATA[a]]></S><N n=\"Size\">-20</N></L>");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->value, nullptr);
    // With class a, a size of -20 is accepted, unlike the -8 refused in the test above. The symbol
    // gets an X_STRING whose maxlen is one less than the size without its sign: 20 - 1 = 19.
    EXPECT_EQ(static_cast<X_STRING *>(d->value)->maxlen, 19);
    // A symbol of another type is left alone.
    EXPECT_EQ(define(ctx, "<L n=\"Symbol\"><S n=\"Name\"><![CDATA[P]]></S><S n=\"Type\"><![CDATA[n]]></S></L>"), nullptr);
}

}  // namespace
