// Fixtures of the run-time core tests: a compiler made through the library's
// interface record in the stand-in kernel (with its real "qkefnc"), its
// session log kept line by line; and a hand-made worker thread record with
// a journal, option bytes, execution record and system variables.
#ifndef TESTS_UNIT_RT_CORE_FIXTURE_H
#define TESTS_UNIT_RT_CORE_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/cmpstate.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "runtime/cmperr.h"
#include "runtime/cmprt.h"
#include "tests/compiler_test.h"

namespace rt {

inline double missing() {
    const uint64_t b = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}
inline uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

class Compiler : public testkit::CompilerTest {
protected:
    void SetUp() override { startCompiler(false); }
};

// A worker thread record of a compiler, made by hand: everything the error
// routines read, with the compiler's session log as the thread's log.
struct Thread {
    CMPTHREAD t{};
    CMPQKGCONTEXT rtctx{};
    CMPEXECMEM mem{};
    CMPEXECS s{};
    uint8_t op[CMP_THREAD_OPTBYTES]{};
    double err = 0, n = 1, list = 0, i = 0;
    STACK_TRACE frame{};
    void *recovery = reinterpret_cast<void *>(0x1);

    void init(GCMP *ctx, QKJournal *jnl, QKPool *pool) {
        rtctx.gcmp = ctx;
        rtctx.nthreads = 1;
        rtctx.threads = &t;
        t.ctx = &rtctx;
        t.m = &mem;
        mem.pool = pool;
        t.s = &s;
        s._error_ = &err;
        s._n_ = &n;
        s._list_ = &list;
        s._i_ = &i;
        t.op = op;
        t.jrnlog = reinterpret_cast<char *>(jnl);
        // In generated code with a recovery point.
        frame.recovery_code = &recovery;
        t.stack_trace = &frame;
        t.incodestream = CMP_INCODE_GEN;
    }
    CMPEXECERR *e() { return cmperr_exec(&t); }
};

}  // namespace rt

#endif
