/*
 * cmpput.h - the per-thread output line shared by PUT, statement traces and
 * the text-output entry, and the line context each of their calls builds.
 *
 * A thread's line (CMPPUTLINE) holds up to CMPPUT_LINEMAX wide characters
 * and survives from one PUT statement to the next (a trailing @ holds it).
 * It is made on first use from the compiled program's pool and its address
 * is kept in the thread record's library area (CMPPUT_LINESLOT), so it lives
 * exactly as long as the thread record.  Only the owning thread touches it.
 *
 * Every append keeps the line inside its buffer: text that does not fit is
 * carried onto the next line, and byte text is never cut inside a UTF-8
 * character.
 */
#ifndef RUNTIME_CMPPUT_H
#define RUNTIME_CMPPUT_H

#include "qkefmt.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Characters of a thread's line buffer. */
#define CMPPUT_LINEMAX 256
/* Bytes of a held name label: a 255-byte name and six subscripts. */
#define CMPPUT_LABELMAX 400
/* Byte offset in CMPTHREAD of the word that holds the thread's line record:
 * the last word of the library area before jrnlog. */
#define CMPPUT_LINESLOT (2256 - 8)

/* Destinations of PUT output (CMPTHREAD.putdest). */
#define CMPQK_PUTLST 0
#define CMPQK_PUTLOG 1

typedef struct CMPPUTLINE {
    QKChar buf[CMPPUT_LINEMAX];
    int64_t len;           /* characters in use */
    uint8_t lstused;       /* a PUT or trace wrote to the listing journal */
    uint8_t logused;       /* ... to the log journal */
    uint8_t level;         /* message level of a held line (a NOTE: text began it) */
    uint8_t pad_[5];
} CMPPUTLINE;

/* Line context: built afresh by every PUT, trace or text-output call. */
typedef struct CMPLINECTX {
    GCMP *gcmp;
    CMPTHREAD *t;
    CMPSTMT *st;
    CMPOP *op;
    QKJournal *jnl;        /* receives the flushed lines */
    int32_t maxlen;        /* 72 for PUT, 256 for tracing and text output */
    int32_t fmtwidth;      /* current item's format width; 0 none, -1 a character format without width */
    int32_t fmtkind;       /* format kind word: 0 in this build */
    const QKFormat *fmt;   /* current item's format record; null none */
    int32_t fmtdec;        /* its decimals */
    int32_t pad0_;
    int32_t margin;
    int32_t level;         /* 0 plain, 2 note, 3 warning, 4 error */
    int32_t expand;        /* traces: render a temporary by its operation */
    int32_t valmode;       /* traces: 0 names, 1 operands' values, 2 also the result */
    int32_t pendsep;       /* the next byte text starts with a blank when the line is not empty */
    int32_t labellen;      /* bytes of label waiting for their value */
    CMPPUTLINE *line;      /* null when the line could not be made */
    /* Without a journal, the first line a flush would drop is copied here
     * (CMPPUT_LINEMAX characters; null: none kept), so that a text longer
     * than a line can be shown by its beginning. */
    QKChar *head;
    int64_t headlen;       /* characters copied to head; 0 before the first flush */
    /* A name label ("x=", "a[2, 3]=") is held here until its value is
     * appended, so that a label and its value never land on two lines. */
    char label[CMPPUT_LABELMAX];
} CMPLINECTX;

/* The thread's line, made on first use; null without memory. */
CMPPUTLINE *cmpput_line(CMPTHREAD *t);
/* The thread's line as it stands, null when none was made: no allocation. */
static inline CMPPUTLINE *cmpput_heldline(const CMPTHREAD *t) {
    return *(CMPPUTLINE *const *)((const char *)t + CMPPUT_LINESLOT);
}
/* A line context for thread t writing to jnl with the given maximum. */
void cmpput_ctx(CMPLINECTX *c, CMPTHREAD *t, QKJournal *jnl, int maxlen);
/* Prints thread t's program data vector to the listing journal in the
 * given width (34 to the line maximum): every variable with all set, else
 * those a program uses and _N_ (PUT _PDV_ prints the same at 72). */
/* how: CMPPUT_PDV_SORTED lists the variables in name order (the
 * derivative variables after them).  head, when set, writes the heading in
 * place of the standard line and is told the lines the print needs (the
 * variables per column of a line, plus 4). */
#define CMPPUT_PDV_SORTED 1
typedef void (*CMPPDVHEAD)(void *arg, int lines);
void cmpput_pdvprint(CMPTHREAD *t, int all, int width, int how, CMPPDVHEAD head, void *headarg);
/* The journal of a PUT destination. */
QKJournal *cmpput_jnl(CMPTHREAD *t, int dest);

/* Line layer.  sep: put one blank first when the line is not empty. */
void PRINT_JRN(CMPLINECTX *c, const QKChar *text, size_t len, int sep);
void PRINT_JRNCHAR(CMPLINECTX *c, const char *text, size_t len);
void FLUSH_JRN(CMPLINECTX *c);
void SET_JRNCOL(CMPLINECTX *c, int64_t col);
/* Holds a name label for the next appended text (sep: a blank before it
 * when the line is not empty); cmpput_droplabel appends a label whose value
 * printed nothing. */
void cmpput_label(CMPLINECTX *c, const char *text, size_t len, int sep);
void cmpput_droplabel(CMPLINECTX *c);
/* Appends ASCII/UTF-8 text formatted like printf (at most 256 bytes). */
void cmpput_printf(CMPLINECTX *c, int sep, const char *fmt, ...);

/* Values. */
void put_double(CMPLINECTX *c, const double *v, CMPSYMI *info, int pdvlist);
void put_char(CMPLINECTX *c, CMPSYM *sym, const X_STRING *x);
void put_array(int voffset, CMPSYM *sym, int named, CMPLINECTX *c);

/* Elements of a matrix as listings and the debugger show them.  The
 * elements of a C array of pointers hold addresses, not values:
 * cmpput_celems tells such a matrix, CMPPUT_CNUMPTRS for pointers to
 * numbers (double *pa[3]), CMPPUT_CTEXTPTRS for text pointers (char
 * *names[3]), else 0.  cmpput_elemnum gives what an element of the first
 * points at in its C type, as the program reads it (missing when null), and
 * any other numeric element itself.  cmpput_elemtext gives the C text an
 * element of the second points at (through both pointers for char
 * **cc[3]), as the program reads it: up to
 * CMP_CTEXT_MAX bytes cut before the character that does not fit, a blank
 * for a null element; 0 (text untouched) for another matrix or a pos past
 * its elements, else 1. */
#define CMPPUT_CNUMPTRS 1
#define CMPPUT_CTEXTPTRS 2
int cmpput_celems(const CMPSYM *s);
double cmpput_elemnum(const CMPSYM *s, const CMPMAT *m, uint64_t pos);
int cmpput_elemtext(const CMPSYM *s, const CMPMAT *m, uint64_t pos, const char **text, size_t *len);
/* The C text a C text pointer (a char * or char ** member of a structure,
 * not an array) points at in thread's instance, cut as cmpput_elemtext
 * cuts (a blank when it, or the structure pointer it lies behind, is null),
 * rather than the program's blank-padded working copy; 0 (text untouched)
 * for any other symbol, else 1. */
int cmpput_ctext(CMPSYM *s, CMPTHREAD *thread, const char **text, size_t *len);

/* CMPPUT: one PUT statement. */
void cmpqkg_put(CMPTHREAD *t, int voffset, CMPOP *op, CMPSTMT *st);
/* Writes the thread's pending line to its PUT destination. */
void cmpqkg_flush(CMPTHREAD *t);
/* Text output: appends byte text and flushes it to the PUT destination. */
void cmpqkg_print(CMPTHREAD *t, const char *text, int64_t len);

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(CMPPUTLINE) == CMPPUT_LINEMAX * 4 + 16);
static_assert(CMPPUT_LINESLOT >= offsetof(CMPTHREAD, libarea) &&
              CMPPUT_LINESLOT + 8 <= offsetof(CMPTHREAD, libarea) + sizeof(((CMPTHREAD *)0)->libarea));
#endif

#endif /* RUNTIME_CMPPUT_H */
