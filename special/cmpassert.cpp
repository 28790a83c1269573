// ASSERT(condition, message): a CALL routine that checks an invariant.
//
// The hook checks the call when it is parsed and marks the program as one
// that uses ASSERT (bit 0x80 of the program's run-option byte), so that
// the generator arms a recovery point in every entry: the entry saves its
// context in the thread's mainjumpbuf and marks the thread
// (CMPTHREAD.mainarmed = CMP_ARMED_ENTRY) before its body runs.
//
// At run time a condition that is 0 or missing writes the message and a
// trace-back to the thread's log, sets the run's return code to 4 and
// leaves through the entry's recovery point, which makes the entry return
// 4.  When the current entry did not arm the buffer (a function called
// directly from C, without an entry around it) there is nothing to jump
// to: the routine then answers 3, which counts the error and ends the
// calling function.
#include "special/cmpspecial.h"

#include <csetjmp>

#include "base/client/qkclient.h"
#include "profile/cmpprof.h"

extern "C" {
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
void cmpTraceBack(CMPTHREAD *t);
}

#define QKCMP_ASSERT_ERROR 0x80FFC9BFu /* ASSERT takes exactly two arguments. */
#define QKCMP_ASSERT_MSG   0x80FFC9C0u /* %.*hS */

namespace {

constexpr uint8_t kUsesAssert = 0x80;

// The main program's compile state, also while a function block is parsed.
CMPSTATE *programstate(GCMP *ctx) { return ctx->outer && ctx->outer != ctx->cs ? ctx->outer : ctx->cs; }

// Every missing value (., .A to .Z, ._) is a NaN.
bool holds(double c) { return c == c && c != 0; }

}  // namespace

extern "C" {

int cmprun_assertmark(GCMP *ctx) {
    CMPSTATE *cs = ctx ? programstate(ctx) : nullptr;
    return cs && (cs->optbyte & kUsesAssert) ? 1 : 0;
}

int cmpasserti(CMPFUNC *, CMPSTMT *, CMPOP *op, GCMP *ctx) {
    if (!op || op->nargs != 2 || !op->slot[1] || !op->slot[2]) {
        if (ctx && ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_ASSERT_ERROR);
        return 1;
    }
    op->slot[1]->flag1 |= SYM_F1_REF;
    op->slot[2]->flag1 |= SYM_F1_REF;
    if (CMPSTATE *cs = ctx ? programstate(ctx) : nullptr) cs->optbyte |= kUsesAssert;
    return 0;
}

int cmpassert(CMPFUNC *, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset) {
    if (!op || !t || !cmp_pdvaddr || op->nargs < 2) return 0;
    const char *c = cmp_pdvaddr(op->slot[1], t, voffset);
    if (c && holds(*reinterpret_cast<const double *>(c))) return 0;
    if (auto *jnl = reinterpret_cast<QKJournal *>(t->jrnlog)) {
        const auto *x = reinterpret_cast<const X_STRING *>(cmp_pdvaddr(op->slot[2], t, voffset));
        const int64_t len = x && x->data && x->curlen > 0 ? x->curlen : 0;
        qklStatusToJnl(jnl, QK_LVL_ERROR, QKCMP_ASSERT_MSG, len, len ? x->data : "");
    }
    cmpTraceBack(t);
    CMPEXECRT *e = cmprt_exec(t);
    if (e) e->rc = 4;
    cmpprofassert(t, ctx);
    if (t->mainarmed == CMP_ARMED_ENTRY && t->mainjumpbuf) {
        if (e) e->nerrors++;
        t->mainarmed = 0;
        longjmp(reinterpret_cast<__jmp_buf_tag *>(t->mainjumpbuf), 1);
    }
    // The call's error report counts the error.
    return 3;
}

int qkcmp_asserti(QKCMP_INST *inst) {
    return inst ? cmpasserti(static_cast<CMPFUNC *>(inst->function), inst->stmt, inst->op, cmpinst_context(inst)) : 1;
}

int qkcmp_assert(QKCMP_INST *inst) {
    return inst ? cmpassert(static_cast<CMPFUNC *>(inst->function), inst->op, cmpinst_context(inst), inst->thread,
                            inst->nlag)
                : 0;
}

int cmpinstall_assert(GCMP *ctx) {
    QKCMP_INSTARG args[2]{};
    args[0].ctype = QKCMP_CT_DOUBLE;
    args[1].ctype = QKCMP_CT_CHAR;
    QKCMP_INSTREC rec{};
    rec.name = "ASSERT";
    rec.setup = qkcmp_asserti;
    rec.run = qkcmp_assert;
    rec.nargs = 2;
    rec.args = args;
    rec.result.ctype = QKCMP_CT_VOID;
    return qkcmpinst(&rec, ctx);
}

}  // extern "C"
