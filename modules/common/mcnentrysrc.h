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

// The lines of the entry NAME (len bytes) of type TYPE (8 bytes, blank
// padded) of the open catalog.  0; otherwise the kernel's status of the
// failing open or read, or QKCAT_E_STORE for a damaged binary entry or
// one that keeps no statement text (*hidden set then).
QKStatus mcn_entrysource(QKCatalog *cat, const char *name, int64_t len, const char type[8],
                         std::vector<std::string> *lines, bool *hidden);

#endif
