/*
 * mcnhost.h - the kernel step services the compiler module's own code uses,
 * in the forms its callers want: numbered messages of groups 166 and 167,
 * log lines with a severity, kernel options by name, the task pool.
 *
 * Every call goes through the module's kernel-service thunks.  A message
 * sink may be installed in their place (unit tests run the module's code
 * without a kernel step): while one is installed, messages and log lines go
 * to it and options read as absent.
 */
#ifndef MODULES_MORVANE_MCNHOST_H
#define MODULES_MORVANE_MCNHOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Severities of log lines ("%1z" error, "%2z" warning, "%3z" note; 0 a
 * line without a severity). */
enum { MCN_PLAIN = 0, MCN_ERROR = 1, MCN_WARNING = 2, MCN_NOTE = 3 };

/* A numbered message with at most one text argument (text may be null). */
void mcn_msg(int group, int number, const char *text, int64_t len);
/* A numbered message with one integer argument. */
void mcn_msgnum(int group, int number, int64_t value);
/* A numbered message with up to four text arguments, each a length and
 * the bytes ("%.*s"); the rest are ignored. */
typedef struct MCNTEXT {
    const char *text;
    int64_t len;
} MCNTEXT;
void mcn_msgtexts(int group, int number, int n, const MCNTEXT *texts);
/* One log line of that severity (printf-style; the text is bounded). */
void mcn_log(int severity, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* Option text by name into buf (NUL-terminated): its length, or -1 when the
 * option cannot be read. */
int64_t mcn_option_text(const char *name, char *buf, int64_t size);
/* Switch option by name: 1 on, 0 off, -1 when it cannot be read. */
int mcn_option_switch(const char *name);

/* Test seam: while a sink is installed, mcn_msg and mcn_log call it (kind
 * 'm' with group and number and the argument text, kind 'l' with the
 * severity in number and the line) and options read as absent. */
typedef void (*MCNSINK)(void *ctx, int kind, int group, int number, const char *text, int64_t len);
void mcn_setsink(MCNSINK sink, void *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_MCNHOST_H */
