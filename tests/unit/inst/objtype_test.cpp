// Object types a client registers through the QKCMP words: a program
// declares variables of the type and calls their methods on every worker
// thread; members, copies, DESTROY, the registry's refusals and the
// accessors.  The type here is a counter whose native object holds a sum.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../cg_pdv/pdv_fixture.h"
#include "front/cmprun.h"
#include "front/qkcmpinstw.h"
#include "front/qkcmpobjw.h"

namespace {

struct Counter {
    double sum;
};

int destroyed = 0;
// The constructor fails on the thread its context names (-1: never).
int makeCounter(void *ctorctx, CMPOBJECT *inst, CMPOBJPARMS *) {
    if (inst->thread == static_cast<int>(reinterpret_cast<intptr_t>(ctorctx))) return 3000;
    inst->data = new Counter{0};
    return 0;
}
void dropCounter(CMPOBJECT *inst) {
    delete static_cast<Counter *>(inst->data);
    destroyed++;
}

double *num(QKCMP_INST *inst, int n) {
    return reinterpret_cast<double *>(cmp_pdvaddr(instf_getarg(inst, n), inst->thread, inst->nlag));
}

// c.BUMP(x): adds x, plus 100 times the thread number, to the sum and answers it.
int bump(QKCMP_INST *inst) {
    auto *c = static_cast<Counter *>(static_cast<CMPOBJECT *>(inst->object)->data);
    c->sum += *num(inst, 1) + 100.0 * static_cast<double>(inst->threadnum);
    *num(inst, 0) = c->sum;
    return 0;
}

class ObjectTypes : public cgp::Compiler {
protected:
    QKCMP_INSTARG one[1] = {};
    CMPOBJTYPE *counter = nullptr;

    CMPOBJTYPE *define(const char *name, intptr_t failon = -1) {
        return qkcmp_objdef(cmp, name, makeCounter, dropCounter, reinterpret_cast<void *>(failon));
    }
    void install(int nthreads = 1, intptr_t failon = -1) {
        start(nthreads);
        destroyed = 0;
        counter = define("counter", failon);
        ASSERT_NE(counter, nullptr);
        CMPSTRDESC names[3] = {{0, 5, const_cast<char *>("total")}, {0, 5, const_cast<char *>("label")},
                               {0, 5, const_cast<char *>("total")}};
        CMPOBJMEMTYPE descs[3] = {};
        descs[0].ctype = 2;
        descs[1].ctype = CMPOBJ_MT_CHAR;
        descs[2].ctype = 2;
        const int64_t sizes[3] = {0, 12, 0};
        ASSERT_EQ(qkcmp_objaddmvar(cmp, counter, names, descs, sizes, 3), 0);
        one[0].ctype = QKCMP_CT_DOUBLE;
        QKCMP_INSTREC r{};
        r.name = "BUMP";
        r.run = bump;
        r.nargs = 1;
        r.args = one;
        r.result.ctype = QKCMP_CT_DOUBLE;
        ASSERT_EQ(installobjfunc(cmp, counter, &r), 0);
    }
    template <class F>
    F word(int w) const {
        return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
    }
    bool compile(const std::string &src) {
        if (parse(src) != 0) return false;
        if (word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr) != 0) return false;
        return word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr) == 0;
    }
    int run(CMPRUNREQ *req) { return word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, req); }
    CMPTHREAD *thread(int n) { return word<CMPTHREAD *(*)(QKCMP *, int)>(QKCMPW_qkcmp_getthread)(cmp, n); }
    double value(const char *name, int t = 0) { return *reinterpret_cast<double *>(cmp_pdvaddr(sym(name), thread(t), 0)); }
    bool logged(const std::string &piece) {
        for (auto &l : log)
            if (l.find(piece) != std::string::npos) return true;
        return false;
    }
    // A character variable's text without trailing blanks.
    std::string text(const char *name, int t = 0) {
        auto *x = reinterpret_cast<X_STRING *>(cmp_pdvaddr(sym(name), thread(t), 0));
        if (!x || !x->data) return "<none>";
        std::string v(x->data, static_cast<size_t>(x->curlen));
        return v.erase(v.find_last_not_of(' ') + 1);
    }
    CMPOBJECT *instance(const char *var, int t = 0) { return qkcmp_getobjptr(cmp, sym(var), t); }
};

// Methods act on the calling thread's own native object; after DESTROY a
// call reports that the object is gone and counts as an error of the run.
TEST_F(ObjectTypes, ProgramCallsMethodsOnEachThread) {
    install(4);
    ASSERT_TRUE(compile("declare object c(counter);\n"
                        "a = c.bump(2); b = c.bump(3);\n"
                        "call c.destroy();\n"
                        "d = c.bump(1); e = 1;\n"));
    for (int t = 0; t < 4; t++) {
        CMPRUNREQ req{};
        req.thread = t;
        run(&req);
        EXPECT_EQ(req.errors, 1) << t;
        EXPECT_EQ(value("a", t), 2 + 100 * t);
        EXPECT_EQ(value("b", t), 5 + 200 * t);
        EXPECT_TRUE(std::isnan(value("d", t)));
        EXPECT_EQ(value("e", t), 1);
    }
    EXPECT_EQ(destroyed, 4);
    EXPECT_TRUE(logged("No OBJECT c exists, OBJECT function counter:BUMP cannot be called."));
}

// The parse-time refusals of declarations and method calls.
TEST_F(ObjectTypes, DeclarationsAndCallsRefused) {
    const struct {
        const char *src, *message;
    } cases[] = {
        {"declare object c(nosuch);", "Object type 'nosuch' not found for object creation."},
        {"declare object c(counter); x = c.nosuch(1);", "OBJECT c does not support function NOSUCH."},
        {"declare object c(counter); declare object c(other);",
         "The symbol c is already defined as a counter object, but you are attempting to redefine it as a "
         "other object."},
        {"x = 1; declare object x(counter);",
         "The symbol x is already defined as numeric type, but you are attempting to redefine it as object type."},
    };
    // An object name that fits, whose members' names would not.
    const std::string longobj = "declare object " + std::string(250, 'o') + "(counter);";
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto &k : cases) all.emplace_back(k.src, k.message);
    all.emplace_back(longobj, "The object member name is 256 bytes long; at most 255 bytes are allowed.");
    for (const auto &[src, message] : all) {
        install();
        ASSERT_NE(define("other"), nullptr);
        log.clear();
        EXPECT_FALSE(compile(src)) << src;
        EXPECT_TRUE(logged(message)) << src << "\n" << logText();
        TearDown();
    }
}

// A constructor failing on thread 2 of 4 leaves no instance of any thread.
TEST_F(ObjectTypes, ConstructorFailureLeavesNothing) {
    install(4, 2);
    EXPECT_FALSE(compile("declare object c(counter); x = 1;"));
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(instance("c"), nullptr);
}

TEST_F(ObjectTypes, Registry) {
    install();
    // A second registration is refused and the first stays.
    EXPECT_EQ(define("COUNTER"), nullptr);
    EXPECT_TRUE(logged("OBJECT COUNTER is already defined."));
    CMPSTRDESC n{0, 7, const_cast<char *>("Counter")};
    EXPECT_EQ(cmpobjtype_find(ctx(), &n), counter);
    // Names over the limits are refused, never cut.
    const std::string longname(300, 't');
    EXPECT_EQ(define(longname.c_str()), nullptr);
    EXPECT_TRUE(logged("The object type name is 300 bytes long; at most 256 bytes are allowed."));
    CMPSTRDESC longmember{0, 260, const_cast<char *>(longname.c_str())};
    CMPOBJMEMTYPE d{};
    d.ctype = 2;
    EXPECT_EQ(qkcmp_objaddmvar(cmp, counter, &longmember, &d, nullptr, 1), 1);
    // The duplicate member left an empty slot that creation skips.
    ASSERT_TRUE(compile("declare object c(counter); declare object c(counter); c.total = 4;"));
    EXPECT_EQ(counter->nmembers, 4);
    CMPOBJECT *o = instance("c");
    ASSERT_NE(o, nullptr);
    CMPSTRDESC total{0, 5, const_cast<char *>("TOTAL")}, label{0, 5, const_cast<char *>("label")};
    EXPECT_EQ(qkcmp_objgetmvar(cmp, o, &total), sym("c.total"));
    ASSERT_NE(qkcmp_objgetmvar(cmp, o, &label), nullptr);
    EXPECT_EQ(qkcmp_objgetmvar(cmp, o, &label)->size, 12);
    CMPSTRDESC tn{}, on{};
    qkcmp_getobjtype(cmp, o, &tn);
    qkcmp_getobjname(cmp, o, &on);
    EXPECT_EQ(std::string(tn.text, tn.len), "counter");
    EXPECT_EQ(std::string(on.text, on.len), "c");
}

// A copy shares the source's native object: freeing one variable keeps it
// for the other; it goes with the last reference.
TEST_F(ObjectTypes, CopiesShareTheNativeObject) {
    install();
    ASSERT_NE(define("other"), nullptr);
    ASSERT_TRUE(compile("declare object a(counter); declare object b(counter); declare object z(other);\n"
                        "a.total = 7; x = a.bump(5);\n"));
    CMPRUNREQ req{};
    ASSERT_EQ(run(&req), 0);
    CMPTHREAD *t = thread(0);
    EXPECT_EQ(cmpobj_copy(sym("a"), sym("z"), t), 1);
    EXPECT_EQ(cmpobj_copy(sym("a"), sym("a"), t), 0);
    ASSERT_EQ(cmpobj_copy(sym("a"), sym("b"), t), 0);
    EXPECT_EQ(destroyed, 1);  // b's own object went
    EXPECT_EQ(value("b.total"), 7);
    EXPECT_EQ(qkcmp_getobjinst(cmp, instance("b"), 0), qkcmp_getobjinst(cmp, instance("a"), 0));
    cmpobj_free(ctx(), sym("a"));
    EXPECT_EQ(destroyed, 1);
    ASSERT_NE(instance("b")->data, nullptr);
    EXPECT_EQ(static_cast<Counter *>(instance("b")->data)->sum, 5);
    cmpobj_free(ctx(), sym("b"));
    EXPECT_EQ(destroyed, 2);
    // The walk over the remaining objects of a type.
    CMPOBJINST *cursor = nullptr;
    EXPECT_EQ(qkcmp_getnextobj(cmp, &cursor, "COUNTER", 7), nullptr);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(qkcmp_getnextobj(cmp, &cursor, "other", 5), instance("z"));
    EXPECT_EQ(qkcmp_getnextobj(cmp, &cursor, nullptr, 0), nullptr);
}

// Construction arguments: the constants after the type name reach every
// thread's constructor; a declaration without them passes none.
std::vector<std::string> seenArgs;
int seenCalls = 0;
int recordArgs(void *, CMPOBJECT *inst, CMPOBJPARMS *parms) {
    seenCalls++;
    if (parms && inst->thread == 0)
        for (int i = 0; i < parms->nargs; i++) {
            CMPSYM *a = parms->args[i];
            if (a->type == 'c') {
                auto *x = static_cast<X_STRING *>(a->value);
                seenArgs.emplace_back(x->data, static_cast<size_t>(x->curlen));
            } else {
                seenArgs.push_back(std::to_string(*static_cast<double *>(a->value)));
            }
        }
    inst->data = new Counter{0};
    return 0;
}

TEST_F(ObjectTypes, ConstructionArgumentsReachTheConstructor) {
    start(2);
    destroyed = 0;
    seenArgs.clear();
    seenCalls = 0;
    ASSERT_NE(qkcmp_objdef(cmp, "module", recordArgs, dropCounter, nullptr), nullptr);
    ASSERT_TRUE(compile("declare object m(module('mine', 3));\ndeclare object n(module);\nx = 1;\n"));
    EXPECT_EQ(seenCalls, 4);
    EXPECT_EQ(seenArgs, (std::vector<std::string>{"mine", "3.000000"}));
}

// Array members: numeric and character, one and two dimensions, one
// array per thread; each is a dynamic array DYNAMIC_ARRAY can resize.
class ArrayMembers : public ObjectTypes {
protected:
    void installArrays(int nthreads) {
        start(nthreads);
        destroyed = 0;
        counter = define("holder");
        ASSERT_NE(counter, nullptr);
        CMPSTRDESC names[4] = {{0, 4, const_cast<char *>("vals")}, {0, 4, const_cast<char *>("grid")},
                               {0, 4, const_cast<char *>("tags")}, {0, 4, const_cast<char *>("wide")}};
        CMPOBJMEMTYPE descs[4] = {};
        descs[0].ctype = 2;
        descs[0].flags = CMPOBJ_MF_ARRAY1;
        descs[0].dim1 = 3;
        descs[1].ctype = 2;
        descs[1].flags = CMPOBJ_MF_ARRAY2;
        descs[1].dim1 = 2;
        descs[1].dim2 = 3;
        descs[2].ctype = CMPOBJ_MT_CHAR;
        descs[2].flags = CMPOBJ_MF_ARRAY1;
        descs[2].dim1 = 2;
        descs[3].ctype = 2;
        descs[3].flags = CMPOBJ_MF_ARRAY2;
        descs[3].dim1 = 4;
        const int64_t sizes[4] = {0, 0, 4, 0};
        ASSERT_EQ(qkcmp_objaddmvar(cmp, counter, names, descs, sizes, 4), 0);
    }
};

// Every thread has its own elements; they keep their values from run to
// run, as scalar members do; untouched elements are missing or blank.
TEST_F(ArrayMembers, ProgramUsesThemOnEachThread) {
    installArrays(2);
    ASSERT_TRUE(compile("declare object c(holder);\n"
                        "c.vals[1] = 1; c.vals[3] = 3; c.grid[2,3] = 23 + 100 * _threadid_;\n"
                        "c.tags[1] = 'abcdefg';\n"
                        "if c.grid[1,1] = . then c.grid[1,1] = 0; c.grid[1,1] = c.grid[1,1] + 1;\n"
                        "n = dim(c.vals); r = dim(c.grid, 1); k = dim(c.grid, 2); w = dim(c.wide);\n"
                        "v = c.vals[1] + c.vals[3]; g = c.grid[2,3]; miss = c.vals[2]; runs = c.grid[1,1];\n"
                        "length t1 $ 8 t2 $ 8; t1 = c.tags[1]; t2 = c.tags[2];\n"))
        << logText();
    for (int t = 0; t < 2; t++) {
        for (int r = 1; r <= 2; r++) {
            CMPRUNREQ req{};
            req.thread = t;
            EXPECT_EQ(run(&req), 0) << logText();
            EXPECT_EQ(value("runs", t), r);
        }
        EXPECT_EQ(value("n", t), 3);
        EXPECT_EQ(value("r", t), 2);
        EXPECT_EQ(value("k", t), 3);
        EXPECT_EQ(value("w", t), 4);
        EXPECT_EQ(value("v", t), 4);
        EXPECT_EQ(value("g", t), 23 + 100 * (t + 1));  // _threadid_ counts from 1
        EXPECT_TRUE(std::isnan(value("miss", t)));
        EXPECT_EQ(text("t1", t), "abcd");
        EXPECT_EQ(text("t2", t), "");
    }
}

// DYNAMIC_ARRAY resizes a member on its thread; a copy gives the numeric
// arrays the source's shape and elements, the character array the
// source's texts up to its own count.
TEST_F(ArrayMembers, ResizedAndCopied) {
    installArrays(1);
    ASSERT_TRUE(compile("declare object a(holder); declare object b(holder);\n"
                        "call dynamic_array(a.vals, 5); a.vals[5] = 55; n = dim(a.vals);\n"
                        "call dynamic_array(a.grid, 3, 4); a.grid[3,4] = 34;\n"
                        "call dynamic_array(a.tags, 1); a.tags[1] = 'one';\n"
                        "b.tags[1] = 'zz'; b.tags[2] = 'yy'; b.vals[1] = 9;\n"))
        << logText();
    CMPRUNREQ req{};
    ASSERT_EQ(run(&req), 0) << logText();
    EXPECT_EQ(value("n"), 5);
    CMPTHREAD *t = thread(0);
    ASSERT_EQ(cmpobj_copy(sym("a"), sym("b"), t), 0);
    CMPMAT *vals = cmp_pdvmtrx(sym("b.vals"), t, 0), *grid = cmp_pdvmtrx(sym("b.grid"), t, 0);
    CMPMAT *tags = cmp_pdvmtrx(sym("b.tags"), t, 0);
    ASSERT_TRUE(vals && grid && tags);
    ASSERT_EQ(vals->n, 5u);
    EXPECT_EQ(vals->a[4], 55);
    EXPECT_TRUE(std::isnan(vals->a[0]));
    ASSERT_EQ(grid->ndim, 2);
    EXPECT_EQ(grid->dim[0], 3u);
    EXPECT_EQ(grid->dim[1], 4u);
    EXPECT_EQ(grid->a[11], 34);
    ASSERT_EQ(tags->n, 2u);
    auto *x = reinterpret_cast<X_STRING *>(tags->a);
    EXPECT_EQ(std::string(x[0].data, static_cast<size_t>(x[0].curlen)), "one ");
    EXPECT_EQ(std::string(x[1].data, static_cast<size_t>(x[1].curlen)), "    ");
}

// Counts that no array may have are refused when the member is added; an
// array too large for memory fails the compile, never the process.
TEST_F(ArrayMembers, DimensionsRefused) {
    const struct {
        uint8_t flags;
        int32_t dim1, dim2;
    } refused[] = {{CMPOBJ_MF_ARRAY1, -1, 0}, {CMPOBJ_MF_ARRAY2, 3, -2}, {CMPOBJ_MF_ARRAY2, 2147483647, 2147483647}};
    for (const auto &k : refused) {
        installArrays(1);
        log.clear();
        CMPSTRDESC name{0, 3, const_cast<char *>("bad")};
        CMPOBJMEMTYPE d{};
        d.ctype = 2;
        d.flags = k.flags;
        d.dim1 = k.dim1;
        d.dim2 = k.dim2;
        EXPECT_EQ(qkcmp_objaddmvar(cmp, counter, &name, &d, nullptr, 1), 1) << k.dim1 << " " << k.dim2;
        EXPECT_TRUE(logged("The dimensions specification for the array bad produces more than")) << logText();
        TearDown();
    }
    installArrays(1);
    CMPSTRDESC name{0, 4, const_cast<char *>("huge")};
    CMPOBJMEMTYPE d{};
    d.ctype = 2;
    d.flags = CMPOBJ_MF_ARRAY2;
    d.dim1 = 2000000000;
    d.dim2 = 1000000;
    ASSERT_EQ(qkcmp_objaddmvar(cmp, counter, &name, &d, nullptr, 1), 0);
    EXPECT_FALSE(compile("declare object c(holder); x = c.huge[1,1];"));
    EXPECT_TRUE(logged("Not enough memory to setup PDVs for code generation.")) << logText();
}

// Words 174 and 175: a client makes an object variable of a registered
// type (one instance a thread) and frees it with its native objects.
TEST_F(ObjectTypes, WordsMakeAndFreeAVariable) {
    install(2);
    CMPSTRDESC objname{0, 1, const_cast<char *>("k")}, typname{0, 7, const_cast<char *>("COUNTER")};
    auto create = word<CMPSYM *(*)(QKCMP *, const CMPSTRDESC *, const CMPSTRDESC *, CMPOBJPARMS *)>(
        QKCMPW_qkcmp_objcreate);
    auto release = word<void (*)(QKCMP *, CMPSYM *)>(QKCMPW_qkcmp_objfree);
    CMPSYM *k = create(cmp, &objname, &typname, nullptr);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(qkcmp_getobjptr(cmp, k, 0), nullptr);
    ASSERT_NE(qkcmp_getobjptr(cmp, k, 1), nullptr);
    EXPECT_NE(qkcmp_getobjptr(cmp, k, 0)->data, qkcmp_getobjptr(cmp, k, 1)->data);
    release(cmp, k);
    EXPECT_EQ(destroyed, 2);
    CMPSTRDESC unknown{0, 4, const_cast<char *>("none")};
    EXPECT_EQ(create(cmp, &objname, &unknown, nullptr), nullptr);
}

// An installed function's OBJECT argument of a named type: anything but an
// OBJECT is refused, and an OBJECT of another type is refused naming the
// type asked for.
TEST_F(ObjectTypes, ObjectArgumentsOfAnInstalledFunction) {
    struct Case {
        const char *src;
        const char *error;  // null: compiles
    } cases[] = {
        {"declare object c(counter); x = take(c);", nullptr},
        {"x = take(5);", "Argument number 1 to the TAKE function must be an OBJECT."},
        {"declare dictionary d; x = take(d);", "Argument number 1 to the TAKE function must be an OBJECT."},
        {"declare object g(gauge); x = take(g);", "Argument number 1 to the TAKE function must be an OBJECT of type counter."},
    };
    for (const Case &c : cases) {
        install();
        ASSERT_NE(define("gauge"), nullptr);
        CMPSTRDESC want{0, 7, const_cast<char *>("counter")};
        QKCMP_INSTARG arg{};
        arg.ctype = QKCMP_CT_OBJECT;
        arg.objtypename = &want;
        QKCMP_INSTREC r{};
        r.name = "TAKE";
        r.run = bump;
        r.nargs = 1;
        r.args = &arg;
        r.result.ctype = QKCMP_CT_DOUBLE;
        ASSERT_EQ(word<int (*)(QKCMP *, QKCMP_INSTREC *)>(QKCMPW_installfunc)(cmp, &r), 0);
        log.clear();
        EXPECT_EQ(compile(c.src), c.error == nullptr) << c.src;
        if (c.error) {
            EXPECT_TRUE(logged(c.error)) << c.src;
        }
        TearDown();
    }
}

// "object.method" names a Python method only for an object whose type is
// named exactly "python" (case kept).  The instances here take that name
// for the test: the type's native objects play no part in the answer.
TEST_F(ObjectTypes, PythonMethodNamesAreThoseOfPythonObjects) {
    install();
    ASSERT_TRUE(compile("declare object a(counter); declare object py(counter); declare object up(counter);\n"
                        "x = 1;\n"));
    CMPOBJTYPE python{}, upper{};
    std::strcpy(python.name, "python");
    python.namelen = 6;
    std::strcpy(upper.name, "PYTHON");
    upper.namelen = 6;
    CMPOBJTYPE *own = instance("py")->type;
    instance("py")->type = &python;
    instance("up")->type = &upper;
    struct Case {
        const char *name;
        const char *method;  // null: not a Python method
    };
    const Case cases[] = {
        {"py.call", "call"}, {"PY.Results", "Results"}, {"py.", ""},      {"a.bump", nullptr},
        {"up.call", nullptr}, {"x.call", nullptr},      {"nosuch.call", nullptr}, {"call", nullptr},
        {".call", nullptr},
    };
    for (const Case &c : cases) {
        const char *method = nullptr;
        int64_t mlen = -1;
        CMPSYM *s = cmpobj_isPyfunc(ctx(), c.name, &method, &mlen);
        if (!c.method) {
            EXPECT_EQ(s, nullptr) << c.name;
            EXPECT_EQ(method, nullptr) << c.name;
            continue;
        }
        EXPECT_EQ(s, sym("py")) << c.name;
        ASSERT_NE(method, nullptr) << c.name;
        EXPECT_EQ(std::string(method, static_cast<size_t>(mlen)), c.method);
    }
    EXPECT_EQ(cmpobj_isPyfunc(ctx(), "py.call", nullptr, nullptr), sym("py"));
    EXPECT_EQ(cmpobj_isPyfunc(nullptr, "py.call", nullptr, nullptr), nullptr);
    instance("py")->type = own;
    instance("up")->type = own;
}

}  // namespace
