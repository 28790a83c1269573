// qketok_fuzz.cpp - fuzz target of the token engine: any bytes, cut into lines,
// go through next, peek, classify, join, skipTo, value and number without a
// crash,
// a hang or a broken token record.
//
// Input: byte 0 chooses the calls mixed in (bit 0 peeks and raw skips, bit 1
// joins, bit 2 classification against the statement grammar's terminal
// names); the rest
// is the source, one line per line feed when bit 3 is clear, else one chunk.
// Each byte is one character; bytes 0x80-0xFF are characters U+0080-U+00FF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/unit/token/tok_fixture.h"

using namespace toktest;

static void check(bool ok) {
    if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 1; i < size; i++) {
        if (data[i] == '\n' && !(mode & 8)) {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += char(data[i]);
        }
    }
    lines.push_back(cur);
    Source src(lines, (mode & 4) != 0, 1 + (mode >> 4));
    check(src.t != nullptr);
    QKTokenizer *t = src.t;
    size_t tokens = 0;
    for (;;) {
        QKToken *k = nullptr;
        if (t->next(t, &k) != QK_OK) std::abort();
        check(k && k->text && k->source && k->classified);
        check(k->length <= k->capacity && k->text[k->length] == 0);
        if (k->kind == QKTOK_EOB) {
            check(k->length == 0);
            break;
        }
        check(++tokens <= size + 1); // every token takes at least one character
        if (mode & 4) check(t->classify(t, k) == QK_OK);
        check(k->kind != QKTOK_ERROR || k->subkind == -1);
        QKChar buf[64];
        size_t len = 0;
        QKStatus st = t->value(t, k, buf, 64, &len);
        check(st == QK_OK || st == QK_E_ROOM || st == QK_E_INVALIDARG);
        double v;
        st = t->number(t, k, &v);
        check(st == QK_OK || st == QK_E_INVALIDARG);
        if ((mode & 1) && (tokens % 3) == 0) {
            QKToken *p = nullptr;
            check(t->peek(t, 1 + tokens % 7, &p) == QK_OK && p);
        }
        if ((mode & 1) && (tokens % 11) == 0) {
            st = t->skipTo(t, U';');
            check(st == QK_OK);
        }
        if ((mode & 2) && (tokens % 5) == 0) {
            st = t->join(t, tokens % 3);
            check(st == QK_OK || st == QK_E_INVALIDARG);
            check(k->text[k->length] == 0);
        }
    }
    return 0;
}
