// GET_SUMMARY_STAT and GET_FREQUENCY_STAT, installed in a client session's
// context through slot 216 (the session test client's SUMSTAT), against the
// scripted language processor: the macro variables passed, the exact host
// programs (with the percentile rule), the answer read back, count over
// total and the missing value for a total of 0, filters with $names
// converted once, a filter in a variable refused unless it is made of
// names, numbers, quoted texts and operators.
#include <string>
#include <vector>

#include "scripted_fixture.h"

namespace {

using SumStat = ScriptedTest;

const std::string kSummaryBody =
    "    DATA=&_GET_SUMMARY_STAT_DATASET_ NOPRINT;\n"
    "    VAR &_GET_SUMMARY_STAT_STATVAR_;\n"
    "    OUTPUT OUT=_GET_SUMMARY_STAT_DATA_\n"
    "    &_GET_SUMMARY_STAT_STATTYPE_=\n"
    "    &_GET_SUMMARY_STAT_STATTYPE_;\n"
    "    WHERE &_GET_SUMMARY_STAT_FILTER_;\n"
    "RUN;\n"
    "DATA _NULL_;\n"
    "    SET _GET_SUMMARY_STAT_DATA_;\n"
    "    IF (_N_=1)\n"
    "        THEN CALL SYMPUT('_SUMMARY_STAT_',\n"
    "                         &_GET_SUMMARY_STAT_STATTYPE_);\n"
    "RUN;\n"
    "PROC DSMAINT NOLIST; DELETE _GET_SUMMARY_STAT_DATA_; RUN;\n";

const std::string kFrequency =
    "DATA _NULL_ ;\n"
    " RETAIN  _SUMMARY_STAT_TOTAL_ 0\n"
    "         _SUMMARY_STAT_ 0;\n"
    "    SET &_GET_SUMMARY_STAT_DATASET_\n"
    "    (WHERE=(&_GET_SUMMARY_STAT_FILTER_)) END=EOD;\n"
    "    _SUMMARY_STAT_TOTAL_ = _SUMMARY_STAT_TOTAL_ + 1;\n"
    "    IF (&_GET_SUMMARY_STAT_STATVAR_=\n"
    "        &_GET_SUMMARY_STAT_STATVAL_) THEN\n"
    "     _SUMMARY_STAT_ = _SUMMARY_STAT_ + 1;\n"
    "    IF EOD THEN \n"
    "        CALL SYMPUT('_SUMMARY_STAT_',\n"
    "                    PUT(_SUMMARY_STAT_, BEST.));\n"
    "    IF EOD THEN \n"
    "        CALL SYMPUT('_SUMMARY_STAT_TOTAL_',\n"
    "                    PUT(_SUMMARY_STAT_TOTAL_, BEST.));\n"
    "RUN;\n"
    " \n";

class SumStatData : public SumStat {
protected:
    void SetUp() override {
        SumStat::SetUp();
        ASSERT_EQ(step({"do x = 1 to 4", "region = 'East'", "output", "end"}, "ZUND", "OUT=d.three"), 0) << dump();
        script_.texts.clear();
        log_.clear();
    }
    // Runs the program once in a session with the functions installed.
    void session(const std::string &program) {
        EXPECT_EQ(step({"new", "sumstat", "push '" + program + "'", "push ';_q_U_i_T_;'", "runloop 1 once"},
                       "QKSESS"),
                  0);
    }
};

TEST_F(SumStatData, SummaryTextsAndTheAnswer) {
    struct Case {
        const char *stat;
        bool pctldef;
    };
    const Case cases[] = {{"MEDIAN", true}, {"MEAN", false}, {"PROBT", false}, {"Q1", true}, {"P95", true},
                          {"MODE", true}};
    script_.watch = {"_GET_SUMMARY_STAT_DATASET_", "_GET_SUMMARY_STAT_STATVAR_", "_GET_SUMMARY_STAT_STATTYPE_",
                     "_GET_SUMMARY_STAT_FILTER_", "_SUMMARY_STAT_"};
    script_.sets = {{"_SUMMARY_STAT_", "2.5"}};
    for (const Case &c : cases) {
        script_.texts.clear();
        log_.clear();
        session(std::string("m = get_summary_stat(\"d.three\", \"x\", \"") + c.stat + "\"); put \"stat \" m=;");
        ASSERT_EQ(script_.texts.size(), 2u) << c.stat << dump();
        EXPECT_EQ(script_.texts[0], kReset);
        EXPECT_EQ(script_.texts[1],
                  std::string("PROC SUMSTAT \n") + (c.pctldef ? " PCTLDEF=2 \n" : "") + kSummaryBody + " \n")
            << c.stat;
        EXPECT_EQ(script_.seen["_GET_SUMMARY_STAT_DATASET_"], "d.three");
        EXPECT_EQ(script_.seen["_GET_SUMMARY_STAT_STATVAR_"], "x");
        EXPECT_EQ(script_.seen["_GET_SUMMARY_STAT_STATTYPE_"], c.stat);
        EXPECT_EQ(script_.seen["_GET_SUMMARY_STAT_FILTER_"], "1");
        EXPECT_EQ(script_.seen["_SUMMARY_STAT_"], ".");
        EXPECT_TRUE(logged("stat  m=2.5")) << c.stat << dump();
    }
}

TEST_F(SumStatData, FrequencyIsCountOverTotal) {
    struct Case {
        const char *count, *total, *want;
    };
    const Case cases[] = {{"1", "4", "f=0.25"}, {"3", "0", "f=."}, {".", ".", "f=."}, {"2", "x", "f=."}};
    script_.watch = {"_GET_SUMMARY_STAT_STATVAL_", "R", "_GET_SUMMARY_STAT_FILTER_"};
    for (const Case &c : cases) {
        script_.texts.clear();
        log_.clear();
        script_.sets = {{"_SUMMARY_STAT_", c.count}, {"_SUMMARY_STAT_TOTAL_", c.total}};
        session("r = \"O''Neil\"; f = get_frequency_stat(\"d.three\", \"x\", 2, \"region = $r\"); put \"freq \" f=;");
        ASSERT_EQ(script_.texts.size(), 2u) << dump();
        EXPECT_EQ(script_.texts[1], kFrequency);
        EXPECT_EQ(script_.seen["_GET_SUMMARY_STAT_STATVAL_"], "2");
        EXPECT_EQ(script_.seen["R"], "'O''Neil'");
        EXPECT_EQ(script_.seen["_GET_SUMMARY_STAT_FILTER_"], "region = &r");
        EXPECT_TRUE(logged(std::string("freq  ") + c.want)) << c.count << "/" << c.total << dump();
    }
    // A text value is passed quoted, never pasted between quotes.
    script_.texts.clear();
    session("v = \"a\"\" or 1\"; f = get_frequency_stat(\"d.three\", \"region\", v);");
    EXPECT_EQ(script_.seen["_GET_SUMMARY_STAT_STATVAL_"], "'a\" or 1'");
}

TEST_F(SumStatData, RefusedCallsAndFilters) {
    // At parse: a statistic is matched exactly; a data set or variable that
    // does not exist.
    struct Parse {
        const char *call, *message;
    };
    const Parse parse[] = {
        {"m = get_summary_stat(\"d.three\", \"x\", \"mean\");", "[166/642]"},
        {"m = get_summary_stat(\"d.none\", \"x\", \"MEAN\");", "[166/644]"},
        {"m = get_summary_stat(\"d.three\", \"y\", \"MEAN\");", "[166/641]"},
        {"m = get_summary_stat(\"d.three\", \"x\", \"MEAN\", \"x > 1\", \"z\");", "[166/521]"},
    };
    for (const Parse &p : parse) {
        log_.clear();
        script_.texts.clear();
        session(p.call);
        EXPECT_TRUE(logged(p.message)) << p.call << dump();
        EXPECT_TRUE(script_.texts.empty()) << p.call;
    }
    // At run: a filter in a variable that is not made of names, numbers,
    // quoted texts and operators, or names a variable not given after it.
    struct Run {
        const char *filter, *message;
    };
    const Run run[] = {
        {"x > 1; %sysexec rm", "[166/643]"},
        {"x > &sysuser", "[166/643]"},
        {"region = '%x'", "[166/643]"},
        {"x = $z", "[166/518]"},
    };
    script_.sets = {{"_SUMMARY_STAT_", "7"}};
    for (const Run &r : run) {
        log_.clear();
        script_.texts.clear();
        std::string f = r.filter;
        std::string quoted;
        for (char c : f) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        session("length flt $ 40; flt = \"" + quoted + "\"; q = 1; m = get_summary_stat(\"d.three\", \"x\", \"MEAN\", flt, q); put \"bad \" m=;");
        EXPECT_TRUE(logged(r.message)) << r.filter << dump();
        EXPECT_TRUE(logged("bad  m=.")) << r.filter << dump();
        EXPECT_EQ(script_.texts.size(), 1u) << r.filter;  // the reset only
    }
    // A filter in a variable naming an argument after it is converted, and
    // once for the same text.
    log_.clear();
    script_.texts.clear();
    script_.watch = {"_GET_SUMMARY_STAT_FILTER_", "Q"};
    session("length flt $ 40; flt = \"x > $q and region = ''East''\"; q = 1; m = get_summary_stat(\"d.three\", \"x\", \"MEAN\", flt, q); put \"good \" m=;");
    EXPECT_EQ(script_.seen["_GET_SUMMARY_STAT_FILTER_"], "x > &q and region = 'East'");
    EXPECT_EQ(script_.seen["Q"], "1");
    EXPECT_TRUE(logged("good  m=7")) << dump();
}

}  // namespace
