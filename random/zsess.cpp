// The session-encoding helpers of the random-number subsystem: the
// session's encoding, converters between it and wide text, its locale, the
// conversion of a byte text (a method name) to wide characters, and the
// change of the session's encoding.
//
// The session's encoding is the kernel's item QKNLS.RLX_SESSION_CEI when it
// is set (zsknls sets it), else the national-language service's session
// encoding, else UTF-8.  Converters are opened per request from the
// kernel's national-language service and belong to the caller, who gives
// them back through their release entry: the subsystem keeps none, so none
// outlives the kernel that made it.
#include "base/client/qkclient.h"
#include "qknls.h"
#include "random/zrng.h"

namespace {

constexpr QKChar kSessionItem[] = U"QKNLS.RLX_SESSION_CEI";
constexpr size_t kSessionItemLen = sizeof kSessionItem / sizeof kSessionItem[0] - 1;

QKNls *nls() { return Exported_QKHandle ? Exported_QKHandle->nls : nullptr; }

QKTranscoder *open(int32_t from, int32_t to) {
    QKNls *n = nls();
    QKTranscoder *t = nullptr;
    if (!n || !n->openTranscoder || n->openTranscoder(n, from, to, &t) != QK_OK) return nullptr;
    return t;
}

}  // namespace

extern "C" int32_t zSessCei(void) {
    QKHandle *h = Exported_QKHandle;
    if (h && h->nameValueGet) {
        int64_t v = 0;
        size_t size = sizeof v;
        if (h->nameValueGet(h, kSessionItem, kSessionItemLen, QK_NV_INT, &v, &size) == QK_OK && v >= 1 &&
            v <= INT32_MAX)
            return static_cast<int32_t>(v);
    }
    int32_t cei = 0;
    if (QKNls *n = nls(); n && n->sessionEncoding && n->sessionEncoding(n, &cei) == QK_OK && cei >= 1) return cei;
    return QK_CEI_UTF8;
}

extern "C" QKTranscoder *zSessToQKChar(void) { return open(zSessCei(), QK_CEI_QKCHAR); }
extern "C" QKTranscoder *zSessFromQKChar(void) { return open(QK_CEI_QKCHAR, zSessCei()); }
extern "C" QKLocale *zLocaleh(void) { return Exported_QKHandle ? Exported_QKHandle->defaultLocale : nullptr; }

extern "C" int64_t zCharToQKChar(const char *bytes, QKChar *wide, int64_t n) {
    if (!bytes || !wide || n <= 0) return 0;
    QKTranscoder *t = zSessToQKChar();
    if (!t) {
        // No kernel to convert with: each byte is the character of its code.
        for (int64_t i = 0; i < n; i++) wide[i] = static_cast<unsigned char>(bytes[i]);
        return n;
    }
    size_t written = 0;
    const QKStatus st = t->convert(t, bytes, static_cast<size_t>(n), wide, static_cast<size_t>(n) * sizeof(QKChar),
                                   &written, nullptr);
    if (t->release) t->release(t);
    if (st != QK_OK)
        if (QKJournal *j = zrng_journal()) qklStatusToJnl(j, 4, st);
    return static_cast<int64_t>(written / sizeof(QKChar));
}

extern "C" QKStatus zsknls(int32_t cei) {
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->nameValueSet || cei == zSessCei()) return 0;
    const int64_t v = cei;
    h->nameValueSet(h, kSessionItem, kSessionItemLen, QK_NV_INT, &v, sizeof v);
    return 0;
}
