// The WHERE-expression extension, loaded by name as a client of the kernel
// loads it: expressions over records of the test's own layout, the error
// codes, the expression that tries to add statements of its own, and four
// threads evaluating on one instance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "front/qkcmpaccess.h"
#include "front/qkcmpobj.h"
#include "qkhestrine.h"
#include "qkhost.h"

namespace {

// The records: x at 0, name (16 bytes of text) at 8, y at 24.
struct Rec {
    double x;
    char name[16];
    double y;
};
// The offsets in resolve and the byte comparison of whole records both rely on there being no
// padding: 8 + 16 + 8 = 32.
static_assert(sizeof(Rec) == 32);

// Text is padded with blanks and has no terminator: "Bob" becomes Bob and 13 blanks. The name must
// not be longer than 16 characters, since the copy is not bounded.
Rec rec(double x, const char *name, double y = 0) {
    Rec r{};
    r.x = x;
    std::memset(r.name, ' ', sizeof r.name);
    std::memcpy(r.name, name, std::strlen(name));
    r.y = y;
    return r;
}

// The callback that tells the extension where a variable lies in a record: offset, length, then 1
// for a number or 2 for text. It returns 0 when the name is known and -1 otherwise, leaving the
// location untouched.
int32_t resolve(void *, const char *name, int16_t len, QKHestrineLocation *loc) {
    const std::string n(name, static_cast<size_t>(len));
    // The names crooked and negative are reported as found, so it is the extension, not this
    // callback, that has to turn their offsets down.
    if (n == "x") *loc = {0, 8, 1, 0, {}};
    else if (n == "name") *loc = {8, 16, 2, 0, {}};
    else if (n == "y") *loc = {24, 8, 1, 0, {}};
    else if (n == "crooked") *loc = {3, 8, 1, 0, {}};  // a number not on an 8-byte boundary
    else if (n == "negative") *loc = {-8, 8, 1, 0, {}};
    else return -1;
    return 0;
}

class Hestrine : public ::testing::Test {
protected:
    QKHandle *h = nullptr;
    QKHestrineInterface *ext = nullptr;
    // Every instance handed out, so that TearDown can destroy them while the extension is still
    // loaded.
    std::vector<QKHestrineInstance *> made;

    // A failed ASSERT here skips the test body but not TearDown, which therefore checks the
    // pointers for null.
    void SetUp() override {
        h = qkHostStart(nullptr);
        ASSERT_NE(h, nullptr);
        ext = static_cast<QKHestrineInterface *>(h->loadExtension(h, U"hestrine", 8, nullptr));
        ASSERT_NE(ext, nullptr) << "libhestrine.so in the module folder";
    }
    // Reverse order of creation: the instances are destroyed through the extension, and the
    // extension was loaded by the host.
    void TearDown() override {
        for (QKHestrineInstance *in : made) ext->destroyInstance(ext, in);
        if (ext) ext->hdr.release(ext);
        if (h) qkHostStop(h);
    }
    // Returns a value, so it cannot use ASSERT; callers must check for null themselves.
    QKHestrineInstance *instance(int threads = 1) {
        QKHestrineInstance *in = ext->createInstance(ext, nullptr, threads, resolve, nullptr);
        EXPECT_NE(in, nullptr);
        if (in) {
            made.push_back(in);
            // The function is fetched from the table of the instance's own compiler, whose first
            // entry is word QKCMP_W_API, hence the subtraction. The variable name is defined there
            // before any expression is given.
            auto define = reinterpret_cast<decltype(&qkcmp_symdefine)>(
                static_cast<QKCMP *>(in->cmp)->api[QKCMPW_qkcmp_symdefine - QKCMP_W_API]);
            define(static_cast<QKCMP *>(in->cmp), "name", 4, 'c', 'v');
        }
        return in;
    }
};

TEST_F(Hestrine, ExpressionsOverRecords) {
    struct Case {
        const char *what;
        std::vector<const char *> exprs; // all but the last through addexpr
        // Expected results of setexpr and prepare. A syntax error shows up in both, while an
        // unknown or badly placed variable passes setexpr and is reported only by prepare.
        int setrc, preprc;
        std::vector<std::pair<Rec, int>> records;
    } cases[] = {
        {"and of a number and a text", {"x > 3 and name = 'Bob'"}, 0, 0,
         {{rec(4, "Bob"), 1}, {rec(4, "Bo"), 0}, {rec(2, "Bob"), 0}, {rec(4, "Bobby"), 0}}},
        {"nothing given: every record passes", {}, 0, 0, {{rec(1, "a"), 1}, {rec(-1, ""), 1}}},
        {"two expressions: either holds", {"x > 10", "name = 'Ann'"}, 0, 0,
         {{rec(11, "Zed"), 1}, {rec(1, "Ann"), 1}, {rec(1, "Zed"), 0}}},
        {"no variables", {"1 = 1"}, 0, 0, {{rec(0, ""), 1}}},
        {"the whole field is the value, trailing blanks included", {"name || '|' = 'Bob             |'"}, 0, 0,
         {{rec(0, "Bob"), 1}, {rec(0, "Bob  x"), 0}}},
        {"a missing value is not greater", {"y > 0"}, 0, 0, {{rec(0, "", 2), 1}, {rec(0, "", 0), 0}}},
        {"unknown variable", {"zz > 1"}, 0, QKHESTRINE_E_VARIABLE, {{rec(1, "a"), 0}}},
        {"a number off its boundary", {"crooked > 1"}, 0, QKHESTRINE_E_VARIABLE, {{rec(1, "a"), 0}}},
        {"a negative offset", {"negative > 1"}, 0, QKHESTRINE_E_VARIABLE, {{rec(1, "a"), 0}}},
        {"syntax error", {"x >"}, QKHESTRINE_E_PARSE, QKHESTRINE_E_PARSE, {{rec(1, "a"), 0}}},
        {"statements of its own", {"1) then do; x = 99; end; if (0"}, QKHESTRINE_E_PARSE, QKHESTRINE_E_PARSE,
         {{rec(1, "a"), 0}}},
        {"a second IF", {"1) then y = 5; if (1"}, QKHESTRINE_E_PARSE, QKHESTRINE_E_PARSE, {{rec(1, "a"), 0}}},
        {"the result set by the expression's own assignment", {"0) then do; end; __hestrine_eval__ = 1; if (0"},
         QKHESTRINE_E_PARSE, QKHESTRINE_E_PARSE, {{rec(1, "a"), 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new instance for each case, because expressions given to one instance add up.
        QKHestrineInstance *in = instance();
        ASSERT_NE(in, nullptr);
        // Written as k + 1 < size because size() - 1 would wrap around for an empty list.
        for (size_t k = 0; k + 1 < c.exprs.size(); k++)
            EXPECT_EQ(in->addexpr(in, c.exprs[k], static_cast<int32_t>(std::strlen(c.exprs[k])), 0), 0);
        // With no expression, setexpr gets null and length 0, and every record must then pass.
        const char *last = c.exprs.empty() ? nullptr : c.exprs.back();
        EXPECT_EQ(in->setexpr(in, last, last ? static_cast<int32_t>(std::strlen(last)) : 0, 0), c.setrc);
        EXPECT_EQ(in->prepare(in), c.preprc);
        // Records are evaluated even after a failed prepare: the answer must then be 0, so nothing
        // is selected.
        for (const auto &[r, want] : c.records) {
            Rec copy = r;
            EXPECT_EQ(in->eval(in, &copy, 0), want) << copy.x << " " << std::string(copy.name, 16);
            EXPECT_EQ(std::memcmp(&copy, &r, sizeof r), 0) << "the record is not written";
        }
    }
}

TEST_F(Hestrine, FourThreadsOnOneInstance) {
    QKHestrineInstance *in = instance(4);
    ASSERT_NE(in, nullptr);
    const char e[] = "x > 3 and name = 'Bob'";
    ASSERT_EQ(in->setexpr(in, e, sizeof e - 1, 0), 0);
    ASSERT_EQ(in->prepare(in), 0);
    // Each thread writes only its own element, so no lock is needed, and the main thread reads
    // them after the joins.
    std::vector<int> kept(4, 0), wrong(4, 0);
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++)
        ts.emplace_back([&, t] {
            // Adding t shifts the Bob records, so threads hold different records at the same step.
            // On thread 0, i = 6 gives Bob with x = 6 and passes, i = 3 gives Bob with x = 3 and
            // fails, and i = 4 gives Rob and fails. Three of every 21 records pass.
            for (int i = 0; i < 5000; i++) {
                const bool bob = (i + t) % 3 == 0;
                Rec r = rec(i % 7, bob ? "Bob" : "Rob");
                const int want = bob && i % 7 > 3;
                const int got = in->eval(in, &r, t);
                kept[t] += got;
                wrong[t] += got != want;
            }
        });
    for (auto &t : ts) t.join();
    for (int t = 0; t < 4; t++) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
        EXPECT_GT(kept[t], 0);
    }
    // Valid threads are 0 to 3. The record is null, so the index has to be refused before the
    // record is read.
    EXPECT_EQ(in->eval(in, nullptr, 4), 0) << "a thread past the count";
}

TEST_F(Hestrine, SelfTestAndVersions) {
    EXPECT_EQ(ext->selfTest(ext, nullptr), 0);
    int64_t a = 0, b = 0, c = 0;
    EXPECT_EQ(ext->hdr.reqVersion(ext, &a, &b, &c), 0);
    // Folds the three parts into one number, so 7, 1 and 1 give 711.
    EXPECT_EQ(a * 100 + b * 10 + c, 711);
    EXPECT_EQ(ext->hdr.version(ext, &a, &b, &c), 0);
    EXPECT_EQ(a * 100 + b * 10 + c, 100);
}

}  // namespace
