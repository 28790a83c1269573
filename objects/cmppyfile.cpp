// cmp_readInfile (cmppy.h): a whole text file as UTF-8 for the Python
// object's INFILE and RTINFILE.  The path passes the lock-down check
// first; empty lines are dropped and every other line ends in one line
// feed (a carriage return before it goes too).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "base/lockdown.h"
#include "objects/cmppy.h"
#include "objects/cmpobjval.h"
#include "qkfileio.h"

namespace {

constexpr QKStatus kNoMem = 0x91FFF001u;
const QKStatus kBadFile = cmpobj::msg(516);  // File '%.*s' is not found or cannot be loaded.

bool validUtf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t k = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (k == 9 || i + k >= s.size() + (k == 0)) return false;
        for (size_t j = 1; j <= k; j++)
            if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) return false;
        i += k + 1;
    }
    return true;
}

}  // namespace

extern "C" char *cmp_readInfile(GCMP *ctx, QKJournal *jnl, const QKChar *path, int64_t len, QKPool *pool,
                                int64_t *outlen) {
    if (!pool) {
        if (jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, kNoMem);
        return nullptr;
    }
    if (!path || len <= 0) {
        if (jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, kBadFile, len > 0 ? len : 0, path ? path : U"");
        return nullptr;
    }
    if (!cmpLockDownPath(ctx, jnl, path, len)) return nullptr;
    QKHandle *h = Exported_QKHandle;
    auto *fio = h && h->loadExtension ? static_cast<QKFileIOInterface *>(h->loadExtension(h, U"qkfileio", 8, nullptr))
                                      : nullptr;
    if (!fio) {
        if (jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, kNoMem);
        return nullptr;
    }
    QKStatus st = 0;
    QKFile *file = fio->open(fio, path, static_cast<size_t>(len), QKFIO_READ, QKFIO_REGULAR, &st);
    const int fd = file ? fio->fd(file) : -1;
    struct stat sb {};
    std::string raw;
    bool ok = fd >= 0 && fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
    if (ok) {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            raw.append(buf, static_cast<size_t>(n));
        }
    }
    if (file) fio->close(file);
    if (fio->hdr.release) fio->hdr.release(fio);
    // Text that is not UTF-8 cannot be Python source: the file is refused.
    if (!ok || !validUtf8(raw) || raw.find('\0') != std::string::npos) {
        if (ok && jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, QKKUB_E_UTF8);
        if (jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, kBadFile, len, path);
        return nullptr;
    }
    std::string text;
    text.reserve(raw.size() + 1);
    for (size_t at = 0; at < raw.size();) {
        size_t end = raw.find('\n', at);
        if (end == std::string::npos) end = raw.size();
        size_t stop = end;
        if (stop > at && raw[stop - 1] == '\r') stop--;
        if (stop > at) {
            text.append(raw, at, stop - at);
            text += '\n';
        }
        at = end + 1;
    }
    auto *out = static_cast<char *>(pool->alloc(pool, text.size() + 1, 0));
    if (!out) {
        if (jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, kNoMem);
        return nullptr;
    }
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    if (outlen) *outlen = static_cast<int64_t>(text.size());
    return out;
}
