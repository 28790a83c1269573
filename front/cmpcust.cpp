// Semantic-action dispatcher: routes every grammar action by its code to the
// routine that builds the program graph, carries out the small actions
// itself, and passes the codes the library does not handle to the client's
// action hook.
#include <cmath>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "front/cmpcust.h"
#include "front/cmptoken.h"
#include "front/qkcmpobj.h"

namespace {

typedef int (*ActionHook)(QKParseGrammar *ctl, QKToken *token, const int16_t *shorts);

constexpr int kLabelLimit = 258;  // converted length of a quoted text's token
constexpr int kTextLimit = 256;   // bytes of a quoted text's value

void semantic_error(GCMP *ctx, QKStatus code) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code);
    ctx->cs->semstatus = CMP_ST_SEMANTIC;
}

void call_hook(QKCMP *obj, QKParseGrammar *ctl, CMPACTREC *rec, const int16_t *shorts) {
    CMPPARSESTATE *ps = obj->pstate;
    if (!ps || !ps->actionhook) return;
    reinterpret_cast<ActionHook>(ps->actionhook)(ctl, rec ? rec->token : nullptr, shorts);
}

// Code 5: option flag k of a procedure statement (flags 0 to 63): bit
// 7 - k % 8 of byte k / 8 of field 0's eight bytes.  Action 3 cleared them
// with the statement's value slots (fields 1 and up, stored by action 6), so
// the options callback finds the statement's flags and values together.
void option_flag(GCMP *ctx, int argc, int k) {
    CMPFIELD *f = argc >= 1 ? getField(ctx, 0) : nullptr;
    if (!f || k < 0 || k >= 64) return;
    f->v.c8[k / 8] = static_cast<char>(static_cast<uint8_t>(f->v.c8[k / 8]) | (0x80u >> (k % 8)));
}

// Code 20: the current integer must lie in a range.
void range_check(GCMP *ctx, CMPACTREC *rec, int argc, const int16_t *a) {
    double d = 0;
    if (argc < 1 || !rec || xtoknum(rec, &d) != 0 || std::isnan(d)) return;
    double t = std::trunc(d);
    int32_t n = t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : static_cast<int32_t>(t);
    bool low = t < a[0];
    if (argc == 1) {
        if (!low) return;
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_INV_MINVAL, n, (int)a[0]);
    } else {
        if (!low && t <= a[1]) return;
        if (argc == 2) {
            if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_INV_RANGE, n, (int)a[0], (int)a[1]);
        } else if (ctx->errjnl) {
            qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_INV_MINVAL, n, (int)a[0]);
        }
    }
    ctx->cs->semstatus = CMP_ST_SEMANTIC;
}

// Code 43: the jump target of GOTO and LINK (a0 = 0) or a statement's
// quoted text.  The target keeps the label as written, as long as the token
// callback keeps a statement's label (CMPTOK_LABEL_MAX), so that references
// and labels are compared over the same bytes.
void target_or_text(GCMP *ctx, CMPACTREC *rec, int argc, const int16_t *a) {
    CMPSTATE *cs = ctx->cs;
    CMPSTMT *st = cs->curstmt;
    if (!st || !rec) return;
    if (argc < 1 || a[0] == 0) {
        size_t n = rec->source ? std::strlen(rec->source) : 0;
        if (n > CMPTOK_LABEL_MAX) n = CMPTOK_LABEL_MAX;
        char *buf = static_cast<char *>(cmpalloc(cs, cs->pgmpool, n + 1, QK_ZEROFILL, CMPMU_STMT));
        if (!buf) return;
        if (n) std::memcpy(buf, rec->source, n);
        st->jumplabel = {static_cast<int32_t>(n + 1), static_cast<int32_t>(n), buf};
        return;
    }
    char value[kLabelLimit + 2];
    int len = rec->len > kLabelLimit ? kTextLimit + 1 : xtokstr(rec, value);
    if (len < 0) return semantic_error(ctx, QKCMP_INVALID_STRING);
    if (len > kTextLimit) return semantic_error(ctx, QKCMP_QS_TOOLONG);
    char *buf = len ? static_cast<char *>(cmpalloc(cs, cs->pgmpool, (size_t)len, 0, CMPMU_STMT)) : nullptr;
    if (buf) std::memcpy(buf, value, (size_t)len);
    CMPSTMT_QTEXT(st) = buf;
    CMPSTMT_QTEXTLEN(st) = buf ? len : 0;
    st->flags4 |= CMPST_F4_QTEXT;
}

void segment(GCMP *ctx, int argc, const int16_t *a, CMPACTST *as) {
    CMPSTATE *cs = ctx->cs;
    int nseg = cs->nstlists;
    if (argc >= 1) {
        int want = a[0];
        if (want == -1) {
            CMPFIELD *f = getField(ctx, 1);
            double d = f ? f->v.num : -1;
            want = (!std::isnan(d) && d >= 0 && d < nseg) ? static_cast<int>(d) : -1;
        }
        if (want >= 0 && want < nseg) cs->curlist = want;
    }
    if (argc >= 2) as->segvalue = a[1];
}

void fixup(GCMP *ctx, CMPACTREC *rec, int a0, CMPACTST *as) {
    CMPSTATE *cs = ctx->cs;
    switch (a0) {
    case 0:  // the assignment sign the token callback rewrote becomes "=" again
        if (rec && rec->text && rec->text[0] == '%') {
            rec->text[0] = '=';
            if (rec->token && rec->token->text && rec->token->text[0] == U'%') rec->token->text[0] = U'=';
            CMPTEXTBUF *tb = cmptok_stmttext(cs);
            if (tb && tb->data && tb->length > 0) tb->data[tb->length - 1] = '=';
        }
        break;
    case 1: {  // the first two operands of the current operation change places
        CMPFRAME *f = as->frametop;
        CMPARG *first = f ? f->start : nullptr;
        if (first && first->next) {
            CMPSYM *t = first->sym;
            first->sym = first->next->sym;
            first->next->sym = t;
        }
        break;
    }
    case 2:
        if (CMPTOKSTATE *ts = cmptok_stateof(ctx); ts && ts->user) ts->user->stmtstart = 1;
        break;
    case 3:
        if (as->frametop && as->frametop->code == 300) as->frametop->code = 298;
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" {

void qkcmpcust(QKCMP *obj, QKParseGrammar *ctl, CMPACTREC *rec, const int16_t *shorts) {
    if (!obj || !obj->gcmp || !obj->gcmp->cs || !shorts) return;
    GCMP *ctx = obj->gcmp;
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    if (!as) return;
    as->curtok = rec;
    const int code = shorts[0];
    const int argc = shorts[1] > 0 ? shorts[1] : 0;
    const int16_t *a = shorts + 2;
    const int a0 = argc >= 1 ? a[0] : 0;

    switch (code) {
    case 3: initFields(ctx, a0); break;
    case 4:
        // The end of a statement that makes no statement node (a procedure
        // statement, LISTFUNC, a segment mark): its text is dropped here, or
        // it would head the next statement's stored text.
        cmptok_endstmt(ctx);
        call_hook(obj, ctl, rec, shorts);
        break;
    case 5: option_flag(ctx, argc, a0); break;
    case 6: qkcusparm(ctl, shorts, obj); break;
    case 20: range_check(ctx, rec, argc, a); break;
    case 41:
    case 44:
    case 64: cmpcuss(shorts, a, ctx); break;
    case 42:
        cmpcuss(shorts, a, ctx);
        cmptok_endstmt(ctx);
        break;
    case 43: target_or_text(ctx, rec, argc, a); break;
    case 45: cmpcus5(a, ctx); break;
    case 47:
        if (a0 == 1 && cs->curstmt) cs->curstmt->flags4 |= CMPST_F4_LOG;
        else if (a0 == 3 && ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_WARNING, QKCMP_FILE_WARN);
        break;
    // The parse callback (qkcmp_cust) sends these codes to cmpcuso itself.
    case 48: case 49: case 50: case 51: case 52: case 53: cmpcuso(shorts, a, ctx); break;
    case 54: cmpcus1(a, ctx); break;
    case 55: {
        // The attribute action reads a1: with fewer arguments it is 0.
        int16_t widened[4] = {shorts[0], 2, (int16_t)a0, 0};
        if (argc >= 2) cmpcus2(shorts, a, ctx);
        else cmpcus2(widened, widened + 2, ctx);
        break;
    }
    case 58:
    case 78: cmpcus3(shorts, a, ctx); break;
    case 59:
        if (as->stmthook) as->stmthook(argc, a, ctx);
        break;
    case 60:
        // Option codes of the library's own; the others (0 and 21-99) are a
        // client's statements.
        if (a0 == 0 || (a0 >= 21 && a0 < 100)) call_hook(obj, ctl, rec, shorts);
        else cmpcus4(shorts, a, rec, ctx);
        break;
    case 61: cmpcusl(shorts, a, ctx); break;
    case 62: cmpcusv(shorts, a, ctx); break;
    case 63: segment(ctx, argc, a, as); break;
    case 65: fixup(ctx, rec, a0, as); break;
    case 66:
        if (as->allowfuncs) cmpcusg(shorts, a, ctx);
        else semantic_error(ctx, QKCMP_NO_SUBRS);
        break;
    case 67: cmpcush(shorts, a, ctx); break;
    case 68:
    case 69: cmpstrc(rec, shorts, ctx); break;
    case 70:
    case 71: custmeth(shorts, a, ctx); break;
    case 72: cmpcushash(shorts, a, ctx); break;
    case 73:
        if (CMPTOKSTATE *ts = cmptok_stateof(ctx)) ts->signednum = a0 != 0;
        break;
    case 74: cmpcusobj(shorts, a, ctx); break;
    case 75: cmpcusd(shorts, a, ctx); break;
    case 76:
        if (CMPTOKSTATE *ts = cmptok_stateof(ctx)) ts->kwbeforeeq = a0 != 0;
        break;
    case 77:
        if (CMPTOKSTATE *ts = cmptok_stateof(ctx)) ts->kwbeforeparen = a0 != 0;
        break;
    default: call_hook(obj, ctl, rec, shorts); break;
    }
}

void cmpcus_notavail(GCMP *ctx, const char *what) {
    if (!ctx || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    if (ctx->errjnl) {
        static const QKChar kFmt[] = U"%1z%hs not available in this build of the compiler.";
        qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, what);
    }
    cs->semstatus = CMP_ST_SEMANTIC;
}

}  // extern "C"
