// The source lines of a catalog entry, for modules that show a stored
// program or subroutine as text (mcnentrysrc.cpp, built into the modules
// that use it together with store/cmpbinsrc.cpp): a binary entry gives its
// statements a line each, any other entry (a SOURCE entry) its records as
// lines of text.
#ifndef MODULES_COMMON_MCNENTRYSRC_H
#define MODULES_COMMON_MCNENTRYSRC_H

#include <cstdint>
#include <string>
#include <vector>

#include "qkcatalog.h"

// Why a binary entry gives no lines.
enum McnSourceFault { MCN_SOURCE_READ = 0, MCN_SOURCE_HIDDEN = 1, MCN_SOURCE_DAMAGED = 2 };

// The lines of the entry NAME (len bytes) of type TYPE (8 bytes, blank
// padded) of the open catalog.  0; otherwise the kernel's status of the
// failing open or read (*fault MCN_SOURCE_READ), or QKCAT_E_STORE for a
// binary entry that keeps no statement text (MCN_SOURCE_HIDDEN) or whose
// records are damaged (MCN_SOURCE_DAMAGED).
QKStatus mcn_entrysource(QKCatalog *cat, const char *name, int64_t len, const char type[8],
                         std::vector<std::string> *lines, McnSourceFault *fault);

#endif
