// PROC TAMBLET LIBREFS in process: the library list it writes as
// QORUSER.librefs carries each library's options, with the values of
// credential-like option names masked (a host gives libraries options;
// qk's --library gives none).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qkedcm.h"
#include "qkhost.h"
#include "qkproc.h"

namespace {

// Runs a TAMBLET LIBREFS step in a freshly started host for each case and reads back the table it
// stored. Each round assigns QORUSER and MYLIB to scratch directories, attaches the case's options
// to MYLIB, runs the step and passes the canonical QORUSER path to optionsOf, which queries
// librefs through the qkedcm extension. The options have to be attached before the step, because
// the step writes the text that is compared.
struct Case {
    std::vector<std::pair<const char *, const char *>> options;
    const char *want;  // the OPTIONS column
};

// The mask is eight asterisks whatever the value's length: "x" and "t0k" both become ********.
// Names match in any case and inside longer words (db_pwd, ApiToken), and the options keep the
// order in which they were added.
const Case kCases[] = {
    {{}, ""},
    {{{"Schema", "sales"}}, "Schema=sales"},
    {{{"PASSWORD", "s3cret"}, {"Schema", "sales"}}, "PASSWORD=******** Schema=sales"},
    {{{"db_pwd", "x"}, {"ApiToken", "t0k"}, {"AccessKey", "k"}, {"User", "ann"}},
     "db_pwd=******** ApiToken=******** AccessKey=******** User=ann"},
};

bool isOk(QKStatus st) { return st == 0 || st == QKEDCM_SUCCESS_INFO; }

// The OPTIONS column of the row of LIBNAME MYLIB in QORUSER.librefs.
std::string optionsOf(QKHandle *h, const std::string &folder) {
    auto *x = static_cast<QKEdcmInterface *>(h->loadExtension(h, U"qkedcm", 6, nullptr));
    if (!x) return "<no qkedcm>";
    QKEdcmHandle *env = nullptr, *dbc = nullptr, *stmt = nullptr;
    // Stays in place when a call fails or MYLIB has no row; an empty string here would satisfy the
    // first case by accident.
    std::string out = "<no row>";
    const std::u32string wf(folder.begin(), folder.end());
    static constexpr QKChar kText[] = U"(DRIVER=BASE)";
    static constexpr QKChar kSql[] = U"SELECT \"LIBNAME\", \"OPTIONS\" FROM \"librefs\"";
    // The chain stops at the first failing call, so handles not yet allocated stay null for the
    // cleanup below.
    if (isOk(x->allocEnv(x, &env)) && isOk(x->allocConnect(env, &dbc)) &&
        isOk(x->setConnectAttr(dbc, QKEDCM_ATTR_ACCESS_MODE, reinterpret_cast<void *>(uintptr_t{1}), 0)) &&
        isOk(x->setConnectAttr(dbc, QKEDCM_ATTR_PATH, wf.data(), static_cast<int64_t>(wf.size()))) &&
        isOk(x->connect(dbc, kText, sizeof kText / sizeof(QKChar) - 1)) && isOk(x->allocStmt(dbc, &stmt)) &&
        isOk(x->prepare(stmt, kSql, sizeof kSql / sizeof(QKChar) - 1)) && isOk(x->execute(stmt))) {
        // One zeroed byte beyond the bound lengths of 8 and 512 keeps both texts terminated even
        // when a value fills its column.
        char name[9] = {}, options[513] = {};
        x->bindCol(stmt, 1, QKEDCM_C_CHAR, name, 8, nullptr);
        x->bindCol(stmt, 2, QKEDCM_C_CHAR, options, 512, nullptr);
        while (x->fetch(stmt) == 0)
            if (std::string(name, 5) == "MYLIB") {
                out = options;
                while (!out.empty() && out.back() == ' ') out.pop_back();
            }
    }
    // Children go before their parents: statement, connection, environment, then the interface
    // itself.
    if (stmt) x->freeHandle(stmt);
    if (dbc) x->freeHandle(dbc);
    if (env) x->freeHandle(env);
    x->hdr.release(x);
    return out;
}

TEST(TambletLibrefs, OptionValuesOfCredentialNamesAreMasked) {
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("tamblet_librefs_" + std::to_string(getpid()));
    std::filesystem::create_directories(base / "quser");
    std::filesystem::create_directories(base / "lib");
    setenv("QK_JAVA", "/bin/true", 1);
    for (const Case &c : kCases) {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.moduleDir = QK_TEST_MODULE_DIR;
        cfg.logSink = [](void *, const char *, size_t) {};
        QKHandle *h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(qkHostAssignLibref(h, "QORUSER", (base / "quser").c_str()), 0);
        ASSERT_EQ(qkHostAssignLibref(h, "MYLIB", (base / "lib").c_str()), 0);
        // The library was assigned as MYLIB but is named in lower case here, so the lookup has to
        // ignore case.
        for (const auto &[name, value] : c.options) ASSERT_EQ(qkProcAddLibraryAttribute(h, "mylib", name, value), 0);
        const std::string text = "TAMBLET APP='A' LIBREFS";
        // The statement points into text and the step points at the statement, so both must
        // outlive the run.
        QKProcStatement s{text.data(), text.size(), 1, 1, QKPROC_STMT_PROGRAM, 0};
        QKProcStep st{sizeof st, 1, "TAMBLET", &s, 1};
        QKProcStepResult r{};
        EXPECT_EQ(qkProcRunStep(h, &st, &r), 0);
        EXPECT_EQ(r.returnCode, 0);
        EXPECT_EQ(optionsOf(h, std::filesystem::canonical(base / "quser").string()), c.want);
        qkHostStop(h);
    }
    std::filesystem::remove_all(base);
}

}  // namespace
