// Slots 135 and 136: the head of a kernel statement record, and the source
// text of each of its arguments handed to the items of a list (the names a
// listing shows for the statement's elements).
#include "modules/morvane/text/mcnstmtitem.h"

#include <cstring>

#include "base/cmpmem.h"
#include "base/cmpstate.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past the blanks and one leading comment at pos.
int64_t skipLead(const char *t, int64_t n, int64_t pos) {
    while (pos < n && blank(t[pos])) pos++;
    if (pos + 1 < n && t[pos] == '/' && t[pos + 1] == '*') {
        int64_t end = pos + 2;
        while (end + 1 < n && !(t[end] == '*' && t[end + 1] == '/')) end++;
        pos = end + 1 < n ? end + 2 : n;
        while (pos < n && blank(t[pos])) pos++;
    }
    return pos;
}

// Where the element that starts at pos ends: the first ';' or ',' outside
// quotes, parentheses and square brackets, or the end of the text.
int64_t elementEnd(const char *t, int64_t n, int64_t pos) {
    char quote = 0;
    int depth = 0;
    for (; pos < n; pos++) {
        const char c = t[pos];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(' || c == '[') {
            depth++;
        } else if ((c == ')' || c == ']') && depth > 0) {
            depth--;
        } else if ((c == ';' || c == ',') && depth == 0) {
            break;
        }
    }
    return pos;
}

}  // namespace

extern "C" {

int32_t mcn_getpair(const QKProcStmtRecord *stmt, const char **text, int32_t *length) {
    if (!stmt) return 0;
    if (text) *text = stmt->head;
    if (length) *length = stmt->headLength;
    return stmt->headLength;
}

int64_t mcn_stmtitemtext(CMPLIST *items, const QKProcStmtRecord *stmt, int64_t offset, GCMP *ctx) {
    if (!items || !stmt || !ctx || !ctx->cs) return 0;
    CMPSTATE *cs = ctx->cs;
    const int64_t n = stmt->textLength > 0 && stmt->text ? stmt->textLength : 0;
    auto *text = static_cast<char *>(cmpalloc(cs, cs->mainpool, static_cast<size_t>(n) + 1, 0, CMPMU_TEXT));
    if (!text) {
        if (cs->status) *cs->status = 1016;
        return 0;
    }
    if (n > 0) std::memcpy(text, stmt->text, static_cast<size_t>(n));
    text[n] = 0;
    int64_t pos = stmt->headLength != 0 ? offset + stmt->headLength + 4 : offset + 1;
    if (pos < 0) pos = 0;
    if (pos > n) pos = n;
    int64_t done = 0;
    const QKProcArgument *arg = stmt->arguments;
    for (int64_t i = 0; i < items->count && arg; i++, arg = arg->next) {
        const int64_t start = skipLead(text, n, pos);
        const int64_t end = elementEnd(text, n, start);
        pos = end < n ? end + 1 : n;
        const char *elem = text + start;
        const int64_t len = end - start;
        auto *item = static_cast<CMPSTMTITEM *>(items->items[i]);
        if (!item) break;
        if (!item->label)
            item->label = static_cast<CMPITEMLABEL *>(cmpalloc(cs, cs->mainpool, sizeof(CMPITEMLABEL), QK_ZEROFILL, CMPMU_TEXT));
        CMPITEMLABEL *label = item->label;
        if (!label) break;
        // An element that is the item's own text in enclosing characters
        // (quotes) leaves the item as it is.
        if (label->text && label->length > 0 && len >= label->length + 2 &&
            std::memcmp(elem + 1, label->text, static_cast<size_t>(label->length)) == 0) {
            done++;
            continue;
        }
        if (arg->operandCount == 1 && arg->operands && arg->operands[0].kind == 1) {
            items->items[i] = arg->operands[0].ref;
            done++;
            continue;
        }
        const int64_t keep = len < MCN_ITEM_TEXT_MAX ? len : MCN_ITEM_TEXT_MAX;
        auto *copy = static_cast<char *>(cmpalloc(cs, cs->mainpool, static_cast<size_t>(keep) + 1, 0, CMPMU_TEXT));
        if (!copy) break;
        if (keep > 0) std::memcpy(copy, elem, static_cast<size_t>(keep));
        copy[keep] = 0;
        label->text = copy;
        label->length = static_cast<int16_t>(keep);
        done++;
    }
    cmprelease(cs->mainpool, text, static_cast<size_t>(n) + 1, CMPMU_TEXT);
    return done;
}

}  // extern "C"
