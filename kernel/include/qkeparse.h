/*
 * qkeparse.h - the kernel's table-driven parser engine "qkeparse".
 *
 * A client loads "qkeparse" by name and makes a parser with `create`, giving
 * it a grammar getter, a token callback and an action callback.  The parser
 * drives an LL(1) grammar held in a grammar record (below): each call of
 * `parse` parses one unit (one statement) of the token stream.
 *
 * Grammar record (QKParseGrammar, 352 bytes).  The getter fills it: format
 * word, counts and the fifteen table pointers.  Symbols are numbered in one
 * space: 1..maxTerminal are terminals, maxTerminal+1+i is nonterminal i
 * (maxTerminal+1 the start symbol), -k is action symbol k.  The highest
 * terminal code is the end marker ("$$$"): the engine places it after each
 * unit itself, so it is never read, inserted or deleted.
 *  - Production list and index: production p starts at prodList[prodIndex[p]]
 *    with its length n, then its n symbols last first (push order).  lhs[p]
 *    is the nonterminal index of its left side.
 *  - Parse list and index: for nonterminal n and look-ahead terminal t the
 *    entry e = parseList[parseIndex[n] + t], when that position lies inside
 *    the list, names production |e|-1; it counts only when lhs[|e|-1] is n,
 *    else (and for e = 0) the pair is a syntax error.  e > 0: t begins the
 *    production; e < 0: the production derives the empty string before t.
 *  - Action map, argument index and argument table: action symbol k has the
 *    code actionMap[k-1]; argIndex[k-1] is -1 (no arguments) or the position
 *    in argTable of a count followed by that many arguments.
 *  - Terminal names: termNames holds, per name, a length word and its
 *    characters; termNameIndex[i] is the word offset of name i, termCodes[i]
 *    its terminal code.
 *  - Costs: deleteCost[t-1] per terminal t, insertCost[s-1] per symbol s (a
 *    nonterminal's is the cost of its cheapest terminal string); maxCost
 *    (127) marks what must never be inserted or deleted.  insertIndex[n] is
 *    the position in insertTable of a count followed by the terminal codes of
 *    nonterminal n's cheapest string.
 *
 * Parsing: the start symbol is pushed; a terminal on top must equal the
 * look-ahead token's terminal and is consumed; a nonterminal on top is
 * replaced by the right side the parse list gives; an action symbol on top is
 * removed and handed to the action callback, whose current token is the
 * look-ahead token; the end marker on top ends the unit.  Terminal 1 is the
 * end of a statement (ENDJB) and terminal 2 a name (QKTOK_NAME) in every
 * grammar of this format.  When the input is at its end before a unit
 * starts, `parse` answers 0 and does nothing.  A token is fetched
 * only when a terminal, nonterminal or action on top needs the look-ahead,
 * so a unit ends right after its last terminal: the token callback is never
 * asked for the first token of the next unit.
 *
 * Look-ahead terminal of a token: kind QKTOK_EOB is the end of input; an
 * error token (subkind -1) and a kind outside 1..maxTerminal match nothing; a
 * token with its demoted flag set and a kind above maxClass is a name (2).
 * Keywords are not reserved: when a keyword token that was cut as a name
 * (rawkind 2) cannot be taken where it stands but a name can, the engine
 * takes it as the name it was written as: kind := rawkind, demoted := 1,
 * current text := source text.
 *
 * Syntax errors: the engine writes one message for the first error of a unit
 * to the journal given to `parse`, at level 4:
 *   Syntax error at line L, column C: found X; expected one of: A, B.
 * (at most ten terminals are named; names that begin and end with "$", such
 * as "$NEVER$$$", are never produced and never named).  It then sets the control record's suppressActions byte (no action runs for
 * the rest of the unit) and repairs the input at least cost: it deletes k
 * input tokens (k = 0, 1, ...; at most repairWindow, never the end of the
 * statement ENDJB nor the end of input) at their deletion costs and inserts
 * the cheapest terminal string after which the next token can be taken, at
 * the insertion costs; ties go to fewer deletions, then to the innermost
 * construct on the stack.  Parsing goes on to the end
 * of the unit, repairing again where needed, and `parse` answers
 * QKEPARSE_E_SYNTAX.  A repair never reads past the end of the statement, so
 * the next unit starts where it should.
 *
 * Allocation: the parser's stack and look-ahead queue are allocated at
 * creation and grow only when a deeper nesting or a longer repair needs it;
 * a parse allocates nothing per token.  Error tables are built on the first
 * syntax error.  A unit that would need more than 262,144 stack symbols
 * (nesting some 40,000 parentheses deep) is refused with QKEPARSE_E_DEPTH,
 * after an error line that gives the line and column where the nesting
 * passed the limit.
 *
 * Threads: a parser is used by one thread at a time; distinct parsers are
 * independent.
 */
#ifndef QKEPARSE_H
#define QKEPARSE_H

#include "qkkernel.h"
#include "qketok.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of `parse` (besides 0, QK_E_NOMEM and a failing token callback's
 * own status, which is passed back unchanged). */
#define QKEPARSE_E_SYNTAX  0x803FC0A0u /* the unit had a syntax error (reported, repaired) */
#define QKEPARSE_E_STOPPED 0x803FC0A1u /* an action callback asked to stop */
#define QKEPARSE_E_DEPTH   0x803FC0A2u /* the unit nests deeper than the parser's stack (reported) */

/* Bits of the control record's flags word; the engine leaves them to the client. */
#define QKPARSE_F_LOOKAHEAD 0x1u   /* set by the driver before it looks ahead */
#define QKPARSE_F_UNITS     0x200u /* set by the driver: one statement per parse */

typedef struct QKParser QKParser;

/* Grammar record, which the engine also keeps as its parser control record.
 * Offsets 0-195 are the grammar's (the getter fills them; every other byte
 * of 0-195 it leaves 0); from 196 on the engine's. */
typedef struct QKParseGrammar {
    int16_t format;              /*   0: 2 */
    int16_t codes;               /*   2: terminal codes counting 0 (maxTerminal + 1) */
    int16_t maxTerminal;         /*   4: highest terminal code, the end marker */
    int16_t parseListLen;        /*   6: entries of the parse list */
    const int16_t *prodList;     /*   8 */
    const int16_t *prodIndex;    /*  16: one per production */
    const int16_t *lhs;          /*  24: one per production */
    const int16_t *parseList;    /*  32 */
    const int16_t *parseIndex;   /*  40: one per nonterminal */
    const int16_t *actionMap;    /*  48: one per action symbol */
    const int16_t *argIndex;     /*  56: one per action symbol */
    const int16_t *argTable;     /*  64 */
    const QKChar *termNames;     /*  72 */
    const int16_t *termNameIndex;/*  80: one per terminal */
    const int16_t *termCodes;    /*  88: one per terminal */
    const uint8_t *deleteCost;   /*  96: one per terminal */
    const uint8_t *insertCost;   /* 104: one per symbol */
    const int16_t *insertIndex;  /* 112: one per nonterminal */
    const int16_t *insertTable;  /* 120 */
    int16_t maxCost;             /* 128: 127 */
    int16_t repairWindow;        /* 130: most tokens one repair may delete (63) */
    int16_t insertTableLen;      /* 132: entries of the insertion table */
    int16_t productions;         /* 134: productions */
    int16_t nonterminals;        /* 136: nonterminals */
    int16_t actions;             /* 138: action symbols */
    int16_t prodListLen;         /* 140: entries of the production list */
    int16_t argTableLen;         /* 142: entries of the argument table */
    uint8_t reserved1[48];       /* 144 */
    int16_t maxClass;            /* 192: highest token-class code (19) */
    int16_t reserved2;           /* 194 */
    /* The engine's part; the getter leaves it 0, the engine sets it after. */
    uint32_t flags;              /* 196: QKPARSE_F_* (the client's) */
    void *user;                  /* 200: the creation record's user record */
    void *client;                /* 208: the creation record's client object */
    uint8_t suppressActions;     /* 216: 1 while actions must not run */
    uint8_t reserved3[7];        /* 217 */
    QKParser *parser;            /* 224: the parser that keeps this record */
    uint8_t engine[120];         /* 232: kept 0 */
} QKParseGrammar;

#ifdef __cplusplus
static_assert(sizeof(QKParseGrammar) == 352, "grammar record size");
static_assert(offsetof(QKParseGrammar, prodList) == 8 && offsetof(QKParseGrammar, insertTable) == 120 &&
                  offsetof(QKParseGrammar, maxCost) == 128 && offsetof(QKParseGrammar, insertTableLen) == 132 &&
                  offsetof(QKParseGrammar, maxClass) == 192 && offsetof(QKParseGrammar, flags) == 196 &&
                  offsetof(QKParseGrammar, suppressActions) == 216 && offsetof(QKParseGrammar, parser) == 224,
              "grammar record layout");
#endif

/* Grammar getter: fills rec (352 bytes) and returns it, or null. */
typedef QKParseGrammar *(*QKParseGrammarFn)(QKParseGrammar *rec);

/* Token callback: moves the token stream on and answers the new look-ahead
 * token through *token (on entry the previous one, or null).  The record must
 * stay valid until the next call.  A nonzero status ends the parse and is
 * answered by `parse`. */
typedef QKStatus (*QKParseTokenFn)(void *client, QKParser *parser, QKParseGrammar *ctl, QKToken **token);

/* Action callback: shorts are the action code, the argument count and the
 * arguments; token is the look-ahead token's record.  Returns 0 to go on,
 * 1 to stop the parse (`parse` then answers QKEPARSE_E_STOPPED). */
typedef int (*QKParseActionFn)(QKParseGrammar *ctl, QKToken *token, const int16_t *shorts);

/* Creation record: 72 bytes, zero-filled by the caller. */
typedef struct QKParseCreate {
    QKParseGrammarFn grammar; /*  0 */
    QKParseTokenFn token;     /*  8 */
    QKParseActionFn action;   /* 16: may be null (actions are then skipped) */
    void *unset;              /* 24 */
    void *user;               /* 32: kept in the control record's user word */
    void *client;             /* 40: first argument of the token callback */
    void *reserved[3];        /* 48 */
} QKParseCreate;

#ifdef __cplusplus
static_assert(sizeof(QKParseCreate) == 72, "parser creation record size");
#endif

/* Counters of a parser since its creation (for diagnostics and tests). */
typedef struct QKParseStats {
    uint64_t units;          /* parse calls that reached the end of their unit */
    uint64_t tokens;         /* terminals matched, inserted ones excluded */
    uint64_t actions;        /* actions handed to the callback */
    uint32_t errors;         /* syntax errors (each repair counts one) */
    uint32_t deleted;        /* tokens deleted by repairs */
    uint32_t inserted;       /* terminals inserted by repairs */
    uint32_t lastCost;       /* cost of the last repair */
    uint32_t lastDeleted;    /* tokens the last repair deleted */
    uint32_t lastInserted;   /* terminals the last repair inserted */
    int16_t lastInsert[16];  /* the first 16 of them */
} QKParseStats;

/* A parser.  Kernel object layout: two private words, then destroy. */
struct QKParser {
    void *kernel_private;
    void *reserved;
    void (*destroy)(QKParser *p);
    /* Parses one unit; messages go to jnl (may be null).  0, or a status
     * listed above. */
    QKStatus (*parse)(QKParser *p, QKJournal *jnl);
    /* The control record: the grammar record with the engine's part. */
    QKParseGrammar *(*control)(QKParser *p);
    QKStatus (*stats)(QKParser *p, QKParseStats *out);
};

/* The interface record of "qkeparse". */
typedef struct QKEParseInterface {
    QKExtHeader hdr; /* words 0-9 */
    /* A new parser; null when memory runs out, the record lacks the getter or
     * the token callback, or the grammar the getter gives is not well formed. */
    QKParser *(*create)(void *self, const QKParseCreate *params);
} QKEParseInterface;

/* Factory of the built-in extension (kernel/ext/builtins.cpp). */
void *qkeparseCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKEPARSE_H */
