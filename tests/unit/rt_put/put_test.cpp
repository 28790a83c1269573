// The PUT line: named and plain values, column and line pointers, a held
// line, texts with a NOTE/ERROR/WARNING head, and the line layer's limits
// (long text, many items, columns beyond the line, multi-byte text).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/cmpput.h"
#include "tests/unit/rt_core/rt_fixture.h"

namespace {

using rt::missing;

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
    std::vector<std::unique_ptr<Sym>> syms;

    void SetUp() override {
        rt::Compiler::SetUp();
        th.init(ctx(), qkHostSessionLog(h), cs()->mainpool);
        th.t.putdest = CMPQK_PUTLOG;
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
    CMPSYM *kw(const char *k) { return chr(k, k, 's'); }
    CMPSYM *lit(const std::string &v) { return chr("lit", v, 'l'); }
    // One PUT statement of the given items.
    void put(std::vector<CMPSYM *> items) {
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
    a->value = &arr;
    put({a, kw("=")});
    put({a});
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "a[1, 1]=1 a[1, 2]=2 a[2, 1]=3 a[2, 2]=4");
    EXPECT_EQ(log[1], "1 2 3 4");
}

TEST_F(Put, PrintEntryFlushesAndIgnoresEmptyText) {
    cmpqkg_print(&th.t, "hello", 5);
    cmpqkg_print(&th.t, "x", 0);
    cmpqkg_print(&th.t, nullptr, 3);
    EXPECT_EQ(log, std::vector<std::string>{"hello"});
}

TEST_F(Put, LineLayerNeverOverruns) {
    CMPLINECTX c;
    cmpput_ctx(&c, &th.t, qkHostSessionLog(h), 72);
    ASSERT_NE(c.line, nullptr);
    SET_JRNCOL(&c, 72);
    EXPECT_EQ(c.line->len, 72);
    SET_JRNCOL(&c, 73);
    EXPECT_EQ(c.line->len, 72);
    SET_JRNCOL(&c, -1);
    EXPECT_EQ(c.line->len, 72);
    c.maxlen = 256;
    SET_JRNCOL(&c, 256);
    std::vector<QKChar> w(600, U'y');
    PRINT_JRN(&c, w.data(), w.size(), 1);
    EXPECT_LE(c.line->len, CMPPUT_LINEMAX);
    FLUSH_JRN(&c);
    size_t total = 0;
    for (const auto &l : log) total += l.size();
    EXPECT_EQ(total, 256u + 600u);
}

}  // namespace
