// --library REF=DIR: parsing the option and assigning the librefs.
#include "host/qklibopt.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "host/qkopts.h"
#include "host/qkpathtext.h"
#include "host/qkprint.h"
#include "host/qkstreams.h"
#include "qkhost.h"
#include "qkservices.h"

// Checks option values from qk command lines and reports bad ones on stderr. A library passes two
// stages: qk_library_option tests the spelling of REF=DIR and collects the pair without needing a
// kernel, then qk_assign_libraries hands the collected pairs to a running kernel, which may still
// refuse one. QkCompileOptions::take and qk_library_operand build on the first stage, and they
// turn a bad value into the usage status 64 by way of qk_usage.
bool qk_library_option(const char *command, const char *value, std::vector<QkLibrary> &out) {
    // The first '=' splits the value, so DIR may hold more of them: "A=/x=y" gives A and "/x=y".
    const char *eq = value ? std::strchr(value, '=') : nullptr;
    // Refuses a missing '=', an empty REF ("=dir") and an empty DIR ("A="). The code below relies
    // on this when it reads ref[0].
    if (!eq || eq == value || !eq[1]) {
        std::fprintf(stderr, "qk: %s: --library takes REF=DIR, not '%s'\n", command, qk_path_text(value ? value : "").c_str());
        return false;
    }
    // A libref the kernel would refuse is a usage error of the option, said
    // before any work starts.
    const std::string_view ref(value, static_cast<size_t>(eq - value));
    // The length test comes first because strncasecmp compares only four characters: "work=d" is
    // refused here, while "WORKX=d" is not.
    const bool work = ref.size() == 4 && strncasecmp(value, "WORK", 4) == 0;
    bool named = ref.size() <= 8 && !(ref[0] >= '0' && ref[0] <= '9') && !work;
    for (const char c : ref)
        named = named && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    if (!named) {
        std::fprintf(stderr,
                     "qk: --library %s: a libref is 1 to 8 letters, digits or underscores, not starting with a digit, "
                     "and not WORK\n",
                     qk_path_text(value).c_str());
        return false;
    }
    out.push_back({std::string(ref), std::string(eq + 1)});
    return true;
}

bool qk_assign_libraries(QKHandle *h, const std::vector<QkLibrary> &libs) {
    // Librefs are assigned in command-line order and the first refusal ends the loop. Those
    // assigned before it are not undone here; qk_cmd_job stops the kernel when this returns false.
    for (const QkLibrary &l : libs) {
        QKStatus st = qkHostAssignLibref(h, l.ref.c_str(), l.dir.c_str());
        if (st == QK_OK) continue;
        const char *why = st == QKLIBREF_E_NAME       ? "a libref is 1 to 8 letters, digits or underscores, not starting with a digit, and not WORK"
                          : st == QKLIBREF_E_FOLDER   ? "the folder does not exist or is not a folder"
                          : st == QKLIBREF_E_LOCKDOWN ? "the lock-down state does not allow the folder"
                                                      : "the libref cannot be assigned";
        std::fprintf(stderr, "qk: --library %s=%s: %s\n", l.ref.c_str(), qk_path_text(l.dir).c_str(), why);
        return false;
    }
    return true;
}

// fmt is a printf format with at most one %s, filled by arg, so text the user typed belongs in arg
// and never in fmt. A null fmt means the reason has already been printed, as after
// qk_library_option, and only the hint follows.
int qk_usage(const char *usageText, const char *fmt, const char *arg) {
    qk_streams_sync();
    if (fmt) {
        std::fprintf(stderr, fmt, arg);
        std::fputc('\n', stderr);
    }
    // The command is the usage's word after "qk".
    std::string_view command(usageText);
    constexpr std::string_view kHead = "usage: qk ";
    // A usage text without this head leaves command empty, and the hint becomes 'qk --help'.
    // "usage: qk job [--library" leaves "job".
    command.remove_prefix(command.starts_with(kHead) ? kHead.size() : command.size());
    command = command.substr(0, command.find_first_of(" \n"));
    std::fprintf(stderr, "Try 'qk %.*s%s--help' for more information.\n", static_cast<int>(command.size()), command.data(),
                 command.empty() ? "" : " ");
    return 64;
}

namespace {

// A function library as --cmplib names it: DS (in WORK), LIB.DS or
// LIB.DS.PKG, a catalog LIB.CAT[.PKG] alike.  (A store step passes the
// names on as its CMPLIB= list, where a blank or a parenthesis would change
// the list: names of these parts hold neither.)
bool cmplibName(const char *value) {
    const std::string_view name(value);
    // For "A.B.C" dot is 1 and second is 3, so "A.B" is checked as the data set and "C" as the
    // package. With fewer than two dots second is npos, and the whole name is the data set.
    const size_t dot = name.find('.'), second = dot == std::string_view::npos ? dot : name.find('.', dot + 1);
    std::string lib, member;
    if (!qk_dsname(std::string(name.substr(0, second)).c_str(), lib, member)) return false;
    return second == std::string_view::npos || qk_pkgname(std::string(name.substr(second + 1)));
}

}  // namespace

int QkCompileOptions::take(const char *command, const char *usage, std::string_view name, const char *value) {
    const std::string head = std::string("qk: ") + command + ": ";
    if (name == "library") return qk_library_option(command, value, libs) ? 0 : qk_usage(usage, nullptr, nullptr);
    if (name == "cmplib") {
        if (!cmplibName(value))
            return qk_usage(usage,
                            (head + "--cmplib takes DS, LIB.DS or LIB.DS.PKG, a catalog LIB.CAT[.PKG] alike (" QK_DSNAME_RULE
                                    "; a PKG of " QK_PKGNAME_RULE "), not '%s'")
                                .c_str(),
                            value);
        cmplibs.emplace_back(value);
        return 0;
    }
    if (name == "options") {
        // A repeated --options replaces the earlier value, whereas library, cmplib and data values
        // add up.
        options = value;
        return 0;
    }
    if (name == "data") {
        std::string lib, member;
        // lib and member serve only the check; the name is stored as it was written.
        if (!qk_dsname(value, lib, member))
            return qk_usage(usage, (head + "--data takes LIB.DS or DS (" QK_DSNAME_RULE "), not '%s'").c_str(), value);
        datasets.emplace_back(value);
        return 0;
    }
    // Tells the caller that the name is not one of these options, as distinct from a bad value,
    // which returns a usage status.
    return kQkNotCompileOption;
}

int qk_library_operand(const char *command, const char *what, const char *usageText, int argc, char **argv,
                       std::vector<QkLibrary> &libs, const char *&operand, bool operandFile) {
    // Stays null on every path that does not return kQkOptionsRead.
    operand = nullptr;
    std::vector<const char *> operands;
    const int rc = qk_options(command, usageText, {{"library", true}}, argc, argv,
                              [&](std::string_view, const char *value) {
                                  // The option's name is ignored because library is the only one
                                  // declared in this call.
                                  return qk_library_option(command, value, libs) ? 0 : qk_usage(usageText, nullptr, nullptr);
                              },
                              operands, operandFile);
    if (rc != kQkOptionsRead) return rc;
    const std::string head = std::string("qk: ") + command;
    // what becomes part of the format, so it must hold no '%'.
    if (operands.size() > 1) return qk_usage(usageText, (head + " takes one " + what + ", not also '%s'").c_str(), operands[1]);
    if (operands.empty()) return qk_usage(usageText, (head + " needs a " + what).c_str(), nullptr);
    operand = operands[0];
    return kQkOptionsRead;
}
