// The options qk's commands share: --library REF=DIR (librefs assigned to
// folders in the kernel's libref registry before the command's work
// starts) for every command, and with it --cmplib, --options and --data for
// every command that compiles a program.
#ifndef HOST_QKLIBOPT_H
#define HOST_QKLIBOPT_H

#include <string>
#include <string_view>
#include <vector>

#include "host/qkopts.h"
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

// Prints the error (a format with one text argument; null: none, the
// message was printed before) and one line that points at the command's
// --help on standard error, as compilers and version-control tools do;
// answers the usage exit status 64.  usageText is the command's usage, which
// begins "usage: qk COMMAND".
int qk_usage(const char *usageText, const char *fmt, const char *arg);

// The arguments of a command that takes --library REF=DIR options and one
// operand (what names it, e.g. "FILE"; operandFile: it is a file):
// kQkOptionsRead with the libraries and the operand, else the exit status to
// end with (qk_options).
// --library, --cmplib LIB.DS, --options TEXT and --data LIB.DS as the
// commands that compile take them.
struct QkCompileOptions {
    std::vector<QkLibrary> libs;
    std::vector<std::string> cmplibs;
    std::vector<std::string> datasets;  // READ_ARRAY's data sets
    const char *options = nullptr;      // compile option words
    // Takes the option name with its value: 0, 64 after the usage error,
    // or kQkNotCompileOption when name is none of the four.
    int take(const char *command, const char *usage, std::string_view name, const char *value);
};
constexpr int kQkNotCompileOption = -1;
// The four in a command's option table.
#define QK_COMPILE_OPTIONS {"library", true}, {"cmplib", true}, {"options", true}, {"data", true}

int qk_library_operand(const char *command, const char *what, const char *usageText, int argc, char **argv,
                       std::vector<QkLibrary> &libs, const char *&operand, bool operandFile = true);

#endif
