// Copies of HASH and HITER variables between variables of a program: the
// destination's slot shares the source's instance; a variable of another
// kind is refused and nothing changes.
#include <string>

#include "../cg_pdv/pdv_fixture.h"
#include "front/cmprun.h"
#include "front/qkcmpobjw.h"
#include "objects/cmphash.h"

namespace {

// A test compiles a program with compile, executes it with run, and only then compares the
// instance pointers that inst reads before and after direct calls to the copy routines.
class HashCopy : public cgp::Compiler {
protected:
    template <class F>
    F word(int w) const {
        // The api table begins at word QKCMP_W_API, hence the subtraction. The cast is unchecked,
        // so F has to match the entry's real signature.
        return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
    }
    bool compile(const std::string &src) {
        if (parse(src) != 0) return false;
        if (word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr) != 0) return false;
        return word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr) == 0;
    }
    int run(CMPRUNREQ *req) { return word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, req); }
    CMPTHREAD *thread(int n) { return word<CMPTHREAD *(*)(QKCMP *, int)>(QKCMPW_qkcmp_getthread)(cmp, n); }
    // Reads slot 0 only, which suffices because the test starts one thread; the symbol must
    // already hold an object value.
    void *inst(const char *name) { return static_cast<CMPOBJINST *>(sym(name)->value)->slot[0].inst; }
};

TEST_F(HashCopy, DestinationSharesTheSourcesInstanceOfItsKindOnly) {
    start(1);
    ASSERT_TRUE(compile("declare hash h(); declare hash h2();\n"
                        "rc = h.definekey('k'); rc = h.definedata('v'); rc = h.definedone();\n"
                        "rc = h2.definekey('k'); rc = h2.definedata('v'); rc = h2.definedone();\n"
                        "declare hiter it('h'); declare hiter it2('h2');\n"
                        "k = 1; v = 2; rc = h.add();\n"));
    CMPRUNREQ req{};
    ASSERT_EQ(run(&req), 0);
    CMPTHREAD *t = thread(0);
    void *h = inst("h"), *h2 = inst("h2"), *it = inst("it"), *it2 = inst("it2");
    // The pairs must differ at the start, or the equalities after the copies would hold without
    // any copy.
    ASSERT_NE(h, h2);
    ASSERT_NE(it, it2);

    struct Refused {
        int (*copy)(CMPSYM *, CMPSYM *, CMPTHREAD *);
        const char *src, *dst;
    };
    // Each routine meets three mismatches: both operands of the wrong kind, only the destination,
    // only the source.
    const Refused refused[] = {
        {hashobj_copy, "it", "it2"}, {hashobj_copy, "h", "it2"}, {hashobj_copy, "it", "h2"},
        {hashiter_copy, "h", "h2"},  {hashiter_copy, "it", "h2"}, {hashiter_copy, "h", "it2"},
    };
    for (const Refused &r : refused) {
        EXPECT_EQ(r.copy(sym(r.src), sym(r.dst), t), 1) << r.src << " -> " << r.dst;
        EXPECT_EQ(inst("h2"), h2);
        EXPECT_EQ(inst("it2"), it2);
    }
    EXPECT_EQ(hashobj_copy(nullptr, sym("h2"), t), 1);
    EXPECT_EQ(hashiter_copy(sym("it"), nullptr, t), 1);

    // Copying a variable onto itself succeeds and keeps its instance. The successful copies come
    // last because the refusal checks need h2 and it2 to still hold their own instances.
    EXPECT_EQ(hashobj_copy(sym("h"), sym("h"), t), 0);
    EXPECT_EQ(inst("h"), h);
    EXPECT_EQ(hashobj_copy(sym("h"), sym("h2"), t), 0);
    EXPECT_EQ(inst("h2"), h);
    EXPECT_EQ(hashiter_copy(sym("it"), sym("it2"), t), 0);
    EXPECT_EQ(inst("it2"), it);
}

}  // namespace
