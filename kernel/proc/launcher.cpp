// launcher.cpp - the external-program launcher and the release and
// environment queries of procedure modules (0/313, 0/316, 329/9, 329/49,
// 329/102).
//
// The launcher starts a Java class: the program $QK_JAVA (default "java",
// looked up in PATH) with "-cp $QK_JAVA_CLASSPATH" when that is set,
// "-Dqk.picklist=TEXT" when a pick list is given, the class and the
// caller's entries.  It is started by posix_spawn with an argument vector,
// never through a shell, and waited for: the start succeeded when the
// program ran and ended with status 0.  No launcher exists when the program
// cannot be found.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/proc/proc.h"

extern char **environ;

namespace qkk {

namespace {

// The release of this kernel: the one in which the function viewer is not
// available (no viewer class exists here).
constexpr char kRelease[] = "9.04.01";

struct Launcher {
    std::string program; // the resolved path of the Java launcher
};

bool executable(const std::string &path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// $QK_JAVA (or "java"): a path with a "/" as it stands, else looked up in
// PATH.
std::string findJava() {
    const char *j = std::getenv("QK_JAVA");
    std::string name = j && *j ? j : "java";
    if (name.find('/') != std::string::npos) return executable(name) ? name : std::string();
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t b = 0; b <= dirs.size();) {
        size_t e = dirs.find(':', b);
        if (e == std::string::npos) e = dirs.size();
        std::string dir = dirs.substr(b, e - b);
        std::string full = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (executable(full)) return full;
        b = e + 1;
    }
    return {};
}

// 329/49 and 329/9: the launcher, or null when no Java launcher is found.
void *launcherGet(intptr_t) {
    static Launcher l;
    static std::mutex mu;
    std::lock_guard<std::mutex> g(mu);
    l.program = findJava();
    return l.program.empty() ? nullptr : &l;
}

// 329/102: starts the class; 0, or negative when it could not be started or
// ended with a nonzero status.
int32_t launcherStart(void *launcher, const char *cls, const char *picklist, char **entries, int32_t count) {
    auto *l = static_cast<Launcher *>(launcher);
    if (!l || l->program.empty() || !cls || !*cls || count < 0 || (count > 0 && !entries)) return -1;
    std::vector<std::string> args = {l->program};
    if (const char *cp = std::getenv("QK_JAVA_CLASSPATH"); cp && *cp) {
        args.push_back("-cp");
        args.push_back(cp);
    }
    if (picklist) args.push_back(std::string("-Dqk.picklist=") + picklist);
    args.push_back(cls);
    for (int32_t i = 0; i < count; i++)
        if (entries[i]) args.push_back(entries[i]);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, l->program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -2;
}

// 0/313: the release record (the seven-character release tag, NUL-ended).
QKStatus releaseInfo(QKProcRelease *rec) {
    if (!rec) return QK_E_INVALIDARG;
    std::memcpy(rec->tag, kRelease, sizeof kRelease);
    return 0;
}

// 0/316: an environment value of the process into buf (room bytes);
// QK_E_NVABSENT when it is not set, QK_E_ROOM when it does not fit.
QKStatus envGet(const char *name, int64_t len, char *buf, int64_t room, int64_t *outlen) {
    if (!name || len <= 0 || !buf || room <= 0) return QK_E_INVALIDARG;
    const char *v = std::getenv(std::string(name, static_cast<size_t>(len)).c_str());
    if (!v) return QK_E_NVABSENT;
    const int64_t n = static_cast<int64_t>(std::strlen(v));
    if (n >= room) return QK_E_ROOM;
    std::memcpy(buf, v, static_cast<size_t>(n) + 1);
    if (outlen) *outlen = n;
    return 0;
}

} // namespace

const std::vector<SlotEntry> &procLauncherEntries() {
    static const std::vector<SlotEntry> e = {
        slot(0, 313, releaseInfo), slot(0, 316, envGet),         slot(329, 49, launcherGet),
        slot(329, 9, launcherGet), slot(329, 102, launcherStart),
    };
    return e;
}

} // namespace qkk
