// The file extension "qkfileio": open without following a symbolic link
// (and, when asked, only a regular file, without waiting on a FIFO).
#include "qkfileio.h"
#include "kernel/ext/extheader.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/kpriv.h"
#include "qkwidepath.h"

// Gives clients a heap record that owns one descriptor, from a successful open until close gives
// both back. The creation function fills a table of function pointers; open makes the record, and
// the write, close and descriptor calls take it. Failures come back as status codes, without the
// detail held in errno.
struct QKFile {
    int fd;
};

namespace {

struct Extension {
    QKFileIOInterface iface; // first: the record handed to clients
};

QKFile *fioOpen(void *, const QKChar *name, size_t len, int mode, uint32_t flags, QKStatus *status) {
    auto fail = [&](QKStatus s) -> QKFile * {
        if (status) *status = s;
        return nullptr;
    };
    if (!name || len == 0 || (mode != QKFIO_READ && mode != QKFIO_WRITE)) return fail(QK_E_INVALIDARG);
    // The length is explicit, so a zero inside the name would end the path early at c_str() and
    // open a different file from the one named.
    for (size_t i = 0; i < len; i++)
        if (name[i] == 0) return fail(QK_E_INVALIDARG);
    std::string path = qkWideToPath(name, len);
    // O_NOFOLLOW refuses a link only as the last component of the path; links among the folders
    // before it are still followed.
    int oflags = O_CLOEXEC | O_NOFOLLOW;
    if (mode == QKFIO_WRITE) {
        oflags |= O_WRONLY;
        // Without QKFIO_REPLACE the file must already exist, and writing starts over its old bytes
        // at offset 0.
        if (flags & QKFIO_REPLACE) oflags |= O_CREAT | O_TRUNC;
    } else {
        oflags |= O_RDONLY;
        // Opening a FIFO for reading waits for a writer: without waiting,
        // and the file's kind checked before it is handed out.
        if (flags & QKFIO_REGULAR) oflags |= O_NONBLOCK;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), oflags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(QKFIO_E_OPEN);
    // The kind is read from the open descriptor, not the path, so the file checked is the one
    // handed out. O_NONBLOCK is then cleared so that later reads behave as usual.
    if (oflags & O_NONBLOCK) {
        struct stat sb {};
        const int fl = fcntl(fd, F_GETFL);
        if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
            ::close(fd);
            return fail(QKFIO_E_OPEN);
        }
    }
    auto *f = new (std::nothrow) QKFile{fd};
    if (!f) {
        ::close(fd);
        return fail(QK_E_NOMEM);
    }
    if (status) *status = QK_OK;
    return f;
}

int fioFd(QKFile *f) { return f ? f->fd : -1; }

QKStatus fioWrite(QKFile *f, const void *data, size_t len) {
    if (!f || (!data && len)) return QK_E_INVALIDARG;
    auto *p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t w = ::write(f->fd, p, len);
        // A write may take fewer bytes than asked: if 4 of 10 go out, p moves by 4 and the loop
        // tries the other 6.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return QKFIO_E_OPEN;
        p += w;
        len -= static_cast<size_t>(w);
    }
    return QK_OK;
}

QKStatus fioClose(QKFile *f) {
    if (!f) return QK_OK;
    int r = ::close(f->fd);
    // The record is freed even when close fails, so the caller must not use or close it again.
    delete f;
    return r == 0 ? QK_OK : QKFIO_E_OPEN;
}

} // namespace

extern "C" void *qkfileioCreateExtension(QKHandle *, QKJournal *) {
    auto *ext = new (std::nothrow) Extension{};
    if (!ext) return nullptr;
    QKFileIOInterface &f = ext->iface;
    qkext::fillHeader(f.hdr, ext);
    f.open = fioOpen;
    f.fd = fioFd;
    f.write = fioWrite;
    f.close = fioClose;
    return ext;
}
