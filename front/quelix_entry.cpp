// The library's extension entry: the named entry `quelix`, the interface
// record's version, destroy and self-reference words, the creation and end of
// compilers and call interfaces.  The version record qkvercn1 belongs to the
// shared object (front/quelix_so.cpp).
#include <cstring>

#include "base/client/qkclient.h"
#include "front/cmpinit.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"

// The call interface is built in its own file; until it is linked in, a
// compiler has no QKZUND object and initializeQKZund answers "not available".
#pragma weak qkzundInit
#pragma weak qkzundTerm
#pragma weak qkcmpTerm

namespace {

constexpr QKChar kPoolName[] = U"QUELIX Pool";
constexpr QKChar kSelfName[] = U"quelix";
constexpr size_t kSelfNameLen = 6;

QKPool *make_pool(const QKChar *name) {
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->createPool) return nullptr;
    QKPoolParams params{};  // zero-filled: the defaults
    return h->createPool(h, &params, nullptr, name);
}

// Ends what a failed compiler set-up made when the session's own end is not
// linked in: the "qkefnc" reference, the context and the object pool.
void qkcmp_endlocal(QUELIXIFACE *iface, QKCMP *obj) {
    if (obj->qkefnc) {
        auto *ext = static_cast<QKExtHeader *>(obj->qkefnc);
        if (ext->release) ext->release(ext);
        obj->qkefnc = nullptr;
    }
    if (obj->gcmp) {
        QKPool *gpool = getGlobalPool(iface);
        if (gpool && !(obj->pstate && obj->pstate->callerctx)) gpool->free(gpool, obj->gcmp);
        obj->gcmp = nullptr;
    }
    if (obj->pool) {
        obj->pool->destroy(obj->pool);
        obj->pool = nullptr;
        obj->pstate = nullptr;
    }
}

// A reference to this extension held for one scope and given back last.
class ExtensionGuard {
public:
    ExtensionGuard() {
        QKHandle *h = Exported_QKHandle;
        if (h && h->loadExtension) ref_ = static_cast<QKExtHeader *>(h->loadExtension(h, kSelfName, kSelfNameLen, nullptr));
    }
    ~ExtensionGuard() {
        if (ref_ && ref_->release) ref_->release(ref_);
    }
    ExtensionGuard(const ExtensionGuard &) = delete;
    ExtensionGuard &operator=(const ExtensionGuard &) = delete;

private:
    QKExtHeader *ref_ = nullptr;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void *quelix(void *first_value, QKJournal *jnl) {
    QKPool *pool = make_pool(kPoolName);
    if (!pool) return nullptr;
    auto *iface = static_cast<QUELIXIFACE *>(pool->alloc(pool, sizeof(QUELIXIFACE), QK_ZEROFILL));
    auto *priv = static_cast<QUELIXPRIV *>(pool->alloc(pool, sizeof(QUELIXPRIV), QK_ZEROFILL));
    if (!iface || !priv) {
        pool->destroy(pool);
        return nullptr;
    }
    priv->pool = pool;
    iface->hdr.tag = QK_EXT_TAG;
    iface->hdr.reqVersion = cmpGetReqVersion;
    iface->hdr.version = cmpGetVersion;
    iface->hdr.destroy = cmpRealDestroy;
    iface->hdr.priv = priv;
    iface->getCmpFncFace = getCmpFncFace;
    iface->setLibraryPath = setLibraryPath;
    iface->getGlobalContainer = getGlobalContainer;
    iface->getRetiredContainer = getRetiredContainer;
    iface->returnGlobalContainer = returnGlobalContainer;
    iface->libraryChanged = libraryChanged;
    iface->cmpTaskAdd = cmpTaskAdd;
    iface->cmpTaskRemove = cmpTaskRemove;
    iface->cmpTaskSetExiting = cmpTaskSetExiting;
    iface->cmpTaskGetExiting = cmpTaskGetExiting;
    iface->getMacrosGCmp = getMacrosGCmp;
    iface->getGlobalPool = getGlobalPool;
    iface->releaseSelfReference = releaseSelfReference;
    iface->createSelfReference = createSelfReference;
    iface->initializeQKCmp = initializeQKCmp;
    iface->terminateQKCmp = terminateQKCmp;
    iface->initializeQKZund = initializeQKZund;
    iface->terminateQKZund = terminateQKZund;
    return iface;
}

QUELIXPRIV *quelix_priv(const QUELIXIFACE *iface) {
    return iface ? static_cast<QUELIXPRIV *>(iface->hdr.priv) : nullptr;
}

QKStatus cmpGetReqVersion(void *, int64_t *major, int64_t *minor, int64_t *level) {
    if (major) *major = QUELIX_REQ_MAJOR;
    if (minor) *minor = QUELIX_REQ_MINOR;
    if (level) *level = QUELIX_REQ_LEVEL;
    return QK_OK;
}

QKStatus cmpGetVersion(void *, int64_t *major, int64_t *minor, int64_t *level) {
    if (major) *major = QUELIX_VER_MAJOR;
    if (minor) *minor = QUELIX_VER_MINOR;
    if (level) *level = QUELIX_VER_LEVEL;
    return QK_OK;
}

QKStatus cmpRealDestroy(void *record) {
    QUELIXPRIV *priv = quelix_priv(static_cast<QUELIXIFACE *>(record));
    if (!priv) return QK_OK;
    if (CMPGLIB *cur = priv->current) {
        priv->current = nullptr;
        cmpglib_end(cur);
    }
    // The link is read before the container's pool (which holds it) goes.
    for (CMPGLIB *g = priv->retired; g;) {
        CMPGLIB *next = g->nextretired;
        cmpglib_end(g);
        g = next;
    }
    priv->retired = nullptr;
    // The interface and private records live in this pool: nothing of them
    // may be touched after it is destroyed.
    QKPool *pool = priv->pool;
    pool->destroy(pool);
    return QK_OK;
}

void **getMacrosGCmp(QUELIXIFACE *iface) {
    QUELIXPRIV *priv = quelix_priv(iface);
    return priv ? priv->macros : nullptr;
}

QKPool *getGlobalPool(QUELIXIFACE *iface) {
    QUELIXPRIV *priv = quelix_priv(iface);
    return priv ? priv->pool : nullptr;
}

void releaseSelfReference(QUELIXIFACE *iface) {
    QUELIXPRIV *priv = quelix_priv(iface);
    if (!priv || !priv->selfref) return;
    auto *ref = static_cast<QKExtHeader *>(priv->selfref);
    priv->selfref = nullptr;
    if (ref->release) ref->release(ref);
}

int createSelfReference(QUELIXIFACE *iface) {
    QUELIXPRIV *priv = quelix_priv(iface);
    QKHandle *h = Exported_QKHandle;
    if (!priv || priv->selfref || !h || !h->loadExtension) return 0;
    priv->selfref = h->loadExtension(h, kSelfName, kSelfNameLen, nullptr);
    // A failed load holds nothing; only a held reference counts as made.
    return priv->selfref ? 1 : 0;
}

QKCMP *initializeQKCmp(QUELIXIFACE *iface, QKCMPINIT *init) {
    QKPool *pool = getGlobalPool(iface);
    if (!pool) return nullptr;
    auto *obj = static_cast<QKCMP *>(pool->alloc(pool, sizeof(QKCMP), QK_ZEROFILL));
    if (!obj) return nullptr;
    if (qkcmpInit(iface, obj, init) != 0) {
        terminateQKCmp(iface, obj);
        return nullptr;
    }
    return obj;
}

void terminateQKCmp(QUELIXIFACE *iface, QKCMP *obj) {
    QKPool *pool = getGlobalPool(iface);
    if (!obj || !pool) return;
    // The compiler's own reference may be the last one that keeps the
    // extension (and this pool) alive: hold one more until the object is
    // freed, so that the destruction it may set off comes last.
    ExtensionGuard guard;
    if (qkcmp_session_available())
        qkcmpTerm(iface, obj);
    else
        qkcmp_endlocal(iface, obj);
    pool->free(pool, obj);
}

QKZUND *initializeQKZund(QUELIXIFACE *iface, QKCMPINIT *init) {
    QKPool *pool = getGlobalPool(iface);
    if (!pool) return nullptr;
    if (!qkzundInit || !qkzundTerm) {
        QKJournal *jnl = init ? init->errjnl : nullptr;
        if (jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, QKCMP_E_NOTAVAIL);
        return nullptr;
    }
    auto *obj = static_cast<QKZUND *>(pool->alloc(pool, QKZUND_NWORDS * sizeof(void *), QK_ZEROFILL));
    if (!obj) return nullptr;
    if (qkzundInit(iface, obj, init, nullptr) != 0) {
        terminateQKZund(iface, obj);
        return nullptr;
    }
    return obj;
}

void terminateQKZund(QUELIXIFACE *iface, QKZUND *obj) {
    QKPool *pool = getGlobalPool(iface);
    if (!obj || !pool) return;
    ExtensionGuard guard;  // as in terminateQKCmp: its compiler ends here
    if (qkzundTerm) qkzundTerm(iface, obj, 1);
    pool->free(pool, obj);
}

}  // extern "C"
