// Helpers the object methods share: the missing value, operand values on a
// thread, and run-time messages.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpstate.h"
#include "base/cmpsym.h"
#include "runtime/cmperr.h"
#include "runtime/cmppdvaddr.h"

namespace cmpobj {

constexpr QKStatus msg(int n) { return 0x80FFC801u + static_cast<uint32_t>(n) - 1u; }

inline double missing() {
    const uint64_t bits = 0xFFFFFE0000000000ull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The symbol of a name, leaving the compile state's upper-casing buffer as
// it was: the names these lookups get often live in it.
inline CMPSYM *lookup(GCMP *ctx, const char *name, int64_t len) {
    if (!ctx || !ctx->cs) return nullptr;
    char saved[sizeof ctx->cs->namebuf];
    std::memcpy(saved, ctx->cs->namebuf, sizeof saved);
    CMPSYM *s = cmpsyms(name, len, ctx);
    std::memcpy(ctx->cs->namebuf, saved, sizeof saved);
    return s;
}

// Where "object.method" splits: the length of the object's name before the
// last dot, or 0 when the name has no dot (a method name alone).
inline int64_t methodDot(const char *name, int64_t len) {
    int64_t dot = len - 1;
    while (dot > 0 && name[dot] != '.') dot--;
    return dot;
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

// What a method stores where cmp_pdvaddr places a variable is, for an
// EXTERNC variable or a structure member, only its working value: the C
// storage, which C and generated code read, takes it here, checked as an
// assignment checks it (a missing value into an int, a value outside a
// short's range, a null structure pointer: an ERROR, the C value left as
// it was).  Every store of a method into a variable ends with this call.
inline void stored(CMPSYM *s, CMPTHREAD *t, int lag) {
    if (!s || lag != 0 || !(s->flag3 & SYM_F3_STRUCT)) return;
    static constexpr QKStatus kRefused[] = {QKCMP_RTERR_CASTMISS, QKCMP_RTERR_CAST, QKCMP_RTERR_NULLPTR};
    const int rc = cmppdv_memberstore(s, t);
    if (rc < 1 || rc > 3) return;
    if (t && t->m) cmprt_exec(t)->nerrors++;
    QKJournal *j = runlog(t, nullptr);
    QKChar text[160];
    size_t n = 0;
    if (!j || qklStatusToBuf(j, kRefused[rc - 1], text, sizeof text / sizeof text[0], &n) != QK_OK) return;
    // The run-time error's own text, then the variable the method stored.
    static const QKChar kFmt[] = U"%1z%.*S, storing into %.*hS.";
    qklMessageToJnl(j, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, static_cast<int64_t>(n), text,
                    static_cast<int64_t>(s->namelen), s->name);
}

inline void setNumber(CMPSYM *s, CMPTHREAD *t, int lag, double v) {
    if (!s || s->kind == 'l' || s->type == 'c' || s->type == 'o') return;
    if (auto *p = reinterpret_cast<double *>(cmp_pdvaddr(s, t, lag))) {
        *p = v;
        stored(s, t, lag);
    }
}

}  // namespace cmpobj
