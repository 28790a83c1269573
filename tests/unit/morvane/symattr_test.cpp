// Slots 113 and 114 (cmpsym_putattrs, cmpsym_getattrs): symbol lists
// written as document elements through the kernel's document service and
// read back into another compiler, member for member; the members of a
// scalar in their order; stored dimensions that cannot be right refused.
// The document service is the kernel's own, reached through a host vector
// of this test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "kernel/proc/proc.h"
#include "kernel/proc/xmldoc.h"
#include "modules/common/mcn.h"
#include "services_fixture.h"

extern "C" {
// These tests take a nonzero item id as success. Its counterpart below answers 0 when the list was
// read, 1 for dimensions it refuses and 6 for a child without a name.
int64_t cmpsym_putattrs(QKXmlContext *docctx, CMPLIST *syms);
int cmpsym_getattrs(int64_t id, QKXmlContext *docctx, CMPLIST *result, GCMP *ctx);
}

namespace {

// A host vector whose sub-table 241 is the kernel's document service.
struct DocHostVector {
    // Owns the slot words; `tables` only points into these rows and `hv` points into `tables`.
    // Neither vector may be resized once the constructor has run, or the host vector would hold
    // dangling pointers.
    std::vector<std::vector<void *>> storage;
    std::vector<void **> tables;
    unsigned char used[QKHV_SUBTABLE_COUNT] = {};
    void *hv[QKHV_WORDS] = {};
    DocHostVector() : storage(QKHV_SUBTABLE_COUNT, std::vector<void *>(QKHV_SLOT_COUNT)), tables(QKHV_SUBTABLE_COUNT) {
        for (int k = 0; k < QKHV_SUBTABLE_COUNT; ++k) tables[k] = storage[k].data();
        // Only the document service's entries are set. Every other slot keeps the null word it was
        // created with.
        for (const qkk::SlotEntry &e : qkk::procXmlDocEntries()) storage[e.subtable][e.slot] = e.fn;
        hv[QKHV_SUBTABLES] = tables.data();
        hv[QKHV_USED] = used;
        // Handed over last, when the sub-tables are already filled.
        mcn_main(hv, 1);
    }
    // The destructor body runs before the members are destroyed, so the module lets go of the
    // vector while its tables still exist.
    ~DocHostVector() { mcn_main(nullptr, 0); }
};

double missingValue() { return cmp_missing(); }

// What a symbol holds, as one line.
std::string describe(CMPSYM *s) {
    char buf[512];
    std::string out = std::string(s->name, s->namelen) + " " + s->kind + s->type;
    std::snprintf(buf, sizeof buf, " flags %02x%02x%02x%02x", s->flag1, s->flag2, s->flag3, s->flag4);
    out += buf;
    // An array or matrix without a value prints no dimensions at all, which differs from one whose
    // dimensions are 0.
    if ((s->kind == 'a' || s->kind == 'm') && s->value) {
        const int16_t nd = s->kind == 'a' ? static_cast<CMPARRAY *>(s->value)->ndim : static_cast<CMPMAT *>(s->value)->ndim;
        const uint64_t *d = s->kind == 'a' ? static_cast<CMPARRAY *>(s->value)->dim : static_cast<CMPMAT *>(s->value)->dim;
        out += " dims";
        for (int i = 0; i < nd; ++i) out += " " + std::to_string(d[i]);
        // The mask is printed in decimal: 0x40 shows as 64.
        if (s->kind == 'm') out += " star " + std::to_string(static_cast<CMPMAT *>(s->value)->starmask);
    }
    if (CMPSYMI *i = s->info) {
        if (i->labellen > 0) out += " label '" + std::string(i->label, static_cast<size_t>(i->labellen)) + "'";
        if (s->ninit > 0) {
            out += " init";
            for (int k = 0; k < s->ninit; ++k) {
                const double v = static_cast<double *>(i->initvals)[k];
                // A missing value is not finite and has no dependable text form, so -999 stands
                // for it. A real -999 would print the same, so test data must not use it.
                std::snprintf(buf, sizeof buf, " %g", std::isfinite(v) ? v : -999.0);
                out += buf;
            }
        }
        if (i->est) {
            std::snprintf(buf, sizeof buf, " est %g %g %g %g", i->est->value, i->est->std, i->est->t, i->est->prob);
            out += buf;
        }
    }
    return out;
}

class SymAttr : public ServicesTest {
protected:
    // The base fixture comes up first and goes down last, so the document context lives entirely
    // inside the services' lifetime.
    void SetUp() override {
        ServicesTest::SetUp();
        doc = qkk::docContextCreate();
    }
    void TearDown() override {
        qkk::docContextDestroy(doc);
        ServicesTest::TearDown();
    }
    CMPSYM *define(GCMP *ctx, const char *name, int kind, int type) {
        return cmpsymd(name, static_cast<int64_t>(std::strlen(name)), kind, type, ctx);
    }
    // The element as XML text parsed into a fresh item: what a reader of
    // the stored document sees.
    int64_t throughText(int64_t id) {
        // Going through text shows that the stored form carries everything; items kept in memory
        // could hide a member that the text loses.
        std::string text;
        EXPECT_EQ(qkk::docToText(qkk::docRoot(id, doc), "SYMBOLLIST", text), 0u);
        int64_t back = qkk::docOpen(nullptr, doc, QKXML_MODE_DOCUMENT);
        EXPECT_EQ(qkk::docFromText(doc, back, text), 0u) << qkk::docLastError(doc);
        return back;
    }
    int64_t parse(const std::string &text) {
        int64_t id = qkk::docOpen(nullptr, doc, QKXML_MODE_DOCUMENT);
        EXPECT_EQ(qkk::docFromText(doc, id, text), 0u) << qkk::docLastError(doc);
        return id;
    }
    // The slots run with the document service reachable (the step set-up
    // runs without a host vector, as in every test of this fixture).
    int64_t put(CMPLIST *list) {
        // The vector lives for this one call: it is in place before the slot runs, and its
        // destructor takes it out again after the result has been computed.
        DocHostVector hv;
        return cmpsym_putattrs(doc, list);
    }
    int get(int64_t id, CMPLIST *result, GCMP *ctx) {
        DocHostVector hv;
        return cmpsym_getattrs(id, doc, result, ctx);
    }
    QKXmlContext *doc = nullptr;
};

TEST_F(SymAttr, SymbolsComeBackIntoAnotherCompiler) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    // The symbol points straight at this local, so it has to stay in scope until the list has been
    // written.
    double xcell = 3.5;
    CMPSYM *x = define(ctx, "x", 'v', 'n');
    x->value = &xcell;
    x->flag1 = SYM_F1_DEF | SYM_F1_REF;
    x->flag4 = 0x81;
    x->info = cmpsymi(ctx);
    x->info->label = const_cast<char *>("the x");
    x->info->labellen = 5;
    x->info->est = cmpsyme(ctx); // value missing: written as x's value
    x->info->est->std = 0.25;
    x->info->est->t = 14;
    x->info->est->prob = 0.001;
    CMPSYM *a = define(ctx, "a", 'a', 'n');
    auto *ad = cmparay(ctx->cs);
    ad->ndim = 2;
    ad->dim[0] = 2;
    ad->dim[1] = 3;
    a->value = ad;
    a->info = cmpsymi(ctx);
    double init[3] = {1, missingValue(), 3};
    a->info->initvals = init;
    // A size in bytes, 24 for three 8-byte doubles, whereas `ninit` below counts elements.
    a->info->initlen = sizeof init;
    a->ninit = 3;
    CMPSYM *m = define(ctx, "m", 'm', 'n');
    auto *md = cmpmtrx(ctx->cs, ctx);
    md->ndim = 2;
    md->dim[0] = 4;
    md->dim[1] = 9;
    // Bit 0x40 stands for dimension 2. The size 9 set above is therefore not kept: the matrix
    // reads back as "dims 4 0 star 64".
    md->starmask = 0x40; // the second dimension unspecified
    m->value = md;
    CMPSYM *c = define(ctx, "c", 'v', 'c');
    // Cleared so that the expected flag bytes depend only on what this test sets. It has to come
    // before the lag flag is set on `c`, or that flag would be wiped too.
    for (CMPSYM *s : {a, m, c}) std::memset(s->flag, 0, 4);
    c->flag2 = SYM_F2_LAG;
    x->flag2 = x->flag3 = 0;
    CMPLIST list{};
    // The read list is compared as a whole, so the order of adding here is also the order expected
    // back.
    for (CMPSYM *s : {x, a, m, c}) cmplst(&list, s, ctx);
    const int64_t id = put(&list);
    ASSERT_NE(id, 0);
    EXPECT_EQ(x->info->est->value, 3.5); // the estimate took the current value

    // The flag bytes print as two hex digits each, `flag1` to `flag4`: 0xc0, 0, 0 and 0x81 give
    // "c0000081" for `x`.
    const std::vector<std::string> expected{
        "x vn flags c0000081 label 'the x' est 3.5 0.25 14 0.001",
        "a an flags 00000000 dims 2 3 init 1 -999 3",
        "m mn flags 00000000 dims 4 0 star 64",
        "c vc flags 00200000",
    };
    // Writing must leave the source symbols as they were, apart from the estimate's value. `m` is
    // not compared here because its expected line shows 0 where the source was given 9.
    EXPECT_EQ(describe(x), expected[0]);
    EXPECT_EQ(describe(a), expected[1]);

    // A second step has its own context, so what is found in the result must come from the
    // document and not from the symbols defined above.
    GCMP *other = newStep();
    ASSERT_NE(other, nullptr);
    CMPLIST result{};
    ASSERT_EQ(get(throughText(id), &result, other), 0) << (lines_.empty() ? "" : lines_.back());
    std::vector<std::string> read;
    for (int64_t i = 0; i < result.count; ++i) read.push_back(describe(static_cast<CMPSYM *>(result.items[i])));
    EXPECT_EQ(read, expected);
}

TEST_F(SymAttr, AScalarWritesItsMembersInOrder) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    double cell = 3.5;
    CMPSYM *x = define(ctx, "x", 'v', 'n');
    x->value = &cell;
    std::memset(x->flag, 0, 4);
    CMPLIST list{};
    cmplst(&list, x, ctx);
    const int64_t id = put(&list);
    int64_t eid = 0;
    // Child positions count from 1, and so do the member positions in the loop below.
    ASSERT_EQ(qkk::docChildAt(qkk::docRoot(id, doc), 1, &eid), 0u);
    QKXmlItem *e = qkk::docRoot(eid, doc);
    std::string members;
    int64_t n = 0;
    qkk::docCount(e, &n);
    for (int64_t i = 1; i <= n; ++i) {
        QKXmlMember mb;
        qkk::docMemberAt(e, i, &mb);
        // The name is taken by its length, and `std::to_string` prints a double with six decimals,
        // hence "110.000000".
        members += std::string(mb.name, static_cast<size_t>(mb.nameLen)) + "=" + std::to_string(mb.number) + " ";
    }
    // Types and kinds are stored as character codes: 110 is 'n' and 118 is 'v'. The symbol has no
    // label, estimate or dimensions, and no members appear for them.
    EXPECT_EQ(members,
              "TYPE=110.000000 argtype=2.000000 value=3.500000 modifier=0.000000 kind=118.000000 "
              "flag0=0.000000 flag1=0.000000 flag2=0.000000 flag3=0.000000 ");
    // An empty list: an element without children, read as nothing.
    CMPLIST empty{};
    const int64_t eid2 = put(&empty);
    ASSERT_NE(eid2, 0);
    CMPLIST result{};
    EXPECT_EQ(get(eid2, &result, ctx), 0);
    EXPECT_EQ(result.count, 0);
}

TEST_F(SymAttr, StoredRecordsAreReadOrRefused) {
    struct Case {
        const char *symbol;   // the members of one symbol element named "s"
        int result;
        const char *expect;   // describe() of the symbol read, or a part of the message
    };
    // Kind 97 is 'a' and 109 is 'm'; without a kind or type the symbol reads as "vn". Without NDIM
    // the count comes from the DIM members, whatever their order. A matrix dimension that NDIM
    // announces but no member gives reads as 0 and sets its star bit. An absent flag1 or flag3
    // takes the value of the member before it: 128 and 32 give 80802020. A lone stderr yields no
    // estimate. The last case has 65536 * 65536 * 2 = 8589934592 elements, above the limit of
    // 2147483648.
    const std::vector<Case> cases{
        {"<s name=\"kind\">97</s><i name=\"DIM2\">4</i><i name=\"DIM1\">3</i>", 0, "s an flags 00000000 dims 3 4"},
        {"<s name=\"kind\">109</s><s name=\"NDIM\">2</s><i name=\"DIM1\">3</i>", 0, "s mn flags 00000000 dims 3 0 star 64"},
        {"<s name=\"flag0\">128</s><s name=\"flag2\">32</s>", 0, "s vn flags 80802020"},
        {"<t name=\"label\">L</t><n name=\"stderr\">2</n>", 0, "s vn flags 00000000 label 'L'"},
        {"<s name=\"kind\">97</s><s name=\"NDIM\">7</s>", 1, "has 7 dimensions, at most 6"},
        {"<s name=\"kind\">109</s><s name=\"NDIM\">-1</s>", 1, "has -1 dimensions"},
        {"<s name=\"kind\">97</s><s name=\"NDIM\">1</s><i name=\"DIM1\">-5</i>", 1, "dimension 1 has the size -5"},
        {"<s name=\"kind\">97</s><s name=\"NDIM\">3</s><i name=\"DIM1\">65536</i><i name=\"DIM2\">65536</i>"
         "<i name=\"DIM3\">2</i>",
         1, "more than 2147483648 elements"},
    };
    for (const Case &c : cases) {
        // Every case names its symbol "s", so each gets a fresh step; in a shared one a case would
        // meet the symbol left by the case before.
        GCMP *ctx = newStep();
        ASSERT_NE(ctx, nullptr);
        // Emptied so that a message found below belongs to this case and not to an earlier one.
        lines_.clear();
        const int64_t id = parse(std::string("<qkdoc version=\"1\"><l name=\"s\">") + c.symbol + "</l></qkdoc>");
        CMPLIST result{};
        EXPECT_EQ(get(id, &result, ctx), c.result) << c.symbol;
        if (c.result == 0) {
            // Has to stop the test on failure, since the next line reads the first item.
            ASSERT_EQ(result.count, 1) << c.symbol;
            EXPECT_EQ(describe(static_cast<CMPSYM *>(result.items[0])), c.expect);
        } else {
            std::string all;
            for (const std::string &l : lines_) all += l + "\n";
            EXPECT_NE(all.find(c.expect), std::string::npos) << c.symbol << "\n" << all;
        }
        endStep(ctx);
    }
    // A child without a name.
    GCMP *ctx = newStep();
    CMPLIST result{};
    EXPECT_EQ(get(parse("<qkdoc version=\"1\"><l/></qkdoc>"), &result, ctx), 6);
}

TEST_F(SymAttr, ACharacterValueIsCutToTheVariablesLength) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    // Defined before the read under the name used in the document, so the stored value goes into
    // this symbol's own cell instead of a new one.
    CMPSYM *c = define(ctx, "c", 'v', 'c');
    char bytes[8] = {};
    X_STRING cell{};
    // The stored text has 12 characters and the cell takes 8, so "ijkl" is dropped.
    cell.maxlen = 8;
    cell.data = bytes;
    c->value = &cell;
    CMPLIST result{};
    ASSERT_EQ(get(parse("<qkdoc version=\"1\"><l name=\"c\"><s name=\"TYPE\">99</s>"
                                    "<t name=\"value\">abcdefghijkl</t></l></qkdoc>"),
                  &result, ctx),
              0);
    EXPECT_EQ(cell.curlen, 8);
    // The eight bytes are full and leave no room for a terminator, so the length is given
    // explicitly.
    EXPECT_EQ(std::string(bytes, 8), "abcdefgh");
}

}  // namespace
