// Series of runs on the second tier's code: each series moves to it at its
// first run, and the program asks the compile service for the entry's
// address in the second tier once, however many series it runs.
#include <cstdlib>
#include <cstring>

#include "cgd_fixture.h"

namespace {

using cgd::Compiler;

// The compile these tests ask for is waited for (tierWait), so they run
// under QK_TIER2=wait unless the caller chose a setting: a compile started
// at the lowest priority would wait for a processor a loaded machine never
// leaves idle.  Read by the kernel at its first compile, after this.
struct WaitedTier {
    WaitedTier() { setenv("QK_TIER2", "wait", 0); }
} const waited_tier;

// The compile service's findSymbol, counting the lookups of main_0 while
// a test has it in place.
void *(*g_find)(QKCGImage *, const char *) = nullptr;
int g_mainlookups = 0;
void *countingfind(QKCGImage *image, const char *name) {
    if (std::strcmp(name, "main_0") == 0) g_mainlookups++;
    return g_find(image, name);
}

class TierSeries : public Compiler {
protected:
    // The program compiled from source, its second tier's code ready;
    // false (the test skipped) when the build has no second tier.
    bool compiled(const std::string &source) {
        start(1);
        const std::u32string w(source.begin(), source.end());
        EXPECT_EQ(word<int (*)(QKCMP *, const QKChar *, int)>(QKCMPW_qkcmp_push2)(cmp, w.c_str(), (int)w.size()), 0);
        EXPECT_EQ(word<int (*)(QKCMP *)>(QKCMPW_qkcmp_pars)(cmp), 0);
        EXPECT_EQ(word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr), 0);
        EXPECT_EQ(gen(), 0);
        CMPQKGPGM *p = pgm();
        if (!p || !p->imc.image || p->imc.cg->tierMode(p->imc.unit) == 0) return false;
        EXPECT_EQ(p->imc.cg->tierUp(p->imc.image), 0u);
        // The compile runs on a thread of its own.
        p->imc.cg->tierWait(p->imc.image);
        EXPECT_EQ(p->imc.cg->tier(p->imc.image), 2);
        return true;
    }
};

TEST_F(TierSeries, EntryAddressLookedUpOnceForAllSeries) {
    if (!compiled("x = _n_ * 2;\nput 'ran' x;\n")) GTEST_SKIP() << "no second tier in this build";
    QKCGInterface *cg = pgm()->imc.cg;
    g_find = cg->findSymbol;
    g_mainlookups = 0;
    cg->findSymbol = countingfind;
    CMPRUNREQ req{};
    for (int series = 0; series < 3; series++) EXPECT_EQ(qkcmp_runs(cmp, &req, 2, 0, nullptr, nullptr), 2);
    CMPRUNREQ prepared{};
    const QKRUNFACE *face = quelix_run_entries();
    QKRUNCALL *call = face->prepareCall(cmp, &prepared);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(face->runCall(call), 0);
    face->releaseCall(call);
    cg->findSymbol = g_find;
    EXPECT_EQ(g_mainlookups, 1) << "every series after the first finds the address kept";
    EXPECT_EQ(count("ran 14"), 1u) << logText();
    EXPECT_EQ(count("ran 2"), 1u) << "each run of the series ran: " << logText();
}

}  // namespace
