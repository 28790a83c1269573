// Generic object types, their variables and instances (cmpobj.h).
//
// Types, member tables and instance records come from the main state's
// pool: a type lives as long as the compile state.  An instance record is
// shared by the variables a copy joined (per thread slot) and counts them;
// its native object goes when the last of them lets go, or at DESTROY.
#include "objects/cmpobj.h"
#include "objects/cmppy.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpobjcall.h"
#include "base/cmpstate.h"
#include "base/cmpsym.h"
#include "objects/cmpdnary.h"
#include "objects/cmpobjval.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmpelem.h"
#include "runtime/cmpinst.h"
#include "runtime/cmppdvaddr.h"
#include "special/cmpspecial.h"

namespace {

using cmpobj::lookup;

// Journal message numbers, passed to cmpobj::msg by error(). The compile statuses on the next line
// are separate: they are left in the state by setstatus and are what stops the compile.
constexpr int kNoMem = 417, kNoType = 418, kTypeDup = 426, kTypeNoMem = 427, kRedefine = 460;
constexpr int kStSemantic = 3000, kStNoMem = 1016;
// "The dimensions specification for the array ... produces more than ... elements."
constexpr int kArrayTooBig = 127;
// Elements of one array at most (2^53), as for declared arrays.
constexpr uint64_t kMaxElements = 9007199254740992ull;

// Objects made in a nested context belong to the outer state, so their memory and the compile
// status are taken from there. zalloc and zfree both go through here, which keeps a block's
// release in the pool it came from.
CMPSTATE *mainstate(GCMP *ctx) { return ctx->outer ? ctx->outer : ctx->cs; }

// The zero fill is relied on: fresh member table entries must read as CMPOBJ_MT_EMPTY, copied
// names need their closing zero byte, and slots of a member array stay null until filled.
void *zalloc(GCMP *ctx, size_t n) {
    CMPSTATE *cs = mainstate(ctx);
    return cmpalloc(cs, cs->mainpool, n, QK_ZEROFILL, CMPMU_OTHER);
}

// The pool is told the size on release, so n must be the size the block was asked for with.
void zfree(GCMP *ctx, void *p, size_t n) {
    if (p) cmprelease(mainstate(ctx)->mainpool, p, n, CMPMU_OTHER);
}

// Folds ASCII letters only, 'a' (97) to 'A' (65); bytes of multi-byte characters pass unchanged,
// whatever the locale.
inline unsigned char up(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Reads exactly n bytes of both texts, so callers compare the lengths first; n of 0 counts as
// equal.
bool sameci(const char *a, const char *b, int64_t n) {
    for (int64_t i = 0; i < n; i++)
        if (up(static_cast<unsigned char>(a[i])) != up(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

template <class... A>
void error(GCMP *ctx, int msg, A... a) {
    if (ctx && ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, cmpobj::msg(msg), a...);
}

// A name over its limit is refused with its length and the limit, never cut.
void toolong(GCMP *ctx, const char *what, int64_t len, int max) {
    if (!ctx || !ctx->errjnl) return;
    static const QKChar kFmt[] = U"%1zThe %hs name is %i bytes long; at most %i bytes are allowed.";
    qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, what,
                    static_cast<int>(len), max);
}

// The first failure wins: a status already set is kept, so a follow-up error cannot hide the one
// that caused it.
void setstatus(GCMP *ctx, int st) {
    CMPSTATE *cs = mainstate(ctx);
    if (cs && cs->status && *cs->status == 0) *cs->status = st;
}

// The subtype test matters because other kinds of symbol also have type 'o'; cmpobj_copy hands
// those to cmpdnary_copy.
bool isObject(const CMPSYM *s) { return s && s->type == 'o' && s->subtype == CMPOBJ_SUBTYPE; }

// The value is cast only after isObject has agreed, since other symbols keep something else there.
// Null also results for an object variable whose node dropNode has removed.
CMPOBJINST *nodeOf(const CMPSYM *s) { return isObject(s) ? static_cast<CMPOBJINST *>(s->value) : nullptr; }

// Returns a reference to the context's list head, so that cmpobjtype_create can assign through it
// as well as read it.
CMPOBJTYPE *&registry(GCMP *ctx) { return reinterpret_cast<CMPOBJTYPE *&>(ctx->objtypes); }

// The native object goes; the record stays.
void dropData(CMPOBJECT *o) {
    // The null test makes a second call harmless: after DESTROY the later release of the record
    // does not run the destructor again. A null data pointer is also how genericObjFunc recognises
    // a destroyed object.
    if (!o || !o->data) return;
    if (o->type && o->type->dtor) o->type->dtor(o);
    o->data = nullptr;
}

// One variable lets go of an instance record.
void release(GCMP *ctx, CMPOBJECT *o) {
    if (!o) return;
    // The count has to fall first, because cmpobj_destroy does nothing while it is above 0. With
    // two variables sharing, 2 becomes 1 and the record stays; the next release makes it 0 and
    // frees it.
    o->refs--;
    cmpobj_destroy(ctx, o);
}

// Every thread's instance of a node lets go; the node is removed.
void dropNode(GCMP *ctx, CMPOBJINST *node) {
    // Slots may still be null here when cmpobj_create gives up part way through the threads;
    // release passes over them.
    for (int t = node->nslots - 1; t >= 0; t--) {
        release(ctx, static_cast<CMPOBJECT *>(node->slot[t].inst));
        node->slot[t].inst = nullptr;
    }
    // The symbol is read out before the node leaves the list, as the node is not to be touched
    // afterwards. Clearing its value then makes nodeOf return null instead of a stale node.
    CMPSYM *s = node->sym;
    cmpobjlist_rem(ctx, node);
    if (s) s->value = nullptr;
}


// An array member's shape on every thread: one dimension (flag 8), or two
// (flag 4; one when the second count is 0).  Its element routine is the
// matrix one of its element type.
bool arrayShape(GCMP *ctx, CMPSYM *s, const CMPOBJMEMBER &m) {
    // The symbol's value is an array of matrices, one per thread. One that is already there is
    // reused and reshaped.
    auto *mats = static_cast<CMPMAT *>(s->value);
    if (!mats) {
        mats = cmpmtrx(ctx->cs, ctx);
        if (!mats) return false;
        s->value = mats;
    }
    const bool two = (m.flags & CMPOBJ_MF_ARRAY1) == 0 && m.dim2 > 0;
    const uint64_t d1 = static_cast<uint64_t>(std::max(m.dim1, 0)), d2 = static_cast<uint64_t>(std::max(m.dim2, 0));
    // The struct flag is tested before the type letter, so an array with that flag gets cmpmatt
    // even when its elements are characters.
    void *elemfn = (s->flag3 & SYM_F3_STRUCT) ? reinterpret_cast<void *>(&cmpmatt)
                   : s->type == 'c' ? reinterpret_cast<void *>(&cmpmatc)
                                    : reinterpret_cast<void *>(&cmpmatn);
    // A thread count of 0 or less still means one thread, hence one matrix to fill.
    for (int t = 0; t < (ctx->nthreads > 0 ? ctx->nthreads : 1); t++) {
        CMPMAT &x = mats[t];
        x.type = s->type == 'c' ? 'c' : 'n';
        x.eltype = s->type == 'c' ? 'c' : 'n';
        x.elemfn = elemfn;
        x.ndim = two ? 2 : 1;
        std::fill(std::begin(x.dim), std::end(x.dim), 0);
        std::fill(std::begin(x.mult), std::end(x.mult), 0);
        x.dim[0] = d1;
        // The multiplier of the first dimension is the row length. For counts 3 and 4, dim is {3,
        // 4}, mult[0] is 4 and n is 12; with one dimension of 3, mult stays 0 and n is 3.
        if (two) {
            x.dim[1] = d2;
            x.mult[0] = d2;
        }
        x.n = x.dimprod = two ? d1 * d2 : d1;
    }
    return true;
}

// The symbol of one member of an object variable (null when it cannot be
// made).  `nomem` is set when an array member's matrix could not be had.
CMPSYM *member(GCMP *ctx, const CMPOBJECT *o, const CMPOBJMEMBER &m, bool &nomem) {
    // Nothing is checked against the buffer here: cmpobj_create has already refused any object
    // whose name, dot and member name together exceed CMP_NAME_MAX.
    char full[CMP_NAME_MAX + 1];
    const int64_t len = o->namelen + 1 + m.namelen;
    std::memcpy(full, o->name, static_cast<size_t>(o->namelen));
    full[o->namelen] = '.';
    std::memcpy(full + o->namelen + 1, m.name, static_cast<size_t>(m.namelen));
    const bool chr = m.ctype == CMPOBJ_MT_CHAR || m.ctype == CMPOBJ_MT_CHAR2;
    if (m.ctype == CMPOBJ_MT_DNARY) return cmpdnary(ctx, full, len, 0);
    // A nested object is made by the same routine under its dotted name, so its own members get
    // names one level deeper. Its constructor receives no parameters.
    if (m.ctype == CMPOBJ_MT_OBJECT) {
        CMPSTRDESC on{0, len, full};
        return cmpobj_create(ctx, &on, &m.nested, nullptr);
    }
    const bool array = (m.flags & (CMPOBJ_MF_ARRAY1 | CMPOBJ_MF_ARRAY2)) != 0;
    CMPSYM *s = cmpsymdx(full, len, array ? 'm' : 'v', chr ? 'c' : 'n', chr ? 64 : 1, ctx);
    if (!s) return nullptr;
    // Texts take the declared size, at most 32767, or 8 when none was given: 40000 becomes 32767,
    // and 0 becomes 8. Numbers take 8.
    s->size = chr ? (m.size > 0 ? std::min<int64_t>(m.size, 32767) : 8) : 8;
    // The lookup may return a symbol that is not an array although one was asked for; it is handed
    // back without a shape.
    if (!array || s->kind != 'm') return s;
    // An array member is a dynamic array: a copy gives it the source's
    // shape, DYNAMIC_ARRAY resizes it on a thread.
    if (!arrayShape(ctx, s, m)) {
        // Sets this failure apart from the other null results: cmpobj_create drops the whole
        // variable for it, but only leaves a gap for the others.
        nomem = true;
        return nullptr;
    }
    return cmpdynarri(s, ctx, nullptr, nullptr) == 0 ? s : nullptr;
}

// One array member's elements from S to D on the thread.  Numbers: D takes
// S's shape, then its elements.  Texts: element by element up to the
// smaller count, each cut to D's length and blank-padded; D's elements
// beyond S's count become blank; D keeps its shape.
void copyArray(GCMP *ctx, CMPSYM *s, CMPSYM *d, CMPTHREAD *t) {
    CMPMAT *sm = cmp_pdvmtrx(s, t, 0);
    CMPMAT *dm = cmp_pdvmtrx(d, t, 0);
    if (!sm || !dm) return;
    if (s->type != 'c') {
        // The record that the resize needs hangs on the first thread's matrix, whichever thread is
        // copying.
        auto *recs = d->value ? static_cast<CMPDYNREC *>(static_cast<CMPMAT *>(d->value)[0].further2[1]) : nullptr;
        // A resize is tried only when the source has storage, elements and no zero dimension;
        // otherwise D keeps its shape and only the common elements are copied. The bound of 6
        // limits how many dimensions are looked at.
        bool sized = sm->a && sm->n > 0 && sm->ndim > 0;
        for (int k = 0; sized && k < sm->ndim && k < 6; k++) sized = sm->dim[k] > 0;
        if (recs && sized && cmpdynarr2(ctx, t, d, 0, recs, sm->ndim, sm->dim, 0, nullptr, nullptr) != 0) return;
        // Fetched again, because the resize may have given D other storage and another count.
        dm = cmp_pdvmtrx(d, t, 0);
        if (!dm || !dm->a || !sm->a) return;
        // The smaller count protects both sides when D was not resized.
        const uint64_t n = std::min(dm->n, sm->n);
        std::memmove(dm->a, sm->a, static_cast<size_t>(n) * sizeof(double));
        return;
    }
    auto *sx = reinterpret_cast<X_STRING *>(sm->a);
    auto *dx = reinterpret_cast<X_STRING *>(dm->a);
    if (!dx) return;
    const uint64_t n = sx ? std::min(sm->n, dm->n) : 0;
    // Runs over all of D, so that elements past the source's count are reached and blanked.
    for (uint64_t k = 0; k < dm->n; k++) {
        X_STRING &to = dx[k];
        if (!to.data) continue;
        const int64_t cap = std::max<int64_t>(to.maxlen, 0);
        int64_t len = 0;
        if (k < n) {
            // A source element without storage leaves D's element as it was, unlike one past the
            // source's count, which is blanked.
            if (!sx[k].data) continue;
            // With a capacity of 8, a source of 5 bytes is copied and followed by 3 blanks, and
            // one of 12 bytes is cut to 8. In both cases the length becomes 8.
            len = std::min(std::max<int64_t>(sx[k].curlen, 0), cap);
            if (len > 0) std::memmove(to.data, sx[k].data, static_cast<size_t>(len));
        }
        if (cap > len) std::memset(to.data + len, ' ', static_cast<size_t>(cap - len));
        to.curlen = cap;
    }
}

}  // namespace

extern "C" {

// --- registry ----------------------------------------------------------------

CMPOBJTYPE *cmpobjtype_create(GCMP *ctx, const char *name, CMPOBJCTOR ctor, CMPOBJDTOR dtor, void *ctorctx) {
    if (!ctx || !ctx->cs || !name || !*name) return nullptr;
    const int64_t len = static_cast<int64_t>(std::strlen(name));
    if (len > CMPOBJ_NAME_MAX) {
        toolong(ctx, "object type", len, CMPOBJ_NAME_MAX);
        return nullptr;
    }
    CMPSTRDESC d{0, len, const_cast<char *>(name)};
    // Names are compared ignoring case, so a second type differing only in case is refused too.
    if (cmpobjtype_find(ctx, &d)) {
        error(ctx, kTypeDup, len, name);
        return nullptr;
    }
    auto *t = static_cast<CMPOBJTYPE *>(zalloc(ctx, sizeof(CMPOBJTYPE)));
    if (!t) {
        error(ctx, kTypeNoMem);
        return nullptr;
    }
    std::memcpy(t->name, name, static_cast<size_t>(len));
    t->namelen = static_cast<int32_t>(len);
    t->ctor = ctor;
    t->dtor = dtor;
    t->ctorctx = ctorctx;
    // New types go to the front of the list. They are not unlinked again in this code, so pointers
    // to a type stay good while the pool lives.
    t->next = registry(ctx);
    registry(ctx) = t;
    // Gives the type a DESTROY method without the caller asking. It is called like any other
    // method and works on the object that genericObjFunc has put in the instance.
    QKCMP_INSTREC rec{};
    rec.name = "DESTROY";
    rec.run = genericDestroy;
    rec.result.ctype = QKCMP_CT_VOID;
    (void)qkcmpinstObj(t, &rec, ctx);
    return t;
}

// Adds members to a type; 0 also when there is nothing to add, 1 after a message, with the members
// stored before the failure kept. Call it before the type's first variable is made: an object's
// member array is sized from nmembers at creation, while later loops run to the type's current
// count.
int cmpobjtype_addmemvars(CMPOBJTYPE *type, const CMPSTRDESC *names, const CMPOBJMEMTYPE *descs,
                          const int64_t *sizes, int count, GCMP *ctx) {
    if (!type || !names || !descs || !ctx || !ctx->cs || count <= 0) return 0;
    const int old = type->nmembers;
    // The table cannot grow in place, so a larger one replaces it and the old is released.
    // Pointers to the old entries are void after this.
    auto *table = static_cast<CMPOBJMEMBER *>(zalloc(ctx, sizeof(CMPOBJMEMBER) * static_cast<size_t>(old + count)));
    if (!table) {
        error(ctx, kTypeNoMem);
        return 1;
    }
    if (old) std::memcpy(table, type->members, sizeof(CMPOBJMEMBER) * static_cast<size_t>(old));
    zfree(ctx, type->members, sizeof(CMPOBJMEMBER) * static_cast<size_t>(old));
    type->members = table;
    type->nmembers = old + count;
    for (int i = 0; i < count; i++) {
        const CMPSTRDESC &n = names[i];
        if (!n.text || n.len <= 0) continue;
        // Object name, '.' and member name must fit a symbol name.
        if (n.len > CMP_NAME_MAX - 2) {
            toolong(ctx, "object member", n.len, CMP_NAME_MAX - 2);
            return 1;
        }
        CMPOBJMEMBER *slot = nullptr;
        // Entries fill from the front, so all named ones come before the first empty one. Stopping
        // at either therefore finds an existing name before a free place. This comparison respects
        // case, unlike the lookup in cmpobj_getmvar.
        for (int k = 0; k < type->nmembers && !slot; k++) {
            CMPOBJMEMBER &m = table[k];
            if (m.ctype == CMPOBJ_MT_EMPTY || (m.namelen == n.len && std::memcmp(m.name, n.text, n.len) == 0))
                slot = &m;
        }
        if (!slot || slot->ctype != CMPOBJ_MT_EMPTY) continue;  // a member of that name stays as it is
        const CMPOBJMEMTYPE &d = descs[i];
        if (d.ctype == CMPOBJ_MT_EMPTY) continue;
        // An array member's counts: none negative, at most as many elements
        // as a declared array may have.
        if ((d.flags & (CMPOBJ_MF_ARRAY1 | CMPOBJ_MF_ARRAY2)) && d.ctype != CMPOBJ_MT_OBJECT &&
            d.ctype != CMPOBJ_MT_DNARY) {
            const bool two = (d.flags & CMPOBJ_MF_ARRAY1) == 0 && d.dim2 > 0;
            // Multiplied as doubles because two int counts can overflow an int: 100000 by 100000
            // is 10000000000, which is accepted here, being below the limit.
            const double count = static_cast<double>(d.dim1) * (two ? static_cast<double>(d.dim2) : 1.0);
            if (d.dim1 < 0 || d.dim2 < 0 || count > static_cast<double>(kMaxElements)) {
                error(ctx, kArrayTooBig, n.len, n.text, static_cast<int64_t>(kMaxElements));
                return 1;
            }
        }
        auto *copy = static_cast<char *>(zalloc(ctx, static_cast<size_t>(n.len) + 1));
        if (!copy) {
            error(ctx, kTypeNoMem);
            return 1;
        }
        std::memcpy(copy, n.text, static_cast<size_t>(n.len));
        // The entry is built aside and stored only when complete, so a failure on the nested
        // type's name leaves the slot empty and not half filled.
        CMPOBJMEMBER m{};
        m.namecap = m.namelen = n.len;
        m.name = copy;
        m.ctype = d.ctype;
        m.flags = d.flags;
        m.dim1 = d.dim1;
        m.dim2 = d.dim2;
        // This keeps the caller's own pointer, whereas the nested type name below is copied into
        // the pool. cmpobj_create uses the copy, so the caller's text need not outlive this call
        // for that.
        m.callertype = d.typname;
        m.size = sizes ? sizes[i] : 0;
        if (d.ctype == CMPOBJ_MT_OBJECT && d.typname && d.typname->text && d.typname->len > 0) {
            if (d.typname->len > CMPOBJ_NAME_MAX) {
                toolong(ctx, "object type", d.typname->len, CMPOBJ_NAME_MAX);
                return 1;
            }
            auto *tn = static_cast<char *>(zalloc(ctx, static_cast<size_t>(d.typname->len) + 1));
            if (!tn) {
                error(ctx, kTypeNoMem);
                return 1;
            }
            std::memcpy(tn, d.typname->text, static_cast<size_t>(d.typname->len));
            m.nested = CMPSTRDESC{d.typname->len, d.typname->len, tn};
        }
        *slot = m;
    }
    return 0;
}

// Lengths must match before the bytes are compared ignoring case. Null for an empty name, without
// a message; callers write their own.
CMPOBJTYPE *cmpobjtype_find(GCMP *ctx, const CMPSTRDESC *name) {
    if (!ctx || !ctx->cs || !name || !name->text || name->len <= 0) return nullptr;
    for (CMPOBJTYPE *t = registry(ctx); t; t = t->next)
        if (t->namelen == name->len && sameci(t->name, name->text, name->len)) return t;
    return nullptr;
}

int64_t cmpobjtype_gettypename(const CMPOBJTYPE *type, CMPSTRDESC *out) {
    // The text handed out is the type's own storage, not a copy: the caller must neither change
    // nor free it.
    if (!type || !out) return 0;
    *out = CMPSTRDESC{0, type->namelen, const_cast<char *>(type->name)};
    return type->namelen;
}

int64_t cmpobj_getobjtypename(const CMPOBJECT *inst, CMPSTRDESC *out) {
    return inst ? cmpobjtype_gettypename(inst->type, out) : 0;
}

CMPOBJTYPE *cmpobj_gettype(const CMPOBJECT *inst) { return inst ? inst->type : nullptr; }

// --- variables ---------------------------------------------------------------

CMPSYM *cmpobj_create(GCMP *ctx, const CMPSTRDESC *objname, const CMPSTRDESC *typname, CMPOBJPARMS *parms) {
    // Makes an object variable in steps: type and names are checked, the symbol is found or made,
    // a node with one record per thread is hung on it, the constructor runs for each thread, and
    // last the member symbols are made. A failure before the node exists leaves no instance; a
    // later one goes through dropNode.
    if (!ctx || !ctx->cs || !objname || !objname->text || objname->len <= 0 || !typname) return nullptr;
    // A zero byte inside the given length ends the name early.
    const int64_t olen = static_cast<int64_t>(strnlen(objname->text, static_cast<size_t>(objname->len)));
    const int64_t tlen = typname->text ? static_cast<int64_t>(strnlen(typname->text, static_cast<size_t>(typname->len))) : 0;
    // 1.
    CMPSTRDESC tn{0, tlen, typname->text};
    CMPOBJTYPE *type = cmpobjtype_find(ctx, &tn);
    if (!type) {
        error(ctx, kNoType, tlen, typname->text ? typname->text : "");
        setstatus(ctx, kStSemantic);
        return nullptr;
    }
    if (olen > CMP_NAME_MAX) {
        toolong(ctx, "object", olen, CMP_NAME_MAX);
        setstatus(ctx, kStSemantic);
        return nullptr;
    }
    // All member names are checked before any symbol is made, so a refusal leaves none behind. An
    // object name of 3 bytes with a member of 4 needs 3 + 1 + 4 = 8.
    for (int i = 0; i < type->nmembers; i++)
        if (type->members[i].ctype != CMPOBJ_MT_EMPTY && olen + 1 + type->members[i].namelen > CMP_NAME_MAX) {
            toolong(ctx, "object member", olen + 1 + type->members[i].namelen, CMP_NAME_MAX);
            setstatus(ctx, kStSemantic);
            return nullptr;
        }
    // 2.
    CMPSYM *s = cmpsymdx(objname->text, olen, 'o', 'o', CMPOBJ_SUBTYPE, ctx);
    // The status is tested as well, because a symbol can come back even though an error has been
    // recorded, now or earlier.
    if (!s || (mainstate(ctx)->status && *mainstate(ctx)->status)) return nullptr;
    // The name already belongs to a symbol of another kind.
    if (!isObject(s)) {
        setstatus(ctx, kStSemantic);
        return nullptr;
    }
    // 3.
    if (CMPOBJINST *node = nodeOf(s)) {
        // Declaring the variable again with the same type returns it as it is: no constructor runs
        // and the members keep their values. Slot 0 stands for all threads when the type is
        // compared.
        auto *o = static_cast<CMPOBJECT *>(node->slot[0].inst);
        if (o && o->type == type) return s;
        CMPOBJTYPE *had = o ? o->type : nullptr;
        error(ctx, kRedefine, olen, objname->text, static_cast<int64_t>(had ? had->namelen : 0), had ? had->name : "",
              static_cast<int64_t>(type->namelen), type->name);
        setstatus(ctx, kStSemantic);
        return nullptr;
    }
    // 4.
    s->sclass = 'a';
    s->flag1 |= SYM_F1_PROC;
    CMPOBJINST *node = cmpobjlist_add(ctx, s);
    if (!node) {
        error(ctx, kNoMem);
        setstatus(ctx, kStNoMem);
        return nullptr;
    }
    // 5.
    CMPSYM **members = nullptr;
    if (type->nmembers > 0) {
        // One array serves the records of all threads: the member symbols are the same, and only
        // their values differ by thread. No record owns it, so cmpobj_destroy leaves it alone.
        members = static_cast<CMPSYM **>(zalloc(ctx, sizeof(CMPSYM *) * static_cast<size_t>(type->nmembers)));
        if (!members) {
            error(ctx, kNoMem);
            setstatus(ctx, kStNoMem);
            dropNode(ctx, node);
            return nullptr;
        }
    }
    // 6.
    for (int t = 0; t < node->nslots; t++) {
        auto *o = static_cast<CMPOBJECT *>(zalloc(ctx, sizeof(CMPOBJECT)));
        // Starts as the out-of-memory status, so that a record that could not be had takes the
        // same exit as a failed constructor.
        int rc = kStNoMem;
        if (o) {
            std::memcpy(o->name, objname->text, static_cast<size_t>(olen));
            o->namelen = static_cast<int32_t>(olen);
            o->thread = t;
            o->refs = 1;
            o->type = type;
            o->sym = s;
            o->members = members;
            // The record goes into its slot before the constructor runs. Should that fail,
            // dropNode finds the record, runs the destructor on any data already set, and frees
            // it.
            node->slot[t].inst = o;
            rc = type->ctor ? type->ctor(type->ctorctx, o, parms) : 0;
        }
        // The constructor's non-zero code becomes the compile status unchanged. Threads already
        // constructed are undone with this one.
        if (rc != 0) {
            dropNode(ctx, node);
            setstatus(ctx, rc);
            return nullptr;
        }
    }
    // 7.
    const auto *first = static_cast<CMPOBJECT *>(node->slot[0].inst);
    for (int i = 0; i < type->nmembers; i++) {
        const CMPOBJMEMBER &m = type->members[i];
        if (m.ctype == CMPOBJ_MT_EMPTY) continue;
        bool nomem = false;
        CMPSYM *ms = member(ctx, first, m, nomem);
        if (nomem) {
            error(ctx, kNoMem);
            setstatus(ctx, kStNoMem);
            dropNode(ctx, node);
            return nullptr;
        }
        // The index stays null for a member that could not be made; cmpobj_copy and cmpobj_getmvar
        // pass over such gaps.
        if (!ms) continue;
        ms->flag1 |= SYM_F1_PROC;
        if (members) members[i] = ms;
    }
    return s;
}

// Safe to call on a record in use, as it acts only once refs is down to 0. Without a context the
// native object still goes, but the record's memory is not returned to the pool.
void cmpobj_destroy(GCMP *ctx, CMPOBJECT *inst) {
    // The native object may still be shared by another variable: it goes
    // with the record, when the last reference has gone.
    if (!inst || inst->refs > 0) return;
    dropData(inst);
    if (ctx) zfree(ctx, inst, sizeof(CMPOBJECT));
}

// Lets go of every thread's instance. The symbol itself remains, with a null value, and other
// variables sharing a record keep it alive.
void cmpobj_free(GCMP *ctx, CMPSYM *sym) {
    CMPOBJINST *node = nodeOf(sym);
    if (ctx && node) dropNode(ctx, node);
}

void cmpobj_cleanup(GCMP *ctx) {
    if (!ctx) return;
    // Goes from the newest node back. A nested object's node is added after its owner's, so it is
    // dropped before the owner.
    CMPOBJINST *n = ctx->objtail;
    while (n) {
        // Read before dropNode, which takes the node out of the list.
        CMPOBJINST *prev = n->prev;
        if (n->sym && n->sym->value == n && isObject(n->sym)) dropNode(ctx, n);
        n = prev;
    }
    // The Python objects' service ends with the last of them.
    cmp_termKub(ctx);
}

// Makes dst share src's record on one thread and copies the member values across; other threads
// keep what they had. 1 means that nothing was changed.
int cmpobj_copy(CMPSYM *src, CMPSYM *dst, CMPTHREAD *t) {
    CMPOBJINST *sn = nodeOf(src), *dn = nodeOf(dst);
    if (!sn || !dn || !t) return 1;
    const long th = t->threadn;
    if (th < 0 || th >= sn->nslots || th >= dn->nslots) return 1;
    auto *so = static_cast<CMPOBJECT *>(sn->slot[th].inst);
    auto *dobj = static_cast<CMPOBJECT *>(dn->slot[th].inst);
    if (!so || !dobj || so->type != dobj->type) return 1;
    // They already share the record; going on would raise the count without a new holder.
    if (so == dobj) return 0;
    GCMP *ctx = t->ctx ? t->ctx->gcmp : nullptr;
    // Both have the same type, so equal indexes mean the same member. Pairs with a gap, or with
    // symbols of different kinds, are left alone.
    for (int i = 0; i < so->type->nmembers; i++) {
        CMPSYM *s = so->members ? so->members[i] : nullptr;
        CMPSYM *d = dobj->members ? dobj->members[i] : nullptr;
        if (!s || !d || s->kind != d->kind || s->type != d->type || s->subtype != d->subtype) continue;
        if (s->kind == 'm') {
            copyArray(ctx, s, d, t);
        } else if (s->type == 'o') {
            // The result is not looked at: a nested object that cannot be copied does not stop the
            // remaining members.
            if (s->subtype == CMPOBJ_SUBTYPE) cmpobj_copy(s, d, t);
            else cmpdnary_copy(s, d, t);
        } else if (s->type == 'n') {
            auto *sv = reinterpret_cast<double *>(cmp_pdvaddr(s, t, 0));
            auto *dv = reinterpret_cast<double *>(cmp_pdvaddr(d, t, 0));
            if (sv && dv) *dv = *sv;
        } else if (s->type == 'c') {
            auto *sv = reinterpret_cast<X_STRING *>(cmp_pdvaddr(s, t, 0));
            auto *dv = reinterpret_cast<X_STRING *>(cmp_pdvaddr(d, t, 0));
            if (sv && dv && sv->data && dv->data) {
                // Cut to the target's capacity: 12 bytes into a maximum of 8 gives 8. A shorter
                // text is not blank-padded here, unlike the elements in copyArray; the length
                // shrinks instead.
                const int64_t n = std::min(sv->curlen, dv->maxlen);
                std::memmove(dv->data, sv->data, static_cast<size_t>(n));
                dv->curlen = n;
            }
        }
    }
    // The new holder is counted before dst gives up its old record, which is freed if no other
    // variable has it. The shared record keeps the name, symbol and member array of the variable
    // it was made for.
    so->refs++;
    dn->slot[th].inst = so;
    release(ctx, dobj);
    return 0;
}

// --- accessors ---------------------------------------------------------------

int64_t cmpobj_getobjname(const CMPOBJECT *inst, CMPSTRDESC *out) {
    if (!inst || !out) return 0;
    *out = CMPSTRDESC{0, inst->namelen, const_cast<char *>(inst->name)};
    return inst->namelen;
}

CMPOBJECT *cmpobj_getobjptr(GCMP *ctx, CMPSYM *sym, long thread) {
    CMPOBJINST *node = nodeOf(sym);
    if (!ctx || !node || thread < 0 || thread >= node->nslots) return nullptr;
    return static_cast<CMPOBJECT *>(node->slot[thread].inst);
}

void *cmpobj_getobjinst(GCMP *ctx, const CMPOBJECT *inst, long thread) {
    if (!inst) return nullptr;
    // Goes back through the variable's symbol, so the thread asked for decides, not the one inst
    // belongs to. The result is null after DESTROY.
    CMPOBJECT *o = cmpobj_getobjptr(ctx, inst->sym, thread);
    return o ? o->data : nullptr;
}

CMPOBJECT *cmpobj_getnextobj(GCMP *ctx, CMPOBJINST **cursor, const char *typname, int64_t typlen) {
    if (!ctx || !cursor) return nullptr;
    // A null cursor starts at the head, and each hit leaves its node in the cursor for the next
    // call. At the end the cursor is null again, so one more call starts over. The node in the
    // cursor must not be removed between calls.
    for (CMPOBJINST *n = *cursor ? (*cursor)->next : ctx->objhead; n; n = n->next) {
        if (!isObject(n->sym) || n->nslots < 1) continue;
        auto *o = static_cast<CMPOBJECT *>(n->slot[0].inst);
        if (!o) continue;
        // Without a type name every object variable matches.
        if (typname && typlen > 0 && (o->type->namelen != typlen || !sameci(o->type->name, typname, typlen))) continue;
        *cursor = n;
        return o;
    }
    *cursor = nullptr;
    return nullptr;
}

CMPSYM *cmpobj_getmvar(GCMP *ctx, const CMPOBJECT *inst, const CMPSTRDESC *member) {
    if (!ctx || !inst || !member || !member->text || member->len <= 0 || !inst->members) return nullptr;
    // The whole dotted length is compared first: object "abc" and member "val" need 7 bytes, with
    // the dot at index 3.
    const int64_t want = inst->namelen + 1 + member->len;
    for (int i = 0; i < inst->type->nmembers; i++) {
        CMPSYM *s = inst->members[i];
        if (!s || s->namelen != want) continue;
        if (sameci(s->name, inst->name, inst->namelen) && s->name[inst->namelen] == '.' &&
            sameci(s->name + inst->namelen + 1, member->text, member->len))
            return s;
    }
    return nullptr;
}

CMPOBJECT *cmpinstgetobjarg(QKCMP_INST *inst, int index) {
    // Slots run from 0 to nargs inclusive, so an index equal to nargs is still valid.
    if (!inst || !inst->op || index < 0 || index > inst->op->nargs) return nullptr;
    CMPOBJINST *node = nodeOf(inst->op->slot[index]);
    if (!node || inst->threadnum < 0 || inst->threadnum >= node->nslots) return nullptr;
    return static_cast<CMPOBJECT *>(node->slot[inst->threadnum].inst);
}

// --- methods -----------------------------------------------------------------

int cmpobjtype_getfuncname(void *type, const char *method, char *out, int64_t room) {
    auto *t = static_cast<CMPOBJTYPE *>(type);
    if (!t || !method || !out || room <= 0) return 1;
    const int64_t mlen = static_cast<int64_t>(std::strlen(method));
    const int64_t len = t->namelen + 1 + mlen;
    // The terminator counts too: type "python" and method "run" make "python:run", 10 bytes, which
    // needs room for 11. A name that does not fit is refused, not cut.
    if (len + 1 > std::min<int64_t>(room, CMPOBJ_FUNCNAME_ROOM)) return 1;
    std::memcpy(out, t->name, static_cast<size_t>(t->namelen));
    out[t->namelen] = ':';
    std::memcpy(out + t->namelen + 1, method, static_cast<size_t>(mlen));
    out[len] = '\0';
    return 0;
}

CMPFUNC *cmpobjtype_findfunc(GCMP *ctx, const char *method, int64_t mlen, CMPOBJTYPE *type) {
    if (!ctx || !method || mlen <= 0 || !type) return nullptr;
    // The method's text comes with a length and may lack a terminator, which
    // cmpobjtype_getfuncname needs; hence the copy.
    char m[CMPOBJ_FUNCNAME_ROOM];
    if (mlen >= CMPOBJ_FUNCNAME_ROOM) return nullptr;
    std::memcpy(m, method, static_cast<size_t>(mlen));
    m[mlen] = '\0';
    char full[CMPOBJ_FUNCNAME_ROOM];
    if (cmpobjtype_getfuncname(type, m, full, sizeof full) != 0) return nullptr;
    return static_cast<CMPFUNC *>(cmpfuns(full, static_cast<int64_t>(std::strlen(full)), ctx));
}

void *cmpobj_findobjfunc(GCMP *ctx, const char *meth, int64_t mlen, const char *var, int64_t vlen) {
    if (!ctx || !ctx->cs || !var || vlen <= 0) return nullptr;
    CMPOBJINST *node = nodeOf(lookup(ctx, var, vlen));
    auto *o = node && node->nslots > 0 ? static_cast<CMPOBJECT *>(node->slot[0].inst) : nullptr;
    if (!o) return nullptr;
    CMPFUNC *f = cmpobjtype_findfunc(ctx, meth, mlen, o->type);
    // The function found must also be registered for this very type. Only this failure writes a
    // message; a name that is no object variable gives a silent null, so the caller can try other
    // meanings.
    if (!f || f->objtype != o->type) {
        error(ctx, 424, static_cast<int64_t>(o->namelen), o->name, mlen, meth);
        return nullptr;
    }
    return f;
}

CMPSYM *cmpobj_isPyfunc(GCMP *ctx, const char *name, const char **method, int64_t *mlen) {
    if (!ctx || !ctx->cs || !name) return nullptr;
    const int64_t len = static_cast<int64_t>(std::strlen(name));
    const int64_t dot = cmpobj::methodDot(name, len);
    if (dot <= 0) return nullptr;
    CMPSYM *s = lookup(ctx, name, dot);
    CMPOBJINST *node = nodeOf(s);
    auto *o = node && node->nslots > 0 ? static_cast<CMPOBJECT *>(node->slot[0].inst) : nullptr;
    // The type's name as registered, case and all.
    static constexpr char kPython[] = "python";
    if (!o || !o->type || o->type->namelen != 6 || std::memcmp(o->type->name, kPython, 6) != 0) return nullptr;
    // The method name points into the caller's text and lasts only as long as that does. For
    // "abc.run" with the dot at 3, the length is 7 - 3 - 1 = 3. Neither output is touched when the
    // result is null.
    if (method) *method = name + dot + 1;
    if (mlen) *mlen = len - dot - 1;
    return s;
}

// Runs a method call: finds the thread's record from the call's object symbol, fills in the
// instance and hands over to the method's own routine, whose result it returns. 1 when any part is
// missing.
int genericObjFunc(QKCMP_INST *inst) {
    const CMPOBJCALL *rec = inst ? cmpobjcall(inst->op) : nullptr;
    auto *f = inst ? static_cast<CMPFUNC *>(inst->function) : nullptr;
    CMPOBJINST *node = rec ? nodeOf(rec->obj) : nullptr;
    if (!f || !node || inst->threadnum < 0 || inst->threadnum >= node->nslots) return 1;
    auto *o = static_cast<CMPOBJECT *>(node->slot[inst->threadnum].inst);
    if (!o) return 1;
    // Both must be set before the routine runs; genericDestroy, for one, finds its object only
    // here.
    inst->object = o;
    inst->userptr = f->user;
    // True after DESTROY, and also when the constructor set no data. A second DESTROY therefore
    // ends here with the message.
    if (!o->data) {
        // The failed call itself counts in the run's errors.
        if (QKJournal *j = cmpobj::runlog(inst->thread, cmpinst_context(inst)))
            qklStatusToJnl(j, QK_LVL_ERROR, cmpobj::msg(455), static_cast<int64_t>(o->namelen), o->name,
                           static_cast<int64_t>(f->namelen), f->name);
        return 1;
    }
    return f->run ? reinterpret_cast<int (*)(QKCMP_INST *)>(f->run)(inst) : 1;
}

// Ends the native object at once, even if other variables share the record. They see the null data
// at their next method call, while the record and its count stay for release.
int genericDestroy(QKCMP_INST *inst) {
    dropData(inst ? static_cast<CMPOBJECT *>(inst->object) : nullptr);
    return 0;
}

}  // extern "C"
