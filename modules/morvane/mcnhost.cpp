// The compiler module's step services (mcnhost.h) over the kernel-service
// thunks, with the message sink that unit tests install in their place.
#include "modules/morvane/mcnhost.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "modules/common/mcn.h"

namespace {
MCNSINK gSink = nullptr;
void *gSinkCtx = nullptr;
}  // namespace

extern "C" {

void mcn_setsink(MCNSINK sink, void *ctx) {
    gSink = sink;
    gSinkCtx = ctx;
}

void mcn_msg(int group, int number, const char *text, int64_t len) {
    if (!text) len = 0;
    if (gSink) {
        gSink(gSinkCtx, 'm', group, number, text, len);
        return;
    }
    if (!mcn_hostvec) return;
    // A text argument is a length and the bytes ("%.*s").
    if (text) hostMsgIssue(group, number, 1, static_cast<int>(len), text);
    else hostMsgIssue(group, number, 0);
}

void mcn_msgnum(int group, int number, int64_t value) {
    if (gSink) {
        char buf[32];
        int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
        gSink(gSinkCtx, 'm', group, number, buf, n);
        return;
    }
    if (!mcn_hostvec) return;
    hostMsgIssue(group, number, 1, static_cast<int>(value));
}

void mcn_msgtexts(int group, int number, int n, const MCNTEXT *t) {
    if (n < 0 || !t) n = 0;
    if (n > 4) n = 4;
    if (gSink) {
        // The sink sees the texts joined by a blank.
        char buf[512];
        int64_t k = 0;
        for (int i = 0; i < n; i++) {
            int64_t len = t[i].text && t[i].len > 0 ? t[i].len : 0;
            if (k + len + 1 >= static_cast<int64_t>(sizeof buf)) break;
            if (i) buf[k++] = ' ';
            if (len) std::memcpy(buf + k, t[i].text, static_cast<size_t>(len));
            k += len;
        }
        gSink(gSinkCtx, 'm', group, number, buf, k);
        return;
    }
    if (!mcn_hostvec) return;
    auto len = [&](int i) { return t[i].text && t[i].len > 0 ? static_cast<int>(t[i].len) : 0; };
    auto text = [&](int i) { return t[i].text ? t[i].text : ""; };
    switch (n) {
    case 0: hostMsgIssue(group, number, 0); break;
    case 1: hostMsgIssue(group, number, 1, len(0), text(0)); break;
    case 2: hostMsgIssue(group, number, 2, len(0), text(0), len(1), text(1)); break;
    case 3: hostMsgIssue(group, number, 3, len(0), text(0), len(1), text(1), len(2), text(2)); break;
    default:
        hostMsgIssue(group, number, 4, len(0), text(0), len(1), text(1), len(2), text(2), len(3), text(3));
        break;
    }
}

void mcn_log(int severity, const char *fmt, ...) {
    // A log line is bounded: a longer text is cut, never overrun.
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (n >= static_cast<int>(sizeof line)) n = sizeof line - 1;
    if (gSink) {
        gSink(gSinkCtx, 'l', 0, severity, line, n);
        return;
    }
    if (!mcn_hostvec) return;
    // %hs: the line is a byte text (the kernel formatter reads %s as wide).
    static const char *const kHeads[] = {"%hs", "%1z%hs", "%2z%hs", "%3z%hs"};
    hostLogMessage(kHeads[severity >= 1 && severity <= 3 ? severity : 0], line);
}

int64_t mcn_option_text(const char *name, char *buf, int64_t size) {
    if (gSink || !mcn_hostvec || !buf || size < 1) return -1;
    int64_t len = 0;
    buf[0] = 0;
    if (hostOptionGetText(name, buf, static_cast<intptr_t>(size), &len) != 0) return -1;
    if (len < 0) return -1;
    if (len >= size) len = size - 1;
    buf[len] = 0;
    return len;
}

int mcn_option_switch(const char *name) {
    if (gSink || !mcn_hostvec) return -1;
    int32_t value = 0;
    if (hostOptionGet(name, &value) != 0) return -1;
    return value ? 1 : 0;
}

}  // extern "C"
