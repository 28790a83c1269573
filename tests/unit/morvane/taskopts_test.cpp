// The options record of a kernel task, made once and handed over reset,
// with its random stream seeded from the start-up option -rngseed; the
// start-up option words themselves; and the physical paths of a libref
// kept for a step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/proc/proc.h"
#include "modules/common/mcn.h"
#include "modules/morvane/library/cmplibopt.h"
#include "modules/morvane/step/qktaskopts.h"
#include "qkproc.h"
#include "services_fixture.h"

namespace {

// Runs the module on the kernel's own host vector, so the options code reaches the real task,
// settings and slots. A test may swap sub-tables in `ps_`, but must put them back before
// tear-down.
class TaskOpts : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        ps_ = qkk::procState(qkk::K(h_));
        mcn_main(ps_->hv, 1);
    }
    void TearDown() override {
        // The module is detached before the base fixture takes down the kernel state that holds
        // the vector.
        mcn_main(nullptr, 0);
        ServicesTest::TearDown();
    }
    // Each call replaces the earlier option text. The assertion leaves only this helper; the
    // calling test carries on.
    void startup(const char *text) { ASSERT_EQ(qkProcSetStartupOptions(h_, text, text ? std::strlen(text) : 0), 0); }
    QKHostTask *task() { return &ps_->task; }

    qkk::ProcState *ps_ = nullptr;
};

TEST_F(TaskOpts, StartupOptionWords) {
    struct Case {
        const char *text;  // null: none given
        const char *name;
        double value;
    };
    // A word without a value counts as 1, and one that is absent as 0. Case does not matter, and a
    // trailing * lets a word match by its beginning; without it the whole name must match, so
    // -rngseedx=5 gives 0.
    const Case cases[] = {
        {nullptr, "-rngseed", 0},
        {"", "-rngseed", 0},
        {"-RNGSEED=42", "-rngseed", 42},
        {"-rng*", "-rngseed", 1},
        {"-nodate -RngSeed", "rngseed", 1},
        {"-rngseedx=5", "-rngseed", 0},     // another option's name begins the same
        {"-rngseed_2=5", "-rngseed", 0},
        {"-rngseed=7 -RNGSEED=9", "-rngseed", 9},  // the later word counts
        {"-rngseed=7 -nodate", "-rngseed", 7},
        {"-rngseed=2.5", "-rngseed", 2.5},
        {"-seed=3", "-rngseed", 0},
        {"-rngseed=3", "- rngseed", 3},  // the name's dash and blanks are skipped
    };
    for (const Case &c : cases) {
        startup(c.text);
        EXPECT_EQ(qkopt_startup(c.name), c.value) << (c.text ? c.text : "(none)") << " / " << c.name;
    }
}

TEST_F(TaskOpts, AnOptionThatCountsIsReportedToTheKernel) {
    // The absent option is asked for first, while setting 28 is still 0; the lookup that finds a
    // value then turns it to 1.
    startup("-nodate");
    EXPECT_EQ(qkopt_startup("-rngseed"), 0);
    EXPECT_EQ(qkProcSetting(h_, 28), 0);
    startup("-rngseed=11");
    EXPECT_EQ(qkopt_startup("-rngseed"), 11);
    EXPECT_EQ(qkProcSetting(h_, 28), 1);
}

TEST_F(TaskOpts, RecordMadeOnceSeededAndResetForEachUse) {
    startup("-RNGSEED=42");
    // Looking the record up does not make it: the answer is null until `qktask_opts` has run for
    // the task.
    ASSERT_EQ(qktask_optsof(task()), nullptr);
    ASSERT_EQ(qktask_opts(task()), 0u);
    QKTASKOPTS *rec = qktask_optsof(task());
    ASSERT_NE(rec, nullptr);
    // The array `more` begins at slot 35, so a slot's index in it is its number less 35.
    EXPECT_EQ(task()->more[QKTASK_OPTS_SLOT - 35], rec);
    ASSERT_NE(rec->stream, nullptr);
    EXPECT_EQ(rec->stream->seed, 42u);
    // Says that the seed came from the start-up option; with a fresh seed it is 0.
    EXPECT_EQ(rec->startseed, 1);
    EXPECT_EQ(rec->stream->status, 0u);
    EXPECT_EQ(rec->state, 0);
    EXPECT_EQ(rec->work, -M_PI);
    EXPECT_EQ(rec->yearcutoff, 1926);
    // Outside a step the task's name is blank.
    EXPECT_EQ(std::string(rec->name, 8), "        ");
    EXPECT_EQ(rec->namelen, 0);
    for (int c = 0; c < 256; c++) {
        // `strchr` also finds the terminating null, so character 0 has to be excluded or it would
        // count as special.
        const bool special = c != 0 && std::strchr(" .<(+&!$*);^-/,%|", c) != nullptr;
        EXPECT_EQ(rec->special[c], special ? 1 : 0) << c;
        EXPECT_EQ(rec->second[c], 0) << c;
    }
    // The next use takes the same record, reset.
    rec->state = 5;
    rec->work = 1;
    ASSERT_EQ(qktask_opts(task()), 0u);
    EXPECT_EQ(qktask_optsof(task()), rec);
    EXPECT_EQ(rec->state, 0);
    EXPECT_EQ(rec->work, -M_PI);
    EXPECT_EQ(rec->stream->seed, 42u);
    EXPECT_EQ(qktask_opts(nullptr), QK_E_INVALIDARG);
}

TEST_F(TaskOpts, WithoutTheSeedOptionTheStreamTakesAFreshSeed) {
    // No start-up text has been set here, so the seed cannot come from an option.
    ASSERT_EQ(qktask_opts(task()), 0u);
    QKTASKOPTS *rec = qktask_optsof(task());
    ASSERT_NE(rec, nullptr);
    EXPECT_NE(rec->stream->seed, 0u);
    EXPECT_EQ(rec->startseed, 0);
}

// The kernel refuses to register the record: no record, the failure
// answered and the step's return code 1016.
int32_t gReturnCode = 0;
QKStatus refuseSlot(void *, int32_t, void *) { return QK_E_INVALIDARG; }
QKStatus keepReturnCode(int32_t code, intptr_t, intptr_t) {
    gReturnCode = code;
    return 0;
}

TEST_F(TaskOpts, RecordThatCannotBeRegisteredSetsReturnCode1016) {
    // The replaced entries go into copies, so the kernel's own sub-tables are never written to.
    std::vector<void *> t0(ps_->subtables[0], ps_->subtables[0] + QKHV_SLOT_COUNT);
    std::vector<void *> t39(ps_->subtables[39], ps_->subtables[39] + QKHV_SLOT_COUNT);
    t0[192] = reinterpret_cast<void *>(refuseSlot);
    t39[4] = reinterpret_cast<void *>(keepReturnCode);
    void **own0 = ps_->subtables[0], **own39 = ps_->subtables[39];
    ps_->subtables[0] = t0.data();
    ps_->subtables[39] = t39.data();
    gReturnCode = 0;
    const QKStatus st = qktask_opts(task());
    // Put back before anything is checked: the copies are locals, and both the lookup below and
    // tear-down need the kernel's own tables.
    ps_->subtables[0] = own0;
    ps_->subtables[39] = own39;
    EXPECT_EQ(st, QKTASK_E_NORECORD);
    EXPECT_EQ(gReturnCode, QKTASK_RC_NOMEMORY);
    EXPECT_EQ(qktask_optsof(task()), nullptr);
}

TEST_F(TaskOpts, PhysicalPathsOfLibrefsKeptOnceForTheStep) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    // The process id keeps test processes running at the same time out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qk_physpaths_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_EQ(qkHostAssignLibref(h_, "MYLIB", dir.c_str()), 0);
    // Switched on beforehand so that the check at the end can tell whether the scan left it on.
    ASSERT_EQ(qkProcSetSwitch(h_, "GENERIC", 1), 0);

    EXPECT_EQ(cmplib_physpaths("MYLIB   ", 8, ctx), 0);
    // The repeated name must not add a second entry; the list compared below holds MYLIB once.
    EXPECT_EQ(cmplib_physpaths("MYLIB   ", 8, ctx), 0);
    // An unassigned libref is no failure: it answers 0 and is kept with no paths.
    EXPECT_EQ(cmplib_physpaths("NOLIB   ", 8, ctx), 0);
    const auto *list = static_cast<const CMPLIBLIST *>(cmpstep_of(ctx)->further[CMPSTEP_LIBPATHS]);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> got;
    for (const CMPLIBREF *r = list->librefs; r; r = r->next) {
        std::string line(r->text, static_cast<size_t>(r->len));
        for (int i = 0; i < r->npaths; i++)
            line += "|" + std::string(r->paths[i].path, static_cast<size_t>(r->paths[i].len));
        got.push_back(line);
    }
    // The temporary directory may be reached through a symbolic link, so the comparison uses the
    // resolved path. It needs the directory to exist and so comes before the removal.
    const std::string canonical = std::filesystem::canonical(dir).string();
    // The newest entry stands at the head of the list, so NOLIB comes before MYLIB. Names keep
    // their padding to eight characters.
    EXPECT_EQ(got, (std::vector<std::string>{"NOLIB   ", "MYLIB   |" + canonical}));
    int32_t generic = 0;
    EXPECT_EQ(hostOptionGet("GENERIC", &generic), 0);
    EXPECT_EQ(generic, 1);  // switched back on after the scan
    std::filesystem::remove_all(dir);
}

}  // namespace
