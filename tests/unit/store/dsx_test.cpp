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
#include "qkhost.h"
#include "store/cmpdsx.h"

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
    EXPECT_EQ(sqlite3Tool(dir, "SELECT NAME || '|' || quote(V) FROM pgms"), "b|2.5\na|X'8000000000000000'\n");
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
    EXPECT_TRUE(v == 0 && std::signbit(v));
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

} // namespace
