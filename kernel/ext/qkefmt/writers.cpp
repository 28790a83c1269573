// Format routines: numbers and character values as text, and the table of
// every writer.
#include "kernel/ext/qkefmt/qkefmt_impl.h"

#include <cmath>
#include <cstring>
#include <string>

#include "kernel/ext/qkefmt/decimal.h"

namespace qkefmt {

QKStatus emit_right(QKFmtWork *w, const std::string &text) {
    int width = w->width > 0 ? w->width : static_cast<int>(text.size());
    if (w->room < width || !w->out) {
        w->written = 0;
        return QK_E_ROOM;
    }
    if (static_cast<int>(text.size()) > width) {
        std::memset(w->out, '*', static_cast<size_t>(width));
    } else {
        size_t pad = static_cast<size_t>(width) - text.size();
        std::memset(w->out, ' ', pad);
        std::memcpy(w->out + pad, text.data(), text.size());
    }
    w->written = width;
    return QK_OK;
}

QKStatus emit_asterisks(QKFmtWork *w, int width) {
    // One more than the record's width: emit_right turns it into asterisks.
    return emit_right(w, std::string(static_cast<size_t>(w->width > 0 ? w->width + 1 : width), '*'));
}

bool read_number(const QKFmtWork *w, double *v) {
    if (!w->value || w->valueSize != 8) return false;
    std::memcpy(v, w->value, 8);
    return true;
}

std::string missing_text(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    unsigned tag = static_cast<unsigned>((bits >> 40) & 0xFF);
    if ((bits >> 48) == 0xFFFF && (bits & 0xFFFFFFFFFFull) == 0) {
        if (tag == 0xFF) return "_";
        if (tag <= 0xFD && tag >= 0xE4) return std::string(1, static_cast<char>('A' + (0xFD - tag)));
    }
    return ".";
}

// BEST: the most precise text that fits width, fixed when it shows as much as
// scientific notation, otherwise scientific; "" when nothing fits.
std::string best_text(double v, int width) {
    Decimal d = decimal_of(v);
    if (d.is_zero()) return "0";
    const int sign = d.negative ? 1 : 0;
    const int intlen = d.exp10 >= 0 ? d.exp10 + 1 : 1;
    std::string fixed;
    if (intlen + sign <= width) {
        int dec = width - sign - intlen - 1;
        if (dec < 0) dec = 0;
        fixed = fixed_text(d, dec);
        // Drop trailing zeros of the fraction, and the point itself.
        if (fixed.find('.') != std::string::npos) {
            while (fixed.back() == '0') fixed.pop_back();
            if (fixed.back() == '.') fixed.pop_back();
        }
        if (fixed == "-0") fixed = "0";
        if (static_cast<int>(fixed.size()) > width) fixed.clear();
    }
    std::string sci;
    for (int mdec = width; mdec >= 0 && sci.empty(); --mdec) {
        std::string t = sci_text(d, mdec, false, 1);
        // Strip trailing zeros of the mantissa.
        size_t e = t.find('E');
        std::string mant = t.substr(0, e), exp = t.substr(e);
        if (mant.find('.') != std::string::npos) {
            while (mant.back() == '0') mant.pop_back();
            if (mant.back() == '.') mant.pop_back();
        }
        t = mant + exp;
        if (static_cast<int>(t.size()) <= width) sci = t;
    }
    if (fixed.empty()) return sci;
    if (sci.empty()) return fixed;
    int fs = significant_digits(fixed), ss = significant_digits(sci.substr(0, sci.find('E')));
    // A fixed text that rounds a nonzero value to zero shows nothing of it.
    return (fs >= ss && fs > 0) ? fixed : sci;
}

namespace {

QKStatus run_best(const QKFormat *, QKFmtWork *w, QKJournal *) {
    double v;
    if (!read_number(w, &v)) return QK_E_INVALIDARG;
    if (std::isnan(v)) return emit_right(w, missing_text(v));
    if (std::isinf(v)) return emit_right(w, std::string(w->width > 0 ? w->width + 1 : 2, '*'));
    std::string t = best_text(v, w->width > 0 ? w->width : 12);
    if (t.empty()) t.assign(static_cast<size_t>(w->width) + 1, '*');
    return emit_right(w, t);
}

// Fixed-point family: F (w.d), COMMA, DOLLAR, Z, PERCENT.
enum class Fixed { Plain, Comma, Dollar, Zero, Percent };

std::string fixed_family_text(double v, int width, int dec, Fixed kind) {
    if (kind == Fixed::Percent) v *= 100;
    Decimal d = decimal_of(v);
    std::string t = fixed_text(d, dec, kind == Fixed::Comma || kind == Fixed::Dollar);
    bool neg = !t.empty() && t[0] == '-';
    std::string body = neg ? t.substr(1) : t;
    switch (kind) {
    case Fixed::Plain:
    case Fixed::Comma:
        return t;
    case Fixed::Dollar:
        return (neg ? "-$" : "$") + body;
    case Fixed::Percent:
        return neg ? "(" + body + "%)" : body + "%";
    case Fixed::Zero: {
        int pad = width - static_cast<int>(t.size());
        return (neg ? "-" : "") + std::string(pad > 0 ? static_cast<size_t>(pad) : 0, '0') + body;
    }
    }
    return t;
}

template <Fixed kind>
QKStatus run_fixed(const QKFormat *, QKFmtWork *w, QKJournal *) {
    double v;
    if (!read_number(w, &v)) return QK_E_INVALIDARG;
    if (std::isnan(v)) return emit_right(w, missing_text(v));
    int width = w->width > 0 ? w->width : 12;
    if (std::isinf(v)) return emit_right(w, std::string(static_cast<size_t>(width) + 1, '*'));
    std::string t = fixed_family_text(v, width, w->decimals > 0 ? w->decimals : 0, kind);
    if (static_cast<int>(t.size()) > width) {
        // Too wide: the shorter BEST form of the same width, else asterisks.
        t = best_text(kind == Fixed::Percent ? v * 100 : v, width);
        if (kind == Fixed::Percent && !t.empty() && static_cast<int>(t.size()) < width) t += "%";
        if (t.empty() || static_cast<int>(t.size()) > width) t.assign(static_cast<size_t>(width) + 1, '*');
    }
    return emit_right(w, t);
}

QKStatus run_e(const QKFormat *, QKFmtWork *w, QKJournal *) {
    double v;
    if (!read_number(w, &v)) return QK_E_INVALIDARG;
    if (std::isnan(v)) return emit_right(w, missing_text(v));
    int width = w->width > 0 ? w->width : 12;
    if (std::isinf(v)) return emit_right(w, std::string(static_cast<size_t>(width) + 1, '*'));
    Decimal d = decimal_of(v);
    int expd = (!d.is_zero() && std::abs(d.exp10) >= 100) ? 3 : 2;
    // One place for the sign, "d.", "E+dd".
    int mdec = width - 1 - 2 - (2 + expd);
    std::string t = sci_text(d, mdec > 0 ? mdec : 0, true, 2);
    return emit_right(w, t);
}

// Character formats: the value's bytes, left-aligned and padded to the width,
// never cut inside a UTF-8 character.
QKStatus run_char(const QKFormat *, QKFmtWork *w, QKJournal *) {
    if (!w->value && w->valueSize > 0) return QK_E_INVALIDARG;
    int len = w->valueSize > 0 ? w->valueSize : 0;
    int width = w->width >= 0 ? w->width : len;
    if (!w->out || w->room < width) {
        w->written = 0;
        return QK_E_ROOM;
    }
    const auto *src = static_cast<const unsigned char *>(w->value);
    int take = len < width ? len : width;
    // Back off over continuation bytes so a character is never split.
    if (take < len) {
        while (take > 0 && (src[take] & 0xC0) == 0x80) --take;
    }
    if (take > 0) std::memcpy(w->out, src, static_cast<size_t>(take));
    std::memset(w->out + take, ' ', static_cast<size_t>(width - take));
    w->written = width;
    return QK_OK;
}

}  // namespace

const FormatDef kWriters[] = {
    // name, routine, min, max, default width, min, max, default decimals, flags
    {"BEST", run_best, 1, 32, 12, 0, 0, 0, 0},
    {"F", run_fixed<Fixed::Plain>, 1, 32, 12, 0, 31, 0, 0},
    {"E", run_e, 7, 32, 12, 0, 0, 0, 0},
    {"COMMA", run_fixed<Fixed::Comma>, 1, 32, 6, 0, 31, 0, 0},
    {"DOLLAR", run_fixed<Fixed::Dollar>, 2, 32, 6, 0, 31, 0, 0},
    {"Z", run_fixed<Fixed::Zero>, 1, 32, 1, 0, 31, 0, 0},
    {"PERCENT", run_fixed<Fixed::Percent>, 4, 32, 6, 0, 31, 0, 0},
    {"DATE", run_date, 5, 11, 7, 0, 0, 0, 0},
    {"DDMMYY", run_ddmmyy, 2, 10, 8, 0, 0, 0, 0},
    {"MMDDYY", run_mmddyy, 2, 10, 8, 0, 0, 0, 0},
    {"YYMMDD", run_yymmdd, 2, 10, 8, 0, 0, 0, 0},
    {"TIME", run_time, 2, 20, 8, 0, 6, 0, 0},
    {"DATETIME", run_datetime, 7, 40, 16, 0, 6, 0, 0},
    {"$", run_char, 1, 32767, 8, 0, 0, 0, QKFMT_CHARACTER},
    {"$F", run_char, 1, 32767, 8, 0, 0, 0, QKFMT_CHARACTER},
    {"$CHAR", run_char, 1, 32767, 8, 0, 0, 0, QKFMT_CHARACTER},
};
const size_t kWriterCount = sizeof kWriters / sizeof kWriters[0];

}  // namespace qkefmt
