// A format service of the format extension for tests, with helpers that write
// a number through a format and read a text through an informat.
#ifndef TESTS_UNIT_QKEFMT_FORMAT_FIXTURE_H
#define TESTS_UNIT_QKEFMT_FORMAT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "qkefmt.h"

// Gives a test its own format service and wraps the steps of one format call: find the format by
// name, fill a zeroed work record, run it, and hand back the text, or a status and a number.
// Missing values are NaNs that carry a tag, so they are built and recognised by their bits; an
// ordinary comparison would fail even on equal ones.
inline double missing(uint8_t tag) {
    uint64_t bits = 0xFFFF000000000000ull | (static_cast<uint64_t>(tag) << 40);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Tag 0xFE must give exactly 0xFFFFFE0000000000; a NaN with other bits is not accepted.
inline bool is_missing(double d, uint8_t tag) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return bits == (0xFFFF000000000000ull | (static_cast<uint64_t>(tag) << 40));
}

class Formats : public ::testing::Test {
protected:
    QKEfmtInterface *f = static_cast<QKEfmtInterface *>(qkefmtCreateExtension(nullptr, nullptr));
    // Needs f, so it must stay declared after it: members are initialised in declaration order.
    QKFmtService *svc = f->createService(f, nullptr);
    ~Formats() override {
        f->destroyService(svc);
        f->hdr.destroy(f);
    }
    const QKFormat *load(std::string_view name, int mode = QKFMT_MODE_FORMAT) {
        // Widens byte by byte, which is right for ASCII names.
        std::u32string w(name.begin(), name.end());
        return f->load(svc, w.data(), w.size(), mode, nullptr);
    }
    std::string put(std::string_view name, int width, int dec, double v) {
        const QKFormat *fmt = load(name);
        EXPECT_NE(fmt, nullptr) << name;
        if (!fmt) return "?";
        char out[64];
        QKFmtWork w{};
        w.width = width;
        w.decimals = dec;
        w.value = &v;
        w.valueSize = 8;
        w.out = out;
        w.room = sizeof out;
        EXPECT_EQ(qkfmtRun(fmt, &w, nullptr), 0u);
        return std::string(out, static_cast<size_t>(w.written));
    }
    // The informat's status; the number it read goes to *v.
    QKStatus read(std::string_view name, int width, std::string_view text, double *v) {
        const QKFormat *fmt = load(name, QKFMT_MODE_INFORMAT);
        EXPECT_NE(fmt, nullptr) << name;
        if (!fmt) return QK_E_INVALIDARG;
        QKFmtWork w{};
        w.width = width;
        w.value = text.data();
        w.valueSize = static_cast<int32_t>(text.size());
        // The informat stores its eight bytes straight into *v.
        w.out = reinterpret_cast<char *>(v);
        w.room = 8;
        return qkfmtRun(fmt, &w, nullptr);
    }
};

#endif
