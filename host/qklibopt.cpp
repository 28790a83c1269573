// --library REF=DIR: parsing the option and assigning the librefs.
#include "host/qklibopt.h"

#include <cstdio>
#include <cstring>

#include "qkhost.h"
#include "qkservices.h"

bool qk_library_option(const char *command, const char *value, std::vector<QkLibrary> &out) {
    const char *eq = value ? std::strchr(value, '=') : nullptr;
    if (!eq || eq == value || !eq[1]) {
        std::fprintf(stderr, "qk: %s: --library takes REF=DIR, not '%s'\n", command, value ? value : "");
        return false;
    }
    out.push_back({std::string(value, static_cast<size_t>(eq - value)), std::string(eq + 1)});
    return true;
}

bool qk_assign_libraries(QKHandle *h, const std::vector<QkLibrary> &libs) {
    for (const QkLibrary &l : libs) {
        QKStatus st = qkHostAssignLibref(h, l.ref.c_str(), l.dir.c_str());
        if (st == QK_OK) continue;
        const char *why = st == QKLIBREF_E_NAME       ? "a libref is 1 to 8 letters, digits or underscores, not starting with a digit, and not WORK"
                          : st == QKLIBREF_E_FOLDER   ? "the folder does not exist or is not a folder"
                          : st == QKLIBREF_E_LOCKDOWN ? "the lock-down state does not allow the folder"
                                                      : "the libref cannot be assigned";
        std::fprintf(stderr, "qk: --library %s=%s: %s\n", l.ref.c_str(), l.dir.c_str(), why);
        return false;
    }
    return true;
}

int qk_usage(const char *usageText, const char *fmt, const char *arg) {
    if (fmt) {
        std::fprintf(stderr, fmt, arg);
        std::fputc('\n', stderr);
    }
    std::fputs(usageText, stderr);
    return 64;
}

int qk_library_operand(const char *command, const char *what, const char *usageText, int argc, char **argv,
                       std::vector<QkLibrary> &libs, const char *&operand) {
    operand = nullptr;
    char fmt[160];
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--library") == 0) {
            std::snprintf(fmt, sizeof fmt, "qk: %s: %%s needs a value", command);
            if (i + 1 >= argc) return qk_usage(usageText, fmt, argv[i]);
            if (!qk_library_option(command, argv[++i], libs)) return qk_usage(usageText, nullptr, nullptr);
        } else if (argv[i][0] == '-' && argv[i][1]) {
            std::snprintf(fmt, sizeof fmt, "qk: %s: unknown option '%%s'", command);
            return qk_usage(usageText, fmt, argv[i]);
        } else if (operand) {
            std::snprintf(fmt, sizeof fmt, "qk: %s takes one %s, not also '%%s'", command, what);
            return qk_usage(usageText, fmt, argv[i]);
        } else {
            operand = argv[i];
        }
    }
    if (!operand) {
        std::snprintf(fmt, sizeof fmt, "qk: %s needs a %s", command, what);
        return qk_usage(usageText, fmt, nullptr);
    }
    return 0;
}
