// Statement source text: stores the text a statement was parsed from (with
// "%" outside quoted strings written as "="), and hands it out to listings,
// traces, error reports, stored programs and generated-code comments.
#include "base/cmpsttext.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/cmpmem.h"

extern "C" void qkcmp_xpslog(const char *text) __attribute__((weak));
// The parser's laid-out text of the statement text it is parsing, when
// text is that statement text (front/cmptoken.cpp); null otherwise.
extern "C" const char *cmptok_laidtext(GCMP *ctx, const char *text, int64_t *len) __attribute__((weak));

namespace {

constexpr uint16_t kSubmit = 28, kKind13 = 13, kNullKind = 14, kComment = 101, kKind102 = 102;

// Writes "%" as "=" outside quoted strings: a quote opens a string of its
// kind, and only a quote of the same kind closes it.
void percents(char *p, size_t n) {
    char quote = 0;
    for (size_t i = 0; i < n; i++) {
        const char ch = p[i];
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == '%') {
            p[i] = '=';
        }
    }
}

// The text ends with its last token and the blanks before it: the places
// of the tokens before that one are what a message names.
std::string_view beforeLastToken(std::string_view t) {
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (!t.empty()) t.remove_suffix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\n')) t.remove_suffix(1);
    return t;
}

// The statement's text laid out as written (cmpsttext.h), kept in the
// program pool when the parser has it for this text and it places a token
// elsewhere than the text does: a statement written over lines, with
// several blanks between tokens, or with none.  A text that cannot be kept
// is no failure: the statement's own text stands in for it.
void keepLaid(GCMP *ctx, CMPSTMT *st, const char *text, const char *p, size_t n, bool asis) {
    CMPSTATE *cs = ctx->cs;
    st->w3b[CMPST_LAID] = nullptr;
    int64_t len = 0;
    const char *laidtext = cmptok_laidtext ? cmptok_laidtext(ctx, text, &len) : nullptr;
    if (!laidtext || len <= 0) return;
    const std::string_view laid(laidtext, static_cast<size_t>(len));
    // Statements of the null kind keep their text only whole: so does the
    // laid-out text, which ends as the text does.
    if (laid.back() != p[n - 1]) return;
    if (beforeLastToken(laid) == beforeLastToken(std::string_view(p, n))) return;
    auto *copy = static_cast<char *>(cmpalloc(cs, cs->pgmpool, laid.size() + 1, QK_ZEROFILL, CMPMU_TEXT));
    if (!copy) return;
    std::memcpy(copy, laid.data(), laid.size());
    if (!asis) percents(copy, laid.size());
    st->w3b[CMPST_LAID] = copy;
}

}  // namespace

extern "C" {

// Stores the statement's text: 0, or 1 when it could not be kept.  In the
// compile's utility file when the compile has one (the label, ": " and the
// text, one zero byte), else in the program pool.
int cmpqk_wsttext(GCMP *ctx, CMPSTMT *st, const char *text, int64_t len) {
    if (!ctx || !ctx->cs || !st) return 0;
    CMPSTATE *cs = ctx->cs;
    if (st->kind == kComment || (st->stflags & 0x01) || !text || len <= 0) return 0;
    const char *p = text;
    size_t n = static_cast<size_t>(len);
    const bool asis = st->kind == kSubmit || st->kind == kKind13 || st->kind == kKind102;
    if (st->kind != kSubmit && n > 0 && p[0] == ' ') ++p, --n;
    // Statements of the null kind (ENDSUB, OUTARGS, C declarations...) keep
    // their text only when it is whole, ending with its semicolon.
    if (st->kind == kNullKind && n > 0 && p[n - 1] != ';') n = 0;
    if (n == 0) return 0;
    keepLaid(ctx, st, text, p, n, asis);
    if (cmpstmt_spooltext) {
        // The text as it is kept, in a scratch buffer of the parsing thread.
        thread_local std::string scratch;
        scratch.assign(p, n);
        if (!asis) percents(scratch.data(), n);
        const bool labelled = st->label.length > 0 && st->label.text;
        const int64_t labellen = labelled ? st->label.length : 0;
        int64_t pos = 0;
        if (cmpstmt_spooltext(ctx, labelled ? st->label.text : nullptr, labellen, scratch.data(),
                              static_cast<int64_t>(n), &pos) == 0) {
            st->text = nullptr;
            st->textlen = static_cast<int64_t>(n);
            st->textpos = pos;
            st->textlabel = static_cast<int32_t>(labelled ? labellen + 2 : 0);
            st->spooled = 1;
            return 0;
        }
        // No file, or it takes no more: the text stays in memory, whole.
    }
    auto *copy = static_cast<char *>(cmpalloc(cs, cs->pgmpool, n + 1, QK_ZEROFILL, CMPMU_TEXT));
    if (!copy) return 1;
    std::memcpy(copy, p, n);
    if (!asis) percents(copy, n);
    st->text = copy;
    st->textlen = static_cast<int64_t>(n);
    st->spooled = 0;
    return 0;
}

}  // extern "C"

extern "C" {

// Copies the first min(text length, size) bytes; the number copied.
size_t cmpqk_gsttext(GCMP *ctx, char *buf, CMPSTMT *st, size_t size) {
    return cmpqk_sttextat(ctx, st, 0, buf, size);
}

// 0 when the whole text was copied, 1 otherwise.
int cmpqk_gsttextAll(GCMP *ctx, CMPSTMT *st, char *buf, size_t size) {
    if (!st) return 1;
    const int64_t len = cmpqk_sttextlen(st);
    if (static_cast<int64_t>(size) < len) {
        if (qkcmp_xpslog) qkcmp_xpslog("%1zcmpqk_gsttextAll() called with buffer too short.");
        return 1;
    }
    return cmpqk_gsttext(ctx, buf, st, size) == 0 ? 1 : 0;
}

}  // extern "C"
