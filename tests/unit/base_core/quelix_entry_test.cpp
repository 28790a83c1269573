// The extension entry, interface record, version record, task list and
// global function-library container, against a fake kernel handle.
#include <gtest/gtest.h>

#include <cstring>

#include "base/client/qkclient.h"
#include "fakekernel.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"

namespace {

// Runs the extension entry and its interface functions against fake::Kernel, so that pools,
// references and failures can be counted. The Entry fixture installs the fake handle with qkextent
// before quelix builds the interface record, and ends that record before it puts the previous
// Exported_QKHandle back. Many tests follow a CMPGLIB container: getGlobalContainer adds a user,
// setLibraryPath or a matching libraryChanged replaces the current container, and a replaced one
// that still has users stays on the retired list until returnGlobalContainer drops the last.
class Entry : public ::testing::Test {
protected:
    fake::Kernel k;
    QUELIXIFACE *iface = nullptr;
    QKHandle *saved = nullptr;

    void SetUp() override {
        saved = Exported_QKHandle;
        qkextent(&k.h);
        iface = static_cast<QUELIXIFACE *>(quelix(nullptr, nullptr));
        ASSERT_NE(iface, nullptr);
    }
    void TearDown() override {
        // A test that destroys the record itself must set iface to null, or it would be destroyed
        // a second time here.
        if (iface) cmpRealDestroy(iface);
        Exported_QKHandle = saved;
    }
    QUELIXPRIV *priv() { return quelix_priv(iface); }
    void **words() { return reinterpret_cast<void **>(iface); }
};

// Checks the record by word position instead of member name, because the order is what is being
// fixed: word 9 is the private record and words 10 to 27 are the 18 functions listed below.
TEST_F(Entry, FreshRecordWords) {
    EXPECT_EQ(reinterpret_cast<uint64_t>(words()[0]), uint64_t(0x6F76656E));
    for (int w : {1, 2, 5, 7, 8}) EXPECT_EQ(words()[w], nullptr) << w;
    EXPECT_EQ(words()[3], reinterpret_cast<void *>(cmpGetReqVersion));
    EXPECT_EQ(words()[4], reinterpret_cast<void *>(cmpGetVersion));
    EXPECT_EQ(words()[6], reinterpret_cast<void *>(cmpRealDestroy));
    EXPECT_EQ(words()[9], priv());
    // Words 10-27 in contract order.
    void *expected[] = {
        (void *)getCmpFncFace,        (void *)setLibraryPath,     (void *)getGlobalContainer,
        (void *)getRetiredContainer,  (void *)returnGlobalContainer, (void *)libraryChanged,
        (void *)cmpTaskAdd,           (void *)cmpTaskRemove,      (void *)cmpTaskSetExiting,
        (void *)cmpTaskGetExiting,    (void *)getMacrosGCmp,      (void *)getGlobalPool,
        (void *)releaseSelfReference, (void *)createSelfReference, (void *)initializeQKCmp,
        (void *)terminateQKCmp,       (void *)initializeQKZund,   (void *)terminateQKZund,
    };
    for (int i = 0; i < 18; ++i) EXPECT_EQ(words()[10 + i], expected[i]) << 10 + i;
    ASSERT_NE(priv(), nullptr);
    EXPECT_EQ(k.pool(priv()->pool)->name, "QUELIX Pool");
    EXPECT_EQ(getGlobalPool(iface), priv()->pool);
    EXPECT_EQ(getMacrosGCmp(iface), priv()->macros);
    EXPECT_EQ(priv()->current, nullptr);
}

TEST_F(Entry, VersionQueries) {
    // Starting at -1 shows that the first call writes all three outputs; the answers are 7.1.1 and
    // then 1.0.1.
    int64_t a = -1, b = -1, c = -1;
    EXPECT_EQ(iface->hdr.reqVersion(iface, &a, &b, &c), QK_OK);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(iface->hdr.version(iface, &a, &b, &c), QK_OK);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 1);
}

TEST(EntryFailure, NoPoolOrNoMemoryGivesNull) {
    fake::Kernel k;
    QKHandle *saved = Exported_QKHandle;
    qkextent(&k.h);
    k.failPools = true;
    EXPECT_EQ(quelix(nullptr, nullptr), nullptr);
    k.failPools = false;
    k.failAllocAfter = 1;  // the interface record succeeds, the private record fails
    EXPECT_EQ(quelix(nullptr, nullptr), nullptr);
    // The second call did get its pool, so a count of 0 means that the failure path destroyed it
    // again.
    EXPECT_EQ(k.livePools("QUELIX Pool"), 0);
    Exported_QKHandle = saved;
}

TEST_F(Entry, DestroyWithNoContainerDestroysOnlyTheExtensionPool) {
    cmpRealDestroy(iface);
    iface = nullptr;
    // No container was asked for, so no container pool was made and the extension's pool is the
    // only one on record.
    ASSERT_EQ(k.pools.size(), 1u);
    EXPECT_FALSE(k.pools[0]->alive);
}

// Leaves two held containers on the retired list and a third, also held, as the current one.
// Destroying the record ends all three pools although no user gave a container back.
TEST_F(Entry, DestroyEndsCurrentAndRetiredContainers) {
    CMPGLIB *a = getGlobalContainer(iface);
    setLibraryPath(iface, "one", 3);  // a is held: retired
    CMPGLIB *b = getGlobalContainer(iface);
    setLibraryPath(iface, "two", 3);  // b retired
    getGlobalContainer(iface);
    ASSERT_NE(a, b);
    EXPECT_EQ(k.livePools("CMPGLIB Pool"), 3);
    cmpRealDestroy(iface);
    iface = nullptr;
    EXPECT_EQ(k.livePools("CMPGLIB Pool"), 0);
    EXPECT_EQ(k.livePools("QUELIX Pool"), 0);
}

TEST(VersionRecord, Fills208Bytes) {
    unsigned char buf[256];
    std::memset(buf, 0xCC, sizeof buf);
    EXPECT_EQ(qkvercn1(buf), 0);
    // The record is 26 eight-byte words, 208 bytes. The 48 bytes after it must keep the 0xCC fill,
    // so a write past the end shows.
    for (size_t i = QKVERCN1_SIZE; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xCC) << i;
    const char *const *w = reinterpret_cast<const char *const *>(buf);
    EXPECT_STREQ(w[4], "qkcmp");
    EXPECT_STREQ(w[6], "cmp");
    EXPECT_EQ(std::strlen(w[7]), 19u);
    EXPECT_STREQ(w[9], "version");
    EXPECT_STREQ(w[10], "::");
    EXPECT_GT(reinterpret_cast<const int64_t *>(buf)[3], 1600000000);  // build time
    for (int i = 17; i < 26; ++i) EXPECT_EQ(w[i], nullptr) << i;
}

TEST_F(Entry, SelfReferenceCycle) {
    releaseSelfReference(iface);  // none held: nothing
    EXPECT_EQ(k.refs["quelix"], 0);
    // 1 means that this call took the reference. 0 means that it did not, either because one is
    // already held, as in the next call, or because the load failed, as at the end of the test.
    EXPECT_EQ(createSelfReference(iface), 1);
    EXPECT_EQ(k.refs["quelix"], 1);
    EXPECT_EQ(createSelfReference(iface), 0);
    EXPECT_EQ(k.refs["quelix"], 1);
    releaseSelfReference(iface);
    EXPECT_EQ(k.refs["quelix"], 0);
    EXPECT_EQ(priv()->selfref, nullptr);
    EXPECT_EQ(createSelfReference(iface), 1);
    releaseSelfReference(iface);
    EXPECT_EQ(k.refs["quelix"], 0);
    // A load that fails holds nothing.
    k.missing.insert("quelix");
    EXPECT_EQ(createSelfReference(iface), 0);
    EXPECT_EQ(priv()->selfref, nullptr);
}

// Tasks are found by key in getCmpFncFace and cmpTaskRemove, but by number for the exiting flag,
// so two tasks may share the number 7 and are marked together. The local integers are never read;
// their addresses serve as distinct keys and faces.
TEST_F(Entry, TaskList) {
    int key1, key2, face1, face2;
    EXPECT_EQ(cmpTaskAdd(iface, &key1, 7, &face1), 0);
    EXPECT_EQ(cmpTaskAdd(iface, &key2, 7, &face2), 0);
    EXPECT_EQ(getCmpFncFace(iface, &key1), &face1);
    EXPECT_EQ(getCmpFncFace(iface, &key2), &face2);
    EXPECT_EQ(cmpTaskGetExiting(iface, 7), 0);
    EXPECT_EQ(cmpTaskSetExiting(iface, 7), 0);
    EXPECT_EQ(priv()->tasks->exiting, 1);
    EXPECT_EQ(priv()->tasks->next->exiting, 1);
    EXPECT_EQ(cmpTaskGetExiting(iface, 7), 1);
    EXPECT_EQ(cmpTaskSetExiting(iface, 8), 1);
    EXPECT_EQ(cmpTaskGetExiting(iface, 8), 0);
    EXPECT_EQ(cmpTaskRemove(iface, &key1), 0);
    EXPECT_EQ(getCmpFncFace(iface, &key1), nullptr);
    EXPECT_EQ(cmpTaskRemove(iface, &key1), 1);
    EXPECT_EQ(getCmpFncFace(iface, &key2), &face2);
    k.failAllocAfter = 0;
    EXPECT_EQ(cmpTaskAdd(iface, &key1, 9, nullptr), 1);
    k.failAllocAfter = -1;
    // The failed add left the list alone, with key2's task still at its head.
    EXPECT_EQ(priv()->tasks->key, &key2);
}

TEST_F(Entry, SamePathChangesNothing) {
    setLibraryPath(iface, "lib.a", 5);
    CMPGLIB *g = getGlobalContainer(iface);
    EXPECT_EQ(g->usecount, 1);
    // The container is held, so a real change of path would retire it; an equal path must leave
    // both the container and its count as they were.
    setLibraryPath(iface, "lib.a", 5);
    EXPECT_EQ(priv()->current, g);
    EXPECT_EQ(g->usecount, 1);
    EXPECT_EQ(std::string(g->path, g->pathlen), "lib.a");
}

TEST_F(Entry, HeldContainerIsRetiredAndEndsWithItsLastUser) {
    CMPGLIB *g = getGlobalContainer(iface);
    getGlobalContainer(iface);
    EXPECT_EQ(g->usecount, 2);
    setLibraryPath(iface, "other", 5);
    EXPECT_NE(priv()->current, g);
    EXPECT_EQ(g->retired, 1u);
    // A null argument asks for the first retired container, and a retired one asks for the one
    // after it. The current container is not on the list, so passing it gives the first again.
    EXPECT_EQ(getRetiredContainer(iface, nullptr), g);
    EXPECT_EQ(getRetiredContainer(iface, priv()->current), g);
    EXPECT_EQ(getRetiredContainer(iface, g), nullptr);
    int before = k.livePools("CMPGLIB Pool");
    returnGlobalContainer(iface, g);
    EXPECT_EQ(getRetiredContainer(iface, nullptr), g);
    returnGlobalContainer(iface, g);
    EXPECT_EQ(getRetiredContainer(iface, nullptr), nullptr);
    // before counts g and its replacement, 2; the last return destroys g's pool and leaves 1.
    EXPECT_EQ(k.livePools("CMPGLIB Pool"), before - 1);
}

// Each replaced container goes to the front of the list, so the order is c, b, a. Each has one
// user, so returning b takes it out of the middle, and c must then lead to a.
TEST_F(Entry, RetiredListKeepsOrderWhenMiddleEnds) {
    CMPGLIB *a = getGlobalContainer(iface);
    setLibraryPath(iface, "p1", 2);
    CMPGLIB *b = getGlobalContainer(iface);
    setLibraryPath(iface, "p2", 2);
    CMPGLIB *c = getGlobalContainer(iface);
    setLibraryPath(iface, "p3", 2);
    EXPECT_EQ(getRetiredContainer(iface, nullptr), c);
    returnGlobalContainer(iface, b);
    EXPECT_EQ(getRetiredContainer(iface, nullptr), c);
    EXPECT_EQ(getRetiredContainer(iface, c), a);
    EXPECT_EQ(getRetiredContainer(iface, a), nullptr);
}

TEST_F(Entry, UnheldContainerIsReusedInPlace) {
    CMPGLIB *g = getGlobalContainer(iface);
    QKPool *pool = g->pool;
    returnGlobalContainer(iface, g);
    EXPECT_EQ(g->usecount, 0);
    setLibraryPath(iface, "new/path", 8);
    // Emptying the pool frees every block allocated from it, so the test reads priv()->current
    // afresh and no longer relies on g.
    CMPGLIB *now = priv()->current;
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->pool, pool);
    EXPECT_EQ(k.pool(pool)->empties, 1);
    EXPECT_EQ(priv()->retired, nullptr);
    EXPECT_EQ(std::string(now->path, now->pathlen), "new/path");
    EXPECT_EQ(k.livePools("CMPGLIB Pool"), 1);
}

TEST_F(Entry, ReturnBelowZeroIsRefusedAndReported) {
    CMPGLIB *g = getGlobalContainer(iface);
    returnGlobalContainer(iface, g);
    ASSERT_EQ(g->usecount, 0);
    // The count is already 0, so this return is refused: the count stays 0, the container stays
    // current, and one QK_E_INVALIDARG goes to the journal.
    returnGlobalContainer(iface, g);
    EXPECT_EQ(g->usecount, 0);
    EXPECT_EQ(priv()->current, g);
    ASSERT_NE(k.lastJournal, nullptr);
    ASSERT_EQ(k.lastJournal->statuses.size(), 1u);
    EXPECT_EQ(k.lastJournal->statuses[0].second, QK_E_INVALIDARG);
    // A container that is neither current nor retired is ignored.
    CMPGLIB stranger{};
    stranger.usecount = 3;
    returnGlobalContainer(iface, &stranger);
    EXPECT_EQ(stranger.usecount, 3);
}

TEST_F(Entry, PathAllocationFailureKeepsNoPath) {
    // A user on the first container forces setLibraryPath to make a new one, whose record then
    // uses up the single allocation left.
    getGlobalContainer(iface);
    k.failAllocAfter = 1;  // the new container record succeeds, the path fails
    setLibraryPath(iface, "abc", 3);
    k.failAllocAfter = -1;
    ASSERT_NE(priv()->current, nullptr);
    // The container is still replaced; only its path is lost, and length 0 marks that.
    EXPECT_EQ(priv()->current->pathlen, 0);
    CMPGLIB *g = priv()->current;
    setLibraryPath(iface, "abc", 3);  // differs from the empty path: replaced again
    EXPECT_EQ(std::string(priv()->current->path, priv()->current->pathlen), "abc");
    (void)g;
}

TEST_F(Entry, LibraryChangedMatchesCaseBlindAndBlankPadded) {
    CMPGLIB *g = getGlobalContainer(iface);
    // The shorter name counts as padded with blanks: "funcs   " of length 8 equals FUNCS of length
    // 5, while against FUNCSX the sixth character is a blank and not X. Upper and lower case are
    // equal in both the libref and the member.
    CMPGLIBLIB lib{};
    lib.libref = "WORK    ";
    lib.member = "funcs   ";
    lib.memberlen = 8;
    CMPGLIBSET set{&lib};
    g->libset = &set;
    CMPNAMEDESC funcsx{0, 6, 0, "FUNCSX"};
    EXPECT_EQ(libraryChanged(iface, "work    ", &funcsx), nullptr);
    EXPECT_EQ(libraryChanged(iface, "sasuser ", &funcsx), nullptr);
    CMPNAMEDESC funcs{0, 5, 0, "FUNCS"};
    // A match replaces the container and answers the new current one; null means that nothing was
    // replaced.
    CMPGLIB *now = libraryChanged(iface, "work    ", &funcs);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now, priv()->current);
    EXPECT_EQ(g->retired, 1u);  // g was held
    EXPECT_EQ(libraryChanged(iface, "work    ", &funcs), nullptr);  // new one has no set
    // A stored member FUNCS of length 5 does not match FUNCSX of length 6.
    CMPGLIB *h = getGlobalContainer(iface);
    CMPGLIBLIB lib2{};
    lib2.libref = "WORK    ";
    lib2.member = "FUNCS";
    lib2.memberlen = 5;
    CMPGLIBSET set2{&lib2};
    h->libset = &set2;
    EXPECT_EQ(libraryChanged(iface, "WORK    ", &funcsx), nullptr);
    // set2 ends with this function, before TearDown ends h, so h must not keep pointing at it.
    h->libset = nullptr;
}

TEST_F(Entry, CompilerWithoutSessionIsNotAvailableAndLeavesNothing) {
    if (qkcmp_session_available()) GTEST_SKIP() << "the compile session is linked in";
    fake::Kernel::createJournal(&k.h, nullptr, nullptr, U"err");
    fake::Journal *err = k.lastJournal;
    QKCMPINIT init{};
    init.errjnl = &err->pub;
    init.nthreads = 2;
    // Taken just before the call, so an equal count afterwards shows that the failed set-up gave
    // back what it took from the extension's pool.
    size_t extBlocks = k.pool(priv()->pool)->blocks.size();
    EXPECT_EQ(initializeQKCmp(iface, &init), nullptr);
    ASSERT_EQ(err->statuses.size(), 1u);
    EXPECT_EQ(err->statuses[0].second, QKCMP_E_NOTAVAIL);
    EXPECT_EQ(k.livePools("QKCMP Pool"), 0);
    EXPECT_EQ(k.refs["qkefnc"], 0);
    EXPECT_EQ(k.pool(priv()->pool)->blocks.size(), extBlocks);
}

TEST_F(Entry, CompilerWithoutQkefncFails) {
    // A missing qkefnc fails the set-up whether or not the compile session is linked in, so this
    // test needs no skip.
    k.missing.insert("qkefnc");
    size_t extBlocks = k.pool(priv()->pool)->blocks.size();
    EXPECT_EQ(initializeQKCmp(iface, nullptr), nullptr);
    EXPECT_EQ(k.livePools("QKCMP Pool"), 0);
    EXPECT_EQ(k.pool(priv()->pool)->blocks.size(), extBlocks);
}

TEST_F(Entry, CallInterfaceWithoutItsSubsystemIsNotAvailable) {
    if (qkcmp_callif_available()) GTEST_SKIP() << "the call interface is linked in";
    fake::Kernel::createJournal(&k.h, nullptr, nullptr, U"err");
    fake::Journal *err = k.lastJournal;
    QKCMPINIT init{};
    init.errjnl = &err->pub;
    EXPECT_EQ(initializeQKZund(iface, &init), nullptr);
    ASSERT_EQ(err->statuses.size(), 1u);
    EXPECT_EQ(err->statuses[0].second, QKCMP_E_NOTAVAIL);
}

}  // namespace
