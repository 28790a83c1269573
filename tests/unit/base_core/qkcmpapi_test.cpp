// The QKCMP object's layout and function table.
#include <gtest/gtest.h>

#include <cstddef>

#include "front/qkcmpobj.h"

namespace {

TEST(QkcmpApi, LayoutAndWordNumbers) {
    EXPECT_EQ(sizeof(QKCMP), 201 * sizeof(void *));
    // The table begins at word 5, so word w is api[w - 5]; the last word, 200, is api[195].
    EXPECT_EQ(offsetof(QKCMP, api), 5 * sizeof(void *));
    EXPECT_EQ(QKCMPW_qkcmp_seg, 5);
    EXPECT_EQ(QKCMPW_qkcmp_pars, 13);
    EXPECT_EQ(QKCMPW_qkcmp_run, 33);
    EXPECT_EQ(QKCMPW_qkcmp_getjnl, 42);
    EXPECT_EQ(QKCMPW_qkcmp_getqkzundh, 43);
    EXPECT_EQ(QKCMPW_lagupdate, 88);
    EXPECT_EQ(QKCMPW_installfunc, 96);
    EXPECT_EQ(QKCMPW_symcheck, 124);
    EXPECT_EQ(QKCMPW_install_outputfunc, 138);
    EXPECT_EQ(QKCMPW_qkcmp_export, 190);
    EXPECT_EQ(QKCMPW_qkcmp_swapsymnamelabels, 200);
}

TEST(QkcmpApi, EveryWordIsFilledAndStandInsAnswerNotAvailable) {
    QKCMP obj{};
    qkcmp_fillapi(&obj);
    int standins = 0;
    for (int w = QKCMP_W_API; w < QKCMP_NWORDS; ++w) {
        ASSERT_NE(obj.api[w - QKCMP_W_API], nullptr) << w;
        standins += !qkcmp_wordavailable(&obj, w);
    }
    // 4 and 201 lie just outside the table's words, 5 to 200.
    EXPECT_EQ(qkcmp_wordavailable(&obj, 4), 0);
    EXPECT_EQ(qkcmp_wordavailable(&obj, 201), 0);
    EXPECT_EQ(qkcmp_wordavailable(nullptr, 5), 0);
    // A status word's stand-in answers the not-available status, a pointer
    // word's stand-in null.
    if (!qkcmp_wordavailable(&obj, QKCMPW_qkcmp_seg)) {
        // The slots share one type, so a word must be cast to its own signature before the call.
        auto seg = reinterpret_cast<int (*)(QKCMP *, int)>(obj.api[QKCMPW_qkcmp_seg - QKCMP_W_API]);
        EXPECT_EQ(static_cast<QKStatus>(seg(&obj, 1)), QKCMP_E_NOTAVAIL);
    }
    if (!qkcmp_wordavailable(&obj, QKCMPW_qkcmp_getthread)) {
        auto gt = reinterpret_cast<void *(*)(QKCMP *, int)>(obj.api[QKCMPW_qkcmp_getthread - QKCMP_W_API]);
        EXPECT_EQ(gt(&obj, 0), nullptr);
    }
    RecordProperty("standins", standins);
}

}  // namespace
