// Parse driver and action callback: qkcmp_pars / qkcmp_parse run the
// "qkeparse" engine statement by statement over the pushed source, qkcmp_cust
// turns each action symbol into a call of the dispatcher with the current
// token converted to the session encoding, and the field table keeps values
// of a statement between its actions.
#include "front/cmpparse.h"

#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmppare.h"
#include "base/cmpstop.h"
#include "base/cmpsym.h"
#include "front/cmpcust.h"
#include "front/cmpplace.h"
#include "front/cmptoken.h"
#include "front/qkcmpobj.h"
#include "runtime/cmpsubprog.h"

namespace {

// Memory shortage during the parse is reported once: allocations fail
// silently everywhere (the compile status word becomes 1016), and the
// compile must still say why it failed.
void nomem_report(GCMP *ctx) { cmpsym_nomem(ctx); }

// The queued source chunks live in the parse pool: emptying it drops the
// source that was not parsed, and the queue must not point into it after.
void empty_parsepool(CMPTOKSTATE *ts) {
    if (!ts || !ts->parsepool || !ts->parsepool->empty) return;
    ts->parsepool->empty(ts->parsepool);
    ts->srchead = ts->srctail = ts->srccur = ts->aheadof = nullptr;
    ts->ahead = 0;
}

size_t wlen(const QKChar *s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

// A session-encoded, 0-terminated copy of the 0-terminated wide text s: in
// the room bytes at local when it fits there, else from the parse pool
// (*pooled set); null when the pool has no room.  *len receives its byte
// length.
[[gnu::noinline]] char *convert_any(GCMP *ctx, QKPool *pool, const QKChar *s, char *local, size_t room, bool *pooled,
                                    size_t *len) {
    const size_t n = wlen(s);
    size_t need = cmptok_sessionsize(ctx, s, n);
    if (need == 0 && n > 0) need = 4 * n;
    *pooled = need + 1 > room;
    char *buf = *pooled ? static_cast<char *>(pool->alloc(pool, need + 1, 0)) : local;
    if (!buf) return nullptr;
    size_t w = n ? cmptok_tosession(ctx, s, n, buf, need + 1) : 0;
    if (w > need) w = need;
    buf[w] = 0;
    *len = w;
    return buf;
}

// convert_any for every token: most are short ASCII names and numbers, and
// ascii (the session writes ASCII as its codes) lets them be copied byte for
// byte on the spot.
[[gnu::always_inline]] inline char *convert_text(GCMP *ctx, QKPool *pool, const QKChar *s, bool ascii, char *local,
                                                 size_t room, bool *pooled, size_t *len) {
    *pooled = false;
    if (ascii && s) {
        for (size_t i = 0; i < room; i++) {
            const QKChar c = s[i];
            if (c >= 0x80) break;
            local[i] = static_cast<char>(c);
            if (!c) {
                *len = i;
                return local;
            }
        }
    }
    return convert_any(ctx, pool, s, local, room, pooled, len);
}

// A label read at the end of the input, with no statement after it to take
// it, is an error: dropped silently, a GOTO to it would only report that the
// label is missing.  It is taken here, so that a later parse of more pushed
// text does not put it on its first statement.
void label_without_statement(GCMP *ctx, CMPTOKSTATE *ts) {
    if (ts->labellen <= 0) return;
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_LABEL_NOSTMT, (int64_t)ts->labellen, ts->label);
    ctx->cs->errflag = 1;
    ts->labellen = 0;
    ts->label[0] = 0;
}

}  // namespace

extern "C" {

CMPPARSEREC *cmpparserec(CMPSTATE *cs) { return cs ? static_cast<CMPPARSEREC *>(cs->parserec) : nullptr; }

namespace {

QKStatus parse(QKCMP *obj);

}  // namespace

// The parse, with the place journal in front of the error journal: the
// messages of the grammar actions name the place of the text they read.
QKStatus qkcmp_parse(QKCMP *obj) {
    if (!obj || !obj->gcmp || !obj->gcmp->cs) return 1;
    GCMP *ctx = obj->gcmp;
    QKJournal *saved = cmpplace_begin(ctx);
    const QKStatus st = parse(obj);
    cmpplace_end(ctx, saved);
    return st;
}

namespace {

QKStatus parse(QKCMP *obj) {
    GCMP *ctx = obj->gcmp;
    // The engine's own lines name their place already.
    QKJournal *enginejnl = cmpplace_inner(ctx);
    CMPTOKSTATE *ts = cmptok_state(obj);
    QKStatus st = 0;

    // 1. Every parse after the first one works with a new parser and
    // tokenizer over the chunks still queued, and nothing of a statement an
    // earlier parse left unfinished (a syntax error skips the actions that
    // end a statement) reaches the first statement of this one.
    if (ts && ts->parsestarted) {
        cmptok_endstmt(ctx);
        ts->signednum = ts->kwbeforeeq = ts->kwbeforeparen = ts->filestmt = 0;
        st = qkcmp_remakeParser(obj);
    }
    if (st == 0 && (!ts || !ts->parser || !ts->tokenizer || !ts->user)) {
        empty_parsepool(ts);
        return 1;
    }
    if (st == 0) {
        // 2.
        cmppass_begin(ctx->cs);
        ts->parsestarted = 1;
        ts->asciienc = cmptok_asciiencof(ctx) ? 1 : 2;
        QKParseGrammar *ctl = ts->parser->control(ts->parser);
        if (ctl) ctl->flags |= QKPARSE_F_UNITS;
        // 3. One statement per engine call, until the source runs out.
        for (;;) {
            ts->user->stmtstart = 1;
            st = ts->parser->parse(ts->parser, enginejnl);
            if (st != 0) break;
            // A stop signal ends a long parse between two statements.
            if (cmpstop_requested()) {
                if (ctx->cs && ctx->cs->status) *ctx->cs->status = CMP_ST_FAIL;
                st = CMP_ST_FAIL;
                break;
            }
            if (ctl) ctl->flags |= QKPARSE_F_LOOKAHEAD;
            QKToken *next = nullptr;
            st = ts->tokenizer->peek(ts->tokenizer, 1, &next);
            if (st != 0) break;
            if (!next || next->kind == QKTOK_EOB || next->length == 0) {
                label_without_statement(ctx, ts);
                return 0;
            }
        }
    }
    // 4. A failure inside a FUNCTION or SUBROUTINE body leaves the context
    // on the program's own compile state.
    if (st != 0) cmpsbp_abandon(ctx);
    // 5.
    if (st == QK_E_NOMEM) {
        nomem_report(ctx);
        if (ctx->cs && ctx->cs->status) *ctx->cs->status = CMP_ST_FAIL;
    }
    // 6.
    empty_parsepool(ts);
    return st;
}

}  // namespace

int qkcmp_pars(QKCMP *obj) {
    if (!obj || !obj->gcmp || !obj->gcmp->cs) return 1;
    CMPTOKSTATE *ts = cmptok_state(obj);
    if (!ts || !ts->parser) return 0;  // nothing was pushed
    GCMP *ctx = obj->gcmp;
    QKStatus rc = qkcmp_parse(obj);
    // A parse stopped inside a FUNCTION or SUBROUTINE body leaves the
    // program's own state current.
    if (ctx->cs->semstatus) cmpsbp_abandon(ctx);
    CMPSTATE *cs = ctx->cs;
    if (cs->status && *cs->status == CMP_ST_NOMEM) nomem_report(ctx);
    if (cs->semstatus) return 1;
    if (rc) return static_cast<int>(rc);
    cmppare(1, cs, ctx);
    cs = ctx->cs;
    if (cs->status && *cs->status == CMP_ST_NOMEM) nomem_report(ctx);
    // The end of parse reports unresolved labels, functions and open groups
    // through the error flag: a compile that failed there fails here too.
    return cs->semstatus || cs->errflag || (cs->status && *cs->status) ? 1 : 0;
}

int qkcmp_cust(QKParseGrammar *ctl, QKToken *token, const int16_t *shorts) {
    if (!ctl || !shorts) return 1;
    auto *obj = static_cast<QKCMP *>(ctl->client);
    if (!obj || !obj->gcmp || !obj->gcmp->cs) return 1;
    GCMP *ctx = obj->gcmp;
    CMPSTATE *cs = ctx->cs;
    // 1. After the first error the engine goes on without actions.
    if (cs->semstatus || (cs->status && *cs->status) || ctl->suppressActions) return 0;
    CMPTOKSTATE *ts = cmptok_state(obj);
    QKPool *pool = ts ? ts->parsepool : nullptr;
    if (!pool || !token) return 1;

    // 2-3.  The record and its texts live for this call only (the actions
    // copy what they keep), so they are made on the stack where they fit.
    CMPACTREC record{};
    CMPACTREC *rec = &record;
    rec->kind = token->kind;
    rec->subkind = token->subkind;
    rec->demoted = token->demoted;
    rec->blanks = token->blanks;
    rec->pos = token->pos;
    rec->value = token->value;
    rec->qkcmp = obj;
    rec->token = token;

    // 4. Session-encoded copies of the source and the classified text.  The
    // actions read the classified text only as the token's text: a token
    // read as written (a name, a number, a quoted text) is converted once.
    // The actions that open and close an operation (codes 51 and 53, two
    // of every term of an expression) read only the token's place: their
    // texts stay empty.
    const int code = shorts[0];
    char sourcebuf[256], classbuf[256];
    bool sourcepooled = false, classpooled = false;
    sourcebuf[0] = 0;
    if (code == 51 || code == 53) {
        rec->source = rec->classified = rec->text = sourcebuf;
    } else {
        size_t slen = 0, clen = 0;
        const bool readclassified = token->text && token->text == token->classified;
        const bool ascii = cmptok_asciienc(ts, ctx) != 0;
        rec->source =
            convert_text(ctx, pool, token->source, ascii, sourcebuf, sizeof sourcebuf, &sourcepooled, &slen);
        rec->classified = readclassified ? convert_text(ctx, pool, token->classified, ascii, classbuf,
                                                        sizeof classbuf, &classpooled, &clen)
                                         : rec->source;
        rec->len = rec->len2 = static_cast<uint16_t>(slen > 0xFFFF ? 0xFFFF : slen);
        rec->text = readclassified ? rec->classified : rec->source;
    }
    auto release = [&]() {
        if (sourcepooled && rec->source) pool->free(pool, rec->source);
        if (classpooled && rec->classified) pool->free(pool, rec->classified);
    };

    // 5.
    if (!rec->source || !rec->classified) {
        if (cs->status) *cs->status = CMP_ST_NOMEM;
        release();
        nomem_report(ctx);
        return 1;
    }

    // 6-7.  What the action writes names the place of its token.  The
    // expression actions (48 to 53, three or four of every term of an
    // expression) go straight to their routine, where the dispatcher would
    // send them; every other code through the dispatcher.
    int64_t *place = cmpplace_action(ctx, ts, cmp_tokpos(rec), cmp_tokwide(rec), token->source, code);
    CMPACTST *as = cmpactst(cs);
    if (code >= 48 && code <= 53 && as) {
        as->curtok = rec;
        cmpcuso(shorts, shorts + 2, ctx);
    } else {
        qkcmpcust(obj, ctl, rec, shorts);
    }
    if (place) *place = 0;
    as = static_cast<CMPACTST *>(ctx->cs ? ctx->cs->actext : nullptr);
    if (as && as->curtok == rec) as->curtok = nullptr;
    release();
    cs = ctx->cs;
    CMPPARSEREC *pr = cmpparserec(cs);
    return cs->semstatus || (pr && pr->actstatus) ? 1 : 0;
}

// ---- Field table ---------------------------------------------------------

int initFields(GCMP *ctx, int n) {
    if (!ctx || !ctx->cs || n < 0) return 1;
    CMPSTATE *cs = ctx->cs;
    CMPPARSEREC *pr = cmpparserec(cs);
    if (!pr) return 1;
    auto fail = [&]() {
        if (pr->fields) pr->fields->count = 0;
        if (cs->status) *cs->status = CMP_ST_FAIL;
        return 1;
    };
    if (!pr->fields) {
        pr->fields = static_cast<CMPFIELDTAB *>(
            cmpalloc(cs, cs->parsepool, sizeof(CMPFIELDTAB), QK_ZEROFILL, CMPMU_OTHER));
        if (!pr->fields) return fail();
    }
    CMPFIELDTAB *ft = pr->fields;
    size_t want = static_cast<size_t>(n) + 1;
    if (ft->entries && static_cast<size_t>(ft->count) >= want) {
        std::memset(ft->entries, 0, sizeof(CMPFIELD) * static_cast<size_t>(ft->count));
        return 0;
    }
    CMPFIELD *e = nullptr;
    if (ft->entries)
        e = static_cast<CMPFIELD *>(cmprealloc(cs, cs->parsepool, ft->entries,
                                               sizeof(CMPFIELD) * static_cast<size_t>(ft->count),
                                               sizeof(CMPFIELD) * want, QK_ZEROFILL, CMPMU_OTHER));
    else
        e = static_cast<CMPFIELD *>(cmpalloc(cs, cs->parsepool, sizeof(CMPFIELD) * want, QK_ZEROFILL, CMPMU_OTHER));
    if (!e) return fail();  // the old array stays as it was
    std::memset(e, 0, sizeof(CMPFIELD) * want);
    ft->entries = e;
    ft->count = static_cast<int32_t>(want);
    return 0;
}

CMPFIELD *getField(GCMP *ctx, int i) {
    if (!ctx || !ctx->cs || i < 0) return nullptr;
    CMPPARSEREC *pr = cmpparserec(ctx->cs);
    if (!pr || !pr->fields || !pr->fields->entries || i >= pr->fields->count) return nullptr;
    return &pr->fields->entries[i];
}

char *getFieldEffectPtr(GCMP *ctx, int i, int32_t *len) {
    CMPFIELD *f = getField(ctx, i);
    if (len) *len = f ? f->v.s.len : 0;
    return f ? f->text : nullptr;
}

CMPFIELD *qkcmp_getfield(QKCMP *obj, int i) { return obj ? getField(obj->gcmp, i) : nullptr; }

char *qkcmp_getfldefptr(QKCMP *obj, int i, int32_t *len) {
    if (!obj) {
        if (len) *len = 0;
        return nullptr;
    }
    return getFieldEffectPtr(obj->gcmp, i, len);
}

void qkcusparm(QKParseGrammar *ctl, const int16_t *shorts, QKCMP *obj) {
    if (!shorts || !obj || !obj->gcmp || !obj->gcmp->cs) return;
    (void)ctl;
    GCMP *ctx = obj->gcmp;
    CMPACTST *as = static_cast<CMPACTST *>(ctx->cs->actext);
    CMPACTREC *rec = as ? as->curtok : nullptr;
    int argc = shorts[1];
    const int16_t *a = shorts + 2;
    if (shorts[0] == 33) {
        CMPFIELD *f = getField(ctx, argc >= 1 ? a[0] : 0);
        if (!f) return;
        f->v.num = argc >= 2 ? static_cast<double>(a[1]) : cmp_missing();
        f->kind = 2;
        return;
    }
    int index = argc >= 1 ? a[0] : 0;
    int form = argc >= 2 ? a[1] : 1;
    int limit = argc >= 3 ? a[2] : -1;
    CMPFIELD *f = getField(ctx, index);
    if (!f || !rec) return;
    switch (form) {
    case 1: {
        double d = cmp_missing();
        xtoknum(rec, &d);
        f->v.num = d;
        break;
    }
    case 2:
        xtok2char8(rec, f->v.c8);
        break;
    case 3:
    case 5:
    case 6: {
        char *text = nullptr;
        int64_t n = xtok2str(rec, &text, limit >= 1 ? limit : 0);
        if (!text || n < 0) return;
        f->text = text;
        f->v.s.len = static_cast<int32_t>(n);
        f->v.s.cap = static_cast<int32_t>(n + 1);
        // The text loses its quotes: the kind keeps whether it had them.
        f->kind = rec->kind == QKTOK_QS ? CMPFIELD_QUOTED : 0;
        break;
    }
    default:
        break;
    }
}

}  // extern "C"
