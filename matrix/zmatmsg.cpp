// The messages of the matrix built-ins (group 166): their texts, and the
// one routine that writes them to the log.
//
// Each text names its arguments by letter, in the order the caller passes
// them: %a an argument number (int), %n the built-in's name (const char *),
// %l a line number (int64_t), %s a symbol (CMPSYM *, written by its name),
// %c a count (int64_t).
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/client/qkclient.h"
#include "matrix/zmatfw.h"

namespace zmat {

namespace {

struct Text {
    int number;
    const char *text;
};

constexpr Text kTexts[] = {
    {M_LITERAL, "Argument %a of %n at line %l receives the result but has a constant element."},
    {M_NOT2D, "Argument %a of %n at line %l must be a two-dimensional matrix."},
    {M_NOTSQUARE, "Argument %a of %n at line %l must be a square matrix."},
    {M_NOMEM, "Not enough memory for the work areas of a matrix function."},
    {M_SINGULAR, "The matrix %s is singular: %c pivots failed; the result is missing."},
    {M_INSTALL, "The matrix function %n could not be installed."},
    {M_ORDER, "The source and the result of %n at line %l have different orders."},
    {M_ROWS, "The result %s of %n at line %l does not have the rows of %s."},
    {M_COLS, "The result %s of %n at line %l does not have the columns of %s."},
    {M_SCALARSHAPE, "The result %s of %n at line %l does not have the shape of %s."},
    {M_NOTARRAY, "Argument %a of %n at line %l must be an array or a matrix."},
    {M_INNER, "The columns of %s in %n at line %l do not match the rows of %s."},
    {M_NOTNUMERIC, "Argument %a of %n at line %l must be numeric."},
    {M_VECLEN, "The vector %s in %n at line %l does not have the length of %s."},
    {M_NOFUNCTION, "No FUNCTION named %s is defined before %n at line %l."},
    {M_CDFNAME, "Argument 1 of %n at line %l must name a FUNCTION as a quoted text."},
    {M_EXPONENT, "The exponent of %n at line %l is beyond the range of a 32-bit count; the result is missing."},
    {M_NOTSCALAR, "Argument %a of %n at line %l must be a scalar."},
    {M_UNSET, "The dimensions of a matrix passed to %n at line %l are not set."},
    {M_LOGSERIES, "The matrix %s has no principal logarithm (it is singular or has an eigenvalue on the negative real axis); the result is missing."},
    {M_ARGCOUNT, "%n at line %l expects %c arguments."},
    {M_NOTSYMMETRIC, "The source of %n is not symmetric."},
    {M_SUMSHAPE, "The result %s does not fit the sums of %s in %n at line %l."},
    {M_PACKEDRESULT, "%n cannot store its result in the symmetric matrix of argument %a at line %l."},
    {M_MULTPACKED, "%n at line %l can store into a symmetric matrix only what it computes from symmetric matrices."},
    {M_CHOLMISSING, "The source of %n has missing values."},
    {M_FILLTARGET, "Argument %a of %n must be an array or a matrix."},
    {M_ZEROARGS, "%n at line %l takes one argument."},
    {M_TRANSPOSE, "The result %s of TRANSPOSE at line %l does not have the transposed shape of %s."},
    {M_NDIM, "%n accepts at most two dimensions, not %c, at line %l."},
};

const char *textOf(int number) {
    for (const Text &t : kTexts)
        if (t.number == number) return t.text;
    return nullptr;
}

// A message's text, built in place: the message that says memory ran out
// is written when no more can be had, so nothing here asks the heap.
// Longer texts are cut (symbol names are at most 32 bytes).
struct MessageText {
    char bytes[480];
    size_t n = 0;
    void add(const char *s, size_t len) {
        if (!s) return;
        len = std::min(len, sizeof bytes - n);
        std::memcpy(bytes + n, s, len);
        n += len;
    }
    void add(const char *s) { add(s, s ? std::strlen(s) : 0); }
    void add(char c) { add(&c, 1); }
    void number(long long v) {
        char t[24];
        const int k = std::snprintf(t, sizeof t, "%lld", v);
        add(t, k > 0 ? static_cast<size_t>(k) : 0);
    }
};

void render(MessageText &out, int number, va_list ap) {
    const char *fmt = textOf(number);
    if (!fmt) {
        out.add("Matrix function message ");
        out.number(number);
        out.add('.');
        return;
    }
    for (const char *p = fmt; *p; ++p) {
        if (*p != '%' || !p[1]) {
            out.add(*p);
            continue;
        }
        switch (*++p) {
        case 'a':
            out.number(va_arg(ap, int));
            break;
        case 'n':
            out.add(va_arg(ap, const char *));
            break;
        case 'l':
        case 'c':
            out.number(va_arg(ap, int64_t));
            break;
        case 's': {
            const CMPSYM *s = va_arg(ap, const CMPSYM *);
            if (s && s->name) out.add(s->name, static_cast<size_t>(s->namelen));
            break;
        }
        default:
            out.add(*p);
        }
    }
}

}  // namespace

QKJournal *journalOf(GCMP *ctx, CMPTHREAD *t) {
    return t && t->jrnlog ? reinterpret_cast<QKJournal *>(t->jrnlog) : ctx ? ctx->errjnl : nullptr;
}

void message(GCMP *ctx, CMPTHREAD *t, int number, ...) {
    va_list ap;
    va_start(ap, number);
    MessageText text;
    render(text, number, ap);
    va_end(ap);
    QKJournal *jnl = journalOf(ctx, t);
    if (!jnl) return;
    const bool warning = number == M_SINGULAR || number == M_LOGSERIES;
    // The severity directive, then the text with each '%' doubled: a '%'
    // in a symbol name must not reach the formatter as a directive.
    char32_t wide[3 + 2 * sizeof text.bytes];
    size_t k = 0;
    for (char32_t ch : warning ? U"%2z" : U"%1z")
        if (ch) wide[k++] = ch;
    for (size_t i = 0; i < text.n; ++i) {
        const auto ch = static_cast<char32_t>(static_cast<unsigned char>(text.bytes[i]));
        if (ch == U'%') wide[k++] = U'%';
        wide[k++] = ch;
    }
    qklMessageToJnl(jnl, warning ? QK_LVL_WARNING : QK_LVL_ERROR, reinterpret_cast<const QKChar *>(wide), k);
}

}  // namespace zmat
