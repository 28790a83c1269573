// A HASH object whose DATASET names a table the client registered for the
// worker thread (QKCMP word 140, qkcmp_addcmpfileh): its rows are loaded
// from the table's blocks, its columns found by name without regard to case
// (ALL: 'YES' takes every column), each thread from its own table; a name
// without a library looks in WORK, and a column the table lacks is refused.
#include <cstring>
#include <string>

#include "../cg_pdv/pdv_fixture.h"
#include "base/cmpdsreg.h"
#include "front/cmprun.h"

namespace {

struct Row {
    double k;
    char name[8];
    double v;
};

class HashRegisteredTable : public cgp::Compiler {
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
    int registerTable(int t, const char *name, const CMPREGTABLE *tab) {
        const CMPLIBDESC d{(int64_t)std::strlen(name), (int64_t)std::strlen(name), name};
        return word<int (*)(QKCMP *, int, void *, const CMPLIBDESC *)>(QKCMPW_qkcmp_addcmpfileh)(
            cmp, t, const_cast<CMPREGTABLE *>(tab), &d);
    }

    // Columns K (numeric), Name (7 characters: the C strings end in a zero
    // byte) and V (numeric) of Row.
    const CMPREGCOLUMN cv{CMPCOL_NUMERIC, 0, U"V", 1, 8, offsetof(Row, v), nullptr};
    const CMPREGCOLUMN cname{2, 0, U"Name", 4, 7, offsetof(Row, name), &cv};
    const CMPREGCOLUMN ck{CMPCOL_NUMERIC, 0, U"K", 1, 8, offsetof(Row, k), &cname};
};

TEST_F(HashRegisteredTable, RowsComeFromEachThreadsTable) {
    start(2);
    // Thread 0: two blocks (a key repeated: DUPLICATE REPLACE keeps the
    // last); thread 1: one block of its own.
    const Row a[] = {{1, "one    ", 10}, {2, "two    ", 20}}, b[] = {{3, "three  ", 30}, {1, "uno    ", 11}};
    const Row c[] = {{1, "eins   ", 100}};
    const CMPREGBLOCK b2{b, 2, nullptr}, b1{a, 2, &b2}, c1{c, 1, nullptr};
    const CMPREGTABLE t0{sizeof(Row), &ck, &b1}, t1{sizeof(Row), &ck, &c1};
    ASSERT_EQ(registerTable(0, "rows", &t0), 0);
    ASSERT_EQ(registerTable(1, "rows", &t1), 0);
    ASSERT_TRUE(compile("length name $ 8; k = .; v = .; name = ' ';\n"
                        "declare hash h(dataset: 'work.ROWS(keep=k)', duplicate: 'replace');\n"
                        "rc = h.definekey('k'); rc2 = h.definedata('name', 'v'); rc3 = h.definedone();\n"
                        "n = h.num_items();\n"
                        "k = 1; f1 = h.find(); v1 = v; u = (name = 'uno');\n"
                        "k = 3; f3 = h.find(); v3 = v;\n"));
    runOn(0);
    runOn(1);
    EXPECT_EQ(value("rc", 0), 0);
    EXPECT_EQ(value("rc2", 0), 0);
    EXPECT_EQ(value("rc3", 0), 0);
    EXPECT_EQ(value("n", 0), 3);
    EXPECT_EQ(value("f1", 0), 0);
    EXPECT_EQ(value("v1", 0), 11);
    EXPECT_EQ(value("u", 0), 1);
    EXPECT_EQ(value("v3", 0), 30);
    EXPECT_EQ(value("n", 1), 1);
    EXPECT_EQ(value("v1", 1), 100);
    EXPECT_NE(value("f3", 1), 0);
}

TEST_F(HashRegisteredTable, AllColumnsAndAColumnTheTableLacks) {
    start(1);
    const Row a[] = {{4, "four   ", 40}};
    const CMPREGBLOCK b1{a, 1, nullptr};
    const CMPREGTABLE t0{sizeof(Row), &ck, &b1};
    ASSERT_EQ(registerTable(0, "mylib.rows", &t0), 0);
    ASSERT_TRUE(compile("length name $ 8; k = .; v = .; name = ' ';\n"
                        "declare hash h(dataset: 'MyLib.Rows');\n"
                        "rc = h.definekey('k'); rc2 = h.definedata(all: 'yes'); rc3 = h.definedone();\n"
                        "k = 4; f = h.find();\n"
                        "declare hash g(dataset: 'mylib.rows');\n"
                        "g1 = g.definekey('k', 'missing');\n"));
    runOn(0);
    EXPECT_EQ(value("rc3", 0), 0);
    EXPECT_EQ(value("f", 0), 0);
    EXPECT_EQ(value("v", 0), 40);
    EXPECT_EQ(value("g1", 0), 1);
    EXPECT_TRUE(logged("Unable to define key/data 'missing' for HASH object 'g'. Not found in data set."));
}

}  // namespace
