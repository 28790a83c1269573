// qk check FILE: compiles a program without running it.  The file is pushed
// line by line through a QKCMP compiler that the library hands out through
// its interface record (initializeQKCmp) and parsed; then its PDV is laid
// out and its code generated and compiled, as for a run, so that check
// reports whatever would stop qk run before its first run.  Every message
// of the compile goes to the session log (standard error).  Exit status 0
// when the program compiled, 1 when it did not.
//
// --list TEXT lists the parsed program before it is laid out: the words of
// TEXT (blanks or commas between, case ignored) PROG (the statements as
// parsed), SYMBOLS (the symbol table) and CODE (the statements with their
// operations, then each function's), in the order given, on standard
// output.  With --derivatives "OF... / WRT..." [--order K] the program is
// analysed and differentiated as qk run does it before the listings:
// SYMBOLS then ends each variable's line with its dependency sets, and the
// word DER lists the derivative table of each request (first order first).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/qkcatentry.h"
#include "host/qkdata.h"
#include "host/qkder.h"
#include "host/qklistjnl.h"
#include "host/qkopts.h"
#include "host/qkprogress.h"
#include "host/qksession.h"
#include "qkhost.h"

int qk_cmd_check(int argc, char **argv);

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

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

// Writes the listings in order to the session log, as the command's
// output; DER lists each request.
void list(QkSession &s, const std::vector<int> &words, const std::vector<CMPDERREQ *> &requests) {
    QkListingJournal listing(qkHostSessionLog(s.kernel()));
    QKJournal *log = listing.get();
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
        "usage: qk check [--library REF=DIR]... [--cmplib LIB.DS]... [--options TEXT] [--data LIB.DS]...\n"
        "                [--list PROG|SYMBOLS|CODE|DER] [--derivatives \"OF... / WRT...\" [--order K]] FILE|-\n"
        QK_PROGRESS_OPTIONS_HELP;
    QkCompileOptions compile;
    std::vector<int> lists;
    const char *file = nullptr;
    const char *dertext = nullptr;
    long order = 0;
    auto take = [&](std::string_view a, const char *v) -> int {
        if (qk_progress_option(a)) return 0;
        if (const int rc = compile.take("check", kUsage, a, v); rc != kQkNotCompileOption) return rc;
        if (a == "list") {
            std::string bad;
            if (!listwords(v, lists, bad))
                return qk_usage(kUsage, "qk: check: --list takes the words PROG, SYMBOLS, CODE and DER, not '%s'", v);
        } else if (a == "derivatives") {
            dertext = v;
        } else if (a == "order") {
            order = order_value(v);
            if (order < 0) return qk_usage(kUsage, "qk: check: --order takes 1, 2 or 3, not '%s'", v);
        }
        return 0;
    };
    std::vector<const char *> operands;
    if (const int rc = qk_options("check", kUsage,
                                  {QK_COMPILE_OPTIONS, {"list", true}, {"derivatives", true}, {"order", true},
                                   QK_PROGRESS_OPTIONS},
                                  argc,
                                  argv, take, operands);
        rc != kQkOptionsRead)
        return rc;
    if (operands.size() != 1)
        return qk_usage(kUsage, operands.empty() ? "qk: check takes one FILE%s" : "qk: check takes one FILE, not also '%s'",
                        operands.empty() ? "" : operands[1]);
    file = operands[0];
    QkDerivatives der;
    const char *misuse = order > 0 && !dertext ? "qk: check: --order needs --derivatives"
                       : dertext && !qk_derivatives_parse(dertext, der)
                           ? "qk: check: --derivatives takes \"OF... / WRT...\", names on both sides of one '/'"
                       : !dertext && std::find(lists.begin(), lists.end(), QKCMPW_qkcmp_pder) != lists.end()
                           ? "qk: check: --list DER needs --derivatives"
                           : nullptr;
    if (misuse) return qk_usage(kUsage, "%s", misuse);
    der.order = order > 0 ? static_cast<int>(order) : 1;
    std::string text;
    if (!qk_read_file(file, text)) return kExitFailed;
    int rc = kExitFailed;
    {
        QkSession s(0, compile.options, compile.libs, compile.cmplibs);
        qk_name_source(s.kernel(), file);
        // READ_ARRAY's data sets, open for the compile as for a run's first
        // thread: one that cannot be read stops check as it would stop run.
        QkDataSets data;
        const bool dataOk = !s.ready() || data.open(s.kernel(), s.get(), compile.datasets, 1);
        qk_progress_show("check", {"compiling", nullptr, 0, nullptr});
        if (s.ready() && dataOk && qk_warn_absent_libraries(s, compile.cmplibs) &&
            qk_load_catalog_packages(s, compile.cmplibs) && qk_parse_program(s.get(), std::move(text))) {
            bool ok = true;
            if (dertext)
                ok = qk_derivatives_request(s.get(), der, [&](const std::vector<CMPDERREQ *> &r) { list(s, lists, r); }, "check");
            else
                list(s, lists, {});
            if (ok && qk_generate_program(s.get())) rc = kExitOk;
        }
        qk_progress_end();
    }
    std::fflush(stdout);
    return rc;
}
