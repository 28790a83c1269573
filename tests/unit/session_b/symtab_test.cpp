// Symbol table: lookup rules, definition conflicts and their messages,
// literals, the outer scope, removal, sorting and run-time lookups.
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sb_fixture.h"

namespace {

using sb::Kernel;
using sb::Session;

class Symtab : public ::testing::Test {
protected:
    // The kernel is declared before the session because members are built in order and destroyed
    // in reverse: the session needs it at both ends.
    Kernel k;
    Session s{4};
    GCMP *ctx = nullptr;
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use ctx
        // without checking it.
        ASSERT_EQ(s.status, 0);
        ctx = &s.ctx;
    }
    CMPSYM *lit(const char *t) { return cmplitfind(t, (int64_t)std::strlen(t), ctx); }
    // The first text is the literal as written, quotes included, which serves as its name; the
    // second is the value it stands for.
    CMPSYM *clit(const char *q, const char *v) {
        return cmplitc(q, (int64_t)std::strlen(q), v, (int64_t)std::strlen(v), ctx);
    }
};

TEST_F(Symtab, NamesAreCaseBlindQuotedTextsExact) {
    CMPSYM *abc = s.def("ABC", 'v', 'n');
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(s.find("abc"), abc);
    EXPECT_STREQ(abc->name, "ABC");
    // A character literal longer than a name is made, though never found again.
    std::string longq = "'" + std::string(400, 'z') + "'";
    // With its quotes the name is 402 characters, above the limit of 255 for names, yet the value
    // must keep all 400.
    CMPSYM *lq = clit(longq.c_str(), std::string(400, 'z').c_str());
    ASSERT_NE(lq, nullptr);
    EXPECT_EQ(((X_STRING *)lq->value)->curlen, 400);
    CMPSYM *q = clit("'abc'", "abc"), *qu = clit("'ABC'", "ABC");
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, qu);
    EXPECT_EQ(s.find("'abc'"), q);
    EXPECT_EQ(s.find("'ABC'"), qu);
    EXPECT_EQ(q->kind, 'l');
    EXPECT_EQ(q->type, 'c');
    auto *x = (X_STRING *)q->value;
    EXPECT_EQ(x->curlen, 3);
    // Built with an explicit length, because curlen is what says where the value ends.
    EXPECT_EQ(std::string(x->data, 3), "abc");
    EXPECT_EQ(x->cei, ctx->cei);
}

// Names that differ only in their trailing digits (the compiler's
// temporaries, numbered element variables) spread over the table, so that a
// statement of 100,000 terms does not walk dozens of names per lookup; each
// is found again as defined.
TEST_F(Symtab, NumberedNamesSpreadOverTheBuckets) {
    constexpr int kNames = 20000;
    for (const char *prefix : {"##dbl", "##chr", "longer_prefix_"}) {
        SCOPED_TRACE(prefix);
        std::vector<CMPSYM *> made;
        std::set<int> buckets;
        for (int i = 1; i <= kNames; i++) {
            const std::string n = prefix + std::to_string(i);
            made.push_back(cmpsymd(n.data(), (int64_t)n.size(), 't', 'n', ctx));
            ASSERT_NE(made.back(), nullptr);
        }
        // Looked up in a second pass, after all the names are in, so that growth of the table
        // during the first pass can neither lose an early symbol nor mix old hash results with new
        // ones.
        for (int i = 1; i <= kNames; i++) {
            const std::string n = prefix + std::to_string(i);
            ASSERT_EQ(cmpsymk(n.data(), (int64_t)n.size(), 't', 0, ctx), made[(size_t)i - 1]) << n;
            buckets.insert(cmpsymh(ctx, 0, n.data(), (int64_t)n.size()));
        }
        // At least 10,000 different results for 20,000 names, fewer than two names each on
        // average. The 1013 buckets of a fresh compile state could not give that many.
        EXPECT_GE(buckets.size(), (size_t)kNames / 2);
    }
}

TEST_F(Symtab, NameLiteralsAndNumbersAsNames) {
    CMPSYM *mv = s.def("'my var'n", 'v', 'n');
    ASSERT_NE(mv, nullptr);
    EXPECT_STREQ(mv->name, "my var");
    EXPECT_TRUE(mv->flag5 & SYM_F5_NAMELIT);
    ASSERT_NE(mv->info, nullptr);
    EXPECT_EQ(std::string(mv->info->nltext, (size_t)mv->info->nllen), "'my var'n");
    // A name literal is case-blind like a plain name, both in its text and in the n suffix, unlike
    // the character literals of the previous test.
    EXPECT_EQ(s.find("'MY VAR'N"), mv);
    // A doubled quote inside the literal stands for one quote in the name.
    CMPSYM *oh = s.def("'O''Hara'n", 'v', 'n');
    ASSERT_NE(oh, nullptr);
    EXPECT_STREQ(oh->name, "O'Hara");

    CMPSYM *l12 = cmplit("12", 2, ctx, 12.0);
    EXPECT_EQ(s.find("12"), l12) << "no variable named 12 yet: the literal";
    // Asking for kind 'v' must not fall back on the literal, which the lookup without a kind has
    // just returned.
    EXPECT_EQ(cmpsymk("12", 2, 'v', 0, ctx), nullptr);
    CMPSYM *v12 = s.def("12", 'v', 'n');
    ASSERT_NE(v12, nullptr);
    EXPECT_NE(v12, l12);
    EXPECT_TRUE(v12->flag5 & SYM_F5_NAMELIT);
    EXPECT_EQ(s.find("12"), v12) << "the name-literal variable comes first";
    // The literal lookup is unaffected by the variable of the same spelling, so both symbols live
    // side by side.
    EXPECT_EQ(lit("12"), l12);
}

struct Conflict {
    const char *label;
    int haskind, hastype;   // existing symbol X (0: none made)
    int reqtype;            // required type of the context, 0 none
    int kind, type;         // the definition
    bool error;
    const char *message;    // expected log text, or null for none
};

TEST_F(Symtab, DefinitionConflictsAndTheirMessages) {
    const Conflict cases[] = {
        {"array as variable", 'a', 'n', 0, 'v', 'n', false, nullptr},
        {"array as temporary", 'a', 'n', 0, 't', 'n', true,
         "ERROR: The symbol X is already defined as an array, but you are attempting to redefine it as a "
         "temporary variable."},
        {"numeric as character", 'v', 'n', 0, 'v', 'c', true,
         "ERROR: The symbol X is already defined as numeric type, but you are attempting to redefine it "
         "as character type."},
        {"variable as array", 'v', 'n', 0, 'a', 'n', true, nullptr},
        {"kindless takes the kind", ' ', 'n', 0, 'v', 'n', false, nullptr},
        {"same again", 'v', 'c', 0, 'v', 'c', false, nullptr},
        {"typeless takes the type", 'v', ' ', 0, 'v', 'c', false, nullptr},
        {"context needs character", 0, 0, 'c', 'v', 'n', true,
         "ERROR: The symbol X is defined as numeric type, but it is used in a context where only a "
         "character type variable is allowed."},
        {"dictionary as object", 'o', 'o', 0, 'o', 'o', false, nullptr},
    };
    for (const Conflict &c : cases) {
        SCOPED_TRACE(c.label);
        // A kernel and session for each case, so that neither the symbol X nor a log line carries
        // over to the next.
        Kernel kk;
        Session ss;
        ASSERT_EQ(ss.status, 0);
        if (c.haskind) {
            CMPSYM *x = cmpsymdx("X", 1, c.haskind, c.hastype, c.hastype == 'o' ? 256 : 0, &ss.ctx);
            ASSERT_NE(x, nullptr);
            // The blank type is put in by hand after the symbol is made, so the case starts from a
            // symbol that is truly typeless.
            if (c.hastype == ' ') x->type = ' ';
        }
        // Making the existing symbol may have left traces, so flag and log are cleared: what is
        // checked below comes from the second definition alone.
        ss.cs()->errflag = 0;
        kk.log.clear();
        ss.cs()->reqtype = c.reqtype ? (char)c.reqtype : ' ';
        CMPSYM *x = cmpsymd("X", 1, c.kind, c.type, &ss.ctx);
        ASSERT_NE(x, nullptr) << "conflicts never stop a definition";
        EXPECT_EQ(ss.cs()->errflag, c.error ? 1 : 0);
        // Flag and log are checked independently. The case "variable as array" has an error but no
        // message, so it must set the flag and still leave the log empty.
        if (c.message) EXPECT_TRUE(kk.logged(c.message)) << (kk.log.empty() ? "(no log)" : kk.log.back());
        else EXPECT_TRUE(kk.log.empty()) << kk.log.front();
        // After an accepted definition the symbol must have the type asked for, which matters most
        // where X began without one.
        if (!c.error && c.kind != 'o') {
            EXPECT_EQ(x->type, c.type);
        }
    }
}

TEST_F(Symtab, OneNameLimitEnforcedWithAnError) {
    std::string n255(255, 'N'), n256(256, 'N');
    EXPECT_NE(cmpsymd(n255.data(), 255, 'v', 'n', ctx), nullptr);
    EXPECT_EQ(cmpsymfind(ctx, n255.data(), 255, 0)->namelen, 255);
    s.cs()->errflag = 0;
    // Cut to 255 characters this is the same row of N's defined just above, so the definition
    // meets an existing name.
    CMPSYM *cut = cmpsymd(n256.data(), 256, 'v', 'n', ctx);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->namelen, 255) << "cut to the one limit";
    EXPECT_EQ(s.cs()->errflag, 1) << "and the compile fails";
    EXPECT_TRUE(k.logged("A name must not exceed 255 characters in length."));
    // Only definitions cut a name. A lookup with 256 characters finds nothing, although its first
    // 255 are a known name.
    EXPECT_EQ(cmpsymfind(ctx, n256.data(), 256, 0), nullptr);
    EXPECT_EQ(cmpsymh(ctx, 0, n256.data(), 256), -1);
    std::string p(200, 'P');
    // The limit applies to the joined name: 200 + 200 is refused, while 200 + 55 gives exactly 255
    // and finds the symbol made at the start.
    EXPECT_EQ(cmpsymp(p.data(), 200, p.data(), 200, ctx), nullptr);
    EXPECT_EQ(cmpsymp(n255.data(), 200, n255.data() + 200, 55, ctx)->namelen, 255);
}

TEST_F(Symtab, SetUpLiteralsAndNegation) {
    CMPSTATE *cs = s.cs();
    // The state keeps direct pointers to these literals. Lookup by text has to reach the very same
    // records, or a literal would exist twice.
    for (auto [name, sym] : {std::pair{"0", cs->lit_0}, {"1", cs->lit_1}, {"2", cs->lit_2},
                             {".", cs->lit_miss}, {" ", cs->lit_blank}}) {
        EXPECT_EQ(lit(name), sym) << name;
        EXPECT_EQ(sym->kind, 'l');
        EXPECT_EQ(sym->sclass, 'a');
    }
    EXPECT_EQ(sb::numval(cs->lit_2), 2.0);
    // The blank literal also has a numeric side, which is a missing value, held as a NaN.
    EXPECT_TRUE(std::isnan(sb::numval(cs->lit_blank)));
    CMPSYM *five = cmplit("5", 1, ctx, 5.0);
    EXPECT_EQ(cmplit("5", 1, ctx, 99.0), five) << "a hit is returned unchanged";
    EXPECT_EQ(sb::numval(five), 5.0);
    EXPECT_EQ(five->size, 8);
    // Zero and the missing value are their own negation, so no literal such as -0 is made.
    EXPECT_EQ(cmpneg(cs->lit_0, ctx), cs->lit_0);
    EXPECT_EQ(cmpneg(cs->lit_miss, ctx), cs->lit_miss);
    // Other numbers get a literal of their own, named by the text with a minus sign in front; the
    // original is not changed.
    CMPSYM *n = cmpneg(cmplit("2.5", 3, ctx, 2.5), ctx);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->name, "-2.5");
    EXPECT_EQ(sb::numval(n), -2.5);
    EXPECT_EQ(cmpneg(nullptr, ctx), nullptr);
    EXPECT_EQ(cmpneg(clit("'x'", "x"), ctx), nullptr) << "a character literal has no negation";
}

TEST_F(Symtab, OuterScopeHoldsTheLiterals) {
    Session outer, inner2;
    ASSERT_EQ(outer.status, 0);
    // With an outer state linked, literals made through ctx go there and not into its own table,
    // so that several programs can share them.
    ctx->outer = outer.cs();
    CMPSYM *fmt = cmpsymd("BEST", 4, 'f', ' ', &outer.ctx);
    CMPSYM *five = cmplit("5", 1, ctx, 5.0);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(cmplitfind("5", 1, &outer.ctx), five) << "made in the outer state";
    EXPECT_EQ(five->sclass, 'a');
    inner2.ctx.outer = outer.cs();
    // The value passed is 0, but the literal already exists in the outer state, so the record
    // holding 5 comes back.
    EXPECT_EQ(cmplit("5", 1, &inner2.ctx, 0), five) << "a second program finds it there";
    // The lookup asks for a variable and still gets the outer format: formats are visible whatever
    // kind is wanted.
    EXPECT_EQ(cmpsymk("BEST", 4, 'v', 0, ctx), fmt) << "formats of the outer state are visible";
    CMPSYM *ov = cmpsymd("OV", 2, 'v', 'n', &outer.ctx);
    EXPECT_EQ(s.find("OV"), nullptr) << "variables of the outer state are not";
    EXPECT_NE(ov, nullptr);
    CMPSYM *t = s.def("T1", 'v', 'n');
    EXPECT_EQ(t->sclass, 'n') << "not laid out by this state while an outer one is linked";
    EXPECT_EQ(cmpsymfindfunc(ctx, nullptr, "T1", 2, 0), t);
    EXPECT_EQ(cmpsymfindfunc(ctx, nullptr, "5", 1, 0), five);
    // The outer session is a local and ends before the fixture's session does. Without unlinking,
    // ctx would be left with a pointer to a destroyed state.
    ctx->outer = nullptr;
    inner2.ctx.outer = nullptr;
}

TEST_F(Symtab, DeltaEpsilonInitialValuesAndCharacterValues) {
    cmpsdelta(ctx, 0.5);
    // A missing value is passed as the new delta; it must be ignored and not stored.
    cmpsdelta(ctx, sb::numval(s.cs()->lit_miss));
    EXPECT_EQ(s.cs()->delta, 0.5) << "a missing value keeps the old delta";
    cmpsepsilon(ctx, 1e-3);
    EXPECT_EQ(s.cs()->epsilon, 1e-3);

    CMPSYM *n = s.def("N", 'v', 'n');
    double v[] = {1, 2, 3};
    // For a numeric symbol the count is the number of values, so ninit becomes 3.
    cmpsymr(n, v, 3, ctx);
    EXPECT_EQ(n->ninit, 3);
    EXPECT_EQ(((double *)n->info->initvals)[2], 3.0);
    EXPECT_TRUE(n->flag1 & SYM_F1_RET);
    CMPSYM *c = s.def("C", 'v', 'c');
    c->size = 6;
    // For a character symbol the count is in bytes, and they form one value. The NUL in the middle
    // becomes a blank and the text is padded to the symbol's size of 6: "ab", blank, "c", two
    // blanks.
    cmpsymr(c, "ab\0c", 4, ctx);
    EXPECT_EQ(std::string((char *)c->info->initvals, 6), "ab c  ");
    EXPECT_EQ(c->ninit, 1);

    EXPECT_EQ(cmp_dynchar2(ctx, c, 10), 0);
    auto *x = (X_STRING *)c->value;
    EXPECT_EQ(c->sclass, 'a');
    EXPECT_EQ(x->maxlen, 10);
    EXPECT_EQ(x->curlen, 10);
    // The size of a dynamic character variable is kept negative, here as -(10 + 1) for a length of
    // 10.
    EXPECT_EQ(c->size, -11);
    // A shorter length lowers maxlen to 4 but leaves the size at -11, so the size speaks for the
    // storage held and maxlen for the length in use.
    EXPECT_EQ(cmp_dynchar2(ctx, c, 4), 0);
    EXPECT_EQ(c->size, -11) << "the allocation is kept when large enough";
    EXPECT_EQ(x->maxlen, 4);
}

TEST_F(Symtab, RemovalLeavesNoReferenceAndSortingOrdersTheChain) {
    CMPSTATE *cs = s.cs();
    // M is defined between two others, so its removal is tested with symbols made both before and
    // after it.
    CMPSYM *b = s.def("B", 'v', 'n'), *m = s.def("M", 'm', 'n'), *a = s.def("a", 'v', 'n');
    CMPSYM *arr = s.def("ARR", 'a', 'n');
    arr->value = cmparay(cs);
    int64_t nsyms = cs->nsyms, vars = cs->var_count;
    cmpsymf(m, ctx);
    EXPECT_EQ(s.find("M"), nullptr);
    EXPECT_EQ(cs->nsyms, nsyms - 1);
    EXPECT_EQ(cs->var_count, vars - 1);
    // Both chains are walked in full, since a symbol left on either would be a pointer to a
    // removed record.
    for (CMPSYM *p = cs->var_head; p; p = p->chain) EXPECT_NE(p, m);
    for (CMPSYM *p = cs->var2_head; p; p = p->chain2) EXPECT_NE(p, m);
    cmpsymf(arr, ctx);
    // ARR is the only array, so removing it has to clear the head and the tail together.
    EXPECT_EQ(cs->arr_head, nullptr);
    EXPECT_EQ(cs->arr_tail, nullptr);

    // 7 and 40 have no common factor, so the forty names W0 to W39 are each made once but out of
    // order: W0, W7, W14 and so on up to W35, then W2.
    for (int i = 0; i < 40; i++) s.def(("W" + std::to_string((i * 7) % 40)).c_str(), 'v', 'n');
    sortsymbols(cs);
    std::vector<std::string> order;
    // Each name is padded to 16 bytes before comparing, which requires every name on the chain to
    // be 16 bytes or shorter. Because a blank sorts before the digits, W1 comes ahead of W10.
    for (CMPSYM *p = cs->var2_head; p; p = p->chain2)
        order.push_back(std::string(p->name) + std::string(16 - p->namelen, ' '));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "byte order of blank-padded names";
    EXPECT_EQ((int64_t)order.size(), cs->var2_count);
    // In byte order lower-case letters follow the capitals and the underscore, so "a" comes after
    // the W names and the system names.
    EXPECT_EQ(std::string(cs->var2_tail->name), "a") << "the tail is recorded";
    EXPECT_TRUE(cs->var2sorted);
    (void)a, (void)b;
}

TEST_F(Symtab, SystemSymbolsAndCallerStorage) {
    CMPSYM *n = s.find("_n_");
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->flag6 & SYM_F6_SYSTEM);
    EXPECT_TRUE(n->flag2 & SYM_F2_SPECIAL);
    // The symbol will point at this variable instead of storage of its own, so it has to outlive
    // every use of USERV.
    double store = 0;
    EXPECT_EQ(cmpsyma("_N_", 3, 'n', 8, &store, ctx), nullptr) << "a system symbol is not rebound";
    CMPSYM *u = cmpsyma("USERV", 5, 'n', 8, &store, ctx);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->sclass, 'a');
    EXPECT_EQ(u->value, &store);
}

// Names are folded eight bytes at a time: at every length across the word
// boundaries a name is found in the other case, and the bytes next to the
// letters ('@' '[' '`' '{') and bytes of 0x80 and up are never folded.
TEST_F(Symtab, CaseFoldingAtEveryLengthTouchesOnlyLetters) {
    // Thirteen bytes: letters of both cases mixed with the neighbours of the alphabet and two
    // bytes above 0x7f.
    const std::string pattern = "aZ`@{[m_Q\x80\xe1y~";
    for (size_t n = 1; n <= 40; n++) {
        std::string name, upper, other;
        for (size_t i = 0; i < n; i++) {
            // A step of 7 through 13 bytes reaches each of them before repeating, and n shifts the
            // start, so a given byte falls on different positions as the length grows. For n = 3
            // the indexes are 3, 10 and 4.
            const char c = pattern[(i * 7 + n) % pattern.size()];
            name += c;
            upper += (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
            other += (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
        }
        SCOPED_TRACE(n);
        CMPSYM *d = s.def(name.c_str(), 'v', 'n');
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(s.find(upper.c_str()), d);
        // The second lookup goes through thread 2, so the folding is also checked in a worker's
        // buffer.
        EXPECT_EQ(s.find(other.c_str(), 2), d);
        // '`' and '@', '{' and '[' differ only in the case bit: never the same name.
        std::string shifted = name;
        // Subtracting 32 turns '`' into '@' and '{' into '['. Folding that cleared the case bit
        // without testing for a letter would treat these as one name.
        for (char &c : shifted)
            if (c == '`' || c == '{') c = (char)(c - 32);
        // Some lengths give a name without either character, such as "Z" for n = 1; the shifted
        // copy is then the name itself and proves nothing.
        if (shifted != name) EXPECT_NE(s.find(shifted.c_str()), d);
    }
}

TEST_F(Symtab, WorkerThreadsLookUpWithTheirOwnBuffers) {
    for (int i = 0; i < 50; i++) s.def(("V" + std::to_string(i)).c_str(), 'v', 'n');
    ASSERT_EQ(ctx->nthreads, 4);
    // With four workers the numbers 0 to 4 are valid, 0 being the caller's own, so 4 is the
    // highest that may look up and 5 the first refused.
    EXPECT_EQ(s.find("v7", 4), s.find("V7", 0));
    EXPECT_EQ(s.find("v7", 5), nullptr) << "thread numbers above the count are refused";
    EXPECT_EQ(s.find("v7", -1), nullptr);
    std::vector<std::thread> ts;
    std::atomic<int> bad{0};
    // Each worker passes its own number, as the folded name is built in a buffer chosen by it. Two
    // threads using one number at the same time would overwrite each other.
    for (int t = 1; t <= 4; t++)
        ts.emplace_back([&, t] {
            for (int r = 0; r < 200; r++) {
                // Over 200 rounds each worker goes through all fifty names four times, starting
                // one name apart from the next worker, so different names are being folded at
                // once.
                std::string name = "v" + std::to_string((r + t) % 50);
                CMPSYM *sym = cmpsymfind(ctx, name.data(), (int64_t)name.size(), t);
                // Failures are only counted here and judged after the join. The comparison ignores
                // case because the symbols keep the capital V they were defined with.
                if (!sym || strcasecmp(sym->name, name.c_str()) != 0) bad++;
            }
        });
    for (auto &t : ts) t.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace

namespace {

TEST(SymtabInput, OddTextsNeverCrashAndRoundTrip) {
    sb::Kernel k;
    sb::Session s;
    ASSERT_EQ(s.status, 0);
    GCMP *ctx = &s.ctx;
    // Unfinished and empty quotes, name literals, numbers, an embedded NUL and UTF-8 bytes.
    // Whatever name is made of each, asking with the same text again must reach the same symbol.
    const std::string texts[] = {"'", "''", "'n", "''n", "'a'N", "\"x\"n", "1e", "-5", "1e5", ".5",
                                 std::string("a\0b", 3), "x y", "\xC3\xA9t\xC3\xA9", "_", "'it''s'"};
    for (const std::string &t : texts) {
        SCOPED_TRACE(t);
        CMPSYM *d = cmpsymd(t.data(), (int64_t)t.size(), 'v', 'n', ctx);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(cmpsymk(t.data(), (int64_t)t.size(), 'v', 0, ctx), d) << "found again as defined";
        // A negative result is how cmpsymh refuses a name, as it does for one of 256 characters.
        EXPECT_GE(cmpsymh(ctx, 0, t.data(), (int64_t)t.size()), 0);
    }
    // Null texts, a zero or negative length, a null value and a null context are each answered
    // with null, and the status checked at the end must still be 0.
    EXPECT_EQ(cmpsymd(nullptr, 3, 'v', 'n', ctx), nullptr);
    EXPECT_EQ(cmpsymd("x", 0, 'v', 'n', ctx), nullptr);
    EXPECT_EQ(cmpsymd("x", -1, 'v', 'n', ctx), nullptr);
    EXPECT_EQ(cmpsymfind(ctx, nullptr, 1, 0), nullptr);
    EXPECT_EQ(cmplit(nullptr, 1, ctx, 0), nullptr);
    EXPECT_EQ(cmplitc("'a'", 3, nullptr, 2, ctx), nullptr);
    EXPECT_EQ(cmpsymfind(nullptr, "x", 1, 0), nullptr);
    EXPECT_EQ(s.status, 0);
}

}  // namespace
