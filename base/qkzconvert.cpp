// qkzconvert.cpp - number and text conversions through the en_US number
// object of the kernel's national-language service, and UUID text.
#include <cstring>

#include "base/qkzclient.h"

namespace {

// The number object of the bound kernel's service; null when there is none.
inline QKNumber *enUS() {
    // The handle is read once into a local, so the checks and the call work on the same kernel.
    // The 5 is the length of "en_US". A missing kernel, service or entry gives null, which the
    // callers turn into QK_E_NONLS.
    QKHandle *h = Exported_QKHandle;
    QKNls *nls = h ? h->nls : nullptr;
    return (nls && nls->number) ? nls->number(nls, "en_US", 5) : nullptr;
}

constexpr char32_t kHex[] = U"0123456789ABCDEF";

// Takes both letter cases. Anything else, a terminating NUL included, gives -1, so callers test
// the sign before using the digit.
inline int hexValue(QKChar c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    return -1;
}

// The UUID as the kernel holds it: 32-bit, two 16-bit, eight bytes.
struct Uuid {
    // The members add up to 4 + 2 + 2 + 8 = 16 bytes with no padding, so one memcpy carries a
    // whole UUID in or out.
    uint32_t d1;
    uint16_t d2, d3;
    uint8_t d4[8];
};
static_assert(sizeof(Uuid) == 16);

}  // namespace

extern "C" {

QKStatus qkzs2d(const QKChar *text, size_t len, size_t *end, double *out) {
    QKNumber *n = enUS();
    if (!n) return QK_E_NONLS;
    return n->toDouble(n, out, text, len, end);
}

QKStatus qkzs2l(const QKChar *text, size_t len, int mode, int64_t *out, size_t *end) {
    QKNumber *n = enUS();
    if (!n) return QK_E_NONLS;
    // Mode 0 goes to the base entry with 0 in the place where qkzh2i passes 1; any other mode goes
    // to the plain entry.
    return mode ? n->toLong(n, text, len, out, end) : n->toLongBase(n, text, len, out, 0, end);
}

QKStatus qkzs2i(const QKChar *text, size_t len, int mode, int32_t *out, size_t *end) {
    QKNumber *n = enUS();
    if (!n) return QK_E_NONLS;
    return mode ? n->toInt(n, text, len, out, end) : n->toIntBase(n, text, len, out, 0, end);
}

QKStatus qkzh2i(const QKChar *text, size_t len, int32_t *out, size_t *end) {
    QKNumber *n = enUS();
    if (!n) return QK_E_NONLS;
    return n->toIntBase(n, text, len, out, 1, end);
}

QKStatus qkzi2s(int32_t v, QKChar *buf, size_t room, size_t *written) {
    QKNumber *n = enUS();
    if (!n) return QK_E_NONLS;
    size_t w = 0;
    // The count goes through a local, so `written` may be null. It is stored whatever the status,
    // and stays 0 if the entry never sets it.
    QKStatus st = n->intFormat(n, v, 0x40000, buf, room, &w);
    if (written) *written = w;
    return st;
}

QKStatus qkzi2h(int32_t v, QKChar *buf, size_t room, size_t *written) {
    QKNumber *n = enUS();
    if (!n) return QK_E_NONLS;
    size_t w = 0;
    // Differs from the call in qkzi2s only by the added flag bit 0x80.
    QKStatus st = n->intFormat(n, v, 0x40080, buf, room, &w);
    if (written) *written = w;
    return st;
}

QKStatus qkzl2s(int64_t v, QKChar *buf, size_t room, size_t *written) {
    QKNumber *n = enUS();
    if (!n) return QK_E_NONLS;
    size_t w = 0;
    QKStatus st = n->longFormat(n, v, 0, buf, room, &w);
    if (written) *written = w;
    return st;
}

QKStatus qkzd2s(int digits, QKChar *buf, size_t room, size_t *written, double v) {
    QKNumber *n = enUS();
    if (!n) return QK_E_NONLS;
    size_t w = 0;
    QKStatus st = n->doubleFormat(n, v, digits, buf, room, &w);
    if (written) *written = w;
    return st;
}

// Stores exactly 36 characters, 8+4+4+4+12 digits and four dashes, and no terminator: the caller
// provides the room and ends the string.
QKStatus qkUuidToStr(const void *uuid, QKChar *out) {
    if (!uuid || !out) return QK_E_INVALIDARG;
    Uuid u;
    // Copying into a local lets the caller's bytes have any alignment.
    std::memcpy(&u, uuid, sizeof u);
    auto hex = [&](uint64_t v, int digits) {
        // Takes the highest digit first: 0x1A2B with 4 digits is shifted by 12, 8, 4 and 0 and
        // gives 1A2B.
        for (int i = digits - 1; i >= 0; --i) *out++ = kHex[(v >> (4 * i)) & 0xF];
    };
    hex(u.d1, 8);
    *out++ = '-';
    hex(u.d2, 4);
    *out++ = '-';
    hex(u.d3, 4);
    *out++ = '-';
    hex(u.d4[0], 2);
    hex(u.d4[1], 2);
    *out++ = '-';
    for (int i = 2; i < 8; ++i) hex(u.d4[i], 2);
    return QK_OK;
}

// A bad digit in a number group leaves that number 0; in the byte groups
// the bytes already converted stay.
QKStatus qkStrToUuid(const QKChar *in, void *uuid) {
    if (!in || !uuid) return QK_E_INVALIDARG;
    Uuid u;
    // Starting from the caller's bytes lets the fields after a bad digit keep their old values.
    std::memcpy(&u, uuid, sizeof u);
    auto number = [&](size_t pos, int digits, uint32_t &v) -> bool {
        uint32_t acc = 0;
        for (int i = 0; i < digits; ++i) {
            int h = hexValue(in[pos + i]);
            if (h < 0) return false;
            // Each digit moves the earlier ones up by four bits: "1F" gives 1, then 1 * 16 + 15 =
            // 31.
            acc = acc << 4 | uint32_t(h);
        }
        v = acc;
        return true;
    };
    uint32_t v = 0;
    QKStatus st = QK_OK;
    if (!number(0, 8, v)) { u.d1 = 0; st = QK_E_BADDIGIT; }
    else u.d1 = v;
    if (st == QK_OK) {
        if (!number(9, 4, v)) { u.d2 = 0; st = QK_E_BADDIGIT; }
        else u.d2 = uint16_t(v);
    }
    if (st == QK_OK) {
        if (!number(14, 4, v)) { u.d3 = 0; st = QK_E_BADDIGIT; }
        else u.d3 = uint16_t(v);
    }
    // Bytes: two at 19, six at 24.
    static constexpr size_t kBytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    // The status in the loop condition ends the loop at the first bad pair, and skips it
    // altogether when a number group failed.
    for (int i = 0; i < 8 && st == QK_OK; ++i) {
        if (!number(kBytePos[i], 2, v)) st = QK_E_BADDIGIT;
        else u.d4[i] = uint8_t(v);
    }
    // Written back on failure too, so the caller sees the groups converted before the bad one.
    std::memcpy(uuid, &u, sizeof u);
    return st;
}

}  // extern "C"
