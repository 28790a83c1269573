// The step path of the compiler module through its vector slots, on a
// kernel without a procedure step: set-up (296), layout (50), generation
// (57), start-up (269), one run (12), the error listing (52), the functions
// stored (112), the program stored by name (209) and the release (59).  The program is handed to the step's
// compiler directly, as the parse driver does with the step's statements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "front/qkcmpobj.h"
#include "codegen/cmppdv.h"
#include "front/cmpcust.h"
#include "modules/morvane/step/cmpcusmod.h"
#include "modules/morvane/step/cmprunerr.h"
#include "modules/morvane/library/cmplibopt.h"
#include "modules/morvane/step/cmprunval.h"
#include "modules/morvane/step/cmpstepds.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/vector/cmpvector.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/step/mcnstep.h"
#include "qkhost.h"
#include "qkhostvec.h"
#include "runtime/cmpexi.h"
#include "runtime/cmppdvaddr.h"
#include "base/cmpsym.h"
#include "front/cmprun.h"
#include "dataset/cmpdsx.h"
#include "services_fixture.h"
#include "store/cmpxml.h"

namespace {

class StepRun : public ServicesTest {};

TEST_F(StepRun, AProgramRunsOnceAndItsExecutionErrorsAreListed) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(status_, 0u);
    CMPSTEP *st = cmpstep_of(ctx);
    ASSERT_NE(st, nullptr);
    st->capture = 1;
    ASSERT_TRUE(compile(ctx, {"x = 4;", "y = x / 0;", "put x= y=;"}));
    serviceSlot<void(void *, void **, int, GCMP *)>(50)(nullptr, nullptr, 0, ctx);
    serviceSlot<void(GCMP *)>(57)(ctx);
    ASSERT_EQ(status_, 0u);
    CMPSTARTOPTS opts{1, 0, 1, -1, 0, 1};
    serviceSlot<void(GCMP *, CMPSTARTOPTS *)>(269)(ctx, &opts);
    int32_t runerr = 0, miss = 0;
    int rc = serviceSlot<int(void *, void *, int, int, int, int, int, int32_t *, int32_t *, GCMP *)>(12)(
        nullptr, nullptr, 0, 1, 1, 0, 0, &runerr, &miss, ctx);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(runerr, 1);
    lines_.clear();
    serviceSlot<void(int, int, GCMP *)>(52)(1, 999, ctx);
    ASSERT_EQ(lines_.size(), 1u);
    // Statement 2 at line 2, column 5, with the values of its operands.
    EXPECT_EQ(lines_[0].rfind("2(2:", 0), 0u) << lines_[0];
    EXPECT_NE(lines_[0].find("x=4.000"), std::string::npos) << lines_[0];
    // Listed once: a second listing finds nothing.
    lines_.clear();
    serviceSlot<void(int, int, GCMP *)>(52)(1, 999, ctx);
    EXPECT_TRUE(lines_.empty());
    endStep(ctx);
}

TEST_F(StepRun, ErrorsBeyondTheLimitAreCountedAsTotalLessListed) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    cmpstep_of(ctx)->capture = 1;
    ASSERT_TRUE(compile(ctx, {"a = 1 / 0;", "b = 2 / 0;", "c = 3 / 0;", "d = 4 / 0;", "e = 5 / 0;"}));
    serviceSlot<void(void *, void **, int, GCMP *)>(50)(nullptr, nullptr, 0, ctx);
    serviceSlot<void(GCMP *)>(57)(ctx);
    ASSERT_EQ(status_, 0u);
    cmpexi(1, 0, 0, ctx);
    int32_t runerr = 0, miss = 0;
    serviceSlot<int(void *, void *, int, int, int, int, int, int32_t *, int32_t *, GCMP *)>(12)(
        nullptr, nullptr, 0, 1, 1, 0, 0, &runerr, &miss, ctx);
    lines_.clear();
    cmprun_errdump(0, 2, ctx);
    // Five errors, two listed: the message counts the three left out.
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[1], "[167/102] 3");
    endStep(ctx);
}

TEST_F(StepRun, AnAttachedListDescribesTheSourceItemsWithoutACopy) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    int a = 1, b = 2;
    void *items[3] = {&a, &b, nullptr};
    struct {
        void *lead;
        int64_t count, capacity;
        void **items;
    } source{&a, 2, 3, items};
    CMPLIST list{};
    serviceSlot<void(CMPLIST *, const void *, GCMP *)>(151)(&list, &source, ctx);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.capacity, 3);
    EXPECT_EQ(list.items, items);
    EXPECT_EQ(list.pool, ctx->cs->mainpool);
    // Without a source the list stays as it was.
    serviceSlot<void(CMPLIST *, const void *, GCMP *)>(151)(&list, nullptr, ctx);
    EXPECT_EQ(list.items, items);
    endStep(ctx);
}

TEST_F(StepRun, FunctionsAreStoredInThePackageOfOutlib) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"function twice(x);", "  return(2 * x);", "endsub;"}));
    CMPTEXTREC outlib{9 + 1, 9, "work.f.pk"};
    EXPECT_EQ(serviceSlot<int(GCMP *, CMPTEXTREC *)>(112)(ctx, &outlib), 0);
    EXPECT_EQ(cmpdsx_exists("work.f", 6), 1);
    // A name without a package is refused with a message.
    CMPTEXTREC bad{6 + 1, 6, "work.f"};
    lines_.clear();
    EXPECT_NE(serviceSlot<int(GCMP *, CMPTEXTREC *)>(112)(ctx, &bad), 0);
    EXPECT_EQ(lines_.size(), 1u);
    // Without OUTLIB= nothing is stored.
    EXPECT_EQ(serviceSlot<int(GCMP *, CMPTEXTREC *)>(112)(ctx, nullptr), 0);
    endStep(ctx);
}

// Slot 209 stores the compiled program by name: target 0 as program records
// in a data set (a header of subtype Program with the description as its
// label, then the statements; 166/321), which slot 117 loads back by the
// same name; target 1 as a catalog's binary entry (slot 37), told by
// 166/74 or 166/75 only when announce is set.  A failed compile is stored
// nowhere.
TEST_F(StepRun, TheProgramIsStoredByNameAsRecordsOrAsACatalogEntry) {
    using Save = int(const char *, const char *, const char *, const char *, GCMP *, int, int);
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"x = 2;", "y = x * 21;"}));
    lines_.clear();
    EXPECT_EQ(serviceSlot<Save>(209)("work.progs", "rates of 2026   ", "pk", "grp", ctx, 0, 0), 0);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "[166/321] work.progs");
    int st = 0;
    CMPXML *x = cmpxml_input_prefix("work.progs", 10, "MODEL", 5, nullptr, 0, nullptr, &st);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(cmpxml_readRecord(x), 0);
    const CMPSTRD *type = cmpxml_getType(x), *sub = cmpxml_getSubtype(x);
    EXPECT_EQ(std::string(type->text, static_cast<size_t>(type->len)).substr(0, 6), "Header");
    EXPECT_EQ(std::string(sub->text, static_cast<size_t>(sub->len)).substr(0, 7), "Program");
    const CMPXMLTEXT *v = cmpxml_getXmlData(x);
    const std::string value(v->text, static_cast<size_t>(v->length));
    EXPECT_NE(value.find("<S n=\"Label\"><![CDATA[rates of 2026]]></S>"), std::string::npos) << value;
    cmpxml_cleanup(x);

    // Target 1 is slot 37's catalog store (it needs the kernel's catalog
    // services, which this test's kernel does not serve): a type other than
    // MODEL or CMPSUB is refused by 166/127 before any catalog is opened,
    // without 166/75 when announce is not set.
    lines_.clear();
    EXPECT_EQ(serviceSlot<Save>(209)("work.progcat.rates.source", "", nullptr, nullptr, ctx, 1, 0), 1);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "[166/127] SOURCE");
    endStep(ctx);

    // The program loads back into a step by the same name.
    GCMP *back = newStep();
    ASSERT_NE(back, nullptr);
    lines_.clear();
    EXPECT_EQ(serviceSlot<int(const char *, GCMP *)>(117)("work.progs", back), 0);
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ(lines_.back(), "[166/328] work.progs MODEL");
    endStep(back);

    // A program with a FUNCTION block is refused: the records would not
    // hold the block.
    GCMP *withfn = newStep();
    ASSERT_NE(withfn, nullptr);
    ASSERT_TRUE(compile(withfn, {"function twice(x);", "  return(2 * x);", "endsub;", "y = twice(2);"}));
    lines_.clear();
    EXPECT_EQ(serviceSlot<Save>(209)("work.withfn", "", nullptr, nullptr, withfn, 0, 0), 1);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "twice is a FUNCTION or SUBROUTINE block: store it in a package, not in a program.");
    EXPECT_EQ(cmpdsx_exists("work.withfn", 11), 0);
    endStep(withfn);

    // A compile that failed is not stored, and no data set is made.
    GCMP *bad = newStep();
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(compile(bad, {"x = ;"}));
    ASSERT_NE(bad->cs->status, nullptr);
    *bad->cs->status = 1;  // as the parse driver marks a failed parse
    EXPECT_EQ(serviceSlot<Save>(209)("work.badprog", "", nullptr, nullptr, bad, 0, 1), 1);
    EXPECT_EQ(cmpdsx_exists("work.badprog", 12), 0);
    endStep(bad);
}

// DATA= observations run one by one.  OUT= passes the program's variables
// to a data set the kernel opened for the step (none here: slot 76 answers
// 1); its rows are checked by the job tests (tests/host/qk_zund_output.sh,
// qk_outvars.sh).
TEST_F(StepRun, DataObservationsRunOneByOne) {
    // The input data set, written while the step's compiler exists.
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    {
        CMPDSXCOL cols[2] = {};
        cols[0].name = "X";
        cols[0].type = CMPDSX_NUMERIC;
        cols[0].length = 8;
        cols[1].name = "S";
        cols[1].type = CMPDSX_CHAR;
        cols[1].length = 4;
        CMPDSX d{};
        d.libname = d.libbuf;
        d.libnamelen = 8;
        d.keycol = -1;
        d.cols = cols;
        d.ncols = 2;
        d.jnl = qkHostSessionLog(h_);
        ASSERT_EQ(cmpdsx_setDSName(&d, "work.inp", 8), 0);
        CMPDSX *w = cmpdsx_openOutput(&d);
        ASSERT_NE(w, nullptr) << (log_.empty() ? std::string() : log_.back());
        for (double x : {1.5, 4.0}) {
            std::memcpy(cmpdsx_getAddr(w, 0), &x, 8);
            std::memcpy(cmpdsx_getAddr(w, 1), x < 2 ? "ab  " : "cde ", 4);
            ASSERT_EQ(cmpdsx_writeRecord(w), 0);
        }
        ASSERT_EQ(cmpdsx_close(w), 0);
    }
    ASSERT_TRUE(compile(ctx, {"length s $4 t $8;", "y = x * 2;", "t = s || '!';"}));
    CMPTEXTREC data{8, 8, "work.inp"};
    CMPINREADER *reader = nullptr;
    serviceSlot<void(CMPTEXTREC *, CMPINREADER **, int, GCMP *)>(50)(&data, &reader, 0, ctx);
    ASSERT_NE(reader, nullptr);
    serviceSlot<void(GCMP *)>(57)(ctx);
    void *outrec = nullptr;
    ASSERT_EQ(serviceSlot<int(void *, void **, void *, GCMP *)>(76)(nullptr, &outrec, nullptr, ctx), 1);
    ASSERT_EQ(outrec, nullptr);
    ASSERT_EQ(status_, 0u);
    CMPSTARTOPTS first{1, 0, 1, -1, 0, 1}, each{0, 0, 0, -1, 0, 1};
    serviceSlot<void(GCMP *, CMPSTARTOPTS *)>(269)(ctx, &first);
    int runs = 0;
    // Each observation: start-up without initialising, then the record.
    for (;;) {
        serviceSlot<void(GCMP *, CMPSTARTOPTS *)>(269)(ctx, &each);
        if (reader->next(reader, ctx) != 1) break;
        int32_t runerr = 0, miss = 0;
        EXPECT_EQ((serviceSlot<int(void *, void *, int, int, int, int, int, int32_t *, int32_t *, GCMP *)>(12)(
                      nullptr, outrec, 0, 1, 1, 0, 1, &runerr, &miss, ctx)),
                  0);
        // The observation's values reached the program's variables.
        CMPTHREAD *t0 = cmprun_thread(ctx, 0);
        const double *y = reinterpret_cast<const double *>(cmp_pdvaddr(cmpsyms("y", 1, ctx), t0, 0));
        const auto *t = reinterpret_cast<const X_STRING *>(cmp_pdvaddr(cmpsyms("t", 1, ctx), t0, 0));
        ASSERT_TRUE(y && t && t->data);
        EXPECT_EQ(*y, runs == 0 ? 3.0 : 8.0);
        EXPECT_EQ(std::string(t->data, static_cast<size_t>(t->curlen)), runs == 0 ? "ab  !   " : "cde !   ");
        runs++;
    }
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(reader->obs, 2);
    endStep(ctx);
}

// A user keyword of CMPLIB= loads an extension only from the kernel's
// allow-list and never under lock-down; every keyword that loads nothing is
// reported, and the keywords after it are still tried.
TEST_F(StepRun, UserKeywordsLoadOnlyAllowedExtensionsAndReportTheRest) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    CMPLIBOPTS opts{};
    opts.pool = pool_;
    ASSERT_EQ(cmplibopt_parsetext(&opts, "_NOSUCHEXT_ _OTHEREXT_", 22, nullptr, nullptr), 0);
    cmpstep_loadkeywords(ctx, &opts);
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0], "The CMPLIB= keyword _OTHEREXT_ names no extension the host allows; it is ignored.");
    EXPECT_EQ(lines_[1], "The CMPLIB= keyword _NOSUCHEXT_ names no extension the host allows; it is ignored.");
    // Allowed, but there is no such extension: reported, not silent.
    lines_.clear();
    ASSERT_EQ(qkHostSetText(h_, "CMPLIB.KEYWORD_EXTENSIONS", "NOSUCHEXT OTHEREXT"), 0);
    cmpstep_loadkeywords(ctx, &opts);
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[1], "The extension NOSUCHEXT of the CMPLIB= keyword _NOSUCHEXT_ could not be loaded.");
    // Under lock-down nothing is loaded.
    lines_.clear();
    ASSERT_EQ(qkHostSetInt(h_, "QKLOCKDOWN.STATE", 1), 0);
    cmpstep_loadkeywords(ctx, &opts);
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0], "The CMPLIB= keyword _OTHEREXT_ loads no extension while the host is locked down.");
    endStep(ctx);
}

// System values by number: an unknown number reads this platform's missing
// value; a numeric array goes out of a thread and back, never past its size.
TEST_F(StepRun, SystemValuesAndArraysOfAThread) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"array a[3] a1-a3 (1 2 3);", "b = a[2];"}));
    serviceSlot<void(void *, void **, int, GCMP *)>(50)(nullptr, nullptr, 0, ctx);
    serviceSlot<void(GCMP *)>(57)(ctx);
    ASSERT_EQ(status_, 0u);
    cmpexi(1, 0, 0, ctx);
    double v = cmprun_getptr(ctx, 0, 9);
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    EXPECT_EQ(bits, 0xFFFFFE0000000000ull);
    cmprun_setptr(ctx, 0, 3, 41.0);
    EXPECT_EQ(cmprun_getptr(ctx, 0, 3), 41.0);
    CMPSYM *a = cmpsyms("a", 1, ctx);
    ASSERT_NE(a, nullptr);
    CMPARRDESC *d = cmprun_getarray(ctx, nullptr, nullptr, a);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->count, 3);
    EXPECT_EQ(*d->elems[1], 2.0);
    // Values put back from a descriptor that claims more elements than the
    // array has: only the array's three are written.
    double vals[5] = {7, 8, 9, 10, 11};
    double *locs[5] = {&vals[0], &vals[1], &vals[2], &vals[3], &vals[4]};
    CMPARRDESC big = *d;
    big.count = 5;
    big.room = 5;
    big.elems = locs;
    cmprun_putarray(nullptr, cmprun_thread(ctx, 0), &big, a);
    CMPARRDESC *after = cmprun_getarray(ctx, nullptr, nullptr, a);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(*after->elems[0], 7.0);
    EXPECT_EQ(*after->elems[2], 9.0);
    endStep(ctx);
}

// WRITE_ARRAY of a matrix without storage writes nothing, warns, and sets
// rc to 0 (it is not left with what it held before the call).
TEST_F(StepRun, AnArrayWithoutMembersWarnsAndSetsRcToZero) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"array e[2] / nosymbols;", "rc = 5;", "rc = write_array('work.none', e);"}));
    serviceSlot<void(void *, void **, int, GCMP *)>(50)(nullptr, nullptr, 0, ctx);
    serviceSlot<void(GCMP *)>(57)(ctx);
    ASSERT_EQ(status_, 0u);
    cmpexi(1, 0, 0, ctx);
    CMPTHREAD *t = cmprun_thread(ctx, 0);
    CMPMAT *m = cmp_pdvmtrx(cmpsyms("e", 1, ctx), t, 0);
    ASSERT_NE(m, nullptr);
    double *storage = m->a;
    m->a = nullptr;
    int32_t runerr = 0, miss = 0;
    serviceSlot<int(void *, void *, int, int, int, int, int, int32_t *, int32_t *, GCMP *)>(12)(
        nullptr, nullptr, 0, 1, 1, 0, 0, &runerr, &miss, ctx);
    m->a = storage;
    EXPECT_EQ(runerr, 0);
    EXPECT_EQ(*reinterpret_cast<double *>(cmp_pdvaddr(cmpsyms("rc", 2, ctx), t, 0)), 0.0);
    bool warned = false;
    for (const std::string &l : log_) warned |= l.find("has no array members.  No output will be written.") != std::string::npos;
    EXPECT_TRUE(warned);
    EXPECT_EQ(cmpdsx_exists("work.none", 9), 0);
    endStep(ctx);
}

// Action 56, sub-actions 20 and 21: the access bits, the data-set list of
// quoted entries (a token too short to carry its quotes is refused, never
// cut short), and the loads of the metadata repository, which find no
// METASERVER here and leave the parse going.
TEST_F(StepRun, DataSetListAndAccessBitsOfTheModelAction) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"x = 1;"}));
    CMPACTST *as = cmpactst(ctx->cs);
    CMPPARSEREC *pr = cmpparserec(ctx->cs);
    ASSERT_NE(as, nullptr);
    ASSERT_NE(pr, nullptr);
    struct Case {
        int16_t sub, what;
        const char *token;
        int16_t status;       // parse status afterwards
        uint32_t bits;        // access bits afterwards
        const char *entries;  // the list's entries, joined by '|'
    };
    const Case cases[] = {
        {21, 2, "x", 2000, 0, ""},            // a second text with no entry listed
        {21, 1, "'ab'", 0, 0, "ab"},
        {21, 1, "\"cd\"", 0, 0, "ab|cd"},
        {21, 2, "second", 0, 0, "ab|cd"},
        {21, 1, "'", 2000, 0, "ab|cd"},       // one character: no quotes to take off
        {21, 1, "", 2000, 0, "ab|cd"},
        {21, 10, "x", 0, 0, "ab|cd"},         // connects: no METASERVER, nothing loaded, the parse goes on
        {20, 2, "x", 0, 0x1, "ab|cd"},
        {20, 4, "x", 0, 0x5, "ab|cd"},
        {20, 1, "x", 0, 0x7, "ab|cd"},
        {20, 9, "x", 0, 0x7, "ab|cd"},        // loads all: no METASERVER, nothing loaded
        {21, 0, "x", 0, 0x7, ""},
    };
    for (const Case &c : cases) {
        CMPACTREC rec{};
        rec.source = const_cast<char *>(c.token);
        rec.len = rec.len2 = static_cast<uint16_t>(std::strlen(c.token));
        as->curtok = &rec;
        pr->actstatus = 0;
        const int16_t shorts[4] = {56, 2, c.sub, c.what};
        cmpcusmodel(shorts, shorts + 2, ctx);
        as->curtok = nullptr;
        CMPSTMTREQS *r = cmpstmtreqs(ctx);
        ASSERT_NE(r, nullptr);
        std::string entries;
        for (CMPDSLNODE *n = r->dslist; n; n = n->next)
            entries += (entries.empty() ? "" : "|") + std::string(n->entry.text, static_cast<size_t>(n->entry.len));
        EXPECT_EQ(pr->actstatus, c.status) << c.sub << "," << c.what << " " << c.token;
        EXPECT_EQ(r->dsbits, c.bits) << c.sub << "," << c.what << " " << c.token;
        EXPECT_EQ(entries, c.entries) << c.sub << "," << c.what << " " << c.token;
    }
    endStep(ctx);
}

// Action 60, option codes 22-25: what CMPINDEX, CONVERT and COPYFUNC
// record from their fields (1 the target, 2 the source, 3 DSTYPE=, 4 the
// CMPMODEL= number), the level checks that refuse a statement (parse status
// 2000, nothing recorded) and the warning of a second COPYFUNC.
TEST_F(StepRun, RequestsOfCmpindexConvertAndCopyfunc) {
    struct Case {
        const char *name;
        int16_t code;
        const char *f1, *f2, *f3;
        double model;             // field 4; 0 absent
        int16_t status;
        const char *recorded;     // what the request holds, "" for nothing
        const char *line;         // a log line the statement writes, or ""
    };
    const Case cases[] = {
        {"cmpindex defaults", 22, "d.idx", "", "", 0, 0, "file=d.idx type=YAVMODEL mode=3", ""},
        {"cmpindex xml", 22, "d.idx", "", "MODEL", 2, 0, "file=d.idx type=MODEL    mode=2", ""},
        {"convert function", 23, "a.b.c", "a.b.c.f", "", 0, 0, "outlib=a.b.c package=a.b.c func=f", ""},
        {"convert package", 23, "a.b.c", "a.b.c", "", 0, 0, "outlib=a.b.c package=a.b.c func=", ""},
        {"convert two levels", 23, "a.b.c", "a.b", "", 0, 2000, "",
         "The PACKAGE option of the CONVERT statement must be at least a 3 part name"},
        {"copy function", 24, "d.e.g.h", "a.b.c.f", "", 0, 0, "kind=0 d.e.g.h<a.b.c.f", ""},
        {"copy package", 25, "d.e.g", "a.b.c", "", 0, 0, "kind=1 d.e.g<a.b.c", ""},
        {"outpackage two levels", 25, "d.e", "a.b.c", "", 0, 2000, "",
         "The OUTPACKAGE option of the COPYFUNCTION statement must be a 3 part name"},
    };
    auto text = [](const CMPREQTEXT &t) { return std::string(t.text ? t.text : "", static_cast<size_t>(t.len)); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GCMP *ctx = newStep();
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(compile(ctx, {"x = 1;"}));
        CMPPARSEREC *pr = cmpparserec(ctx->cs);
        ASSERT_NE(pr, nullptr);
        CMPFIELD entries[5] = {};
        const char *texts[4] = {nullptr, c.f1, c.f2, c.f3};
        for (int i = 1; i <= 3; i++) {
            if (!*texts[i]) continue;
            entries[i].kind = 3;
            entries[i].text = const_cast<char *>(texts[i]);
            entries[i].v.s.len = static_cast<int32_t>(std::strlen(texts[i]));
        }
        if (c.model != 0) {
            entries[4].kind = 2;
            entries[4].v.num = c.model;
        }
        CMPFIELDTAB tab{};
        tab.count = 5;
        tab.entries = entries;
        CMPFIELDTAB *kept = pr->fields;
        pr->fields = &tab;
        pr->actstatus = 0;
        lines_.clear();
        const int16_t shorts[3] = {60, 1, c.code};
        cmpcuscopy(shorts, shorts + 2, nullptr, ctx);
        EXPECT_EQ(pr->actstatus, c.status);
        CMPSTMTREQS *r = cmpstmtreqs(ctx);
        ASSERT_NE(r, nullptr);
        std::string got;
        if (r->cmpindex.recorded)
            got = "file=" + text(r->cmpindex.file) + " type=" + std::string(r->cmpindex.dstype, 8) +
                  " mode=" + std::to_string(r->cmpindex.mode);
        if (r->convert.recorded)
            got = "outlib=" + text(r->convert.outlib) + " package=" + text(r->convert.package) +
                  " func=" + std::string(r->convert.func ? r->convert.func : "", static_cast<size_t>(r->convert.funclen));
        if (r->copyfunc.recorded)
            got = "kind=" + std::to_string(r->copyfunc.kind) + " " + text(r->copyfunc.target) + "<" +
                  text(r->copyfunc.source);
        EXPECT_EQ(got, c.recorded);
        if (*c.line) {
            bool said = false;
            for (const std::string &l : lines_) said |= l.find(c.line) != std::string::npos;
            EXPECT_TRUE(said) << c.line;
        }
        // A second COPYFUNC of the step is only warned about: the first
        // stays as it was recorded.
        if (c.code >= 24 && c.status == 0) {
            lines_.clear();
            entries[1].text = const_cast<char *>("z.z.z.z");
            entries[1].v.s.len = 7;
            cmpcuscopy(shorts, shorts + 2, nullptr, ctx);
            EXPECT_EQ(text(r->copyfunc.target), c.f1);
            bool warned = false;
            for (const std::string &l : lines_)
                warned |= l.find("Only one COPYFUNCTION statement supported per proc run.") != std::string::npos;
            EXPECT_TRUE(warned);
        }
        pr->fields = kept;
        endStep(ctx);
    }
}

// Action 57, value 2: the variables of the data set field 1 names become
// symbols of the program, all of them or those of one type (1 numeric).
TEST_F(StepRun, TheInputDataSetsVariablesAreDefined) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    {
        CMPDSXCOL cols[2] = {};
        cols[0] = CMPDSXCOL{"num1", 8, 0, 0, CMPDSX_NUMERIC, 0, nullptr, nullptr, {}};
        cols[1] = CMPDSXCOL{"chr1", 4, 0, 0, CMPDSX_CHAR, 0, nullptr, nullptr, {}};
        CMPDSX d{};
        d.libname = d.libbuf;
        d.libnamelen = 8;
        d.keycol = -1;
        d.cols = cols;
        d.ncols = 2;
        ASSERT_EQ(cmpdsx_setDSName(&d, "work.dsv", 8), 0);
        CMPDSX *w = cmpdsx_openOutput(&d);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(cmpdsx_close(w), 0);
    }
    ASSERT_TRUE(compile(ctx, {"x = 1;"}));
    ASSERT_EQ(initFields(ctx, 2), 0);
    CMPFIELD *f = getField(ctx, 1);
    ASSERT_NE(f, nullptr);
    char name[] = "work.dsv";
    f->text = name;
    f->v.s.len = 8;
    f->v.s.cap = 9;
    const int16_t numeric[5] = {57, 3, 2, 0, 1};
    cmpcusdsv(numeric, numeric + 2, ctx);
    EXPECT_NE(cmpsyms("num1", 4, ctx), nullptr);
    EXPECT_EQ(cmpsyms("chr1", 4, ctx), nullptr);
    const int16_t all[4] = {57, 2, 2, 0};
    cmpcusdsv(all, all + 2, ctx);
    EXPECT_NE(cmpsyms("chr1", 4, ctx), nullptr);
    f->text = nullptr;
    f->v.s.len = 0;
    endStep(ctx);
}

TEST_F(StepRun, ReleasingNoContextIsHarmless) {
    serviceSlot<void(GCMP *)>(59)(nullptr);
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    endStep(ctx);
}

}  // namespace
