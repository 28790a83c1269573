/*
 * cmpderwork.h - the differentiator's records: the long-lived state of a
 * compile state (pools, request counters, segment chains of derivative
 * symbols), the derivative blocks spliced behind statements, the
 * derivative table entries and the work record of one request.  Internal
 * to deriv/.
 */
#ifndef DERIV_CMPDERWORK_H
#define DERIV_CMPDERWORK_H

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "base/cmpoptstmt.h"
#include "dataflow/cmpdfla.h"
#include "deriv/cmpder.h"

struct CMPFUNC;

namespace der {

// Buckets of a variable's derivative table and of its temporaries' table
// (the latter is cleared for every statement: large enough that a statement
// of 100,000 operations keeps short chains, small enough to clear cheaply).
constexpr int kBuckets = 509;
constexpr int kTempBuckets = 1021;
constexpr int kMaxSet = 10;

// One recorded derivative: dvar/dwrt is held by der.
struct Entry {
    Entry *next;            // bucket link
    Entry *snext;           // the statement's chain of long-term entries
    CMPSYM *var;
    CMPSYM *wrt;
    CMPSYM *der;
    uint16_t zmask;         // nesting levels at which der is known to hold zero
    uint8_t nonzero;        // a derivative other than zero was recorded
};

// The run of operations made for one (statement, variable, request).  Its
// leading members mirror a statement's so that a later set differentiates
// it like a statement.
struct Block {
    Block *next;
    CMPOP *first;
    CMPOP *latest;
    Block *derived;         // blocks made from this one by higher sets
    CMPSTMT *owner;         // the statement at the root
    CMPSYM *var;            // its with-respect-to variable
    int32_t seq;            // the request that made it
    int32_t set;
    CMPOP *last;
};

// Long-lived differentiation state of a compile state (CMPDERAREA::der).
struct State {
    // Derivative symbols, the hash table and element lists live in "ZUR
    // Main" and die with the program.
    QKPool *temp;           // "CMPDerTemp": blocks and long-term entries (cmpder_tfree)
    int32_t counter[kMaxSet + 1];  // request counter per set
    CMPLIST seg[CMP_NSTLISTS];     // derivative symbols per program segment
    int32_t collect;        // derivative collection for the layout pass
    Entry *freeent;         // entries of the current block of "CMPDerTemp"
    int32_t nfreeent;
    int32_t released;       // cmpder_tfree dropped the blocks of every set
};

// Per with-respect-to variable of a request.
struct Wrt {
    CMPSYM *sym;
    Entry *table[kBuckets];
    Entry *temps[kTempBuckets];
    bool dep;               // the current statement depends on it
    Block *block;           // its block of the current statement or block
};

struct Work {
    Work() = default;
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
    ~Work();                        // gives the statement optimiser's record back
    GCMP *ctx = nullptr;
    CMPSTATE *cs = nullptr;
    State *st = nullptr;
    QKPool *pool = nullptr;         // "CmpDerivsTemp" of this request
    int set = 0, seq = 0, kind = 0, guard = 0;
    int segment = 0;                // the program segment new derivative symbols join
    bool second = false;            // second-derivative mode
    bool partner = false;
    std::vector<CMPSYM *> of;
    std::vector<int> wanted;        // per of-variable: how often it is wanted
    std::vector<Wrt> wrt;
    int cur = -1;                   // current with-respect-to variable
    CMPSYM *V = nullptr;
    char prefix[24] = {};
    int prefixlen = 0;
    std::vector<CMPSYM *> temps;    // derivative temporaries, reused per statement
    size_t temppos = 0;
    CMPSTMT *stmt = nullptr;        // current owner statement
    Block *source = nullptr;        // the block being differentiated (higher sets), or null
    Block **chainhead = nullptr;    // the chain new blocks join
    CMPOP *insert = nullptr;        // insertion point
    bool blockdone = false;         // V's block was made by this request already
    bool spliced = false;           // the operation spliced last made the current derivative
    CMPOP *lastspliced = nullptr;
    int ninserted = 0;
    CMPOP *op = nullptr;            // operation being differentiated
    CMPSYM *y = nullptr;            // its result
    char cls = 0;                   // result class letter: t, c, s
    int lagdepth = 0;
    int depth = 0;
    uint16_t levelmask = 0xFFFF, levelbit = 0x8000;
    int outerloop = 0;
    bool masksinuse = false, branchhead = false, linkseen = false, arraymode = false;
    bool fdiffnoted = false;
    CMPSYM *lastder = nullptr;
    CMPSYM *shared[5] = {};         // factors that do not depend on V, per operation
    CMPSYM *lit[10] = {};           // literal cache
    std::vector<CMPSYM *> dersyms;  // result: parallel arrays
    std::vector<int> ofidx, wrtidx;
    CMPOPTWORK *opt = nullptr;      // the statement optimiser's record, made on first use
};

bool failed(const Work &w);
void setstatus(CMPSTATE *cs, int32_t st);
State *state(CMPSTATE *cs, bool make);

// Memory trace (cmpdertrace.cpp), with the program's MEMTRACE switch on:
// the line and the memory report, the differentiation counter refreshed
// first; the line of a "CMPDerTemp" about to be destroyed (f: the
// function whose body cs is, or null for the program).
bool memtraceon(GCMP *ctx);
void memtrace(GCMP *ctx, const char *text);
void memtrace_release(GCMP *ctx, CMPSTATE *cs, const CMPFUNC *f);
// The passes over the user functions of cmpder_function (cmpderfunc.cpp).
void derfunctions(int code, int guard, GCMP *ctx);

// Lookup, names and splicing (cmpderfind.cpp).
CMPSYM *derfind(Work &w, CMPSYM *x);
CMPSYM *symd(Work &w, const char *name, int kind, int64_t dep);
// A copy of an array's descriptor with an element list of its own
// (null-filled, as long as src's) and no element address tables; null after
// marking the request out of memory.
CMPARRAY *arraycopy(Work &w, const CMPARRAY *src);
CMPSYM *dersym(Work &w, CMPSYM *x, CMPSYM *v);
CMPSYM *dertemp(Work &w);
Entry *puttable(Work &w, CMPSYM *d, CMPSYM *y);
void dermake(Work &w, CMPSYM *d);
void chain(Work &w, CMPOP *p);
CMPSYM *insert1(Work &w, int code, CMPSYM *x);
CMPSYM *insert2(Work &w, int code, CMPSYM *a, CMPSYM *b);
// The operands are read, not kept: a braced list of them costs no
// allocation (an operation of the derivative code is made per rule).
CMPSYM *insertop(Work &w, int code, std::span<CMPSYM *const> args);
inline CMPSYM *insertop(Work &w, int code, std::initializer_list<CMPSYM *> args) {
    return insertop(w, code, std::span<CMPSYM *const>(args.begin(), args.size()));
}
CMPSYM *insertcond(Work &w, CMPSYM *c, CMPSYM *a, CMPSYM *b);
CMPSYM *evallit(Work &w, int code, CMPSYM *a, CMPSYM *b);
CMPSYM *literal(Work &w, int slot);
CMPSYM *numlit(Work &w, double v);
bool iszero(Work &w, CMPSYM *s);
bool isnumlit(CMPSYM *s, double *v);
int setObjectKind(Work &w);
void clearmasks(Work &w);
Entry *findentry(Work &w, CMPSYM *y);
bool dependson(Work &w, CMPSYM *x, CMPSYM *v);

// Rules (cmpderrules.cpp, cmpdernum.cpp).
int check_op(Work &w, int code);
void derop(Work &w);
void numeric_deriv(Work &w, int code);

// Distribution functions (cmpderdist.cpp): 2 when the derivative was
// recorded, 1 when the call is left to finite differences.
int distribution_deriv(Work &w, const std::string &name);
// A normal mixture (NORMALMIX) whose count of components is a literal and
// one of whose proportions varies: true, with the proportions' operand
// positions first..last (the family name at 0).  A count that is not a
// literal is warned about.
bool distribution_mixed(Work &w, const std::string &name, int &first, int &last);
// A call of the library function fname (PDF, TRIGAMMA, ...) with the first
// nargs operands of args, spliced into a new temporary; null when the
// library has no such function.
CMPSYM *libcall(Work &w, const char *fname, const std::vector<CMPSYM *> &args, size_t nargs);

// User FUNCTIONs differentiated through their bodies (cmpderfunc.cpp).
bool analyticfunction(const CMPSTATE *cs, const CMPFUNC *f);
void fncder(Work &w, CMPFUNC *f, CMPSYM *of, CMPOP *call, const std::vector<CMPSYM *> &args);
void fncderop(Work &w);

// Operation mark: made by the differentiator.
constexpr uint8_t kDerCodeMark = OP_F_DERCODE;
// Mark in an operation's second flag byte (bit 0x40, which no other layer
// uses: base/cmpnode.h lists the others): a call that a difference made
// (the function again at a moved argument), which a higher set differences
// by a shorter formula than a call of the program's own.
constexpr uint8_t kDiffCallMark = 0x40;

void insertshift(Work &w);

// The drivers' steps (cmpder.cpp), shared by the extended request
// (cmpderx.cpp).  prepare: pools, hash table, name prefix and lists of a
// request, false (status set) when it cannot run; counted: the sequence
// number is recorded as the set's request counter.
bool prepare(Work &w, CMPLIST *ofvars, CMPLIST *wrtvars, int set, int seq, int kind, int guard, bool second,
             bool counted, GCMP *ctx);
void symbol_setup(Work &w, const CMPDERRES *seed);
void derprog(Work &w);
void derstmt(Work &w, CMPSTMT *s);
void setup_return(Work &w, CMPDERRES *res);

// Literal cache slots.
enum { kLitMinus1, kLitHalf, kLitMinusHalf, kLitLn2, kLitLn10, kLitErf, kLitErfc, kLitPhi, kLitLogBig };

}  // namespace der

#endif
