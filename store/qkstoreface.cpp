// qkstoreface.cpp - the store entries of a host (contract in qkstoreface.h).
#include "store/qkstoreface.h"

#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "front/qkcmpobj.h"
#include "runtime/cmpfunc.h"
#include "store/cmpbin.h"
#include "store/cmpcatbody.h"
#include "store/cmpexport.h"
#include "store/cmpoutx.h"

extern "C" {
// Serves a host's store calls: each entry turns the QKCMP into its GCMP context, checks the
// arguments, and hands the work to the routines for stored programs, packages, exports or binary
// entries. The host reaches these functions through the constant record kFace, whose address
// quelix_store_entries returns. Nothing is kept here between calls; what a load brings in goes
// into the context, and messages go to that context's journal.
int cmplib_storeAsked(GCMP *ctx, const char *dsname, const char *package) __attribute__((weak));
// Weak, so the library links even without a definition; the address is then null, which is why
// callers test both cmplib names before using them.
int cmplib_listLibrary(GCMP *ctx, const char *dsname, void *arg, QKSTORELINEFN line) __attribute__((weak));
}

namespace {

// Null also when the context has no cs, so one test of the result covers all three pointers.
GCMP *ctxOf(QKCMP *obj) { return obj && obj->gcmp && obj->gcmp->cs ? obj->gcmp : nullptr; }

// Drops the message when there is no journal. The cast needs QKChar to be as wide as char32_t, and
// the length excludes the terminator.
void error(GCMP *ctx, const char32_t *fmt, const char *a) {
    if (ctx && ctx->errjnl)
        qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(fmt),
                        std::char_traits<char32_t>::length(fmt), a);
}

int storeProgram(QKCMP *obj, const char *dsname, const char *model) {
    GCMP *ctx = ctxOf(obj);
    if (!ctx || !dsname || !model || !*model) return 1;
    // FUNCTION blocks are kept in packages, not in programs.
    if (const CMPFUNC *f = cmpfun_ownblock(ctx)) {
        error(ctx, U"%1z%hs is a FUNCTION or SUBROUTINE block: store it in a package, not in a program.", f->name);
        return 1;
    }
    int st = 0;
    CMPXML *x = cmpxml_output(dsname, static_cast<int64_t>(std::strlen(dsname)), model,
                              static_cast<int64_t>(std::strlen(model)), &st);
    if (!x) {
        error(ctx, U"%1zThe data set %hs cannot be opened for writing.", dsname);
        return 1;
    }
    int rc = cmpoutx(ctx, x, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
    // Must precede the cleanup, which ends the use of x and its handle.
    if (rc != 0) cmpdsx_abandon(cmpxml_getDsxHandle(x));
    // Runs after a failed write too, and its own failure counts: rc 0 with a nonzero crc still
    // answers 1.
    int crc = cmpxml_cleanup(x);
    if (rc != 0 || crc != 0) {
        error(ctx, U"%1zThe program could not be stored in %hs; the library is as it was.", dsname);
        return 1;
    }
    return 0;
}

int loadProgram(QKCMP *obj, const char *dsname, const char *model) {
    GCMP *ctx = ctxOf(obj);
    if (!ctx || !dsname) return 1;
    // model is passed on unchecked, even when null, unlike in storeProgram.
    return cmpin_model(dsname, model, ctx);
}

int storePackage(QKCMP *obj, const char *dsname, const char *package) {
    GCMP *ctx = ctxOf(obj);
    if (!ctx || !cmplib_storeAsked) return 1;
    return cmplib_storeAsked(ctx, dsname, package);
}

int listLibrary(QKCMP *obj, const char *dsname, void *arg, QKSTORELINEFN line) {
    GCMP *ctx = ctxOf(obj);
    if (!ctx || !cmplib_listLibrary) return 1;
    return cmplib_listLibrary(ctx, dsname, arg, line);
}

int exportFile(QKCMP *obj, const char *path) {
    GCMP *ctx = ctxOf(obj);
    if (!ctx || !path) return 1;
    return cmpexpfile(ctx, path, static_cast<int64_t>(std::strlen(path)));
}

int storeBinary(QKCMP *obj, const CMPBINIO *io, int hide, int *version) {
    GCMP *ctx = ctxOf(obj);
    if (!ctx || !io) return 1;
    return cmpoutbin(ctx, io, hide, version) == CMPBIN_W_OK ? 0 : 1;
}

int loadBinary(QKCMP *obj, const CMPBINIO *io, int version, const char *what) {
    GCMP *ctx = ctxOf(obj);
    if (!ctx || !io || !io->read) return 1;
    int type = 0;
    const void *data = nullptr;
    int64_t len = 0;
    // This read consumes the header, so gencmpfun carries on from the second record. The header
    // test runs only after a successful read has filled type, data and len.
    if (io->read(io->arg, &type, &data, &len) != 0 || !cmpbin_isheader(type, data, len)) {
        error(ctx, U"%1z%hs is not a program entry: its first record is not the header.", what ? what : "The entry");
        ctx->status = 1;
        return 1;
    }
    if (gencmpfun(ctx, io, version, what, nullptr) != CMPBIN_R_OK) {
        ctx->status = 1;
        return 1;
    }
    return 0;
}

int loadCatalogFunction(QKCMP *obj, const QKCATFUNCDECL *d) {
    GCMP *ctx = ctxOf(obj);
    // The body is optional, but one that is given must have a read callback.
    if (!ctx || !d || !d->name || (d->body && !d->body->read)) return 1;
    const char *what = d->what ? d->what : "The entry";
    if (!d->body) {
        // Declared only: its calls find it defined; its body comes later.
        CMPFUNC *f = cmpfun_defineFunction(d->name, d->subroutine ? 0 : 1, ctx, d->package, nullptr);
        if (!f) return 1;
        if (d->subroutine) {
            f->flags1 |= CMPFN_F1_NORETURN;
        } else if (d->textresult) {
            f->rtype = 'c';
            // Lengths 1 to 32767 fit the int16_t and are kept; others become 64. So 200 stays 200,
            // while 0 and 32768 both give 64.
            f->rlen = static_cast<int16_t>(d->resultlen > 0 && d->resultlen < 32768 ? d->resultlen : 64);
        }
        if (d->varargs) f->flags2 |= CMPFN_F2_VARARGS;
        f->flags1 |= CMPFN_F1_DEFINED;
        f->flags3 |= CMPFN_F3_CATALOG;
        f->stored = 0;
        return 0;
    }
    int type = 0;
    const void *data = nullptr;
    int64_t len = 0;
    // Checked before the function is defined, so an entry with a bad first record adds no function
    // to the context.
    if (d->body->read(d->body->arg, &type, &data, &len) != 0 || !cmpbin_isheader(type, data, len)) {
        error(ctx, U"%1z%hs is not a function body: its first record is not the header.", what);
        ctx->status = 1;
        return 1;
    }
    // Kind, result type and varargs are set on f before cmplib_readbody receives it.
    CMPFUNC *f = cmpfun_defineFunction(d->name, d->subroutine ? 0 : 1, ctx, d->package, nullptr);
    if (!f) return 1;
    if (d->subroutine) {
        f->flags1 |= CMPFN_F1_NORETURN;
    } else if (d->textresult) {
        f->rtype = 'c';
        f->rlen = static_cast<int16_t>(d->resultlen > 0 && d->resultlen < 32768 ? d->resultlen : 64);
    }
    if (d->varargs) f->flags2 |= CMPFN_F2_VARARGS;
    // A body refused is reported by the reader, naming the function, its
    // package and the entry.
    if (cmplib_readbody(ctx, f, d->body, d->version, what, d->args, d->nargs) != CMPBIN_R_OK) {
        ctx->status = 1;
        return 1;
    }
    // Reached only once the body has been read; a refused body returns above without these marks
    // being set here.
    f->flags1 |= CMPFN_F1_DEFINED;
    f->flags3 |= CMPFN_F3_CATALOG;
    f->stored = 0;
    return 0;
}

// Here 1 means yes, not failure; a null name answers 0.
int datasetExists(QKCMP *, const char *dsname) {
    return dsname && cmpdsx_exists(dsname, static_cast<int64_t>(std::strlen(dsname))) ? 1 : 0;
}

// Filled by position, so the order must match QKSTOREFACE. The first three functions share one
// signature, and swapping them would still compile.
const QKSTOREFACE kFace = {sizeof(QKSTOREFACE), 0,           storeProgram, loadProgram,  storePackage,
                           listLibrary,         exportFile,  storeBinary,  loadBinary,   datasetExists,
                           loadCatalogFunction};

}  // namespace

// The record is static and constant: each call returns the same pointer, and the host must not
// free it.
extern "C" const QKSTOREFACE *quelix_store_entries(void) { return &kFace; }
