// Compile session set-up and tear-down: qkcmp_init builds a compiler in a
// context (pools, journal, encodings, symbol hash, literal and system
// symbols, text buffers, statement lists, options); qkcmp_purge_program,
// qkcmp_purg and qkcmpTerm take it apart again, "ZUR Main" last.
#include "front/cmpinit.h"

#include <cstring>

#include "base/client/qkclient.h"
#include "cstruct/cmpstruct.h"
#include "base/cmpfuncrec.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "base/mlxml.h"
#include "front/cmpdecl.h"
#include "front/cmpoptions.h"
#include "front/quelix.h"
#include "profile/cmpprof.h"
#include "qknls.h"

// Services of subsystems built elsewhere, declared weak: while one is not
// linked into the library its address is null and the step that needs it is
// left out (each is a release or clean-up whose records do not exist yet).
extern "C" {
int cmpfmt_qkinit(GCMP *ctx, void *fmtptr, int32_t fmtval, int64_t *result) __attribute__((weak));
void cmpfmt_qkfree(GCMP *ctx) __attribute__((weak));
void cmpqk_stUtilEnd(CMPSTATE *cs) __attribute__((weak));
void qkcmp_freeTokenizer(CMPPARSESTATE *ps) __attribute__((weak));
void cmppari(GCMP *ctx) __attribute__((weak));
void debug_quit(GCMP *ctx) __attribute__((weak));
void cmpfree(int full, int zero, GCMP *ctx) __attribute__((weak));
void hashobj_cleanup(GCMP *ctx) __attribute__((weak));
void cmpobj_cleanup(GCMP *ctx) __attribute__((weak));
void cmpdnary_cleanup(GCMP *ctx) __attribute__((weak));
// The compiler module's record of the steps of a context's end (a test seam
// there; absent in a build without the module).
void cmpctx_termstep(int step, const char *what) __attribute__((weak));
void efnterm(void *efnrec) __attribute__((weak));
void cmplib_freerec(GCMP *ctx, void *rec) __attribute__((weak));
void cmppdv_release(GCMP *ctx) __attribute__((weak));
void cmppdvf(GCMP *ctx) __attribute__((weak));
void cmpmeth_release(GCMP *ctx) __attribute__((weak));
}
#pragma weak qkzundTerm

namespace {

// Kernel objects and extension records are released through their third
// word, each called through its own type.
inline void releaseext(void *rec) {
    auto *x = static_cast<QKExtHeader *>(rec);
    if (x && x->release) x->release(x);
}
inline void releasetc(void *t) {
    auto *x = static_cast<QKTranscoder *>(t);
    if (x && x->release) x->release(x);
}
inline void releasestrh(void *s) {
    auto *x = static_cast<QKStrHandle *>(s);
    if (x && x->release) x->release(x);
}

inline void destroypool(QKPool *&p) {
    if (p) p->destroy(p);
    p = nullptr;
}

QKPool *makepool(QKHandle *h, const QKChar *name) {
    if (!h || !h->createPool) return nullptr;
    QKPoolParams params{};
    return h->createPool(h, &params, nullptr, name);
}

static_assert(offsetof(QUELIXIFACE, cmpTaskRemove) == 17 * sizeof(void *), "cmpTaskRemove is word 17");
// Word 9 of the interface record: the private record, whose first word is
// the extension pool.
constexpr int kPrivWord = 9;

QKPool *extpool(void *iface) {
    if (!iface) return nullptr;
    void *priv = ((void **)iface)[kPrivWord];
    return priv ? *(QKPool **)priv : nullptr;
}

void termstep(int step, const char *what) {
    if (cmpctx_termstep) cmpctx_termstep(step, what);
}

// Pools of a compile state destroyed in the order of a tear-down.
void destroypools(GCMP *ctx, CMPSTATE *cs, bool runtime) {
    termstep(22, "ZUR Parsing destroyed");
    destroypool(cs->parsepool);
    termstep(23, "run-time pools destroyed");
    if (runtime && cs->execmem)
        for (int i = 0; i < ctx->nthreads; i++) destroypool(cs->execmem[i].pool);
    cs->execmem = nullptr;
    termstep(24, "ZUR Program destroyed");
    destroypool(cs->pgmpool);
}

// Releases the handles a context holds (journal made here, transcoders,
// string handle, self reference), leaving the rest of it.
void releasehandles(GCMP *ctx) {
    if (ctx->selfref) {
        auto *self = static_cast<QUELIXIFACE *>(ctx->selfref);
        if (self->cmpTaskRemove) self->cmpTaskRemove(self, ctx);
        releaseext(self);
        ctx->selfref = nullptr;
    }
    termstep(19, "journals destroyed");
    if (ctx->jnlmade && ctx->errjnl) ctx->errjnl->destroy(ctx->errjnl);
    if (ctx->jnlmade) ctx->errjnl = nullptr;
    ctx->jnlmade = 0;
    termstep(20, "string handles and converters destroyed");
    releasetc(ctx->sdec);
    releasetc(ctx->senc);
    releasetc(ctx->ldec);
    releasetc(ctx->lenc);
    releasestrh(ctx->strh);
    ctx->sdec = ctx->senc = ctx->ldec = ctx->lenc = ctx->strh = nullptr;
}

QKTranscoder *opentc(QKNls *nls, int32_t from, int32_t to) {
    QKTranscoder *t = nullptr;
    if (nls->openTranscoder(nls, from, to, &t) != 0) return nullptr;
    return t;
}

struct Sys {
    const char *name;
    char type;
    CMPSYM *CMPSTATE::*slot;
};
// The system symbols, in the order they are made.
constexpr Sys kSystem[] = {
    {"_N_", 'n', &CMPSTATE::sym_n},
    {"_ERROR_", 'n', &CMPSTATE::sym_error},
    {"_LIST_", 'n', &CMPSTATE::sym_list},
    {"_DELTA_", 'n', &CMPSTATE::sym_delta},
    {"_DER_", 'n', &CMPSTATE::sym_der},
    {"_I_", 'n', &CMPSTATE::sym_i},
    {"_HOSTNAME_", 'c', &CMPSTATE::sym_hostname},
    {"_NTHREADS_", 'n', &CMPSTATE::sym_nthreads},
    {"_THREADID_", 'n', &CMPSTATE::sym_threadid},
    {"_NRANKS_", 'n', &CMPSTATE::sym_nranks},
    {"_RANKID_", 'n', &CMPSTATE::sym_rankid},
    {"_NRANKTHREADS_", 'n', &CMPSTATE::sym_nrankthreads},
    {"_RANKTHREADID_", 'n', &CMPSTATE::sym_rankthreadid},
};

// Size of the zeroed parse record of the compile state (the parse driver's
// members live in it).
constexpr size_t kParseRecSize = 1024;
constexpr size_t kWorkRecSize = 256;
constexpr size_t kTextBufSize = 256;

void formatchain(GCMP *ctx, CMPSYM *head, bool keepsystem) {
    for (CMPSYM *s = head; s; s = s->chain)
        if (!(keepsystem && (s->flag6 & SYM_F6_SYSTEM))) cmpsymf_format(s, ctx, 1);
}

// Makes the system symbols (steps 15 to 17 of the set-up): the table of
// system symbols, _HOSTNAME_ as long as the context's host name (32 without
// one) and, unless light, _EPSILON_ and _EPSILON_M1_.  False when one of them
// could not be made.
bool makesystem(GCMP *ctx, bool light) {
    CMPSTATE *cs = ctx->cs;
    bool ok = true;
    for (const Sys &s : kSystem) {
        cs->*s.slot = cmpsym_system(s.name, (int64_t)std::strlen(s.name), 'v', s.type, ctx);
        ok = ok && cs->*s.slot;
    }
    if (CMPSYM *h = cs->sym_hostname) {
        h->size = ctx->hostname.text ? ctx->hostname.length : 32;
        h->maxchars = h->size;
    }
    if (!light) {
        cs->sym_epsilon = cmpsym_system("_EPSILON_", 9, 'v', 'n', ctx);
        cs->sym_epsilon_m1 = cmpsym_system("_EPSILON_M1_", 12, 'v', 'n', ctx);
        ok = ok && cs->sym_epsilon && cs->sym_epsilon_m1;
    }
    return ok;
}

// Releases the PDV of the last program: the layout's pool "CMPPDV" and the
// user-PDV pool "CMPUserPDV" with its C names.
void releasepdv(GCMP *ctx) {
    if (cmppdv_release) cmppdv_release(ctx);
    if (cmppdvf) cmppdvf(ctx);
}

// Whether a function of the table has a body of its own, which keeps
// pointers to the shared symbols of the program's table.
bool bodiesremain(GCMP *ctx) {
    const auto *t = static_cast<const CMPFUNCTAB *>(ctx->funcs);
    for (const CMPFUNC *f = t ? t->head : nullptr; f; f = f->next)
        if (f->body && f->body != ctx->cs) return true;
    return false;
}

// Whether sym is an object symbol of a surviving function body's own table.
bool bodyobject(GCMP *ctx, const CMPSYM *sym) {
    const auto *t = static_cast<const CMPFUNCTAB *>(ctx->funcs);
    for (const CMPFUNC *f = t ? t->head : nullptr; f; f = f->next) {
        if (!f->body || f->body == ctx->cs) continue;
        for (const CMPSYM *s = f->body->obj_head; s; s = s->chain)
            if (s == sym) return true;
    }
    return false;
}

// Drops the run-time objects (objects, hashes, dictionaries) of the context's
// instance list.  With keepbodies, the instances that surviving function
// bodies own stay: those bodies run again in later programs, and their
// symbols outlive the program's table.  With forget, whatever else the list
// still holds is forgotten (its symbols are about to be freed).
void dropobjects(GCMP *ctx, bool keepbodies, bool forget) {
    CMPOBJINST *kepthead = nullptr, *kepttail = nullptr;
    if (keepbodies) {
        for (CMPOBJINST *n = ctx->objhead, *next = nullptr; n; n = next) {
            next = n->next;
            if (!n->sym || n->sym->value != n || !bodyobject(ctx, n->sym)) continue;
            if (n->prev) n->prev->next = n->next;
            else ctx->objhead = n->next;
            if (n->next) n->next->prev = n->prev;
            else ctx->objtail = n->prev;
            n->prev = kepttail;
            n->next = nullptr;
            if (kepttail) kepttail->next = n;
            else kepthead = n;
            kepttail = n;
        }
    }
    if (hashobj_cleanup) hashobj_cleanup(ctx);
    if (cmpobj_cleanup) cmpobj_cleanup(ctx);
    if (cmpdnary_cleanup) cmpdnary_cleanup(ctx);
    if (forget) ctx->objhead = ctx->objtail = nullptr;
    if (!kepthead) return;
    kepthead->prev = ctx->objtail;
    if (ctx->objtail) ctx->objtail->next = kepthead;
    else ctx->objhead = kepthead;
    ctx->objtail = kepttail;
}

// Gives a chain of argument nodes back to the free list.
void freeargs(CMPSTATE *cs, CMPARG *a) {
    while (a) {
        CMPARG *next = a->next;
        cmpargf(a, cs);
        a = next;
    }
}

}  // namespace

extern "C" {

void qkcmp_makelits(GCMP *ctx) {
    if (!ctx || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    double miss = cmp_missing();
    cs->lit_0 = cmplit("0", 1, ctx, 0.0);
    cs->lit_1 = cmplit("1", 1, ctx, 1.0);
    cs->lit_2 = cmplit("2", 1, ctx, 2.0);
    cs->lit_miss = cmplit(".", 1, ctx, miss);
    cs->lit_blank = cmplit(" ", 1, ctx, miss);
}

void qkcmp_initfailed(CMPSETUP *setup, GCMP *ctx, int light, QKStatus code) {
    if (setup && setup->status) *setup->status = CMP_ST_FAIL;
    if (!ctx) return;
    CMPSTATE *cs = ctx->cs;
    if (!cs) return;
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, code);
    // The format members live in "ZUR Main" and hold the format extension
    // and its service: give them back while the pool still stands.
    if (cmpfmt_qkfree) cmpfmt_qkfree(ctx);
    ctx->further[ZMAT_GCMP_SLOT] = nullptr;  // the matrix work records die with the pool
    ctx->further[CMPSTRUCT_GCMP_SLOT] = nullptr;  // so do the structure types
    destroypools(ctx, cs, !light);
    QKPool *main = cs->mainpool;
    ctx->cs = nullptr;
    ctx->thnamebuf = nullptr;
    std::memset(&ctx->pgm, 0, sizeof ctx->pgm);
    destroypool(main);
}

void qkcmp_init(CMPSETUP *setup, CMPOPTBLK *opts, GCMP *ctx, int light, void *owner) {
    if (!ctx) return;
    std::memset(ctx, 0, sizeof *ctx);
    if (!setup) return;
    QKHandle *h = Exported_QKHandle;
    auto fail = [&](QKStatus code, int lightflag) { qkcmp_initfailed(setup, ctx, lightflag, code); };

    // 1. "ZUR Main" and the compile state as its first block.
    QKPool *main = makepool(h, U"ZUR Main");
    if (!main) {
        if (setup->status) *setup->status = CMP_ST_FAIL;
        return;
    }
    CMPSTATE *cs = (CMPSTATE *)main->alloc(main, sizeof(CMPSTATE), QK_ZEROFILL);
    if (!cs) {
        main->destroy(main);
        if (setup->status) *setup->status = CMP_ST_FAIL;
        return;
    }
    cs->mainpool = main;
    ctx->cs = cs;

    // 2. Error journal.
    if (setup->errjnl) {
        ctx->errjnl = setup->errjnl;
    } else {
        QKJournalParams jp{};
        ctx->errjnl = h->createJournal ? h->createJournal(h, &jp, nullptr, U"ZUR Error Jnl") : nullptr;
        if (!ctx->errjnl) return fail(QKCMP_INIT_NOCOM, light);
        ctx->jnlmade = 1;
    }

    // 3. National-language service.
    QKNls *nls = h->nls;
    if (!nls) return fail(QKCMP_INIT_FMT, light);
    ctx->nls = nls;
    ctx->owner = owner;
    cs->putdisabled = setup->putdisabled;

    // 4. Session encoding: transcoders to and from wide text, string handle.
    int32_t cei = setup->cei;
    QKTranscoder *senc = nullptr, *sdec = nullptr;
    if (cei >= 1) {
        senc = opentc(nls, QK_CEI_QKCHAR, cei);
        sdec = opentc(nls, cei, QK_CEI_QKCHAR);
    }
    if (cei < 1 || !senc || !sdec) {
        int32_t scei = 0;
        QKStatus st = nls->sessionEncoding(nls, &scei);
        if (st == QK_E_NOSESSIONCEI) {
            int64_t v = 0;
            size_t size = sizeof v;
            static const QKChar item[] = U"QKNLS.RLX_SESSION_CEI";
            if (h->nameValueGet(h, item, sizeof item / sizeof item[0] - 1, QK_NV_INT, &v, &size) == 0)
                scei = (int32_t)v;
        }
        if (scei != cei) {
            // The transcoders made for another encoding do not serve this one.
            releasetc(senc);
            releasetc(sdec);
            senc = sdec = nullptr;
        }
        cei = scei;
        if (!senc) senc = opentc(nls, QK_CEI_QKCHAR, cei);
        if (!sdec) sdec = opentc(nls, cei, QK_CEI_QKCHAR);
    }
    ctx->senc = senc;
    ctx->sdec = sdec;
    ctx->cei = cei;
    QKStrHandle *sh = nullptr;
    if (nls->openStrHandle(nls, cei, &sh) != 0 || !sh) return fail(QKCMP_INIT_NOCOM, light);
    ctx->strh = sh;
    int32_t width = 0;
    ctx->charwidth = nls->maxCharBytes(nls, cei, &width) == 0 && width > 0 ? width : sh->width;

    // 5. Transcoders of the library's own byte texts.
    ctx->lenc = opentc(nls, QK_CEI_QKCHAR, QK_CEI_KAV);
    ctx->ldec = opentc(nls, QK_CEI_KAV, QK_CEI_QKCHAR);
    if (!ctx->senc || !ctx->sdec || !ctx->lenc || !ctx->ldec) return fail(QKCMP_INIT_NOCOM, light);

    // 6. Threads and the words of the set-up record.
    ctx->nthreads = setup->nthreads >= 1 ? setup->nthreads : 1;
    ctx->threadsgiven = setup->nthreads >= 1;
    cs->status = setup->status ? setup->status : &ctx->status;
    cs->result = setup->result ? setup->result : &ctx->result;
    *cs->status = 0;
    *cs->result = 0;
    cs->statevalue = setup->statevalue;
    ctx->callerw[0] = setup->callerw[0];
    ctx->callerw[1] = setup->callerw[1];
    ctx->bytea1 = setup->bytea == 1;
    ctx->byteb = setup->byteb;
    ctx->drophandler = setup->drophandler;
    ctx->callerptr = setup->callerptr;

    // 7. Formats.
    if (cmpfmt_qkinit && cmpfmt_qkinit(ctx, setup->fmtptr, setup->fmtval, cs->result) != 0)
        return fail(QKCMP_INIT_FMT, light);

    // 8. Self reference, parsing and program pools.
    static const QKChar self[] = U"quelix";
    ctx->selfref = h->loadExtension ? h->loadExtension(h, self, 6, nullptr) : nullptr;
    if (!ctx->selfref) return fail(QKCMP_INIT_NOCOM, light);
    cs->parsepool = makepool(h, U"ZUR Parsing");
    cs->pgmpool = makepool(h, U"ZUR Program");
    if (!cs->parsepool || !cs->pgmpool) return fail(QKCMP_INIT_NOCOM, light);

    // 9. Per-thread execution records and the debugger connection record.
    int n = ctx->nthreads;
    cs->execmem = (CMPEXECMEM *)cmpalloc(cs, cs->pgmpool, sizeof(CMPEXECMEM) * (size_t)n, QK_ZEROFILL,
                                         CMPMU_RUNTIME);
    cs->dbgconn = (CMPDBGCONN *)cmpalloc(cs, cs->pgmpool, sizeof(CMPDBGCONN), QK_ZEROFILL, CMPMU_OTHER);
    if (!cs->execmem || !cs->dbgconn) return fail(QKCMP_INIT_NOCOM, light);

    // 10. One run-time pool per thread.
    if (!light) {
        for (int i = 0; i < n; i++) {
            cs->execmem[i].pool = makepool(h, U"CMPQKG Runtime Pool");
            if (!cs->execmem[i].pool) return fail(QKCMP_INIT_NOCOM, 0);
        }
    }

    // 11. Third word, defaults, flag word, self reference.
    if (setup->third) {
        cs->third = setup->third;
    } else {
        cs->third = (int32_t *)cmpalloc(cs, cs->pgmpool, sizeof(int32_t), QK_ZEROFILL, CMPMU_OTHER);
        if (!cs->third) return fail(QKCMP_INIT_PARS, light);
    }
    *cs->third = 0;
    cs->deftype = 'n';
    cs->defpad = ' ';
    cs->defthird = 1;
    cs->reqtype = ' ';
    cs->flagword = setup->inverted == 0 ? 1 : 0;
    if (!light) cs->selfref = ctx->selfref;

    // 12. Parse record, symbol hash and the per-thread name scratch buffers.
    cs->parserec = cmpalloc(cs, cs->parsepool, kParseRecSize, QK_ZEROFILL, CMPMU_OTHER);
    cs->symhash = (CMPSYM **)cmpalloc(cs, cs->mainpool, sizeof(CMPSYM *) * CMP_SYMHASH_BUCKETS, QK_ZEROFILL,
                                      CMPMU_SYM);
    ctx->thnamebuf = (char **)cmpalloc(cs, cs->mainpool, (sizeof(char *) + CMP_NAME_MAX + 1) * (size_t)n,
                                       QK_ZEROFILL, CMPMU_NAME);
    if (!cs->parserec || !cs->symhash || !ctx->thnamebuf) return fail(QKCMP_INIT_PARS, light);
    cs->nbuckets = CMP_SYMHASH_BUCKETS;
    for (int i = 0; i < n; i++)
        ctx->thnamebuf[i] = (char *)(ctx->thnamebuf + n) + (size_t)i * (CMP_NAME_MAX + 1);

    // 13. Literal symbols.
    qkcmp_makelits(ctx);

    // 14. System-variable values and per-thread records.
    ctx->threadsval = setup->threadsval >= 1 ? setup->threadsval : ctx->nthreads;
    ctx->ranksval = setup->ranksval >= 1 ? setup->ranksval : 1;
    ctx->rankid = setup->rankid;
    cs->execs = (CMPEXECS *)cmpalloc(cs, cs->pgmpool, sizeof(CMPEXECS) * (size_t)n, QK_ZEROFILL, CMPMU_RUNTIME);
    cs->thopts = (uint8_t *)cmpalloc(cs, cs->pgmpool, CMP_THREAD_OPTBYTES * (size_t)n, QK_ZEROFILL,
                                     CMPMU_RUNTIME);
    if (*cs->status != 0 || !cs->execs || !cs->thopts) return fail(QKCMP_INIT_PARS, light);

    // 16. Host name (copied first: _HOSTNAME_ takes its length).
    if (setup->hostname) {
        ctx->hostname = *setup->hostname;
        int64_t len = setup->hostname->length > 0 ? setup->hostname->length : 0;
        char *t = (char *)cmpalloc(cs, cs->mainpool, (size_t)len + 1, QK_ZEROFILL, CMPMU_NAME);
        if (t && len && setup->hostname->text) std::memcpy(t, setup->hostname->text, (size_t)len);
        ctx->hostname.text = t;
        ctx->hostname.length = len;
        if (*cs->status != 0 || !t) return fail(QKCMP_INIT_NOCOM, light);
    }

    // 15 and 17. System symbols.
    bool sysok = makesystem(ctx, light != 0);
    cs->delta = 1e-8;
    cs->epsilon = 1e-8;
    if (!sysok) return fail(QKCMP_INIT_PARS, light);

    // 18. Work record, the "one" word and the text buffers.
    cs->workrec = cmpalloc(cs, cs->parsepool, kWorkRecSize, QK_ZEROFILL, CMPMU_OTHER);
    cs->one = (int32_t *)cmpalloc(cs, cs->parsepool, sizeof(int32_t), QK_ZEROFILL, CMPMU_OTHER);
    cs->textbuf[0] = (CMPTEXTBUF *)cmpalloc(cs, cs->parsepool, sizeof(CMPTEXTBUF), QK_ZEROFILL, CMPMU_TEXT);
    cs->textbuf[1] = (CMPTEXTBUF *)cmpalloc(cs, cs->parsepool, sizeof(CMPTEXTBUF), QK_ZEROFILL, CMPMU_TEXT);
    if (!cs->workrec || !cs->one || !cs->textbuf[0] || !cs->textbuf[1]) return fail(QKCMP_INIT_PARS, light);
    *cs->one = 1;
    if (!light) {
        cs->textbuf[0]->data = (char *)cmpalloc(cs, cs->parsepool, kTextBufSize, 0, CMPMU_TEXT);
        if (!cs->textbuf[0]->data) return fail(QKCMP_INIT_PARS, 0);
    }
    cs->textbuf[1]->data = (char *)cmpalloc(cs, cs->parsepool, kTextBufSize, 0, CMPMU_TEXT);
    if (!cs->textbuf[1]->data) return fail(QKCMP_INIT_PARS, light);
    for (CMPTEXTBUF *tb : cs->textbuf) {
        tb->capacity = kTextBufSize;
        tb->length = 0;
        tb->jnl = ctx->textjnl;
    }
    cs->defwidth = 8;

    // 19. Options.
    if (opts) {
        cs->optbyte = (uint8_t)opts->optbyte;
        if (qkcmp_cmpopt(ctx, opts->opttext) != 0) return fail(QKCMP_INIT_OPS, light);
        if (opts->pgmname) {
            size_t len = std::strlen(opts->pgmname);
            cs->pgmname = (char *)cmpalloc(cs, cs->mainpool, len + 1, 0, CMPMU_NAME);
            if (!cs->pgmname) return fail(QKCMP_INIT_OPS, light);
            std::memcpy(cs->pgmname, opts->pgmname, len + 1);
        }
    } else if (qkcmp_cmpopt(ctx, nullptr) != 0) {
        return fail(QKCMP_INIT_OPS, light);
    }

    // 20. Statement lists.
    cs->wordten = 10;
    cs->kindbyte = 3;
    cs->nstlists = CMP_NSTLISTS;
    cs->stzero = 0;
    cs->sthead = (CMPSTMT **)cmpalloc(cs, cs->pgmpool, sizeof(CMPSTMT *) * CMP_NSTLISTS, QK_ZEROFILL, CMPMU_STMT);
    cs->sttail = (CMPSTMT **)cmpalloc(cs, cs->pgmpool, sizeof(CMPSTMT *) * CMP_NSTLISTS, QK_ZEROFILL, CMPMU_STMT);
    cs->lists2[0] = cmpalloc(cs, cs->parsepool, 5 * sizeof(void *), QK_ZEROFILL, CMPMU_OTHER);
    cs->lists2[1] = cmpalloc(cs, cs->parsepool, 5 * sizeof(void *), QK_ZEROFILL, CMPMU_OTHER);
    cs->stmarks = (int64_t *)cmpalloc(cs, cs->pgmpool, 2 * sizeof(int64_t) * CMP_NSTLISTS, QK_ZEROFILL,
                                      CMPMU_STMT);
    if (!cs->sthead || !cs->sttail || !cs->lists2[0] || !cs->lists2[1] || !cs->stmarks)
        return fail(QKCMP_INIT_PARS, light);
}

void qkcmp_purge_program(GCMP *ctx, int reset) {
    if (!ctx || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    if (debug_quit) debug_quit(ctx);
    if (cmpfree) cmpfree(1, 0, ctx);
    releasepdv(ctx);
    // The compiled METHOD blocks point at the statements freed next.
    if (cmpmeth_release) cmpmeth_release(ctx);
    if (cs->sthead && cs->sttail) {
        for (int l = 0; l < cs->nstlists; l++) {
            for (CMPSTMT *st = cs->sthead[l]; st;) {
                CMPSTMT *next = st->next;
                cmpstf(st, cs);
                st = next;
            }
            cs->sthead[l] = cs->sttail[l] = nullptr;
            if (cs->stmarks) cs->stmarks[2 * l] = cs->stmarks[2 * l + 1] = 0;
        }
    }
    cs->stfurther = 0;
    cs->curstmt = nullptr;
    // The parse lists and marks are reset once the statements are gone, so
    // that the insertion records the next parse appends after hold nothing
    // of the freed program.
    if (cs->status && *cs->status == 0 && cmppari) cmppari(ctx);
    dropobjects(ctx, bodiesremain(ctx), reset != 0);
    if (!reset) {
        formatchain(ctx, cs->var_head, true);
        formatchain(ctx, cs->arr_head, false);
        formatchain(ctx, cs->obj_head, false);
        formatchain(ctx, cs->lit_head, false);
        formatchain(ctx, cs->oth_head, false);
        cs->ntemppos = nullptr;
        return;
    }
    // The temporaries' argument nodes point at symbols freed below: drop them.
    freeargs(cs, cs->ntemps);
    freeargs(cs, cs->ctempfree);
    freeargs(cs, cs->ctempuse_head);
    cs->ntemps = cs->ntemppos = cs->ctempfree = cs->ctempuse_head = cs->ctempuse_tail = nullptr;
    cs->ntempcount = cs->ctempcount = 0;
    // The whole table goes, system symbols included: they carry the last
    // program's layout (PDV place, C name, flags), and the table is then made
    // as the set-up made it, literals first.  Functions outlive the program,
    // and their bodies hold the literals they use in this table: while any
    // body remains, those shared symbols stay with it.
    bool light = cs->selfref == nullptr;  // only a light set-up leaves it out
    cmpsym_clear(ctx, bodiesremain(ctx) ? 1 : 0);
    cs->lit_0 = cs->lit_1 = cs->lit_2 = cs->lit_miss = cs->lit_blank = nullptr;
    for (const Sys &s : kSystem) cs->*s.slot = nullptr;
    cs->sym_epsilon = cs->sym_epsilon_m1 = nullptr;
    cs->errflag = 0;
    ctx->pgm.efnrec = nullptr;
    cs->pending = nullptr;
    // Per-program state of the later passes points at the statements and
    // symbols just freed: forget it, so that each pass makes its area anew
    // (zeroed) for the next program.  The blocks die with "ZUR Main".
    // The option switches among them are options and outlive the program,
    // as the worker threads' trace bytes they mirror do: carried over.
    const CMPDOEXT *oldx = cs->actext ? cmpdoext(cs) : nullptr;
    cs->actext = cs->blockext = cs->structext = cs->endparseext = nullptr;
    if (CMPDOEXT *x = oldx ? cmpdoext(cs) : nullptr) {
        x->opt = oldx->opt;
        x->opt.mode = 0;  // the mode letter belongs to the program
    }
    // The PDV area's pools were destroyed above; the area itself goes back.
    if (cs->pdvext) cmprelease(cs->mainpool, cs->pdvext, 0, CMPMU_PDV);
    cs->pdvext = cs->genext = cs->derext = nullptr;
    cs->derhash = nullptr;
    cs->nderbuckets = 0;
    cs->derchains = nullptr;
    cmplstf(&cs->derlist);
    cs->deroptreq = 0;
    cs->curlist = 0;
    cs->stcounter = cs->stbase = 0;
    // Made whatever the last program's outcome: a compiler whose failed
    // program is purged must still find its literals and system symbols
    // when its status is cleared for the next one.
    qkcmp_makelits(ctx);
    makesystem(ctx, light);
}

void qkcmp_purg(GCMP *ctx) {
    if (!ctx) return;
    CMPSTATE *cs = ctx->cs;
    if (!cs) {
        // A context whose set-up failed still holds its journal, transcoders
        // and self reference: give them back rather than lose them.
        releasehandles(ctx);
        std::memset(ctx, 0, sizeof *ctx);
        return;
    }
    qkcmp_purge_program(ctx, 0);
    dropobjects(ctx, false, false);  // the function bodies' objects end with the context
    if (ctx->pgm.efnrec && efnterm) efnterm(ctx->pgm.efnrec);
    ctx->pgm.efnrec = nullptr;
    if (ctx->pgm.flibrec && cmplib_freerec) cmplib_freerec(ctx, ctx->pgm.flibrec);
    std::memset(&ctx->pgm, 0, sizeof ctx->pgm);
    ctx->subflag = 0;
    if (cmpfmt_qkfree) cmpfmt_qkfree(ctx);
    ctx->further[ZMAT_GCMP_SLOT] = nullptr;  // the matrix work records die with the pool
    ctx->further[CMPSTRUCT_GCMP_SLOT] = nullptr;  // so do the structure types
    if (cmpqk_stUtilEnd) cmpqk_stUtilEnd(cs);
    termstep(18, "XML reader released");
    if (ctx->xmlparser) delete_xml_parser((MLPARSER *)ctx->xmlparser);
    ctx->xmlparser = nullptr;
    releasehandles(ctx);
    // The statement-text buffers and the method unit live in "ZUR Parsing"
    // and in a pool of their own: they go before the pools.
    termstep(21, "statement-text buffers released");
    // The method unit's first word is its pool, which holds the unit itself.
    if (ctx->methodunit)
        if (QKPool *mp = *(QKPool **)ctx->methodunit) mp->destroy(mp);
    destroypools(ctx, cs, true);
    QKPool *main = cs->mainpool;
    termstep(25, "context cleared");
    std::memset(ctx, 0, sizeof *ctx);
    termstep(26, "ZUR Main destroyed");
    destroypool(main);
}

void qkcmpTerm(void *iface, void *qkcmp) {
    if (!qkcmp) return;
    void **w = (void **)qkcmp;
    CMPPARSESTATE *ps = (CMPPARSESTATE *)w[QKCMP_W_PSTATE];
    GCMP *ctx = (GCMP *)w[QKCMP_W_GCMP];
    QKPool *xpool = extpool(iface ? iface : w[QKCMP_W_IFACE]);

    if (ctx && ctx->cs && ctx->profile) {
        if (ps && ps->profvalue) ctx->cs->profvalue = ps->profvalue;
        // The writer warns itself, naming the data set, when it cannot keep
        // the profile.
        if (ps && ps->profname && ps->profnamelen > 0) cmpprofw(ctx, ps->profname, ps->profnamelen);
        else cmpprofw(ctx, nullptr, 0);
        ctx->profile = 0;
    }
    if (ps && qkcmp_freeTokenizer) qkcmp_freeTokenizer(ps);
    if (ctx) {
        if (ctx->qkzund) {
            // The call interface's end forgets it in the context: keep it to free.
            auto *z = (QKZUND *)ctx->qkzund;
            if (qkzundTerm) qkzundTerm((QUELIXIFACE *)iface, z, 0);
            if (ps && ps->owncallif && xpool) xpool->free(xpool, z);
            ctx->qkzund = nullptr;
        }
        if (ctx->cs && ctx->cs->qkioe) {
            releaseext(ctx->cs->qkioe);
            ctx->cs->qkioe = nullptr;
        }
        qkcmp_purg(ctx);
        if (xpool && !(ps && ps->callerctx)) xpool->free(xpool, ctx);
        w[QKCMP_W_GCMP] = nullptr;
    }
    releaseext(w[QKCMP_W_QKEFNC]);
    w[QKCMP_W_QKEFNC] = nullptr;
    QKPool *opool = (QKPool *)w[QKCMP_W_POOL];
    if (opool) opool->destroy(opool);
    w[QKCMP_W_POOL] = nullptr;
    w[QKCMP_W_PSTATE] = nullptr;
}

}  // extern "C"
