// Fixture of the METHOD tests.
//
// The statement grammar produces no METHOD or BLOCK actions (70, 71): the
// grammars of the clients that use methods do.  The tests make such a
// client grammar at test time: the statement grammar with the method
// statements below added, read and packed by the grammar generator, and
// handed to the compiler through the initialisation record.
//
//   METHOD name [DESC="text"] [NOMAIN];      action 70:0 (70:2, 70:3 kind 4)
//   ENDMETHOD;                               action 70:1
//   BLOCK BLK_PRE|BLK_INIT|BLK_MAIN|BLK_TERM|BLK_LATE;   71:0 blocks 0, 1, 2, 3, 9
//   ENDBLOCK;                                action 71:1
//   RUNMETHOD name [block keyword];          70:4 and 70:5
#ifndef TESTS_UNIT_METH_FIXTURE_H
#define TESTS_UNIT_METH_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/cmpgen.h"
#include "codegen/cmppdv.h"
#include "front/cmpmeth.h"
#include "front/cmprun.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkeparse.h"
#include "qkhost.h"
#include "tools/grammargen/grammar.h"
#include "tests/compiler_test.h"

namespace meth {

inline const char *kMethodRules = R"(
- method_stmt → {41:22} {76:1} METHOD {70:0} NAMEX method_opts {76:0} {42}
- method_opts → method_opt method_opts | (empty)
- method_opt → DESC "=" {70:2} QS | NOMAIN {70:3,4}
- endmethod_stmt → {41:23} ENDMETHOD {70:1} {42}
- block_stmt → {41:25} BLOCK block_name {42}
- block_name → {71:0,0} BLK_PRE | {71:0,1} BLK_INIT | {71:0,2} BLK_MAIN | {71:0,3} BLK_TERM | {71:0,9} BLK_LATE
- endblock_stmt → {41:26} ENDBLOCK {71:1} {42}
- methcall_stmt → {41:24} RUNMETHOD {70:4,0} NAMEX methcall_block {42}
- methcall_block → {70:5,0} BLK_PRE | {70:5,1} BLK_INIT | {70:5,2} BLK_MAIN | {70:5,3} BLK_TERM | {70:5,9} BLK_LATE | (empty)
)";

inline const char *kMethodTerminals[] = {"METHOD", "ENDMETHOD", "DESC",     "NOMAIN",   "BLOCK",    "ENDBLOCK",
                                         "RUNMETHOD", "BLK_PRE", "BLK_INIT", "BLK_MAIN", "BLK_TERM", "BLK_LATE"};

// The statement grammar with the method statements: new terminals go in
// front of the end marker "$$$", which must stay the last terminal; the
// declared counts are left out (they describe the statement grammar).
inline std::string methodGrammarText(std::string &error) {
    const char *dir = std::getenv("QK_SOURCE_DIR");
    std::ifstream in(std::string(dir ? dir : ".") + "/front/grammar/statements.grammar", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.empty()) {
        error = "cannot read front/grammar/statements.grammar (QK_SOURCE_DIR)";
        return {};
    }
    // The program statements come from an included file: read it in place,
    // so that executable_stmt can be patched below.
    const std::string include = "%include \"program.grammar\"";
    if (size_t at = text.find(include); at != std::string::npos) {
        std::ifstream pin(std::string(dir ? dir : ".") + "/front/grammar/program.grammar", std::ios::binary);
        std::stringstream ps;
        ps << pin.rdbuf();
        text.replace(at, include.size(), ps.str());
    }
    std::string out;
    std::istringstream lines(text);
    std::string line;
    const std::string head = "%terminal ", tail = " \"$$$\"";
    bool patched = false;
    while (std::getline(lines, line)) {
        if (line.rfind("%expect", 0) == 0) continue;
        if (line.size() > head.size() + tail.size() && line.rfind(head, 0) == 0 &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
            int code = std::atoi(line.c_str() + head.size());
            for (const char *t : kMethodTerminals) out += "%terminal " + std::to_string(code++) + " \"" + t + "\"\n";
            out += "%terminal " + std::to_string(code) + " \"$$$\"\n";
            continue;
        }
        if (line.rfind("- executable_stmt →", 0) == 0) {
            line += " | method_stmt | endmethod_stmt | block_stmt | endblock_stmt | methcall_stmt";
            patched = true;
        }
        out += line + "\n";
    }
    if (!patched) error = "no executable_stmt production in the statement grammar";
    return out + kMethodRules;
}

struct MethodGrammar {
    grammargen::Grammar g;
    grammargen::Tables t;
    std::string error;

    static MethodGrammar &get() {
        static MethodGrammar mg = [] {
            MethodGrammar m;
            std::string text = methodGrammarText(m.error);
            std::vector<std::string> errors;
            if (m.error.empty() && !grammargen::parseGrammar(text, m.g, m.error)) return m;
            if (m.error.empty() && !grammargen::buildTables(m.g, m.t, errors))
                for (auto &e : errors) m.error += e + "\n";
            return m;
        }();
        return mg;
    }

    static QKParseGrammar *getter(QKParseGrammar *r) {
        const MethodGrammar &m = get();
        std::memset(static_cast<void *>(r), 0, sizeof *r);
        r->format = 2;
        r->codes = static_cast<int16_t>(m.g.terminalCount() + 1);
        r->maxTerminal = static_cast<int16_t>(m.g.terminalCount());
        r->parseListLen = static_cast<int16_t>(m.t.parseList.size());
        r->prodList = m.t.prodList.data();
        r->prodIndex = m.t.prodIndex.data();
        r->lhs = m.t.lhs.data();
        r->parseList = m.t.parseList.data();
        r->parseIndex = m.t.parseIndex.data();
        r->actionMap = m.t.actionMap.data();
        r->argIndex = m.t.argIndex.data();
        r->argTable = m.t.argTable.data();
        r->termNames = reinterpret_cast<const QKChar *>(m.t.termNames.data());
        r->termNameIndex = m.t.termNameIndex.data();
        r->termCodes = m.t.termCodes.data();
        r->deleteCost = m.t.deleteCost.data();
        r->insertCost = m.t.insertCost.data();
        r->insertIndex = m.t.insertIndex.data();
        r->insertTable = m.t.insertTable.data();
        r->maxCost = 127;
        r->repairWindow = static_cast<int16_t>(m.g.repairWindow);
        r->insertTableLen = static_cast<int16_t>(m.t.insertTable.size());
        r->productions = static_cast<int16_t>(m.g.productions.size());
        r->nonterminals = static_cast<int16_t>(m.g.nonterminals.size());
        r->actions = static_cast<int16_t>(m.g.actions.size());
        r->prodListLen = static_cast<int16_t>(m.t.prodList.size());
        r->argTableLen = static_cast<int16_t>(m.t.argTable.size());
        r->maxClass = static_cast<int16_t>(m.g.tokenClasses);
        return r;
    }
};

class Compiler : public testkit::CompilerTest {
protected:
    void SetUp() override {
        const std::string &e = MethodGrammar::get().error;
        ASSERT_TRUE(e.empty()) << e;
    }
    void start(int nthreads = 1, const char *options = nullptr) {
        startHost(false);
        if (HasFatalFailure()) return;
        makeCompiler(nthreads, options,
                     reinterpret_cast<QKCMPGRAMMARFN>(reinterpret_cast<void (*)()>(&MethodGrammar::getter)));
    }

    // UTF-8 source text as the code points the push word takes.
    static std::u32string widen(const std::string &s) {
        std::u32string w;
        for (size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t cp = n == 1 ? c : c & (0x7F >> n);
            for (int k = 1; k < n && i + k < s.size(); k++) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            w += cp;
            i += static_cast<size_t>(n);
        }
        return w;
    }

    // Pushes the program line by line and parses it; the parse word's result.
    int parse(const std::string &text) {
        auto push = word<int (*)(QKCMP *, const QKChar *, int)>(QKCMPW_qkcmp_push2);
        auto pars = word<int (*)(QKCMP *)>(QKCMPW_qkcmp_pars);
        static const QKChar kEmpty[] = {0};
        if (push(cmp, kEmpty, 0) != 0) return -1;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::u32string w = widen(line);
            if (push(cmp, reinterpret_cast<const QKChar *>(w.data()), static_cast<int>(w.size())) != 0) return -1;
        }
        return pars(cmp);
    }
    // Lays out, generates and compiles; 0 when all went well.
    int generate() {
        if (word<int (*)(QKCMP *, void *)>(QKCMPW_qkcmp_pdv)(cmp, nullptr) != 0) return -1;
        int r = word<int (*)(QKCMP *, CMPGENOPTS *)>(QKCMPW_qkcmp_gen)(cmp, nullptr);
        // METH_DEBUG=1 shows the generated unit.
        CMPQKGPGM *p = cmpqkg_pgm(ctx());
        if (std::getenv("METH_DEBUG") && p && p->imc.cg && p->imc.unit) {
            size_t len = 0;
            const char *t = p->imc.cg->text(p->imc.unit, &len);
            std::fprintf(stderr, "%.*s\n", static_cast<int>(len), t);
        }
        return r;
    }

    // The numeric value of a variable on a thread.
    double value(const char *name, int thread) {
        auto find = word<CMPSYM *(*)(QKCMP *, const char *, int64_t, int)>(QKCMPW_qkcmp_symfind);
        auto getthread = word<CMPTHREAD *(*)(QKCMP *, int)>(QKCMPW_qkcmp_getthread);
        CMPSYM *s = find(cmp, name, static_cast<int64_t>(std::strlen(name)), 0);
        CMPTHREAD *t = getthread(cmp, thread);
        if (!s || !t) {
            ADD_FAILURE() << "no variable " << name << " or thread " << thread;
            return -1;
        }
        char *p = cmp_pdvaddr(s, t, 0);
        if (!p) {
            ADD_FAILURE() << "no address of " << name;
            return -1;
        }
        double v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    void clearlog() {
        std::lock_guard<std::mutex> g(logmu);
        log.clear();
    }
};

}  // namespace meth

#endif
