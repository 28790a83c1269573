// Tests of the message-table extensions liblorrim.so and libnessack.so,
// loaded from QK_MODULE_DIR the way the kernel loads them and bound to a
// small fake kernel handle whose only service is createPool.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "messages/msgcatalog.h"
#include "messages/msgcatalog_def.h"

namespace {

// ---- fake kernel: pools and a journal that records status reports ----

struct FakePool {
    // Stays the first member: createPool hands out the address of this field and the callbacks
    // cast that pointer back to FakePool, which works only while both start at the same address.
    QKPool pool{};
    std::vector<void *> blocks;
    bool failAlloc = false;
    bool *destroyedFlag = nullptr;
};

// handle comes first because createPool receives only a QKHandle pointer and casts it back to this
// struct. failCreatePool is read at each createPool call, but failAlloc is copied into a pool as
// it is made, so changing it later does not affect pools that already exist.
struct FakeKernel {
    QKHandle handle{};
    bool failCreatePool = false;
    bool failAlloc = false;
    int poolsCreated = 0;
    int poolsDestroyed = 0;
    std::u32string lastPoolName;
    QKJournal *lastPoolJournal = nullptr;
    FakePool *lastPool = nullptr;
};

FakeKernel *g_kernel = nullptr;  // the kernel the pool callbacks report to

// Frees every block the pool handed out, so pointers to them die with the pool. FakePool keeps no
// link to the kernel that made it, so the count goes to g_kernel even for a pool created through
// another FakeKernel. g_kernel's lastPool is cleared when it names this pool, so that it does not
// dangle.
void poolDestroy(QKPool *p) {
    auto *fp = reinterpret_cast<FakePool *>(p);
    for (void *b : fp->blocks) std::free(b);
    if (g_kernel) {
        ++g_kernel->poolsDestroyed;
        if (g_kernel->lastPool == fp) g_kernel->lastPool = nullptr;
    }
    delete fp;
}

// With failAlloc set the call is refused before anything is allocated or recorded. Otherwise the
// block goes on the pool's list, which is what lets poolDestroy release it; nothing here frees a
// block singly.
void *poolAlloc(QKPool *p, size_t size, uint32_t flags) {
    auto *fp = reinterpret_cast<FakePool *>(p);
    if (fp->failAlloc) return nullptr;
    void *b = std::malloc(size);
    // Garbage unless zero fill is asked for, so that unwritten words show.
    std::memset(b, (flags & QK_ZEROFILL) ? 0 : 0xA5, size);
    fp->blocks.push_back(b);
    return b;
}

// A refused call returns before any counter or last-pool field changes, so poolsCreated counts
// only pools handed out. name has to be zero-terminated because it is copied into lastPoolName;
// params may be null, which records a null journal.
QKPool *createPool(QKHandle *h, const QKPoolParams *params, void *, const QKChar *name) {
    auto *k = reinterpret_cast<FakeKernel *>(h);
    if (k->failCreatePool) return nullptr;
    auto *fp = new FakePool;
    fp->pool.destroy = poolDestroy;
    fp->pool.alloc = poolAlloc;
    fp->failAlloc = k->failAlloc;
    ++k->poolsCreated;
    k->lastPoolName = name;
    k->lastPoolJournal = params ? params->journal : nullptr;
    k->lastPool = fp;
    return &fp->pool;
}

struct Report {
    int level;
    QKStatus code;
};

// jnl has to stay first, since journalStatusToJnl is given its address and casts it back to reach
// reports.
struct FakeJournal {
    QKJournal jnl{};
    std::vector<Report> reports;
};

// Keeps severity and status code in call order and drops the message arguments, so tests can check
// what was reported but not its wording.
QKStatus journalStatusToJnl(QKJournal *j, int level, QKStatus code, va_list) {
    reinterpret_cast<FakeJournal *>(j)->reports.push_back({level, code});
    return QK_OK;
}

// ---- the two deliverables ----

struct Deliverable {
    const char *lib;    // file name in the module folder
    const char *entry;  // named entry
    int32_t group;
    const char *groupName;
    int32_t last;  // last message number
};

// group doubles as the key by which rec() and the tests pick a library: 25 means lorrim, anything
// else nessack. The 574 of nessack is a group number and has nothing to do with the message after
// lorrim's 573.
const Deliverable kLorrim{"liblorrim.so", "lorrim", 25, "qkcmp", 573};
const Deliverable kNessack{"libnessack.so", "nessack", 574, "qkdmcmp", 55};

// Each code point gives exactly one byte, with '?' for those from 0x80 up, so a non-ASCII
// character makes a comparison with UTF-8 text fail instead of vanishing. Null gives an empty
// string just as an empty text does, so a test that must tell them apart has to look at the
// pointer.
std::string narrow(const QKChar *w) {
    std::string s;
    if (!w) return s;
    for (; *w; ++w) s.push_back(*w < 0x80 ? static_cast<char>(*w) : '?');
    return s;
}

// Owns one dlopen handle and the entry points looked up through it. The destructor closes the
// library, so a record obtained from open(), whose function pointers lead into that library, has
// to be destroyed while this object still lives.
class Loaded {
public:
    // RTLD_NOW makes an unresolved function fail here and not at a later call, and RTLD_LOCAL
    // keeps the names both libraries export, such as qkextent, from resolving each other's
    // references. If loading fails, the function pointers stay null and ok() is false, so ok() has
    // to be tested before open(). Without QK_MODULE_DIR the path is relative and depends on the
    // working directory.
    explicit Loaded(const Deliverable &d) : d_(d) {
        const char *dir = std::getenv("QK_MODULE_DIR");
        std::string path = std::string(dir ? dir : "build/lib") + "/" + d.lib;
        so_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!so_) return;
        ext_ = reinterpret_cast<QKExtEntFn>(dlsym(so_, "qkextent"));
        extver_ = reinterpret_cast<QKExtVerFn>(dlsym(so_, "qkextver"));
        entry_ = reinterpret_cast<QKExtNamedEntryFn>(dlsym(so_, d.entry));
        vercn_ = reinterpret_cast<QKStatus (*)(void *)>(dlsym(so_, "qkvercn1"));
    }
    ~Loaded() {
        if (so_) dlclose(so_);
    }
    bool ok() const { return so_ && ext_ && extver_ && entry_ && vercn_; }
    void *sym(const char *name) const { return dlsym(so_, name); }
    // Binds the kernel handle and calls the named entry.
    QKMsgInterface *open(FakeKernel &k, void *first = nullptr, QKJournal *jnl = nullptr) {
        int64_t major = 0, minor = 0;
        // The named entry takes no kernel argument, so the handle must reach the library through
        // extver_ first. Each open() binds again, which lets a test move one library to another
        // kernel. These are EXPECTs because a gtest ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_EQ(extver_(&k.handle, &major, &minor), QK_OK);
        EXPECT_EQ(major, 7);
        EXPECT_EQ(minor, 1);
        return static_cast<QKMsgInterface *>(entry_(first, jnl));
    }
    QKStatus version(void *buf) { return vercn_(buf); }
    const Deliverable &d() const { return d_; }

private:
    Deliverable d_;
    void *so_ = nullptr;
    QKExtEntFn ext_ = nullptr;
    QKExtVerFn extver_ = nullptr;
    QKExtNamedEntryFn entry_ = nullptr;
    QKStatus (*vercn_)(void *) = nullptr;
};

class MessageTable : public ::testing::Test {
protected:
    // createPool and g_kernel are set before either open(), because the entry creates its pool
    // during that call and poolDestroy reports through g_kernel. The ASSERTs on ok() stop the
    // set-up before open() could call a null function pointer.
    void SetUp() override {
        kernel_.handle.createPool = createPool;
        g_kernel = &kernel_;
        lorrim_ = std::make_unique<Loaded>(kLorrim);
        nessack_ = std::make_unique<Loaded>(kNessack);
        ASSERT_TRUE(lorrim_->ok()) << dlerror();
        ASSERT_TRUE(nessack_->ok()) << dlerror();
        lrec_ = lorrim_->open(kernel_, &firstValue_);
        nrec_ = nessack_->open(kernel_, &firstValue_);
        ASSERT_NE(lrec_, nullptr);
        ASSERT_NE(nrec_, nullptr);
    }
    // gtest runs this even when SetUp stops at an ASSERT, hence the null tests. The order matters:
    // the records are destroyed while the code behind their destroy pointer is still loaded, then
    // the libraries are closed, and g_kernel is cleared last so that poolDestroy can still count.
    void TearDown() override {
        if (lrec_) lrec_->hdr.destroy(lrec_);
        if (nrec_) nrec_->hdr.destroy(nrec_);
        lorrim_.reset();
        nessack_.reset();
        g_kernel = nullptr;
    }
    QKMsgInterface *rec(const Deliverable &d) { return d.group == 25 ? lrec_ : nrec_; }

    FakeKernel kernel_;
    int firstValue_ = 0;
    std::unique_ptr<Loaded> lorrim_, nessack_;
    QKMsgInterface *lrec_ = nullptr, *nrec_ = nullptr;
};

TEST_F(MessageTable, InterfaceRecordWords) {
    for (const Deliverable *d : {&kLorrim, &kNessack}) {
        SCOPED_TRACE(d->entry);
        QKMsgInterface *r = rec(*d);
        Loaded &so = d->group == 25 ? *lorrim_ : *nessack_;
        EXPECT_EQ(r->hdr.tag, uint64_t{QK_EXT_TAG});
        EXPECT_EQ(r->hdr.word5, &firstValue_);
        EXPECT_NE(r->hdr.priv, nullptr);
        // The function words must be the very functions the library exports by name, not merely
        // ones that behave alike, so addresses are compared.
        EXPECT_EQ(reinterpret_cast<void *>(r->hdr.reqVersion), so.sym("ExtGetRVer"));
        EXPECT_EQ(reinterpret_cast<void *>(r->hdr.version), so.sym("ExtGetVer"));
        EXPECT_EQ(reinterpret_cast<void *>(r->hdr.destroy), so.sym("ExtDestroy"));
        EXPECT_EQ(reinterpret_cast<void *>(r->getMessage), so.sym("GetQKMessage"));
        EXPECT_EQ(reinterpret_cast<void *>(r->getNext), so.sym("GetNext"));
        EXPECT_EQ(reinterpret_cast<void *>(r->getMessageU8), so.sym("GetQKMessageU8"));
        EXPECT_EQ(reinterpret_cast<void *>(r->getMsgName), so.sym("GetQKMsgName"));
        EXPECT_EQ(r->groupId, d->group);
        EXPECT_EQ(narrow(r->groupName), d->groupName);
        EXPECT_EQ(narrow(r->groupLang), "en");

        int64_t a = 0, b = 0, c = 0;
        EXPECT_EQ(r->hdr.reqVersion(r, &a, &b, &c), QK_OK);
        EXPECT_EQ(std::vector<int64_t>({a, b, c}), std::vector<int64_t>({7, 1, 1}));
        EXPECT_EQ(r->hdr.version(r, &a, &b, &c), QK_OK);
        EXPECT_EQ(std::vector<int64_t>({a, b, c}), std::vector<int64_t>({1, 1, 1}));
    }
    EXPECT_EQ(kernel_.lastPoolName, U"QKMsg Pool");
    // SetUp opened each library once, which makes one pool per record; the version calls above
    // must not have added another.
    EXPECT_EQ(kernel_.poolsCreated, 2);
}

// A null text marks a number that must be refused; the test then never reads types, so that may be
// null too.
struct LookupCase {
    const Deliverable *d;
    int32_t number;
    QKStatus status;
    const char *text;   // null: not found
    const char *types;
};

// Some numbers are cut from full status codes, whose low 11 bits hold the message number:
// 0x80FFC9B7 & 0x7FF is 0x1B7 = 439, and 0x91FFF001 gives 1. The lookup itself must not mask: 2048
// and 2049 would then come out as messages 0 and 1, yet both have to be refused. In the type
// strings an escaped %% adds nothing, while a star adds an f for its own argument: %.8hS gives H8
// and %.*hS gives fH*.
TEST_F(MessageTable, Lookups) {
    const LookupCase cases[] = {
        {&kLorrim, 1, QK_OK, "Run-time exception occurred", ""},
        {&kLorrim, 0, QK_OK, "name: qkcmp, lang: en, group#:    25, Msg Cnt: 573", ""},
        {&kLorrim, 573, QK_OK, "Invalid debugger host string", ""},
        {&kLorrim, 0x80FFC9B7 & 0x7FF, QK_OK, "An END statement does not have a matching DO statement.", ""},
        {&kLorrim, 0x80FFCA37 & 0x7FF, QK_OK,
         "The ZUND compiling environment failed to initialize. Pleasecontact your QOR administrator for "
         "assistance.",
         ""},
        {&kLorrim, 46, QK_OK, "%5li     (%li:%li)", "fff"},
        {&kLorrim, 49, QK_OK, "%%1.6n%%1z", ""},
        {&kLorrim, 58, QK_OK, "Executing statement %%44t %.8hS: %.*hS", "H8fH*"},
        {&kLorrim, 47, QK_OK, "       The statement was:", ""},
        {&kLorrim, 80, QK_OK, "numeric type", ""},
        {&kLorrim, 574, QK_E_MSGNOTFOUND, nullptr, nullptr},
        {&kLorrim, -1, QK_E_MSGNOTFOUND, nullptr, nullptr},
        {&kLorrim, 2048, QK_E_MSGNOTFOUND, nullptr, nullptr},
        {&kLorrim, 2049, QK_E_MSGNOTFOUND, nullptr, nullptr},
        {&kLorrim, INT32_MAX, QK_E_MSGNOTFOUND, nullptr, nullptr},
        {&kLorrim, INT32_MIN, QK_E_MSGNOTFOUND, nullptr, nullptr},
        {&kNessack, 0x91FFF001 & 0x7FF, QK_OK, "Insufficient memory for QOR language object.", ""},
        {&kNessack, 0, QK_OK, "name: qkdmcmp, lang: en, group#:   574, Msg Cnt: 55", ""},
        {&kNessack, 9, QK_OK, "Loaded VELTRO from %U.*s.%U.*s.", "fh*fh*"},
        {&kNessack, 55, QK_OK, "Could not load the qkaslib extension.  Please check the installation.", ""},
        {&kNessack, 56, QK_E_MSGNOTFOUND, nullptr, nullptr},
    };
    for (const LookupCase &c : cases) {
        SCOPED_TRACE(std::string(c.d->entry) + " " + std::to_string(c.number));
        QKMsgInterface *r = rec(*c.d);
        // The sentinels tell a stored null from an output the call left untouched. After a refusal
        // the texts and the name are checked, but not the type strings.
        const QKChar *w = U"sentinel";
        const char *u8 = "sentinel";
        const char *types = "sentinel";
        const char *types8 = "sentinel";
        EXPECT_EQ(r->getMessage(r, c.number, &w, &types), c.status);
        EXPECT_EQ(r->getMessageU8(r, c.number, &u8, &types8), c.status);
        if (!c.text) {
            EXPECT_EQ(w, nullptr);
            EXPECT_EQ(u8, nullptr);
            const QKChar *name = U"sentinel";
            EXPECT_EQ(r->getMsgName(r, c.number, &name), QK_E_MSGNOTFOUND);
            EXPECT_EQ(name, nullptr);
            continue;
        }
        EXPECT_EQ(narrow(w), c.text);
        EXPECT_STREQ(u8, c.text);
        EXPECT_STREQ(types, c.types);
        EXPECT_STREQ(types8, c.types);
        // The argument-types pointer may be null; the text still comes back.
        w = nullptr;
        // Both text pointers are cleared so that results of the first calls cannot satisfy the
        // checks below.
        u8 = nullptr;
        EXPECT_EQ(r->getMessage(r, c.number, &w, nullptr), QK_OK);
        EXPECT_EQ(r->getMessageU8(r, c.number, &u8, nullptr), QK_OK);
        EXPECT_EQ(narrow(w), c.text);
        EXPECT_STREQ(u8, c.text);
    }
}

// Covers both ends of each table and the two names that break the usual prefixes, 475 in lorrim
// and 42 in nessack, which the full walk below has to allow by name.
TEST_F(MessageTable, Names) {
    struct {
        const Deliverable *d;
        int32_t number;
        const char *name;
    } const cases[] = {
        {&kLorrim, 0, "QKMSG_AUTO_INFO_ENTRY"}, {&kLorrim, 1, "QKCMP_RTERR_EXCEPTION"},
        {&kLorrim, 333, "QKCMP_DER_DIST"},       {&kLorrim, 475, "QKSCMP_INIT_FAILED"},
        {&kLorrim, 573, "QKCMP_DBG_INVALID_OPTSTR"}, {&kNessack, 0, "QKMSG_AUTO_INFO_ENTRY"},
        {&kNessack, 42, "TMDM_SETOPTION"},       {&kNessack, 55, "QKDM_ERROR_QKASLIB"},
    };
    for (const auto &c : cases) {
        QKMsgInterface *r = rec(*c.d);
        const QKChar *name = nullptr;
        EXPECT_EQ(r->getMsgName(r, c.number, &name), QK_OK);
        EXPECT_EQ(narrow(name), c.name) << c.d->entry << " " << c.number;
    }
}

// The answer 0 has two meanings: the last message was reached (573 or 55), or the number given is
// not in the table (574, -1, INT32_MIN). Stepping from 0 gives 1, so a walk can start at entry 0
// and 0 is free to serve as the end mark.
TEST_F(MessageTable, GetNext) {
    struct {
        const Deliverable *d;
        int32_t from;
        uint32_t next;
    } const cases[] = {
        {&kLorrim, 0, 1},    {&kLorrim, 1, 2},      {&kLorrim, 572, 573}, {&kLorrim, 573, 0},
        {&kLorrim, 574, 0},  {&kLorrim, -1, 0},     {&kLorrim, 2049, 0},  {&kLorrim, INT32_MIN, 0},
        {&kLorrim, INT32_MAX, 0}, {&kNessack, 54, 55}, {&kNessack, 55, 0}, {&kNessack, 56, 0},
    };
    for (const auto &c : cases) {
        QKMsgInterface *r = rec(*c.d);
        EXPECT_EQ(r->getNext(r, c.from), c.next) << c.d->entry << " " << c.from;
    }
}

TEST_F(MessageTable, NullRecordAndNullOutput) {
    for (const Deliverable *d : {&kLorrim, &kNessack}) {
        QKMsgInterface *r = rec(*d);
        const QKChar *w = nullptr;
        const char *u8 = nullptr;
        int64_t a = 0, b = 0, c = 0;
        // The null record goes through function pointers taken from a valid one, so the refusal
        // has to come from the library's own argument check. r itself stays alive, since TearDown
        // still destroys it.
        EXPECT_EQ(r->getMessage(nullptr, 1, &w, nullptr), QK_E_INVALIDARG);
        EXPECT_EQ(r->getMessageU8(nullptr, 1, &u8, nullptr), QK_E_INVALIDARG);
        EXPECT_EQ(r->getMsgName(nullptr, 1, &w), QK_E_INVALIDARG);
        EXPECT_EQ(r->getNext(nullptr, 1), QK_E_INVALIDARG);  // shares the one return value
        EXPECT_EQ(r->hdr.reqVersion(nullptr, &a, &b, &c), QK_E_INVALIDARG);
        EXPECT_EQ(r->hdr.version(nullptr, &a, &b, &c), QK_E_INVALIDARG);
        EXPECT_EQ(r->hdr.destroy(nullptr), QK_E_INVALIDARG);
        // A missing output pointer is refused rather than written through.
        EXPECT_EQ(r->getMessage(r, 1, nullptr, nullptr), QK_E_INVALIDARG);
        EXPECT_EQ(r->getMessageU8(r, 1, nullptr, nullptr), QK_E_INVALIDARG);
        EXPECT_EQ(r->getMsgName(r, 1, nullptr), QK_E_INVALIDARG);
        // Null version outputs are skipped.
        EXPECT_EQ(r->hdr.version(r, nullptr, nullptr, nullptr), QK_OK);
    }
}

// Every number a walk from 0 reaches is valid in all three lookups, has a
// name and an argument-type string that describes its text, and its UTF-8
// text equals its wide text.
TEST_F(MessageTable, FullWalkCoversTheCatalog) {
    for (const Deliverable *d : {&kLorrim, &kNessack}) {
        SCOPED_TRACE(d->entry);
        QKMsgInterface *r = rec(*d);
        std::vector<int32_t> visited;
        std::set<std::string> names;
        // Ends only when getNext answers 0. The ASSERT that next is m + 1 also guarantees
        // progress: a repeated or smaller number stops the test instead of looping for ever.
        for (int32_t m = 0;;) {
            const QKChar *w = nullptr, *name = nullptr;
            const char *u8 = nullptr, *types = nullptr;
            ASSERT_EQ(r->getMessage(r, m, &w, &types), QK_OK) << m;
            ASSERT_EQ(r->getMessageU8(r, m, &u8, nullptr), QK_OK) << m;
            ASSERT_EQ(r->getMsgName(r, m, &name), QK_OK) << m;
            ASSERT_TRUE(w && u8 && name && types) << m;
            EXPECT_EQ(narrow(w), u8) << m;
            // Code points are counted against bytes, which agree only if every character takes one
            // byte in UTF-8, so the catalogue texts have to be plain ASCII.
            EXPECT_EQ(std::u32string(w).size(), std::strlen(u8)) << m;
            EXPECT_FALSE(std::string(u8).empty()) << m;
            EXPECT_TRUE(qkmsg::argTypesMatch(u8, types)) << m << ": " << u8 << " / " << types;
            std::string n = narrow(name);
            EXPECT_TRUE(names.insert(n).second) << "duplicate name " << n;
            if (m != 0) {
                // The ?: chooses between two whole || expressions, since || binds tighter, and
                // rfind with position 0 is a starts-with test. Message 0 is left out because its
                // name, QKMSG_AUTO_INFO_ENTRY, has neither prefix.
                bool prefixOk = d->group == 25
                                    ? n.rfind("QKCMP_", 0) == 0 || n == "QKSCMP_INIT_FAILED"
                                    : n.rfind("QKDM_", 0) == 0 || n == "TMDM_SETOPTION";
                EXPECT_TRUE(prefixOk) << n;
            }
            uint32_t next = r->getNext(r, m);
            if (next == 0) break;
            ASSERT_EQ(next, static_cast<uint32_t>(m) + 1);
            m = static_cast<int32_t>(next);
            visited.push_back(m);
        }
        // Message 0 is looked up but not stored, as the push follows the step, so the count equals
        // the last number: nessack stores 1 to 55, which is 55 entries.
        ASSERT_EQ(visited.size(), static_cast<size_t>(d->last));
        EXPECT_EQ(visited.back(), d->last);
    }
}

TEST_F(MessageTable, DestroyFreesThePool) {
    int before = kernel_.poolsDestroyed;
    EXPECT_EQ(lrec_->hdr.destroy(lrec_), QK_OK);
    // Cleared so that TearDown does not destroy the freed record a second time.
    lrec_ = nullptr;
    EXPECT_EQ(kernel_.poolsDestroyed, before + 1);
}

TEST_F(MessageTable, EntryFailures) {
    FakeJournal jnl;
    jnl.jnl.statusToJnl = journalStatusToJnl;

    // No pool: null, nothing reported.
    kernel_.failCreatePool = true;
    EXPECT_EQ(lorrim_->open(kernel_, nullptr, &jnl.jnl), nullptr);
    EXPECT_TRUE(jnl.reports.empty());
    kernel_.failCreatePool = false;

    // No record: out of memory at severity 4, the pool destroyed, null.
    kernel_.failAlloc = true;
    // SetUp has already made two pools, so the checks compare with counts taken here and not with
    // zero.
    int created = kernel_.poolsCreated, destroyed = kernel_.poolsDestroyed;
    EXPECT_EQ(nessack_->open(kernel_, nullptr, &jnl.jnl), nullptr);
    EXPECT_EQ(kernel_.lastPoolJournal, &jnl.jnl);
    // jnl is shared with the refused pool above, so a count of one also shows that the earlier
    // attempt added no report.
    ASSERT_EQ(jnl.reports.size(), 1u);
    EXPECT_EQ(jnl.reports[0].level, 4);
    EXPECT_EQ(jnl.reports[0].code, QK_E_NOMEM);
    EXPECT_EQ(kernel_.poolsCreated, created + 1);
    // The entry has to give the pool back itself, because a null result leaves its caller nothing
    // to destroy.
    EXPECT_EQ(kernel_.poolsDestroyed, destroyed + 1);

    // The same without a journal.
    EXPECT_EQ(lorrim_->open(kernel_, nullptr, nullptr), nullptr);
    EXPECT_EQ(kernel_.poolsDestroyed, destroyed + 2);
    kernel_.failAlloc = false;
}

TEST_F(MessageTable, EachDeliverableKeepsItsOwnKernelHandle) {
    // Binding nessack to a second kernel does not rebind lorrim.
    FakeKernel other;
    other.handle.createPool = createPool;
    QKMsgInterface *n2 = nessack_->open(other);
    ASSERT_NE(n2, nullptr);
    EXPECT_EQ(other.poolsCreated, 1);
    int before = kernel_.poolsCreated;
    QKMsgInterface *l2 = lorrim_->open(kernel_);
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(kernel_.poolsCreated, before + 1);
    // Both extra records are destroyed here, since TearDown knows only lrec_ and nrec_. n2's pool
    // came from other, but poolDestroy counts it on kernel_ through g_kernel.
    l2->hdr.destroy(l2);
    n2->hdr.destroy(n2);
}

TEST_F(MessageTable, VersionRecord) {
    for (const Deliverable *d : {&kLorrim, &kNessack}) {
        SCOPED_TRACE(d->entry);
        Loaded &so = d->group == 25 ? *lorrim_ : *nessack_;
        unsigned char buf[256];
        // The fill makes an overrun visible: the record takes 208 bytes, and the 48 bytes behind
        // it must still hold 0xEE.
        std::memset(buf, 0xEE, sizeof buf);
        ASSERT_EQ(so.version(buf), QK_OK);
        for (size_t i = 208; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xEE) << "byte " << i;
        // The zero tail starts at 208 - 72 = 136, right behind 17 words of 8 bytes. Because of the
        // fill, these zeros must have been written by the call.
        for (size_t i = 208 - 72; i < 208; ++i) ASSERT_EQ(buf[i], 0) << "byte " << i;
        // Takes the 17 leading words as string pointers. Word 3 is a number instead, so it is read
        // separately from byte 24 below.
        const char *words[17];
        std::memcpy(words, buf, sizeof words);
        EXPECT_STREQ(words[4], d->entry);
        EXPECT_STREQ(words[6], "cmp");
        EXPECT_STREQ(words[9], "version");
        EXPECT_STREQ(words[10], "::");
        EXPECT_EQ(std::strlen(words[7]), 19u);
        EXPECT_EQ(std::strlen(words[12]), 65u);
        EXPECT_EQ(std::string(words[12]).rfind("QOR_VERSION_HOTFIX_NUMBER=", 0), 0u);
        EXPECT_EQ(std::strlen(words[14]), 65u);
        EXPECT_EQ(std::string(words[14]).rfind("VERCON_IMAGE_DESCRIPTION=", 0), 0u);
        EXPECT_EQ(std::strlen(words[15]), 5u);
        int64_t buildTime = 0;
        std::memcpy(&buildTime, buf + 3 * 8, sizeof buildTime);
        EXPECT_GT(buildTime, 1600000000);
        EXPECT_EQ(so.version(nullptr), QK_E_INVALIDARG);
    }
}

}  // namespace
