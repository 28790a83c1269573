// Dates, times and datetimes at the edges of days, months, years, leap days
// and the year range, against the table make_calendar_cases.py worked out
// with Python's datetime (calendar_cases.txt): every width and number of
// decimals of each format at a few values, and thousands of values at their
// fullest form and at one more width each; the informats on texts of real and
// impossible days.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "format_fixture.h"

namespace {

std::string cases_path() {
    const char *dir = std::getenv("QK_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/tests/unit/qkefmt/calendar_cases.txt";
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(Formats, CalendarEdgesMatchTheTable) {
    std::ifstream in(cases_path());
    ASSERT_TRUE(in) << "cannot read " << cases_path();
    int writes = 0, reads = 0, failures = 0;
    std::string line;
    for (int lineno = 1; std::getline(in, line); ++lineno) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string kind, name;
        int width = 0;
        fields >> kind >> name >> width;
        std::string mismatch;
        if (kind == "w") {
            int dec = 0;
            std::string value, text;
            fields >> dec >> value >> text;
            ASSERT_FALSE(fields.fail() || static_cast<int>(text.size()) > width) << "line " << lineno << ": " << line;
            const std::string want = std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
            const std::string got = put(name, width, dec, std::strtod(value.c_str(), nullptr));
            if (got != want) mismatch = "wrote '" + got + "', want '" + want + "'";
            ++writes;
        } else if (kind == "r") {
            std::string text, value;
            fields >> text >> value;
            ASSERT_FALSE(fields.fail()) << "line " << lineno << ": " << line;
            double got = 0;
            const QKStatus st = read(name, width, text, &got);
            if (value == ".") {
                if (st != QKFMT_E_INVALIDDATA || !is_missing(got, 0xFE)) mismatch = "read a day from invalid data";
            } else if (st != QK_OK || !same_bits(got, std::strtod(value.c_str(), nullptr))) {
                std::ostringstream m;
                m.precision(17);
                m << "read " << got << " (status " << std::hex << st << ")";
                mismatch = m.str();
            }
            ++reads;
        } else {
            FAIL() << "line " << lineno << ": unknown kind " << line;
        }
        if (!mismatch.empty() && ++failures <= 30) ADD_FAILURE() << "line " << lineno << ": " << line << ": " << mismatch;
    }
    EXPECT_EQ(failures, 0);
    // The table is whole: a cut or missing file would pass on nothing.
    EXPECT_GT(writes, 10000);
    EXPECT_GT(reads, 2000);
}

}  // namespace
