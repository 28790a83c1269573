// protogrammar_fuzz.cpp - fuzz target of the PROTO procedure's parse: any
// bytes, cut into statements at ';' as the job reader cuts them, go through
// the token engine, the PROTO grammar and its actions (EXTERNC capture,
// constant expressions, structures, enumerations, typedefs) without a
// crash or a hang; what was declared lists as prototype and structure text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "modules/common/mcn.h"
#include "modules/pellith/proto_actions.h"
#include "modules/pellith/proto_parse.h"
#include "qkhost.h"

namespace {

struct Session {
    QKHandle *h;
    Session() {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = [](void *, const char *, size_t) {};
        h = qkHostStart(&cfg);
        qkextent(h);
        proto::setMessageSink([](int, const char *) {});
    }
    ~Session() { qkHostStop(h); }
};

}  // namespace

// The module glue the parse's routines link wants a module table; the
// target is no module and never enters it.
extern "C" intptr_t protofuzz_handler(void *, void *, void *, void *) { return 0; }
MCN_MODULE("protofz ", protofuzz_handler, QK_MODULE_KIND_PROCEDURE, 0x0101);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Session s;
    if (!s.h) return 0;
    std::vector<proto::StepStatement> stmts;
    proto::StepStatement cur;
    int line = 1, column = 1;
    cur.line = 1;
    cur.column = 1;
    bool quoted = false;
    char quote = 0;
    for (size_t i = 0; i < size; i++) {
        const char c = static_cast<char>(data[i]);
        if (quoted) {
            if (c == quote) quoted = false;
        } else if (c == '\'' || c == '"') {
            quoted = true;
            quote = c;
        }
        if (c == ';' && !quoted) {
            stmts.push_back(cur);
            cur = proto::StepStatement{};
            cur.line = line;
            cur.column = column + 1;
        } else {
            cur.text += c;
        }
        if (c == '\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
    }
    if (!cur.text.empty()) stmts.push_back(cur);
    if (stmts.empty()) return 0;
    // The procedure statement comes first.
    stmts.insert(stmts.begin(), proto::StepStatement{"PROTO PACKAGE=work.f.p", 1, 1});
    proto::State st;
    const int rc = proto::parseStep(st, stmts);
    if (rc != 0 && rc != 1016 && rc != 3000) std::abort();
    size_t lines = 0;
    for (const proto::Decl &f : st.functions) lines += proto::prototypeLines(f, st.opt.stdcall).size();
    for (const proto::Decl &d : st.structs) lines += proto::structText(d, st.opt.pack).size();
    if (lines > 16 * (size + 16)) std::abort();
    return 0;
}
