// The part of an extension's header that the stand-in extensions fill
// alike: the tag, version 1.0.0 as both the required and the actual
// version, and a destroy that deletes the record the extension made with
// new.  The loader fills `release` itself.
#pragma once

#include <cstdint>

#include "qkkernel.h"

namespace qkext {

inline QKStatus version100(void *, int64_t *major, int64_t *minor, int64_t *level) {
    if (major) *major = 1;
    if (minor) *minor = 0;
    if (level) *level = 0;
    return QK_OK;
}

template <class Record>
QKStatus deleteRecord(void *record) {
    delete static_cast<Record *>(record);
    return QK_OK;
}

// `owner` is both the header's private record and what destroy deletes.
template <class Record>
void fillHeader(QKExtHeader &hdr, Record *owner) {
    hdr.tag = QK_EXT_TAG;
    hdr.reqVersion = version100;
    hdr.version = version100;
    hdr.destroy = deleteRecord<Record>;
    hdr.priv = owner;
}

}  // namespace qkext
