// Data sets as qk prints them: what qk print and qk run (the profile after
// tear-down) share.
#ifndef HOST_QKPRINT_H
#define HOST_QKPRINT_H

#include <string>
#include <vector>

#include "qkkernel.h"

// Splits "LIB.DS" (or "DS", library WORK); false when either part is not a
// name (a libref of 1 to 8, a data-set name of 1 to 32 letters, digits or
// underscores, not starting with a digit nor with sqlite_).
bool qk_dsname(const char *name, std::string &lib, std::string &member);
// Whether member (a table's name as the library file keeps it) is a
// data-set name that LIB.DS can spell: 1 to 32 letters, digits or
// underscores, not starting with a digit, not sqlite_.
bool qk_dsmember(const std::string &member);

// A program or package name: 1 to 32 letters, digits or underscores, not
// starting with a digit.
bool qk_pkgname(const std::string &name);

// The rules of the names above, for usage messages.
#define QK_DSNAME_RULE                                                                                          \
    "a libref of 1 to 8 and a data-set name of 1 to 32 letters, digits or underscores, not starting with a " \
    "digit nor with sqlite_"
#define QK_PKGNAME_RULE "1 to 32 letters, digits or underscores, not starting with a digit"

// A line of text on journal j with the head of its level ("ERROR: " for
// QK_LVL_ERROR, ...).
void qk_log_line(QKJournal *j, int level, const std::string &text);

// Prints the rows of LIB.DS on the session log of kernel h, one line per row
// (column=value in column order).  0 when printed; 1 after an error line in
// the log.  With absentOk a data set that does not exist prints nothing and
// answers 0.  With WHERE expressions only the rows for which one of them
// holds are printed; a bad expression or an unknown variable prints no row
// and answers 1 after its error lines; an expression whose run reported an
// error on a row answers 2 (the other rows print).  With csv the rows are
// written as CSV after a header line of the column names.
int qk_print_dataset(QKHandle *h, const std::string &lib, const std::string &member, bool absentOk,
                     const std::vector<std::string> &where = {}, bool csv = false);

#endif  // HOST_QKPRINT_H
