// cmpxmlsym.cpp - symbol records of the program store: writing a symbol's
// elements and defining a symbol again from them (contract in cmpxmlval.h).
//
// Stored records are not trusted: a record whose array shape cannot be
// (more than 6 dimensions, extents that disagree with the element count,
// negative sizes or counts) are refused with a message naming the symbol.
// A dictionary symbol is made again as a new, empty dictionary.
#include "store/cmpxmlval.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmppacked.h"
#include "objects/cmpdnary.h"
#include "base/cmpsym.h"
#include "base/mlxml.h"
#include "cstruct/cmpstruct.h"
#include "runtime/cmpelem.h"
#include "runtime/cmpfmt.h"
#include "store/cmpstoremsg.h"
#include "store/cmpsymsize.h"

namespace {

// Bounds the shape on both sides: the writing loops stop here, and readSpec refuses a higher NDim
// before it indexes dim and mult. It also keeps the numbered element names short: "Mult5" with its
// NUL takes 6 of the 8 bytes of key.
constexpr int kMaxDims = 6;

int fail(GCMP *ctx) {
    if (ctx) ctx->status = 1;
    return 1;
}

// A stored symbol that cannot be defined: why, with its name.
CMPSYM *refuse(GCMP *ctx, std::string_view name, const char *why) {
    // The message needs a journal, but the status is set with or without one, so a caller that
    // gets null here also finds ctx->status at 1.
    if (ctx && ctx->errjnl) {
        static const char32_t kFmt[] = U"%1zThe stored symbol %.*hs cannot be read: %hs.";
        qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(kFmt),
                        std::char_traits<char32_t>::length(kFmt), static_cast<int64_t>(name.size()), name.data(), why);
    }
    fail(ctx);
    return nullptr;
}

// The preset null stands for a missing text. The pointer is not copied here, so a caller that
// keeps the text has to copy it, as copyText does for labels and formats.
const char *stringAt(maplist *ml, const char *key) {
    const char *s = nullptr;
    mlread_string(ml, key, &s, nullptr);
    return s;
}

// An entry that is not a list answers null, so a plain value stored under the key counts as no
// list.
maplist *listAt(maplist *ml, const char *key) {
    mlentry *e = ml_get_entry_by_key(ml, key);
    return e_is_maplist(e) ? static_cast<maplist *>(e_get_value(e)) : nullptr;
}

// Writes one initial-value text of a character array or matrix: NUL
// separators become blanks and their positions follow as a list.
void writeCharInit(CMPXML *x, CMPSYM *sym) {
    // Relies on the caller having checked that info and initvals are set and that initlen is above
    // 0.
    CMPSYMI *info = sym->info;
    char *text = static_cast<char *>(info->initvals);
    int64_t len = info->initlen;
    std::vector<int64_t> seps;
    if (sym->kind == 'a' || sym->kind == 'm')
        for (int64_t i = 0; i < len; i++)
            if (text[i] == 0) {
                // The position is a zero-based byte offset into the text. The bytes "ab", NUL,
                // "cd" go out as "ab cd" with position 2, and cmpxml_extractSymbol uses the
                // position to put the NUL back.
                seps.push_back(i);
                text[i] = ' ';
            }
    cmpxml_insertListStart(x, "InitValueList");
    cmpxml_insertCharData(x, "InitValue", text, len);
    cmpxml_insertListEnd(x);
    if (!seps.empty()) cmpxml_insertNumberList(x, "InitValPosList", seps.data(), static_cast<int64_t>(seps.size()));
}

void writeArraySpec(CMPXML *x, CMPSYM *sym) {
    char key[8];
    if (sym->kind == 'a') {
        auto *a = static_cast<CMPARRAY *>(sym->value);
        // Without an array record no ArraySpec is written, and cmpxml_extractSymbol refuses an
        // array or matrix symbol that lacks one.
        if (!a) return;
        cmpxml_insertListStart(x, "ArraySpec");
        char t[2] = {a->type, 0};
        cmpxml_insertString(x, "Type", t, 1);
        cmpxml_insertNumber(x, "Length", a->elemlen);
        cmpxml_insertNumber(x, "NDim", a->ndim);
        cmpxml_insertNumber(x, "DimProd", static_cast<int64_t>(a->n));
        // Element names count from 1 while the slots count from 0: an array of three dimensions
        // writes Dim1 to Dim3 from dim[0] to dim[2].
        for (int d = 0; d < a->ndim && d < kMaxDims; d++) {
            std::snprintf(key, sizeof key, "Dim%d", d + 1);
            cmpxml_insertNumber(x, key, static_cast<int64_t>(a->dim[d]));
        }
        // There is one multiplier fewer than there are dimensions, so three dimensions give Mult1
        // and Mult2, and one dimension gives none. readSpec expects the same count.
        for (int d = 0; d + 1 < a->ndim && d < kMaxDims - 1; d++) {
            std::snprintf(key, sizeof key, "Mult%d", d + 1);
            cmpxml_insertNumber(x, key, static_cast<int64_t>(a->mult[d]));
        }
        cmpxml_insertListEnd(x);
        return;
    }
    auto *m = static_cast<CMPMAT *>(sym->value);
    if (!m) return;
    cmpxml_insertListStart(x, "ArraySpec");
    char mt[2] = {m->type, 0}, et[2] = {m->eltype, 0};
    cmpxml_insertString(x, "MatType", mt, 1);
    cmpxml_insertString(x, "Type", et, 1);
    // The element length of a character matrix is the symbol's size; other matrices hold 8-byte
    // numbers.
    cmpxml_insertNumber(x, "Length", m->eltype == 'c' ? sym->size : 8);
    cmpxml_insertNumber(x, "NDim", m->ndim);
    cmpxml_insertNumber(x, "DimProd", static_cast<int64_t>(m->n));
    // A matrix keeps an open dimension in its place, as 0.
    for (int d = 0; d < m->ndim && d < kMaxDims; d++) {
        std::snprintf(key, sizeof key, "Dim%d", d + 1);
        // The mask runs from the high bit down: dimension 0 is 0x80, dimension 2 is 0x20. The mask
        // itself is not stored, because the reader rebuilds it from the zero extents.
        bool open = (m->starmask & (0x80 >> d)) != 0;
        cmpxml_insertNumber(x, key, open ? 0 : static_cast<int64_t>(m->dim[d]));
    }
    for (int d = 0; d + 1 < m->ndim && d < kMaxDims - 1; d++) {
        std::snprintf(key, sizeof key, "Mult%d", d + 1);
        cmpxml_insertNumber(x, key, static_cast<int64_t>(m->mult[d]));
    }
    cmpxml_insertListEnd(x);
}

// The array record of a stored ArraySpec, checked: 0 or a reason.
struct Spec {
    // Holds the stored shape between the check and its use: readSpec fills it before the symbol is
    // looked up or defined, and the array or matrix record is filled from it at the end of
    // cmpxml_extractSymbol.
    char type = 'n', mattype = 'n';
    int64_t length = 0, ndim = 1, dimprod = 1;
    int64_t dim[kMaxDims] = {}, mult[kMaxDims - 1] = {};
};

// Answers null for a usable shape, otherwise a reason that the caller hands to refuse. A missing
// element takes the default given in its call, so a specification without NDim and DimProd is read
// as one dimension and one element.
const char *readSpec(maplist *spec, Spec &s) {
    mlread_char(spec, "Type", &s.type, 'n');
    mlread_char(spec, "MatType", &s.mattype, 'n');
    mlread_long(spec, "Length", &s.length, 0);
    mlread_long(spec, "NDim", &s.ndim, 1);
    mlread_long(spec, "DimProd", &s.dimprod, 1);
    // This has to come before the loops below, because ndim is their limit for writing into the
    // fixed arrays dim and mult.
    if (s.ndim < 0 || s.ndim > kMaxDims) return "an array has 1 to 6 dimensions";
    if (s.length < 0 || s.dimprod < 0) return "a negative size";
    char key[8];
    // The product is kept in floating point because stored extents can exceed 64 bits together:
    // 2^32 by 2^32 would wrap to 0 in an integer and could then agree with a false DimProd of 0.
    long double prod = 1;
    for (int d = 0; d < s.ndim; d++) {
        std::snprintf(key, sizeof key, "Dim%d", d + 1);
        mlread_long(spec, key, &s.dim[d], 0);
        if (s.dim[d] < 0) return "a negative size";
        prod *= static_cast<long double>(s.dim[d]);
    }
    for (int d = 0; d + 1 < s.ndim; d++) {
        std::snprintf(key, sizeof key, "Mult%d", d + 1);
        mlread_long(spec, key, &s.mult[d], 0);
        if (s.mult[d] < 0) return "a negative size";
    }
    // Open matrix dimensions are stored as 0: only complete shapes are checked.
    bool complete = true;
    // One extent of 0 turns off the comparison with DimProd. A full matrix of 3 by 0 passes
    // whatever element count it states.
    for (int d = 0; d < s.ndim; d++) complete = complete && s.dim[d] > 0;
    // A symmetric matrix keeps one triangle: n(n+1)/2 elements of n by n.
    bool packed = s.mattype == 's' || s.mattype == 'x';
    if (packed && (s.ndim != 2 || s.dim[0] != s.dim[1])) return "a symmetric matrix has two equal dimensions";
    // A symmetric 3 by 3 matrix must state 6 elements, a full one 9. The test above has already
    // made sure that dim[0] gives the order of the matrix, and readSpec has refused negative
    // extents, so the cast keeps the value.
    long double want = packed ? static_cast<long double>(cmppacked_count(static_cast<uint64_t>(s.dim[0]))) : prod;
    if (complete && s.ndim > 0 && want != static_cast<long double>(s.dimprod))
        return "its dimensions disagree with its element count";
    return nullptr;
}

}  // namespace

extern "C" {

int cmpxml_insertSymbol(CMPXML *x, CMPSYM *sym) {
    return cmpxml_insertSymbol2(x, sym, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Texts are written as the bytes they are: this build keeps one encoding,
// so the converters are not used.
int cmpxml_insertSymbol2(CMPXML *x, CMPSYM *sym, void *, void *, char **, int64_t *, char **, int64_t *) {
    // A symbol without a name writes nothing and still counts as success, so the caller's XML text
    // stays as it was.
    if (!x || !sym || !sym->name) return 0;
    // Reused for the one-character elements; the second byte stays NUL throughout.
    char one[2] = {0, 0};
    cmpxml_insertCharData(x, "Name", sym->name, sym->namelen);
    one[0] = sym->kind;
    cmpxml_insertString(x, "Kind", one, 1);
    one[0] = sym->type;
    cmpxml_insertString(x, "Type", one, 1);
    cmpxml_insertNumber(x, "Subtype", sym->subtype);
    one[0] = sym->sclass;
    cmpxml_insertString(x, "Class", one, 1);
    cmpxml_insertNumber(x, "Status", sym->status);
    cmpxml_insertNumber(x, "Status2", sym->status2);
    cmpxml_insertNumber(x, "NInit", sym->ninit);
    cmpxml_insertNumber(x, "MaxLag", sym->maxlag);
    cmpxml_insertNumber(x, "Size", sym->size);
    cmpxml_insertNumber(x, "MaxChars", sym->maxchars);
    static const char *const kFlags[8] = {"Flag1", "Flag2", "Flag3", "Flag4", "Flag5", "Flag6", "Flag7", "Flag8"};
    for (int f = 0; f < 8; f++) {
        int v = sym->flag[f];
        // Bit 0x10 of Flag1 is left out and Flag4 goes out as 0: a first flag of 0x31 is stored as
        // 0x21. The reader adds stored bits with OR, so what is dropped here leaves the bits of an
        // already defined symbol untouched.
        if (f == 0) v &= ~0x10;
        if (f == 3) v = 0;
        cmpxml_insertNumber(x, kFlags[f], v);
    }
    CMPSYMI *info = sym->info;
    // An array of structures stores the name of its structure type in place of label, format,
    // initial values and estimate. Its shape is still written at the end.
    bool structarr = sym->kind == 'a' && (sym->flag3 & SYM_F3_STRUCT);
    if (structarr) {
        auto *a = static_cast<CMPARRAY *>(sym->value);
        auto *t = a ? static_cast<CMPSTRTYPE *>(a->structtype) : nullptr;
        if (t && t->name.text && t->name.len > 0) cmpxml_insertCharData(x, "StructName", t->name.text, t->name.len);
    }
    if (!structarr && info) {
        if (info->label && info->labellen > 0) cmpxml_insertCharData(x, "Label", info->label, info->labellen);
        if (info->format && *info->format) cmpxml_insertString(x, "Format", info->format, -1);
        if (sym->type == 'c' && sym->ninit != 0 && info->initvals && info->initlen > 0) writeCharInit(x, sym);
        if (CMPSYME *e = info->est) {
            // Date matters beyond its own value: when the record is read, it decides whether this
            // estimate replaces one the symbol already has.
            cmpxml_insertListStart(x, "Estimate");
            cmpxml_insertDouble(x, "Value", e->value);
            cmpxml_insertDouble(x, "Std", e->std);
            cmpxml_insertDouble(x, "T", e->t);
            cmpxml_insertDouble(x, "Prob", e->prob);
            cmpxml_insertNumber(x, "N", e->n);
            cmpxml_insertNumber(x, "Date", e->date);
            cmpxml_insertCharData(x, "Type", e->type, 8);
            cmpxml_insertListEnd(x);
        }
    }
    if (sym->kind == 'a' || sym->kind == 'm') writeArraySpec(x, sym);
    return 0;
}

// A context keeps one parser, made on first use from the main pool and reset on later calls. If
// making it fails, null is stored and the next call tries again.
void *cmpxml_resetParser(GCMP *ctx) {
    if (!ctx || !ctx->cs) return nullptr;
    auto *p = static_cast<MLPARSER *>(ctx->xmlparser);
    if (p) {
        reset_xml_parser(p);
        return p;
    }
    p = init_xml_parser_enc(ctx->cs->mainpool, 0, ctx->cei);
    ctx->xmlparser = p;
    return p;
}

// Turns a failure of cmp_dynchar2 into status 1 on the context. Arguments refused by the first
// test answer 1 without touching the status.
int cmp_dynchar(GCMP *ctx, CMPSYM *sym, int64_t size) {
    if (!ctx || !ctx->cs || !sym || size < 0) return 1;
    if (cmp_dynchar2(ctx, sym, size) == 0) return 0;
    ctx->status = 1;
    return 1;
}

// Works in three steps: read and check the scalar elements and the shape, find the symbol or
// define it, then attach label, format, estimate, initial values and shape. The context's status
// must be 0 on entry, since a status left from before makes the result null even when the symbol
// already exists.
CMPSYM *cmpxml_extractSymbol(maplist *ml, GCMP *ctx) {
    if (!ml || !ctx || !ctx->cs) return nullptr;
    const char *name = stringAt(ml, "Name");
    if (!name || !*name) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_CMPXML_SYMNONAMEIS);
        ctx->status = 1;
        return nullptr;
    }
    int64_t namelen = static_cast<int64_t>(std::strlen(name));
    std::string_view nm(name, static_cast<size_t>(namelen));
    char type, kind, sclass;
    mlread_char(ml, "Type", &type, 'n');
    mlread_char(ml, "Kind", &kind, 'v');
    mlread_char(ml, "Class", &sclass, 'n');
    uint8_t status = 0;
    int32_t status2 = 0, ninit = 0;
    int16_t maxlag = 0;
    int64_t size = 0;
    uint64_t maxchars = 0;
    uint16_t subtype = 0;
    mlread_flag(ml, "Status", &status, 0);
    mlread_int(ml, "Status2", &status2, 0);
    mlread_short(ml, "MaxLag", &maxlag, 0);
    mlread_int(ml, "NInit", &ninit, 0);
    mlread_long(ml, "Size", &size, 0);
    mlread_ulong(ml, "MaxChars", &maxchars, 0);
    mlread_ushort(ml, "Subtype", &subtype, 0);
    uint8_t flags[8];
    static const char *const kFlags[8] = {"Flag1", "Flag2", "Flag3", "Flag4", "Flag5", "Flag6", "Flag7", "Flag8"};
    for (int f = 0; f < 8; f++) mlread_flag(ml, kFlags[f], &flags[f], 0);
    // Subtypes are brought to the accepted values before they are compared with an existing
    // symbol: a numeric symbol gets 1, and a character symbol with anything but 64 or 128 gets 64.
    if (type == 'n') subtype = 1;
    else if (type == 'c' && subtype != 64 && subtype != 128) subtype = 64;
    // A dictionary is made again as the declaration made it: its entries
    // are the run's, never stored.
    if (type == 'o' && subtype == 256) {
        if (kind != 'o') return refuse(ctx, nm, "a dictionary that is not an object symbol");
        CMPSYM *d = cmpdnary(ctx, name, namelen, 1);
        return d ? d : refuse(ctx, nm, "its dictionary could not be made");
    }
    if (ninit < 0) return refuse(ctx, nm, "a negative count of initial values");
    // A negative size is allowed for class 'a', where it carries the length of a dynamic character
    // symbol; see the call of cmp_dynchar below.
    if (size < 0 && sclass != 'a') return refuse(ctx, nm, "a negative size");
    if (const char *why = cmpsym_sizeFault(type, subtype, size)) return refuse(ctx, nm, why);
    if (maxlag < 0) return refuse(ctx, nm, "a negative lag");
    // The shape is checked before anything is defined.
    Spec spec;
    maplist *specml = nullptr;
    if (kind == 'a' || kind == 'm') {
        specml = listAt(ml, "ArraySpec");
        if (!specml) return refuse(ctx, nm, "its array specification is missing");
        if (const char *why = readSpec(specml, spec)) return refuse(ctx, nm, why);
    }

    CMPSYM *sym = cmpsymk(name, namelen, kind, 0, ctx);
    bool dyn = false;
    if (sym) {
        // An existing symbol must agree in kind and type. Subtypes may differ when one of them is
        // 0. A mismatch ends with null and no message from here.
        if (sym->kind != kind || sym->type != type) return nullptr;
        if (sym->subtype != subtype && sym->subtype != 0 && subtype != 0) return nullptr;
        // A stored 0 means nothing to set, so it does not clear the status of a symbol the program
        // already has.
        if (status) sym->status = status;
        if (status2) sym->status2 = static_cast<uint16_t>(status2);
        for (int f = 0; f < 8; f++) sym->flag[f] |= flags[f];
        sym->flag1 &= static_cast<uint8_t>(~0x01);
    } else {
        sym = cmpsymdx(name, namelen, kind, type, subtype, ctx);
        if (!sym || ctx->status != 0) return nullptr;
        // Class 'a' is not carried over to the new symbol: it becomes blank, and the dynamic case
        // is remembered in dyn instead.
        sym->sclass = sclass == 'a' ? ' ' : sclass;
        if (status) sym->status = status;
        if (status2) sym->status2 = static_cast<uint16_t>(status2);
        for (int f = 0; f < 8; f++) sym->flag[f] |= flags[f];
        // Arrays and matrices are left out because the shape step below reuses a record already
        // hanging on value before it makes a new one.
        if (type == 'c' && kind != 'm' && kind != 'a') sym->value = nullptr;
        dyn = size < 0 && sclass == 'a';
    }
    sym->ninit = ninit;
    // Lag and size can grow but not shrink: a symbol of size 8 becomes 20 for a stored 20 and
    // stays 8 for a stored 5. The counts ninit and maxchars, by contrast, are replaced.
    if (maxlag > sym->maxlag) sym->maxlag = maxlag;
    if (size > sym->size) sym->size = size;
    sym->maxchars = static_cast<int64_t>(maxchars);
    // The stored size is the negated length plus one: -21 asks cmp_dynchar for 20.
    if (dyn && cmp_dynchar(ctx, sym, (size < 0 ? -size : size) - 1)) return nullptr;

    CMPSTATE *cs = ctx->cs;
    // Makes the information record on first need, so a symbol without label, format, estimate or
    // initial values does not get one here. It can answer null, which the callers check.
    auto info = [&]() -> CMPSYMI * {
        if (!sym->info) sym->info = cmpsymi(ctx);
        return sym->info;
    };
    // Takes n + 1 bytes from the main pool and closes the copy with a NUL, so the symbol's texts
    // do not depend on the parsed record. Null when there is no memory.
    auto copyText = [&](const char *t, size_t n) -> char * {
        auto *p = static_cast<char *>(cmpalloc(cs, cs->mainpool, n + 1, 0, CMPMU_SYMI));
        if (p) {
            std::memcpy(p, t, n);
            p[n] = 0;
        }
        return p;
    };
    if (const char *label = stringAt(ml, "Label"); label && *label) {
        CMPSYMI *i = info();
        size_t n = std::strlen(label);
        if (!i || !(i->label = copyText(label, n))) return refuse(ctx, nm, "out of memory");
        // The length field has 16 bits, so it is capped: a label of 40000 bytes is copied whole
        // but counted as 32767.
        i->labellen = static_cast<int16_t>(n > 32767 ? 32767 : n);
    }
    if (const char *fmt = stringAt(ml, "Format"); fmt && *fmt) {
        CMPSYMI *i = info();
        if (!i || !(i->format = copyText(fmt, std::strlen(fmt)))) return refuse(ctx, nm, "out of memory");
        if (cmpfmt(ctx, kind == 'i' ? 'i' : 'f', i, i->format, nullptr) != 0) return nullptr;
    }
    if (maplist *est = listAt(ml, "Estimate")) {
        CMPSYMI *i = info();
        if (!i) return refuse(ctx, nm, "out of memory");
        if (!i->est && !(i->est = cmpsyme(ctx))) return refuse(ctx, nm, "out of memory");
        CMPSYME *e = i->est;
        int64_t date = 0;
        mlread_long(est, "Date", &date, 0);
        // The later estimate wins, and equal dates let the record replace what is there. With 100
        // on the symbol, a record dated 90 changes nothing and one dated 100 is taken. A record
        // without a date counts as 0.
        if (date >= e->date) {
            double miss = cmp_missing();
            e->date = date;
            mlread_double(est, "Value", &e->value, miss);
            mlread_double(est, "Std", &e->std, miss);
            mlread_double(est, "Prob", &e->prob, miss);
            mlread_double(est, "T", &e->t, miss);
            int64_t n = 0;
            mlread_long(est, "N", &n, 0);
            // A missing or zero count keeps the earlier one, unlike the numbers above, which
            // become missing values when their elements are absent.
            if (n) e->n = n;
            // The type is a fixed field of 8 bytes, filled with blanks and without a closing NUL:
            // a text of 3 letters is followed by 5 blanks, a longer one is cut at 8.
            std::memset(e->type, ' ', 8);
            if (const char *t = stringAt(est, "Type")) {
                size_t n2 = std::strlen(t);
                std::memcpy(e->type, t, n2 > 8 ? 8 : n2);
            }
        }
    }
    if (maplist *iv = listAt(ml, "InitValueList")) {
        CMPSYMI *i = info();
        if (!i) return refuse(ctx, nm, "out of memory");
        int32_t n = ml_get_size(iv);
        if (type == 'n') {
            // Takes the larger of the symbol's size and 8 bytes per announced value: size 8 with
            // ninit 3 gives 24 bytes. The product is formed in 64 bits. Zero fill leaves 0 in
            // slots the record does not supply.
            int64_t room = std::max<int64_t>(sym->size, static_cast<int64_t>(ninit) * 8);
            auto *v = static_cast<double *>(cmpalloc(cs, cs->mainpool, static_cast<size_t>(room > 0 ? room : 8), QK_ZEROFILL, CMPMU_SYMI));
            if (!v) return refuse(ctx, nm, "out of memory");
            int32_t k = 0;
            for (int32_t e = 0; e < n && k < ninit && (k + 1) * 8 <= room; e++) {
                mlentry *en = ml_get_entry_by_index(iv, e);
                // An entry that is not a number takes no slot, because k moves on only when a
                // value is stored.
                if (e_is_number(en)) v[k++] = e_get_dvalue(en);
            }
            i->initvals = v;
            i->initlen = static_cast<int64_t>(k) * 8;
            sym->ninit = n;
        } else if (type == 'c') {
            // Cleared first, so a list that does not begin with an InitValue text leaves the count
            // at 0.
            sym->ninit = 0;
            mlentry *first = ml_get_entry_by_index(iv, 0);
            varstring *k = e_get_key(first);
            if (k && k->text && std::string_view(k->text, k->length) == "InitValue" && e_is_string(first)) {
                const char *t = static_cast<const char *>(e_get_value(first));
                // The length can be taken this way because the writer turned embedded NULs into
                // blanks; a NUL left in the text would end it early.
                size_t len = t ? std::strlen(t) : 0;
                char *copy = copyText(t ? t : "", len);
                if (!copy) return refuse(ctx, nm, "out of memory");
                i->initvals = copy;
                i->initlen = static_cast<int64_t>(len);
                sym->ninit = static_cast<int32_t>(len);
                if (maplist *pos = listAt(ml, "InitValPosList"); pos && (kind == 'm' || kind == 'a')) {
                    int32_t np = ml_get_size(pos);
                    for (int32_t e = 0; e < np; e++) {
                        // Puts the separators back: "ab cd " with positions 2 and 5 becomes two
                        // NUL-terminated texts and ninit 2. The position is compared with the
                        // length while still a double, so one at or past the end writes nothing.
                        // Without a position list, ninit stays the length in bytes.
                        double d = e_get_dvalue(ml_get_entry_by_index(pos, e));
                        if (d > 0 && d < static_cast<double>(len)) copy[static_cast<size_t>(d)] = 0;
                    }
                    sym->ninit = np;
                }
            }
        }
    }
    if (specml && ctx->status == 0) {
        if (kind == 'a') {
            auto *a = static_cast<CMPARRAY *>(sym->value);
            if (!a && !(a = cmparay(cs))) return refuse(ctx, nm, "out of memory");
            sym->value = a;
            a->elemlen = static_cast<int16_t>(spec.length);
            a->ndim = static_cast<int16_t>(spec.ndim);
            for (int d = 0; d < spec.ndim; d++) a->dim[d] = static_cast<uint64_t>(spec.dim[d]);
            // An array's element count and the product of its extents are the same number, so
            // DimProd fills both; the matrix branch below has to keep them apart.
            a->n = static_cast<uint64_t>(spec.dimprod);
            a->dimprod = static_cast<uint64_t>(spec.dimprod);
            for (int d = 0; d + 1 < spec.ndim; d++) a->mult[d] = static_cast<uint64_t>(spec.mult[d]);
            a->type = spec.type;
            // An array of structures names its type, which the program's
            // own declarations define.
            if (const char *sn = stringAt(ml, "StructName"); sn && *sn) {
                // Looks the type up by name, so the structure must be declared before a record
                // that uses it is read.
                auto *t = cmpstrs(sn, static_cast<int64_t>(std::strlen(sn)), ctx);
                if (!t) return refuse(ctx, nm, "its structure type is not defined");
                a->structtype = t;
                sym->flag3 |= SYM_F3_STRUCT;
            }
        } else {
            auto *m = static_cast<CMPMAT *>(sym->value);
            if (!m && !(m = cmpmtrx(cs, ctx))) return refuse(ctx, nm, "out of memory");
            sym->value = m;
            m->ndim = static_cast<int16_t>(spec.ndim);
            m->starmask = 0;
            uint64_t prod = 1;
            for (int d = 0; d < spec.ndim; d++) {
                // Extents of 4, 0 and 5 set the mask to 0x40. The open dimension counts as 1 in
                // the product, which gives 20 instead of 0.
                if (spec.dim[d] == 0) m->starmask |= static_cast<uint8_t>(0x80 >> d);
                m->dim[d] = static_cast<uint64_t>(spec.dim[d]);
                prod *= m->dim[d] ? m->dim[d] : 1;
            }
            // DimProd is the element count (one triangle of a symmetric
            // matrix); the shape's product is the full extent.
            m->n = static_cast<uint64_t>(spec.dimprod);
            m->dimprod = prod;
            for (int d = 0; d + 1 < spec.ndim; d++) m->mult[d] = static_cast<uint64_t>(spec.mult[d]);
            m->eltype = spec.type;
            m->type = spec.mattype;
            // The element type is tested first, so a character matrix gets cmpmatc whatever its
            // matrix type is.
            if (spec.type == 'c') m->elemfn = reinterpret_cast<void *>(&cmpmatc);
            else if (spec.mattype == 's' || spec.mattype == 'x') m->elemfn = reinterpret_cast<void *>(&cmpmats);
            else m->elemfn = reinterpret_cast<void *>(&cmpmatn);
            // The matrix value is a row of records, one for each thread. This copy must follow the
            // filling of m[0], since it hands the finished shape and element function to the
            // others. A thread's own further2[0] is saved around the assignment, which would
            // otherwise overwrite it.
            for (int t = 1; t < ctx->nthreads; t++) {
                void *keep = m[t].further2[0];
                m[t] = m[0];
                m[t].further2[0] = keep;
            }
        }
    }
    // A status set by a called function along the way turns the result into null, even though the
    // symbol was found or made.
    return ctx->status == 0 ? sym : nullptr;
}

// Binds the elements of an array to symbols: the comma-separated VarNames are resolved in order
// and fill symlist from slot 0. The array must already have its record, so its symbol has to be
// extracted first.
int cmpxml_extractSymbolArray(GCMP *ctx, maplist *ml, CMPSYM *arr) {
    if (!ctx || !ctx->cs || !arr) return 1;
    if (arr->kind != 'a' || !arr->value) {
        if (ctx->errjnl)
            qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_CMPXML_NONARRAY, static_cast<int64_t>(arr->namelen), arr->name);
        return 1;
    }
    auto *a = static_cast<CMPARRAY *>(arr->value);
    CMPSTATE *cs = ctx->cs;
    // A list already there is reused and overwritten. A new one is zero filled, so slots not
    // reached before an error hold null.
    if (!a->symlist && a->n > 0) {
        a->symlist = static_cast<CMPSYM **>(cmpalloc(cs, cs->mainpool, sizeof(CMPSYM *) * a->n, QK_ZEROFILL, CMPMU_ARRAY));
        if (!a->symlist) {
            if (ctx->errjnl)
                qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_CMPXML_NOMEMARRSPEC, static_cast<int64_t>(arr->namelen),
                               arr->name);
            return 1;
        }
    }
    const char *names = stringAt(ml, "VarNames");
    // Missing names are in order only for an array without elements.
    if (!names) return a->n == 0 ? 0 : 1;
    uint64_t taken = 0;
    std::string_view all(names);
    size_t from = 0;
    // For "a,b" the first pass takes "a" and sets from to 2; the second finds no comma, takes the
    // rest and stops. Names beyond the element count are not looked at.
    while (taken < a->n && from <= all.size() && !all.empty()) {
        size_t comma = all.find(',', from);
        std::string_view n = all.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        CMPSYM *s = cmpsyms(n.data(), static_cast<int64_t>(n.size()), ctx);
        // A name that is no known symbol is tried as a quoted text, then as a number. For 'abc'
        // cmplitc gets the 5 bytes with quotes and the 3 bytes inside them.
        if (!s && n.size() > 2 && (n[0] == '\'' || n[0] == '"')) {
            s = cmplitc(n.data(), static_cast<int64_t>(n.size()), n.data() + 1, static_cast<int64_t>(n.size() - 2), ctx);
        } else if (!s && !n.empty() && n.size() <= 256) {
            // The slice is copied because strtod needs a closing NUL; in the full list the text
            // runs on into the next name. The whole slice must be a number: 12.5 becomes a
            // literal, 12x is reported as not found.
            std::string t(n);
            char *end = nullptr;
            double v = std::strtod(t.c_str(), &end);
            if (end && *end == 0) s = cmplit(t.c_str(), static_cast<int64_t>(t.size()), ctx, v);
        }
        if (!s) {
            if (ctx->errjnl)
                qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_CMPXML_ELEMNOTFOUND, static_cast<int64_t>(n.size()),
                               n.data(), static_cast<int64_t>(arr->namelen), arr->name);
            return 1;
        }
        a->symlist[taken++] = s;
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    // Too few names for the elements is a failure too, though no message is written for it here.
    return taken == a->n ? 0 : 1;
}

// Answers 0 in every case, so a caller learns what was found from the list itself. The parameter
// after count is not used.
int cmpxml_extractSymbolList(GCMP *ctx, maplist *ml, CMPLIST *list, int64_t count, const char *, const char *prefix) {
    if (!ctx || !ml || !list || count <= 0) return 0;
    const char *names = stringAt(ml, "VarNames");
    if (!names) return 0;
    std::string_view all(names);
    int64_t added = 0;
    size_t from = 0;
    while (added < count && from < all.size()) {
        size_t comma = all.find(',', from);
        std::string_view n = all.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        CMPSYM *s = cmpsyms(n.data(), static_cast<int64_t>(n.size()), ctx);
        // With a prefix, an unknown name can still be defined: the symbol cmpsymp answers lends
        // its kind and type to the new one. If it answers none, the name is skipped.
        if (!s && prefix && *prefix) {
            if (CMPSYM *p = cmpsymp(prefix, static_cast<int64_t>(std::strlen(prefix)), n.data(),
                                    static_cast<int64_t>(n.size()), ctx))
                s = cmpsymd(n.data(), static_cast<int64_t>(n.size()), p->kind, p->type, ctx);
        }
        if (s) {
            cmplst(list, s, ctx);
            // Skipped names do not count towards the limit: with count 2 and "a,b,c", where a is
            // unknown, b and c are both added.
            ++added;
        }
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    return 0;
}

// A missing list or a missing NumVars adds nothing and still answers 0.
int cmpxml_extractSymList(GCMP *ctx, maplist *ml, CMPLIST *list, const char *key, const char *prefix) {
    maplist *l = ml && key ? listAt(ml, key) : nullptr;
    if (!l) return 0;
    int64_t n = 0;
    mlread_long(l, "NumVars", &n, 0);
    return cmpxml_extractSymbolList(ctx, l, list, n, key, prefix);
}

// Parses the XML text the handle holds, so a record must have been read into it first. The parser
// is reset only after the names have been used. The answer 1 means no parser, no handle or a text
// that does not parse; a record without the list answers 0.
int cmpxml_symbolListRecord(GCMP *ctx, CMPXML *x, CMPLIST *list, const char *key, const char *prefix) {
    auto *p = static_cast<MLPARSER *>(cmpxml_resetParser(ctx));
    if (!p || !x) return 1;
    maplist *ml = xml2ml(x->xml.text, x->xml.length, nullptr, p);
    if (!ml) {
        reset_xml_parser(p);
        return 1;
    }
    cmpxml_extractSymList(ctx, ml, list, key, prefix);
    reset_xml_parser(p);
    return 0;
}

// Entry i goes to slot i. A slot whose entry is not a number named "Value" keeps what it held, so
// the caller should preset the array, which needs room for count values.
int cmpxml_extractDoubleList(maplist *ml, double *values, int64_t count) {
    if (!ml || !values) return 0;
    for (int64_t i = 0; i < count; i++) {
        mlentry *e = ml_get_entry_by_index(ml, static_cast<int32_t>(i));
        varstring *k = e_get_key(e);
        if (k && k->text && std::string_view(k->text, k->length) == "Value" && e_is_number(e))
            values[i] = e_get_dvalue(e);
    }
    return 0;
}

}  // extern "C"
