// codec.cpp - the text codec of the host vector (437/4): a versioned,
// length-checked base64 form of a text (include/qkcodec.h).  It encodes,
// it does not encrypt.
#include <cstring>

#include "kernel/proc/proc.h"
#include "qkcodec.h"

namespace {

// A text enters through qkTextCodec, which checks the arguments and passes it to encode or decode
// by direction. Both work on the same form: a four-character header, holding the version mark and
// the length modulo kLengthModulus as three base64 digits, then padded base64. No state is kept
// between calls; *outLen brings in the room and takes back the length.
constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kVersionMark = '1';
// 2^18 is 64^3, so a remainder exactly fills the three header digits.
constexpr int64_t kLengthModulus = 1 << 18;

// The value of a base64 digit, or -1.
int digitValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

QKStatus encode(const unsigned char *in, int64_t n, char *out, int64_t *outLen) {
    const int64_t need = QKCODEC_ENCODED_LEN(n);
    // Checked before the first write, so a null out with *outLen 0 can be used to ask for the
    // size.
    if (*outLen < need) {
        *outLen = need;
        return QK_E_ROOM;
    }
    const int64_t mark = n % kLengthModulus;
    char *p = out;
    *p++ = kVersionMark;
    *p++ = kDigits[(mark >> 12) & 63];
    *p++ = kDigits[(mark >> 6) & 63];
    *p++ = kDigits[mark & 63];
    int64_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        *p++ = kDigits[v >> 18];
        *p++ = kDigits[(v >> 12) & 63];
        *p++ = kDigits[(v >> 6) & 63];
        *p++ = kDigits[v & 63];
    }
    // One or two bytes are left over. The single byte 'A' (0x41) gives v = 0x410000, digits 16 and
    // 16, so the whole result is "1AABQQ==".
    if (i < n) {
        uint32_t v = uint32_t(in[i]) << 16;
        if (i + 1 < n) v |= uint32_t(in[i + 1]) << 8;
        *p++ = kDigits[v >> 18];
        *p++ = kDigits[(v >> 12) & 63];
        *p++ = i + 1 < n ? kDigits[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
    *outLen = p - out;
    return QK_OK;
}

QKStatus decode(const unsigned char *in, int64_t g, unsigned char *out, int64_t *outLen) {
    if (g < 4 || g % 4 != 0 || in[0] != kVersionMark) return QKCODEC_E_FORM;
    int64_t mark = 0;
    for (int k = 1; k < 4; k++) {
        const int d = digitValue(in[k]);
        if (d < 0) return QKCODEC_E_FORM;
        mark = mark * 64 + d;
    }
    // Padding counts only when a body follows the header. For "1AABQQ==", g is 8 and pad is 2, so
    // n = 3 * 1 - 2 = 1, matching the mark.
    int64_t pad = 0;
    if (g > 4 && in[g - 1] == '=') pad = in[g - 2] == '=' ? 2 : 1;
    const int64_t n = 3 * ((g - 4) / 4) - pad;
    if (n % kLengthModulus != mark) return QKCODEC_E_FORM;
    // Body digits are read only after this, so QK_E_ROOM says nothing about their validity. A
    // later QKCODEC_E_FORM can leave earlier groups in out, with *outLen unchanged.
    if (*outLen < n) {
        *outLen = n;
        return QK_E_ROOM;
    }
    int64_t o = 0;
    for (int64_t i = 4; i < g; i += 4) {
        const bool last = i + 4 == g;
        int v[4];
        for (int k = 0; k < 4; k++) {
            // Only the last pad places of the final group may hold '='; anywhere else digitValue
            // returns -1 and the text is refused.
            const bool padded = last && k >= 4 - pad;
            v[k] = padded ? (in[i + k] == '=' ? 0 : -1) : digitValue(in[i + k]);
            if (v[k] < 0) return QKCODEC_E_FORM;
        }
        const uint32_t w = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        // Bits under the padding must be zero: one text, one encoding.
        if (last && ((pad == 1 && (w & 0xFF)) || (pad == 2 && (w & 0xFFFF)))) return QKCODEC_E_FORM;
        out[o++] = static_cast<unsigned char>(w >> 16);
        if (!last || pad < 2) out[o++] = static_cast<unsigned char>(w >> 8);
        if (!last || pad < 1) out[o++] = static_cast<unsigned char>(w);
    }
    *outLen = o;
    return QK_OK;
}

}  // namespace

extern "C" QKStatus qkTextCodec(const uint32_t *word1, const uint32_t *word2, const void *in, int64_t inLen,
                                int32_t direction, void *out, int64_t *outLen) {
    // A null in is accepted only with zero length, a null out only with zero room.
    if (!word1 || !word2 || *word1 != QKCODEC_VERSION || *word2 != 0 || !outLen || *outLen < 0 || inLen < 0 ||
        (!in && inLen) || (!out && *outLen))
        return QK_E_INVALIDARG;
    const auto *src = static_cast<const unsigned char *>(in);
    if (direction == QKCODEC_ENCODE) return encode(src, inLen, static_cast<char *>(out), outLen);
    if (direction == QKCODEC_DECODE) return decode(src, inLen, static_cast<unsigned char *>(out), outLen);
    return QK_E_INVALIDARG;
}

namespace qkk {

const std::vector<SlotEntry> &procCodecEntries() {
    // Built on the first call; the returned reference stays valid afterwards.
    static const std::vector<SlotEntry> entries{slot(437, 4, qkTextCodec)};
    return entries;
}

}  // namespace qkk
