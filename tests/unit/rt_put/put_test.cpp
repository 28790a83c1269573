// The PUT line: named and plain values, column and line pointers, a held
// line, texts with a NOTE/ERROR/WARNING head, and the line layer's limits
// (long text, many items, columns beyond the line, multi-byte text).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "front/cmpexpr.h"
#include "runtime/cmpfmt.h"
#include "runtime/cmpput.h"
#include "tests/unit/rt_core/rt_fixture.h"

namespace {

using rt::missing;

// Backing store of one symbol. s points into num, x and nm of the same object, so a Sym must stay
// where it was made; short strings keep their characters inside the object and would move with it.
struct Sym {
    double num = 0;
    X_STRING x{};
    std::string text;
    std::string nm;
    CMPSYM s{};
};

class Put : public rt::Compiler {
protected:
    rt::Thread th;
    // Owns the symbols for the whole test. Growing the vector moves the pointers, not the objects,
    // so addresses handed out earlier stay good.
    std::vector<std::unique_ptr<Sym>> syms;

    void SetUp() override {
        rt::Compiler::SetUp();
        th.init(ctx(), qkHostSessionLog(h), cs()->mainpool);
        th.t.putdest = CMPQK_PUTLOG;
        // The cases of ItemsAndPointers put this value back before each case, so that what one
        // case leaves in it does not shape the next.
        th.s.skipflag = 2;
    }
    CMPSYM *num(const char *name, double v, char kind = 'v') {
        syms.push_back(std::make_unique<Sym>());
        Sym *p = syms.back().get();
        p->num = v;
        p->nm = name;
        p->s.name = p->nm.data();
        p->s.namelen = static_cast<uint16_t>(p->nm.size());
        p->s.kind = kind;
        p->s.type = 'n';
        p->s.value = &p->num;
        return &p->s;
    }
    // The text is stored first and x.data taken afterwards, as assigning the string may move its
    // characters. Length and maximum are both the full size, so blanks given by a test are part of
    // the value.
    CMPSYM *chr(const char *name, const std::string &v, char kind = 'v') {
        syms.push_back(std::make_unique<Sym>());
        Sym *p = syms.back().get();
        p->text = v;
        p->x.data = p->text.data();
        p->x.curlen = p->x.maxlen = static_cast<int64_t>(p->text.size());
        p->nm = name;
        p->s.name = p->nm.data();
        p->s.namelen = static_cast<uint16_t>(p->nm.size());
        p->s.kind = kind;
        p->s.type = 'c';
        p->s.value = &p->x;
        return &p->s;
    }
    // A keyword item such as "=" or "@" is a symbol of kind 's' whose name and value are the same
    // text.
    CMPSYM *kw(const char *k) { return chr(k, k, 's'); }
    // A format literal as the parser makes it: its text read by cmpfmt.
    std::vector<std::unique_ptr<CMPSYMI>> infos;
    CMPSYMI *fmtinfo(const char *spec) {
        infos.push_back(std::make_unique<CMPSYMI>());
        CMPSYMI *i = infos.back().get();
        // A spec that cannot be read marks the test as failed but lets it run on. The record keeps
        // the spec's pointer, so callers pass string literals, which outlive it.
        EXPECT_EQ(cmpfmt(ctx(), 'f', i, spec, nullptr), 0) << spec;
        i->format = const_cast<char *>(spec);
        return i;
    }
    CMPSYM *fmt(const char *spec) {
        CMPSYM *f = chr(spec, spec, 'f');
        f->info = fmtinfo(spec);
        return f;
    }
    CMPSYM *lit(const std::string &v) { return chr("lit", v, 'l'); }
    // One PUT statement of the given items.
    void put(std::vector<CMPSYM *> items) {
        // The operation record ends in a slot array of variable length, so it is built in zeroed
        // bytes sized for the items plus one. Slot 0 stays null and the items start at slot 1; an
        // empty PUT has nargs 0 and one slot.
        std::vector<char> mem(CMPOP_SIZE(items.size() + 1), 0);
        auto *op = reinterpret_cast<CMPOP *>(mem.data());
        op->code = 8;
        op->nargs = static_cast<uint16_t>(items.size());
        op->nslots = static_cast<uint32_t>(items.size() + 1);
        for (size_t i = 0; i < items.size(); i++) op->slot[i + 1] = items[i];
        CMPSTMT st{};
        cmpqkg_put(&th.t, 0, op, &st);
    }
};

TEST_F(Put, ItemsAndPointers) {
    struct Case {
        const char *what;
        std::vector<std::vector<CMPSYM *>> puts;
        std::vector<std::string> want;
    };
    CMPSYM *x = num("x", 1), *y = num("y", 2.5), *eq = kw("=");
    // Column 10 after "abc" leaves six blanks, so x lands in position 10. Going back to column 3
    // drops what stood from there on, so "abcdefghij" and "Z" give "abZ". Column 100 lies beyond
    // the 72 of the line and the next item follows after one blank as usual. "+3" adds exactly
    // three blanks. A last "@" keeps the line open for the next PUT.
    const Case cases[] = {
        {"named", {{x, eq, y, eq}}, {"x=1 y=2.5"}},
        {"plain", {{x, y}}, {"1 2.5"}},
        {"column", {{lit("abc"), kw("@"), num("", 10, 'l'), x}}, {"abc      1"}},
        {"column left cuts", {{lit("abcdefghij"), kw("@"), num("", 3, 'l'), lit("Z")}}, {"abZ"}},
        {"column missing ends the line", {{lit("a"), kw("@"), num("", missing(), 'l'), lit("b")}}, {"a", "b"}},
        {"column zero ends the line", {{lit("a"), kw("@"), num("", 0, 'l'), lit("b")}}, {"a", "b"}},
        {"column beyond 72 ignored", {{lit("a"), kw("@"), num("", 100, 'l'), lit("b")}}, {"a b"}},
        {"plus", {{lit("a"), kw("+"), num("", 3, 'l'), lit("b")}}, {"a   b"}},
        {"held line", {{lit("held"), kw("@")}, {lit("same")}}, {"held same"}},
        {"slash after text", {{lit("a"), kw("///")}}, {"a", " ", " "}},
        {"one slash on an empty line", {{kw("/")}}, {" "}},
        {"empty put", {{}}, {}},
        {"note", {{lit("NOTE: hi")}}, {"NOTE: hi"}},
        {"error", {{lit("ERROR: bad")}}, {"ERROR: bad"}},
        {"warning", {{chr("w", "WARNING: careful")}}, {"WARNING: careful"}},
        {"variable trims blanks", {{chr("c", "  ab  ")}, {lit("  ab  ")}}, {"ab", "  ab  "}},
        {"missing", {{num("m", missing())}}, {"."}},
    };
    for (const Case &c : cases) {
        log.clear();
        th.s.skipflag = 2;
        for (const auto &p : c.puts) put(p);
        EXPECT_EQ(log, c.want) << c.what;
    }
}

TEST_F(Put, NamedFormatsWithWidthAndDecimals) {
    // Two NaN patterns that formats show as "A" and "_". They are copied as raw bytes, since
    // ordinary arithmetic or a plain number cannot be relied on to give these exact bits.
    const uint64_t kA = 0xFFFFFD0000000000ull, kU = 0xFFFFFF0000000000ull;
    double a, u;
    std::memcpy(&a, &kA, 8);
    std::memcpy(&u, &kU, 8);
    struct Case {
        const char *spec;
        double v;
        const char *want;
    } cases[] = {
        {"COMMA10.2", 1234.5678, "  1,234.57"}, {"DATE9.", 0, "01JAN1960"},   {"TIME8.", 45296, "12:34:56"},
        {"PERCENT8.1", 0.125, "   12.5%"},     {"Z6.2", 1.5, "001.50"},       {"E10.", 1234.5678, " 1.235E+03"},
        {"8.2", 1.5, "    1.50"},             {"BEST5.", 1.5, "  1.5"},      {"DOLLAR10.2", -3.5, "    -$3.50"},
        // Too wide: the shorter form, else asterisks; never cut.
        {"COMMA6.", 123456789, "1.23E8"},     {"3.1", 123456789, "1E8"}, {"2.", 123456789, "**"},      {"DATE5.", 1e12, "*****"},
        // Missing values in formats.
        {"6.2", missing(), "     ."},        {"DATE9.", a, "        A"},   {"Z5.1", u, "    _"},
    };
    // Widths are exact: 1234.5678 under COMMA10.2 rounds to the eight characters of 1,234.57 and
    // gets two blanks in front. TIME8. reads 45296 seconds as 12 * 3600 + 34 * 60 + 56. In three
    // places 123456789 still fits as 1E8, in two nothing fits and the field is starred.
    for (const Case &c : cases) {
        log.clear();
        put({num("x", c.v), fmt(c.spec)});
        ASSERT_EQ(log.size(), 1u) << c.spec;
        EXPECT_EQ(log[0], c.want) << c.spec;
    }
    log.clear();
    // $CHAR5. cuts to "abcde" and $CHAR4. pads "ab" to four, which with the blank between items
    // makes three blanks before the bar. $CHAR. without a width drops the trailing blanks of "ab
    // ", so one blank remains.
    put({chr("s", "abcdefg"), fmt("$CHAR5."), lit("|"), chr("s", "ab"), fmt("$CHAR4."), lit("|"),
         chr("s", "ab  "), fmt("$CHAR."), lit("|")});
    EXPECT_EQ(log, std::vector<std::string>{"abcde | ab   | ab |"});
    // Without a width a text longer than the line buffer is still shown whole.
    log.clear();
    const std::string longtext(300, 'q');
    put({chr("s", longtext), fmt("$CHAR.")});
    // The pieces are joined because the place of the line breaks does not matter here, only that
    // no character is lost.
    std::string all;
    for (const auto &l : log) all += l;
    EXPECT_EQ(all, longtext);
}

TEST_F(Put, StatementFormatWinsOverTheVariablesOwn) {
    CMPSYM *d = num("d", 100), *s = chr("s", "abcdef");
    d->info = fmtinfo("DATE9.");
    s->info = fmtinfo("$CHAR3.");
    // With no format item after them, d and s use the formats of their own symbols: day 100 after
    // 1 January 1960 is 10 April, and s is cut to three characters. The second PUT overrides both
    // for that statement alone.
    put({d, s, kw("=")});
    put({d, fmt("BEST8."), s, fmt("$CHAR5."), lit("|")});
    EXPECT_EQ(log, (std::vector<std::string>{"10APR1960 s=abc", "     100 abcde |"}));
}

TEST_F(Put, FormatReferenceFollowsItsText) {
    CMPSYMI *i = fmtinfo("DATE9.");
    const QKFormat *f = nullptr;
    int w = 0, d = 0;
    cmpfmt_ofinfo(ctx(), i, &f, &w, &d);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "DATE");
    EXPECT_EQ(w, 9);
    // Read again with another text: the same reference now names the new format.
    CMPFMTOBJ *obj = i->fmtobj;
    ASSERT_EQ(cmpfmt(ctx(), 'f', i, "COMMA12.3", nullptr), 0);
    i->format = const_cast<char *>("COMMA12.3");
    // The reference object is kept and given a new content, so a holder of the old pointer sees
    // COMMA and not DATE.
    EXPECT_EQ(i->fmtobj, obj);
    cmpfmt_ofinfo(ctx(), i, &f, &w, &d);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "COMMA");
    EXPECT_EQ(w, 12);
    EXPECT_EQ(d, 3);
    // A text that fails leaves no stale format behind.
    EXPECT_EQ(cmpfmt(ctx(), 'f', i, "NOSUCH9.", nullptr), 1);
    // The record's text is kept in step with the last text read. The lookup must then overwrite f
    // with null, as f still names COMMA from the step before.
    i->format = const_cast<char *>("NOSUCH9.");
    cmpfmt_ofinfo(ctx(), i, &f, &w, &d);
    EXPECT_EQ(f, nullptr);
    // Without a reference (a stored program) the name is read again.
    CMPSYMI plain{};
    plain.format = const_cast<char *>("TIME5.");
    cmpfmt_ofinfo(ctx(), &plain, &f, &w, &d);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "TIME");
    EXPECT_EQ(w, 5);
    // Released: the symbol no longer holds it.
    obj->release(obj, ctx(), 0);
}

TEST_F(Put, NameLabelStaysWithItsValue) {
    // Labels of 9 bytes and values of 11: a line never ends in a label.
    std::vector<CMPSYM *> items;
    // An item takes 20 bytes, so three with blanks between take 62. A blank and a fourth label
    // would end exactly at 72 and fit, but the value would not, so these lengths force the choice:
    // label and value must go to the next line together.
    CMPSYM *eq = kw("=");
    for (int i = 0; i < 40; i++) {
        items.push_back(chr("abcdefgh", "01234567890"));
        items.push_back(eq);
    }
    put(items);
    ASSERT_GT(log.size(), 3u);
    for (const auto &l : log) {
        EXPECT_LE(l.size(), 72u);
        EXPECT_NE(l.back(), '=') << l;
        EXPECT_EQ(l.rfind("abcdefgh=", 0), 0u) << l;
    }
}

// A text of 100 bytes cannot fit a 72-column line at all. It starts on a fresh line and is written
// in one piece, so a log line may be longer than 72 here.
TEST_F(Put, LongTextLandsOnItsOwnLine) {
    std::string longtext(100, 'x');
    put({lit("short"), lit(longtext)});
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "short");
    EXPECT_EQ(log[1], longtext);
}

TEST_F(Put, TextBeyondTheBufferContinuesWhole) {
    // 300 three-byte characters: longer than the 256-character buffer; no
    // character is cut and nothing is lost.
    std::string t;
    for (int i = 0; i < 300; i++) t += "\xE2\x82\xAC";
    put({lit(t)});
    std::string all;
    for (const auto &l : log) {
        // The bound is in bytes: 256 characters of three bytes each are 768. The text has 900
        // bytes, so it takes at least two lines.
        EXPECT_LE(l.size(), 256u * 3);
        all += l;
    }
    EXPECT_EQ(all, t);
}

TEST_F(Put, ManyItemsWrapAtTheLineMaximum) {
    std::vector<CMPSYM *> items;
    CMPSYM *eq = kw("=");
    for (int i = 0; i < 200; i++) {
        items.push_back(num("abcdefgh", i));
        items.push_back(eq);
    }
    put(items);
    ASSERT_GT(log.size(), 10u);
    for (const auto &l : log) EXPECT_LE(l.size(), 72u);
}

TEST_F(Put, ArraysNamedAndPlain) {
    CMPSYM *e1 = num("a1", 1), *e2 = num("a2", 2), *e3 = num("a3", 3), *e4 = num("a4", 4);
    CMPSYM *els[] = {e1, e2, e3, e4};
    CMPARRAY arr{};
    arr.n = 4;
    arr.ndim = 2;
    arr.dim[0] = 2;
    arr.dim[1] = 2;
    arr.symlist = els;
    CMPSYM *a = num("a", 0, 'a');
    // num() gave the symbol a number as its value; an array symbol of kind 'a' needs the array
    // record there instead. The elements are listed with the last subscript running fastest.
    a->value = &arr;
    put({a, kw("=")});
    put({a});
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "a[1, 1]=1 a[1, 2]=2 a[2, 1]=3 a[2, 2]=4");
    EXPECT_EQ(log[1], "1 2 3 4");
}

// The length decides, not the pointer alone: a length of 0 prints nothing, and neither does a null
// text with a length of 3.
TEST_F(Put, PrintEntryFlushesAndIgnoresEmptyText) {
    cmpqkg_print(&th.t, "hello", 5);
    cmpqkg_print(&th.t, "x", 0);
    cmpqkg_print(&th.t, nullptr, 3);
    EXPECT_EQ(log, std::vector<std::string>{"hello"});
}

TEST_F(Put, LineLayerNeverOverruns) {
    CMPLINECTX c;
    // Works on the line layer directly, with a line maximum of 72. Column 72 is reached, while 73
    // and -1 are ignored and leave the length as it was.
    cmpput_ctx(&c, &th.t, qkHostSessionLog(h), 72);
    ASSERT_NE(c.line, nullptr);
    SET_JRNCOL(&c, 72);
    EXPECT_EQ(c.line->len, 72);
    SET_JRNCOL(&c, 73);
    EXPECT_EQ(c.line->len, 72);
    SET_JRNCOL(&c, -1);
    EXPECT_EQ(c.line->len, 72);
    // Raising the maximum lets column 256 be accepted, which fills the line with blanks to that
    // point. The 600 characters that follow must then spill onto further lines.
    c.maxlen = 256;
    SET_JRNCOL(&c, 256);
    std::vector<QKChar> w(600, U'y');
    PRINT_JRN(&c, w.data(), w.size(), 1);
    EXPECT_LE(c.line->len, CMPPUT_LINEMAX);
    FLUSH_JRN(&c);
    size_t total = 0;
    for (const auto &l : log) total += l.size();
    // The filled blanks count as well: 256 of them and 600 letters make 856 bytes in the log, so
    // nothing was dropped at the edge of the line.
    EXPECT_EQ(total, 256u + 600u);
}

}  // namespace
