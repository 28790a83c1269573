// A compile state and compiler context just large enough for the option and
// lock-down code: pools, the error journal and the debugger record.
#ifndef TESTS_UNIT_SESSION_A_COMPILER_FIXTURE_H
#define TESTS_UNIT_SESSION_A_COMPILER_FIXTURE_H

#include <memory>

#include "base/cmpstate.h"
#include "fixtures.h"

namespace sa {

struct Compiler {
    Kernel k;
    CountingPool mainPool, pgmPool;
    std::unique_ptr<CMPSTATE> cs = std::make_unique<CMPSTATE>();
    std::unique_ptr<GCMP> ctx = std::make_unique<GCMP>();
    CMPDBGCONN dbg{};
    int32_t status = 0;

    Compiler() {
        cs->mainpool = mainPool.get();
        cs->pgmpool = pgmPool.get();
        cs->dbgconn = &dbg;
        cs->status = &status;
        ctx->cs = cs.get();
        ctx->errjnl = k.journal(U"ZUR Error Jnl");
    }
    ~Compiler() {
        if (ctx->errjnl) ctx->errjnl->destroy(ctx->errjnl);
    }
};

}  // namespace sa

#endif
