// The generation driver: cmpgen2 builds the compiled-program record of a
// compiler (pools, thread records, journals, the run-time context), has the
// whole compile unit written (cmpqkg_start) and compiled (cmpqkg_final);
// cmpqkg_free takes a compiled program apart again.
//
// Success or failure is read from the compile status word: allocation
// failures of the build set 1016, failures of the compile set 1.  A record
// left half-built is released by the next cmpqkg_free, each of whose steps
// tolerates missing parts.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/client/qkclient.h"
#include "base/lockdown.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmpgen.h"
#include "codegen/cmpgfunc.h"
#include "codegen/cmpgstmt.h"
#include "codegen/cmplazy.h"
#include "codegen/cmppdv.h"
#include "front/cmpoptions.h"
#include "profile/cmpprof.h"
#include "qkefnc.h"
#include "qkexc.h"
#include "qkfileio.h"

extern "C" {
void cmpder_tfree(GCMP *ctx) __attribute__((weak));
int cmpdbginit(GCMP *ctx) __attribute__((weak));
int cmpdbg_enabled(CMPSTATE *cs) __attribute__((weak));
int cmpqktExSetup(GCMP *ctx) __attribute__((weak));
void cmpdynarr_forgetrun(GCMP *ctx) __attribute__((weak));
}

namespace {

constexpr int kDumpNameMax = 1024;
constexpr size_t kResultBuffer = 32768;
constexpr size_t kDictBuf = 48;

void setstatus(GCMP *ctx, int32_t v) {
    if (ctx->cs && ctx->cs->status) *ctx->cs->status = v;
}

QKHandle *kernel() { return Exported_QKHandle; }

QKPool *makepool(QKHandle *h, const QKChar *name) {
    if (!h || !h->createPool) return nullptr;
    QKPoolParams params{};
    return h->createPool(h, &params, nullptr, name);
}

QKJournal *makejournal(QKHandle *h, const char *fmt, long i) {
    char name[32];
    std::snprintf(name, sizeof name, fmt, static_cast<int>(i));
    QKChar wide[32];
    size_t n = 0;
    for (; name[n] && n < 31; n++) wide[n] = static_cast<unsigned char>(name[n]);
    wide[n] = 0;
    QKJournalParams params{};
    return h->createJournal(h, &params, nullptr, wide);
}

// UTF-8 name to kernel wide characters; false for a malformed name.
bool widen(const char *s, size_t n, std::u32string &out) {
    out.clear();
    for (size_t i = 0; i < n;) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; k++) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp == 0) return false;
        out += cp;
        i += static_cast<size_t>(len);
    }
    return !out.empty();
}

// Opens the code-dump file: never through a symbolic link, and only where
// the lock-down policy allows when it is in force.  Null (after
// QKCMP_GEN_NOQKIOHDL) when it cannot be opened; the compile goes on.
QKFile *opendump(GCMP *ctx, CMPQKGPGM *pgm, const CMPGENOPTS *opts) {
    const char *name = "qkgcmp.log";
    if (opts && opts->dumpname) {
        size_t len = strnlen(opts->dumpname, kDumpNameMax + 1);
        if (len > 0 && len <= kDumpNameMax) name = opts->dumpname;
    }
    std::u32string wide;
    if (!widen(name, std::strlen(name), wide)) {
        cmpqkg_report(ctx, QKCMP_GEN_NOQKIOHDL);
        return nullptr;
    }
    if (cmpLockDown(ctx) && !cmpLockDownPath(ctx, ctx->errjnl, wide.data(), static_cast<int64_t>(wide.size()))) {
        cmpqkg_report(ctx, QKCMP_GEN_NOQKIOHDL);
        return nullptr;
    }
    auto *fio = static_cast<QKFileIOInterface *>(pgm->qk->loadExtension(pgm->qk, U"qkfileio", 8, nullptr));
    QKFile *f = fio ? fio->open(fio, wide.data(), wide.size(), QKFIO_WRITE, QKFIO_REPLACE, nullptr) : nullptr;
    if (!f) {
        if (fio && fio->hdr.release) fio->hdr.release(fio);
        cmpqkg_report(ctx, QKCMP_GEN_NOQKIOHDL);
        return nullptr;
    }
    pgm->fileio = fio;
    return f;
}

void closedump(CMPQKGPGM *pgm) {
    auto *fio = static_cast<QKFileIOInterface *>(pgm->fileio);
    if (fio) {
        fio->close(static_cast<QKFile *>(pgm->dumpfile));
        if (fio->hdr.release) fio->hdr.release(fio);
    }
    pgm->dumpfile = nullptr;
    pgm->fileio = nullptr;
}

}  // namespace

extern "C" CMPQKGPGM *cmpqkg_pgm(GCMP *ctx) { return ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr; }

extern "C" CMPQKGCONTEXT *cmpqkg_rtcontext(GCMP *ctx) {
    CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    return pgm ? &pgm->rtctx : nullptr;
}

extern "C" int cmpqkg_addtext(CMPQKGPGM *pgm, int flag, const char *text, ptrdiff_t len) {
    if (!pgm) return 1;
    // Text held back: a fast copy's operations while their temporaries are
    // folded, or an entry function until it is whole.
    std::string *held = nullptr;
    if (pgm->gs.stmtext) held = static_cast<CMPGSTEXT *>(pgm->gs.stmtext)->capture;
    if (!held && pgm->entrytext && pgm->imc.unit && pgm->imc.unit == pgm->entryunit && (text || len == 0))
        held = static_cast<std::string *>(pgm->entrytext);
    if (held) {
        try {
            if (text) held->append(text, len < 0 ? std::strlen(text) : static_cast<size_t>(len));
            if (flag) held->push_back('\n');
            return 0;
        } catch (const std::bad_alloc &) {
            setstatus(static_cast<GCMP *>(pgm->rtctx.gcmp), CMP_ST_NOMEM);
            return 1;
        }
    }
    // The checked copies of fast blocks, held until a block fails.
    if (const int r = cmpqkg_lazyhold(pgm, flag, text, len); r >= 0) {
        if (r) setstatus(static_cast<GCMP *>(pgm->rtctx.gcmp), CMP_ST_NOMEM);
        return r;
    }
    if (!pgm->imc.cg || !pgm->imc.unit) return 1;
    if (pgm->imc.cg->addText(pgm->imc.unit, flag, text, len) == QK_OK) return 0;
    setstatus(static_cast<GCMP *>(pgm->rtctx.gcmp), CMP_ST_NOMEM);
    return 1;
}

extern "C" int cmpqkg_addfmt(CMPQKGPGM *pgm, int flag, const char *fmt, ...) {
    if (!pgm || !fmt) return 1;
    std::string f = cmpqkg_pointerless(fmt);
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, f.c_str(), ap);
    va_end(ap);
    int r;
    if (n < 0) {
        r = 1;
    } else if (static_cast<size_t>(n) < sizeof small) {
        r = cmpqkg_addtext(pgm, flag, small, n);
    } else {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), f.c_str(), ap2);
        r = cmpqkg_addtext(pgm, flag, big.data(), n);
    }
    va_end(ap2);
    return r;
}

extern "C" void cmpqkg_report(GCMP *ctx, QKStatus code, ...) {
    if (!ctx || !ctx->errjnl || !ctx->errjnl->statusToJnl) return;
    va_list ap;
    va_start(ap, code);
    ctx->errjnl->statusToJnl(ctx->errjnl, QK_LVL_ERROR, code, ap);
    va_end(ap);
}

extern "C" void cmpgen2(GCMP *ctx, CMPGENOPTS *opts) {
    if (!ctx || !ctx->cs || !ctx->cs->status) return;
    CMPSTATE *cs = ctx->cs;
    // 1-2. A fresh record (the previous program released).
    if (cmpder_tfree) cmpder_tfree(ctx);
    if (ctx->program) {
        cmpqkg_free(ctx);
    } else {
        ctx->program = cs->mainpool ? cs->mainpool->alloc(cs->mainpool, sizeof(CMPQKGPGM), QK_ZEROFILL) : nullptr;
        if (!ctx->program) {
            cmpqkg_report(ctx, QKCMP_GEN_NOMEM, 1000L);
            setstatus(ctx, CMP_ST_NOMEM);
            return;
        }
    }
    CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    // 3. Debugger.
    // Hooks are written only for a compile state whose debugger settings
    // are complete; the program then attaches to the library's session.
    cs->dbgon = cmpdbg_enabled && cmpdbginit && cmpdbg_enabled(cs) ? 1 : 0;
    if (cs->dbgon) cmpdbginit(ctx);
    // 4. Line buffer and run-time context.
    pgm->line.textp = pgm->line.text;
    pgm->line.pgm = pgm;
    uint64_t bits = CMP_MISSING_BITS;
    std::memcpy(&pgm->rtctx.macmissing, &bits, sizeof bits);
    bits = 0xFFEFFFFFFFFFFFFFull;
    std::memcpy(&pgm->rtctx.macnbig, &bits, sizeof bits);
    pgm->rtctx.maculong = 9007199254740992ul;
    pgm->rtctx.macnlong = -9007199254740992l;
    pgm->rtctx.gcmp = ctx;
    // The first statement's trace level; genstmt changes it per statement.
    pgm->trace = cmpopt_tracelevel(ctx);
    // 5. Pools.
    pgm->qk = kernel();
    pgm->pool = makepool(pgm->qk, U"CMPQKG");
    pgm->rtctx.pool = makepool(pgm->qk, U"ZUR Runtime Pool");
    if (!pgm->pool || !pgm->rtctx.pool) {
        cmpqkg_report(ctx, QKCMP_GEN_NOMEMPOOL);
        setstatus(ctx, CMP_ST_NOMEM);
        return;
    }
    // 6. Thread records.
    const long n = ctx->nthreads > 0 ? ctx->nthreads : 1;
    pgm->rtctx.threads = static_cast<CMPTHREAD *>(pgm->pool->alloc(pgm->pool, sizeof(CMPTHREAD) * n, QK_ZEROFILL));
    if (!pgm->rtctx.threads || !cs->execs || !cs->execmem) {
        cmpqkg_report(ctx, QKCMP_GEN_NOMEM, static_cast<long>(sizeof(CMPTHREAD) * n));
        pgm->rtctx.threads = nullptr;
        pgm->rtctx.nthreads = 0;
        setstatus(ctx, CMP_ST_NOMEM);
        return;
    }
    pgm->rtctx.nthreads = n;
    // 7. Per thread: records, journals, dictionary buffer.
    for (long i = 0; i < n; i++) {
        CMPTHREAD *t = &pgm->rtctx.threads[i];
        t->s = &cs->execs[i];
        t->m = &cs->execmem[i];
        t->_der_ = cs->execs[i]._der_;
        t->op = cs->thopts ? cs->thopts + static_cast<size_t>(i) * CMP_THREAD_OPTBYTES : nullptr;
        t->ctx = &pgm->rtctx;
        t->qk = pgm->qk;
        t->threadn = i;
        t->smh = ctx->strh;
        t->putdest = 1;
        cs->execs[i].outputflag = 1;
        QKJournal *lst = makejournal(pgm->qk, "CMPLstJnl_%i", i);
        if (!lst) {
            cmpqkg_report(ctx, QKCMP_GEN_NOJNLLST);
            setstatus(ctx, CMP_ST_NOMEM);
            return;
        }
        t->ownlst = t->ownlst2 = t->jrnlst = lst;
        QKJournal *log = makejournal(pgm->qk, "CMPLogJnl_%i", i);
        if (!log) {
            cmpqkg_report(ctx, QKCMP_GEN_NOJNLLOG);
            setstatus(ctx, CMP_ST_NOMEM);
            return;
        }
        t->ownlog = t->ownlog2 = log;
        t->jrnlog = reinterpret_cast<char *>(log);
        QKPool *rp = cs->execmem[i].pool;
        t->dictbuf = rp ? static_cast<char *>(rp->alloc(rp, kDictBuf, 0)) : nullptr;
        if (!t->dictbuf) {
            cmpqkg_report(ctx, QKCMP_GEN_NOMEM, static_cast<long>(kDictBuf));
            setstatus(ctx, CMP_ST_NOMEM);
            return;
        }
        t->dictbufsz = static_cast<int64_t>(kDictBuf);
    }
    // 8. Entry-point table (with the second tier's addresses after it) and
    // the first thread's missing-value flag.
    pgm->nentries = cs->nstlists > 0 ? cs->nstlists : CMP_NSTLISTS;
    const size_t entrybytes = 2 * sizeof(void *) * static_cast<size_t>(pgm->nentries);
    pgm->entries = static_cast<void **>(pgm->pool->alloc(pgm->pool, entrybytes, QK_ZEROFILL));
    pgm->tierentries = pgm->entries ? pgm->entries + pgm->nentries : nullptr;
    if (!pgm->entries) {
        cmpqkg_report(ctx, QKCMP_GEN_NOMEM, static_cast<long>(entrybytes));
        pgm->nentries = 0;
        setstatus(ctx, CMP_ST_NOMEM);
        return;
    }
    cs->execs[0].missflag = static_cast<int32_t *>(pgm->pool->alloc(pgm->pool, sizeof(int32_t), QK_ZEROFILL));
    if (!cs->execs[0].missflag) {
        cmpqkg_report(ctx, QKCMP_GEN_NOMEM, 4L);
        setstatus(ctx, CMP_ST_NOMEM);
        return;
    }
    // 9. Compile handle.
    if (cmpimcCreate(ctx, opts)) return;
    // 10-11.
    pgm->check = 1;
    pgm->precise = (cs->optbits & 0x10) ? 1 : 0;
    pgm->checkedonly = opts && (opts->flags & 4) ? 1 : 0;
    // A new program starts its profile afresh.
    if (ctx->profile) cmpprof_genstart(ctx);
    if (cmpqkg_start(ctx) != 0) {
        if (*cs->status == 0) setstatus(ctx, CMP_ST_FAIL);
        return;
    }
    cmpqkg_final(ctx, opts);
}

extern "C" int cmpqkg_final(GCMP *ctx, CMPGENOPTS *opts) {
    CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    if (!pgm || !pgm->imc.cg || !ctx->cs) return 1;
    CMPSTATE *cs = ctx->cs;
    // The C names and the PDV definitions (pool "CMPUserPDV", 10 MB for a
    // statement of 100,000 terms) are read only while the text is written:
    // given back before the compile, whose peak they would add to.  User
    // PDVs keep theirs for the run.
    CMPPDVAREA *area = cmppdv_area_peek(cs);
    if (!area || area->nuser == 0) cmppdvf(ctx);
    const long n = pgm->rtctx.nthreads;
    auto fail = [&](QKStatus code, long size) {
        if (code == QKCMP_GEN_NOMEM) cmpqkg_report(ctx, code, size);
        else if (code) cmpqkg_report(ctx, code);
        setstatus(ctx, CMP_ST_FAIL);
        return 1;
    };
    // 1-3. Per-thread buffers from the thread's run-time pool.
    const bool charuse = pgm->hf.charuse || (n > 0 && pgm->rtctx.threads[0].cResultBufferL != 0);
    for (long i = 0; i < n; i++) {
        CMPTHREAD *t = &pgm->rtctx.threads[i];
        QKPool *rp = t->m ? t->m->pool : nullptr;
        if (!rp) return fail(QKCMP_GEN_NOMEM, 72);
        if (charuse) {
            t->cResultBuffer = static_cast<char *>(rp->alloc(rp, kResultBuffer, 0));
            if (!t->cResultBuffer) return fail(QKCMP_GEN_NOMEM, static_cast<long>(kResultBuffer - 1));
            t->cResultBufferL = static_cast<int64_t>(kResultBuffer - 1);
        }
        if (pgm->persistcount > 0) {
            size_t sz = sizeof(void *) * static_cast<size_t>(pgm->persistcount);
            t->persist = static_cast<void **>(rp->alloc(rp, sz, QK_ZEROFILL));
            if (!t->persist) return fail(QKCMP_GEN_NOMEM, static_cast<long>(sz));
        }
        auto *afd = static_cast<CMPAFD *>(rp->alloc(rp, sizeof(CMPAFD), QK_ZEROFILL));
        if (!afd) return fail(QKCMP_GEN_NOMEM, static_cast<long>(sizeof(CMPAFD)));
        afd->tag = CMP_AFD_TAG;
        afd->threadno = ctx->basethreadid + static_cast<int32_t>(i);
        t->afd = afd;
    }
    // 4. Code dump: never of a program whose source is hidden.
    QKCGInterface *cg = pgm->imc.cg;
    if (!cmpopt_hiddensrc(cs) && cg->getOption(pgm->imc.unit, 49) == 1) {
        cg->setOption(pgm->imc.unit, 42, 3);
        pgm->dumpfile = opendump(ctx, pgm, opts);
    }
    // 6. Compile.  (Not under the exception service: a fault inside the
    // compile service cannot be resumed from safely, its process-wide lock
    // would stay held.)
    auto *fio = static_cast<QKFileIOInterface *>(pgm->fileio);
    int dumpfd = (fio && pgm->dumpfile) ? fio->fd(static_cast<QKFile *>(pgm->dumpfile)) : -1;
    pgm->imc.image = cg->compile(pgm->imc.unit, dumpfd, "CMPA");
    // 7. Dump closed.
    if (pgm->dumpfile) closedump(pgm);
    // 8. Failed compile.  The generated text is the compiler's own: when
    // the C compiler refuses it, the fault is the generator's, never the
    // program's, and the message says so before the C compiler's text.
    if (!pgm->imc.image) {
        int kind = cg->errorKind(pgm->imc.unit);
        const char *text = cg->errorText(pgm->imc.unit);
        if (kind == QKCG_ERR_NOMEM) return fail(QKCMP_GEN_NOMEMCODEGEN, 0);
        if (kind == QKCG_ERR_PARSE && ctx->pgm.efnrec && ctx->errjnl) {
            // The unit holds C text of prototype packages: the likelier fault
            // is theirs, which the message names instead of the generator.
            static const QKChar kFmt[] =
                U"%1zThe C code of the program and of its prototype packages of external functions does not "
                U"compile: check the packages' C source and prototypes.";
            qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1);
        } else {
            cmpqkg_report(ctx, kind == QKCG_ERR_PARSE ? QKCMP_GEN_PARSEERR : QKCMP_GEN_GENERR);
        }
        if (text && *text) {
            std::string detail = std::string("The C compiler reported: ") + text;
            cmpqkg_report(ctx, QKCMP_GEN_WRITETOLOG, detail.c_str());
        }
        return fail(0, 0);
    }
    // The checked copies compiled on first use bind what this unit binds.
    if (cmpqkg_lazyfinal(ctx) != 0) return fail(QKCMP_GEN_NOMEM, 0);
    // 9. Program memory.
    cs->memuse[CMPMU_PROGRAM] += static_cast<int64_t>(cg->codeSize(pgm->imc.image));
    // 12. Entry points (libtcc's code, or the second tier's in the "now"
    // mode); a job step's runs start a new series on them.
    pgm->steptier = CMPTIERWATCH{};
    pgm->stepruns = 0;
    for (int s = 0; s < pgm->nentries; s++) {
        if (pgm->tierentries) pgm->tierentries[s] = nullptr;
        if (!cs->sthead || !cs->sthead[s]) {
            pgm->entries[s] = nullptr;
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "main_%i", s);
        pgm->entries[s] = cg->findSymbol(pgm->imc.image, name);
        if (!pgm->entries[s]) {
            cmpqkg_report(ctx, QKCMP_GEN_NOFUNCPTRSEG, s);
            setstatus(ctx, CMP_ST_FAIL);
            return 1;
        }
    }
    // User functions: entry points and the offsets of their stack PDVs.
    if (cmpqkg_bindfuncs(ctx) != 0) return 1;
    // The host-function table of the profile: one cell per host library
    // function the program calls.
    if (ctx->profile)
        for (auto *e = static_cast<CMPHOSTFN *>(ctx->hostfuncs); e; e = e->next)
            if (cmpprof_addhost(cs, e->opcode, e->name) != 0) return fail(QKCMP_GEN_NOMEM, static_cast<long>(sizeof(CMPPROFHF)));
    // 13. Exception work areas of the threads.
    if (cmpqktExSetup) {
        int r = cmpqktExSetup(ctx);
        if (r != 0) {
            setstatus(ctx, CMP_ST_FAIL);
            return r;
        }
    }
    return 0;
}

extern "C" void cmpqkg_free(GCMP *ctx) {
    CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    if (!pgm) return;
    // 1. Run-time pool and journals.
    if (pgm->rtctx.pool) pgm->rtctx.pool->destroy(pgm->rtctx.pool);
    pgm->rtctx.pool = nullptr;
    const long n = pgm->rtctx.threads ? pgm->rtctx.nthreads : 0;
    for (long i = 0; i < n; i++) {
        CMPTHREAD *t = &pgm->rtctx.threads[i];
        if (t->qktExHandler && t->qkthread) {
            auto *svc = static_cast<QKExcService *>(t->qkthread);
            svc->unregisterHandler(svc, t->qktExHandler);
            t->qktExHandler = nullptr;
        }
        if (t->ownlog) t->ownlog->destroy(t->ownlog);
        if (t->ownlst) t->ownlst->destroy(t->ownlst);
        t->ownlog = t->ownlst = t->ownlog2 = t->ownlst2 = t->jrnlst = nullptr;
        t->jrnlog = nullptr;
    }
    // 2. Compile handle (and a dump file a failed generation left open).
    if (pgm->dumpfile) closedump(pgm);
    cmpqkg_lazyfree(pgm);
    cmpqkg_litconstsfree(pgm);
    cmpimcDestroy(&pgm->imc);
    // 3. Host-function descriptors are given back to the function library.
    for (auto *e = static_cast<CMPHOSTFN *>(ctx->hostfuncs); e; e = e->next) {
        qkefncRelease(static_cast<QKEfncDescriptor *>(e->desc));
        e->desc = nullptr;
    }
    // 4. Per-thread buffers from the threads' run-time pools, and dynamic
    // matrices' storage from them.
    if (cmpdynarr_forgetrun) cmpdynarr_forgetrun(ctx);
    for (long i = 0; i < n; i++) {
        CMPTHREAD *t = &pgm->rtctx.threads[i];
        QKPool *rp = t->m ? t->m->pool : nullptr;
        if (!rp) continue;
        if (t->persist) rp->free(rp, t->persist);
        if (t->cResultBuffer) rp->free(rp, t->cResultBuffer);
        if (t->afd) rp->free(rp, t->afd);
        if (t->dictbuf) rp->free(rp, t->dictbuf);
    }
    if (pgm->randlock) {
        CMPRANDLOCK *rl = pgm->randlock;
        if (rl->lock) rl->lock->destroy(rl->lock);
        if (rl->pool && rl->block) rl->pool->free(rl->pool, rl->block);
        if (rl->pool) rl->pool->free(rl->pool, rl);
    }
    // 5. Everything else lives in "CMPQKG".
    if (ctx->cs && ctx->cs->execs && n > 0) ctx->cs->execs[0].missflag = nullptr;
    if (pgm->pool) pgm->pool->destroy(pgm->pool);
    std::memset(pgm, 0, sizeof *pgm);
    if (ctx->cs) ctx->cs->memuse[CMPMU_PROGRAM] = 0;
}
