// The compiler module's reader of stored-program records keeping a
// function's records in a deferral list and handing them to a later compile
// without the data set (the replay), and the RESET a load that asks for it
// ends its text with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/cmpsym.h"
#include "modules/morvane/library/cmpinxmlrec.h"
#include "modules/morvane/library/cmplibentry.h"
#include "modules/morvane/session/cmpmacro.h"
#include "modules/morvane/step/cmpcusmod.h"
#include "modules/morvane/step/mcnstep.h"
#include "services_fixture.h"
#include "session_hostvector.h"
#include "runtime/cmpfunc.h"
#include "store/cmplib.h"
#include "store/cmpxml.h"

namespace {

class Deferral : public ServicesTest {
protected:
    using Save = int(const char *, const char *, const char *, const char *, GCMP *, int, int);

    // The program stored as the records of work.defer (program MODEL).
    void store(const std::vector<std::string> &lines) {
        GCMP *ctx = newStep();
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(compile(ctx, lines));
        ASSERT_EQ(serviceSlot<Save>(209)("work.defer", "", nullptr, nullptr, ctx, 0, 0), 0);
        endStep(ctx);
    }
    // A read of work.defer into a new step (announce: the program read as a
    // program, else as a function body), then its parse.
    int read(GCMP *ctx, int announce, CMPDEFERLIST *list, CMPSESSION *tracker = nullptr) {
        static const QKChar kEmpty[] = {0};
        if (qkcmp_push2(mcn_qkcmp(ctx), kEmpty, 0) != 0) return -99;
        int st = 0;
        CMPXML *x = cmpxml_input_prefix("work.defer", 10, "MODEL", 5, nullptr, 0, nullptr, &st);
        const int rc = cmpinxmlcat(ctx, x, "work.defer", 10, "M.MODEL", 7, tracker, announce, list);
        cmpxml_cleanup(x);
        return rc;
    }
    // The statements of the compile's main list.
    static int statements(GCMP *ctx) {
        int n = 0;
        for (CMPSTMT *st = ctx->cs->sthead ? ctx->cs->sthead[0] : nullptr; st; st = st->next) n++;
        return n;
    }
    static bool defined(GCMP *ctx, const char *name) {
        return cmpsyms(name, static_cast<int64_t>(std::strlen(name)), ctx) != nullptr;
    }
};

TEST_F(Deferral, KeptRecordsAreHandedToALaterCompileWithoutTheDataSet) {
    store({"x = 2;", "y = x * 21;", "z = y + 1;"});
    CMPDEFERLIST list{};
    list.pool = pool_;
    GCMP *first = newStep();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(read(first, 0, &list), 0);
    // A function body's records: its three statements, kept in order.
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(std::string(list.head->type, static_cast<size_t>(list.head->typelen)), "Statement Source");
    const std::string last(list.tail->value, static_cast<size_t>(list.tail->valuelen));
    EXPECT_NE(last.find("z = y + 1"), std::string::npos) << last;
    ASSERT_EQ(qkcmp_pars(mcn_qkcmp(first)), 0);
    EXPECT_TRUE(defined(first, "z"));
    endStep(first);

    // A read that fails keeps nothing of what it read before failing: in
    // a compile already failed every record is read, then the read fails;
    // a tracker of no session refuses the first text.
    GCMP *failed = newStep();
    ASSERT_NE(failed, nullptr);
    failed->status = 1;
    EXPECT_EQ(read(failed, 0, &list), 1);
    failed->status = 0;
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.tail->next, nullptr);
    CMPSESSION none{};
    EXPECT_EQ(read(failed, 0, &list, &none), 1);
    EXPECT_EQ(list.count, 3);
    endStep(failed);

    // The data set now holds another program; the kept records still make
    // the one read.
    store({"q = 5;"});
    GCMP *again = newStep();
    ASSERT_NE(again, nullptr);
    static const QKChar kEmpty[] = {0};
    ASSERT_EQ(qkcmp_push2(mcn_qkcmp(again), kEmpty, 0), 0);
    EXPECT_EQ(cmpinxmlcat(again, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &list), 0);
    ASSERT_EQ(qkcmp_pars(mcn_qkcmp(again)), 0);
    EXPECT_TRUE(defined(again, "y"));
    EXPECT_TRUE(defined(again, "z"));
    EXPECT_FALSE(defined(again, "q"));
    EXPECT_EQ(statements(again), 3);
    endStep(again);
}

TEST_F(Deferral, AKeptValueThatDoesNotParseStopsTheReplayUnlessItIsAComment) {
    char type[] = "Statement", comment[] = "Comment", exec[] = "Executable", bad[] = "<L n=";
    CMPDEFERREC rec{nullptr, type, 9, comment, 7, bad, 5, 1, {}};
    CMPDEFERLIST list{&rec, &rec, 1, pool_};
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(cmpinxmlcat(ctx, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &list), 0);
    rec.subtype = exec;
    rec.subtypelen = 10;
    EXPECT_EQ(cmpinxmlcat(ctx, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &list), 1);
    endStep(ctx);
}

// A load asked to reset after it ends the program's text with RESET, a
// statement of the compile's own grammar (where "run;" would be a syntax
// error): the read is told as a program read and the step's own statements
// parse after it.
TEST_F(Deferral, ALoadAskedToResetEndsItsTextWithReset) {
    store({"x = 2;", "y = x * 21;"});
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    CMPSTMTREQS *r = cmpstmtreqs(ctx);
    ASSERT_NE(r, nullptr);
    r->loading = 1;
    lines_.clear();
    ASSERT_EQ(read(ctx, 1, nullptr), 0);
    r->loading = 0;
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ(lines_.back(), "[166/328] work.defer MODEL");
    // The pushed text: the program's two statements, RESET, then the own.
    const std::u32string own = U"w = y;";
    ASSERT_EQ(qkcmp_push2(mcn_qkcmp(ctx), own.c_str(), static_cast<int>(own.size())), 0);
    ASSERT_EQ(qkcmp_pars(mcn_qkcmp(ctx)), 0);
    EXPECT_TRUE(defined(ctx, "w"));
    EXPECT_EQ(statements(ctx), 3);
    endStep(ctx);
}

// A data-set package's function that a shared context asked for keeps
// the records its body was read from in its library entry; a later compile
// of the context (rebuilt on the same container) is handed them and needs
// no rows of the data set.
class SharedDeferral : public Deferral {
protected:
    void TearDown() override {
        cmpmacro_term();
        Deferral::TearDown();
    }
    // The step's functions stored as package PKG of work.funcs.
    void storePackage(const std::vector<std::string> &lines) {
        GCMP *ctx = newStep();
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(compile(ctx, lines));
        ASSERT_EQ(cmplib_storePackage(ctx, "work.funcs", "pkg"), 0);
        endStep(ctx);
    }
    // The library read as CMPLIB= reads it; the kernel's catalogs (where
    // prototype documents of the older form would be) answer "not
    // supported" meanwhile.
    static bool openLibrary(GCMP *ctx) {
        SessionHostVector kernel;
        CMPLIBDESC d{10, 10, "work.funcs"};
        CMPLIBDESC *p = &d;
        return rsxlib(&p, 1, ctx) != nullptr;
    }
    static bool compileIn(GCMP *ctx, const std::u32string &src) {
        QKCMP *obj = mcn_qkcmp(ctx);
        return obj && qkcmp_push2(obj, src.c_str(), static_cast<int>(src.size())) == 0 && qkcmp_pars(obj) == 0;
    }
};

TEST_F(SharedDeferral, ALaterCompileOfTheSharedContextReplaysTheKeptBody) {
    storePackage({"function sq(a);", "  return (a * a);", "endfunc;"});
    CMPMACROSLOT *s = cmpmacro_gcmp();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(openLibrary(s->ctx));
    auto *sq = static_cast<CMPFUNC *>(cmpfuns("sq", 2, s->ctx));
    ASSERT_NE(sq, nullptr);
    ASSERT_TRUE(sq->stored);
    // The entry a client's request for sq makes.
    CMPGLIBFN *entry = cmplib_entryin(cmpmacro_container(s->ctx), sq, 1);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(cmplib_findentry(s->ctx, sq), entry);
    ASSERT_TRUE(compileIn(s->ctx, U"function cube(a); return (a ** 3); endfunc; y = sq(3);"));
    EXPECT_FALSE(sq->stored);
    // The body's statement records, in order (FUNCTION to ENDFUNC).
    ASSERT_EQ(entry->defer.count, 3);
    EXPECT_EQ(entry->defer.encoded, 0);
    const std::string last(entry->defer.tail->value, static_cast<size_t>(entry->defer.tail->valuelen));
    EXPECT_NE(last.find("endfunc"), std::string::npos) << last;

    // cube was not compiled into the program: asking for it rebuilds the
    // context on the same container.
    ASSERT_EQ(cmpmacro_prepare(s, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cmpmacro_findfunc(s, "cube", 4), nullptr);
    ASSERT_NE(s->ctx, nullptr);
    ASSERT_TRUE(openLibrary(s->ctx));
    sq = static_cast<CMPFUNC *>(cmpfuns("sq", 2, s->ctx));
    ASSERT_NE(sq, nullptr);
    ASSERT_EQ(cmplib_findentry(s->ctx, sq), entry);
    // The data set no longer holds sq's rows: only the kept records can
    // give its body.
    int st = 0;
    CMPXML *x = cmpxml_output("work.funcs", 10, nullptr, 0, &st);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(cmpxml_rekey(x, "F.PKG.SQ", 8), 0);
    ASSERT_EQ(cmpxml_cleanup(x), 0);
    lines_.clear();
    ASSERT_TRUE(compileIn(s->ctx, U"y = sq(3);"));
    EXPECT_FALSE(sq->stored);
    EXPECT_TRUE(sq->flags1 & CMPFN_F1_DEFINED);
    EXPECT_EQ(entry->defer.count, 3);
    for (const std::string &l : lines_) EXPECT_EQ(l.find("[167/4006]"), std::string::npos) << l;

    // A step of its own (no kept records) finds no sq in the package now.
    GCMP *plain = newStep();
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(openLibrary(plain));
    EXPECT_EQ(cmpfuns("sq", 2, plain), nullptr);
    endStep(plain);
}

}  // namespace
