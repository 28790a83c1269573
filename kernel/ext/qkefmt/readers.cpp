// Informat routines: numbers, dates, times and character values read from text.
#include "kernel/ext/qkefmt/qkefmt_impl.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "kernel/ext/qkefmt/calendar.h"

namespace qkefmt {

namespace {

// A NaN built from its bit pattern because the payload carries meaning: missing_text in
// writers.cpp looks at bits 40 to 47, here 0xFE, which is neither the tag of "_" (0xFF) nor one of
// the letters (0xE4 to 0xFD), so the value prints as ".".
const double kMissing = [] {
    uint64_t bits = 0xFFFFFE0000000000ull;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}();

// The text an informat reads: at most width bytes, blanks trimmed.
std::string_view input_text(const QKFmtWork *w) {
    // A null or empty value gives an empty view, which the numeric and date readers store as
    // missing.
    if (!w->value || w->valueSize <= 0) return {};
    size_t n = static_cast<size_t>(w->valueSize);
    // The width is applied before the blanks are trimmed, so leading blanks use it up: width 5 on
    // "   12345" keeps "   12" and yields "12".
    if (w->width > 0 && static_cast<size_t>(w->width) < n) n = static_cast<size_t>(w->width);
    std::string_view s(static_cast<const char *>(w->value), n);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The caller's status is returned only once the eight bytes are written; a null buffer or too
// little room replaces it with its own status.
QKStatus store_number(QKFmtWork *w, double v, QKStatus st = QK_OK) {
    if (!w->out) return QK_E_INVALIDARG;
    if (w->room < 8) {
        // The number would not fit: nothing is written past the room given.
        w->written = 0;
        return QK_E_ROOM;
    }
    std::memcpy(w->out, &v, 8);
    w->written = 8;
    return st;
}

// Bad text still leaves a defined result, the missing value, next to the error status.
QKStatus invalid(QKFmtWork *w) { return store_number(w, kMissing, QKFMT_E_INVALIDDATA); }

// The whole text must be a number: without the end check "12abc" would read as 12. A leading plus
// is removed first because from_chars does not accept one.
bool parse_double(std::string_view s, double *v) {
    if (s.empty()) return false;
    if (s.front() == '+') s.remove_prefix(1);
    auto res = std::from_chars(s.data(), s.data() + s.size(), *v);
    return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

// Numbers with optional commas, dollar and percent signs, parentheses for a
// negative value and implied decimals when the text has no point.
QKStatus read_number_text(QKFmtWork *w, bool money) {
    std::string_view s = input_text(w);
    // Blank text and a lone "." are ordinary missing values and return QK_OK, unlike text that
    // cannot be read.
    if (s.empty() || s == ".") return store_number(w, kMissing);
    std::string clean;
    bool neg = false, percent = false;
    // The parentheses come off before the characters are filtered and the sign is applied last:
    // "(1,234)" with 2 decimals becomes "1234", then 12.34, then -12.34.
    if (money && s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        neg = true;
        s = s.substr(1, s.size() - 2);
    }
    for (char c : s) {
        if (money && (c == ',' || c == '$')) continue;
        if (money && c == '%') {
            percent = true;
            continue;
        }
        clean += c;
    }
    double v;
    // from_chars also accepts spellings such as "inf" and "nan"; the finite check turns them into
    // invalid data.
    if (!parse_double(clean, &v) || !std::isfinite(v)) return invalid(w);
    bool has_point_or_exp = clean.find_first_of(".eE") != std::string::npos;
    // Implied decimals apply only to bare digits: with 2 decimals "12345" gives 123.45, while
    // "123.4" and "1e3" keep their value.
    if (!has_point_or_exp && w->decimals > 0) v /= std::pow(10.0, w->decimals);
    if (percent) v /= 100;
    return store_number(w, neg ? -v : v);
}

QKStatus read_plain(const QKFormat *, QKFmtWork *w, QKJournal *) { return read_number_text(w, false); }
QKStatus read_money(const QKFormat *, QKFmtWork *w, QKJournal *) { return read_number_text(w, true); }

// Reads n digits at p; false when fewer are there.
bool digits(std::string_view s, size_t &p, size_t n, int64_t *out) {
    // On failure p stays where reading stopped, so a caller has to give up on the text and not try
    // another form from there.
    int64_t v = 0;
    for (size_t i = 0; i < n; ++i, ++p) {
        if (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p]))) return false;
        v = v * 10 + (s[p] - '0');
    }
    *out = v;
    return true;
}

// Reads 1..max digits at p.
bool some_digits(std::string_view s, size_t &p, size_t max, int64_t *out) {
    // The limit also keeps v from overflowing, the largest in use being 12 digits. Digits beyond
    // it stay unread at p, for the caller's next check to meet.
    size_t start = p;
    int64_t v = 0;
    while (p < s.size() && p - start < max && std::isdigit(static_cast<unsigned char>(s[p]))) v = v * 10 + (s[p++] - '0');
    *out = v;
    return p > start;
}

// Steps over one separator at most. Callers that ignore the result make it optional; those that
// test it make it required.
bool skip_separator(std::string_view s, size_t &p) {
    if (p < s.size() && (s[p] == '-' || s[p] == '/' || s[p] == '.' || s[p] == ' ' || s[p] == ':')) {
        ++p;
        return true;
    }
    return false;
}

// The number of digits written decides, not the value: "99" is expanded, "0099" stays year 99.
int64_t year_of(int64_t y, size_t ndigits) { return ndigits <= 2 ? expand_two_digit_year(static_cast<int>(y)) : y; }

// ddMONyy or ddMONyyyy, with optional separators; the number of bytes read.
bool parse_date_mon(std::string_view s, size_t &p, int64_t *days) {
    int64_t d, y;
    if (!some_digits(s, p, 2, &d)) return false;
    skip_separator(s, p);
    // month_of_abbrev gets a bare pointer without a length, so three bytes must be known to
    // remain.
    if (p + 3 > s.size()) return false;
    int m = month_of_abbrev(s.data() + p);
    if (!m) return false;
    p += 3;
    skip_separator(s, p);
    size_t ys = p;
    if (!some_digits(s, p, 4, &y)) return false;
    y = year_of(y, p - ys);
    if (!valid_civil(y, m, static_cast<int>(d))) return false;
    *days = days_from_civil(y, m, static_cast<int>(d));
    return true;
}

QKStatus read_date(const QKFormat *, QKFmtWork *w, QKJournal *) {
    std::string_view s = input_text(w);
    if (s.empty() || s == ".") return store_number(w, kMissing);
    size_t p = 0;
    int64_t days;
    // parse_date_mon stops after the year and leaves the rest to its caller: here any remainder is
    // an error, while read_datetime goes on to the clock.
    if (!parse_date_mon(s, p, &days) || p != s.size()) return invalid(w);
    return store_number(w, static_cast<double>(days));
}

enum class Order { DMY, MDY, YMD };

template <Order order>
QKStatus read_numeric_date(const QKFormat *, QKFmtWork *w, QKJournal *) {
    std::string_view s = input_text(w);
    if (s.empty() || s == ".") return store_number(w, kMissing);
    int64_t a, b, c;
    size_t p = 0;
    // A colon alone does not select the separated form, although skip_separator accepts one
    // between fields.
    bool sep = s.find_first_of("-/. ") != std::string_view::npos;
    size_t ylen;
    if (sep) {
        size_t s0 = p;
        // The first field may take four digits because it is the year in YMD order; for the other
        // orders the range is left to valid_civil.
        if (!some_digits(s, p, 4, &a)) return invalid(w);
        size_t alen = p - s0;
        if (!skip_separator(s, p)) return invalid(w);
        if (!some_digits(s, p, 2, &b) || !skip_separator(s, p)) return invalid(w);
        size_t s2 = p;
        if (!some_digits(s, p, 4, &c)) return invalid(w);
        // The digit count must come from whichever field holds the year, since year_of depends on
        // it.
        ylen = order == Order::YMD ? alen : p - s2;
    } else {
        // Without separators: 6 digits (2-digit year) or 8 (4-digit year).
        if (s.size() != 6 && s.size() != 8) return invalid(w);
        // In YMD order "19600102" splits into 1960, 01, 02; in DMY order "010260" splits into 01,
        // 02, 60.
        ylen = s.size() == 8 ? 4 : 2;
        if (order == Order::YMD) {
            if (!digits(s, p, ylen, &a) || !digits(s, p, 2, &b) || !digits(s, p, 2, &c)) return invalid(w);
        } else {
            if (!digits(s, p, 2, &a) || !digits(s, p, 2, &b) || !digits(s, p, ylen, &c)) return invalid(w);
        }
    }
    if (p != s.size()) return invalid(w);
    int64_t y, m, d;
    switch (order) {
    case Order::DMY: d = a; m = b; y = c; break;
    case Order::MDY: m = a; d = b; y = c; break;
    default: y = a; m = b; d = c; break;
    }
    y = year_of(y, ylen);
    if (!valid_civil(y, static_cast<int>(m), static_cast<int>(d))) return invalid(w);
    return store_number(w, static_cast<double>(days_from_civil(y, static_cast<int>(m), static_cast<int>(d))));
}

// [-]h:mm[:ss[.fff]]; the seconds.  A time of day (the clock of a datetime)
// has no sign and at most two digits of hours, below 24.
bool parse_time(std::string_view s, size_t &p, double *secs, bool time_of_day) {
    bool neg = false;
    if (!time_of_day && p < s.size() && s[p] == '-') {
        neg = true;
        ++p;
    }
    int64_t h, m, sec = 0;
    // Twelve digits of hours come to at most about 3.6e15 seconds, which fits int64_t and is still
    // exact as a double.
    if (!some_digits(s, p, time_of_day ? 2 : 12, &h) || p >= s.size() || s[p] != ':') return false;
    if (time_of_day && h > 23) return false;
    ++p;
    if (!some_digits(s, p, 2, &m) || m > 59) return false;
    double frac = 0;
    if (p < s.size() && s[p] == ':') {
        ++p;
        if (!some_digits(s, p, 2, &sec) || sec > 59) return false;
        if (p < s.size() && s[p] == '.') {
            size_t start = p;
            ++p;
            while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) ++p;
            // strtod needs a terminated string, which a view does not promise, hence the copy. It
            // starts at the point, so ".25" reads as 0.25 and a lone "." adds nothing.
            std::string f(s.substr(start, p - start));
            frac = std::strtod(f.c_str(), nullptr);
        }
    }
    // The sign covers the whole sum, not just the hours: "-1:30" is 5400 seconds negated, not
    // -3600 + 1800.
    double v = static_cast<double>(h * 3600 + m * 60 + sec) + frac;
    *secs = neg ? -v : v;
    return true;
}

QKStatus read_time(const QKFormat *, QKFmtWork *w, QKJournal *) {
    std::string_view s = input_text(w);
    if (s.empty() || s == ".") return store_number(w, kMissing);
    size_t p = 0;
    double secs;
    if (!parse_time(s, p, &secs, false) || p != s.size()) return invalid(w);
    return store_number(w, secs);
}

QKStatus read_datetime(const QKFormat *, QKFmtWork *w, QKJournal *) {
    std::string_view s = input_text(w);
    if (s.empty() || s == ".") return store_number(w, kMissing);
    size_t p = 0;
    int64_t days;
    double secs;
    // One colon or blank must divide date and clock; the length test comes first so that s[p] is
    // never read past the end.
    if (!parse_date_mon(s, p, &days) || p >= s.size() || (s[p] != ':' && s[p] != ' ')) return invalid(w);
    ++p;
    if (!parse_time(s, p, &secs, true) || p != s.size()) return invalid(w);
    // "01JAN60:12:30" gives the day number times 86400 plus 45000.
    return store_number(w, static_cast<double>(days) * 86400.0 + secs);
}

// Character informats copy bytes; $ drops leading blanks, $CHAR keeps them.
template <bool keep_leading>
QKStatus read_char(const QKFormat *, QKFmtWork *w, QKJournal *) {
    if (!w->out || (!w->value && w->valueSize > 0)) return QK_E_INVALIDARG;
    size_t n = w->valueSize > 0 ? static_cast<size_t>(w->valueSize) : 0;
    // The width counts the leading blanks too: $ with width 5 on "  abcdef" takes "  abc" and
    // stores "abc".
    if (w->width > 0 && static_cast<size_t>(w->width) < n) n = static_cast<size_t>(w->width);
    const char *src = static_cast<const char *>(w->value);
    if (!keep_leading) {
        while (n > 0 && *src == ' ') {
            ++src;
            --n;
        }
    }
    // Text longer than the room is shortened and still returns QK_OK, unlike a number. Here n is
    // below the bytes taken, so src[n] is readable; while it is a UTF-8 continuation byte the cut
    // moves back, so a two-byte character with room for one is dropped whole.
    if (n > static_cast<size_t>(w->room > 0 ? w->room : 0)) {
        n = static_cast<size_t>(w->room > 0 ? w->room : 0);
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(w->out, src, n);
    w->written = static_cast<int32_t>(n);
    return QK_OK;
}

}  // namespace

// Columns follow FormatDef: name, routine, least, greatest and default width, the same for
// decimals, then flags. COMMA, DOLLAR and PERCENT share read_money, so the text decides and not
// the name: "5%" gives 0.05 under each of them, and "5" stays 5 even under PERCENT.
const FormatDef kReaders[] = {
    {"BEST", read_plain, 1, 32, 12, 0, 0, 0, 0},
    {"F", read_plain, 1, 32, 12, 0, 31, 0, 0},
    {"E", read_plain, 1, 32, 12, 0, 0, 0, 0},
    {"COMMA", read_money, 1, 32, 6, 0, 31, 0, 0},
    {"DOLLAR", read_money, 1, 32, 6, 0, 31, 0, 0},
    {"Z", read_plain, 1, 32, 1, 0, 31, 0, 0},
    {"PERCENT", read_money, 1, 32, 6, 0, 31, 0, 0},
    {"DATE", read_date, 5, 32, 7, 0, 0, 0, 0},
    {"DDMMYY", read_numeric_date<Order::DMY>, 6, 32, 8, 0, 0, 0, 0},
    {"MMDDYY", read_numeric_date<Order::MDY>, 6, 32, 8, 0, 0, 0, 0},
    {"YYMMDD", read_numeric_date<Order::YMD>, 6, 32, 8, 0, 0, 0, 0},
    {"TIME", read_time, 5, 32, 8, 0, 0, 0, 0},
    {"DATETIME", read_datetime, 13, 40, 18, 0, 0, 0, 0},
    {"$", read_char<false>, 1, 32767, 8, 0, 0, 0, QKFMT_CHARACTER},
    {"$F", read_char<false>, 1, 32767, 8, 0, 0, 0, QKFMT_CHARACTER},
    {"$CHAR", read_char<true>, 1, 32767, 8, 0, 0, 0, QKFMT_CHARACTER},
};
const size_t kReaderCount = sizeof kReaders / sizeof kReaders[0];

}  // namespace qkefmt
