/*
 * cmpoptions.h - compile options: the option text of a compiler's set-up read
 * into the compile state and the compiler context.
 *
 * The option text is a list of words separated by blanks.  A word is a
 * keyword, or NO followed by a keyword; only whole words count, so
 * PYTHON_EMBED says nothing of PYTHON and NOPROFILE nothing of PROFILE, and
 * their order does not matter except that the last of contradicting words
 * (PROFILE ... NOPROFILE) wins.  Words that are not options are passed over.
 * Keywords are read without regard to case (lockdown is LOCKDOWN); the values
 * of PROTOLIBS=, DEBUGHOST= and DEBUGPORT= keep theirs.
 *
 *   EXTRAMATH MISSCHECK PRECISE      compile-state option bits 0x40 0x20 0x10
 *   FUNCDIFFERENCING GENSYMNAMES     compile-state bytes
 *   PROFILE SHORTCIRCUIT             context bytes
 *   LOCKDOWN PYTHON PYTHON_EMBED     context bits 0x02 (given) and 0x10, 0x08, 0x04
 *   DUMPQKGCODE                      context bit 0x20
 *   PROTOLIBS=(libs)                 the prototype libraries; the value may be
 *                                    quoted with ' or " and then hold blanks
 *                                    and parentheses
 *   DEBUGHOST=key@host DEBUGPORT=n   the debugger connection (blanks are
 *                                    allowed around "=")
 * PYTHON_EMBED without a PYTHON or NOPYTHON word also allows Python: embedding
 * needs it.
 *
 * The listing words of cmpsopt may stand in the option text too, each with
 * its NO form, applied in the order written (TRACE NOFLOW leaves PRINT and
 * PRINTALL on):
 *   DETAILS FLOW PRINT PRINTALL DEBUG DEBUGD DEBUGP DEBUGXG DERFLOW MEMTRACE
 *   TRACE                            FLOW, PRINT and PRINTALL together
 * FLOW, PRINT and PRINTALL are also the trace bytes of every worker thread:
 * with any of them on, the generator writes the trace hooks.
 */
#ifndef FRONT_CMPOPTIONS_H
#define FRONT_CMPOPTIONS_H

#include <stdint.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The boolean keywords, in the order of CMPOPTIONS.setting. */
enum CMPOPTKW {
    CMPOPT_EXTRAMATH, CMPOPT_MISSCHECK, CMPOPT_PRECISE, CMPOPT_FUNCDIFFERENCING,
    CMPOPT_GENSYMNAMES, CMPOPT_PROFILE, CMPOPT_SHORTCIRCUIT, CMPOPT_LOCKDOWN, CMPOPT_PYTHON,
    CMPOPT_PYTHON_EMBED, CMPOPT_DUMPQKGCODE, CMPOPT_DEBUGHOST, CMPOPT_DEBUGPORT,
    CMPOPT_NKEYWORDS
};

/* The listing switches, in the order of CMPOPTIONS.listing (TRACE is no
 * switch of its own: it stands for FLOW, PRINT and PRINTALL). */
enum CMPLSTOPT {
    CMPLST_DETAILS, CMPLST_FLOW, CMPLST_PRINT, CMPLST_PRINTALL, CMPLST_DEBUG, CMPLST_DEBUGD,
    CMPLST_DEBUGP, CMPLST_DEBUGXG, CMPLST_DERFLOW, CMPLST_MEMTRACE,
    CMPLST_NSWITCHES
};

/* Settings of CMPOPTIONS.setting. */
#define CMPOPT_UNSET 0
#define CMPOPT_ON    1
#define CMPOPT_OFF   (-1)

/* Compile-state option bits (CMPSTATE.optbits). */
#define CMPOPT_BIT_EXTRAMATH 0x40u
#define CMPOPT_BIT_MISSCHECK 0x20u
#define CMPOPT_BIT_PRECISE   0x10u
/* Context option bits (GCMP.optbits) besides the lock-down bits of base/lockdown.h. */
#define CMPOPT_BIT_DUMPQKGCODE 0x20u

/* Longest port text read (a longer one is refused). */
#define CMPOPT_PORT_MAX 8

/* The option text read into words.  Texts point into the option text. */
typedef struct CMPOPTIONS {
    int8_t setting[CMPOPT_NKEYWORDS];  /* CMPOPT_UNSET, CMPOPT_ON, CMPOPT_OFF */
    uint8_t protolibsGiven;            /* PROTOLIBS=( with its closing character */
    uint8_t portValid;                 /* DEBUGPORT's value read as a number */
    uint8_t pad0_;
    const char *protolibs;
    int32_t protolibsLen;
    int32_t debugKeyLen;               /* -1: DEBUGHOST's value has no at sign */
    const char *debugKey;
    const char *debugHost;
    int32_t debugHostLen;
    int32_t debugPort;
    int32_t unknownWords;              /* words that are no option */
    int32_t unknownLen;                /* the first of them: its length */
    const char *unknown;               /* and its text (null: none) */
    int8_t listing[CMPLST_NSWITCHES];  /* the listing switches after the text */
} CMPOPTIONS;

/* Reads len bytes of option text (len < 0: NUL-terminated; null: no text)
 * into opts.  Never fails: what is not an option is counted and passed over
 * (the first such word kept, so that the caller can name it). */
void cmpopt_parse(const char *text, int64_t len, CMPOPTIONS *opts);

/* The compile-state option bits after the options: EXTRAMATH, MISSCHECK and
 * PRECISE are cleared first, then set as given. */
uint8_t cmpopt_state_bits(const CMPOPTIONS *opts, uint8_t old);
/* The context option bits after the options: LOCKDOWN decides bits 0x02 and
 * 0x10 (both cleared when it is not given); PYTHON, PYTHON_EMBED and
 * DUMPQKGCODE change their bits only when given. */
uint8_t cmpopt_context_bits(const CMPOPTIONS *opts, uint8_t old);

/* Reads the option text into the compile state and context of ctx, stores
 * the PROTOLIBS= value, builds the lock-down whitelist and fills the
 * debugger connection record.  0, or 1 when the PROTOLIBS= value cannot be
 * stored or the whitelist cannot be built. */
int qkcmp_cmpopt(GCMP *ctx, const char *text);

/* The system option word (DETAILS, FLOW, PRINT, PRINTALL, TRACE, DEBUG,
 * DEBUGD, DEBUGP, DEBUGXG, DERFLOW, MEMTRACE, any case, NO in front
 * switches off) applied to the compile state's listing switches, and for
 * FLOW, PRINT and PRINTALL to the trace bytes of every worker thread.
 * 0 when word is a system option word; 1 otherwise (nothing changes). */
int cmpsopt(const char *word, GCMP *ctx);

/* Word 177 of the QKCMP object: cmpsopt on the object's compiler. */
int qkcmp_setsysopt(struct QKCMP *obj, const char *word);

/* Word 187 (defined with the QKCMP object, front/qkcmpobj.cpp; declared
 * here because the object's header must not give the function words
 * their types): switches a trace option on for one worker thread (0 ..
 * threads - 1), or with thread -1 for every thread in turn, stopping at the
 * first that does not accept the word.  The word (len bytes, 3 to 10, any
 * case) begins with TRACE, FLOW, PRINTALL or PRINT, tried in this order:
 * TRACE sets the FLOW, PRINT and PRINTALL bytes of the thread and the
 * switches of the compile state, the others their own.  A word beginning
 * with NO is accepted and changes nothing.  0, or 1 for a word or thread
 * not accepted (nothing is written to a journal). */
int qkcmp_setop(struct QKCMP *obj, int thread, const char *word, int len);

/* The per-thread step of qkcmp_setop. */
int internal_qkcmpsetop(struct QKCMP *obj, int thread, const char *word, int len);

/* The compile state's hidden-source flag: set when the program's source
 * must not show (a program read from encoded records, among others); a
 * trace asked for such a program writes no trace hooks.  Kept in the
 * compile state's further word CMPOPT_HIDDENSRC_SLOT, which nothing else
 * uses; a purge leaves it as it is. */
#define CMPOPT_HIDDENSRC_SLOT 15
int cmpopt_hiddensrc(const CMPSTATE *cs);
void cmpopt_sethiddensrc(CMPSTATE *cs, int on);

/* The trace level the listing options give a generated program: 0 when
 * FLOW, PRINT and PRINTALL are all off, 1 when any is on, 2 instead of 1
 * when the source is hidden (no trace hooks).  A switch counts as on when
 * the compile state's switch is on or when any worker thread's trace byte
 * is (qkcmp_setop sets both for its thread; a run-time SETOP changes only
 * the byte, and the hooks then must be there for it).  0 without a
 * compile state. */
uint8_t cmpopt_tracelevel(GCMP *ctx);

/* Normalises a function-library list text in place: 0, 1 for an empty or
 * all-blank text, 1016 when a work buffer cannot be had from pool. */
int cmpglib_validate(char *text, QKPool *pool);

#ifdef __cplusplus
}
#endif

#endif /* FRONT_CMPOPTIONS_H */
