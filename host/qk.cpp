// qk: the command-line host of the compiler and run-time system.  It starts
// the stand-in kernel, drives the deliverables through the kernel, and sends
// what the program writes to standard output, the system's messages and its
// own usage errors to standard error (host/qkstreams.h).
//
// Each command is one function taking the arguments after its name; adding a
// command is one function and one row of kCommands.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "host/qkheap.h"
#include "host/qkoutput.h"
#include "host/qksession.h"
#include "host/qksignal.h"
#include "host/qkstreams.h"
#include "qkhost.h"
#include "qkkernel.h"
#include "qkproc.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 64;

constexpr const char kUsage[] =
    "usage: qk --help | --version | help COMMAND\n"
    "     | check [--library REF=DIR]... [--cmplib LIB.DS]... [--options TEXT] [--data LIB.DS]...\n"
    "       [--list WORDS] [--derivatives \"OF... / WRT...\" [--order K]] FILE\n"
    "     | run [--threads N] [--runs R] [--options TEXT] [--library REF=DIR]...\n"
    "       [--cmplib LIB.DS]... [--data LIB.DS]... [--profile LIB.DS] [--error-report N]\n"
    "       [--derivatives \"OF... / WRT...\" [--order K]] [--model-fix CODE] [--ranks N --rank K]\n"
    "       FILE | --program LIB.DS.NAME | --program LIB.CAT.ENTRY[.TYPE] | --import PATH\n"
    "     | debug [--threads N] [--runs R] [--options TEXT] [--commands FILE] FILE\n"
    "     | print [--library REF=DIR]... [--where EXPR]... [--csv] LIB.DS\n"
    "     | lib [--library REF=DIR]... LIB | LIB.NAME\n"
    "     | store [--library REF=DIR]... --outlib LIB.DS.PKG FILE | --outlib LIB.DS --program NAME FILE\n"
    "       | --outcat LIB.CAT --program ENTRY[.TYPE] [--hide] FILE | --outcat LIB.CAT.PKG FILE\n"
    "       | --outcat LIB.CAT --document ENTRY[.TYPE] FILE\n"
    "     | job [--library REF=DIR]... [--startup WORDS]... [--ranks N --rank K] FILE\n"
    "     | subroutines [--library REF=DIR]... FILE\n"
    "     | export [--library REF=DIR]... [--cmplib LIB.DS]... [--options TEXT] --store PATH | --file PATH|- FILE\n"
    "every command: -h/--help, --log FILE; FILE - is standard input\n";

// What `qk --help` prints: every command with its options.
constexpr const char kHelp[] =
    "usage: qk COMMAND [OPTIONS] FILE     (qk help COMMAND, qk COMMAND --help: that command)\n"
    "  --help                 prints this text\n"
    "  --version              loads the deliverables and prints their versions\n"
    "options of every command:\n"
    "      -h, --help         prints the command's usage\n"
    "      --log FILE         writes the whole log to FILE (-: standard output): what the program\n"
    "                         writes and the system's messages together, in the order written\n"
    "                         (the last --log counts; never a file the command reads or writes)\n"
    "      --library REF=DIR  assigns the libref REF to the folder DIR (repeatable)\n"
    "      --name=VALUE is --name VALUE; -- ends the options; FILE - reads standard input\n"
    "options of every command that compiles (check, run, export):\n"
    "      --cmplib LIB.DS    reads the function packages of LIB.DS (or catalog LIB.CAT) at set-up\n"
    "                         (repeatable)\n"
    "      --options TEXT     compile option words, e.g. \"FLOW PRINT\" (each has a NO form)\n"
    "      --data LIB.DS      a data set READ_ARRAY reads (repeatable; DS alone is in WORK)\n"
    "options of every command that runs work (check, run, job):\n"
    "      --progress         a progress line on standard error for work that lasts over 2 s\n"
    "                         (runs or rows done, rate, time left), even into a pipe\n"
    "      --no-progress      no progress line (default: one only when standard error is a terminal)\n"
    "  check [OPTIONS] FILE   parses, lays out and generates FILE; prints its compile messages\n"
    "      --list WORDS       after the parse lists PROG (assignments as parsed), SYMBOLS (symbol\n"
    "                         table), CODE (statements with their operations), DER (derivative\n"
    "                         tables; needs --derivatives, which check takes as run does)\n"
    "  run [OPTIONS] FILE     compiles FILE and runs it on worker threads\n"
    "      --threads N        worker threads running at once (1 to 256, default 1)\n"
    "      --runs R           runs per thread (1 to 1000000, default 1)\n"
    "      --derivatives \"OF... / WRT...\"\n"
    "                         derivatives of the OF variables with respect to the WRT\n"
    "                         variables, read with GETDER(y, a)\n"
    "      --order K          1 to 3 (default 1): also GETDER(y, a, b) and GETDER(y, a, b, c)\n"
    "      --model-fix CODE   model rewriting before the run: DERT.b = e gets b = INTEGRAL(DERT.b),\n"
    "                         H.m = e its GMM_H.m and NRESID.m statements\n"
    "      --program LIB.DS.NAME  runs the program NAME stored in LIB.DS in place of FILE\n"
    "      --program LIB.CAT.ENTRY[.TYPE]  runs the program entry of catalog CAT (when LIB holds\n"
    "                         no data set CAT; TYPE MODEL, the default, or CMPSUB)\n"
    "      --import PATH      runs the program exported to the item store PATH in place of FILE\n"
    "      --profile LIB.DS   times every statement and function on thread 0 into LIB.DS\n"
    "      --error-report N   reports the run-time errors after the runs, each statement rebuilt\n"
    "                         with the values it failed on (at most N statements; 0: 3001)\n"
    "  debug [OPTIONS] FILE   runs FILE as run does under the debugger, held at the first statement\n"
    "                         of worker thread 0, and sends it debugger commands (doc/debugger.md)\n"
    "      --commands FILE    the commands, one a line (default: standard input)\n"
    "  print [OPTIONS] LIB.DS prints the data set DS of library LIB, a line per row: column=value\n"
    "      --where EXPR       only the rows for which EXPR holds (repeatable: any of them)\n"
    "      --csv              the rows as CSV, a header line of the column names first\n"
    "  store [OPTIONS] FILE   stores FILE in a library's program store:\n"
    "      --outlib LIB.DS.PKG   its FUNCTION and SUBROUTINE blocks as package PKG, then lists LIB.DS\n"
    "      --outlib LIB.DS --program NAME   the whole program as NAME\n"
    "      --outcat LIB.CAT.PKG  its FUNCTION and SUBROUTINE blocks as catalog package PKG\n"
    "      --outcat LIB.CAT --program ENTRY[.TYPE] [--hide]   the whole program as a binary\n"
    "                         catalog entry (--hide: without its source)\n"
    "      --outcat LIB.CAT --document ENTRY[.TYPE]   the program as a model document, read\n"
    "                         back into a fresh compile\n"
    "  lib [OPTIONS] LIB      lists the data sets of library LIB, its views, then its catalogs\n"
    "                         with their function packages\n"
    "  lib [OPTIONS] LIB.DS   lists the packages of LIB.DS and their functions\n"
    "  export [OPTIONS] FILE  compiles FILE and exports its source:\n"
    "      --store PATH       into the item store PATH (qk run --import PATH runs it)\n"
    "      --file PATH        as a text file, a statement a line (- : standard output)\n"
    "  subroutines [OPTIONS] FILE  calls the Subroutines interface of the component DRAVOC, a\n"
    "                         request a line (exit 2 when a result is not 0, 64 for a malformed FILE)\n"
    "  job [OPTIONS] FILE     runs the OPTIONS statements and procedure steps of a job file;\n"
    "                         exit 1 when a step failed, wrote an ERROR outside a program run or a\n"
    "                         statement was bad, 2 when only the program runs of ZUND steps\n"
    "                         reported errors\n"
    "      --startup WORDS    start-up options of the kernel, e.g. \"-rngseed=42\" (the seed of\n"
    "                         each task's random stream; repeatable, a later word overrides)\n"
    "streams: what the program writes (PUT, listings, rows) goes to standard output, the system's\n"
    "  messages (ERROR, WARNING, NOTE and the notes after a run) and qk's own to standard error;\n"
    "  when both lead to one file (a terminal, 2>&1, --log) the lines keep the order written\n"
    "exit status: 0 all went well, 1 the file could not be read, the compile failed or\n"
    "  the worker threads could not be started, 2 a run reported an error, 64 a usage error\n"
    "  (an unknown option, a missing or bad value), 128+N stopped by signal N\n";

// A usage error: the message and a pointer to --help; without a message
// (qk alone) the short usage.
int usage_error(const char *fmt, const char *arg) {
    qk_streams_sync();
    if (!fmt) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    std::fprintf(stderr, fmt, arg);
    std::fputs("\nTry 'qk --help' for more information.\n", stderr);
    return kExitUsage;
}

// A started kernel for the length of one command.
class KernelSession {
public:
    KernelSession() : h_(qk_kernel_start()) {}
    ~KernelSession() {
        if (h_) qkHostStop(h_);
    }
    KernelSession(const KernelSession &) = delete;
    KernelSession &operator=(const KernelSession &) = delete;
    QKHandle *handle() const { return h_; }

private:
    QKHandle *h_;
};

// A reference to an extension loaded by name, given back through word 2.
class ExtensionRef {
public:
    ExtensionRef(QKHandle *h, std::string_view name) {
        QKChar wide[64];
        size_t n = name.size() < 63 ? name.size() : 63;
        for (size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(name[i]);
        wide[n] = 0;
        rec_ = static_cast<QKExtHeader *>(h->loadExtension(h, wide, n, nullptr));
    }
    ~ExtensionRef() {
        if (rec_ && rec_->release) rec_->release(rec_);
    }
    ExtensionRef(const ExtensionRef &) = delete;
    ExtensionRef &operator=(const ExtensionRef &) = delete;
    QKExtHeader *get() const { return rec_; }

private:
    QKExtHeader *rec_ = nullptr;
};

// The deliverables whose versions --version reports, in this order: the
// extensions (their interface record's own-version query), then the
// procedure modules (the version word of their module table).
constexpr const char *kDeliverables[] = {"quelix", "lorrim", "nessack"};
constexpr const char *kModules[] = {"morvane", "gorwick"};

// qk --version: loads each deliverable by name and prints its name and the
// version its interface record reports (the own-version word).
int cmd_version(int argc, char **argv) {
    if (argc > 0) return usage_error("qk: --version takes no arguments, not '%s'", argv[0]);
    KernelSession kernel;
    if (!kernel.handle() || !qk_deliverables_found(kernel.handle())) return kExitFailed;
    int rc = kExitOk;
    for (const char *name : kDeliverables) {
        ExtensionRef ext(kernel.handle(), name);
        int64_t major = 0, minor = 0, level = 0;
        QKExtHeader *rec = ext.get();
        QKStatus st = rec && rec->version ? rec->version(rec, &major, &minor, &level) : QK_E_NOTSUPPORTED;
        if (!rec || QK_FAILED(st)) {
            std::fprintf(stderr, "qk: %s: %s\n", name,
                         rec ? "the version query failed" : "the extension could not be loaded");
            rc = kExitFailed;
            continue;
        }
        std::printf("%s %lld.%lld.%lld\n", name, static_cast<long long>(major), static_cast<long long>(minor),
                    static_cast<long long>(level));
    }
    for (const char *name : kModules) {
        int32_t major = 0, minor = 0;
        QKStatus st = qkProcModuleVersion(kernel.handle(), name, &major, &minor);
        if (QK_FAILED(st)) {
            std::fprintf(stderr, "qk: %s: %s\n", name,
                         st == QKPROC_E_NOPROC ? "the module was not found" : "the module was refused");
            rc = kExitFailed;
            continue;
        }
        std::printf("%s %d.%d\n", name, major, minor);
    }
    std::fflush(stdout);
    return rc;
}

}  // namespace

// qk check FILE (host/qkcheck.cpp).
int qk_cmd_check(int argc, char **argv);
// qk run [--threads N] [--runs R] [--options TEXT] [--derivatives TEXT [--order K]] FILE (host/qkrun.cpp).
int qk_cmd_run(int argc, char **argv);
// qk debug [--threads N] [--runs R] [--options TEXT] [--commands FILE] FILE (host/qkdebug.cpp).
int qk_cmd_debug(int argc, char **argv);
// qk print LIB.DS (host/qkprint.cpp).
int qk_cmd_print(int argc, char **argv);
// qk store --outlib LIB.DS.PKG FILE, qk store --outlib LIB.DS --program NAME FILE,
// qk lib LIB.DS (host/qkstore.cpp).
int qk_cmd_store(int argc, char **argv);
int qk_cmd_lib(int argc, char **argv);
// qk job FILE (host/qkjob.cpp).
int qk_cmd_job(int argc, char **argv);
// qk subroutines FILE (host/qksubroutines.cpp).
int qk_cmd_subroutines(int argc, char **argv);
// qk export --store PATH | --file PATH FILE (host/qkexport.cpp).
int qk_cmd_export(int argc, char **argv);

namespace {

struct Command {
    const char *name;
    int (*run)(int argc, char **argv);
};

int cmd_help(int argc, char **argv);

constexpr Command kCommands[] = {
    {"--help", cmd_help},
    {"-h", cmd_help},
    {"help", cmd_help},
    {"--version", cmd_version},
    {"check", qk_cmd_check},
    {"run", qk_cmd_run},
    {"debug", qk_cmd_debug},
    {"print", qk_cmd_print},
    {"store", qk_cmd_store},
    {"lib", qk_cmd_lib},
    {"job", qk_cmd_job},
    {"subroutines", qk_cmd_subroutines},
    {"export", qk_cmd_export},
};

// qk help, qk --help: every command with its options; qk help CMD: that
// command's usage, as qk CMD --help prints it.
int cmd_help(int argc, char **argv) {
    if (argc == 0) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (argc > 1) return usage_error("qk: help takes one COMMAND, not also '%s'", argv[1]);
    // qk help help (or its options): the help of help is the list of commands.
    if (std::strcmp(argv[0], "help") == 0 || std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    for (const Command &c : kCommands) {
        if (std::strcmp(argv[0], c.name) != 0 || c.name[0] == '-' || c.run == cmd_help) continue;
        char help[] = "--help";
        char *args[] = {help, nullptr};
        return c.run(1, args);
    }
    return usage_error("qk: help: unknown command '%s'", argv[0]);
}

}  // namespace

// Every command reports its own failures and answers an exit status; a C++
// exception that still reaches main (memory exhausted while a session is
// built, say) ends qk with a message and status 1, never with an abort.
int main(int argc, char **argv) {
    qk_output_start();
    if (argc < 2) return usage_error(nullptr, nullptr);
    qk_heap_on_huge_pages();
    qk_heap_fit_address_limit();
    qk_signals_start();
    try {
        for (const Command &c : kCommands)
            if (std::strcmp(argv[1], c.name) == 0)
                return qk_output_finish(qk_signals_finish(c.run(argc - 2, argv + 2)));
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "qk: %s: not enough memory\n", argv[1]);
        return kExitFailed;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qk: %s: %s\n", argv[1], e.what());
        return kExitFailed;
    } catch (...) {
        std::fprintf(stderr, "qk: %s: failed\n", argv[1]);
        return kExitFailed;
    }
    return usage_error("qk: unknown command '%s'", argv[1]);
}
