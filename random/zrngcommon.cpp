// The rules every generator family shares that are not templates: the
// state from bytes, the state dumps, the blob-size report and the common
// filler steps.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "random/zrngrules.h"

namespace zrng {

namespace {

// Builds generator state from a caller's bytes, prints state words to the calling thread's
// journal, and fills the descriptor fields that come straight from a FamilyInfo. state_from_bytes
// does the expansion; state_from_bytes_nz runs it on a scratch copy and commits only a state that
// is not all zero. fill_common clears the whole descriptor first, so anything a filler sets itself
// must be set after that call.
size_t wlen(const QKChar *s) { return std::char_traits<char32_t>::length(reinterpret_cast<const char32_t *>(s)); }

}  // namespace

// The result tells how the state was made: 0 nothing taken, 1 only the leading bytes replaced, 2
// filled from the first S bytes, 3 input repeated, 4 expanded by hashing. Option bit 2 is tested
// before bit 1 and so wins when both are set.
int state_from_bytes(void *state, uint64_t S, const void *bytes, int32_t len, uint32_t options) {
    if (len <= 0 || !bytes) return 0;
    auto *st = static_cast<unsigned char *>(state);
    const auto *b = static_cast<const unsigned char *>(bytes);
    const uint64_t L = static_cast<uint64_t>(len);
    if (L >= S) {
        std::memcpy(st, b, S);
        return 2;
    }
    if (options & 2u) {
        // The last copy is cut to what is left: S = 20 and L = 8 copy 8, 8 and 4 bytes.
        for (uint64_t off = 0; off < S; off += L) std::memcpy(st + off, b, std::min(L, S - off));
        return 3;
    }
    std::memcpy(st, b, L);
    if (options & 1u) return 1;
    const uint64_t first = std::min<uint64_t>(S, 8);
    // A first word given only in part is completed with zeros, otherwise the expansion would
    // depend on what the state held before.
    if (L < first) std::memset(st + L, 0, first - L);
    const uint64_t W = S / 8;
    uint64_t k = L / 8;
    if (k == 0) k = 1;
    // Each new word is the hash of the word k places earlier. With L = 16 and S = 40, k is 2: word
    // 2 comes from word 0, word 3 from word 1, word 4 from word 2. Zero words yield zero words,
    // since zfmix64(0) is 0.
    for (uint64_t i = k; i < W; i++) {
        uint64_t w;
        std::memcpy(&w, st + 8 * (i - k), 8);
        w = zfmix64(w);
        std::memcpy(st + 8 * i, &w, 8);
    }
    return 4;
}

int state_from_bytes_nz(void *state, uint64_t S, const void *bytes, int32_t len, uint32_t options) {
    unsigned char tmp[2504];
    if (S > sizeof tmp) return -1;
    // The scratch copy starts from the current state because option bit 1 keeps the bytes beyond
    // the input, and the zero test must see them. On any result of 0 or less the caller's state is
    // unchanged.
    std::memcpy(tmp, state, S);
    const int r = state_from_bytes(tmp, S, bytes, len, options);
    if (r <= 0) return r;
    bool zero = true;
    for (uint64_t i = 0; i < S && zero; i++) zero = tmp[i] == 0;
    if (zero) return -1;
    std::memcpy(state, tmp, S);
    return r;
}

void dump_blob(const void *blob, uint64_t blobsize, int width, int32_t n) {
    QKJournal *j = zrng_journal();
    if (!j || !blob) return;
    const uint64_t N = blobsize / (width == 32 ? 4 : 8);
    const uint64_t k = n <= 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(n), N);
    const auto *b = static_cast<const unsigned char *>(blob);
    auto word = [&](uint64_t i) -> uint64_t {
        if (width == 32) {
            uint32_t w;
            std::memcpy(&w, b + 4 * i, 4);
            return w;
        }
        uint64_t w;
        std::memcpy(&w, b + 8 * i, 8);
        return w;
    };
    const QKChar *f32[4] = {U"   %3i: %8x", U"   %3i: %8x  %3i: %8x", U"   %3i: %8x  %3i: %8x  %3i: %8x",
                            U"   %3i: %8x  %3i: %8x  %3i: %8x  %3i: %8x"};
    const QKChar *f64[4] = {U"   %3i: %16llx", U"   %3i: %16llx  %3i: %16llx", U"   %3i: %16llx  %3i: %16llx  %3i: %16llx",
                            U"   %3i: %16llx  %3i: %16llx  %3i: %16llx  %3i: %16llx"};
    for (uint64_t i = 0; i < k; i += 4) {
        const uint64_t m = std::min<uint64_t>(4, k - i);
        const QKChar *f = (width == 32 ? f32 : f64)[m - 1];
        auto ix = [&](uint64_t q) { return static_cast<int>(i + q); };
        // All four pairs are passed on every row, and the format chosen by m prints only the first
        // m. Places past the end give 0 instead of reading beyond the blob: with k = 6 the second
        // row has m = 2.
        auto w = [&](uint64_t q) { return q < m ? word(i + q) : 0; };
        if (width == 32)
            qklMessageToJnl(j, 0, f, wlen(f), ix(0), static_cast<unsigned>(w(0)), ix(1), static_cast<unsigned>(w(1)), ix(2),
                            static_cast<unsigned>(w(2)), ix(3), static_cast<unsigned>(w(3)));
        else
            qklMessageToJnl(j, 0, f, wlen(f), ix(0), w(0), ix(1), w(1), ix(2), w(2), ix(3), w(3));
    }
    static constexpr QKChar kOmitted[] = U"        Further elements omitted.";
    if (k < N) qklMessageToJnl(j, 0, kOmitted, wlen(kOmitted));
}

uint64_t blob_size(const char *name, uint64_t size) {
    zrngmsg(1, ZRNG_MSG_BLOBSIZE, name, size);
    return size;
}

void fill_common(ZRNGDESC *d, const FamilyInfo &f) {
    std::memset(d, 0, sizeof *d);
    d->name_size = 16;
    d->description_size = 64;
    d->capability_flags |= f.flags;
    // Stopping at 15 characters leaves the zero from the memset as terminator of the 16-byte name.
    const size_t n = std::min<size_t>(std::strlen(f.name), 15);
    for (size_t i = 0; i < n; i++) {
        d->name[i] = f.name[i];
        d->wide_name[i] = static_cast<unsigned char>(f.name[i]);
    }
    if (f.description) std::strncpy(d->description, f.description, 63);
    zrngmsg(1, ZRNG_MSG_FILLED, f.description ? d->description : d->name);
    d->state_size = f.state_size;
    d->state_bits = f.state_bits;
    d->word_width = f.word_width;
    d->max_seed = f.max_seed;
    d->max_key = f.max_key;
}

}  // namespace zrng
