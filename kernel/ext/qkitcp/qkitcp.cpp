// The TCP extension "qkitcp": IPv4 stream sockets on the loopback
// interface only, every wait bounded (poll with a time-out).
#include "qkitcp.h"
#include "kernel/ext/extheader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <string>

// Gives clients a table of functions for TCP streams that stay on this machine. A socket record
// owns one descriptor: tcpCreate or tcpAccept makes it, and tcpClose closes the descriptor and
// frees the record. A client runs create, connect, then read and write; a server runs create,
// listen, localPort to learn its port, then accept, which yields a new record for the connection.
// Timed waits go through pollFor, and outcomes come back as status codes.
struct QKTcpSocket {
    int fd;
};

namespace {

struct Extension {
    QKItcpInterface iface; // first: the record handed to clients
};

using Clock = std::chrono::steady_clock;

// Milliseconds left of a bound that started at t0 (never below 0).
int left(Clock::time_point t0, int32_t ms) {
    // With a bound of 500 and 120 ms spent the result is 380; with 600 spent it is 0.
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    return spent >= ms ? 0 : static_cast<int>(ms - spent);
}

// Polls one descriptor for events within ms milliseconds: 1 ready, 0 time
// out, -1 error.  EINTR goes on with the time that is left.
int pollFor(int fd, short events, int32_t ms) {
    // Taken once, outside the loop, so that repeated interruptions share one time limit and cannot
    // stretch it.
    const auto t0 = Clock::now();
    for (;;) {
        pollfd p{fd, events, 0};
        // poll takes a negative time-out as no limit, so a negative ms becomes 0, which checks
        // once and returns.
        int r = ::poll(&p, 1, left(t0, ms < 0 ? 0 : ms));
        // A hang-up or socket error also gives a positive count, so 1 does not promise that the
        // next call succeeds.
        if (r > 0) return 1;
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// The loopback address of host text ("localhost" or a dotted IPv4 address
// in 127.0.0.0/8); false for anything else.
bool loopback(const QKChar *host, size_t len, in_addr *out) {
    std::string h;
    for (size_t i = 0; i < len; i++) {
        if (host[i] == 0 || host[i] > 0x7F) return false;
        h += static_cast<char>(host[i]);
    }
    if (h == "localhost") h = "127.0.0.1";
    in_addr a{};
    if (::inet_pton(AF_INET, h.c_str(), &a) != 1) return false;
    if ((ntohl(a.s_addr) >> 24) != 127) return false;
    *out = a;
    return true;
}

QKTcpSocket *tcpCreate(void *, QKStatus *status) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    auto *s = fd >= 0 ? new (std::nothrow) QKTcpSocket{fd} : nullptr;
    if (!s) {
        if (fd >= 0) ::close(fd);
        if (status) *status = QKITCP_E_SOCKET;
        return nullptr;
    }
    if (status) *status = QK_OK;
    return s;
}

QKStatus tcpConnect(QKTcpSocket *s, const QKChar *host, size_t len, int32_t port, int32_t ms) {
    if (!s || !host || port <= 0 || port > 65535) return QK_E_INVALIDARG;
    sockaddr_in sa{};
    if (!loopback(host, len, &sa.sin_addr)) return QKITCP_E_NOTLOOPBACK;
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    // A blocking connect could wait far longer than ms, so the socket is non-blocking for this
    // call only; the saved flags go back on the time-out path as well.
    const int flags = ::fcntl(s->fd, F_GETFL);
    ::fcntl(s->fd, F_SETFL, flags | O_NONBLOCK);
    int r = ::connect(s->fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    if (r != 0 && errno == EINPROGRESS) {
        if (pollFor(s->fd, POLLOUT, ms) != 1) {
            ::fcntl(s->fd, F_SETFL, flags);
            return QKITCP_E_TIMEOUT;
        }
        int err = 0;
        socklen_t el = sizeof err;
        // Writable only means that the attempt has ended; SO_ERROR tells how. A refused connection
        // leaves err non-zero, so r becomes -1.
        r = ::getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &el) == 0 && err == 0 ? 0 : -1;
    }
    ::fcntl(s->fd, F_SETFL, flags);
    if (r != 0) return QKITCP_E_CONNECT;
    // Small writes go out at once instead of being held back and merged; tcpAccept sets the same
    // on its end.
    int one = 1;
    ::setsockopt(s->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return QK_OK;
}

QKStatus tcpListen(QKTcpSocket *s, int32_t backlog) {
    if (!s) return QK_E_INVALIDARG;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which tcpLocalPort reads back.
    sa.sin_port = 0;
    if (::bind(s->fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) return QKITCP_E_IO;
    if (::listen(s->fd, backlog < 1 ? 1 : backlog) != 0) return QKITCP_E_IO;
    return QK_OK;
}

QKStatus tcpLocalPort(QKTcpSocket *s, int32_t *port) {
    if (!s || !port) return QK_E_INVALIDARG;
    sockaddr_in sa{};
    socklen_t l = sizeof sa;
    if (::getsockname(s->fd, reinterpret_cast<sockaddr *>(&sa), &l) != 0) return QKITCP_E_IO;
    *port = ntohs(sa.sin_port);
    return QK_OK;
}

QKTcpSocket *tcpAccept(QKTcpSocket *s, int32_t ms, QKStatus *status) {
    auto fail = [&](QKStatus st) -> QKTcpSocket * {
        if (status) *status = st;
        return nullptr;
    };
    if (!s) return fail(QK_E_INVALIDARG);
    int r = pollFor(s->fd, POLLIN, ms);
    if (r == 0) return fail(QKITCP_E_TIMEOUT);
    if (r < 0) return fail(QKITCP_E_IO);
    int fd = ::accept4(s->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return fail(QKITCP_E_IO);
    auto *c = new (std::nothrow) QKTcpSocket{fd};
    // No record owns the new descriptor yet, so it would leak if it were not closed here.
    if (!c) {
        ::close(fd);
        return fail(QK_E_NOMEM);
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (status) *status = QK_OK;
    return c;
}

QKStatus tcpWaiting(QKTcpSocket *s, int64_t *count) {
    if (!s || !count) return QK_E_INVALIDARG;
    *count = 0;
    pollfd p{s->fd, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    // An interrupted poll is reported like a quiet socket: QK_OK with a count of 0.
    if (r < 0) return errno == EINTR ? QK_OK : QKITCP_E_IO;
    if (r == 0) return QK_OK;
    int n = 0;
    if (::ioctl(s->fd, FIONREAD, &n) != 0) return QKITCP_E_IO;
    if (n > 0) {
        *count = n;
        return QK_OK;
    }
    // Readable with nothing to read: end of stream or an error.
    return (p.revents & (POLLERR | POLLNVAL)) ? QKITCP_E_IO : QKITCP_E_CLOSED;
}

QKStatus tcpWait(QKTcpSocket *s, int32_t ms) {
    if (!s) return QK_E_INVALIDARG;
    int r = pollFor(s->fd, POLLIN, ms);
    return r == 1 ? QK_OK : r == 0 ? QKITCP_E_TIMEOUT : QKITCP_E_IO;
}

QKStatus tcpRead(QKTcpSocket *s, void *buf, size_t room, size_t *got, int32_t ms) {
    // With a room of 0 recv would return 0, which below means that the peer has closed.
    if (!s || !buf || !got || room == 0) return QK_E_INVALIDARG;
    *got = 0;
    int r = pollFor(s->fd, POLLIN, ms);
    if (r == 0) return QKITCP_E_TIMEOUT;
    if (r < 0) return QKITCP_E_IO;
    for (;;) {
        // If another reader took the data after the poll, this returns at once instead of
        // blocking, and the caller gets a time-out.
        ssize_t n = ::recv(s->fd, buf, room, MSG_DONTWAIT);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            return QK_OK;
        }
        if (n == 0) return QKITCP_E_CLOSED;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return QKITCP_E_TIMEOUT;
        return QKITCP_E_IO;
    }
}

QKStatus tcpWrite(QKTcpSocket *s, const void *bytes, size_t len, int32_t ms) {
    if (!s || (!bytes && len)) return QK_E_INVALIDARG;
    // One limit covers the whole write, however many rounds it takes. After a time-out some of the
    // bytes may already have been sent.
    const auto t0 = Clock::now();
    const char *p = static_cast<const char *>(bytes);
    while (len > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE could
        // end the process.
        ssize_t n = ::send(s->fd, p, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int r = pollFor(s->fd, POLLOUT, left(t0, ms));
            if (r == 0) return QKITCP_E_TIMEOUT;
            if (r < 0) return QKITCP_E_IO;
            continue;
        }
        return n < 0 && (errno == EPIPE || errno == ECONNRESET) ? QKITCP_E_CLOSED : QKITCP_E_IO;
    }
    return QK_OK;
}

// Stops both directions but keeps the descriptor and the record, so tcpClose is still needed.
QKStatus tcpShutdown(QKTcpSocket *s) {
    if (!s) return QK_E_INVALIDARG;
    ::shutdown(s->fd, SHUT_RDWR);
    return QK_OK;
}

QKStatus tcpClose(QKTcpSocket *s) {
    if (!s) return QK_OK;
    ::close(s->fd);
    delete s;
    return QK_OK;
}

}  // namespace

extern "C" void *qkitcpCreateExtension(QKHandle *, QKJournal *) {
    auto *ext = new (std::nothrow) Extension{};
    if (!ext) return nullptr;
    QKItcpInterface &f = ext->iface;
    qkext::fillHeader(f.hdr, ext);
    f.create = tcpCreate;
    f.connect = tcpConnect;
    f.listen = tcpListen;
    f.localPort = tcpLocalPort;
    f.accept = tcpAccept;
    f.waiting = tcpWaiting;
    f.wait = tcpWait;
    f.read = tcpRead;
    f.write = tcpWrite;
    f.shutdown = tcpShutdown;
    f.close = tcpClose;
    return &ext->iface;
}
