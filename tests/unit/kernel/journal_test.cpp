// Tests of journals, log-line heads and status codes turned into texts
// through a message-table extension (a stand-in served as a built-in).
#include <cstdarg>
#include <thread>

#include "kernel_fixture.h"

namespace {

// A stand-in message table for group 25, shaped like the real ones: the
// interface record's word 10 is GetQKMessage.
struct FakeTable {
    // Must stay ahead of getMessage, which is found by its place in the record; a field put
    // between them would move it.
    QKExtHeader hdr;
    QKStatus (*getMessage)(void *, int32_t, const QKChar **, const char **);
};

// Counts fakeDestroy calls. It outlives each test, so SetUp sets it back to zero.
int fakeDestroys = 0;

// Hands out pointers into a static array, so the texts stay valid after the call and the caller
// frees nothing.
QKStatus fakeGet(void *rec, int32_t num, const QKChar **text, const char **types) {
    static const QKChar *const texts[] = {
        U"name: qkcmp", U"Run-time exception occurred", U"Variable %.*hS is %i and %.10g.",
        U"Function %.*S at line %li.", U"%s is not \u00e9 %hs"};
    if (!rec) return QK_E_INVALIDARG;
    // The upper bound follows the five texts above and has to grow with them.
    if (num < 0 || num > 4) {
        *text = nullptr;
        return QK_E_MSGNOTFOUND;
    }
    *text = texts[num];
    // The caller may pass null when it does not want the types.
    if (types) *types = "";
    return QK_OK;
}

// The record was made with new as a FakeTable, so it has to be deleted as that type.
QKStatus fakeDestroy(void *rec) {
    fakeDestroys++;
    delete static_cast<FakeTable *>(rec);
    return QK_OK;
}

// The caller owns the new record and gives it back through hdr.destroy.
void *fakeLorrim(QKHandle *, QKJournal *) {
    auto *t = new FakeTable{};
    t->hdr.tag = QK_EXT_TAG;
    t->hdr.destroy = fakeDestroy;
    t->getMessage = fakeGet;
    return t;
}

// The count is passed by hand as 1 in SetUp, so a second entry needs a change there too.
const QKBuiltinExt kFakeTables[] = {{"lorrim", fakeLorrim}};

// Splits the group around the fixed bits: group / 32 goes to bit 24 and up, group % 32 to bit 11
// and up. Group 574, message 3 gives 17 and 30, hence 0x91FFF003. The message must stay below 2048
// or it runs into the group.
constexpr QKStatus code(uint32_t group, uint32_t msg) {
    return 0x80FF0000u | ((group / 32) << 24) | ((group % 32) << 11) | msg;
}

QKStatus statusToJnl(QKJournal *j, int level, QKStatus c, ...) {
    va_list ap;
    va_start(ap, c);
    QKStatus st = j->statusToJnl(j, level, c, ap);
    va_end(ap);
    return st;
}

// The level puts no head on these lines: "%1zthree" sent at level 4 shows a single "ERROR: ",
// which comes from the directive.
QKStatus messageToJnl(QKJournal *j, int level, const char *fmt, ...) {
    std::u32string w = W(fmt);
    va_list ap;
    va_start(ap, fmt);
    QKStatus st = j->messageToJnl(j, level, w.data(), w.size(), ap);
    va_end(ap);
    return st;
}

// The arguments must match the message's directives in order and type, as nothing checks them at
// compile time.
std::string statusText(QKJournal *j, QKStatus c, ...) {
    QKChar buf[256];
    size_t n = 0;
    va_list ap;
    va_start(ap, c);
    QKStatus st = j->statusToBuf(j, c, buf, 256, &n, ap);
    va_end(ap);
    EXPECT_EQ(st, QK_OK);
    return U8(buf, n);
}

class JournalTest : public KernelTest {
protected:
    // Replaces the base SetUp instead of calling it, because the kernel must be started once, with
    // the fake table.
    void SetUp() override {
        fakeDestroys = 0;
        start(kFakeTables, 1, "/nonexistent");
        jnl = qkHostSessionLog(h);
    }
    // Belongs to the running kernel, so it must not be used after stop().
    QKJournal *jnl = nullptr;
};

TEST_F(JournalTest, StatusTextsAndHeads) {
    EXPECT_EQ(statusToJnl(jnl, 4, code(25, 1)), QK_OK);
    statusToJnl(jnl, 3, code(25, 2), (int64_t)3, "abc", 7, 0.25);
    statusToJnl(jnl, 2, code(25, 3), (int64_t)4, U"FUNC", (int64_t)12);
    // Levels 4, 3 and 2 give the three heads; 1 and 0 give none.
    statusToJnl(jnl, 1, code(25, 4), U"x", "y");
    statusToJnl(jnl, 0, code(25, 1));
    // Past the end of the table, so fakeGet answers QK_E_MSGNOTFOUND and the line shows the code
    // itself.
    statusToJnl(jnl, 4, code(25, 511));
    // Decodes as 12 * 32 + 30 = 414 for the group, with the low eleven bits giving message 16.
    statusToJnl(jnl, 4, 0x8C7FF010u);
    statusToJnl(jnl, 2, QK_E_NOTSUPPORTED);
    std::vector<std::string> want = {
        "ERROR: Run-time exception occurred",
        "WARNING: Variable abc is 7 and 0.25.",
        "NOTE: Function FUNC at line 12.",
        "x is not \xc3\xa9 y",
        "Run-time exception occurred",
        "ERROR: Unknown status code 0x80FFC9FF (group 25, message 511).",
        "ERROR: Unknown status code 0x8C7FF010 (group 414, message 16).",
        "NOTE: The service is not supported by this kernel.",
    };
    EXPECT_EQ(lines(), want);
    // Into a buffer: no head.
    EXPECT_EQ(statusText(jnl, code(25, 2), (int64_t)1, "q", 1, 1.0), "Variable q is 1 and 1.");
    // The table is loaded once and destroyed when the kernel stops.
    stop();
    // Can be checked only after stop(). TearDown stops again, which does nothing because h is null
    // by then.
    EXPECT_EQ(fakeDestroys, 1);
}

TEST_F(JournalTest, MissingMessageExtensionStillPrints) {
    stop();
    start(nullptr, 0, "/nonexistent");
    // The jnl taken in SetUp went away with the first kernel, so the log is fetched anew.
    QKJournal *j = qkHostSessionLog(h);
    statusToJnl(j, 4, code(25, 1));
    statusToJnl(j, 4, code(574, 3));
    EXPECT_EQ(lines(), (std::vector<std::string>{"ERROR: Unknown status code 0x80FFC801 (group 25, message 1).",
                                                 "ERROR: Unknown status code 0x91FFF003 (group 574, message 3)."}));
}

TEST_F(JournalTest, BufferedParentAndTrace) {
    QKJournalParams bp{sizeof bp, QK_JNL_BUFFERED, nullptr};
    QKJournal *buffered = h->createJournal(h, &bp, nullptr, U"Thread Log");
    // Has no buffer flag of its own; its lines land in the parent's buffer and wait there.
    QKJournalParams cp{sizeof cp, 0, buffered};
    QKJournal *child = h->createJournal(h, &cp, nullptr, U"Child");
    QKJournal *plain = h->createJournal(h, nullptr, nullptr, U"Plain");
    messageToJnl(buffered, 0, "one %i", 1);
    messageToJnl(child, 0, "two");
    messageToJnl(plain, 4, "%1zthree");
    // Only the plain journal has reached the sink; "one 1" and "two" are still held.
    EXPECT_EQ(lines(), std::vector<std::string>{"ERROR: three"});
    EXPECT_EQ(qkHostFlushJournal(buffered), QK_OK);
    EXPECT_EQ(lines(), (std::vector<std::string>{"ERROR: three", "one 1", "two"}));
    // Trace lines go out unless bit 0 of the handle's flags is set.
    messageToJnl(plain, 1, "trace a");
    h->flags |= 1;
    messageToJnl(plain, 1, "trace b");
    h->flags &= ~1u;
    // Destroying a buffered journal delivers what it holds.
    messageToJnl(buffered, 0, "held");
    // The child goes first because it writes through its parent.
    child->destroy(child);
    buffered->destroy(buffered);
    plain->destroy(plain);
    // "trace b" is missing for good: it was dropped while the flag was set, not held back.
    EXPECT_EQ(lines(), (std::vector<std::string>{"ERROR: three", "one 1", "two", "trace a", "held"}));
    EXPECT_EQ(jnl->getLocale(jnl), h->defaultLocale);
    EXPECT_STREQ(h->defaultLocale->name, "en_US");
    EXPECT_EQ(h->defaultLocale->owner->handle, h);
    jnl->destroy(jnl); // the session log belongs to the kernel: nothing happens
    messageToJnl(jnl, 0, "still here");
    EXPECT_EQ(lines().back(), "still here");
}

TEST(SessionLogTest, DefaultSinkIsStandardOutputOneLineEach) {
    QKHandle *h = qkHostStart(nullptr);
    ASSERT_NE(h, nullptr);
    QKJournal *j = qkHostSessionLog(h);
    QKJournalParams bp{sizeof bp, QK_JNL_BUFFERED, nullptr};
    QKJournal *held = h->createJournal(h, &bp, nullptr, U"Held");
    // Capturing starts before the first message and is read after the kernel stops, since stopping
    // is what delivers the held line.
    testing::internal::CaptureStdout();
    messageToJnl(j, 2, "%3zfirst \u00e9");
    statusToJnl(j, 4, QK_E_NOMEM);
    messageToJnl(held, 0, "kept until stop");
    qkHostStop(h);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "NOTE: first \xc3\xa9\nERROR: Out of memory.\nkept until stop\n");
}

TEST_F(JournalTest, WorkerThreadBlocksStayWhole) {
    // Gives 6 * 5 * 300 = 9000 lines in all.
    constexpr int kThreads = 6, kLines = 300;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++)
        ts.emplace_back([&, t] {
            // Each thread fills a journal of its own, so one flush hands over exactly one round.
            QKJournalParams bp{sizeof bp, QK_JNL_BUFFERED, nullptr};
            QKJournal *j = h->createJournal(h, &bp, nullptr, U"Worker");
            for (int round = 0; round < 5; round++) {
                for (int i = 0; i < kLines; i++) messageToJnl(j, 0, "t%i r%i l%i", t, round, i);
                qkHostFlushJournal(j);
            }
            j->destroy(j);
        });
    for (auto &t : ts) t.join();
    auto got = lines();
    // Fatal, because the loops below index whole blocks and would run past the end of a shorter
    // list.
    ASSERT_EQ(got.size(), size_t(kThreads * 5 * kLines));
    // Every block of kLines lines comes from one thread and one round, in order.
    for (size_t b = 0; b < got.size(); b += kLines) {
        int t, r, l;
        // Takes the thread and round from the block's first line; the other lines are then held to
        // them. Blocks may come in any order.
        ASSERT_EQ(std::sscanf(got[b].c_str(), "t%d r%d l%d", &t, &r, &l), 3);
        for (int i = 0; i < kLines; i++) {
            char want[64];
            std::snprintf(want, sizeof want, "t%d r%d l%d", t, r, i);
            ASSERT_EQ(got[b + static_cast<size_t>(i)], want);
        }
    }
}

} // namespace
