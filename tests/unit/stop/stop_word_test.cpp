// The host's stop request as the system's threads read it: worker threads
// asking cmpstop_requested while another thread asks the kernel to stop
// (as qk's signal thread does) each see the request, without a data race
// (checked under ThreadSanitizer).  A binary of its own: the request, once
// made, lasts as long as the process.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpstop.h"
#include "qkhost.h"
#include "qkproc.h"

namespace {

TEST(StopWord, ReadingThreadsSeeTheRequest) {
    QKHandle *h = qkHostStart(nullptr);
    ASSERT_NE(h, nullptr);
    qkextent(h);  // the handle the library reads, in its own copy
    EXPECT_EQ(cmpstop_requested(), 0);
    constexpr int kReaders = 4;
    std::atomic<int> started{0}, saw{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; r++)
        readers.emplace_back([&] {
            started++;
            while (!cmpstop_requested()) std::this_thread::yield();
            saw++;
        });
    while (started.load() < kReaders) std::this_thread::yield();
    std::thread([] { qkProcRequestStop(); }).join();
    for (std::thread &r : readers) r.join();
    EXPECT_EQ(saw.load(), kReaders);
    EXPECT_EQ(qkProcUnstoppableCalls(), 0);
    // The count of calls that cannot read the request, as the matrix
    // kernels keep it around a LAPACK call, from several threads.
    std::vector<std::thread> callers;
    for (int r = 0; r < kReaders; r++)
        callers.emplace_back([] {
            for (int i = 0; i < 1000; i++) {
                cmpstop_call_begin();
                cmpstop_call_end();
            }
        });
    for (std::thread &c : callers) c.join();
    EXPECT_EQ(qkProcUnstoppableCalls(), 0);
    cmpstop_call_begin();
    EXPECT_EQ(qkProcUnstoppableCalls(), 1);
    cmpstop_call_end();
    qkextent(nullptr);
    qkHostStop(h);
}

}  // namespace
