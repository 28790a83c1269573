// Paths of the files that the kernel's extensions open for their clients.
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "kernel/kpriv.h"
#include "qklockdown.h"
#include "qkwidepath.h"

namespace qkk {

// Resolves the folder and appends the last component as written, so the file itself need not exist
// yet. An empty result means failure.
std::string canonicalFile(const std::string &path) {
    if (path.empty() || path.back() == '/') return {};
    const size_t slash = path.rfind('/');
    // "x.db" is looked up in ".", "/x.db" in "/" and "a/b/x.db" in "a/b".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // These name folders, and appending them would make the path non-canonical again.
    if (base == "." || base == "..") return {};
    char canon[PATH_MAX];
    struct stat sb {};
    if (!realpath(dir.c_str(), canon) || stat(canon, &sb) != 0 || !S_ISDIR(sb.st_mode)) return {};
    std::string file = canon;
    // The root folder already ends in a slash.
    if (file.back() != '/') file += '/';
    return file + base;
}

bool folderAllowed(QKHandle *h, QKJournal *jnl, const std::string &folder) {
    void *p = nullptr;
    size_t size = sizeof p;
    static constexpr QKChar kItem[] = U"QKLOCKDOWN.HANDLE";
    QKStatus st = h->nameValueGet(h, kItem, sizeof kItem / sizeof(QKChar) - 1, QK_NV_HANDLE, &p, &size);
    // Without a registered lockdown handle there are no restrictions; any other failure below
    // refuses the folder.
    if (st == QK_E_NVABSENT) return true;
    auto *ld = static_cast<QKLockdown *>(p);
    if (st != QK_OK || !ld || !ld->checkPath) return false;
    QKLockdownCheck params{};
    params.jnl = jnl;
    const std::u32string w = qkPathToWide(folder);
    return ld->checkPath(ld, &params, w.data(), w.size()) == 0;
}

}  // namespace qkk
