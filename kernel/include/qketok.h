/*
 * qketok.h - the kernel's token engine "qketok": cuts source lines into tokens.
 *
 * A client loads "qketok" by name and makes a tokenizer with `create`, giving
 * it a line callback.  The tokenizer pulls source lines through the callback
 * only when it needs more text, cuts them into tokens, and keeps the tokens it
 * has cut but not yet handed out in a look-ahead queue.  The client moves
 * through the tokens with `next`, looks ahead with `peek`, has keywords and
 * punctuation recognised with `classify` (against the terminal names of a
 * grammar record), and may rewrite or join tokens before they are handed out.
 *
 * Token records belong to the tokenizer.  The record that `next` answers (the
 * current token) stays valid until the following `next`; a record answered by
 * `peek` stays valid until `next` moves past it.  Records are recycled, and
 * their text buffers are kept, so cutting a token allocates nothing once the
 * look-ahead queue and the buffers have grown to their working size.
 *
 * Lexical rules (what `next` and `peek` produce):
 *  - White space (blank, tab, CR, LF, VT, FF, U+00A0, a leading U+FEFF)
 *    separates tokens; so does the end of a source line.  A comment starts
 *    with slash-star and ends with star-slash; it may span lines and counts as
 *    white space.  A comment still open at the end of the input is an error
 *    token (QKTOK_ERR_COMMENT).
 *  - Name (QKTOK_NAME): a letter or "_", then letters, digits and "_"
 *    (ASCII).  Keywords are names and are recognised only by `classify`.
 *  - Compound name (QKTOK_COMPOUND): a name followed, without blanks, by one
 *    or more groups of "." and a name: first.id, h.add.
 *  - Format (QKTOK_FMT): a name followed directly by "." that is not followed
 *    by a name start (best12.  comma10.2  date9.  best.); or "$", optional
 *    name characters, "." and optional digits ($10.  $char20.  $.).  Subkind
 *    1 for a character format ("$"), else 0.  A "$" not followed that way is
 *    the punctuation "$".  A format without letters (8.2) is a number.
 *  - Integer (QKTOK_INT): digits.  Number (QKTOK_NBR): digits with a
 *    fraction (12.  12.5  .5) and/or an exponent (1e5  1.5E-3); "e" starts an
 *    exponent only when a digit follows it (or a sign and a digit).  A sign is
 *    never part of a number here; the client joins it when the grammar wants
 *    a signed number.
 *  - Quoted string (QKTOK_QS): text between two ' or two " on one line; the
 *    quote character written twice stands for itself.  Subkind 1 for ', 2 for
 *    ".  A line end or the end of the line's text inside the string is an
 *    error token (QKTOK_ERR_STRING).  A suffix right after the closing quote
 *    (any case) makes a literal of another kind:
 *      n  name literal (QKTOK_VLITERAL)        'a b'n
 *      d  date (QKTOK_DATE)                     '01jan2020'd
 *      t  time (QKTOK_TIME)                     '10:30't  '10:30:15.5'T
 *      dt datetime (QKTOK_DATETIME)             '01jan2020:10:30'dt
 *      x  hexadecimal string (QKTOK_QS, subkind 3): pairs of hex digits,
 *         each pair one character of the value  '414243'x
 *    Other letters after the quote are not a suffix: they start a name.
 *    Date: day (1-2 digits), month abbreviation, year (2 or 4 digits; 2-digit
 *    years 26-99 are 19xx, 00-25 are 20xx), years 1582-20000.  Time:
 *    hours:minutes[:seconds[.fraction]] with an optional AM or PM.
 *    Datetime: a date, ":" or blanks, a time.  Blanks around the parts are
 *    allowed.  A malformed literal is an error token (QKTOK_ERR_DATE,
 *    QKTOK_ERR_HEX).
 *  - Missing value (QKTOK_MISSING): "." not followed by a digit, or "." with
 *    a letter or "_" not followed by a name character (.A to .Z, any case,
 *    and ._).  Subkind: the character '.', '_' or the upper-case letter.
 *  - Punctuation (QKTOK_PUNCT until classified): the two-character operators
 *    ** || !! <= >= <> >< ^= ^< ^> ~= ~< ~> @@ // and the single characters
 *    ! $ & ( ) * + , - . / : ; < = > @ [ ] ^ { | } ~.  Every other character
 *    (including "%" and the NUL character) is an error token
 *    (QKTOK_ERR_CHAR) of that one character; its message names a character
 *    that qktokShowable refuses by its code.
 *  - End of input: the token QKTOK_EOB (kind -69), length 0, returned again
 *    on every later request.
 *
 * Error tokens have kind QKTOK_ERROR, subkind -1, the engine's error code in
 * `value`, and the offending text as their text.  When the creation record
 * names a journal, the engine also writes the error there at level 4 with its
 * line and column.  Lexical errors never make an entry fail: the entries fail
 * only when memory runs out (QK_E_NOMEM), when the line callback fails with a
 * status other than QKTOK_S_NOLINE (that status is returned), or on a misuse
 * (QK_E_INVALIDARG).
 *
 * Positions: the line is the sequence number the line callback gave with the
 * line, plus the number of line feeds before the token inside that line's
 * text (a client that hands over several lines at once still gets distinct
 * line numbers); the column counts characters from 1 after the last line
 * feed.  The blank-before count is the number of characters skipped before
 * the token (white space and comments, 1 for each line boundary), at most
 * 65535, and 0 when the token touches the previous one.
 *
 * Classification (`classify`): the grammar record's terminal names with codes
 * above its highest token class (its word at offset 192) are the spellings
 * of keywords and punctuation; a name ending in "$" (longer than one
 * character) is spelled without that "$".  A token of kind QKTOK_NAME,
 * QKTOK_PUNCT or a spelled code is looked up by its current text (without
 * regard to case under QKTOK_OPT_NOCASE; the classified text is then the text
 * in upper case).  Found: kind := the code, value := the code, current text :=
 * the classified text.  Not found: a token of kind QKTOK_NAME, or cut as a
 * name, becomes QKTOK_NAME with the source text as its current text; any
 * other keeps its kind and text.  Other kinds are left alone.  Without a
 * grammar record nothing is found.
 */
#ifndef QKETOK_H
#define QKETOK_H

#include "qkkernel.h"
#include "qkstring.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Token classes the engine produces (the grammar's terminal codes 1-19). */
#define QKTOK_ENDJB    1  /* end of statement: set by the client on ";" */
#define QKTOK_NAME     2
#define QKTOK_QS       3
#define QKTOK_INT      4
#define QKTOK_NBR      5
#define QKTOK_COMPOUND 6
#define QKTOK_FMT      7
#define QKTOK_DATE     8
#define QKTOK_TIME     9
#define QKTOK_DATETIME 10
#define QKTOK_MISSING  11
#define QKTOK_VLITERAL 12
#define QKTOK_PUNCT    15 /* punctuation not (yet) classified; no grammar uses it */
#define QKTOK_ERROR    19 /* error token (subkind -1); no grammar uses it */
#define QKTOK_EOB      (-69) /* end of input */

/* Error codes in the `value` of an error token. */
#define QKTOK_ERR_STRING  1 /* quoted string not closed on its line */
#define QKTOK_ERR_COMMENT 2 /* comment not closed at the end of the input */
#define QKTOK_ERR_CHAR    3 /* character that starts no token */
#define QKTOK_ERR_DATE    4 /* malformed date, time or datetime literal */
#define QKTOK_ERR_HEX     5 /* malformed hexadecimal string */

/* The line callback's answer when no line is left. */
#define QKTOK_S_NOLINE 0x803FC064u

/* Options of the creation record. */
#define QKTOK_OPT_NOCASE 0x1u /* classify without regard to case */

/* Which texts `rewrite` sets. */
#define QKTOK_TEXT_SOURCE     0x1u
#define QKTOK_TEXT_CLASSIFIED 0x2u

/* Whether the engines show a character of source text as itself when they
 * quote it in a message.  The others (control characters, surrogates and
 * codes beyond U+10FFFF) would reach the log raw, a NUL cutting the line, so
 * they are shown by their code instead, "U+0000". */
static inline int qktokShowable(uint32_t c) {
    return !(c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF);
}

typedef struct QKTokPos {
    int32_t line;
    int32_t column;
} QKTokPos;

/* One token.  The client may change kind, subkind, demoted and the texts
 * (through rewrite); the engine owns the buffers. */
typedef struct QKToken {
    int16_t kind;       /* token class, terminal code, QKTOK_ERROR or QKTOK_EOB */
    int16_t subkind;    /* see the rules above; -1 on an error token */
    uint8_t demoted;    /* 1: the parser takes a keyword as the name it was written as */
    uint8_t settled;    /* 1: the client decided keyword or name by its context (the start of a
                         * statement); the parser's messages need not say which it took */
    uint16_t blanks;    /* characters skipped before the token; 0 when touching */
    QKChar *source;     /* text as written, 0-terminated */
    QKChar *classified; /* classified text (upper case under QKTOK_OPT_NOCASE), 0-terminated */
    QKChar *text;       /* current text: source or classified */
    uint32_t capacity;  /* characters each of the two buffers holds, terminator excluded */
    uint32_t length;    /* characters of the current text */
    QKTokPos pos;       /* line and column of the first character */
    uint32_t value;     /* code found by the last classification; error code */
    int16_t rawkind;    /* kind as cut, before any classification or change */
    uint16_t spare2;
    void *engine;       /* private */
} QKToken;

#ifdef __cplusplus
static_assert(sizeof(QKToken) == 64, "QKToken layout");
static_assert(offsetof(QKToken, source) == 8 && offsetof(QKToken, capacity) == 32 &&
                  offsetof(QKToken, pos) == 40 && offsetof(QKToken, value) == 48,
              "QKToken layout");
#endif

/* Line callback: answers the next source line as a string object, which the
 * engine destroys when it has cut the line, and the line's sequence number.
 * Answers QKTOK_S_NOLINE when no line is left. */
typedef QKStatus (*QKTokLineFn)(int32_t *seq, QKString **line, void *user);

/* Creation record: 240 bytes, zero-filled by the caller. */
typedef struct QKTokCreate {
    QKTokLineFn getLine;  /* 0 */
    void *user;           /* 8: handed to getLine */
    void *parser;         /* 16: the parser the tokens are for; kept, not used */
    uint32_t lookahead;   /* 24: initial room of the look-ahead queue in tokens (0: 16) */
    uint32_t options;     /* 28: QKTOK_OPT_* */
    const void *grammar;  /* 32: grammar record for classify, or null (see setGrammar) */
    QKJournal *journal;   /* 40: where lexical errors are written, or null */
    uint8_t reserved[192];
} QKTokCreate;

#ifdef __cplusplus
static_assert(sizeof(QKTokCreate) == 240, "QKTokCreate layout");
#endif

typedef struct QKTokenizer QKTokenizer;

/* A tokenizer.  Kernel object layout: two private words, then destroy. */
struct QKTokenizer {
    void *kernel_private;
    void *reserved;
    void (*destroy)(QKTokenizer *t);
    /* Moves to the next token and answers it as the current token. */
    QKStatus (*next)(QKTokenizer *t, QKToken **out);
    /* Answers the n-th token after the current one (n >= 1; before the first
     * `next`, peek 1 is the token `next` will answer).  Past the end of the
     * input the end token is answered. */
    QKStatus (*peek)(QKTokenizer *t, uint32_t n, QKToken **out);
    /* Keyword and punctuation lookup of tok (see the rules above). */
    QKStatus (*classify)(QKTokenizer *t, QKToken *tok);
    /* Appends the texts of the token n+1 places after the current one to
     * the token n places after it (n = 0: the current token) and drops the
     * appended token; kind, subkind, blanks and position stay the first
     * token's.  Fails (QK_E_INVALIDARG) without a current token (n = 0) or
     * when either token is the end token. */
    QKStatus (*join)(QKTokenizer *t, uint32_t n);
    /* Grows tok's buffers to hold at least chars characters. */
    QKStatus (*reserve)(QKTokenizer *t, QKToken *tok, uint32_t chars);
    /* Replaces the text(s) chosen by which (QKTOK_TEXT_*) with len characters
     * and sets length to len; the current text becomes the classified text
     * when it is among those replaced, else the source text.  A source text
     * left shorter than len is padded with 0 characters. */
    QKStatus (*rewrite)(QKTokenizer *t, QKToken *tok, uint32_t which, const QKChar *text, uint32_t len);
    /* The token's value: the text between the quotes with doubled quotes
     * made single (quoted kinds), the decoded characters (hexadecimal
     * strings), else the current text.  Writes at most room characters and a
     * 0 when room is left; *len gets the full length.  QK_E_ROOM when the
     * value did not fit. */
    QKStatus (*value)(QKTokenizer *t, const QKToken *tok, QKChar *buf, size_t room, size_t *len);
    /* The token's number: integers and numbers (a leading sign joined to
     * them included), dates in days from 1 January 1960, times in seconds,
     * datetimes in seconds from 1 January 1960 00:00, missing values as their
     * NaN patterns.  QK_E_INVALIDARG for other kinds or a malformed text. */
    QKStatus (*number)(QKTokenizer *t, const QKToken *tok, double *out);
    /* Sets (or with null clears) the grammar record used by classify. */
    QKStatus (*setGrammar)(QKTokenizer *t, const void *grammar);
    /* English text of an error code, e.g. "Unterminated quoted string." */
    const char *(*errorText)(QKTokenizer *t, uint32_t code);
    /* The code of a keyword or punctuation spelling (as classify finds it),
     * or 0. */
    int16_t (*lookup)(QKTokenizer *t, const QKChar *text, uint32_t len);
    /* Skips raw text up to the next character stop (which is left to be
     * cut), across lines, without cutting tokens: quotes and comment marks in
     * the skipped text mean nothing.  Tokens already looked at ahead of the
     * current one are dropped up to a one-character token stop.  The end of
     * the input ends the skip. */
    QKStatus (*skipTo)(QKTokenizer *t, QKChar stop);
};

/* The interface record of "qketok". */
typedef struct QKTokInterface {
    QKExtHeader hdr; /* words 0-9 */
    /* A new tokenizer named name (len characters); null when memory runs out
     * or the record has no line callback. */
    QKTokenizer *(*create)(void *self, const QKChar *name, size_t len, const QKTokCreate *params);
} QKTokInterface;

/* Factory of the built-in extension (kernel/ext/builtins.cpp). */
void *qketokCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKETOK_H */
