// Fixture of the statement-generation tests: a compiler made through the
// library's interface record in the stand-in kernel, a program pushed and
// parsed, and the body text that cmpqkg_gprog adds to the program's compile
// unit.
// Symbol references in the text are the PDV generators' forms.
#ifndef TESTS_UNIT_CG_STMT_FIXTURE_H
#define TESTS_UNIT_CG_STMT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/cmpcstr.h"
#include "codegen/cmpgstmt.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "tests/unit_efnc.h"
#include "tests/compiler_test.h"
#include "tests/generated_function.h"

namespace cgs {


class Gen : public testkit::CompilerTest {
protected:
    void start(const char *options = nullptr) { startCompiler(true, 1, options); }

    // Pushes the program line by line and parses it; true when it parsed.
    bool parse(const std::string &text) {
        auto push = word<int (*)(QKCMP *, const QKChar *, int)>(QKCMPW_qkcmp_push2);
        auto pars = word<int (*)(QKCMP *)>(QKCMPW_qkcmp_pars);
        static const QKChar kEmpty[] = {0};
        if (push(cmp, kEmpty, 0) != 0) return false;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::u32string w(line.begin(), line.end());
            if (push(cmp, reinterpret_cast<const QKChar *>(w.data()), static_cast<int>(w.size())) != 0) return false;
        }
        return pars(cmp) == 0 && ctx()->status == 0;
    }

    // Lays out and generates the program (the parts of the back end not built yet may
    // make the whole generation fail), then writes the main program's body
    // once more and returns that text.  status: the compile status after.
    // The body is the checked code of every statement unless fast asks for
    // the fast blocks too.
    std::string body(int *status = nullptr, bool fast = false) {
        auto gen = word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen);
        word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr);
        gen(cmp, nullptr);
        if (std::getenv("CGS_DEBUG")) std::fprintf(stderr, "%s", logText().c_str());
        CMPQKGPGM *p = cmpqkg_pgm(ctx());
        if (!p || !p->imc.unit) {
            ADD_FAILURE() << "no compile unit";
            return {};
        }
        *ctx()->cs->status = 0;
        size_t before = 0;
        p->imc.cg->text(p->imc.unit, &before);
        cmpqkg_gdrop(p);
        p->line.indent = 3;
        p->gs.linkcounter = 0;
        p->checkedonly = fast ? 0 : 1;
        cmpqkg_gprog(ctx(), 0);
        if (status) *status = *ctx()->cs->status;
        size_t after = 0;
        const char *t = p->imc.cg->text(p->imc.unit, &after);
        return std::string(t + before, after - before);
    }

    // The program generated whole (layout and generation), and the text of
    // its entry function main_0 in the compile unit, from its first line to
    // its closing brace; empty (with a failure added) when the program did
    // not generate.
    std::string mainentry() {
        auto gen = word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen);
        word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr);
        if (gen(cmp, nullptr) != 0) {
            ADD_FAILURE() << "the program did not generate\n" << logText();
            return {};
        }
        CMPQKGPGM *p = cmpqkg_pgm(ctx());
        if (!p || !p->imc.unit) {
            ADD_FAILURE() << "no compile unit";
            return {};
        }
        size_t len = 0;
        const char *t = p->imc.cg->text(p->imc.unit, &len);
        const std::string unit(t, len);
        const size_t m = unit.find("QKStatus main_0(");
        if (m == std::string::npos) {
            ADD_FAILURE() << "no main_0";
            return {};
        }
        return unit.substr(m, testkit::functionend(unit, m) - m);
    }
};

// Expected text kept under golden/; addresses of compile-time records are
// written as 0x<hex> in generated text and compared as 0xADDR.
inline std::string scrub(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += "0xADDR";
            i += 2;
            while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
            --i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The text with each qk_err__(thread,n) (CMPERRS of site n) written out as the CMPERR call
// its error site stands for, addresses as scrub writes them.
inline std::string expand_sites(const std::string &text, const CMPQKGPGM *p) {
    static const std::string kCall = "qk_err__(thread,";
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(kCall); at != std::string::npos; at = text.find(kCall, from)) {
        out.append(text, from, at - from);
        const size_t num = at + kCall.size(), close = text.find(')', num);
        const int n = std::atoi(text.c_str() + num);
        if (!p || close == std::string::npos || n < 0 || n >= p->errsites.count) {
            ADD_FAILURE() << "no error site " << n << " of " << (p ? p->errsites.count : -1);
            return text;
        }
        const CMPERRSITE &e = p->errsites.sites[n];
        static const char *const kKinds[] = {"RSLTS_NONE", "RSLTS_OP", "RSLTS_ALL"};
        out += "CMPERR(thread," + std::to_string(static_cast<int32_t>(e.code)) + "," + std::to_string(e.voffset) +
               ",(stptr)0xADDR,(opptr)0xADDR," + (e.rslts >= 0 && e.rslts <= 2 ? kKinds[e.rslts] : "?") + "," +
               std::to_string(e.missonly) + ")";
        from = close + 1;
    }
    out.append(text, from, std::string::npos);
    return out;
}

inline std::string golden(const std::string &name) {
    const char *dir = std::getenv("QK_SOURCE_DIR");
    std::ifstream in(std::string(dir ? dir : ".") + "/tests/unit/cg_stmt/golden/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace cgs

#endif
