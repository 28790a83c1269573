// pelbrim SUBDIR BASEDIR [ANSWERS]: installs a library update (the folder
// BASEDIR/SUBDIR holding lib_qkcmp_04, qkmpirsh.sh and QKCMP_VERSION4) and,
// unless the installation is shared, copies it to every node of
// SUBDIR/grid.hosts (the first node entry is this machine), fanning out:
// each node that holds the update passes it to one more while this machine
// serves one, so the holders grow 1, 3, 7, 15, ...  A node listed twice
// (case aside), or naming this machine again, is passed over with a line
// saying so: it holds the update already.
//
// Remote work runs scp and ssh (and the local chmod) by argument vectors,
// never through a shell; the words of a command that ssh hands to a remote
// shell are each quoted for it.  Host keys are checked (BatchMode=yes: no
// prompt, an unknown host fails).  Node names are letters, digits, ".",
// "_" and "-", not starting with "-"; other names are refused.  The start
// script is rewritten through a new file that is written, synced and then
// renamed over the old one; a script that already has the export line is
// left as it is.  A node whose copy failed passes the update to no one.
//
// Exit status: 0 when all went well (or nothing was to be copied), 1 when a
// copy or a remote command failed, a node name was refused or the answers
// ended without one, 20 when the start script cannot be read or rewritten,
// 64 for invalid arguments.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitScript = 20, kExitUsage = 64;
constexpr size_t kMaxHolders = 100; // nodes kept as sources
constexpr size_t kMaxChildren = 99; // relayed copies of one wave
constexpr const char *kLib = "lib_qkcmp_04", *kScript = "qkmpirsh.sh", *kVersion = "QKCMP_VERSION4";
constexpr const char *kExport = "   export QKPATH=$QKPATH:$QKMPI_DIR/lib_qkcmp_04";

using Argv = std::vector<std::string>;

// A word as the remote shell must see it: in single quotes, a quote
// inside written as '\''.
std::string quoted(const std::string &w) {
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The command as printed: words that need it quoted.
std::string shown(const Argv &a) {
    std::string s;
    for (const std::string &w : a) {
        bool plain = !w.empty();
        for (char c : w)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_./:=@,+", c))) plain = false;
        s += (s.empty() ? "" : " ") + (plain ? w : quoted(w));
    }
    return s;
}

// Prints and runs a command; true when it ran and ended with status 0.
bool run(const Argv &a) {
    std::printf("%s\n", shown(a).c_str());
    std::fflush(stdout);
    std::vector<char *> argv;
    for (const std::string &w : a) argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

const Argv kScp = {"scp", "-o", "BatchMode=yes", "-q", "-r"};
const Argv kSsh = {"ssh", "-q", "-o", "BatchMode=yes"};

Argv join(Argv a, const Argv &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ssh to node running the command words, each quoted for the remote shell.
Argv remote(const std::string &node, const Argv &words) {
    Argv a = join(kSsh, {"--", node});
    std::string line;
    for (const std::string &w : words) line += (line.empty() ? "" : " ") + quoted(w);
    a.push_back(line);
    return a;
}

// The five commands that put the update on target: from this machine
// (source empty) or relayed from a node that holds it.
bool install(const std::string &dir, const std::string &source, const std::string &target) {
    bool ok = true;
    for (const char *item : {kLib, kScript, kVersion}) {
        const Argv copy = join(kScp, {dir + "/" + item, target + ":" + dir + "/"});
        ok = run(source.empty() ? copy : remote(source, copy)) && ok;
    }
    ok = run(remote(target, {"chmod", "-R", "755", dir + "/" + kLib})) && ok;
    ok = run(remote(target, {"chmod", "755", dir + "/" + kScript})) && ok;
    return ok;
}

// Letters, digits, ".", "_", "-"; not empty, not starting with "-".
bool goodNode(const std::string &n) {
    if (n.empty() || n.size() > 255 || n[0] == '-') return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

// Reads answers until yes (true) or no (false); the answers ending first
// is an error (exit 1).
bool answer(std::istream &in, int &rc) {
    std::string line;
    while (std::getline(in, line)) {
        if (line == "" || line == "Y" || line == "y" || line == "yes" || line == "YES") return true;
        if (line == "N" || line == "n" || line == "no" || line == "NO") return false;
    }
    std::printf("The answers ended before a yes or no was given.\n");
    rc = kExitFailed;
    return false;
}

// Rewrites the start script with the export line before the first line
// that names both QKPATH and QKMPI_DIR, unless the line is there already.
int rewriteScript(const std::string &dir) {
    const std::string path = dir + "/" + kScript, fresh = path + ".new";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::printf("Unable to open '%s' for input.\n", path.c_str());
        return kExitScript;
    }
    std::string text, line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    const bool endsWithNewline = [&] {
        in.clear();
        in.seekg(0, std::ios::end);
        const auto size = in.tellg();
        if (size <= 0) return true;
        in.seekg(-1, std::ios::end);
        return in.get() == '\n';
    }();
    bool has = false, inserted = false;
    for (const std::string &l : lines) has = has || l == kExport;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &l = lines[i];
        if (!has && !inserted && l.find("QKPATH") != std::string::npos && l.find("QKMPI_DIR") != std::string::npos) {
            text += std::string(kExport) + "\n";
            inserted = true;
        }
        text += l;
        if (i + 1 < lines.size() || endsWithNewline) text += "\n";
    }
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
    if (fd < 0) {
        std::printf("Unable to open '%s' for output.\n", fresh.c_str());
        return kExitScript;
    }
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(fresh.c_str(), path.c_str()) != 0) {
        std::printf("Unable to write '%s'; '%s' is unchanged.\n", fresh.c_str(), path.c_str());
        ::unlink(fresh.c_str());
        return kExitScript;
    }
    return kExitOk;
}

// The node names of the list: comments and empty lines passed over; each
// cut at its first ":" after its trailing blanks went.  The first entry
// names this machine: it goes to `self`, not among the nodes.
std::vector<std::string> readNodes(std::istream &in, std::string &self) {
    std::vector<std::string> nodes;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        line = line.substr(0, line.find(':'));
        if (first) {
            first = false;
            self = line;
            continue;
        }
        nodes.push_back(line);
    }
    return nodes;
}

// Host names compare without regard to case.
bool sameNode(const std::string &a, const std::string &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Copies to the nodes in waves; true when every copy succeeded.
bool fanOut(const std::string &dir, const std::vector<std::string> &nodes) {
    std::vector<std::string> holders; // nodes that hold the update, in list order
    bool allOk = true;
    for (size_t next = 0; next < nodes.size();) {
        // This wave: one relayed copy per holder (at most 99), then a
        // direct one from this machine.
        struct Child {
            pid_t pid;
            std::string target;
        };
        std::vector<Child> children;
        std::vector<std::string> wave;
        const size_t relays = std::min(holders.size(), kMaxChildren);
        for (size_t k = 0; k < relays && next < nodes.size(); k++) {
            const std::string &target = nodes[next++];
            std::fflush(stdout);
            const pid_t pid = ::fork();
            if (pid == 0) _exit(install(dir, holders[k], target) ? 0 : 1);
            if (pid < 0) {
                std::printf("Cannot start a copy to '%s'; it gets no copy.\n", target.c_str());
                allOk = false;
                continue;
            }
            children.push_back({pid, target});
        }
        std::string direct;
        bool directOk = false;
        if (next < nodes.size()) {
            direct = nodes[next++];
            directOk = install(dir, "", direct);
        }
        std::vector<std::string> done;
        for (const Child &c : children) {
            int st = 0;
            while (waitpid(c.pid, &st, 0) < 0 && errno == EINTR) {
            }
            if (WIFEXITED(st) && WEXITSTATUS(st) == 0) {
                done.push_back(c.target);
            } else {
                std::printf("The copy to '%s' failed; it passes the update to no one.\n", c.target.c_str());
                allOk = false;
            }
        }
        if (!direct.empty()) {
            if (directOk) {
                done.push_back(direct);
            } else {
                std::printf("The copy to '%s' failed; it passes the update to no one.\n", direct.c_str());
                allOk = false;
            }
        }
        for (const std::string &n : done)
            if (holders.size() < kMaxHolders) holders.push_back(n);
    }
    return allOk;
}

}  // namespace

int main(int argc, char **argv) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "?");
    std::printf("\n\n\npelbrim: installs a library update on the nodes of a grid\nRunning on '%s'\n", host);
    if (argc < 3 || argc > 4 || std::strlen(argv[1]) >= 256 || std::strlen(argv[2]) >= 512 || !*argv[1] ||
        !*argv[2] || std::strchr(argv[1], '/')) {
        std::printf("Invalid argument '%s'\nusage: pelbrim SUBDIR BASEDIR [ANSWERS]\n", argc > 1 ? argv[1] : "");
        return kExitUsage;
    }
    // The update's folder by its canonical path.
    char real[PATH_MAX];
    const std::string given = std::string(argv[2]) + "/" + argv[1];
    struct stat st{};
    if (!::realpath(given.c_str(), real) || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::printf("Invalid argument '%s': '%s' is no folder\n", argv[1], given.c_str());
        return kExitUsage;
    }
    const std::string dir = real;
    std::ifstream answersFile;
    if (argc == 4) {
        answersFile.open(argv[3]);
        if (answersFile) std::printf("Using '%s' for input options.\n", argv[3]);
        else std::printf("Can't open options file '%s'\n", argv[3]);
    }
    if (!answersFile.is_open()) std::printf("Using stdin for options.\n");
    std::istream &answers = answersFile.is_open() ? static_cast<std::istream &>(answersFile) : std::cin;

    int rc = kExitOk;
    std::printf("Shared install or replicate to each node? (Y=SHARED/n=replicated) \n");
    std::fflush(stdout);
    const bool shared = answer(answers, rc);
    if (rc != kExitOk) return rc;
    if (int r = rewriteScript(dir); r != kExitOk) return r;
    if (!run({"chmod", "-R", "755", dir + "/" + kLib})) rc = kExitFailed;
    if (shared) return rc;
    const std::string list = dir + "/grid.hosts";
    std::printf("\nThe install can now copy this directory to all the machines\n"
                "listed in '%s' using scp, skipping the first entry. Perform copy?  (YES/no)\n",
                list.c_str());
    std::fflush(stdout);
    int arc = kExitOk;
    if (!answer(answers, arc)) return arc != kExitOk ? arc : rc;
    std::ifstream nodesIn(list);
    if (!nodesIn) {
        std::printf("Can't open machine list '%s'\n", list.c_str());
        return kExitFailed;
    }
    // Each node gets the update once: a node listed again (this machine
    // among them) is passed over, since a holder would relay the update
    // onto itself, its copy overwriting the files it reads from.
    std::string self;
    std::vector<std::string> nodes;
    for (const std::string &n : readNodes(nodesIn, self)) {
        const auto same = [&](const std::string &m) { return sameNode(m, n); };
        if (goodNode(n) && sameNode(n, self)) {
            std::printf("Node '%s' is this machine (the list's first entry); it gets no copy.\n", n.c_str());
        } else if (goodNode(n) && std::any_of(nodes.begin(), nodes.end(), same)) {
            std::printf("Node '%s' is listed more than once; it gets one copy.\n", n.c_str());
        } else if (goodNode(n)) {
            nodes.push_back(n);
        } else {
            std::printf("Refused node name '%s': a node name is letters, digits, '.', '_' and '-', not starting with '-'.\n",
                        n.c_str());
            rc = kExitFailed;
        }
    }
    if (!fanOut(dir, nodes)) rc = kExitFailed;
    return rc;
}
