// Properties over many generated inputs: the converters never read or write
// out of bounds (run under the sanitizer build), agree with ICU where the
// replacement rules are the same, and stop cleanly at every output room.
#include <unicode/ustring.h>

#include <random>

#include "base/qkutf8.h"
#include "base/qkwstr.h"
#include "text_env.h"

namespace {

using bt::hex;

struct RandomText : bt::TextTest {
    std::mt19937 rng{12345};
    // Bytes biased toward UTF-8 structure: ASCII, lead bytes of every
    // length, continuation bytes, and the bytes at the edges of the ranges.
    std::string utf8ish(size_t maxLen) {
        static const unsigned char edge[] = {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                             0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF, 0xA0, 0x9F, 0x90, 0x8F};
        std::string s(rng() % (maxLen + 1), '\0');
        for (auto &c : s) {
            switch (rng() % 4) {
            case 0: c = char(0x20 + rng() % 0x5F); break;
            case 1: c = char(0x80 + rng() % 0x40); break;
            case 2: c = char(edge[rng() % sizeof edge]); break;
            default: c = char(rng() % 256);
            }
        }
        return s;
    }
    // Valid UTF-8 of random code points from every plane.
    std::string validUtf8(size_t maxChars) {
        std::string s;
        size_t n = rng() % (maxChars + 1);
        for (size_t i = 0; i < n; ++i) {
            uint32_t cp;
            do {
                switch (rng() % 4) {
                case 0: cp = rng() % 0x80; break;
                case 1: cp = rng() % 0x800; break;
                case 2: cp = rng() % 0x10000; break;
                default: cp = 0x10000 + rng() % 0x100000;
                }
            } while (cp >= 0xD800 && cp <= 0xDFFF);
            unsigned char b[4];
            size_t w;
            UTF32_UTF8(cp, b, 4, &w);
            s.append(reinterpret_cast<char *>(b), w);
        }
        return s;
    }
};

// The service's UTF-8 decoder replaces like ICU (one U+FFFD per maximal
// subpart of an ill-formed sequence).
TEST_F(RandomText, ServiceDecoderMatchesIcu) {
    QKTranscoder *t = nullptr;
    ASSERT_EQ(nls()->openTranscoder(nls(), QK_CEI_UTF8, QK_CEI_QKCHAR, &t), QK_OK);
    for (int iter = 0; iter < 20000; ++iter) {
        std::string in = utf8ish(24);
        std::vector<QKChar> mine(in.size() + 1);
        size_t w = 0;
        QKStatus st = t->convert(t, in.data(), in.size(), mine.data(), mine.size() * 4, &w, nullptr);
        if (st == QK_E_CUTUTF8) continue;  // ICU replaces a cut end; the service stops before it
        UChar u16[64];
        int32_t n16 = 0, subs = 0;
        UErrorCode err = U_ZERO_ERROR;
        u_strFromUTF8WithSub(u16, 64, &n16, in.data(), int32_t(in.size()), 0xFFFD, &subs, &err);
        ASSERT_TRUE(U_SUCCESS(err));
        std::vector<QKChar> icu;
        for (int32_t i = 0; i < n16;) {
            UChar32 c;
            U16_NEXT(u16, i, n16, c);
            icu.push_back(QKChar(c));
        }
        mine.resize(w / 4);
        ASSERT_EQ(mine, icu) << hex(in);
        EXPECT_EQ(st, subs ? QK_E_BADUTF8 : QK_OK) << hex(in);
    }
    t->release(t);
}

TEST_F(RandomText, LibraryReaderCoversInputAndRoundTrips) {
    for (int iter = 0; iter < 20000; ++iter) {
        std::string in = utf8ish(16);
        auto *p = reinterpret_cast<const unsigned char *>(in.data());
        size_t i = 0;
        while (i < in.size()) {
            uint32_t cp;
            size_t used = 0;
            QKStatus st = UTF8_UTF32(p + i, in.size() - i, &cp, &used);
            ASSERT_GE(used, 1u);
            ASSERT_LE(i + used, in.size());
            ASSERT_LE(cp, 0x10FFFFu);
            ASSERT_FALSE(cp >= 0xD800 && cp <= 0xDFFF);
            if (st == QK_OK) {
                unsigned char b[4];
                size_t w;
                ASSERT_EQ(UTF32_UTF8(cp, b, 4, &w), QK_OK);
                ASSERT_EQ(std::string(reinterpret_cast<char *>(b), w), in.substr(i, used)) << hex(in);
                int pos;
                EXPECT_EQ(isLegalUTF8(p + i, int(used), &pos), 1) << hex(in);
            } else {
                ASSERT_EQ(cp, 0xFFFDu);
                ASSERT_TRUE(st == QK_E_BADUTF8 || st == QK_E_CUTUTF8);
                if (st == QK_E_CUTUTF8) ASSERT_EQ(i + used, in.size());
            }
            i += used;
        }
        // The size routines stay inside the text.
        EXPECT_LE(UTF8_BLENB(in.data(), int64_t(in.size())), int64_t(in.size()));
        EXPECT_LE(qkzsu8NumChars(in.data(), int64_t(in.size())), int64_t(in.size()));
        EXPECT_LE(qkzsu8StripBlanks(in.data(), int64_t(in.size()), 1), int64_t(in.size()));
    }
}

TEST_F(RandomText, CesuRoundTripAndSanitising) {
    for (int iter = 0; iter < 5000; ++iter) {
        std::string valid = validUtf8(12);
        std::string cesu(valid.size() * 2 + 8, '\0'), back(valid.size() + 8, '\0');
        size_t cn = 0, bn = 0;
        ASSERT_EQ(qkzsu8Encode(valid.data(), valid.size(), cesu.data(), cesu.size(), &cn, 1), QK_OK);
        ASSERT_EQ(qkzsu8Decode(cesu.data(), cn, back.data(), back.size(), &bn, 1), QK_OK);
        ASSERT_EQ(hex(back.substr(0, bn)), hex(valid));

        // Anything encodes to well-formed CESU-8 that decodes to valid UTF-8.
        std::string junk = utf8ish(20);
        std::string e(junk.size() * 3 + 8, '\0'), d(junk.size() * 3 + 8, '\0');
        size_t en = 0, dn = 0;
        QKStatus st = qkzsu8Encode(junk.data(), junk.size(), e.data(), e.size(), &en, 0);
        ASSERT_TRUE(st == QK_OK || st == QK_E_BADUTF8) << hex(junk);
        st = qkzsu8Decode(e.data(), en, d.data(), d.size(), &dn, 0);
        ASSERT_TRUE(st == QK_OK || st == QK_E_BADUTF8) << hex(junk);
        UErrorCode err = U_ZERO_ERROR;
        int32_t n16 = 0;
        u_strFromUTF8(nullptr, 0, &n16, d.data(), int32_t(dn), &err);
        EXPECT_NE(err, U_INVALID_CHAR_FOUND) << hex(junk);
        // Random input to the decoder never breaks it either.
        st = qkzsu8Decode(junk.data(), junk.size(), d.data(), d.size(), &dn, iter & 1);
        ASSERT_TRUE(st == QK_OK || st == QK_E_BADUTF8) << hex(junk);
    }
}

// At every output room a conversion writes a prefix of the full output and
// reports the room only when it ran out.
TEST_F(RandomText, EveryRoomGivesAPrefix) {
    QKTranscoder *t = nullptr;
    ASSERT_EQ(nls()->openTranscoder(nls(), QK_CEI_UTF8, QK_CEI_UTF16BE, &t), QK_OK);
    for (int iter = 0; iter < 300; ++iter) {
        std::string in = validUtf8(8);
        std::string full(in.size() * 2 + 8, '\0');
        size_t fw = 0;
        ASSERT_EQ(t->convert(t, in.data(), in.size(), full.data(), full.size(), &fw, nullptr), QK_OK);
        for (size_t room = 0; room <= fw; ++room) {
            std::string out(room, '\0');
            size_t w = 99;
            QKStatus st = t->convert(t, in.data(), in.size(), out.data(), room, &w, nullptr);
            ASSERT_LE(w, room);
            ASSERT_EQ(st, room == fw ? QK_OK : QK_E_ROOM);
            ASSERT_EQ(out.substr(0, w), full.substr(0, w));
        }
        // The library driver from UTF-32 to UTF-8 does the same.
        std::vector<unsigned char> u32(in.size() * 4 + 4);
        size_t n32 = 0;
        ASSERT_EQ(ConvertToUTF32(reinterpret_cast<const unsigned char *>(in.data()), in.size(), u32.data(),
                                 u32.size(), &n32, UTF8_UTF32, COPY_UTF32_SWAP),
                  QK_OK);
        for (size_t room = 0; room <= in.size(); ++room) {
            std::string out(room, '\0');
            size_t w = 99;
            QKStatus st = ConvertFromUTF32(u32.data(), n32, reinterpret_cast<unsigned char *>(out.data()), room,
                                           &w, UTF32_UTF8, Byte2DWord);
            ASSERT_LE(w, room);
            ASSERT_EQ(st, room == in.size() ? QK_OK : QK_E_ROOM);
            ASSERT_EQ(out.substr(0, w), in.substr(0, w));
        }
    }
    t->release(t);
}

// Comparisons are antisymmetric, and the UTF-8 and wide forms agree on
// ASCII text.
TEST_F(RandomText, ComparisonsAreConsistent) {
    const char alphabet[] = "aAbB  zZ";
    for (int iter = 0; iter < 20000; ++iter) {
        std::string a, b;
        for (size_t n = rng() % 6; n; --n) a += alphabet[rng() % 8];
        for (size_t n = rng() % 6; n; --n) b += alphabet[rng() % 8];
        int r = qkzsu8NormCompareText(a.data(), int64_t(a.size()), b.data(), int64_t(b.size()), 0);
        int s = qkzsu8NormCompareText(b.data(), int64_t(b.size()), a.data(), int64_t(a.size()), 0);
        ASSERT_EQ(r, -s) << a << "|" << b;
        std::u32string wa(a.begin(), a.end()), wb(b.begin(), b.end());
        ASSERT_EQ(qkzsncmp(wa.data(), int64_t(wa.size()), wb.data(), int64_t(wb.size())), r) << a << "|" << b;
        ASSERT_EQ(qkzsu8NormEqual(a.data(), int64_t(a.size()), b.data(), int64_t(b.size())),
                  qkzsCompareNorm(wa.data(), int64_t(wa.size()), wb.data(), int64_t(wb.size())))
            << a << "|" << b;
    }
}

}  // namespace
