// A host function library with no functions, for fuzz targets that start a
// host of their own.  The compiler reads the library's lookup entry, so the
// stand-in is the whole interface, not only its extension header.
#pragma once

#include "qkefnc.h"
#include "qkkernel.h"

inline void *emptyEfncFactory(QKHandle *, QKJournal *) {
    static QKEfncInterface lib;
    lib = QKEfncInterface{};
    lib.hdr.tag = QK_EXT_TAG;
    lib.hdr.destroy = [](void *) -> QKStatus { return QK_OK; };
    return &lib;
}
