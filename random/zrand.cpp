// Random streams: allocation, light clones, initialisation (method, seed,
// key, method note, rewind), re-seeding, the crude source, rewinding and
// the stream check.  A stream reaches its family only through the slots of
// its descriptor.
//
// Every operation that writes messages makes the stream's journal the
// current one of the calling thread for its duration.  A light clone (no
// descriptor copy, no state area) is tagged and refused by the operations
// that need the full record; a stream is drawn from only after a rewind
// has given it a uniform source.
#include <cmath>
#include <cstring>

#include "qkhostvec.h"
#include "random/zrng.h"

namespace {

// Makes a stream's journal the current one for the calling thread.
class JournalScope {
public:
    explicit JournalScope(ZRAND *s) : prev_(zrng_journal()) {
        if (s && s->journal) zrng_setjournal(s->journal);
    }
    ~JournalScope() { zrng_setjournal(prev_); }

private:
    QKJournal *prev_;
};

bool light(const ZRAND *s) { return s->clone_tag == ZRAND_LIGHT_CLONE; }

void keepfirst(ZRAND *s, QKStatus st) {
    if (s->status == 0) s->status = st;
}

double negpi() {
    const uint64_t b = 0xC00921FB54442D18ull;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// Puts the sentinels of the distribution work area back (a rewind).
void resetwork(ZRANDWORK *w) {
    w->gam_a = w->bin_p = w->poi_mean = negpi();
    w->bin_n = static_cast<int64_t>(0xFFE0000000000000ull);
    w->bin_underflow = 0;
    w->nor_spare_set = 0;
}

QKStatus failstatus(ZRAND *s, QKStatus st) {
    s->status = st;
    return st;
}

}  // namespace

extern "C" QKStatus zrand_check(ZRAND *s, int mode) {
    if (!s) return QK_E_NOMEM;
    if (s->check_word != ZRAND_CHECK_WORD) return ZRNG_ST_NOTINIT;
    if (mode == 1 && (!s->ready || !s->uniform_source || !s->state)) return ZRNG_ST_NOTREADY;
    return 0;
}

namespace {

// A zeroed record made a stream that zrand_init may take.
ZRAND *prepare(ZRAND *s) {
    s->status = ZRNG_ST_NOTINIT;
    s->ready = 0;
    s->descriptor = &s->descriptor_copy;
    s->state = s->state_aux1 = s->state_aux2 = s->state_area;
    s->reserved1 = 1;
    s->reserved2 = 0;
    return s;
}

}  // namespace

extern "C" ZRAND *zrand_alloc_qk(QKPool *pool) {
    if (!pool) return nullptr;
    auto *s = static_cast<ZRAND *>(pool->alloc(pool, sizeof(ZRAND), QK_ZEROFILL));
    return s ? prepare(s) : nullptr;
}

extern "C" ZRAND *zrand_newstream(QKHostPool *pool, uint32_t flags) {
    if (!pool || !pool->alloc) return nullptr;
    auto *s = static_cast<ZRAND *>(pool->alloc(pool, sizeof(ZRAND), flags));
    if (!s) return nullptr;
    // Host pools hand out zero-filled blocks; the record is cleared all the
    // same, so that no pool's promise is relied on.
    std::memset(s, 0, sizeof *s);
    return prepare(s);
}

extern "C" QKStatus zrand_clone(ZRAND *d, uint64_t key, ZRAND *src) {
    if (!d || !src) return QK_E_NOMEM;
    std::memcpy(d->method_name, src->method_name, sizeof d->method_name);
    d->seed = src->seed;
    d->thread = src->thread;
    d->blob_size = src->blob_size;
    d->descriptor = src->descriptor;
    d->uniform_source = src->uniform_source;
    d->journal = src->journal;
    d->carried_word = src->carried_word;
    d->check_word = src->check_word;
    d->key = key;
    d->reserved1 = 1;
    d->status = zrand_rewind(d);
    return d->status;
}

extern "C" ZRAND *zrand_clone_qk(QKPool *pool, uint64_t key, ZRAND *src) {
    if (!pool || !src) return nullptr;
    auto *c = static_cast<ZRAND *>(pool->alloc(pool, ZRAND_LIGHT_SIZE, QK_ZEROFILL));
    if (!c) return nullptr;
    void *blob = pool->alloc(pool, src->blob_size ? src->blob_size : 8, QK_ZEROFILL);
    if (!blob) {
        pool->free(pool, c);
        return nullptr;
    }
    c->clone_tag = ZRAND_LIGHT_CLONE;
    c->state = c->state_aux1 = c->state_aux2 = blob;
    zrand_clone(c, key, src);
    return c;
}

extern "C" QKStatus zrand_method(const void *name, int64_t length, ZRAND *s) {
    if (!s) return QK_E_NOMEM;
    if (light(s)) return failstatus(s, ZRNG_ST_CLONE);
    JournalScope js(s);
    if (!s->descriptor) s->descriptor = &s->descriptor_copy;
    ZRNGDESC *d = s->descriptor;
    if (s->requested_method == d->name) return 0;
    s->requested_method = d->name;
    if (name && length != 0) s->stream_flags = (s->stream_flags | ZRAND_F_BYNAME) & ~uint64_t{ZRAND_F_NOTED};
    s->status = zrngmeth(name, length, d, s->stream_flags);
    // The selection took the name; later selections compare addresses.
    s->stream_flags &= ~uint64_t{ZRAND_F_WIDE};
    // A RANUNI word has 31 bits, so its 32-bit doubles would lie in
    // (0, 0.5): its stream draws through the crude slot, the value over
    // 2^31 - 1.
    s->uniform_source = d->word_width == 31 && d->zrng_double_crude ? d->zrng_double_crude : d->double_default;
    s->blob_size = d->zrng_blob_size ? d->zrng_blob_size() : 0;
    // A new family starts from a zero state: words its seed slot does not
    // set (a subtract-key family's key word) must not keep what the
    // previous family left.
    if (s->state && s->blob_size <= ZRAND_STATE_AREA) std::memset(s->state, 0, s->blob_size);
    std::memcpy(s->method_name, d->wide_name, sizeof s->method_name);
    s->ready = 0;
    return s->status;
}

extern "C" QKStatus zrand_rewind(ZRAND *s) {
    if (!s) return QK_E_NOMEM;
    if (const QKStatus c = zrand_check(s, 0)) return c;
    const ZRNGDESC *d = s->descriptor;
    if (!d) return ZRNG_ST_NOTINIT;
    JournalScope js(s);
    const uint64_t f = d->capability_flags;
    const bool narrow = d->word_width <= 32;
    void *b = s->state;
    if (f & (ZRNG_SEED_32 | ZRNG_SEED_64)) {
        if (narrow) d->zrng_seed_32(b, static_cast<uint32_t>(s->seed));
        else d->zrng_seed_64(b, s->seed);
    }
    const bool haskey = (f & (ZRNG_KEY_32 | ZRNG_KEY_64)) != 0;
    if ((f & ZRNG_THREAD_64) || (f & ZRNG_THREAD_32)) {
        if (narrow) {
            d->zrng_thread_32(b, static_cast<uint32_t>(s->thread));
            if (haskey) d->zrng_key_32(b, static_cast<uint32_t>(s->key));
        } else {
            d->zrng_thread_64(b, s->thread);
            if (haskey) d->zrng_key_64(b, s->key);
        }
    } else if (haskey) {
        const uint64_t largest = narrow ? 1023 : 0xFFFFF;
        if (s->key > largest) {
            keepfirst(s, ZRNG_ST_BADKEY);
            zrngmsg(4, ZRNG_MSG_KEYBIG, s->key, largest, s->method_name);
        }
        if (narrow) d->zrng_key_32(b, static_cast<uint32_t>((s->key << 21) | s->thread));
        else d->zrng_key_64(b, (s->key << 43) | s->thread);
    }
    resetwork(&s->work);
    s->ready = 1;
    return s->status;
}

extern "C" QKStatus zrand_init(ZRAND *s) {
    if (!s) return QK_E_NOMEM;
    if (light(s)) return failstatus(s, ZRNG_ST_CLONE);
    s->check_word = ZRAND_CHECK_WORD;
    s->status = 0;
    if (!s->journal) s->journal = zrng_journal();
    JournalScope js(s);
    s->status = zrand_method(s->requested_method, -1, s);
    const ZRNGDESC *d = s->descriptor;
    const uint64_t f = d->capability_flags;
    // Seed.
    if (std::isnan(s->double_seed)) s->double_seed = 0;
    if (f & (ZRNG_SEED_32 | ZRNG_SEED_64)) {
        if (s->double_seed != 0) s->seed = static_cast<uint64_t>(zrngd2i(d->max_seed, s->double_seed));
        if (s->seed > d->max_seed) {
            // A seed wider than the family: folded as its 64-bit seed slot
            // folds, so that a rewind does not see 0 and take a fresh seed.
            s->seed = static_cast<uint32_t>(s->seed ^ (s->seed >> 32));
        }
        if (s->seed == 0) {
            s->seed = d->word_width > 32 ? zrngi64() : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(zrngi31())));
        } else if (s->double_seed != 0 && s->double_seed != static_cast<double>(s->seed)) {
            zrngmsg(3, ZRNG_MSG_SEEDCHANGED, d->max_seed, s->method_name, s->seed, s->seed, s->double_seed);
        }
    } else if (s->double_seed != 0 || s->seed != 0) {
        keepfirst(s, ZRNG_ST_SEEDIGNORED);
        zrngmsg(3, ZRNG_MSG_SEEDIGN, s->method_name, s->double_seed != 0 ? s->double_seed : static_cast<double>(s->seed));
    }
    // Key.
    if (std::isnan(s->double_key)) s->double_key = 0;
    if (f & (ZRNG_KEY_32 | ZRNG_KEY_64)) {
        // A key given as a number reaches the family as the integer it
        // names, as a seed given as a number does; one outside the family's
        // range (2^64 included, which a 64-bit limit rounds up to) is
        // refused and leaves the stream unkeyed.
        const double dk = s->double_key;
        if (dk < 0 || dk > static_cast<double>(d->max_key) || !(dk < 18446744073709551616.0) || dk != std::floor(dk)) {
            keepfirst(s, ZRNG_ST_BADKEY);
            zrngmsg(4, ZRNG_MSG_DKEYBAD, d->max_key, s->method_name, dk);
        } else {
            if (dk != 0) s->key = static_cast<uint64_t>(dk);
            if (s->key > d->max_key) {
                keepfirst(s, ZRNG_ST_BADKEY);
                zrngmsg(4, ZRNG_MSG_KEYBIG, s->key, d->max_key, s->method_name);
            }
        }
    } else if (s->double_key != 0 || s->key != 0) {
        keepfirst(s, ZRNG_ST_KEYIGNORED);
        zrngmsg(3, ZRNG_MSG_KEYIGN, s->method_name, s->double_key != 0 ? s->double_key : static_cast<double>(s->key));
    }
    // Method note.
    if ((s->stream_flags & ZRAND_F_BYNAME) && !(s->stream_flags & ZRAND_F_NOTED)) {
        s->stream_flags |= ZRAND_F_NOTED;
        const char *text = (f & ZRNG_DESCRIBED) ? d->description : d->name;
        if (s->key) zrngmsg(2, ZRNG_MSG_METHODKEY, text, s->seed, s->seed, s->key, s->key);
        else if (s->seed) zrngmsg(2, ZRNG_MSG_METHODSEED, text, s->seed, s->seed);
        else zrngmsg(2, ZRNG_MSG_METHOD, text);
    }
    zrand_rewind(s);
    s->init_seed = s->seed;
    s->seed_hash = d->word_width <= 32 ? zfmix32(static_cast<uint32_t>(s->seed)) : zfmix64(s->seed);
    return s->status;
}

extern "C" QKStatus zrand_seed(uint64_t seed, ZRAND *s) {
    if (!s) return QK_E_NOMEM;
    if (light(s)) return failstatus(s, ZRNG_ST_CLONE);
    s->seed = seed;
    s->double_seed = s->double_key = 0;
    s->key = 0;
    return zrand_init(s);
}

extern "C" QKStatus zrand_crude(ZRAND *s) {
    if (!s) return QK_E_NOMEM;
    if (light(s)) return failstatus(s, ZRNG_ST_CLONE);
    const QKStatus st = zrand_init(s);
    if (s->descriptor && s->descriptor->zrng_double_crude) s->uniform_source = s->descriptor->zrng_double_crude;
    return st;
}
