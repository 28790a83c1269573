// Dictionaries through the QKCMP words 158-164: a client makes a
// dictionary the program then uses, and reads, stores, moves, walks and
// removes entries of a worker thread's store around the program's runs.
#include <cmath>
#include <cstring>
#include <string>

#include "../cg_pdv/pdv_fixture.h"
#include "front/cmprun.h"
#include "front/qkcmpdnaryw.h"

namespace {

class DictionaryWords : public cgp::Compiler {
protected:
    template <class F>
    F word(int w) const {
        return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
    }
    bool compile(const std::string &src) {
        if (parse(src) != 0) return false;
        if (word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr) != 0) return false;
        return word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr) == 0;
    }
    void runOn(int t) {
        CMPRUNREQ req{};
        req.thread = t;
        word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, &req);
    }
    CMPTHREAD *thread(int n) { return word<CMPTHREAD *(*)(QKCMP *, int)>(QKCMPW_qkcmp_getthread)(cmp, n); }
    double value(const char *name, int t) { return *reinterpret_cast<double *>(cmp_pdvaddr(sym(name), thread(t), 0)); }

    // One-part keys.
    X_STRING textPart(const char *s) {
        X_STRING x{};
        x.data = const_cast<char *>(s);
        x.curlen = x.maxlen = x.alloclen = static_cast<int64_t>(std::strlen(s));
        return x;
    }
    const void *part[1] = {};
    CMPDKEYLIST key(const X_STRING &x, uint8_t mode = 0) {
        part[0] = &x;
        return CMPDKEYLIST{part, "c", 1, mode};
    }

    using Find = int (*)(QKCMP *, CMPSYM *, long, const CMPDKEYLIST *, CMPDVALINFO *, void **);
    using Ins = int (*)(QKCMP *, CMPSYM *, long, const CMPDKEYLIST *, CMPSYM *);
    using Inv = int (*)(QKCMP *, CMPSYM *, long, const CMPDKEYLIST *, void *, const CMPDVALINFO *);
    using Rem = int (*)(QKCMP *, CMPSYM *, long, const CMPDKEYLIST *);
    using Clr = int (*)(QKCMP *, CMPSYM *, long);
    using Iter = void *(*)(QKCMP *, CMPSYM *, long, CMPDVALINFO *, int);
};

TEST_F(DictionaryWords, ClientAndProgramShareTheThreadsStores) {
    start(2);
    // A dictionary the client makes before the compile is one the program uses.
    auto create = word<CMPSYM *(*)(QKCMP *, const char *, int32_t)>(QKCMPW_qkcmp_creatednary);
    CMPSYM *d = create(cmp, "d", 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(create(cmp, "d", 1), d);
    EXPECT_EQ(create(cmp, nullptr, 1), nullptr);
    ASSERT_TRUE(compile("x = 5 + _threadid_;\nlength t $8;\nt = 'hello';\nd['a'] = x;\nz = d['r'];\n"
                        "n = d.num_items();\ny = 0;\n"));
    runOn(0);
    runOn(1);
    auto find = word<Find>(QKCMPW_qkcmp_dnaryfind);
    X_STRING a = textPart("A "), b = textPart("b"), r = textPart("r");
    // A stored copy: its address and what it is.
    CMPDVALINFO info{};
    void *at = nullptr;
    CMPDKEYLIST ka = key(a);
    ASSERT_EQ(find(cmp, d, 1, &ka, &info, &at), 0);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(*static_cast<double *>(at), 7);
    EXPECT_EQ(info.typecode, 1);
    EXPECT_EQ(info.sym, sym("x"));
    EXPECT_EQ(info.flags, static_cast<uint64_t>(CMPDV_HASSYM));
    // The value moved into a result symbol of the thread.
    CMPDVALINFO move{};
    move.flags = CMPDV_MOVE;
    void *target = sym("y");
    ASSERT_EQ(find(cmp, d, 0, &ka, &move, &target), 0);
    EXPECT_EQ(value("y", 0), 6);
    // A client stores a program variable (a copy of its text) and a raw value.
    CMPDKEYLIST kb = key(b, CMPD_CLONE);
    EXPECT_EQ(word<Ins>(QKCMPW_qkcmp_dnaryins)(cmp, d, 0, &kb, sym("t")), 0);
    ASSERT_EQ(find(cmp, d, 0, &kb, &info, &at), 0);
    ASSERT_NE(at, nullptr);
    const auto *text = static_cast<const X_STRING *>(at);
    EXPECT_EQ(std::string(text->data, static_cast<size_t>(text->curlen)), "hello   ");  // its length is 8
    EXPECT_EQ(info.typecode, 2);
    double nine = 9;
    CMPDVALINFO raw{};
    raw.typecode = 1;
    raw.word = 77;
    CMPDKEYLIST kr = key(r);
    EXPECT_EQ(word<Inv>(QKCMPW_qkcmp_dnaryinv)(cmp, d, 1, &kr, &nine, &raw), 0);
    ASSERT_EQ(find(cmp, d, 1, &kr, &info, &at), 0);
    EXPECT_EQ(at, &nine);
    EXPECT_EQ(info.word, 77u);
    EXPECT_EQ(info.sym, nullptr);
    // The program reads the raw number on thread 1 only.
    runOn(0);
    runOn(1);
    EXPECT_TRUE(std::isnan(value("z", 0)));
    EXPECT_EQ(value("z", 1), 9);
    EXPECT_EQ(value("n", 0), 2);
    EXPECT_EQ(value("n", 1), 2);
    // Walks, removal and clearing.
    auto iter = word<Iter>(QKCMPW_qkcmp_dnaryiter);
    int seen = 0;
    for (void *v = iter(cmp, d, 0, &info, CMPD_ITER_RESTART); v; v = iter(cmp, d, 0, &info, 0)) seen++;
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(word<Rem>(QKCMPW_qkcmp_dnaryrem)(cmp, d, 0, &ka), 0);
    ASSERT_EQ(find(cmp, d, 0, &ka, &info, &at), 0);
    EXPECT_EQ(at, nullptr);
    EXPECT_EQ(word<Clr>(QKCMPW_qkcmp_dnaryclr)(cmp, d, 1), 0);
    EXPECT_EQ(iter(cmp, d, 1, &info, CMPD_ITER_RESTART), nullptr);
    EXPECT_NE(iter(cmp, d, 0, &info, CMPD_ITER_RESTART), nullptr);
    // Symbols that are not dictionaries and threads out of range.
    EXPECT_EQ(find(cmp, sym("x"), 0, &ka, &info, &at), 1);
    EXPECT_EQ(find(cmp, d, 5, &ka, &info, &at), 1);
    EXPECT_EQ(word<Inv>(QKCMPW_qkcmp_dnaryinv)(cmp, d, -1, &kr, &nine, &raw), 1);
}

}  // namespace
