// The compiler module's reader of stored-program records keeping a
// function's records in a deferral list and handing them to a later compile
// without the data set (the replay), and the RESET a load that asks for it
// ends its text with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/cmpsym.h"
#include "modules/morvane/library/cmpinxmlrec.h"
#include "modules/morvane/step/cmpcusmod.h"
#include "modules/morvane/step/mcnstep.h"
#include "services_fixture.h"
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

}  // namespace
