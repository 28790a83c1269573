/*
 * cmppare.h - the end of a parse and the derivative dependency pass.
 *
 * While a pass (one qkcmp_pars) parses, finished statements collect in the
 * pass lists of CMPPASS, one per statement list; cmppare closes the pass:
 * it reports groups and FUNCTION bodies left open, resolves the functions
 * the program references, matches GOTO/LINK references to labels (this
 * pass's, then earlier passes'), and then merges the pass's statements into
 * the program's lists (cs->sthead/sttail) and numbers every statement again.
 * Any error abandons the pass as a whole (cmpparf), so a program with an
 * unresolved label never reaches the PDV.
 *
 * cmpdoptmz drops the computations of optional derivatives that no requested
 * derivative needs, before the PDV is laid out.
 */
#ifndef BASE_CMPPARE_H
#define BASE_CMPPARE_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pass state of a compile state (cs->endparseext, "ZUR Main"). */
typedef struct CMPPASS {
    CMPSTMT *head[CMP_NSTLISTS];    /* statements of this pass, per list */
    CMPSTMT *tail[CMP_NSTLISTS];
    CMPSTMT *insst[CMP_NSTLISTS];   /* insertion record: the pass goes after it */
    int64_t insnum[CMP_NSTLISTS];   /* and that statement's number */
    int8_t insmode;                 /* -1: a pass's statements go in front */
    uint8_t cfuncs;                 /* generate C functions of FUNCTION definitions */
    uint8_t nolabelnote;            /* no note for labels nothing jumps to */
    uint8_t merged;                 /* a pass was merged into the program */
    uint8_t pad_[4];
    int64_t total;                  /* statements of the program */
    CMPSYM *varmark, *othmark, *arrmark, *objmark; /* chain tails at the last merge */
    uint8_t litmark;
    uint8_t pad2_[7];
    void *further[8];
} CMPPASS;

/* Message codes. */
#define QKCMP_DOEND             0x80FFC91Au
#define QKCMP_NO_ENDSUB         0x80FFC880u
#define QKCMP_PARSE_FUNCNOTFOUND 0x80FFC872u
#define QKCMP_NOFUNC_INLIB      0x80FFC91Bu
#define QKCMP_NOLABEL           0x80FFC91Cu
#define QKCMP_LABEL_NOSTMT      0x80FFC91Du
#define QKCMP_LABEL_NOCODE      0x80FFC8DCu
#define QKCMP_LABEL_NOREF       0x80FFC91Eu
#define QKCMP_DER_MEMORY        0x80FFC94Eu
#define QKCMP_OUTPUT_NOMEM      0x80FFC9CFu

/* The pass state, made on first use (null: no memory). */
CMPPASS *cmppass(CMPSTATE *cs);
/* Appends a finished statement to the pass list of cs->curlist. */
void cmppass_link(CMPSTATE *cs, CMPSTMT *st);

/* The start of a parse: when the program merged by earlier passes was
 * purged since, forgets everything that pointed into it. */
void cmppass_begin(CMPSTATE *cs);

/* The end of a parse (resolve: resolve referenced functions).  Success or
 * failure shows in cs->errflag and the compile status word. */
void cmppare(int resolve, CMPSTATE *cs, GCMP *ctx);

/* Abandons the pass: its statements, labels and references are released
 * and the block structure is reset. */
void cmpparf(GCMP *ctx);

/* Prepares the next parse: a failed or uncompleted pass is given up
 * (cmpparf), the symbol chains' marks move to their ends, the defaults
 * and the parse counter are reset, and each list's insertion record holds
 * its last statement (null for an empty list). */
void cmppari(GCMP *ctx);

/* The derivative dependency pass over cs->derlist. */
void cmpdoptmz(GCMP *ctx);
/* Records that derivative d depends on operand o (mode 0), or, mode 1,
 * that the temporaries o is computed from are needed; chain is the first
 * operation of the statement op belongs to.  matrix has one row per
 * derivative (indexes in the symbols' dep member). */
void der_matrix_update_dep(GCMP *ctx, CMPSYM *d, CMPSYM *o, uint8_t **matrix, CMPOP *op, int mode, CMPOP *chain);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPPARE_H */
