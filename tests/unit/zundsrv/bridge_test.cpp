// The analytic-server branch of the ZUND procedure against a recording fake
// bridge: ZUND steps run through the kernel with libgorwick.so and
// libmorvane.so; the fake, registered as "VopBridgeToKAV" (the kernel never
// registers one), keeps every parameter list it was handed and the actions
// invoked with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "modules/gorwick/zund_bridge.h"
#include "qkhost.h"
#include "qkproc.h"

namespace {

struct Recorded {
    std::string action;
    std::map<std::string, std::string> params;  // keys of nested lists as "outer.inner"
};

struct FakeList {
    ZundParmList rec{};
    std::map<std::string, std::string> values;
    std::map<std::string, FakeList *> lists;
};

struct FakeBridge {
    ZundBridge rec{};
    std::vector<std::string> actionSets;
    std::vector<Recorded> invoked;
    std::vector<std::unique_ptr<FakeList>> lists;
    std::vector<std::string> rendered;  // the template each result table was rendered with
    intptr_t invokeResult = 0;
};
FakeBridge *gFake = nullptr;

intptr_t addText(ZundParmList *l, const char *key, const char *text) {
    reinterpret_cast<FakeList *>(l)->values[key] = text;
    return 0;
}
intptr_t addInt(ZundParmList *l, const char *key, int64_t v) {
    reinterpret_cast<FakeList *>(l)->values[key] = std::to_string(v);
    return 0;
}
intptr_t addList(ZundParmList *l, const char *key, ZundParmList *sub) {
    reinterpret_cast<FakeList *>(l)->lists[key] = reinterpret_cast<FakeList *>(sub);
    return 0;
}
intptr_t newList(ZundBridge *, intptr_t, intptr_t, intptr_t, ZundParmList **out) {
    auto l = std::make_unique<FakeList>();
    l->rec.word[ZUND_LIST_ADDTEXT] = reinterpret_cast<void *>(&addText);
    l->rec.word[ZUND_LIST_ADDINT] = reinterpret_cast<void *>(&addInt);
    l->rec.word[ZUND_LIST_ADDLIST] = reinterpret_cast<void *>(&addList);
    *out = &l->rec;
    gFake->lists.push_back(std::move(l));
    return 0;
}
intptr_t loadSet(ZundBridge *, const char *name) {
    gFake->actionSets.push_back(name);
    return 0;
}
int render(ZundBridge *, ZundResponse *, void *templ, intptr_t context) {
    gFake->rendered.push_back(reinterpret_cast<const char *(*)()>(templ)());
    return static_cast<int>(context);
}
intptr_t invoke(ZundBridge *, ZundActionRequest *req, ZundParmList *list, void *step, void *callback) {
    Recorded r;
    r.action = req->action;
    auto *l = reinterpret_cast<FakeList *>(list);
    r.params = l->values;
    for (auto &[k, sub] : l->lists)
        for (auto &[k2, v] : sub->values) r.params[k + "." + k2] = v;
    gFake->invoked.push_back(r);
    // The response callback accepts a response that is no result table.
    ZundResponse other{3, 0, nullptr};
    auto cb = reinterpret_cast<int (*)(void *, ZundResponse *, void *, intptr_t)>(callback);
    if (cb(step, &other, nullptr, 0) != 0 || cb(step, nullptr, nullptr, 0) != -1) return 99;
    // A result table is rendered by the bridge with the table template; the
    // callback answers what rendering answered.
    ZundResponse table{7, 0, nullptr};
    if (cb(step, &table, nullptr, 42) != 42) return 98;
    return gFake->invokeResult;
}

class ServerBranch : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = std::filesystem::temp_directory_path() / ("zundsrv_" + std::to_string(getpid()) + "_" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(lib_);
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.moduleDir = QK_TEST_MODULE_DIR;
        cfg.logSink = [](void *self, const char *line, size_t len) {
            static_cast<ServerBranch *>(self)->log_.emplace_back(line, len);
        };
        cfg.logSinkCtx = this;
        h_ = qkHostStart(&cfg);
        ASSERT_NE(h_, nullptr);
        ASSERT_EQ(qkHostAssignLibref(h_, "SRV", lib_.c_str()), 0);
        fake_.rec.tag = ZUND_BRIDGE_TAG;
        fake_.rec.usable = 1;
        fake_.rec.word[ZUND_BRIDGE_LOADSET] = reinterpret_cast<void *>(&loadSet);
        fake_.rec.word[ZUND_BRIDGE_INVOKE] = reinterpret_cast<void *>(&invoke);
        fake_.rec.word[ZUND_BRIDGE_NEWLIST] = reinterpret_cast<void *>(&newList);
        fake_.rec.word[ZUND_BRIDGE_RENDER] = reinterpret_cast<void *>(&render);
        gFake = &fake_;
    }
    void TearDown() override {
        gFake = nullptr;
        if (h_) qkHostStop(h_);
        std::filesystem::remove_all(lib_);
    }
    // A fresh kernel and fake for the next case of a table.
    void restart() {
        TearDown();
        log_.clear();
        fake_.invoked.clear();
        fake_.actionSets.clear();
        fake_.rendered.clear();
        SetUp();
    }
    void registerFake() { ASSERT_EQ(qkProcRegisterInterface(h_, "VopBridgeToKAV", &fake_.rec), 0); }
    // Runs PROC ZUND with the procedure statement's options and the
    // statements; the step's return code.
    int step(const std::string &options, const std::vector<std::string> &stmts) {
        std::vector<std::string> texts{"ZUND " + options};
        for (const std::string &t : stmts) texts.push_back(t);
        std::vector<QKProcStatement> s;
        int line = 1;
        for (const std::string &t : texts) s.push_back({t.data(), t.size(), line++, 3, QKPROC_STMT_PROGRAM, 0});
        QKProcStep st{sizeof st, 1, "ZUND", s.data(), s.size()};
        QKProcStepResult r{};
        EXPECT_EQ(qkProcRunStep(h_, &st, &r), 0);
        return r.returnCode;
    }
    bool logged(const std::string &text) const {
        for (const std::string &l : log_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    std::filesystem::path lib_;
    QKHandle *h_ = nullptr;
    FakeBridge fake_;
    std::vector<std::string> log_;
};

const std::vector<std::string> kTwoFunctions{"function sq(x)", "return (x * x)", "endsub",
                                              "subroutine half(x, y)", "outargs y", "y = x / 2", "endsub"};

}  // namespace

TEST_F(ServerBranch, AddRoutinesSendsEachFunctionWithTheTableKeys) {
    registerFake();
    ASSERT_EQ(qkProcAddLibraryAttribute(h_, "srv", "Other", "x"), 0);
    ASSERT_EQ(qkProcAddLibraryAttribute(h_, "srv", "KavlibName", "casuser"), 0);
    EXPECT_EQ(step("outlib=srv.funcs.pkg kavoutlib=srv.ftab.mypkg", kTwoFunctions), 0);
    EXPECT_EQ(fake_.actionSets, std::vector<std::string>{"zundact"});
    ASSERT_EQ(fake_.invoked.size(), 2u);
    const char *names[2] = {"sq", "half"};
    for (int i = 0; i < 2; i++) {
        const Recorded &r = fake_.invoked[static_cast<size_t>(i)];
        EXPECT_EQ(r.action, "zundact.addRoutines");
        EXPECT_EQ(r.params.at("library"), "casuser");
        EXPECT_EQ(r.params.at("funcTable"), "ftab");
        EXPECT_EQ(r.params.at("package"), "mypkg");
        EXPECT_EQ(r.params.at("saveTable"), "0");
        EXPECT_EQ(r.params.at("appendTable"), "1");
        // Each request carries its own function's source, not the other's.
        const std::string &code = r.params.at("routineCode");
        EXPECT_NE(code.find(names[i]), std::string::npos) << code;
        EXPECT_EQ(code.find(names[1 - i]), std::string::npos) << code;
    }
    EXPECT_NE(fake_.invoked[0].params.at("routineCode").find("x * x"), std::string::npos);
    // Stored locally as well.
    EXPECT_TRUE(std::filesystem::exists(lib_ / "qklibrary.sqlite"));
}

TEST_F(ServerBranch, FailuresOfTheServerStore) {
    struct Case {
        const char *name;
        bool registered;
        const char *options;
        intptr_t invokeResult;
        const char *message;
        size_t invoked;
    };
    const Case cases[] = {
        // No bridge can be bound: said, never silent, and the step fails.
        {"no bridge", false, "outlib=srv.funcs.pkg kavoutlib=srv.ftab.pkg", 0, "Failed to invoke intended KAV action.", 0},
        {"two parts", true, "outlib=srv.funcs.pkg kavoutlib=srv.ftab", 0, "Invalid KAVOUTLIB option.", 0},
        {"unknown library", true, "outlib=srv.funcs.pkg kavoutlib=nolib.ftab.pkg", 0, "Invalid KAVOUTLIB option.", 0},
        {"server refuses", true, "outlib=srv.funcs.pkg kavoutlib=srv.ftab.pkg", 5, "Failed to invoke intended KAV action.", 1},
        {"no outlib", false, "kavoutlib=srv.ftab.pkg", 0,
         "User-defined functions must be saved locally for future reference by ZUND code.", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        if (c.registered) registerFake();
        fake_.invokeResult = c.invokeResult;
        EXPECT_EQ(step(c.options, kTwoFunctions), 1012);
        EXPECT_TRUE(logged(c.message));
        EXPECT_EQ(fake_.invoked.size(), c.invoked);
        // The local store still ran when OUTLIB= was given.
        if (std::string(c.options).rfind("outlib=", 0) == 0) {
            EXPECT_TRUE(std::filesystem::exists(lib_ / "qklibrary.sqlite"));
        }
    }
}

TEST_F(ServerBranch, HiddenFunctionsAreNeverSent) {
    registerFake();
    ASSERT_EQ(qkProcAddLibraryAttribute(h_, "srv", "Kavlib", "casuser"), 0);
    EXPECT_EQ(step("outlib=srv.funcs.pkg kavoutlib=srv.ftab.pkg encrypt", kTwoFunctions), 1012);
    EXPECT_TRUE(fake_.invoked.empty());
}

// DATA= or OUT= on a server engine: the program goes to zundact.runProgram
// and nothing runs locally.  The kernel keeps every library on its own
// engine; the test puts SRV on the server's.
TEST_F(ServerBranch, RunProgramSendsTheDataSetsAndTheWantedRoutines) {
    registerFake();
    ASSERT_EQ(qkProcAddLibraryAttribute(h_, "srv", "KavlibName", "casuser"), 0);
    ASSERT_EQ(qkProcSetLibraryEngine(h_, "srv", "kav"), 0);
    std::vector<std::string> stmts = kTwoFunctions;
    stmts.push_back("y = sq(3) + 1");
    EXPECT_EQ(step("data=srv.scores out=srv.result", stmts), 0);
    EXPECT_EQ(fake_.actionSets, std::vector<std::string>{"zundact"});
    ASSERT_EQ(fake_.invoked.size(), 1u);
    const Recorded &r = fake_.invoked[0];
    EXPECT_EQ(r.action, "zundact.runProgram");
    EXPECT_EQ(r.params.at("inputData.kavlib"), "casuser");
    EXPECT_EQ(r.params.at("inputData.name"), "scores");
    EXPECT_EQ(r.params.count("inputData.replace"), 0u);
    EXPECT_EQ(r.params.at("outputData.kavlib"), "casuser");
    EXPECT_EQ(r.params.at("outputData.name"), "result");
    EXPECT_EQ(r.params.at("outputData.replace"), "1");
    // The functions the program calls, then the program's statements; a
    // function nobody calls stays behind.
    const std::string &code = r.params.at("routineCode");
    const size_t fn = code.find("function sq ( x )"), prog = code.find("y = sq ( 3 ) + 1");
    EXPECT_NE(fn, std::string::npos) << code;
    EXPECT_NE(code.find("x * x"), std::string::npos) << code;
    EXPECT_NE(prog, std::string::npos) << code;
    EXPECT_LT(fn, prog) << code;
    EXPECT_EQ(code.find("half"), std::string::npos) << code;
    EXPECT_EQ(fake_.rendered, std::vector<std::string>{"Base.Template.Table"});
    // Nothing ran or was written here.
    EXPECT_FALSE(std::filesystem::exists(lib_ / "qklibrary.sqlite"));
}

TEST_F(ServerBranch, RunProgramCases) {
    struct Case {
        const char *name;
        const char *options;
        std::vector<std::string> stmts;
        intptr_t invokeResult;
        int rc;
        size_t invoked;
        const char *message;  // or null
    };
    const std::vector<std::string> programOnly{"a = 2", "b = a * 3"};
    std::vector<std::string> hiddenStep = kTwoFunctions;
    hiddenStep.push_back("y = sq(3)");
    const Case cases[] = {
        // A step without functions sends only its statements.
        {"program only", "data=srv.scores", programOnly, 0, 0, 1, nullptr},
        // The output on the kernel's own engine: outputData without kavlib.
        {"local output", "data=srv.scores out=loc.result", programOnly, 0, 0, 1, nullptr},
        {"server refuses", "out=srv.result", programOnly, 5, 1012, 1, "Failed to invoke intended KAV action."},
        // Source of functions to be hidden is never sent.
        {"encrypt", "data=srv.scores encrypt", hiddenStep, 0, 1012, 0, "Failed to invoke intended KAV action."},
        {"hide", "data=srv.scores hide", hiddenStep, 0, 1012, 0, "Failed to invoke intended KAV action."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const auto loc = lib_ / "loc";
        std::filesystem::create_directories(loc);
        ASSERT_EQ(qkHostAssignLibref(h_, "LOC", loc.c_str()), 0);
        registerFake();
        ASSERT_EQ(qkProcAddLibraryAttribute(h_, "srv", "Kavlib", "casuser"), 0);
        ASSERT_EQ(qkProcSetLibraryEngine(h_, "srv", "KAV"), 0);
        fake_.invokeResult = c.invokeResult;
        EXPECT_EQ(step(c.options, c.stmts), c.rc);
        ASSERT_EQ(fake_.invoked.size(), c.invoked);
        if (c.message) {
            EXPECT_TRUE(logged(c.message));
        }
        for (const Recorded &r : fake_.invoked) {
            EXPECT_EQ(r.action, "zundact.runProgram");
            const std::string &code = r.params.at("routineCode");
            if (c.stmts == programOnly) {
                EXPECT_EQ(code.find("function"), std::string::npos) << code;
                EXPECT_NE(code.find("b = a * 3"), std::string::npos) << code;
            }
        }
        if (std::string(c.name) == "local output") {
            const Recorded &r = fake_.invoked.at(0);
            EXPECT_EQ(r.params.count("outputData.kavlib"), 0u);
            EXPECT_EQ(r.params.at("outputData.name"), "result");
            EXPECT_EQ(r.params.at("inputData.kavlib"), "casuser");
        }
        for (const Recorded &r : fake_.invoked) {
            const std::string &code = r.params.at("routineCode");
            EXPECT_EQ(code.find("x * x"), std::string::npos) << code;
        }
    }
}

// The kernel describes a library's data sets from its engine; qk itself
// never names another engine, so no step of qk reaches runProgram.
TEST_F(ServerBranch, WithoutAServerEngineTheProgramRunsLocally) {
    registerFake();
    EXPECT_EQ(step("out=srv.result", {"a = 2"}), 0);
    EXPECT_TRUE(fake_.invoked.empty());
    EXPECT_TRUE(std::filesystem::exists(lib_ / "qklibrary.sqlite"));
}
