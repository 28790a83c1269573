// A compiler for the benchmarks, made as a client makes one: the stand-in
// kernel (its log dropped), the library loaded by name, a QKCMP object, and
// the words push, parse, PDV, generation, run start and run.
#ifndef BENCH_BENCH_COMPILER_H
#define BENCH_BENCH_COMPILER_H

#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "front/qkcmpobj.h"
#include "runtime/cmpexi.h"
#include "front/qkrunface.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "qkkernel.h"

namespace qkbench {

struct RunRequest {
    int32_t entry, derlevel, quiet, quietexc;
    void *uaddrs;
    int32_t thread, addrflags;
    int32_t errors, count2;
    QKJournal *logjnl, *lstjnl;
};
static_assert(sizeof(RunRequest) == 56);


inline QKExtHeader gEfnc{};
inline void *efnc_factory(QKHandle *, QKJournal *) {
    gEfnc = QKExtHeader{};
    gEfnc.tag = QK_EXT_TAG;
    gEfnc.destroy = [](void *) -> QKStatus { return QK_OK; };
    return &gEfnc;
}
inline const QKBuiltinExt kBuiltins[] = {{"qkefnc", efnc_factory}};
inline void drop(void *, const char *, size_t) {}

// The kernel and the library for the whole process.
struct Library {
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
    Library() {
        setenv("QK_MODULE_DIR", QK_BENCH_MODULE_DIR, 0);
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.builtins = kBuiltins;
        cfg.builtinCount = 1;
        cfg.logSink = drop;
        h = qkHostStart(&cfg);
        if (h) iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
    }
    ~Library() {
        if (iface) iface->hdr.release(iface);
        if (h) qkHostStop(h);
    }
    static Library &get() {
        static Library lib;
        return lib;
    }
};

// One QKCMP compiler with nthreads worker threads (one unless asked).
class Compiler {
public:
    // options: compile option text (PROFILE, ...), or null.
    explicit Compiler(const char *options = nullptr, int nthreads = 1) {
        Library &lib = Library::get();
        if (!lib.iface) return;
        QKCMPINIT init{};
        init.errjnl = qkHostSessionLog(lib.h);
        init.nthreads = nthreads;
        init.opts.opttext = options;
        obj_ = lib.iface->initializeQKCmp(lib.iface, &init);
    }
    ~Compiler() {
        if (obj_) Library::get().iface->terminateQKCmp(Library::get().iface, obj_);
    }
    Compiler(const Compiler &) = delete;
    Compiler &operator=(const Compiler &) = delete;
    QKCMP *get() const { return obj_; }

    template <class F>
    F word(int w) const {
        return reinterpret_cast<F>(obj_->api[w - QKCMP_W_API]);
    }
    // Pushes the lines (one chunk each, after an empty first chunk).
    bool push(const std::vector<std::u32string> &lines) {
        auto push2 = word<int (*)(QKCMP *, const QKChar *, int)>(QKCMPW_qkcmp_push2);
        static const QKChar kEmpty[] = {0};
        if (push2(obj_, kEmpty, 0) != 0) return false;
        for (const auto &l : lines)
            if (push2(obj_, reinterpret_cast<const QKChar *>(l.c_str()), static_cast<int>(l.size())) != 0)
                return false;
        return true;
    }
    bool parse() {
        return word<int (*)(QKCMP *)>(QKCMPW_qkcmp_pars)(obj_) == 0 && obj_->gcmp && obj_->gcmp->status == 0;
    }
    bool pdv() { return word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(obj_, nullptr) == 0; }
    bool gen() { return word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_gen)(obj_, nullptr) == 0; }
    // Generation with the generator's option record (codegen/cmpgen.h).
    bool gen(void *opts) { return word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_gen)(obj_, opts) == 0; }
    bool start(int thread) {
        CMPEXIARGS args{1, 0, 0, -1, 0, 0};
        word<void (*)(QKCMP *, int, CMPEXIARGS *)>(QKCMPW_qkcmp_exi)(obj_, thread, &args);
        return true;
    }
    int run(RunRequest *req) { return word<int (*)(QKCMP *, RunRequest *)>(QKCMPW_qkcmp_run)(obj_, req); }
    // n runs through the library's series entry (front/qkrunface.h); the
    // number of runs made.
    int64_t runs(RunRequest *req, int64_t n, QKRUNDONEFN done, void *arg) {
        return quelix_run_entries()->runSeries(obj_, reinterpret_cast<CMPRUNREQ *>(req), n, 0, done, arg);
    }
    // The request prepared for one run a call (front/qkrunface.h).
    QKRUNCALL *prepareCall(RunRequest *req) {
        return quelix_run_entries()->prepareCall(obj_, reinterpret_cast<CMPRUNREQ *>(req));
    }

private:
    QKCMP *obj_ = nullptr;
};

inline std::vector<std::u32string> widen(const std::vector<std::string> &lines) {
    std::vector<std::u32string> out;
    out.reserve(lines.size());
    for (const auto &l : lines) out.emplace_back(l.begin(), l.end());
    return out;
}

// A program of n statements: assignments, IF/ELSE and DO loops, mixed.
inline std::vector<std::string> mixed_program(int n) {
    std::vector<std::string> lines;
    int made = 0;
    for (int i = 0; made < n; i++) {
        std::string v = "x" + std::to_string(i % 50);
        std::string w = "y" + std::to_string((i * 7) % 50);
        switch (i % 4) {
        case 0:
        case 1:
            lines.push_back(v + " = " + w + " * 2 + " + std::to_string(i % 97) + " - " + v + " / 3;");
            made += 1;
            break;
        case 2:
            lines.push_back("if " + v + " > " + std::to_string(i % 13) + " then " + w + " = " + v +
                            " + 1; else " + w + " = 0;");
            made += 3;  // IF, its THEN and its ELSE statements
            break;
        default:
            lines.push_back("do k = 1 to 3; " + v + " = " + v + " + k; end;");
            made += 3;  // DO, its body and END
            break;
        }
    }
    return lines;
}

// A comma list of core numbers ("1,2,3,5"), as far as it reads.
inline std::vector<int> core_list(const char *text) {
    std::vector<int> list;
    for (const char *c = text; c && *c;) {
        char *end = nullptr;
        const long n = std::strtol(c, &end, 10);
        if (end == c || n < 0 || n >= CPU_SETSIZE) break;
        list.push_back(static_cast<int>(n));
        c = *end == ',' ? end + 1 : end;
    }
    return list;
}

// Keeps the calling thread on one core.
inline void pin_to_core(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// 20 assignments of arithmetic; the C references (codegen_ref.c,
// footprint_ref.c) hold the same logic and read its first value
// (2) from the block so that gcc cannot fold the whole program away.
inline const std::vector<std::string> kArith20 = {
    "a = 2;",             "b = a * 2;",     "c = a + b;",      "d = c * 3;",     "e = d - a;",
    "f = e / 2;",         "g = f * f + 1;", "h = g - c * 2;",  "i = h / 3 + a;", "j = i * i;",
    "k = j - h;",         "l = k + g * 2;", "m = l / 4;",      "n = m * m - k;", "o = n + 1.5;",
    "p = o * 2 - m;",     "q = p / 3;",     "r = q + a * b;",  "s = r - 1;",     "t = s * 2 + q;",
};

// 20 assignments with SQRT, EXP and LOG calls among the arithmetic, every
// argument inside its function's domain.
inline const std::vector<std::string> kMath20 = {
    "a = 2;",               "b = sqrt(a) + 1;",   "c = exp(b / 10);",      "d = log(c + a);",
    "e = sqrt(d * b);",     "f = exp(e / 4) - 1;", "g = log(f + 2) * a;",  "h = sqrt(g + e);",
    "i = exp(-h);",         "j = log(i + 1) + h;", "k = sqrt(j * j + 1);", "l = exp(k / 8);",
    "m = log(l * a);",      "n = sqrt(m + 3);",   "o = exp(n / 5) - m;",   "p = log(o * o + 1);",
    "q = sqrt(p + n);",     "r = exp(q / 9);",    "s = log(r + q);",       "t = sqrt(s) + r;",
};

}  // namespace qkbench

#endif
