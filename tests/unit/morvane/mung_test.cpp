// Name prefixing (slots 115, 116) and the memory report.
#include <cstdlib>
#include <cstring>

#include "base/cmpsttext.h"
#include "base/cmpmem.h"
#include "base/cmpname.h"
#include "base/cmpreport.h"
#include "base/cmpsym.h"
#include "modules/morvane/text/cmpmung.h"
#include "tests/unit/morvane/services_fixture.h"

namespace {

// Runs cmpmung_text on one text and returns what it wrote. The result comes back as a heap buffer
// with its length, which is copied by length and then freed here; out and len start as null and 0,
// so a call that sets neither yields an empty string.
std::string rewritten(const char *text, const char *name, const char *prefix = "m1") {
    char *out = nullptr;
    int64_t len = 0;
    cmpmung_text(text, static_cast<int64_t>(std::strlen(text)), name, static_cast<int64_t>(std::strlen(name)),
                 prefix, static_cast<int64_t>(std::strlen(prefix)), &out, &len);
    std::string s(out ? out : "", static_cast<size_t>(len));
    std::free(out);
    return s;
}

// The X_STRING only points at the caller's characters, so the string passed in must outlive every
// use of the result.
X_STRING prefixOf(const char *p) {
    X_STRING x{};
    x.data = const_cast<char *>(p);
    x.curlen = x.maxlen = static_cast<int64_t>(std::strlen(p));
    return x;
}

// The text the statement hands out (a step's texts are in its utility file).
std::string textOf(GCMP *ctx, const CMPSTMT *st) { return cmpqk_sttext(ctx, st); }

}  // namespace

// The name matches in any case and the word keeps its own: X becomes m1_X. A dot, @ or underscore
// beside it makes it part of a longer word, so a.x and x_ stay. Quoted text is passed over, a
// doubled quote does not end it and an unclosed quote runs to the end of the text; but 'x'n is a
// name in quotes and becomes 'm1_x'n.
TEST(MungText, WholeWordsOutsideStringsAndCommentsOnly) {
    struct Case {
        const char *text, *name, *want;
    } cases[] = {
        {"y = x + xx + a.x + x1;", "x", "y = m1_x + xx + a.x + x1;"},
        {"y = X * x;", "x", "y = m1_X * m1_x;"},
        {"put 'x is' x;", "x", "put 'x is' m1_x;"},
        {"s = \"it's x\" || x;", "x", "s = \"it's x\" || m1_x;"},
        {"y = x /* x again */ + 1;", "x", "y = m1_x /* x again */ + 1;"},
        {"y = 'don''t x' || x;", "x", "y = 'don''t x' || m1_x;"},
        {"y = 'x'n + 1;", "x", "y = 'm1_x'n + 1;"},
        {"y = @x + _x + x_;", "x", "y = @x + _x + x_;"},
        {"x=x;", "x", "m1_x=m1_x;"},
        {"y = 'unclosed x", "x", "y = 'unclosed x"},
    };
    for (const Case &c : cases) EXPECT_EQ(rewritten(c.text, c.name), c.want) << c.text;
}

class Mung : public ServicesTest {};

// Goes through the service vector: slot 116 renames the listed symbols and rewrites the statements
// that refer to them.
TEST_F(Mung, SymbolsAndStatementTextsGetThePrefix) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"x = 1;", "y = x + 2; put 'x' y;", "z = 3; /* x */"}));
    CMPSYM *x = cmpsyms("x", 1, ctx);
    ASSERT_NE(x, nullptr);
    CMPLIST list{};
    void *items[1] = {x};
    list.count = list.capacity = 1;
    list.items = items;
    X_STRING p = prefixOf("m1");
    CMPSTMT *cursor = nullptr;
    ASSERT_EQ(serviceSlot<int(CMPLIST *, X_STRING *, GCMP *, CMPSTMT **)>(116)(&list, &p, ctx, &cursor), 0);
    // The symbol object stays the same and is filed under its new name: looking up m1_x gives the
    // old pointer, and x is no longer found.
    EXPECT_EQ(std::string(x->name, x->namelen), "m1_x");
    EXPECT_EQ(cmpsyms("m1_x", 4, ctx), x);
    EXPECT_EQ(cmpsyms("x", 1, ctx), nullptr);
    CMPSTATE *cs = ctx->cs;
    // Walks the current statement list to its end, because the cursor handed back must be the last
    // statement.
    std::vector<std::string> texts;
    CMPSTMT *last = nullptr;
    for (CMPSTMT *st = cs->sthead[cs->curlist]; st; st = st->next) {
        texts.push_back(textOf(ctx, st));
        last = st;
    }
    EXPECT_EQ(cursor, last);
    // All three start false, so a statement missing from the list fails the test just as a wrongly
    // rewritten one does.
    bool sawAssign = false, sawPut = false, sawZ = false;
    for (const std::string &t : texts) {
        if (t.find("= m1_x + 2") != std::string::npos) sawAssign = true;
        if (t.find("put 'x' y") != std::string::npos) sawPut = true;
        // z = 3 does not refer to x: its text stays, comment and all.
        if (t.find("z = 3") != std::string::npos) sawZ = t.find("m1_") == std::string::npos;
    }
    EXPECT_TRUE(sawAssign);
    EXPECT_TRUE(sawPut);
    EXPECT_TRUE(sawZ);
    endStep(ctx);
}

TEST_F(Mung, ACollisionChangesNothing) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"b = 1;", "a = b;", "m1_a = 2;"}));
    CMPSYM *a = cmpsyms("a", 1, ctx), *b = cmpsyms("b", 1, ctx);
    ASSERT_TRUE(a && b);
    // b comes first and could be renamed; a collides: neither is.
    void *items[2] = {b, a};
    // Count, capacity and items; the array stays on the stack of the test.
    CMPLIST list{2, 2, items, nullptr};
    X_STRING p = prefixOf("m1");
    CMPSTMT *cursor = nullptr;
    lines_.clear();
    EXPECT_EQ(cmpmung(&list, &p, ctx, &cursor), 1);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find("Collision in name mangling: m1_a already exists"), std::string::npos);
    EXPECT_EQ(std::string(b->name, b->namelen), "b");
    EXPECT_EQ(cmpsyms("b", 1, ctx), b);
    EXPECT_EQ(cmpsyms("a", 1, ctx), a);
    // ctext stays null as long as a statement has no rewritten text.
    for (CMPSTMT *st = ctx->cs->sthead[ctx->cs->curlist]; st; st = st->next)
        EXPECT_EQ(st->ctext, nullptr) << textOf(ctx, st);
    // A refused call leaves the caller's cursor as it was, here null.
    EXPECT_EQ(cursor, nullptr);
    endStep(ctx);
}

TEST_F(Mung, EdgeCases) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"a = 1;", "b = a;"}));
    X_STRING p = prefixOf("m1");
    CMPLIST empty{};
    // No cursor: refused.
    EXPECT_EQ(cmpmung(&empty, &p, ctx, nullptr), 1);
    // An empty list changes nothing and leaves the cursor at the last statement.
    CMPSTMT *cursor = nullptr;
    EXPECT_EQ(cmpmung(&empty, &p, ctx, &cursor), 0);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->next, nullptr);
    // The same symbol twice would take one name twice: refused whole.
    CMPSYM *a = cmpsyms("a", 1, ctx);
    // Both entries would become m1_a, so the second collides with the first although no such
    // symbol exists beforehand.
    void *twice[2] = {a, a};
    CMPLIST dup{2, 2, twice, nullptr};
    EXPECT_EQ(cmpmung_prefix(&dup, &p, ctx), 1);
    EXPECT_EQ(std::string(a->name, a->namelen), "a");
    // A new name beyond the symbol limit: refused, nothing renamed.
    std::string longPrefix(254, 'p');
    // 254 characters of prefix, the underscore and b make a name of 256. longPrefix has to stay
    // alive while lp points into it.
    X_STRING lp = prefixOf(longPrefix.c_str());
    void *one[1] = {cmpsyms("b", 1, ctx)};
    CMPLIST bl{1, 1, one, nullptr};
    lines_.clear();
    EXPECT_EQ(cmpmung_prefix(&bl, &lp, ctx), 1);
    EXPECT_EQ(lines_.size(), 1u);
    EXPECT_NE(cmpsyms("b", 1, ctx), nullptr);
    // Names only: the statement texts stay.
    void *aa[1] = {a};
    CMPLIST al{1, 1, aa, nullptr};
    // cmpmung_prefix is the renaming step alone, whereas cmpmung goes on to the statements. It
    // succeeds here only because the refused calls above left a under its old name.
    EXPECT_EQ(cmpmung_prefix(&al, &p, ctx), 0);
    EXPECT_EQ(cmpsyms("m1_a", 4, ctx), a);
    for (CMPSTMT *st = ctx->cs->sthead[ctx->cs->curlist]; st; st = st->next) EXPECT_EQ(st->ctext, nullptr);
    endStep(ctx);
}

namespace {
// The hook receives no context pointer, so the lines gather in a global. The severity is put in
// front of the text as a digit, which lets one comparison check both.
std::vector<std::string> gReport;
void collect(int severity, const char *line) { gReport.push_back(std::to_string(severity) + line); }
}  // namespace

TEST(MemoryReport, NineLinesAfterTheHeadingAndNothingWithoutAHook) {
    CMPSTATE cs{};
    gReport.clear();
    // The hook is shared by the whole process, so the earlier one is kept and put back at the end.
    CMPREPORTHOOK before = cmp_reporthook();
    cmp_setreporthook(nullptr);
    cmpmemrpt(&cs);
    // The leading %1z gives the severity and is not printed: with the hook set, the same form
    // below arrives as severity 1 and the bare text.
    qkcmp_xpslog("%1zlost %d", 1);
    EXPECT_TRUE(gReport.empty());
    cmp_setreporthook(&collect);
    cmpmemrpt(&cs);
    // The heading is entry 0, the groups are entries 1 to 8 and the total is entry 9.
    ASSERT_EQ(gReport.size(), 10u);
    EXPECT_EQ(gReport[0], "0     Current ZUR memory allocations:");
    EXPECT_EQ(gReport[1], "0          Differentiation: 0.");
    EXPECT_EQ(gReport[9], "0          Total: 0.");
    gReport.clear();
    // Symbols and names share a group: 100 + 20 = 120. The total is 120 + 7 + 3 = 130, without the
    // 1000 of text.
    cs.memuse[CMPMU_SYM] = 100;
    cs.memuse[CMPMU_NAME] = 20;
    cs.memuse[CMPMU_OP] = 7;
    cs.memuse[CMPMU_TEXT] = 1000;  // the statement text store is in no group
    cs.memuse[CMPMU_PDV] = 3;
    printMemoryUsage(&cs);
    ASSERT_EQ(gReport.size(), 10u);
    EXPECT_EQ(gReport[2], "0          Symbol Table: 120.");
    EXPECT_EQ(gReport[3], "0          Operation Tree: 7.");
    EXPECT_EQ(gReport[8], "0          Program Data Vector: 3.");
    EXPECT_EQ(gReport[9], "0          Total: 130.");
    gReport.clear();
    qkcmp_xpslog("%1zbuffer of %d bytes", 16);
    ASSERT_EQ(gReport.size(), 1u);
    EXPECT_EQ(gReport[0], "1buffer of 16 bytes");
    cmp_setreporthook(before);
}

// Slot 106: assigned symbols first, symbols only read second.
TEST_F(Mung, SymbolsSplitByTheirFlags) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"y = x + 1;", "z = y;"}));
    void *pool = nullptr;
    serviceSlot<void(void **, int, int, int, int, GCMP *)>(10)(&pool, 0, 0, 0, 0, ctx);
    ASSERT_NE(pool, nullptr);
    CMPLIST first{}, second{}, third{};
    ASSERT_EQ(serviceSlot<int(GCMP **, CMPLIST *, CMPLIST *, CMPLIST *)>(106)(&ctx, &first, &second, &third), 0);
    // Joins the names in list order, so the comparisons below check the order as well as the
    // members.
    auto names = [](const CMPLIST &l) {
        std::string all;
        for (int64_t i = 0; i < l.count; i++) {
            auto *s = static_cast<const CMPSYM *>(l.items[i]);
            all += std::string(s->name, s->namelen) + " ";
        }
        return all;
    };
    // y is assigned and also read by z = y; the assignment decides, and it appears in the first
    // list only.
    EXPECT_EQ(names(first), "y z ");
    EXPECT_EQ(names(second), "x ");
    EXPECT_EQ(third.count, 0);
    endStep(ctx);
    static_cast<QKPool *>(pool)->destroy(static_cast<QKPool *>(pool));
}
