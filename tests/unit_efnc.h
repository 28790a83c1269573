// A function library without functions, for unit tests whose programs call
// no host function and must not depend on the kernel's library: a whole
// interface record (header and a null lookup word), served as the builtin
// "qkefnc" through QKHostConfig::builtins = kEmptyEfnc.
#ifndef TESTS_UNIT_EFNC_H
#define TESTS_UNIT_EFNC_H

#include "qkefnc.h"
#include "qkhost.h"
#include "qkkernel.h"

inline QKEfncInterface gEmptyEfnc{};
inline void *empty_efnc_factory(QKHandle *, QKJournal *) {
    gEmptyEfnc = QKEfncInterface{};
    gEmptyEfnc.hdr.tag = QK_EXT_TAG;
    gEmptyEfnc.hdr.destroy = [](void *) -> QKStatus { return QK_OK; };
    return &gEmptyEfnc;
}
inline const QKBuiltinExt kEmptyEfnc[] = {{"qkefnc", empty_efnc_factory}};

#endif  // TESTS_UNIT_EFNC_H
