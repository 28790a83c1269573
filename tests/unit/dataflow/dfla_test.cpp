// Dataflow analysis through the QKCMP words on parsed programs: dependency
// pairs and their closure, the self-reference split, control dependencies,
// the Complex flag, lag lists along chains, reruns, and the guards of the
// pair-recording entries.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "base/cmpmem.h"
#include "base/cmpreport.h"
#include "base/cmpsym.h"
#include "dataflow/cmpdfla.h"
#include "tests/unit/front_a/fa_fixture.h"

extern "C" long qkcmp_info(QKCMP *obj, int letter);

namespace {

class Dfla : public fa::Compiler {
protected:
    CMPSYM *sym(const char *name) { return cmpsyms(name, static_cast<int64_t>(std::string(name).size()), ctx()); }
    int analyse(uint8_t flags = 0, uint8_t laglists = 0) {
        CMPDFLAREQ req{};
        req.flags = flags;
        req.laglists = laglists;
        return qkcmp_dfla(cmp, &req);
    }
    bool dep(const char *a, const char *b, int matrix = 0) {
        return qkcmp_depcheck(cmp, sym(a), sym(b), matrix, 1) != 0;
    }
    int32_t status() const { return *cs()->status; }
    // Turns the first operation of statement n (from 0) into LAGk of its
    // operand (the parser of this build has no lag functions).
    void lag(size_t n, int k) {
        CMPOP *op = stmts()[n]->firstop;
        ASSERT_NE(op, nullptr);
        op->code = 12;
        op->shift = static_cast<int16_t>(k);
    }
};

TEST_F(Dfla, ChainsCloseAndInputsDependOnNothing) {
    ASSERT_EQ(compile({"a = b + 1; b = c + 1; c = d;"}), 0);
    ASSERT_EQ(analyse(), 0);
    struct Case {
        const char *a, *b;
        bool want;
    } cases[] = {{"a", "b", true}, {"a", "c", true}, {"a", "d", true}, {"b", "d", true}, {"c", "d", true},
                 {"b", "a", false}, {"d", "a", false}, {"d", "d", false}, {"a", "a", false}};
    for (const Case &c : cases) EXPECT_EQ(dep(c.a, c.b), c.want) << c.a << " on " << c.b;
    EXPECT_EQ(qkcmp_depany(cmp, sym("d"), 0, 1, 0), 0);  // d depends on nothing
    EXPECT_EQ(qkcmp_depany(cmp, sym("d"), 0, 0, 0), 1);  // something depends on d
    // The next dependency of a, in index order, walks b, c and d.
    std::vector<std::string> seen;
    for (CMPSYM *s = qkcmp_depnext(cmp, sym("a"), nullptr, 0, 1); s; s = qkcmp_depnext(cmp, sym("a"), s, 0, 1))
        seen.emplace_back(s->name, s->namelen);
    EXPECT_EQ(seen.size(), 3u);
    // With no lagged pair at all the lagged queries answer nothing.
    EXPECT_FALSE(dep("a", "d", 1));
    EXPECT_EQ(qkcmp_depnext(cmp, sym("a"), nullptr, 1, 1), nullptr);
}

// Rows of a program in statement order are closed as their statements are
// recorded; a row that reads a row assigned later, or a row that grows
// after others took it in (assigned again), must still reach everything.
TEST_F(Dfla, RowsClosedEarlyStillSeeLaterAssignments) {
    struct Case {
        const char *a, *b;
        bool want;
    };
    const struct Program {
        std::vector<std::string> lines;
        std::vector<Case> cases;
    } programs[] = {
        // c grows after b and a closed over it.
        {{"c = d;", "b = c + 1;", "a = b;", "c = e;"},
         {{"a", "e", true}, {"b", "e", true}, {"a", "d", true}, {"c", "e", true}, {"e", "a", false}}},
        // y is empty (a constant) when x reads it, then assigned again.
        {{"y = 1;", "x = y;", "y = z;"}, {{"x", "z", true}, {"x", "y", true}, {"y", "x", false}}},
        // w reads a row assigned after it; the rows before stay closed.
        {{"p = q;", "s = p + u;", "t = s;", "w = t + v;", "v = k;"},
         {{"w", "k", true}, {"w", "q", true}, {"t", "q", true}, {"s", "k", false}, {"w", "w", false}}},
        // A loop through a later row: every member reaches itself.
        {{"m = n + 1;", "o = m;", "n = o * g;"},
         {{"m", "m", true}, {"o", "g", true}, {"n", "n", true}, {"g", "m", false}}},
    };
    for (const Program &p : programs) {
        ASSERT_EQ(compile(p.lines), 0) << p.lines[0];
        ASSERT_EQ(analyse(), 0) << p.lines[0];
        for (const Case &c : p.cases) EXPECT_EQ(dep(c.a, c.b), c.want) << p.lines[0] << ": " << c.a << " on " << c.b;
    }
}

// Models long enough that a row spans more than 64 words (two summary
// words): each equation reads two others (earlier ones, or now and then a
// later one, which makes loops) and one of the inputs.  The closure the
// analysis gives, run twice on the same matrix block, must be the one a
// plain bitset fixpoint gives, for a sample of the rows.
TEST_F(Dfla, LongModelsCloseAsAPlainBitsetClosure) {
    constexpr int kEq = 4400, kIn = 120, kWords = (kEq + kIn + 63) / 64;
    // The programs go into one compiler one after the other: each has names
    // of its own.
    for (int later : {0, 97}) {
        const std::string v = later ? "w" : "v", x = later ? "y" : "x";
        uint64_t seed = 0x2545F4914F6CDD1Dull + static_cast<uint64_t>(later);
        auto next = [&](int n) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return static_cast<int>(seed % static_cast<uint64_t>(n));
        };
        std::vector<std::vector<int>> reads(kEq);
        std::vector<std::string> lines;
        for (int i = 0; i < kEq; i++) {
            const int in = kEq + next(kIn);
            reads[i].push_back(in);
            std::string l = v + std::to_string(i) + " = " + x + std::to_string(in - kEq);
            for (int k = 0; k < 2 && i > 0; k++) {
                int d = later && i % later == 0 && i + 1 < kEq ? i + 1 + next(kEq - i - 1) : next(i);
                reads[i].push_back(d);
                l += " + " + v + std::to_string(d);
            }
            lines.push_back(l + ";");
        }
        // The expected rows: direct reads, then rows ORed along them until
        // nothing changes.
        std::vector<uint64_t> rows(static_cast<size_t>(kEq) * kWords, 0);
        auto row = [&](int i) { return &rows[static_cast<size_t>(i) * kWords]; };
        for (int i = 0; i < kEq; i++)
            for (int d : reads[i]) row(i)[d >> 6] |= uint64_t{1} << (d & 63);
        for (bool changed = true; changed;) {
            changed = false;
            for (int i = 0; i < kEq; i++)
                for (int d : reads[i]) {
                    if (d >= kEq) continue;
                    for (int w = 0; w < kWords; w++) {
                        const uint64_t before = row(i)[w];
                        row(i)[w] |= row(d)[w];
                        changed |= row(i)[w] != before;
                    }
                }
        }
        ASSERT_EQ(compile(lines), 0);
        for (int run = 0; run < 2; run++) {
            if (run == 1) {
                // The rerun finds the matrix block as it is: whatever it
                // holds where rows were not written must not show.
                CMPDFLARES *r = cmpdfla_res(cs());
                ASSERT_NE(r, nullptr);
                std::fill(r->mat, r->mat + r->nrows * r->wpr, ~uint64_t{0});
            }
            ASSERT_EQ(analyse(), 0) << "later " << later << ", run " << run;
            for (int i = kEq - 1; i >= 0; i -= 37) {
                std::vector<std::string> want, got;
                for (int k = 0; k < kEq + kIn; k++)
                    if ((row(i)[k >> 6] >> (k & 63)) & 1)
                        want.push_back(k < kEq ? v + std::to_string(k) : x + std::to_string(k - kEq));
                const std::string name = v + std::to_string(i);
                CMPSYM *t = sym(name.c_str());
                ASSERT_NE(t, nullptr);
                for (CMPSYM *s = qkcmp_depnext(cmp, t, nullptr, 0, 1); s; s = qkcmp_depnext(cmp, t, s, 0, 1))
                    got.emplace_back(s->name, s->namelen);
                std::sort(want.begin(), want.end());
                std::sort(got.begin(), got.end());
                ASSERT_EQ(got, want) << "later " << later << ", run " << run << ", " << name;
            }
        }
    }
}

TEST_F(Dfla, CyclesMakeEachMemberDependOnItself) {
    ASSERT_EQ(compile({"x = y + z; y = x * 2;"}), 0);
    ASSERT_EQ(analyse(), 0);
    EXPECT_TRUE(dep("x", "x"));
    EXPECT_TRUE(dep("y", "y"));
    EXPECT_TRUE(dep("y", "z"));
}

TEST_F(Dfla, SelfReferenceIsSplitOnceAndRerunsGiveTheSame) {
    ASSERT_EQ(compile({"x = x + a;", "y = x;"}), 0);
    ASSERT_EQ(analyse(), 0);
    auto first = stmts();
    ASSERT_EQ(first.size(), 3u);  // _OLD_X = x + a; x = _OLD_X; y = x
    CMPSYM *old = sym("_OLD_X");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(CMPSTMT_TARGET(first[0]), old);
    EXPECT_EQ(CMPSTMT_TARGET(first[1]), sym("x"));
    EXPECT_EQ(first[1]->number, first[0]->number);  // inserted: the number of the statement it follows
    EXPECT_TRUE(dep("x", "_OLD_X"));
    EXPECT_TRUE(dep("_OLD_X", "x"));
    EXPECT_TRUE(dep("x", "x"));
    EXPECT_TRUE(dep("y", "a"));
    std::vector<bool> before;
    const char *names[] = {"x", "y", "a", "_OLD_X"};
    for (const char *p : names)
        for (const char *q : names) before.push_back(dep(p, q));
    ASSERT_EQ(analyse(), 0);
    EXPECT_EQ(stmts().size(), 3u);  // not split again
    std::vector<bool> after;
    for (const char *p : names)
        for (const char *q : names) after.push_back(dep(p, q));
    EXPECT_EQ(before, after);
}

// Each analysis gives back the matrices and the symbols' records of the
// one before: rerunning it on a program with lags, lag lists and a split
// leaves the compile state's pool as it was after the second run, and the
// lag lists come out the same.
TEST_F(Dfla, RerunsGiveTheRecordsOfTheLastAnalysisBack) {
    std::vector<std::string> lines = {"function f(u); v = u * 2; v = v + u; return (v); endsub;", "s = s + f(x0);"};
    for (int i = 1; i <= 150; i++)
        lines.push_back("x" + std::to_string(i) + " = x" + std::to_string(i - 1) + " + u" + std::to_string(i) + ";");
    ASSERT_EQ(compile(lines), 0);
    for (size_t n = 1; n <= 150; n += 3) lag(n, 1 + static_cast<int>(n % 4));
    auto lists = [&] {
        std::vector<int> all;
        for (int i = 1; i <= 150; i++) {
            CMPSYM *u = sym(("u" + std::to_string(i)).c_str());
            all.push_back(u && u->lag && u->lag->info ? u->lag->info->maxused : -1);
        }
        return all;
    };
    ASSERT_EQ(analyse(0, 1), 0);
    const std::vector<int> first = lists();
    ASSERT_EQ(analyse(0, 1), 0);
    const int64_t held = cmp_poolbytes(cs()->mainpool);
    for (int run = 3; run <= 8; run++) {
        ASSERT_EQ(analyse(0, 1), 0);
        EXPECT_EQ(cmp_poolbytes(cs()->mainpool), held) << "run " << run;
    }
    EXPECT_EQ(lists(), first);
    EXPECT_GT(*std::max_element(first.begin(), first.end()), 0);
}

TEST_F(Dfla, ControlDependenciesAndComplex) {
    ASSERT_EQ(compile({"once = a;", "twice = a;", "twice = b;", "if c > 0 then y = x;",
                       "if d > 0 then e = 1; else if f > 0 then e = 2; else e = g;"}),
              0);
    ASSERT_EQ(analyse(), 0);
    EXPECT_FALSE(sym("once")->flag2 & SYM_F2_COMPLEX);
    EXPECT_TRUE(sym("twice")->flag2 & SYM_F2_COMPLEX);
    EXPECT_TRUE(sym("y")->flag2 & SYM_F2_COMPLEX);
    EXPECT_TRUE(sym("once")->flag1 & SYM_F1_DEF);
    EXPECT_TRUE(sym("a")->flag1 & SYM_F1_REF);
    EXPECT_FALSE(dep("y", "c"));
    ASSERT_EQ(analyse(0x02), 0);
    EXPECT_TRUE(dep("y", "c"));
    EXPECT_TRUE(dep("y", "x"));
    // An ELSE IF chain shares one group: the last branch depends on both conditions.
    EXPECT_TRUE(dep("e", "d"));
    EXPECT_TRUE(dep("e", "f"));
    EXPECT_TRUE(dep("e", "g"));
}

TEST_F(Dfla, LagListsAddUpAlongChains) {
    ASSERT_EQ(compile({"y = x;", "z = y;"}), 0);
    lag(0, 2);  // y = lag2(x)
    lag(1, 3);  // z = lag3(y)
    ASSERT_EQ(analyse(0, 1), 0);
    CMPSYM *x = sym("x");
    ASSERT_TRUE(x->lag && x->lag->info);
    std::vector<int> list;
    for (int k = 0; k < CMPDF_LAGSET_BITS; k++)
        if (cmpdfla_lagbit(x->lag->info, k)) list.push_back(k);
    EXPECT_EQ(list, (std::vector<int>{0, 2, 3, 5}));
    EXPECT_EQ(x->lag->info->maxused, 5);
    EXPECT_EQ(x->maxlag, 2);
    EXPECT_TRUE(dep("y", "x", 1));   // lagged pair
    EXPECT_FALSE(dep("y", "x", 0));
    // Assigned variables get no lag list of their own.
    ASSERT_TRUE(sym("y")->lag);
    EXPECT_EQ(sym("y")->lag->info ? sym("y")->lag->info->maxused : 0, 3);
    // The list query answers the largest lag length of its symbols, and of
    // every variable without a list.
    auto laglen = [&](const char *n) { return sym(n)->lag && sym(n)->lag->info ? sym(n)->lag->info->laglen : 0; };
    CMPLIST l{};
    cmplst(&l, sym("x"), ctx());
    int maxlag = -1, exec = -1;
    qkcmp_symlistlag(cmp, &l, &maxlag, &exec);
    EXPECT_EQ(maxlag, laglen("x"));
    EXPECT_EQ(exec, 0);
    cmplstf(&l);
    qkcmp_symlistlag(cmp, nullptr, &maxlag, &exec);
    EXPECT_EQ(maxlag, std::max({laglen("x"), laglen("y"), laglen("z")}));
    EXPECT_GT(maxlag, 0);
    qkcmp_symlistlag(nullptr, nullptr, &maxlag, &exec);
    EXPECT_EQ(maxlag, 0);
}

TEST_F(Dfla, InfoWordAnswersTheCountsOfTheLastAnalysis) {
    ASSERT_EQ(compile({"y = x;", "z = y;", "w = 1;"}), 0);
    for (int letter : {'l', 'r', 'x', 'v', 'z'}) EXPECT_EQ(qkcmp_info(cmp, letter), 0) << char(letter);
    lag(0, 2);                     // y = lag2(x)
    stmts()[2]->firstop->code = 200;  // w = a random-number call
    ASSERT_EQ(analyse(0, 1), 0);
    const CMPDFLARES &r = static_cast<CMPDERAREA *>(cs()->derext)->df;
    EXPECT_GT(r.maxlaglen, 0);
    EXPECT_EQ(qkcmp_info(cmp, 'l'), r.maxlaglen);
    EXPECT_EQ(qkcmp_info(cmp, 'r'), 1);
    EXPECT_EQ(qkcmp_info(cmp, 'x'), r.nexeclag);
    EXPECT_EQ(qkcmp_info(cmp, 'v'), r.nindex);
    EXPECT_GE(qkcmp_info(cmp, 'v'), 4);  // x, y, z, w
    EXPECT_EQ(qkcmp_info(cmp, 'z'), 0);
    EXPECT_EQ(qkcmp_info(nullptr, 'l'), 0);
}

TEST_F(Dfla, DiamondsOfFortyLevelsFinish) {
    // Each level's two variables read both of the level before: 2^40 chains
    // reach x, and the lag list still comes out at once.
    std::vector<std::string> lines{"a1 = x; b1 = x + x;"};
    for (int i = 2; i <= 40; i++)
        lines.push_back("a" + std::to_string(i) + " = a" + std::to_string(i - 1) + " + b" + std::to_string(i - 1) +
                        "; b" + std::to_string(i) + " = a" + std::to_string(i - 1) + " - b" + std::to_string(i - 1) +
                        ";");
    ASSERT_EQ(compile(lines), 0);
    lag(0, 1);  // a1 = lag1(x)
    ASSERT_EQ(analyse(0, 1), 0);
    EXPECT_TRUE(dep("a40", "x", 0) || dep("a40", "x", 1));
    ASSERT_TRUE(sym("x")->lag && sym("x")->lag->info);
    EXPECT_EQ(sym("x")->lag->info->maxused, 1);
}

TEST_F(Dfla, LagsThatKeepGrowingFailAfterTheLastPass) {
    // y reads its own lagged value through z: every pass grows the lag.
    ASSERT_EQ(compile({"z = y;", "y = z + 1;"}), 0);
    lag(0, 1);
    EXPECT_EQ(analyse(), 1);
    EXPECT_EQ(status(), 1);
}

TEST_F(Dfla, AcyclicLagChainsAgainstTheOrderSettle) {
    // z1 = lag1(z2), z2 = lag1(z3), ..., z39 = lag1(z40), z40 = x: every
    // pass carries the lag length one statement further, 40 passes in all.
    std::vector<std::string> lines;
    for (int i = 1; i < 40; i++) lines.push_back("z" + std::to_string(i) + " = z" + std::to_string(i + 1) + ";");
    lines.push_back("z40 = x;");
    ASSERT_EQ(compile(lines), 0);
    for (size_t i = 0; i + 1 < lines.size(); i++) lag(i, 1);
    ASSERT_EQ(analyse(), 0);
    EXPECT_EQ(status(), 0);
    ASSERT_TRUE(sym("z1")->lag && sym("z1")->lag->info);
    EXPECT_EQ(sym("z1")->lag->info->laglen, 39);
}

TEST_F(Dfla, DefinitionQueryLeavesNoMarks) {
    // cmpdrdp marks what it walks through (Flag5 0x10) and clears it again,
    // whatever it answers.
    ASSERT_EQ(compile({"t = a * b;", "y = t + c;", "z = 1;"}), 0);
    ASSERT_EQ(analyse(), 0);
    std::vector<uint8_t> before;
    for (CMPSYM *s = cs()->var_head; s; s = s->chain) before.push_back(s->flag5);
    for (const auto &[of, from, answer] : std::vector<std::tuple<const char *, const char *, int>>{
             {"y", "a", 1}, {"y", "c", 1}, {"z", "a", 0}, {"t", "b", 1}}) {
        CMPLIST l{};
        cmplst(&l, sym(from), ctx());
        EXPECT_EQ(cmpdrdp(sym(of), &l, ctx()), answer) << of << " from " << from;
        cmplstf(&l);
    }
    std::vector<uint8_t> after;
    for (CMPSYM *s = cs()->var_head; s; s = s->chain) after.push_back(s->flag5);
    EXPECT_EQ(after, before);
}

TEST_F(Dfla, PairsAddedLaterGrowTheMatrixAndKeepHeldIndices) {
    ASSERT_EQ(compile({"a = b;"}), 0);
    ASSERT_EQ(analyse(), 0);
    CMPSYM *t = cmpsymd("t", 1, 'v', 'n', ctx());
    CMPLIST pairs{};
    cmplst(&pairs, t, ctx());
    cmplst(&pairs, sym("a"), ctx());
    ASSERT_EQ(qkcmp_clsr(cmp, &pairs), 0);
    cmplstf(&pairs);
    EXPECT_TRUE(dep("t", "a"));
    EXPECT_TRUE(dep("t", "b"));  // closed through a
    EXPECT_TRUE(dep("a", "b"));  // b was renumbered with the matrix
    EXPECT_EQ(cmprsym(cs(), sym("b")), sym("b"));
}

TEST_F(Dfla, BadIndicesAreRefusedNotWritten) {
    ASSERT_EQ(compile({"a = b;"}), 0);
    ASSERT_EQ(analyse(), 0);
    CMPDFLARES *r = cmpdfla_res(cs());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(cmpsdep(cs(), r->nrows, 0, 0, 1), 1);        // not a row
    EXPECT_EQ(status(), 1);
    *cs()->status = 0;
    EXPECT_EQ(cmpsdep(cs(), 0, r->nindex + 5, 0, 1), 1);   // no such column
    *cs()->status = 0;
    EXPECT_EQ(cmpsdep(cs(), 0, 0, 1, 1), 1);               // no lagged matrix
    *cs()->status = 0;
    EXPECT_EQ(cmpfdep(cs(), -3, 0, 1), 1);
    *cs()->status = 0;
    EXPECT_EQ(cmpcdep(cs(), CMP_NODEP, 0, 0, 1), 0);
}

TEST_F(Dfla, NoAssignmentsMeansAnEmptyMatrix) {
    ASSERT_EQ(compile({"put x;"}), 0);
    ASSERT_EQ(analyse(), 0);
    CMPDFLARES *r = cmpdfla_res(cs());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nrows, 0);
}

// A host with a message group of its own hears of the analysis' faults
// through the message hook; the numbers and texts it gets are kept.
struct HostMessages {
    static inline std::vector<std::string> got;
    static void hook(int number, int n, const CMPMSGTEXT *t) {
        std::string line = std::to_string(number);
        for (int i = 0; i < n; i++) line += "|" + std::string(t[i].text, static_cast<size_t>(t[i].len));
        got.push_back(line);
    }
    HostMessages() {
        got.clear();
        cmp_sethostmsghook(&hook);
    }
    ~HostMessages() { cmp_sethostmsghook(nullptr); }
};

// A pool that refuses the n-th allocation of one size (counted from 1) and
// hands every other one to the compile state's pool.
struct RefusingPool {
    QKPool pub{};
    QKPool *real;
    size_t size;
    int nth, seen = 0;
    RefusingPool(QKPool *r, size_t sz, int n) : real(r), size(sz), nth(n) {
        pub.kernel_private = this;
        pub.alloc = [](QKPool *p, size_t sz, uint32_t flags) -> void * {
            auto *self = static_cast<RefusingPool *>(p->kernel_private);
            if (sz == self->size && ++self->seen == self->nth) return nullptr;
            return self->real->alloc(self->real, sz, flags);
        };
        pub.free = [](QKPool *p, void *b) {
            auto *self = static_cast<RefusingPool *>(p->kernel_private);
            self->real->free(self->real, b);
        };
    }
};

TEST_F(Dfla, WithoutAHookFaultsOnlySetTheStatus) {
    EXPECT_EQ(cmp_hostmsg(CMPHM_MATRIX, nullptr, nullptr, nullptr, nullptr), 0);
    HostMessages m;
    EXPECT_EQ(cmp_hostmsg(CMPHM_FEWARGS, "f", "line 2, column 3", nullptr, "never read"), 1);
    EXPECT_EQ(m.got, std::vector<std::string>{"24|f|line 2, column 3"});
}

// Two rows (z, w) of one word: the matrix and the defining-statement table
// are 16 bytes each, the lagged matrix the third block of that size.
TEST_F(Dfla, MatrixMemoryIsNamedAndLaggedPairsAreDroppedOnce) {
    ASSERT_EQ(compile({"z = y;", "w = z + y;"}), 0);
    lag(0, 1);
    {
        HostMessages m;
        RefusingPool pool(cs()->mainpool, 16, 1);
        qkcmpdfla(&pool.pub, nullptr, ctx(), 0, 0);
        EXPECT_EQ(status(), CMP_ST_NOMEM);
        EXPECT_EQ(m.got, std::vector<std::string>{"197"});
    }
    *cs()->status = 0;
    {
        HostMessages m;
        RefusingPool pool(cs()->mainpool, 16, 3);
        qkcmpdfla(&pool.pub, nullptr, ctx(), 0, 0);
        EXPECT_EQ(status(), 0);
        EXPECT_EQ(m.got, std::vector<std::string>{"197"});
        EXPECT_TRUE(dep("w", "z"));
        EXPECT_FALSE(dep("z", "y", 1));  // the lagged pair was dropped
    }
}

// The variable that splits x = x + a cannot be made: its name block (3 x 7
// + 256 bytes for "_OLD_X" and its NUL) is refused from the compile
// state's pool.  The host hears the name; the analysis fails for memory.
TEST_F(Dfla, SplitVariableThatCannotBeMadeIsNamed) {
    ASSERT_EQ(compile({"x = x + a;", "y = x;"}), 0);
    QKPool *real = cs()->mainpool;
    RefusingPool pool(real, 3 * 7 + 256, 1);
    cs()->namenext = nullptr;
    cs()->nameleft = 0;
    cs()->mainpool = &pool.pub;
    HostMessages m;
    analyse();
    cs()->mainpool = real;
    EXPECT_EQ(pool.seen, 1);
    EXPECT_EQ(status(), CMP_ST_NOMEM);
    EXPECT_EQ(m.got, std::vector<std::string>{"691|_OLD_x"});
    EXPECT_EQ(sym("_OLD_X"), nullptr);
}

}  // namespace
