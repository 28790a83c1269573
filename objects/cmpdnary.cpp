// Dictionary variables (cmpdnary.h): creation, per-thread stores over
// "qkbtree" indexes, insertion, lookup, removal, iteration, copies and the
// purge.
#include "objects/cmpdnary.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "base/cmpnode.h"
#include "base/cmpstate.h"
#include "base/cmpsym.h"
#include "base/qkwstr.h"
#include "objects/cmpdnaryarr.h"
#include "objects/cmphash.h"
#include "objects/cmpobj.h"
#include "objects/cmpobjctx.h"
#include "objects/cmpobjparm.h"
#include "objects/cmpobjval.h"
#include "runtime/cmpchar.h"
#include "runtime/cmppdvaddr.h"

extern "C" CMPTHREAD *cmprun_thread(GCMP *ctx, int thread) __attribute__((weak));

namespace {

using cmpobj::missing;
using cmpobj::msg;
using cmpobj::numberOf;
using cmpobj::report;
using cmpobj::runlog;
using cmpobj::textOf;

const QKStatus kNoMem = msg(326);            // DICTIONARY creation failed. Out of memory.
const QKStatus kArrNoMem = msg(327);         // Array '%.*hS' could not be copied to DICTIONARY.  Out of memory.
const QKStatus kInsNoMem = msg(328);
const QKStatus kInsValNoMem = msg(329);      // Adding value to DICTIONARY '%.*hS' failed.  Out of memory.         // Adding symbol '%.*hS' to DICTIONARY '%.*hS' failed.  Out of memory.
const QKStatus kLocalObject = msg(489);      // ... function argument ... local %.*hS object ...
const QKStatus kSetMissing = msg(565);       // DICTIONARY '%.*hS' contains data that is %s. ...
const QKStatus kWordNumeric = msg(80);       // "numeric type", then character, unknown, dictionary,
                                             // object, hash object, hash iterator

constexpr int kMaxParts = 6;
constexpr uint16_t kSubDict = 256, kSubHash = 512, kSubIter = 1024, kSubObj = 2048;
constexpr int16_t kPdvStack = 10, kPdvStackFnc = 11;

// A stored value: a copied number, a copied text (its bytes follow), an
// array snapshot (its bytes follow, cmpdnaryarr.h), a reference to a
// symbol read when it is looked up, a client's raw value (its Raw record
// follows; no symbol), or an array handed in by a library routine (its
// elements follow: textlen is the element count, num (as bits) the element
// length of a character array).
enum : int32_t { kNum = 1, kChar = 2, kRef = 3, kSnap = 4, kRaw = 5, kNums = 6, kChars = 7 };
struct Stored {
    CMPSYM *sym;
    int32_t kind;
    int32_t pad_;
    double num;
    int64_t textlen;
};

struct Raw {
    const void *value;
    CMPDVALINFO info;
};

struct Index {
    std::string sig;
    QKEaaArray *arr;
};

struct Store {
    GCMP *ctx;
    int32_t refs;
    std::vector<Index> indexes;  // newest first
    QKEaiIter *cursor = nullptr;
    int current = -1;             // the index the cursor walks
};

bool isDict(const CMPSYM *s) { return s && s->type == 'o' && s->subtype == kSubDict; }
bool isArray(const CMPSYM *s) { return s && (s->kind == 'a' || s->kind == 'm'); }

CMPOBJINST *nodeOf(const CMPSYM *s) { return isDict(s) ? static_cast<CMPOBJINST *>(s->value) : nullptr; }

Store *storeOf(const CMPSYM *s, long thread) {
    CMPOBJINST *n = nodeOf(s);
    if (!n || thread < 0 || thread >= n->nslots) return nullptr;
    return static_cast<Store *>(n->slot[thread].inst);
}

void closeCursor(Store *s) {
    if (s->cursor) s->cursor->release(s->cursor);
    s->cursor = nullptr;
    s->current = -1;
}

void releaseStore(Store *s) {
    if (!s) return;
    closeCursor(s);
    for (Index &ix : s->indexes)
        if (ix.arr) ix.arr->release(ix.arr);
    delete s;
}

// Drops one reference of a thread's store; frees it at 0.
void dropStore(Store *s) {
    if (s && --s->refs <= 0) releaseStore(s);
}

int64_t countOf(const Store *s) {
    int64_t n = 0;
    for (const Index &ix : s->indexes) n += ix.arr ? ix.arr->count : 0;
    return n;
}

// Shorter keys first, then bytewise (as memcmp orders them), eight bytes at
// a time: a key is a few words, compared a few times a lookup.
int compareKeys(void *, const void *a, int64_t al, const void *b, int64_t bl) {
    if (al != bl) return al < bl ? -1 : 1;
    const auto *p = static_cast<const unsigned char *>(a), *q = static_cast<const unsigned char *>(b);
    int64_t i = 0;
    for (; i + 8 <= al; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, p + i, sizeof x);
        std::memcpy(&y, q + i, sizeof y);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    for (; i < al; i++)
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    return 0;
}

// A key or signature being built: in the object itself up to its inline
// room (every usual key), on the heap beyond.  Built on the caller's stack
// per access, so that no thread-local string is looked up and no byte is
// copied out of a shared buffer.
class KeyBuf {
public:
    static constexpr size_t kInline = 240;
    KeyBuf() = default;
    KeyBuf(const KeyBuf &) = delete;
    KeyBuf &operator=(const KeyBuf &) = delete;
    void clear() {
        len_ = 0;
        heap_.clear();
        onHeap_ = false;
    }
    char *data() { return onHeap_ ? heap_.data() : inline_; }
    size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    void append(const char *p, size_t n) {
        if (!n) return;
        if (!onHeap_ && len_ + n <= sizeof inline_) {
            std::memcpy(inline_ + len_, p, n);
        } else {
            if (!onHeap_) {
                heap_.assign(inline_, len_);
                onHeap_ = true;
            }
            heap_.append(p, n);
        }
        len_ += n;
    }
    void push_back(char c) { append(&c, 1); }
    operator std::string_view() const { return {onHeap_ ? heap_.data() : inline_, len_}; }

private:
    char inline_[kInline];
    size_t len_ = 0;
    bool onHeap_ = false;
    std::string heap_;
};

// Key parts: numbers as their 8 bytes, texts without trailing blanks, in
// upper case.
template <class Buf>
void textPart(const X_STRING *x, Buf &key, Buf &sig) {
    int64_t len = x && x->data ? std::max<int64_t>(x->curlen, 0) : 0;
    while (len > 0 && x->data[len - 1] == ' ') len--;
    const size_t at = key.size();
    if (len) key.append(x->data, static_cast<size_t>(len));
    skStrUp(key.data() + at, static_cast<size_t>(len));
    // The length keeps "AB" + "C" apart from "A" + "BC".
    key.append(reinterpret_cast<const char *>(&len), sizeof len);
    sig.push_back('c');
}

template <class Buf>
void numberPart(double d, Buf &key, Buf &sig) {
    key.append(reinterpret_cast<const char *>(&d), sizeof d);
    sig.push_back('n');
}

// The key bytes and signature of the key operands.
template <class Buf>
bool buildKey(CMPSYM *const *keys, int n, CMPTHREAD *t, Buf &key, Buf &sig) {
    if (n < 1 || n > kMaxParts) return false;
    key.clear();
    sig.clear();
    for (int i = 0; i < n; i++) {
        CMPSYM *k = keys[i];
        if (!k) return false;
        if (k->type == 'c') {
            textPart(textOf(k, t, 0), key, sig);
        } else {
            double d = 0;
            if (!numberOf(k, t, 0, d)) return false;
            numberPart(d, key, sig);
        }
    }
    return true;
}

// The same from a client's key list.
bool buildKeyList(const CMPDKEYLIST *kl, KeyBuf &key, KeyBuf &sig) {
    if (!kl || !kl->parts || !kl->types || kl->nparts < 1 || kl->nparts > kMaxParts) return false;
    key.clear();
    sig.clear();
    for (int i = 0; i < kl->nparts; i++) {
        const void *p = kl->parts[i];
        if (!p) return false;
        const char ty = static_cast<char>(std::tolower(static_cast<unsigned char>(kl->types[i])));
        if (ty == 'c') textPart(static_cast<const X_STRING *>(p), key, sig);
        else if (ty == 'n') numberPart(*static_cast<const double *>(p), key, sig);
        else return false;
    }
    return true;
}

// A key built once, at code generation, from key operands that are all
// literals (cmpdnary_setuptr): its signature letters and key bytes, the same
// on every thread, in the program's pool; the operation's work word holds it.
constexpr uint32_t kPreparedTag = 0x4B504443u;  // "CDPK"
struct PreparedKey {
    uint32_t tag;
    int32_t siglen;
    int64_t keylen;
    char bytes[1];  // the signature, then the key
};

const PreparedKey *preparedOf(const void *p) {
    auto *k = static_cast<const PreparedKey *>(p);
    return k && k->tag == kPreparedTag ? k : nullptr;
}
std::string_view sigOf(const PreparedKey *k) { return {k->bytes, static_cast<size_t>(k->siglen)}; }
std::string_view keyOf(const PreparedKey *k) { return {k->bytes + k->siglen, static_cast<size_t>(k->keylen)}; }

// The plan of a key whose operands are scalars, some of them variables
// (cmpdnary_setuptr): its signature, fixed at code generation.  Per access
// only the parts' bytes are read, into a buffer on the stack.
constexpr uint32_t kPlanTag = 0x4B564443u;  // "CDVK"
struct KeyPlan {
    uint32_t tag;
    int32_t nparts;
    char sig[kMaxParts];
};

const KeyPlan *planOf(const void *p) {
    auto *k = static_cast<const KeyPlan *>(p);
    return k && k->tag == kPlanTag ? k : nullptr;
}
std::string_view sigOf(const KeyPlan *k) { return {k->sig, static_cast<size_t>(k->nparts)}; }

// Room for a planned key on the stack; a longer one takes the general path.
constexpr size_t kPlanRoom = 256;

// The key bytes of a plan's operands, as buildKey makes them, into buf:
// their length; 0 when they do not fit (build them the general way); -1
// when a part cannot be read.
// Appends a text part at buf + n: false when it does not fit.
bool planText(const X_STRING *x, char (&buf)[kPlanRoom], size_t &n) {
    int64_t len = x && x->data ? std::max<int64_t>(x->curlen, 0) : 0;
    while (len > 0 && x->data[len - 1] == ' ') len--;
    if (static_cast<uint64_t>(len) + sizeof len > kPlanRoom - n) return false;
    if (len) std::memcpy(buf + n, x->data, static_cast<size_t>(len));
    skStrUp(buf + n, static_cast<size_t>(len));
    std::memcpy(buf + n + len, &len, sizeof len);
    n += static_cast<size_t>(len) + sizeof len;
    return true;
}

int64_t planKey(const KeyPlan *pl, CMPSYM *const *keys, CMPTHREAD *t, char (&buf)[kPlanRoom]) {
    size_t n = 0;
    for (int i = 0; i < pl->nparts; i++) {
        CMPSYM *k = keys[i];
        if (!k) return -1;
        if (pl->sig[i] == 'c') {
            if (!planText(textOf(k, t, 0), buf, n)) return 0;
        } else {
            double d = 0;
            if (!numberOf(k, t, 0, d)) return -1;
            if (sizeof d > kPlanRoom - n) return 0;
            std::memcpy(buf + n, &d, sizeof d);
            n += sizeof d;
        }
    }
    return static_cast<int64_t>(n);
}

Index *findIndex(Store *s, std::string_view sig) {
    for (Index &ix : s->indexes)
        if (ix.sig == sig) return &ix;
    return nullptr;
}

Index *makeIndex(Store *s, std::string_view sig) {
    QKBtreeInterface *bt = cmpobjctx_btree(s->ctx);
    QKEaaArray *arr = nullptr;
    if (!bt || bt->createIndex(bt, compareKeys, nullptr, &arr) != QK_OK || !arr) return nullptr;
    try {
        s->indexes.insert(s->indexes.begin(), Index{std::string(sig), arr});
        // The cursor's index moved one place down.
        if (s->current >= 0) s->current++;
    } catch (const std::bad_alloc &) {
        arr->release(arr);
        return nullptr;
    }
    return &s->indexes.front();
}

int32_t objectCode(const CMPSYM *s) {
    switch (s->subtype) {
    case kSubDict: return -1;
    case kSubHash: return -2;
    case kSubIter: return -3;
    default: return -4;
    }
}

// Fills v from a stored value on the thread.
void describe(const Stored *st, CMPTHREAD *t, CMPDVALUE *v) {
    *v = CMPDVALUE{};
    v->found = 1;
    v->sym = st->sym;
    if (st->kind == kNum) {
        v->typecode = 1;
        v->num = st->num;
    } else if (st->kind == kSnap) {
        v->typecode = st->sym && st->sym->type == 'c' ? 2 : 1;
        v->isarray = 1;
        v->snap = reinterpret_cast<const char *>(st + 1);
        v->snaplen = st->textlen;
    } else if (st->kind == kChar) {
        v->typecode = 2;
        v->text = reinterpret_cast<const char *>(st + 1);
        v->textlen = st->textlen;
    } else if (st->kind == kNums || st->kind == kChars) {
        v->typecode = st->kind == kNums ? 1 : 2;
        v->isarray = 1;
        v->count = st->textlen;
        if (st->kind == kNums) {
            v->nums = reinterpret_cast<const double *>(st + 1);
        } else {
            std::memcpy(&v->elemlen, &st->num, sizeof v->elemlen);
            v->chars = reinterpret_cast<const char *>(st + 1);
        }
    } else if (st->kind == kRaw) {
        Raw r;
        std::memcpy(&r, st + 1, sizeof r);
        v->raw = r.value;
        v->rawword = r.info.word;
        v->rawflags = r.info.flags;
        v->typecode = r.info.typecode;
        v->isarray = (r.info.flags & CMPDV_ARRAY) ? 1 : 0;
        // A raw number or text reads as a program value too.
        if (r.value && v->typecode == 1 && !v->isarray) {
            std::memcpy(&v->num, r.value, sizeof v->num);
        } else if (r.value && v->typecode == 2 && !v->isarray) {
            const auto *x = static_cast<const X_STRING *>(r.value);
            v->text = x->data;
            v->textlen = x->data ? std::max<int64_t>(x->curlen, 0) : 0;
        }
    } else if (!t) {
        // Without a thread record a reference describes its symbol only.
        if (CMPSYM *s = st->sym) {
            v->typecode = s->type == 'o' ? objectCode(s) : s->type == 'c' ? 2 : 1;
            v->isarray = isArray(s) ? 1 : 0;
        }
    } else if (CMPSYM *s = st->sym) {
        if (s->type == 'o') {
            v->typecode = objectCode(s);
        } else if (isArray(s)) {
            v->typecode = s->type == 'c' ? 2 : 1;
            v->isarray = 1;
        } else if (s->type == 'c') {
            v->typecode = 2;
            if (X_STRING *x = textOf(s, t, 0); x && x->data) {
                v->text = x->data;
                v->textlen = std::max<int64_t>(x->curlen, 0);
            }
        } else {
            v->typecode = 1;
            double d = missing();
            numberOf(s, t, 0, d);
            v->num = d;
        }
    }
}

// The kind of a value in the result message: the text of its type word.
void typeWord(GCMP *ctx, CMPTHREAD *t, int code, QKChar *buf, size_t room) {
    int k;
    switch (code) {
    case 1: k = 0; break;
    case 2: k = 1; break;
    case -1: k = 3; break;
    case -2: k = 5; break;
    case -3: k = 6; break;
    case -4: k = 4; break;
    default: k = 2; break;
    }
    buf[0] = 0;
    size_t written = 0;
    qklStatusToBuf(runlog(t, ctx), kWordNumeric + static_cast<QKStatus>(k), buf, room, &written);
}

int resultCode(const CMPSYM *r) {
    if (r->type == 'o') return objectCode(r);
    return r->type == 'c' ? 2 : 1;
}

GCMP *contextOf(CMPTHREAD *t) { return t && t->ctx ? t->ctx->gcmp : nullptr; }

// A text moved into a character variable as an assignment moves it: held
// to the variable's length in whole characters (a VARCHAR's count of
// characters, a fixed variable's bytes never cut inside a character), a
// fixed variable blank-padded.
void setText(CMPSYM *r, CMPTHREAD *t, int lag, const char *text, int64_t len, bool blankOut) {
    auto *x = reinterpret_cast<X_STRING *>(cmp_pdvaddr(r, t, lag));
    if (!x) return;
    X_STRING src{};
    src.data = const_cast<char *>(text);
    src.maxlen = src.curlen = src.alloclen = blankOut || !text || len < 0 ? 0 : len;
    alignas(CMPOP) unsigned char mem[CMPOP_SIZE(1)] = {};
    auto *op = reinterpret_cast<CMPOP *>(mem);
    op->nslots = 1;
    op->slot[0] = r;
    cmpqkg_zmcc_wc(contextOf(t), t, &src, x, op);
    cmpobj::stored(r, t, lag);
}

void setMissing(CMPSYM *r, CMPTHREAD *t, int lag) {
    if (r->type == 'o' || isArray(r)) return;
    if (r->type == 'c') {
        setText(r, t, lag, "", 0, true);
    } else {
        cmpobj::setNumber(r, t, lag, missing());
    }
}

// The elements of an array handed in by a library routine, as a
// one-dimensional array value (texts without their trailing blanks).
bool rawContents(const CMPDVALUE *v, cmpdnaryarr::Contents &c) {
    const uint64_t n = static_cast<uint64_t>(std::max<int64_t>(v->count, 0));
    c = cmpdnaryarr::Contents{};
    c.eltype = v->typecode == 2 ? 'c' : 'n';
    c.ndim = 1;
    c.n = c.dim[0] = n;
    if (c.eltype == 'n') {
        c.nums.assign(v->nums, v->nums + n);
        return true;
    }
    c.texts.reserve(n);
    for (uint64_t i = 0; i < n; i++) {
        const char *s = v->chars + static_cast<int64_t>(i) * v->elemlen;
        int64_t len = v->elemlen;
        while (len > 0 && s[len - 1] == ' ') len--;
        c.texts.emplace_back(s, static_cast<size_t>(len));
    }
    return true;
}

}  // namespace

extern "C" {

CMPSYM *cmpdnary(GCMP *ctx, const char *name, int64_t len, int reuse) {
    if (!ctx || !ctx->cs || !name || len <= 0) return nullptr;
    if (!cmpobjctx_btree(ctx)) return nullptr;
    CMPSYM *sym = reuse ? cmpsyms(name, len, ctx) : nullptr;
    if (sym) {
        sym->kind = 'o';
        sym->type = 'o';
        sym->subtype = kSubDict;
    } else {
        sym = cmpsymdx(name, len, 'o', 'o', kSubDict, ctx);
    }
    if (!sym || (ctx->cs->status && *ctx->cs->status)) return nullptr;
    if (!isDict(sym)) return nullptr;
    if (sym->value) return sym;
    sym->sclass = 'a';
    sym->flag1 |= SYM_F1_PROC;
    CMPOBJINST *node = cmpobjlist_add(ctx, sym);
    if (!node) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, kNoMem);
        return nullptr;
    }
    for (int i = 0; i < node->nslots; i++) {
        auto *s = new (std::nothrow) Store{};
        if (!s) {
            if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, kNoMem);
            cmpdnaryf(ctx, sym);
            return nullptr;
        }
        s->ctx = ctx;
        s->refs = 1;
        node->slot[i].inst = s;
    }
    return sym;
}

void cmpdnaryf(GCMP *ctx, CMPSYM *sym) {
    CMPOBJINST *node = nodeOf(sym);
    if (!node) return;
    for (int i = 0; i < node->nslots; i++) {
        dropStore(static_cast<Store *>(node->slot[i].inst));
        node->slot[i].inst = nullptr;
    }
    cmpobjlist_rem(ctx, node);
}

void cmpdnary_release(GCMP *ctx, CMPSYM *sym) { cmpdnaryf(ctx, sym); }

void cmpdnary_cleanup(GCMP *ctx) {
    if (!ctx) return;
    for (CMPOBJINST *n = ctx->objhead, *next = nullptr; n; n = next) {
        next = n->next;
        if (isDict(n->sym) && n->sym->value == n) cmpdnaryf(ctx, n->sym);
    }
    cmpobjctx_end(ctx);
}

int cmpdnary_copy(CMPSYM *src, CMPSYM *dst, CMPTHREAD *t) {
    if (!isDict(src) || !isDict(dst) || !t) return 1;
    CMPOBJINST *sn = nodeOf(src), *dn = nodeOf(dst);
    const long th = t->threadn;
    if (!sn || !dn || th < 0 || th >= sn->nslots || th >= dn->nslots) return 1;
    auto *s = static_cast<Store *>(sn->slot[th].inst);
    auto *d = static_cast<Store *>(dn->slot[th].inst);
    if (s == d) return 0;
    if (s) s->refs++;
    dropStore(d);
    dn->slot[th].inst = s;
    return 0;
}

void cmpdnary_hold(void *inst) {
    if (inst) static_cast<Store *>(inst)->refs++;
}

void cmpdnary_drop(void *inst) { dropStore(static_cast<Store *>(inst)); }

void cmpdnaryclear(CMPSYM *sym, long thread) {
    Store *s = storeOf(sym, thread);
    if (!s) return;
    closeCursor(s);
    for (Index &ix : s->indexes)
        if (ix.arr) ix.arr->release(ix.arr);
    s->indexes.clear();
}

int64_t cmpdnary_count(CMPSYM *sym, long thread) {
    Store *s = storeOf(sym, thread);
    return s ? countOf(s) : -1;
}

}  // extern "C"

namespace {

void iterStore(Store *s, CMPTHREAD *t, int backwards, int restart, CMPDVALUE *v);

// A stored object variable copied into a result of its kind: 0, or 1 when
// the two are not objects of one kind.
int copyObject(CMPSYM *src, CMPSYM *dst, CMPTHREAD *t) {
    switch (dst->subtype) {
    case CMPOBJ_SUBTYPE: return cmpobj_copy(src, dst, t);
    case kSubHash: return hashobj_copy(src, dst, t);
    case kSubIter: return hashiter_copy(src, dst, t);
    default: return cmpobjparm_share(src, dst, t);
    }
}

// Puts the entry's bytes under the key, replacing what was there.
QKStatus putEntry(Store *s, std::string_view key, std::string_view sig, std::string_view bytes) {
    Index *ix = findIndex(s, sig);
    if (!ix) ix = makeIndex(s, sig);
    if (!ix) return QK_E_NOMEM;
    const int64_t klen = static_cast<int64_t>(key.size()), blen = static_cast<int64_t>(bytes.size());
    // A value of the same size is replaced where it is: one lookup.
    void *stored = nullptr;
    int64_t oldlen = 0;
    QKStatus rc = ix->arr->find(ix->arr, key.data(), klen, &stored, &oldlen);
    if (rc == QK_OK && oldlen == blen) {
        std::memcpy(stored, bytes.data(), bytes.size());
        return QK_OK;
    }
    if (rc == QK_OK) ix->arr->remove(ix->arr, key.data(), klen);
    return ix->arr->add(ix->arr, key.data(), klen, bytes.data(), blen, nullptr);
}

// Stores a value symbol under a built key on the thread (t reads it).
// valaddr: null, or the address of a plain value symbol's value on the
// thread (as generated code finds it).
int insertKey(CMPSYM *dict, Store *s, CMPTHREAD *t, std::string_view key, std::string_view sig, CMPSYM *value,
              int mode, const void *valaddr = nullptr) {
    GCMP *ctx = s->ctx;
    const bool object = value->type == 'o';
    if (object && mode == CMPD_CLONE) return 1;
    // A dictionary received as an argument outlives the function's locals:
    // a local value goes in as a copy, a local object not at all.
    if (dict->pdv == kPdvStackFnc || cmpobjparm_isparam(nodeOf(dict))) {
        if (object) {
            const char *kind = value->subtype == kSubDict ? "DICTIONARY"
                               : value->subtype == kSubHash ? "HASH"
                               : value->subtype == kSubIter ? "HITER" : "OBJECT";
            report(t, ctx, QK_LVL_WARNING, kLocalObject, static_cast<int64_t>(dict->namelen), dict->name,
                   static_cast<int64_t>(std::strlen(kind)), kind, static_cast<int64_t>(value->namelen), value->name);
            return 1;
        }
        if (value->pdv == kPdvStack) mode = CMPD_CLONE;
    }
    Stored st{};
    st.sym = value;
    const char *text = nullptr;
    if (isArray(value) && mode == CMPD_CLONE) {
        st.kind = kSnap;
        cmpdnaryarr::Contents c;
        thread_local std::string snap;
        try {
            snap.clear();
            if (!cmpdnaryarr::read(value, t, c)) return 1;
            cmpdnaryarr::store(c, snap);
        } catch (const std::bad_alloc &) {
            report(t, ctx, QK_LVL_ERROR, kArrNoMem, static_cast<int64_t>(value->namelen), value->name);
            return 1;
        }
        text = snap.data();
        st.textlen = static_cast<int64_t>(snap.size());
    } else if (object || isArray(value) || mode == CMPD_REF) {
        st.kind = kRef;
    } else if (value->type == 'c') {
        st.kind = kChar;
        const X_STRING *x = valaddr ? static_cast<const X_STRING *>(valaddr) : textOf(value, t, 0);
        if (x && x->data) {
            text = x->data;
            st.textlen = std::max<int64_t>(x->curlen, 0);
        }
    } else {
        st.kind = kNum;
        double d = missing();
        if (valaddr) std::memcpy(&d, valaddr, sizeof d);
        else numberOf(value, t, 0, d);
        st.num = d;
    }
    try {
        // The entry's bytes: the record, then its text.
        const size_t textlen = st.textlen > 0 ? static_cast<size_t>(st.textlen) : 0;
        KeyBuf small;
        std::string_view bytes;
        if (sizeof st + textlen <= KeyBuf::kInline) {
            small.append(reinterpret_cast<const char *>(&st), sizeof st);
            if (textlen) small.append(text, textlen);
            bytes = small;
        } else {
            thread_local std::string big;
            big.assign(reinterpret_cast<const char *>(&st), sizeof st);
            big.append(text, textlen);
            bytes = big;
        }
        if (putEntry(s, key, sig, bytes) != QK_OK) {
            report(t, ctx, QK_LVL_ERROR, kInsNoMem, static_cast<int64_t>(value->namelen), value->name,
                   static_cast<int64_t>(dict->namelen), dict->name);
            return 1;
        }
    } catch (const std::bad_alloc &) {
        report(t, ctx, QK_LVL_ERROR, kInsNoMem, static_cast<int64_t>(value->namelen), value->name,
               static_cast<int64_t>(dict->namelen), dict->name);
        return 1;
    }
    return 0;
}

int lookupKey(Store *s, CMPTHREAD *t, std::string_view key, std::string_view sig, CMPDVALUE *v) {
    Index *ix = findIndex(s, sig);
    if (!ix) return 0;
    void *val = nullptr;
    int64_t vlen = 0;
    const QKStatus rc = ix->arr->find(ix->arr, key.data(), static_cast<int64_t>(key.size()), &val, &vlen);
    if (rc == QKEAA_ABSENT) return 0;
    if (rc != QK_OK || vlen < static_cast<int64_t>(sizeof(Stored))) return 1;
    describe(static_cast<const Stored *>(val), t, v);
    return 0;
}

int removeKey(Store *s, std::string_view key, std::string_view sig) {
    Index *ix = findIndex(s, sig);
    if (!ix) return 0;
    const QKStatus rc = ix->arr->remove(ix->arr, key.data(), static_cast<int64_t>(key.size()));
    return rc == QK_OK || rc == QKEAA_ABSENT ? 0 : 1;
}

}  // namespace

extern "C" {

int cmpdnary_insert(CMPSYM *dict, CMPTHREAD *t, CMPSYM *const *keys, int nkeys, CMPSYM *value, int mode) {
    if (!t || !value) return 1;
    Store *s = storeOf(dict, t->threadn);
    if (!s) return 1;
    KeyBuf key, sig;
    try {
        if (!buildKey(keys, nkeys, t, key, sig)) return 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
    return insertKey(dict, s, t, key, sig, value, mode);
}

int cmpdnary_lookup(CMPSYM *dict, CMPTHREAD *t, CMPSYM *const *keys, int nkeys, CMPDVALUE *v) {
    *v = CMPDVALUE{};
    if (!t) return 1;
    Store *s = storeOf(dict, t->threadn);
    if (!s) return 1;
    KeyBuf key, sig;
    try {
        if (!buildKey(keys, nkeys, t, key, sig)) return 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
    return lookupKey(s, t, key, sig, v);
}

int cmpdnary_remove(CMPSYM *dict, CMPTHREAD *t, CMPSYM *const *keys, int nkeys) {
    if (!t) return 1;
    Store *s = storeOf(dict, t->threadn);
    if (!s) return 1;
    KeyBuf key, sig;
    try {
        if (!buildKey(keys, nkeys, t, key, sig)) return 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
    return removeKey(s, key, sig);
}

void cmpdnary_setresult(CMPSYM *dict, CMPSYM *r, const CMPDVALUE *v, CMPTHREAD *t, int lag) {
    if (!r || !t) return;
    GCMP *ctx = contextOf(t);
    if (isArray(r)) {
        // An array result takes the elements of an array value: its
        // snapshot, or the referenced array as it is now.
        if (!v->found) {
            cmpdnaryarr::clear(r, t);
            return;
        }
        try {
            cmpdnaryarr::Contents c;
            bool have = false;
            if (v->snap) have = cmpdnaryarr::load(v->snap, v->snaplen, c);
            else if (v->isarray && v->sym) have = cmpdnaryarr::read(v->sym, t, c);
            else if (v->isarray) have = rawContents(v, c);
            cmpdnaryarr::moveInto(dict, v->sym, have ? &c : nullptr, r, t, ctx);
        } catch (const std::bad_alloc &) {
            cmpdnaryarr::clear(r, t);
        }
        return;
    }
    if (!v->found) {
        setMissing(r, t, lag);
        return;
    }
    if (r->type == 'o') {
        // An object comes back as a copy of the stored variable: a generic
        // object (Python, score) of the same type, or a dictionary, hash or
        // iterator sharing the stored one's instance.
        if (v->sym && v->sym->type == 'o' && v->sym->subtype == r->subtype &&
            copyObject(v->sym, r, t) == 0)
            return;
    } else if (!isArray(r) && !v->isarray) {
        if (r->type == 'c' && v->typecode == 2) {
            setText(r, t, lag, v->text, v->textlen, false);
            return;
        }
        if (r->type != 'c' && v->typecode == 1) {
            cmpobj::setNumber(r, t, lag, v->num);
            return;
        }
    }
    QKChar have[41], want[41];
    typeWord(ctx, t, v->typecode, have, 41);
    typeWord(ctx, t, resultCode(r), want, 41);
    report(t, ctx, QK_LVL_WARNING, kSetMissing, static_cast<int64_t>(dict->namelen), dict->name, have,
           static_cast<int64_t>(r->namelen), r->name, want);
    setMissing(r, t, lag);
}

void cmpdnary_iter(CMPSYM *dict, CMPTHREAD *t, int backwards, int restart, CMPDVALUE *v) {
    *v = CMPDVALUE{};
    if (!t) return;
    iterStore(storeOf(dict, t->threadn), t, backwards, restart, v);
}

}  // extern "C"

namespace {

// One step of the store's walk (t: the thread record, or null).
void iterStore(Store *s, CMPTHREAD *t, int backwards, int restart, CMPDVALUE *v) {
    if (!s) return;
    QKBtreeInterface *bt = cmpobjctx_btree(s->ctx);
    if (!bt) return;
    const int n = static_cast<int>(s->indexes.size());
    auto open = [&](int at) -> bool {
        closeCursor(s);
        QKEaiIter *c = nullptr;
        if (bt->openCursor(bt, s->indexes[static_cast<size_t>(at)].arr, &c) != QK_OK || !c) return false;
        s->cursor = c;
        s->current = at;
        return true;
    };
    void *val = nullptr;
    int64_t vlen = 0;
    QKStatus rc;
    if (!s->cursor || restart || s->current < 0 || s->current >= n) {
        if (n == 0 || !open(backwards ? n - 1 : 0)) {
            closeCursor(s);
            return;
        }
        rc = s->cursor->step(s->cursor, backwards ? QKEAI_LAST : QKEAI_FIRST, nullptr, 0, nullptr, nullptr, &val,
                             &vlen);
    } else {
        rc = s->cursor->step(s->cursor, backwards ? QKEAI_PREV : QKEAI_NEXT, nullptr, 0, nullptr, nullptr, &val,
                             &vlen);
    }
    while (rc == QKEAA_ABSENT) {
        const int at = s->current + (backwards ? -1 : 1);
        if (at < 0 || at >= n || !open(at)) {
            closeCursor(s);
            return;
        }
        rc = s->cursor->step(s->cursor, backwards ? QKEAI_LAST : QKEAI_FIRST, nullptr, 0, nullptr, nullptr, &val,
                             &vlen);
    }
    if (rc != QK_OK || vlen < static_cast<int64_t>(sizeof(Stored))) return;
    describe(static_cast<const Stored *>(val), t, v);
}

// The thread record of a thread number while a compiled program exists.
CMPTHREAD *threadOf(Store *s, long thread) {
    return s && cmprun_thread ? cmprun_thread(s->ctx, static_cast<int>(thread)) : nullptr;
}

// The value information of a found value.
void toInfo(const CMPDVALUE &v, CMPDVALINFO *info) {
    if (!info) return;
    info->word = v.raw ? v.rawword : 0;
    info->flags = v.raw ? v.rawflags : ((v.isarray ? CMPDV_ARRAY : 0) | (v.sym ? CMPDV_HASSYM : 0) |
                                        (v.snap && v.sym && v.sym->kind == 'a' ? CMPDV_SNAPSHOT : 0));
    info->typecode = v.typecode;
    info->sym = v.sym;
}

// The address of a found value, valid until the thread's next dictionary
// call: the raw value, the referenced variable's place, or a record of the
// thread that holds a copy (number, text, array snapshot).
void *addressOf(const CMPDVALUE &v, CMPTHREAD *t) {
    thread_local double num;
    thread_local X_STRING text;
    thread_local std::string chars;
    thread_local CMPMAT mat;
    thread_local cmpdnaryarr::Contents snap;
    thread_local std::vector<X_STRING> elems;
    if (v.raw) return const_cast<void *>(v.raw);
    if (v.snap) {
        if (!cmpdnaryarr::load(v.snap, v.snaplen, snap)) return nullptr;
        mat = CMPMAT{};
        mat.n = mat.dimprod = snap.n;
        mat.ndim = snap.ndim;
        std::copy(std::begin(snap.dim), std::end(snap.dim), mat.dim);
        mat.type = 'n';
        mat.eltype = snap.eltype;
        if (snap.eltype == 'c') {
            elems.assign(snap.n, X_STRING{});
            for (uint64_t k = 0; k < snap.n; k++) {
                elems[k].data = snap.texts[k].data();
                elems[k].curlen = elems[k].maxlen = elems[k].alloclen = static_cast<int64_t>(snap.texts[k].size());
            }
            mat.a = reinterpret_cast<double *>(elems.data());
        } else {
            mat.a = snap.nums.data();
        }
        return &mat;
    }
    if (v.sym && (v.sym->type == 'o' || (isArray(v.sym) && !v.snap))) {
        if (!t) return nullptr;
        return isArray(v.sym) && v.sym->kind == 'm' ? static_cast<void *>(cmp_pdvmtrx(v.sym, t, 0))
                                                     : static_cast<void *>(cmp_pdvaddr(v.sym, t, 0));
    }
    if (v.typecode == 2) {
        chars.assign(v.text ? v.text : "", v.text ? static_cast<size_t>(v.textlen) : 0);
        text = X_STRING{};
        text.data = chars.data();
        text.curlen = text.maxlen = text.alloclen = static_cast<int64_t>(chars.size());
        return &text;
    }
    num = v.num;
    return &num;
}

}  // namespace

extern "C" {

int cmpdnary_putraw(CMPSYM *dict, long thread, const char *keytext, int64_t keylen, const CMPDRAW *v) {
    Store *s = storeOf(dict, thread);
    if (!s || !v || !keytext || keylen < 0) return 1;
    // A number under a short key (a Python CALL's output, once per call):
    // the key built on the stack as textPart builds it, the value stored
    // without a copy through a string.
    constexpr int64_t kShortKey = 64;
    if (!v->isarray && v->typecode == 1 && keylen <= kShortKey) {
        char kb[kShortKey + sizeof(int64_t)];
        int64_t len = keylen;
        while (len > 0 && keytext[len - 1] == ' ') len--;
        if (len) std::memcpy(kb, keytext, static_cast<size_t>(len));
        skStrUp(kb, static_cast<size_t>(len));
        std::memcpy(kb + len, &len, sizeof len);
        Stored st{};
        st.kind = kNum;
        st.num = v->num;
        try {
            return putEntry(s, std::string_view(kb, static_cast<size_t>(len) + sizeof len), "c",
                            std::string_view(reinterpret_cast<const char *>(&st), sizeof st)) == QK_OK
                       ? 0
                       : 1;
        } catch (const std::bad_alloc &) {
            return 1;
        }
    }
    try {
        KeyBuf key, sig;
        thread_local std::string bytes;
        key.clear();
        sig.clear();
        X_STRING keystr{};
        keystr.data = const_cast<char *>(keytext);
        keystr.curlen = keystr.maxlen = keystr.alloclen = keylen;
        textPart(&keystr, key, sig);
        Stored st{};
        if (!v->isarray && v->typecode == 1) {
            st.kind = kNum;
            st.num = v->num;
        } else if (!v->isarray) {
            st.kind = kChar;
            st.textlen = std::max<int64_t>(v->textlen, 0);
        } else if (v->typecode == 1) {
            st.kind = kNums;
            st.textlen = std::max<int64_t>(v->count, 0);
        } else {
            st.kind = kChars;
            st.textlen = std::max<int64_t>(v->count, 0);
            int64_t width = 1;
            for (int64_t i = 0; i < st.textlen; i++) width = std::max(width, v->lens[i]);
            std::memcpy(&st.num, &width, sizeof width);
        }
        bytes.assign(reinterpret_cast<const char *>(&st), sizeof st);
        if (st.kind == kChar && st.textlen) {
            bytes.append(v->text, static_cast<size_t>(st.textlen));
        } else if (st.kind == kNums && st.textlen) {
            bytes.append(reinterpret_cast<const char *>(v->nums), sizeof(double) * static_cast<size_t>(st.textlen));
        } else if (st.kind == kChars) {
            int64_t width = 0;
            std::memcpy(&width, &st.num, sizeof width);
            for (int64_t i = 0; i < st.textlen; i++) {
                const int64_t n = std::min(v->lens[i], width);
                bytes.append(v->texts[i], static_cast<size_t>(n));
                bytes.append(static_cast<size_t>(width - n), ' ');
            }
        }
        return putEntry(s, key, sig, bytes) == QK_OK ? 0 : 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

int cmpqkg_dins(CMPTHREAD *t, CMPOP *op) { return cmpqkg_dins1(t, op, nullptr, nullptr); }

int cmpqkg_dfind(CMPTHREAD *t, CMPOP *op) {
    if (!op || op->nargs < 2) return 1;
    CMPDVALUE v{};
    int rc = 1;
    if (const PreparedKey *k = preparedOf(op->work)) {
        if (Store *s = t ? storeOf(op->slot[1], t->threadn) : nullptr) rc = lookupKey(s, t, keyOf(k), sigOf(k), &v);
        if (rc != 0) v = CMPDVALUE{};
    } else if (const KeyPlan *pl = planOf(op->work); pl && t) {
        char buf[kPlanRoom];
        const int64_t n = planKey(pl, &op->slot[2], t, buf);
        Store *s = storeOf(op->slot[1], t->threadn);
        if (n > 0 && s) rc = lookupKey(s, t, std::string_view(buf, static_cast<size_t>(n)), sigOf(pl), &v);
        else if (n == 0) rc = cmpdnary_lookup(op->slot[1], t, &op->slot[2], op->nargs - 1, &v);
        if (rc != 0) v = CMPDVALUE{};
    } else {
        rc = cmpdnary_lookup(op->slot[1], t, &op->slot[2], op->nargs - 1, &v);
    }
    cmpdnary_setresult(op->slot[1], op->slot[0], &v, t, 0);
    return rc;
}

// The key of one operand k whose value is at addr (generated code's
// address of a plain variable), into buf: its length, 0 when it does not
// fit; sig gets its signature.
int64_t addrKey(const CMPSYM *k, const void *addr, char (&buf)[kPlanRoom], std::string_view &sig) {
    size_t n = 0;
    if (k->type == 'c') {
        sig = "c";
        if (!planText(static_cast<const X_STRING *>(addr), buf, n)) return 0;
    } else {
        sig = "n";
        std::memcpy(buf, addr, sizeof(double));
        n = sizeof(double);
    }
    return static_cast<int64_t>(n);
}

int cmpqkg_dins1(CMPTHREAD *t, CMPOP *op, void *keyaddr, void *valaddr) {
    // The dictionary, the key parts, the value.
    if (!op || op->nargs < 2) return 1;
    Store *s = t ? storeOf(op->slot[0], t->threadn) : nullptr;
    CMPSYM *value = op->slot[op->nargs];
    if (!s || !value) return 1;
    char buf[kPlanRoom];
    std::string_view key, sig;
    if (keyaddr && op->nargs == 2 && op->slot[1]) {
        const int64_t n = addrKey(op->slot[1], keyaddr, buf, sig);
        if (n > 0) key = std::string_view(buf, static_cast<size_t>(n));
    } else if (const PreparedKey *k = preparedOf(op->work)) {
        key = keyOf(k);
        sig = sigOf(k);
    } else if (const KeyPlan *pl = planOf(op->work)) {
        const int64_t n = planKey(pl, &op->slot[1], t, buf);
        if (n < 0) return 1;
        if (n > 0) {
            key = std::string_view(buf, static_cast<size_t>(n));
            sig = sigOf(pl);
        }
    }
    if (key.empty()) return cmpdnary_insert(op->slot[0], t, &op->slot[1], op->nargs - 1, value, CMPD_ASSIGN);
    return insertKey(op->slot[0], s, t, key, sig, value, CMPD_ASSIGN, valaddr);
}

int cmpqkg_dfind1(CMPTHREAD *t, CMPOP *op, void *keyaddr) {
    // The result, the dictionary, the key.
    if (!op || op->nargs != 2 || !keyaddr || !op->slot[2] || !t) return cmpqkg_dfind(t, op);
    char buf[kPlanRoom];
    std::string_view sig;
    const int64_t n = addrKey(op->slot[2], keyaddr, buf, sig);
    if (n == 0) return cmpqkg_dfind(t, op);
    CMPDVALUE v{};
    int rc = 1;
    if (Store *s = storeOf(op->slot[1], t->threadn))
        rc = lookupKey(s, t, std::string_view(buf, static_cast<size_t>(n)), sig, &v);
    if (rc != 0) v = CMPDVALUE{};
    cmpdnary_setresult(op->slot[1], op->slot[0], &v, t, 0);
    return rc;
}

void cmpdnary_setuptr(GCMP *ctx, CMPOP *op) {
    if (!ctx || !ctx->cs || !op || preparedOf(op->work)) return;
    // "[]" (298): result, dictionary, key parts; "[]=" (300): dictionary, key parts, value.
    int first, count;
    if (op->code == 298) {
        first = 2;
        count = op->nargs - 1;
    } else if (op->code == 300) {
        first = 1;
        count = op->nargs - 1;
    } else {
        return;
    }
    if (op->work || count < 1 || count > kMaxParts) return;
    bool literals = true;
    for (int i = 0; i < count; i++) {
        const CMPSYM *k = op->slot[first + i];
        if (!k || isArray(k) || k->type == 'o') return;
        if (k->kind != 'l') literals = false;
    }
    if (!literals) {
        CMPSTATE *cs = ctx->cs;
        auto *pl = static_cast<KeyPlan *>(cmpalloc(cs, cs->pgmpool, sizeof(KeyPlan), QK_ZEROFILL, CMPMU_OTHER));
        if (!pl) return;  // the run-time routines build the key each time
        pl->tag = kPlanTag;
        pl->nparts = count;
        for (int i = 0; i < count; i++) pl->sig[i] = op->slot[first + i]->type == 'c' ? 'c' : 'n';
        op->work = pl;
        return;
    }
    try {
        std::string key, sig;
        if (!buildKey(&op->slot[first], count, nullptr, key, sig) || key.empty()) return;
        CMPSTATE *cs = ctx->cs;
        auto *k = static_cast<PreparedKey *>(
            cmpalloc(cs, cs->pgmpool, offsetof(PreparedKey, bytes) + sig.size() + key.size(), QK_ZEROFILL, CMPMU_OTHER));
        if (!k) return;  // the run-time routines build the key each time
        k->tag = kPreparedTag;
        k->siglen = static_cast<int32_t>(sig.size());
        k->keylen = static_cast<int64_t>(key.size());
        std::memcpy(k->bytes, sig.data(), sig.size());
        std::memcpy(k->bytes + sig.size(), key.data(), key.size());
        op->work = k;
    } catch (const std::bad_alloc &) {
    }
}

// --- the client interface ---------------------------------------------------

CMPSYM *cmpdnary_request(const CMPDNARYREQ *req) {
    if (!req || !req->ctx || !req->name || req->namelen <= 0) return nullptr;
    return cmpdnary(req->ctx, req->name, req->namelen, req->reuse);
}

void cmpdnary_free(CMPSYM *sym) {
    Store *s = storeOf(sym, 0);
    if (s) cmpdnaryf(s->ctx, sym);
}

int cmpdnaryins(CMPSYM *dict, long thread, const CMPDKEYLIST *keys, CMPSYM *value, void *prepared) {
    Store *s = storeOf(dict, thread);
    CMPTHREAD *t = threadOf(s, thread);
    if (!s || !t || !value || !keys || keys->mode > CMPD_CLONE) return 1;
    if (const PreparedKey *k = preparedOf(prepared)) return insertKey(dict, s, t, keyOf(k), sigOf(k), value, keys->mode);
    KeyBuf key, sig;
    try {
        if (!buildKeyList(keys, key, sig)) return 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
    return insertKey(dict, s, t, key, sig, value, keys->mode);
}

int cmpdnaryinv(CMPSYM *dict, long thread, const CMPDKEYLIST *keys, void *value, const CMPDVALINFO *info) {
    Store *s = storeOf(dict, thread);
    if (!s) return 1;
    try {
        KeyBuf key, sig;
        thread_local std::string bytes;
        if (!buildKeyList(keys, key, sig)) return 1;
        Stored st{};
        st.kind = kRaw;
        Raw r{value, info ? *info : CMPDVALINFO{}};
        bytes.assign(reinterpret_cast<const char *>(&st), sizeof st);
        bytes.append(reinterpret_cast<const char *>(&r), sizeof r);
        if (putEntry(s, key, sig, bytes) == QK_OK) return 0;
    } catch (const std::bad_alloc &) {
    }
    report(threadOf(s, thread), s->ctx, QK_LVL_ERROR, kInsValNoMem, static_cast<int64_t>(dict->namelen), dict->name);
    return 1;
}

int cmpdnaryfind(CMPSYM *dict, long thread, const CMPDKEYLIST *keys, CMPDVALINFO *info, void **result,
                 void *prepared) {
    Store *s = storeOf(dict, thread);
    CMPTHREAD *t = threadOf(s, thread);
    const bool move = info && (info->flags & CMPDV_MOVE);
    CMPSYM *target = move && result ? static_cast<CMPSYM *>(*result) : nullptr;
    CMPDVALUE v{};
    int rc = 1;
    if (const PreparedKey *k = s ? preparedOf(prepared) : nullptr) {
        rc = lookupKey(s, t, keyOf(k), sigOf(k), &v);
    } else if (s) {
        try {
            KeyBuf key, sig;
            if (buildKeyList(keys, key, sig)) rc = lookupKey(s, t, key, sig, &v);
        } catch (const std::bad_alloc &) {
            rc = 1;
        }
    }
    if (rc != 0) v = CMPDVALUE{};
    if (v.found) toInfo(v, info);
    if (target) {
        if (t) cmpdnary_setresult(dict, target, &v, t, 0);
    } else if (result) {
        *result = v.found ? addressOf(v, t) : nullptr;
    }
    return rc;
}

int cmpdnaryrem(CMPSYM *dict, long thread, const CMPDKEYLIST *keys) {
    Store *s = storeOf(dict, thread);
    if (!s) return 1;
    try {
        KeyBuf key, sig;
        if (!buildKeyList(keys, key, sig)) return 1;
        return removeKey(s, key, sig);
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

void *cmpdnaryiter(CMPSYM *dict, long thread, CMPDVALINFO *info, int flags) {
    Store *s = storeOf(dict, thread);
    CMPTHREAD *t = threadOf(s, thread);
    CMPDVALUE v{};
    iterStore(s, t, flags & CMPD_ITER_BACKWARDS, (flags & CMPD_ITER_RESTART) ? 1 : 0, &v);
    if (!v.found) return nullptr;
    toInfo(v, info);
    return addressOf(v, t);
}

}  // extern "C"
