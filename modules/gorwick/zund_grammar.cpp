// zund_grammar.cpp - a new ZUND grammar record for a step's parse request.
#include "modules/common/mcn.h"
#include "modules/gorwick/zund_grammar.h"

namespace {
constexpr uint32_t kHostFlags = 0x2004;  // the module pool's allocation flags
}

// The record comes from the module pool; the parse driver copies the
// grammar's part of it into each parser it makes, so one record serves a
// step.  Null when the pool has no room.
extern "C" MCN_HIDDEN QKParseGrammar *zund_grammar(void) {
    auto *pool = mcn_hostvec ? static_cast<QKHostPool *>(mcn_hostvec[QKHV_MODPOOL]) : nullptr;
    void *block = pool ? pool->alloc(pool, sizeof(QKParseGrammar), kHostFlags) : nullptr;
    return block ? zund_grammar_fill(static_cast<QKParseGrammar *>(block)) : nullptr;
}
