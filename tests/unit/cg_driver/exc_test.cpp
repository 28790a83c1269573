// The kernel's exception service and the file extension, without a
// compiler: handlers belong to the thread that registered them, resume only
// where the test saved a context, and pass on when asked to; qkfileio never
// follows a symbolic link.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cgd_fixture.h"
#include "qkexc.h"
#include "qkfileio.h"
#include "qkhost.h"

namespace {

struct Ctx {
    sigjmp_buf jb;
    QKStatus code = 0;
    int calls = 0;
};

int resumeHandler(QKExcService *svc, void *c, QKStatus code, void *) {
    auto *ctx = static_cast<Ctx *>(c);
    ctx->code = code;
    ctx->calls++;
    svc->resume(svc, ctx->jb, 1);
    return QKEXC_PASS;
}

// Read at run time, so the compiler cannot see the faults coming.
int *volatile g_null = nullptr;
volatile int g_divisor = 0;

__attribute__((noinline, no_sanitize("undefined"))) void fault() { *g_null = 1; }

// An integer division the compiler cannot fold away.
__attribute__((noinline)) int divide(int a) {
    int d = g_divisor, r;
    asm volatile("cltd; idivl %2" : "=a"(r) : "a"(a), "r"(d) : "edx");
    return r;
}

TEST(ExcService, HandlerResumesAtTheSavedContext) {
    QKExcService *svc = qkExcService();
    Ctx ctx;
    void *reg = svc->registerHandler(svc, resumeHandler, &ctx);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(svc->ownedByCaller(svc, reg), 1);
    volatile int reached = 0;
    if (sigsetjmp(ctx.jb, 1) == 0) {
        fault();
        reached = 1;
    }
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(ctx.code, QKEXC_ACCESS);
    if (sigsetjmp(ctx.jb, 1) == 0) g_divisor = divide(1);
    EXPECT_EQ(ctx.code, QKEXC_INTDIV);
    EXPECT_EQ(ctx.calls, 2) << "the second fault after a resumption reaches the handler again";
    EXPECT_EQ(svc->unregisterHandler(svc, reg), QK_OK);
    EXPECT_EQ(svc->unregisterHandler(svc, reg), QK_E_INVALIDARG) << "a registration is withdrawn once";
    EXPECT_EQ(svc->unregisterHandler(svc, nullptr), QK_E_INVALIDARG);
    int local = 0;
    EXPECT_EQ(svc->unregisterHandler(svc, &local), QK_E_INVALIDARG) << "an address that is no registration";
}

TEST(ExcService, RegistrationsBelongToTheirThread) {
    QKExcService *svc = qkExcService();
    Ctx ctx;
    void *reg = nullptr;
    std::thread([&] { reg = svc->registerHandler(svc, resumeHandler, &ctx); }).join();
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(svc->ownedByCaller(svc, reg), 0) << "made on a thread that has ended";
    // A new thread never receives the registration of one that ended.
    int owned = -1;
    std::thread([&] { owned = svc->ownedByCaller(svc, reg); }).join();
    EXPECT_EQ(owned, 0);
    EXPECT_EQ(svc->unregisterHandler(svc, reg), QK_OK) << "withdrawn from another thread";
}

TEST(ExcService, NewestHandlerOfTheThreadIsCalled) {
    QKExcService *svc = qkExcService();
    Ctx outer, inner;
    void *r1 = svc->registerHandler(svc, resumeHandler, &outer);
    void *r2 = svc->registerHandler(svc, resumeHandler, &inner);
    ASSERT_TRUE(r1 && r2);
    if (sigsetjmp(inner.jb, 1) == 0) fault();
    EXPECT_EQ(inner.calls, 1);
    EXPECT_EQ(outer.calls, 0);
    svc->unregisterHandler(svc, r2);
    if (sigsetjmp(outer.jb, 1) == 0) fault();
    EXPECT_EQ(outer.calls, 1);
    svc->unregisterHandler(svc, r1);
}

// The run paths save their contexts without the signal mask: after each
// resumption the thread has the mask it had when the exception was raised
// (nothing left blocked by the signal's delivery, a signal the thread had
// blocked itself still blocked), so its next exception reaches the handler
// again, on the calling thread and on threads of their own.
TEST(ExcService, ResumingAtAContextSavedWithoutTheMaskKeepsTheThreadsMask) {
    QKExcService *svc = qkExcService();
    struct Case {
        bool ownthread;
        bool blockusr2;  // SIGUSR2 blocked by the thread before the faults
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "own thread " << c.ownthread << ", SIGUSR2 blocked " << c.blockusr2);
        auto faults = [&] {
            sigset_t orig, usr2, before, after;
            pthread_sigmask(SIG_SETMASK, nullptr, &orig);
            sigemptyset(&usr2);
            sigaddset(&usr2, SIGUSR2);
            pthread_sigmask(c.blockusr2 ? SIG_BLOCK : SIG_UNBLOCK, &usr2, nullptr);
            pthread_sigmask(SIG_SETMASK, nullptr, &before);
            Ctx ctx;
            void *reg = svc->registerHandler(svc, resumeHandler, &ctx);
            ASSERT_NE(reg, nullptr);
            for (int i = 0; i < 3; i++) {
                if (sigsetjmp(ctx.jb, 0) == 0) fault();
                if (sigsetjmp(ctx.jb, 0) == 0) g_divisor = divide(1);
            }
            pthread_sigmask(SIG_SETMASK, nullptr, &after);
            svc->unregisterHandler(svc, reg);
            pthread_sigmask(SIG_SETMASK, &orig, nullptr);
            EXPECT_EQ(ctx.calls, 6) << "every exception after a resumption reaches the handler";
            EXPECT_EQ(ctx.code, QKEXC_INTDIV);
            for (int sig : {SIGSEGV, SIGFPE, SIGBUS, SIGILL, SIGUSR2, SIGINT})
                EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << "signal " << sig;
        };
        if (c.ownthread)
            std::thread(faults).join();
        else
            faults();
    }
}

int passHandler(QKExcService *, void *c, QKStatus code, void *) {
    auto *ctx = static_cast<Ctx *>(c);
    ctx->code = code;
    ctx->calls++;
    return QKEXC_PASS;
}

// A handler that passes hands the exception to the thread's handler before
// it (the procedure step's, under a library's handler of its runs): the
// process goes on.
TEST(ExcService, PassedExceptionReachesTheOlderHandler) {
    QKExcService *svc = qkExcService();
    Ctx outer, middle, inner;
    void *r1 = svc->registerHandler(svc, resumeHandler, &outer);
    void *r2 = svc->registerHandler(svc, passHandler, &middle);
    void *r3 = svc->registerHandler(svc, passHandler, &inner);
    ASSERT_TRUE(r1 && r2 && r3);
    volatile int reached = 0;
    if (sigsetjmp(outer.jb, 1) == 0) {
        fault();
        reached = 1;
    }
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(inner.calls, 1);
    EXPECT_EQ(middle.calls, 1);
    EXPECT_EQ(outer.calls, 1);
    EXPECT_EQ(outer.code, QKEXC_ACCESS);
    // A withdrawn handler in between is skipped.
    svc->unregisterHandler(svc, r2);
    if (sigsetjmp(outer.jb, 1) == 0) g_divisor = divide(1);
    EXPECT_EQ(inner.calls, 2);
    EXPECT_EQ(middle.calls, 1);
    EXPECT_EQ(outer.code, QKEXC_INTDIV);
    svc->unregisterHandler(svc, r3);
    svc->unregisterHandler(svc, r1);
}

// Calls itself until the stack runs out; each frame keeps a block of its
// own so the recursion is neither folded into a loop nor kept short.
__attribute__((noinline)) int descend(int n) {
    volatile char block[512];
    block[0] = static_cast<char>(n);
    return descend(n + 1) + block[0];
}

// On a thread of a small stack: a recursion that runs out of stack is told
// by its own code, an invalid access elsewhere on the same thread keeps the
// access code, and the thread goes on after both.
TEST(ExcService, StackOverflowHasItsOwnCode) {
    struct Seen {
        QKStatus overflow = 0, access = 0;
        int calls = 0;
    } seen;
    auto body = [](void *arg) -> void * {
        auto *out = static_cast<Seen *>(arg);
        QKExcService *svc = qkExcService();
        Ctx ctx;
        void *reg = svc->registerHandler(svc, resumeHandler, &ctx);
        if (!reg) return nullptr;
        if (sigsetjmp(ctx.jb, 1) == 0) g_divisor = descend(0);
        out->overflow = ctx.code;
        if (sigsetjmp(ctx.jb, 1) == 0) fault();
        out->access = ctx.code;
        out->calls = ctx.calls;
        svc->unregisterHandler(svc, reg);
        return nullptr;
    };
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    pthread_t th;
    ASSERT_EQ(pthread_create(&th, &attr, +body, &seen), 0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.overflow, QKEXC_STACK);
    EXPECT_EQ(seen.access, QKEXC_ACCESS);
}

TEST(ExcService, FloatingPointFlags) {
    QKExcService *svc = qkExcService();
    svc->fpClear();
    EXPECT_EQ(svc->fpPending(), 0);
    volatile double z = 0.0;
    volatile double r = 1.0 / z;
    (void)r;
    EXPECT_EQ(svc->fpPending(), 1);
    svc->fpClear();
    EXPECT_EQ(svc->fpPending(), 0);
}

TEST(ExcService, KernelHandleOffersIt) {
    QKHandle *h = qkHostStart(nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->exceptions, qkExcService());
    qkHostStop(h);
}

class FileIO : public ::testing::Test {
protected:
    QKHandle *h = nullptr;
    QKFileIOInterface *fio = nullptr;
    std::filesystem::path dir;
    void SetUp() override {
        h = qkHostStart(nullptr);
        ASSERT_NE(h, nullptr);
        fio = static_cast<QKFileIOInterface *>(h->loadExtension(h, U"qkfileio", 8, nullptr));
        ASSERT_NE(fio, nullptr);
        char tmpl[] = "/tmp/cgfioXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (fio) fio->hdr.release(fio);
        if (h) qkHostStop(h);
        std::filesystem::remove_all(dir);
    }
    QKFile *open(const std::filesystem::path &p, QKStatus *st) {
        std::string s = p.string();
        std::u32string w(s.begin(), s.end());
        return fio->open(fio, w.data(), w.size(), QKFIO_WRITE, QKFIO_REPLACE, st);
    }
};

TEST_F(FileIO, WritesAndRefusesLinksAndBadNames) {
    QKStatus st = 1;
    QKFile *f = open(dir / "a.txt", &st);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(st, QK_OK);
    EXPECT_GE(fio->fd(f), 0);
    EXPECT_EQ(fio->write(f, "hello", 5), QK_OK);
    EXPECT_EQ(fio->close(f), QK_OK);
    std::ifstream in(dir / "a.txt");
    std::string got;
    in >> got;
    EXPECT_EQ(got, "hello");
    std::filesystem::create_symlink(dir / "a.txt", dir / "link.txt");
    EXPECT_EQ(open(dir / "link.txt", &st), nullptr);
    EXPECT_EQ(st, QKFIO_E_OPEN);
    const QKChar withnul[] = {U'a', 0, U'b'};
    EXPECT_EQ(fio->open(fio, withnul, 3, QKFIO_WRITE, QKFIO_REPLACE, &st), nullptr);
    EXPECT_EQ(st, QK_E_INVALIDARG);
    EXPECT_EQ(fio->open(fio, withnul, 0, QKFIO_WRITE, QKFIO_REPLACE, &st), nullptr);
    EXPECT_EQ(fio->open(fio, withnul, 1, 7, 0, &st), nullptr);
    EXPECT_EQ(fio->close(nullptr), QK_OK);
}

}  // namespace
