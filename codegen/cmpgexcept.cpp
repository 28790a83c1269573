// Guards around generated operations: missing-value tests before an
// operation, exception blocks (ON_EXCEPTION_GOTO ERRn_k ... the label ERRn_k
// that disarms ... PASTn_k), the missing test after a safe operation, the
// return-code test after a call, and the zero-for-missing form of a value.
#include "codegen/cmpgstmt.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/cmpops.h"
#include "codegen/cmpentrytemps.h"
#include "codegen/cmplazy.h"
#include "codegen/cmppdv.h"

extern "C" int cmpfunc_info(GCMP *ctx, int code, CMPFUNCINFO *out) __attribute__((weak));

using namespace cmpg;

namespace {

// The missing-report block of an opened test: " ) {", CMPERR, the jump.
void closetest(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, int kind) {
    puts(p, " ) {\n");
    p->line.indent += 3;
    cmpqkg_gerror(ctx, QKCMP_RTERR_MISSING, 1, op, kind, 0);
    if (kind == CMPQKG_RSLTS_ALL) iput(p, "goto STMTEND_%ld;\n", static_cast<long>(endlabel(p)));
    else jumptopast(p, static_cast<int>(p->gs.stcounter), p->gs.excblock);
    p->line.indent -= 3;
    iput(p, "}\n\n");
}

// Where text goes now: the held text or the unit, and how much of it is
// written, the line buffer included; `tail` (when not null) gets the text
// from `from` on.  False when the unit's text cannot be read.
bool textat(CMPQKGPGM *p, const void **sink, size_t *len, size_t from = 0, std::string *tail = nullptr) {
    CMPGSTEXT *x = ext(p);
    // The text when it is one string (the checked copies' text is held in
    // pieces, cmplazy.h).
    const char *text = nullptr;
    size_t n = 0;
    // A fast copy being folded has no guards.
    if (x->capture) return false;
    if (p->entrytext && p->imc.unit && p->imc.unit == p->entryunit) {
        const std::string *held = static_cast<std::string *>(p->entrytext);
        *sink = held;
        text = held->data();
        n = held->size();
    } else if (!cmpqkg_lazyheldtext(p, sink, &n, 0, nullptr)) {
        if (!p->imc.cg || !p->imc.unit) return false;
        *sink = p->imc.unit;
        text = p->imc.cg->text(p->imc.unit, &n);
        if (!text) return false;
    }
    const size_t fill = p->line.fill > 0 ? static_cast<size_t>(p->line.fill) : 0;
    *len = n + fill;
    if (tail) {
        if (from > *len) return false;
        tail->clear();
        if (from < n) {
            if (text) tail->append(text + from, n - from);
            else cmpqkg_lazyheldtext(p, sink, &n, from, tail);
        }
        const size_t skip = from > n ? from - n : 0;
        tail->append(p->line.text + skip, fill - skip);
    }
    return true;
}

// Whether line is a copy of a double into a numeric variable or temporary
// (pdv1, pdv6: doubles): a constant, the missing value, another of them.
// A move raises no floating-point condition, whatever the value.
bool quietcopy(const std::string &line) {
    size_t at = 0;
    auto lit = [&](const char *t) {
        const size_t n = std::strlen(t);
        if (line.compare(at, n, t) != 0) return false;
        at += n;
        return true;
    };
    auto digits = [&]() {
        const size_t b = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') at++;
        return at > b;
    };
    auto slot = [&]() {
        const size_t b = at;
        if ((lit("pdv1[") || lit("pdv6[")) && digits() && lit("]")) return true;
        at = b;
        return false;
    };
    if (!slot() || !lit(" = ")) return false;
    if (slot() || lit("QKMACMISSING") || lit("*pdv9->_MISS_")) return at + 1 == line.size() && line[at] == ';';
    if (!lit("qkc_")) return false;
    while (at < line.size() && cmpg::identchar(line[at])) at++;
    return at + 1 == line.size() && line[at] == ';';
}

// Whether every line of text is blank, a statement comment, a statement
// end label, a statement number or a copy of a number (quietcopy): code
// that runs no floating-point operation and that no other path jumps into.
bool plainseam(const std::string &text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t b = at, e = end;
        while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r')) b++;
        while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) e--;
        const std::string line = text.substr(b, e - b);
        at = end + 1;
        if (line.empty()) continue;
        auto digitsbetween = [&](const char *head, const char *tailtext) {
            const size_t h = std::strlen(head), t = std::strlen(tailtext);
            if (line.size() <= h + t || line.compare(0, h, head) != 0 || line.compare(line.size() - t, t, tailtext) != 0)
                return false;
            for (size_t i = h; i < line.size() - t; i++)
                if (line[i] < '0' || line[i] > '9') return false;
            return true;
        };
        if (line.size() >= 10 && line.compare(0, 10, "/**** STMT") == 0 && line.compare(line.size() - 5, 5, "****/") == 0 &&
            line.find("*/") == line.size() - 2)
            continue;
        if (digitsbetween("STMTEND_", ": ;") || digitsbetween("stack_trace.stnum = ", ";")) continue;
        if (quietcopy(line)) continue;
        return false;
    }
    return true;
}

// Whether misscheckop tests op's operands (and marks them checked):
// not for derivative code, shift markers (whose argument count is no
// count of operand slots) or operations that cannot meet a missing value.
bool testsoperands(GCMP *ctx, CMPOP *op) {
    if (op->flags & 0x20) return false;
    if (op->code == 10 || op->code == 11) return false;
    if (safeop(ctx, op)) return false;
    if (form(op->code) == 16) {
        CMPFUNCINFO fi{};
        if (cmpfunc_info && cmpfunc_info(ctx, op->code, &fi) == 0 && fi.externc) return false;
    }
    return true;
}

// The missing-value tests of op's operands, each operand tested once in a
// guard at the same shift offset: `checked` holds the offset each tested
// operand of the guard was last tested at.  The table lives as long as the
// guard being written (a statement of 100,000 terms has 100,000 operands
// in one guard, nearly all temporaries that are never tested).
// The test that r, op's numeric operand or result, is missing: a symbol's
// written out (missingtest), an element's through the ZMISS macro.
void missingof(GCMP *ctx, CMPOP *op, CMPSYM *r) {
    if (form(op->code) == 9) {
        puts(pgm(ctx), "ZMISS(");
        symarray(ctx, op, r);
        puts(pgm(ctx), ")");
    } else {
        missingtest(ctx, r);
    }
}

void misscheckop(GCMP *ctx, CMPOP *op, int *opened, CMPGFOLD::SymIndex &checked) {
    CMPQKGPGM *p = pgm(ctx);
    // Derivative code (marked 0x20 by the differentiator) reads the
    // statement's own results, which are not set before the statement runs:
    // a missing operand there only makes a missing derivative.
    if (op->flags & 0x20) return;
    if (op->code == 10 || op->code == 11) {
        p->gs.shift += op->code == 10 ? op->shift : -op->shift;
        return;
    }
    const auto shift = static_cast<uint32_t>(p->gs.shift);
    // Asked at the first operand that would be tested: in a long statement
    // most operations read only temporaries and constants.
    int tests = -1;
    for (int i = 1; i <= op->nargs; i++) {
        CMPSYM *a = op->slot[i];
        // An operand that is never tested needs no mark: its mark would
        // only keep it from a test it does not get.  The temporaries of a
        // statement guarded as a whole first: most operands of a long one.
        if (!a || (p->gs.excmode == 1 && istemp(a))) continue;
        if (a->type == 'c' || a->status == 20) continue;
        if (a->kind == 'd' && a->flag[6] != 8) continue;
        if (!cmpqkg_maymiss(a)) continue;
        if (a->kind == 'a' || a->kind == 'm') continue;  // whole arrays are not values
        // Tested at this offset in the guard already: nothing to write, and
        // nothing to ask of the operation.
        const uint32_t *at = checked.find(a, 0);
        if (at && *at == shift) continue;
        if (tests < 0) tests = testsoperands(ctx, op) ? 1 : 0;
        if (!tests) return;
        if (at) checked.assign(a, 0, shift);
        else checked.insert(a, 0, shift);
        if (!*opened) iput(p, "if ( ");
        else puts(p, " ||\n        ");
        missingof(ctx, op, a);
        *opened = 1;
    }
}

}  // namespace

extern "C" void gen_preexcept(GCMP *ctx, CMPOP *op) {
    CMPQKGPGM *p = pgm(ctx);
    CMPSTMT *st = p->gs.curstmt;
    CMPGSTEXT *x = ext(p);
    int opened = 0;
    int kind = CMPQKG_RSLTS_NONE;
    CMPOP *kop = nullptr;
    int saveshift = p->gs.shift;
    // Right after a statement that left the conditions clear (see
    // CMPGSTEXT::fpclearsink), a guard has nothing to clear (its own
    // missing-value tests, written next, run no arithmetic): a statement's
    // guard, or the guard of an operation of a statement guarded per
    // operation, which its previous operation's guard may have left clear.
    FpState known;
    if (op ? p->gs.excmode >= 2 : p->gs.excmode == 1) known = fphere(p);
    const bool clear = known.clear;
    if (op ? p->gs.excmode >= 2 : p->gs.excmode == 1) x->fpclearsink = nullptr;
    if (!op) {
        if (p->gs.excmode != 1) return;
        CMPGFOLD::SymIndex checked;
        for (CMPOP *o = st ? st->firstop : nullptr; o; o = o->next) misscheckop(ctx, o, &opened, checked);
        p->gs.shift = saveshift;
        if (hasassigned(st)) {
            kind = CMPQKG_RSLTS_ALL;
        } else if (st && st->lastop && st->lastop->nargs > 0 && st->lastop->slot[0] &&
                   st->lastop->slot[0]->type == 'n') {
            kind = CMPQKG_RSLTS_OP;
            kop = st->lastop;
        }
    } else {
        if (p->gs.excmode < 2) return;
        CMPGFOLD::SymIndex checked;
        misscheckop(ctx, op, &opened, checked);
        p->gs.shift = saveshift;
        kop = op;
        kind = (hasassigned(st) && op->slot[0] == firstassigned(st)) ? CMPQKG_RSLTS_ALL : CMPQKG_RSLTS_OP;
    }
    if (failed(ctx)) return;
    if (opened) closetest(ctx, p, kop, kind);
    p->gs.chunkops = 1;
    const bool lean = x->regions.empty();
    if (!lean) iput(p, "ON_EXCEPTION_GOTO(ERR%d_%d);", static_cast<int>(p->gs.stcounter), p->gs.excblock);
    else if (!clear) iput(p, "%s", kFpOpen);
    // Opening without clearing takes up the promise of the loops the
    // knowledge rests on: their back edges must keep it (fploopend).
    if (lean && clear) x->fprelied.insert(known.deps.begin(), known.deps.end());
    x->fpguarddeps = lean && clear ? known.deps : std::vector<int64_t>{};
    // The enclosing regions' syncs must read the arming from now on.
    x->leanregions.assign(x->regions.size(), false);
    x->openregions++;
    x->regions.emplace_back(static_cast<int>(p->gs.stcounter), p->gs.excblock);
    x->leanregions.push_back(lean);
    flush(p);
    p->line.indent += 3;
}

extern "C" void gen_postexcept(GCMP *ctx, CMPOP *op, int mode) {
    CMPQKGPGM *p = pgm(ctx);
    if (mode == 0) return;
    CMPSTMT *st = p->gs.curstmt;
    CMPGSTEXT *x = ext(p);
    int kind;
    CMPOP *eop = nullptr;
    const int n = static_cast<int>(p->gs.stcounter), k = p->gs.excblock;
    if (mode == 1) {
        kind = hasassigned(st) ? CMPQKG_RSLTS_ALL : CMPQKG_RSLTS_OP;
    } else {
        eop = op;
        bool first = op && hasassigned(st) && st->lhs.count >= 2 && op->slot[0] == firstassigned(st);
        if (!first) {
            if (safeop(ctx, op)) return;
            // A failed operation leaves its result missing even when the
            // statement assigns no variable (a condition's temporary).
            kind = (hasassigned(st) || (op && op->slot[0])) ? CMPQKG_RSLTS_OP : CMPQKG_RSLTS_NONE;
        } else {
            kind = CMPQKG_RSLTS_ALL;
            CMPSYM *r = op->slot[0];
            if (safeop(ctx, op) && r && r->type == 'n' && cmpqkg_maymiss(r)) {
                iput(p, "if ( ");
                missingof(ctx, op, r);
                puts(p, " ) {\n");
                cmpqkg_gerror(ctx, QKCMP_RTERR_MISSING, 1, op, CMPQKG_RSLTS_ALL, 0);
                iput(p, "goto STMTEND_%ld;\n", static_cast<long>(endlabel(p)));
                iput(p, "}\n\n");
                return;
            }
        }
    }
    // Floating-point conditions are read from the status flags, not
    // trapped: the guarded code is synchronised before the guard is left,
    // also for a whole-statement guard.
    const bool lean = !x->leanregions.empty() && x->leanregions.back();
    std::vector<CMPSYM *> values;
    bool tested = false;
    x->fpclearsink = nullptr;
    // Where the test is written here, the handler is the body of its if,
    // with the exception label inside for the syncs that jump to it: one C
    // statement where a test, two jumps and a label cost libtcc half as
    // much again.
    bool braced = false;
    // In a checked copy compiled on first use, a read of the conditions
    // whose handler is one report of an error site and nothing else is one
    // call of the unit's qk_fperr__ (cmplazy.cpp), which reads and reports:
    // a call where a test, a call and a block cost libtcc twice as much.
    bool reported = false;
    auto pendingtest = [&]() {
        int site = -1;
        if (cmpqkg_lazywriting(p) && !x->errjumped && x->regions.size() == 1 && p->gs.labeloverride <= 0) {
            const bool inhandler = x->handler;
            x->handler = true;
            site = cmpqkg_gerrorsite(ctx, QKCMP_RTERR_EXCEPTION, 0, eop, kind);
            x->handler = inhandler;
        }
        if (site >= 0) {
            iput(p, "qk_fperr__(thread,%d);\n", site);
            reported = true;
        } else {
            iput(p, "if ( QK_FP_PENDING() ) {\n");
            braced = true;
        }
    };
    if (p->trace == 1 && eop) jumptopast(p, n, k);
    else if (lean && (mode == 1 ? fpclean(ctx, p, nullptr, values) : fpcleanop(p, eop, values))) {
        // An operation's guard (mode 2) tests its one result; its handler
        // reports (which clears the conditions) before it leaves.
        tested = x->regions.size() == 1 && (mode != 1 || (p->gs.labeloverride <= 0 && !x->fpcalls));
        // Only an operation whose result is not finite can have raised a
        // condition since the last read: the read is made only then.
        if (values.empty()) {
            jumptopast(p, n, k);
        } else if (cmpqkg_lazywriting(p)) {
            // In a checked copy compiled on first use, the read alone: it
            // holds only where one of the values is not finite (fpclean),
            // and the test of each value's bits cost libtcc as much as the
            // rest of a short statement's guards.
            pendingtest();
        } else {
            iput(p, values.size() > 1 ? "if ( (" : "if ( ");
            fpnonfinite(ctx, p, values);
            puts(p, values.size() > 1 ? ") && QK_FP_PENDING() ) {\n" : " && QK_FP_PENDING() ) {\n");
            braced = true;
        }
    } else if (lean && cmpqkg_lazywriting(p)) {
        pendingtest();
    } else if (lean) {
        iput(p, "if (QK_FP_PENDING()) {\n");
        braced = true;
    } else {
        iput(p, "FP_SYNC_END(ERR%d_%d); ", n, k);
        jumptopast(p, n, k);
    }
    // A lean region is never armed (CMPGSTEXT::leanregions): nothing reads
    // its label's address, and its handler has no arming to take back.  Its
    // labels are written where something jumps to them; the handler's first
    // statement is the report (cmpqkg_gerror), or the empty one.
    if (!lean) iput(p, "ERR%d_%d: qk_exc_label__ = 0;\n", n, k);
    else if (x->errjumped || x->regions.size() != 1) iput(p, "ERR%d_%d: ;\n", n, k);
    const bool pastlabel = !lean || x->pastjumped || x->regions.size() != 1;
    x->errjumped = x->pastjumped = false;
    x->fpfrom = nullptr;
    if (x->openregions > 0) x->openregions--;
    if (!x->regions.empty()) x->regions.pop_back();
    if (!x->leanregions.empty()) x->leanregions.pop_back();
    p->line.indent += 3;
    x->handler = true;
    if (!reported) cmpqkg_gerror(ctx, QKCMP_RTERR_EXCEPTION, 0, eop, kind, 0);
    if (p->gs.labeloverride > 0) {
        if (p->trace == 1 || (mode >= 2 && !eop))
            iput(p, "goto STMTEND_%ld;\n", static_cast<long>(p->gs.labeloverride));
        else
            iput(p, "FP_SYNC(); goto STMTEND_%ld;\n", static_cast<long>(p->gs.labeloverride));
    }
    x->handler = false;
    p->line.indent -= 3;
    if (braced) iput(p, "}\n");
    if (pastlabel) iput(p, "PAST%d_%d:\n\n", n, k);
    flush(p);
    p->gs.excblock += 1;
    p->line.indent -= 3;
    // Every way out of the statement now leaves the conditions clear: past
    // the test none of its operations raised one (or the handler cleared
    // it), and its early exits report, which clears them.
    if (tested && x->regions.empty()) fpmark(p, FpState{true, x->fpguarddeps});
}

namespace cmpg {

// Inside a region the generator knows which one is open: the sync jumps to
// its handler without the run-time test of where the last region began
// and ended.  Two regions open at once (not written today) keep that test;
// the only open region may be unarmed (see CMPGSTEXT::leanregions), so no
// sync inside it may be left to that test.
void fpsync(CMPQKGPGM *p, const char *after) {
    CMPGSTEXT *x = ext(p);
    if (x->regions.size() == 1 && x->openregions == 1 && !x->handler) {
        put(p, "FP_SYNC_TO(ERR%d_%d);%s", x->regions.back().first, x->regions.back().second, after);
        x->errjumped = true;
        // Past the sync the conditions are clear: what follows starts with
        // the operation about to be written.
        if (x->fpfrom) x->fpfrom = p->gs.curop;
    } else {
        put(p, "FP_SYNC();%s", after);
        x->fpfrom = nullptr;
    }
}

void jumptopast(CMPQKGPGM *p, int n, int k) {
    iput(p, "goto PAST%d_%d;\n", n, k);
    ext(p)->pastjumped = true;
}

// Longest stretch of text between a clear mark and a guard that is read to
// see whether it holds only copies (plainseam).
constexpr size_t kFpSeamMax = 4096;

FpState fphere(CMPQKGPGM *p) {
    CMPGSTEXT *x = ext(p);
    FpState s;
    if (!x->fpclearsink || !x->regions.empty()) return s;
    const void *sink = nullptr;
    size_t len = 0;
    // A seam longer than a few statements of copies is taken as not clear
    // without reading it: deeply nested statements would otherwise copy all
    // the text written since the mark at every level (quadratic compile time).
    if (!textat(p, &sink, &len) || sink != x->fpclearsink || len < x->fpclearlen || len - x->fpclearlen > kFpSeamMax)
        return s;
    std::string seam;
    if (textat(p, &sink, &len, x->fpclearlen, &seam) && sink == x->fpclearsink && plainseam(seam)) {
        s.clear = true;
        s.deps = x->fpcleardeps;
    }
    return s;
}

void fpmark(CMPQKGPGM *p, const FpState &state) {
    CMPGSTEXT *x = ext(p);
    x->fpclearsink = nullptr;
    x->fpcleardeps.clear();
    if (!state.clear || !x->regions.empty()) return;
    size_t len = 0;
    if (!textat(p, &x->fpclearsink, &len)) {
        x->fpclearsink = nullptr;
        return;
    }
    x->fpclearlen = len;
    x->fpcleardeps = state.deps;
}

FpState fpboth(const FpState &a, const FpState &b) {
    FpState s;
    if (!a.clear || !b.clear) return s;
    s.clear = true;
    s.deps = a.deps;
    for (int64_t d : b.deps)
        if (std::find(s.deps.begin(), s.deps.end(), d) == s.deps.end()) s.deps.push_back(d);
    return s;
}

// An IF condition is quiet when each of its operations compares two
// numbers (< <= = ^= > >=): the written comparison is either CMPNCOMP,
// which raises none of the conditions for any operands (runtime/cmpnum.cpp),
// or an ordered C comparison reached only when neither operand is missing
// (ZMISS and the test of the result, != against 0, are unordered
// comparisons, which raise nothing for a NaN), so it compares two numbers
// and raises nothing.  A condition with no operation is a value tested
// against zero the same way.  Anything else (a guard, a call, an element,
// a structure member, traced or debugged code) is not shown quiet.
namespace {

bool quietcompare(const CMPOP *o) {
    auto number = [](const CMPSYM *s) {
        return s && s->type == 'n' && s->kind != 'a' && s->kind != 'm' && !ismember(s);
    };
    if (o->code < 36 || o->code > 41 || o->nargs != 2 || (o->flags & 0x30)) return false;
    return number(o->slot[0]) && number(o->slot[1]) && number(o->slot[2]);
}

// A comparison as fpquietif takes it, or AND / OR of two numbers: a missing
// operand is taken as 0 (ZMISS, unordered) and C's && and || compare with
// 0 unordered too.
bool quietlogic(const CMPOP *o) {
    if (quietcompare(o)) return true;
    auto number = [](const CMPSYM *s) {
        return s && s->type == 'n' && s->kind != 'a' && s->kind != 'm' && !ismember(s);
    };
    if ((o->code != 60 && o->code != 61) || o->nargs != 2 || (o->flags & 0x30)) return false;
    return number(o->slot[0]) && number(o->slot[1]) && number(o->slot[2]);
}

inline bool valueop(const CMPOP *o);

}  // namespace

bool fpquietif(GCMP *ctx, CMPSTMT *st) {
    CMPQKGPGM *p = pgm(ctx);
    if (!st || p->trace != 0 || ctx->cs->dbgon || p->gs.voffset || (st->genflags & 0x01) ||
        (st->structflags & 0x80))
        return false;
    for (CMPOP *o = st->firstop; o; o = o->next)
        if (!quietcompare(o)) return false;
    return true;
}

// The guards of the arithmetic in a loop's test are its operations' own
// (the test is guarded per operation): each one that closed with its
// result tested marked the conditions clear behind it (gen_postexcept), and
// only the quiet comparisons, which no guard opens, are written after the
// last such mark.  So the mark still standing after the test (no later
// guard forgot it) holds at the test's end too.  A test without arithmetic
// keeps the state it started with.
bool fpquietloopcond(GCMP *ctx, const CMPOP *ops, bool arithmetic) {
    CMPQKGPGM *p = pgm(ctx);
    if (p->trace != 0 || ctx->cs->dbgon || p->gs.voffset) return false;
    for (const CMPOP *o = ops; o; o = o->next)
        if (!quietlogic(o) && !(arithmetic && valueop(o))) return false;
    return true;
}

FpState fploopcond(GCMP *ctx, const CMPOP *ops, const FpState &before) {
    CMPGSTEXT *x = ext(pgm(ctx));
    if (!fpquietloopcond(ctx, ops, true)) return FpState{};
    bool arithmetic = false;
    for (const CMPOP *o = ops; o; o = o->next) arithmetic = arithmetic || valueop(o);
    if (!arithmetic) return before;
    if (!x->fpclearsink || !x->regions.empty()) return FpState{};
    return FpState{true, x->fpcleardeps};
}

void fploophead(CMPQKGPGM *p, int64_t loop, const FpState &in) {
    FpState head = in;
    if (head.clear && std::find(head.deps.begin(), head.deps.end(), loop) == head.deps.end())
        head.deps.push_back(loop);
    fpmark(p, head);
}

void fpcontinue(CMPQKGPGM *p, int64_t loop) {
    CMPGSTEXT *x = ext(p);
    const FpState s = fphere(p);
    if (!s.clear) x->fpdirtycontinue.insert(loop);
    else x->fprelied.insert(s.deps.begin(), s.deps.end());
}

FpState fploopcontinue(CMPQKGPGM *p, int64_t loop, const FpState &end) {
    if (ext(p)->fpdirtycontinue.count(loop)) return FpState{};
    return end;
}

bool fptracked(GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    return p->trace == 0 && !p->profiling && !ctx->cs->dbgon;
}

// A label is taken as clear when the way in by falling through and every
// jump written before it are; a jump written after it then keeps that
// promise.  A jump that is known clear rests on the promises of the loops
// its state rests on: they are taken up at once, before the back edges of
// the loops around the jump are written.
void fpjump(GCMP *ctx, const std::string &label, const FpState &at) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    CMPGSTEXT::FpLabel &l = x->fplabels[label];
    if (at.clear) x->fprelied.insert(at.deps.begin(), at.deps.end());
    if (l.placed) {
        if (l.clear && !at.clear) iput(p, "%s\n", kFpOpen);
        return;
    }
    l.in = l.jumped ? fpboth(l.in, at) : at;
    l.jumped = true;
}

FpState fplabel(GCMP *ctx, const std::string &label, const FpState &fall) {
    CMPGSTEXT *x = ext(pgm(ctx));
    CMPGSTEXT::FpLabel &l = x->fplabels[label];
    // A name written a second time (the same label in another entry's body)
    // is not followed: the jumps to it were not all recorded.
    FpState s = fptracked(ctx) && !l.placed ? fall : FpState{};
    if (l.jumped) s = fpboth(s, l.in);
    l.placed = true;
    l.clear = s.clear;
    return s;
}

// Text no way reaches: whatever is said of the conditions there holds.
void fpunreachable(GCMP *ctx) {
    if (fptracked(ctx)) fpmark(pgm(ctx), FpState{true, {}});
}

void fploopend(CMPQKGPGM *p, int64_t loop) {
    CMPGSTEXT *x = ext(p);
    if (!x->fprelied.count(loop)) return;
    const FpState s = fphere(p);
    if (s.clear) {
        // Kept clear round the loop: by the loop's own promise (each pass
        // starts clear because the one before ended clear) or by those of
        // enclosing loops, which are taken up now.
        for (int64_t d : s.deps)
            if (d != loop) x->fprelied.insert(d);
        return;
    }
    iput(p, "%s\n", kFpOpen);
}

namespace {

// An operation that raises one of the conditions generated code reports
// (invalid operation, division by zero, overflow) only by giving a result
// that is not finite: + - * / of two numbers into a numeric place the
// generated code names (IEEE 754, rounding to nearest: an overflow or a
// division by zero gives an infinity, an invalid operation a NaN).  Its
// result is stored as written (checked code folds nothing).
// A numeric place the generated code names, written by o as it is.
inline bool valueresult(const CMPOP *o) {
    const CMPSYM *r = o->slot[0];
    return !(o->flags & 0x30) && r && r->type == 'n' && !islit(r) && !ismember(r) && r->kind != 'a' && r->kind != 'm';
}

// Inline: fpclean asks it of every operation of a statement.
inline __attribute__((always_inline)) bool valueop(const CMPOP *o) {
    if (o->code < 30 || o->code > 33 || o->nargs < 2 || !valueresult(o)) return false;
    for (int i = 1; i <= o->nargs; i++)
        if (!o->slot[i] || o->slot[i]->type != 'n') return false;
    return true;
}

// An operation that raises none of those conditions: reading or storing
// an element of a numeric array (the subscripts are tested for missing
// and bounds before; the index is an integer; the element moves as it
// is).  Elements reached through the run time's address routines (lagged
// or aliased arrays, matrices behind a pointer, structure members) keep
// the read of the conditions.
bool quietop(const CMPQKGPGM *p, const CMPOP *o) {
    if ((o->code != 298 && o->code != 300) || (o->flags & 0x30) || o->nargs < 2 || p->gs.shift != 0) return false;
    const CMPSYM *arr = o->code == 298 ? o->slot[1] : o->slot[0];
    if (!arr || arr->type != 'n' || (arr->kind != 'a' && arr->kind != 'm') || ismember(arr) ||
        (arr->flag5 & SYM_F5_INDIRECT) || (arr->flag6 & SYM_F6_ALIAS) || arr->maxlag != 0)
        return false;
    if (o->code == 300) return true;
    const CMPSYM *r = o->slot[0];
    return r && r->type == 'n' && !islit(r) && !ismember(r) && r->kind != 'a' && r->kind != 'm';
}

// A call of the run time's SQRT, EXP or LOG (LOG2, LOG10) routine in
// checked code, on a number into a numeric place the generated code names:
// the routine tests its argument against the function's domain before it
// computes (runtime/cmpnum.cpp), and reports a missing or outside one
// through its return code, which the code after the call tests.  On the
// domain it raises none of the conditions (the square root of an infinity
// is an infinity, the exponential below its largest argument is finite or
// underflows, the logarithm of an infinity is an infinity): what it gives
// is tested like any value, by the operations that use it.
bool quietmath(const CMPOP *o) {
    if (o->code != 84 && o->code != 103 && (o->code < 106 || o->code > 108)) return false;
    const CMPSYM *a = o->nargs == 1 ? o->slot[1] : nullptr;
    return valueresult(o) && a && a->type == 'n' && a->kind != 'a' && a->kind != 'm';
}

// The results fpclean gathers carry the symbols' scratch mark
// (SYM_F3_LISTMARK: the list routines of base/cmpmem.cpp set it and clear
// it again within one call, as this does), and those a later result
// answers for (cover) are listed: a statement of many terms gathers one
// result per operation, and a mark asks no table.  `values` has room for
// one result per operation walked, made once; the marks of those gathered
// are cleared when the gathering ends, however it ends.
class Gathered {
public:
    Gathered(std::vector<CMPSYM *> &values, size_t most)
        : values_(values), covered_(std::make_unique_for_overwrite<CMPSYM *[]>(2 * most)) {
        values_.resize(most);
    }
    ~Gathered() {
        for (size_t i = 0; i < n_; i++) unmark(values_[i]);
        values_.resize(n_);
    }
    Gathered(const Gathered &) = delete;
    Gathered &operator=(const Gathered &) = delete;
    static bool has(const CMPSYM *s) { return s && (s->flag3 & SYM_F3_LISTMARK); }
    // Gathers s; false (and no change) when it is gathered already.  At
    // most one result an operation.
    bool add(CMPSYM *s) {
        if (has(s)) return false;
        s->flag3 |= SYM_F3_LISTMARK;
        values_[n_++] = s;
        return true;
    }
    // At most two an operation.
    void cover(CMPSYM *s) { covered_[ncovered_++] = s; }
    // Keeps in values those no later result answers for, in their order.
    void keepuncovered() {
        for (size_t i = 0; i < ncovered_; i++) unmark(covered_[i]);
        size_t kept = 0;
        for (size_t i = 0; i < n_; i++)
            if (has(values_[i])) values_[kept++] = values_[i];
        n_ = kept;
    }

private:
    static void unmark(CMPSYM *s) { s->flag3 &= static_cast<uint8_t>(~SYM_F3_LISTMARK); }
    std::vector<CMPSYM *> &values_;
    size_t n_ = 0;
    std::unique_ptr<CMPSYM *[]> covered_;
    size_t ncovered_ = 0;
};

// The gathered results that o, a valueop (its caller has asked), reads where
// a value that is not finite makes o's own result not finite too (IEEE 754:
// an infinity or a NaN added, subtracted, multiplied (by zero too: a NaN) or
// divided by anything gives an infinity or a NaN) are marked: the test of o's
// result, which is among those tested, answers for theirs, and the one-line
// test of a statement's results says the same without them.  Only
// temporaries, which o reads as they are (no lag, no member); not a divisor
// (x / inf is 0).  A result is written once among those tested (fpclean gives
// up otherwise), so o reads the value tested.

void cover(const CMPOP *o, Gathered &gathered) {
    if (o->nargs != 2) return;
    for (int i = 1; i <= 2; i++) {
        CMPSYM *a = o->slot[i];
        if (o->code == 31 && i == 2) break;
        if (!a || a->kind != 't' || a->maxlag != 0 || ismember(a)) continue;
        if (Gathered::has(a)) gathered.cover(a);
    }
}

// A host call of MIN, MAX, ABS, SIGN or MOD into a numeric place the
// generated code names, written with its inline form or not: neither path
// raises a condition it does not report by return code
// (cmpqkg_ginlinequiet), and neither gives a value that is not finite
// without that report.
bool quiethost(GCMP *ctx, const CMPOP *o) { return valueresult(o) && cmpqkg_ginlinequiet(ctx, o); }

}  // namespace

bool fpclean(GCMP *ctx, CMPQKGPGM *p, CMPOP *upto, std::vector<CMPSYM *> &values) {
    CMPGSTEXT *x = ext(p);
    values.clear();
    if (!x->fpfrom || x->regions.size() != 1 || x->openregions != 1 || x->handler || x->infastblock ||
        p->trace != 0 || p->gs.voffset)
        return false;
    size_t ops = 0;
    for (const CMPOP *o = x->fpfrom; o && o != upto; o = o->next) ops++;
    Gathered gathered(values, ops);
    CMPOP *o = x->fpfrom;
    for (; o && o != upto; o = o->next) {
        // Arithmetic first, the operation met most: its codes are none of
        // the quiet operations' below.
        const bool value = valueop(o);
        if (!value) {
            if (quietop(p, o)) {
                // An element read over a tested result would hide it.
                if (o->code == 298 && Gathered::has(o->slot[0])) return false;
                continue;
            }
            if (quietmath(o) || quiethost(ctx, o)) {
                if (Gathered::has(o->slot[0])) return false;
                continue;
            }
        }
        const bool call = !value && valueresult(o) && valuecall(ctx, o);
        if (!call && !value) return false;
        // cover marks only results gathered before o's; a place written
        // twice would show the test only its last value (x / inf is
        // finite): the conditions are read as before.
        if (!call) cover(o, gathered);
        if (!gathered.add(o->slot[0])) return false;
        if (call) x->fpcalls = true;
    }
    if (o != upto) return false;
    // The test reads the results that no later one of them answers for: a
    // statement of 100,000 terms tests its last result, not 100,000.
    gathered.keepuncovered();
    return true;
}

bool fpcleanop(CMPQKGPGM *p, const CMPOP *op, std::vector<CMPSYM *> &values) {
    CMPGSTEXT *x = ext(p);
    values.clear();
    if (!op || x->regions.size() != 1 || x->openregions != 1 || x->handler || x->infastblock || p->trace != 0 ||
        p->gs.voffset || !valueop(op))
        return false;
    values.push_back(op->slot[0]);
    return true;
}

// An operation that raises none of the conditions or reports its failure
// through a return code, whose report clears them: a move of a number;
// negation and NOT of a number tested for missing first; the run time's
// MIN and MAX operators (CMPMIN, CMPMAX: missing operands are told apart
// before any ordered comparison); comparisons, AND and OR as an IF's
// condition writes them (quietlogic); element reads and stores
// (quietop); SQRT, EXP and LOG (quietmath) and the host's MIN, MAX, ABS,
// SIGN and MOD (quiethost).  A call of a user FUNCTION is not one: the
// callee may leave a condition raised on its way to a finite result.
bool fpquietop(GCMP *ctx, const CMPOP *o) {
    CMPQKGPGM *p = pgm(ctx);
    if (!o || p->trace != 0 || p->profiling || ctx->cs->dbgon || p->gs.voffset || p->gs.shift != 0 || (o->flags & 0x30))
        return false;
    auto number = [](const CMPSYM *s) {
        return s && s->type == 'n' && s->kind != 'a' && s->kind != 'm' && !ismember(s);
    };
    const bool unary = o->code == 1 || o->code == 24 || o->code == 25;
    const bool minmax = o->code >= 26 && o->code <= 29;
    if ((unary && o->nargs == 1) || (minmax && o->nargs == 2)) {
        for (int i = 0; i <= o->nargs; i++)
            if (!number(o->slot[i])) return false;
        return true;
    }
    return quietlogic(o) || quietop(p, o) || quietmath(o) || quiethost(ctx, o);
}

bool fpquietplain(GCMP *ctx, const CMPOP *list) {
    if (!list) return false;
    for (const CMPOP *o = list; o; o = o->next)
        if (!fpquietop(ctx, o)) return false;
    return true;
}

const char kNotFiniteOpen[] = "((*(qk_bits__)&";
const char kNotFiniteClose[] = " & QK_EXP__) == QK_EXP__)";

std::string notfinite(const std::string &x) { return kNotFiniteOpen + x + kNotFiniteClose; }

const char kFpOpen[] = "qk_fp_open__();";

void fpnonfinite(GCMP *ctx, CMPQKGPGM *p, const std::vector<CMPSYM *> &values) {
    for (size_t i = 0; i < values.size(); i++) {
        if (i) puts(p, " || ");
        puts(p, kNotFiniteOpen);
        sym(ctx, values[i], 0);
        puts(p, kNotFiniteClose);
    }
}

}  // namespace cmpg

extern "C" void gen_expr_check(CMPOP *op, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    if (p->gs.excmode != 1 || op->nargs == 0) return;
    if ((op->code >= 36 && op->code <= 65) || op->code == 25) return;
    CMPSYM *r = op->slot[0];
    if (!r || !istemp(r) || r->type != 'n') return;
    if (!safeop(ctx, op) || safenext(ctx, op)) return;
    if (!cmpqkg_maymiss(r)) return;
    if (!p->gs.terminated) puts(p, ";\n");
    p->gs.terminated = 1;
    iput(p, "if ( ");
    missingof(ctx, op, r);
    puts(p, " ) {\n");
    // Placed where the statement's test of its missing operands places
    // one (gen_preexcept: its last operation), not at the element read: a
    // statement such as s = s + a[i] counts its missing values at one
    // place whichever operand was missing.
    CMPSTMT *st = p->gs.curstmt;
    cmpqkg_gerror(ctx, QKCMP_RTERR_MISSING, 1, st && st->lastop ? st->lastop : op,
                  hasassigned(st) ? CMPQKG_RSLTS_ALL : CMPQKG_RSLTS_OP, 0);
    iput(p, "goto STMTEND_%ld;\n", static_cast<long>(endlabel(p)));
    iput(p, "}\n");
}

namespace {
void restorelines(CMPQKGPGM *p) {
    iput(p, "thread->stack_trace = &stack_trace;\n");
    iput(p, "thread->incodestream = prev_incodestream;\n");
}

// The return-code test after a call.  With `stops`, the called function
// may give up because the host asked the work to stop (QKEFNC_RC_STOPPED):
// its failure path first ends the run there as a STOP statement does (rc
// 3), with no message, no missing result and no later statement; the test
// of an ordinary return stays the one load and branch it was.
void rccheck(GCMP *ctx, int report, int restore, int kind, void *func, const char *fname, bool stops) {
    CMPQKGPGM *p = pgm(ctx);
    CMPSTMT *st = p->gs.curstmt;
    if (!p->gs.terminated) puts(p, ";\n");
    p->gs.terminated = 1;
    auto stopped = [&]() {
        if (!stops) return;
        iput(p, "if ( thread->fbrg_rc == QKRC_STOPPED ) {\n");
        p->line.indent += 3;
        if (restore) restorelines(p);
        iput(p, "rc = 3; goto CMPEND;\n");
        p->line.indent -= 3;
        iput(p, "}\n");
    };
    if (p->gs.excmode == 1) {
        iput(p, "if ( thread->fbrg_rc ) {\n");
        p->line.indent += 3;
        stopped();
        if (report)
            cmpqkg_gerror(ctx, QKCMP_RTERR_RC, 0, p->gs.curop, hasassigned(st) ? CMPQKG_RSLTS_ALL : kind, 0);
        else
            cmpqkg_gtrace(ctx, p->gs.curop, CMPQKG_TRACE_OPS);
        if (restore) restorelines(p);
        iput(p, "goto STMTEND_%ld;\n", static_cast<long>(endlabel(p)));
        p->line.indent -= 3;
        iput(p, "}\n");
        if (restore) restorelines(p);
        return;
    }
    if (report) {
        iput(p, "if ( thread->fbrg_rc ) {\n");
        p->line.indent += 3;
        stopped();
        if (func || fname) {
            iput(p, "struct STACK_TRACE st2;\n");
            iput(p,
                 "st2.func = (ptr) 0x%p; st2.funcname = (ptr) 0x%p; st2.prev = &stack_trace; st2.recovery_code = "
                 "stack_trace.recovery_code; st2.stack_pdv = stack_trace.stack_pdv; st2.stnum = stack_trace.stnum; "
                 "thread->stack_trace = &st2;\n ",
                 func, static_cast<const void *>(fname));
        }
        cmpqkg_gerror(ctx, QKCMP_RTERR_RC, 0, p->gs.curop, kind, 0);
        p->line.indent -= 3;
        iput(p, "}\n");
        if (p->trace == 1) {
            iput(p, "else {\n");
            p->line.indent += 3;
            cmpqkg_gtrace(ctx, p->gs.curop, CMPQKG_TRACE_OPS);
            p->line.indent -= 3;
            iput(p, "}\n");
            p->gs.terminated = 2;
        }
    } else if (stops) {
        iput(p, "if ( thread->fbrg_rc ) {\n");
        p->line.indent += 3;
        stopped();
        p->line.indent -= 3;
        iput(p, "}\n");
    }
    if (restore) restorelines(p);
}
}  // namespace

extern "C" void gen_rccheck2(GCMP *ctx, int report, int restore, int kind, void *func, const char *fname) {
    rccheck(ctx, report, restore, kind, func, fname, false);
}

extern "C" void gen_rccheckstop(GCMP *ctx, int report, int restore, int kind, void *func, const char *fname) {
    rccheck(ctx, report, restore, kind, func, fname, true);
}

extern "C" void gen_rccheck(GCMP *ctx, int report, int restore, void *func, const char *fname) {
    gen_rccheck2(ctx, report, restore, CMPQKG_RSLTS_OP, func, fname);
}

extern "C" void cmpqkg_gzmiss(GCMP *ctx, CMPSYM *s, CMPOP *op, int kind, const void *with, const char *cast) {
    CMPQKGPGM *p = pgm(ctx);
    auto repl = [&]() {
        switch (kind) {
        case 0: puts(p, "0"); break;
        case 1: puts(p, "1"); break;
        case 2:
            puts(p, "(");
            puts(p, with ? static_cast<const char *>(with) : "0");
            puts(p, ")");
            break;
        case 10: puts(p, "MACNBIG"); break;
        default: sym(ctx, static_cast<CMPSYM *>(const_cast<void *>(with)), 0); break;
        }
    };
    auto value = [&]() {
        if (s->type == 'c' && op) symconv(ctx, s, op);
        else sym(ctx, s, 0);
    };
    double v = 0;
    if (isnumlit(s, &v)) {
        if (std::isnan(v)) return repl();
        if (cast) put(p, "(%s)", cast);
        return value();
    }
    if (cmpqkg_maymiss(s)) {
        puts(p, "(ZMISS(");
        value();
        puts(p, ")?");
        repl();
        puts(p, ":(");
        if (cast) put(p, "(%s)", cast);
        value();
        puts(p, "))");
        return;
    }
    if (cast) put(p, "(%s)", cast);
    value();
}
