// The QKCMP object's set-up: its pool and parse state, function words, the
// "qkefnc" extension, default seed, compiler context and compile session,
// its own call interface, the installers, the client's function libraries
// and the per-thread file-handle table; and word 187, the per-thread trace
// option words (qkcmp_setop).
#include "front/qkcmpobj.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "base/client/qkclient.h"
#include "front/cmpdecl.h"
#include "front/cmpinit.h"
#include "front/cmpoptions.h"
#include "runtime/cmprt.h"

extern "C" {
// Pieces built by other subsystems, referenced weakly so that a compiler can
// be asked for before they land.  The compile session itself (qkcmp_init,
// qkcmpTerm) is required: without it a set-up answers "not available".
#pragma weak qkcmp_init
#pragma weak qkcmpTerm
#pragma weak qkquelixg
#pragma weak qkzundInit
#pragma weak qkzundTerm
double qkzdttme(void) __attribute__((weak));
int cmpinstall_all(GCMP *ctx) __attribute__((weak));
int cmpahlp(GCMP *ctx) __attribute__((weak));
int quelixlib_install(GCMP *ctx) __attribute__((weak));
void *rsxlib(CMPLIBDESC **descs, int64_t count, GCMP *ctx) __attribute__((weak));
}

namespace {

constexpr QKChar kPoolName[] = U"QKCMP Pool";
constexpr QKChar kEfncName[] = U"qkefnc";
constexpr size_t kEfncNameLen = 6;

// floor(frac(t * 0.001) * 1e9) + 1 of the kernel's current date-time t in
// seconds (truncated to whole seconds): a whole number in 1 .. 1e9.
double default_seed() {
    double t = qkzdttme ? qkzdttme() : static_cast<double>(std::time(nullptr));
    t = std::trunc(t);
    double x = t * 0.001;
    double frac = x - std::floor(x);
    return std::trunc(std::floor(frac * 1e9) + 1);
}

// The trace option words of qkcmp_setop, in the order they are tried: a
// word is taken by the first whose letters it begins with.
struct TraceWord {
    const char *name;
    size_t len;
    bool flow, print, printall;
};
constexpr TraceWord kTraceWords[] = {
    {"TRACE", 5, true, true, true},
    {"FLOW", 4, true, false, false},
    {"PRINTALL", 8, false, false, true},
    {"PRINT", 5, false, true, false},
};
constexpr int kTraceWordMin = 3, kTraceWordMax = 10;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool beginsWith(const char *word, int len, const TraceWord &k) {
    if (static_cast<size_t>(len) < k.len) return false;
    for (size_t i = 0; i < k.len; i++)
        if (upper(word[i]) != k.name[i]) return false;
    return true;
}

void report(QKCMPINIT *init, QKStatus code) {
    if (init && init->errjnl) qklStatusToJnl(init->errjnl, QK_LVL_ERROR, code);
}

// One of the kernel's grid-rank items (quelix.h), or -1 when the host
// published none that fits a 32-bit value.
int32_t gridItem(QKHandle *h, const QKChar *name, size_t len) {
    if (!h->nameValueGet) return -1;
    int64_t v = -1;
    size_t size = sizeof v;
    if (h->nameValueGet(h, name, len, QK_NV_INT, &v, &size) != QK_OK || v < 0 || v > INT32_MAX) return -1;
    return static_cast<int32_t>(v);
}

// The rank of the compile: the client's own when it gives one, else the
// host's published one when it is whole (ranks at least 1, the id below
// it), else rank 0 of 1.
void gridRank(QKHandle *h, const QKCMPINIT *init, CMPSETUP &setup) {
    setup.ranksval = init->ranksval;
    setup.rankid = init->rankid;
    if (init->ranksval >= 1) return;
    static constexpr QKChar kRanks[] = QK_GRID_RANKS_ITEM, kRankId[] = QK_GRID_RANKID_ITEM;
    const int32_t ranks = gridItem(h, kRanks, sizeof kRanks / sizeof kRanks[0] - 1);
    const int32_t id = gridItem(h, kRankId, sizeof kRankId / sizeof kRankId[0] - 1);
    if (ranks >= 1 && id >= 0 && id < ranks) {
        setup.ranksval = ranks;
        setup.rankid = id;
    }
}

}  // namespace

extern "C" {

int qkcmp_session_available(void) { return qkcmp_init && qkcmpTerm ? 1 : 0; }

int qkcmp_callif_available(void) { return qkzundInit && qkzundTerm ? 1 : 0; }

int internal_qkcmpsetop(QKCMP *obj, int thread, const char *word, int len) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs || !word || len < kTraceWordMin || len > kTraceWordMax) return 1;
    CMPSTATE *cs = ctx->cs;
    const int n = ctx->nthreads > 0 ? ctx->nthreads : 1;
    if (thread < 0 || thread >= n || !cs->thopts) return 1;
    if (upper(word[0]) == 'N' && upper(word[1]) == 'O') return 0;
    for (const TraceWord &k : kTraceWords) {
        if (!beginsWith(word, len, k)) continue;
        uint8_t *op = cs->thopts + static_cast<size_t>(thread) * CMP_THREAD_OPTBYTES;
        CMPDOEXT *x = cmpdoext(cs);
        if (k.flow) {
            op[CMP_OPT_FLOW] = 1;
            if (x) x->opt.flow = 1;
        }
        if (k.print) {
            op[CMP_OPT_PRINT] = 1;
            if (x) x->opt.print = 1;
        }
        if (k.printall) {
            op[CMP_OPT_PRINTALL] = 1;
            if (x) x->opt.printall = 1;
        }
        return 0;
    }
    return 1;
}

int qkcmp_setop(QKCMP *obj, int thread, const char *word, int len) {
    if (thread != -1) return internal_qkcmpsetop(obj, thread, word, len);
    if (!obj || !obj->gcmp) return 1;
    const int n = obj->gcmp->nthreads > 0 ? obj->gcmp->nthreads : 1;
    for (int t = 0; t < n; t++)
        if (internal_qkcmpsetop(obj, t, word, len) != 0) return 1;
    return 0;
}

int qkcmpInit(QUELIXIFACE *iface, QKCMP *obj, QKCMPINIT *init) {
    QKHandle *h = Exported_QKHandle;
    if (!obj || !h) return 1;
    QKCMPINIT zero{};
    if (!init) init = &zero;

    // 1-2. Object pool, parse state, function words.
    obj->iface = iface;
    QKPoolParams params{};
    obj->pool = h->createPool(h, &params, nullptr, kPoolName);
    if (!obj->pool) return 1;
    obj->pstate = static_cast<CMPPARSESTATE *>(obj->pool->alloc(obj->pool, sizeof(CMPPARSESTATE), QK_ZEROFILL));
    if (!obj->pstate) return 1;
    qkcmp_fillapi(obj);

    // 3. Grammar getter and the client's action hook.
    CMPPARSESTATE *ps = obj->pstate;
    ps->grammar = reinterpret_cast<void *>(init->grammar ? init->grammar : qkquelixg);
    ps->actionhook = init->actionhook;

    // 4. External functions.
    obj->qkefnc = h->loadExtension(h, kEfncName, kEfncNameLen, nullptr);
    if (!obj->qkefnc) return 1;

    // 5. Default seed of an implicit STREAMINIT.
    ps->defseed = default_seed();

    // 6. The compiler context lives in the extension pool.
    QKPool *gpool = getGlobalPool(iface);
    if (!gpool) return 1;
    if (init->ctxblock) {
        std::memset(init->ctxblock, 0, sizeof(GCMP));
        obj->gcmp = init->ctxblock;
        ps->callerctx = 1;
    } else {
        obj->gcmp = static_cast<GCMP *>(gpool->alloc(gpool, sizeof(GCMP), QK_ZEROFILL));
    }
    if (!obj->gcmp) return 1;
    GCMP *ctx = obj->gcmp;

    if (!qkcmp_session_available()) {
        report(init, QKCMP_E_NOTAVAIL);
        return 1;
    }

    // 7. Set-up record of the compile session.
    CMPSETUP setup{};
    setup.status = &ctx->status;
    setup.result = &ctx->result;
    setup.third = &ctx->third;
    setup.statevalue = 1;
    setup.nthreads = init->nthreads;
    setup.errjnl = init->errjnl;
    setup.callerptr = init->libs ? init->libs->callerptr : nullptr;
    setup.cei = init->cei;
    setup.fmtval = init->fmtval;
    setup.fmtptr = init->fmtptr;
    setup.hostname = init->hostname;
    setup.threadsval = init->threadsval;
    gridRank(h, init, setup);
    setup.drophandler = 1;
    ps->samethread = init->samethread;

    // 8. The compile session.
    qkcmp_init(&setup, &init->opts, ctx, 0, obj);
    if (ctx->status != 0 || !ctx->cs) return 1;

    // 9. The compiler's own call interface, unless it serves one.
    if (!init->qkzund && qkzundInit && qkzundTerm) {
        auto *z = static_cast<QKZUND *>(gpool->alloc(gpool, QKZUND_NWORDS * sizeof(void *), QK_ZEROFILL));
        if (!z) return 1;
        if (qkzundInit(iface, z, init, obj) != 0) {
            qkzundTerm(iface, z, 0);
            gpool->free(gpool, z);
            return 1;
        }
        ctx->qkzund = z;
        ps->owncallif = 1;
    }

    // 10. Built-in functions, helper functions, external-library routines.
    using Installer = int (*)(GCMP *);
    const Installer builtins = init->installers;
    for (Installer install : {builtins ? builtins : cmpinstall_all, builtins ? nullptr : cmpahlp, quelixlib_install}) {
        if (!install) continue;
        if (int rc = install(ctx)) return rc;
    }

    // 11. The client's function libraries; a failed read is reported by the
    // reader and does not fail the set-up.
    if (init->libs && init->libs->count > 0 && rsxlib) {
        int64_t n = init->libs->count;
        auto **ptrs = static_cast<CMPLIBDESC **>(obj->pool->alloc(obj->pool, n * sizeof(void *), QK_ZEROFILL));
        auto *descs = static_cast<CMPLIBDESC *>(obj->pool->alloc(obj->pool, n * sizeof(CMPLIBDESC), QK_ZEROFILL));
        if (ptrs && descs) {
            int64_t i = 0;
            for (QKCMPLIBNODE *node = init->libs->first; node && i < n; node = node->next, ++i) {
                descs[i] = {node->len, node->len, node->name};
                ptrs[i] = &descs[i];
            }
            rsxlib(ptrs, i, ctx);
        }
        if (ptrs) obj->pool->free(obj->pool, ptrs);
        if (descs) obj->pool->free(obj->pool, descs);
    }

    // 12. One file-handle entry per worker thread.
    int nthreads = ctx->nthreads > 0 ? ctx->nthreads : 1;
    ps->filehandles = obj->pool->alloc(obj->pool, nthreads * sizeof(CMPFILEH), QK_ZEROFILL);
    return ps->filehandles ? 0 : 1;
}

}  // extern "C"
