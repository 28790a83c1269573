// Installed functions end to end: a client installs run routines through
// the QKCMP words, a program calls them, and the compiled calls hand each
// routine its instance on every worker thread.  Also the entries that
// installation makes (result, parameters, flags) and its edge cases.
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../cg_pdv/pdv_fixture.h"
#include "front/cmprun.h"
#include "front/qkcmpinstw.h"

namespace {

double missing() {
    const uint64_t bits = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

double *num(QKCMP_INST *inst, int n) {
    CMPSYM *s = instf_getarg(inst, n);
    return s ? reinterpret_cast<double *>(cmp_pdvaddr(s, inst->thread, inst->nlag)) : nullptr;
}

// ADDUP(x, ...): the sum of its arguments; an argument of -1 fails the
// call (status 1), one of -3 ends the run (status 3).
int addup(QKCMP_INST *inst) {
    double sum = 0;
    for (int i = 1; i <= instf_numargs(inst); i++) {
        const double v = *num(inst, i);
        if (v == -1) return 1;
        if (v == -3) return 3;
        sum += v;
    }
    *num(inst, 0) = sum;
    return 0;
}

// GREET(name): "Hello, " and the name, through instf_symsetc.
int greet(QKCMP_INST *inst) {
    auto *in = reinterpret_cast<X_STRING *>(cmp_pdvaddr(instf_getarg(inst, 1), inst->thread, inst->nlag));
    std::string text = "Hello, " + std::string(in->data, static_cast<size_t>(in->curlen));
    X_STRING v{};
    v.data = text.data();
    v.curlen = v.maxlen = static_cast<int64_t>(text.size());
    return instf_symsetc(inst, instf_getarg(inst, 0), &v);
}

// CALL TWICE(x): x becomes 2x (an output argument).
int twice(QKCMP_INST *inst) {
    *num(inst, 1) *= 2;
    return 0;
}

// THREADNO(): the calling thread's number.
int threadno(QKCMP_INST *inst) {
    *num(inst, 0) = static_cast<double>(inst->threadnum);
    return 0;
}

std::atomic<int> setups{0};
// A set-up that refuses calls without arguments.
int needsargs(QKCMP_INST *inst) {
    setups++;
    return instf_numargs(inst) == 0 ? 1 : 0;
}

QKCMP_INSTARG numarg(uint8_t flags = 0, uint8_t flags2 = 0) {
    QKCMP_INSTARG a{};
    a.ctype = QKCMP_CT_DOUBLE;
    a.flags = flags;
    a.flags2 = flags2;
    return a;
}

class Installed : public cgp::Compiler {
protected:
    QKCMP_INSTARG one[1] = {numarg()};
    QKCMP_INSTARG outone[1] = {numarg(0, QKCMP_IA2_OUT)};
    QKCMP_INSTARG chararg[1] = {};

    template <class F>
    F word(int w) const {
        return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
    }
    int install(QKCMP_INSTREC &rec) { return word<int (*)(QKCMP *, QKCMP_INSTREC *)>(QKCMPW_installfunc)(cmp, &rec); }
    QKCMP_INSTREC rec(const char *name, QKCMP_INSTRUN run, int nargs, QKCMP_INSTARG *args, int rtype,
                      QKCMP_INSTSETUP setup = nullptr) {
        QKCMP_INSTREC r{};
        r.name = name;
        r.run = run;
        r.setup = setup;
        r.nargs = nargs;
        r.args = args;
        r.result.ctype = rtype;
        return r;
    }
    void installall(int nthreads = 1) {
        start(nthreads);
        chararg[0].ctype = QKCMP_CT_CHAR;
        auto a = rec("ADDUP", addup, 1, one, QKCMP_CT_DOUBLE, needsargs);
        a.flags[1] = QKCMP_IF1_VARARGS;
        auto g = rec("GREET", greet, 1, chararg, QKCMP_CT_CHAR);
        auto t = rec("TWICE", twice, 1, outone, QKCMP_CT_VOID);
        auto n = rec("THREADNO", threadno, 0, nullptr, QKCMP_CT_DOUBLE);
        for (QKCMP_INSTREC *r : {&a, &g, &t, &n}) ASSERT_EQ(install(*r), 0) << r->name;
    }
    bool compile(const std::string &src) {
        if (parse(src) != 0) return false;
        if (word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr) != 0) return false;
        return word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr) == 0;
    }
    int run(CMPRUNREQ *req) { return word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, req); }
    CMPTHREAD *thread(int n) { return word<CMPTHREAD *(*)(QKCMP *, int)>(QKCMPW_qkcmp_getthread)(cmp, n); }
    double value(const char *name, int t = 0) { return *reinterpret_cast<double *>(cmp_pdvaddr(sym(name), thread(t), 0)); }
    std::string text(const char *name) {
        auto *x = reinterpret_cast<X_STRING *>(cmp_pdvaddr(sym(name), thread(0), 0));
        return std::string(x->data, static_cast<size_t>(x->curlen));
    }
    bool logged(const std::string &piece) {
        for (auto &l : log)
            if (l.find(piece) != std::string::npos) return true;
        return false;
    }
    CMPFUNC *entry(const char *name) { return cmpfun_find(name, static_cast<int64_t>(std::strlen(name)), ctx()); }
};

TEST_F(Installed, ProgramCallsTheRunRoutines) {
    installall();
    setups = 0;
    ASSERT_TRUE(compile("length s $ 20; x = 5;\n"
                        "y = addup(1, 2, x) * 2;\n"
                        "s = greet('Ann');\n"
                        "call twice(x);\n"
                        "z = addup(y, threadno());\n"));
    EXPECT_EQ(setups, 2);  // once per call site, at parse
    CMPRUNREQ req{};
    EXPECT_EQ(run(&req), 0);
    EXPECT_EQ(req.errors, 0);
    EXPECT_EQ(value("y"), 16);
    EXPECT_EQ(text("s"), "Hello, Ann          ");
    EXPECT_EQ(value("x"), 10);
    EXPECT_EQ(value("z"), 16);
}

// Installed calls inside a FUNCTION body and inside a lag-free DO loop read
// their operands from the caller's own variables.
TEST_F(Installed, CalledFromAFunctionBody) {
    installall();
    ASSERT_TRUE(compile("function f(a);\n"
                        "  b = a + 1;\n"
                        "  call twice(b);\n"
                        "  return(addup(a, b));\n"
                        "endsub;\n"
                        "y = 0; do i = 1 to 3; y = y + f(i); end;\n"));
    CMPRUNREQ req{};
    EXPECT_EQ(run(&req), 0);
    // f(i) = i + 2(i + 1): 5 + 8 + 11
    EXPECT_EQ(value("y"), 24);
}

// A failing routine: the error names the function, the result is missing
// and the program goes on; status 3 ends the run there.
TEST_F(Installed, FailingCalls) {
    installall();
    ASSERT_TRUE(compile("y = addup(-1); z = 1; w = addup(-3); v = 1;"));
    CMPRUNREQ req{};
    run(&req);
    EXPECT_EQ(req.errors, 2);
    EXPECT_TRUE(logged("ERROR: Error reported in function 'ADDUP' in statement number 1"));
    EXPECT_TRUE(std::isnan(value("y")));
    EXPECT_EQ(value("z"), 1);
    EXPECT_TRUE(std::isnan(value("v")));
}

TEST_F(Installed, SetupRefusesACall) {
    installall();
    EXPECT_FALSE(compile("y = addup();"));
}

// Every thread gets its own instance: THREADNO answers each thread's own
// number while four threads run at once.
TEST_F(Installed, FourThreads) {
    installall(4);
    ASSERT_TRUE(compile("y = addup(threadno(), 100);"));
    // The symbol is looked up before the threads start: a lookup uses the
    // compiler's own buffers, which belong to the compiling thread.
    CMPSYM *y = sym("y");
    ASSERT_NE(y, nullptr);
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; t++)
        workers.emplace_back([&, t] {
            for (int r = 0; r < 20; r++) {
                CMPRUNREQ req{};
                req.thread = t;
                if (run(&req) != 0 || req.errors != 0 ||
                    *reinterpret_cast<double *>(cmp_pdvaddr(y, thread(t), 0)) != 100 + t)
                    bad++;
            }
        });
    for (auto &w : workers) w.join();
    EXPECT_EQ(bad, 0);
}

TEST_F(Installed, Entries) {
    start();
    // C type void with the result flag makes a function; without, a CALL
    // routine.
    QKCMP_INSTARG args[3] = {numarg(QKCMP_IA_VECTOR | QKCMP_IA_MATRIX), numarg(QKCMP_IA_MATRIX),
                             numarg(0, QKCMP_IA2_OUT)};
    auto f = rec("VF", addup, 3, args, QKCMP_CT_VOID);
    f.result.flags = QKCMP_IA_RESULT;
    auto c = rec("VC", addup, 0, nullptr, QKCMP_CT_VOID);
    auto s = rec("CF", greet, 0, nullptr, QKCMP_CT_CHARPTR);
    for (QKCMP_INSTREC *r : {&f, &c, &s}) ASSERT_EQ(install(*r), 0);
    CMPFUNC *vf = entry("vf");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(vf->flags2 & (CMPFN_F2_INSTALLED | CMPFN_F2_COMPLETE), CMPFN_F2_INSTALLED | CMPFN_F2_COMPLETE);
    ASSERT_NE(vf->result, nullptr);
    EXPECT_EQ(vf->result->type, 'n');
    ASSERT_EQ(vf->params.count, 3);
    auto *p0 = static_cast<CMPSYM *>(vf->params.items[0]);
    auto *p1 = static_cast<CMPSYM *>(vf->params.items[1]);
    auto *p2 = static_cast<CMPSYM *>(vf->params.items[2]);
    EXPECT_EQ(p0->kind, 'm');
    EXPECT_EQ(static_cast<CMPMAT *>(p0->value)->ndim, 1);  // the vector mark wins
    EXPECT_EQ(static_cast<CMPMAT *>(p1->value)->ndim, 2);
    EXPECT_EQ(p2->kind, 'v');
    EXPECT_TRUE(p2->flag3 & SYM_F3_OUTARGS);
    EXPECT_NE(vf->insttemplate, nullptr);
    CMPFUNC *vc = entry("VC");
    EXPECT_EQ(vc->result, nullptr);
    EXPECT_TRUE(vc->flags1 & CMPFN_F1_NORETURN);
    CMPFUNC *cf = entry("CF");
    EXPECT_EQ(cf->result->type, 'c');
    EXPECT_EQ(cf->rlen, 64);
}

// A second installation of a name keeps the first one's routines and user
// word; only the instance template is new.
TEST_F(Installed, InstallingTwiceKeepsTheFirst) {
    start();
    int u1 = 1, u2 = 2;
    auto a = rec("TWIN", addup, 1, one, QKCMP_CT_DOUBLE);
    a.user = &u1;
    ASSERT_EQ(install(a), 0);
    void *first = entry("TWIN")->insttemplate;
    auto b = rec("TWIN", greet, 0, nullptr, QKCMP_CT_CHAR);
    b.user = &u2;
    ASSERT_EQ(install(b), 0);
    CMPFUNC *f = entry("TWIN");
    EXPECT_EQ(f->run, reinterpret_cast<void *>(addup));
    EXPECT_EQ(f->user, &u1);
    EXPECT_EQ(f->params.count, 1);
    EXPECT_NE(f->insttemplate, first);
}

// A user function outside a package is taken over; one of a package is
// hidden by a new entry and keeps its own.
TEST_F(Installed, TakesOverOrHidesUserFunctions) {
    start();
    CMPFUNC *plain = cmpfund("PLAIN", 1, ctx(), nullptr);
    CMPFUNC *pkg = cmpfund("INPKG", 1, ctx(), "LIB");
    ASSERT_TRUE(plain && pkg);
    auto a = rec("PLAIN", addup, 1, one, QKCMP_CT_DOUBLE);
    auto b = rec("INPKG", addup, 1, one, QKCMP_CT_DOUBLE);
    ASSERT_EQ(install(a), 0);
    ASSERT_EQ(install(b), 0);
    EXPECT_EQ(entry("PLAIN"), plain);
    EXPECT_TRUE(plain->flags2 & CMPFN_F2_INSTALLED);
    CMPFUNC *now = entry("INPKG");
    EXPECT_NE(now, pkg);
    EXPECT_TRUE(now->flags2 & CMPFN_F2_INSTALLED);
    EXPECT_FALSE(pkg->flags2 & CMPFN_F2_INSTALLED);
    EXPECT_EQ(entry("LIB.INPKG"), pkg);
}

TEST_F(Installed, OutputFunctionGetsItsNameAndTheRecordBack) {
    start();
    auto a = rec("MYOUT", addup, 1, one, QKCMP_CT_DOUBLE);
    a.flags[0] = QKCMP_IF0_COPIED;
    a.spare = 7;
    ASSERT_EQ(word<int (*)(QKCMP *, QKCMP_INSTREC *)>(QKCMPW_install_outputfunc)(cmp, &a), 0);
    EXPECT_STREQ(a.name, "MYOUT");
    EXPECT_EQ(a.result.ctype, QKCMP_CT_DOUBLE);
    EXPECT_EQ(a.flags[0], QKCMP_IF0_COPIED);
    EXPECT_EQ(a.spare, 7);
    CMPFUNC *f = entry("_OUTPUT_");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->flags1 & CMPFN_F1_COPIED);
    EXPECT_EQ(entry("MYOUT"), nullptr);
}

// OUTPUT statements hand their thread to the installed output function,
// once per executed statement, with the program's variables in reach;
// without one a program's OUTPUT is noted and does nothing.
std::vector<double> outputs;
CMPSYM *outputx = nullptr;
int takeoutput(QKCMP_INST *inst) {
    outputs.push_back(*reinterpret_cast<double *>(cmp_pdvaddr(outputx, inst->thread, inst->nlag)));
    return 0;
}
const char kOutputProgram[] = "x = 0;\n"
                              "do i = 1 to 3; x = i * 10; output; end;\n"
                              "if x > 100 then output;\n";

TEST_F(Installed, OutputStatementsCallTheInstalledOutputFunction) {
    start();
    auto a = rec("MYOUT", takeoutput, 0, nullptr, QKCMP_CT_VOID);
    ASSERT_EQ(word<int (*)(QKCMP *, QKCMP_INSTREC *)>(QKCMPW_install_outputfunc)(cmp, &a), 0);
    ASSERT_TRUE(compile(kOutputProgram));
    outputx = sym("x");
    outputs.clear();
    for (int round = 0; round < 2; round++) {
        CMPRUNREQ req{};
        EXPECT_EQ(run(&req), 0);
        EXPECT_EQ(req.errors, 0);
    }
    EXPECT_EQ(outputs, (std::vector<double>{10, 20, 30, 10, 20, 30}));
    EXPECT_FALSE(logged("OUTPUT"));
}

TEST_F(Installed, WithoutAnOutputFunctionOutputIsNotedAndDoesNothing) {
    start();
    ASSERT_TRUE(compile(kOutputProgram));
    EXPECT_TRUE(logged("Operation OUTPUT ignored during code generation"));
    CMPRUNREQ req{};
    EXPECT_EQ(run(&req), 0);
    EXPECT_EQ(value("x"), 30);
}

TEST_F(Installed, Accessors) {
    start();
    auto a = rec("ACC", addup, 1, one, QKCMP_CT_DOUBLE);
    ASSERT_EQ(install(a), 0);
    CMPFUNC *f = entry("ACC");
    // An operation with two arguments and the word after them.
    auto *op = static_cast<CMPOP *>(calloc(1, sizeof(CMPOP) + 3 * sizeof(CMPSYM *)));
    op->nargs = 2;
    op->nslots = 3;
    CMPSYM r{}, x{}, y{};
    op->slot[0] = &r;
    op->slot[1] = &x;
    op->slot[2] = &y;
    QKCMP_INST inst{};
    inst.op = op;
    inst.function = f;
    EXPECT_EQ(instf_numargs(&inst), 2);
    EXPECT_EQ(instf_getarg(&inst, 0), &r);
    EXPECT_EQ(instf_getarg(&inst, 2), &y);  // the count itself is the last argument
    EXPECT_EQ(instf_getarg(&inst, 3), nullptr);
    EXPECT_EQ(instf_getarg(&inst, -1), nullptr);
    int word = 0;
    instf_setuserarg(&inst, &word);
    EXPECT_EQ(instf_getuserarg(&inst), &word);
    CMPSTRDESC d{};
    EXPECT_EQ(instf_getfuncname(&inst, &d), 0);
    EXPECT_EQ(std::string(d.text, static_cast<size_t>(d.len)), "ACC");
    EXPECT_EQ(instf_getfuncname(&inst, nullptr), 1);
    QKCMP_INST none{};
    EXPECT_EQ(instf_getfuncname(&none, &d), 1);
    EXPECT_EQ(instf_numargs(nullptr), 0);
    free(op);
}

TEST_F(Installed, BadRecordsAreRefused) {
    start();
    auto noname = rec("", addup, 0, nullptr, QKCMP_CT_DOUBLE);
    auto noargs = rec("NOARGS", addup, 2, nullptr, QKCMP_CT_DOUBLE);
    EXPECT_EQ(install(noname), 1);
    EXPECT_EQ(install(noargs), 1);
    EXPECT_EQ(word<int (*)(QKCMP *, QKCMP_INSTREC *)>(QKCMPW_installfunc)(cmp, nullptr), 1);
    // A method whose full name "type:method" is over the limit: refused.
    auto m = rec("FIND", addup, 0, nullptr, QKCMP_CT_DOUBLE);
    const std::string longtype(256, 't');
    void *type = word<void *(*)(QKCMP *, const char *, void *, void *, void *)>(QKCMPW_qkcmp_objdef)(
        cmp, longtype.c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(word<int (*)(QKCMP *, void *, QKCMP_INSTREC *)>(QKCMPW_installobjfunc)(cmp, type, &m), 1);
}

}  // namespace
