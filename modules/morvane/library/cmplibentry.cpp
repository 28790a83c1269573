// The library entries of the global function-library container and the
// marks of the functions a shared compiler context wants (cmplibentry.h).
#include "modules/morvane/library/cmplibentry.h"

#include <cctype>
#include <cstring>

#include "modules/morvane/session/cmpmacro.h"
#include "store/cmplib.h"

namespace {

// Two names equal as blank-padded texts, case ignored.
bool sameName(const char *a, int64_t alen, const char *b, int64_t blen) {
    while (alen > 0 && a[alen - 1] == ' ') alen--;
    while (blen > 0 && b[blen - 1] == ' ') blen--;
    // Only trailing blanks were dropped, so "MEAN  " and "mean" both come to length 4 and match,
    // while a leading blank still counts. Two all-blank names are equal.
    if (alen != blen) return false;
    for (int64_t i = 0; i < alen; i++)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Stops at the first NUL or after 8 characters, so a full 8-character libref needs no terminator.
// Padding blanks are counted; sameName drops them later. Null gives 0.
int64_t librefLength(const char *libref) {
    int64_t n = 0;
    while (n < 8 && libref && libref[n]) n++;
    return n;
}

// No constructor runs: the zero fill alone makes links, lengths and flags start out empty, which
// the code below relies on.
template <class T> T *make(QKPool *pool) { return static_cast<T *>(pool->alloc(pool, sizeof(T), QK_ZEROFILL)); }

// The container's list; made on first use when asked to.
CMPGLIBSET *libsetOf(CMPGLIB *glib, bool make) {
    // The parameter make hides the template of that name, hence the qualified ::make.
    if (!glib->libset && make && glib->pool) glib->libset = ::make<CMPGLIBSET>(glib->pool);
    return static_cast<CMPGLIBSET *>(glib->libset);
}

// The entry, package and function records named by (libref, member,
// package, function), made when absent and asked to.
CMPGLIBFN *findOrMake(CMPGLIB *glib, const char *libref, int64_t libreflen, const char *member, int64_t memberlen,
                      const char *pkg, int64_t pkglen, const char *fname, int64_t fnamelen, bool create) {
    CMPGLIBSET *set = glib ? libsetOf(glib, create) : nullptr;
    if (!set) return nullptr;
    QKPool *pool = glib->pool;
    CMPGLIBENT *ent = nullptr;
    // The cast holds only while lib is the first member of CMPGLIBENT. Entries that are not open
    // are passed over, so a closed one with the same names does not stop a new one being made.
    for (CMPGLIBLIB *l = set->first; l && !ent; l = l->next) {
        auto *e = reinterpret_cast<CMPGLIBENT *>(l);
        if (e->open && sameName(l->libref, librefLength(l->libref), libref, libreflen) &&
            sameName(l->member, l->memberlen, member, memberlen))
            ent = e;
    }
    if (!ent) {
        if (!create) return nullptr;
        ent = make<CMPGLIBENT>(pool);
        // Each allocation is tried only if the one before succeeded, so the single test of mem
        // covers all three. The libref is laid over eight blanks: "WORK" is stored with four
        // blanks after it.
        char *ref = ent ? cmplib_copytext(pool, "        ", 8) : nullptr;
        char *mem = ref ? cmplib_copytext(pool, member, memberlen) : nullptr;
        if (!mem) return nullptr;
        std::memcpy(ref, libref, static_cast<size_t>(libreflen));
        ent->lib.libref = ref;
        ent->lib.member = mem;
        ent->lib.memberlen = static_cast<int32_t>(memberlen);
        ent->open = 1;
        // Linked only once every field is set, so a failed allocation never leaves a half-filled
        // entry on the list. New entries go to the head.
        ent->lib.next = set->first;
        set->first = &ent->lib;
    }
    CMPGLIBPKGENT *p = ent->pkgs;
    while (p && !sameName(p->name, p->namelen, pkg, pkglen)) p = p->next;
    if (!p) {
        if (!create) return nullptr;
        p = make<CMPGLIBPKGENT>(pool);
        // On failure here the library entry made above stays on the list without this package; a
        // later call finds it and carries on from there.
        if (!p || !(p->name = cmplib_copytext(pool, pkg, pkglen))) return nullptr;
        p->namelen = pkglen;
        p->next = ent->pkgs;
        ent->pkgs = p;
    }
    CMPGLIBFN *f = p->funcs;
    while (f && !sameName(f->name, f->namelen, fname, fnamelen)) f = f->next;
    if (!f && create) {
        f = make<CMPGLIBFN>(pool);
        if (!f || !(f->name = cmplib_copytext(pool, fname, fnamelen))) return nullptr;
        f->namelen = fnamelen;
        // The zero fill leaves the deferred list without a pool, so it is given the container's.
        f->defer.pool = pool;
        f->next = p->funcs;
        p->funcs = f;
    }
    return f;
}

}  // namespace

extern "C" {

// The extra zero-filled byte is the terminator. Length 0 yields an empty string, not null, and
// text is then not read.
char *cmplib_copytext(QKPool *pool, const char *text, int64_t len) {
    if (!pool || len < 0) return nullptr;
    auto *out = static_cast<char *>(pool->alloc(pool, static_cast<size_t>(len) + 1, QK_ZEROFILL));
    if (out && len > 0) std::memcpy(out, text, static_cast<size_t>(len));
    return out;
}

CMPGLIBFN *cmplib_entryin(CMPGLIB *glib, CMPFUNC *fn, int make) {
    if (!glib || !fn || !fn->librec || !fn->name) return nullptr;
    const auto *pkg = reinterpret_cast<const CMPLIBPKG *>(fn->librec);
    const CMPGLIBLIB *lib = pkg->lib;
    if (!lib || !lib->libref || !lib->member || !pkg->head.pkgname) return nullptr;  // its library is not open
    return findOrMake(glib, lib->libref, librefLength(lib->libref), lib->member, lib->memberlen, pkg->head.pkgname,
                      pkg->head.pkgnamelen, fn->name, fn->namelen, make != 0);
}

// Passing 0 for make keeps this a pure lookup that adds no records.
CMPGLIBFN *cmplib_findentry(GCMP *ctx, CMPFUNC *fn) { return cmplib_entryin(cmpmacro_container(ctx), fn, 0); }

CMPGLIBSET *cmplib_containerset(CMPGLIB *glib, int make) { return glib ? libsetOf(glib, make != 0) : nullptr; }

CMPGLIBENT *cmplib_containerlib(CMPGLIB *glib, const char *libref, int64_t libreflen, const char *member,
                                int64_t memberlen) {
    CMPGLIBSET *set = glib ? libsetOf(glib, true) : nullptr;
    // Here the libref length comes from the caller, so the limit of 8 is what keeps the memcpy
    // below inside the eight-blank block.
    if (!set || !libref || libreflen <= 0 || libreflen > 8 || !member || memberlen <= 0) return nullptr;
    for (CMPGLIBLIB *l = set->first; l; l = l->next) {
        auto *e = reinterpret_cast<CMPGLIBENT *>(l);
        if (e->open && sameName(l->libref, librefLength(l->libref), libref, libreflen) &&
            sameName(l->member, l->memberlen, member, memberlen))
            return e;
    }
    QKPool *pool = glib->pool;
    auto *ent = make<CMPGLIBENT>(pool);
    char *ref = ent ? cmplib_copytext(pool, "        ", 8) : nullptr;
    char *mem = ref ? cmplib_copytext(pool, member, memberlen) : nullptr;
    if (!mem) return nullptr;
    std::memcpy(ref, libref, static_cast<size_t>(libreflen));
    ent->lib.libref = ref;
    ent->lib.member = mem;
    ent->lib.memberlen = static_cast<int32_t>(memberlen);
    ent->open = 1;
    ent->lib.next = set->first;
    set->first = &ent->lib;
    return ent;
}

void cmplib_containerpkg(CMPGLIB *glib, CMPGLIBENT *ent, const char *pkg, int64_t pkglen, int catalog) {
    CMPGLIBSET *set = glib && ent ? libsetOf(glib, true) : nullptr;
    if (!set || !pkg || pkglen <= 0) return;
    // Both kinds of package share one walk. tail addresses the link itself, so at the end it is
    // the null link where the new record is hung, keeping the order of addition.
    void **list = catalog ? &set->second : &set->entries;
    auto **tail = reinterpret_cast<CMPLIBPKG **>(list);
    // The library is compared by entry address, not by name: the same package name under another
    // entry gets a record of its own.
    for (; *tail; tail = &(*tail)->next)
        if ((*tail)->lib == &ent->lib && sameName((*tail)->head.pkgname, (*tail)->head.pkgnamelen, pkg, pkglen)) return;
    auto *p = make<CMPLIBPKG>(glib->pool);
    char *name = p ? cmplib_copytext(glib->pool, pkg, pkglen) : nullptr;
    if (!name) return;
    p->head.pkgname = name;
    p->head.pkgnamelen = pkglen;
    p->lib = &ent->lib;
    p->catalog = catalog ? 1 : 0;
    p->dataset = catalog ? 0 : 1;
    *tail = p;
}

void cmplib_carrymarks(CMPGLIB *from, CMPGLIB *to, void (*mark)(void *, const char *, int64_t), void *arg) {
    const CMPGLIBSET *set = from ? static_cast<const CMPGLIBSET *>(from->libset) : nullptr;
    for (const CMPGLIBLIB *l = set ? set->first : nullptr; l; l = l->next) {
        const auto *e = reinterpret_cast<const CMPGLIBENT *>(l);
        for (const CMPGLIBPKGENT *p = e->pkgs; p; p = p->next)
            for (const CMPGLIBFN *f = p->funcs; f; f = f->next) {
                // The open flag is not tested on this walk, so marks under closed entries are
                // carried too.
                if (!(f->flags1 & CMPGLIBFN_WANTED)) continue;
                // With to null or equal to from nothing is copied, yet mark is still called for
                // each wanted function.
                if (to && to != from) {
                    CMPGLIBFN *copy = findOrMake(to, l->libref, librefLength(l->libref), l->member, l->memberlen,
                                                 p->name, p->namelen, f->name, f->namelen, true);
                    // Only the mark is carried, not the deferred body records; other flag bits of
                    // an existing record are kept.
                    if (copy) copy->flags1 |= CMPGLIBFN_WANTED;
                }
                if (mark) mark(arg, f->name, f->namelen);
            }
    }
}

void cmpctx_hook(GCMP *ctx, const CMPGLIBLIB *lib) {
    auto *iface = static_cast<QUELIXIFACE *>(ctx ? ctx->selfref : nullptr);
    if (!iface || !iface->libraryChanged || !lib || !lib->libref || !lib->member) return;
    char libref[8];
    // The callee gets a blank-padded libref of 8 without a terminator. It and the member
    // descriptor are locals, valid only during the call.
    std::memset(libref, ' ', sizeof libref);
    std::memcpy(libref, lib->libref, static_cast<size_t>(librefLength(lib->libref)));
    CMPNAMEDESC member{};
    member.len = lib->memberlen;
    member.text = lib->member;
    iface->libraryChanged(iface, libref, &member);
}

}  // extern "C"
