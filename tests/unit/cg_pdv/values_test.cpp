// A client of the QKCMP value words: values of a compiled program on two
// threads, matrices, arrays defined element by element, user pointers, and
// the per-thread data-set registrations.
#include <cmath>
#include <cstring>

#include "front/cmprun.h"
#include "pdv_fixture.h"

namespace {

class Values : public cgp::Compiler {
protected:
    template <class F>
    F word(int w) const {
        return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
    }
    CMPTHREAD *thread(int t) { return word<CMPTHREAD *(*)(QKCMP *, int)>(QKCMPW_qkcmp_getthread)(cmp, t); }
    using Get = void *(*)(QKCMP *, CMPSYM *, CMPTHREAD *, int);
    using Elem = void *(*)(CMPARRAY *, int64_t, CMPTHREAD *, int);

    // Compiles and runs the program once on each of two threads.
    void runprogram(const char *text) {
        start(2);
        compileandrun(text);
    }
    // The same in the compiler started already.
    void compileandrun(const char *text) {
        ASSERT_EQ(parse(text), 0);
        ASSERT_EQ(word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr), 0);
        ASSERT_EQ(word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr), 0);
        for (int t = 0; t < 2; t++) {
            CMPRUNREQ req{};
            req.thread = t;
            ASSERT_EQ(word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, &req), 0);
        }
    }
};

TEST_F(Values, EachThreadsValues) {
    runprogram("length c $ 5; array a[2] a1 a2; x = 3 * _threadid_; c = 'ab'; a1 = x; a2 = x + 1;");
    auto getn = word<Get>(QKCMPW_qkcmp_symgetn);
    auto getc = word<Get>(QKCMPW_qkcmp_symgetc);
    auto geta = word<Get>(QKCMPW_qkcmp_symgeta);
    auto getm = word<Get>(QKCMPW_qkcmp_symgetm);
    auto elemn = word<Elem>(QKCMPW_qkcmp_arrgetelemn);
    auto elemc = word<Elem>(QKCMPW_qkcmp_arrgetelemc);
    for (int t = 0; t < 2; t++) {
        SCOPED_TRACE(t);
        CMPTHREAD *th = thread(t);
        ASSERT_NE(th, nullptr);
        EXPECT_EQ(*static_cast<double *>(getn(cmp, sym("x"), th, 0)), 3.0 * (t + 1));
        auto *c = static_cast<X_STRING *>(getc(cmp, sym("c"), th, 0));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(std::string(c->data, 2), "ab");
        // Each word answers only for its own type or kind.
        EXPECT_EQ(getc(cmp, sym("x"), th, 0), nullptr);
        EXPECT_EQ(geta(cmp, sym("x"), th, 0), nullptr);
        EXPECT_EQ(getm(cmp, sym("a"), th, 0), nullptr);
        auto *arr = static_cast<CMPARRAY *>(sym("a")->value);
        ASSERT_NE(arr, nullptr);
        EXPECT_EQ(*static_cast<double *>(elemn(arr, 1, th, 0)), 3.0 * (t + 1) + 1);
        EXPECT_EQ(elemc(arr, 0, th, 0), getn(cmp, sym("a1"), th, 0));
        EXPECT_EQ(elemn(arr, 2, th, 0), nullptr);  // past the last element
    }
}

TEST_F(Values, Matrices) {
    start(2);
    auto create = word<int (*)(QKCMP *, CMPSYM *, int64_t, int64_t)>(QKCMPW_qkcmp_creatematrix2);
    auto set = word<int (*)(QKCMP *, CMPSYM *, CMPTHREAD *, int, const void *)>(QKCMPW_qkcmp_setmatrix2);
    auto reset = word<int (*)(QKCMP *, CMPSYM *, CMPTHREAD *, int)>(QKCMPW_qkcmp_resetmatrix2);
    CMPSYM *m = cmpsymd("m", 1, 'v', 'n', ctx());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(create(cmp, m, int64_t{1} << 53, 2), 1);  // more elements than a count can hold
    ASSERT_EQ(create(cmp, m, 2, 2), 0);
    EXPECT_EQ(m->kind, 'm');
    auto *mats = static_cast<CMPMAT *>(m->value);
    for (int t = 0; t < 2; t++) {
        EXPECT_EQ(mats[t].ndim, 2);
        EXPECT_EQ(mats[t].n, 4u);
        EXPECT_EQ(mats[t].dim[1], 2u);
    }
    // The elements are the client's: place them, fill them, reset them.
    double cells[4] = {};
    mats[0].a = cells;
    const double v[4] = {1, 2, 3, 4};
    EXPECT_EQ(set(cmp, m, nullptr, 0, v), 0);
    EXPECT_EQ(cells[3], 4);
    EXPECT_EQ(reset(cmp, m, nullptr, 0), 0);
    for (double c : cells) EXPECT_TRUE(std::isnan(c));
    // A user pointer stays with the matrix value.
    int mine = 0;
    word<void (*)(QKCMP *, CMPMAT *, void *)>(QKCMPW_qkcmp_setmatuptr)(cmp, &mats[1], &mine);
    EXPECT_EQ(word<void *(*)(QKCMP *, CMPMAT *)>(QKCMPW_qkcmp_getmatuptr)(cmp, &mats[1]), &mine);
    EXPECT_EQ(word<void *(*)(QKCMP *, CMPMAT *)>(QKCMPW_qkcmp_getmatuptr)(cmp, &mats[0]), nullptr);
    mats[0].a = nullptr;
}

// Matrices a client sizes per thread at run time: made dynamic before the
// program is compiled, then given shapes and values on each thread.
class DynamicMatrices : public Values {
protected:
    using Create = int (*)(QKCMP *, CMPSYM *);
    using Set = int (*)(QKCMP *, CMPSYM *, CMPTHREAD *, int, int64_t, int64_t, const void *);
    using SetSym = int (*)(QKCMP *, CMPSYM *, CMPTHREAD *, int, CMPSYM *);
    Create create() const { return word<Create>(QKCMPW_qkcmp_creatematrix); }
    Set set() const { return word<Set>(QKCMPW_qkcmp_setmatrix); }
    SetSym setsym() const { return word<SetSym>(QKCMPW_qkcmp_setmatrixsym); }
    CMPMAT *mat(const char *name, int t) { return cmp_pdvmtrx(sym(name), thread(t), 0); }
};

TEST_F(DynamicMatrices, ShapesAndValuesPerThread) {
    start(2);
    CMPSYM *m = cmpsymd("m", 1, 'v', 'n', ctx());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(create()(cmp, m), 0);
    EXPECT_EQ(m->kind, 'm');
    EXPECT_EQ(m->sclass, 'a');
    ASSERT_EQ(create()(cmp, m), 0);  // a second call keeps the storage records
    compileandrun("t = _threadid_;");
    const double two[6] = {1, 2, 3, 4, 5, 6};
    const double one[3] = {7, 8, 9};
    ASSERT_EQ(set()(cmp, m, thread(0), 0, 2, 3, two), 0);
    ASSERT_EQ(set()(cmp, m, thread(1), 0, 3, 0, one), 0);
    CMPMAT *a = mat("m", 0), *b = mat("m", 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->ndim, 2);
    EXPECT_EQ(a->dim[1], 3u);
    EXPECT_EQ(a->mult[0], 3u);
    EXPECT_EQ(a->a[5], 6);
    EXPECT_EQ(b->ndim, 1);
    EXPECT_EQ(b->n, 3u);
    EXPECT_EQ(b->a[2], 9);
    // The same shape overwrites in place; no values only shapes, leaving
    // missing values; a count beyond 2^53 changes nothing.
    double *before = a->a;
    const double again[6] = {6, 5, 4, 3, 2, 1};
    ASSERT_EQ(set()(cmp, m, thread(0), 0, 2, 3, again), 0);
    EXPECT_EQ(a->a, before);
    EXPECT_EQ(a->a[0], 6);
    EXPECT_EQ(set()(cmp, m, thread(0), 0, int64_t{1} << 53, 2, again), 1);
    EXPECT_EQ(a->n, 6u);
    EXPECT_EQ(a->a[0], 6);
    ASSERT_EQ(set()(cmp, m, thread(1), 0, 2, 2, nullptr), 0);
    EXPECT_EQ(b->n, 4u);
    for (int i = 0; i < 4; i++) EXPECT_TRUE(std::isnan(b->a[i]));
    // Wrong calls: no thread, a symbol that is not a matrix, no shape.
    EXPECT_EQ(set()(cmp, m, nullptr, 0, 2, 2, nullptr), 1);
    EXPECT_EQ(set()(cmp, sym("t"), thread(0), 0, 2, 2, nullptr), 1);
    EXPECT_EQ(set()(cmp, m, thread(0), 0, 0, 2, nullptr), 1);
    EXPECT_EQ(set()(cmp, m, thread(0), 0, -1, 2, nullptr), 1);
}

TEST_F(DynamicMatrices, FromAnotherMatrixOrAnArray) {
    start(2);
    CMPSYM *m = cmpsymd("m", 1, 'v', 'n', ctx());
    CMPSYM *src = cmpsymd("src", 3, 'v', 'n', ctx());
    CMPSYM *c = cmpsymd("c", 1, 'v', 'c', ctx());
    ASSERT_TRUE(m && src && c);
    ASSERT_EQ(create()(cmp, m), 0);
    ASSERT_EQ(create()(cmp, src), 0);
    compileandrun("array a[2,2] a1-a4 (1 2 3 4); a4 = _threadid_ * 10;");
    EXPECT_EQ(setsym()(cmp, m, thread(0), 0, m), 0);   // itself: nothing to do
    EXPECT_EQ(setsym()(cmp, c, thread(0), 0, m), 1);   // types differ
    EXPECT_EQ(setsym()(cmp, m, thread(0), 0, sym("a1")), 1);  // neither matrix nor array
    for (int t = 0; t < 2; t++) {
        SCOPED_TRACE(t);
        ASSERT_EQ(setsym()(cmp, m, thread(t), 0, sym("a")), 0);
        CMPMAT *x = mat("m", t);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->ndim, 2);
        EXPECT_EQ(x->dim[0], 2u);
        EXPECT_EQ(x->dim[1], 2u);
        EXPECT_EQ(x->a[0], 1);
        EXPECT_EQ(x->a[3], 10.0 * (t + 1));  // each thread's element values
    }
    const double v[3] = {4, 5, 6};
    ASSERT_EQ(set()(cmp, src, thread(1), 0, 3, 0, v), 0);
    ASSERT_EQ(setsym()(cmp, m, thread(1), 0, src), 0);
    CMPMAT *x = mat("m", 1);
    EXPECT_EQ(x->ndim, 1);
    EXPECT_EQ(x->n, 3u);
    EXPECT_EQ(x->a[2], 6);
    EXPECT_EQ(mat("m", 0)->n, 4u);  // thread 0 keeps its own shape
}

TEST_F(DynamicMatrices, AProgramReadsEachThreadsShape) {
    start(2);
    CMPSYM *m = cmpsymd("m", 1, 'v', 'n', ctx());
    ASSERT_NE(m, nullptr);
    // Two dimensions for the subscripts the program is checked against;
    // made dynamic, each thread gets storage of that shape, all missing.
    ASSERT_EQ(word<int (*)(QKCMP *, CMPSYM *, int64_t, int64_t)>(QKCMPW_qkcmp_creatematrix2)(cmp, m, 2, 2), 0);
    ASSERT_EQ(create()(cmp, m), 0);
    auto *mats = static_cast<CMPMAT *>(m->value);
    for (int t = 0; t < 2; t++) {
        ASSERT_NE(mats[t].a, nullptr);
        EXPECT_EQ(mats[t].type, 'd');
        EXPECT_TRUE(std::isnan(mats[t].a[3]));
    }
    ASSERT_EQ(parse("s = m[2, 1] * 10 + m[1, 2];"), 0);
    ASSERT_EQ(word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr), 0);
    ASSERT_EQ(word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr), 0);
    const double wide[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3: m[2,1] = 4, m[1,2] = 2
    const double tall[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2: m[2,1] = 3, m[1,2] = 2
    ASSERT_EQ(set()(cmp, sym("m"), thread(0), 0, 2, 3, wide), 0);
    ASSERT_EQ(set()(cmp, sym("m"), thread(1), 0, 3, 2, tall), 0);
    for (int t = 0; t < 2; t++) {
        CMPRUNREQ req{};
        req.thread = t;
        ASSERT_EQ(word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, &req), 0);
    }
    auto getn = word<Get>(QKCMPW_qkcmp_symgetn);
    EXPECT_EQ(*static_cast<double *>(getn(cmp, sym("s"), thread(0), 0)), 42.0);
    EXPECT_EQ(*static_cast<double *>(getn(cmp, sym("s"), thread(1), 0)), 32.0);
    // Generating again frees the threads' run pools: storage sized from them
    // is forgotten, never written through, and sized again.
    ASSERT_EQ(word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr), 0);
    for (int t = 0; t < 2; t++) {
        EXPECT_EQ(mats[t].a, nullptr);
        EXPECT_EQ(mats[t].n, 0u);
    }
    ASSERT_EQ(set()(cmp, sym("m"), thread(0), 0, 3, 2, tall), 0);
    CMPRUNREQ req{};
    ASSERT_EQ(word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, &req), 0);
    EXPECT_EQ(*static_cast<double *>(getn(cmp, sym("s"), thread(0), 0)), 32.0);
}

// DYNAMIC_ARRAY's storage, like the client's, comes from the run pools:
// generated again, the program sizes the array afresh.
TEST_F(DynamicMatrices, DynamicArrayAfterGeneratingAgain) {
    start(2);
    ASSERT_EQ(parse("array w[1] _temporary_; call dynamic_array(w, 40); w[40] = _threadid_; s = w[40];"), 0);
    ASSERT_EQ(word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr), 0);
    auto getn = word<Get>(QKCMPW_qkcmp_symgetn);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr), 0);
        for (int t = 0; t < 2; t++) {
            CMPRUNREQ req{};
            req.thread = t;
            ASSERT_EQ(word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, &req), 0);
            EXPECT_EQ(*static_cast<double *>(getn(cmp, sym("s"), thread(t), 0)), t + 1.0);
        }
    }
}

TEST_F(DynamicMatrices, CharacterElementsAreCutAndBlankFilled) {
    start(2);
    CMPSYM *c = cmpsymd("c", 1, 'v', 'c', ctx());
    CMPSYM *d = cmpsymd("d", 1, 'v', 'c', ctx());
    ASSERT_TRUE(c && d);
    c->size = c->maxchars = 4;
    c->subtype = 64;
    d->size = d->maxchars = 8;
    d->subtype = 64;
    ASSERT_EQ(create()(cmp, c), 0);
    ASSERT_EQ(create()(cmp, d), 0);
    compileandrun("n = 1;");
    char t1[] = "abcdefgh", t2[] = "xy";
    X_STRING v[2] = {};
    v[0].data = t1;
    v[0].curlen = 8;
    v[1].data = t2;
    v[1].curlen = 2;
    ASSERT_EQ(set()(cmp, d, thread(0), 0, 2, 0, v), 0);
    ASSERT_EQ(setsym()(cmp, c, thread(0), 0, d), 0);
    auto *x = reinterpret_cast<X_STRING *>(mat("c", 0)->a);
    EXPECT_EQ(std::string(x[0].data, 4), "abcd");
    EXPECT_EQ(std::string(x[1].data, 4), "xy  ");
}

TEST_F(Values, ArraysElementByElement) {
    start();
    auto define = word<int (*)(QKCMP *, CMPSYM *, int64_t, int64_t)>(QKCMPW_qkcmp_definearray);
    auto elem = word<int (*)(QKCMP *, CMPSYM *, const char *, int64_t, int64_t)>(QKCMPW_qkcmp_elemarray);
    auto noconv = word<int (*)(QKCMP *, CMPSYM *)>(QKCMPW_qkcmp_arraynoconv);
    CMPSYM *a = cmpsymd("arr", 3, 'v', 'n', ctx());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(noconv(cmp, a), 1);  // not an array yet
    ASSERT_EQ(define(cmp, a, 2, 3), 0);
    auto *d = static_cast<CMPARRAY *>(a->value);
    EXPECT_EQ(a->kind, 'a');
    EXPECT_EQ(d->ndim, 2);
    EXPECT_EQ(d->n, 6u);
    EXPECT_EQ(elem(cmp, a, nullptr, 0, -1), 1);  // slots still empty
    const char *names[] = {"e1", "e2", "e3", "e4", "e5", "e6"};
    for (int i = 0; i < 6; i++) ASSERT_EQ(elem(cmp, a, names[i], 2, i), 0);
    EXPECT_EQ(elem(cmp, a, nullptr, 0, -1), 0);
    EXPECT_EQ(elem(cmp, a, "e7", 2, 6), 1);      // past the end
    EXPECT_EQ(d->symlist[4], sym("e5"));
    EXPECT_EQ(sym("e5")->type, 'n');
    EXPECT_EQ(noconv(cmp, a), 0);
    int mine = 0;
    word<void (*)(QKCMP *, CMPARRAY *, void *)>(QKCMPW_qkcmp_setarruptr)(cmp, d, &mine);
    EXPECT_EQ(word<void *(*)(QKCMP *, CMPARRAY *)>(QKCMPW_qkcmp_getarruptr)(cmp, d), &mine);
    EXPECT_EQ(word<void *(*)(QKCMP *, CMPARRAY *)>(QKCMPW_qkcmp_getarruptr)(cmp, nullptr), nullptr);
}

TEST_F(Values, DataSetRegistrationsChainPerThread) {
    start(2);
    auto add = word<int (*)(QKCMP *, int, void *, intptr_t, const CMPLIBDESC *, void *)>(QKCMPW_qkcmp_addfileh);
    auto addc = word<int (*)(QKCMP *, int, void *, const CMPLIBDESC *)>(QKCMPW_qkcmp_addcmpfileh);
    auto name = [](const char *s) { return CMPLIBDESC{(int64_t)std::strlen(s), (int64_t)std::strlen(s), s}; };
    int h1 = 0, h2 = 0, h3 = 0;
    const CMPLIBDESC work = name("scores"), lib = name("mylib.rates");
    auto *table = static_cast<CMPFILEH *>(cmp->pstate->filehandles);
    ASSERT_EQ(add(cmp, 1, &h1, 7, &work, nullptr), 0);
    ASSERT_EQ(add(cmp, 1, &h2, 8, &lib, nullptr), 0);
    CMPFILEH &first = table[1];
    EXPECT_EQ(first.handle, &h1);
    EXPECT_EQ(std::string(first.libref, 8), "WORK    ");
    EXPECT_EQ(std::string(first.member, 6), "scores");
    ASSERT_NE(first.next, nullptr);
    EXPECT_EQ(first.next->handle, &h2);
    EXPECT_EQ(std::string(first.next->libref, 8), "mylib   ");
    EXPECT_EQ(std::string(first.next->member, 6), "rates ");
    EXPECT_EQ(table[0].handle, nullptr);
    // Names that do not fit are refused, never cut into another name.
    const CMPLIBDESC longlib = name("ninechars.m"), longmem = name("abcdefghijabcdefghijabcdefghijabc");
    EXPECT_EQ(add(cmp, 0, &h3, 0, &longlib, nullptr), 1);
    EXPECT_EQ(add(cmp, 0, &h3, 0, &longmem, nullptr), 1);
    EXPECT_EQ(table[0].handle, nullptr);
    // Null arguments and a thread outside the table.
    EXPECT_EQ(add(cmp, 0, nullptr, 0, &work, nullptr), 1);
    EXPECT_EQ(add(cmp, 0, &h3, 0, nullptr, nullptr), 1);
    EXPECT_EQ(add(cmp, 2, &h3, 0, &work, nullptr), 1);
    // A compiled-file handle goes into its own entry.
    ASSERT_EQ(addc(cmp, 0, &h3, &lib), 0);
    EXPECT_EQ(table[0].cfh, &h3);
    EXPECT_EQ(table[0].handle, nullptr);
}

}  // namespace
