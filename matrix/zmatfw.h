/*
 * zmatfw.h - the machinery the matrix built-ins share: per-thread work
 * records, operands, checks and messages.
 *
 * Each built-in (INV, MULT, ...) is a CALL routine installed with a set-up
 * routine, run once per call site while the program is compiled, and a run
 * routine, called by generated code each time the call executes.  Both run
 * the built-in's check: at compile time with no thread, at run time again
 * when some call site's operands had extents known only then (the recheck
 * flag).  The check raises the sizes that the thread's four work areas must
 * have; the run routine grows the areas before it computes, so all scratch
 * memory of a call comes from them and a call in the steady state
 * allocates nothing.  The areas only grow.
 *
 * A missing operand value (any NaN) never fails a call: it makes the
 * result, or the affected elements, missing.
 */
#ifndef MATRIX_ZMATFW_H
#define MATRIX_ZMATFW_H

#include <stdint.h>

#include "runtime/cmpinst.h"

/* One growable work area of 8-byte elements. */
typedef struct ZMATAREA {
    double *p;
    uint64_t requested; /* elements the next growth must provide; 0 none */
    uint64_t allocated; /* elements p holds */
} ZMATAREA;

/* Matrix work record: one per worker thread. */
typedef struct ZMATWORK {
    ZMATAREA area[4];
    int32_t once;    /* 1 after the first successful growth */
    int32_t recheck; /* 1: every call on this thread repeats its check */
} ZMATWORK;

/* The table of work records of a compiler: one per worker thread. */
typedef struct ZMATTABLE {
    int32_t count;
    int32_t pad_;
    ZMATWORK rec[1];
} ZMATTABLE;

#ifdef __cplusplus

#include <cstdarg>

#include "base/cmpnode.h"

namespace zmat {

/* Group-166 message numbers. */
enum Msg {
    M_LITERAL = 303, M_NOT2D = 304, M_NOTSQUARE = 305, M_NOMEM = 306, M_SINGULAR = 307, M_INSTALL = 309,
    M_ORDER = 310, M_ROWS = 311, M_COLS = 312, M_SCALARSHAPE = 313, M_NOTARRAY = 314, M_INNER = 315,
    M_NOTNUMERIC = 316, M_VECLEN = 317, M_CDFNAME = 347, M_EXPONENT = 348, M_NOTSCALAR = 349, M_UNSET = 351, M_NOFUNCTION = 18, M_LOGSERIES = 359, M_ARGCOUNT = 600,
    M_NOTSYMMETRIC = 601, M_SUMSHAPE = 602, M_PACKEDRESULT = 604, M_MULTPACKED = 605, M_CHOLMISSING = 632,
    M_FILLTARGET = 629, M_ZEROARGS = 631, M_TRANSPOSE = 637, M_NDIM = 638
};

/* Writes message `number` of group 166 as an ERROR line (a WARNING for 307
 * and 359): to the thread's log at run time, to the compiler's error
 * journal at compile time.  The arguments are as each number's text wants
 * them (see zmatmsg.cpp). */
void message(GCMP *ctx, CMPTHREAD *t, int number, ...);

/* Pivot tolerance of the inverses (INV, POWER with a negative exponent):
 * about 50 epsilon, times the largest element. */
constexpr double kPivotTolerance = 1.110223024625157e-14;

/* Status codes of the compiler's catalogue that the built-ins report. */
constexpr uint32_t QKCMP_MAT_EXPERR = 0x80FFC950u;   /* the exponential's solve failed */
constexpr uint32_t QKCMP_CDF_1NUM = 0x80FFC951u;     /* a CDF function not of one number */
constexpr uint32_t QKCMP_INST_EXTERN = 0x80FFC96Au;  /* an external function where one is run */

/* The log message() writes to: the thread's at run time, the compiler's
 * error journal at compile time; null when there is none. */
QKJournal *journalOf(GCMP *ctx, CMPTHREAD *t);

/* The context of one check or run: the call, its compiler, its thread
 * (null at compile time) and value index. */
struct Call {
    const char *name;
    CMPOP *op;
    GCMP *ctx;
    CMPTHREAD *t;
    int voffset;
    int64_t line() const { return op ? op->srcpos / 256 : 0; }
    CMPSYM *arg(int i) const { return op && i >= 1 && i <= op->nargs ? op->slot[i] : nullptr; }
    int nargs() const { return op ? op->nargs : 0; }
};

/* What a check or run needs of one argument. */
struct Operand {
    CMPSYM *sym = nullptr;
    char kind = 0;       /* 'm' matrix, 'a' array of variables, 's' scalar (variable or literal) */
    bool numeric = true;
    bool packed = false; /* packed symmetric storage (matrix type 's' or 'x') */
    bool runtimeDims = false; /* matrix of type 'd' or 'x' */
    int ndim = 0;
    uint64_t rows = 0, cols = 0; /* first two extents (cols 1 for one dimension) */
    uint64_t count = 0;  /* elements of the full matrix or array */
    CMPMAT *mat = nullptr;
    CMPARRAY *arr = nullptr;
    double *scalar = nullptr; /* the scalar's value location at run time */

    bool isArray() const { return kind == 'm' || kind == 'a'; }
    /* Extents unset: the first is 0 (or, at compile time, the matrix gets
     * its extents only at run time). */
    bool unset(bool compileTime) const { return isArray() && ((compileTime && runtimeDims) || rows == 0); }
    bool unset2(bool compileTime) const {
        return isArray() && ((compileTime && runtimeDims) || (rows == 0 && cols == 0));
    }
};

Operand describe(const Call &c, int i);

/* True when an array argument holds a literal among its elements. */
bool hasLiteral(const Operand &o);
/* True when two arrays or matrices have the same number of dimensions and
 * the same extents. */
bool sameExtents(const Operand &a, const Operand &b);

/* Element (i, j), zero-based, of a two-dimensional operand (j 0 for a
 * vector): in place for a matrix (packed storage included), through the
 * element variable for an array. */
double valueAt(const Call &c, const Operand &o, uint64_t i, uint64_t j);

/* Reads the operand as a full row-major matrix of rows x cols into dst
 * (packed storage unpacked, array elements gathered).  Returns true when
 * some value is missing. */
bool gather(const Call &c, const Operand &o, double *dst);
/* The operand's own full element storage (a full matrix), else null. */
double *storage(const Operand &o);
/* The elements of a routine of one operand A and a result R of as many
 * elements: src is A's own storage or its copy gathered into work area 0,
 * out is R's own storage, or work area 3 when R has none or is A itself.
 * False when a work area is smaller than the check asked for. */
bool sourceAndTarget(const Call &c, ZMATWORK *w, const Operand &a, const Operand &r, const double *&src, double *&out);
/* Stores a full row-major result into the operand: a packed matrix
 * receives the lower triangle, an array each element variable. */
void store(const Call &c, const Operand &o, const double *src);
/* Element i (row-major) of an array or full matrix, or stored element i
 * of a packed one, set to v; a literal element of an array is left alone. */
void setElement(const Call &c, const Operand &o, uint64_t i, double v);
/* Every stored element of the operand missing. */
void storeMissing(const Call &c, const Operand &o);
double missing();

/* The thread's work record (null when the table does not exist). */
ZMATWORK *threadWork(const Call &c);
/* Raises the requests of area k (0-3) to n elements: in every record at
 * compile time, in the thread's at run time.  False after message 306. */
bool request(const Call &c, int k, uint64_t n);
/* Compile time: sets every record's recheck flag (the call's extents are
 * known only at run time) and accepts.  Run time: message 351, refuses. */
int defer(const Call &c);
/* Brings the record's areas up to their requests; false after 306. */
bool allocWorkspaces(const Call &c, ZMATWORK *w);

/* The common start of a run: the thread's work record, the recheck when
 * its flag is set, the growth of the areas.  Null when the call fails. */
ZMATWORK *begin(const Call &c, int (*check)(const Call &));

/* Builds the Call of an installed-function instance. */
Call callOf(const QKCMP_INST *inst, const char *name, bool runTime);

}  // namespace zmat

#endif /* __cplusplus */

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the matrix built-ins with a compiler: 0, or the first failing
 * registration's status after message 309. */
int install_qkmatfuncs(GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MATRIX_ZMATFW_H */
