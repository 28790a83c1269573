// qkcmp_pushf: pushes a program file to the tokenizer record by record,
// through the kernel's record-file extension "qkioe" that the compile state
// keeps once loaded.  A record that does not end with ";" gets a blank after
// it, so that the last token of one line never runs into the first of the
// next.
#include <memory>
#include <new>

#include "base/client/qkclient.h"
#include "base/lockdown.h"
#include "front/cmptoken.h"
#include "front/qkcmpobj.h"
#include "qkioe.h"

namespace {

// Record size of the file: 65536 bytes, 16384 wide characters.
constexpr size_t kRecordChars = 65536 / sizeof(QKChar);

}  // namespace

extern "C" int qkcmp_pushf(QKCMP *obj, const QKChar *name, int64_t len, int echo) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs || !name || len <= 0) return 1;
    CMPSTATE *cs = ctx->cs;
    QKHandle *h = Exported_QKHandle;
    if (!cs->qkioe && h && h->loadExtension) cs->qkioe = h->loadExtension(h, U"qkioe", 5, nullptr);
    auto *ioe = static_cast<QKIoeInterface *>(cs->qkioe);
    if (!ioe || !ioe->readRecord) return 1;
    if (!cmpLockDownPath(ctx, ctx->errjnl, name, len)) return 1;
    QKStatus st = QK_OK;
    QKIoeFile *f = ioe->open(ioe, name, static_cast<size_t>(len), QKIOE_INPUT, QKIOE_OLD,
                             static_cast<int32_t>(kRecordChars * sizeof(QKChar)), U"Methods", &st);
    if (!f) return 1;
    std::unique_ptr<QKChar[]> rec(new (std::nothrow) QKChar[kRecordChars + 1]);
    if (!rec) {
        ioe->close(f);
        return 1;
    }
    size_t n = 0;
    while ((st = ioe->readRecord(f, rec.get(), kRecordChars, &n)) == QK_OK) {
        if (n == 0) continue;
        if (echo && ctx->errjnl) {
            static const QKChar kEcho[] = U"QKCMP SOURCE: %.*S";
            qklMessageToJnl(ctx->errjnl, QK_LVL_PLAIN, kEcho, sizeof kEcho / sizeof kEcho[0] - 1,
                            static_cast<int>(n), rec.get());
        }
        if (rec[n - 1] != U';') rec[n++] = U' ';
        if (qkcmp_push2(obj, rec.get(), static_cast<int>(n)) != 0) break;
    }
    ioe->close(f);
    return st == QKIOE_E_EOF ? 0 : 1;
}
