// The error report of captured run-time errors (qkcmp_perr): for each error
// record of each thread the error line, "The statement was:" and the
// failing assignment rebuilt as source text in which every variable shows
// the value it had when the error happened.  The records walked go to the
// thread's free chain, so a second report without new errors writes
// nothing.  The limit counts reported statements: exactly that many are
// reported, then the closing pair of messages says how many were left out.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpops.h"
#include "base/cmptext.h"
#include "front/cmprun.h"
#include "front/qkcmpobj.h"
#include "runtime/cmperr.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmptrace.h"

extern "C" char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));

namespace {

constexpr int kDefaultLimit = 3001;
constexpr QKStatus kStnum = QKCMP_RTMSG(467);          // in statement number %li.
constexpr QKStatus kTooMany = QKCMP_RTMSG(466);        // %u errors not listed.
constexpr QKStatus kBadRc = QKCMP_RTMSG(471);          // No message found for return code %li

// Appends a status's message (with its arguments) to the buffer; nothing
// when it cannot be formatted.
void status(CMPTEXT *t, QKStatus code, ...) {
    QKChar buf[512];
    size_t written = 0;
    va_list ap;
    va_start(ap, code);
    QKStatus st = t->jnl ? t->jnl->statusToBuf(t->jnl, code, buf, sizeof buf / sizeof buf[0], &written, ap)
                         : QK_E_INVALIDARG;
    va_end(ap);
    if (!QK_FAILED(st) || st == QK_E_ROOM) cmpTextAppendString(t, buf, static_cast<int64_t>(written));
}

// The function whose body holds statement st, or null for the program.
CMPFUNC *owner(GCMP *ctx, const CMPSTMT *st) {
    auto *tab = static_cast<CMPFUNCTAB *>(ctx->funcs);
    for (CMPFUNC *f = tab ? tab->head : nullptr; f && st; f = f->next) {
        if (!f->body || f->body == ctx->cs || !f->body->sthead) continue;
        for (int l = 0; l < f->body->nstlists; l++)
            for (CMPSTMT *s = f->body->sthead[l]; s; s = s->next)
                if (s == st) return f;
    }
    return nullptr;
}

// Writes an operation of a failing statement as source text with the
// values the error record saved.
class Rebuilder {
public:
    Rebuilder(CMPTEXT *t, GCMP *ctx, CMPTHREAD *th, const CMPERRREC *rec, const std::vector<CMPOP *> &visited)
        : t_(t), ctx_(ctx), th_(th), rec_(rec), visited_(visited) {}

    void expr(CMPOP *op, int p) {
        const int code = op->code;
        const int n = op->nargs;
        const int ap = p < 0 ? -p : p;
        const CMPOTBL *a = code >= 0 && code < CMP_NOPCODES ? cmpoattr(code) : nullptr;
        switch (a ? a->cls : 0) {
        case 1:
            if (ap > 9) text("(");
            text(opname(code));
            arg(op->slot[1], op, 9, true);
            if (ap > 9) text(")");
            return;
        case 2: {
            const int c = cmpprecidence(code);
            int q = ap;
            if (c >= 10 && q >= 10) q = c + 1;
            const bool br = q > c || (q == c && (c > 7 || (c == 6 && p < 0)));
            if (br) text("(");
            if (code != 34) arg(op->slot[1], op, c, true);
            text(" " + opname(code) + " ");
            arg(op->slot[2], op, -c, true);
            if (br) text(")");
            return;
        }
        case 5:
            if (code == 8) {
                text("PUT (" + std::to_string(n) + " items) ");
                return;
            }
            text("CALL " + opname(code));
            if (n > 0) {
                text("(");
                for (int k = 1; k <= n; k++) {
                    if (k > 1) text(", ");
                    byexpr(op->slot[k], op, true);
                }
                text(")");
            }
            return;
        case 6: {
            if (code == 298 || code == 299) {
                text(name(op->slot[1]) + "[");
                for (int k = 2; k <= n; k++) {
                    if (k > 2) text(",");
                    byexpr(op->slot[k], op, false);
                }
                text("]");
            } else {
                text(name(op->slot[0]) + "[");
                const int from = code == 301 ? 2 : 1, to = code == 301 ? n : n - 1;
                for (int k = from; k <= to; k++) {
                    if (k > from) text(",");
                    byexpr(op->slot[k], op, false);
                }
                text("]=");
                byexpr(op->slot[code == 301 ? 1 : n], op, true);
            }
            return;
        }
        case 7:
            text(opname(code) + std::to_string(op->shift) + "(");
            for (int k = 1; k <= n; k++) {
                if (k > 1) text(",");
                byexpr(op->slot[k], op, false);
            }
            text(")");
            return;
        case 9:
            if (code == 3 || code == 4) {
                text(opname(code) + "(");
                arg(op->slot[1], op, 0, false);
                text(")");
            } else {
                arg(op->slot[1], op, p, true);
            }
            return;
        case 12:
            if (ap > 1) text("(");
            text("IF (");
            byexpr(op->slot[1], op, true);
            text(") THEN (");
            byexpr(op->slot[2], op, true);
            text(") ELSE (");
            byexpr(op->slot[3], op, true);
            text(")");
            if (ap > 1) text(")");
            return;
        default:
            text(opname(code) + "(");
            for (int k = 1; k <= n; k++) {
                if (k > 1) text(",");
                arg(op->slot[k], op, 0, false);
            }
            text(")");
            return;
        }
    }

private:
    void text(const std::string &s) { cmpTextAppendStringNarrow(t_, s.c_str(), static_cast<int64_t>(s.size())); }
    static std::string name(const CMPSYM *s) {
        return s && s->name ? std::string(s->name, static_cast<size_t>(s->namelen)) : std::string();
    }
    std::string opname(int code) const {
        char buf[64] = {0};
        const char *nm = cmponam(code, buf, ctx_);
        return nm ? nm : "?";
    }

    // The operation visited before consumer that computed temporary s.
    CMPOP *producer(const CMPSYM *s, const CMPOP *consumer) const {
        CMPOP *found = nullptr;
        for (CMPOP *o : visited_) {
            if (o == consumer) break;
            if (o->slot[0] == s) found = o;
        }
        return found;
    }

    // An operand: a temporary by the expression that computed it, anything
    // else by its value.
    void arg(CMPSYM *s, CMPOP *op, int p, bool paren) {
        if (!s) return;
        if (s->kind == 't') {
            if (CMPOP *q = producer(s, op)) expr(q, p);
            return;
        }
        value(s, paren);
    }
    // A temporary by its expression (precedence 0), else the value.
    void byexpr(CMPSYM *s, CMPOP *op, bool paren) {
        if (s && s->kind == 't') arg(s, op, 0, false);
        else value(s, paren);
    }

    void value(CMPSYM *s, bool paren) {
        if (!s || s->kind == 'a' || s->kind == 'm') return;
        // An object is named as written: its slot holds a handle, not a value.
        if (s->kind == 'f' || s->kind == 'i' || s->kind == 'o' || s->type == 'o') {
            text(name(s));
            return;
        }
        const bool lit = s->kind == 'l';
        if (!lit && paren) text("(");
        if (!lit && (s->type == 'n' || s->type == 'c')) text(name(s) + "=");
        const CMPERRVAL *saved = nullptr;
        for (int k = 0; k < rec_->count; k++)
            if (rec_->vals[k].sym == s) saved = &rec_->vals[k];
        const void *cur = !saved && cmp_pdvaddr ? cmp_pdvaddr(s, th_, 0) : nullptr;
        if (s->type == 'n') {
            if (saved) cmpTextAppendDouble(t_, saved->v.num);
            else if (cur) cmpTextAppendDouble(t_, *static_cast<const double *>(cur));
        } else if (s->type == 'c') {
            const X_STRING *x = saved ? saved->v.str : static_cast<const X_STRING *>(cur);
            text("\"" + (x && x->data && x->curlen > 0 ? std::string(x->data, static_cast<size_t>(x->curlen)) : "") + "\"");
        } else if (lit) {
            text(name(s));
        }
        if (!lit && paren) text(")");
    }

    CMPTEXT *t_;
    GCMP *ctx_;
    CMPTHREAD *th_;
    const CMPERRREC *rec_;
    const std::vector<CMPOP *> &visited_;
};

}  // namespace

namespace {

// The error line of one record; false when the statement part is not
// shown (no statement, or inside an encoded function).
bool errorline(CMPTEXT *t, GCMP *ctx, const CMPERRREC *rec) {
    QKStatus code = static_cast<QKStatus>(rec->code);
    int64_t arg = 0;
    if (code == 1 || code == CMPERR_HOST_INVARG) {
        code = QKCMP_RTERR_INVFUNCARG;
    } else if (code == CMPERR_HOST_MISSING) {
        code = QKCMP_RTERR_FUNCMISS;
    } else if (code >= CMPERR_HOST_INVARG + 1 && code <= CMPERR_HOST_INVARG + 10) {
        arg = static_cast<int64_t>(code - CMPERR_HOST_INVARG);
        code = QKCMP_RTERR_SPINVFUNCARG;
    }
    if (code == QKCMP_RTERR_SPINVFUNCARG) {
        status(t, code, static_cast<int>(arg));
    } else if (code == QKCMP_RTERR_RSEEDLARGE) {
        status(t, code, static_cast<int64_t>(CMPERR_NOELEM));
    } else {
        const size_t before = t->str->length;
        status(t, code);
        if (t->str->length == before) status(t, kBadRc, static_cast<int64_t>(code));
    }
    bool hidden = false;
    if (CMPFUNC *f = owner(ctx, rec->st)) {
        cmpTextAppendStringNarrow(t, " ", 1);
        status(t, QKCMP_FUNCERROR, static_cast<int64_t>(f->namelen), f->name);
        hidden = f->encoded != 0;
    }
    const bool shown = rec->st && !hidden;
    if (shown) {
        cmpTextAppendStringNarrow(t, " ", 1);
        status(t, kStnum, static_cast<int64_t>(rec->st->number));
    } else {
        cmpTextAppendStringNarrow(t, ".", 1);
    }
    cmpTextMessageToJnl(t, QK_LVL_ERROR);
    return shown;
}

// "The statement was:" and the rebuilt statement.
void statement(CMPTEXT *t, GCMP *ctx, CMPTHREAD *th, const CMPERRREC *rec) {
    // The lines under an error line belong to that message: a level (no
    // head) keeps them with the messages, apart from the program's output.
    status(t, QKCMP_STWAS);
    cmpTextMessageToJnl(t, QK_LVL_NOTE);
    const double n = rec->obs > 0 ? rec->obs : th->s && th->s->_n_ ? *th->s->_n_ : 0.0;
    cmpTextAppendStringNarrow(t, (std::to_string(std::isnan(n) ? 0 : static_cast<int64_t>(n)) + "     ").c_str(), -1);
    std::vector<CMPOP *> visited;
    CMPOP *from = rec->st->kind == 3 && rec->op ? rec->op : rec->st->firstop;
    bool reached = false;
    for (CMPOP *op = from; op; op = op->next) {
        visited.push_back(op);
        if (!rec->op || op == rec->op) reached = true;
        CMPSYM *r = op->slot[0];
        if (!r || (r->kind == 't' && op->next) || op->code == 10 || op->code == 11) continue;
        if (!reached) continue;
        const int code = op->code;
        if (code != 8 && code != 9 && (code < 300 || code > 302))
            cmpTextAppendStringNarrow(t, (std::string(r->name, static_cast<size_t>(r->namelen)) + "=").c_str(), -1);
        Rebuilder(t, ctx, th, rec, visited).expr(op, 0);
        break;
    }
    cmpTextMessageToJnl(t, QK_LVL_NOTE);
}

}  // namespace

extern "C" void qkcmp_perr(QKCMP *obj, int limit, QKJournal *jnl) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx) return;
    const int nthreads = ctx->nthreads > 0 ? ctx->nthreads : 1;
    bool any = false;
    for (int k = 0; k < nthreads && !any; k++) {
        CMPTHREAD *th = qkcmp_getthread(obj, k);
        any = th && th->m && cmperr_exec(th)->errhead;
    }
    if (!any) return;
    CMPTEXT *t = cmpTextGcmp(ctx);
    if (!t) return;
    if (jnl) cmpTextSetJnl(t, jnl);
    if (limit <= 0) limit = kDefaultLimit;
    int64_t reported = 0, left = 0;
    for (int k = 0; k < nthreads; k++) {
        CMPTHREAD *th = qkcmp_getthread(obj, k);
        CMPEXECERR *e = th && th->m ? cmperr_exec(th) : nullptr;
        // The error count is the last run's: a thread whose last run went
        // well may still hold the records of earlier runs.
        if (!e || !e->errhead) continue;
        if (!jnl) {
            QKJournal *own = th->jrnlst ? th->jrnlst : ctx->errjnl;
            if (!own) continue;
            cmpTextSetJnl(t, own);
            if (k > 0) cmpTextClear(t);
        }
        // Every record of the thread: the error count covers the last run
        // only, the records all runs since the last report.
        for (CMPERRREC *r = e->errhead; r; r = r->next) {
            if (reported >= limit) {
                left++;
                continue;
            }
            if (errorline(t, ctx, r)) statement(t, ctx, th, r);
            reported++;
        }
        // Errors past the records the thread could hold were only counted.
        left += e->nrecords - e->held;
        e->nrecords = 0;
        e->held = 0;
        // The records go to the free chain; the error count stays.
        e->errtail->next = e->errfree;
        e->errfree = e->errhead;
        e->errhead = e->errtail = nullptr;
        if (cmpTextCheckRC(t) != 0) cmpTextErrorToJnl(t, static_cast<QKStatus>(cmpTextCheckRC(t)));
        else cmpTextMessageToJnl(t, QK_LVL_ERROR);
        cmpTextClear(t);
    }
    if (left > 0 && cmpTextGetJnl(t)) {
        qklStatusToJnl(cmpTextGetJnl(t), QK_LVL_ERROR, QKCMP_MAXERR);
        qklStatusToJnl(cmpTextGetJnl(t), QK_LVL_ERROR, kTooMany, static_cast<unsigned>(left));
    }
    cmpTextDestroy(t);
}
