// The metadata scoring's texts: the function name made from a mining
// result's name, the selection filter of a request by name and folder, the
// scoring code kept from a stored text, and the name check of names that
// come from a repository.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modules/morvane/zund/cmpzeb.h"

TEST(ZebText, FunctionNameOfAMiningResult) {
    struct Case {
        const char *name, *want;
    } cases[] = {
        {"Churn model", "Churn_model"},
        {"2023 forecast", "_023_forecast"},
        {"O'Brien score", "O_Brien_score"},
        {"a1234567890123456789012345678901234567890", "a1234567890123456789012345678"},  // 29 kept
        {"x", "x"},
    };
    for (const Case &c : cases) {
        char out[CMPZEB_FNNAME + 1];
        const int64_t n = cmpzeb_basename(c.name, static_cast<int64_t>(std::strlen(c.name)), out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.want) << c.name;
    }
}

TEST(ZebText, SelectionFilterOfARequest) {
    struct Case {
        const char *name, *path, *want;
    } cases[] = {
        {"Churn model", "", "@name='Churn model'"},
        {"m", "/QOR Folders/Shared/Models",
         "@name='m'][Trees/Tree[@Name='Models' and @PublicType='Folder']/ParentTree/Tree[@Name='Shared' and "
         "@PublicType='Folder']"},
        // Quotes of names and folders are doubled; empty components are
        // skipped, one-character ones kept; a path not starting with "/"
        // adds nothing.
        {"O'Brien", "/a//B'x/", "@name='O''Brien'][Trees/Tree[@Name='B''x' and @PublicType='Folder']/ParentTree/Tree[@Name='a' and @PublicType='Folder']"},
        {"m", "Shared/Models", "@name='m'"},
        {"m", "/QOR Folders/", "@name='m'"},
    };
    for (const Case &c : cases) {
        char out[512];
        const int64_t n = cmpzeb_filter(c.name, static_cast<int64_t>(std::strlen(c.name)), c.path,
                                        static_cast<int64_t>(std::strlen(c.path)), out, sizeof out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n < 0 ? 0 : n)), c.want) << c.name << " " << c.path;
    }
    char small[8];
    EXPECT_EQ(cmpzeb_filter("Churn model", 11, "", 0, small, sizeof small), -1);
}

TEST(ZebText, ScoringCodeOfAStoredText) {
    struct Case {
        const char *text, *want;
    } cases[] = {
        {"data x; proc sumstat; run; y = 1;", " y = 1;"},  // the letter case stays
        {"y = 2; proc show;", ""},
        {"y = 3;", "y = 3;"},
        {"PROC a;\nRUN;\nz=1;", "\nz=1;"},
        {"approc x; run; y=1;", "approc x; run; y=1;"},  // PROC only at a word start
        {"y=1", "y=1"},
    };
    for (const Case &c : cases) {
        int64_t off = 0, len = 0;
        cmpzeb_cleantext(c.text, static_cast<int64_t>(std::strlen(c.text)), &off, &len);
        EXPECT_EQ(std::string(c.text + off, static_cast<size_t>(len)), c.want) << c.text;
    }
}

TEST(ZebText, NamesFromARepository) {
    struct Case {
        const char *text;
        int want;
    } cases[] = {{"age", 1}, {"_x1", 1}, {"1x", 0}, {"a b", 0}, {"a$", 0}, {"", 0}, {"O'Brien", 0}};
    for (const Case &c : cases) EXPECT_EQ(cmpzeb_isname(c.text, static_cast<int64_t>(std::strlen(c.text))), c.want) << c.text;
}
