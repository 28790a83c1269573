// cmpexport.cpp - the writers of a program export: CMP_PROP, FUNCSRC,
// SOURCE and SYMBOLS/XTRAINITVALS into the kernel's item store, the same
// texts and symbols into another compiler, and the source into a text file.
//
// Each writer has exactly one destination (Dest): an item-store property, a
// target compiler, or a record file.  The writers stop at their first
// failure; what they wrote before it stays written.
#include "store/cmpexport.h"

#include "base/cmpcolumn.h"
#include "store/cmpstoreobj.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/client/qkclient.h"
#include "base/lockdown.h"
#include "base/cmpsttext.h"
#include "external/efnmodel.h"
#include "base/qkwideutf8.h"
#include "front/qkcmpobj.h"
#include "qkeitem.h"
#include "qknls.h"
#include "qkioe.h"
#include "qkwidepath.h"
#include "runtime/cmpfunc.h"
#include "store/cmpoutx.h"
#include "store/cmpstoremsg.h"
#include "store/cmpxmlval.h"

namespace {

constexpr uint16_t kComment = 101;
constexpr uint16_t kDeclaration = 102;
constexpr uint16_t kAssignment = 1;
constexpr uint16_t kFunctionHeader = 65;
constexpr uint8_t kNotExported = 0x04;  // second flag byte of a statement

typedef int (*SegFn)(QKCMP *, int);
typedef int (*PushFn)(QKCMP *, const char *, int);
typedef CMPSYM *(*ExtSymFn)(QKCMP *, const char *, int64_t, int);
typedef void (*SymInitFn)(QKCMP *, CMPSYM *, const double *, int64_t);
typedef int (*ExtArrFn)(QKCMP *, CMPSYM *, const char *, int64_t);

template <class F>
F word(QKCMP *obj, int w) {
    return reinterpret_cast<F>(obj->api[w - QKCMP_W_API]);
}

void report(GCMP *ctx, QKStatus code) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code);
}
void report(GCMP *ctx, QKStatus code, QKStatus status) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, static_cast<int>(status));
}

// Byte text of the session encoding as wide text.
std::u32string wide(GCMP *ctx, const char *text, size_t len) {
    std::u32string w;
    if (!text || len == 0) return w;
    auto *dec = static_cast<QKTranscoder *>(ctx->sdec);
    if (dec && dec->convert) {
        w.resize(len + 1);
        size_t written = 0;
        dec->convert(dec, text, len, w.data(), w.size() * sizeof(QKChar), &written, nullptr);
        w.resize(written / sizeof(QKChar));
    } else {
        for (size_t i = 0; i < len; i++) w += static_cast<unsigned char>(text[i]);
    }
    return w;
}

// Where one writer sends what it writes.
struct Dest {
    QKItemInterface *item = nullptr;  // a property of a store ...
    QKItemProp *prop = nullptr;
    QKCMP *target = nullptr;          // ... or another compiler ...
    QKIoeInterface *ioe = nullptr;    // ... or a record file
    QKIoeFile *file = nullptr;
    QKStatus status = QK_OK;          // the store's or the file's last failure

    bool store() const { return item && prop; }

    bool bytes(const void *p, size_t n) {
        status = item->write(prop, p, n);
        return status == QK_OK;
    }
    template <class T>
    bool put(T v) {
        return bytes(&v, sizeof v);
    }
    // A length-prefixed text: 64-bit length, then the bytes.
    bool text(const std::string &s) { return put<int64_t>(static_cast<int64_t>(s.size())) && bytes(s.data(), s.size()); }
    // One record of the file.
    bool record(GCMP *ctx, const std::string &s) {
        const std::u32string w = wide(ctx, s.data(), s.size());
        status = ioe->writeRecord(file, w.data(), w.size());
        return status == QK_OK;
    }
    // One pushed line of the target.
    bool push(const std::string &s) {
        std::string line = s + '\n';
        return word<PushFn>(target, QKCMPW_qkcmp_push)(target, line.data(), static_cast<int>(line.size())) == 0;
    }
};

// An open item store: the one the caller gave, or one opened here (closed,
// with the extension released, when this goes).
struct Store {
    QKItemInterface *item = nullptr;
    QKItemStore *store = nullptr;
    bool own = false;

    ~Store() {
        if (!own) return;
        if (store) item->closeStore(store);
        if (item) item->hdr.release(item);
    }
    QKItemProp *open(const char32_t *name, QKStatus &st) {
        return item->openProp(store, reinterpret_cast<const QKChar *>(name),
                              std::char_traits<char32_t>::length(name), QKITEM_PROP_NEW, &st);
    }
};

// Opens the store of the request: the given extension and store, else the
// path's (lock-down checked); false after a message.
bool openStore(GCMP *ctx, const char *path, int64_t pathlen, void *itemext, void *store, int32_t mode, Store &s) {
    if (itemext && store) {
        s.item = static_cast<QKItemInterface *>(itemext);
        s.store = static_cast<QKItemStore *>(store);
        return true;
    }
    if (!path || pathlen <= 0) return false;
    // A path is bytes, whatever the session's encoding (qkwidepath.h).
    const std::u32string w = qkPathToWide(std::string_view(path, static_cast<size_t>(pathlen)));
    if (w.empty() || w.size() > CMPEXP_PATHMAX) {
        cmpexp_storeOpenFailed(ctx, w.data(), w.size(), false, QK_E_INVALIDARG);
        return false;
    }
    if (!cmpLockDownPath(ctx, ctx->errjnl, reinterpret_cast<const QKChar *>(w.data()), static_cast<int64_t>(w.size())))
        return false;
    QKHandle *h = Exported_QKHandle;
    s.item = h && h->loadExtension ? static_cast<QKItemInterface *>(h->loadExtension(h, U"qkeitem", 7, nullptr)) : nullptr;
    if (!s.item) {
        report(ctx, QKCMP_ITEM_EXT_NOT_LOADED);
        return false;
    }
    s.own = true;
    QKStatus st = QK_OK;
    s.store = s.item->openStore(s.item, reinterpret_cast<const QKChar *>(w.data()), w.size(),
                                mode ? static_cast<uint32_t>(mode) : QKITEM_STORE_NEW, &st);
    if (!s.store) {
        cmpexp_storeOpenFailed(ctx, w.data(), w.size(), false, st);
        return false;
    }
    return true;
}

// The user functions an export writes, in the order they were defined: those
// the program references, that have a body and are neither installed nor
// external C functions.
std::vector<CMPFUNC *> exportedFunctions(GCMP *ctx) {
    std::vector<CMPFUNC *> out;
    auto *tab = static_cast<CMPFUNCTAB *>(ctx->funcs);
    if (!tab) return out;
    for (int id = 1; id <= tab->count; id++) {
        CMPFUNC *f = cmpfun_byid(ctx, id);
        if (!f || !(f->flags1 & CMPFN_F1_REFERENCED) || !f->body) continue;
        if (f->flags2 & (CMPFN_F2_EXTERNC | CMPFN_F2_INSTALLED | 0x02 | 0x01)) continue;
        out.push_back(f);
    }
    return out;
}

// The statements of a list that SOURCE holds: not marked "not exported", no
// comments, of the declarations of kind 102 only DECLARE (as the program
// spells the keyword) with its text; of
// those, the ones with text and the assignments that have operations.  A
// file takes every statement but comments.
bool exported(const CMPSTMT *st, bool file) {
    if (st->kind == kComment) return false;
    const bool hastext = cmpqk_sttextlen(st) > 0;
    if (file) return hastext || st->firstop;
    if (st->genflags & kNotExported) return false;
    if (st->kind == kDeclaration && !(hastext && strncasecmp(st->name, "DECLARE ", 8) == 0)) return false;
    return hastext || (st->kind == kAssignment && st->firstop);
}

// Writes one statement's text to the destination; false after a failure
// (the caller reports it).
bool writeText(GCMP *ctx, Dest &d, const std::string &text) {
    if (d.store()) return d.text(text);
    if (d.target) return d.push(text);
    return d.record(ctx, text);
}

// FUNCSRC: the statements of every exported function's body.
int exportRefFuncs(GCMP *ctx, Dest &d) {
    CMPSTATE *main = ctx->cs;
    int rc = 0;
    for (CMPFUNC *f : exportedFunctions(ctx)) {
        if (f->encoded) {
            if (ctx->errjnl)
                qklStatusToJnl(ctx->errjnl, QK_LVL_WARNING, QKCMP_EXPORT_OBFFUNCNOWRT, static_cast<int>(f->namelen), f->name);
            continue;
        }
        // The body's statements are read in its own compile state.
        ctx->cs = f->body;
        CMPSTATE *b = f->body;
        for (CMPSTMT *st = b->sthead && b->nstlists > 0 ? b->sthead[0] : nullptr; st && rc == 0; st = st->next) {
            if (st->kind == kComment) continue;
            std::string text;
            if (!cmpexp_stmttext(ctx, st, text)) {
                rc = 1;
                break;
            }
            bool ok = writeText(ctx, d, text);
            // OUTARGS leaves no statement of its own: it follows the header.
            if (ok && st->kind == kFunctionHeader) {
                const std::string outargs = cmpoutx_outargs(f);
                if (!outargs.empty()) ok = writeText(ctx, d, outargs);
            }
            if (!ok) {
                if (d.store()) report(ctx, QKCMP_EXPORT_ITEMWRTFAIL, d.status);
                else report(ctx, d.target ? QKCMP_EXPORT_PUSHFSRCINST : QKCMP_EXPORT_PUSHFSRCFILE);
                rc = 1;
            }
        }
        ctx->cs = main;
        if (rc) break;
    }
    return rc;
}

// SOURCE: the list count, then per list its index, its statement count and
// its statements.
int exportSrcCode(GCMP *ctx, Dest &d) {
    CMPSTATE *cs = ctx->cs;
    const bool file = d.file != nullptr;
    const int16_t nlists = cs->sthead ? cs->nstlists : 0;
    if (d.store() && !d.put<int16_t>(nlists)) {
        report(ctx, QKCMP_WRITE_SRC_ITEM_ERR, d.status);
        return 1;
    }
    for (int i = 0; i < nlists; i++) {
        int64_t n = 0;
        for (CMPSTMT *st = cs->sthead[i]; st; st = st->next) n += exported(st, file) ? 1 : 0;
        if (d.store() && !(d.put<int32_t>(i) && d.put<int64_t>(n))) {
            report(ctx, QKCMP_WRITE_SRC_ITEM_ERR, d.status);
            return 1;
        }
        if (d.target && word<SegFn>(d.target, QKCMPW_qkcmp_seg)(d.target, i) != 0) {
            report(ctx, QKCMP_EXPORT_SETSEGFAIL);
            report(ctx, QKCMP_EXPORT_PUSHPROGINST);
            return 1;
        }
        for (CMPSTMT *st = cs->sthead[i]; st; st = st->next) {
            if (!exported(st, file)) continue;
            std::string text;
            if (!cmpexp_stmttext(ctx, st, text)) return 1;
            if (!writeText(ctx, d, text)) {
                if (d.store()) report(ctx, QKCMP_WRITE_SRC_ITEM_ERR, d.status);
                else report(ctx, d.target ? QKCMP_EXPORT_PUSHPROGINST : QKCMP_EXPORT_PUSHPROGFILE);
                return 1;
            }
        }
    }
    return 0;
}

// The symbols an export writes, in order: variables and matrices, other
// kinds (no literals, no temporaries), arrays, objects.  Generated symbols
// are left out, except the elements an array names (its record refers to
// them); structures and their members come back with their declarations.
std::vector<CMPSYM *> exportedSymbols(CMPSTATE *cs) {
    std::unordered_set<const CMPSYM *> elems;
    for (CMPSYM *s = cs->arr_head; s; s = s->chain) {
        auto *a = static_cast<CMPARRAY *>(s->value);
        if (a && a->symlist)
            for (uint64_t i = 0; i < a->n; i++)
                if (a->symlist[i]) elems.insert(a->symlist[i]);
    }
    auto wanted = [&](CMPSYM *s) {
        if (((s->flag1 & SYM_F1_GENNED) && !elems.count(s)) || (s->flag6 & SYM_F6_SYSTEM)) return false;
        if (s->info && s->info->structlink) return false;
        // Objects and their members come back with their declarations.
        if (cmpstore_declaredAgain(cs, s)) return false;
        return !(s->flag3 & SYM_F3_STRUCT) && !(s->flag5 & SYM_F5_STRUCTVAR);
    };
    std::vector<CMPSYM *> out;
    for (CMPSYM *s = cs->var_head; s; s = s->chain)
        if (wanted(s)) out.push_back(s);
    for (CMPSYM *s = cs->oth_head; s; s = s->chain)
        if (wanted(s) && s->kind != 'l' && s->kind != 't') out.push_back(s);
    for (CMPSYM *s = cs->arr_head; s; s = s->chain)
        if (wanted(s)) out.push_back(s);
    for (CMPSYM *s = cs->obj_head; s; s = s->chain)
        if (wanted(s)) out.push_back(s);
    return out;
}

// The initial values of a numeric symbol (none for any other).
std::pair<const double *, int64_t> initialValues(const CMPSYM *s) {
    if (s->type != 'n' || s->ninit <= 0 || !s->info || !s->info->initvals) return {nullptr, 0};
    const int64_t room = s->info->initlen / static_cast<int64_t>(sizeof(double));
    return {static_cast<const double *>(s->info->initvals), s->ninit < room ? s->ninit : room};
}

// An XML text built in a handle without a data set (the element writers
// only need its buffer and pool).
struct XmlText {
    CMPXML x{};
    explicit XmlText(QKPool *pool) { x.pool = pool; }
    ~XmlText() {
        if (x.xml.text) x.pool->free(x.pool, x.xml.text);
    }
    std::string take() {
        std::string s(x.xml.text ? x.xml.text : "", static_cast<size_t>(x.xml.length));
        x.xml.length = 0;
        return s;
    }
};

// SYMBOLS (and in format 0 XTRAINITVALS): each symbol's record, its initial
// values, and an array's member list.
int exportSymbols(GCMP *ctx, Dest &d, Dest &extra, bool format1) {
    XmlText xml(ctx->cs->mainpool);
    for (CMPSYM *s : exportedSymbols(ctx->cs)) {
        cmpxml_insertListStart(&xml.x, "Symbol");
        cmpxml_insertSymbol2(&xml.x, s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (cmpxml_insertListEnd(&xml.x)) return 1;
        const std::string sym = xml.take();
        const auto [values, n] = initialValues(s);
        if (d.store()) {
            bool ok = d.text(sym);
            if (format1) {
                ok = ok && d.put<int32_t>(static_cast<int32_t>(n)) && d.bytes(values, static_cast<size_t>(n) * 8);
            } else {
                const int64_t here = n < CMPEXP_FMT0_MAXINIT ? n : CMPEXP_FMT0_MAXINIT;
                ok = ok && d.put<int16_t>(static_cast<int16_t>(static_cast<uint16_t>(here))) &&
                     d.bytes(values, static_cast<size_t>(here) * 8);
                if (ok && n > here && !extra.bytes(values + here, static_cast<size_t>(n - here) * 8)) {
                    d.status = extra.status;
                    ok = false;
                }
            }
            if (!ok) {
                report(ctx, QKCMP_WRITE_SYM_ITEM_ERR, d.status);
                return 1;
            }
        } else {
            CMPSYM *t = word<ExtSymFn>(d.target, QKCMPW_qkcmp_extsymxml)(d.target, sym.data(),
                                                                          static_cast<int64_t>(sym.size()), 1);
            if (!t) {
                report(ctx, QKCMP_EXPORT_COPYSYMFAIL, 1);
                return 1;
            }
            if (n > 0) word<SymInitFn>(d.target, QKCMPW_qkcmp_symrinitn)(d.target, t, values, n);
            if (s->kind == 'a') {
                auto *a = static_cast<CMPARRAY *>(s->value);
                if (a && a->symlist && a->n > 0) {
                    cmpxml_insertSymbolArray(&xml.x, a->symlist, static_cast<int64_t>(a->n), "Array", nullptr, 0);
                    const std::string arr = xml.take();
                    const int r = word<ExtArrFn>(d.target, QKCMPW_qkcmp_extarrmemsxml)(
                        d.target, t, arr.data(), static_cast<int64_t>(arr.size()));
                    if (r != 0) {
                        report(ctx, QKCMP_EXPORT_COPYSYMFAIL, r);
                        return 1;
                    }
                }
            }
            continue;
        }
        if (s->kind == 'a') {
            auto *a = static_cast<CMPARRAY *>(s->value);
            if (a && a->symlist && a->n > 0)
                cmpxml_insertSymbolArray(&xml.x, a->symlist, static_cast<int64_t>(a->n), "Array", nullptr, 0);
            if (!d.text(xml.take())) {
                report(ctx, QKCMP_WRITE_SYM_ITEM_ERR, d.status);
                return 1;
            }
        }
    }
    return 0;
}

// Writes the parts a request asks for into an open store.
// Writes the item `name` that holds a value per statement of SOURCE: the
// number of statement lists, then per list its index, its count of
// exported statements and what `each` writes of each.  0, or 1 after the
// messages.
template <class Each>
int exportPerStatement(GCMP *ctx, Store &s, const char32_t *name, Each each) {
    QKStatus st = QK_OK;
    Dest d;
    d.item = s.item;
    d.prop = s.open(name, st);
    CMPSTATE *cs = ctx->cs;
    const int16_t nlists = cs->sthead ? cs->nstlists : 0;
    bool ok = d.prop && d.put<int16_t>(nlists);
    for (int i = 0; ok && i < nlists; i++) {
        int64_t n = 0;
        for (CMPSTMT *t = cs->sthead[i]; t; t = t->next) n += exported(t, false) ? 1 : 0;
        ok = d.put<int32_t>(i) && d.put<int64_t>(n);
        for (CMPSTMT *t = cs->sthead[i]; ok && t; t = t->next)
            if (exported(t, false)) ok = each(d, t);
    }
    const QKStatus closed = d.prop ? s.item->closeProp(d.prop) : QK_OK;
    if (!ok || closed != QK_OK) {
        report(ctx, QKCMP_WRITE_SRC_ITEM_ERR, ok ? closed : d.status);
        report(ctx, QKCMP_EXPORT_SOURCE_ERR);
        return 1;
    }
    return 0;
}

int exportParts(GCMP *ctx, Store &s, bool funcs, bool syms, bool source, bool format1) {
    QKStatus st = QK_OK;
    // CMP_PROP: the format word and the session encoding.
    {
        Dest d;
        d.item = s.item;
        d.prop = s.open(U"CMP_PROP", st);
        if (!d.prop) {
            report(ctx, QKCMP_EXPORT_OPENPROPFAIL, st);
            return 1;
        }
        const bool ok = d.put<int32_t>(format1 ? 1 : 0);
        if (!ok) report(ctx, QKCMP_EXPORT_PROPVERERR);
        const bool ok2 = ok && d.put<int32_t>(ctx->cei);
        if (ok && !ok2) report(ctx, QKCMP_EXPORT_PROPENCERR);
        const QKStatus closed = s.item->closeProp(d.prop);
        if (!ok2) return 1;
        if (closed != QK_OK) {
            report(ctx, QKCMP_EXPORT_OPENPROPFAIL, closed);
            return 1;
        }
    }
    if (funcs) {
        Dest d;
        d.item = s.item;
        d.prop = s.open(U"FUNCSRC", st);
        if (!d.prop) {
            report(ctx, QKCMP_EXPORT_ITEMWRTFAIL, st);
            return 1;
        }
        int rc = exportRefFuncs(ctx, d);
        const QKStatus closed = s.item->closeProp(d.prop);
        if (rc == 0 && closed != QK_OK) {
            report(ctx, QKCMP_EXPORT_ITEMWRTFAIL, closed);
            rc = 1;
        }
        if (rc) return 1;
    }
    // PROTOSRC: the prototype packages the compiler read, as their record
    // streams.
    if (funcs && ctx->pgm.efnrec && static_cast<EFNSTATE *>(ctx->pgm.efnrec)->libs) {
        Dest d;
        d.item = s.item;
        d.prop = s.open(U"PROTOSRC", st);
        if (!d.prop) {
            report(ctx, QKCMP_EXPORT_ITEMWRTFAIL, st);
            return 1;
        }
        bool ok = true;
        for (auto *r = static_cast<EFNRAW *>(static_cast<EFNSTATE *>(ctx->pgm.efnrec)->libs); r && ok; r = r->next)
            ok = d.bytes(r->data, static_cast<size_t>(r->size));
        const QKStatus closed = s.item->closeProp(d.prop);
        if (!ok || closed != QK_OK) {
            report(ctx, QKCMP_EXPORT_ITEMWRTFAIL, ok ? closed : d.status);
            return 1;
        }
    }
    if (source) {
        Dest d;
        d.item = s.item;
        d.prop = s.open(U"SOURCE", st);
        if (!d.prop) {
            report(ctx, QKCMP_OPEN_SRC_ITEM_ERR);
            report(ctx, QKCMP_EXPORT_SOURCE_ERR);
            return 1;
        }
        int rc = exportSrcCode(ctx, d);
        const QKStatus closed = s.item->closeProp(d.prop);
        if (rc == 0 && closed != QK_OK) {
            report(ctx, QKCMP_WRITE_SRC_ITEM_ERR, closed);
            rc = 1;
        }
        if (rc) {
            report(ctx, QKCMP_EXPORT_SOURCE_ERR);
            return 1;
        }
    }
    if (source) {
        // SRCPLACES: where each statement of SOURCE began in the user's
        // text (a position word and the true column), so that an import
        // names the source's places.  An import that finds none names the
        // places of SOURCE.
        if (exportPerStatement(ctx, s, U"SRCPLACES", [](Dest &d, CMPSTMT *t) {
                return d.put<int64_t>(t->srcpos) && d.put<int32_t>(static_cast<int32_t>(cmpstmt_widecol(t)));
            }))
            return 1;
        // SRCLAID: the bytes its label takes in front ("name: ") and its
        // text laid out as written (empty when it kept none, or one that
        // differs from SOURCE's text in more than blanks), so that an import
        // puts every token where the user wrote it and names the places
        // inside a statement as the direct run does.
        if (exportPerStatement(ctx, s, U"SRCLAID", [ctx](Dest &d, CMPSTMT *t) {
                std::string text;
                if (!cmpexp_stmttext(ctx, t, text)) return false;
                const bool labelled = cmpqk_sttextlen(t) > 0 && t->label.length > 0 && t->label.text;
                const size_t labelbytes = labelled ? static_cast<size_t>(t->label.length) + 2 : 0;
                const char *laid = cmpqk_stlaid(t);
                std::string kept;
                if (laid && labelbytes <= text.size() &&
                    cmpexp_sametokens(laid, std::string_view(text).substr(labelbytes)))
                    kept = laid;
                return d.put<int32_t>(static_cast<int32_t>(labelbytes)) && d.text(kept);
            }))
            return 1;
    }
    if (syms) {
        Dest d, extra;
        d.item = extra.item = s.item;
        d.prop = s.open(U"SYMBOLS", st);
        extra.prop = d.prop ? s.open(U"XTRAINITVALS", st) : nullptr;
        int rc = 0;
        if (!d.prop || !extra.prop) {
            report(ctx, QKCMP_OPEN_SYM_ITEM_ERR, st);
            rc = 1;
        } else {
            rc = exportSymbols(ctx, d, extra, format1);
        }
        for (QKItemProp *p : {d.prop, extra.prop}) {
            const QKStatus closed = p ? s.item->closeProp(p) : QK_OK;
            if (rc == 0 && closed != QK_OK) {
                report(ctx, QKCMP_WRITE_SYM_ITEM_ERR, closed);
                rc = 1;
            }
        }
        if (rc) {
            report(ctx, QKCMP_EXPORT_SYMBOL_ERR);
            return 1;
        }
    }
    return 0;
}

int exportTo(GCMP *ctx, const char *path, int64_t pathlen, void *itemext, void *store, int32_t mode, bool funcs,
             bool syms, bool source, bool format1) {
    if (!ctx || !ctx->cs) return 1;
    Store s;
    if (!openStore(ctx, path, pathlen, itemext, store, mode, s)) return 1;
    return exportParts(ctx, s, funcs, syms, source, format1);
}

// Why a file could not be opened, found again from the file system (the
// opener's own answer tells only that it could not): "PATH for reading: WHY"
// or "PATH for writing: WHY".  store: the file is an item store, whose own
// checks are the last cause left.
std::string openFailure(const char32_t *path, size_t len, bool reading, QKStatus status, bool store) {
    std::string p = qk_wide_to_utf8(reinterpret_cast<const QKChar *>(path), len);
    const char *why;
    struct stat sb {};
    if (status == QK_E_NOMEM) {
        why = "not enough memory";
    } else if (status == QK_E_INVALIDARG && (len == 0 || len > CMPEXP_PATHMAX)) {
        why = "the path is empty or longer than 1024 characters";
        p = p.substr(0, 64) + (len > 64 ? "..." : "");
    } else if (lstat(p.c_str(), &sb) != 0) {
        why = errno == ENOENT ? (reading ? "there is no such file" : "its folder does not exist")
              : errno == ENAMETOOLONG ? "the path is too long"
              : errno == EACCES ? "its folder cannot be searched"
                                : "the path cannot be used";
    } else if (store && S_ISLNK(sb.st_mode)) {
        why = "it is a symbolic link, which a store is never opened through";
    } else if (S_ISDIR(sb.st_mode) || (store && !S_ISREG(sb.st_mode))) {
        why = S_ISDIR(sb.st_mode) && !store ? "it is a folder" : "it is not a regular file";
    } else if (access(p.c_str(), reading ? R_OK : R_OK | W_OK) != 0 &&
               (store || access(p.c_str(), reading ? R_OK : W_OK) != 0)) {
        why = reading ? "it cannot be read" : "it cannot be written";
    } else if (store) {
        why = reading ? "it is not an item store of this kernel, or it is damaged"
                      : "it is not an item store of this kernel, or it is damaged or locked";
    } else {
        why = "the file could not be opened";
    }
    return p + (reading ? " for reading: " : " for writing: ") + why;
}

}  // namespace

extern "C" {

int cmpexpver(GCMP *ctx, CMPEXPREQ *req) {
    if (!ctx || !req) return 1;
    const bool format1 = req->format == 1 && std::strncmp(req->version, CMPEXP_VERSION, sizeof req->version) == 0;
    return exportTo(ctx, req->path, req->pathlen, req->itemext, req->store, req->openmode, req->functions != 0,
                    req->symbols != 0, req->source != 0, format1);
}

int qkcmp_export(QKCMP *obj, CMPEXPREQ *req) { return obj ? cmpexpver(obj->gcmp, req) : 1; }

int cmpexport(GCMP *ctx, const char *path, int64_t pathlen, void *itemext, void *store, int functions) {
    return exportTo(ctx, path, pathlen, itemext, store, 0, functions != 0, true, true, false);
}

int cmpexpf(GCMP *ctx, const char *path, int64_t pathlen, void *itemext, void *store, int32_t openmode) {
    return exportTo(ctx, path, pathlen, itemext, store, openmode, true, false, false, false);
}

int cmpexps(GCMP *ctx, const char *path, int64_t pathlen, void *itemext, void *store, int32_t openmode) {
    return exportTo(ctx, path, pathlen, itemext, store, openmode, false, true, false, false);
}

int cmpexpc(GCMP *ctx, const char *path, int64_t pathlen, void *itemext, void *store, int32_t openmode) {
    return exportTo(ctx, path, pathlen, itemext, store, openmode, false, false, true, false);
}

int cmpfunc2qk(GCMP *ctx, QKCMP *target) {
    if (!ctx || !ctx->cs || !target) return 1;
    Dest d;
    d.target = target;
    return exportRefFuncs(ctx, d);
}

int cmpprog2qk(GCMP *ctx, QKCMP *target) {
    if (!ctx || !ctx->cs || !target) return 1;
    Dest d;
    d.target = target;
    return exportSrcCode(ctx, d);
}

int cmpsym2qk(GCMP *ctx, QKCMP *target) {
    if (!ctx || !ctx->cs || !target) return 1;
    Dest d, none;
    d.target = target;
    return exportSymbols(ctx, d, none, true);
}

int cmpexpfile(GCMP *ctx, const char *path, int64_t pathlen) {
    if (!ctx || !ctx->cs || !path || pathlen <= 0) return 1;
    CMPSTATE *cs = ctx->cs;
    const std::u32string w = qkPathToWide(std::string_view(path, static_cast<size_t>(pathlen)));
    if (w.empty()) return 1;
    const auto *wp = reinterpret_cast<const QKChar *>(w.data());
    if (!cmpLockDownPath(ctx, ctx->errjnl, wp, static_cast<int64_t>(w.size()))) return 1;
    // The file extension stays with the compile state until its tear-down.
    QKHandle *h = Exported_QKHandle;
    if (!cs->qkioe && h && h->loadExtension) cs->qkioe = h->loadExtension(h, U"qkioe", 5, nullptr);
    Dest d;
    d.ioe = static_cast<QKIoeInterface *>(cs->qkioe);
    if (!d.ioe) {
        report(ctx, QKCMP_EXPORT_PUSHPROGFILE);
        return 1;
    }
    QKStatus st = QK_OK;
    d.file = d.ioe->open(d.ioe, wp, w.size(), QKIOE_OUTPUT, QKIOE_REPLACE, 2048, U"CMPEXPSRC", &st);
    if (!d.file) {
        // The file and the cause first: the message that follows names neither.
        if (ctx->errjnl) {
            const std::string text = openFailure(w.data(), w.size(), false, st, false);
            static const char32_t kFmt[] = U"%1zUnable to open the export file %.*hs.";
            qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(kFmt),
                            std::char_traits<char32_t>::length(kFmt), static_cast<int64_t>(text.size()), text.data());
        }
        report(ctx, QKCMP_EXPORT_PUSHPROGFILE);
        return 1;
    }
    int rc = exportRefFuncs(ctx, d);
    if (rc == 0) rc = exportSrcCode(ctx, d);
    if (d.ioe->close(d.file) != QK_OK && rc == 0) {
        report(ctx, QKCMP_EXPORT_PUSHPROGFILE);
        rc = 1;
    }
    return rc;
}

}  // extern "C"


void cmpexp_storeOpenFailed(GCMP *ctx, const char32_t *path, size_t len, bool reading, QKStatus status) {
    if (!ctx || !ctx->errjnl) return;
    const std::string text = openFailure(path, len, reading, status, true);
    static const char32_t kFmt[] = U"%1zUnable to open the QKCMP item store %.*hs.";
    qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(kFmt),
                    std::char_traits<char32_t>::length(kFmt), static_cast<int64_t>(text.size()), text.data());
}
