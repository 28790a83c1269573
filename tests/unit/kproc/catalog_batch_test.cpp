// Member copies and renames of a catalog open for update (48/126, 48/135):
// member operations of the library's update transaction, committed by the
// last close; a refused one changes nothing, a failed one rolls the update
// back; copies reach another library's file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "kernel/proc/catalog.h"

namespace {

namespace fs = std::filesystem;
using namespace qkk;

// Sets up two library folders, "one" as the source and "two" as the target, and lets a test look
// at a result from two sides. read() goes through the catalog service of this process and so also
// sees an update still open, while committedEntries() opens the SQLite file itself and sees just
// what is committed. Entry opens, copies and renames all take the request built by req(). A
// request carries its catalog handle, so it has to be built again once that handle is closed.
class CatalogBatch : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart; the removal below clears
        // what an earlier run with the same id may have left.
        base = fs::temp_directory_path() / ("qkcatbatch_" + std::to_string(getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "one");
        fs::create_directories(base / "two");
    }
    void TearDown() override { fs::remove_all(base); }

    // A failed open is reported but does not stop the test, and the caller then gets whatever
    // handle the service left, null by default.
    QKCatalog *open(const char *lib, const char *name, int32_t mode) {
        QKCatalog *c = nullptr;
        EXPECT_EQ(catalogOpenFolder((base / lib).string(), name, static_cast<int64_t>(std::strlen(name)), mode, &c), 0u);
        return c;
    }
    static QKCatEntryReq req(QKCatalog *c, const char *name, const char *type, int32_t mode = QKCAT_ENTRY_READ) {
        QKCatEntryReq r{};
        r.catalog = c;
        r.name = name;
        r.nameLen = static_cast<int64_t>(std::strlen(name));
        // The type field is 8 bytes, blank-padded and without a terminator: "SOURCE" is stored
        // with two blanks after it. The type passed must not be longer than 8 characters.
        std::memset(r.type, ' ', 8);
        std::memcpy(r.type, type, std::strlen(type));
        r.mode = mode;
        r.reserved = -1;
        return r;
    }
    // The ASSERTs return from this helper only; the calling test goes on after a failure here.
    void write(QKCatalog *c, const char *name, const char *type, const std::string &text) {
        QKCatEntryReq r = req(c, name, type, QKCAT_ENTRY_WRITE);
        QKCatEntry *e = nullptr;
        ASSERT_EQ(catalogEntryOpen(&r, &e), 0u);
        // The third field is the record's length and the fourth its type, so "body" goes in as 4
        // bytes of type 1. The cast is needed because the same structure also serves reads, which
        // fill the buffer.
        QKCatRecord rec{const_cast<char *>(text.data()), 0, static_cast<int64_t>(text.size()), 1, 0};
        ASSERT_EQ(catalogRecordWrite(e, &rec), 0u);
        ASSERT_EQ(catalogEntryClose(e, 0), 0u);
    }
    // The entry's first record, or "-" when it does not exist.
    std::string read(const char *lib, const char *cat, const char *name, const char *type) {
        QKCatalog *c = nullptr;
        // A missing catalog gives "-" just as a missing entry does.
        if (catalogOpenFolder((base / lib).string(), cat, static_cast<int64_t>(std::strlen(cat)), QKCAT_OPEN_READ, &c) != 0)
            return "-";
        QKCatEntryReq r = req(c, name, type);
        QKCatEntry *e = nullptr;
        std::string out = "-";
        if (catalogEntryOpen(&r, &e) == 0) {
            char buf[64];
            QKCatRecord rec{buf, sizeof buf, 0, 0, 0};
            // The text is cut by the length answered, not by a terminator. A record that cannot be
            // read, such as one over 64 bytes, gives "" and so differs from a missing entry.
            out = catalogRecordRead(e, &rec) == 0 ? std::string(buf, static_cast<size_t>(rec.length)) : "";
            catalogEntryClose(e, 0);
        }
        catalogClose(c, 0);
        return out;
    }
    // Entries of a library as another connection sees them.
    int committedEntries(const char *lib) {
        sqlite3 *db = nullptr;
        // Stays -1 when the file or the table cannot be read, so that neither passes for a library
        // of 0 entries.
        int n = -1;
        if (sqlite3_open_v2((base / lib / "qklibrary.sqlite").string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK)
            sqlite3_exec(
                db, "SELECT count(*) FROM \"qk$catentry\"",
                [](void *out, int, char **v, char **) {
                    *static_cast<int *>(out) = v[0] ? std::atoi(v[0]) : -1;
                    return 0;
                },
                &n, nullptr);
        sqlite3_close(db);
        return n;
    }
    fs::path base;
};

TEST_F(CatalogBatch, CopiesAndRenamesCommitAtTheClose) {
    QKCatalog *src = open("one", "subs", QKCAT_OPEN_UPDATE);
    write(src, "sq", "CMPSUB", "body");
    write(src, "sq", "SOURCE", "text");
    write(src, "old", "CMPSUB", "o");
    QKCatalog *to = open("two", "keep", QKCAT_OPEN_UPDATE);
    for (const char *type : {"CMPSUB", "SOURCE"}) {
        // The default mode of b does not ask for a replace.
        QKCatEntryReq a = req(src, "sq", type), b = req(to, "sq2", type);
        EXPECT_EQ(catalogMemberCopy(&a, &b), 0u) << type;
    }
    EXPECT_EQ(read("two", "keep", "sq2", "CMPSUB"), "body") << "the process sees its update";
    EXPECT_EQ(committedEntries("two"), 0) << "others do not before the close";
    EXPECT_EQ(catalogClose(to, 0), 0u);
    EXPECT_EQ(read("two", "keep", "sq2", "CMPSUB"), "body");
    EXPECT_EQ(read("two", "keep", "sq2", "SOURCE"), "text");
    // Without replace an existing target is refused; with it, replaced.
    to = open("two", "keep", QKCAT_OPEN_UPDATE);
    // Rewritten in the source's update, which is still open, so the copy below has to take
    // uncommitted text.
    write(src, "sq", "CMPSUB", "body2");
    QKCatEntryReq a = req(src, "sq", "CMPSUB"), b = req(to, "sq2", "CMPSUB");
    b.mode = QKCAT_COPY_REPLACE;
    EXPECT_EQ(catalogMemberCopy(&a, &b), 0u);
    EXPECT_EQ(catalogClose(to, 0), 0u);
    EXPECT_EQ(read("two", "keep", "sq2", "CMPSUB"), "body2");
    // Renames within the catalog, and a taken name refused.
    QKCatEntryReq from = req(src, "old", "CMPSUB"), taken = req(src, "sq", "CMPSUB"), fresh = req(src, "new", "CMPSUB");
    // The taken name is "sq", written above under the same type.
    EXPECT_EQ(catalogMemberRename(&from, &taken), QKCAT_E_EXISTS);
    EXPECT_EQ(catalogClose(src, 0), 0u);  // the refused rename changed nothing; the writes stay
    EXPECT_EQ(read("one", "subs", "sq", "CMPSUB"), "body2");
    src = open("one", "subs", QKCAT_OPEN_UPDATE);
    // Both requests still hold the handle closed above, so they are built again on the new one.
    from = req(src, "old", "CMPSUB");
    fresh = req(src, "new", "CMPSUB");
    EXPECT_EQ(catalogMemberRename(&from, &fresh), 0u);
    EXPECT_EQ(catalogClose(src, 0), 0u);
    EXPECT_EQ(read("one", "subs", "new", "CMPSUB"), "o");
    EXPECT_EQ(read("one", "subs", "old", "CMPSUB"), "-");
}

// A failed second copy (the target's library refuses SOURCE rows) rolls
// the first back at the close, which reports it; after a refused one
// (an existing target, no replace) the caller discards the update.
TEST_F(CatalogBatch, AFailedCopyLeavesNothingCopied) {
    QKCatalog *src = open("one", "subs", QKCAT_OPEN_UPDATE);
    write(src, "sq", "CMPSUB", "body");
    write(src, "sq", "SOURCE", "text");
    QKCatalog *to = open("two", "keep", QKCAT_OPEN_UPDATE);
    write(to, "taken", "SOURCE", "mine");
    // Commits the library file with its tables, which the trigger below needs, and ends the update
    // before another connection changes the schema.
    catalogClose(to, 0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((base / "two" / "qklibrary.sqlite").string().c_str(), &db), SQLITE_OK);
    // The trigger compares with 'SQ2' because names are stored in upper case. ABORT undoes only
    // the failing INSERT and leaves the transaction open, so the first copy goes away only if the
    // service rolls back.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON \"qk$catentry\" WHEN NEW.name = 'SQ2' AND "
                           "NEW.type = 'SOURCE' BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    struct Case {
        const char *target;
        QKStatus second;
        int32_t closeOption;
        QKStatus closed;
    };
    // "sq2" meets the trigger on its SOURCE copy, and a plain close must answer that failure.
    // "taken" exists as SOURCE only, so its CMPSUB copy succeeds and the second is refused; the
    // discard then drops the first copy and the close answers 0.
    for (const Case &c : {Case{"sq2", QKCAT_E_STORE, 0, QKCAT_E_STORE},
                          Case{"taken", QKCAT_E_EXISTS, QKCAT_CLOSE_DISCARD, 0}}) {
        to = open("two", "keep", QKCAT_OPEN_UPDATE);
        QKCatEntryReq a = req(src, "sq", "CMPSUB"), b = req(to, c.target, "CMPSUB");
        EXPECT_EQ(catalogMemberCopy(&a, &b), 0u) << c.target;
        a = req(src, "sq", "SOURCE");
        b = req(to, c.target, "SOURCE");
        EXPECT_EQ(catalogMemberCopy(&a, &b), c.second) << c.target;
        EXPECT_EQ(catalogClose(to, c.closeOption), c.closed) << c.target;
        // Read after the close, so it shows what the library kept and not the update in progress.
        EXPECT_EQ(read("two", "keep", c.target, "CMPSUB"), "-") << c.target << ": the first copy was undone";
    }
    EXPECT_EQ(read("two", "keep", "taken", "SOURCE"), "mine");
    catalogClose(src, 0);
}

}  // namespace
