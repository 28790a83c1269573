// Program listings of a parsed program: the assignments as parsed
// (qkcmp_pprg, qkcmp_pprg_log) and the symbol table (qkcmp_psbt), whose
// lines end with the dependency sets of the last dataflow analysis.  Every line goes to a
// journal through a text buffer as one note.  The listings read the program
// graph and never change it.
#include <cstring>
#include <string>

#include "base/cmpnode.h"
#include "base/cmptext.h"
#include "front/cmpoptions.h"
#include "front/qkcmpobj.h"
#include "listing/cmplistder.h"
#include "runtime/cmptrace.h"

namespace {

typedef void (*StmtRoutine)(QKCMP *obj, void *user, CMPLSTLINE *rec);

constexpr uint16_t kAssignment = 1;

// An operation that makes a line: it has operands and a result that is no
// compiler temporary.
bool listed(const CMPOP *op) {
    const CMPSYM *r = op->slot[0];
    return op->nargs > 0 && r && r->kind != 't' && op->code != 18;
}

// Rewrites rec's line with the assignment op: "name = " at the start
// column, the right-hand side, and ";" when there is room.
void assignment(CMPOP *op, CMPOP *first, CMPLSTLINE *rec, GCMP *ctx) {
    std::memset(rec->line, ' ', sizeof rec->line);
    const CMPSYM *r = op->slot[0];
    char head[CMPLST_LINEMAX];
    size_t n = cmpsprintf(head, sizeof head, U"%*hs = ", static_cast<int64_t>(r->namelen), r->name);
    const size_t start = rec->startcol > 0 ? static_cast<size_t>(rec->startcol) : 0;
    if (start + n > sizeof rec->line) n = sizeof rec->line - start;
    std::memcpy(rec->line + start, head, n);
    rec->len = static_cast<int32_t>(start + n);
    cmpprintexpr(op, 0, rec, ctx, first);
    if (rec->len < CMPLST_LINEMAX) rec->line[rec->len++] = ';';
}

void append(CMPTEXT *t, const char *s, size_t n) { cmpTextAppendStringNarrow(t, s, static_cast<int64_t>(n)); }
void append(CMPTEXT *t, const std::string &s) { append(t, s.data(), s.size()); }

std::string name(const CMPSYM *s) { return s && s->name ? std::string(s->name, s->namelen) : std::string(); }

// The flag words of the symbol table, in listing order.
struct FlagWord {
    int byte;
    uint8_t bit;
    const char *word;
};
constexpr FlagWord kFlagWords[] = {
    {0, 0x80, "Def"}, {0, 0x40, "Ref"}, {1, 0x40, "RefX"}, {0, 0x10, "Data"}, {0, 0x20, "Proc"},
    {0, 0x08, "Ret"}, {0, 0x02, "NoDS"}, {0, 0x04, "Drop"}, {1, 0x80, "Special"}, {0, 0x01, "Genned"},
    {1, 0x08, "Complex"}, {2, 0x80, "Der"}, {1, 0x20, "Lag"}, {1, 0x10, "Fixed"}, {1, 0x04, "Instrument"},
    {2, 0x20, "Ignore"}, {3, 0x80, "User1"}, {3, 0x40, "User2"}, {3, 0x20, "User3"}, {3, 0x10, "User4"},
    {3, 0x08, "User5"}, {3, 0x04, "User6"}, {3, 0x02, "User7"}, {3, 0x01, "User8"},
};

std::string number(const char *fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

void symbolline(CMPTEXT *t, CMPSTATE *cs, CMPSYM *s) {
    append(t, "Symbol: " + name(s));
    append(t, std::string(" ") + s->kind + " ");
    append(t, std::string(" ") + s->type + " ");
    if (s->listno != 0) append(t, " " + std::to_string(s->listno) + " ");
    if (s->ninit != 0) append(t, " " + std::to_string(s->ninit) + " ");
    if (s->flag1 || s->flag2 || s->flag3 || s->flag4)
        for (const FlagWord &f : kFlagWords)
            if (s->flag[f.byte] & f.bit) append(t, std::string(f.word) + " ");
    if (const CMPSYMI *i = s->info) {
        if (i->label && i->labellen > 0) append(t, " label=" + std::string(i->label, static_cast<size_t>(i->labellen)));
        if (s->type == 'n' && s->ninit > 0 && i->initvals &&
            i->initlen >= static_cast<int64_t>(sizeof(double)) * s->ninit) {
            append(t, " initalval=");
            for (int32_t k = 0; k < s->ninit; k++)
                append(t, number("%g ", static_cast<const double *>(i->initvals)[k]));
        }
        if (const CMPSYME *e = i->est) {
            char buf[160];
            std::snprintf(buf, sizeof buf, " estimate: val=%g, stderr=%g, t=%g, n=%li", e->value, e->std, e->t,
                          static_cast<long>(e->n));
            append(t, buf);
            if (e->type[0] != ' ') append(t, std::string(", type=") + e->type[0]);
        }
    }
    if (const CMPLAGREC *l = s->lag) {
        if (l->assigned) append(t, " (assigned)");
        if (const CMPLAGINFO *li = l->info) {
            append(t, " lag: leng=" + std::to_string(li->laglen) + " maxused=" + std::to_string(li->maxused));
            if (li->exec) append(t, " exec");
            if (li->passcount > 1) append(t, " npass=" + std::to_string(li->passcount));
            if (li->maxused > 0) {
                char buf[32];
                std::snprintf(buf, sizeof buf, " list=%lx", static_cast<unsigned long>(li->lagset[0]));
                append(t, buf);
            }
        }
    }
    cmplist_depsets(t, cs, s);
    append(t, ".");
    cmpTextMessageToJnl(t, QK_LVL_NOTE);
}

}  // namespace

extern "C" {

void qkcmp_pprg(QKCMP *obj, StmtRoutine routine, void *user) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs || !ctx->cs->sthead || !routine || cmpopt_hiddensrc(ctx->cs)) return;
    CMPLSTLINE rec{};
    for (int l = 0; l < ctx->cs->nstlists; l++)
        for (CMPSTMT *st = ctx->cs->sthead[l]; st; st = st->next) {
            if (st->kind != kAssignment) continue;
            rec.startcol = 0;
            rec.stnum = st->number;
            for (CMPOP *op = st->firstop; op; op = op->next)
                if (listed(op)) assignment(op, st->firstop, &rec, ctx);
            routine(obj, user, &rec);
        }
}

// An entry clients of older builds call around a listing; it has nothing
// left to do.
void cmp_prncmtst(void) {}

void qkcmp_pprg_callback(QKCMP *, void *user, CMPLSTLINE *rec) {
    auto *t = static_cast<CMPTEXT *>(user);
    if (!t || !rec) return;
    cmpTextAppend(t, U"|  %i  |   ", -1, static_cast<int>(rec->stnum));
    append(t, rec->line, static_cast<size_t>(rec->len > 0 ? rec->len : 0));
    cmpTextMessageToJnl(t, QK_LVL_NOTE);
}

void qkcmp_pprg_log(QKCMP *obj, QKJournal *jnl) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || cmpopt_hiddensrc(ctx->cs)) return;
    CMPTEXT *t = cmpTextGcmp(ctx);
    if (!t) return;
    if (jnl) cmpTextSetJnl(t, jnl);
    append(t, std::string("| STMT |   Statements as parsed "));
    cmpTextMessageToJnl(t, QK_LVL_NOTE);
    qkcmp_pprg(obj, qkcmp_pprg_callback, t);
    cmpTextDestroy(t);
}

void qkcmp_psbt(QKCMP *obj, QKJournal *jnl) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs) return;
    CMPTEXT *t = cmpTextGcmp(ctx);
    if (!t) return;
    if (jnl) cmpTextSetJnl(t, jnl);
    for (CMPSYM *s = ctx->cs->var_head; s; s = s->chain) symbolline(t, ctx->cs, s);
    cmpTextDestroy(t);
}

}  // extern "C"
