// The prototype-package reader over record streams: what each record kind
// builds, continuation records, the _GLOBAL_ list, a package read twice,
// names cut to 32 characters, and damaged streams (cut short, fields over
// their sizes, bad XML, more arguments than declared) dropping the package
// whole.  Also the stdcall name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "external/efnmodel.h"
#include "qkhost.h"

namespace {

// Each test writes records into buf with rec, reads them with read and inspects the model that
// hangs from st. The state starts zeroed, so every list in it is empty before the first read.
class Reader : public ::testing::Test {
protected:
    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        qkextent(h);
        pool = h->createPool(h, nullptr, nullptr, U"efn test");
        st = static_cast<EFNSTATE *>(pool->alloc(pool, sizeof(EFNSTATE), QK_ZEROFILL));
        st->pool = pool;
    }
    // The state lives in the pool and goes with it, and the pool has to go before its host stops.
    // Only buf comes from the C heap and needs its own free.
    void TearDown() override {
        std::free(buf);
        pool->destroy(pool);
        Exported_QKHandle = nullptr;
        qkHostStop(h);
    }
    // number is a field of the record itself, beside the XML value; most record kinds leave it at
    // 0.
    void rec(const char *type, const char *name, const std::string &value, double number = 0) {
        ASSERT_EQ(efn_streamrecord(&buf, &size, "K", type, "", name, number, value.c_str(),
                                   static_cast<int64_t>(value.size())),
                  0);
    }
    // Each call starts a new stream at position 0, so the same bytes can be read more than once,
    // under the same name or another. The result is 0 for success and 1 for a damaged stream.
    int read(const std::u32string &name) {
        EFNSTREAM s{buf, size, 0};
        return efnXmlItem(nullptr, st, reinterpret_cast<const QKChar *>(name.c_str()),
                          static_cast<int64_t>(name.size()), &s);
    }
    void header(int demo = 0) {
        rec("ProtoHeader", "P",
            "<L n=\"ProtoHeader\"><N n=\"Version\">1</N><N n=\"Demo\">" + std::to_string(demo) +
                "</N><S n=\"Regname\"><![CDATA[pkgname]]></S></L>");
    }
    static std::string arg(const char *name, int code, int mod0 = 0) {
        return std::string("<L n=\"Argument\"><S n=\"ArgName\"><![CDATA[") + name + "]]></S><N n=\"ArgCode\">" +
               std::to_string(code) + "</N><N n=\"Mod0\">" + std::to_string(mod0) + "</N></L>";
    }
    // An absent name and an empty one both come back as an empty string.
    static std::string str(const CMPSTRNAME &n) { return n.text ? std::string(n.text, static_cast<size_t>(n.len)) : ""; }

    QKHandle *h = nullptr;
    QKPool *pool = nullptr;
    EFNSTATE *st = nullptr;
    unsigned char *buf = nullptr;
    int64_t size = 0;
};

TEST_F(Reader, RecordKindsBuildTheModel) {
    header();
    // ShrtMiss is 0, so no flag for it appears in the result. The value for doubles is not in the
    // XML but in the record's number, here -99.
    rec("Mapmiss", "", "<L n=\"Mapmiss\"><N n=\"IntMiss\">-1</N><N n=\"ShrtMiss\">0</N><N n=\"DblMiss\">1</N></L>", -99);
    // Three parameters are announced but only x is in this record, so the declaration stays
    // incomplete until the Parameters record supplies n and s. The prototype is split over two
    // SrcCode values, which are kept as two pieces.
    rec("Function", "f",
        "<L n=\"Function\"><S n=\"Name\"><![CDATA[f]]></S><N n=\"RetCode\">5</N><N n=\"NumParms\">3</N>"
        "<L n=\"Prototype\"><S n=\"SrcCode\"><![CDATA[int f(double x, int n,]]></S><S n=\"SrcCode\"><![CDATA[char *s);]]></S></L>"
        "<L n=\"Parameters\">" + arg("x", 2) + "</L></L>");
    // Continuation: the other two arguments in a later record.
    rec("Parameters", "f", "<L n=\"Parameters\">" + arg("n", 5) + arg("s", 3, 32) + "</L>");
    rec("ExternCSrcCode", "f", "int f(double x, int n, char *s) { return n; }");
    // The declaration spells the name in lower case and the source record in upper case; both have
    // to meet in the globals list and not among the functions.
    rec("Function", "_global_", "<L n=\"Function\"><N n=\"RetCode\">1</N><N n=\"NumParms\">0</N></L>");
    rec("ExternCSrcCode", "_GLOBAL_", "static int helper;");
    rec("Enum", "e", "<L n=\"Enum\"><S n=\"Name\"><![CDATA[e]]></S><N n=\"NumValues\">1</N></L>");
    // The enum's values arrive in a record of their own and are matched to the enum declared just
    // before, which announced one value.
    rec("Values", "e", "<L n=\"Values\"><L n=\"Argument\"><S n=\"ArgName\"><![CDATA[only]]></S><N n=\"Value\">7</N></L></L>");
    // DefType 1 carries a number and DefType 2 a text. The quotes of the text belong to the value
    // and must survive.
    rec("Define", "N", "<L n=\"Define\"><N n=\"DefType\">1</N><N n=\"DefValue\">14</N></L>");
    rec("Define", "S", "<L n=\"Define\"><N n=\"DefType\">2</N><S n=\"DefValue\"><![CDATA[\"txt\"]]></S></L>");
    rec("Typedef", "T", "<L n=\"Typedef\"><N n=\"TDefType\">8</N><S n=\"TDefValue\"><![CDATA[tag]]></S></L>");
    // A record of an unknown kind is passed over and does not fail the package.
    rec("Unknown", "x", "<L n=\"Unknown\"/>");
    ASSERT_EQ(read(U"PKG"), 0);
    ASSERT_NE(st->pkgs, nullptr);
    EXPECT_EQ(std::string(st->pkgs->name), "PKG");
    EFNHDR *hd = st->pkgs->first;
    ASSERT_NE(hd, nullptr);
    EXPECT_EQ(std::string(hd->regname, 8), "PKGNA   ");  // five characters, upper-cased
    EXPECT_EQ(hd->map.flags, static_cast<uint32_t>(EFN_MISS_INT | EFN_MISS_DOUBLE));
    EXPECT_EQ(hd->map.intv, -1);
    EXPECT_EQ(hd->map.dbl, -99);
    EFNDECL *f = st->funcs;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(str(f->name), "f");
    EXPECT_EQ(f->rtype.code, EFN_INT);
    // One argument from the Function record plus two from the continuation.
    ASSERT_EQ(f->filled, 3);
    EXPECT_EQ(str(f->args[2].name), "s");
    EXPECT_EQ(f->args[2].type.flags[0], 32);
    // The arguments lie in an array and are also chained through next, across the border between
    // the two records.
    EXPECT_EQ(f->args[1].next, &f->args[2]);
    EXPECT_EQ(f->nproto, 2);
    ASSERT_NE(f->src, nullptr);
    EXPECT_EQ(str(f->src->text), "int f(double x, int n, char *s) { return n; }");
    EXPECT_EQ(str(f->label), "        ");
    ASSERT_NE(st->globals, nullptr);  // _GLOBAL_ in any case
    ASSERT_NE(st->globals->src, nullptr);
    EXPECT_EQ(str(st->globals->src->text), "static int helper;");
    // f is the only function, since the _global_ declaration went to its own list.
    EXPECT_EQ(st->funcs->next, nullptr);
    ASSERT_NE(st->enums, nullptr);
    EXPECT_EQ(st->enums->args[0].value, 7);
    ASSERT_NE(st->defines, nullptr);
    EXPECT_EQ(st->defines->num, 14);
    // The definitions keep the order of the stream, N first and S after it.
    EXPECT_EQ(str(st->defines->next->text), "\"txt\"");
    ASSERT_NE(st->typedefs, nullptr);
    EXPECT_EQ(str(st->typedefs->value), "tag");
    EXPECT_EQ(st->hassource, 1);
    // Read again: nothing new (names compared without case).
    ASSERT_EQ(read(U"pkg"), 0);
    EXPECT_EQ(st->pkgs->next, nullptr);
    EXPECT_EQ(st->funcs->next, nullptr);
}

TEST_F(Reader, ADemoHeaderBringsNoDeclarationsAndLongNamesAreCut) {
    header(1);
    rec("Function", "f", "<L n=\"Function\"><N n=\"NumParms\">0</N></L>");
    rec("Mapmiss", "", "<L n=\"Mapmiss\"><N n=\"IntMiss\">-1</N></L>");
    // Forty characters, eight more than a package name holds.
    const std::u32string longname(40, U'A');
    ASSERT_EQ(read(longname), 0);
    EXPECT_EQ(std::string(st->pkgs->name), std::string(32, 'A'));
    EXPECT_EQ(st->funcs, nullptr);
    EXPECT_EQ(st->pkgs->first->map.flags, 0u);
    // The header does carry a Regname, but a demo package keeps it blank.
    EXPECT_EQ(std::string(st->pkgs->first->regname, 8), "        ");
}

TEST_F(Reader, AValueOfManyBufferSizesIsReadWhole) {
    header();
    // The body is one repeated character, so the length alone shows whether a piece was lost or
    // read twice.
    std::string body(2500, 'x');
    rec("ExternCSrcCode", "_GLOBAL_", body);
    rec("Function", "_GLOBAL_", "<L n=\"Function\"><N n=\"NumParms\">0</N></L>");
    rec("ExternCSrcCode", "_GLOBAL_", body);
    ASSERT_EQ(read(U"BIG"), 0);
    ASSERT_NE(st->globals, nullptr);
    ASSERT_NE(st->globals->src, nullptr);
    EXPECT_EQ(st->globals->src->text.len, 2500);  // the record before the declaration attached nothing
    // Two source records name _GLOBAL_, yet only the one after the declaration may be attached, as
    // a single piece.
    EXPECT_EQ(st->globals->src->next, nullptr);
}

struct Damage {
    const char *what;
    int cut;  // bytes cut off the stream's end (0: none)
    std::string key, type, value;
};

// Every case is a valid header and a valid function followed by one damaged record. The overlong
// fields are one byte past their limits: 66 for a key of 65 and 33 for a type of 32.
TEST_F(Reader, DamagedStreamsDropThePackageWhole) {
    const Damage cases[] = {
        {"cut short", 3, "K", "Function", "<L n=\"Function\"><N n=\"NumParms\">0</N></L>"},
        {"key over 65 bytes", 0, std::string(66, 'k'), "Function", "<L n=\"Function\"><N n=\"NumParms\">0</N></L>"},
        {"type over 32 bytes", 0, "K", std::string(33, 't'), "<L n=\"X\"/>"},
        {"bad XML", 0, "K", "Function", "<L n=\"Function\"><N n="},
        {"too many arguments", 0, "K", "Function",
         "<L n=\"Function\"><N n=\"NumParms\">1</N><L n=\"Parameters\">" + arg("a", 2) + arg("b", 2) + "</L></L>"},
        {"negative count", 0, "K", "Function", "<L n=\"Function\"><N n=\"NumParms\">-4</N></L>"},
    };
    int k = 0;
    for (const Damage &c : cases) {
        std::free(buf);
        buf = nullptr;
        size = 0;
        header();
        // A good function first: it must not survive the damage after it.
        rec("Function", "good", "<L n=\"Function\"><N n=\"NumParms\">0</N></L>");
        // The record is written directly because rec fixes the key. The writer accepts the
        // overlong fields, so it is the reader that has to refuse them.
        ASSERT_EQ(efn_streamrecord(&buf, &size, c.key.c_str(), c.type.c_str(), "", "f", 0, c.value.c_str(),
                                   static_cast<int64_t>(c.value.size())),
                  0);
        // Only the size shrinks; the buffer stays as it is, so the last record now ends three
        // bytes early.
        size -= c.cut;
        // Each case reads under its own name, D0 to D5, because a package name that was already
        // read brings nothing new.
        const std::u32string name = U"D" + std::u32string(1, static_cast<char32_t>(U'0' + k++));
        EXPECT_EQ(read(name), 1) << c.what;
        EXPECT_EQ(st->funcs, nullptr) << c.what;
        EXPECT_EQ(st->pkgs, nullptr) << c.what;
    }
}

// The suffix is a plain total without rounding each argument up to four bytes: a char and a short
// give 5, which is no multiple of four. No arguments give @0.
TEST(Stdcall, DecoratedNames) {
    struct Case {
        std::vector<CMPSTRMEMD> args;
        const char *want;
    } cases[] = {
        {{}, "f@0"},
        {{{EFN_DOUBLE, {0}, 0, 0, nullptr}, {EFN_DOUBLE, {0}, 0, 0, nullptr}, {EFN_INT, {0}, 0, 0, nullptr}}, "f@20"},
        {{{EFN_CHAR, {0}, 0, 0, nullptr}, {EFN_SHORT, {0}, 0, 0, nullptr}}, "f@5"},
        {{{EFN_CHAR, {EFN_M0_PTR}, 0, 0, nullptr}, {EFN_LONG, {0}, 0, 0, nullptr}, {EFN_STRUCT, {0}, 0, 0, nullptr}},
         "f@16"},
    };
    for (const Case &c : cases) {
        // The vector has its full size before the loop, so the pointers to its elements stored in
        // next stay valid.
        std::vector<EFNARG> a(c.args.size());
        for (size_t i = 0; i < a.size(); i++) {
            a[i].type = c.args[i];
            a[i].next = i + 1 < a.size() ? &a[i + 1] : nullptr;
        }
        EFNDECL d{};
        char name[] = "f";
        d.name.text = name;
        d.name.len = 1;
        d.args = a.empty() ? nullptr : a.data();
        d.filled = static_cast<int32_t>(a.size());
        char buf[64];
        // The return value is the length of the name without its terminator, 4 for "f@20".
        EXPECT_EQ(efnstd(&d, buf, sizeof buf), static_cast<int64_t>(std::string(c.want).size()));
        EXPECT_EQ(std::string(buf), c.want);
    }
}

}  // namespace
