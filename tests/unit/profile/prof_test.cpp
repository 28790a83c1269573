// The run-time profile entries on hand-made records: which thread counts,
// the program and function-unit timers (a recursive call neither restarts
// nor stops its unit's timer), the METHOD events and CMPSAVEMETHOD, and the
// host-function table of CMPPROFSF.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/client/qkclient.h"
#include "front/cmpmeth.h"
#include "profile/cmpprof.h"
#include "qkhost.h"
#include "runtime/cmpfunc.h"

namespace {

// Each thread reaches the program's state through ctx, gcmp and cs. With CMP_INCODE_GEN the
// entries use the record of cs; with CMP_INCODE_USERFN they use that of the function whose frame
// is on top of the stack trace, here body through fn.
class Prof : public ::testing::Test {
protected:
    void SetUp() override {
        h = qkHostStart(nullptr);
        ASSERT_NE(h, nullptr);
        qkextent(h);
        pool = h->createPool(h, nullptr, nullptr, U"profile test");
        ASSERT_NE(pool, nullptr);
        gcmp.cs = &cs;
        rt.gcmp = &gcmp;
        for (int i = 0; i < 2; i++) {
            std::memset(&threads[i], 0, sizeof threads[i]);
            threads[i].ctx = &rt;
            threads[i].threadn = i;
            threads[i].incodestream = CMP_INCODE_GEN;
            threads[i].stack_trace = &mainframe.base;
        }
        fn.body = &body;
    }
    void TearDown() override {
        // The pool goes before the host that created it, and the exported handle is cleared so
        // that no later test finds a pointer to a stopped host.
        pool->destroy(pool);
        Exported_QKHandle = nullptr;
        qkHostStop(h);
    }

    QKHandle *h = nullptr;
    QKPool *pool = nullptr;
    CMPSTATE cs{}, body{};
    GCMP gcmp{};
    CMPQKGCONTEXT rt{};
    CMPTHREAD threads[2];
    CMPFUNC fn{};
    STACK_TRACE_PROF mainframe{}, outer{}, inner{};
    CMPSTMT st1{}, st2{};
};

// Event 1 starts a run, writes the time into p and returns the cells; event 2 ends it and returns
// null. For thread 1 the entries return null and leave the record as it was.
TEST_F(Prof, OnlyThreadZeroCounts) {
    ASSERT_EQ(cmpprof_slot(&cs, pool, &st1), 0);
    ASSERT_EQ(cmpprof_slot(&cs, pool, &st2), 1);
    EXPECT_EQ(cmpprof_slot(&cs, pool, &st1), 0) << "a statement keeps its slot";
    CMPCLOCKTIME p{};
    EXPECT_EQ(cmpqkg_prof(&threads[1], 1, &p), nullptr);
    EXPECT_EQ(cmpqkg_profsavemethod(&threads[1], 0), nullptr);
    EXPECT_EQ(cmpqkg_qorfuncprof(&threads[1], 160, &p), nullptr);
    CMPPROFREC *r = cmpprof_record(&cs, nullptr, 0);
    EXPECT_EQ(r->runs, 0u);
    CMPRUNTIME **cells = cmpqkg_prof(&threads[0], 1, &p);
    ASSERT_EQ(cells, r->cells);
    EXPECT_EQ(r->runs, 1u);
    EXPECT_NE(r->firstrun, 0);
    EXPECT_TRUE(p.tv_sec != 0 || p.tv_nsec != 0);
    EXPECT_EQ(cmpqkg_prof(&threads[0], 2, &p), nullptr);
    EXPECT_GE(r->total, 0);
    // Unknown events and the low byte only.
    EXPECT_EQ(cmpqkg_prof(&threads[0], 3, &p), nullptr);
    // 0x101 has the low byte 1, so it acts as another start and raises runs to 2.
    EXPECT_EQ(cmpqkg_prof(&threads[0], 0x101, &p), cells);
    EXPECT_EQ(r->runs, 2u);
}

// The outer and inner frames both name fn, and the inner one has the outer in its prev chain. That
// makes the inner call recursive: its start still gets the cells, but neither runs nor the start
// time changes, and its end adds nothing to the total.
TEST_F(Prof, RecursiveCallsTimeTheOuterCallOnly) {
    ASSERT_EQ(cmpprof_slot(&body, pool, &st1), 0);
    CMPPROFREC *r = cmpprof_record(&body, nullptr, 0);
    CMPTHREAD *t = &threads[0];
    t->incodestream = CMP_INCODE_USERFN;
    outer.base.prev = &mainframe.base;
    outer.base.func = reinterpret_cast<char *>(&fn);
    inner.base.prev = &outer.base;
    inner.base.func = reinterpret_cast<char *>(&fn);
    CMPCLOCKTIME po{}, pi{};
    t->stack_trace = &outer.base;
    ASSERT_NE(cmpqkg_prof(t, 1, &po), nullptr);
    const CMPCLOCKTIME started = r->start;
    t->stack_trace = &inner.base;
    ASSERT_NE(cmpqkg_prof(t, 1, &pi), nullptr);
    EXPECT_EQ(r->runs, 1u) << "the inner call is no run of its own";
    EXPECT_EQ(std::memcmp(&r->start, &started, sizeof started), 0);
    EXPECT_EQ(cmpqkg_prof(t, 2, &pi), nullptr);
    EXPECT_EQ(r->total, 0) << "the inner end adds nothing";
    t->stack_trace = &outer.base;
    // The end event takes the time passed to it, not a fresh clock reading, so a hand-made end two
    // seconds after the start gives exactly 2.0.
    CMPCLOCKTIME end = started;
    end.tv_sec += 2;
    cmpqkg_prof(t, 2, &end);
    EXPECT_DOUBLE_EQ(r->total, 2.0);
    EXPECT_EQ(cmpprof_record(&cs, nullptr, 0), nullptr) << "the program's record is not touched";
}

// Event 7 starts a method and a program run together, 10 counts the prolog and 8 ends both. One
// made-up second therefore shows up in the method's total and in the record's.
TEST_F(Prof, MethodEventsAndSaveMethod) {
    ASSERT_EQ(cmpprof_slot(&cs, pool, &st1), 0);
    CMPPROFREC *r = cmpprof_record(&cs, nullptr, 0);
    auto m = std::make_unique<CMPMETHOD>();
    std::memset(m.get(), 0, sizeof *m);
    std::strcpy(m->name, "m1");
    m->namelen = 2;
    CMPTHREAD *t = &threads[0];
    t->curmethod = m.get();
    CMPCLOCKTIME p{};
    ASSERT_NE(cmpqkg_prof(t, 7, &p), nullptr);
    EXPECT_EQ(m->prof.calls, 1);
    EXPECT_EQ(r->runs, 1u);
    EXPECT_EQ(std::memcmp(&p, &m->prof.start, sizeof p), 0);
    ASSERT_NE(cmpqkg_prof(t, 10, &p), nullptr);
    EXPECT_EQ(m->prof.prologcount, 1);
    CMPCLOCKTIME end = m->prof.start;
    end.tv_sec += 1;
    ASSERT_NE(cmpqkg_prof(t, 8, &end), nullptr);
    EXPECT_DOUBLE_EQ(m->prof.totaltime, 1.0);
    EXPECT_DOUBLE_EQ(r->total, 1.0);
    // Saving a method stores the current one in the loc of the given cell. Only slot 0 was made
    // here, so 5 is out of range and the call just returns the cells.
    EXPECT_EQ(cmpqkg_profsavemethod(t, 0), r->cells);
    EXPECT_EQ(r->cells[0]->loc, m.get());
    EXPECT_EQ(cmpqkg_profsavemethod(t, 5), r->cells) << "a slot out of range is left alone";
    int32_t len = 0;
    EXPECT_STREQ(cmpmeth_profname(m.get(), &len), "m1");
    EXPECT_EQ(len, 2);
}

TEST_F(Prof, HostFunctionTable) {
    CMPCLOCKTIME p{};
    EXPECT_EQ(cmpqkg_qorfuncprof(&threads[0], 160, &p), nullptr) << "no table without host functions";
    // cmpprof_addhost is given no pool of its own, so the state's main pool has to be set before
    // the first call.
    cs.mainpool = pool;
    ASSERT_EQ(cmpprof_addhost(&cs, 160, "MEAN"), 0);
    // 160 - 101 and 261 - 2 * 101 both leave 59, so finding each of them shows that entries in one
    // bucket are told apart by number.
    ASSERT_EQ(cmpprof_addhost(&cs, 261, "SUM"), 0);  // same bucket as 160
    // In C++ -2 % 101 is -2, which is no bucket index, so a negative number needs its own care in
    // the hash.
    ASSERT_EQ(cmpprof_addhost(&cs, -2, "@NEG"), 0);
    CMPRUNTIME *c = cmpqkg_qorfuncprof(&threads[0], 160, &p);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->stnum, 160);
    EXPECT_STREQ(static_cast<CMPPROFHF *>(c->loc)->name, "MEAN");
    EXPECT_EQ(cmpqkg_qorfuncprof(&threads[0], 261, &p)->stnum, 261);
    EXPECT_NE(cmpqkg_qorfuncprof(&threads[0], -2, &p), nullptr);
    EXPECT_EQ(cmpqkg_qorfuncprof(&threads[0], 7, &p), nullptr);
    // This h hides the fixture's host handle for the rest of the test. The order links run through
    // the entries as they were added, whichever bucket they are in.
    const CMPPROFHF *h = cmpprof_record(&cs, nullptr, 0)->hostfirst;
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, "MEAN");
    EXPECT_STREQ(h->order->name, "SUM") << "the chain keeps the order given";
    EXPECT_EQ(cmpprof_hash(261, 101), 59);
    EXPECT_EQ(cmpprof_hash(160, 101), 59);
}

}  // namespace
