// The text buffer of listings and reports: formatted pieces past the stack
// scratch, byte strings past the stack area, numbers without leading
// blanks, the first failure kept until the line is sent, and sending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmptext.h"
#include "qkhost.h"

namespace {

class Text : public ::testing::Test {
protected:
    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        // The sink must be in place before the host starts. It collects the lines in the fixture's
        // vector, where the tests look for what was sent.
        cfg.logSink = sink;
        cfg.logSinkCtx = &log;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        qkextent(h);
        ext = static_cast<QKStringInterface *>(h->loadExtension(h, U"qkstring", 8, nullptr));
        ASSERT_NE(ext, nullptr);
        pool = h->createPool(h, nullptr, nullptr, U"text test");
        CMPTEXTSETTINGS s{pool, ext, qkHostSessionLog(h), nullptr, nullptr};
        t = cmpText(&s);
        ASSERT_NE(t, nullptr);
    }
    // Takes things down in reverse: the text before the pool it was made with, then the extension,
    // and the host last because pool and extension came from it.
    void TearDown() override {
        cmpTextDestroy(t);
        pool->destroy(pool);
        ext->hdr.release(ext);
        Exported_QKHandle = nullptr;
        qkHostStop(h);
    }
    static void sink(void *c, const char *line, size_t len) {
        static_cast<std::vector<std::string> *>(c)->emplace_back(line, len);
    }
    // Reads the unsent text by its stored length, without relying on a terminator.
    std::u32string pending() const { return std::u32string(t->str->data, t->str->length); }

    QKHandle *h = nullptr;
    QKStringInterface *ext = nullptr;
    QKPool *pool = nullptr;
    CMPTEXT *t = nullptr;
    std::vector<std::string> log;
};

TEST_F(Text, FormattedPiecesOfAnyLength) {
    // 2047 and 2048 differ by one character around a power of two, where a fixed area would
    // overflow; 5000 is far past it.
    for (size_t n : {size_t{10}, size_t{2047}, size_t{2048}, size_t{5000}}) {
        cmpTextClear(t);
        std::u32string arg(n, U'x');
        EXPECT_EQ(cmpTextAppend(t, U"%.*ls", -1, static_cast<int64_t>(n), arg.c_str()), 0u) << n;
        EXPECT_EQ(pending(), arg) << n;
        EXPECT_EQ(cmpTextCheckRC(t), 0) << n;
    }
}

TEST_F(Text, NarrowStringsAndNumbers) {
    // 302 bytes must become 301 characters, because the last two bytes are the UTF-8 form of
    // U+00E9.
    std::string bytes(300, 'b');
    bytes += "\xC3\xA9";  // one character in two bytes
    EXPECT_EQ(cmpTextAppendStringNarrow(t, bytes.c_str(), -1), 0u);
    EXPECT_EQ(pending(), std::u32string(300, U'b') + U"\u00E9");
    cmpTextClear(t);
    // The pieces "-1", "0.5" and "1e+20" follow each other without a blank, which gives the
    // odd-looking text below.
    for (double v : {-1.0, 0.5, 1e20}) cmpTextAppendDouble(t, v);
    EXPECT_EQ(pending(), U"-10.51e+20");
    cmpTextPrependString(t, U"=", -1);
    EXPECT_EQ(pending().substr(0, 3), U"=-1");
}

TEST_F(Text, FirstFailureKeptUntilSent) {
    EXPECT_NE(cmpTextAppend(t, U"%hs", -1, "a"), QK_E_NOMEM);
    // The failure is set by hand, since running out of memory cannot be provoked here. A later
    // append that works must not clear it.
    t->status = static_cast<int32_t>(QK_E_NOMEM);
    cmpTextAppendString(t, U"more", -1);
    EXPECT_EQ(cmpTextCheckRC(t), static_cast<int32_t>(QK_E_NOMEM));
    cmpTextMessageToJnl(t, QK_LVL_PLAIN);
    // Sending resets the status, so a failure belongs to one line. The text itself was kept in
    // spite of it and arrives as "amore".
    EXPECT_EQ(cmpTextCheckRC(t), 0);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "amore");
    const size_t lines = log.size();
    EXPECT_EQ(cmpTextMessageToJnl(t, QK_LVL_PLAIN), 0) << "an empty buffer sends nothing";
    EXPECT_EQ(log.size(), lines);
    // Without a journal a flush keeps the text for a later one.
    cmpTextSetJnl(t, nullptr);
    cmpTextAppendString(t, U"kept", -1);
    cmpTextFlush(t, QK_LVL_PLAIN);
    EXPECT_EQ(pending(), U"kept");
    // With a journal set again, the same text goes out without being appended anew.
    cmpTextSetJnl(t, qkHostSessionLog(h));
    cmpTextFlush(t, QK_LVL_PLAIN);
    EXPECT_EQ(log.back(), "kept");
}

}  // namespace
