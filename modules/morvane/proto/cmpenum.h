/*
 * cmpenum.h - session services beside the function libraries: the
 * enumeration constants of loaded prototype packages as macro variables of
 * the session, and the copy of a journal's messages to the log in the
 * session encoding.
 */
#ifndef MODULES_MORVANE_CMPENUM_H
#define MODULES_MORVANE_CMPENUM_H

#include <stdint.h>

#include "base/cmpstate.h"
#include "base/client/qkclient.h"
#include "qknls.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EFNSTATE;

/* Every enumeration not done yet (all: every one) becomes macro variables,
 * one per member holding its value; a member the session refuses is
 * reported and the others are still set.  Answers 0. */
int cmpenum_macros(struct EFNSTATE *efn, GCMP *ctx, int all);

/* Mode bits of a journal sink. */
enum {
    CMPJNL_HOSTFORMAT = 0x01, /* the text's leading severity directive is honoured */
    CMPJNL_SECOND = 0x04,     /* written through the host's second output routine */
    CMPJNL_SEVERITY = 0x08    /* "WORD: " of notes, warnings and errors becomes a severity directive */
};

typedef struct CMPJNLSINK {
    uint32_t tag;             /* 0x6F76656E */
    uint32_t mode;
    void *out;                /* the host output handle */
    QKTranscoder *conv;       /* wide text to the session encoding, or null */
} CMPJNLSINK;

/* Writes one journal entry (wide text of len characters, severity of the
 * entry) to the log through the sink: in pieces of at most 8180
 * characters, each converted to the session encoding (without a converter,
 * or when conversion fails, each character's low byte).  The text is never
 * taken as a format: only a severity directive is honoured.  Answers 0. */
int cmpjnl_sink(CMPJNLSINK *sink, const QKChar *text, int64_t len, int severity);

/* Copies the messages a buffered journal holds to the log, in the session
 * encoding (QKNLS.RLX_SESSION_CEI, else the kernel's session encoding):
 * 0, or 0x80000805 when the journal cannot be read (nothing written, the
 * journal keeps its messages). */
int cmpsession_cei(void *out, QKJournal *jnl, uint32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPENUM_H */
