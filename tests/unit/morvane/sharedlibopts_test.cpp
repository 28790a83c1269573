// The library options record of a CMPLIB= list is made once per global
// function-library container and shared by the steps that hold it: a later
// step of the same list takes the record the first one parsed, with its
// keyword flags and library names; a step that ends unbinds itself from it
// without freeing it; a refused list leaves no record behind; a second list
// of a step that holds another container is parsed into a record of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/quelix.h"
#include "kernel/proc/proc.h"
#include "modules/common/mcn.h"
#include "modules/morvane/library/cmplibentry.h"
#include "modules/morvane/library/cmplibopt.h"
#include "modules/morvane/step/mcnstep.h"
#include "services_fixture.h"

namespace {

class SharedLibOpts : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        mcn_main(qkk::procState(qkk::K(h_))->hv, 1);
    }
    void TearDown() override {
        mcn_main(nullptr, 0);
        ServicesTest::TearDown();
    }
    GCMP *stepWith(const std::string &list) {
        GCMP *ctx = newStep();
        if (ctx) cmpstep_bindlibs(ctx, list.data(), static_cast<int64_t>(list.size()));
        return ctx;
    }
    static CMPLIBOPTS *optsOf(GCMP *ctx) { return static_cast<CMPLIBOPTS *>(cmpstep_of(ctx)->libopts); }
    static CMPGLIB *containerOf(GCMP *ctx) { return static_cast<CMPGLIB *>(cmpstep_of(ctx)->container); }
    static CMPLIBOPTS *kept(CMPGLIB *glib) {
        CMPGLIBSET *set = cmplib_containerset(glib, 0);
        return set ? static_cast<CMPLIBOPTS *>(set->libopts) : nullptr;
    }
    static std::vector<std::string> names(const CMPLIBOPTS *opts) {
        std::vector<std::string> out;
        for (const CMPLIBDSNAME *d = opts ? opts->dsnames : nullptr; d; d = d->next)
            out.push_back(std::string(d->libref, 8) + "." + std::string(d->member, static_cast<size_t>(d->memberlen)));
        return out;
    }
    int said(int group, int number) const {
        const std::string tag = "[" + std::to_string(group) + "/" + std::to_string(number) + "]";
        int n = 0;
        for (const std::string &l : lines_) n += l.rfind(tag, 0) == 0;
        return n;
    }
};

const std::string kList = "(_NOLOADEXTERNC_ work.fa mylib.fb _MYKW_)";
const std::vector<std::string> kNames{"WORK    .fa", "MYLIB   .fb"};

TEST_F(SharedLibOpts, LaterStepsOfTheListShareTheFirstStepsRecord) {
    GCMP *first = stepWith(kList);
    ASSERT_NE(first, nullptr);
    CMPLIBOPTS *opts = optsOf(first);
    ASSERT_NE(opts, nullptr);
    CMPGLIB *glib = containerOf(first);
    ASSERT_NE(glib, nullptr);
    EXPECT_EQ(kept(glib), opts);
    EXPECT_EQ(opts->pool, glib->pool);
    EXPECT_EQ(opts->ctx, first);
    EXPECT_EQ(names(opts), kNames);

    // A second step while the first still runs.
    GCMP *second = stepWith(kList);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(containerOf(second), glib);
    EXPECT_EQ(optsOf(second), opts);
    EXPECT_EQ(opts->ctx, second);
    // The first ends: the record stays, still the second's.
    endStep(first);
    EXPECT_EQ(kept(glib), opts);
    EXPECT_EQ(opts->ctx, second);
    endStep(second);
    EXPECT_EQ(kept(glib), opts);
    EXPECT_EQ(opts->ctx, nullptr);

    // A step after both: the same record, not parsed again.
    GCMP *third = stepWith(kList);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(optsOf(third), opts);
    EXPECT_EQ(opts->noloadexternc, 1);
    EXPECT_EQ(cmplib_haskeyword(opts, "MYKW", 4), 1);
    EXPECT_EQ(names(opts), kNames);
    endStep(third);
}

TEST_F(SharedLibOpts, AnotherListHasARecordOfItsOwn) {
    GCMP *first = stepWith(kList);
    ASSERT_NE(first, nullptr);
    endStep(first);
    GCMP *other = stepWith("work.fc");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(names(optsOf(other)), std::vector<std::string>{"WORK    .fc"});
    EXPECT_EQ(kept(containerOf(other)), optsOf(other));
    EXPECT_EQ(optsOf(other)->noloadexternc, 0);

    // The step's second list while it holds the container of the first: its
    // own record, and the container keeps the record of its list.
    CMPLIBOPTS *shared = optsOf(other);
    cmpstep_bindlibs(other, kList.data(), static_cast<int64_t>(kList.size()));
    EXPECT_NE(optsOf(other), shared);
    EXPECT_EQ(names(optsOf(other)), kNames);
    EXPECT_EQ(cmpstep_of(other)->ownlibopts, 1);
    EXPECT_EQ(kept(containerOf(other)), shared);
    endStep(other);
}

TEST_F(SharedLibOpts, ARefusedListIsParsedAgainByTheNextStep) {
    const std::string refused = "(work.fa work.f1-work.f300)";
    for (int round = 0; round < 2; round++) {
        lines_.clear();
        GCMP *ctx = stepWith(refused);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(said(166, 125), 1) << "round " << round << ::testing::PrintToString(lines_);
        EXPECT_EQ(kept(containerOf(ctx)), nullptr);
        EXPECT_EQ(cmpstep_of(ctx)->ownlibopts, 1);
        endStep(ctx);
    }
}

}  // namespace
