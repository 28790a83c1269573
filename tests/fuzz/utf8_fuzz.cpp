// utf8_fuzz.cpp - fuzz target of the text layer: any bytes go through the
// UTF-8 library, CESU-8 both ways, the one-character converters and their
// drivers, the service's transcoders and normaliser, with every output room
// the first byte chooses; nothing may crash, read or write out of bounds, or
// claim more output than its room.
//
// Input: byte 0 is the output room (0-255) and the CESU flags (low 3 bits);
// the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/client/qkclient.h"
#include "base/qkutf8.h"
#include "base/qkwstr.h"
#include "qkhost.h"

namespace {

struct Session {
    QKHandle *h;
    std::vector<QKTranscoder *> from, to;
    Session() {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = [](void *, const char *, size_t) {};
        h = qkHostStart(&cfg);
        qkextent(h);
        for (int32_t cei : {QK_CEI_UTF8, QK_CEI_LATIN1, QK_CEI_WLATIN1, QK_CEI_ASCII, QK_CEI_UTF16LE,
                            QK_CEI_UTF16BE, QK_CEI_UTF32BE, QK_CEI_QKCHAR}) {
            QKTranscoder *a = nullptr, *b = nullptr;
            if (h->nls->openTranscoder(h->nls, cei, QK_CEI_UTF8, &a) || h->nls->openTranscoder(h->nls, QK_CEI_UTF8, cei, &b))
                std::abort();
            from.push_back(a);
            to.push_back(b);
        }
    }
    ~Session() {
        for (auto *t : from) t->release(t);
        for (auto *t : to) t->release(t);
        qkHostStop(h);
    }
};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Session s;
    if (size < 1) return 0;
    size_t room = data[0];
    uint32_t flags = data[0] & 7;
    const char *text = reinterpret_cast<const char *>(data + 1);
    const auto *u = data + 1;
    size_t len = size - 1;
    // Exact-size heap copies so that the sanitizer sees every overrun.
    std::vector<char> in(text, text + len);
    std::vector<char> out(room ? room : 1);
    size_t w = 0;

    check(qkzsu8Encode(in.data(), len, out.data(), room, &w, flags) == 0 || w <= room);
    check(w <= room);
    qkzsu8Decode(in.data(), len, out.data(), room, &w, flags);
    check(w <= room);
    check(qkzsu8Copy(in.data(), int64_t(len), out.data(), int64_t(room)) <= int64_t(room));
    check(UTF8_BLENB(in.data(), int64_t(len)) <= int64_t(len));
    qkzsu8NumChars(in.data(), int64_t(len));
    qkzsu8StripBlanks(in.data(), int64_t(len), flags);
    size_t half = len / 2;
    qkzsu8NormCompareText(in.data(), int64_t(half), in.data() + half, int64_t(len - half), 0);
    qkzsu8NormEqualText(in.data(), int64_t(half), in.data() + half, int64_t(len - half), 0);
    qkzsu8ICUNormalize(flags & 3, in.data(), len, out.data(), room, &w, 0);
    check(w <= room);

    std::vector<unsigned char> o(room ? room : 1);
    QKUtfReader readers[] = {UTF8_UTF32, UTF16_UTF32, UTF16_UTF32_SWAP, COPY_UTF32b, Byte2DWord};
    QKUtfWriter writers[] = {COPY_UTF32, COPY_UTF32_SWAP, UTF32_UTF8, UTF32_UTF16s};
    const auto *ub = reinterpret_cast<const unsigned char *>(in.data());
    ConvertToUTF32(ub, len, o.data(), room, &w, readers[flags % 5], writers[flags % 2]);
    check(w <= room);
    ConvertFromUTF32(ub, len, o.data(), room, &w, writers[flags % 4], readers[3 + flags % 2]);
    check(w <= room);
    (void)u;

    for (size_t i = 0; i < s.from.size(); ++i) {
        QKTranscoder *t = (flags & 4) ? s.to[i] : s.from[i];
        t->convert(t, in.data(), len, out.data(), room, &w, nullptr);
        check(w <= room);
        size_t need = 0;
        t->measure(t, in.data(), len, &need);
    }
    return 0;
}
