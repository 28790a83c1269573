// qk check FILE: compiles a program without running it.  The file is pushed
// line by line through a QKCMP compiler that the library hands out through
// its interface record (initializeQKCmp) and parsed; then its PDV is laid
// out and its code generated and compiled, as for a run, so that check
// reports whatever would stop qk run before its first run.  Every message
// of the compile goes to the session log, which qk prints on standard
// output.  Exit status 0 when the program compiled, 1 when it did not.
#include <cstdio>
#include <string>

#include "host/qksession.h"

int qk_cmd_check(int argc, char **argv);

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 64;

}  // namespace

int qk_cmd_check(int argc, char **argv) {
    constexpr const char *kUsage = "usage: qk check [--library REF=DIR]... [--cmplib LIB.DS]... FILE\n";
    std::vector<QkLibrary> libs;
    std::vector<std::string> cmplibs;
    const char *file = nullptr;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--library" && i + 1 < argc) {
            if (!qk_library_option("check", argv[++i], libs)) {
                std::fputs(kUsage, stderr);
                return kExitUsage;
            }
        } else if (a == "--cmplib" && i + 1 < argc) {
            cmplibs.emplace_back(argv[++i]);
        } else if ((!a.empty() && a[0] == '-' && a != "-") || file) {
            std::fputs("qk: check takes one FILE\n", stderr);
            std::fputs(kUsage, stderr);
            return kExitUsage;
        } else {
            file = argv[i];
        }
    }
    if (!file) {
        std::fputs("qk: check takes one FILE\n", stderr);
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    std::string text;
    if (!qk_read_file(file, text)) return kExitFailed;
    int rc = kExitFailed;
    {
        QkSession s(0, nullptr, libs, cmplibs);
        if (s.ready() && qk_parse_program(s.get(), text) && qk_generate_program(s.get())) rc = kExitOk;
    }
    std::fflush(stdout);
    return rc;
}
