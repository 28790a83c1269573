// C names of symbols and safe text in generated C: unique identifiers made
// of letters, digits and '_' whatever a name holds; string literals,
// comments and identifiers that no source text can break; PDV definitions
// declared to the in-memory C compiler at the library's offsets.
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pdv_fixture.h"

namespace {

class Names : public cgp::Compiler {
protected:
    CMPSYM *def(const std::string &name, char type = 'n') {
        return cmpsymd(name.data(), (int64_t)name.size(), 'v', type, ctx());
    }
    std::string cname(CMPSYM *s) {
        const char *n = cmp_qkgsymname(ctx(), s);
        return n ? n : "(null)";
    }
};

bool identifier(const std::string &s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (unsigned char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

TEST_F(Names, GeneratedNames) {
    start();
    EXPECT_EQ(cname(def("X")), "_V_X");
    EXPECT_EQ(cname(def("A@B")), "_V_ADB");
    const std::string forty(40, 'Q');
    std::string other = forty.substr(0, 19) + std::string(21, 'R');
    EXPECT_EQ(cname(def(forty)), "_V_" + forty.substr(0, 19));
    EXPECT_EQ(cname(def(other)), "_V_" + forty.substr(0, 19) + "0");
    // Names that differ only in bytes that become '_'.
    EXPECT_EQ(cname(def("a-b")), "_V_a_b");
    EXPECT_EQ(cname(def("a+b")), "_V_a_b0");
    // A variable whose generated name is another variable's own name.
    CMPSYM *taken = def("_V_Z");
    (void)taken;
    EXPECT_EQ(cname(def("Z")), "_V_Z0");
    // The name stays with the symbol until the area is freed.
    CMPSYM *x = sym("X");
    EXPECT_EQ(cmp_qkgsymname(ctx(), x), cmp_qkgsymname(ctx(), x));
    cmppdvf(ctx());
    EXPECT_EQ(x->pdvwords[0], nullptr);
    EXPECT_EQ(cname(x), "_V_X");
}

// Thousands of names, as a long statement's temporaries have: each keeps
// its own text however many were made after it, and a name already given
// is seen as taken wherever its record lies.
TEST_F(Names, ManyNamesKeepTheirTexts) {
    start();
    const int n = 6000;
    EXPECT_EQ(cname(def("w-1")), "_V_w_1");
    std::vector<CMPSYM *> syms;
    for (int i = 0; i < n; i++) syms.push_back(def("v" + std::to_string(i)));
    for (int i = 0; i < n; i++) ASSERT_EQ(cname(syms[i]), "_V_v" + std::to_string(i));
    // Names that read as the first one given, and as the last.
    EXPECT_EQ(cname(def("w+1")), "_V_w_10");
    EXPECT_EQ(cname(def("v-" + std::to_string(n - 1))), "_V_v_" + std::to_string(n - 1));
    EXPECT_EQ(cname(def("v+" + std::to_string(n - 1))), "_V_v_" + std::to_string(n - 1) + "0");
    for (int i = 0; i < n; i++) ASSERT_EQ(cname(syms[i]), "_V_v" + std::to_string(i)) << "read again";
}

// The compiler's temporaries ("##dblN") are named "_V___dblN" unless a C
// name or a symbol (a name in any case) has that text, and a name a
// temporary took is taken for whatever is named after it: the same names
// with the temporaries named one by one and in a batch (one walk of the
// symbol table for all of them).  Each case keeps to numbers of its own
// (the symbols stay from case to case; the names are freed).
TEST_F(Names, TemporariesTakeTheirNamesWhenFree) {
    start();
    struct Case {
        const char *what;
        std::vector<std::string> before;  // variables named first
        std::vector<int> temps;           // temporaries, named in this order
        std::vector<std::string> names;   // their C names
        std::vector<std::string> after;   // variables named after them
        std::vector<std::string> later;   // their C names
    };
    const std::vector<Case> cases = {
        {"nothing in the way, past several words of bits", {}, {1, 2, 64, 65, 130},
         {"_V___dbl1", "_V___dbl2", "_V___dbl64", "_V___dbl65", "_V___dbl130"},
         {"__dbl2", "__dbl130", "__dbl131"}, {"_V___dbl20", "_V___dbl1300", "_V___dbl131"}},
        {"variables whose C names are temporaries'", {"__dbl7", "__dbl5000"}, {7, 70, 700, 5000},
         {"_V___dbl70", "_V___dbl700", "_V___dbl7000", "_V___dbl50000"}, {}, {}},
        {"variables named as the temporaries, in any case", {"_v___DBL3", "_V___dbl9"}, {3, 4, 9},
         {"_V___dbl30", "_V___dbl4", "_V___dbl90"}, {"__dbl4"}, {"_V___dbl40"}},
    };
    for (const Case &c : cases) {
        for (const bool batch : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (batch ? ", in a batch" : ", one by one"));
            cmppdvf(ctx());
            for (const std::string &v : c.before) cname(def(v));
            std::vector<CMPSYM *> temps;
            for (int n : c.temps) {
                const std::string name = "##dbl" + std::to_string(n);
                temps.push_back(cmpsymtemp(name.data(), (int64_t)name.size(), ctx()));
                ASSERT_NE(temps.back(), nullptr);
            }
            if (batch) cmp_qkgtempbatch(ctx(), 1);
            for (size_t i = 0; i < temps.size(); i++) EXPECT_EQ(cname(temps[i]), c.names[i]);
            if (batch) cmp_qkgtempbatch(ctx(), 0);
            for (size_t i = 0; i < c.after.size(); i++) EXPECT_EQ(cname(def(c.after[i])), c.later[i]);
        }
    }
}

TEST_F(Names, LiteralsAndNameLiterals) {
    start();
    ASSERT_EQ(parse("c = 'abc'; d = 'xyz'; e = 'pqr';"), 0);
    std::vector<std::string> lits;
    for (CMPSYM *s = cs()->lit_head; s; s = s->chain)
        if (s->type == 'c' && s != cs()->lit_blank) lits.push_back(cname(s));
    ASSERT_GE(lits.size(), 3u);
    std::set<std::string> uniq(lits.begin(), lits.end());
    EXPECT_EQ(uniq.size(), lits.size());
    EXPECT_TRUE(uniq.count("_LIT_"));
    EXPECT_TRUE(uniq.count("_LIT_1"));
    CMPSYM *n = def("weird name");
    n->flag5 |= SYM_F5_NAMELIT;
    EXPECT_EQ(cname(n), "_NLIT_");
    // Numeric constants written as plain numbers get no name at all.
    CMPSYM *three = cmplit("3", 1, ctx(), 3);
    CMPSYM *neg = cmplit("-2.5e3", 6, ctx(), -2500);
    CMPSYM *miss = cs()->lit_miss;
    EXPECT_EQ(cmp_litnameok(three), 1);
    EXPECT_EQ(cmp_litnameok(neg), 1);
    EXPECT_EQ(cmp_litnameok(miss), 0);
}

// Any bytes in a name give a distinct identifier.
TEST_F(Names, HostileNamesStayIdentifiers) {
    start();
    const std::vector<std::string> nasty = {"q\"uote", "back\\slash", "end*/comment", "new\nline", "tri??=graph",
                                            "9lives",  "\x01\x7f\xff", "a b", "a;b", "a\"b\"c\\"};
    std::set<std::string> seen;
    for (const std::string &n : nasty) {
        std::string c = cname(def(n));
        EXPECT_TRUE(identifier(c)) << c;
        EXPECT_TRUE(seen.insert(c).second) << c;
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 300; i++) {
        std::string n;
        int len = 1 + (int)(rng() % 12);
        for (int k = 0; k < len; k++) n += (char)(1 + rng() % 255);
        if (sym(n.c_str()) || n.find('\0') != std::string::npos) continue;
        std::string c = cname(def(n));
        EXPECT_TRUE(identifier(c)) << c;
        EXPECT_LE(c.size(), 31u);
        EXPECT_TRUE(seen.insert(c).second) << c;
    }
}

// Texts written into C: compiled and read back byte for byte.
TEST_F(Names, QuotedTextsCompileToTheSameBytes) {
    start();
    CMPQKGPGM *p = makeunit();
    ASSERT_NE(p, nullptr);
    const std::vector<std::string> texts = {"plain", "q\"uote", "back\\slash\\", "end*/comment/*", "new\nline\r\n",
                                            "tri??=graph??/", "\x01\x02\x7f\x80\xff", "\\x41 then 1", "7\0008",
                                            std::string(300, '"')};
    std::string code;
    for (size_t i = 0; i < texts.size(); i++) {
        code += "const char *t" + std::to_string(i) + "(void) { return " + cmpqkg_cquote_s(texts[i]) + "; }\n";
        code += "/* " + cmpqkg_ccomment_s(texts[i]) + " */\n";
        code += "int " + cmpqkg_cident_s(texts[i]) + "_" + std::to_string(i) + ";\n";
    }
    ASSERT_EQ(cg->addText(p->imc.unit, 1, code.c_str(), -1), QK_OK);
    ASSERT_NE(compiled(p, "t0"), nullptr);
    for (size_t i = 0; i < texts.size(); i++) {
        auto f = reinterpret_cast<const char *(*)(void)>(cg->findSymbol(p->imc.image, ("t" + std::to_string(i)).c_str()));
        ASSERT_NE(f, nullptr);
        // The literal holds the bytes up to the first NUL of the text.
        std::string want = texts[i].substr(0, texts[i].find('\0'));
        EXPECT_EQ(std::string(f()), want) << i;
    }
    // A room too small never cuts an escape in half.
    char small[5];
    size_t need = cmpqkg_cquote("ab\"c", 4, small, sizeof small);
    EXPECT_EQ(need, 7u);
    EXPECT_STREQ(small, "\"ab");
}

TEST_F(Names, PdvStructuresMatchTheLayout) {
    start(2);
    CMPQKGPGM *p = makeunit(2);
    ASSERT_NE(p, nullptr);
    CMPSYM *x = def("x"), *y = def("y\"*/"), *c = def("c", 'c'), *unread = def("unread");
    // The function below names x and y, as statements that read them would:
    // a variable no statement names is declared without its name.
    x->flag1 |= SYM_F1_REF;
    y->flag1 |= SYM_F1_DEF;
    double block[2][8] = {};
    auto *d = static_cast<CMPPDVDEF *>(cmp_pdvdef(ctx(), reinterpret_cast<char *>(block), 64, 3, "PDVL", 2));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(cmp_pdvmember(ctx(), d, "double %s", 8, 8, x, 0), 0);
    EXPECT_EQ(cmp_pdvmember(ctx(), d, "double %s[3]", 24, 24, y, 0), 0);
    EXPECT_EQ(cmp_pdvmember(ctx(), d, "double %s", 8, 48, unread, 0), 0);
    EXPECT_EQ(x->pdv, 2);
    EXPECT_EQ(y->offset, 24);
    // A definition without members still binds its base.
    double empty[2][2] = {};
    ASSERT_NE(cmp_pdvdef(ctx(), reinterpret_cast<char *>(empty), 16, 0, "PDV4", 4), nullptr);
    ASSERT_EQ(cmp_pdvdeffinal(ctx()), 0);
    EXPECT_EQ(p->rtctx.threads[1].pdvs[2], reinterpret_cast<char *>(block[1]));
    EXPECT_EQ(p->rtctx.threads[1].pdvs[4], reinterpret_cast<char *>(empty[1]));
    std::string fn = "double f(struct PDVL *p) { return p->" + cname(x) + " + p->" + cname(y) + "[2]; }\n";
    ASSERT_EQ(cg->addText(p->imc.unit, 1, fn.c_str(), -1), QK_OK);
    auto f = reinterpret_cast<double (*)(void *)>(compiled(p, "f"));
    ASSERT_NE(f, nullptr);
    block[1][1] = 2.5;  // x at byte 8
    block[1][5] = 4;    // y[2] at byte 24 + 16
    EXPECT_EQ(f(block[1]), 6.5);
    EXPECT_EQ(unread->offset, 48);
    cmp_pdvdeclare(ctx(), nullptr);
    std::string text = unittext(p);
    EXPECT_NE(text.find(" " + cname(x) + ";"), std::string::npos);
    EXPECT_EQ(text.find(cname(unread)), std::string::npos);
    EXPECT_NE(text.find("   struct PDVL * pdv2 = (struct PDVL *) thread->pdvs[2];"), std::string::npos);
    EXPECT_EQ(text.find("PDV4 *"), std::string::npos);
    // With a method's bitmap only the PDVs it uses.
    const uint8_t only3[8] = {0x10, 0, 0, 0, 0, 0, 0, 0};
    size_t before = unittext(p).size();
    cmp_pdvdeclare(ctx(), only3);
    EXPECT_EQ(unittext(p).size(), before);
    // A full definition takes no more members.
    auto *full = static_cast<CMPPDVDEF *>(cmp_pdvdef(ctx(), nullptr, 8, 1, nullptr, 3));
    ASSERT_NE(full, nullptr);
    EXPECT_STREQ(full->name, "PDV3");
    EXPECT_EQ(cmp_pdvmember(ctx(), full, "double %s", 8, 0, def("u"), 0), 0);
    EXPECT_EQ(cmp_pdvmember(ctx(), full, "double %s", 8, 0, c, 0), 1);
}

}  // namespace
