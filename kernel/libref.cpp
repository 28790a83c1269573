// libref.cpp - the libref registry: which folder a library name stands for.
//
// The host assigns librefs to folders (qkHostAssignLibref); the system asks
// for a libref's folder through numbered service 18.  Folders are kept in
// canonical form and pass the lock-down check when assigned.  WORK is the
// session's own folder: made on first use under OSENV.TMPDIR (else /tmp)
// with mode 0700 (mkdtemp), so that no other user can read or plant files in
// it, and removed with its contents when the kernel stops, or by
// qkHostAbandonWork when the process is ended before its kernels can be.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

#include "kernel/kpriv.h"
#include "qkservices.h"
#include "qkwidepath.h"

namespace qkk {

namespace {

constexpr size_t kMaxLibref = 8;

// The WORK folders of the kernels alive, for qkHostAbandonWork.
std::mutex g_worksMu;
std::set<std::string> g_works;

// The upper-cased libref, or "" when name is not one.  Trailing blanks are
// ignored; an empty name stands for WORK.
std::string librefKey(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty()) return "WORK";
    if (name.size() > kMaxLibref || std::isdigit(static_cast<unsigned char>(name[0]))) return {};
    std::string key;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '_') return {};
        key += static_cast<char>(std::toupper(u));
    }
    return key;
}

// The temporary directory: OSENV.TMPDIR (a host item or the environment),
// else /tmp.
std::string tempRoot(Kernel *k) {
    size_t size = 0;
    static constexpr std::u32string_view kItem = U"OSENV.TMPDIR";
    if (nvGet(k, kItem, QK_NV_WTEXT, nullptr, &size) == QK_E_NVSIZE && size > 0) {
        std::u32string w(size / sizeof(QKChar), U'\0');
        if (nvGet(k, kItem, QK_NV_WTEXT, w.data(), &size) == QK_OK) {
            std::string t = qkWideToPath(w.data(), size / sizeof(QKChar));
            if (!t.empty()) return t;
        }
    }
    return "/tmp";
}

// Makes the WORK folder once; false when it cannot be made.
bool ensureWork(Kernel *k) {
    if (!k->workDir.empty()) return true;
    std::string tmpl = tempRoot(k) + "/qkwork-XXXXXX";
    if (!mkdtemp(tmpl.data())) return false;
    char canon[PATH_MAX];
    if (!realpath(tmpl.c_str(), canon)) {
        rmdir(tmpl.c_str());
        return false;
    }
    k->workDir = canon;
    try {
        std::lock_guard g(g_worksMu);
        g_works.insert(k->workDir);
    } catch (const std::bad_alloc &) {
        // Not listed: only an abandoned process leaves it behind.
    }
    return true;
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

// Depth first, never following a link out of the folder.
void removeTree(const std::string &folder) { nftw(folder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

} // namespace

QKStatus librefPath(Kernel *k, QKSvcLibref *r, uint32_t flags) {
    if (!r || !r->room || (!r->libref && r->len)) return QK_E_INVALIDARG;
    std::string key = librefKey(r->libref ? toUtf8(r->libref, r->len) : std::string());
    if (key.empty()) return QKLIBREF_E_NAME;
    std::string folder;
    {
        std::lock_guard g(k->librefMu);
        if (key == "WORK") {
            if ((flags & QK_SVC_LIBREF_MADE) && k->workDir.empty()) return QKLIBREF_E_NOTMADE;
            if (!ensureWork(k)) return QKLIBREF_E_FOLDER;
            folder = k->workDir;
        } else {
            auto it = k->librefs.find(key);
            if (it == k->librefs.end()) return QK_E_NVABSENT;
            folder = it->second;
        }
    }
    std::u32string w = qkPathToWide(folder);
    size_t need = (w.size() + 1) * sizeof(QKChar);
    if (!r->buf || *r->room < need) {
        *r->room = need;
        return QK_E_ROOM;
    }
    std::memcpy(r->buf, w.c_str(), need);
    *r->room = w.size() * sizeof(QKChar);
    return QK_OK;
}

void librefShutdown(Kernel *k) {
    std::lock_guard g(k->librefMu);
    if (!k->workDir.empty()) {
        std::lock_guard w(g_worksMu);
        removeTree(k->workDir);
        g_works.erase(k->workDir);
        k->workDir.clear();
    }
    k->librefs.clear();
}

} // namespace qkk

using namespace qkk;

extern "C" void qkHostAbandonWork(void) {
    std::lock_guard g(g_worksMu);
    for (const std::string &w : g_works) removeTree(w);
    g_works.clear();
}

extern "C" QKStatus qkHostAssignLibref(QKHandle *h, const char *libref, const char *folder) {
    if (!h || !libref || !folder) return QK_E_INVALIDARG;
    std::string key = librefKey(libref);
    if (key.empty() || key == "WORK" || !*libref) return QKLIBREF_E_NAME;
    char canon[PATH_MAX];
    struct stat sb;
    if (!realpath(folder, canon) || stat(canon, &sb) != 0 || !S_ISDIR(sb.st_mode)) return QKLIBREF_E_FOLDER;
    Kernel *k = K(h);
    if (!folderAllowed(&k->h, nullptr, canon)) return QKLIBREF_E_LOCKDOWN;
    std::lock_guard g(k->librefMu);
    k->librefs[key] = canon;
    return QK_OK;
}
