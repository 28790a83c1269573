// The index of function libraries (CMPINDEX): one data set of type
// CMPINDEX whose rows name every package, function, prototype package and
// its functions, method entry and model entry the libraries hold, from
// their catalogs (FUNDCL, DOVA32, DOVA24, MODPARMS, MODSPEC entries) and
// their record data sets (header records; the functions of PROTO
// packages).  Written when the step that asked for it ends.
#include "modules/morvane/library/cmpindex.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/cmpdsx.h"
#include "modules/common/mcn.h"
#include "modules/morvane/library/cmplibdecl.h"
#include "modules/morvane/mcnhost.h"
#include "qkcatalog.h"
#include "qkxmldoc.h"
#include "store/cmpxml.h"

namespace {

// The order here is the column order of the data set: the same number indexes kCols and Index::row
// and is the position given to cmpdsx_getAddr. A new column goes in at the same place in kCols,
// and kNCols stays last because it sizes them all.
enum Col { kKey, kLibname, kDataset, kPackage, kType, kSubType, kLabel, kTimestamp, kGroup, kInterval, kFData, kName,
           kFullName, kNCols };

struct ColDef {
    const char *name;
    int32_t length;  // 0: a number
    const char *label;
};
constexpr ColDef kCols[kNCols] = {
    {"Key", 65, "Object Key"},         {"Libname", 8, "Library Name"},        {"Dataset", 32, "Dataset Name"},
    {"Package", 32, "Object Package"}, {"Type", 8, "Dataset Type"},           {"SubType", 32, "Object SubType"},
    {"Label", 256, "Object Label"},    {"Timestamp", 0, "Object Timestamp"}, {"Group", 32, "Object Group"},
    {"Interval", 32, "Object Interval"}, {"FData", 128, "Object Data"},      {"Name", 32, "Object Name"},
    {"FullName", 128, "Full Object Name"},
};

// Libraries never indexed when every library is.
constexpr const char *kSkipped[] = {"QORHELP", "GISMAPS", "MAPS", "MAPSQOR", "MAPSGFK"};

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Works on a counted field that need not be terminated: blanks and NULs are dropped from the end
// only, so "AB  " with n = 4 gives "AB" and an all-blank field gives "".
std::string trimmed(const char *p, size_t n) {
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) n--;
    return std::string(p, n);
}

// The bit pattern is a NaN, copied bytewise so that its exact bits reach the data set. Being a NaN
// it compares unequal even to itself, so it cannot be tested for with ==.
double missingValue() {
    constexpr uint64_t kMissing = 0xFFFFFE0000000000ull;
    double v;
    std::memcpy(&v, &kMissing, sizeof v);
    return v;
}

// The open index and its row.
struct Index {
    CMPDSX *dsx = nullptr;
    std::vector<std::string> row = std::vector<std::string>(kNCols);
    // The one numeric column is held here as a double; write() takes it from this field and does
    // not look at row[kTimestamp].
    double timestamp = missingValue();

    // Called before the columns of a new header or entry are set, since write() leaves the row as
    // it is and values would otherwise carry over from the row before.
    void reset() {
        for (std::string &s : row) s.clear();
        timestamp = missingValue();
    }
    void set(Col c, const std::string &v) { row[c] = v; }
    // Copies the row into the data set's column buffers, then writes the record. False when a
    // column has no buffer or the write fails.
    bool write() {
        for (int c = 0; c < kNCols; c++) {
            auto *p = static_cast<char *>(cmpdsx_getAddr(dsx, c));
            if (!p) return false;
            if (kCols[c].length == 0) {
                std::memcpy(p, &timestamp, sizeof timestamp);
                continue;
            }
            // Fields are fixed width without a terminator: a longer value is cut and a shorter one
            // filled with blanks, so a Name of 3 bytes is followed by 29 blanks.
            const size_t n = std::min(row[c].size(), static_cast<size_t>(kCols[c].length));
            std::memcpy(p, row[c].data(), n);
            std::memset(p + n, ' ', static_cast<size_t>(kCols[c].length) - n);
        }
        return cmpdsx_writeRecord(dsx) == 0;
    }
};

// The index data set opened for output (the first library) or for
// appending (the others); null after a message.
CMPDSX *openIndex(const std::string &name, bool first, CMPDSXCOL (&cols)[kNCols]) {
    // The column descriptions go into the caller's array, and desc.cols points at that array, not
    // at a copy. A length of 0 in kCols becomes an 8-byte numeric column shown as a date and time.
    for (int c = 0; c < kNCols; c++) {
        cols[c] = CMPDSXCOL{};
        cols[c].name = kCols[c].name;
        cols[c].type = kCols[c].length ? CMPDSX_CHAR : CMPDSX_NUMERIC;
        cols[c].length = kCols[c].length ? kCols[c].length : 8;
        cols[c].label = kCols[c].label;
        cols[c].format = kCols[c].length ? nullptr : "DATETIME.";
    }
    CMPDSX desc{};
    desc.libname = desc.libbuf;
    desc.libnamelen = 8;
    desc.keycol = -1;
    desc.cols = cols;
    desc.ncols = kNCols;
    std::memcpy(desc.memtype, "CMPINDEX", 8);
    if (cmpdsx_setDSName(&desc, name.data(), static_cast<int64_t>(name.size())) != 0) return nullptr;
    int status = 0;
    return first ? cmpdsx_openOutput(&desc) : cmpdsx_openAppend(&desc, &status);
}

// The value of a top-level member of a header's list ("<S n="NAME">" text
// or "<N n="NAME">" number), or "" when it has none.
std::string member(const std::string &xml, const char *name) {
    // A plain text search, not a parse: the string form is tried before the number form, and the
    // first match in the text wins. Character references in the value come back as they are
    // stored.
    for (const char *kind : {"S", "N"}) {
        const std::string open = std::string("<") + kind + " n=\"" + name + "\">";
        const size_t at = xml.find(open);
        if (at == std::string::npos) continue;
        const size_t from = at + open.size();
        const size_t to = xml.find(std::string("</") + kind + ">", from);
        if (to == std::string::npos) return {};
        std::string v = xml.substr(from, to - from);
        // Unwraps a value held wholly in one CDATA section. The opening mark takes 9 characters
        // and the closing one 3, so a 15-character value keeps the 3 characters from position 9.
        if (v.rfind("<![CDATA[", 0) == 0 && v.size() >= 12 && v.compare(v.size() - 3, 3, "]]>") == 0)
            v = v.substr(9, v.size() - 12);
        return v;
    }
    return {};
}

std::string fullName(const std::string &lib, std::initializer_list<std::string> parts) {
    std::string f = lib;
    for (const std::string &p : parts) f += "." + p;
    // 128 is the width of the FullName column.
    return f.substr(0, 128);
}

std::string strdText(const CMPSTRD *s) { return s && s->text ? trimmed(s->text, static_cast<size_t>(s->len)) : std::string(); }

// The functions of a PROTO package: one row each, with the package row's
// columns.
void protoFunctions(Index &ix, const std::string &dsname, const std::string &key, const std::string &lib,
                    const std::string &ds, const std::string &package) {
    // Keeps to the function records stored under this package's own key, since one data set can
    // hold several packages.
    const std::string where = "_Key_ eq \"" + key + "\" and Type eq \"Function\" and Owner eq \"PROTO\"";
    int status = 0;
    CMPXML *x = cmpxml_input(dsname.data(), static_cast<int64_t>(dsname.size()), where.c_str(), &status);
    if (!x) return;
    // The caller has already filled and written the package's row. Each function row starts again
    // from this copy, so Key, Libname, Dataset, Type, Package, Interval and FData carry over while
    // the other text columns are set anew.
    const std::vector<std::string> saved = ix.row;
    const double stamp = ix.timestamp;
    while (cmpxml_readRecord(x) == 0) {
        const CMPXMLTEXT *t = cmpxml_getXmlData(x);
        const std::string xml = t && t->text ? std::string(t->text, static_cast<size_t>(t->length)) : std::string();
        const std::string fn = strdText(cmpxml_getName(x)).substr(0, 128);
        ix.row = saved;
        ix.timestamp = stamp;
        ix.set(kSubType, "Proto Function");
        ix.set(kName, fn);
        ix.set(kFullName, fullName(lib, {ds, package, fn}));
        ix.set(kGroup, member(xml, "Group"));
        ix.set(kLabel, member(xml, "Label"));
        ix.write();
    }
    cmpxml_cleanup(x);
    // Leaves the caller's row as it was before the first function.
    ix.row = saved;
}

// The rows of every record data set of the library whose type is dstype
// (record data sets are of type YAVMODEL: another type finds none).
int datasets(const std::string &lib, Index &ix, const std::string &indexMember, const std::string &dstype) {
    // The caller has already folded the type to upper case and trimmed it, so an exact comparison
    // is enough.
    if (dstype != "YAVMODEL") return 0;
    int64_t cursor = 0;
    char name[64];
    std::vector<std::string> names;
    while (hostLibNext(lib.c_str(), &cursor, name, static_cast<int64_t>(sizeof name)) == 0) names.emplace_back(name);
    for (const std::string &ds : names) {
        // The index itself can lie in the library being read and is open for writing at this
        // point, so it is passed over. indexMember is empty for other libraries and then matches
        // no data set.
        if (upper(ds) == indexMember) continue;
        const std::string dsname = lib + "." + ds;
        int status = 0;
        CMPXML *x = cmpxml_input(dsname.data(), static_cast<int64_t>(dsname.size()),
                                 "Type eq \"Header\" and Owner eq \"ZUR\"", &status);
        // A data set that cannot be opened as record data is left out of the index and the loop
        // goes on to the next one.
        if (!x) continue;
        while (cmpxml_readRecord(x) == 0) {
            const CMPXMLTEXT *t = cmpxml_getXmlData(x);
            const std::string xml = t && t->text ? std::string(t->text, static_cast<size_t>(t->length)) : std::string();
            CMPSTRD k{};
            cmpxml_getKey(x, &k);
            const std::string key = strdText(cmpxml_getDataKey(x));
            const size_t dot = key.rfind('.');
            // The object's name is the last level of its key: "F.PKG.FN" gives FN, and a key
            // without a dot is used whole.
            const std::string nm = dot == std::string::npos ? key : key.substr(dot + 1);
            const std::string subtype = member(xml, "SubType"), package = member(xml, "Package");
            ix.reset();
            ix.set(kLibname, lib);
            ix.set(kDataset, upper(ds));
            ix.set(kType, "YAVMODEL");
            ix.set(kKey, key);
            ix.set(kName, nm);
            ix.set(kSubType, subtype);
            ix.set(kPackage, package);
            ix.set(kGroup, member(xml, "Group"));
            ix.set(kLabel, member(xml, "Label"));
            ix.set(kInterval, member(xml, "IntervalName"));
            ix.set(kFData, member(xml, "FitData"));
            const std::string stamp = member(xml, "Datetime");
            // Without a Datetime member the timestamp keeps the missing value that reset() gave
            // it.
            if (!stamp.empty()) ix.timestamp = std::strtod(stamp.c_str(), nullptr);
            // A PROTO package: its key begins with "P.", or its header says so.
            const bool proto = key.rfind("P.", 0) == 0 || subtype == "Prototypes";
            // A prototype package is itself the package, so its full name has three levels,
            // LIB.DS.NAME. An object inside a package gets four, LIB.DS.PACKAGE.NAME.
            ix.set(kFullName, proto || package.empty() ? fullName(lib, {upper(ds), nm})
                                                        : fullName(lib, {upper(ds), package, nm}));
            ix.write();
            // Comes after the package's own row is written, because the function rows are built by
            // overwriting that row. With no Package member, the name taken from the key stands in
            // for it in the full names.
            if (proto) protoFunctions(ix, dsname, key, lib, upper(ds), package.empty() ? nm : package);
        }
        cmpxml_cleanup(x);
    }
    return 0;
}

// Only the first letter counts, in either case: both "S" and "scoring" give SCORING. The caller
// deals with an empty text before it takes that letter.
const char *kindWord(char c) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'A': return "ALLOCATION";
    case 'I': return "INPUT";
    case 'J': return "PROJECT";
    case 'M': return "MITIGATING";
    case 'P': return "PRICING";
    case 'R': return "POSTPRICE";
    case 'S': return "SCORING";
    case 'T': return "TRANS";
    case 'V': return "POSTVAR";
    case 'Z': return "TRADE";
    default: return "UNDEFINED";
    }
}

std::string docText(QKXmlItem *it, const char *name) {
    const char *t = nullptr;
    int64_t tl = 0;
    // A failed lookup and an absent text both come back as "", so the callers leave the column
    // blank without a message. A negative length is taken as 0.
    if (hostXmlGetText(it, name, static_cast<int64_t>(std::strlen(name)), 1, 1, &t, &tl, "", int64_t{0}) != 0 || !t)
        return {};
    return std::string(t, static_cast<size_t>(std::max<int64_t>(tl, 0)));
}

QKXmlItem *childItem(QKXmlItem *it, const char *name, QKXmlContext *doc) {
    // The id stays 0 when the child is not found, and that is what is tested; the call's own
    // status is not needed.
    int64_t id = 0;
    hostXmlGetChild(it, name, static_cast<int64_t>(std::strlen(name)), 1, 1, &id, nullptr);
    return id ? reinterpret_cast<QKXmlItem *>(hostXmlRoot(id, doc)) : nullptr;
}

// The rows of the entries of one member type of an open catalog.
void entries(Index &ix, QKCatalog *cat, QKCatList *list, const char *type, const std::string &lib,
             const std::string &catalog, QKXmlContext *doc) {
    // The trimmed form is for the comparisons below; type itself stays at its full 8 bytes for the
    // entry request.
    const std::string t = trimmed(type, 8);
    QKCatEntryInfo e{};
    while (hostCatEntryNext(list, &e, nullptr) == 0) {
        // The name comes with a length, which is used in place of a terminator.
        const std::string entry = upper(std::string(e.name, static_cast<size_t>(std::max<int64_t>(e.nameLen, 0))));
        ix.reset();
        ix.set(kLibname, lib);
        ix.set(kDataset, catalog);
        ix.set(kType, "CATALOG");
        ix.set(kName, entry);
        ix.set(kLabel, e.description ? std::string(e.description, static_cast<size_t>(std::max<int64_t>(e.descriptionLen, 0))) : "");
        ix.timestamp = e.updated;
        ix.set(kFullName, fullName(lib, {catalog, entry}));
        const bool functions = t == "FUNDCL" || t == "DOVA32";
        // The key's prefix tells the kinds apart: for an entry ABC, a model entry gets M.ABC, a
        // FUNDCL entry plain ABC, a DOVA24 entry T.ABC and a DOVA32 entry P.ABC.
        if (t == "MODPARMS" || t == "MODSPEC") {
            ix.set(kKey, "M." + entry);
            ix.set(kSubType, std::string(type, 8));
        } else if (t == "FUNDCL") {
            ix.set(kKey, entry);
            ix.set(kSubType, "Package");
        } else if (t == "DOVA24") {
            ix.set(kKey, "T." + entry);
            ix.set(kSubType, "Method");
        } else {
            ix.set(kKey, "P." + entry);
            ix.set(kSubType, "Prototypes");
            ix.set(kPackage, entry);
        }
        // The entry's document, where a column needs it; a document that
        // cannot be read leaves those columns blank.
        QKXmlItem *root = nullptr;
        QKCatEntryReq req{};
        req.catalog = cat;
        req.name = e.name;
        req.nameLen = e.nameLen;
        std::memcpy(req.type, type, 8);
        req.mode = QKCAT_ENTRY_READ;
        req.reserved = -1;
        QKCatEntry *h = nullptr;
        // The chain stops at the first step that fails, leaving rootId 0 and parsed false. With no
        // document context the entry is not even opened, and its row is still written from the
        // catalog's own information.
        const int64_t rootId = doc && hostSvc48_132(&req, &h) == 0 && h ? hostXmlOpen(&root, doc, QKXML_MODE_DOCUMENT) : 0;
        QKXmlParseWork work{};
        const bool parsed = rootId && root &&
                            hostXmlParse(&work, static_cast<int64_t>(sizeof work), rootId, h, nullptr, int64_t{0}, doc) == 0;
        if (parsed && t == "DOVA24") {
            const std::string kind = docText(root, "KIND");
            // The empty case must be caught first, because kindWord is given the text's first
            // character.
            ix.set(kGroup, kind.empty() ? "UNDEFINED" : kindWord(kind[0]));
        } else if (parsed && (t == "MODPARMS" || t == "MODSPEC")) {
            int64_t firstId = 0;
            // The path is the document's first child, then Estimates, then interval or
            // data_options. Each step is tried only when the one before was found, and a break in
            // the path leaves the column blank.
            if (hostXmlChildAt(root, int64_t{1}, &firstId) == 0 && firstId) {
                auto *first = reinterpret_cast<QKXmlItem *>(hostXmlRoot(firstId, doc));
                QKXmlItem *est = first ? childItem(first, "Estimates", doc) : nullptr;
                if (QKXmlItem *iv = est ? childItem(est, "interval", doc) : nullptr) ix.set(kInterval, docText(iv, "INTERVAL"));
                if (QKXmlItem *d = est ? childItem(est, "data_options", doc) : nullptr) ix.set(kFData, docText(d, "data="));
            }
        }
        // The entry's own row is written whether or not its document could be read; only the
        // function rows after it depend on the parse.
        ix.write();
        if (parsed && functions) {
            QKXmlItem *funcs = childItem(root, "funcs", doc);
            int64_t count = 0;
            if (funcs) hostSvc241_110(funcs, &count);
            // Function rows start from the entry's row, so its timestamp and its library, catalog
            // and type columns are repeated in each of them.
            const std::vector<std::string> entryRow = ix.row;
            // Members are numbered from 1. count stays 0 when there is no funcs list, so the loop
            // is then skipped.
            for (int64_t i = 1; i <= count; ++i) {
                QKXmlMember m;
                if (hostSvc241_83(funcs, i, &m) != 0 || m.kind != 'L' || m.nameLen <= 0) continue;
                auto *f = reinterpret_cast<QKXmlItem *>(hostXmlRoot(m.id, doc));
                const std::string fn(m.name, static_cast<size_t>(std::min<int64_t>(m.nameLen, 32)));
                ix.row = entryRow;
                // A FUNDCL function gets a key of its own, such as F.PKG.FN; the functions of a
                // DOVA32 entry keep the P. key of their package.
                if (t == "FUNDCL") ix.set(kKey, "F." + entry + "." + upper(fn));
                ix.set(kSubType, t == "FUNDCL" ? "Function" : "Proto Function");
                ix.set(kPackage, entry);
                ix.set(kGroup, f ? docText(f, "fncgroup") : "");
                ix.set(kLabel, f ? docText(f, "Label") : "");
                ix.set(kName, fn);
                ix.set(kFullName, fullName(lib, {catalog, entry, fn}));
                ix.write();
            }
        }
        // Runs after a failed parse too: root and h are tested separately because either step
        // above may have stopped the chain. The document is let go before the entry it was read
        // from is closed.
        if (root) hostSvc241_61(root, 1, nullptr);
        if (h) hostSvc48_37(h, 0);
    }
}

// The rows of every catalog of the library.
int catalogs(const std::string &lib, Index &ix, GCMP *ctx) {
    std::vector<std::string> names;
    int64_t cursor = 0;
    char name[64];
    while (hostSvc48_105(lib.c_str(), &cursor, name, static_cast<int64_t>(sizeof name)) == 0) names.emplace_back(name);
    // One document context serves every catalog of the library. When it is null the rows are still
    // written, without the document columns and without function rows.
    QKXmlContext *doc = cmplib_docctx(ctx);
    for (const std::string &c : names) {
        const std::string cat = upper(c);
        // Leaves out the catalogs of QORUSER whose names begin with PROFILE, such as PROFILE
        // itself or PROFILE2.
        if (lib == "QORUSER" && cat.size() > 6 && cat.rfind("PROFILE", 0) == 0) continue;
        QKCatOpenReq req{lib.c_str(), c.data(), static_cast<int64_t>(c.size()), QKCAT_OPEN_READ, 0};
        QKCatalog *h = nullptr;
        // A catalog that cannot be opened is reported and skipped, so the rest of the library is
        // still indexed.
        if (const auto st = static_cast<QKStatus>(hostSvc48_142(&req, &h)); st != 0 || !h) {
            hostStatusReport(nullptr, st);
            continue;
        }
        // The types are padded to 8 characters because entries() copies exactly 8 bytes from them.
        for (const char *type : {"MODPARMS", "MODSPEC ", "FUNDCL  ", "DOVA24  ", "DOVA32  "}) {
            QKCatList *list = nullptr;
            if (static_cast<int64_t>(hostCatEntryOpen(h, type, 0, &list)) < 0 || !list) continue;
            entries(ix, h, list, type, lib, cat, doc);
            hostCatEntryClose(list);
        }
        hostCatClose(h, 0);
    }
    return 0;
}

}  // namespace

// Opens, fills and closes the index once for each library. mode 1 takes catalogs only, mode 2 data
// sets only, and other values both. The result is 0 even when a library fails: failures are told
// by messages alone.
extern "C" int cmplib_mkindex(const char *name, int64_t namelen, const char *libs, int32_t nlibs, const char *dstype,
                              int mode, GCMP *ctx) {
    const std::string type = upper(dstype ? trimmed(dstype, 8) : std::string("YAVMODEL"));
    std::string target = name && namelen > 0 ? std::string(name, static_cast<size_t>(namelen)) : "WORK.CMPINDEX";
    // A one-level name is placed in WORK, so "IDX" becomes WORK.IDX; with no name at all the index
    // is WORK.CMPINDEX.
    if (target.find('.') == std::string::npos) target = "WORK." + target;
    const std::string indexLib = upper(target.substr(0, target.find('.')));
    const std::string indexMember = upper(target.substr(target.find('.') + 1));
    std::vector<std::string> refs;
    if (libs && nlibs > 0) {
        // libs is an array of 8-byte names set end to end, so name i starts at byte 8 * i.
        // Libraries named here are not checked against kSkipped.
        for (int32_t i = 0; i < nlibs; i++) refs.push_back(upper(trimmed(libs + 8 * i, 8)));
    } else {
        int64_t cursor = 0;
        char ref[16];
        while (hostSvc48_103(&cursor, ref, static_cast<int64_t>(sizeof ref)) == 0) {
            const std::string r = upper(ref);
            if (std::none_of(std::begin(kSkipped), std::end(kSkipped), [&](const char *s) { return r == s; }))
                refs.push_back(r);
        }
    }
    // Stays true until an open succeeds: if the first library's open fails, the next one still
    // creates the data set afresh instead of appending to it.
    bool first = true;
    for (const std::string &lib : refs) {
        CMPDSXCOL cols[kNCols];
        Index ix;
        ix.dsx = openIndex(target, first, cols);
        if (!ix.dsx) {
            mcn_log(MCN_ERROR, "Unable to create index dataset %s.%s for library %s.", indexLib.c_str(),
                    indexMember.c_str(), lib.c_str());
            continue;
        }
        first = false;
        // The index's member name is handed on only for the library that holds the index, so a
        // data set of the same name in another library is still read.
        if (mode != 1) datasets(lib, ix, lib == indexLib ? indexMember : std::string(), type);
        if (mode != 2) catalogs(lib, ix, ctx);
        // Closing before the next library lets the next pass reopen the same data set for
        // appending. A failed close is reported like a failed open, and the loop goes on.
        if (cmpdsx_close(ix.dsx) != 0)
            mcn_log(MCN_ERROR, "Unable to create index dataset %s.%s for library %s.", indexLib.c_str(),
                    indexMember.c_str(), lib.c_str());
    }
    return 0;
}
