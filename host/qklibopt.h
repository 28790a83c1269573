// The --library REF=DIR option of every qk command: librefs assigned to
// folders in the kernel's libref registry before the command's work starts.
#ifndef HOST_QKLIBOPT_H
#define HOST_QKLIBOPT_H

#include <string>
#include <vector>

#include "qkkernel.h"

struct QkLibrary {
    std::string ref;
    std::string dir;
};

// Reads the value of one --library option into out; false after printing
// the usage error (command names the command) on standard error.
bool qk_library_option(const char *command, const char *value, std::vector<QkLibrary> &out);

// Assigns every library; false after printing why one cannot be assigned.
bool qk_assign_libraries(QKHandle *h, const std::vector<QkLibrary> &libs);

// Prints the error (a format with one text argument; null: none) and the
// command's usage text on standard error; answers the usage exit status 64.
int qk_usage(const char *usageText, const char *fmt, const char *arg);

// The arguments of a command that takes --library REF=DIR options and one
// operand (what names it, e.g. "FILE"): 0 with the libraries and the
// operand, else the usage exit status after qk_usage.
int qk_library_operand(const char *command, const char *what, const char *usageText, int argc, char **argv,
                       std::vector<QkLibrary> &libs, const char *&operand);

#endif
