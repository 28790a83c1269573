// Statement source text: stores the text a statement was parsed from (with
// "%" outside quoted strings written as "="), and hands it out to listings,
// traces, error reports, stored programs and generated-code comments.
#include <cstring>
#include <string_view>

#include "base/cmpmem.h"
#include "base/cmpstate.h"

extern "C" void qkcmp_xpslog(const char *text) __attribute__((weak));

namespace {

constexpr uint16_t kSubmit = 28, kKind13 = 13, kComment = 101, kKind102 = 102;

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

}  // namespace

extern "C" {

// Stores the statement's text: 0, or 1 when memory ran out.
int cmpqk_wsttext(GCMP *ctx, CMPSTMT *st, const char *text, int64_t len) {
    if (!ctx || !ctx->cs || !st) return 0;
    CMPSTATE *cs = ctx->cs;
    if (st->kind == kComment || (st->stflags & 0x01) || !text || len <= 0) return 0;
    const char *p = text;
    size_t n = static_cast<size_t>(len);
    const bool asis = st->kind == kSubmit || st->kind == kKind13 || st->kind == kKind102;
    if (st->kind != kSubmit && n > 0 && p[0] == ' ') ++p, --n;
    if (n == 0) return 0;
    auto *copy = static_cast<char *>(cmpalloc(cs, cs->pgmpool, n + 1, QK_ZEROFILL, CMPMU_TEXT));
    if (!copy) return 1;
    std::memcpy(copy, p, n);
    if (!asis) percents(copy, n);
    st->text = copy;
    st->textlen = static_cast<int64_t>(n);
    return 0;
}

}  // extern "C"

namespace {

// The text a statement hands out: its substitute text (NUL-terminated, with
// a length of its own) when it has one, else its stored text.
std::string_view sttext(const CMPSTMT *st) {
    if (st->ctext) return std::string_view(st->ctext);
    if (!st->text || st->textlen <= 0) return {};
    return std::string_view(st->text, static_cast<size_t>(st->textlen));
}

}  // namespace

extern "C" {

// Copies the first min(text length, size) bytes; the number copied.
size_t cmpqk_gsttext(GCMP *, char *buf, CMPSTMT *st, size_t size) {
    if (!st || !buf) return 0;
    std::string_view t = sttext(st);
    size_t n = t.size() < size ? t.size() : size;
    if (n > 0) std::memcpy(buf, t.data(), n);
    return n;
}

// 0 when the whole text was copied, 1 otherwise.
int cmpqk_gsttextAll(GCMP *ctx, CMPSTMT *st, char *buf, size_t size) {
    if (!st) return 1;
    size_t len = sttext(st).size();
    if (size < len) {
        if (qkcmp_xpslog) qkcmp_xpslog("%1zcmpqk_gsttextAll() called with buffer too short.");
        return 1;
    }
    return cmpqk_gsttext(ctx, buf, st, size) == 0 ? 1 : 0;
}


}  // extern "C"
