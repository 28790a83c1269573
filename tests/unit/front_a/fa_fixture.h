// Fixture of the parse-driver, statement-action, block-structure and
// end-of-parse tests: a compiler made through the library's interface
// record in the stand-in kernel, with its session log kept.
#ifndef TESTS_UNIT_FRONT_A_FIXTURE_H
#define TESTS_UNIT_FRONT_A_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cmpgraph.h"
#include "base/cmpiede.h"
#include "base/cmppare.h"
#include "front/cmpcust.h"
#include "front/cmpparse.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "tests/unit_efnc.h"
#include "tests/compiler_test.h"

namespace fa {


class Compiler : public testkit::CompilerTest {
protected:
    void SetUp() override {
        if (!qkcmp_session_available()) GTEST_SKIP() << "the compile session is not linked in";
        startCompiler(true);
    }

    // Pushes each line as one chunk (after an empty first chunk, so that
    // chunk numbers are line numbers).
    int push(const std::vector<std::string> &lines) {
        auto push2 = reinterpret_cast<int (*)(QKCMP *, const QKChar *, int)>(
            cmp->api[(int)QKCMPW_qkcmp_push2 - (int)QKCMP_W_API]);
        static const QKChar kEmpty[] = {0};
        if (!pushedAny_ && push2(cmp, kEmpty, 0) != 0) return 1;
        pushedAny_ = true;
        for (const std::string &l : lines) {
            std::u32string w(l.begin(), l.end());
            if (push2(cmp, w.c_str(), (int)w.size()) != 0) return 1;
        }
        return 0;
    }
    int pars() {
        auto fn = reinterpret_cast<int (*)(QKCMP *)>(cmp->api[(int)QKCMPW_qkcmp_pars - (int)QKCMP_W_API]);
        return fn(cmp);
    }
    int compile(const std::vector<std::string> &lines) {
        if (push(lines) != 0) return -1;
        return pars();
    }

    // Statements of list 0 in order.
    std::vector<CMPSTMT *> stmts(int list = 0) const {
        std::vector<CMPSTMT *> v;
        for (CMPSTMT *s = cs()->sthead[list]; s; s = s->next) v.push_back(s);
        return v;
    }
    bool logged(const std::string &text) const {
        for (const auto &l : log)
            if (l == text) return true;
        return false;
    }

private:
    bool pushedAny_ = false;
};

}  // namespace fa

#endif
