// qkzformat.cpp - the formatting family: thin forwarders to the formatting
// entries of the kernel that owns a locale (or of the bound kernel).
#include "base/qkzclient.h"

namespace {

// The kernel of a locale: the locale's owner, or the bound kernel for null.
inline QKHandle *kernelOf(QKLocale *loc) {
    // A locale whose owner has no kernel gives null rather than falling back to the bound kernel,
    // so the callers fail with QK_E_INVALIDARG.
    if (loc) return (loc->owner && loc->owner->handle) ? loc->owner->handle : nullptr;
    return Exported_QKHandle;
}

}  // namespace

extern "C" {

// The other three buffer formatters end here. A missing context or kernel is an invalid argument,
// while a kernel that lacks the entry gives QK_E_NOTSUPPORTED.
QKStatus qkzFormat2BuffV(QKFmtContext *ctx, const QKChar *fmt, size_t fmtlen, QKChar *buf,
                         size_t room, size_t *written, va_list ap) {
    if (!ctx) return QK_E_INVALIDARG;
    QKHandle *h = kernelOf(ctx->locale);
    if (!h) return QK_E_INVALIDARG;
    if (!h->formatBuff) return QK_E_NOTSUPPORTED;
    // The argument list is handed on as it is. Once the entry has read from it, its position is
    // indeterminate, so a caller may only end it, not read it again.
    return h->formatBuff(h, ctx, fmt, fmtlen, buf, room, written, nullptr, ap);
}

QKStatus qkzFormatBuffV(QKLocale *loc, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room,
                        size_t *written, va_list ap) {
    // The context is built on the stack and lasts only for this call. A null locale is allowed and
    // selects the bound kernel through kernelOf.
    QKFmtContext ctx{loc, nullptr};
    return qkzFormat2BuffV(&ctx, fmt, fmtlen, buf, room, written, ap);
}

QKStatus qkzFormatBuff(QKLocale *loc, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room,
                       size_t *written, ...) {
    va_list ap;
    va_start(ap, written);
    // The status is kept in a local because va_end must run in the function that called va_start,
    // before it returns.
    QKStatus st = qkzFormatBuffV(loc, fmt, fmtlen, buf, room, written, ap);
    va_end(ap);
    return st;
}

QKStatus qkzFormat2Buff(QKFmtContext *ctx, const QKChar *fmt, size_t fmtlen, QKChar *buf,
                        size_t room, size_t *written, ...) {
    va_list ap;
    va_start(ap, written);
    QKStatus st = qkzFormat2BuffV(ctx, fmt, fmtlen, buf, room, written, ap);
    va_end(ap);
    return st;
}

// Same checks as qkzFormat2BuffV, but for the render entry; the two words pass through unread.
QKStatus qkzRender2(QKFmtContext *ctx, void *w1, void *w2) {
    if (!ctx) return QK_E_INVALIDARG;
    QKHandle *h = kernelOf(ctx->locale);
    if (!h) return QK_E_INVALIDARG;
    if (!h->render) return QK_E_NOTSUPPORTED;
    return h->render(h, ctx, w1, w2);
}

QKStatus qkzRender(QKLocale *loc, void *w1, void *w2) {
    QKFmtContext ctx{loc, nullptr};
    return qkzRender2(&ctx, w1, w2);
}

// The render form that takes arguments: qkzRenderFmtV, qkzRenderFmt and qkzRender2Fmt all arrive
// here. The three words pass through unread.
QKStatus qkzRender2FmtV(QKFmtContext *ctx, void *w1, void *w2, void *w3, va_list ap) {
    if (!ctx) return QK_E_INVALIDARG;
    QKHandle *h = kernelOf(ctx->locale);
    if (!h) return QK_E_INVALIDARG;
    if (!h->renderFmt) return QK_E_NOTSUPPORTED;
    return h->renderFmt(h, ctx, w1, w2, w3, ap);
}

QKStatus qkzRenderFmtV(QKLocale *loc, void *w1, void *w2, void *w3, va_list ap) {
    QKFmtContext ctx{loc, nullptr};
    return qkzRender2FmtV(&ctx, w1, w2, w3, ap);
}

QKStatus qkzRenderFmt(QKLocale *loc, void *w1, void *w2, void *w3, ...) {
    va_list ap;
    va_start(ap, w3);
    QKStatus st = qkzRenderFmtV(loc, w1, w2, w3, ap);
    va_end(ap);
    return st;
}

QKStatus qkzRender2Fmt(QKFmtContext *ctx, void *w1, void *w2, void *w3, ...) {
    va_list ap;
    va_start(ap, w3);
    QKStatus st = qkzRender2FmtV(ctx, w1, w2, w3, ap);
    va_end(ap);
    return st;
}

// The status forms need a locale: a null one stands for the bound kernel's
// default locale, and a kernel without one cannot format a status.
QKStatus qkzStatus2BuffV(QKFmtContext *ctx, QKStatus code, QKChar *buf, size_t room,
                         size_t *written, va_list ap) {
    if (!ctx) return QK_E_INVALIDARG;
    if (!ctx->locale) {
        QKHandle *bound = Exported_QKHandle;
        if (!bound || !bound->defaultLocale) return QK_E_INVALIDARG;
        // This changes the caller's context: the default locale stays in it after the return, so
        // later calls with the same context use that locale too.
        ctx->locale = bound->defaultLocale;
    }
    // The kernel is looked up from the locale even when the default was just filled in, so that
    // locale must itself have an owner with a handle.
    QKHandle *h = kernelOf(ctx->locale);
    if (!h) return QK_E_INVALIDARG;
    if (!h->statusBuff) return QK_E_NOTSUPPORTED;
    return h->statusBuff(h, ctx, code, buf, room, written, ap);
}

QKStatus qkzStatusBuffV(QKLocale *loc, QKStatus code, QKChar *buf, size_t room, size_t *written,
                        va_list ap) {
    // The default locale that may be filled in lands in this local context and never reaches the
    // caller.
    QKFmtContext ctx{loc, nullptr};
    return qkzStatus2BuffV(&ctx, code, buf, room, written, ap);
}

QKStatus qkzStatusBuff(QKLocale *loc, QKStatus code, QKChar *buf, size_t room, size_t *written, ...) {
    va_list ap;
    va_start(ap, written);
    QKStatus st = qkzStatusBuffV(loc, code, buf, room, written, ap);
    va_end(ap);
    return st;
}

QKStatus qkzStatus2Buff(QKFmtContext *ctx, QKStatus code, QKChar *buf, size_t room,
                        size_t *written, ...) {
    va_list ap;
    va_start(ap, written);
    QKStatus st = qkzStatus2BuffV(ctx, code, buf, room, written, ap);
    va_end(ap);
    return st;
}

// Unlike the formatters, this works on the handle it is given and never looks at the bound kernel.
QKStatus qkzCaptureV(QKHandle *h, void *w1, void *w2, va_list ap) {
    if (!h) return QK_E_INVALIDARG;
    if (!h->capture) return QK_E_NOTSUPPORTED;
    return h->capture(h, w1, w2, ap);
}

QKStatus qkzCapture(QKHandle *h, void *w1, void *w2, ...) {
    va_list ap;
    va_start(ap, w2);
    QKStatus st = qkzCaptureV(h, w1, w2, ap);
    va_end(ap);
    return st;
}

// Null means either that no kernel is bound or that the bound one has no default locale;
// qkzStatus2BuffV refuses a null locale in both cases.
QKLocale *qkzGetDefLocale(void) {
    QKHandle *h = Exported_QKHandle;
    return h ? h->defaultLocale : nullptr;
}

}  // extern "C"
