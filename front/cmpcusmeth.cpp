// METHOD and BLOCK declarations: grammar actions 70 and 71 (custmeth) and
// the method list they keep in the compiler's pool "CMPMETHODS".
//
// Action 70, by subcode (first argument): 0 METHOD name, 1 end of METHOD,
// 2 DESC= "text", 3 method kind (second argument), 4 method reference by
// name (a second argument other than 0 clears it), 5 the reference's block
// number.  Action 71: 0 BLOCK (second argument: its number), 1 end of BLOCK.
// The name, description or block name is the action's current token.
//
// A declaration error reports with severity 4 and sets the compile status
// word to 3000: the engine then parses on without actions and the compile
// fails at its end.  Exhausted memory sets 1016.
#include "front/cmpmeth.h"

#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "base/cmpstr.h"
#include "front/cmpcust.h"

namespace {

constexpr int kAct70 = 70;

void setstatus(GCMP *ctx, int st) {
    if (ctx->cs && ctx->cs->status) *ctx->cs->status = st;
}

template <class... A>
void report(GCMP *ctx, QKStatus code, A... a) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, a...);
}

// Errors the library's message table has no text for (the declaration
// rules leave them silent; a compile must never fail without a reason).
template <class... A>
void reporttext(GCMP *ctx, const QKChar *fmt, size_t len, A... a) {
    if (ctx->errjnl) qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, fmt, len, a...);
}
#define QKMETH_TEXT(s) U"%1z" s, sizeof(U"%1z" s) / sizeof(QKChar) - 1

void semantic(GCMP *ctx) { setstatus(ctx, CMP_ST_ERROR); }

// The current token's text (session encoding) and its length.
struct Token {
    const char *text = "";
    int64_t len = 0;  // the formatter's "*" takes a 64-bit argument
};
Token token(GCMP *ctx) {
    auto *as = static_cast<CMPACTST *>(ctx->cs->actext);
    CMPACTREC *rec = as ? as->curtok : nullptr;
    Token t;
    if (rec && rec->source) {
        t.text = rec->source;
        t.len = static_cast<int64_t>(std::strlen(rec->source));
    }
    return t;
}

bool infunction(GCMP *ctx) { return ctx->subflag || (ctx->outer && ctx->outer != ctx->cs); }

// A FUNCTION or SUBROUTINE may stand inside a METHOD, but the method's own
// statements (its end, its BLOCKs) may not stand inside that body: the body
// is generated as a function of its own, apart from the method's.
bool refusedinfunction(GCMP *ctx) {
    if (!infunction(ctx)) return false;
    report(ctx, QKCMP_MTHD_SUBR_SYNERR);
    semantic(ctx);
    return true;
}

// The method list, made on first use: the pool "CMPMETHODS" and the list
// as its first block.  Null after setting the parse record's action status
// to 1016.
CMPMLIST *methodlist(GCMP *ctx) {
    if (auto *l = cmpmeth_list(ctx)) return l;
    CMPSTATE *cs = ctx->cs;
    QKHandle *h = Exported_QKHandle;
    QKPoolParams params{};
    QKPool *pool = h && h->createPool ? h->createPool(h, &params, nullptr, U"CMPMETHODS") : nullptr;
    auto *l = pool ? static_cast<CMPMLIST *>(cmpalloc(cs, pool, sizeof(CMPMLIST), QK_ZEROFILL, CMPMU_OTHER)) : nullptr;
    if (!l) {
        if (pool) pool->destroy(pool);
        if (CMPPARSEREC *pr = cmpparserec(cs)) pr->actstatus = CMP_ST_NOMEM;
        return nullptr;
    }
    l->pool = pool;
    ctx->methodunit = l;
    return l;
}

bool blockbit(const CMPMETHOD *m, int32_t n) { return (m->blockbits[n / 8] & (0x80 >> (n % 8))) != 0; }

bool anyblockbit(const CMPMETHOD *m, int32_t from, int32_t to) {
    for (int32_t n = from; n <= to; n++)
        if (blockbit(m, n)) return true;
    return false;
}

void methodstart(GCMP *ctx, CMPMLIST *l) {
    Token t = token(ctx);
    if (l->inmethod) {
        report(ctx, QKCMP_MTHD_SYNERR);
        return semantic(ctx);
    }
    if (infunction(ctx)) {
        report(ctx, QKCMP_MTHD_SUBR_SYNERR);
        return semantic(ctx);
    }
    if (t.len > CMPMETH_NAME_MAX) {
        report(ctx, QKCMP_MTHD_NAMEL, t.len, t.text, CMPMETH_NAME_MAX);
        return semantic(ctx);
    }
    l->inmethod = 1;
    if (find_method(ctx, t.text, t.len)) {
        reporttext(ctx, QKMETH_TEXT("METHOD %*hs has already been defined."), t.len, t.text);
        return semantic(ctx);
    }
    CMPMETHOD *m = create_method(ctx, t.text, t.len, ctx->cs->curstmt);
    if (!m) return;
    l->cur = m;
    l->inblock = 0;
    l->curblock = nullptr;
}

void methodend(GCMP *ctx, CMPMLIST *l) {
    if (refusedinfunction(ctx)) return;
    CMPMETHOD *m = l->cur;
    if (!l->inmethod || !m) {
        reporttext(ctx, QKMETH_TEXT("The end of a METHOD must follow a METHOD statement."));
        return semantic(ctx);
    }
    if (l->inblock) {
        reporttext(ctx, QKMETH_TEXT("BLOCK %i of METHOD %hs has no end."), l->curblock ? l->curblock->number : 0,
                   m->name);
        return semantic(ctx);
    }
    l->inmethod = 0;
    l->cur = nullptr;
    m->last = ctx->cs->curstmt;
    if (m->blocks && !blockbit(m, CMPMETH_MAINBLOCK) && m->kind != CMPMETH_KIND_NOMAIN) {
        reporttext(ctx, QKMETH_TEXT("METHOD %hs has BLOCKs but no BLOCK %i."), m->name, CMPMETH_MAINBLOCK);
        return semantic(ctx);
    }
    // Blocks 8 to 15 are traced: their end carries the trace mark.
    if (m->last && anyblockbit(m, 8, 15)) m->last->structflags |= 0x20;
}

void description(GCMP *ctx, CMPMLIST *l) {
    Token t = token(ctx);
    if (t.len > CMPMETH_DESC_MAX + 2) {
        report(ctx, QKCMP_MTHD_DESCL, t.len, t.text, CMPMETH_DESC_MAX);
        return semantic(ctx);
    }
    CMPMETHOD *m = l->cur;
    if (!m) return;
    // The token is the quoted text: keep what stands between the quotes.
    const char *p = t.text;
    int64_t n = t.len;
    if (n >= 2 && (p[0] == '\'' || p[0] == '"') && p[n - 1] == p[0]) {
        p++;
        n -= 2;
    }
    if (n > CMPMETH_DESC_MAX) n = CMPMETH_DESC_MAX;
    std::memcpy(m->desc, p, static_cast<size_t>(n));
    m->desc[n] = 0;
    m->desclen = n;
}

void reference(GCMP *ctx, CMPMLIST *l, int argc, const int16_t *args) {
    if (argc >= 2 && args[1] != 0) {
        l->curref = nullptr;
        return;
    }
    Token t = token(ctx);
    CMPSTATE *cs = ctx->cs;
    if (l->inmethod || infunction(ctx)) {
        reporttext(ctx, QKMETH_TEXT("METHOD %*hs cannot be run from inside a METHOD or FUNCTION."), t.len, t.text);
        return semantic(ctx);
    }
    CMPMETHOD *m = t.len <= CMPMETH_NAME_MAX ? find_method(ctx, t.text, t.len) : nullptr;
    if (!m) {
        reporttext(ctx, QKMETH_TEXT("METHOD %*hs is not defined."), t.len, t.text);
        return semantic(ctx);
    }
    auto *r = static_cast<CMPMREF *>(cmpalloc(cs, l->pool, sizeof(CMPMREF), QK_ZEROFILL, CMPMU_OTHER));
    if (!r) return;
    r->method = m;
    r->value = CMPMETH_MAINBLOCK;
    l->curref = r;
    if (cs->curstmt) CMPSTMT_MREF(cs->curstmt) = r;
}

void blockstart(GCMP *ctx, CMPMLIST *l, int32_t number) {
    if (refusedinfunction(ctx)) return;
    Token t = token(ctx);
    if (l->inblock) {
        report(ctx, QKCMP_MTHD_NOBLCK_SYNTAX);
        return semantic(ctx);
    }
    if (!l->inmethod || !l->cur) {
        report(ctx, QKCMP_MTHD_BLCK_MTHD);
        return semantic(ctx);
    }
    if (t.len > CMPMETH_NAME_MAX) {
        report(ctx, QKCMP_MTHD_BLCKNAMEL, t.len, t.text, CMPMETH_NAME_MAX);
        return semantic(ctx);
    }
    l->inblock = 1;
    CMPMETHOD *m = l->cur;
    if (number < 0 || number >= CMPMETH_NBLOCKS) {
        reporttext(ctx, QKMETH_TEXT("BLOCK %*hs has the number %i: block numbers are 0 to %i."), t.len, t.text,
                   static_cast<int>(number), CMPMETH_NBLOCKS - 1);
        return semantic(ctx);
    }
    if (find_block(ctx, m, number)) {
        report(ctx, QKCMP_MTHD_BLCKNAME_DEFINED, t.len, t.text);
        return semantic(ctx);
    }
    CMPMBLOCK *b = create_block(ctx, m, number, 1);
    if (!b) return;
    CMPSTATE *cs = ctx->cs;
    b->first = cs->curstmt;
    l->curblock = b;
    auto *r = static_cast<CMPMREF *>(cmpalloc(cs, l->pool, sizeof(CMPMREF), QK_ZEROFILL, CMPMU_OTHER));
    if (!r) return;
    r->method = m;
    r->value = number;
    if (cs->curstmt) CMPSTMT_MREF(cs->curstmt) = r;
}

void blockend(GCMP *ctx, CMPMLIST *l) {
    if (refusedinfunction(ctx)) return;
    if (!l->inblock || !l->curblock) {
        report(ctx, QKCMP_MTHD_BLCK_MTHD);
        return semantic(ctx);
    }
    l->inblock = 0;
    l->curblock->last = ctx->cs->curstmt;
    l->curblock = nullptr;
}

}  // namespace

extern "C" {

CMPMETHOD *find_method(GCMP *ctx, const char *name, int64_t len) {
    CMPMLIST *l = cmpmeth_list(ctx);
    if (!l || !name || len < 0) return nullptr;
    for (CMPMETHOD *m = l->head; m; m = m->next)
        if (m->namelen == len && qkcmp_zcompup(m->name, name, static_cast<int>(len)) == 0) return m;
    return nullptr;
}

CMPMETHOD *create_method(GCMP *ctx, const char *name, int64_t len, CMPSTMT *source) {
    CMPMLIST *l = cmpmeth_list(ctx);
    if (!l || len < 0 || len > CMPMETH_NAME_MAX) return nullptr;
    auto *m = static_cast<CMPMETHOD *>(cmpalloc(ctx->cs, l->pool, sizeof(CMPMETHOD), QK_ZEROFILL, CMPMU_OTHER));
    if (!m) {
        report(ctx, QKCMP_MTHD_NOALLOC);
        return nullptr;
    }
    m->namecap = CMPMETH_NAME_MAX;
    m->namelen = static_cast<int32_t>(len);
    std::memcpy(m->name, name, static_cast<size_t>(len));
    m->desccap = CMPMETH_DESC_MAX;
    m->first = source;
    if (l->tail) l->tail->next = m;
    else l->head = m;
    l->tail = m;
    l->count++;
    return m;
}

CMPMBLOCK *find_block(GCMP *, CMPMETHOD *m, int32_t number) {
    if (!m) return nullptr;
    for (CMPMBLOCK *b = m->blocks; b; b = b->next)
        if (b->number == number) return b;
    return nullptr;
}

CMPMBLOCK *create_block(GCMP *ctx, CMPMETHOD *m, int32_t number, int) {
    CMPMLIST *l = cmpmeth_list(ctx);
    if (!l || !m || number < 0 || number >= CMPMETH_NBLOCKS) return nullptr;
    if (CMPMBLOCK *b = find_block(ctx, m, number)) return b;
    auto *b = static_cast<CMPMBLOCK *>(cmpalloc(ctx->cs, l->pool, sizeof(CMPMBLOCK), QK_ZEROFILL, CMPMU_OTHER));
    if (!b) {
        report(ctx, QKCMP_MTHDBLCK_NOALLOC);
        return nullptr;
    }
    b->number = number;
    if (m->lastblock) m->lastblock->next = b;
    else m->blocks = b;
    m->lastblock = b;
    m->blockbits[number / 8] |= static_cast<uint8_t>(0x80 >> (number % 8));
    l->nblocks++;
    return b;
}

void cmpmeth_release(GCMP *ctx) {
    CMPMLIST *l = cmpmeth_list(ctx);
    if (!l) return;
    ctx->methodunit = nullptr;
    QKPool *pool = l->pool;  // the list itself lives in it
    if (pool) pool->destroy(pool);
}

int custmeth(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    if (!shorts || !ctx || !ctx->cs) return 0;
    const int argc = shorts[1] > 0 ? shorts[1] : 0;
    if (argc < 1 || !args) return 0;
    CMPMLIST *l = methodlist(ctx);
    if (!l) return CMP_ST_NOMEM;
    const int sub = args[0];
    if (shorts[0] == kAct70) {
        switch (sub) {
        case 0: methodstart(ctx, l); break;
        case 1: methodend(ctx, l); break;
        case 2: description(ctx, l); break;
        case 3:
            if (argc >= 2 && l->cur) l->cur->kind = args[1];
            break;
        case 4: reference(ctx, l, argc, args); break;
        case 5:
            // Only after a reference (subcode 4): without one there is
            // nothing to number.
            if (argc >= 2 && l->curref) l->curref->value = args[1];
            break;
        default: break;
        }
    } else if (sub == 0) {
        blockstart(ctx, l, argc >= 2 ? args[1] : 0);
    } else if (sub == 1) {
        blockend(ctx, l);
    }
    return 0;
}

}  // extern "C"
