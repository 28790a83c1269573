// The record-file extension "qkioe": records of wide text written and read
// as UTF-8 lines through the kernel's file extension "qkfileio".
#include "qkioe.h"
#include "kernel/ext/extheader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "kernel/kpriv.h"
#include "qkfileio.h"
#include "qkwidepath.h"

// Gives access to files in two ways: as records of text and as streams of raw bytes. A record file
// is opened, written and closed through the "qkfileio" table; reading takes its descriptor,
// gathers chunks in a buffer and cuts them at newlines. A stream holds its own descriptor, opened
// for update, and its position, read and write calls all work on that descriptor's single file
// offset. Each kind of handle must end in its own close call, which frees it.
struct QKIoeFile {
    QKFileIOInterface *fio; // one reference of "qkfileio", given back at close
    QKFile *file;
    std::string line;       // scratch of the record being written; bytes read ahead of an input file
    size_t pos = 0;         // input: the first byte of line not handed out yet
    bool eof = false;       // input: the file has no more bytes
};

namespace {

struct Extension {
    QKIoeInterface iface; // first: the record handed to clients
    QKHandle *h;
};

QKIoeFile *ioeOpen(void *self, const QKChar *path, size_t len, int32_t direction, int32_t disposition, int32_t,
                   const QKChar *, QKStatus *status) {
    auto fail = [&](QKStatus s) -> QKIoeFile * {
        if (status) *status = s;
        return nullptr;
    };
    auto *ext = static_cast<Extension *>(self);
    // Two pairs are accepted: QKIOE_INPUT with QKIOE_OLD, and QKIOE_OUTPUT with QKIOE_REPLACE. Any
    // other mix is refused below.
    const bool input = direction == QKIOE_INPUT && disposition == QKIOE_OLD;
    if (!ext || !path || len == 0 || (!input && (direction != QKIOE_OUTPUT || disposition != QKIOE_REPLACE)))
        return fail(QK_E_INVALIDARG);
    for (size_t i = 0; i < len; i++)
        if (path[i] == 0) return fail(QK_E_INVALIDARG);
    const std::u32string file = qkPathToWide(qkk::canonicalFile(qkWideToPath(path, len)));
    if (file.empty()) return fail(QKIOE_E_OPEN);
    auto *fio = static_cast<QKFileIOInterface *>(ext->h->loadExtension(ext->h, U"qkfileio", 8, nullptr));
    if (!fio) return fail(QKIOE_E_OPEN);
    QKStatus st = QK_OK;
    QKFile *f = input ? fio->open(fio, file.data(), file.size(), QKFIO_READ, 0, &st)
                      : fio->open(fio, file.data(), file.size(), QKFIO_WRITE, QKFIO_REPLACE, &st);
    auto *r = f ? new (std::nothrow) QKIoeFile{fio, f, {}} : nullptr;
    // Reached when the open failed (f is null) or when only the record could not be allocated. The
    // file is closed before the reference is released, because close is called through that table.
    if (!r) {
        if (f) fio->close(f);
        fio->hdr.release(fio);
        return fail(f ? QK_E_NOMEM : QKIOE_E_OPEN);
    }
    if (status) *status = QK_OK;
    return r;
}

QKStatus ioeWrite(QKIoeFile *f, const QKChar *text, size_t len) {
    if (!f || (!text && len)) return QK_E_INVALIDARG;
    try {
        // The scratch string is emptied, not replaced, for each record, and the text and its
        // newline leave in one write call.
        f->line.clear();
        qkk::utf8Append(f->line, text, len);
        f->line += '\n';
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
    return f->fio->write(f->file, f->line.data(), f->line.size()) == QK_OK ? QK_OK : QKIOE_E_WRITE;
}

// Hands out one record per call. With "ab\r\ncd" buffered and pos 0, the newline is at 3: "ab"
// goes out without its '\r' and pos becomes 4. The next call finds no newline, reads to the end of
// the file and hands out "cd"; the one after answers QKIOE_E_EOF.
QKStatus ioeRead(QKIoeFile *f, QKChar *buf, size_t room, size_t *len) {
    if (!f || !buf || !len) return QK_E_INVALIDARG;
    const int fd = f->fio->fd(f->file);
    try {
        size_t nl;
        while ((nl = f->line.find('\n', f->pos)) == std::string::npos && !f->eof) {
            // Bytes already handed out are dropped before more are read, so the buffer holds just
            // the unfinished record and the new chunk, not the whole file.
            if (f->pos > 0) {
                f->line.erase(0, f->pos);
                f->pos = 0;
            }
            char chunk[65536];
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return QKIOE_E_READ;
            if (n == 0) f->eof = true;
            else f->line.append(chunk, static_cast<size_t>(n));
        }
        // Without a newline the loop ends only at end of file. Leftover bytes still count as a
        // last record, while a file ending in a newline gives no extra empty one.
        if (nl == std::string::npos && f->pos >= f->line.size()) return QKIOE_E_EOF;
        size_t end = nl == std::string::npos ? f->line.size() : nl;
        std::string_view rec(f->line.data() + f->pos, end - f->pos);
        if (!rec.empty() && rec.back() == '\r') rec.remove_suffix(1);
        const std::u32string w = qkk::toWide(rec);
        // The position moves on before the room check, so a record too long for buf is passed over
        // and the next call continues with the one after it.
        f->pos = nl == std::string::npos ? f->line.size() : nl + 1;
        if (w.size() > room) return QKIOE_E_READ;
        for (size_t i = 0; i < w.size(); i++) buf[i] = static_cast<QKChar>(w[i]);
        *len = w.size();
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
    return QK_OK;
}

QKStatus ioeClose(QKIoeFile *f) {
    if (!f) return QK_OK;
    // Closing goes through the table, so the reference is given back only afterwards; a failed
    // close still frees everything and is reported at the end.
    QKStatus rc = f->fio->close(f->file) == QK_OK ? QK_OK : QKIOE_E_WRITE;
    f->fio->hdr.release(f->fio);
    delete f;
    return rc;
}

}  // namespace

// Reads and writes share the descriptor's offset: a write after a read starts where that read
// stopped, unless the position is set in between.
struct QKIoeStream {
    int fd;
    std::string buf;  // the bytes of the last read
    size_t buflen;    // the most one read hands out
};

namespace {

QKIoeStream *streamOpen(void *self, const QKChar *path, size_t len, const QKIoeAttrs *attrs, const char *,
                        QKStatus *status) {
    auto fail = [&](QKStatus s) -> QKIoeStream * {
        if (status) *status = s;
        return nullptr;
    };
    if (!self || !path || len == 0 || !attrs || attrs->mode != QKIOE_UPDATE) return fail(QK_E_INVALIDARG);
    for (size_t i = 0; i < len; i++)
        if (path[i] == 0) return fail(QK_E_INVALIDARG);
    const std::string file = qkWideToPath(path, len);
    // There is no O_CREAT or O_TRUNC: the file must exist, and its contents are kept.
    const int fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(QKIOE_E_OPEN);
    // Small sizes are raised to 256: 100 becomes 256, while 4096 stays as it is.
    const size_t buflen = attrs->buflen > 256 ? static_cast<size_t>(attrs->buflen) : 256;
    auto *s = new (std::nothrow) QKIoeStream{fd, {}, buflen};
    if (!s) {
        ::close(fd);
        return fail(QK_E_NOMEM);
    }
    if (status) *status = QK_OK;
    return s;
}

// The offset is input for QKIOE_SEEK_SET and output for QKIOE_SEEK_END: on a file of 1000 bytes,
// seeking to the end stores 1000 in it, which also tells the caller the size.
QKStatus streamPosition(QKIoeStream *s, int32_t mode, int64_t *offset) {
    if (!s || !offset || (mode != QKIOE_SEEK_SET && mode != QKIOE_SEEK_END)) return QK_E_INVALIDARG;
    if (mode == QKIOE_SEEK_SET && *offset < 0) return QK_E_INVALIDARG;
    const off_t at = ::lseek(s->fd, mode == QKIOE_SEEK_SET ? static_cast<off_t>(*offset) : 0,
                             mode == QKIOE_SEEK_SET ? SEEK_SET : SEEK_END);
    if (at < 0) return QKIOE_E_READ;
    if (mode == QKIOE_SEEK_END) *offset = static_cast<int64_t>(at);
    return QK_OK;
}

// Writes at the current offset until all bytes are taken. After a failure, some of the data may
// already be in the file and the offset moved.
QKStatus streamWrite(QKIoeStream *s, const void *data, size_t len) {
    if (!s || (!data && len)) return QK_E_INVALIDARG;
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        const ssize_t n = ::write(s->fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return QKIOE_E_WRITE;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return QK_OK;
}

// Lends the caller a pointer into the stream's own buffer, good until the next read or the close.
// A count above buflen is cut down: asking for 1000 with a buflen of 256 gives at most 256, so the
// caller must go by the length in got.
QKStatus streamRead(QKIoeStream *s, size_t count, const char **data, size_t *got) {
    if (!s || !data || !got) return QK_E_INVALIDARG;
    if (count > s->buflen) count = s->buflen;
    try {
        s->buf.resize(count);
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
    size_t have = 0;
    while (have < count) {
        const ssize_t n = ::read(s->fd, s->buf.data() + have, count - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return QKIOE_E_READ;
        // End of file is no error: the call answers QK_OK with the bytes it has, and with 0 when
        // none were left.
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    *data = s->buf.data();
    *got = have;
    return QK_OK;
}

QKStatus streamClose(QKIoeStream *s) {
    if (!s) return QK_OK;
    const int rc = ::close(s->fd);
    // This also frees the buffer, so pointers handed out by streamRead end here.
    delete s;
    return rc == 0 ? QK_OK : QKIOE_E_WRITE;
}

QKStatus fileDelete(void *self, const QKChar *path, size_t len) {
    if (!self || !path || len == 0) return QK_E_INVALIDARG;
    for (size_t i = 0; i < len; i++)
        if (path[i] == 0) return QK_E_INVALIDARG;
    // Unlinking acts on the name itself: a symbolic link is removed and its target stays. A file
    // that does not exist is reported as QKIOE_E_OPEN.
    return ::unlink(qkWideToPath(path, len).c_str()) == 0 ? QK_OK : QKIOE_E_OPEN;
}

}  // namespace

extern "C" void *qkioeCreateExtension(QKHandle *h, QKJournal *) {
    auto *ext = new (std::nothrow) Extension{};
    if (!ext) return nullptr;
    // Kept because ioeOpen loads "qkfileio" through this handle at every open, so the handle must
    // outlive the extension's use.
    ext->h = h;
    QKIoeInterface &f = ext->iface;
    qkext::fillHeader(f.hdr, ext);
    f.open = ioeOpen;
    f.writeRecord = ioeWrite;
    f.close = ioeClose;
    f.readRecord = ioeRead;
    f.openStream = streamOpen;
    f.position = streamPosition;
    f.writeBytes = streamWrite;
    f.readBytes = streamRead;
    f.closeStream = streamClose;
    f.deleteFile = fileDelete;
    return ext;
}
