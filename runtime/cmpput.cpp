// PUT and the per-thread output line: CMPPUT walks a PUT operation's items
// (values, names with "=", formats, column and line pointers @ + /, the
// keywords _ALL_, _PDV_, _PAGE_) and builds the thread's line; the same line
// layer serves statement traces and the text-output entry cmpqkg_print.
//
// The line never grows past its buffer: wide text that does not fit goes on
// the next line, byte text is cut only between UTF-8 characters, and column
// pointers beyond the line maximum are ignored.
#include "runtime/cmpput.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <algorithm>
#include <strings.h>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpoptsw.h"
#include "base/cmppacked.h"
#include "runtime/cmpctext.h"
#include "runtime/cmperr.h"
#include "runtime/cmpfmt.h"
#include "runtime/cmpnothrow.h"
#include "runtime/cmppdvaddr.h"
#include "runtime/cmppdvcols.h"

extern "C" {
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
}

namespace {

constexpr int kPutMax = 72;
constexpr int kPutMargin = 4;
constexpr size_t kLine = CMPPUT_LINEMAX;

GCMP *gcmpof(CMPTHREAD *t) { return t && t->ctx ? t->ctx->gcmp : nullptr; }
CMPSTATE *csof(CMPTHREAD *t) {
    GCMP *g = gcmpof(t);
    return g ? g->cs : nullptr;
}

CMPPUTLINE *&lineslot(CMPTHREAD *t) {
    return *reinterpret_cast<CMPPUTLINE **>(reinterpret_cast<char *>(t) + CMPPUT_LINESLOT);
}

// Length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
size_t seqlen(unsigned char b) {
    if (b < 0xC0) return 1;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    if (b < 0xF8) return 4;
    return 1;
}

// Largest n <= max such that text[0, n) ends on a character boundary.
size_t cutpoint(const char *text, size_t len, size_t max) {
    if (len <= max) return len;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Decodes UTF-8 into at most room wide characters, each byte of a malformed
// sequence becoming one U+FFFD; the count of them.  out null: counts only.
// used (when given) gets the bytes decoded.
size_t decode(const char *s, size_t n, QKChar *out, size_t room, size_t *used = nullptr) {
    size_t i = 0, o = 0;
    while (i < n && o < room) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        size_t k = seqlen(b);
        uint32_t c = b;
        bool ok = i + k <= n && (k == 1 ? b < 0x80 : true);
        if (k > 1 && ok) {
            c = b & (0xFF >> (k + 1));
            for (size_t j = 1; j < k; j++) {
                unsigned char cb = static_cast<unsigned char>(s[i + j]);
                if ((cb & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                c = (c << 6) | (cb & 0x3F);
            }
        }
        if (!ok) {
            c = 0xFFFD;
            k = 1;
        }
        if (out) out[o] = static_cast<QKChar>(c);
        ++o;
        i += k;
    }
    if (used) *used = i;
    return o;
}

// Columns of the line that UTF-8 text takes: one per wide character the
// line layer makes of it.
size_t columns(std::string_view text) { return decode(text.data(), text.size(), nullptr, text.size()); }

// The longest beginning of text that takes at most cols columns.
std::string_view fitcolumns(std::string_view text, size_t cols) {
    size_t used = 0;
    decode(text.data(), text.size(), nullptr, cols, &used);
    return text.substr(0, used);
}

std::string missingtext(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    unsigned tag = static_cast<unsigned>((bits >> 40) & 0xFF);
    if ((bits >> 48) == 0xFFFF && (bits & 0xFFFFFFFFFFull) == 0) {
        if (tag == 0xFF) return "_";
        if (tag <= 0xFD && tag >= 0xE4) return std::string(1, static_cast<char>('A' + (0xFD - tag)));
    }
    return ".";
}

std::string ltrim(std::string s) {
    size_t i = 0;
    while (i + 1 < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

std::string rjust(std::string s, int w) {
    if (static_cast<int>(s.size()) < w) s.insert(0, static_cast<size_t>(w) - s.size(), ' ');
    return s;
}

// The default picture: BEST of the compiler in width w, else "%.10g".
std::string bestnum(GCMP *g, double v, int w) {
    char buf[80];
    int n = 0;
    if (g && cmpfmt_best(g, v, w, buf, sizeof buf, &n) == QK_OK && n > 0)
        return std::string(buf, static_cast<size_t>(n));
    if (std::isnan(v)) return rjust(missingtext(v), w);
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return rjust(buf, w);
}

// Runs a format over a value into text of at most w characters (w < 1: the
// routine's own width); false when the routine refuses the value.
bool runfmt(CMPLINECTX *c, const QKFormat *f, const void *v, int vsize, int w, int dec, std::string *out) {
    char buf[kLine + 1];
    QKFmtWork work{};
    int n = 0;
    CMPFMTCTX *fc = cmpfmt_ctx(c->gcmp);
    QKStatus st = cmpfmt_FormatThreadSafe(f, &work, v, w, dec, vsize, buf, static_cast<int>(kLine), 0,
                                          fc ? &fc->locale : nullptr, &n, c->jnl);
    if (st != QK_OK || n <= 0) return false;
    size_t len = static_cast<size_t>(n);
    if (w >= 1) len = cutpoint(buf, len, static_cast<size_t>(w));
    out->assign(buf, len);
    return true;
}

// The keyword text of a special item (its value), else its name.
std::string keyword(const CMPSYM *s) {
    if (s->value) {
        auto *x = static_cast<const X_STRING *>(s->value);
        if (x->data && x->curlen > 0 && x->curlen < 1024) return std::string(x->data, static_cast<size_t>(x->curlen));
    }
    return s->name ? std::string(s->name, s->namelen) : std::string();
}

bool iseq(const CMPSYM *s) { return s && s->kind == 's' && keyword(s) == "="; }
bool isfmt(const CMPSYM *s) { return s && s->kind == 'f'; }

// A format item of the PUT statement becomes the context's format; one
// that cannot be loaded leaves the value to the default picture.
void takefmt(CMPLINECTX *c, const CMPSYM *f) {
    if (!f || !f->info) return;
    const QKFormat *fmt = nullptr;
    int w = 0, d = 0;
    cmpfmt_ofinfo(c->gcmp, f->info, &fmt, &w, &d);
    if (!fmt) return;
    c->fmt = fmt;
    c->fmtwidth = w;
    c->fmtdec = d;
}

void clearfmt(CMPLINECTX *c) {
    c->fmtwidth = 0;
    c->fmtkind = 0;
    c->fmt = nullptr;
    c->fmtdec = 0;
    c->pendsep = 0;
}

void markused(CMPTHREAD *t, CMPPUTLINE *l, int dest) {
    (void)t;
    if (!l) return;
    if (dest == CMPQK_PUTLOG) l->logused = 1;
    else l->lstused = 1;
}

double numval(CMPSYM *s, CMPTHREAD *t, int voffset) {
    if (!cmp_pdvaddr || !s) return std::nan("");
    auto *p = reinterpret_cast<double *>(cmp_pdvaddr(s, t, voffset));
    return p ? *p : std::nan("");
}

const X_STRING *charval(CMPSYM *s, CMPTHREAD *t, int voffset) {
    if (!cmp_pdvaddr || !s) return nullptr;
    return reinterpret_cast<const X_STRING *>(cmp_pdvaddr(s, t, voffset));
}

void putvalue(CMPLINECTX *c, CMPSYM *s, int voffset) {
    if (s->type == 'c') {
        put_char(c, s, charval(s, c->t, voffset));
    } else if (s->type == 'n') {
        double v = numval(s, c->t, voffset);
        put_double(c, &v, s->info, 0);
    }
}

void putname(CMPLINECTX *c, const CMPSYM *s, bool sep = true) {
    std::string n = s->name ? std::string(s->name, s->namelen) : std::string();
    n += '=';
    cmpput_label(c, n.data(), n.size(), sep ? 1 : 0);
}

// Name of a temporary that holds an array element: "a[3]".
bool elemname(CMPLINECTX *c, CMPSYM *tmp, int voffset, std::string *out) {
    if (!c->st || tmp->kind != 't') return false;
    for (CMPOP *o = c->st->firstop; o; o = o->next) {
        if ((o->code != 298 && o->code != 299) || o->slot[0] != tmp || o->nargs < 2 || !o->slot[1]) continue;
        std::string n(o->slot[1]->name ? o->slot[1]->name : "", o->slot[1]->namelen);
        n += '[';
        for (int k = 2; k <= o->nargs; k++) {
            double v = numval(o->slot[k], c->t, voffset);
            if (std::isnan(v)) return false;
            char b[40];
            std::snprintf(b, sizeof b, "%s%.0f", k > 2 ? ", " : "", v);
            n += b;
        }
        *out = n + "]";
        return true;
    }
    return false;
}

// cmpput_elemtext as a view.
bool pointedtext(const CMPSYM *s, const CMPMAT *m, uint64_t pos, std::string_view *text) {
    const char *p = nullptr;
    size_t n = 0;
    if (!cmpput_elemtext(s, m, pos, &p, &n)) return false;
    *text = std::string_view(p, n);
    return true;
}

bool printable(CMPSTATE *cs, const CMPSYM *s, bool details) {
    return details || !(s->flag2 & SYM_F2_SPECIAL) || (s->flag1 & (SYM_F1_DEF | SYM_F1_REF));
}

// Option DETAILS (or DEBUG) of the compile state; read only, since worker
// threads must not make the option record.
bool details(CMPSTATE *cs) {
    const CMPOPTSW *o = cmpoptsw(cs);
    return o && (o->details || o->debug);
}

void putall(CMPLINECTX *c, int voffset) {
    CMPSTATE *cs = csof(c->t);
    if (!cs) return;
    const bool d = details(cs);
    auto one = [&](CMPSYM *s) {
        if (!s || !s->name || (s->kind != 'v' && s->kind != 'a' && s->kind != 'm' && s->kind != 'd')) return;
        if (s->kind == 'a' || s->kind == 'm') {
            put_array(voffset, s, 1, c);
            return;
        }
        if (s->pdv >= 12 && !(cmp_pdvaddr && cmp_pdvaddr(s, c->t, voffset))) return;
        putname(c, s);
        putvalue(c, s, voffset);
        cmpput_droplabel(c);
    };
    for (CMPSYM *s = cs->var_head; s; s = s->chain)
        if (printable(cs, s, d)) one(s);
    for (int64_t i = 0; i < cs->derlist.count; i++) one(static_cast<CMPSYM *>(cs->derlist.items[i]));
}

// Element count and dimensions of a matrix symbol for thread t; 0 when it
// has no storage.
uint64_t matdims(CMPSYM *s, CMPLINECTX *c, int voffset, CMPMAT **out) {
    *out = cmp_pdvaddr && s->kind == 'm' ? reinterpret_cast<CMPMAT *>(cmp_pdvaddr(s, c->t, voffset)) : nullptr;
    CMPMAT *m = *out;
    if (!m || m->ndim <= 0 || m->ndim > 6) return 0;
    uint64_t total = 1;
    for (int k = 0; k < m->ndim; k++) total *= m->dim[k];
    const bool packed = m->type == 's' || m->type == 'x';
    return packed || total <= m->n ? total : m->n;
}

// _PDV_: every listed variable as "name: value" in columns under a heading.
// The columns are sized from the longest name so that as many as fit the
// 72-character line share it; a text longer than its value field spreads
// over the columns that follow.
void putpdv(CMPLINECTX *c, bool d, int voffset, int width, int how = 0, CMPPDVHEAD head = nullptr,
            void *headarg = nullptr) {
    CMPSTATE *cs = csof(c->t);
    FLUSH_JRN(c);
    if (!cs) return;
    auto listed = [&](const CMPSYM *s) {
        if (!s->name || (s->kind != 'v' && s->kind != 'd' && s->kind != 'm')) return false;
        if (d || !(s->flag2 & SYM_F2_SPECIAL)) return true;
        return std::strcmp(s->name, "_N_") == 0 || (s->flag1 & (SYM_F1_DEF | SYM_F1_REF)) || (s->flag2 & 0x40);
    };
    std::vector<CMPSYM *> syms;
    for (CMPSYM *s = cs->var_head; s; s = s->chain)
        if (listed(s)) syms.push_back(s);
    // The procedures' print lists the variables in name order (the
    // derivative variables after them as they come).
    if (how & CMPPUT_PDV_SORTED)
        std::stable_sort(syms.begin(), syms.end(), [](const CMPSYM *a, const CMPSYM *b) {
            return strcasecmp(a->name, b->name) < 0;
        });
    for (int64_t i = 0; i < cs->derlist.count; i++)
        if (auto *s = static_cast<CMPSYM *>(cs->derlist.items[i]); s && s->name) syms.push_back(s);
    size_t longest = 0;
    for (CMPSYM *s : syms) {
        size_t l = s->namelen;
        if (s->kind == 'm') {
            CMPMAT *m = nullptr;
            matdims(s, c, voffset, &m);
            l += 2 + 3 * static_cast<size_t>(m && m->ndim > 0 ? m->ndim : 1);
        }
        if (l > longest) longest = l;
    }
    // Layout: name width h, value width v, gap g between o columns.
    const int L = width;
    CMPPDVCOLS lay;
    cmppdv_columns(&lay, static_cast<int>(std::min<size_t>(longest, 1 << 20)), L);
    const int h = lay.namew, o = lay.columns, v = lay.valuew, g = lay.gap, colw = lay.colw;
    const int spare = L - (o * colw - g);
    const int half = spare < 0 ? 1 : spare / 2 + 1;
    const int margin = std::max(0, half - 4);
    const int saved = c->maxlen;
    c->maxlen = std::min(static_cast<int>(kLine), o * 5 + 1 + (L - margin));
    if (head) {
        // The caller's heading, told the lines the print needs.
        head(headarg, static_cast<int>(syms.size() / static_cast<size_t>(std::max(o, 1))) + 4);
    } else {
        const char *text = "--- Listing of Program Data Vector ---";
        PRINT_JRNCHAR(c, text, std::strlen(text));
        FLUSH_JRN(c);
    }
    int col = 1;
    auto lead = [&] { return std::string(static_cast<size_t>(col == 1 ? margin : g), ' '); };
    auto advance = [&](int by) {
        col += by;
        if (col > o) {
            FLUSH_JRN(c);
            col = 1;
        }
    };
    auto number = [&](const double *pv, CMPSYMI *info, int width) {
        const int fw = c->fmtwidth;
        c->fmtwidth = width;
        put_double(c, pv, info, 1);
        c->fmtwidth = fw;
    };
    for (CMPSYM *s : syms) {
        if (s->kind == 'm') {
            CMPMAT *mt = nullptr;
            const uint64_t total = matdims(s, c, voffset, &mt);
            if (!mt || !mt->a) continue;
            const int nd = mt->ndim;
            int H = 0;
            if (v < 10) H = std::max(0, std::min(3, h - (static_cast<int>(s->namelen) - 1 + 3 * nd)));
            const bool packed = mt->type == 's' || mt->type == 'x';
            uint64_t sub[6] = {1, 1, 1, 1, 1, 1};
            for (uint64_t i = 0; i < total; i++) {
                std::string cell = lead() + std::string(s->name, s->namelen) + "[";
                for (int k = 0; k < nd; k++) cell += (k ? ", " : "") + std::to_string(sub[k]);
                cell += "]:";
                if (static_cast<int>(cell.size()) - (col == 1 ? margin : g) < v - H)
                    cell.append(static_cast<size_t>(v - H + 1 - (static_cast<int>(cell.size()) - (col == 1 ? margin : g))), ' ');
                PRINT_JRNCHAR(c, cell.data(), cell.size());
                const uint64_t pos = packed && nd == 2 ? cmppacked_pos(sub[0] - 1, sub[1] - 1) : i;
                std::string_view text;
                const bool pointed = s->type != 'c' && pointedtext(s, mt, pos, &text);
                if (s->type == 'c' && pos < mt->n) {
                    const auto *x = reinterpret_cast<const X_STRING *>(mt->a) + pos;
                    if (x->data && x->curlen > 0) text = std::string_view(x->data, static_cast<size_t>(x->curlen));
                }
                if (s->type == 'c' || pointed) {
                    // The value field is v + H columns whatever bytes its
                    // characters take: the cells after it stay in place.
                    const size_t field = static_cast<size_t>(v + H);
                    std::string val(fitcolumns(text, field));
                    val.append(field - columns(val), ' ');
                    PRINT_JRNCHAR(c, val.data(), val.size());
                } else if (pos < mt->n) {
                    const double e = cmpput_elemnum(s, mt, pos);
                    number(&e, nullptr, v + H);
                }
                advance(1);
                for (int k = nd - 1; k >= 0; k--) {
                    if (++sub[k] <= mt->dim[k]) break;
                    sub[k] = 1;
                }
            }
            continue;
        }
        if (s->pdv >= 12 && !(cmp_pdvaddr && cmp_pdvaddr(s, c->t, voffset))) continue;
        // The name field: h wide, then ":" padded to the field plus 2.  When
        // values are narrow a short numeric name gives up to 3 positions to
        // its value: the column keeps its width.
        const int d = s->type == 'n' && v < 10 ? std::max(0, std::min(3, h - static_cast<int>(s->namelen))) : 0;
        const int field = h - d;
        std::string name(s->name, std::min<size_t>(s->namelen, static_cast<size_t>(field)));
        std::string cell = name + ":";
        cell.append(static_cast<size_t>(field + 2) - cell.size(), ' ');
        if (s->type == 'n') {
            PRINT_JRNCHAR(c, (lead() + cell).data(), lead().size() + cell.size());
            number(reinterpret_cast<const double *>(cmp_pdvaddr ? cmp_pdvaddr(s, c->t, voffset) : nullptr), s->info, v + d);
            advance(1);
        } else if (s->type == 'c') {
            const X_STRING *x = charval(s, c->t, voffset);
            std::string val;
            const size_t cut = static_cast<size_t>(std::max(1, c->maxlen - h - 1));
            if (x && x->data && x->curlen > 0) val = fitcolumns({x->data, static_cast<size_t>(x->curlen)}, cut);
            // Widths in columns of the line, not bytes: a value with
            // multibyte characters pads as one of single bytes does.
            size_t w = columns(val);
            while (w > static_cast<size_t>(v) && val.back() == ' ') val.pop_back(), --w;
            // Columns the value takes: its own and as many following ones as it needs.
            int span = 1;
            while (static_cast<int>(w) > v + (span - 1) * colw) ++span;
            if (span > 1 && col + span - 1 > o && col > 1) {
                FLUSH_JRN(c);
                col = 1;
            }
            const size_t room = static_cast<size_t>(v + (span - 1) * colw);
            if (w < room) val.append(room - w, ' ');
            std::string all = lead() + cell + val;
            PRINT_JRNCHAR(c, all.data(), all.size());
            advance(span);
        } else {
            std::string all = lead() + cell + std::string(static_cast<size_t>(v - 1), ' ') + "?";
            PRINT_JRNCHAR(c, all.data(), all.size());
            advance(1);
        }
    }
    FLUSH_JRN(c);
    c->maxlen = saved;
}

// The C text at (null: none) as the program reads it: up to CMP_CTEXT_MAX
// bytes cut before the character that does not fit, a blank for none.
void ctextview(const char *at, const char **text, size_t *len) {
    const size_t n = at ? cutpoint(at, strnlen(at, CMP_CTEXT_MAX + 1), CMP_CTEXT_MAX) : 0;
    *text = n ? at : " ";
    *len = n ? n : 1;
}

}  // namespace

extern "C" {

// (The C type record is the member's, read as the generator's records read
// it: a numeric C type with array, pointer and second pointer level, not a
// matrix; a character type with the array and a pointer mark.)
int cmpput_celems(const CMPSYM *s) {
    const auto *l = s && s->kind == 'm' && s->info ? static_cast<const CMPSTRUCTMEM *>(s->info->structlink) : nullptr;
    const CMPCTYPE *t = l ? l->ctype : nullptr;
    if (!t) return 0;
    if ((t->mod[0] & 0x3C) == 0x38 && (t->code == 2 || t->code == 4 || t->code == 5 || t->code == 6 || t->code == 9))
        return CMPPUT_CNUMPTRS;
    if ((t->code == 3 || t->code == 7) && (t->mod[0] & 0x08) && (t->mod[0] & 0x30)) return CMPPUT_CTEXTPTRS;
    return 0;
}

double cmpput_elemnum(const CMPSYM *s, const CMPMAT *m, uint64_t pos) {
    if (cmpput_celems(s) != CMPPUT_CNUMPTRS) {
        // A C array of numbers of another type than double (int ia[3]):
        // its elements are of that type.
        const auto *l = s && s->kind == 'm' && s->info ? static_cast<const CMPSTRUCTMEM *>(s->info->structlink) : nullptr;
        const CMPCTYPE *t = l && l->base != s ? l->ctype : nullptr;
        if (!t || (t->code != 4 && t->code != 5 && t->code != 6 && t->code != 9) || (t->mod[2] & 0x01) ||
            !((t->mod[0] & 0x0C) || (t->mod[1] & 0x40)))
            return m->a[pos];
        CMPCTYPE one{};
        one.code = t->code;
        one.mod[0] = t->mod[0] & 0x40;  // unsigned
        return cmppdv_gcval(reinterpret_cast<const char *>(m->a), &one, nullptr, static_cast<int64_t>(pos));
    }
    const CMPCTYPE *t = static_cast<const CMPSTRUCTMEM *>(s->info->structlink)->ctype;
    const char *at = nullptr;
    std::memcpy(&at, &m->a[pos], sizeof at);
    // An array of pointers to pointers (double **pp[3], mod[2] 0x01): what
    // the element points at through both.
    if ((t->mod[2] & 0x01) && at) std::memcpy(&at, at, sizeof at);
    CMPCTYPE plain{};
    plain.code = t->code;
    plain.mod[0] = t->mod[0] & 0x40;  // unsigned
    return cmppdv_gcval(at, &plain, nullptr, 0);
}

int cmpput_elemtext(const CMPSYM *s, const CMPMAT *m, uint64_t pos, const char **text, size_t *len) {
    if (cmpput_celems(s) != CMPPUT_CTEXTPTRS || pos >= m->n) return 0;
    const char *at = nullptr;
    std::memcpy(&at, &m->a[pos], sizeof at);
    // An array of pointers to text pointers (char **cc[3], mod[2] 0x01):
    // the text the element points at through both.
    const CMPCTYPE *t = static_cast<const CMPSTRUCTMEM *>(s->info->structlink)->ctype;
    if ((t->mod[2] & 0x01) && at) std::memcpy(&at, at, sizeof at);
    ctextview(at, text, len);
    return 1;
}

int cmpput_ctext(CMPSYM *s, CMPTHREAD *thread, const char **text, size_t *len) {
    const auto *l = s && s->kind == 'v' && s->type == 'c' && s->info
                        ? static_cast<const CMPSTRUCTMEM *>(s->info->structlink)
                        : nullptr;
    const CMPCTYPE *t = l && l->base != s ? l->ctype : nullptr;
    if (!t || (t->code != 3 && t->code != 7) || !(t->mod[0] & 0x20) || (t->mod[0] & 0x08)) return 0;
    // Where the member lies in the thread's instance (none behind a null
    // structure pointer), then through its one or two pointers.
    const char *at = cmppdv_strctaddr(s, thread);
    if (at) std::memcpy(&at, at, sizeof at);
    if ((t->mod[0] & 0x10) && at) std::memcpy(&at, at, sizeof at);
    ctextview(at, text, len);
    return 1;
}

CMPPUTLINE *cmpput_line(CMPTHREAD *t) {
    if (!t) return nullptr;
    CMPPUTLINE *&l = lineslot(t);
    if (l) return l;
    QKPool *pool = t->ctx && t->ctx->pool ? t->ctx->pool : (t->m ? t->m->pool : nullptr);
    if (!pool) return nullptr;
    l = static_cast<CMPPUTLINE *>(pool->alloc(pool, sizeof(CMPPUTLINE), QK_ZEROFILL));
    return l;
}

QKJournal *cmpput_jnl(CMPTHREAD *t, int dest) {
    if (!t) return nullptr;
    return dest == CMPQK_PUTLOG ? reinterpret_cast<QKJournal *>(t->jrnlog) : t->jrnlst;
}

void cmpput_ctx(CMPLINECTX *c, CMPTHREAD *t, QKJournal *jnl, int maxlen) {
    std::memset(c, 0, sizeof *c);
    c->t = t;
    c->gcmp = gcmpof(t);
    c->jnl = jnl;
    c->maxlen = maxlen;
    c->margin = kPutMargin;
    c->line = cmpput_line(t);
}

void FLUSH_JRN(CMPLINECTX *c) {
    CMPPUTLINE *l = c->line;
    if (!l || l->len <= 0) return;
    static constexpr QKChar kFmt[] = U"%.*S";
    static constexpr QKChar kErr[] = U"%1z%.*S";
    static constexpr QKChar kWarn[] = U"%2z%.*S";
    static constexpr QKChar kNote[] = U"%3z%.*S";
    // A held line keeps the level its first PUT gave it.
    const int level = c->level ? c->level : l->level;
    const QKChar *f = level == 4 ? kErr : level == 3 ? kWarn : level == 2 ? kNote : kFmt;
    if (c->jnl) qklMessageToJnl(c->jnl, level, f, level >= 2 ? 7 : 4, static_cast<int64_t>(l->len), l->buf);
    else if (c->head && c->headlen == 0) {
        std::memcpy(c->head, l->buf, static_cast<size_t>(l->len) * sizeof(QKChar));
        c->headlen = l->len;
    }
    l->len = 0;
    l->level = 0;
}

void PRINT_JRN(CMPLINECTX *c, const QKChar *text, size_t len, int sep) {
    CMPPUTLINE *l = c->line;
    if (!l || (!text && len)) return;
    const size_t max = c->maxlen > 0 && c->maxlen <= static_cast<int>(kLine) ? static_cast<size_t>(c->maxlen) : kLine;
    const size_t s = sep && l->len > 0 ? 1 : 0;
    if (static_cast<size_t>(l->len) + len + s > max) FLUSH_JRN(c);
    if (sep && l->len > 0) l->buf[l->len++] = U' ';
    // Text longer than the room left continues on following lines.
    while (len > 0) {
        size_t room = kLine - static_cast<size_t>(l->len);
        if (room == 0) {
            FLUSH_JRN(c);
            room = kLine;
        }
        size_t n = len < room ? len : room;
        std::memcpy(l->buf + l->len, text, n * sizeof(QKChar));
        l->len += static_cast<int64_t>(n);
        text += n;
        len -= n;
    }
}

void cmpput_droplabel(CMPLINECTX *c) {
    if (c->labellen <= 0) return;
    const size_t n = static_cast<size_t>(c->labellen);
    c->labellen = 0;
    PRINT_JRNCHAR(c, c->label, n);
}

void cmpput_label(CMPLINECTX *c, const char *text, size_t len, int sep) {
    cmpput_droplabel(c);
    if (!text) return;
    len = cutpoint(text, len, sizeof c->label);
    std::memcpy(c->label, text, len);
    c->labellen = static_cast<int32_t>(len);
    c->pendsep = sep;
}

void PRINT_JRNCHAR(CMPLINECTX *c, const char *text, size_t len) {
    if (!c->line || !text) return;
    std::string joined;
    if (c->labellen > 0) {
        // The held label goes onto the line together with its value.
        joined.assign(c->label, static_cast<size_t>(c->labellen));
        joined.append(text, len);
        c->labellen = 0;
        text = joined.data();
        len = joined.size();
    }
    while (len > 0) {
        size_t n = cutpoint(text, len, kLine);
        if (n == 0) n = seqlen(static_cast<unsigned char>(text[0])) <= len ? seqlen(static_cast<unsigned char>(text[0])) : len;
        QKChar w[kLine];
        size_t nw = decode(text, n, w, kLine);
        PRINT_JRN(c, w, nw, c->pendsep);
        c->pendsep = 0;
        text += n;
        len -= n;
    }
}

void SET_JRNCOL(CMPLINECTX *c, int64_t col) {
    CMPPUTLINE *l = c->line;
    if (!l || col < 0 || col > c->maxlen || col > static_cast<int64_t>(kLine)) return;
    while (l->len < col) l->buf[l->len++] = U' ';
    l->len = col;
}

void cmpput_printf(CMPLINECTX *c, int sep, const char *fmt, ...) {
    char buf[257];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    size_t len = cutpoint(buf, static_cast<size_t>(n) < sizeof buf - 1 ? static_cast<size_t>(n) : sizeof buf - 1, 256);
    if (sep) c->pendsep = 1;
    PRINT_JRNCHAR(c, buf, len);
}

void put_double(CMPLINECTX *c, const double *v, CMPSYMI *info, int pdvlist) {
    if (!v) return;
    int w = c->fmtwidth > 0 ? (c->fmtwidth > 64 ? 64 : c->fmtwidth) : 12;
    int dec = c->fmtdec;
    // A format written in the PUT statement wins over the variable's own
    // format: the statement's is the one the user asked for here.
    const QKFormat *f = c->fmt;
    if (!f && info && info->format) {
        int iw = 0, id = 0;
        cmpfmt_ofinfo(c->gcmp, info, &f, &iw, &id);
        if (f) {
            if (!pdvlist && iw > 0) w = iw > 64 ? 64 : iw;
            dec = id;
        }
    }
    if (f && (f->flags & QKFMT_CHARACTER)) f = nullptr;  // a character format cannot show a number
    std::string s;
    if (f && runfmt(c, f, v, 8, w, dec, &s)) {
        s = rjust(std::move(s), w);
    } else if (!pdvlist) {
        s = ltrim(bestnum(c->gcmp, *v, w));
    } else {
        s = rjust(bestnum(c->gcmp, *v, w), w);
    }
    PRINT_JRNCHAR(c, s.data(), s.size());
}

void put_char(CMPLINECTX *c, CMPSYM *sym, const X_STRING *x) {
    if (!x || !x->data) return;
    const char *p = x->data;
    size_t n = x->curlen > 0 ? static_cast<size_t>(x->curlen) : 0;
    if (c->level == 0) {
        static const struct { const char *pre; int level; } kHeads[] = {{"NOTE:", 2}, {"ERROR:", 4}, {"WARNING:", 3}};
        for (const auto &h : kHeads) {
            size_t k = std::strlen(h.pre);
            if (c->level == 0 && n >= k && std::memcmp(p, h.pre, k) == 0) {
                c->level = h.level;
                p += k;
                n -= k;
                // The journal's head already ends in a blank.
                if (n > 0 && *p == ' ') ++p, --n;
            }
        }
        if (c->level != 0 && n == 0) return;
    }
    // The PUT statement's format, else the variable's own; only character
    // formats apply to text.
    const QKFormat *f = c->fmt;
    int w = c->fmtwidth;
    if (!f && sym && sym->info && sym->info->format) {
        int d = 0;
        cmpfmt_ofinfo(c->gcmp, sym->info, &f, &w, &d);
    }
    if (f && !(f->flags & QKFMT_CHARACTER)) f = nullptr;
    std::string s;
    if (f) {
        if (w > static_cast<int>(kLine)) w = static_cast<int>(kLine);
        // Without a width the text keeps its own length, trailing blanks dropped.
        // (A text longer than the format buffer is shown whole: the format
        // would only pad it.)
        const int fw = w >= 1 ? w : static_cast<int>(n);
        if (n > kLine && w < 1) s.assign(p, n);
        else if (!runfmt(c, f, p, static_cast<int>(n), fw, 0, &s)) s.assign(p, cutpoint(p, n, static_cast<size_t>(fw)));
        if (w < 1)
            while (s.size() > 1 && s.back() == ' ') s.pop_back();
    } else {
        s.assign(p, n);
        if (!sym || sym->kind != 'l') {
            size_t b = 0;
            while (b + 1 < s.size() && s[b] == ' ') ++b;
            s.erase(0, b);
            while (s.size() > 1 && s.back() == ' ') s.pop_back();
        }
    }
    PRINT_JRNCHAR(c, s.data(), s.size());
}

void put_array(int voffset, CMPSYM *sym, int named, CMPLINECTX *c) {
    if (!sym || !sym->value) return;
    uint64_t dims[6] = {0}, n = 0;
    int nd = 0;
    CMPARRAY *arr = nullptr;
    CMPMAT *mat = nullptr;
    if (sym->kind == 'a') {
        arr = static_cast<CMPARRAY *>(sym->value);
        nd = arr->ndim;
        n = arr->n;
        for (int k = 0; k < nd && k < 6; k++) dims[k] = arr->dim[k];
    } else {
        mat = cmp_pdvaddr ? reinterpret_cast<CMPMAT *>(cmp_pdvaddr(sym, c->t, voffset)) : nullptr;
        if (!mat) return;
        nd = mat->ndim;
        n = mat->n;
        for (int k = 0; k < nd && k < 6; k++) dims[k] = mat->dim[k];
    }
    if (nd <= 0 || nd > 6) return;
    uint64_t total = 1;
    for (int k = 0; k < nd; k++) total *= dims[k];
    const bool sym2 = mat && (mat->type == 's' || mat->type == 'x');
    if (!sym2 && total > n) total = n;
    uint64_t sub[6] = {1, 1, 1, 1, 1, 1};
    for (uint64_t i = 0; i < total; i++) {
        if (named) {
            std::string lab(sym->name ? sym->name : "", sym->namelen);
            lab += '[';
            for (int k = 0; k < nd; k++) lab += (k ? ", " : "") + std::to_string(sub[k]);
            lab += "]=";
            cmpput_label(c, lab.data(), lab.size(), 1);
        } else if (i > 0) {
            c->pendsep = 1;
        }
        if (arr) {
            CMPSYM *e = arr->symlist ? arr->symlist[i] : nullptr;
            if (e && e->type == 'c') {
                put_char(c, sym, charval(e, c->t, voffset));
            } else if (e) {
                double v = numval(e, c->t, voffset);
                put_double(c, &v, nullptr, 0);
            }
        } else {
            const uint64_t pos = sym2 && nd == 2 ? cmppacked_pos(sub[0] - 1, sub[1] - 1) : i;
            if (pos < n && mat->a) {
                std::string_view text;
                if (sym->type == 'c') {
                    put_char(c, sym, reinterpret_cast<X_STRING *>(mat->a) + pos);
                } else if (pointedtext(sym, mat, pos, &text)) {
                    X_STRING x{};
                    x.data = const_cast<char *>(text.data());
                    x.maxlen = x.curlen = x.alloclen = static_cast<int64_t>(text.size());
                    put_char(c, sym, &x);
                } else {
                    const double e = cmpput_elemnum(sym, mat, pos);
                    put_double(c, &e, nullptr, 0);
                }
            }
        }
        cmpput_droplabel(c);
        for (int k = nd - 1; k >= 0; k--) {
            if (++sub[k] <= dims[k]) break;
            sub[k] = 1;
        }
    }
}

static void putitems(CMPLINECTX &c, CMPTHREAD *t, int voffset, CMPOP *op, int dest);

// PUT's items are built on the heap: when memory runs out for one, the
// error is reported and what the line holds is written.
void cmpqkg_put(CMPTHREAD *t, int voffset, CMPOP *op, CMPSTMT *st) {
    if (!t) return;
    const int dest = t->putdest == CMPQK_PUTLST ? CMPQK_PUTLST : CMPQK_PUTLOG;
    CMPLINECTX c;
    cmpput_ctx(&c, t, cmpput_jnl(t, dest), kPutMax);
    c.st = st;
    c.op = op;
    if (!c.line) return;
    if (!cmprt_nothrow(t, voffset, st, op, [&] { putitems(c, t, voffset, op, dest); })) FLUSH_JRN(&c);
}

static void putitems(CMPLINECTX &c, CMPTHREAD *t, int voffset, CMPOP *op, int dest) {
    markused(t, c.line, dest);
    CMPSTATE *cs = csof(t);
    CMPEXECS *s = t->s;
    if (cs && cs->putdisabled) {
        FLUSH_JRN(&c);
        return;
    }
    const int n = op ? op->nargs : 0;
    if (n <= 0) {
        if (s) s->skipflag = 2;
        FLUSH_JRN(&c);
        return;
    }
    if (s && s->skipflag != 0) FLUSH_JRN(&c);
    if (s) s->skipflag = 1;
    CMPPUTLINE *l = c.line;
    if (l->len > 0) c.level = l->level;  // continuing a held line
    // After a column pointer the next item starts exactly at that column.
    bool placed = false;
    for (int i = 1; i <= n; i++) {
        const bool atcol = placed;
        placed = false;
        clearfmt(&c);
        CMPSYM *it = op->slot[i];
        if (!it) continue;
        CMPSYM *next = i < n ? op->slot[i + 1] : nullptr;
        if (it->kind == 's') {
            const std::string k = keyword(it);
            if (k.empty()) continue;
            if (k[0] == '@' || k[0] == '+') {
                if (i == n) {
                    if (s) s->skipflag = 0;
                    continue;
                }
                ++i;
                if (!next || next->type != 'n') continue;
                double v = numval(next, t, voffset);
                if (std::isnan(v) || v < 1 || v > 2147483647.0) {
                    FLUSH_JRN(&c);
                    continue;
                }
                int64_t col = static_cast<int64_t>(v);
                const int64_t to = k[0] == '@' ? col - 1 : l->len + col;
                placed = to >= 0 && to <= c.maxlen;
                SET_JRNCOL(&c, to);
            } else if (k[0] == '/') {
                size_t r = k.find_first_not_of('/');
                r = r == std::string::npos ? k.size() : r;
                if (l->len > 0) {
                    FLUSH_JRN(&c);
                    --r;
                }
                // Each remaining slash writes one line holding a blank.
                for (size_t j = 0; j < r; j++) {
                    PRINT_JRNCHAR(&c, " ", 1);
                    FLUSH_JRN(&c);
                }
                if (s) s->skipflag = 2;
            } else if (k == "_PAGE_") {
                FLUSH_JRN(&c);
                // A page break: one line holding a form feed.
                static constexpr QKChar kPage[] = U"\f";
                if (c.jnl) qklMessageToJnl(c.jnl, 0, kPage, 1);
                if (s) s->skipflag = 2;
            } else if (k == "_ALL_") {
                putall(&c, voffset);
            } else if (k == "_PDV_") {
                putpdv(&c, details(cs), voffset, kPutMax);
            }
            continue;
        }
        if (it->kind == 'f' || it->kind == 'i') continue;
        if (it->kind == 'a' || it->kind == 'm') {
            bool named = false;
            if (iseq(next)) {
                named = true;
                ++i;
                next = i < n ? op->slot[i + 1] : nullptr;
            }
            if (isfmt(next)) {
                takefmt(&c, next);
                ++i;
            }
            if (!named && !atcol) c.pendsep = 1;
            put_array(voffset, it, named ? 1 : 0, &c);
            continue;
        }
        if ((it->kind == 'v' || it->kind == 't' || it->kind == 'd') && iseq(next)) {
            std::string nm;
            if (it->kind == 't' && elemname(&c, it, voffset, &nm)) {
                nm += '=';
                cmpput_label(&c, nm.data(), nm.size(), atcol ? 0 : 1);
            } else {
                putname(&c, it, !atcol);
            }
            ++i;
            next = i < n ? op->slot[i + 1] : nullptr;
            if (isfmt(next)) {
                takefmt(&c, next);
                ++i;
            }
        } else {
            if (isfmt(next)) {
                takefmt(&c, next);
                ++i;
            }
            c.pendsep = atcol ? 0 : 1;
        }
        putvalue(&c, it, voffset);
        cmpput_droplabel(&c);
    }
    if (!s || s->skipflag != 0) FLUSH_JRN(&c);
    else if (l->len > 0) l->level = static_cast<uint8_t>(c.level);
}

void cmpput_pdvprint(CMPTHREAD *t, int all, int width, int how, CMPPDVHEAD head, void *headarg) {
    if (!t) return;
    CMPLINECTX c;
    cmpput_ctx(&c, t, cmpput_jnl(t, CMPQK_PUTLST), std::min(std::max(width, 34), static_cast<int>(kLine)));
    putpdv(&c, all != 0, 0, c.maxlen, how, head, headarg);
}

void cmpqkg_flush(CMPTHREAD *t) {
    // Every run ends here: most hold no line, and pay only this test.
    if (!t || !lineslot(t) || lineslot(t)->len <= 0) return;
    CMPLINECTX c;
    cmpput_ctx(&c, t, cmpput_jnl(t, t->putdest == CMPQK_PUTLST ? CMPQK_PUTLST : CMPQK_PUTLOG), kPutMax);
    FLUSH_JRN(&c);
}

void cmpqkg_print(CMPTHREAD *t, const char *text, int64_t len) {
    if (!t || !text || len <= 0) return;
    const int dest = t->putdest == CMPQK_PUTLST ? CMPQK_PUTLST : CMPQK_PUTLOG;
    CMPLINECTX c;
    cmpput_ctx(&c, t, cmpput_jnl(t, dest), static_cast<int>(kLine));
    PRINT_JRNCHAR(&c, text, static_cast<size_t>(len));
    FLUSH_JRN(&c);
}

}  // extern "C"
