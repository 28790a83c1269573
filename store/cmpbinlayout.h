// cmpbinlayout.h - byte layouts of the binary entry's records, shared by
// the writer (cmpbinout.cpp) and the reader (cmpbinin.cpp).  Numbers are
// little-endian; texts are bytes, NUL-padded where a field is fixed.
#ifndef STORE_CMPBINLAYOUT_H
#define STORE_CMPBINLAYOUT_H

#include <cstdint>
#include <cstring>

namespace cmpbin {

// Record sizes.
constexpr int64_t kFuncNameLen = 90, kFuncNameMax = 64;
constexpr int64_t kSymbolLen = 32;
constexpr int64_t kInfoLen = 16;
constexpr int64_t kEstimateLen = 48;
constexpr int64_t kArrayLen = 72, kArrayOldLen = 48;
constexpr int64_t kMatrixLen = 68;
constexpr int64_t kStmtLen = 96, kStmtOldLen = 40;
constexpr int64_t kDoLen = 24;
constexpr int64_t kOpHeadLen = 40;  // then 4 bytes per operand (the result is in the head)
constexpr int64_t kCharLitHead = 16;
constexpr int64_t kLabelMax = 32, kOldLabelMax = 8;
constexpr int64_t kOpNameLen = 16;
constexpr int kMaxNinit = 65535;

// Symbol descriptor (20): the stored attributes, then this system's own
// members in what older entries left zero (bytes 18-31).
enum SymOff {
    kSymNameLen = 0, kSymSize16 = 2, kSymMaxLag = 4, kSymNinit = 6, kSymKind = 8, kSymType = 9, kSymClass = 10,
    kSymStatus = 11, kSymStatus2 = 12, kSymFlag1 = 14, kSymFlag5 = 18, kSymSubtype = 22, kSymSize = 24
};
// Statement (40): bytes 88-95 carry the statement's value symbol (the
// condition of IF, WHEN, SELECT ...) and the flag bytes the writer keeps.
enum StmtOff {
    kStPos = 0, kStTarget = 4, kStTarget2 = 8, kStKind = 12, kStFlags = 14, kStGenFlags = 15, kStName = 16,
    kStLabel = 24, kStJump = 56, kStValue = 88, kStStruct = 92, kStFlags4 = 93
};
// Operation (60).
enum OpOff {
    kOpPos = 0, kOpName = 4, kOpCode = 20, kOpNargs = 22, kOpShift = 24, kOpFlags = 26, kOpFlags2 = 27,
    kOpCall = 28, kOpExtra = 29, kOpSlots = 36
};

inline void put16(uint8_t *p, int64_t v) {
    const auto u = static_cast<uint16_t>(v);
    std::memcpy(p, &u, 2);
}
inline void put32(uint8_t *p, int64_t v) {
    const auto u = static_cast<uint32_t>(v);
    std::memcpy(p, &u, 4);
}
inline void put64(uint8_t *p, int64_t v) { std::memcpy(p, &v, 8); }
inline void putf(uint8_t *p, double v) { std::memcpy(p, &v, 8); }
inline uint16_t get16(const uint8_t *p) {
    uint16_t u;
    std::memcpy(&u, p, 2);
    return u;
}
inline int32_t get32(const uint8_t *p) {
    int32_t u;
    std::memcpy(&u, p, 4);
    return u;
}
inline int64_t get64(const uint8_t *p) {
    int64_t u;
    std::memcpy(&u, p, 8);
    return u;
}
inline double getf(const uint8_t *p) {
    double u;
    std::memcpy(&u, p, 8);
    return u;
}

}  // namespace cmpbin

#endif
