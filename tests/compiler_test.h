// compiler_test.h - the base of the unit-test fixtures that drive a
// compiler the way a host does: the stand-in kernel started with its log
// kept line by line, the library's interface record loaded, and a compiler
// made through it.  TearDown ends the compiler, releases the record and
// stops the kernel; a fixture with more to undo does that first and then
// calls this TearDown.
#ifndef TESTS_COMPILER_TEST_H
#define TESTS_COMPILER_TEST_H

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/cmpstate.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "tests/unit_efnc.h"

namespace testkit {

class CompilerTest : public ::testing::Test {
protected:
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
    QKCMP *cmp = nullptr;
    std::vector<QKCMP *> more;    // further compilers, ended by TearDown
    std::vector<std::string> log; // the kernel's log, one entry per line
    std::mutex logmu;             // worker threads log too

    // Starts the kernel, with the function library that has no functions
    // in place of the real "qkefnc" when `emptyEfnc`, and loads the
    // interface record.
    void startHost(bool emptyEfnc, uint32_t flags = 0) {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.flags = flags;
        if (emptyEfnc) {
            cfg.builtins = kEmptyEfnc;
            cfg.builtinCount = 1;
        }
        cfg.logSink = sink;
        cfg.logSinkCtx = this;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        ASSERT_NE(iface, nullptr);
    }

    // Makes `cmp` on the started kernel, its errors to the session log
    // (nthreads 0: none given, the compiler's default of one).
    void makeCompiler(int nthreads = 0, const char *options = nullptr, QKCMPGRAMMARFN grammar = nullptr) {
        QKCMPINIT init{};
        init.errjnl = qkHostSessionLog(h);
        init.nthreads = nthreads;
        init.opts.opttext = options;
        init.grammar = grammar;
        cmp = iface->initializeQKCmp(iface, &init);
        ASSERT_NE(cmp, nullptr);
    }

    // Both steps: what most fixtures want.
    void startCompiler(bool emptyEfnc, int nthreads = 0, const char *options = nullptr) {
        startHost(emptyEfnc);
        if (!HasFatalFailure()) makeCompiler(nthreads, options);
    }

    // A further compiler on the kernel, its errors to the session log; with
    // source, the source pushed and parsed.
    QKCMP *anotherCompiler(const std::string &source = "") {
        QKCMPINIT init{};
        init.errjnl = qkHostSessionLog(h);
        QKCMP *c = iface->initializeQKCmp(iface, &init);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        more.push_back(c);
        if (!source.empty()) {
            std::u32string w(source.begin(), source.end());
            EXPECT_EQ(wordOf<int (*)(QKCMP *, const QKChar *, int)>(c, QKCMPW_qkcmp_push2)(c, w.c_str(), (int)w.size()),
                      0);
            EXPECT_EQ(wordOf<int (*)(QKCMP *)>(c, QKCMPW_qkcmp_pars)(c), 0);
        }
        return c;
    }

    void TearDown() override {
        for (QKCMP *c : more) iface->terminateQKCmp(iface, c);
        more.clear();
        if (cmp) iface->terminateQKCmp(iface, cmp);
        if (iface) iface->hdr.release(iface);
        if (h) qkHostStop(h);
        cmp = nullptr, iface = nullptr, h = nullptr;
    }

    // The log so far, each line ended by a newline.
    std::string logText() {
        std::lock_guard<std::mutex> g(logmu);
        std::string all;
        for (const auto &l : log) all += l + "\n";
        return all;
    }

    // Whether some line of the log holds text.
    bool logged(const std::string &text) {
        std::lock_guard<std::mutex> g(logmu);
        for (const auto &l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    GCMP *ctx() const { return cmp->gcmp; }
    CMPSTATE *cs() const { return cmp->gcmp->cs; }
    template <class F> F word(int w) const { return wordOf<F>(cmp, w); }
    template <class F> static F wordOf(QKCMP *c, int w) { return reinterpret_cast<F>(c->api[w - QKCMP_W_API]); }

private:
    static void sink(void *c, const char *line, size_t len) {
        auto *self = static_cast<CompilerTest *>(c);
        std::lock_guard<std::mutex> g(self->logmu);
        self->log.emplace_back(line, len);
    }
};

}  // namespace testkit

#endif  // TESTS_COMPILER_TEST_H
