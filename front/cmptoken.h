/*
 * cmptoken.h - source push, token callback and token readers of a QKCMP
 * compiler.
 *
 * A client queues program text with qkcmp_push / qkcmp_push2 (words 6 and 7
 * of the QKCMP table); the chunks stay unparsed until the parse driver
 * (front/cmpparse.h) runs the "qkeparse" engine.  The engine asks
 * qkcmp_tokenizer for tokens; the tokenizer asks the "qketok" token engine,
 * which pulls the chunks through qkcmp_getLine.  qkcmp_tokenizer applies the
 * language's context-sensitive rules on top of the engine's lexical ones
 * (kernel/include/qketok.h):
 *  - ";" becomes the end-of-statement terminal ENDJB (subkind 10);
 *  - at the start of a statement a name followed by ":" is the statement's
 *    label (kept here, not handed to the parser);
 *  - at the start of a statement a name or keyword followed by "=" is the
 *    target of an assignment: the "=" becomes the assignment operator "%"
 *    and a keyword is taken as a name (DO = 3;);  the same after an element
 *    reference a[...] or a{...};
 *  - a name (or DO) followed by "+" and an expression with no "=" outside
 *    brackets is a sum statement: the "+" becomes "+=" (x + 1;  a[i] + y;);
 *    "+" directly followed by "=" is joined into "+=";
 *  - inside a statement: NOT IN followed by "(" or ":" is the keyword NOTIN;
 *    ALL, KEY and DATA followed by ":" and a constant or sign become the
 *    keywords %%L, %%Y and %%TA; 2 or 3 touching a name that starts with SLS
 *    is one name; with the signed-number flag (action 73) a sign joins the
 *    number after it; with the keyword-before-equals or -parenthesis flags
 *    (actions 76, 77) a keyword followed by "=" or "(" stays a keyword;
 *  - a statement that starts with "*" is a comment up to the next ";"
 *    (the terminal CMT), whatever quotes it holds;
 *  - in a FILE statement an option word followed by "=" whose spelling with
 *    "=" is a keyword (LS=, PS=, N=, ...) is that keyword.
 * The source text of the statement being parsed is collected, each token
 * after one blank, in the statement text buffer (cmptok_stmttext).
 *
 * Where things live: the tokenizer state (CMPTOKSTATE) hangs off the parse
 * state's tokstate word, allocated from the QKCMP object pool on the first
 * push or parse; source chunks, the SUBMIT reader's buffers and the token
 * readers' copies come from the parse pool "QkCmpParse".
 */
#ifndef FRONT_CMPTOKEN_H
#define FRONT_CMPTOKEN_H

#include "base/cmpstate.h"
#include "base/qkcmp.h"
#include "front/cmpparse.h"
#include "qkeparse.h"
#include "qketok.h"
#include "qkstring.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKCMP QKCMP;

/* Status codes reported or returned here. */
#define QKCMP_PARSE_NOMEM_TOK 0x80FFC894u /* Not enough memory for parsing. */
#define QKCMP_QKN_CREATEERR   0x80FFC994u /* Unable to create QKCMP tokenizer. */
#define QKCMP_ENDSUBMIT       0x80FFCA07u /* Missing semicolon after ENDSUBMIT. */

/* Longest statement label kept (bytes); a longer one is cut. */
#define CMPTOK_LABEL_MAX 255

/* One queued source chunk (parse pool). */
typedef struct CMPSRC {
    struct CMPSRC *next;
    QKChar *text;          /* 0-terminated */
    int32_t length;        /* characters */
    int32_t seq;           /* sequence number: the engine's line number */
} CMPSRC;

/* Parse user record: 80 bytes from the QKCMP object pool, zeroed; the
 * parser engine keeps it in the control record's user word. */
typedef struct CMPPARSEUSER {
    intptr_t stmtstart;    /* the next token starts a statement */
    GCMP *gcmp;            /* the compiler context */
    void *further[8];
} CMPPARSEUSER;

/* Tokenizer state of a QKCMP object (its parse state's tokstate word). */
typedef struct CMPTOKSTATE {
    QKStringInterface *strext;  /* "qkstring" */
    QKEParseInterface *parseext;/* "qkeparse" */
    QKTokInterface *tokext;     /* "qketok" */
    QKParser *parser;
    QKTokenizer *tokenizer;
    CMPSRC *srchead, *srctail;  /* the queue */
    CMPSRC *srccur;             /* next chunk to hand to the engine */
    CMPSRC *aheadof;            /* while ahead: pushed chunks go before this one */
    int32_t ahead;              /* pushes go before the unread chunks (qkcmp_pushahead) */
    QKPool *parsepool;          /* "QkCmpParse" */
    CMPPARSEUSER *user;
    QKPool *objpool;            /* the QKCMP object pool (this record, the user record) */
    int32_t parsestarted;       /* set by the first parse */
    uint8_t signednum;          /* action 73 */
    uint8_t kwbeforeeq;         /* action 76 */
    uint8_t kwbeforeparen;      /* action 77 */
    uint8_t filestmt;           /* the statement began with FILE */
    int16_t labellen;           /* statement label length, 0 none */
    char label[CMPTOK_LABEL_MAX + 1]; /* statement label, session encoding, 0-terminated */
    void *place;                /* the place journal of compile messages (front/cmpplace.h), objpool */
    void *further[4];
    uint8_t asciienc;           /* 1 when the session encoding writes ASCII as its codes, 2 when
                                   not, 0 not known: each parse sets it at its start (the
                                   encoding changes only between parses) */
} CMPTOKSTATE;

#ifdef __cplusplus
static_assert(sizeof(CMPPARSEUSER) == 80, "parse user record is 80 bytes");
static_assert(sizeof(CMPSRC) == 24);
#endif

/* --- push (words 6 and 7) --- */

/* Queues len bytes of text in the session encoding (len -1: up to the 0).
 * 0, or 1 after reporting (out of memory: compile status word 1016). */
int qkcmp_push(QKCMP *obj, const char *text, int len);
/* As qkcmp_push, the text numbered as line `line` of the program (its line
 * feeds count on from there): a stored statement keeps the line of the
 * file it was stored from. */
int qkcmp_pushline(QKCMP *obj, const char *text, int len, int32_t line);
/* Queues len wide characters (len -1: up to the 0).  0 or 1. */
int qkcmp_push2(QKCMP *obj, const QKChar *text, int len);
/* With on set, the pushes that follow go, in their order, before the chunks
 * the engine has not read yet (a stored program loaded while the procedure
 * statement is parsed comes before the step's own statements); with on
 * clear, pushes are queued at the end again. */
void qkcmp_pushahead(QKCMP *obj, int on);
/* Reads the program file name (len wide characters) through the kernel's
 * record-file extension and pushes it record by record, echoing each to the
 * error journal when echo is set: 0 at the end of the file, 1 when the file
 * cannot be read or a push fails. */
int qkcmp_pushf(QKCMP *obj, const QKChar *name, int64_t len, int echo);

/* --- parse machinery --- */

/* Loads "qkstring", "qkeparse" and "qketok", makes the parse pool, the user
 * record, the parser and the tokenizer, and empties the source queue.
 * 0, or a status (1 when a piece is missing). */
QKStatus qkcmp_initTokenizer(QKCMP *obj);
/* Makes the parser and the tokenizer again (steps 4 and 5 of the set-up);
 * the queued source and its cursor are kept.  0 or a status. */
QKStatus qkcmp_remakeParser(QKCMP *obj);
/* Destroys parser, tokenizer, the three extension references and the parse
 * pool, and clears their members.  Takes the parse state (word 1 of the
 * QKCMP object), which is what the compiler tear-down holds. */
void qkcmp_freeTokenizer(CMPPARSESTATE *ps);
/* Empties the parse pool without leaving anything pointing into it: the
 * parser and the tokenizer are destroyed (the next push or parse makes them
 * again) and the source queue is cleared.  Use this, not the pool's own
 * empty entry, once the machinery exists. */
void cmptok_emptyParsePool(CMPTOKSTATE *ts);
/* The tokenizer state of a QKCMP object, or of the QKCMP object that owns a
 * compiler context; null when none was made.  (Asked at every token and
 * every grammar action: inline.) */
static inline CMPTOKSTATE *cmptok_state(QKCMP *obj) {
    return obj && obj->pstate ? (CMPTOKSTATE *)obj->pstate->tokstate : NULL;
}
static inline CMPTOKSTATE *cmptok_stateof(GCMP *ctx) { return ctx ? cmptok_state((QKCMP *)ctx->owner) : NULL; }

/* The token engine's line callback (user: the QKCMP object). */
QKStatus qkcmp_getLine(int32_t *seq, QKString **line, void *obj);
/* The parser engine's token callback (client: the QKCMP object). */
QKStatus qkcmp_tokenizer(void *obj, QKParser *parser, QKParseGrammar *ctl, QKToken **token);

/* Statement text buffer of a compile state (its second text buffer), and the
 * reset that ends a statement (text and label lengths 0). */
CMPTEXTBUF *cmptok_stmttext(CMPSTATE *cs);
void cmptok_endstmt(GCMP *ctx);

/* --- SUBMIT blocks --- */

/* Reads raw chunks up to a line "ENDSUBMIT;" (any case, blanks allowed):
 * the lines before it, each followed by a line feed, as one wide text from
 * the parse pool.  0; QKCMP_ENDSUBMIT when ENDSUBMIT is not followed by ";";
 * the line callback's status (text null) when the chunks run out; 0x803FC002
 * when the buffer cannot grow. */
QKStatus qkcmp_gsrc(QKCMP *obj, QKChar **text, int64_t *len);
/* Gives a text of qkcmp_gsrc back to the parse pool; 0. */
int qkcmp_gsrcRelease(QKCMP *obj, QKChar *text);

/* --- readers of the current token (the action record) --- */

/* Value in the session encoding into buf (at least 258 bytes): at most 257
 * bytes and a 0.  Length, or -1 when the value cannot be read. */
int xtokstr(CMPACTREC *rec, char *buf);
/* The same for a quoted string of any length up to the token's own: buf
 * holds at least 32769 bytes; at most 32768 bytes and a 0.  Length or -1. */
int xtokqstr(CMPACTREC *rec, char *buf);
/* A new copy of the value from the parse pool, 0-terminated, cut to limit
 * bytes when limit >= 1.  Length; *out null (and -1) on failure. */
int64_t xtok2str(CMPACTREC *rec, char **out, int limit);
/* Copies the converted source text, at most size bytes: with pad the rest of
 * buf is blank-filled and no 0 written, else a 0 follows at most size - 1
 * bytes.  Bytes copied. */
int xtoknam(CMPACTREC *rec, char *buf, int size, int pad);
/* The token's number (qketok number): 0, or a status with *out the missing
 * value. */
QKStatus xtoknum(CMPACTREC *rec, double *out);
/* The value in exactly 8 bytes (blank-padded; at most 9 characters read).
 * 0, or -1 with buf blank when the value cannot be read. */
int xtok2char8(CMPACTREC *rec, char *buf);
/* Bytes the source text needs in the session encoding plus 1 (2.5 bytes a
 * character plus 1 when the encoding cannot tell). */
int64_t xtoktransize(CMPACTREC *rec);

/* Converts n wide characters to the session encoding of ctx into out (room
 * bytes); bytes written.  Without a transcoder the text is written as UTF-8. */
size_t cmptok_tosession(GCMP *ctx, const QKChar *s, size_t n, char *out, size_t room);
/* Bytes that n wide characters take in the session encoding. */
size_t cmptok_sessionsize(GCMP *ctx, const QKChar *s, size_t n);
/* The 0-terminated text s as session text in out with its 0, when the
 * session writes the first 128 characters as their codes, s holds only such
 * characters and fits in room: its length; else (size_t)-1 and out is to be
 * ignored.  One pass where measuring and converting take three. */
size_t cmptok_asciisession(GCMP *ctx, const QKChar *s, char *out, size_t room);
/* Whether the session encoding of ctx writes the first 128 characters as the
 * bytes of their codes (also when there is no transcoder): ASCII text is
 * then its own session text, byte for byte. */
int cmptok_asciiencof(GCMP *ctx);
/* cmptok_asciiencof, from ts (or null) when it keeps the answer of the parse
 * under way: asked once a token. */
static inline int cmptok_asciienc(CMPTOKSTATE *ts, GCMP *ctx) {
    return ts && ts->asciienc ? ts->asciienc == 1 : cmptok_asciiencof(ctx);
}

#ifdef __cplusplus
}
#endif

#endif /* FRONT_CMPTOKEN_H */
