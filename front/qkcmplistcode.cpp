// Listings of a program's code: "Listing of Program Code" (qkcmp_psts, word
// 198), a statement header (qkcmp_stsub), its DO control (qkcmp_stsub2) and
// a line per operation, for the program and then once for each function
// body; the assignment lines handed
// to a caller's routine (qkcmp_listcode, word 153); and a symbol's name as
// listings show it (qkcmp_pnam, word 199).  Lines go to a journal through a
// text buffer as notes; the listings read the program graph and never
// change it.
#include <cstring>
#include <string>
#include <string_view>

#include "base/cmpops.h"
#include "front/cmpcust.h"
#include "front/cmpdecl.h"
#include "base/cmpsttext.h"
#include "front/cmpoptions.h"
#include "front/qkcmplistcode.h"
#include "front/qkcmpobj.h"
#include "base/cmptext.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmptrace.h"


namespace {

typedef void (*LineRoutine)(void *user, const char *line, int64_t len);

constexpr uint16_t kComment = 101;
constexpr uint16_t kDeclaration = 102;
constexpr uint16_t kPutFile = 83;
// Operation classes whose count field the listing shows (lags, shifts).
constexpr int kLagClass = 7, kShiftClass = 10;

void narrow(CMPTEXT *t, const char *s, size_t n) { cmpTextAppendStringNarrow(t, s, static_cast<int64_t>(n)); }
void narrow(CMPTEXT *t, const std::string &s) { narrow(t, s.data(), s.size()); }
void name(CMPTEXT *t, const CMPSYM *s) {
    if (s && s->name) narrow(t, s->name, s->namelen);
}
void send(CMPTEXT *t) { cmpTextMessageToJnl(t, QK_LVL_NOTE); }

// The DEBUG listing switch, read without making the actions' state.
bool debugOn(CMPSTATE *cs) {
    auto *as = static_cast<const CMPACTST *>(cs->actext);
    const auto *x = as ? static_cast<const CMPDOEXT *>(as->doext) : nullptr;
    return x && x->opt.debug;
}

int opclass(int code) {
    const CMPOTBL *a = code >= 0 && code <= 386 ? cmpoattr(code) : nullptr;
    return a ? a->cls : 0;
}

// One line per operation of a chain.
void operations(CMPTEXT *t, GCMP *ctx, CMPOP *first) {
    const bool debug = debugOn(ctx->cs);
    for (CMPOP *op = first; op; op = op->next) {
        char nm[64] = {0};
        const char *n = cmponam(op->code, nm, ctx);
        const int cls = opclass(op->code);
        cmpTextAppend(t, U"      Oper ", -1);
        narrow(t, n ? n : "?", n ? std::strlen(n) : 1);
        if (cls == kLagClass || cls == kShiftClass) cmpTextAppend(t, U"%i ", -1, static_cast<int>(op->shift));
        else cmpTextAppend(t, U" ", -1);
        cmpTextAppend(t, U"= (%i,%i,%i). %w", -1, static_cast<int>(op->code), static_cast<int>(op->shift),
                      static_cast<int>(op->nargs));
        if (debug) {
            if (op->flags & 0x80) cmpTextAppend(t, U" nxref", -1);
            if (op->flags & 0x40) cmpTextAppend(t, U" Z", -1);
            if (op->flags & 0x20) cmpTextAppend(t, U" D", -1);
        }
        if (cls != kShiftClass)
            for (int k = 1; k <= op->nargs && static_cast<uint32_t>(k) <= op->nslots; k++) {
                cmpTextAppend(t, U" ", -1);
                name(t, op->slot[k]);
            }
        send(t);
    }
}

// The text a statement was parsed from, whole.
std::string sourceText(GCMP *ctx, CMPSTMT *st) { return cmpqk_sttext(ctx, st); }

// The statement header, then its source text.
void header(CMPTEXT *t, GCMP *ctx, CMPSTMT *st) {
    cmpTextAppend(t, U"%1.3n%5li Stmt . (%i)", -1, static_cast<int64_t>(st->number), static_cast<int>(st->kind));
    if (st->label.length > 0 && st->label.text) {
        cmpTextAppend(t, U" %wlabel=", -1);
        narrow(t, st->label.text, static_cast<size_t>(st->label.length));
    }
    if (st->dorecs) cmpTextAppend(t, U" %wdostr", -1);
    if (CMPSYM *v = CMPSTMT_VALUE(st)) {
        cmpTextAppend(t, U" %wwarg=", -1);
        name(t, v);
    }
    if (st->jumplabel.length > 0 && st->jumplabel.text) {
        cmpTextAppend(t, U" %wref.lbl=", -1);
        narrow(t, st->jumplabel.text, static_cast<size_t>(st->jumplabel.length));
    }
    if (const CMPSTMT *r = st->control)
        cmpTextAppend(t, U" %wref.st=%8b stmt number %li", -1, r->name, static_cast<int64_t>(r->number));
    if (const CMPSTMT *g = st->group)
        cmpTextAppend(t, U" %wselectstmt=stmt number %li", -1, static_cast<int64_t>(g->number));
    if (st->kind == kPutFile) cmpTextAppend(t, (st->flags4 & CMPST_F4_LOG) ? U" LOG" : U" PRINT", -1);
    if (debugOn(ctx->cs) && st->stflags) {
        if (st->stflags & 0x40) cmpTextAppend(t, U" %wFixed", -1);
        if (st->stflags & 0x20) cmpTextAppend(t, U" %wInsert", -1);
        if (st->stflags & 0x04) cmpTextAppend(t, U" %wSeidel", -1);
        if (st->genflags & 0x08) cmpTextAppend(t, U" %wDer", -1);
        if (st->stflags & 0x08) cmpTextAppend(t, U" %wSeidelInsert", -1);
        if (st->stflags & 0x02) cmpTextAppend(t, U" %wfilelog", -1);
    }
    send(t);
    const std::string text = sourceText(ctx, st);
    if (text.empty()) return;
    cmpTextAppend(t, U"Source text: ", -1);
    send(t);
    if (st->kind != kComment) {
        narrow(t, text);
        send(t);
        return;
    }
    // A comment keeps its lines: each goes out indented.
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        cmpTextAppend(t, U"%5t", -1);
        narrow(t, line.data(), line.size());
        send(t);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    }
}

// The DO control of an iterative DO statement.
void doControl(CMPTEXT *t, GCMP *ctx, CMPSTMT *st) {
    const auto *d = static_cast<const CMPDOREC *>(st->dorecs);
    if (!d) return;
    cmpTextAppend(t, U"Iterative DO control: ", -1);
    send(t);
    auto named = [&](const char32_t *label, const CMPSYM *s) {
        if (!s) return;
        cmpTextAppend(t, reinterpret_cast<const QKChar *>(label), -1);
        name(t, s);
    };
    named(U"%windex= ", d->index);
    named(U"%wwhile= ", d->whilesym);
    named(U"%wuntil= ", d->untilsym);
    if (d->index)
        for (const CMPDOITER *i = d->iters; i; i = i->next) {
            named(U" %wstart=", i->start);
            named(U" %wTO=", i->to);
            named(U" %wBY=", i->by);
        }
    send(t);
    auto chain = [&](const char32_t *label, CMPOP *ops) {
        if (!ops) return;
        cmpTextAppend(t, reinterpret_cast<const QKChar *>(label), -1);
        send(t);
        operations(t, ctx, ops);
    };
    chain(U"DO WHILE:", d->whileops);
    chain(U"DO UNTIL:", d->untilops);
    if (d->index)
        for (const CMPDOITER *i = d->iters; i; i = i->next) {
            chain(U"DO start:", i->startops);
            chain(U"DO TO:", i->toops);
            chain(U"DO BY:", i->byops);
        }
}

void statement(CMPTEXT *t, GCMP *ctx, CMPSTMT *st) {
    header(t, ctx, st);
    doControl(t, ctx, st);
    operations(t, ctx, st->firstop);
}

// One of a statement's listings in the text buffer given, else in one made
// for the call on the compiler's error journal.
template <class Part> void onStatement(CMPTEXT *t, CMPSTMT *st, GCMP *ctx, Part part) {
    if (!st || !ctx || !ctx->cs) return;
    if (t) {
        part(t, ctx, st);
        return;
    }
    CMPTEXT *own = cmpTextGcmp(ctx);
    if (!own) return;
    part(own, ctx, st);
    cmpTextDestroy(own);
}

// Each function with a body, once: its head, its parameters, its statements
// (listed with its own compile state current and the program's state as the
// outer one, as while the body was parsed: the function table belongs to the
// outer state, and without it a call's name would be looked up in a fresh,
// empty table that then replaced the program's).
void functions(CMPTEXT *t, GCMP *ctx) {
    auto *tab = static_cast<CMPFUNCTAB *>(ctx->funcs);
    if (!tab) return;
    CMPSTATE *main = ctx->cs;
    CMPSTATE *outer = ctx->outer;
    for (int id = 1; id <= tab->count; id++) {
        CMPFUNC *f = cmpfun_byid(ctx, id);
        if (!f || !f->body || f->stored) continue;
        cmpTextAppend(t, f->result ? U"Function " : U"Subroutine ", -1);
        narrow(t, f->name, static_cast<size_t>(f->namelen));
        send(t);
        cmpTextAppend(t, U"( ", -1);
        for (int64_t i = 0; i < f->params.count; i++) {
            name(t, static_cast<const CMPSYM *>(f->params.items[i]));
            cmpTextAppend(t, i + 1 < f->params.count ? U", " : U" )", -1);
        }
        if (f->params.count == 0) cmpTextAppend(t, U" )", -1);
        send(t);
        CMPSTATE *b = f->body;
        ctx->cs = b;
        ctx->outer = outer ? outer : main;
        for (CMPSTMT *st = b->sthead && b->nstlists > 0 ? b->sthead[0] : nullptr; st; st = st->next)
            statement(t, ctx, st);
        ctx->cs = main;
        ctx->outer = outer;
    }
}

// An operation that makes an assignment line: it has operands and a result
// that is no compiler temporary.
bool listed(const CMPOP *op) {
    const CMPSYM *r = op->slot[0];
    return op->nargs > 0 && r && r->kind != 't' && op->code != 18;
}

}  // namespace

extern "C" {

void qkcmp_psts(QKCMP *obj, QKJournal *jnl) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs || cmpopt_hiddensrc(ctx->cs)) return;
    CMPTEXT *t = cmpTextGcmp(ctx);
    if (!t) return;
    if (jnl) cmpTextSetJnl(t, jnl);
    cmpTextAppend(t, U"Listing of Program Code", -1);
    send(t);
    CMPSTATE *cs = ctx->cs;
    for (int l = 0; cs->sthead && l < cs->nstlists; l++)
        for (CMPSTMT *st = cs->sthead[l]; st; st = st->next)
            if (st->kind != kComment && st->kind != kDeclaration) statement(t, ctx, st);
    functions(t, ctx);
    cmpTextDestroy(t);
}

void qkcmp_stsub(CMPTEXT *t, CMPSTMT *st, GCMP *ctx) { onStatement(t, st, ctx, header); }

void qkcmp_stsub2(CMPTEXT *t, CMPSTMT *st, GCMP *ctx) { onStatement(t, st, ctx, doControl); }

int qkcmp_listcode(QKCMP *obj, void *user, LineRoutine line) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs || !ctx->cs->sthead || ctx->cs->nstlists < 1 || !line) return 0;
    CMPLSTLINE rec{};
    for (CMPSTMT *st = ctx->cs->sthead[0]; st; st = st->next)
        for (CMPOP *op = st->firstop; op; op = op->next) {
            if (!listed(op)) continue;
            std::memset(rec.line, ' ', sizeof rec.line);
            const CMPSYM *r = op->slot[0];
            size_t n = cmpsprintf(rec.line, sizeof rec.line, U"%*hs = ", static_cast<int64_t>(r->namelen), r->name);
            rec.len = static_cast<int32_t>(n);
            cmpprintexpr(op, 0, &rec, ctx, st->firstop);
            if (rec.len < CMPLST_LINEMAX) rec.line[rec.len++] = ';';
            line(user, rec.line, rec.len);
        }
    return 0;
}

int qkcmp_pnam(QKCMP *, char *buf, const CMPSYM *sym) {
    if (!buf || !sym || !sym->name) return 0;
    constexpr size_t kRoom = 256;
    if (sym->flag5 & SYM_F5_NAMELIT) {
        char lit[kRoom + 1];
        const size_t n = cmpsprintf(lit, sizeof lit, U"%*v", static_cast<int64_t>(sym->namelen), sym->name);
        std::memcpy(buf, lit, n);
        return static_cast<int>(n);
    }
    const size_t n = sym->namelen < kRoom ? sym->namelen : kRoom;
    std::memcpy(buf, sym->name, n);
    return static_cast<int>(n);
}

}  // extern "C"
