// The in-memory C compile handle over the kernel extension "qkcg"
// (contract in cmpimc.h).
#include "external/cmpimc.h"

#include "base/client/qkclient.h"

namespace {

constexpr QKStatus kNoMem = 0x80FFC85Cu;     // Unable to allocate %li bytes ...
constexpr QKStatus kNoExt = 0x80FFC863u;     // Unable to load QKG extension ...
constexpr QKStatus kNoCodeGen = 0x80FFC864u; // Unable to create code generator ...

// A null journal drops the message; arg supplies the byte count for the %li in kNoMem's text.
void report(QKJournal *jnl, QKStatus code, long arg = 0) {
    if (jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, code, arg);
}

}  // namespace

extern "C" {

// Overwrites the handle without releasing what it held, so an open one must go through
// cmpimcDestroy first. Returns 0 on success, 1 on failure.
int cmpimcOpen(CMPIMC *imc, QKPool *pool, QKJournal *jnl) {
    if (!imc) return 1;
    *imc = CMPIMC{};
    imc->pool = pool;
    imc->jnl = jnl;
    QKHandle *h = Exported_QKHandle;
    imc->cg = static_cast<QKCGInterface *>(h && h->loadExtension ? h->loadExtension(h, U"qkcg", 4, nullptr) : nullptr);
    if (!imc->cg) {
        report(jnl, kNoExt);
        return 1;
    }
    imc->unit = imc->cg->createUnit(imc->cg, pool, jnl);
    if (!imc->unit) {
        report(jnl, kNoCodeGen);
        // Gives the loaded extension back; cg is null afterwards, so later compiles and reloads
        // return 1.
        cmpimcDestroy(imc);
        return 1;
    }
    return 0;
}

// A null pool takes the same path as a failed allocation: kNoMem is reported and null returned.
CMPIMC *cmpimcLoad(QKPool *pool, QKJournal *jnl) {
    auto *imc = pool ? static_cast<CMPIMC *>(pool->alloc(pool, sizeof(CMPIMC), QK_ZEROFILL)) : nullptr;
    if (!imc) {
        report(jnl, kNoMem, static_cast<long>(sizeof(CMPIMC)));
        return nullptr;
    }
    return cmpimcOpen(imc, pool, jnl) == 0 ? imc : nullptr;
}

// Starts over with a new unit while keeping the extension loaded. If createUnit fails, unit stays
// null and cmpimcCompile refuses, but a reload can be retried because it needs only cg.
int cmpimcReload(CMPIMC *imc) {
    if (!imc || !imc->cg) return 1;
    if (imc->image) imc->cg->destroyImage(imc->image);
    if (imc->unit) imc->cg->destroyUnit(imc->unit);
    imc->image = nullptr;
    imc->unit = imc->cg->createUnit(imc->cg, imc->pool, imc->jnl);
    return imc->unit ? 0 : 1;
}

int cmpimcCompile(CMPIMC *imc, int dumpfd, const char *unitname) {
    if (!imc || !imc->cg || !imc->unit) return 1;
    // A failed compile leaves no image behind: destroy sees only what exists.
    if (imc->image) imc->cg->destroyImage(imc->image);
    imc->image = imc->cg->compile(imc->unit, dumpfd, unitname ? unitname : "EFNC");
    return imc->image ? 0 : 1;
}

int cmpimcDestroy(CMPIMC *imc) {
    if (!imc) return 0;
    if (imc->cg) {
        // Image and unit are destroyed through cg, so its release must come last. The nulls set
        // below make a second call harmless.
        if (imc->image) imc->cg->destroyImage(imc->image);
        if (imc->unit) imc->cg->destroyUnit(imc->unit);
        if (imc->cg->hdr.release) imc->cg->hdr.release(imc->cg);
    }
    imc->cg = nullptr;
    imc->unit = nullptr;
    imc->image = nullptr;
    return 0;
}

}  // extern "C"
