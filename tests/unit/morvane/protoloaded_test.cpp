// Whether a library's prototype packages are in a step's external-function
// state (cmpproto_isloaded): by the library's first two levels, in any
// case, a one-level name standing for a member of WORK; nothing without a
// state.  A state kept from an earlier step and taken over counts as the
// step's own, and its load modules without a handle are bound again.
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

TEST_F(ProtoLoaded, AStateTakenOverFromAnEarlierStep) {
    GCMP *first = newStep();
    ASSERT_NE(first, nullptr);
    EFNSTATE *kept = efn_state(first, nullptr);
    ASSERT_NE(kept, nullptr);
    auto *pkg = static_cast<EFNPKG *>(kept->pool->alloc(kept->pool, sizeof(EFNPKG), QK_ZEROFILL));
    auto *hdr = static_cast<EFNHDR *>(kept->pool->alloc(kept->pool, sizeof(EFNHDR), QK_ZEROFILL));
    auto *links = static_cast<EFNLINK *>(kept->pool->alloc(kept->pool, 2 * sizeof(EFNLINK), QK_ZEROFILL));
    ASSERT_TRUE(pkg && hdr && links);
    std::strncpy(pkg->origin, "D.LEG", sizeof pkg->origin - 1);
    pkg->first = pkg->last = hdr;
    hdr->pkg = pkg;
    hdr->version = 9;
    hdr->nlinks = 2;
    hdr->links = links;
    int bound = 0;
    char held[] = "libheld.so", missing[] = "libqknosuch9.so";
    links[0] = EFNLINK{&bound, {0, 10, held}, 1, {}};  // bound already (and not unloaded)
    links[1] = EFNLINK{nullptr, {0, 15, missing}, 0, {}};
    kept->pkgs = kept->pkgslast = pkg;

    GCMP *second = newStep();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(cmpproto_isloaded(second, "d.leg", 5), 0);
    log_.clear();
    cmpproto_takeover(second, kept);
    EXPECT_EQ(cmpproto_isloaded(second, "d.leg.pkg", 9), 1);  // not to be read again
    EXPECT_EQ(cmpproto_isloaded(second, "d.other", 7), 0);
    EXPECT_EQ(second->pgm.efnrec, nullptr);                 // nothing was read into its own state
    // The module with a handle is left as it is; the other one is bound
    // again, and its binding says why it cannot be.
    EXPECT_EQ(links[0].module, &bound);
    EXPECT_EQ(links[1].module, nullptr);
    bool named = false;
    for (const std::string &l : log_) named = named || l.find("libqknosuch9.so") != std::string::npos;
    std::string all;
    for (const std::string &l : log_) all += l + "|";
    for (const std::string &l : lines_) all += l + "#";
    EXPECT_TRUE(named) << all;
    cmpproto_takeover(second, nullptr);
    EXPECT_EQ(cmpproto_isloaded(second, "d.leg", 5), 0);
    endStep(second);
    endStep(first);
}

}  // namespace
