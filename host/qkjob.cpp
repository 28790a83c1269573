// qk job [--library REF=DIR]... [--startup WORDS]... [--ranks N --rank K] FILE: runs a job file, a
// sequence of OPTIONS statements and procedure steps (host/qkjobfile.h),
// through the kernel's procedure services (every step's compiler runs as
// the grid rank, host/qkranks.h): OPTIONS set kernel options, each step runs
// the handler of its procedure's module once.  After each step the log
// gets "NOTE: Step N (NAME) ended with return code RC.", or "NOTE: Step N
// (NAME) was stopped by SIGINT." when a signal asked qk to stop while the
// step ran (no further step runs); a procedure no module serves gets
// "ERROR: Procedure NAME not found."; bad statements and options get an
// error with their line and column, and the job goes on.  --startup gives
// the kernel its start-up options ("-rngseed=42": the seed of each task's
// random stream), the texts of every --startup in the order given.
//
// Exit status 0 when every step ended with 0 and nothing reported an error;
// 2 when only program runs did (ZUND steps that ended with 0 but wrote error
// lines: the run-time errors of their programs); 1 otherwise (a step ended
// with another code, a step of another procedure wrote an ERROR, a
// procedure was not found, a statement or option was bad, the file could
// not be read); 64 for a usage error.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/qkstreams.h"
#include "host/qkcatentry.h"
#include "host/qkjobfile.h"
#include "host/qkopts.h"
#include "host/qkprogress.h"
#include "host/qkranks.h"
#include "host/qksession.h"
#include "host/qksignal.h"
#include "host/qklibopt.h"
#include "qkhost.h"
#include "qkkernel.h"
#include "qkproc.h"

int qk_cmd_job(int argc, char **argv);

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRun = 2;
constexpr const char kUsage[] =
    "usage: qk job [--library REF=DIR]... [--startup WORDS]... [--ranks N --rank K] FILE\n"
    "  --startup WORDS  start-up options of the kernel, e.g. \"-rngseed=42\" (repeatable)\n" QK_RANK_OPTIONS_HELP
        QK_PROGRESS_OPTIONS_HELP;

// A line of the job's own at level, with the head of its level unless the
// text has its place and head already.
// A name of the CMPLIB= list of an OPTIONS statement's text, with its
// offset in the text.
struct ListedLib {
    std::string name;
    size_t at;
    std::string place;    // "FILE:LINE:COL: " of the name in the job file
    bool warned = false;  // told once that its library holds no such member
};

// Whether an OPTIONS statement's text sets CMPLIB (its names or none).
bool hasCmplib(std::string_view t) {
    std::string up;
    for (char c : t) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (size_t at = up.find("CMPLIB"); at != std::string::npos; at = up.find("CMPLIB", at + 1)) {
        size_t j = at + 6;
        while (j < up.size() && std::isspace(static_cast<unsigned char>(up[j]))) ++j;
        if ((at == 0 || std::isspace(static_cast<unsigned char>(up[at - 1]))) && j < up.size() && up[j] == '=') return true;
    }
    return false;
}

// The place in the job file of offset at of a statement's text.
std::string placeIn(const char *file, const QkJobItem &item, size_t at) {
    int line = item.line, col = item.column;
    for (size_t k = 0; k < at && k < item.text.size(); ++k) {
        if (item.text[k] == '\n') ++line, col = 1;
        else ++col;
    }
    return std::string(qk_source_label(file)) + ":" + std::to_string(line) + ":" + std::to_string(col) + ": ";
}

// The data-set names CMPLIB= gives in an OPTIONS statement's text: a word,
// a quoted name or a parenthesised list of them.  Keywords (_NAME_) and
// ranges (a-b) are not names of one library; the compiler reads them.
std::vector<ListedLib> cmplibNames(std::string_view t) {
    std::vector<ListedLib> out;
    auto up = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    for (size_t i = 0; i + 6 <= t.size(); ++i) {
        bool match = (i == 0 || std::isspace(static_cast<unsigned char>(t[i - 1])));
        for (size_t k = 0; match && k < 6; ++k) match = up(t[i + k]) == "CMPLIB"[k];
        if (!match) continue;
        size_t j = i + 6;
        while (j < t.size() && std::isspace(static_cast<unsigned char>(t[j]))) ++j;
        if (j >= t.size() || t[j] != '=') continue;
        ++j;
        while (j < t.size() && std::isspace(static_cast<unsigned char>(t[j]))) ++j;
        const bool list = j < t.size() && t[j] == '(';
        if (list) ++j;
        while (j < t.size()) {
            while (j < t.size() && (std::isspace(static_cast<unsigned char>(t[j])) || t[j] == ',')) ++j;
            if (j >= t.size() || (list && t[j] == ')')) break;
            const size_t at = j;
            std::string name;
            if (t[j] == '\'' || t[j] == '"') {
                const char q = t[j++];
                while (j < t.size() && t[j] != q) name += t[j++];
                if (j < t.size()) ++j;
            } else {
                while (j < t.size() && !std::isspace(static_cast<unsigned char>(t[j])) && t[j] != ',' && t[j] != ')')
                    name += t[j++];
            }
            if (!name.empty() && name[0] != '_' && name.find('-') == std::string::npos) out.push_back({name, at, {}});
            if (!list) break;
        }
        i = j;
    }
    return out;
}

void logLine(QKHandle *h, int level, const std::string &text, bool head = true) {
    QKJournal *log = qkHostSessionLog(h);
    // The text goes in as an argument, never as a format.
    static const QKChar kFmt[] = U"%hs";
    auto write = [&](int dummy, ...) {
        va_list ap;
        va_start(ap, dummy);
        log->messageToJnl(log, level, kFmt, 3, ap);
        va_end(ap);
    };
    const char *severity = !head ? "" : level == 4 ? "ERROR: " : level == 3 ? "WARNING: " : level == 2 ? "NOTE: " : "";
    const std::string line = severity + text;
    write(0, line.c_str());
}

// The procedures whose steps run programs: an ERROR such a step writes and
// still ends with 0 is a run-time error of its program.  Any other step's
// ERROR is a failure of the step, whatever its return code.
bool runsPrograms(const std::string &upperName) { return upperName == "ZUND"; }

std::string upper(const std::string &s) {
    std::string u;
    for (char c : s) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

} // namespace

int qk_cmd_job(int argc, char **argv) {
    std::vector<QkLibrary> libs;
    QkRanks grid;
    std::vector<const char *> operands;
    std::string startup;
    const int rc = qk_options("job", kUsage, {{"library", true}, {"startup", true}, QK_RANK_OPTIONS, QK_PROGRESS_OPTIONS},
                              argc, argv,
                              [&](std::string_view name, const char *value) {
                                  if (qk_progress_option(name)) return 0;
                                  if (name == "startup") {
                                      startup += (startup.empty() ? "" : " ") + std::string(value);
                                      return 0;
                                  }
                                  if (name == "library")
                                      return qk_library_option("job", value, libs) ? 0 : qk_usage(kUsage, nullptr, nullptr);
                                  return grid.take("job", kUsage, name, value);
                              },
                              operands);
    if (rc != kQkOptionsRead) return rc;
    if (operands.size() > 1) return qk_usage(kUsage, "qk: job takes one FILE, not also '%s'", operands[1]);
    if (operands.empty()) return qk_usage(kUsage, "qk: job needs a FILE", nullptr);
    if (const int ranksRc = grid.settle("job", kUsage); ranksRc != kQkOptionsRead) return ranksRc;
    const char *file = operands[0];
    // The host's reader: a folder or a read error is said, never taken for
    // an empty job.
    std::string text;
    if (!qk_read_file(file, text)) return kExitFailed;

    QKHandle *h = qk_kernel_start();
    if (!h) {
        return kExitFailed;
    }
    if (!startup.empty()) qkProcSetStartupOptions(h, startup.data(), startup.size());
    // Every step's compiler runs as this rank.
    grid.publish(h);
    qk_name_source(h, file);
    if (!qk_assign_libraries(h, libs)) {
        qkHostStop(h);
        return kExitFailed;
    }
    bool failed = false, runErrors = false;
    int stepNumber = 0;
    std::vector<ListedLib> cmplibs;  // the names of the CMPLIB= in force
    for (const QkJobItem &item : qk_read_job(text)) {
        if (qk_stop_signal_settled()) break;  // asked to stop: no further step
        switch (item.kind) {
        case QkJobItem::Error:
            logLine(h, 4, qk_job_error(qk_source_label(file), item), false);
            failed = true;
            break;
        case QkJobItem::Options: {
            // The function libraries CMPLIB= names, checked as qk run checks
            // --cmplib: a libref not assigned refuses the statement (its
            // steps would call functions of a library that is not there);
            // a library that holds no such data set or catalog is warned of.
            // A library that holds no such member yet may be made by a later
            // step (OUTLIB=): that is told when a step begins without it.
            bool refused = false;
            std::vector<ListedLib> names = cmplibNames(item.text);
            for (ListedLib &l : names) {
                l.place = placeIn(file, item, l.at);
                std::string why;
                if (qk_check_cmplib_name(h, l.name, why) != 2) continue;
                logLine(h, 4, l.place + "ERROR: " + why, false);
                refused = true;
            }
            if (refused || qkProcApplyOptions(h, item.text.data(), item.text.size(), item.line, item.column) != 0) {
                failed = true;
                break;
            }
            if (!names.empty() || hasCmplib(item.text)) cmplibs = std::move(names);
            break;
        }
        case QkJobItem::Step: {
            ++stepNumber;
            const std::string name = upper(item.proc);
            if (item.broken) {
                // Its errors came before it: a step runs whole or not at all.
                logLine(h, 2, "Step " + std::to_string(stepNumber) + " (" + name + ") was not run.");
                failed = true;
                break;
            }
            for (ListedLib &l : cmplibs) {
                std::string why;
                if (l.warned || qk_check_cmplib_name(h, l.name, why) != 1) continue;
                logLine(h, 3, l.place + "WARNING: " + why, false);
                l.warned = true;
            }
            std::vector<QKProcStatement> stmts;
            for (const QkJobStatement &s : item.statements)
                stmts.push_back({s.text.data(), s.text.size(), s.line, s.column,
                                 s.options ? QKPROC_STMT_OPTIONS : QKPROC_STMT_PROGRAM, 0});
            QKProcStep step{sizeof(QKProcStep), stepNumber, item.proc.c_str(), stmts.data(), stmts.size()};
            QKProcStepResult result{};
            const int64_t rowsBefore = qkProcObservations();
            qk_progress_show("job", {"step " + std::to_string(stepNumber) + " (" + name + ")", "rows", 0,
                                     [rowsBefore] { return qkProcObservations() - rowsBefore; }});
            const QKStatus st = qkProcRunStep(h, &step, &result);
            if (st == QKPROC_E_NOPROC) {
                logLine(h, 4, "Procedure " + name + " not found.");
                failed = true;
                break;
            }
            if (st != 0) {
                failed = true;
                break;
            }
            if (const int sig = qk_stop_signal()) {
                // Asked to stop while it ran: its work ended at a statement
                // boundary, whatever return code that left.
                logLine(h, 2, "Step " + std::to_string(stepNumber) + " (" + name + ") was stopped by " +
                                  qk_signal_name(sig) + ".");
                break;
            }
            logLine(h, 2, "Step " + std::to_string(stepNumber) + " (" + name + ") ended with return code " +
                              std::to_string(result.returnCode) + ".");
            if (result.returnCode != 0) failed = true;
            else if (result.errorLines > 0) (runsPrograms(name) ? runErrors : failed) = true;
            break;
        }
        }
    }
    qk_progress_end();
    std::fflush(stdout);
    qkHostStop(h);
    return failed ? kExitFailed : runErrors ? kExitRun : kExitOk;
}
