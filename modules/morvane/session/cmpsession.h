/*
 * cmpsession.h - client compile sessions: a client that is not a procedure
 * step (an object interface, a catalog-entry function) keeps a session
 * record, hands the compiler module program text piece by piece and gets
 * the compile messages back, collected under the source lines they refer
 * to.  A client includes this header for the layouts only and reaches
 * every routine through the appendage vector:
 *
 *   99 cmppars_new, 101 cmppars_reset, 100 cmppars_free   the session's context and scanner
 *   103 cmpsrc_track     push a piece of text; the sentinel ";_q_U_i_T_;" parses the program
 *   102 cmpsrc_catentry  compile a catalog source entry
 *   105 cmpmsg_hook      the log hook installed while a session's text is parsed
 *   120, 167 cmpsrc_load stored program loaded into the context (with / without resolution)
 *   119 cmplsrc_find     the program's source blocks into a caller buffer
 *   138, 139 cmptext_save / cmptext_restore   the statement-text buffers
 */
#ifndef MODULES_MORVANE_CMPSESSION_H
#define MODULES_MORVANE_CMPSESSION_H

#include <stddef.h>
#include <stdint.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The text that ends a program and starts its parse (11 characters). */
#define CMPSRC_SENTINEL ";_q_U_i_T_;"
#define CMPSRC_SENTINEL_LEN 11

/* Answers of cmpsrc_track besides an error line number. */
enum { CMPSRC_INCOMPLETE = -1, CMPSRC_ACCEPTED = 0, CMPSRC_PARSED = -2, CMPSRC_REFUSED = 1 };

/* Message collector (caller-owned): room, used length, text.  The text is
 * not NUL-terminated; a full collector keeps what it holds and ends with
 * the note that more messages were left out. */
typedef struct CMPCOLLECTOR {
    int64_t capacity;
    int64_t length;
    char *text;
} CMPCOLLECTOR;

/* Source block buffer of cmplsrc_find: capacity, used length, text
 * (NUL-terminated).  A text the module had to grow comes from the kernel's
 * general pool (host vector word 5); the caller gives it back there. */
typedef struct CMPSRCBUF {
    int64_t capacity;
    int64_t length;
    char *text;
} CMPSRCBUF;

/* Start callback: called when a program begins (with the user data, the
 * catalog entry name or null, the options text or null and the collector);
 * its answer is the grammar record of the parse.  The compiler's own
 * statement language (a null answer, or the record of cmpgram_new) has no
 * procedure statement: the one the session pushes is passed over. */
typedef void *(*CMPSTARTCB)(void *userdata, const char *entry, int64_t entrylen, const char *options,
                            CMPCOLLECTOR *collector);
/* The start callback cmppars_new gives a session that has none: the
 * statement language's grammar record, made by cmpgram_new (the session
 * gives it back when the next program begins and when it is freed). */
void *cmpgram_start(void *userdata, const char *entry, int64_t entrylen, const char *options,
                    CMPCOLLECTOR *collector);

/* Compile session record (client-owned, zeroed before cmppars_new). */
typedef struct CMPSESSION {
    GCMP *ctx;                /* the session's compiler context */
    int64_t namecap;          /* session name buffer: capacity (64), length, text ("ZUR Parser") */
    int64_t namelen;
    char *name;
    char procname[8];         /* pushed first in every program; "ZUR     " when left blank */
    int32_t needstart;        /* the next push begins a program */
    int32_t parsed;           /* a parse ran since the last push */
    uint8_t opt1;             /* first option switch of the parse request */
    uint8_t opt2;             /* second option switch */
    uint8_t sw1, sw2;         /* request switches */
    uint8_t nohook;           /* messages go to the log, not to the collectors */
    uint8_t ownname;          /* the name buffer was made by cmppars_new */
    uint8_t pad0_[2];
    void *steprec;            /* handed to the set-up request */
    void *parserec;           /* the parse record (400 bytes, made by cmppars_new) */
    void *clientval;          /* a client value kept in the context */
    const char *libtext;      /* library list (as CMPLIB=), or null */
    int64_t libtextlen;
    CMPSTARTCB startcb;       /* cmppars_new sets cmpgram_start when null */
    void *userdata;           /* handed to the start callback */
    void *userexit, *optcb, *cb2, *stmtcb, *callerval; /* parse request values */
    void *grammar;            /* the start callback's answer for the current program */
    uint32_t status;          /* status words of the session's set-up request */
    int32_t status2, third;
    int32_t pad1_;
    uint8_t optcodes[13];     /* option codes 1-13 (cmpopt_setcode), applied by cmppars_new */
    uint8_t pad2_[3];
} CMPSESSION;

/* Option codes 1-13 (slots 121 and 122): the compile state's switch of that
 * code set to value; the session form also keeps the value for cmppars_new. */
void cmpopt_setcode_ctx(GCMP *ctx, int code, int value);
void cmpopt_setcode_session(CMPSESSION *s, int code, int value);

/* Message hook state of a session's context (CMPSTEP.hook): the collectors
 * of the current call, the last severity ('e', 'w', 'n' or 0) and the
 * error line number of the last parse. */
typedef struct CMPMSGHOOK {
    CMPCOLLECTOR *collector;
    CMPCOLLECTOR *second;
    int32_t errline;
    char severity;
    uint8_t nohook;
    uint8_t full;             /* the collector ended with its note */
    uint8_t pad_[1];
} CMPMSGHOOK;

/* Block of cmptext_save: the compile state's statement-text buffers one
 * after the other. */
#define CMPTEXT_NBUF 2
typedef struct CMPTEXTBLOCK {
    int64_t capacity;         /* bytes of text the block holds room for */
    int64_t length[CMPTEXT_NBUF];
    char text[];
} CMPTEXTBLOCK;

int cmppars_new(CMPSESSION *s);
int cmppars_reset(CMPSESSION *s, intptr_t a, intptr_t b, intptr_t c);
int cmppars_free(CMPSESSION *s, intptr_t a, intptr_t b, intptr_t c);
int cmpsrc_track(CMPSESSION *s, const char *text, const char *options, CMPCOLLECTOR *collector,
                 CMPCOLLECTOR *second);
int cmpsrc_catentry(CMPSESSION *s, const char *name, const char *options, CMPCOLLECTOR *collector,
                    CMPCOLLECTOR *second);
void cmpmsg_hook(int letter, const char *text, int64_t width);
/* 1 while a session call has cmpmsg_hook installed on this thread. */
int cmpmsg_hooked(void);
int cmpsrc_load_resolve(GCMP **ctxp, const char *name);
int cmpsrc_load_noresolve(GCMP **ctxp, const char *name);
char *cmplsrc_find(GCMP *ctx, struct CMPSTMT **iter, const char *name, const char *stop, CMPSRCBUF *buf,
                   int indent);
CMPTEXTBLOCK *cmptext_save(CMPTEXTBLOCK *block, GCMP *ctx);
void cmptext_restore(const CMPTEXTBLOCK *block, GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_CMPSESSION_H */
