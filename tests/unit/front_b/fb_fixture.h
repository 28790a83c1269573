// Fixture of the expression tests: a compiler made through the library's
// interface record in the stand-in kernel, with its session log kept, and
// a text form of the operations the parse built.
#ifndef TESTS_UNIT_FRONT_B_FIXTURE_H
#define TESTS_UNIT_FRONT_B_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/cmpgraph.h"
#include "base/cmpops.h"
#include "base/cmpsym.h"
#include "front/cmpcust.h"
#include "front/cmpexpr.h"
#include "front/cmpparse.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "tests/unit_efnc.h"
#include "tests/compiler_test.h"

namespace fb {


class Compiler : public testkit::CompilerTest {
protected:
    void SetUp() override { startCompiler(true); }

    int compile(const std::string &text) {
        auto push2 = reinterpret_cast<int (*)(QKCMP *, const QKChar *, int)>(
            cmp->api[QKCMPW_qkcmp_push2 - QKCMP_W_API]);
        auto pars = reinterpret_cast<int (*)(QKCMP *)>(cmp->api[QKCMPW_qkcmp_pars - QKCMP_W_API]);
        std::u32string w(text.begin(), text.end());
        if (push2(cmp, w.c_str(), (int)w.size()) != 0) return -1;
        return pars(cmp);
    }

    static std::string symtext(const CMPSYM *s) {
        if (!s) return "null";
        std::string t(s->name, s->namelen);
        t += ':';
        t += s->type == ' ' ? '_' : s->type;
        if (s->type == 'c') t += std::to_string(s->size);
        return t;
    }
    // One line per operation: "code slot0 slot1 ..." with name:type[len].
    static std::string optext(const CMPOP *op) {
        std::string t = std::to_string(op->code);
        int n = op->nargs == 0xFFFF ? -1 : op->nargs;
        if (op->code == 298 || op->code == 299) ++n;  // the array and every subscript follow the result
        for (int k = 0; k <= n && k <= (int)op->nslots; ++k) t += " " + symtext(op->slot[k]);
        return t;
    }
    // The operations of every statement of list 0, one string per statement
    // ("; " between operations); statements without operations are left out.
    std::vector<std::string> ops() const {
        std::vector<std::string> v;
        for (CMPSTMT *s = cs()->sthead[0]; s; s = s->next) {
            std::string t;
            for (CMPOP *o = s->firstop; o; o = o->next) {
                if (!t.empty()) t += "; ";
                t += optext(o);
            }
            if (!t.empty()) v.push_back(t);
        }
        return v;
    }
    std::string alllog() const {
        std::string t;
        for (const auto &l : log) t += l + "\n";
        return t;
    }
    CMPSYM *sym(const char *name) const { return cmpsyms(name, (int64_t)std::strlen(name), ctx()); }
};

}  // namespace fb

#endif
