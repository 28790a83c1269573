// The cross reference the analysis hands its observer: an array read
// through a subscript gives an entry for each of its elements, DIM gives
// none, and the statement the self-reference split inserts is not
// cross-referenced without DETAILS.
#include <map>
#include <string>
#include <vector>

#include "dataflow/cmpdfla.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

class DflaXref : public fa::Compiler {
protected:
    std::map<std::string, std::vector<int64_t>> used, assigned;
    CMPDFOBSERVER obs{};
    static void ref(void *user, CMPSYM *sym, CMPSTMT *st, int isassigned, int) {
        auto *self = static_cast<DflaXref *>(user);
        (isassigned ? self->assigned : self->used)[sym->name].push_back(st->number);
    }
    void analyse() {
        obs.user = this;
        obs.ref = ref;
        cmpdfla_area(cs())->observer = &obs;
        CMPDFLAREQ req{};
        ASSERT_EQ(qkcmp_dfla(cmp, &req), 0);
        cmpdfla_area(cs())->observer = nullptr;
    }
};

TEST_F(DflaXref, ArrayElementsAndInsertedStatements) {
    ASSERT_EQ(compile({"array a[3] a1-a3;", "i = 2;", "y = a[i];", "n = dim(a);", "x = x + 1;"}), 0);
    analyse();
    // Statement 2 (declarations take no number) reads a through a subscript: every element is used there.
    for (const char *e : {"a1", "a2", "a3"}) EXPECT_EQ(used[e], (std::vector<int64_t>{2})) << e;
    EXPECT_EQ(used["A"].size() + used["a"].size(), 2u);
    // x = x + 1 is split into _OLD_x = x + 1 and the inserted x = _OLD_x:
    // only the first is cross-referenced.
    EXPECT_EQ(used["x"], (std::vector<int64_t>{4}));
    EXPECT_TRUE(assigned["x"].empty());
}

}  // namespace
