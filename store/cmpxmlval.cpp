// cmpxmlval.cpp - element writers of the program store's XML values
// (contract in cmpxmlval.h).
#include "store/cmpxmlval.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <strings.h>

namespace {

// Appends the pieces in order, all or nothing.
template <class... P>
int append(CMPXML *x, P... pieces) {
    std::string_view parts[] = {std::string_view(pieces)...};
    int64_t n = 0;
    for (auto p : parts) n += static_cast<int64_t>(p.size());
    // The total length is reserved once, before the first copy, so a refused reservation returns
    // with no piece written.
    if (checkXmlBuffer(x, n)) return 1;
    for (auto p : parts) {
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!p.empty()) std::memcpy(x->xml.text + x->xml.length, p.data(), p.size());
        x->xml.length += static_cast<int32_t>(p.size());
    }
    return 0;
}

int numberElement(CMPXML *x, const char *key, std::string_view text) {
    if (!x || !key) return 1;
    return append(x, "<N n=\"", key, "\">", text, "</N>");
}

}  // namespace

extern "C" {

int cmpxml_formatDouble(double v, char *buf, int size) {
    // The longest shortest-form text, such as -2.2250738585072014e-308, has 24 characters, so 32
    // bytes leave room for it and the closing zero.
    if (!buf || size < 32) return 0;
    if (std::isnan(v)) {
        uint64_t bits = std::bit_cast<uint64_t>(v);
        // The code is kept in bits 40 to 47 as 256 minus its value: a byte of 0xFF gives 1 and the
        // text ".1". The remainder turns a zero byte into code 0 instead of 256.
        int code = (256 - static_cast<int>((bits >> 40) & 0xFF)) % 256;
        // Code 2 and codes outside 1 to 28 get no number and come out as a plain ".".
        if (code >= 1 && code <= 28 && code != 2) return std::snprintf(buf, static_cast<size_t>(size), ".%d", code);
        buf[0] = '.';
        buf[1] = 0;
        return 1;
    }
    // The shortest text that reads back as the same double.
    auto r = std::to_chars(buf, buf + size - 1, v);
    *r.ptr = 0;
    return static_cast<int>(r.ptr - buf);
}

int cmpxml_insertCharData(CMPXML *x, const char *key, const char *text, int64_t len) {
    if (!x || !key || len < 0 || (len > 0 && !text)) return 1;
    std::string_view t(text ? text : "", static_cast<size_t>(len));
    // A "]]>" in the text would end the section: it is split over two.
    int64_t extra = 0;
    // Each "]]>" costs 12 bytes more, the length of the "]]><![CDATA[" put into it.
    for (size_t at = t.find("]]>"); at != std::string_view::npos; at = t.find("]]>", at + 1)) extra += 12;
    std::string_view head = "<S n=\"", mid = "\"><![CDATA[", tail = "]]></S>";
    int64_t n = static_cast<int64_t>(head.size() + std::strlen(key) + mid.size() + t.size() + tail.size()) + extra;
    if (checkXmlBuffer(x, n)) return 1;
    int32_t saved = x->xml.length;
    append(x, head, key, mid);
    size_t from = 0;
    for (size_t at = t.find("]]>"); at != std::string_view::npos; at = t.find("]]>", at + 1)) {
        // The cut falls between "]]" and ">", so neither section holds a whole "]]>" of the text:
        // a]]>b becomes a]]]]><![CDATA[>b, and a reader joins it back to a]]>b.
        append(x, t.substr(from, at + 2 - from), "]]><![CDATA[");
        from = at + 2;
    }
    append(x, t.substr(from), tail);
    (void)saved;
    return 0;
}

int cmpxml_insertString(CMPXML *x, const char *key, const char *text, int64_t len) {
    // A length of -1 asks for the text up to its closing zero, and null text then gives an empty
    // element. Other negative lengths are refused by cmpxml_insertCharData.
    if (len == -1) len = text ? static_cast<int64_t>(std::strlen(text)) : 0;
    return cmpxml_insertCharData(x, key, text, len);
}

int cmpxml_insertNumber(CMPXML *x, const char *key, int64_t value) {
    char buf[32];
    // The longest int64_t text has 20 characters, so the conversion cannot run out of room.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return numberElement(x, key, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

int cmpxml_insertDouble(CMPXML *x, const char *key, double value) {
    char buf[40];
    int n = cmpxml_formatDouble(value, buf, sizeof buf);
    return numberElement(x, key, std::string_view(buf, static_cast<size_t>(n)));
}

int cmpxml_insertBoolean(CMPXML *x, const char *key, int value) {
    // False writes no element and still answers 0; true is written as the number 1.
    return value ? cmpxml_insertNumber(x, key, 1) : 0;
}

int cmpxml_insertListStart(CMPXML *x, const char *key) {
    if (!x || !key) return 1;
    return append(x, "<L n=\"", key, "\">");
}

int cmpxml_insertListEnd(CMPXML *x) { return x ? append(x, "</L>") : 1; }

int64_t cmpxml_insertNumberList(CMPXML *x, const char *key, const int64_t *values, int64_t count) {
    // An empty array leaves no trace in the text, not even an empty list.
    if (!x || !values || count <= 0) return 0;
    if (cmpxml_insertListStart(x, key)) return 0;
    for (int64_t i = 0; i < count; i++) cmpxml_insertNumber(x, "InitValPos", values[i]);
    cmpxml_insertListEnd(x);
    return count;
}

int64_t cmpxml_insertSymbolArray(CMPXML *x, CMPSYM **syms, int64_t count, const char *key, const char *prefix,
                                 int skiplits) {
    if (!x || !syms || count <= 0) return 0;
    size_t plen = prefix ? std::strlen(prefix) : 0;
    if (cmpxml_insertListStart(x, key)) return 1;
    if (append(x, "<S n=\"VarNames\"><![CDATA[")) return 1;
    int64_t written = 0;
    for (int64_t i = 0; i < count; i++) {
        CMPSYM *s = syms[i];
        // Entries passed over here or as literals are not counted, so NumVars can be lower than
        // count.
        if (!s || !s->name) continue;
        if (skiplits && s->kind == 'l') continue;
        std::string_view name(s->name, s->namelen);
        // The name must be longer than the prefix, so it is never cut to nothing: with prefix
        // "ab", "ABx" becomes "x" but "ab" stays.
        if (plen > 0 && name.size() > plen && strncasecmp(name.data(), prefix, plen) == 0) name.remove_prefix(plen);
        // The comma depends on names written, not on the index, so skipped leading entries leave
        // no stray comma.
        if (append(x, written ? "," : "", name)) return 1;
        ++written;
    }
    if (append(x, "]]></S>")) return 1;
    if (cmpxml_insertNumber(x, "NumVars", written)) return 1;
    if (cmpxml_insertListEnd(x)) return 1;
    return written;
}

}  // extern "C"
