// Calls of a user FUNCTION or SUBROUTINE written before its definition.
//
// A call is typed when it is parsed: its arguments converted to the types
// of the parameters, its result given the function's type.  A call of a
// function that is not defined yet has nothing to be typed by: the parser
// marks it (CMPOP_F2_FORWARD), takes its result for a number and leaves its
// arguments as written.  Once the parse has every definition, each marked
// call is typed as a call written after the definition would have been:
// resolve_user converts and checks its arguments (the conversions go in
// front of the call, the messages are the same), and a character result
// goes where the parse sent the number it assumed:
//   - into a conversion to character (an assignment to a character
//     variable, an operand wanting characters): the call writes the
//     conversion's target itself, the conversion goes;
//   - into a numeric use: the call writes a character temporary, converted
//     to the number the use reads, with the note a call after the
//     definition gives.
// A new variable the call assigns stays untyped until then and takes the
// function's type; one that a statement before the definition reads (and
// so types numeric) receives the converted characters, with the note.
// Calls inside FUNCTION and SUBROUTINE bodies are not marked: a body's
// parse state is given back when the body ends.  The parser suppressed
// the notes of converting the assumed number (cmptype.cpp); they are
// written here when the function does return a number.
#include <cstring>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpname.h"
#include "base/cmpops.h"
#include "base/cmppare.h"
#include "front/cmpcust.h"
#include "front/cmpexpr.h"
#include "runtime/cmpfunc.h"

namespace {

constexpr int kMoveNum = 1, kMoveNumToChar = 3, kMoveCharToNum = 4;

template <class... A>
void report(GCMP *ctx, int level, QKStatus code, A... a) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, level, code, a...);
}

bool reads(const CMPOP *o, const CMPSYM *s, int *argno) {
    for (int k = 1; k <= o->nargs && k <= static_cast<int>(o->nslots); k++)
        if (o->slot[k] == s) {
            if (argno) *argno = k;
            return true;
        }
    return false;
}

// The first operation after `from` that reads s before s is written again,
// and the argument it reads it as; null when none.
CMPOP *firstUse(CMPOP *from, const CMPSYM *s, int *argno) {
    for (CMPOP *o = from ? from->next : nullptr; o; o = o->next) {
        if (reads(o, s, argno)) return o;
        if (o->nslots >= 1 && o->slot[0] == s) return nullptr;
    }
    return nullptr;
}

// Replaces the reads of `from` by `to` in the operations after `after`,
// until `from` is written again.
void replaceUses(CMPOP *after, const CMPSYM *from, CMPSYM *to) {
    for (CMPOP *o = after ? after->next : nullptr; o; o = o->next) {
        for (int k = 1; k <= o->nargs && k <= static_cast<int>(o->nslots); k++)
            if (o->slot[k] == from) o->slot[k] = to;
        if (o->nslots >= 1 && o->slot[0] == from) return;
    }
}

void unlink(CMPSTMT *st, CMPOP *op) {
    CMPOP *prev = nullptr;
    for (CMPOP *o = st->firstop; o && o != op; o = o->next) prev = o;
    if (prev) prev->next = op->next;
    else st->firstop = op->next;
    if (st->lastop == op) st->lastop = prev;
    op->next = nullptr;
}

void insertAfter(CMPSTMT *st, CMPOP *at, CMPOP *op) {
    op->next = at->next;
    at->next = op;
    if (st->lastop == at) st->lastop = op;
}

void assigned(CMPSYM *s) {
    s->flag1 |= SYM_F1_DEF;
    s->flag5 |= SYM_F5_ASSIGNED;
}

const char *opname(int code, char *buf, GCMP *ctx) { return cmponam(code, buf, ctx); }

// Gives a variable the parse left untyped the function's type: characters
// of the result's length, or a number of the default width.
void settype(CMPSYM *s, char type, int64_t L, GCMP *ctx) {
    s->type = type;
    if (type == 'c') {
        s->subtype = CMP_SUB_CHAR;
        if (s->size <= 0) s->size = s->maxchars = L;
    } else {
        s->subtype = CMP_SUB_NUM;
        if (s->size <= 0) s->size = ctx->cs->defwidth > 0 ? ctx->cs->defwidth : 8;
    }
}

// The arguments: resolve_user with the operations it makes caught, then
// put in front of the call.
void typeArguments(CMPSTMT *st, CMPOP *prev, CMPOP *op, GCMP *ctx) {
    CMPACTST *as = cmpactst(ctx->cs);
    if (!as) return;
    CMPOP *head = as->ophead, *tail = as->optail;
    CMPARG *argtail = as->argtail;
    as->ophead = as->optail = nullptr;
    as->argtail = nullptr;
    CMPBUILD br{};
    br.code = op->code;
    br.cls = -1;
    br.count = op->nargs;
    br.srcpos = op->srcpos;
    br.widecol = op->widecol;
    resolve_user(op, &br, ctx);
    if (as->ophead) {
        as->optail->next = op;
        if (prev) prev->next = as->ophead;
        else st->firstop = as->ophead;
    }
    as->ophead = head;
    as->optail = tail;
    as->argtail = argtail;
}

// The result of a function that returns characters, which the parse took
// for a number.
void characterResult(CMPSTMT *st, CMPOP *op, CMPFUNC *f, GCMP *ctx) {
    CMPSYM *r = op->slot[0];
    if (!r || r->type == 'c') return;
    bool varying = false;
    for (int k = 1; k <= op->nargs && k <= static_cast<int>(op->nslots); k++)
        if (op->slot[k] && op->slot[k]->type == 'c' && op->slot[k]->subtype == CMP_SUB_VCHAR) varying = true;
    const int64_t L = f->result && f->result->size > 0 ? f->result->size : r->size > 0 ? r->size : 8;
    if (r->type == ' ') {
        // A variable the call writes, left untyped by the parse.
        settype(r, 'c', L, ctx);
        return;
    }
    int argno = 0;
    CMPOP *use = r->kind == 't' ? firstUse(op, r, &argno) : nullptr;
    if (use && use->code == kMoveNum && use->slot[1] == r && use->slot[0] && use->slot[0]->kind != 't') {
        // The assignment of the result to a variable.
        CMPSYM *d = use->slot[0];
        if (d->type == ' ') {
            // Left untyped by the parse: it takes the function's type.
            settype(d, 'c', L, ctx);
            op->slot[0] = d;
            unlink(st, use);
            return;
        }
        // Typed numeric meanwhile: the characters are converted to it.
        CMPSYM *t = cmpctmp(L, varying, ctx);
        if (!t) return;
        assigned(t);
        op->slot[0] = t;
        use->code = kMoveCharToNum;
        use->slot[1] = t;
        if (cmpexpr_notes(ctx)) report(ctx, QK_LVL_NOTE, QKCMP_CHAR2NUM2);
        return;
    }
    if (use && use->code == kMoveNumToChar && use->slot[1] == r) {
        CMPSYM *d = use->slot[0];
        if (d && d->kind == 't') {
            // An operand wanting characters: a character temporary of the
            // result's length in place of the conversion's.
            CMPSYM *t = cmpctmp(L, varying, ctx);
            if (!t) return;
            assigned(t);
            op->slot[0] = t;
            replaceUses(use, d, t);
        } else {
            op->slot[0] = d;
            if (d && d->size <= 0) d->size = d->maxchars = L;
        }
        unlink(st, use);
        return;
    }
    // A numeric use, or a numeric variable the call writes: a character
    // temporary converted to it.
    CMPSYM *t = cmpctmp(L, varying, ctx);
    CMPOP *mv = t ? cmpexpr_move(kMoveCharToNum, r, t, use ? use->srcpos : op->srcpos, ctx) : nullptr;
    if (!mv) return;
    assigned(t);
    op->slot[0] = t;
    insertAfter(st, op, mv);
    if (!cmpexpr_notes(ctx)) return;
    char buf[CMP_INSTNAME_LEN + 1];
    if (r->kind != 't') report(ctx, QK_LVL_NOTE, QKCMP_CHAR2NUM2);
    else if (use) report(ctx, QK_LVL_NOTE, QKCMP_CHAR2NUM, argno, opname(use->code, buf, ctx));
}

// A numeric result, as the parse assumed: a variable it left untyped
// becomes numeric, and the notes of converting the number to characters,
// held back while the result's type was not known, are written.
void numericResult(CMPOP *op, GCMP *ctx) {
    CMPSYM *r = op->slot[0];
    if (r && r->type == ' ') {
        settype(r, 'n', 0, ctx);  // a variable the parse left untyped
        return;
    }
    if (!r || r->kind != 't') return;
    int argno = 0;
    CMPOP *use = firstUse(op, r, &argno);
    if (use && use->code == kMoveNum && use->slot[1] == r && use->slot[0] && use->slot[0]->type == ' ') {
        settype(use->slot[0], 'n', 0, ctx);
        return;
    }
    if (!cmpexpr_notes(ctx)) return;
    if (!use || use->code != kMoveNumToChar || use->slot[1] != r) return;
    CMPSYM *d = use->slot[0];
    char buf[CMP_INSTNAME_LEN + 1];
    int k = 0;
    CMPOP *reader = d && d->kind == 't' ? firstUse(use, d, &k) : nullptr;
    if (reader) report(ctx, QK_LVL_NOTE, QKCMP_NUM2CHAR, k, opname(reader->code, buf, ctx));
    else report(ctx, QK_LVL_NOTE, QKCMP_NUM2CHAR2);
}

void typeStatement(CMPSTMT *st, GCMP *ctx) {
    CMPOP *prev = nullptr;
    for (CMPOP *op = st->firstop; op; op = op->next) {
        if (op->code < 0 && (op->flags2 & CMPOP_F2_FORWARD)) {
            CMPFUNC *f = cmpfun_byid(ctx, -op->code);
            if (f && (f->flags1 & CMPFN_F1_DEFINED)) {
                op->flags2 &= static_cast<uint8_t>(~CMPOP_F2_FORWARD);
                typeArguments(st, prev, op, ctx);
                if (f->result && !(f->flags1 & CMPFN_F1_NORETURN)) {
                    if (f->result->type == 'c') characterResult(st, op, f, ctx);
                    else numericResult(op, ctx);
                }
            }
        }
        prev = op;
    }
}

// Every statement of the program: those merged into it and those of the
// pass being ended.
void typeState(CMPSTATE *cs, GCMP *ctx) {
    const int nlists = cs->nstlists < CMP_NSTLISTS ? cs->nstlists : CMP_NSTLISTS;
    CMPPASS *ps = static_cast<CMPPASS *>(cs->endparseext);
    for (int l = 0; l < nlists; l++) {
        for (CMPSTMT *st = cs->sthead[l]; st; st = st->next) typeStatement(st, ctx);
        for (CMPSTMT *st = ps ? ps->head[l] : nullptr; st; st = st->next) typeStatement(st, ctx);
    }
}

}  // namespace

extern "C" void cmpres_forward(CMPSTATE *cs, GCMP *ctx) {
    // The program's own statements only: a FUNCTION body's parse state
    // (its actions' records, its temporaries' chains) is given back when
    // the body ends, so calls inside bodies keep the typing of their parse.
    if (!cs || !ctx || cs != ctx->cs || ctx->outer) return;
    typeState(cs, ctx);
}
