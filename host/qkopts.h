// The options of qk's commands, read one way for all of them (getopt_long):
// --name VALUE and --name=VALUE alike, a unique abbreviation of a name
// taken for it, "--" ending the options (a FILE named "-x" follows it), "-"
// an operand (standard input).  Every command also takes -h/--help (its
// usage on standard output, exit 0) and --log FILE (qkstreams.h): the last
// --log given counts, and it is opened only once every argument was read, so
// that an earlier one is never created nor emptied, and never when it names
// a file the command reads or writes.
#ifndef HOST_QKOPTS_H
#define HOST_QKOPTS_H

#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

// One option of a command: its name without the dashes, whether it takes
// a value, and whether that value names a file the command reads or writes
// (the log may not be that file).
struct QkOption {
    const char *name;
    bool value;
    bool file = false;
};

// What qk_options answers when every argument was read.
constexpr int kQkOptionsRead = -1;

// Reads the arguments of command (those after its name): take(name, value)
// for each option in the order given (value null for an option without
// one), the operands into operands (files unless operandFiles is false).
// take answers 0, or an exit status to end with (after its own message:
// qk_usage for a bad value).  Answers kQkOptionsRead, or the exit status to
// end with: 0 after --help, 64 after an unknown option, a missing value or
// a log that names one of the command's files (named on standard error,
// with qk_usage's pointer to --help), 1 when --log's file cannot be written.
int qk_options(const char *command, const char *usage, std::initializer_list<QkOption> options, int argc,
               char **argv, const std::function<int(std::string_view name, const char *value)> &take,
               std::vector<const char *> &operands, bool operandFiles = true);

// The help line of the options every command takes, as usage texts end.
#define QK_COMMON_OPTIONS_HELP                                                                      \
    "  -h, --help       prints this text\n"                                                      \
    "  --log FILE       writes the whole log (output and messages, in order) to FILE (-: standard " \
    "output;\n"                                                                                      \
    "                   the last --log counts; not a file the command reads or writes)\n"

#endif  // HOST_QKOPTS_H
