// Fixture of the PDV tests: a compiler made through the library's interface
// record in the stand-in kernel (its session log kept), a parse helper,
// and a compiled-program record with a line buffer that collects the text
// the generators write.
#ifndef TESTS_UNIT_CG_PDV_FIXTURE_H
#define TESTS_UNIT_CG_PDV_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/cmpgraph.h"
#include "base/cmpsym.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmpgen.h"
#include "codegen/cmpgstmt.h"
#include "codegen/cmplazy.h"
#include "codegen/cmppdv.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "tests/unit_efnc.h"
#include "tests/compiler_test.h"

namespace cgp {


class Compiler : public testkit::CompilerTest {
protected:
    void start(int nthreads = 1, const char *options = nullptr) { startCompiler(true, nthreads, options); }
    void TearDown() override {
        if (cmp && ctx()) dropunit(static_cast<CMPQKGPGM *>(ctx()->program));
        if (cmp && ctx()) ctx()->program = nullptr;
        if (gpool) gpool->destroy(gpool);
        testkit::CompilerTest::TearDown();
    }

    int32_t status() const { return *cs()->status; }

    int parse(const std::string &text) {
        auto push2 = word<int (*)(QKCMP *, const QKChar *, int)>(QKCMPW_qkcmp_push2);
        auto pars = word<int (*)(QKCMP *)>(QKCMPW_qkcmp_pars);
        std::u32string w(text.begin(), text.end());
        if (push2(cmp, w.c_str(), (int)w.size()) != 0) return -1;
        return pars(cmp);
    }
    CMPSYM *sym(const char *name) { return cmpsyms(name, (int64_t)std::strlen(name), ctx()); }
    CMPPDVAREA *area() { return cmppdv_area_peek(cs()); }

    // A compiled-program record without a compile unit: text the
    // generators flush goes nowhere, so tests read the line buffer.
    QKPool *gpool = nullptr;
    CMPQKGPGM *makepgm() {
        CMPQKGPGM *p = static_cast<CMPQKGPGM *>(cs()->mainpool->alloc(cs()->mainpool, sizeof(CMPQKGPGM), QK_ZEROFILL));
        QKPoolParams params{};
        gpool = h->createPool(h, &params, nullptr, U"CMPQKG test");
        p->pool = gpool;
        p->line.textp = p->line.text;
        p->line.pgm = p;
        p->rtctx.gcmp = ctx();
        p->rtctx.nthreads = ctx()->nthreads;
        ctx()->program = p;
        return p;
    }
    // The same record with a compile unit of the in-memory C compiler.
    QKCGInterface *cg = nullptr;
    CMPQKGPGM *makeunit(int nthreads = 1) {
        CMPQKGPGM *p = makepgm();
        cg = static_cast<QKCGInterface *>(h->loadExtension(h, U"qkcg", 4, nullptr));
        if (!cg) return nullptr;
        p->imc.cg = cg;
        p->imc.unit = cg->createUnit(cg, gpool, nullptr);
        p->rtctx.nthreads = nthreads;
        p->rtctx.threads = static_cast<CMPTHREAD *>(gpool->alloc(gpool, sizeof(CMPTHREAD) * nthreads, QK_ZEROFILL));
        return p;
    }
    void dropunit(CMPQKGPGM *p) {
        if (!p || !p->imc.cg) return;
        // The statement writer's working state, the second unit of the
        // blocks' checked copies and the named constants, which a
        // generation made.
        delete static_cast<CMPGSTEXT *>(p->gs.stmtext);
        p->gs.stmtext = nullptr;
        cmpqkg_lazyfree(p);
        cmpqkg_litconstsfree(p);
        if (p->imc.image) p->imc.cg->destroyImage(p->imc.image);
        if (p->imc.unit) p->imc.cg->destroyUnit(p->imc.unit);
        if (p->imc.cg->hdr.release) p->imc.cg->hdr.release(p->imc.cg);
        p->imc = CMPIMC{};
    }
    std::string unittext(CMPQKGPGM *p) {
        size_t n = 0;
        const char *t = p->imc.cg->text(p->imc.unit, &n);
        return t ? std::string(t, n) : std::string();
    }
    // Compiles the unit and gives the address of a function of it.
    void *compiled(CMPQKGPGM *p, const char *name) {
        p->imc.image = p->imc.cg->compile(p->imc.unit, -1, "CGPDV");
        if (!p->imc.image) {
            ADD_FAILURE() << p->imc.cg->errorText(p->imc.unit);
            return nullptr;
        }
        return p->imc.cg->findSymbol(p->imc.image, name);
    }
    std::string take(CMPQKGPGM *p) {
        std::string t(p->line.text, p->line.fill > 0 ? p->line.fill : 0);
        p->line.fill = 0;
        p->line.text[0] = 0;
        return t;
    }
};

}  // namespace cgp

#endif
