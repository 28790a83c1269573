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
#include <string>
#include <type_traits>

#include "base/qkwideutf8.h"
#include "runtime/cmpfunc.h"
#include "front/cmpcust.h"
#include "front/cmpparse.h"
#include "front/cmptoken.h"
#include "front/qkcmpobj.h"
#include "modules/common/mcn.h"
#include "modules/morvane/step/cmpcusmod.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/step/cmpface.h"
#include "modules/morvane/step/cmpstepds.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/step/mcnstep.h"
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

// A statement as the kernel's scanner hands it: not NUL-terminated, with
// the line and column of its first character.
struct ScannedStmt {
    const char *text;
    int64_t length;
    int32_t line;
    int32_t column;
};
static_assert(sizeof(ScannedStmt) == 24);

// The source queue of the step's compiler: one chunk per line of the job,
// so that a message's line number is the job's.  Statements that share a
// line share its chunk, each at its own column.  With lineZero, a first
// statement on line 0 takes chunk 0, the line before the job's first: a
// host that puts a procedure statement of its own before a user's file
// there keeps the file's lines and columns (qk store).  Elsewhere a line
// below 1 continues the current line.
class SourceQueue {
public:
    SourceQueue(QKCMP *obj, bool lineZero) : obj_(obj), lineZero_(lineZero) {}

    bool add(const char *text, int64_t len, int64_t line, int64_t column) {
        const bool zero = line == 0 && lineZero_ && !open_ && next_ == 0;
        if (line < 1 && !zero) line = open_ ? curline_ : (next_ > 0 ? next_ : 1);
        if (open_ && line != curline_ && !flush()) return false;
        if (!open_ && !start(line)) return false;
        // The scanner counts columns in bytes: a statement after another on
        // the same line starts as many bytes in as the job shows it.
        for (int64_t c = bytes_ + 1; c < column; c++) {
            cur_ += U' ';
            bytes_++;
        }
        // The job is UTF-8: each line of the statement is decoded whole, so
        // that a character of several bytes stays one character.
        int64_t from = 0;
        for (int64_t i = 0; i <= len; i++) {
            if (i < len && text[i] != '\n') continue;
            cur_ += qk_utf8_to_wide(text + from, static_cast<size_t>(i - from));
            bytes_ += i - from;
            from = i + 1;
            if (i < len && (!flush() || !start(next_))) return false;
        }
        // A statement ends with ';': the scanner may have cut it off.
        size_t end = cur_.find_last_not_of(U" \t\r");
        if (end == std::u32string::npos || cur_[end] != U';') {
            cur_ += U';';
            bytes_++;  // the ';' the scanner took off stood in the job
        }
        return true;
    }
    bool flush() {
        if (!open_) return true;
        open_ = false;
        bool ok = pushChunk(cur_);
        cur_.clear();
        bytes_ = 0;
        return ok;
    }
    int64_t chunks() const { return next_; }

private:
    // Opens the chunk of a line; empty chunks stand for the lines before it
    // (messages count lines from 1: chunk 0 holds no line of the job, only
    // a host's own statement put on line 0).
    bool start(int64_t line) {
        if (line < 0) line = 1;
        while (next_ < line)
            if (!pushChunk(std::u32string())) return false;
        curline_ = line;
        open_ = true;
        return true;
    }
    bool pushChunk(const std::u32string &text) {
        if (qkcmp_push2(obj_, reinterpret_cast<const QKChar *>(text.data()), static_cast<int>(text.size())) != 0)
            return false;
        next_++;
        return true;
    }

    QKCMP *obj_;
    bool lineZero_;
    std::u32string cur_;
    int64_t bytes_ = 0;  // bytes of the job's line that cur_ holds
    bool open_ = false;
    int64_t curline_ = 0;
    int64_t next_ = 0;  // number of the next chunk
};

}  // namespace

namespace {

// A step with ENCRYPT or HIDE keeps the FUNCTIONs and SUBROUTINEs it
// defines hidden from the moment they are parsed: its store writes them
// encoded, and no listing or export shows their statements.
void hideStepFunctions(GCMP *ctx, const CMPSTEP *st) {
    if (!st->procopts || st->procopts->encoding != 'e') return;
    const auto *tab = static_cast<const CMPFUNCTAB *>(ctx->funcs);
    for (int id = 1; tab && id <= tab->count; id++)
        if (CMPFUNC *f = cmpfun_byid(ctx, id); f && f->body && !f->librec && !f->stored) f->encoded = 1;
}

}  // namespace

extern "C" {

int cmppars(CMPPARSEREQ *req, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    auto *obj = static_cast<QKCMP *>(st ? st->qkcmp : nullptr);
    if (!req || !obj || !ctx->cs || !obj->pstate) return 1;
    CMPSTATE *cs = ctx->cs;
    req->pgmstmts = req->stmts = 0;

    // The procedure's grammar, its option callback and second hook.  The
    // compiler's own grammar comes back after the parse, for the stored
    // bodies that later passes read.
    void *ownGrammar = obj->pstate->grammar;
    // A record of the statement language is the compiler's own grammar.
    if (req->grammar && cmpgram_isstatements(static_cast<const QKParseGrammar *>(req->grammar)))
        req->grammar = nullptr;
    if (req->grammar) {
        tGrammar = static_cast<const QKParseGrammar *>(req->grammar);
        obj->pstate->grammar = reinterpret_cast<void *>(&procedureGrammar);
    }
    // The module's statement actions, before the procedure's second hook.
    void *ownHook = obj->pstate->actionhook;
    cmpcus_sethook(req->cb2);
    obj->pstate->actionhook = reinterpret_cast<void *>(&cmpcus_actionhook);
    // The variables of DATA= (known once the procedure statement is read)
    // take their types from the data set.
    CMPACTST *acts = cmpactst(cs);
    CMPSYMHOOK ownSymHook = acts ? acts->symhook : nullptr;
    if (acts) {
        // The callback of slot 107 (cmpproc_options) has the hook's type.
        static_assert(std::is_same_v<CMPSTMTHOOK, decltype(&cmpproc_options)>);
        acts->stmthook = reinterpret_cast<CMPSTMTHOOK>(req->optcb);
        acts->allowfuncs = 1;
        acts->symhook = cmpstep_datasym;
    }

    // The statements of the step.
    if (!mcn_hostvec) return 1;
    // A client session reads its own scanner.  Its first statement is the
    // procedure statement the session pushed; without a procedure's grammar
    // there is nothing to parse it with, and the program's lines count from
    // the line after it.
    void *scanner = st->scanner ? st->scanner : reinterpret_cast<void *>(hostSvc40_137());
    bool skipProcedure = st->scanner && !req->grammar;
    int64_t lineBase = 0;
    // Each program of a session counts its lines from 1: what an earlier
    // parse left queued goes.
    if (st->scanner) cmptok_emptyParsePool(cmptok_state(obj));
    SourceQueue queue(obj, !st->scanner);
    bool pushed = true;
    int kind = kKindEnd;
    for (;;) {
        ScannedStmt stmt{};
        kind = static_cast<int>(hostSvc40_189(scanner, &stmt));
        req->lastkind = kind;
        if (kind == kKindEnd || kind == kKindEnd99 || kind < 0) break;
        if (skipProcedure) {
            skipProcedure = false;
            lineBase = stmt.line;
            continue;
        }
        if (req->stmtcb) req->stmtcb(ctx);
        if (kind == kKindProgram) {
            req->pgmstmts++;
            req->stmts++;
            if (pushed) pushed = queue.add(stmt.text, stmt.length, stmt.line - lineBase, stmt.column);
        } else if (kind == kKindKernel) {
            intptr_t answer = hostSvc40_250(scanner, &stmt);
            if (answer == 2) mcn_msg(kMsgGroup, 1, nullptr, 0);
            else if (answer != 1) mcn_msg(kMsgGroup, 162, nullptr, 0);
        }
    }
    req->stcount = req->stmts;

    // The parse, then the end of parse; every error was reported where it
    // was found.
    if (pushed) pushed = queue.flush();
    int failed = !pushed;
    if (pushed && queue.chunks() > 0) {
        failed = qkcmp_pars(obj) != 0;
        if (cs->status && *cs->status) failed = 1;
    }
    hideStepFunctions(ctx, st);
    // Statements a MODEL= option loaded count as the step's program.
    if (CMPSTMTREQS *r = cmpstmtreqs(ctx)) req->pgmstmts += static_cast<int32_t>(r->loadedstmts);
    if (req->groupendcb) req->groupendcb(ctx);
    tGrammar = nullptr;
    obj->pstate->grammar = ownGrammar;
    obj->pstate->actionhook = ownHook;
    cmpcus_sethook(nullptr);
    if (acts) acts->symhook = ownSymHook;
    if (failed) {
        if (cs->status && *cs->status == 0) *cs->status = 1;
        if (st->status) *st->status = 1;
    }
    return kind == kKindEnd || kind == kKindEnd99 ? 1 : 0;
}

// Slot 39: the parse driver with the request's grammar, parse record and
// callbacks given as arguments, stored into the request before it runs.
int cmppars_args(void *grammar, void *parserec, CMPUSEREXIT userexit, void *optcb, void *cb2, CMPCTXCALLBACK stmtcb,
                 CMPPARSEREQ *req, int32_t stopval, GCMP *ctx) {
    if (!req) return 1;
    req->grammar = grammar;
    req->parserec = parserec;
    req->userexit = userexit;
    req->optcb = optcb;
    req->cb2 = cb2;
    req->stmtcb = stmtcb;
    req->stopval = stopval;
    return cmppars(req, ctx);
}

}  // extern "C"
