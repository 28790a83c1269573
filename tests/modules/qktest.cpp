// qktest: a procedure module (kind 3) for the tests of the kernel's step
// services.  PROC QKTEST reads the step's statements through the scanner
// and carries each out; every statement is one command word and its
// operands:
//   ECHO text          a listing line "text"
//   LOG text           hostLogMessage("%3zLog: %s", text): the text is an
//                      argument, so directives in it print as they stand
//   NOTE text          hostLogMessage("%3z%s", text): the head right before the text
//   OPTION name        the option's text, or "not set"
//   MSG group number [text]   a numbered message (683 takes a length and a text)
//   RC n               step end with code n ("after RC" when it returns)
//   CLEANUP text       a hook that writes text when the step ends
//   TITLE              the title line "The QKTEST Procedure"
//   TABLE              a two-row table through the cell services
//   SLOT               calls slot 2 of sub-table 768 (qktsvc's appendage) as it stands
//   BIND               binds the appendage of qktsvc and calls its slot 2
//   MEMBERS lib        the data sets of a library, each with its engine name
//   READ lib ds v[:n] ...   opens the data set for input, binds each variable
//                      (a number, or character of its length or of n bytes) and
//                      lists every observation; "." for a missing number
//   MISUSE lib ds      the answers of the input services to calls out of order
//   WITHDRAW           calls slot 1 of qktsvc's appendage, which withdraws it
//   PATH 'file'        the path the file-reference service resolves, or its status
//   FAULT              a read through a null pointer (no handler: the step ends abnormally)
//   DIVIDE             an integer division by zero under a condition handler
//                      (event 3) that resumes after it
//   OUTPUT             the output manager found by method 147 writes a line (method 358)
//   DEQUOTE text       the glue's dequote of the text
//   TASK               whether the task identity renders as 32 hexadecimal digits
//   STARTUP            the kernel's start-up option text (numbered option 4163), or "not set"
//   WORK               the work record of the procedure start-up: name and trace switches
// An OPTIONS statement inside the step is handed back to the kernel (40/250).
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modules/common/mcn.h"
#include "qkexc.h"
#include "qkproc.h"

namespace {

std::string word(const std::string &s, size_t *pos) {
    while (*pos < s.size() && s[*pos] == ' ') ++*pos;
    size_t b = *pos;
    while (*pos < s.size() && s[*pos] != ' ') ++*pos;
    return s.substr(b, *pos - b);
}

std::string restOf(const std::string &s, size_t pos) {
    while (pos < s.size() && s[pos] == ' ') ++pos;
    return s.substr(pos);
}

void cleanupHook(void *arg) {
    hostLogMessage("%3zCleanup: %s", static_cast<const char *>(arg));
    delete[] static_cast<char *>(arg);
}

McnProcWork *work;
sigjmp_buf divideResume;
volatile int zero = 0;

// The condition handler runs inside the signal handler: it keeps the event
// and resumes; the note is written after the resumption (writing a log line
// allocates, which a signal handler must not).
volatile int caughtCode = 0, caughtSubcode = 0;

int onCondition(QKProcEvent *ev) {
    caughtCode = ev->code;
    caughtSubcode = ev->subcode;
    hostSvc0_187(&divideResume, 1);
    return QKPROC_EVENT_PASS;
}

// A handler of the thread's own that passes every exception on, as a
// library's handler of its runs does for a fault outside the program's
// statements; withdrawn by a cleanup hook at the end of the step.
int passAll(QKExcService *, void *, QKStatus, void *) { return QKEXC_PASS; }

void withdraw(void *reg) {
    QKExcService *svc = mcn_khandle ? mcn_khandle->exceptions : nullptr;
    if (svc && reg) svc->unregisterHandler(svc, reg);
}

// The deliberate faults: hardware exceptions for the kernel's handlers,
// not undefined behaviour for the sanitizer to stop at.
__attribute__((noinline, no_sanitize("undefined"))) int readNull() {
    volatile int *p = nullptr;
    return *p;
}
__attribute__((noinline, no_sanitize("undefined"))) int divideByZero() {
    volatile int numerator = 7;
    return numerator / zero;
}

void *openInput(const std::string &lib, const std::string &member, QKStatus *st) {
    QKProcDsOpen req{};
    req.libref = lib.c_str();
    req.member = member.c_str();
    std::memcpy(req.memtype, "DATA    ", 8);
    req.mode = 1;
    void *ds = nullptr;
    *st = static_cast<QKStatus>(hostSvc212_53(&ds, &req));
    return ds;
}

void readDataSet(const std::string &args) {
    size_t p = 0;
    const std::string lib = word(args, &p), member = word(args, &p);
    QKStatus st;
    void *ds = openInput(lib, member, &st);
    if (st != 0) {
        hostListPrintf(nullptr, "open %s.%s: %08X", lib.c_str(), member.c_str(), st);
        return;
    }
    struct Var {
        std::string name;
        QKProcDsVar var;
        int64_t length;
        double number;
        std::string text;
    };
    std::vector<Var> vars;
    for (std::string w = word(args, &p); !w.empty(); w = word(args, &p)) {
        Var v{};
        const size_t colon = w.find(':');
        v.name = w.substr(0, colon);
        st = static_cast<QKStatus>(hostDsVarFind(ds, v.name.c_str(), static_cast<int64_t>(v.name.size()), &v.var, 0));
        if (st != 0) {
            hostListPrintf(nullptr, "%s not found: %08X", v.name.c_str(), st);
            continue;
        }
        v.length = colon == std::string::npos ? v.var.length : std::atoll(w.c_str() + colon + 1);
        vars.push_back(v);
    }
    int32_t count = 0;
    hostSvc212_59(ds, &count);
    void *handle = nullptr;
    st = static_cast<QKStatus>(hostSvc212_63(ds, static_cast<int32_t>(vars.size()), &handle));
    hostListPrintf(nullptr, "%d variables, %d bound: %08X", count, static_cast<int>(vars.size()), st);
    for (Var &v : vars) {
        v.text.assign(static_cast<size_t>(v.length > 0 ? v.length : 0), '?');
        void *place = v.var.type == 'n' ? static_cast<void *>(&v.number) : static_cast<void *>(v.text.data());
        st = static_cast<QKStatus>(hostSvc212_61(handle, v.var.number, 0, place, v.length, v.var.type == 'n' ? 'f' : 'c', 0, 0));
        if (st != 0) hostListPrintf(nullptr, "bind %s: %08X", v.name.c_str(), st);
    }
    hostSvc212_62(handle);
    for (int row = 1; hostSvc212_26(ds) == 0; row++) {
        std::string line = "obs " + std::to_string(row) + ":";
        st = static_cast<QKStatus>(hostSvc212_27(handle, 0));
        if (st != 0) line += " move " + std::to_string(st);
        for (const Var &v : vars) {
            char buf[64];
            if (v.var.type == 'n') {
                if (v.number != v.number) std::snprintf(buf, sizeof buf, ".");
                else std::snprintf(buf, sizeof buf, "%g", v.number);
                line += " " + v.name + "=" + buf;
            } else {
                line += " " + v.name + "=[" + v.text + "]";
            }
        }
        hostListPrintf(nullptr, "%s", line.c_str());
    }
    const auto released = static_cast<QKStatus>(hostSvc212_23(handle));
    hostListPrintf(nullptr, "release %08X close %08X", released, static_cast<QKStatus>(hostDsClose(ds, 0)));
}

// Each call out of order, with the status it answers.
void misuse(const std::string &args) {
    size_t p = 0;
    const std::string lib = word(args, &p), member = word(args, &p);
    QKStatus st;
    auto show = [](const char *what, intptr_t status) {
        hostListPrintf(nullptr, "%s: %08X", what, static_cast<QKStatus>(status));
    };
    openInput(lib, "nosuch", &st);
    show("open a data set the library lacks", st);
    openInput("nolib", member, &st);
    show("open in a library not assigned", st);
    QKProcDsOpen req{};
    req.libref = lib.c_str();
    req.member = member.c_str();
    std::memcpy(req.memtype, "CATALOG ", 8);
    req.mode = 1;
    void *other = nullptr;
    show("open another member type", hostSvc212_53(&other, &req));
    void *ds = openInput(lib, member, &st);
    QKProcDsVar var{};
    show("find a name the data set lacks", hostDsVarFind(ds, "zz", 2, &var, 0));
    show("find a name with trailing blanks", hostDsVarFind(ds, "X  ", 3, &var, 0));
    void *handle = nullptr;
    show("a handle for more variables than the data set has", hostSvc212_63(ds, 99, &handle));
    show("a handle for one variable", hostSvc212_63(ds, 1, &handle));
    double x = 0;
    char c[4];
    show("bind variable 0", hostSvc212_61(handle, 0, 0, &x, 8, 'f', 0, 0));
    show("bind a number as character", hostSvc212_61(handle, var.number, 0, c, 4, 'c', 0, 0));
    show("bind a number of length 4", hostSvc212_61(handle, var.number, 0, &x, 4, 'f', 0, 0));
    show("bind without a place", hostSvc212_61(handle, var.number, 0, nullptr, 8, 'f', 0, 0));
    show("bind", hostSvc212_61(handle, var.number, 0, &x, 8, 'f', 0, 0));
    show("bind a second variable", hostSvc212_61(handle, 2, 0, c, 4, 'c', 0, 0));
    show("move before the binding ends", hostSvc212_27(handle, 0));
    hostSvc212_62(handle);
    show("bind after the binding ends", hostSvc212_61(handle, var.number, 0, &x, 8, 'f', 0, 0));
    show("move before an observation is read", hostSvc212_27(handle, 0));
    show("close with the delete flag", hostDsClose(ds, 1));
    show("release", hostSvc212_23(handle));
    show("release again", hostSvc212_23(handle));
    show("release nothing", hostSvc212_23(nullptr));
    show("close", hostDsClose(ds, 0));
    show("read after the close", hostSvc212_26(ds));
    // A data set left open closes with the step.
    openInput(lib, member, &st);
}

// Slot n of QKTSVC's sub-table, called by its own type: the kernel's
// placeholder (the entry of the last sub-table, which nothing binds) while
// the service is not bound, the service's routine (Fn) once it is.
template <class Fn, class... Args> uint32_t tsvcSlot(int n, Args... args) {
    auto **subtables = static_cast<void ***>(mcn_hostvec[QKHV_SUBTABLES]);
    void *entry = subtables[0x10300 & 0xFFFF][n];
    if (entry == subtables[QKHV_SUBTABLE_COUNT - 1][n]) return reinterpret_cast<QKHostUnsupported *>(entry)();
    return static_cast<uint32_t>(reinterpret_cast<Fn *>(entry)(args...));
}

void run(const std::string &cmd, const std::string &args) {
    if (cmd == "ECHO") {
        hostListPrintf(nullptr, "%s", args.c_str());
    } else if (cmd == "LOG") {
        hostLogMessage("%3zLog: %s", args.c_str());
    } else if (cmd == "NOTE") {
        hostLogMessage("%3z%s", args.c_str());
    } else if (cmd == "OPTION") {
        char buf[256];
        int64_t len = 0;
        if (hostOptionGetText(args.c_str(), buf, static_cast<int64_t>(sizeof buf), &len) == 0)
            hostListPrintf(nullptr, "%s=%s", args.c_str(), buf);
        else
            hostListPrintf(nullptr, "%s not set", args.c_str());
    } else if (cmd == "MSG") {
        size_t p = 0;
        int group = std::atoi(word(args, &p).c_str());
        int number = std::atoi(word(args, &p).c_str());
        std::string text = restOf(args, p);
        hostMsgIssue(group, number, 2, static_cast<int>(text.size()), text.c_str());
    } else if (cmd == "RC") {
        hostSetReturnCode(std::atoi(args.c_str()), 0, 0);
        hostListPrintf(nullptr, "after RC");
    } else if (cmd == "CLEANUP") {
        char *copy = new char[args.size() + 1];
        std::memcpy(copy, args.c_str(), args.size() + 1);
        hostCleanupRegister(reinterpret_cast<void *>(cleanupHook), copy);
    } else if (cmd == "TITLE") {
        hostTitleSet(1, "%h%aThe QKTEST Procedure");
    } else if (cmd == "TABLE") {
        hostListPutText(nullptr, "Name");
        hostListPutText(nullptr, "Value");
        hostListControl(nullptr, 1);
        hostListPutText(nullptr, "pi");
        mcn_typed<intptr_t(void *, double, int)>(hostListPutNumber)(nullptr, 3.14159, 2);
        hostListControl(nullptr, 2);
    } else if (cmd == "SLOT") {
        hostListPrintf(nullptr, "slot 2 answers %08X", tsvcSlot<intptr_t(intptr_t)>(2, intptr_t{7}));
    } else if (cmd == "BIND") {
        auto st = static_cast<QKStatus>(hostAppendageLoad(0x10300, "QKTSVC  ", 1, 0));
        if (st != 0) {
            hostListPrintf(nullptr, "bind failed: %08X", st);
            return;
        }
        auto **subtables = static_cast<void ***>(mcn_hostvec[QKHV_SUBTABLES]);
        auto slot2 = reinterpret_cast<intptr_t (*)(intptr_t)>(subtables[0x10300 & 0xFFFF][2]);
        hostListPrintf(nullptr, "slot 2 answers %d", static_cast<int>(slot2(7)));
    } else if (cmd == "MEMBERS") {
        int64_t cursor = 0;
        char name[256], engine[16];
        while (hostLibNext(args.c_str(), &cursor, name, static_cast<int64_t>(sizeof name)) == 0) {
            int exists = static_cast<int>(hostMemberExists(args.c_str(), name));
            auto st = static_cast<QKStatus>(hostSvc212_50(args.c_str(), name, 16, engine, 16));
            hostListPrintf(nullptr, "%s exists=%d engine=[%s] %08X", name, exists, st == 0 ? engine : "", st);
        }
        hostListPrintf(nullptr, "nosuch exists=%d catalog %08X", static_cast<int>(hostMemberExists(args.c_str(), "nosuch")),
                       static_cast<uint32_t>(hostCatEntryOpen(0)));
    } else if (cmd == "READ") {
        readDataSet(args);
    } else if (cmd == "MISUSE") {
        misuse(args);
    } else if (cmd == "WITHDRAW") {
        hostListPrintf(nullptr, "withdrawal answers %08X",
                       tsvcSlot<intptr_t(intptr_t, intptr_t, intptr_t, intptr_t)>(1, intptr_t{0}, intptr_t{0}, intptr_t{0},
                                                                                  intptr_t{0}));
    } else if (cmd == "PATH") {
        char path[4096];
        auto st = static_cast<QKStatus>(hostSvc39_204(args.c_str(), static_cast<int64_t>(args.size()), path,
                                                      static_cast<int64_t>(sizeof path)));
        if (st == 0) hostListPrintf(nullptr, "path ok");
        else hostListPrintf(nullptr, "path refused: %08X", st);
    } else if (cmd == "FAULT") {
        hostListPrintf(nullptr, "%d", readNull());
    } else if (cmd == "PASSFAULT") {
        QKExcService *svc = mcn_khandle ? mcn_khandle->exceptions : nullptr;
        void *reg = svc ? svc->registerHandler(svc, passAll, nullptr) : nullptr;
        if (!reg) {
            hostListPrintf(nullptr, "no exception service");
            return;
        }
        hostCleanupRegister(reinterpret_cast<void *>(withdraw), reg);
        hostListPrintf(nullptr, "%d", readNull());
    } else if (cmd == "DIVIDE") {
        hostHandlerAdd(1, 3, reinterpret_cast<void *>(onCondition));
        if (sigsetjmp(divideResume, 1) == 0) {
            hostListPrintf(nullptr, "not reached %d", divideByZero());
        } else {
            hostLogMessage("%3zCondition %d/%d caught.", caughtCode, caughtSubcode);
            hostListPrintf(nullptr, "resumed after the division");
        }
        hostHandlerRemove(1, 3);
    } else if (cmd == "OUTPUT") {
        void *out = reinterpret_cast<void *>(hostOutputObject(0));
        intptr_t mgr = mcn_methodcall(out, nullptr, 147, reinterpret_cast<intptr_t>("grelt"),
                                      reinterpret_cast<intptr_t>("manager"));
        if (!mgr || mgr == static_cast<intptr_t>(MCN_E_NOMETHOD)) {
            hostListPrintf(nullptr, "no output manager");
            return;
        }
        void *text = reinterpret_cast<void *>(hostTextNew("The Program Lag Length is 0.", static_cast<int64_t>(-1)));
        struct {
            uint16_t key;
            uint8_t type, reserved[5];
            int64_t value, length;
            const void *bytes;
        } rec{577, 66, {}, reinterpret_cast<int64_t>(text), 0, nullptr};
        mcn_methodcall(reinterpret_cast<void *>(mgr), nullptr, 358, 1, reinterpret_cast<intptr_t>(&rec));
        if (text) hostMemFree(text);
    } else if (cmd == "WORK") {
        hostListPrintf(nullptr, "work record %.8s syn=%d sem=%d line size %d", work->procName, work->syntaxTrace,
                       work->semanticTrace, work->list ? work->list->lineSize : 0);
    } else if (cmd == "DEQUOTE") {
        std::string t = args;
        int64_t n = mcn_dequote(t.data(), static_cast<int64_t>(t.size()));
        hostListPrintf(nullptr, "dequoted %d [%s]", static_cast<int>(n), t.c_str());
    } else if (cmd == "STARTUP") {
        char buf[1025];
        int64_t len = 0;
        if (hostSvc39_51(4163, buf, static_cast<int64_t>(sizeof buf), &len) == 0)
            hostListPrintf(nullptr, "startup=%s", buf);
        else
            hostListPrintf(nullptr, "startup not set");
    } else if (cmd == "TASK") {
        char out[32];
        QKHostTask *task = mcn_task();
        auto st = hostSvc206_22(task ? &task->words[0] : nullptr, out, 32);
        bool hex = st == 0;
        for (char c : out) hex = hex && std::strchr("0123456789abcdef", c);
        hostListPrintf(nullptr, "task identity %s", hex ? "renders" : "fails");
    } else {
        hostLogMessage("%1zQKTEST does not know the statement %s.", cmd.c_str());
        hostSetReturnCode(1012, 0, 0);
    }
}

extern "C" intptr_t qktest_handler(void *a, void *b, void *c, void *d) {
    work = mcn_procinit(a, b, c, d);
    void *scanner = reinterpret_cast<void *>(hostSvc40_137());
    QKProcStmtOut stmt{};
    int kind;
    bool first = true;
    while ((kind = static_cast<int>(hostSvc40_189(scanner, &stmt))) != QKPROC_STMT_END) {
        const std::string text(stmt.text, static_cast<size_t>(stmt.length));
        if (first) { // the procedure statement
            first = false;
            hostListPrintf(nullptr, "procedure statement: %s (line %d, column %d)", text.c_str(), stmt.line, stmt.column);
            continue;
        }
        if (kind == QKPROC_STMT_OPTIONS) {
            hostSvc40_250(scanner, &stmt);
            continue;
        }
        size_t p = 0;
        std::string cmd = word(text, &p);
        for (char &c : cmd) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        run(cmd, restOf(text, p));
    }
    hostSetReturnCode(0, 0, 0);
    return 0;
}

} // namespace

MCN_MODULE("qktest  ", qktest_handler, QK_MODULE_KIND_PROCEDURE, 2);
