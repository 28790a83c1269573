// The catalog service below its slots, on a library folder of its own:
// catalogs made by an update open, entries written in one transaction and
// read back record by record, discarded writes, deletion, lists, names.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/proc/catalog.h"

namespace {

namespace fs = std::filesystem;
using namespace qkk;

class Catalog : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qkcat_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    QKCatalog *open(const char *name, int32_t mode, QKStatus *st = nullptr) {
        QKCatalog *c = nullptr;
        QKStatus rc = catalogOpenFolder(dir.string(), name, static_cast<int64_t>(std::strlen(name)), mode, &c);
        if (st) *st = rc;
        return c;
    }
    static QKCatEntryReq req(QKCatalog *c, const char *name, const char *type, int32_t mode, const char *desc = nullptr) {
        QKCatEntryReq r{};
        r.catalog = c;
        r.name = name;
        r.nameLen = static_cast<int64_t>(std::strlen(name));
        std::memset(r.type, ' ', 8);
        std::memcpy(r.type, type, std::strlen(type) < 8 ? std::strlen(type) : 8);
        r.mode = mode;
        r.reserved = -1;
        r.description = desc;
        r.descriptionLen = desc ? static_cast<int64_t>(std::strlen(desc)) : 0;
        return r;
    }
    // Writes the records as one entry; the close's status.
    QKStatus write(QKCatalog *c, const char *name, const char *type, const std::vector<std::string> &recs,
                   int32_t discard = 0, const char *desc = "a description") {
        QKCatEntryReq r = req(c, name, type, QKCAT_ENTRY_WRITE, desc);
        QKCatEntry *e = nullptr;
        QKStatus st = catalogEntryOpen(&r, &e);
        if (st != 0) return st;
        int32_t type0 = 1;
        for (const std::string &s : recs) {
            QKCatRecord rec{const_cast<char *>(s.data()), 0, static_cast<int64_t>(s.size()), type0++, 0};
            EXPECT_EQ(catalogRecordWrite(e, &rec), 0u);
        }
        return catalogEntryClose(e, discard);
    }
    // The entry's records as "type:text" joined by blanks, or the open's status.
    std::string read(QKCatalog *c, const char *name, const char *type) {
        QKCatEntryReq r = req(c, name, type, QKCAT_ENTRY_READ);
        QKCatEntry *e = nullptr;
        QKStatus st = catalogEntryOpen(&r, &e);
        if (st != 0) return "status " + std::to_string(st);
        std::string out;
        char buf[64];
        QKCatRecord rec{buf, sizeof buf, 0, 0, 0};
        while ((st = catalogRecordRead(e, &rec)) == 0) {
            out += (out.empty() ? "" : " ") + std::to_string(rec.type) + ":" + std::string(buf, static_cast<size_t>(rec.length));
            rec = QKCatRecord{buf, sizeof buf, 0, 0, 0};
        }
        EXPECT_EQ(st, QKCAT_S_ENDOFENTRY);
        catalogEntryClose(e, 0);
        return out;
    }
    fs::path dir;
};

// A read open needs the catalog; an update open makes it; entries round
// trip with their record types, size and version; case is ignored.
TEST_F(Catalog, EntriesRoundTrip) {
    QKStatus st = 0;
    EXPECT_EQ(open("cat", QKCAT_OPEN_READ, &st), nullptr);
    EXPECT_EQ(st, QKCAT_E_NOCATALOG);  // no library file yet
    QKCatalog *w = open("cat", QKCAT_OPEN_UPDATE);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(open("other", QKCAT_OPEN_READ, &st), nullptr);
    EXPECT_EQ(st, QKCAT_E_NOCATALOG);  // the file exists, the catalog does not

    ASSERT_EQ(write(w, "Prog", "cmpsub", {"first", "", std::string(40, 'x')}), 0u);
    QKCatalog *r = open("CAT", QKCAT_OPEN_READ);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read(r, "PROG", "CMPSUB"), "1:first 2: 3:" + std::string(40, 'x'));
    // Size and version of the entry.
    QKCatEntryReq q = req(r, "prog", "CmpSub", QKCAT_ENTRY_READ);
    QKCatEntry *e = nullptr;
    ASSERT_EQ(catalogEntryOpen(&q, &e), 0u);
    int64_t size = 0;
    char version[5] = {};
    EXPECT_EQ(catalogEntryAttr(e, QKCAT_ATTR_SIZE, &size), 0u);
    EXPECT_EQ(size, 45);
    EXPECT_EQ(catalogEntryAttr(e, QKCAT_ATTR_VERSION, version), 0u);
    EXPECT_STREQ(version, "    ");
    // A short buffer: the length is told, the record stays next.
    char small[4];
    QKCatRecord rec{small, sizeof small, 0, 0, 0};
    EXPECT_EQ(catalogRecordRead(e, &rec), QKCAT_E_ROOM);
    EXPECT_EQ(rec.length, 5);
    EXPECT_EQ(catalogEntryClose(e, 0), 0u);

    // A version set while writing.
    QKCatEntryReq wv = req(w, "prog2", "CMPSUB", QKCAT_ENTRY_WRITE);
    ASSERT_EQ(catalogEntryOpen(&wv, &e), 0u);
    EXPECT_EQ(catalogEntrySetAttr(e, QKCAT_ATTR_VERSION, "V802"), 0u);
    ASSERT_EQ(catalogEntryClose(e, 0), 0u);
    QKCatEntryReq rv = req(r, "prog2", "CMPSUB", QKCAT_ENTRY_READ);
    ASSERT_EQ(catalogEntryOpen(&rv, &e), 0u);
    EXPECT_EQ(catalogEntryAttr(e, QKCAT_ATTR_VERSION, version), 0u);
    EXPECT_STREQ(version, "V802");
    catalogEntryClose(e, 0);

    // A read handle neither writes nor takes a write open.
    QKCatRecord none{nullptr, 0, 0, 1, 0};
    QKCatEntryReq rw = req(r, "x", "CMPSUB", QKCAT_ENTRY_WRITE);
    EXPECT_EQ(catalogEntryOpen(&rw, &e), QKCAT_E_MODE);
    ASSERT_EQ(catalogEntryOpen(&q, &e), 0u);
    EXPECT_EQ(catalogRecordWrite(e, &none), QKCAT_E_MODE);
    catalogEntryClose(e, 0);
    catalogClose(r, 0);
    catalogClose(w, 0);
}

// Rewriting replaces the whole entry; a discarded write, or one whose
// close fails, leaves the entry as it was; deletion and existence.
TEST_F(Catalog, RewriteDiscardDelete) {
    QKCatalog *w = open("cat", QKCAT_OPEN_UPDATE);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(write(w, "e", "FUNDCL", {"a", "b", "c"}), 0u);
    ASSERT_EQ(write(w, "e", "FUNDCL", {"d"}), 0u);
    EXPECT_EQ(read(w, "e", "FUNDCL"), "1:d");
    ASSERT_EQ(write(w, "e", "FUNDCL", {"gone", "too"}, 1), 0u);
    EXPECT_EQ(read(w, "e", "FUNDCL"), "1:d");
    // The same name under another type is another entry.
    ASSERT_EQ(write(w, "e", "CMPSUB", {"s"}), 0u);
    QKCatEntryReq q = req(w, "E", "fundcl", QKCAT_ENTRY_READ);
    EXPECT_EQ(catalogEntryExists(&q), 0u);
    EXPECT_EQ(catalogEntryDelete(&q), 0u);
    EXPECT_EQ(catalogEntryExists(&q), QKCAT_E_NOENTRY);
    EXPECT_EQ(catalogEntryDelete(&q), QKCAT_E_NOENTRY);
    EXPECT_EQ(read(w, "e", "FUNDCL"), "status " + std::to_string(QKCAT_E_NOENTRY));
    EXPECT_EQ(read(w, "e", "CMPSUB"), "1:s");
    catalogClose(w, 0);
}

// An entry whose records do not add up to the size its row records was
// damaged outside the service: it does not open, so that no reader takes
// the records left for the whole entry.  Each case changes a freshly
// written entry of the records "first", "" and 40 x's (45 bytes).
TEST_F(Catalog, EntriesCutShortOrAddedToAreRefused) {
    struct Case {
        const char *what, *sql;
        bool opens;
    };
    // The packed row holds each record as 8 bytes of type and length, then its bytes.
    const Case cases[] = {
        {"untouched", "", true},
        {"cut after the first record", "UPDATE \"qk$catrecord\" SET data = substr(data, 1, 13)", false},
        {"cut after the second record", "UPDATE \"qk$catrecord\" SET data = substr(data, 1, 21)", false},
        {"a whole record added", "UPDATE \"qk$catrecord\" SET data = data || X'04000000010000007A'", false},
        {"the rows gone", "DELETE FROM \"qk$catrecord\"", false},
        {"the size changed", "UPDATE \"qk$catentry\" SET size = 44", false},
        // Every entry written has its size: without it the rows cannot be checked.
        {"the size left empty", "UPDATE \"qk$catentry\" SET size = NULL", false},
        {"the row moved from its place", "UPDATE \"qk$catrecord\" SET seq = 1", false},
        {"the row marked as another row", "UPDATE \"qk$catrecord\" SET rtype = -2", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QKCatalog *w = open("cat", QKCAT_OPEN_UPDATE);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(write(w, "prog", "MODEL", {"first", "", std::string(40, 'x')}), 0u);
        catalogClose(w, 0);
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "qklibrary.sqlite").string().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QKCatalog *r = open("cat", QKCAT_OPEN_READ);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(read(r, "prog", "MODEL"), c.opens ? "1:first 2: 3:" + std::string(40, 'x')
                                                    : "status " + std::to_string(QKCAT_E_STORE));
        catalogClose(r, 0);
    }
}

// Copy and rename: one transaction each, records and description kept; an
// existing target or a missing source is refused and nothing changes.
TEST_F(Catalog, CopyAndRename) {
    QKCatalog *a = open("a", QKCAT_OPEN_UPDATE), *b = open("b", QKCAT_OPEN_UPDATE);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(write(a, "src", "CMPSUB", {"one", "two"}), 0u);
    ASSERT_EQ(write(a, "taken", "CMPSUB", {"mine"}), 0u);
    QKCatEntryReq src = req(a, "src", "CMPSUB", QKCAT_ENTRY_READ);
    EXPECT_EQ(catalogEntryCopy(&src, b, "dup", 3), 0u);
    EXPECT_EQ(read(b, "dup", "CMPSUB"), "1:one 2:two");
    EXPECT_EQ(catalogEntryCopy(&src, b, "dup", 3), QKCAT_E_EXISTS);
    EXPECT_EQ(catalogEntryRename(&src, "taken", 5), QKCAT_E_EXISTS);
    EXPECT_EQ(read(a, "taken", "CMPSUB"), "1:mine");
    EXPECT_EQ(catalogEntryRename(&src, "moved", 5), 0u);
    EXPECT_EQ(read(a, "moved", "CMPSUB"), "1:one 2:two");
    EXPECT_EQ(catalogEntryExists(&src), QKCAT_E_NOENTRY);
    EXPECT_EQ(catalogEntryRename(&src, "again", 5), QKCAT_E_NOENTRY);
    EXPECT_EQ(catalogEntryRename(&src, "bad name", 8), QKCAT_E_BADNAME);
    catalogClose(a, 0);
    catalogClose(b, 0);
}

// Lists: the entries of one type in name order with their descriptions and
// sizes; closing with option 1 drops a catalog that holds no entry.
TEST_F(Catalog, ListsAndEmptyCatalogs) {
    QKCatalog *w = open("cat", QKCAT_OPEN_UPDATE);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(write(w, "zeta", "CMPSUB", {"12345"}, 0, "last"), 0u);
    ASSERT_EQ(write(w, "alpha", "CMPSUB", {"1", "23"}, 0, "first"), 0u);
    ASSERT_EQ(write(w, "pkg", "FUNDCL", {"x"}), 0u);
    QKCatList *l = nullptr;
    ASSERT_EQ(catalogListOpen(w, "CMPSUB  ", &l), 0u);
    QKCatEntryInfo info{};
    std::string seen;
    while (catalogListNext(l, &info) == 0)
        seen += std::string(info.name, static_cast<size_t>(info.nameLen)) + "/" +
                std::string(info.description, static_cast<size_t>(info.descriptionLen)) + "/" + std::to_string(info.size) +
                (info.updated > 1.6e9 ? "" : " (no date)") + " ";
    EXPECT_EQ(seen, "ALPHA/first/3 ZETA/last/5 ");
    EXPECT_EQ(catalogListNext(l, &info), QKCAT_S_ENDOFLIST);
    catalogListClose(l);
    catalogClose(w, 1);  // entries left: the catalog stays
    QKCatalog *kept = open("cat", QKCAT_OPEN_READ);
    ASSERT_NE(kept, nullptr);
    catalogClose(kept, 0);

    QKCatalog *empty = open("empty", QKCAT_OPEN_UPDATE);
    ASSERT_NE(empty, nullptr);
    catalogClose(empty, 1);
    QKStatus st = 0;
    EXPECT_EQ(open("empty", QKCAT_OPEN_READ, &st), nullptr);
    EXPECT_EQ(st, QKCAT_E_NOCATALOG);
}

// An update open is one transaction of the library: what every update
// handle of the process writes is seen through its handles at once and by
// other connections only after the last close; option 2 rolls it all back;
// a failed member operation fails every later one and the whole update.
TEST_F(Catalog, UpdateIsOneTransaction) {
    // What another connection (another process) sees: the entries' names.
    auto committed = [&] {
        sqlite3 *db = nullptr;
        std::string names;
        const std::string path = (dir / "qklibrary.sqlite").string();
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *q = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT catalog || '.' || name FROM \"qk$catentry\" ORDER BY 1", -1, &q, nullptr) ==
                SQLITE_OK)
                while (sqlite3_step(q) == SQLITE_ROW)
                    names += std::string(names.empty() ? "" : " ") + reinterpret_cast<const char *>(sqlite3_column_text(q, 0));
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        return names;
    };
    QKCatalog *w = open("cat", QKCAT_OPEN_UPDATE);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(write(w, "one", "CMPSUB", {"1"}), 0u);
    QKCatalog *v = open("other", QKCAT_OPEN_UPDATE);  // joins the same update
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(write(v, "two", "CMPSUB", {"2"}), 0u);
    EXPECT_EQ(read(w, "one", "CMPSUB"), "1:1");
    QKCatalog *r = open("other", QKCAT_OPEN_READ);  // a read handle of the process sees it too
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read(r, "two", "CMPSUB"), "1:2");
    catalogClose(r, 0);
    EXPECT_EQ(committed(), "");
    EXPECT_EQ(catalogClose(v, 0), 0u);
    EXPECT_EQ(committed(), "");
    EXPECT_EQ(catalogClose(w, 0), 0u);
    EXPECT_EQ(committed(), "CAT.ONE OTHER.TWO");

    // Rolled back on request: the entries, the deletion and the catalog made.
    w = open("cat", QKCAT_OPEN_UPDATE);
    v = open("third", QKCAT_OPEN_UPDATE);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(write(w, "gone", "CMPSUB", {"g"}), 0u);
    QKCatEntryReq one = req(w, "one", "CMPSUB", QKCAT_ENTRY_READ);
    EXPECT_EQ(catalogEntryDelete(&one), 0u);
    EXPECT_EQ(catalogClose(v, 0), 0u);
    EXPECT_EQ(catalogClose(w, QKCAT_CLOSE_DISCARD), 0u);
    EXPECT_EQ(committed(), "CAT.ONE OTHER.TWO");
    QKStatus st = 0;
    EXPECT_EQ(open("third", QKCAT_OPEN_READ, &st), nullptr);
    EXPECT_EQ(st, QKCAT_E_NOCATALOG);

    // A member operation that fails: the later ones fail, the close
    // answers the failure and nothing of the update stays.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "qklibrary.sqlite").string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON \"qk$catrecord\" WHEN NEW.name = 'BAD'"
                               " BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    w = open("cat", QKCAT_OPEN_UPDATE);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(write(w, "new", "CMPSUB", {"n"}), 0u);
    EXPECT_EQ(write(w, "bad", "CMPSUB", {"b"}), QKCAT_E_STORE);
    EXPECT_EQ(write(w, "later", "CMPSUB", {"l"}), QKCAT_E_STORE);
    one = req(w, "one", "CMPSUB", QKCAT_ENTRY_READ);
    EXPECT_EQ(catalogEntryDelete(&one), QKCAT_E_STORE);
    EXPECT_EQ(catalogClose(w, 0), QKCAT_E_STORE);
    EXPECT_EQ(committed(), "CAT.ONE OTHER.TWO");
    // The next update starts afresh.
    w = open("cat", QKCAT_OPEN_UPDATE);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(write(w, "new", "CMPSUB", {"n"}), 0u);
    EXPECT_EQ(catalogClose(w, 0), 0u);
    EXPECT_EQ(committed(), "CAT.NEW CAT.ONE OTHER.TWO");
}

// A catalog open for reading keeps one connection for its reads: each read
// sees the last commit (made after the open too), a refused read leaves
// the file unlocked for writers, and entries read at once (one large, in
// several rows, and small ones) keep their own records.
TEST_F(Catalog, ReadHandleSeesLaterCommitsAndHoldsNoLock) {
    QKCatalog *w = open("cat", QKCAT_OPEN_UPDATE);
    ASSERT_NE(w, nullptr);
    std::vector<std::string> big;
    for (int k = 0; k < 3000; k++) big.push_back(std::string(60, static_cast<char>('a' + k % 26)));
    ASSERT_EQ(write(w, "big", "MODEL", big), 0u);
    ASSERT_EQ(write(w, "one", "MODEL", {"first"}), 0u);
    ASSERT_EQ(catalogClose(w, 0), 0u);

    QKCatalog *r = open("cat", QKCAT_OPEN_READ);
    ASSERT_NE(r, nullptr);
    // Writers commit while the read handle is open, between its reads.
    auto commit = [&](const char *name, const char *text) {
        QKCatalog *u = open("cat", QKCAT_OPEN_UPDATE);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(write(u, name, "MODEL", {text}), 0u);
        EXPECT_EQ(catalogClose(u, 0), 0u);
    };
    EXPECT_EQ(read(r, "one", "MODEL"), "1:first");
    commit("two", "second");
    EXPECT_EQ(read(r, "two", "MODEL"), "1:second");
    commit("one", "rewritten");
    EXPECT_EQ(read(r, "one", "MODEL"), "1:rewritten");

    // Two entries open at once, read in turn, closed in either order.
    QKCatEntryReq qb = req(r, "big", "MODEL", QKCAT_ENTRY_READ), qs = req(r, "two", "MODEL", QKCAT_ENTRY_READ);
    for (int order = 0; order < 2; order++) {
        QKCatEntry *eb = nullptr, *es = nullptr;
        ASSERT_EQ(catalogEntryOpen(&qb, &eb), 0u);
        ASSERT_EQ(catalogEntryOpen(&qs, &es), 0u);
        char buf[64];
        QKCatRecord rec{buf, sizeof buf, 0, 0, 0};
        ASSERT_EQ(catalogRecordRead(es, &rec), 0u);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(rec.length)), "second");
        size_t n = 0;
        for (; rec = QKCatRecord{buf, sizeof buf, 0, 0, 0}, catalogRecordRead(eb, &rec) == 0; n++)
            if (n < big.size()) EXPECT_EQ(std::string(buf, static_cast<size_t>(rec.length)), big[n]) << n;
        EXPECT_EQ(n, big.size());
        EXPECT_EQ(catalogRecordRead(es, &rec), QKCAT_S_ENDOFENTRY);
        catalogEntryClose(order ? es : eb, 0);
        catalogEntryClose(order ? eb : es, 0);
    }

    // A damaged entry is refused; the read leaves no lock behind: another
    // connection takes the file's exclusive lock at once.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "qklibrary.sqlite").string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE \"qk$catentry\" SET size = 4 WHERE name = 'ONE'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(read(r, "one", "MODEL"), "status " + std::to_string(QKCAT_E_STORE));
    EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    commit("three", "third");
    EXPECT_EQ(read(r, "three", "MODEL"), "1:third");
    catalogClose(r, 0);
}

// Names: catalogs and entries 1 to 32 letters, digits or underscores, not
// starting with a digit; types 1 to 8 of them.  Quotes and SQL never reach
// the store as text.
TEST_F(Catalog, NamesAreChecked) {
    struct Case {
        const char *catalog, *entry, *type;
        QKStatus want;
    } cases[] = {
        {"cat", "ok_1", "CMPSUB", 0},
        {"", "e", "CMPSUB", QKCAT_E_BADNAME},
        {"1cat", "e", "CMPSUB", QKCAT_E_BADNAME},
        {"c'at", "e", "CMPSUB", QKCAT_E_BADNAME},
        {"cat", "e'); DROP TABLE x; --", "CMPSUB", QKCAT_E_BADNAME},
        {"cat", "abcdefghijabcdefghijabcdefghijabc", "CMPSUB", QKCAT_E_BADNAME},
        {"cat", "e", "", QKCAT_E_BADNAME},
        {"cat", "e", "CMP SUB", QKCAT_E_BADNAME},
        {"cat", "e.f", "CMPSUB", QKCAT_E_BADNAME},
    };
    for (const Case &c : cases) {
        QKStatus st = 0;
        QKCatalog *w = open(c.catalog, QKCAT_OPEN_UPDATE, &st);
        if (!w) {
            EXPECT_EQ(st, c.want) << c.catalog;
            continue;
        }
        EXPECT_EQ(write(w, c.entry, c.type, {"r"}), c.want) << c.entry << " " << c.type;
        catalogClose(w, 0);
    }
}

} // namespace
