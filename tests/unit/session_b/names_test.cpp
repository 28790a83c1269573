// The same source gives the same log every time: a program is compiled and
// run many times in one process, each time in a fresh kernel whose pools
// fill what they hand out and what they take back with a pattern, and with
// the C heap doing the same, so that a name read from memory the compiler
// had already given back, or never written, would show at once.  The names
// printed are those the program wrote, in the case it wrote them.
#include <gtest/gtest.h>

#include <malloc.h>

#include <string>

#include "front/cmprun.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "runtime/cmpexi.h"
#include "tests/unit_efnc.h"

namespace {

void sink(void *ctx, const char *line, size_t len) { static_cast<std::string *>(ctx)->append(line, len).append("\n"); }

template <class F>
F word(QKCMP *obj, int w) {
    return reinterpret_cast<F>(obj->api[w - QKCMP_W_API]);
}

// Compiles the program as qk does (an empty chunk, then one chunk per line)
// and runs it once on one worker thread; the whole session log.
std::string compile_and_run(const std::string &source) {
    std::string log;
    QKHostConfig cfg{};
    cfg.size = sizeof cfg;
    cfg.flags = QK_HOST_POISON_POOLS;
    cfg.builtins = kEmptyEfnc;
    cfg.builtinCount = 1;
    cfg.logSink = sink;
    cfg.logSinkCtx = &log;
    QKHandle *h = qkHostStart(&cfg);
    if (!h) return "no kernel";
    auto *iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
    QKCMP *cmp = nullptr;
    if (iface) {
        QKCMPINIT init{};
        init.errjnl = qkHostSessionLog(h);
        init.nthreads = 1;
        cmp = iface->initializeQKCmp(iface, &init);
    }
    if (cmp) {
        auto push = word<int (*)(QKCMP *, const QKChar *, int)>(cmp, QKCMPW_qkcmp_push2);
        bool ok = push(cmp, U"", 0) == 0;
        for (size_t pos = 0; ok && pos < source.size();) {
            size_t end = source.find('\n', pos);
            if (end == std::string::npos) end = source.size();
            std::u32string line(source.begin() + static_cast<long>(pos), source.begin() + static_cast<long>(end));
            ok = push(cmp, line.c_str(), static_cast<int>(line.size())) == 0;
            pos = end + 1;
        }
        ok = ok && word<int (*)(QKCMP *)>(cmp, QKCMPW_qkcmp_pars)(cmp) == 0;
        ok = ok && word<int (*)(QKCMP *, void *)>(cmp, QKCMPW_qkcmp_pdv)(cmp, nullptr) == 0;
        ok = ok && word<int (*)(QKCMP *, void *)>(cmp, QKCMPW_qkcmp_gen)(cmp, nullptr) == 0;
        if (ok) {
            CMPEXIARGS args{1, 0, 0, -1, 0, 0};
            word<void (*)(QKCMP *, int, CMPEXIARGS *)>(cmp, QKCMPW_qkcmp_exi)(cmp, 0, &args);
            CMPRUNREQ req{};
            req.logjnl = qkHostSessionLog(h);
            req.lstjnl = qkHostSessionLog(h);
            word<int (*)(QKCMP *, CMPRUNREQ *)>(cmp, QKCMPW_qkcmp_run)(cmp, &req);
        }
        iface->terminateQKCmp(iface, cmp);
    }
    if (iface) iface->hdr.release(iface);
    qkHostStop(h);
    return log;
}

// The C heap fills fresh and freed blocks too while a test runs.
struct PerturbedHeap {
    PerturbedHeap() { mallopt(M_PERTURB, 0x5A); }
    ~PerturbedHeap() { mallopt(M_PERTURB, 0); }
};

struct Case {
    const char *source;
    const char *log;
};

TEST(NamesAsWritten, SameLogEveryRunWithPoisonedMemory) {
    PerturbedHeap heap;
    const Case cases[] = {
        {"y = 2 * 21;\nput y=;\n", "y=42\n"},
        // Assigned inside WHEN, after the statement start the WHEN sets.
        {"x = 1;\nselect (x);\n  when (1) y = 2 * 21;\n  otherwise;\nend;\nput y=;\n", "y=42\n"},
        // Spelled as keywords, in mixed case.
        {"Sub = 1;\nselect (sub);\n  when (1) tO = 2 * 21;\nend;\nput Sub= tO=;\n", "Sub=1 tO=42\n"},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 25; i++) ASSERT_EQ(compile_and_run(c.source), c.log) << "run " << i << " of\n" << c.source;
    }
}

}  // namespace
