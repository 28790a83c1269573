// cmplibpkg.cpp - the package writer and the library listing: a program's
// FUNCTION and SUBROUTINE blocks stored as one package, all or nothing, and
// the packages of a library listed with their functions.
#include <cctype>
#include <cstring>
#include <strings.h>
#include <string>
#include <string_view>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpstop.h"
#include "dataset/cmpdsx.h"
#include "store/cmplib.h"
#include "store/cmpxml.h"
#include "store/cmpoutx.h"
#include "store/cmpxmlval.h"

namespace {

constexpr int kMaxKey = 60;  // function and package name together

void message(GCMP *ctx, int level, const char32_t *fmt, std::string_view a) {
    if (ctx && ctx->errjnl)
        qklMessageToJnl(ctx->errjnl, level, reinterpret_cast<const QKChar *>(fmt), std::char_traits<char32_t>::length(fmt),
                        static_cast<int64_t>(a.size()), a.data());
}

bool validName(std::string_view s) {
    if (s.empty() || s.size() > 32 || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// The functions a program defines in its source, in the order written.
std::vector<CMPFUNC *> ownFunctions(GCMP *ctx) {
    std::vector<CMPFUNC *> v;
    auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs);
    for (CMPFUNC *f = t ? t->head : nullptr; f; f = f->next)
        if ((f->flags1 & CMPFN_F1_DEFINED) && f->body && !(f->flags2 & CMPFN_F2_INSTALLED) && !f->librec &&
            !f->pkgname && !(f->flags1 & CMPFN_F1_DELETE))
            v.insert(v.begin(), f);
    return v;
}

bool writePrototype(CMPXML *x, CMPFUNC *f, std::string_view package) {
    cmpxml_resetRecord(x);
    cmpxml_setOwner(x, "ZUR", 3);
    cmpxml_setType(x, "Prototype", 9);
    cmpxml_setSubtype(x, "ZUnd", 4);
    cmpxml_setName(x, package.data(), static_cast<int64_t>(package.size()));
    cmpxml_insertReset(x);
    int rc = cmpxml_insertListStart(x, "Prototype");
    rc |= cmpxml_insertNumber(x, "Flag0", f->flags1);
    rc |= cmpxml_insertNumber(x, "Flag1", f->flags2 & ~CMPFN_F2_COMPLETE & ~0x01);
    rc |= cmpxml_insertCharData(x, "Name", f->name, f->namelen);
    rc |= cmpxml_insertListStart(x, "ArgList");
    for (int64_t i = 0; i < f->params.count; i++) {
        rc |= cmpxml_insertListStart(x, "Arg");
        rc |= cmpxml_insertSymbol(x, static_cast<CMPSYM *>(f->params.items[i]));
        rc |= cmpxml_insertListEnd(x);
    }
    rc |= cmpxml_insertListEnd(x);
    if (f->group[0]) rc |= cmpxml_insertCharData(x, "Group", f->group, static_cast<int64_t>(strnlen(f->group, 32)));
    if (f->label.text && f->label.len > 0) rc |= cmpxml_insertCharData(x, "Label", f->label.text, f->label.len);
    char rt[2] = {f->result ? f->result->type : 'v', 0};
    rc |= cmpxml_insertString(x, "ReturnType", rt, 1);
    rc |= cmpxml_insertNumber(x, "RetSubType", f->result ? f->rlen : 0);
    rc |= cmpxml_insertNumber(x, "ReturnSize", f->result ? f->result->size : 0);
    rc |= cmpxml_insertNumber(x, "MaxLag", 0);
    rc |= cmpxml_insertListEnd(x);
    return rc == 0 && cmpxml_writeRecord(x) == 0;
}

// One function's rows into a writer opened on its key F.PKG.FUNC: its
// prototype, then its body from its own compile state.
bool writeFunction(GCMP *ctx, CMPXML *x, CMPFUNC *f, std::string_view pkg) {
    const std::string fname(f->name, static_cast<size_t>(f->namelen));
    const std::string package(pkg);
    if (!writePrototype(x, f, pkg)) return false;
    CMPSTATE *main = ctx->cs;
    ctx->cs = f->body;
    cmpoutx_setFunction(f);
    const std::string label = f->label.text ? std::string(f->label.text, static_cast<size_t>(f->label.len)) : "";
    const std::string group(f->group, strnlen(f->group, 32));
    const bool ok = cmpoutx(ctx, x, "Function", label.c_str(), package.c_str(), group.c_str(), 1, nullptr, nullptr) == 0;
    cmpoutx_setFunction(nullptr);
    ctx->cs = main;
    return ok;
}

std::vector<std::string_view> levels(std::string_view s) {
    std::vector<std::string_view> out;
    for (size_t start = 0;;) {
        const size_t dot = s.find('.', start);
        out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

bool sameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The entry of a prototype of pkg with its body read: null when the name
// belongs to another function of the step or the body cannot be read.
CMPFUNC *loadFunction(GCMP *ctx, CMPLIBHANDLE *h, CMPLIBPKG *pkg, const CMPLIBPROTO *q) {
    const std::string qualified = std::string(pkg->head.pkgname, static_cast<size_t>(pkg->head.pkgnamelen)) + "." + q->name;
    CMPFUNC *f = cmpfun_find(qualified.data(), static_cast<int64_t>(qualified.size()), ctx);
    if (!f || f->librec != &pkg->head) f = cmpfun_find(q->name, q->namelen, ctx);
    if (!f || f->librec != &pkg->head) return nullptr;
    if (f->stored && cmpinlb(f, h, ctx) != 0) return nullptr;
    return f->body ? f : nullptr;
}

// The functions the step marked deleted, in the order written.
std::vector<CMPFUNC *> deletedFunctions(GCMP *ctx) {
    std::vector<CMPFUNC *> v;
    auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs);
    for (CMPFUNC *f = t ? t->head : nullptr; f; f = f->next)
        if ((f->flags1 & CMPFN_F1_DELETE) && !(f->flags2 & CMPFN_F2_INSTALLED)) v.insert(v.begin(), f);
    return v;
}

// "LIB.DS" or "DS" (library WORK), the library upper-cased.
bool splitDataSet(std::string_view name, std::string &lib, std::string &member) {
    const size_t dot = name.find('.');
    lib = dot == std::string_view::npos ? "WORK" : std::string(name.substr(0, dot));
    member = std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
    for (char &c : lib) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return !lib.empty() && lib.size() <= 8 && !member.empty() && member.find('.') == std::string::npos;
}

bool inDataSet(const CMPGLIBLIB *l, std::string_view lib, std::string_view member) {
    std::string_view ref(l->libref, 8);
    while (!ref.empty() && ref.back() == ' ') ref.remove_suffix(1);
    return sameNoCase(ref, lib) && sameNoCase(std::string_view(l->member, static_cast<size_t>(l->memberlen)), member);
}

// A writer on data set dsname whose open removed the rows of key, in a
// transaction of its own; null after a reported failure.
CMPXML *openKeyed(GCMP *ctx, const char *dsname, std::string_view key) {
    CMPDSX desc{};
    desc.keycol = -1;
    desc.jnl = ctx->errjnl;
    if (cmpdsx_setDSName(&desc, dsname, static_cast<int64_t>(std::strlen(dsname))) != 0) return nullptr;
    int st = 0;
    CMPXML *x = cmpxml_open(&desc, CMPDSX_UPDATE, key.data(), static_cast<int64_t>(key.size()), nullptr, &st);
    if (!x) message(ctx, QK_LVL_ERROR, U"%1zThe data set %.*hs cannot be opened for writing.", dsname);
    return x;
}

void emit(void *arg, QKSTORELINEFN line, const std::string &s) { line(arg, s.data(), static_cast<int64_t>(s.size())); }

}  // namespace

extern "C" {

// The compiler module's numbered note of a deleted function (null in a
// build without it, which writes its own text).
__attribute__((weak)) void cmplib_deletednote(const char *package, const char *function);

int cmplib_keyfits(GCMP *ctx, const CMPFUNC *f, const char *package) {
    if (!f || !package) return 0;
    if (static_cast<int64_t>(f->namelen) + static_cast<int64_t>(std::strlen(package)) <= kMaxKey) return 1;
    message(ctx, QK_LVL_WARNING,
            U"%2zCannot save function '%.*hs'. Function and package name combined length cannot exceed 60 characters.",
            std::string(f->name, static_cast<size_t>(f->namelen)));
    return 0;
}

int cmplib_storeAsked(GCMP *ctx, const char *dsname, const char *package) {
    if (!ctx || !ctx->cs || !package) return 1;
    const std::vector<CMPFUNC *> funcs = ownFunctions(ctx);
    if (const int rc = cmplib_storePackage(ctx, dsname, package); rc != 0) return rc;
    // Functions asked for and none of them stored is no success.
    for (const CMPFUNC *f : funcs)
        if (static_cast<int64_t>(f->namelen) + static_cast<int64_t>(std::strlen(package)) <= kMaxKey) return 0;
    return funcs.empty() ? 0 : 1;
}

int cmplib_storePackage(GCMP *ctx, const char *dsname, const char *package) {
    if (!ctx || !ctx->cs) return 1;
    const std::vector<CMPFUNC *> funcs = ownFunctions(ctx);
    return cmplib_storeFunctions(ctx, dsname, package, funcs.data(), static_cast<int64_t>(funcs.size()), 1);
}

int cmplib_saveone(CMPFUNC *fn, const char *outname, GCMP *ctx) {
    if (!fn || !outname || !ctx) return 1;
    const std::string_view o(outname);
    const size_t dot = o.rfind('.');
    if (dot == std::string_view::npos || o.find('.') == dot) {
        message(ctx, QK_LVL_ERROR, U"%1zA function package is named LIBRARY.DATASET.PACKAGE: %.*hs.", o);
        return 1;
    }
    const std::string ds(o.substr(0, dot)), pkg(o.substr(dot + 1));
    return cmplib_storeFunctions(ctx, ds.c_str(), pkg.c_str(), &fn, 1, 0);
}

int cmplib_storeFunctions(GCMP *ctx, const char *dsname, const char *package, CMPFUNC *const *list, int64_t count,
                          int deletions) {
    if (!ctx || !ctx->cs || !dsname || !package || (count > 0 && !list)) return 1;
    std::string_view pkg(package);
    if (!validName(pkg)) {
        message(ctx, QK_LVL_ERROR, U"%1zThe package name %.*hs is not valid: 1 to 32 letters, digits or underscores.", pkg);
        return 1;
    }
    std::string outlib, outmember;
    if (!splitDataSet(dsname, outlib, outmember)) {
        message(ctx, QK_LVL_ERROR, U"%1zThe data set %.*hs cannot be opened for writing.", dsname);
        return 1;
    }
    const std::string target = std::string(dsname) + "." + std::string(pkg);
    std::vector<CMPFUNC *> funcs(list, list + count), gone;
    // Deleted functions: those of this step and those read from the output
    // package lose their rows there.  One read from another package or
    // library cannot be deleted through this output: the request fails and
    // nothing of the step is stored (a deletion asked for and not made is
    // no success).
    bool refused = false;
    for (CMPFUNC *f : deletions ? deletedFunctions(ctx) : std::vector<CMPFUNC *>{}) {
        const auto *p = reinterpret_cast<const CMPLIBPKG *>(f->librec);
        if (!p || !p->lib) {
            gone.push_back(f);
            continue;
        }
        if (inDataSet(p->lib, outlib, outmember)) {
            const std::string_view from(p->head.pkgname, static_cast<size_t>(p->head.pkgnamelen));
            if (sameNoCase(from, pkg)) {
                gone.push_back(f);
            } else {
                message(ctx, QK_LVL_ERROR,
                        U"%1zThe function %.*hs is not deleted: it is stored in another package than the output package.",
                        std::string(f->name, static_cast<size_t>(f->namelen)) + " (" + std::string(from) + ")");
                refused = true;
            }
            continue;
        }
        std::string ref(p->lib->libref, 8);
        while (!ref.empty() && ref.back() == ' ') ref.pop_back();
        message(ctx, QK_LVL_ERROR,
                U"%1zThe function %.*hs is not deleted: it was read from another library than the output data set.",
                std::string(f->name, static_cast<size_t>(f->namelen)) + " (" + ref + "." +
                    std::string(p->lib->member, static_cast<size_t>(p->lib->memberlen)) + ")");
        refused = true;
    }
    if (refused) {
        message(ctx, QK_LVL_ERROR, U"%1zNothing is stored in or deleted from %.*hs.", target);
        return 1;
    }
    // A function whose key would pass the 60 characters is only skipped
    // (warned); the package header is written for functions stored only.
    std::erase_if(funcs, [&](const CMPFUNC *f) { return !cmplib_keyfits(ctx, f, package); });
    if (funcs.empty() && gone.empty()) {
        message(ctx, QK_LVL_NOTE, U"%3zNo function is stored in or deleted from %.*hs.", target);
        return 0;
    }
    CMPSTATE *main = ctx->cs;
    if (!funcs.empty() && deletions)
        for (int l = 0; l < main->nstlists && main->sthead; l++)
            if (main->sthead[l]) {
                message(ctx, QK_LVL_WARNING,
                        U"%2zStatements outside FUNCTION and SUBROUTINE blocks are not stored in package %.*hs.", pkg);
                break;
            }
    // The header once, then each function in a transaction of its own:
    // the rows of its key are replaced, other functions of the package
    // stay as they are.
    if (!funcs.empty()) {
        CMPXML *x = openKeyed(ctx, dsname, pkg);
        bool ok = x && cmpxml_writeHeader(x, "Package", nullptr, package, nullptr, 0, nullptr, nullptr, nullptr) == 0;
        if (x && !ok) cmpdsx_abandon(cmpxml_getDsxHandle(x));
        if (!x || cmpxml_cleanup(x) != 0 || !ok) {
            message(ctx, QK_LVL_ERROR, U"%1zThe package header could not be written in %.*hs; the library is as it was.",
                    target);
            return 1;
        }
    }
    // A data set that does not exist holds nothing to delete (and is not
    // made for the deletion).
    if (!gone.empty() && funcs.empty() && !cmpdsx_exists(dsname, static_cast<int64_t>(std::strlen(dsname)))) gone.clear();
    for (CMPFUNC *f : gone) {
        const std::string fname(f->name, static_cast<size_t>(f->namelen));
        if (static_cast<int>(fname.size() + pkg.size()) > kMaxKey) continue;  // never stored under such a key
        CMPXML *x = openKeyed(ctx, dsname, "F." + std::string(pkg) + "." + fname);
        if (!x || cmpxml_cleanup(x) != 0) {
            message(ctx, QK_LVL_ERROR, U"%1zThe function %.*hs could not be deleted; the library is as it was.",
                    fname + " of " + target);
            return 1;
        }
        if (cmplib_deletednote) cmplib_deletednote(target.c_str(), fname.c_str());
        else message(ctx, QK_LVL_NOTE, U"%3zThe function %.*hs was deleted.", fname + " of " + target);
    }
    // A stop asked meanwhile ends the store between two functions: those
    // written stay whole, the others are not begun.
    size_t stored = 0;
    for (CMPFUNC *f : funcs) {
        if (cmpstop_requested()) {
            message(ctx, QK_LVL_NOTE, U"%3zThe store in %.*hs was stopped on request.",
                    target + " (" + std::to_string(stored) + " of " + std::to_string(funcs.size()) +
                        " functions stored, each whole)");
            return 1;
        }
        ++stored;
        const std::string fname(f->name, static_cast<size_t>(f->namelen));
        CMPXML *x = openKeyed(ctx, dsname, "F." + std::string(pkg) + "." + fname);
        bool ok = x && writeFunction(ctx, x, f, pkg);
        if (x && !ok) cmpdsx_abandon(cmpxml_getDsxHandle(x));
        if (!x || cmpxml_cleanup(x) != 0 || !ok) {
            message(ctx, QK_LVL_ERROR, U"%1zThe function %.*hs could not be stored; its rows are as they were.",
                    fname + " of " + target);
            return 1;
        }
    }
    return 0;
}

int cmplib_listLibrary(GCMP *ctx, const char *dsname, void *arg, QKSTORELINEFN line) {
    if (!ctx || !dsname || !line) return 1;
    // A library that cannot be read is a failure with its reason, never an
    // empty listing.
    // The cause of a library that cannot be read (not a database, a
    // damaged page) is written by the data connection before this line.
    if (const int st = cmpdsx_readable(dsname, static_cast<int64_t>(std::strlen(dsname)), ctx->errjnl); st != 0) {
        message(ctx, QK_LVL_ERROR,
                st == CMPDSX_NOTFOUND ? U"%1zThe function library %.*hs does not exist."
                                      : U"%1zThe function library %.*hs cannot be read.",
                dsname);
        return 1;
    }
    // A table of other columns (one another tool wrote) is no package
    // library: one line says so, where reading it as one names each of the
    // package rows' columns it lacks.
    if (cmpdsx_lacksColumns(dsname, static_cast<int64_t>(std::strlen(dsname)), CMPXML_RecordInfo, CMPXML_NCOLS,
                            ctx->errjnl) > 0) {
        message(ctx, QK_LVL_ERROR, U"%1zThe data set %.*hs is not a function library: its columns are not those of package rows.",
                dsname);
        return 1;
    }
    CMPLIBDESC d{static_cast<int64_t>(std::strlen(dsname)), static_cast<int64_t>(std::strlen(dsname)), dsname};
    CMPLIBDESC *descs[1] = {&d};
    auto *h = static_cast<CMPLIBHANDLE *>(rsxlib(descs, 1, ctx));
    if (!h || ctx->status) {
        message(ctx, QK_LVL_ERROR, U"%1zThe function library %.*hs could not be read.", dsname);
        return 1;
    }
    CMPGLIBLIB *lib = h->first;
    while (lib && lib->next) lib = lib->next;
    if (!lib) {
        message(ctx, QK_LVL_ERROR, U"%1zThe function library %.*hs could not be read.", dsname);
        return 1;
    }
    // An empty listing says nothing: a caller that looks a data set's
    // functions up (before a run) has no note to give, and the data set
    // may hold prototype packages, which this listing leaves out.
    for (CMPLIBPKG *p = h->pkgs; p; p = p->next) {
        if (p->lib != lib) continue;
        emit(arg, line, "Package " + std::string(p->head.pkgname, static_cast<size_t>(p->head.pkgnamelen)));
        for (CMPLIBPROTO *q = p->protos; q; q = q->next)
            emit(arg, line, std::string(q->subroutine ? "SUBROUTINE " : "FUNCTION ") + q->name + "(" + q->args + ")");
    }
    return 0;
}

int cmplib_copyfunc(const char *target, const char *source, int package, GCMP *ctx) {
    if (!ctx || !ctx->cs || !target || !source) return 1;
    const std::vector<std::string_view> src = levels(source), tgt = levels(target);
    const size_t want = package ? 3 : 4;
    if (src.size() != want || tgt.size() != want) return 1;
    if (!package && src[3] != tgt[3]) {
        message(ctx, QK_LVL_ERROR, U"%1zCOPYFUNC copies a function under its own name: %.*hs names another.", target);
        return 1;
    }
    // The source package, read as a function library.
    const std::string srcds = std::string(src[0]) + "." + std::string(src[1]);
    const std::string tgtds = std::string(tgt[0]) + "." + std::string(tgt[1]);
    if (!cmpdsx_exists(srcds.data(), static_cast<int64_t>(srcds.size()))) {
        message(ctx, QK_LVL_ERROR, U"%1zThe library of %.*hs cannot be opened.", source);
        return 1;
    }
    CMPLIBDESC d{static_cast<int64_t>(srcds.size()), static_cast<int64_t>(srcds.size()), srcds.c_str()};
    CMPLIBDESC *descs[1] = {&d};
    auto *h = static_cast<CMPLIBHANDLE *>(rsxlib(descs, 1, ctx));
    // The package as this compiler read it: its functions are loaded
    // through its handle.
    CMPLIBPKG *pkg = h ? cmplib_lookup(ctx, src[0].data(), static_cast<int64_t>(src[0].size()), src[1].data(),
                                       static_cast<int64_t>(src[1].size()), src[2].data(),
                                       static_cast<int64_t>(src[2].size()), CMPLIB_KIND_DATASET, 1)
                       : nullptr;
    if (!pkg) {
        message(ctx, QK_LVL_ERROR, U"%1zThe package of %.*hs is not in its library.", source);
        return 1;
    }
    std::vector<CMPFUNC *> funcs;
    for (const CMPLIBPROTO *q = pkg->protos; q; q = q->next) {
        if (!package && !sameNoCase(std::string_view(q->name, static_cast<size_t>(q->namelen)), src[3])) continue;
        CMPFUNC *f = loadFunction(ctx, h, pkg, q);
        if (!f) {
            message(ctx, QK_LVL_ERROR, U"%1zThe function %.*hs could not be read for COPYFUNC.", q->name);
            return 1;
        }
        funcs.push_back(f);
    }
    if (funcs.empty()) {
        message(ctx, QK_LVL_ERROR, U"%1zThere is no function to copy from %.*hs.", source);
        return 1;
    }
    // The target: its header once, then each function under its key.
    CMPDSX desc{};
    desc.keycol = -1;
    desc.jnl = ctx->errjnl;
    if (cmpdsx_setDSName(&desc, tgtds.data(), static_cast<int64_t>(tgtds.size())) != 0) return 1;
    const std::string tpkg(tgt[2]);
    if (!validName(tpkg)) {
        message(ctx, QK_LVL_ERROR, U"%1zThe package name %.*hs is not valid: 1 to 32 letters, digits or underscores.", tpkg);
        return 1;
    }
    int st = 0;
    CMPXML *x = cmpxml_open(&desc, CMPDSX_UPDATE, tpkg.c_str(), static_cast<int64_t>(tpkg.size()), nullptr, &st);
    if (!x) {
        message(ctx, QK_LVL_ERROR, U"%1zThe data set %.*hs cannot be opened for writing.", tgtds);
        return 1;
    }
    bool ok = cmpxml_writeHeader(x, "Package", nullptr, tpkg.c_str(), nullptr, 0, nullptr, nullptr, nullptr) == 0;
    for (CMPFUNC *f : funcs) {
        if (!ok) break;
        if (!cmplib_keyfits(ctx, f, tpkg.c_str())) continue;
        const std::string key = "F." + tpkg + "." + std::string(f->name, static_cast<size_t>(f->namelen));
        ok = cmpxml_rekey(x, key.data(), static_cast<int64_t>(key.size())) == 0 && writeFunction(ctx, x, f, tpkg);
    }
    if (!ok) cmpdsx_abandon(cmpxml_getDsxHandle(x));
    if (cmpxml_cleanup(x) != 0 || !ok) {
        message(ctx, QK_LVL_ERROR, U"%1zCOPYFUNC could not write %.*hs; the library is as it was.", target);
        return 1;
    }
    for (CMPFUNC *f : funcs) {
        const std::string line = std::string(f->name, static_cast<size_t>(f->namelen)) + " from " + source + " to " + target;
        message(ctx, QK_LVL_NOTE, U"%3zCOPYFUNC copied the function %.*hs.", line);
    }
    return 0;
}

}  // extern "C"
