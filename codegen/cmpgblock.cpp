// Fast blocks: a run of straight-line arithmetic statements runs as plain C,
// guarded once at its end instead of once per statement.
//
// A statement's checked code (cmpgstmt.cpp, cmpgexcept.cpp) tests its
// operands for missing values, arms a recovery and reads the floating-point
// flags: reading the flags alone costs more than the arithmetic.  For a
// block of statements that only add, subtract, multiply, divide, negate,
// raise to a small constant power, take SQRT, EXP or a LOG, call a host
// function with an inline form (MIN, MAX, ABS, SIGN, MOD, ROUND) - each
// raising invalid operation there for what its checked code would report
// or hand to the host (cmpgfastmath.cpp, cmpginline.cpp) - and copy
// numeric scalars, the generator
// writes the checked code as before and, after it, the same operations
// without guards:
//
//        goto FASTB_k;
//     CHECKB_k: ;
//        ... the block's statements, checked, as before ...
//        goto ENDB_k;
//     FASTB_k: ;
//        { static const double qkk_0 = 2., ...;        the constants
//                                                       (those the unit has
//                                                       not named already)
//          double qkv_0 = pdv1[3], ...;                every variable the
//          double qkin = qkv_0 + ...;                  block reads before
//          if (qkin != qkin) {                         it writes it
//             qkcg_fp_clear(); goto CHECKB_k; }
//          double qkv_1, ...;                          the others
//          <operation on the locals> ...               unguarded
//          if (FP_RAISED()) { qkcg_fp_clear(); goto CHECKB_k; }
//                                                       (or a test of the
//                                                       values for
//                                                       finiteness,
//                                                       finitesinks)
//          pdv1[4] = qkv_1; ...                        the written ones
//          if (_der_) { pdv4[0] = qkv_9; ... }         those only derivative
//                                                       code uses
//          stack_trace.stnum = <last statement>; }     (not ahead of the
//                                                       entry's frame)
//     ENDB_k: ;
//
// (A block whose variables are not all plain doubles (Locals below) writes
// them in place instead, after a snapshot that its failure path restores.)
//
// In an entry function the checked copy usually goes to a second unit,
// compiled the first time a block fails (cmplazy.h); CHECKB_k is then a
// call into it, after the fast copy, and the floating-point conditions are
// cleared once, at the entry's one call, instead of at both failure tests
// of every block (a call each that libtcc compiled at every block).
//
// Why two tests are enough: the guards of these operations report a missing
// operand and the three floating-point conditions (division by zero,
// overflow, invalid operation), nothing else.  An operand is either read
// from outside the block, and then tested before the block starts (the sum
// of the inputs is a NaN when one is missing; a sum that overflows raises
// a flag that the end test sees), or the result of an earlier
// operation of the block, and then it is missing only if that operation
// raised invalid operation.  The generated code keeps the three conditions
// clear (every guard opens with them clear - it clears them, or the
// statement just before it left them so - and every report clears them),
// so one read of the status flags after the last operation sees any of them
// that an operation of the block raised, also in a value a later operation
// hides (1 / (1 / 0), a variable written twice).  Either test sends the
// block to its checked code, from its first statement, which writes the
// messages, notes, tallies and values exactly as it always did: the
// block's variables still hold the values they had at its start (the fast
// copy wrote only locals, or the snapshot puts them back).  A condition left pending from before the block only
// costs one such replay, which clears it.  A missing constant in an
// operation keeps its statement out of blocks (it would always replay).
//
// Where a block's operations can raise a condition only by giving a value
// that is not finite (finitesinks), its end tests those values instead of
// reading the status flags, and its start turns away an input that is not
// finite: the same blocks replay, and a read that costs more than the
// arithmetic of a pass over array elements is saved.
//
// An IF whose branches are plain statements, DO groups of them or IFs
// again (ifextent) joins the block whole when its tests are written inline:
// the fast copy takes the branches on its locals, and one test at the
// block's end stands for the statements on both sides of the IF and in it,
// where each part was a block of its own with a test each.
//
// Element reads and stores of numeric arrays join blocks too (fastelement):
// a store writes its element in place at once, after noting the old value
// in the block's write list, which the failure path puts back (the last
// store first) before the checked copy runs.
//
// Blocks never hold a labelled statement, cross the end of an enclosing
// block, or include anything with a side effect beyond its assignments and
// element stores (calls of functions without fast twins, PUT, LINK,
// character values, structure members): those statements keep their
// checked code alone.  Traced programs stay wholly
// checked, and so does a generation asked to (CMPGENOPTS bit 2, for the
// tests that compare the two).  A program with debugger hooks keeps its
// blocks for the threads the debugger does not follow: only worker thread
// 0 runs the hooks, so the block opens with `if ( thread->threadn ||
// (CMPDBGFAST && !CMPDBGBIT(n)...) ) goto FASTB_k;`: thread 0 runs the
// checked copy, hook by hook, as if there were no block (its statements,
// their numbers and the session's state are exactly those of a program
// without blocks), unless the debugger's statement filter says that no
// hook of the block's statements would act (cmproutines.cpp).  A DO loop
// whose body is one such block asks the filter once and then runs its
// passes on the filter's count alone, until a hook runs again
// (CMPGSTEXT.loopdbgok).  That checked copy
// stays in the unit (never compiled on first use), so that the hooks run
// in the entry's own frame.  In a profiled program a block
// reads the clock after each statement into marks and counts the
// statements' times once its test has passed (cmpqkg_gprofblock): the
// statements cost their clock reading and not also their guards.
#include "codegen/cmpgstmt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/cmpops.h"
#include "base/cmpstmtline.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmpentryframe.h"
#include "codegen/cmplazy.h"
#include "codegen/cmppdv.h"
#include "codegen/cmpgsymnumbers.h"
#include "front/cmpcust.h"

using namespace cmpg;

namespace {

// Longest block: a snapshot is one local per written variable.
constexpr int kMaxStatements = 64;

// Operation codes a block may hold.
constexpr int kAssign = 1, kPower = 23, kNegate = 24, kMul = 30, kDiv = 31, kAdd = 32, kSub = 33;

// Derivative symbols ('d') and the differentiator's temporaries are plain
// doubles like the variables they derive from.
// Asked of every operand of a statement of 100,000 terms, twice: a member
// is marked SYM_F3_STRUCT, so only a symbol so marked is asked more.
inline bool plainnumeric(const CMPSYM *s) {
    if (!s || s->type != 'n' || (s->kind != 'v' && s->kind != 't' && s->kind != 'l' && s->kind != 'd')) return false;
    return !((s->flag3 & SYM_F3_STRUCT) && ismember(s));
}

// A constant that is missing (only a constant is a literal).
inline bool missinglit(const CMPSYM *s) {
    double v = 0;
    return s->kind == 'l' && isnumlit(s, &v) && std::isnan(v);
}

// The operation that opens a statement's derivative code: the code after it
// runs only when the run asks for derivatives (_DER_ nonzero).
constexpr int kDerGuard = 18;
bool derguard(const CMPOP *op) { return op->code == kDerGuard; }

// The operations themselves, their operands aside.
bool plaincode(const CMPOP *op) {
    switch (op->code) {
    case kAssign:
    case kNegate:
        if (op->nargs != 1) return false;
        break;
    case kMul:
    case kDiv:
    case kAdd:
    case kSub:
        if (op->nargs != 2) return false;
        break;
    case kPower: {
        // Small constant powers are written as products (gen_byop), a base
        // outside the products' safe range raising invalid operation so that
        // the block replays; any other power goes to the run time.
        double v = 0;
        if (op->nargs != 2 || !isnumlit(op->slot[2], &v) || !(v == 1 || v == 2 || v == 3 || v == 4)) return false;
        break;
    }
    default: return false;
    }
    return true;
}

// Element operations a block may hold: reads (298) and stores (300) of a
// numeric array at plain numbers (variables, temporaries, constants), one
// subscript or one per dimension.  The array is either an array of
// variables whose elements sit in the PDV (no lag, alias, pointer,
// structure member, run-time address; a store also no constant element),
// a temporary array whose elements lie in one block of the PDV
// (temparray), or an array parameter of a FUNCTION or SUBROUTINE body,
// whose bounds come with the call.  The fast copy tests the subscripts against the
// bounds as the checked copy does, a read's element for a missing value,
// and replays the block from its checked copy when either fails
// (fastelement); a store writes the element in place after noting its old
// value, which the failure path puts back (the write list).
constexpr int kElemRead = 298, kElemStore = 300;

// A block whose operations are all moves and element reads and stores.
bool quietblock(const CMPSTMT *first, const CMPSTMT *last) {
    for (const CMPSTMT *s = first; s; s = s->next) {
        for (const CMPOP *op = s->firstop; op; op = op->next)
            if (op->code != kAssign && op->code != kElemRead && op->code != kElemStore) return false;
        if (s == last) return true;
    }
    return false;
}

struct Elem {
    CMPSYM *arr = nullptr, *value = nullptr;  // value: a store's
    CMPSYM *const *subs = nullptr;
    int nsubs = 0;
    bool param = false;  // an array parameter: bounds from the call's record
};

// An array parameter whose bounds the call's matrix brings (declared with
// "*" or dynamic): the checked copy reads them from there, one per
// subscript (a single one against the first); otherwise they are the
// declared ones, as for an array of variables.
bool rtbounds(const CMPSYM *arr) {
    const auto *m = static_cast<const CMPMAT *>(arr->value);
    return cmpmat_rtextents(m);
}

Elem elemof(const CMPOP *op) {
    Elem e;
    if (op->code == kElemRead) {
        e.arr = op->slot[1];
        e.subs = op->slot + 2;
    } else {
        e.arr = op->slot[0];
        e.subs = op->slot + 1;
        e.value = op->slot[op->nargs];
    }
    e.nsubs = op->nargs - 1;
    e.param = e.arr && e.arr->pdv == PDV_STACKFNC;
    return e;
}

// A temporary array (no element variables: one matrix record per thread)
// of the program whose numeric elements lie one after another at a fixed
// place of one block of the PDV, the same place on every thread: its
// record, whose shape is every thread's.  Null for any other array (a
// parameter, one in a FUNCTION's frame, one that DYNAMIC_ARRAY resizes, a
// symmetric matrix).
const CMPMAT *temparray(const CMPSYM *arr) {
    if (arr->kind != 'm' || arr->pdv == PDV_STACKFNC || arr->pdv == PDV_STACK || (arr->flag5 & SYM_F5_INDIRECT))
        return nullptr;
    const auto *m = static_cast<const CMPMAT *>(arr->value);
    if (!m || m->type != 'n' || m->eltype != 'n' || m->further2[1] || m->pdv <= 0 || m->pdv >= PDV_STACK ||
        m->offset < 0 || m->ndim < 1 || m->ndim > 6 || m->n < 1)
        return nullptr;
    uint64_t n = 1;
    for (int k = 0; k < m->ndim; k++) n *= m->dim[k];
    return n == m->n ? m : nullptr;
}

// A numeric array whose elements a fast copy reaches directly: an array of
// variables in the PDV (`store`: each element a variable it may write), a
// temporary array laid out in the PDV, or an array parameter of the body
// it is in (not a symmetric matrix, whose packed addressing stays in the
// checked copy).
bool fastarray(const CMPSYM *arr, bool store) {
    if (!arr || arr->type != 'n' || ismember(arr) || (arr->flag3 & SYM_F3_STRUCT) || (arr->flag5 & SYM_F5_INDIRECT) ||
        (arr->flag6 & SYM_F6_ALIAS) || arr->maxlag != 0 || !arr->name || arr->name[0] == '@')
        return false;
    if (arr->pdv == PDV_STACKFNC) {
        const auto *m = static_cast<const CMPMAT *>(arr->value);
        return arr->kind == 'm' && m && m->type != 's' && m->type != 'x' && m->ndim >= 1 && m->ndim <= 6;
    }
    if (arr->kind == 'm') return temparray(arr) != nullptr;
    if (arr->kind != 'a' || arr->pdv != PDV_A) return false;
    const auto *d = static_cast<const CMPARRAY *>(arr->value);
    if (!d || !d->symlist || !d->epdvs || d->ndim < 1 || d->ndim > 6 || d->n < 1) return false;
    uint64_t n = 1;
    for (int k = 0; k < d->ndim; k++) n *= d->dim[k];
    if (n != d->n) return false;
    for (uint64_t i = 0; i < d->n; i++) {
        const CMPSYM *el = d->symlist[i];
        if (!el || el->type != 'n' || el->pdv >= PDV_USER || d->epdvs[i] >= PDV_USER || el->maxlag != 0) return false;
        if (store && (el->kind != 'v' || (el->flag6 & (SYM_F6_SYSTEM | SYM_F6_READONLY)))) return false;
    }
    return true;
}

// fastarray once per array and use in a generation: its walk over the
// elements, made for every element operation of every statement a block
// might take, read each element's record again (a million records for
// each subscript of an array of a million).  Nothing it reads changes
// after the layout.
bool fastarrayonce(GCMP *ctx, const CMPSYM *arr, bool store) {
    CMPQKGPGM *p = pgm(ctx);
    if (!p || !p->gs.stmtext) return fastarray(arr, store);  // no working state to keep it in
    uint8_t &known = ext(p)->fastarrays[arr];
    const uint8_t asked = store ? 0x04 : 0x01, answer = (uint8_t)(asked << 1);
    if (!(known & asked)) known = (uint8_t)(known | asked | (fastarray(arr, store) ? answer : 0));
    return (known & answer) != 0;
}

bool elementop(GCMP *ctx, const CMPOP *op) {
    if ((op->code != kElemRead && op->code != kElemStore) || op->nargs < 2 || op->nargs > 7 || (op->flags & 0x30))
        return false;
    const Elem e = elemof(op);
    const CMPSYM *arr = e.arr;
    if (!fastarrayonce(ctx, arr, op->code == kElemStore)) return false;
    // One subscript over all the elements, or one per dimension (any
    // number where the call's matrix brings the bounds).
    if (e.param) {
        const auto *m = static_cast<const CMPMAT *>(arr->value);
        if (!rtbounds(arr) && (e.nsubs != 1 && e.nsubs != m->ndim)) return false;
    } else if (const CMPMAT *m = temparray(arr); e.nsubs != 1 && e.nsubs != (m ? m->ndim : static_cast<const CMPARRAY *>(arr->value)->ndim)) {
        return false;
    }
    for (int i = 0; i < e.nsubs; i++)
        if (!plainnumeric(e.subs[i]) || missinglit(e.subs[i])) return false;
    if (op->code == kElemStore) return plainnumeric(e.value) && !missinglit(e.value);
    const CMPSYM *r = op->slot[0];
    return plainnumeric(r) && r->kind != 'l';
}

bool plainop(GCMP *ctx, const CMPOP *op, bool math) {
    if (op->code == kElemRead || op->code == kElemStore) return elementop(ctx, op);
    // SQRT, EXP, LOG and the inline host functions (MIN, MAX, MOD, ...):
    // arguments they do not take raise invalid operation in the fast copy
    // (cmpgfastmath.cpp, cmpginline.cpp).
    // An arithmetic operator is no call of any kind (a host function's
    // or a twin's code is never one): the tests of calls, made twice for
    // every operation of a block, are left to the other codes.
    const bool plain = plaincode(op);
    const bool host = !plain && cmpqkg_fasthostcallable(ctx, op) != 0;
    if (!plain && !(math && (cmpqkg_gfastmathop(op) || cmpqkg_ginlinable(ctx, op))) && !host &&
        !cmpqkg_fastcallable(ctx, op))
        return false;
    if (op->flags & 0x10) return false;
    CMPSYM *r = op->slot[0];
    // A SUBROUTINE's twin (a CALL statement) has no result.
    const bool call = !plain && op->code < 0 && cmpqkg_fastcallable(ctx, op);
    if (!(call && r && r->kind == 'l') && (!plainnumeric(r) || r->kind == 'l')) return false;
    for (int i = 1; i <= op->nargs; i++) {
        // A host function takes a character constant as is.
        if (host && op->slot[i]->kind == 'l' && op->slot[i]->type == 'c') continue;
        // An array a twin takes (cmpqkg_fastcallable has looked at it).
        if (call && (op->slot[i]->kind == 'a' || op->slot[i]->kind == 'm')) continue;
        if (!plainnumeric(op->slot[i]) || missinglit(op->slot[i])) return false;
    }
    return true;
}

// A statement a block may hold: an assignment of plain operations, without
// a label, a RETURN or a guard per operation.
bool plainstmt(GCMP *ctx, const CMPSTMT *st, bool math) {
    if (!st || (st->kind != 1 && st->kind != 4) || st->label.length > 0 || st->clabel.length > 0) return false;
    // A guard per operation (0x80, a call with a computed argument) only
    // changes the checked copy, which the block replays whole.
    if ((st->flags4 & CMPST_F4_RETURN) || (st->structflags & 0x60) || !st->firstop) return false;
    bool guarded = false;
    for (const CMPOP *op = st->firstop; op; op = op->next) {
        guarded = guarded || derguard(op);
        if (!derguard(op) && !plainop(ctx, op, math)) return false;
        // Element stores stay out of derivative code (which the fast copy
        // runs only when derivatives are asked).
        if (guarded && op->code == kElemStore) return false;
        // A CALL statement ends with its call; a result nothing stores is
        // a CALL's alone.
        const bool noresult = op->slot[0] && op->slot[0]->kind == 'l';
        if (noresult != (st->kind == 4 && !op->next)) return false;
    }
    return true;
}

// IF and ELSE inside a block.  An IF whose condition is written inline
// (cmpgcond.cpp: ordered comparisons of numbers, AND, OR, NOT: no report,
// no note, no condition raised, a missing operand ordered below every
// number) whose branches are each one plain statement, a DO group (no
// loop) of such branches, or again such an IF, joins the block whole: the
// fast copy writes the same tests on its locals and the branches they
// take (a DO group is only its braces), and the block's end reads the
// status flags as for any other operation (a value gone wrong before a
// test raised its condition, and the block replays, whichever branch the
// fast copy took).  The branches hold no element store (the write list
// counts its stores in the order of the text), no derivative code and no
// OUTARGS call.  A variable a branch writes is written only when that
// branch runs: the block loads it (so that its commit writes back what it
// held) unless every way to that branch has written it already, and after
// the IF it counts as written only when it was on both ways (a later read
// tests it like any input otherwise).  A block never ends inside or right
// after an IF: the statement after the IF's last branch is the block's too.
constexpr int kIf = 2, kElse = 9, kDo = 3, kEnd = 10;
constexpr int kNot = 25, kAnd = 60, kOr = 61;

// An operation of an IF's test: a comparison, AND, OR, NOT.
bool testop(const CMPOP *op) {
    return op->code == kNot || op->code == kAnd || op->code == kOr || (op->code >= 36 && op->code <= 41);
}

bool branchstmt(GCMP *ctx, const CMPSTMT *st, bool math) {
    if (!plainstmt(ctx, st, math) || (st->next && (st->next->structflags & CMPST_SF_FOLLOWER))) return false;
    for (const CMPOP *op = st->firstop; op; op = op->next) {
        if (derguard(op) || op->code == kElemStore) return false;
        for (int i = 1; i <= op->nargs; i++)
            if (cmpqkg_outargslot(ctx, op, i)) return false;
    }
    return true;
}

bool unmarked(const CMPSTMT *st) {
    return st->label.length == 0 && st->clabel.length == 0 && !(st->structflags & 0xE0) && !(st->genflags & 0x01);
}

// A DO group without a loop: its statements and END, no operations.
bool dogroup(const CMPSTMT *st) {
    return st && st->kind == kDo && !st->dorecs && !st->firstop && unmarked(st) && st->control &&
           st->control->kind == kEnd && st->control->control == st && !st->control->firstop &&
           unmarked(st->control);
}

CMPSTMT *ifextent(GCMP *ctx, CMPSTMT *st, bool math, int &room);

// The last statement of the branch that begins at st, or null when it
// cannot join a block.  Each statement takes one of `room`, the
// statements a block has left: a branch too long fails early.
CMPSTMT *branchextent(GCMP *ctx, CMPSTMT *st, bool math, int &room) {
    if (!st || --room < 0) return nullptr;
    if (st->kind == kIf) return ifextent(ctx, st, math, room);
    if (!dogroup(st)) return branchstmt(ctx, st, math) ? st : nullptr;
    CMPSTMT *end = st->control;
    for (CMPSTMT *s = st->next; s != end; s = s->next) {
        s = branchextent(ctx, s, math, room);
        if (!s) return nullptr;
    }
    return --room < 0 ? nullptr : end;
}

// The last statement of the IF at st with its branches, or null when they
// cannot join a block.
CMPSTMT *ifextent(GCMP *ctx, CMPSTMT *st, bool math, int &room) {
    if (!st || st->kind != kIf || !unmarked(st) || !st->firstop || !cmpqkg_condinline(ctx, st, st->firstop))
        return nullptr;
    for (const CMPOP *op = st->firstop; op; op = op->next) {
        const bool logical = op->code == kNot || op->code == kAnd || op->code == kOr;
        if (!logical && (op->code < 36 || op->code > 41 || op->code == 38 || op->code == 39)) return nullptr;
        for (int i = 1; i <= op->nargs; i++) {
            const CMPSYM *a = op->slot[i];
            if (logical ? a->kind != 't' : !plainnumeric(a) || a->kind == 't') return nullptr;
        }
    }
    CMPSTMT *then = branchextent(ctx, st->next, math, room);
    if (!then) return nullptr;
    CMPSTMT *e = then->next;
    if (!e || e->kind != kElse) return then;
    if (!unmarked(e) || --room < 0) return nullptr;
    return branchextent(ctx, e->next, math, room);
}

// The end of the branch at st, and of the IF at st with its branches, in a
// block whose IFs ifextent has taken.
CMPSTMT *ifend(CMPSTMT *st);
CMPSTMT *branchend(CMPSTMT *st) { return st->kind == kIf ? ifend(st) : dogroup(st) ? st->control : st; }
CMPSTMT *ifend(CMPSTMT *st) {
    CMPSTMT *then = branchend(st->next);
    return then->next && then->next->kind == kElse ? branchend(then->next->next) : then;
}

// The IFs of statements first to last: how many close after each
// statement (their last branch ends there).
struct Branches {
    std::unordered_map<const CMPSTMT *, int> closeat;
    int closes(const CMPSTMT *st) const {
        const auto c = closeat.find(st);
        return c == closeat.end() ? 0 : c->second;
    }
};

Branches branchesof(CMPSTMT *first, CMPSTMT *last) {
    Branches b;
    for (CMPSTMT *st = first; st && st != last; st = st->next)
        if (st->kind == kIf) b.closeat[ifend(st)]++;
    return b;
}

// What an analysis knows along the statements of a block, through its
// IFs: each IF keeps the state at its test (where its ELSE, or the way
// round its THEN branch, starts again) and at the end of its THEN branch;
// when it closes, the two ways out are joined into the state after it.
template <class State>
class IfWays {
public:
    explicit IfWays(const Branches &b) : b_(b) {}
    // Before statement st.
    void before(const CMPSTMT *st, State &now) {
        if (st->kind == kIf) {
            open_.push_back(Way{now, State{}, false});
        } else if (st->kind == kElse && !open_.empty()) {
            Way &w = open_.back();
            w.thenend = std::move(now);
            w.haselse = true;
            now = w.attest;
        }
    }
    // After statement st: join(now, other) for each IF that closes there,
    // the innermost first.
    template <class Join>
    void after(const CMPSTMT *st, State &now, Join join) {
        for (int n = b_.closes(st); n > 0 && !open_.empty(); n--) {
            Way w = std::move(open_.back());
            open_.pop_back();
            join(now, w.haselse ? w.thenend : w.attest);
        }
    }

private:
    struct Way {
        State attest, thenend;
        bool haselse;
    };
    const Branches &b_;
    std::vector<Way> open_;
};

// Grows a table by number to hold number n: it at least doubles.
template <class Table>
[[gnu::noinline]] void growfor(Table &t, uint32_t n) {
    t.resize(std::max<size_t>(n + 1, 2 * t.size()));
}
// Room in a table by number for number n (the growth apart: the test is
// made for every operation of a block).
template <class Table>
inline void roomfor(Table &t, uint32_t n) {
    if (n >= t.size()) growfor(t, n);
}

// A mark per number (SymNumbers), unset beyond what was ever set.
class Marks {
public:
    bool has(uint32_t n) const { return n < marks_.size() && marks_[n]; }
    void set(uint32_t n) {
        roomfor(marks_, n);
        marks_[n] = 1;
    }
    // Join for IfWays: marked on both ways.
    void both(const Marks &other) {
        for (uint32_t n = 0; n < marks_.size(); n++) marks_[n] = marks_[n] && other.has(n);
    }

private:
    std::vector<uint8_t> marks_;
};

// The operations of statements first to last.
size_t opcount(const CMPSTMT *first, const CMPSTMT *last) {
    size_t ops = 0;
    for (const CMPSTMT *st = first;; st = st->next) {
        for (const CMPOP *op = st->firstop; op; op = op->next) ops++;
        if (st == last) return ops;
    }
}

// The variables an operation writes besides its result: the OUTARGS
// arguments of a call.
template <class F>
void eachoutarg(GCMP *ctx, const CMPOP *op, F f) {
    if (op->code >= 0) return;
    for (int i = 1; i <= op->nargs; i++)
        if (cmpqkg_outargslot(ctx, op, i)) f(op->slot[i]);
}

// The arrays a block reads and stores elements of, and the variables it
// names: an element read goes to the PDV, where a variable the block
// writes has not arrived yet (the copy computes in locals), so a block
// never both reads an array and writes one of its element variables; a
// store goes to the PDV at once, where a local loaded at the block's start
// would not see it, so a block that stores into an array names none of its
// element variables.  Adds statement st; true when the block with it would
// do either.
// The arrays are few and each is kept once; the variables are kept as met
// (a name may repeat), and only once the block holds an array (then from
// its first statement on): a block has at most kMaxStatements statements
// and most name no array, so nothing is hashed or copied for them (filling
// and copying hash sets was two fifths of deciding the blocks of 1,000
// statements), and a statement of 100,000 terms lists none of its names.
struct ElementUse {
    std::vector<const CMPSYM *> arrays, stored, written, named;
    const CMPSTMT *first = nullptr;  // the block's first statement
    const CMPSTMT *listed = nullptr; // the last whose variables are kept
};
void addarray(std::vector<const CMPSYM *> &arrays, const CMPSYM *a) {
    if (std::find(arrays.begin(), arrays.end(), a) == arrays.end()) arrays.push_back(a);
}
// Adds the variables statement st names and writes to u.
void elementnames(GCMP *ctx, const CMPSTMT *st, ElementUse &u) {
    for (const CMPOP *op = st->firstop; op; op = op->next) {
        if (derguard(op)) continue;
        if (op->code == kElemRead || op->code == kElemStore) {
            const Elem e = elemof(op);
            for (int i = 0; i < e.nsubs; i++) u.named.push_back(e.subs[i]);
            if (e.value) u.named.push_back(e.value);
        } else {
            for (int i = 1; i <= op->nargs; i++) u.named.push_back(op->slot[i]);
        }
        if (op->code != kElemStore && op->slot[0] && op->slot[0]->kind != 't') {
            u.written.push_back(op->slot[0]);
            u.named.push_back(op->slot[0]);
        }
        eachoutarg(ctx, op, [&](const CMPSYM *v) {
            u.written.push_back(v);
            u.named.push_back(v);
        });
    }
}
// The address ranges array a's element symbols fill (CMPGSTEXT::
// elementranges), found on first use.
const CmpElementRanges &elementranges(GCMP *ctx, const CMPSYM *a) {
    auto [it, made] = ext(pgm(ctx))->elementranges.try_emplace(a);
    if (made) it->second = cmparr_elementranges(static_cast<const CMPARRAY *>(a->value));
    return it->second;
}
bool elementsclash(GCMP *ctx, const CMPSTMT *st, ElementUse &u) {
    if (!u.first) u.first = st;
    for (const CMPOP *op = st->firstop; op; op = op->next) {
        if (derguard(op)) continue;
        if (op->code == kElemRead || op->code == kElemStore) {
            addarray(op->code == kElemRead ? u.arrays : u.stored, elemof(op).arr);
        } else if (op->code < 0) {
            // An array a call passes is read there, from the PDV.
            for (int i = 1; i <= op->nargs; i++)
                if (op->slot[i]->kind == 'a' || op->slot[i]->kind == 'm') addarray(u.arrays, op->slot[i]);
        }
    }
    if (u.arrays.empty() && u.stored.empty()) return false;
    for (const CMPSTMT *s = u.listed ? u.listed->next : u.first; s; s = s->next) {
        elementnames(ctx, s, u);
        u.listed = s;
        if (s == st) break;
    }
    auto any = [ctx](const std::vector<const CMPSYM *> &arrays, const std::vector<const CMPSYM *> &vars) {
        if (arrays.empty() || vars.empty()) return false;
        for (const CMPSYM *a : arrays) {
            if (a->kind != 'a') continue;  // a parameter or a temporary array: no element has a name
            const CmpElementRanges &r = elementranges(ctx, a);
            for (const CMPSYM *v : vars)
                if (cmparr_inranges(r, v)) return true;
        }
        return false;
    };
    return any(u.arrays, u.written) || any(u.stored, u.named);
}

// Whether the generation as a whole may use blocks.
bool enabled(GCMP *ctx, CMPQKGPGM *p) {
    return !p->checkedonly && p->trace == 0 && !p->gs.voffset &&
           p->gs.shift == 0 && p->gs.labeloverride <= 0;
}

// The variables a block writes, each once, in order.
std::vector<CMPSYM *> written(GCMP *ctx, CMPSTMT *first, CMPSTMT *last) {
    std::vector<CMPSYM *> out;
    std::unordered_set<CMPSYM *> seen;
    for (CMPSTMT *st = first;; st = st->next) {
        for (CMPOP *op = st->firstop; op; op = op->next) {
            CMPSYM *r = op->slot[0];
            if (derguard(op)) continue;
            eachoutarg(ctx, op, [&](CMPSYM *v) {
                if (seen.insert(v).second) out.push_back(v);
            });
            if (op->code != kElemStore && r->kind != 't' && r->kind != 'l' && seen.insert(r).second) out.push_back(r);
        }
        if (st == last) break;
    }
    return out;
}

// The variables a block reads before it writes them, each once, in order:
// the values its operations take from outside.  Derivative code is left
// out: a missing value there is found by the test of what it wrote
// (derwritten).
//
// An OUTARGS argument is no read: the twin takes the variable missing or
// not, as the checked call does.  The checked statement tests the operands
// of its other operations before any of them runs, so a variable a call
// writes counts as written only from the next statement on.
// num: the block's symbols numbered (any numbers already given are kept).
std::vector<CMPSYM *> inputs(GCMP *ctx, CMPSTMT *first, CMPSTMT *last, SymNumbers &num) {
    std::vector<CMPSYM *> in;
    // By number: listed, in `in` already or a temporary; done, written on
    // every way to the statement.
    Marks listed, done;
    const Branches b = branchesof(first, last);
    IfWays<Marks> ways(b);
    for (CMPSTMT *st = first;; st = st->next) {
        ways.before(st, done);
        std::vector<uint32_t> outs;
        // An IF's test takes a missing operand as the checked test does.
        const bool test = st->kind == kIf;
        for (CMPOP *op = test ? nullptr : st->firstop; op && !derguard(op); op = op->next) {
            for (int i = 1; i <= op->nargs; i++) {
                CMPSYM *a = op->slot[i];
                if (op->code < 0 && cmpqkg_outargslot(ctx, op, i)) {  // only calls have OUTARGS
                    outs.push_back(num.of(a));
                    continue;
                }
                if (a->kind == 'l' || a->kind == 'a' || a->kind == 'm') continue;
                const uint32_t n = num.of(a);
                if (done.has(n) || listed.has(n)) continue;
                listed.set(n);
                in.push_back(a);
            }
            const uint32_t r = num.of(op->slot[0]);
            if (op->slot[0]->kind == 't') listed.set(r);
            else done.set(r);
        }
        for (const uint32_t n : outs) done.set(n);
        ways.after(st, done, [](Marks &now, const Marks &other) { now.both(other); });
        if (st == last) break;
    }
    return in;
}

// The calls whose OUTARGS variables a later operation of the block reads,
// with those variables: the fast copy tests each after its call.
std::unordered_map<const CMPOP *, std::vector<CMPSYM *>> outargreads(GCMP *ctx, CMPSTMT *first, CMPSTMT *last) {
    std::unordered_map<const CMPOP *, std::vector<CMPSYM *>> out;
    // Only a call has OUTARGS (eachoutarg): a block of arithmetic has none.
    std::vector<const CMPOP *> ops;
    bool calls = false;
    for (CMPSTMT *st = first; !calls; st = st->next) {
        for (const CMPOP *op = st->firstop; op && !calls; op = op->next) calls = op->code < 0;
        if (st == last) break;
    }
    if (!calls) return out;
    for (CMPSTMT *st = first;; st = st->next) {
        for (const CMPOP *op = st->firstop; op; op = op->next) ops.push_back(op);
        if (st == last) break;
    }
    for (size_t k = 0; k < ops.size(); k++)
        eachoutarg(ctx, ops[k], [&](CMPSYM *v) {
            for (size_t j = k + 1; j < ops.size(); j++)
                for (int i = 1; i <= ops[j]->nargs; i++)
                    if (ops[j]->slot[i] == v && !cmpqkg_outargslot(ctx, ops[j], i)) {
                        auto &vs = out[ops[k]];
                        if (std::find(vs.begin(), vs.end(), v) == vs.end()) vs.push_back(v);
                    }
        });
    return out;
}

// One line "<start>a + b + ...;" of the values of syms (a NaN sum tells
// that one of them is missing).
void putsum(GCMP *ctx, CMPQKGPGM *p, const char *start, const std::vector<CMPSYM *> &syms) {
    iput(p, "%s", start);
    for (size_t i = 0; i < syms.size(); i++) {
        if (i) puts(p, " + ");
        sym(ctx, syms[i], 0);
    }
    puts(p, ";\n");
}

// The variables the derivative code of statements first to last writes,
// each once (with `any`, the first only).  The checked copy of derivative
// code tests some of its intermediate results for missing values (a
// negated product, say), reports a missing value made there and leaves the
// rest of the statement; the fast copy computes on.  A missing value in a
// statement's derivative code reaches a variable that code writes (every
// operation of a block carries a NaN operand into its result or raises
// invalid operation), so the fast copy adds those variables up after each
// statement's derivative code (qkdv: a later statement may write one
// again), and when that sum is missing at the end the block replays, its
// checked copy doing what it always did.  A sum that overflows raises a
// flag and replays too, as for the inputs.
std::vector<CMPSYM *> derwritten(CMPSTMT *first, CMPSTMT *last, bool any = false) {
    std::vector<CMPSYM *> out;
    std::unordered_set<CMPSYM *> seen;
    for (CMPSTMT *st = first;; st = st->next) {
        bool guarded = false;
        for (CMPOP *op = st->firstop; op; op = op->next) {
            if (derguard(op)) guarded = true;
            else if (guarded && op->slot[0]->kind != 't' && seen.insert(op->slot[0]).second)
                out.push_back(op->slot[0]);
            if (any && !out.empty()) return out;
        }
        if (st == last) break;
    }
    return out;
}

// The C locals of a block's unguarded copy.  libtcc keeps no value in a
// register from one C statement to the next: a variable read through its
// PDV pointer costs a load of the pointer, an add and the read, a local one
// read; a constant in a local static is an operand in memory where a
// literal is loaded first.  So the copy computes in locals: the variables
// it reads before writing them (or writes only in derivative code, which
// may not run) are loaded at its start, and the variables it writes reach
// the PDV only once the test at its end has passed - a block sent to its
// checked code has changed nothing there, and needs no snapshot.  This
// holds only when every variable of the block is a plain double that
// nothing else in the block can reach by another name; otherwise the
// variables keep their own references (and the snapshot), the constants
// are still locals.
struct Locals {
    std::vector<CMPSYM *> vars;   // in the order of first use
    std::vector<uint8_t> load;    // read (or written conditionally) before written
    std::vector<uint8_t> stored;  // written: committed after the test
    // Met only in derivative code, written there before it is read: its
    // value matters only when derivatives run, and then the block assigns
    // it.  Neither loaded nor, without derivatives, committed.
    std::vector<uint8_t> deronly;
    std::vector<CMPSYM *> consts;
    bool all = true;              // every variable is a local
};

// A variable whose reference is one slot of a block of doubles or of the
// function's own stack record: no other reference in a block reaches it.
// The system variables (_N_, _ERROR_, ...) are members of the record of
// the kept values (PDVL) that the run time writes between runs and in
// checked code only, never while a fast copy runs: a program that reads
// _N_ keeps its blocks on locals.  (The other variables there are reached
// by address from elsewhere: those of objects, the lagged ones.)
bool localizable(GCMP *ctx, const CMPSYM *s) {
    if (s->type != 'n' || ismember(s) || (s->kind != 'v' && s->kind != 'd')) return false;
    if ((s->flag6 & SYM_F6_ALIAS) || (s->flag5 & SYM_F5_INDIRECT) || s->sclass == 'l' || s->maxlag != 0) return false;
    if (s->pdv == PDV_STACK) return !(s->flag1 & SYM_F1_RET);
    return !ctx->cs->gensymnames &&
           (s->pdv == PDV_N || (s->pdv == PDV_L && (s->flag6 & SYM_F6_SYSTEM)) || s->pdv == PDV_4 ||
            s->pdv == PDV_5 || s->pdv == PDV_T);
}

// A constant without storage written as its own text: the static gets
// the text the checked code writes, so the two read the same value.
bool constlocal(CMPSYM *s) {
    double v = 0;
    return s->pdv == PDV_NONE && isnumlit(s, &v) && s->namelen <= 10 && cmp_litnameok(s);
}

// num as for inputs.
Locals locals(GCMP *ctx, CMPSTMT *first, CMPSTMT *last, SymNumbers &num) {
    Locals l;
    // assigned: the variables (by place) written on every way to here.
    Marks assigned;
    std::vector<uint8_t> derassigned;
    // The block's symbols by number (the variables and the constants):
    // a variable's place in l.vars + 1.
    const size_t ops = opcount(first, last);
    std::vector<uint32_t> at;
    // Room for the variables of a short block at once (a block of 1,000
    // statements' programs names a few; a flag per variable is a byte).
    const size_t most = std::min<size_t>(2 * ops, 32);
    for (auto *flags : {&l.load, &l.stored, &l.deronly, &derassigned}) flags->reserve(most);
    l.vars.reserve(most);
    at.reserve(2 * most);
    auto place = [&](CMPSYM *v, bool guarded, bool write) {
        const uint32_t n = num.of(v);
        roomfor(at, n);
        if (!at[n]) at[n] = static_cast<uint32_t>(l.vars.size()) + 1;
        const size_t i = at[n] - 1;
        if (i == l.vars.size()) {
            l.vars.push_back(v);
            l.load.push_back(false);
            l.stored.push_back(false);
            l.deronly.push_back(guarded && write);
            derassigned.push_back(false);
        }
        if (!guarded || (!write && !derassigned[i])) l.deronly[i] = false;
        if (guarded && write) derassigned[i] = true;
        return i;
    };
    const Branches b = branchesof(first, last);
    IfWays<Marks> ways(b);
    for (CMPSTMT *st = first;; st = st->next) {
        bool guarded = false;
        ways.before(st, assigned);
        for (CMPOP *op = st->firstop; op; op = op->next) {
            if (derguard(op)) {
                guarded = true;
                continue;
            }
            for (int i = 1; i <= op->nargs; i++) {
                CMPSYM *a = op->slot[i];
                if (a->kind == 'l') {
                    if (num.added(a) && constlocal(a)) l.consts.push_back(a);
                } else if (a->kind != 't' && a->kind != 'a' && a->kind != 'm') {
                    if (!localizable(ctx, a)) l.all = false;
                    const size_t k = place(a, guarded, false);
                    if (!assigned.has(k)) l.load[k] = true;
                }
            }
            // An OUTARGS variable: loaded above (the call takes its value
            // in), and written.
            eachoutarg(ctx, op, [&](CMPSYM *v) {
                const size_t k = place(v, guarded, true);
                l.stored[k] = true;
                if (!guarded) assigned.set(k);
            });
            CMPSYM *r = op->slot[0];
            // A store writes its element in place (the write list).
            if (r->kind == 't' || r->kind == 'l' || op->code == kElemStore) continue;
            if (!localizable(ctx, r)) l.all = false;
            const size_t k = place(r, guarded, true);
            l.stored[k] = true;
            // Derivative code writes only when derivatives are asked: the
            // variable keeps its value otherwise, so the block loads it.
            if (guarded && !assigned.has(k)) l.load[k] = true;
            if (!guarded) assigned.set(k);
        }
        ways.after(st, assigned, [](Marks &now, const Marks &other) { now.both(other); });
        if (st == last) break;
    }
    // A variable a branch writes keeps its value on the ways that do not:
    // unless every way through the block wrote it (an IF and its ELSE both,
    // say), the block loads it, so that its commit writes back what it held.
    // The block ends outside its IFs, where `assigned` has met every way.
    for (size_t k = 0; k < l.vars.size(); k++)
        if (l.stored[k] && !assigned.has(k)) l.load[k] = true;
    return l;
}

// Variables at consecutive places of one block of doubles, kept in one
// local array in the same order.  libtcc writes each copy between a local
// and the PDV as four instructions (the block's pointer loaded again, the
// offset added, the value loaded, stored); a stretch of many goes through
// one memcpy instead, which copies the same bits.
constexpr size_t kCopyRun = 8;

struct Runs {
    std::vector<std::vector<size_t>> members; // per run: the variables, in PDV order
    std::vector<int> run;                     // per variable: its run, or -1
    std::vector<size_t> at;                   // per variable: its place in the run
};

Runs runsof(const Locals &lo, const std::unordered_set<const CMPSYM *> &kept) {
    Runs r;
    r.run.assign(lo.vars.size(), -1);
    r.at.assign(lo.vars.size(), 0);
    auto pdvof = [&](size_t i) { return lo.vars[i]->pdv; };
    auto index = [&](size_t i) { return lo.vars[i]->offset / 8; };
    std::vector<size_t> order;
    for (size_t i = 0; i < lo.vars.size(); i++)
        if (lo.vars[i]->pdv != PDV_STACK && lo.vars[i]->pdv != PDV_L && lo.vars[i]->offset % 8 == 0 &&
            !kept.count(lo.vars[i]))
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return pdvof(a) != pdvof(b) ? pdvof(a) < pdvof(b) : index(a) < index(b);
    });
    for (size_t b = 0; b < order.size();) {
        size_t e = b + 1;
        while (e < order.size() && pdvof(order[e]) == pdvof(order[b]) && index(order[e]) == index(order[e - 1]) + 1)
            e++;
        if (e - b >= kCopyRun) {
            r.members.emplace_back(order.begin() + b, order.begin() + e);
            for (size_t k = b; k < e; k++) {
                r.run[order[k]] = static_cast<int>(r.members.size() - 1);
                r.at[order[k]] = k - b;
            }
        }
        b = e;
    }
    return r;
}

// Copies the variables of run `n` that `pick` chooses between the PDV and
// the run's array (`in`: from the PDV): stretches of kCopyRun or more by
// memcpy, the others one by one.  The PDV side is the variables' own
// references (no local name may stand for them while this writes).
template <class Pick>
void copyrun(GCMP *ctx, const Locals &lo, const Runs &r, size_t n, bool in, Pick pick) {
    CMPQKGPGM *p = pgm(ctx);
    const std::vector<size_t> &m = r.members[n];
    for (size_t b = 0; b < m.size();) {
        if (!pick(m[b])) {
            b++;
            continue;
        }
        size_t e = b + 1;
        while (e < m.size() && pick(m[e])) e++;
        if (e - b >= kCopyRun) {
            iput(p, "__builtin_memcpy(");
            if (in) put(p, "qkr_%zu + %zu, ", n, b);
            sym(ctx, lo.vars[m[b]], 2);
            if (!in) put(p, ", qkr_%zu + %zu", n, b);
            put(p, ", %zu * sizeof(double));\n", e - b);
        } else {
            for (size_t k = b; k < e; k++) {
                cmpqkg_gindent(p);
                if (in) put(p, "qkr_%zu[%zu] = ", n, k);
                sym(ctx, lo.vars[m[k]], 0);
                if (!in) put(p, " = qkr_%zu[%zu]", n, k);
                puts(p, ";\n");
            }
        }
        b = e;
    }
}

// The address of an element at the counted loop's counter of an array
// whose run the loop holds in a local (CMPGSTEXT.looparrays), or "" for
// any other element.
std::string counteraddr(const CMPGSTEXT *x, const Elem &e) {
    if (e.nsubs != 1 || e.param || e.subs[0] != x->loopindex || x->loopcounter.empty()) return {};
    const auto hoisted = x->looparrays.find(e.arr);
    if (hoisted == x->looparrays.end()) return {};
    return hoisted->second + " + (" + x->loopcounter + " - 1)";
}

// An element operation of the fast copy: the subscripts inside the bounds
// (a missing one is not), the element found as the checked copy finds it;
// a read's value not missing, a store's old value noted in the write list
// (entry `store`) before the element takes the new one.  Otherwise the
// block replays.  A store that is the block's last operation (`store` -1)
// only finds its element (qkwl): the block stores into it once its test has
// passed, and has nothing to put back.  One at the counted loop's counter
// (counteraddr) only tests its subscript, where that is not known inside
// the bounds: the block's end stores through the address itself, which
// costs libtcc no store and load of a pointer at every pass.
void fastelement(GCMP *ctx, CMPOP *op, int k, int store) {
    CMPQKGPGM *p = pgm(ctx);
    const Elem e = elemof(op);
    // An element of a run at the counted loop's index: the run's first
    // element is in a local over the loop, the index the loop's counter.
    const CMPGSTEXT *x = ext(p);
    const std::string counterat = counteraddr(x, e);
    const bool direct = !counterat.empty();
    // An array parameter's elements are the call's matrix's, and so are
    // its bounds and multipliers where it brings them; otherwise they are
    // fixed.
    const auto *m = e.arr->kind == 'm' ? static_cast<const CMPMAT *>(e.arr->value) : nullptr;
    const auto *d = m ? nullptr : static_cast<const CMPARRAY *>(e.arr->value);
    const bool rt = e.param && rtbounds(e.arr);
    const uint64_t n = d ? d->n : m->n;
    const uint64_t *dim = d ? d->dim : m->dim, *mult = d ? d->mult : m->mult;
    // Signed conversions: libtcc converts a double to an unsigned long, and
    // back, through a routine of its own; inside the bounds the two give
    // the same number.
    // The index of the loop around the block, which the block does not
    // write, is tested once for the loop: its bounds are known.
    auto known = [&](int i) {
        const double hi = static_cast<double>(e.nsubs == 1 ? n : dim[i]);
        return !rt && e.subs[i] == x->loopindex && x->loopdbgok.empty() && x->loopmin >= 1 && x->loopmax <= hi;
    };
    if (direct && store < 0 && known(0)) return;
    iput(p, direct ? "{ " : "{ unsigned long qki; ");
    if (e.param) put(p, "matrixptr qkm = (matrixptr) pdv.fnc->par[%d].loc.floc; ", static_cast<int>(e.arr->offset));
    int tested = 0;
    // The caller's matrix may be a symmetric one in packed storage, whose
    // elements the checked copy finds by row and column.
    if (e.param && e.nsubs == 2) {
        puts(p, "if ( !(qkm->type != 's' && qkm->type != 'x'");
        tested++;
    }
    for (int i = 0; i < e.nsubs; i++) {
        if (known(i)) continue;
        puts(p, tested++ ? " && " : "if ( !(");
        sym(ctx, e.subs[i], 0);
        puts(p, " >= 1. && ");
        sym(ctx, e.subs[i], 0);
        if (rt) put(p, " <= (double)(long)qkm->dim[%d]", i);
        else put(p, " <= %llu.", static_cast<unsigned long long>(e.nsubs == 1 ? n : dim[i]));
    }
    if (tested) put(p, ") ) goto QKFAILB_%d; ", k);
    // A subscript as a C long: the loop's counter where it is the index.
    auto subscript = [&](int i) {
        if (e.subs[i] == x->loopindex && !x->loopcounter.empty()) {
            puts(p, x->loopcounter.c_str());
            return;
        }
        puts(p, "(long)");
        sym(ctx, e.subs[i], 0);
    };
    if (!direct) {
        puts(p, "qki = ");
        subscript(e.nsubs - 1);
        puts(p, " - 1");
        for (int i = 0; i < e.nsubs - 1; i++) {
            puts(p, " + (");
            subscript(i);
            if (rt) put(p, " - 1) * (long)qkm->mult[%d]", i);
            else put(p, " - 1) * %llu", static_cast<unsigned long long>(mult[i]));
        }
        puts(p, "; ");
    }
    // The element's address: the call's matrix, or the array's element.
    const std::string at = direct    ? counterat
                           : e.param ? std::string("qkm->a + qki")
                                     : cmpqkg_fastelemaddr(ctx, e.arr, "qki");
    if (op->code == kElemRead) {
        sym(ctx, op->slot[0], 0);
        put(p, " = *(%s); }\n", at.c_str());
        iput(p, "if ( ");
        sym(ctx, op->slot[0], 0);
        puts(p, " != ");
        sym(ctx, op->slot[0], 0);
        put(p, " ) goto QKFAILB_%d;\n", k);
    } else if (store < 0 && direct) {
        puts(p, "}\n");
    } else if (store < 0) {
        put(p, "qkwl = %s; }\n", at.c_str());
    } else {
        put(p, "double *qkw = %s; qkwp[%d] = qkw; qkwo[%d] = *qkw; qkwn = %d; *qkw = ", at.c_str(), store, store,
            store + 1);
        sym(ctx, e.value, 0);
        puts(p, "; }\n");
    }
    ext(p)->blockcalls = true;
}

// The values whose finiteness tells that no operation of statements first
// to last raised a condition, when that is so (otherwise false): the block
// then tests them at its end instead of reading the status flags, a read
// that costs more than a pass of a loop over array elements.
//
// Why it holds: the block's operations are moves, negations, additions,
// subtractions and multiplications, divisions by a constant or by a value
// read from outside the block, SQRT, EXP and the LOGs in their fast forms
// (cmpgfastmath.cpp: a finite argument in the domain gives a finite
// result, raising none of the three conditions; any other gives a NaN,
// except that SQRT and the LOGs give +infinity for +infinity), element
// reads and stores, and calls of FUNCTIONs whose twins raise a condition only in a result that is not
// finite (cmpqkg_fastcallfinite: a twin gives up, and the block replays, on
// an argument that is not finite).  Each raises
// a condition only by giving a result that is not finite (rounding to
// nearest: an overflow or a division by zero gives an infinity, an invalid
// operation a NaN), and an operand that is not finite makes every one of
// them give a result that is not finite either, except a division by an
// infinity: hence only divisors the block does not compute.  No value is
// written over before it is read, nor a value a store took, so a value
// that is not finite stays where it was put until it is read, and each is
// either read by a later operation (which carries it on), used as a
// subscript (which the bounds test turns away), or is one of the values
// returned here: the last values of variables and temporaries that no
// later operation reads (never folded into an expression: folding needs a
// read) and the values stored into elements (a store is no expression a
// fold could take its operand into).  The inputs are tested
// for finiteness at the start as well, so a sum of them that overflows
// never leaves its flag behind a block that passed.  An IF's comparison
// takes a value without carrying it on, so the value counts as unread
// there: a value that is not finite and decides a branch is carried on by a
// read on the way taken or tested at the end, and either way the block
// replays, so the branch the fast copy took never matters then.
bool finitesinks(GCMP *ctx, CMPSTMT *first, CMPSTMT *last, std::vector<CMPSYM *> &sinks, SymNumbers &num) {
    std::vector<const CMPOP *> ops;
    for (CMPSTMT *st = first;; st = st->next) {
        for (const CMPOP *op = st->firstop; op; op = op->next) ops.push_back(op);
        if (st == last) break;
    }
    // The block's values by number (num as for inputs): those it writes (a
    // value per operation), those a store took, those tested at the end.
    Marks writes, stored, in;
    auto wrote = [&](const CMPSYM *s) { return writes.has(num.find(s)); };
    for (const CMPOP *op : ops) {
        if (op->code == kElemStore || testop(op)) continue;
        if (op->code != kElemRead && !(op->code < 0 && cmpqkg_fastcallfinite(ctx, op))) {
            const bool unary =
                ((op->code == kAssign || op->code == kNegate) && op->nargs == 1) || cmpqkg_gfastmathop(op);
            const bool binary =
                (op->code == kAdd || op->code == kSub || op->code == kMul || op->code == kDiv) && op->nargs == 2;
            if (!unary && !binary) return false;
        }
        writes.set(num.of(op->slot[0]));
    }
    // A value is written over only once it has been read (a temporary of
    // one statement taken up again by the next), and never once a store has
    // taken it: each value is read, stored or left for the end test.  An
    // IF's comparison reads a value without carrying it on (it decides a
    // branch): the value stays unread for it, to be read by an operation or
    // tested at the end.  Each branch of an IF starts from what was unread
    // at the IF; after the IF a value is unread when it is on either way
    // (the writers: the operations whose values they may be).
    // The writers of a value: one operation, or several after an IF whose
    // ways wrote it differently (the one kept without an allocation: a
    // statement of many terms has a value per operation); none while the
    // value is read or not written yet.
    struct Writers {
        const CMPOP *one = nullptr;
        std::vector<const CMPOP *> more;
        bool has(const CMPOP *op) const { return one == op || std::find(more.begin(), more.end(), op) != more.end(); }
        void add(const CMPOP *op) {
            if (!one) one = op;
            else if (!has(op)) more.push_back(op);
        }
        void clear() {
            one = nullptr;
            more.clear();
        }
    };
    using Unread = std::vector<Writers>;  // by number
    Unread unread;
    unread.reserve(ops.size());
    const Branches b = branchesof(first, last);
    IfWays<Unread> ways(b);
    auto join = [](Unread &into, const Unread &other) {
        if (into.size() < other.size()) into.resize(other.size());
        for (size_t n = 0; n < other.size(); n++) {
            if (!other[n].one) continue;
            Writers &to = into[n];
            to.add(other[n].one);
            for (const CMPOP *op : other[n].more) to.add(op);
        }
    };
    for (CMPSTMT *st = first;; st = st->next) {
        ways.before(st, unread);
        for (const CMPOP *op = st->kind == kIf ? nullptr : st->firstop; op; op = op->next) {
            if (op->code == kDiv && op->slot[2]->kind != 'l' && wrote(op->slot[2])) return false;
            for (int i = 1; i <= op->nargs; i++)
                if (const uint32_t n = num.find(op->slot[i]); n < unread.size()) unread[n].clear();
            if (op->code == kElemStore) {
                stored.set(num.of(op->slot[op->nargs]));
                continue;
            }
            const uint32_t r = num.of(op->slot[0]);
            if ((r < unread.size() && unread[r].one) || stored.has(r)) return false;
            roomfor(unread, r);
            unread[r].one = op;
        }
        ways.after(st, unread, join);
        if (st == last) break;
    }
    // A move or negation of a constant or of an input (tested at the
    // start) gives a value known finite: nothing to test.
    auto copied = [&](const CMPOP *op) {
        return (op->code == kAssign || op->code == kNegate) && (op->slot[1]->kind == 'l' || !wrote(op->slot[1]));
    };
    sinks.clear();
    auto sink = [&](CMPSYM *v) {
        if (v->kind == 'l') return;
        const uint32_t n = num.of(v);
        if (in.has(n)) return;
        in.set(n);
        sinks.push_back(v);
    };
    for (const CMPOP *op : ops) {
        if (op->code == kElemStore) {
            sink(op->slot[op->nargs]);
            continue;
        }
        if (op->code == kElemRead || testop(op) || copied(op)) continue;
        // A last value that nothing read.
        const uint32_t n = num.find(op->slot[0]);
        if (n < unread.size() && unread[n].has(op)) sink(op->slot[0]);
    }
    return true;
}

// The stores of statements first to last.
int storecount(CMPSTMT *first, CMPSTMT *last) {
    int n = 0;
    for (CMPSTMT *st = first;; st = st->next) {
        for (CMPOP *op = st->firstop; op; op = op->next) n += op->code == kElemStore;
        if (st == last) return n;
    }
}

bool anymath(GCMP *ctx, CMPSTMT *first, CMPSTMT *last) {
    for (CMPSTMT *st = first;; st = st->next) {
        for (CMPOP *op = st->firstop; op; op = op->next)
            if (!plaincode(op) && (cmpqkg_gfastmathop(op) || cmpqkg_ginlinable(ctx, op))) return true;
        if (st == last) return false;
    }
}

}  // namespace

extern "C" int cmpqkg_gblockable(GCMP *ctx, const CMPSTMT *st) {
    CMPQKGPGM *p = pgm(ctx);
    return enabled(ctx, p) && plainstmt(ctx, st, cmpqkg_gfastmathbind(ctx) != 0) ? 1 : 0;
}

std::string cmpqkg_fastelemrun(const CMPSYM *arr) {
    if (arr->kind == 'm') {
        const CMPMAT *m = temparray(arr);
        if (!m) return {};
        return "(double *)(thread->pdvs[" + std::to_string(m->pdv) + "] + " + std::to_string(m->offset) + ")";
    }
    const auto *d = static_cast<const CMPARRAY *>(arr->value);
    bool run = d->epdvs[0] > 0 && d->epdvs[0] < PDV_STACK && d->eoffsets;
    for (uint64_t i = 1; run && i < d->n; i++)
        run = d->epdvs[i] == d->epdvs[0] && d->eoffsets[i] == d->eoffsets[0] + 8 * i;
    if (!run) return {};
    return "(double *)(thread->pdvs[" + std::to_string(d->epdvs[0]) + "] + " + std::to_string(d->eoffsets[0]) + ")";
}

std::string cmpqkg_fastelemaddr(GCMP *ctx, const CMPSYM *arr, const std::string &index) {
    // Elements laid out one after another in one block of the PDV are
    // found from the first; others through the array's element tables.
    const std::string run = cmpqkg_fastelemrun(arr);
    if (!run.empty()) return run + " + " + index;
    const char *n = cmp_qkgsymname(ctx, const_cast<CMPSYM *>(arr));
    return "GET_ARRAY_ELEM_NUM(pdv" + std::to_string(arr->pdv) + "->" +
           (n ? std::string(n) : cmpqkg_cident_s(std::string_view(arr->name, arr->namelen))) + "," + index +
           ",thread,0)";
}

// A temporary array goes to a twin's call through the checked code (the
// twin's calls take an array of variables or a parameter).
extern "C" int cmpqkg_fastarrayarg(const CMPSYM *a) { return fastarray(a, false) && !temparray(a) ? 1 : 0; }

namespace {

// Whether a block holds copies of constants alone.  Such a block cannot
// fail (no input to test, no operation to raise a condition): its checked
// statements, written in place, are the same stores without the test of
// the conditions, the failure path and a checked copy to compile.
bool constantsonly(const CMPSTMT *first, const CMPSTMT *last) {
    for (const CMPSTMT *s = first;; s = s->next) {
        for (const CMPOP *op = s->firstop; op; op = op->next)
            if (op->code != kAssign || op->nargs != 1 || !op->slot[1] || op->slot[1]->kind != 'l') return false;
        if (s == last) return true;
    }
}

// Whether the fast copy of statements first to last calls nothing that
// may read the entry's frame: its operations are arithmetic, derivative
// guards, an IF's inline test, SQRT, EXP, the LOGs and the inline host
// forms, which call only
// the unit's own math routines (cmpentryframe.h).  Element reads and
// stores, host functions and fast twins are not.
bool framefree(GCMP *ctx, CMPSTMT *first, CMPSTMT *last) {
    for (CMPSTMT *st = first;; st = st->next) {
        for (const CMPOP *op = st->firstop; op; op = op->next) {
            // An arithmetic operator is no call (plainop).
            if (plaincode(op)) continue;
            if (op->code == kElemRead || op->code == kElemStore || cmpqkg_fasthostcallable(ctx, op) ||
                cmpqkg_fastcallable(ctx, op))
                return false;
            if (!derguard(op) && !plaincode(op) && !testop(op) && !cmpqkg_gfastmathop(op) && !cmpqkg_ginlinable(ctx, op))
                return false;
        }
        if (st == last) return true;
    }
}

// The last statement of the block that would open at st, or null when
// none would.
CMPSTMT *blockextent(GCMP *ctx, CMPSTMT *st) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    if (!enabled(ctx, p)) return nullptr;
    const bool math = cmpqkg_gfastmathbind(ctx) != 0;
    ElementUse uses;
    if (!plainstmt(ctx, st, math) || elementsclash(ctx, st, uses)) return nullptr;
    // IFs join where a block's checked copy is the statements' own code and
    // its fast copy runs on every thread (no debugger, no profile marks).
    const bool ifs = !ctx->cs->dbgon && !p->profiling;
    CMPSTMT *last = st, *end = st;  // end: the last plain statement outside an IF
    for (int n = 1; n < kMaxStatements && last->next && !x->closes.count(last->next);) {
        CMPSTMT *next = last->next, *to = next;
        int room = kMaxStatements - n;
        if (!plainstmt(ctx, next, math) && !(ifs && (to = ifextent(ctx, next, math, room)))) break;
        int count = 0;
        // The statements are added to the block's uses in place: a block
        // that would clash or grow too large ends here, and its uses are
        // not read again.
        bool clash = false;
        for (CMPSTMT *s = next;; s = s->next) {
            count++;
            clash = clash || elementsclash(ctx, s, uses);
            if (s == to) break;
        }
        if (clash || n + count > kMaxStatements) break;
        n += count;
        last = to;
        if (next == to) end = to;
    }
    return constantsonly(st, end) ? nullptr : end;
}

}  // namespace

extern "C" int cmpqkg_constantstore(GCMP *ctx, const CMPSTMT *st) {
    return !ctx->cs->dbgon && st->kind == 1 && plainstmt(ctx, st, false) && constantsonly(st, st) ? 1 : 0;
}

void cmpqkg_gloopvars(GCMP *ctx, bool reload) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    if (!x->loopindex) return;
    CMPSYM *index = const_cast<CMPSYM *>(x->loopindex);
    const bool dbg = !x->loopdbgok.empty(), counted = !x->loopcounter.empty();
    const char *esc = x->loopdbgesc.c_str();
    if (!reload) {
        // A loop that left its counter behind keeps its index in the PDV.
        if (dbg && counted) put(p, " if ( !%s )", esc);
        puts(p, " ");
        sym(ctx, index, 0);
        put(p, " = %s;", x->loopindexname.c_str());
    } else if (dbg && !counted) {
        // A stop may have set the index.
        put(p, " %s = ", x->loopindexname.c_str());
        sym(ctx, index, 0);
        puts(p, ";");
    } else if (dbg) {
        // A stop may have set the index: a whole number the counter holds
        // is counted on from, any other number or a missing value leaves
        // the counter for good (CMPGSTEXT.loopdbgesc).
        put(p, " if ( !%s && ", esc);
        sym(ctx, index, 0);
        put(p, " != %s ) { if ( !ZMISS(", x->loopindexname.c_str());
        sym(ctx, index, 0);
        puts(p, ") && ");
        sym(ctx, index, 0);
        puts(p, " > -4503599627370496. && ");
        sym(ctx, index, 0);
        puts(p, " < 4503599627370496. && ");
        sym(ctx, index, 0);
        puts(p, " == (double)(long)");
        sym(ctx, index, 0);
        put(p, " ) %s = (long)", x->loopcounter.c_str());
        sym(ctx, index, 0);
        put(p, "; else %s = 1; }", esc);
    }
    // Under the debugger, what the loop carries is tested after each hook
    // (a stop may have set it), not before the next pass's checked copy.
    const bool finitetest = dbg && reload && x->loopfinite >= 0;
    for (size_t j = 0; j < x->loopcarried.size(); j++) {
        // What the block only reads the PDV still holds.
        if (!reload && !x->loopcarriedwritten[j]) continue;
        puts(p, " ");
        if (reload) put(p, "%s = ", x->loopcarriednames[j].c_str());
        sym(ctx, x->loopcarried[j], 0);
        if (!reload) put(p, " = %s", x->loopcarriednames[j].c_str());
        puts(p, ";");
    }
    if (finitetest) put(p, " %s = %s;", x->loopdbgnf.c_str(), cmpqkg_gloopnotfinite(ctx).c_str());
}

std::string cmpqkg_gloopdbgsync(GCMP *ctx) {
    const CMPGSTEXT *x = ext(pgm(ctx));
    const char *n = x->loopdbgok.c_str();
    return std::string("if ( ") + n + " > 0 && !thread->threadn ) CMPDBGSYNC(" + n + "); " + n + " = 0;";
}

std::vector<CMPSYM *> cmpqkg_gloopcarried(GCMP *ctx, CMPSTMT *first, const CMPSYM *index,
                                          std::vector<uint8_t> *written) {
    std::vector<CMPSYM *> out;
    written->clear();
    CMPSTMT *last = blockextent(ctx, first);
    if (!last) return out;
    SymNumbers num(2 * opcount(first, last));
    const Locals lo = locals(ctx, first, last, num);
    if (!lo.all) return out;
    // A value only read (the run's _N_, a factor set before the loop) is
    // the same at every pass: loaded and tested once, not at each pass.
    for (size_t i = 0; i < lo.vars.size(); i++)
        if (lo.load[i] && !lo.deronly[i] && lo.vars[i] != index) {
            out.push_back(lo.vars[i]);
            written->push_back(lo.stored[i] ? 1 : 0);
        }
    return out;
}

std::vector<const CMPSYM *> cmpqkg_glooparrays(GCMP *ctx, CMPSTMT *first) {
    std::vector<const CMPSYM *> out;
    CMPSTMT *last = blockextent(ctx, first);
    for (CMPSTMT *st = first; last; st = st->next) {
        for (const CMPOP *op = st->firstop; op; op = op->next) {
            if (op->code != kElemRead && op->code != kElemStore) continue;
            const Elem e = elemof(op);
            if (e.param || cmpqkg_fastelemrun(e.arr).empty()) continue;
            if (std::find(out.begin(), out.end(), e.arr) == out.end()) out.push_back(e.arr);
        }
        if (st == last) break;
    }
    return out;
}

bool cmpqkg_gloopfinite(GCMP *ctx, CMPSTMT *first) {
    CMPSTMT *last = blockextent(ctx, first);
    if (!last || !derwritten(first, last, true).empty()) return false;
    // The same decision as the block's own end test (cmpqkg_gblockend):
    // values tested for finiteness, at least one.
    const bool quiet = quietblock(first, last);
    std::vector<CMPSYM *> sinks;
    SymNumbers num(opcount(first, last));
    return !quiet && finitesinks(ctx, first, last, sinks, num) && !sinks.empty();
}

std::string cmpqkg_gloopnotfinite(GCMP *ctx) {
    std::string test;
    for (const std::string &n : ext(pgm(ctx))->loopcarriednames)
        test += (test.empty() ? "" : " || ") + notfinite(n);
    return test;
}

namespace {

// After the checked copy of the counted loop's block gave the carried
// variables back: when one is not finite, the next pass (when there is one
// and no stop is asked) goes to the checked copy at once, where its
// block's test of them would have sent it.  The back edge between adds
// only the counter's step: its flag state is the checked copy's to open.
void carriedretest(GCMP *ctx, int k) {
    CMPQKGPGM *p = pgm(ctx);
    const CMPGSTEXT *x = ext(p);
    // Under the debugger the next pass goes through the DO statement's
    // hook and the filter's test, which refuses the block
    // (CMPGSTEXT.loopdbgnf).
    if (!x->loopdbgok.empty()) return;
    const char *c = x->loopcounter.c_str();
    iput(p, "if ( (%s) && !QKSTOPPED && %s + %ld %s %ld ) { %s += %ld; qkcg_fp_clear(); goto CHECKB_%d; }\n",
         cmpqkg_gloopnotfinite(ctx).c_str(), c, x->loopstep, x->loopstep < 0 ? ">=" : "<=", x->loopstop, c,
         x->loopstep, k);
}

}  // namespace

bool cmpqkg_gloopblock(GCMP *ctx, CMPSTMT *first, CMPSTMT *end, const CMPSYM *index) {
    CMPQKGPGM *p = pgm(ctx);
    // Under the debugger the loop's block runs fast while the filter lets
    // thread 0 pass (CMPGSTEXT.loopdbgok), but not in a profiled program,
    // whose hooks time each statement.
    if (ext(p)->blocklast || (ctx->cs->dbgon && p->profiling) || !first || first == end || !localizable(ctx, index))
        return false;
    CMPSTMT *last = blockextent(ctx, first);
    if (!last || last->next != end) return false;
    SymNumbers num(2 * opcount(first, last));
    if (!locals(ctx, first, last, num).all) return false;
    for (CMPSTMT *st = first;; st = st->next) {
        for (const CMPOP *op = st->firstop; op; op = op->next) {
            // A call may reach the variables by other ways than its
            // arguments: the index is not lent to one.  A FUNCTION's fast
            // twin reads only its arguments and the elements of the arrays
            // it is given (from the PDV, where the index is not while the
            // loop runs): it may be called when no array it is given holds
            // the index and it writes back no OUTARGS variable.
            if (cmpqkg_fasthostcallable(ctx, op)) return false;
            if (op->code < 0 || cmpqkg_fastcallable(ctx, op)) {
                if (op->code >= 0 || !cmpqkg_fastcallable(ctx, op)) return false;
                for (int i = 1; i <= op->nargs; i++) {
                    const CMPSYM *a = op->slot[i];
                    if (cmpqkg_outargslot(ctx, op, i) || a == index) return false;
                    if (a->kind != 'a' || a->pdv == PDV_STACKFNC) continue;
                    const auto *d = static_cast<const CMPARRAY *>(a->value);
                    if (!d || !d->symlist) return false;
                    for (uint64_t e = 0; e < d->n; e++)
                        if (d->symlist[e] == index) return false;
                }
            }
            if (op->code == kElemStore) {
                const Elem e = elemof(op);
                if (e.arr->kind != 'a') continue;  // no element is a variable
                const auto *d = static_cast<const CMPARRAY *>(e.arr->value);
                for (uint64_t i = 0; i < d->n; i++)
                    if (d->symlist[i] == index) return false;
            }
        }
        if (st == last) break;
    }
    const std::vector<CMPSYM *> w = written(ctx, first, last);
    return std::find(w.begin(), w.end(), index) == w.end();
}

extern "C" void cmpqkg_gblockstart(GCMP *ctx, CMPSTMT *st) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    if (x->blocklast) {
        x->blockstnum = p->gs.stcounter;
        x->blocknums.push_back(p->gs.stcounter);
        return;
    }
    CMPSTMT *last = blockextent(ctx, st);
    if (!last) return;
    x->blockfirst = st;
    x->blocklast = last;
    x->blockstnum = p->gs.stcounter;
    x->blocknums.assign(1, p->gs.stcounter);
    const int k = x->blockcount;
    // The checked copy goes to the unit compiled on first use, or stays
    // here, before the fast copy.
    x->blocklazy = !ctx->cs->dbgon && cmpqkg_lazyopen(ctx, k) != 0;
    if (x->blocklazy) return;
    cmpqkg_gframe(ctx);
    const std::string &ok = x->loopdbgok;
    if (ctx->cs->dbgon) {
        // Thread 0 enters the block while the debugger's filter would let
        // each of its statements pass (cmproutines.cpp).
        std::string lines;
        for (CMPSTMT *s = st; s; s = s->next) {
            lines += " && !CMPDBGBIT(" + std::to_string(static_cast<long long>(CMPSTMT_LINE(s))) + "l)";
            if (s == last) break;
        }
        if (ok.empty()) {
            iput(p, "if ( thread->threadn || (CMPDBGFAST%s) ) goto FASTB_%d;\n", lines.c_str(), k);
        } else {
            // The body of a loop whose index is a local: the lines (the DO
            // statement's too, whose hook ends each pass) are asked once,
            // and asked again only after a hook has run; meanwhile the
            // filter's count of statements is kept in a local, given back
            // before a hook can read it (cmpqkg_gloopdbgsync).  A count
            // that ran out gives back none.
            const char *n = ok.c_str();
            iput(p, "if ( --%s > 0 ) goto FASTB_%d;\n", n, k);
            iput(p, "if ( !%s && !thread->threadn ) CMPDBGSYNC(0); %s = 0;\n", n, n);
            iput(p, "if ( !%s && (thread->threadn || (!%s && CMPDBGFAST%s && !CMPDBGBIT(%ldl))) ) { %s = "
                    "thread->threadn ? 0x4000000000000000l : CMPDBGSKIP; goto FASTB_%d; }\n",
                 x->loopdbgnf.c_str(), x->loopdbgesc.c_str(), lines.c_str(), x->loopdbgline, n, k);
        }
    } else {
        iput(p, "goto FASTB_%d;\n", k);
    }
    put(p, "CHECKB_%d: ;", k);
    if (!ok.empty()) put(p, " %s", cmpqkg_gloopdbgsync(ctx).c_str());
    cmpqkg_gloopvars(ctx, false);
    puts(p, "\n");
    flush(p);
}

extern "C" void cmpqkg_gblockend(GCMP *ctx, CMPSTMT *st) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    if (!x->blocklast || st != x->blocklast) return;
    CMPSTMT *first = x->blockfirst, *last = x->blocklast;
    x->blockfirst = x->blocklast = nullptr;
    const int k = x->blockcount++;
    const std::vector<CMPSYM *> vars = written(ctx, first, last);
    // The carried variables of a counted loop whose passes keep them finite
    // are tested outside the passes (CMPGSTEXT.loopfinite).
    const bool carriedfinite = x->loopfinite == k && cmpqkg_gloopfinite(ctx, first);
    x->outargreads = outargreads(ctx, first, last);
    const bool lazy = x->blocklazy;
    x->blocklazy = false;
    if (lazy) {
        cmpqkg_lazyclose(ctx);
        if (!framefree(ctx, first, last)) cmpqkg_gframe(ctx);
    } else {
        if (!x->loopcarried.empty()) {
            cmpqkg_gindent(p);
            cmpqkg_gloopvars(ctx, true);
            puts(p, "\n");
        }
        if (carriedfinite) carriedretest(ctx, k);
        iput(p, "goto ENDB_%d;\n", k);
        put(p, "FASTB_%d: ;\n", k);
    }
    iput(p, "{\n");
    p->line.indent += 3;
    if (anymath(ctx, first, last)) cmpqkg_gfastmathdecl(ctx);
    // One numbering of the block's symbols for its analyses (inputs,
    // locals, finitesinks): a long statement numbers 100,000 temporaries
    // once, not three times.  Made after the checked copy's unit is closed
    // and freed before the block is written, which need the most memory.
    std::optional<SymNumbers> numbers(std::in_place, 2 * opcount(first, last));
    SymNumbers &num = *numbers;
    std::vector<CMPSYM *> in = inputs(ctx, first, last, num);
    // The index of the loop around the block is one of the loop's finite
    // constants or a sum of them: not tested.
    if (x->loopindex) in.erase(std::remove(in.begin(), in.end(), x->loopindex), in.end());
    // The locals: constants, then the variables read before written.
    const Locals lo = locals(ctx, first, last, num);
    auto &names = x->fastnames;
    for (size_t i = 0; i < lo.consts.size(); i++) {
        // A constant the unit declares by name already is read there.
        if (cmpqkg_litnamed(p, lo.consts[i])) continue;
        iput(p, "static const double qkk_%zu = ", i);
        sym(ctx, lo.consts[i], 0);
        puts(p, ";\n");
        names[lo.consts[i]] = "qkk_" + std::to_string(i);
    }
    // The loop's own locals (the index, the carried variables) stand for
    // their variables here: neither loaded nor committed.
    std::unordered_map<const CMPSYM *, std::string> looplocal;
    if (x->loopindex) looplocal[x->loopindex] = x->loopindexname;
    for (size_t j = 0; j < x->loopcarried.size(); j++) looplocal[x->loopcarried[j]] = x->loopcarriednames[j];
    // The loop's one carried variable that the block writes (a running
    // sum), when there is exactly one: its place in loopcarried.
    size_t onewritten = x->loopcarried.size();
    if (std::count(x->loopcarriedwritten.begin(), x->loopcarriedwritten.end(), 1) == 1)
        onewritten = static_cast<size_t>(std::find(x->loopcarriedwritten.begin(), x->loopcarriedwritten.end(), 1) -
                                         x->loopcarriedwritten.begin());
    std::unordered_set<const CMPSYM *> kept;
    for (const auto &l : looplocal) kept.insert(l.first);
    const Runs runs = lo.all ? runsof(lo, kept) : Runs{};
    auto loaded = [&](size_t i) { return lo.load[i] && !lo.deronly[i]; };
    std::string carriedsave;  // the snapshot of the loop's one carried variable
    if (lo.all) {
        for (size_t n = 0; n < runs.members.size(); n++) {
            iput(p, "double qkr_%zu[%zu];\n", n, runs.members[n].size());
            copyrun(ctx, lo, runs, n, true, loaded);
        }
        for (size_t i = 0; i < lo.vars.size(); i++) {
            if (!loaded(i) || runs.run[i] >= 0) continue;
            // A carried variable is written in place: its snapshot gives
            // it back to a block that replays.
            const auto l = looplocal.find(lo.vars[i]);
            if (l != looplocal.end() && lo.vars[i] != x->loopindex && lo.stored[i]) {
                iput(p, "double qkcs_%zu = %s;\n", i, l->second.c_str());
                if (onewritten < x->loopcarried.size() && lo.vars[i] == x->loopcarried[onewritten])
                    carriedsave = "qkcs_" + std::to_string(i);
            }
            if (l != looplocal.end()) continue;
            iput(p, "double qkv_%zu = ", i);
            sym(ctx, lo.vars[i], 0);
            puts(p, ";\n");
        }
        for (size_t i = 0; i < lo.vars.size(); i++) {
            const auto l = looplocal.find(lo.vars[i]);
            names[lo.vars[i]] = l != looplocal.end() ? l->second
                                : runs.run[i] >= 0
                                    ? "qkr_" + std::to_string(runs.run[i]) + "[" + std::to_string(runs.at[i]) + "]"
                                    : "qkv_" + std::to_string(i);
        }
    }
    // The sum of the inputs is a NaN when one of them is missing (the test
    // reads it twice: the sum goes through a local).  A sum that
    // overflows raises a flag instead, and the test at the end replays.
    // A block that tests its values for finiteness at its end (finitesinks)
    // turns away an input that is not finite too.
    std::vector<CMPSYM *> sinks;
    const bool hasder = !derwritten(first, last, true).empty();
    const bool quiet = !hasder && quietblock(first, last);
    const bool finite = !(quiet && in.size() <= 1) && finitesinks(ctx, first, last, sinks, num);
    numbers.reset();
    if (carriedfinite)
        for (const CMPSYM *c : x->loopcarried) in.erase(std::remove(in.begin(), in.end(), c), in.end());
    if (!in.empty()) {
        putsum(ctx, p, "double qkin = ", in);
        const std::string test = finite ? notfinite("qkin") : "qkin != qkin";
        if (lazy) iput(p, "if ( %s ) goto CHECKB_%d;\n", test.c_str(), k);
        else iput(p, "if ( %s ) { qkcg_fp_clear(); goto CHECKB_%d; }\n", test.c_str(), k);
    }
    if (lo.all) {
        std::string decl;
        for (size_t i = 0; i < lo.vars.size(); i++)
            if (!loaded(i) && runs.run[i] < 0 && !kept.count(lo.vars[i]))
                decl += (decl.empty() ? "double qkv_" : ", qkv_") + std::to_string(i);
        if (!decl.empty()) iput(p, "%s;\n", decl.c_str());
    } else {
        // Without locals the variables are written in place: a snapshot
        // gives them back to a block that replays.
        for (size_t i = 0; i < vars.size(); i++) {
            iput(p, "double qkfs_%zu = ", i);
            sym(ctx, vars[i], 0);
            puts(p, ";\n");
        }
    }
    const std::vector<int64_t> nums = x->blocknums;
    if (p->profiling) iput(p, "CMPCLOCKTIME qkpt[%zu];\n", nums.size());
    if (hasder) iput(p, "double qkdv = 0.;\n");
    // The write list: each store's element and the value it held, and how
    // many stores have run; a block that replays puts them back, the last
    // first.
    // A last operation that stores a temporary's value (the usual
    // "a[i] = expression") stores it after the test instead: the value is
    // written nowhere else, and the write list need not hold the element.
    const CMPOP *lastop = last->firstop;
    while (lastop && lastop->next) lastop = lastop->next;
    const bool deferred = lastop && lastop->code == kElemStore && !p->profiling && !hasder &&
                          elemof(lastop).value->kind == 't';
    const std::string deferredat = deferred ? counteraddr(x, elemof(lastop)) : std::string();
    if (deferred && deferredat.empty()) iput(p, "double *qkwl;\n");
    const int stores = storecount(first, last) - (deferred ? 1 : 0);
    if (stores) {
        iput(p, "double *qkwp[%d], qkwo[%d];\n", stores, stores);
        iput(p, "int qkwn = 0;\n");
    }
    int store = 0;
    flush(p);
    std::vector<std::pair<CMPSTMT *, int64_t>> marked;
    size_t si = 0;  // the statement's place in the block
    CMPSTMT *const savestmt = p->gs.curstmt;
    CMPOP *const saveop = p->gs.curop, *const saveprev = p->gs.prevop;
    const int savemode = p->gs.excmode;
    p->gs.excmode = 0;
    x->infastblock = true;
    x->blockfinite = finite;
    const Branches branches = branchesof(first, last);
    // The counted loop's one block, one statement keeping a running sum in
    // the loop's one carried variable, tested alone at the end: several
    // passes at once when the fold finds the statement's shape
    // (CMPGFOLD::Pair).  A pass that fails in any gives the sum back from
    // before the first and runs the first's checked copy; the last passes
    // that make no whole group, and a pass after a stop was asked, run
    // alone.
    CMPGFOLD::Pair pair;
    const bool pairable = carriedfinite && !x->loopcounter.empty() && first == last && lo.all && !stores && !deferred &&
                          !hasder && !p->profiling && (!ctx->cs->dbgon || !x->loopdbgok.empty()) && finite &&
                          !quiet && sinks.size() == 1 &&
                          onewritten < x->loopcarried.size() && sinks[0] == x->loopcarried[onewritten] &&
                          !carriedsave.empty();
    if (pairable) {
        const char *c = x->loopcounter.c_str(), *sum = x->loopcarriednames[onewritten].c_str();
        const long step = x->loopstep, ahead = step * (CMPGFOLD::Pair::kPasses - 1);
        char buf[512];
        // Under the debugger the passes of a group come out of the
        // filter's count (CMPGSTEXT.loopdbgok).
        const std::string dbgcount = x->loopdbgok.empty() ? std::string() : x->loopdbgok;
        const int more = CMPGFOLD::Pair::kPasses - 1;
        std::snprintf(buf, sizeof buf, "if ( %s %s %ld %s %ld && !QKSTOPPED%s%s%s ) {\n", c, step < 0 ? "-" : "+",
                      step < 0 ? -ahead : ahead, step < 0 ? ">=" : "<=", x->loopstop, dbgcount.empty() ? "" : " && ",
                      dbgcount.c_str(), dbgcount.empty() ? "" : (" > " + std::to_string(more)).c_str());
        pair.head = buf;
        pair.tail = "if ( " + notfinite(sum) + " ) { " + sum + " = " + carriedsave + ";" +
                    (lazy ? "" : " qkcg_fp_clear();") + " goto CHECKB_" + std::to_string(k) + "; }\n" + c +
                    " += " + std::to_string(ahead) + ";" +
                    (dbgcount.empty() ? std::string() : " " + dbgcount + " -= " + std::to_string(more) + ";") +
                    "\n} else {\n";
        pair.carried = x->loopcarriednames[onewritten];
        pair.counter = x->loopcounter;
        pair.step = step;
    }
    // The values read after the block's statements (the end test's, the
    // deferred store's): a temporary among them is named as the statement
    // that gave it its value named it, which only the fold knows.
    std::unordered_map<const CMPSYM *, std::string> tempnames;
    {
        CMPGFOLD fold(ctx, first, last, lo.all);
        // An IF's test and the braces of its branches: pieces of their own,
        // which no fold crosses.
        auto brace = [&](const char *text) {
            puts(p, text);
            fold.piece(nullptr);
            fold.region();
        };
        for (CMPSTMT *s = first; !failed(ctx); s = s->next) {
            p->gs.curstmt = s;
            fold.statement(s);
            bool guarded = false;
            if (s->kind == kIf) {
                iput(p, "if ( ");
                cmpqkg_gcond(ctx, s->firstop, 1);
                brace(" ) {\n");
                p->line.indent += 3;
            } else if (s->kind == kElse) {
                p->line.indent -= 3;
                cmpqkg_gindent(p);
                brace("} else {\n");
                p->line.indent += 3;
            }
            for (CMPOP *op = s->kind == kIf ? nullptr : s->firstop; op && !failed(ctx); op = op->next) {
                if (derguard(op)) {
                    if (!guarded) {
                        iput(p, "if ( _der_ ) {\n");
                        p->line.indent += 3;
                        guarded = true;
                        fold.piece(nullptr);
                        fold.region();
                    }
                    continue;
                }
                p->gs.curop = op;
                p->gs.prevop = nullptr;
                if (op->code == kElemRead) fastelement(ctx, op, k, 0);
                else if (op->code == kElemStore) fastelement(ctx, op, k, deferred && op == lastop ? -1 : store++);
                else gen_result(op, ctx, p);
                fold.piece(op);
            }
            if (guarded) {
                const std::vector<CMPSYM *> der = derwritten(s, s);
                if (!der.empty()) {
                    putsum(ctx, p, "qkdv += ", der);
                }
                p->line.indent -= 3;
                iput(p, "}\n");
            }
            if (si < nums.size() && cmpqkg_gprofmark(ctx, s, static_cast<int>(marked.size())))
                marked.emplace_back(s, nums[si]);
            fold.piece(nullptr);
            for (int n = branches.closes(s); n > 0; n--) {
                p->line.indent -= 3;
                cmpqkg_gindent(p);
                brace("}\n");
            }
            si++;
            if (s == last) break;
        }
        for (const CMPSYM *v : sinks) fold.readafter(v);
        if (deferred) fold.readafter(elemof(lastop).value);
        if (!failed(ctx)) fold.finish(pairable ? &pair : nullptr);
        auto keepname = [&](const CMPSYM *v) {
            if (const auto n = fold.lastname(v)) tempnames.emplace(v, std::string(*n));
        };
        for (const CMPSYM *v : sinks) keepname(v);
        if (deferred) keepname(elemof(lastop).value);
    }
    auto value = [&](CMPSYM *v) {
        const auto n = tempnames.find(v);
        if (n != tempnames.end()) puts(p, n->second.c_str());
        else sym(ctx, v, 0);
    };
    p->gs.curstmt = savestmt;
    p->gs.curop = saveop;
    p->gs.prevop = saveprev;
    p->gs.excmode = savemode;
    x->infastblock = false;
    x->blockfinite = false;
    x->inlinedcalls.clear();
    if (failed(ctx)) {
        names.clear();
        x->blockcalls = false;
        x->outargreads.clear();
        return;
    }
    // A block of moves and element reads and stores alone, with at most
    // one input (the sum of two may overflow), raises none of the
    // conditions (its ordered comparisons, of subscripts, are made once the
    // subscript is known a number), as its checked statements read none:
    // its failure path is reached only from a subscript out of range, and
    // the flags are not read.
    if (finite && (quiet || sinks.empty())) {
        iput(p, "if ( 0 ) {\n");
    } else if (finite && sinks.size() == 1 && !(sinks[0] == x->loopindex && !x->loopcounter.empty())) {
        // (A counted loop's index is its counter converted, no object whose
        // bits can be read in place: it takes the form below.)
        iput(p, "if ( ");
        puts(p, kNotFiniteOpen);
        value(sinks[0]);
        puts(p, kNotFiniteClose);
        puts(p, " ) {\n");
    } else if (finite) {
        iput(p, "double qkfin = ");
        for (size_t i = 0; i < sinks.size(); i++) {
            if (i) puts(p, " + ");
            value(sinks[i]);
        }
        puts(p, ";\n");
        iput(p, "if ( %s ) {\n", notfinite("qkfin").c_str());
    } else if (hasder || in.size() > 1 || !quietblock(first, last)) {
        iput(p, hasder ? "if ( FP_RAISED() || qkdv != qkdv ) {\n" : "if ( FP_RAISED() ) {\n");
    } else {
        iput(p, "if ( 0 ) {\n");
    }
    // A fast twin that gave up comes here too (cmpgfastfn.cpp).
    if (x->blockcalls) put(p, "QKFAILB_%d: ;\n", k);
    // A call framefree did not foresee: the entry sets its frame in its
    // prologue after all.
    if (x->blockcalls && p->framelate == kFrameDue) p->framelate = kFrameInPrologue;
    x->blockcalls = false;
    x->outargreads.clear();
    p->line.indent += 3;
    names.clear();
    if (!lo.all) {
        for (size_t i = 0; i < vars.size(); i++) {
            cmpqkg_gindent(p);
            sym(ctx, vars[i], 0);
            put(p, " = qkfs_%zu;\n", i);
        }
    }
    if (stores) iput(p, "while ( qkwn > 0 ) { qkwn--; *qkwp[qkwn] = qkwo[qkwn]; }\n");
    if (lo.all)
        for (size_t i = 0; i < lo.vars.size(); i++) {
            const auto l = looplocal.find(lo.vars[i]);
            if (l != looplocal.end() && lo.vars[i] != x->loopindex && loaded(i) && lo.stored[i])
                iput(p, "%s = qkcs_%zu;\n", l->second.c_str(), i);
        }
    if (!lazy) iput(p, "qkcg_fp_clear();\n");
    iput(p, "goto CHECKB_%d;\n", k);
    p->line.indent -= 3;
    iput(p, "}\n");
    if (pair.made) iput(p, "}\n");
    if (lo.all) {
        auto commit = [&](bool der) {
            auto pick = [&](size_t i) { return lo.stored[i] && lo.deronly[i] == der && !kept.count(lo.vars[i]); };
            for (size_t n = 0; n < runs.members.size(); n++) copyrun(ctx, lo, runs, n, false, pick);
            for (size_t i = 0; i < lo.vars.size(); i++) {
                if (!pick(i) || runs.run[i] >= 0) continue;
                cmpqkg_gindent(p);
                sym(ctx, lo.vars[i], 0);
                put(p, " = qkv_%zu;\n", i);
            }
        };
        commit(false);
        if (std::find(lo.deronly.begin(), lo.deronly.end(), true) != lo.deronly.end()) {
            iput(p, "if ( _der_ ) {\n");
            p->line.indent += 3;
            commit(true);
            p->line.indent -= 3;
            iput(p, "}\n");
        }
    }
    if (deferred) {
        if (deferredat.empty()) iput(p, "*qkwl = ");
        else iput(p, "*(%s) = ", deferredat.c_str());
        value(elemof(lastop).value);
        puts(p, ";\n");
    }
    cmpqkg_gprofblock(ctx, marked, last);
    // Ahead of the entry's frame (cmpentryframe.h) the number is never read:
    // the frame is not the thread's, and whatever runs after sets its own.
    // The body of a loop with its index in a local leaves the number to the
    // loop's end (CMPGSTEXT.loopstnum).
    if (p->framelate != kFrameDue) {
        if (x->loopindex && !p->profiling) x->loopstnum = x->blockstnum;
        else iput(p, "stack_trace.stnum = %i;\n", static_cast<int>(x->blockstnum));
    }
    p->line.indent -= 3;
    iput(p, "}\n");
    if (lazy) {
        // The checked copy runs from the entry's one CMPCHKB call, which
        // returns here (cmpqkg_lazydispatch).
        iput(p, "goto ENDB_%d;\n", k);
        put(p, "CHECKB_%d:", k);
        cmpqkg_gloopvars(ctx, false);
        put(p, " qkchkb = %d; goto QKCHKB;\n", k);
        if (!x->loopcarried.empty()) {
            cmpqkg_lazyreturn(ctx, k);
            put(p, "RETB_%d:", k);
            cmpqkg_gloopvars(ctx, true);
            puts(p, "\n");
            if (carriedfinite) carriedretest(ctx, k);
        }
    }
    put(p, "ENDB_%d: ;\n\n", k);
    flush(p);
}
