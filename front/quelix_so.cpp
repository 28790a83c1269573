// quelix_so.cpp - what only the shared object libquelix.so holds: its
// version record and qkvercn1.  Every subsystem comes from the static
// archive quelix_core, taken whole; a procedure module that carries its own
// build of the library links the same archive and exports a version record
// of its own.
#include <cstdint>
#include <cstring>

#include "base/buildstamp.h"
#include "front/quelix.h"

namespace {

// --- version record ---------------------------------------------------------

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
    "1.0.1", "main", "", buildstamp::stamp(__DATE__, __TIME__).epoch, "qkcmp", "QLX", "cmp", "QLX-0100-0001-LAX64", "",
    "version", "::", "", kHotfix, "", kImage, "LAX64", __DATE__ " " __TIME__, {},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int qkvercn1(void *buf) {
    if (buf) std::memcpy(buf, &kVersion, sizeof kVersion);
    return 0;
}
