// Fixture of the generation-driver and run tests: a compiler made through
// the library's interface record in the stand-in kernel, its session log
// kept line by line, and helpers that generate a program and add
// hand-written entry functions to its compile unit.
#ifndef TESTS_UNIT_CG_DRIVER_FIXTURE_H
#define TESTS_UNIT_CG_DRIVER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "codegen/cmpgen.h"
#include "front/cmprun.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"

// ThreadSanitizer does not follow a resumption (siglongjmp) out of a signal
// handler: its shadow stack goes wrong after a few.  Tests that fault on
// purpose are left to the other builds.
#if defined(__SANITIZE_THREAD__)
#define CGD_SKIP_FAULTS_UNDER_TSAN() GTEST_SKIP() << "resumption out of a signal handler under ThreadSanitizer"
#else
#define CGD_SKIP_FAULTS_UNDER_TSAN() (void)0
#endif

namespace cgd {

struct Log {
    std::mutex mu;
    std::vector<std::string> lines;
};

class Compiler : public ::testing::Test {
protected:
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
    QKCMP *cmp = nullptr;
    Log log;

    static void sink(void *ctx, const char *line, size_t len) {
        auto *l = static_cast<Log *>(ctx);
        std::lock_guard<std::mutex> g(l->mu);
        l->lines.emplace_back(line, len);
    }
    void start(int nthreads = 1, const char *options = nullptr) {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = sink;
        cfg.logSinkCtx = &log;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        ASSERT_NE(iface, nullptr);
        QKCMPINIT init{};
        init.errjnl = qkHostSessionLog(h);
        init.nthreads = nthreads;
        init.opts.opttext = options;
        cmp = iface->initializeQKCmp(iface, &init);
        ASSERT_NE(cmp, nullptr);
    }
    void TearDown() override {
        if (cmp) iface->terminateQKCmp(iface, cmp);
        if (iface) iface->hdr.release(iface);
        if (h) qkHostStop(h);
    }

    GCMP *ctx() const { return cmp->gcmp; }
    CMPSTATE *cs() const { return cmp->gcmp->cs; }
    CMPQKGPGM *pgm() const { return cmpqkg_pgm(cmp->gcmp); }

    template <class F>
    F word(int w) const {
        return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
    }
    int gen(CMPGENOPTS *opts = nullptr) { return word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, opts); }
    int run(CMPRUNREQ *req) { return word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, req); }

    // Adds C text after the generated unit, compiles it again and makes
    // main_<entry> of the new image the program's entry <entry>.
    bool addEntry(const std::string &text, int entry = 0) {
        CMPQKGPGM *p = pgm();
        if (!p || !p->imc.cg) return false;
        if (p->imc.cg->addText(p->imc.unit, 1, text.c_str(), -1) != QK_OK) return false;
        QKCGImage *img = p->imc.cg->compile(p->imc.unit, -1, "TEST");
        if (!img) {
            ADD_FAILURE() << p->imc.cg->errorText(p->imc.unit);
            return false;
        }
        std::string name = "main_" + std::to_string(entry);
        p->entries[entry] = p->imc.cg->findSymbol(img, name.c_str());
        return p->entries[entry] != nullptr;
    }
    bool bind(const char *name, void *addr) {
        CMPQKGPGM *p = pgm();
        return p && p->imc.cg->bindSymbol(p->imc.unit, name, addr) == QK_OK;
    }

    size_t count(const std::string &text) {
        std::lock_guard<std::mutex> g(log.mu);
        size_t n = 0;
        for (const auto &l : log.lines)
            if (l == text) ++n;
        return n;
    }
    bool logged(const std::string &text) { return count(text) > 0; }
    bool logcontains(const std::string &piece) {
        std::lock_guard<std::mutex> g(log.mu);
        for (const auto &l : log.lines)
            if (l.find(piece) != std::string::npos) return true;
        return false;
    }
};

}  // namespace cgd

#endif
