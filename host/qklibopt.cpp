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
