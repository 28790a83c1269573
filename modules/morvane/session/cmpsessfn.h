/*
 * cmpsessfn.h - what the session functions (RUN_MACRO, RUN_QORFILE,
 * GET_SUMMARY_STAT, GET_FREQUENCY_STAT) share: argument values of a call
 * and the messages of group 166 with text arguments.
 */
#ifndef MODULES_MORVANE_CMPSESSFN_H
#define MODULES_MORVANE_CMPSESSFN_H

#include <cstring>
#include <string>
#include <string_view>

#include "modules/morvane/mcnhost.h"
#include "runtime/cmpinst.h"

extern "C" {
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
}

namespace sessfn {

inline std::string_view trimmed(const char *p, int64_t n) {
    while (n > 0 && p[n - 1] == ' ') n--;
    return p && n > 0 ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

// The text of a character literal, without trailing blanks.
inline std::string_view literalText(const CMPSYM *s) {
    const auto *x = static_cast<const X_STRING *>(s->value);
    return x && x->data ? trimmed(x->data, x->curlen) : std::string_view();
}

inline X_STRING *charLocation(CMPSYM *s, CMPTHREAD *t, int voffset) {
    return cmp_pdvaddr ? reinterpret_cast<X_STRING *>(cmp_pdvaddr(s, t, voffset)) : nullptr;
}
inline double *numLocation(CMPSYM *s, CMPTHREAD *t, int voffset) {
    return cmp_pdvaddr ? reinterpret_cast<double *>(cmp_pdvaddr(s, t, voffset)) : nullptr;
}

// The current text of a character argument (a literal or a variable),
// without trailing blanks.
inline std::string_view charValue(CMPSYM *s, CMPTHREAD *t, int voffset) {
    if (!s) return {};
    if (s->kind == 'l') return literalText(s);
    const X_STRING *x = charLocation(s, t, voffset);
    return x && x->data ? trimmed(x->data, x->curlen) : std::string_view();
}

// A value of bit pattern bits.
inline double bitsValue(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A name: a letter or underscore, then letters, digits and underscores, 1
// to max characters.
inline bool isName(std::string_view s, size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (size_t i = 0; i < s.size(); i++) {
        const char c = s[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!alpha && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

// Message number of group 166 with one or two text arguments.
inline void msg(int number, std::string_view a, std::string_view b = {}) {
    const MCNTEXT t[2] = {{a.data(), static_cast<int64_t>(a.size())}, {b.data(), static_cast<int64_t>(b.size())}};
    mcn_msgtexts(166, number, b.data() ? 2 : 1, t);
}

}  // namespace sessfn

#endif /* MODULES_MORVANE_CMPSESSFN_H */
