// Variable-offset lag generation: LAGn(k, x) and ZLAGn(k, x), whose offset
// k is known only at run time (0 to n), and the derivative form @VZLAG.
// The offset goes into a local vlag_V after its checks; a missing offset
// or one outside 0 to n jumps to OFFSET_ERR_L, which reports "An error
// occurred during execution" and leaves the statement.  A lag written where
// it stands reads x by direct indexing with vlag_V; one whose value is an
// expression is written by the BSHIFT/FSHIFT pair around that expression,
// which raises voffset by vlag_V while the expression runs.
#include <cmath>

#include "codegen/cmpcstr.h"
#include "codegen/cmpglag.h"
#include "codegen/cmppdv.h"

using namespace cmpg;
using namespace cmplag;

namespace {

constexpr QKStatus kLagError = 0x80FFC804u;  // An error occurred during execution
constexpr uint8_t kZeroOnly = 0x08;          // any offset but 0 gives 0
constexpr uint8_t kNoErrorPath = 0x20;       // no report unless the statement's error mode is 2

bool checked(CMPQKGPGM *p, const CMPOP *op) { return !(op->flags & kNoErrorPath) || p->gs.excmode == 2; }

// The offset checks and vlag_V.  The offset is tested as a double before it
// is converted: a value beyond the int range has no defined conversion.
// `undo` is what voffset was raised by before the checks, taken back on the
// jump that skips the lag.  Returns V; *label receives L.
int offset_code(GCMP *ctx, CMPOP *op, CMPSYM *t, CMPSYM *o, bool raise, int undo, int *label) {
    CMPQKGPGM *p = pgm(ctx);
    CMPLOCALSTATE &c = counters(p);
    const int v = c.vlagnext++;
    const int l = c.lagnextlabel++;
    *label = l;
    const bool report = checked(p, op);
    if (report && needtest(o)) {
        iput(p, "if (ZMISS(");
        ref(ctx, o, true);
        put(p, ")) goto OFFSET_ERR%d;\n", l);
    }
    auto skip = [&](const char *value) {
        iput(p, "{\n");
        p->line.indent += 3;
        cmpqkg_gindent(p);
        ref(ctx, t, true);
        put(p, " = %s;\n", value);
        if (undo) iput(p, "voffset -= %d;\n", undo);
        iput(p, "goto OFFSET_PASTERR%d;\n", l);
        p->line.indent -= 3;
        iput(p, "}\n");
    };
    const int hi = (op->flags & kZeroOnly) ? 0 : op->shift;
    iput(p, "if ( !(");
    ref(ctx, o, true);
    put(p, " > -1. && ");
    ref(ctx, o, true);
    put(p, " < %d.) ) ", hi + 1);
    if (op->flags & kZeroOnly) {
        skip("0.");
    } else if (report) {
        put(p, "goto OFFSET_ERR%d;\n", l);
    } else {
        skip("QKMACMISSING");
    }
    iput(p, "vlag_%d = (int)", v);
    ref(ctx, o, true);
    puts(p, ";\n");
    if (raise) iput(p, "voffset += vlag_%d;\n", v);
    return v;
}

// The error block and the label after the lag.  voffset is back at 0 after
// the report: the jump leaves the statement, which starts every statement
// at 0.
void endlag(GCMP *ctx, CMPOP *op, int label) {
    CMPQKGPGM *p = pgm(ctx);
    if (checked(p, op)) {
        iput(p, "goto OFFSET_PASTERR%d;\n\n", label);
        iput(p, "OFFSET_ERR%d: \n", label);
        // Reported as an error (CMPERR's last argument 0), not as an
        // operation on missing values: the run fails.
        cmpqkg_gerror(ctx, kLagError, 0, op, CMPQKG_RSLTS_ALL, 0);
        iput(p, "voffset = 0;\n");
        iput(p, "goto STMTEND_%ld;\n", static_cast<long>(endlabel(p)));
    }
    iput(p, "OFFSET_PASTERR%d: ;\n\n", label);
    counters(p).vlagnext--;
}

// A symbol V places back by direct indexing.
void vlag_sym(GCMP *ctx, CMPSYM *s, int v) {
    CMPQKGPGM *p = pgm(ctx);
    if (islit(s) || s->sclass != 'l' || s->maxlag <= 0) return ref(ctx, s, false);
    const int c = s->pdv;
    const char *name = cmp_qkgsymname(ctx, s);
    if (ctx->cs->gensymnames || !(c == PDV_N || c == PDV_4 || c == PDV_5 || c == PDV_T)) {
        put(p, "pdv%d->", c);
        puts(p, name ? name : "");
        if (const int64_t head = c == PDV_L ? cmppdv_laghead(s) : 0)
            put(p, "[QKLAGV(qklp_%d,vlag_%d,%d)]", static_cast<int>(head / 8), v, s->maxlag);
        else put(p, "[vlag_%d]", v);
    } else {
        put(p, "pdv%d[%d+vlag_%d]", c, static_cast<int>(s->offset / 8), v);
    }
}

// The zero-missing form with every symbol by direct indexing.
void zmisszero_vlag(GCMP *ctx, CMPSYM *a, CMPSYM *b, CMPSYM *w, int v) {
    CMPQKGPGM *p = pgm(ctx);
    const int k = (needtest(a) ? 1 : 0) + (b && needtest(b) ? 2 : 0);
    if (k == 0) return vlag_sym(ctx, w, v);
    puts(p, k == 3 ? "((ZMISS(" : "(ZMISS(");
    vlag_sym(ctx, k == 2 ? b : a, v);
    if (k == 3) {
        puts(p, ") || ZMISS(");
        vlag_sym(ctx, b, v);
        puts(p, ")");
    }
    puts(p, ") ? 0. : ");
    vlag_sym(ctx, w, v);
    puts(p, ")");
}

bool lagged(const CMPSYM *s) { return s && s->sclass == 'l' && s->maxlag > 0; }

}  // namespace

namespace cmplag {

// LAG (20) and ZLAG (21): slot 1 the offset, slot 2 the lagged value.
void print_vlag(CMPOP *op, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    if (!(op->flags & 0x10) || op->nslots < 2) return;
    CMPSYM *t = op->slot[0], *o = op->slot[1], *x = op->slot[2];
    const bool zero = op->code == 21;
    if (!(op->flags & kZeroOnly) && !lagged(x)) {
        cmpqkg_gindent(p);
        ref(ctx, t, true);
        puts(p, " = ");
        if (zero) zmisszero(ctx, x, nullptr, x, false);
        else ref(ctx, x, false);
        puts(p, ";\n");
        return;
    }
    const int statics = p->gs.shift;
    const bool raised = statics != 0 && p->gs.voffset == 0;
    const bool shifted = statics != 0 || p->gs.voffset != 0;
    if (raised) iput(p, "voffset += %d;\n", statics);
    int label = 0;
    const int v = offset_code(ctx, op, t, o, shifted, raised ? statics : 0, &label);
    cmpqkg_gindent(p);
    ref(ctx, t, true);
    puts(p, " = ");
    if (shifted) {
        if (raised) p->gs.voffset++;
        if (zero) zmisszero(ctx, x, nullptr, x, false);
        else ref(ctx, x, false);
        if (raised) p->gs.voffset--;
    } else if (zero) {
        zmisszero_vlag(ctx, x, nullptr, x, v);
    } else {
        vlag_sym(ctx, x, v);
    }
    puts(p, ";\n");
    if (raised) iput(p, "voffset -= %d;\n", statics);
    if (shifted) iput(p, "voffset -= vlag_%d;\n", v);
    endlag(ctx, op, label);
}

// @VZLAG (383): slot 1 the value, slot 2 a second tested symbol, slot 3
// the offset.
void print_dvzlag(CMPOP *op, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    if (!(op->flags & 0x10) || op->nslots < 3) return;
    CMPSYM *t = op->slot[0], *w = op->slot[1], *b = op->slot[2], *o = op->slot[3];
    if (!(op->flags & kZeroOnly) && !lagged(w) && !lagged(b)) {
        cmpqkg_gindent(p);
        ref(ctx, t, true);
        puts(p, " = ");
        zmisszero(ctx, w, b, w, false);
        puts(p, ";\n");
        return;
    }
    const int statics = p->gs.shift;
    const bool raised = statics != 0 && p->gs.voffset == 0;
    const bool shifted = statics != 0 || p->gs.voffset != 0;
    if (raised) iput(p, "voffset += %d;\n", statics);
    int label = 0;
    const int v = offset_code(ctx, op, t, o, shifted, raised ? statics : 0, &label);
    cmpqkg_gindent(p);
    ref(ctx, t, true);
    puts(p, " = ");
    if (shifted) {
        p->gs.voffset++;
        zmisszero(ctx, w, b, w, false);
        p->gs.voffset--;
    } else {
        zmisszero_vlag(ctx, w, b, w, v);
    }
    puts(p, ";\n");
    if (raised) iput(p, "voffset -= %d;\n", statics);
    if (shifted) iput(p, "voffset -= vlag_%d;\n", v);
    endlag(ctx, op, label);
}

// A BSHIFT linked to a variable lag: the shift depth has already risen.
// The outermost shift raises voffset to the static offset left outside the
// lag's own n, then the offset checks raise it by vlag_V.
void vlag_bshift(CMPSHIFTREC *r, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    CMPOP *op = r->after;
    const int n = op->shift;
    r->raised = 0;
    int undo = 0;
    if (p->gs.voffset == 1 && n < p->gs.shift) {
        undo = p->gs.shift - n;
        iput(p, "voffset += %d;\n", undo);
        r->raised = 1;
    }
    CMPSYM *o = op->code == 383 ? (op->nslots >= 3 ? op->slot[3] : nullptr) : op->slot[1];
    if (op->code == 383) {
        cmpqkg_gindent(p);
        ref(ctx, op->slot[0], true);
        puts(p, " = 0.0;\n");
    }
    int label = 0;
    r->number = offset_code(ctx, op, op->slot[0], o, true, undo, &label);
    r->label = label;
}

// The matching FSHIFT: voffset back, then the lag's result from the value
// its bracket computed.
void vlag_fshift(CMPSHIFTREC *r, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    CMPOP *op = r->after;
    iput(p, "voffset -= vlag_%d;\n", r->number);
    cmpqkg_gindent(p);
    ref(ctx, op->slot[0], true);
    puts(p, " = ");
    if (op->code == 383) zmisszero(ctx, op->slot[2], nullptr, op->slot[1], false);
    else if (op->code == 21) zmisszero(ctx, op->slot[2], nullptr, op->slot[2], false);
    else ref(ctx, op->slot[2], false);
    puts(p, ";\n");
    if (r->raised) iput(p, "voffset = 0;\n");
    endlag(ctx, op, r->label);
}

}  // namespace cmplag
