// A small fake kernel handle for tests of the extension entry: pools that
// count their blocks and can be told to fail, journals that record the
// statuses written to them, and an extension loader that hands out counted
// references.
#ifndef TESTS_UNIT_BASE_CORE_FAKEKERNEL_H
#define TESTS_UNIT_BASE_CORE_FAKEKERNEL_H

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qkkernel.h"

namespace fake {

// Plays the kernel behind a QKHandle: code under test calls the function pointers in h, and the
// static functions find their fake object again through back pointers in the public records.
// Kernel keeps its pools, journals and extension records for its whole life, so a test can still
// inspect a pool or journal after it was destroyed. Tests steer failures with failAllocAfter,
// failPools and missing, set before the call they should hit, and then read blocks, statuses and
// refs.
struct Kernel;

struct Pool {
    QKPool pub{};
    Kernel *k = nullptr;
    std::string name;
    std::set<void *> blocks;
    bool alive = true;
    int empties = 0;
};

struct Journal {
    QKJournal pub{};
    std::vector<std::pair<int, QKStatus>> statuses;
};

struct ExtRecord {
    QKExtHeader hdr{};
    Kernel *k = nullptr;
    std::string name;
};

// Stops at len or at the first zero character, whichever comes first. Each character is cut down
// to a char, so the result is only faithful for plain ASCII names.
inline std::string narrow(const QKChar *s, size_t len) {
    std::string out;
    for (size_t i = 0; i < len && s[i]; ++i) out += static_cast<char>(s[i]);
    return out;
}
inline std::string narrow(const QKChar *s) {
    size_t n = 0;
    while (s[n]) ++n;
    return narrow(s, n);
}

struct Kernel {
    QKHandle h{};
    std::vector<std::unique_ptr<Pool>> pools;
    std::vector<std::unique_ptr<Journal>> journals;
    std::map<std::string, int> refs;          // live references by extension name
    std::map<std::string, std::unique_ptr<ExtRecord>> exts;
    std::map<std::string, void *> served;     // name -> record handed out instead
    std::set<std::string> missing;            // names the loader cannot find
    int failAllocAfter = -1;                  // allocations left before failing; -1 never
    bool failPools = false;
    Journal *lastJournal = nullptr;           // last created (kept after destroy)

    // h holds a raw pointer to this object, so a Kernel must stay at one address while its handle
    // is in use.
    Kernel() {
        h.kernel_private = this;
        h.createPool = createPool;
        h.createJournal = createJournal;
        h.loadExtension = loadExtension;
    }
    static Kernel *of(QKHandle *h) { return static_cast<Kernel *>(h->kernel_private); }

    int livePools(const std::string &name) const {
        int n = 0;
        for (auto &p : pools) n += p->alive && p->name == name;
        return n;
    }
    Pool *pool(QKPool *p) { return static_cast<Pool *>(p->kernel_private); }

    // Frees the blocks but leaves the Pool record in Kernel::pools with alive false, which lets
    // livePools tell a destroyed pool from a live one of the same name.
    static void destroy(QKPool *p) {
        auto *pp = static_cast<Pool *>(p->kernel_private);
        for (void *b : pp->blocks) std::free(b);
        pp->blocks.clear();
        pp->alive = false;
    }
    static void *alloc(QKPool *p, size_t size, uint32_t flags) {
        auto *pp = static_cast<Pool *>(p->kernel_private);
        Kernel *k = pp->k;
        // The countdown is shared by the kernel's pools. With 1, the next call succeeds and lowers
        // it to 0, and later calls fail until a test sets it again; -1 passes both checks
        // unchanged.
        if (k->failAllocAfter == 0) return nullptr;
        if (k->failAllocAfter > 0) --k->failAllocAfter;
        void *b = std::malloc(size ? size : 1);
        if (!b) return nullptr;
        // Blocks that are not zero-filled get a pattern, so that a reader of
        // unset memory shows up.
        std::memset(b, (flags & QK_ZEROFILL) ? 0 : 0xA5, size);
        pp->blocks.insert(b);
        return b;
    }
    static void free_(QKPool *p, void *b) {
        auto *pp = static_cast<Pool *>(p->kernel_private);
        // Only a pointer recorded in this pool is freed, so a repeated free or another pool's
        // block does nothing.
        if (pp->blocks.erase(b)) std::free(b);
    }
    static void empty(QKPool *p) {
        auto *pp = static_cast<Pool *>(p->kernel_private);
        for (void *b : pp->blocks) std::free(b);
        pp->blocks.clear();
        pp->empties++;
    }
    static QKPool *createPool(QKHandle *h, const QKPoolParams *, void *, const QKChar *name) {
        Kernel *k = of(h);
        if (k->failPools) return nullptr;
        auto p = std::make_unique<Pool>();
        p->k = k;
        p->name = narrow(name);
        p->pub.kernel_private = p.get();
        p->pub.destroy = destroy;
        p->pub.alloc = alloc;
        p->pub.free = free_;
        p->pub.empty = empty;
        k->pools.push_back(std::move(p));
        // The Pool sits behind a unique_ptr, so this address stays valid when the vector grows.
        return &k->pools.back()->pub;
    }
    // Does nothing, so statuses can still be read after the code under test has ended its journal.
    static void jdestroy(QKJournal *) {}
    static QKStatus statusToJnl(QKJournal *j, int level, QKStatus code, va_list) {
        static_cast<Journal *>(j->kernel_private)->statuses.push_back({level, code});
        return QK_OK;
    }
    static QKJournal *createJournal(QKHandle *h, const QKJournalParams *, void *, const QKChar *) {
        Kernel *k = of(h);
        auto j = std::make_unique<Journal>();
        j->pub.kernel_private = j.get();
        j->pub.destroy = jdestroy;
        j->pub.statusToJnl = statusToJnl;
        k->journals.push_back(std::move(j));
        k->lastJournal = k->journals.back().get();
        return &k->lastJournal->pub;
    }
    static QKStatus release(void *rec) {
        // unset1 leads from the public header back to the record. The count is not held at zero,
        // so one release too many shows as -1.
        auto *r = static_cast<ExtRecord *>(static_cast<QKExtHeader *>(rec)->unset1);
        r->k->refs[r->name]--;
        return QK_OK;
    }
    static void *loadExtension(QKHandle *h, const QKChar *name, size_t len, void *) {
        Kernel *k = of(h);
        std::string n = narrow(name, len);
        // Returns before the count is raised, so a failed load leaves refs as it was.
        if (k->missing.count(n)) return nullptr;
        auto &slot = k->exts[n];
        if (!slot) {
            slot = std::make_unique<ExtRecord>();
            slot->k = k;
            slot->name = n;
            slot->hdr.tag = QK_EXT_TAG;
            slot->hdr.release = release;
            slot->hdr.unset1 = slot.get();
        }
        k->refs[n]++;
        return &slot->hdr;
    }
};

}  // namespace fake

#endif
