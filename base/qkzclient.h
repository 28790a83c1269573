/*
 * qkzclient.h - the kernel client kit: the formatting family, number and
 * text conversions through the national-language service, UUID text, clock
 * and time helpers, arithmetic helpers, file search and the forwarders of
 * the kernel's numbered services.
 *
 * Routines that are not given a locale, context or journal use the kernel of
 * Exported_QKHandle (base/client/qkclient.h).  Kernel statuses pass through
 * unchanged; these routines write no messages.  Every routine may run on any
 * thread and takes no lock.
 */
#ifndef BASE_QKZCLIENT_H
#define BASE_QKZCLIENT_H

#include "base/client/qkclient.h"
#include "qknls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Formatting family ------------------------------------------------
 * Each calls the kernel entry of the same role of the locale's kernel (the
 * bound kernel for a null locale) with a formatting context {locale, 0}
 * built for the call (plain forms) or the caller's context (2 forms).
 * 0x803FC009 when there is no kernel to ask; 0x803FC004 when the kernel
 * lacks the entry.  The status forms with a null locale use the kernel's
 * default locale and answer 0x803FC009, writing nothing, when it has none;
 * qkzStatus2Buff(V) then stores that locale into the caller's context. */
QKStatus qkzFormatBuff(QKLocale *loc, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room,
                       size_t *written, ...);
QKStatus qkzFormatBuffV(QKLocale *loc, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room,
                        size_t *written, va_list ap);
QKStatus qkzFormat2Buff(QKFmtContext *ctx, const QKChar *fmt, size_t fmtlen, QKChar *buf,
                        size_t room, size_t *written, ...);
QKStatus qkzFormat2BuffV(QKFmtContext *ctx, const QKChar *fmt, size_t fmtlen, QKChar *buf,
                         size_t room, size_t *written, va_list ap);
QKStatus qkzRender(QKLocale *loc, void *w1, void *w2);
QKStatus qkzRender2(QKFmtContext *ctx, void *w1, void *w2);
QKStatus qkzRenderFmt(QKLocale *loc, void *w1, void *w2, void *w3, ...);
QKStatus qkzRenderFmtV(QKLocale *loc, void *w1, void *w2, void *w3, va_list ap);
QKStatus qkzRender2Fmt(QKFmtContext *ctx, void *w1, void *w2, void *w3, ...);
QKStatus qkzRender2FmtV(QKFmtContext *ctx, void *w1, void *w2, void *w3, va_list ap);
QKStatus qkzStatusBuff(QKLocale *loc, QKStatus code, QKChar *buf, size_t room, size_t *written, ...);
QKStatus qkzStatusBuffV(QKLocale *loc, QKStatus code, QKChar *buf, size_t room, size_t *written,
                        va_list ap);
QKStatus qkzStatus2Buff(QKFmtContext *ctx, QKStatus code, QKChar *buf, size_t room,
                        size_t *written, ...);
QKStatus qkzStatus2BuffV(QKFmtContext *ctx, QKStatus code, QKChar *buf, size_t room,
                         size_t *written, va_list ap);
QKStatus qkzCapture(QKHandle *h, void *w1, void *w2, ...);
QKStatus qkzCaptureV(QKHandle *h, void *w1, void *w2, va_list ap);

/* ---- Numbers and text (en_US number object of the service) -------------
 * 0x803FC32B without calling anything when the kernel has no
 * national-language service.  Readers: 0, 0x803FE810 (not a number),
 * 0x803FE811 (out of range).  `end` receives the position where reading
 * stopped; with a null `end` the whole text (blanks aside) must be the
 * number.  Writers store the length only when `written` is not null. */
QKStatus qkzs2d(const QKChar *text, size_t len, size_t *end, double *out);
QKStatus qkzs2l(const QKChar *text, size_t len, int mode, int64_t *out, size_t *end);
QKStatus qkzs2i(const QKChar *text, size_t len, int mode, int32_t *out, size_t *end);
QKStatus qkzh2i(const QKChar *text, size_t len, int32_t *out, size_t *end);
QKStatus qkzi2s(int32_t v, QKChar *buf, size_t room, size_t *written);
QKStatus qkzi2h(int32_t v, QKChar *buf, size_t room, size_t *written);
QKStatus qkzl2s(int64_t v, QKChar *buf, size_t room, size_t *written);
/* `digits` significant digits, or the shortest exact text when digits <= 0. */
QKStatus qkzd2s(int digits, QKChar *buf, size_t room, size_t *written, double v);

/* ---- UUID text ----------------------------------------------------------
 * 8-4-4-4-12 upper-case form, 36 characters, no terminator.  The UUID is a
 * 32-bit number, two 16-bit numbers (machine order) and eight bytes.
 * qkStrToUuid: 0x803FC003 at the first character that is not a hex digit
 * (positions 8, 13, 18, 23 are not examined); 0x803FC009 for null pointers. */
QKStatus qkUuidToStr(const void *uuid, QKChar *out36);
QKStatus qkStrToUuid(const QKChar *in36, void *uuid);

/* ---- Clock and time ---------------------------------------------------- */
double qkzdttme(void);                       /* the kernel's date and time value; 0 without kernel */
QKStatus qkztime(int *hour, int *minute, double *seconds);
void bkzGetLogTime(char *buf12);             /* "[hh:mm:ss] " and a NUL */
/* Copies the NUL-terminated `text` into `out`; with flags 0x20000 and not
 * 0x200000 the 11-character stamp of bkzGetLogTime comes first. */
void bkzAddTimeT(const QKChar *text, QKChar *out, void *unused, uint32_t flags);
double bkztod(void);                         /* seconds since the epoch, with microseconds */
int64_t qkzTimeUsec(uint64_t mask);

/* ---- Arithmetic helpers -------------------------------------------------
 * i32div: quotient in the low 32 bits, remainder in the high 32 bits.  A zero
 * denominator gives quotient 0 and remainder n; INT32_MIN / -1 gives
 * INT32_MIN remainder 0 (no trap).  intmdiv: 64-bit quotient with the same
 * two rules.  qkzlog2: base-2 logarithm, exactly the exponent for powers of
 * two, else ln(x) * 1.4426950408889634 (named apart from libm's log2). */
uint64_t i32div(int32_t n, int32_t d);
int64_t intmdiv(int64_t a, int64_t b);
double qkzlog2(double x);

/* ---- File search (numbered service 15) --------------------------------- */
QKStatus bksSearch(const char *name, size_t namelen, char *buf, size_t *room, uint32_t flags);

/* ---- Numbered-service forwarders (records in qksvc.h) -------------------
 * Each calls the service entry with flags 0x10000000 (ORed with the caller's
 * flags where it takes some) and returns its status, unless said.  Without a
 * bound kernel they answer 0x803FC009 (0 or null for those returning words). */
QKStatus qktConfigureSignals(void *arg, uint32_t flags);
QKStatus qktInitializeQKSignalHandlers(void);
QKStatus qkbStartQKAT(void *arg, uint32_t flags);
QKStatus qkbLogStatMessage(void *arg, uint32_t flags);
QKStatus qkbProcessQKATcommand(void *arg, uint32_t flags);
QKStatus qkbProcessQKATrequest(void *arg, uint32_t flags);
QKStatus qkzSetSupVerNum(void *arg, uint32_t flags);
QKStatus qkzstats(void *arg);
QKStatus qkzSetDefaultLocale(void *arg);
QKStatus qkzGetIOCount(void *arg);
QKStatus qklSetLogLoc(void *arg);
QKStatus qkbLogTraceMessage(void *a, void *b, int32_t c);
void *qkModuleLoadp(void *a, void *b, int32_t c, void *d);
void *qkzGetVerconInfo(void *a, void *b, int32_t c, QKStatus *status, void *e);
QKStatus qkzinfo(void *arg);
int64_t qkzGetStartPort(void);
int64_t qkzGetMinPort(void);
int64_t qkzGetMaxPort(void);
int32_t qkzGetGlobalFlags(void);
QKStatus qkexit(int code);
QKStatus qkzSetEncodings(void);
QKStatus skSetAttentionNotify(void *arg);
QKStatus qkatnenq(void *arg);
void *qkatndeq(void);
QKStatus qktChangeMethods(void *arg);
QKStatus qktGetExcSupport(void *arg);
QKStatus qktResetMethods(void);
QKStatus qktSetAsyncThreadId(void *arg);
QKStatus qktClearAsyncThreadid(void);
QKStatus qktSetSignalHandlers(void *arg);
QKStatus qktClearSignalHandlers(void);
QKStatus bktThreadInit(void *arg);
QKStatus bktSetupThreadStackGuar(void);
int32_t bktRestoreStackWindows(void);
QKStatus qkbEnableRtrace(int32_t a, void *b);
QKStatus qkbDisableRtrace(int32_t a, void *b);
QKStatus qkLogRtraceEntry(int32_t a, void *b, void *c, int32_t d);
QKStatus qkSetExternalRtrace(void *arg);
QKStatus qkbRtraceReleaseEntry(void *arg);
void *qkAddAbortCallback(void *a, void *b, int32_t c);
QKStatus qkRemoveAbortCallback(void *arg);
QKStatus qkInvokeAbortCallbacks(void *arg);
QKStatus qkSetExtendedPaths(void *a, void *b, int32_t c, int32_t d);
QKStatus qktSaveFPControl(void *arg);
QKStatus qktRestoreFPControl(void *arg);
QKStatus qktMaskAllFPExceptions(void);
QKStatus qkmrlmem(uint64_t *out, int32_t kind);
QKStatus qkmGuessHostFriendlyMemAvail(uint64_t *out, int32_t kind, uint64_t minimum, uint64_t maximum);
QKStatus qkmSetRealMemsize(double size);
QKStatus qktSetPthreadId(void);
QKStatus qkbSetIsNative(void);
QKStatus qkbClearIsNative(void);
QKStatus qkzGetShortVer(void *a, void *b, void *c, void *d, void *e);
void *qkGetOSPath(int32_t kind);
QKStatus qkReleaseOSPath(void *path);
QKStatus skassert(void *a, void *b, void *c, int32_t d);
QKStatus qkbRegisterPerfmon(void *arg);
void *qkzPushTrackResourceHandler(void *a, void *b, void *c);
QKStatus qkzPopTrackResourceHandler(void *a, void *b);
QKStatus qkzResourceChange(void *a, void *b, void *c);
void *qkzGetCurrRootAddr(void);
QKStatus qkzSetCurrRootCB(void *arg);
QKStatus qksFindLoadlibs(void *a, void *b);

/* The kernel's default locale (null when it has none or no kernel is bound). */
QKLocale *qkzGetDefLocale(void);

#ifdef __cplusplus
}
#endif

#endif /* BASE_QKZCLIENT_H */
