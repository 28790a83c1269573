// qk check FILE: compiles a program without running it.  The file is pushed
// line by line through a QKCMP compiler that the library hands out through
// its interface record (initializeQKCmp) and parsed; then its PDV is laid
// out and its code generated and compiled, as for a run, so that check
// reports whatever would stop qk run before its first run.  Every message
// of the compile goes to the session log, which qk prints on standard
// output.  Exit status 0 when the program compiled, 1 when it did not.
//
// --list TEXT lists the parsed program before it is laid out: the words of
// TEXT (blanks or commas between, case ignored) PROG (the statements as
// parsed), SYMBOLS (the symbol table) and CODE (the statements with their
// operations, then each function's), in the order given.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "host/qksession.h"
#include "qkhost.h"

int qk_cmd_check(int argc, char **argv);

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 64;

typedef void (*ListFn)(QKCMP *obj, QKJournal *jnl);

// The listing words of TEXT in order, as the QKCMP words that write them;
// false when a word is none of them.
bool listwords(const std::string &text, std::vector<int> &words, std::string &bad) {
    std::string w;
    for (size_t i = 0; i <= text.size(); i++) {
        const char c = i < text.size() ? text[i] : ' ';
        if (c != ' ' && c != ',') {
            w += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            continue;
        }
        if (w.empty()) continue;
        if (w == "PROG") words.push_back(QKCMPW_qkcmp_pprg_log);
        else if (w == "SYMBOLS") words.push_back(QKCMPW_qkcmp_psbt);
        else if (w == "CODE") words.push_back(QKCMPW_qkcmp_psts);
        else {
            bad = w;
            return false;
        }
        w.clear();
    }
    return !words.empty();
}

}  // namespace

int qk_cmd_check(int argc, char **argv) {
    constexpr const char *kUsage = "usage: qk check [--library REF=DIR]... [--cmplib LIB.DS]... [--list PROG|SYMBOLS|CODE] FILE\n";
    std::vector<QkLibrary> libs;
    std::vector<std::string> cmplibs;
    std::vector<int> lists;
    const char *file = nullptr;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--list" && i + 1 < argc) {
            std::string bad;
            if (!listwords(argv[++i], lists, bad)) {
                std::fprintf(stderr, "qk: check: --list takes the words PROG, SYMBOLS and CODE, not '%s'\n", argv[i]);
                std::fputs(kUsage, stderr);
                return kExitUsage;
            }
        } else if (a == "--library" && i + 1 < argc) {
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
        if (s.ready() && qk_parse_program(s.get(), text)) {
            for (int w : lists) qk_word<ListFn>(s.get(), w)(s.get(), qkHostSessionLog(s.kernel()));
            if (qk_generate_program(s.get())) rc = kExitOk;
        }
    }
    std::fflush(stdout);
    return rc;
}
