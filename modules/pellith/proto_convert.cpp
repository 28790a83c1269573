// proto_convert.cpp - CONVERTPROTO in out: the prototype packages of the
// older document form (tagged documents in the entries of type DOVA32 of
// the catalog in) become packages of the row form in the data set out, one
// package per document, named by its registration name.  Functions and
// structures keep the text lines the documents stored (prototype lines,
// structure text); everything else is laid out as a PROC PROTO step writes
// it.  A document that does not parse or fails a check converts nothing of
// its catalog.
#include "modules/pellith/proto_convert.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "modules/common/mcn.h"
#include "modules/common/mcnfuncmgr.h"
#include "modules/morvane/proto/cmpprotoread.h"
#include "modules/pellith/proto_actions.h"
#include "modules/pellith/proto_rows.h"
#include "qkcatalog.h"
#include "qkxmldoc.h"

namespace proto {

namespace {

// Counts dots and adds one, so "LIB.CAT" gives 2 and a name without a dot gives 1, even an empty
// one.
int levels(const std::string &n) { return 1 + static_cast<int>(std::count(n.begin(), n.end(), '.')); }

std::string upper(std::string t) {
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char above 127 can be.
    for (char &c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
}

// Copies by length, so the text needs no terminator and the result does not depend on the
// descriptor's memory afterwards. A null text or a length of 0 or less gives an empty string.
std::string text(const CMPSTRNAME &n) {
    return n.text && n.len > 0 ? std::string(n.text, static_cast<size_t>(n.len)) : std::string();
}

// Drops trailing blanks only; leading and inner blanks stay. "ABC     " becomes "ABC", and an
// all-blank field becomes empty, which convertOne tests for.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The function manager's document context (the service behind the tagged
// documents), or null after its binding failed.
QKXmlContext *documents() {
    static const McnShortName zur{3, "ZUR"};
    char result[16] = {};
    if (mcn_bindfuncmgr("N", "N", 0, 0, 0, 1, 0x4FF, &zur, 1, result) != 0) return nullptr;
    return reinterpret_cast<QKXmlContext *>(hostSvc72_107());
}

Item itemOf(const EFNARG &a) {
    Item it;
    it.name = trimmed(text(a.name));
    it.label = trimmed(text(a.label));
    it.type = a.type.code;
    for (int i = 0; i < 4; i++) it.mod[static_cast<size_t>(i)] = a.type.flags[i];
    it.dim1 = a.type.dim1;
    it.dim2 = a.type.dim2;
    // The structure name is optional: with a null sname, tname stays empty. Unlike name and label
    // it is taken untrimmed.
    if (a.type.sname) it.tname = text(*a.type.sname);
    it.value = a.value;
    return it;
}

Decl declOf(const EFNDECL &d) {
    Decl out;
    out.name = text(d.name);
    out.label = trimmed(text(d.label));
    out.strnum = d.strnum;
    out.ret.type = d.rtype.code;
    for (int i = 0; i < 4; i++) out.ret.mod[static_cast<size_t>(i)] = d.rtype.flags[i];
    if (d.rtype.sname) out.ret.tname = text(*d.rtype.sname);
    int32_t i = 0;
    // The walk ends at the end of the list or after d.filled arguments, whichever comes first, so
    // an argument linked beyond that count is not taken over.
    for (const EFNARG *a = d.args; a && i < d.filled; a = a->next, i++) out.items.push_back(itemOf(*a));
    for (int32_t k = 0; k < d.nproto; k++) out.stored.push_back(text(d.proto[k]));
    for (const EFNLINE *l = d.src; l; l = l->next) out.source.push_back(text(l->text));
    return out;
}

// The package of one document, as a step's state that the row writers
// take; the step's ENCRYPT/HIDE applies to its source rows.
State packageOf(const protodoc::Pending &p, const EFNHDR *h, bool encode) {
    // p holds the declarations of all documents read from the catalog, so this picks out those of
    // header h and copies them into a fresh State. The link options and missing-value map come
    // from the header; only encode comes from the running step.
    State s;
    s.opt.encode = encode;
    s.opt.stdcall = h->stdcall != 0;
    s.opt.threadsafe = h->threadsafe != 0;
    s.opt.nosignals = h->nosignals != 0;
    s.opt.demo = h->demo != 0;
    for (int32_t i = 0; i < h->nlinks; i++) s.links.push_back(Link{text(h->links[i].name), h->links[i].nounload != 0});
    const EFNMAP &m = h->map;
    s.miss.mask = static_cast<uint16_t>(m.flags);
    s.miss.shrt = m.shrt;
    s.miss.ushrt = m.ushrt;
    s.miss.intv = m.intv;
    s.miss.uintv = m.uintv;
    s.miss.longv = static_cast<int32_t>(m.longv);
    s.miss.ulongv = static_cast<uint32_t>(m.ulongv);
    s.miss.dbl = m.dbl;
    // Ownership is decided by the header's address, so h must be the very pointer held in p.hdrs,
    // not a copy of the header.
    auto mine = [&](const EFNDECL *d) { return d->hdr == h; };
    // Globals and functions share one list, globals first; the global flag set here is what tells
    // them apart afterwards.
    for (const EFNDECL *d : p.globals)
        if (mine(d)) {
            s.functions.push_back(declOf(*d));
            s.functions.back().global = true;
        }
    for (const EFNDECL *d : p.funcs)
        if (mine(d)) s.functions.push_back(declOf(*d));
    for (const EFNDECL *d : p.structs)
        if (mine(d)) s.structs.push_back(declOf(*d));
    for (const EFNDECL *d : p.enums)
        if (mine(d)) s.enums.push_back(declOf(*d));
    // Constants and typedefs carry no header: a catalog's belong to each
    // of its documents' packages.
    for (const EFNDEFINE *d : p.defines) {
        Define def;
        def.name = text(d->name);
        // Type 1 stays 1 and every other type becomes 2. The number and the text are both copied
        // whichever kind it is.
        def.kind = d->type == 1 ? 1 : 2;
        def.num = static_cast<int64_t>(d->num);
        def.str = text(d->text);
        s.defines.push_back(def);
    }
    for (const EFNTYPEDEF *t : p.typedefs) {
        Item it;
        it.name = text(t->name);
        it.type = t->type;
        for (int i = 0; i < 4; i++) it.mod[static_cast<size_t>(i)] = t->mod[i];
        it.tname = text(t->value);
        s.typedefs.push_back(it);
    }
    return s;
}

// Closes what convertOne opened on each of its returns: the entry list first, since it was opened
// on the catalog, then the catalog. Members still null are skipped.
struct Catalog {
    QKCatalog *cat = nullptr;
    QKCatList *list = nullptr;
    ~Catalog() {
        if (list) hostCatEntryClose(list);
        if (cat) hostCatClose(cat, 0);
    }
};

// One CONVERTPROTO statement.
void convertOne(const State &step, const std::string &in, const std::string &out) {
    const size_t dot = in.find('.');
    // A one-level name is taken from WORK: "PROTOS" reads WORK.PROTOS, while "MYLIB.PROTOS" splits
    // at the dot.
    const std::string lib = dot == std::string::npos ? "WORK" : in.substr(0, dot);
    const std::string cat = dot == std::string::npos ? in : in.substr(dot + 1);
    const std::string where = upper(lib + "." + cat);
    Catalog c;
    QKCatOpenReq open{lib.c_str(), cat.data(), static_cast<int64_t>(cat.size()), QKCAT_OPEN_READ, 0};
    // The order of the tests counts: a library name over 8 characters is refused before anything
    // is opened, and the entry list is requested only once the catalog is open.
    if (lib.size() > 8 || hostSvc48_142(&open, &c.cat) != 0 || !c.cat ||
        hostCatEntryOpen(c.cat, "DOVA32  ", 0, &c.list) != 0 || !c.list) {
        msg(1516, in);
        return;
    }
    std::vector<std::string> entries;
    QKCatEntryInfo info{};
    // The names are copied because info is filled again on each pass. Any nonzero return ends the
    // listing.
    while (hostCatEntryNext(c.list, &info, 0) == 0)
        entries.emplace_back(info.name ? info.name : "", static_cast<size_t>(info.nameLen > 0 ? info.nameLen : 0));
    if (entries.empty()) {
        msg(1517, in);
        return;
    }
    QKXmlContext *doc = documents();
    QKHandle *h = mcn_khandle;
    QKPoolParams pp{};
    pp.size = sizeof pp;
    // The pool is what readdoc is given to allocate from, and it also holds p.pkg. It has no guard
    // object, so each return after this point must destroy it.
    QKPool *pool = doc && h && h->createPool ? h->createPool(h, &pp, nullptr, reinterpret_cast<const QKChar *>(U"CMPEFNC")) : nullptr;
    if (!pool) {
        msg(1516, in);
        return;
    }
    protodoc::Pending p;
    p.pkg = static_cast<EFNPKG *>(pool->alloc(pool, sizeof(EFNPKG), QK_ZEROFILL));
    bool ok = p.pkg != nullptr;
    // All documents are read into p before the first package is written, which is why one damaged
    // document leaves nothing converted. The first failure clears ok and stops the loop.
    for (size_t i = 0; ok && i < entries.size(); i++) {
        QKCatEntryReq req{};
        req.catalog = c.cat;
        req.name = entries[i].data();
        req.nameLen = static_cast<int64_t>(entries[i].size());
        std::memcpy(req.type, "DOVA32  ", 8);
        req.mode = QKCAT_ENTRY_READ;
        req.reserved = -1;
        QKCatEntry *entry = nullptr;
        QKXmlItem *root = nullptr;
        // rootId stays 0 when the entry cannot be opened, and the document is then not opened at
        // all.
        const int64_t rootId = hostSvc48_132(&req, &entry) == 0 && entry ? hostXmlOpen(&root, doc, QKXML_MODE_DOCUMENT) : 0;
        std::string why;
        if (!rootId || !root) {
            why = "the entry cannot be read";
        } else {
            QKXmlParseWork work{};
            if (hostXmlParse(&work, static_cast<int64_t>(sizeof work), rootId, entry, nullptr, int64_t{0}, doc) != 0) {
                char reason[256] = {};
                hostSvc241_149(doc, reason, static_cast<int64_t>(sizeof reason));
                why = reason[0] ? reason : "it is no tagged document";
            } else {
                // readdoc fails in two ways: false for memory, a Damaged exception for a bad
                // document. Catching it here lets the root and the entry still be released below;
                // an empty why is the only sign of success.
                try {
                    if (!protodoc::readdoc(doc, pool, false, root, p)) why = "memory ran out";
                } catch (const protodoc::Damaged &d) {
                    why = d.why;
                }
            }
        }
        if (root) hostSvc241_61(root, 1, nullptr);
        if (entry) hostSvc48_37(entry, 0);
        if (!why.empty()) {
            const std::string name = where + "." + upper(entries[i]);
            hostLogMessage("%1zThe prototype document %.*s is damaged (%.*s).", static_cast<int>(name.size()),
                           name.c_str(), static_cast<int>(why.size()), why.c_str());
            ok = false;
        }
    }
    if (!ok) {
        msg(1516, in);
        pool->destroy(pool);
        return;
    }
    // "protos" becomes "WORK.PROTOS" and "mylib.protos" becomes "MYLIB.PROTOS".
    const std::string target = upper(levels(out) == 1 ? "WORK." + out : out);
    for (size_t i = 0; i < p.hdrs.size(); i++) {
        const EFNHDR *hdr = p.hdrs[i];
        // The registration name names the package (the entry's name when it
        // has none).
        std::string name = trimmed(std::string(hdr->regname, 8));
        if (name.empty()) name = upper(entries[i]).substr(0, 8);
        const State pkg = packageOf(p, hdr, step.opt.encode);
        // A package that fails to write only loses its message 1518; the loop goes on, and
        // packages already written stay.
        if (proto_writepackage(pkg, target, name, "") == 0) msg(1518, name, target);
    }
    // Comes after the last packageOf, which still reads the headers and declarations; the State
    // objects hold their own copies of the texts.
    pool->destroy(pool);
}

}  // namespace

// Returns nothing, so a failed conversion shows in the messages but does not change the status
// that runStep has already worked out. Each pair stands alone: a refused or failed one does not
// stop the next.
void proto_convert(const State &s) {
    for (const auto &[in, out] : s.opt.converts) {
        // "A.B.C" has 3 levels and is refused. The input name is checked first, so a pair with
        // both names too long gets message 1514 only.
        if (levels(in) > 2) {
            msg(1514, in);
            continue;
        }
        if (levels(out) > 2) {
            msg(1515, out);
            continue;
        }
        convertOne(s, in, out);
    }
}

}  // namespace proto
