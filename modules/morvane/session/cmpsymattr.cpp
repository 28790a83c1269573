// Symbol lists as document elements (slots 113 and 114): a stored model and
// the function declarations of a catalog package keep their symbols as one
// element of a tagged document, a child per symbol named by the symbol,
// with its type, kind, flags, dimensions, value, initial values, label and
// estimate as members.  cmpsym_putattrs writes such an element through the
// kernel's document service; cmpsym_getattrs reads it back into a compiler,
// defining the symbols that do not exist yet.
//
// Members of a symbol element, written in this order (absent ones skipped):
//   TYPE 'n'/'c' (short)  argtype 2/3  NDIM, DIM1..DIMn (arrays, matrices)
//   value (a numeric scalar with a value cell)  modifier 40 '(' array,
//   44 ',' matrix, else 0  kind  flag0..flag3 (the four flag bytes)
//   initialvalue (a list of numbers)  label  stderr t-statistic prob val
//
// A stored element is outside data: a symbol with more than 6 dimensions,
// a negative dimension or more than 2^31 elements is refused (status 1 and
// an error naming the symbol) before any descriptor is changed.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "modules/common/mcn.h"
#include "modules/morvane/mcnhost.h"
#include "qkxmldoc.h"

namespace {

constexpr int kDocStatusGroup = 293;   // messages that carry a document-service status
constexpr int kMaxDims = 6;
constexpr int64_t kMaxElements = int64_t{1} << 31;
constexpr int kModifierArray = '(';
constexpr int kModifierMatrix = ',';

bool missing(double v) { return !std::isfinite(v); }

// A member name as the document calls take it.
struct Name {
    const char *text;
    int64_t len;
};
constexpr Name N(const char *s) { return {s, static_cast<int64_t>(std::char_traits<char>::length(s))}; }

const Name kDimNames[kMaxDims] = {N("DIM1"), N("DIM2"), N("DIM3"), N("DIM4"), N("DIM5"), N("DIM6")};

// The writer of one list: each failing call is issued as (293, status) and
// remembered.
struct Writer {
    QKXmlContext *ctx = nullptr;
    bool failed = false;
    void check(intptr_t st) {
        if (st == 0) return;
        mcn_msg(kDocStatusGroup, static_cast<int>(st), nullptr, 0);
        failed = true;
    }
    void putChar(QKXmlItem *it, int v, Name n) { check(hostXmlPutChar(it, v, -1, n.text, n.len)); }
    void putInt(QKXmlItem *it, int32_t v, Name n) { check(hostXmlPutInt(it, v, -1, n.text, n.len)); }
    void putNumber(QKXmlItem *it, double v, Name n) { check(hostXmlPutNumber(it, v, -1, n.text, n.len)); }
    void putText(QKXmlItem *it, const char *t, int64_t len, Name n) {
        check(hostXmlPutText(it, t, len, -1, n.text, n.len));
    }
};

// Dimensions of a descriptor: count, sizes, and the unspecified mask of a
// matrix (0x80 >> i marks dimension i + 1).
struct Dims {
    int ndim = 0;
    uint64_t dim[kMaxDims] = {};
    uint8_t star = 0;
};

bool descriptorDims(const CMPSYM *s, Dims &d) {
    if (!s->value) return false;
    if (s->kind == 'a') {
        const auto *a = static_cast<const CMPARRAY *>(s->value);
        d.ndim = a->ndim;
        std::memcpy(d.dim, a->dim, sizeof d.dim);
    } else {
        const auto *m = static_cast<const CMPMAT *>(s->value);
        d.ndim = m->ndim;
        std::memcpy(d.dim, m->dim, sizeof d.dim);
        d.star = m->starmask;
    }
    if (d.ndim < 1) return false;
    if (d.ndim > kMaxDims) d.ndim = kMaxDims;
    return true;
}

void writeSymbol(Writer &w, QKXmlItem *e, CMPSYM *s) {
    const bool isChar = s->type == 'c';
    int modifier = 0;
    if (isChar) {
        w.putChar(e, 'c', N("TYPE"));
        w.putInt(e, 3, N("argtype"));
    } else {
        w.putChar(e, 'n', N("TYPE"));
        w.putInt(e, 2, N("argtype"));
        if (s->kind == 'a' || s->kind == 'm') {
            Dims d;
            if (descriptorDims(s, d)) {
                w.putChar(e, d.ndim, N("NDIM"));
                for (int i = 0; i < d.ndim; ++i) {
                    const bool unspecified = s->kind == 'm' && (d.star & (0x80 >> i));
                    w.putInt(e, unspecified ? 0 : static_cast<int32_t>(d.dim[i]), kDimNames[i]);
                }
            }
            modifier = s->kind == 'a' ? kModifierArray : kModifierMatrix;
        } else if (s->kind == 'v' && s->value) {
            w.putNumber(e, *static_cast<const double *>(s->value), N("value"));
        }
    }
    w.putInt(e, modifier, N("modifier"));
    w.putChar(e, static_cast<unsigned char>(s->kind), N("kind"));
    w.putChar(e, s->flag1, N("flag0"));
    w.putChar(e, s->flag2, N("flag1"));
    w.putChar(e, s->flag3, N("flag2"));
    w.putChar(e, s->flag4, N("flag3"));

    CMPSYMI *info = s->info;
    if (!info) return;
    if (s->ninit > 0 && info->initvals) {
        QKXmlItem *list = nullptr;
        if (!hostXmlOpen(&list, w.ctx, QKXML_MODE_DOCUMENT) || !list) {
            mcn_log(MCN_ERROR, "The initial values of %.*s could not be written.", static_cast<int>(s->namelen), s->name);
            w.failed = true;
        } else {
            const auto *vals = static_cast<const double *>(info->initvals);
            const int64_t room = info->initlen / static_cast<int64_t>(sizeof(double));
            const int64_t n = s->ninit < room ? s->ninit : room;
            bool ok = true;
            for (int64_t i = 0; i < n && ok; ++i) {
                const intptr_t st = hostSvc241_75(list, i + 1, vals[i]);
                w.check(st);
                ok = st == 0;
            }
            const intptr_t st = hostXmlPutChild(e, list, -1, "initialvalue", int64_t{12});
            w.check(st);
            if (st != 0) hostSvc241_61(list, 1, nullptr);
        }
    }
    if (info->labellen > 0 && info->label) w.putText(e, info->label, info->labellen, N("label"));
    if (CMPSYME *est = info->est) {
        w.putNumber(e, est->std, N("stderr"));
        w.putNumber(e, est->t, N("t-statistic"));
        w.putNumber(e, est->prob, N("prob"));
        if (missing(est->value) && s->kind == 'v' && s->type != 'c' && s->value)
            est->value = *static_cast<const double *>(s->value);
        w.putNumber(e, est->value, N("val"));
    }
}

}  // namespace

extern "C" {

// Writes the symbols of syms as the children of a new element of the
// document context: the element's id, or 0 after a failure (the element is
// then released; each failing call was issued as (293, status)).
int64_t cmpsym_putattrs(QKXmlContext *docctx, CMPLIST *syms) {
    QKXmlItem *list = nullptr;
    const int64_t id = hostXmlOpen(&list, docctx, QKXML_MODE_DOCUMENT);
    if (!id || !list) return 0;
    if (!syms || syms->count <= 0) return id;
    Writer w;
    w.ctx = docctx;
    for (int64_t i = 0; i < syms->count && !w.failed; ++i) {
        auto *s = static_cast<CMPSYM *>(syms->items[i]);
        if (!s || !s->name) continue;
        QKXmlItem *e = nullptr;
        if (!hostXmlOpen(&e, docctx, QKXML_MODE_DOCUMENT) || !e) {
            mcn_log(MCN_ERROR, "The symbol %.*s could not be written.", static_cast<int>(s->namelen), s->name);
            w.failed = true;
            break;
        }
        const intptr_t st = hostXmlPutChild(list, e, -1, s->name, static_cast<int64_t>(s->namelen));
        w.check(st);
        if (st != 0) {
            hostSvc241_61(e, 1, nullptr);
            continue;
        }
        writeSymbol(w, e, s);
    }
    if (!w.failed) return id;
    hostSvc241_61(list, 1, nullptr);
    return 0;
}

}  // extern "C"

namespace {

// Reads of one symbol element: the default is kept when a member is absent.
struct Reader {
    QKXmlItem *e;
    QKXmlContext *ctx;
    int16_t flag(Name n, int16_t dflt) {
        int16_t v = dflt;
        hostXmlGetFlag(e, n.text, n.len, 1, 1, &v, &dflt);
        return v;
    }
    int32_t integer(Name n, int32_t dflt) {
        int32_t v = dflt;
        hostXmlGetInt(e, n.text, n.len, 1, 1, &v, &dflt);
        return v;
    }
    // A number read; a failure other than absence is issued.
    double number(Name n, double dflt) {
        double v = dflt;
        const auto st = static_cast<QKStatus>(hostXmlGetNumber(e, n.text, n.len, 1, 1, &v, &dflt));
        if (st != 0 && st != QKXML_S_ABSENT) mcn_msg(kDocStatusGroup, static_cast<int>(st), nullptr, 0);
        return v;
    }
};

void refuseDims(const CMPSYM *s, const char *why) {
    mcn_log(MCN_ERROR, "The stored symbol %.*s is refused: %s.", static_cast<int>(s->namelen), s->name, why);
}

// Step 4: a new descriptor for an array or matrix, its dimensions read and
// checked first.  0, or 1 after a refusal or a failed allocation.
int readDims(Reader &r, CMPSYM *s, GCMP *ctx) {
    const int ndimRead = r.flag(N("NDIM"), 0);
    int32_t dims[kMaxDims];
    for (int i = 0; i < kMaxDims; ++i) dims[i] = r.integer(kDimNames[i], 0);
    int ndim = ndimRead != 0 ? ndimRead : dims[1] != 0 ? 2 : 1;
    if (ndim < 0 || ndim > kMaxDims) {
        char why[64];
        std::snprintf(why, sizeof why, "it has %d dimensions, at most 6 are allowed", ndimRead);
        refuseDims(s, why);
        return 1;
    }
    int64_t product = 1;
    for (int i = 0; i < ndim; ++i) {
        if (dims[i] < 0) {
            char why[64];
            std::snprintf(why, sizeof why, "dimension %d has the size %d", i + 1, dims[i]);
            refuseDims(s, why);
            return 1;
        }
        if (dims[i] > 0 && (product *= dims[i]) > kMaxElements) {
            refuseDims(s, "it has more than 2147483648 elements");
            return 1;
        }
    }
    if (s->kind == 'a') {
        CMPARRAY *a = cmparay(ctx->cs);
        if (!a) return 1;
        a->ndim = static_cast<int16_t>(ndim);
        for (int i = 0; i < ndim; ++i) a->dim[i] = static_cast<uint64_t>(dims[i]);
        a->n = static_cast<uint64_t>(product);
        s->value = a;
        return 0;
    }
    CMPMAT *m = cmpmtrx(ctx->cs, ctx);
    if (!m) return 1;
    uint8_t star = 0;
    if (ndimRead != 0)
        for (int i = 0; i < ndim; ++i)
            if (dims[i] == 0) star |= static_cast<uint8_t>(0x80 >> i);
    const int threads = ctx->nthreads > 0 ? ctx->nthreads : 1;
    for (int t = 0; t < threads; ++t) {
        m[t].ndim = static_cast<int16_t>(ndim);
        for (int i = 0; i < ndim; ++i) m[t].dim[i] = static_cast<uint64_t>(dims[i]);
        m[t].starmask = star;
    }
    s->value = m;
    return 0;
}

CMPSYMI *infoOf(CMPSYM *s, GCMP *ctx) {
    if (!s->info) s->info = cmpsymi(ctx);
    return s->info;
}

// Steps 7 to 9: label, initial values, estimate.  0, or 1 when memory ran out.
int readInfo(Reader &r, CMPSYM *s, GCMP *ctx) {
    const char *label = nullptr;
    int64_t labelLen = 0;
    hostXmlGetText(r.e, "label", int64_t{5}, 1, 1, &label, &labelLen, "", int64_t{0});
    if (labelLen > INT16_MAX) {
        mcn_log(MCN_WARNING, "The label of %.*s is longer than 32767 bytes; it is not read.", static_cast<int>(s->namelen),
                s->name);
    } else if (labelLen > 0 && label) {
        CMPSYMI *info = infoOf(s, ctx);
        if (!info) return 1;
        if (!info->label || labelLen >= info->labellen) {
            auto *buf = static_cast<char *>(cmpalloc(ctx->cs, ctx->cs->mainpool, static_cast<size_t>(labelLen) + 1, 0, CMPMU_OTHER));
            if (!buf) return 1;
            info->label = buf;
        }
        std::memcpy(info->label, label, static_cast<size_t>(labelLen));
        info->label[labelLen] = 0;
        info->labellen = static_cast<int16_t>(labelLen);
    }

    int64_t listId = 0;
    hostXmlGetChild(r.e, "initialvalue", int64_t{12}, 1, 1, &listId, nullptr);
    if (listId != 0) {
        QKXmlItem *list = reinterpret_cast<QKXmlItem *>(hostXmlRoot(listId, r.ctx));
        int64_t n = 0;
        if (!list || hostSvc241_110(list, &n) != 0) return 1;
        if (n > INT32_MAX) {
            mcn_log(MCN_ERROR, "The stored symbol %.*s has more than 2147483647 initial values.", static_cast<int>(s->namelen),
                    s->name);
            return 1;
        }
        CMPSYMI *info = infoOf(s, ctx);
        if (!info) return 1;
        if (s->ninit < n || !info->initvals) {
            void *vals = n > 0 ? cmpalloc(ctx->cs, ctx->cs->mainpool, static_cast<size_t>(n) * sizeof(double), 0, CMPMU_OTHER) : nullptr;
            if (n > 0 && !vals) return 1;
            info->initvals = vals;
        }
        s->ninit = static_cast<int32_t>(n);
        info->initlen = n * static_cast<int64_t>(sizeof(double));
        auto *vals = static_cast<double *>(info->initvals);
        for (int64_t i = 0; i < n; ++i) vals[i] = cmp_missing();
        int64_t set = 0;
        for (int64_t i = 1; i <= n && set < n; ++i) {
            QKXmlMember m;
            if (hostSvc241_83(list, i, &m) != 0) break;
            if (m.kind == 'N' || m.kind == 'I' || m.kind == 'S') vals[set++] = m.number;
        }
    }

    const double val = r.number(N("val"), cmp_missing());
    if (!missing(val)) {
        CMPSYMI *info = infoOf(s, ctx);
        if (!info || (!info->est && !(info->est = cmpsyme(ctx)))) return 1;
        CMPSYME *est = info->est;
        est->value = val;
        est->std = r.number(N("stderr"), est->std);
        est->t = r.number(N("t-statistic"), est->t);
        est->prob = r.number(N("prob"), est->prob);
    }
    return 0;
}

}  // namespace

extern "C" {

// Reads the symbol list element id of the document context into ctx: each
// child defines its symbol when it does not exist and restores its
// descriptor, flags, value, label, initial values and estimate; the symbols
// are added to result in order.  0 (also for an element without children),
// 1 when memory ran out, a symbol could not be defined, a child is missing
// or a stored dimension is refused, 6 when a child has no name.  The
// symbols read before a failure stay defined and listed.
int cmpsym_getattrs(int64_t id, QKXmlContext *docctx, CMPLIST *result, GCMP *ctx) {
    if (!ctx || !ctx->cs || !result) return 1;
    auto *list = reinterpret_cast<QKXmlItem *>(hostXmlRoot(id, docctx));
    if (!list) return 1;
    int64_t count = 0;
    if (hostSvc241_110(list, &count) != 0 || count < 1) return 0;
    cmplsta(result, count, ctx);
    if (*ctx->cs->status != 0) return 1;
    for (int64_t i = 1; i <= count; ++i) {
        QKXmlMember m;
        if (hostSvc241_83(list, i, &m) != 0 || m.kind != 'L') return 1;
        if (m.nameLen <= 0) return 6;
        auto *e = reinterpret_cast<QKXmlItem *>(hostXmlRoot(m.id, docctx));
        if (!e) return 1;
        Reader r{e, docctx};
        const int type = r.flag(N("TYPE"), 'n') == 'c' ? 'c' : 'n';
        const int kind = static_cast<unsigned char>(r.flag(N("kind"), 'v'));
        CMPSYM *s = cmpsymfind(ctx, m.name, m.nameLen, 0);
        if (!s && !(s = cmpsymd(m.name, m.nameLen, kind, type, ctx))) return 1;
        if ((s->kind == 'a' || s->kind == 'm') && readDims(r, s, ctx) != 0) return 1;

        // Flags through one 16-bit cell: an absent flag repeats the one before.
        int16_t cell = 0;
        const Name flagNames[4] = {N("flag0"), N("flag1"), N("flag2"), N("flag3")};
        uint8_t *flags[4] = {&s->flag1, &s->flag2, &s->flag3, &s->flag4};
        for (int f = 0; f < 4; ++f) {
            cell = r.flag(flagNames[f], cell);
            *flags[f] = static_cast<uint8_t>(cell);
        }

        if (s->value && s->kind == 'v') {
            if (type == 'n') {
                *static_cast<double *>(s->value) = r.number(N("value"), cmp_missing());
            } else {
                const char *text = nullptr;
                int64_t len = 0;
                hostXmlGetText(e, "value", int64_t{5}, 1, 1, &text, &len, "", int64_t{0});
                auto *x = static_cast<X_STRING *>(s->value);
                if (len > 0 && text && x->data && x->maxlen > 0) {
                    const int64_t n = len < x->maxlen ? len : x->maxlen;
                    std::memcpy(x->data, text, static_cast<size_t>(n));
                    x->curlen = n;
                }
            }
        }
        if (readInfo(r, s, ctx) != 0) return 1;
        cmplst(result, s, ctx);
    }
    return 0;
}

}  // extern "C"
