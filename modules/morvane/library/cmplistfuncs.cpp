// The functions of a function package or of a prototype package listed in
// the log (cmplistfuncs.h).  The rows are picked in code, not by a WHERE
// text built from the caller's names: a name is compared, never run.
#include "modules/morvane/library/cmplistfuncs.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "base/client/qkclient.h"
#include "base/mlxml.h"
#include "modules/morvane/mcnhost.h"
#include "store/cmpxml.h"

namespace {

constexpr int kGroup = 167, kMsgHeading = 3201, kMsgWithGroup = 3202, kMsgPlain = 3203;
constexpr int kStoreGroup = 166, kMsgNoMemory = 356;

std::string_view col(const CMPSTRD *d) {
    std::string_view s = d && d->text ? std::string_view(d->text, static_cast<size_t>(d->len)) : "";
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

MCNTEXT text(const std::string &s) { return {s.data(), static_cast<int64_t>(s.size())}; }

// A row of the listing: whether it is one of the package's functions, and
// its function name when the row's Name column gives it (else the value's).
struct Pick {
    virtual ~Pick() = default;
    virtual bool wanted(CMPXML *x) const = 0;
    virtual bool nameFromColumn() const = 0;
};

// Lists the rows of data set ds (LIB.MEMBER) that where selects and pick
// wants: the heading first (package and full name), then one line per row.
void listRows(const std::string &ds, const char *where, const Pick &pick, const std::string &package,
              const std::string &fullname) {
    int st = 0;
    CMPXML *x = cmpxml_input(ds.data(), static_cast<int64_t>(ds.size()), where, &st);
    if (!x) return;
    QKHandle *k = Exported_QKHandle;
    QKPoolParams pp{};
    pp.size = sizeof pp;
    QKPool *pool = k ? k->createPool(k, &pp, nullptr, U"CMPXML") : nullptr;
    MLPARSER *parser = pool ? init_xml_parser(pool, 0) : nullptr;
    if (!parser) {
        mcn_msg(kStoreGroup, kMsgNoMemory, nullptr, 0);
        if (pool) pool->destroy(pool);
        cmpxml_cleanup(x);
        return;
    }
    int rc = cmpxml_readRecord(x);
    if (rc == 0) {
        const MCNTEXT heading[2] = {text(package), text(fullname)};
        mcn_msgtexts(kGroup, kMsgHeading, 2, heading);
    }
    int64_t number = 0;
    for (; rc == 0; rc = cmpxml_readRecord(x)) {
        if (!pick.wanted(x)) continue;
        const CMPXMLTEXT *v = cmpxml_getXmlData(x);
        reset_xml_parser(parser);
        maplist *ml = v && v->text && v->length > 0 ? xml2ml(v->text, v->length, nullptr, parser) : nullptr;
        mlentry *first = ml ? ml_get_entry_by_index(ml, 0) : nullptr;
        if (!e_is_maplist(first)) break;  // a row that does not parse ends the listing
        auto *item = static_cast<maplist *>(e_get_value(first));
        const char *name = nullptr, *group = nullptr;
        mlread_string(item, "Name", &name, nullptr);
        mlread_string(item, "Group", &group, nullptr);
        const std::string fname = pick.nameFromColumn() ? std::string(col(cmpxml_getName(x))) : std::string(name ? name : "");
        // A group is stored blank padded; a blank one is none.
        std::string g = group ? group : "";
        while (!g.empty() && g.back() == ' ') g.pop_back();
        const std::string n = std::to_string(++number);
        const MCNTEXT line[3] = {text(n), text(fname), text(g)};
        if (!g.empty()) mcn_msgtexts(kGroup, kMsgWithGroup, 3, line);
        else mcn_msgtexts(kGroup, kMsgPlain, 2, line);
    }
    delete_xml_parser(parser);
    pool->destroy(pool);
    cmpxml_cleanup(x);
}

}  // namespace

extern "C" {

void cmplib_listfuncs(const char *libref, const char *member, const char *package, const char *subtype) {
    if (!libref || !member || !*member || !package || !*package || !subtype) return;
    std::string ref(libref, strnlen(libref, 8));
    while (!ref.empty() && ref.back() == ' ') ref.pop_back();
    if (ref.empty()) ref = "WORK";
    // A function package's prototype rows name the package in their Name
    // column (as written: compared with case ignored, as packages are
    // found) and carry the function in their value.
    struct : Pick {
        std::string_view package, subtype;
        bool wanted(CMPXML *x) const override {
            return sameNoCase(col(cmpxml_getName(x)), package) && col(cmpxml_getSubtype(x)) == subtype;
        }
        bool nameFromColumn() const override { return false; }
    } pick;
    pick.package = package;
    pick.subtype = subtype;
    listRows(ref + "." + member, "\"Type\" = 'Prototype'", pick, package, ref + "." + member + "." + package);
}

void cmpproto_listfuncs(const char *ref, const char *key) {
    if (!ref || !*ref || !key || !*key) return;
    // A prototype package's Function rows carry the package as their key
    // (compared as the store compares keys, case ignored) and the function
    // in their Name column.
    // A key given with "P." matches the package's rows with or without it.
    std::string_view package = key;
    if (package.size() > 2 && sameNoCase(package.substr(0, 2), "P.")) package.remove_prefix(2);
    struct : Pick {
        std::string_view key, package;
        bool wanted(CMPXML *x) const override {
            const std::string_view k = col(cmpxml_getDataKey(x));
            return sameNoCase(k, key) || sameNoCase(k, package);
        }
        bool nameFromColumn() const override { return true; }
    } pick;
    pick.key = key;
    pick.package = package;
    const std::string name(package);
    listRows(ref, "\"Type\" = 'Function'", pick, name, std::string(ref) + "." + name);
}

}  // extern "C"
