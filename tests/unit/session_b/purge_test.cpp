// Purge and tear-down of real programs: a reset purge leaves a symbol table
// that the next program can use, the PDV pools of a program end with it, a
// failed set-up gives its formats back, and the whole cycle of a client
// (set-up, parse, layout, generation, run, purge, end) repeated neither
// grows nor leaks.
#include <malloc.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "front/cmpparse.h"
#include "front/cmprun.h"
#include "front/qkcmpaccess.h"
#include "front/qkcmpobj.h"
#include "front/cmptoken.h"
#include "front/quelix.h"
#include "qkefmt.h"
#include "runtime/cmpexi.h"
#include "runtime/cmpfmt.h"
#include "sb_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define PT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PT_ASAN 1
#endif
#endif
#ifdef PT_ASAN
// The sanitizer runtime's allocation counter, declared here: GCC ships no
// allocator_interface.h.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// --- pools the kernel hands out, by name -----------------------------------

struct TrackedPool {
    QKPool pub;
    QKPool *real;
};
std::mutex gPoolLock;
std::map<QKPool *, std::u32string> gLive;
QKPool *(*gRealCreate)(QKHandle *, const QKPoolParams *, void *, const QKChar *) = nullptr;

QKPool *realOf(QKPool *p) { return ((TrackedPool *)p)->real; }
void tpDestroy(QKPool *p) {
    {
        std::lock_guard<std::mutex> g(gPoolLock);
        gLive.erase(p);
    }
    realOf(p)->destroy(realOf(p));
    delete (TrackedPool *)p;
}
void *tpAlloc(QKPool *p, size_t size, uint32_t flags) { return realOf(p)->alloc(realOf(p), size, flags); }
void tpFree(QKPool *p, void *b) { realOf(p)->free(realOf(p), b); }
void *tpRealloc(QKPool *p, void *b, size_t size, uint32_t flags) {
    return realOf(p)->realloc(realOf(p), b, size, flags);
}
void tpEmpty(QKPool *p) { realOf(p)->empty(realOf(p)); }
QKPool *tpCreate(QKHandle *h, const QKPoolParams *pp, void *z, const QKChar *name) {
    QKPool *real = gRealCreate(h, pp, z, name);
    if (!real) return nullptr;
    auto *t = new TrackedPool{{nullptr, nullptr, tpDestroy, tpAlloc, tpFree, tpRealloc, tpEmpty}, real};
    std::lock_guard<std::mutex> g(gPoolLock);
    gLive[&t->pub] = name ? std::u32string(reinterpret_cast<const char32_t *>(name)) : std::u32string();
    return &t->pub;
}
// Live pools of that name.
int livePools(const char32_t *name) {
    std::lock_guard<std::mutex> g(gPoolLock);
    int n = 0;
    for (auto &[p, s] : gLive) n += s == name;
    return n;
}
size_t livePools() {
    std::lock_guard<std::mutex> g(gPoolLock);
    return gLive.size();
}

// --- the library loaded by name, its pools tracked --------------------------

struct Library {
    sb::Kernel k{false};
    QUELIXIFACE *iface = nullptr;
    Library() {
        gRealCreate = k.h->createPool;
        k.h->createPool = tpCreate;
        iface = (QUELIXIFACE *)k.h->loadExtension(k.h, U"quelix", 6, nullptr);
    }
    ~Library() {
        if (iface) iface->hdr.release(iface);
        k.h->createPool = gRealCreate;
    }
};

template <class F>
F word(QKCMP *obj, int w) {
    return reinterpret_cast<F>(obj->api[w - QKCMP_W_API]);
}

// Pushes a program one chunk per line (after an empty first chunk) and
// parses it; true when it parsed without an error.
bool parse(QKCMP *obj, const std::string &text) {
    auto push = word<decltype(&qkcmp_push2)>(obj, QKCMPW_qkcmp_push2);
    auto pars = word<decltype(&qkcmp_pars)>(obj, QKCMPW_qkcmp_pars);
    static const QKChar kEmpty[] = {0};
    bool pushed = push(obj, kEmpty, 0) == 0;
    for (size_t pos = 0; pos < text.size() && pushed;) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::u32string line(text.begin() + (long)pos, text.begin() + (long)end);
        pushed = push(obj, (const QKChar *)line.c_str(), (int)line.size()) == 0;
        pos = end + 1;
    }
    int rc = pars(obj);
    return pushed && rc == 0 && obj->gcmp->status == 0;
}

// Lays out, generates and runs the parsed program once on each thread; the
// run-time error count of all threads, or -1 when it could not be generated.
int generateAndRun(QKCMP *obj, int threads) {
    if (word<decltype(&qkcmp_pdv)>(obj, QKCMPW_qkcmp_pdv)(obj, nullptr) != 0) return -1;
    if (word<decltype(&qkcmp_gen)>(obj, QKCMPW_qkcmp_gen)(obj, nullptr) != 0) return -1;
    auto exi = word<decltype(&qkcmp_exi)>(obj, QKCMPW_qkcmp_exi);
    auto run = word<decltype(&qkcmp_run)>(obj, QKCMPW_qkcmp_run);
    int errors = 0;
    for (int t = 0; t < threads; t++) {
        CMPEXIARGS args{1, 0, 0, -1, 0, 0};
        exi(obj, t, &args);
        CMPRUNREQ req{};
        req.thread = t;
        run(obj, &req);  // answers the error too; the count tells more
        errors += req.errors;
    }
    return errors;
}

// Clears what a failed program leaves in the status words, as a client does
// before it hands the compiler its next program.
void clearStatus(QKCMP *obj) {
    GCMP *ctx = obj->gcmp;
    ctx->status = 0;
    if (ctx->cs) ctx->cs->errflag = 0;
    if (CMPPARSEREC *pr = cmpparserec(ctx->cs)) pr->actstatus = 0;
}

std::string readSource(const char *rel) {
    const char *root = std::getenv("QK_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The symbol table of a compile state holds together: every chain and
// bucket ends, reaches no record of the free list, counts what it holds, and
// each symbol is found by its own name.
void expectConsistent(GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    std::set<CMPSYM *> freed;
    for (CMPSYM *s = cs->freesym; s && freed.size() < 1000000; s = s->chain)
        if (!freed.insert(s).second) {
            ADD_FAILURE() << "the free list of symbols runs in a circle";
            return;
        }
    auto walk = [&](CMPSYM *head, CMPSYM *CMPSYM::*link, int64_t count, const char *what) {
        std::set<CMPSYM *> seen;
        for (CMPSYM *s = head; s; s = s->*link) {
            if (!seen.insert(s).second) {
                ADD_FAILURE() << what << " runs in a circle";
                return seen;
            }
            EXPECT_EQ(freed.count(s), 0u) << what << " reaches a freed symbol";
            if (freed.count(s)) return seen;
        }
        if (count >= 0) {
            EXPECT_EQ((int64_t)seen.size(), count) << what;
        }
        return seen;
    };
    size_t onchains = walk(cs->var_head, &CMPSYM::chain, cs->var_count, "the variable chain").size() +
                      walk(cs->arr_head, &CMPSYM::chain, cs->arr_count, "the array chain").size() +
                      walk(cs->obj_head, &CMPSYM::chain, cs->obj_count, "the object chain").size() +
                      walk(cs->lit_head, &CMPSYM::chain, cs->lit_count, "the literal chain").size() +
                      walk(cs->oth_head, &CMPSYM::chain, cs->oth_count, "the chain of other kinds").size();
    walk(cs->var2_head, &CMPSYM::chain2, cs->var2_count, "the second variable chain");
    size_t hashed = 0;
    for (int b = 0; b < cs->nbuckets; b++) {
        auto in = walk(cs->symhash[b], &CMPSYM::hnext, -1, "a hash bucket");
        hashed += in.size();
        for (CMPSYM *s : in) {
            EXPECT_NE(s->kind, 0) << "a hash bucket holds a record without a kind";
            if (s->kind == 'l') {
                EXPECT_EQ(cmplitfind(s->name, s->namelen, ctx), s) << s->name;
            }
        }
    }
    EXPECT_EQ((int64_t)hashed, cs->nsyms);
    EXPECT_EQ(onchains, hashed) << "every symbol is on a chain and in the hash table";
}

// --- a reset purge and the next program -------------------------------------

// The first program divides by a variable holding the literal 0 and PUTs
// system variables; the second is any program using literals.
constexpr const char *kDividing = "a = 1; b=0;y = a / b; put y= _error_=;";

TEST(Purge, NextProgramAfterAResetPurge) {
    Library lib;
    ASSERT_NE(lib.iface, nullptr);
    QKCMPINIT init{};
    init.nthreads = 1;
    QKCMP *obj = lib.iface->initializeQKCmp(lib.iface, &init);
    ASSERT_NE(obj, nullptr);
    GCMP *ctx = obj->gcmp;
    ASSERT_TRUE(parse(obj, kDividing));
    qkcmp_purge_program(ctx, 1);
    expectConsistent(ctx);
    CMPSTATE *cs = ctx->cs;
    for (auto [lit, text] : {std::pair{cs->lit_0, "0"}, {cs->lit_1, "1"}, {cs->lit_2, "2"},
                             {cs->lit_miss, "."}, {cs->lit_blank, " "}}) {
        ASSERT_NE(lit, nullptr) << text;
        EXPECT_EQ(cmplitfind(text, 1, ctx), lit) << text;
    }
    EXPECT_EQ(cmpsymfind(ctx, "_ERROR_", 7, 0), cs->sym_error);
    EXPECT_EQ(cmpsymfind(ctx, "A", 1, 0), nullptr);

    std::string second = readSource("tests/programs/run_stmt/link_return.qk");
    ASSERT_FALSE(second.empty());
    ASSERT_TRUE(parse(obj, second));
    EXPECT_EQ(generateAndRun(obj, 1), 2) << "both divisions by zero are reported";
    qkcmp_purge_program(ctx, 1);
    expectConsistent(ctx);
    // And the first program once more, now run.
    ASSERT_TRUE(parse(obj, kDividing));
    EXPECT_EQ(generateAndRun(obj, 1), 1);
    lib.iface->terminateQKCmp(lib.iface, obj);
}

TEST(Purge, ResetAfterAFailedProgram) {
    Library lib;
    QKCMPINIT init{};
    QKCMP *obj = lib.iface->initializeQKCmp(lib.iface, &init);
    ASSERT_NE(obj, nullptr);
    EXPECT_FALSE(parse(obj, "x = 1 +; if then; '"));
    // As when the program's memory ran out: the status word is still set
    // when the client purges.
    obj->gcmp->status = CMP_ST_NOMEM;
    qkcmp_purge_program(obj->gcmp, 1);
    clearStatus(obj);
    expectConsistent(obj->gcmp);
    EXPECT_NE(obj->gcmp->cs->lit_blank, nullptr) << "the literals are made whatever the last outcome";
    EXPECT_NE(obj->gcmp->cs->sym_n, nullptr);
    ASSERT_TRUE(parse(obj, "x = 2; put x=;"));
    EXPECT_EQ(generateAndRun(obj, 1), 0);
    lib.iface->terminateQKCmp(lib.iface, obj);
}

// A symbol whose kind is changed in place (a keyword literal becomes kind
// 's' after it was made as a literal) stays on the chain it was made on.
TEST(Purge, SymbolWhoseKindChangedInPlace) {
    sb::Kernel k;
    sb::Session s;
    ASSERT_EQ(s.status, 0);
    GCMP *ctx = &s.ctx;
    CMPSYM *kw = cmplitc("'_ALL_'", 7, "_ALL_", 5, ctx);
    ASSERT_NE(kw, nullptr);
    kw->kind = 's';
    s.def("V", 'v', 'n');
    cmplit("7", 1, ctx, 7);
    // Removing it alone leaves no chain reaching it.
    CMPSYM *kw2 = cmplitc("'_NUMERIC_'", 11, "_NUMERIC_", 9, ctx);
    kw2->kind = 's';
    cmpsymf(kw2, ctx);
    expectConsistent(ctx);
    qkcmp_purge_program(ctx, 1);
    expectConsistent(ctx);
    // New literals after the purge: each a record of its own.
    std::set<CMPSYM *> made;
    for (int i = 0; i < 200; i++) {
        std::string t = std::to_string(i + 100);
        CMPSYM *l = cmplit(t.c_str(), (int64_t)t.size(), ctx, i);
        ASSERT_NE(l, nullptr);
        EXPECT_TRUE(made.insert(l).second) << "record handed out twice";
    }
    expectConsistent(ctx);
    EXPECT_EQ(cmplitfind("150", 3, ctx), cmplitfind("150", 3, ctx));
}

// --- the PDV pools of a program ----------------------------------------------

TEST(Purge, PdvPoolsEndWithTheProgram) {
    Library lib;
    size_t pools = livePools();  // the library's own
    for (int reset : {0, 1}) {
        QKCMPINIT init{};
        init.nthreads = 2;
        QKCMP *obj = lib.iface->initializeQKCmp(lib.iface, &init);
        ASSERT_NE(obj, nullptr);
        ASSERT_TRUE(parse(obj, "x = 1; y = x + 2; put y=;"));
        EXPECT_EQ(generateAndRun(obj, 2), 0);
        EXPECT_EQ(livePools(U"CMPPDV"), 1) << "the layout made its pool";
        qkcmp_purge_program(obj->gcmp, reset);
        EXPECT_EQ(livePools(U"CMPPDV"), 0) << "reset " << reset;
        EXPECT_EQ(livePools(U"CMPUserPDV"), 0) << "reset " << reset;
        EXPECT_EQ(obj->gcmp->cs->status, &obj->gcmp->status);
        // The compiler takes its next program and lays it out anew.
        ASSERT_TRUE(parse(obj, "z = 3; put z=;"));
        EXPECT_EQ(generateAndRun(obj, 2), 0);
        lib.iface->terminateQKCmp(lib.iface, obj);
        EXPECT_EQ(livePools(U"CMPPDV"), 0) << "the end destroys them too";
    }
    EXPECT_EQ(livePools(), pools) << "every pool of the compilers is gone";
}

// --- a failed set-up gives its formats back ---------------------------------

int gServices = 0;
QKFmtService *(*gRealCreateService)(void *, QKLocale *) = nullptr;
void (*gRealDestroyService)(QKFmtService *) = nullptr;
QKFmtService *countCreate(void *e, QKLocale *l) {
    QKFmtService *s = gRealCreateService(e, l);
    if (s) gServices++;
    return s;
}
void countDestroy(QKFmtService *s) {
    if (s) gServices--;
    gRealDestroyService(s);
}
void *(*gRealLoad)(QKHandle *, const QKChar *, size_t, void *) = nullptr;
int gFmtLoads = 0;
void *countingLoad(QKHandle *h, const QKChar *name, size_t len, void *j) {
    void *r = gRealLoad(h, name, len, j);
    if (r && std::u32string((const char32_t *)name, len) == U"qkefmt" &&
        ((QKEfmtInterface *)r)->createService != countCreate) {
        auto *e = (QKEfmtInterface *)r;
        gRealCreateService = e->createService;
        gRealDestroyService = e->destroyService;
        e->createService = countCreate;
        e->destroyService = countDestroy;
        gFmtLoads++;
    }
    return r;
}

TEST(Purge, FailedSetUpGivesItsFormatsBack) {
    gFmtLoads = gServices = 0;  // this test's counts alone, however often it runs
    sb::Kernel k;
    gRealLoad = k.h->loadExtension;
    gRealCreate = k.h->createPool;
    k.h->loadExtension = countingLoad;
    // The formats are set up (step 7) before "ZUR Parsing" is made (step 8):
    // the pool creation after "ZUR Main" fails.
    int budget = 1;
    static int *pBudget;
    pBudget = &budget;
    k.h->createPool = [](QKHandle *h, const QKPoolParams *pp, void *z, const QKChar *name) -> QKPool * {
        if ((*pBudget)-- <= 0) return nullptr;
        return gRealCreate(h, pp, z, name);
    };
    GCMP ctx{};
    int32_t st = -1;
    CMPSETUP su{};
    su.status = &st;
    qkcmp_init(&su, nullptr, &ctx, 0, nullptr);
    k.h->createPool = gRealCreate;
    k.h->loadExtension = gRealLoad;
    EXPECT_EQ(st, 1);
    EXPECT_EQ(ctx.cs, nullptr);
    EXPECT_EQ(gFmtLoads, 1) << "the formats were set up before the failure";
    EXPECT_EQ(gServices, 0) << "the format service is destroyed";
    EXPECT_EQ(ctx.further[CMPFMT_GCMP_SLOT], nullptr) << "no reference into the destroyed pool stays";
    qkcmp_purg(&ctx);
}

// --- the whole cycle, repeated -----------------------------------------------

// Bytes the program holds from the heap (the sanitizer's allocator under
// AddressSanitizer, which malloc statistics do not see).
size_t heapInUse() {
#ifdef PT_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Cycles of the normal suite; QK_PURGE_CYCLES asks for more (1000 under the
// sanitizers, by hand).
int cycles() {
    const char *e = std::getenv("QK_PURGE_CYCLES");
    int n = e ? std::atoi(e) : 0;
    return n > 0 ? n : 60;
}

TEST(Purge, WholeCycleThroughTheInterfaceRecordNeitherGrowsNorLeaks) {
    Library lib;
    ASSERT_NE(lib.iface, nullptr);
    std::string second = readSource("tests/programs/run_stmt/link_return.qk");
    for (int threads : {1, 3}) {
        QKCMPINIT init{};
        init.nthreads = threads;
        auto cycle = [&] {
            QKCMP *obj = lib.iface->initializeQKCmp(lib.iface, &init);
            ASSERT_NE(obj, nullptr);
            ASSERT_TRUE(parse(obj, kDividing));
            EXPECT_EQ(generateAndRun(obj, threads), threads);
            qkcmp_purge_program(obj->gcmp, 1);
            ASSERT_TRUE(parse(obj, second));
            EXPECT_EQ(generateAndRun(obj, threads), 2 * threads);
            qkcmp_purge_program(obj->gcmp, 0);
            lib.iface->terminateQKCmp(lib.iface, obj);
            lib.k.log.clear();  // the lines the test keeps are not the compiler's
        };
        for (int i = 0; i < 20; i++) cycle();  // warm-up: the kernel's own tables settle
        size_t before = heapInUse(), pools = livePools();
        int n = cycles();
        for (int i = 0; i < n && !HasFatalFailure(); i++) cycle();
        size_t after = heapInUse();
        EXPECT_EQ(livePools(), pools) << "pools left over by " << n << " cycles";
        RecordProperty("heap_before_" + std::to_string(threads), (int)before);
        RecordProperty("heap_after_" + std::to_string(threads), (int)after);
        std::printf("threads %d: %d cycles, heap in use %zu -> %zu bytes\n", threads, n, before, after);
        EXPECT_LT(after, before + 64 * 1024) << "heap grew over " << n << " cycles";
    }
}

}  // namespace
