// Binding of the function-manager appendage: the bind, the member open
// (72/16), the callback registrations and the finish (72/110) on a fake
// kernel whose services record their calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_kernel.h"
#include "kernel/proc/proc.h"
#include "modules/common/mcnfuncmgr.h"
#include "qkhost.h"
#include "qkxmldoc.h"

namespace {

// Records what each fake service was called with and holds the status it is to answer, so one bind
// can be checked from both sides. The fakes are plain functions without a context argument of the
// test's own, so they share the one global record. Building a FuncMgrKernel installs them and
// clears that record; a test therefore builds the kernel first, then sets the statuses, then runs
// bindZur and compares the order and the arguments. The last test uses none of this and binds
// against a started host.
struct Calls {
    std::vector<std::string> order;
    QKStatus bind = 0, open = 0, many = 0, one = 0;
    void *table[MCN_FUNCMGR_CALLBACKS] = {};
    int64_t count = -1;
    void *target = nullptr;
    intptr_t finishArgs[10] = {};
    QKStatus reported = 0;
    void *appRecord[110] = {};
    void *targetRecord[64] = {};
} calls;

// The name is read as exactly 8 bytes, blanks included, which is why the expected entry reads
// "[QORFM   ]"; a shorter name would be read past its end.
extern "C" QKStatus fakeBind(uint32_t id, const char *name, intptr_t mode, intptr_t) {
    calls.order.push_back("bind " + std::to_string(id) + " [" + std::string(name, 8) + "] " + std::to_string(mode));
    return calls.bind;
}
// Joins the two texts without a gap, so "N" and "N" show as "open NN". The short name is cut by
// its length field, not by a NUL.
extern "C" intptr_t fakeOpen(const char *a, intptr_t, const McnShortName *h, const char *b, intptr_t, intptr_t one,
                             void *) {
    calls.order.push_back(std::string("open ") + a + b + " " + std::string(h->text, h->len) + " " +
                          std::to_string(one));
    return calls.open;
}
extern "C" void **fakeRecord() { return calls.appRecord; }
// Copies the full table, whatever count says, so the words can be checked after the bind has
// returned; count is kept apart to be compared on its own.
extern "C" QKStatus fakeMany(void **table, void *target, int64_t count, void *, uint64_t) {
    calls.order.push_back("callbacks");
    std::memcpy(calls.table, table, sizeof calls.table);
    calls.count = count;
    calls.target = target;
    return calls.many;
}
// Writes the handle even when it answers a failure status.
extern "C" QKStatus fakeOne(void *, uint64_t *handle, void *, uint64_t) {
    calls.order.push_back("callback");
    *handle = 4711;
    return calls.one;
}
// Answers its third argument, the status it was handed, so a bind that returns the finish's result
// ends with the registration's status.
extern "C" intptr_t fakeFinish(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6,
                               intptr_t a7, intptr_t a8, intptr_t a9, intptr_t a10) {
    calls.order.push_back("finish");
    intptr_t v[10] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    std::memcpy(calls.finishArgs, v, sizeof v);
    return a3;
}
// Answers 0 whatever the status, so a failure seen by the caller cannot have come from here.
extern "C" intptr_t fakeReport(void *, QKStatus st) {
    calls.order.push_back("report");
    calls.reported = st;
    return 0;
}

// The fake kernel with the services the bind reaches.
struct FuncMgrKernel : FakeKernel {
    FuncMgrKernel() {
        set(0, 84, reinterpret_cast<void *>(fakeBind));
        set(72, 16, reinterpret_cast<void *>(fakeOpen));
        set(72, 107, reinterpret_cast<void *>(fakeRecord));
        set(72, 110, reinterpret_cast<void *>(fakeFinish));
        set(0, 77, reinterpret_cast<void *>(fakeMany));
        set(0, 76, reinterpret_cast<void *>(fakeOne));
        set(39, 130, reinterpret_cast<void *>(fakeReport));
        // The reset must come before the link in word 101, which it would null again, and before a
        // test sets its statuses, which it would wipe.
        calls = Calls{};
        calls.appRecord[101] = calls.targetRecord;
    }
};

// The fifth, sixth and seventh arguments (0, 5, 0x4FF) are the ones the success test finds again
// at the finish, in places 1, 0 and 6.
intptr_t bindZur() {
    static const McnShortName zur{3, "ZUR"};
    char result[16] = {};
    return mcn_bindfuncmgr("N", "N", 0, 0, 0, 5, 0x4FF, &zur, 5, result);
}

}  // namespace

TEST(FuncMgr, SuccessfulBindRegistersAndFinishesWithStatusZero) {
    FuncMgrKernel fk;
    EXPECT_EQ(bindZur(), 0);
    EXPECT_EQ(calls.order, (std::vector<std::string>{"bind 196680 [QORFM   ] 1", "open NN ZUR 1", "callbacks",
                                                     "callback", "finish"}));
    EXPECT_EQ(calls.finishArgs[0], 5);      // f
    EXPECT_EQ(calls.finishArgs[1], 0);      // e
    EXPECT_EQ(calls.finishArgs[2], 0);      // the registration's status
    EXPECT_EQ(calls.finishArgs[6], 0x4FF);  // g
    EXPECT_EQ(calls.count, MCN_FUNCMGR_CALLBACKS);
    // The target is not passed in by the test: it is reached through word 101 of the record that
    // service 72/107 hands out.
    EXPECT_EQ(calls.target, calls.targetRecord);
    // Word 47 starts as null, so 4711 can only be the handle that fakeOne wrote.
    EXPECT_EQ(reinterpret_cast<intptr_t>(calls.targetRecord[47]), 4711);
}

TEST(FuncMgr, TableHasItsNullWordsAndServicesElsewhere) {
    FuncMgrKernel fk;
    ASSERT_EQ(bindZur(), 0);
    const std::vector<int> nulls{9, 33, 43, 47, 49, 50, 56, 68};
    int services = 0;
    for (int w = 0; w < MCN_FUNCMGR_CALLBACKS; ++w) {
        bool isNull = std::find(nulls.begin(), nulls.end(), w) != nulls.end();
        EXPECT_EQ(calls.table[w] == nullptr, isNull) << "word " << w;
        services += calls.table[w] != nullptr;
    }
    // 61 services and the 8 null words make 69, so the last word, 68, is null and word 67 is the
    // last service.
    EXPECT_EQ(services, 61);
    EXPECT_EQ(calls.table[0], reinterpret_cast<void *>(hostSvc76_9));
    EXPECT_EQ(calls.table[67], reinterpret_cast<void *>(hostSvc95_66));
}

TEST(FuncMgr, FailuresAndWhatTheyCall) {
    struct Case {
        const char *name;
        QKStatus bind, open, many, one;
        intptr_t result;
        std::vector<std::string> order;
    };
    const QKStatus noApp = 0x803FC3F3u;
    const std::vector<Case> cases{
        // No appendage: the bind's status, and nothing of sub-table 72 runs.
        {"bind fails", noApp, 0, 0, 0, static_cast<intptr_t>(noApp), {"bind 196680 [QORFM   ] 1"}},
        {"open fails", 0, 0, 0, 0, 77, {"bind 196680 [QORFM   ] 1", "open NN ZUR 1"}},
        {"table refused", 0, 0, 0x803FC009u, 0, static_cast<intptr_t>(0x803FC009u),
         {"bind 196680 [QORFM   ] 1", "open NN ZUR 1", "callbacks", "report", "finish"}},
        {"callback refused", 0, 0, 0, 0x803FC002u, static_cast<intptr_t>(0x803FC002u),
         {"bind 196680 [QORFM   ] 1", "open NN ZUR 1", "callbacks", "callback", "report", "finish"}},
    };
    for (const Case &c : cases) {
        // A new kernel for each row clears the order and statuses left by the row before.
        FuncMgrKernel fk;
        calls.bind = c.bind;
        // This row is picked by name and its open status set to 77 here. The bind then answers 77
        // with neither report nor finish, while a refused registration runs both.
        calls.open = c.name == std::string("open fails") ? 77 : c.open;
        calls.many = c.many;
        calls.one = c.one;
        // The expected statuses are widened from unsigned values, so on a 64-bit platform
        // 0x803FC009 stays positive and a sign-extended result would not match.
        EXPECT_EQ(bindZur(), c.result) << c.name;
        EXPECT_EQ(calls.order, c.order) << c.name;
    }
}

// The stand-in kernel's own function manager: the bind succeeds, the
// record it hands out is a document context the document service takes,
// and its other slots are not supported.
TEST(FuncMgr, BindsTheKernelsFunctionManager) {
    QKHostConfig cfg{};
    cfg.size = sizeof cfg;
    QKHandle *h = qkHostStart(&cfg);
    ASSERT_NE(h, nullptr);
    qkk::ProcState *ps = qkk::procState(qkk::K(h));
    ASSERT_NE(ps, nullptr);
    // Points the thunks at the started host's own vector; bindZur and the hostXml calls below go
    // through it.
    mcn_main(ps->hv, 1);
    EXPECT_EQ(bindZur(), 0);
    void *first = reinterpret_cast<void *>(hostSvc72_107());
    auto *ctx = reinterpret_cast<QKXmlContext *>(hostSvc72_107());
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(static_cast<void *>(ctx), first); // each call a context of its own
    QKXmlItem *item = nullptr;
    const intptr_t id = hostXmlOpen(&item, ctx, QKXML_MODE_DOCUMENT);
    EXPECT_NE(id, 0);
    EXPECT_EQ(hostXmlPutInt(item, 7, -1, "n", int64_t{1}), 0);
    EXPECT_EQ(reinterpret_cast<void *>(hostXmlRoot(static_cast<int64_t>(id), ctx)), static_cast<void *>(item));
    EXPECT_EQ(hostXmlFree(ctx), 0);
    // The same id and context found the item one step earlier, so the null shows that the free
    // ended the document.
    EXPECT_EQ(reinterpret_cast<void *>(hostXmlRoot(static_cast<int64_t>(id), ctx)), nullptr);
    EXPECT_EQ(static_cast<QKStatus>(hostSvc72_31()), QK_E_NOTSUPPORTED);
    // The vector is detached before its host stops, so the thunks do not keep a pointer into a
    // stopped kernel.
    mcn_main(nullptr, 0);
    qkHostStop(h);
}
