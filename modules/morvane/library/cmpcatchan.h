/*
 * cmpcatchan.h - the record channel of a binary entry (store/cmpbin.h) over
 * a catalog entry opened through the kernel's catalog services: the channel
 * the module's stored programs and the bodies of its catalog packages are
 * written and read through.
 */
#ifndef MODULES_MORVANE_CMPCATCHAN_H
#define MODULES_MORVANE_CMPCATCHAN_H

#include <cstdint>
#include <vector>

#include "qkcatalog.h"
#include "store/cmpbin.h"

struct CmpCatChannel {
    QKCatEntry *entry;
    std::vector<uint8_t> buf;  // the last record read
    CMPBINIO io();
};

// The channel's calls (CMPBINIO): a failing catalog call is reported
// through the kernel status report.
int cmpcatchan_read(void *arg, int *type, const void **data, int64_t *len);
int cmpcatchan_write(void *arg, int type, const void *data, int64_t len);

#endif /* MODULES_MORVANE_CMPCATCHAN_H */
