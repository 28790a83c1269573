// Function table and lookup: definition and redefinition of function
// entries, lookup by plain, package-qualified and object.method names,
// removal, name listing, and the parse-time resolution of a called name
// (cmpflib) between host functions, host CALL routines and user functions.
#include "runtime/cmpfunc.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string_view>

#include "base/client/qkclient.h"
#include "base/cmpframe.h"
#include "base/cmphash.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "base/qkcmp.h"
#include "qkefnc.h"

// Method records of the object subsystems, reached weakly: without them a
// dotted name is never a method.
extern "C" {
void *find_dnaryfunc(GCMP *ctx, const char *meth, int64_t mlen, const char *var, int64_t vlen) __attribute__((weak));
int is_dnaryfunc(GCMP *ctx, const char *name, int64_t len, int *index) __attribute__((weak));
void *find_hashfunc(GCMP *ctx, const char *meth, int64_t mlen, const char *var, int64_t vlen) __attribute__((weak));
void *cmpobj_findobjfunc(GCMP *ctx, const char *meth, int64_t mlen, const char *var, int64_t vlen)
    __attribute__((weak));
// The package record current in a compile state (function libraries).
void *cmp_curpackage(CMPSTATE *cs) __attribute__((weak));
}

namespace {

using sv = std::string_view;
constexpr int kNameWork = 256;   // names are handled in a work buffer of this size
constexpr int kHostMatch = 16;   // host nodes are told apart by their first 16 bytes

// Maps ASCII letters only and does not depend on the C locale, so hashing and comparing always
// agree.
inline unsigned char up(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Compares exactly n bytes and looks for no terminator; callers compare the lengths first, so that
// both texts hold n bytes.
bool sameci(const char *a, const char *b, int64_t n) {
    for (int64_t i = 0; i < n; i++)
        if (up(static_cast<unsigned char>(a[i])) != up(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The compile state that owns the table: the main one while a sub-program
// is open.
CMPSTATE *mainstate(GCMP *ctx) { return ctx->outer ? ctx->outer : ctx->cs; }

// Hashes the upper-cased name so that "Foo" and "FOO" share a bucket. Insertion, lookup and
// removal must all go through here, or entries would be searched for in the wrong chain.
uint32_t bucketof(const char *name, int64_t len) {
    char buf[kNameWork];
    const int n = static_cast<int>(len < kNameWork ? len : kNameWork);
    for (int i = 0; i < n; i++) buf[i] = static_cast<char>(up(static_cast<unsigned char>(name[i])));
    return qkcmp_zhash(buf, CMPFN_BUCKETS, n);
}

// The package name a qualified name matches: the library record's, else the
// entry's own.
sv pkgof(const CMPFUNC *f) {
    // Returns a view into the record, not a copy. An empty view means the entry belongs to no
    // package.
    if (f->librec && f->librec->pkgname) return sv(f->librec->pkgname, static_cast<size_t>(f->librec->pkgnamelen));
    if (f->pkgname) return sv(f->pkgname, static_cast<size_t>(f->pkgnamelen));
    return {};
}

// The length of a function name as a definition keeps it.
int64_t keptlen(int64_t len) { return len > CMPFN_NAMEMAX ? CMPFN_NAMEMAX : len; }

// New entries are put at the front of their chain, so when several packages have a function of the
// same name, a plain lookup gives the newest entry.
CMPFUNC *findplain(CMPFUNCTAB *t, const char *name, int64_t len) {
    for (CMPFUNC *f = t->bucket[bucketof(name, len)]; f; f = f->chain)
        if (f->namelen == len && sameci(f->name, name, len)) return f;
    return nullptr;
}

// Splits at the first dot: "PKG.F" gives the package "PKG" and the function "F". The bucket is
// that of the function part alone, because entries are hashed without their package; entries of
// the same name are then told apart by pkgof.
CMPFUNC *findqualified(CMPFUNCTAB *t, const char *name, int64_t len) {
    const void *dot = std::memchr(name, '.', static_cast<size_t>(len));
    if (!dot || dot == name) return nullptr;
    const int64_t plen = static_cast<const char *>(dot) - name;
    const char *fn = name + plen + 1;
    const int64_t flen = keptlen(len - plen - 1);
    // A name ending in its only dot leaves nothing to look for.
    if (flen <= 0) return nullptr;
    for (CMPFUNC *f = t->bucket[bucketof(fn, flen)]; f; f = f->chain) {
        if (f->namelen != flen || !sameci(f->name, fn, flen)) continue;
        sv p = pkgof(f);
        if (static_cast<int64_t>(p.size()) == plen && sameci(p.data(), name, plen)) return f;
    }
    return nullptr;
}

void report(GCMP *ctx, int level, QKStatus code, int64_t len, const char *name) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, level, code, len, name);
}

// Grows the id table so that it holds index id.
bool growids(CMPFUNCTAB *t, CMPSTATE *cs, QKPool *pool, int id) {
    // Ids start at 1 and index the array directly, so slot 0 stays unused and an id equal to the
    // capacity already needs a larger array.
    if (id < t->idcap) return true;
    int cap = t->idcap * 2;
    // The first entry takes the capacity from 0 to 20; id 20 then takes it to 40.
    if (cap < 20) cap = 20;
    while (cap <= id) cap *= 2;
    auto **ids = static_cast<CMPFUNC **>(cmpalloc(cs, pool, sizeof(CMPFUNC *) * static_cast<size_t>(cap),
                                                  QK_ZEROFILL, CMPMU_OTHER));
    // Nothing has been changed yet at this point, so a failure leaves the old array and capacity
    // in force.
    if (!ids) return false;
    if (t->ids) std::memcpy(ids, t->ids, sizeof(CMPFUNC *) * static_cast<size_t>(t->idcap));
    t->ids = ids;
    t->idcap = cap;
    return true;
}

// The result symbol "_NAME_" of a function.
CMPSYM *makeresult(CMPFUNC *f, GCMP *ctx, QKPool *pool) {
    const int64_t n = f->namelen + 2;
    char buf[kNameWork + 3];
    // The underscores add two bytes: a name of 254 bytes still passes, one of 255 does not, and
    // the definition then fails.
    if (n > kNameWork) return nullptr;
    buf[0] = '_';
    std::memcpy(buf + 1, f->name, static_cast<size_t>(f->namelen));
    buf[n - 1] = '_';
    buf[n] = 0;
    const bool sub = ctx->outer && ctx->outer != ctx->cs;
    // While a sub-program is open the symbol comes from the symbol table routine; otherwise a
    // standalone numeric symbol is built by hand below.
    if (sub) return cmpsymdx(buf, n, 'v', 'n', 1, ctx);
    CMPSTATE *cs = mainstate(ctx);
    auto *s = static_cast<CMPSYM *>(cmpalloc(cs, pool, sizeof(CMPSYM), QK_ZEROFILL, CMPMU_SYM));
    auto *text = static_cast<char *>(cmpalloc(cs, pool, static_cast<size_t>(n) + 1, 0, CMPMU_NAME));
    if (!s || !text) return nullptr;
    std::memcpy(text, buf, static_cast<size_t>(n) + 1);
    s->name = text;
    s->namelen = static_cast<uint16_t>(n);
    s->kind = 'v';
    s->type = 'n';
    s->subtype = 1;
    s->sclass = ' ';
    s->size = 8;
    s->dep = CMP_NODEP;
    return s;
}

// Looks the name up first and then takes one of four ways: an installed entry is returned
// untouched, the entry being loaded only has its result symbol renewed, an entry of the same
// package is emptied and used again, and otherwise a new entry is linked in. The result symbol is
// made last for functions.
CMPFUNC *define(const char *name, int kind, GCMP *ctx, const char *pkgname, QKPool *pool) {
    if (!name || !ctx || !ctx->cs) return nullptr;
    CMPFUNCTAB *t = cmpfun_table(ctx);
    if (!t) return nullptr;
    CMPSTATE *cs = mainstate(ctx);
    if (!pool) pool = cs->mainpool;
    const int64_t len = static_cast<int64_t>(std::strlen(name));
    if (len <= 0 || len >= kNameWork) return nullptr;
    const int64_t plen = pkgname ? static_cast<int64_t>(std::strlen(pkgname)) : 0;
    CMPFUNC *f = cmpfun_find(name, len, ctx);
    bool reuse = false;
    if (f) {
        if (f->flags2 & CMPFN_F2_INSTALLED) return f;
        // This test comes before the package comparison, so the entry being loaded is returned
        // whatever package is named. If no new symbol can be had, the old one stays.
        if (f == t->loading && f->result) {
            CMPSYM *r = cmpsymdx(f->result->name, f->result->namelen, 'v', f->rtype == 'c' ? 'c' : 'n',
                                 f->rtype == 'c' ? 64 : 1, ctx);
            if (r) f->result = r;
            return f;
        }
        sv p = pkgof(f);
        // The package matches when both sides have none, when the effective package (library
        // record first) is the one named, or when the entry's own package is, even if its library
        // record names another. Otherwise the same name gets a second entry.
        const bool same = (plen == 0 && p.empty()) ||
                          (plen > 0 && static_cast<int64_t>(p.size()) == plen && std::memcmp(p.data(), pkgname, plen) == 0) ||
                          (plen > 0 && f->pkgname && f->pkgnamelen == plen && std::memcmp(f->pkgname, pkgname, plen) == 0);
        if (same) {
            // The entry keeps its id, its chain position and its id slot, so calls already
            // resolved to minus that id reach the new definition.
            reuse = true;
            std::memcpy(f->name, name, static_cast<size_t>(len));
            f->body = nullptr;
            // The list must go through cmplstf before its head is zeroed; the other way round the
            // list would be lost.
            cmplstf(&f->params);
            f->params = CMPLIST{};
            f->result = nullptr;
            f->librec = nullptr;
            f->argdescs = nullptr;
            f->work = 0;
            f->label.len = 0;
            // Marks about earlier calls survive a redefinition. The others are dropped, including
            // the no-return mark, which is set again below if the new kind is a subroutine.
            f->flags1 &= CMPFN_F1_REFERENCED | CMPFN_F1_CALLEDBEFORE;
            f->flags2 = 0;
            f->flags3 = 0;
        }
    }
    if (!reuse) {
        f = static_cast<CMPFUNC *>(cmpalloc(cs, pool, sizeof(CMPFUNC), QK_ZEROFILL, CMPMU_OTHER));
        char *text = f ? static_cast<char *>(cmpalloc(cs, pool, static_cast<size_t>(len) + 1, 0, CMPMU_NAME)) : nullptr;
        char *ptext = (f && plen) ? static_cast<char *>(cmpalloc(cs, pool, static_cast<size_t>(plen) + 1, 0, CMPMU_NAME))
                                  : nullptr;
        // Storage and the id slot are secured before anything is linked, so running out of memory
        // here leaves the lists and the count as they were. A package name counts as failed only
        // if one was asked for.
        if (!f || !text || (plen && !ptext) || !growids(t, cs, pool, t->count + 1)) {
            if (cs->status) *cs->status = CMP_ST_NOMEM;
            return nullptr;
        }
        std::memcpy(text, name, static_cast<size_t>(len) + 1);
        f->name = text;
        f->namelen = len;
        f->nameroom = len + 1;
        if (ptext) {
            std::memcpy(ptext, pkgname, static_cast<size_t>(plen) + 1);
            f->pkgname = ptext;
            f->pkgnamelen = plen;
        }
        // The function is weak, so its address is tested before the call.
        f->homepkg = cmp_curpackage ? cmp_curpackage(cs) : nullptr;
        f->next = t->head;
        // The list runs from newest to oldest, which cmpfunr relies on when it accepts nothing but
        // the head.
        t->head = f;
        // Counting from 1 keeps minus the id negative, so a user function's code in a frame cannot
        // be mistaken for a host code, which starts at 1001.
        f->id = ++t->count;
        const uint32_t b = bucketof(name, len);
        f->chain = t->bucket[b];
        t->bucket[b] = f;
        t->ids[f->id] = f;
    }
    if (kind == 0) f->flags1 |= CMPFN_F1_NORETURN;
    if (kind == 1 && !f->result) {
        f->result = makeresult(f, ctx, pool);
        if (!f->result) {
            if (cs->status) *cs->status = CMP_ST_FAIL;
            return nullptr;
        }
        f->rtype = 'n';
        f->rlen = 1;
        // The symbol's own type decides, not an assumption made here, because with a sub-program
        // open the symbol is supplied by cmpsymdx.
        if (f->result->type == 'c') {
            f->rtype = 'c';
            f->rlen = static_cast<int16_t>(f->result->size);
        }
    }
    f->objtype = nullptr;
    return f;
}

// Type letter of an argument description.
char argletter(uint32_t flags) {
    // Gives 'c' or 'n' when exactly one kind is accepted and a blank for both or neither. The
    // upper flag turns these into 'C', 'N' and 'B'; subtracting 32 is the ASCII step to upper
    // case.
    const bool c = flags & QKEFNC_A_CHAR, n = flags & QKEFNC_A_NUM;
    char l = c && !n ? 'c' : n && !c ? 'n' : ' ';
    if (flags & QKEFNC_A_UPPER) l = l == ' ' ? 'B' : static_cast<char>(l - 32);
    return l;
}

bool alwayscall(const char *name, int64_t len) {
    static const char *const kRan[] = {"RANBIN", "RANCAU", "RANEXP", "RANGAM", "RANNOR",
                                       "RANPOI", "RANTBL", "RANTRI", "RANUNI"};
    // The length test also keeps the 6-byte comparisons inside the name. The comparison is exact,
    // so the name must already be in upper case.
    if (len != 6) return false;
    for (const char *r : kRan)
        if (std::memcmp(name, r, 6) == 0) return true;
    return false;
}

// Asks the host library in the order of the name forms; a fresh
// descriptor or null.
QKEfncDescriptor *hostlookup(GCMP *ctx, const char *name, int64_t len, int callflag) {
    // For "ABC" a CALL asks for "ABC$#", "ABC$" and "ABC" in turn, a function reference for "ABC#"
    // and "ABC"; the first hit wins. The caller owns the descriptor and must give it to
    // qkefncRelease.
    auto *obj = static_cast<QKCMP *>(ctx->owner);
    auto *lib = obj ? static_cast<QKEfncInterface *>(obj->qkefnc) : nullptr;
    if (!lib || !lib->lookup || len <= 0 || len > kNameWork) return nullptr;
    // The two extra places hold the longest suffix, "$#", after a name of full length.
    QKChar wide[kNameWork + 2];
    for (int64_t i = 0; i < len; i++) wide[i] = static_cast<unsigned char>(name[i]);
    auto tryform = [&](const char *suffix) -> QKEfncDescriptor * {
        // Each try starts again at the end of the name, so a suffix overwrites the one before it.
        size_t n = static_cast<size_t>(len);
        for (const char *s = suffix; *s; s++) wide[n++] = static_cast<unsigned char>(*s);
        return lib->lookup(lib, wide, n);
    };
    static const char *const kCall[] = {"$#", "$", ""};
    static const char *const kFunc[] = {"#", ""};
    if (callflag) {
        for (const char *s : kCall)
            if (QKEfncDescriptor *d = tryform(s)) return d;
    } else {
        for (const char *s : kFunc)
            if (QKEfncDescriptor *d = tryform(s)) return d;
    }
    return nullptr;
}

// The frame is optional, so a caller may resolve a name without wanting the details. The four type
// letters are the result followed by the first three arguments; they carry no terminator.
void fillframe(CMPFRAME *f, int code, int minargs, int maxargs, const char *types) {
    if (!f) return;
    f->code = static_cast<int16_t>(code);
    f->minargs = static_cast<int16_t>(minargs);
    f->maxargs = static_cast<int16_t>(maxargs);
    std::memcpy(f->types, types, 4);
}

// Marks the current compile state, not the main one, and returns 1 so that callers can return the
// call itself. Callers have already made sure that ctx->cs exists.
int fail(GCMP *ctx, QKStatus code, const char *name, int64_t len) {
    report(ctx, QK_LVL_ERROR, code, len, name);
    CMPSTATE *cs = ctx->cs;
    cs->errflag = 1;
    return 1;
}

// "v.METHOD" where METHOD is a dictionary method and v names no object:
// "Unable to find DICTIONARY 'v' for function 'METHOD'." and true.
bool nodictionary(const char *name, int64_t len, GCMP *ctx) {
    if (!is_dnaryfunc) return false;
    int64_t dot = len - 1;
    while (dot > 0 && name[dot] != '.') dot--;
    // Refuses names with no dot, with nothing before it or with nothing after it. "X.NUM_ITEMS"
    // has its dot at 1 and leaves a method of 9 bytes.
    if (dot <= 0 || dot == len - 1) return false;
    const char *meth = name + dot + 1;
    const int64_t mlen = len - dot - 1;
    char up[32];
    // The text must be shorter than the work buffer; a longer one is treated as no dictionary
    // method, so the caller goes on as with any unknown name.
    if (mlen >= static_cast<int64_t>(sizeof up)) return false;
    for (int64_t i = 0; i < mlen; i++) up[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(meth[i])));
    if (!is_dnaryfunc(ctx, up, mlen, nullptr)) return false;
    // An object's method is its own lookup's to refuse (a hash object's
    // lookup says which of its methods it lacks).
    // The name may live in the compile state's name buffer, which the
    // symbol lookup writes: it is kept as it was.
    char saved[sizeof ctx->cs->namebuf];
    // The whole buffer is saved, because name itself may point into it and the message below still
    // prints both halves of it.
    std::memcpy(saved, ctx->cs->namebuf, sizeof saved);
    const CMPSYM *s = cmpsyms(name, dot, ctx);
    std::memcpy(ctx->cs->namebuf, saved, sizeof saved);
    if (s && s->type == 'o') return false;
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_DFUNC_NOSYM, dot, name, mlen, meth);
    ctx->cs->errflag = 1;
    return true;
}

}  // namespace

extern "C" {

// Returns the context's table, making it when there is none or when the present one belongs to
// another compile state. The lock is held over both the test and the making, so two threads cannot
// each make one.
CMPFUNCTAB *cmpfun_table(GCMP *ctx) {
    if (!ctx || !ctx->cs) return nullptr;
    CMPSTATE *cs = mainstate(ctx);
    // Worker threads starting their runs at once all ask for the table:
    // one makes it, the others see it made.
    static std::mutex made;
    std::lock_guard<std::mutex> lock(made);
    auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs);
    // The table lives in "ZUR Main" of its compile state: a new state (a
    // purged and rebuilt session) starts a new table.
    if (t && t->further[0] == cs) return t;
    t = static_cast<CMPFUNCTAB *>(cmpalloc(cs, cs->mainpool, sizeof(CMPFUNCTAB), QK_ZEROFILL, CMPMU_OTHER));
    if (!t) return nullptr;
    // This stamp is what the test above compares; without it each call would start a new, empty
    // table.
    t->further[0] = cs;
    ctx->funcs = t;
    return t;
}

CMPFUNC *cmpfund(const char *name, int kind, GCMP *ctx, const char *pkgname) {
    return define(name, kind, ctx, pkgname, nullptr);
}

CMPFUNC *cmpfun_defineFunction(const char *name, int kind, GCMP *ctx, const char *pkgname, QKPool *pool) {
    return define(name, kind, ctx, pkgname, pool);
}

// Searches in a fixed order: the entry being loaded, then the whole name, then the name split into
// package and function. The whole name goes first even with a dot in it, because cmpflib enters an
// unknown dotted name uncut.
CMPFUNC *cmpfun_find(const char *name, int64_t len, GCMP *ctx) {
    if (!name || len <= 0 || len > kNameWork) return nullptr;
    CMPFUNCTAB *t = cmpfun_table(ctx);
    if (!t) return nullptr;
    // A plain name longer than a definition keeps is the one cut to it.
    const int64_t plain = std::memchr(name, '.', static_cast<size_t>(len)) ? len : keptlen(len);
    // The entry being loaded wins over the chains, so a reference to its name during loading finds
    // it and not a namesake from another package.
    if (CMPFUNC *f = t->loading; f && f->namelen == plain && sameci(f->name, name, plain)) return f;
    if (CMPFUNC *f = findplain(t, name, plain)) return f;
    return findqualified(t, name, len);
}

// User functions come before object methods. The split here is at the last dot, not the first:
// "A.B.FIND" means method "FIND" of "A.B", while the package lookup reads it as "B.FIND" in
// package "A". The result may be a function entry or a method record, which is why it is untyped.
void *cmpfuns(const char *name, int64_t len, GCMP *ctx) {
    if (CMPFUNC *f = cmpfun_find(name, len, ctx)) return f;
    if (!name || len <= 0 || len > kNameWork) return nullptr;
    int64_t dot = len - 1;
    while (dot > 0 && name[dot] != '.') dot--;
    if (dot <= 0 || dot == len - 1) return nullptr;
    const char *meth = name + dot + 1;
    const int64_t mlen = len - dot - 1;
    // Each weak function is tested for presence before it is called; the first subsystem that
    // returns a record ends the search.
    if (find_dnaryfunc)
        if (void *m = find_dnaryfunc(ctx, meth, mlen, name, dot)) return m;
    if (find_hashfunc)
        if (void *m = find_hashfunc(ctx, meth, mlen, name, dot)) return m;
    if (cmpobj_findobjfunc)
        if (void *m = cmpobj_findobjfunc(ctx, meth, mlen, name, dot)) return m;
    return nullptr;
}

CMPFUNC *cmpfun_byid(GCMP *ctx, int id) {
    CMPFUNCTAB *t = ctx ? cmpfun_table(ctx) : nullptr;
    // Takes the positive id, so the code of a user function call has to be negated first. The
    // second limit guards the array itself, which is null while the table is empty.
    if (!t || id <= 0 || id > t->count || id >= t->idcap) return nullptr;
    return t->ids[id];
}

CMPFUNC *cmpfun_ownblock(GCMP *ctx) {
    // Reads the pointer directly instead of through cmpfun_table, so asking the question does not
    // create a table. The list is walked newest first, so the latest matching block is returned.
    auto *t = ctx ? static_cast<CMPFUNCTAB *>(ctx->funcs) : nullptr;
    // A function of a stored package (a data set's keeps its package
    // record, a catalog's its mark) was not written in the program.
    for (CMPFUNC *f = t ? t->head : nullptr; f; f = f->next)
        if ((f->flags1 & CMPFN_F1_DEFINED) && !(f->flags2 & CMPFN_F2_INSTALLED) && f->body && !f->librec &&
            !(f->flags3 & CMPFN_F3_CATALOG))
            return f;
    return nullptr;
}

void cmpfunr(CMPFUNC *f, GCMP *ctx) {
    CMPFUNCTAB *t = cmpfun_table(ctx);
    // Anything but the newest entry is ignored. Lowering the count hands the id out again: after
    // entry 5 is removed the next definition becomes 5, and with an older entry removed instead,
    // the next id would collide with a live one.
    if (!t || !f || t->head != f) return;
    t->head = f->next;
    if (f->id > 0 && f->id < t->idcap) t->ids[f->id] = nullptr;
    t->count--;
    // The bucket is worked out again from the name, so the name must still hash as it did when the
    // entry was linked.
    CMPFUNC **pp = &t->bucket[bucketof(f->name, f->namelen)];
    while (*pp && *pp != f) pp = &(*pp)->chain;
    if (*pp) *pp = f->chain;
    // Otherwise the recursion test in cmpflib could compare against an entry that is no longer in
    // the table.
    if (t->defining == f) t->defining = nullptr;
}

void cmpfuni(GCMP *ctx) {
    CMPFUNCTAB *t = cmpfun_table(ctx);
    if (!t) return;
    for (CMPFUNC *f = t->head; f; f = f->next) f->pass[0] = f->pass[1] = nullptr;
}

// Works in two passes with the same filter: the first counts names and bytes, the second fills one
// descriptor array and one text block. The caller gets both from its pool, newest function first.
// With nothing to list or no memory the result is null and the count 0.
CMPSTRDESC *cmpsubnms(GCMP *ctx, const char *ending, int64_t *count, QKPool *pool) {
    if (!ctx || !pool || !count) return nullptr;
    *count = 0;
    CMPFUNCTAB *t = cmpfun_table(ctx);
    if (!t) return nullptr;
    const int64_t elen = ending ? static_cast<int64_t>(std::strlen(ending)) : 0;
    auto wanted = [&](const CMPFUNC *f) {
        if (f->flags2 & (CMPFN_F2_INSTALLED | CMPFN_F2_EXTERNC)) return false;
        if (elen == 0) return true;
        // Compares the tail without regard to case: "MYSORT" is listed for the ending "sort". The
        // length test comes first so that the start of the tail cannot fall before the name.
        return f->namelen >= elen && sameci(f->name + f->namelen - elen, ending, elen);
    };
    int64_t n = 0, bytes = 0;
    for (CMPFUNC *f = t->head; f; f = f->next)
        if (wanted(f)) n++, bytes += f->namelen + 1;
    if (n == 0) return nullptr;
    auto *arr = static_cast<CMPSTRDESC *>(pool->alloc(pool, sizeof(CMPSTRDESC) * static_cast<size_t>(n), QK_ZEROFILL));
    if (!arr) return nullptr;
    auto *text = static_cast<char *>(pool->alloc(pool, static_cast<size_t>(bytes), QK_ZEROFILL));
    if (!text) {
        // The array is given back because the caller receives null and could not free it.
        pool->free(pool, arr);
        return nullptr;
    }
    int64_t i = 0;
    for (CMPFUNC *f = t->head; f; f = f->next) {
        if (!wanted(f)) continue;
        // The extra byte is the terminator, which the first pass counted for each name.
        std::memcpy(text, f->name, static_cast<size_t>(f->namelen) + 1);
        arr[i].maxlen = arr[i].len = f->namelen;
        arr[i].text = text;
        text += f->namelen + 1;
        i++;
    }
    *count = n;
    return arr;
}

// Finds a host routine that the program has already referenced. One name can have two nodes, one
// as a function and one as a CALL routine; the code range tells them apart, with CALL routines
// from 2000 up.
CMPHOSTNODE *cmpslib(const char *name, int64_t len, int callflag, GCMP *ctx) {
    CMPFUNCTAB *t = cmpfun_table(ctx);
    if (!t || !name) return nullptr;
    char buf[kHostMatch + 1] = {};
    // The terminator is compared as well when it fits: "ABS" compares 4 bytes and so does not
    // match "ABSX". Names of 16 bytes or more match on their first 16.
    const int64_t n = len + 1 < kHostMatch ? len + 1 : kHostMatch;
    for (int64_t i = 0; i < n && i < len; i++) buf[i] = static_cast<char>(up(static_cast<unsigned char>(name[i])));
    for (CMPHOSTNODE *h = t->hosthead; h; h = h->next) {
        if (std::memcmp(h->name, buf, static_cast<size_t>(n)) != 0) continue;
        if ((h->code >= 2000) == (callflag != 0)) return h;
    }
    return nullptr;
}

// Turns a called name into a frame code: positive for host routines, minus the id for user
// functions. A host node made earlier is taken first, so repeated calls get the same code. After
// that a user function wins over the host library, and a name found nowhere is entered as a
// function still to be defined.
int cmpflib(const char *name, int callflag, int64_t len, CMPFRAME *fr, GCMP *ctx) {
    if (!name || !ctx || !ctx->cs) return 1;
    if (len <= 0) len = static_cast<int64_t>(std::strlen(name));
    CMPFUNCTAB *t = cmpfun_table(ctx);
    if (!t) return fail(ctx, QKCMP_PARSE_FUNCNOTFOUND, name, len);
    // 1. Host functions already known.
    if (CMPHOSTNODE *h = cmpslib(name, len, callflag, ctx)) {
        fillframe(fr, h->code, h->minargs, h->maxargs, h->types);
        return 0;
    }
    // 2. User and installed functions, methods of objects included.
    CMPFUNC *user = static_cast<CMPFUNC *>(cmpfuns(name, len, ctx));
    // 3-7. The host library (ADDR never).
    QKEfncDescriptor *d = nullptr;
    bool usable = false, iscall = false;
    int minargs = 0, maxargs = 0;
    char letters[4] = {'n', ' ', ' ', ' '};
    int64_t charlen = 0;
    uint8_t nflags = 0;
    if (!(len == 4 && sameci(name, "ADDR", 4))) d = hostlookup(ctx, name, len, callflag);
    // A record-step function gives a note only and is not usable, so the name goes on to the user
    // functions and may end as an undefined one.
    if (d && (d->flags & QKEFNC_F_RECSTEP)) {
        report(ctx, QK_LVL_NOTE, QKCMP_DS_FUNCTION, len, name);
    } else if (d) {
        usable = true;
        // The random-number routines named in alwayscall count as CALL routines when called that
        // way, even if their descriptor does not say so; in an expression the descriptor's flag
        // decides alone.
        iscall = (d->flags & QKEFNC_F_CALL) || (callflag && alwayscall(name, len));
        minargs = d->minargs;
        maxargs = d->maxargs;
        // A maximum of 0 with a positive minimum means an open-ended list, so 1 and 0 become 1 and
        // 256. With both 0 the routine takes no arguments and the pair is kept.
        if (maxargs == 0 && minargs > 0) maxargs = 256;
        if (d->flags & QKEFNC_F_CHAR) {
            letters[0] = 'c';
            charlen = (d->flags & QKEFNC_F_LEN200) ? 200 : (d->flags & QKEFNC_F_LEN1) ? 1 : (d->flags & QKEFNC_F_LEN20) ? 20 : 0;
            if (d->flags & QKEFNC_F_VARYRESULT) nflags |= 0x02;
        }
        if (d->flags & QKEFNC_F_VARYARGS) nflags |= 0x10;
        // The descriptor's own maximum is used below, not the widened one, so that 0 can still be
        // recognised as open-ended.
        const int dmax = d->maxargs;
        for (int pos = 1; pos <= 3 && pos <= d->nargdesc; pos++) {
            // A described position beyond the maximum is blank if it is the first, and otherwise
            // repeats the letter before it.
            if (dmax >= pos || (dmax == 0 && d->minargs > 0))
                letters[pos] = argletter(d->argdesc[pos - 1].flags);
            else
                letters[pos] = pos == 1 ? ' ' : letters[pos - 1];
        }
        const int upto = maxargs < 10 ? maxargs : 10;
        // The last letter stands for the third argument and those after it, so it holds only if
        // they agree. A third 'n' followed by a fourth 'c' makes it blank. The check stops at the
        // tenth argument or the last one described.
        if (maxargs > 3 && letters[3] != ' ')
            for (int pos = 4; pos <= upto && pos <= d->nargdesc; pos++)
                if (argletter(d->argdesc[pos - 1].flags) != letters[3]) letters[3] = ' ';
    }
    // What is needed later was copied into locals above; the descriptor must not be read after
    // this point.
    qkefncRelease(d);
    // 8. A user function wins; else a usable host routine gets its node.
    if (!user && usable) {
        // The role is checked before a node is made, so a function used in a CALL, or a CALL
        // routine in an expression, leaves nothing in the host list.
        if (callflag && !iscall) return fail(ctx, QKCMP_CALL_FUNCERR, name, len);
        if (!callflag && iscall) return fail(ctx, QKCMP_CALL_CALLERR, name, len);
        CMPSTATE *cs = mainstate(ctx);
        // The zero fill also terminates the name, since the copy below stops one byte short of the
        // field.
        auto *h = static_cast<CMPHOSTNODE *>(cmpalloc(cs, cs->pgmpool, sizeof(CMPHOSTNODE), QK_ZEROFILL, CMPMU_PROGRAM));
        if (!h) return fail(ctx, QKCMP_PARSE_FUNCNOTFOUND, name, len);
        // Both ranges share one counter, so numbers are not consecutive within a range: a first
        // function gets 1001 and a CALL routine referenced next gets 2002.
        h->code = static_cast<int16_t>((iscall ? 2001 : 1001) + t->nhost);
        t->nhost++;
        h->minargs = static_cast<int16_t>(minargs);
        h->maxargs = static_cast<int16_t>(maxargs);
        std::memcpy(h->types, letters, 4);
        for (int64_t i = 0; i < len && i < static_cast<int64_t>(sizeof h->name) - 1; i++)
            h->name[i] = static_cast<char>(up(static_cast<unsigned char>(name[i])));
        h->flags = nflags;
        h->charlen = charlen;
        h->next = t->hosthead;
        t->hosthead = h;
        fillframe(fr, h->code, h->minargs, h->maxargs, h->types);
        return 0;
    }
    // 9. Unknown anywhere: a dictionary method called on a name that is no
    // object (x.NUM_ITEMS() with x no DICTIONARY) is said as such; anything
    // else is a referenced, undefined user function.
    if (!user && nodictionary(name, len, ctx)) return 1;
    if (!user) {
        char buf[kNameWork];
        // The buffer needs one byte for the terminator, so a name that fills it is reported as not
        // found.
        if (len >= kNameWork) return fail(ctx, QKCMP_PARSE_FUNCNOTFOUND, name, len);
        // Entered as its definition will be, cut to the length it keeps.
        const int64_t kept = std::memchr(name, '.', static_cast<size_t>(len)) ? len : keptlen(len);
        std::memcpy(buf, name, static_cast<size_t>(kept));
        buf[kept] = 0;
        // The way it is called decides the provisional kind: a subroutine for CALL, else a
        // function with a numeric result. A later definition without a package finds this entry
        // and fills it, so the code handed out now stays valid.
        user = cmpfund(buf, callflag ? 0 : 1, ctx, nullptr);
        if (!user) return fail(ctx, QKCMP_PARSE_FUNCNOTFOUND, name, len);
        user->flags1 |= CMPFN_F1_REFERENCED;
        // A zero position means none is recorded yet, so only the first call is remembered.
        if (fr && !user->refpos) {
            user->refpos = fr->srcpos;
            user->refwide = static_cast<uint32_t>(fr->widecol);
        }
        // Nothing is known of the arguments yet: a minimum of -1, a maximum of 256 and "*" letters
        // leave them open.
        fillframe(fr, -user->id, -1, 256, callflag ? "****" : "n***");
        return 0;
    }
    // 10-11. A user function; the end of parse names its first call when it
    // cannot be found.
    user->flags1 |= CMPFN_F1_REFERENCED;
    if (fr && !user->refpos) {
        user->refpos = fr->srcpos;
        user->refwide = static_cast<uint32_t>(fr->widecol);
    }
    // Marks a function that calls itself: its sub-program is open and the name resolves to the
    // entry now being defined.
    if (ctx->outer && ctx->outer != ctx->cs && t->defining == user) user->flags3 |= CMPFN_F3_RECURSIVE;
    int mn = -1, mx = 256;
    if (user->flags1 & CMPFN_F1_DEFINED) {
        // A defined function takes exactly as many arguments as it has parameters. With two
        // parameters the limits are 2 and 2, or 2 and 256 if it accepts a variable number.
        mn = static_cast<int>(user->params.count);
        mx = (user->flags2 & CMPFN_F2_VARARGS) ? 256 : mn;
    }
    char types[4] = {'n', '*', '*', '*'};
    if (callflag) types[0] = '*';
    // The role can be checked only once the definition is known; an undefined function keeps the
    // open letters set above. A subroutine gets 's' as its result letter.
    if (user->flags1 & CMPFN_F1_DEFINED) {
        if (!callflag && (user->flags1 & CMPFN_F1_NORETURN)) return fail(ctx, QKCMP_CALL_CALLERR, name, len);
        if (callflag) {
            if (!(user->flags1 & CMPFN_F1_NORETURN)) return fail(ctx, QKCMP_CALL_FUNCERR, name, len);
            types[0] = 's';
        } else if (user->flags2 & CMPFN_F2_EXTERNC) {
            const auto *rd = static_cast<const int32_t *>(user->resultdesc);
            types[0] = rd && (*rd == 3 || *rd == 7) ? 'c' : 'n';
        } else if (user->result) {
            types[0] = user->result->type == 'c' ? 'c' : 'n';
        }
    }
    fillframe(fr, -user->id, mn, mx, types);
    return 0;
}

int cmpfun_builtin(GCMP *ctx, const char *name, int64_t len) {
    if (!ctx || !name || len <= 0) return 0;
    // Asks for the function forms first and then the CALL forms. No node is made and nothing is
    // reported, so the question leaves the table unchanged.
    for (int callflag : {0, 1}) {
        if (QKEfncDescriptor *d = hostlookup(ctx, name, len, callflag)) {
            qkefncRelease(d);
            return 1;
        }
    }
    return 0;
}

const char *cmp_userfuncname(GCMP *ctx, int index) {
    CMPFUNC *f = cmpfun_byid(ctx, index);
    return f ? f->name : nullptr;
}

// The name returned lies inside the node, so the caller must not free it.
const char *cmpfun_hostname(GCMP *ctx, int code) {
    CMPFUNCTAB *t = ctx ? cmpfun_table(ctx) : nullptr;
    for (CMPHOSTNODE *h = t ? t->hosthead : nullptr; h; h = h->next)
        if (h->code == code) return h->name;
    return nullptr;
}

int64_t cmpfun_hostcharlen(GCMP *ctx, int code) {
    CMPFUNCTAB *t = ctx ? cmpfun_table(ctx) : nullptr;
    for (CMPHOSTNODE *h = t ? t->hosthead : nullptr; h; h = h->next)
        if (h->code == code) return h->charlen;
    // An unknown code gives 0 too, so 0 does not prove that the code exists.
    return 0;
}

// The names of codes 1000 and up for cmponam: the host functions and CALL
// routines the program references.  Weak, so that the installed functions'
// own lookup can take its place (it must then also answer these codes,
// through cmpfun_hostname).
__attribute__((weak)) const char *cmp_instfuncname(GCMP *ctx, int code) { return cmpfun_hostname(ctx, code); }

// Null for a null entry and also for a function that has been referenced but has no body yet.
CMPSTATE *cmp_funcstate(void *func) { return func ? static_cast<CMPFUNC *>(func)->body : nullptr; }

}  // extern "C"
