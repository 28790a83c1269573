// Path lock-down policy: option mode with its whitelist, service mode, and a
// service that is missing or broken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/lockdown.h"
#include "compiler_fixture.h"
#include "front/cmpoptions.h"
#include "qklockdown.h"

namespace fs = std::filesystem;

namespace {

// The tests put a path, Python or embedding question to the lock-down code and compare the answer,
// 1 for allowed and 0 for refused. The policy comes either from option text, which qkcmp_cmpopt
// parses into the context, or from QKLOCKDOWN items set in the kernel, and it has to be in place
// before the question is asked. Paths are converted to wide text and checked against a real
// directory tree with links. GoogleTest builds a new fixture per test, so options, kernel items
// and files do not carry over.
std::u32string wide(const std::string &s) {
    // The extra unit keeps the buffer non-empty for an empty path; "abc" gets 7 units, and the
    // resize below cuts it to the count the conversion returned.
    std::u32string w(s.size() * 2 + 1, U'\0');
    size_t n = qkHostToWide(s.data(), s.size(), w.data(), w.size());
    w.resize(n);
    return w;
}

// A directory tree: data/ (x.txt, sub/, link -> ../home/z, inner -> sub),
// datax/y, home/z.
struct Tree {
    fs::path root;
    Tree() {
        // The process id keeps test processes running at the same time out of each other's tree. A
        // leftover directory from an earlier process with the same id is removed first, because
        // creating a link that already exists throws.
        root = fs::temp_directory_path() / ("qk_lockdown_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "data" / "sub");
        fs::create_directories(root / "datax");
        fs::create_directories(root / "home");
        std::ofstream(root / "data" / "x.txt") << "x";
        std::ofstream(root / "datax" / "y") << "y";
        std::ofstream(root / "home" / "z") << "z";
        fs::create_symlink(root / "home" / "z", root / "data" / "link");
        fs::create_directory_symlink(root / "data" / "sub", root / "data" / "inner");
    }
    ~Tree() { fs::remove_all(root); }
    std::string operator()(const std::string &rel) const { return (root / rel).string(); }
    // Plain text joining passes dots, doubled slashes and a trailing slash on unchanged, which the
    // traversal cases depend on.
    std::string raw(const std::string &rel) const { return root.string() + "/" + rel; }
};

struct LockdownTest : ::testing::Test {
    sa::Compiler c;
    Tree t;
    GCMP *ctx() { return c.ctx.get(); }
    // A failed ASSERT in a helper returns from the helper alone, so the test body still runs on
    // after it.
    void options(const char *text) { ASSERT_EQ(qkcmp_cmpopt(ctx(), text), 0); }
    // The path goes over with its length, and the journal given here is where a refusal is
    // reported; tests read that message back through the kernel's log.
    int path(const std::string &p) {
        std::u32string w = wide(p);
        return cmpLockDownPath(ctx(), c.ctx->errjnl, w.data(), (int64_t)w.size());
    }
    // This sets the kernel item and nothing more. A list already built in the context does not
    // follow it until cmpBuildLockDownPathList runs again, as WhitelistEntries does.
    void whitelist(const std::string &v) { qkHostSetText(c.k.h, "OSENV.QKMPI_WHITELIST_PATHS", v.c_str()); }
};

// With R as the root, the entry R/data admits R/data/x.txt, where a slash follows the match, and
// refuses R/datax/y, where an x does. Dots and links are resolved before the comparison, so a path
// is judged by where it leads.
TEST_F(LockdownTest, OptionWhitelistComparesWholeComponents) {
    // The tree has no tmp directory: a listed directory that does not exist must not spoil the
    // other entry.
    whitelist(t("data") + ":" + t("tmp"));
    options("LOCKDOWN");
    EXPECT_EQ(cmpLockDown(ctx()), 1);
    struct Case {
        std::string p;
        int allowed;
    } cases[] = {
        {t.raw("data/x.txt"), 1},
        {t.raw("data"), 1},
        {t.raw("data/"), 1},
        {t.raw("data/./sub//new.txt"), 1},          // need not exist
        {t.raw("data/inner/f"), 1},                 // a link that stays inside
        {t.raw("datax/y"), 0},                      // a prefix, not a component
        {t.raw("home/z"), 0},
        {t.raw("data/../home/z"), 0},               // traversal
        {t.raw("data/nope/../../home/z"), 0},       // traversal through a missing part
        {t.raw("data/link"), 0},                    // a link that leads out
        {"/", 0},
        {"", 0},
    };
    for (auto &k : cases) EXPECT_EQ(path(k.p), k.allowed) << k.p;
    std::string log = c.k.log();
    EXPECT_NE(log.find("ERROR: File \"" + t.raw("home/z") + "\" not found in the white list"), std::string::npos) << log;
}

TEST_F(LockdownTest, RelativeWhitelistAndPaths) {
    // The current directory belongs to the whole process. It is restored at the end, since later
    // tests would otherwise start in a directory the fixture has deleted.
    fs::path old = fs::current_path();
    fs::current_path(t.root);
    whitelist("data");
    options("LOCKDOWN");
    EXPECT_EQ(path("data/x.txt"), 1);
    EXPECT_EQ(path(t.raw("data/x.txt")), 1);
    EXPECT_EQ(path("datax/y"), 0);
    // This path climbs out of the root and comes back in by name, ending at home/z, which is
    // outside data.
    EXPECT_EQ(path("../" + t.root.filename().string() + "/home/z"), 0);
    fs::current_path(old);
}

// Splitting "::/a::/b:" at the colons gives six pieces, four of them empty; the empty ones are
// dropped and /a and /b keep their order. A value with nothing but colons leaves no list at all.
TEST_F(LockdownTest, WhitelistEntries) {
    whitelist("::/a::/b:");
    ASSERT_EQ(cmpBuildLockDownPathList(ctx()), QK_OK);
    auto *wl = static_cast<CMPLOCKDOWNLIST *>(c.ctx->lockdown);
    ASSERT_NE(wl, nullptr);
    ASSERT_EQ(wl->count, 2);
    EXPECT_EQ(std::u32string(wl->paths[0]), U"/a");
    EXPECT_EQ(std::u32string(wl->paths[1]), U"/b");
    whitelist(":::");
    ASSERT_EQ(cmpBuildLockDownPathList(ctx()), QK_OK);
    EXPECT_EQ(c.ctx->lockdown, nullptr);
    EXPECT_EQ(c.mainPool.liveBlocks(), 4u);  // the first list stays in the pool; no value buffers
}

// The option without a whitelist fails closed, even for a file that exists.
TEST_F(LockdownTest, OptionWithoutWhitelistRefusesEveryPath) {
    options("LOCKDOWN");
    EXPECT_EQ(path(t("data/x.txt")), 0);
    EXPECT_EQ(path("/"), 0);
}

// An explicit NOLOCKDOWN outranks the installed service, although the service's state is on.
TEST_F(LockdownTest, NoLockdownOptionAllowsWhateverTheServiceSays) {
    ASSERT_EQ(qkLockdownInstall(c.k.h), QK_OK);
    qkHostSetInt(c.k.h, "QKLOCKDOWN.STATE", 1);
    options("NOLOCKDOWN");
    EXPECT_EQ(cmpLockDown(ctx()), 0);
    EXPECT_EQ(cmpLockDownPython(ctx()), 1);
    EXPECT_EQ(cmpLockDownEmbed(ctx()), 1);
    EXPECT_EQ(path(t("home/z")), 1);
}

TEST_F(LockdownTest, PythonPermissionsByOption) {
    struct Case {
        const char *opts;
        int python, embed;
    } cases[] = {
        {"LOCKDOWN PYTHON NOPYTHON_EMBED", 1, 0},
        {"LOCKDOWN PYTHON PYTHON_EMBED", 1, 1},
        {"LOCKDOWN PYTHON_EMBED", 1, 1},  // embedding implies Python
        {"LOCKDOWN PYTHON_EMBED NOPYTHON", 0, 0},
        {"LOCKDOWN", 0, 0},
        {"NOLOCKDOWN NOPYTHON NOPYTHON_EMBED", 1, 1},
    };
    for (auto k : cases) {
        // The rows share one context, so the bits of the row before are cleared; a PYTHON bit left
        // over would upset the plain LOCKDOWN row, which expects 0 and 0.
        c.ctx->optbits = 0;
        options(k.opts);
        EXPECT_EQ(cmpLockDownPython(ctx()), k.python) << k.opts;
        EXPECT_EQ(cmpLockDownEmbed(ctx()), k.embed) << k.opts;
    }
}

// PROFILE says nothing about lock-down, so the answers come from the default with neither option
// nor service.
TEST_F(LockdownTest, NoOptionNoServiceAllowsEverything) {
    options("PROFILE");
    EXPECT_EQ(cmpLockDown(ctx()), 0);
    EXPECT_EQ(cmpLockDownPython(ctx()), 1);
    EXPECT_EQ(cmpLockDownEmbed(ctx()), 1);
    EXPECT_EQ(path(t("home/z")), 1);
}

TEST_F(LockdownTest, BrokenServiceRefuses) {
    // The kernel keeps this address until the fixture is torn down, after the test body has
    // returned, so the record is static.
    static QKLockdown malformed{};  // no entries
    void *handles[] = {nullptr, &malformed};
    for (void *hd : handles) {
        // An item that is present but unusable locks everything down, whereas an absent item, as
        // in the test above, allows everything.
        qkHostSetHandle(c.k.h, "QKLOCKDOWN.HANDLE", hd);
        // Without this, the second pass could find the message that the first one logged.
        c.k.clearLog();
        EXPECT_EQ(cmpLockDown(ctx()), 1);
        EXPECT_EQ(cmpLockDownPython(ctx()), 0);
        EXPECT_EQ(cmpLockDownEmbed(ctx()), 0);
        EXPECT_EQ(path(t("data/x.txt")), 0);
        EXPECT_NE(c.k.log().find("not found in the white list"), std::string::npos);
    }
    // An item of the wrong kind is no usable service either.
    qkHostSetInt(c.k.h, "QKLOCKDOWN.HANDLE", 1);
    EXPECT_EQ(cmpLockDown(ctx()), 1);
    EXPECT_EQ(path(t("data/x.txt")), 0);
}

// The service is asked afresh: items changed between two calls take effect on the next one, with
// no new options and no rebuilt list.
TEST_F(LockdownTest, ServiceDecides) {
    ASSERT_EQ(qkLockdownInstall(c.k.h), QK_OK);
    // Off: everything allowed.
    EXPECT_EQ(cmpLockDown(ctx()), 0);
    EXPECT_EQ(cmpLockDownPython(ctx()), 1);
    EXPECT_EQ(cmpLockDownEmbed(ctx()), 1);
    EXPECT_EQ(path(t("home/z")), 1);
    // On, no features, two directories.
    qkHostSetInt(c.k.h, "QKLOCKDOWN.STATE", 1);
    // The slash after home checks that an entry with a trailing slash still covers home/z.
    qkHostSetText(c.k.h, "QKLOCKDOWN.PATHS", (t("data") + ":" + t("home") + "/").c_str());
    EXPECT_EQ(cmpLockDown(ctx()), 1);
    EXPECT_EQ(cmpLockDownPython(ctx()), 0);
    EXPECT_EQ(cmpLockDownEmbed(ctx()), 0);
    // Here data/link is allowed, unlike in the option test, because its target home/z now lies in
    // a listed directory.
    struct Case {
        std::string p;
        int allowed;
    } cases[] = {
        {t.raw("data/x.txt"), 1}, {t.raw("home/z"), 1},        {t.raw("datax/y"), 0},
        {t.raw("data/link"), 1},  {t.raw("data/../datax/y"), 0}, {"/etc/passwd", 0},
    };
    for (auto &k : cases) EXPECT_EQ(path(k.p), k.allowed) << k.p;
    EXPECT_NE(c.k.log().find("/etc/passwd"), std::string::npos);
    // Features.
    qkHostSetText(c.k.h, "QKLOCKDOWN.FEATURES", " PYTHON ");
    // The blanks around the word in the feature list do not matter.
    EXPECT_EQ(cmpLockDownPython(ctx()), 1);
    EXPECT_EQ(cmpLockDownEmbed(ctx()), 0);
    qkHostSetText(c.k.h, "QKLOCKDOWN.FEATURES", "PYTHON_EMBED");
    EXPECT_EQ(cmpLockDownPython(ctx()), 0);  // a word, not a part of one
    // In the service's list embedding does not bring Python with it, in contrast to the
    // PYTHON_EMBED option.
    EXPECT_EQ(cmpLockDownEmbed(ctx()), 1);
    qkHostSetText(c.k.h, "QKLOCKDOWN.FEATURES", "PYTHON PYTHON_EMBED");
    EXPECT_EQ(cmpLockDownPython(ctx()), 1);
    EXPECT_EQ(cmpLockDownEmbed(ctx()), 1);
}

TEST_F(LockdownTest, PythonMessage) {
    EXPECT_EQ(prtLockDownMsg(c.ctx->errjnl, CMPLD_MSG_NOTALLOWED), QK_OK);
    EXPECT_NE(c.k.log().find("ERROR: Support for calling Python is not allowed in the LOCKDOWN state."),
              std::string::npos)
        << c.k.log();
}

}  // namespace
