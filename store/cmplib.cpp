// cmplib.cpp - function libraries: reading package headers and prototypes,
// loading a called function's body, writing and listing packages (contract
// in cmplib.h).
#include "store/cmplib.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpplaced.h"
#include "base/mlxml.h"
#include "front/cmpparse.h"
#include "store/cmpoutx.h"
#include "store/cmpstoremsg.h"
#include "store/cmpxmlval.h"
#include "store/efnrows.h"

// Reads the prototype packages of the older document form from the catalog
// of the library's name (the compiler module's build).
extern "C" int efn_readLegacy(GCMP *ctx, const char *libref, int64_t libreflen, const char *member, int64_t memberlen)
    __attribute__((weak));

// The compiler module's numbered message of a library whose prototype rows
// could not all be read (null in a build without it).
extern "C" void cmpproto_readfailnote(const char *libref, int64_t reflen, const char *member, int64_t memberlen)
    __attribute__((weak));

namespace {

std::string_view col(CMPSTRD *d) { return d && d->text ? std::string_view(d->text, static_cast<size_t>(d->len)) : ""; }

std::string upper(std::string_view s) {
    std::string u(s);
    for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void message(GCMP *ctx, int level, const char32_t *fmt, std::string_view a) {
    if (ctx && ctx->errjnl)
        qklMessageToJnl(ctx->errjnl, level, reinterpret_cast<const QKChar *>(fmt), std::char_traits<char32_t>::length(fmt),
                        static_cast<int64_t>(a.size()), a.data());
}

char *copy(QKPool *pool, std::string_view s) {
    auto *p = static_cast<char *>(pool->alloc(pool, s.size() + 1, 0));
    if (p) {
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = 0;
    }
    return p;
}

// "LIB.DS.PKG", "LIB.DS" or "DS" (library WORK): false for more parts or
// an empty one.  package gets PKG, or nothing.
bool splitName(std::string_view name, std::string &ref, std::string &member, std::string &package) {
    package.clear();
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        ref = "WORK";
        member = std::string(name);
        return true;
    }
    const size_t dot2 = name.find('.', dot + 1);
    if (dot2 != std::string_view::npos) {
        if (name.find('.', dot2 + 1) != std::string_view::npos || dot2 + 1 == name.size()) return false;
        package = std::string(name.substr(dot2 + 1));
        name = name.substr(0, dot2);
    }
    if (dot == 0) return false;
    ref = upper(name.substr(0, dot));
    member = std::string(name.substr(dot + 1));
    return true;
}

CMPXML *openRead(const CMPGLIBLIB *lib, const char *key, int64_t keylen, const char *where, int *status,
                 QKJournal *jnl, CMPDSXKEEP *keep = nullptr) {
    std::string name = std::string(lib->libref, 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    name += '.';
    name.append(lib->member, static_cast<size_t>(lib->memberlen));
    CMPDSX desc{};
    desc.keycol = -1;
    if (cmpdsx_setDSName(&desc, name.data(), static_cast<int64_t>(name.size())) != 0) return nullptr;
    desc.jnl = jnl;
    desc.keep = keep;
    return cmpxml_open(&desc, CMPDSX_READ, key, keylen, where, status);
}

// The value of the current row as a maplist (its first entry's list); an
// empty value is none (the parser is not asked: it would measure a text of
// length 0 itself, up to a zero byte).
maplist *rowValue(GCMP *ctx, CMPXML *x) {
    auto *p = static_cast<MLPARSER *>(cmpxml_resetParser(ctx));
    if (!p || x->xml.length <= 0) return nullptr;
    maplist *ml = xml2ml(x->xml.text, x->xml.length, nullptr, p);
    mlentry *e = ml ? ml_get_entry_by_index(ml, 0) : nullptr;
    return e_is_maplist(e) ? static_cast<maplist *>(e_get_value(e)) : nullptr;
}

CMPLIBHANDLE *handleOf(GCMP *ctx) {
    if (!ctx) return nullptr;
    if (auto *h = static_cast<CMPLIBHANDLE *>(ctx->pgm.flibrec)) return h;
    QKHandle *k = Exported_QKHandle;
    if (!k) return nullptr;
    QKPoolParams pp{};
    pp.size = sizeof pp;
    QKPool *pool = k->createPool(k, &pp, nullptr, U"CMPLIBS");
    if (!pool) return nullptr;
    auto *h = static_cast<CMPLIBHANDLE *>(pool->alloc(pool, sizeof(CMPLIBHANDLE), QK_ZEROFILL));
    if (!h) {
        pool->destroy(pool);
        return nullptr;
    }
    h->ctx = ctx;
    h->pool = pool;
    ctx->pgm.flibrec = h;
    return h;
}

// The package and prototype of a function a program calls.
bool findProto(CMPLIBHANDLE *h, CMPFUNC *fn, CMPLIBPKG *&pkg, CMPLIBPROTO *&proto) {
    std::string_view name(fn->name, static_cast<size_t>(fn->namelen));
    std::string_view want;
    size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        want = name.substr(0, dot);
        name = name.substr(dot + 1);
    }
    for (CMPLIBPKG *p = h->pkgs; p; p = p->next) {
        if (!want.empty() && !sameName(want, std::string_view(p->head.pkgname, static_cast<size_t>(p->head.pkgnamelen))))
            continue;
        if (fn->librec && fn->librec != &p->head) continue;
        for (CMPLIBPROTO *q = p->protos; q; q = q->next)
            if (sameName(name, std::string_view(q->name, static_cast<size_t>(q->namelen)))) {
                pkg = p;
                proto = q;
                return true;
            }
    }
    return false;
}

// Parameter symbols of a prototype's ArgList: name, kind, type, size,
// flags and, for an array, its shape.
bool protoParams(CMPLIBHANDLE *h, CMPFUNC *f, maplist *args) {
    f->params = CMPLIST{};
    for (int32_t i = 0; i < ml_get_size(args); i++) {
        mlentry *e = ml_get_entry_by_index(args, i);
        if (!e_is_maplist(e)) continue;
        auto *a = static_cast<maplist *>(e_get_value(e));
        const char *name = nullptr;
        mlread_string(a, "Name", &name, nullptr);
        if (!name) continue;
        auto *s = static_cast<CMPSYM *>(h->pool->alloc(h->pool, sizeof(CMPSYM), QK_ZEROFILL));
        if (!s || !(s->name = copy(h->pool, name))) return false;
        s->namelen = static_cast<uint16_t>(std::strlen(name));
        mlread_char(a, "Kind", &s->kind, 'v');
        mlread_char(a, "Type", &s->type, 'n');
        mlread_ushort(a, "Subtype", &s->subtype, 1);
        mlread_long(a, "Size", &s->size, 8);
        static const char *const kFlags[8] = {"Flag1", "Flag2", "Flag3", "Flag4", "Flag5", "Flag6", "Flag7", "Flag8"};
        for (int k = 0; k < 8; k++) mlread_flag(a, kFlags[k], &s->flag[k], 0);
        s->dep = CMP_NODEP;
        if (s->kind == 'a') {
            auto *arr = static_cast<CMPARRAY *>(h->pool->alloc(h->pool, sizeof(CMPARRAY), QK_ZEROFILL));
            if (!arr) return false;
            if (mlentry *sp = ml_get_entry_by_key(a, "ArraySpec"); e_is_maplist(sp)) {
                auto *spec = static_cast<maplist *>(e_get_value(sp));
                int64_t nd = 1, prod = 1, len = 8;
                mlread_long(spec, "NDim", &nd, 1);
                mlread_long(spec, "DimProd", &prod, 1);
                mlread_long(spec, "Length", &len, 8);
                mlread_char(spec, "Type", &arr->type, 'n');
                arr->ndim = static_cast<int16_t>(nd >= 1 && nd <= 6 ? nd : 1);
                arr->n = arr->dimprod = static_cast<uint64_t>(prod > 0 ? prod : 0);
                arr->elemlen = static_cast<int16_t>(len);
                for (int d = 0; d < arr->ndim; d++) {
                    char key[8];
                    std::snprintf(key, sizeof key, "Dim%d", d + 1);
                    int64_t v = 0;
                    mlread_long(spec, key, &v, 0);
                    arr->dim[d] = static_cast<uint64_t>(v > 0 ? v : 0);
                }
            }
            s->value = arr;
        }
        // The list lives in the handle's pool, as the symbols do.
        if (f->params.count == f->params.capacity) {
            int64_t cap = f->params.capacity ? f->params.capacity * 2 : 8;
            auto **items = static_cast<void **>(h->pool->alloc(h->pool, sizeof(void *) * static_cast<size_t>(cap), QK_ZEROFILL));
            if (!items) return false;
            for (int64_t k = 0; k < f->params.count; k++) items[k] = f->params.items[k];
            f->params.items = items;
            f->params.capacity = cap;
        }
        f->params.items[f->params.count++] = s;
    }
    return true;
}


// A prototype package (of external C functions) read from a library.
struct ProtoRead {
    ProtoRead *next;
    char *name;
};

// A library data set as the handle keeps it: whole is set once every
// package of it was read (a name of one or two levels); until then only
// the packages that three-level names asked for are known.  The same for
// its prototype packages: protowhole, else those listed in protos.
struct LibRead {
    CMPGLIBLIB lib;  // first: the handle's list chains CMPGLIBLIB records
    uint8_t whole;
    uint8_t protowhole;
    uint8_t pad_[6];
    ProtoRead *protos;
};

// Reads the prototype packages of the library's PROTO rows that are not
// read yet: every one (package empty) or that one.  False when the data
// set holds no PROTO rows at all.
bool readProtos(CMPLIBHANDLE *h, LibRead *read, const std::string &package, GCMP *ctx) {
    if (!ctx) return false;
    if (read->protowhole) return true;
    for (ProtoRead *p = read->protos; p && !package.empty(); p = p->next)
        if (sameName(p->name, package)) return true;
    int st = 0;
    CMPXML *px = openRead(&read->lib, nullptr, 0, "\"Owner\" = 'PROTO'", &st, ctx->errjnl, h->keep);
    if (!px) return false;
    const bool rows = cmpxml_readRecord(px) == 0;
    struct Want {
        const std::string &package;
        const ProtoRead *done;
    } want{package, read->protos};
    auto wanted = [](void *arg, const char *key, int64_t len) -> int {
        const auto *w = static_cast<const Want *>(arg);
        const std::string_view k(key, static_cast<size_t>(len));
        if (!w->package.empty()) return sameName(k, w->package);
        for (const ProtoRead *p = w->done; p; p = p->next)
            if (sameName(p->name, k)) return 0;
        return 1;
    };
    // Prototype rows that could not all be read (the reader named the
    // damaged package): the library is named too, by the compiler
    // module's numbered message.
    if (rows && cmpxml_rewind(px) == 0 && efn_readPackages(ctx, px, wanted, &want) != 0 && cmpproto_readfailnote) {
        std::string ref(read->lib.libref, 8);
        while (!ref.empty() && ref.back() == ' ') ref.pop_back();
        cmpproto_readfailnote(ref.data(), static_cast<int64_t>(ref.size()), read->lib.member, read->lib.memberlen);
    }
    cmpxml_cleanup(px);
    if (package.empty()) {
        read->protowhole = 1;
    } else if (auto *p = static_cast<ProtoRead *>(h->pool->alloc(h->pool, sizeof(ProtoRead), QK_ZEROFILL))) {
        if ((p->name = copy(h->pool, package))) {
            p->next = read->protos;
            read->protos = p;
        }
    }
    return rows;
}

// A library reference as the handle keeps it: upper case, trailing blanks
// dropped, blank padded to 8 bytes; false when it has no name or more
// than 8 characters.
bool paddedRef(const char *libref, int64_t reflen, std::string &ref) {
    if (!libref || reflen <= 0) return false;
    ref = upper(std::string_view(libref, static_cast<size_t>(reflen)));
    while (!ref.empty() && ref.back() == ' ') ref.pop_back();
    if (ref.empty() || ref.size() > 8) return false;
    ref.resize(8, ' ');
    return true;
}

// The handle's record of the library data set LIBREF.MEMBER (libref
// blank padded to 8 bytes, upper case; member with case ignored), or null.
LibRead *findLibrary(const CMPLIBHANDLE *h, std::string_view ref8, std::string_view member) {
    for (CMPGLIBLIB *l = h ? h->first : nullptr; l; l = l->next)
        if (std::string_view(l->libref, 8) == ref8 && sameName(std::string_view(l->member, static_cast<size_t>(l->memberlen)), member))
            return reinterpret_cast<LibRead *>(l);
    return nullptr;
}

// The first of the handle's packages of library l, of that name unless
// package is empty.
CMPLIBPKG *packageOf(const CMPLIBHANDLE *h, const CMPGLIBLIB *l, std::string_view package) {
    for (CMPLIBPKG *p = h->pkgs; p; p = p->next)
        if (p->lib == l && (package.empty() || sameName(std::string_view(p->head.pkgname, static_cast<size_t>(p->head.pkgnamelen)), package)))
            return p;
    return nullptr;
}

// The first entry of the list (chained through next) of library ref8
// (blank padded to 8, upper case; an entry's reference is compared with
// case and trailing blanks ignored) and member, of that package unless
// package is empty, of a kind that kind accepts.
// Whether the package p of a list is the one (libref, member, package) of
// a kind names (libref blank-padded, the rest trimmed as they come).
bool matches(const CMPLIBPKG *p, std::string_view ref8, std::string_view member, std::string_view package, int kind) {
    auto trim = [](std::string_view v) {
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
        return v;
    };
    const CMPGLIBLIB *l = p->lib;
    if (!l || !l->libref || !l->member || l->memberlen < 0) return false;
    if ((kind == CMPLIB_KIND_CATALOG && !p->catalog) || (kind == CMPLIB_KIND_DATASET && !p->dataset)) return false;
    if (!sameName(trim(std::string_view(l->libref, strnlen(l->libref, 8))), trim(ref8)) ||
        !sameName(trim(std::string_view(l->member, static_cast<size_t>(l->memberlen))), trim(member)))
        return false;
    return package.empty() ||
           (p->head.pkgname &&
            sameName(trim(std::string_view(p->head.pkgname, static_cast<size_t>(p->head.pkgnamelen))), trim(package)));
}

CMPLIBPKG *matchIn(CMPLIBPKG *list, std::string_view ref8, std::string_view member, std::string_view package, int kind) {
    for (CMPLIBPKG *p = list; p; p = p->next)
        if (matches(p, ref8, member, package, kind)) return p;
    return nullptr;
}

}  // namespace

extern "C" {

// Package names come from header rows only: Type Header, Subtype Package.
int cmplib_readheaders(CMPLIBHANDLE *h, CMPGLIBLIB *lib, const char *pkgname, GCMP *ctx) {
    auto *read = reinterpret_cast<LibRead *>(lib);
    const std::string package = pkgname ? pkgname : "";
    int st = 0;
    CMPXML *x = openRead(&read->lib, nullptr, 0, "\"Type\" = 'Header' AND \"Subtype\" = 'Package'", &st,
                         ctx ? ctx->errjnl : nullptr, h->keep);
    // A library file that cannot be read (the data connection said why)
    // fails the read: the library may hold the packages asked for.
    if (!x) return st == CMPDSX_UNREADABLE ? 1 : -1;
    CMPLIBPKG **ptail = &h->pkgs;
    while (*ptail) ptail = &(*ptail)->next;
    int rc;
    while ((rc = cmpxml_readRecord(x)) == 0) {
        std::string_view key = col(cmpxml_getDataKey(x)), hname = col(cmpxml_getName(x));
        if (!package.empty() && !sameName(key, package)) continue;
        if (packageOf(h, &read->lib, key)) continue;  // known already
        auto *p = static_cast<CMPLIBPKG *>(h->pool->alloc(h->pool, sizeof(CMPLIBPKG), QK_ZEROFILL));
        if (!p || !(p->head.pkgname = copy(h->pool, key))) {
            rc = 1016;
            break;
        }
        p->head.pkgnamelen = static_cast<int64_t>(key.size());
        p->lib = &read->lib;
        p->hasprotos = 1;
        p->dataset = 1;
        if (!hname.empty()) p->headername = copy(h->pool, hname);
        *ptail = p;
        ptail = &p->next;
    }
    cmpxml_cleanup(x);
    if (rc != CMPDSX_END) return 1;
    if (package.empty()) read->whole = 1;
    return 0;
}

CMPLIBPKG *cmplibr(const char *name, int64_t len, CMPLIBHANDLE *h, int *isnew) {
    if (isnew) *isnew = 0;
    if (!name || len <= 0 || !h) return nullptr;
    GCMP *ctx = h->ctx;
    std::string ref, member, package;
    std::string_view n(name, static_cast<size_t>(len));
    if (!splitName(n, ref, member, package)) {
        if (ctx && ctx->cs) ctx->cs->semstatus = 3000;
        message(ctx, QK_LVL_ERROR,
                U"%1zThe function library name %.*hs is not valid: it is LIBREF.DATASET.PACKAGE, LIBREF.DATASET or DATASET.", n);
        if (ctx) ctx->status = 1;
        return nullptr;
    }
    if (ref.size() > 8 || member.empty()) {
        message(ctx, QK_LVL_ERROR,
                U"%1zThe function library name %.*hs is not valid: it is LIBREF.DATASET.PACKAGE, LIBREF.DATASET or DATASET.", n);
        if (ctx) ctx->status = 1;
        return nullptr;
    }
    ref.resize(8, ' ');
    // A library is opened once; its packages are read as names ask for
    // them.  A three-level name makes that package alone known, so a
    // program never sees the functions of the data set's other packages
    // (two packages of one data set may define one function with
    // different bodies).
    auto answer = [&](CMPGLIBLIB *l) { return packageOf(h, l, package); };
    if (LibRead *read = findLibrary(h, ref, member)) {
        CMPGLIBLIB *l = &read->lib;
        readProtos(h, read, package, ctx);
        if (read->whole || (!package.empty() && answer(l))) return answer(l);
        const int rc = cmplib_readheaders(h, l, package.c_str(), ctx);
        if (rc != 0 && ctx) ctx->status = 1;
        return rc == -1 ? nullptr : answer(l);
    }
    // Prototype packages of the older document form: read when the
    // library's data set holds no prototype rows, unless packages are kept
    // in data sets only.
    auto legacy = [&]() {
        if (!ctx || !efn_readLegacy || cmpxml_getGlobalOption() == 2) return;
        std::string lr = ref;
        while (!lr.empty() && lr.back() == ' ') lr.pop_back();
        efn_readLegacy(ctx, lr.data(), static_cast<int64_t>(lr.size()), member.data(), static_cast<int64_t>(member.size()));
    };
    // Catalog packages only: no data set is searched.
    if (cmpxml_getGlobalOption() == 1) {
        legacy();
        return nullptr;
    }
    auto *read = static_cast<LibRead *>(h->pool->alloc(h->pool, sizeof(LibRead), QK_ZEROFILL));
    if (!read) return nullptr;
    CMPGLIBLIB *lib = &read->lib;
    if (!(lib->libref = copy(h->pool, ref)) || !(lib->member = copy(h->pool, member))) return nullptr;
    lib->memberlen = static_cast<int32_t>(member.size());
    if (isnew) *isnew = 1;
    const int rc = cmplib_readheaders(h, lib, package.c_str(), ctx);
    // A library that cannot be opened adds no function packages (and is
    // read again when named again).
    if (rc == -1) {
        legacy();
        return nullptr;
    }
    CMPGLIBLIB **tail = &h->first;
    while (*tail) tail = &(*tail)->next;
    *tail = lib;
    // A read that stopped short of the end (a damaged file, a row out of
    // sequence) was reported where it happened: the library is not used
    // as though it held only the packages read before it.
    if (rc != 0 && ctx) ctx->status = 1;
    // The library's prototype packages of external C functions: those a
    // three-level name asks for, as its function packages.
    if (!readProtos(h, read, package, ctx)) legacy();
    return answer(lib);
}

int cmplib_readasdataset(GCMP *ctx, const char *libref, int64_t reflen, const char *member, int64_t memberlen) {
    auto *h = ctx ? static_cast<CMPLIBHANDLE *>(ctx->pgm.flibrec) : nullptr;
    std::string ref;
    if (!h || !member || memberlen <= 0 || !paddedRef(libref, reflen, ref)) return 0;
    return findLibrary(h, ref, std::string_view(member, static_cast<size_t>(memberlen))) ? 1 : 0;
}

CMPLIBPKG *cmplib_lookup(GCMP *ctx, const char *libref, int64_t reflen, const char *member, int64_t memberlen,
                         const char *package, int64_t packagelen, int kind, int localonly) {
    std::string ref;
    if (!ctx || !member || memberlen <= 0 || !paddedRef(libref, reflen, ref)) return nullptr;
    if (kind < CMPLIB_KIND_CATALOG || kind > CMPLIB_KIND_ANY) return nullptr;
    const std::string_view mem(member, static_cast<size_t>(memberlen));
    const std::string_view pkg = package && packagelen > 0 ? std::string_view(package, static_cast<size_t>(packagelen)) : "";
    // A package both the compiler and the container hold is the compiler's.
    if (const auto *h = static_cast<const CMPLIBHANDLE *>(ctx->pgm.flibrec))
        if (CMPLIBPKG *p = matchIn(h->pkgs, ref, mem, pkg, kind)) return p;
    if (localonly) return nullptr;
    const auto *glib = static_cast<const CMPGLIB *>(ctx->pgm.further[CMPLIB_PGM_CONTAINER]);
    const auto *set = glib ? static_cast<const CMPGLIBSET *>(glib->libset) : nullptr;
    if (!set) return nullptr;
    // The container's library list: the packages of the first of its
    // libraries that the name matches, from either list of packages.
    for (const CMPGLIBLIB *l = set->first; l; l = l->next) {
        if (!l->libref || !l->member || l->memberlen < 0) continue;
        for (void *list : {set->entries, set->second})
            for (CMPLIBPKG *p = static_cast<CMPLIBPKG *>(list); p; p = p->next)
                if (p->lib == l && matches(p, ref, mem, pkg, kind)) return p;
    }
    if (CMPLIBPKG *p = matchIn(static_cast<CMPLIBPKG *>(set->entries), ref, mem, pkg, kind)) return p;
    return matchIn(static_cast<CMPLIBPKG *>(set->second), ref, mem, pkg, kind);
}

CMPLIBPKG *cmplib_outputpackage(CMPLIBHANDLE *h, const char *libref, int64_t reflen, const char *member,
                                int64_t memberlen, const char *package, int64_t packagelen, int *found) {
    if (found) *found = 0;
    std::string ref;
    if (!h || !member || memberlen <= 0 || !package || packagelen <= 0 || !paddedRef(libref, reflen, ref)) return nullptr;
    const std::string_view mem(member, static_cast<size_t>(memberlen));
    const std::string pkgname(package, static_cast<size_t>(packagelen));
    if (CMPLIBPKG *p = matchIn(h->pkgs, ref, mem, pkgname, CMPLIB_KIND_DATASET)) return p;
    LibRead *read = findLibrary(h, ref, mem);
    if (found) *found = 1;
    bool made = false;
    if (!read) {
        // The library is known from now on with only the packages asked
        // for: a later CMPLIB= name reads the rest as it asks.
        read = static_cast<LibRead *>(h->pool->alloc(h->pool, sizeof(LibRead), QK_ZEROFILL));
        if (!read || !(read->lib.libref = copy(h->pool, ref)) || !(read->lib.member = copy(h->pool, mem))) return nullptr;
        read->lib.memberlen = static_cast<int32_t>(mem.size());
        made = true;
    }
    const int rc = cmplib_readheaders(h, &read->lib, pkgname.c_str(), h->ctx);
    std::string ds = ref;
    while (!ds.empty() && ds.back() == ' ') ds.pop_back();
    ds += "." + std::string(mem);
    // A data set that is there and cannot be read as a package data set is
    // no place to write a package into.
    if (rc == 1 || (rc == -1 && cmpdsx_exists(ds.data(), static_cast<int64_t>(ds.size())))) return nullptr;
    if (made) {
        CMPGLIBLIB **tail = &h->first;
        while (*tail) tail = &(*tail)->next;
        *tail = &read->lib;
    }
    if (CMPLIBPKG *p = packageOf(h, &read->lib, pkgname)) return p;
    auto *p = static_cast<CMPLIBPKG *>(h->pool->alloc(h->pool, sizeof(CMPLIBPKG), QK_ZEROFILL));
    if (!p || !(p->head.pkgname = copy(h->pool, pkgname))) return nullptr;
    p->head.pkgnamelen = static_cast<int64_t>(pkgname.size());
    p->lib = &read->lib;
    p->dataset = 1;  // its header row is written with its functions
    CMPLIBPKG **ptail = &h->pkgs;
    while (*ptail) ptail = &(*ptail)->next;
    *ptail = p;
    return p;
}

CMPLIBHANDLE *cmplib_initLibraryHandle(CMPLIBDESC **descs, int64_t count, GCMP *ctx) {
    CMPLIBHANDLE *h = handleOf(ctx);
    if (!h) {
        if (ctx) ctx->status = 1;
        return nullptr;
    }
    for (int64_t i = 0; i < count; i++)
        if (descs && descs[i] && descs[i]->name) cmplibr(descs[i]->name, descs[i]->len, h, nullptr);
    return h;
}

// The compiler module's numbered message of a library whose prototypes
// could not be read (null in a build without it, which writes the
// journal's status).
__attribute__((weak)) void cmplib_protoerrnote(const char *libref, int64_t reflen, const char *member, int64_t memberlen);

void *rsxlib(CMPLIBDESC **descs, int64_t count, GCMP *ctx) {
    CMPLIBHANDLE *h = cmplib_initLibraryHandle(descs, count, ctx);
    if (!h) return nullptr;
    for (CMPLIBPKG *p = h->pkgs; p; p = p->next) {
        if (p->protosread || !p->hasprotos) continue;
        if (loadPrototypesXml(h, p, 0) != 0) {
            std::string ref(p->lib->libref, 8);
            while (!ref.empty() && ref.back() == ' ') ref.pop_back();
            if (cmplib_protoerrnote)
                cmplib_protoerrnote(ref.data(), static_cast<int64_t>(ref.size()), p->lib->member, p->lib->memberlen);
            else if (ctx->errjnl)
                qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_LIB_READERR, static_cast<int64_t>(ref.size()), ref.data(),
                               static_cast<int64_t>(p->lib->memberlen), p->lib->member);
            ctx->status = 1;
        }
        p->protosread = 1;
    }
    return h;
}

void rsxrlib(void) {}

int64_t cmplib_buildFuncKey(CMPLIBPKG *pkg, const char *fname, int64_t fnamelen, char *key) {
    std::string k = "F." + std::string(pkg->head.pkgname, static_cast<size_t>(pkg->head.pkgnamelen)) + "." +
                    std::string(fname, static_cast<size_t>(fnamelen));
    k = upper(k);
    std::memcpy(key, k.data(), k.size());
    return static_cast<int64_t>(k.size());
}

CMPXML *cmplib_openXmlDatasetRead(CMPLIBPKG *pkg, CMPFUNC *fn, const char *where, int *status, QKJournal *jnl) {
    if (!pkg || !pkg->lib) return nullptr;
    if (!fn) return openRead(pkg->lib, nullptr, 0, where, status, jnl);
    char key[CMPXML_KEYMAX + 200];
    if (pkg->head.pkgnamelen + fn->namelen + 3 > CMPXML_KEYMAX) return nullptr;
    int64_t n = cmplib_buildFuncKey(pkg, fn->name, fn->namelen, key);
    return openRead(pkg->lib, key, n, nullptr, status, jnl);
}

// Prototype rows are read with a read-only open: reading a library never
// changes it.
int loadPrototypesXml(CMPLIBHANDLE *h, CMPLIBPKG *pkg, int) {
    if (!h || !pkg) return 1;
    GCMP *ctx = h->ctx;
    int st = 0;
    CMPXML *x = cmplib_openXmlDatasetRead(pkg, nullptr, "\"Type\" = 'Prototype' AND \"Subtype\" = 'ZUnd'", &st,
                                          ctx->errjnl);
    if (!x) return 0;
    std::string_view pname(pkg->head.pkgname, static_cast<size_t>(pkg->head.pkgnamelen));
    CMPLIBPROTO **tail = &pkg->protos;
    int rc = 0, r;
    while ((r = cmpxml_readRecord(x)) == 0) {
        if (!sameName(col(cmpxml_getName(x)), pname)) continue;
        maplist *ml = rowValue(ctx, x);
        if (!ml) {
            message(ctx, QK_LVL_ERROR, U"%1zA prototype row of package %.*hs is not well-formed.", pname);
            rc = 1;
            break;
        }
        int64_t flag0 = 0, flag1 = 0;
        mlread_long(ml, "Flag0", &flag0, 0);
        mlread_long(ml, "Flag1", &flag1, 0);
        const char *name = nullptr;
        mlread_string(ml, "Name", &name, nullptr);
        if (flag1 & 0x01) {
            message(ctx, QK_LVL_ERROR, U"%1zThe package %.*hs is marked unreadable by this build.", pname);
            rc = 1;
            break;
        }
        if (!name || !*name) {
            message(ctx, QK_LVL_ERROR, U"%1zA prototype row of package %.*hs has no function name.", pname);
            rc = 1;
            break;
        }
        std::string args;
        mlentry *al = ml_get_entry_by_key(ml, "ArgList");
        if (e_is_maplist(al)) {
            auto *l = static_cast<maplist *>(e_get_value(al));
            for (int32_t i = 0; i < ml_get_size(l); i++) {
                mlentry *a = ml_get_entry_by_index(l, i);
                const char *an = nullptr;
                if (e_is_maplist(a)) mlread_string(static_cast<maplist *>(e_get_value(a)), "Name", &an, nullptr);
                if (!an) continue;
                if (!args.empty()) args += ", ";
                args += an;
            }
        }
        auto *q = static_cast<CMPLIBPROTO *>(h->pool->alloc(h->pool, sizeof(CMPLIBPROTO), QK_ZEROFILL));
        if (!q || !(q->name = copy(h->pool, name)) || !(q->args = copy(h->pool, args))) {
            rc = 1016;
            break;
        }
        q->namelen = static_cast<int64_t>(std::strlen(name));
        q->subroutine = (flag0 & 0x20) != 0;
        // The entry a program's calls find before the body is read: its
        // kind and result, marked as stored in this package.
        std::string qname = std::string(pname) + "." + name;
        CMPFUNC *f = static_cast<CMPFUNC *>(cmpfuns(name, q->namelen, ctx));
        if (f && (f->flags2 & (CMPFN_F2_COMPLETE | CMPFN_F2_INSTALLED))) f = nullptr;  // the program's own
        else if (!f || f->librec || !(f->flags1 & CMPFN_F1_DEFINED)) {
            std::string pn(pname);
            f = cmpfun_defineFunction(name, q->subroutine ? 0 : 1, ctx, pn.c_str(), nullptr);
            if (!f) {
                rc = 1016;
                break;
            }
            char rtype = 'n';
            mlread_char(ml, "ReturnType", &rtype, 'n');
            int16_t rsub = 0;
            int64_t rsize = 0;
            mlread_short(ml, "RetSubType", &rsub, 0);
            mlread_long(ml, "ReturnSize", &rsize, 0);
            if (f->result && rtype == 'c') {
                f->result->type = 'c';
                f->result->subtype = 64;
                f->rtype = 'c';
                f->rlen = rsub > 0 ? rsub : 64;
                f->result->size = rsize > 0 ? rsize : f->rlen;
            }
            f->flags1 = static_cast<uint8_t>((flag0 & ~CMPFN_F1_REFERENCED) | CMPFN_F1_DEFINED | (f->flags1 & CMPFN_F1_REFERENCED));
            f->flags2 = static_cast<uint8_t>(flag1 & ~CMPFN_F2_COMPLETE);
            f->librec = &pkg->head;
            f->stored = 1;
            // Parameters as the calls are checked against them; the body's
            // parse makes the real ones.
            if (e_is_maplist(al) && !protoParams(h, f, static_cast<maplist *>(e_get_value(al)))) {
                rc = 1016;
                break;
            }
        }
        *tail = q;
        tail = &q->next;
    }
    if (rc == 0 && r != CMPDSX_END) rc = 1;
    cmpxml_cleanup(x);
    if (auto *p = static_cast<MLPARSER *>(ctx->xmlparser)) reset_xml_parser(p);
    return rc;
}

// The compiler module's loader of a called function's body (null in a
// build without it): a catalog package's CMPSUB entry, or a data-set
// package's rows through cmplib_loadxmlbody.
__attribute__((weak)) int cmpinlbcat(CMPFUNC *fn, void *handle, GCMP *ctx);

int cmpinlb(CMPFUNC *fn, void *handle, GCMP *ctx) {
    if (!fn || !ctx || !ctx->cs) return 1;
    if (cmpinlbcat) return cmpinlbcat(fn, handle, ctx);
    return cmplib_loadxmlbody(fn, handle, ctx, nullptr, nullptr);
}

int cmplib_loadxmlbody(CMPFUNC *fn, void *handle, GCMP *ctx, int *unknown, CMPLIBBODYREADER reader) {
    auto *h = static_cast<CMPLIBHANDLE *>(handle);
    if (unknown) *unknown = 1;
    if (!fn || !ctx || !ctx->cs) return 1;
    if (!h) return 1;  // no library to search: the resolve pass reports the function
    CMPLIBPKG *pkg = nullptr;
    CMPLIBPROTO *proto = nullptr;
    if (!findProto(h, fn, pkg, proto)) {
        if (h->defer) return 0;
        // At the place of the function's first call, when its record kept one.
        if (ctx->errjnl && cmpplaced_known(fn->refpos))
            cmpplaced_status(cmpplace_inner(ctx), QK_LVL_ERROR, fn->refpos, fn->refwide, QKCMP_CMPIN_NOLIBSUB,
                             fn->namelen, fn->name);
        else if (ctx->errjnl)
            qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_CMPIN_NOLIBSUB, fn->namelen, fn->name);
        return 2;
    }
    if (unknown) *unknown = 0;
    CMPFUNC probe = *fn;
    probe.name = proto->name;
    probe.namelen = proto->namelen;
    std::string key = "F." + std::string(pkg->head.pkgname, static_cast<size_t>(pkg->head.pkgnamelen)) + "." +
                      std::string(proto->name);
    std::string m(pkg->lib->member, static_cast<size_t>(pkg->lib->memberlen));
    // What a reader kept from an earlier read is handed over without the
    // data set; else the rows are opened and read.
    int encodedRows = 0;
    int rc = reader ? reader(ctx, fn, nullptr, nullptr, 0, key.data(), static_cast<int64_t>(key.size()), &encodedRows)
                    : -1;
    if (rc == -1) {
        int st = 0;
        CMPXML *x = cmplib_openXmlDatasetRead(pkg, &probe, nullptr, &st, ctx->errjnl);
        if (!x) return 1;
        if (reader) {
            std::string ds(pkg->lib->libref, 8);
            while (!ds.empty() && (ds.back() == ' ' || ds.back() == '\0')) ds.pop_back();
            ds += "." + m;
            rc = reader(ctx, fn, x, ds.data(), static_cast<int64_t>(ds.size()), key.data(),
                        static_cast<int64_t>(key.size()), &encodedRows);
        } else {
            rc = cmpinxml(ctx, x, nullptr, 0, 1, nullptr);
        }
        if (cmpxml_isRecordEncoded(x)) encodedRows = 1;
        cmpxml_cleanup(x);
    }
    // A body stored encoded stays hidden: no listing, export or debugger
    // shows its source.
    const bool encoded = encodedRows != 0;
    if (rc != 0) {
        if (ctx->errjnl)
            qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_CMPIN_RDPRGMERR, static_cast<int64_t>(m.size()), m.data(),
                           static_cast<int64_t>(key.size()), key.data());
        return 2;
    }
    // The body's source is parsed now, as its own FUNCTION block, defining
    // the entry the program's calls found.
    auto *obj = static_cast<QKCMP *>(ctx->owner);
    auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs);
    if (!obj || !t) return 2;
    CMPFUNC *saved = t->loading;
    t->loading = fn;
    fn->stored = 0;
    // The calls were compiled against the prototype's argument types: a
    // body that declares them otherwise would read its arguments as what
    // they are not.
    std::vector<char> types;
    for (int64_t i = 0; i < fn->params.count; i++) {
        const auto *a = static_cast<const CMPSYM *>(fn->params.items[i]);
        types.push_back(a ? a->type : ' ');
    }
    fn->params = CMPLIST{};  // the prototype's stand-ins give way to the body's
    // The block is read as the program's own, so that its header redefines
    // this very entry; the entry keeps its package afterwards.
    fn->librec = nullptr;
    fn->pkgname = nullptr;
    fn->pkgnamelen = 0;
    QKStatus prc;
    {
        // Its messages name the package and the lines of the file it was
        // stored from.
        std::string lib(pkg->lib->libref, 8);
        while (!lib.empty() && (lib.back() == ' ' || lib.back() == '\0')) lib.pop_back();
        CmpSourceName named(upper(lib + "." + m + "." +
                                  std::string(pkg->head.pkgname, static_cast<size_t>(pkg->head.pkgnamelen))));
        prc = qkcmp_parse(obj);
    }
    t->loading = saved;
    fn->librec = &pkg->head;
    if (prc != 0 || ctx->cs->semstatus) return 2;
    if (!(fn->flags1 & CMPFN_F1_DEFINED)) return 2;
    if (encoded) fn->encoded = 1;
    bool agree = static_cast<size_t>(fn->params.count) == types.size();
    for (int64_t i = 0; agree && i < fn->params.count; i++) {
        const auto *a = static_cast<const CMPSYM *>(fn->params.items[i]);
        const char want = types[static_cast<size_t>(i)], got = a ? a->type : ' ';
        if ((want == 'n' || want == 'c') && (got == 'n' || got == 'c') && want != got) agree = false;
    }
    if (!agree) {
        const std::string what = std::string(proto->name) + " of package " +
                                 std::string(pkg->head.pkgname, static_cast<size_t>(pkg->head.pkgnamelen)) + " in " +
                                 std::string(pkg->lib->member, static_cast<size_t>(pkg->lib->memberlen));
        message(ctx, QK_LVL_ERROR,
                U"%1zThe stored prototype of the function %.*hs disagrees with its body in its arguments; the function is not used.",
                what);
        ctx->status = 1;
        return 2;
    }
    return 0;
}

void cmplib_freerec(GCMP *ctx, void *rec) {
    auto *h = static_cast<CMPLIBHANDLE *>(rec);
    if (!h) return;
    if (ctx && ctx->pgm.flibrec == rec) ctx->pgm.flibrec = nullptr;
    h->pool->destroy(h->pool);
}

// Stored bodies are compiled with the program that calls them: no package
// holds external C functions, so every program may run on threads.
int rsxthds(GCMP **) { return 1; }

CMPSTMT *cmpgetl(const char *name, int64_t len, CMPFUNC *fn) {
    if (!name || !fn || !fn->body || !fn->body->sthead) return nullptr;
    for (int l = 0; l < fn->body->nstlists; l++)
        for (CMPSTMT *st = fn->body->sthead[l]; st; st = st->next)
            if (st->label.text && st->label.length == len && strncasecmp(st->label.text, name, static_cast<size_t>(len)) == 0)
                return st;
    return nullptr;
}

}  // extern "C"
