// The QKCMP words of lag storage and PDV copies: lagupdate, lagupdate1,
// lagsave, lagrestore, lagfree, pdvsave, pdvrestore, pdvfree.  Each takes
// the thread from the client's run request (the record of qkcmp_run) and
// hands the compiler context to the lag storage (codegen/cmplagstore.cpp).
// A client calls lagupdate after each observation of a thread: the
// library never advances lags by itself.
#include "codegen/cmppdv.h"
#include "front/cmprun.h"
#include "front/qkcmpobj.h"

namespace {

GCMP *gcmp(QKCMP *obj) { return obj ? obj->gcmp : nullptr; }

}  // namespace

extern "C" {

int lagupdate(QKCMP *obj, CMPRUNREQ *req) {
    if (req) qkcmpupdatelags(gcmp(obj), req->thread);
    return 0;
}

int lagupdate1(QKCMP *obj, CMPRUNREQ *req) {
    if (req) qkcmpupdatelag1(gcmp(obj), req->thread);
    return 0;
}

CMPPDVSAVE *lagsave(QKCMP *obj, CMPRUNREQ *req) { return req ? qkcmpsavepdvs(gcmp(obj), req->thread, 2) : nullptr; }

int lagrestore(QKCMP *obj, CMPRUNREQ *req, CMPPDVSAVE *save) {
    return req ? qkcmprestorepdvs(gcmp(obj), save, req->thread) : 1;
}

void lagfree(QKCMP *obj, CMPPDVSAVE *save) { qkcmpfreepdvs(gcmp(obj), save); }

// Modes other than 1, 2 and 3 save all three blocks.
CMPPDVSAVE *pdvsave(QKCMP *obj, CMPRUNREQ *req, int mode) {
    return req ? qkcmpsavepdvs(gcmp(obj), req->thread, mode) : nullptr;
}

int pdvrestore(QKCMP *obj, CMPRUNREQ *req, CMPPDVSAVE *save) {
    return req ? qkcmprestorepdvs(gcmp(obj), save, req->thread) : 1;
}

void pdvfree(QKCMP *obj, CMPPDVSAVE *save) { qkcmpfreepdvs(gcmp(obj), save); }

}  // extern "C"
