// Package lookup (cmplib_lookup): the compiler's own packages first, then,
// unless the lookup is local, the package entries of the global library
// container the compiler holds and last the container's second list; the
// kind takes entries with the catalog flag, the data-set flag, or any.  A
// package of a library data set that a FUNDCL entry of the catalog of the
// same name declares too is one package of both kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/proc/proc.h"
#include "modules/common/mcn.h"
#include "modules/morvane/library/cmplibcatpkg.h"
#include "qkcatalog.h"
#include "services_fixture.h"
#include "store/cmplib.h"

namespace {

class LibLookup : public ServicesTest {
protected:
    // The module's catalog services run on the kernel's own host vector.
    void SetUp() override {
        ServicesTest::SetUp();
        mcn_main(qkk::procState(qkk::K(h_))->hv, 1);
    }
    void TearDown() override {
        mcn_main(nullptr, 0);
        ServicesTest::TearDown();
    }
    // An entry of the container's lists: library LIBREF.MEMBER, package.
    CMPLIBPKG *entry(const char *libref, const char *member, const char *package, bool catalog, bool dataset) {
        auto *lib = static_cast<CMPGLIBLIB *>(pool_->alloc(pool_, sizeof(CMPGLIBLIB), QK_ZEROFILL));
        auto *p = static_cast<CMPLIBPKG *>(pool_->alloc(pool_, sizeof(CMPLIBPKG), QK_ZEROFILL));
        lib->libref = libref;
        lib->member = member;
        lib->memberlen = static_cast<int32_t>(std::strlen(member));
        p->lib = lib;
        p->head.pkgname = const_cast<char *>(package);
        p->head.pkgnamelen = static_cast<int64_t>(std::strlen(package));
        p->catalog = catalog;
        p->dataset = dataset;
        return p;
    }
    // An empty FUNDCL entry: a catalog package of that name.
    void fundcl(const char *catalog, const char *name) {
        QKCatOpenReq creq{"", catalog, static_cast<int64_t>(std::strlen(catalog)), QKCAT_OPEN_UPDATE, 0};
        QKCatalog *cat = nullptr;
        ASSERT_EQ(hostSvc48_142(&creq, &cat), 0);
        QKCatEntryReq r{};
        r.catalog = cat;
        r.name = name;
        r.nameLen = static_cast<int64_t>(std::strlen(name));
        std::memcpy(r.type, "FUNDCL  ", 8);
        r.mode = QKCAT_ENTRY_WRITE;
        r.reserved = -1;
        QKCatEntry *e = nullptr;
        ASSERT_EQ(hostSvc48_132(&r, &e), 0);
        const char text[] = "<qkdoc/>";
        QKCatRecord rec{const_cast<char *>(text), 0, static_cast<int64_t>(sizeof text - 1), 1, 0};
        ASSERT_EQ(hostSvc48_139(e, &rec), 0);
        ASSERT_EQ(hostSvc48_37(e, 0), 0);
        hostCatClose(cat, 0);
    }
};

std::string nameOf(const CMPLIBPKG *p) {
    if (!p) return "none";
    std::string ref(p->lib->libref, strnlen(p->lib->libref, 8));
    while (!ref.empty() && ref.back() == ' ') ref.pop_back();
    return ref + "." +
           std::string(p->lib->member, static_cast<size_t>(p->lib->memberlen)) + "." +
           std::string(p->head.pkgname, static_cast<size_t>(p->head.pkgnamelen));
}

TEST_F(LibLookup, OwnPackagesThenTheContainersTwoListsByKind) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    // The compiler's own: WORK.FLIB with packages PK and PK2, PK2 declared
    // by a FUNDCL entry of the catalog WORK.FLIB too.
    ASSERT_TRUE(compile(ctx, {"function one(x);", "  return (x);", "endfunc;", "y = 1;"}));
    ASSERT_EQ(cmplib_storePackage(ctx, "work.flib", "pk"), 0);
    ASSERT_EQ(cmplib_storePackage(ctx, "work.flib", "pk2"), 0);
    CMPLIBDESC d{9, 9, "work.flib"};
    CMPLIBDESC *descs[1] = {&d};
    ASSERT_NE(rsxlib(descs, 1, ctx), nullptr);
    fundcl("flib", "PK2");
    int found = -1;
    ASSERT_NE(cmplib_finddeclpkg("work.flib", 9, ctx, &found), nullptr);
    EXPECT_EQ(found, 1);

    // The container: its entries hold WORK.FLIB.PK again and LIBX.GDS.GPK;
    // its second list LIBX.GDS.GPK as a catalog package and LIBY.ONLY.SPK.
    CMPLIBPKG *g1 = entry("WORK    ", "FLIB", "PK", false, true);
    CMPLIBPKG *g2 = entry("LIBX", "gds", "GPK", false, true);
    g1->next = g2;
    CMPLIBPKG *s1 = entry("LIBX    ", "GDS", "gpk", true, false);
    CMPLIBPKG *s2 = entry("LIBY", "ONLY", "SPK", false, true);
    s1->next = s2;
    CMPGLIBSET set{nullptr, g1, s1};
    CMPGLIB glib{};
    glib.libset = &set;

    const struct {
        const char *libref, *member, *package;
        int kind, localonly;
        const char *want;
        bool held;  // the answer only while the compiler holds the container
    } cases[] = {
        // A package both hold is the compiler's.
        {"work", "flib", "pk", CMPLIB_KIND_ANY, 0, "WORK.flib.PK", false},
        {"WORK    ", "FLIB", "", CMPLIB_KIND_DATASET, 1, "WORK.flib.PK", false},  // the library's first
        {"work", "flib", "pk2", CMPLIB_KIND_CATALOG, 1, "WORK.flib.PK2", false},  // a package of both kinds
        {"work", "flib", "pk", CMPLIB_KIND_CATALOG, 0, "none", false},           // a data-set package only
        {"work", "flib", "nosuch", CMPLIB_KIND_ANY, 0, "none", false},
        // The container's entries, then its second list.
        {"libx", "gds", "gpk", CMPLIB_KIND_DATASET, 0, "LIBX.gds.GPK", true},
        {"libx", "GDS  ", "GPK  ", CMPLIB_KIND_CATALOG, 0, "LIBX.GDS.gpk", true},
        {"liby", "only", "spk", CMPLIB_KIND_ANY, 0, "LIBY.ONLY.SPK", true},  // in the second list alone
        {"liby", "only", "spk", CMPLIB_KIND_CATALOG, 0, "none", false},
        // Local lookups leave the container out.
        {"libx", "gds", "gpk", CMPLIB_KIND_ANY, 1, "none", false},
        {"liby", "only", "spk", CMPLIB_KIND_DATASET, 1, "none", false},
        // No such kind; a library reference longer than 8.
        {"work", "flib", "pk", 0, 0, "none", false},
        {"work", "flib", "pk", 4, 0, "none", false},
        {"libxxxxxx", "gds", "gpk", CMPLIB_KIND_ANY, 0, "none", false},
    };
    auto look = [&](const auto &c) {
        return nameOf(cmplib_lookup(ctx, c.libref, static_cast<int64_t>(std::strlen(c.libref)), c.member,
                                    static_cast<int64_t>(std::strlen(c.member)), c.package,
                                    static_cast<int64_t>(std::strlen(c.package)), c.kind, c.localonly));
    };
    for (const auto &c : cases)
        EXPECT_EQ(look(c), c.held ? "none" : c.want) << "without the container: " << c.libref << "." << c.member << "."
                                                    << c.package << " kind " << c.kind;
    ctx->pgm.further[CMPLIB_PGM_CONTAINER] = &glib;
    for (const auto &c : cases)
        EXPECT_EQ(look(c), c.want) << c.libref << "." << c.member << "." << c.package << " kind " << c.kind << " local "
                                   << c.localonly;
    // The compiler's own entry, not the container's equal one.
    auto *own = cmplib_lookup(ctx, "work", 4, "flib", 4, "pk", 2, CMPLIB_KIND_ANY, 0);
    EXPECT_NE(own, g1);
    EXPECT_EQ(cmplib_lookup(nullptr, "work", 4, "flib", 4, "pk", 2, CMPLIB_KIND_ANY, 0), nullptr);
    ctx->pgm.further[CMPLIB_PGM_CONTAINER] = nullptr;
    endStep(ctx);
}

}  // namespace
