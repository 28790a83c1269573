// Data sets as qk prints them: what qk print and qk run (the profile after
// tear-down) share.
#ifndef HOST_QKPRINT_H
#define HOST_QKPRINT_H

#include <string>

#include "qkkernel.h"

// Splits "LIB.DS" (or "DS", library WORK); false when either part is not a
// name (a libref of 1 to 8, a data-set name of 1 to 32 letters, digits or
// underscores, not starting with a digit).
bool qk_dsname(const char *name, std::string &lib, std::string &member);

// Prints the rows of LIB.DS on the session log of kernel h, one line per row
// (column=value in column order).  0 when printed; 1 after an error line in
// the log.  With absentOk a data set that does not exist prints nothing and
// answers 0.
int qk_print_dataset(QKHandle *h, const std::string &lib, const std::string &member, bool absentOk);

#endif  // HOST_QKPRINT_H
