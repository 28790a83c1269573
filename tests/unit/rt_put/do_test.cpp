// The iterative DO routine: pass counts and index values of item lists,
// the TO fuzz, a body that sets the index missing, and the errors of
// missing or zero BY values and missing starts; SELECT without a match.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "front/cmpcust.h"
#include "tests/unit/rt_core/rt_fixture.h"

// Return codes the tests rely on: 0 means run the body (again), 1 means the loop is over, 2 means
// an error stopped it. The DO statement is passed once to enter the loop, then its END statement,
// whose control points back to the DO, is passed after each pass.
extern "C" int cmpqkxs(CMPSTMT *st, CMPTHREAD *t, int lag);

namespace {

using rt::missing;

// The symbol points at the number inside the same object, so a copied or moved Lit would leave
// sym.value aimed at the old one. The fixture therefore keeps each Lit on the heap.
struct Lit {
    double v;
    CMPSYM sym{};
    explicit Lit(double x) : v(x) {
        sym.kind = 'l';
        sym.type = 'n';
        sym.value = &v;
    }
};

struct Item {
    double start;
    double to;  // NaN: no TO
    double by;  // NaN: no BY
    // These flags alone decide whether add() links a TO or BY value. The number beside a false
    // flag is ignored, while a missing number beside a true flag reaches the routine as a real
    // operand.
    bool hasto, hasby;
};

class DoLoop : public rt::Compiler {
protected:
    rt::Thread th;
    double index = 0;
    CMPSYM isym{};
    CMPSTMT dost{}, endst{};
    CMPDOREC rec{};
    std::vector<std::unique_ptr<Lit>> lits;
    std::vector<std::unique_ptr<CMPDOITER>> iters;

    // The base class must start the compiler first, because the thread record takes its context,
    // session log and memory pool.
    void SetUp() override {
        rt::Compiler::SetUp();
        th.init(ctx(), qkHostSessionLog(h), cs()->mainpool);
        isym.kind = 'v';
        isym.type = 'n';
        isym.value = &index;
        isym.name = const_cast<char *>("i");
        isym.namelen = 1;
        dost.kind = 3;
        dost.dorecs = &rec;
        endst.kind = 10;
        endst.control = &dost;
        rec.index = &isym;
    }
    CMPSYM *lit(double v) {
        lits.push_back(std::make_unique<Lit>(v));
        return &lits.back()->sym;
    }
    // Appends to the chain: the first item becomes the head in rec, each later one hangs on the
    // item before it, at size() - 2 after the push.
    void add(const Item &it) {
        iters.push_back(std::make_unique<CMPDOITER>());
        CMPDOITER *d = iters.back().get();
        d->start = lit(it.start);
        if (it.hasto) d->to = lit(it.to);
        if (it.hasby) d->by = lit(it.by);
        if (iters.size() > 1) iters[iters.size() - 2]->next = d;
        else rec.iters = d;
    }
    // Runs the loop as generated code does; the index value of each pass.
    // setmissing: the body sets the index missing on that pass (from 1).
    std::vector<double> run(int *rc, int setmissing = 0) {
        std::vector<double> seen;
        *rc = cmpqkxs(&dost, &th.t, 0);
        // Entry can already end the loop, for a range without a pass (1) or a bad value (2). The
        // list is then empty and the caller tells the two apart by rc.
        if (*rc != 0) return seen;
        for (int guard = 0; guard < 1000; guard++) {
            seen.push_back(index);
            // The index is overwritten after it was recorded and before END runs, so the pass
            // itself still counts and END is the step that meets the missing value.
            if (static_cast<int>(seen.size()) == setmissing) index = missing();
            *rc = cmpqkxs(&endst, &th.t, 0);
            if (*rc != 0) break;
        }
        return seen;
    }
};

// Adding 0.1 ten times to 1 gives about 2.000000000000001 in binary, just above the bound. An
// exact comparison would stop after ten passes, so the eleventh shows the fuzz at work.
TEST_F(DoLoop, FractionalStepReachesItsBound) {
    add({1, 2, 0.1, true, true});
    int rc;
    auto v = run(&rc);
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(v.size(), 11u);
    EXPECT_NEAR(v.back(), 2.0, 1e-12);
}

TEST_F(DoLoop, PassCounts) {
    struct Case {
        std::vector<Item> items;
        std::vector<double> want;
    };
    const Case cases[] = {
        {{{5, 1, 0, true, false}}, {}},
        {{{1, 0, 0, false, false}, {3, 0, 0, false, false}, {5, 0, 0, false, false}}, {1, 3, 5}},
        {{{1, 3, 0, true, false}}, {1, 2, 3}},
        {{{3, 1, -1, true, true}}, {3, 2, 1}},
        {{{7, 0, 0, false, false}, {1, 2, 0, true, false}, {9, 0, 0, false, false}}, {7, 1, 2, 9}},
        {{{1, 0, 0, false, false}, {5, 1, 0, true, false}, {2, 0, 0, false, false}}, {1, 2}},
    };
    for (const Case &c : cases) {
        // Clearing iters frees the items rec still points to, so rec is zeroed before the next
        // list is built, and the index has to be set again.
        iters.clear();
        rec = CMPDOREC{};
        rec.index = &isym;
        for (const Item &it : c.items) add(it);
        int rc;
        EXPECT_EQ(run(&rc), c.want);
        EXPECT_EQ(rc, 1);
    }
}

TEST_F(DoLoop, IndexSetMissingEndsTheRange) {
    add({1, 10, 0, true, false});
    add({20, 0, 0, false, false});
    int rc;
    // Pass 3 loses its index, which ends the range 1 to 10 but not the list: the values seen are
    // 1, 2, 3 and then 20.
    auto v = run(&rc, 3);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[3], 20);
}

TEST_F(DoLoop, ByWithoutToRunsUntilLeft) {
    add({1, 0, 2, false, true});
    int rc;
    auto v = run(&rc);
    EXPECT_EQ(v.size(), 1000u);  // the guard of the test stops it
    EXPECT_EQ(v[2], 5);
}

TEST_F(DoLoop, BadValuesStopTheLoopWithAnError) {
    struct Case {
        Item item;
        int nerrors;
    };
    const Case cases[] = {
        {{1, 5, missing(), true, true}, 1},
        {{1, 5, 0, true, true}, 1},
        {{missing(), 5, 1, true, false}, 1},
        {{1, missing(), 1, true, false}, 1},
    };
    for (const Case &c : cases) {
        iters.clear();
        rec = CMPDOREC{};
        rec.index = &isym;
        add(c.item);
        // Cleared so that the 5 expected below comes from this case and not from the one before.
        th.e()->rc = 0;
        int rc;
        auto v = run(&rc);
        EXPECT_EQ(rc, 2);
        EXPECT_TRUE(v.empty());
        EXPECT_EQ(th.e()->rc, 5);
    }
    // Each error wrote a message line.
    int errors = 0;
    for (const auto &l : log) errors += l.rfind("ERROR:", 0) == 0;
    EXPECT_GE(errors, 4);
}

TEST_F(DoLoop, EndWithoutEntryEndsTheLoop) {
    add({1, 3, 0, true, false});
    EXPECT_EQ(cmpqkxs(&endst, &th.t, 0), 1);
}

TEST_F(DoLoop, SelectWithoutMatchReportsOnce) {
    CMPSTMT sel{}, end{};
    sel.kind = 15;
    end.kind = 10;
    end.control = &sel;
    // The first END finds the mark set, reports and clears it; the second END then passes quietly
    // with 0.
    th.s.selectpend = 1;
    EXPECT_EQ(cmpqkxs(&end, &th.t, 0), 2);
    EXPECT_EQ(th.s.selectpend, 0);
    EXPECT_EQ(cmpqkxs(&end, &th.t, 0), 0);
    bool found = false;
    for (const auto &l : log) found |= l.find("No WHEN or OTHERWISE") != std::string::npos;
    EXPECT_TRUE(found);
}

}  // namespace
