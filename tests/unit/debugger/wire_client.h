// A test client of the debugger's wire protocol: it plays the debugger
// service for one `qk run` of a program under the debugger (listening
// socket, init message, command connection, handshake) and reads the
// replies as JSON.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char **environ;

namespace dbgtest {

using nlohmann::json;

inline bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

class WireClient {
public:
    static constexpr const char *kToken = "0123456789abcdefABCDEF0123456789";

    ~WireClient() {
        if (cmd_ >= 0) ::close(cmd_);
        if (svc_ >= 0) ::close(svc_);
        if (listen_ >= 0) ::close(listen_);
        finish();
    }

    // Writes the program to a temporary file and starts qk run on it with
    // the debugger options (host as given) and the extra arguments.
    bool start(const std::string &program, std::vector<std::string> extra = {}, const std::string &host = "127.0.0.1") {
        char dir[] = "/tmp/qkdbgXXXXXX";
        if (!::mkdtemp(dir)) return false;
        dir_ = dir;
        const std::string file = dir_ + "/prog.qk";
        std::ofstream(file) << program;
        if (!listen()) return false;
        std::vector<std::string> args = {QK_TEST_QK, "run"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--options", options(host), file});
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, p[1], 1);
        posix_spawn_file_actions_adddup2(&fa, p[1], 2);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::setenv("QK_MODULE_DIR", QK_TEST_MODULE_DIR, 1);
        int r = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(p[1]);
        if (r != 0) {
            ::close(p[0]);
            return false;
        }
        out_ = p[0];
        reader_ = std::thread([this] {
            char b[4096];
            ssize_t n;
            while ((n = ::read(out_, b, sizeof b)) > 0) log_.append(b, static_cast<size_t>(n));
        });
        return true;
    }

    // Listens on an ephemeral loopback port for the program's connection
    // (start does this; a test that runs the program in its own process
    // calls it alone and compiles with options()).
    bool listen() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t sl = sizeof sa;
        if (::bind(listen_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(listen_, 1) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr *>(&sa), &sl) != 0)
            return false;
        port_ = ntohs(sa.sin_port);
        return true;
    }
    // The compile options that send a program's debugger to this client.
    std::string options(const std::string &host = "127.0.0.1") const {
        return std::string("DEBUGHOST=") + kToken + "@" + host + " DEBUGPORT=" + std::to_string(port_);
    }

    // Accepts the program's connection and reads its init message.
    json init(int ms = 20000) {
        if (!readable(listen_, ms)) return {};
        svc_ = ::accept(listen_, nullptr, nullptr);
        std::string line;
        if (svc_ < 0 || !readLine(svc_, svcbuf_, line, ms)) return {};
        initText_ = line;
        return json::parse(line, nullptr, false);
    }
    const std::string &initText() const { return initText_; }

    // Connects to the port the init names and sends the token bytes; the
    // handshake answer ("ok", "error") or "" without one.
    std::string handshake(const std::string &token, bool closeWrite = false) {
        if (!connectBack()) return "";
        raw(token);
        if (closeWrite) ::shutdown(cmd_, SHUT_WR);
        return answer(10000);
    }
    // Connects to the port the init names, sending nothing yet.
    bool connectBack() {
        json j = json::parse(initText_, nullptr, false);
        const int port = j["init"].value("port", 0);
        cmd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(cmd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) return false;
        int one = 1;
        ::setsockopt(cmd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }
    // The handshake answer within ms, or "" without one.
    std::string answer(int ms) {
        std::string line;
        return readLine(cmd_, buf_, line, ms) ? line : "";
    }
    // The expected token: the init's "uuid" bytes.
    std::string uuid() const { return json::parse(initText_, nullptr, false)["init"].value("uuid", std::string()); }
    // Init, handshake and authenticate: true when the program is held.
    bool ready() {
        if (init().is_discarded() || handshake(uuid()) != "ok") return false;
        json r = command("authenticate");
        return r.is_object() && r["response"]["status"] == 0;
    }

    void raw(const std::string &bytes) { ::send(cmd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void closeCommand() {
        ::close(cmd_);
        cmd_ = -1;
    }
    // The next reply within ms, or a discarded value.
    json reply(int ms = 5000) {
        std::string line;
        if (!readLine(cmd_, buf_, line, ms)) return json(json::value_t::discarded);
        return json::parse(line, nullptr, false);
    }
    // Sends one command (its 0 byte added) and reads its reply.
    json command(const std::string &c, int ms = 5000) {
        raw(c + std::string(1, '\0'));
        return reply(ms);
    }

    // Everything the command connection still delivers until the program
    // closes it (or ms pass): the bytes not yet read as lines included.
    std::string drain(int ms) {
        std::string all;
        all.swap(buf_);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            until - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0 || !readable(cmd_, left)) break;
            char b[65536];
            ssize_t n = ::recv(cmd_, b, sizeof b, 0);
            if (n <= 0) break;
            all.append(b, static_cast<size_t>(n));
        }
        return all;
    }

    // Stops qk (SIGSTOP) and returns once the system reports it stopped:
    // whatever is sent meanwhile is all there when thaw lets it go on.
    bool freeze() {
        int st = 0;
        return pid_ > 0 && ::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &st, WUNTRACED) == pid_ && WIFSTOPPED(st);
    }
    void thaw() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
    }

    // Waits for qk to end: its exit status and log.  With a bound, qk is
    // killed when it has not ended ms later (status -1 then).
    int finish(int ms = -1) {
        if (pid_ <= 0) return exit_;
        int st = 0;
        bool reaped = false;
        if (ms >= 0) {
            // A pidfd turns readable when qk ends: waited on, not polled.
            // Without one (an old kernel) the wait has no bound.
            const int pfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
            if (pfd >= 0) {
                const bool ended = readable(pfd, ms);
                ::close(pfd);
                if (!ended) {
                    reaped = ::waitpid(pid_, &st, WNOHANG) == pid_;
                    if (!reaped) ::kill(pid_, SIGKILL);
                }
            }
        }
        if (!reaped) ::waitpid(pid_, &st, 0);
        pid_ = 0;
        reader_.join();
        ::close(out_);
        exit_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
        return exit_;
    }
    const std::string &log() const { return log_; }

private:
    // Each byte is looked at once: a reply may be tens of megabytes, and a
    // client that searched the whole of it again after every read would
    // fall behind on a loaded machine until the program gave up writing.
    static bool readLine(int fd, std::string &buf, std::string &line, int ms) {
        const auto t0 = std::chrono::steady_clock::now();
        size_t searched = 0;
        for (;;) {
            size_t nl = buf.find('\n', searched);
            if (nl != std::string::npos) {
                line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                return true;
            }
            searched = buf.size();
            int left = ms - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - t0)
                                                 .count());
            if (left <= 0 || !readable(fd, left)) return false;
            char b[65536];
            ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n <= 0) return false;
            buf.append(b, static_cast<size_t>(n));
        }
    }

    int listen_ = -1, svc_ = -1, cmd_ = -1, out_ = -1, port_ = 0;
    pid_t pid_ = 0;
    int exit_ = -1;
    std::string dir_, svcbuf_, buf_, initText_, log_;
    std::thread reader_;
};

}  // namespace dbgtest
