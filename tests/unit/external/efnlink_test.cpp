// Load modules are opened by the canonical path that was checked, without
// following a symbolic link that took the module's place after the check.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <unistd.h>

#include "external/efnmodel.h"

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
