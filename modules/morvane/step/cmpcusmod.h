/*
 * cmpcusmod.h - the statement actions only the compiler module handles,
 * and what they record for the step.
 *
 * While a step's statements are parsed the module's action hook takes the
 * grammar actions the library's dispatcher passes on: 26 (a name into the
 * name buffer), 33 (a number into a field), 46 (the output flag), 56 (name
 * lists, INLIB= libraries, name items, the data-set list), 57 (the input
 * data set's variables) and 60 with the option codes the library does not
 * know (22 CMPINDEX, 23 CONVERT, 24 and 25 COPYFUNC); every other code goes
 * to the step's own second hook.  The requests are carried out when the
 * step stores its functions (cmpstep_requests).
 */
#ifndef MODULES_MORVANE_CMPCUSMOD_H
#define MODULES_MORVANE_CMPCUSMOD_H

#include <stdint.h>

#include "base/cmpstate.h"
#include "modules/morvane/cmpstep.h"
#include "qkeparse.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A name of list A or B: 136 bytes, zeroed before use. */
typedef struct CMPNAMENODE {
    struct CMPNAMENODE *next;
    char name[128];
} CMPNAMENODE;

typedef struct CMPNAMELIST {
    CMPNAMENODE *head, *tail;
    int16_t count;
    int16_t pad_[3];
} CMPNAMELIST;

/* A node of the data-set list (sub-action 21): the entry text (quotes
 * removed, NUL-ended) and the text a later token gives it. */
typedef struct CMPDSLNODE {
    struct CMPDSLNODE *next;
    CMPTEXTREC entry;
    CMPTEXTREC second;
} CMPDSLNODE;

/* A copied text: its length twice (size = length + 1) and the bytes. */
typedef CMPTEXTREC CMPREQTEXT;

typedef struct CMPSTMTREQS {
    uint8_t outputflag;     /* action 46: runs no longer write OUT= rows by themselves */
    uint8_t loading;        /* set while list A's stored programs are loaded */
    uint8_t pad0_[2];
    uint32_t dsbits;        /* data-set access bits (sub-action 20) */
    char namebuf[257];      /* action 26: the name just read */
    uint8_t pad1_[3];
    int32_t namelen;
    CMPNAMELIST lista, listb;
    CMPNAMENODE *freenodes;
    CMPDSLNODE *dslist;
    struct {
        uint8_t recorded;
        char dstype[8];     /* blank padded; "YAVMODEL" when not given */
        int32_t mode;       /* 1 CATALOG, 2 XML, 3 both */
        CMPREQTEXT file;
        int32_t nlibs;
        char *libs;         /* nlibs entries of 8 bytes, blank padded */
    } cmpindex;
    struct {
        uint8_t recorded;
        CMPREQTEXT outlib, package;
        int64_t funclen;    /* a four-level PACKAGE: its function level, else 0 */
        const char *func;   /* inside the package copy */
    } convert;
    struct {
        uint8_t recorded;
        int32_t kind;       /* 0 one function or subroutine, 1 a whole package */
        CMPREQTEXT target, source;
    } copyfunc;
    int64_t loadedstmts;    /* statements that MODEL= loaded into the step */
    uint8_t session;        /* a SESSION statement asked for an analytic-server session */
    uint8_t pad2_[7];
} CMPSTMTREQS;

/* The step's record, made on first use (null without a step or memory). */
CMPSTMTREQS *cmpstmtreqs(GCMP *ctx);

/* The action hook of a step's parse; second is the step's own hook, which
 * the codes the module does not take go to (null: none). */
void cmpcus_sethook(void *second);
int cmpcus_actionhook(QKParseGrammar *ctl, QKToken *token, const int16_t *shorts);

/* The handlers (values: the action's values, count first). */
void cmpcusflag(const int16_t *values, GCMP *ctx);
void cmpcusmodel(const int16_t *shorts, const int16_t *values, GCMP *ctx);
void cmpcusdsv(const int16_t *shorts, const int16_t *values, GCMP *ctx);
void cmpcuscopy(const int16_t *shorts, const int16_t *values, void *token, GCMP *ctx);

/* Counts the dot-separated levels of a name (1 for a name without dots). */
int cmpcus_levels(const char *text, int64_t len);

/* Carries out the recorded CONVERT, CMPINDEX and COPYFUNC requests at the
 * end of the step: 0, or 1 after a reported failure. */
int cmpstep_requests(GCMP *ctx);

#ifdef __cplusplus
}
static_assert(sizeof(CMPNAMENODE) == 136);
#endif

#endif /* MODULES_MORVANE_CMPCUSMOD_H */
