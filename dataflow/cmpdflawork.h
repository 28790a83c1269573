/*
 * cmpdflawork.h - the work record of one dataflow analysis, shared by the
 * driver (cmpdfla.cpp), the statement passes (cmpdflapass.cpp) and the
 * self-reference split (cmpdflasplit.cpp).  Internal to dataflow/.
 */
#ifndef DATAFLOW_CMPDFLAWORK_H
#define DATAFLOW_CMPDFLAWORK_H

#include <cstddef>
#include <vector>

#include "dataflow/cmpdfla.h"
#include "dataflow/cmpdflarows.h"

struct CMPFUNC;

namespace dfla {

struct Work {
    GCMP *ctx = nullptr;
    CMPSTATE *cs = nullptr;
    CMPDFLARES *r = nullptr;
    QKPool *pool = nullptr;
    bool flagsonly = false, laglists = false, ctldeps = false;
    CMPSYM *target = nullptr;        // current target
    int pass = 0;
    bool firstpass = false, changed = false;
    int depth = 0, firstopen = 0, capped = 0;
    bool condtarget = false, plainassign = false, jumpseen = false, endseen = false;
    int64_t stcount = 0;
    CMPSTMT *curstmt = nullptr;
    bool lagop = false;              // keeps its value across operations and passes
    int lagneeded = 0, lagamount = 0, shiftsum = 0, lagcount = 0, deferred = 0;
    bool noaccum = false, execlag = false;
    bool nolagmat = false;           // the lagged matrix could not be had: lagged pairs are dropped
    CMPFUNC *func = nullptr;         // the function being analysed, null for a main program
    CMPDFOBSERVER *obs = nullptr;    // the main program's observer, or null
    bool xrefstmt = true;            // the current statement is cross-referenced
    bool boundop = false;            // the operation is DIM, HBOUND or LBOUND
    // Model rewriting (the request's model code; main program only): mode,
    // new status, status limit and the negative-code switch.
    bool modelfix = false, negcode = false;
    int mode = 0, newstatus = 0, statuslimit = 0;
    int extrarows = 0;               // rows kept free for the rewrites of cmpstmtfixlhs
    int nactual = 0;                 // ACTUAL. variables made or found
    // Early closing: an assignment's row is closed as soon as its statement
    // is recorded when every row it reads is closed already, so that most
    // rows of a program in statement order are closed while they are at
    // hand and the closure visits only the others.  rowstate holds
    // kRowClosed and kRowRead per row; earlyrow is the row of the
    // assignment walked now (-1 for none), earlyreads the row columns its
    // statement paired into it, earlyprior whether it held pairs before.
    // A row a closed row took in that grows afterwards (a loop, a variable
    // assigned again) spoils the early closing: earlydirty, and the closure
    // then visits every row.
    bool earlyon = false, earlydirty = false, earlyprior = false;
    int64_t earlyrow = -1;
    std::vector<uint8_t> rowstate;
    std::vector<int64_t> earlyreads;
    // Open control groups (with control dependencies): the IF and SELECT
    // statements whose conditions govern the statements walked now.
    std::vector<std::vector<CMPSTMT *>> groups;
};

// Inline: the passes ask both for every operand of every operation.
inline bool isdfkind(const CMPSYM *s) { return s && (s->kind == 'v' || s->kind == 'm' || s->kind == 'a'); }
inline bool failed(const Work &w) { return w.cs->status && *w.cs->status != 0; }

// The walks of a statement list read a few members spread over each node:
// of a statement its links, its kind and flags and the dataflow words at
// its end, its operations, and of its target the kind, flags and row.  A
// long program's nodes are not in the cache when a walk comes to them, and
// each is found only through the one before it, so the walks ask for them
// ahead: the statement after next, and the operations and the target of
// the next one.  (Asking for every operand symbol of every statement as
// well cost more instructions than it saved waiting.)  Prefetches never
// fault: a guess past a node's end costs nothing.  They are forced inline:
// the compiler takes a function that only prefetches for one without
// effects and drops its calls.
#define DFLA_PREFETCHER inline __attribute__((always_inline))
DFLA_PREFETCHER void prefetchnode(const void *p, size_t at) { __builtin_prefetch(static_cast<const char *>(p) + at); }

DFLA_PREFETCHER void prefetchahead(const CMPSTMT *st) {
    const CMPSTMT *n1 = st->next;
    if (!n1) return;
    if (const CMPSTMT *n2 = n1->next) {
        prefetchnode(n2, 0);
        prefetchnode(n2, offsetof(CMPSTMT, kind));
        prefetchnode(n2, offsetof(CMPSTMT, further) + 8 * sizeof(void *));
    }
    if (const CMPOP *op = n1->firstop) {
        // Operations of a statement are mostly made one after another.
        prefetchnode(op, 0);
        prefetchnode(op, 64);
        prefetchnode(op, 128);
    }
    if (const CMPSYM *t = CMPSTMT_TARGET(n1)) {
        prefetchnode(t, offsetof(CMPSYM, kind));
        prefetchnode(t, offsetof(CMPSYM, dep));
    }
}
void setstatus(CMPSTATE *cs, int32_t st);
CMPLAGREC *record(Work &w, CMPSYM *s);
CMPLAGINFO *laginfo(Work &w, CMPSYM *s);
void analyze(Work &w);
// The split of an assignment that reads its own target; the statement the
// walk continues with (null after a failure).
CMPSTMT *result_rhs(CMPSTMT *st, Work &w);
// Model rewriting (cmpdflamodel.cpp): decodes the request's model code into
// w; model_undo takes back what the previous analysis rewrote; model_fix
// rewrites one statement (inserting statements after it).
void modelcode(Work &w, int32_t code);
void model_undo(Work &w);
void model_fix(CMPSTMT *st, Work &w);

}  // namespace dfla

#endif
