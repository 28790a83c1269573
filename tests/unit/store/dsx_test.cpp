// The data-set access layer (CMPDSX) over the data-connection service: each
// case writes or reads a data set of a library folder and looks at the
// result with the sqlite3 tool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "dataset/cmpdsx.h"
#include "qkhost.h"

namespace {

namespace fs = std::filesystem;

std::string sqlite3Tool(const fs::path &folder, const std::string &sql) {
    std::string cmd = "sqlite3 '" + (folder / QKEDCM_LIBRARY_FILE).string() + "' \"" + sql + "\" 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) pclose(p);
    return out;
}

class Dsx : public ::testing::Test {
protected:
    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = sink;
        cfg.logSinkCtx = &log;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        qkextent(h);
        char tmpl[] = "/tmp/qkdsx-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(qkHostAssignLibref(h, "lib", dir.c_str()), QK_OK);
        jnl = qkHostSessionLog(h);
    }
    void TearDown() override {
        Exported_QKHandle = nullptr;
        qkHostStop(h);
        fs::remove_all(dir);
    }
    static void sink(void *c, const char *line, size_t len) {
        static_cast<std::vector<std::string> *>(c)->emplace_back(line, len);
    }
    // A descriptor of name with the given columns.
    CMPDSX desc(const char *name, std::vector<CMPDSXCOL> &cols) {
        CMPDSX d{};
        d.keycol = -1;
        d.jnl = jnl;
        EXPECT_EQ(cmpdsx_setDSName(&d, name, static_cast<int64_t>(std::strlen(name))), 0);
        d.cols = cols.empty() ? nullptr : cols.data();
        d.ncols = static_cast<int32_t>(cols.size());
        return d;
    }
    static CMPDSXCOL col(const char *name, int type, int length, const char *label = nullptr,
                         const char *format = nullptr) {
        CMPDSXCOL c{};
        c.name = name;
        c.type = type;
        c.length = length;
        c.label = label;
        c.format = format;
        return c;
    }
    // Writes rows of (key, value) through handle d.
    static void put(CMPDSX *d, const char *key, double v) {
        cmpdsx_resetRecord(d, 0);
        std::memcpy(cmpdsx_getAddr(d, 0), key, std::strlen(key));
        std::memcpy(cmpdsx_getAddr(d, 1), &v, 8);
        ASSERT_EQ(cmpdsx_writeRecord(d), 0);
    }
    std::string lastLine() const { return log.empty() ? std::string() : log.back(); }

    QKHandle *h = nullptr;
    QKJournal *jnl = nullptr;
    std::vector<std::string> log;
    fs::path dir;
};

// Output creates the table (labels and formats aside), rows read back in
// order through the caller's columns, and sqlite3 sees the same.
TEST_F(Dsx, WriteThenReadBack) {
    std::vector<CMPDSXCOL> cols = {col("NAME", CMPDSX_CHAR, 8), col("V", CMPDSX_NUMERIC, 8, "The value", "F8.2")};
    CMPDSX d = desc("lib.pgms", cols);
    CMPDSX *out = cmpdsx_openOutput(&d);
    ASSERT_NE(out, nullptr) << lastLine();
    put(out, "b", 2.5);
    put(out, "a", -0.0);
    EXPECT_EQ(cmpdsx_readRecord(out), CMPDSX_FAIL);
    EXPECT_EQ(cmpdsx_close(out), 0);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT NAME || '|' || quote(V) FROM pgms"), "b|2.5\na|0.0\n");
    EXPECT_EQ(sqlite3Tool(dir, "SELECT type FROM pragma_table_info('PGMS')"), "CHAR(8)\nDOUBLE\n");

    int st = 1;
    CMPDSX *in = cmpdsx_openReadOnly(&d, &st, nullptr);
    ASSERT_NE(in, nullptr) << lastLine();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(cmpdsx_writeRecord(in), CMPDSX_FAIL);
    ASSERT_EQ(cmpdsx_readRecord(in), 0);
    EXPECT_EQ(std::string(static_cast<char *>(cmpdsx_getAddr(in, 0)), 8), "b       ");
    ASSERT_EQ(cmpdsx_readRecord(in), 0);
    double v;
    std::memcpy(&v, cmpdsx_getAddr(in, 1), 8);
    EXPECT_TRUE(v == 0 && !std::signbit(v)); // a negative zero is stored as the REAL 0
    EXPECT_EQ(cmpdsx_readRecord(in), CMPDSX_END);
    EXPECT_EQ(cmpdsx_rewind(in), 0);
    EXPECT_EQ(cmpdsx_readRecord(in), 0);
    cmpdsx_close(in);

    // Columns from the data: names, types, lengths, label and format.
    CMPDSX f{};
    f.keycol = -1;
    f.fromdata = 1;
    f.jnl = jnl;
    cmpdsx_setDSName(&f, "LIB.PGMS", 8);
    in = cmpdsx_openReadOnly(&f, &st, nullptr);
    ASSERT_NE(in, nullptr) << lastLine();
    ASSERT_EQ(cmpdsx_getRecInfoL(in), 2);
    CMPDSXCOL *c = cmpdsx_getRecInfo(in);
    EXPECT_STREQ(c[0].name, "NAME");
    EXPECT_EQ(c[0].length, 8);
    EXPECT_EQ(c[1].type, CMPDSX_NUMERIC);
    EXPECT_STREQ(c[1].label, "The value");
    EXPECT_STREQ(c[1].format, "F8.2");
    EXPECT_EQ(cmpdsx_getOffset(in, 1), 8);
    cmpdsx_close(in);
    EXPECT_TRUE(log.empty()) << lastLine();
}

// The layer's messages: a column of the wrong type, a missing column, names
// that are no names; each open fails and the data set stays as it was.
TEST_F(Dsx, RefusedOpens) {
    std::vector<CMPDSXCOL> cols = {col("NAME", CMPDSX_CHAR, 8), col("X", CMPDSX_CHAR, 4)};
    CMPDSX d = desc("lib.ds", cols);
    CMPDSX *out = cmpdsx_openOutput(&d);
    ASSERT_NE(out, nullptr);
    cmpdsx_close(out);

    std::vector<CMPDSXCOL> want = {col("NAME", CMPDSX_CHAR, 8), col("X", CMPDSX_NUMERIC, 8)};
    CMPDSX r = desc("lib.ds", want);
    int st = 0;
    EXPECT_EQ(cmpdsx_openReadOnly(&r, &st, nullptr), nullptr);
    EXPECT_EQ(st, CMPDSX_FAIL);
    EXPECT_EQ(lastLine(), "ERROR: Data set column 'X' must be NUMERIC in ds.");

    std::vector<CMPDSXCOL> more = {col("NAME", CMPDSX_CHAR, 8), col("Y", CMPDSX_NUMERIC, 8)};
    CMPDSX m = desc("lib.ds", more);
    EXPECT_EQ(cmpdsx_openReadOnly(&m, &st, nullptr), nullptr);
    EXPECT_EQ(lastLine(), "ERROR: Required column 'Y' not found in data set ds.");
    // Update refuses too, and never drops the table.
    EXPECT_EQ(cmpdsx_openUpdate(&m, &st), nullptr);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT count(*) FROM pragma_table_info('DS')"), "2\n");

    std::string name33 = "lib." + std::string(33, 'M');
    CMPDSX n{};
    EXPECT_EQ(cmpdsx_setDSName(&n, name33.c_str(), static_cast<int64_t>(name33.size())), 1);
    EXPECT_EQ(cmpdsx_setDSName(&n, "ninechars.ds", 12), 1);
    CMPDSX bad = desc("lib.a\"b", cols);
    EXPECT_EQ(cmpdsx_openOutput(&bad), nullptr);
    EXPECT_NE(lastLine().find("Data set name a\"b is not valid"), std::string::npos) << lastLine();
    CMPDSX unassigned = desc("nolib.ds", cols);
    EXPECT_EQ(cmpdsx_openReadOnly(&unassigned, &st, nullptr), nullptr);
    EXPECT_EQ(lastLine(), "ERROR: Library nolib is not assigned.");
}

// Append creates a missing data set; update adds to an existing one; a key
// is upper-cased and replaced rows go with cmpdsx_deleteKey; an abandoned
// handle leaves the library as it was.
TEST_F(Dsx, AppendUpdateKeysAndRollback) {
    std::vector<CMPDSXCOL> cols = {col("KEY", CMPDSX_CHAR, 8), col("V", CMPDSX_NUMERIC, 8)};
    CMPDSX d = desc("lib.kv", cols);
    int st = 1;
    CMPDSX *a = cmpdsx_openAppend(&d, &st);
    ASSERT_NE(a, nullptr) << lastLine();
    EXPECT_EQ(cmpdsx_getOpnMode(a), CMPDSX_OUTPUT);
    put(a, "ONE", 1);
    put(a, "TWO", 2);
    ASSERT_EQ(cmpdsx_close(a), 0);
    a = cmpdsx_openUpdate(&d, &st);
    ASSERT_NE(a, nullptr) << lastLine();
    EXPECT_EQ(cmpdsx_getOpnMode(a), CMPDSX_UPDATE);
    put(a, "THREE", 3);
    ASSERT_EQ(cmpdsx_close(a), 0);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT group_concat(KEY) FROM kv"), "ONE,TWO,THREE\n");

    // Keyed: "two" finds TWO; its rows are replaced.
    CMPDSX k = desc("lib.kv", cols);
    char key[] = "two";
    k.key = key;
    k.keylen = 3;
    k.keycol = 0;
    a = cmpdsx_openUpdate(&k, &st);
    ASSERT_NE(a, nullptr) << lastLine();
    ASSERT_EQ(cmpdsx_deleteKey(a), 0);
    put(a, "TWO", 22);
    ASSERT_EQ(cmpdsx_close(a), 0);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT group_concat(KEY || '=' || V) FROM kv"), "ONE=1.0,THREE=3.0,TWO=22.0\n");
    CMPDSX *in = cmpdsx_openReadOnly(&k, &st, nullptr);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(cmpdsx_readRecord(in), 0);
    double v;
    std::memcpy(&v, cmpdsx_getAddr(in, 1), 8);
    EXPECT_EQ(v, 22);
    EXPECT_EQ(cmpdsx_readRecord(in), CMPDSX_END);
    cmpdsx_close(in);
    // A key longer than its column would name its first 8 bytes' rows:
    // refused for reading and for writing, the rows stay.
    char longkey[] = "THREEANDMORE";
    k.key = longkey;
    k.keylen = 12;
    EXPECT_EQ(cmpdsx_openReadOnly(&k, &st, nullptr), nullptr);
    EXPECT_EQ(lastLine(), "ERROR: The key THREEANDMORE is longer than the key column of the data set.");
    EXPECT_EQ(cmpdsx_openUpdate(&k, &st), nullptr);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT count(*) FROM kv"), "3\n");

    // Abandoned: nothing of it stays, not even the drop of output mode.
    a = cmpdsx_openOutput(&d);
    ASSERT_NE(a, nullptr);
    put(a, "GONE", 0);
    cmpdsx_abandon(a);
    EXPECT_EQ(cmpdsx_close(a), CMPDSX_FAIL);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT count(*) FROM kv"), "3\n");
}

// Descriptors of the library file this process has open.
int openLibraryFiles(const fs::path &folder) {
    int n = 0;
    const fs::path file = fs::canonical(folder) / QKEDCM_LIBRARY_FILE;
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) == file) n++;
    }
    return n;
}

// Opens through a keeper share one connection, each in a transaction of
// its own; the idle connection holds no lock (the sqlite3 tool and an open
// without the keeper write in between), and closes when the keeper ends,
// or, when a handle still uses it, with that handle.
TEST_F(Dsx, KeptConnections) {
    std::vector<CMPDSXCOL> cols = {col("KEY", CMPDSX_CHAR, 8), col("V", CMPDSX_NUMERIC, 8)};
    CMPDSX d = desc("lib.kv", cols);
    d.keep = cmpdsx_keepStart();
    ASSERT_NE(d.keep, nullptr);
    int st = 1;
    CMPDSX *a = cmpdsx_openAppend(&d, &st);
    ASSERT_NE(a, nullptr) << lastLine();
    put(a, "ONE", 1);
    ASSERT_EQ(cmpdsx_close(a), 0);
    EXPECT_EQ(openLibraryFiles(dir), 1);
    EXPECT_EQ(sqlite3Tool(dir, "INSERT INTO kv VALUES ('TOOL', 9); SELECT count(*) FROM kv"), "2\n");
    CMPDSX alone = d;
    alone.keep = nullptr;
    a = cmpdsx_openAppend(&alone, &st);
    ASSERT_NE(a, nullptr) << lastLine();
    put(a, "ALONE", 5);
    ASSERT_EQ(cmpdsx_close(a), 0);

    // Another data set of the library, then an abandoned append: only the
    // abandoned rows go.
    std::vector<CMPDSXCOL> other = {col("W", CMPDSX_NUMERIC, 8)};
    CMPDSX o = desc("lib.other", other);
    o.keep = d.keep;
    CMPDSX *b = cmpdsx_openOutput(&o);
    ASSERT_NE(b, nullptr) << lastLine();
    double w = 7;
    std::memcpy(cmpdsx_getAddr(b, 0), &w, 8);
    ASSERT_EQ(cmpdsx_writeRecord(b), 0);
    ASSERT_EQ(cmpdsx_close(b), 0);
    a = cmpdsx_openAppend(&d, &st);
    ASSERT_NE(a, nullptr) << lastLine();
    put(a, "GONE", 0);
    cmpdsx_abandon(a);
    EXPECT_EQ(cmpdsx_close(a), CMPDSX_FAIL);
    EXPECT_EQ(openLibraryFiles(dir), 1);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT group_concat(KEY) FROM kv; SELECT count(*) FROM other"), "ONE,TOOL,ALONE\n1\n");

    // A read through the keeper runs on its connection: no second one.
    CMPDSX *r = cmpdsx_openReadOnly(&d, &st, nullptr);
    ASSERT_NE(r, nullptr) << lastLine();
    EXPECT_EQ(openLibraryFiles(dir), 1);
    int n = 0;
    while (cmpdsx_readRecord(r) == 0) n++;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(cmpdsx_close(r), 0);
    // Its query is kept prepared; another connection changes the table's
    // columns: the next open describes the table as it is.
    EXPECT_EQ(sqlite3Tool(dir, "ALTER TABLE kv ADD COLUMN Z DOUBLE"), "");
    r = cmpdsx_openReadOnly(&d, &st, nullptr);
    ASSERT_NE(r, nullptr) << lastLine();
    for (n = 0; cmpdsx_readRecord(r) == 0;) n++;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(cmpdsx_close(r), 0);

    // The keeper ends while a handle uses its connection.
    a = cmpdsx_openAppend(&d, &st);
    ASSERT_NE(a, nullptr) << lastLine();
    cmpdsx_keepEnd(d.keep);
    put(a, "LAST", 2);
    ASSERT_EQ(cmpdsx_close(a), 0);
    EXPECT_EQ(openLibraryFiles(dir), 0);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT group_concat(KEY) FROM kv"), "ONE,TOOL,ALONE,LAST\n");
}

// A blank library is the session's WORK folder; a path list is searched in
// order for a read.
TEST_F(Dsx, WorkAndPathLists) {
    std::vector<CMPDSXCOL> cols = {col("KEY", CMPDSX_CHAR, 8), col("V", CMPDSX_NUMERIC, 8)};
    CMPDSX w = desc("scratch", cols);
    CMPDSX *a = cmpdsx_openOutput(&w);
    ASSERT_NE(a, nullptr) << lastLine();
    put(a, "W", 1);
    std::string work = a->folder;
    ASSERT_EQ(cmpdsx_close(a), 0);
    EXPECT_NE(work.find("/qkwork-"), std::string::npos) << work;
    EXPECT_EQ(sqlite3Tool(work, "SELECT KEY FROM scratch"), "W\n");
    EXPECT_EQ(cmpdsx_exists("scratch", 7), 1);
    EXPECT_EQ(cmpdsx_exists("lib.scratch", 11), 0);

    fs::create_directory(dir / "first");
    fs::create_directory(dir / "second");
    CMPLIBPATH paths[2]{};
    for (int i = 0; i < 2; i++) {
        std::string p = (dir / (i ? "second" : "first")).string();
        paths[i].length = static_cast<int32_t>(p.size());
        std::memcpy(paths[i].path, p.data(), p.size());
    }
    CMPLIBPATHS list{2, paths};
    CMPDSX o = desc("any.twice", cols);
    o.paths = &list;
    a = cmpdsx_openOutput(&o);
    ASSERT_NE(a, nullptr) << lastLine();
    put(a, "IN2", 2);
    ASSERT_EQ(cmpdsx_close(a), 0);
    int st = 1;
    CMPDSX *in = cmpdsx_openReadOnly(&o, &st, nullptr);
    ASSERT_NE(in, nullptr) << lastLine();
    ASSERT_EQ(cmpdsx_readRecord(in), 0);
    EXPECT_EQ(std::string(static_cast<char *>(cmpdsx_getAddr(in, 0)), 3), "IN2");
    cmpdsx_close(in);
    CMPLIBPATHS empty{0, paths};
    o.paths = &empty;
    EXPECT_EQ(cmpdsx_openReadOnly(&o, &st, nullptr), nullptr);
    EXPECT_EQ(lastLine(), "ERROR: Incomplete path information, cannot open data set twice.");
}


// Keys through the key index: the keys are stored upper-cased, an update
// open with a key deletes that key's rows (counted), keyed reads and
// deletes go through the index (sqlite3's plan shows it), a key in
// another case finds the rows.
TEST_F(Dsx, KeyIndex) {
    std::vector<CMPDSXCOL> cols = {col("_Key_", CMPDSX_CHAR, 8), col("V", CMPDSX_NUMERIC, 8)};
    CMPDSX d = desc("lib.keyed", cols);
    d.keycol = 0;
    d.keyindex = 1;
    char none[] = "";
    d.key = none;
    CMPDSX *out = cmpdsx_openOutput(&d);
    ASSERT_NE(out, nullptr) << lastLine();
    for (const char *k : {"a", "x", "a", "y", "A"}) put(out, k, 1);
    ASSERT_EQ(cmpdsx_close(out), 0);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT group_concat(_Key_) FROM (SELECT _Key_ FROM keyed ORDER BY rowid)"), "A,X,A,Y,A\n");
    EXPECT_NE(sqlite3Tool(dir, "EXPLAIN QUERY PLAN SELECT * FROM keyed WHERE _Key_ = 'A'").find("USING INDEX keyed.key"),
              std::string::npos);

    char key[] = "a";
    d.key = key;
    d.keylen = 1;
    int st = 1;
    CMPDSX *up = cmpdsx_openUpdate(&d, &st);
    ASSERT_NE(up, nullptr) << lastLine();
    ASSERT_EQ(cmpdsx_deleteKey(up), 0);
    EXPECT_EQ(cmpdsx_getDeleted(up), 3);
    put(up, "a", 2);
    ASSERT_EQ(cmpdsx_close(up), 0);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT group_concat(_Key_ || V) FROM (SELECT * FROM keyed ORDER BY rowid)"), "X1.0,Y1.0,A2.0\n");

    CMPDSX *in = cmpdsx_openReadOnly(&d, &st, nullptr);
    ASSERT_NE(in, nullptr) << lastLine();
    ASSERT_EQ(cmpdsx_readRecord(in), 0);
    EXPECT_EQ(cmpdsx_readRecord(in), CMPDSX_END);
    CMPSTRD y{0, 1, const_cast<char *>("y")};
    ASSERT_EQ(cmpdsx_setKey(in, &y), 0);
    ASSERT_EQ(cmpdsx_readRecord(in), 0);
    EXPECT_EQ(std::string(static_cast<char *>(cmpdsx_getAddr(in, 0)), 2), "Y ");
    EXPECT_EQ(cmpdsx_readRecord(in), CMPDSX_END);
    CMPSTRD tooLong{0, 9, const_cast<char *>("123456789")};
    EXPECT_EQ(cmpdsx_setKey(in, &tooLong), CMPDSX_FAIL);
    cmpdsx_close(in);
}

// WHERE texts: only equality conditions, their values bound; every other
// text is refused before any SQL is made of it.
TEST_F(Dsx, WhereForms) {
    std::vector<CMPDSXCOL> cols = {col("Type", CMPDSX_CHAR, 12), col("Owner", CMPDSX_CHAR, 8)};
    CMPDSX d = desc("lib.rows", cols);
    CMPDSX *out = cmpdsx_openOutput(&d);
    ASSERT_NE(out, nullptr) << lastLine();
    const char *rows[][2] = {{"Header", "P"}, {"Function", "PROTO"}, {"it's", "x\"y"}, {"function", "PROTO"}};
    for (auto &r : rows) {
        cmpdsx_resetRecord(out, 0);
        std::memcpy(cmpdsx_getAddr(out, 0), r[0], std::strlen(r[0]));
        std::memcpy(cmpdsx_getAddr(out, 1), r[1], std::strlen(r[1]));
        ASSERT_EQ(cmpdsx_writeRecord(out), 0);
    }
    ASSERT_EQ(cmpdsx_close(out), 0);
    struct Case {
        const char *where;
        const char *types; // the Type values read, or null when refused
    } cases[] = {
        {"also Owner eq \"PROTO\"", "Function,function"},
        {"Owner eq \"PROTO\" and Type eq \"Function\"", "Function"},
        {"upcase(Type) eq \"FUNCTION\"", "Function,function"},
        {"\"Type\" = 'Header' AND \"Owner\" = 'P'", "Header"},
        {"Type eq 'it''s' and Owner eq \"x\"\"y\"", "it's"},
        {"Owner eq \"PROTO\" or 1 = 1", nullptr},
        {"Type eq \"Header\"; DROP TABLE rows", nullptr},
        {"Type like \"H%\"", nullptr},
        {"Type eq \"open", nullptr},
        {"Ty\"pe eq \"x\"", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        int st = 1;
        CMPDSX *in = cmpdsx_openReadOnly(&d, &st, c.where);
        if (!c.types) {
            EXPECT_EQ(in, nullptr) << c.where;
            EXPECT_NE(lastLine().find("The WHERE text of a data-set read is refused"), std::string::npos) << c.where;
            cmpdsx_close(in);
            continue;
        }
        ASSERT_NE(in, nullptr) << c.where << ": " << lastLine();
        std::string got;
        while (cmpdsx_readRecord(in) == 0) {
            CMPSTRD t;
            cmpdsx_getVarstringAddr(in, 0, &t);
            got += (got.empty() ? "" : ",") + std::string(t.text, static_cast<size_t>(t.len));
        }
        EXPECT_EQ(got, c.types) << c.where;
        cmpdsx_close(in);
    }
    // Conditions added to a read narrow it and restart it.
    int st = 1;
    CMPDSX *in = cmpdsx_openReadOnly(&d, &st, "Owner eq \"PROTO\"");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(cmpdsx_readRecord(in), 0);
    ASSERT_EQ(cmpdsx_setWhere(in, "Type eq \"function\"", -1, 1), 0);
    ASSERT_EQ(cmpdsx_readRecord(in), 0);
    EXPECT_EQ(std::string(static_cast<char *>(cmpdsx_getAddr(in, 0)), 8), "function");
    EXPECT_EQ(cmpdsx_readRecord(in), CMPDSX_END);
    EXPECT_EQ(cmpdsx_setWhere(in, "Type <> \"x\"", -1, 1), CMPDSX_FAIL);
    cmpdsx_close(in);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT count(*) FROM rows"), "4\n");
}

// Open results: missing -1, another type -2 (with a message for an
// update), the type kept from the creating open; a read of sort columns
// comes in their order.
TEST_F(Dsx, ResultCodesTypesAndOrder) {
    std::vector<CMPDSXCOL> cols = {col("K", CMPDSX_CHAR, 4), col("N", CMPDSX_NUMERIC, 8)};
    CMPDSX d = desc("lib.typed", cols);
    std::memcpy(d.memtype, "CMPINDEX", 8);
    int st = 0;
    EXPECT_EQ(cmpdsx_openReadOnly(&d, &st, nullptr), nullptr);
    EXPECT_EQ(st, CMPDSX_NOTFOUND);
    CMPDSX *out = cmpdsx_openOutput(&d);
    ASSERT_NE(out, nullptr);
    for (double n : {3.0, 1.0, 2.0}) put(out, n == 1 ? "b" : "a", n);
    ASSERT_EQ(cmpdsx_close(out), 0);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT TYPE FROM \\\"qk\\$datasets\\\" WHERE MEMBER = 'TYPED'"), "CMPINDEX\n");

    struct Case {
        const char *type;
        int mode;
        int status;
        const char *message;
    } cases[] = {
        {"CMPINDEX", CMPDSX_READ, 0, nullptr},
        {"cmpindex", CMPDSX_UPDATE, 0, nullptr},
        {"        ", CMPDSX_READ, 0, nullptr},
        {"YAVMODEL", CMPDSX_READ, CMPDSX_INUSE, nullptr},
        {"YAVMODEL", CMPDSX_UPDATE, CMPDSX_INUSE, "ERROR: The data set lib.typed is of type CMPINDEX, not YAVMODEL."},
    };
    for (const Case &c : cases) {
        CMPDSX t = desc("lib.typed", cols);
        std::memcpy(t.memtype, c.type, 8);
        log.clear();
        st = 99;
        CMPDSX *h = c.mode == CMPDSX_READ ? cmpdsx_openReadOnly(&t, &st, nullptr) : cmpdsx_openUpdate(&t, &st);
        EXPECT_EQ(st, c.status) << c.type;
        EXPECT_EQ(h != nullptr, c.status == 0) << c.type;
        if (c.message) {
            EXPECT_EQ(lastLine(), c.message);
        }
        cmpdsx_close(h);
    }

    // Through a keeper the type is looked at once the first row is in.
    CMPDSX k = desc("lib.typed", cols);
    k.keep = cmpdsx_keepStart();
    std::memcpy(k.memtype, "YAVMODEL", 8);
    EXPECT_EQ(cmpdsx_openReadOnly(&k, &st, nullptr), nullptr);
    EXPECT_EQ(st, CMPDSX_INUSE);
    std::memcpy(k.memtype, "CMPINDEX", 8);
    CMPDSX *kin = cmpdsx_openReadOnly(&k, &st, nullptr);
    ASSERT_NE(kin, nullptr) << lastLine();
    int rows = 0;
    while (cmpdsx_readRecord(kin) == 0) rows++;
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(cmpdsx_rewind(kin), 0);
    EXPECT_EQ(cmpdsx_readRecord(kin), 0);
    cmpdsx_close(kin);
    // Its kept query looks at the schema with the first row: columns that
    // another connection changed meanwhile are described again.
    for (const char *change : {"CREATE INDEX other ON typed (N)", "ALTER TABLE typed ADD COLUMN Z DOUBLE"}) {
        EXPECT_EQ(sqlite3Tool(dir, change), "");
        kin = cmpdsx_openReadOnly(&k, &st, nullptr);
        ASSERT_NE(kin, nullptr) << change << ": " << lastLine();
        for (rows = 0; cmpdsx_readRecord(kin) == 0;) rows++;
        EXPECT_EQ(rows, 3) << change;
        cmpdsx_close(kin);
    }
    cmpdsx_keepEnd(k.keep);

    int16_t order[2] = {0, 1};
    CMPDSX s = desc("lib.typed", cols);
    s.sortlist = order;
    s.sortcount = 2;
    CMPDSX *in = cmpdsx_openReadOnly(&s, &st, nullptr);
    ASSERT_NE(in, nullptr) << lastLine();
    std::string got;
    while (cmpdsx_readRecord(in) == 0) {
        double n;
        std::memcpy(&n, cmpdsx_getAddr(in, 1), 8);
        got += std::to_string(static_cast<int>(n));
    }
    EXPECT_EQ(got, "231");
    cmpdsx_close(in);
}

// Compaction at close: a handle with sort columns that leaves more than a
// quarter of the rows deleted writes the rows again in sort order (the
// deleted count in the side row back to 0); exactly a quarter does not.
// Without sort columns the data set is flagged and the next update open
// writes it again in row order.
TEST_F(Dsx, CompactionAndRewrite) {
    struct Case {
        int rows;     // written, keys K09 .. K00 (descending)
        int deleted;  // the first keys deleted, one key a handle
        bool sorted;  // the deleting handle has sort columns
        const char *order; // keys by rowid afterwards
        const char *side;  // DELETED and FLAGS of the side row
    } cases[] = {
        {10, 2, true, "K07,K06,K05,K04,K03,K02,K01,K00", "2|0"},
        {10, 3, true, "K00,K01,K02,K03,K04,K05,K06", "0|0"},
        {10, 3, false, "K06,K05,K04,K03,K02,K01,K00", "3|2048"},
    };
    int16_t sort[1] = {0};
    for (const Case &c : cases) {
        std::vector<CMPDSXCOL> cols = {col("KEY", CMPDSX_CHAR, 8), col("V", CMPDSX_NUMERIC, 8)};
        CMPDSX d = desc("lib.compact", cols);
        d.keycol = 0;
        d.keyindex = 1;
        char none[] = "";
        d.key = none;
        CMPDSX *out = cmpdsx_openOutput(&d);
        ASSERT_NE(out, nullptr) << lastLine();
        for (int i = c.rows - 1; i >= 0; i--) put(out, ("K0" + std::to_string(i)).c_str(), i);
        ASSERT_EQ(cmpdsx_close(out), 0);
        for (int i = 0; i < c.deleted; i++) {
            std::string k = "K0" + std::to_string(c.rows - 1 - i);
            CMPDSX u = d;
            u.key = k.data();
            u.keylen = static_cast<int64_t>(k.size());
            if (c.sorted) {
                u.sortlist = sort;
                u.sortcount = 1;
            }
            int st = 1;
            CMPDSX *h = cmpdsx_openUpdate(&u, &st);
            ASSERT_NE(h, nullptr) << lastLine();
            ASSERT_EQ(cmpdsx_deleteKey(h), 0);
            ASSERT_EQ(cmpdsx_close(h), 0);
        }
        EXPECT_EQ(sqlite3Tool(dir, "SELECT group_concat(KEY) FROM (SELECT KEY FROM compact ORDER BY rowid)"),
                  std::string(c.order) + "\n");
        EXPECT_EQ(sqlite3Tool(dir, "SELECT CAST(DELETED AS INT) || '|' || CAST(FLAGS AS INT) FROM \\\"qk\\$datasets\\\" WHERE MEMBER = 'COMPACT'"),
                  std::string(c.side) + "\n");
        if (c.sorted) continue;
        // The flagged data set is written again at its next update open,
        // inside that handle's transaction: rowids from 1 again.
        int st = 1;
        CMPDSX *h = cmpdsx_openUpdate(&d, &st);
        ASSERT_NE(h, nullptr) << lastLine();
        ASSERT_EQ(cmpdsx_close(h), 0);
        EXPECT_EQ(sqlite3Tool(dir, "SELECT min(r) || '-' || max(r) || ' ' || group_concat(KEY) FROM (SELECT rowid AS r, KEY FROM compact ORDER BY rowid)"),
                  "1-7 K06,K05,K04,K03,K02,K01,K00\n");
        EXPECT_EQ(sqlite3Tool(dir, "SELECT CAST(DELETED AS INT) || '|' || CAST(FLAGS AS INT) FROM \\\"qk\\$datasets\\\" WHERE MEMBER = 'COMPACT'"),
                  "0|0\n");
        EXPECT_NE(sqlite3Tool(dir, "SELECT name FROM sqlite_master WHERE type = 'index'").find("compact.key"),
                  std::string::npos);
    }
}

// Indexes: the same columns find the same index; a composite name another
// index bears gets eight random characters; definitions saved, dropped and
// made again are the same.
TEST_F(Dsx, Indexes) {
    std::vector<CMPDSXCOL> cols = {col("A", CMPDSX_CHAR, 4), col("B", CMPDSX_NUMERIC, 8), col("C", CMPDSX_CHAR, 4)};
    CMPDSX d = desc("lib.indexed_data_set_with_long_nm", cols);
    CMPDSX *h = cmpdsx_openOutput(&d);
    ASSERT_NE(h, nullptr) << lastLine();
    CMPDSXIDXDEF one{}, again{}, ab{}, ab2{}, ba{};
    int32_t a[1] = {1}, abv[2] = {1, 2}, bav[2] = {2, 1}, bad[1] = {4};
    ASSERT_EQ(cmpdsx_findIndex(h, 1, a, 0, &one), 0);
    EXPECT_STREQ(one.name, "A");
    ASSERT_EQ(cmpdsx_findIndex(h, 1, a, 0, &again), 0);
    EXPECT_STREQ(again.name, "A");
    ASSERT_EQ(cmpdsx_findIndex(h, 2, abv, 0, &ab), 0);
    EXPECT_STREQ(ab.name, "IDXindexed_data_set_with_long_nm");
    ASSERT_EQ(cmpdsx_findIndex(h, 2, abv, 0, &ab2), 0);
    EXPECT_STREQ(ab2.name, ab.name);
    // B, A cut at 32 is the name of the index on A, B.
    ASSERT_EQ(cmpdsx_findIndex(h, 2, bav, 0, &ba), 0);
    EXPECT_EQ(std::string(ba.name).substr(0, 24), std::string(ab.name).substr(0, 24));
    EXPECT_EQ(std::strlen(ba.name), 32u);
    EXPECT_STRNE(ba.name, ab.name);
    EXPECT_EQ(cmpdsx_findIndex(h, 1, bad, 0, nullptr), CMPDSX_FAIL);
    ASSERT_EQ(cmpdsx_close(h), 0);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'indexed%'"), "3\n");

    h = cmpdsx_openOutput(&d);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(cmpdsx_findIndex(h, 1, a, 0, nullptr), 0);
    ASSERT_EQ(cmpdsx_findIndex(h, 2, bav, 0, nullptr), 0);
    ASSERT_EQ(cmpdsx_close(h), 0);
    const std::string listing =
        "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'indexed%' ORDER BY name)";
    const std::string before = sqlite3Tool(dir, listing);
    EXPECT_EQ(before, "indexed_data_set_with_long_nm.A,indexed_data_set_with_long_nm.IDXindexed_data_set_with_long_nm\n");
    int st = 1;
    h = cmpdsx_openUpdate(&d, &st);
    ASSERT_NE(h, nullptr) << lastLine();
    ASSERT_EQ(cmpdsx_saveIndexDef(h), 0);
    EXPECT_EQ(h->nsaved, 2);
    ASSERT_EQ(cmpdsx_dropIndex(h, nullptr), 0);
    ASSERT_EQ(cmpdsx_restoreIndexDef(h), 0);
    ASSERT_EQ(cmpdsx_close(h), 0);
    EXPECT_EQ(sqlite3Tool(dir, listing), before);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT group_concat(name) FROM pragma_index_info('indexed_data_set_with_long_nm.IDXindexed_data_set_with_long_nm')"),
              "B,A\n");
}

// A table of more than 128 columns read through a column table in another
// order (the name table), and a record copied between two handles.
TEST_F(Dsx, WideTablesAndCopy) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; i++) names.push_back("C" + std::to_string(i));
    std::vector<CMPDSXCOL> cols;
    for (auto &n : names) cols.push_back(col(n.c_str(), CMPDSX_NUMERIC, 8));
    CMPDSX d = desc("lib.wide", cols);
    CMPDSX *out = cmpdsx_openOutput(&d);
    ASSERT_NE(out, nullptr) << lastLine();
    for (int i = 0; i < 300; i++) {
        double v = i;
        std::memcpy(cmpdsx_getAddr(out, i), &v, 8);
    }
    ASSERT_EQ(cmpdsx_writeRecord(out), 0);
    ASSERT_EQ(cmpdsx_close(out), 0);
    std::vector<CMPDSXCOL> rev(cols.rbegin(), cols.rend());
    CMPDSX r = desc("lib.wide", rev);
    int st = 1;
    CMPDSX *in = cmpdsx_openReadOnly(&r, &st, nullptr);
    ASSERT_NE(in, nullptr) << lastLine();
    ASSERT_NE(in->byname, nullptr);
    ASSERT_EQ(cmpdsx_readRecord(in), 0);
    for (int i = 0; i < 300; i++) {
        double v;
        std::memcpy(&v, cmpdsx_getAddr(in, i), 8);
        ASSERT_EQ(v, 299 - i);
    }
    // The copy goes to another library: a writer of the library being read
    // could not commit while the read holds its rows.
    fs::create_directory(dir / "other");
    ASSERT_EQ(qkHostAssignLibref(h, "other", (dir / "other").c_str()), QK_OK);
    CMPDSX o = desc("other.wide2", rev);
    CMPDSX *copy = cmpdsx_openOutput(&o);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(cmpdsx_copyRecord(in, copy), 0);
    ASSERT_EQ(cmpdsx_writeRecord(copy), 0);
    ASSERT_EQ(cmpdsx_close(copy), 0) << lastLine();
    std::vector<CMPDSXCOL> fewer(cols.begin(), cols.begin() + 10);
    CMPDSX f = desc("lib.wide", fewer);
    CMPDSX *few = cmpdsx_openReadOnly(&f, &st, nullptr);
    ASSERT_NE(few, nullptr);
    EXPECT_EQ(cmpdsx_copyRecord(in, few), 1);
    cmpdsx_close(few);
    cmpdsx_close(in);
    EXPECT_EQ(sqlite3Tool(dir / "other", "SELECT C0 || ',' || C299 FROM wide2"), "0.0,299.0\n");
}


// Names split into library and member: a long library part is refused
// with a message and the member still taken; a long member part is
// refused at once.
TEST_F(Dsx, NameSplit) {
    struct Case {
        const char *name;
        int result;
        const char *lib;    // 8 characters, or null: left as it was
        const char *member; // or null: left as it was
        const char *message;
    } cases[] = {
        {"lib.ds", 0, "lib     ", "ds", nullptr},
        {"ds", 0, "WORK    ", "ds", nullptr},
        {"ninechars.ds", 1, nullptr, "ds", "ERROR: The library reference ninechars is longer than 8 characters."},
        {"lib.MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", 1, nullptr, nullptr,
         "ERROR: The member name MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM is longer than 32 characters."},
    };
    for (const Case &c : cases) {
        CMPDSX d{};
        d.jnl = jnl;
        log.clear();
        EXPECT_EQ(cmpdsx_setDSName(&d, c.name, static_cast<int64_t>(std::strlen(c.name))), c.result) << c.name;
        if (c.lib) {
            EXPECT_EQ(std::string(d.libname, 8), c.lib) << c.name;
        } else {
            EXPECT_EQ(d.libname, nullptr) << c.name;
        }
        EXPECT_EQ(std::string(d.member, static_cast<size_t>(d.memlen)), c.member ? c.member : "") << c.name;
        EXPECT_EQ(log.empty() ? std::string() : lastLine(), c.message ? c.message : "") << c.name;
    }
}

// cmpdsx_delete keeps nothing a writer wrote: a data set it created is
// gone, one it added to keeps its rows.
TEST_F(Dsx, DeleteKeepsNothingWritten) {
    std::vector<CMPDSXCOL> cols = {col("KEY", CMPDSX_CHAR, 8), col("V", CMPDSX_NUMERIC, 8)};
    CMPDSX d = desc("lib.half", cols);
    CMPDSX *out = cmpdsx_openOutput(&d);
    ASSERT_NE(out, nullptr);
    put(out, "ONE", 1);
    EXPECT_EQ(cmpdsx_delete(out), 0);
    EXPECT_EQ(cmpdsx_exists("lib.half", 8), 0);
    out = cmpdsx_openOutput(&d);
    put(out, "ONE", 1);
    ASSERT_EQ(cmpdsx_close(out), 0);
    int st = 1;
    CMPDSX *up = cmpdsx_openAppend(&d, &st);
    ASSERT_NE(up, nullptr);
    put(up, "TWO", 2);
    EXPECT_EQ(cmpdsx_delete(up), 0);
    EXPECT_EQ(sqlite3Tool(dir, "SELECT group_concat(KEY) FROM half"), "ONE\n");
}

} // namespace
