// Parse driver of a procedure step (slot 166) and the procedure options
// callback (slot 107).
//
// The step's statements come one by one from the kernel's statement
// scanner.  Program statements (kind 1) are queued line by line in the
// library build's source queue, so that a message's line number is the
// statement's line in the job; statements for the kernel (kind 2, OPTIONS
// inside the step) go to the kernel as they come.  At the end of the input
// the queued statements are parsed with the procedure's grammar, whose
// actions are the library's (the procedure statement's option action calls
// the request's options callback), and the program is completed (cmppare).
#include <cstring>

#include "front/cmpcust.h"
#include "front/cmpparse.h"
#include "front/qkcmpobj.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/mcnstep.h"
#include "qkeparse.h"

extern "C" int qkcmp_push2(QKCMP *obj, const QKChar *text, int n);
extern "C" int qkcmp_pars(QKCMP *obj);

namespace {

constexpr int kMsgGroup = 166;
constexpr int kKindEnd = 0, kKindProgram = 1, kKindKernel = 2, kKindEnd99 = 99;

// The grammar the running parse asks for: the procedure's, as its request
// handed it.  One compile runs on one thread at a time.
thread_local const QKParseGrammar *tGrammar = nullptr;

QKParseGrammar *procedureGrammar(QKParseGrammar *rec) {
    if (!rec || !tGrammar) return nullptr;
    std::memcpy(rec, tGrammar, offsetof(QKParseGrammar, flags));
    return rec;
}

// Queues one statement, a chunk per source line; empty chunks first bring
// the queue to the statement's first line.
bool pushStatement(QKCMP *obj, const char *text, int64_t len, int64_t line, int64_t &queued) {
    static const QKChar kEmpty[] = {0};
    while (line > 0 && queued < line) {
        if (qkcmp_push2(obj, kEmpty, 0) != 0) return false;
        queued++;
    }
    QKChar wide[1024];
    for (int64_t pos = 0; pos <= len;) {
        int64_t end = pos;
        while (end < len && text[end] != '\n') end++;
        int64_t n = 0;
        // Bytes as characters: the statement text is the job's, in the
        // session encoding, whose characters the library reads one by one.
        for (int64_t i = pos; i < end && n < static_cast<int64_t>(sizeof wide / sizeof wide[0]) - 1; i++)
            wide[n++] = static_cast<unsigned char>(text[i]);
        if (qkcmp_push2(obj, wide, static_cast<int>(n)) != 0) return false;
        queued++;
        pos = end + 1;
    }
    return true;
}

}  // namespace

extern "C" {

int cmppars(CMPPARSEREQ *req, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    auto *obj = static_cast<QKCMP *>(st ? st->qkcmp : nullptr);
    if (!req || !obj || !ctx->cs || !obj->pstate) return 1;
    CMPSTATE *cs = ctx->cs;
    req->pgmstmts = req->stmts = 0;

    // The procedure's grammar, its option callback and second hook.
    if (req->grammar) {
        tGrammar = static_cast<const QKParseGrammar *>(req->grammar);
        obj->pstate->grammar = reinterpret_cast<void *>(&procedureGrammar);
    }
    if (req->cb2) obj->pstate->actionhook = req->cb2;
    if (CMPACTST *as = cmpactst(cs)) {
        as->stmthook = reinterpret_cast<CMPSTMTHOOK>(req->optcb);
        as->allowfuncs = 1;
    }

    // The statements of the step.
    void *scanner = reinterpret_cast<void *>(hostSvc40_137());
    int64_t queued = 0;
    bool pushed = true;
    int kind = kKindEnd;
    for (;;) {
        const char *text = nullptr;
        int64_t len = 0, line = 0;
        kind = static_cast<int>(hostSvc40_189(scanner, &text, &len, &line));
        req->lastkind = kind;
        if (kind == kKindEnd || kind == kKindEnd99 || kind < 0) break;
        if (req->stmtcb) req->stmtcb(ctx);
        if (kind == kKindProgram) {
            req->pgmstmts++;
            req->stmts++;
            if (pushed) pushed = pushStatement(obj, text, len, line, queued);
        } else if (kind == kKindKernel) {
            intptr_t answer = hostSvc40_250(scanner);
            if (answer == 2) mcn_msg(kMsgGroup, 1, nullptr, 0);
            else if (answer != 1) mcn_msg(kMsgGroup, 162, nullptr, 0);
        }
    }
    req->stcount = req->stmts;

    // The parse, then the end of parse; every error was reported where it
    // was found.
    int failed = !pushed;
    if (pushed && queued > 0) {
        failed = qkcmp_pars(obj) != 0;
        if (cs->status && *cs->status) failed = 1;
    }
    if (req->groupendcb) req->groupendcb(ctx);
    tGrammar = nullptr;
    if (failed) {
        if (cs->status && *cs->status == 0) *cs->status = 1;
        if (st->status) *st->status = 1;
    }
    return kind == kKindEnd || kind == kKindEnd99 ? 1 : 0;
}

}  // extern "C"
