// Step set-up and tear-down of a compiler context (slots 110, 296, 19, 297,
// 59): the library build's compiler for one procedure step, bound to the
// kernel options that govern compiling, the CMPLIB= libraries and the
// extensions named by user keywords.
//
// The context handed to the step is the library build's compiler context
// (GCMP); the compiler object behind it and the step members hang from it
// (cmpstep_of).  Every path through a failed set-up leaves the status word
// at 1 and a context that cmpctx_term still releases whole.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/client/qkclient.h"
#include "base/lockdown.h"
#include "front/cmpinit.h"
#include "modules/morvane/step/cmpbridgetab.h"
#include "modules/morvane/step/cmpctxterm.h"
#include "modules/morvane/step/cmpface.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "modules/common/mcn.h"
#include "modules/morvane/library/cmplibcatpkg.h"
#include "modules/morvane/library/cmplibentry.h"
#include "modules/morvane/functions/cmparrayio.h"
#include "modules/morvane/library/cmplibopt.h"
#include "modules/morvane/library/cmplibsetpath.h"
#include "modules/morvane/listing/cmplistput.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/step/cmpstepds.h"
#include "modules/morvane/text/cmpstmttext.h"
#include "modules/morvane/session/cmpsubm.h"
#include "modules/morvane/functions/cmpsumstat.h"
#include "modules/morvane/proto/cmpenum.h"
#include "modules/morvane/proto/cmpprotodoc.h"
#include "external/efnmodel.h"
#include "modules/morvane/zund/cmpzeb.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/step/mcnstep.h"
#include "modules/morvane/step/qktaskopts.h"
#include "runtime/cmpoutput.h"
#include "dataset/cmpdsx.h"
#include "store/cmplib.h"
#include "store/cmpxml.h"

namespace {

constexpr QKChar kQuelix[] = U"quelix";
constexpr int kMsgGroup = 166, kMsgQuoted = 683, kMsgNoLibraryHandle = 109;
constexpr uint32_t kHostFlags = 0x2004;
// Kernel name-value item: the extensions a user keyword of CMPLIB= may
// load, blank separated (wide text).  Absent or empty: none may.
constexpr std::u32string_view kKeywordExtItem = U"CMPLIB.KEYWORD_EXTENSIONS";

void *hostAlloc(QKHostPool *pool, size_t size) { return pool ? pool->alloc(pool, size, kHostFlags) : nullptr; }

// The task's options record, read before the step's program uses its
// random streams: a start-up seed (-rngseed=N) becomes the program's
// default seed, the seed of its implicit STREAMINIT and of a RAN
// function's seed 0, so that the steps of two jobs started with the same
// one draw the same values.  Without one the program keeps the default
// seed its compiler took from the clock, and the task no record: the
// record lives as long as the kernel (its pool is never emptied), so a job
// that has no use for it does not make it.
void useStartupSeed(CMPPARSESTATE *ps) {
    QKHostTask *task = mcn_task();
    if (!ps || !task || (!qktask_optsof(task) && qkopt_startup("-rngseed") == 0)) return;
    if (qktask_opts(task) != 0) return;
    const QKTASKOPTS *opts = qktask_optsof(task);
    if (!opts || !opts->startseed || !opts->stream) return;
    ps->defseed = static_cast<double>(opts->stream->init_seed);
    ps->fixedseed = 1;
}

QUELIXIFACE *loadQuelix() {
    QKHandle *h = Exported_QKHandle;
    return h && h->loadExtension ? static_cast<QUELIXIFACE *>(h->loadExtension(h, kQuelix, 6, nullptr)) : nullptr;
}

// The kernel's cleanup entry takes an argument; the hook has none.
void taskExitHook(void *) { cmptask_exiting(); }

void releaseExt(void *rec) {
    auto *hdr = static_cast<QKExtHeader *>(rec);
    if (hdr && hdr->release) hdr->release(hdr);
}

// 1 when name is one of the blank-separated words of the allow-list item.
bool extensionAllowed(std::string_view name) {
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->nameValueGet || name.empty()) return false;
    QKChar list[1024];
    size_t size = sizeof list - sizeof(QKChar);
    if (h->nameValueGet(h, kKeywordExtItem.data(), kKeywordExtItem.size(), QK_NV_WTEXT, list, &size) != QK_OK)
        return false;
    size_t n = size / sizeof(QKChar);
    for (size_t i = 0; i < n;) {
        while (i < n && list[i] == ' ') i++;
        size_t j = i;
        while (j < n && list[j] != ' ') j++;
        if (j - i == name.size()) {
            bool same = true;
            for (size_t k = 0; k < name.size() && same; k++) same = list[i + k] == static_cast<unsigned char>(name[k]);
            if (same) return true;
        }
        i = j;
    }
    return false;
}

// Each user keyword names a kernel extension whose words 9 and 10 the
// context is handed to.  Only an extension of the kernel's allow-list is
// loaded, and none under lock-down; a keyword that names another, or whose
// extension cannot be loaded, is reported and the set-up goes on.
}  // namespace

extern "C" void cmpstep_loadkeywords(GCMP *ctx, CMPLIBOPTS *opts) {
    CMPSTEP *st = cmpstep_of(ctx);
    for (CMPLIBKW *k = opts ? opts->userkw : nullptr; k; k = k->next) {
        std::string_view name(k->name, static_cast<size_t>(k->len));
        if (cmpLockDown(ctx)) {
            mcn_log(MCN_WARNING, "The CMPLIB= keyword _%.*s_ loads no extension while the host is locked down.",
                    k->len, k->name);
            continue;
        }
        if (!extensionAllowed(name)) {
            mcn_log(MCN_WARNING, "The CMPLIB= keyword _%.*s_ names no extension the host allows; it is ignored.",
                    k->len, k->name);
            continue;
        }
        // The wide name: one QKChar per byte of the name, and its end.
        QKChar wide[64];
        if (name.size() >= sizeof wide / sizeof(QKChar)) continue;
        for (size_t i = 0; i < name.size(); i++) wide[i] = static_cast<unsigned char>(name[i]);
        wide[name.size()] = 0;
        QKHandle *h = Exported_QKHandle;
        void *ext = h->loadExtension(h, wide, name.size(), nullptr);
        if (!ext) {
            mcn_log(MCN_WARNING, "The extension %.*s of the CMPLIB= keyword _%.*s_ could not be loaded.", k->len,
                    k->name, k->len, k->name);
            continue;
        }
        auto **words = static_cast<void **>(ext);
        using TaskFn = void (*)(void *, void *);
        using CtxFn = void (*)(void *, GCMP *);
        if (words[9]) reinterpret_cast<TaskFn>(words[9])(ext, st ? &st->further[0] : nullptr);
        if (words[10]) reinterpret_cast<CtxFn>(words[10])(ext, ctx);
        releaseExt(ext);
    }
}

namespace {

// The CMPLIB= libraries: their names go into the options record, and those
// that exist are read into the compiler.  Answers the status of the list:
// 0, or nonzero when an item was refused (its message written) or memory
// ran out; the libraries of the items before it are bound all the same.
int bindLibraries(GCMP *ctx, const char *text, int64_t len) {
    CMPSTEP *st = cmpstep_of(ctx);
    const bool held = st->container != nullptr;
    // The options record of the list, shared with the other steps of the
    // same container; the container's package lists are searched after the
    // step's own.
    int refused = 0;
    CMPLIBOPTS *opts = cmplib_setpath(text, len, ctx, &refused);
    if (!opts) return 1;
    // The external-function state an earlier step of the same libraries
    // left in the container is taken over.
    if (!held && st->container) cmpproto_reuse(ctx, static_cast<CMPGLIB *>(st->container));
    // _NOLOADEXTERNC_: the prototype packages are read, their load modules
    // named but none bound (a call of a function that needs one is refused
    // as for a module that cannot be loaded).
    if (opts->noloadexternc)
        if (EFNSTATE *efn = efn_state(ctx, nullptr)) efn->noload = 1;
    // The libraries are read through one read connection per library
    // folder, kept for this set-up: each database's schema is read once,
    // not at every open.
    struct Reads {
        CMPDSXKEEP *keep = cmpdsx_keepStartReads();
        CMPLIBHANDLE *h = nullptr;
        ~Reads() {
            if (h) h->keep = nullptr;
            cmpdsx_keepEnd(keep);
        }
    } reads;
    CMPLIBDESC descs[64];
    CMPLIBDESC *ptrs[64];
    char names[64][8 + 1 + 32 + 1 + 32 + 1];
    int64_t n = 0;
    // The names searched as catalogs too; under CMPMODEL=XML a data set's
    // name only when the data set holds no package of that name.
    struct CatName {
        std::string name;
        bool ifNoPackage;
    };
    std::vector<CatName> cats;
    for (CMPLIBDSNAME *d = opts->dsnames; d && n < 64; d = d->next) {
        int k = 0;
        for (int i = 0; i < 8 && d->libref[i] != ' '; i++) names[n][k++] = d->libref[i];
        names[n][k++] = '.';
        std::memcpy(names[n] + k, d->member, static_cast<size_t>(d->memberlen));
        k += d->memberlen;
        const bool dataset = cmpdsx_existsKept(names[n], k, reads.keep) != 0;
        // A three-level name asks for that package of the data set.
        if (d->packagelen > 0) {
            names[n][k++] = '.';
            std::memcpy(names[n] + k, d->package, static_cast<size_t>(d->packagelen));
            k += d->packagelen;
        }
        // The catalog of the same name is searched too: for a name that
        // is no data set in any mode, for every name unless only data-set
        // packages are searched (CMPMODEL=XML), and then for a data set
        // without a package of the name.
        cats.push_back({std::string(names[n], static_cast<size_t>(k)), dataset && cmpxml_getGlobalOption() == 2});
        if (!dataset) continue;
        descs[n] = {k, k, names[n]};
        ptrs[n] = &descs[n];
        n++;
    }
    if (n > 0) {
        // The compiler's library handle exists once a library was read.
        if (reads.keep && (reads.h = cmplib_initLibraryHandle(nullptr, 0, ctx))) reads.h->keep = reads.keep;
        // No library handle (its pool "CMPLIBS" could not be had): the
        // step cannot see the functions it names, and fails.
        if (!rsxlib(ptrs, n, ctx)) {
            mcn_msg(kMsgGroup, kMsgNoLibraryHandle, nullptr, 0);
            return 1;
        }
    }
    if (!cats.empty()) {
        std::vector<CMPLIBDESC> cdescs;
        cdescs.reserve(cats.size());
        std::vector<CMPLIBDESC *> cptrs;
        auto *h = static_cast<CMPLIBHANDLE *>(ctx->pgm.flibrec);
        for (const CatName &c : cats) {
            const auto len = static_cast<int64_t>(c.name.size());
            if (c.ifNoPackage && h && cmplibr(c.name.c_str(), len, h, nullptr)) continue;
            cdescs.push_back({len, len, c.name.c_str()});
        }
        for (CMPLIBDESC &c : cdescs) cptrs.push_back(&c);
        cmplib_openlibs(cptrs.data(), static_cast<int64_t>(cptrs.size()), ctx);
    }
    // What the step read, for the container's lists.
    cmplib_fillcontainer(static_cast<CMPGLIB *>(st->container), ctx);
    return refused;
}

// The set-up of a step: the step record, the compiler, the options,
// libraries and keyword extensions, in a context of its own or in the
// caller's block.  Null only when nothing could be made; otherwise the
// context, also after a failure (status word 1), for cmpctx_term to release
// (a caller's block stays the caller's).
GCMP *stepSetup(CMPSTEPREQ *req, QKHostPool *pool, GCMP *block) {
    if (!req || !req->status) return nullptr;
    uint32_t *status = req->status;
    *status = 0;
    if (req->status2) *req->status2 = 0;
    auto *st = static_cast<CMPSTEP *>(hostAlloc(pool, sizeof(CMPSTEP)));
    if (!st) {
        *status = 1;
        return nullptr;
    }
    std::memset(st, 0, sizeof *st);
    st->status = status;
    st->steppool = pool;
    st->steprec = req->steprec;

    // 1. The kernel's memory condition before anything is made.
    if (mcn_hostvec) {
        intptr_t cond = hostSvc39_30();
        if (cond != 0) {
            *status = 1;
            mcn_log(MCN_ERROR, "Out of memory condition occurred before ZUR initialization.");
            hostSvc39_38(cond);
            pool->free(pool, st);
            return nullptr;
        }
    }
    // 2.
    if (mcn_option_switch("QKG") == 0) mcn_log(MCN_WARNING, "NOQKG options is no longer supported and will be ignored.");

    // 3. Compile options and the compiler itself.
    CMPOPTTEXTS texts{};
    cmpopt_fetch(&texts);
    QUELIXIFACE *iface = loadQuelix();
    st->iface = iface;
    auto *obj = static_cast<QKCMP *>(hostAlloc(pool, sizeof(QKCMP)));
    if (obj) std::memset(obj, 0, sizeof *obj);
    st->qkcmp = obj;
    QKCMPINIT init{};
    init.nthreads = 1;
    init.opts.opttext = texts.cmpopt && texts.cmpopt[0] ? texts.cmpopt : nullptr;
    init.installers = mcn_installall;
    init.ctxblock = block;
    int rc = iface && obj ? qkcmpInit(iface, obj, &init) : 1;
    if (rc == 0) useStartupSeed(obj->pstate);
    if (QKHostPool *tp = mcn_taskpool()) {
        if (texts.qkgparm) tp->free(tp, texts.qkgparm);
        if (texts.cmpopt) tp->free(tp, texts.cmpopt);
    }
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx) {
        mcn_log(MCN_ERROR, "The compiling environment could not be set up.");
        *status = 1;
        mcn_stepfree(st, pool);
        return nullptr;
    }
    ctx->further[CMPSTEP_GCMP_SLOT] = st;
    // OUTPUT statements of the step's program write their rows through it.
    cmprun_setoutput(ctx, cmpstep_outputrow);
    if (rc != 0 || !ctx->cs) {
        *status = 1;
        return ctx;
    }
    st->generic = mcn_option_switch("GENERIC") == 1;
    // Stored programs and functions of this build read and write encoded
    // rows through the kernel's codec.
    cmpxml_setCodec(cmpstmt_codec);
    // The utility file of the step's statement texts; without it the step
    // fails (cmpctx_term deletes what was made).
    if (!cmpqk_stUtilFile(ctx)) return ctx;

    // 4. IMPUTEDDEPS asked for by the caller.
    if (req->option) {
        st->procopts = static_cast<CMPPROCOPTS *>(hostAlloc(pool, sizeof(CMPPROCOPTS)));
        if (!st->procopts) {
            *status = 1;
            return ctx;
        }
        std::memset(st->procopts, 0, sizeof *st->procopts);
        st->ownprocopts = 1;
        st->procopts->imputeddeps = req->option;
    }

    // 6. The task-exit hook: a step that ends before its context is ended
    // (its module left it, or it faulted) marks the task's contexts as
    // exiting before they go.  Without the host vector of a procedure (a
    // client's compile session) there is no step end to hook.
    if (mcn_hostvec) hostCleanupRegister(reinterpret_cast<void *>(&taskExitHook), nullptr);

    // 8. The context is a task of the extension while it exists; its
    // function interface record is handed out by the context.
    auto *face = static_cast<CMPQKFACE *>(hostAlloc(pool, sizeof(CMPQKFACE)));
    if (face) std::memset(face, 0, sizeof *face);
    st->further[CMPSTEP_FACE] = face;
    if (face && iface->cmpTaskAdd) iface->cmpTaskAdd(iface, ctx, reinterpret_cast<intptr_t>(mcn_task()), face);
    cmpface_init(ctx);

    // 14. VALIDVARNAME: the naming rule from its second character.
    char vvn[64];
    int64_t vlen = mcn_option_text("VALIDVARNAME", vvn, sizeof vvn);
    if (vlen >= 2) {
        auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        char c = up(vvn[1]), c4 = vlen > 3 ? up(vvn[3]) : 0;
        st->nameRule = c == '6' ? 1 : c == 'P' ? 2 : c == '7' ? 3 : c == 'N' ? (c4 == 'L' ? 5 : 4) : c == 'O' ? 6 : 0;
    }

    // 15. CMPLIB, searched as the storage mode (CMPMODEL) says.
    cmplib_setmode();
    char libtext[4096];
    int64_t liblen = mcn_option_text("CMPLIB", libtext, sizeof libtext);
    if (liblen > 0 && libtext[0] == '\'') {
        mcn_msg(kMsgGroup, kMsgQuoted, libtext, liblen);
    } else if (liblen > 0 && bindLibraries(ctx, libtext, liblen) != 0) {
        // A refused item (a range of too many members, say) is a bad option:
        // the step fails rather than run without the libraries it names.
        *status = 1;
        return ctx;
    }

    // 16. The run-time function groups (the score-object type, the
    // structure-pointer helpers, the external-library functions, the matrix
    // functions) were installed with the compiler above (init.installers,
    // mcn_installall, then quelixlib_install); the first that failed failed
    // that set-up.  17. _ORS_ would bind "QORORS  ", which this system
    // does not have: a warning, and the set-up goes on.
    auto *opts = static_cast<CMPLIBOPTS *>(st->libopts);
    if (opts && opts->ors) mcn_log(MCN_WARNING, "_ORS_ is not supported; the metadata scoring functions are not available.");
    // 18. Extensions of user keywords.
    cmpstep_loadkeywords(ctx, opts);
    // The enumerations of the prototype packages the libraries loaded are
    // macro variables of the session from now on.
    cmpenum_macros(static_cast<EFNSTATE *>(ctx->pgm.efnrec), ctx, 0);
    // FUNCTION and SUBROUTINE definitions are admitted in a step.
    return ctx;
}

}  // namespace

extern "C" {

void cmprun_endprotect(GCMP *ctx);
void cmpfmt_qkfree(GCMP *ctx);

void cmpstep_bindlibs(GCMP *ctx, const char *text, int64_t len) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !text || len <= 0 || !ctx->cs) return;
    bindLibraries(ctx, text, len);
}

GCMP *cmpctx_newpool(CMPSTEPREQ *req, QKHostPool *pool) { return stepSetup(req, pool, nullptr); }

GCMP *cmpctx_new(CMPSTEPREQ *req) { return stepSetup(req, mcn_taskpool(), nullptr); }

// The set-up in a block the caller gives (sizeof(GCMP), zeroed here): the
// status through the request; cmpctx_term ends the context and leaves the
// block to the caller.
void cmpinit_steppool(CMPSTEPREQ *req, GCMP *ctx, QKHostPool *pool) {
    if (!ctx) {
        if (req && req->status) *req->status = 1;
        return;
    }
    stepSetup(req, pool, ctx);
}

void cmpinit_step(CMPSTEPREQ *req, GCMP *ctx) { cmpinit_steppool(req, ctx, mcn_taskpool()); }

void cmptask_exiting(void) {
    QUELIXIFACE *iface = loadQuelix();
    if (!iface) return;
    if (iface->cmpTaskSetExiting) iface->cmpTaskSetExiting(iface, reinterpret_cast<intptr_t>(mcn_task()));
    releaseExt(iface);
}

namespace {
CMPCTXTRACE gTermTrace = nullptr;
void traceStep(int step, const char *what) {
    if (gTermTrace) gTermTrace(step, what);
}
}  // namespace

void cmpctx_settrace(CMPCTXTRACE trace) { gTermTrace = trace; }

// The library's steps of the end (18-26), reported as the module's.
void cmpctx_termstep(int step, const char *what) { traceStep(step, what); }

// The end of a step's context, in a fixed order: the module's own records
// first (steps 1-17), then the library's compiler with its journals,
// handles, buffers and pools, "ZUR Main" last (18-26, in qkcmpTerm).
// Every step runs whether or not an earlier one found something; a context
// without a step record (ended already) is left alone.
void cmpctx_term(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st) return;
    // 1. The compile state's main pool goes last, with the compiler (26).
    traceStep(1, "main pool kept");
    // 2. The statement profile: a step writes it through its OUTTIME=
    // request; the compiler's end must not write a second one.
    traceStep(2, "profile");
    ctx->profile = 0;
    // 3. This build keeps no pending function-library lists: the libraries
    // of CMPLIB= are bound when the step starts.
    traceStep(3, "pending library lists");
    // 4. The program purged (its symbols stay until the compiler goes).
    traceStep(4, "program purged");
    if (ctx->cs) qkcmp_purge_program(ctx, 0);
    // 5. The handlers of the step's runs never outlive its program.
    traceStep(5, "run handlers removed");
    if (st->protecton) cmprun_endprotect(ctx);
    // 6. The PUT listing's table ends with the context.
    traceStep(6, "PUT listing closed");
    cmplist_putclose(ctx);
    cmpgrelt_putfree(ctx);
    // 7. A client session's statement scanner is the session's own.
    traceStep(7, "scanner list");
    // 8. The metadata scoring state made for the context ends with it.
    traceStep(8, "scoring state");
    cmpzeb_ctxend(ctx);
    // 9. A context that holds the library's container gives it back.
    traceStep(9, "unhooked");
    cmpctx_unhook(ctx);
    // 10-12. The prototype packages stay with the libraries' container (see
    // below); auxiliary objects and the work area belong to the compiler
    // and go with it.
    traceStep(10, "prototype packages");
    traceStep(11, "auxiliary object");
    cmpbridge_end(ctx);
    // The external-function state stays with the container for the next
    // step of the same libraries, and so does the options record of the
    // list; the step's count of it goes back.
    cmplib_dropopts(ctx);
    if (auto *glib = static_cast<CMPGLIB *>(st->container)) {
        cmpproto_keep(ctx, glib);
        if (ctx->pgm.further[CMPLIB_PGM_CONTAINER] == glib) ctx->pgm.further[CMPLIB_PGM_CONTAINER] = nullptr;
        auto *iface = static_cast<QUELIXIFACE *>(st->iface);
        if (iface && iface->returnGlobalContainer) iface->returnGlobalContainer(iface, glib);
        st->container = nullptr;
    }
    traceStep(12, "work area");
    // 13. The format service's handles.
    traceStep(13, "format handles");
    if (ctx->cs) cmpfmt_qkfree(ctx);
    // 14. The code-submission record ends (its submissions are closed).
    traceStep(14, "code submission ended");
    cmpsubm_end(cmpsubm_of(ctx));
    st->further[CMPSTEP_SUBM] = nullptr;
    cmpsumstat_free(ctx);
    // 15. The statement-text utility file is closed and deleted.
    traceStep(15, "utility file deleted");
    if (ctx->cs) cmpqk_stUtilEnd(ctx->cs);
    // 16. No context listener exists in this build.
    traceStep(16, "context listener");
    // 17. The function interface record's journal and output object.
    traceStep(17, "interface record released");
    cmpface_term(ctx);
    // 18-26. The compiler: XML reader, journals, string handles and
    // converters, text buffers, "ZUR Parsing", the threads' run-time
    // pools, "ZUR Program", the context cleared, "ZUR Main" last (the
    // library reports them through cmpctx_termstep).
    ctx->further[CMPSTEP_GCMP_SLOT] = nullptr;
    mcn_stepend(ctx, st);
    // The record leaves the task list with the compiler: now it can go.
    auto *steppool = static_cast<QKHostPool *>(st->steppool);
    if (steppool && st->further[CMPSTEP_FACE]) steppool->free(steppool, st->further[CMPSTEP_FACE]);
    st->further[CMPSTEP_FACE] = nullptr;
    mcn_stepfree(st, steppool);
}

// Ready for the next program of the step: the program and its symbols
// purged, the run handlers removed, the PUT listing table closed.  Pools,
// journals, handles and the utility file stay.
void cmpctx_reset(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !ctx->cs) return;
    qkcmp_purge_program(ctx, 1);
    if (st->protecton) cmprun_endprotect(ctx);
    cmplist_putclose(ctx);
    cmpgrelt_putfree(ctx);
}

}  // extern "C"
