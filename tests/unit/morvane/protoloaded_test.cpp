// Whether a library's prototype packages are in a step's external-function
// state (cmpproto_isloaded): by the library's first two levels, in any
// case, a one-level name standing for a member of WORK; nothing without a
// state.
#include <gtest/gtest.h>

#include <cstring>

#include "external/efnmodel.h"
#include "modules/morvane/proto/cmpprotodoc.h"
#include "services_fixture.h"

namespace {

class ProtoLoaded : public ServicesTest {};

TEST_F(ProtoLoaded, ALibraryIsKnownByItsFirstTwoLevels) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(cmpproto_isloaded(ctx, "d.leg", 5), 0);  // no state yet
    EXPECT_EQ(ctx->pgm.efnrec, nullptr);                // and none made by asking
    EFNSTATE *st = efn_state(ctx, nullptr);
    ASSERT_NE(st, nullptr);
    const char *origins[2] = {"D.LEG", "WORK.PROTOS"};
    for (const char *origin : origins) {
        auto *k = static_cast<EFNPKG *>(st->pool->alloc(st->pool, sizeof(EFNPKG), QK_ZEROFILL));
        ASSERT_NE(k, nullptr);
        std::strncpy(k->origin, origin, sizeof k->origin - 1);
        k->next = st->pkgs;
        st->pkgs = k;
    }
    const struct {
        const char *ref;
        int loaded;
    } cases[] = {
        {"d.leg", 1},     {"D.Leg", 1},    {"d.leg.pkg", 1}, {"protos", 1}, {"work.protos", 1},
        {"d.legs", 0},    {"e.leg", 0},    {"leg", 0},       {"d.", 0},     {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cmpproto_isloaded(ctx, c.ref, static_cast<int64_t>(std::strlen(c.ref))), c.loaded) << c.ref;
    EXPECT_EQ(cmpproto_isloaded(nullptr, "d.leg", 5), 0);
    endStep(ctx);
}

}  // namespace
