/*
 * cmpexpr.h - the expression half of the front end: the expression actions
 * (cmpcuso, front/cmpcusexpr.cpp), the operation builder that closes an
 * operation frame into operation nodes (opgen, front/cmpopbld.cpp) and the
 * operand typer that checks, converts and types them (outputop,
 * front/cmptype.cpp).
 *
 * How an expression becomes operations: the parser reduces bottom-up; each
 * operand is appended to the argument list (CMPACTST.arghead..argtail, the
 * operand stack), each operator or call opens a CMPFRAME that remembers the
 * list's tail at that moment, and closing a frame (action 53) hands it to
 * opgen, which takes the frame's operands off the list, builds one node and
 * leaves the node's result as the list's tail.  The nodes of a statement
 * are chained on CMPACTST.ophead..optail until the statement action (44)
 * moves them into the statement.
 *
 * The state of this group hangs off CMPACTST.exprext (CMPEXPRST, made on
 * first use from "ZUR Main").
 */
#ifndef FRONT_CMPEXPR_H
#define FRONT_CMPEXPR_H

#include "base/cmpstate.h"
#include "front/cmpcust.h"
#include "runtime/cmpfmt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status code of message n of the library's message table. */
#define QKCMP_MSGNO(n) (0x80FFC801u + (uint32_t)(n) - 1u)

#define QKCMP_INVALID_LAG_FOR_FUNC  QKCMP_MSGNO(123)
#define QKCMP_FORMAT_INVALID        QKCMP_MSGNO(149)
#define QKCMP_INFORMAT_INVALID      QKCMP_MSGNO(150)
#define QKCMP_INVALID_RANGE         QKCMP_MSGNO(153)
#define QKCMP_MIXED_INITS           QKCMP_MSGNO(154)
#define QKCMP_INVALID_SUBSCRIPT     QKCMP_MSGNO(157)
#define QKCMP_STRUCT_SUBSCRIPT      QKCMP_MSGNO(159)
#define QKCMP_FUNC_LAG              QKCMP_MSGNO(160)
#define QKCMP_UPDATE_INARG          QKCMP_MSGNO(161)
#define QKCMP_UPDATE_INARG_ARRAY    QKCMP_MSGNO(162)
#define QKCMP_UPDATE_INARG_DNARY    QKCMP_MSGNO(163)
#define QKCMP_PROMOTE_PTR           QKCMP_MSGNO(164)
#define QKCMP_PROMOTE_SCALAR_PTR    QKCMP_MSGNO(165)
#define QKCMP_PROMOTE_SCALAR_CONST  QKCMP_MSGNO(166)
#define QKCMP_ARRAY_ASSIGN          QKCMP_MSGNO(167)
#define QKCMP_VAR2STRUCT            QKCMP_MSGNO(168)
#define QKCMP_STRUCT2VAR            QKCMP_MSGNO(169)
#define QKCMP_ARRAY2ELEM            QKCMP_MSGNO(170)
#define QKCMP_SUBSCRIPT_ERR         QKCMP_MSGNO(171)
#define QKCMP_CHAR_ARRAY_SUM        QKCMP_MSGNO(172)
#define QKCMP_ARRAY_ARG             QKCMP_MSGNO(173)
#define QKCMP_FUNC_1ARG             QKCMP_MSGNO(174)
#define QKCMP_FUNC_FEWARGS          QKCMP_MSGNO(176)
#define QKCMP_FUNC_MAXARGS          QKCMP_MSGNO(177)
#define QKCMP_PUTFMT_ERR            QKCMP_MSGNO(178)
#define QKCMP_PUTFMT_NUM            QKCMP_MSGNO(179)
#define QKCMP_PUTFMT_CHAR           QKCMP_MSGNO(180)
#define QKCMP_ILLEGAL_NULL          QKCMP_MSGNO(181)
#define QKCMP_FUNCARG_ARRAY         QKCMP_MSGNO(182)
#define QKCMP_FUNCARG_VAR           QKCMP_MSGNO(183)
#define QKCMP_FUNCARG_NUM           QKCMP_MSGNO(184)
#define QKCMP_FUNCARG_CHAR          QKCMP_MSGNO(185)
#define QKCMP_NUM2CHAR              QKCMP_MSGNO(194)
#define QKCMP_CHAR2NUM              QKCMP_MSGNO(195)
#define QKCMP_CHAR2NUM2             QKCMP_MSGNO(196)
#define QKCMP_NUM2CHAR2             QKCMP_MSGNO(197)
#define QKCMP_GETDER_ARGS           QKCMP_MSGNO(240)
#define QKCMP_ARRAYOP_RESULT        QKCMP_MSGNO(257)
#define QKCMP_ARRAYOP_EXPRESSION    QKCMP_MSGNO(258)
#define QKCMP_WHEN_NOSELECT         QKCMP_MSGNO(259)
#define QKCMP_LITASSIGN_NULL        QKCMP_MSGNO(260)
#define QKCMP_HASH_RESULT           QKCMP_MSGNO(261)
#define QKCMP_HASHITER_RESULT       QKCMP_MSGNO(262)
#define QKCMP_HASH_ASSIGN           QKCMP_MSGNO(263)
#define QKCMP_HASHITER_ASSIGN       QKCMP_MSGNO(264)
#define QKCMP_OBJ_RESULT            QKCMP_MSGNO(420)
#define QKCMP_OBJ_ASSIGN            QKCMP_MSGNO(421)
#define QKCMP_SYM_HASHFUNC          QKCMP_MSGNO(457)
#define QKCMP_SYM_DNARYFUNC         QKCMP_MSGNO(458)
#define QKCMP_FUNCARG_VAR2          QKCMP_MSGNO(488)
#define QKCMP_SUBMIT_NO_OBJ         QKCMP_MSGNO(512)
#define QKCMP_SUBMIT_BAD_TYPE       QKCMP_MSGNO(513)
#define QKCMP_QS32K_TOOLONG         QKCMP_MSGNO(572)

/* Subtypes of symbols (CMPSYM.subtype). */
#define CMP_SUB_NUM   1
#define CMP_SUB_CHAR  64
#define CMP_SUB_VCHAR 128
#define CMP_SUB_DNARY 256
#define CMP_SUB_HASH  512
#define CMP_SUB_HITER 1024
#define CMP_SUB_OBJ   2048

/* Operation flag of a shift that an array reference inside a lag opened
 * (its BSHIFT) or closed (its FSHIFT): the pair restores the shift the lag
 * set, and the BSHIFT keeps the operation before it in its work word. */
#define CMPOP_F_SHIFTRESTORE 0x02

/* Build record: what opgen hands to outputop. */
typedef struct CMPBUILD {
    int32_t code;
    int32_t cls;                /* -1 user function, else CMPOPCLASS */
    int32_t count;              /* operands */
    uint32_t widecol;           /* beside srcpos (base/cmpcolumn.h) */
    int64_t srcpos;
} CMPBUILD;

/* State of the expression actions (CMPACTST.exprext).  The pending lag
 * shift of an expression is the compile state's lag depth (cs->lagdepth):
 * lag names raise it (cmpcusb), an array reference suspends it while its
 * subscripts are parsed, closing the lag lowers it (cmpcusf); every node
 * built meanwhile takes it as its shift count.  A function name being
 * bound is left upper-cased and NUL-terminated in cs->namebuf, where
 * cmpcusb reads the lag count from its digits. */
typedef struct CMPEXPRST {
    uint8_t usessetop;          /* the program calls SETOP outside function bodies */
    uint8_t pad0_[3];
    CMPSYM *keptcmp;            /* second operand of the last comparison (chained comparisons) */
    CMPARG *argcopy;            /* argument list copied for a user function that asks for it */
    void *qkeaa;                /* "qkeaa" interface, loaded once per compiler for IN tables */
    void *further[8];
} CMPEXPRST;

/* The expression state of a compile state, or null without memory; made on
 * first use, then found inline (the operation builder asks at every
 * operation). */
CMPEXPRST *cmpexprst_make(CMPSTATE *cs);
static inline CMPEXPRST *cmpexprst(CMPSTATE *cs) {
    CMPACTST *as = cmpactst(cs);
    return as && as->exprext ? (CMPEXPRST *)as->exprext : cmpexprst_make(cs);
}

/* Expression actions. */
int cmpcuso(const int16_t *shorts, const int16_t *args, GCMP *ctx);

/* Built-in function directory: the cmpftbl index of a built-in function
 * name (upper case, at most 9 bytes), or -1 when it is not one. */
int cmpbuiltin_index(const char *name, int len);
/* Number of names in the directory. */
int cmpbuiltin_count(void);

/* Operation builder. */
int opgen(int code, CMPBUILD *br, GCMP *ctx);
int checknarg(CMPFRAME *f, int count, GCMP *ctx);
void getfunargs(CMPOP *op, CMPFRAME *f, CMPARG *first, int slot, int count, GCMP *ctx);
void checkVariableAssignment(GCMP *ctx, CMPSYM *target, CMPBUILD *br);
void insert_shift(int code, int count, int64_t srcpos, GCMP *ctx);
void flagarray(CMPSYM *sym, int mark, GCMP *ctx);

/* Operand typer. */
void outputop(CMPOP *op, const char *types, CMPBUILD *br, GCMP *ctx);
void char_to_num(CMPSYM **slot, int argno, int code, int64_t srcpos, GCMP *ctx);
void num_to_char(CMPSYM **slot, int argno, int code, int64_t srcpos, GCMP *ctx);
void chain(CMPOP *op, GCMP *ctx);
/* Appends an operation to the statement's chain without touching the
 * argument list. */
void cmpexpr_append(CMPOP *op, GCMP *ctx);
/* Makes a Move node (code 1-4) target <= value with the given shift. */
CMPOP *cmpexpr_move(int code, CMPSYM *target, CMPSYM *value, int64_t srcpos, GCMP *ctx);

/* Shared small helpers of the three files. */
int cmpexpr_infunc(GCMP *ctx);      /* a FUNCTION or SUBROUTINE body is being compiled */
int cmpexpr_notes(GCMP *ctx);       /* notes may be written (no library function is compiled) */
void cmpexpr_fail(GCMP *ctx);       /* second status word 1 and action status 2000 */
/* Kind 'a' or 'm'.  Inline, as the next one: the operand typer asks both of
 * every operand of every operation. */
static inline int cmpexpr_isarray(const CMPSYM *s) { return s && (s->kind == 'a' || s->kind == 'm'); }
/* A symbol whose type is not settled yet: blank, or a variable that has the
 * default numeric type only because it was named (neither used, assigned,
 * nor given a type by a declaration or data). */
static inline int cmpexpr_untyped(const CMPSYM *s) {
    if (!s) return 0;
    if (s->type == ' ') return 1;
    /* A member of C data has the type of its C declaration. */
    return s->kind == 'v' && s->type == 'n' && !(s->flag1 & (SYM_F1_REF | SYM_F1_DEF | SYM_F1_PROC | SYM_F1_DATA)) &&
           !(s->flag6 & SYM_F6_SYSTEM) && !(s->flag3 & SYM_F3_STRUCT);
}
/* The value in s was last written, in the statement being built, by a call
 * of a user function not defined yet (CMPOP_F2_FORWARD): its type is known
 * only once the function is. */
int cmpexpr_forwardresult(const CMPSYM *s, GCMP *ctx);

/* Services of other subsystems the expression actions call.  cmpcusb and
 * cmpcusf (lag brackets, front/cmpcusdo.cpp) and cmpfmt (format check,
 * runtime/cmpfmt.cpp) are their owners'; the others have a weak stand-in
 * here that answers what a program without that subsystem needs, and the
 * owner's definition replaces it.
 *  cmpflib: binds a called name (upper case) to a user routine or library
 *    function and fills the frame's code, argument counts and type letters;
 *    0, or 1 after reporting.  The stand-in knows no functions and reports
 *    "Function %.*hS not found.".
 *  resolve_user: types the operands of a user routine call; returns the
 *    result letter.
 *  is_hashfunc / is_dnaryfunc: hash-object and dictionary method names.
 *  cmp_libfunc_compiling: non-zero while a function brought in from a
 *    function library is being compiled.
 *  cmp_userfunc_wantsargs: non-zero when user function `code` asks for its
 *    caller's argument list.
 *  cmpfmt: validates a format (kind 'f') or informat ('i') text and fills
 *    the information record's format details (CMPFMTINFO); 0 when valid. */
int cmpflib(const char *name, int callflag, int64_t len, CMPFRAME *f, GCMP *ctx);
void cmpcusb(CMPFRAME *f, int lagcode, GCMP *ctx);
CMPSYM *cmpcusf(CMPFRAME *f, CMPOP *lagop, GCMP *ctx);
int resolve_user(CMPOP *op, CMPBUILD *br, GCMP *ctx);
/* 0 when structure variable sym and other (or, with other null, the C type
 * cast) name the same structure type (names compared without regard to
 * case) or either is no structure; otherwise 1 after reporting
 * "Assignment of incompatible types" with both type names (front/cmpresuser.cpp). */
int comp_strc(const CMPSYM *sym, const CMPSYM *other, const struct CMPSTRMEMD *cast, GCMP *ctx);
/* 1 when target and value are two structure variables of one type, each
 * its own instance, or the value an array of structures of the target's
 * type: the assignment copies the value's instance, or its first element
 * (code 67). */
int cmpexpr_structcopy(const CMPSYM *target, const CMPSYM *value);
/* 1 when s is an array of structures (a STRUCT array, an array member of a
 * structure or one a client's block holds): its elements are reached with
 * STRUCTINDEX, not by subscript, and given to one structure it gives its
 * first element, as in C (front/cmpresuser.cpp). */
int cmpexpr_structarray(const CMPSYM *s);
/* 0 when an assignment's target and value agree as C structures and C
 * pointers; otherwise 1 after reporting: a structure variable given a
 * program value or a program variable given a structure, two pointers,
 * arrays or structures of different C types, a program array given C
 * values that are not doubles reached through one pointer, a C pointer
 * given a program array of another element type or through two pointers
 * (front/cmpresuser.cpp). */
int cmpexpr_assignagrees(const CMPSYM *target, const CMPSYM *value, GCMP *ctx);
/* An assignment to a numeric C pointer (a member with one or two pointer
 * marks): 1 when it sets the pointer (code 66): to the address of a program
 * variable of C type double, to the first element of a numeric program
 * array (C type double), of a program matrix whose storage stays where it
 * is (cmpexpr_fixedmatrix) or of a C array of doubles; a pointer to pointer
 * to the first element of a C array of pointers of its C type; or to
 * another C value of its C type with one pointer less (its address), as
 * many (the pointer it holds) or one more (what that points at); also 1
 * for a numeric program array given a double pointer or a C array of
 * doubles (code 66: the array's elements are copied from what it points
 * at, or from the C array's as many as both have); 0 when target is no
 * numeric C pointer or the value is a character array or a structure (the
 * other checks decide);
 * -1 after reporting a value that cannot be pointed at: an expression, a
 * constant, a scalar or array of another C type or through another number
 * of pointers, a C value of another C type (front/cmpresuser.cpp). */
int cmpexpr_pointerassign(const CMPSYM *target, const CMPSYM *value, GCMP *ctx);
/* 1 after reporting s, a declared object (a DICTIONARY, a HASH or its
 * iterator, a Python or other object), given where a value is wanted: as
 * an operand of `what` (an operator's or a function's name, DO, SELECT),
 * as `x = obj;` is reported; 0 for any other symbol (front/cmpopbld.cpp). */
int cmpexpr_objectvalue(const CMPSYM *s, const char *what, GCMP *ctx);
/* 1 when s is a numeric program matrix whose elements stay where they are
 * for the whole run, so that a C pointer may hold their address: not
 * dynamic (DYNAMIC_ARRAY, "*" extents, a client's matrix: its storage is
 * replaced when it is sized), not a FUNCTION's matrix parameter (the
 * caller's, of any kind), not in a client's user PDV (whose block the
 * client hands over anew before each run), not packed symmetric, not of
 * the kind that has no storage of its own.  The generator asks again,
 * since a later DYNAMIC_ARRAY makes a matrix dynamic after the assignment
 * was checked (front/cmpresuser.cpp). */
int cmpexpr_fixedmatrix(const CMPSYM *s);
/* An element operation (code 298 read, 300 store, 302 sum) on a C array of
 * pointers to numbers: 0 when arr is no such array; 1 when the operation is
 * built (a read reads through the element, a store points the element at a
 * program variable of C type double, at a C value of the element's C type
 * or takes the pointer such a value holds); -1 after reporting what cannot
 * be pointed at, as cmpexpr_pointerassign does (front/cmpresuser.cpp). */
int cmpexpr_pointerelement(const CMPSYM *arr, int code, const CMPSYM *value, GCMP *ctx);
/* 1 when s is a C array of text pointers (char *names[3], EXTERNC or a
 * structure's member): a matrix over the C pointers whose elements are
 * read and set as texts (front/cmpresuser.cpp). */
int cmpexpr_textpointers(const CMPSYM *s);
/* 1 after refusing s, a C array of text pointers, as operand argno (0 the
 * first) of the operation code, else 0.  Built are the array of an element
 * read or store (codes 298-301, argno 0) and the argument of an external C
 * function's char ** parameter (C gets the array itself); anything else
 * would read or overwrite the pointers as numbers or as one text. */
int cmpexpr_textpointerarray(const CMPSYM *s, int code, int argno, GCMP *ctx);
/* Types the calls marked CMPOP_F2_FORWARD whose function is defined now, in
 * the statements of the program cs (front/cmpresfwd.cpp); a failing call
 * sets the semantic status as at parse time. */
void cmpres_forward(CMPSTATE *cs, GCMP *ctx);
int is_hashfunc(GCMP *ctx, const char *name, int64_t len, int *index);
int is_dnaryfunc(GCMP *ctx, const char *name, int64_t len, int *index);
int cmp_libfunc_compiling(GCMP *ctx);
int cmp_userfunc_wantsargs(GCMP *ctx, int code);
int cmpfmt(GCMP *ctx, int kind, CMPSYMI *info, const char *text, void *unused);


#ifdef __cplusplus
}
#endif

#endif /* FRONT_CMPEXPR_H */
