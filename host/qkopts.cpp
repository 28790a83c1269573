// The options of qk's commands through getopt_long (contract in qkopts.h).
#include "host/qkopts.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/qklibopt.h"
#include "host/qkpathtext.h"
#include "host/qkstreams.h"

namespace {

constexpr int kHelp = 'h';
// getopt_long answers an option of the table by its index plus this.
constexpr int kFirstOption = 256;

// Whether two paths name one file: the same device and inode when the log
// exists, else the same path once made absolute and normal (a file neither
// names yet would be created by both).
bool sameFile(const char *log, const char *other) {
    if (std::string_view(other) == "-") return false;
    struct stat a {}, b {};
    if (::stat(log, &a) == 0) return ::stat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    std::error_code ec;
    const auto full = [&](const char *p) { return std::filesystem::absolute(p, ec).lexically_normal(); };
    return full(log) == full(other);
}

}  // namespace

int qk_options(const char *command, const char *usage, std::initializer_list<QkOption> options, int argc,
               char **argv, const std::function<int(std::string_view, const char *)> &take,
               std::vector<const char *> &operands, bool operandFiles) {
    std::vector<option> table;
    table.reserve(options.size() + 3);
    int index = kFirstOption;
    for (const QkOption &o : options) table.push_back({o.name, o.value ? required_argument : no_argument, nullptr, index++});
    const int logIndex = index;
    table.push_back({"log", required_argument, nullptr, logIndex});
    table.push_back({"help", no_argument, nullptr, kHelp});
    table.push_back({nullptr, 0, nullptr, 0});
    // getopt_long permutes what it reads: a copy, with the command's name
    // where it looks for the program's, so that the caller's stay as given.
    std::vector<char *> args;
    args.reserve(static_cast<size_t>(argc) + 2);
    args.push_back(const_cast<char *>(command));
    for (int i = 0; i < argc; i++) args.push_back(argv[i]);
    args.push_back(nullptr);
    const int n = static_cast<int>(args.size()) - 1;
    std::string fmt = std::string("qk: ") + command + ": ";
    // The last --log counts; it is opened once all is read.
    const char *log = nullptr;
    std::vector<const char *> files;
    optind = 0;  // starts getopt_long afresh
    opterr = 0;  // qk words its own messages
    for (;;) {
        const int c = getopt_long(n, args.data(), ":h", table.data(), nullptr);
        if (c == -1) break;
        if (c == kHelp) {
            std::fflush(stderr);
            std::fputs(usage, stdout);
            std::fputs(QK_COMMON_OPTIONS_HELP, stdout);
            return 0;
        }
        if (c == ':' || c == '?') {
            // getopt_long names the option by its value (a long one of the
            // table) or its letter; an unknown long one by nothing, so it is
            // taken as it was written, without any "=VALUE".
            std::string name;
            if (optopt >= kFirstOption) name = std::string("--") + table[static_cast<size_t>(optopt - kFirstOption)].name;
            else if (optopt == kHelp && std::string_view(args[static_cast<size_t>(optind - 1)]).starts_with("--"))
                name = "--help";  // --help=VALUE: the long option, which takes none
            else if (optopt) name = std::string("-") + static_cast<char>(optopt);
            else name = args[static_cast<size_t>(optind - 1)];
            if (const size_t eq = name.find('='); eq != std::string::npos) name.resize(eq);
            const bool valued = optopt >= kFirstOption || name == "--help";
            const char *why = c == ':' ? "%s needs a value" : valued ? "%s takes no value" : "unknown option '%s'";
            return qk_usage(usage, (fmt + why).c_str(), name.c_str());
        }
        if (c == logIndex) {
            log = optarg;
            continue;
        }
        const QkOption &o = options.begin()[c - kFirstOption];
        if (o.file) files.push_back(optarg);
        if (const int rc = take(o.name, o.value ? optarg : nullptr); rc != 0) return rc;
    }
    for (int i = optind; i < n; i++) operands.push_back(args[static_cast<size_t>(i)]);
    if (!log) return kQkOptionsRead;
    // Opening the log empties it: never a file the command is to read (nor
    // one it writes, which would interleave with the log).
    if (operandFiles) files.insert(files.end(), operands.begin(), operands.end());
    if (std::string_view(log) != "-")
        for (const char *f : files)
            if (sameFile(log, f))
                return qk_usage(usage, (fmt + "--log %s names a file this command reads or writes").c_str(),
                                qk_path_text(log).c_str());
    return qk_log_to(log) ? kQkOptionsRead : 1;
}
