// The compiler context's table of structure types: lookup by name (hash of
// 101 buckets, blank-padded comparison), definition, and types that the
// compiler makes itself with their members.
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmphash.h"
#include "base/cmpmem.h"
#include "base/cmpstr.h"
#include "cstruct/cmpstruct.h"

namespace {

// Takes zero-filled memory from the compile state's main pool, so what it returns lives as long as
// that state and is not freed piece by piece here. Without a compile state, or for size 0, the
// result is null, which callers treat like a failed allocation.
void *zalloc(GCMP *ctx, size_t size) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    if (!cs || size == 0) return nullptr;
    return cmpalloc(cs, cs->mainpool, size, QK_ZEROFILL, CMPMU_OTHER);
}

// Copies the text into the pool with one extra byte, whose zero fill ends the string: a name of
// length 2 gets cap 3. A negative length counts as empty, and the target record stays untouched on
// failure.
bool copyname(GCMP *ctx, CMPSTRNAME *to, const char *text, int64_t len) {
    if (len < 0) len = 0;
    auto *p = static_cast<char *>(zalloc(ctx, static_cast<size_t>(len) + 1));
    if (!p) return false;
    if (len) std::memcpy(p, text, static_cast<size_t>(len));
    *to = CMPSTRNAME{len + 1, len, p};
    return true;
}

// The package record that compiler-made types point at: its first word is
// the name record "INTERNAL".
struct InternalPackage {
    CMPSTRNAME name;
};

}  // namespace

extern "C" {

// With create 0 the result is null until some definition has made the table. A failed allocation
// leaves the slot null, so a later call with create tries again.
CMPSTRTABLE *cmpstr_table(GCMP *ctx, int create) {
    if (!ctx) return nullptr;
    auto *t = static_cast<CMPSTRTABLE *>(ctx->further[CMPSTRUCT_GCMP_SLOT]);
    if (!t && create) {
        t = static_cast<CMPSTRTABLE *>(zalloc(ctx, sizeof(CMPSTRTABLE)));
        ctx->further[CMPSTRUCT_GCMP_SLOT] = t;
    }
    return t;
}

CMPSTRTYPE *cmpstrs(const char *name, int64_t len, GCMP *ctx) {
    CMPSTRTABLE *t = cmpstr_table(ctx, 0);
    if (!t || !name) return nullptr;
    if (len < 0) len = static_cast<int64_t>(std::strlen(name));
    // The hash and the comparison take int lengths, so a longer name would be cut by the casts
    // below.
    if (len > 0x7fffffff) return nullptr;
    const uint32_t h = qkcmp_zhash(name, CMPSTRUCT_BUCKETS, static_cast<int>(len));
    for (CMPSTRTYPE *s = t->buckets[h]; s; s = s->hnext)
        if (qkcmp_zcompar(s->name.text, static_cast<int>(s->name.len), name, static_cast<int>(len)) == 0) return s;
    return nullptr;
}

CMPSTRTYPE *cmpstrd(const char *name, int64_t len, GCMP *ctx, void *unused) {
    (void)unused;
    if (!ctx || !ctx->cs || !name) return nullptr;
    if (len < 0) len = static_cast<int64_t>(std::strlen(name));
    if (CMPSTRTYPE *old = cmpstrs(name, len, ctx)) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_WARNING, QKCMP_EXTC_2DEF_STRUCT, len, name);
        return old;
    }
    CMPSTRTABLE *t = cmpstr_table(ctx, 1);
    auto *s = static_cast<CMPSTRTYPE *>(zalloc(ctx, sizeof(CMPSTRTYPE)));
    // Nothing is linked until the record and its name both exist, so a failure here leaves no
    // half-made type in the lists.
    if (!t || !s || !copyname(ctx, &s->name, name, len)) return nullptr;
    s->owner = ctx->cs;
    const uint32_t h = qkcmp_zhash(name, CMPSTRUCT_BUCKETS, static_cast<int>(len));
    // The bucket chain grows at its front, while the next list grows at its tail to keep the order
    // of definition.
    s->hnext = t->buckets[h];
    t->buckets[h] = s;
    if (t->tail) t->tail->next = s;
    else t->head = s;
    t->tail = s;
    return s;
}

int cmpinss(const char *name, int64_t len, int32_t count, const CMPSTRMEMD *descs, const CMPSTRNAME *names,
            void *const *sources, int64_t size, GCMP *ctx, int kind, void *gen1, void *gen2) {
    if (!ctx || !ctx->cs || !name || count < 0 || (count > 0 && (!descs || !names))) return 1;
    CMPSTRTYPE *s = cmpstrd(name, len, ctx, nullptr);
    CMPSTRTABLE *t = cmpstr_table(ctx, 1);
    if (!s || !t) return 1;
    const size_t n = static_cast<size_t>(count);
    if (count > 0) {
        s->mnames = static_cast<CMPSTRNAME *>(zalloc(ctx, n * sizeof(CMPSTRNAME)));
        s->mdescs = static_cast<CMPSTRMEMD *>(zalloc(ctx, n * sizeof(CMPSTRMEMD)));
        s->msources = static_cast<void **>(zalloc(ctx, n * sizeof(void *)));
        s->moffsets = static_cast<int64_t *>(zalloc(ctx, n * sizeof(int64_t)));
        if (!s->mnames || !s->mdescs || !s->msources || !s->moffsets) return 1;
        for (size_t i = 0; i < n; i++) {
            if (!copyname(ctx, &s->mnames[i], names[i].text, names[i].len)) return 1;
            s->mdescs[i] = descs[i];
            // The descriptor was copied with the caller's sname pointer; the type needs its own
            // copy of that name to outlive the caller's.
            if (descs[i].sname) {
                auto *nm = static_cast<CMPSTRNAME *>(zalloc(ctx, sizeof(CMPSTRNAME)));
                if (!nm || !copyname(ctx, nm, descs[i].sname->text, descs[i].sname->len)) return 1;
                s->mdescs[i].sname = nm;
            }
            // A compiler-made type keeps each member's byte offset in its
            // source word.
            if (sources) {
                // The pointer's value is itself the number: a source word of 8 gives offset 8.
                // Without sources both arrays keep their zero fill.
                s->msources[i] = sources[i];
                s->moffsets[i] = static_cast<int64_t>(reinterpret_cast<intptr_t>(sources[i]));
            }
        }
    }
    // Set after the member arrays are filled, so a new type whose member copying fails stays in
    // the table with count 0.
    s->count = count;
    s->size = size;
    s->gen1 = gen1;
    s->gen2 = gen2;
    // Kind 2 gets 0x40 and 0x20 together; other bits already set are kept.
    s->flags |= kind == 2 ? 0x60u : 0x40u;
    // The first compiler-made type creates the package record, and later ones in this table share
    // it.
    if (!t->internal) {
        auto *pkg = static_cast<InternalPackage *>(zalloc(ctx, sizeof(InternalPackage)));
        if (!pkg || !copyname(ctx, &pkg->name, "INTERNAL", 8)) return 1;
        t->internal = pkg;
    }
    s->package = t->internal;
    return 0;
}

}  // extern "C"
