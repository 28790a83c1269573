// The concatenation family of "qkefnc": CAT, CATS, CATT, CATX and CATQ.
//
// Each takes any number of numeric or character arguments.  A number is
// written as BEST12. shows it, without its leading blanks; a missing number
// as its missing-value text ("." or the letter of a special missing value).
// A character argument is its current value.  The families differ in what
// they drop and what they put between the items:
//   CAT   the items as they are;
//   CATT  each item without its trailing blanks;
//   CATS  each item without its leading and trailing blanks;
//   CATX  (separator, item, ...) the items stripped as CATS strips them,
//         the separator (as written, trailing blanks kept) between the
//         items that are neither blank nor a missing number;
//   CATQ  (modifiers, [delimiter,] item, ...) the items joined by a blank
//         (C: a comma; D: the delimiter that follows the modifiers), an
//         item in double quotes (1: single quotes) when it holds the
//         delimiter, a quote or a leading or trailing blank, or is blank,
//         or with A always; a quote inside is doubled.  S strips and T
//         trims the items before they are looked at; M keeps blank items
//         and missing numbers, which are otherwise left out.
// The result is at most 200 bytes (the result's room); a character value
// is never cut inside a character, since the result setter cuts bytes only
// at the room and the items are joined whole.
#include <string>
#include <string_view>

#include "kernel/ext/qkefmt/qkefmt_impl.h"
#include "qkefnc_impl.h"

namespace {

using namespace qkefnc;
using sv = std::string_view;

// The width BEST takes for a number that a concatenation converts.
constexpr int kNumberWidth = 12;

bool ischar(const Par *p, long i) { return (p->par[i].type & (kParChar | kParVarchar)) != 0; }

sv stripped(sv s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') b++;
    while (e > b && s[e - 1] == ' ') e--;
    return s.substr(b, e - b);
}

sv trimmed(sv s) {
    size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ') e--;
    return s.substr(0, e);
}

// Argument i as text; missing tells a missing number.
std::string item(const Par *p, long i, bool *missing) {
    *missing = false;
    if (ischar(p, i)) return std::string(text(p, i));
    const double v = num(p, i);
    if (ismiss(v)) {
        *missing = true;
        return qkefmt::missing_text(v);
    }
    if (std::isinf(v)) return std::string(kNumberWidth, '*');
    std::string t = qkefmt::best_text(v, kNumberWidth);
    return t.empty() ? std::string(kNumberWidth, '*') : t;
}

enum class Keep { All, Trim, Strip };

QKStatus joined(const Par *p, XStr *r, Keep keep) {
    if (!p || argc(p) < 1) return failtext(r, QKEFNC_RC_INVARG);
    std::string out;
    const int64_t cap = room(r);
    for (long i = 1; i <= argc(p) && static_cast<int64_t>(out.size()) <= cap; i++) {
        bool miss = false;
        const std::string t = item(p, i, &miss);
        out.append(keep == Keep::All ? sv(t) : keep == Keep::Trim ? trimmed(t) : stripped(t));
    }
    return setresult(r, out);
}

QKStatus f_cat(void *pv, void *rv, void *) { return joined(static_cast<Par *>(pv), static_cast<XStr *>(rv), Keep::All); }
QKStatus f_catt(void *pv, void *rv, void *) { return joined(static_cast<Par *>(pv), static_cast<XStr *>(rv), Keep::Trim); }
QKStatus f_cats(void *pv, void *rv, void *) { return joined(static_cast<Par *>(pv), static_cast<XStr *>(rv), Keep::Strip); }

QKStatus f_catx(void *pv, void *rv, void *) {
    auto *p = static_cast<Par *>(pv);
    auto *r = static_cast<XStr *>(rv);
    if (!p || argc(p) < 2) return failtext(r, QKEFNC_RC_INVARG);
    const std::string sep = ischar(p, 1) ? std::string(text(p, 1)) : std::string();
    std::string out;
    bool first = true;
    const int64_t cap = room(r);
    for (long i = 2; i <= argc(p) && static_cast<int64_t>(out.size()) <= cap; i++) {
        bool miss = false;
        const std::string t = item(p, i, &miss);
        const sv s = stripped(t);
        if (miss || s.empty()) continue;
        if (!first) out.append(sep);
        out.append(s);
        first = false;
    }
    return setresult(r, out);
}

QKStatus f_catq(void *pv, void *rv, void *) {
    auto *p = static_cast<Par *>(pv);
    auto *r = static_cast<XStr *>(rv);
    if (!p || argc(p) < 1 || !ischar(p, 1)) return failtext(r, QKEFNC_RC_INVARG);
    bool all = false, comma = false, given = false, strip = false, trim = false, keepblank = false, single = false;
    for (char c : text(p, 1)) {
        switch (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) {
        case 'A': all = true; break;
        case 'C': comma = true; break;
        case 'D': given = true; break;
        case 'S': strip = true; break;
        case 'T': trim = true; break;
        case 'M': keepblank = true; break;
        case '1': single = true; break;
        case '2': single = false; break;
        case ' ': break;
        default: return failtext(r, QKEFNC_RC_ARG(1));
        }
    }
    long from = 2;
    std::string delim = comma ? "," : " ";
    if (given) {
        if (argc(p) < 2 || !ischar(p, 2)) return failtext(r, QKEFNC_RC_ARG(2));
        delim = std::string(text(p, 2));
        from = 3;
    }
    const char quote = single ? '\'' : '"';
    std::string out;
    bool first = true;
    const int64_t cap = room(r);
    for (long i = from; i <= argc(p) && static_cast<int64_t>(out.size()) <= cap; i++) {
        bool miss = false;
        const std::string t = item(p, i, &miss);
        const sv s = strip ? stripped(t) : trim ? trimmed(t) : sv(t);
        const bool blank = stripped(s).empty();
        if ((miss || blank) && !keepblank) continue;
        const bool needs = all || blank || (!delim.empty() && s.find(delim) != sv::npos) ||
                           s.find('"') != sv::npos || s.find('\'') != sv::npos || s.front() == ' ' || s.back() == ' ';
        if (!first) out.append(delim);
        first = false;
        if (!needs) {
            out.append(s);
            continue;
        }
        out.push_back(quote);
        for (char c : s) {
            out.push_back(c);
            if (c == quote) out.push_back(c);
        }
        out.push_back(quote);
    }
    return setresult(r, out);
}

// Any argument may be numeric or character; CATX's separator and CATQ's
// modifiers are character.
const QKEfncArgDesc kAny[1] = {{QKEFNC_A_NUM | QKEFNC_A_CHAR, 0}};
const QKEfncArgDesc kCharAny[2] = {{QKEFNC_A_CHAR, 0}, {QKEFNC_A_NUM | QKEFNC_A_CHAR, 0}};

#define FN(F) blockEntry<F>()
const FnRow kRows[] = {
    {"CAT", QKEFNC_F_CHAR | QKEFNC_F_LEN200, 1, 0, kAny, 1, FN(f_cat)},
    {"CATQ", QKEFNC_F_CHAR | QKEFNC_F_LEN200, 1, 0, kCharAny, 2, FN(f_catq)},
    {"CATS", QKEFNC_F_CHAR | QKEFNC_F_LEN200, 1, 0, kAny, 1, FN(f_cats)},
    {"CATT", QKEFNC_F_CHAR | QKEFNC_F_LEN200, 1, 0, kAny, 1, FN(f_catt)},
    {"CATX", QKEFNC_F_CHAR | QKEFNC_F_LEN200, 2, 0, kCharAny, 2, FN(f_catx)},
};
#undef FN

}  // namespace

std::span<const qkefnc::FnRow> qkefnc::concatRows() { return kRows; }
