// Helpers the object methods share: the missing value, operand values on a
// thread, and run-time messages.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpstate.h"
#include "runtime/cmppdvaddr.h"

namespace cmpobj {

constexpr QKStatus msg(int n) { return 0x80FFC801u + static_cast<uint32_t>(n) - 1u; }

inline double missing() {
    const uint64_t bits = 0xFFFFFE0000000000ull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A scalar numeric operand's value on a thread (literals from the symbol).
inline bool numberOf(CMPSYM *s, CMPTHREAD *t, int lag, double &d) {
    if (s->kind == 'l') {
        if (!s->value) return false;
        d = *static_cast<const double *>(s->value);
        return true;
    }
    auto *p = reinterpret_cast<double *>(cmp_pdvaddr(s, t, lag));
    if (!p) return false;
    d = *p;
    return true;
}

// A character operand's value on a thread.
inline X_STRING *textOf(CMPSYM *s, CMPTHREAD *t, int lag) {
    if (s->kind == 'l') return static_cast<X_STRING *>(s->value);
    return reinterpret_cast<X_STRING *>(cmp_pdvaddr(s, t, lag));
}

inline void setNumber(CMPSYM *s, CMPTHREAD *t, int lag, double v) {
    if (!s || s->kind == 'l' || s->type == 'c' || s->type == 'o') return;
    if (auto *p = reinterpret_cast<double *>(cmp_pdvaddr(s, t, lag))) *p = v;
}

inline QKJournal *runlog(CMPTHREAD *t, GCMP *ctx) {
    if (t && t->jrnlog) return reinterpret_cast<QKJournal *>(t->jrnlog);
    return ctx ? ctx->errjnl : nullptr;
}

// A message of a running method: an ERROR also counts in the run's error
// count, so that the run ends with its failure status.
template <class... A>
void report(CMPTHREAD *t, GCMP *ctx, int level, QKStatus code, A... a) {
    if (level == QK_LVL_ERROR && t && t->m) cmprt_exec(t)->nerrors++;
    if (QKJournal *j = runlog(t, ctx)) qklStatusToJnl(j, level, code, a...);
}

}  // namespace cmpobj
