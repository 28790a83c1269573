// cmpdsxkeep.cpp - a keeper of the data-set layer's write connections for a
// series of opens (cmpdsx.h, cmpdsxkeep.h).
//
// A connection is in the keeper's idle list or in use by exactly one
// handle.  Keys are the folder, the thread (a connection serves the thread
// that connected it) and the lock text.  The keeper holds its own reference
// to the data-connection service, taken with its first connection, so that
// its connections outlive the handles that made them.
#include "dataset/cmpdsxkeep.h"

#include <mutex>
#include <new>
#include <pthread.h>
#include <vector>

#include "base/client/qkclient.h"

struct CMPDSXKEPT {
    CMPDSXKEEP *keep;
    std::string folder;
    pthread_t thread;
    bool share;
    QKEdcmHandle *env = nullptr;
    QKEdcmHandle *dbc = nullptr;
};

struct CMPDSXKEEP {
    std::mutex lock;
    QKEdcmInterface *ext = nullptr;
    std::vector<CMPDSXKEPT *> idle;
    int inuse = 0;
    bool ended = false;
    bool readonly = false;  // its connections only read
};

namespace {

void closeKept(const QKEdcmInterface *ext, CMPDSXKEPT *k) {
    if (k->dbc) ext->freeHandle(k->dbc);
    if (k->env) ext->freeHandle(k->env);
    delete k;
}

// Called once the keeper ended and no connection is in use.
void finish(CMPDSXKEEP *keep) {
    for (CMPDSXKEPT *k : keep->idle) closeKept(keep->ext, k);
    if (keep->ext) keep->ext->hdr.release(keep->ext);
    delete keep;
}

bool sameKey(const CMPDSXKEPT *k, const std::string &folder, pthread_t self, bool share) {
    return k->share == share && pthread_equal(k->thread, self) && k->folder == folder;
}

}  // namespace

extern "C" CMPDSXKEEP *cmpdsx_keepStart(void) { return new (std::nothrow) CMPDSXKEEP; }

extern "C" CMPDSXKEEP *cmpdsx_keepStartReads(void) {
    CMPDSXKEEP *keep = new (std::nothrow) CMPDSXKEEP;
    if (keep) keep->readonly = true;
    return keep;
}

int cmpdsx_keepReads(const CMPDSXKEEP *keep) { return keep && keep->readonly ? 1 : 0; }

extern "C" void cmpdsx_keepEnd(CMPDSXKEEP *keep) {
    if (!keep) return;
    bool last;
    {
        std::lock_guard<std::mutex> hold(keep->lock);
        keep->ended = true;
        last = keep->inuse == 0;
    }
    if (last) finish(keep);
}

CMPDSXKEPT *cmpdsx_keepTake(CMPDSXKEEP *keep, const QKEdcmInterface *ext, const std::string &folder, bool share,
                            QKJournal *jnl) {
    const pthread_t self = pthread_self();
    CMPDSXKEPT *k = nullptr;
    {
        std::lock_guard<std::mutex> hold(keep->lock);
        for (auto it = keep->idle.begin(); it != keep->idle.end(); ++it) {
            if (!sameKey(*it, folder, self, share)) continue;
            k = *it;
            keep->idle.erase(it);
            break;
        }
        if (!k && !keep->ext) {
            QKHandle *h = Exported_QKHandle;
            void *own = h ? h->loadExtension(h, U"qkedcm", 6, nullptr) : nullptr;
            if (own != ext) {
                if (own) static_cast<QKEdcmInterface *>(own)->hdr.release(own);
                return nullptr;
            }
            keep->ext = static_cast<QKEdcmInterface *>(own);
        }
        keep->inuse++;
    }
    if (k) {
        ext->setConnectAttr(k->dbc, QKEDCM_ATTR_JOURNAL, jnl, 0);
        return k;
    }
    k = new (std::nothrow) CMPDSXKEPT{keep, folder, self, share};
    if (k && ext->allocEnv(keep->ext, &k->env) == QK_OK &&
        cmpdsx_connect(ext, k->env, folder, keep->readonly, share, jnl, &k->dbc))
        return k;
    if (k) {
        k->dbc = nullptr;
        if (k->env) ext->freeHandle(k->env);
        delete k;
    }
    bool last;
    {
        std::lock_guard<std::mutex> hold(keep->lock);
        last = --keep->inuse == 0 && keep->ended;
    }
    if (last) finish(keep);
    return nullptr;
}

QKEdcmHandle *cmpdsx_keptConnection(CMPDSXKEPT *kept) { return kept ? kept->dbc : nullptr; }

void cmpdsx_keepGive(CMPDSXKEPT *k) {
    if (!k) return;
    CMPDSXKEEP *keep = k->keep;
    const QKEdcmInterface *ext = keep->ext;
    ext->endTran(k->dbc, QKEDCM_ROLLBACK);
    ext->setConnectAttr(k->dbc, QKEDCM_ATTR_JOURNAL, nullptr, 0);
    CMPDSXKEPT *extra = nullptr;
    bool last;
    {
        std::lock_guard<std::mutex> hold(keep->lock);
        bool held = false;
        for (const CMPDSXKEPT *i : keep->idle) held = held || sameKey(i, k->folder, k->thread, k->share);
        if (keep->ended || held) extra = k;
        else keep->idle.push_back(k);
        last = --keep->inuse == 0 && keep->ended;
    }
    if (extra) closeKept(ext, extra);
    if (last) finish(keep);
}
