// fastcheck.h - what the fast-against-checked fuzz targets share: a process
// with the kernel and the library set up once, and `runlog`, which compiles
// a program with fast blocks (and fast twins of user functions) or with
// every statement on its checked code, runs it twice and returns its log:
// the messages the runs wrote, each run's return code and error count, and
// the missing-value tally.  Two logs of the same program must be equal.
#ifndef TESTS_FUZZ_FASTCHECK_H
#define TESTS_FUZZ_FASTCHECK_H

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codegen/cmpgen.h"
#include "front/cmprun.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "runtime/cmpexi.h"
#include "tests/fuzz/emptyefnc.h"
#include "qkhost.h"
#include "qkkernel.h"
#include "runtime/cmperr.h"

namespace fastcheck {

inline const QKBuiltinExt kBuiltins[] = {{"qkefnc", emptyEfncFactory}};

inline std::string gLog;
inline void collect(void *, const char *text, size_t len) {
    gLog.append(text, len);
    gLog += '\n';
}

struct Process {
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
    Process() {
        // The kernel's own host functions (MIN, MAX, MOD, ...) where it
        // serves them, else a stand-in without any.
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = collect;
        h = qkHostStart(&cfg);
        auto *efnc = h ? static_cast<QKExtHeader *>(h->loadExtension(h, U"qkefnc", 6, nullptr)) : nullptr;
        if (efnc && efnc->release) efnc->release(efnc);
        if (!efnc) {
            if (h) qkHostStop(h);
            cfg.builtins = kBuiltins;
            cfg.builtinCount = 1;
            h = qkHostStart(&cfg);
        }
        if (!h) {
            std::fputs("fastcheck: the kernel could not be started\n", stderr);
            std::abort();
        }
        iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        if (!iface || !iface->initializeQKCmp) {
            std::fputs("fastcheck: the library's module could not be loaded (is lib/libquelix.so built?)\n", stderr);
            std::abort();
        }
    }
    ~Process() {
        if (iface) iface->hdr.release(iface);
        if (h) qkHostStop(h);
    }
};

inline Process &process() {
    static Process p;
    return p;
}

template <class F>
F word(QKCMP *obj, int w) {
    return reinterpret_cast<F>(obj->api[w - QKCMP_W_API]);
}

// Compiles the program (checked: every statement on its checked code) and
// runs it twice; `prepare`, where given, runs between the parse and the
// layout (asking for derivatives) and `derlevel` is the first run's
// derivative level.  The log of it all.
inline std::string runlog(const std::string &text, bool checked, bool (*prepare)(QKCMP *) = nullptr,
                          int derlevel = 0) {
    Process &p = process();
    QKCMPINIT init{};
    init.errjnl = qkHostSessionLog(p.h);
    init.nthreads = 1;
    QKCMP *obj = p.iface->initializeQKCmp(p.iface, &init);
    if (!obj) std::abort();
    gLog.clear();
    auto push = word<int (*)(QKCMP *, const QKChar *, int)>(obj, QKCMPW_qkcmp_push2);
    static const QKChar kEmpty[] = {0};
    bool ok = push(obj, kEmpty, 0) == 0;
    size_t start = 0;
    while (ok && start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::u32string line(text.begin() + static_cast<std::ptrdiff_t>(start),
                            text.begin() + static_cast<std::ptrdiff_t>(end));
        ok = push(obj, reinterpret_cast<const QKChar *>(line.c_str()), static_cast<int>(line.size())) == 0;
        start = end + 1;
    }
    ok = ok && word<int (*)(QKCMP *)>(obj, QKCMPW_qkcmp_pars)(obj) == 0 && obj->gcmp->status == 0;
    ok = ok && (!prepare || prepare(obj));
    ok = ok && word<int (*)(QKCMP *, void *)>(obj, QKCMPW_qkcmp_pdv)(obj, nullptr) == 0;
    CMPGENOPTS opts{};
    opts.flags = checked ? 4 : 0;
    ok = ok && word<int (*)(QKCMP *, CMPGENOPTS *)>(obj, QKCMPW_qkcmp_gen)(obj, &opts) == 0;
    CMPEXIARGS args{1, 0, 0, -1, 0, 0};
    if (ok) word<void (*)(QKCMP *, int, CMPEXIARGS *)>(obj, QKCMPW_qkcmp_exi)(obj, 0, &args);
    std::string out = ok ? "" : "(no compile)\n";
    for (int r = 0; ok && r < 2; r++) {
        CMPRUNREQ req{};
        req.derlevel = r == 0 ? derlevel : 0;
        req.logjnl = req.lstjnl = qkHostSessionLog(p.h);
        int rc = word<int (*)(QKCMP *, CMPRUNREQ *)>(obj, QKCMPW_qkcmp_run)(obj, &req);
        out += "rc=" + std::to_string(rc) + " errors=" + std::to_string(req.errors) + "\n";
    }
    // The missing-value tally: each place with its count.
    CMPTHREAD *t = ok ? qkcmp_getthread(obj, 0) : nullptr;
    for (const CMPTALLY *m = t && t->m ? cmperr_exec(t)->misshead : nullptr; m; m = m->next)
        out += "tally " + std::to_string(m->stnum) + " " + std::to_string(m->srcpos) + " " + std::to_string(m->count) + "\n";
    p.iface->terminateQKCmp(p.iface, obj);
    // A program neither copy compiles fails in both at different lines of
    // the unit: the line is left out of the comparison.
    std::string log = gLog;
    for (size_t at = log.find("unit:"); at != std::string::npos; at = log.find("unit:", at + 5)) {
        size_t end = at + 5;
        while (end < log.size() && std::isdigit(static_cast<unsigned char>(log[end]))) end++;
        log.erase(at + 5, end - at - 5);
    }
    return log + out;
}

}  // namespace fastcheck

#endif
