// qkedcm.cpp - the data-connection extension "qkedcm": ODBC-shaped handles
// over one SQLite database file per library folder (contract in qkedcm.h).
//
// A connection opens the folder's database: read-only connections with
// SQLITE_OPEN_READONLY (a folder without the file gets an empty in-memory
// database, so every table is simply missing), write connections with a
// transaction begun at their first change (BEGIN IMMEDIATE: a second writer
// waits for the first up to the busy timeout, never interleaves), ended by
// endTran, after which the next change begins the next one, or committed
// at disconnect.  Statements are SQLite statements; the service adds what
// SQLite does not keep itself: bit-exact doubles (edcmvalue.cpp), blank
// padding of characters, row order, and the labels and formats of columns
// in the side table kSideTable.
#include "qkedcm.h"
#include "kernel/ext/extheader.h"
#include "kernel/ext/qkedcm/edcmreaders.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <pthread.h>
#include <set>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "kernel/ext/qkedcm/edcmaffinity.h"
#include "kernel/ext/qkedcm/edcmcreate.h"
#include "kernel/ext/qkedcm/edcmopen.h"
#include "kernel/ext/qkedcm/edcmvalue.h"
#include "kernel/kpriv.h"
#include "qkutf8char.h"
#include "qkwidepath.h"

struct QKEdcmHandle {
    int kind; // kEnv, kDbc, kStmt
};

namespace {

constexpr int kEnv = 1, kDbc = 2, kStmt = 3;
// Labels and formats of the data sets' columns.  "$" cannot occur in a
// data-set name, so the table never meets one.
constexpr const char kSideTable[] = "\"qk$columns\"";

struct Extension {
    QKEdcmInterface iface; // first: the record handed to clients
    QKHandle *kernel;
};

struct Env {
    QKEdcmHandle hdr{kEnv};
    Extension *ext;
};

struct ColumnInfo {
    std::string name;
    int sqltype = 0;
    int size = 0;
    int64_t offset = 0;
    bool foreign = false; // a column of a table another tool made, read by its type affinity
};

// A query of a write connection, kept prepared and described after its
// statement handle let it go: the next handle that prepares the same text
// on the connection takes it while the database's schema version is the
// one it was described under.  A data set opened again and again through
// one connection that stays connected (a step's array writes) is then
// described once, not at every open.
struct Parked {
    sqlite3_stmt *st = nullptr;
    int version = 0;
    std::string table;
    std::vector<ColumnInfo> cols;
};
constexpr size_t kParkedMax = 8;

struct Dbc {
    QKEdcmHandle hdr{kDbc};
    Env *env;
    sqlite3 *db = nullptr;
    bool readOnly = false;
    bool inTxn = false;
    bool hasPath = false;
    bool countedReader = false; // counted in readersOf while connected
    pthread_t thread{};         // that connected: a lent connection serves only it
    bool beginPending = false;  // a writer begins its transaction at its first change
    // SQLite rolled the writer's transaction back itself after a failed
    // statement (a full disk, an I/O error, no memory): every change is
    // refused until the transaction ends, and it ends as not kept.
    bool aborted = false;
    std::set<std::string> written; // tables a writer's statements change (upper case)
    std::set<std::string> reserved; // tables the queries lent to this writer read: it may not change them
    std::set<std::string> *reads = nullptr; // while a query is prepared: the tables it reads
    std::set<std::string> *writes = nullptr; // while a statement is prepared: the tables it changes
    std::u32string path;   // as given
    std::string folder;    // canonical, after connect
    QKJournal *jnl = nullptr;
    std::map<std::string, Parked> parked; // a writer's queries, by text
    sqlite3_stmt *versionQuery = nullptr; // PRAGMA schema_version, once prepared
    sqlite3_stmt *sideQuery = nullptr;    // a column's label and format, once prepared
    int schemaSeen = -1;   // the schema version the connection's own copy of the schema has
};

struct ColumnBind {
    int ctype = 0;
    void *target = nullptr;
    int64_t len = 0;
};

struct ParamBind {
    int ctype = 0;
    void *value = nullptr;
    int64_t buflen = 0;
    int64_t *lenind = nullptr;
};

struct Stmt {
    QKEdcmHandle hdr{kStmt};
    Dbc *dbc;
    sqlite3_stmt *st = nullptr;
    bool isCreate = false;
    qkedcm::CreateSpec create;
    bool cursorOpen = false;
    int64_t rowsRead = 0; // rows the open cursor fetched, the current one included
    std::string table; // the table a query reads, for labels and formats
    std::string sql;   // a query's text as prepared
    std::set<std::string> reads; // the tables the query reads (upper case)
    bool stepped = false; // rows were asked for since the query was prepared
    sqlite3 *lender = nullptr; // the writer's connection the query runs on, when lent
    std::set<std::string> writes; // the tables a statement changes (upper case)
    std::vector<ColumnInfo> cols;
    std::vector<ColumnBind> binds;
    std::vector<ParamBind> params;
    std::string parkAs;   // a writer's query: its text, to be parked when let go
    int version = 0;      // the schema version it was described under
    int64_t changes = -1; // rows the last statement run inserted, updated or deleted; -1 for a query
    bool verify = false;  // a parked query taken without a look at the schema: looked at with its first row
    bool firstRowSchema = false; // statement attribute QKEDCM_ATTR_FIRSTROW_SCHEMA
    bool textUtf8 = false;       // statement attribute QKEDCM_ATTR_TEXT_UTF8
    // The statement a write left reset; a cursor (the only other path that
    // steps a statement) forgets it.  Each row of a prepared INSERT then
    // resets its statement once, not twice.
    sqlite3_stmt *leftReset = nullptr;
};

template <class T> T *as(QKEdcmHandle *h, int kind) {
    return h && h->kind == kind ? reinterpret_cast<T *>(h) : nullptr;
}

// An "ERROR: " line on the connection's journal.
void report(Dbc *d, const std::string &text) {
    if (d && d->jnl) qkk::jnlWrite(d->jnl, QK_LVL_ERROR, "%1z%hs", text.c_str());
}

std::string libraryName(Dbc *d) { return d->folder.empty() ? std::string("(none)") : d->folder; }

// What SQLite's own check finds first in a file that reported damage: the
// first line of PRAGMA quick_check (at most 200 bytes), or empty when the
// check cannot run or finds nothing.
std::string quickCheck(sqlite3 *db) {
    std::string found;
    sqlite3_stmt *q = nullptr;
    if (!db || sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &q, nullptr) != SQLITE_OK) return found;
    if (sqlite3_step(q) == SQLITE_ROW) {
        const unsigned char *t = sqlite3_column_text(q, 0);
        if (t) found.assign(reinterpret_cast<const char *>(t), strnlen(reinterpret_cast<const char *>(t), 200));
    }
    sqlite3_finalize(q);
    // One line: the check's heading of the database goes, line breaks become blanks.
    const std::string heading = "*** in database main ***";
    if (found.compare(0, heading.size(), heading) == 0) found.erase(0, heading.size());
    for (char &c : found)
        if (c == '\n' || c == '\r') c = ' ';
    while (!found.empty() && found.front() == ' ') found.erase(0, 1);
    return found == "ok" ? std::string() : found;
}

// Maps an SQLite failure to a status; every failure but a missing table is
// reported.
QKStatus fail(Dbc *d, int rc, const char *doing) {
    const char *msg = d->db ? sqlite3_errmsg(d->db) : sqlite3_errstr(rc);
    int prim = rc & 0xFF;
    if (prim == SQLITE_ERROR && msg && std::strncmp(msg, "no such table", 13) == 0) return QKEDCM_E_NOTABLE;
    QKStatus st = QKEDCM_E_SQL;
    std::string text;
    switch (prim) {
    case SQLITE_NOTADB:
        st = QKEDCM_E_NOTADB;
        text = "The library file " + libraryName(d) + "/" QKEDCM_LIBRARY_FILE " is not a database this library can read.";
        break;
    case SQLITE_CORRUPT: {
        // A database whose pages SQLite found damaged: its own check says
        // where, so the message points at what to repair.
        st = QKEDCM_E_NOTADB;
        const std::string found = quickCheck(d->db);
        text = "The library file " + libraryName(d) + "/" QKEDCM_LIBRARY_FILE " is damaged" +
               (found.empty() ? std::string(".") : " (SQLite's quick check: " + found + ").");
        break;
    }
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        st = QKEDCM_E_BUSY;
        text = "The library " + libraryName(d) + " is locked by another process (waited " +
               std::to_string(qkedcm::kBusyTimeoutMs / 1000) + " seconds).";
        break;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        st = QKEDCM_E_OPEN;
        text = "The library file " + libraryName(d) + "/" QKEDCM_LIBRARY_FILE " cannot be opened: " + msg + ".";
        break;
    case SQLITE_READONLY:
        if (qkedcm::isHotJournal(rc)) {
            st = QKEDCM_E_OPEN;
            text = "The library " + libraryName(d) + " cannot be read: " + qkedcm::failureCause(d->db, rc) + ".";
            break;
        }
        [[fallthrough]];
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
        st = QKEDCM_E_IO;
        text = std::string("The library ") + libraryName(d) + " refused to " + doing + ": " +
               (qkedcm::isDiskFull(d->db, rc) ? "the disk is full" : msg) + ".";
        break;
    default:
        text = std::string("The library ") + libraryName(d) + " refused to " + doing + ": " + msg + ".";
        break;
    }
    report(d, text);
    return st;
}

// After a failed statement of a writer.  On some failures SQLite rolls
// the whole transaction back by itself and the connection returns to
// autocommit: a later statement would then commit its change on its own,
// behind the rows already gone.  Such a writer is marked aborted.
void noteFailure(Dbc *d) {
    if (d->inTxn && sqlite3_get_autocommit(d->db)) {
        d->inTxn = false;
        d->aborted = true;
    }
}

// A change asked of a writer whose transaction SQLite rolled back: refused
// without another message (the failure that ended it was reported).
bool refusedAfterAbort(Dbc *d) { return d->aborted; }

QKStatus allocEnv(void *self, QKEdcmHandle **out) {
    if (!self || !out) return QK_E_INVALIDARG;
    auto *e = new (std::nothrow) Env;
    if (!e) return QK_E_NOMEM;
    e->ext = static_cast<Extension *>(self);
    *out = &e->hdr;
    return QK_OK;
}

QKStatus allocConnect(QKEdcmHandle *env, QKEdcmHandle **out) {
    Env *e = as<Env>(env, kEnv);
    if (!e || !out) return QK_E_INVALIDARG;
    auto *d = new (std::nothrow) Dbc;
    if (!d) return QK_E_NOMEM;
    d->env = e;
    *out = &d->hdr;
    return QK_OK;
}

QKStatus allocStmt(QKEdcmHandle *dbc, QKEdcmHandle **out) {
    Dbc *d = as<Dbc>(dbc, kDbc);
    if (!d || !out) return QK_E_INVALIDARG;
    if (!d->db) return QKEDCM_E_SEQUENCE;
    auto *s = new (std::nothrow) Stmt;
    if (!s) return QK_E_NOMEM;
    s->dbc = d;
    *out = &s->hdr;
    return QK_OK;
}

// Read connections of this process open on a library file, by folder.  A
// writer that starts while one is reading keeps its changed pages in memory
// until it commits: were it to spill them into the file mid-transaction it
// would need the file's exclusive lock, which the reader holds off for as
// long as it reads (a step's DATA= beside its OUT=), and every spill would
// wait out the busy timeout.  Other writers spill as usual, so that what
// they write needs no more memory than the page cache.
//
// A query of a reader that has read no row yet does better when a writer
// of the same folder and thread begins beside it and changes none of the
// tables the query reads: the query is lent to the writer, that is, it runs
// on the writer's connection (one connection and one transaction, as a
// program written against SQLite itself would read and write), and the
// writer spills as usual.  A writer begins its transaction at its first
// change, when the tables it changes are known; it lends when every query
// of the folder can be lent, and then reserves the tables they read: its
// statements that change one of them are refused.  A writer that
// disconnects commits but keeps its connection open until the last lent
// query is finalized.  A reader that starts after the writer began is not
// covered: the writer may hold the file until it commits.
std::mutex readersLock;
std::map<std::string, int> readersOf;                // readers connected, by folder
std::map<std::string, std::set<Stmt *>> queriesOf;   // their prepared queries, by folder
std::map<std::string, std::vector<Dbc *>> writersOf; // writers that lend, by folder
struct Lending {
    int queries = 0;
    bool closing = false; // its writer disconnected
};
std::map<sqlite3 *, Lending> lendings;

std::string upper(const char *t) {
    std::string u = t ? t : "";
    for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// The authorizer of every connection: a query being prepared collects the
// tables it reads; a writer's statement records the tables it changes and
// is refused for a table a lent query reads.
int authorize(void *self, int action, const char *a1, const char *a2, const char *, const char *) {
    auto *d = static_cast<Dbc *>(self);
    const char *table = nullptr;
    switch (action) {
    case SQLITE_READ:
        if (d->reads && a1) d->reads->insert(upper(a1));
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
        table = a1;
        break;
    case SQLITE_ALTER_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_DROP_INDEX:
        table = a2;
        break;
    default:
        return SQLITE_OK;
    }
    if (!table || d->readOnly) return SQLITE_OK;
    const std::string t = upper(table);
    if (d->reserved.count(t)) return SQLITE_DENY;
    d->written.insert(t);
    if (d->writes) d->writes->insert(t);
    return SQLITE_OK;
}

} // namespace

bool qkedcm::readersOpen(const std::string &folder) {
    std::lock_guard<std::mutex> hold(readersLock);
    auto r = readersOf.find(folder);
    return r != readersOf.end() && r->second > 0;
}

namespace {

void countReader(Dbc *d, int delta) {
    std::lock_guard<std::mutex> hold(readersLock);
    int &n = readersOf[d->folder];
    n += delta;
    if (n <= 0) readersOf.erase(d->folder);
    d->countedReader = delta > 0;
}


// Gives back a lent query's hold on the writer's connection; the last one
// closes a connection whose writer has gone.
void endLoan(Stmt *s) {
    if (!s->lender) return;
    sqlite3 *db = s->lender;
    s->lender = nullptr;
    bool close = false;
    {
        std::lock_guard<std::mutex> hold(readersLock);
        auto it = lendings.find(db);
        if (it != lendings.end() && --it->second.queries <= 0) {
            close = it->second.closing;
            lendings.erase(it);
        }
    }
    if (close) sqlite3_close_v2(db);
}

// The schema version of the connection's database (its own uncommitted
// changes included); false when it cannot be read.
bool schemaVersion(Dbc *d, int *version) {
    if (!d->versionQuery &&
        sqlite3_prepare_v2(d->db, "PRAGMA schema_version", -1, &d->versionQuery, nullptr) != SQLITE_OK)
        return false;
    const bool ok = sqlite3_step(d->versionQuery) == SQLITE_ROW;
    if (ok) *version = sqlite3_column_int(d->versionQuery, 0);
    sqlite3_reset(d->versionQuery);
    return ok;
}

// The schema version, with the connection's copy of the schema brought up
// to it: SQLite prepares against the copy it read last and would describe
// a table another connection changed since as it was (it notices only when
// the statement runs).  A read of the schema table reloads a copy whose
// version is behind.  False when the version cannot be read.
bool currentSchema(Dbc *d, int *version) {
    if (!schemaVersion(d, version)) return false;
    if (*version == d->schemaSeen) return true;
    if (sqlite3_exec(d->db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    d->schemaSeen = *version;
    return true;
}

void finalizeParked(Dbc *d) {
    for (auto &[text, p] : d->parked) sqlite3_finalize(p.st);
    d->parked.clear();
    if (d->versionQuery) sqlite3_finalize(d->versionQuery);
    d->versionQuery = nullptr;
    if (d->sideQuery) sqlite3_finalize(d->sideQuery);
    d->sideQuery = nullptr;
}

void resetStmt(Stmt *s) {
    Dbc *d = s->dbc;
    if (s->st && !s->parkAs.empty() && d->db && !s->lender) {
        sqlite3_reset(s->st);
        auto old = d->parked.find(s->parkAs);
        if (old != d->parked.end()) {
            sqlite3_finalize(old->second.st);
            d->parked.erase(old);
        }
        if (d->parked.size() >= kParkedMax) {
            sqlite3_finalize(d->parked.begin()->second.st);
            d->parked.erase(d->parked.begin());
        }
        d->parked[s->parkAs] = Parked{s->st, s->version, std::move(s->table), std::move(s->cols)};
        s->st = nullptr;
    }
    s->parkAs.clear();
    if (s->st) sqlite3_finalize(s->st);
    s->st = nullptr;
    endLoan(s);
    if (!s->sql.empty()) {
        std::lock_guard<std::mutex> hold(readersLock);
        auto q = queriesOf.find(s->dbc->folder);
        if (q != queriesOf.end()) {
            q->second.erase(s);
            if (q->second.empty()) queriesOf.erase(q);
        }
    }
    s->isCreate = false;
    s->cursorOpen = false;
    s->leftReset = nullptr;
    s->stepped = false;
    s->changes = -1;
    s->verify = false;
    s->table.clear();
    s->sql.clear();
    s->reads.clear();
    s->writes.clear();
    s->cols.clear();
    s->binds.clear();
    s->params.clear();
}

QKStatus bindParams(Stmt *s);

// At a query's first row: runs it on the connection of a writer that
// lends (see above), when there is one that reserved its tables.
void lendWriter(Stmt *s) {
    Dbc *d = s->dbc;
    if (!d->readOnly || d->folder.empty() || s->reads.empty() || s->sql.empty()) return;
    Dbc *w = nullptr;
    {
        std::lock_guard<std::mutex> hold(readersLock);
        auto it = writersOf.find(d->folder);
        if (it == writersOf.end()) return;
        for (Dbc *c : it->second) {
            if (!c->db || !c->inTxn || !pthread_equal(c->thread, pthread_self())) continue;
            bool reserved = true;
            for (const std::string &t : s->reads) reserved = reserved && c->reserved.count(t) != 0;
            if (reserved) {
                w = c;
                break;
            }
        }
    }
    if (!w) return;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(w->db, s->sql.c_str(), static_cast<int>(s->sql.size()), &st, nullptr) != SQLITE_OK || !st) {
        sqlite3_finalize(st);
        return;
    }
    sqlite3_stmt *own = s->st;
    s->st = st;
    if (bindParams(s) != QK_OK) {
        sqlite3_finalize(st);
        s->st = own;
        return;
    }
    sqlite3_finalize(own);
    std::lock_guard<std::mutex> hold(readersLock);
    lendings[w->db].queries++;
    s->lender = w->db;
}

// A writer's transaction, begun before its first change to the tables
// given: it lends when every query of the folder is of this thread, has
// read no row and reads none of those tables; otherwise, with readers of
// the folder open, it keeps its pages in memory.
QKStatus beginWriting(Dbc *d, const std::set<std::string> &tables) {
    if (!d->beginPending) return QK_OK;
    d->beginPending = false;
    bool lend = true, readers = false;
    std::set<std::string> reserve;
    {
        std::lock_guard<std::mutex> hold(readersLock);
        auto r = readersOf.find(d->folder);
        readers = r != readersOf.end() && r->second > 0;
        auto q = queriesOf.find(d->folder);
        if (q == queriesOf.end()) lend = false;
        else
            for (Stmt *s : q->second) {
                lend = lend && !s->stepped && pthread_equal(s->dbc->thread, pthread_self());
                for (const std::string &t : s->reads) {
                    lend = lend && !tables.count(t) && !d->written.count(t);
                    reserve.insert(t);
                }
            }
    }
    if (readers && !lend) sqlite3_exec(d->db, "PRAGMA cache_spill = OFF", nullptr, nullptr, nullptr);
    const int rc = sqlite3_exec(d->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(d, rc, "begin writing");
    d->inTxn = true;
    if (lend) {
        // A query lent in an earlier transaction of the connection may
        // still read: what it reserved stays reserved until disconnect.
        d->reserved.insert(reserve.begin(), reserve.end());
        std::lock_guard<std::mutex> hold(readersLock);
        writersOf[d->folder].push_back(d);
    }
    return QK_OK;
}

QKStatus disconnect(QKEdcmHandle *dbc) {
    Dbc *d = as<Dbc>(dbc, kDbc);
    if (!d) return QK_E_INVALIDARG;
    if (!d->db) return QK_OK;
    QKStatus st = d->aborted ? QKEDCM_E_IO : QK_OK;
    d->aborted = false;
    if (d->inTxn) {
        int rc = sqlite3_exec(d->db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            st = fail(d, rc, "keep the rows written");
            sqlite3_exec(d->db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        d->inTxn = false;
    }
    bool lent = false;
    {
        std::lock_guard<std::mutex> hold(readersLock);
        auto w = writersOf.find(d->folder);
        if (w != writersOf.end()) {
            std::erase(w->second, d);
            if (w->second.empty()) writersOf.erase(w);
        }
        auto l = lendings.find(d->db);
        if (l != lendings.end()) lent = l->second.closing = true;
    }
    finalizeParked(d);
    // A connection that lent a query stays open until the query is finalized.
    if (!lent) sqlite3_close_v2(d->db);
    d->db = nullptr;
    if (d->countedReader) countReader(d, -1);
    return st;
}

QKStatus freeHandle(QKEdcmHandle *h) {
    if (!h) return QK_E_INVALIDARG;
    switch (h->kind) {
    case kEnv:
        delete reinterpret_cast<Env *>(h);
        return QK_OK;
    case kDbc: {
        QKStatus st = disconnect(h);
        delete reinterpret_cast<Dbc *>(h);
        return st;
    }
    case kStmt: {
        Stmt *s = reinterpret_cast<Stmt *>(h);
        resetStmt(s);
        delete s;
        return QK_OK;
    }
    default:
        return QK_E_INVALIDARG;
    }
}

QKStatus setConnectAttr(QKEdcmHandle *dbc, int32_t attr, const void *value, int64_t len) {
    Dbc *d = as<Dbc>(dbc, kDbc);
    if (!d) return QK_E_INVALIDARG;
    switch (attr) {
    case QKEDCM_ATTR_ACCESS_MODE:
        if (d->db) return QKEDCM_E_SEQUENCE;
        d->readOnly = reinterpret_cast<uintptr_t>(value) == 1;
        return QK_OK;
    case QKEDCM_ATTR_CATALOG:
        return QK_OK;
    case QKEDCM_ATTR_JOURNAL:
        d->jnl = static_cast<QKJournal *>(const_cast<void *>(value));
        return QK_OK;
    case QKEDCM_ATTR_PATH:
        if (d->db) return QKEDCM_E_SEQUENCE;
        if (!value || len <= 0 || len > PATH_MAX) return QK_E_INVALIDARG;
        d->path.assign(static_cast<const QKChar *>(value), static_cast<size_t>(len));
        if (d->path.find(U'\0') != std::u32string::npos) return QK_E_INVALIDARG;
        d->hasPath = true;
        return QK_OK;
    default:
        return QK_E_NOTSUPPORTED;
    }
}

QKStatus connect(QKEdcmHandle *dbc, const QKChar *text, size_t len) {
    Dbc *d = as<Dbc>(dbc, kDbc);
    if (!d || !text || len == 0) return QK_E_INVALIDARG;
    if (d->db) return QKEDCM_E_SEQUENCE;
    if (!d->hasPath) {
        report(d, "A data connection was asked for without a library folder.");
        return QKEDCM_E_OPEN;
    }
    std::string given = qkWideToPath(d->path.data(), d->path.size());
    char canon[PATH_MAX];
    struct stat sb;
    if (!realpath(given.c_str(), canon) || stat(canon, &sb) != 0) {
        report(d, "The library folder " + qkk::toUtf8(d->path.data(), d->path.size()) + " cannot be opened: " +
                      std::strerror(errno) + ".");
        return QKEDCM_E_OPEN;
    }
    if (!S_ISDIR(sb.st_mode)) {
        report(d, "The library folder " + given + " cannot be opened: it is not a folder.");
        return QKEDCM_E_OPEN;
    }
    d->folder = canon;
    if (!qkk::folderAllowed(d->env->ext->kernel, d->jnl, d->folder)) return QKEDCM_E_OPEN;
    std::string file = d->folder + "/" QKEDCM_LIBRARY_FILE;
    int flags = SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
    const char *name = file.c_str();
    if (d->readOnly) {
        struct stat fb;
        if (lstat(file.c_str(), &fb) != 0 && errno == ENOENT) {
            // Nothing stored here yet: every table is missing.
            name = ":memory:";
            flags |= SQLITE_OPEN_READWRITE;
        } else {
            flags |= SQLITE_OPEN_READONLY;
        }
    } else {
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    }
    int rc = qkedcm::openFile(name, flags, &d->db);
    if (rc != SQLITE_OK) {
        QKStatus st = fail(d, rc, "open");
        return st == QKEDCM_E_NOTABLE ? QKEDCM_E_OPEN : st;
    }
    sqlite3_extended_result_codes(d->db, 1);
    sqlite3_set_authorizer(d->db, authorize, d);
    d->thread = pthread_self();
    d->written.clear();
    d->schemaSeen = -1;
    if (d->readOnly && name != std::string_view(":memory:")) countReader(d, 1);
    if (!d->readOnly) {
        // The transaction begins at the first change; a file that is no
        // database is refused now.
        rc = sqlite3_exec(d->db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            QKStatus st = fail(d, rc, "begin writing");
            sqlite3_close_v2(d->db);
            d->db = nullptr;
            return st;
        }
        d->beginPending = true;
    }
    return QK_OK;
}

QKStatus endTran(QKEdcmHandle *dbc, int how) {
    Dbc *d = as<Dbc>(dbc, kDbc);
    if (!d || (how != QKEDCM_COMMIT && how != QKEDCM_ROLLBACK)) return QK_E_INVALIDARG;
    if (!d->db) return QK_OK;
    // The writer's next change begins its next transaction.
    d->beginPending = !d->readOnly;
    if (d->aborted) {
        // Rolled back already: what was written is not kept.
        d->aborted = false;
        return how == QKEDCM_COMMIT ? QKEDCM_E_IO : QK_OK;
    }
    if (!d->inTxn) return QK_OK;
    d->inTxn = false;
    if (how == QKEDCM_ROLLBACK) {
        sqlite3_exec(d->db, "ROLLBACK", nullptr, nullptr, nullptr);
        return QK_OK;
    }
    int rc = sqlite3_exec(d->db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return QK_OK;
    QKStatus st = fail(d, rc, "keep the rows written");
    sqlite3_exec(d->db, "ROLLBACK", nullptr, nullptr, nullptr);
    return st;
}

QKStatus setStmtAttr(QKEdcmHandle *stmt, int32_t attr, const void *value, int64_t) {
    Stmt *s = as<Stmt>(stmt, kStmt);
    if (!s) return QK_E_INVALIDARG;
    if (attr == QKEDCM_ATTR_FIRSTROW_SCHEMA) {
        s->firstRowSchema = value != nullptr;
        return QK_OK;
    }
    if (attr == QKEDCM_ATTR_TEXT_UTF8) {
        s->textUtf8 = value != nullptr;
        return QK_OK;
    }
    return attr == 20023 || attr == 20115 || attr == 20301 ? QK_OK : QK_E_NOTSUPPORTED;
}

bool startsWithWord(const std::string &s, const char *word) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) i++;
    size_t n = std::strlen(word);
    return s.size() - i >= n && strncasecmp(s.c_str() + i, word, n) == 0 &&
           (s.size() - i == n || !std::isalnum(static_cast<unsigned char>(s[i + n])));
}

bool containsWords(const std::string &s, const char *words) {
    std::string up;
    for (char c : s) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up.find(words) != std::string::npos;
}

// Column i of a query's result as a message names it: its name, the data
// set it comes from when it comes from one, and the library.
// A column a view computes comes from no table: the view is named.
std::string viewNamed(Dbc *d, const std::string &text);

std::string columnOf(Stmt *s, int i, const std::string &name) {
    const char *t = s->st ? sqlite3_column_table_name(s->st, i) : nullptr;
    const std::string from = t && *t ? std::string(t) : viewNamed(s->dbc, s->sql);
    return "column " + name + (from.empty() ? std::string() : " of data set " + from) + " in library " +
           libraryName(s->dbc);
}

// The key columns of a table: those of its primary key, else those of the
// first index made for it (a data set's key index), in order.
std::vector<std::string> keyColumns(sqlite3 *db, const char *table) {
    std::vector<std::string> keys;
    for (const char *sql : {"SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk",
                            "SELECT ii.name FROM (SELECT name, seq FROM pragma_index_list(?1) WHERE origin = 'c' "
                            "ORDER BY seq DESC LIMIT 1) AS il, pragma_index_info(il.name) AS ii "
                            "WHERE ii.name IS NOT NULL ORDER BY ii.seqno"}) {
        sqlite3_stmt *q = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(q, 1, table, -1, SQLITE_TRANSIENT);
            while (sqlite3_step(q) == SQLITE_ROW)
                if (const unsigned char *n = sqlite3_column_text(q, 0)) keys.emplace_back(reinterpret_cast<const char *>(n));
        }
        sqlite3_finalize(q);
        if (!keys.empty()) break;
    }
    return keys;
}

// A key value as a message shows it: a number or text as SQLite gives its
// text (at most 64 bytes, control bytes as '?'), a BLOB in hexadecimal,
// NULL as the missing value.
std::string keyText(sqlite3_value *v) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) return ".";
    std::string text;
    if (type == SQLITE_BLOB) {
        const auto *b = static_cast<const unsigned char *>(sqlite3_value_blob(v));
        const int n = sqlite3_value_bytes(v);
        static const char digits[] = "0123456789ABCDEF";
        text = "X'";
        for (int k = 0; b && k < n && k < 32; k++) text += {digits[b[k] >> 4], digits[b[k] & 15]};
        return text + (n > 32 ? "...'" : "'");
    }
    const unsigned char *t = sqlite3_value_text(v);
    text.assign(t ? reinterpret_cast<const char *>(t) : "", t ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0);
    if (text.size() > 64) {
        size_t cut = 64;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
        text = text.substr(0, cut) + "...";
    }
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// The row a fetch could not read, for its message: " (row N)" counted in the
// order the query reads, with " key NAME=VALUE ..." when the row's table
// has a key and the query reads its columns.
std::string rowOf(Stmt *s, int i) {
    std::string where = " (row " + std::to_string(s->rowsRead);
    const char *t = sqlite3_column_table_name(s->st, i);
    const std::vector<std::string> keys = t && *t ? keyColumns(s->dbc->db, t) : std::vector<std::string>{};
    std::string key;
    const std::string table = t ? t : "";
    for (const std::string &k : keys) {
        int at = -1;
        for (int c = 0, n = sqlite3_column_count(s->st); c < n && at < 0; c++) {
            const char *origin = sqlite3_column_origin_name(s->st, c), *of = sqlite3_column_table_name(s->st, c);
            if (origin && of && strcasecmp(origin, k.c_str()) == 0 && strcasecmp(of, table.c_str()) == 0) at = c;
        }
        if (at < 0) return where + ")";  // a key the query does not read names nothing
        key += " " + k + "=" + keyText(sqlite3_column_value(s->st, at));
    }
    return where + (key.empty() ? std::string() : ", key" + key) + ")";
}

// Describes the columns of a prepared query from their declared types.  A
// column of a type this service does not write (a table made by the
// sqlite3 tool or another program) is read by its type affinity: a
// character column as long as its declared length or its longest value,
// whichever is longer.
QKStatus describeQuery(Stmt *s) {
    int n = sqlite3_column_count(s->st);
    int64_t offset = 0;
    for (int i = 0; i < n; i++) {
        ColumnInfo c;
        const char *name = sqlite3_column_name(s->st, i);
        c.name = name ? name : "";
        const char *why = "";
        if (qkedcm::columnType(s->dbc->db, s->st, i, c.sqltype, c.size, c.foreign, &why) != SQLITE_OK) {
            std::string what = columnOf(s, i, c.name);
            what[0] = 'C';
            report(s->dbc, what + " " + why + ".");
            return QKEDCM_E_FOREIGN;
        }
        c.offset = offset;
        offset += (c.size + 7) / 8 * 8;
        if (i == 0) {
            const char *t = sqlite3_column_table_name(s->st, i);
            s->table = t ? t : "";
        }
        s->cols.push_back(std::move(c));
    }
    s->binds.assign(static_cast<size_t>(n), ColumnBind{});
    return QK_OK;
}

// The view that a query's text names as "NAME" (the callers quote the data
// set they read), or "" when it names none.
std::string viewNamed(Dbc *d, const std::string &text) {
    sqlite3_stmt *st = nullptr;
    std::string found;
    if (sqlite3_prepare_v2(d->db,
                           "SELECT name FROM sqlite_master WHERE type = 'view' "
                           "AND instr(lower(?1), '\"' || lower(name) || '\"') > 0 LIMIT 1",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            if (const unsigned char *n = sqlite3_column_text(st, 0)) found = reinterpret_cast<const char *>(n);
    }
    sqlite3_finalize(st);
    return found;
}

QKStatus prepare(QKEdcmHandle *stmt, const QKChar *sql, size_t len) {
    Stmt *s = as<Stmt>(stmt, kStmt);
    if (!s || !sql || len == 0) return QK_E_INVALIDARG;
    Dbc *d = s->dbc;
    if (!d->db) return QKEDCM_E_SEQUENCE;
    resetStmt(s);
    std::string text = qkk::toUtf8(sql, len);
    if (qkedcm::isCreateTable(text)) {
        std::string why;
        if (!qkedcm::parseCreate(text, s->create, why)) {
            report(d, "The data connection refused a table definition: " + why + ".");
            return QKEDCM_E_SQL;
        }
        s->isCreate = true;
        return QK_OK;
    }
    bool query = startsWithWord(text, "SELECT");
    // Rows come back in the order they were written.
    if (query && !containsWords(text, "ORDER BY")) text += " ORDER BY rowid";
    // With QKEDCM_ATTR_FIRSTROW_SCHEMA a parked query is taken as it is: the
    // schema it was described under is compared with the file's when its
    // first row is fetched, under the lock that fetch takes (a look now
    // would lock the file once more).
    if (query && !d->readOnly && s->firstRowSchema) {
        auto it = d->parked.find(text);
        if (it != d->parked.end()) {
            Parked p = std::move(it->second);
            d->parked.erase(it);
            s->st = p.st;
            s->table = std::move(p.table);
            s->cols = std::move(p.cols);
            s->binds.assign(s->cols.size(), ColumnBind{});
            s->parkAs = text;
            s->version = p.version;
            s->verify = true;
            return QK_OK;
        }
    }
    int version = 0;
    const bool parkable = query && !d->readOnly && currentSchema(d, &version);
    const char *tail = nullptr;
    if (query) d->reads = &s->reads;
    d->writes = &s->writes;
    int rc = sqlite3_prepare_v2(d->db, text.c_str(), static_cast<int>(text.size()), &s->st, &tail);
    d->reads = nullptr;
    d->writes = nullptr;
    if (query && rc == SQLITE_OK && d->readOnly && !d->folder.empty()) {
        s->sql = text;
        std::lock_guard<std::mutex> hold(readersLock);
        queriesOf[d->folder].insert(s);
    }
    if (rc != SQLITE_OK) {
        s->st = nullptr;
        const std::string why = sqlite3_errmsg(d->db);
        // A data set written anew over a view (WRITE_ARRAY drops the table
        // it replaces) is refused as an OUT= over one is.
        if (startsWithWord(text, "DROP") && why.rfind("use DROP VIEW", 0) == 0) {
            report(d, "The library holds a view of that name, which an output data set does not replace.");
            return QKEDCM_E_SQL;
        }
        const QKStatus st = fail(d, rc, "prepare a statement");
        // A view that names a table no longer there is no missing data set:
        // it is there (qk lib lists it) and cannot be read.
        if (st == QKEDCM_E_NOTABLE && query) {
            const std::string view = viewNamed(d, text);
            if (!view.empty()) {
                report(d, "The view " + view + " in library " + libraryName(d) + " cannot be read: " + why + ".");
                return QKEDCM_E_SQL;
            }
        }
        return st;
    }
    if (!s->st || (tail && *tail)) {
        resetStmt(s);
        report(d, "The data connection takes one statement at a time.");
        return QKEDCM_E_SQL;
    }
    if (query) {
        QKStatus st = describeQuery(s);
        if (st != QK_OK) {
            resetStmt(s);
            return st;
        }
    }
    if (parkable) {
        s->parkAs = text;
        s->version = version;
    }
    return QK_OK;
}

// Every parameter is bound anew before each execution (a missing one is
// refused before the statement runs), so old values need no clearing.
QKStatus bindParams(Stmt *s) {
    int count = sqlite3_bind_parameter_count(s->st);
    for (int i = 1; i <= count; i++) {
        if (static_cast<size_t>(i) > s->params.size() || !s->params[i - 1].value) {
            report(s->dbc, "A statement parameter was not bound.");
            return QKEDCM_E_SEQUENCE;
        }
        const ParamBind &p = s->params[i - 1];
        int rc;
        if (p.ctype == QKEDCM_C_CHAR) {
            int64_t n = p.lenind ? *p.lenind : p.buflen;
            if (n < 0) n = 0;
            const char *v = static_cast<const char *>(p.value);
            while (n > 0 && v[n - 1] == ' ') n--;
            rc = sqlite3_bind_text(s->st, i, v, static_cast<int>(n), SQLITE_TRANSIENT);
        } else {
            double v;
            std::memcpy(&v, p.value, sizeof v);
            rc = qkedcm::bindDouble(s->st, i, v);
        }
        if (rc != SQLITE_OK) return fail(s->dbc, rc, "take a value");
    }
    return QK_OK;
}

// The text of parameter i (from 1) of a CREATE, or "" when it is not bound.
std::string paramText(Stmt *s, int i) {
    if (i < 1 || static_cast<size_t>(i) > s->params.size()) return {};
    const ParamBind &p = s->params[i - 1];
    if (!p.value || p.ctype != QKEDCM_C_CHAR) return {};
    int64_t n = p.lenind ? *p.lenind : p.buflen;
    const char *v = static_cast<const char *>(p.value);
    while (n > 0 && v[n - 1] == ' ') n--;
    return n > 0 ? std::string(v, static_cast<size_t>(n)) : std::string();
}

// True when the connection's database holds the table (any case).
bool tableExists(Dbc *d, const std::string &table) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(d->db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", -1,
                           &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

QKStatus makeTable(Stmt *s);

// A CREATE: the table, with its labels and formats in the side table.
QKStatus execCreate(Stmt *s) {
    Dbc *d = s->dbc;
    if (refusedAfterAbort(d)) return QKEDCM_E_IO;
    const QKStatus made = makeTable(s);
    if (made != QK_OK) noteFailure(d);
    return made;
}

QKStatus makeTable(Stmt *s) {
    Dbc *d = s->dbc;
    QKStatus begun = beginWriting(d, {upper(s->create.table.c_str()), std::string("QK$COLUMNS")});
    if (begun != QK_OK) return begun;
    // Inside the writer's transaction no other writer can make the table
    // between this look and the CREATE.
    if (s->create.ifNotExists && tableExists(d, s->create.table)) return QK_OK;
    std::string sql = "CREATE TABLE " + qkedcm::quoteIdent(s->create.table) + " (";
    for (size_t i = 0; i < s->create.columns.size(); i++) {
        const auto &c = s->create.columns[i];
        sql += (i ? ", " : "") + qkedcm::quoteIdent(c.name) + " " + c.type;
    }
    sql += ")";
    int rc = sqlite3_exec(d->db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(d, rc, "create a table");
    std::string side = std::string("CREATE TABLE IF NOT EXISTS ") + kSideTable +
                       " (\"dataset\" TEXT NOT NULL COLLATE NOCASE, \"position\" INTEGER NOT NULL,"
                       " \"name\" TEXT, \"label\" TEXT, \"format\" TEXT, PRIMARY KEY (\"dataset\", \"position\"))";
    rc = sqlite3_exec(d->db, side.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(d, rc, "create a table");
    std::string ins = std::string("INSERT OR REPLACE INTO ") + kSideTable + " VALUES (?, ?, ?, ?, ?)";
    sqlite3_stmt *st = nullptr;
    rc = sqlite3_prepare_v2(d->db, ins.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) return fail(d, rc, "create a table");
    for (size_t i = 0; i < s->create.columns.size() && rc == SQLITE_OK; i++) {
        const auto &c = s->create.columns[i];
        std::string label = paramText(s, c.labelParam), format = paramText(s, c.formatParam);
        if (label.empty() && format.empty()) continue;
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, s->create.table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, static_cast<int64_t>(i + 1));
        sqlite3_bind_text(st, 3, c.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, label.c_str(), static_cast<int>(label.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, format.c_str(), static_cast<int>(format.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    return rc == SQLITE_OK ? QK_OK : fail(d, rc, "keep a column label");
}

// DROP TABLE also forgets the table's labels and formats.
QKStatus dropSideRows(Stmt *s, const std::string &text) {
    Dbc *d = s->dbc;
    std::string rest = text;
    size_t p = rest.find_first_not_of(" \t\n");
    rest = rest.substr(p == std::string::npos ? rest.size() : p + 4); // past DROP
    p = rest.find_first_not_of(" \t\n");
    rest = rest.substr(p == std::string::npos ? rest.size() : p + 5); // past TABLE
    std::string name;
    // The table name is the first identifier; quoted names unquote.
    size_t i = rest.find_first_not_of(" \t\n");
    if (i == std::string::npos) return QK_OK;
    if (rest[i] == '"') {
        for (i++; i < rest.size(); i++) {
            if (rest[i] == '"') {
                if (i + 1 < rest.size() && rest[i + 1] == '"') {
                    name += '"';
                    i++;
                    continue;
                }
                break;
            }
            name += rest[i];
        }
    } else {
        while (i < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[i])) || rest[i] == '_')) name += rest[i++];
    }
    sqlite3_stmt *st = nullptr;
    std::string del = std::string("DELETE FROM ") + kSideTable + " WHERE \"dataset\" = ?";
    int rc = sqlite3_prepare_v2(d->db, del.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) return QK_OK; // no side table yet
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc == SQLITE_DONE) return QK_OK;
    const QKStatus failed = fail(d, rc, "drop a table");
    noteFailure(d);
    return failed;
}

QKStatus execute(QKEdcmHandle *stmt) {
    Stmt *s = as<Stmt>(stmt, kStmt);
    if (!s) return QK_E_INVALIDARG;
    if (!s->dbc->db) return QKEDCM_E_SEQUENCE;
    if (s->isCreate) return execCreate(s);
    if (!s->st) return QKEDCM_E_SEQUENCE;
    if (s->leftReset != s->st) sqlite3_reset(s->st);
    s->leftReset = nullptr;
    s->cursorOpen = false;
    QKStatus st = bindParams(s);
    if (st != QK_OK) return st;
    if (!s->cols.empty()) {
        s->cursorOpen = true; // rows are stepped by fetch
        s->rowsRead = 0;
        return QK_OK;
    }
    if (refusedAfterAbort(s->dbc)) return QKEDCM_E_IO;
    st = beginWriting(s->dbc, s->writes);
    if (st != QK_OK) return st;
    int rc = sqlite3_step(s->st);
    sqlite3_reset(s->st);
    s->leftReset = s->st;
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        s->changes = sqlite3_changes64(s->dbc->db);
        return QK_OK;
    }
    st = fail(s->dbc, rc, "write");
    noteFailure(s->dbc);
    return st;
}

QKStatus execDirect(QKEdcmHandle *stmt, const QKChar *sql, size_t len) {
    Stmt *s = as<Stmt>(stmt, kStmt);
    if (!s) return QK_E_INVALIDARG;
    // Parameters bound before execDirect (labels of a CREATE) stay bound.
    std::vector<ParamBind> params = s->params;
    QKStatus st = prepare(stmt, sql, len);
    if (st != QK_OK) return st;
    s->params = std::move(params);
    std::string text = qkk::toUtf8(sql, len);
    st = execute(stmt);
    if (st == QK_OK && startsWithWord(text, "DROP")) st = dropSideRows(s, text);
    return st;
}

QKStatus numResultCols(QKEdcmHandle *stmt, int16_t *count) {
    Stmt *s = as<Stmt>(stmt, kStmt);
    if (!s || !count) return QK_E_INVALIDARG;
    *count = static_cast<int16_t>(s->cols.size());
    return QK_OK;
}

const ColumnInfo *column(Stmt *s, uint16_t col) {
    return col >= 1 && col <= s->cols.size() ? &s->cols[col - 1] : nullptr;
}

QKStatus describeCol(QKEdcmHandle *stmt, uint16_t col, QKChar *name, int16_t room, int16_t *namelen,
                     int16_t *sqltype, uint64_t *size) {
    Stmt *s = as<Stmt>(stmt, kStmt);
    if (!s) return QK_E_INVALIDARG;
    const ColumnInfo *c = column(s, col);
    if (!c) return QK_E_INVALIDARG;
    std::u32string w = qkk::toWide(c->name);
    if (name && room > 0) {
        size_t n = w.size() < static_cast<size_t>(room - 1) ? w.size() : static_cast<size_t>(room - 1);
        std::memcpy(name, w.data(), n * sizeof(QKChar));
        name[n] = 0;
    }
    if (namelen) *namelen = static_cast<int16_t>(w.size());
    if (sqltype) *sqltype = static_cast<int16_t>(c->sqltype);
    if (size) *size = static_cast<uint64_t>(c->size);
    return QK_OK;
}

// The label (what = 4) or format (5) of a column from the side table.
std::string sideText(Stmt *s, const ColumnInfo &c, int what) {
    Dbc *d = s->dbc;
    // Asked for every column of every data set a connection opens: the
    // query is prepared once per connection and reset after each use.
    if (!d->sideQuery) {
        std::string sql = std::string("SELECT \"label\", \"format\" FROM ") + kSideTable +
                          " WHERE \"dataset\" = ? AND \"name\" = ? COLLATE NOCASE";
        if (sqlite3_prepare_v2(d->db, sql.c_str(), -1, &d->sideQuery, nullptr) != SQLITE_OK) {
            sqlite3_finalize(d->sideQuery);
            d->sideQuery = nullptr;
            return {};
        }
    }
    sqlite3_stmt *st = d->sideQuery;
    sqlite3_bind_text(st, 1, s->table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, c.name.c_str(), -1, SQLITE_TRANSIENT);
    std::string out;
    if (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char *t = sqlite3_column_text(st, what == QKEDCM_COL_LABEL ? 0 : 1);
        if (t) out = reinterpret_cast<const char *>(t);
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return out;
}

QKStatus colAttribute(QKEdcmHandle *stmt, uint16_t col, uint16_t field, char *buf, int64_t room, int64_t *len,
                      int64_t *number) {
    Stmt *s = as<Stmt>(stmt, kStmt);
    if (!s) return QK_E_INVALIDARG;
    const ColumnInfo *c = column(s, col);
    if (!c) return QK_E_INVALIDARG;
    switch (field) {
    case QKEDCM_COL_OFFSET:
        if (!number) return QK_E_INVALIDARG;
        *number = c->offset;
        return QK_OK;
    case QKEDCM_COL_LABEL:
    case QKEDCM_COL_FORMAT: {
        std::string t = sideText(s, *c, field);
        if (len) *len = static_cast<int64_t>(t.size());
        if (buf && room > 0) {
            size_t n = t.size() < static_cast<size_t>(room - 1) ? t.size() : static_cast<size_t>(room - 1);
            std::memcpy(buf, t.data(), n);
            buf[n] = 0;
        }
        return QK_OK;
    }
    default:
        return QK_E_NOTSUPPORTED;
    }
}

QKStatus bindCol(QKEdcmHandle *stmt, uint16_t col, int16_t ctype, void *target, int64_t len, int64_t *) {
    Stmt *s = as<Stmt>(stmt, kStmt);
    if (!s || !column(s, col) || !target) return QK_E_INVALIDARG;
    if (ctype != QKEDCM_C_CHAR && ctype != QKEDCM_C_DOUBLE && ctype != QKEDCM_C_TIMESTAMP) return QK_E_NOTSUPPORTED;
    if (ctype == QKEDCM_C_CHAR ? len < 0 : len < 8) return QK_E_INVALIDARG;
    s->binds[col - 1] = ColumnBind{ctype, target, len};
    return QK_OK;
}

// A parked query whose schema changed since it was described: prepared and
// described again; its bindings stay when its columns are the same, else it
// is refused (the caller bound a layout that no longer is the table's).
QKStatus describeAgain(Stmt *s, int version) {
    Dbc *d = s->dbc;
    sqlite3_stmt *fresh = nullptr;
    int rc = sqlite3_prepare_v2(d->db, s->parkAs.c_str(), static_cast<int>(s->parkAs.size()), &fresh, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(fresh);
        return fail(d, rc, "prepare a statement");
    }
    std::vector<ColumnInfo> old = std::move(s->cols);
    std::vector<ColumnBind> binds = std::move(s->binds);
    sqlite3_finalize(s->st);
    s->st = fresh;
    s->cols.clear();
    QKStatus st = describeQuery(s);
    bool same = st == QK_OK && s->cols.size() == old.size();
    for (size_t i = 0; same && i < old.size(); i++)
        same = s->cols[i].name == old[i].name && s->cols[i].sqltype == old[i].sqltype && s->cols[i].size == old[i].size;
    if (!same) return st == QK_OK ? QKEDCM_E_CHANGED : st;
    s->binds = std::move(binds);
    s->version = version;
    return bindParams(s);
}

QKStatus fetch(QKEdcmHandle *stmt) {
    Stmt *s = as<Stmt>(stmt, kStmt);
    if (!s) return QK_E_INVALIDARG;
    if (!s->st || !s->cursorOpen) return QKEDCM_E_SEQUENCE;
    s->leftReset = nullptr;
    bool verify = false;
    if (!s->stepped) {
        s->stepped = true;
        lendWriter(s);
        verify = s->verify && !s->lender;
        s->verify = false;
    }
    int rc = sqlite3_step(s->st);
    int version = 0;
    if (verify && (rc == SQLITE_ROW || rc == SQLITE_DONE) && (!schemaVersion(s->dbc, &version) || version != s->version)) {
        QKStatus st = describeAgain(s, version);
        if (st != QK_OK) {
            s->cursorOpen = false;
            return st;
        }
        rc = sqlite3_step(s->st);
    }
    if (rc == SQLITE_ROW) s->rowsRead++;
    if (rc == SQLITE_DONE) {
        s->cursorOpen = false;
        return QKEDCM_NO_DATA;
    }
    if (rc != SQLITE_ROW) {
        s->cursorOpen = false;
        return fail(s->dbc, rc, "read a row");
    }
    // Each column's value is read once through its value object (the
    // connection has no mutex, so the value may be read directly).
    for (size_t i = 0; i < s->binds.size(); i++) {
        const ColumnBind &b = s->binds[i];
        if (!b.target) continue;
        int ci = static_cast<int>(i);
        sqlite3_value *const val = sqlite3_column_value(s->st, ci);
        if (b.ctype == QKEDCM_C_CHAR) {
            const void *v = sqlite3_value_type(val) == SQLITE_BLOB ? sqlite3_value_blob(val) : sqlite3_value_text(val);
            int64_t n = v ? sqlite3_value_bytes(val) : 0;
            if (n > b.len) {
                report(s->dbc,
                       "A value of " + columnOf(s, ci, s->cols[i].name) + " is longer than its column" + rowOf(s, ci) + ".");
                return QKEDCM_E_DAMAGED;
            }
            // Text is UTF-8: for a reader that asked, bytes another program
            // stored that are not (a BLOB, a cast) are refused, never passed
            // on as characters.
            if (s->textUtf8 && n > 0 && !qkUtf8Valid(v, static_cast<size_t>(n))) {
                report(s->dbc, "A value of " + columnOf(s, ci, s->cols[i].name) + " is not valid UTF-8" + rowOf(s, ci) + ".");
                return QKEDCM_E_DAMAGED;
            }
            if (n > 0) std::memcpy(b.target, v, static_cast<size_t>(n));
            std::memset(static_cast<char *>(b.target) + n, ' ', static_cast<size_t>(b.len - n));
        } else {
            double v;
            if (!(s->cols[i].foreign ? qkedcm::foreignDouble(val, &v) : qkedcm::valueDouble(val, &v))) {
                report(s->dbc, "A value of " + columnOf(s, ci, s->cols[i].name) +
                                   (s->cols[i].foreign ? " is not a number" : " is not a number this library wrote") +
                                   rowOf(s, ci) + ".");
                return QKEDCM_E_DAMAGED;
            }
            std::memcpy(b.target, &v, sizeof v);
        }
    }
    return QK_OK;
}

QKStatus closeCursor(QKEdcmHandle *stmt) {
    Stmt *s = as<Stmt>(stmt, kStmt);
    if (!s) return QK_E_INVALIDARG;
    if (s->st) sqlite3_reset(s->st);
    s->cursorOpen = false;
    return QK_OK;
}

QKStatus bindParameter(QKEdcmHandle *stmt, uint16_t i, int16_t ctype, int16_t, uint64_t, void *value,
                       int64_t buflen, int64_t *lenind) {
    Stmt *s = as<Stmt>(stmt, kStmt);
    if (!s || i < 1 || !value) return QK_E_INVALIDARG;
    if (ctype != QKEDCM_C_CHAR && ctype != QKEDCM_C_DOUBLE && ctype != QKEDCM_C_TIMESTAMP) return QK_E_NOTSUPPORTED;
    if (s->params.size() < i) s->params.resize(i);
    s->params[i - 1] = ParamBind{ctype, value, buflen, lenind};
    return QK_OK;
}


QKStatus rowCount(QKEdcmHandle *stmt, int64_t *rows) {
    Stmt *s = as<Stmt>(stmt, kStmt);
    if (!s || !rows) return QK_E_INVALIDARG;
    *rows = s->changes;
    return QK_OK;
}

// The result set of statistics: the table's row count (when ensured: it
// costs a count of the rows), then one row per
// column of each index made by CREATE INDEX (SQLite's own indexes of
// UNIQUE and PRIMARY KEY constraints, and expression columns, left out).
QKStatus statistics(QKEdcmHandle *stmt, const QKChar *table, size_t len, int32_t ensure) {
    Stmt *s = as<Stmt>(stmt, kStmt);
    if (!s || !table || len == 0) return QK_E_INVALIDARG;
    Dbc *d = s->dbc;
    if (!d->db) return QKEDCM_E_SEQUENCE;
    resetStmt(s);
    const std::string name = qkk::toUtf8(table, len);
    if (!tableExists(d, name)) return QKEDCM_E_NOTABLE;
    const std::string sql =
        "SELECT '', 0, '', " + (ensure ? "(SELECT count(*) FROM " + qkedcm::quoteIdent(name) + ")" : std::string("NULL")) +
        " UNION ALL SELECT * FROM (SELECT il.name, ii.seqno + 1, ii.name, NULL FROM pragma_index_list(?1) AS il,"
        " pragma_index_info(il.name) AS ii WHERE il.origin = 'c' AND ii.name IS NOT NULL"
        " ORDER BY il.seq DESC, ii.seqno)";
    int rc = sqlite3_prepare_v2(d->db, sql.c_str(), -1, &s->st, nullptr);
    if (rc != SQLITE_OK) {
        s->st = nullptr;
        return fail(d, rc, "list the indexes of a table");
    }
    sqlite3_bind_text(s->st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    const ColumnInfo cols[] = {{"INDEX_NAME", QKEDCM_SQL_CHAR, 128, 0},
                               {"ORDINAL_POSITION", QKEDCM_SQL_DOUBLE, 8, 128},
                               {"COLUMN_NAME", QKEDCM_SQL_CHAR, 32, 136},
                               {"CARDINALITY", QKEDCM_SQL_DOUBLE, 8, 168}};
    s->cols.assign(std::begin(cols), std::end(cols));
    s->binds.assign(s->cols.size(), ColumnBind{});
    s->cursorOpen = true;
    s->leftReset = nullptr;
    return QK_OK;
}

} // namespace

extern "C" void *qkedcmCreateExtension(QKHandle *h, QKJournal *) {
    auto *ext = new (std::nothrow) Extension{};
    if (!ext) return nullptr;
    ext->kernel = h;
    QKEdcmInterface &f = ext->iface;
    qkext::fillHeader(f.hdr, ext);
    f.allocEnv = allocEnv;
    f.allocConnect = allocConnect;
    f.allocStmt = allocStmt;
    f.freeHandle = freeHandle;
    f.setConnectAttr = setConnectAttr;
    f.connect = connect;
    f.disconnect = disconnect;
    f.endTran = endTran;
    f.setStmtAttr = setStmtAttr;
    f.prepare = prepare;
    f.execDirect = execDirect;
    f.execute = execute;
    f.numResultCols = numResultCols;
    f.describeCol = describeCol;
    f.colAttribute = colAttribute;
    f.bindCol = bindCol;
    f.fetch = fetch;
    f.closeCursor = closeCursor;
    f.bindParameter = bindParameter;
    f.rowCount = rowCount;
    f.statistics = statistics;
    return ext;
}
