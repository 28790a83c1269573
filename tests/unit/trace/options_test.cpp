// Listing and trace options: the listing words of the option text (with NO
// forms, in the order written), the system option word (cmpsopt, word 177)
// and the per-thread trace word (qkcmp_setop, word 187), as a compiler with
// four worker threads sees them.
#include <gtest/gtest.h>

#include <string>

#include "front/cmpdecl.h"
#include "front/cmpoptions.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "runtime/cmprt.h"
#include "tests/unit_efnc.h"

namespace {

constexpr int kThreads = 4;

// A compiler with four worker threads, set up with an option text.
class Compiler {
public:
    explicit Compiler(const char *options) {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.builtins = kEmptyEfnc;
        cfg.builtinCount = 1;
        h_ = qkHostStart(&cfg);
        if (!h_) return;
        iface_ = static_cast<QUELIXIFACE *>(h_->loadExtension(h_, U"quelix", 6, nullptr));
        if (!iface_) return;
        QKCMPINIT init{};
        init.errjnl = qkHostSessionLog(h_);
        init.nthreads = kThreads;
        init.opts.opttext = options;
        cmp_ = iface_->initializeQKCmp(iface_, &init);
    }
    ~Compiler() {
        if (cmp_) iface_->terminateQKCmp(iface_, cmp_);
        if (iface_) iface_->hdr.release(iface_);
        if (h_) qkHostStop(h_);
    }
    QKCMP *get() const { return cmp_; }
    // The trace bytes of thread t as "FPA" letters ('.' when off).
    std::string bytes(int t) const {
        const uint8_t *op = cmp_->gcmp->cs->thopts + static_cast<size_t>(t) * CMP_THREAD_OPTBYTES;
        std::string s;
        s += op[CMP_OPT_FLOW] ? 'F' : '.';
        s += op[CMP_OPT_PRINT] ? 'P' : '.';
        s += op[CMP_OPT_PRINTALL] ? 'A' : '.';
        return s;
    }
    // The compile state's switches, same letters.
    std::string switches() const {
        CMPDOEXT *x = cmpdoext(cmp_->gcmp->cs);
        if (!x) return "none";
        std::string s;
        s += x->opt.flow ? 'F' : '.';
        s += x->opt.print ? 'P' : '.';
        s += x->opt.printall ? 'A' : '.';
        return s;
    }
    int setop(int thread, const char *w, int len) {
        auto fn = reinterpret_cast<int (*)(QKCMP *, int, const char *, int)>(
            cmp_->api[QKCMPW_qkcmp_setop - QKCMP_W_API]);
        return fn(cmp_, thread, w, len);
    }
    int setop(int thread, const std::string &w) { return setop(thread, w.data(), static_cast<int>(w.size())); }
    int setsysopt(const char *w) {
        auto fn = reinterpret_cast<int (*)(QKCMP *, const char *)>(cmp_->api[QKCMPW_qkcmp_setsysopt - QKCMP_W_API]);
        return fn(cmp_, w);
    }

private:
    QKHandle *h_ = nullptr;
    QUELIXIFACE *iface_ = nullptr;
    QKCMP *cmp_ = nullptr;
};

// The listing switches after an option text, one letter per switch in
// CMPLSTOPT order ('.' unset, '+' on, '-' off).
std::string listing(const char *text) {
    CMPOPTIONS o;
    cmpopt_parse(text, -1, &o);
    std::string s;
    for (int i = 0; i < CMPLST_NSWITCHES; i++)
        s += o.listing[i] == CMPOPT_ON ? '+' : o.listing[i] == CMPOPT_OFF ? '-' : '.';
    return s + " " + std::to_string(o.unknownWords);
}

TEST(ListingWords, InOrderWithNoForms) {
    //                      DET FLO PRI ALL DBG DBD DBP DXG DER MEM
    struct Case {
        const char *text, *want;
    } cases[] = {
        {"", ".......... 0"},
        {"FLOW", ".+........ 0"},
        {"TRACE", ".+++...... 0"},
        {"TRACE NOFLOW", ".-++...... 0"},           // the later word wins switch by switch
        {"NOFLOW TRACE", ".+++...... 0"},
        {"NOTRACE PRINT", ".-+-...... 0"},
        {"PRINTALL NOPRINT", "..-+...... 0"},  // PRINT and PRINTALL are separate words
        {"DETAILS DEBUG DEBUGD DEBUGP DEBUGXG DERFLOW MEMTRACE", "+...++++++ 0"},
        {"NODETAILS NOMEMTRACE", "-........- 0"},
        {"PROFILE FLOW PROTOLIBS=('FLOW PRINT') NOPROFILE", ".+........ 0"},  // a quoted value holds no words
        {"FLOWX NO NOFLOWS", ".......... 3"},
        {"flow noPrint Trace noflow", ".-++...... 0"},  // words in any case
    };
    for (const auto &c : cases) EXPECT_EQ(listing(c.text), c.want) << c.text;
}

TEST(ListingWords, OptionTextSetsEveryThread) {
    // One kernel at a time in a process: each compiler ends before the next.
    {
        Compiler c("MISSCHECK TRACE NOPRINT");
        ASSERT_NE(c.get(), nullptr);
        for (int t = 0; t < kThreads; t++) EXPECT_EQ(c.bytes(t), "F.A") << t;
        EXPECT_EQ(c.switches(), "F.A");
    }
    Compiler none("PROFILE");
    ASSERT_NE(none.get(), nullptr);
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(none.bytes(t), "...") << t;
}

TEST(SystemOption, Words) {
    struct Case {
        const char *word;
        int rc;
        const char *after;  // trace bytes of every thread afterwards, from "FPA"
    } cases[] = {
        {"notrace", 0, "..."},        // any case; NO switches off
        {"PRINT", 0, "FPA"},
        {"PRINTALLX", 1, "FPA"},      // a system option word is the whole word
        {"NoPrintAll", 0, "FP."},
        {"FLOWFLOWFLOWFLOWFLOW", 1, "FPA"},  // longer than the scratch: no word
        {"NOTHING", 1, "FPA"},
        {"NO", 1, "FPA"},
        {"", 1, "FPA"},
        {"DETAILS", 0, "FPA"},
    };
    for (const auto &k : cases) {
        Compiler c("TRACE");
        ASSERT_NE(c.get(), nullptr);
        EXPECT_EQ(c.setsysopt(k.word), k.rc) << k.word;
        for (int t = 0; t < kThreads; t++) EXPECT_EQ(c.bytes(t), k.after) << k.word << " thread " << t;
    }
}

TEST(SystemOption, DetailsAndNoCompiler) {
    Compiler c("");
    ASSERT_NE(c.get(), nullptr);
    EXPECT_EQ(c.setsysopt("nodetails"), 0);
    EXPECT_EQ(cmpdoext(c.get()->gcmp->cs)->opt.details, 0);
    EXPECT_EQ(c.setsysopt("DeTaIlS"), 0);
    EXPECT_EQ(cmpdoext(c.get()->gcmp->cs)->opt.details, 1);
    EXPECT_EQ(c.setsysopt(nullptr), 1);
    EXPECT_EQ(cmpsopt("FLOW", nullptr), 1);
}

TEST(TraceOption, WordsPerThread) {
    struct Case {
        int thread;
        const char *word;
        int rc;
        const char *t0, *t2;  // trace bytes of threads 0 and 2 afterwards
    } cases[] = {
        {2, "FLOW", 0, "...", "F.."},
        {2, "trace", 0, "...", "FPA"},
        {-1, "TRACE", 0, "FPA", "FPA"},
        {0, "PRINTALLX", 0, "..A", "..."},   // 9 letters: the first 8 are compared
        {0, "PRINTX", 0, ".P.", "..."},
        {0, "PRINTAL", 0, ".P.", "..."},     // PRINTALL is not whole: PRINT
        {0, "NOFLOW", 0, "...", "..."},      // accepted, changes nothing
        {0, "noanything", 0, "...", "..."},
        {0, "FLO", 1, "...", "..."},         // shorter than FLOW
        {0, "FL", 1, "...", "..."},          // below 3 letters
        {0, "FLOWFLOWFLO", 1, "...", "..."}, // above 10 letters
        {0, "DETAILS", 1, "...", "..."},
        {4, "FLOW", 1, "...", "..."},        // no such thread
        {-2, "FLOW", 1, "...", "..."},
    };
    for (const auto &k : cases) {
        Compiler c("");
        ASSERT_NE(c.get(), nullptr);
        EXPECT_EQ(c.setop(k.thread, k.word), k.rc) << k.word;
        EXPECT_EQ(c.bytes(0), k.t0) << k.word;
        EXPECT_EQ(c.bytes(2), k.t2) << k.word;
    }
}

TEST(TraceOption, CompileStateAndEveryThread) {
    Compiler c("");
    ASSERT_NE(c.get(), nullptr);
    EXPECT_EQ(c.setop(1, "PRINTALL"), 0);
    EXPECT_EQ(c.switches(), "..A");  // the compile state follows
    EXPECT_EQ(c.setop(-1, "NOPE"), 0);
    EXPECT_EQ(c.setop(-1, "XYZ"), 1);
    EXPECT_EQ(c.setop(-1, nullptr, 5), 1);
}

TEST(TraceOption, WordsAreInTheObjectTable) {
    Compiler c("");
    ASSERT_NE(c.get(), nullptr);
    EXPECT_EQ(qkcmp_wordavailable(c.get(), QKCMPW_qkcmp_setop), 1);
    EXPECT_EQ(qkcmp_wordavailable(c.get(), QKCMPW_qkcmp_setsysopt), 1);
}

}  // namespace
