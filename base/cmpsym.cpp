// Symbol table and literals: lookup by name with the name-literal and
// numeric rules, definition with kind and type merging and its conflict
// messages, the per-kind chains, literals, initial values, run-time character
// values, removal, sorting and the object instance list.
#include "base/cmpsym.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpstr.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpname.h"
#include "base/cmpparserec.h"
#include "base/cmphash.h"
#include "base/cmpmixhash.h"
#include "base/cmpsttext.h"
#include "base/qkutf8.h"
#include "qknls.h"

// Services of subsystems built elsewhere, declared weak: null while not
// linked into the library.
extern "C" {
// The compile state of a user function's body (function record of the
// user-function subsystem); without it a function is looked up in the
// current state.
CMPSTATE *cmp_funcstate(void *func) __attribute__((weak));
// Release of a dictionary object's contents when its symbol is removed.
void cmpdnary_release(GCMP *ctx, CMPSYM *sym) __attribute__((weak));
}

namespace {

using sv = std::string_view;


// Eight bytes at once with their ASCII letters a-z upper-cased, every other
// byte as it is.  Each byte's low seven bits plus a bias set its top bit
// when the byte is at least 'a' (more than 'z'); no sum carries into the
// next byte, as the top bits are cleared first.
inline uint64_t upword(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ull, tops = 0x8080808080808080ull;
    const uint64_t low = w & ~tops;
    const uint64_t from_a = low + (0x80 - 'a') * ones;
    const uint64_t past_z = low + (0x80 - 'z' - 1) * ones;
    const uint64_t lower = from_a & ~past_z & ~w & tops;
    return w ^ (lower >> 2);  // 0x80 >> 2 is the case bit 0x20
}

// Reads n (8, 4 or 1) bytes at p as the low bytes of a word.
inline uint64_t loadn(const char *p, int n) {
    if (n == 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    if (n == 4) {
        uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    return (unsigned char)*p;
}

// Calls f(at, n) over a text of len bytes in pieces of n bytes that cover
// it: words of eight, the last of which may overlap the one before; a text
// of 4 to 7 bytes as two halves of four that may overlap; a shorter one
// byte by byte.  Most names are shorter than a word.  Whatever f does to a
// byte must give the same when done twice (folding, comparing).
template <class F>
inline void bywords(int64_t len, F f) {
    if (len >= 8) {
        for (int64_t i = 0; i + 8 <= len; i += 8) f(i, 8);
        if (len % 8) f(len - 8, 8);
    } else if (len >= 4) {
        f(0, 4);
        f(len - 4, 4);
    } else {
        for (int64_t i = 0; i < len; i++) f(i, 1);
    }
}

constexpr uint64_t kTopBits = 0x8080808080808080ull;

// Upper-cases the ASCII letters of in into out (not overlapping); true
// when every byte was ASCII.
bool asciiup(const char *in, int64_t len, char *out) {
    uint64_t any = 0;
    bywords(len, [&](int64_t at, int n) {
        const uint64_t w = loadn(in + at, n);
        any |= w;
        const uint64_t u = upword(w);
        std::memcpy(out + at, &u, (size_t)n);  // the low n bytes: little-endian
    });
    return (any & kTopBits) == 0;
}

// Whether fold upper-cases an ASCII name as asciiup does, without the
// string handle: no handle, or one whose encoding writes ASCII as its codes.
inline bool foldsascii(const GCMP *ctx) {
    const QKStrHandle *h = ctx ? (const QKStrHandle *)ctx->strh : nullptr;
    return !h || !h->upcase || qkcmp_ceiascii(h->cei);
}

inline uint32_t zhash(const char *text, int64_t len, uint32_t size) {
    return qkcmp_zhash(text, size, (int)len);
}

// The bucket of a normalised name in a compile state's symbol table:
// cmp_mixchunks (cmpmixhash.h), which keeps the compiler's own names
// ("##dbl1" to "##dbl99999") apart where qkcmp_zhash folds their digits
// onto each other.  Only this file and cmpsymh place names in the table,
// so they agree.
// The last rest (1 to 7) bytes of a text of len bytes as the low bytes of a
// word: the end of the word before shifted when there is one, else byte by
// byte; no call for a short copy.
inline uint64_t tailchunk(const char *text, int64_t len, int rest) {
    uint64_t w = 0;
    if (len >= 8) {
        std::memcpy(&w, text + len - 8, sizeof w);
        return w >> (8 * (8 - rest));
    }
    for (int64_t i = len; i-- > len - rest;) w = w << 8 | (unsigned char)text[i];
    return w;
}

inline uint32_t symbucket(const char *text, int64_t len, uint32_t size) {
    if (!text || len <= 0 || size == 0) return 0;
    return cmp_mixchunks(len, size, [&](int64_t at, int n) { return n == 8 ? loadn(text + at, 8) : tailchunk(text, len, n); });
}

// symbucket of a text that at least 8 zero bytes follow: its last chunk is
// a whole word, the zeros its high bytes.
inline uint32_t paddedbucket(const char *text, int64_t len, uint32_t size) {
    if (len <= 0 || size == 0) return 0;
    return cmp_mixchunks(len, size, [&](int64_t at, int) { return loadn(text + at, 8); });
}

// symbucket of the ASCII upper-casing of name, without writing it out; false
// when name holds a byte beyond ASCII.
bool upbucket(const char *name, int64_t len, uint32_t size, uint32_t *bucket) {
    if (!name || len <= 0 || size == 0) {
        *bucket = 0;
        return true;
    }
    uint64_t any = 0;
    *bucket = cmp_mixchunks(len, size, [&](int64_t at, int n) {
        const uint64_t w = n == 8 ? loadn(name + at, 8) : tailchunk(name, len, n);
        any |= w;
        return upword(w);
    });
    return (any & kTopBits) == 0;
}

// Upper-cases a name for hashing and comparison: through the session's string
// handle when it keeps the length, else byte by byte in ASCII.  The same name
// always folds the same way, at definition and at lookup.
void fold(GCMP *ctx, const char *in, int64_t len, char *out) {
    QKStrHandle *h = ctx ? (QKStrHandle *)ctx->strh : nullptr;
    if (h && h->upcase && !qkcmp_ceiascii(h->cei)) {
        size_t w = 0;
        if (h->upcase(h, in, (size_t)len, out, (size_t)len, &w) == 0 && w == (size_t)len) return;
    } else if (h && h->upcase) {
        // ASCII text of an encoding that writes ASCII as its codes folds as
        // the handle folds it, without the call (names are almost always
        // such text).
        if (asciiup(in, len, out)) return;
        size_t w = 0;
        if (h->upcase(h, in, (size_t)len, out, (size_t)len, &w) == 0 && w == (size_t)len) return;
    }
    asciiup(in, len, out);
}

// True when the whole text reads as a number.
bool readsnumber(const char *t, int64_t len) {
    if (len <= 0 || len > 64) return false;
    // A number starts with a blank, a sign, a point or a digit; a name
    // (almost every text asked for) is told at its first byte.
    const unsigned char c0 = (unsigned char)t[0];
    if (c0 != ' ' && c0 != '+' && c0 != '-' && c0 != '.' && (c0 < '0' || c0 > '9')) return false;
    char buf[72];
    std::memcpy(buf, t, (size_t)len);
    buf[len] = 0;
    const char *p = buf;
    while (*p == ' ') p++;
    if (*p == '+' || *p == '-') p++;
    bool digits = false;
    while (*p >= '0' && *p <= '9') p++, digits = true;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++, digits = true;
    }
    if (!digits) return false;
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '+' || *p == '-') p++;
        if (!(*p >= '0' && *p <= '9')) return false;
        while (*p >= '0' && *p <= '9') p++;
    }
    while (*p == ' ') p++;
    return *p == 0;
}

inline bool quoted(const char *t, int64_t len) { return len > 0 && (t[0] == '\'' || t[0] == '"'); }

// A quoted text ending in N or n names a symbol: strip the quotes and the N,
// undouble single quotes, drop trailing blanks (at least one byte kept).
bool namelit(const char *t, int64_t len, char *out, int64_t *outlen) {
    if (len < 3 || !quoted(t, len) || (t[len - 1] != 'N' && t[len - 1] != 'n') || t[len - 2] != t[0])
        return false;
    int64_t n = 0;
    for (int64_t i = 1; i < len - 2; i++) {
        out[n++] = t[i];
        if (t[i] == '\'' && i + 1 < len - 2 && t[i + 1] == '\'') i++;
    }
    while (n > 1 && out[n - 1] == ' ') n--;
    if (n == 0) out[n++] = ' ';
    *outlen = n;
    return true;
}

// The normalised form of a lookup text.
struct Key {
    const char *text = nullptr;  // normalised text (scratch buffer or the caller's)
    int64_t len = 0;
    bool isquoted = false;       // exact comparison
    bool nlmode = false;         // only name-literal symbols (rules 2 and 3)
    bool number = false;         // the text reads as a number
    bool plain = false;          // neither quoted nor a name literal: nlmode follows the kind
    bool ok = false;
};

// Scratch buffer of a thread: thread 0 is the compiling thread, 1..nthreads
// the worker threads at run time.  Null for any other number.
char *scratch(GCMP *ctx, CMPSTATE *cs, int thread) {
    if (thread == 0) return cs->namebuf;
    if (thread < 0 || thread > ctx->nthreads || !ctx->thnamebuf) return nullptr;
    return ctx->thnamebuf[thread - 1];
}

inline bool anykind(int kind) { return kind == 0 || kind == ' '; }

// A plain text that reads as a number looks only among name-literal
// symbols unless the kind asked for is any kind or a literal.
inline bool plainnl(bool number, int kind) { return number && !anykind(kind) && kind != 'l'; }

// The key of the same text for another kind: only a plain text's mode
// depends on the kind.
Key rekind(Key k, int kind) {
    if (k.plain) k.nlmode = plainnl(k.number, kind);
    return k;
}

Key normalise(GCMP *ctx, CMPSTATE *cs, const char *text, int64_t len, int kind, int thread) {
    Key k;
    if (!text || len <= 0 || len > CMP_NAME_MAX) return k;
    char *buf = scratch(ctx, cs, thread);
    if (!buf) return k;
    int64_t n = 0;
    if (namelit(text, len, buf, &n)) {
        k.nlmode = true;
        k.number = readsnumber(buf, n);
        char tmp[CMP_NAME_MAX + 1];
        std::memcpy(tmp, buf, (size_t)n);
        fold(ctx, tmp, n, buf);
    } else if (quoted(text, len)) {
        std::memcpy(buf, text, (size_t)len);
        n = len;
        k.isquoted = true;
    } else {
        k.number = readsnumber(text, len);
        k.plain = true;
        k.nlmode = plainnl(k.number, kind);
        fold(ctx, text, len, buf);
        n = len;
    }
    buf[n] = 0;
    k.text = buf;
    k.len = n;
    k.ok = true;
    return k;
}

bool samename(GCMP *ctx, const CMPSYM *s, const Key &k) {
    if (s->namelen != k.len) return false;
    if (k.isquoted) return std::memcmp(s->name, k.text, (size_t)k.len) == 0;
    // Names of one length in a bucket mostly differ in their trailing
    // digits (the numbers of generated temporaries): a digit, which no fold
    // of an encoding that writes ASCII as its codes changes, rules the name
    // out before the whole of it is folded.
    // A name of digits only that matches them all (a number literal) is
    // the same name in such an encoding, with nothing left to fold.
    int64_t i = k.len - 1;
    for (; i >= 0 && s->name[i] >= '0' && s->name[i] <= '9'; i--)
        if (k.text[i] != s->name[i]) {
            if (foldsascii(ctx)) return false;
            break;
        }
    if (i < 0 && foldsascii(ctx)) return true;
    if (foldsascii(ctx)) {
        // An ASCII name folds as asciiup folds it: compared a word at a
        // time as it folds, without writing the folded copy.
        uint64_t any = 0;
        bool same = true;
        bywords(k.len, [&](int64_t at, int n) {
            const uint64_t w = loadn(s->name + at, n);
            any |= w;
            same = same && upword(w) == loadn(k.text + at, n);
        });
        if ((any & kTopBits) == 0) return same;
    }
    char f[CMP_NAME_MAX + 1];
    fold(ctx, s->name, k.len, f);
    return std::memcmp(f, k.text, (size_t)k.len) == 0;
}

bool kindok(const CMPSYM *s, int kind) {
    if (anykind(kind)) return true;
    if (kind == 'Q') return s->kind != 'l';
    return s->kind == kind;
}

// Whether a symbol of the key's name answers the key's mode: a text that
// reads as a number finds a name-literal symbol only in name-literal mode,
// and a plain one only outside it.
bool modeok(const CMPSYM *s, const Key &k) {
    if (k.isquoted || !k.number) return true;
    const bool marked = (s->flag5 & SYM_F5_NAMELIT) != 0;
    return k.nlmode ? marked : !marked;
}

bool spelledlikeatemp(const char *name, int64_t len);
void hashtemps(GCMP *ctx, CMPSTATE *cs);

// The bucket a lookup of k walks.  The numeric temporaries made since the
// last lookup that could name one are put into their buckets first.
CMPSYM *bucketfor(GCMP *ctx, CMPSTATE *cs, const Key &k) {
    if (cs->unhashed && spelledlikeatemp(k.text, k.len)) hashtemps(ctx, cs);
    return cs->symhash[symbucket(k.text, k.len, (uint32_t)cs->nbuckets)];
}

// Searches one compile state's table.
CMPSYM *findin(GCMP *ctx, CMPSTATE *cs, const Key &k, int kind) {
    if (!cs || !cs->symhash || !k.ok) return nullptr;
    for (CMPSYM *s = bucketfor(ctx, cs, k); s; s = s->hnext)
        if (samename(ctx, s, k) && kindok(s, kind) && modeok(s, k)) return s;
    return nullptr;
}

inline bool outerkind(const CMPSYM *s) {
    return s && (s->kind == 'f' || s->kind == 'i' || s->kind == 'l' || s->kind == 's');
}

// Literals of the outer state (kinds f, i, l, s).
CMPSYM *findouter(GCMP *ctx, const char *name, int64_t len, int thread) {
    CMPSTATE *o = ctx->outer;
    if (!o || o == ctx->cs) return nullptr;
    Key k = normalise(ctx, o, name, len, 0, thread);
    CMPSYM *s = findin(ctx, o, k, 0);
    return outerkind(s) ? s : nullptr;
}

CMPSYM *findkind(GCMP *ctx, CMPSTATE *cs, const char *name, int64_t len, int kind, int thread) {
    Key k = normalise(ctx, cs, name, len, kind, thread);
    return findin(ctx, cs, k, kind);
}

// --- chains ----------------------------------------------------------------

struct Chain {
    CMPSYM **head, **tail;
    int64_t *count;
};

Chain chainof(CMPSTATE *cs, char kind) {
    switch (kind) {
    case 'v':
    case 'm': return {&cs->var_head, &cs->var_tail, &cs->var_count};
    case 'a': return {&cs->arr_head, &cs->arr_tail, &cs->arr_count};
    case 'o': return {&cs->obj_head, &cs->obj_tail, &cs->obj_count};
    case 'l': return {&cs->lit_head, &cs->lit_tail, &cs->lit_count};
    default: return {&cs->oth_head, &cs->oth_tail, &cs->oth_count};
    }
}

inline bool isvar(char kind) { return kind == 'v' || kind == 'm'; }

// Appends first .. last, n variables already linked to one another by
// chain and chain2, to the ends of the variable chains.
void chainrun(CMPSTATE *cs, CMPSYM *first, CMPSYM *last, int64_t n) {
    if (cs->var_tail) cs->var_tail->chain = first;
    else cs->var_head = first;
    cs->var_tail = last;
    cs->var_count += n;
    if (cs->var2_tail) cs->var2_tail->chain2 = first;
    else cs->var2_head = first;
    cs->var2_tail = last;
    cs->var2_count += n;
    cs->firstsym = cs->var_head;
}

void chainadd(CMPSTATE *cs, CMPSYM *s) {
    Chain c = chainof(cs, s->kind);
    s->chain = nullptr;
    if (*c.tail) (*c.tail)->chain = s;
    else *c.head = s;
    *c.tail = s;
    ++*c.count;
    if (isvar(s->kind)) {
        s->chain2 = nullptr;
        if (cs->var2_tail) cs->var2_tail->chain2 = s;
        else cs->var2_head = s;
        cs->var2_tail = s;
        cs->var2_count++;
    }
    cs->firstsym = cs->var_head;
}

bool unlink(CMPSYM **head, CMPSYM **tail, CMPSYM *s, CMPSYM *CMPSYM::*link) {
    CMPSYM *prev = nullptr;
    for (CMPSYM *p = *head; p; prev = p, p = p->*link) {
        if (p != s) continue;
        if (prev) prev->*link = s->*link;
        else *head = s->*link;
        if (*tail == s) *tail = prev;
        s->*link = nullptr;
        return true;
    }
    return false;
}

void chainremove(CMPSTATE *cs, CMPSYM *s) {
    // The chain of its kind first; a symbol whose kind was changed in place
    // still sits on the chain of the kind it was made with, so the others
    // are searched before giving up: no chain may keep a removed record.
    Chain c = chainof(cs, s->kind);
    if (unlink(c.head, c.tail, s, &CMPSYM::chain)) {
        --*c.count;
    } else {
        for (char k : {'v', 'a', 'o', 'l', ' '}) {
            Chain o = chainof(cs, k);
            if (o.head != c.head && unlink(o.head, o.tail, s, &CMPSYM::chain)) {
                --*o.count;
                break;
            }
        }
    }
    if ((s->chain2 || cs->var2_tail == s) && unlink(&cs->var2_head, &cs->var2_tail, s, &CMPSYM::chain2))
        cs->var2_count--;
    cs->firstsym = cs->var_head;
}

// The bucket of a symbol named n (len bytes), a name literal's when nl:
// a quoted name that is no name literal hashes exactly, every other folded.
uint32_t namebucket(GCMP *ctx, CMPSTATE *cs, const char *n, int64_t len, bool nl) {
    char buf[CMP_NAME_MAX + 1];
    if (len > CMP_NAME_MAX) len = CMP_NAME_MAX;
    if (quoted(n, len) && !nl) return symbucket(n, len, (uint32_t)cs->nbuckets);
    if (uint32_t b; foldsascii(ctx) && upbucket(n, len, (uint32_t)cs->nbuckets, &b)) return b;
    fold(ctx, n, len, buf);
    return symbucket(buf, len, (uint32_t)cs->nbuckets);
}

uint32_t bucketof(GCMP *ctx, CMPSTATE *cs, const CMPSYM *s) {
    return namebucket(ctx, cs, s->name, s->namelen, (s->flag5 & SYM_F5_NAMELIT) != 0);
}

void hashremove(GCMP *ctx, CMPSTATE *cs, CMPSYM *s) {
    if (!cs->symhash) return;
    hashtemps(ctx, cs);
    auto take = [&](uint32_t b) {
        for (CMPSYM **pp = &cs->symhash[b]; *pp; pp = &(*pp)->hnext)
            if (*pp == s) {
                *pp = s->hnext;
                s->hnext = nullptr;
                return true;
            }
        return false;
    };
    if (take(bucketof(ctx, cs, s))) return;
    for (int32_t b = 0; b < cs->nbuckets; b++)
        if (take((uint32_t)b)) return;
}

// --- messages --------------------------------------------------------------

const char *kinddesc(int kind) {
    switch (kind) {
    case 'v': return "a variable";
    case 'a': return "an array";
    case 'l': return "a constant";
    case 'd': return "a derivative symbol";
    case 't': return "a temporary variable";
    case 's': return "a special keyword";
    case 'f': return "a format";
    case 'i': return "an informat";
    case 'm': return "a numeric array";
    case 'o': return "an object or dictionary";
    default: return "an unknown type of symbol";
    }
}

const char *typedesc(int type, int subtype) {
    if (type == 'n') return "numeric type";
    if (subtype & 0x8000) return type == 'c' ? "character type" : "unknown type";
    if (type == 'c') return "character type";
    switch (subtype) {
    case 256: return "dictionary type";
    case 512: return "hash object type";
    case 1024: return "hash iterator type";
    case 2048: return "object type";
    default: return "unknown type";
    }
}

void report(GCMP *ctx, QKStatus code, const char *name, int64_t len, const char *a, const char *b) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, (int)len, name, a, b);
}

void nomem(GCMP *ctx, QKStatus code) {
    if (code == QKCMP_PARSE_NOMEM) cmpsym_nomem(ctx);
    else if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code);
}

inline int16_t defsubtype(int type) { return type == 'n' ? 1 : type == 'c' ? 64 : 0; }

void settype(CMPSYM *s, int type, int subtype) {
    s->type = (char)type;
    s->subtype = (uint16_t)(subtype ? subtype : defsubtype(type));
}

inline char contexttype(CMPSTATE *cs) {
    if (cs->reqtype && cs->reqtype != ' ') return cs->reqtype;
    return cs->deftype ? cs->deftype : 'n';
}

// The symbol table starts with a fixed bucket count; a program with many
// names (an ARRAY of hundreds of thousands of element variables) would then
// walk ever longer chains at every lookup and definition, quadratic in the
// number of names.  Past two symbols per bucket the table grows to the next
// table size of at least four times the bucket count.  Symbols of one
// name share a bucket before and after, in the same order (newest first),
// so a lookup finds what it found before.  A failed allocation keeps the
// table as it is: it still works, only slower.
// With toward, the table grows at once to what that many symbols need, so
// that a batch of definitions that follows moves no symbol twice.
void growhash(GCMP *ctx, CMPSTATE *cs, int64_t toward = 0) {
    const int64_t old = cs->nbuckets;
    const int64_t want = toward > cs->nsyms ? toward : cs->nsyms;
    if (old <= 0 || want <= 2 * old || old >= (int64_t)QKCMP_HASHSZ_MAX) return;
    const uint32_t size = qkcmp_zhashsz(want / 2 > 4 * old ? want / 2 : 4 * old);
    if ((int64_t)size <= old) return;
    auto **fresh = (CMPSYM **)cmpalloc(nullptr, cs->mainpool, sizeof(CMPSYM *) * size, QK_ZEROFILL, CMPMU_SYM);
    if (!fresh) return;
    CMPSYM **from = cs->symhash;
    cs->symhash = fresh;
    cs->nbuckets = (int32_t)size;
    // Each old chain is turned round in place and its symbols pushed,
    // oldest first, onto the heads of their new buckets.  An ASCII name
    // that is not an exact one (the common case, temporaries included) is
    // hashed here without the checks of bucketof.
    const bool ascii = foldsascii(ctx);
    for (int64_t b = 0; b < old; b++) {
        CMPSYM *oldest = nullptr;
        for (CMPSYM *s = from[b], *next; s; s = next) {
            next = s->hnext;
            s->hnext = oldest;
            oldest = s;
        }
        for (CMPSYM *s = oldest, *next; s; s = next) {
            next = s->hnext;
            uint32_t nb;
            const int64_t len = s->namelen > CMP_NAME_MAX ? CMP_NAME_MAX : s->namelen;
            if (!ascii || (quoted(s->name, len) && !(s->flag5 & SYM_F5_NAMELIT)) ||
                !upbucket(s->name, len, size, &nb))
                nb = bucketof(ctx, cs, s);
            s->hnext = fresh[nb];
            fresh[nb] = s;
        }
    }
    cmprelease(cs->mainpool, from, sizeof(CMPSYM *) * (size_t)old, CMPMU_SYM);
}

// The numeric temporaries' prefix as it folds in ASCII.
constexpr auto kTempFolded = [] {
    std::array<char, sizeof CMP_NTEMP_PREFIX - 1> up{};
    for (size_t i = 0; i < up.size(); i++) {
        const char c = CMP_NTEMP_PREFIX[i];
        up[i] = c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
    }
    return up;
}();

// Whether a lookup of a numeric temporary's name (the prefix and a number)
// could find a symbol of this name: it starts with the prefix, read as the
// fold reads it, and has more after it.  A byte beyond ASCII is taken to
// match, whatever a string handle would fold it to.
bool spelledlikeatemp(const char *name, int64_t len) {
    if (len <= (int64_t)kTempFolded.size()) return false;
    for (size_t i = 0; i < kTempFolded.size(); i++) {
        const unsigned char c = (unsigned char)name[i];
        if (c < 0x80 && (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) != (unsigned char)kTempFolded[i]) return false;
    }
    return true;
}

// The numeric temporaries made since the last lookup that could find one
// (cs->unhashed, newest first through hnext) go into their buckets, oldest
// first, as linksym would have put them one at a time; they count in nsyms
// already.  A long statement makes one temporary a term, and no lookup asks
// for one: the table then neither hashes nor grows for them.
void hashtemps(GCMP *ctx, CMPSTATE *cs) {
    CMPSYM *s = cs->unhashed, *oldest = nullptr;
    if (!s) return;
    cs->unhashed = nullptr;
    for (CMPSYM *next; s; s = next) {
        next = s->hnext;
        s->hnext = oldest;
        oldest = s;
    }
    growhash(ctx, cs);
    for (CMPSYM *next; oldest; oldest = next) {
        next = oldest->hnext;
        const uint32_t b = bucketof(ctx, cs, oldest);
        oldest->hnext = cs->symhash[b];
        cs->symhash[b] = oldest;
    }
}

// Makes the symbol record of a literal or a name, on its kind's chain and
// counted in nsyms, but in no bucket yet.
CMPSYM *makesym(GCMP *ctx, CMPSTATE *cs, const char *name, int64_t len, char kind, bool nl) {
    CMPSYM *s = cmpsym(cs);
    char *copy = s ? cmpanam(len + 1, cs) : nullptr;
    if (!copy) {
        if (s) {
            s->chain = cs->freesym;
            cs->freesym = s;
        }
        nomem(ctx, QKCMP_PARSE_NOMEM);
        if (ctx->cs && ctx->cs->status) *ctx->cs->status = CMP_ST_NOMEM;
        return nullptr;
    }
    std::memcpy(copy, name, (size_t)len);
    copy[len] = 0;
    s->name = copy;
    s->namelen = (uint16_t)len;
    s->kind = kind;
    s->dep = CMP_NODEP;
    if (nl) s->flag5 |= SYM_F5_NAMELIT;
    chainadd(cs, s);
    ++cs->nsyms;
    return s;
}

// Makes the symbol record of a literal or a name and links it into the
// state, at the head of bucket b of its table (what namebucket gives for the
// name at the table's present size).
CMPSYM *linksym(GCMP *ctx, CMPSTATE *cs, const char *name, int64_t len, char kind, bool nl, uint32_t b) {
    CMPSYM *s = makesym(ctx, cs, name, len, kind, nl);
    if (!s) return nullptr;
    s->hnext = cs->symhash[b];
    cs->symhash[b] = s;
    // The table grows past two symbols a bucket (growhash): tested here
    // first, as almost no definition grows it.
    if (cs->nsyms > 2 * (int64_t)cs->nbuckets) growhash(ctx, cs);
    return s;
}

// Makes the symbol record of a literal or a name, linked into the state.
// hashform, when given, is the name as bucketof would hash it (the key a
// lookup of the same name just made): a definition after a failed lookup
// then folds the name once, not twice.
CMPSYM *newsym(GCMP *ctx, CMPSTATE *cs, const char *name, int64_t len, char kind, bool nl = false,
               const char *hashform = nullptr) {
    const uint32_t b = hashform ? symbucket(hashform, len, (uint32_t)cs->nbuckets) : namebucket(ctx, cs, name, len, nl);
    CMPSYM *s = linksym(ctx, cs, name, len, kind, nl, b);
    if (s && spelledlikeatemp(name, len)) cs->tempspelt = 1;
    return s;
}

// What every definition ends with: the deepest lag the symbol is read at,
// and the type the context asks for checked (the message names the name
// as it was asked for).
CMPSYM *lagandcontext(GCMP *ctx, CMPSTATE *cs, CMPSYM *s, const char *name, int64_t len) {
    if (cs->lagdepth > s->maxlag) s->maxlag = (int16_t)cs->lagdepth;
    if (cs->reqtype && cs->reqtype != ' ' && s->type != cs->reqtype) {
        report(ctx, QKCMP_SYM_CONTEXT, name, len, typedesc(s->type, s->subtype),
               typedesc(cs->reqtype, defsubtype(cs->reqtype)));
        cs->errflag = 1;
    }
    return s;
}

// cmpsymdx after its lookup: s is the symbol the name's key k found (null
// when none), which takes the kind and type asked for, or else the new
// symbol made of the name.
CMPSYM *definefound(GCMP *ctx, CMPSTATE *cs, const char *name, int64_t len, int kind, int type, int subtype,
                    const Key &k, CMPSYM *s);

double numvalue(const CMPSYM *s) {
    double d = 0;
    if (s && s->value) std::memcpy(&d, s->value, sizeof d);
    return d;
}

}  // namespace

extern "C" int64_t cmpsym_namelit(const char *text, int64_t len, char *out) {
    int64_t n = 0;
    return text && out && namelit(text, len, out, &n) ? n : -1;
}

extern "C" {

void qkcmp_symmsg(CMPSYM *sym, int kind, int type, int subtype, char *buf) {
    if (!buf) return;
    const char *t = kind ? kinddesc(kind) : typedesc(type, subtype);
    (void)sym;
    std::snprintf(buf, 41, "%s", t);
}

int cmpsymh(GCMP *ctx, int thread, const char *name, int64_t len) {
    if (!ctx || !ctx->cs || !ctx->cs->symhash) return -1;
    // The caller walks or changes the bucket itself.
    hashtemps(ctx, ctx->cs);
    Key k = normalise(ctx, ctx->cs, name, len, 0, thread);
    if (!k.ok) return -1;
    return (int)symbucket(k.text, k.len, (uint32_t)ctx->cs->nbuckets);
}

CMPSYM *cmpsymfind(GCMP *ctx, const char *name, int64_t len, int thread) {
    if (!ctx || !ctx->cs) return nullptr;
    // A symbol other than a literal, then the outer state's literals, then
    // a literal: one walk of the name's bucket finds the first of each kind
    // (what a search per kind would find).
    CMPSTATE *cs = ctx->cs;
    const Key k = normalise(ctx, cs, name, len, 'Q', thread);
    CMPSYM *lit = nullptr;
    if (cs->symhash && k.ok) {
        const Key kl = rekind(k, 'l');
        for (CMPSYM *s = bucketfor(ctx, cs, k); s; s = s->hnext) {
            if (!samename(ctx, s, k)) continue;
            if (s->kind != 'l') {
                if (modeok(s, k)) return s;
            } else if (!lit && modeok(s, kl)) {
                lit = s;
            }
        }
    }
    if (CMPSYM *s = findouter(ctx, name, len, thread)) return s;
    return lit;
}

CMPSYM *cmpsyms(const char *name, int64_t len, GCMP *ctx) { return cmpsymfind(ctx, name, len, 0); }

CMPSYM *cmpsymk(const char *name, int64_t len, int kind, int thread, GCMP *ctx) {
    if (!ctx || !ctx->cs) return nullptr;
    if (CMPSYM *s = findkind(ctx, ctx->cs, name, len, kind, thread)) return s;
    return findouter(ctx, name, len, thread);
}

CMPSYM *cmplitfind(const char *text, int64_t len, GCMP *ctx) {
    if (!ctx || !ctx->cs) return nullptr;
    if (CMPSYM *s = findkind(ctx, ctx->cs, text, len, 'l', 0)) return s;
    if (ctx->outer && ctx->outer != ctx->cs) return findkind(ctx, ctx->outer, text, len, 'l', 0);
    return nullptr;
}

CMPSYM *cmpsymfindfunc(GCMP *ctx, void *func, const char *name, int64_t len, int thread) {
    if (!ctx || !ctx->cs) return nullptr;
    CMPSTATE *own = func && cmp_funcstate ? cmp_funcstate(func) : nullptr;
    if (!own) own = ctx->cs;
    if (CMPSYM *s = findkind(ctx, own, name, len, 'Q', thread)) return s;
    if (CMPSYM *s = findouter(ctx, name, len, thread)) return s;
    if (func && own != ctx->cs) {
        CMPSYM *s = findkind(ctx, ctx->cs, name, len, 'Q', thread);
        if (outerkind(s)) return s;
    }
    return nullptr;
}

CMPSYM *cmpsymfindder(GCMP *ctx, const char *name, int64_t len, int thread) {
    if (!ctx || !ctx->cs || !name || len <= 0) return nullptr;
    CMPSTATE *cs = ctx->cs;
    if (cs->derhash && cs->nderbuckets > 0) {
        uint32_t b = zhash(name, len, (uint32_t)cs->nderbuckets);
        for (CMPSYM *s = cs->derhash[b]; s; s = s->hnext)
            if (s->namelen == len && std::memcmp(s->name, name, (size_t)len) == 0) return s;
    }
    return cmpsymfind(ctx, name, len, thread);
}

CMPSYM *cmpders(const char *name, GCMP *ctx) {
    return name ? cmpsymfindder(ctx, name, (int64_t)std::strlen(name), 0) : nullptr;
}

CMPSYM *cmpsymfindprefix(GCMP *ctx, const char *prefix, int64_t plen, const char *name, int64_t len,
                         int thread) {
    if (plen < 0 || len < 0 || plen + len > CMP_NAME_MAX || plen + len == 0) return nullptr;
    if ((plen && !prefix) || (len && !name)) return nullptr;
    char buf[CMP_NAME_MAX + 1];
    if (plen) std::memcpy(buf, prefix, (size_t)plen);
    if (len) std::memcpy(buf + plen, name, (size_t)len);
    return cmpsymfind(ctx, buf, plen + len, thread);
}

CMPSYM *cmpsymp(const char *prefix, int64_t plen, const char *name, int64_t len, GCMP *ctx) {
    return cmpsymfindprefix(ctx, prefix, plen, name, len, 0);
}

int64_t cmpsymc(GCMP *ctx, CMPSYM *sym, char *buf, int64_t size) {
    if (!ctx || !ctx->cs || !sym || !buf || size <= 0) return 0;
    CMPSTATE *cs = ctx->cs;
    if (!cs->sthead || cs->curlist < 0 || cs->curlist >= cs->nstlists) return 0;
    for (CMPSTMT *st = cs->sthead[cs->curlist]; st; st = st->next) {
        if (!st->lastop || st->lastop->slot[0] != sym) continue;
        return static_cast<int64_t>(cmpqk_sttextat(ctx, st, 0, buf, static_cast<size_t>(size)));
    }
    return 0;
}

CMPSYM *cmpsymdx(const char *name, int64_t len, int kind, int type, int subtype, GCMP *ctx) {
    if (!ctx || !ctx->cs || !name || len <= 0) return nullptr;
    CMPSTATE *cs = ctx->cs;
    if (kind == 0) kind = ' ';
    if (type == 0) type = ' ';
    if (len > CMP_NAME_MAX) {
        // One name limit everywhere: a longer name could be defined but never
        // found again, so it is cut to the limit with an error, which fails
        // the compile after the parse.
        if (ctx->errjnl)
            qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_NAME_TOOLONG, (int)CMP_NAME_MAX,
                           std::string(name, (size_t)CMP_NAME_MAX).c_str());
        cs->errflag = 1;
        len = CMP_NAME_MAX;
    }
    const Key k = normalise(ctx, cs, name, len, 'Q', 0);
    CMPSYM *s = findin(ctx, cs, k, 'Q');
    if (!s) s = findouter(ctx, name, len, 0);
    return definefound(ctx, cs, name, len, kind, type, subtype, k, s);
}

CMPSYM *cmpsymoperand(const char *name, int64_t len, GCMP *ctx) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    const Key k = cs && cs->symhash && name && len > 0 && len <= CMP_NAME_MAX ? normalise(ctx, cs, name, len, 'Q', 0)
                                                                               : Key{};
    if (!k.ok) {
        CMPSYM *lit = cmplitfind(name, len, ctx);
        return lit ? lit : cmpsymd(name, len, 'v', ' ', ctx);
    }
    // One walk of the name's bucket finds the first literal (what
    // cmplitfind finds) and the first other symbol (what cmpsymd finds).
    const Key kl = rekind(k, 'l');
    CMPSYM *lit = nullptr, *other = nullptr;
    for (CMPSYM *s = bucketfor(ctx, cs, k); s && !lit; s = s->hnext) {
        if (!samename(ctx, s, k)) continue;
        if (s->kind == 'l') {
            if (modeok(s, kl)) lit = s;
        } else if (!other && modeok(s, k)) {
            other = s;
        }
    }
    if (lit) return lit;
    if (ctx->outer && ctx->outer != cs)
        if (CMPSYM *s = findkind(ctx, ctx->outer, name, len, 'l', 0)) return s;
    if (!other) other = findouter(ctx, name, len, 0);
    return definefound(ctx, cs, name, len, 'v', ' ', 0, k, other);
}

}  // extern "C"

namespace {

CMPSYM *definefound(GCMP *ctx, CMPSTATE *cs, const char *name, int64_t len, int kind, int type, int subtype,
                    const Key &k, CMPSYM *s) {
    if (s) {
        if (kind != ' ') {
            if (s->kind == ' ') {
                chainremove(cs, s);
                s->kind = (char)kind;
                chainadd(cs, s);
            } else if (s->kind != kind && !(kind == 'v' && (s->kind == 'a' || s->kind == 'm' || s->kind == 'o'))) {
                cs->errflag = 1;
                // A clash with a compiler temporary is reported here: the
                // user cannot see the temporary's name, and no caller
                // reports it (other kinds' callers name the clash their own way).
                if (kind == 't' || s->kind == 't')
                    report(ctx, QKCMP_SYM_REDEF, name, len, kinddesc(s->kind), kinddesc(kind));
            }
        }
        if (type == ' ') {
            if (s->type == ' ') settype(s, contexttype(cs), 0);
        } else if (s->type == ' ') {
            settype(s, type, subtype);
        } else if (s->type != type || (subtype && s->subtype != subtype)) {
            report(ctx, QKCMP_SYM_REDEF, name, len, typedesc(s->type, s->subtype), typedesc(type, subtype));
            cs->errflag = 1;
        }
        s->flag1 &= (uint8_t)~SYM_F1_GENNED;
    } else {
        // A name literal, or a number used as a name, makes a name-literal
        // symbol.
        char stripped[CMP_NAME_MAX + 1];
        int64_t slen = 0;
        bool nl = namelit(name, len, stripped, &slen);
        if (!nl && !quoted(name, len) && kind != ' ' && kind != 'l' && readsnumber(name, len)) {
            nl = true;
            std::memcpy(stripped, name, (size_t)len);
            slen = len;
        }
        CMPSTATE *home = (ctx->outer && kind == 'l') ? ctx->outer : cs;
        // A plain or quoted name hashes as its key (findouter used the outer
        // state's own scratch buffer, so the key is intact).
        const bool keyform = k.ok && !k.nlmode && k.len == len;
        s = nl ? newsym(ctx, home, stripped, slen, (char)kind, true)
               : newsym(ctx, home, name, len, (char)kind, false, keyform ? k.text : nullptr);
        if (!s) return nullptr;
        if (type != ' ') settype(s, type, subtype);
        else settype(s, contexttype(cs), 0);
        if (cs->markdrop) s->flag1 |= SYM_F1_DROP;
        s->sclass = (ctx->outer || kind == 't') ? 'n' : 'l';
        s->offset = 0;
        if (nl) {
            s->flag5 |= SYM_F5_NAMELIT;
            if (!s->info) s->info = cmpsymi(ctx);
            char *copy = s->info ? (char *)cmpalloc(cs, cs->mainpool, (size_t)len, 0, CMPMU_SYMI) : nullptr;
            if (!copy) {
                nomem(ctx, QKCMP_PARSE_NOMEM);
                cs->errflag = 1;
                if (cs->status) *cs->status = CMP_ST_NOMEM;
            } else {
                std::memcpy(copy, name, (size_t)len);
                s->info->nltext = copy;
                s->info->nllen = (int32_t)len;
            }
        }
    }
    return lagandcontext(ctx, cs, s, name, len);
}

}  // namespace

extern "C" {

void cmpsym_nomem(GCMP *ctx) {
    if (!ctx) return;
    auto *pr = ctx->cs ? static_cast<CMPPARSEREC *>(ctx->cs->parserec) : nullptr;
    if (pr && pr->nomemreported) return;
    if (pr) pr->nomemreported = 1;
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_PARSE_NOMEM);
}

CMPSYM *cmpsymtemp(const char *name, int64_t len, GCMP *ctx) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    // A compiler name is not quoted, reads as no number and is no name
    // literal: its key is its folded text.  The outer state's literals and
    // a symbol of the same name (a user's name literal can spell any name)
    // go the general way, which reports them as it reports any conflict.
    if (!cs || !cs->symhash || !name || len <= 0 || len > CMP_NAME_MAX || (ctx->outer && ctx->outer != cs))
        return cmpsymd(name, len, 't', 'n', ctx);
    CMPSYM *s = nullptr;
    if (!cs->tempspelt && foldsascii(ctx)) {
        // No symbol but the temporaries themselves is spelled like one, and
        // each temporary's number is new: nothing can answer the name.  It
        // goes into its bucket when a lookup could first find it (hashtemps).
        s = makesym(ctx, cs, name, len, 't', false);
        if (s) {
            s->hnext = cs->unhashed;
            cs->unhashed = s;
        }
    } else {
        Key k;
        char *buf = cs->namebuf;
        fold(ctx, name, len, buf);
        buf[len] = 0;
        k.text = buf;
        k.len = len;
        k.plain = k.ok = true;
        if (findin(ctx, cs, k, ' ')) return cmpsymd(name, len, 't', 'n', ctx);
        s = newsym(ctx, cs, name, len, 't', false, k.text);
    }
    if (!s) return nullptr;
    settype(s, 'n', defsubtype('n'));
    if (cs->markdrop) s->flag1 |= SYM_F1_DROP;
    s->sclass = 'n';
    s->offset = 0;
    return lagandcontext(ctx, cs, s, name, len);
}

}  // extern "C"

namespace {

// Decimal digits of v (v >= 1).
int decimals(uint64_t v) {
    int d = 1;
    while (v >= 10) v /= 10, d++;
    return d;
}

// Whether a symbol of cs could be found by a name that is the folded prefix
// followed by decimal digits.
bool anynumbered(GCMP *ctx, const CMPSTATE *cs, const char *folded, int64_t plen) {
    char f[CMP_NAME_MAX + 1];
    for (int32_t b = 0; b < cs->nbuckets; b++)
        for (const CMPSYM *s = cs->symhash[b]; s; s = s->hnext) {
            if (s->namelen <= plen || s->namelen > CMP_NAME_MAX) continue;
            int64_t i = plen;
            while (i < s->namelen && s->name[i] >= '0' && s->name[i] <= '9') i++;
            if (i < s->namelen) continue;
            fold(ctx, s->name, plen, f);
            if (std::memcmp(f, folded, (size_t)plen) == 0) return true;
        }
    return false;
}

}  // namespace

extern "C" {

int64_t cmpsym_numbered(GCMP *ctx, const char *prefix, int64_t plen, uint64_t first, uint64_t last, int type,
                        int64_t size, CMPSYM **out) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    if (!cs || !cs->symhash || !prefix || plen <= 0 || plen > CMP_NAME_MAX || first < 1 || last < first ||
        (type != 'n' && type != 'c'))
        return 0;
    // A plain ASCII name, so that neither the name-literal nor the number
    // rules apply to prefix plus digits, and its fold followed by the digits
    // is the fold of the whole name.
    const QKStrHandle *h = (const QKStrHandle *)ctx->strh;
    if (h && h->upcase && !qkcmp_ceiascii(h->cei)) return 0;
    const unsigned char c0 = (unsigned char)prefix[0];
    if (!(c0 == '_' || (c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z'))) return 0;
    for (int64_t i = 1; i < plen; i++) {
        const unsigned char c = (unsigned char)prefix[i];
        if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return 0;
    }
    if (cs->reqtype && cs->reqtype != ' ' && cs->reqtype != type) return 0;
    if (plen + decimals(first) > CMP_NAME_MAX) return 0;
    // The names that fit the limit; the caller reports the first that does not.
    const int64_t room = CMP_NAME_MAX - plen;
    if (room < 19 && decimals(last) > room) {
        last = 9;
        for (int64_t d = 1; d < room; d++) last = last * 10 + 9;
    }
    if (last < first) return 0;
    const int64_t count = (int64_t)(last - first + 1);
    // No symbol may answer one of the names: a walk over the table (and the
    // outer state's, whose literals a lookup also finds) decides that for
    // all of them, where a lookup per name would miss the cache once each.
    // It pays only when the table is not much larger than the batch.
    CMPSTATE *outer = ctx->outer && ctx->outer != cs ? ctx->outer : nullptr;
    const int64_t walk = cs->nbuckets + cs->nsyms + (outer ? outer->nbuckets + outer->nsyms : 0);
    if (walk > 8 * count + 1024) return 0;
    char key[CMP_NAME_MAX + 2 + 8] = {};  // zeros after the name (paddedbucket)
    fold(ctx, prefix, plen, key);
    hashtemps(ctx, cs);
    if (anynumbered(ctx, cs, key, plen) || (outer && outer->symhash && anynumbered(ctx, outer, key, plen)))
        return 0;

    // Names in one block of the name area, records in one block.
    int64_t namebytes = 0;
    for (uint64_t lo = 1, d = 1; lo <= last; lo *= 10, d++) {
        const uint64_t hi = lo > UINT64_MAX / 10 ? UINT64_MAX : lo * 10 - 1;
        const uint64_t a = first > lo ? first : lo, b = last < hi ? last : hi;
        if (a <= b) namebytes += (int64_t)(b - a + 1) * (plen + (int64_t)d + 1);
        if (hi == UINT64_MAX) break;
    }
    // kCopy bytes of slack after the last name: a short name is copied as
    // a block of that fixed size, which the compiler writes as two moves.
    constexpr int64_t kCopy = 32;
    char *names = cmpanam(namebytes + kCopy, cs);
    CMPSYM *recs = names ? cmpsymblock(cs, count) : nullptr;
    auto *buckets = recs ? (uint32_t *)cmpalloc(cs, cs->mainpool, sizeof(uint32_t) * (size_t)count, 0, CMPMU_SYM)
                         : nullptr;
    if (!buckets) {
        nomem(ctx, QKCMP_PARSE_NOMEM);
        if (cs->status) *cs->status = CMP_ST_NOMEM;
        return -1;
    }
    growhash(ctx, cs, cs->nsyms + count);

    // The name and its folded key, the number counting up in place in both
    // as text: [plen, plen + nd) is its decimal form.
    char name[CMP_NAME_MAX + 1 + kCopy] = {};
    int nd = std::snprintf(name + plen, 24, "%llu", (unsigned long long)first);
    std::memcpy(name, prefix, (size_t)plen);
    std::memcpy(key + plen, name + plen, (size_t)nd + 1);
    const char sclass = ctx->outer ? 'n' : 'l';
    const uint16_t subtype = (uint16_t)defsubtype(type);
    const uint8_t drop = cs->markdrop ? SYM_F1_DROP : 0;
    const int16_t lag = (int16_t)(cs->lagdepth > 0 ? cs->lagdepth : 0);
    for (int64_t k = 0; k < count; k++) {
        const int64_t len = plen + nd;
        CMPSYM *s = &recs[k];
        if (len < kCopy) std::memcpy(names, name, kCopy);
        else std::memcpy(names, name, (size_t)len + 1);
        s->name = names;
        s->namelen = (uint16_t)len;
        names += len + 1;
        s->kind = 'v';
        s->dep = CMP_NODEP;
        buckets[k] = paddedbucket(key, len, (uint32_t)cs->nbuckets);
        // Chained in order, as chainadd would one at a time (below).
        s->chain = s->chain2 = k + 1 < count ? s + 1 : nullptr;
        s->type = (char)type;
        s->subtype = subtype;
        s->flag1 |= (uint8_t)(drop | SYM_F1_GENNED);
        s->sclass = sclass;
        s->offset = 0;
        s->maxlag = lag;
        s->size = size;
        if (type == 'c') s->maxchars = size;
        out[k] = s;
        char *d = name + plen, *f = key + plen;
        int i = nd - 1;
        while (i >= 0 && d[i] == '9') d[i] = f[i] = '0', i--;
        if (i >= 0) {
            d[i]++, f[i]++;
        } else {
            // 9...9 becomes 10...0, one digit longer.
            d[0] = f[0] = '1';
            d[nd] = f[nd] = '0';
            nd++;
            d[nd] = f[nd] = 0;
        }
    }
    cs->nsyms += count;
    chainrun(cs, recs, &recs[count - 1], count);
    // Linked into their buckets in a second pass, each bucket fetched well
    // ahead of its turn: the buckets of consecutive names lie anywhere in a
    // table of megabytes, and a miss per name was most of the batch's time.
    constexpr int64_t kAhead = 16;
    CMPSYM **hash = cs->symhash;
    for (int64_t k = 0; k < count; k++) {
        if (k + kAhead < count) __builtin_prefetch(&hash[buckets[k + kAhead]], 1);
        CMPSYM *s = &recs[k];
        s->hnext = hash[buckets[k]];
        hash[buckets[k]] = s;
    }
    cmprelease(cs->mainpool, buckets, sizeof(uint32_t) * (size_t)count, CMPMU_SYM);
    return count;
}

CMPSYM *cmpsymd(const char *name, int64_t len, int kind, int type, GCMP *ctx) {
    return cmpsymdx(name, len, kind, type, type == 'c' ? 64 : type == 'n' ? 1 : 0, ctx);
}

CMPSYM *cmpsym_system(const char *name, int64_t len, int kind, int type, GCMP *ctx) {
    CMPSYM *s = cmpsymd(name, len, kind, type, ctx);
    if (!s) return nullptr;
    if (s->kind != kind && ctx->cs) {
        chainremove(ctx->cs, s);
        s->kind = (char)kind;
        chainadd(ctx->cs, s);
    }
    settype(s, type, 0);
    s->flag6 |= SYM_F6_SYSTEM;
    s->flag2 |= SYM_F2_SPECIAL;
    s->flag1 |= SYM_F1_PROC | SYM_F1_NODS;
    return s;
}

CMPSYM *cmpsyma(const char *name, int64_t len, int type, int64_t size, void *value, GCMP *ctx) {
    CMPSYM *s = cmpsymd(name, len, 'v', type, ctx);
    if (!s || (s->flag6 & SYM_F6_SYSTEM)) return nullptr;
    if (s->kind != 'v') {
        chainremove(ctx->cs, s);
        s->kind = 'v';
        chainadd(ctx->cs, s);
    }
    settype(s, type, 0);
    s->sclass = 'a';
    s->value = value;
    s->size = size;
    s->flag2 |= SYM_F2_SPECIAL;
    s->flag1 |= SYM_F1_PROC | SYM_F1_NODS;
    return s;
}

int cmpsymg(void) { return 0; }

void cmpsymr(CMPSYM *sym, const void *values, int64_t count, GCMP *ctx) {
    if (!sym || !ctx || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    sym->flag1 |= SYM_F1_RET;
    if (!sym->info && !(sym->info = cmpsymi(ctx))) return;
    CMPSYMI *info = sym->info;
    if (!values || count <= 0) return;
    if (sym->type == 'n') {
        if (sym->ninit < count || !info->initvals) {
            void *b = cmpalloc(cs, cs->mainpool, (size_t)count * 8, 0, CMPMU_SYMI);
            if (!b) return;
            info->initvals = b;
        }
        std::memcpy(info->initvals, values, (size_t)count * 8);
        info->initlen = count * 8;
        sym->ninit = (int32_t)count;
    } else if (sym->kind == 'a' || sym->kind == 'm') {
        if (!info->initvals || info->initlen < count) {
            void *b = cmpalloc(cs, cs->mainpool, (size_t)count, 0, CMPMU_SYMI);
            if (!b) return;
            info->initvals = b;
        }
        std::memcpy(info->initvals, values, (size_t)count);
        info->initlen = count;
        int32_t nul = 0;
        for (int64_t i = 0; i < count; i++) nul += ((const char *)values)[i] == 0;
        sym->ninit = nul;
    } else {
        int64_t n = sym->subtype == 128 ? count : sym->size;
        if (n <= 0) n = count;
        if (!info->initvals || info->initlen < n) {
            void *b = cmpalloc(cs, cs->mainpool, (size_t)n, 0, CMPMU_SYMI);
            if (!b) return;
            info->initvals = b;
        }
        char *d = (char *)info->initvals;
        const int64_t c = qkzsu8Fit(static_cast<const char *>(values), count, n);  // whole characters only
        std::memcpy(d, values, (size_t)c);
        std::memset(d + c, ' ', (size_t)(n - c));
        for (int64_t i = 0; i < n; i++)
            if (d[i] == 0) d[i] = ' ';
        info->initlen = n;
        sym->ninit = 1;
    }
}

int cmp_dynchar2(GCMP *ctx, CMPSYM *sym, int64_t length) {
    if (!ctx || !ctx->cs || !sym || length < 0) return 1;
    CMPSTATE *cs = ctx->cs;
    X_STRING *x = (X_STRING *)sym->value;
    if (!x) {
        x = (X_STRING *)cmpalloc(cs, cs->mainpool, sizeof(X_STRING), QK_ZEROFILL, CMPMU_RUNTIME);
        if (!x) goto fail;
        sym->value = x;
        sym->sclass = 'a';
    }
    if (sym->subtype != 128) {
        int64_t have = sym->size < 0 ? -sym->size : sym->size;
        if (have < length || !x->data) {
            // Only a block this routine made is given back; a literal's data
            // lives inside its record and caller storage is not ours.
            if (x->pool == cs->mainpool) cmprelease(cs->mainpool, x->data, (size_t)have, CMPMU_RUNTIME);
            x->data = nullptr;
            char *d = (char *)cmpalloc(cs, cs->mainpool, (size_t)length + 1, QK_ZEROFILL, CMPMU_RUNTIME);
            if (!d) goto fail;
            x->data = d;
            x->pool = cs->mainpool;
            x->alloclen = length + 1;
            sym->size = -(length + 1);
        }
    }
    x->maxlen = length;
    if (sym->subtype == 128) sym->size = length + 1;
    else x->curlen = length;
    return 0;
fail:
    nomem(ctx, QKCMP_PARSE_NOMEM2);
    cs->errflag = 1;
    return 1;
}

void cmpsymf_format(CMPSYM *sym, GCMP *ctx, int flag) {
    if (!sym || !sym->info || !sym->info->fmtobj) return;
    CMPFMTOBJ *f = sym->info->fmtobj;
    if (f->release) f->release(f, ctx, flag);
    sym->info->fmtobj = nullptr;
}

// Gives back what a symbol owns (information record, initial values, kept
// name-literal text, array tables, dictionary) and puts the record on the
// free list.  The caller has taken it off the chains and the hash table.
static void symrelease(GCMP *ctx, CMPSTATE *cs, CMPSYM *sym) {
    if (CMPSYMI *info = sym->info) {
        cmpsymf_format(sym, ctx, 1);
        if (info->est) {
            info->est->next_free = cs->freesyme;
            cs->freesyme = info->est;
        }
        if (sym->ninit != 0 && info->initvals) cmprelease(cs->mainpool, info->initvals, 0, CMPMU_SYMI);
        if (info->nltext) cmprelease(cs->mainpool, info->nltext, 0, CMPMU_SYMI);
        info->next_free = cs->freesymi;
        cs->freesymi = info;
        sym->info = nullptr;
    }
    if (sym->kind == 'a' && sym->sclass != 'a' && sym->value) {
        CMPARRAY *a = (CMPARRAY *)sym->value;
        cmprelease(cs->mainpool, a->symlist, 0, CMPMU_ARRAY);
        cmprelease(cs->mainpool, a, sizeof *a, CMPMU_ARRAY);
        sym->value = nullptr;
    } else if (sym->type == 'o' && sym->subtype == 256) {
        if (cmpdnary_release) cmpdnary_release(ctx, sym);
    }
    sym->kind = 0;
    sym->hnext = nullptr;
    sym->chain2 = nullptr;
    sym->chain = cs->freesym;
    cs->freesym = sym;
}

void cmpsymf(CMPSYM *sym, GCMP *ctx) {
    if (!sym || !ctx || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    chainremove(cs, sym);
    hashremove(ctx, cs, sym);
    symrelease(ctx, cs, sym);
    cs->nsyms--;
}

void cmpsymf_list(CMPSYM *const *syms, int64_t n, GCMP *ctx) {
    if (!syms || n <= 0 || !ctx || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    std::unordered_set<const CMPSYM *> gone;
    std::vector<CMPSYM *> order;
    gone.reserve((size_t)n);
    for (int64_t i = 0; i < n; i++)
        if (syms[i] && gone.insert(syms[i]).second) order.push_back(syms[i]);
    if (order.empty()) return;
    // Every chain, whatever kind its symbols now have: a symbol whose kind
    // changed in place sits on the chain of the kind it was made with.
    auto sweep = [&](CMPSYM **head, CMPSYM **tail, int64_t *count, CMPSYM *CMPSYM::*link) {
        CMPSYM *prev = nullptr;
        for (CMPSYM *p = *head, *next; p; p = next) {
            next = p->*link;
            if (!gone.count(p)) {
                prev = p;
                continue;
            }
            if (prev) prev->*link = next;
            else *head = next;
            if (*tail == p) *tail = prev;
            p->*link = nullptr;
            --*count;
        }
    };
    for (char k : {'v', 'a', 'o', 'l', ' '}) {
        Chain c = chainof(cs, k);
        sweep(c.head, c.tail, c.count, &CMPSYM::chain);
    }
    sweep(&cs->var2_head, &cs->var2_tail, &cs->var2_count, &CMPSYM::chain2);
    cs->firstsym = cs->var_head;
    for (CMPSYM *s : order) {
        hashremove(ctx, cs, s);
        symrelease(ctx, cs, s);
        cs->nsyms--;
    }
}

void cmpsym_clear(GCMP *ctx, int keepshared) {
    if (!ctx || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    // Every symbol the table can reach: the per-kind chains, the second
    // variable chain and the hash buckets.  A symbol whose kind was changed
    // without moving it to its new chain sits on the chain of its old kind,
    // so removal one by one through its kind could leave a chain pointing at
    // a freed record (and a later append would then overwrite the free
    // list); collecting first and filtering the chains and buckets whole
    // cannot.  Each record is freed once, however many lists reach it.
    std::vector<CMPSYM *> all;
    std::unordered_set<CMPSYM *> seen;
    auto take = [&](CMPSYM *head, CMPSYM *CMPSYM::*link) {
        for (CMPSYM *s = head; s && seen.insert(s).second; s = s->*link) all.push_back(s);
    };
    take(cs->var_head, &CMPSYM::chain);
    take(cs->arr_head, &CMPSYM::chain);
    take(cs->obj_head, &CMPSYM::chain);
    take(cs->lit_head, &CMPSYM::chain);
    take(cs->oth_head, &CMPSYM::chain);
    take(cs->var2_head, &CMPSYM::chain2);
    // The temporaries in no bucket yet sit on a chain: taken above.
    cs->unhashed = nullptr;
    if (cs->symhash)
        for (int32_t b = 0; b < cs->nbuckets; b++) take(cs->symhash[b], &CMPSYM::hnext);
    std::unordered_set<CMPSYM *> kept;
    if (keepshared)
        for (CMPSYM *s : all)
            if (outerkind(s)) kept.insert(s);
    // Each list keeps, in its order, only the symbols that stay.
    auto filter = [&](CMPSYM **head, CMPSYM **tail, int64_t *count, CMPSYM *CMPSYM::*link) {
        std::unordered_set<CMPSYM *> walked;
        CMPSYM **at = head, *last = nullptr;
        int64_t n = 0;
        for (CMPSYM *s = *head; s && walked.insert(s).second;) {
            CMPSYM *next = s->*link;
            if (kept.count(s)) {
                *at = s;
                at = &(s->*link);
                last = s;
                ++n;
            }
            s = next;
        }
        *at = nullptr;
        if (tail) *tail = last;
        if (count) *count = n;
    };
    filter(&cs->var_head, &cs->var_tail, &cs->var_count, &CMPSYM::chain);
    filter(&cs->arr_head, &cs->arr_tail, &cs->arr_count, &CMPSYM::chain);
    filter(&cs->obj_head, &cs->obj_tail, &cs->obj_count, &CMPSYM::chain);
    filter(&cs->lit_head, &cs->lit_tail, &cs->lit_count, &CMPSYM::chain);
    filter(&cs->oth_head, &cs->oth_tail, &cs->oth_count, &CMPSYM::chain);
    filter(&cs->var2_head, &cs->var2_tail, &cs->var2_count, &CMPSYM::chain2);
    if (cs->symhash)
        for (int32_t b = 0; b < cs->nbuckets; b++) filter(&cs->symhash[b], nullptr, nullptr, &CMPSYM::hnext);
    cs->firstsym = cs->var_head;
    cs->var2sorted = 0;
    cs->nsyms = static_cast<int64_t>(kept.size());
    cs->nnumlits = cs->ncharlits = 0;
    for (CMPSYM *s : kept) {
        if (s->kind == 'l' && s->type == 'n') cs->nnumlits++;
        if (s->kind == 'l' && s->type == 'c') cs->ncharlits++;
    }
    for (CMPSYM *s : all)
        if (!kept.count(s)) symrelease(ctx, cs, s);
}

void sortsymbols(CMPSTATE *cs) {
    if (!cs || !cs->var2_head) return;
    // Byte order of blank-padded names.
    auto cmp = [](const CMPSYM *a, const CMPSYM *b) {
        int64_t n = a->namelen > b->namelen ? a->namelen : b->namelen;
        for (int64_t i = 0; i < n; i++) {
            unsigned char x = i < a->namelen ? (unsigned char)a->name[i] : ' ';
            unsigned char y = i < b->namelen ? (unsigned char)b->name[i] : ' ';
            if (x != y) return x < y ? -1 : 1;
        }
        return 0;
    };
    // Stable merge sort of the chain: runs of width 1, 2, 4 ... merged in
    // place, taking from the left run on equal names.
    CMPSYM *list = cs->var2_head;
    for (int64_t width = 1;; width *= 2) {
        CMPSYM *head = nullptr, **tail = &head, *p = list;
        int merges = 0;
        while (p) {
            merges++;
            CMPSYM *q = p;
            int64_t psize = 0;
            while (psize < width && q) psize++, q = q->chain2;
            int64_t qsize = width;
            while (psize > 0 || (qsize > 0 && q)) {
                CMPSYM *e;
                if (psize == 0) e = q, q = q->chain2, qsize--;
                else if (qsize == 0 || !q || cmp(p, q) <= 0) e = p, p = p->chain2, psize--;
                else e = q, q = q->chain2, qsize--;
                *tail = e;
                tail = &e->chain2;
            }
            p = q;
        }
        *tail = nullptr;
        list = head;
        if (merges <= 1) break;
    }
    CMPSYM *last = list;
    while (last->chain2) last = last->chain2;
    cs->var2_head = list;
    cs->var2_tail = last;
    cs->var2sorted = 1;
}

CMPOBJINST *cmpobjlist_add(GCMP *ctx, CMPSYM *sym) {
    if (!ctx || !ctx->cs || !sym) return nullptr;
    int n = ctx->nthreads > 0 ? ctx->nthreads : 1;
    size_t size = offsetof(CMPOBJINST, slot) + sizeof(CMPOBJSLOT) * (size_t)n;
    CMPOBJINST *b = (CMPOBJINST *)cmpalloc(ctx->cs, ctx->cs->mainpool, size, QK_ZEROFILL, CMPMU_OTHER);
    if (!b) return nullptr;
    b->sym = sym;
    b->nslots = n;
    for (int i = 0; i < n; i++) b->slot[i].owner = sym;
    b->prev = ctx->objtail;
    if (ctx->objtail) ctx->objtail->next = b;
    else ctx->objhead = b;
    ctx->objtail = b;
    sym->value = b;
    return b;
}

void cmpobjlist_rem(GCMP *ctx, CMPOBJINST *blk) {
    if (!ctx || !ctx->cs || !blk) return;
    if (blk->prev) blk->prev->next = blk->next;
    else if (ctx->objhead == blk) ctx->objhead = blk->next;
    if (blk->next) blk->next->prev = blk->prev;
    else if (ctx->objtail == blk) ctx->objtail = blk->prev;
    if (blk->sym && blk->sym->value == blk) blk->sym->value = nullptr;
    for (int i = 0; i < blk->nslots; i++) blk->slot[i].owner = nullptr;
    cmprelease(ctx->cs->mainpool, blk, 0, CMPMU_OTHER);
}

void cmpsdelta(GCMP *ctx, double value) {
    if (ctx && ctx->cs && !std::isnan(value)) ctx->cs->delta = value;
}

void cmpsepsilon(GCMP *ctx, double value) {
    if (ctx && ctx->cs && !std::isnan(value)) ctx->cs->epsilon = value;
}

// --- literals --------------------------------------------------------------

static CMPSYM *litnew(GCMP *ctx, const char *text, int64_t len, char type) {
    CMPSTATE *home = (ctx->outer && ctx->outer != ctx->cs) ? ctx->outer : ctx->cs;
    if (len <= 0 || len > UINT16_MAX) return nullptr;
    CMPSYM *s = newsym(ctx, home, text, len, 'l');
    if (!s) return nullptr;
    settype(s, type, 0);
    s->sclass = 'a';
    return s;
}

CMPSYM *cmplitknown(const char *text, int64_t len, GCMP *ctx) {
    if (!ctx || !ctx->cs || !text || len <= 0) return nullptr;
    if (CMPSYM *s = cmplitfind(text, len, ctx)) return s;
    return findouter(ctx, text, len, 0);
}

CMPSYM *cmplit(const char *text, int64_t len, GCMP *ctx, double value) {
    if (CMPSYM *s = cmplitknown(text, len, ctx)) return s;
    return cmplitnew(text, len, ctx, value);
}

CMPSYM *cmplitnew(const char *text, int64_t len, GCMP *ctx, double value) {
    if (!ctx || !ctx->cs || !text || len <= 0) return nullptr;
    CMPSYM *s = litnew(ctx, text, len, 'n');
    if (!s) return nullptr;
    CMPSTATE *home = (ctx->outer && ctx->outer != ctx->cs) ? ctx->outer : ctx->cs;
    home->nnumlits++;
    s->size = 8;
    double *v = (double *)cmpalloc(ctx->cs, home->mainpool, sizeof(double), 0, CMPMU_SYM);
    if (!v) {
        // A literal without its value must not stay findable.
        CMPSTATE *cur = ctx->cs;
        ctx->cs = home;
        cmpsymf(s, ctx);
        ctx->cs = cur;
        home->nnumlits--;
        return nullptr;
    }
    *v = value;
    s->value = v;
    return s;
}

CMPSYM *cmplitc(const char *qtext, int64_t qlen, const char *value, int64_t vlen, GCMP *ctx) {
    if (!ctx || !ctx->cs || !qtext || qlen <= 0 || vlen < 0 || (vlen > 0 && !value)) return nullptr;
    if (CMPSYM *s = cmplitfind(qtext, qlen, ctx)) return s;
    if (CMPSYM *s = findouter(ctx, qtext, qlen, 0)) return s;
    CMPSYM *s = litnew(ctx, qtext, qlen, 'c');
    if (!s) return nullptr;
    CMPSTATE *home = (ctx->outer && ctx->outer != ctx->cs) ? ctx->outer : ctx->cs;
    home->ncharlits++;
    s->size = vlen;
    s->maxchars = vlen;
    X_STRING *x = (X_STRING *)cmpalloc(ctx->cs, home->mainpool, sizeof(X_STRING) + (size_t)vlen + 1,
                                       QK_ZEROFILL, CMPMU_SYM);
    if (!x) {
        CMPSTATE *cur = ctx->cs;
        ctx->cs = home;
        cmpsymf(s, ctx);
        ctx->cs = cur;
        home->ncharlits--;
        return nullptr;
    }
    x->maxlen = x->curlen = x->alloclen = vlen;
    x->data = (char *)(x + 1);
    if (vlen) std::memcpy(x->data, value, (size_t)vlen);
    x->cei = ctx->cei;
    x->smh = ctx->strh;
    s->value = x;
    return s;
}

CMPSYM *cmplitx(GCMP *ctx, double value) {
    if (!ctx || !ctx->cs) return nullptr;
    char buf[40];
    int n;
    if (std::isnan(value)) {
        n = std::snprintf(buf, sizeof buf, ".");
    } else {
        // Shortest text that reads back as the same double, within 24 places.
        n = std::snprintf(buf, sizeof buf, "%.15g", value);
        if (std::strtod(buf, nullptr) != value) n = std::snprintf(buf, sizeof buf, "%.17g", value);
        if (n > 24) n = std::snprintf(buf, sizeof buf, "%.16g", value);
    }
    if (n <= 0) return nullptr;
    return cmplit(buf, n, ctx, value);
}

CMPSYM *cmpneg(CMPSYM *lit, GCMP *ctx) {
    if (!lit || !ctx || !ctx->cs) return nullptr;
    if (lit->type != 'n' || !lit->value) return nullptr;
    double v = numvalue(lit);
    if (std::isnan(v)) return ctx->cs->lit_miss ? ctx->cs->lit_miss : cmplit(".", 1, ctx, cmp_missing());
    if (v == 0) return lit;
    return cmplitx(ctx, -v);
}

}  // extern "C"
