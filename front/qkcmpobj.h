/*
 * qkcmpobj.h - the QKCMP object: a compiler as clients hold it.
 *
 * A client gets a QKCMP from initializeQKCmp (front/quelix.h) and drives it
 * only through its words: five data words, then the 196 functions of
 * qkcmp_api in contract order (words 5-200).  The order is a contract with
 * every client (the WHERE-expression extension, procedure modules, the
 * library's own QKZUND) and never changes.  Most words take the object
 * first; the accessors of symbols, arrays, matrices and instance contexts
 * take the record they act on first.  Each function's own header gives its
 * signature; a client casts the word to it.
 *
 * A word whose subsystem is not linked into this build holds a stand-in
 * that does nothing and answers by its result kind: QKCMP_E_NOTAVAIL for a
 * status or count, null for a pointer, the missing value for a number.
 * qkcmp_wordavailable tells the two apart.
 */
#ifndef FRONT_QKCMPOBJ_H
#define FRONT_QKCMPOBJ_H

#include "base/cmpdsreg.h"
#include "base/cmpstate.h"
#include "base/qkcmp.h"
#include "front/quelix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Name descriptor handed to the function-library reader: length, length,
 * text. */
typedef struct CMPLIBDESC {
    int64_t len;
    int64_t len2;
    const char *name;
} CMPLIBDESC;

#ifdef __cplusplus
static_assert(sizeof(CMPFILEH) == 80 && offsetof(CMPFILEH, member) == 32);
static_assert(sizeof(CMPLIBDESC) == 24);
#endif

/* Word numbers of the function table, in contract order. */
enum QKCMPWORD {
#define QKCMP_WORD(word, name, kind) QKCMPW_##name = word,
#include "front/qkcmpapi.def"
#undef QKCMP_WORD
};

/* Fills a zero-filled object (steps of the compiler set-up); 0 on success,
 * 1 or an installer's failure code otherwise.  A half-built object is ended
 * by terminateQKCmp. */
int qkcmpInit(QUELIXIFACE *iface, QKCMP *obj, QKCMPINIT *init);

/* Stores the 196 function words in contract order. */
void qkcmp_fillapi(QKCMP *obj);

/* 1 when word (5-200) holds its real function, 0 for a stand-in or a word
 * outside the table. */
int qkcmp_wordavailable(const QKCMP *obj, int word);

/* 1 when the compile session (qkcmp_init, qkcmpTerm) is linked in. */
int qkcmp_session_available(void);

/* 1 when the call interface (qkzundInit, qkzundTerm) is linked in. */
int qkcmp_callif_available(void);

/* The built-in grammar getter (grammar tables); null until linked in. */
void qkquelixg(void *grammar);

#ifdef __cplusplus
}
#endif

#endif /* FRONT_QKCMPOBJ_H */
