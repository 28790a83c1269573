// The packages' own compile unit: a package's C source compiled once, its
// functions' entry points kept for programs to bind; a function with
// neither source nor a module, and source that does not compile, fail the
// set with their messages; a null set fails; a second call changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "external/efnmodel.h"
#include "tests/compiler_test.h"

namespace {

// Drives cmpqkg_genCfuncs with packages made in memory: rec appends records to buf, package hands
// them to the compiler's package reader, and the resulting declarations are then found through
// state() and decl().
class GenCfuncs : public testkit::CompilerTest {
protected:
    void SetUp() override { startCompiler(false); }
    // The record buffer belongs to the test and is released with free before the base class takes
    // the compiler down.
    void TearDown() override {
        std::free(buf);
        buf = nullptr;
        testkit::CompilerTest::TearDown();
    }
    // efn_streamrecord updates both buf and size through their addresses, so the two have to be
    // reset together when a new stream begins.
    void rec(const char *type, const char *name, const std::string &value) {
        ASSERT_EQ(efn_streamrecord(&buf, &size, "K", type, "", name, 0, value.c_str(),
                                   static_cast<int64_t>(value.size())),
                  0);
    }
    // One package: a header, then each function with its prototype and,
    // when given, its source.
    int package(const std::u32string &name, const std::vector<std::pair<std::string, std::string>> &fns) {
        std::free(buf);
        buf = nullptr;
        size = 0;
        rec("ProtoHeader", "P",
            "<L n=\"ProtoHeader\"><N n=\"Version\">1</N><S n=\"Regname\"><![CDATA[gen]]></S></L>");
        for (const auto &[fname, source] : fns) {
            // Each function gets the same shape, one double argument x and a double result (code
            // 2). That lets the tests call any entry through the one type Fn.
            rec("Function", fname.c_str(),
                "<L n=\"Function\"><S n=\"Name\"><![CDATA[" + fname +
                    "]]></S><N n=\"RetCode\">2</N><N n=\"NumParms\">1</N><L n=\"Prototype\"><S n=\"SrcCode\"><![CDATA["
                    "double " + fname + "(double x);]]></S></L><L n=\"Parameters\"><L n=\"Argument\"><S n=\"ArgName\">"
                    "<![CDATA[x]]></S><N n=\"ArgCode\">2</N></L></L></L>");
            // An empty source writes no source record at all, which is how a case declares a
            // function without a body.
            if (!source.empty()) rec("ExternCSrcCode", fname.c_str(), source);
        }
        EFNSTREAM s{buf, size, 0};
        // The name's length is counted in 32-bit characters, not in bytes.
        return word<int (*)(QKCMP *, const QKChar *, int64_t, EFNSTREAM *)>(QKCMPW_qkcmp_protoxml)(
            cmp, reinterpret_cast<const QKChar *>(name.c_str()), static_cast<int64_t>(name.size()), &s);
    }
    EFNSTATE *state() const { return static_cast<EFNSTATE *>(ctx()->pgm.efnrec); }
    EFNDECL *decl(const std::string &name) const {
        // Names carry a length, so the comparison takes exactly len characters and does not rely
        // on a terminator.
        for (EFNDECL *d = state()->funcs; d; d = d->next)
            if (std::string(d->name.text, static_cast<size_t>(d->name.len)) == name) return d;
        return nullptr;
    }
    bool said(const std::string &part) const {
        for (const auto &l : log)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    unsigned char *buf = nullptr;
    int64_t size = 0;
};

using Fn = double (*)(double);

// more calls twice and sqrt without declaring either in its own source, so the package's functions
// must share one unit that also knows sqrt. With x = 1 the result is 2 * 1 + 4 = 6.
TEST_F(GenCfuncs, SourceIsCompiledOnceAndItsEntriesKept) {
    ASSERT_EQ(package(U"PKG", {{"twice", "double twice(double x) { return 2 * x; }"},
                               {"more", "double more(double x) { return twice(x) + sqrt(16); }"}}),
              0);
    ASSERT_EQ(cmpqkg_genCfuncs(ctx(), state()), 0);
    EFNDECL *twice = decl("twice"), *more = decl("more");
    ASSERT_TRUE(twice && more);
    ASSERT_TRUE(twice->compiled && more->compiled);
    EXPECT_EQ(reinterpret_cast<Fn>(twice->addr)(21), 42);
    EXPECT_EQ(reinterpret_cast<Fn>(more->addr)(1), 6);
    // Called again: the image stays, the entries with it.
    void *before = twice->addr;
    EXPECT_EQ(cmpqkg_genCfuncs(ctx(), state()), 0);
    EXPECT_EQ(twice->addr, before);
}

// A null message means that only the return code and the missing entries are checked, since the
// text comes from the C compiler.
struct Failure {
    const char *what;
    std::vector<std::pair<std::string, std::string>> fns;
    const char *message;
};

class GenCfuncsFailure : public GenCfuncs, public ::testing::WithParamInterface<Failure> {};

TEST_P(GenCfuncsFailure, IsReportedAndCompilesNothing) {
    const Failure &c = GetParam();
    ASSERT_EQ(package(U"BAD", c.fns), 0);
    EXPECT_EQ(cmpqkg_genCfuncs(ctx(), state()), 1);
    if (c.message) EXPECT_TRUE(said(c.message));
    // No declaration may be marked compiled, not even here, whose own source is correct: one bad
    // function fails the set.
    for (EFNDECL *d = state()->funcs; d; d = d->next) EXPECT_FALSE(d->compiled);
    EXPECT_EQ(cmpqkg_genCfuncs(ctx(), nullptr), 1);
}

// The what field becomes part of the test's name, so it may hold only characters that a test name
// allows, without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenCfuncsFailure,
    ::testing::Values(Failure{"NoSourceNoModule",
                              {{"lost", ""}, {"here", "double here(double x) { return x; }"}},
                              "Cannot find function 'lost' in any of the libraries specified."},
                      Failure{"SourceThatDoesNotCompile", {{"broken", "double broken(double x) { return x +; }"}}, nullptr}),
    [](const ::testing::TestParamInfo<Failure> &i) { return std::string(i.param.what); });

}  // namespace
