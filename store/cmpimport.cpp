// cmpimport.cpp - a program exported to the kernel's item store read back
// into a compiler: its symbols defined with their initial values, its
// functions' source and its program source pushed as if the client had
// pushed them, so that parsing, generation and runs follow as usual.
//
// A store is outside data: every length and count read from it is checked
// against the bytes its property has left before anything is allocated, so
// a truncated or damaged store ends the import with a message, never with a
// crash or a huge allocation.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpcolumn.h"
#include "base/lockdown.h"
#include "external/efnmodel.h"
#include "front/cmptoken.h"
#include "front/qkcmpobj.h"
#include "qkeitem.h"
#include "store/cmpexport.h"
#include "store/cmpstoremsg.h"

namespace {

typedef int (*SegFn)(QKCMP *, int);
typedef int (*PushFn)(QKCMP *, const char *, int);
typedef CMPSYM *(*ExtSymFn)(QKCMP *, const char *, int64_t, int);
typedef void (*SymInitFn)(QKCMP *, CMPSYM *, const double *, int64_t);
typedef int (*ExtArrFn)(QKCMP *, CMPSYM *, const char *, int64_t);

template <class F>
F word(QKCMP *obj, int w) {
    return reinterpret_cast<F>(obj->api[w - QKCMP_W_API]);
}

// A symbol's definition was refused by the compiler (it wrote why).
constexpr QKStatus kNoSymbol = static_cast<QKStatus>(-1);
// The places a store keeps for its SOURCE statements do not fit them.
constexpr QKStatus kBadPlaces = static_cast<QKStatus>(-2);

// A read that failed, with what was read and why, in words: a status
// number tells a user nothing.
void report(GCMP *ctx, QKStatus code, QKStatus status) {
    if (!ctx->errjnl) return;
    const char *what = code == QKCMP_READ_SYM_ITEM_ERR   ? "symbols"
                       : code == QKCMP_READ_SRC_ITEM_ERR ? "source code"
                                                         : "its properties";
    const char *why = status == QKITEM_E_END      ? "a property ends before the length it gives"
                      : status == QKITEM_E_ABSENT ? "a property is missing"
                      : status == QK_E_NOMEM      ? "not enough memory"
                      : status == QK_E_INVALIDARG ? "the path is empty or longer than 1024 characters"
                      : status == QKCMP_E_NOTAVAIL ? "it holds prototype packages, which this build does not read"
                      : status == kNoSymbol       ? "a symbol cannot be defined again"
                      : status == kBadPlaces      ? "the places kept for its statements do not fit them"
                                                  : "the store is damaged";
    const std::string text = std::string(what) + " from QKCMP import file: " + why;
    static const char32_t kFmt[] = U"%1zUnable to read %.*hs.";
    qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(kFmt),
                    std::char_traits<char32_t>::length(kFmt), static_cast<int64_t>(text.size()), text.data());
}

// One property opened for reading; absent() when the store has none.
struct Prop {
    QKItemInterface *item = nullptr;
    QKItemProp *p = nullptr;
    QKStatus status = QK_OK;  // the open's status, then the last read's

    Prop(QKItemInterface *i, QKItemStore *s, const char32_t *name) : item(i) {
        p = i->openProp(s, reinterpret_cast<const QKChar *>(name), std::char_traits<char32_t>::length(name), QKITEM_READ,
                        &status);
    }
    ~Prop() {
        if (p) item->closeProp(p);
    }
    bool absent() const { return !p && status == QKITEM_E_ABSENT; }
    uint64_t left() const { return p ? item->remaining(p) : 0; }

    bool bytes(void *to, size_t n) {
        status = item->read(p, to, n);
        return status == QK_OK;
    }
    template <class T>
    bool get(T &v) {
        return bytes(&v, sizeof v);
    }
    // A length-prefixed text whose length fits what the property has left.
    bool text(std::string &s) {
        int64_t n = 0;
        if (!get(n)) return false;
        if (n < 0 || static_cast<uint64_t>(n) > left() || n >= INT_MAX) {
            status = QKITEM_E_END;
            return false;
        }
        s.resize(static_cast<size_t>(n));
        return bytes(s.data(), s.size());
    }
    // count doubles, the count first checked against the bytes left.
    bool doubles(std::vector<double> &v, int64_t count) {
        if (count < 0 || static_cast<uint64_t>(count) > left() / sizeof(double)) {
            status = QKITEM_E_END;
            return false;
        }
        const size_t at = v.size();
        v.resize(at + static_cast<size_t>(count));
        return bytes(v.data() + at, static_cast<size_t>(count) * sizeof(double));
    }
};

// Pushes a text and a line feed to the compiler: its result.
int push(QKCMP *obj, std::string &text) {
    text += '\n';
    return word<PushFn>(obj, QKCMPW_qkcmp_push)(obj, text.data(), static_cast<int>(text.size()));
}

// SYMBOLS (with XTRAINITVALS in format 0): QK_OK, or the status that ended
// the reading.
QKStatus importSymbols(QKCMP *obj, QKItemInterface *item, QKItemStore *store, int32_t format) {
    Prop syms(item, store, U"SYMBOLS"), extra(item, store, U"XTRAINITVALS");
    if (syms.absent()) return QK_OK;
    if (!syms.p) return syms.status;
    if (!extra.p && !extra.absent()) return extra.status;
    std::string text;
    std::vector<double> values;
    while (syms.left() > 0) {
        if (!syms.text(text)) return syms.status;
        CMPSYM *sym = word<ExtSymFn>(obj, QKCMPW_qkcmp_extsymxml)(obj, text.data(), static_cast<int64_t>(text.size()), 0);
        if (!sym) return kNoSymbol;
        // The count of initial values its record gives: in format 0 the
        // values beyond the first 65535 follow in XTRAINITVALS.
        const int64_t ninit = sym->ninit;
        int64_t count = 0;
        if (format == 1) {
            int32_t n = 0;
            if (!syms.get(n)) return syms.status;
            count = n;
        } else {
            uint16_t n = 0;
            if (!syms.get(n)) return syms.status;
            count = n;
        }
        values.clear();
        if (!syms.doubles(values, count)) return syms.status;
        if (format != 1 && count == CMPEXP_FMT0_MAXINIT && ninit > count && extra.p &&
            !extra.doubles(values, ninit - count))
            return extra.status;
        if (!values.empty())
            word<SymInitFn>(obj, QKCMPW_qkcmp_symrinitn)(obj, sym, values.data(), static_cast<int64_t>(values.size()));
        else if (!sym->info)
            sym->ninit = 0;  // no values to presume
        if (sym->kind == 'a') {
            if (!syms.text(text)) return syms.status;
            if (!text.empty()) {
                const int r = word<ExtArrFn>(obj, QKCMPW_qkcmp_extarrmemsxml)(obj, sym, text.data(),
                                                                                static_cast<int64_t>(text.size()));
                if (r != 0) return static_cast<QKStatus>(r);
            }
        }
    }
    return QK_OK;
}

// FUNCSRC: each text pushed with a line feed.  0, or the failure.
int importFunctions(QKCMP *obj, GCMP *ctx, QKItemInterface *item, QKItemStore *store, const std::u32string &name) {
    {
        Prop src(item, store, U"FUNCSRC");
        if (!src.p && !src.absent()) return 1;
        std::string text;
        while (src.left() > 0) {
            if (!src.text(text)) {
                report(ctx, QKCMP_READ_SRC_ITEM_ERR, src.status);
                return 1;
            }
            if (int r = push(obj, text)) return r;
        }
    }
    // Prototype packages: their record streams, read and registered as one
    // package named after the store.
    Prop proto(item, store, U"PROTOSRC");
    if (proto.absent()) return 0;
    if (!proto.p) {
        report(ctx, QKCMP_READ_SRC_ITEM_ERR, proto.status);
        return 1;
    }
    std::vector<unsigned char> data(static_cast<size_t>(proto.left()));
    if (!data.empty() && !proto.bytes(data.data(), data.size())) {
        report(ctx, QKCMP_READ_SRC_ITEM_ERR, proto.status);
        return 1;
    }
    EFNSTREAM stream{data.data(), static_cast<int64_t>(data.size()), 0};
    return word<int (*)(QKCMP *, const QKChar *, int64_t, EFNSTREAM *)>(obj, QKCMPW_qkcmp_protoxml)(
        obj, reinterpret_cast<const QKChar *>(name.data()), static_cast<int64_t>(name.size()), &stream);
}

// Per SOURCE statement, where it began in the exported program's text
// (SRCPLACES: line, column), the bytes its label takes in front of it and
// its text laid out as written (SRCLAID; empty: SOURCE's text as written).
struct Place {
    int64_t line = 0, column = 0;
    int32_t labelbytes = 0;
    std::string laid;
};
using Places = std::vector<std::vector<Place>>;

// SRCPLACES and SRCLAID read into places: QK_OK, also when the store has
// neither (places is then empty); else why they cannot be trusted.  Both
// hold per list its index and statement count, then per statement its
// values.
QKStatus importPlaces(QKItemInterface *item, QKItemStore *store, Places &places) {
    Prop pl(item, store, U"SRCPLACES"), lt(item, store, U"SRCLAID");
    if (!pl.p && !pl.absent()) return pl.status;
    if (!lt.p && !lt.absent()) return lt.status;
    if (!pl.p) return lt.p ? kBadPlaces : QK_OK;
    int16_t nlists = 0, nlaid = 0;
    if (!pl.get(nlists)) return pl.status;
    if (lt.p && !lt.get(nlaid)) return lt.status;
    if (nlists < 0 || (lt.p && nlaid != nlists)) return kBadPlaces;
    for (int16_t s = 0; s < nlists; s++) {
        int32_t segno = 0, laidno = 0;
        int64_t n = 0, nl = 0;
        if (!pl.get(segno) || !pl.get(n)) return pl.status;
        if (lt.p && (!lt.get(laidno) || !lt.get(nl))) return lt.status;
        if (segno != s || n < 0 || (lt.p && (laidno != s || nl != n))) return kBadPlaces;
        // Each statement takes 12 bytes of SRCPLACES and 12 of SRCLAID.
        if (static_cast<uint64_t>(n) > pl.left() / 12 || (lt.p && static_cast<uint64_t>(n) > lt.left() / 12))
            return QKITEM_E_END;
        places.emplace_back(static_cast<size_t>(n));
        for (Place &p : places.back()) {
            int64_t pos = 0;
            int32_t wide = 0;
            if (!pl.get(pos) || !pl.get(wide)) return pl.status;
            const int64_t col = cmpcolumn(pos, static_cast<uint32_t>(wide));
            p.line = pos / 256;
            p.column = col;
            if (lt.p && (!lt.get(p.labelbytes) || !lt.text(p.laid))) return lt.status;
            if (p.labelbytes < 0) return kBadPlaces;
        }
    }
    if (pl.left() != 0 || (lt.p && lt.left() != 0)) return kBadPlaces;
    return QK_OK;
}

// The number of characters of a UTF-8 text: the compiler counts a column
// a character, whatever its bytes.
int64_t characters(std::string_view text) {
    int64_t n = 0;
    for (char ch : text) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// Where the text gathered so far ends (line, column): a statement is put at
// its place in the exported program's text, blank lines and blanks in
// front, so that the compiler reads it where the user wrote it.  The caller
// starts a new text for a place behind the end.
struct Placer {
    int64_t line = 1, column = 1;
    std::string pad(int64_t l, int64_t c) const {
        if (l > line) return std::string(static_cast<size_t>(l - line), '\n') + std::string(static_cast<size_t>(c > 1 ? c - 1 : 0), ' ');
        return std::string(static_cast<size_t>(c > column ? c - column : 0), ' ');
    }
    void advance(const std::string &text) {
        for (char ch : text) {
            if (ch == '\n') ++line, column = 1;
            else if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++column;
        }
    }
};

// Whether text begins, after blanks, with word (any case) as a whole word.
bool startsWord(const std::string &text, std::string_view word) {
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos || text.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[i + k])) != word[k]) return false;
    const size_t e = i + word.size();
    return e == text.size() || !(std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '_');
}

// SOURCE: each segment announced and its lines pushed.  0, or 1 after a
// message.
int importSource(QKCMP *obj, GCMP *ctx, QKItemInterface *item, QKItemStore *store) {
    Prop src(item, store, U"SOURCE");
    if (src.absent()) return 0;
    if (!src.p) return 1;
    Places places;
    if (QKStatus st = importPlaces(item, store, places); st != QK_OK) {
        report(ctx, QKCMP_READ_SRC_ITEM_ERR, st);
        return 1;
    }
    Placer at;
    bool inSubmit = false;
    std::string pending;
    int64_t chunkLine = 0;  // the line the pending text begins at, 0: none kept
    auto flush = [&]() -> int {
        if (pending.empty()) return 0;
        pending += '\n';
        const int r = chunkLine > 0 && chunkLine < INT32_MAX
                          ? qkcmp_pushline(obj, pending.data(), static_cast<int>(pending.size()), static_cast<int32_t>(chunkLine))
                          : word<PushFn>(obj, QKCMPW_qkcmp_push)(obj, pending.data(), static_cast<int>(pending.size()));
        pending.clear();
        chunkLine = 0;
        return r;
    };
    auto fail = [&](QKStatus st) {
        report(ctx, QKCMP_READ_SRC_ITEM_ERR, st);
        return 1;
    };
    auto seg = word<SegFn>(obj, QKCMPW_qkcmp_seg);
    int16_t nsegs = 0;
    if (!src.get(nsegs)) return fail(src.status);
    if (nsegs < 0) return fail(QKITEM_E_END);
    bool nonzero = false;
    std::string text;
    for (int16_t s = 0; s < nsegs; s++) {
        int32_t segno = 0;
        int64_t lines = 0;
        if (!src.get(segno) || !src.get(lines)) return fail(src.status);
        // Each line takes at least its 8-byte length.
        if (lines < 0 || static_cast<uint64_t>(lines) > src.left() / sizeof(int64_t)) return fail(QKITEM_E_END);
        if (lines > 0) {
            if (int r = seg(obj, segno)) return fail(static_cast<QKStatus>(r));
            if (segno != 0) nonzero = true;
        }
        // Places kept for a store's statements fit them all, or none is used.
        const bool kept = !places.empty();
        if (kept && (static_cast<size_t>(s) >= places.size() || places[static_cast<size_t>(s)].size() != static_cast<size_t>(lines)))
            return fail(kBadPlaces);
        for (int64_t l = 0; l < lines; l++) {
            if (!src.text(text)) return fail(src.status);
            static const Place kNone;
            const Place &p = kept ? places[static_cast<size_t>(s)][static_cast<size_t>(l)] : kNone;
            // The laid-out text stands for SOURCE's only when it holds the
            // same tokens: a store whose two texts differ is refused.
            const size_t labelbytes = static_cast<size_t>(p.labelbytes);
            if (labelbytes > text.size() ||
                (!p.laid.empty() && !cmpexp_sametokens(p.laid, std::string_view(text).substr(labelbytes))))
                return fail(kBadPlaces);
            int64_t pl = p.line, pc = p.column;
            // A SUBMIT block's lines are read a pushed text at a time, up to
            // its ENDSUBMIT: each goes in alone, as SOURCE holds it.
            if (startsWord(text, "submit")) inSubmit = true;
            if (inSubmit) {
                if (startsWord(text, "endsubmit")) inSubmit = false;
                pl = pc = 0;
            }
            if (pl < 1 || pc < 1) {
                // No place kept: the statement on a line of its own.
                if (int r = flush()) return fail(static_cast<QKStatus>(r));
                if (int r = push(obj, text)) return fail(static_cast<QKStatus>(r));
                continue;
            }
            // The place is the statement's own, behind its label: the label
            // goes in front of it, taking from its indent.
            pc = std::max<int64_t>(pc - characters(std::string_view(text).substr(0, labelbytes)), 1);
            if (!p.laid.empty()) text = text.substr(0, labelbytes) + p.laid;
            // A place behind the text so far (a statement the compiler
            // moved) begins a text of its own.
            if (!pending.empty() && (pl < at.line || (pl == at.line && pc < at.column)))
                if (int r = flush()) return fail(static_cast<QKStatus>(r));
            if (pending.empty()) {
                // A text of its own begins at the statement's line.
                at.line = chunkLine = pl;
                at.column = 1;
            }
            std::string line = at.pad(pl, pc) + text;
            at.advance(line);
            pending += line;
        }
        // The lines of a segment in one text: the compiler counts a
        // column from the start of the text it is handed.
        if (int r = flush()) return fail(static_cast<QKStatus>(r));
    }
    if (!places.empty() && places.size() != static_cast<size_t>(nsegs)) return fail(kBadPlaces);
    return nonzero ? seg(obj, 0) : 0;
}

}  // namespace

extern "C" {

int qkcmpimport(QKCMP *obj, GCMP *ctx, const QKChar *path, int64_t len, void *itemext, void *store, int parts) {
    if (!obj || !ctx || !ctx->cs) return 1;
    auto *item = static_cast<QKItemInterface *>(itemext);
    auto *st = static_cast<QKItemStore *>(store);
    bool own = false;
    if (!item || !st) {
        if (!path || len < 1 || len > CMPEXP_PATHMAX) {
            cmpexp_storeOpenFailed(ctx, reinterpret_cast<const char32_t *>(path), path ? static_cast<size_t>(len) : 0,
                                   true, QK_E_INVALIDARG);
            return 1;
        }
        if (!cmpLockDownPath(ctx, ctx->errjnl, path, len)) return 1;
        QKHandle *h = Exported_QKHandle;
        item = h && h->loadExtension ? static_cast<QKItemInterface *>(h->loadExtension(h, U"qkeitem", 7, nullptr)) : nullptr;
        if (!item) {
            if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_ITEM_EXT_NOT_LOADED);
            return 1;
        }
        QKStatus status = QK_OK;
        st = item->openStore(item, path, static_cast<size_t>(len), QKITEM_READ, &status);
        if (!st) {
            cmpexp_storeOpenFailed(ctx, reinterpret_cast<const char32_t *>(path), static_cast<size_t>(len), true, status);
            item->hdr.release(item);
            return 1;
        }
        own = true;
    }
    int rc = 0;
    int32_t format = 0;
    {
        Prop prop(item, st, U"CMP_PROP");
        int32_t encoding = ctx->cei;
        if (!prop.absent() && !(prop.p && prop.get(format) && prop.get(encoding))) {
            report(ctx, QKCMP_OPEN_STORE_READ_ERR, prop.status);
            rc = 1;
        }
    }
    if (rc == 0 && (parts & CMPIMP_SYMS)) {
        const QKStatus s = importSymbols(obj, item, st, format);
        if (s != QK_OK) {
            report(ctx, QKCMP_READ_SYM_ITEM_ERR, s);
            rc = 1;
        }
    }
    if (rc == 0 && (parts & CMPIMP_FUNCS)) rc = importFunctions(obj, ctx, item, st,
                                                                 path && len > 0
                                                                     ? std::u32string(reinterpret_cast<const char32_t *>(path),
                                                                                      static_cast<size_t>(len))
                                                                     : std::u32string());
    if (rc == 0 && (parts & CMPIMP_CODE)) rc = importSource(obj, ctx, item, st);
    if (own) {
        item->closeStore(st);
        item->hdr.release(item);
    }
    return rc;
}

int qkcmp_import(QKCMP *obj, const QKChar *path, int64_t len, void *itemext, void *store) {
    return obj ? qkcmpimport(obj, obj->gcmp, path, len, itemext, store, CMPIMP_FUNCS | CMPIMP_SYMS | CMPIMP_CODE) : 1;
}

int qkcmp_import_funcs(QKCMP *obj, const QKChar *path, int64_t len, void *itemext, void *store) {
    return obj ? qkcmpimport(obj, obj->gcmp, path, len, itemext, store, CMPIMP_FUNCS) : 1;
}

int qkcmp_import_syms(QKCMP *obj, const QKChar *path, int64_t len, void *itemext, void *store) {
    return obj ? qkcmpimport(obj, obj->gcmp, path, len, itemext, store, CMPIMP_SYMS) : 1;
}

int qkcmp_import_code(QKCMP *obj, const QKChar *path, int64_t len, void *itemext, void *store) {
    return obj ? qkcmpimport(obj, obj->gcmp, path, len, itemext, store, CMPIMP_CODE) : 1;
}

}  // extern "C"
