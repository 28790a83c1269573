// The stored side of DRAVOC's subroutine operations (dravocstore.cpp): a
// subroutine's source read back from its CMPSUB entry, a subroutine saved
// into a catalog package, and one removed from it.
#ifndef MODULES_DRAVOC_DRAVOCSTORE_H
#define MODULES_DRAVOC_DRAVOCSTORE_H

#include <cstdint>
#include <string>

namespace dravoc {

// The kernel's text of a status (39/104), or its number when it has none.
std::string kernelStatusText(intptr_t st);

// The source of the CMPSUB entry ENTRY of "lib.cat": its statements a line
// each.  false with *why (the kernel's text of the failure, or that the
// entry keeps no statement text) when it cannot be read.
bool readEntrySource(const std::string &libcat, const std::string &entry, std::string *source, std::string *why);

// Compiles source in a compile session of the compiler module and stores
// the subroutine it defines last in the package "lib.cat.package": its
// CMPSUB entry (the entry of the package's subroutine of that name, else
// the first free SUBRn) and then the package's FUNDCL entry, in one update
// of the library (a failure leaves both as they were).  A subroutine whose
// source names no group takes kind as its group.  *entry receives the
// entry name.  false with *error set when nothing was stored.
bool storeSubroutine(const std::string &libcat, const std::string &package, const std::string &source,
                     const std::string &kind, std::string *entry, std::string *error);

// Removes the subroutine kept in the CMPSUB entry ENTRY from the package:
// the FUNDCL entry rewritten without it and the CMPSUB entry deleted, in
// one update.  false with *error set when nothing was removed.
bool dropSubroutine(const std::string &libcat, const std::string &package, const std::string &entry,
                    std::string *error);

}  // namespace dravoc

#endif
