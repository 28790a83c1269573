// The module folder relative to qk (contract in qkmoduledir.h).  The build
// names its own bin/ (QK_BUILD_BIN_DIR) and the installed module folder as a
// path relative to the installed bin/ (QK_INSTALL_MODULE_RELDIR).
#include "host/qkmoduledir.h"

#include <climits>
#include <cstdlib>
#include <string>

#include <unistd.h>

#ifndef QK_BUILD_BIN_DIR
#define QK_BUILD_BIN_DIR ""
#endif
#ifndef QK_INSTALL_MODULE_RELDIR
#define QK_INSTALL_MODULE_RELDIR "../lib/quelix"
#endif

const char *qk_module_dir() {
    static const std::string dir = [] {
        if (const char *env = std::getenv("QK_MODULE_DIR"); env && *env) return std::string();
        char self[PATH_MAX + 1];
        const ssize_t n = readlink("/proc/self/exe", self, PATH_MAX);
        if (n <= 0) return std::string();
        const std::string exe(self, static_cast<size_t>(n));
        const std::string bin = exe.substr(0, exe.rfind('/'));
        // The build tree's qk keeps the build's lib/, whichever path led to
        // it (bin/ is compared by its resolved path, as /proc gives qk's).
        char build[PATH_MAX + 1];
        if (*QK_BUILD_BIN_DIR && realpath(QK_BUILD_BIN_DIR, build) && bin == build) return std::string();
        return bin + "/" + QK_INSTALL_MODULE_RELDIR;
    }();
    return dir.empty() ? nullptr : dir.c_str();
}
