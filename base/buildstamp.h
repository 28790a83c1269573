// buildstamp.h - the build stamp of a deliverable's version record, worked
// out at compile time from __DATE__ ("Mmm dd yyyy") and __TIME__
// ("hh:mm:ss"), the build time taken as UTC: seconds since 1970 and the text
// "Www Mmm dd hh:mm:ss UTC yyyy".  Every deliverable that stamps its version
// record uses this one.
#ifndef BASE_BUILDSTAMP_H
#define BASE_BUILDSTAMP_H

#include <cstdint>
#include <initializer_list>

#include "qkcivil.h"

namespace buildstamp {

struct Stamp {
    int64_t epoch;  // seconds since 1970-01-01, the build time taken as UTC
    char text[32];  // "Www Mmm dd hh:mm:ss UTC yyyy"
};

constexpr const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr const char kDays[] = "ThuFriSatSunMonTueWed"; // 1970-01-01 was a Thursday

constexpr int digit(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

constexpr Stamp stamp(const char *date, const char *time) {
    int month = 1;
    for (int i = 0; i < 12; ++i)
        if (kMonths[3 * i] == date[0] && kMonths[3 * i + 1] == date[1] && kMonths[3 * i + 2] == date[2]) month = i + 1;
    const int day = digit(date[4]) * 10 + digit(date[5]);
    const int year = digit(date[7]) * 1000 + digit(date[8]) * 100 + digit(date[9]) * 10 + digit(date[10]);
    const int64_t days = qkDaysFromCivil(year, static_cast<unsigned>(month), day);
    const int secs = (digit(time[0]) * 10 + digit(time[1])) * 3600 + (digit(time[3]) * 10 + digit(time[4])) * 60 +
                     digit(time[6]) * 10 + digit(time[7]);
    Stamp s{days * 86400 + secs, {}};
    const int wd = static_cast<int>(((days % 7) + 7) % 7);
    int p = 0;
    for (int i = 0; i < 3; ++i) s.text[p++] = kDays[3 * wd + i];
    s.text[p++] = ' ';
    for (int i = 0; i < 3; ++i) s.text[p++] = date[i];
    s.text[p++] = ' ';
    s.text[p++] = date[4];
    s.text[p++] = date[5];
    s.text[p++] = ' ';
    for (int i = 0; i < 8; ++i) s.text[p++] = time[i];
    for (char c : {' ', 'U', 'T', 'C', ' '}) s.text[p++] = c;
    for (int i = 7; i < 11; ++i) s.text[p++] = date[i];
    s.text[p] = 0;
    return s;
}

} // namespace buildstamp

#endif
