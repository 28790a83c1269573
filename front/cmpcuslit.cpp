// Literal actions (61): numeric and quoted literals, PUT control items,
// formats and informats, quoted names, omitted arguments, initial-value
// lists with their ranges, and SUBMIT blocks.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpstr.h"
#include "base/cmpsym.h"
#include "base/lockdown.h"
#include "front/cmpexpr.h"
#include "front/cmplit.h"
#include "front/cmptoken.h"

extern "C" int cmpqk_wsttext(GCMP *ctx, CMPSTMT *st, const char *text, int64_t len);

namespace {

// Status code of message n of the object-language message table.
#define QKCMP_MSGNO_DM(n) (0x91FFF001u + (uint32_t)(n) - 1u)

constexpr int kTokenLimit = 258;      // converted length of a short quoted token
constexpr int kKeywordMax = 256;      // bytes of a special keyword or quoted name
constexpr int kQuotedMax = 32767;     // bytes of a quoted string
constexpr double kRangeTolerance = 1.0536712127723509e-08;  // 2^-26.5 of a step
// "The result is too large to store": the message for a numeric literal
// beyond the range of a double.
constexpr QKStatus kTooLarge = QKCMP_MSGNO(9);

template <class... A>
void report(GCMP *ctx, int level, QKStatus code, A... a) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, level, code, a...);
}

void set_actstatus(GCMP *ctx, int st) {
    if (CMPPARSEREC *pr = cmpparserec(ctx->cs)) pr->actstatus = (int16_t)st;
}

int refuse(GCMP *ctx, QKStatus code) {
    report(ctx, QK_LVL_ERROR, code);
    set_actstatus(ctx, CMP_ST_SEMANTIC);
    return CMP_ST_SEMANTIC;
}

CMPLITST *litst(CMPSTATE *cs) {
    CMPACTST *as = cmpactst(cs);
    if (!as) return nullptr;
    if (!as->litext) as->litext = cmpalloc(cs, cs->mainpool, sizeof(CMPLITST), QK_ZEROFILL, CMPMU_OTHER);
    return static_cast<CMPLITST *>(as->litext);
}

const char *toktext(CMPACTREC *rec) { return rec && rec->text ? rec->text : ""; }

// Makes room for `more` bytes after the first `used` bytes of the list.
bool grow(CMPINITLIST *l, int64_t used, int64_t more, CMPSTATE *cs) {
    int64_t need = (used + more + 7) / 8;
    if (need <= l->capacity && l->words) return true;
    int64_t cap = l->capacity > 0 ? l->capacity : 8;
    while (cap < need) cap *= 2;
    void *w = l->words ? cmprealloc(cs, cs->mainpool, l->words, (size_t)l->capacity * 8, (size_t)cap * 8, 0, CMPMU_OTHER)
                       : cmpalloc(cs, cs->mainpool, (size_t)cap * 8, 0, CMPMU_OTHER);
    if (!w) {
        if (cs->status) *cs->status = CMP_ST_FAIL;
        return false;
    }
    l->words = static_cast<uint64_t *>(w);
    l->capacity = cap;
    return true;
}

bool push_num(CMPINITLIST *l, double v, CMPSTATE *cs) {
    if (!grow(l, l->count * 8, 8, cs)) return false;
    std::memcpy(&l->words[l->count], &v, 8);
    l->count++;
    return true;
}

double num_at(const CMPINITLIST *l, int64_t i) {
    double v;
    std::memcpy(&v, &l->words[i], 8);
    return v;
}

// The unquoted value of the current quoted-string token (up to 32767
// bytes); false after reporting.
bool quoted_value(CMPACTREC *rec, std::string *out, GCMP *ctx) {
    std::vector<char> buf((size_t)kQuotedMax + 3);
    int len = rec->len > kTokenLimit ? xtokqstr(rec, buf.data()) : xtokstr(rec, buf.data());
    if (len < 0 || len > kQuotedMax) {
        refuse(ctx, QKCMP_QS32K_TOOLONG);
        return false;
    }
    out->assign(buf.data(), (size_t)len);
    return true;
}

// The unquoted value of a special keyword or quoted name (up to 256 bytes).
bool keyword_value(CMPACTREC *rec, std::string *out, GCMP *ctx) {
    if (rec->len > kTokenLimit) {
        refuse(ctx, QKCMP_QS_TOOLONG);
        return false;
    }
    char buf[kTokenLimit + 2];
    int len = xtokstr(rec, buf);
    if (len < 0) {
        refuse(ctx, QKCMP_INVALID_STRING);
        return false;
    }
    if (len > kKeywordMax) {
        refuse(ctx, QKCMP_QS_TOOLONG);
        return false;
    }
    out->assign(buf, (size_t)len);
    return true;
}

// Whether a decimal number's text ("12.5e-3") is below 1 in magnitude: the
// power of ten of its first nonzero digit is negative.  A number without a
// nonzero digit counts as small.
bool below_one(const char *s) {
    long order = 0;  // power of ten of the first nonzero digit
    bool seen = false, point = false;
    long intdigits = 0, fracpos = 0;
    for (; *s && *s != 'e' && *s != 'E'; ++s) {
        if (*s == '.') {
            point = true;
        } else if (*s >= '0' && *s <= '9') {
            if (point) ++fracpos;
            else if (seen || *s != '0') ++intdigits;
            if (!seen && *s != '0') {
                seen = true;
                if (point) order = -fracpos;
            }
        }
    }
    if (!seen) return true;
    if (intdigits > 0) order = intdigits - 1;
    long exp = 0;
    if (*s == 'e' || *s == 'E') {
        const char *e = s + 1;
        const bool neg = *e == '-';
        if (*e == '+' || *e == '-') ++e;
        for (; *e >= '0' && *e <= '9'; ++e)
            if (exp < 100000) exp = exp * 10 + (*e - '0');
        if (neg) exp = -exp;
    }
    return order + exp < 0;
}

// The value of the current numeric token, or the missing value when the
// engine cannot give one.  A number beyond the range of a double cannot be
// stored: it is refused (false) rather than kept as an infinity.  A number
// too small for a double becomes 0, as C reads it (the engine answers
// infinity for both).
bool token_number(CMPACTREC *rec, GCMP *ctx, double *v) {
    *v = 0;
    if (!rec || xtoknum(rec, v) != 0) *v = cmp_missing();
    if (!std::isinf(*v)) return true;
    if (below_one(toktext(rec))) {
        *v = std::signbit(*v) ? -0.0 : 0.0;
        return true;
    }
    refuse(ctx, kTooLarge);
    return false;
}

int append(CMPSYM *s, GCMP *ctx) {
    if (!s) {
        set_actstatus(ctx, CMP_ST_NOMEM);
        return CMP_ST_NOMEM;
    }
    return cmparga(s, ctx->cs);
}

// A format or informat named by the current token.
int format_item(CMPACTREC *rec, bool informat, GCMP *ctx) {
    const char want = informat ? 'i' : 'f';
    std::string name = toktext(rec);
    if (name.empty()) return 0;
    CMPSYM *s = cmpsyms(name.data(), (int64_t)name.size(), ctx);
    if (s && s->kind == want) return append(s, ctx);
    std::string litname = name;
    if (s) {
        // The name belongs to a symbol of another kind: the literal lives
        // under the name with an underscore.
        litname += "_";
        if (CMPSYM *s2 = cmpsyms(litname.data(), (int64_t)litname.size(), ctx)) return append(s2, ctx);
    }
    CMPSYMI probe{};
    if (cmpfmt(ctx, want, &probe, name.c_str(), nullptr) != 0) {
        report(ctx, QK_LVL_ERROR, informat ? QKCMP_INFORMAT_INVALID : QKCMP_FORMAT_INVALID, (int64_t)name.size(),
               name.c_str());
        ctx->cs->semstatus = CMP_ST_SEMANTIC;
        return CMP_ST_SEMANTIC;
    }
    CMPSYM *lit = cmplitc(litname.data(), (int64_t)litname.size(), name.data(), (int64_t)name.size(), ctx);
    if (!lit) return append(nullptr, ctx);
    lit->kind = want;
    if (!lit->info) lit->info = cmpsymi(ctx);
    if (lit->info) {
        CMPSYMI *info = lit->info;
        std::memcpy(info->area16, probe.area16, sizeof info->area16);
        info->fmtobj = probe.fmtobj;
        char *copy = static_cast<char *>(cmpalloc(ctx->cs, ctx->cs->mainpool, name.size() + 1, 0, CMPMU_NAME));
        if (copy) {
            std::memcpy(copy, name.c_str(), name.size() + 1);
            info->format = copy;
        }
    }
    return append(lit, ctx);
}

// Range expansion of the list's last values: from TO to [BY step].
void expand_range(CMPINITLIST *l, GCMP *ctx) {
    if (l->type != 'n') return;
    int64_t need = l->byflag ? 3 : 2;
    if (l->count < need) return;
    double step = 1;
    if (l->byflag) {
        step = num_at(l, l->count - 1);
        l->count--;
        l->byflag = 0;
    }
    double to = num_at(l, l->count - 1);
    l->count--;
    double from = num_at(l, l->count - 1);
    if (step == 0 || std::isnan(step) || std::isnan(from) || std::isnan(to)) return;
    double t = to + step * kRangeTolerance;
    double v = from + step;
    if ((step > 0 && v > t) || (step < 0 && v < t)) {
        report(ctx, QK_LVL_ERROR, QKCMP_INVALID_RANGE, from, to, step);
        set_actstatus(ctx, CMP_ST_SEMANTIC);
        return;
    }
    // Each value is from + k * step, so that rounding does not build up.
    for (int64_t k = 1;; ++k) {
        v = from + (double)k * step;
        if ((step > 0 && v > t) || (step < 0 && v < t)) break;
        if (!push_num(l, v, ctx->cs)) return;
    }
}

// The SUBMIT block: the raw lines up to ENDSUBMIT become a statement.
void submit_block(GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPLITST *ls = litst(cs);
    if (!ls) return;
    // The object named after SUBMIT INTO is handed on to cmpcusm: ending
    // the statement empties the argument list, so it is put back after.
    CMPACTST *as = cmpactst(cs);
    CMPSYM *target = as && as->arghead ? as->arghead->sym : nullptr;
    int16_t endshorts[2] = {42, 0};
    cmpstend(endshorts, endshorts + 2, ctx);
    int16_t open1[3] = {41, 1, 28};
    cmpcuss(open1, open1 + 2, ctx);
    CMPSTMT *st = cs->curstmt;
    if (st) qkcmp_stringmove("SUBMITSR", 8, st->name, 8);
    QKCMP *obj = static_cast<QKCMP *>(ctx->owner);
    QKChar *text = nullptr;
    int64_t len = 0;
    QKStatus rc = obj ? qkcmp_gsrc(obj, &text, &len) : QK_E_NOTSUPPORTED;
    if (rc != QK_OK || !text) {
        report(ctx, QK_LVL_ERROR, rc ? rc : QK_E_NOTSUPPORTED);
        if (cs->status) *cs->status = CMP_ST_FAIL;
        return;
    }
    ls->submittext = text;
    ls->submitlen = len * (int64_t)sizeof(QKChar);
    size_t bytes = cmptok_sessionsize(ctx, text, (size_t)len);
    std::vector<char> out(bytes + 1);
    size_t n = cmptok_tosession(ctx, text, (size_t)len, out.data(), out.size());
    // The block, not the tokens read so far, is the statement's text.
    cmpstend(endshorts, endshorts + 2, ctx);
    if (st && cmpqk_wsttext(ctx, st, out.data(), (int64_t)n) != 0 && cs->status) *cs->status = CMP_ST_NOMEM;
    int16_t open2[3] = {41, 1, 29};
    cmpcuss(open2, open2 + 2, ctx);
    if (CMPSTMT *e = cs->curstmt) {
        qkcmp_stringmove("ENDSUBMT", 8, e->name, 8);
        cmpstend(endshorts, endshorts + 2, ctx);
        if (cmpqk_wsttext(ctx, e, "ENDSUBMIT;", 10) != 0 && cs->status) *cs->status = CMP_ST_NOMEM;
    }
    if (target && as && !as->arghead) cmparga(target, cs);
}

}  // namespace

extern "C" {

CMPINITLIST *cmpinitlist(CMPSTATE *cs) {
    CMPLITST *ls = cs ? litst(cs) : nullptr;
    return ls ? &ls->init : nullptr;
}

void cmpinitlist_clear(CMPSTATE *cs) {
    if (CMPINITLIST *l = cmpinitlist(cs)) {
        l->count = l->bytes = 0;
        l->type = 0;
        l->byflag = 0;
    }
}

// The placeholder a user function receives for an omitted argument.
__attribute__((weak)) CMPSYM *cmp_userfunc_placeholder(GCMP *, int) { return nullptr; }

int cmpcusl(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    CMPLITST *ls = litst(cs);
    if (!as || !ls) return CMP_ST_NOMEM;
    int argc = shorts[1] > 0 ? shorts[1] : 0;
    int sub = argc >= 1 ? args[0] : 0;
    int a1 = argc >= 2 ? args[1] : 0;
    CMPACTREC *rec = as->curtok;
    CMPINITLIST *l = &ls->init;
    const char *text = toktext(rec);
    int64_t tlen = (int64_t)std::strlen(text);

    switch (sub) {
    case 1: {
        // A number written before is its literal already: one text has one
        // value, so the token is read as a number only the first time.
        if (CMPSYM *known = cmplitknown(text, tlen, ctx)) return append(known, ctx);
        double v;
        if (!token_number(rec, ctx, &v)) return CMP_ST_SEMANTIC;
        return append(tlen ? cmplitnew(text, tlen, ctx, v) : nullptr, ctx);
    }
    case 2: {
        std::string v;
        if (!rec || !quoted_value(rec, &v, ctx)) return CMP_ST_SEMANTIC;
        return append(cmplitc(text, tlen, v.data(), (int64_t)v.size(), ctx), ctx);
    }
    case 3: {
        std::string v;
        if (!rec || !keyword_value(rec, &v, ctx)) return CMP_ST_SEMANTIC;
        CMPSYM *s = cmplitc(text, tlen, v.data(), (int64_t)v.size(), ctx);
        if (s) s->kind = 's';
        return append(s, ctx);
    }
    case 4:
    case 10:
    case 11: {
        if (sub != 10 && l->type == 'c') return refuse(ctx, QKCMP_MIXED_INITS);
        double v;
        if (!token_number(rec, ctx, &v)) return CMP_ST_SEMANTIC;
        if (!push_num(l, v, cs)) return CMP_ST_FAIL;
        if (sub != 10) l->type = 'n';
        if (sub == 11) l->byflag = 1;
        return 0;
    }
    case 5: {
        if (l->type == 'n') return refuse(ctx, QKCMP_MIXED_INITS);
        std::string v;
        if (!rec || !quoted_value(rec, &v, ctx)) return CMP_ST_SEMANTIC;
        int64_t used = l->type == 'c' ? l->bytes : 0;
        if (!grow(l, used, (int64_t)v.size() + 1, cs)) return CMP_ST_FAIL;
        char *bytes = reinterpret_cast<char *>(l->words);
        std::memcpy(bytes + used, v.data(), v.size());
        bytes[used + (int64_t)v.size()] = 0;
        l->bytes = used + (int64_t)v.size() + 1;
        l->type = 'c';
        l->count++;
        return 0;
    }
    case 6: {
        CMPFRAME *f = as->frametop;
        CMPSYM *s = f && f->code < 0 ? cmp_userfunc_placeholder(ctx, f->code) : nullptr;
        if (!s) s = cs->lit_miss ? cs->lit_miss : cmplit(".", 1, ctx, cmp_missing());
        return append(s, ctx);
    }
    case 7: return format_item(rec, a1 != 0, ctx);
    case 9: {
        std::string v;
        if (!rec || !keyword_value(rec, &v, ctx)) return CMP_ST_SEMANTIC;
        std::string name;
        for (char c : v)
            if (c != ' ') name += c;
        if (name.empty()) return refuse(ctx, QKCMP_INVALID_STRING);
        return append(cmpsymd(name.data(), (int64_t)name.size(), 'v', 'n', ctx), ctx);
    }
    case 12: expand_range(l, ctx); return 0;
    case 13: submit_block(ctx); return 0;
    default: return 0;
    }
}

__attribute__((weak)) const char *cmpobj_typename(GCMP *, CMPSYM *) { return nullptr; }

__attribute__((weak)) QKStatus cmp_storeSubmitPy(GCMP *, CMPSYM *, int, const char *, int64_t) {
    return QK_E_NOTSUPPORTED;
}

void cmpcusm(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts, (void)args;
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    CMPLITST *ls = litst(cs);
    if (!as || !ls) return;
    auto *text = static_cast<QKChar *>(ls->submittext);
    int64_t nchars = ls->submitlen / (int64_t)sizeof(QKChar);
    if ((cs->status && *cs->status) || !as->arghead || !text) return;
    auto finish = [&](int semstatus) {
        if (semstatus) cs->semstatus = semstatus;
        if (QKCMP *obj = static_cast<QKCMP *>(ctx->owner)) qkcmp_gsrcRelease(obj, text);
        ls->submittext = nullptr;
        ls->submitlen = 0;
        cmpargd(nullptr, 0, cs);
    };
    if (!cmpLockDownEmbed(ctx)) {
        report(ctx, QK_LVL_ERROR, QKCMP_MSGNO_DM(53));
        return finish(CMP_ST_SEMANTIC);
    }
    CMPSYM *obj = as->arghead->sym;
    const char *tname = obj && obj->type == 'o' && obj->subtype == CMP_SUB_OBJ ? cmpobj_typename(ctx, obj) : nullptr;
    if (!tname) {
        int64_t nl = obj ? obj->namelen : 0;
        report(ctx, QK_LVL_ERROR, QKCMP_SUBMIT_NO_OBJ, nl, obj ? obj->name : "");
        return finish(CMP_ST_SEMANTIC);
    }
    if (std::strcmp(tname, "python") != 0) {
        report(ctx, QK_LVL_ERROR, QKCMP_SUBMIT_BAD_TYPE, (int64_t)obj->namelen, obj->name, (int64_t)std::strlen(tname),
               tname);
        return finish(CMP_ST_SEMANTIC);
    }
    // The block as UTF-8.
    std::string utf8;
    for (int64_t i = 0; i < nchars; ++i) {
        char32_t c = text[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) utf8 += (char)c;
        else if (c < 0x800) utf8 += (char)(0xC0 | (c >> 6)), utf8 += (char)(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            utf8 += (char)(0xE0 | (c >> 12)), utf8 += (char)(0x80 | ((c >> 6) & 0x3F)), utf8 += (char)(0x80 | (c & 0x3F));
        else
            utf8 += (char)(0xF0 | (c >> 18)), utf8 += (char)(0x80 | ((c >> 12) & 0x3F)),
                utf8 += (char)(0x80 | ((c >> 6) & 0x3F)), utf8 += (char)(0x80 | (c & 0x3F));
    }
    int nth = ctx->nthreads > 0 ? ctx->nthreads : 1;
    for (int t = 0; t < nth; ++t) {
        QKStatus st = cmp_storeSubmitPy(ctx, obj, t, utf8.c_str(), (int64_t)utf8.size());
        if (st != QK_OK) {
            report(ctx, QK_LVL_ERROR, st);
            return finish(CMP_ST_NOMEM);
        }
    }
    finish(0);
}

}  // extern "C"
