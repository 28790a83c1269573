// Arrays in dictionaries (cmpdnaryarr.h).
#include "objects/cmpdnaryarr.h"

#include <algorithm>
#include <cstring>

#include "base/cmpsym.h"
#include "objects/cmpobjval.h"
#include "runtime/cmppdvaddr.h"
#include "special/cmpspecial.h"

namespace cmpdnaryarr {

namespace {

using cmpobj::missing;
using cmpobj::msg;
using cmpobj::report;

const QKStatus kCharNum = msg(322);   // ... is not the same type as the result array ...
const QKStatus kDiffDim = msg(323);   // ... have different dimensions. ...
const QKStatus kNotArray = msg(324);  // Symbol ... is not an array.  Result array ... will be set to missing.

// Symbols with either of these pdv values get their matrix from cmp_pdvmtrx; all others keep an
// array of matrices in value, indexed by thread number.
constexpr int16_t kPdvStack = 10, kPdvStackFnc = 11;

// The thread's descriptor of a dynamic array: the running frame's for a
// function's local or parameter, else the thread's own.
CMPMAT *matrixOf(CMPSYM *s, CMPTHREAD *t) {
    if (s->pdv == kPdvStack || s->pdv == kPdvStackFnc) return cmp_pdvmtrx(s, t, 0);
    // value points at one CMPMAT per thread, so the thread number picks the descriptor. The result
    // is null when the symbol has no value, and callers must allow for that.
    return s->value ? static_cast<CMPMAT *>(s->value) + t->threadn : nullptr;
}

// One element's place of a result or source array (null when absent).
char *elementOf(CMPSYM *a, CMPMAT *m, uint64_t k, CMPTHREAD *t) {
    // Elements of a matrix lie one after another in m->a. For character arrays that storage holds
    // X_STRING descriptors, so the cast has to come before adding k, or the step would be the
    // wrong size.
    if (a->kind == 'm') {
        if (!m || !m->a || k >= m->n) return nullptr;
        return a->type == 'c' ? reinterpret_cast<char *>(reinterpret_cast<X_STRING *>(m->a) + k)
                              : reinterpret_cast<char *>(m->a + k);
    }
    // Here each element is a symbol of its own with its own address on the thread, so neighbouring
    // elements need not be adjacent in memory.
    auto *arr = static_cast<CMPARRAY *>(a->value);
    if (!arr || !arr->symlist || k >= arr->n) return nullptr;
    return cmp_pdvaddr(arr->symlist[k], t, 0);
}

// An element of an array of variables stored through elementOf: the
// members of a structure taken as an array reach their C storage.
void storedElement(CMPSYM *a, uint64_t k, CMPTHREAD *t) {
    // Matrix elements are written in place, so only arrays made of symbols need the follow-up
    // call.
    if (a->kind == 'm') return;
    auto *arr = static_cast<CMPARRAY *>(a->value);
    if (arr && arr->symlist && k < arr->n) cmpobj::stored(arr->symlist[k], t, 0);
}

// A missing matrix or array counts as 0 elements, so the loops built on this count simply do
// nothing.
uint64_t countOf(CMPSYM *a, CMPMAT *m) {
    if (a->kind == 'm') return m ? m->n : 0;
    auto *arr = static_cast<CMPARRAY *>(a->value);
    return arr ? arr->n : 0;
}

int16_t dimsOf(CMPSYM *a, CMPMAT *m) {
    if (a->kind == 'm') return m ? m->ndim : 0;
    auto *arr = static_cast<CMPARRAY *>(a->value);
    return arr ? arr->ndim : 0;
}

// Fills a fixed-length text: cut at maxlen, or padded with blanks up to it. With maxlen 8, "abc"
// becomes 3 bytes and 5 blanks, and a 10-byte text keeps its first 8. A negative maxlen is taken
// as 0.
void putText(X_STRING *x, const char *text, int64_t len) {
    if (!x || !x->data) return;
    const int64_t cap = std::max<int64_t>(x->maxlen, 0);
    const int64_t n = std::min(len, cap);
    if (n > 0) std::memcpy(x->data, text, static_cast<size_t>(n));
    if (cap > n) std::memset(x->data + n, ' ', static_cast<size_t>(cap - n));
    // The padding counts as part of the value, so the current length is the full capacity and not
    // the length of the text copied.
    x->curlen = cap;
}

// Every element of the result missing (numbers) or blank (texts).
void clearAll(CMPSYM *r, CMPMAT *m, CMPTHREAD *t) {
    const uint64_t n = countOf(r, m);
    for (uint64_t k = 0; k < n; k++) {
        char *e = elementOf(r, m, k, t);
        if (!e) continue;
        if (r->type == 'c') putText(reinterpret_cast<X_STRING *>(e), "", 0);
        else *reinterpret_cast<double *>(e) = missing();
        storedElement(r, k, t);
    }
}

template <class T>
void put(std::string &out, const T &v) {
    // Values go out as their raw bytes, without tags or alignment, so get must read the same types
    // in the same order.
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

template <class T>
bool get(const char *&p, const char *end, T &v) {
    // p moves only when enough bytes remain. The copy goes through memcpy because texts of odd
    // length can leave p unaligned for T.
    if (end - p < static_cast<std::ptrdiff_t>(sizeof v)) return false;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return true;
}

}  // namespace

bool read(CMPSYM *a, CMPTHREAD *t, Contents &c) {
    if (!a || !t || (a->kind != 'a' && a->kind != 'm')) return false;
    CMPMAT *m = a->kind == 'm' ? matrixOf(a, t) : nullptr;
    if (a->kind == 'm' && !m) return false;
    c = Contents{};
    c.eltype = a->type == 'c' ? 'c' : 'n';
    c.n = countOf(a, m);
    c.ndim = dimsOf(a, m);
    if (a->kind == 'm') {
        std::copy(std::begin(m->dim), std::end(m->dim), c.dim);
    } else {
        auto *arr = static_cast<CMPARRAY *>(a->value);
        std::copy(std::begin(arr->dim), std::end(arr->dim), c.dim);
    }
    for (uint64_t k = 0; k < c.n; k++) {
        char *e = elementOf(a, m, k, t);
        // An element without an address still adds an empty text or a missing number, so position
        // k in the contents stays element k of the array.
        if (c.eltype == 'c') {
            auto *x = reinterpret_cast<X_STRING *>(e);
            c.texts.emplace_back(x && x->data ? std::string(x->data, static_cast<size_t>(std::max<int64_t>(x->curlen, 0)))
                                              : std::string());
        } else {
            c.nums.push_back(e ? *reinterpret_cast<double *>(e) : missing());
        }
    }
    return true;
}

// Appends to out: element type, number of dimensions, element count, every slot of dim, then the
// elements. Each text is preceded by its 8-byte length, so "ab" and "c" take 8+2+8+1 = 19 bytes;
// numbers follow as one block.
void store(const Contents &c, std::string &out) {
    put(out, c.eltype);
    put(out, c.ndim);
    put(out, c.n);
    for (uint64_t d : c.dim) put(out, d);
    if (c.eltype == 'c') {
        for (const std::string &s : c.texts) {
            put(out, static_cast<int64_t>(s.size()));
            out += s;
        }
    } else if (!c.nums.empty()) {
        out.append(reinterpret_cast<const char *>(c.nums.data()), c.nums.size() * sizeof(double));
    }
}

// Reads back what store wrote. On false, c may be partly filled and should not be used.
bool load(const char *p, int64_t len, Contents &c) {
    const char *end = p + len;
    c = Contents{};
    if (!get(p, end, c.eltype) || !get(p, end, c.ndim) || !get(p, end, c.n)) return false;
    for (uint64_t &d : c.dim)
        if (!get(p, end, d)) return false;
    for (uint64_t k = 0; k < c.n; k++) {
        if (c.eltype == 'c') {
            int64_t l = 0;
            // The length is checked against the bytes left before the string is built. A count
            // larger than the data ends here or at a failed get, since every element takes at
            // least 8 bytes.
            if (!get(p, end, l) || l < 0 || end - p < l) return false;
            c.texts.emplace_back(p, static_cast<size_t>(l));
            p += l;
        } else {
            double d = 0;
            if (!get(p, end, d)) return false;
            c.nums.push_back(d);
        }
    }
    return true;
}

// Each mismatch ends with a warning and a cleared result, so the result array never keeps its old
// values. A null c means the entry holds no array contents.
void moveInto(CMPSYM *dict, const CMPSYM *stored, const Contents *c, CMPSYM *r, CMPTHREAD *t, GCMP *ctx) {
    CMPMAT *m = r->kind == 'm' ? matrixOf(r, t) : nullptr;
    const int64_t dl = static_cast<int64_t>(dict->namelen), rl = static_cast<int64_t>(r->namelen);
    const char *sn = stored ? stored->name : "";
    const int64_t sl = stored ? static_cast<int64_t>(stored->namelen) : 0;
    if (!c) {
        // A number or text stored in the entry: its symbol is the literal or
        // variable it was copied from, whose name says nothing of the entry.
        if (!stored || (stored->kind != 'a' && stored->kind != 'm')) {
            static const QKChar kPlain[] =
                U"%2zThe entry of DICTIONARY '%.*hS' is a plain value, not an array.  Result array '%.*hS' will be set to missing.";
            // Without a run log the message is skipped, but the result is still cleared below.
            if (QKJournal *j = cmpobj::runlog(t, ctx))
                qklMessageToJnl(j, QK_LVL_WARNING, kPlain, sizeof kPlain / sizeof kPlain[0] - 1, dl, dict->name, rl,
                                r->name);
        } else {
            report(t, ctx, QK_LVL_WARNING, kNotArray, sl, sn, dl, dict->name, rl, r->name);
        }
        clearAll(r, m, t);
        return;
    }
    // A dynamic result array takes the stored array's shape first.
    auto *recs = m && r->value ? static_cast<CMPDYNREC *>(static_cast<CMPMAT *>(r->value)[0].further2[1]) : nullptr;
    // This must run before the dimension check, which would otherwise compare against the result's
    // old shape.
    if (recs && (m->type == 'd' || m->type == 'x') && c->ndim > 0) {
        const int ndim = std::min<int>(c->ndim, 6);
        uint64_t dims[6] = {};
        // A zero extent is raised to 1, so stored dimensions 3 and 0 ask for 3 by 1.
        for (int k = 0; k < ndim; k++) dims[k] = c->dim[k] ? c->dim[k] : 1;
        // The matrix is fetched again after a successful resize. After a failure the old one stays
        // and the check below decides.
        if (cmpdynarr2(ctx, t, r, 1, recs, ndim, dims, 0, "DICTIONARY", nullptr) == 0) m = matrixOf(r, t);
    }
    // Only the number of dimensions has to agree, not their extents: a 2 by 3 array goes into a 3
    // by 2 result in element order.
    if (dimsOf(r, m) != c->ndim) {
        report(t, ctx, QK_LVL_WARNING, kDiffDim, sl, sn, dl, dict->name, rl, r->name);
        clearAll(r, m, t);
        return;
    }
    if ((r->type == 'c') != (c->eltype == 'c')) {
        report(t, ctx, QK_LVL_WARNING, kCharNum, sl, sn, dl, dict->name, rl, r->name);
        clearAll(r, m, t);
        return;
    }
    // The result's own count drives the copy. Stored 1, 2, 3 fill a result of five as 1, 2, 3,
    // missing, missing; a result of two takes 1 and 2, and the rest is dropped.
    const uint64_t n = countOf(r, m);
    for (uint64_t k = 0; k < n; k++) {
        char *e = elementOf(r, m, k, t);
        if (!e) continue;
        if (r->type == 'c') {
            const std::string *s = k < c->texts.size() ? &c->texts[k] : nullptr;
            putText(reinterpret_cast<X_STRING *>(e), s ? s->data() : "", s ? static_cast<int64_t>(s->size()) : 0);
        } else {
            *reinterpret_cast<double *>(e) = k < c->nums.size() ? c->nums[k] : missing();
        }
        storedElement(r, k, t);
    }
}

// Symbols that are not arrays are left untouched.
void clear(CMPSYM *r, CMPTHREAD *t) {
    if (r && t && (r->kind == 'a' || r->kind == 'm')) clearAll(r, r->kind == 'm' ? matrixOf(r, t) : nullptr, t);
}

}  // namespace cmpdnaryarr
