// Record streams written in their state's room: streams kept or dropped in
// turn, one that outgrows its region and one longer than a region, each kept
// stream the same bytes as the stream built on its own (efn_streamrecord),
// and a stream kept before not kept twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "external/efnmodel.h"
#include "qkhost.h"

namespace {

class Room : public ::testing::Test {
protected:
    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        qkextent(h);
        pool = h->createPool(h, nullptr, nullptr, U"efn room test");
        st = static_cast<EFNSTATE *>(pool->alloc(pool, sizeof(EFNSTATE), QK_ZEROFILL));
        st->pool = pool;
    }
    void TearDown() override {
        pool->destroy(pool);
        Exported_QKHandle = nullptr;
        qkHostStop(h);
    }
    QKHandle *h = nullptr;
    QKPool *pool = nullptr;
    EFNSTATE *st = nullptr;
};

TEST_F(Room, KeptStreamsStayWhereTheyWereWrittenAndDroppedOnesAreWrittenOver) {
    struct Case {
        int records;
        size_t value;  // bytes of each record's value
        bool keep;
        bool kept;     // what efn_buildkeep answers
    };
    const Case cases[] = {
        {3, 10, true, true},          {5, 100, false, false},  // dropped: the next one takes its place
        {400, 300, true, true},       {400, 300, true, true},  // many in one region
        {60, 30000, true, true},      // outgrows the region it began in
        {30, 100000, true, true},     // longer than a region
        {3, 10, true, false},         // the same bytes as the first: kept once
        {1, 0, true, true},           {2, 5000, false, false},
        {7, 7, true, true},
    };
    std::vector<std::string> want;
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        EFNBUILD b{};
        unsigned char *ref = nullptr;
        int64_t refsize = 0;
        // The first stream and its copy (case 6) share their bytes; the
        // others differ.
        const int id = &c == &cases[6] ? 0 : n;
        for (int r = 0; r < c.records; r++) {
            const std::string key = "K" + std::to_string(id);
            const std::string value(c.value, static_cast<char>('a' + (r + id) % 26));
            const std::string name = "f" + std::to_string(r);
            ASSERT_EQ(efn_buildrecord(st, &b, key.c_str(), "Function", "", name.c_str(), r, value.c_str(),
                                      static_cast<int64_t>(value.size())),
                      0);
            ASSERT_EQ(efn_streamrecord(&ref, &refsize, key.c_str(), "Function", "", name.c_str(), r,
                                       value.c_str(), static_cast<int64_t>(value.size())),
                      0);
        }
        ASSERT_EQ(b.size, refsize);
        ASSERT_EQ(std::string(reinterpret_cast<char *>(b.data), static_cast<size_t>(b.size)),
                  std::string(reinterpret_cast<char *>(ref), static_cast<size_t>(refsize)));
        if (c.keep) {
            EXPECT_EQ(efn_buildkeep(st, &b), c.kept ? 1 : 0);
        } else {
            b = EFNBUILD{};
        }
        if (c.kept) want.emplace_back(reinterpret_cast<char *>(ref), static_cast<size_t>(refsize));
        std::free(ref);
        n++;
    }
    std::vector<std::string> got;
    for (auto *r = static_cast<EFNRAW *>(st->libs); r; r = r->next)
        got.emplace_back(reinterpret_cast<char *>(r->data), static_cast<size_t>(r->size));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_TRUE(got[i] == want[i]) << "kept stream " << i;
}

}  // namespace
