// The functions of a package listed in the log (cmplib_listfuncs for a
// function package of a library data set, cmpproto_listfuncs for a
// prototype package): a heading, then each function numbered, with its
// group when it has one; the rows of other packages and other kinds are
// left out, and a library that does not exist lists nothing.  No step of
// the system asks for these listings (the module's callers reach them), so
// they are tested here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modules/morvane/library/cmplistfuncs.h"
#include "services_fixture.h"
#include "store/cmplib.h"
#include "store/cmpxml.h"

namespace {

class ListFuncs : public ServicesTest {};

TEST_F(ListFuncs, AFunctionPackageListsItsFunctionsWithTheirGroups) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"function cube(x) group='powers';", "  return (x * x * x);", "endfunc;",
                              "subroutine acc(x, t);", "  outargs t;", "  t = t + x;", "endsub;", "y = 1;"}));
    ASSERT_EQ(cmplib_storePackage(ctx, "work.flib", "pk"), 0);
    ASSERT_TRUE(compile(ctx, {"function other(x);", "  return (x);", "endfunc;", "y = 1;"}));
    ASSERT_EQ(cmplib_storePackage(ctx, "work.flib", "pk2"), 0);
    lines_.clear();
    cmplib_listfuncs("WORK    ", "flib", "PK", "ZUnd");
    const std::vector<std::string> want = {"[167/3201] PK WORK.flib.PK", "[167/3202] 1 cube powers", "[167/3203] 2 acc"};
    EXPECT_EQ(lines_, want);
    // Another subtype, a package the data set does not hold, a data set
    // that does not exist.
    lines_.clear();
    cmplib_listfuncs("WORK    ", "flib", "PK", "Other");
    EXPECT_EQ(lines_, std::vector<std::string>{"[167/3201] PK WORK.flib.PK"});
    lines_.clear();
    cmplib_listfuncs("WORK    ", "nosuch", "PK", "ZUnd");
    EXPECT_TRUE(lines_.empty());
    endStep(ctx);
}

TEST_F(ListFuncs, APrototypePackageListsItsFunctionRowsByKey) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    int st = 0;
    CMPXML *x = cmpxml_output("work.protos", 11, nullptr, 0, &st);
    ASSERT_NE(x, nullptr);
    // key, type, name, value: two Function rows of ONE (one with a group),
    // its Parameters row, and a Function row of TWO.
    const struct {
        const char *key, *type, *name, *value;
    } rows[] = {
        {"ONE", "Function", "pf", "<L n=\"Function\"><S n=\"Name\"><![CDATA[pf]]></S><S n=\"Group\"><![CDATA[geo]]></S></L>"},
        {"ONE", "Parameters", "pf", "<L n=\"Parameters\"></L>"},
        {"ONE", "Function", "qf", "<L n=\"Function\"><S n=\"Name\"><![CDATA[qf]]></S></L>"},
        {"TWO", "Function", "rf", "<L n=\"Function\"><S n=\"Name\"><![CDATA[rf]]></S></L>"},
    };
    std::string key;
    for (const auto &r : rows) {
        if (key != r.key) {
            ASSERT_EQ(cmpxml_rekey(x, r.key, static_cast<int64_t>(std::strlen(r.key))), 0);
        }
        key = r.key;
        cmpxml_resetRecord(x);
        cmpxml_setOwner(x, "PROTO", 5);
        cmpxml_setType(x, r.type, static_cast<int64_t>(std::strlen(r.type)));
        cmpxml_setName(x, r.name, static_cast<int64_t>(std::strlen(r.name)));
        cmpxml_setXmlBuffer(x, r.value, static_cast<int64_t>(std::strlen(r.value)));
        ASSERT_EQ(cmpxml_writeRecord(x), 0);
    }
    ASSERT_EQ(cmpxml_cleanup(x), 0);
    // The key in any case, "P." before it or not: the heading names the
    // package as given.
    for (const char *k : {"ONE", "one", "P.ONE"}) {
        const std::string pkg = std::string(k).substr(k[1] == '.' ? 2 : 0);
        const std::vector<std::string> want = {"[167/3201] " + pkg + " work.protos." + pkg, "[167/3202] 1 pf geo",
                                               "[167/3203] 2 qf"};
        lines_.clear();
        cmpproto_listfuncs("work.protos", k);
        EXPECT_EQ(lines_, want) << k;
    }
    lines_.clear();
    cmpproto_listfuncs("work.nosuch", "ONE");
    EXPECT_TRUE(lines_.empty());
    endStep(ctx);
}

}  // namespace
