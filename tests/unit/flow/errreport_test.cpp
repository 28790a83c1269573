// The error report of captured run-time errors: the limit counts reported
// statements exactly, the report releases what it wrote, so a second one
// right after it writes nothing, and new errors start a new report.
#include <algorithm>

#include "../cg_pdv/pdv_fixture.h"
#include "front/cmprun.h"

namespace {

class ErrReport : public cgp::Compiler {
protected:
    template <class F>
    F word(int w) const {
        return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
    }
    bool compile(const std::string &src) {
        start(1);
        return parse(src) == 0 && word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr) == 0 &&
               word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr) == 0;
    }
    // One run whose errors are captured, not written.
    void run() {
        CMPRUNREQ req{};
        req.quietexc = 1;
        word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, &req);
    }
    // The lines the report writes.
    std::vector<std::string> report(int limit) {
        log.clear();
        word<void (*)(QKCMP *, int, QKJournal *)>(QKCMPW_qkcmp_perr)(cmp, limit, nullptr);
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    static long count(const std::vector<std::string> &lines, const std::string &text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string &l) { return l.find(text) != std::string::npos; });
    }
};

TEST_F(ErrReport, LimitThenNothingLeft) {
    ASSERT_TRUE(compile("x = -1; a = log(x); b = sqrt(x); c = log(x - 1); d = log(x * 2); e = log(x / 2);"));
    run();
    struct Case {
        int limit;
        long statements;      // "The statement was:" lines
        const char *notlisted; // the closing count, or null for no closing lines
    } cases[] = {{2, 2, "3 errors not listed."}, {0, 0, nullptr}};
    // The second report comes right after the first: the records are gone.
    for (const Case &c : cases) {
        std::vector<std::string> lines = report(c.limit);
        EXPECT_EQ(count(lines, "The statement was:"), c.statements) << c.limit;
        EXPECT_EQ(count(lines, "Maximum number of errors reached"), c.notlisted ? 1 : 0) << c.limit;
        if (c.notlisted) EXPECT_EQ(count(lines, c.notlisted), 1) << c.limit;
        if (!c.notlisted) EXPECT_TRUE(lines.empty()) << lines.front();
    }
    // A new run makes new records; a limit of 0 reports all five.
    run();
    std::vector<std::string> lines = report(0);
    EXPECT_EQ(count(lines, "The statement was:"), 5);
    EXPECT_EQ(count(lines, "Maximum number of errors reached"), 0);
}

}  // namespace
