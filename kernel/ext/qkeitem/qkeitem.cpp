// The item store "qkeitem": named byte-stream properties in one SQLite file
// (table "qk$items"), written whole when a property is closed and read back
// from a copy taken when it is opened.
#include "qkeitem.h"
#include "kernel/ext/extheader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "kernel/ext/qkedcm/edcmopen.h"
#include "kernel/kpriv.h"
#include "qkwidepath.h"

// Keeps named byte strings as rows of one SQLite table, with each value held whole in memory while
// its property is open. A store opened for writing runs one transaction from openStore to
// storeClose: propWrite only appends to a buffer, propClose turns the buffer into a row, and
// storeClose commits the rows. Reading copies the value when the property is opened, so later
// reads don't touch the database. Property and store point at each other, so closing the store
// closes the properties still open, and their pointers are dead afterwards.
struct QKItemProp {
    QKItemStore *store;
    std::string name;   // UTF-8
    std::string bytes;  // the value being written, or the copy being read
    size_t pos = 0;     // next byte to read
    bool writing = false;
};

struct QKItemStore {
    sqlite3 *db = nullptr;
    bool writing = false;
    std::vector<QKItemProp *> props; // open properties
};

namespace {

constexpr size_t kNameMax = 256;

struct Extension {
    QKItemInterface iface; // first: the record handed to clients
};

bool exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

QKItemStore *openStore(void *, const QKChar *path, size_t len, uint32_t mode, QKStatus *status) {
    auto fail = [&](QKStatus s) -> QKItemStore * {
        if (status) *status = s;
        return nullptr;
    };
    const bool reading = (mode & QKITEM_READ) != 0;
    const bool writing = (mode & QKITEM_WRITE) != 0;
    // Exactly one of the two modes must be set; both or neither is refused.
    if (!path || len == 0 || reading == writing) return fail(QK_E_INVALIDARG);
    // The path is counted, but c_str() below ends at the first zero, so a zero inside would name
    // another file.
    for (size_t i = 0; i < len; i++)
        if (path[i] == 0) return fail(QK_E_INVALIDARG);
    const std::string file = qkk::canonicalFile(qkWideToPath(path, len));
    if (file.empty()) return fail(QKITEM_E_OPEN);
    struct stat sb {};
    // lstat doesn't follow a symbolic link, so a link fails the regular-file test. A missing file
    // passes only when writing with QKITEM_CREATE.
    if (lstat(file.c_str(), &sb) == 0) {
        if (!S_ISREG(sb.st_mode)) return fail(QKITEM_E_OPEN);
    } else if (errno != ENOENT || reading || !(mode & QKITEM_CREATE)) {
        return fail(QKITEM_E_OPEN);
    }
    // SQLITE_OPEN_NOMUTEX leaves the connection without its own lock, so callers must not use one
    // store from two threads at once.
    int flags = SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
    flags |= reading ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    auto *s = new (std::nothrow) QKItemStore{};
    if (!s) return fail(QK_E_NOMEM);
    s->writing = writing;
    bool ok = qkedcm::openFile(file, flags, &s->db) == SQLITE_OK;
    if (ok) {
        if (writing) {
            // Taking the write lock now makes a competing writer fail at open, not at its first
            // property. The table's creation and the QKITEM_REPLACE deletion belong to the
            // transaction, so the old items survive if it isn't committed.
            ok = exec(s->db, "BEGIN IMMEDIATE") &&
                 exec(s->db, "CREATE TABLE IF NOT EXISTS \"qk$items\" (name TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)") &&
                 (!(mode & QKITEM_REPLACE) || exec(s->db, "DELETE FROM \"qk$items\""));
        } else {
            // Not a database, or a database without the table: no store.
            sqlite3_stmt *st = nullptr;
            // Preparing is enough: SQLite must read the schema and find the table and both
            // columns. The statement is never stepped.
            ok = sqlite3_prepare_v2(s->db, "SELECT name, value FROM \"qk$items\" LIMIT 0", -1, &st, nullptr) == SQLITE_OK;
            sqlite3_finalize(st);
        }
    }
    if (!ok) {
        // SQLite can hand back a connection even when opening fails, so it is closed here too;
        // closing also drops an unfinished transaction.
        sqlite3_close_v2(s->db);
        delete s;
        return fail(QKITEM_E_OPEN);
    }
    if (status) *status = QK_OK;
    return s;
}

QKItemProp *openProp(QKItemStore *s, const QKChar *name, size_t len, uint32_t mode, QKStatus *status) {
    auto fail = [&](QKStatus st) -> QKItemProp * {
        if (status) *status = st;
        return nullptr;
    };
    if (!s || !s->db || !name || len == 0 || len > kNameMax) return fail(QK_E_INVALIDARG);
    const bool reading = mode == QKITEM_READ;
    if (!reading && mode != QKITEM_PROP_NEW) return fail(QK_E_INVALIDARG);
    // Reading is allowed in a writing store too, and sees values whose properties were already
    // closed in this transaction, but not those still buffered.
    if (!reading && !s->writing) return fail(QKITEM_E_MODE);
    auto *p = new (std::nothrow) QKItemProp{};
    if (!p) return fail(QK_E_NOMEM);
    p->store = s;
    p->writing = !reading;
    p->name = qkk::toUtf8(name, len);
    if (reading) {
        sqlite3_stmt *st = nullptr;
        // Stands for a failed prepare, bind or step; only a found row or a clean end of the search
        // replaces it.
        QKStatus rc = QKITEM_E_OPEN;
        if (sqlite3_prepare_v2(s->db, "SELECT value FROM \"qk$items\" WHERE name = ?1", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(st, 1, p->name.data(), static_cast<int>(p->name.size()), SQLITE_TRANSIENT) == SQLITE_OK) {
            const int step = sqlite3_step(st);
            if (step == SQLITE_ROW) {
                const void *b = sqlite3_column_blob(st, 0);
                const int n = sqlite3_column_bytes(st, 0);
                try {
                    // SQLite gives a null pointer for a zero-length blob, so an empty value opens
                    // with QK_OK and nothing to read, unlike an absent name.
                    if (b && n > 0) p->bytes.assign(static_cast<const char *>(b), static_cast<size_t>(n));
                    rc = QK_OK;
                } catch (const std::bad_alloc &) {
                    rc = QK_E_NOMEM;
                }
            } else if (step == SQLITE_DONE) {
                rc = QKITEM_E_ABSENT;
            }
        }
        sqlite3_finalize(st);
        if (rc != QK_OK) {
            delete p;
            return fail(rc);
        }
    }
    try {
        s->props.push_back(p);
    } catch (const std::bad_alloc &) {
        delete p;
        return fail(QK_E_NOMEM);
    }
    if (status) *status = QK_OK;
    return p;
}

QKStatus propWrite(QKItemProp *p, const void *data, size_t len) {
    if (!p || (!data && len)) return QK_E_INVALIDARG;
    if (!p->writing) return QKITEM_E_MODE;
    try {
        p->bytes.append(static_cast<const char *>(data), len);
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
    return QK_OK;
}

QKStatus propRead(QKItemProp *p, void *data, size_t len) {
    if (!p || (!data && len)) return QK_E_INVALIDARG;
    if (p->writing) return QKITEM_E_MODE;
    // pos never passes the size, so the subtraction can't wrap, as pos + len could. With 10 bytes
    // and pos 8, asking for 3 gives QKITEM_E_END, copies nothing and leaves pos at 8.
    if (len > p->bytes.size() - p->pos) return QKITEM_E_END;
    if (len) std::memcpy(data, p->bytes.data() + p->pos, len);
    p->pos += len;
    return QK_OK;
}

uint64_t propRemaining(const QKItemProp *p) { return p && !p->writing ? p->bytes.size() - p->pos : 0; }

// Frees the property even when storing it fails, so the caller must not close it again.
QKStatus propClose(QKItemProp *p) {
    if (!p) return QK_OK;
    QKItemStore *s = p->store;
    QKStatus rc = QK_OK;
    if (p->writing) {
        sqlite3_stmt *st = nullptr;
        const bool ok =
            sqlite3_prepare_v2(s->db, "INSERT OR REPLACE INTO \"qk$items\" (name, value) VALUES (?1, ?2)", -1, &st,
                               nullptr) == SQLITE_OK &&
            sqlite3_bind_text(st, 1, p->name.data(), static_cast<int>(p->name.size()), SQLITE_STATIC) == SQLITE_OK &&
            sqlite3_bind_blob64(st, 2, p->bytes.data(), p->bytes.size(), SQLITE_STATIC) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_DONE;
        // The bindings are SQLITE_STATIC and point into p, so the statement must go before p is
        // deleted.
        sqlite3_finalize(st);
        if (!ok) rc = QKITEM_E_WRITE;
    }
    s->props.erase(std::remove(s->props.begin(), s->props.end(), p), s->props.end());
    delete p;
    return rc;
}

QKStatus storeClose(QKItemStore *s) {
    if (!s) return QK_OK;
    QKStatus rc = QK_OK;
    // propClose takes the property off the list, which ends the loop. The latest opened is stored
    // first, so of two open writers with one name the earlier opened wins. The first error is the
    // one returned.
    while (!s->props.empty()) {
        QKStatus r = propClose(s->props.back());
        if (r != QK_OK && rc == QK_OK) rc = r;
    }
    // What was stored stays stored, even after a property failed.
    if (s->writing && !exec(s->db, "COMMIT")) {
        exec(s->db, "ROLLBACK");
        if (rc == QK_OK) rc = QKITEM_E_WRITE;
    }
    sqlite3_close_v2(s->db);
    delete s;
    return rc;
}

}  // namespace

extern "C" void *qkeitemCreateExtension(QKHandle *, QKJournal *) {
    auto *ext = new (std::nothrow) Extension{};
    if (!ext) return nullptr;
    QKItemInterface &f = ext->iface;
    qkext::fillHeader(f.hdr, ext);
    f.openStore = openStore;
    f.openProp = openProp;
    f.write = propWrite;
    f.read = propRead;
    f.remaining = propRemaining;
    f.closeProp = propClose;
    f.closeStore = storeClose;
    return ext;
}
