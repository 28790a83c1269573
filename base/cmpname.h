/*
 * cmpname.h - the compiler's temporaries and generated variables, and the
 * text builders that turn a status code or a format and its arguments into
 * a byte text of the session encoding through the kernel's formatter.
 *
 * Temporaries are kept in chains of argument nodes in the compile state, so
 * that later statements reuse the same symbols: numeric ones through a
 * position that the expression actions set back to unset, character ones
 * through a free chain and an in-use chain.
 */
#ifndef BASE_CMPNAME_H
#define BASE_CMPNAME_H

#include <stdarg.h>
#include <stddef.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest fixed-length character temporary. */
#define CMP_CTEMP_MAXLEN 32767
/* Prefixes of the temporaries' names. */
#define CMP_NTEMP_PREFIX "##dbl"
#define CMP_CTEMP_PREFIX "##chr"
#define CMP_VTEMP_PREFIX "##vch"

/* The next numeric temporary of the current statement (kind 't', type 'n'),
 * made on first use; null when no node or symbol can be had. */
CMPSYM *cmptemp(GCMP *ctx);

/* A character temporary of `length` (fixed: at most 32767) or a varying one
 * (varying != 0): a free one of that size or subtype, else a new one; moved
 * to the in-use chain.  Null on failure. */
CMPSYM *cmpctmp(int64_t length, int varying, GCMP *ctx);

/* Defines the variable base followed by number (cmpname, width 0) as kind
 * 'v', type 'n', marked Ignore, Drop and NoDS.  Null on failure. */
CMPSYM *cmptnam(const char *base, int64_t number, GCMP *ctx);

/* Text builders.  Each writes at most outsize bytes into out (no NUL) and
 * returns the bytes written; 0 when a scratch buffer cannot be had (the
 * compile status word then holds 1016), the formatter fails or nothing was
 * written.
 *  qkcmp_xpmstr: the message of a status code with its arguments, rendered
 *    by the context's error journal, in the session encoding;
 *  qkcmp_xpsstr: a NUL-terminated byte format in the library's own encoding
 *    expanded by the kernel formatter, back in that encoding;
 *  qkcmp_xpsstr_SE: the same with the session encoding on both sides. */
int qkcmp_xpmstr(GCMP *ctx, char *out, int outsize, QKStatus code, ...);
int qkcmp_xpsstr(GCMP *ctx, char *out, int outsize, const char *fmt, ...);
int qkcmp_xpsstr_SE(GCMP *ctx, char *out, int outsize, const char *fmt, ...);
/* The expansion under the builders, in buffers the caller provides: the
 * format decoded by decoder into wfmt (at least as many characters as the
 * format has bytes), formatted into result, encoded by encoder into out.
 * The bytes written; 0 when a converter or the formatter fails. */
int cmpfmt_expandv(void *decoder, void *encoder, QKChar *wfmt, size_t wfmtchars, QKChar *result,
                   size_t resultchars, char *out, int outsize, const char *fmt, va_list ap);

/* Debug-log hooks: qkcmp_xpmlog writes nothing; qkcmp_xpslog writes its
 * line through the report hook when one is installed (base/cmpreport.h). */
void qkcmp_xpmlog(GCMP *ctx, const char *fmt, ...);
void qkcmp_xpslog(const char *fmt, ...);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPNAME_H */
