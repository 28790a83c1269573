// The utility extension "qkeutil": temporary files of the session's WORK
// folder, made with mkstemp (mode 0600, a name nobody else holds).
#include "qkeutil.h"
#include "kernel/ext/extheader.h"

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "kernel/kpriv.h"
#include "qkservices.h"
#include "qkwidepath.h"

namespace {

struct Extension {
    QKEutilInterface iface;  // first: the record handed to clients
    QKHandle *h;
};

// The WORK folder of the session, or empty.
std::string workFolder(QKHandle *h) {
    QKChar buf[1024];
    size_t room = sizeof buf;
    QKSvcLibref r{U"WORK", 4, buf, &room};
    if (!h || !h->service || h->service(h, QK_SVC_LIBREF, &r, 0) != QK_OK) return {};
    return qkWideToPath(buf, room / sizeof(QKChar));
}

QKStatus tempName(void *self, QKChar *buf, size_t *len) {
    auto *ext = static_cast<Extension *>(self);
    if (!ext || !len || (!buf && *len)) return QK_E_INVALIDARG;
    const std::string folder = workFolder(ext->h);
    if (folder.empty()) return QKEUTIL_E_TEMP;
    std::string path = folder + "/qkstmt-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return QKEUTIL_E_TEMP;
    ::close(fd);
    const std::u32string wide = qkk::toWide(path);
    if (wide.size() > *len) {
        ::unlink(path.c_str());
        *len = wide.size();
        return QK_E_ROOM;
    }
    for (size_t i = 0; i < wide.size(); i++) buf[i] = static_cast<QKChar>(wide[i]);
    *len = wide.size();
    return QK_OK;
}

}  // namespace

extern "C" void *qkeutilCreateExtension(QKHandle *h, QKJournal *) {
    auto *ext = new (std::nothrow) Extension{};
    if (!ext) return nullptr;
    ext->h = h;
    qkext::fillHeader(ext->iface.hdr, ext);
    ext->iface.tempName = tempName;
    return ext;
}
