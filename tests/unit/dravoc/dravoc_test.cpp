// The component DRAVOC on the kernel's stand-in object model, loaded as a
// client loads it (qkSubroutinesNew): the loggers' levels and the trace
// lines of a call, the instance lock's statuses, the timed dispatcher's
// counts, the event relay, the class object's metadata, and AddRef/Release
// of the plain interface from eight threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "modules/dravoc/dravocauto.h"
#include "modules/dravoc/dravocclass.h"
#include "modules/dravoc/dravocqiv.h"
#include "qkdravoc.h"
#include "qkhost.h"
#include "qkqiv.h"

namespace {

using namespace dravoc;

QKHandle *g_h = nullptr;
QKQivMonitor *g_m = nullptr;
ClassData *g_cd = nullptr;              // the class data DRAVOCU_MAIN made (its 736-byte allocation)
QKQivInstance *g_last = nullptr;        // the instance record made last
std::vector<std::string> g_lines;
void *(*g_alloc)(QKQivMonitor *, size_t, uint32_t) = nullptr;
QKQivInstance *(*g_new)(QKQivCallCtx *) = nullptr;

void *allocSpy(QKQivMonitor *m, size_t size, uint32_t flags) {
    void *p = g_alloc(m, size, flags);
    if (size == sizeof(ClassData) && !g_cd) g_cd = static_cast<ClassData *>(p);
    return p;
}
QKQivInstance *newSpy(QKQivCallCtx *ctx) { return g_last = g_new(ctx); }
void sink(void *, const char *line) { g_lines.push_back(line); }

// Trace lines with the addresses made stable.
std::vector<std::string> lines() {
    std::vector<std::string> out;
    static const std::regex ptr("0x[0-9a-f]+|\\(nil\\)");
    for (const std::string &l : g_lines) out.push_back(std::regex_replace(l, ptr, "P"));
    g_lines.clear();
    return out;
}

class Dravoc : public ::testing::Test {
protected:
    // One kernel for the process, its monitor spied on once: the suite set
    // up again (a repeated run) keeps them, and the class data they made.
    static void SetUpTestSuite() {
        if (g_h) return;
        g_h = qkHostStart(nullptr);
        ASSERT_NE(g_h, nullptr);
        g_m = qkQivMonitor(g_h);
        g_alloc = g_m->alloc;
        g_new = g_m->instanceNew;
        g_m->alloc = allocSpy;
        g_m->instanceNew = newSpy;
        g_m->sink = sink;
    }
    QKSubroutines *make() {
        QKStatus why = 0;
        QKSubroutines *s = qkSubroutinesNew(g_h, &why);
        EXPECT_NE(s, nullptr) << "libdravoc.so in the module folder, status " << why;
        g_lines.clear();
        return s;
    }
    QKQivLogger *logger(const char *name) { return g_m->logger(g_m, name); }
};

TEST_F(Dravoc, ClassDataAtItsPositions) {
    QKSubroutines *s = make();
    ASSERT_NE(g_cd, nullptr);
    EXPECT_EQ(std::string(g_cd->tag, 4), "CLAD");
    EXPECT_STREQ(g_cd->name1, "DRAVOC");
    EXPECT_EQ(g_cd->methods1, 7);
    EXPECT_EQ(g_cd->one, 1);
    EXPECT_EQ(g_cd->addRefAt, &g_cd->compAddRef);
    EXPECT_EQ(g_cd->methodLoggers, g_cd->methodLog);
    EXPECT_STREQ(g_cd->methodLog[kNewPackage]->name, "App.DRAVOC.Subroutines.NewPackage");
    EXPECT_STREQ(g_cd->metricLog[kSetParent]->name, "Perf.ARM.QIV.DRAVOC.Subroutines.SetParent");
    s->vtbl->Release(s);
}

// The method logger's level and effective level (the first non-zero
// counts; both 0: the logger's own test) against the lines of one call.
int yes(QKQivLogger *, int) { return 1; }

TEST_F(Dravoc, LoggerLevelsAndTraceLines) {
    struct Case {
        int level, effective;
        bool test;
        std::vector<std::string> want;
    };
    const std::string call = "QIV CALL {compRef:P}->DRAVOC::NewEntry()";
    const std::string ret = "QIV RETURN 0={compRef:P}->DRAVOC::NewEntry()";
    const std::vector<Case> cases = {
        {0, 0, false, {}},
        {4, 0, false, {}},
        {4, 2, false, {}},
        {0, 3, false, {"3 CQIVcmpici(6205,25): " + call, "3 CQIVcmpici(6405,25): " + ret}},
        {3, 0, false, {"3 CQIVcmpici(6205,25): " + call, "3 CQIVcmpici(6405,25): " + ret}},
        {0, 0, true,
         {"2 CQIVcmpici(6205,25): QIV CALL {compRef:P}->DRAVOC::NewEntry(): packageName=d.c.p",
          "2 CQIVcmpici(6405,25): QIV RETURN 0={compRef:P}->DRAVOC::NewEntry(): retval=<subroutine name=\"\" "
          "package=\"p\" kind=\"\" description=\"\" isEditable=\"false\"><qorcode><![CDATA[]]></qorcode><syntax "
          "valid=\"true\"/><parsemsg></parsemsg><errormsg></errormsg></subroutine>"}},
    };
    QKSubroutines *s = make();
    QKQivLogger *lg = logger("App.DRAVOC.Subroutines.NewEntry");
    for (size_t i = 0; i < cases.size(); i++) {
        lg->level = cases[i].level;
        lg->effective = cases[i].effective;
        lg->test = cases[i].test ? yes : nullptr;
        char *doc = nullptr;
        EXPECT_EQ(s->vtbl->NewEntry(s, "d.c.p", &doc), 0);
        s->vtbl->FreeString(doc);
        EXPECT_EQ(lines(), cases[i].want) << "case " << i;
    }
    lg->level = lg->effective = 0;
    lg->test = nullptr;
    s->vtbl->Release(s);
}

TEST_F(Dravoc, MetricEventsAtLevelThree) {
    QKSubroutines *s = make();
    QKQivLogger *mt = logger("Perf.ARM.QIV.DRAVOC.Subroutines.NewPackage");
    mt->level = 3;
    char *doc = nullptr;
    EXPECT_EQ(s->vtbl->NewPackage(s, "d.c", &doc), 0);
    s->vtbl->FreeString(doc);
    mt->level = 0;
    EXPECT_EQ(lines(), (std::vector<std::string>{"3 metric start Perf.ARM.QIV.DRAVOC.Subroutines.NewPackage",
                                                 "3 metric stop Perf.ARM.QIV.DRAVOC.Subroutines.NewPackage"}));
    s->vtbl->Release(s);
}

// The lock record's status on the fast path, and the lock service's when
// another holds the lock: 0 and 12304 run the method, any other answers 8
// with the early-return line.
TEST_F(Dravoc, LockStatuses) {
    struct Case {
        bool held;
        int32_t status;
        int32_t want;
    };
    const Case cases[] = {{false, 0, 0}, {false, QKQIV_LOCK_REENTERED, 0}, {false, 7, 8},
                          {true, QKQIV_LOCK_REENTERED, 0}, {true, 0x1234, 8}};
    QKSubroutines *s = make();
    QKQivInstance *in = g_last;
    ASSERT_NE(in, nullptr);
    QKQivLogger *lg = logger("App.DRAVOC.Subroutines.NewPackage");
    lg->level = 3;
    for (const Case &c : cases) {
        if (c.held) {
            in->lock.owner = &in->lock;
            g_m->waitStatus = c.status;
        } else {
            in->lock.status = c.status;
        }
        char *doc = nullptr;
        EXPECT_EQ(s->vtbl->NewPackage(s, "d.c.p", &doc), c.want) << c.held << " " << c.status;
        EXPECT_EQ(doc != nullptr, c.want == 0);
        s->vtbl->FreeString(doc);
        const auto got = lines();
        if (c.want == 8)
            EXPECT_EQ(got.back(), "3 CQIVcmpici(6307,25): QIV RETURN (early) 8={compRef:P}->DRAVOC::NewPackage()");
        in->lock.owner = nullptr;
        in->lock.status = 0;
        g_m->waitStatus = 0;
    }
    lg->level = 0;
    s->vtbl->Release(s);
}

TEST_F(Dravoc, CheckEntryFirstAnswersOneWithoutDocument) {
    QKSubroutines *s = make();
    char *doc = nullptr;
    EXPECT_EQ(s->vtbl->CheckEntry(s, "<subroutine/>", &doc), 1);
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(s->vtbl->SaveEntry(s, "<subroutine/>", &doc), 1);
    EXPECT_EQ(doc, nullptr);
    s->vtbl->Release(s);
}

// The reader's element tree, as trace lines of "App.DRAVOC" at level 1:
// start tags indented by depth (at most 30 blanks) with their attributes
// (values cut to 32 characters), a namespace prefix and name, the text
// inside elements, end tags; nothing below the logger's level.
TEST_F(Dravoc, ReaderTraceLines) {
    QKSubroutines *s = make();
    char *doc = nullptr;
    ASSERT_EQ(s->vtbl->NewEntry(s, "d.c.p", &doc), 0);
    s->vtbl->FreeString(doc);
    std::string deep, undeep;
    for (int i = 0; i < 32; i++) deep += "<e>", undeep += "</e>";
    const std::string xml = "<q:subroutine xmlns:q=\"urn:x\" kind=\"util\" description=\"" + std::string(40, 'd') +
                            "\">\n  <qorcode>x = 1;</qorcode>" + deep + "in" + undeep + "\n</q:subroutine>";
    QKQivLogger *lg = logger("App.DRAVOC");
    const std::string h = "1 CQIVxml(";
    for (int level : {2, 1}) {
        lg->level = level;
        lines();
        ASSERT_EQ(s->vtbl->CheckEntry(s, xml.c_str(), &doc), 0);
        s->vtbl->FreeString(doc);
        std::vector<std::string> got;
        for (const std::string &l : lines()) {
            if (l.compare(0, h.size(), h) == 0) got.push_back(l);
        }
        if (level == 2) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 2u + 1 + 2 + 32 + 1 + 32);
        EXPECT_EQ(got[0], h + "8101,25): <q:subroutine(namespace urn:x) kind='util' description='" + std::string(32, 'd') + "'>");
        EXPECT_EQ(got[1], h + "8101,25):  <qorcode>");
        EXPECT_EQ(got[2], h + "8102,25):   x = 1;");
        EXPECT_EQ(got[3], h + "8103,25):  </qorcode>");
        EXPECT_EQ(got[4], h + "8101,25):  <e>");
        EXPECT_EQ(got[34], h + "8101,25): " + std::string(30, ' ') + "<e>");
        EXPECT_EQ(got[35], h + "8101,25): " + std::string(30, ' ') + "<e>");
        EXPECT_EQ(got[36], h + "8102,25): " + std::string(30, ' ') + "in");
        EXPECT_EQ(got[37], h + "8103,25): " + std::string(30, ' ') + "</e>");
        EXPECT_EQ(got[68], h + "8103,25):  </e>");
        EXPECT_EQ(got[69], h + "8103,25): </q:subroutine(namespace urn:x)>");
    }
    lg->level = 0;
    s->vtbl->Release(s);
}

TEST_F(Dravoc, TwoHundredTimedCalls) {
    QKSubroutines *s = make();
    Impl *impl = static_cast<Impl *>(g_last->impl);
    ASSERT_NE(impl, nullptr);
    Timing timing;
    auto timedNewEntry = reinterpret_cast<int32_t (*)(CallRecord *, QKQivCallCtx *)>(g_cd->timed[kNewEntry - 1]);
    QKQivCallCtx ctx;
    g_m->ctxInit(g_m, &ctx);
    for (int i = 0; i < 200; i++) {
        char *doc = nullptr;
        CallRecord rec{impl, {"d.c.p", nullptr}, &doc, -1, &timing};
        timedNewEntry(&rec, &ctx);
        EXPECT_EQ(rec.result, 0);
        s->vtbl->FreeString(doc);
    }
    EXPECT_EQ(timing.calls.load(), 200);
    const double ms = timing.totalSeconds * 1000.0;
    EXPECT_NEAR(ms, std::round(ms), 1e-6);
    EXPECT_NE(ctx.method, nullptr) << "the dispatched method is the context's current method";
    s->vtbl->Release(s);
}

// Call events through the relay: a failed post answers 1 without the
// method's document; a second event call on a thread whose call runs is
// refused with 1.
struct Recorder : QKQivTarget {
    std::vector<intptr_t> values;
    QKQivMonitor *m = nullptr;
    bool nest = false;
    int32_t nested = -1;
};
int32_t recordPost(QKQivTarget *t, QKQivEvent *ev) {
    auto *r = static_cast<Recorder *>(t);
    r->values.push_back(reinterpret_cast<intptr_t>(ev->value));
    if (r->nest) {
        QKQivEvent inner{};
        r->nested = cmpqiv_eventCall(r->m, t, &inner);
    }
    return 0;
}

TEST_F(Dravoc, CallEventsThroughTheRelay) {
    QKSubroutines *s = make();
    QKQivInstance *in = g_last;
    auto stub = reinterpret_cast<int32_t (*)(QKQivInstance *, QKQivCallCtx *, const char *, const char *, char **)>(
        g_cd->wrappers[kNewPackage]);
    Recorder rec{};
    rec.post = recordPost;
    rec.m = g_m;
    QKQivCallCtx ctx;
    g_m->ctxInit(g_m, &ctx);
    ctx.events = &rec;
    char *doc = nullptr;
    EXPECT_EQ(stub(in, &ctx, "d.c.p", nullptr, &doc), 0);
    EXPECT_EQ(rec.values, (std::vector<intptr_t>{2, 1}));
    s->vtbl->FreeString(doc);
    ctx.failpost = 2;
    doc = nullptr;
    EXPECT_EQ(stub(in, &ctx, "d.c.p", nullptr, &doc), 1);
    EXPECT_EQ(doc, nullptr);
    ctx.failpost = 0;
    rec.nest = true;
    EXPECT_EQ(stub(in, &ctx, "d.c.p", nullptr, &doc), 0);
    EXPECT_EQ(rec.nested, 1);
    s->vtbl->FreeString(doc);
    s->vtbl->Release(s);
}

TEST_F(Dravoc, MetadataWithoutTheClassEndsTheClassObject) {
    QKSubroutines *s = make();
    void *saved = g_m->anchorFind(g_m, "__QIV_METADATA", 0);
    QKQivMetaList empty{0, nullptr};
    g_m->anchorSet(g_m, "__QIV_METADATA", 0, &empty);
    QKQivLogger *lg = logger("App.DRAVOC");
    lg->level = 3;
    auto init = reinterpret_cast<int32_t (*)(ClassData *, void *, ClassObject **, void *)>(g_cd->initClassObject);
    ClassObject *co = nullptr;
    EXPECT_EQ(static_cast<uint32_t>(init(g_cd, g_m, &co, nullptr)), 0x8003C804u);
    EXPECT_EQ(co, nullptr);
    const auto got = lines();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "3 CQIVcmpici(7007,25): QIV ENTRY DRAVOCInitClassObject()");
    EXPECT_EQ(got[1], "3 CQIVcmpici(7135,25): QIV ENTRY DRAVOCTermClassObject() : classObject={P}");
    EXPECT_EQ(got[3], "3 CQIVcmpici(7096,25): QIV RETURN -2147235836=DRAVOCInitClassObject()");
    lg->level = 0;
    g_m->anchorSet(g_m, "__QIV_METADATA", 0, saved);
    s->vtbl->Release(s);
}

TEST_F(Dravoc, AddRefReleaseOnEightThreads) {
    QKSubroutines *s = make();
    constexpr int kThreads = 8, kEach = 20000;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++)
        ts.emplace_back([s] {
            for (int i = 0; i < kEach; i++) s->vtbl->AddRef(s);
            for (int i = 0; i < kEach; i++) s->vtbl->Release(s);
        });
    for (auto &t : ts) t.join();
    EXPECT_EQ(s->vtbl->AddRef(s), 2) << "no count was lost";
    EXPECT_EQ(s->vtbl->Release(s), 1);
    EXPECT_EQ(s->vtbl->Release(s), 0);
}

}  // namespace

// ---- the component's own object-model routines --------------------------------

// Anchors of the object model changed for one test and put back after it.
struct Anchors {
    const char *names[3] = {"__DOSM_SERVICE", "__DOSM_SERVICE_DOWN", "__QIV_DOSMSTART_CALLBACK"};
    void *saved[3];
    Anchors() {
        for (int i = 0; i < 3; i++) saved[i] = g_m->anchorFind(g_m, names[i], 0);
    }
    ~Anchors() {
        for (int i = 0; i < 3; i++) g_m->anchorSet(g_m, names[i], 0, saved[i]);
    }
    void set(int i, void *value) { g_m->anchorSet(g_m, names[i], 0, value); }
};

int failedStart() { return 7; }
int startWithoutService() { return 0; }

TEST_F(Dravoc, CallContextFromTheServiceStartedOnDemand) {
    Anchors a;
    a.set(0, nullptr);
    QKQivCallCtx ctx;
    std::memset(static_cast<void *>(&ctx), 0xAB, sizeof ctx);
    ASSERT_EQ(cmpqiv_callContext(g_m, &ctx, sizeof ctx, nullptr), 0);
    auto *svc = static_cast<QKQivService *>(g_m->anchorFind(g_m, "__DOSM_SERVICE", 0));
    ASSERT_NE(svc, nullptr) << "the start entry put the service under its anchor";
    EXPECT_EQ(ctx.service, svc);
    EXPECT_EQ(ctx.serviceId[0], svc->identity[0]);
    EXPECT_EQ(ctx.serviceId[1], svc->identity[1]);
    EXPECT_EQ(ctx.connection[0], svc->connection[0]);
    EXPECT_EQ(ctx.handle, svc->connection[0]) << "the service made the context's connection handle";
    EXPECT_EQ(ctx.work[3], nullptr);
    EXPECT_EQ(ctx.events, nullptr) << "the rest of the context is zeroed";
    EXPECT_EQ(ctx.monitor, g_m);
    // A template's service and connection handle are taken as they are.
    QKQivService other = *svc;
    other.identity[0] = 42;
    QKQivCallCtx tmpl{};
    tmpl.service = &other;
    int handle = 0;
    tmpl.handle = &handle;
    ASSERT_EQ(cmpqiv_callContext(g_m, &ctx, sizeof ctx, &tmpl), 0);
    EXPECT_EQ(ctx.service, &other);
    EXPECT_EQ(ctx.serviceId[0], 42u);
    EXPECT_EQ(ctx.handle, &handle);
}

TEST_F(Dravoc, CallContextWithoutTheService) {
    Anchors a;
    QKQivCallCtx ctx;
    struct Case {
        void *down, *start;
        int32_t answer;
        const char *posted;  // the status line written, or null
    } cases[] = {
        {&ctx, a.saved[2], static_cast<int32_t>(QKQIV_E_SERVICE_DOWN), nullptr},
        {nullptr, nullptr, static_cast<int32_t>(QKQIV_E_SERVICE_START), "ERROR: status 0xC003C841 posted by a component."},
        {nullptr, reinterpret_cast<void *>(failedStart), static_cast<int32_t>(QKQIV_E_SERVICE_START),
         "ERROR: status 0x00000007 posted by a component."},
        {nullptr, reinterpret_cast<void *>(startWithoutService), static_cast<int32_t>(QKQIV_E_SERVICE_START),
         "ERROR: status 0xC003C841 posted by a component."},
    };
    for (const Case &c : cases) {
        a.set(0, nullptr);
        a.set(1, c.down);
        a.set(2, c.start);
        g_lines.clear();
        EXPECT_EQ(cmpqiv_callContext(g_m, &ctx, sizeof ctx, nullptr), c.answer);
        EXPECT_EQ(g_m->anchorFind(g_m, "__DOSM_SERVICE", 0), nullptr) << "a shut-down service is not started";
        EXPECT_EQ(g_lines, c.posted ? std::vector<std::string>{c.posted} : std::vector<std::string>{});
    }
    // The component's calls answer the status instead of running.
    a.set(1, &ctx);
    QKStatus why = 0;
    QKSubroutines *s = qkSubroutinesNew(g_h, &why);
    if (s) {
        char *doc = nullptr;
        EXPECT_EQ(s->vtbl->NewPackage(s, "d.c.p", &doc), static_cast<int32_t>(QKQIV_E_SERVICE_DOWN));
        EXPECT_EQ(doc, nullptr);
        s->vtbl->Release(s);
    }
    g_lines.clear();
}

// A target that records what it is given; the test sets its answers.
struct Target : QKQivTarget {
    int32_t status = 0, result = 0, attach = 0;
    void *thread = nullptr, *token = nullptr;
    bool noMemory = false;
};
int32_t targetPost(QKQivTarget *t, QKQivEvent *ev) {
    auto *x = static_cast<Target *>(t);
    x->thread = ev->thread;
    ev->result = x->result;
    return x->status;
}
int32_t targetAttach(QKQivTarget *t, void *token) {
    auto *x = static_cast<Target *>(t);
    x->token = token;
    return x->attach;
}
void *targetAlloc(QKQivTarget *t, size_t size) {
    return static_cast<Target *>(t)->noMemory ? nullptr : std::calloc(1, size);
}
void targetFree(QKQivTarget *, void *block) { std::free(block); }

TEST_F(Dravoc, EventCallAnswers) {
    Target t{};
    t.post = targetPost;
    t.attachIdentity = targetAttach;
    t.alloc = targetAlloc;
    t.free = targetFree;
    QKQivEvent ev{};
    EXPECT_EQ(cmpqiv_eventCall(g_m, &t, &ev), 0);
    EXPECT_NE(t.thread, nullptr) << "the caller's thread context goes with the event";
    t.result = 5;
    EXPECT_EQ(cmpqiv_eventCall(g_m, &t, &ev), 5) << "the event's result";
    t.status = 9;
    EXPECT_EQ(cmpqiv_eventCall(g_m, &t, &ev), 9) << "a failed post's status";
    t.status = t.result = 0;
    t.noMemory = true;
    EXPECT_EQ(cmpqiv_eventCall(g_m, &t, &ev), 3) << "no completion record";
    t.noMemory = false;
    // The caller's identity: none is no error; a token is attached; a
    // failed token or attach answers 1 with 0x803FE050 posted.
    t.flags = QKQIV_TARGET_IDENTITY;
    g_lines.clear();
    EXPECT_EQ(cmpqiv_eventCall(g_m, &t, &ev), 0);
    EXPECT_EQ(t.token, nullptr);
    EXPECT_TRUE(g_lines.empty());
    g_m->identityStatus = 0;
    EXPECT_EQ(cmpqiv_eventCall(g_m, &t, &ev), 0);
    EXPECT_NE(t.token, nullptr);
    t.attach = 1;
    EXPECT_EQ(cmpqiv_eventCall(g_m, &t, &ev), 1);
    EXPECT_EQ(g_lines, std::vector<std::string>{"ERROR: status 0x803FE050 posted by a component."});
    g_lines.clear();
    g_m->identityStatus = 0x80001234u;
    EXPECT_EQ(cmpqiv_eventCall(g_m, &t, &ev), 1);
    EXPECT_EQ(g_lines, (std::vector<std::string>{"ERROR: status 0x80001234 posted by a component.",
                                                 "ERROR: status 0x803FE050 posted by a component."}));
    g_m->identityStatus = QKQIV_S_NOIDENTITY | 0x00400000u;  // the masked bits do not count
    EXPECT_EQ(cmpqiv_eventCall(g_m, &t, &ev), 0);
    g_m->identityStatus = QKQIV_S_NOIDENTITY;
    g_lines.clear();
}

// The task's relay record: made by the task's first event call, holding
// the running call while the target runs, freed when the task ends.
std::vector<void *> g_freed;
void (*g_free)(QKQivMonitor *, void *) = nullptr;
void freeSpy(QKQivMonitor *m, void *block) {
    g_freed.push_back(block);
    g_free(m, block);
}
struct Relay {
    void *call;
};
int32_t relayPost(QKQivTarget *t, QKQivEvent *) {
    auto *x = static_cast<Target *>(t);
    x->token = *g_m->taskWord(g_m);
    auto *relay = static_cast<Relay *>(x->token);
    x->thread = relay ? relay->call : nullptr;
    return 0;
}

TEST_F(Dravoc, RelayRecordEndsWithItsTask) {
    Target t{};
    t.post = relayPost;
    g_free = g_m->free;
    g_m->free = freeSpy;
    g_freed.clear();
    std::thread task([&] {
        QKQivEvent ev{};
        EXPECT_EQ(cmpqiv_eventCall(g_m, &t, &ev), 0);
    });
    task.join();
    g_m->free = g_free;
    ASSERT_NE(t.token, nullptr) << "the task's relay record";
    EXPECT_NE(t.thread, nullptr) << "the relay holds the running call";
    EXPECT_NE(std::find(g_freed.begin(), g_freed.end(), t.token), g_freed.end()) << "freed when the task ended";
    // The task's end frees the record and clears the task's word.
    QKQivEvent ev{};
    ASSERT_EQ(cmpqiv_eventCall(g_m, &t, &ev), 0);
    auto *relay = static_cast<Relay *>(*g_m->taskWord(g_m));
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(relay->call, nullptr) << "no call left on the relay after the call";
    cmpqiv_eventTaskEnd(g_m);
    EXPECT_EQ(*g_m->taskWord(g_m), nullptr);
}

TEST_F(Dravoc, MetricAndTraceTexts) {
    QKQivLogger *lg = logger("Perf.ARM.QIV.DRAVOC.Test");
    lg->level = 0;
    lg->effective = 0;
    EXPECT_EQ(cmpqiv_metricEvent(g_m, lg, QKQIV_METRIC_START), nullptr) << "not taken";
    lg->level = 3;
    const char *text = cmpqiv_metricEvent(g_m, lg, QKQIV_METRIC_STOP);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "metric stop Perf.ARM.QIV.DRAVOC.Test");
    static const char16_t kFormat[] = u"QIV %s=%d \u00e9 {%p}";
    char *msg = cmpqiv_traceFormat(g_m, lg, kFormat, sizeof kFormat / 2 - 1, "x", 4, nullptr);
    ASSERT_NE(msg, nullptr);
    EXPECT_STREQ(msg, "QIV x=4 \xc3\xa9 {(nil)}");
    std::free(msg);
    // The length counts: the format ends there.
    msg = cmpqiv_traceFormat(g_m, lg, kFormat, 3, "x");
    ASSERT_NE(msg, nullptr);
    EXPECT_STREQ(msg, "QIV");
    std::free(msg);
    g_lines.clear();
}

namespace {

// The message extension "qkqivmen" a host serves: its factory fills the
// context's working words with what it was given.
int gFactoryCalls = 0;
int32_t menFactory(void *user, QKQivCallCtx *ctx, size_t size, const QKQivCallCtx *tmpl) {
    gFactoryCalls++;
    std::memset(static_cast<void *>(ctx), 0, size);
    ctx->work[0] = user;
    ctx->work[1] = const_cast<QKQivCallCtx *>(tmpl);
    return 0;
}
QKQivCtxFactory menEntry(void *) { return menFactory; }
QKQivCtxFactory noEntry(void *) { return nullptr; }
QKQivMessages gMen{};
bool gMenGivesFactory = true;
void *menExtension(QKHandle *, QKJournal *) {
    gMen = QKQivMessages{};
    gMen.hdr.tag = QK_EXT_TAG;
    gMen.hdr.destroy = [](void *) -> QKStatus { return QK_OK; };
    gMen.factory = gMenGivesFactory ? menEntry : noEntry;
    return &gMen;
}
const QKBuiltinExt kMen[] = {{"qkqivmen", menExtension}};

}  // namespace

// The template's factory first; else the message extension's, loaded by
// name; without either, the missing extension and the missing factory are
// reported and the answer is 0x803FE053.
TEST_F(Dravoc, ComCallContextThroughItsFactory) {
    QKQivCallCtx ctx{}, tmpl{};
    int user = 0;
    // 1. The template's factory.
    tmpl.factory = menFactory;
    g_m->userData = &user;
    gFactoryCalls = 0;
    EXPECT_EQ(cmpqiv_comCallContext(g_m, &ctx, sizeof ctx, &tmpl), 0);
    EXPECT_EQ(gFactoryCalls, 1);
    EXPECT_EQ(ctx.work[0], &user);
    EXPECT_EQ(ctx.work[1], &tmpl);
    g_m->userData = nullptr;
    // 2. No extension here: both statuses, the first naming it.
    g_lines.clear();
    EXPECT_EQ(cmpqiv_comCallContext(g_m, &ctx, sizeof ctx, nullptr), static_cast<int32_t>(QKQIV_E_NOMESSAGES));
    EXPECT_EQ(g_lines, (std::vector<std::string>{"ERROR: status 0x803FE002 posted by a component: qkqivmen.",
                                                 "ERROR: status 0x803FE053 posted by a component."}));
    // 3. A kernel that serves the extension: its factory; an extension
    // without one is the missing factory alone.
    for (bool gives : {true, false}) {
        gMenGivesFactory = gives;
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.builtins = kMen;
        cfg.builtinCount = 1;
        QKHandle *h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        QKQivMonitor *m = qkQivMonitor(h);
        m->sink = sink;
        g_lines.clear();
        gFactoryCalls = 0;
        const int32_t rc = cmpqiv_comCallContext(m, &ctx, sizeof ctx, nullptr);
        if (gives) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(gFactoryCalls, 1);
            EXPECT_EQ(ctx.work[1], nullptr);
            EXPECT_TRUE(g_lines.empty());
        } else {
            EXPECT_EQ(rc, static_cast<int32_t>(QKQIV_E_NOMESSAGES));
            EXPECT_EQ(g_lines, (std::vector<std::string>{"ERROR: status 0x803FE053 posted by a component."}));
        }
        qkHostStop(h);
    }
}

namespace {

// An automation client's call of a method by name: its member id through
// GetIDsOfNames, then Invoke with the texts as variants (the last first).
struct AutoCall {
    QKHResult hr = -1;
    std::string doc;
};
AutoCall invokeByName(QKAutoSubroutines *a, const char *name, std::vector<const char *> texts) {
    const QKAutoIid none{};
    int32_t id = -1;
    AutoCall r;
    const char *names[1] = {name};
    if (a->vtbl->GetIDsOfNames(a, &none, names, 1, 0x0409, &id) != QKAUTO_S_OK) return r;
    std::vector<QKAutoVariant> args(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        args[texts.size() - 1 - i].vt = QKAUTO_VT_TEXT;
        args[texts.size() - 1 - i].v.text = const_cast<char *>(texts[i]);
    }
    QKAutoParams params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
    QKAutoVariant result{};
    r.hr = a->vtbl->Invoke(a, id, &none, 0x0409, QKAUTO_DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    if (result.vt == QKAUTO_VT_TEXT && result.v.text) {
        r.doc = result.v.text;
        std::free(result.v.text);
    }
    return r;
}

int gLoads = 0;
QKHResult countingLoad(const QKAutoIid *libid, uint16_t major, uint16_t minor, uint32_t lcid, QKAutoTypeLib **out) {
    gLoads++;
    return dravoc::automationServices()->LoadRegTypeLib(libid, major, minor, lcid, out);
}
QKHResult unregistered(const QKAutoIid *, uint16_t, uint16_t, uint32_t, QKAutoTypeLib **) {
    return QKAUTO_TYPE_E_LIBNOTREGISTERED;
}
void *menOnly(QKQivMonitor *, const QKChar *, size_t) { return menExtension(nullptr, nullptr); }

}  // namespace

// An automation client drives the seven methods by name through
// GetIDsOfNames and Invoke and gets what the plain interface answers for
// the same calls; the type information entries, the interface query in
// the apartment and the shared reference count.
TEST_F(Dravoc, AutomationFrontAnswersAsThePlainInterface) {
    // The bracket's call context comes from the message extension a host
    // serves.
    auto *savedLoad = g_m->extensionLoad;
    g_m->extensionLoad = menOnly;
    gMenGivesFactory = true;
    const std::string xml = "<subroutine kind=\"util\"><qorcode>subroutine s(x); x = 1; endsub;</qorcode></subroutine>";
    struct Step {
        const char *name;
        std::vector<const char *> texts;
    } steps[] = {{"NewPackage", {"d.c.p"}},  {"NewEntry", {"d.c.p"}},   {"CheckEntry", {xml.c_str()}},
                 {"SaveEntry", {xml.c_str()}}, {"GetEntry", {"s", "d.c.p"}}, {"GetPackage", {"d.c.p"}},
                 {"DeleteEntry", {"s", "d.c.p"}}};
    QKSubroutines *plain = make();
    QKSubroutines *other = make();
    ASSERT_TRUE(plain && other);
    QKAutoServices svc = *dravoc::automationServices();
    svc.LoadRegTypeLib = countingLoad;
    auto *a = static_cast<QKAutoSubroutines *>(other->vtbl->Automation(other, &svc));
    ASSERT_NE(a, nullptr);
    gLoads = 0;
    int documents = 0;
    for (const Step &st : steps) {
        char *doc = nullptr;
        const QKSubroutinesVtbl *v = plain->vtbl;
        const std::string n = st.name;
        const int32_t rc = n == "NewPackage"    ? v->NewPackage(plain, st.texts[0], &doc)
                           : n == "NewEntry"    ? v->NewEntry(plain, st.texts[0], &doc)
                           : n == "CheckEntry"  ? v->CheckEntry(plain, st.texts[0], &doc)
                           : n == "SaveEntry"   ? v->SaveEntry(plain, st.texts[0], &doc)
                           : n == "GetEntry"    ? v->GetEntry(plain, st.texts[0], st.texts[1], &doc)
                           : n == "GetPackage"  ? v->GetPackage(plain, st.texts[0], &doc)
                                                : v->DeleteEntry(plain, st.texts[0], st.texts[1], &doc);
        const std::string want = doc ? doc : "";
        documents += !want.empty();
        v->FreeString(doc);
        const AutoCall got = invokeByName(a, st.name, st.texts);
        EXPECT_EQ(got.hr, rc) << st.name;
        EXPECT_EQ(got.doc, want) << st.name;
    }
    EXPECT_EQ(documents, 7) << "every method answers a document";
    EXPECT_EQ(gLoads, 1) << "the type information is loaded once and kept";

    // The type information entries.
    uint32_t count = 0;
    EXPECT_EQ(a->vtbl->GetTypeInfoCount(a, &count), QKAUTO_S_OK);
    EXPECT_EQ(count, 1u);
    QKAutoTypeInfo *ti = nullptr;
    EXPECT_EQ(a->vtbl->GetTypeInfo(a, 1, 0, &ti), QKAUTO_TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(a->vtbl->GetTypeInfo(a, 0, 0, nullptr), QKAUTO_E_POINTER);
    EXPECT_EQ(a->vtbl->GetTypeInfo(a, 0, 0x0407, &ti), QKAUTO_DISP_E_UNKNOWNLCID);
    for (uint32_t lcid : {0u, 0x0409u}) {
        ASSERT_EQ(a->vtbl->GetTypeInfo(a, 0, lcid, &ti), QKAUTO_S_OK);
        ti->vtbl->Release(ti);
    }
    const QKAutoIid some{{1}}, none{};
    const char *names[2] = {"getpackage", "NoSuch"};
    int32_t ids[2] = {};
    EXPECT_EQ(a->vtbl->GetIDsOfNames(a, &some, names, 1, 0, ids), QKAUTO_DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(a->vtbl->GetIDsOfNames(a, &none, names, 2, 0, ids), QKAUTO_DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(a->vtbl->Invoke(a, 4, &some, 0, QKAUTO_DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              QKAUTO_DISP_E_UNKNOWNINTERFACE);

    // The interface query: both interfaces, sharing one count; the
    // error-info query answers for Subroutines only.
    const QKAutoIid subIid{QKDRAVOC_SUBROUTINES_IID}, errIid{QKDRAVOC_ERRORINFO_IID};
    void *p = nullptr;
    EXPECT_EQ(a->vtbl->QueryInterface(a, &some, &p), QKAUTO_E_NOINTERFACE);
    ASSERT_EQ(a->vtbl->QueryInterface(a, &errIid, &p), QKAUTO_S_OK);
    auto *e = static_cast<QKAutoErrorInfo *>(p);
    EXPECT_EQ(e->vtbl->InterfaceSupportsErrorInfo(e, &subIid), QKAUTO_S_OK);
    EXPECT_EQ(e->vtbl->InterfaceSupportsErrorInfo(e, &errIid), QKAUTO_S_FALSE);
    ASSERT_EQ(e->vtbl->QueryInterface(e, &subIid, &p), QKAUTO_S_OK);
    EXPECT_EQ(p, a);
    EXPECT_EQ(a->vtbl->AddRef(a), 4u);  // the first, the two queries, this one
    // AddRef and Release from two threads at once lose no count.
    auto churn = [a] {
        for (int i = 0; i < 10000; i++) {
            a->vtbl->AddRef(a);
            a->vtbl->Release(a);
        }
    };
    std::thread t1(churn), t2(churn);
    t1.join();
    t2.join();
    EXPECT_EQ(a->vtbl->Release(a), 3u);
    EXPECT_EQ(e->vtbl->Release(e), 2u);
    EXPECT_EQ(a->vtbl->Release(a), 1u);
    EXPECT_EQ(a->vtbl->Release(a), 0u);  // the object goes, with its hold on the instance
    // Without the apartment's call context the query answers E_FAIL.
    g_m->extensionLoad = savedLoad;
    auto *b = static_cast<QKAutoSubroutines *>(other->vtbl->Automation(other, nullptr));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->vtbl->QueryInterface(b, &subIid, &p), QKAUTO_E_FAIL);
    // A type library that is not registered: its answer.
    svc.LoadRegTypeLib = unregistered;
    g_m->extensionLoad = menOnly;
    EXPECT_EQ(b->vtbl->Release(b), 0u);
    auto *c = static_cast<QKAutoSubroutines *>(other->vtbl->Automation(other, &svc));
    EXPECT_EQ(invokeByName(c, "GetPackage", {"d.c.p"}).hr, -1);
    EXPECT_EQ(c->vtbl->GetTypeInfo(c, 0, 0, &ti), QKAUTO_TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(c->vtbl->Release(c), 0u);
    g_m->extensionLoad = savedLoad;
    plain->vtbl->Release(plain);
    other->vtbl->Release(other);
}

namespace {

// Services of the object model that raise an exception on the bracket's
// task, as an object model in trouble does.
const QKAutoServices *gOwn = nullptr;
int gClears = 0;
int32_t raisingQuery(void *, const QKAutoIid *, void **) {
    gOwn->raise(0x803FC3A0u, "the instance's interface table is damaged");
    return 0;  // not reached
}
void raisingFree(void *shared) {
    gOwn->freeObject(shared);
    gOwn->raise(0x803FC3A1u, "freed, then the apartment went away");
}
void (*gPost)(QKQivMonitor *, int, const char *, ...) = nullptr;
void raisingPost(QKQivMonitor *, int, const char *, ...) { gOwn->raise(0x803FC3A2u, "the log is gone"); }
std::string gLong;
int32_t longQuery(void *, const QKAutoIid *, void **) {
    gOwn->raise(1, gLong.c_str());
    return 0;
}
volatile int *gNowhere = nullptr;
int32_t faultingQuery(void *, const QKAutoIid *, void **) { return *gNowhere; }
QKHResult countingClear(uint32_t reserved, void *info) {
    gClears += reserved == 0 && info == nullptr;
    return QKAUTO_S_OK;
}

}  // namespace

// An exception that unwinds to the apartment bracket's jump point (raised
// on its task, or a hardware exception of the thread): the interface
// query and the final Release answer E_FAIL (Release its count)
// and the text the exception left in the task's message area is reported;
// an exception raised while that report is made is reported as the status
// 0x803FE180 with its code.  The object stays usable: the client reads that
// Subroutines gives error information, and its next method call clears the
// thread's error information and answers as before.
TEST_F(Dravoc, AutomationBracketReportsAnException) {
    auto *savedLoad = g_m->extensionLoad;
    g_m->extensionLoad = menOnly;
    gMenGivesFactory = true;
    gOwn = dravoc::automationServices();
    QKSubroutines *other = make();
    ASSERT_NE(other, nullptr);
    QKAutoServices svc = *gOwn;
    svc.SetErrorInfo = countingClear;
    auto *a = static_cast<QKAutoSubroutines *>(other->vtbl->Automation(other, &svc));
    ASSERT_NE(a, nullptr);
    const QKAutoIid subIid{QKDRAVOC_SUBROUTINES_IID}, errIid{QKDRAVOC_ERRORINFO_IID};
    void *p = nullptr;
    ASSERT_EQ(a->vtbl->QueryInterface(a, &errIid, &p), QKAUTO_S_OK);
    auto *e = static_cast<QKAutoErrorInfo *>(p);
    g_lines.clear();

    svc.queryInterface = raisingQuery;
    p = a;
    EXPECT_EQ(a->vtbl->QueryInterface(a, &subIid, &p), QKAUTO_E_FAIL);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(g_lines, (std::vector<std::string>{"NOTE: the instance's interface table is damaged"}));
    g_lines.clear();

    // The report itself raises: the status with the second exception's code.
    gPost = g_m->messagePost;
    g_m->messagePost = raisingPost;
    EXPECT_EQ(e->vtbl->QueryInterface(e, &subIid, &p), QKAUTO_E_FAIL);
    g_m->messagePost = gPost;
    EXPECT_EQ(g_lines, (std::vector<std::string>{"NOTE: status 0x803FE180 posted by a component: 0x803FC3A2."}));
    g_lines.clear();

    // A hardware exception of the thread inside the bracket: its code in
    // the text the kernel leaves.
    svc.queryInterface = faultingQuery;
    EXPECT_EQ(a->vtbl->QueryInterface(a, &subIid, &p), QKAUTO_E_FAIL);
    EXPECT_EQ(g_lines,
              (std::vector<std::string>{"NOTE: Exception 0x803FC3A0 raised in a call of the automation front."}));
    g_lines.clear();

    // A text longer than the message area is cut to it, at a character.
    gLong.clear();
    for (int i = 0; i < 2500; i++) gLong += "\xC3\xA9";
    svc.queryInterface = longQuery;
    EXPECT_EQ(a->vtbl->QueryInterface(a, &subIid, &p), QKAUTO_E_FAIL);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "NOTE: " + gLong.substr(0, 4094));
    g_lines.clear();

    // What the client reads next: error information is given for
    // Subroutines; a method call clears the thread's and answers as the
    // plain interface does.  Outside a bracket nothing unwinds: a raise
    // returns.
    svc.queryInterface = gOwn->queryInterface;
    EXPECT_EQ(e->vtbl->InterfaceSupportsErrorInfo(e, &subIid), QKAUTO_S_OK);
    gClears = 0;
    const AutoCall got = invokeByName(a, "NewPackage", {"d.c.p"});
    EXPECT_EQ(got.hr, QKAUTO_S_OK);
    EXPECT_NE(got.doc.find("package"), std::string::npos) << got.doc;
    EXPECT_EQ(gClears, 1);
    gOwn->raise(0x803FC3A0u, "no task here");
    EXPECT_EQ(a->vtbl->QueryInterface(a, &subIid, &p), QKAUTO_S_OK);
    EXPECT_EQ(p, a);
    EXPECT_EQ(a->vtbl->Release(a), 2u);

    // The final Release: the object is freed, the exception after it
    // reported, the count 0.
    svc.freeObject = raisingFree;
    EXPECT_EQ(e->vtbl->Release(e), 1u);
    EXPECT_EQ(a->vtbl->Release(a), 0u);
    EXPECT_EQ(g_lines, (std::vector<std::string>{"NOTE: freed, then the apartment went away"}));
    g_lines.clear();
    g_m->extensionLoad = savedLoad;
    other->vtbl->Release(other);
}
