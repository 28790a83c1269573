// The character family of "qkefnc": BYTE, COLLATE, COMPRESS, INDEX, INDEXC,
// LEFT, LENGTH, RANK, REPEAT, REVERSE, RIGHT, SCAN, TRANSLATE, TRIM, UPCASE
// and VERIFY.
//
// Character arguments arrive as the calling library's character values; a
// value's current length is its text.  Results are cut to the result's room
// (its maximum length, bounded by its allocation), never inside a
// character.  A missing numeric argument gives an empty (numeric: missing)
// result with the missing status; a numeric argument out of its range gives
// the invalid-argument status of that argument.
//
// Positions, lengths and the characters of lists count characters of the
// value's encoding: in a multi-byte session (the value's string handle says
// so) a character is the whole byte sequence the handle steps over, so
// LENGTH('héllo') is 5, REVERSE keeps each character's bytes in order and
// SCAN, COMPRESS, INDEXC, VERIFY and TRANSLATE match whole characters.
// BYTE, RANK and COLLATE work on byte codes 0-255 on purpose: they name
// bytes, not characters.  LEFT, RIGHT and TRIM move or drop blanks, which
// are one byte in every encoding the session may have, so bytes serve them.
#include <algorithm>
#include <string>
#include <vector>

#include "qkefnc_impl.h"
#include "qknls.h"

namespace {

using namespace qkefnc;

using sv = std::string_view;

// Characters of a text that are not trailing blanks.
sv rstrip(sv s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') n--;
    return s.substr(0, n);
}

bool ischararg(const Par *p, long i) { return (p->par[i].type & (kParChar | kParVarchar)) != 0; }

// --- Characters of a text ------------------------------------------------------

// The string handle of a value whose encoding has characters of more than
// one byte; null when every byte is a character.
QKStrHandle *multibyte(const XStr *x) {
    auto *h = x ? static_cast<QKStrHandle *>(x->smh) : nullptr;
    return h && h->encClass != 0 && h->charCount && h->charOffset ? h : nullptr;
}
QKStrHandle *multibyte(const Par *p, long i) {
    return i <= argc(p) && ischararg(p, i) ? multibyte(p->par[i].loc.tloc) : nullptr;
}

// The characters of a text, each as its bytes.
std::vector<sv> charsof(QKStrHandle *h, sv s) {
    std::vector<sv> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t n = h ? h->charOffset(h, s.data() + i, s.size() - i, 1) : 1;
        if (n == 0) n = s.size() - i;  // never stalls on a malformed tail
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

size_t countchars(QKStrHandle *h, sv s) { return h ? h->charCount(h, s.data(), s.size()) : s.size(); }

bool holds(const std::vector<sv> &list, sv c) { return std::find(list.begin(), list.end(), c) != list.end(); }

// The 1-based character position of the first character of s that is (or,
// with wanted false, is not) in any of the lists; 0 when there is none.
double firstof(QKStrHandle *h, sv s, const std::vector<std::vector<sv>> &lists, bool wanted) {
    const std::vector<sv> cs = charsof(h, s);
    for (size_t i = 0; i < cs.size(); i++) {
        bool found = false;
        for (const auto &l : lists) found = found || holds(l, cs[i]);
        if (found == wanted) return static_cast<double>(i + 1);
    }
    return 0;
}

// --- Plain one-argument character functions -------------------------------

QKStatus f_left(void *av, void *rv) {
    auto *a = static_cast<XStr *>(av);
    auto *r = static_cast<XStr *>(rv);
    sv s = text(a);
    size_t lead = 0;
    while (lead < s.size() && s[lead] == ' ') lead++;
    std::string out(s.substr(lead));
    out.append(lead, ' ');
    return setresult(r, out);
}

QKStatus f_right(void *av, void *rv) {
    auto *a = static_cast<XStr *>(av);
    auto *r = static_cast<XStr *>(rv);
    sv s = text(a);
    sv t = rstrip(s);
    std::string out(s.size() - t.size(), ' ');
    out.append(t);
    return setresult(r, out);
}

// TRIM: without trailing blanks; an all-blank (or empty) value gives one blank.
QKStatus f_trim(void *av, void *rv) {
    sv t = rstrip(text(static_cast<XStr *>(av)));
    return setresult(static_cast<XStr *>(rv), t.empty() ? sv(" ") : t);
}

// UPCASE: through the encoding's own case rules when the value has a string
// handle (é becomes É), else the letters a-z.
QKStatus f_upcase(void *av, void *rv) {
    auto *a = static_cast<XStr *>(av);
    sv s = text(a);
    auto *h = a ? static_cast<QKStrHandle *>(a->smh) : nullptr;
    if (h && h->upcase && !s.empty()) {
        // An upper-case letter may take more bytes than its lower case.
        std::string out(s.size() * 4, '\0');
        size_t w = 0;
        if (h->upcase(h, s.data(), s.size(), out.data(), out.size(), &w) == QK_OK) {
            out.resize(w);
            return setresult(static_cast<XStr *>(rv), out);
        }
    }
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return setresult(static_cast<XStr *>(rv), out);
}

// REVERSE: the characters in reverse order, each keeping its bytes.
QKStatus f_reverse(void *av, void *rv) {
    auto *a = static_cast<XStr *>(av);
    std::vector<sv> cs = charsof(multibyte(a), text(a));
    std::string out;
    for (auto it = cs.rbegin(); it != cs.rend(); ++it) out.append(*it);
    return setresult(static_cast<XStr *>(rv), out);
}

// --- Parameter-block functions -----------------------------------------------

#define CHARFN(NAME) QKStatus NAME(void *pv, void *rv, void *)
// A numeric result: the entry has the library's calling type and hands the
// result's double to the body.
#define NUMFN(NAME)                                                                          \
    QKStatus NAME##_num(void *pv, double *r);                                                 \
    QKStatus NAME(void *pv, void *rv, void *) { return NAME##_num(pv, static_cast<double *>(rv)); } \
    QKStatus NAME##_num(void *pv, double *r)
#define PAR auto *p = static_cast<Par *>(pv)

// BYTE(n): the character with code n (0-255).
CHARFN(f_byte) {
    PAR;
    auto *r = static_cast<XStr *>(rv);
    if (!p || argc(p) < 1) return failtext(r, QKEFNC_RC_INVARG);
    const double n = num(p, 1);
    if (ismiss(n)) return failtext(r, QKEFNC_RC_MISSING);
    double k = 0;
    if (!wholearg(n, &k) || k < 0 || k > 255) return failtext(r, QKEFNC_RC_ARG(1));
    const char c = static_cast<char>(static_cast<unsigned char>(k));
    return setresult(r, sv(&c, 1));
}

// COLLATE(start [, end] [, length]): the codes from start to end (or length
// characters from start), at most 255 and never past code 255.
CHARFN(f_collate) {
    PAR;
    auto *r = static_cast<XStr *>(rv);
    if (!p || argc(p) < 1) return failtext(r, QKEFNC_RC_INVARG);
    const double s = num(p, 1);
    if (ismiss(s)) return failtext(r, QKEFNC_RC_MISSING);
    double sd = 0;
    if (!wholearg(s, &sd) || sd < 0 || sd > 255) return failtext(r, QKEFNC_RC_ARG(1));
    const int start = static_cast<int>(sd);
    int end = 255;
    if (argc(p) >= 2 && !ismiss(num(p, 2))) {
        double e = 0;
        if (!wholearg(num(p, 2), &e) || e < 0) return failtext(r, QKEFNC_RC_ARG(2));
        end = static_cast<int>(std::min(255.0, e));
    }
    if (argc(p) >= 3 && !ismiss(num(p, 3))) {
        double l = 0;
        if (!wholearg(num(p, 3), &l) || l < 0) return failtext(r, QKEFNC_RC_ARG(3));
        end = static_cast<int>(std::min(static_cast<double>(end), start + l - 1));
    }
    std::string out;
    for (int c = start; c <= end; c++) out.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    return setresult(r, out);
}

// COMPRESS(source [, chars]): source without the given characters (blanks
// when no list is given).
CHARFN(f_compress) {
    PAR;
    auto *r = static_cast<XStr *>(rv);
    if (!p || argc(p) < 1) return failtext(r, QKEFNC_RC_INVARG);
    QKStrHandle *h = multibyte(p, 1);
    const std::vector<sv> drop = charsof(h, argc(p) >= 2 ? text(p, 2) : sv(" "));
    std::string out;
    for (sv c : charsof(h, text(p, 1)))
        if (!holds(drop, c)) out.append(c);
    return setresult(r, out);
}

// INDEX(source, excerpt): 1-based character position of the excerpt, 0 when
// absent (also for an empty excerpt).  A match must begin on a character.
NUMFN(f_index) {
    PAR;
    if (!p || !r || argc(p) < 2) return failnum(r, QKEFNC_RC_INVARG);
    sv s = text(p, 1), e = text(p, 2);
    QKStrHandle *h = multibyte(p, 1);
    *r = 0;
    if (e.empty()) return 0;
    for (size_t at = s.find(e); at != sv::npos; at = s.find(e, at + 1)) {
        const size_t before = countchars(h, s.substr(0, at));
        if (!h || h->charOffset(h, s.data(), s.size(), before) == at) {
            *r = static_cast<double>(before + 1);
            break;
        }
    }
    return 0;
}

// The character lists of arguments from..argc.
std::vector<std::vector<sv>> listsof(const Par *p, long from, QKStrHandle *h) {
    std::vector<std::vector<sv>> lists;
    for (long k = from; k <= argc(p); k++) lists.push_back(charsof(h, text(p, k)));
    return lists;
}

// INDEXC(source, excerpt, ...): first position of any character of any
// excerpt.
NUMFN(f_indexc) {
    PAR;
    if (!p || !r || argc(p) < 2) return failnum(r, QKEFNC_RC_INVARG);
    QKStrHandle *h = multibyte(p, 1);
    *r = firstof(h, text(p, 1), listsof(p, 2, h), true);
    return 0;
}

// VERIFY(source, excerpt, ...): first position of a character found in no
// excerpt; 0 when every character is in one.
NUMFN(f_verify) {
    PAR;
    if (!p || !r || argc(p) < 2) return failnum(r, QKEFNC_RC_INVARG);
    QKStrHandle *h = multibyte(p, 1);
    *r = firstof(h, text(p, 1), listsof(p, 2, h), false);
    return 0;
}

// LENGTH(s): characters without trailing blanks; 1 for an all-blank value.
NUMFN(f_length) {
    PAR;
    if (!p || !r || argc(p) < 1) return failnum(r, QKEFNC_RC_INVARG);
    const size_t n = countchars(multibyte(p, 1), rstrip(text(p, 1)));
    *r = n == 0 ? 1 : static_cast<double>(n);
    return 0;
}

// RANK(c): the code of the first character (0 for an empty value).
NUMFN(f_rank) {
    PAR;
    if (!p || !r || argc(p) < 1) return failnum(r, QKEFNC_RC_INVARG);
    sv s = text(p, 1);
    *r = s.empty() ? 0 : static_cast<double>(static_cast<unsigned char>(s[0]));
    return 0;
}

// REPEAT(s, n): s written n + 1 times (n of at least 0).
CHARFN(f_repeat) {
    PAR;
    auto *r = static_cast<XStr *>(rv);
    if (!p || argc(p) < 2) return failtext(r, QKEFNC_RC_INVARG);
    const double n = num(p, 2);
    if (ismiss(n)) return failtext(r, QKEFNC_RC_MISSING);
    double whole = 0;
    if (!wholearg(n, &whole) || whole < 0) return failtext(r, QKEFNC_RC_ARG(2));
    sv s = text(p, 1);
    std::string out;
    const int64_t cap = room(r);
    const double times = whole + 1;
    for (double i = 0; i < times && static_cast<int64_t>(out.size()) < cap && !s.empty(); i++) out.append(s);
    return setresult(r, out);
}

// SCAN(s, n [, delimiters]): the n-th word (from the end when n is
// negative); words are separated by the delimiters, blank and common
// punctuation by default.
CHARFN(f_scan) {
    PAR;
    auto *r = static_cast<XStr *>(rv);
    if (!p || argc(p) < 2) return failtext(r, QKEFNC_RC_INVARG);
    const double nv = num(p, 2);
    if (ismiss(nv)) return failtext(r, QKEFNC_RC_MISSING);
    double nd = 0;
    if (!wholearg(nv, &nd)) return failtext(r, QKEFNC_RC_ARG(2));
    sv s = text(p, 1);
    QKStrHandle *h = multibyte(p, 1);
    const std::vector<sv> delim = charsof(h, argc(p) >= 3 && ischararg(p, 3) ? text(p, 3) : sv(" !$%&()*+,-./;<^|"));
    const std::vector<sv> cs = charsof(h, s);
    std::vector<sv> words;
    size_t i = 0, at = 0;  // character index and its byte offset
    while (i < cs.size()) {
        while (i < cs.size() && holds(delim, cs[i])) at += cs[i++].size();
        size_t j = i, end = at;
        while (j < cs.size() && !holds(delim, cs[j])) end += cs[j++].size();
        if (j > i) words.push_back(s.substr(at, end - at));
        i = j;
        at = end;
    }
    // Compared as doubles: only a word number within the count is converted.
    const double count = static_cast<double>(words.size());
    if (nd == 0 || std::fabs(nd) > count) return setresult(r, sv());
    const auto n = static_cast<size_t>(std::fabs(nd));
    return setresult(r, nd > 0 ? words[n - 1] : words[words.size() - n]);
}

// TRANSLATE(s, to1, from1 [, to2, from2 ...]): each character of s found in
// a from list becomes the character at the same place of its to list (a
// blank when the to list is shorter); the first pair that holds it wins.
CHARFN(f_translate) {
    PAR;
    auto *r = static_cast<XStr *>(rv);
    if (!p || argc(p) < 3) return failtext(r, QKEFNC_RC_INVARG);
    if (argc(p) % 2 == 0) return failtext(r, QKEFNC_RC_ARG(static_cast<int>(argc(p))));
    QKStrHandle *h = multibyte(p, 1);
    std::vector<std::vector<sv>> pairs = listsof(p, 2, h);  // to1, from1, to2, from2 ...
    std::string out;
    for (sv c : charsof(h, text(p, 1))) {
        sv put = c;
        for (size_t k = 0; k + 1 < pairs.size(); k += 2) {
            const std::vector<sv> &to = pairs[k], &from = pairs[k + 1];
            const auto at = std::find(from.begin(), from.end(), c);
            if (at == from.end()) continue;
            const auto n = static_cast<size_t>(at - from.begin());
            put = n < to.size() ? to[n] : sv(" ");
            break;
        }
        out.append(put);
    }
    return setresult(r, out);
}

#undef CHARFN
#undef NUMFN
#undef PAR

const FnRow kRows[] = {
    {"BYTE", QKEFNC_F_CHAR | QKEFNC_F_LEN1, 1, 1, kNum1, 1, blockEntry<f_byte>()},
    {"COLLATE", QKEFNC_F_CHAR | QKEFNC_F_LEN200, 1, 3, kNum3, 3, blockEntry<f_collate>()},
    {"COMPRESS", QKEFNC_F_CHAR, 1, 2, kChar2, 2, blockEntry<f_compress>()},
    {"INDEX", 0, 2, 2, kChar2, 2, blockEntry<f_index>()},
    {"INDEXC", 0, 2, 0, kChar3, 3, blockEntry<f_indexc>()},
    {"LEFT", QKEFNC_F_CHAR | QKEFNC_F_PLAIN, 1, 1, kChar1, 1, directEntry<f_left>()},
    {"LENGTH", 0, 1, 1, kChar1, 1, blockEntry<f_length>()},
    {"RANK", 0, 1, 1, kChar1, 1, blockEntry<f_rank>()},
    {"REPEAT", QKEFNC_F_CHAR | QKEFNC_F_LEN200, 2, 2, kCharNum, 2, blockEntry<f_repeat>()},
    {"REVERSE", QKEFNC_F_CHAR | QKEFNC_F_PLAIN, 1, 1, kChar1, 1, directEntry<f_reverse>()},
    {"RIGHT", QKEFNC_F_CHAR | QKEFNC_F_PLAIN, 1, 1, kChar1, 1, directEntry<f_right>()},
    {"SCAN", QKEFNC_F_CHAR | QKEFNC_F_LEN200, 2, 3, kCharNumChar, 3, blockEntry<f_scan>()},
    {"TRANSLATE", QKEFNC_F_CHAR, 3, 0, kChar3, 3, blockEntry<f_translate>()},
    {"TRIM", QKEFNC_F_CHAR | QKEFNC_F_PLAIN, 1, 1, kChar1, 1, directEntry<f_trim>()},
    {"UPCASE", QKEFNC_F_CHAR | QKEFNC_F_PLAIN, 1, 1, kChar1, 1, directEntry<f_upcase>()},
    {"VERIFY", 0, 2, 0, kChar3, 3, blockEntry<f_verify>()},
};

}  // namespace

std::span<const qkefnc::FnRow> qkefnc::charRows() { return kRows; }
