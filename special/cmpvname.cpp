// VNAME(variable): the variable's name as a character value.  The hook
// checks the call when it is parsed; the run routine copies the name as
// the symbol table holds it into the result on the calling thread.
#include "special/cmpspecial.h"

#include <algorithm>
#include <cstring>

#include "base/client/qkclient.h"

extern "C" {
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
void cmppdv_growString(CMPTHREAD *t, X_STRING *x, CMPSYM *sym, int64_t needed) __attribute__((weak));
}

#define QKCMP_VNAME_ERROR 0x80FFC9BEu /* VNAME takes exactly one argument. */

namespace {

constexpr int64_t kTempLength = 32;  // a temporary result without a declared length

}  // namespace

extern "C" {

int cmpvnmi(CMPFUNC *, CMPSTMT *, CMPOP *op, GCMP *ctx) {
    if (!op || op->nargs != 1 || !op->slot[1]) {
        if (ctx && ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_VNAME_ERROR);
        return 1;
    }
    op->slot[1]->flag1 |= SYM_F1_REF;
    CMPSYM *r = op->slot[0];
    if (r && r->kind == 't' && r->size == 0) r->size = kTempLength;
    return 0;
}

int cmpvnm(CMPFUNC *, CMPOP *op, GCMP *, CMPTHREAD *t, int voffset) {
    if (!op || !t || !cmp_pdvaddr || op->nargs < 1 || !op->slot[0] || !op->slot[1]) return 0;
    CMPSYM *r = op->slot[0];
    const CMPSYM *v = op->slot[1];
    auto *x = reinterpret_cast<X_STRING *>(cmp_pdvaddr(r, t, voffset));
    if (!x) return 0;
    const int64_t len = v->namelen;
    if ((len > x->alloclen || !x->data) && cmppdv_growString) cmppdv_growString(t, x, r, len);
    if (!x->data) return 0;
    const int64_t n = std::min(len, x->alloclen);
    std::memcpy(x->data, v->name, static_cast<size_t>(n));
    x->curlen = n;
    // A fixed-length value is blank-padded to its maximum and keeps that
    // length, like every fixed-length value; a varying one or a temporary
    // holds the name alone.
    if (r->subtype != 128 && x->maxlen > n) {
        const int64_t room = std::min(x->maxlen, x->alloclen);
        if (room > n) std::memset(x->data + n, ' ', static_cast<size_t>(room - n));
        if (r->kind != 't') x->curlen = room;
    }
    return 0;
}

int qkcmp_vnmi(QKCMP_INST *inst) {
    return inst ? cmpvnmi(static_cast<CMPFUNC *>(inst->function), inst->stmt, inst->op, cmpinst_context(inst)) : 1;
}

int qkcmp_vnm(QKCMP_INST *inst) {
    return inst ? cmpvnm(static_cast<CMPFUNC *>(inst->function), inst->op, cmpinst_context(inst), inst->thread,
                         inst->nlag)
                : 0;
}

int cmpinstall_vname(GCMP *ctx) {
    QKCMP_INSTREC rec{};
    rec.name = "VNAME";
    rec.setup = qkcmp_vnmi;
    rec.run = qkcmp_vnm;
    rec.result.ctype = QKCMP_CT_CHAR;
    rec.flags[1] = QKCMP_IF1_VARARGS;
    return qkcmpinst(&rec, ctx);
}

}  // extern "C"
