// pool.cpp - named pools: arenas whose blocks can be freed one by one and
// all die with the pool.
//
// Contract of the pool entries:
//  - alloc(size, flags): a block of at least size bytes aligned to 16, zero
//    bytes when flags has QK_ZEROFILL, or null when memory is short (size 0
//    gives a valid block of its own);
//  - free(block): gives the block back; null is ignored, and so is a block
//    that is not a live block of this pool (reported to the pool's journal);
//  - realloc(block, size, flags): like C realloc; with QK_ZEROFILL the bytes
//    beyond the old size are zero; null block = alloc; on failure the old
//    block stays valid and null is returned;
//  - empty(): frees every block, keeps the pool;
//  - destroy(): frees every block and the pool.
// Each pool has its own lock (none for a pool made with QK_POOL_ONETHREAD,
// which one thread at a time uses), so worker threads that each use their own pool
// never wait for each other.  Under that lock the pool keeps the bytes its
// live blocks were asked for (numbered service 19): one addition or
// subtraction per call, for the compiler's memory report.
//
// Layout: small requests (up to kMaxSmall bytes) are carved from chunks
// into 28 size classes with a free list per class; larger ones are
// malloc'ed and linked into a list; those of kHugeBlock bytes and more
// have a mapping of their own, in whole 2 MiB pages.  A pool's chunks are 64 KiB until it
// holds kHugeAfter bytes of them; from then on they are 2 MiB, mapped on
// their own and advised as huge pages, so that a pool holding many megabytes
// of records (a compiler's symbols and functions) costs a page fault per
// 2 MiB instead of one per 4 KiB.  Emptying a pool keeps its newest chunk:
// a pool emptied and filled again (a parser's per-document pool) reuses it.  Every block carries a 16-byte header in
// front of it (its requested size, a magic word and its class), which is how
// free and realloc find their way without a search.  Sanitizer builds send
// every block through malloc so that overruns are caught.
//
// With the kernel's poison switch (QK_HOST_POISON_POOLS) a block handed out
// without QK_ZEROFILL is filled with kFresh and a block given back with
// kFreed: a client that reads what it never wrote, or keeps reading a block
// after giving it back, then sees a fixed pattern every time instead of
// whatever the recycled block held.
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <unordered_set>

#include <sys/mman.h>

#include "kernel/kpriv.h"
#include "qkpoolflags.h"
#include "qksanitized.h"
#include "qkservices.h"

namespace qkk {

namespace {

constexpr uint32_t kMagicLive = 0x514B504Cu; // block in use
constexpr uint32_t kMagicFree = 0x514B5046u; // block on a free list
constexpr uint32_t kBig = 0xFFu;             // class word of a malloc'ed block
constexpr uint32_t kHuge = 0xFEu;            // class word of a block in a mapping of its own
constexpr unsigned char kFresh = 0xA5;       // poison of a block handed out
constexpr unsigned char kFreed = 0xDD;       // poison of a block given back
constexpr size_t kMaxSmall = 4096;
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kHugeChunk = 2 * 1024 * 1024;
constexpr size_t kHugeAfter = 512 * 1024;
constexpr size_t kHugeBlock = 1024 * 1024;
constexpr int kClasses = 28;
constexpr uint32_t kClassSize[kClasses] = {16,   32,   48,   64,   80,   96,   112,  128,  160,  192,
                                           224,  256,  320,  384,  448,  512,  640,  768,  896,  1024,
                                           1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096};
static_assert(kClassSize[kClasses - 1] == kMaxSmall);

constexpr bool kPlainMalloc = QK_SANITIZED;

// Class of a request of n bytes (n <= kMaxSmall), by 16-byte steps.
constexpr auto kClassOf = [] {
    std::array<uint8_t, kMaxSmall / 16 + 1> t{};
    int c = 0;
    for (size_t i = 0; i <= kMaxSmall / 16; i++) {
        while (kClassSize[c] < i * 16) c++;
        t[i] = static_cast<uint8_t>(c);
    }
    return t;
}();

struct alignas(16) Header {
    uint64_t size;  // requested size
    uint32_t magic;
    uint32_t cls;   // size class, kBig or kHuge
};
static_assert(sizeof(Header) == 16);

// A malloc'ed block: links, then the common header, then the user's bytes.
struct alignas(16) BigLink {
    BigLink *prev;
    BigLink *next;
};
static_assert(sizeof(BigLink) == 16);

struct FreeNode {
    FreeNode *next;
};

struct Chunk {
    Chunk *next;
    size_t used;
    size_t room;  // bytes of data
    bool mapped;  // a huge chunk of its own mapping, else malloc'ed
    alignas(16) unsigned char data[1];
};

// len bytes (a multiple of 2 MiB) on a 2 MiB boundary, so that huge pages
// can back them whole, or null when the mapping fails.
void *mapHuge(size_t len) {
    const size_t span = len + kHugeChunk;
    void *m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const auto base = reinterpret_cast<uintptr_t>(m);
    const uintptr_t at = (base + kHugeChunk - 1) & ~(uintptr_t{kHugeChunk} - 1);
    if (at > base) munmap(m, at - base);
    if (at + len < base + span) munmap(reinterpret_cast<void *>(at + len), base + span - at - len);
    madvise(reinterpret_cast<void *>(at), len, MADV_HUGEPAGE);  // advice only: else plain pages
    return reinterpret_cast<void *>(at);
}

// The mapping length of a block of size bytes in a mapping of its own.
size_t hugeSpan(size_t size) { return (size + 2 * sizeof(Header) + kHugeChunk - 1) & ~(kHugeChunk - 1); }

Chunk *mapHugeChunk() {
    auto *c = static_cast<Chunk *>(mapHuge(kHugeChunk));
    if (!c) return nullptr;
    c->room = kHugeChunk - offsetof(Chunk, data);
    c->mapped = true;
    return c;
}

void freeChunk(Chunk *c) {
    if (c->mapped) munmap(c, kHugeChunk);
    else std::free(c);
}

} // namespace

struct PoolObj {
    QKPool pub;
    Kernel *k;
    std::string name;
    QKJournal *journal;
    std::mutex mu;
    bool onethread = false; // QK_POOL_ONETHREAD: mu is not taken
    bool poison = false; // the kernel's poison switch, taken at creation
    BigLink bigs{&bigs, &bigs}; // ring of malloc'ed blocks
    Chunk *chunks = nullptr;
    FreeNode *freeList[kClasses] = {};
    size_t chunkBytes = 0; // data bytes of the chunks held
    uint64_t held = 0; // sizes asked for of the live blocks
    // Sanitizer builds: the live blocks, so that a stray free is caught
    // without reading freed memory.
    std::unordered_set<Header *> live;
};

namespace {

PoolObj *P(QKPool *p) { return static_cast<PoolObj *>(p->kernel_private); }

// The pool's lock, unless the pool is used by one thread at a time.
class Guard {
public:
    explicit Guard(PoolObj *p) : mu_(p->onethread ? nullptr : &p->mu) {
        if (mu_) mu_->lock();
    }
    ~Guard() {
        if (mu_) mu_->unlock();
    }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

private:
    std::mutex *mu_;
};

Header *hdrOf(void *block) { return static_cast<Header *>(block) - 1; }

void complain(PoolObj *p, const char *what) {
    if (p->journal) jnlWrite(p->journal, QK_LVL_WARNING, "%2zPool \"%hs\": %hs", p->name.c_str(), what);
}

void *allocSmall(PoolObj *p, size_t size, int cls) {
    FreeNode *n = p->freeList[cls];
    Header *h;
    if (n) {
        p->freeList[cls] = n->next;
        h = reinterpret_cast<Header *>(n);
    } else {
        size_t need = sizeof(Header) + kClassSize[cls];
        Chunk *c = p->chunks;
        if (!c || c->used + need > c->room) {
            c = p->chunkBytes >= kHugeAfter ? mapHugeChunk() : nullptr;
            if (!c) {
                c = static_cast<Chunk *>(std::malloc(offsetof(Chunk, data) + kChunk));
                if (!c) return nullptr;
                c->room = kChunk;
                c->mapped = false;
            }
            c->next = p->chunks;
            c->used = 0;
            p->chunks = c;
            p->chunkBytes += c->room;
        }
        h = reinterpret_cast<Header *>(c->data + c->used);
        c->used += need;
    }
    h->size = size;
    h->magic = kMagicLive;
    h->cls = static_cast<uint32_t>(cls);
    return h + 1;
}

void *allocBig(PoolObj *p, size_t size) {
    if (size > SIZE_MAX - sizeof(BigLink) - sizeof(Header) - kHugeChunk) return nullptr;
    const bool huge = !kPlainMalloc && size >= kHugeBlock;
    auto *l = static_cast<BigLink *>(huge ? mapHuge(hugeSpan(size)) : std::malloc(sizeof(BigLink) + sizeof(Header) + size));
    if (!l) return nullptr;
    static_assert(sizeof(BigLink) == sizeof(Header));
    l->next = p->bigs.next;
    l->prev = &p->bigs;
    p->bigs.next->prev = l;
    p->bigs.next = l;
    auto *h = reinterpret_cast<Header *>(l + 1);
    h->size = size;
    h->magic = kMagicLive;
    h->cls = huge ? kHuge : kBig;
    if (kPlainMalloc) p->live.insert(h);
    return h + 1;
}

void *allocLocked(PoolObj *p, size_t size) {
    void *b = !kPlainMalloc && size <= kMaxSmall ? allocSmall(p, size, kClassOf[(size + 15) / 16]) : allocBig(p, size);
    if (b) p->held += size;
    return b;
}

void freeLocked(PoolObj *p, Header *h) {
    p->held -= h->size;
    if (p->poison) std::memset(h + 1, kFreed, h->size);
    if (h->cls == kBig || h->cls == kHuge) {
        if (kPlainMalloc) p->live.erase(h);
        h->magic = kMagicFree;
        auto *l = reinterpret_cast<BigLink *>(h) - 1;
        l->prev->next = l->next;
        l->next->prev = l->prev;
        if (h->cls == kHuge) munmap(l, hugeSpan(h->size));
        else std::free(l);
        return;
    }
    h->magic = kMagicFree;
    auto *n = reinterpret_cast<FreeNode *>(h);
    n->next = p->freeList[h->cls];
    p->freeList[h->cls] = n;
}

// A block handed back must be a live block of this pool; its header says so
// (sanitizer builds ask the set of live blocks instead).
bool live(PoolObj *p, Header *h) {
    if (kPlainMalloc) return p->live.count(h) != 0;
    return h->magic == kMagicLive && (h->cls == kBig || h->cls == kHuge || h->cls < kClasses);
}

// Frees every block; with keep, the newest chunk stays, empty, for reuse.
void releaseAll(PoolObj *p, bool keep) {
    for (BigLink *l = p->bigs.next; l != &p->bigs;) {
        BigLink *next = l->next;
        auto *h = reinterpret_cast<Header *>(l + 1);
        if (p->poison) std::memset(h + 1, kFreed, h->size);
        if (h->cls == kHuge) munmap(l, hugeSpan(h->size));
        else std::free(l);
        l = next;
    }
    p->bigs.next = p->bigs.prev = &p->bigs;
    p->live.clear();
    Chunk *kept = keep ? p->chunks : nullptr;
    for (Chunk *c = p->chunks; c;) {
        Chunk *next = c->next;
        if (p->poison) std::memset(c->data, kFreed, c->used);
        if (c != kept) freeChunk(c);
        c = next;
    }
    p->chunks = kept;
    p->chunkBytes = 0;
    if (kept) {
        kept->next = nullptr;
        kept->used = 0;
        p->chunkBytes = kept->room;
    }
    for (auto &f : p->freeList) f = nullptr;
    p->held = 0;
}

void *poolAlloc(QKPool *pool, size_t size, uint32_t flags) {
    if (!pool) return nullptr;
    PoolObj *p = P(pool);
    void *b;
    {
        Guard g(p);
        b = allocLocked(p, size);
    }
    // A huge block is a fresh anonymous mapping, zero already: filling it
    // again would touch every page of it once more for nothing.
    if (b && (flags & QK_ZEROFILL)) {
        if (hdrOf(b)->cls != kHuge) std::memset(b, 0, size);
    } else if (b && p->poison) {
        std::memset(b, kFresh, size);
    }
    return b;
}

void poolFree(QKPool *pool, void *block) {
    if (!pool || !block) return;
    PoolObj *p = P(pool);
    Header *h = hdrOf(block);
    Guard g(p);
    if (!live(p, h)) {
        complain(p, "a block that is not in use was freed");
        return;
    }
    freeLocked(p, h);
}

void *poolRealloc(QKPool *pool, void *block, size_t size, uint32_t flags) {
    if (!pool) return nullptr;
    if (!block) return poolAlloc(pool, size, flags);
    PoolObj *p = P(pool);
    Header *h = hdrOf(block);
    void *nb;
    size_t old;
    {
        Guard g(p);
        if (!live(p, h)) {
            complain(p, "a block that is not in use was reallocated");
            return nullptr;
        }
        old = h->size;
        if ((h->cls < kClasses && size <= kClassSize[h->cls]) ||
            (h->cls == kHuge && size >= kHugeBlock && hugeSpan(size) == hugeSpan(old))) {
            // Fits where it is.
            p->held += size - old;
            h->size = size;
            nb = block;
        } else if (h->cls == kBig && size > kMaxSmall && size < kHugeBlock) {
            auto *l = reinterpret_cast<BigLink *>(h) - 1;
            if (size > SIZE_MAX - sizeof(BigLink) - sizeof(Header)) return nullptr;
            BigLink *prev = l->prev, *next = l->next;
            auto *nl = static_cast<BigLink *>(std::realloc(l, sizeof(BigLink) + sizeof(Header) + size));
            if (!nl) return nullptr;
            prev->next = nl;
            next->prev = nl;
            auto *nh = reinterpret_cast<Header *>(nl + 1);
            p->held += size - old;
            nh->size = size;
            if (kPlainMalloc) {
                p->live.erase(h);
                p->live.insert(nh);
            }
            nb = nh + 1;
        } else {
            nb = allocLocked(p, size);
            if (!nb) return nullptr;
            std::memcpy(nb, block, old < size ? old : size);
            freeLocked(p, h);
        }
    }
    if ((flags & QK_ZEROFILL) && size > old) std::memset(static_cast<char *>(nb) + old, 0, size - old);
    else if (p->poison && size > old) std::memset(static_cast<char *>(nb) + old, kFresh, size - old);
    return nb;
}

void poolEmpty(QKPool *pool) {
    if (!pool) return;
    PoolObj *p = P(pool);
    Guard g(p);
    releaseAll(p, true);
}

void destroyObj(PoolObj *p) {
    releaseAll(p, false);
    delete p;
}

void poolDestroy(QKPool *pool) {
    if (!pool) return;
    PoolObj *p = P(pool);
    {
        std::lock_guard g(p->k->objMu);
        p->k->pools.erase(p);
    }
    destroyObj(p);
}

} // namespace

// A pool that is not one of this kernel's (a caller's own record) is
// refused before anything of it is read but its private word.
QKStatus poolBytes(Kernel *k, QKSvcPoolBytes *r) {
    if (!r || !r->pool) return QK_E_INVALIDARG;
    PoolObj *p = P(r->pool);
    {
        std::lock_guard g(k->objMu);
        if (!k->pools.count(p)) return QK_E_INVALIDARG;
    }
    std::lock_guard g(p->mu);
    r->bytes = p->held;
    return QK_OK;
}

QKPool *poolCreate(Kernel *k, const QKPoolParams *params, const QKChar *name) {
    auto *p = new (std::nothrow) PoolObj;
    if (!p) return nullptr;
    p->pub.kernel_private = p;
    p->pub.reserved = nullptr;
    p->pub.destroy = poolDestroy;
    p->pub.alloc = poolAlloc;
    p->pub.free = poolFree;
    p->pub.realloc = poolRealloc;
    p->pub.empty = poolEmpty;
    p->k = k;
    p->poison = k->poisonPools;
    p->journal = params ? params->journal : nullptr;
    p->onethread = params && params->size >= offsetof(QKPoolParams, journal) &&
                   (params->flags & QK_POOL_ONETHREAD) != 0;
    if (name) p->name = toUtf8(name, wideLen(name));
    std::lock_guard g(k->objMu);
    k->pools.insert(p);
    return &p->pub;
}

void poolsShutdown(Kernel *k) {
    std::set<PoolObj *> left;
    {
        std::lock_guard g(k->objMu);
        left.swap(k->pools);
    }
    for (PoolObj *p : left) destroyObj(p);
}

} // namespace qkk
