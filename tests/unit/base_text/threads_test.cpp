// Concurrent first use of the service's lazily filled slots (the QKChar to
// UTF-8 transcoder, the normaliser, the character database): every thread
// gets a right answer and each slot ends up holding one object.
#include <thread>
#include <vector>

#include "base/qkutf8.h"
#include "base/qkwstr.h"
#include "text_env.h"

namespace {

TEST(TextThreads, LazySlotsUnderConcurrentFirstUse) {
    QKHostConfig cfg{};
    cfg.size = sizeof cfg;
    cfg.logSink = [](void *, const char *, size_t) {};
    QKHandle *h = qkHostStart(&cfg);
    ASSERT_NE(h, nullptr);
    qkextent(h);
    QKNls *nls = h->nls;
    ASSERT_EQ(nls->qkcharToUtf8, nullptr);
    ASSERT_EQ(nls->normalizer, nullptr);
    ASSERT_EQ(nls->udb, nullptr);

    constexpr int kThreads = 8;
    std::vector<int> ok(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            int good = 0;
            for (int i = 0; i < 200; ++i) {
                char u8[16];
                size_t n = 0;
                const QKChar w[] = {U'\u00E9', U'\u20AC'};
                good += QKCharToUTF8(nls, w, 2, u8, sizeof u8, &n) == QK_OK && std::string(u8, n) == "\xC3\xA9\xE2\x82\xAC";
                n = 0;
                good += qkzsu8ICUNormalize(QK_NORM_NFC, "e\xCC\x81", 3, u8, sizeof u8, &n, 0) == QK_OK &&
                        std::string(u8, n) == "\xC3\xA9";
                good += qknlsisalpha(0x4E2D) == 1 && qkzsu8IsCombining("\xCC\x81") == 1;
            }
            ok[t] = good;
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ok[t], 600) << t;
    EXPECT_NE(nls->qkcharToUtf8, nullptr);
    EXPECT_NE(nls->normalizer, nullptr);
    EXPECT_NE(nls->udb, nullptr);
    qkextent(bt::kernel());
    qkHostStop(h);
}

}  // namespace
