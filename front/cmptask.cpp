// Extension-wide state of the library: the task list and the global
// function-library container shared by every compiler of one loaded library.
//
// The container is created on the first getGlobalContainer in its own pool
// "CMPGLIB Pool" and counted once per user with a plain counter (callers
// serialise).  A new library path or a changed library replaces it: a
// container nobody holds is reused in place (its pool emptied), one that is
// held is retired and ends when its last user gives it back.
#include <cstring>

#include "base/client/qkclient.h"
#include "front/quelix.h"

extern "C" {
// The external-function record of a container belongs to the external-code
// subsystem; a container only holds one once that subsystem is linked in.
void efnunload(void *efnrec) __attribute__((weak));
void efnterm(void *efnrec) __attribute__((weak));
}

namespace {

constexpr QKChar kGlibPoolName[] = U"CMPGLIB Pool";
constexpr QKChar kJnlName[] = U"QUELIX Jnl";

CMPGLIB *alloc_container(QKPool *pool) {
    auto *g = static_cast<CMPGLIB *>(pool->alloc(pool, sizeof(CMPGLIB), QK_ZEROFILL));
    if (g) g->pool = pool;
    return g;
}

// A fresh container becomes the current one; null when none can be made.
CMPGLIB *make_container(QUELIXPRIV *priv) {
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->createPool) return nullptr;
    QKPoolParams params{};
    QKPool *pool = h->createPool(h, &params, nullptr, kGlibPoolName);
    if (!pool) return nullptr;
    CMPGLIB *g = alloc_container(pool);
    if (!g) pool->destroy(pool);
    priv->current = g;
    return g;
}

// Replaces the current container: reused in place when nobody holds it,
// retired otherwise; a fresh one is made when none is left current.
void replace_current(QUELIXPRIV *priv) {
    if (CMPGLIB *cur = priv->current) {
        if (cur->usecount <= 0) {
            if (cur->efnrec && efnunload) efnunload(cur->efnrec);
            QKPool *pool = cur->pool;
            pool->empty(pool);  // cur itself is gone from here on
            priv->current = alloc_container(pool);
            if (!priv->current) pool->destroy(pool);
            // The host module's persistent compiler context keeps no pointer
            // to the container in this library's context record, so there
            // is nothing of it to clear here.
        } else {
            cur->retired = 1;
            cur->nextretired = priv->retired;
            priv->retired = cur;
            priv->current = nullptr;
        }
    }
    if (!priv->current) make_container(priv);
}

inline unsigned char up(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

bool same_libref(const char *a, const char *b) {
    for (int i = 0; i < 8; ++i)
        if (up(static_cast<unsigned char>(a[i])) != up(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Member names compare over the shorter length; the rest of the longer one
// must be blanks.
bool same_member(const char *a, int alen, const char *b, int blen) {
    if (alen < 0 || blen < 0 || (alen && !a) || (blen && !b)) return false;
    int n = alen < blen ? alen : blen;
    for (int i = 0; i < n; ++i)
        if (up(static_cast<unsigned char>(a[i])) != up(static_cast<unsigned char>(b[i]))) return false;
    const char *rest = alen > blen ? a : b;
    for (int i = n, m = alen > blen ? alen : blen; i < m; ++i)
        if (rest[i] != ' ') return false;
    return true;
}

// Reports a refused operation on the kernel's session log.
void report_refusal(QKStatus code) {
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->createJournal) return;
    QKJournal *jnl = h->createJournal(h, nullptr, nullptr, kJnlName);
    if (!jnl) return;
    qklStatusToJnl(jnl, QK_LVL_WARNING, code);
    jnl->destroy(jnl);
}

}  // namespace

extern "C" {

void cmpglib_end(CMPGLIB *glib) {
    if (!glib) return;
    if (glib->efnrec && efnterm) efnterm(glib->efnrec);
    QKPool *pool = glib->pool;
    pool->destroy(pool);
}

// --- task list ------------------------------------------------------------

int cmpTaskAdd(QUELIXIFACE *iface, void *key, intptr_t owner, void *face) {
    QUELIXPRIV *priv = quelix_priv(iface);
    if (!priv) return 1;
    auto *t = static_cast<CMPTASK *>(priv->pool->alloc(priv->pool, sizeof(CMPTASK), QK_ZEROFILL));
    if (!t) return 1;
    t->key = key;
    t->owner = owner;
    t->face = face;
    t->next = priv->tasks;
    priv->tasks = t;
    return 0;
}

int cmpTaskRemove(QUELIXIFACE *iface, void *key) {
    QUELIXPRIV *priv = quelix_priv(iface);
    if (!priv) return 1;
    for (CMPTASK **link = &priv->tasks; *link; link = &(*link)->next) {
        if ((*link)->key != key) continue;
        CMPTASK *t = *link;
        *link = t->next;
        priv->pool->free(priv->pool, t);
        return 0;
    }
    return 1;
}

int cmpTaskSetExiting(QUELIXIFACE *iface, intptr_t owner) {
    QUELIXPRIV *priv = quelix_priv(iface);
    if (!priv) return 1;
    int rc = 1;
    for (CMPTASK *t = priv->tasks; t; t = t->next)
        if (t->owner == owner) {
            t->exiting = 1;
            rc = 0;
        }
    return rc;
}

int cmpTaskGetExiting(QUELIXIFACE *iface, intptr_t owner) {
    QUELIXPRIV *priv = quelix_priv(iface);
    if (!priv) return 0;
    for (CMPTASK *t = priv->tasks; t; t = t->next)
        if (t->owner == owner) return t->exiting;
    return 0;
}

void *getCmpFncFace(QUELIXIFACE *iface, void *key) {
    QUELIXPRIV *priv = quelix_priv(iface);
    if (!priv) return nullptr;
    for (CMPTASK *t = priv->tasks; t; t = t->next)
        if (t->key == key) return t->face;
    return nullptr;
}

// --- global function-library container ---------------------------------

CMPGLIB *getGlobalContainer(QUELIXIFACE *iface) {
    QUELIXPRIV *priv = quelix_priv(iface);
    if (!priv) return nullptr;
    if (!priv->current && !make_container(priv)) return nullptr;
    priv->current->usecount++;
    return priv->current;
}

void returnGlobalContainer(QUELIXIFACE *iface, CMPGLIB *glib) {
    QUELIXPRIV *priv = quelix_priv(iface);
    if (!priv || !glib) return;
    if (glib == priv->current) {
        // The current container stays current at 0; a return it was never
        // given would drive the count below 0 and let a later replacement
        // reuse it under a live user, so it is refused.
        if (glib->usecount <= 0) {
            report_refusal(QK_E_INVALIDARG);
            return;
        }
        glib->usecount--;
        return;
    }
    for (CMPGLIB **link = &priv->retired; *link; link = &(*link)->nextretired) {
        if (*link != glib) continue;
        if (--glib->usecount > 0) return;
        *link = glib->nextretired;
        cmpglib_end(glib);
        return;
    }
    // Not current and not retired: not one of ours; ignored.
}

CMPGLIB *getRetiredContainer(QUELIXIFACE *iface, CMPGLIB *after) {
    QUELIXPRIV *priv = quelix_priv(iface);
    if (!priv) return nullptr;
    if (!after || after == priv->current) return priv->retired;
    // Only a container on the list is followed: an ended one is gone.
    for (CMPGLIB *g = priv->retired; g; g = g->nextretired)
        if (g == after) return g->nextretired;
    return nullptr;
}

void setLibraryPath(QUELIXIFACE *iface, const char *path, int32_t len) {
    QUELIXPRIV *priv = quelix_priv(iface);
    if (!priv || len < 0) return;
    if (!path) len = 0;
    CMPGLIB *cur = priv->current;
    if (cur && cur->pathlen == len && (len == 0 || (cur->path && std::memcmp(cur->path, path, len) == 0)))
        return;
    if (cur)
        replace_current(priv);
    else
        make_container(priv);
    cur = priv->current;
    if (!path || !cur || len == 0) return;
    auto *copy = static_cast<char *>(cur->pool->alloc(cur->pool, len, 0));
    if (!copy) return;
    std::memcpy(copy, path, len);
    cur->path = copy;
    cur->pathcap = len;
    cur->pathlen = len;
}

CMPGLIB *libraryChanged(QUELIXIFACE *iface, const char *libref, const CMPNAMEDESC *member) {
    QUELIXPRIV *priv = quelix_priv(iface);
    if (!priv || !libref || !member) return nullptr;
    CMPGLIB *cur = priv->current;
    if (!cur || !cur->libset) return nullptr;
    for (CMPGLIBLIB *lib = static_cast<CMPGLIBSET *>(cur->libset)->first; lib; lib = lib->next) {
        if (!lib->libref || !same_libref(lib->libref, libref)) continue;
        if (!same_member(lib->member, lib->memberlen, member->text, member->len)) continue;
        replace_current(priv);
        return priv->current;
    }
    return nullptr;
}

}  // extern "C"
