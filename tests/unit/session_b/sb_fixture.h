// Test fixtures of the compile session tests: a stand-in kernel with its log
// captured, a stand-in "quelix" interface record for the compiler's self
// reference, and a compiler built with qkcmp_init.
#ifndef TESTS_UNIT_SESSION_B_FIXTURE_H
#define TESTS_UNIT_SESSION_B_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "front/cmpinit.h"
#include "front/quelix.h"
#include "qkhost.h"

namespace sb {

// Stand-in of the library's interface record: 28 words, the tag, destroy
// (word 6) and cmpTaskRemove (word 17), which counts its calls.
inline int gTaskRemoves = 0;
inline QKStatus standinDestroy(void *rec) {
    std::free(rec);
    return 0;
}
inline int standinTaskRemove(QUELIXIFACE *, void *) {
    gTaskRemoves++;
    return 1;
}
inline void *standinQuelix(QKHandle *, QKJournal *) {
    void **w = (void **)std::calloc(28, sizeof(void *));
    if (!w) return nullptr;
    w[0] = (void *)(uintptr_t)QK_EXT_TAG;
    w[6] = (void *)&standinDestroy;
    w[17] = (void *)&standinTaskRemove;
    return w;
}
// Stand-in of the external-function extension "qkefnc", which the stand-in
// kernel does not serve yet: the ten-word header and a destroy entry.
inline void *standinEfnc(QKHandle *, QKJournal *) {
    void **w = (void **)std::calloc(10, sizeof(void *));
    if (!w) return nullptr;
    w[0] = (void *)(uintptr_t)QK_EXT_TAG;
    w[6] = (void *)&standinDestroy;
    return w;
}
inline const QKBuiltinExt kStandins[] = {{"quelix", &standinQuelix}, {"qkefnc", &standinEfnc}};

// A kernel whose session log lines are kept.
struct Kernel {
    QKHandle *h = nullptr;
    std::vector<std::string> log;
    // standin: serve the stand-in "quelix" (the real library otherwise);
    // "qkefnc" is always served.
    explicit Kernel(bool standin = true) {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = [](void *c, const char *line, size_t len) {
            ((std::vector<std::string> *)c)->emplace_back(line, len);
        };
        cfg.logSinkCtx = &log;
        cfg.builtins = standin ? kStandins : kStandins + 1;
        cfg.builtinCount = standin ? 2 : 1;
        h = qkHostStart(&cfg);
        qkextent(h);
    }
    ~Kernel() {
        qkHostStop(h);
        Exported_QKHandle = nullptr;
    }
    bool logged(const std::string &text) const {
        for (const auto &l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

// A compiler built directly with qkcmp_init and ended with qkcmp_purg.
struct Session {
    GCMP ctx{};
    int32_t status = 7;
    int64_t result = 7;
    CMPSETUP su{};
    CMPOPTBLK opts{};
    explicit Session(int threads = 1, int light = 0, CMPOPTBLK *o = nullptr) {
        su.status = &status;
        su.result = &result;
        su.nthreads = threads;
        qkcmp_init(&su, o, &ctx, light, nullptr);
    }
    ~Session() { qkcmp_purg(&ctx); }
    CMPSTATE *cs() { return ctx.cs; }
    CMPSYM *find(const char *name, int thread = 0) {
        return cmpsymfind(&ctx, name, (int64_t)std::strlen(name), thread);
    }
    CMPSYM *def(const char *name, int kind, int type) {
        return cmpsymd(name, (int64_t)std::strlen(name), kind, type, &ctx);
    }
};

inline double numval(const CMPSYM *s) { return *(const double *)s->value; }

}  // namespace sb

#endif
