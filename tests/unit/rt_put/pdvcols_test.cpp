// Columns of a PDV print: how many "name: value" columns a line holds for
// the longest name and the usable width.
#include <gtest/gtest.h>

#include "runtime/cmppdvcols.h"

namespace {

struct Case {
    int longest, usable;
    int columns, namew, valuew, gap, colw, total;
};

TEST(PdvColumns, LayoutsByWidthAndLongestName) {
    const Case cases[] = {
        // 80 columns, names up to 8: three columns of 25, 70 wide.
        {8, 80, 3, 8, 10, 5, 25, 70},
        // 112 columns: a fifth column by narrowing gap and values.
        {8, 112, 5, 8, 9, 3, 22, 107},
        // PUT _PDV_ width.
        {8, 72, 3, 8, 10, 5, 25, 70},
        // Names over 17 are cut to 17; a one-letter name counts as 2.
        {40, 80, 2, 17, 10, 5, 34, 63},
        {1, 80, 5, 2, 9, 3, 16, 77},
        // Too narrow for one full column: still one.
        {17, 20, 1, 17, 10, 5, 34, 29},
    };
    for (const Case &c : cases) {
        CMPPDVCOLS l{};
        cmppdv_columns(&l, c.longest, c.usable);
        SCOPED_TRACE(testing::Message() << "longest " << c.longest << " usable " << c.usable);
        EXPECT_EQ(l.columns, c.columns);
        EXPECT_EQ(l.namew, c.namew);
        EXPECT_EQ(l.valuew, c.valuew);
        EXPECT_EQ(l.gap, c.gap);
        EXPECT_EQ(l.colw, c.colw);
        EXPECT_EQ(l.total, c.total);
    }
}

}  // namespace
