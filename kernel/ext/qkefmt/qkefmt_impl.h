// Internals of the format extension: the tables of writers and readers.
#ifndef KERNEL_EXT_QKEFMT_IMPL_H
#define KERNEL_EXT_QKEFMT_IMPL_H

#include <cstddef>

#include "qkefmt.h"

namespace qkefmt {

struct FormatDef {
    const char *name;
    QKFmtRoutine run;
    int minWidth, maxWidth, defWidth;
    int minDecimals, maxDecimals, defDecimals;
    unsigned flags;
};

extern const FormatDef kWriters[];
extern const size_t kWriterCount;
extern const FormatDef kReaders[];
extern const size_t kReaderCount;

}  // namespace qkefmt

#endif
