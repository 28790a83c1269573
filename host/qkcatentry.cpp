// Program entries of a library's catalogs for qk store and qk lib: the
// catalog service of the kernel (kernel/proc/catalog.h) opened on the
// library's folder, and the record channel through which the library's
// store entries write and read a binary program entry.
#include "host/qkcatentry.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "kernel/ext/qkedcm/edcmopen.h"
#include "kernel/proc/catalog.h"
#include "kernel/proc/proc.h"
#include "kernel/proc/xmldoc.h"
#include "host/qkdeclaccess.h"
#include "host/qkprint.h"
#include "qkhost.h"
#include "qkservices.h"
#include "qkutf8char.h"
#include "qkwidepath.h"
#include "store/cmpbin.h"
#include "store/cmpdecldoc.h"

namespace {

// Stores, loads and lists the binary programs and function packages kept in a library's catalogs,
// and tells whether the function libraries named for a compile can be used. The operations turn a
// library name into its folder through a kernel service, open a catalog there, work on its entries
// and close entry before catalog. Binary programs travel through a Channel, whose two callbacks
// join the store's face to one open entry. Package declarations are parsed from FUNDCL entries
// into Declared records, which feed the listings, the check that guards function bodies from being
// overwritten, and the two-pass loading of functions.
void logError(QKHandle *h, const std::string &text) {
    (void)h;
    std::fprintf(stderr, "ERROR: %s\n", text.c_str());
}

// A numbered message of the procedure groups, with its severity word.
void logMessage(int group, int number, ...) {
    va_list ap;
    va_start(ap, number);
    // Starts at note level, so a message whose lookup leaves the level alone is printed as a NOTE.
    int level = 2;
    const std::string text = qkk::procMessageText(group, number, ap, &level);
    va_end(ap);
    // Levels of 4 and more print as ERROR, 3 as WARNING and lower ones as NOTE.
    std::fprintf(stderr, "%s%s\n", level >= 4 ? "ERROR: " : level == 3 ? "WARNING: " : "NOTE: ", text.c_str());
}

// Asks the kernel for the folder behind a libref. False covers both a refused libref and an empty
// path, so after true the folder is non-empty and callers can append a file name to it.
bool libraryFolder(QKHandle *h, const std::string &lib, std::string &folder) {
    std::u32string ref;
    // Widened byte by byte; the step through unsigned char keeps a byte above 0x7F from being
    // sign-extended into a huge code point.
    for (char c : lib) ref += static_cast<char32_t>(static_cast<unsigned char>(c));
    QKChar buf[1100];
    // Counts bytes, not characters, in both directions: the buffer's size goes in, the used size
    // comes back, and the division by sizeof(QKChar) below turns it into a length.
    size_t room = sizeof buf;
    QKSvcLibref rec{ref.data(), ref.size(), buf, &room};
    if (h->service(h, QK_SVC_LIBREF, &rec, 0) != QK_OK) return false;
    folder = qkWideToPath(buf, room / sizeof(QKChar));
    return !folder.empty();
}

// A --cmplib name: LIB.MEMBER[.PKG], or MEMBER of WORK.  False for more
// than three parts.
struct LibName {
    // An empty pkg means that no package was named, which the loading code takes as all packages
    // of the member.
    std::string lib, member, pkg;
};
// Cuts at the dots: "A" gives WORK, A and no package; "L.A" gives L and A; "L.A.P" gives all
// three. Empty parts are kept, so "L." has an empty member. On false, n is untouched.
bool splitLibName(const std::string &name, LibName &n) {
    std::vector<std::string> parts;
    // The text after the last dot is pushed before the loop ends, so parts holds at least one
    // element even for an empty name.
    for (size_t from = 0;;) {
        const size_t dot = name.find('.', from);
        parts.push_back(name.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    if (parts.size() > 3) return false;
    n.lib = parts.size() == 1 ? "WORK" : parts[0];
    n.member = parts.size() == 1 ? parts[0] : parts[1];
    n.pkg = parts.size() == 3 ? parts[2] : "";
    return true;
}

// The context handed to the record callbacks as their void pointer. The entry is borrowed: whoever
// opened it closes it after the store is done with the callbacks. buf holds the last record read.
struct Channel {
    QKCatEntry *entry;
    std::vector<uint8_t> buf;
};

// Write callback of CMPBINIO: 0 when the record was written, 2 for any failure of the catalog.
int writeRecord(void *arg, int type, const void *data, int64_t len) {
    auto *c = static_cast<Channel *>(arg);
    // The record struct also serves reads, where its pointer is written through, hence the
    // const_cast. Its second field is the buffer's room and its third the record's length; for a
    // write both are len.
    QKCatRecord rec{const_cast<void *>(data), len, len, type, 0};
    return qkk::catalogRecordWrite(c->entry, &rec) == 0 ? 0 : 2;
}

// Read callback of CMPBINIO: 0 with a record, 1 at the end of the entry, 2 on failure. The data
// handed out lies in the channel's buffer, so it holds only until the next read on the same
// channel.
int readRecord(void *arg, int *type, const void **data, int64_t *len) {
    auto *c = static_cast<Channel *>(arg);
    // The second try is for a record larger than the buffer. With 4096 bytes of room and a record
    // of 10000, the first read fails with QKCAT_E_ROOM and reports 10000, the buffer grows to
    // that, and the second read fetches the record.
    for (int tries = 0; tries < 2; tries++) {
        QKCatRecord rec{c->buf.data(), static_cast<int64_t>(c->buf.size()), 0, 0, 0};
        const QKStatus st = qkk::catalogRecordRead(c->entry, &rec);
        if (st == QKCAT_S_ENDOFENTRY) return 1;
        // Growth is limited to lengths above 0 and below 2 GiB; any other reported length falls
        // through to the failure return instead of driving the resize.
        if (st == QKCAT_E_ROOM && rec.length > 0 && rec.length < (1LL << 31)) {
            c->buf.resize(static_cast<size_t>(rec.length));
            continue;
        }
        if (st != 0) return 2;
        *type = rec.type;
        *data = c->buf.data();
        *len = rec.length;
        return 0;
    }
    return 2;
}

// Builds the request for opening one entry. The name is pointed to, not copied, so the entry
// string must outlive the use of the request; the type is copied and may be a temporary.
QKCatEntryReq request(QKCatalog *cat, const std::string &entry, const std::string &type, int mode) {
    QKCatEntryReq req{};
    req.catalog = cat;
    req.name = entry.data();
    req.nameLen = static_cast<int64_t>(entry.size());
    // The type field has a fixed width and no terminating zero: shorter types are filled up with
    // spaces, longer ones cut to the field.
    std::memset(req.type, ' ', sizeof req.type);
    std::memcpy(req.type, type.data(), type.size() < sizeof req.type ? type.size() : sizeof req.type);
    req.mode = mode;
    req.reserved = -1;
    return req;
}

}  // namespace

namespace {
// Declared ahead because storing needs it, while its definition rests on the package readers
// further down.
std::string bodyOwner(QKCatalog *cat, const std::string &entry);
}  // namespace

// Writes the session's program into a catalog entry. The order matters: the ownership check runs
// before the entry is opened for writing, and the outcome of the entry's close decides how the
// catalog is closed and which message ends the store.
bool qk_store_program_entry(QkSession &s, const QkCatEntryName &n, bool hide) {
    const QKSTOREFACE *face = s.store();
    std::string folder;
    // A face smaller than the struct known here may lack members used below, so it is refused
    // before any of them is called. This return prints no message.
    if (!face || face->size < static_cast<int32_t>(sizeof(QKSTOREFACE))) return false;
    if (!libraryFolder(s.kernel(), n.lib, folder)) {
        logError(s.kernel(), "Library " + n.lib + " is not assigned.");
        return false;
    }
    QKCatalog *cat = nullptr;
    QKStatus st = qkk::catalogOpenFolder(folder, n.catalog.c_str(), static_cast<int64_t>(n.catalog.size()),
                                         QKCAT_OPEN_UPDATE, &cat);
    if (st != 0) {
        logError(s.kernel(), "The catalog " + n.lib + "." + n.catalog + " cannot be opened for writing" +
                                 (st == QKCAT_E_BUSY ? ": the library " + n.lib + " is locked by another process." : "."));
        return false;
    }
    // A function's body is its package's: a program never replaces it.
    if (n.type == "CMPSUB") {
        // Asked for CMPSUB alone, since that is the entry type in which packages keep their
        // function bodies. The catalog is closed before the message, as nothing has been written
        // yet.
        if (const std::string owner = bodyOwner(cat, n.entry); !owner.empty()) {
            qkk::catalogClose(cat, 0);
            logError(s.kernel(), "The entry " + n.lib + "." + n.catalog + "." + n.entry + ".CMPSUB holds the body of " +
                                     owner + ": a program is not stored over it.");
            return false;
        }
    }
    QKCatEntryReq req = request(cat, n.entry, n.type, QKCAT_ENTRY_WRITE);
    QKCatEntry *entry = nullptr;
    st = qkk::catalogEntryOpen(&req, &entry);
    bool ok = st == 0;
    if (ok) {
        Channel ch{entry, {}};
        const CMPBINIO io{&ch, writeRecord, readRecord};
        // Filled in by the store with the format it really wrote; V701 is only the starting value.
        // It is recorded as the entry's version attribute, from which loading picks the format
        // again.
        int version = CMPBIN_V701;
        ok = face->storeBinary(s.get(), &io, hide ? 1 : 0, &version) == 0;
        // The attribute belongs to the entry, so it has to be set while the entry is open, and
        // only after the records went in. A failure here counts as a failed store.
        if (ok) ok = qkk::catalogEntrySetAttr(entry, QKCAT_ATTR_VERSION, version == CMPBIN_V802 ? "V802" : "V701") == 0;
        // A refused or failed write leaves the entry as it was.
        if (qkk::catalogEntryClose(entry, ok ? 0 : 1) != 0) ok = false;
    }
    // Comes after the entry's close, which can still turn ok to false; the catalog then gets 1 as
    // well, the value for giving up the changes.
    qkk::catalogClose(cat, ok ? 0 : 1);
    if (!ok)
        logError(s.kernel(), "The program was not stored as " + n.lib + "." + n.catalog + "." + n.entry + "." + n.type +
                                 "; the catalog is as it was.");
    // The store ends as the compiler module's does: stored (166/74) or
    // not (166/75), naming the catalog, the entry and its type.
    logMessage(166, ok ? 74 : 75, static_cast<int>(n.catalog.size()), n.catalog.data(),
               static_cast<int>(n.entry.size()), n.entry.data(), static_cast<int>(n.type.size()), n.type.data());
    return ok;
}

// Reads a binary program entry into the session. The catalog and the entry are opened for reading
// only, and both are closed on the failing path too. When loadBinary itself fails, this method
// adds no message of its own.
bool qk_load_program_entry(QkSession &s, const QkCatEntryName &n) {
    const QKSTOREFACE *face = s.store();
    std::string folder;
    if (!face || face->size < static_cast<int32_t>(sizeof(QKSTOREFACE))) return false;
    if (!libraryFolder(s.kernel(), n.lib, folder)) {
        logError(s.kernel(), "Library " + n.lib + " is not assigned.");
        return false;
    }
    const std::string what = n.lib + "." + n.catalog + "." + n.entry + "." + n.type;
    QKCatalog *cat = nullptr;
    if (qkk::catalogOpenFolder(folder, n.catalog.c_str(), static_cast<int64_t>(n.catalog.size()), QKCAT_OPEN_READ,
                               &cat) != 0) {
        logError(s.kernel(), "The catalog " + n.lib + "." + n.catalog + " does not exist.");
        return false;
    }
    QKCatEntryReq req = request(cat, n.entry, n.type, QKCAT_ENTRY_READ);
    QKCatEntry *entry = nullptr;
    bool ok = qkk::catalogEntryOpen(&req, &entry) == 0;
    if (!ok) logError(s.kernel(), "The entry " + what + " does not exist.");
    if (ok) {
        // Room for four version characters and a terminating zero; it stays an empty string if the
        // attribute call fills in nothing.
        char version[5] = {};
        qkk::catalogEntryAttr(entry, QKCAT_ATTR_VERSION, version);
        Channel ch{entry, std::vector<uint8_t>(4096)};
        const CMPBINIO io{&ch, writeRecord, readRecord};
        // A version that is neither V701 nor V802 is passed on as 0, leaving the decision about it
        // to loadBinary.
        const int v = std::strncmp(version, "V701", 4) == 0 ? CMPBIN_V701 : std::strncmp(version, "V802", 4) == 0 ? CMPBIN_V802 : 0;
        ok = face->loadBinary(s.get(), &io, v, what.c_str()) == 0;
        qkk::catalogEntryClose(entry, 0);
    }
    qkk::catalogClose(cat, 0);
    return ok;
}

// Brings a stored program to the state after parsing: an empty source text is pushed, the entry is
// loaded, then the parse step runs. Any failing step ends it, and true also requires that the
// compiler's status is 0 afterwards.
bool qk_load_catalog_program(QkSession &s, const QkCatEntryName &n) {
    QKCMP *obj = s.get();
    static const QKChar kEmpty[] = {0};
    // The compiler's functions are fetched from slots of the object, so the function type written
    // here must match the slot's real signature exactly.
    if (qk_word<int (*)(QKCMP *, const QKChar *, int)>(obj, QKCMPW_qkcmp_push2)(obj, kEmpty, 0) != 0) return false;
    if (!qk_load_program_entry(s, n)) return false;
    return qk_word<int (*)(QKCMP *)>(obj, QKCMPW_qkcmp_pars)(obj) == 0 && obj->gcmp && obj->gcmp->status == 0;
}

int qk_list_program_entries(QkSession &s, const std::string &lib, const std::string &catalog,
                            void (*line)(const std::string &)) {
    return qk_list_program_entries(s.kernel(), lib, catalog, line);
}

// Passes one line per program entry to the callback and returns their number: 0 for a catalog
// without any, -1 when the library or the catalog cannot be opened. Lines are sent only after the
// catalog is closed.
int qk_list_program_entries(QKHandle *h, const std::string &lib, const std::string &catalog,
                            void (*line)(const std::string &)) {
    std::string folder;
    if (!libraryFolder(h, lib, folder)) return -1;
    QKCatalog *cat = nullptr;
    if (qkk::catalogOpenFolder(folder, catalog.c_str(), static_cast<int64_t>(catalog.size()), QKCAT_OPEN_READ, &cat) != 0)
        return -1;
    // Program entries of both types, by name and then type.
    std::vector<std::pair<std::string, std::string>> entries;
    // The list filter takes types padded with spaces to eight characters; the padding is stripped
    // again for display.
    for (const char *type : {"CMPSUB  ", "MODEL   "}) {
        QKCatList *l = nullptr;
        // A type whose list cannot be opened is passed over, so the entries of the other type are
        // still shown.
        if (qkk::catalogListOpen(cat, type, &l) != 0) continue;
        QKCatEntryInfo info{};
        while (qkk::catalogListNext(l, &info) == 0) {
            std::string name(info.name, static_cast<size_t>(info.nameLen)), t(type);
            for (char &c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            while (!t.empty() && t.back() == ' ') t.pop_back();
            // The version field may fill all four characters without a terminating zero, so the
            // length is bounded by strnlen.
            std::string version(info.version, strnlen(info.version, 4));
            while (!version.empty() && version.back() == ' ') version.pop_back();
            entries.emplace_back(name + "." + t, version);
        }
        qkk::catalogListClose(l);
    }
    qkk::catalogClose(cat, 0);
    // Pairs compare by "NAME.TYPE" first, so A.CMPSUB comes before A.MODEL.
    std::sort(entries.begin(), entries.end());
    for (const auto &[name, version] : entries) line("Entry " + name + " " + version);
    return static_cast<int>(entries.size());
}

namespace {

using cmpdecl::Declared;

// The FUNDCL entries of a catalog: their names in name order.
std::vector<std::string> packageNames(QKCatalog *cat) {
    // Names keep their stored case, because they are used again to open the entries; callers
    // upper-case them for display. A list that cannot be opened gives the same empty result as a
    // catalog without packages.
    std::vector<std::string> names;
    QKCatList *l = nullptr;
    if (qkk::catalogListOpen(cat, "FUNDCL  ", &l) == 0) {
        QKCatEntryInfo info{};
        while (qkk::catalogListNext(l, &info) == 0) names.emplace_back(info.name, static_cast<size_t>(info.nameLen));
        qkk::catalogListClose(l);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The declarations of the package's FUNDCL entry; false when they cannot
// be read, with the reason in why.
bool readPackage(QKCatalog *cat, QKXmlContext *doc, const std::string &name, std::vector<Declared> &funcs,
                 std::string &why) {
    // The reason text doubles as the result: true is returned when why is empty at the end. It
    // must therefore come in empty, which is why callers declare a new one for each package.
    QKCatEntryReq req = request(cat, name, "FUNDCL", QKCAT_ENTRY_READ);
    QKCatEntry *entry = nullptr;
    // A null doc is accepted and reported as a failure, so callers may pass the result of
    // docContextCreate on without testing it.
    if (!doc || qkk::catalogEntryOpen(&req, &entry) != 0) {
        why = "its FUNDCL entry cannot be opened";
        return false;
    }
    QKXmlItem *root = nullptr;
    const int64_t id = qkk::docOpen(&root, doc, QKXML_MODE_DOCUMENT);
    QKXmlParseWork work{};
    if (!id || !root) {
        why = "no document could be made";
    } else if (qkk::docParse(&work, sizeof work, id, entry, nullptr, 0, doc) != 0) {
        const std::string reason = qkk::docLastError(doc);
        why = reason.empty() ? "the FUNDCL entry cannot be read" : "the FUNDCL entry is damaged (" + reason + ")";
    } else {
        QkKernelDoc access{doc};
        // Here an empty text means success; any other text is the reason the declarations were
        // rejected.
        why = cmpdecl::read(access, root, funcs);
    }
    // The document goes before the entry it was parsed from. The context stays with the caller,
    // who reuses it for the next package.
    if (root) qkk::docRelease(root, 1, nullptr);
    qkk::catalogEntryClose(entry, 0);
    return why.empty();
}

// Changes only the letters a to z, whatever the locale; bytes of multi-byte characters pass
// through unchanged.
std::string upperText(std::string s) {
    for (char &c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
}

// "the function F of package P" when a package of the catalog declares its
// body in the CMPSUB entry of that name, else empty.
std::string bodyOwner(QKCatalog *cat, const std::string &entry) {
    // One document context serves all packages of the search and is destroyed once at the end.
    QKXmlContext *doc = qkk::docContextCreate();
    std::string owner;
    for (const std::string &p : packageNames(cat)) {
        std::vector<Declared> funcs;
        std::string why;
        // A package whose declarations cannot be read names no owner, and the search goes on with
        // the next one.
        if (!readPackage(cat, doc, p, funcs, why)) continue;
        // The first match is kept: once owner is set, later packages no longer change it. As the
        // names are sorted, that is the first such package by name.
        for (const Declared &f : funcs)
            if (owner.empty() && upperText(f.entry) == upperText(entry))
                owner = std::string(f.subroutine() ? "the subroutine " : "the function ") + f.name + " of package " + upperText(p);
    }
    if (doc) qkk::docContextDestroy(doc);
    return owner;
}

}  // namespace

// Lists the packages of a catalog with their functions. Returns the number of packages, -1 when
// the library or catalog cannot be opened, or -2 when at least one package was unreadable; the
// readable ones are listed even then.
int qk_list_catalog_packages(QKHandle *h, const std::string &lib, const std::string &catalog,
                             void (*line)(const std::string &)) {
    std::string folder;
    if (!libraryFolder(h, lib, folder)) return -1;
    QKCatalog *cat = nullptr;
    if (qkk::catalogOpenFolder(folder, catalog.c_str(), static_cast<int64_t>(catalog.size()), QKCAT_OPEN_READ, &cat) != 0)
        return -1;
    const std::vector<std::string> names = packageNames(cat);
    QKXmlContext *doc = qkk::docContextCreate();
    bool damaged = false;
    for (const std::string &name : names) {
        const std::string shown = upperText(name);
        // Sent before the declarations are read, so an unreadable package still appears in the
        // listing by name.
        line("Package " + shown);
        std::vector<Declared> funcs;
        std::string why;
        if (!readPackage(cat, doc, name, funcs, why)) {
            std::fprintf(stderr, "ERROR: The function declarations of the catalog package %s.%s.%s cannot be read: %s.\n",
                         lib.c_str(), catalog.c_str(), shown.c_str(), why.c_str());
            damaged = true;
            continue;
        }
        for (const Declared &f : funcs) {
            std::string args;
            // Joins the arguments with commas: for X and Y the finished line reads "FUNCTION F(X,
            // Y)", and without arguments the parentheses stay empty.
            for (const std::string &a : f.args) args += (args.empty() ? "" : ", ") + a;
            line(std::string(f.subroutine() ? "SUBROUTINE " : "FUNCTION ") + f.name + "(" + args + ")");
        }
    }
    if (doc) qkk::docContextDestroy(doc);
    qkk::catalogClose(cat, 0);
    return damaged ? -2 : static_cast<int>(names.size());
}

// Returns the number of data sets, views and catalogs; the packages shown beneath them are not
// counted. -1 means that the library is not assigned or cannot be read. Everything is gathered
// from the file first, so a failed query leaves no partial listing.
int qk_list_library(QKHandle *h, const std::string &lib, void (*line)(const std::string &)) {
    std::string folder;
    if (!libraryFolder(h, lib, folder)) {
        logError(h, "Library " + lib + " is not assigned.");
        return -1;
    }
    // A folder without the library file holds nothing yet.
    const std::string path = folder + "/qklibrary.sqlite";
    if (access(path.c_str(), F_OK) != 0) return 0;
    sqlite3 *db = nullptr;
    const int rc = qkedcm::openFile(path, SQLITE_OPEN_READONLY, &db);
    if (rc != SQLITE_OK) {
        logError(h, "The library " + lib + " cannot be read: " + qkedcm::failureCause(nullptr, rc) + ".");
        return -1;
    }
    // The data sets (every table but the library's side tables), the views
    // (which qk print and DATA= read as data sets, and no step replaces),
    // then the catalogs when the library has made any.
    // The first column of each row of sql (its ?1 bound to arg when given).
    auto names = [&](const std::string &sql, std::vector<std::string> &out, const std::string *arg = nullptr) {
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        // SQLITE_STATIC makes SQLite use the caller's bytes without copying; they stay valid
        // because the statement is finalized before the lambda returns.
        if (rc == SQLITE_OK && arg) rc = sqlite3_bind_text(st, 1, arg->data(), static_cast<int>(arg->size()), SQLITE_STATIC);
        if (rc == SQLITE_OK)
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        // Only SQLITE_DONE is success, so an error halfway through the rows gives false, although
        // out then already holds the rows read before it.
        return rc == SQLITE_DONE;
    };
    std::vector<std::string> datasets, views, catalogs, hasCatalogs;
    // The chain stops at the first failed query, which leaves that query's error on the connection
    // for the message below. The catalog table is looked up before it is read, since selecting
    // from a missing table would fail the whole listing.
    bool ok = names("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'qk$%' "
                    "AND name NOT LIKE 'sqlite_%' ORDER BY name COLLATE NOCASE",
                    datasets) &&
              names("SELECT name FROM sqlite_master WHERE type = 'view' AND name NOT LIKE 'qk$%' "
                    "AND name NOT LIKE 'sqlite_%' ORDER BY name COLLATE NOCASE",
                    views) &&
              names("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'qk$catalog'", hasCatalogs) &&
              (hasCatalogs.empty() || names("SELECT name FROM \"qk$catalog\" ORDER BY name COLLATE NOCASE", catalogs));
    // The packages a data set holds (a program store's header rows of kind
    // Package, one per package, keyed by its name): only data sets with the
    // store's columns can hold any, so the others are not asked.
    std::vector<std::vector<std::string>> packages(datasets.size());
    for (size_t i = 0; ok && i < datasets.size(); i++) {
        // A table name cannot be bound as a parameter, so it is written into the SQL as a quoted
        // identifier with inner quotes doubled: a"b becomes "a""b".
        std::string quoted = "\"";
        for (char c : datasets[i]) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += '"';
        std::vector<std::string> columns;
        ok = names("SELECT name FROM pragma_table_info(?1) WHERE name IN ('_Key_', 'Type', 'Subtype')", columns,
                   &datasets[i]);
        if (ok && columns.size() == 3)
            ok = names("SELECT DISTINCT rtrim(\"_Key_\") FROM " + quoted +
                           " WHERE rtrim(Type) = 'Header' AND rtrim(Subtype) = 'Package' ORDER BY 1",
                       packages[i]);
    }
    // Taken before the close, because the error code is read from the open connection.
    const std::string why = ok ? "" : qkedcm::failureCause(db, sqlite3_errcode(db));
    sqlite3_close(db);
    if (!ok) {
        logError(h, "The library " + lib + " cannot be read: " + why + ".");
        return -1;
    }
    // A table the sqlite3 tool named as no data set can be named ("MY
    // TABLE", "1ABC") is listed as it is kept, with the reason no command
    // can name it, rather than as a name the next command refuses.
    const auto named = [](const std::string &kind, const std::string &name) {
        // A usable name is shown in upper case; any other keeps its own case, so that it can be
        // recognized in the file.
        if (qk_dsmember(name)) return kind + " " + upperText(name);
        // Shown on one line of text: control characters and bytes that are
        // not UTF-8 as '?'.
        std::string shown;
        const auto *p = reinterpret_cast<const unsigned char *>(name.data()), *end = p + name.size();
        for (size_t k; p < end; p += k) {
            uint32_t code = 0;
            // Gives the byte length of the character at p, or 0 when the bytes there are not valid
            // UTF-8.
            k = qkUtf8Char(p, end, &code);
            if (k == 0 || code < 0x20 || code == 0x7F) {
                shown += '?';
                // An invalid byte is stepped over singly; with a step of 0 the loop would never
                // end. The bytes 41 FF 42 are thus shown as "A?B".
                k = k ? k : 1;
            } else {
                shown.append(reinterpret_cast<const char *>(p), k);
            }
        }
        return kind + " " + shown + " (not usable by name: a data-set name is 1 to 32 letters, digits or underscores, "
                                   "not starting with a digit)";
    };
    // packages runs parallel to datasets: index i is the same data set in both.
    for (size_t i = 0; i < datasets.size(); i++) {
        line(named("Data set", datasets[i]));
        for (const std::string &p : packages[i]) line("  Package " + upperText(p));
    }
    for (const std::string &v : views) line(named("View", v));
    for (const std::string &c : catalogs) {
        line("Catalog " + upperText(c));
        QKCatalog *cat = nullptr;
        // A catalog that is registered but cannot be opened keeps its own line and is counted, but
        // shows no packages.
        if (qkk::catalogOpenFolder(folder, c.c_str(), static_cast<int64_t>(c.size()), QKCAT_OPEN_READ, &cat) != 0) continue;
        for (const std::string &p : packageNames(cat)) line("  Package " + upperText(p));
        qkk::catalogClose(cat, 0);
    }
    return static_cast<int>(datasets.size() + views.size() + catalogs.size());
}

// False only when some name's library is not assigned. A name that is neither a data set nor a
// catalog draws a warning but leaves the result true, as it merely adds no functions.
bool qk_warn_absent_libraries(QkSession &s, const std::vector<std::string> &cmplibs) {
    const QKSTOREFACE *face = s.store();
    if (!face) return true;
    bool usable = true;
    for (const std::string &name : cmplibs) {
        LibName n;
        std::string folder;
        // A name the compiler refused, or a library not assigned, was
        // reported when the compiler read its function libraries; such a
        // library cannot be used, so nothing may run.
        if (!splitLibName(name, n)) continue;
        if (!libraryFolder(s.kernel(), n.lib, folder)) {
            usable = false;
            continue;
        }
        // A data set is looked for first; the catalog is then opened only to learn whether it
        // exists, and closed at once.
        if (face->datasetExists(s.get(), (n.lib + "." + n.member).c_str())) continue;
        QKCatalog *cat = nullptr;
        if (qkk::catalogOpenFolder(folder, n.member.c_str(), static_cast<int64_t>(n.member.size()), QKCAT_OPEN_READ, &cat) == 0) {
            qkk::catalogClose(cat, 0);
            continue;
        }
        qk_log_line(qkHostSessionLog(s.kernel()), QK_LVL_WARNING,
                    "The function library " + name + " is neither a data set nor a catalog of library " + n.lib +
                        ": it adds no functions.");
    }
    return usable;
}

namespace {

// Whether library folder holds a data set (a table of its file) named member.
bool datasetInFolder(const std::string &folder, const std::string &member) {
    const std::string path = folder + "/qklibrary.sqlite";
    // Tested ahead of the open, so that a library without a file yet counts as holding no data set
    // rather than as unreadable.
    if (access(path.c_str(), F_OK) != 0) return false;
    sqlite3 *db = nullptr;
    if (qkedcm::openFile(path, SQLITE_OPEN_READONLY, &db) != SQLITE_OK) {
        // sqlite3_close accepts null, so this is right whether or not the failed open left a
        // handle behind.
        sqlite3_close(db);
        return true;  // cannot be read: the compiler's read of it says why
    }
    sqlite3_stmt *st = nullptr;
    bool found = false;
    // The comparison ignores ASCII case, so a member typed as "funcs" finds the table FUNCS. Only
    // tables match, not views.
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_bind_text(st, 1, member.data(), static_cast<int>(member.size()), SQLITE_STATIC) == SQLITE_OK)
        found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return found;
}

} // namespace

// Checks one name with just a kernel handle, reading the library file directly instead of asking
// the store's face. Returns 0 when the name is usable or is left to the compiler to refuse, 1 when
// it adds no functions, and 2 when its library is not assigned; why is set for 1 and 2.
int qk_check_cmplib_name(QKHandle *h, const std::string &name, std::string &why) {
    LibName n;
    // A name of too many parts, or parts too long, the compiler refuses by name.
    if (!splitLibName(name, n) || n.lib.size() > 8 || n.member.size() > 32 || n.pkg.size() > 32) return 0;
    std::string folder;
    if (!libraryFolder(h, n.lib, folder)) {
        std::string up;
        for (char c : n.lib) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        why = "Library " + up + " is not assigned.";
        return 2;
    }
    if (datasetInFolder(folder, n.member)) return 0;
    QKCatalog *cat = nullptr;
    if (qkk::catalogOpenFolder(folder, n.member.c_str(), static_cast<int64_t>(n.member.size()), QKCAT_OPEN_READ, &cat) == 0) {
        qkk::catalogClose(cat, 0);
        return 0;
    }
    why = "The function library " + name + " is neither a data set nor a catalog of library " + n.lib +
          ": it adds no functions.";
    return 1;
}

namespace {

// The functions (upper-cased) of the data-set packages that the names
// from..end of the list read: of every package of a two-level name, of the
// named package of a three-level one.
struct Listed {
    // wantPkg is the upper-cased package to keep, empty for all; pkg is the package whose lines
    // are being received.
    std::string wantPkg, pkg;
    // Not owned: the set belongs to the caller and collects names over several data sets.
    std::set<std::string> *names;
};

// Receives a data set's listing line by line. It relies on the order of lines: a Package line sets
// the current package, and the function lines after it are judged by that package until the next
// one.
void listedLine(void *arg, const char *line, int64_t len) {
    auto *l = static_cast<Listed *>(arg);
    const std::string_view t(line, static_cast<size_t>(len));
    for (std::string_view head : {"Package ", "FUNCTION ", "SUBROUTINE "}) {
        // substr stops at the end of the text, so a line shorter than the heading simply does not
        // match.
        if (t.substr(0, head.size()) != head) continue;
        std::string rest(t.substr(head.size()));
        if (head == "Package ") {
            l->pkg = upperText(rest);
        } else if (l->wantPkg.empty() || l->wantPkg == l->pkg) {
            // Keeps the name up to the parenthesis: "FUNCTION area(r, h)" adds AREA. Without a
            // parenthesis the whole rest is taken.
            l->names->insert(upperText(rest.substr(0, rest.find('('))));
        }
        return;
    }
}

// Collects function names from list position from to the end; a position past the end gives an
// empty set. Names that are not data sets, catalogs among them, add nothing.
std::set<std::string> dataSetFunctions(QkSession &s, const QKSTOREFACE *face, const std::vector<std::string> &cmplibs,
                                       size_t from) {
    std::set<std::string> names;
    for (size_t j = from; j < cmplibs.size(); j++) {
        LibName n;
        if (!splitLibName(cmplibs[j], n)) continue;
        const std::string ds = n.lib + "." + n.member;
        if (!face->datasetExists(s.get(), ds.c_str())) continue;
        Listed l{upperText(n.pkg), {}, &names};
        face->listLibrary(s.get(), ds.c_str(), &l, listedLine);
    }
    return names;
}

}  // namespace

// Declares and then loads the functions of the catalogs in the list. Unusable names are skipped
// without failing, but a package or body that cannot be read makes the result false. Both passes
// open the catalogs and read the declarations anew.
bool qk_load_catalog_packages(QkSession &s, const std::vector<std::string> &cmplibs) {
    const QKSTOREFACE *face = s.store();
    if (!face) return false;
    // The size is tested first, because in a shorter face the member loadCatalogFunction may not
    // exist and must not be read.
    const bool canLoad = face->size >= static_cast<int32_t>(sizeof(QKSTOREFACE)) && face->loadCatalogFunction;
    bool ok = true;
    // The list is read in its order: a function that a data set listed
    // after a catalog holds is that data set's (the library read it), as
    // between two data sets; the catalog's declaration stays out.
    std::vector<std::set<std::string>> later(cmplibs.size());
    // For the list CAT, DS with F in both, later[0] holds F and the catalog's F is left out. For
    // DS, CAT, later[1] is empty and the catalog's F is passed to the store.
    for (size_t i = 0; i < cmplibs.size(); i++) later[i] = dataSetFunctions(s, face, cmplibs, i + 1);
    // Every function is declared first, then the bodies are read: a body
    // may call a function of its package (or of another) read after it.
    for (int pass = 0; pass < 2 && ok; pass++) {
        for (size_t i = 0; i < cmplibs.size(); i++) {
            const std::string &name = cmplibs[i];
            if (!ok) break;  // the first failure ends the loading: the compile has failed
            // LIB.CAT[.PKG], or CAT of WORK; a data set of the name is the
            // library's to read.
            LibName n;
            if (!splitLibName(name, n)) continue;
            const std::string &lib = n.lib, &catname = n.member, &pkg = n.pkg;
            if (face->datasetExists(s.get(), (lib + "." + catname).c_str())) continue;
            std::string folder;
            QKCatalog *cat = nullptr;
            if (!libraryFolder(s.kernel(), lib, folder) ||
                qkk::catalogOpenFolder(folder, catname.c_str(), static_cast<int64_t>(catname.size()), QKCAT_OPEN_READ, &cat) != 0)
                continue;
            QKXmlContext *doc = qkk::docContextCreate();
            for (const std::string &p : packageNames(cat)) {
                if (!ok) break;
                // A three-level name restricts the loading to its package, compared without regard
                // to case; a two-level name takes them all.
                if (!pkg.empty() && upperText(p) != upperText(pkg)) continue;
                const std::string where = lib + "." + catname + "." + upperText(p);
                std::vector<Declared> funcs;
                std::string why;
                if (!readPackage(cat, doc, p, funcs, why)) {
                    logError(s.kernel(), "The function declarations of the catalog package " + where + " cannot be read: " +
                                             why + ".");
                    ok = false;
                    continue;
                }
                // A package without functions passes even if the store cannot load any, since
                // there is nothing to hand over.
                if (!canLoad && !funcs.empty()) {
                    logError(s.kernel(), "This library build cannot load the functions of the catalog package " + where + ".");
                    ok = false;
                    continue;
                }
                for (const Declared &f : funcs) {
                    if (!ok) break;
                    // Applies in both passes, so a function that was not declared does not have
                    // its body loaded either.
                    if (later[i].count(upperText(f.name))) continue;
                    const std::string what = lib + "." + catname + "." + f.entry + ".CMPSUB";
                    if (pass == 0) {
                        // For the declaring pass the version, the arguments and the record channel
                        // are left 0 or null: the store gets the function's name, kind and return
                        // data, but no body. The strings are borrowed from p, f and what for the
                        // call.
                        const QKCATFUNCDECL d{p.c_str(), f.name.c_str(), f.subroutine() ? 1 : 0, f.rettype == 3 ? 1 : 0,
                                              f.retsize, 0, 0, nullptr, nullptr, what.c_str(),
                                              (f.flag2 & CMPFN_F2_VARARGS) ? 1 : 0, 0};
                        if (face->loadCatalogFunction(s.get(), &d) != 0) ok = false;
                        continue;
                    }
                    QKCatEntryReq req = request(cat, f.entry, "CMPSUB", QKCAT_ENTRY_READ);
                    QKCatEntry *entry = nullptr;
                    if (qkk::catalogEntryOpen(&req, &entry) != 0) {
                        logError(s.kernel(), "The subroutine " + f.name + " of the catalog package " + where +
                                                 " cannot be read: its CMPSUB entry " + what +
                                                 " cannot be opened.");
                        ok = false;
                        continue;
                    }
                    char version[5] = {};
                    qkk::catalogEntryAttr(entry, QKCAT_ATTR_VERSION, version);
                    // 4096 bytes is only the first size; readRecord enlarges the buffer for longer
                    // records.
                    Channel ch{entry, std::vector<uint8_t>(4096)};
                    const CMPBINIO io{&ch, writeRecord, readRecord};
                    std::vector<const char *> args;
                    // The pointers refer to the strings in f.args, so funcs must not change until
                    // the call below has returned.
                    for (const std::string &a : f.args) args.push_back(a.c_str());
                    const QKCATFUNCDECL d{p.c_str(), f.name.c_str(), f.subroutine() ? 1 : 0, f.rettype == 3 ? 1 : 0,
                                          f.retsize, std::strncmp(version, "V701", 4) == 0 ? CMPBIN_V701
                                                       : std::strncmp(version, "V802", 4) == 0 ? CMPBIN_V802 : 0,
                                          static_cast<int64_t>(args.size()), args.data(), &io, what.c_str(),
                                          (f.flag2 & CMPFN_F2_VARARGS) ? 1 : 0, 0};
                    // A failure is noted but does not skip the close of the entry that follows;
                    // the loops then stop at their tests of ok.
                    if (face->loadCatalogFunction(s.get(), &d) != 0) ok = false;
                    qkk::catalogEntryClose(entry, 0);
                }
            }
            // Reached after a failure as well, because the breaks above leave only the inner
            // loops; the context and catalog opened for this name are released in either case.
            if (doc) qkk::docContextDestroy(doc);
            qkk::catalogClose(cat, 0);
        }
    }
    return ok;
}
