// qkzservices.cpp - forwarders of the kernel's numbered services, file
// search, clock and time helpers, and the integer and logarithm helpers.
#include <sys/time.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "base/qkzclient.h"
#include "qksvc.h"

namespace {

// Calls numbered service `num` of the bound kernel.
inline QKStatus svc(int num, void *arg, uint32_t flags = QK_SVC_FLAGS) {
    // When no kernel is bound, or it has no service entry, the argument record is left untouched.
    // Wrappers that return a field of their record then return the value they put there
    // beforehand.
    QKHandle *h = Exported_QKHandle;
    if (!h) return QK_E_INVALIDARG;
    if (!h->service) return QK_E_NOTSUPPORTED;
    return h->service(h, num, arg, flags);
}

// Puts the integer into the pointer argument itself; there is no memory behind it to read.
inline void *word(intptr_t v) { return reinterpret_cast<void *>(v); }

// Calls a service whose argument is a result word and returns that word.
inline void *svcResult(int num, uint32_t flags = QK_SVC_FLAGS) {
    // The status is dropped, so a call that never reached the kernel gives null, the same as a
    // zero result.
    void *result = nullptr;
    svc(num, &result, flags);
    return result;
}

// Last second at which bkztod reached the kernel's time hook.  Read and
// written without a lock: two threads may both call the hook, which is
// harmless.
long gLastHookSecond = 0;

// Needs 12 bytes: 11 visible characters such as "[09:05:07] ", trailing blank included, and the
// NUL. The hour is local time.
void logStamp(char *out) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    time_t t = tv.tv_sec;
    localtime_r(&t, &tmv);
    std::snprintf(out, 12, "[%02d:%02d:%02d] ", tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
}

}  // namespace

extern "C" {

// ---- numbered services with one plain argument

QKStatus qktConfigureSignals(void *arg, uint32_t flags) { return svc(0, arg, flags | QK_SVC_FLAGS); }
QKStatus qktInitializeQKSignalHandlers(void) {
    // The status is dropped: the caller gets QK_OK even when no kernel is bound.
    svc(1, nullptr);
    return QK_OK;
}
// The caller's flags are added to QK_SVC_FLAGS, so a caller can set further bits but cannot take
// the standard ones away.
QKStatus qkbStartQKAT(void *arg, uint32_t flags) { return svc(3, arg, flags | QK_SVC_FLAGS); }
QKStatus qkbLogStatMessage(void *arg, uint32_t flags) { return svc(4, arg, flags | QK_SVC_FLAGS); }
QKStatus qkbProcessQKATcommand(void *arg, uint32_t flags) { return svc(5, arg, flags | QK_SVC_FLAGS); }
QKStatus qkbProcessQKATrequest(void *arg, uint32_t flags) { return svc(6, arg, flags | QK_SVC_FLAGS); }
QKStatus qkzSetSupVerNum(void *arg, uint32_t flags) { return svc(7, arg, flags | QK_SVC_FLAGS); }
QKStatus qkzstats(void *arg) { return svc(8, arg); }
QKStatus qkzSetDefaultLocale(void *arg) { return svc(9, arg); }
QKStatus qkzGetIOCount(void *arg) { return svc(10, arg); }
QKStatus qklSetLogLoc(void *arg) { return svc(11, arg); }

QKStatus qkbLogTraceMessage(void *a, void *b, int32_t c) {
    // The record lives on this stack frame, so it is valid only until the service returns. The
    // other record-building wrappers work the same way.
    QKSvcTraceMsg r{a, b, c};
    return svc(QK_SVC_TRACEMSG, &r);
}

void *qkModuleLoadp(void *a, void *b, int32_t c, void *d) {
    // The result field starts as null, and that is what comes back if the service could not be
    // called; no status is reported.
    QKSvcModuleLoad r{a, b, c, d, nullptr};
    svc(QK_SVC_MODULELOAD, &r);
    return r.result;
}

void *qkzGetVerconInfo(void *a, void *b, int32_t c, QKStatus *status, void *e) {
    QKSvcVerconInfo r{a, b, c, e, nullptr, nullptr};
    QKStatus st = svc(QK_SVC_VERCONINFO, &r);
    // The status goes out through the optional pointer because the return value is taken by the
    // result.
    if (status) *status = st;
    return r.result;
}

QKStatus bksSearch(const char *name, size_t namelen, char *buf, size_t *room, uint32_t flags) {
    // The first match wins: flags 0x820 give mode 5, because 0x800 is tested before 0x20, and
    // either bit of 0x42 beats both. The service also gets the flags themselves.
    int32_t mode = (flags & 0x42) ? 2 : (flags & 0x800) ? 5 : (flags & 0x20) ? 1 : 0;
    QKSvcSearch r{name, namelen, buf, room, int32_t(flags), mode};
    return svc(QK_SVC_SEARCH, &r);
}

QKStatus qkzinfo(void *arg) { return svc(QK_SVC_INFO, arg, QK_SVC_FLAGS | QK_SVC16_INFO); }
int64_t qkzGetStartPort(void) {
    // A failed call gives 0, as it does in the two port getters that follow.
    return reinterpret_cast<intptr_t>(svcResult(QK_SVC_INFO, QK_SVC_FLAGS | QK_SVC16_STARTPORT));
}
int64_t qkzGetMinPort(void) {
    return reinterpret_cast<intptr_t>(svcResult(QK_SVC_INFO, QK_SVC_FLAGS | QK_SVC16_MINPORT));
}
int64_t qkzGetMaxPort(void) {
    return reinterpret_cast<intptr_t>(svcResult(QK_SVC_INFO, QK_SVC_FLAGS | QK_SVC16_MAXPORT));
}
int32_t qkzGetGlobalFlags(void) {
    // Keeps only the low 32 bits of the result word.
    return int32_t(reinterpret_cast<intptr_t>(svcResult(QK_SVC_INFO, QK_SVC_FLAGS | QK_SVC16_GLOBALFLAGS)));
}

// The exit code travels in the pointer argument itself, not behind it.
QKStatus qkexit(int code) { return svc(QK_SVC_EXIT, word(code)); }
QKStatus qkzSetEncodings(void) { return svc(19, nullptr); }
QKStatus skSetAttentionNotify(void *arg) { return svc(20, arg); }
QKStatus qkatnenq(void *arg) { return svc(21, arg); }
void *qkatndeq(void) { return svcResult(22); }
QKStatus qktChangeMethods(void *arg) { return svc(24, arg); }
QKStatus qktGetExcSupport(void *arg) { return svc(25, arg); }
QKStatus qktResetMethods(void) { return svc(26, nullptr); }
QKStatus qktSetAsyncThreadId(void *arg) { return svc(27, arg); }
QKStatus qktClearAsyncThreadid(void) { return svc(28, nullptr); }
QKStatus qktSetSignalHandlers(void *arg) { return svc(29, arg); }
QKStatus qktClearSignalHandlers(void) { return svc(30, nullptr); }
QKStatus bktThreadInit(void *arg) { return svc(31, arg); }
QKStatus bktSetupThreadStackGuar(void) { return svc(32, nullptr); }
int32_t bktRestoreStackWindows(void) {
    // The result here is a 32-bit integer, not the pointer-sized word of svcResult, and stays 0
    // when the service cannot be called.
    int32_t result = 0;
    svc(33, &result);
    return result;
}

QKStatus qkbEnableRtrace(int32_t a, void *b) {
    QKSvcRtrace r{a, b};
    return svc(34, &r);
}
QKStatus qkbDisableRtrace(int32_t a, void *b) {
    QKSvcRtrace r{a, b};
    return svc(35, &r);
}

// Nothing is asked when there is nothing to log or trace logging is off.
QKStatus qkLogRtraceEntry(int32_t a, void *b, void *c, int32_t d) {
    QKHandle *h = Exported_QKHandle;
    // With no kernel bound the flag cannot be read, so the call goes on and svc returns
    // QK_E_INVALIDARG.
    if (!b || (h && (h->flags & 1u))) return QK_OK;
    // The record's order is not the parameter order: a leading null, then b, c and d, with a last.
    QKSvcRtraceEntry r{nullptr, b, c, d, a};
    return svc(36, &r);
}

QKStatus qkSetExternalRtrace(void *arg) { return svc(37, arg); }
QKStatus qkbRtraceReleaseEntry(void *arg) { return svc(38, arg); }

void *qkAddAbortCallback(void *a, void *b, int32_t c) {
    // The leading null is the result field; the arguments follow it.
    QKSvcAbortCb r{nullptr, a, b, c};
    svc(39, &r);
    return r.result;
}
QKStatus qkRemoveAbortCallback(void *arg) { return svc(40, arg); }
QKStatus qkInvokeAbortCallbacks(void *arg) { return svc(41, arg); }

QKStatus qkSetExtendedPaths(void *a, void *b, int32_t c, int32_t d) {
    QKSvcExtPaths r{a, b, c, d};
    return svc(42, &r);
}

QKStatus qktSaveFPControl(void *arg) { return svc(43, arg); }
QKStatus qktRestoreFPControl(void *arg) { return svc(44, arg); }
QKStatus qktMaskAllFPExceptions(void) { return svc(45, nullptr); }

QKStatus qkmrlmem(uint64_t *out, int32_t kind) {
    // The amount starts at 0.0, so a service that could not be called makes the caller read 0.
    QKSvcMem r{0.0, kind};
    QKStatus st = svc(QK_SVC_MEMAVAIL, &r);
    // A negative or not-a-number amount stores 0, a too large one the
    // largest amount, rather than an undefined conversion.
    double a = r.amount;
    // The negated test catches not-a-number as well, since every ordered comparison with it is
    // false. The upper limit is 2 to the 64th, the first double too large for uint64_t.
    if (out) *out = !(a > 0) ? 0 : a >= 18446744073709551616.0 ? UINT64_MAX : uint64_t(a);
    return st;
}

QKStatus qkmGuessHostFriendlyMemAvail(uint64_t *out, int32_t kind, uint64_t minimum, uint64_t maximum) {
    uint64_t amount = 0;
    QKStatus st = qkmrlmem(&amount, kind);
    // The cap comes before the minimum test, and a bound of 0 means no bound. With 500 available,
    // maximum 300 and minimum 400, the amount is cut to 300 and then, being under the minimum,
    // reported as 0.
    if (maximum && amount > maximum) amount = maximum;
    if (minimum && minimum > amount) amount = 0;
    if (out) *out = amount;
    return st;
}

QKStatus qkmSetRealMemsize(double size) {
    QKSvcMemSize r{size, 0};
    return svc(QK_SVC_MEMSIZE, &r);
}

QKStatus qktSetPthreadId(void) { return svc(48, nullptr); }
QKStatus qkbSetIsNative(void) { return svc(49, nullptr); }
QKStatus qkbClearIsNative(void) { return svc(50, nullptr); }

QKStatus qkzGetShortVer(void *a, void *b, void *c, void *d, void *e) {
    QKSvcShortVer r{a, b, c, d, e};
    return svc(51, &r);
}

void *qkGetOSPath(int32_t kind) {
    // Null comes back when the service could not be called.
    QKSvcOSPath r{nullptr, kind};
    svc(52, &r);
    return r.result;
}
QKStatus qkReleaseOSPath(void *path) {
    QKSvcReleaseOSPath r{path, 0};
    return svc(53, &r);
}

QKStatus skassert(void *a, void *b, void *c, int32_t d) {
    QKSvcAssert r{a, b, c, d};
    return svc(54, &r);
}

QKStatus qkbRegisterPerfmon(void *arg) { return svc(55, arg); }

void *qkzPushTrackResourceHandler(void *a, void *b, void *c) {
    QKSvcPushTrack r{a, b, c, nullptr, nullptr};
    svc(57, &r);
    return r.result;
}
QKStatus qkzPopTrackResourceHandler(void *a, void *b) {
    QKSvcTwoWords r{a, b};
    return svc(58, &r);
}
QKStatus qkzResourceChange(void *a, void *b, void *c) {
    QKSvcThreeWords r{a, b, c};
    return svc(59, &r);
}
void *qkzGetCurrRootAddr(void) { return svcResult(60); }
QKStatus qkzSetCurrRootCB(void *arg) { return svc(61, arg); }
QKStatus qksFindLoadlibs(void *a, void *b) {
    QKSvcTwoWords r{a, b};
    return svc(62, &r);
}

// ---- clock and time

double qkzdttme(void) {
    QKSvcTwoDoubles r{0.0, 0.0};
    // A failure gives 0.0, which looks the same as two equal times.
    if (svc(QK_SVC_INFO, &r, QK_SVC_FLAGS | QK_SVC16_DATETIME) != QK_OK) return 0.0;
    return r.a - r.b;
}

// Each output is optional. Seconds carry the fraction: second 7 with 250000 microseconds gives
// 7.25.
QKStatus qkztime(int *hour, int *minute, double *seconds) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    time_t t = tv.tv_sec;
    localtime_r(&t, &tmv);
    if (hour) *hour = tmv.tm_hour;
    if (minute) *minute = tmv.tm_min;
    if (seconds) *seconds = tmv.tm_sec + tv.tv_usec / 1e6;
    return QK_OK;
}

void bkzGetLogTime(char *buf) {
    if (buf) logStamp(buf);
}

// The output needs room for the text and its terminator, plus 11 characters when the stamp is
// written. The third argument is ignored.
void bkzAddTimeT(const QKChar *text, QKChar *out, void *, uint32_t flags) {
    if (!out) return;
    if ((flags & 0x20000) && !(flags & 0x200000)) {
        char stamp[12];
        logStamp(stamp);
        // Copies the 11 characters but not the stamp's NUL, so the text follows directly.
        for (int i = 0; i < 11; ++i) *out++ = QKChar(stamp[i]);
    }
    // The loop copies the terminator too; null text leaves just the stamp, if there is one, and a
    // terminator.
    if (text)
        while ((*out++ = *text++) != 0) {}
    else
        *out = 0;
}

double bkztod(void) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    long now = long(tv.tv_sec);
    // Calls the hook again once six seconds have passed, or when the clock was set back: after a
    // call at second 100, it is due at 106 or at 99.
    if (now - gLastHookSecond >= 6 || now < gLastHookSecond) {
        QKHandle *h = Exported_QKHandle;
        if (h && h->timeHook) h->timeHook(h);
        // The second is noted even when no hook was there to call, so a kernel bound later waits
        // for the next interval.
        gLastHookSecond = now;
    }
    return double(tv.tv_sec) + tv.tv_usec / 1e6;
}

int64_t qkzTimeUsec(uint64_t mask) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // The mask cuts the seconds before scaling, so it limits how large the result gets: second
    // 1000 with mask 0xFF becomes 232, giving 232000000 plus the microseconds. Unsigned arithmetic
    // makes an overflow wrap.
    return int64_t((uint64_t(tv.tv_sec) & mask) * 1000000u + uint64_t(tv.tv_usec));
}

// ---- arithmetic

uint64_t i32div(int32_t n, int32_t d) {
    // Returns the quotient in the low half and the remainder in the high half. Dividing by zero
    // gives quotient 0 and the dividend as remainder instead of trapping.
    int32_t q, r;
    if (d == 0) { q = 0; r = n; }
    else if (d == -1) { q = int32_t(0u - uint32_t(n)); r = 0; }  // INT32_MIN / -1 wraps
    else { q = n / d; r = n % d; }
    // Both go through uint32_t first, or the sign of a negative quotient would spread over the
    // remainder. -7 / 2 gives q = -3 and r = -1, packed as 0xFFFFFFFFFFFFFFFD.
    return uint64_t(uint32_t(q)) | (uint64_t(uint32_t(r)) << 32);
}

int64_t intmdiv(int64_t a, int64_t b) {
    if (b == 0) return 0;
    // The most negative value divided by -1 does not fit and would be undefined; the unsigned
    // negation wraps back to the same value.
    if (b == -1) return int64_t(0ull - uint64_t(a));
    return a / b;
}

double qkzlog2(double x) {
    int e;
    double m = std::frexp(x, &e);
    // frexp returns a fraction from 0.5 up to 1, and exactly 0.5 for a power of two, so those get
    // an exact answer: 8 is 0.5 * 2^4, giving 3. Other values go through the natural logarithm,
    // divided by ln 2.
    if (m == 0.5) return double(e - 1);
    return std::log(x) * 1.4426950408889634;
}

}  // extern "C"
