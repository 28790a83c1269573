// zund_handler.cpp - the ZUND procedure: one step of defining, listing,
// running and storing functions and subroutines.
//
// gorwick holds no compiler: it binds the compiler module as the appendage
// "MORVANE " and drives one step through the slots of its vector (the
// thunks hostCmpVecS).  Every path of the step ends through the kernel's
// step end (39/4): with code 0 the service returns and the handler returns;
// with a nonzero code it resumes the job driver and never comes back, so
// the step releases the compiler context before it asks for a nonzero
// code, and no object with a destructor lives in the handler's frame.
#include <cstring>
#include <initializer_list>

#include "modules/common/mcn.h"
#include "modules/gorwick/zund_bridge.h"
#include "modules/gorwick/zund_grammar.h"
#include "qkproc.h"
#include "modules/morvane/cmpstep.h"

namespace {

constexpr int kRcOk = 0, kRcFailed = 1012, kRcNoMemory = 1016;
constexpr uint32_t kMorvaneId = 0x70094;  // its low 16 bits, 148, are the vector's sub-table
constexpr int kMsgGroup = 167;
constexpr int kMsgNoContext = 4004;       // the compiler context cannot be set up
constexpr int kMsgTableTitle = 168;       // title of the step's tables

// Slots of the compiler module's vector, called through their thunks with
// the types the compiler module gives them.
template <class F> F *slot(intptr_t (*thunk)(...)) { return mcn_typed<F>(thunk); }

// The step record: one per step, zeroed at entry.  The compiler context
// holds the addresses of the missing-values flag and of the options record.
struct ZundStep {
    int32_t missing;      // set by the compiler module when a run produced missing values
    int32_t runerr;       // set by a run that raised execution errors
    int32_t laglen;       // lag length of the program (variables listing)
    int32_t mustexec;     // a lagged variable needs the execution for its initial value
    uint32_t status;      // step status word: nonzero after a failed set-up or parse
    int32_t third;        // further int of the set-up request
    int32_t memcond;      // memory-condition word
    void *varlist[4];     // VAR-statement variables (a growable symbol list)
    void *alllist[4];     // all variables
    CMPPROCOPTS opts;     // filled by the options callback while the procedure statement is parsed
    GCMP *ctx;            // the step's compiler context
    void *manager;        // the kernel's output manager
    void *dflapool;       // the pool of the dataflow results (slot 10), destroyed after the context
    ZundServer server;    // the analytic-server branch
    void *outds;          // the OUT= data set, open for output through the kernel
};

void release(ZundStep &s) {
    if (s.ctx) slot<void(GCMP *)>(hostCmpVec59)(s.ctx);
    s.ctx = nullptr;
    if (auto *pool = static_cast<QKPool *>(s.dflapool)) pool->destroy(pool);
    s.dflapool = nullptr;
    zund_serverend(&s.server);
}

// Ends the step: the context released, then the step end.  With a nonzero
// code the kernel resumes the job driver and does not come back; should it
// come back, every caller returns at once, so nothing runs on.
intptr_t endStep(ZundStep &s, int code) {
    release(s);
    hostSetReturnCode(code, 0, 0);
    return 0;
}

const CMPTEXTREC *given(const CMPTEXTREC &t) { return t.len > 0 && t.text ? &t : nullptr; }

// The engine of a data set named LIBREF.MEMBER (MEMBER alone: WORK) as the
// kernel's data-set service reports it: 0 and the eight-character name in
// engine, or the service's failure.
constexpr int64_t kLibMax = 8, kMemberMax = 32;
// The data-set layer's messages of a name part too long.
constexpr int kMsgDsGroup = 166, kMsgLibLong = 620, kMsgMemLong = 621;

// The library reference and member of LIBREF.MEMBER (MEMBER alone: WORK).
bool splitName(const CMPTEXTREC &name, char (&lib)[kLibMax + 1], char (&member)[kMemberMax + 1]) {
    std::memset(lib, 0, sizeof lib);
    std::memset(member, 0, sizeof member);
    const char *dot = static_cast<const char *>(std::memchr(name.text, '.', static_cast<size_t>(name.len)));
    const int64_t liblen = dot ? dot - name.text : 0;
    const char *mem = dot ? dot + 1 : name.text;
    const int64_t memlen = name.len - (mem - name.text);
    if (liblen > kLibMax || memlen <= 0 || memlen > kMemberMax) return false;
    std::memcpy(lib, name.text, static_cast<size_t>(liblen));
    std::memcpy(member, mem, static_cast<size_t>(memlen));
    return true;
}

// Whether the library reference and member of LIBREF.MEMBER fit their
// fields; a part too long is reported (166/620, 166/621).
bool nameFits(const CMPTEXTREC &name) {
    const char *dot = static_cast<const char *>(std::memchr(name.text, '.', static_cast<size_t>(name.len)));
    const int64_t liblen = dot ? dot - name.text : 0;
    const int64_t memlen = name.len - (dot ? liblen + 1 : 0);
    const int msg = liblen > kLibMax ? kMsgLibLong : memlen > kMemberMax ? kMsgMemLong : 0;
    if (msg != 0) {
        hostMsgIssue(kMsgDsGroup, msg, 0);
        hostLogMessage("%1zThe data set name %.*s is refused.", static_cast<int>(name.len), name.text);
    }
    return msg == 0;
}

QKStatus engineOf(const CMPTEXTREC &name, char (&engine)[16]) {
    char lib[kLibMax + 1], member[kMemberMax + 1];
    if (!splitName(name, lib, member)) return QK_E_INVALIDARG;
    std::memset(engine, 0, sizeof engine);
    return static_cast<QKStatus>(hostSvc212_50(lib, member, 16, engine, static_cast<int64_t>(sizeof engine)));
}

// OUT= opened for output through the kernel: nothing of the library
// changes before the program's variables are passed, and the data set is
// kept only when it is closed after the runs.
void *openOutput(const CMPTEXTREC &name) {
    char lib[kLibMax + 1], member[kMemberMax + 1];
    if (!splitName(name, lib, member)) return nullptr;
    QKProcDsOpen req{};
    req.libref = lib;
    req.member = member;
    std::memcpy(req.memtype, "DATA    ", 8);
    req.mode = QKPROC_DSOPEN_OUTPUT;
    void *ds = nullptr;
    if (QKStatus st = static_cast<QKStatus>(hostSvc212_53(&ds, &req)); st != 0) {
        hostStatusReport(nullptr, st);
        return nullptr;
    }
    return ds;
}

// Listings: the variables tables, the lag-length line and the listings
// asked for, in the procedure's order.
void listings(ZundStep &s, bool withData) {
    GCMP *ctx = s.ctx;
    const CMPPROCOPTS &o = s.opts;
    auto lstb = slot<void(void *, int, int, GCMP *)>(hostCmpVec27);
    lstb(s.varlist, 1, -1, ctx);
    lstb(s.alllist, -1, -1, ctx);
    slot<void(void *, int32_t *, int32_t *, GCMP *)>(hostCmpVec29)(s.alllist, &s.laglen, &s.mustexec, ctx);
    auto symbols = slot<void(void *, const char *, int, int, int, int, int, GCMP *)>(hostCmpVec53);
    symbols(s.alllist, "Listing of Variables used in the Program", 2, 1, 1, withData ? 2 : 0, 1, ctx);
    if (s.varlist[0]) symbols(s.varlist, "Listing of VAR Statement Variables", 2, 1, 1, withData ? 1 : 0, 1, ctx);
    char line[160];
    hostFormatToBuf(line, static_cast<int64_t>(sizeof line), "The Program Lag Length is %d. %s", s.laglen,
                    s.mustexec ? "(Must execute for lag initialization.)" : "");
    if (s.manager) {
        // One attribute record: key 577, a host text.
        void *text = reinterpret_cast<void *>(hostTextNew(line, static_cast<int64_t>(-1)));
        struct {
            uint16_t key;
            uint8_t type, reserved[5];
            int64_t value, length;
            const void *bytes;
        } rec{577, 66, {}, reinterpret_cast<int64_t>(text), 0, nullptr};
        static_assert(sizeof rec == 32);
        mcn_methodcall(s.manager, nullptr, 358, 1, reinterpret_cast<intptr_t>(&rec));
        if (text) hostMemFree(text);
    }
    if (o.listdep) slot<void(GCMP *)>(hostCmpVec46)(ctx);
    if (o.listsource) slot<void(void *, GCMP *)>(hostCmpVec58)(o.debug ? s.varlist : nullptr, ctx);
    if (o.listprog) slot<void(GCMP *)>(hostCmpVec56)(ctx);
    if (o.listcode) {
        void *title = reinterpret_cast<void *>(hostTextNew("Listing of Program Code", static_cast<int64_t>(-1)));
        slot<void(void *, GCMP *)>(hostCmpVec44)(title, ctx);
        if (title) hostMemFree(title);
    }
    if (o.debug) slot<void(GCMP *)>(hostCmpVec42)(ctx);
}

// A run that the host's stop request (a signal) ended at a loop or a
// function entry returns 3, as a STOP statement does: the step ends there,
// with no message of a failed run.
bool stoppedByHost(int rc) { return rc == 3 && hostStopRequested() == 1; }

// The execution errors of observation obs: the heading (an ERROR line, so
// that the job reports that a run failed), which the run wrote before its
// first error line when that line was written, then the error listing.
void listErrors(const CMPSTEP *st, int obs, void (*errdump)(int, int, GCMP *), GCMP *ctx) {
    if (!st || !st->headed) hostLogMessage("%1zExecution Errors for OBS %d:", obs);
    errdump(1, 999, ctx);
}

// One run without DATA=, or one run per observation of DATA=.
void runProgram(ZundStep &s, CMPINREADER *reader, void *outrec) {
    GCMP *ctx = s.ctx;
    CMPSTEP *st = cmpstep_of(ctx);
    auto startup = slot<void(GCMP *, CMPSTARTOPTS *)>(hostCmpVec269);
    auto once = slot<int(const CMPTEXTREC *, void *, int, int, int, int, int, int32_t *, int32_t *, GCMP *)>(
        hostCmpVec12);
    auto rcmsg = slot<void(int)>(hostCmpVec64);
    auto errdump = slot<void(int, int, GCMP *)>(hostCmpVec52);
    const CMPTEXTREC *out = outrec ? given(s.opts.out) : nullptr;
    if (!reader) {
        CMPSTARTOPTS first{1, 0, 1, -1, 0, 1}, again{1, 0, 0, -1, 0, 1};
        startup(ctx, &first);
        startup(ctx, &again);
        s.runerr = s.missing = 0;
        if (st) st->errobs = 1;
        int rc = once(out, outrec, 0, 1, 1, 0, 0, &s.runerr, &s.missing, ctx);
        if (stoppedByHost(rc)) {
            if (st) st->stop = 1;
            return;
        }
        if (rc) rcmsg(rc);
        // The run's execution errors are listed as those of an observation:
        // the one execution is observation 1.
        if (s.runerr) listErrors(st, 1, errdump, ctx);
        if (s.missing) slot<void(GCMP *)>(hostCmpVec54)(ctx);
        return;
    }
    CMPSTARTOPTS pass{1, 0, 1, -1, 0, 1}, each{0, 0, 0, -1, 0, 1};
    // As many passes over the input as the kernel's data-set service
    // reports, until the context's stop word is set.
    while (!(st && st->stop) && static_cast<int32_t>(hostSvc212_4(reader)) > 0) {
        startup(ctx, &pass);
        int obs = 0;
        for (;;) {
            if (st && st->stop) break;
            // The host asked the work to stop (a signal): no further
            // observation; the rows written so far stay, the step ends.
            if (hostStopRequested() == 1) {
                if (st) st->stop = 1;
                break;
            }
            startup(ctx, &each);
            int got = reader->next(reader, ctx);
            if (got != 1) {
                if (got < 0) s.status = 1;  // a read error, reported by the reader
                break;
            }
            ++obs;
            s.runerr = 0;
            if (st) st->errobs = obs;
            int rc = once(out, outrec, 0, 1, 1, 0, 1, &s.runerr, &s.missing, ctx);
            if (stoppedByHost(rc)) {
                if (st) st->stop = 1;
                break;
            }
            hostObservationDone();  // the host's progress line counts it
            if (rc) rcmsg(rc);
            if (s.runerr) listErrors(st, obs, errdump, ctx);
            if (rc >= 3) break;
            slot<void(GCMP *)>(hostCmpVec14)(ctx);
        }
        if (s.status) break;
    }
    if (s.missing) slot<void(GCMP *)>(hostCmpVec54)(ctx);
}

// The end of a step that went well so far: the functions stored, the
// exports asked for, the context released.
intptr_t finish(ZundStep &s) {
    GCMP *ctx = s.ctx;
    CMPSTEP *st = cmpstep_of(ctx);
    const CMPPROCOPTS &o = s.opts;
    if (st && st->stop) return endStep(s, kRcOk);
    // A failed server store marks the step; the local work still runs.
    const bool serverFailed = o.kavoutlib.len > 0 && zund_serverstore(&s.server) != 0;
    if (slot<int(GCMP *, const CMPTEXTREC *)>(hostCmpVec112)(ctx, given(o.outlib)) != 0) return endStep(s, kRcFailed);
    if (given(o.outitemstore) && slot<int(GCMP *, const CMPTEXTREC *, int, int)>(hostCmpVec234)(
                                     ctx, &o.outitemstore, 0, 0) != 0)
        return endStep(s, kRcFailed);
    if (given(o.outfile) && o.encoding == 'e') {
        // The file would hold the hidden functions' statements in clear.
        hostLogMessage("%2zThe OUTFILE option is not supported with the ENCRYPT/HIDE option.");
    } else if (given(o.outfile)) {
        // The option names a quoted path or a file reference: the kernel
        // resolves either to a path it allows.
        char path[4096];
        if (hostSvc39_204(o.outfile.text, o.outfile.len, path, static_cast<int64_t>(sizeof path)) != 0) {
            hostLogMessage("%2zZUND failed to write to the provided file reference.");
            return endStep(s, kRcFailed);
        }
        const CMPTEXTREC file{static_cast<int64_t>(std::strlen(path)), static_cast<int64_t>(std::strlen(path)), path};
        if (slot<int(GCMP *, const CMPTEXTREC *)>(hostCmpVec251)(ctx, &file) != 0) return endStep(s, kRcFailed);
    }
    if (given(o.outtime)) {
        int rc = slot<int(GCMP *, const char *, int64_t)>(hostCmpVec252)(ctx, o.outtime.text, o.outtime.len);
        if (st) st->profiling = 0;
        if (rc != 0) return endStep(s, kRcFailed);
    }
    return endStep(s, serverFailed ? kRcFailed : kRcOk);
}

}  // namespace

extern "C" intptr_t zund_handler(void *a, void *b, void *c, void *d) {
    ZundStep s;
    std::memset(&s, 0, sizeof s);

    // 1. The procedure's start-up (its work record is the step's parse
    // record), its output object and its output manager.
    McnProcWork *work = mcn_procinit(a, b, c, d);
    if (!work) return endStep(s, kRcNoMemory);
    void *out = reinterpret_cast<void *>(hostOutputObject(0));
    if (!out) return endStep(s, kRcFailed);
    intptr_t mgr = mcn_methodcall(out, nullptr, 147, reinterpret_cast<intptr_t>("grelt"),
                                  reinterpret_cast<intptr_t>("manager"));
    if (!mgr || mgr == static_cast<intptr_t>(MCN_E_NOMETHOD)) return endStep(s, kRcFailed);
    s.manager = reinterpret_cast<void *>(mgr);

    // 2. The compiler module and the step's compiler context.
    if (QKStatus st = static_cast<QKStatus>(hostAppendageLoad(kMorvaneId, "MORVANE ", 1, 0)); st != 0) {
        hostLogMessage("%1zThe compiler module MORVANE cannot be bound (status %08X).", st);
        return endStep(s, kRcFailed);
    }
    CMPSTEPREQ req{};
    req.status = &s.status;
    req.status2 = &s.memcond;
    req.third = &s.third;
    req.count = 1;
    req.steprec = s.manager;
    s.ctx = slot<GCMP *(CMPSTEPREQ *)>(hostCmpVec110)(&req);
    if (!s.ctx || s.status) {
        hostMsgIssue(kMsgGroup, kMsgNoContext, 0);
        return endStep(s, kRcFailed);
    }

    // 3. The context keeps the step's flag and options record.
    GCMP *ctx = s.ctx;
    s.server.ctx = ctx;
    s.server.opts = &s.opts;
    if (CMPSTEP *st = cmpstep_of(ctx)) {
        st->missflag = &s.missing;
        st->procopts = &s.opts;
    }
    slot<int(CMPSTATE *, const char *, int)>(hostCmpVec288)(ctx->cs, "ZUND", 4);
    if (int rc = slot<int(GCMP *)>(hostCmpVec286)(ctx); rc != 0) {
        hostStatusReport(nullptr, rc);
        return endStep(s, kRcFailed);
    }

    // 4. The manager's output attributes for the step's tables (their
    // title text among them: message 167/168), no items, then a new page
    // and the title.  What each attribute means is the kernel's.
    void *tabletitle = reinterpret_cast<void *>(hostMsgText(kMsgGroup, kMsgTableTitle));
    const intptr_t attributes[5][2] = {
        {2558, 1}, {440, 1}, {148, 0}, {577, reinterpret_cast<intptr_t>(tabletitle)}, {0, 0}};
    mcn_methodcall(s.manager, nullptr, 439, reinterpret_cast<intptr_t>(attributes), 5);
    mcn_methodcall(s.manager, nullptr, 435, 0, 0);
    if (tabletitle) hostMemFree(tabletitle);
    hostSvc39_105();
    hostTitleSet(1, "%h%aThe ZUND Procedure");

    // 5. Parse the step's statements with the procedure's grammar.
    QKParseGrammar *grammar = zund_grammar();
    if (!grammar) return endStep(s, kRcNoMemory);
    CMPPARSEREQ preq{};
    preq.opt1 = preq.opt2 = 1;
    preq.parserec = work;
    preq.grammar = grammar;
    preq.optcb = static_cast<void ***>(mcn_hostvec[QKHV_SUBTABLES])[kMorvaneId & 0xFFFF][107];
    slot<int(CMPPARSEREQ *, GCMP *)>(hostCmpVec166)(&preq, ctx);
    auto *pool = static_cast<QKHostPool *>(mcn_hostvec[QKHV_MODPOOL]);
    pool->free(pool, grammar);
    if (s.status) return endStep(s, kRcFailed);
    // The procedure statement alone: nothing to list, run or store.
    if (preq.pgmstmts <= 1) return finish(s);

    // 6. Dataflow and the dependency data set.
    const CMPPROCOPTS &o = s.opts;
    if (o.imputeddeps || given(o.outdeps)) {
        slot<void(void **, int, int, int, int, GCMP *)>(hostCmpVec10)(&s.dflapool, 0, 10201, o.xref, 1, ctx);
        if (s.status) return endStep(s, kRcFailed);
        if (given(o.outdeps) &&
            slot<int(GCMP *, const char *, int64_t)>(hostCmpVec220)(ctx, o.outdeps.text, o.outdeps.len) != 0)
            return endStep(s, kRcFailed);
        s.memcond += static_cast<int32_t>(hostSvc39_30());
        if (s.memcond) hostSvc39_38(s.memcond);
    }

    // 7-8. Listings.
    if (o.listfuncs) slot<void(GCMP *)>(hostCmpVec192)(ctx);
    if (o.listdep || o.list4 || o.xref || o.details || o.listsource || o.listprog || o.listcode)
        listings(s, given(o.data) != nullptr);

    // 9-10.
    if (given(o.outtime))
        if (CMPSTEP *st = cmpstep_of(ctx)) st->profiling = 1;
    if (o.noexecute) return finish(s);

    // 11. The engines of DATA= and OUT=: a library that is not assigned
    // fails the step; a data set on the analytic server runs the program
    // there.
    bool server = false;
    for (const CMPTEXTREC *ds : {given(o.data), given(o.out)}) {
        if (!ds) continue;
        if (!nameFits(*ds)) return endStep(s, kRcFailed);
        char engine[16];
        if (QKStatus st = engineOf(*ds, engine); st != 0) {
            hostLogMessage("%1zThe library of data set %.*s is not assigned (status %08X).", static_cast<int>(ds->len),
                           ds->text, st);
            return endStep(s, kRcFailed);
        }
        if (std::memcmp(engine, "KAV     ", 8) == 0) server = true;
    }
    if (server) {
        if (zund_serverrun(&s.server) != 0) return endStep(s, kRcFailed);
        slot<void(int, GCMP *)>(hostCmpVec124)(0, ctx);
        slot<void(GCMP *)>(hostCmpVec123)(ctx);
        return finish(s);
    }

    // 12. Layout, generation and the output data set.
    CMPINREADER *reader = nullptr;
    slot<void(const CMPTEXTREC *, CMPINREADER **, int, GCMP *)>(hostCmpVec50)(given(o.data), &reader, 0, ctx);
    if (s.status) return endStep(s, kRcFailed);
    slot<void(GCMP *)>(hostCmpVec57)(ctx);
    if (s.status) return endStep(s, kRcFailed);
    void *outrec = nullptr;
    if (given(o.out)) {
        s.outds = openOutput(o.out);
        if (!s.outds) {
            hostLogMessage("%1zThe OUT= data set %.*s could not be opened.", static_cast<int>(o.out.len), o.out.text);
            return endStep(s, kRcFailed);
        }
        int rc = slot<int(void *, void **, void *, GCMP *)>(hostCmpVec76)(s.outds, &outrec, nullptr, ctx);
        if (rc == -1) {
            hostLogMessage("%3zOUT= option is ignored because there are no variables to output.");
            outrec = nullptr;
            hostDsClose(s.outds, 0);
            s.outds = nullptr;
        } else if (rc != 0) {
            return endStep(s, kRcFailed);
        }
    }

    // 13-14. The runs and their summary.
    runProgram(s, reader, outrec);
    // The output is kept once the input no longer reads the library.  A
    // step that failed (a row of DATA= it could not read) writes nothing
    // over its output: the data set it would have replaced stays whole.  A
    // stop by signal is no failure: the rows written so far are kept.
    if (s.outds && s.status) {
        slot<int(const CMPTEXTREC *, GCMP *)>(hostCmpVec11)(nullptr, ctx);
        hostDsClose(s.outds, 1);
        s.outds = nullptr;
        hostLogMessage("%2zThe step failed: the OUT= data set %.*s was not written and keeps what it held.",
                       static_cast<int>(o.out.len), o.out.text);
    }
    if (s.outds) {
        slot<int(const CMPTEXTREC *, GCMP *)>(hostCmpVec11)(nullptr, ctx);
        const QKStatus kept = static_cast<QKStatus>(hostDsClose(s.outds, 0));
        s.outds = nullptr;
        if (kept != 0) {
            // A data set that failed during the step had its cause reported then.
            if (kept != QKPROC_E_DSFAILED) hostStatusReport(nullptr, kept);
            hostLogMessage("%1zThe OUT= data set could not be kept.");
            return endStep(s, kRcFailed);
        }
    }
    if (s.status) return endStep(s, kRcFailed);
    slot<void(int, GCMP *)>(hostCmpVec124)(0, ctx);
    slot<void(GCMP *)>(hostCmpVec123)(ctx);

    // 15. Store, export, release.
    return finish(s);
}

MCN_MODULE("gorwick ", zund_handler, QK_MODULE_KIND_PROCEDURE, 0x0101);
