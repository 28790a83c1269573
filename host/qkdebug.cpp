// qk debug [--threads N] [--runs R] [--options TEXT] [--commands FILE] FILE:
// the debugger service for a user.  It listens on an ephemeral loopback
// port, makes a random 32-character session token and runs FILE as qk run
// does (in a child qk, with DEBUGHOST=token@127.0.0.1 DEBUGPORT=port added
// to the options, and the same exit status).  Its client then checks the
// program's init message, connects back to the port the init names, proves
// itself with the 64 identifier bytes, authenticates and sends each command
// line of FILE (or standard input): blank lines and lines that begin with
// "#" are skipped.  It prints "> LINE" for each command and "< REPLY" for
// each reply as received ("< (no reply)" after 2 s; go and step wait for
// the stop they ask for), and sends quit at the end while the program is
// held.  The program's log follows the transcript.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/qklibopt.h"

extern char **environ;

int qk_cmd_debug(int argc, char **argv);

namespace {

constexpr const char kUsage[] =
    "usage: qk debug [--threads N] [--runs R] [--options TEXT] [--commands FILE] FILE\n"
    "  runs FILE as qk run does, stopped at its first statement of worker thread 0,\n"
    "  and sends it the debugger commands of --commands FILE (else standard input),\n"
    "  one a line; blank lines and lines starting with # are skipped\n";

constexpr int kReplyMs = 2000;      // an ordinary command's reply
constexpr int kResumeMs = 60000;    // the stop that go or step asks for
constexpr int kConnectMs = 30000;   // the program's init message

// A socket that closes itself.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

bool waitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, ms);
        if (r >= 0) return r > 0;
        if (errno != EINTR) return false;
    }
}

// Reads one line ending in "\n" (kept out) within ms; false on time out or
// end of stream (what was read is kept in buf for the next call).
bool readLine(int fd, std::string &buf, std::string &line, int ms) {
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        size_t nl = buf.find('\n');
        if (nl != std::string::npos) {
            line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            return true;
        }
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        if (spent >= ms || !waitReadable(fd, static_cast<int>(ms - spent))) return false;
        char tmp[4096];
        ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf.append(tmp, static_cast<size_t>(n));
    }
}

bool sendAll(int fd, const std::string &t) {
    size_t off = 0;
    while (off < t.size()) {
        ssize_t n = ::send(fd, t.data() + off, t.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

std::string randomToken() {
    static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device rd;
    std::string t;
    for (int i = 0; i < 32; i++) t += kChars[rd() % (sizeof kChars - 1)];
    return t;
}

// The debugger client: writes its transcript into out.
// The program may end without ever connecting (a compile error, no
// statement on thread 0): the wait for it ends with the program.
bool waitConnect(int listener, pid_t pid, int *status, bool *reaped) {
    for (int waited = 0; waited < kConnectMs; waited += 100) {
        if (waitReadable(listener, 100)) return true;
        if (::waitpid(pid, status, WNOHANG) == pid) {
            *reaped = true;
            return false;
        }
    }
    return false;
}

void client(int listener, pid_t pid, int *status, bool *reaped, const std::string &token,
            const std::vector<std::string> &commands, std::string &out) {
    auto say = [&](const std::string &t) { out += t + "\n"; };
    if (!waitConnect(listener, pid, status, reaped)) {
        if (!*reaped) say("qk debug: the program did not connect to the debugger service");
        return;
    }
    Fd svc(::accept(listener, nullptr, nullptr));
    std::string buf, line;
    if (svc.fd < 0 || !readLine(svc.fd, buf, line, kConnectMs)) {
        say("qk debug: no init message arrived");
        return;
    }
    nlohmann::json init = nlohmann::json::parse(line, nullptr, false);
    if (init.is_discarded() || !init.contains("init") || !init["init"].is_object()) {
        say("qk debug: the init message is not a JSON object with init");
        return;
    }
    const auto &in = init["init"];
    const auto tok = in.value("session_token", std::string());
    const auto uuid = in.value("uuid", std::string());
    const int port = in.value("port", 0);
    if (tok.size() != token.size() || !std::equal(tok.begin(), tok.end(), token.begin()) || uuid.size() != 64 ||
        port <= 0 || port > 65535) {
        say("qk debug: the init message does not carry this session's token");
        return;
    }
    Fd cmd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (cmd.fd < 0 || ::connect(cmd.fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        say("qk debug: the program's command port refused the connection");
        return;
    }
    int one = 1;
    ::setsockopt(cmd.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string rbuf;
    if (!sendAll(cmd.fd, uuid) || !readLine(cmd.fd, rbuf, line, kReplyMs) || line != "ok") {
        say("qk debug: the program refused the handshake");
        return;
    }
    bool held = true;
    auto exchange = [&](const std::string &c, bool print) {
        if (print) say("> " + c);
        if (!sendAll(cmd.fd, c + std::string(1, '\0'))) {
            say("< (connection closed)");
            held = false;
            return;
        }
        const std::string word = c.substr(0, c.find(' '));
        const bool resumes = word == "go" || word == "step";
        if (!readLine(cmd.fd, rbuf, line, resumes ? kResumeMs : kReplyMs)) {
            say("< (no reply)");
            return;
        }
        say("< " + line);
        nlohmann::json r = nlohmann::json::parse(line, nullptr, false);
        if (!r.is_discarded() && r.contains("response") && r["response"].is_object()) {
            const std::string name = r["response"].value("command", std::string());
            if (name == "quit") held = false;
        }
    };
    exchange("authenticate", true);
    for (const std::string &c : commands) {
        if (!held) break;
        exchange(c, true);
    }
    if (held) exchange("quit", true);
}

}  // namespace

int qk_cmd_debug(int argc, char **argv) {
    // The usage on request, as every command gives it.
    if (argc >= 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::vector<std::string> runargs = {"run"};
    std::string options, commandsFile;
    const char *file = nullptr;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--threads" || a == "--runs" || a == "--options" || a == "--commands") {
            if (i + 1 >= argc) return qk_usage(kUsage, "qk: debug: %s needs a value", argv[i]);
            std::string v = argv[++i];
            if (a == "--options") options = v;
            else if (a == "--commands") commandsFile = v;
            else runargs.insert(runargs.end(), {a, v});
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return qk_usage(kUsage, "qk: debug: unknown option '%s'", argv[i]);
        } else if (file) {
            return qk_usage(kUsage, "qk: debug takes one FILE, not also '%s'", argv[i]);
        } else {
            file = argv[i];
        }
    }
    if (!file) return qk_usage(kUsage, "qk: debug needs a FILE", nullptr);
    std::vector<std::string> commands;
    {
        std::ifstream cf;
        if (!commandsFile.empty()) {
            cf.open(commandsFile);
            if (!cf) {
                std::fprintf(stderr, "qk: debug: cannot read the commands file '%s'\n", commandsFile.c_str());
                return 1;
            }
        }
        std::istream &src = commandsFile.empty() ? std::cin : cf;
        std::string l;
        while (std::getline(src, l)) {
            while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.pop_back();
            size_t b = l.find_first_not_of(" \t");
            if (b == std::string::npos || l[b] == '#') continue;
            if (l.find('\0') != std::string::npos) {
                // A 0 byte would end the command early on the wire.
                std::fputs("qk: debug: a command line with a 0 byte was skipped\n", stderr);
                continue;
            }
            commands.push_back(l.substr(b));
        }
    }
    // The service's listening socket on an ephemeral loopback port.
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t sl = sizeof sa;
    if (listener.fd < 0 || ::bind(listener.fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        ::listen(listener.fd, 1) != 0 || ::getsockname(listener.fd, reinterpret_cast<sockaddr *>(&sa), &sl) != 0) {
        std::fputs("qk: debug: no loopback port could be opened for the debugger service\n", stderr);
        return 1;
    }
    const std::string token = randomToken();
    options += (options.empty() ? "" : " ") + std::string("DEBUGHOST=") + token + "@127.0.0.1 DEBUGPORT=" +
               std::to_string(ntohs(sa.sin_port));
    runargs.insert(runargs.end(), {"--options", options, file});

    // The program runs in a child qk whose output is kept until the
    // transcript is printed.
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        std::fputs("qk: debug: no pipe for the program's log\n", stderr);
        return 1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> cargv;
    std::string self = "/proc/self/exe";
    cargv.push_back(self.data());
    for (std::string &a : runargs) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = 0;
    int sp = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipefd[1]);
    if (sp != 0) {
        ::close(pipefd[0]);
        std::fputs("qk: debug: the program could not be started\n", stderr);
        return 1;
    }
    std::string log;
    std::thread reader([&] {
        char b[8192];
        for (;;) {
            ssize_t n = ::read(pipefd[0], b, sizeof b);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            log.append(b, static_cast<size_t>(n));
        }
    });
    std::string transcript;
    int status = 0;
    bool reaped = false;
    client(listener.fd, pid, &status, &reaped, token, commands, transcript);
    while (!reaped && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reader.join();
    ::close(pipefd[0]);
    std::fwrite(transcript.data(), 1, transcript.size(), stdout);
    std::fwrite(log.data(), 1, log.size(), stdout);
    std::fflush(stdout);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
