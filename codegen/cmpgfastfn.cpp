// Fast twins of user FUNCTIONs: calls inside fast blocks (cmpgblock.cpp).
//
// A FUNCTION or SUBROUTINE whose body only does what a fast block does -
// numeric arithmetic (+ - * /, negation, assignment), comparisons, IF/ELSE,
// DO groups, DO loops that the checked code runs as C loops (DO i = a TO b
// with a constant BY, WHILE, UNTIL; LEAVE and CONTINUE), RETURN, reads of
// elements of its array parameters, and calls
// (CALLs) of FUNCTIONs (SUBROUTINEs) that have a twin themselves, itself
// included - gets a second C function besides its checked one:
//
//     static double _qkf_<id>(double qka_1, ..., int qkd);
//
// (an array parameter comes as its elements and the descriptor of its
// bounds, `double *qke_<i>, matrixptr qkx_<i>`, which the twin only reads;
// a SUBROUTINE's twin returns 0; an OUTARGS parameter comes as the
// address of the caller's variable, `double *qkp_<i>`, copied into a local
// at entry and back at each return, as the checked call copies in and out;
// a twin that gives up writes nothing back, and whatever it wrote into a
// calling twin's locals or a block's locals is dropped with them), which
// computes the same values with the same operations in the same order
// and has no effect beyond its result and the floating-point conditions it
// raises: no report, no tally, no statement number, no trace.  A fast block
// calls the twin where the checked copy calls the function; the twin
// returns a NaN (the missing value) for anything the checked function would
// report or would have to look at more closely, and the block then replays
// its checked copy, which calls the checked function and does what it
// always did.  The conditions are sticky and nothing in a twin reads or
// clears them: an overflow, a division by zero or an invalid operation
// anywhere in a twin's calls is seen by the block's one read at its end.
//
// What sends a twin back (a NaN result) and why it is enough:
//  - an argument that is missing or not finite (tested at entry): every
//    value the body computes from finite arguments by + - * and negation
//    that is finite had finite operands, so an intermediate that went wrong
//    (an overflow, a division by zero, an invalid operation, each giving an
//    infinity or a NaN) stays visible in what it flows into;
//  - a division whose divisor is not finite (x / inf is a finite 0: the
//    one way an infinity can vanish);
//  - a comparison or an IF value whose operand is not finite, so that a
//    value gone wrong never decides a branch: the twin takes exactly the
//    branches the checked function takes until it returns or gives up, and
//    so ends whenever the checked function ends;
//  - a local variable read while missing (the checked code reports the
//    operation on a missing value), a called twin that gave up (tested right
//    after the call), control that reaches the end without a RETURN, or a
//    RETURN of a missing result;
//  - calls nested deeper than kDepth (a recursion the checked function
//    might not survive either is left to it, on its own stack).
//  - a loop's start or computed TO that is not finite (the checked code
//    reports a missing one), an index the loop's body writes that is not
//    finite at the loop's test, and a stop request at the end of a pass
//    (in a loop over an array parameter's own extent with no loop inside,
//    at the end of each run of kRun passes: such a run is short).
//    With the rules above, a twin's loop takes the passes the checked
//    loop takes, so it never runs on where the checked one ends (an error
//    never ends a run), and needs no count of passes of its own.
//  - an OUTARGS parameter read while missing (it may come missing: the
//    checked function reports the read); a statement that calls a function
//    with OUTARGS tests its other operands first, as the checked statement
//    does before any of its operations runs;
//  - an element read whose subscript is missing or out of the bounds (the
//    checked code reports it), or whose element is missing (a value the
//    twin's locals never hold; in a body that carries everything into its
//    result, finitebody, the result is then missing and the caller gives
//    up; in a loop over an extent whose statements carry it into a sum,
//    foldmissing, the sum is then missing at the loop's end, where the
//    twin gives up, or, in a finitebody, returns it), or that lies past
//    the matrix handed over
//    (a third or later declared extent wider than the array's: no call
//    checks those, and what the checked code reads there is none of the
//    caller's);
//  - a matrix passed on from a parameter declared with "*" (or a dynamic
//    one) to a parameter declared with larger extents: the checked call
//    refuses it with an error.
// A value gone wrong that flows into nothing that decides anything is
// harmless: its operation raised a condition, and the block replays.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/cmpfuncrec.h"
#include "codegen/cmpgfunc.h"
#include "codegen/cmpgstmt.h"
#include "codegen/cmpoplists.h"
#include "front/cmpcust.h"

using namespace cmpg;

namespace {

// How deep twins call each other before the block gives the calls to the
// checked functions.
constexpr int kDepth = 10000;

// The most elements of an array over variables lying apart that a call
// from a block copies for a twin.
constexpr uint64_t kCopied = 64;

// The most C arguments a twin takes (an array parameter takes two, the
// depth one).  A call passes them all at once, and the C compiler keeps
// each of them on its value stack of 256 entries until the call: a
// function with more parameters is left to its checked code, whose calls
// pass the arguments in their parameter block.
constexpr int kTwinArgs = 64;

// The passes of a loop over an array's extent between two reads of the
// stop request.
constexpr int kRun = 1024;

// The passes of such a loop that one assignment runs (unroll).
constexpr int kUnroll = 4;

constexpr int kAssign = 1, kNegate = 24, kMul = 30, kDiv = 31, kAdd = 32, kSub = 33, kElemRead = 298;
bool compare(int code) { return code >= 36 && code <= 41; }
// DIM, DIMn, HBOUND, HBOUNDn, LBOUND and LBOUNDn.
constexpr int kBoundFirst = 303, kBoundLast = 323;
bool boundop(int code) { return code >= kBoundFirst && code <= kBoundLast; }

bool usertarget(const CMPFUNC *f) {
    return f && (f->flags1 & CMPFN_F1_DEFINED) && (f->flags1 & CMPFN_F1_REFERENCED) && f->body &&
           !(f->flags2 & (CMPFN_F2_EXTERNC | CMPFN_F2_INSTALLED | CMPFN_F2_VARARGS)) &&
           !(f->flags1 & CMPFN_F1_DELETE);
}

// A SUBROUTINE: no result, called by CALL statements only.
bool subroutine(const CMPFUNC *f) { return (f->flags1 & CMPFN_F1_NORETURN) || !f->result; }

bool isparam(const CMPFUNC *f, const CMPSYM *s) {
    for (int64_t i = 0; i < f->params.count; i++)
        if (f->params.items[i] == s) return true;
    return false;
}

// Parameter i (from 1) of f is OUTARGS: the caller's variable takes its
// value once the call returns.
bool outparam(const CMPFUNC *f, int i) {
    const auto *d = i >= 1 && i <= f->params.count ? static_cast<const CMPSYM *>(f->params.items[i - 1]) : nullptr;
    return d && (d->flag3 & SYM_F3_OUTARGS);
}

bool anyout(const CMPFUNC *f) {
    for (int i = 1; i <= f->params.count; i++)
        if (outparam(f, i)) return true;
    return false;
}

// An array parameter: the call hands over a matrix, whose elements the
// twin reads (`double *qke_<i>`) with the bounds and multipliers its
// descriptor brings where the body's checked code takes them from there
// (`matrixptr qkx_<i>`).  The twin never writes it.
bool arraysym(const CMPSYM *s) { return s && s->kind == 'm'; }

bool arrayparam(const CMPFUNC *f, int i) {
    return i >= 1 && i <= f->params.count && arraysym(static_cast<const CMPSYM *>(f->params.items[i - 1]));
}

bool anyarray(const CMPFUNC *f) {
    for (int i = 1; i <= f->params.count; i++)
        if (arrayparam(f, i)) return true;
    return false;
}

// The bounds of an array parameter come with the call's matrix (declared
// with "*" or dynamic); otherwise they are the declared ones.
bool rtbounds(const CMPSYM *arr) {
    const auto *m = static_cast<const CMPMAT *>(arr->value);
    return cmpmat_rtextents(m);
}

// The C test that the matrix x, handed on as argument a to parameter i of
// g, is smaller than the extents the parameter declares: the checked call
// refuses such a matrix with an error, so a twin or a block gives up on it.
// Empty when a's own declared extents already hold g's (the compiler
// checked them), as they do for every array but a parameter declared with
// "*" or a dynamic one.
std::string toosmall(const CMPFUNC *g, int i, const CMPSYM *a, const std::string &x) {
    const auto *d = static_cast<const CMPSYM *>(g->params.items[i - 1]);
    const auto *dm = static_cast<const CMPMAT *>(d->value);
    const auto *am = a->kind == 'm' ? static_cast<const CMPMAT *>(a->value) : nullptr;
    if (!dm || a->kind == 'a') return "";
    const bool dynamic = !am || am->type == 'd' || am->type == 'x';
    std::string c;
    for (int k = 0; k < dm->ndim && k < 6; k++) {
        const uint8_t star = static_cast<uint8_t>(0x80 >> k);
        if ((dm->starmask & star) || dm->dim[k] == 0) continue;
        if (!dynamic && !(am->starmask & star) && am->ndim > k && am->dim[k] > 0) continue;
        const std::string bound = std::to_string(static_cast<unsigned long long>(dm->dim[k]));
        const std::string dim = "(long)" + x + "->dim[" + std::to_string(k) + "]";
        c += (c.empty() ? "" : " || ") +
             (k == 0 ? dim + " < " + bound : x + "->ndim < " + std::to_string(k + 1) + " || " + dim + " < " + bound);
    }
    return c;
}

// The parameter of f a twin takes as an array: numeric, not OUTARGS, a
// matrix other than a symmetric one (its packed addressing stays in the
// checked code).
bool twinarray(const CMPFUNC *f, const CMPSYM *s) {
    const auto *m = s ? static_cast<const CMPMAT *>(s->value) : nullptr;
    return arraysym(s) && isparam(f, s) && s->type == 'n' && !(s->flag3 & SYM_F3_OUTARGS) &&
           m && m->type != 's' && m->type != 'x' && m->ndim >= 1 && m->ndim <= 6;
}

// An OUTARGS argument a twin can write back: a numeric variable (the
// caller's own, or a local of the calling twin), not a temporary or a
// constant (the checked call goes through the run time then), nor the
// variable the call's result goes to (the checked call stores the result
// first and the OUTARGS value over it; the twin's caller would store them
// the other way round).
bool outvar(const CMPOP *op, int i) {
    const CMPSYM *a = op->slot[i];
    return a && a != op->slot[0] && a->kind == 'v' && a->type == 'n' && !ismember(a) &&
           !(a->flag6 & (SYM_F6_ALIAS | SYM_F6_SYSTEM)) && !(a->flag5 & SYM_F5_INDIRECT) && a->maxlag == 0;
}

// A numeric scalar the twin can hold in a C local: a parameter, a local
// variable starting missing, the result, a temporary, or a finite constant.
bool plainsym(const CMPFUNC *f, const CMPSYM *s) {
    if (!s || s->type != 'n' || ismember(s)) return false;
    if (s->kind == 'l') {
        double v = 0;
        return isnumlit(s, &v) && std::isfinite(v);
    }
    if (s->kind == 't') return true;
    if (s->kind != 'v') return false;
    if ((s->flag6 & (SYM_F6_ALIAS | SYM_F6_SYSTEM)) || (s->flag5 & SYM_F5_INDIRECT) || s->maxlag != 0 ||
        ((s->flag3 & SYM_F3_OUTARGS) && !isparam(f, s)))
        return false;
    return isparam(f, s) || s->ninit == 0;
}

// The operations of a twin, their operands aside; calls name the functions
// they call (`calls`).  A SUBROUTINE is called only as a CALL statement's
// last operation (`callstmt`).
bool plainop(GCMP *ctx, const CMPFUNC *f, const CMPOP *op, std::vector<CMPFUNC *> &calls, bool callstmt = false) {
    if (op->flags & (0x10 | OP_F_DERCODE)) return false;
    int n = 0;
    std::vector<bool> arrays(static_cast<size_t>(op->nargs) + 1, false);  // operands that are array parameters
    if (op->code < 0) {
        CMPFUNC *g = cmpfun_byid(ctx, -op->code);
        if (!usertarget(g) || g->params.count != op->nargs || subroutine(g) != callstmt) return false;
        if (!callstmt && islit(op->slot[0])) return false;
        for (int i = 1; i <= op->nargs; i++) {
            if (outparam(g, i) && !outvar(op, i)) return false;
            // An array goes on as the call's matrix: one of f's own.
            if (arrayparam(g, i) != arraysym(op->slot[i])) return false;
            if (arrayparam(g, i) && !twinarray(f, op->slot[i])) return false;
            arrays[i] = arrayparam(g, i);
        }
        calls.push_back(g);
        n = op->nargs;
    } else if (op->code == kElemRead) {
        // An element of an array parameter at plain subscripts, one over
        // all the elements or one per dimension (any number where the
        // call's matrix brings the bounds).
        const CMPSYM *arr = op->nargs >= 2 ? op->slot[1] : nullptr;
        if (op->nargs > 7 || (op->flags & 0x30) || !twinarray(f, arr)) return false;
        const int nsubs = op->nargs - 1;
        if (!rtbounds(arr) && nsubs != 1 && nsubs != static_cast<const CMPMAT *>(arr->value)->ndim) return false;
        arrays[1] = true;
        n = op->nargs;
    } else if (boundop(op->code)) {
        // An extent of an array parameter: known here, or read from the
        // descriptor the call brings in a dimension named by a constant.
        long v = 0;
        int d = 0;
        if (op->nargs < 1 || op->nargs > 2 || !twinarray(f, op->slot[1]) || (!cmpqkg_dimknown(op, &v, &d) && d < 1))
            return false;
        arrays[1] = true;
        n = op->nargs;
    } else if (op->code == kAssign || op->code == kNegate) {
        n = 1;
    } else if (op->code == kMul || op->code == kDiv || op->code == kAdd || op->code == kSub || compare(op->code)) {
        n = 2;
        // Two constants: the C compiler would fold the operation, and raise
        // nothing at run time.
        if (op->nargs == 2 && islit(op->slot[1]) && islit(op->slot[2])) return false;
    } else {
        return false;
    }
    if (op->nargs != n) return false;
    for (int i = callstmt ? 1 : 0; i <= n; i++)
        if ((i == 0 || !arrays[i]) && (!plainsym(f, op->slot[i]) || (i == 0 && op->slot[0]->kind == 'l')))
            return false;
    return true;
}

// The control record of a DO loop (a DO group has none).
const CMPDOREC *loopof(const CMPSTMT *st) {
    return st && st->kind == 3 ? static_cast<const CMPDOREC *>(st->dorecs) : nullptr;
}

// The loop a LEAVE or CONTINUE belongs to: the innermost DO loop or SELECT
// open before it (as the checked code finds it); null when there is none
// or it is a SELECT.
const CMPSTMT *leaveloop(const CMPSTMT *st) {
    for (const CMPSTMT *s = st->prev; s; s = s->prev) {
        if (s->kind == 10 && s->control) {
            s = s->control;  // pass over the closed block
            continue;
        }
        if (s->kind == 15) return nullptr;
        if (loopof(s)) return s;
    }
    return nullptr;
}

// A loop a twin writes: DO WHILE, DO UNTIL (either or both), or one
// iteration `DO i = a TO b [BY c]` with a constant step (what the checked
// code writes as a C for loop; a list of values, or a computed BY, goes
// through the run-time DO routine and keeps its function from a twin),
// its control values plain operations on plain values.  A call of a
// function with OUTARGS parameters in them tests its operands first in the
// checked code: not in a twin's loop control.
bool plainloop(GCMP *ctx, const CMPFUNC *f, const CMPSTMT *st, std::vector<CMPFUNC *> &calls) {
    const CMPDOREC *d = loopof(st);
    if (st->firstop || use_installdo(d)) return false;
    if (const CMPDOITER *it = d->iters) {
        const CMPSYM *v = d->index ? d->index : st->target;
        double by = 1;
        if (!v || v->kind != 'v' || !plainsym(f, v) || !plainsym(f, it->start) || !plainsym(f, it->to)) return false;
        if (it->by && (!isnumlit(it->by, &by) || !std::isfinite(by) || by == 0)) return false;
    }
    if ((d->whilesym && !d->whileops && !plainsym(f, d->whilesym)) ||
        (d->untilsym && !d->untilops && !plainsym(f, d->untilsym)))
        return false;
    return cmpqkg_eachoplist(st, [&](CMPOP *ops) {
               for (CMPOP *op = ops; op; op = op->next) {
                   const CMPFUNC *g = op->code < 0 ? cmpfun_byid(ctx, -op->code) : nullptr;
                   if ((g && anyout(g)) || !plainop(ctx, f, op, calls)) return 1;
               }
               return 0;
           }) == 0;
}

bool plainstmt(GCMP *ctx, const CMPFUNC *f, CMPSTMT *st, std::vector<CMPFUNC *> &calls) {
    if (st->label.length > 0 || st->clabel.length > 0) return false;
    switch (st->kind) {
    case 65: case 101: case 14: case 8: case 9: return true;
    case 10: return st->control && st->control->kind == 3;
    case 3: return st->dorecs ? plainloop(ctx, f, st, calls) : !st->firstop;
    case 18: case 19: return leaveloop(st) != nullptr;
    case 1: case 2: case 4: break;
    default: return false;
    }
    if (st->kind == 2 && !st->firstop) {
        CMPSYM *v = CMPSTMT_VALUE(st);
        return v && plainsym(f, v);
    }
    if (!st->firstop) return false;
    for (CMPOP *op = st->firstop; op; op = op->next)
        if (!plainop(ctx, f, op, calls, st->kind == 4 && !op->next)) return false;
    return true;
}

// The body of a candidate, and the functions it calls; false when some
// statement is not one a twin writes.
bool candidate(GCMP *ctx, CMPFUNC *f, std::vector<CMPFUNC *> &calls) {
    if (!usertarget(f) || f->objtype || f->nders > 0) return false;
    if (!subroutine(f) && (!f->result || f->result->type != 'n')) return false;
    int cargs = 1;
    for (int64_t i = 0; i < f->params.count; i++) {
        const auto *s = static_cast<const CMPSYM *>(f->params.items[i]);
        if (!s || s->type != 'n' || (s->kind != 'v' && !twinarray(f, s))) return false;
        cargs += s->kind == 'v' ? 1 : 2;
        if (cargs > kTwinArgs) return false;
    }

    CMPSTATE *b = f->body;
    if (!b->sthead || b->nstlists != 1) return false;
    for (CMPSTMT *st = b->sthead[0]; st; st = st->next)
        if (!plainstmt(ctx, f, st, calls)) return false;
    return true;
}

// The statement after st, comments aside.
CMPSTMT *after(CMPSTMT *st) {
    CMPSTMT *s = st ? st->next : nullptr;
    while (s && s->kind == 101) s = s->next;
    return s;
}

// A value a FUNCTION's entry knows finite: a constant or a parameter (its
// twin tests every argument before anything runs).
bool entryfinite(const CMPFUNC *f, const CMPSYM *s) { return s->kind == 'l' || isparam(f, s); }

// The leading `IF a < b THEN RETURN(e);` of a FUNCTION twin, its base case
// most often: a comparison of parameters and constants, then a RETURN of
// + - * / and negation of parameters and constants (a divisor a parameter
// or a constant), no ELSE.  A twin calling a function with one writes the
// test and the value at the call (`lead`) and calls the function's rest
// (`_qkf_<id>_r`) only when the test is false: the calls that end at once
// (half of a binary recursion's) cost no call.  The test decides nothing
// but which of two equal ways the value comes: the rest would take the
// same branch first.
bool leading(const CMPFUNC *f, CMPSTMT **ifst, CMPSTMT **retst) {
    if (!f || !f->body || !f->body->sthead || subroutine(f) || anyout(f) || anyarray(f)) return false;
    CMPSTMT *a = f->body->sthead[0];
    while (a && (a->kind == 101 || a->kind == 65)) a = a->next;  // comments, the FUNCTION statement
    CMPSTMT *b = after(a);
    if (!a || !b || a->kind != 2 || b->kind != 1 || !(b->flags4 & CMPST_F4_RETURN)) return false;
    if (b->next && (b->next->structflags & CMPST_SF_FOLLOWER)) return false;
    if (CMPSTMT *c = after(b); c && c->kind == 9) return false;
    const CMPOP *t = a->firstop;
    if (!t || t->next || t->nargs != 2 || !compare(t->code) || t->code == 38 || t->code == 39) return false;
    if (!entryfinite(f, t->slot[1]) || !entryfinite(f, t->slot[2])) return false;
    std::unordered_set<const CMPSYM *> made;
    for (const CMPOP *o = b->firstop; o; o = o->next) {
        const int n = o->code == kAssign || o->code == kNegate ? 1 : 2;
        if (o->code != kAssign && o->code != kNegate && o->code != kMul && o->code != kDiv && o->code != kAdd &&
            o->code != kSub)
            return false;
        if (o->nargs != n) return false;
        for (int i = 1; i <= n; i++)
            if (!entryfinite(f, o->slot[i]) && !made.count(o->slot[i])) return false;
        if (o->code == kDiv && !entryfinite(f, o->slot[2])) return false;
        const bool last = !o->next;
        if (last ? o->slot[0] != f->result : o->slot[0]->kind != 't') return false;
        made.insert(o->slot[0]);
    }
    *ifst = a;
    *retst = b;
    return b->firstop != nullptr;
}

bool leading(const CMPFUNC *f) {
    CMPSTMT *a = nullptr, *b = nullptr;
    return leading(f, &a, &b);
}

// Whether st is a RETURN of a value that ends the body: one statement of
// its own, nothing after it but END statements.
bool lastreturn(CMPSTMT *st) {
    if (!st || st->kind != 1 || !(st->flags4 & CMPST_F4_RETURN) || !st->firstop) return false;
    if (st->next && (st->next->structflags & CMPST_SF_FOLLOWER)) return false;
    for (CMPSTMT *e = after(st); e; e = after(e))
        if (e->kind != 14) return false;
    return true;
}

// The operands of a move, a negation or + - * /; 0 for any other operation.
int arithargs(int code) {
    if (code == kAssign || code == kNegate) return 1;
    return code == kMul || code == kDiv || code == kAdd || code == kSub ? 2 : 0;
}

// The rest of a FUNCTION with a leading test when it is one RETURN of
// + - * and negation of parameters, constants and calls of FUNCTIONs with
// twins and no OUTARGS (a divisor a parameter or a constant), every call's
// value part of the result, at most four calls: a call can write it whole.
CMPSTMT *purerest(GCMP *ctx, const CMPFUNC *f) {
    CMPSTMT *a = nullptr, *b = nullptr;
    if (!leading(f, &a, &b)) return nullptr;
    CMPSTMT *st = after(b);
    if (!lastreturn(st)) return nullptr;
    std::unordered_map<const CMPSYM *, int> made;  // temporaries, and how often they are read
    int calls = 0;
    for (const CMPOP *o = st->firstop; o; o = o->next) {
        int n = 2;
        if (o->code < 0) {
            const CMPFUNC *g = cmpfun_byid(ctx, -o->code);
            if (!g || !(g->flags3 & CMPFN_F3_FASTTWIN) || subroutine(g) || anyout(g) || anyarray(g) || ++calls > 4)
                return nullptr;
            n = o->nargs;
        } else if ((n = arithargs(o->code)) == 0) {
            return nullptr;
        }
        if (o->nargs != n) return nullptr;
        for (int i = 1; i <= n; i++) {
            auto it = made.find(o->slot[i]);
            if (it != made.end()) it->second++;
            else if (!entryfinite(f, o->slot[i])) return nullptr;
        }
        if (o->code == kDiv && !entryfinite(f, o->slot[2])) return nullptr;
        if (o->next ? o->slot[0]->kind != 't' || made.count(o->slot[0]) : o->slot[0] != f->result) return nullptr;
        if (o->next) made[o->slot[0]] = 0;
    }
    for (const auto &[s, reads] : made)
        if (reads != 1) return nullptr;
    return st;
}

// The array or matrix whose extent bounds the loop st: `DO i = a TO
// DIM(x[, k]) [BY c]`, a and c integer constants, a >= 1 and c >= 1 (not so
// large that the fuzz added to the bound reaches the next integer).  Where
// the body leaves the index alone, each pass's index is then an exact
// integer from a to that extent.  *dim is the extent DIM names, *v its value
// where the generator knows it (else -1).  Null for any other loop.
CMPSYM *extentbound(const CMPSTMT *st, int *dim, long *v) {
    const CMPDOITER *it = loopof(st)->iters;
    const CMPOP *last = it ? it->toops : nullptr;
    if (!last || it->startops) return nullptr;
    while (last->next) last = last->next;
    double a = 0, step = 1;
    if (!isnumlit(it->start, &a) || !(a >= 1. && a <= 2147483647. && a == std::floor(a))) return nullptr;
    if (it->by && !isnumlit(it->by, &step)) return nullptr;
    if (!(step >= 1. && step <= 1048576. && step == std::floor(step))) return nullptr;
    *dim = 0;
    *v = 0;
    if (!boundop(last->code) || last->nargs < 1) return nullptr;
    if (!cmpqkg_dimknown(last, v, dim)) *v = -1;
    return last->slot[1];
}

// The array whose first extent bounds the loop st (extentbound): its index
// is a subscript of x that needs no test.
const CMPSYM *extentloop(const CMPSTMT *st) {
    int dim = 0;
    long v = 0;
    const CMPSYM *x = extentbound(st, &dim, &v);
    if (!x || dim != 1) return nullptr;
    // Where the subscript is tested against the declared size rather
    // than the call's descriptor, DIM must be the declared extent.
    if (rtbounds(x)) return x;
    const auto *m = static_cast<const CMPMAT *>(x->value);
    return v >= 0 && static_cast<unsigned long long>(v) <= m->n ? x : nullptr;
}

// The matrix parameter whose k-th extent (k set) bounds the loop st
// (extentbound): its index is a subscript of x in place k (of as many as x
// has extents) that needs no test.
const CMPSYM *extentloopk(const CMPSTMT *st, int *k) {
    long v = 0;
    const CMPSYM *x = extentbound(st, k, &v);
    if (!x || *k < 1 || *k > 6 || x->kind != 'm') return nullptr;
    if (rtbounds(x)) return x;
    const auto *m = static_cast<const CMPMAT *>(x->value);
    return v >= 0 && m->ndim >= *k && static_cast<unsigned long long>(v) <= m->dim[*k - 1] ? x : nullptr;
}

// Whether every condition f's twin raises shows in its result: the body is
// assignments of local variables and loops that only add into locals, then
// one RETURN, of + - * /, negation, element reads of its array parameters
// and calls of FUNCTIONs of the same kind, each intermediate value read
// exactly once and each value assigned to a local read at least once before
// the local is assigned again, the last operation giving the result.  An
// overflow, a division by zero or an invalid operation gives a value that
// is not finite, and each operation carries such an operand into its result
// (the twin gives up on a divisor, a subscript or a called twin's argument
// that is not finite, and on a missing result), every value flowing on into
// the result: nothing of the body hides one, so a finite result says that
// the twin raised none.
// A loop over an array parameter's extent (extentloop) qualifies when each
// statement of its body assigns a local that is among its own operands (a
// sum, s = s + ...; not the index): each pass's value flows into the next
// pass's, the last (or, with no pass, the one from before the loop) into
// what reads the local after the loop.  A local the body reads but does not
// assign counts as unread there (the loop may make no pass).  Such a loop
// ends (its passes are counted by the extent) and reads the stop request
// itself.
// `open` holds the functions being looked at (a recursion is never such a
// body).
bool finitebody(GCMP *ctx, const CMPFUNC *f, std::unordered_set<const CMPFUNC *> &open) {
    if (!f || !(f->flags3 & CMPFN_F3_FASTTWIN) || subroutine(f) || anyout(f) || leading(f) || !f->body ||
        !f->body->sthead || !open.insert(f).second)
        return false;
    CMPSTMT *st = f->body->sthead[0];
    while (st && (st->kind == 101 || st->kind == 65)) st = st->next;  // comments, the FUNCTION statement
    std::unordered_map<const CMPSYM *, int> made;  // temporaries, and how often they are read
    std::unordered_map<const CMPSYM *, int> held;  // locals' values, and how often they are read
    // The locals the body assigns; one it never assigns is missing where it
    // is read, and the twin gives up there.
    std::unordered_set<const CMPSYM *> targets;
    for (CMPSTMT *s = st; s && !lastreturn(s); s = after(s)) {
        const CMPOP *o = s->firstop;
        while (o && o->next) o = o->next;
        if (o) targets.insert(o->slot[0]);
    }
    // The operations of one statement; `sums` the locals a loop's body
    // assigns, when s is in that body.  A plain assignment of a local: a
    // variable of the body's own that only operations write (a twin's IF or
    // label is none of this).
    auto statement = [&](const CMPSTMT *s, bool last, const std::unordered_set<const CMPSYM *> *sums) {
        if (!last && (s->kind != 1 || (s->flags4 & CMPST_F4_RETURN) || !s->firstop)) return false;
        const CMPOP *end = s->firstop;
        while (end && end->next) end = end->next;
        bool self = false;  // the local assigned, among the operands of the statement's arithmetic
        for (const CMPOP *o = s->firstop; o; o = o->next) {
            int n = 2;
            if (o->code < 0) {
                if (!finitebody(ctx, cmpfun_byid(ctx, -o->code), open)) return false;
                n = o->nargs;
            } else if (o->code == kElemRead) {
                n = o->nargs;
            } else if ((n = arithargs(o->code)) == 0) {
                return false;
            }
            if (o->nargs != n) return false;
            const CMPSYM *r = o->slot[0];
            for (int i = 1; i <= n; i++) {
                const CMPSYM *v = o->slot[i];
                if (auto it = made.find(v); it != made.end()) it->second++;
                else if (auto h = held.find(v); h != held.end()) h->second += !sums || sums->count(v);
                else if (v->kind == 't') return false;  // a value from before the statement
                else if (targets.count(v)) return false;  // read before the body assigns it
                self = self || (o->code != kElemRead && v == end->slot[0]);
            }
            if (o->next) {
                if (r->kind != 't' || made.count(r)) return false;
                made[r] = 0;
            } else if (last) {
                if (r != f->result) return false;
            } else {
                if (r->kind != 'v' || r == f->result || isparam(f, r) || r->type != 'n') return false;
                if (auto h = held.find(r); h != held.end() && h->second == 0) return false;  // a value never read
                held[r] = 0;
            }
        }
        // A statement's temporaries live within it.
        for (const auto &[v, reads] : made)
            if (reads != 1) return false;
        made.clear();
        return !sums || self;
    };
    // A loop whose body only adds into locals; false for any other.
    auto sumloop = [&](CMPSTMT *doing) {
        const CMPDOREC *d = loopof(doing);
        if (!d->iters || d->iters->next || d->whileops || d->whilesym || d->untilops || d->untilsym ||
            !extentloop(doing))
            return false;
        const CMPSYM *index = d->index ? d->index : doing->target;
        std::unordered_set<const CMPSYM *> sums;
        for (CMPSTMT *s = after(doing); s != doing->control; s = after(s)) {
            const CMPOP *o = s ? s->firstop : nullptr;
            while (o && o->next) o = o->next;
            if (!o || o->slot[0] == index) return false;
            sums.insert(o->slot[0]);
        }
        for (CMPSTMT *s = after(doing); s != doing->control; s = after(s))
            if (!statement(s, false, &sums)) return false;
        return true;
    };
    for (;; st = after(st)) {
        if (!st) return false;
        const bool last = lastreturn(st);
        if (loopof(st)) {
            if (!sumloop(st)) return false;
            st = st->control;  // on after its END
            continue;
        }
        if (!statement(st, last, nullptr)) return false;
        if (last) break;
    }
    for (const auto &[s, reads] : held)
        if (reads == 0) return false;
    return true;
}

// A constant small enough that a finite number plus or minus it stays
// finite (rounding to nearest).
bool smalllit(const CMPSYM *s) {
    double v = 0;
    return s->kind == 'l' && isnumlit(s, &v) && std::fabs(v) <= 9007199254740992.0;
}

class Writer {
public:
    Writer(GCMP *ctx, CMPFUNC *f) : ctx_(ctx), p_(pgm(ctx)), f_(f) {}

    void write() {
        std::vector<CMPSYM *> locals;
        assigned();
        numberloops();
        // With a leading `IF ... THEN RETURN(...)`, this function is the
        // rest of the body, called once the test was false on finite
        // arguments; _qkf_<id> itself tests and calls it (below).
        lead_ = leading(f_, &leadif_, &leadret_);
        std::unordered_set<const CMPFUNC *> open;
        finite_ = finitebody(ctx_, f_, open);
        put(p_, lead_ ? "\nstatic double _qkf_%s_r(" : "\nstatic double _qkf_%s(", f_->cident);
        // An OUTARGS parameter comes as the address of the caller's
        // variable, copied into a local at entry and back at each return
        // (the checked call copies in and out the same way); a twin that
        // gives up writes nothing back.
        for (int64_t i = 0; i < f_->params.count; i++) {
            auto *s = static_cast<CMPSYM *>(f_->params.items[i]);
            const bool out = outparam(f_, static_cast<int>(i + 1));
            if (arraysym(s)) {
                names_[s] = "qkx_" + std::to_string(i + 1);
                put(p_, "double *qke_%lld, matrixptr qkx_%lld, ", static_cast<long long>(i + 1),
                    static_cast<long long>(i + 1));
                continue;
            }
            const std::string n = (out ? "qko_" : "qka_") + std::to_string(i + 1);
            names_[s] = n;
            if (out) put(p_, "double *qkp_%lld, ", static_cast<long long>(i + 1));
            else put(p_, "double %s, ", n.c_str());
            if (out) outs_.push_back(static_cast<int>(i + 1));
        }
        puts(p_, "int qkd)\n{\n");
        for (int i : outs_) put(p_, "   double qko_%d = *qkp_%d;\n", i, i);
        for (CMPSTMT *st = f_->body->sthead[0]; st; st = st->next) {
            cmpqkg_eachoplist(st, [&](CMPOP *ops) {
                for (CMPOP *op = ops; op; op = op->next)
                    for (int i = 0; i <= op->nargs; i++) local(op->slot[i], locals);
                return 0;
            });
            if (const CMPDOREC *d = loopof(st)) {
                if (d->iters) {
                    local(d->index ? d->index : st->target, locals);
                    local(d->iters->start, locals);
                    local(d->iters->to, locals);
                }
                if (d->whilesym) local(d->whilesym, locals);
                if (d->untilsym) local(d->untilsym, locals);
            }
        }
        for (CMPSTMT *st = f_->body->sthead[0]; st; st = st->next)
            if (st->kind == 2 && !st->firstop) local(CMPSTMT_VALUE(st), locals);
        if (!subroutine(f_)) local(f_->result, locals);
        // Variables start missing; a temporary is assigned before it is read
        // unless some statement reads it first.
        // A variable the first statements assign before anything reads it
        // needs no missing value either.
        resultset_ = resultset();
        const std::unordered_set<const CMPSYM *> early = setfirst();
        for (CMPSYM *s : locals)
            put(p_, (s->kind == 't' && !cross_.count(s)) || (s == f_->result && resultset_) || early.count(s)
                        ? "   double %s;\n"
                        : "   double %s = QKF_GIVEUP;\n",
                names_[s].c_str());
        // A stop request sends the twin back too: the checked copy then
        // calls the checked function, whose entry ends the run.  A body that
        // carries everything into its result (finitebody) never recurses
        // and loops only over an extent, reading the stop request there: it
        // soon ends, and its constant
        // subscripts are tested here, once, against the bounds the call
        // brings (it gives up on any of them whichever it meets first).
        std::string entry = finite_ ? "" : "QKSTOPPED || qkd > " + std::to_string(kDepth);
        for (int64_t i = 0; i < f_->params.count && !lead_; i++)
            if (!outparam(f_, static_cast<int>(i + 1)) && !arrayparam(f_, static_cast<int>(i + 1)))
                entry += (entry.empty() ? "" : " || ") + notfinite("qka_" + std::to_string(i + 1));
        if (finite_) entry += constbounds(entry.empty());
        if (!entry.empty()) put(p_, "   if ( %s ) return QKF_GIVEUP;\n", entry.c_str());
        flush(p_);
        // The names the checked text's writers give these symbols in the
        // comparisons' CMPNCOMP calls go through sym(): they are ours.
        auto &fast = ext(p_)->fastnames;
        fast = names_;
        for (CMPSTMT *st = lead_ ? leadret_->next : f_->body->sthead[0]; st && !failed(ctx_); st = st->next)
            statement(st);
        // A SUBROUTINE ends at its end; a FUNCTION that gets there returns
        // missing (reported by the checked one).
        if (subroutine(f_)) ret();
        else puts(p_, "   return QKF_GIVEUP;\n");
        puts(p_, "}\n");
        if (lead_) {
            // The entry of blocks: the arguments tested, the leading test,
            // then the rest at the same depth.
            put(p_, "\nstatic double _qkf_%s(", f_->cident);
            std::vector<std::string> args;
            std::vector<bool> fin;
            for (int64_t i = 0; i < f_->params.count; i++) {
                put(p_, "double qka_%lld, ", static_cast<long long>(i + 1));
                args.push_back("qka_" + std::to_string(i + 1));
                fin.push_back(false);
            }
            puts(p_, "int qkd)\n{\n");
            const std::string e = inlined(f_, args, fin, "qkd", 0);
            iput(p_, "return %s;\n", e.c_str());
            puts(p_, "}\n");
        }
        fast.clear();
        flush(p_);
    }

private:
    // Parameters the body assigns (no longer known finite), and temporaries
    // some statement reads before it assigns them.
    // (A loop's control values are lists of their own, each read where it
    // is made; a loop's index is written by the loop.)
    void assigned() {
        for (CMPSTMT *st = f_->body->sthead[0]; st; st = st->next) {
            cmpqkg_eachoplist(st, [&](CMPOP *ops) {
                std::unordered_set<const CMPSYM *> mine;
                for (CMPOP *op = ops; op; op = op->next) {
                    for (int i = 1; i <= op->nargs; i++)
                        if (op->slot[i]->kind == 't' && !mine.count(op->slot[i])) cross_.insert(op->slot[i]);
                    if (isparam(f_, op->slot[0])) written_.insert(op->slot[0]);
                    if (const CMPFUNC *g = op->code < 0 ? cmpfun_byid(ctx_, -op->code) : nullptr)
                        for (int i = 1; i <= op->nargs; i++)
                            if (outparam(g, i) && isparam(f_, op->slot[i])) written_.insert(op->slot[i]);
                    mine.insert(op->slot[0]);
                }
                return 0;
            });
            if (const CMPDOREC *d = loopof(st); d && d->iters) written_.insert(d->index ? d->index : st->target);
        }
    }

    // The local variables that the assignments opening the body (in the
    // order they run, before any branch, loop or RETURN) assign before any
    // of them reads them.
    std::unordered_set<const CMPSYM *> setfirst() const {
        std::unordered_set<const CMPSYM *> first, read;
        for (CMPSTMT *st = f_->body->sthead[0]; st; st = st->next) {
            if (st->kind == 101 || st->kind == 65) continue;
            if (st->kind != 1 || (st->flags4 & CMPST_F4_RETURN) || !st->firstop) break;
            for (const CMPOP *o = st->firstop; o; o = o->next) {
                if (outcall(o)) return first;
                for (int i = 1; i <= o->nargs; i++) read.insert(o->slot[i]);
                const CMPSYM *r = o->slot[0];
                if (o->next ? r->kind != 't' : r->kind != 'v') return first;
                if (!o->next && !read.count(r) && r != f_->result && !isparam(f_, r)) first.insert(r);
            }
        }
        return first;
    }

    // Whether the result is read only by the return of a RETURN statement
    // whose last operation assigns it: it then needs no missing value to
    // start with.
    bool resultset() const {
        for (CMPSTMT *st = f_->body->sthead[0]; st; st = st->next) {
            if (st->kind == 8) return false;
            if (st->kind == 2 && !st->firstop && CMPSTMT_VALUE(st) == f_->result) return false;
            if (const CMPDOREC *d = loopof(st)) {
                if (d->whilesym == f_->result || d->untilsym == f_->result) return false;
                if (d->iters && (d->iters->start == f_->result || d->iters->to == f_->result ||
                                 (d->index ? d->index : st->target) == f_->result))
                    return false;
            }
            const bool read = cmpqkg_eachoplist(st, [&](CMPOP *ops) {
                for (const CMPOP *o = ops; o; o = o->next)
                    for (int i = 1; i <= o->nargs; i++)
                        if (o->slot[i] == f_->result) return 1;
                return 0;
            });
            if (read) return false;
            const CMPOP *last = nullptr;
            for (const CMPOP *o = st->firstop; o; o = o->next) last = o;
            if ((st->flags4 & CMPST_F4_RETURN) && (!last || last->slot[0] != f_->result)) return false;
        }
        return true;
    }

    void local(CMPSYM *s, std::vector<CMPSYM *> &out) {
        if (!s || s->kind == 'l' || names_.count(s)) return;
        names_[s] = "qkl_" + std::to_string(names_.size());
        out.push_back(s);
    }

    // A symbol's text: its local, or a constant's own reference.
    void text(CMPSYM *s) { sym(ctx_, s, 0); }

    bool knownfinite(const CMPSYM *s) const {
        return s->kind == 'l' || finitetemps_.count(s) || loopfinite_.count(s) ||
               (isparam(f_, s) && !written_.count(s) && !(s->flag3 & SYM_F3_OUTARGS));
    }

    // A temporary made finite by its operation: a known finite value plus or
    // minus a small constant, negated or copied.  Only temporaries the
    // statement that reads them assigns first.
    void trackfinite(const CMPOP *o) {
        CMPSYM *r = o->slot[0];
        finitetemps_.erase(r);
        if (r->kind != 't' || cross_.count(r)) return;
        bool fin = false;
        if (o->code == kAssign || o->code == kNegate) fin = knownfinite(o->slot[1]);
        else if (o->code == kAdd || o->code == kSub)
            fin = (knownfinite(o->slot[1]) && smalllit(o->slot[2])) || (smalllit(o->slot[1]) && knownfinite(o->slot[2]));
        if (fin) finitetemps_.insert(r);
    }

    // The call of g, a function with a leading test, written at the call:
    // the arguments (their texts args, fin those known finite) in locals of
    // their own, each other one tested (the callee gives up on one that is
    // not finite), then the test, and the RETURN's value or the rest of g
    // at depth `depth`.
    std::string inlined(const CMPFUNC *g, const std::vector<std::string> &args, const std::vector<bool> &fin,
                        const std::string &depth, int deeper, int level = 0) {
        CMPSTMT *a = nullptr, *b = nullptr;
        leading(g, &a, &b);
        std::unordered_map<const CMPSYM *, std::string> t;
        std::unordered_set<const CMPSYM *> finite;
        const std::string d = deeper ? depth + " + " + std::to_string(deeper) : depth;
        std::string r = "({ double ", test, call = std::string("_qkf_") + g->cident + "_r(";
        for (size_t i = 0; i < args.size(); i++) {
            const auto *prm = static_cast<const CMPSYM *>(g->params.items[i]);
            const std::string n = (level ? "qkj_" : "qki_") + std::to_string(i + 1);
            t[prm] = n;
            finite.insert(prm);
            r += (i ? ", " : "") + n + " = " + args[i];
            if (!fin[i]) test += (test.empty() ? "" : " || ") + notfinite(n);
            call += n + ", ";
        }
        auto txt = [&](CMPSYM *s) {
            auto it = t.find(s);
            return it != t.end() ? it->second : name(s);
        };
        const CMPOP *c = a->firstop;
        const std::string cond = txt(c->slot[1]) + " " + kOps[c->code - kMul] + " " + txt(c->slot[2]);
        const std::string value = expression(b, t, finite, txt, depth, deeper, level);
        std::string rest = call + d + ")";
        // A rest that is one RETURN of arithmetic and calls is written here
        // too, once: its calls then go one level deeper.
        if (CMPSTMT *only = level == 0 ? purerest(ctx_, g) : nullptr)
            rest = "(QKSTOPPED || " + d + " > " + std::to_string(kDepth) + ") ? QKF_GIVEUP : " +
                   expression(only, t, finite, txt, depth, deeper, level + 1);
        r += "; ";
        if (!test.empty()) r += "(" + test + ") ? QKF_GIVEUP : ";
        return r + "(" + cond + ") ? " + value + " : " + rest + "; })";
    }

    // The value of a RETURN statement of g as one expression: parameters
    // and temporaries by their texts in t (finite: those known finite),
    // calls written at depth + deeper + 1 (the statement is g's, run at
    // depth + deeper).
    template <class Txt>
    std::string expression(CMPSTMT *st, std::unordered_map<const CMPSYM *, std::string> &t,
                           std::unordered_set<const CMPSYM *> &finite, Txt &txt, const std::string &depth, int deeper,
                           int level) {
        std::string value;
        auto isfinite = [&](const CMPSYM *s) { return s->kind == 'l' || finite.count(s); };
        std::unordered_set<const CMPSYM *> called;  // values holding a call
        for (const CMPOP *o = st->firstop; o; o = o->next) {
            const CMPFUNC *h = o->code < 0 ? cmpfun_byid(ctx_, -o->code) : nullptr;
            const bool c1 = !h && o->nargs >= 1 && called.count(o->slot[1]);
            const bool c2 = !h && o->nargs >= 2 && called.count(o->slot[2]);
            if (h || c1 || c2) called.insert(o->slot[0]);
            if (h) {
                std::vector<std::string> args;
                std::vector<bool> fin;
                for (int i = 1; i <= o->nargs; i++) {
                    args.push_back(txt(o->slot[i]));
                    fin.push_back(isfinite(o->slot[i]));
                }
                if (leading(h)) {
                    value = inlined(h, args, fin, depth, deeper + 1, level);
                } else {
                    value = std::string("_qkf_") + h->cident + "(";
                    for (const std::string &x : args) value += x + ", ";
                    value += depth + " + " + std::to_string(deeper + 1) + ")";
                }
            } else if (o->code == kAssign) {
                value = txt(o->slot[1]);
            } else if (o->code == kNegate) {
                value = "(-" + txt(o->slot[1]) + ")";
            } else if (c1 && c2) {
                value = shortcut(txt(o->slot[1]), kOps[o->code - kMul], txt(o->slot[2]));
            } else {
                value = "(" + txt(o->slot[1]) + " " + kOps[o->code - kMul] + " " + txt(o->slot[2]) + ")";
            }
            const bool fin = (o->code == kAssign || o->code == kNegate) ? isfinite(o->slot[1])
                             : (o->code == kAdd || o->code == kSub)
                                 ? (isfinite(o->slot[1]) && smalllit(o->slot[2])) ||
                                       (smalllit(o->slot[1]) && isfinite(o->slot[2]))
                                 : false;
            if (fin) finite.insert(o->slot[0]);
            t[o->slot[0]] = value;
        }
        return value;
    }

    // a OP b, both holding calls of twins, with the value a NaN at once when
    // a is (a call gave up): b's calls are not made.  The value is the same
    // (a NaN gives a NaN through + - * /), but a recursion that never reaches
    // its base case would otherwise make every second call on the way back
    // from the depth limit, twice as many at each level.
    std::string shortcut(const std::string &a, const char *op, const std::string &b) {
        const std::string n = "qkr_" + std::to_string(++shortcuts_);
        return "({ double " + n + " = " + a + "; (" + n + " == " + n + ") ? " + n + " " + op + " " + b + " : " + n +
               "; })";
    }

    // Gives up unless s is finite (a constant is).
    void finite(CMPSYM *s) {
        if (knownfinite(s)) return;
        const std::string n = name(s);
        iput(p_, "if ( %s ) return QKF_GIVEUP;\n", notfinite(n).c_str());
    }

    // Gives up when a local variable is read while missing (the checked code
    // reports that operation).
    // A variable some statement outside every branch and loop assigned
    // before (in the text, which is the order they run in there) is not
    // missing: a value gone wrong there raised a condition.
    void present(CMPSYM *s) {
        if (s->kind != 'v' || (isparam(f_, s) && !(s->flag3 & SYM_F3_OUTARGS))) return;
        if (assigned0_.count(s) || loopfinite_.count(s)) return;
        const std::string n = name(s);
        iput(p_, "if ( %s != %s ) return QKF_GIVEUP;\n", n.c_str(), n.c_str());
    }

    // The text of a symbol: its local's name, or a constant's own reference
    // (captured from the symbol writer once).
    std::string name(CMPSYM *s) {
        if (auto it = names_.find(s); it != names_.end()) return it->second;
        if (auto it = lits_.find(s); it != lits_.end()) return it->second;
        // A constant the checked code reads from a PDV of the thread (a
        // date, time or datetime literal) is its value here: the twin has
        // no thread and declares no PDV pointers.
        if (double v = 0; s->kind == 'l' && s->pdv != PDV_NONE && isnumlit(s, &v))
            return lits_[s] = "(" + cmpqkg_cdouble(v) + ")";
        CMPGSTEXT *x = ext(p_);
        flush(p_, 0);
        std::string t;
        x->capture = &t;
        text(s);
        flush(p_, 0);
        x->capture = nullptr;
        return lits_[s] = t;
    }

    // An operand: the expression folded for a temporary, or its name.
    std::string operand(CMPSYM *s) {
        if (auto it = pending_.find(s); it != pending_.end()) {
            std::string e = std::move(it->second);
            pending_.erase(it);
            return e;
        }
        return name(s);
    }

    // Which operations of a statement keep their result in an expression
    // for the one operation that reads it (fold_), and which calls' results
    // flow only into the value a RETURN gives back (returned_: a twin that
    // gave up makes that value a NaN, which the caller tests).  libtcc
    // keeps no value in a register from one C statement to the next: an
    // expression saves the temporaries' stores and loads.  The operations
    // and their operands stay in their order, every value keeps its bits.
    void plan(CMPSTMT *st) {
        fold_.clear();
        returned_.clear();
        called_.clear();
        std::vector<CMPOP *> ops;
        for (CMPOP *o = st->firstop; o; o = o->next) ops.push_back(o);
        // A call that writes OUTARGS variables: every operation stays where
        // it is, and each result is tested where it is made.
        for (CMPOP *o : ops)
            if (outcall(o)) return;
        for (size_t i = 0; i + 1 < ops.size(); i++)
            if (ops[i]->slot[0]->kind != 't') return;  // a variable assigned inside the statement
        if (st->kind == 1 && (st->flags4 & CMPST_F4_RETURN) && !ops.empty() && ops.back()->slot[0] == f_->result) {
            std::unordered_set<const CMPSYM *> flows{f_->result};
            for (size_t i = ops.size(); i-- > 0;) {
                CMPOP *o = ops[i];
                if (!flows.count(o->slot[0])) continue;
                if (o->code < 0) returned_.insert(o);
                if (o->code == kAssign || o->code == kNegate || o->code == kMul || o->code == kDiv ||
                    o->code == kAdd || o->code == kSub)
                    for (int k = 1; k <= o->nargs; k++)
                        if (o->slot[k]->kind == 't') flows.insert(o->slot[k]);
            }
        }
        for (size_t i = 0; i < ops.size(); i++) {
            CMPSYM *t = ops[i]->slot[0];
            // An element read is tested where it is made, unless a sum
            // carries it (foldmissing) and it is one expression.
            if (ops[i]->code == kElemRead && !(untested_.count(ops[i]) && rtbounds(ops[i]->slot[1]))) continue;
            if (t->kind != 't' || cross_.count(t)) continue;
            if (ops[i]->code < 0 && !returned_.count(ops[i])) continue;  // tested where it is made
            int reads = 0;
            CMPOP *reader = nullptr;
            int at = 0;
            for (size_t j = i + 1; j < ops.size(); j++) {
                for (int k = 1; k <= ops[j]->nargs; k++)
                    if (ops[j]->slot[k] == t) {
                        reads++;
                        reader = ops[j];
                        at = k;
                    }
                if (ops[j]->slot[0] == t) break;
            }
            // A subscript is read twice (its bounds) and a divisor is tested.
            if (reads != 1 || compare(reader->code) || reader->code == kElemRead || (reader->code == kDiv && at == 2))
                continue;
            fold_.insert(ops[i]);
        }
    }

    // A call of a function with OUTARGS parameters.
    bool outcall(const CMPOP *o) const {
        const CMPFUNC *g = o->code < 0 ? cmpfun_byid(ctx_, -o->code) : nullptr;
        return g && anyout(g);
    }

    // The checked statement tests the operands of its operations for
    // missing values before any of them runs, also those a call's OUTARGS
    // write later in it: a statement with such a call tests them first.
    void presentfirst(CMPSTMT *st) {
        bool any = false;
        for (CMPOP *o = st->firstop; o; o = o->next) any = any || outcall(o);
        if (!any) return;
        for (CMPOP *o = st->firstop; o; o = o->next) {
            const CMPFUNC *g = o->code < 0 ? cmpfun_byid(ctx_, -o->code) : nullptr;
            for (int i = 1; i <= o->nargs; i++)
                if (!g || !outparam(g, i)) present(o->slot[i]);
        }
    }

    // The tests of a one-RETURN body's constant subscripts against the
    // bounds its calls bring, each extent against its largest: " || ..."
    // (without the leading " || " when `first`), or "".
    std::string constbounds(bool first) {
        std::map<std::pair<std::string, int>, long long> largest;
        for (CMPSTMT *st = f_->body->sthead[0]; st; st = st->next)
            for (const CMPOP *o = st->firstop; o; o = o->next) {
                if (o->code != kElemRead || !rtbounds(o->slot[1])) continue;
                for (int i = 0; i < o->nargs - 1; i++) {
                    double v = 0;
                    if (!isnumlit(o->slot[2 + i], &v) || !(v >= 1. && v < 9007199254740992.0)) continue;
                    long long &m = largest[{name(o->slot[1]), i}];
                    m = std::max(m, static_cast<long long>(v));
                }
            }
        std::string c;
        for (const auto &[at, v] : largest) {
            c += (first && c.empty() ? "" : " || ") + std::string("(long)") + at.first + "->dim[" +
                 std::to_string(at.second) + "] < " + std::to_string(v);
        }
        return c;
    }

    // The read of an element of an array parameter: the subscripts inside
    // the bounds (a missing one is not), the element found as the body's
    // checked code finds it, its value not missing; otherwise the twin
    // gives up (the checked function reports or reads on).
    void element(CMPOP *o) {
        CMPSYM *arr = o->slot[1];
        const auto *m = static_cast<const CMPMAT *>(arr->value);
        const bool rt = rtbounds(arr);
        const int nsubs = o->nargs - 1;
        const std::string x = name(arr), e = "qke_" + x.substr(4);
        // The test of the bounds ("" when it always holds) and each
        // subscript less 1.  Signed conversions: libtcc converts a double
        // to an unsigned long, or back, through a routine of its own; inside
        // the bounds the two give the same number.  A constant subscript is
        // tested and converted here.
        std::string c;
        std::vector<std::string> idx;
        bool never = false;
        for (int i = 0; i < nsubs; i++) {
            CMPSYM *sub = o->slot[2 + i];
            const std::string bound = "(long)" + x + "->dim[" + std::to_string(i) + "]";
            const auto fixed = static_cast<unsigned long long>(nsubs == 1 ? m->n : m->dim[i]);
            double v = 0;
            if (isnumlit(sub, &v) && v >= 1. && v < 9007199254740992.0) {
                char t[40];
                std::snprintf(t, sizeof t, "%.17g", v);
                if (rt) {
                    if (!finite_) c += (c.empty() ? "" : " && ") + bound + " >= " + t;
                } else {
                    never = never || !(v <= static_cast<double>(fixed));
                }
                idx.push_back(std::to_string(static_cast<long long>(v) - 1));
            } else if (isnumlit(sub, &v)) {
                never = true;
                idx.push_back("0");
            } else {
                const std::string n = name(sub);
                // The index of an open loop over this array's first extent
                // (extentloop) lies inside it on every pass.
                // So does the index of one over a matrix's extent k
                // (extentloopk) as the k-th of its row and column subscripts.
                auto over = spanned_.find(sub);
                auto overk = spannedk_.find(sub);
                const bool inside = nsubs == 1 ? over != spanned_.end() && over->second == arr
                                               : overk != spannedk_.end() && overk->second.first == arr &&
                                                     overk->second.second == i + 1 && nsubs == m->ndim;
                if (!inside)
                    c += (c.empty() ? "" : " && ") + n + " >= 1. && " + n + " <= " +
                         (rt ? "(double)" + bound : std::to_string(fixed) + ".");
                idx.push_back("(long)" + n + " - 1");
            }
        }
        if (never) {
            iput(p_, "return QKF_GIVEUP;\n");
            return;
        }
        std::string at = idx[nsubs - 1];
        for (int i = 0; i < nsubs - 1; i++)
            at += " + (" + idx[i] + ") * " +
                  (rt ? "(long)" + x + "->mult[" + std::to_string(i) + "]"
                      : std::to_string(static_cast<unsigned long long>(m->mult[i])));
        const std::string r = name(o->slot[0]);
        if (!c.empty()) iput(p_, "if ( !(%s) ) return QKF_GIVEUP;\n", c.c_str());
        // A missing element of a body that carries everything into its
        // result makes the result missing: the caller gives up on it.
        const bool tested = !finite_ && !untested_.count(o);
        const auto walked = nsubs == 1 ? walked_.find(o->slot[2]) : walked_.end();
        if (rt && fold_.count(o)) {
            // Untested: its one reader takes the read itself.
            finitetemps_.erase(o->slot[0]);
            pending_[o->slot[0]] = walked != walked_.end() && spanned_.at(o->slot[2]) == arr
                                       ? "*" + walked->second
                                       : e + "[" + at + "]";
            return;
        }
        if (walked != walked_.end() && spanned_.at(o->slot[2]) == arr) {
            iput(p_, "%s = *%s;\n", r.c_str(), walked->second.c_str());
        } else if (rt) {
            iput(p_, "%s = %s[%s];\n", r.c_str(), e.c_str(), at.c_str());
        } else {
            // A third or later declared extent may be wider than the
            // matrix's (calls check the first two): an element past its end
            // is none of the caller's, and the checked function reads it.
            iput(p_, "{ long qki = %s; if ( qki >= (long)%s->n ) return QKF_GIVEUP; %s = %s[qki]; }\n", at.c_str(),
                 x.c_str(), r.c_str(), e.c_str());
        }
        if (tested) iput(p_, "if ( %s != %s ) return QKF_GIVEUP;\n", r.c_str(), r.c_str());
        finitetemps_.erase(o->slot[0]);
    }

    // DIM, HBOUND or LBOUND of an array parameter, as the checked code
    // writes it: a constant, or the extent the call's descriptor brings
    // (the checked routine reports a dimension the array lacks: the twin
    // gives up on it).  The value is finite either way.
    void bound(CMPOP *o) {
        CMPSYM *r = o->slot[0];
        long v = 0;
        int d = 0;
        std::string e;
        if (cmpqkg_dimknown(o, &v, &d)) {
            e = cmpqkg_cdouble(static_cast<double>(v));
        } else {
            const std::string x = name(o->slot[1]);
            iput(p_, "if ( %s->ndim < %d ) return QKF_GIVEUP;\n", x.c_str(), d);
            e = "(double)(long)" + x + "->dim[" + std::to_string(d - 1) + "]";
        }
        finitetemps_.erase(r);
        if (r->kind == 't' && !cross_.count(r)) finitetemps_.insert(r);
        if (fold_.count(o)) {
            pending_[r] = e;
            return;
        }
        iput(p_, "%s = %s;\n", name(r).c_str(), e.c_str());
    }

    void op(CMPOP *o) {
        CMPSYM *r = o->slot[0];
        if (o->code == kElemRead) {
            element(o);
            return;
        }
        if (boundop(o->code)) {
            bound(o);
            return;
        }
        const CMPFUNC *g = o->code < 0 ? cmpfun_byid(ctx_, -o->code) : nullptr;
        // Folded values holding a call (returned ones: not tested where made).
        const bool c1 = !g && o->nargs >= 1 && called_.count(o->slot[1]);
        const bool c2 = !g && o->nargs >= 2 && called_.count(o->slot[2]);
        if ((g || c1 || c2) && fold_.count(o)) called_.insert(r);
        for (int i = 1; i <= o->nargs; i++)
            if (!g || !outparam(g, i)) present(o->slot[i]);
        if (compare(o->code)) compareops(o);
        if (o->code == kDiv) finite(o->slot[2]);
        std::string e;
        if (g && leading(g)) {
            std::vector<std::string> args;
            std::vector<bool> fin;
            for (int i = 1; i <= o->nargs; i++) {
                fin.push_back(knownfinite(o->slot[i]));
                args.push_back(operand(o->slot[i]));
            }
            e = inlined(g, args, fin, "qkd", 1);
        } else if (g) {
            e = std::string("_qkf_") + g->cident + "(";
            for (int i = 1; i <= o->nargs; i++) {
                if (arrayparam(g, i)) {
                    const std::string x = name(o->slot[i]);
                    if (const std::string c = toosmall(g, i, o->slot[i], x); !c.empty())
                        iput(p_, "if ( %s ) return QKF_GIVEUP;\n", c.c_str());
                    e += "qke_" + x.substr(4) + ", " + x + ", ";
                    continue;
                }
                e += (outparam(g, i) ? "&" + name(o->slot[i]) : operand(o->slot[i])) + ", ";
            }
            e += "qkd + 1)";
            if (subroutine(g)) {
                // Returns 0 or gives up.
                iput(p_, "if ( !(%s == 0.) ) return QKF_GIVEUP;\n", e.c_str());
                return;
            }
        } else if (o->code == kAssign) {
            e = operand(o->slot[1]);
        } else if (o->code == kNegate) {
            e = "(-" + operand(o->slot[1]) + ")";
        } else if (o->code == 38 || o->code == 39) {
            // Fuzzy equality: the routine the checked code calls.
            char at[40];
            std::snprintf(at, sizeof at, ",(opptr)%p)", static_cast<void *>(o));
            const std::string a = operand(o->slot[1]);
            e = "CMPNCOMP(" + a + "," + operand(o->slot[2]) + at;
        } else if (c1 && c2 && !compare(o->code)) {
            const std::string a = operand(o->slot[1]);
            e = shortcut(a, kOps[o->code - kMul], operand(o->slot[2]));
        } else {
            const std::string a = operand(o->slot[1]);
            e = "(" + a + " " + kOps[o->code - kMul] + " " + operand(o->slot[2]) + ")";
        }
        trackfinite(o);
        if (fold_.count(o)) {
            pending_[r] = e;
            return;
        }
        const std::string n = name(r);
        iput(p_, "%s = %s;\n", n.c_str(), e.c_str());
        if (o->code < 0 && !returned_.count(o)) iput(p_, "if ( %s != %s ) return QKF_GIVEUP;\n", n.c_str(), n.c_str());
    }

    // A comparison's operands: finite (it decides a branch).
    void compareops(CMPOP *o) {
        finite(o->slot[1]);
        finite(o->slot[2]);
    }

    static constexpr const char *kOps[] = {"*", "/", "+", "-", "", "", "<", "<=", "", "", ">", ">="};

    void ret() {
        for (int i : outs_) iput(p_, "*qkp_%d = qko_%d;\n", i, i);
        if (subroutine(f_)) {
            iput(p_, "return 0.;\n");
            return;
        }
        const std::string n = operand(f_->result);
        iput(p_, "return %s;\n", n.c_str());
    }

    // The last operation of a RETURN statement st when it is the one that
    // gives the result and the result is read nowhere else (resultset): the
    // RETURN returns its value without a store to the result and a load of
    // it again.  Null where the result is written back (OUTARGS are written
    // back before the RETURN, from values the operation may still change).
    CMPOP *returnfold(CMPSTMT *st) {
        if (!(st->flags4 & CMPST_F4_RETURN) || subroutine(f_) || !outs_.empty() || !resultset_) return nullptr;
        CMPOP *last = st->firstop;
        while (last && last->next) last = last->next;
        return last && last->slot[0] == f_->result && !outcall(last) ? last : nullptr;
    }

    void close(CMPSTMT *b) {
        CMPSTMT *end = cmpqkg_branchend(ext(p_), b);
        if (end && end->next) closes_[end->next] += 1;
    }

    void statement(CMPSTMT *st) {
        if (auto it = closes_.find(st); it != closes_.end()) {
            for (int i = 0; i < it->second; i++) {
                p_->line.indent -= 3;
                iput(p_, "}\n");
            }
            closes_.erase(it);
        }
        plan(st);
        const bool outside = p_->line.indent == 3;  // in no branch or loop
        switch (st->kind) {
        case 1:
        case 4:
            presentfirst(st);
            if (CMPOP *last = returnfold(st)) fold_.insert(last);
            for (CMPOP *o = st->firstop; o; o = o->next) op(o);
            if (st->flags4 & CMPST_F4_RETURN) ret();
            break;
        case 8: ret(); break;
        case 2: {
            presentfirst(st);
            const std::string t = test(st->firstop, st->firstop ? nullptr : CMPSTMT_VALUE(st));
            iput(p_, "if ( %s ) {\n", t.c_str());
            p_->line.indent += 3;
            close(nextstmt(st));
            break;
        }
        case 9:
            iput(p_, "else {\n");
            p_->line.indent += 3;
            close(nextstmt(st));
            break;
        case 3:
            if (loopof(st)) {
                loopopen(st);
                break;
            }
            iput(p_, "{\n");
            p_->line.indent += 3;
            break;
        case 10:
            if (loopof(st->control)) {
                loopclose(st);
                break;
            }
            p_->line.indent -= 3;
            iput(p_, "}\n");
            break;
        case 18:
        case 19: {
            const int n = loops_[leaveloop(st)];
            iput(p_, st->kind == 18 ? "goto qkb_%d;\n" : "goto qkc_%d;\n", n);
            break;
        }
        default: break;
        }
        if (outside && (st->kind == 1 || st->kind == 4))
            for (CMPOP *o = st->firstop; o; o = o->next)
                if (o->slot[0]->kind == 'v') assigned0_.insert(o->slot[0]);
        if (const CMPDOREC *d = loopof(st); outside && d && d->iters) assigned0_.insert(d->index ? d->index : st->target);
        flush(p_);
    }

    // The test of an IF, WHILE or UNTIL: the operations before the last
    // written, then the condition as C text (true: the value is not 0).
    // `value` is the value tested when there are no operations.
    std::string test(CMPOP *ops, CMPSYM *value) {
        if (!ops) {
            present(value);
            finite(value);
            return name(value) + " != 0";
        }
        CMPOP *last = ops;
        while (last->next) last = last->next;
        for (CMPOP *o = ops; o != last; o = o->next) op(o);
        CMPSYM *c = last->slot[0];
        const bool bit = compare(last->code);
        if (bit && c->kind == 't' && !cross_.count(c) && last->code != 38 && last->code != 39) {
            // The comparison alone decides: its 0 or 1 is read nowhere
            // else.
            compareops(last);
            const std::string a = operand(last->slot[1]);
            const std::string b = operand(last->slot[2]);
            return a + " " + kOps[last->code - kMul] + " " + b;
        }
        op(last);
        if (!bit) {
            present(c);
            finite(c);
        }
        return name(c) + " != 0";
    }

    // The head of a DO loop, as the checked code runs it: an iteration
    // `DO i = a TO b [BY c]` is a C for loop over the same bound (TO plus
    // the same fuzz, times the step, that the checked loop adds), whose
    // start and bound the twin gives up on where the checked code would
    // report them (missing) or loop on values gone wrong (not finite); the
    // WHILE test opens each pass.  An index the body writes is tested
    // finite before each comparison with the bound: a value gone wrong
    // there may run a loop the checked code ends.
    void loopopen(CMPSTMT *st) {
        const CMPDOREC *d = loopof(st);
        const int n = loops_[st];
        if (const CMPDOITER *it = d->iters) {
            CMPSYM *v = d->index ? d->index : st->target;
            const bool written = indexwritten(st, v);
            const CMPSYM *over = written ? nullptr : extentloop(st);
            // Passes in runs of kRun (below), walking a pointer where the
            // call brings the array's bounds (walk: no bound with its fuzz).
            const bool runs =
                over && !d->whileops && !d->whilesym && !d->untilops && !d->untilsym && !innerloop(st);
            const bool walking = runs && rtbounds(over);
            // A walk's TO that is only the extent the call brings is read
            // once, as the end pointer's offset: folded, a whole number
            // never made a double.
            const CMPOP *extentop = walking && it->toops && !it->toops->next && it->toops->slot[0] == it->to &&
                                          it->to->kind == 't' && !cross_.count(it->to)
                                      ? it->toops
                                      : nullptr;
            for (CMPOP *ops : {it->toops, it->startops})
                for (CMPOP *o = ops; o; o = o->next) {
                    if (o == extentop) fold_.insert(o);
                    op(o);
                }
            double step = 1, stop = 0, start = 0;
            if (it->by) isnumlit(it->by, &step);
            const bool stoplit = !it->toops && isnumlit(it->to, &stop);
            const bool startlit = !it->startops && isnumlit(it->start, &start);
            const bool exact = cmpqkg_loopexact(startlit && stoplit, start, stop, step);
            std::string bound, tov;  // the bound with its fuzz; a computed TO's own value
            finite(it->start);
            iput(p_, "{\n");
            p_->line.indent += 3;
            if (stoplit) {
                bound = cmpqkg_cdouble(exact ? stop : std::fma(step, kCmpqkgToFuzz, stop));
            } else {
                // A computed TO is the last value its operations make,
                // which the checked loop copies to its TO value.  It
                // reports a TO value that is missing or the most negative
                // double (its stand-in for missing).
                CMPSYM *to = it->to;
                bool extent = false;  // an extent is never the stand-in
                if (it->toops) {
                    const CMPOP *last = it->toops;
                    while (last->next) last = last->next;
                    to = last->slot[0];
                    extent = boundop(last->code);
                    if (to != it->to && it->to->kind != 'l') iput(p_, "%s = %s;\n", name(it->to).c_str(), name(to).c_str());
                }
                std::string t = extentop ? operand(to) : name(to);
                if (const std::string dbl = "(double)"; extentop && t.rfind(dbl, 0) == 0) t.erase(0, dbl.size());
                tov = t;
                if (!knownfinite(to)) iput(p_, "if ( %s ) return QKF_GIVEUP;\n", notfinite(t).c_str());
                if (!extent)
                    iput(p_, "if ( %s == -1.7976931348623157e308 ) return QKF_GIVEUP;\n", t.c_str());
                bound = "qkt_" + std::to_string(n);
                if (!walking)
                    iput(p_, "const double %s = %s + %s;\n", bound.c_str(), t.c_str(),
                         cmpqkg_cdouble(step * kCmpqkgToFuzz).c_str());
            }
            const std::string i = name(v), s = name(it->start), by = cmpqkg_cdouble(step);
            const char *cmp = step < 0 ? ">=" : "<=";
            // An index the body leaves alone is finite in it: it starts
            // finite and steps by a finite constant until it passes the
            // bound (an overflow to an infinity passes it too).
            if (!written) {
                loopfinite_.insert(v);
                openindex_[st] = v;
            }
            if (over) spanned_[v] = over;
            int k = 0;
            if (const CMPSYM *x = written ? nullptr : extentloopk(st, &k)) spannedk_[v] = {x, k};
            if (runs) {
                // Passes in runs of kRun with the stop request read between
                // runs: the index is an exact integer below the extent, so
                // each run ends, and a run without inner loops is short.
                runs_.insert(n);
                foldmissing(st, n, v);
                if (walking) {
                    walk(st, n, v, over, tov, start, step);
                    p_->line.indent += 3;
                    return;
                }
                const std::string z = "qkz_" + std::to_string(n), run = cmpqkg_cdouble((kRun - 1) * step);
                iput(p_, "double %s = %s + %s;\n", z.c_str(), s.c_str(), run.c_str());
                iput(p_, "for ( %s = %s; ; %s = %s + %s ) {\n", i.c_str(), s.c_str(), z.c_str(), i.c_str(), run.c_str());
                iput(p_, "   if ( !(%s <= %s) ) %s = %s;\n", z.c_str(), bound.c_str(), z.c_str(), bound.c_str());
                iput(p_, "   for ( ; %s <= %s; %s += %s ) {\n", i.c_str(), z.c_str(), i.c_str(), by.c_str());
                p_->line.indent += 3;
            } else if (written) {
                iput(p_, "for ( %s = %s; ; %s += %s ) {\n", i.c_str(), s.c_str(), i.c_str(), by.c_str());
                iput(p_, "   if ( %s ) return QKF_GIVEUP;\n", notfinite(i).c_str());
                iput(p_, "   if ( !(%s %s %s) ) break;\n", i.c_str(), cmp, bound.c_str());
            } else {
                iput(p_, "for ( %s = %s; %s %s %s; %s += %s ) {\n", i.c_str(), s.c_str(), i.c_str(), cmp, bound.c_str(),
                     i.c_str(), by.c_str());
            }
        } else {
            iput(p_, "{\n");
            p_->line.indent += 3;
            iput(p_, "for ( ;; ) {\n");
        }
        p_->line.indent += 3;
        if (d->whileops || d->whilesym) {
            const std::string t = test(d->whileops, d->whilesym);
            iput(p_, "if ( !(%s) ) break;\n", t.c_str());
        }
    }

    // The END of a DO loop: where CONTINUE goes, a stop request (the checked
    // loop ends the run at it: the twin gives up, and the checked copy runs
    // the checked function, whose entry ends it), the UNTIL test, then the
    // next pass; after the loop, where LEAVE goes.
    void loopclose(CMPSTMT *st) {
        const CMPDOREC *d = loopof(st->control);
        const int n = loops_[st->control];
        if (continued_.count(n)) iput(p_, "qkc_%d: ;\n", n);
        if (runs_.count(n)) {
            // The end of a run: on to the next unless the bound is passed,
            // and the stop request read once per run.
            CMPSYM *v = d->index ? d->index : st->control->target;
            auto w = walks_.find(n);
            if (w != walks_.end())
                for (const std::string &line : w->second.steps) iput(p_, "%s;\n", line.c_str());
            p_->line.indent -= 3;
            iput(p_, "}\n");
            if (w != walks_.end()) iput(p_, "if ( !(qkp_%d < qkq_%d) ) break;\n", n, n);
            else iput(p_, "if ( !(%s <= qkt_%d) ) break;\n", name(v).c_str(), n);
        }
        iput(p_, "if ( QKSTOPPED ) return QKF_GIVEUP;\n");
        if (d->untilops || d->untilsym) {
            const std::string t = test(d->untilops, d->untilsym);
            iput(p_, "if ( %s ) break;\n", t.c_str());
        }
        p_->line.indent -= 3;
        iput(p_, "}\n");
        p_->line.indent -= 3;
        iput(p_, "}\n");
        if (left_.count(n)) iput(p_, "qkb_%d: ;\n", n);
        // A missing element the body carried into a sum instead of giving
        // up at its read.
        // (In a body that carries everything into its result, the missing
        // value flows into the result, which the caller tests.)
        if (auto it = sums_.find(n); it != sums_.end()) {
            for (CMPSYM *sum : finite_ ? std::vector<CMPSYM *>{} : it->second) {
                const std::string t = name(sum);
                iput(p_, "if ( %s != %s ) return QKF_GIVEUP;\n", t.c_str(), t.c_str());
            }
            sums_.erase(it);
        }
        if (auto w = walks_.find(n); w != walks_.end()) {
            walked_.erase(w->second.index);
            walks_.erase(w);
        }
        if (auto it = openindex_.find(st->control); it != openindex_.end()) {
            loopfinite_.erase(loopfinite_.find(it->second));
            spanned_.erase(it->second);
            spannedk_.erase(it->second);
            openindex_.erase(it);
        }
    }

    // The passes of a loop over the extent of an array parameter whose
    // bounds the call brings (extentloop), in runs of kRun, as a walk of a
    // pointer over its elements from the start's to the bound's (TO, an
    // extent or 1, exact): the element the index subscripts is the one the
    // pointer is at, with no conversion of the index.  libtcc keeps every
    // local in memory; a pointer compared with an end pointer costs fewer
    // loads and stores per pass than a double index compared with a double
    // bound and converted at each read.  The index itself steps beside the
    // pointer only where something else reads it.
    void walk(CMPSTMT *st, int n, CMPSYM *v, const CMPSYM *over, const std::string &to, double start, double step) {
        const std::string e = "qke_" + names_.at(const_cast<CMPSYM *>(over)).substr(4), i = name(v);
        const auto by = static_cast<long long>(step), run = static_cast<long long>(kRun) * by;
        Walk w{v, {"qkp_" + std::to_string(n) + " += " + std::to_string(by)}};
        iput(p_, "const double *qkp_%d = %s + %lld, *const qkq_%d = %s + (long)(%s);\n", n, e.c_str(),
             static_cast<long long>(start) - 1, n, e.c_str(), to.c_str());
        // The index itself only where something reads it.
        if (indexread(st, v, over)) {
            iput(p_, "%s = %s;\n", i.c_str(), name(loopof(st)->iters->start).c_str());
            w.steps.push_back(i + " += " + cmpqkg_cdouble(step));
        }
        iput(p_, "for ( ;; ) {\n");
        iput(p_, "   const double *const qkr_%d = qkq_%d - qkp_%d > %lld ? qkp_%d + %lld : qkq_%d;\n", n, n, n, run, n,
             run, n);
        walked_[v] = "qkp_" + std::to_string(n);
        if (w.steps.size() == 1)
            if (CMPSTMT *body = unrollable(st, v, over)) unroll(body, n, v, by);
        iput(p_, "   while ( qkp_%d < qkr_%d ) {\n", n, n);
        p_->line.indent += 3;
        walks_.emplace(n, std::move(w));
    }

    // The body of the walk st (its index v read nowhere but at over's
    // element) when it is one statement `s = s ...` that kUnroll passes can
    // run as one assignment, each pass's value of s the operand of the
    // next's: s read once, by arithmetic (a divisor a constant), the other
    // operands constants, parameters, locals the statement leaves alone
    // (none of them tested where it is read: present()) and the element at
    // the pointer, every value but s's folded into its reader (plan), so
    // that the passes write nothing between them.  Null for any other body.
    CMPSTMT *unrollable(CMPSTMT *st, const CMPSYM *v, const CMPSYM *over) {
        CMPSTMT *body = nextstmt(st);
        if (!body || nextstmt(body) != st->control || body->kind != 1 || (body->flags4 & CMPST_F4_RETURN) ||
            !body->firstop)
            return nullptr;
        const CMPOP *last = body->firstop;
        while (last->next) last = last->next;
        const CMPSYM *sum = last->slot[0];
        if (sum->kind != 'v' || !assigned0_.count(sum) || isparam(f_, sum)) return nullptr;
        plan(body);
        int reads = 0;
        for (const CMPOP *o = body->firstop; o; o = o->next) {
            if (o != last && !fold_.count(o)) return nullptr;
            if (o->code == kElemRead) {
                if (o->nargs != 2 || o->slot[1] != over || o->slot[2] != v) return nullptr;
                continue;
            }
            if (arithargs(o->code) != o->nargs || (o->code == kDiv && o->slot[2]->kind != 'l')) return nullptr;
            for (int i = 1; i <= o->nargs; i++) {
                const CMPSYM *a = o->slot[i];
                if (a == sum) reads++;
                else if (a->kind != 'l' && a->kind != 't' && !(isparam(f_, a) && !(a->flag3 & SYM_F3_OUTARGS)) &&
                         !(a->kind == 'v' && assigned0_.count(a)))
                    return nullptr;
            }
        }
        return reads == 1 ? body : nullptr;
    }

    // kUnroll passes of the walk n over the statement `body` (unrollable)
    // as one assignment while that many are left in the run: pass j reads
    // the element j steps of `by` on, and the value of s that pass j - 1
    // made.  The operations are the passes' own in their order, so s gets
    // the same bits and the same conditions are raised; libtcc keeps the
    // values of one expression in registers, where a statement per pass
    // stores s and loads it again.
    void unroll(CMPSTMT *body, int n, const CMPSYM *v, long long by) {
        const std::string p = "qkp_" + std::to_string(n);
        CMPOP *last = body->firstop;
        while (last->next) last = last->next;
        iput(p_, "   while ( qkr_%d - %s > %lld ) {\n", n, p.c_str(), (kUnroll - 1) * by);
        p_->line.indent += 6;
        for (int j = 0; j < kUnroll; j++) {
            plan(body);
            if (j + 1 < kUnroll) fold_.insert(last);  // s's value goes on to the next pass
            walked_[v] = j ? "(" + p + " + " + std::to_string(j * by) + ")" : p;
            for (CMPOP *o = body->firstop; o; o = o->next) op(o);
        }
        walked_[v] = p;
        iput(p_, "%s += %lld;\n", p.c_str(), kUnroll * by);
        p_->line.indent -= 6;
        iput(p_, "   }\n");
    }

    // Whether anything but a read of over's element in the body of the loop
    // st reads its index v: an operand elsewhere, a loop's start, bound or
    // test, an IF's value.
    bool indexread(CMPSTMT *st, const CMPSYM *v, const CMPSYM *over) const {
        std::unordered_set<const CMPOP *> served;
        for (CMPSTMT *s = st->next; s && s != st->control; s = s->next)
            cmpqkg_eachoplist(s, [&](CMPOP *ops) {
                for (const CMPOP *o = ops; o; o = o->next)
                    if (o->code == kElemRead && o->nargs == 2 && o->slot[1] == over && o->slot[2] == v) served.insert(o);
                return 0;
            });
        for (CMPSTMT *s = f_->body->sthead[0]; s; s = s->next) {
            if (s->kind == 2 && !s->firstop && CMPSTMT_VALUE(s) == v) return true;
            if (const CMPDOREC *d = loopof(s)) {
                for (const CMPDOITER *it = d->iters; it; it = it->next)
                    if (it->start == v || it->to == v || it->by == v) return true;
                if (d->whilesym == v || d->untilsym == v) return true;
            }
            const bool r = cmpqkg_eachoplist(s, [&](CMPOP *ops) {
                for (const CMPOP *o = ops; o; o = o->next)
                    for (int k = 1; k <= o->nargs; k++)
                        if (o->slot[k] == v && !served.count(o)) return 1;
                return 0;
            });
            if (r) return true;
        }
        return false;
    }

    // The element reads of the body of the loop st (one over an extent, in
    // runs: no loop inside, a bounded count of passes) whose missing value
    // is carried into a sum rather than given up on at the read: a
    // statement `s = ...` of + - * /, negation and element reads, every
    // intermediate value read on within it and s among its operands, where
    // every statement of the body that writes s is such a statement.  A
    // missing operand makes each of these operations' results missing, so a
    // missing element leaves s missing to the end of the loop (no statement
    // of the body gives s another value), where one test of s gives up
    // (loopclose); a comparison, subscript, divisor or call argument that
    // reads s, or something made from it, on the way gives up as it would
    // on any value that is not finite.  No RETURN in the body: the loop is
    // left only at its end or by LEAVE, both before that test.
    void foldmissing(CMPSTMT *st, int n, const CMPSYM *index) {
        std::unordered_map<CMPSYM *, std::vector<const CMPOP *>> carried;  // s, its statements' element reads
        std::unordered_set<const CMPSYM *> spoilt;
        for (CMPSTMT *s = st->next; s && s != st->control; s = s->next) {
            if (s->kind == 8 || (s->flags4 & CMPST_F4_RETURN)) return;
            std::vector<const CMPOP *> reads;
            CMPSYM *sum = s->kind == 1 ? sumof(s, reads) : nullptr;
            if (sum) {
                auto &r = carried[sum];
                r.insert(r.end(), reads.begin(), reads.end());
            }
            // Whatever else writes a local spoils it as a sum.
            cmpqkg_eachoplist(s, [&](CMPOP *ops) {
                for (const CMPOP *o = ops; o; o = o->next) {
                    if (o->slot[0] && (o->slot[0] != sum || o->next)) spoilt.insert(o->slot[0]);
                    if (const CMPFUNC *g = o->code < 0 ? cmpfun_byid(ctx_, -o->code) : nullptr)
                        for (int i = 1; i <= o->nargs; i++)
                            if (outparam(g, i)) spoilt.insert(o->slot[i]);
                }
                return 0;
            });
        }
        for (auto &[sum, reads] : carried) {
            if (spoilt.count(sum) || sum == index) continue;
            untested_.insert(reads.begin(), reads.end());
            sums_[n].push_back(sum);
        }
    }

    // The local variable an assignment statement makes a sum of (foldmissing),
    // with its element reads in `reads`; null when it is none.
    CMPSYM *sumof(CMPSTMT *s, std::vector<const CMPOP *> &reads) const {
        std::unordered_map<const CMPSYM *, int> made;  // temporaries, and how often they are read
        bool self = false;
        CMPOP *last = s->firstop;
        if (!last) return nullptr;
        while (last->next) last = last->next;
        CMPSYM *sum = last->slot[0];
        if (!sum || sum->kind != 'v' || sum->type != 'n' || sum == f_->result || isparam(f_, sum)) return nullptr;
        for (const CMPOP *o = s->firstop; o; o = o->next) {
            const bool elem = o->code == kElemRead;
            if (!elem && (arithargs(o->code) == 0 || o->nargs != arithargs(o->code))) return nullptr;
            // A subscript made in the statement is read too (one gone
            // missing fails its bounds test); only an operand's value is
            // carried into the result.
            for (int i = 1; i <= o->nargs; i++) {
                if (auto it = made.find(o->slot[i]); it != made.end()) it->second++;
                self = self || (!elem && o->slot[i] == sum);
            }
            if (o == last) break;
            if (o->slot[0]->kind != 't' || made.count(o->slot[0]) || cross_.count(o->slot[0])) return nullptr;
            made[o->slot[0]] = 0;
            if (elem) reads.push_back(o);
        }
        for (const auto &[t, n] : made)
            if (n == 0) return nullptr;
        if (last->code == kElemRead) reads.push_back(last);
        return self ? sum : nullptr;
    }

    // Whether a loop lies between the DO st and its END.
    static bool innerloop(const CMPSTMT *st) {
        for (const CMPSTMT *s = st->next; s && s != st->control; s = s->next)
            if (loopof(s)) return true;
        return false;
    }

    // Whether a statement between the DO st and its END writes the index v
    // (an assignment, a call's OUTARGS, an inner loop over it).
    bool indexwritten(CMPSTMT *st, const CMPSYM *v) const {
        for (CMPSTMT *s = st->next; s && s != st->control; s = s->next) {
            if (const CMPDOREC *d = loopof(s); d && d->iters && (d->index ? d->index : s->target) == v) return true;
            const bool w = cmpqkg_eachoplist(s, [&](CMPOP *ops) {
                for (const CMPOP *o = ops; o; o = o->next) {
                    if (o->slot[0] == v) return 1;
                    if (const CMPFUNC *g = o->code < 0 ? cmpfun_byid(ctx_, -o->code) : nullptr)
                        for (int i = 1; i <= o->nargs; i++)
                            if (outparam(g, i) && o->slot[i] == v) return 1;
                }
                return 0;
            });
            if (w) return true;
        }
        return false;
    }

    // Numbers the loops of the body, and notes those a LEAVE or CONTINUE
    // jumps out of or on in.
    void numberloops() {
        for (CMPSTMT *st = f_->body->sthead[0]; st; st = st->next) {
            if (loopof(st)) loops_[st] = static_cast<int>(loops_.size()) + 1;
            if (st->kind == 18) left_.insert(loops_[leaveloop(st)]);
            if (st->kind == 19) continued_.insert(loops_[leaveloop(st)]);
        }
    }

    static CMPSTMT *nextstmt(CMPSTMT *st) {
        CMPSTMT *s = st ? st->next : nullptr;
        while (s && s->kind == 101) s = s->next;
        return s;
    }

    GCMP *ctx_;
    CMPQKGPGM *p_;
    CMPFUNC *f_;
    std::unordered_map<CMPSYM *, std::string> names_;
    std::unordered_set<const CMPSYM *> written_;
    std::unordered_set<const CMPSYM *> cross_;
    std::unordered_map<const CMPSTMT *, int> loops_;  // the DO loops, from 1
    std::unordered_set<int> left_, continued_;          // loops with a LEAVE, a CONTINUE
    std::unordered_multiset<const CMPSYM *> loopfinite_;  // indexes of the loops open here, finite
    std::unordered_map<const CMPSTMT *, const CMPSYM *> openindex_;
    std::unordered_map<const CMPSYM *, const CMPSYM *> spanned_;  // open loops' indexes, their array (extentloop)
    // open loops' indexes, their matrix and extent (extentloopk)
    std::unordered_map<const CMPSYM *, std::pair<const CMPSYM *, int>> spannedk_;
    std::unordered_set<int> runs_;                                // loops whose passes go in runs of kRun
    struct Walk {
        const CMPSYM *index;
        std::vector<std::string> steps;  // what steps the pointer (and the index) at the end of a pass
    };
    std::unordered_map<int, Walk> walks_;                           // runs_ loops that walk a pointer (walk)
    std::unordered_map<const CMPSYM *, std::string> walked_;        // their indexes, the pointer
    std::unordered_map<int, std::vector<CMPSYM *>> sums_;           // loops' sums tested at their end (foldmissing)
    std::unordered_set<const CMPOP *> untested_;                    // element reads carried into one
    std::unordered_set<const CMPSYM *> assigned0_;        // assigned outside branches and loops so far
    bool lead_ = false;
    bool resultset_ = false;  // resultset(), asked once
    bool finite_ = false;  // a body that carries every condition into its result (finitebody)
    CMPSTMT *leadif_ = nullptr, *leadret_ = nullptr;
    std::unordered_set<const CMPSYM *> finitetemps_;
    std::unordered_map<CMPSYM *, std::string> lits_;
    std::unordered_map<CMPSYM *, std::string> pending_;
    std::unordered_set<const CMPOP *> fold_, returned_;
    std::unordered_set<const CMPSYM *> called_;  // folded values holding a call
    int shortcuts_ = 0;
    std::unordered_map<CMPSTMT *, int> closes_;
    std::vector<int> outs_;  // the OUTARGS parameters, from 1
};

}  // namespace

extern "C" void cmpqkg_fastfnplan(GCMP *ctx, CMPQKGPGM *p) {
    CMPFUNCTAB *t = cmpfun_table(ctx);
    if (!t) return;
    for (CMPFUNC *f = t->head; f; f = f->next) f->flags3 &= ~CMPFN_F3_FASTTWIN;
    // Traced, debugged and profiled programs and the generation kept
    // checked run no fast blocks: no caller.
    if (p->checkedonly || ctx->cs->dbgon || p->trace || p->profiling) return;
    std::unordered_map<CMPFUNC *, std::vector<CMPFUNC *>> calls;
    for (CMPFUNC *f = t->head; f; f = f->next) {
        std::vector<CMPFUNC *> c;
        if (f->cident && candidate(ctx, f, c)) calls[f] = std::move(c);
    }
    // A candidate that calls a function without a twin has none either.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = calls.begin(); it != calls.end();) {
            bool ok = true;
            for (CMPFUNC *g : it->second) ok = ok && calls.count(g);
            if (ok) {
                ++it;
            } else {
                it = calls.erase(it);
                changed = true;
            }
        }
    }
    // The value a twin gives up with: a NaN from its bits (the missing value
    // of the checked code lives in the run's context, which twins never see).
    if (!calls.empty())
        puts(p, "static const unsigned long qkf_nan__ = 0x7ff8000000000000UL;\n"
                "#define QKF_GIVEUP (*(const double *)&qkf_nan__)\n");
    // In the function table's order, so the text does not depend on where
    // the function records happen to lie in memory.
    for (CMPFUNC *f = t->head; f; f = f->next) {
        if (!calls.count(f)) continue;
        f->flags3 |= CMPFN_F3_FASTTWIN;
        std::string proto = std::string("static double _qkf_") + f->cident + "(";
        for (int i = 1; i <= f->params.count; i++)
            proto += arrayparam(f, i) ? "double *, matrixptr, " : outparam(f, i) ? "double *, " : "double, ";
        proto += "int);\n";
        puts(p, proto.c_str());
        if (leading(f)) {
            proto.insert(proto.find('('), "_r");
            puts(p, proto.c_str());
        }
    }
    flush(p);
}

extern "C" void cmpqkg_fastfn(GCMP *ctx, CMPFUNC *f) {
    if (!(f->flags3 & CMPFN_F3_FASTTWIN)) return;
    CMPQKGPGM *p = pgm(ctx);
    const int indent = p->line.indent;
    p->line.indent = 3;
    // The twin is written after its function's body, whose statement
    // writer's working state is gone by then: one made here goes with it.
    const bool madestate = p->gs.stmtext == nullptr;
    Writer(ctx, f).write();
    if (madestate) {
        delete static_cast<CMPGSTEXT *>(p->gs.stmtext);
        p->gs.stmtext = nullptr;
    }
    p->line.indent = indent;
}

extern "C" int cmpqkg_fastcallable(GCMP *ctx, const CMPOP *op) {
    if (!op || op->code >= 0) return 0;
    const CMPFUNC *f = cmpfun_byid(ctx, -op->code);
    if (!f || !(f->flags3 & CMPFN_F3_FASTTWIN) || f->params.count != op->nargs) return 0;
    // A FUNCTION's result goes somewhere; a SUBROUTINE is a CALL statement.
    if (subroutine(f) != islit(op->slot[0])) return 0;
    for (int i = 1; i <= op->nargs; i++) {
        if (outparam(f, i) && !outvar(op, i)) return 0;
        // An array: one whose elements a block reaches directly.
        const CMPSYM *a = op->slot[i];
        const bool array = a && (a->kind == 'a' || a->kind == 'm');
        if (array != arrayparam(f, i) || (array && !cmpqkg_fastarrayarg(a))) return 0;
        // Elements that lie apart are copied at the call, one line each.
        if (array && a->kind == 'a' && static_cast<const CMPARRAY *>(a->value)->n > kCopied &&
            cmpqkg_fastelemrun(a).empty())
            return 0;
    }
    return 1;
}

extern "C" int cmpqkg_fastcallfinite(GCMP *ctx, const CMPOP *op) {
    if (!cmpqkg_fastcallable(ctx, op)) return 0;
    std::unordered_set<const CMPFUNC *> open;
    return finitebody(ctx, cmpfun_byid(ctx, -op->code), open) ? 1 : 0;
}

namespace {

// How many operations a twin's RETURN may have for its call to be written
// in place (each level a pair of parentheses in one C expression).
constexpr int kInlineOps = 32;

// The text sym() writes for s at this point (a block's local, a
// temporary's marker, a constant's reference), taken from the line buffer
// and given back to whatever was taking it.
std::string symtext(GCMP *ctx, CMPSYM *s) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    flush(p, 0);
    std::string *const outer = x->capture;
    std::string t;
    x->capture = &t;
    sym(ctx, s, 0);
    flush(p, 0);
    x->capture = outer;
    return t;
}

// Where the twin finds an element read `o` at constant subscripts of its
// array parameter when the call hands over the matrix of the array of
// variables d (its elements one run): the element's place in the run, or -1
// where the twin gives up on the read (a subscript outside the bounds it
// tests, a place past the matrix) or might (a subscript that is no whole
// number: the element stays with the twin's own test).
long long constplace(const CMPOP *o, const CMPARRAY *d) {
    const CMPSYM *arr = o->slot[1];
    const auto *m = static_cast<const CMPMAT *>(arr->value);
    const bool rt = rtbounds(arr);
    const int nsubs = o->nargs - 1;
    if (nsubs < 1 || nsubs > 6) return -1;
    std::vector<long long> idx;
    for (int i = 0; i < nsubs; i++) {
        double v = 0;
        if (!isnumlit(o->slot[2 + i], &v) || !(v >= 1. && v < 9007199254740992.0) || v != std::floor(v)) return -1;
        const uint64_t bound = rt ? d->dim[i] : nsubs == 1 ? m->n : m->dim[i];
        if (!(v <= static_cast<double>(bound))) return -1;
        idx.push_back(static_cast<long long>(v) - 1);
    }
    long long at = idx[nsubs - 1];
    for (int i = 0; i < nsubs - 1; i++) at += idx[i] * static_cast<long long>(rt ? d->mult[i] : m->mult[i]);
    return at >= 0 && static_cast<uint64_t>(at) < d->n ? at : -1;
}

// The value of a call in a fast block that tests its values for finiteness
// at its end (finitesinks in cmpgblock.cpp), as one C expression: the
// twin's RETURN written at the call, the arguments' texts in place of its
// parameters, the value assigned to a local in place of its one read, an
// element of an array read where the twin reads it.
// Empty unless the twin is a body that carries every condition into its
// result (finitebody) made of moves, negations, + - * /, divisions by
// constants and element reads at constant subscripts of arrays of
// variables laid out in one run, each parameter read, no call.  The twin's
// tests then have nothing left to find:
//  - an argument that is not finite: each parameter is read by an
//    operation that carries a value that is not finite into its result (no
//    parameter is a divisor or a subscript), and each intermediate value
//    flows into the call's value, which is then not finite either; the
//    block follows that value like any other into its end test, and
//    replays;
//  - a missing element: a NaN carried the same way;
//  - the bounds of the constant subscripts: the call hands over the
//    array's own matrix, whose extents are known here (a subscript outside
//    them keeps the call, which gives up);
//  - a stop request or the depth of calls: such a twin tests neither.
// The operations, their operands and their order are the twin's, so the
// value has the same bits, and the elements are read at the call, from
// where the twin reads them.
std::string inlinevalue(GCMP *ctx, const CMPOP *op) {
    if (!cmpqkg_fastcallfinite(ctx, op)) return {};
    const CMPFUNC *f = cmpfun_byid(ctx, -op->code);
    CMPSTMT *st = f->body->sthead[0];
    while (st && (st->kind == 101 || st->kind == 65)) st = st->next;
    std::vector<const CMPARRAY *> arrays(static_cast<size_t>(op->nargs) + 1, nullptr);
    std::vector<std::string> runs(arrays.size());
    for (int i = 1; i <= op->nargs; i++) {
        if (!arrayparam(f, i)) continue;
        const CMPSYM *a = op->slot[i];
        if (a->kind != 'a') return {};
        runs[i] = cmpqkg_fastelemrun(a);
        if (runs[i].empty()) return {};
        arrays[i] = static_cast<const CMPARRAY *>(a->value);
    }
    auto paramof = [&](const CMPSYM *s) {
        for (int i = 1; i <= f->params.count; i++)
            if (f->params.items[i - 1] == s) return i;
        return 0;
    };
    // The statements: the locals' assignments, then the RETURN; each local
    // read once after its assignment (its value is written where it is
    // read; one never assigned is missing, and the twin gives up on it).
    std::vector<const CMPOP *> ops;
    for (; st; st = after(st)) {
        if (loopof(st)) return {};  // a loop stays a call
        for (const CMPOP *o = st->firstop; o; o = o->next) ops.push_back(o);
        if (lastreturn(st)) break;
    }
    std::unordered_map<const CMPSYM *, int> localreads;
    std::vector<bool> read(arrays.size(), false);
    int count = 0;
    for (const CMPOP *o : ops) {
        if (o->code < 0 || ++count > kInlineOps) return {};
        if (o->code == kDiv && o->slot[2]->kind != 'l') return {};
        if (o->code == kElemRead) {
            const int i = paramof(o->slot[1]);
            if (i < 1 || !arrays[static_cast<size_t>(i)] || constplace(o, arrays[static_cast<size_t>(i)]) < 0) return {};
            continue;
        }
        // Operands: parameters, constants, the values of the operations
        // before and the locals they assigned (finitebody reads none while
        // missing).
        for (int k = 1; k <= o->nargs; k++) {
            const int i = paramof(o->slot[k]);
            if (i) read[static_cast<size_t>(i)] = true;
            else if (o->slot[k]->kind == 'v' && (!localreads.count(o->slot[k]) || ++localreads[o->slot[k]] > 1))
                return {};
            else if (o->slot[k]->kind != 'l' && o->slot[k]->kind != 't' && o->slot[k]->kind != 'v') return {};
        }
        if (o->slot[0]->kind == 'v') localreads[o->slot[0]] = 0;
    }
    for (int i = 1; i <= op->nargs; i++)
        if (!arrays[static_cast<size_t>(i)] && !read[static_cast<size_t>(i)]) return {};
    // The texts: each in parentheses (a negative constant, a negation
    // around it), a constant as a C double (never an integer literal, whose
    // division by another would be an integer's); the arguments' once
    // each, then the body's values.
    auto operandtext = [&](CMPSYM *s) -> std::string {
        if (s->kind != 'l') return "(" + symtext(ctx, s) + ")";
        double v = 0;
        if (!isnumlit(s, &v) || !std::isfinite(v)) return {};
        return "(" + cmpqkg_cdouble(v) + ")";
    };
    std::vector<std::string> args(arrays.size());
    for (int i = 1; i <= op->nargs; i++) {
        if (arrays[static_cast<size_t>(i)]) continue;
        args[static_cast<size_t>(i)] = operandtext(op->slot[i]);
        if (args[static_cast<size_t>(i)].empty()) return {};
    }
    for (const CMPOP *o : ops)
        for (int k = 1; k <= o->nargs && o->code != kElemRead; k++)
            if (o->slot[k]->kind == 'l' && operandtext(o->slot[k]).empty()) return {};
    std::unordered_map<const CMPSYM *, std::string> values;
    auto txt = [&](CMPSYM *s) {
        if (auto it = values.find(s); it != values.end()) return it->second;
        if (const int i = paramof(s)) return args[static_cast<size_t>(i)];
        return operandtext(s);
    };
    static constexpr const char *kOps[] = {"*", "/", "+", "-"};
    std::string value;
    for (const CMPOP *o : ops) {
        if (o->code == kElemRead) {
            const size_t i = static_cast<size_t>(paramof(o->slot[1]));
            // The element's own variable where it is a plain one (its
            // place is the run's: the array's tables are made from its
            // variables' places), read as the block reads it - from its
            // local when the block holds one, which then has the value in
            // the PDV (a block that writes a variable of an array it passes
            // to a call, or names one of an array it stores into, ends
            // before that statement): no address computed at each read.
            const long long at = constplace(o, arrays[i]);
            CMPSYM *el = arrays[i]->symlist[at];
            if (el && el->kind == 'v' && el->type == 'n' && !ismember(el) && !(el->flag5 & SYM_F5_INDIRECT) &&
                !(el->flag6 & SYM_F6_ALIAS) && el->maxlag == 0)
                value = "(" + symtext(ctx, el) + ")";
            else
                value = "(*(" + runs[i] + " + " + std::to_string(at) + "))";
        } else if (o->code == kAssign) {
            value = txt(o->slot[1]);
        } else if (o->code == kNegate) {
            value = "(-" + txt(o->slot[1]) + ")";
        } else {
            value = "(" + txt(o->slot[1]) + " " + kOps[o->code - kMul] + " " + txt(o->slot[2]) + ")";
        }
        values[o->slot[0]] = value;
    }
    return value;
}

}  // namespace

extern "C" int cmpqkg_outargslot(GCMP *ctx, const CMPOP *op, int i) {
    const CMPFUNC *f = op && op->code < 0 ? cmpfun_byid(ctx, -op->code) : nullptr;
    return f && !(f->flags2 & (CMPFN_F2_EXTERNC | CMPFN_F2_INSTALLED)) && outparam(f, i) ? 1 : 0;
}

extern "C" int cmpqkg_gfastcall(GCMP *ctx, CMPOP *op) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    if (!x->infastblock || !cmpqkg_fastcallable(ctx, op)) return 0;
    const CMPFUNC *f = cmpfun_byid(ctx, -op->code);
    CMPSYM *r = op->slot[0];
    const bool sub = subroutine(f);
    // In a block that tests its values for finiteness, a twin of one
    // RETURN may be written in place: one assignment, which the fold
    // treats as it treats arithmetic (CMPGSTEXT::inlinedcalls).
    if (x->blockfinite && !sub) {
        const std::string v = inlinevalue(ctx, op);
        if (!v.empty()) {
            cmpqkg_gindent(p);
            sym(ctx, r, 0);
            put(p, " = %s;\n", v.c_str());
            x->inlinedcalls.insert(op);
            return 1;
        }
    }
    // An array argument: the elements and a descriptor of their bounds and
    // multipliers, as the checked call hands them over in the matrix it
    // makes (an array of variables: a descriptor of the program's and the
    // elements where they are, or a copy of them where they are not one
    // after another; an array parameter: the call's matrix as it came).
    std::vector<std::string> arrays(static_cast<size_t>(op->nargs) + 1);
    bool scope = false;
    for (int i = 1; i <= op->nargs; i++) {
        CMPSYM *a = op->slot[i];
        if (!arrayparam(f, i)) continue;
        if (a->kind == 'm') {
            const std::string m = "((matrixptr) pdv.fnc->par[" + std::to_string(a->offset) + "].loc.floc)";
            if (const std::string c = toosmall(f, i, a, m); !c.empty())
                iput(p, "if ( %s ) goto QKFAILB_%d;\n", c.c_str(), x->blockcount - 1);
            arrays[i] = m + "->a, " + m;
            continue;
        }
        const auto *d = static_cast<const CMPARRAY *>(a->value);
        if (!scope) iput(p, "{\n");
        scope = true;
        std::string dims, mults;
        for (int k = 0; k < 6; k++) dims += (k ? ", " : "") + std::to_string(static_cast<unsigned long long>(d->dim[k]));
        for (int k = 0; k < 5; k++) mults += (k ? ", " : "") + std::to_string(static_cast<unsigned long long>(d->mult[k]));
        iput(p, "static const struct CMPMAT qkad_%d = { .n = %llu, .ndim = %d, .dim = { %s }, .dimprod = %llu, .mult = { %s }, .type = 'n' };\n",
             i, static_cast<unsigned long long>(d->n), static_cast<int>(d->ndim), dims.c_str(),
             static_cast<unsigned long long>(d->dimprod), mults.c_str());
        std::string elems = cmpqkg_fastelemrun(a);
        if (elems.empty()) {
            iput(p, "double qkae_%d[%llu];\n", i, static_cast<unsigned long long>(d->n));
            for (uint64_t k = 0; k < d->n; k++) {
                const std::string at = cmpqkg_fastelemaddr(ctx, a, std::to_string(static_cast<unsigned long long>(k)));
                iput(p, "qkae_%d[%llu] = *(%s);\n", i, static_cast<unsigned long long>(k), at.c_str());
            }
            elems = "qkae_" + std::to_string(i);
        }
        arrays[i] = elems + ", (matrixptr)&qkad_" + std::to_string(i);
    }
    cmpqkg_gindent(p);
    if (sub) {
        puts(p, "if ( !(");
    } else {
        sym(ctx, r, 0);
        puts(p, " = ");
    }
    put(p, "_qkf_%s(", f->cident);
    for (int i = 1; i <= op->nargs; i++) {
        if (!arrays[i].empty()) {
            put(p, "%s, ", arrays[i].c_str());
            continue;
        }
        if (outparam(f, i)) puts(p, "&");
        sym(ctx, op->slot[i], 0);
        puts(p, ", ");
    }
    const int k = x->blockcount - 1;
    // A twin that gave up, or a missing result: the checked copy decides.
    // (A block that tests its values for finiteness carries the NaN on to
    // its end test like any value gone wrong: finitesinks.)
    if (sub) {
        put(p, "0) == 0.) ) goto QKFAILB_%d;\n", k);
    } else if (x->blockfinite) {
        puts(p, "0);\n");
    } else {
        puts(p, "0);\n");
        iput(p, "if ( ");
        sym(ctx, r, 0);
        puts(p, " != ");
        sym(ctx, r, 0);
        put(p, " ) goto QKFAILB_%d;\n", k);
    }
    if (scope) iput(p, "}\n");
    // An OUTARGS variable the block reads afterwards: missing there (the
    // twin left it as it came), the checked copy reports the read.
    if (auto it = x->outargreads.find(op); it != x->outargreads.end())
        for (CMPSYM *v : it->second) {
            iput(p, "if ( ");
            sym(ctx, v, 0);
            puts(p, " != ");
            sym(ctx, v, 0);
            put(p, " ) goto QKFAILB_%d;\n", k);
        }
    x->blockcalls = true;
    return 1;
}
