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
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "qkkernel.h"
#include "runtime/cmperr.h"

int qk_cmd_run(int argc, char **argv);

namespace {

constexpr int kExitOk = 0;
constexpr int kExitCompile = 1;
constexpr int kExitRun = 2;
constexpr int kExitUsage = 64;
constexpr long kMaxThreads = 256;
constexpr long kMaxRuns = 1000000;
constexpr const char kUsage[] =
    "usage: qk run [--threads N] [--runs R] [--options TEXT] FILE\n"
    "exit status: 0 all runs ended well (at the end, STOP or DELETE; missing values\n"
    "  are only noted), 1 the compile failed, 2 a run reported an error (a run-time\n"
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

// Run-start record of qkcmp_exi: full start, numeric variables at missing.
struct ExiArgs {
    int32_t reset, zeroinit, randreset, skipbit, lagonly, callmode;
};

typedef int (*PushFn)(QKCMP *obj, const QKChar *text, int len);
typedef int (*ParsFn)(QKCMP *obj);
typedef int (*PdvFn)(QKCMP *obj, void *request);
typedef int (*GenFn)(QKCMP *obj, void *opts);
typedef int (*ExiFn)(QKCMP *obj, int thread, ExiArgs *args);
typedef int (*RunFn)(QKCMP *obj, RunRequest *req);
typedef CMPTHREAD *(*ThreadFn)(QKCMP *obj, int thread);

template <class F>
F word(QKCMP *obj, int w) {
    return reinterpret_cast<F>(obj->api[w - QKCMP_W_API]);
}

int usage(const char *fmt, const char *arg) {
    if (fmt) {
        std::fprintf(stderr, fmt, arg);
        std::fputc('\n', stderr);
    }
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

// A whole decimal number from lo to hi, or -1.
long number(const char *s, long lo, long hi) {
    if (!s || !*s) return -1;
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != 0 || v < lo || v > hi) return -1;
    return v;
}

// "qkefnc" (external functions) is not served by every kernel build; a
// program that calls no external function needs nothing of it but its
// record, so qk serves an empty one when the kernel has none.
QKStatus efnc_destroy(void *) { return QK_OK; }
QKExtHeader gEfnc{};
void *efnc_factory(QKHandle *, QKJournal *) {
    gEfnc = QKExtHeader{};
    gEfnc.tag = QK_EXT_TAG;
    gEfnc.destroy = efnc_destroy;
    return &gEfnc;
}
const QKBuiltinExt kEfncStandIn[] = {{"qkefnc", efnc_factory}};

QKHandle *start_kernel() {
    QKHandle *h = qkHostStart(nullptr);
    if (!h) return nullptr;
    auto *efnc = static_cast<QKExtHeader *>(h->loadExtension(h, U"qkefnc", 6, nullptr));
    if (efnc) {
        if (efnc->release) efnc->release(efnc);
        return h;
    }
    qkHostStop(h);
    QKHostConfig config{};
    config.size = sizeof config;
    config.builtins = kEfncStandIn;
    config.builtinCount = 1;
    return qkHostStart(&config);
}

// The kernel, the library loaded by name and one compiler, given back in
// reverse order.
class Session {
public:
    Session(int nthreads, const char *options) {
        h_ = start_kernel();
        if (!h_) return;
        iface_ = static_cast<QUELIXIFACE *>(h_->loadExtension(h_, U"quelix", 6, nullptr));
        if (!iface_ || !iface_->initializeQKCmp) return;
        QKCMPINIT init{};
        init.errjnl = qkHostSessionLog(h_);
        init.nthreads = nthreads;
        init.opts.opttext = options;
        obj_ = iface_->initializeQKCmp(iface_, &init);
    }
    ~Session() {
        for (QKJournal *j : journals_)
            if (j) j->destroy(j);
        if (obj_ && iface_->terminateQKCmp) iface_->terminateQKCmp(iface_, obj_);
        if (iface_ && iface_->hdr.release) iface_->hdr.release(iface_);
        if (h_) qkHostStop(h_);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    QKHandle *kernel() const { return h_; }
    QUELIXIFACE *library() const { return iface_; }
    QKCMP *get() const { return obj_; }
    // One buffered journal per worker thread, delivered to the session log
    // when flushed.
    bool makeJournals(int n) {
        for (int t = 0; t < n; t++) {
            QKJournalParams params{};
            params.size = sizeof params;
            params.flags = QK_JNL_BUFFERED;
            char name[32];
            std::snprintf(name, sizeof name, "qk run thread %d", t);
            QKChar wide[32];
            size_t k = 0;
            for (; name[k]; k++) wide[k] = static_cast<unsigned char>(name[k]);
            wide[k] = 0;
            QKJournal *j = h_->createJournal(h_, &params, nullptr, wide);
            if (!j) return false;
            journals_.push_back(j);
        }
        return true;
    }
    QKJournal *journal(int t) const { return journals_[static_cast<size_t>(t)]; }

private:
    QKHandle *h_ = nullptr;
    QUELIXIFACE *iface_ = nullptr;
    QKCMP *obj_ = nullptr;
    std::vector<QKJournal *> journals_;
};

// Pushes the program one chunk per source line (after an empty first chunk,
// so chunk numbers are line numbers) and parses it.
bool parse(QKCMP *obj, const std::string &text) {
    auto push = word<PushFn>(obj, QKCMPW_qkcmp_push2);
    auto pars = word<ParsFn>(obj, QKCMPW_qkcmp_pars);
    static const QKChar kEmpty[] = {0};
    bool pushed = push(obj, kEmpty, 0) == 0;
    std::vector<QKChar> wide;
    for (size_t pos = 0; pos < text.size() && pushed;) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t len = end - pos;
        if (len > 0 && text[pos + len - 1] == '\r') --len;
        size_t need = qkHostToWide(text.data() + pos, len, nullptr, 0);
        wide.assign(need + 1, 0);
        size_t n = qkHostToWide(text.data() + pos, len, wide.data(), wide.size());
        pushed = push(obj, wide.data(), static_cast<int>(n < need ? n : need)) == 0;
        pos = end + 1;
    }
    return pushed && pars(obj) == 0 && obj->gcmp && obj->gcmp->status == 0;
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
    jnl_line(jnl, QK_LVL_NOTE,
             errors ? "%3zMissing values were generated as a result of performing an operation on missing values"
                      " or of a run-time error."
                    : "%3zMissing values were generated as a result of performing an operation on missing values.");
    jnl_line(jnl, QK_LVL_NOTE, "      Each place is given by: (Number of times) at (Line):(Column).");
    for (const CMPTALLY *m = first; m; m = m->next)
        jnl_line(jnl, QK_LVL_NOTE, "      %lld at %lld:%lld", static_cast<long long>(m->count),
                 static_cast<long long>(m->srcpos / 256), static_cast<long long>(m->srcpos % 256));
}

}  // namespace

int qk_cmd_run(int argc, char **argv) {
    long nthreads = 1, runs = 1;
    const char *options = nullptr;
    const char *file = nullptr;
    for (int i = 0; i < argc; i++) {
        std::string_view a = argv[i];
        if (a == "--threads" || a == "--runs" || a == "--options") {
            if (i + 1 >= argc) return usage("qk: run: %s needs a value", argv[i]);
            const char *v = argv[++i];
            if (a == "--options") {
                options = v;
            } else {
                long n = number(v, 1, a == "--threads" ? kMaxThreads : kMaxRuns);
                if (n < 0)
                    return usage(a == "--threads" ? "qk: run: --threads takes a number from 1 to 256, not '%s'"
                                                  : "qk: run: --runs takes a number from 1 to 1000000, not '%s'",
                                 v);
                (a == "--threads" ? nthreads : runs) = n;
            }
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usage("qk: run: unknown option '%s'", argv[i]);
        } else if (file) {
            return usage("qk: run takes one FILE, not also '%s'", argv[i]);
        } else {
            file = argv[i];
        }
    }
    if (!file) return usage("qk: run needs a FILE", nullptr);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qk: cannot read '%s'\n", file);
        return kExitCompile;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    int rc = kExitCompile;
    {
        Session s(static_cast<int>(nthreads), options);
        QKCMP *obj = s.get();
        if (!s.kernel()) {
            std::fputs("qk: the kernel could not be started\n", stderr);
        } else if (!s.library()) {
            std::fputs("qk: quelix: the extension could not be loaded\n", stderr);
        } else if (!obj) {
            std::fputs("qk: quelix: no compiler could be set up\n", stderr);
        } else if (parse(obj, text)) {
            int pdv = word<PdvFn>(obj, QKCMPW_qkcmp_pdv)(obj, nullptr);
            if (pdv == static_cast<int>(QKCMP_E_NOTAVAIL)) {
                std::fputs("qk: run: the PDV layout is not available in this build\n", stderr);
            } else if (pdv == 0 && word<GenFn>(obj, QKCMPW_qkcmp_gen)(obj, nullptr) == 0) {
                if (!s.makeJournals(static_cast<int>(nthreads))) {
                    std::fputs("qk: run: no journal could be made for the worker threads\n", stderr);
                } else {
                    auto exi = word<ExiFn>(obj, QKCMPW_qkcmp_exi);
                    auto run = word<RunFn>(obj, QKCMPW_qkcmp_run);
                    auto thread = word<ThreadFn>(obj, QKCMPW_qkcmp_getthread);
                    std::vector<int> failed(static_cast<size_t>(nthreads), 0);
                    std::vector<std::thread> workers;
                    for (int t = 0; t < nthreads; t++) {
                        workers.emplace_back([&, t] {
                            ExiArgs args{1, 0, 0, -1, 0, 0};
                            exi(obj, t, &args);
                            bool errors = false;
                            for (long r = 0; r < runs; r++) {
                                RunRequest req{};
                                req.thread = t;
                                req.logjnl = s.journal(t);
                                req.lstjnl = s.journal(t);
                                int code = run(obj, &req);
                                if (run_failed(code, req.errors)) failed[static_cast<size_t>(t)] = 1;
                                if (req.errors != 0) errors = true;
                            }
                            note_missing(thread(obj, t), s.journal(t), errors);
                        });
                    }
                    for (auto &w : workers) w.join();
                    for (int t = 0; t < nthreads; t++) qkHostFlushJournal(s.journal(t));
                    rc = kExitOk;
                    for (int f : failed)
                        if (f) rc = kExitRun;
                }
            }
        }
    }
    std::fflush(stdout);
    return rc;
}
