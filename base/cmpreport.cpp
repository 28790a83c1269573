// The compiler's report lines and their hook (cmpreport.h): the debug log
// qkcmp_xpslog, printMemoryUsage and the memory report.
#include "base/cmpreport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/cmpcolumn.h"
#include "base/cmpmem.h"
#include "base/cmpname.h"
#include "base/client/qkclient.h"
#include "qkservices.h"

namespace {

// Passes formatted log text and a compile state's memory counters, line by line, to an installed
// callback, and numbered messages to a second one. Both callbacks are pointers shared by the whole
// file and null until set; while one is null, its output is dropped. The report functions test
// their hook before they format, so a build without one does no formatting work. The memory report
// and the trace point send their lines through the same small helper as the log.
CMPREPORTHOOK gHook = nullptr;
CMPHOSTMSGHOOK gMsgHook = nullptr;

void line(int severity, const char *text) {
    if (gHook) gHook(severity, text);
}

}  // namespace

extern "C" {

void cmp_setreporthook(CMPREPORTHOOK hook) { gHook = hook; }
CMPREPORTHOOK cmp_reporthook(void) { return gHook; }

void cmp_sethostmsghook(CMPHOSTMSGHOOK hook) { gMsgHook = hook; }

int cmp_hostmsg(int number, const char *t1, const char *t2, const char *t3, const char *t4) {
    if (!gMsgHook) return 0;
    CMPMSGTEXT texts[4];
    int n = 0;
    // The array is on this call's stack, so the hook must not keep the pointer to it after
    // returning. With ("a", null, "b") the loop stops at the null and the hook gets one text.
    for (const char *t : {t1, t2, t3, t4}) {
        if (!t) break;
        texts[n++] = {t, static_cast<int64_t>(std::strlen(t))};
    }
    gMsgHook(number, n, texts);
    return 1;
}

void cmp_srcpostext(int64_t srcpos, uint32_t widecol, char *buf, size_t room) {
    const int64_t col = cmpcolumn(srcpos, widecol);
    if (col < 0) std::snprintf(buf, room, "line %lld", static_cast<long long>(srcpos / 256));
    else std::snprintf(buf, room, "line %lld, column %lld", static_cast<long long>(srcpos / 256), static_cast<long long>(col));
}

// A debug-log line: the format's head ("%1z", "%2z", "%3z") gives the
// severity; the rest is a C format.
void qkcmp_xpslog(const char *fmt, ...) {
    if (!gHook || !fmt) return;
    int severity = 0;
    // The head has to come off before formatting, as vsnprintf would read it as a conversion and
    // take an argument for it. The tests run left to right and stop at the NUL, so a format
    // shorter than three characters is not read past its end.
    if (fmt[0] == '%' && fmt[1] >= '1' && fmt[1] <= '3' && fmt[2] == 'z') {
        severity = fmt[1] - '0';
        fmt += 3;
    }
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // Only a formatting error drops the line; a text longer than the buffer is cut to 1023 bytes
    // and still reported.
    if (n < 0) return;
    line(severity, text);
}

void cmpmemrpt(CMPSTATE *cs) {
    if (!gHook || !cs) return;
    const int64_t *m = cs->memuse;
    struct Group {
        const char *name;
        int64_t bytes;
    };
    // The total is the sum of these rows, so a counter kind that no row names, such as CMPMU_TEXT,
    // is missing from it too.
    const Group groups[] = {
        {"Differentiation", m[CMPMU_DER]},
        {"Symbol Table", m[CMPMU_SYM] + m[CMPMU_NAME] + m[CMPMU_SYMI] + m[CMPMU_SYME] + m[CMPMU_ARG] +
                             m[CMPMU_LIST] + m[CMPMU_ARRAY]},
        {"Operation Tree", m[CMPMU_OP]},
        {"Statements", m[CMPMU_STMT]},
        {"Parsing", m[CMPMU_OTHER]},
        {"Data flow", m[CMPMU_DFLA]},
        {"Code Generation", m[CMPMU_RUNTIME] + m[CMPMU_PROGRAM] + m[CMPMU_EXPORT]},
        {"Program Data Vector", m[CMPMU_PDV]},
    };
    line(0, "     Current ZUR memory allocations:");
    int64_t total = 0;
    char text[96];
    for (const Group &g : groups) {
        std::snprintf(text, sizeof text, "          %s: %lld.", g.name, static_cast<long long>(g.bytes));
        line(0, text);
        total += g.bytes;
    }
    std::snprintf(text, sizeof text, "          Total: %lld.", static_cast<long long>(total));
    line(0, text);
}

void printMemoryUsage(CMPSTATE *cs) { cmpmemrpt(cs); }

void cmp_memtrace(CMPSTATE *cs, const char *text, int report) {
    if (!gHook || !cs || !text) return;
    line(0, text);
    if (report) cmpmemrpt(cs);
}

int64_t cmp_poolbytes(QKPool *pool) {
    QKHandle *h = Exported_QKHandle;
    if (!pool || !h || !h->service) return 0;
    QKSvcPoolBytes r{pool, 0};
    // A failed service call gives 0, which the caller cannot tell from an empty pool.
    return h->service(h, QK_SVC_POOLBYTES, &r, 0) == QK_OK ? static_cast<int64_t>(r.bytes) : 0;
}

}  // extern "C"
