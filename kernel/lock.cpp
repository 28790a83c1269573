// lock.cpp - named locks.  Every createLock of one name hands back the same
// lock and counts a reference; destroy gives one back, and the last one frees
// the lock.  acquire and release are a plain (not recursive) mutex.
#include <new>

#include "kernel/kpriv.h"

namespace qkk {

struct LockObj {
    QKLock pub;
    Kernel *k;
    std::u32string name;
    long refs;
    std::mutex mu;
};

namespace {

LockObj *L(QKLock *l) { return static_cast<LockObj *>(l->kernel_private); }

void lockAcquire(QKLock *l) {
    if (l) L(l)->mu.lock();
}

void lockRelease(QKLock *l) {
    if (l) L(l)->mu.unlock();
}

void lockDestroy(QKLock *l) {
    if (!l) return;
    LockObj *o = L(l);
    Kernel *k = o->k;
    {
        std::lock_guard g(k->lockMu);
        if (--o->refs > 0) return;
        k->locks.erase(o->name);
    }
    delete o;
}

} // namespace

QKLock *lockCreate(Kernel *k, const QKChar *name) {
    std::u32string n(name ? name : U"", wideLen(name));
    std::lock_guard g(k->lockMu);
    auto it = k->locks.find(n);
    if (it != k->locks.end()) {
        it->second->refs++;
        return &it->second->pub;
    }
    auto *o = new (std::nothrow) LockObj;
    if (!o) return nullptr;
    o->pub = QKLock{o, nullptr, lockDestroy, lockAcquire, lockRelease};
    o->k = k;
    o->name = n;
    o->refs = 1;
    k->locks.emplace(std::move(n), o);
    return &o->pub;
}

void locksShutdown(Kernel *k) {
    std::map<std::u32string, LockObj *, std::less<>> left;
    {
        std::lock_guard g(k->lockMu);
        left.swap(k->locks);
    }
    for (auto &[name, o] : left) delete o;
}

} // namespace qkk
