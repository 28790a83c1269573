// The kernel's procedure services seen from a host: the loader's refusals,
// a procedure without a module, the lock-down policy on output paths, and
// the OPTIONS statement.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qkhost.h"
#include "qkproc.h"

namespace {

struct Captured {
    std::vector<std::string> lines;
};

void sink(void *ctx, const char *line, size_t len) { static_cast<Captured *>(ctx)->lines.emplace_back(line, len); }

class KernelWithLog {
public:
    explicit KernelWithLog(const char *moduleDir = nullptr) {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.moduleDir = moduleDir;
        cfg.logSink = sink;
        cfg.logSinkCtx = &log;
        h = qkHostStart(&cfg);
    }
    ~KernelWithLog() { qkHostStop(h); }
    // Runs PROC name with the statements; the status of qkProcRunStep.
    QKStatus step(const char *name, const std::vector<std::string> &stmts, QKProcStepResult *r) {
        std::vector<QKProcStatement> s;
        std::string procStmt = name;
        s.push_back({procStmt.data(), procStmt.size(), 1, 6, QKPROC_STMT_PROGRAM, 0});
        int line = 2;
        for (const std::string &t : stmts) s.push_back({t.data(), t.size(), line++, 3, QKPROC_STMT_PROGRAM, 0});
        QKProcStep st{sizeof st, 1, name, s.data(), s.size()};
        return qkProcRunStep(h, &st, r);
    }
    QKHandle *h;
    Captured log;
};

std::string joined(const Captured &c) {
    std::string all;
    for (const auto &l : c.lines) all += l + "\n";
    return all;
}

} // namespace

TEST(KernelProc, ProcedureWithoutModuleIsNotFound) {
    const auto empty = std::filesystem::temp_directory_path() / ("qkproc_empty_" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    {
        KernelWithLog k(empty.c_str());
        QKProcStepResult r{};
        // No libgorwick.so in the folder: the host reports the procedure as not found.
        EXPECT_EQ(k.step("ZUND", {}, &r), QKPROC_E_NOPROC);
        EXPECT_EQ(k.step("qktest", {}, &r), QKPROC_E_NOPROC);
        EXPECT_EQ(k.step("../etc", {}, &r), QKPROC_E_NOPROC); // never a path
        EXPECT_TRUE(k.log.lines.empty()) << joined(k.log);
    }
    std::filesystem::remove_all(empty);
    char buf[16];
    EXPECT_STREQ(qkProcModuleName("zund", buf, sizeof buf), "gorwick");
    EXPECT_STREQ(qkProcModuleName("QKTEST", buf, sizeof buf), "qktest");
}

TEST(KernelProc, LoaderRefusesFaultyRecords) {
    struct Case {
        const char *fault;
        const char *why;
    } cases[] = {
        {"null", "mcn_main answered no image-information record"},
        {"marker", "its image-information record has no marker"},
        {"magic", "its image-information record has a wrong magic number"},
        {"tables", "its image-information record names no module table"},
        {"name", "its module table names another module"},
        {"kind", "its module table gives an unknown kind"},
    };
    for (const Case &c : cases) {
        setenv("QKBAD_FAULT", c.fault, 1);
        KernelWithLog k;
        QKProcStepResult r{};
        EXPECT_EQ(k.step("QKBAD", {}, &r), QKPROC_E_REFUSED) << c.fault;
        ASSERT_EQ(k.log.lines.size(), 1u) << c.fault << "\n" << joined(k.log);
        EXPECT_EQ(k.log.lines[0], std::string("ERROR: Module libqkbad.so is refused: ") + c.why + ".");
    }
    setenv("QKBAD_FAULT", "", 1);
    KernelWithLog k;
    QKProcStepResult r{};
    EXPECT_EQ(k.step("QKBAD", {}, &r), 0); // the sound record runs its handler
    EXPECT_EQ(r.returnCode, 0);
    unsetenv("QKBAD_FAULT");
}

// OUTFILE= and OUTITEMSTORE= paths go through service 39/204 before a
// module writes to them: the folder must exist and pass the lock-down check.
TEST(KernelProc, OutputPathsPassTheLockdownPolicy) {
    const auto dir = std::filesystem::temp_directory_path() / ("qkproc_ld_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "allowed");
    const std::string allowed = "PATH '" + (dir / "allowed" / "out.txt").string() + "'";
    const std::string outside = "PATH '" + (dir / "out.txt").string() + "'";
    const std::string escape = "PATH '" + (dir / "allowed" / ".." / "out.txt").string() + "'";
    {
        KernelWithLog k;
        auto answer = [&](const std::string &stmt) {
            k.log.lines.clear();
            QKProcStepResult r{};
            EXPECT_EQ(k.step("QKTEST", {stmt}, &r), 0);
            return k.log.lines.size() >= 2 ? k.log.lines[1] : joined(k.log);
        };
        EXPECT_EQ(answer(outside), "path ok"); // lock-down off
        qkHostSetInt(k.h, "QKLOCKDOWN.STATE", 1);
        qkHostSetText(k.h, "QKLOCKDOWN.PATHS", (dir / "allowed").c_str());
        EXPECT_EQ(answer(allowed), "path ok");
        EXPECT_EQ(answer(outside).substr(0, 7), "ERROR: ");          // the lock-down service's refusal
        EXPECT_EQ(k.log.lines.size() >= 3 ? k.log.lines[2] : "", "path refused: 803FC3F6");
        answer(escape);
        EXPECT_EQ(k.log.lines.size() >= 3 ? k.log.lines[2] : "", "path refused: 803FC3F6");
        EXPECT_EQ(answer("PATH 'no/such/folder/x'"), "path refused: 803FC3F7");
        EXPECT_EQ(answer("PATH bare"), "path refused: 803FC3F7"); // no file references
    }
    std::filesystem::remove_all(dir);
}

TEST(KernelProc, OptionsStatement) {
    KernelWithLog k;
    struct Case {
        const char *text;
        QKStatus st;
        const char *error;
    } cases[] = {
        {"cmplib=(a.b c.d) qkg nogeneric validvarname='v 7'", 0, nullptr},
        {"  ", 0, nullptr},
        {"mprint=1", QK_E_INVALIDARG, "3:5: ERROR: The option MPRINT is a switch and takes no value."},
        {"\n  bad", QK_E_INVALIDARG, "4:3: ERROR: Unknown option BAD."},
        {"x='a''b", QK_E_INVALIDARG, "3:7: ERROR: The quoted value of the option X is not closed."},
        {"x=(a (b)", QK_E_INVALIDARG, "3:7: ERROR: The list value of the option X is not closed."},
        {"=1", QK_E_INVALIDARG, "3:5: ERROR: Expected an option name, found '='."},
        // A value option's name is one that some part of the system reads:
        // a misspelt one is refused by name, the items around it applied.
        {"cmplb=work.funcs", QK_E_INVALIDARG, "3:5: ERROR: Unknown option CMPLB."},
        {"linesize=80 pagesze=40", QK_E_INVALIDARG, "3:17: ERROR: Unknown option PAGESZE."},
        {"protolib=(a b)", QK_E_INVALIDARG, "3:5: ERROR: Unknown option PROTOLIB."},
        {"linesize=80 pagesize=40 cmpmodel=both metaport=8561 yearcutoff=1950", 0, nullptr},
    };
    for (const Case &c : cases) {
        k.log.lines.clear();
        EXPECT_EQ(qkProcApplyOptions(k.h, c.text, std::strlen(c.text), 3, 5), c.st) << c.text;
        if (c.error) {
            ASSERT_FALSE(k.log.lines.empty()) << c.text;
            EXPECT_EQ(k.log.lines[0], c.error);
        } else {
            EXPECT_TRUE(k.log.lines.empty()) << joined(k.log);
        }
    }
    // Values are kept as written, quotes included.
    QKProcStepResult r{};
    k.log.lines.clear();
    ASSERT_EQ(k.step("QKTEST", {"OPTION VALIDVARNAME", "OPTION CMPLIB", "OPTION GENERIC"}, &r), 0);
    const std::string all = joined(k.log);
    EXPECT_NE(all.find("VALIDVARNAME='v 7'\nCMPLIB=(a.b c.d)\nGENERIC=0\n"), std::string::npos) << all;
}

// Libraries and data sets: the tables of a library folder's SQLite file,
// found by name without regard to case, listed in name order, engine SQLITE.
TEST(KernelProc, DataSetsOfALibrary) {
    const auto dir = std::filesystem::temp_directory_path() / ("qkproc_ds_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "qklibrary.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE \"Beta\" (x DOUBLE); CREATE TABLE \"alpha\" (y DOUBLE);"
                               "CREATE TABLE \"qk$columns\" (t TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    {
        KernelWithLog k;
        ASSERT_EQ(qkHostAssignLibref(k.h, "mylib", dir.c_str()), 0u);
        QKProcStepResult r{};
        ASSERT_EQ(k.step("QKTEST", {"MEMBERS mylib", "MEMBERS work", "MEMBERS nolib"}, &r), 0);
        EXPECT_EQ(joined(k.log), "procedure statement: QKTEST (line 1, column 6)\n"
                                 "alpha exists=1 engine=[SQLITE  ] 00000000\n"
                                 "Beta exists=1 engine=[SQLITE  ] 00000000\n"
                                 "nosuch exists=0 catalog 803FC009\n"
                                 "nosuch exists=0 catalog 803FC009\n"
                                 "nosuch exists=0 catalog 803FC009\n");
    }
    std::filesystem::remove_all(dir);
}

// Input data sets and their read handles (212/53, 212/60, 212/63, 212/61,
// 212/62, 212/26, 212/27, 212/23, 212/11): variables found by name,
// observations moved into the places bound, in the order written; a null
// number reads as missing, character values are blank-padded or cut to
// their place; calls out of order are refused with their statuses.
TEST(KernelProc, InputDataSetsAndReadHandles) {
    const auto dir = std::filesystem::temp_directory_path() / ("qkproc_in_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "qklibrary.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE \"Obs\" (x DOUBLE, name CHAR(4), n INTEGER);"
                           "INSERT INTO \"Obs\" VALUES (1.5, 'ab', 3), (NULL, 'wxyz', -1), (-2, '', NULL);"
                           "CREATE TABLE odd (x TEXT); INSERT INTO odd VALUES (printf('%.40000c', 'a'));",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    {
        KernelWithLog k;
        ASSERT_EQ(qkHostAssignLibref(k.h, "mylib", dir.c_str()), 0u);
        QKProcStepResult r{};
        ASSERT_EQ(k.step("QKTEST", {"READ mylib obs X name n", "READ mylib OBS name:2 nosuch", "READ mylib obs",
                                    "READ mylib odd x", "MISUSE mylib obs"},
                         &r),
                  0);
        EXPECT_EQ(r.returnCode, 0);
        EXPECT_EQ(joined(k.log), "procedure statement: QKTEST (line 1, column 6)\n"
                                 // names in any letter case; every observation in order
                                 "3 variables, 3 bound: 00000000\n"
                                 "obs 1: X=1.5 name=[ab  ] n=3\n"
                                 "obs 2: X=. name=[wxyz] n=-1\n"
                                 "obs 3: X=-2 name=[    ] n=.\n"
                                 "release 00000000 close 00000000\n"
                                 // a shorter place takes the start of the value
                                 "nosuch not found: 803FC3FB\n"
                                 "3 variables, 1 bound: 00000000\n"
                                 "obs 1: name=[ab]\n"
                                 "obs 2: name=[wx]\n"
                                 "obs 3: name=[  ]\n"
                                 "release 00000000 close 00000000\n"
                                 // a handle of no variables reads and moves nothing
                                 "3 variables, 0 bound: 00000000\n"
                                 "obs 1:\nobs 2:\nobs 3:\n"
                                 "release 00000000 close 00000000\n"
                                 // a column of another program's table holding a value
                                 // longer than the data-set layer keeps
                                 "open mylib.odd: 803FC3FE\n"
                                 "open a data set the library lacks: 803FC3F5\n"
                                 "open in a library not assigned: 803FC3F9\n"
                                 "open another member type: 803FC004\n"
                                 "find a name the data set lacks: 803FC3FB\n"
                                 "find a name with trailing blanks: 00000000\n"
                                 "a handle for more variables than the data set has: 803FC009\n"
                                 "a handle for one variable: 00000000\n"
                                 "bind variable 0: 803FC009\n"
                                 "bind a number as character: 803FC009\n"
                                 "bind a number of length 4: 803FC009\n"
                                 "bind without a place: 803FC009\n"
                                 "bind: 00000000\n"
                                 "bind a second variable: 803FC009\n"
                                 "move before the binding ends: 803FC3FD\n"
                                 "bind after the binding ends: 803FC3FD\n"
                                 "move before an observation is read: 803FC3FC\n"
                                 "close with the delete flag: 803FC004\n"
                                 "release: 00000000\n"
                                 "release again: 803FC009\n"
                                 "release nothing: 00000000\n"
                                 "close: 00000000\n"
                                 "read after the close: 803FC009\n");
    }
    std::filesystem::remove_all(dir);
}
