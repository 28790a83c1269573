// Lag storage and PDV copies through the QKCMP words: lagupdate and
// lagupdate1 on numeric and character lags, the blocks each save mode
// copies, and a restore that a changed layout refuses as a whole.
#include <cstring>

#include "front/cmprun.h"
#include "pdv_fixture.h"

namespace {

class LagStore : public cgp::Compiler {
protected:
    template <class F>
    F word(int w) const {
        return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
    }
    CMPRUNREQ req{};

    // x has MaxLag 3, s (character) MaxLag 3, c (character) MaxLag 1.
    void SetUp() override {
        start(2);
        ASSERT_EQ(parse("length s c $ 4; x = 1; y = lag3(x); s = 'B'; t = lag3(s); c = 'B'; u = lag(c);"), 0);
        ASSERT_EQ(word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr), 0);
        ASSERT_EQ(word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr), 0);
        req.thread = 1;
    }
    CMPTHREAD *thread(int t) { return word<CMPTHREAD *(*)(QKCMP *, int)>(QKCMPW_qkcmp_getthread)(cmp, t); }
    double *num(const char *name) { return reinterpret_cast<double *>(cmp_pdvaddr(sym(name), thread(1), 0)); }
    X_STRING *entry(const char *name, int k) { return reinterpret_cast<X_STRING *>(cmp_pdvaddr(sym(name), thread(1), k)); }
    void settext(const char *name, int k, const char *text) {
        X_STRING *x = entry(name, k);
        x->curlen = static_cast<int64_t>(std::strlen(text));
        std::memcpy(x->data, text, std::strlen(text));
    }
    std::string text(const char *name, int k) {
        X_STRING *x = entry(name, k);
        return std::string(x->data, static_cast<size_t>(x->curlen));
    }
    std::string texts(const char *name, int n) {
        std::string r;
        for (int k = 0; k <= n; k++) r += (k ? "|" : "") + text(name, k);
        return r;
    }
    // Lag k of x, wherever the thread's history holds it.
    double &lagx(int k, int t = 1) { return *reinterpret_cast<double *>(cmp_pdvaddr(sym("x"), thread(t), k)); }
    void setx(double a, double b, double c, double d) { lagx(0) = a, lagx(1) = b, lagx(2) = c, lagx(3) = d; }
    std::vector<double> xs(int t = 1) { return {lagx(0, t), lagx(1, t), lagx(2, t), lagx(3, t)}; }
    // x's lag storage in a saved copy of block 2: the current value and
    // lags 1 to 3 one after another.
    std::vector<double> saved(const CMPPDVSAVE *r) {
        std::vector<double> v(4);
        std::memcpy(v.data(), r->copy2 + sym("x")->offset, 4 * sizeof(double));
        return v;
    }
    void call(int w) { EXPECT_EQ(word<int (*)(QKCMP *, CMPRUNREQ *)>(w)(cmp, &req), 0); }
};

TEST_F(LagStore, NumericUpdates) {
    ASSERT_EQ(sym("x")->maxlag, 3);
    setx(4, 3, 2, 1);
    call(QKCMPW_lagupdate);
    EXPECT_EQ(xs(), (std::vector<double>{4, 4, 3, 2}));
    setx(4, 3, 2, 1);
    call(QKCMPW_lagupdate1);
    EXPECT_EQ(xs(), (std::vector<double>{4, 4, 2, 1}));
    // The other thread's storage is untouched.
    EXPECT_NE(lagx(1, 0), 4);
}

// More observations than the history holds: each lag still names its
// observation, a copy of the block holds them in order (the current value,
// then lag 1, 2, 3), and a restore brings that history back whatever the
// thread's storage went through in between.
TEST_F(LagStore, LongHistoryAndItsCopies) {
    auto save = word<CMPPDVSAVE *(*)(QKCMP *, CMPRUNREQ *, int)>(QKCMPW_pdvsave);
    auto restore = word<int (*)(QKCMP *, CMPRUNREQ *, CMPPDVSAVE *)>(QKCMPW_pdvrestore);
    auto pdvfree = word<void (*)(QKCMP *, CMPPDVSAVE *)>(QKCMPW_pdvfree);
    for (int n = 1; n <= 7; n++) {
        lagx(0) = n;
        call(QKCMPW_lagupdate);
    }
    lagx(0) = 8;
    EXPECT_EQ(xs(), (std::vector<double>{8, 7, 6, 5}));
    CMPPDVSAVE *r = save(cmp, &req, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(saved(r), (std::vector<double>{8, 7, 6, 5}));
    call(QKCMPW_lagupdate1);
    EXPECT_EQ(xs(), (std::vector<double>{8, 8, 6, 5}));
    for (int n = 9; n <= 10; n++) {
        call(QKCMPW_lagupdate);
        lagx(0) = n;
    }
    EXPECT_EQ(xs(), (std::vector<double>{10, 9, 8, 8}));
    EXPECT_EQ(restore(cmp, &req, r), 0);
    EXPECT_EQ(xs(), (std::vector<double>{8, 7, 6, 5}));
    call(QKCMPW_lagupdate);
    EXPECT_EQ(xs(), (std::vector<double>{8, 8, 7, 6}));
    // Into the other thread, whose history went its own way.
    req.thread = 0;
    call(QKCMPW_lagupdate);
    EXPECT_EQ(restore(cmp, &req, r), 0);
    EXPECT_EQ(xs(0), (std::vector<double>{8, 7, 6, 5}));
    pdvfree(cmp, r);
}

TEST_F(LagStore, CharacterUpdates) {
    // MaxLag 1: either update copies the current text and its length.
    for (int w : {QKCMPW_lagupdate, QKCMPW_lagupdate1}) {
        settext("c", 0, "B");
        settext("c", 1, "AAAA");
        call(w);
        EXPECT_EQ(texts("c", 1), "B|B");
    }
    // MaxLag 3: lagupdate moves every entry back; lagupdate1 refreshes
    // only the first lag from the current value, as for numbers.
    auto fill = [&] {
        settext("s", 0, "d");
        settext("s", 1, "cc");
        settext("s", 2, "bbb");
        settext("s", 3, "aaaa");
    };
    fill();
    call(QKCMPW_lagupdate);
    EXPECT_EQ(texts("s", 3), "d|d|cc|bbb");
    fill();
    call(QKCMPW_lagupdate1);
    EXPECT_EQ(texts("s", 3), "d|d|bbb|aaaa");
}

TEST_F(LagStore, SaveModes) {
    auto save = word<CMPPDVSAVE *(*)(QKCMP *, CMPRUNREQ *, int)>(QKCMPW_pdvsave);
    auto lagsave = word<CMPPDVSAVE *(*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_lagsave);
    auto pdvfree = word<void (*)(QKCMP *, CMPPDVSAVE *)>(QKCMPW_pdvfree);
    CMPPDVAREA *a = area();
    // Which blocks each mode copies (block 5 is empty in this program, so
    // no mode copies it).
    ASSERT_GT(a->size[1], 0);
    ASSERT_GT(a->size[2], 0);
    ASSERT_EQ(a->size[5], 0);
    struct Case {
        int mode;
        bool b1, b2;
    } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}, {3, true, true}, {7, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        CMPPDVSAVE *r = save(cmp, &req, c.mode);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->copy1 != nullptr, c.b1);
        EXPECT_EQ(r->size1, c.b1 ? a->size[1] : 0);
        EXPECT_EQ(r->copy2 != nullptr, c.b2);
        EXPECT_EQ(r->copy5, nullptr);
        pdvfree(cmp, r);
    }
    CMPPDVSAVE *r = lagsave(cmp, &req);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->copy1, nullptr);
    EXPECT_NE(r->copy2, nullptr);
    word<void (*)(QKCMP *, CMPPDVSAVE *)>(QKCMPW_lagfree)(cmp, r);
    // A thread outside the layout has nothing to save.
    req.thread = 2;
    EXPECT_EQ(save(cmp, &req, 3), nullptr);
}

TEST_F(LagStore, RestoreRoundTripAndChangedLayout) {
    auto save = word<CMPPDVSAVE *(*)(QKCMP *, CMPRUNREQ *, int)>(QKCMPW_pdvsave);
    auto restore = word<int (*)(QKCMP *, CMPRUNREQ *, CMPPDVSAVE *)>(QKCMPW_pdvrestore);
    setx(4, 3, 2, 1);
    double *y = num("y");
    *y = 9;
    CMPPDVSAVE *r = save(cmp, &req, 3);
    ASSERT_NE(r, nullptr);
    setx(0, 0, 0, 0);
    *y = 0;
    EXPECT_EQ(restore(cmp, &req, r), 0);
    EXPECT_EQ(xs(), (std::vector<double>{4, 3, 2, 1}));
    EXPECT_EQ(*y, 9);
    // After the layout's block 2 changed size nothing is put back, not even
    // block 1, whose size still matches.
    setx(0, 0, 0, 0);
    *y = 0;
    area()->size[2] += 8;
    EXPECT_EQ(restore(cmp, &req, r), 1);
    area()->size[2] -= 8;
    EXPECT_EQ(xs(), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(*y, 0);
    // Restored into the other thread.
    req.thread = 0;
    EXPECT_EQ(restore(cmp, &req, r), 0);
    EXPECT_EQ(lagx(2, 0), 2);
    word<void (*)(QKCMP *, CMPPDVSAVE *)>(QKCMPW_pdvfree)(cmp, r);
}

}  // namespace
