// The function library's dates, intervals, finance, states and ZIP codes,
// and the rest of the function directory: the reference tables that
// make_qkefnc_cases.py worked out with Python's datetime and closed forms
// (qkefnc_dates.txt, qkefnc_intervals.txt, qkefnc_finance.txt), the status
// of bad arguments, and every function of the vocabulary a program may call
// by name found in the library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/cmpops.h"
#include "qkefnc_call.h"
#include "rt_fixture.h"

namespace {

using namespace qkefnc_call;
using rt::missing;

// Without QK_SOURCE_DIR the path is taken from the current directory, so the tests must then run
// from the source root. Each test asserts that its table opened and prints this path if it did
// not.
std::string casefile(const char *name) {
    const char *dir = std::getenv("QK_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/tests/unit/rt_core/" + name;
}

// Widens character by character, which is right only for ASCII; the function names used here are.
std::u32string wide(const std::string &s) { return std::u32string(s.begin(), s.end()); }

// One descriptor per name for a whole table.
struct Cache {
    Lib lib;
    std::map<std::string, QKEfncDescriptor *> d;
    // Looks up name with "#" appended and keeps the descriptor, so a table of thousands of rows
    // searches the library once per function. The cache owns what it returns, and callers must not
    // release it. A name that is not found leaves a null slot and is searched for again next time.
    QKEfncDescriptor *get(const std::string &name) {
        auto &slot = d[name];
        if (!slot) slot = lib.find(wide(name + "#"));
        return slot;
    }
    // The body runs before the members are destroyed, so the descriptors are released while lib
    // still exists.
    ~Cache() {
        for (auto &e : d) qkefncRelease(e.second);
    }
};

// A lone "." in a table is the missing value; anything else is read as a number.
double field(const std::string &s) { return s == "." ? missing() : std::strtod(s.c_str(), nullptr); }

// Reads two kinds of row: "bad" rows with a month, day and year that MDY must refuse, and day rows
// with a date number and its parts. Each day is taken apart by the single functions and put
// together again by MDY and DATEJUL, so an error in either direction shows.
TEST(QkefncCalendar, DatesMatchPython) {
    std::ifstream in(casefile("qkefnc_dates.txt"));
    ASSERT_TRUE(in) << casefile("qkefnc_dates.txt");
    Cache c;
    int days = 0, bad = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        if (line.rfind("bad ", 0) == 0) {
            std::string w, m, d, y;
            f >> w >> m >> d >> y;
            const Result r = call(c.get("MDY"), {field(m), field(d), field(y)});
            // The number is compared by its bits, because a NaN fails every ordinary comparison,
            // even with itself.
            EXPECT_EQ(rt::bits(r.num), CMP_MISSING_BITS) << line;
            EXPECT_EQ(r.rc, QKEFNC_RC_INVARG) << line;
            bad++;
            continue;
        }
        double n, y, m, d, wd, q, jul;
        f >> n >> y >> m >> d >> wd >> q >> jul;
        // A fraction of a day never moves a date.
        for (const double x : {n, n + 0.75}) {
            // A fraction has to round down, not towards zero: day -1 plus 0.75 is -0.25, which
            // still belongs to day -1 and not to day 0.
            EXPECT_EQ(call(c.get("YEAR"), {x}).num, y) << line;
            EXPECT_EQ(call(c.get("MONTH"), {x}).num, m) << line;
            EXPECT_EQ(call(c.get("DAY"), {x}).num, d) << line;
            EXPECT_EQ(call(c.get("WEEKDAY"), {x}).num, wd) << line;
            EXPECT_EQ(call(c.get("QTR"), {x}).num, q) << line;
            EXPECT_EQ(call(c.get("JULDATE"), {x}).num, jul) << line;
        }
        EXPECT_EQ(call(c.get("MDY"), {m, d, y}).num, n) << line;
        EXPECT_EQ(call(c.get("DATEJUL"), {jul}).num, n) << line;
        // The first day of the quarter, through YYQ.
        const Result first = call(c.get("YYQ"), {y, q});
        // Quarter q starts in month 3q - 2, so quarter 3 starts in month 7.
        EXPECT_EQ(call(c.get("MONTH"), {first.num}).num, 3 * q - 2) << line;
        EXPECT_EQ(call(c.get("DAY"), {first.num}).num, 1) << line;
        // The same day as a datetime at 13:45:30.25.
        const double dt = call(c.get("DHMS"), {n, 13.0, 45.0, 30.25}).num;
        EXPECT_EQ(call(c.get("DATEPART"), {dt}).num, n) << line;
        // Seconds since midnight: 13 * 3600 + 45 * 60 + 30.25 = 49530.25. The quarter second is
        // exact in binary, so equality can be asked for.
        EXPECT_EQ(call(c.get("TIMEPART"), {dt}).num, 49530.25) << line;
        EXPECT_EQ(call(c.get("HOUR"), {dt}).num, 13) << line;
        EXPECT_EQ(call(c.get("MINUTE"), {dt}).num, 45) << line;
        EXPECT_EQ(call(c.get("SECOND"), {dt}).num, 30.25) << line;
        days++;
    }
    // Without these floors an empty or cut-off table would pass, since the loop would check little
    // or nothing.
    EXPECT_GT(days, 10000);
    EXPECT_GT(bad, 10);
}

// INTCK rows hold an interval, two values and the result; other rows have an alignment word before
// the result. Fields are split at white space, so a row cannot hold a blank name or alignment, and
// such input belongs in the status cases below.
TEST(QkefncCalendar, IntervalsMatchTheModel) {
    std::ifstream in(casefile("qkefnc_intervals.txt"));
    ASSERT_TRUE(in) << casefile("qkefnc_intervals.txt");
    Cache c;
    int n = 0, outside = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string fn, name, a, b, align, want;
        f >> fn >> name >> a >> b;
        Result r;
        // The row layout depends on the function, so fn must be read before the remaining fields
        // are.
        if (fn == "INTCK") {
            f >> want;
            r = call(c.get(fn), {V(name.c_str()), field(a), field(b)});
        } else {
            f >> align >> want;
            r = call(c.get(fn), {V(name.c_str()), field(a), field(b), V(align.c_str())});
        }
        if (want == ".") {
            EXPECT_EQ(rt::bits(r.num), CMP_MISSING_BITS) << line;
            // The table says only that there is no result, so any nonzero status will do here; the
            // exact codes are checked by the status cases.
            EXPECT_NE(r.rc, 0u) << line;
            outside++;
        } else {
            EXPECT_EQ(r.rc, 0u) << line;
            // Counts and shifted dates are whole numbers, so they must match exactly, with no
            // tolerance.
            EXPECT_EQ(r.num, field(want)) << line;
        }
        n++;
    }
    EXPECT_GT(n, 10000);
    EXPECT_GT(outside, 100);
}

// Each row is a function name, its arguments, "=" and the expected value, so functions with
// different argument counts share one table.
TEST(QkefncCalendar, FinanceMatchesClosedForms) {
    std::ifstream in(casefile("qkefnc_finance.txt"));
    ASSERT_TRUE(in) << casefile("qkefnc_finance.txt");
    Cache c;
    int n = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string fn, w;
        f >> fn;
        // Arguments are collected until "=" is read. A "." among them is passed as missing, which
        // is how functions such as COMPOUND and MORT are told which quantity to solve for.
        std::vector<V> args;
        while (f >> w && w != "=") args.push_back(field(w));
        f >> w;
        const double want = field(w);
        const Result r = call(c.get(fn), args);
        EXPECT_EQ(r.rc, 0u) << line;
        // Rates found by root finding keep about ten digits; the rest more.
        const double tol = fn == "MORT" || fn == "SAVING" || fn == "IRR" || fn == "INTRR" || fn == "COMPOUND" ? 1e-9 : 1e-12;
        // The tolerance is relative above 1 and absolute below it: at 1e-9 a result of 2000 may be
        // off by 2e-6, a rate of 0.05 by 1e-9.
        EXPECT_NEAR(r.num, want, tol * std::max(1.0, std::fabs(want))) << line;
        n++;
    }
    EXPECT_GT(n, 300);
}

// One call with the number and the status it must give. Both are checked, so a row with a valid
// result also proves that the status is 0.
struct StatusCase {
    const char *name;
    std::vector<V> args;
    double want;  // NaN: the missing value
    QKStatus rc;
};

// Bad arguments: the missing value and the status the run time reports.
TEST(QkefncCalendar, BadArgumentsGiveMissingWithTheirStatus) {
    const double M = missing();
    // A bad value and a missing argument are reported differently, and where one argument can be
    // blamed QKEFNC_RC_ARG carries its position, counted from 1.
    const QKStatus I = QKEFNC_RC_INVARG, MS = QKEFNC_RC_MISSING;
    // Day 0 is 1 January 1960, a Friday, so WEEKDAY gives 6 with Sunday as 1. Two-digit years run
    // from 1926 to 2025, which is why 25 and 26 lie a century apart. DATEJUL accepts day 366 of
    // 1960, a leap year, and refuses it for 1961. Times before day 0 count back from midnight:
    // second -1 is 23:59:59. One month on from day 0, aligned to the end, is 29 February 1960, day
    // 59.
    const StatusCase cases[] = {
        {"YEAR", {M}, M, MS},
        {"YEAR", {-138062.0}, M, I},      // 31 December 1581
        {"YEAR", {-138061.0}, 1582, 0},   // 1 January 1582
        {"YEAR", {2936549.0}, 9999, 0},   // 31 December 9999
        {"YEAR", {2936550.0}, M, I},
        {"YEAR", {HUGE_VAL}, M, I},
        {"MDY", {2.0, 29.0, 0.0}, 14669, 0},  // two-digit year 00 is 2000
        {"MDY", {1.0, 1.0, 25.0}, 23742, 0},
        {"MDY", {1.0, 1.0, 26.0}, -12418, 0},  // 26 is 1926
        {"MDY", {M, 1.0, 2000.0}, M, MS},
        {"YYQ", {2000.0, 5.0}, M, I},
        {"YYQ", {60.0, 2.0}, 91, 0},
        {"JULDATE", {0.0}, 60001, 0},
        {"JULDATE", {-12419.0}, 1925365, 0},
        {"DATEJUL", {60366.0}, 365, 0},
        {"DATEJUL", {61366.0}, M, I},
        {"DATEJUL", {1581001.0}, M, I},
        {"DATEJUL", {-1.0}, M, I},
        {"WEEKDAY", {0.0}, 6, 0},
        {"WEEKDAY", {-5.0}, 1, 0},
        {"HMS", {1.0, 2.0, 3.5}, 3723.5, 0},
        {"HMS", {1.0, M, 3.0}, M, MS},
        {"DHMS", {1.0, 0.0, 0.0, 1.0}, 86401, 0},
        {"HOUR", {-1.0}, 23, 0},
        {"MINUTE", {-1.0}, 59, 0},
        {"SECOND", {-0.5}, 59.5, 0},
        {"TIMEPART", {-1.0}, 86399, 0},
        {"DATEPART", {-1.0}, -1, 0},
        {"HOUR", {M}, M, MS},
        {"INTCK", {"FORTNIGHT", 0.0, 10.0}, M, QKEFNC_RC_INTERVAL},
        {"INTCK", {"MONTH2.3", 0.0, 10.0}, M, QKEFNC_RC_INTERVAL},  // the shift passes the interval
        {"INTCK", {"DTHOUR", 0.0, 10.0}, M, QKEFNC_RC_INTERVAL},
        {"INTCK", {"YEAR.13", 0.0, 10.0}, M, QKEFNC_RC_INTERVAL},
        {"INTCK", {"MONTH0", 0.0, 10.0}, M, QKEFNC_RC_INTERVAL},
        {"INTCK", {5.0, 0.0, 10.0}, M, QKEFNC_RC_INTERVAL},
        {"INTCK", {" month ", 0.0, 31.0}, 1, 0},
        {"INTCK", {"MONTH", M, 31.0}, M, MS},
        {"INTCK", {"MONTH", 0.0, 1e9}, M, QKEFNC_RC_ARG(3)},
        {"INTNX", {"MONTH", 0.0, 1.0, "NOWHERE"}, M, QKEFNC_RC_ARG(4)},
        {"INTNX", {"MONTH", 0.0, 1.0, "end"}, 59, 0},
        {"INTNX", {"MONTH", 0.0, 1.9}, 31, 0},  // n by its integer part
        {"INTNX", {"YEAR", 2936549.0, 1.0}, M, I},
        {"INTNX", {"YEAR", 0.0, 1e15}, M, I},
        {"INTNX", {"MONTH", 0.0, M}, M, MS},
        {"COMPOUND", {100.0, 200.0, 0.1, 5.0}, M, I},  // nothing to solve for
        {"COMPOUND", {100.0, M, M, 5.0}, M, MS},
        {"COMPOUND", {100.0, M, -1.0, 5.0}, M, QKEFNC_RC_ARG(3)},
        {"MORT", {1000.0, 10.0, 0.05, M}, M, QKEFNC_RC_ARG(2)},  // the interest is more than the payment
        {"MORT", {1000.0, M, 0.05, 0.0}, M, QKEFNC_RC_ARG(4)},
        {"NETPV", {0.1, -1.0, 1.0, 2.0}, M, QKEFNC_RC_ARG(2)},
        {"NETPV", {-1.0, 1.0, 1.0, 2.0}, M, QKEFNC_RC_ARG(1)},
        {"NETPV", {0.0, 1.0, 1.0, M, 2.0}, 3, 0},  // a missing flow counts 0
        {"INTRR", {1.0, 100.0, 50.0, 25.0}, M, I},   // no rate makes them worth 0
        {"INTRR", {1.0, -100.0, 110.0}, 0.1, 0},
        {"IRR", {1.0, -100.0, M, 121.0}, 10, 0},
        {"DACCSL", {2.0, 1000.0, 0.0}, M, QKEFNC_RC_ARG(3)},
        {"DACCSYD", {2.0, 1000.0, 4.5}, M, QKEFNC_RC_ARG(3)},
        {"DACCDB", {2.0, 1000.0, 5.0, 6.0}, M, QKEFNC_RC_ARG(4)},
        {"DACCDB", {-1.0, 1000.0, 5.0, 2.0}, 0, 0},
        {"DEPSL", {M, 1000.0, 5.0}, M, MS},
        {"DACCTAB", {1.0, 100.0, 0.6, 0.6}, M, I},  // more than the whole value
        {"DACCTAB", {1.0, 100.0, 0.5, -0.1}, M, QKEFNC_RC_ARG(4)},
        {"FNONMISS", {M, 3.0, 4.0}, 3, 0},
        {"FNONMISS", {M, M}, M, MS},
        {"STFIPS", {"nc"}, 37, 0},
        {"STFIPS", {" PR "}, 72, 0},
        {"STFIPS", {"XX"}, M, I},
        {"STFIPS", {"  "}, M, MS},
        {"ZIPFIPS", {"27513"}, 37, 0},
        {"ZIPFIPS", {"27513-2414"}, 37, 0},
        {"ZIPFIPS", {"2134"}, 25, 0},     // 02134, its leading zero dropped
        {"ZIPFIPS", {"00501"}, 36, 0},
        {"ZIPFIPS", {"96799"}, 60, 0},
        {"ZIPFIPS", {"96910"}, 66, 0},
        {"ZIPFIPS", {"09001"}, M, I},     // a military prefix
        {"ZIPFIPS", {"123456"}, M, I},
        {"ZIPFIPS", {"27A13"}, M, I},
    };
    Cache c;
    // In the finance rows IRR answers in percent and INTRR as a fraction: -100 now and 121 two
    // periods later give 10, while -100 and 110 one period later give 0.1. A missing flow counts
    // as 0 but keeps its period. MORT cannot repay 1000 at 0.05 with payments of 10, since the
    // interest alone is 50. DACCTAB refuses 0.6 + 0.6 because the shares pass 1.
    for (const StatusCase &k : cases) {
        QKEfncDescriptor *d = c.get(k.name);
        ASSERT_NE(d, nullptr) << k.name;
        const Result r = call(d, k.args);
        // The pointer difference is the row's index from 0, which tells apart the many rows with
        // the same function name.
        const std::string n = std::string(k.name) + " case " + std::to_string(&k - cases);
        EXPECT_EQ(r.rc, k.rc) << n;
        // Missing needs the bit comparison, as a NaN is not near anything. Other results are
        // compared with a tolerance, because 0.1 from INTRR is found numerically.
        if (std::isnan(k.want))
            EXPECT_EQ(rt::bits(r.num), CMP_MISSING_BITS) << n;
        else
            EXPECT_NEAR(r.num, k.want, 1e-12 * std::max(1.0, std::fabs(k.want))) << n;
    }
}

TEST(QkefncCalendar, NowIsTheLocalClock) {
    Cache c;
    // The clock is read before the library is called, so the library's day can be the same or
    // later, never earlier.
    const time_t t = std::time(nullptr);
    tm lt{};
    localtime_r(&t, &lt);
    // localtime_r counts months from 0 and years from 1900, so both are adjusted before MDY turns
    // them into a day number.
    const double today = call(c.get("MDY"), {lt.tm_mon + 1.0, double(lt.tm_mday), lt.tm_year + 1900.0}).num;
    // A run across midnight may see the next day.
    const double d = call(c.get("TODAY"), {}).num;
    EXPECT_TRUE(d == today || d == today + 1) << d;
    EXPECT_EQ(call(c.get("DATE"), {}).num, d);
    const double tm = call(c.get("TIME"), {}).num, dt = call(c.get("DATETIME"), {}).num;
    EXPECT_GE(tm, 0);
    EXPECT_LT(tm, 86400);
    // DATETIME counts seconds from the same day 0. One day of slack covers midnight passing after
    // today was taken, and 5 seconds cover the time between the calls.
    EXPECT_NEAR(dt, today * 86400 + tm, 86400 + 5);
}

// The text counterpart of StatusCase: a call that fails must return an empty string together with
// its status.
struct TextCase {
    const char *name;
    std::vector<V> args;
    const char *want;
    QKStatus rc;
};

TEST(QkefncCalendar, StateAndZipNames) {
    const double M = missing();
    // Names ending in L give mixed case, the others upper case. A state number must be whole: 37.5
    // is refused and not cut to 37. Letter case in a state code does not matter, so "wy" finds
    // WYOMING.
    const TextCase cases[] = {
        {"FIPNAME", {37.0}, "NORTH CAROLINA", 0},
        {"FIPNAMEL", {11.0}, "District of Columbia", 0},
        {"FIPSTATE", {72.0}, "PR", 0},
        {"FIPSTATE", {3.0}, "", QKEFNC_RC_INVARG},
        {"FIPSTATE", {37.5}, "", QKEFNC_RC_INVARG},
        {"FIPNAME", {M}, "", QKEFNC_RC_MISSING},
        {"STNAME", {"wy"}, "WYOMING", 0},
        {"STNAMEL", {"GU"}, "Guam", 0},
        {"STNAMEL", {"ZZ"}, "", QKEFNC_RC_INVARG},
        {"ZIPNAME", {"99501"}, "ALASKA", 0},
        {"ZIPNAMEL", {"20500"}, "District of Columbia", 0},
        {"ZIPSTATE", {"00801"}, "VI", 0},
        {"ZIPSTATE", {"96950"}, "MP", 0},
        {"ZIPSTATE", {"88510"}, "TX", 0},
        {"ZIPSTATE", {"96201"}, "", QKEFNC_RC_INVARG},
        {"SYMGET", {"GREEN"}, "", QKEFNC_RC_INVARG},
    };
    Cache c;
    for (const TextCase &k : cases) {
        QKEfncDescriptor *d = c.get(k.name);
        ASSERT_NE(d, nullptr) << k.name;
        const Result r = call(d, k.args);
        EXPECT_EQ(r.rc, k.rc) << k.name << " " << k.want;
        // The whole text is compared, so trailing blanks in a result would fail as well.
        EXPECT_EQ(r.text, k.want) << k.name;
    }
}

// Every operation of the vocabulary that is generated as a call of the host
// function of its name, from ABS to ZIPSTATE (codes 80-293), FNONMISS and
// SYMGET, and every name of the built-in function directory that names one,
// has that function in the library (the compiler takes the directory's
// argument counts).  SETDER, GETDER and ZERODER are the differentiator's,
// INPUT is INPUTN or INPUTC, by its result's type.
TEST(QkefncCalendar, EveryVocabularyFunctionIsInTheLibrary) {
    Lib l;
    // The descriptor is released at once, and only the pointer's value is tested afterwards;
    // nothing is read through it.
    auto has = [&](int code) {
        QKEfncDescriptor *d = l.find(wide(std::string(cmpntbl[code].name) + "#"));
        qkefncRelease(d);
        return d != nullptr;
    };
    int found = 0;
    for (int code = 0; code < CMP_NOPCODES; code++) {
        const CMPOTBL *a = cmpoattr(code);
        // Codes without attributes or without a host function are passed over, and so are codes
        // outside the range and the two extra ones named above.
        if (!a || !a->host || !((code >= 80 && code <= 293) || code == 19 || code == 341)) continue;
        EXPECT_TRUE(has(code)) << cmpntbl[code].name;
        found++;
    }
    // Guards against a vocabulary whose host marks were lost: every code would then be skipped and
    // the loop would pass without a check.
    EXPECT_GT(found, 140);
    // The second pass starts from the function directory, so it also reaches host functions whose
    // codes lie outside the range of the first. Code 338 and codes 380 to 382 are the exceptions
    // described above.
    for (int row = 0; row < CMP_NFUNCS; row++) {
        const int code = cmpftbl[row].code;
        const CMPOTBL *a = cmpoattr(code);
        if (!a || !a->host || code == 338 || (code >= 380 && code <= 382)) continue;
        EXPECT_TRUE(has(code)) << cmpntbl[code].name;
    }
    // INPUT itself has no entry to look for, so the two typed forms it turns into are checked by
    // name.
    for (const char *name : {"INPUTN#", "INPUTC#"}) {
        QKEfncDescriptor *d = l.find(wide(name));
        EXPECT_NE(d, nullptr) << name;
        qkefncRelease(d);
    }
}

}  // namespace
