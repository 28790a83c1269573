// edcmvalue.cpp - doubles in SQLite, bit for bit.
//
// SQLite stores a NaN as NULL in a REAL column.  The ordinary missing value
// "." is stored as NULL, what every other tool reads as missing (sqlite3's
// avg() and count() skip it); the 27 special missing values (NaNs whose
// payload codes ._ .A-.Z) are stored as their texts, which a user of the
// sqlite3 tool can read; any other NaN goes in as an 8-byte BLOB of its
// bits, most significant byte first.  A negative zero is stored as the REAL
// 0 that other tools read and compare (its sign is not worth a column they
// cannot use); a BLOB of its bits that earlier builds wrote still reads as
// -0.0.  The column's REAL affinity leaves both alone: "._" and ".A" do
// not look like numbers, and a BLOB is never converted.  The text "." that
// earlier builds wrote for the ordinary missing value still reads as it.
// An infinity (a REAL or a BLOB of its bits that another program stored)
// is no value of the language and reads as no number.
#include "kernel/ext/qkedcm/edcmvalue.h"

#include <cmath>
#include <cstring>

namespace qkedcm {

namespace {

// ._ is the highest code, . the next, then .A down to .Z, one step of the
// payload each.
constexpr uint64_t kUnderscoreBits = 0xFFFFFF0000000000ull;
constexpr uint64_t kStep = 0x0000010000000000ull;
constexpr int kMissingCount = 28;

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double ofBits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The index (0 ._, 1 ., 2-27 .A-.Z) of a missing value's bits, or -1.
int missingIndex(uint64_t b) {
    if (b > kUnderscoreBits || (b & (kStep - 1)) != 0) return -1;
    uint64_t k = (kUnderscoreBits - b) / kStep;
    return k < kMissingCount ? static_cast<int>(k) : -1;
}

// "._", "." or ".A"-".Z" into text (3 bytes room); its length.
int missingText(int index, char *text) {
    text[0] = '.';
    if (index == 1) return 1;
    text[1] = index == 0 ? '_' : static_cast<char>('A' + index - 2);
    return 2;
}

} // namespace

int bindDouble(sqlite3_stmt *st, int i, double v) {
    if (v == 0.0) return sqlite3_bind_double(st, i, 0.0);
    if (!std::isnan(v)) return sqlite3_bind_double(st, i, v);
    uint64_t b = bitsOf(v);
    if (b == kMissingBits) return sqlite3_bind_null(st, i);
    int index = missingIndex(b);
    if (index >= 0) {
        char text[3];
        int n = missingText(index, text);
        return sqlite3_bind_text(st, i, text, n, SQLITE_TRANSIENT);
    }
    unsigned char bytes[8];
    for (int k = 0; k < 8; k++) bytes[k] = static_cast<unsigned char>(b >> (56 - 8 * k));
    return sqlite3_bind_blob(st, i, bytes, 8, SQLITE_TRANSIENT);
}

bool valueDouble(sqlite3_value *v, double *out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_FLOAT:
        // Numbers have no infinities: one another program stored is no
        // number of the language, and is refused as a text would be.
        *out = sqlite3_value_double(v);
        return std::isfinite(*out);
    case SQLITE_INTEGER:
        *out = static_cast<double>(sqlite3_value_int64(v));
        return true;
    case SQLITE_NULL:
        *out = ofBits(kMissingBits);
        return true;
    case SQLITE_TEXT: {
        const char *t = reinterpret_cast<const char *>(sqlite3_value_text(v));
        int n = sqlite3_value_bytes(v);
        if (!t || n < 1 || n > 2 || t[0] != '.') return false;
        if (n == 1) {
            *out = ofBits(kMissingBits);
            return true;
        }
        int index = t[1] == '_' ? 0 : (t[1] >= 'A' && t[1] <= 'Z') ? t[1] - 'A' + 2 : -1;
        if (index < 0) return false;
        *out = ofBits(kUnderscoreBits - static_cast<uint64_t>(index) * kStep);
        return true;
    }
    case SQLITE_BLOB: {
        if (sqlite3_value_bytes(v) != 8) return false;
        const unsigned char *p = static_cast<const unsigned char *>(sqlite3_value_blob(v));
        if (!p) return false;
        uint64_t b = 0;
        for (int k = 0; k < 8; k++) b = (b << 8) | p[k];
        *out = ofBits(b);
        return !std::isinf(*out);
    }
    default:
        return false;
    }
}

bool columnDouble(sqlite3_stmt *st, int i, double *out) {
    sqlite3_value *v = sqlite3_column_value(st, i);
    return v && valueDouble(v, out);
}

} // namespace qkedcm
