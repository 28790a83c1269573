// Maplist XML reader: the event handlers that build maplists, and the typed readers.
#include "base/mlxml.h"

#include <math.h>
#include <string.h>

#include <bit>
#include <string>
#include <string_view>

#include "base/client/qkclient.h"
#include "qkpoolflags.h"

namespace {

constexpr std::u32string_view kExtName = U"qkexml";
constexpr std::u32string_view kSessionCeiItem = U"QKNLS.RLX_SESSION_CEI";
constexpr int32_t kByteTextCei = QK_CEI_KAV;  // character data arrives in encoding 62
// Up to 2^53 a double holds each whole number exactly; mlread_long and mlread_ulong use it as
// their bound, so a value rounded beyond that is not taken for an exact integer.
constexpr double kTwo53 = 9007199254740992.0;
constexpr int kMaxMissingCode = 28;

// The cast works because handlers is the first member of MLPARSER, so both have the same address.
// Moving that member would break each callback.
MLPARSER *parserOf(QKXmlHandlers *h) { return reinterpret_cast<MLPARSER *>(h); }

mlentry *lastEntry(maplist *ml) {
    int32_t n = ml_get_size(ml);
    return n > 0 ? l_get_entry_by_index(ml->list, n - 1) : nullptr;
}

// Null for a null entry or one of another type, so a walk can stop there without a check of its
// own.
maplist *nestedOf(mlentry *e) { return e && e->type == ML_MAPLIST ? (maplist *)e->value[0] : nullptr; }

// The list that events at the current depth go into.  For a start event, an
// empty list reached just after an empty-element start gives way to its
// parent (the root at depth 0).
maplist *currentList(MLXMLSTATE *st, bool forStart) {
    // No stack of open lists is kept: the walk starts at the root and follows the last entry of
    // each list depth times, since an open L is the last entry of its parent. At depth 2 that is
    // the last entry of root's last entry. A depth of 0 or -1 gives the root.
    maplist *ml = st->root;
    maplist *parent = nullptr;
    for (int64_t i = 0; i < st->depth && ml; i++) {
        maplist *next = nestedOf(lastEntry(ml));
        if (!next) break;
        parent = ml;
        ml = next;
    }
    if (forStart && ml && ml_get_size(ml) == 0 && st->empty) ml = parent ? parent : st->root;
    return ml;
}

char *copyBytes(QKPool *pool, const char *s, size_t n) {
    // One byte more than n is taken for the NUL, so n of 0 gives an empty string and null means
    // that the pool had no memory.
    char *p = (char *)pool->alloc(pool, n + 1, 0);
    if (!p) return nullptr;
    if (n) memcpy(p, s, n);
    p[n] = 0;
    return p;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "." is the ordinary missing value; "." and a code 1-28 a special one.
bool missingText(std::string_view t, double *out) {
    // A leading point followed by one or two digits is taken as a code: ".5" is missing code 5,
    // while "0.5" is a number. ".0" and ".29" are outside 1-28, so they return false and go on to
    // the number reader.
    if (t.empty() || t[0] != '.') return false;
    if (t.size() == 1) {
        *out = mlx_missing_of_code(2);
        return true;
    }
    if (t.size() > 3) return false;
    int code = 0;
    for (char c : t.substr(1)) {
        if (c < '0' || c > '9') return false;
        code = code * 10 + (c - '0');
    }
    if (code < 1 || code > kMaxMissingCode) return false;
    *out = mlx_missing_of_code(code);
    return true;
}

QKStatus readNumber(MLXMLSTATE *st, std::string_view t, double *out) {
    while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
    // The missing forms are tried before the number reader gets the text, because ".7" could also
    // be read as a fraction.
    if (missingText(t, out)) return QK_OK;
    if (t.empty()) return QK_E_BADDIGIT;
    // The writers print doubles with 99 decimals, so the wide copy is sized
    // to the text rather than to a fixed buffer.
    std::u32string wide(t.size() + 1, U'\0');
    size_t written = 0;
    // The room passed and the count returned are in bytes, hence the multiplication here and the
    // division by sizeof(QKChar) below.
    QKStatus s = st->decoder->convert(st->decoder, t.data(), t.size(), wide.data(),
                                      wide.size() * sizeof(QKChar), &written, nullptr);
    if (s != QK_OK) return QK_E_BADDIGIT;
    double d = 0;
    if (st->number->toDouble(st->number, &d, wide.data(), written / sizeof(QKChar), nullptr) != QK_OK)
        return QK_E_BADDIGIT;
    *out = d;
    return QK_OK;
}

QKStatus onStart(QKXmlHandlers *h, const char *name, size_t namelen, int empty, const QKXmlAttr *attrs,
                 size_t nattrs) {
    MLPARSER *p = parserOf(h);
    MLXMLSTATE *st = p->state;
    // The list must be found before st->empty is overwritten: currentList needs the flag of the
    // previous start event, not of this one.
    maplist *cur = currentList(st, true);
    st->empty = empty ? 1 : 0;
    const char *key = "";
    size_t keylen = 0;
    for (size_t i = 0; i < nattrs; i++) {
        std::string_view an(attrs[i].name, attrs[i].namelen);
        if (an == "xmlns:xsi") return QK_OK;
        if (!an.empty() && an[0] == 'n') {
            key = attrs[i].value;
            keylen = attrs[i].valuelen;
        }
    }
    // Without an attribute beginning with n, keylen is still 0 and the entry gets the empty key.
    char *k = copyBytes(p->allocpool, key, keylen);
    if (!k) return QK_E_NOMEM;
    // Cleared before the switch, so that text inside an element with another name is ignored by
    // onChars. S and N set the kind once their entry has been added.
    st->kind = MLX_KIND_NONE;
    if (!cur || namelen == 0) return cur ? QK_OK : QK_E_NOMEM;
    varstring vkey{keylen, keylen, k};
    switch (name[0]) {
    case 'S':
        // The entry is added now without a value and onChars fills it in, so an element that gets
        // no text still leaves its key in the list.
        if (st->vsmode) {
            varstring none{0, 0, nullptr};
            if (!ml_add_varstring_v(cur, &vkey, &none)) return QK_E_NOMEM;
        } else if (!ml_add_string_v(cur, &vkey, nullptr)) {
            return QK_E_NOMEM;
        }
        st->kind = MLX_KIND_STRING;
        break;
    case 'N':
        // The number starts out missing, so an N element without text reads as a missing value and
        // not as 0.
        if (!ml_add_number_v(cur, &vkey, ml_missing_number())) return QK_E_NOMEM;
        st->kind = MLX_KIND_NUMBER;
        break;
    case 'L': {
        if (st->depth == -1) {  // the element stands for the root maplist
            st->depth = 0;
            break;
        }
        maplist *nested = ml_create(p->allocpool);
        if (!nested || !ml_add_maplist_v(cur, &vkey, nested)) return QK_E_NOMEM;
        // The depth goes up after the nested list has been added, as currentList reaches it
        // through the last entry of cur. An empty-element L can hold no entries, so its level is
        // not entered.
        if (!empty) st->depth++;
        break;
    }
    default:
        break;
    }
    return QK_OK;
}

QKStatus onChars(QKXmlHandlers *h, const char *text, size_t len) {
    MLPARSER *p = parserOf(h);
    MLXMLSTATE *st = p->state;
    int32_t kind = st->kind;
    // Only the first run after a start counts for a number; a string's later
    // runs (a text the writer split over two CDATA sections) are appended.
    if (kind != MLX_KIND_STRING) st->kind = MLX_KIND_NONE;
    if (kind == MLX_KIND_NONE) return QK_OK;
    // The start event added its entry at the end of the current list, so the last entry is the one
    // this text belongs to.
    mlentry *e = lastEntry(currentList(st, false));
    if (!e) return QK_OK;
    if (kind == MLX_KIND_STRING) {
        if (e->type != ML_STRING && e->type != ML_VARSTRING) return QK_OK;
        char *v = nullptr;
        // For an empty-element S the value stays null and any text is dropped.
        if (!st->empty) {
            const char *had = nullptr;
            size_t hadlen = 0;
            if (e->type == ML_VARSTRING) {
                const varstring *o = e_get_vvalue(e);
                // A varying string carries its length; a plain one is measured with strlen. An
                // earlier run "abc" gives hadlen 3, and a new run "de" is then joined to it in a
                // fresh block of 6 bytes, the old block staying in the pool.
                if (o && o->text) had = o->text, hadlen = (size_t)o->length;
            } else if (const char *o = (const char *)e_get_value(e)) {
                had = o, hadlen = strlen(o);
            }
            if (had) {
                v = (char *)p->allocpool->alloc(p->allocpool, hadlen + len + 1, 0);
                if (!v) return QK_E_NOMEM;
                memcpy(v, had, hadlen);
                if (len) memcpy(v + hadlen, text, len);
                v[hadlen + len] = 0;
                // From here on len is the length of the joined text, 5 in that case, which the
                // varying string below records together with a size of 6.
                len += hadlen;
            } else {
                v = copyBytes(p->allocpool, text, len);
                if (!v) return QK_E_NOMEM;
            }
        }
        if (e->type == ML_VARSTRING) {
            varstring vs{v ? len + 1 : 0, v ? len : 0, v};
            e_set_vvalue(e, &vs);
        } else {
            e_set_value(e, v);
        }
        return QK_OK;
    }
    // A number: an empty-element N keeps its missing value.
    if (e->type != ML_NUMBER || st->empty) return QK_OK;
    double d;
    QKStatus s = readNumber(st, std::string_view(text, len), &d);
    // A bad number is handed back as the handler's status, and the entry keeps its missing value.
    // Text of blanks alone counts as bad, unlike an element with no text at all.
    if (s != QK_OK) return s;
    e_set_dvalue(e, d);
    return QK_OK;
}

QKStatus onEnd(QKXmlHandlers *h, const char *name, size_t namelen) {
    MLXMLSTATE *st = parserOf(h)->state;
    if (namelen == 0) return QK_OK;
    char c = name[0];
    // Closing an L at depth 0 leaves -1, the value by which onStart recognises an L that stands
    // for the root.
    if (c == 'L') st->depth--;
    // Without this, the line break between a closed S and the next element would be appended to
    // the string, since onChars keeps the string kind across runs.
    if (c == 'L' || c == 'N' || c == 'S') st->kind = MLX_KIND_NONE;
    return QK_OK;
}

QKStatus sessionCei(QKHandle *h, QKNls *nls, int32_t *cei) {
    QKStatus s = nls->sessionEncoding(nls, cei);
    // Only the answer that no session encoding is set leads on to the kernel's named value;
    // success and other errors go straight back to the caller.
    if (s != QK_E_NOSESSIONCEI) return s;
    int64_t v = 0;
    size_t size = sizeof v;
    s = h->nameValueGet ? h->nameValueGet(h, kSessionCeiItem.data(), kSessionCeiItem.size(), QK_NV_INT, &v, &size)
                        : QK_E_NOTSUPPORTED;
    if (s == QK_OK) *cei = (int32_t)v;
    return s;
}

// Reads one value for a typed reader: the entry's number, NaN when the key
// is absent or not a number.
double numberAt(maplist *ml, const char *key) {
    mlentry *e = ml_get_entry_by_key(ml, key);
    return e && e->type == ML_NUMBER ? e_get_dvalue(e) : NAN;
}

template <class T>
void readRanged(maplist *ml, const char *key, T *out, T dflt, double lo, double hi) {
    if (!out) return;
    // The range is tested on the double, because converting a double that does not fit the integer
    // type is undefined. Values outside get the default and are not clamped. With mlread_short 3.9
    // gives 3, but 32767.5 gives the default, as the test comes before the truncation. Missing
    // values are NaN and get the default too.
    double d = numberAt(ml, key);
    *out = (!isnan(d) && d >= lo && d <= hi) ? (T)trunc(d) : dflt;
}

const char *textAt(maplist *ml, const char *key) {
    mlentry *e = ml_get_entry_by_key(ml, key);
    // Varying strings are not accepted, so the string readers give the default for entries read
    // with vsmode 1. The pointer returned is the entry's own text, not a copy, and an empty string
    // counts as absent.
    if (!e || e->type != ML_STRING) return nullptr;
    const char *t = (const char *)e->value[0];
    return t && *t ? t : nullptr;
}

}  // namespace

extern "C" {

double mlx_missing_of_code(int code) {
    // Builds a NaN whose third byte from the top is 256 minus the code: code 2 gives 0xFE and the
    // bits FFFFFE0000000000, code 28 gives 0xE4. Because they are all NaN, the typed readers
    // recognise each of them with isnan.
    uint64_t bits = 0xFFFF000000000000ull | ((uint64_t)((256 - code) & 0xFF) << 40);
    return std::bit_cast<double>(bits);
}

void delete_xml_parser(MLPARSER *p) {
    if (!p) return;
    // Also takes a half-built record: init zero-fills it and each member is tested before it is
    // released. The caller's pool is kept in a local since the record itself is freed last.
    // Maplists read into mlpool go with that pool.
    QKPool *caller = p->callerpool;
    if (MLXMLSTATE *st = p->state) {
        if (st->number && st->number->release) st->number->release(st->number);
        if (st->decoder) st->decoder->release(st->decoder);
        caller->free(caller, st);
    }
    if (p->jnl) p->jnl->destroy(p->jnl);
    if (p->xparser) p->xparser->release(p->xparser);
    if (p->ext && p->ext->hdr.release) p->ext->hdr.release(p->ext);
    if (p->mlpool) p->mlpool->destroy(p->mlpool);
    caller->free(caller, p);
}

MLPARSER *init_xml_parser_enc(QKPool *pool, int32_t vsmode, int32_t enc) {
    QKHandle *h = Exported_QKHandle;
    if (!pool || !h) return nullptr;
    MLPARSER *p = (MLPARSER *)pool->alloc(pool, sizeof(MLPARSER), QK_ZEROFILL);
    if (!p) return nullptr;
    p->callerpool = pool;
    auto fail = [&]() -> MLPARSER * {
        delete_xml_parser(p);
        return nullptr;
    };
    p->state = (MLXMLSTATE *)pool->alloc(pool, sizeof(MLXMLSTATE), QK_ZEROFILL);
    if (!p->state) return fail();
    p->state->vsmode = vsmode;
    // The parser's own pool, emptied before every document: the parser is
    // used by one thread at a time, and so is its pool (no lock).
    QKPoolParams pp{};
    pp.size = sizeof pp;
    pp.flags = QK_POOL_ONETHREAD;
    p->mlpool = h->createPool(h, &pp, nullptr, U"MLUtils");
    if (!p->mlpool) return fail();
    // Results go to the parser's own pool unless parseOnce redirects them after this call.
    p->allocpool = p->mlpool;
    p->ext = (QKXmlInterface *)h->loadExtension(h, kExtName.data(), kExtName.size(), nullptr);
    if (!p->ext || !p->ext->createParser) return fail();
    p->handlers.chars = onChars;
    p->handlers.end = onEnd;
    p->handlers.start = onStart;
    QKNls *nls = h->nls;
    if (!nls) return fail();
    // A fixed locale keeps the decimal point the same whatever the session's locale is.
    p->state->number = nls->number(nls, "en_US", 5);
    // On failure the pointer is set to null, so that delete_xml_parser does not release something
    // that was not opened.
    if (nls->openTranscoder(nls, kByteTextCei, QK_CEI_QKCHAR, &p->state->decoder) != QK_OK) p->state->decoder = nullptr;
    if (!p->state->number || !p->state->decoder) return fail();
    int32_t cei = enc;
    if (cei < 1 && sessionCei(h, nls, &cei) != QK_OK) return fail();
    // The config points back into this record, which therefore must stay at its address for as
    // long as the parser lives.
    p->config = QKXmlConfig{cei, cei, &p->handlers};
    QKJournalParams jp{};
    jp.size = sizeof jp;
    p->jnl = h->createJournal(h, &jp, nullptr, U"TRNQIVXMLJRN");
    if (!p->jnl) return fail();
    // Created last, as it takes the config with the handlers and the journal made above.
    p->xparser = p->ext->createParser(p->ext, U"XML2MLParser", &p->config, p->jnl);
    if (!p->xparser) return fail();
    return p;
}

MLPARSER *init_xml_parser(QKPool *pool, int32_t vsmode) { return init_xml_parser_enc(pool, vsmode, 0); }

maplist *xml2ml(const char *text, int64_t len, maplist *ml, MLPARSER *p) {
    if (!text || !p || !p->xparser) return nullptr;
    if (len <= 0) len = (int64_t)strlen(text);
    if (!ml) ml = ml_create(p->allocpool);
    if (!ml) return nullptr;
    // Only the root is set here. Depth, kind and the empty flag carry over from the previous text,
    // so a reused parser needs reset_xml_parser between texts, above all after a failed one.
    p->state->root = ml;
    if (p->xparser->parse(p->xparser, text, (size_t)len) != QK_OK) return nullptr;
    return ml;
}

static maplist *parseOnce(const char *text, int64_t len, maplist *ml, int32_t vsmode) {
    // A maplist is required here, unlike in xml2ml, because its pool supplies both the parser and
    // the results.
    if (!text || !ml) return nullptr;
    MLPARSER *p = init_xml_parser(ml->pool, vsmode);
    if (!p) return nullptr;
    // Everything read goes into the maplist's own pool, so the parser and its
    // pool can go as soon as the text is read.
    p->allocpool = ml->pool;
    maplist *r = xml2ml(text, len, ml, p);
    delete_xml_parser(p);
    return r;
}

maplist *xml_to_ml(const char *text, int64_t len, maplist *ml) { return parseOnce(text, len, ml, 0); }
maplist *xml_to_ml_v(const char *text, int64_t len, maplist *ml) { return parseOnce(text, len, ml, 1); }

void reset_xml_parser(MLPARSER *p) {
    if (!p || !p->state) return;
    MLXMLSTATE *st = p->state;
    st->depth = 0;
    // The old root may lie in the pool emptied below, so the pointer is dropped. vsmode, the
    // decoder and the number reader are kept. Maplists read into that pool, and texts
    // mlread_string returned from them, are invalid afterwards.
    st->root = nullptr;
    st->kind = MLX_KIND_NONE;
    st->empty = 0;
    st->cleared[0] = st->cleared[1] = 0;
    if (p->mlpool) p->mlpool->empty(p->mlpool);
    // The XML parser itself starts afresh at every parse (with the same
    // handlers): resetting it here as well would do that work twice per
    // record read.
}

QKPool *get_xml_parser_pool(MLPARSER *p) { return p ? p->mlpool : nullptr; }

// ---- typed readers ------------------------------------------------------------

void mlread_double(maplist *ml, const char *key, double *out, double dflt) {
    if (!out) return;
    // No range is applied, but which missing code was stored is lost: each one becomes the
    // default.
    double d = numberAt(ml, key);
    *out = isnan(d) ? dflt : d;
}

void mlread_long(maplist *ml, const char *key, int64_t *out, int64_t dflt) {
    readRanged<int64_t>(ml, key, out, dflt, -kTwo53, kTwo53);
}
void mlread_ulong(maplist *ml, const char *key, uint64_t *out, uint64_t dflt) {
    readRanged<uint64_t>(ml, key, out, dflt, 0, kTwo53);
}
void mlread_int(maplist *ml, const char *key, int32_t *out, int32_t dflt) {
    readRanged<int32_t>(ml, key, out, dflt, -2147483648.0, 2147483647.0);
}
void mlread_uint(maplist *ml, const char *key, uint32_t *out, uint32_t dflt) {
    readRanged<uint32_t>(ml, key, out, dflt, 0, 4294967295.0);
}
void mlread_short(maplist *ml, const char *key, int16_t *out, int16_t dflt) {
    readRanged<int16_t>(ml, key, out, dflt, -32768, 32767);
}
void mlread_ushort(maplist *ml, const char *key, uint16_t *out, uint16_t dflt) {
    readRanged<uint16_t>(ml, key, out, dflt, 0, 65535);
}

void mlread_flag(maplist *ml, const char *key, uint8_t *out, uint8_t dflt) {
    if (!out) return;
    // Zero counts as not given and yields the default, as do negative values and those from 256
    // up; 255.9 is cut to 255.
    double d = numberAt(ml, key);
    *out = (!isnan(d) && d > 0 && d < 256) ? (uint8_t)d : dflt;
}

void mlread_boolean(maplist *ml, const char *key, int32_t *out, int32_t dflt) {
    if (!out) return;
    // The result is 0 or 1 even when the default is some other nonzero number; 0.5 gives 1.
    double d = numberAt(ml, key);
    *out = isnan(d) ? (dflt != 0) : (d != 0);
}

void mlread_string(maplist *ml, const char *key, const char **out, const char *dflt) {
    if (!out) return;
    const char *t = textAt(ml, key);
    *out = t ? t : dflt;
}

void mlread_char(maplist *ml, const char *key, char *out, char dflt) {
    if (!out) return;
    const char *t = textAt(ml, key);
    *out = t ? t[0] : dflt;
}

}  // extern "C"
