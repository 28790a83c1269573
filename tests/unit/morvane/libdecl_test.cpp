// Function declarations of catalog packages: a package's FUNDCL entry
// written from its functions (slot 188) through the kernel's catalog and
// document services and read back into another compiler; damaged entries
// refused whole, with the package failed and nothing defined.
#include <gtest/gtest.h>

#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "base/cmpsym.h"
#include "kernel/proc/proc.h"
#include "modules/common/mcn.h"
#include "modules/morvane/library/cmplibcatpkg.h"
#include "modules/morvane/library/cmplibdecl.h"
#include "runtime/cmpfunc.h"
#include "store/cmplib.h"
#include "services_fixture.h"

namespace {

class LibDecl : public ServicesTest {
protected:
    // The module's services run on the kernel's own host vector while in scope.
    struct OnKernel {
        explicit OnKernel(QKHandle *h) { mcn_main(qkk::procState(qkk::K(h))->hv, 1); }
        ~OnKernel() { mcn_main(nullptr, 0); }
    };
    static CMPCATPKG package(const char *name) {
        CMPCATPKG p{};
        p.head.pkgname = const_cast<char *>(name);
        p.head.pkgnamelen = static_cast<int64_t>(std::strlen(name));
        std::strcpy(p.catalog, "funcs");
        return p;
    }
    QKCatEntry *openEntry(const char *name, int32_t mode, QKCatalog **cat) {
        QKCatOpenReq creq{"", "funcs", 5, mode == QKCAT_ENTRY_READ ? QKCAT_OPEN_READ : QKCAT_OPEN_UPDATE, 0};
        if (hostSvc48_142(&creq, cat) != 0) return nullptr;
        QKCatEntryReq r{};
        r.catalog = *cat;
        r.name = name;
        r.nameLen = static_cast<int64_t>(std::strlen(name));
        std::memcpy(r.type, "FUNDCL  ", 8);
        r.mode = mode;
        r.reserved = -1;
        QKCatEntry *e = nullptr;
        return hostSvc48_132(&r, &e) == 0 ? e : nullptr;
    }
    // Reads package name's FUNDCL entry into ctx: the reader's result.
    int read(CMPCATPKG *pkg, GCMP *ctx) {
        QKCatalog *cat = nullptr;
        QKCatEntry *e = openEntry(pkg->head.pkgname, QKCAT_ENTRY_READ, &cat);
        if (!e) return -1;
        const int rc = cmplib_readdecl(e, pkg, 0, nullptr, pool_, ctx);
        hostSvc48_37(e, 0);
        hostCatClose(cat, 0);
        return rc;
    }
    // Writes text as package name's FUNDCL entry.
    void writeText(const char *name, const std::string &text) {
        QKCatalog *cat = nullptr;
        QKCatEntry *e = openEntry(name, QKCAT_ENTRY_WRITE, &cat);
        ASSERT_NE(e, nullptr);
        QKCatRecord rec{const_cast<char *>(text.data()), 0, static_cast<int64_t>(text.size()), 1, 0};
        ASSERT_EQ(hostSvc48_139(e, &rec), 0);
        ASSERT_EQ(hostSvc48_37(e, 0), 0);
        hostCatClose(cat, 0);
    }
    std::string messages() {
        std::string all;
        for (const std::string &l : lines_) all += l + "\n";
        return all;
    }
};

std::string params(CMPFUNC *fn) {
    std::string out;
    for (int64_t i = 0; i < fn->params.count; ++i) {
        auto *s = static_cast<CMPSYM *>(fn->params.items[i]);
        out += (i ? " " : "") + std::string(s->name, s->namelen) + ":" + s->kind + s->type;
    }
    return out;
}

TEST_F(LibDecl, APackageComesBackIntoAnotherCompiler) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"function addtax(x, rate);", "  return(x * (1 + rate));", "endsub;",
                              "subroutine swap(a, b, s $);", "  outargs a, b;", "  t = a; a = b; b = t;", "endsub;",
                              "function gone(q);", "  return(q);", "endsub;", "y = addtax(1, 2);"}));
    CMPFUNC *addtax = cmpfun_find("addtax", 6, ctx), *swap = cmpfun_find("swap", 4, ctx),
            *gone = cmpfun_find("gone", 4, ctx);
    ASSERT_TRUE(addtax && swap && gone);
    std::strcpy(addtax->group, "money");
    gone->flags1 |= CMPFN_F1_DELETE;
    CMPCATFUNC c3{nullptr, gone, {'G', 'O', 'N', 'E', ' ', ' ', ' ', ' '}};
    CMPCATFUNC c2{&c3, swap, {'S', 'W', 'A', 'P', ' ', ' ', ' ', ' '}};
    CMPCATFUNC c1{&c2, addtax, {'A', 'D', 'D', 'T', 'A', 'X', '0', '1'}};
    CMPCATPKG pkg = package("taxes");
    pkg.funcs = &c1;
    char label[256];
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, "Tax functions", 13);
    pkg.label = label;
    {
        OnKernel k(h_);
        ASSERT_EQ(cmplib_putdecl(ctx, &pkg, nullptr), 0) << messages();
    }

    GCMP *other = newStep();
    ASSERT_NE(other, nullptr);
    CMPCATPKG back = package("taxes");
    {
        OnKernel k(h_);
        ASSERT_EQ(read(&back, other), 0) << messages();
    }
    EXPECT_EQ(back.state, CMPCATPKG_LOADED);
    std::vector<std::string> listed;
    for (CMPCATFUNC *cf = back.funcs; cf; cf = cf->next)
        listed.push_back(std::string(cf->fn->name) + "@" + std::string(cf->entry, 8) + " " + params(cf->fn));
    EXPECT_EQ(listed, (std::vector<std::string>{"addtax@ADDTAX01 x:vn rate:vn", "swap@SWAP     a:vn b:vn s:vc"}));
    CMPFUNC *f = cmpfun_find("taxes.addtax", 12, other);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->group, "money");
    EXPECT_TRUE(f->flags1 & CMPFN_F1_DEFINED);
    EXPECT_FALSE(f->flags2 & CMPFN_F2_COMPLETE); // its body is still in its CMPSUB entry
    CMPFUNC *s = cmpfun_find("taxes.swap", 10, other);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->flags1 & CMPFN_F1_NORETURN);
    EXPECT_EQ(cmpfun_find("gone", 4, other), nullptr);
}

TEST_F(LibDecl, DamagedEntriesAreRefusedWhole) {
    const std::string head = "<qkdoc version=\"1\" root=\"Function Map\"><l name=\"funcs\">";
    const std::string good =
        "<l name=\"F\"><t name=\"fncgroup\">g</t><l name=\"Args\"><l name=\"X\"/></l><t name=\"EntryNme\">F</t>"
        "<s name=\"Nargs\">1</s><i name=\"rettype\">2</i></l>";
    struct Case {
        const char *name;
        std::string text;
        int rc;
        const char *message;
    };
    const std::vector<Case> cases{
        {"noentry", head + good + "<l name=\"G\"><t name=\"fncgroup\">g</t><l name=\"Args\"/><s name=\"Nargs\">0</s>"
                                  "<i name=\"rettype\">2</i></l></l></qkdoc>",
         6, "the function G has no EntryNme"},
        {"noargs", head + "<l name=\"G\"><t name=\"fncgroup\">g</t><t name=\"EntryNme\">G</t><s name=\"Nargs\">0</s>"
                          "<i name=\"rettype\">2</i></l>" + good + "</l></qkdoc>",
         6, "the function G has no Args"},
        {"longname", head + "<l name=\"G\"><t name=\"fncgroup\">g</t><l name=\"Args\"/><t name=\"EntryNme\">TOOLONGNAME</t>"
                            "<s name=\"Nargs\">0</s><i name=\"rettype\">2</i></l></l></qkdoc>",
         6, "not 1 to 8 characters"},
        {"nofuncs", "<qkdoc version=\"1\"><t name=\"Label\">x</t></qkdoc>", 5, "no list of functions"},
        {"notxml", "<qkdoc version=\"1\"><l name=\"funcs\">", 1, "is damaged (line 1"},
        {"unnamed", head + "<l><t name=\"EntryNme\">F</t></l></l></qkdoc>", 6, "has no name"},
        // The argument count stored beside the list, an argument named
        // twice, a result type of no kind, a function declared twice.
        {"nargs", head + good.substr(0, good.find("<s name=\"Nargs\">1")) + "<s name=\"Nargs\">2</s><i name=\"rettype\">2</i></l>"
                      "</l></qkdoc>",
         6, "the function F declares 2 arguments (Nargs) but lists 1"},
        {"twice", head + "<l name=\"F\"><t name=\"fncgroup\">g</t><l name=\"Args\"><l name=\"X\"/><l name=\"x\"/></l>"
                         "<t name=\"EntryNme\">F</t><s name=\"Nargs\">2</s><i name=\"rettype\">2</i></l></l></qkdoc>",
         6, "the function F lists the argument x twice"},
        {"rettype", head + "<l name=\"F\"><t name=\"fncgroup\">g</t><l name=\"Args\"/><t name=\"EntryNme\">F</t>"
                           "<s name=\"Nargs\">0</s><i name=\"rettype\">7</i></l></l></qkdoc>",
         6, "the function F has the result type 7"},
        {"samename", head + good + good + "</l></qkdoc>", 6, "the function F is declared twice"},
    };
    for (const Case &c : cases) {
        GCMP *ctx = newStep();
        ASSERT_NE(ctx, nullptr);
        lines_.clear();
        CMPCATPKG pkg = package(c.name);
        {
            OnKernel k(h_);
            writeText(c.name, c.text);
            EXPECT_EQ(read(&pkg, ctx), c.rc) << c.name;
        }
        EXPECT_EQ(pkg.state, CMPCATPKG_FAILED) << c.name;
        EXPECT_EQ(pkg.funcs, nullptr) << c.name;
        EXPECT_EQ(cmpfun_find("F", 1, ctx), nullptr) << c.name; // nothing of the package is defined
        EXPECT_NE(messages().find(c.message), std::string::npos) << c.name << "\n" << messages();
        endStep(ctx);
    }
    // A child marked not to be read is skipped, whatever it lacks.
    GCMP *ctx = newStep();
    CMPCATPKG pkg = package("skips");
    {
        OnKernel k(h_);
        writeText("skips", head + "<l name=\"G\"><s name=\"flag2\">1</s></l>" + good + "</l></qkdoc>");
        EXPECT_EQ(read(&pkg, ctx), 0) << messages();
    }
    ASSERT_NE(pkg.funcs, nullptr);
    EXPECT_STREQ(pkg.funcs->fn->name, "F");
    EXPECT_EQ(pkg.funcs->next, nullptr);
}

// A step's catalog packages by name (slots 108, 189, 213, 215): the one
// package read once, its functions found by name, an output package made
// known without reading, names of the wrong levels refused.
TEST_F(LibDecl, PackagesOfAStepByName) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"function rate(x);", "  return(x / 100);", "endfunc;", "y = rate(5);"}));
    CMPFUNC *rate = cmpfun_find("rate", 4, ctx);
    ASSERT_NE(rate, nullptr);
    CMPCATFUNC cf{nullptr, rate, {'R', 'A', 'T', 'E', ' ', ' ', ' ', ' '}};
    CMPCATPKG pkg = package("rates");
    pkg.funcs = &cf;
    {
        OnKernel k(h_);
        ASSERT_EQ(cmplib_putdecl(ctx, &pkg, nullptr), 0) << messages();
    }
    GCMP *other = newStep();
    ASSERT_NE(other, nullptr);
    OnKernel k(h_);
    struct Case {
        const char *name;
        int mode;            // 0: slot 213; else slot 189 with that mode
        bool found;
        const char *message; // a message the call writes, or null
    };
    const Case cases[] = {
        {"work.funcs.rates", 0, true, nullptr},
        {"WORK.FUNCS.RATES", 1, true, nullptr},   // known now: not read again
        {"work.funcs", 1, true, nullptr},         // every package of the catalog
        {"work.funcs.nosuch", 0, false, nullptr},
        {"work.nocat.rates", 1, false, nullptr},
        {"work.funcs.newpkg", 2, true, nullptr},  // an output package, made known
        {"work.funcs", 2, false, "[166/205]"},
        {"a.b.c.d", 1, false, "[166/666]"},
    };
    for (const Case &c : cases) {
        lines_.clear();
        const auto len = static_cast<int64_t>(std::strlen(c.name));
        int made = 0;
        CMPCATPKG *p = c.mode == 0 ? cmplib_readpkg(c.name, len, other) : cmplib_finddecl(c.name, len, c.mode, other, &made);
        EXPECT_EQ(p != nullptr, c.found) << c.name << "\n" << messages();
        if (c.message) {
            EXPECT_NE(messages().find(c.message), std::string::npos) << c.name << "\n" << messages();
        }
        if (p) {
            EXPECT_EQ(p->state, CMPCATPKG_LOADED) << c.name;
        }
    }
    CMPFUNC *found = cmplib_findproto("RATE", 4, other);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->params.count, 1);
    EXPECT_EQ(found->stored, 1);  // its body waits in its CMPSUB entry
    EXPECT_EQ(cmplib_findproto("nosuch", 6, other), nullptr);
}

// The package a step writes into, by the kinds allowed: a data-set
// package (its header read, or made for a data set or header not there
// yet), a catalog package, or either (the data set's first).
TEST_F(LibDecl, OutputPackagesByKind) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(compile(ctx, {"function rate(x);", "  return(x / 100);", "endfunc;"}));
    ASSERT_EQ(cmplib_storePackage(ctx, "work.pkgs", "stored"), 0);
    GCMP *other = newStep();
    ASSERT_NE(other, nullptr);
    OnKernel k(h_);
    struct Case {
        const char *name;
        int kind;
        int which;           // 0: none
        int found;
        const char *message; // a message the call writes, or null
    };
    const Case cases[] = {
        {"work.pkgs.stored", 2, 2, 1, nullptr},  // its header read
        {"WORK.PKGS.STORED", 2, 2, 0, nullptr},  // known now
        {"work.pkgs.stored", 3, 2, 0, nullptr},  // both kinds: the data set's
        {"work.pkgs.fresh", 2, 2, 1, nullptr},   // a package the data set will hold
        {"work.nods.fresh", 3, 2, 1, nullptr},   // a data set not there yet
        {"work.cat.pkg", 1, 1, 1, nullptr},      // a catalog package about to be written
        {"work.cat.pkg", 1, 1, 0, nullptr},
        {"work.pkgs", 2, 0, 0, "[166/205]"},
        {"a.b.c.d", 3, 0, 0, "[166/205]"},
    };
    for (const Case &c : cases) {
        lines_.clear();
        int found = -1, which = -1;
        CMPLIBHEAD *p = cmplib_outpkg(c.name, static_cast<int64_t>(std::strlen(c.name)), other, &found, c.kind, &which);
        EXPECT_EQ(which, c.which) << c.name << " kind " << c.kind << "\n" << messages();
        EXPECT_EQ(p != nullptr, c.which != 0) << c.name;
        if (p) {
            EXPECT_EQ(found, c.found) << c.name << " kind " << c.kind;
            const std::string want(std::strrchr(c.name, '.') + 1);
            EXPECT_EQ(strncasecmp(p->pkgname, want.c_str(), want.size()), 0) << c.name;
        }
        if (c.message) {
            EXPECT_NE(messages().find(c.message), std::string::npos) << c.name << "\n" << messages();
        }
    }
}

}  // namespace
