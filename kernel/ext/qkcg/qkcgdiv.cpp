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
#include <cstring>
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
    std::snprintf(lit, sizeof lit, v < 0 ? "-0x1p-%d" : "0x1p-%d", k);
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
    const std::string_view view(text);
    // The product's text in place of the division at `at`, padded to its
    // length ("/ qkc_2" becomes "*0x1p-1", "/ qkc_m1024" "*-0x1p-10  "):
    // empty when there is none, or it would not fit (a name of the
    // generator's always leaves room).
    const auto product = [&](size_t at) {
        const size_t name = at + kDivided.size();
        const size_t len = identlen(view, name);
        const auto it = by.find(view.substr(name, len));
        std::string p;
        if (it == by.end() || it->second.empty() || 1 + it->second.size() > kDivided.size() + len) return p;
        p = "*" + it->second;
        p.resize(kDivided.size() + len, ' ');
        return p;
    };
    // The walk below copies the text: only a text that divides by one of
    // the constants somewhere (in code or not) pays for it.
    size_t first = view.find(kDivided);
    while (first != kNone && product(first).empty()) first = view.find(kDivided, first + 1);
    if (first == kNone) return false;
    // One copy, changed in place: a text's lines, and every other offset
    // in it, stay where they were.  The walk goes from one character that
    // matters to the next: in code a quote or a slash, in a comment its
    // end, in a literal its closing quote or an escape.
    std::string result = text;
    bool changed = false;
    const char *const base = text.c_str();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        i += std::strcspn(base + i, "/\"'");
        if (i >= n) break;
        const char c = base[i];
        if (c == '"' || c == '\'') {
            // A literal: to its closing quote, escapes skipped.
            const char stops[] = {c, '\\', 0};
            for (i++; i < n; i += 2) {
                i += std::strcspn(base + i, stops);
                if (i >= n || base[i] == c) break;
            }
            i++;
        } else if (base[i + 1] == '*') {
            const char *close = std::strstr(base + i + 2, "*/");
            i = close ? static_cast<size_t>(close - base) + 2 : n;
        } else if (base[i + 1] == '/') {
            // A line comment, past escaped line ends.
            for (i += 2; i < n; i += 2) {
                i += std::strcspn(base + i, "\n\\");
                if (i >= n || base[i] == '\n') break;
            }
        } else if (view.substr(i, kDivided.size()) == kDivided) {
            const std::string p = product(i);
            result.replace(i, p.size(), p);
            changed = changed || !p.empty();
            i += p.empty() ? 1 : p.size();
        } else {
            i++;
        }
    }
    if (!changed) return false;
    out = std::move(result);
    return true;
}

}  // namespace qkcgdiv
