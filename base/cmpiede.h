/*
 * cmpiede.h - block structure of statements: IF/ELSE, DO/END and
 * SELECT/WHEN/OTHERWISE/END nesting, checked as statements arrive, and the
 * statements' control links; statement labels with their C identifiers and
 * the GOTO/LINK references matched at the end of the parse (cmppare.h).
 *
 * The statement-end action calls cmpiede_addlabel for a labelled statement,
 * cmpiede_addref for GOTO and LINK, and cmpiede_process for every statement
 * but a comment.  Control links that result: an IF points at the first
 * statement of its ELSE branch, or at the statement after its THEN branch;
 * an ELSE at the statement after its branch; DO and SELECT at their END and
 * the END back; each WHEN/OTHERWISE at the next one of its group, the last at
 * the END.  A statement at which IFs continue has structure flag 0x04 and
 * their count in joincount.
 *
 * The state (CMPBLOCKEXT) hangs off cs->blockext ("ZUR Main"), made on first
 * use with one outermost block record.  Nesting errors are reported once,
 * set cs->errflag and the parse record's action status 2000.
 */
#ifndef BASE_CMPIEDE_H
#define BASE_CMPIEDE_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pending IF or ELSE waiting for the statement at which control goes on. */
typedef struct CMPPEND {
    struct CMPPEND *next;
    CMPSTMT *st;
    int32_t list;           /* statement list it was made in */
    int32_t pad_;
} CMPPEND;

/* One open DO or SELECT group (or the outermost block). */
typedef struct CMPBLOCK {
    struct CMPBLOCK *enclosing;
    CMPSTMT *opener;        /* the DO or SELECT */
    CMPSTMT *lastwhen;      /* last WHEN or OTHERWISE of the group */
    uint8_t isselect;
    uint8_t otherwise;      /* OTHERWISE seen */
    uint8_t ifpend;         /* the previous statement was an IF */
    uint8_t elsepend;       /* the previous statement was an ELSE */
    uint8_t pad_[4];
    CMPPEND *ifs;
    CMPPEND *elses;
} CMPBLOCK;

/* A statement label ("ZUR Program"). */
typedef struct CMPLBLREC {
    struct CMPLBLREC *next;     /* label list */
    struct CMPLBLREC *nextc;    /* C-name list */
    CMPSTMT *st;
    CMPLABEL label;             /* as written */
    CMPLABEL cname;             /* C identifier */
} CMPLBLREC;

/* A GOTO or LINK reference ("ZUR Program"). */
typedef struct CMPREFREC {
    struct CMPREFREC *next;
    CMPSTMT *st;
    CMPLABEL target;
} CMPREFREC;

typedef struct CMPBLOCKEXT {
    CMPBLOCK *cur;              /* innermost block */
    CMPBLOCK *freeblk;
    CMPPEND *freepend;          /* shared with pushifelse */
    int32_t opengroups;         /* DO and SELECT groups not closed */
    uint8_t selectpend;         /* the previous statement was a SELECT */
    uint8_t pad_[3];
    CMPLBLREC *labels, *labels2;  /* this pass's labels, earlier passes' */
    CMPLBLREC *cnames;            /* every label by C identifier */
    CMPREFREC *refs, *refs2;
    CMPLABEL pendlabel;         /* label of a comment, carried to the next statement */
    void *further[4];
} CMPBLOCKEXT;

/* Message codes. */
#define QKCMP_SEL_NOWHEN       0x80FFC9BCu
#define QKCMP_ELSE_NOIF        0x80FFC9B6u
#define QKCMP_END_NODO         0x80FFC9B7u
#define QKCMP_WHEN_NOSEL       0x80FFC9BAu
#define QKCMP_PREV_OTHERWISE   0x80FFC9BBu
#define QKCMP_LABEL_REDEF      0x80FFC9B9u
#define QKCMP_NOMEM_LBL        0x80FFC9B8u

/* The block state of a compile state, made on first use (null: no memory). */
CMPBLOCKEXT *cmpblockext(CMPSTATE *cs);

void cmpiede_process(CMPSTMT *st, GCMP *ctx);
void cmpiede_addlabel(CMPSTMT *st, GCMP *ctx);
/* Null after a memory failure, else the reference record. */
CMPREFREC *cmpiede_addref(CMPSTMT *st, GCMP *ctx);

/* The generator's IF/ELSE stack: pushes (st, current list); returns the list
 * number, 0 when no record could be had.  popifelsestack pops the top when
 * it was made in the current list (0), else leaves it (1). */
int pushifelse(CMPSTMT *st, CMPSTATE *cs, CMPPEND **head);
int popifelsestack(CMPSTMT *st, CMPSTATE *cs, CMPPEND **head);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPIEDE_H */
