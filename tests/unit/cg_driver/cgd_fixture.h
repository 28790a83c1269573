// Fixture of the generation-driver and run tests: a compiler made through
// the library's interface record in the stand-in kernel, its session log
// kept line by line, and helpers that generate a program and add
// hand-written entry functions to its compile unit.
#ifndef TESTS_UNIT_CG_DRIVER_FIXTURE_H
#define TESTS_UNIT_CG_DRIVER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "codegen/cmpgen.h"
#include "front/cmprun.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "tests/compiler_test.h"

namespace cgd {

class Compiler : public testkit::CompilerTest {
protected:
    void start(int nthreads = 1, const char *options = nullptr) { startCompiler(false, nthreads, options); }
    CMPQKGPGM *pgm() const { return cmpqkg_pgm(cmp->gcmp); }

    int gen(CMPGENOPTS *opts = nullptr) { return word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, opts); }
    int run(CMPRUNREQ *req) { return word<int (*)(QKCMP *, CMPRUNREQ *)>(QKCMPW_qkcmp_run)(cmp, req); }

    // Adds C text after the generated unit, compiles it again and makes
    // main_<entry> of the new image the program's entry <entry>.
    bool addEntry(const std::string &text, int entry = 0) {
        CMPQKGPGM *p = pgm();
        if (!p || !p->imc.cg) return false;
        if (p->imc.cg->addText(p->imc.unit, 1, text.c_str(), -1) != QK_OK) return false;
        QKCGImage *img = p->imc.cg->compile(p->imc.unit, -1, "TEST");
        if (!img) {
            ADD_FAILURE() << p->imc.cg->errorText(p->imc.unit);
            return false;
        }
        std::string name = "main_" + std::to_string(entry);
        p->entries[entry] = p->imc.cg->findSymbol(img, name.c_str());
        return p->entries[entry] != nullptr;
    }
    bool bind(const char *name, void *addr) {
        CMPQKGPGM *p = pgm();
        return p && p->imc.cg->bindSymbol(p->imc.unit, name, addr) == QK_OK;
    }

    // How many lines of the log are exactly text.
    size_t count(const std::string &text) {
        std::lock_guard<std::mutex> g(logmu);
        size_t n = 0;
        for (const auto &l : log)
            if (l == text) ++n;
        return n;
    }
};

}  // namespace cgd

#endif
