// The stored side of DRAVOC's subroutine operations (dravocstore.h).
//
// A save compiles the client's source once more, in a compile session of
// the compiler module ("MORVANE "), because the package writers work on
// that module's compile: the package's declarations are read into the
// session, the new subroutine takes the place of the one of its name (or
// the front of the list), its body is written as its CMPSUB entry and then
// the declarations as the FUNDCL entry.  Both writes are one update of the
// library: a failure of either rolls both back, so the declarations never
// name an entry that was not written.
#include "modules/dravoc/dravocstore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/cmpfuncrec.h"
#include "base/cmpstate.h"
#include "front/qkcmpobj.h"
#include "modules/common/mcn.h"
#include "modules/morvane/library/cmplibdecl.h"
#include "modules/morvane/session/cmpsession.h"
#include "qkcatalog.h"
#include "modules/common/mcnentrysrc.h"

namespace dravoc {

namespace {

constexpr uint32_t kMorvaneId = 0x70094;
constexpr char kCmpsub[9] = "CMPSUB  ";
constexpr int kMaxCandidates = 99999;

template <class F> F *slot(intptr_t (*thunk)(...)) { return mcn_typed<F>(thunk); }

std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// "lib.cat" cut at its dot.
void splitLibcat(const std::string &libcat, std::string *lib, std::string *cat) {
    const size_t dot = libcat.find('.');
    *lib = libcat.substr(0, dot);
    *cat = dot == std::string::npos ? std::string() : libcat.substr(dot + 1);
}

// The request points into name: a temporary would die before the request is
// used, so it does not compile.
QKCatEntryReq entryRequest(QKCatalog *cat, std::string &&name, int mode) = delete;
QKCatEntryReq entryRequest(QKCatalog *cat, const std::string &name, int mode) {
    QKCatEntryReq r{};
    r.catalog = cat;
    r.name = name.data();
    r.nameLen = static_cast<int64_t>(name.size());
    std::memcpy(r.type, kCmpsub, 8);
    r.mode = mode;
    r.reserved = -1;
    return r;
}

// A compile session of the compiler module, ended with the scope.
class Session {
public:
    Session() = default;
    ~Session() {
        // Whatever the set-up made, even when it failed part way.
        if (bound_ && (s_.ctx || s_.parserec))
            slot<int(CMPSESSION *, intptr_t, intptr_t, intptr_t)>(hostCmpVec100)(&s_, 0, 0, 0);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool open(std::string *error) {
        if (hostAppendageLoad(kMorvaneId, "MORVANE ", 1, 0) != 0) {
            *error = "The compiler module cannot be bound.";
            return false;
        }
        bound_ = true;
        if (slot<int(CMPSESSION *)>(hostCmpVec99)(&s_) != 0 || !s_.ctx || !s_.ctx->cs) {
            *error = "The compiler module's compile session cannot be set up.";
            return false;
        }
        return true;
    }
    GCMP *ctx() const { return s_.ctx; }

    // The source a line at a time, then the sentinel that parses it; the
    // compiler's messages go to *messages.  true when it parsed.
    bool compile(const std::string &source, std::string *messages) {
        std::vector<char> room(8192);
        CMPCOLLECTOR c{static_cast<int64_t>(room.size()), 0, room.data()};
        auto track = slot<int(CMPSESSION *, const char *, const char *, CMPCOLLECTOR *, CMPCOLLECTOR *)>(hostCmpVec103);
        std::string line;
        for (size_t from = 0; from < source.size();) {
            size_t nl = source.find('\n', from);
            if (nl == std::string::npos) nl = source.size();
            line.assign(source, from, nl - from);
            track(&s_, line.c_str(), nullptr, &c, nullptr);
            from = nl + 1;
        }
        const int rc = track(&s_, CMPSRC_SENTINEL, nullptr, &c, nullptr);
        messages->assign(room.data(), static_cast<size_t>(c.length));
        return rc == CMPSRC_PARSED;
    }

    // The subroutine the session's program defined last.
    CMPFUNC *compiled() const {
        auto *t = static_cast<CMPFUNCTAB *>(s_.ctx->funcs);
        for (CMPFUNC *f = t ? t->head : nullptr; f; f = f->next)
            if ((f->flags1 & CMPFN_F1_DEFINED) && f->body && !f->stored && !f->pkgname && f->name &&
                !(f->flags2 & (CMPFN_F2_INSTALLED | CMPFN_F2_EXTERNC)))
                return f;
        return nullptr;
    }

    // The package "lib.cat.pkg" with its stored declarations read; *isNew
    // when the catalog declares no such package yet.  null when its
    // declarations cannot be read.
    CMPCATPKG *package(const std::string &name, bool *isNew) {
        const auto len = static_cast<int64_t>(name.size());
        CMPLIBDESC d{len, len, name.c_str()};
        CMPLIBDESC *names[1] = {&d};
        slot<void *(CMPLIBDESC **, int64_t, GCMP *)>(hostCmpVec111)(names, 1, s_.ctx);
        int found = 0;
        CMPCATPKG *p = slot<CMPCATPKG *(const char *, int64_t, int, GCMP *, int *)>(hostCmpVec189)(name.c_str(), len, 2,
                                                                                                   s_.ctx, &found);
        *isNew = found != 0;
        return p && p->state == CMPCATPKG_LOADED ? p : nullptr;
    }

    // The package's FUNDCL entry written from its list: 0 or the writer's status.
    int writeDeclarations(CMPCATPKG *p, std::string *error) {
        char text[1024] = {};
        CMPMSGBUF msg{0, static_cast<int64_t>(sizeof text), text};
        const int rc = slot<int(GCMP *, CMPCATPKG *, CMPMSGBUF *)>(hostCmpVec188)(s_.ctx, p, &msg);
        if (rc != 0) *error = msg.length > 0 ? std::string(text, static_cast<size_t>(msg.length)) : kernelStatusText(rc);
        return rc;
    }

    void *alloc(size_t n) const {
        QKPool *pool = s_.ctx->cs->mainpool;
        return pool->alloc(pool, n, QK_ZEROFILL);
    }

private:
    CMPSESSION s_{};
    bool bound_ = false;
};

bool sameName(const CMPFUNC *a, const CMPFUNC *b) {
    return a && b && a->name && b->name && mcn_collcompare(a->name, a->namelen, b->name, b->namelen, 0) == 0;
}

std::string entryOf(const CMPCATFUNC *cf) {
    std::string e(cf->entry, 8);
    while (!e.empty() && (e.back() == ' ' || e.back() == 0)) e.pop_back();
    return e;
}

// The catalog of a package open for update: the library's one transaction.
class Update {
public:
    Update(const char *lib, const char *cat) {
        QKCatOpenReq req{lib, cat, static_cast<int64_t>(std::strlen(cat)), QKCAT_OPEN_UPDATE, 0};
        status_ = static_cast<intptr_t>(hostSvc48_142(&req, &h_));
        if (status_ == 0 && !h_) status_ = QKCAT_E_STORE;
    }
    ~Update() {
        if (h_) hostCatClose(h_, QKCAT_CLOSE_DISCARD);
    }
    Update(const Update &) = delete;
    Update &operator=(const Update &) = delete;
    QKCatalog *handle() const { return status_ == 0 ? h_ : nullptr; }
    intptr_t status() const { return status_; }
    // Commits (or, after a failure of any part, rolls back): 0 or the status.
    intptr_t commit() {
        const intptr_t st = static_cast<intptr_t>(hostCatClose(h_, 0));
        h_ = nullptr;
        return st;
    }

private:
    QKCatalog *h_ = nullptr;
    intptr_t status_ = 0;
};

bool exists(QKCatalog *h, const std::string &entry) {
    QKCatEntryReq r = entryRequest(h, entry, QKCAT_ENTRY_READ);
    return hostSvc48_128(&r, 8) == 0;
}

}  // namespace

std::string kernelStatusText(intptr_t st) {
    char buf[512] = {};
    const intptr_t n = hostSvc39_104(static_cast<QKStatus>(st), buf, static_cast<int64_t>(sizeof buf));
    if (n > 0 && buf[0]) return buf;
    std::snprintf(buf, sizeof buf, "status 0x%08X", static_cast<unsigned>(st));
    return buf;
}

bool readEntrySource(const std::string &libcat, const std::string &entry, std::string *source, std::string *why) {
    std::string lib, cat;
    splitLibcat(libcat, &lib, &cat);
    QKCatOpenReq creq{lib.c_str(), cat.c_str(), static_cast<int64_t>(cat.size()), QKCAT_OPEN_READ, 0};
    QKCatalog *h = nullptr;
    if (intptr_t st = hostSvc48_142(&creq, &h); st != 0 || !h) {
        *why = kernelStatusText(st ? st : QKCAT_E_STORE);
        return false;
    }
    std::vector<std::string> lines;
    McnSourceFault fault = MCN_SOURCE_READ;
    const QKStatus st = mcn_entrysource(h, entry.data(), static_cast<int64_t>(entry.size()), kCmpsub, &lines, &fault);
    hostCatClose(h, 0);
    if (fault != MCN_SOURCE_READ) {
        *why = fault == MCN_SOURCE_HIDDEN ? "It keeps no statement text (its source is hidden)."
                                          : "It is no stored subroutine, or it is damaged.";
        return false;
    }
    if (st != 0) {
        *why = kernelStatusText(st);
        return false;
    }
    source->clear();
    for (const std::string &l : lines) {
        source->append(l);
        source->push_back('\n');
    }
    return true;
}

bool storeSubroutine(const std::string &libcat, const std::string &package, const std::string &source,
                     const std::string &kind, std::string *entryOut, std::string *error) {
    const std::string pkgname = libcat + "." + package;
    Session s;
    if (!s.open(error)) return false;
    std::string messages;
    CMPFUNC *fn = s.compile(source, &messages) ? s.compiled() : nullptr;
    if (!fn) {
        *error = "The compiler module did not compile the subroutine" +
                 (messages.empty() ? std::string(".") : ": " + messages);
        return false;
    }
    // A source without a group takes the client's kind as its group.
    bool blank = true;
    for (char c : fn->group) blank = blank && (c == ' ' || c == 0);
    if (blank && !kind.empty()) {
        std::memset(fn->group, 0, sizeof fn->group);
        std::memcpy(fn->group, kind.data(), std::min(kind.size(), sizeof fn->group - 1));
    }
    // The update is open before the declarations are read: another
    // process's save of the same library waits, and neither writes
    // declarations read before the other's were written.
    std::string lib, cat;
    splitLibcat(libcat, &lib, &cat);
    Update u(lib.c_str(), cat.c_str());
    if (!u.handle()) {
        *error = "Package '" + pkgname + "' not found: " + kernelStatusText(u.status()) + " Nothing was saved.";
        return false;
    }
    bool isNew = false;
    CMPCATPKG *p = s.package(pkgname, &isNew);
    if (!p) {
        *error = "Package '" + pkgname + "' not found: its declarations cannot be read. Nothing was saved.";
        return false;
    }
    // The entry of the package's subroutine of that name, else the first
    // free SUBRn; the new declaration goes in front, the old one out.
    CMPCATFUNC *same = nullptr, **link = &p->funcs;
    for (CMPCATFUNC **l = &p->funcs; *l; l = &(*l)->next)
        if (sameName((*l)->fn, fn)) {
            same = *l;
            link = l;
            break;
        }
    std::string entry;
    if (same) {
        entry = entryOf(same);
        *link = same->next;
    } else {
        for (int k = 0; k < kMaxCandidates && entry.empty(); k++) {
            const std::string c = "SUBR" + std::to_string(k);
            bool taken = exists(u.handle(), c);
            for (const CMPCATFUNC *cf = p->funcs; cf && !taken; cf = cf->next) taken = upper(entryOf(cf)) == c;
            if (!taken) entry = c;
        }
        if (entry.empty()) {
            *error = "Cannot save '" + std::string(fn->name, static_cast<size_t>(fn->namelen)) +
                     "': no free entry name is left in catalog '" + libcat + "'.";
            return false;
        }
    }
    auto *cf = static_cast<CMPCATFUNC *>(s.alloc(sizeof(CMPCATFUNC)));
    if (!cf) {
        *error = "Out of memory";
        return false;
    }
    cf->fn = fn;
    std::memset(cf->entry, ' ', sizeof cf->entry);
    std::memcpy(cf->entry, entry.data(), entry.size());
    cf->next = p->funcs;
    p->funcs = cf;

    // The body first: the declarations never name an entry not written.
    QKCatEntryReq ereq = entryRequest(u.handle(), entry, QKCAT_ENTRY_WRITE);
    const std::string desc = fn->label.text && fn->label.len > 0
                                 ? std::string(fn->label.text, static_cast<size_t>(fn->label.len))
                                 : std::string(fn->name, static_cast<size_t>(fn->namelen));
    ereq.description = desc.data();
    ereq.descriptionLen = static_cast<int64_t>(desc.size());
    QKCatEntry *member = nullptr;
    const intptr_t ost = hostSvc48_132(&ereq, &member);
    if (QK_FAILED(static_cast<QKStatus>(ost)) || !member) {
        *error = "Unable to write entry '" + libcat + "." + entry + ".CMPSUB': " + kernelStatusText(ost ? ost : QKCAT_E_STORE);
        return false;
    }
    GCMP *ctx = s.ctx();
    // The writer writes the compile state current in the context: the
    // subroutine's own for the call (the main one stays the outer).
    CMPSTATE *own = ctx->cs, *outer = ctx->outer;
    ctx->outer = own;
    ctx->cs = fn->body;
    const int64_t wrc = slot<int64_t(QKCatEntry *, GCMP *, int64_t)>(hostCmpVec208)(member, ctx, ost);
    ctx->cs = own;
    ctx->outer = outer;
    const intptr_t cst = hostSvc48_37(member, wrc == 0 ? 0 : 1);
    if (wrc != 0 || cst != 0) {
        *error = "Unable to write entry '" + libcat + "." + entry + ".CMPSUB': " +
                 (cst != 0 ? kernelStatusText(cst) : "the compiled subroutine cannot be stored.");
        return false;
    }
    if (s.writeDeclarations(p, error) != 0) return false;
    if (intptr_t st = u.commit(); st != 0) {
        *error = "Unable to save package '" + pkgname + "': " + kernelStatusText(st);
        return false;
    }
    *entryOut = entry;
    return true;
}

bool dropSubroutine(const std::string &libcat, const std::string &package, const std::string &entry,
                    std::string *error) {
    const std::string pkgname = libcat + "." + package;
    Session s;
    if (!s.open(error)) return false;
    std::string lib, cat;
    splitLibcat(libcat, &lib, &cat);
    Update u(lib.c_str(), cat.c_str());
    bool isNew = false;
    CMPCATPKG *p = u.handle() ? s.package(pkgname, &isNew) : nullptr;
    if (!p || isNew) {
        *error = "Package '" + pkgname + "' not found: nothing was deleted.";
        return false;
    }
    const std::string want = upper(entry.substr(0, 8));
    CMPCATFUNC *gone = nullptr;
    for (CMPCATFUNC **l = &p->funcs; *l; l = &(*l)->next)
        if (upper(entryOf(*l)) == want) {
            gone = *l;
            *l = gone->next;
            break;
        }
    if (!gone) {
        *error = "Package '" + pkgname + "' declares no subroutine stored in entry '" + entry + "': nothing was deleted.";
        return false;
    }
    if (s.writeDeclarations(p, error) != 0) return false;
    const std::string goneEntry = entryOf(gone);
    QKCatEntryReq req = entryRequest(u.handle(), goneEntry, QKCAT_ENTRY_WRITE);
    const auto dst = static_cast<QKStatus>(hostSvc48_127(&req, 0));
    if (QK_FAILED(dst) && dst != QKCAT_E_NOENTRY) {
        *error = "Unable to delete entry '" + libcat + "." + entry + ".CMPSUB': " + kernelStatusText(dst);
        return false;
    }
    if (intptr_t st = u.commit(); st != 0) {
        *error = "Unable to save package '" + pkgname + "': " + kernelStatusText(st);
        return false;
    }
    return true;
}

}  // namespace dravoc
