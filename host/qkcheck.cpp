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
// operations, then each function's), in the order given.  With
// --derivatives "OF... / WRT..." [--order K] the program is analysed and
// differentiated as qk run does it before the listings: SYMBOLS then ends
// each variable's line with its dependency sets, and the word DER lists
// the derivative table of each request (first order first).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "host/qkcatentry.h"
#include "host/qkder.h"
#include "host/qksession.h"
#include "qkhost.h"

int qk_cmd_check(int argc, char **argv);

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 64;

typedef void (*ListFn)(QKCMP *obj, QKJournal *jnl);
typedef void (*DerListFn)(QKCMP *obj, CMPDERREQ *req, QKJournal *jnl);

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
        else if (w == "DER") words.push_back(QKCMPW_qkcmp_pder);
        else {
            bad = w;
            return false;
        }
        w.clear();
    }
    return !words.empty();
}

// Writes the listings in order to the session log; DER lists each request.
void list(QkSession &s, const std::vector<int> &words, const std::vector<CMPDERREQ *> &requests) {
    QKJournal *log = qkHostSessionLog(s.kernel());
    for (int w : words) {
        if (w != QKCMPW_qkcmp_pder) qk_word<ListFn>(s.get(), w)(s.get(), log);
        else
            for (CMPDERREQ *r : requests) qk_word<DerListFn>(s.get(), w)(s.get(), r, log);
    }
}

long order_value(const char *v) {
    const std::string t = v;
    return t == "1" || t == "2" || t == "3" ? t[0] - '0' : -1;
}

}  // namespace

int qk_cmd_check(int argc, char **argv) {
    constexpr const char *kUsage =
        "usage: qk check [--library REF=DIR]... [--cmplib LIB.DS]... [--list PROG|SYMBOLS|CODE|DER]\n"
        "                [--derivatives \"OF... / WRT...\" [--order K]] FILE\n";
    std::vector<QkLibrary> libs;
    std::vector<std::string> cmplibs;
    std::vector<int> lists;
    const char *file = nullptr;
    const char *dertext = nullptr;
    long order = 0;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--list" && i + 1 < argc) {
            std::string bad;
            if (!listwords(argv[++i], lists, bad)) {
                std::fprintf(stderr, "qk: check: --list takes the words PROG, SYMBOLS, CODE and DER, not '%s'\n",
                             argv[i]);
                std::fputs(kUsage, stderr);
                return kExitUsage;
            }
        } else if (a == "--library" && i + 1 < argc) {
            if (!qk_library_option("check", argv[++i], libs)) {
                std::fputs(kUsage, stderr);
                return kExitUsage;
            }
        } else if (a == "--derivatives" && i + 1 < argc) {
            dertext = argv[++i];
        } else if (a == "--order" && i + 1 < argc) {
            order = order_value(argv[++i]);
            if (order < 0) {
                std::fprintf(stderr, "qk: check: --order takes 1, 2 or 3, not '%s'\n", argv[i]);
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
    QkDerivatives der;
    const char *misuse = order > 0 && !dertext ? "qk: check: --order needs --derivatives\n"
                       : dertext && !qk_derivatives_parse(dertext, der)
                           ? "qk: check: --derivatives takes \"OF... / WRT...\", names on both sides of one '/'\n"
                       : !dertext && std::find(lists.begin(), lists.end(), QKCMPW_qkcmp_pder) != lists.end()
                           ? "qk: check: --list DER needs --derivatives\n"
                           : nullptr;
    if (misuse) {
        std::fputs(misuse, stderr);
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    der.order = order > 0 ? static_cast<int>(order) : 1;
    std::string text;
    if (!qk_read_file(file, text)) return kExitFailed;
    int rc = kExitFailed;
    {
        QkSession s(0, nullptr, libs, cmplibs);
        if (s.ready()) qk_warn_absent_libraries(s, cmplibs);
        if (s.ready() && qk_parse_program(s.get(), text)) {
            bool ok = true;
            if (dertext)
                ok = qk_derivatives_request(s.get(), der, [&](const std::vector<CMPDERREQ *> &r) { list(s, lists, r); }, "check");
            else
                list(s, lists, {});
            if (ok && qk_generate_program(s.get())) rc = kExitOk;
        }
    }
    std::fflush(stdout);
    return rc;
}
