// catalog.cpp - catalogs of the procedure services (sub-table 48; records
// in qkcatalog.h), kept in side tables of the library's SQLite file:
//
//   48/142 hostSvc48_142(QKCatOpenReq *, QKCatalog **)   opens a catalog (1 read, 8 update: made when missing)
//   48/35  hostCatClose(QKCatalog *, option)             closes it (option 1: dropped when it holds no entry;
//                                                        option 2: the update's work is rolled back)
//   48/132 hostSvc48_132(QKCatEntryReq *, QKCatEntry **) opens an entry (1 read, 2 write)
//   48/134 hostSvc48_134(QKCatEntry *, QKCatRecord *)    the next record of an entry open for reading
//   48/139 hostSvc48_139(QKCatEntry *, QKCatRecord *)    appends a record to an entry open for writing
//   48/37  hostSvc48_37(QKCatEntry *, discard)           closes an entry: a written one is committed,
//                                                        or with discard 1 rolled back
//   48/129 hostSvc48_129(0, QKCatEntry *, attr, out)     size (2, int64) or version (6, char[5])
//   48/136 hostSvc48_136(0, QKCatEntry *, 6, version)    the version of an entry open for writing
//   48/128 hostSvc48_128(QKCatEntryReq *, 8)             0 when the entry exists
//   48/127 hostSvc48_127(QKCatEntryReq *, 0)             deletes the entry
//   48/120 hostCatEntryOpen(QKCatalog *, type, 0, QKCatList **)   the entries of a type, in name order
//   48/122 hostCatEntryNext(QKCatList *, QKCatEntryInfo *, 0)     the next one
//   48/36  hostCatEntryClose(QKCatList *)
//   48/126 hostCatMemberCopy(QKCatEntryReq *from, QKCatEntryReq *to)   copies an entry (to->mode 48: replacing)
//   48/135 hostCatMemberRename(QKCatEntryReq *from, QKCatEntryReq *to, 0) renames it within its catalog
//   240/52 hostCatOpenNamed(char libref[8], QKCatCountedName *, mode, env) the catalog, or null
//
// Every name is bound, never pasted into SQL.  An update open is one
// transaction of the library file: the process keeps one connection per
// library with a transaction open while any update handle (or entry being
// written) of that library is open, and commits it when the last one
// closes (one sync for a whole package of entries).  Each member operation
// (an entry's close, a deletion, a copy, a rename) runs in a savepoint of
// that transaction: a refused one (no entry, existing target) changes
// nothing; a failed one marks the transaction failed, every later member
// operation answers QKCAT_E_STORE and the last close rolls the whole update
// back.  The update belongs to the thread that began it: another thread's
// update open of the same library waits until it has ended (at most as long
// as a connection waits for another process's lock), so one worker thread's
// failed or discarded update never undoes another's.  Reads in the owning
// thread go through that connection while it is open (they see the
// update's own work); other threads and processes see the old entries or
// the new ones, never half of an update.
#include "kernel/proc/catalog.h"

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string_view>
#include <ctime>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "kernel/ext/qkedcm/edcmopen.h"
#include "kernel/proc/proc.h"

struct QKCatalog {
    std::string folder;
    std::string name;   // upper-cased
    int32_t mode = 0;
    // Open for reading: the read-only connection its reads go through,
    // made at the open and closed with the catalog (its pages and schema
    // stay loaded from one entry to the next).  Between reads it is in no
    // transaction and holds no lock; each read sees the last commit.
    sqlite3 *reader = nullptr;
};

struct QKCatEntry {
    std::string folder;             // writing: the library whose transaction the entry holds a part of
    std::string catalog, name, type; // upper-cased, type without trailing blanks
    int32_t mode = 0;
    std::string description;
    std::string version = "    ";
    int64_t size = 0;
    int64_t seq = 0;
    bool failed = false;            // a write failed: the close rolls back
    // Reading: every record's bytes one after another, and per record its
    // type, start and length (a few allocations, whatever the count).
    struct Rec {
        int32_t type;
        size_t at, len;
    };
    struct Records {
        std::vector<Rec> records;
        std::string bytes;
    } read;
    std::vector<std::string> rows;  // writing: rows of packed records, written at the close
    std::string pending;            // writing: records not yet in a row
    size_t next = 0;
};

struct QKCatList {
    std::vector<std::string> names, descriptions, versions;
    std::vector<double> updated;
    std::vector<int64_t> sizes;
    size_t next = 0;
};

namespace qkk {

namespace {

constexpr const char kFile[] = "qklibrary.sqlite";
constexpr double kEpoch1960 = 315619200.0; // seconds from 1960-01-01 to 1970-01-01
// A row of qk$catrecord holds one record (its type in rtype) or packed
// records: the records written one after another up to about
// kPackedRowBytes (each: 32-bit type, 32-bit length, the bytes), so that an
// entry of thousands of small records is a few rows.  A packed row's rtype
// is kPackedRow - k for the entry's row k (seq k, from 0): a row that moved
// to another place of its entry (seq values exchanged) no longer matches
// it.  Rows written before carry kPackedRow itself and are read in their
// seq order as they are.
constexpr int64_t kPackedRow = -1;
constexpr int64_t kPackedRowsMax = int64_t{1} << 30;
constexpr size_t kPackedRowBytes = 64 * 1024;

constexpr const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS \"qk$catalog\" (name TEXT COLLATE NOCASE PRIMARY KEY, created REAL);"
    "CREATE TABLE IF NOT EXISTS \"qk$catentry\" (catalog TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE,"
    " type TEXT COLLATE NOCASE, description TEXT, created REAL, updated REAL, size INTEGER, version TEXT,"
    " PRIMARY KEY (catalog, name, type));"
    "CREATE TABLE IF NOT EXISTS \"qk$catrecord\" (catalog TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE,"
    " type TEXT COLLATE NOCASE, seq INTEGER, rtype INTEGER, data BLOB, PRIMARY KEY (catalog, name, type, seq))"
    " WITHOUT ROWID;";

double now1960() { return static_cast<double>(std::time(nullptr)) + kEpoch1960; }

std::string upper(std::string_view s) {
    std::string u(s);
    for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// 1 to 32 letters, digits or underscores, not starting with a digit.
bool validName(std::string_view s) {
    if (s.empty() || s.size() > 32 || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// An 8-byte type, blank padded: its letters and digits without the blanks.
bool validType(const char *t, std::string &out) {
    if (!t) return false;
    std::string_view v(t, 8);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
    if (v.empty()) return false;
    for (char c : v)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    out = upper(v);
    return true;
}

struct Stmt {
    sqlite3_stmt *s = nullptr;
    Stmt(sqlite3 *db, const char *sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) s = nullptr;
    }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    explicit operator bool() const { return s != nullptr; }
    Stmt &text(int i, const std::string &v) {
        if (s) sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return s ? sqlite3_step(s) : SQLITE_ERROR; }
};

// A connection to folder's library file: read-only (null when the file is
// absent) or read-write with the catalog tables made.  *busy (when given)
// says whether a null answer is another process's lock.
sqlite3 *openFile(const std::string &folder, bool write, bool *busy = nullptr) {
    const std::string path = folder + "/" + kFile;
    sqlite3 *db = nullptr;
    int rc = qkedcm::openFile(path, write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY, &db);
    if (rc == SQLITE_OK && write && (rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr)) != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
    }
    if (busy) *busy = qkedcm::isBusy(rc);
    return db;
}

// A failure of a library file as a catalog status: another process's lock
// is QKCAT_E_BUSY, any other QKCAT_E_STORE.
QKStatus storeFailure(int rc) { return qkedcm::isBusy(rc) ? QKCAT_E_BUSY : QKCAT_E_STORE; }

// Whether the library holds the catalog: QK_OK, QKCAT_E_NOCATALOG (no
// catalog of the name, or none at all), QKCAT_E_BUSY or QKCAT_E_STORE (the
// file cannot be read: a reader never takes that for a missing catalog).
QKStatus lookUpCatalog(sqlite3 *db, const std::string &name) {
    sqlite3_stmt *q = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT 1 FROM \"qk$catalog\" WHERE name = ?1", -1, &q, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(q, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(q);
    } else if (std::strncmp(sqlite3_errmsg(db), "no such table", 13) == 0) {
        rc = SQLITE_DONE;
    }
    sqlite3_finalize(q);
    return rc == SQLITE_ROW ? QK_OK : rc == SQLITE_DONE ? QKCAT_E_NOCATALOG : storeFailure(rc);
}

bool entryKey(const QKCatEntryReq *req, std::string &name, std::string &type) {
    if (!req || !req->catalog || !req->name || req->nameLen <= 0) return false;
    std::string_view n(req->name, static_cast<size_t>(req->nameLen));
    if (!validName(n) || !validType(req->type, type)) return false;
    name = upper(n);
    return true;
}

bool exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The update transaction of one library file in this process: its
// connection, the handles (catalogs open for update, entries being written)
// that hold it open, whether a member operation failed, and the thread that
// began it.  An update belongs to one thread: a failed or discarded update
// of one worker thread must not undo (or be committed with) another
// thread's, so another thread's update open waits till it has ended.
struct LibTxn {
    sqlite3 *db = nullptr;
    int refs = 0;
    bool failed = false;
    std::thread::id owner;
};

std::mutex gTxnLock;                   // guards the map and every use of a LibTxn's connection
std::condition_variable gTxnEnded;     // an update was committed or rolled back
std::map<std::string, LibTxn> gTxns;   // by library folder

// How long an update open waits for another thread's update of the same
// library, as long as a connection waits for another process's lock.
constexpr auto kTxnWait = std::chrono::milliseconds(qkedcm::kBusyTimeoutMs);

// One key per library folder, however it is spelt.
std::string folderKey(const std::string &folder) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(folder, ec);
    return ec ? folder : p.string();
}

// A hold on the update transaction of folder's library, begun when the
// process holds none; QK_OK, QKCAT_E_BUSY (another update held the library
// for the whole busy timeout) or QKCAT_E_STORE.
QKStatus holdTxn(const std::string &folder) {
    std::unique_lock<std::mutex> g(gTxnLock);
    const std::string key = folderKey(folder);
    const std::thread::id self = std::this_thread::get_id();
    auto it = gTxns.find(key);
    if (it != gTxns.end() && it->second.owner != self) {
        const bool ended = gTxnEnded.wait_for(g, kTxnWait, [&] {
            it = gTxns.find(key);
            return it == gTxns.end() || it->second.owner == self;
        });
        if (!ended) return QKCAT_E_BUSY;
    }
    if (it == gTxns.end()) {
        bool busy = false;
        sqlite3 *db = openFile(folder, true, &busy);
        if (!db) return busy ? QKCAT_E_BUSY : QKCAT_E_STORE;
        int rc = sqlite3_exec(db, "PRAGMA cache_spill = OFF", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close(db);
            return storeFailure(rc);
        }
        it = gTxns.emplace(key, LibTxn{db, 0, false, self}).first;
    }
    it->second.refs++;
    return QK_OK;
}

// Gives a hold back (discard: the update is rolled back); the last one
// commits, or rolls back a failed update.  QKCAT_E_STORE when the update
// failed (other than by discard) or its commit did.
QKStatus releaseTxn(const std::string &folder, bool discard) {
    std::lock_guard<std::mutex> g(gTxnLock);
    auto it = gTxns.find(folderKey(folder));
    if (it == gTxns.end()) return QKCAT_E_STORE;
    LibTxn &t = it->second;
    QKStatus rc = t.failed && !discard ? QKCAT_E_STORE : QK_OK;
    if (discard) t.failed = true;
    if (--t.refs > 0) return rc;
    if (t.failed || !exec(t.db, "COMMIT")) {
        if (!t.failed) rc = QKCAT_E_STORE;
        exec(t.db, "ROLLBACK");
    }
    sqlite3_close(t.db);
    gTxns.erase(it);
    gTxnEnded.notify_all();
    return rc;
}

// Marks folder's update failed: its last close rolls it back.
void failTxn(const std::string &folder) {
    std::lock_guard<std::mutex> g(gTxnLock);
    auto it = gTxns.find(folderKey(folder));
    if (it != gTxns.end()) it->second.failed = true;
}

// Runs op(db) as one member operation of folder's update transaction: in a
// savepoint kept when op answers QK_OK and undone otherwise.  A store or
// memory failure marks the update failed; after that every member
// operation answers QKCAT_E_STORE.
template <class Op>
QKStatus memberOp(const std::string &folder, Op op) {
    std::lock_guard<std::mutex> g(gTxnLock);
    auto it = gTxns.find(folderKey(folder));
    if (it == gTxns.end()) return QKCAT_E_MODE;  // no update handle holds it
    LibTxn &t = it->second;
    if (t.failed) return QKCAT_E_STORE;
    if (!exec(t.db, "SAVEPOINT member")) {
        t.failed = true;
        return QKCAT_E_STORE;
    }
    QKStatus rc;
    try {
        rc = op(t.db);
    } catch (const std::bad_alloc &) {
        rc = QK_E_NOMEM;
    }
    if (rc == QK_OK && !exec(t.db, "RELEASE member")) rc = QKCAT_E_STORE;
    if (rc != QK_OK) {
        exec(t.db, "ROLLBACK TO member");
        exec(t.db, "RELEASE member");
        if (rc == QKCAT_E_STORE || rc == QK_E_NOMEM) t.failed = true;
    }
    return rc;
}

// The connection a read of folder's library uses: this thread's update
// transaction of it when one is open, else a read-only connection of its
// own (null when there is no library file).  Either way the read holds the
// transactions' lock, under which every commit runs, so that no update of
// another thread of this process is committing (holding the file's pending
// lock) while it reads: readers never poll behind this process's own
// commits.  Update connections do not spill their cache, so they take the
// file's exclusive lock only at the commit.
// A read catalog's own connection (kept) is used in place of a new one;
// release() hands a new one over to be kept.
class ReadConn {
public:
    explicit ReadConn(const std::string &folder, sqlite3 *kept = nullptr) : lock_(gTxnLock) {
        // No update open in the process (the common case): no key to make.
        auto it = gTxns.empty() ? gTxns.end() : gTxns.find(folderKey(folder));
        if (it != gTxns.end() && it->second.owner == std::this_thread::get_id()) {
            db_ = it->second.db;
            shared_ = true;
            return;
        }
        if (kept) {
            db_ = kept;
            kept_ = true;
            return;
        }
        db_ = openFile(folder, false);
    }
    ~ReadConn() {
        if (!shared_ && !kept_) sqlite3_close(db_);
    }
    ReadConn(const ReadConn &) = delete;
    ReadConn &operator=(const ReadConn &) = delete;
    sqlite3 *db() const { return db_; }
    bool shared() const { return shared_; }
    // The connection opened for this read, now the caller's to keep (null
    // when it is an update's or already kept).
    sqlite3 *release() {
        if (shared_ || kept_) return nullptr;
        kept_ = true;
        return db_;
    }

private:
    std::unique_lock<std::mutex> lock_;
    sqlite3 *db_ = nullptr;
    bool shared_ = false, kept_ = false;
};

// A read transaction of a connection of its own, ended however the read
// ends (a kept connection must never be left holding the file's lock).
class ReadTxn {
public:
    explicit ReadTxn(const ReadConn &conn) : db_(conn.shared() ? nullptr : conn.db()) {
        if (db_) exec(db_, "BEGIN");
    }
    ~ReadTxn() {
        if (db_ && !sqlite3_get_autocommit(db_)) exec(db_, "COMMIT");
    }
    ReadTxn(const ReadTxn &) = delete;
    ReadTxn &operator=(const ReadTxn &) = delete;

private:
    sqlite3 *db_;
};

// The record buffers of the last entry this thread closed after reading
// it, reused by its next read: filling memory already in place costs far
// less than growing the heap (and faulting its pages in) at every read and
// giving it back at every close.  Buffers past kSpareMax (an entry of
// some 20,000 statements) are not kept.
thread_local QKCatEntry::Records tSpareRecords;
constexpr size_t kSpareMax = size_t{4} << 20;

QKStatus readEntry(QKCatalog *cat, const std::string &name, const std::string &type, QKCatEntry *e) {
    ReadConn conn(cat->folder, cat->reader);
    sqlite3 *db = conn.db();
    if (!db) return QKCAT_E_NOENTRY;
    QKStatus rc = QKCAT_E_NOENTRY;
    // One read transaction (or the update's own): the entry row and its records agree.
    ReadTxn txn(conn);
    {
        Stmt q(db, "SELECT description, size, version FROM \"qk$catentry\" WHERE catalog = ?1 AND name = ?2 AND type = ?3");
        if (q && q.text(1, cat->name).text(2, name).text(3, type).step() == SQLITE_ROW) {
            const auto *d = reinterpret_cast<const char *>(sqlite3_column_text(q.s, 0));
            e->description = d ? d : "";
            const auto *v = reinterpret_cast<const char *>(sqlite3_column_text(q.s, 2));
            e->version = v ? std::string(v).substr(0, 4) : "    ";
            const int64_t size = sqlite3_column_int64(q.s, 1);
            // The entry row's size is the sum of its records' lengths, as
            // the write that made it counted them: records that add up to
            // another size were cut short (a row lost, a packed row ending
            // at a record boundary) or added to, and are not read as the
            // entry.  A size left empty is not compared.
            // Every entry this kernel writes has its size: one without is
            // not read (its rows could not be checked).
            const bool sized = sqlite3_column_type(q.s, 1) == SQLITE_INTEGER;
            std::swap(e->read, tSpareRecords);
            e->read.records.clear();
            e->read.bytes.clear();
            if (size > 0 && size < INT32_MAX) e->read.bytes.reserve(static_cast<size_t>(size));
            Stmt r(db, "SELECT rtype, data, seq FROM \"qk$catrecord\" WHERE catalog = ?1 AND name = ?2 AND type = ?3 ORDER BY seq");
            int step = sized ? SQLITE_ERROR : SQLITE_CORRUPT;
            if (r && sized) {
                r.text(1, cat->name).text(2, name).text(3, type);
                // The rows are the entry's rows 0, 1, 2 ... in turn: a gap
                // (a row deleted) or a row out of its place is damage.
                int64_t row = 0;
                while ((step = r.step()) == SQLITE_ROW) {
                    const auto *b = static_cast<const char *>(sqlite3_column_blob(r.s, 1));
                    const size_t n = b ? static_cast<size_t>(sqlite3_column_bytes(r.s, 1)) : 0;
                    const int64_t rtype = sqlite3_column_int64(r.s, 0);
                    const bool packed = rtype <= kPackedRow && rtype > kPackedRow - kPackedRowsMax;
                    if (sqlite3_column_type(r.s, 2) != SQLITE_INTEGER || sqlite3_column_int64(r.s, 2) != row ||
                        (packed && rtype != kPackedRow && rtype != kPackedRow - row) ||
                        (!packed && (rtype < 0 || rtype > INT32_MAX))) {
                        step = SQLITE_CORRUPT;
                        break;
                    }
                    row++;
                    const size_t base = e->read.bytes.size();
                    if (b) e->read.bytes.append(b, n);
                    if (!packed) {
                        e->read.records.push_back({static_cast<int32_t>(rtype), base, n});
                        e->size += static_cast<int64_t>(n);
                        continue;
                    }
                    // Packed records: type and length (32 bits each), then the bytes.
                    for (size_t at = 0; at < n;) {
                        int32_t head[2];
                        if (n - at < sizeof head) break;
                        std::memcpy(head, b + at, sizeof head);
                        at += sizeof head;
                        if (head[1] < 0 || static_cast<size_t>(head[1]) > n - at) break;
                        e->read.records.push_back({head[0], base + at, static_cast<size_t>(head[1])});
                        e->size += head[1];
                        at += static_cast<size_t>(head[1]);
                        if (at == n) break;
                    }
                    if (n > 0 && (e->read.records.empty() || e->read.records.back().at + e->read.records.back().len != base + n)) {
                        step = SQLITE_CORRUPT;  // a row whose records do not fill it
                        break;
                    }
                }
            }
            if (step == SQLITE_DONE && e->size != size) step = SQLITE_CORRUPT;
            rc = step == SQLITE_DONE ? QK_OK : QKCAT_E_STORE;
        }
    }
    return rc;
}

} // namespace

QKStatus catalogOpenFolder(const std::string &folder, const char *catalog, int64_t len, int32_t mode, QKCatalog **out) {
    if (!out) return QK_E_INVALIDARG;
    *out = nullptr;
    if (!catalog || len <= 0 || folder.empty()) return QKCAT_E_BADNAME;
    std::string_view n(catalog, static_cast<size_t>(len));
    while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
    if (!validName(n)) return QKCAT_E_BADNAME;
    if (mode != QKCAT_OPEN_READ && mode != QKCAT_OPEN_UPDATE) return QK_E_INVALIDARG;
    try {
        auto cat = std::make_unique<QKCatalog>();
        cat->folder = folder;
        cat->name = upper(n);
        cat->mode = mode;
        if (mode == QKCAT_OPEN_READ) {
            ReadConn conn(folder);
            if (!conn.db()) return QKCAT_E_NOCATALOG;
            if (const QKStatus found = lookUpCatalog(conn.db(), cat->name); found != QK_OK) return found;
            cat->reader = conn.release();
            *out = cat.release();
            return QK_OK;
        }
        // The update's transaction, with the catalog made in it.
        if (const QKStatus held = holdTxn(folder); held != QK_OK) return held;
        const QKStatus rc = memberOp(folder, [&](sqlite3 *db) {
            Stmt ins(db, "INSERT OR IGNORE INTO \"qk$catalog\" (name, created) VALUES (?1, ?2)");
            if (ins) sqlite3_bind_double(ins.s, 2, now1960());
            return ins && ins.text(1, cat->name).step() == SQLITE_DONE ? QK_OK : QKCAT_E_STORE;
        });
        if (rc != QK_OK) {
            releaseTxn(folder, false);
            return QKCAT_E_STORE;
        }
        *out = cat.release();
        return QK_OK;
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
}

QKStatus catalogClose(QKCatalog *cat, int32_t option) {
    if (!cat) return QK_E_INVALIDARG;
    QKStatus rc = QK_OK;
    if (cat->mode == QKCAT_OPEN_UPDATE) {
        if (option == QKCAT_CLOSE_DROPEMPTY)
            rc = memberOp(cat->folder, [&](sqlite3 *db) {
                Stmt del(db, "DELETE FROM \"qk$catalog\" WHERE name = ?1 AND NOT EXISTS"
                             " (SELECT 1 FROM \"qk$catentry\" WHERE catalog = ?1)");
                return del && del.text(1, cat->name).step() == SQLITE_DONE ? QK_OK : QKCAT_E_STORE;
            });
        const QKStatus end = releaseTxn(cat->folder, option == QKCAT_CLOSE_DISCARD);
        if (rc == QK_OK) rc = end;
    }
    sqlite3_close(cat->reader);
    delete cat;
    return rc;
}

QKStatus catalogEntryOpen(const QKCatEntryReq *req, QKCatEntry **out) {
    if (!out) return QK_E_INVALIDARG;
    *out = nullptr;
    std::string name, type;
    if (!entryKey(req, name, type)) return QKCAT_E_BADNAME;
    QKCatalog *cat = req->catalog;
    if (req->mode != QKCAT_ENTRY_READ && req->mode != QKCAT_ENTRY_WRITE) return QK_E_INVALIDARG;
    if (req->mode == QKCAT_ENTRY_WRITE && cat->mode != QKCAT_OPEN_UPDATE) return QKCAT_E_MODE;
    try {
        auto e = std::make_unique<QKCatEntry>();
        e->catalog = cat->name;
        e->name = name;
        e->type = type;
        e->mode = req->mode;
        if (req->mode == QKCAT_ENTRY_READ) {
            QKStatus rc = readEntry(cat, name, type, e.get());
            if (rc == QK_OK) *out = e.release();
            return rc;
        }
        if (req->description && req->descriptionLen > 0)
            e->description.assign(req->description, static_cast<size_t>(req->descriptionLen));
        // The records are kept until the close, which writes the entry as
        // one member operation; the entry holds the update open till then.
        if (const QKStatus held = holdTxn(cat->folder); held != QK_OK) return held;
        e->folder = cat->folder;
        *out = e.release();
        return QK_OK;
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
}

QKStatus catalogRecordRead(QKCatEntry *e, QKCatRecord *rec) {
    if (!e || !rec) return QK_E_INVALIDARG;
    if (e->mode != QKCAT_ENTRY_READ) return QKCAT_E_MODE;
    if (e->next >= e->read.records.size()) return QKCAT_S_ENDOFENTRY;
    const auto &r = e->read.records[e->next];
    rec->length = static_cast<int64_t>(r.len);
    rec->type = r.type;
    if (!rec->buffer || rec->room < rec->length) return QKCAT_E_ROOM;
    if (r.len) std::memcpy(rec->buffer, e->read.bytes.data() + r.at, r.len);
    e->next++;
    return QK_OK;
}

QKStatus catalogRecordWrite(QKCatEntry *e, const QKCatRecord *rec) {
    if (!e || !rec || rec->length < 0 || (rec->length > 0 && !rec->buffer) || rec->length > INT32_MAX) return QK_E_INVALIDARG;
    if (e->mode != QKCAT_ENTRY_WRITE || e->folder.empty()) return QKCAT_E_MODE;
    if (e->failed) return QKCAT_E_STORE;
    try {
        const int32_t head[2] = {rec->type, static_cast<int32_t>(rec->length)};
        e->pending.append(reinterpret_cast<const char *>(head), sizeof head);
        if (rec->length) e->pending.append(static_cast<const char *>(rec->buffer), static_cast<size_t>(rec->length));
        if (e->pending.size() >= kPackedRowBytes) {
            e->rows.push_back(std::move(e->pending));
            e->pending.clear();
        }
    } catch (const std::bad_alloc &) {
        e->failed = true;
        return QK_E_NOMEM;
    }
    e->size += rec->length;
    return QK_OK;
}

namespace {

// Replaces entry e's rows and its row of qk$catentry (one member operation).
QKStatus writeEntry(QKCatEntry *e) {
    if (!e->pending.empty()) e->rows.push_back(std::move(e->pending));
    e->pending.clear();
    return memberOp(e->folder, [&](sqlite3 *db) {
        Stmt del(db, "DELETE FROM \"qk$catrecord\" WHERE catalog = ?1 AND name = ?2 AND type = ?3");
        if (!del || del.text(1, e->catalog).text(2, e->name).text(3, e->type).step() != SQLITE_DONE) return QKCAT_E_STORE;
        Stmt ins(db, "INSERT INTO \"qk$catrecord\" (catalog, name, type, seq, rtype, data) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        if (!ins) return QKCAT_E_STORE;
        for (size_t i = 0; i < e->rows.size(); i++) {
            sqlite3_reset(ins.s);
            ins.text(1, e->catalog).text(2, e->name).text(3, e->type);
            sqlite3_bind_int64(ins.s, 4, static_cast<int64_t>(i));
            sqlite3_bind_int64(ins.s, 5, kPackedRow - static_cast<int64_t>(i));
            sqlite3_bind_blob(ins.s, 6, e->rows[i].data(), static_cast<int>(e->rows[i].size()), SQLITE_STATIC);
            if (ins.step() != SQLITE_DONE) return QKCAT_E_STORE;
        }
        Stmt up(db, "INSERT INTO \"qk$catentry\" (catalog, name, type, description, created, updated, size, version)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7) ON CONFLICT (catalog, name, type) DO UPDATE SET"
                    " description = excluded.description, updated = excluded.updated, size = excluded.size,"
                    " version = excluded.version");
        if (!up) return QKCAT_E_STORE;
        up.text(1, e->catalog).text(2, e->name).text(3, e->type).text(4, e->description).text(7, e->version);
        sqlite3_bind_double(up.s, 5, now1960());
        sqlite3_bind_int64(up.s, 6, e->size);
        return up.step() == SQLITE_DONE ? QK_OK : QKCAT_E_STORE;
    });
}

} // namespace

QKStatus catalogEntryClose(QKCatEntry *e, int32_t discard) {
    if (!e) return QK_E_INVALIDARG;
    QKStatus rc = QK_OK;
    if (e->mode == QKCAT_ENTRY_WRITE && !e->folder.empty()) {
        // A discarded entry writes nothing (the entry stays as it was); a
        // record that could not be kept fails the update.
        if (!discard && e->failed) failTxn(e->folder);
        if (!discard) rc = e->failed ? QKCAT_E_STORE : writeEntry(e);
        const QKStatus end = releaseTxn(e->folder, false);
        if (rc == QK_OK && !discard) rc = end;
    }
    if (e->mode == QKCAT_ENTRY_READ && e->read.bytes.capacity() <= kSpareMax &&
        e->read.bytes.capacity() >= tSpareRecords.bytes.capacity())
        std::swap(e->read, tSpareRecords);
    delete e;
    return rc;
}

QKStatus catalogEntryAttr(QKCatEntry *e, int32_t attr, void *out) {
    if (!e || !out) return QK_E_INVALIDARG;
    if (attr == QKCAT_ATTR_SIZE) {
        std::memcpy(out, &e->size, sizeof e->size);
        return QK_OK;
    }
    if (attr == QKCAT_ATTR_VERSION) {
        std::memcpy(out, e->version.c_str(), 5);
        return QK_OK;
    }
    return QK_E_NOTSUPPORTED;
}

QKStatus catalogEntrySetAttr(QKCatEntry *e, int32_t attr, const char *value) {
    if (!e || !value) return QK_E_INVALIDARG;
    if (attr != QKCAT_ATTR_VERSION) return QK_E_NOTSUPPORTED;
    if (e->mode != QKCAT_ENTRY_WRITE) return QKCAT_E_MODE;
    std::string v(value, strnlen(value, 4));
    v.resize(4, ' ');
    e->version = v;
    return QK_OK;
}

QKStatus catalogEntryExists(const QKCatEntryReq *req) {
    std::string name, type;
    if (!entryKey(req, name, type)) return QKCAT_E_BADNAME;
    ReadConn conn(req->catalog->folder, req->catalog->reader);
    if (!conn.db()) return QKCAT_E_NOENTRY;
    Stmt q(conn.db(), "SELECT 1 FROM \"qk$catentry\" WHERE catalog = ?1 AND name = ?2 AND type = ?3");
    const bool found = q && q.text(1, req->catalog->name).text(2, name).text(3, type).step() == SQLITE_ROW;
    return found ? QK_OK : QKCAT_E_NOENTRY;
}

QKStatus catalogEntryDelete(const QKCatEntryReq *req) {
    std::string name, type;
    if (!entryKey(req, name, type)) return QKCAT_E_BADNAME;
    if (req->catalog->mode != QKCAT_OPEN_UPDATE) return QKCAT_E_MODE;
    const std::string &c = req->catalog->name;
    return memberOp(req->catalog->folder, [&](sqlite3 *db) {
        Stmt e(db, "DELETE FROM \"qk$catentry\" WHERE catalog = ?1 AND name = ?2 AND type = ?3");
        Stmt r(db, "DELETE FROM \"qk$catrecord\" WHERE catalog = ?1 AND name = ?2 AND type = ?3");
        if (!e || !r || e.text(1, c).text(2, name).text(3, type).step() != SQLITE_DONE) return QKCAT_E_STORE;
        const bool had = sqlite3_changes(db) > 0;
        if (r.text(1, c).text(2, name).text(3, type).step() != SQLITE_DONE) return QKCAT_E_STORE;
        return had ? QK_OK : QKCAT_E_NOENTRY;
    });
}

namespace {

// Copy (keep = true) or rename, one member operation of the target's update.
QKStatus moveEntry(const QKCatEntryReq *req, QKCatalog *to, const char *toName, int64_t toLen, bool keep) {
    std::string name, type;
    if (!entryKey(req, name, type) || !to || !toName || toLen <= 0) return QKCAT_E_BADNAME;
    const std::string_view tn(toName, static_cast<size_t>(toLen));
    if (!validName(tn)) return QKCAT_E_BADNAME;
    if (to->mode != QKCAT_OPEN_UPDATE || (!keep && req->catalog->mode != QKCAT_OPEN_UPDATE)) return QKCAT_E_MODE;
    if (folderKey(to->folder) != folderKey(req->catalog->folder)) return QK_E_NOTSUPPORTED;  // another library's file
    const std::string target = upper(tn), &from = req->catalog->name, &into = to->name;
    return memberOp(to->folder, [&](sqlite3 *db) -> QKStatus {
        Stmt src(db, "SELECT 1 FROM \"qk$catentry\" WHERE catalog = ?1 AND name = ?2 AND type = ?3");
        Stmt dst(db, "SELECT 1 FROM \"qk$catentry\" WHERE catalog = ?1 AND name = ?2 AND type = ?3");
        if (!src || !dst) return QKCAT_E_STORE;
        const bool hasSource = src.text(1, from).text(2, name).text(3, type).step() == SQLITE_ROW;
        const bool hasTarget = dst.text(1, into).text(2, target).text(3, type).step() == SQLITE_ROW;
        sqlite3_reset(src.s);
        sqlite3_reset(dst.s);
        if (!hasSource) return QKCAT_E_NOENTRY;
        if (hasTarget) return QKCAT_E_EXISTS;
        if (keep) {
            Stmt e(db, "INSERT INTO \"qk$catentry\" SELECT ?4, ?5, type, description, ?6, ?6, size, version"
                       " FROM \"qk$catentry\" WHERE catalog = ?1 AND name = ?2 AND type = ?3");
            Stmt r(db, "INSERT INTO \"qk$catrecord\" SELECT ?4, ?5, type, seq, rtype, data"
                       " FROM \"qk$catrecord\" WHERE catalog = ?1 AND name = ?2 AND type = ?3");
            if (!e || !r) return QKCAT_E_STORE;
            sqlite3_bind_double(e.s, 6, now1960());
            e.text(1, from).text(2, name).text(3, type).text(4, into).text(5, target);
            r.text(1, from).text(2, name).text(3, type).text(4, into).text(5, target);
            return e.step() == SQLITE_DONE && r.step() == SQLITE_DONE ? QK_OK : QKCAT_E_STORE;
        }
        Stmt e(db, "UPDATE \"qk$catentry\" SET name = ?4, updated = ?5 WHERE catalog = ?1 AND name = ?2 AND type = ?3");
        Stmt r(db, "UPDATE \"qk$catrecord\" SET name = ?4 WHERE catalog = ?1 AND name = ?2 AND type = ?3");
        if (!e || !r) return QKCAT_E_STORE;
        sqlite3_bind_double(e.s, 5, now1960());
        e.text(1, from).text(2, name).text(3, type).text(4, target);
        r.text(1, from).text(2, name).text(3, type).text(4, target);
        return e.step() == SQLITE_DONE && r.step() == SQLITE_DONE ? QK_OK : QKCAT_E_STORE;
    });
}

} // namespace

QKStatus catalogEntryCopy(const QKCatEntryReq *req, QKCatalog *to, const char *toName, int64_t toLen) {
    return moveEntry(req, to, toName, toLen, true);
}

QKStatus catalogEntryRename(const QKCatEntryReq *req, const char *toName, int64_t toLen) {
    return moveEntry(req, req ? req->catalog : nullptr, toName, toLen, false);
}

QKStatus catalogListOpen(QKCatalog *cat, const char *type, QKCatList **out) {
    if (!cat || !out) return QK_E_INVALIDARG;
    *out = nullptr;
    std::string t;
    if (!validType(type, t)) return QKCAT_E_BADNAME;
    try {
        auto l = std::make_unique<QKCatList>();
        ReadConn conn(cat->folder, cat->reader);
        if (sqlite3 *db = conn.db()) {
            Stmt q(db, "SELECT name, description, updated, size, version FROM \"qk$catentry\""
                       " WHERE catalog = ?1 AND type = ?2 ORDER BY name");
            if (q) {
                q.text(1, cat->name).text(2, t);
                while (q.step() == SQLITE_ROW) {
                    auto col = [&](int i) {
                        const auto *s = reinterpret_cast<const char *>(sqlite3_column_text(q.s, i));
                        return std::string(s ? s : "");
                    };
                    l->names.push_back(col(0));
                    l->descriptions.push_back(col(1));
                    l->updated.push_back(sqlite3_column_double(q.s, 2));
                    l->sizes.push_back(sqlite3_column_int64(q.s, 3));
                    std::string v = col(4);
                    v.resize(4, ' ');
                    l->versions.push_back(v);
                }
            }
        }
        *out = l.release();
        return QK_OK;
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
}

QKStatus catalogListNext(QKCatList *l, QKCatEntryInfo *info) {
    if (!l || !info) return QK_E_INVALIDARG;
    if (l->next >= l->names.size()) return QKCAT_S_ENDOFLIST;
    const size_t i = l->next++;
    *info = QKCatEntryInfo{};
    info->name = l->names[i].c_str();
    info->nameLen = static_cast<int64_t>(l->names[i].size());
    info->updated = l->updated[i];
    info->description = l->descriptions[i].c_str();
    info->descriptionLen = static_cast<int64_t>(l->descriptions[i].size());
    info->size = l->sizes[i];
    std::memcpy(info->version, l->versions[i].c_str(), 5);
    return QK_OK;
}

QKStatus catalogListClose(QKCatList *l) {
    delete l;
    return QK_OK;
}

namespace {

// One entry's row and records, read whole.
struct EntryCopy {
    std::string description, version;
    int64_t size = 0;
    struct Row {
        int64_t seq;
        int64_t rtype;
        std::string data;
    };
    std::vector<Row> rows;
};

QKStatus readEntryRows(sqlite3 *db, const std::string &cat, const std::string &name, const std::string &type,
                       EntryCopy &out) {
    Stmt q(db, "SELECT description, size, version FROM \"qk$catentry\" WHERE catalog = ?1 AND name = ?2 AND type = ?3");
    if (!q) return QKCAT_E_STORE;
    const int st = q.text(1, cat).text(2, name).text(3, type).step();
    if (st == SQLITE_DONE) return QKCAT_E_NOENTRY;
    if (st != SQLITE_ROW) return QKCAT_E_STORE;
    auto col = [&](int i) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(q.s, i));
        return std::string(t ? t : "");
    };
    out.description = col(0);
    out.size = sqlite3_column_int64(q.s, 1);
    out.version = col(2);
    Stmt r(db, "SELECT seq, rtype, data FROM \"qk$catrecord\" WHERE catalog = ?1 AND name = ?2 AND type = ?3 ORDER BY seq");
    if (!r) return QKCAT_E_STORE;
    r.text(1, cat).text(2, name).text(3, type);
    int step;
    while ((step = r.step()) == SQLITE_ROW) {
        const auto *b = static_cast<const char *>(sqlite3_column_blob(r.s, 2));
        const int n = sqlite3_column_bytes(r.s, 2);
        out.rows.push_back({sqlite3_column_int64(r.s, 0), sqlite3_column_int64(r.s, 1),
                            b && n > 0 ? std::string(b, static_cast<size_t>(n)) : std::string()});
    }
    return step == SQLITE_DONE ? QK_OK : QKCAT_E_STORE;
}

bool deleteEntryRows(sqlite3 *db, const std::string &cat, const std::string &name, const std::string &type) {
    Stmt e(db, "DELETE FROM \"qk$catentry\" WHERE catalog = ?1 AND name = ?2 AND type = ?3");
    Stmt r(db, "DELETE FROM \"qk$catrecord\" WHERE catalog = ?1 AND name = ?2 AND type = ?3");
    return e && r && e.text(1, cat).text(2, name).text(3, type).step() == SQLITE_DONE &&
           r.text(1, cat).text(2, name).text(3, type).step() == SQLITE_DONE;
}

bool insertEntryRows(sqlite3 *db, const std::string &cat, const std::string &name, const std::string &type,
                     const EntryCopy &c) {
    Stmt e(db, "INSERT INTO \"qk$catentry\" (catalog, name, type, description, created, updated, size, version)"
               " VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7)");
    if (!e) return false;
    e.text(1, cat).text(2, name).text(3, type).text(4, c.description).text(7, c.version);
    sqlite3_bind_double(e.s, 5, now1960());
    sqlite3_bind_int64(e.s, 6, c.size);
    if (e.step() != SQLITE_DONE) return false;
    for (const auto &row : c.rows) {
        Stmt r(db, "INSERT INTO \"qk$catrecord\" (catalog, name, type, seq, rtype, data) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        if (!r) return false;
        r.text(1, cat).text(2, name).text(3, type);
        sqlite3_bind_int64(r.s, 4, row.seq);
        sqlite3_bind_int64(r.s, 5, row.rtype);
        sqlite3_bind_blob(r.s, 6, row.data.data(), static_cast<int>(row.data.size()), SQLITE_STATIC);
        if (r.step() != SQLITE_DONE) return false;
    }
    return true;
}

bool entryExistsIn(sqlite3 *db, const std::string &cat, const std::string &name, const std::string &type) {
    Stmt q(db, "SELECT 1 FROM \"qk$catentry\" WHERE catalog = ?1 AND name = ?2 AND type = ?3");
    return q && q.text(1, cat).text(2, name).text(3, type).step() == SQLITE_ROW;
}

} // namespace

QKStatus catalogMemberCopy(const QKCatEntryReq *src, const QKCatEntryReq *dst) {
    std::string name, type, toName, toType;
    if (!entryKey(src, name, type) || !entryKey(dst, toName, toType)) return QKCAT_E_BADNAME;
    QKCatalog *to = dst->catalog;
    if (to->mode != QKCAT_OPEN_UPDATE) return QKCAT_E_MODE;
    const bool sameFile = folderKey(src->catalog->folder) == folderKey(to->folder);
    try {
        // Another library's entry is read before the member operation (its
        // file has a connection of its own); one of the same file inside
        // it, so that it sees what the update has done already.
        EntryCopy c;
        if (!sameFile) {
            ReadConn conn(src->catalog->folder, src->catalog->reader);
            if (!conn.db()) return QKCAT_E_NOENTRY;
            if (const QKStatus rc = readEntryRows(conn.db(), src->catalog->name, name, type, c); rc != QK_OK)
                return rc;
        }
        return memberOp(to->folder, [&](sqlite3 *db) -> QKStatus {
            if (sameFile)
                if (const QKStatus rc = readEntryRows(db, src->catalog->name, name, type, c); rc != QK_OK) return rc;
            if (entryExistsIn(db, to->name, toName, toType)) {
                if (dst->mode != QKCAT_COPY_REPLACE) return QKCAT_E_EXISTS;
                if (!deleteEntryRows(db, to->name, toName, toType)) return QKCAT_E_STORE;
            }
            return insertEntryRows(db, to->name, toName, toType, c) ? QK_OK : QKCAT_E_STORE;
        });
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
}

QKStatus catalogMemberRename(const QKCatEntryReq *from, const QKCatEntryReq *to) {
    std::string name, type, toName, toType;
    if (!entryKey(from, name, type) || !entryKey(to, toName, toType)) return QKCAT_E_BADNAME;
    QKCatalog *cat = from->catalog;
    if (cat->mode != QKCAT_OPEN_UPDATE || to->catalog != cat) return QKCAT_E_MODE;
    return memberOp(cat->folder, [&](sqlite3 *db) -> QKStatus {
        if (!entryExistsIn(db, cat->name, name, type)) return QKCAT_E_NOENTRY;
        if (entryExistsIn(db, cat->name, toName, toType)) return QKCAT_E_EXISTS;
        Stmt e(db, "UPDATE \"qk$catentry\" SET name = ?4, type = ?5, updated = ?6 WHERE catalog = ?1 AND name = ?2 AND type = ?3");
        Stmt r(db, "UPDATE \"qk$catrecord\" SET name = ?4, type = ?5 WHERE catalog = ?1 AND name = ?2 AND type = ?3");
        if (!e || !r) return QKCAT_E_STORE;
        sqlite3_bind_double(e.s, 6, now1960());
        e.text(1, cat->name).text(2, name).text(3, type).text(4, toName).text(5, toType);
        r.text(1, cat->name).text(2, name).text(3, type).text(4, toName).text(5, toType);
        return e.step() == SQLITE_DONE && r.step() == SQLITE_DONE ? QK_OK : QKCAT_E_STORE;
    });
}

namespace {

// The slots as modules call them: the catalog open resolves the libref.
QKStatus openSlot(const QKCatOpenReq *req, QKCatalog **out) {
    if (!req || !out) return QK_E_INVALIDARG;
    ProcState *ps = procActive();
    if (!ps) return QKPROC_E_NOSTEP;
    std::string ref = req->libref ? req->libref : "";
    while (!ref.empty() && ref.back() == ' ') ref.pop_back();
    const std::string folder = procLibraryFolder(ps, ref.empty() ? "WORK" : ref.c_str());
    if (folder.empty()) return QKPROC_E_NOLIBRARY;
    return catalogOpenFolder(folder, req->catalog, req->catalogLen, req->mode, out);
}
QKStatus closeSlot(QKCatalog *cat, int32_t option) { return catalogClose(cat, option); }
QKStatus entryOpenSlot(const QKCatEntryReq *req, QKCatEntry **out) { return catalogEntryOpen(req, out); }
QKStatus readSlot(QKCatEntry *e, QKCatRecord *rec) { return catalogRecordRead(e, rec); }
QKStatus writeSlot(QKCatEntry *e, const QKCatRecord *rec) { return catalogRecordWrite(e, rec); }
QKStatus entryCloseSlot(QKCatEntry *e, int32_t discard) { return catalogEntryClose(e, discard); }
QKStatus attrSlot(void *, QKCatEntry *e, int32_t attr, void *out) { return catalogEntryAttr(e, attr, out); }
QKStatus setAttrSlot(void *, QKCatEntry *e, int32_t attr, const char *v) { return catalogEntrySetAttr(e, attr, v); }
QKStatus existsSlot(const QKCatEntryReq *req, int32_t) { return catalogEntryExists(req); }
QKStatus deleteSlot(const QKCatEntryReq *req, int32_t) { return catalogEntryDelete(req); }
QKStatus listOpenSlot(QKCatalog *cat, const char *type, int32_t, QKCatList **out) { return catalogListOpen(cat, type, out); }
QKStatus listNextSlot(QKCatList *l, QKCatEntryInfo *info, void *) { return catalogListNext(l, info); }
QKStatus listCloseSlot(QKCatList *l) { return catalogListClose(l); }
QKStatus memberCopySlot(const QKCatEntryReq *src, const QKCatEntryReq *dst) { return catalogMemberCopy(src, dst); }
QKStatus memberRenameSlot(const QKCatEntryReq *from, const QKCatEntryReq *to, int32_t) {
    return catalogMemberRename(from, to);
}

// 240/52: the catalog of an 8-character libref field and a counted name,
// or null when it cannot be opened (a name past 32 characters included).
QKCatalog *openNamedSlot(const char *libref8, const QKCatCountedName *catalog, int32_t mode, void *) {
    if (!libref8 || !catalog || catalog->length == 0 || catalog->length > sizeof catalog->text) return nullptr;
    char ref[9] = {};
    std::memcpy(ref, libref8, 8);
    QKCatOpenReq req{ref, catalog->text, static_cast<int64_t>(catalog->length), mode, 0};
    QKCatalog *cat = nullptr;
    return openSlot(&req, &cat) == QK_OK ? cat : nullptr;
}

} // namespace

const std::vector<SlotEntry> &procCatalogEntries() {
    static const std::vector<SlotEntry> e = {
        slot(48, 142, openSlot),     slot(48, 35, closeSlot),     slot(48, 132, entryOpenSlot),
        slot(48, 134, readSlot),     slot(48, 139, writeSlot),    slot(48, 37, entryCloseSlot),
        slot(48, 129, attrSlot),     slot(48, 136, setAttrSlot),  slot(48, 128, existsSlot),
        slot(48, 127, deleteSlot),   slot(48, 120, listOpenSlot), slot(48, 122, listNextSlot),
        slot(48, 36, listCloseSlot), slot(48, 126, memberCopySlot), slot(48, 135, memberRenameSlot),
        slot(240, 52, openNamedSlot),
    };
    return e;
}

} // namespace qkk
