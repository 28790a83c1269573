// The exchange form of variable passing (slots 256-258): the variables of a
// program compiled for four worker threads bound to slots of the caller's
// exchange area, with each thread's place of each value in the thread
// tables.  The kernel's variable-list services are replaced by a recorder
// (name, type, length and place of each variable added); the name check is
// the kernel's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/cmpinit.h"
#include "front/cmpparse.h"
#include "front/cmprun.h"
#include "front/qkcmpaccess.h"
#include "front/qkcmpobj.h"
#include "kernel/proc/proc.h"
#include "modules/common/mcn.h"
#include "modules/morvane/step/cmpxvp.h"
#include "modules/morvane/step/mcnstep.h"
#include "qkproc.h"
#include "services_fixture.h"

namespace {

struct Added {
    std::string name;
    int type;
    int64_t length;
    void *place;
};
std::vector<Added> g_added;
int g_list;  // the recorder's list handle

intptr_t listNew(void *, int32_t, int32_t, void **rec) {
    rec[0] = &g_list;
    return 0;
}
intptr_t defInit(QKProcVarDef *d, intptr_t, void *place) {
    std::memset(d, 0, sizeof *d);
    d->place = place;
    return 0;
}
intptr_t add(void *, const QKProcVarDef *d, intptr_t, void *place, intptr_t, void *) {
    g_added.push_back({std::string(d->name, static_cast<size_t>(d->namelen)), d->type, d->length, place});
    return 0;
}
intptr_t addVarying(void *, const QKProcVarDef *d, intptr_t, char **text, int64_t, intptr_t, intptr_t, intptr_t,
                    void *, int64_t) {
    g_added.push_back({std::string(d->name, static_cast<size_t>(d->namelen)), d->type, d->maxlen, text});
    return 0;
}
intptr_t ok1(void *) { return 0; }
intptr_t noVariable(void *, const char *, int64_t, void *, intptr_t) { return 0x803FC3FB; }

// A host vector of the recorder and the kernel's name check.
struct XvpHostVector {
    std::vector<std::vector<void *>> storage;
    std::vector<void **> tables;
    unsigned char used[QKHV_SUBTABLE_COUNT] = {};
    void *hv[QKHV_WORDS] = {};
    XvpHostVector() : storage(QKHV_SUBTABLE_COUNT, std::vector<void *>(QKHV_SLOT_COUNT)), tables(QKHV_SUBTABLE_COUNT) {
        for (int k = 0; k < QKHV_SUBTABLE_COUNT; ++k) tables[k] = storage[k].data();
        for (const qkk::SlotEntry &e : qkk::procDsOutputEntries())
            if (e.subtable == 39 && e.slot == 193) storage[39][193] = e.fn;
        storage[212][71] = reinterpret_cast<void *>(&listNew);
        storage[212][66] = reinterpret_cast<void *>(&defInit);
        storage[212][69] = reinterpret_cast<void *>(&add);
        storage[212][153] = reinterpret_cast<void *>(&addVarying);
        storage[212][70] = reinterpret_cast<void *>(&ok1);
        storage[212][25] = reinterpret_cast<void *>(&ok1);
        storage[212][60] = reinterpret_cast<void *>(&noVariable);
        hv[QKHV_SUBTABLES] = tables.data();
        hv[QKHV_USED] = used;
        mcn_main(hv, 1);
    }
    ~XvpHostVector() { mcn_main(nullptr, 0); }
};

class Exchange : public ServicesTest {};

TEST_F(Exchange, EveryThreadsPlacesAndThreadIdOnFourThreads) {
    GCMP *step = newStep();
    ASSERT_NE(step, nullptr);
    // A compiler of four worker threads beside the step's.
    QKCMP obj{};
    QKCMPINIT init{};
    init.nthreads = 4;
    ASSERT_EQ(qkcmpInit(static_cast<QUELIXIFACE *>(cmpstep_of(step)->iface), &obj, &init), 0);
    GCMP *ctx = obj.gcmp;
    static const QKChar kEmpty[] = {0};
    ASSERT_EQ(qkcmp_push2(&obj, kEmpty, 0), 0);
    for (const std::string l : {"length c $ 12;", "c = 'ab';", "x = 2;", "array m[3] / nosymbols;", "m[2] = x;"}) {
        const std::u32string w(l.begin(), l.end());
        ASSERT_EQ(qkcmp_push2(&obj, w.c_str(), static_cast<int>(w.size())), 0);
    }
    ASSERT_EQ(qkcmp_pars(&obj), 0);
    ASSERT_EQ(qkcmp_pdv(&obj, nullptr), 0);
    ASSERT_EQ(qkcmp_gen(&obj, nullptr), 0);
    ASSERT_EQ(qkcmp_getnumthreads(&obj), 4);

    std::vector<char> area(1024);
    std::vector<std::vector<void *>> perThread(4, std::vector<void *>(16));
    std::vector<void **> threads;
    for (auto &t : perThread) threads.push_back(t.data());
    std::vector<int16_t> types(16);
    std::vector<char *> vdata(16), vlen(16);
    std::vector<int32_t> elements(16);
    std::vector<void *> handles(16);
    CMPXVPX x{area.data(), threads.data(), 0, 0, 1, 0, types.data(), 0, 0, vdata.data(), vlen.data(),
              elements.data(), handles.data()};
    int fakeds = 0;
    void *slot = nullptr;
    {
        XvpHostVector hv;
        g_added.clear();
        EXPECT_EQ(cmpxvpd_threadid(&fakeds, &slot, nullptr, ctx, &obj, &x), 0);
    }
    EXPECT_EQ(slot, &g_list);
    // _THREADID_, which the program does not use (the compiler defines it
    // first), c (its slot sized by its declared length, 12 -> 16), x, m1-m3.
    std::vector<std::string> names;
    for (const Added &a : g_added) names.push_back(a.name);
    ASSERT_EQ(names, (std::vector<std::string>{"_THREADID_", "c", "x", "m1", "m2", "m3"}));
    EXPECT_EQ(x.count, 6);
    EXPECT_EQ(x.offset, 8 + 16 + 8 * 4);
    EXPECT_EQ(types[0], CMPXVP_NUM);
    EXPECT_EQ(types[1], CMPXVP_CHAR);
    EXPECT_EQ(g_added[1].length, 12);
    EXPECT_EQ(g_added[2].place, area.data() + 8 + 16);
    EXPECT_EQ(elements[3], 3);
    for (int e = 0; e < 6; e++)
        for (int t = 0; t < 4; t++) {
            EXPECT_NE(perThread[t][e], nullptr) << "entry " << e << " thread " << t;
            if (t > 0) EXPECT_NE(perThread[t][e], perThread[0][e]) << "entry " << e << " thread " << t;
        }
    qkcmpTerm(cmpstep_of(step)->iface, &obj);
    endStep(step);
}

}  // namespace
