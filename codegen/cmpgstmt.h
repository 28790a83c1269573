/*
 * cmpgstmt.h - statement and expression generation: the program body
 * (cmpgbody.cpp), statements (cmpgstmt.cpp), expressions (cmpgexpr.cpp),
 * function calls (cmpgcall.cpp), exception, missing-value and return-code
 * guards (cmpgexcept.cpp), short-circuit conditions (cmpgshort.cpp) and the
 * error, trace and profile lines (cmpgtrace.cpp).
 *
 * Every text goes through the compiled program's line buffer (cmpgen.h,
 * writers of cmpcstr.h).  Source text never reaches the generated unit as
 * is: statement comments pass through cmpqkg_ccomment, labels and GOTO/LINK
 * targets are the C identifiers the block structure gave the labels (and
 * pass through cmpqkg_cident once more), METHOD names through
 * cmpqkg_cident, and string constants through cmpqkg_cquote.
 *
 * The symbol references (cmpqkg_gsym and friends) belong to the PDV
 * generators and are reached by name; while one is not linked, a statement
 * that needs it fails to generate with "... not available" (status 1).
 */
#ifndef CODEGEN_CMPGSTMT_H
#define CODEGEN_CMPGSTMT_H

#include "base/cmpops.h"
#include "base/cmpsym.h"
#include "codegen/cmpgen.h"
#include "codegen/cmpgwriter.h"
#include "codegen/cmppdv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Library message codes (message n is 0x80FFC801 + n - 1). */
#define QKCMP_RTERR_RC          0x80FFC803u /* Return code error from subroutine call */
#define QKCMP_RTERR_LINKDEPTH   0x80FFC815u /* A link depth error occurred */
#define QKCMP_RTERR_MISSING     0x80FFC818u /* An operation on missing values occurred during execution */
#define QKCMP_RTERR_INITDO      0x80FFC81Au /* An initial value is missing in the DO statement */
#define QKCMP_RTERR_TODO        0x80FFC81Bu /* A TO value is missing in the DO statement */
#define QKCMP_GEN_IGNOREOP      0x80FFC857u /* Operation %s ignored during code generation */
#define QKCMP_GEN_DOBYVALMISS   0x80FFC86Cu /* A BY value is MISSING in the DO statement at statement number %li. */
#define QKCMP_GEN_DOBYVALZERO   0x80FFC86Du /* A BY value is zero in the DO statement at statement number %li. */
#define QKCMP_GETDER_NODER      0x80FFC9BDu /* Requested derivative symbol %.*hS not computed. */
#define QKCMP_GEN_LEAVECONTINUE  0x80FFC9D5u
#define QKCMP_GEN_LEAVECONTINUE2 0x80FFC9D6u /* %s */

/* Result kinds of CMPERR (the prologue's RSLTS_*). */
enum { CMPQKG_RSLTS_NONE = 0, CMPQKG_RSLTS_OP = 1, CMPQKG_RSLTS_ALL = 2 };
/* Trace kinds written here. */
enum { CMPQKG_TRACE_FLOW = 1, CMPQKG_TRACE_OPS = 2, CMPQKG_TRACE_RSLTS = 3, CMPQKG_TRACE_ABORT = 8 };

/* --- cmpgbody.cpp --- */
CMPSTMT *cmpqkg_gprog(GCMP *ctx, int segment);
void *genstmt(CMPSTMT *st, GCMP *ctx, void *ifstack);
int use_installdo(const void *dorec);

/* --- cmpgstmt.cpp --- */
void cmpqkg_gst(CMPOP *list, GCMP *ctx, int complete, int shortok, int64_t label);
void cmpqkg_gstend(GCMP *ctx);
void gen_oplist(CMPSTMT *st, CMPOP *list, int complete, GCMP *ctx);

/* --- cmpgexpr.cpp --- */
void gen_result(CMPOP *op, GCMP *ctx, CMPQKGPGM *pgm);
void gen_expr(CMPOP *op, void *unused, CMPQKGPGM *pgm, GCMP *ctx);
int gen_byop(CMPOP *op, CMPQKGPGM *pgm, GCMP *ctx);
void gen_structCharFix(GCMP *ctx, CMPSYM *member, int direction);
/* 1 when a numeric operand may hold a missing value. */
int cmpqkg_maymiss(const CMPSYM *sym);
/* The value (0 or 1) of the numeric comparison op (codes 36-41), missing
 * values ordered below every number. */
void cmpqkg_gncompare(GCMP *ctx, CMPOP *op);

/* --- cmpgcond.cpp --- */
/* 1 when the condition that the operation list computes (an IF or WHEN
 * condition of st, a WHILE or UNTIL condition of the DO statement st) can
 * be written as one C expression in the test itself, none of its
 * temporaries stored; then cmpqkg_gcond writes that expression, valued 0
 * or 1 as the list's result would be (never missing): as an operand, or
 * `bare` for a place of its own (a test's whole condition). */
int cmpqkg_condinline(GCMP *ctx, CMPSTMT *st, CMPOP *list);
void cmpqkg_gcond(GCMP *ctx, CMPOP *list, int bare);

/* --- cmpgpower.cpp --- */
/* x ** n for a constant n of 2 to 4: the products where the power routine
 * would square, `powcall` writing its call elsewhere (1), or nothing when
 * the call is to be written alone (0). */
int cmpqkg_gsmallpower(GCMP *ctx, CMPOP *op, int n, void (*powcall)(GCMP *, CMPOP *));

/* --- cmpgcall.cpp --- */
void gen_cmpfunction(CMPQKGPGM *pgm, CMPOP *op, GCMP *ctx);
/* An OUTPUT statement through the installed output function f ("_OUTPUT_"):
 * its run routine gets the statement's instance, as any installed call. */
void gen_cmpoutputcall(CMPQKGPGM *pgm, GCMP *ctx, struct CMPFUNC *f);
/* The direct convention of a user-function call (plain numeric calls). */
void gen_cmpDirFunc(CMPQKGPGM *pgm, CMPOP *op, GCMP *ctx, struct CMPFUNC *f);
/* --- cmpgextfn.cpp --- */
/* The call of an external C function (the operation's function entry). */
void cmpqkg_extfunc(CMPQKGPGM *pgm, CMPOP *op, GCMP *ctx);
/* The derivative block of a call of a user FUNCTION that returns
 * derivatives: its number b (1 up, in the order of the statement's own
 * operations) with its offset into _funcders, or 0 when the call has none
 * (it then gets _funcders itself). */
int cmpqkg_derblock(GCMP *ctx, const CMPSTMT *st, const CMPOP *call, int64_t *offset);
/* Raises the block count and _funcders size to what one operation list
 * needs. */
void cmpqkg_derblocksize(GCMP *ctx, const CMPOP *list, int32_t *blocks, int64_t *size);
void gen_qorfunction(CMPQKGPGM *pgm, CMPOP *op, GCMP *ctx, int objmethod);
void gen_dimension(CMPQKGPGM *pgm, CMPOP *op, GCMP *ctx);
/* How gen_dimension writes DIM, HBOUND or LBOUND (op): 1 when the value is
 * known here (*value: LBOUND's 1, a declared extent), 0 when the array is
 * asked at run time (CMPDIM).  *dim is the dimension asked, 0 where an
 * operand that is no whole constant from 1 to 6 names it. */
int cmpqkg_dimknown(const CMPOP *op, long *value, int *dim);
void cmpqkg_gqorfuncprof(GCMP *ctx, CMPHOSTFN *entry, int which);

/* --- cmpgexcept.cpp --- */
void gen_preexcept(GCMP *ctx, CMPOP *op);
void gen_postexcept(GCMP *ctx, CMPOP *op, int mode);
void gen_expr_check(CMPOP *op, GCMP *ctx);
void gen_rccheck(GCMP *ctx, int report, int restore, void *func, const char *fname);
void gen_rccheck2(GCMP *ctx, int report, int restore, int kind, void *func, const char *fname);
/* gen_rccheck2 after the call of a function that may give up because the
 * host asked the work to stop (QKEFNC_RC_STOPPED, the random draws): that
 * status ends the run at the call as STOP does; only the failure path
 * grows. */
void gen_rccheckstop(GCMP *ctx, int report, int restore, int kind, void *func, const char *fname);
/* kind: 0 "0", 1 "1", 2 text, 10 MACNBIG, 20 the value of symbol `with`. */
void cmpqkg_gzmiss(GCMP *ctx, CMPSYM *sym, CMPOP *op, int kind, const void *with, const char *cast);

/* --- cmpgblock.cpp --- */
/* Called as each statement starts and before the blocks after it close:
 * open a fast block at a run of plain statements, and write the block's
 * fast code after its last statement's checked code. */
void cmpqkg_gblockstart(GCMP *ctx, CMPSTMT *st);
/* 1 when st would open or join a fast block written here. */
int cmpqkg_gblockable(GCMP *ctx, const CMPSTMT *st);
void cmpqkg_gblockend(GCMP *ctx, CMPSTMT *st);
/* 1 when st stores a number written as a constant into a plain variable
 * and nothing else (a statement no block holds): its code cannot fail and
 * calls nothing, so it reads no frame of the entry (cmpentryframe.h). */
int cmpqkg_constantstore(GCMP *ctx, const CMPSTMT *st);
/* 1 when a fast block reaches the elements of array a directly: an array
 * of variables in the PDV, or an array parameter of the body it is in. */
int cmpqkg_fastarrayarg(const CMPSYM *a);

/* --- cmpgfastfn.cpp --- */
/* Marks the user FUNCTIONs that get a fast twin and declares the twins
 * (after the functions' own declarations); writes f's twin after f. */
void cmpqkg_fastfnplan(GCMP *ctx, CMPQKGPGM *pgm);
void cmpqkg_fastfn(GCMP *ctx, struct CMPFUNC *f);
/* Whether a call may stay in a fast block (its function has a twin); in a
 * fast block's unguarded copy, writes the call of the twin (1) or nothing
 * (0). */
int cmpqkg_fastcallable(GCMP *ctx, const CMPOP *op);
int cmpqkg_gfastcall(GCMP *ctx, CMPOP *op);
/* 1 when op calls a FUNCTION's twin that raises a condition only where its
 * result is not finite or it gives up (a block that calls it may test its
 * values for finiteness instead of reading the status flags). */
int cmpqkg_fastcallfinite(GCMP *ctx, const CMPOP *op);
/* 1 when op calls a user FUNCTION or SUBROUTINE whose parameter i (from 1)
 * is OUTARGS: the call writes its argument i. */
int cmpqkg_outargslot(GCMP *ctx, const CMPOP *op, int i);
/* Whether a call of a host function may stay in a fast block (a function
 * of the kernel's library without effects beyond its result; cmpgcall.cpp). */
int cmpqkg_fasthostcallable(GCMP *ctx, const CMPOP *op);

/* --- cmpgfastmath.cpp --- */
/* 1 for SQRT, EXP, LOG, LOG2 and LOG10 of one argument: a fast block may
 * hold them once cmpqkg_gfastmathbind has bound their functions (1). */
int cmpqkg_gfastmathop(const CMPOP *op);
int cmpqkg_gfastmathbind(GCMP *ctx);
/* The declaration of those functions at the start of a fast block. */
void cmpqkg_gfastmathdecl(GCMP *ctx);
/* Inside a fast block: writes the operation's unguarded form, with its
 * target when `target` is 1 (1), or nothing for another operation (0). */
int cmpqkg_gfastmath(GCMP *ctx, CMPOP *op, int target);

/* --- cmpginline.cpp --- */
/* For a host call of MIN, MAX, ABS, SIGN, MOD or ROUND: writes the inline
 * form under the test of its arguments and opens the "else" that the host
 * call goes into (1), or writes nothing (0).  cmpqkg_ginlineend closes the
 * else. */
int cmpqkg_ginlinebegin(GCMP *ctx, CMPOP *op, const char *name);
void cmpqkg_ginlineend(GCMP *ctx);
/* 1 when op is a host call that has an inline form: a fast block may hold
 * it, its arguments outside the form's range making the block replay. */
int cmpqkg_ginlinable(GCMP *ctx, const CMPOP *op);
/* 1 when op has an inline form (cmpqkg_ginlinable) and the host function
 * it stands for raises no floating-point condition without reporting a
 * return code: MIN, MAX, ABS, SIGN and MOD, not ROUND. */
int cmpqkg_ginlinequiet(GCMP *ctx, const CMPOP *op);
/* Inside a fast block: the inline form, the other arguments raising
 * invalid operation (1); 0 elsewhere. */
int cmpqkg_ginlinefast(GCMP *ctx, CMPOP *op, const char *name);

/* --- cmpgshort.cpp --- */
typedef struct CMPLOGICNODE {
    struct CMPLOGICNODE *left, *right, *chain;
    CMPOP *op;
} CMPLOGICNODE;
CMPLOGICNODE *create_logic_parse_tree(GCMP *ctx, CMPOP *list);
CMPLOGICNODE *get_op_branch(CMPLOGICNODE *chain, CMPSYM *operand, CMPOP *op);
CMPOP *short_circuit_conditional(CMPOP *ops, CMPLOGICNODE *node, GCMP *ctx, CMPQKGPGM *pgm, int64_t label,
                                 int64_t *counter);

/* --- cmpgtrace.cpp --- */
void cmpqkg_gerror(GCMP *ctx, QKStatus code, int flag, CMPOP *op, int kind, int fixedoffset);
/* When cmpqkg_gerror(ctx, code, flag, op, kind, 0) would write one report
 * of an error site and nothing else ("qk_err__(thread,N);"): the site N,
 * added as cmpqkg_gerror adds it, for the caller to write its own call of
 * it.  Otherwise -1, and nothing added. */
int cmpqkg_gerrorsite(GCMP *ctx, QKStatus code, int flag, CMPOP *op, int kind);
void cmpqkg_gtrace(GCMP *ctx, CMPOP *op, int kind);
void cmpqkg_gprof(GCMP *ctx, CMPSTMT *st, int kind);
void cmpqkg_setmatinitc(CMPSYM *sym, CMPMAT *mat);

#ifdef __cplusplus
}  /* extern "C" */

#include "base/cmpelemrange.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct CMPPEND;

/* Whether the floating-point conditions are known clear at a point of the
 * generated code, and the DO loops that knowledge rests on: a loop head is
 * known clear when the way into the loop is and on the promise that the
 * loop's back edge leaves them clear as well (cmpgexcept.cpp). */
struct FpState {
    bool clear = false;
    std::vector<int64_t> deps;
};

/* Working state of the statement generators (pgm->gs.stmtext), made by
 * cmpqkg_gprog for one segment or by the first generator that needs it. */
class CMPGFOLD;

struct CMPGSTEXT {
    std::unordered_map<CMPSTMT *, int> closes; /* pending "}" before a statement */
    int toplevel = 0;                          /* pending "}" at the end */
    std::unordered_map<CMPSTMT *, CMPSTMT *> branchends; /* last statement of a branch */
    int tocounter = 0;                         /* toval_ temporaries */
    int64_t shortcount = 0;                    /* SHORT_CIRCUIT_ counter of the statement */
    bool handler = false;                      /* inside an exception handler */
    /* Exception regions opened (ON_EXCEPTION_GOTO) and not yet closed in
     * the text.  An FP_SYNC written where none is open can never resume
     * anywhere, so the error reports leave it out there. */
    int openregions = 0;
    /* The labels (statement counter, block) of the open regions, innermost
     * last: a sync inside the only open region jumps to it directly. */
    std::vector<std::pair<int, int>> regions;
    /* Per open region: opened with no other region open, and none opened
     * inside it so far.  Such a region is never armed (a plain clear of the
     * conditions in place of ON_EXCEPTION_GOTO, a plain test at its end):
     * every sync inside it names its label, so nothing reads the arming, and
     * libtcc is spared a statement expression and two label addresses per
     * guarded statement. */
    std::vector<bool> leanregions;
    /* Whether a jump to the end label (PASTn_k) or the exception label
     * (ERRn_k) of the region being written has been written: a lean
     * region's labels are written only when something jumps to them (an
     * unused label costs libtcc a symbol, and the guarded statements of a
     * program are most of its checked copies).  Set by jumptopast and
     * fpsync, cleared when the region's end is written. */
    bool pastjumped = false;
    bool errjumped = false;
    bool structfixdone = false;
    CMPPEND *ifstack = nullptr;                /* profiling IF stack */
    bool endprof = false;                      /* pending end-profile request */
    bool advanced = false;                     /* an end label advanced N in this statement */
    /* DO loops: loop number and form (0 group, 1 CMPDO, 2 for, 3 for with
     * a computed TO value, 4 for(;;)); SELECTs: statement number. */
    struct Loop {
        int64_t number;
        int form;
    };
    std::unordered_map<CMPSTMT *, Loop> loops;
    /* Per array (cmpgblock.cpp): the address ranges its element symbols
     * fill, found once for the whole program. */
    std::unordered_map<const CMPSYM *, CmpElementRanges> elementranges;
    /* The open fast block (cmpgblock.cpp): its first and last statements,
     * the number its labels carry, the statement number of its latest. */
    CMPSTMT *blockfirst = nullptr;
    CMPSTMT *blocklast = nullptr;
    int blockcount = 0;
    int64_t blockstnum = 0;
    std::vector<int64_t> blocknums; /* the statement number of each of its statements */
    bool infastblock = false; /* writing a fast block's unguarded copy */
    /* The index of the DO loop being written when it lives in a C local
     * (cmpgbody.cpp): the local's name, and the least and greatest values
     * the body can see it take.  The body is one fast block that does not
     * write it (cmpqkg_gloopblock); the PDV gets it back before the block's
     * checked copy runs, at a stop and at the loop's end. */
    const CMPSYM *loopindex = nullptr;
    std::string loopindexname;
    double loopmin = 0, loopmax = 0;
    /* The statement number that loop's body block would leave in the
     * frame at the end of each of its passes (0: none): the loop stores it
     * once, after its last pass.  Only a run error's trace-back reads the
     * number, and every statement sets its own before it can report one
     * (the block's checked copy included), so between passes nothing reads
     * it.  Not under PROFILE, whose timing reads it at every pass. */
    int64_t loopstnum = 0;
    /* A loop whose start, TO and BY are integers counts in a C long
     * (`loopcounter`, empty otherwise): one integer addition carries a pass
     * to the next, where a double kept in memory by libtcc costs a load, an
     * addition of four cycles and a store; the index's local is set from
     * it at each pass's start and a subscript that is the index is the
     * counter itself. */
    std::string loopcounter;
    long loopstep = 1, loopstop = 0;
    /* Variables the body block reads (a running sum it then writes, a
     * value such as _N_ that no pass changes): kept in C locals over the
     * whole loop (`loopcarriednames`), those it writes (`loopcarriedwritten`)
     * written in place by the block after a snapshot and given to the PDV
     * before the block's checked copy runs, at a stop and after the loop;
     * all taken back from it after the checked copy. */
    std::vector<CMPSYM *> loopcarried;
    std::vector<std::string> loopcarriednames;
    std::vector<uint8_t> loopcarriedwritten;
    /* Under the debugger: the C local (`loopdbgok`, empty otherwise), above
     * 0 while the debugger's filter lets thread 0 into the loop's block
     * with no breakpoint on the block's lines nor on the DO statement's
     * (`loopdbgline`): until a hook runs again (the block's checked copy,
     * the DO statement's hook after such a pass), a pass needs only the
     * filter's count of statements, which the local holds, and no hook,
     * to run fast.  The index
     * (the counter of a counted loop) is taken back from the PDV after
     * each hook, as is what the loop carries, so that a value set at a
     * stop holds; subscripts are tested as the index may then be any
     * number.  A
     * counted loop whose index a stop set to a number its counter cannot
     * hold (not whole, missing) sets `loopdbgesc`: from then on its passes
     * run the checked copy, and the loop steps and tests the index in the
     * PDV as the checked loop does.  `loopdbgnf` is set after a hook when
     * what the loop carries is not finite where the block takes it so
     * (`loopfinite`): the filter's test then refuses the block. */
    std::string loopdbgok, loopdbgesc, loopdbgnf;
    long loopdbgline = 0;
    /* A counted loop's arrays whose elements lie in one run of a PDV block:
     * the address of each one's first element, in a C local over the loop
     * (libtcc would load the thread's PDV table and the block at every
     * element). */
    std::unordered_map<const CMPSYM *, std::string> looparrays;
    /* What cmpgblock.cpp's fastarray answered for an array: bit 0x01 asked
     * for reads, 0x02 its answer; 0x04 asked for stores, 0x08 its answer. */
    std::unordered_map<const CMPSYM *, uint8_t> fastarrays;
    /* The number of the counted loop's block (-1 when not so) when its
     * carried variables are tested for finiteness on the way into the loop
     * and after each run of the block's checked copy, not at each pass: a
     * pass that passes its end test leaves every value it wrote finite
     * (cmpqkg_gloopfinite). */
    int loopfinite = -1;
    bool blocklazy = false;   /* the open block's checked copy goes to the second unit (cmplazy.h) */
    bool blockcalls = false;  /* its unguarded copy calls fast twins, which jump to QKFAILB_k */
    /* The open block tests its values for finiteness at its end instead of
     * reading the status flags (cmpgblock.cpp), and the calls its unguarded
     * copy writes as one expression each, in place of their twins' calls
     * (cmpgfastfn.cpp): the fold takes them as arithmetic. */
    bool blockfinite = false;
    std::unordered_set<const CMPOP *> inlinedcalls;
    /* Calls in the open block's unguarded copy whose OUTARGS variables the
     * block reads later: each tested for a missing value after the call. */
    std::unordered_map<const CMPOP *, std::vector<CMPSYM *>> outargreads;
    /* The units the fast math functions are bound in: the entry's, and the
     * checked copies' (cmplazy.h), which the generator goes between at
     * every block. */
    std::vector<const void *> mathunits;
    /* While a fast block's unguarded copy is written: the C locals that
     * stand for its variables and constants there (cmpgblock.cpp); sym()
     * writes these names in place of the symbols' own references. */
    std::unordered_map<CMPSYM *, std::string> fastnames;
    /* While a fast copy is folded: the fold, whose markers sym() writes for
     * its temporaries, before any of fastnames. */
    const CMPGFOLD *folding = nullptr;
    /* While set, the text the line buffer hands on goes here instead of to
     * the compile unit (cmpqkg_addtext): a fast copy being folded. */
    std::string *capture = nullptr;
    /* Temporaries some statement of the program (of state `crossof`) reads
     * before it assigns them: never folded (cmpgfold.cpp). */
    const void *crossof = nullptr;
    std::unordered_set<const CMPSYM *> crosstemps;
    std::unordered_set<const CMPSTMT *> crossscanned; /* the statements crosstemps was found from */
    /* Arrays whose elements cmpqkg_notesys has looked at. */
    std::unordered_set<const CMPSYM *> sysscanned;
    std::unordered_map<CMPSTMT *, int64_t> selects;
    /* A statement guarded as a whole (one region): the first of its
     * operations written since the floating-point conditions were last read
     * or cleared (null: unknown, the conditions are read as before).  While
     * every operation since is an arithmetic one whose result the generated
     * code can test (cmpgexcept.cpp, fpvaluesync), a read of the conditions
     * is needed only where one of those results is not finite. */
    CMPOP *fpfrom = nullptr;
    /* Set when fpclean let a call (valuecall) stand among those operations
     * since the statement began: its callee may have left a condition
     * raised on the way to a finite result, so the statement does not
     * leave the conditions known clear (fpclearsink). */
    bool fpcalls = false;
    /* Where the text stood (its sink and length, cmpgexcept.cpp) just after
     * a statement guarded as a whole closed with its results tested for
     * finite values: the conditions are clear on every way out of that
     * statement.  The next such guard opens without clearing them when
     * nothing but statement ends, comments, statement numbers and its own
     * missing-value tests has been written since (nothing that runs
     * floating-point code, no label another path reaches). */
    const void *fpclearsink = nullptr;
    size_t fpclearlen = 0;
    /* The DO loops whose first pass that mark rests on (see FpState): a
     * loop's head is marked clear on the promise that its back edge leaves
     * the conditions clear too. */
    std::vector<int64_t> fpcleardeps;
    /* The mark the whole-statement guard being written opened on (its
     * loops), handed on to the mark at its end. */
    std::vector<int64_t> fpguarddeps;
    /* Loops some guard opened on the promise of (fpcleardeps): genend
     * keeps it, clearing the conditions at the back edge unless they are
     * known clear there already. */
    std::unordered_set<int64_t> fprelied;
    /* The ways into a point the text reaches only by a jump or a branch:
     * the ELSE branch of an IF (keyed by the ELSE), the THEN branch's end
     * of an IF with an ELSE (keyed by the ELSE) and the other ways into
     * the statement a closing brace falls through to (keyed as closes). */
    std::unordered_map<CMPSTMT *, FpState> fpelse;
    std::unordered_map<CMPSTMT *, FpState> fpthenend;
    struct FpClose {
        FpState other;          /* the other way into the point after the brace */
        CMPSTMT *elsest;        /* or: the brace ends a THEN branch before this ELSE */
    };
    std::unordered_map<CMPSTMT *, std::vector<FpClose>> fpcloses;
    /* Loops a CONTINUE may have entered at their CONTINUE label with the
     * conditions not known clear. */
    std::unordered_set<int64_t> fpdirtycontinue;
    /* User labels (their C names) that GOTO and LINK jump to: the state
     * every jump written before the label carried (`in`, once `jumped`),
     * and once the label is written whether its statement was taken as
     * clear, which every later jump to it keeps (cmpgexcept.cpp, fpjump). */
    struct FpLabel {
        bool jumped = false;
        FpState in;
        bool placed = false;
        bool clear = false;
    };
    std::unordered_map<std::string, FpLabel> fplabels;
    /* Temporaries some operation list of the program (of state `condliveof`)
     * reads before it assigns them: a condition that computes one keeps
     * storing it (cmpgcond.cpp). */
    const void *condliveof = nullptr;
    std::unordered_set<const CMPSYM *> condlivein;
};

/* Whether the statements from first to the one before end (a DO loop's
 * body) make one fast block that writes neither the loop's index nor an
 * element that is the index, and calls nothing: the index may then live
 * in a C local over the loop (cmpgblock.cpp). */
bool cmpqkg_gloopblock(GCMP *ctx, CMPSTMT *first, CMPSTMT *end, const CMPSYM *index);
/* For such a loop: the variables its block reads, which may stay in C
 * locals over the loop (CMPGSTEXT.loopcarried); `written` gets 1 for each
 * one the block also writes. */
std::vector<CMPSYM *> cmpqkg_gloopcarried(GCMP *ctx, CMPSTMT *first, const CMPSYM *index,
                                          std::vector<uint8_t> *written);
/* " v = local;" for each variable of the loop being written that lives in
 * a C local (the index, the carried variables): the PDV gets their values.
 * With `reload`, the other way, for the carried ones (and the index under
 * the debugger). */
void cmpqkg_gloopvars(GCMP *ctx, bool reload);
/* Under the debugger, the statement that ends the loop's fast passes of
 * thread 0: the filter gets back its count (CMPGSTEXT.loopdbgok). */
std::string cmpqkg_gloopdbgsync(GCMP *ctx);
/* For such a loop: the arrays whose elements its block reaches in one run
 * of a PDV block (CMPGSTEXT.looparrays). */
std::vector<const CMPSYM *> cmpqkg_glooparrays(GCMP *ctx, CMPSTMT *first);
/* For such a loop: whether its block tests its values for finiteness at
 * its end, so that a pass that passes leaves every variable it wrote
 * finite, and a carried variable known finite on the way in stays so from
 * pass to pass (CMPGSTEXT.loopfinite). */
bool cmpqkg_gloopfinite(GCMP *ctx, CMPSTMT *first);
/* For such a loop: the C test that one of its carried variables is not
 * finite. */
std::string cmpqkg_gloopnotfinite(GCMP *ctx);
/* The last statement of the branch that begins at b (cmpgbody.cpp). */
extern "C" CMPSTMT *cmpqkg_branchend(CMPGSTEXT *x, CMPSTMT *b);
/* The checked code's C for loop of `DO i = a TO b BY c` (c a constant, 1
 * without BY; cmpgbody.cpp), which fast twins of functions run as it does:
 * the fuzz it adds to TO, times BY, so that steps that do not add up
 * exactly (BY 0.1) still reach TO (the run-time DO routine's: sqrt(2) *
 * 2^-27); whether a constant TO stays the plain bound (constant integer
 * start, TO and step, or a fuzzed bound beyond the doubles); a double as a
 * C constant that reads back to the same value. */
constexpr double kCmpqkgToFuzz = 1.053671212772351e-8;
bool cmpqkg_loopexact(bool startlit, double start, double stop, double step);
std::string cmpqkg_cdouble(double v);
/* Fast copies (cmpgblock.cpp), an array of variables or a temporary
 * array: the address of its first element when its elements lie one after
 * another in one block of the PDV ("" otherwise), and the address of its
 * element `index` (a C expression from 0). */
std::string cmpqkg_fastelemrun(const CMPSYM *arr);
std::string cmpqkg_fastelemaddr(GCMP *ctx, const CMPSYM *arr, const std::string &index);

/* PROFILE in a fast block (cmpgtrace.cpp).  After a statement's unguarded
 * operations, cmpqkg_gprofmark reads the clock into the block's next mark
 * when the statement closes its timing (as its checked code would) and
 * answers whether it wrote one; after the block's test cmpqkg_gprofblock
 * counts the marked statements, each with its statement number. */
bool cmpqkg_gprofmark(GCMP *ctx, CMPSTMT *st, int mark);
void cmpqkg_gprofblock(GCMP *ctx, const std::vector<std::pair<CMPSTMT *, int64_t>> &marked, CMPSTMT *last);

/* A fast block's temporaries folded into the one operation that reads each,
 * and variables' assignments into the next operation when it reads them
 * (cmpgfold.cpp).  Made just before the block's unguarded copy is written:
 * until finish, its temporaries are written as markers and its text is
 * collected, cut into pieces by the writer (statement, as each statement
 * starts; piece, after each operation with that operation and after any
 * text between operations with none; region, as its derivative code
 * starts).  finish folds
 * the temporaries it may and hands the text to the unit. */
class CMPGFOLD {
public:
    CMPGFOLD(GCMP *ctx, CMPSTMT *first, CMPSTMT *last, bool locals);
    ~CMPGFOLD();
    CMPGFOLD(const CMPGFOLD &) = delete;
    CMPGFOLD &operator=(const CMPGFOLD &) = delete;
    void statement(CMPSTMT *st);
    void piece(CMPOP *op);
    void region();
    // Several passes of a counted loop's block at once (Pair::kPasses),
    // for a block whose one statement keeps a running sum (or difference,
    // product, quotient): "C = C + R;" after assignments of its
    // temporaries (each read more than once, so not folded) and reads of
    // elements at the counter (each tested for a missing value), C the
    // loop's one carried variable, R one operand that does not read C,
    // nothing else written, no call, no branch.  libtcc keeps C in memory,
    // and a pass waits for the store of the pass before to reach the load
    // of the next: the passes write "C = ((C + R1) + R2) + ...;", the same
    // operations in the same order, each pass's temporaries and elements
    // in C locals of their own (qkpa_n, qkpb_n, ...) and each pass's
    // counter one step past the one before.  `head` opens the branch that
    // runs them, `tail` (the test of C and the counter's steps) follows
    // them; the text of one pass follows in an else branch that the caller
    // closes.
    struct Pair {
        /* Four: the sum's one store and load then wait for four additions
         * where a pass waited for one (a loop over 10^6 elements summed
         * runs in two thirds of the time two passes at once took). */
        static constexpr int kPasses = 4;
        std::string carried, counter; /* C's local, the loop's counter */
        long step = 0;
        std::string head, tail;
        bool made = false; /* finish wrote the passes and opened the else */
    };
    void finish(Pair *pair = nullptr);
    // Temporary s is read by code written after the block's statements
    // (the end test, a deferred store): it keeps its own name (lastname).
    void readafter(const CMPSYM *s);
    // The name by which the block's last statement that gave the temporary
    // s a value wrote it (null for no temporary of the block's): code after
    // the fold that reads the value uses it.  After finish, only for a
    // temporary named by readafter before it.
    std::optional<std::string_view> lastname(const CMPSYM *s) const;
    // The marker that stands for temporary s in the text being captured
    // (its latest statement's), written into out (room for kMarkerRoom
    // bytes); its length, or 0 for a symbol the fold does not stand for.
    // Asked for every operand of a fast block: no string is made for it.
    static constexpr size_t kMarkerRoom = 24;
    size_t markerfor(const CMPSYM *s, char *out) const;
    // Values keyed by a symbol (never null) and a number, in one array
    // (open addressing, linear probing): a statement of 100,000 terms has
    // 100,000 temporaries, which a hash table with a node per member would
    // allocate one by one.
    class SymIndex {
    public:
        // The value entered for (s, n), or null.
        const uint32_t *find(const CMPSYM *s, int n) const;
        // Enters (s, n) with value v; false (and no change) when present.
        bool insert(const CMPSYM *s, int n, uint32_t v);
        // Enters (s, n) with value v, or sets its value to v.
        void assign(const CMPSYM *s, int n, uint32_t v);
        // Room for n members without growing.
        void reserve(size_t n);

    private:
        struct Slot {
            const CMPSYM *sym;
            int n;
            uint32_t value;
        };
        size_t first(const CMPSYM *s, int n) const;
        void rehash(int bits);
        std::vector<Slot> slots_;
        size_t count_ = 0;
        int bits_ = 0;
    };

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Temp {
        CMPSYM *sym;
        int stmt;
        uint32_t first;   /* the place in temps_ of the symbol's first temporary of the block */
        /* At first: the latest piece that assigned the symbol (kNone: none
         * yet), while the text is captured; while index runs, where the
         * temporary's next place goes. */
        uint32_t lastset;
        /* Its name (its marker is kOpen, its place in temps_, kClose: see
         * cmpgfold.cpp): kNone for the text of the symbol's C-name record,
         * as a plain temporary's is, else its place in ownnames_.  24 bytes
         * a temporary, and a statement of 100,000 terms has 100,000. */
        uint32_t own;
    };
    // Gives t the name text: the symbol's C-name text when it reads the
    // same, else a copy kept in ownnames_.
    void setname(Temp &t, std::string_view text);
    std::string_view nameof(const Temp &t) const;
    // Places in temps_ keyed by temporary (its latest statement's), kept in
    // the symbol's work word: its place + 1, checked against temps_ (a word
    // another use left there is never taken for a place), as SymNumbers
    // numbers symbols (cmpgsymnumbers.h: one numbering at a time, and none
    // lives while a fast copy is written).  Each
    // word gets its own value back at release.  A statement of 100,000
    // terms has 100,000 temporaries, each looked up about three times: a
    // hash table's probe read an array larger than the caches hold.
    class TempIndex {
    public:
        static constexpr uint32_t npos = UINT32_MAX;
        explicit TempIndex(const std::vector<Temp> &temps) : temps_(temps) {}
        ~TempIndex() { release(); }
        TempIndex(const TempIndex &) = delete;
        TempIndex &operator=(const TempIndex &) = delete;
        // The place entered for s, or npos.
        uint32_t find(const CMPSYM *s) const {
            const uintptr_t v = reinterpret_cast<uintptr_t>(s->work);
            return v - 1 < temps_.size() && temps_[v - 1].sym == s ? static_cast<uint32_t>(v - 1) : npos;
        }
        // Enters temps_[v], just added to temps_, under its key, in place
        // of the one entered there before.
        void put(uint32_t v);
        // Room for n members without growing.
        void reserve(size_t n) { work_.reserve(n); }
        // Gives each symbol's work word back (temps_ as entered).
        void release();

    private:
        const std::vector<Temp> &temps_;
        /* Per place in temps_: the work word its symbol held before it
         * was entered, for the symbol's first place (Temp::first). */
        std::vector<void *> work_;
    };
    /* A piece's text stays where the capture wrote it, text_[begin, end),
     * as its operation wrote it: a fold changes no text, it links the
     * piece into the one that reads its value (into, and that one's list
     * foldedfirst), and the text is written out once, each folded piece's
     * right side in parentheses in place of its marker (walk). */
    struct Piece {
        uint32_t begin; /* its text runs to the next piece's begin (the last one's, to the end of text_) */
        uint32_t mark;  /* its markers: marks_[mark] up to the next piece's mark */
        CMPOP *op;
        int region, stmt;
        uint32_t temp = kNone;    /* the temporary of temps_ it assigns, of its statement */
        uint32_t nextset = kNone; /* the next piece that assigns the same symbol */
        /* The pieces folded into this one, a list through their places + 1
         * (0 ends it): the last folded, then each one's foldednext.  What
         * the text reads is what their operations and theirs read. */
        uint32_t foldedfirst = 0, foldednext = 0;
        uint32_t into = 0; /* the piece this one is folded into, + 1 (0: none) */
        /* Where the text's left side ends when it is "LHS = RHS;" (split),
         * from begin, else 0: a fold takes only the right side (a left side
         * past kLeftRoom is taken as none).  Beside it, in one word (48
         * bytes a piece): whether the text as written is "R = F;" with F
         * evaluated once, always (scan), and how deep folded expressions
         * nest in the text (kFoldDepth at most). */
        static constexpr uint32_t kLeftRoom = (uint32_t{1} << 26) - 1;
        uint32_t left : 26 = 0;
        uint32_t reader : 1 = 0;
        uint32_t depth : 5 = 0;
    };
    struct Place {
        uint32_t piece; /* a piece that reads a marker */
        /* How many times, at most UINT16_MAX (a fold asks only whether a
         * piece reads the marker once): 8 bytes a place, and a statement
         * of 100,000 terms has twice as many places. */
        uint16_t reads;
        uint8_t where;  /* where the marker stands in the piece as written (kIn... in cmpgfold.cpp) */
    };
    /* A piece's text as it goes out, for forward: its variables'
     * assignments moved into it (as expressions) on the way. */
    struct Written {
        size_t piece = 0;
        std::string text;
        std::vector<std::string> assigns;
    };
    std::string_view textof(const Piece &pc) const {
        const size_t end = &pc + 1 == pieces_.data() + pieces_.size() ? text_.size() : (&pc + 1)->begin;
        return std::string_view(text_.data() + pc.begin, end - pc.begin);
    }
    // Where the marks of piece k end in marks_.
    uint32_t marksend(size_t k) const {
        return k + 1 < pieces_.size() ? pieces_[k + 1].mark : static_cast<uint32_t>(marks_.size());
    }
    // Calls seg(text) for each run of the text of piece k as it goes out
    // and mark(n, marker) for each marker of temps_[n] left in it, in
    // order: the whole text, or (whole false) its right side alone.
    template <class Seg, class Mark>
    void walk(size_t k, bool whole, Seg &&seg, Mark &&mark) const;
    bool reads(const Piece &pc, const CMPSYM *s) const;
    bool within(uint32_t piece, size_t root) const;
    void index();
    void fold(size_t i);
    void forward(Written &def, Written &use) const;
    std::string joined(const Pair &pair, const std::vector<std::string> &texts) const;
    std::string slotnames(std::vector<uint32_t> &order);
    GCMP *ctx_;
    bool locals_;
    int region_ = 0, stmt_ = 0;
    const std::unordered_set<const CMPSYM *> *crossall_ = nullptr; /* the program's temporaries never folded */
    std::unordered_set<const CMPSYM *> cross_;                      /* and the block's own */
    std::string text_;   /* the captured text of all the pieces */
    uint32_t cut_ = 0;   /* where the next piece's text begins in text_ */
    /* Each marker of the pieces' texts, in text order, as cut (scan):
     * where it opens in text_, the temporary it stands for, whether the
     * text assigns it there ("T = ") and where it stands in its piece's
     * text (kIn... in cmpgfold.cpp).  8 bytes a marker, and a statement of
     * 100,000 terms writes twice as many. */
    struct Marking {
        static constexpr uint32_t kMaxTemp = (uint32_t{1} << 28) - 1; /* a larger number is kept as this */
        uint32_t at;
        uint32_t temp : 28;
        uint32_t assigned : 1;
        uint32_t where : 3;
    };
    std::vector<Marking> marks_;
    void scan(Piece &pc);
    bool scanassignment(Piece &pc);
    void scanany(Piece &pc);
    std::string naming_text_; /* a temporary's own name as sym() writes it */
    std::vector<Temp> temps_;
    std::vector<std::string> ownnames_; /* the names of temps_ that are not C-name texts */
    TempIndex latest_{temps_}; /* temps_ by temporary: its latest statement's */
    const CMPSYM *naming_ = nullptr; /* the temporary whose own name is being written */
    std::vector<Piece> pieces_;
    std::vector<Place> places_;     /* the reads of temps_[n]: places_[placeat_[n]] up to placeat_[n + 1] */
    std::vector<uint32_t> placeat_;
    std::vector<uint32_t> stmtstart_; /* the first piece of each statement number on (index) */
    std::unordered_set<const CMPSYM *> after_;                  /* temporaries read after the block (readafter) */
    std::vector<std::pair<const CMPSYM *, std::string>> aftername_; /* their lastname, kept by finish */
};

namespace cmpg {

/* Warns, when a call is written, that the output argument arg of the
 * routine named routine is given a compiler temporary (an array element,
 * an expression, a nested call), which the value it gets back never leaves
 * (codegen/cmpgcall.cpp): SUBROUTINE and external C calls alike. */
void ambiguousOutarg(GCMP *ctx, std::string_view arg, std::string_view routine);

/* Ends the statement with "NULL pointer was found during execution" when
 * the C pointer s (a C text pointer read through its C storage) is null
 * (codegen/cmpgextmove.cpp). */
void nullcheck(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, CMPSYM *s);
/* For each operand of the operations of list that lies behind a structure
 * pointer (w.bp.k): refuses one that cannot be used
 * there by name (false, an ERROR written), and for each one read ends the
 * statement with "NULL pointer was found during execution" when the
 * pointer is null, before anything is stored or tested for missing values
 * (codegen/cmpgextmove.cpp). */
bool pointeecheck(GCMP *ctx, CMPQKGPGM *p, CMPOP *list);
/* A text member that lies behind a structure pointer (w.bp.s) exchanged
 * between its C storage and its working value by the run-time routine,
 * wherever the pointer points now: direction 1 reads the C text, 0 writes
 * it.  A null pointer ends the statement with "NULL pointer was found
 * during execution" (op: the operation reported; codegen/cmpgextmove.cpp). */
void pointeetext(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, CMPSYM *member, int direction);

/* The small questions every operation asks, several times each, inline:
 * a long statement asks them some millions of times. */
inline CMPQKGPGM *pgm(GCMP *ctx) { return ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr; }
/* The statement generators' working state, made on first use. */
CMPGSTEXT *newext(CMPQKGPGM *pgm);
inline CMPGSTEXT *ext(CMPQKGPGM *p) {
    return p->gs.stmtext ? static_cast<CMPGSTEXT *>(p->gs.stmtext) : newext(p);
}
inline bool failed(GCMP *ctx) { return ctx && ctx->cs && ctx->cs->status && *ctx->cs->status != 0; }
void setstatus(GCMP *ctx, int32_t v);
/* Symbol texts of the PDV generators: value (form 0), own storage (1),
 * address (2); character working value; numeric value of a character. */
void sym(GCMP *ctx, CMPSYM *s, int form = 0, int noshift = 0);
void symchar(GCMP *ctx, CMPSYM *s, int form = 0);
void symconv(GCMP *ctx, CMPSYM *s, CMPOP *op);
void symarray(GCMP *ctx, CMPOP *op, CMPSYM *s);
/* The value of a numeric symbol, a character symbol through MOVECN when an
 * operation is given, else its working value. */
inline void val(GCMP *ctx, CMPSYM *s, CMPOP *op = nullptr) {
    if (s && s->type == 'c') {
        if (op) symconv(ctx, s, op);
        else symchar(ctx, s, 0);
    } else {
        sym(ctx, s, 0);
    }
}
/* Whether the statement being written keeps s, a numeric temporary, as a
 * C local rather than in the PDV: a statement marked for it, and for a
 * temporary with derivatives only while fewer than 1,000 locals are
 * declared. */
inline bool keptlocal(CMPQKGPGM *p, const CMPSYM *s) {
    const CMPSTMT *st = p->gs.curstmt;
    if (s->kind != 't' || s->type != 'n' || !st || !(st->genflags & 0x02) || s->pdv == PDV_STACK) return false;
    if (!(s->flag3 & SYM_F3_DER)) return true;
    const CMPLOCALSTATE *ls = cmpqkg_localstate(p);
    return ls && ls->nlocaltemps < 1000;
}
/* The C-name record whose text is the whole of a reference to s as a value
 * or its storage (form 0, 1 or 3): a temporary kept as a C local
 * (keptlocal), named before, with no lag, member, alias, system value,
 * pointer or parameter about it; null for any other symbol.  The
 * reference written most: two to an operation of a long statement. */
inline const CMPCNAME *localname(CMPQKGPGM *p, const CMPSYM *s) {
    if (s->maxlag != 0 || (s->flag3 & SYM_F3_STRUCT) || (s->flag6 & (SYM_F6_ALIAS | SYM_F6_SYSTEM)) ||
        (s->flag5 & SYM_F5_INDIRECT) || s->pdv == PDV_STACKFNC || !keptlocal(p, s))
        return nullptr;
    const auto *r = static_cast<const CMPCNAME *>(s->pdvwords[0]);
    return r && r->structlen <= 0 ? r : nullptr;
}
/* Room for a reference put together in place (a fold's marker, "pdvP[i]"). */
constexpr size_t kQuickRefRoom = 40;
/* The text of the references written most, to s as a value or its storage
 * (form 0, 1 or 3), without writing it: inside a fast copy the fold's
 * marker of a temporary or the C local that stands for s there; else a
 * temporary's C local (localname), a plain number's element of a block of
 * doubles, a constant's declared name.  Put together in `room` where it is
 * made; empty for every other reference, which sym() writes.  quickref is
 * what sym() writes for them, gsymquick the last two as cmpqkg_gsym writes
 * them (codegen/cmpgsym.cpp). */
std::string_view gsymquick(GCMP *ctx, CMPQKGPGM *p, CMPSYM *s, int form, char (&room)[kQuickRefRoom]);
inline std::string_view quickref(GCMP *ctx, CMPQKGPGM *p, CMPSYM *s, int form, char (&room)[kQuickRefRoom]) {
    static_assert(kQuickRefRoom >= CMPGFOLD::kMarkerRoom, "a marker fits");
    if (const auto *x = static_cast<const CMPGSTEXT *>(p->gs.stmtext)) {
        // The fold has markers for temporaries alone (markerfor).
        if (x->folding && s->kind == 't')
            if (const size_t len = x->folding->markerfor(s, room))
                return std::string_view(room, len);
        if (const auto &names = x->fastnames; !names.empty())
            if (const auto it = names.find(s); it != names.end()) return it->second;
    }
    if (!ctx->cs) return {};
    // A temporary kept as a C local is its name, without the call.
    if (const CMPCNAME *r = localname(p, s)) return std::string_view(cmpcname_text(r), static_cast<size_t>(r->length));
    return gsymquick(ctx, p, s, form, room);
}
/* The missing test of a numeric symbol's value written out, "x != x" (or,
 * present, "x == x"): what ZMISS(x) expands to, without the macro, whose
 * expansion with its argument costs the C compiler more than the compare. */
void missingtest(GCMP *ctx, CMPSYM *s, bool present = false);
/* The shift suffix ",(opptr)0x..,(stptr)0x..,voffset)" or ",...,%d)". */
void shiftsuffix(GCMP *ctx, CMPOP *op);
/* Reports with a severity (4 error, 3 warning). */
void report(GCMP *ctx, int level, QKStatus code, ...);
/* The same at the place of the statement st in the user's text. */
void reportat(GCMP *ctx, const CMPSTMT *st, int level, QKStatus code, ...);
/* Reports "<what> not available ..." once per call and sets status 1. */
void notavail(GCMP *ctx, const char *what);
inline bool islit(const CMPSYM *s) { return s && s->kind == 'l'; }
inline bool istemp(const CMPSYM *s) { return s && s->kind == 't'; }
inline bool isnumlit(const CMPSYM *s, double *v) {
    if (!islit(s) || s->type != 'n' || !s->value) return false;
    if (v) std::memcpy(v, s->value, sizeof(double));
    return true;
}
inline bool ismember(const CMPSYM *s) { return s && (s->flag3 & SYM_F3_STRUCT) && s->kind != 'a'; }
/* "(void *)..." the address of a structure variable's instance on the
 * thread, as an external function's structure argument gets it. */
std::string structaddr(GCMP *ctx, CMPSYM *s);
/* What an element of a C array of pointers points at: the numbers' C type
 * ("double", "unsigned int"), or "double *" for an array of pointers to
 * pointers (double **pp[3]); "" when s is no such array
 * (codegen/cmpgextmove.cpp). */
std::string pointerelemtype(GCMP *ctx, const CMPSYM *s);
/* Writes the address an element of a C array of pointers is set to (a
 * store checked by the front end): a program variable's place, the
 * address of a C value with one pointer level less than the element's
 * (levels), or the pointer a C pointer of as many holds. */
void pointersource(GCMP *ctx, CMPSYM *value, int levels);
/* An operation's form and class (base/cmpops.h), and whether it calls the
 * run time and assigns its result: an unknown code calls and assigns. */
inline int form(int code) { return code >= 0 && code < CMP_NOPCODES ? cmpotbl[code].form : cmpopform(code); }
inline int cls(int code) { return code >= 0 && code < CMP_NOPCODES ? cmpotbl[code].cls : cmpopclass(code); }
inline int rtcall(int code) { return code >= 1 && code < CMP_NOPCODES ? cmpotbl[code].rtcall : 1; }
inline int assigns(int code) { return code >= 1 && code < CMP_NOPCODES ? cmpotbl[code].assigns : 1; }
bool safeop(GCMP *ctx, CMPOP *op);
bool safenext(GCMP *ctx, CMPOP *op);
/* Statement has assigned variables / first of them. */
bool hasassigned(const CMPSTMT *st);
CMPSYM *firstassigned(const CMPSTMT *st);
/* "FP_SYNC_TO(ERRn_k);" inside the one open exception region, else
 * "FP_SYNC();" (which finds the region at run time), then `after`. */
void fpsync(CMPQKGPGM *pgm, const char *after = " ");
/* "goto PASTn_k;\n": the jump to the end of exception region k of
 * statement n (CMPGSTEXT::pastjumped). */
void jumptopast(CMPQKGPGM *pgm, int n, int k);
/* Whether, in a statement guarded as a whole, every operation written since
 * the conditions were last read, up to `upto` (null: the end of the
 * statement), is one that raises a condition only by giving a result that
 * is not finite (CMPGSTEXT::fpfrom); `values` gets their results.  Then the
 * read of the conditions at `upto` is needed only where one of them is not
 * finite: fpnonfinite writes that test ("!QK_FIN(a) || ..."). */
bool fpclean(GCMP *ctx, CMPQKGPGM *pgm, CMPOP *upto, std::vector<CMPSYM *> &values);
void fpnonfinite(GCMP *ctx, CMPQKGPGM *pgm, const std::vector<CMPSYM *> &values);
/* The test that the double stored at `x` (an lvalue) is not finite: the
 * prelude's QK_FIN written out, "((*(qk_bits__)&x & QK_EXP__) ==
 * QK_EXP__)", as kNotFiniteOpen, x, kNotFiniteClose.  libtcc collects a
 * function-like macro's argument at a cost of some thousands of
 * instructions, and fast blocks and checked code test values of nearly
 * every statement (4% of the start-up of a program of 1,000 statements).
 * x goes in without parentheses: an lvalue is a unary expression (or
 * parenthesised), which & takes as it stands, and each pair of
 * parentheses costs libtcc a descent through its expression parser. */
extern const char kNotFiniteOpen[];
extern const char kNotFiniteClose[];
std::string notfinite(const std::string &x);
/* The opening of a guarded statement: the prelude's QK_FP_OPEN() written
 * out, with its semicolon (one call of the leaf, which clears what it
 * finds raised itself).  A function-like macro costs libtcc some
 * thousands of instructions at each use, even with no argument, and checked
 * code opens nearly every statement (gen_postexcept writes the prelude's
 * EXCEPTION_LABEL(l) out for the same reason: the two were 5% of the
 * compile of the checked copies of 1,000 statements). */
extern const char kFpOpen[];
/* The same for a guard around one operation (PRECISE, element stores):
 * whether `op` is such an operation; `values` gets its result. */
bool fpcleanop(CMPQKGPGM *pgm, const CMPOP *op, std::vector<CMPSYM *> &values);

/* Flow of the "conditions clear" knowledge over statements (cmpgexcept.cpp).
 * fphere: the state at the point the text has reached, from the latest mark
 * and what has been written since (nothing that runs floating-point code or
 * that another path jumps into).  fpmark: the conditions are clear at the
 * point reached, on every way into it (a null state forgets the mark).
 * fpboth: the state where two ways meet.  fpquietif: an IF condition that
 * raises none of the conditions when it starts with them clear. */
FpState fphere(CMPQKGPGM *pgm);
void fpmark(CMPQKGPGM *pgm, const FpState &state);
FpState fpboth(const FpState &a, const FpState &b);
bool fpquietif(GCMP *ctx, CMPSTMT *st);
/* User labels (cmpgbody.cpp): fptracked, whether the text of the
 * statement being written runs nothing the flow analysis does not see (no
 * trace, profile or debugger calls); fpjump, at a GOTO or LINK to `label`
 * from the state `at`, just before the jump is written: a jump back to a
 * label taken as clear clears the conditions unless known clear; fplabel,
 * the state at the label being written, from the way in by falling through
 * (`fall`) and the jumps before it; fpunreachable, after a jump that
 * always leaves: nothing falls through to the text after it. */
bool fptracked(GCMP *ctx);
void fpjump(GCMP *ctx, const std::string &label, const FpState &at);
FpState fplabel(GCMP *ctx, const std::string &label, const FpState &fall);
void fpunreachable(GCMP *ctx);
/* Whether the operations of a statement written without a guard raise
 * none of the conditions (or report what goes wrong through a return code,
 * whose report clears them): the statement leaves the conditions as it
 * found them. */
bool fpquietplain(GCMP *ctx, const CMPOP *list);
/* The same for one operation: a statement guarded per operation keeps the
 * state across such an operation, which opens no guard of its own. */
bool fpquietop(GCMP *ctx, const CMPOP *op);
/* DO loops (cmpgbody.cpp): fploophead marks the first statement of a
 * loop's body from the state on the way in; fpcontinue notes a CONTINUE
 * (the state at its jump); fploopend writes, at the back edge, the clearing
 * that the promise of the head needs. */
void fploophead(CMPQKGPGM *pgm, int64_t loop, const FpState &in);
void fpcontinue(CMPQKGPGM *pgm, int64_t loop);
FpState fploopcontinue(CMPQKGPGM *pgm, int64_t loop, const FpState &end);
void fploopend(CMPQKGPGM *pgm, int64_t loop);
/* The state after a loop's WHILE or UNTIL test `ops`, written since the
 * state `before` and ending with its test of the result: clear when the
 * test compares numbers (quiet as an IF's) and divides, multiplies, adds or
 * subtracts only under guards of their own that left the conditions clear
 * behind them. */
FpState fploopcond(GCMP *ctx, const CMPOP *ops, const FpState &before);
/* Whether such a test is quiet: comparisons, AND and OR of numbers, and
 * (when `arithmetic`) the guarded arithmetic fploopcond takes. */
bool fpquietloopcond(GCMP *ctx, const CMPOP *ops, bool arithmetic);
/* Whether op is a call of a user FUNCTION (numbers in, a number out, no
 * OUTARGS, no derivatives) or of an external C function (numbers by value
 * in and out, not bridged): its only effect on the caller's values is the
 * number it stores in op->slot[0].  A guard tests that number like the
 * result of an arithmetic operation (fpclean): the callee's own statements
 * report what goes wrong in them, and a condition it raises on the way to
 * a finite result is no error of the caller's. */
bool valuecall(GCMP *ctx, const CMPOP *op);
bool extvaluecall(GCMP *ctx, const CMPOP *op, CMPFUNC *f);

}  // namespace cmpg
#endif

#endif /* CODEGEN_CMPGSTMT_H */
