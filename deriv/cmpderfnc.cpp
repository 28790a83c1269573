// Derivatives of a stored function for the function-call interface
// (cmpfncd): a client asks, before the compile, for the derivatives of a
// function's result with respect to its numeric arguments.  The request
// fills the function's derivative cache as a program's call would, and
// differentiates the body at once; the compiled function then writes each
// cache entry's value into the derivative array the client hands a call
// (entry id = index), in the order of the cache chain (getlistders).
#include <vector>

#include "base/client/qkclient.h"
#include "dataflow/cmpdfla.h"
#include "deriv/cmpder.h"
#include "front/cmpfnc.h"
#include "runtime/cmpfunc.h"

namespace {

constexpr QKStatus kNumeric = 0x80FFC8E9u;      // Function derivatives only supported for numeric return values.
constexpr QKStatus kOrder = 0x80FFC8EAu;        // Function derivatives requested for order < 1.
constexpr QKStatus kDflaFailed = 0x80FFC8EBu;   // Data flow analysis failed for function %.*hS.
constexpr QKStatus kFirstFailed = 0x80FFC8ECu;  // First order analytic derivatives failed for function %.*hS.
constexpr QKStatus kHigherFailed = 0x80FFC8EDu; // Second order analytic derivatives failed for function %.*hS.

// Derivative sets a compile state keeps.
constexpr int kMaxOrder = 10;

uint8_t setbit(int set) { return static_cast<uint8_t>(0x80u >> ((set - 1) % 8)); }
int setbyte(int set) { return (set - 1) / 8; }

bool failed(GCMP *ctx) { return !ctx->cs->status || *ctx->cs->status != 0; }

void error(GCMP *ctx, QKStatus code, const CMPFUNC *f = nullptr) {
    if (!ctx->errjnl) return;
    if (f) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, static_cast<int>(f->namelen), f->name);
    else qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code);
}

// A parameter whose derivative the function can give: numeric, not an array
// or a matrix.
bool scalarnumeric(const CMPSYM *p) { return p && p->type == 'n' && p->kind != 'a' && p->kind != 'm'; }

// Adds the cache entries of set s: of the result for s = 1, else of every
// derivative of set s - 1 that is not zero, each with respect to every
// scalar numeric parameter the cache does not hold yet.  A new entry makes
// the set not done.
bool addentries(GCMP *ctx, CMPFUNC *f, int s) {
    std::vector<CMPSYM *> ofs;
    if (s == 1) ofs.push_back(f->result);
    else
        for (auto *e = static_cast<CMPFNDER *>(f->derreqs); e; e = e->next)
            if (e->set == s - 1 && e->der && e->der != ctx->cs->lit_0) ofs.push_back(e->der);
    for (CMPSYM *of : ofs)
        for (int64_t i = 0; i < f->params.count; i++) {
            auto *p = static_cast<CMPSYM *>(f->params.items[i]);
            if (!scalarnumeric(p) || cmpder_findFDer(f, of, p)) continue;
            if (!cmpder_insertFDer(ctx, f, of, p, s)) return false;
            f->derdone[setbyte(s)] &= static_cast<uint8_t>(~setbit(s));
        }
    f->derwanted[setbyte(s)] |= setbit(s);
    return true;
}

}  // namespace

extern "C" int cmpfncd(GCMP *ctx, CMPFNCH *h, int order) {
    if (!ctx || !ctx->cs || !h || !h->func) return -1;
    CMPSTATE *cs = ctx->cs;
    if (failed(ctx) || cs->semstatus || cs->errflag) return -1;
    CMPFUNC *f = h->func;
    if (!f->result || (f->flags1 & CMPFN_F1_NORETURN) || f->result->type != 'n') {
        error(ctx, kNumeric);
        return -1;
    }
    if (order < 1) {
        error(ctx, kOrder);
        return -1;
    }
    // Compiled code writes the derivatives that were asked before the
    // compile; one asked after it would never be filled in.
    if (f->entry) {
        if (ctx->errjnl) {
            static const QKChar kFmt[] =
                U"%1zDerivatives of function %hs must be requested before the functions are compiled.";
            qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, f->name);
        }
        return -1;
    }
    if (!f->body || f->body == cs || cmpdfla2(ctx, f->body) != 0 || failed(ctx)) {
        error(ctx, kDflaFailed, f);
        return -1;
    }
    // Each order differentiates the derivatives of the order below, so the
    // orders below the one asked come first (entries already there are not
    // made again).
    for (int s = 1; s <= order; s++) {
        if (s > kMaxOrder) {
            if (cs->status) *cs->status = CMP_ST_FAIL;
        } else if (!addentries(ctx, f, s)) {
            if (cs->status) *cs->status = CMP_ST_NOMEM;
        } else {
            cmpder_function(s * 100 + 1, 1, ctx);
        }
        if (failed(ctx)) {
            error(ctx, s == 1 ? kFirstFailed : kHigherFailed, f);
            return -1;
        }
    }
    return 0;
}
