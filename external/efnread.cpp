// The prototype-package reader: one package, handed over as a record stream,
// into the external-function model (contract in efnmodel.h).
//
// A stream is outside data: every length is checked against what is left
// and against its field's size, and a record the package cannot hold (a
// damaged value, more arguments than the declaration counts) drops the
// whole package with a message naming it; nothing of it stays behind.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "base/client/qkclient.h"
#include "base/mlxml.h"
#include "base/qkcmp.h"
#include "base/qkwideutf8.h"
#include "external/efnmodel.h"

namespace {

// Out of memory has its own code, apart from 1 for a damaged package: efnXmlItemFrom writes the
// damage message only for 1.
constexpr int kNoMem = 1016;
// Largest byte lengths of the four text fields that open a record, in stream order. The second is
// the record's type and the fourth its name, so a declared name can have up to 128 bytes.
constexpr size_t kFieldMax[4] = {65, 32, 32, 128};

// The records of one package are made here first and joined to the state
// only when the whole package was read.
struct Pending {
    EFNPKG *pkg = nullptr;
    // new_decl stores this in each declaration and skipped() tests its demo flag, so a new
    // ProtoHeader record changes how the records after it are treated.
    EFNHDR *hdr = nullptr;       // current header
    EFNDECL *funcs = nullptr;    // newest first (prepended)
    EFNDECL *globals = nullptr;
    // The tail is also the declaration that a following Elements record extends; enumslast does
    // the same for Values.
    EFNDECL *structs = nullptr, *structslast = nullptr;
    EFNDECL *enums = nullptr, *enumslast = nullptr;
    EFNDEFINE *defines = nullptr, *defineslast = nullptr;
    EFNTYPEDEF *typedefs = nullptr, *typedefslast = nullptr;
    // Set by Function records only, for functions and _GLOBAL_ declarations alike. Struct and Enum
    // records leave it alone.
    EFNDECL *curlist = nullptr;  // the declaration continuation records extend
    bool hassource = false;
};

// The working state for one package. efnXmlItemFrom fills it by position, so the order of the
// members matters.
struct Reader {
    GCMP *ctx;
    EFNSTATE *st;
    QKPool *pool;
    Pending p;
    std::string pkgname;
    std::string why;  // the damage found, for the message

    // Zero-filled memory is relied on: next, args, filled and the optional texts are not set again
    // before use. Null when the pool gives nothing.
    template <class T>
    T *make() {
        return static_cast<T *>(pool->alloc(pool, sizeof(T), QK_ZEROFILL));
    }
    // Gives out its own terminated copy, because s usually views the stream or the parsed tree.
    // cap counts the terminator: "abc" gives len 3 and cap 4.
    bool copy(CMPSTRNAME &out, std::string_view s) {
        auto *t = static_cast<char *>(pool->alloc(pool, s.size() + 1, 0));
        if (!t) return false;
        // An empty text may have no bytes at all (a null data pointer).
        if (!s.empty()) std::memcpy(t, s.data(), s.size());
        t[s.size()] = 0;
        out.text = t;
        out.len = static_cast<int64_t>(s.size());
        out.cap = static_cast<int64_t>(s.size() + 1);
        return true;
    }
};

// The text of a string entry (plain or varying), or nothing.
std::string_view entrytext(mlentry *e) {
    if (!e) return {};
    if (e_is_varstring(e)) {
        varstring *v = e_get_vvalue(e);
        return v && v->text ? std::string_view(v->text, v->length) : std::string_view();
    }
    // A plain string carries no length, so its text ends at the first zero byte; a varying one
    // above keeps its stored length.
    if (e_is_string(e)) {
        const auto *t = static_cast<const char *>(e_get_value(e));
        return t ? std::string_view(t) : std::string_view();
    }
    return {};
}

// A missing entry and an empty text both return an empty view; present tells them apart. An entry
// of type ML_NONE counts as missing.
std::string_view str(maplist *ml, const char *key, bool *present = nullptr) {
    mlentry *e = ml ? ml_get_entry_by_key(ml, key) : nullptr;
    if (present) *present = e && e_get_datatype(e) != ML_NONE;
    return entrytext(e);
}

int32_t num(maplist *ml, const char *key, int32_t dflt) {
    int32_t v = dflt;
    mlread_int(ml, key, &v, dflt);
    return v;
}

// Null for a missing entry or one that is no list, which read_arguments and read_lines take as
// nothing to read.
maplist *sub(maplist *ml, const char *key) {
    mlentry *e = ml ? ml_get_entry_by_key(ml, key) : nullptr;
    return e && e_is_maplist(e) ? static_cast<maplist *>(e_get_value(e)) : nullptr;
}

// Fills the type code and the four flag bytes. mod is the key prefix: "Mod" for arguments, "RTMod"
// for a function's result. dflt stands in for a missing code only; missing flags are 0.
void type_of(maplist *ml, CMPSTRMEMD &d, const char *code, const char *mod, int32_t dflt) {
    d.code = num(ml, code, dflt);
    // The keys are mod followed by one digit ("Mod0".."Mod3"), made without
    // a formatting call: this runs for every argument of every package.
    char key[16];
    // Room is needed for the digit and the terminator, so a prefix of up to 14 characters fits.
    // For "RTMod" n is 5: key[5] takes the digit and key[6] stays the terminator through the loop.
    const size_t n = std::strlen(mod);
    if (n + 2 > sizeof key) return;
    std::memcpy(key, mod, n);
    key[n + 1] = '\0';
    for (int i = 0; i < 4; i++) {
        key[n] = static_cast<char>('0' + i);
        d.flags[i] = static_cast<uint8_t>(num(ml, key, 0));
    }
    // A third pointer level stands only on a second: a damaged Mod2 cannot
    // make a value or a plain pointer read as a pointer of another level.
    if (!(d.flags[0] & 0x10)) d.flags[2] &= static_cast<uint8_t>(~CMPSTR_PTR3);
}

// Arguments of a declaration from a list of "Argument" lists; continuation
// records go on after the last one stored.  More than the declaration
// counts damages the package.
int read_arguments(Reader &r, EFNDECL *d, maplist *list) {
    if (!list) return 0;
    // The array is made once, for the full declared count, so continuation records can fill it
    // later without moving it. With a count of 0 it stays null, and the first argument that
    // arrives is refused below.
    if (!d->args && d->count > 0) {
        d->args = static_cast<EFNARG *>(r.pool->alloc(r.pool, sizeof(EFNARG) * static_cast<size_t>(d->count), QK_ZEROFILL));
        if (!d->args) return kNoMem;
        // The links run through all declared entries, also those not filled yet: a count of 3
        // gives args[0], args[1], args[2], null. A walk along next must therefore also stop at
        // filled, as params in efnreg.cpp does.
        for (int32_t i = 0; i + 1 < d->count; i++) d->args[i].next = &d->args[i + 1];
    }
    const int32_t n = ml_get_size(list);
    for (int32_t i = 0; i < n; i++) {
        mlentry *e = ml_get_entry_by_index(list, i);
        if (!e_is_maplist(e)) continue;
        // filled carries over from earlier records. With a count of 3 and two arguments stored, a
        // continuation record may bring one more; a second one stops here, before it would write
        // past the array.
        if (d->filled >= d->count) {
            r.why = "more arguments than declared for " + std::string(d->name.text ? d->name.text : "");
            return 1;
        }
        auto *a = static_cast<maplist *>(e_get_value(e));
        EFNARG &g = d->args[d->filled];
        bool has = false;
        // Eight blanks replace a label or name that is missing; one that is present but empty
        // stays empty.
        std::string_view label = str(a, "Label", &has);
        if (!r.copy(g.label, has ? label : "        ")) return 1;
        std::string_view name = str(a, "ArgName", &has);
        if (!r.copy(g.name, has ? name : "        ")) return 1;
        type_of(a, g.type, "ArgCode", "Mod", 0);
        g.type.dim1 = num(a, "Dim1", 0);
        g.type.dim2 = num(a, "Dim2", 0);
        // Without a StrName entry sname stays null, which differs from an empty structure name.
        std::string_view sn = str(a, "StrName", &has);
        if (has) {
            g.type.sname = r.make<CMPSTRNAME>();
            if (!g.type.sname || !r.copy(*g.type.sname, sn)) return kNoMem;
        }
        g.value = num(a, "Value", 0);
        d->filled++;
    }
    return 0;
}

// Collects the text entries of a list into a pool array. A null list leaves out and count as they
// were, which is null and 0 in a new declaration.
int read_lines(Reader &r, maplist *list, const char *key, CMPSTRNAME **out, int32_t *count) {
    if (!list) return 0;
    // n only sizes the array, with at least one slot; the count handed back is the number of texts
    // stored. Five entries of which one is a list give 4.
    const int32_t n = ml_get_size(list);
    *out = static_cast<CMPSTRNAME *>(r.pool->alloc(r.pool, sizeof(CMPSTRNAME) * static_cast<size_t>(n > 0 ? n : 1), QK_ZEROFILL));
    if (!*out) return kNoMem;
    int32_t k = 0;
    for (int32_t i = 0; i < n; i++) {
        mlentry *e = ml_get_entry_by_index(list, i);
        if (!e_is_string(e) && !e_is_varstring(e)) continue;
        if (!r.copy((*out)[k], entrytext(e))) return kNoMem;
        k++;
    }
    (void)key;
    *count = k;
    return 0;
}

// Records skipped this way are dropped without an error. The continuation kinds ask this before
// they look for their declaration, since under a demo header that declaration was never made.
bool skipped(Reader &r) { return r.st->skip || (r.p.hdr && r.p.hdr->demo); }

// The new declaration is tied to the current header but is on no list yet; the caller links it
// once its record was read in full.
int new_decl(Reader &r, std::string_view name, EFNDECL **out) {
    auto *d = r.make<EFNDECL>();
    if (!d || !r.copy(d->name, name)) return kNoMem;
    d->hdr = r.p.hdr;
    *out = d;
    return 0;
}

// Handles one record by its kind. Returns 0, 1 with r.why set for most kinds of damage, or kNoMem.
// number serves only the double missing value, and raw only ExternCSrcCode, which comes with a
// null v.
int record(Reader &r, std::string_view kind, std::string_view name, double number, maplist *v, std::string_view raw) {
    Pending &p = r.p;
    const bool needhdr = kind != "ProtoHeader";
    // The branches for these kinds use p.hdr, some without testing it again. A kind not known here
    // passes even without a header and is ignored at the end.
    if (needhdr && !p.hdr &&
        (kind == "Function" || kind == "Struct" || kind == "Enum" || kind == "Mapmiss" || kind == "Link" ||
         kind == "IncLibs" || kind == "Define" || kind == "Typedef" || kind == "Parameters" ||
         kind == "ExternCSrc" || kind == "ExternCSrcCode" || kind == "Elements" || kind == "Values")) {
        r.why = "a " + std::string(kind) + " record before the package header";
        return 1;
    }
    if (kind == "ProtoHeader") {
        auto *h = r.make<EFNHDR>();
        if (!h) return kNoMem;
        h->pkg = p.pkg;
        h->version = static_cast<int16_t>(num(v, "Version", 0));
        h->stdcall = static_cast<int16_t>(num(v, "StdCall", 0));
        h->threadsafe = static_cast<int16_t>(num(v, "ThreadSafe", 0));
        h->nosignals = static_cast<int16_t>(num(v, "NoSignals", 0));
        h->demo = static_cast<int16_t>(num(v, "Demo", 0));
        // Eight bytes padded with blanks and no terminator, of which at most five come from the
        // stream: "mathlib" becomes "MATHL" and three blanks. A demo header keeps all blanks.
        std::memset(h->regname, ' ', 8);
        if (!h->demo) {
            std::string_view reg = str(v, "Regname");
            for (size_t i = 0; i < reg.size() && i < 5; i++)
                h->regname[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(reg[i])));
        }
        // Headers stay in stream order; the newest becomes the current one for the records that
        // follow.
        if (p.pkg->last) p.pkg->last->next = h;
        else p.pkg->first = h;
        p.pkg->last = h;
        p.hdr = h;
        return 0;
    }
    if (kind == "Mapmiss") {
        if (skipped(r)) return 0;
        EFNMAP &m = p.hdr->map;
        // Stores an integer missing value and sets its flag only when the value is not 0. A key
        // that is absent reads as 0 and so leaves both the slot and the flag alone.
        auto take = [&](const char *key, uint32_t flag, auto &slot) {
            int64_t x = 0;
            mlread_long(v, key, &x, 0);
            if (x != 0) {
                slot = static_cast<std::remove_reference_t<decltype(slot)>>(x);
                m.flags |= flag;
            }
        };
        take("ShrtMiss", EFN_MISS_SHORT, m.shrt);
        take("UShrtMiss", EFN_MISS_USHORT, m.ushrt);
        take("IntMiss", EFN_MISS_INT, m.intv);
        take("UIntMiss", EFN_MISS_UINT, m.uintv);
        take("LongMiss", EFN_MISS_LONG, m.longv);
        take("ULongMiss", EFN_MISS_ULONG, m.ulongv);
        bool has = false;
        // The value itself comes from the record's binary number field; the DblMiss entry only
        // tells that there is one. Unlike the integers above, a double of 0 can therefore be set.
        if (ml_get_entry_by_key(v, "DblMiss") && e_get_datatype(ml_get_entry_by_key(v, "DblMiss")) != ML_NONE) {
            m.dbl = number;
            m.flags |= EFN_MISS_DOUBLE;
        }
        (void)has;
        // For pointers only the presence of the entry counts; no value is kept.
        mlentry *pe = ml_get_entry_by_key(v, "PtrMiss");
        if (pe && e_get_datatype(pe) != ML_NONE) m.flags |= EFN_MISS_PTR;
        return 0;
    }
    if (kind == "Link" || kind == "IncLibs") {
        // Tests the demo flag directly and not through skipped(), so st->skip does not drop the
        // links. A header of version 0 gets none.
        if (p.hdr->demo || p.hdr->version == 0) return 0;
        const int32_t n = v ? ml_get_size(v) : 0;
        if (n <= 0) return 0;
        auto *links = static_cast<EFNLINK *>(r.pool->alloc(r.pool, sizeof(EFNLINK) * static_cast<size_t>(n), QK_ZEROFILL));
        if (!links) return kNoMem;
        int32_t k = 0;
        for (int32_t i = 0; i < n; i++) {
            mlentry *e = ml_get_entry_by_index(v, i);
            if (!e_is_maplist(e)) continue;
            auto *l = static_cast<maplist *>(e_get_value(e));
            bool has = false;
            std::string_view mod = str(l, "Modname", &has);
            // A list without a Modname still takes a slot, with an empty name that loadModules
            // passes over.
            if (has && !r.copy(links[k].name, mod)) return kNoMem;
            links[k].nounload = static_cast<int16_t>(num(l, "NoUnload", 0));
            k++;
        }
        p.hdr->links = links;
        p.hdr->nlinks = k;
        // The modules are loaded once the whole package has been read
        // (loadModules): loading runs the module's own code, and a package
        // refused as damaged further on must not have run any.
        return 0;
    }
    if (kind == "Function") {
        if (skipped(r)) return 0;
        if (name.empty()) {
            r.why = "a function record without a name";
            return 1;
        }
        EFNDECL *d = nullptr;
        if (int rc = new_decl(r, name, &d)) return rc;
        // Only the exact eight characters count, in any case: "_global_" matches, "_GLOBAL_X" does
        // not. Such a declaration goes on the globals list, which cmplib_registerCFuncs does not
        // walk, so it never becomes a callable function.
        const bool global = name.size() == 8 && strncasecmp(name.data(), "_GLOBAL_", 8) == 0;
        bool has = false;
        std::string_view label = str(v, "Label", &has);
        if (!r.copy(d->label, has ? label : "        ")) return kNoMem;
        d->bridge = static_cast<uint8_t>(num(v, "Bridge", 0));
        type_of(v, d->rtype, "RetCode", "RTMod", 2);
        std::string_view sn = str(v, "StrName", &has);
        if (has) {
            d->rtype.sname = r.make<CMPSTRNAME>();
            if (!d->rtype.sname || !r.copy(*d->rtype.sname, sn)) return kNoMem;
        }
        if (int rc = read_lines(r, sub(v, "Prototype"), "SrcCode", &d->proto, &d->nproto)) return rc;
        maplist *params = sub(v, "Parameters");
        // NumParms may be larger than the list in this record; the rest then comes in Parameters
        // records. With NumParms 12 and 10 entries here, two more may follow. Without NumParms the
        // list's own size is the limit and nothing can follow.
        d->count = num(v, "NumParms", params ? ml_get_size(params) : 0);
        // The count sizes the argument array, so it is checked before read_arguments allocates:
        // 800 passes, 801 or -1 damages the package.
        if (d->count < 0 || d->count > 800) {
            r.why = "a parameter count out of range for " + std::string(name);
            return 1;
        }
        if (int rc = read_arguments(r, d, params)) return rc;
        if (global) {
            // Both lists grow at the front, which lets the ExternCSrc branch find the latest
            // declaration at the head.
            d->next = p.globals;
            p.globals = d;
        } else {
            d->next = p.funcs;
            p.funcs = d;
        }
        p.curlist = d;
        return 0;
    }
    if (kind == "Parameters") {
        if (skipped(r)) return 0;
        if (!p.curlist) {
            r.why = "parameters without a function";
            return 1;
        }
        return read_arguments(r, p.curlist, v);
    }
    if (kind == "Struct" || kind == "Enum") {
        if (skipped(r)) return 0;
        const bool isstruct = kind == "Struct";
        // The Name entry in the value goes before the record's own name field, which is only the
        // fallback.
        std::string_view sname = str(v, "Name");
        if (sname.empty()) sname = name;
        EFNDECL *d = nullptr;
        if (int rc = new_decl(r, sname, &d)) return rc;
        bool has = false;
        std::string_view label = str(v, "Label", &has);
        if (has && !r.copy(d->label, label)) return kNoMem;
        maplist *items = sub(v, isstruct ? "Elements" : "Values");
        d->count = num(v, isstruct ? "NumElems" : "NumValues", items ? ml_get_size(items) : 0);
        if (d->count < 0 || d->count > 100000) {
            r.why = "a member count out of range for " + std::string(sname);
            return 1;
        }
        // proto and nproto hold the prototype lines of a function; for a structure they hold its
        // text lines.
        if (isstruct) {
            d->strnum = num(v, "StrNum", 0);
            if (int rc = read_lines(r, sub(v, "StrText"), "StrLine", &d->proto, &d->nproto)) return rc;
        }
        if (int rc = read_arguments(r, d, items)) return rc;
        // References to the chosen list let one append serve both kinds. Setting the tail also
        // makes d the declaration that later Elements or Values records extend.
        EFNDECL *&head = isstruct ? p.structs : p.enums;
        EFNDECL *&tail = isstruct ? p.structslast : p.enumslast;
        if (tail) tail->next = d;
        else head = d;
        tail = d;
        return 0;
    }
    if (kind == "Elements" || kind == "Values") {
        if (skipped(r)) return 0;
        EFNDECL *d = kind == "Elements" ? p.structslast : p.enumslast;
        if (!d) {
            r.why = "members without their declaration";
            return 1;
        }
        return read_arguments(r, d, v);
    }
    if (kind == "Define") {
        // A define without a name is ignored, while a function without one damages the package.
        if (skipped(r) || name.empty()) return 0;
        auto *d = r.make<EFNDEFINE>();
        if (!d || !r.copy(d->name, name)) return kNoMem;
        d->type = num(v, "DefType", 1);
        // Type 1, also taken when DefType is missing, keeps the value as a number; the other types
        // keep it as text.
        if (d->type == 1) {
            mlread_double(v, "DefValue", &d->num, 0);
        } else if (!r.copy(d->text, str(v, "DefValue"))) {
            return kNoMem;
        }
        if (p.defineslast) p.defineslast->next = d;
        else p.defines = d;
        p.defineslast = d;
        return 0;
    }
    if (kind == "Typedef") {
        if (skipped(r) || name.empty()) return 0;
        auto *t = r.make<EFNTYPEDEF>();
        if (!t || !r.copy(t->name, name)) return kNoMem;
        t->type = num(v, "TDefType", 0);
        for (int i = 0; i < 4; i++) {
            char key[16];
            std::snprintf(key, sizeof key, "TDefMod%d", i);
            t->mod[i] = static_cast<uint8_t>(num(v, key, 0));
        }
        // TDefValue is kept only for a typedef of a structure; for other types value stays empty.
        if (t->type == EFN_STRUCT && !r.copy(t->value, str(v, "TDefValue"))) return kNoMem;
        if (p.typedefslast) p.typedefslast->next = t;
        else p.typedefs = t;
        p.typedefslast = t;
        return 0;
    }
    if (kind == "ExternCSrc" || kind == "ExternCSrcCode") {
        if (skipped(r) || name.empty()) return 0;
        // ExternCSrcCode brings the source as the bytes of the stream, ExternCSrc as an entry of
        // the parsed value.
        std::string_view text = kind == "ExternCSrcCode" ? raw : str(v, "SrcCode");
        // The most recent function of that name from the same registration,
        // else the most recent _GLOBAL_ declaration of it.
        auto owner = [&](EFNDECL *list) -> EFNDECL * {
            // Only the head of the list is compared, so source records have to come before the
            // next declaration on that list. The registration name must agree in all eight bytes
            // and the function name in full length, ignoring case.
            EFNDECL *d = list;
            if (d && d->hdr && std::memcmp(d->hdr->regname, p.hdr->regname, 8) == 0 &&
                static_cast<size_t>(d->name.len) == name.size() && strncasecmp(d->name.text, name.data(), name.size()) == 0)
                return d;
            return nullptr;
        };
        EFNDECL *d = owner(p.funcs);
        if (!d) d = owner(p.globals);
        // Source without an owner, or without text, is dropped and does not damage the package.
        if (!d || text.empty()) return 0;
        auto *l = r.make<EFNLINE>();
        if (!l || !r.copy(l->text, text)) return kNoMem;
        // Each record adds one piece at the end, so the source keeps the order of the stream.
        if (d->srclast) d->srclast->next = l;
        else d->src = l;
        d->srclast = l;
        p.hassource = true;
        return 0;
    }
    return 0;  // other kinds carry nothing for this reader
}

// One text field: a 64-bit length and the bytes.
bool field(EFNSTREAM *s, std::string_view &out, size_t max) {
    // On false the position may already be past the length, so the caller has to give up the
    // stream and not try again.
    int64_t n = 0;
    if (s->size - s->pos < 8) return false;
    // Copied and not read through a pointer, as the position need not be aligned.
    std::memcpy(&n, s->data + s->pos, 8);
    s->pos += 8;
    // n is compared with what is left and never added to pos first, so a huge length cannot
    // overflow. With size 20 and pos 8, 12 passes and 13 fails. A max of 0 means no limit of its
    // own.
    if (n < 0 || n > s->size - s->pos || (max && static_cast<uint64_t>(n) > max)) return false;
    // The view points into the stream itself, so the stream's bytes must stay in place while the
    // record is handled.
    out = std::string_view(reinterpret_cast<const char *>(s->data + s->pos), static_cast<size_t>(n));
    s->pos += n;
    return true;
}

// The message names the package as it was given: an imported store's whole
// path, not the 32 characters its registered name keeps.
void damaged(GCMP *ctx, const QKChar *wname, int64_t namelen, const std::string &why) {
    if (!ctx || !ctx->errjnl) return;
    const std::string pkg = qk_wide_to_utf8(wname, static_cast<size_t>(namelen));
    static const char32_t kFmt[] = U"%1zThe prototype package %.*hS is damaged (%.*hS) and is not used.";
    qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(kFmt),
                    std::char_traits<char32_t>::length(kFmt), static_cast<int64_t>(pkg.size()), pkg.data(),
                    static_cast<int64_t>(why.size()), why.data());
}

// The LINK modules of a package read whole.  A module that cannot be
// loaded is reported; its functions are refused when a program calls them.
void loadModules(GCMP *ctx, EFNSTATE *st, const EFNPKG *pkg) {
    if (st->noload) return;
    for (EFNHDR *h = pkg ? pkg->first : nullptr; h; h = h->next)
        for (int32_t i = 0; i < h->nlinks; i++)
            if (h->links[i].name.len > 0) efn_loadModule(ctx, st, h, &h->links[i]);
}

// The pending records join the state.
void commit(EFNSTATE *st, Pending &p) {
    // Functions and _GLOBAL_ declarations stay newest first.
    auto prepend = [](EFNDECL *&head, EFNDECL *&first, EFNDECL *list) {
        // For a state list F2, F1 and a package list F4, F3 the result is F4, F3, F2, F1.
        if (!list) return;
        EFNDECL *last = list;
        while (last->next) last = last->next;
        // first is the oldest declaration, the end of the list. It is set once, when the state's
        // list was still empty, and stays while newer ones go in front.
        if (!first) first = last;
        last->next = head;
        head = list;
    };
    prepend(st->funcs, st->funcsfirst, p.funcs);
    prepend(st->globals, st->globalsfirst, p.globals);
    auto append = [](auto *&head, auto *&tail, auto *list, auto *last) {
        // Structures, enums, defines, typedefs and packages keep the order they were read in. A
        // package without any of a kind must not touch the tail, hence the early return.
        if (!list) return;
        if (tail) tail->next = list;
        else head = list;
        tail = last;
    };
    append(st->structs, st->structslast, p.structs, p.structslast);
    append(st->enums, st->enumslast, p.enums, p.enumslast);
    append(st->defines, st->defineslast, p.defines, p.defineslast);
    append(st->typedefs, st->typedefslast, p.typedefs, p.typedefslast);
    // The package joins even if it declared nothing, which is how efnXmlItemFrom knows it on a
    // second read.
    append(st->pkgs, st->pkgslast, p.pkg, p.pkg);
    if (p.hassource) st->hassource = 1;
}

}  // namespace

extern "C" {

// One state per compiler, made at the first call and kept in ctx->pgm.efnrec; a pool given later
// is ignored. Without a pool the one of the owning QKCMP is used, and null is returned when there
// is none.
EFNSTATE *efn_state(GCMP *ctx, QKPool *pool) {
    if (!ctx) return nullptr;
    if (auto *st = static_cast<EFNSTATE *>(ctx->pgm.efnrec)) return st;
    if (!pool && ctx->owner) pool = static_cast<QKCMP *>(ctx->owner)->pool;
    if (!pool) return nullptr;
    auto *st = static_cast<EFNSTATE *>(pool->alloc(pool, sizeof(EFNSTATE), QK_ZEROFILL));
    if (!st) return nullptr;
    st->pool = pool;
    st->poolword = pool;
    st->ctx = ctx;
    ctx->pgm.efnrec = st;
    return st;
}

int efnXmlItem(GCMP *ctx, EFNSTATE *st, const QKChar *wname, int64_t namelen, EFNSTREAM *stream) {
    return efnXmlItemFrom(ctx, st, "", wname, namelen, stream);
}

// Reads records up to the end of the stream and joins them to the state only if all were good.
// Returns 0, 1 for bad arguments or damage, or kNoMem.
int efnXmlItemFrom(GCMP *ctx, EFNSTATE *st, const char *origin, const QKChar *wname, int64_t namelen,
                   EFNSTREAM *stream) {
    if (!st || !st->pool || !stream || namelen < 0 || (namelen > 0 && !wname)) return 1;
    // All 48 bytes are compared and copied later, so the rest must be zero. At most 47 characters
    // of origin are taken, in upper case.
    char from[48] = {0};
    for (size_t i = 0; origin && origin[i] && i + 1 < sizeof from; i++)
        from[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(origin[i])));
    std::string name;
    for (int64_t i = 0; i < namelen && i < 32; i++) {
        const QKChar c = wname[i];
        if (c == 0 || c > 0x7F) break;  // package names are letters, digits and underscores
        name += static_cast<char>(c);
    }
    // The same name, ignoring case, from the same origin is read once. This returns before the
    // stream is touched, so its position does not move.
    for (EFNPKG *k = st->pkgs; k; k = k->next)
        if (static_cast<size_t>(k->namelen) == name.size() && strncasecmp(k->name, name.data(), name.size()) == 0 &&
            std::memcmp(k->origin, from, sizeof from) == 0)
            return 0;
    Reader r{ctx, st, st->pool, {}, name, {}};
    r.p.pkg = r.make<EFNPKG>();
    if (!r.p.pkg) return kNoMem;
    std::memcpy(r.p.pkg->kind, "_PROTXML", 8);
    r.p.pkg->namelen = static_cast<int16_t>(name.size());
    std::memcpy(r.p.pkg->origin, from, sizeof from);
    std::memcpy(r.p.pkg->name, name.data(), name.size());
    // One parser serves all records and is reset before each parse. Errors inside the loop use
    // break and not return, so that the parser is deleted on every way out.
    MLPARSER *parser = init_xml_parser(st->pool, 0);
    if (!parser) return kNoMem;
    int rc = 0;
    // A record is four text fields, an 8-byte number and the value text. With a length of 8 bytes
    // before each text, even empty texts take 5 * 8 + 8 = 48 bytes.
    while (stream->pos < stream->size) {
        std::string_view f[4], value;
        double number = 0;
        bool ok = true;
        for (int i = 0; i < 4 && ok; i++) ok = field(stream, f[i], kFieldMax[i]);
        if (ok && stream->size - stream->pos >= 8) {
            std::memcpy(&number, stream->data + stream->pos, 8);
            stream->pos += 8;
        } else {
            ok = false;
        }
        if (ok) ok = field(stream, value, 0);
        if (!ok) {
            r.why = "a record cut short or a field longer than its size";
            rc = 1;
            break;
        }
        const std::string_view type = f[1];
        maplist *v = nullptr;
        std::string_view kind;
        // This value is source text and not XML, so it skips the parse; its kind comes from the
        // type field and v stays null.
        if (type == "ExternCSrcCode") {
            kind = type;
        } else {
            // The value is a piece of the stream, with no end mark: an empty
            // one is refused here, as the parse would measure it as a C text.
            maplist *ml = nullptr;
            if (!value.empty()) {
                reset_xml_parser(parser);
                ml = xml2ml(value.data(), static_cast<int64_t>(value.size()), nullptr, parser);
            }
            // The first entry of the parse is the record: its key gives the kind and its list the
            // values.
            mlentry *e = ml ? ml_get_entry_by_index(ml, 0) : nullptr;
            if (!e || !e_is_maplist(e)) {
                r.why = "a record value that is not well-formed";
                rc = 1;
                break;
            }
            varstring *k = e_get_key(e);
            kind = k && k->text ? std::string_view(k->text, k->length) : std::string_view();
            v = static_cast<maplist *>(e_get_value(e));
        }
        rc = record(r, kind, f[3], number, v, value);
        if (rc) break;
    }
    delete_xml_parser(parser);
    // Only here does the package become visible. After a failure the pending records are on none
    // of the state's lists and no module was loaded.
    if (rc == 0) {
        commit(st, r.p);
        loadModules(ctx, st, r.p.pkg);
    } else if (rc == 1) {
        // The general text covers a failure that set no reason.
        damaged(ctx, wname, namelen, r.why.empty() ? std::string("unreadable record") : r.why);
    }
    return rc;
}

}  // extern "C"
