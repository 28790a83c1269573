// Divisions by a named constant power of two as multiplications by its
// reciprocal, in a unit's text before libtcc compiles it (qkcgdiv.h).  The
// generator names every numeric literal of a program once, as a constant
// of the unit ("static const double qkc_2 = 2.;"), and divides by that
// name: the text is searched for those divisions, skipping comments (the
// statements' own text is echoed in them) and string and character
// literals.  The second tier makes the same change in its own way, on the
// compiled form, so it is given the unit's text as the generator wrote it.
#include "kernel/ext/qkcg/qkcgdiv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace qkcgdiv {
namespace {

constexpr std::string_view kDeclared = "static const double qkc_";
constexpr std::string_view kDivided = "/ qkc_";
constexpr size_t kNone = std::string_view::npos;

bool identchar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of the identifier characters from `at` on.
size_t identlen(std::string_view text, size_t at) {
    size_t n = 0;
    while (at + n < text.size() && identchar(text[at + n])) n++;
    return n;
}

// The reciprocal of v as a C literal, when v is +-2^k with 1 <= k <= 1022
// (the reciprocal then exact and normal); empty otherwise.
std::string reciprocal(double v) {
    if (!std::isfinite(v) || v == 0) return {};
    int e = 0;
    if (std::fabs(std::frexp(v, &e)) != 0.5) return {};
    const int k = e - 1;
    if (k < 1 || k > 1022) return {};
    char lit[24];
    std::snprintf(lit, sizeof lit, v < 0 ? "(-0x1p-%d)" : "0x1p-%d", k);
    return lit;
}

// The constants the text declares whose value is a power of two as above:
// the name after "qkc_" to the literal of the reciprocal.  A name declared
// twice with different values is left out (the text would be divided by
// whichever is in scope).
using Reciprocals = std::unordered_map<std::string_view, std::string>;

Reciprocals reciprocals(std::string_view text) {
    Reciprocals found;
    for (size_t at = text.find(kDeclared); at != kNone; at = text.find(kDeclared, at + 1)) {
        const size_t name = at + kDeclared.size();
        const size_t len = identlen(text, name);
        size_t lit = name + len;
        if (len == 0 || text.substr(lit, 3) != " = ") continue;
        lit += 3;
        const size_t end = text.find(';', lit);
        if (end == kNone) continue;
        // The literal in the C locale's form, whatever the process's locale.
        double value = 0;
        const auto [stop, ec] = std::from_chars(text.data() + lit, text.data() + end, value);
        std::string r;
        if (ec == std::errc() && stop == text.data() + end) r = reciprocal(value);
        const auto [it, fresh] = found.emplace(text.substr(name, len), r);
        if (!fresh && it->second != r) it->second.clear();
    }
    return found;
}

}  // namespace

bool rewrite(const std::string &text, std::string &out) {
    if (text.find(kDivided) == kNone) return false;
    const Reciprocals by = reciprocals(text);
    bool any = false;
    for (const auto &[name, r] : by) any = any || !r.empty();
    if (!any) return false;
    const std::string_view view(text);
    std::string result;
    size_t copied = 0;  // the text before this offset is in result
    enum { kCode, kBlockComment, kLineComment, kString, kChar } state = kCode;
    const size_t n = text.size();
    for (size_t i = 0; i < n; i++) {
        const char c = text[i];
        switch (state) {
        case kCode:
            if (c == '"') {
                state = kString;
            } else if (c == '\'') {
                state = kChar;
            } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
                state = kBlockComment;
                i++;
            } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
                state = kLineComment;
                i++;
            } else if (c == '/' && view.substr(i, kDivided.size()) == kDivided) {
                const size_t name = i + kDivided.size();
                const size_t len = identlen(view, name);
                const auto it = by.find(view.substr(name, len));
                if (len == 0 || it == by.end() || it->second.empty()) break;
                result.append(text, copied, i - copied);
                result += "* ";
                result += it->second;
                copied = name + len;
                i = copied - 1;
            }
            break;
        case kBlockComment:
            if (c == '*' && i + 1 < n && text[i + 1] == '/') {
                state = kCode;
                i++;
            }
            break;
        case kLineComment:
            if (c == '\\') i++;  // a line comment goes on past an escaped line end
            else if (c == '\n') state = kCode;
            break;
        case kString:
        case kChar:
            if (c == '\\') i++;
            else if (c == (state == kString ? '"' : '\'')) state = kCode;
            break;
        }
    }
    if (copied == 0) return false;
    result.append(text, copied, kNone);
    out = std::move(result);
    return true;
}

}  // namespace qkcgdiv
