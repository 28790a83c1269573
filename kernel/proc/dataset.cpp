// dataset.cpp - libraries and data sets for procedure modules (sub-tables
// 48 and 212), over the data-set layer's files: a library is a folder (a
// libref the host assigned, or WORK), its data sets the tables of the
// folder's SQLite file qklibrary.sqlite (engine "SQLITE  ").  The file is
// opened read-only, never through a symbolic link; names are bound, never
// pasted into SQL.  Catalogs are catalog.cpp's.
//
//   212/98 hostMemberExists(libref, member)           1 when the data set exists, else 0
//   48/103 (int64 *cursor, char *libref, int64 room)
//          the assigned librefs in name order, WORK among them: 0 and the
//          next upper-cased libref (*cursor starts at 0 and moves on);
//          2049 after the last; QK_E_ROOM when short
//   48/104 hostLibNext(libref, int64 *cursor, char *name, int64 room)
//          the data sets in name order: 0 and the next name (*cursor starts at 0
//          and moves on); QKPROC_E_NODATASET after the last; QK_E_ROOM when short
//   212/50 (libref, member, item, char *out, int64 room)
//          what a data set of an assigned library is, whether it exists yet
//          or not (texts NUL-terminated): item 16 the engine name, "SQLITE  "
//          unless a host named another (qkProcSetLibraryEngine); 160 (no
//          result area) 0; 161 the description: a kind byte (2 on another
//          engine, 1 on the kernel's) and the engine name; 12 the libref
//          upper-cased (WORK for a blank one); 11 the member name.
//          QKPROC_E_NODATASET when the library is not assigned, QK_E_ROOM
//          when out is short, other items QK_E_NOTSUPPORTED
//   48/103 (int64 *cursor, char *libref, int64 room)   the assigned libraries, WORK
//          among them, in name order: 0 and the next libref; 2049 after the last
//   48/105 (libref, int64 *cursor, char *name, int64 room)   the catalogs of the
//          library in name order, as 48/104
//   212/4  (input handle)                              passes over the input: 1 for the
//          step's first question, 0 after (a step reads its input once)
// Librefs and members are NUL-terminated; a blank or null libref is WORK.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kernel/ext/qkedcm/edcmopen.h"
#include "kernel/proc/proc.h"
#include "qkwidepath.h"

namespace qkk {

namespace {
constexpr const char kFile[] = "qklibrary.sqlite";
} // namespace

// The library's folder, or "" (no such libref).
std::string procLibraryFolder(ProcState *ps, const char *libref) {
    std::u32string ref;
    for (const char *p = libref ? libref : ""; *p; ++p) ref += static_cast<char32_t>(static_cast<unsigned char>(*p));
    QKChar buf[4096];
    size_t room = sizeof buf;
    QKSvcLibref r{ref.data(), ref.size(), buf, &room};
    if (librefPath(ps->k, &r) != 0) return "";
    return qkWideToPath(buf, room / sizeof(QKChar));
}

// The library's database, read-only; null when the library or its file is absent.
sqlite3 *procOpenLibrary(ProcState *ps, const char *libref) {
    const std::string folder = procLibraryFolder(ps, libref);
    if (folder.empty()) return nullptr;
    const std::string path = folder + "/" + kFile;
    sqlite3 *db = nullptr;
    qkedcm::openFile(path, SQLITE_OPEN_READONLY, &db);
    return db;
}

namespace {

// Tables of the data-set layer: every table but its side tables ("qk$...").
constexpr const char kTables[] =
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'qk$%' AND name NOT LIKE 'sqlite_%'";

bool exists(ProcState *ps, const char *libref, const char *member) {
    if (!member || !*member) return false;
    sqlite3 *db = procOpenLibrary(ps, libref);
    if (!db) return false;
    sqlite3_stmt *st = nullptr;
    const std::string sql = std::string(kTables) + " AND name = ?1 COLLATE NOCASE";
    bool found = false;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, member, -1, SQLITE_TRANSIENT);
        found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return found;
}

int32_t memberExists(const char *libref, const char *member) {
    ProcState *ps = procActive();
    return ps && exists(ps, libref, member) ? 1 : 0;
}

// The name at *cursor of the one-column query sql (ending in an OFFSET ?1
// clause) over libref's library file: 0 and the name, *cursor moved on;
// QKPROC_E_NODATASET after the last or when the library cannot be read.
QKStatus nameAt(const char *libref, const char *sql, int64_t *cursor, char *name, int64_t room) {
    ProcState *ps = procActive();
    if (!ps || !cursor || *cursor < 0) return QK_E_INVALIDARG;
    sqlite3 *db = procOpenLibrary(ps, libref);
    if (!db) return QKPROC_E_NODATASET;
    sqlite3_stmt *st = nullptr;
    QKStatus rc = QKPROC_E_NODATASET;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, *cursor);
        if (sqlite3_step(st) == SQLITE_ROW) {
            const char *n = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            const size_t len = n ? std::strlen(n) : 0;
            if (!name || room <= static_cast<int64_t>(len)) {
                rc = QK_E_ROOM;
            } else {
                std::memcpy(name, n ? n : "", len + 1);
                ++*cursor;
                rc = 0;
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rc;
}

QKStatus libNext(const char *libref, int64_t *cursor, char *name, int64_t room) {
    static const std::string sql = std::string(kTables) + " ORDER BY name COLLATE NOCASE LIMIT 1 OFFSET ?1";
    return nameAt(libref, sql.c_str(), cursor, name, room);
}

QKStatus dataSetInfo(const char *libref, const char *member, int32_t item, char *out, int64_t room) {
    ProcState *ps = procActive();
    if (!ps) return QK_E_INVALIDARG;
    // What a data set is follows from its library: a data set about to be
    // written (OUT=) has the engine of its library before it exists.
    if (procLibraryFolder(ps, libref).empty()) return QKPROC_E_NODATASET;
    const std::string engine = procLibraryEngine(ps, libref);
    switch (item) {
    case 16: return procCopyText(engine, out, room);
    case 160: return 0;  // nothing to prepare, no result area
    case 161: {
        // The description: its kind (2 for a table of another engine, a
        // server's; 1 for the kernel's own) and the engine's name.
        const char kind = engine == "SQLITE  " ? 1 : 2;
        return procCopyText(std::string(1, kind) + engine, out, room);
    }
    case 12: {
        const std::string ref = procLibrefKey(libref);
        return procCopyText(ref.empty() ? "WORK" : ref, out, room);
    }
    case 11:
        if (!member || !*member) return QK_E_INVALIDARG;
        return procCopyText(member, out, room);
    default: return QK_E_NOTSUPPORTED;
    }
}

// The assigned libraries in name order, WORK among them: 0 and the next
// libref (*cursor starts at 0 and moves on); 2049 after the last.
QKStatus libraryNext(int64_t *cursor, char *libref, int64_t room) {
    ProcState *ps = procActive();
    if (!ps || !cursor || *cursor < 0) return QK_E_INVALIDARG;
    std::vector<std::string> refs{"WORK"};
    {
        std::lock_guard g(ps->k->librefMu);
        for (const auto &[key, folder] : ps->k->librefs)
            if (key != "WORK") refs.push_back(key);
    }
    std::sort(refs.begin(), refs.end());
    if (*cursor >= static_cast<int64_t>(refs.size())) return 2049;
    const std::string &r = refs[static_cast<size_t>(*cursor)];
    if (!libref || room <= static_cast<int64_t>(r.size())) return QK_E_ROOM;
    std::memcpy(libref, r.c_str(), r.size() + 1);
    ++*cursor;
    return 0;
}

// The catalogs of a library in name order: 0 and the next name; as 48/104.
QKStatus catalogNext(const char *libref, int64_t *cursor, char *name, int64_t room) {
    return nameAt(libref, "SELECT name FROM \"qk$catalog\" ORDER BY name COLLATE NOCASE LIMIT 1 OFFSET ?1", cursor, name,
                  room);
}

// A step reads its input once: the first question answers one pass, every
// later one none.
int32_t nextPass(void *) {
    ProcState *ps = procActive();
    if (!ps || !ps->step) return 0;
    return ps->step->passes++ == 0 ? 1 : 0;
}

} // namespace

const std::vector<SlotEntry> &procDataSetEntries() {
    static const std::vector<SlotEntry> e = {
        slot(212, 98, memberExists), slot(48, 104, libNext),  slot(212, 50, dataSetInfo), slot(212, 4, nextPass),
        slot(48, 103, libraryNext),  slot(48, 105, catalogNext),
    };
    return e;
}

} // namespace qkk
