// The data-connection extension "qkedcm" and the libref registry: tables
// written through the service are opened again with the sqlite3 tool.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "kernel_fixture.h"
#include "qkedcm.h"
#include "qkservices.h"

namespace {

namespace fs = std::filesystem;

uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
double ofBits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Output of the sqlite3 tool for one query on a library's database.
std::string sqlite3Tool(const fs::path &folder, const std::string &sql) {
    std::string cmd = "sqlite3 '" + (folder / QKEDCM_LIBRARY_FILE).string() + "' \"" + sql + "\" 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return "(no sqlite3)";
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

class Edcm : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        char tmpl[] = "/tmp/qkedcm-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        openExtension();
    }
    void TearDown() override {
        closeExtension();
        fs::remove_all(dir);
        KernelTest::TearDown();
    }
    // The extension, its environment and the journal of the running kernel.
    void openExtension() {
        QKJournalParams jp{};
        jnl = h->createJournal(h, &jp, nullptr, U"edcm test");
        ext = static_cast<QKEdcmInterface *>(h->loadExtension(h, U"qkedcm", 6, nullptr));
        ASSERT_NE(ext, nullptr);
        ASSERT_EQ(ext->allocEnv(ext, &env), QK_OK);
    }
    void closeExtension() {
        if (!ext) return;
        ext->freeHandle(env);
        ext->hdr.release(ext);
        env = nullptr;
        ext = nullptr;
    }

    // A connection to folder in read (1) or write (0) mode; null on failure.
    QKEdcmHandle *connect(const fs::path &folder, int readOnly, QKStatus *status = nullptr) {
        QKEdcmHandle *dbc = nullptr;
        EXPECT_EQ(ext->allocConnect(env, &dbc), QK_OK);
        std::u32string p = W(folder.c_str());
        ext->setConnectAttr(dbc, QKEDCM_ATTR_PATH, p.data(), static_cast<int64_t>(p.size()));
        ext->setConnectAttr(dbc, QKEDCM_ATTR_ACCESS_MODE, reinterpret_cast<void *>(uintptr_t(readOnly)), 0);
        ext->setConnectAttr(dbc, QKEDCM_ATTR_JOURNAL, jnl, 0);
        static constexpr QKChar kText[] = U"(DRIVER=BASE;CATALOG=BASE;schema=(name=BASE))";
        QKStatus st = ext->connect(dbc, kText, sizeof kText / sizeof(QKChar) - 1);
        if (status) *status = st;
        if (st != QK_OK) {
            ext->freeHandle(dbc);
            return nullptr;
        }
        return dbc;
    }
    QKEdcmHandle *stmt(QKEdcmHandle *dbc) {
        QKEdcmHandle *s = nullptr;
        EXPECT_EQ(ext->allocStmt(dbc, &s), QK_OK);
        return s;
    }
    // A write connection to dir whose table R holds the committed row 1,
    // and a statement on it; false when they cannot be had.
    bool tableWithOneRow(QKEdcmHandle *&dbc, QKEdcmHandle *&s) {
        dbc = connect(dir, 0);
        if (!dbc) return false;
        s = stmt(dbc);
        exec(s, "DROP TABLE \"R\"");
        return exec(s, "CREATE TABLE \"R\" (\"X\" DOUBLE)") == QK_OK && exec(s, "INSERT INTO \"R\" VALUES (1)") == QK_OK &&
               ext->endTran(dbc, QKEDCM_COMMIT) == QK_OK;
    }
    QKStatus exec(QKEdcmHandle *s, const char *sql) {
        std::u32string w = W(sql);
        return ext->execDirect(s, w.data(), w.size());
    }
    QKStatus prepare(QKEdcmHandle *s, const char *sql) {
        std::u32string w = W(sql);
        return ext->prepare(s, w.data(), w.size());
    }

    fs::path dir;
    QKJournal *jnl = nullptr;
    QKEdcmInterface *ext = nullptr;
    QKEdcmHandle *env = nullptr;
};

// Every double SQLite would change (the 28 missing values, another NaN) and
// the hard plain ones read back bit for bit; the sqlite3 tool sees plain
// numbers as REAL and missing values as their texts.  A negative zero is
// the REAL 0 that other tools read: it reads back as 0.  An infinity is no
// number of the language: the row that holds one is refused when fetched.
TEST_F(Edcm, DoublesKeepEveryBit) {
    std::vector<double> values = {1e-120, 0.1, -0.0, 0.0, 1e308, -1e-308, 4.9e-324,
                                  ofBits(0x7FF8000000000001ull), ofBits(0xFFF0000000000123ull)};
    for (int k = 0; k < 28; k++) values.push_back(ofBits(0xFFFFFF0000000000ull - uint64_t(k) * 0x10000000000ull));
    QKEdcmHandle *dbc = connect(dir, 0);
    ASSERT_NE(dbc, nullptr);
    QKEdcmHandle *s = stmt(dbc);
    ASSERT_EQ(exec(s, "CREATE TABLE \"NUMS\" (\"X\" DOUBLE)"), QK_OK);
    ASSERT_EQ(prepare(s, "INSERT INTO \"NUMS\" (\"X\") VALUES (?)"), QK_OK);
    double v = 0;
    ASSERT_EQ(ext->bindParameter(s, 1, QKEDCM_C_DOUBLE, QKEDCM_SQL_DOUBLE, 8, &v, 8, nullptr), QK_OK);
    for (double x : values) {
        v = x;
        ASSERT_EQ(ext->execute(s), QK_OK);
    }
    ext->freeHandle(s);
    ASSERT_EQ(ext->disconnect(dbc), QK_OK);
    ext->freeHandle(dbc);

    dbc = connect(dir, 1);
    ASSERT_NE(dbc, nullptr);
    s = stmt(dbc);
    ASSERT_EQ(prepare(s, "SELECT * FROM \"nums\""), QK_OK);
    double got = 0;
    ASSERT_EQ(ext->bindCol(s, 1, QKEDCM_C_DOUBLE, &got, 8, nullptr), QK_OK);
    ASSERT_EQ(ext->execute(s), QK_OK);
    for (double x : values) {
        ASSERT_EQ(ext->fetch(s), QK_OK);
        const double want = x == 0.0 ? 0.0 : x;
        EXPECT_EQ(bits(got), bits(want)) << std::hex << bits(x);
    }
    EXPECT_EQ(ext->fetch(s), QKEDCM_NO_DATA);
    ext->freeHandle(s);
    ext->freeHandle(dbc);

    for (const char *inf : {"9e999", "-9e999", "X'7FF0000000000000'"}) {
        sqlite3Tool(dir, std::string("CREATE TABLE INF (X DOUBLE); INSERT INTO INF VALUES (") + inf + ")");
        dbc = connect(dir, 1);
        ASSERT_NE(dbc, nullptr);
        s = stmt(dbc);
        ASSERT_EQ(prepare(s, "SELECT * FROM \"INF\""), QK_OK);
        ASSERT_EQ(ext->bindCol(s, 1, QKEDCM_C_DOUBLE, &got, 8, nullptr), QK_OK);
        ASSERT_EQ(ext->execute(s), QK_OK);
        EXPECT_EQ(ext->fetch(s), QKEDCM_E_DAMAGED) << inf;
        ext->freeHandle(s);
        ext->freeHandle(dbc);
        sqlite3Tool(dir, "DROP TABLE INF");
    }

    std::string seen = sqlite3Tool(dir, "SELECT typeof(X) || ' ' || quote(X) FROM NUMS LIMIT 6");
    EXPECT_EQ(seen, "real 1.0e-120\nreal 0.1\nreal 0.0\nreal 0.0\nreal 1.0e+308\nreal -1.0e-308\n");
    EXPECT_EQ(sqlite3Tool(dir, "SELECT count(*) FROM NUMS WHERE X = 0"), "2\n");
    // The ordinary missing value is NULL (what other tools read as missing),
    // the special ones their texts.
    EXPECT_EQ(sqlite3Tool(dir, "SELECT group_concat(X, ' ') FROM NUMS WHERE typeof(X) = 'text'"),
              "._ .A .B .C .D .E .F .G .H .I .J .K .L .M .N .O .P .Q .R .S .T .U .V .W .X .Y .Z\n");
    EXPECT_EQ(sqlite3Tool(dir, "SELECT count(*) FROM NUMS WHERE X IS NULL"), "1\n");
}

// Characters are bytes: stored without trailing blanks, padded on fetch; a
// value cut inside a UTF-8 character keeps its bytes.  Rows come back in
// write order; labels and formats sit in the side table; attribute 10003
// gives each column's place in the service's row layout.
TEST_F(Edcm, CharactersLabelsAndRowLayout) {
    QKEdcmHandle *dbc = connect(dir, 0);
    ASSERT_NE(dbc, nullptr);
    QKEdcmHandle *s = stmt(dbc);
    char label[] = "Its label", format[] = "BEST12.";
    int64_t ll = 9, fl = 7;
    ext->bindParameter(s, 1, QKEDCM_C_CHAR, QKEDCM_SQL_CHAR, 9, label, 9, &ll);
    ext->bindParameter(s, 2, QKEDCM_C_CHAR, QKEDCM_SQL_CHAR, 7, format, 7, &fl);
    ASSERT_EQ(exec(s, "CREATE TABLE \"T\" (\"NAME\" CHAR(5), \"V\" DOUBLE LABEL ? FORMAT ?, \"W\" CHAR(12))"), QK_OK);
    ASSERT_EQ(prepare(s, "INSERT INTO \"T\" (\"NAME\", \"V\", \"W\") VALUES (?, ?, ?)"), QK_OK);
    char name[5], w[12];
    double v;
    ext->bindParameter(s, 1, QKEDCM_C_CHAR, QKEDCM_SQL_CHAR, 5, name, 5, nullptr);
    ext->bindParameter(s, 2, QKEDCM_C_DOUBLE, QKEDCM_SQL_DOUBLE, 8, &v, 8, nullptr);
    ext->bindParameter(s, 3, QKEDCM_C_CHAR, QKEDCM_SQL_CHAR, 12, w, 12, nullptr);
    const char *names[] = {"zeta ", "alpha", "mid  "};
    for (int i = 0; i < 3; i++) {
        std::memcpy(name, names[i], 5);
        v = i;
        // "é" cut after its first byte, then blanks.
        std::memcpy(w, "ab\xC3         ", 12);
        ASSERT_EQ(ext->execute(s), QK_OK);
    }
    ext->freeHandle(s);
    ext->freeHandle(dbc);

    dbc = connect(dir, 1);
    ASSERT_NE(dbc, nullptr);
    s = stmt(dbc);
    ASSERT_EQ(prepare(s, "SELECT * FROM \"T\""), QK_OK);
    int16_t n = 0;
    ext->numResultCols(s, &n);
    ASSERT_EQ(n, 3);
    QKChar cname[33];
    int16_t len = 0, type = 0;
    uint64_t size = 0;
    ext->describeCol(s, 3, cname, 33, &len, &type, &size);
    EXPECT_EQ(U8(cname, len), "W");
    EXPECT_EQ(type, QKEDCM_SQL_CHAR);
    EXPECT_EQ(size, 12u);
    int64_t off[3];
    for (uint16_t c = 1; c <= 3; c++) ext->colAttribute(s, c, QKEDCM_COL_OFFSET, nullptr, 0, nullptr, &off[c - 1]);
    EXPECT_EQ(off[0], 0);
    EXPECT_EQ(off[1], 8);
    EXPECT_EQ(off[2], 16);
    char text[64];
    int64_t tl = 0;
    ext->colAttribute(s, 2, QKEDCM_COL_LABEL, text, 64, &tl, nullptr);
    EXPECT_EQ(std::string(text, tl), "Its label");
    ext->colAttribute(s, 2, QKEDCM_COL_FORMAT, text, 64, &tl, nullptr);
    EXPECT_EQ(std::string(text, tl), "BEST12.");
    ext->colAttribute(s, 1, QKEDCM_COL_LABEL, text, 64, &tl, nullptr);
    EXPECT_EQ(tl, 0);
    char row[32];
    std::memset(row, 0, sizeof row);
    ext->bindCol(s, 1, QKEDCM_C_CHAR, row + off[0], 5, nullptr);
    ext->bindCol(s, 2, QKEDCM_C_DOUBLE, row + off[1], 8, nullptr);
    ext->bindCol(s, 3, QKEDCM_C_CHAR, row + off[2], 12, nullptr);
    ASSERT_EQ(ext->execute(s), QK_OK);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(ext->fetch(s), QK_OK);
        EXPECT_EQ(std::string(row, 5), names[i]);
        std::memcpy(&v, row + 8, 8);
        EXPECT_EQ(v, i);
        EXPECT_EQ(std::string(row + 16, 12), std::string("ab\xC3         ", 12));
    }
    EXPECT_EQ(ext->fetch(s), QKEDCM_NO_DATA);
    ext->freeHandle(s);
    ext->freeHandle(dbc);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT NAME || '|' || length(CAST(W AS BLOB)) FROM T"), "zeta|3\nalpha|3\nmid|3\n");
    EXPECT_EQ(sqlite3Tool(dir, "SELECT type FROM pragma_table_info('T')"), "CHAR(5)\nDOUBLE\nCHAR(12)\n");
}

// Only "no such table" means missing, and it writes no message; a file that
// is no database, a database reached through a link, and a table this
// service cannot read (a TEXT column) are refused with a message.
TEST_F(Edcm, MissingTablesAndForeignFiles) {
    QKEdcmHandle *dbc = connect(dir, 1);
    ASSERT_NE(dbc, nullptr) << "a folder without a database reads as empty";
    QKEdcmHandle *s = stmt(dbc);
    EXPECT_EQ(prepare(s, "SELECT * FROM \"ABSENT\""), QKEDCM_E_NOTABLE);
    ext->freeHandle(s);
    ext->freeHandle(dbc);
    EXPECT_TRUE(lines().empty());

    ASSERT_EQ(std::system(("sqlite3 '" + (dir / QKEDCM_LIBRARY_FILE).string() +
                           "' \"CREATE TABLE OTHER (A INTEGER, B TEXT); INSERT INTO OTHER VALUES (1, printf('%.40000c', 'b'))\"")
                                  .c_str()),
              0);
    dbc = connect(dir, 1);
    s = stmt(dbc);
    EXPECT_EQ(prepare(s, "SELECT * FROM \"OTHER\""), QKEDCM_E_FOREIGN);
    ext->freeHandle(s);
    ext->freeHandle(dbc);
    ASSERT_EQ(lines().size(), 1u);
    // A is an INTEGER column, which reads as numbers; B, a TEXT column read
    // by its affinity, holds a value longer than a character value may be.
    EXPECT_NE(lines()[0].find("ERROR: Column B of data set OTHER in library "), std::string::npos) << lines()[0];

    fs::path bad = dir / "bad";
    fs::create_directory(bad);
    std::ofstream(bad / QKEDCM_LIBRARY_FILE) << "this is not a database, only some text that is long enough";
    dbc = connect(bad, 1);
    ASSERT_NE(dbc, nullptr);
    s = stmt(dbc);
    EXPECT_EQ(prepare(s, "SELECT * FROM \"X\""), QKEDCM_E_NOTADB);
    ext->freeHandle(s);
    ext->freeHandle(dbc);
    QKStatus st = 0;
    EXPECT_EQ(connect(bad, 0, &st), nullptr);
    EXPECT_EQ(st, QKEDCM_E_NOTADB);
    EXPECT_NE(lines().back().find("is not a database"), std::string::npos) << lines().back();

    fs::path linked = dir / "linked";
    fs::create_directory(linked);
    fs::create_symlink(dir / QKEDCM_LIBRARY_FILE, linked / QKEDCM_LIBRARY_FILE);
    EXPECT_EQ(connect(linked, 0, &st), nullptr);
    EXPECT_EQ(st, QKEDCM_E_OPEN);
    EXPECT_EQ(connect(dir / "nofolder", 1, &st), nullptr);
    EXPECT_EQ(st, QKEDCM_E_OPEN);
}

// A write connection is one transaction: rolled back, nothing it wrote
// stays; disconnected, everything does.
TEST_F(Edcm, WriteConnectionIsOneTransaction) {
    for (int how : {QKEDCM_ROLLBACK, QKEDCM_COMMIT}) {
        QKEdcmHandle *dbc = connect(dir, 0);
        ASSERT_NE(dbc, nullptr);
        QKEdcmHandle *s = stmt(dbc);
        exec(s, "DROP TABLE \"R\"");
        ASSERT_EQ(exec(s, "CREATE TABLE \"R\" (\"X\" DOUBLE)"), QK_OK);
        ASSERT_EQ(prepare(s, "INSERT INTO \"R\" (\"X\") VALUES (?)"), QK_OK);
        double v = 7;
        ext->bindParameter(s, 1, QKEDCM_C_DOUBLE, QKEDCM_SQL_DOUBLE, 8, &v, 8, nullptr);
        ASSERT_EQ(ext->execute(s), QK_OK);
        ext->freeHandle(s);
        if (how == QKEDCM_ROLLBACK) ASSERT_EQ(ext->endTran(dbc, how), QK_OK);
        ext->freeHandle(dbc);
        std::string seen = sqlite3Tool(dir, "SELECT count(*) FROM R");
        if (how == QKEDCM_ROLLBACK) EXPECT_NE(seen.find("no such table"), std::string::npos) << seen;
        else EXPECT_EQ(seen, "1\n");
    }
}

// A connection that stays connected after endTran writes its next changes
// in a transaction of their own, and holds no lock in between: another
// writer gets in at once.
TEST_F(Edcm, EndTranBeginsTheNextTransaction) {
    QKEdcmHandle *dbc = nullptr, *s = nullptr;
    ASSERT_TRUE(tableWithOneRow(dbc, s));
    EXPECT_EQ(sqlite3Tool(dir, "INSERT INTO R VALUES (2); SELECT count(*) FROM R"), "2\n");
    ASSERT_EQ(exec(s, "INSERT INTO \"R\" VALUES (3)"), QK_OK);
    ASSERT_EQ(ext->endTran(dbc, QKEDCM_ROLLBACK), QK_OK);
    ASSERT_EQ(exec(s, "INSERT INTO \"R\" VALUES (4)"), QK_OK);
    ext->freeHandle(s);
    ext->freeHandle(dbc);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT group_concat(X) FROM R"), "1.0,2.0,4.0\n");
}

// A writer's query prepared again on the same connection is described
// anew whenever the schema changed in between, by the connection itself or
// by another one; unchanged, it reads the rows as before.
TEST_F(Edcm, WriterQueryPreparedAgainFollowsTheSchema) {
    QKEdcmHandle *dbc = nullptr, *s = nullptr;
    ASSERT_TRUE(tableWithOneRow(dbc, s));
    auto columns = [&]() {
        QKEdcmHandle *q = stmt(dbc);
        std::vector<std::string> names;
        if (prepare(q, "SELECT * FROM \"R\"") == QK_OK) {
            int16_t n = 0;
            ext->numResultCols(q, &n);
            for (uint16_t i = 1; i <= static_cast<uint16_t>(n); i++) {
                QKChar name[33];
                int16_t len = 0, type = 0;
                uint64_t size = 0;
                ext->describeCol(q, i, name, 33, &len, &type, &size);
                names.push_back(U8(name, static_cast<size_t>(len)));
            }
            double v = 0;
            ext->bindCol(q, 1, QKEDCM_C_DOUBLE, &v, 8, nullptr);
            if (ext->execute(q) == QK_OK && ext->fetch(q) == QK_OK) names.push_back(std::to_string(static_cast<int>(v)));
        }
        ext->freeHandle(q);
        return names;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(columns(), (V{"X", "1"}));
    EXPECT_EQ(columns(), (V{"X", "1"}));
    EXPECT_EQ(sqlite3Tool(dir, "ALTER TABLE R ADD COLUMN Y DOUBLE"), "");
    EXPECT_EQ(columns(), (V{"X", "Y", "1"}));
    exec(s, "DROP TABLE \"R\"");
    ASSERT_EQ(exec(s, "CREATE TABLE \"R\" (\"Z\" DOUBLE)"), QK_OK);
    ASSERT_EQ(exec(s, "INSERT INTO \"R\" VALUES (2)"), QK_OK);
    EXPECT_EQ(columns(), (V{"Z", "2"}));
    ext->freeHandle(s);
    ext->freeHandle(dbc);
}

// WORK is a private folder of the session, made on first use and removed
// when the kernel stops; other librefs are the host's, canonical.
TEST_F(Edcm, LibrefRegistry) {
    auto lookup = [&](const char *ref, std::string &out, uint32_t flags = 0) {
        std::u32string r = W(ref);
        QKChar buf[1024];
        size_t room = sizeof buf;
        QKSvcLibref rec{r.data(), r.size(), buf, &room};
        QKStatus st = h->service(h, QK_SVC_LIBREF, &rec, flags);
        if (st == QK_OK) out = U8(buf, room / sizeof(QKChar));
        return st;
    };
    std::string work, blank, other, made;
    // Asked only for a folder made already, WORK is not made by the asking.
    ASSERT_EQ(lookup("work", made, QK_SVC_LIBREF_MADE), QKLIBREF_E_NOTMADE);
    ASSERT_EQ(lookup("", made, QK_SVC_LIBREF_MADE), QKLIBREF_E_NOTMADE);
    ASSERT_EQ(lookup("work", work), QK_OK);
    ASSERT_EQ(lookup("work", made, QK_SVC_LIBREF_MADE), QK_OK);
    EXPECT_EQ(made, work);
    ASSERT_EQ(lookup("", blank), QK_OK);
    EXPECT_EQ(work, blank);
    struct stat sb;
    ASSERT_EQ(stat(work.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0700u);
    EXPECT_NE(work.find("/qkwork-"), std::string::npos);

    EXPECT_EQ(lookup("mylib", other), QK_E_NVABSENT);
    EXPECT_EQ(lookup("mylib", other, QK_SVC_LIBREF_MADE), QK_E_NVABSENT);
    EXPECT_EQ(lookup("9lib", other), QKLIBREF_E_NAME);
    EXPECT_EQ(lookup("ninechars", other), QKLIBREF_E_NAME);
    EXPECT_EQ(qkHostAssignLibref(h, "mylib", (dir.string() + "/./").c_str()), QK_OK);
    ASSERT_EQ(lookup("MYLIB", other), QK_OK);
    EXPECT_EQ(other, fs::canonical(dir).string());
    EXPECT_EQ(qkHostAssignLibref(h, "work", dir.c_str()), QKLIBREF_E_NAME);
    EXPECT_EQ(qkHostAssignLibref(h, "a-b", dir.c_str()), QKLIBREF_E_NAME);
    EXPECT_EQ(qkHostAssignLibref(h, "lib2", (dir / "absent").c_str()), QKLIBREF_E_FOLDER);

    qkHostSetInt(h, "QKLOCKDOWN.STATE", 1);
    qkHostSetText(h, "QKLOCKDOWN.PATHS", "/nowhere");
    EXPECT_EQ(qkHostAssignLibref(h, "lib3", dir.c_str()), QKLIBREF_E_LOCKDOWN);
    qkHostSetInt(h, "QKLOCKDOWN.STATE", 0);

    std::ofstream(fs::path(work) / "file") << "x";
    closeExtension();
    stop();
    EXPECT_FALSE(fs::exists(work));
    start();
    openExtension();
}

} // namespace

// A query that has read no row yet runs on the connection of a writer of
// the same folder and thread that begins beside it and changes none of the
// tables it reads: the writer spills its pages into the file as usual (the
// file grows before the commit) while every row is read; the writer may
// not change the table lent to it; a writer that ends first commits and
// the query goes on.  A writer that changes the table a query reads does
// not lend: the query reads the rows as they were, the writer's pages stay
// in memory, and both finish.
TEST_F(Edcm, AQueryBesideAWriterOfTheSameFolder) {
    constexpr int kRows = 200000; // more than the page cache holds
    ASSERT_EQ(sqlite3Tool(dir, "CREATE TABLE src (X DOUBLE); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                               "FROM c WHERE i < 200000) INSERT INTO src SELECT i FROM c;"),
              "");
    const fs::path file = dir / QKEDCM_LIBRARY_FILE;
    struct Case {
        const char *what;
        const char *target;   // the table the writer makes
        bool lent;
    } cases[] = {{"another table", "DST", true}, {"the table read", "SRC", false}};
    for (const Case &k : cases) {
        QKEdcmHandle *rd = connect(dir, 1);
        ASSERT_NE(rd, nullptr) << k.what;
        QKEdcmHandle *q = stmt(rd);
        ASSERT_EQ(prepare(q, "SELECT \"X\" FROM \"SRC\""), QK_OK) << k.what;
        double x = 0;
        ASSERT_EQ(ext->bindCol(q, 1, QKEDCM_C_DOUBLE, &x, 8, nullptr), QK_OK);
        ASSERT_EQ(ext->execute(q), QK_OK);
        QKEdcmHandle *wr = connect(dir, 0);
        ASSERT_NE(wr, nullptr) << k.what;
        QKEdcmHandle *w = stmt(wr);
        exec(w, (std::string("DROP TABLE \"") + k.target + "\"").c_str());
        ASSERT_EQ(exec(w, (std::string("CREATE TABLE \"") + k.target + "\" (\"Y\" DOUBLE)").c_str()), QK_OK) << k.what;
        ASSERT_EQ(prepare(w, (std::string("INSERT INTO \"") + k.target + "\" (\"Y\") VALUES (?)").c_str()), QK_OK);
        double y = 0;
        ext->bindParameter(w, 1, QKEDCM_C_DOUBLE, QKEDCM_SQL_DOUBLE, 8, &y, 8, nullptr);
        const auto before = fs::file_size(file);
        double sum = 0;
        int rows = 0;
        while (ext->fetch(q) == QK_OK) {
            sum += x;
            rows++;
            y = x * 2;
            ASSERT_EQ(ext->execute(w), QK_OK) << k.what << " row " << rows;
        }
        EXPECT_EQ(rows, kRows) << k.what;
        EXPECT_EQ(sum, kRows * (kRows + 1.0) / 2) << k.what;
        // Spilled pages grow the file before the commit only when lent.
        EXPECT_EQ(fs::file_size(file) > before, k.lent) << k.what;
        if (k.lent) {
            // The table lent is the query's: the writer may not change it.
            QKEdcmHandle *w2 = stmt(wr);
            EXPECT_NE(exec(w2, "DELETE FROM \"SRC\""), QK_OK) << k.what;
            ext->freeHandle(w2);
        }
        ext->freeHandle(w);
        // The writer ends first and commits; a lent query is read to its
        // end again on the connection that stays open for it.
        ext->freeHandle(wr);
        if (k.lent) {
            ASSERT_EQ(ext->execute(q), QK_OK) << k.what;
            rows = 0;
            while (ext->fetch(q) == QK_OK) rows++;
            EXPECT_EQ(rows, kRows) << k.what;
        }
        ext->freeHandle(q);
        ext->freeHandle(rd);
        EXPECT_EQ(sqlite3Tool(dir, std::string("SELECT count(*), sum(Y) FROM ") + k.target),
                  std::to_string(kRows) + "|" + std::to_string(static_cast<long long>(kRows) * (kRows + 1)) + ".0\n")
            << k.what;
    }
}
