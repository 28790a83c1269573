// Run-time errors (CMPERR, CMPFUNCERR), their message lines, missing results
// and the per-thread missing-value tally.
//
// The message of an error is one line: the status text, for an error inside
// a called function " in function 'F'", then " in statement number N at line
// L column C." (or "." alone), followed by "       The statement was:" and
// a line with _N_, the source position and the statement.  At most the
// compile state's error limit (10) of them are written per run; the error
// that reaches the limit is followed by the "Maximum number of errors"
// warning.
#include "runtime/cmperr.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpcolumn.h"
#include "base/cmpsttext.h"
#include "qkexc.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmppdvaddr.h"

// Services of other run-time parts, reached weakly.
extern "C" {
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
CMPMAT *cmp_pdvmtrx(CMPSYM *sym, CMPTHREAD *t, int lag) __attribute__((weak));
uint64_t cmppdv_mati(CMPTHREAD *t, CMPSYM *sym, CMPSTMT *st, CMPOP *op) __attribute__((weak));
uint64_t cmppdv_matiquiet(CMPTHREAD *t, CMPSYM *sym, CMPOP *op) __attribute__((weak));
char *cmppdv_sync(CMPSYM *sym, CMPTHREAD *t, double *value, int direction) __attribute__((weak));
// The dictionary element store of generated code (CMPDINS).
int cmpqkg_dins(CMPTHREAD *t, CMPOP *op) __attribute__((weak));
// The statement printer: appends the statement (or its failing operation)
// to a wide line; the number of characters appended.
size_t cmpqkg_pstmttext(CMPTHREAD *t, CMPSTMT *st, CMPOP *op, QKChar *buf, size_t room) __attribute__((weak));
// The run-time error callback of the compiler, when the client gave one.
CMPERRCALLBACK cmperr_callback(GCMP *ctx) __attribute__((weak));
}

namespace {

constexpr size_t kLine = 256;    // a message line, in wide characters
// An error's message: at most three lines, each with its line feed.
constexpr size_t kReport = 3 * (kLine + 1);
// The floating-point conditions that guards of generated code deliver.
constexpr int kFpConditions = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;
constexpr int kStlocWidth = 21;  // the _N_ and position column of the statement line

double missing() {
    const uint64_t bits = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

GCMP *gcmpof(CMPTHREAD *t) { return t && t->ctx ? t->ctx->gcmp : nullptr; }

QKJournal *logof(CMPTHREAD *t) { return reinterpret_cast<QKJournal *>(t->jrnlog); }

// Position of a source word (line * 256 + column): the column is the low
// byte, so a line numbered below 0 (the first chunks a client pushes are
// numbered -2 and -1) keeps its column, not a negative remainder.
int64_t colof(int64_t pos) { return pos & 0xFF; }
int64_t lineof(int64_t pos) { return (pos - colof(pos)) / 256; }

// A wide line built piece by piece; a piece that cannot be formatted leaves
// the line as it was.  A message of several lines is built in one Line, its
// lines separated by line feeds (feed), and written as one text: the
// journal delivers its lines together, one write for the whole message.
// Each line holds at most kLine characters.
struct Line {
    QKChar buf[kReport + 1];
    size_t len = 0;
    size_t from = 0;  // where the current line begins

    // Room left on the current line.
    size_t room() const { return kLine - (len - from); }
    void status(QKJournal *jnl, QKStatus code, ...) {
        va_list ap;
        va_start(ap, code);
        size_t w = 0;
        QKChar tmp[kLine + 1];
        QKStatus rc = jnl && jnl->statusToBuf ? jnl->statusToBuf(jnl, code, tmp, kLine, &w, ap) : 1;
        va_end(ap);
        if (rc != 0 && w == 0) return;
        put(tmp, w);
    }
    void put(const QKChar *s, size_t n) {
        if (n > room()) n = room();
        std::memcpy(buf + len, s, n * sizeof(QKChar));
        len += n;
    }
    void put(const char *s) {
        for (; *s && room() > 0; s++) buf[len++] = static_cast<unsigned char>(*s);
    }
    void pad(size_t width, size_t minblanks) {
        const size_t col = len - from;
        size_t want = col + minblanks > width ? col + minblanks : width;
        while (len - from < want && room() > 0) buf[len++] = U' ';
    }
    // Ends the current line; the next piece starts a line of the same text.
    void feed() {
        buf[len++] = U'\n';
        from = len;
    }
    void write(QKJournal *jnl, int level, bool head) {
        static constexpr QKChar kFmt[] = U"%.*S";
        static constexpr QKChar kFmtHead[] = U"%1z%.*S";
        if (jnl) {
            if (head)
                qklMessageToJnl(jnl, level, kFmtHead, 7, static_cast<int64_t>(len), buf);
            else
                qklMessageToJnl(jnl, level, kFmt, 4, static_cast<int64_t>(len), buf);
        }
        len = from = 0;
    }
};

// The function the innermost frame names when the error is inside a called
// function: its name (NUL-terminated) and whether it is hidden.
const char *framefunc(CMPTHREAD *t, bool *hidden) {
    *hidden = false;
    STACK_TRACE *fr = t->stack_trace;
    if (!fr || !fr->prev || !fr->funcname) return nullptr;
    if (fr->func) *hidden = reinterpret_cast<CMPFUNC *>(fr->func)->encoded != 0;
    return fr->funcname;
}

bool isarray(const CMPSYM *s) { return s && (s->kind == 'a' || s->kind == 'm'); }

// The element of an array result that a failing operation names.  A
// subscript out of range is reported here, unless that is the error being
// raised (bounds): then it is not reported twice.
uint64_t elemindex(CMPTHREAD *t, CMPSYM *sym, CMPSTMT *st, CMPOP *op, bool bounds) {
    if (!isarray(sym) || !cmppdv_mati || !cmppdv_matiquiet) return CMPERR_NOELEM;
    return bounds ? cmppdv_matiquiet(t, sym, op) : cmppdv_mati(t, sym, st, op);
}

void blankfill(X_STRING *x, int64_t n) {
    if (x && x->data && n > 0) std::memset(x->data, ' ', static_cast<size_t>(n));
}

// A local of a running user function, or one of its parameters.
bool instack(const CMPSYM *s) { return s->pdv == 10 || s->pdv == 11; }

// The thread's matrix record of a matrix symbol; a user function's local
// temporary array has its record in the running call's frame.
CMPMAT *threadmat(CMPTHREAD *t, CMPSYM *sym) {
    if (!sym->value) return nullptr;
    if (instack(sym) && cmp_pdvmtrx) return cmp_pdvmtrx(sym, t, 0);
    return static_cast<CMPMAT *>(sym->value) + t->threadn;
}

// A matrix over C pointers (an array of pointers to numbers or to texts,
// double *pa[3], char *names[3]): its elements are addresses, which a
// missing value's bits would turn into one C cannot follow; such an element
// is made null, which reads as missing (or blank).
bool cpointers(const CMPSYM *s) {
    const auto *l = s->info ? static_cast<const CMPSTRUCTMEM *>(s->info->structlink) : nullptr;
    return l && l->ctype && (l->ctype->mod[0] & 0x08) && (l->ctype->mod[0] & 0x30);
}

void setmissing(const CMPSYM *s, double *at, double v) {
    if (cpointers(s)) std::memset(at, 0, sizeof *at);
    else *at = v;
}

// Sets a character value missing: varying length 0, fixed blanks.
void charmiss(X_STRING *x, CMPSYM *sym) {
    if (!x) return;
    if (sym->subtype == 128)
        x->curlen = 0;
    else
        blankfill(x, x->maxlen);
}

// Every element of an array or matrix missing (CMPFUNCERR's output
// arguments).
void allmissing(CMPTHREAD *t, CMPSYM *sym) {
    if (sym->kind == 'm') {
        CMPMAT *m = threadmat(t, sym);
        if (!m || !m->a) return;
        if (sym->type == 'c') {
            auto *xs = reinterpret_cast<X_STRING *>(m->a);
            for (uint64_t i = 0; i < m->n; i++) charmiss(&xs[i], sym);
        } else {
            for (uint64_t i = 0; i < m->n; i++) setmissing(sym, &m->a[i], missing());
        }
        return;
    }
    auto *arr = static_cast<CMPARRAY *>(sym->value);
    if (!arr || !arr->symlist || !cmp_pdvaddr) return;
    for (uint64_t i = 0; i < arr->n; i++) {
        CMPSYM *e = arr->symlist[i];
        if (!e) continue;
        char *a = cmp_pdvaddr(e, t, 0);
        if (!a) continue;
        if (sym->type == 'c')
            blankfill(reinterpret_cast<X_STRING *>(a), reinterpret_cast<X_STRING *>(a)->maxlen);
        else
            *reinterpret_cast<double *>(a) = missing();
    }
}

// Step 7 of CMPERR: an error record with the statement's operand values.
void capture(CMPTHREAD *t, CMPEXECERR *e, QKStatus code, int voffset, CMPSTMT *st, CMPOP *op) {
    QKPool *pool = e->pool;
    if (!pool) return;
    e->nrecords++;
    if (e->held >= CMPERR_MAX_HELD) return;
    // Each operand symbol once, with the operation and slot where it is
    // first read.  Kept in a list of this call's own: the symbols are the
    // program's, shared by every worker thread, so a mark written into them
    // here would be another thread's mark too.
    struct Operand {
        CMPOP *o;
        int i;
        CMPSYM *s;
    };
    // This runs inside generated code, where nothing may throw: a list that
    // memory runs out for keeps no record, as a pool that runs out does.
    std::vector<Operand> operands;
    try {
        for (CMPOP *o = st ? st->firstop : op; o; o = o->next) {
            // A shift operation's argument count is a mark (-1), not a count.
            for (int i = 1; i <= o->nargs && i <= static_cast<int>(o->nslots); i++) {
                CMPSYM *s = o->slot[i];
                if (!s || s->pdv == 0 || s->kind == 't' || isarray(s)) continue;
                bool seen = false;
                for (const Operand &x : operands) seen = seen || x.s == s;
                if (!seen) operands.push_back({o, i, s});
            }
            if (!st) break;
        }
    } catch (const std::bad_alloc &) {
        t->errflag = 1;
        return;
    }
    const int n = static_cast<int>(operands.size());
    // A record of the same size from the free chain, else a new one.
    CMPERRREC *r = nullptr;
    for (CMPERRREC **pp = &e->errfree; *pp; pp = &(*pp)->next) {
        if ((*pp)->room == n) {
            r = *pp;
            *pp = r->next;
            break;
        }
    }
    const size_t size = offsetof(CMPERRREC, vals) + sizeof(CMPERRVAL) * static_cast<size_t>(n > 0 ? n : 1);
    if (r) {
        std::memset(r, 0, size);
    } else {
        r = static_cast<CMPERRREC *>(pool->alloc(pool, size, QK_ZEROFILL));
        if (!r) {
            t->errflag = 1;
            return;
        }
        t->memuse += static_cast<long>(size);
    }
    r->room = static_cast<int16_t>(n);
    r->code = static_cast<int32_t>(code);
    r->st = st;
    r->op = op;
    int k = 0;
    for (const Operand &d : operands) {
        CMPOP *o = d.o;
        const int i = d.i;
        CMPSYM *s = d.s;
        CMPERRVAL &v = r->vals[k++];
        v.sym = s;
        int off = voffset < s->maxlag ? voffset : s->maxlag;
        if (i == 1 && (o->code == 20 || o->code == 21 || o->code == 22)) off = 0;
        char *a = cmp_pdvaddr ? cmp_pdvaddr(s, t, off) : nullptr;
        if (s->type == 'c') {
            auto *x = reinterpret_cast<X_STRING *>(a);
            const int64_t len = x && x->data ? x->curlen : 0;
            auto *c = static_cast<X_STRING *>(pool->alloc(pool, sizeof(X_STRING) + static_cast<size_t>(len) + 1, QK_ZEROFILL));
            if (!c) {
                t->errflag = 1;
                return;
            }
            c->data = reinterpret_cast<char *>(c + 1);
            if (len > 0) std::memcpy(c->data, x->data, static_cast<size_t>(len));
            c->maxlen = c->curlen = len;
            v.v.str = c;
        } else {
            v.v.num = a ? *reinterpret_cast<double *>(a) : missing();
        }
    }
    // The report comes after the runs, when _N_ has moved on: the record
    // keeps the run it belongs to.
    if (const double *nn = t->s ? t->s->_n_ : nullptr; nn && *nn >= 1 && *nn <= INT32_MAX)
        r->obs = static_cast<int32_t>(*nn);
    r->count = static_cast<int16_t>(k);
    if (e->errtail)
        e->errtail->next = r;
    else
        e->errhead = r;
    e->errtail = r;
    e->held++;
}

// Whether the operation is a division whose divisor reads 0.  A divisor
// whose value cannot be read counts as 0, and so does one that is a
// compiler temporary when temps_zero is set (its value may live in a C
// local of the generated function, out of the run time's reach).
bool zerodivisor(CMPTHREAD *t, const CMPOP *op, int voffset, bool temps_zero) {
    if (!op || op->code != 31) return false;
    CMPSYM *d = op->nargs >= 2 ? op->slot[2] : nullptr;
    if (temps_zero && d && d->kind == 't') return true;
    const char *a = d && cmp_pdvaddr ? cmp_pdvaddr(d, t, voffset) : nullptr;
    return !a || *reinterpret_cast<const double *>(a) == 0;
}

// A division of the statement (the given operation first) with a zero
// divisor.
bool dividesbyzero(CMPTHREAD *t, CMPSTMT *st, CMPOP *op, int voffset, bool temps_zero) {
    if (zerodivisor(t, op, voffset, temps_zero)) return true;
    for (CMPOP *o = st ? st->firstop : nullptr; o; o = o->next)
        if (o != op && zerodivisor(t, o, voffset, temps_zero)) return true;
    return false;
}

// The status of a floating-point condition that a guard of generated code
// caught.  The guard resumes with the condition's status flags still raised
// (no hardware exception is recorded for them): they tell the condition,
// and are cleared here.  Division by zero and overflow name themselves; an
// invalid operation is 0/0 (or infinity/infinity) when the statement divides
// by zero, else an operation on a value that is not a number.  Without
// flags (a report that did not come through a guard) the operation decides:
// a division by 0 is "Division by zero", anything else an overflow.
QKStatus fpcondition(CMPTHREAD *t, CMPSTMT *st, CMPOP *op, int voffset) {
    const int raised = std::fetestexcept(kFpConditions);
    std::feclearexcept(kFpConditions);
    if (raised & FE_DIVBYZERO) return QKCMP_RTERR_ZERODIVIDE;
    if (raised & FE_OVERFLOW) return QKCMP_RTERR_FPOVERFLOW;
    if (raised & FE_INVALID)
        return dividesbyzero(t, st, op, voffset, true) ? QKCMP_RTERR_ZERODIVIDE : QKCMP_RTERR_NAN;
    return zerodivisor(t, op, voffset, false) ? QKCMP_RTERR_ZERODIVIDE : QKCMP_RTERR_FPOVERFLOW;
}

// The run-time status of a hardware exception that the kernel's exception
// service recorded; other codes are already statuses of their own.
QKStatus hwcondition(QKStatus code) {
    switch (code) {
    case QKEXC_ACCESS:
    case QKEXC_STACK:
    case QKEXC_BUS: return QKCMP_RTERR_ACCVIO;
    case QKEXC_INTDIV: return QKCMP_RTERR_ZERODIVIDE;
    case QKEXC_ILLEGAL: return QKCMP_RTERR_ILLINST;
    case QKEXC_FLOAT: return QKCMP_RTERR_UNKNOWN;
    default: return code;
    }
}

// Derivative code (operations marked OP_F_DERCODE by the differentiator) follows
// the statement's value code.  When the value code fails, its derivatives
// are missing like the value: every derivative the statement stores is set
// missing.  Where the guard goes on to run the derivative code, the code
// stores its own results over these.  A failure the guard reports with one
// derivative operation other than the statement's last (a guard around each
// operation) leaves the other derivatives alone; a whole-statement guard
// reports with the statement's last operation.
void missderivatives(CMPTHREAD *t, int voffset, CMPSTMT *st, CMPOP *op) {
    if (!st || (op && (op->flags & OP_F_DERCODE) && op != st->lastop)) return;
    for (CMPOP *o = st->firstop; o; o = o->next)
        if ((o->flags & OP_F_DERCODE) && o->code != 18 && o->nargs > 0 && o->slot[0] && o->slot[0]->kind == 'd' &&
            o->slot[0]->type == 'n')
            setMissSym(t, voffset, nullptr, o->slot[0], CMPERR_NOELEM);
}

// A dictionary element store in a statement that failed: the entry under
// the key gets the missing value, as an array element does.  Left alone,
// the entry kept the value of an earlier store (the store was skipped) or
// an infinity (the store ran with the value of an operation that
// overflowed).  Only when every key part is a constant or a variable: a
// temporary key part may not have been worked out in this execution.
void missdictionary(CMPTHREAD *t, int voffset, CMPSTMT *st) {
    if (!st || !cmpqkg_dins) return;
    CMPOP *store = nullptr;
    for (CMPOP *o = st->firstop; o; o = o->next)
        if (o->code == 300 && !(o->flags & OP_F_DERCODE) && o->nargs >= 2 && o->slot[0] && o->slot[0]->type == 'o' &&
            o->slot[0]->subtype == 256)
            store = o;
    if (!store) return;
    CMPSYM *value = store->slot[store->nargs];
    if (!value || value->kind != 't' || (value->type != 'n' && value->type != 'c')) return;
    for (int i = 1; i < store->nargs; i++)
        if (!store->slot[i] || store->slot[i]->kind == 't') return;
    setMissSym(t, voffset, nullptr, value, CMPERR_NOELEM);
    cmpqkg_dins(t, store);
}

// Step 8 of CMPERR: the results; false when the tally is to be skipped.
// An element store (codes 300-302) whose subscript is out of range stores
// nothing: it makes no missing value to count.
bool storednothing(const CMPOP *store, uint64_t elem) {
    return store && store->code >= 300 && store->code <= 302 && elem == CMPERR_NOELEM;
}

// bounds: the error raised is a subscript out of range.
bool setresults(CMPTHREAD *t, int voffset, CMPSTMT *st, CMPOP *op, int rslts, bool bounds) {
    if (rslts == RSLTS_NONE) return false;
    if (rslts == RSLTS_ALL) {
        if (!st || st->lhs.count <= 0 || !st->lhs.items) return false;
        auto **syms = reinterpret_cast<CMPSYM **>(st->lhs.items);
        const uint64_t elem = elemindex(t, syms[0], st, st->lastop, bounds);
        for (int64_t i = 0; i < st->lhs.count; i++) setMissSym(t, voffset, st->lastop, syms[i], elem);
        missderivatives(t, voffset, st, op);
        missdictionary(t, voffset, st);
        return !(bounds && storednothing(st->lastop, elem));
    }
    uint64_t elem = CMPERR_NOELEM;
    if (op && op->slot[0]) setMissSym(t, voffset, op, op->slot[0], elem = elemindex(t, op->slot[0], st, op, bounds));
    missderivatives(t, voffset, st, op);
    missdictionary(t, voffset, st);
    return !(bounds && storednothing(op, elem));
}

// Writes the message lines of an error: `head` puts the message itself
// into the line; then, for an error inside a called function, " in function
// 'F'", the statement's number and place (or "." alone), and a line with
// _N_, the source position and the statement.
template <class Head> void printError(CMPTHREAD *t, Head head) {
    QKJournal *jnl = logof(t);
    GCMP *ctx = gcmpof(t);
    cmperr_heading(t);
    Line line;
    head(line, jnl);
    bool hidden = false;
    if (const char *fn = framefunc(t, &hidden)) {
        line.put(" ");
        line.status(jnl, QKCMP_FUNCERROR, static_cast<int64_t>(std::strlen(fn)), fn);
    }
    CMPSTMT *st = t->st;
    const CMPERRCALLBACK cb = cmperr_callback && ctx ? cmperr_callback(ctx) : nullptr;
    if (!st || cb || hidden) {
        line.put(".");
    } else {
        line.put(" ");
        if (const int64_t col = cmpstmt_column(st); col >= 0) {
            line.status(jnl, QKCMP_STERROR, static_cast<int64_t>(st->number), lineof(st->srcpos), col);
        } else {
            // A column past 254 that the statement did not keep: its line
            // alone, never a column that may be wrong.
            char at[96];
            std::snprintf(at, sizeof at, "in statement number %lld at line %lld.", static_cast<long long>(st->number),
                          static_cast<long long>(lineof(st->srcpos)));
            line.put(at);
        }
    }
    if (st && !hidden) {
        // The lines under the error line belong to that message: written
        // with it, as one text, they stay with the messages, apart from
        // PUT's output, and reach the log in one write.
        line.feed();
        line.status(jnl, QKCMP_STWAS);
        line.feed();
        if (cb) {
            line.put("          ");
        } else {
            const double n = t->s && t->s->_n_ ? *t->s->_n_ : 0.0;
            const int64_t nv = std::isnan(n) ? 0 : static_cast<int64_t>(n);
            if (const int64_t col = cmpstmt_column(st); col >= 0) {
                line.status(jnl, QKCMP_STLOC, nv, lineof(st->srcpos), col);
            } else {
                char at[64];
                std::snprintf(at, sizeof at, "%5lld     (%lld)", static_cast<long long>(nv),
                              static_cast<long long>(lineof(st->srcpos)));
                line.put(at);
            }
            line.pad(kStlocWidth, 2);
        }
        if (cmpqkg_pstmttext) {
            line.len += cmpqkg_pstmttext(t, st, t->oplist, line.buf + line.len, line.room());
        } else if (char text[kLine]; const size_t got = cmpqk_stparsedat(ctx, st, 0, text, sizeof text)) {
            // Without the statement printer: the statement as it was written
            // (as much as the line holds; read into the stack, since this
            // runs inside generated code, where nothing may throw).
            int64_t n = static_cast<int64_t>(got), i = 0;
            while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == ';' || text[n - 1] == '\n')) n--;
            while (i < n && (text[i] == ' ' || text[i] == '\n')) i++;
            for (; i < n && line.room() > 0; i++) {
                const char c = text[i];
                line.buf[line.len++] = (c == '\n' || c == '\r' || c == '\t') ? U' ' : static_cast<unsigned char>(c);
            }
        }
    }
    line.write(jnl, QK_LVL_ERROR, true);
    if (cb) cb(st, t->oplist, t);
}

// CMPERR's steps, the message written by `print` (given the status), and
// the error captured for the report only when `capturable` (a record keeps
// the status alone, so a message with arguments of its own is written).
template <class Print>
void raise(CMPTHREAD *t, QKStatus code, int voffset, CMPSTMT *st, CMPOP *op, int rslts, int missonly, Print print,
           bool capturable) {
    if (!t) return;
    // 1. The failing statement and operation.
    if (!op && st) op = st->firstop;
    t->st = st;
    t->oplist = op;
    // 2. Codes with a meaning of their own.
    if (code == QKCMP_RTERR_EXCEPTION) {
        code = hwcondition(static_cast<QKStatus>(t->exceptionCode));
        t->exceptionCode = 0;  // taken: a later condition must not see it again
        if (code == 0) code = fpcondition(t, st, op, voffset);
    }
    // A floating-point condition that a failing run-time routine raised on
    // its way is part of the failure reported here: it must not be
    // delivered again to the guard the routine ran in.
    std::feclearexcept(kFpConditions);
    if (code == CMPERR_HOST_SILENT || code == CMPERR_HOST_STOPPED) return;
    if (code == QKCMP_RTERR_MISSING || code == CMPERR_HOST_MISSING) missonly = 1;
    CMPOP *tallyop = op ? op : st ? st->lastop : nullptr;
    const bool bounds = code == QKCMP_RTERR_ARRBOUNDS;
    // 3. Outside generated code with a recovery point: the message only.
    const bool recover = t->incodestream != 0 && t->stack_trace && t->stack_trace->recovery_code;
    // A host function that wrote its own error: it counts as the run's
    // error, as one the run writes does (5), and that is all.
    if (code == CMPERR_HOST_REPORTED) {
        if (!recover) return;
        if (CMPEXECERR *e = t->m ? cmperr_exec(t) : nullptr) e->nerrors++;
        if (t->s && t->s->_error_) *t->s->_error_ = 1;
        return;
    }
    if (!recover) {
        print(code);
        if (setresults(t, voffset, st, op, rslts, bounds)) cmpqkg_exmiss(t, st, tallyop);
        return;
    }
    // 4. Operations on missing values: no message.
    if (missonly) {
        if (setresults(t, voffset, st, op, rslts, bounds)) cmpqkg_exmiss(t, st, tallyop);
        return;
    }
    CMPEXECERR *e = t->m ? cmperr_exec(t) : nullptr;
    // 5. The same statement and operation as the last error record of this
    // run: reported.  The records outlive the run (they wait for the error
    // report), so a record of an earlier run is no repeat: this run's error
    // count is still 0 then, and its error must count and be kept.
    const bool repeat = e && e->nerrors > 0 && e->errtail && st && op && e->errtail->st == st && e->errtail->op == op;
    if (!repeat) {
        if (e) e->nerrors++;
        if (t->s && t->s->_error_) *t->s->_error_ = 1;
        // 6. Message, capture or silence.
        const int q = t->op ? t->op[CMP_OPT_QUIET] : 0;
        const int c = t->op ? t->op[CMP_OPT_QUIETEXC] : 0;
        const bool link = code == QKCMP_RTERR_LINKDEPTH;
        if (q != 0 && !link && (c == 0 || q >= 2)) {
            // quiet
        } else if (c != 0 && op && capturable) {
            if (e) capture(t, e, code, voffset, st, op);
        } else if (q != 0 && !link) {
            // quiet
        } else {
            GCMP *ctx = gcmpof(t);
            const int limit = ctx && ctx->cs ? ctx->cs->wordten : 10;
            const int count = e ? e->nerrors : 1;
            if (count <= limit) {
                print(code);
                if (count == limit && t->jrnlog) qklStatusToJnl(logof(t), QK_LVL_WARNING, QKCMP_MAXERR);
            }
            // A step that lists its errors after the run keeps their records too.
            if (e && e->keeprecords && op && capturable) capture(t, e, code, voffset, st, op);
        }
    }
    // 8-9. Results and tally.
    if (setresults(t, voffset, st, op, rslts, bounds)) cmpqkg_exmiss(t, st, tallyop);
}

// The tally keeps its places in the order first met (the report lists them
// so).  A program whose statements all meet missing values has one place
// per statement: past kIndexFrom places they are also found through an
// open-addressed table of the thread's pool (a pointer per slot, at most
// half full), so that counting stays constant time a place.
struct TallyIndex {
    uint64_t mask;  // slots - 1, a power of two less one
    uint64_t used;
    CMPTALLY *slot[1];
};
constexpr int64_t kIndexFrom = 16;

uint64_t tallyhash(int64_t stnum, int64_t pos) {
    uint64_t h = static_cast<uint64_t>(stnum) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(pos) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 29);
}

// A table of the given slots (a power of two), every place of the list in
// it; null when the pool has no room (the list is then searched).
TallyIndex *maketally(CMPEXECERR *e, uint64_t slots) {
    if (!e->pool) return nullptr;
    const size_t bytes = sizeof(TallyIndex) + (slots - 1) * sizeof(CMPTALLY *);
    auto *ix = static_cast<TallyIndex *>(e->pool->alloc(e->pool, bytes, QK_ZEROFILL));
    if (!ix) return nullptr;
    ix->mask = slots - 1;
    ix->used = 0;
    for (CMPTALLY *m = e->misshead; m; m = m->next) {
        uint64_t i = tallyhash(m->stnum, m->srcpos) & ix->mask;
        while (ix->slot[i]) i = (i + 1) & ix->mask;
        ix->slot[i] = m;
        ix->used++;
    }
    return ix;
}

void indextally(CMPEXECERR *e, CMPTALLY *m) {
    auto *ix = static_cast<TallyIndex *>(e->missindex);
    if ((ix->used + 1) * 2 > ix->mask + 1) {
        // Grown (the new place is on the list already, so the new table holds it).
        TallyIndex *bigger = maketally(e, (ix->mask + 1) * 2);
        cmperr_tallyunindex(e);
        e->missindex = bigger;
        return;
    }
    uint64_t i = tallyhash(m->stnum, m->srcpos) & ix->mask;
    while (ix->slot[i]) i = (i + 1) & ix->mask;
    ix->slot[i] = m;
    ix->used++;
}

CMPTALLY *findtally(CMPEXECERR *e, int64_t stnum, int64_t pos) {
    if (auto *ix = static_cast<TallyIndex *>(e->missindex)) {
        for (uint64_t i = tallyhash(stnum, pos) & ix->mask; CMPTALLY *m = ix->slot[i]; i = (i + 1) & ix->mask)
            if (m->stnum == stnum && m->srcpos == pos) return m;
        return nullptr;
    }
    int64_t n = 0;
    for (CMPTALLY *m = e->misshead; m; m = m->next, n++)
        if (m->stnum == stnum && m->srcpos == pos) return m;
    if (n >= kIndexFrom) {
        uint64_t slots = 64;
        while (slots < 4 * static_cast<uint64_t>(n + 1)) slots *= 2;
        e->missindex = maketally(e, slots);
    }
    return nullptr;
}

}  // namespace

extern "C" {

void cmperr_heading(CMPTHREAD *t) {
    CMPEXECERR *e = t && t->m ? cmperr_exec(t) : nullptr;
    if (!e || !e->heading[0]) return;
    if (QKJournal *jnl = logof(t)) {
        static constexpr QKChar kFmt[] = U"%1z%.*hs";
        qklMessageToJnl(jnl, QK_LVL_ERROR, kFmt, 8, static_cast<int64_t>(strnlen(e->heading, sizeof e->heading)),
                        e->heading);
    }
    e->heading[0] = 0;
}

void printExceptionError(CMPTHREAD *t, QKStatus code, int64_t arg) {
    if (!t) return;
    if (code == CMPERR_HOST_MISSING) {
        code = QKCMP_RTERR_FUNCMISS;
    } else if (code == CMPERR_HOST_INVARG) {
        code = QKCMP_RTERR_INVFUNCARG;
    } else if (code >= CMPERR_HOST_INVARG + 1 && code <= CMPERR_HOST_INVARG + 10) {
        arg = static_cast<int64_t>(code - CMPERR_HOST_INVARG);
        code = QKCMP_RTERR_SPINVFUNCARG;
    }
    if (code == QKCMP_RTERR_RSEEDLARGE) arg = static_cast<int64_t>(CMPERR_NOELEM);
    printError(t, [&](Line &line, QKJournal *jnl) {
        if (code == QKCMP_RTERR_SPINVFUNCARG)
            line.status(jnl, code, static_cast<int>(arg));
        else
            line.status(jnl, code, arg);
    });
}

void printExceptionErrorProc(CMPTHREAD *t) { printExceptionError(t, QKCMP_RTERR_PROCFUNC, 0); }

void setMissSym(CMPTHREAD *t, int voffset, CMPOP *op, CMPSYM *sym, uint64_t elem) {
    if (!t || !sym) return;
    bool zero = false;
    if (op) switch (op->code) {
        case 5: case 14: case 16: case 21: case 377: case 378: case 379: case 383: zero = true; break;
        default: break;
    }
    const double v = zero ? 0.0 : missing();
    if (sym->kind == 'o') return;
    const bool haselem = elem != CMPERR_NOELEM;
    if (sym->type != 'c') {
        if (sym->kind == 'm') {
            if (!haselem) return;
            CMPMAT *m = threadmat(t, sym);
            if (m && m->a && elem < m->n) setmissing(sym, &m->a[elem], v);
        } else if (sym->kind == 'a') {
            if (!haselem) return;
            auto *arr = static_cast<CMPARRAY *>(sym->value);
            if (!arr || !arr->symlist || elem >= arr->n || !cmp_pdvaddr) return;
            if (char *a = cmp_pdvaddr(arr->symlist[elem], t, 0)) *reinterpret_cast<double *>(a) = v;
        } else if (cmp_pdvaddr) {
            if (char *a = cmp_pdvaddr(sym, t, voffset)) *reinterpret_cast<double *>(a) = v;
        }
    } else {
        if (sym->kind == 'm') {
            if (!haselem) return;
            CMPMAT *m = threadmat(t, sym);
            if (m && m->a && elem < m->n) charmiss(reinterpret_cast<X_STRING *>(m->a) + elem, sym);
        } else if (sym->kind == 'a') {
            if (!haselem) return;
            auto *arr = static_cast<CMPARRAY *>(sym->value);
            if (!arr || !arr->symlist || elem >= arr->n || !cmp_pdvaddr) return;
            auto *x = reinterpret_cast<X_STRING *>(cmp_pdvaddr(arr->symlist[elem], t, 0));
            if (x) blankfill(x, x->maxlen);
        } else if (cmp_pdvaddr) {
            charmiss(reinterpret_cast<X_STRING *>(cmp_pdvaddr(sym, t, voffset)), sym);
        }
    }
    if ((sym->flag3 & SYM_F3_STRUCT) && cmppdv_sync && cmp_pdvaddr)
        cmppdv_sync(sym, t, reinterpret_cast<double *>(cmp_pdvaddr(sym, t, voffset)), 1);
}

CMPTALLY *cmpqkg_exmiss(CMPTHREAD *t, CMPSTMT *st, CMPOP *op) {
    if (!t || !t->m) return nullptr;
    CMPEXECERR *e = cmperr_exec(t);
    e->misstotal++;
    if (t->op && t->op[CMP_OPT_QUIET]) return nullptr;
    const int64_t stnum = st ? st->number : 0;
    // The place with its true column (cmpcolumn.h), so that two places past
    // column 254 of one line are told apart.
    const int64_t pos = op ? cmp_placeword(op->srcpos, op->widecol)
                      : st ? cmp_placeword(st->srcpos, cmpstmt_widecol(st))
                           : 0;
    if (CMPTALLY *m = findtally(e, stnum, pos)) {
        if (!t->errflag) m->count++;
        return m;
    }
    CMPTALLY *m = e->missfree;
    if (m) {
        e->missfree = m->next;
    } else {
        constexpr size_t kBlock = 512;
        constexpr int kPer = static_cast<int>(kBlock / sizeof(CMPTALLY));
        auto *blk = e->pool ? static_cast<CMPTALLY *>(e->pool->alloc(e->pool, kBlock, QK_ZEROFILL)) : nullptr;
        if (!blk) {
            t->errflag = 1;
            return nullptr;
        }
        t->memuse += static_cast<long>(kBlock);
        for (int i = 1; i < kPer; i++) {
            blk[i].next = e->missfree;
            e->missfree = &blk[i];
        }
        m = &blk[0];
    }
    *m = CMPTALLY{nullptr, stnum, pos, 0};
    if (e->misstail)
        e->misstail->next = m;
    else
        e->misshead = m;
    e->misstail = m;
    if (e->missindex) indextally(e, m);
    if (!t->errflag) m->count++;
    return m;
}

void cmperr_tallyunindex(CMPEXECERR *e) {
    if (!e || !e->missindex) return;
    if (e->pool) e->pool->free(e->pool, e->missindex);
    e->missindex = nullptr;
}

void cmperr_tallyreset(CMPTHREAD *t) {
    if (!t || !t->m) return;
    CMPEXECERR *e = cmperr_exec(t);
    cmperr_tallyunindex(e);
    if (e->misshead) {
        e->misstail->next = e->missfree;
        e->missfree = e->misshead;
    }
    e->misshead = e->misstail = nullptr;
    e->misstotal = 0;
}

void cmpqkg_err(CMPTHREAD *t, QKStatus code, int voffset, CMPSTMT *st, CMPOP *op, int rslts, int missonly) {
    raise(t, code, voffset, st, op, rslts, missonly, [t](QKStatus c) { printExceptionError(t, c, 0); }, true);
}

void cmpqkg_errsite(CMPTHREAD *t, const CMPERRSITES *table, int n) {
    if (!table || n < 0 || n >= table->count) return;
    const CMPERRSITE &e = table->sites[n];
    cmpqkg_err(t, e.code, e.voffset, e.st, e.op, e.rslts, e.missonly);
}

void cmpqkg_argerr(CMPTHREAD *t, QKStatus code, int voffset, CMPSTMT *st, CMPOP *op, int rslts, int arg,
                   int64_t namelen, const char *name, int bound) {
    const auto print = [&](QKStatus c) {
        printError(t, [&](Line &line, QKJournal *jnl) {
            line.status(jnl, c, arg, namelen, name, bound);
            // The place follows the message: its own full stop goes.
            if (line.len > 0 && line.buf[line.len - 1] == U'.') line.len--;
        });
    };
    raise(t, code, voffset, st, op, rslts, 0, print, false);
}

void cmpqkg_instferr(void *func, CMPSTMT *st, CMPOP *op, GCMP *, CMPTHREAD *t, int voffset) {
    if (!t) return;
    if (!op && st) op = st->firstop;
    t->st = st;
    t->oplist = op;
    // The error counts among the run's errors and sets _ERROR_ like any
    // other run-time error.
    if (CMPEXECERR *e = t->m ? cmperr_exec(t) : nullptr) e->nerrors++;
    if (t->s && t->s->_error_) *t->s->_error_ = 1;
    if (t->fbrg_rc == CMP_FBRG_EXCEPTION)
        printExceptionError(t, hwcondition(static_cast<QKStatus>(t->exceptionCode)), 0);
    else
        printExceptionErrorProc(t);
    auto *f = static_cast<CMPFUNC *>(func);
    if (f && op && f->params.items) {
        for (int64_t i = 0; i < f->params.count && i < op->nargs; i++) {
            auto *formal = static_cast<CMPSYM *>(f->params.items[i]);
            CMPSYM *actual = op->slot[i + 1];
            if (!formal || !actual || !(formal->flag3 & SYM_F3_OUTARGS) || actual->kind == 'o') continue;
            if (isarray(actual)) {
                allmissing(t, actual);
            } else if (cmp_pdvaddr) {
                char *a = cmp_pdvaddr(actual, t, voffset);
                if (!a) continue;
                if (actual->type != 'c') {
                    *reinterpret_cast<double *>(a) = missing();
                } else {
                    auto *x = reinterpret_cast<X_STRING *>(a);
                    if (actual->subtype == 128) {
                        x->curlen = 0;
                    } else if (x->data && x->maxlen > 0) {
                        blankfill(x, x->maxlen - 1);
                        x->data[x->maxlen - 1] = '.';
                    }
                }
            }
            if ((actual->flag3 & SYM_F3_STRUCT) && cmppdv_sync && cmp_pdvaddr)
                cmppdv_sync(actual, t, reinterpret_cast<double *>(cmp_pdvaddr(actual, t, voffset)), 1);
        }
    }
    cmpqkg_exmiss(t, st, op ? op : st ? st->lastop : nullptr);
}

}  // extern "C"
