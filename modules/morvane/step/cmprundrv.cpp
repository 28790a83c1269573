// Run driver of a procedure step: layout (slot 50), generation (57), one run
// of the program (12), the run code's report (64), the functions stored in
// their package (112), the whole prepare pass (218), the end of protected
// execution (196).
// Each works on the library build's compiler behind the context.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/client/qkclient.h"
#include "codegen/cmpgen.h"
#include "front/cmprun.h"
#include "front/cmptier.h"
#include "front/qkcmpaccess.h"
#include "front/qkcmpobj.h"
#include "modules/morvane/step/cmpcusmod.h"
#include "modules/morvane/library/cmplibcatpkg.h"
#include "modules/morvane/library/cmplibentry.h"
#include "modules/morvane/listing/cmplistput.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/library/cmpmodeldoc.h"
#include "modules/morvane/step/cmpstepds.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/step/mcnstep.h"
#include "runtime/cmperr.h"
#include "runtime/cmpexi.h"
#include "store/cmplib.h"
#include "store/cmpoutx.h"
#include "store/cmpxml.h"

extern "C" int qkcmp_pdv(QKCMP *obj, void *request);
extern "C" int qkcmp_gen(QKCMP *obj, CMPGENOPTS *opts);

extern "C" const CMPTALLY *cmplist_missfirst(GCMP *ctx);
extern "C" int cmprun_protect(GCMP *ctx, int installswitch);
extern "C" void cmprun_unhandlers(void);
extern "C" void cmplist_pdv(int all, GCMP *ctx);
extern "C" double cmprun_getptr(GCMP *ctx, int thread, int number);

namespace {

constexpr int kMsgCatalogModeStore = 681;

bool statusSet(GCMP *ctx) { return !ctx || !ctx->cs || (ctx->cs->status && *ctx->cs->status != 0); }

void failStep(GCMP *ctx) {
    if (ctx && ctx->cs && ctx->cs->status && *ctx->cs->status == 0) *ctx->cs->status = 1;
    CMPSTEP *st = cmpstep_of(ctx);
    if (st && st->status) *st->status = 1;
}

// The FUNCTION and SUBROUTINE blocks of the step as package PKG of data set
// LIB.DS (OUTLIB=LIB.DS.PKG); nothing is stored without OUTLIB=.
int storeFunctions(GCMP *ctx, const CMPTEXTREC *outlib) {
    if (!outlib || outlib->len <= 0 || !outlib->text) return 0;
    char name[128];
    int64_t n = outlib->len;
    if (n >= static_cast<int64_t>(sizeof name)) {
        mcn_log(MCN_ERROR, "The OUTLIB= name %.*s is too long.", static_cast<int>(n), outlib->text);
        return 1;
    }
    std::memcpy(name, outlib->text, static_cast<size_t>(n));
    name[n] = 0;
    char *first = std::strchr(name, '.');
    char *dot = std::strrchr(name, '.');
    if (!first || dot == first || first == name || dot == first + 1 || !dot[1]) {
        mcn_log(MCN_ERROR, "OUTLIB= needs a three-level name (library.data set.package): %s.", name);
        return 1;
    }
    *dot = 0;
    // Catalog packages are not written by a step: with CMPMODEL=CATALOG the
    // functions go to the data set all the same, with a warning.
    if (cmpxml_getGlobalOption() == 1) mcn_msg(166, kMsgCatalogModeStore, nullptr, 0);
    // A data set that is there and is no package data set is left as it is
    // (166/682).
    if (!cmplib_outpkg(outlib->text, outlib->len, ctx, nullptr, 2, nullptr)) return 1;
    int rc = cmplib_storePackage(ctx, name, dot + 1);
    // With both storage kinds, the deleted functions leave the catalog
    // package of the same name too.
    if (rc == 0 && cmpxml_getGlobalOption() == 3 && cmplib_catsave(ctx, outlib->text, outlib->len) < 0) rc = 1;
    // The library hears that the data set was rewritten: a container that
    // holds it is retired, so shared contexts see the new functions.
    if (rc == 0 && first - name <= 8) {
        char libref[8];
        std::memset(libref, ' ', sizeof libref);
        std::memcpy(libref, name, static_cast<size_t>(first - name));
        CMPGLIBLIB lib{};
        lib.libref = libref;
        lib.member = first + 1;
        lib.memberlen = static_cast<int32_t>(std::strlen(first + 1));
        cmpctx_hook(ctx, &lib);
    }
    return rc;
}

// A name-value item the host sets for a step it runs, or empty:
// QKSTORE.OUTCAT the catalog package LIB.CATALOG.PACKAGE the step's
// functions are written as (qk store --outcat), QKSTORE.OUTDOC the catalog
// entry LIB.CATALOG.ENTRY.TYPE its program is kept in as a model document
// (qk store --outcat --document).
std::string hostItem(std::u32string_view kItem) {
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->nameValueGet) return {};
    QKChar text[128];
    size_t size = sizeof text;
    if (h->nameValueGet(h, kItem.data(), kItem.size(), QK_NV_WTEXT, text, &size) != QK_OK) return {};
    std::string out;
    for (size_t i = 0; i < size / sizeof(QKChar); i++) out += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return out;
}

}  // namespace

extern "C" {

// DATA= (a text record naming the data set, or null), address of the
// input-record reader, 0, context: the layout, and with DATA= the reader
// that moves its observations into the program's variables.
void mcnv_cmppdv(const CMPTEXTREC *data, CMPINREADER **reader, int, GCMP *ctx) {
    QKCMP *obj = mcn_qkcmp(ctx);
    if (reader) *reader = nullptr;
    if (!obj || statusSet(ctx)) return;
    if (qkcmp_pdv(obj, nullptr) != 0) {
        failStep(ctx);
        return;
    }
    if (data && data->len > 0) {
        CMPINREADER *r = cmpstep_openinput(data, ctx);
        if (!r) failStep(ctx);
        if (reader) *reader = r;
    }
}

void mcnv_cmpgen2(GCMP *ctx) {
    QKCMP *obj = mcn_qkcmp(ctx);
    if (!obj || statusSet(ctx)) return;
    // OUTTIME= asks for the per-statement timings, which the generator
    // builds into the program.
    if (CMPSTEP *st = cmpstep_of(ctx); st && st->profiling) ctx->profile = 1;
    CMPGENOPTS opts{};
    if (qkcmp_gen(obj, &opts) != 0) failStep(ctx);
    else if (cmprun_protect(ctx, 1) != 0) failStep(ctx);
}

// One execution of the program on thread 0: the run code (0 well, 1 the
// program could not run, higher codes from the run itself), the run-error
// flag set when the run reported execution errors.
int cmprun_once(void *out, void *outrec, int, int, int, int, int inflag, int32_t *runerr, int32_t *missflag,
                GCMP *ctx) {
    (void)out;
    (void)inflag;
    QKCMP *obj = mcn_qkcmp(ctx);
    if (!obj) return 1;
    CMPRUNREQ req{};
    req.entry = 0;
    req.thread = 0;
    // Execution errors are reported as they happen (ERROR lines), unless
    // the step keeps them for its error listing.
    CMPSTEP *step = cmpstep_of(ctx);
    req.quietexc = step && step->capture ? 1 : 0;
    // A listing routed to the output tables takes the printed lines as rows
    // of the PUT listing.
    CMPTHREAD *t0 = cmprun_thread(ctx, 0);
    req.lstjnl = t0 ? cmpgrelt_putjournal(ctx, t0->ownlst) : nullptr;
    // A step that numbers its observations heads each one's execution
    // errors with its number, before the first of them, and keeps their
    // records for the error listing that follows them (cmprun_errdump).
    CMPEXECERR *e = t0 && t0->m ? cmperr_exec(t0) : nullptr;
    if (e) {
        e->heading[0] = 0;
        e->keeprecords = step && step->errobs > 0 ? 1 : 0;
        if (e->keeprecords)
            std::snprintf(e->heading, sizeof e->heading, "Execution Errors for OBS %d:", static_cast<int>(step->errobs));
    }
    // A step of many observations moves to the second tier's code between
    // two of them when the work it still expects repays the compile.
    cmptier_pollstep(ctx);
    int rc = qkcmp_run(obj, &req);
    if (step) step->headed = e && e->keeprecords && e->heading[0] == 0 ? 1 : 0;
    if (e) e->heading[0] = 0;
    if (runerr && req.errors > 0) *runerr = 1;
    if (missflag && cmplist_missfirst(ctx)) *missflag = 1;
    // A run that set _LIST_ prints the program data vector.
    if (const double list = cmprun_getptr(ctx, 0, 2); list == list && list != 0) cmplist_pdv(0, ctx);
    if (req.lstjnl) cmpgrelt_putflush(ctx);
    CMPSTEP *st = cmpstep_of(ctx);
    if (st) st->runflag = 1;
    // With OUT= a program without OUTPUT statements writes one row per run;
    // one with them has written its rows as they ran.
    // A row the OUT= data set refused ends the passes: the run's code is
    // at least 3, never a success.
    constexpr int kRcStop = 3;
    if (outrec && rc < kRcStop && qkcmp_checkimpout(obj) == 1) {
        if (const int w = cmpstep_writeoutput(ctx); w != 0) {
            if (w == 1) mcn_log(MCN_ERROR, "The observation could not be written to the OUT= data set.");
            rc = kRcStop;
        }
    }
    if (st && st->outfail && rc < kRcStop) rc = kRcStop;
    return rc;
}

// The report of a run's code: codes 1 to 6 each have their message (a
// run ended by a run-time exception, or that could not start, is code 1
// here), any other code none.
void cmprun_rcmsg(int code) {
    static constexpr int kMessage[] = {0, 27, 28, 29, 30, 31, 4};
    if (code < 1 || code > 6) return;
    mcn_msg(167, kMessage[code], nullptr, 0);
}

// The step's functions stored in the OUTLIB= package, then the requests of
// its statements carried out: 0, or 1 after a reported failure.
int cmprun_savefuncs(GCMP *ctx, const CMPTEXTREC *outlib) {
    if (!ctx || !ctx->cs) return 0;
    // A step that qk store runs to write a catalog package.
    if (const std::string pkg = hostItem(U"QKSTORE.OUTCAT"); !pkg.empty()) {
        if (statusSet(ctx)) return 1;
        return cmplib_savecatpkg(ctx, pkg.data(), static_cast<int64_t>(pkg.size()));
    }
    // A step that qk store runs to keep its program as a model document.
    if (const std::string doc = hostItem(U"QKSTORE.OUTDOC"); !doc.empty()) {
        if (statusSet(ctx)) return 1;
        return cmpoutdoc_step(ctx, doc.data(), static_cast<int64_t>(doc.size()));
    }
    // ENCRYPT (or HIDE): the functions' statements are stored in the text
    // codec's form, which encodes and does not encrypt.
    const CMPSTEP *step = cmpstep_of(ctx);
    const bool encode = step && step->procopts && step->procopts->encoding == 'e';
    cmpoutx_setEncoded(encode);
    const int stored = storeFunctions(ctx, outlib);
    cmpoutx_setEncoded(0);
    // The CONVERT, CMPINDEX and COPYFUNC requests of the step come after.
    const int requests = cmpstep_requests(ctx);
    return stored != 0 ? stored : requests;
}

// Layout, generation and start-up in one call, stopping at the first pass
// that sets the compile status word.
void cmprun_prepare(GCMP *ctx, void *pdvdesc, void *blocks, void *) {
    (void)pdvdesc;
    (void)blocks;
    QKCMP *obj = mcn_qkcmp(ctx);
    if (!obj || statusSet(ctx)) return;
    if (qkcmp_pdv(obj, nullptr) != 0 || statusSet(ctx)) return;
    CMPGENOPTS opts{};
    if (qkcmp_gen(obj, &opts) != 0 || statusSet(ctx)) return;
    if (cmprun_protect(ctx, 1) != 0) {
        failStep(ctx);
        return;
    }
    cmpexi(1, 0, 0, ctx);
}

void cmprun_endprotect(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (st && st->protecton) cmprun_unhandlers();
    if (st) st->protecton = 0;
}

}  // extern "C"
