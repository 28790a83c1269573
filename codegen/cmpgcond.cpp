// Conditions as one C expression: an IF, WHEN, WHILE or UNTIL condition made
// of comparisons, AND, OR and NOT is written into the test itself, not as an
// assignment of a PDV temporary per operation followed by a missing-value
// test of the last one.  For  if x > 3 and name = 'Bob' then  the operations'
// text was
//
//   pdv6[0] = (ZMISS(pdv1[0])) ? CMPNCOMP(pdv1[0],qkc_3,op1): (pdv1[0]>qkc_3);
//   if ((ZMISS(pdv6[0])) || (!pdv6[0])) { pdv6[2] = 0.0; goto SHORT_CIRCUIT_4_1; }
//   pdv6[1] = CMPCCOMP(&pdv3->_V_name, pdv9->_LIT_, ctx->gcmp,op2);
//   pdv6[2] = ((ZMISS(pdv6[0])?0:(pdv6[0])) && (ZMISS(pdv6[1])?0:(pdv6[1])));
//   SHORT_CIRCUIT_4_1:;
//   if ( pdv6[2] == pdv6[2] && pdv6[2] != 0 ) {
//
// and is now
//
//   if ( (!ZMISS(pdv1[0]) && pdv1[0]>qkc_3) && CMPCCOMP(&pdv3->_V_name, pdv9->_LIT_, ctx->gcmp,op2) ) {
//
// It is written so only when every one of these holds (else the operations
// are written as before):
// - every operation is a numeric comparison of two numbers (no character
//   value converted where it is read), a character comparison of two
//   character values that are no members of external structures, AND, OR
//   or NOT, none of derivative code or of a shifted region: none of them
//   can report an error, write a note or raise a floating-point condition
//   (no missing value meets C's < <= > >=: cmpqkg_gncompare), so whether
//   C's && and || evaluate their right side changes no result and no
//   message, with SHORTCIRCUIT or without;
// - each temporary is assigned once, before the one operation that reads
//   it, and the last operation's result is read by none of them; no other
//   operation list of the program reads one of them before assigning it.
//   Nothing else reads a condition's temporaries: the debugger lists no
//   temporaries, listings and the stored program show operations, not
//   values, derivative code reads none (none is written for these
//   operations), and the error report rebuilds a statement from its
//   operations only after an error of that statement, which none of these
//   operations reports;
// - the statement is not traced (each operation's trace line prints its
//   result from its temporary) and is guarded by no region: the statement
//   opens none (its operations are all safe) and none is open around it,
//   so the FP_SYNC written before a run-time call could not fire;
// - the list has at most kMaxOps operations (the expression nests about
//   one level per operation; libtcc parses it recursively).
// Such a condition is 0 or 1, never missing: the tests of a missing result
// after it fall away too.
#include "codegen/cmpgstmt.h"

#include <unordered_map>

#include "codegen/cmpoplists.h"
#include "cstruct/cmpstruct.h"

using namespace cmpg;

namespace {

// Operation codes (base/cmpops.cpp).
enum : int {
    kNot = 25,
    kNumFirst = 36,  // < <= = ^= > >=
    kNumLast = 41,
    kCharFirst = 42,  // the blank-padded and colon forms
    kCharLast = 53,
    kAnd = 60,
    kOr = 61,
};

constexpr int kMaxOps = 64;

// A member behind a structure pointer (w.bp.k) is not written inline: its
// statement checks the pointer first (pointeecheck).
bool numeric(const CMPSYM *s) {
    return s && s->type == 'n' && s->kind != 'a' && s->kind != 'm' && !cmpstr_behindpointer(s);
}
bool character(const CMPSYM *s) { return s && s->type == 'c' && s->kind != 'a' && s->kind != 'm' && !ismember(s); }

// Temporaries that any operation list of the program reads before it
// assigns them, found once per program.
const std::unordered_set<const CMPSYM *> &liveins(GCMP *ctx) {
    CMPGSTEXT *x = ext(pgm(ctx));
    if (x->condliveof == ctx->cs) return x->condlivein;
    x->condlivein.clear();
    CMPSTATE *cs = ctx->cs;
    for (int l = 0; cs && cs->sthead && l < cs->nstlists; l++)
        for (CMPSTMT *st = cs->sthead[l]; st; st = st->next)
            cmpqkg_eachoplist(st, [&](CMPOP *list) {
                std::unordered_set<const CMPSYM *> assigned;
                for (const CMPOP *op = list; op; op = op->next) {
                    // A shift operation's argument count is a mark, not a count.
                    for (int i = 1; i <= op->nargs && i <= static_cast<int>(op->nslots); i++) {
                        const CMPSYM *a = op->slot[i];
                        if (a && a->kind == 't' && !assigned.count(a)) x->condlivein.insert(a);
                    }
                    if (op->slot[0] && op->slot[0]->kind == 't') assigned.insert(op->slot[0]);
                }
                return 0;
            });
    x->condliveof = cs;
    return x->condlivein;
}

// The operation of list that assigns temporary s, or null.
CMPOP *producer(CMPOP *list, const CMPSYM *s) {
    for (CMPOP *o = list; o; o = o->next)
        if (o->slot[0] == s) return o;
    return nullptr;
}

void expr(GCMP *ctx, CMPOP *list, CMPOP *op, bool bare = false);

// An operand of AND, OR or NOT as a truth value: the expression of the
// operation that computed it, or the value with a missing value false.
void truth(GCMP *ctx, CMPOP *list, CMPOP *op, CMPSYM *s) {
    if (CMPOP *from = s->kind == 't' ? producer(list, s) : nullptr) return expr(ctx, list, from);
    cmpqkg_gzmiss(ctx, s, op, 0, nullptr, nullptr);
}

// The expression of op's result; `bare`: without the parentheses that
// make it an operand.
void expr(GCMP *ctx, CMPOP *list, CMPOP *op, bool bare) {
    CMPQKGPGM *p = pgm(ctx);
    const int code = op->code;
    if (code >= kNumFirst && code <= kNumLast) {
        if (!bare) puts(p, "(");
        cmpqkg_gncompare(ctx, op);
        if (!bare) puts(p, ")");
    } else if (code >= kCharFirst && code <= kCharLast) {
        gen_byop(op, p, ctx);
    } else if (code == kAnd || code == kOr) {
        if (!bare) puts(p, "(");
        truth(ctx, list, op, op->slot[1]);
        puts(p, code == kAnd ? " && " : " || ");
        truth(ctx, list, op, op->slot[2]);
        if (!bare) puts(p, ")");
    } else if (CMPOP *from = op->slot[1]->kind == 't' ? producer(list, op->slot[1]) : nullptr) {
        puts(p, "!");
        expr(ctx, list, from);
    } else {
        // NOT of a value: a missing value is false, so its negation true.
        if (!bare) puts(p, "(");
        gen_byop(op, p, ctx);
        if (!bare) puts(p, ")");
    }
}

}  // namespace

extern "C" int cmpqkg_condinline(GCMP *ctx, CMPSTMT *st, CMPOP *list) {
    CMPQKGPGM *p = pgm(ctx);
    if (!p || !st || !list || p->trace == 1 || failed(ctx)) return 0;
    CMPGSTEXT *x = ext(p);
    if (!x->regions.empty() || x->openregions > 0 || x->capture || x->infastblock) return 0;
    // The temporaries the list assigns, each with the number of its reads.
    std::unordered_map<const CMPSYM *, int> reads;
    int n = 0;
    for (CMPOP *op = list; op; op = op->next) {
        if (++n > kMaxOps) return 0;
        const int code = op->code;
        if ((op->flags & 0x30) || !safeop(ctx, op)) return 0;
        CMPSYM *r = op->slot[0];
        if (!r || r->kind != 't' || r->type != 'n' || reads.count(r)) return 0;
        const int args = code == kNot ? 1 : 2;
        if (op->nargs != args || op->nslots < static_cast<uint32_t>(args)) return 0;
        auto inner = [&](const CMPSYM *s) { return reads.count(s) != 0; };
        for (int i = 1; i <= args; i++) {
            CMPSYM *a = op->slot[i];
            if (code >= kNumFirst && code <= kNumLast) {
                if (!numeric(a) || inner(a)) return 0;
            } else if (code >= kCharFirst && code <= kCharLast) {
                if (!character(a) || inner(a)) return 0;
            } else if (code == kAnd || code == kOr || code == kNot) {
                if (!numeric(a)) return 0;
                if (inner(a) && ++reads[a] > 1) return 0;
            } else {
                return 0;
            }
            // A temporary the list assigns here or later is read before it
            // is assigned: its value comes from elsewhere.
            if (a == r || (a->kind == 't' && !inner(a) && producer(op->next, a))) return 0;
        }
        reads[r] = 0;
    }
    CMPOP *last = list;
    while (last->next) last = last->next;
    const auto &live = liveins(ctx);
    for (const auto &[t, count] : reads) {
        if (count != (t == last->slot[0] ? 0 : 1)) return 0;
        if (live.count(t)) return 0;
    }
    return 1;
}

extern "C" void cmpqkg_gcond(GCMP *ctx, CMPOP *list, int bare) {
    CMPOP *last = list;
    while (last && last->next) last = last->next;
    if (last) expr(ctx, list, last, bare != 0);
}
