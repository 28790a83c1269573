// efnstream.cpp - record streams as they are written: the form of one
// record (efn_streamrecord, for writers and tests), and the room a
// compiler's state writes the streams of its libraries' packages in.
//
// A set-up that reads many packages writes megabytes of streams and keeps
// them for an export of the program.  Grown by realloc, each stream would be
// copied every time it doubled, into fresh memory page by page.  Here the
// streams are written one after the other into regions of 2 MiB taken from
// the state's pool (blocks of that size are mapped on their own, in huge
// pages): a stream that is kept stays where it was written, and one that is
// not kept is written over by the next.
#include <cstdlib>
#include <cstring>

#include "base/client/qkclient.h"
#include "external/efnmodel.h"

namespace {

// The texts of one record: each a 64-bit length and its bytes, the number
// after the fourth.
struct Record {
    const char *texts[5];
    int64_t lens[5];
    size_t bytes;
};

Record record(const char *key, const char *type, const char *third, const char *name, const char *value,
              int64_t valuelen) {
    Record r{{key ? key : "", type ? type : "", third ? third : "", name ? name : "", value ? value : ""}, {}, 8};
    for (int i = 0; i < 4; i++) r.lens[i] = static_cast<int64_t>(std::strlen(r.texts[i]));
    r.lens[4] = valuelen < 0 || !value ? static_cast<int64_t>(std::strlen(r.texts[4])) : valuelen;
    for (int64_t n : r.lens) r.bytes += 8 + static_cast<size_t>(n);
    return r;
}

void put(unsigned char *at, const Record &r, double number) {
    for (int i = 0; i < 5; i++) {
        if (i == 4) {
            std::memcpy(at, &number, 8);
            at += 8;
        }
        std::memcpy(at, &r.lens[i], 8);
        at += 8;
        if (r.lens[i] > 0) std::memcpy(at, r.texts[i], static_cast<size_t>(r.lens[i]));
        at += r.lens[i];
    }
}

// A region is a pool block of one 2 MiB page less the pool's two 16-byte
// headers in front of it; a stream longer than that gets a region of its
// own, in whole pages.
constexpr int64_t kPage = int64_t{2} << 20;
constexpr int64_t kHeaders = 32;

}  // namespace

// The region streams are being written in: the newest one (the older ones
// hold kept streams and go with the pool).
struct EFNROOM {
    unsigned char *base;
    int64_t used;  // bytes of the streams kept in it
    int64_t size;
};

extern "C" {

int efn_streamrecord(unsigned char **buf, int64_t *size, const char *key, const char *type, const char *third,
                     const char *name, double number, const char *value, int64_t valuelen) {
    if (!buf || !size || *size < 0) return 1;
    const Record r = record(key, type, third, name, value, valuelen);
    // The buffer's room is the power of two at or above its size, so a
    // stream of n records is copied O(log n) times, not n times.
    auto room = [](size_t n) {
        size_t k = 256;
        while (k < n) k *= 2;
        return k;
    };
    const size_t before = static_cast<size_t>(*size), after = before + r.bytes;
    unsigned char *grown = *buf;
    if (!grown || room(after) != room(before)) {
        grown = static_cast<unsigned char *>(std::realloc(*buf, room(after)));
        if (!grown) return 1;
    }
    put(grown + before, r, number);
    *buf = grown;
    *size = static_cast<int64_t>(after);
    return 0;
}

int efn_buildrecord(EFNSTATE *st, EFNBUILD *b, const char *key, const char *type, const char *third,
                    const char *name, double number, const char *value, int64_t valuelen) {
    if (!st || !st->pool || !b || b->size < 0) return 1;
    QKPool *pool = st->pool;
    if (!st->room) {
        st->room = static_cast<EFNROOM *>(pool->alloc(pool, sizeof(EFNROOM), QK_ZEROFILL));
        if (!st->room) return 1;
    }
    EFNROOM *room = st->room;
    const Record r = record(key, type, third, name, value, valuelen);
    if (!b->data) b->size = 0;
    const int64_t need = b->size + static_cast<int64_t>(r.bytes);
    if (!room->base || room->used + need > room->size) {
        // A new region; the stream begun in the old one moves with it.
        const int64_t size = need + kHeaders <= kPage ? kPage - kHeaders
                                                      : (2 * need + kHeaders + kPage - 1) / kPage * kPage - kHeaders;
        auto *base = static_cast<unsigned char *>(pool->alloc(pool, static_cast<size_t>(size), 0));
        if (!base) return 1;
        if (b->data && b->size > 0) std::memcpy(base, b->data, static_cast<size_t>(b->size));
        room->base = base;
        room->used = 0;
        room->size = size;
        b->data = base;
    }
    if (!b->data) b->data = room->base + room->used;
    put(b->data + b->size, r, number);
    b->size = need;
    return 0;
}

int efn_buildkeep(EFNSTATE *st, EFNBUILD *b) {
    if (!st || !st->room || !b || !b->data || b->size <= 0) return 0;
    EFNROOM *room = st->room;
    int kept = 0;
    if (efn_keepstreamplaced(st, b->data, b->size)) {
        // The next stream starts after this one, on an 8-byte boundary.
        room->used = (b->data - room->base) + (b->size + 7) / 8 * 8;
        if (room->used > room->size) room->used = room->size;
        kept = 1;
    }
    b->data = nullptr;
    b->size = 0;
    return kept;
}

}  // extern "C"
