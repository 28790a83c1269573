// cmpdecldoc.h - the one reader of a catalog package's FUNDCL document:
// the declarations of its functions, each checked whole before any is
// handed back.  The compiler module (modules/morvane/library/cmplibdecl.cpp)
// reads it through the host vector's document calls and defines the
// functions; qk (host/qkcatentry.cpp) reads it through the kernel's own
// calls to list a package and to hand each function with its body to the
// library; tests/fuzz/decl_fuzz.cpp feeds it any document.  Both callers
// take the same declarations and refuse the same documents.
//
// The document (doc/xmldoc.md): the root's list "funcs" holds one list per
// function, named by the function, with the members EntryNme (text, the
// CMPSUB entry), fncgroup (text), rettype (integer 1 none, 2 numeric, 3
// text), Nargs (short) and Args (a list of one list per argument, named by
// it), and the optional flag1, flag2, retsize (shorts), Label (text) and,
// for a scoring function, METASERVER, METAPROTOCOL, METAPORT,
// METAREPOSITORY, METADATAUPDATED and METADATAID.
//
// Written as a template over the document calls because the two callers
// reach the same service through different doors (the host vector's
// thunks, the kernel's functions) and neither may link the other's.
#ifndef STORE_CMPDECLDOC_H
#define STORE_CMPDECLDOC_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/cmpfuncrec.h"
#include "base/cmpnode.h"
#include "qkxmldoc.h"

namespace cmpdecl {

// A function as its package's FUNDCL document declares it.
struct Declared {
    std::string name;                // the function, as the document spells it
    QKXmlItem *item = nullptr;       // its list in the document
    std::string entry;               // its CMPSUB entry: 1 to 8 characters, no trailing blank
    std::string group;               // fncgroup
    std::string label;               // Label, or empty
    int16_t flag1 = 0, flag2 = 0;    // the record's flag bytes as stored
    int32_t rettype = 0;             // 1 no result, 2 numeric, 3 text
    bool hasRetsize = false;
    int16_t retsize = 0;
    int64_t argsId = 0;              // the Args list (the compiler reads its symbols' attributes)
    std::vector<std::string> args;   // the argument names in their order
    // A scoring function's repository keys (METASERVER empty: none).
    std::string server, protocol, repository, updated, id;
    int32_t port = 0;

    bool subroutine() const { return (flag1 & 0x20) != 0; }
};

// What a reader needs of the document calls (qkxmldoc.h); each answers 0
// when the member is there with that kind.
//   QKXmlItem *root(int64_t id)
//   QKStatus child(QKXmlItem *, const char *name, int64_t len, int64_t *id)
//   QKStatus count(QKXmlItem *, int64_t *n)
//   QKStatus memberAt(QKXmlItem *, int64_t position, QKXmlMember *)
//   QKStatus text(QKXmlItem *, const char *name, int64_t len, const char **t, int64_t *tl)
//   QKStatus integer(QKXmlItem *, const char *name, int64_t len, int32_t *v)
//   QKStatus flag(QKXmlItem *, const char *name, int64_t len, int16_t *v)
template <class Doc>
class Reader {
public:
    explicit Reader(Doc &doc) : doc_(doc) {}

    // The declarations under root, in document order, without the
    // functions marked not to be read (flag2 bit 0x01).  Empty, or the
    // reason the document is refused, naming the function and the member:
    // a refused document hands back nothing.
    std::string read(QKXmlItem *root, std::vector<Declared> &out) {
        out.clear();
        std::vector<Declared> decls;
        int64_t funcsId = 0, count = 0;
        QKXmlItem *funcs = nullptr;
        if (!root || doc_.child(root, "funcs", 5, &funcsId) != 0 || !funcsId || !(funcs = doc_.root(funcsId)) ||
            doc_.count(funcs, &count) != 0)
            return "it has no list of functions";
        std::set<std::string> seen;
        for (int64_t i = 1; i <= count; ++i) {
            QKXmlMember m{};
            if (doc_.memberAt(funcs, i, &m) != 0 || m.kind != 'L' || m.nameLen <= 0 || m.nameLen > CMP_NAME_MAX)
                return "function " + std::to_string(i) + " of its list has no name";
            Declared d;
            d.name.assign(m.name, static_cast<size_t>(m.nameLen));
            if (!(d.item = doc_.root(m.id))) return "the function " + d.name + " cannot be read";
            d.flag1 = flag(d.item, "flag1");
            d.flag2 = flag(d.item, "flag2");
            if (d.flag2 & 0x01) continue;  // declared as not to be read
            if (const std::string why = function(d); !why.empty()) return "the function " + d.name + " " + why;
            if (!seen.insert(upper(d.name)).second) return "the function " + d.name + " is declared twice";
            decls.push_back(std::move(d));
        }
        out = std::move(decls);
        return {};
    }

private:
    Doc &doc_;

    static std::string upper(std::string s) {
        for (char &c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        return s;
    }
    static int64_t len(const char *s) { return static_cast<int64_t>(std::char_traits<char>::length(s)); }

    int16_t flag(QKXmlItem *it, const char *name) {
        int16_t v = 0;
        return doc_.flag(it, name, len(name), &v) == 0 ? v : 0;
    }
    bool text(QKXmlItem *it, const char *name, std::string &out) {
        const char *t = nullptr;
        int64_t tl = 0;
        if (doc_.text(it, name, len(name), &t, &tl) != 0) return false;
        out.assign(t && tl > 0 ? t : "", t && tl > 0 ? static_cast<size_t>(tl) : 0);
        return true;
    }

    // The members of one declaration; empty, or what is wrong with it (the
    // caller puts the function's name in front).
    std::string function(Declared &d) {
        int16_t nargs = 0;
        if (!text(d.item, "EntryNme", d.entry)) return "has no EntryNme";
        if (!text(d.item, "fncgroup", d.group)) return "has no fncgroup";
        if (doc_.integer(d.item, "rettype", 7, &d.rettype) != 0) return "has no rettype";
        if (doc_.flag(d.item, "Nargs", 5, &nargs) != 0) return "has no Nargs";
        if (doc_.child(d.item, "Args", 4, &d.argsId) != 0 || !d.argsId) return "has no Args";
        if (d.entry.size() <= 8)
            while (!d.entry.empty() && d.entry.back() == ' ') d.entry.pop_back();
        if (d.entry.empty() || d.entry.size() > 8) return "has a CMPSUB entry name that is not 1 to 8 characters";
        if (d.rettype < 1 || d.rettype > 3) return "has the result type " + std::to_string(d.rettype) + ", which is none of 1, 2 and 3";
        // A package's function has its compiled body in the catalog: the
        // marks of installed and external C functions (whose code lies
        // elsewhere) are no declaration of it.  A VARARGS function or
        // subroutine is one of the package's own, its last argument the
        // array that takes the rest of a call's arguments.
        if (d.flag2 & (CMPFN_F2_INSTALLED | CMPFN_F2_EXTERNC))
            return "is declared as an installed or external C function, which a package does not hold";
        int16_t size = 0;
        d.hasRetsize = doc_.flag(d.item, "retsize", 7, &size) == 0;
        d.retsize = size;
        text(d.item, "Label", d.label);
        QKXmlItem *args = doc_.root(d.argsId);
        int64_t n = 0;
        if (!args || doc_.count(args, &n) != 0) return "has Args that cannot be read";
        std::set<std::string> names;
        for (int64_t k = 1; k <= n; ++k) {
            QKXmlMember am{};
            if (doc_.memberAt(args, k, &am) != 0 || am.kind != 'L' || am.nameLen <= 0 || am.nameLen > CMP_NAME_MAX)
                return "has an argument without a name (argument " + std::to_string(k) + ")";
            d.args.emplace_back(am.name, static_cast<size_t>(am.nameLen));
            if (!names.insert(upper(d.args.back())).second) return "lists the argument " + d.args.back() + " twice";
            // The array that takes the rest of a VARARGS call's arguments
            // is the last, numeric, as the FUNCTION statement requires.
            if (k == n && (d.flag2 & CMPFN_F2_VARARGS)) {
                QKXmlItem *last = doc_.root(am.id);
                if (!last || flag(last, "kind") != 'm' || flag(last, "TYPE") == 'c')
                    return "is declared as a variable-argument function whose last argument is no numeric array";
            }
        }
        if (n == 0 && (d.flag2 & CMPFN_F2_VARARGS))
            return "is declared as a variable-argument function without arguments";
        // The count is stored beside the list: the two must agree, or
        // one of them is damaged.
        if (n != nargs)
            return "declares " + std::to_string(nargs) + " arguments (Nargs) but lists " + std::to_string(n);
        // A scoring function's repository keys (a function map's entry);
        // the mark without them names no repository to check it against.
        text(d.item, "METASERVER", d.server);
        if ((d.flag2 & CMPFN_F2_METADATA) && d.server.empty())
            return "is declared as a scoring function but names no repository";
        if (!d.server.empty()) {
            text(d.item, "METAPROTOCOL", d.protocol);
            int32_t port = 0;
            if (doc_.integer(d.item, "METAPORT", 8, &port) == 0) d.port = port;
            text(d.item, "METAREPOSITORY", d.repository);
            text(d.item, "METADATAUPDATED", d.updated);
            text(d.item, "METADATAID", d.id);
        }
        return {};
    }
};

template <class Doc>
std::string read(Doc &doc, QKXmlItem *root, std::vector<Declared> &out) {
    return Reader<Doc>(doc).read(root, out);
}

}  // namespace cmpdecl

#endif
