// FUNCTION and SUBROUTINE declarations: grammar action 66 (cmpcusg) with
// its subcodes, and action 67 (cmpcush), a statement label from the
// current token.
//
// A header opens the body's own compile state (cmpsbps) and defines the
// function entry (cmpfund); the arguments are collected in the body's
// argument list while the header is parsed and become the entry's
// parameters at the end of the header (subcode 4).  ENDSUB checks the body
// and closes the state (cmpsbpp).  A header read while a body is open
// closes that body as unterminated and is itself ignored.
//
// Errors report with severity 4 and set the parse record's action status
// (2000, 3000 for a name that belongs to the host library, 1016 out of
// memory) or the compile status word; warnings go on.
#include <cstring>
#include <new>
#include <string>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "base/cmpgraph.h"
#include "base/cmppare.h"
#include "base/cmpplaced.h"
#include "base/cmpsym.h"
#include "front/cmpcust.h"
#include "front/cmpdecl.h"
#include "front/cmpexpr.h"
#include "front/cmpplace.h"
#include "objects/cmpobjparm.h"
#include "runtime/cmpsubprog.h"

#define QKCMP_REPEATED_FNCARG QKCMP_MSGNO(129)
#define QKCMP_OUTARGS_IGNORED QKCMP_MSGNO(130)
#define QKCMP_OUTARGS_NOT     QKCMP_MSGNO(131)
#define QKCMP_ENDSUB_ERR      QKCMP_MSGNO(132)
#define QKCMP_VARARG_ARRAY    QKCMP_MSGNO(133)
#define QKCMP_FUNC_NODELETE   QKCMP_MSGNO(134)
#define QKCMP_SUBR_NODELETE   QKCMP_MSGNO(135)
#define QKCMP_FUNC_NORETURN   QKCMP_MSGNO(136)
#define QKCMP_FUNC_BUILTIN    QKCMP_MSGNO(137)
#define QKCMP_FUNC_CINST      QKCMP_MSGNO(139)
#define QKCMP_LITERAL_FNCARG  QKCMP_MSGNO(566)

namespace {

constexpr int64_t kCharArgLen = 32; // a character argument without length
constexpr int64_t kCharResultLen = 32;
constexpr int64_t kVaryMax = 2147483647;
constexpr int kStReturn = 8;
constexpr int kStHeader = 65;
enum PendingKind { kNone = 0, kChar = 2, kMatrix = 3, kHash = 15, kHashIter = 16, kVarchar = 18, kDict = 19 };

// Per-compiler state of the declarations (CMPACTST.funcext of the program's
// state, so that it outlives the body states).
struct FuncExt {
    int pending = kNone;        // prefix kind of the argument being read
    int deletekind = 0;         // subcode 12: 1 DELETEFUNC, 0 DELETESUBR
    char kind[33] = {};         // KIND= text of the routine being declared
    char text[257] = {};        // subcode 8: the last quoted text
};

template <class... A>
void report(GCMP *ctx, int level, QKStatus code, A... a) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, level, code, a...);
}
template <class... A>
void reporttext(GCMP *ctx, int level, const QKChar *fmt, size_t len, A... a) {
    if (ctx->errjnl) qklMessageToJnl(ctx->errjnl, level, fmt, len, a...);
}
#define QKFUNC_TEXT(s) U"%1z" s, sizeof(U"%1z" s) / sizeof(QKChar) - 1
#define QKFUNC_WARNTEXT(s) U"%2z" s, sizeof(U"%2z" s) / sizeof(QKChar) - 1

void actstatus(GCMP *ctx, int st) {
    if (CMPPARSEREC *pr = cmpparserec(ctx->cs)) pr->actstatus = static_cast<int16_t>(st);
}

void setstatus(GCMP *ctx, int st) {
    if (ctx->cs && ctx->cs->status) *ctx->cs->status = st;
}

CMPSTATE *programstate(GCMP *ctx) { return ctx->outer && ctx->outer != ctx->cs ? ctx->outer : ctx->cs; }

FuncExt *ext(GCMP *ctx) {
    CMPACTST *as = cmpactst(programstate(ctx));
    if (!as) return nullptr;
    if (!as->funcext) {
        CMPSTATE *cs = programstate(ctx);
        void *mem = cmpalloc(cs, cs->mainpool, sizeof(FuncExt), QK_ZEROFILL, CMPMU_OTHER);
        if (!mem) return nullptr;
        as->funcext = new (mem) FuncExt();
    }
    return static_cast<FuncExt *>(as->funcext);
}

CMPFUNCTAB *table(GCMP *ctx) { return cmpfun_table(ctx); }
CMPFUNC *current(GCMP *ctx) {
    CMPFUNCTAB *t = table(ctx);
    return t ? t->defining : nullptr;
}

// The current token's text and length.
std::string tokentext(GCMP *ctx) {
    CMPACTST *as = cmpactst(ctx->cs);
    CMPACTREC *rec = as ? as->curtok : nullptr;
    const char *t = rec && rec->text ? rec->text : (rec && rec->source ? rec->source : "");
    return std::string(t);
}

// The quoted text of the current token without its quotes.
std::string unquoted(GCMP *ctx) {
    std::string t = tokentext(ctx);
    if (t.size() >= 2 && (t[0] == '\'' || t[0] == '"') && t.back() == t[0]) t = t.substr(1, t.size() - 2);
    return t;
}

// The argument the header named last (the tail of the body's argument list).
CMPSYM *lastarg(GCMP *ctx) {
    CMPACTST *as = cmpactst(ctx->cs);
    return as && as->argtail ? as->argtail->sym : nullptr;
}

void makechar(CMPSYM *s, int subtype) {
    s->type = 'c';
    s->subtype = static_cast<uint16_t>(subtype);
}

// Closes an open body that was never ended: the program's state is current
// again and the routine is dropped.
void abandon(GCMP *ctx) {
    CMPFUNC *f = current(ctx);
    // The place is the FUNCTION statement left open, not the text that
    // found it open.
    cmpplaced_status(cmpplace_inner(ctx), QK_LVL_ERROR, f ? f->defpos : 0, 0, QKCMP_NO_ENDSUB,
                     f ? f->namelen : int64_t{0}, f ? f->name : "");
    CMPSTATE *body = ctx->cs;
    CMPSTATE *prog = programstate(ctx);
    if (f) f->body = body;
    ctx->cs = prog;
    ctx->outer = nullptr;
    ctx->subflag = 0;
    prog->errflag = 1;
    if (f) cmpfunr(f, ctx);
    if (CMPFUNCTAB *t = table(ctx)) t->defining = nullptr;
}

// An entry for a block that the table does not hold (its name belongs to
// an installed function): the body compiles, nothing calls it.
CMPFUNC *apart(GCMP *ctx, const std::string &name, bool subroutine) {
    CMPSTATE *m = ctx->outer ? ctx->outer : ctx->cs;
    auto *f = static_cast<CMPFUNC *>(cmpalloc(m, m->mainpool, sizeof(CMPFUNC), QK_ZEROFILL, CMPMU_OTHER));
    auto *text = static_cast<char *>(cmpalloc(m, m->mainpool, name.size() + 1, 0, CMPMU_NAME));
    if (!f || !text) return nullptr;
    std::memcpy(text, name.c_str(), name.size() + 1);
    f->name = text;
    f->namelen = static_cast<int64_t>(name.size());
    f->nameroom = f->namelen + 1;
    if (!subroutine) {
        const std::string r = "_" + name + "_";
        f->result = cmpsymdx(r.c_str(), static_cast<int64_t>(r.size()), 'v', 'n', 1, ctx);
        if (!f->result) return nullptr;
        f->rtype = 'n';
        f->rlen = 1;
    }
    return f;
}

void header(GCMP *ctx, bool subroutine) {
    if (cmpsbp_open(ctx)) {
        abandon(ctx);
        actstatus(ctx, CMP_ST_SEMANTIC);
        return;
    }
    CMPACTST *mas = cmpactst(ctx->cs);
    CMPACTREC *tok = mas ? mas->curtok : nullptr;
    std::string name = tokentext(ctx);
    if (name.empty()) {
        actstatus(ctx, CMP_ST_SEMANTIC);
        return;
    }
    if (static_cast<int>(name.size()) > CMPFN_NAMEMAX) {
        reporttext(ctx, QK_LVL_WARNING,
                   QKFUNC_WARNTEXT("Function name '%.*hS' is too long. Truncating function name to maximum length of 60 "
                               "characters."),
                   static_cast<int64_t>(name.size()), name.c_str());
        name.resize(CMPFN_NAMEMAX);
    }
    if (cmpfun_builtin(ctx, name.data(), static_cast<int64_t>(name.size()))) {
        report(ctx, QK_LVL_ERROR, QKCMP_FUNC_BUILTIN, static_cast<int64_t>(name.size()), name.c_str());
        actstatus(ctx, CMP_ST_ERROR);
        return;
    }
    if (FuncExt *x = ext(ctx)) *x = FuncExt();
    if (cmpsbps(ctx) != 0) {
        actstatus(ctx, CMP_ST_NOMEM);
        return;
    }
    CMPFUNC *f = cmpfund(name.c_str(), subroutine ? 0 : 1, ctx, nullptr);
    CMPFUNCTAB *t = table(ctx);
    if (!f || !t) {
        cmpsbpp(ctx);
        actstatus(ctx, CMP_ST_NOMEM);
        return;
    }
    if (f->flags2 & CMPFN_F2_INSTALLED) {
        report(ctx, QK_LVL_WARNING, QKCMP_FUNC_CINST, static_cast<int64_t>(name.size()), name.c_str());
        // The block is compiled into an entry of its own outside the table:
        // the installed function keeps its parameters, result and routines,
        // and calls of the name still reach it.
        f = apart(ctx, name, subroutine);
        if (!f) {
            cmpsbpp(ctx);
            actstatus(ctx, CMP_ST_NOMEM);
            return;
        }
    }
    if (subroutine) {
        f->flags1 |= CMPFN_F1_NORETURN;
        f->result = nullptr;
    } else {
        f->flags1 &= static_cast<uint8_t>(~CMPFN_F1_NORETURN);
    }
    f->flags1 |= CMPFN_F1_DEFINED;
    t->defining = f;
    if (!f->body) f->body = ctx->cs;
    // The header is the first statement of the body.
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    if (!as) {
        actstatus(ctx, CMP_ST_NOMEM);
        return;
    }
    as->curtok = tok;
    cmpargd(nullptr, 0, cs);
    CMPSTMT *st = cmpst(cs);
    if (!st) {
        actstatus(ctx, CMP_ST_NOMEM);
        return;
    }
    cs->curstmt = st;
    as->endedstmt = nullptr;
    st->kind = kStHeader;
    const char *kw = subroutine ? "SUBROUTINE" : "FUNCTION";
    std::memset(st->name, ' ', sizeof st->name);
    std::memcpy(st->name, kw, std::strlen(kw) < sizeof st->name ? std::strlen(kw) : sizeof st->name);
    // The statement begins at its keyword, one blank before the name.
    int64_t pos = 257;
    if (tok) {
        const int64_t back = static_cast<int64_t>(std::strlen(kw)) + 1;
        const int64_t col = tok->pos.column > back ? tok->pos.column - back : tok->pos.column;
        pos = cmp_pack(tok->pos.line, col);
        cmpstmt_setwidecol(st, cmp_widecol(col));
    }
    st->srcpos = pos;
    f->defpos = pos;
}

void endheader(GCMP *ctx) {
    CMPFUNC *f = current(ctx);
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    if (!f || !as) return;
    f->flags2 |= CMPFN_F2_COMPLETE;
    f->flags1 &= static_cast<uint8_t>(~CMPFN_F1_DELETE);
    cmplstf(&f->params);
    f->params = CMPLIST{};
    for (CMPARG *a = as->arghead; a; a = a->next) {
        CMPSYM *s = a->sym;
        if (!s) continue;
        for (int64_t i = 0; i < f->params.count; i++) {
            if (f->params.items[i] != s) continue;
            report(ctx, QK_LVL_ERROR, QKCMP_REPEATED_FNCARG, static_cast<int64_t>(s->namelen), s->name, f->namelen,
                   f->name);
            setstatus(ctx, CMP_ST_FAIL);
            return;
        }
        if (s->kind == 'l') {
            report(ctx, QK_LVL_ERROR, QKCMP_LITERAL_FNCARG, static_cast<int64_t>(s->namelen), s->name, f->namelen,
                   f->name);
            setstatus(ctx, CMP_ST_FAIL);
            return;
        }
        cmplst(&f->params, s, ctx);
        if (cs->status && *cs->status) return;
    }
    for (int64_t i = 0; i < f->params.count; i++) {
        auto *s = static_cast<CMPSYM *>(f->params.items[i]);
        s->flag1 |= SYM_F1_DEF;
        s->flag5 |= SYM_F5_ASSIGNED;
        if (s->kind != 'o') s->flag6 |= SYM_F6_READONLY;
        if (s->type == ' ') {
            s->type = 'n';
            s->subtype = 1;
        }
        if (s->type == 'n' && s->size <= 0) s->size = 8;
        if (s->type == 'c' && s->kind != 'm') {
            if (s->subtype == 128) {
                s->size = kVaryMax;
                s->maxchars = kVaryMax / (ctx->charwidth > 0 ? ctx->charwidth : 1);
            } else if (s->size <= 0) {
                s->size = s->maxchars = kCharArgLen;
            }
        }
    }
    cmpargd(nullptr, 0, cs);
    // A LABEL= of the header is the routine's description, which its
    // stored declaration keeps.
    CMPDECLST *ds = cmpdeclst(cs);
    if (ds && ds->pend.label && ds->pend.labellen > 0) {
        const size_t n = static_cast<size_t>(ds->pend.labellen);
        CMPSTATE *m = programstate(ctx);
        auto *text = static_cast<char *>(cmpalloc(m, m->mainpool, n + 1, QK_ZEROFILL, CMPMU_NAME));
        if (!text) {
            actstatus(ctx, CMP_ST_NOMEM);
            return;
        }
        std::memcpy(text, ds->pend.label, n);
        f->label = CMPSTRDESC{static_cast<int64_t>(n), static_cast<int64_t>(n), text};
        ds->pend.label = nullptr;
        ds->pend.labellen = 0;
    }
}

// Subcodes 15, 16, 22 and the prefixes HASH, HITER, DICTIONARY: the
// argument becomes a parameter object (objects/cmpobjparm.h) that a call
// fills with the caller's object.
void objectarg(GCMP *ctx, CMPSYM *s, int kind) {
    if (!s) return;
    if (s->kind != 'v' && s->kind != 'o') {
        actstatus(ctx, CMP_ST_SEMANTIC);
        return;
    }
    if (const int rc = cmpobjparm_declare(ctx, s, kind)) actstatus(ctx, rc == 1016 ? CMP_ST_NOMEM : CMP_ST_SEMANTIC);
}

// Subcode 17: the pending prefix kind applies to the argument just named.
void endarg(GCMP *ctx) {
    FuncExt *x = ext(ctx);
    CMPSYM *s = lastarg(ctx);
    if (!x || !s) return;
    switch (x->pending) {
    case kChar: makechar(s, 64); break;
    case kVarchar: makechar(s, 128); break;
    case kHash:
    case kHashIter:
    case kDict: objectarg(ctx, s, x->pending); break;
    default: break;
    }
    x->pending = kNone;
}

// Subcode 3: the argument just named is a matrix; the array actions
// (54:6 dimensions, 54:9 "*", 54:7 end) give it its shape.
void matrixarg(GCMP *ctx) {
    CMPSYM *s = lastarg(ctx);
    CMPDECLST *ds = cmpdeclst(ctx->cs);
    if (!s || !ds) return;
    if (s->kind != 'v' || s->value) {
        actstatus(ctx, CMP_ST_SEMANTIC);
        return;
    }
    s->kind = 'm';
    ds->curarray = s;
    const int16_t five = 5;
    cmpcus1(&five, ctx);
}

void outargs(GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    CMPFUNC *f = current(ctx);
    if (!as) return;
    if (!f || !cmpsbp_open(ctx)) {
        report(ctx, QK_LVL_WARNING, QKCMP_OUTARGS_IGNORED);
    } else {
        for (CMPARG *a = as->arghead; a; a = a->next) {
            CMPSYM *s = a->sym;
            if (!s) continue;
            bool isparam = false;
            for (int64_t i = 0; i < f->params.count; i++) isparam = isparam || f->params.items[i] == s;
            if (isparam) {
                s->flag3 |= SYM_F3_OUTARGS;
                s->flag6 &= static_cast<uint8_t>(~SYM_F6_READONLY);
            } else {
                report(ctx, QK_LVL_WARNING, QKCMP_OUTARGS_NOT, static_cast<int64_t>(s->namelen), s->name, f->namelen,
                       f->name);
            }
        }
    }
    cmpargd(nullptr, 0, cs);
    // The statement does nothing at run time.
    if (CMPSTMT *st = cs->curstmt) st->kind = 101;
}

bool hasreturn(CMPSTATE *cs) {
    for (int l = 0; l < CMP_NSTLISTS && cs->sthead; l++)
        for (CMPSTMT *s = cs->sthead[l]; s; s = s->next)
            if (s->kind == kStReturn || (s->flags4 & CMPST_F4_RETURN)) return true;
    CMPPASS *ps = cmppass(cs);
    for (int l = 0; ps && l < CMP_NSTLISTS; l++)
        for (CMPSTMT *s = ps->head[l]; s; s = s->next)
            if (s->kind == kStReturn || (s->flags4 & CMPST_F4_RETURN)) return true;
    return false;
}

void endsub(GCMP *ctx) {
    CMPFUNC *f = current(ctx);
    if (!cmpsbp_open(ctx) || !f) {
        report(ctx, QK_LVL_ERROR, QKCMP_ENDSUB_ERR);
        actstatus(ctx, CMP_ST_SEMANTIC);
        return;
    }
    if (!(f->flags1 & CMPFN_F1_NORETURN) && !hasreturn(ctx->cs))
        report(ctx, QK_LVL_WARNING, QKCMP_FUNC_NORETURN, f->namelen, f->name);
    cmpsbpp(ctx);
    // Calls written before the definition are typed now, so that the
    // statements after it see what they assigned with its type.
    if (f->flags1 & CMPFN_F1_CALLEDBEFORE) {
        f->flags1 &= static_cast<uint8_t>(~CMPFN_F1_CALLEDBEFORE);
        cmpres_forward(ctx->cs, ctx);
    }
}

void varargs(GCMP *ctx) {
    CMPFUNC *f = current(ctx);
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    if (!f || !as) return;
    f->flags2 |= CMPFN_F2_VARARGS;
    CMPSYM *last = as->argtail ? as->argtail->sym : nullptr;
    if (!last || last->kind != 'm' || last->type == 'c') {
        report(ctx, QK_LVL_ERROR, QKCMP_VARARG_ARRAY);
        actstatus(ctx, CMP_ST_SEMANTIC);
    }
}

void charresult(GCMP *ctx, int subtype) {
    CMPFUNC *f = current(ctx);
    if (!f) return;
    if (f->flags1 & CMPFN_F1_NORETURN) {
        reporttext(ctx, QK_LVL_ERROR, QKFUNC_TEXT("Return value specified for a CALL routine."));
        actstatus(ctx, CMP_ST_SEMANTIC);
        return;
    }
    CMPSYM *r = f->result;
    if (!r) return;
    makechar(r, subtype);
    r->size = r->maxchars = subtype == 128 ? kVaryMax : kCharResultLen;
    f->rtype = 'c';
    f->rlen = static_cast<int16_t>(subtype == 128 ? 0 : kCharResultLen);
}

void resultlength(GCMP *ctx, int64_t len) {
    CMPFUNC *f = current(ctx);
    if (!f || !f->result || f->result->type != 'c' || len <= 0) return;
    f->result->size = f->result->maxchars = len;
    if (f->result->subtype != 128) f->rlen = static_cast<int16_t>(len > 32767 ? 32767 : len);
}

// DELETEFUNC and DELETESUBR find the routines the compile knows: defined in
// it or declared by a library it read (CMPLIB=).  A name it does not know
// is an error, not a warning: a step that asked to delete a function and
// deleted nothing must not end as though it had, and it stores nothing.
void deletion(GCMP *ctx, int isfunc) {
    std::string name = tokentext(ctx);
    CMPFUNC *f = cmpfun_find(name.data(), static_cast<int64_t>(name.size()), ctx);
    if (!f || !(f->flags1 & CMPFN_F1_DEFINED)) {
        report(ctx, QK_LVL_ERROR, isfunc ? QKCMP_FUNC_NODELETE : QKCMP_SUBR_NODELETE,
               static_cast<int64_t>(name.size()), name.c_str());
        actstatus(ctx, CMP_ST_SEMANTIC);
        return;
    }
    f->flags1 |= CMPFN_F1_DELETE;
    f->flags2 &= static_cast<uint8_t>(~CMPFN_F2_COMPLETE);
}

int64_t intvalue(GCMP *ctx) {
    std::string t = tokentext(ctx);
    char *end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    return end && end != t.c_str() ? static_cast<int64_t>(v) : 0;
}

}  // namespace

extern "C" {

CMPSYM *cmpfunc_retvar(GCMP *ctx) {
    if (!ctx || !cmpsbp_open(ctx)) return nullptr;
    CMPFUNC *f = current(ctx);
    return f && !(f->flags1 & CMPFN_F1_NORETURN) ? f->result : nullptr;
}

int cmpcusg(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    if (!ctx || !ctx->cs || !shorts) return 0;
    const int n = shorts[1];
    const int sub = n >= 1 ? args[0] : -1;
    const int a1 = n >= 2 ? args[1] : 0;
    FuncExt *x = ext(ctx);
    if (!x) {
        actstatus(ctx, CMP_ST_NOMEM);
        return CMP_ST_NOMEM;
    }
    switch (sub) {
    case 0: header(ctx, false); break;
    case 1: header(ctx, true); break;
    case 2:
        if (CMPSYM *s = lastarg(ctx)) makechar(s, 64);
        break;
    case 3: matrixarg(ctx); break;
    case 4: endheader(ctx); break;
    case 5: outargs(ctx); break;
    case 6: endsub(ctx); break;
    case 7: {
        std::string k = unquoted(ctx);
        if (k.size() > 32) k.resize(32);
        std::memset(x->kind, ' ', 32);
        std::memcpy(x->kind, k.data(), k.size());
        if (CMPFUNC *f = current(ctx)) std::memcpy(f->group, x->kind, sizeof f->group);
        break;
    }
    case 8: {
        std::string q = unquoted(ctx);
        if (q.size() > 256) q.resize(256);
        std::memset(x->text, ' ', 256);
        std::memcpy(x->text, q.data(), q.size());
        break;
    }
    case 9: varargs(ctx); break;
    case 10:
    case 20: resultlength(ctx, intvalue(ctx)); break;
    case 11: charresult(ctx, 64); break;
    case 12: deletion(ctx, a1); break;
    case 13:
    case 24: break;  // listings are not produced: the request only marks
    case 14: x->pending = a1; break;
    case 15:
    case 16: objectarg(ctx, lastarg(ctx), sub); break;
    case 22: objectarg(ctx, lastarg(ctx), kDict); break;
    case 17: endarg(ctx); break;
    case 18:
        if (CMPSYM *s = lastarg(ctx)) makechar(s, 128);
        break;
    case 19: charresult(ctx, 128); break;
    case 21: resultlength(ctx, kVaryMax); break;
    case 23: {
        CMPFUNC *f = current(ctx);
        if (!f) break;
        if (f->pkgname) {
            reporttext(ctx, QK_LVL_ERROR, QKFUNC_TEXT("Redeclaration of FUNCTION package option."));
            actstatus(ctx, CMP_ST_SEMANTIC);
            break;
        }
        std::string p = unquoted(ctx);
        CMPSTATE *cs = programstate(ctx);
        auto *text = static_cast<char *>(cmpalloc(cs, cs->mainpool, p.size() + 1, QK_ZEROFILL, CMPMU_NAME));
        if (!text) {
            actstatus(ctx, CMP_ST_NOMEM);
            break;
        }
        std::memcpy(text, p.data(), p.size());
        f->pkgname = text;
        f->pkgnamelen = static_cast<int64_t>(p.size());
        break;
    }
    default: break;
    }
    return 0;
}

int cmpcush(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts;
    if (!ctx || !ctx->cs) return 0;
    CMPSTATE *cs = ctx->cs;
    CMPSTMT *st = cs->curstmt;
    std::string t = tokentext(ctx);
    if (!st || t.empty()) return 0;
    auto *copy = static_cast<char *>(cmpalloc(cs, cs->parsepool, t.size() + 1, QK_ZEROFILL, CMPMU_STMT));
    if (!copy) return 0;
    std::memcpy(copy, t.data(), t.size());
    st->label = {static_cast<int32_t>(t.size()), static_cast<int32_t>(t.size()), copy};
    if (shorts && shorts[1] >= 1 && args[0] != 0) st->stflags |= 0x80;
    return 0;
}

}  // extern "C"
