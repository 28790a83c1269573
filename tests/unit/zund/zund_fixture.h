// Fixture of the call-interface client tests: a client that starts the
// kernel, loads the library, asks for a QKZUND object (which makes its own
// compiler), pushes FUNCTION source through that compiler's QKCMP object and
// calls the compiled functions through the QKZUND words only.
#ifndef TESTS_UNIT_ZUND_FIXTURE_H
#define TESTS_UNIT_ZUND_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "runtime/cmpzund.h"

namespace zund {

class Client : public ::testing::Test {
protected:
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
    QKZUND *z = nullptr;
    QKCMP *cmp = nullptr;
    std::mutex mu;
    std::vector<std::string> lines;

    static void sink(void *c, const char *line, size_t len) {
        auto *self = static_cast<Client *>(c);
        std::lock_guard<std::mutex> g(self->mu);
        self->lines.emplace_back(line, len);
    }

    void start(int nthreads = 1) {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = sink;
        cfg.logSinkCtx = this;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        ASSERT_NE(iface, nullptr);
        QKCMPINIT init{};
        init.errjnl = qkHostSessionLog(h);
        init.nthreads = nthreads;
        z = iface->initializeQKZund(iface, &init);
        ASSERT_NE(z, nullptr);
        cmp = z->qkzund_getqkcmph(z);
        ASSERT_NE(cmp, nullptr);
    }
    void TearDown() override {
        if (z) iface->terminateQKZund(iface, z);
        if (iface) iface->hdr.release(iface);
        if (h) qkHostStop(h);
        z = nullptr, cmp = nullptr, iface = nullptr, h = nullptr;
    }

    template <class F>
    F word(int w) const {
        return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
    }

    // Pushes the source line by line (ASCII) and parses it; the parse word's result.
    int parse(const std::string &text) {
        auto push = word<int (*)(QKCMP *, const QKChar *, int)>(QKCMPW_qkcmp_push2);
        auto pars = word<int (*)(QKCMP *)>(QKCMPW_qkcmp_pars);
        static const QKChar kEmpty[] = {0};
        if (push(cmp, kEmpty, 0) != 0) return -1;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<QKChar> w(line.begin(), line.end());
            w.push_back(0);
            if (push(cmp, w.data(), static_cast<int>(line.size())) != 0) return -1;
        }
        return pars(cmp);
    }

    CMPFNCH *find(const char *name) { return z->qkzund_findfunc(z, name, static_cast<int>(std::strlen(name))); }

    // Parses the source, asks for the named functions, compiles, and answers
    // their handles after the compile (null where one is missing).
    std::vector<CMPFNCH *> compile(const std::string &text, std::initializer_list<const char *> names) {
        std::vector<CMPFNCH *> out;
        EXPECT_EQ(parse(text), 0) << log();
        for (const char *n : names) EXPECT_NE(find(n), nullptr) << n;
        EXPECT_EQ(z->qkzund_compfuncs(z, nullptr), 0) << log();
        for (const char *n : names) out.push_back(find(n));
        return out;
    }

    // One numeric call with numeric arguments; the call's answer in rc.
    double callnum(CMPFNCH *f, int thread, std::vector<double> args, int *rc = nullptr) {
        for (size_t i = 0; i < args.size(); i++) f->blocks[thread]->par[i + 1].loc.floc = &args[i];
        double y = -1;
        const int r = z->qkzund_callfuncnum(z, f, thread, &y, nullptr);
        if (rc) *rc = r;
        return y;
    }

    std::string log() {
        std::lock_guard<std::mutex> g(mu);
        std::string all;
        for (const auto &l : lines) all += l + "\n";
        return all;
    }
    // The lines a thread's run-time log holds (its journal is buffered).
    std::string threadlog(int thread) {
        QKJournal *j = z->qkzund_getrtjnllog(z, thread);
        if (!j) return {};
        qkHostFlushJournal(j);
        return log();
    }
};

// A character record over a buffer of the test.
struct CharValue {
    std::string buf;
    X_STRING x{};
    explicit CharValue(const std::string &text, size_t room = 0) : buf(text.size() > room ? text.size() : room, ' ') {
        std::memcpy(buf.data(), text.data(), text.size());
        x.data = buf.data();
        x.maxlen = x.alloclen = static_cast<int64_t>(buf.size());
        x.curlen = static_cast<int64_t>(text.size());
    }
    std::string value() const { return std::string(x.data, static_cast<size_t>(x.curlen > 0 ? x.curlen : 0)); }
};

}  // namespace zund

#endif
