// qk run [--threads N] [--runs R] [--options TEXT] FILE: compiles a program
// through a QKCMP compiler with N worker threads and the compile options
// TEXT, then runs its main entry R times on every worker thread, the threads
// at once.  Each worker thread writes into a buffered journal of its own;
// the journals are delivered after the runs in thread order, so each
// thread's lines print whole and in order.  After its last run a thread
// notes where operations on missing values made missing values, with how
// often, from its missing-value tally (all its runs together: only the
// thread's single full start empties the tally).
//
// Exit status 0 when the program compiled and no run reported an error, 1
// when the compile failed, 2 when a run reported an error: a run-time error
// message (the run's error count), or a run code that is an error (see
// run_failed).  Missing values made by operations on missing values are
// notes, not errors.  qk drives the compile only through the QKCMP words,
// as any client would; the tally it reads from the thread record that
// qkcmp_getthread hands out.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/qkdata.h"
#include "host/qkder.h"
#include "host/qkprint.h"
#include "host/qkprogress.h"
#include "host/qkcatentry.h"
#include "host/qkranks.h"
#include "host/qksession.h"
#include "host/qkdebughost.h"
#include "host/qksignal.h"
#include "qkhost.h"
#include "qkkernel.h"
#include "base/cmpcolumn.h"
#include "runtime/cmperr.h"
#include "runtime/cmpexi.h"

int qk_cmd_run(int argc, char **argv);

namespace {

constexpr int kExitOk = 0;
constexpr int kExitCompile = 1;
constexpr int kExitRun = 2;
constexpr long kMaxThreads = 256;
constexpr long kMaxRuns = 1000000;
constexpr const char kUsage[] =
    "usage: qk run [--threads N] [--runs R] [--options TEXT] [--library REF=DIR]... [--cmplib LIB.DS]...\n"
    "              [--data LIB.DS]... [--profile LIB.DS] [--error-report N]\n"
    "              [--derivatives \"OF... / WRT...\" [--order K]] [--model-fix CODE] [--ranks N --rank K]\n"
    "              FILE | --program LIB.DS.NAME | --import PATH\n"
    "import: --import PATH runs the program that qk export --store PATH exported\n"
    "error report: --error-report N keeps the run-time errors and reports them after\n"
    "  the runs, each with its statement rebuilt with the values it failed on, at\n"
    "  most N statements (0: 3001)\n"
    "data: --data LIB.DS (or DS in WORK) opens the data set for READ_ARRAY on every\n"
    "  worker thread before the first run\n"
    "profile: --profile LIB.DS (or PROFILE among the options) times every statement,\n"
    "  user function and host function on thread 0 and appends the rows to LIB.DS at\n"
    "  the end; with PROFILE alone they go to WORK._QKPGMTIME_ and are printed\n"
    "derivatives: of each OF variable with respect to each WRT variable, read in the\n"
    "  program with GETDER(y, a); --order 2 or 3 (default 1) adds GETDER(y, a, b) and\n"
    "  GETDER(y, a, b, c)\n"
    "model fix-up: --model-fix CODE (a nonzero number, at most 5 digits, may be\n"
    "  negative) rewrites the model's assignments before the run: DERT.b = e gets\n"
    "  b = INTEGRAL(DERT.b) after it, H.m = e the GMM_H.m and NRESID.m statements\n"
    QK_RANK_OPTIONS_HELP
    QK_PROGRESS_OPTIONS_HELP
    "exit status: 0 all runs ended well (at the end, STOP or DELETE; missing values\n"
    "  are only noted), 1 the file could not be read, the compile failed or the\n"
    "  worker threads could not be started, 2 a run reported an error (a run-time\n"
    "  error, ABORT, a failed ASSERT or DO loop, an exception that ended the run)\n";

// Run codes that qkcmp_run answers besides 0 (the run reached the end of
// the program): 2 DELETE and 3 STOP end a run where the program asks to,
// so they are not errors; 1 (the run was ended by an exception, or could
// not start), 4 (ABORT, or a failed ASSERT), 5 (a DO loop's control values
// failed) and any other code are.  A run whose error count is not 0 wrote
// a run-time error message and failed whatever its code.
constexpr int kRunDelete = 2;
constexpr int kRunStop = 3;

bool run_failed(int code, int32_t errors) {
    return errors != 0 || !(code == 0 || code == kRunDelete || code == kRunStop);
}

// Run request of qkcmp_run (the library's record, by its contract).
struct RunRequest {
    int32_t entry, derlevel, quiet, quietexc;
    void *uaddrs;
    int32_t thread, addrflags;
    int32_t errors, count2;
    QKJournal *logjnl, *lstjnl;
};
static_assert(sizeof(RunRequest) == 56);

// The entries are called by the library's own declarations (the record
// types and return types they are defined with): a call through a pointer
// of another function type is undefined, and a sanitizer build stops at it.
typedef void (*ExiFn)(QKCMP *obj, int thread, CMPEXIARGS *args);
typedef int (*RunFn)(QKCMP *obj, CMPRUNREQ *req);
typedef CMPTHREAD *(*ThreadFn)(QKCMP *obj, int thread);
typedef int (*LagUpdateFn)(QKCMP *obj, CMPRUNREQ *req);
typedef void (*ErrReportFn)(QKCMP *obj, int limit, QKJournal *jnl);
typedef void (*SetProfNameFn)(QKCMP *obj, char *name, int len, void *value);

void noLine(const std::string &) {}

// A whole decimal number from lo to hi, digits only, or -1.
long number(const char *s, long lo, long hi) {
    if (!s || !*s) return -1;
    for (const char *c = s; *c; c++)
        if (*c < '0' || *c > '9') return -1;
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != 0 || v < lo || v > hi) return -1;
    return v;
}

// Writes one line to a journal at a level; fmt is UTF-8 format text of the
// kernel's formatter (ASCII here).
void jnl_line(QKJournal *jnl, int level, const char *fmt, ...) {
    QKChar wide[256];
    size_t n = 0;
    for (; fmt[n] && n + 1 < sizeof wide / sizeof wide[0]; n++) wide[n] = static_cast<unsigned char>(fmt[n]);
    wide[n] = 0;
    va_list ap;
    va_start(ap, fmt);
    jnl->messageToJnl(jnl, level, wide, n, ap);
    va_end(ap);
}

// The note of a thread's missing-value tally: one line per place (source
// position of the operation) in the order the places first made a missing
// value, each with how many times it did.  Nothing when no place is kept.
// The tally also counts the places whose results a reported run-time error
// (a division by zero, say) set missing; when the thread's runs reported
// errors the title says so, since some places may be those.
void note_missing(CMPTHREAD *t, QKJournal *jnl, bool errors) {
    if (!t || !t->m || !jnl) return;
    const CMPTALLY *first = cmperr_exec(t)->misshead;
    if (!first) return;
    const char *title = errors ? "Missing values were generated as a result of performing an operation on missing values"
                                 " or of a run-time error."
                               : "Missing values were generated as a result of performing an operation on missing values.";
    // The note's lines go to the journal as one text, which reaches the log
    // in one write: a program of many places wrote a line at a time.
    std::string text;
    try {
        text = title;
        text += "\n      Each place is given by: (Number of times) at (Line):(Column).";
        char place[80];
        for (const CMPTALLY *m = first; m; m = m->next) {
            const int64_t pos = cmp_placepos(m->srcpos), column = cmpcolumn(pos, cmp_placewide(m->srcpos));
            const auto line = static_cast<long long>((pos - (pos & 0xFF)) / 256);
            // A column past 254 that was not kept: the line alone.
            if (column < 0)
                std::snprintf(place, sizeof place, "\n      %lld at %lld", static_cast<long long>(m->count), line);
            else
                std::snprintf(place, sizeof place, "\n      %lld at %lld:%lld", static_cast<long long>(m->count), line,
                              static_cast<long long>(column));
            text += place;
        }
    } catch (const std::bad_alloc &) {
        jnl_line(jnl, QK_LVL_NOTE, "%3z%hs", title);
        return;
    }
    jnl_line(jnl, QK_LVL_NOTE, "%3z%hs", text.c_str());
}

// What a worker thread's runs came to, kept in the thread's own frame while
// they run: nothing another thread writes shares a line with it.  When the
// runs end (or end early: a stop, memory running out) the failure goes to
// the command's record and the count to the stop's note, once each.
struct RunOutcome {
    int *failed;         // the command's record of the thread's failure
    bool anyfailed;      // a run reported an error
    bool errors;         // a run reported a run-time error message
    long long ended;     // runs that ended
    QkProgressCount *shown;  // while a progress line is on, where it reads the thread's count
    RunOutcome(int *f, QkProgressCount *c) : failed(f), anyfailed(false), errors(false), ended(0), shown(c) {}
    RunOutcome(const RunOutcome &) = delete;
    RunOutcome &operator=(const RunOutcome &) = delete;
    ~RunOutcome() {
        if (anyfailed) *failed = 1;
        qk_signals_runs_ended(ended);
    }
};

int rundone(void *arg, int code, CMPRUNREQ *req) {
    auto *o = static_cast<RunOutcome *>(arg);
    const int32_t errors = reinterpret_cast<RunRequest *>(req)->errors;
    if (run_failed(code, errors)) o->anyfailed = true;
    if (errors != 0) o->errors = true;
    // A stop asked by a signal ends the series after this run.  A run the
    // stop cut short (its next loop iteration, GOTO or function entry read
    // the request and ended it as STOP does) did not end before the stop:
    // the note counts the runs that did.  The request is set before the
    // word the run reads, so a cut run always finds it set here.
    const bool stopped = qk_stop_signal() != 0;
    if (!(stopped && code == kRunStop)) o->ended++;
    return stopped;
}

// rundone while a progress line is on: the count also goes where the line
// reads it, a plain store to the thread's own cache line.  Without a line
// the runs pay nothing for it.
int rundoneShown(void *arg, int code, CMPRUNREQ *req) {
    const int stop = rundone(arg, code, req);
    auto *o = static_cast<RunOutcome *>(arg);
    o->shown->n.store(o->ended, std::memory_order_relaxed);
    return stop;
}

// One worker thread: a full start, then the runs, then the note of its
// missing-value tally; failed is set when a run reported an error.  Each
// run is one observation: after it the thread's lag storage moves one
// place back (lagupdate), so that the next run's LAG reads this run's
// values; each thread keeps its own history.  The runs go through the
// library's series entry when it has one (the recovery point is armed
// once for them all), else one qkcmp_run each.
void run_thread_runs(QKCMP *obj, QkSession &s, const QKRUNFACE *series, int t, long runs, int derlevel, bool capture,
                     int *failed, QkProgressCount *count) {
    auto exi = qk_word<ExiFn>(obj, QKCMPW_qkcmp_exi);
    auto run = qk_word<RunFn>(obj, QKCMPW_qkcmp_run);
    auto thread = qk_word<ThreadFn>(obj, QKCMPW_qkcmp_getthread);
    auto lagupdate = qk_word<LagUpdateFn>(obj, QKCMPW_lagupdate);
    // Full start, numeric variables at missing.
    CMPEXIARGS args{1, 0, 0, -1, 0, 0};
    exi(obj, t, &args);
    RunOutcome outcome(failed, count);
    RunRequest req{};
    req.thread = t;
    req.derlevel = derlevel;
    req.quietexc = capture ? 1 : 0;
    req.logjnl = s.journal(t);
    req.lstjnl = s.journal(t);
    const QKRUNDONEFN done = count ? rundoneShown : rundone;
    if (series) {
        series->runSeries(obj, reinterpret_cast<CMPRUNREQ *>(&req), runs, QKRUN_LAGS, done, &outcome);
    } else {
        for (long r = 0; r < runs; r++) {
            int code = run(obj, reinterpret_cast<CMPRUNREQ *>(&req));
            lagupdate(obj, reinterpret_cast<CMPRUNREQ *>(&req));
            if (done(&outcome, code, reinterpret_cast<CMPRUNREQ *>(&req))) break;
        }
    }
    note_missing(thread(obj, t), s.journal(t), outcome.errors);
}

// A worker thread: its runs, and memory running out in them ended with a
// message on the thread's log and a failed run instead of ending the
// process (an exception may not leave a thread).
void run_thread(QKCMP *obj, QkSession &s, const QKRUNFACE *series, int t, long runs, int derlevel, bool capture,
                int *failed, int *nomem, QkProgressCount *count) {
    try {
        run_thread_runs(obj, s, series, t, runs, derlevel, capture, failed, count);
    } catch (const std::bad_alloc &) {
        *nomem = 1;
    }
}

// Runs the compiled program on nthreads worker threads at once and
// delivers their journals in thread order; the exit status.  When the
// system refuses a thread, the threads already running finish and are
// joined, their lines are delivered, and the run fails with a message.
int run_threads(QkSession &s, int nthreads, long runs, int derlevel, bool capture) {
    // A stop asked while the program was read or compiled: its boundary is
    // before the first run, so no run starts.
    if (qk_stop_signal_settled()) return kExitOk;
    std::vector<int> failed(static_cast<size_t>(nthreads), 0), nomem(static_cast<size_t>(nthreads), 0);
    const QKRUNFACE *series = s.runs();
    // What each thread has run, for the progress line: it ends before the
    // journals are delivered.
    std::vector<QkProgressCount> counts(static_cast<size_t>(nthreads));
    const bool shown = qk_progress_show("run", {"", "runs", static_cast<int64_t>(runs) * nthreads, [&counts] {
                                 int64_t n = 0;
                                 for (const QkProgressCount &c : counts) n += c.n.load(std::memory_order_relaxed);
                                 return n;
                             }});
    const QkProgressScope shownUntil;
    qk_signals_runs_begin();
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(nthreads));
    int refused = -1;
    for (int t = 0; t < nthreads; t++) {
        try {
            workers.emplace_back(run_thread, s.get(), std::ref(s), series, t, runs, derlevel, capture,
                                 &failed[static_cast<size_t>(t)], &nomem[static_cast<size_t>(t)],
                                 shown ? &counts[static_cast<size_t>(t)] : nullptr);
        } catch (const std::system_error &e) {
            std::fprintf(stderr, "qk: run: worker thread %d could not be started: %s\n", t, e.what());
            refused = t;
            break;
        }
    }
    for (auto &w : workers) w.join();
    qk_progress_end();
    for (size_t t = 0; t < workers.size(); t++) {
        qkHostFlushJournal(s.journal(static_cast<int>(t)));
        if (nomem[t]) {
            qk_log_line(qkHostSessionLog(s.kernel()), QK_LVL_ERROR,
                        "Not enough memory: the runs of worker thread " + std::to_string(t) + " were ended.");
            refused = static_cast<int>(t);
        }
    }
    std::fflush(stdout);
    if (refused >= 0) return kExitCompile;
    for (int f : failed)
        if (f) return kExitRun;
    return kExitOk;
}

}  // namespace

int qk_cmd_run(int argc, char **argv) {
    long nthreads = 1, runs = 1;
    const char *file = nullptr;
    const char *dertext = nullptr;
    const char *profile = nullptr;
    long order = 0, errreport = -1;
    int32_t modelfix = 0;
    QkCompileOptions compile;
    QkRanks grid;
    const char *program = nullptr;
    const char *import = nullptr;
    auto take = [&](std::string_view a, const char *v) -> int {
        if (qk_progress_option(a)) return 0;
        if (const int rc = compile.take("run", kUsage, a, v); rc != kQkNotCompileOption) return rc;
        if (const int rc = grid.take("run", kUsage, a, v); rc != kQkNotRanksOption) return rc;
        if (a == "program") {
            program = v;
            return 0;
        } else if (a == "import") {
            import = v;
            if (!*import) return qk_usage(kUsage, "qk: run: --import takes a PATH, not '%s'", import);
        } else if (a == "profile") {
            profile = v;
            std::string lib, member;
            if (!qk_dsname(profile, lib, member))
                return qk_usage(kUsage, "qk: run: --profile takes LIB.DS (" QK_DSNAME_RULE "), not '%s'", profile);
        } else if (a == "error-report") {
            errreport = number(v, 0, kMaxRuns);
            if (errreport < 0) return qk_usage(kUsage, "qk: run: --error-report takes a number from 0 to 1000000, not '%s'", v);
        } else if (a == "model-fix") {
            const long m = number(v[0] == '-' ? v + 1 : v, 1, 99999);
            if (m < 0) return qk_usage(kUsage, "qk: run: --model-fix takes a nonzero number of at most 5 digits, not '%s'", v);
            modelfix = static_cast<int32_t>(v[0] == '-' ? -m : m);
        } else if (a == "derivatives") {
            dertext = v;
        } else if (a == "order") {
            order = number(v, 1, 3);
            if (order < 0) return qk_usage(kUsage, "qk: run: --order takes 1, 2 or 3, not '%s'", v);
        } else if (a == "threads" || a == "runs") {
            long n = number(v, 1, a == "threads" ? kMaxThreads : kMaxRuns);
            if (n < 0)
                return qk_usage(kUsage, a == "threads" ? "qk: run: --threads takes a number from 1 to 256, not '%s'"
                                                        : "qk: run: --runs takes a number from 1 to 1000000, not '%s'",
                                v);
            (a == "threads" ? nthreads : runs) = n;
        }
        return 0;
    };
    std::vector<const char *> operands;
    if (const int rc = qk_options("run", kUsage,
                                  {QK_COMPILE_OPTIONS, {"threads", true}, {"runs", true}, {"program", true},
                                   {"import", true, true}, {"profile", true}, {"error-report", true}, {"model-fix", true},
                                   {"derivatives", true}, {"order", true}, QK_RANK_OPTIONS, QK_PROGRESS_OPTIONS},
                                  argc, argv, take, operands);
        rc != kQkOptionsRead)
        return rc;
    if (const int rc = grid.settle("run", kUsage); rc != kQkOptionsRead) return rc;
    if (operands.size() > 1) return qk_usage(kUsage, "qk: run takes one FILE, not also '%s'", operands[1]);
    if (!operands.empty()) file = operands[0];
    const std::vector<QkLibrary> &libs = compile.libs;
    const std::vector<std::string> &cmplibs = compile.cmplibs, &datasets = compile.datasets;
    const char *options = compile.options;
    if ((program != nullptr) + (import != nullptr) + (file != nullptr) > 1)
        return qk_usage(kUsage, "qk: run takes one of FILE, --program and --import, not '%s' also", file ? file : import);
    if (!file && !program && !import) return qk_usage(kUsage, "qk: run needs a FILE", nullptr);
    QkDerivatives der;
    if (order > 0 && !dertext) return qk_usage(kUsage, "qk: run: --order needs --derivatives", nullptr);
    if (dertext && !qk_derivatives_parse(dertext, der))
        return qk_usage(kUsage, "qk: run: --derivatives takes \"OF... / WRT...\", names on both sides of one '/', not '%s'",
                     dertext);
    der.order = order > 0 ? static_cast<int>(order) : 1;
    der.modelfix = modelfix;
    std::string text, dsname, model;
    QkCatEntryName entry;
    if (program) {
        // LIB.DS.NAME (or LIB.CAT.ENTRY: the same three names) or
        // LIB.CAT.ENTRY.TYPE; which of the first two is meant is decided
        // when the library can be looked at.
        std::vector<std::string> part;
        for (std::string_view p = program;;) {
            const size_t dot = p.find('.');
            part.emplace_back(p.substr(0, dot));
            if (dot == std::string_view::npos) break;
            p.remove_prefix(dot + 1);
        }
        std::string lib, member;
        bool ok = (part.size() == 3 || part.size() == 4) && qk_dsname((part[0] + "." + part[1]).c_str(), lib, member) &&
                  qk_pkgname(part[2]);
        if (ok) {
            entry = {part[0], part[1], part[2], part.size() == 4 ? part[3] : "MODEL"};
            for (std::string *t : {&entry.lib, &entry.catalog, &entry.entry, &entry.type})
                for (char &c : *t) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            ok = entry.type == "MODEL" || entry.type == "CMPSUB";
        }
        if (!ok)
            return qk_usage(kUsage,
                            "qk: run: --program takes LIB.DS.NAME or LIB.CAT.ENTRY[.TYPE] (" QK_DSNAME_RULE
                            "; a NAME or ENTRY of " QK_PKGNAME_RULE "; TYPE MODEL or CMPSUB), not '%s'",
                            program);
        dsname = part[0] + "." + part[1];
        model = part[2];
        if (part.size() == 4) dsname.clear();  // a catalog's entry by its type
    } else if (file && !qk_read_file(file, text)) {
        return kExitCompile;
    }

    // --profile asks for PROFILE; a NOPROFILE among the options still wins.
    std::string opttext;
    if (profile) {
        opttext = std::string("PROFILE ") + (options ? options : "");
        options = opttext.c_str();
    }
    std::string profname = profile ? profile : "";
    // The debugger's host string that qk debug hands over out of sight.
    std::string withHost;
    if (!qk_debughost_take(options, withHost)) return kExitCompile;
    if (!withHost.empty()) options = withHost.c_str();
    int rc = kExitCompile;
    {
        QkSession s(static_cast<int>(nthreads), options, libs, cmplibs, &grid);
        qk_name_source(s.kernel(), program ? program : import ? import : file);
        // The debugger is switched on for every compile: the options decide
        // (without DEBUGHOST= and DEBUGPORT= the program carries no hooks).
        if (s.ready()) qk_word<int (*)(QKCMP *)>(s.get(), QKCMPW_qkcmp_enabledebugger)(s.get());
        if (s.ready() && profile)
            qk_word<SetProfNameFn>(s.get(), QKCMPW_qkcmpsetprofname)(s.get(), profname.data(),
                                                                      static_cast<int>(profname.size()), nullptr);
        // READ_ARRAY's data sets, open from before the first run to after
        // the last (data goes before s).
        QkDataSets data;
        if (s.ready() && !data.open(s.kernel(), s.get(), datasets, static_cast<int>(nthreads))) {
            s.endCompiler();
            std::fflush(stdout);
            return kExitCompile;
        }
        auto parse = [&] {
            // LIB.X.NAME: the data set X's program, else catalog X's entry
            // (the data set's message when neither exists).
            const bool catalog = dsname.empty() || (!qk_dataset_exists(s, dsname) &&
                                                    qk_list_program_entries(s, entry.lib, entry.catalog, noLine) >= 0);
            return program  ? (catalog ? qk_load_catalog_program(s, entry) : qk_load_program(s, dsname, model))
                 : import ? qk_import_program(s.get(), import)
                          : qk_parse_program(s.get(), std::move(text));
        };
        qk_progress_show("run", {"compiling", nullptr, 0, nullptr});
        if (s.ready() && qk_warn_absent_libraries(s, cmplibs) && qk_load_catalog_packages(s, cmplibs) && parse() &&
            (!(dertext || modelfix) || qk_derivatives_request(s.get(), der)) && qk_generate_program(s.get())) {
            if (!s.makeJournals(static_cast<int>(nthreads)))
                std::fputs("qk: run: no journal could be made for the worker threads\n", stderr);
            else
                rc = run_threads(s, static_cast<int>(nthreads), runs, dertext ? der.order : 0, errreport >= 0);
            if (errreport >= 0)
                qk_word<ErrReportFn>(s.get(), QKCMPW_qkcmp_perr)(s.get(), static_cast<int>(errreport),
                                                                 qkHostSessionLog(s.kernel()));
        }
        qk_progress_end();  // the runs ended their line; a compile that failed ends it here
        // The profile is written at tear-down; one kept in WORK goes when
        // the session ends, so it is printed first.
        const bool ready = s.ready();
        s.endCompiler();
        if (ready && !profile && qk_print_dataset(s.kernel(), "WORK", "_QKPGMTIME_", true) != 0 && rc == kExitOk)
            rc = kExitRun;
    }
    std::fflush(stdout);
    return rc;
}
