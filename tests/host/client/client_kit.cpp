// client_kit MODULE_DIR NAMES_FILE: loads libquelix.so as a client does
// (dlopen with RTLD_LOCAL, no kernel bound), finds every name of NAMES_FILE
// (one a line) with dlsym, and calls a few of the kernel client kit's
// routines and of the random-number streams' without a kernel.  Prints
// "missing NAME" for each name it cannot find, "FAIL: ..." for a call that
// answers otherwise than the library's contract says, and then the first
// five NORMAL variates of an MT64 stream of seed 123 drawn through zmrsrnd
// and GetOneVariateNORMAL, one a line with 17 significant digits (which
// read back as the same double), for the caller to compare with RAND's
// draws.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "qkrand.h"

namespace {

int fails = 0;

void fail(const char *what) {
    std::printf("FAIL: %s\n", what);
    fails++;
}

template <typename F> F find(void *lib, const char *name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: client_kit MODULE_DIR NAMES_FILE\n");
        return 64;
    }
    const std::string path = std::string(argv[1]) + "/libquelix.so";
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::printf("FAIL: %s\n", dlerror());
        return 1;
    }
    std::ifstream names(argv[2]);
    std::string name;
    int missing = 0;
    while (std::getline(names, name))
        if (!name.empty() && !dlsym(lib, name.c_str())) {
            std::printf("missing %s\n", name.c_str());
            missing++;
        }

    // The kit without a kernel: the binding's interface level, the UUID
    // text of the bytes 00..0F, the arithmetic helpers, and a format asked
    // of a kernel that is not there.
    auto extver = find<int (*)(void *, int64_t *, int64_t *)>(lib, "qkextver");
    int64_t major = 0, minor = 0;
    if (!extver || extver(nullptr, &major, &minor) != 0 || major != 7 || minor != 1) fail("qkextver is not 7.1");
    auto uuid = find<uint32_t (*)(const void *, char32_t *)>(lib, "qkUuidToStr");
    unsigned char bytes[16];
    for (int i = 0; i < 16; i++) bytes[i] = static_cast<unsigned char>(i);
    char32_t text[36];
    const std::u32string want = U"03020100-0504-0706-0809-0A0B0C0D0E0F";
    if (!uuid || uuid(bytes, text) != 0 || std::u32string(text, 36) != want) fail("qkUuidToStr's text");
    auto touuid = find<uint32_t (*)(const char32_t *, void *)>(lib, "qkStrToUuid");
    unsigned char back[16] = {};
    if (!touuid || touuid(want.data(), back) != 0 || std::memcmp(back, bytes, 16) != 0) fail("qkStrToUuid");
    auto div32 = find<uint64_t (*)(int32_t, int32_t)>(lib, "i32div");
    if (!div32 || div32(-7, 2) != ((uint64_t{static_cast<uint32_t>(-1)} << 32) | static_cast<uint32_t>(-3)))
        fail("i32div(-7, 2) is not quotient -3, remainder -1");
    auto lg2 = find<double (*)(double)>(lib, "qkzlog2");
    if (!lg2 || lg2(8) != 3) fail("qkzlog2(8) is not 3");
    auto logtime = find<void (*)(char *)>(lib, "bkzGetLogTime");
    char stamp[12] = {};
    if (logtime) logtime(stamp);
    unsigned hh = 99, mm = 99, ss = 99;
    if (!logtime || std::strlen(stamp) != 11 || std::sscanf(stamp, "[%2u:%2u:%2u] ", &hh, &mm, &ss) != 3 || hh > 23 ||
        mm > 59 || ss > 60 || stamp[10] != ' ')
        fail("bkzGetLogTime's stamp");
    auto format = find<uint32_t (*)(void *, const char32_t *, size_t, char32_t *, size_t, size_t *, ...)>(
        lib, "qkzFormatBuff");
    char32_t out[16];
    size_t written = 0;
    if (!format || format(nullptr, U"%i", 2, out, 16, &written, 5) != 0x803FC009u)
        fail("qkzFormatBuff without a kernel does not answer 0x803FC009");

    // A RAND stream of the client's own: MT64, seed 123, thread 0.
    auto prepare = find<int (*)(ZRAND *)>(lib, "zmrsrnd");
    auto normal = find<double (*)(ZRAND *)>(lib, "GetOneVariateNORMAL");
    auto fillnormal = find<int (*)(ZRAND *)>(lib, "FillTheBufferNORMAL");
    auto rewind = find<uint32_t (*)(ZRAND *)>(lib, "zrand_rewind");
    if (!prepare || !normal || !fillnormal || !rewind) {
        fail("no stream entries");
        return 1;
    }
    static ZRANDRNG rng;
    std::memset(&rng, 0, sizeof rng);
    rng.s.requested_method = "MT64";
    rng.s.double_seed = 123;
    if (prepare(&rng.s) != 0) fail("zmrsrnd did not make the stream ready");
    double draws[5];
    for (double &d : draws) d = normal(&rng.s);
    // The fill routine gives the same values from the start.
    rewind(&rng.s);
    double filled[5] = {};
    rng.s.fill_buffer = filled;
    rng.s.fill_count = 5;
    if (fillnormal(&rng.s) != 0 || std::memcmp(filled, draws, sizeof draws) != 0)
        fail("FillTheBufferNORMAL differs from GetOneVariateNORMAL");
    for (double d : draws) std::printf("%.17g\n", d);
    return fails || missing ? 1 : 0;
}
