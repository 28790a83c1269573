// Statement source text: a substitute text is handed out with its own
// length, whether or not the statement also keeps a stored text.
#include <gtest/gtest.h>

#include <string>

#include "base/cmpstate.h"

extern "C" {
size_t cmpqk_gsttext(GCMP *ctx, char *buf, CMPSTMT *st, size_t size);
int cmpqk_gsttextAll(GCMP *ctx, CMPSTMT *st, char *buf, size_t size);
}

namespace {

TEST(SourceText, SubstituteTextHasItsOwnLength) {
    char stored[] = "x = 1 ;";
    char subst[] = "x = 1 + 0 ;";
    struct Case {
        char *text;
        int64_t len;
        char *ctext;
        const char *want;
    } cases[] = {
        {stored, 7, nullptr, "x = 1 ;"},
        {stored, 7, subst, "x = 1 + 0 ;"},   // longer than the stored text
        {nullptr, 0, subst, "x = 1 + 0 ;"},  // no stored text at all
        {nullptr, 0, nullptr, ""},
    };
    for (const auto &c : cases) {
        CMPSTMT st{};
        st.text = c.text;
        st.textlen = c.len;
        st.ctext = c.ctext;
        char buf[64];
        size_t n = cmpqk_gsttext(nullptr, buf, &st, sizeof buf);
        EXPECT_EQ(std::string(buf, n), c.want);
        const size_t len = std::string(c.want).size();
        EXPECT_EQ(cmpqk_gsttextAll(nullptr, &st, buf, len), len ? 0 : 1) << c.want;
        if (len) EXPECT_EQ(cmpqk_gsttextAll(nullptr, &st, buf, len - 1), 1) << c.want;
    }
}

}  // namespace
