// Load modules are opened by the canonical path that was checked, without
// following a symbolic link that took the module's place after the check;
// a package of the format before versions binds nothing.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/cmpstate.h"
#include "external/efnmodel.h"
#include "qkhost.h"
#include "runtime/cmpfunc.h"

namespace {

std::string buildModule(const std::string &dir, const std::string &name, int value) {
    const std::string src = dir + "/" + name + ".c", out = dir + "/" + name + ".so";
    std::ofstream(src) << "int which(void) { return " << value << "; }\n";
    EXPECT_EQ(std::system(("cc -shared -fPIC -o " + out + " " + src).c_str()), 0);
    return out;
}

int which(void *h) {
    auto *f = reinterpret_cast<int (*)()>(dlsym(h, "which"));
    return f ? f() : -1;
}

TEST(LoadModule, TheCheckedPathIsOpenedWithoutFollowingALinkSwappedIn) {
    char tmpl[] = "/tmp/qklinkXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir(tmpl);
    const std::string good = buildModule(dir, "good", 1);
    const std::string other = buildModule(dir, "other", 2);
    const std::string module = dir + "/libm1.so";
    ASSERT_EQ(std::system(("cp " + good + " " + module).c_str()), 0);
    char canon[PATH_MAX];
    ASSERT_NE(realpath(module.c_str(), canon), nullptr);  // the check

    void *h = efn_openChecked(canon);
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_EQ(which(h), 1);
    dlclose(h);

    // After the check the file is replaced by a link to another module.
    ASSERT_EQ(unlink(module.c_str()), 0);
    ASSERT_EQ(symlink(other.c_str(), module.c_str()), 0);
    EXPECT_EQ(efn_openChecked(canon), nullptr);

    // Neither a folder nor a missing file nor no path is loaded.
    EXPECT_EQ(efn_openChecked(dir.c_str()), nullptr);
    EXPECT_EQ(efn_openChecked((dir + "/none.so").c_str()), nullptr);
    EXPECT_EQ(efn_openChecked(nullptr), nullptr);
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace

// A package header of Version 0 (written before load modules carried their
// version) binds none of its functions and says why, naming the package.
TEST(BindFunction, PackageOfVersionZeroIsRefusedWithItsName) {
    std::string log;
    QKHostConfig cfg{};
    cfg.size = sizeof cfg;
    cfg.logSink = [](void *ctx, const char *line, size_t len) { *static_cast<std::string *>(ctx) += std::string(line, len) + "\n"; };
    cfg.logSinkCtx = &log;
    QKHandle *h = qkHostStart(&cfg);
    ASSERT_NE(h, nullptr);
    QKJournalParams jp{};
    jp.size = sizeof jp;
    QKJournal *jnl = h->createJournal(h, &jp, nullptr, U"bind test");
    ASSERT_NE(jnl, nullptr);
    GCMP ctx{};
    ctx.errjnl = jnl;
    EFNHDR hdr{};
    std::memcpy(hdr.regname, "OLDPK   ", 8);
    EFNDECL decl{};
    decl.hdr = &hdr;
    CMPFUNC f{};
    f.flags2 = CMPFN_F2_EXTERNC;
    f.user = &decl;
    for (int version : {0, 9}) {
        log.clear();
        hdr.version = static_cast<int16_t>(version);
        EXPECT_EQ(efnload(&f, &ctx), 1);  // no module holds it either way
        EXPECT_EQ(log.find("ERROR: Cannot load pre-Version 9.0 load modules. Must rerun PROC PROTO step for OLDPK.") !=
                      std::string::npos,
                  version == 0)
            << log;
    }
    qkHostStop(h);
}
