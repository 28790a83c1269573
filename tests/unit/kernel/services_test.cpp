// Tests of the loader, name-value items, numbered services and named locks.
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kernel_fixture.h"
#include "qkservices.h"

namespace {

// Checks what the kernel handle does when it loads and releases extensions, reads and sets named
// items, answers numbered services and shares locks by name. The loader tests start the host with
// a table of one built-in and a module folder found relative to QK_MODULE_DIR, or to build/lib
// when that is unset. They follow the module's life through items that the module itself
// increments in the kernel; the built-in counts its destroys in a global instead, because that
// count is read after the host has stopped.
std::string testModuleDir() {
    const char *lib = std::getenv("QK_MODULE_DIR");
    return std::string(lib ? lib : "build/lib") + "/../testmod";
}

// Any failure reads as 0, so a counter the module has not yet set, such as the destroys before the
// first one, compares equal to 0.
int64_t item(QKHandle *h, const char *name) {
    std::u32string n = W(name);
    int64_t v = -1;
    size_t size = sizeof v;
    if (h->nameValueGet(h, n.data(), n.size(), QK_NV_INT, &v, &size) != QK_OK) return 0;
    return v;
}

void *load(QKHandle *h, const char32_t *name) {
    return h->loadExtension(h, name, std::char_traits<char32_t>::length(name), nullptr);
}

QKStatus releaseRec(void *rec) {
    auto *hdr = static_cast<QKExtHeader *>(rec);
    return hdr->release(rec);
}

// A built-in whose destroys are counted outside the kernel.
int builtinDestroys = 0;
QKStatus countDestroy(void *rec) {
    builtinDestroys++;
    delete static_cast<QKExtHeader *>(rec);
    return QK_OK;
}
// release is left unset here; the loader is expected to fill it in, which the built-in test
// checks. countDestroy frees the record.
void *makeCounted(QKHandle *, QKJournal *) {
    auto *hdr = new QKExtHeader{};
    hdr->tag = QK_EXT_TAG;
    hdr->destroy = countDestroy;
    return hdr;
}
const QKBuiltinExt kBuiltins[] = {{"qkkcounted", makeCounted}};

class LoaderTest : public KernelTest {
protected:
    // Replaces the base SetUp, since the built-in table and the folder are given when the host
    // starts; the 1 is the number of rows in kBuiltins.
    void SetUp() override { start(kBuiltins, 1, testModuleDir().c_str()); }
};

TEST_F(LoaderTest, ModuleOpenedOnceSameRecordDestroyedAtLastRelease) {
    void *a = load(h, U"qkktestext");
    ASSERT_NE(a, nullptr) << "module folder " << testModuleDir();
    void *b = load(h, U"qkktestext");
    EXPECT_EQ(a, b);
    EXPECT_EQ(item(h, "qkktestext.entries"), 1);
    // ping follows the header, which takes words 0 to 9, so the record read as an array of
    // pointers holds it at index 10.
    auto ping = reinterpret_cast<int (*)(void *)>(static_cast<void **>(a)[10]);
    EXPECT_EQ(ping(a), 42);
    // Two loads gave one record with two references: the first release destroys nothing, the
    // second runs destroy.
    EXPECT_EQ(releaseRec(a), QK_OK);
    EXPECT_EQ(item(h, "qkktestext.destroys"), 0);
    EXPECT_EQ(releaseRec(b), QK_OK);
    EXPECT_EQ(item(h, "qkktestext.destroys"), 1);
    // Loaded afresh after the last release.
    void *c = load(h, U"qkktestext");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(item(h, "qkktestext.entries"), 2);
    // A release of something the loader never handed out is refused.
    QKExtHeader bogus{};
    EXPECT_EQ(static_cast<QKExtHeader *>(c)->release(&bogus), QK_E_INVALIDARG);
    releaseRec(c);
}

TEST_F(LoaderTest, UnknownAndBadNamesGiveNull) {
    const char32_t *names[] = {U"nosuchext", U"../lib/qkktestext", U"qkk test", U"a/b", U""};
    for (const char32_t *n : names) EXPECT_EQ(load(h, n), nullptr);
    EXPECT_EQ(h->loadExtension(h, nullptr, 5, nullptr), nullptr);
    // A length shorter than the text names a prefix only.
    EXPECT_EQ(h->loadExtension(h, U"qkktestextXYZ", 9, nullptr), nullptr);
}

TEST_F(LoaderTest, BuiltinsFirstAndStopDestroysLiveExtensions) {
    builtinDestroys = 0;
    void *a = load(h, U"qkkcounted");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(load(h, U"qkkcounted"), a);
    EXPECT_NE(static_cast<QKExtHeader *>(a)->release, nullptr);
    stop(); // two references still held
    // One destroy for the record, not one for each of the two references.
    EXPECT_EQ(builtinDestroys, 1);
}

class NameValueTest : public KernelTest {};

TEST_F(NameValueTest, GetAndSet) {
    // The bytes c3 a9 are one character in UTF-8, so the item has 5 characters, and at 4 bytes
    // each its size is 20 with no terminator.
    setenv("QKK_TEST_ENV", "h\xc3\xa9llo", 1);
    unsetenv("QKK_TEST_ABSENT");
    ASSERT_EQ(qkHostSetInt(h, "qkbug.RNGSEED", 1234), QK_OK);
    ASSERT_EQ(qkHostSetText(h, "Host.Text", "abc"), QK_OK);
    ASSERT_EQ(qkHostSetHandle(h, "QKLOCKDOWN.HANDLE", h), QK_OK);
    ASSERT_EQ(qkHostSetDouble(h, "Host.Double", 2.5), QK_OK);

    struct Case {
        const char *name;
        int kind;
        bool withBuffer;
        size_t room;
        QKStatus want;
        size_t wantSize;
    };
    // When the value is read, or the buffer is missing or too short, the size comes back as the
    // bytes the value takes: 20 for the environment text, 12 for abc. On a wrong kind or an absent
    // item it stays as passed in, so the row's room appears again as 64, 8 or 0.
    const Case cases[] = {
        {"OSENV.QKK_TEST_ENV", QK_NV_WTEXT, false, 0, QK_E_NVSIZE, 20},
        {"OSENV.QKK_TEST_ENV", QK_NV_WTEXT, true, 64, QK_OK, 20},
        {"OSENV.QKK_TEST_ENV", QK_NV_WTEXT, true, 8, QK_E_NVSIZE, 20},
        {"OSENV.QKK_TEST_ENV", QK_NV_INT, true, 8, 0x803FC264u, 8},
        {"OSENV.QKK_TEST_ABSENT", QK_NV_WTEXT, false, 0, QK_E_NVABSENT, 0},
        {"OSENV.", QK_NV_WTEXT, false, 0, QK_E_NVABSENT, 0},
        {"no.such.item", QK_NV_INT, true, 8, QK_E_NVABSENT, 8},
        {"qkbug.RNGSEED", QK_NV_INT, true, 8, QK_OK, 8},
        {"qkbug.RNGSEED", QK_NV_INT, false, 0, QK_E_NVSIZE, 8},
        {"qkbug.RNGSEED", QK_NV_WTEXT, true, 64, 0x803FC264u, 64},
        {"Host.Text", QK_NV_WTEXT, true, 64, QK_OK, 12},
        {"QKLOCKDOWN.HANDLE", QK_NV_HANDLE, true, 8, QK_OK, 8},
        {"Host.Double", 2, true, 8, QK_OK, 8},
        {"qkbug.RNGSEED", 9, true, 8, QK_E_INVALIDARG, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::u32string n = W(c.name);
        QKChar buf[16] = {};
        size_t size = c.room;
        EXPECT_EQ(h->nameValueGet(h, n.data(), n.size(), c.kind, c.withBuffer ? buf : nullptr, &size), c.want);
        EXPECT_EQ(size, c.wantSize);
    }
    std::u32string n = W("OSENV.QKK_TEST_ENV");
    QKChar text[8];
    size_t size = sizeof text;
    ASSERT_EQ(h->nameValueGet(h, n.data(), n.size(), QK_NV_WTEXT, text, &size), QK_OK);
    EXPECT_EQ(std::u32string(text, size / 4), U"h\u00e9llo");
    int64_t seed = 0;
    // size still holds 20 from the text read, and must state the room of the new buffer before the
    // next get.
    size = 8;
    n = W("qkbug.RNGSEED");
    h->nameValueGet(h, n.data(), n.size(), QK_NV_INT, &seed, &size);
    EXPECT_EQ(seed, 1234);
    // Set through the handle (the session-encoding item passes size 0), then remove.
    n = W("QKNLS.RLX_SESSION_CEI");
    int64_t cei = 20;
    EXPECT_EQ(h->nameValueSet(h, n.data(), n.size(), QK_NV_INT, &cei, 0), QK_OK);
    EXPECT_EQ(item(h, "QKNLS.RLX_SESSION_CEI"), 20);
    EXPECT_EQ(h->nameValueSet(h, n.data(), n.size(), QK_NV_INT, nullptr, 0), QK_OK);
    EXPECT_EQ(h->nameValueGet(h, n.data(), n.size(), QK_NV_INT, &cei, &size), QK_E_NVABSENT);
    // An item set by name shadows the environment.
    qkHostSetText(h, "OSENV.QKK_TEST_ENV", "mine");
    n = W("OSENV.QKK_TEST_ENV");
    size = 0;
    EXPECT_EQ(h->nameValueGet(h, n.data(), n.size(), QK_NV_WTEXT, nullptr, &size), QK_E_NVSIZE);
    EXPECT_EQ(size, 16u);
}

class ServiceTest : public KernelTest {};

TEST_F(ServiceTest, UnsupportedNumbersSayNotSupported) {
    int64_t word = 0;
    for (int n : {-1, 0, 1, 3, 4, 7, 9, 10, 12, 13, 14, 22, 36, 39, 46, 47, 52, 60, 62, 63, 1000}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(h->service(h, n, &word, QK_SVC_FLAGS), QK_E_NOTSUPPORTED);
    }
    EXPECT_EQ(h->service(h, 16, &word, QK_SVC_FLAGS), QK_E_NOTSUPPORTED); // no sub-service flag
    EXPECT_EQ(h->render(h, nullptr, nullptr, nullptr), QK_E_NOTSUPPORTED);
}

// Service 20 hands out the stop-request word: 0 until the host asks the
// work to stop (not asked here: the word stays set for the process).
TEST_F(ServiceTest, StopWordIsHandedOutAndClear) {
    const volatile int32_t *word = nullptr;
    ASSERT_EQ(h->service(h, QK_SVC_STOPWORD, &word, 0), QK_OK);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(*word, 0);
    const volatile int32_t *again = nullptr;
    EXPECT_EQ(h->service(h, QK_SVC_STOPWORD, &again, 0), QK_OK);
    EXPECT_EQ(again, word);
    EXPECT_EQ(h->service(h, QK_SVC_STOPWORD, nullptr, 0), QK_E_INVALIDARG);
}

TEST_F(ServiceTest, DateTimeStatsSystemInfo) {
    double dt[2] = {0, 5};
    ASSERT_EQ(h->service(h, 16, dt, 0x10800000u), QK_OK);
    EXPECT_GT(dt[0] - dt[1], 2.0e9); // seconds since 1960: past 2023
    // 4.0e9 seconds is about 126 years, so the upper bound lies in 2086 and catches a result given
    // in milliseconds.
    EXPECT_LT(dt[0] - dt[1], 4.0e9);
    QKStatsRecord st{};
    ASSERT_EQ(h->service(h, 8, &st, QK_SVC_FLAGS), QK_OK);
    EXPECT_NE(st.clockNsec, 0u);
    // Zeroed so that a CPU pointer the service did not fill in stays null and fails the check
    // below.
    alignas(8) unsigned char info[400] = {};
    ASSERT_EQ(h->service(h, 16, info, 0x10200000u), QK_OK);
    const QKCpuInfo *cpu;
    std::memcpy(&cpu, info + QK_SYSINFO_CPU_OFFSET, sizeof cpu);
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->invalid, 0u);
    int64_t port = 7;
    EXPECT_EQ(h->service(h, 16, &port, 0x10001000u), QK_OK);
    EXPECT_EQ(h->service(h, 8, nullptr, QK_SVC_FLAGS), QK_E_INVALIDARG);
}

TEST_F(ServiceTest, FileSearchAndExit) {
    stop();
    int exitCode = -1;
    QKHostConfig cfg{};
    // A named string, because cfg.moduleDir points into it and a temporary would be gone before
    // the host starts.
    std::string dir = testModuleDir();
    cfg.moduleDir = dir.c_str();
    cfg.logSink = LogCapture::sink;
    cfg.logSinkCtx = &log;
    // Records the code and returns, which lets the test go on after service 17 asks for an exit.
    cfg.exitHook = [](void *ctx, int code) { *static_cast<int *>(ctx) = code; };
    cfg.exitHookCtx = &exitCode;
    h = qkHostStart(&cfg);
    std::u32string name = U"libqkktestext.so";
    QKChar buf[1024];
    size_t room = sizeof buf;
    // Lengths are in bytes, 4 for each character. The record holds the address of room, which
    // carries the buffer size in and the result's size out, so setting room alone changes the next
    // request.
    QKSvcSearch r{reinterpret_cast<const char *>(name.data()), name.size() * 4, reinterpret_cast<char *>(buf), &room, 0x10, 1};
    ASSERT_EQ(h->service(h, 15, &r, QK_SVC_FLAGS), QK_OK);
    std::string found = U8(buf, room / 4);
    EXPECT_NE(found.find("/testmod/libqkktestext.so"), std::string::npos) << found;
    room = 8;
    EXPECT_EQ(h->service(h, 15, &r, QK_SVC_FLAGS), QK_E_ROOM);
    // The size asked for includes a terminator, which the successful reply did not count: a path
    // of 30 characters needs 31 * 4 = 124 bytes.
    EXPECT_EQ(room, (found.size() + 1) * 4);
    name = U"libnosuchthing.so";
    // Assigning name may move its characters, so the record is built again with the new address
    // and length.
    r = {reinterpret_cast<const char *>(name.data()), name.size() * 4, reinterpret_cast<char *>(buf), &room, 0x30, 0};
    room = sizeof buf;
    EXPECT_EQ(h->service(h, 15, &r, QK_SVC_FLAGS), 0x803FC192u);
    // The exit code travels as the pointer value itself.
    EXPECT_EQ(h->service(h, 17, reinterpret_cast<void *>(intptr_t(3)), QK_SVC_FLAGS), QK_OK);
    EXPECT_EQ(exitCode, 3);
}

TEST(LockTest, OneLockPerNameAcrossThreads) {
    QKHandle *h = qkHostStart(nullptr);
    QKLock *a = h->createLock(h, U"RANDLOCK");
    QKLock *b = h->createLock(h, U"RANDLOCK");
    QKLock *c = h->createLock(h, U"OTHER");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // A plain long, not an atomic: without the lock, updates from the 4 threads could be lost and
    // the sum fall short of 4 * 10000.
    long counter = 0;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++)
        ts.emplace_back([&] {
            // Each thread opens the lock by name and gives up its own reference; the lock remains,
            // since a and b still hold it.
            QKLock *l = h->createLock(h, U"RANDLOCK");
            for (int i = 0; i < 10000; i++) {
                l->acquire(l);
                counter++;
                l->release(l);
            }
            l->destroy(l);
        });
    for (auto &t : ts) t.join();
    EXPECT_EQ(counter, 40000);
    a->destroy(a);
    QKLock *d = h->createLock(h, U"RANDLOCK"); // b still holds it
    EXPECT_EQ(d, b);
    qkHostStop(h); // frees the locks left
}

} // namespace
