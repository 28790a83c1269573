// service.cpp - numbered services: the few the system calls (8 statistics,
// 15 file search, 16 date-time and system information, 17 exit, 18 libref
// paths, 19 the bytes a pool holds); every other
// number answers 0x803FC004.  Records are in qksvc.h and qkservices.h.
#include <cpuid.h>
#include <sys/resource.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cstdio>
#include <ctime>

#include "kernel/kpriv.h"
#include "qkservices.h"

// Answers numbered service calls: service picks the branch by number, reads arg as the record or
// value that number takes, and returns a status. Statistics, the clock, the file search and the
// processor record are handled here, while librefs, pool sizes and journals go on to other kernel
// functions. The processor record is the state kept from one call to the next. The asserts pin two
// record layouts, so that a moved or added field stops the build instead of shifting what callers
// read.
static_assert(offsetof(QKCpuInfo, cpuid1Ecx) == 116);
static_assert(sizeof(QKStatsRecord) == 64);

namespace qkk {

namespace {

// Ten years with three leap days (1960, 1964, 1968) are 3653 days, and 3653 * 86400 = 315619200.
constexpr double kEpoch1960 = 315619200.0; // seconds from 1960-01-01 to 1970-01-01

// The processor record is process-wide and writable, so that a test can
// withhold a feature (clear the RDRAND bit) from the system.
QKCpuInfo &cpuInfo() {
    // Filled once, at the first call, even when threads race for it. Where the processor does not
    // answer leaf 1, invalid is set and both feature words stay 0.
    static QKCpuInfo info = [] {
        QKCpuInfo c{};
        unsigned a, b, ecx, edx;
        if (__get_cpuid(1, &a, &b, &ecx, &edx)) {
            c.cpuid1Ecx = ecx;
            c.cpuid1Edx = edx;
        } else {
            c.invalid = 1;
        }
        return c;
    }();
    return info;
}

QKStatus dateTime(double *out) {
    if (!out) return QK_E_INVALIDARG;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm lt;
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &lt);
    // Adding the zone's offset gives local wall-clock time: at the 1970 epoch, one hour east of
    // UTC, the result is 315619200 + 3600 = 315622800. The fraction keeps the nanoseconds as far
    // as a double can.
    out[0] = kEpoch1960 + static_cast<double>(ts.tv_sec + lt.tm_gmtoff) + ts.tv_nsec / 1e9;
    // A second double is written as well, so arg must have room for two.
    out[1] = 0;
    return QK_OK;
}

QKStatus stats(QKStatsRecord *r) {
    if (!r) return QK_E_INVALIDARG;
    // Zeroed first, so that a failed getrusage reports zeroes and not stray memory.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    r->userCpuUsec = static_cast<uint64_t>(ru.ru_utime.tv_sec) * 1000000u + static_cast<uint64_t>(ru.ru_utime.tv_usec);
    r->systemCpuUsec = static_cast<uint64_t>(ru.ru_stime.tv_sec) * 1000000u + static_cast<uint64_t>(ru.ru_stime.tv_usec);
    r->peakResidentKb = static_cast<uint64_t>(ru.ru_maxrss);
    // The monotonic clock has no calendar meaning; only the difference between two readings is of
    // use, and setting the system time does not disturb it.
    r->clockNsec = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    r->minorFaults = static_cast<uint64_t>(ru.ru_minflt);
    r->majorFaults = static_cast<uint64_t>(ru.ru_majflt);
    r->voluntarySwitches = static_cast<uint64_t>(ru.ru_nvcsw);
    r->involuntarySwitches = static_cast<uint64_t>(ru.ru_nivcsw);
    return QK_OK;
}

bool isFile(const std::string &p) { return access(p.c_str(), F_OK) == 0; }

QKStatus search(Kernel *k, QKSvcSearch *r) {
    // The name is wide text; its length is counted in bytes.
    if (!r || !r->name || r->namelen == 0 || r->namelen % sizeof(QKChar) || !r->room) return QK_E_INVALIDARG;
    std::string name = toUtf8(reinterpret_cast<const QKChar *>(r->name), r->namelen / sizeof(QKChar));
    // The system calls stop at a NUL, so a name with one inside would be looked up as a shorter,
    // different path.
    if (name.find('\0') != std::string::npos) return QK_E_INVALIDARG;
    std::string found;
    if (name.find('/') != std::string::npos) {
        // A name with a slash is taken as it stands: no directory is searched and no ".so" is
        // added.
        if (isFile(name)) found = name;
    } else {
        std::vector<std::string> dirs;
        bool product = r->flags & 0x10, system = r->flags & 0x20;
        // Naming neither place means both, with the kernel's module directory tried first.
        if (!product && !system) product = system = true;
        if (product) dirs.push_back(k->moduleDir);
        if (system) {
            if (const char *ld = std::getenv("LD_LIBRARY_PATH")) {
                std::string s(ld);
                // Splits at colons and skips empty parts: "/a::/b" gives "/a" and "/b". The last
                // part ends at s.size(), which moves b one past it and ends the loop.
                for (size_t b = 0; b <= s.size();) {
                    size_t e = s.find(':', b);
                    if (e == std::string::npos) e = s.size();
                    if (e > b) dirs.push_back(s.substr(b, e - b));
                    b = e + 1;
                }
            }
            for (const char *d : {"/usr/local/lib", "/usr/lib/x86_64-linux-gnu", "/usr/lib", "/lib/x86_64-linux-gnu", "/lib"})
                dirs.emplace_back(d);
        }
        for (const auto &d : dirs) {
            // Both spellings are tried in one directory before the next, so "x.so" in an earlier
            // directory wins over "x" in a later one.
            for (const std::string &cand : {d + "/" + name, d + "/" + name + ".so"})
                if (isFile(cand)) {
                    found = cand;
                    break;
                }
            if (!found.empty()) break;
        }
    }
    if (found.empty()) return kFileNotFound;
    std::u32string w = toWide(found);
    // The room asked for includes the terminator, while the length reported on success leaves it
    // out: a path of 7 characters needs 8 units and reports 7. A caller can ask with a null
    // buffer, read the size and call again.
    size_t need = (w.size() + 1) * sizeof(QKChar);
    if (!r->buf || *r->room < need) {
        *r->room = need;
        return QK_E_ROOM;
    }
    std::memcpy(r->buf, w.c_str(), need);
    *r->room = w.size() * sizeof(QKChar);
    return QK_OK;
}

} // namespace

QKStatus service(Kernel *k, int number, void *arg, uint32_t flags) {
    switch (number) {
    case 8:
        return stats(static_cast<QKStatsRecord *>(arg));
    case 15:
        return search(k, static_cast<QKSvcSearch *>(arg));
    case 16:
        // The flags are tested in this order and the first that matches decides, so a call with
        // several bits set gets one answer.
        if (flags & QK_SVC16_DATETIME) return dateTime(static_cast<double *>(arg));
        if (flags & QK_SVC16_INFO) {
            if (!arg) return QK_E_INVALIDARG;
            // The caller receives the record's address, not a copy, so a later change to the
            // record is seen by everyone who holds it.
            const void *cpu = &cpuInfo();
            std::memcpy(static_cast<char *>(arg) + QK_SYSINFO_CPU_OFFSET, &cpu, sizeof cpu);
            return QK_OK;
        }
        if (flags & (QK_SVC16_STARTPORT | QK_SVC16_MINPORT | QK_SVC16_MAXPORT | QK_SVC16_GLOBALFLAGS)) {
            // No port range and no global flags in this kernel.
            if (!arg) return QK_E_INVALIDARG;
            *static_cast<int64_t *>(arg) = 0;
            return QK_OK;
        }
        return QK_E_NOTSUPPORTED;
    case 17: {
        // The exit code travels in the pointer's own value; nothing is read through arg.
        int code = static_cast<int>(reinterpret_cast<intptr_t>(arg));
        journalsFlushAll(k);
        std::fflush(stdout);
        // With a hook set, the process does not end here: the call returns QK_OK if the hook comes
        // back, and the caller must be ready to go on.
        if (k->exitHook) {
            k->exitHook(k->exitHookCtx, code);
            return QK_OK;
        }
        std::exit(code);
    }
    case QK_SVC_LIBREF:
        return librefPath(k, static_cast<QKSvcLibref *>(arg), flags);
    case QK_SVC_POOLBYTES:
        return poolBytes(k, static_cast<QKSvcPoolBytes *>(arg));
    case QK_SVC_STOPWORD:
        // The caller gets the address of the word, so it can read the current value again and
        // again without another service call.
        if (!arg) return QK_E_INVALIDARG;
        *static_cast<const volatile int32_t **>(arg) = reinterpret_cast<const volatile int32_t *>(procStopWord());
        return QK_OK;
    case QK_SVC_CALLWORD:
        if (!arg) return QK_E_INVALIDARG;
        *static_cast<volatile int32_t **>(arg) = reinterpret_cast<volatile int32_t *>(procCallWord());
        return QK_OK;
    case QK_SVC_JNLREPLAY:
        return journalReplay(static_cast<QKSvcJnlReplay *>(arg));
    case QK_SVC_UUID:
        if (!arg) return QK_E_INVALIDARG;
        // Writes 16 bytes, so arg must have at least that much room.
        uuid_generate_random(static_cast<unsigned char *>(arg));
        return QK_OK;
    default:
        return QK_E_NOTSUPPORTED;
    }
}

} // namespace qkk
