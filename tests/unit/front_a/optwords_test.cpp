// The small option words of the QKCMP function table: PUT suppression on
// the compile state, the run-function descriptor of a thread only for the
// compiler's own threads, a METHOD's obfuscation byte.
#include <gtest/gtest.h>

#include "front/cmpmeth.h"
#include "front/cmprun.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

using fa::Compiler;

template <class F>
F word(QKCMP *cmp, int w) {
    return reinterpret_cast<F>(cmp->api[w - QKCMP_W_API]);
}

TEST_F(Compiler, OptionWords) {
    auto putdisable = word<void (*)(QKCMP *, int)>(cmp, QKCMPW_qkcmp_putstmtdisable);
    putdisable(cmp, 1);
    EXPECT_EQ(cs()->putdisabled, 1);
    putdisable(cmp, 0);
    EXPECT_EQ(cs()->putdisabled, 0);

    auto getafd = word<void *(*)(QKCMP *, CMPTHREAD *)>(cmp, QKCMPW_qkcmp_getafd);
    CMPTHREAD stranger{};
    EXPECT_EQ(getafd(cmp, &stranger), nullptr) << "no program: no thread of its own";
    EXPECT_EQ(getafd(cmp, nullptr), nullptr);

    auto obfuscate = word<int (*)(QKCMP *, void *, int)>(cmp, QKCMPW_qkcmp_setmethodobfuscate);
    CMPMETHOD m{};
    EXPECT_EQ(obfuscate(cmp, &m, 1), 0);
    EXPECT_EQ(m.obfuscate, 1);
    EXPECT_EQ(obfuscate(cmp, nullptr, 1), 1);
}

}  // namespace
