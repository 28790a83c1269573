// quelix_so.cpp - what only the shared object libquelix.so holds: its
// version record and qkvercn1.  Every subsystem comes from the static
// archive quelix_core, taken whole; a procedure module that carries its own
// build of the library links the same archive and exports a version record
// of its own.
#include <cstdint>
#include <cstring>

#include "front/quelix.h"

namespace {

// --- version record ---------------------------------------------------------

// Build time in seconds since 1970 from the compiler's __DATE__ and __TIME__
// (taken as UTC): "Mmm dd yyyy", "hh:mm:ss".
constexpr int64_t build_time() {
    constexpr const char *d = __DATE__;
    constexpr const char *t = __TIME__;
    constexpr const char *months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int mon = 0;
    for (int m = 0; m < 12; ++m)
        if (d[0] == months[3 * m] && d[1] == months[3 * m + 1] && d[2] == months[3 * m + 2]) mon = m + 1;
    int day = (d[4] == ' ' ? 0 : d[4] - '0') * 10 + (d[5] - '0');
    int year = (d[7] - '0') * 1000 + (d[8] - '0') * 100 + (d[9] - '0') * 10 + (d[10] - '0');
    // Days from the civil date (proleptic Gregorian).
    int y = year - (mon <= 2);
    int era = y / 400;
    int yoe = y - era * 400;
    int doy = (153 * (mon + (mon > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = int64_t(era) * 146097 + doe - 719468;
    int hh = (t[0] - '0') * 10 + (t[1] - '0'), mm = (t[3] - '0') * 10 + (t[4] - '0'),
        ss = (t[6] - '0') * 10 + (t[7] - '0');
    return days * 86400 + hh * 3600 + mm * 60 + ss;
}

// 17 words of build metadata, then 9 zero words.  The two fill-in fields are
// a key followed by blanks so that a later step can patch them in place.
struct VersionRecord {
    const char *release;
    const char *branch;
    const char *empty1;
    int64_t buildtime;
    const char *component;
    const char *tag;
    const char *family;
    const char *buildid;  // 19 characters
    const char *empty2;
    const char *version;
    const char *separator;
    const char *empty3;
    const char *hotfix;
    const char *empty4;
    const char *image;
    const char *platform;
    const char *builddate;
    int64_t zero[9];
};
static_assert(sizeof(VersionRecord) == QKVERCN1_SIZE, "the version record is 26 words");

constexpr char kHotfix[] = "HOTFIX=                                 ";
constexpr char kImage[] = "IMAGE=                                                          ";
const VersionRecord kVersion = {
    "1.0.1", "main", "", build_time(), "qkcmp", "QLX", "cmp", "QLX-0100-0001-LAX64", "",
    "version", "::", "", kHotfix, "", kImage, "LAX64", __DATE__ " " __TIME__, {},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int qkvercn1(void *buf) {
    if (buf) std::memcpy(buf, &kVersion, sizeof kVersion);
    return 0;
}
