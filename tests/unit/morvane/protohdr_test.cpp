// Headers-only loads of prototype packages (cmpproto_loadheaders,
// cmpproto_freeheaders): the headers and load modules of stored packages,
// from a library's PROTO rows or the DOVA32 documents of its catalog, go
// into a state of the caller's own; no declaration is read, nothing reaches
// a compiler's state, and freeing ends the state whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "external/efnmodel.h"
#include "kernel/proc/proc.h"
#include "modules/common/mcn.h"
#include "qkcatalog.h"
#include "modules/morvane/proto/cmpprotodoc.h"
#include "modules/morvane/proto/cmpprotohdr.h"
#include "services_fixture.h"
#include "store/cmplib.h"
#include "store/cmpxml.h"
#include "modules/morvane/step/mcnstep.h"
#include "runtime/cmpfunc.h"

namespace {

struct Row {
    const char *key, *type, *name;
    std::string value;
};

std::string header(const char *regname) {
    return std::string("<L n=\"ProtoHeader\"><N n=\"Version\">1</N><S n=\"Regname\"><![CDATA[") + regname +
           "]]></S></L>";
}
std::string link(const char *module) {
    return std::string("<L n=\"IncLibs\"><L n=\"Link\"><S n=\"Modname\"><![CDATA[") + module + "]]></S></L></L>";
}
std::string function(const char *name) {
    return std::string("<L n=\"Function\"><S n=\"Name\"><![CDATA[") + name +
           "]]></S><N n=\"RetCode\">2</N><N n=\"NumParms\">0</N></L>";
}

std::string text(const CMPSTRNAME &n) { return n.text ? std::string(n.text, static_cast<size_t>(n.len)) : ""; }

class ProtoHeaders : public ServicesTest {
protected:
    // The module's catalog and document services run on the kernel's own
    // host vector.
    void SetUp() override {
        ServicesTest::SetUp();
        mcn_main(qkk::procState(qkk::K(h_))->hv, 1);
    }
    void TearDown() override {
        mcn_main(nullptr, 0);
        ServicesTest::TearDown();
    }
    // The rows as the PROTO procedure writes a package: owner PROTO, one
    // key per package.
    void store(const char *dataset, const std::vector<Row> &rows) {
        int st = 0;
        CMPXML *x = cmpxml_output(dataset, static_cast<int64_t>(std::strlen(dataset)), nullptr, 0, &st);
        ASSERT_NE(x, nullptr);
        std::string key;
        for (const Row &r : rows) {
            if (key != r.key) ASSERT_EQ(cmpxml_rekey(x, r.key, static_cast<int64_t>(std::strlen(r.key))), 0);
            key = r.key;
            cmpxml_resetRecord(x);
            cmpxml_setOwner(x, "PROTO", 5);
            cmpxml_setType(x, r.type, static_cast<int64_t>(std::strlen(r.type)));
            cmpxml_setName(x, r.name, static_cast<int64_t>(std::strlen(r.name)));
            cmpxml_setXmlBuffer(x, r.value.data(), static_cast<int64_t>(r.value.size()));
            ASSERT_EQ(cmpxml_writeRecord(x), 0);
        }
        ASSERT_EQ(cmpxml_cleanup(x), 0);
    }
    // A document of the older form as the entry ENTRY of type DOVA32 of the
    // catalog CATALOG of WORK.
    void storeDocument(const char *catalog, const char *entry, const std::string &doc) {
        QKCatOpenReq creq{"", catalog, static_cast<int64_t>(std::strlen(catalog)), QKCAT_OPEN_UPDATE, 0};
        QKCatalog *cat = nullptr;
        ASSERT_EQ(hostSvc48_142(&creq, &cat), 0);
        QKCatEntryReq r{};
        r.catalog = cat;
        r.name = entry;
        r.nameLen = static_cast<int64_t>(std::strlen(entry));
        std::memcpy(r.type, "DOVA32  ", 8);
        r.mode = QKCAT_ENTRY_WRITE;
        r.reserved = -1;
        QKCatEntry *e = nullptr;
        ASSERT_EQ(hostSvc48_132(&r, &e), 0);
        QKCatRecord rec{const_cast<char *>(doc.data()), 0, static_cast<int64_t>(doc.size()), 1, 0};
        ASSERT_EQ(hostSvc48_139(e, &rec), 0);
        ASSERT_EQ(hostSvc48_37(e, 0), 0);
        hostCatClose(cat, 0);
    }
    // Two packages: MATHPK with a load module and a function, TEXTPK with
    // a function only.
    void storeProtos() {
        store("work.protos", {{"MATHPK", "ProtoHeader", "MATHPK", header("mathpk")},
                              {"MATHPK", "Link", "", link("libqknosuch9.so")},
                              {"MATHPK", "Function", "pf", function("pf")},
                              {"TEXTPK", "ProtoHeader", "TEXTPK", header("textpk")},
                              {"TEXTPK", "Function", "tf", function("tf")}});
    }
    int load(const std::vector<const char *> &names, CMPPROTOHDRS **holder) {
        std::vector<CMPLIBDESC> descs;
        for (const char *n : names) descs.push_back({static_cast<int64_t>(std::strlen(n)), 0, n});
        std::vector<CMPLIBDESC *> ptrs;
        for (CMPLIBDESC &d : descs) ptrs.push_back(&d);
        return cmpproto_loadheaders(ptrs.data(), static_cast<int64_t>(ptrs.size()), pool_, holder);
    }
    static std::vector<std::string> packages(const CMPPROTOHDRS *h) {
        std::vector<std::string> out;
        for (const EFNPKG *k = h ? h->state.pkgs : nullptr; k; k = k->next)
            out.push_back(std::string(k->origin) + ":" + std::string(k->name, static_cast<size_t>(k->namelen)));
        return out;
    }
    bool logged(const std::string &what) const {
        for (const std::string &l : log_)
            if (l.find(what) != std::string::npos) return true;
        for (const std::string &l : lines_)
            if (l.find(what) != std::string::npos) return true;
        return false;
    }
};

TEST_F(ProtoHeaders, StoredPackagesLoadIntoAStateOfTheirOwn) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    storeProtos();
    CMPPROTOHDRS *holder = nullptr;
    log_.clear();
    ASSERT_EQ(load({"work.protos"}, &holder), 0);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->pool, pool_);
    const EFNSTATE &st = holder->state;
    EXPECT_EQ(packages(holder), (std::vector<std::string>{"WORK.PROTOS:MATHPK", "WORK.PROTOS:TEXTPK"}));
    // The headers with their load modules, and no declaration.
    const EFNHDR *hdr = st.pkgs->first;
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(hdr->version, 1);
    ASSERT_EQ(hdr->nlinks, 1);
    EXPECT_EQ(text(hdr->links[0].name), "libqknosuch9.so");
    EXPECT_NE(st.pkgs->next->first, nullptr);
    EXPECT_EQ(st.funcs, nullptr);
    EXPECT_EQ(st.structs, nullptr);
    // The module was bound after the read (this one cannot be, and says so).
    EXPECT_EQ(hdr->links[0].module, nullptr);
    EXPECT_TRUE(logged("libqknosuch9.so"));
    // The step's compiler has nothing of it: no state, and the library is
    // not counted as loaded.
    EXPECT_EQ(ctx->pgm.efnrec, nullptr);
    EXPECT_EQ(cmpproto_isloaded(ctx, "work.protos", 11), 0);

    // The compile's own load of the same library declares the functions in
    // the compiler's state; the holder's state is left as it was.
    CMPLIBDESC d{11, 11, "work.protos"};
    CMPLIBDESC *descs[1] = {&d};
    ASSERT_NE(cmplib_initLibraryHandle(descs, 1, ctx), nullptr);
    const auto *main = static_cast<const EFNSTATE *>(ctx->pgm.efnrec);
    ASSERT_NE(main, nullptr);
    EXPECT_NE(main->funcs, nullptr);
    EXPECT_EQ(cmpproto_isloaded(ctx, "work.protos", 11), 1);
    EXPECT_EQ(st.funcs, nullptr);
    EXPECT_EQ(packages(holder).size(), 2u);

    cmpproto_freeheaders(&holder);
    EXPECT_EQ(holder, nullptr);
    cmpproto_freeheaders(&holder);  // nothing left to free
    cmpproto_freeheaders(nullptr);
    endStep(ctx);
}

TEST_F(ProtoHeaders, WhichLibrariesAreRead) {
    ASSERT_NE(newStep(), nullptr);
    storeProtos();
    store("work.more", {{"MOREPK", "ProtoHeader", "MOREPK", header("morepk")}});
    CMPPROTOHDRS *holder = nullptr;
    // Nothing to load: no holder is made.
    EXPECT_EQ(load({}, &holder), 0);
    EXPECT_EQ(holder, nullptr);
    // A library named twice (in any case) is read once; a library without
    // prototype rows or a catalog adds nothing; a name of one level ends
    // the load, so work.more after it is not read.
    ASSERT_EQ(load({"work.protos", "WORK.Protos ", "work.nosuch", "protos", "work.more"}, &holder), 0);
    EXPECT_EQ(packages(holder), (std::vector<std::string>{"WORK.PROTOS:MATHPK", "WORK.PROTOS:TEXTPK"}));
    // Loading again into the same holder adds the libraries it lacks.
    CMPPROTOHDRS *same = holder;
    ASSERT_EQ(load({"work.more.anypkg", "work.protos"}, &holder), 0);
    EXPECT_EQ(holder, same);
    EXPECT_EQ(packages(holder),
              (std::vector<std::string>{"WORK.PROTOS:MATHPK", "WORK.PROTOS:TEXTPK", "WORK.MORE:MOREPK"}));
    // Without a holder pointer or a pool nothing can be made.
    CMPLIBDESC d{9, 9, "work.more"};
    CMPLIBDESC *descs[1] = {&d};
    EXPECT_EQ(cmpproto_loadheaders(descs, 1, pool_, nullptr), 1016);
    CMPPROTOHDRS *none = nullptr;
    EXPECT_EQ(cmpproto_loadheaders(descs, 1, nullptr, &none), 1016);
    EXPECT_EQ(none, nullptr);
    cmpproto_freeheaders(&holder);
}

TEST_F(ProtoHeaders, DamagedRowsAreReportedAndTheLoadGoesOn) {
    ASSERT_NE(newStep(), nullptr);
    storeProtos();
    // A function row before the package header.
    store("work.bad", {{"BADPK", "Function", "bf", function("bf")},
                       {"BADPK", "ProtoHeader", "BADPK", header("badpk")}});
    CMPPROTOHDRS *holder = nullptr;
    lines_.clear();
    ASSERT_EQ(load({"work.bad", "work.protos", "WORK.Bad"}, &holder), 0);
    EXPECT_EQ(packages(holder), (std::vector<std::string>{"WORK.PROTOS:MATHPK", "WORK.PROTOS:TEXTPK"}));
    int reports = 0;
    for (const std::string &l : lines_) reports += l.find("[673/496]") != std::string::npos;
    EXPECT_EQ(reports, 1) << ::testing::PrintToString(lines_);
    EXPECT_TRUE(logged("[673/496] WORK.bad")) << ::testing::PrintToString(lines_);
    cmpproto_freeheaders(&holder);
}

TEST_F(ProtoHeaders, DocumentsOfTheOlderFormInTheLibrarysCatalog) {
    ASSERT_NE(newStep(), nullptr);
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qkdoc version=\"1\" root=\"PROTO\">\n"
        "  <t name=\"VERSION\">1</t>\n  <t name=\"REGNAME\">legacy</t>\n"
        "  <l name=\"INCLIBS\"><t>libqklegacy9.so</t></l>\n"
        "  <l name=\"FUNCS\"><l name=\"lf\"><t name=\"FNCNAME\">lf</t><i name=\"RETCODE\">2</i>"
        "<l name=\"PROTO\"><t>double lf( void );</t></l></l></l>\n</qkdoc>\n";
    storeDocument("legcat", "e1", doc);

    CMPPROTOHDRS *holder = nullptr;
    ASSERT_EQ(load({"work.legcat", "work.legcat"}, &holder), 0) << ::testing::PrintToString(lines_);
    EXPECT_EQ(packages(holder), std::vector<std::string>{"WORK.LEGCAT:legcat"});
    const EFNHDR *hdr = holder->state.pkgs->first;
    ASSERT_NE(hdr, nullptr);
    ASSERT_EQ(hdr->nlinks, 1);
    EXPECT_EQ(text(hdr->links[0].name), "libqklegacy9.so");
    EXPECT_EQ(holder->state.funcs, nullptr);
    EXPECT_NE(holder->docctx, nullptr);
    cmpproto_freeheaders(&holder);
    EXPECT_EQ(holder, nullptr);
}

// A later step of the same CMPLIB= list takes over the external-function
// state the earlier step left with the libraries' container: the packages
// in it are not read again (their rows and documents are gone by then, as
// another tool could take them), and their functions are the new
// compile's.  A library the kept state lacks is read as ever.
TEST_F(ProtoHeaders, ALaterStepTakesOverTheStateOfItsLibraries) {
    // The step comes first: it assigns WORK, where the packages are stored.
    GCMP *first = newStep();
    ASSERT_NE(first, nullptr);
    storeProtos();
    storeDocument("legcat", "e1",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qkdoc version=\"1\" root=\"PROTO\">\n"
                  "  <t name=\"VERSION\">1</t>\n  <t name=\"REGNAME\">legacy</t>\n"
                  "  <l name=\"FUNCS\"><l name=\"lf\"><t name=\"FNCNAME\">lf</t><i name=\"RETCODE\">2</i>"
                  "<l name=\"PROTO\"><t>double lf( void );</t></l></l></l>\n</qkdoc>\n");
    const std::string libs = "(work.protos work.legcat)";
    cmpstep_bindlibs(first, libs.data(), static_cast<int64_t>(libs.size()));
    auto *st = static_cast<EFNSTATE *>(first->pgm.efnrec);
    ASSERT_NE(st, nullptr);
    auto *glib = static_cast<CMPGLIB *>(cmpstep_of(first)->container);
    ASSERT_NE(glib, nullptr);
    EXPECT_EQ(first->pgm.further[CMPLIB_PGM_CONTAINER], glib);
    EXPECT_NE(cmpfun_find("pf", 2, first), nullptr);
    EXPECT_NE(cmpfun_find("lf", 2, first), nullptr) << ::testing::PrintToString(lines_);
    endStep(first);
    EXPECT_EQ(glib->efnrec, st);

    store("work.protos", {{"OTHERPK", "ProtoHeader", "OTHERPK", header("otherpk")},
                          {"OTHERPK", "Function", "of", function("of")}});
    QKCatOpenReq creq{"", "legcat", 6, QKCAT_OPEN_UPDATE, 0};
    QKCatalog *cat = nullptr;
    ASSERT_EQ(hostSvc48_142(&creq, &cat), 0);
    QKCatEntryReq del{};
    del.catalog = cat;
    del.name = "e1";
    del.nameLen = 2;
    std::memcpy(del.type, "DOVA32  ", 8);
    del.mode = QKCAT_ENTRY_WRITE;
    del.reserved = -1;
    EXPECT_GE(hostSvc48_127(&del, 0), 0);
    hostCatClose(cat, 0);

    GCMP *second = newStep();
    ASSERT_NE(second, nullptr);
    lines_.clear();
    cmpstep_bindlibs(second, libs.data(), static_cast<int64_t>(libs.size()));
    EXPECT_EQ(second->pgm.efnrec, st);
    EXPECT_EQ(glib->efnrec, nullptr);  // the step's while it runs
    EXPECT_EQ(cmpproto_isloaded(second, "work.protos", 11), 1);
    EXPECT_EQ(cmpproto_isloaded(second, "work.legcat", 11), 1);
    EXPECT_NE(cmpfun_find("pf", 2, second), nullptr);
    EXPECT_NE(cmpfun_find("tf", 2, second), nullptr);
    EXPECT_NE(cmpfun_find("lf", 2, second), nullptr) << ::testing::PrintToString(lines_);
    endStep(second);
    EXPECT_EQ(glib->efnrec, st);
}

// The step's container learns the packages the step read: its library
// list holds the library, its lists of packages the data-set packages; a
// later compiler that holds it finds them after its own.
TEST_F(ProtoHeaders, TheContainerListsWhatAStepRead) {
    GCMP *first = newStep();
    ASSERT_NE(first, nullptr);
    int st = 0;
    CMPXML *x = cmpxml_output("work.flib", 9, nullptr, 0, &st);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(cmpxml_rekey(x, "FPK", 3), 0);
    cmpxml_resetRecord(x);
    cmpxml_setOwner(x, "ZUR", 3);
    cmpxml_setType(x, "Header", 0);
    cmpxml_setSubtype(x, "Package", 0);
    cmpxml_setName(x, "a package", 9);
    ASSERT_EQ(cmpxml_writeRecord(x), 0);
    ASSERT_EQ(cmpxml_cleanup(x), 0);
    cmpstep_bindlibs(first, "work.flib", 9);
    auto *glib = static_cast<CMPGLIB *>(cmpstep_of(first)->container);
    ASSERT_NE(glib, nullptr);
    const auto *set = static_cast<const CMPGLIBSET *>(glib->libset);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->first, nullptr);
    EXPECT_EQ(std::string(set->first->member, static_cast<size_t>(set->first->memberlen)), "flib");
    const auto *pkg = static_cast<const CMPLIBPKG *>(set->entries);
    ASSERT_NE(pkg, nullptr);
    EXPECT_EQ(std::string(pkg->head.pkgname, static_cast<size_t>(pkg->head.pkgnamelen)), "FPK");
    EXPECT_EQ(pkg->lib, set->first);
    EXPECT_EQ(pkg->dataset, 1);
    endStep(first);
    // A compiler of its own that holds the container and has read nothing.
    GCMP *other = newStep();
    ASSERT_NE(other, nullptr);
    other->pgm.further[CMPLIB_PGM_CONTAINER] = glib;
    EXPECT_EQ(cmplib_lookup(other, "work", 4, "flib", 4, "fpk", 3, CMPLIB_KIND_DATASET, 0), pkg);
    EXPECT_EQ(cmplib_lookup(other, "work", 4, "flib", 4, "fpk", 3, CMPLIB_KIND_DATASET, 1), nullptr);
    other->pgm.further[CMPLIB_PGM_CONTAINER] = nullptr;
    endStep(other);
}

}  // namespace
