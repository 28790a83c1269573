// The function-library extension "qkefnc": lookup of host functions by name.
#include "qkefnc.h"

#include <new>

namespace {

// No host function families are registered yet: every lookup misses.
const QKEfncDescriptor *lookup(void *, const QKChar *, size_t) { return nullptr; }

QKStatus ext_version(void *, int64_t *major, int64_t *minor, int64_t *level) {
    if (major) *major = 1;
    if (minor) *minor = 0;
    if (level) *level = 0;
    return QK_OK;
}

QKStatus ext_destroy(void *record) {
    delete static_cast<QKEfncInterface *>(record);
    return QK_OK;
}

}  // namespace

extern "C" void *qkefncCreateExtension(QKHandle *, QKJournal *) {
    auto *f = new (std::nothrow) QKEfncInterface{};
    if (!f) return nullptr;
    f->hdr.tag = QK_EXT_TAG;
    f->hdr.reqVersion = ext_version;
    f->hdr.version = ext_version;
    f->hdr.destroy = ext_destroy;
    f->lookup = lookup;
    return f;
}
