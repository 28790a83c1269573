// Program body: the statements of one segment become the body of its entry
// function main_<n>.  Each statement gets its comment and number, its label
// (the C identifier the block structure made for it), and its control flow:
// IF/ELSE braces, DO loops as for loops or CMPDO iterations, SELECT groups
// with SELECTEND labels, LINK/RETURN through the thread's link stack, GOTO,
// STOP/ABORT/DELETE through CMPEND; the operations go to cmpqkg_gst.
#include "codegen/cmpgstmt.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/cmpfuncrec.h"
#include "base/cmpiede.h"
#include "base/cmpstmtline.h"
#include "base/cmpsttext.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmpentryframe.h"
#include "cstruct/cmpstruct.h"
#include "front/cmpcust.h"
#include "front/cmpmeth.h"
#include "front/cmpoptions.h"
#include "runtime/cmpoutput.h"

extern "C" {
void pdv_gretfunc(GCMP *ctx, CMPSTMT *st) __asm__("cmpqkg_gretfunc") __attribute__((weak));
void *cmpfuns(const char *name, int64_t len, GCMP *ctx) __attribute__((weak));
}

using namespace cmpg;

namespace {

constexpr int kNoComment[] = {14, 51, 65, 101, 102};

bool nocomment(int kind) {
    for (int k : kNoComment)
        if (k == kind) return true;
    return false;
}

void trace(GCMP *ctx) { cmpqkg_gtrace(ctx, nullptr, CMPQKG_TRACE_FLOW); }

// A statement that writes no text at all: a declaration without a label
// (and without the debugger's hook).
bool writesnothing(GCMP *ctx, const CMPSTMT *st) {
    const int kind = st->kind;
    return (kind == 14 || kind == 51 || kind == 101 || kind == 102) && st->label.length == 0 && !ctx->cs->dbgon;
}

CMPDOREC *dorec(const CMPSTMT *st) { return st ? static_cast<CMPDOREC *>(st->dorecs) : nullptr; }

// The source text of a statement, as it may stand in a C comment, in out
// (room for 201 bytes); its length.
size_t sourcetext(GCMP *ctx, CMPSTMT *st, char *out) {
    char buf[101];
    size_t n = 0;
    n = cmpqk_sttextat(ctx, st, 0, buf, 100);
    if (n > 100) n = 100;
    char *s = buf;
    // "/*" and "*/" become "**" first; the escaping below keeps anything
    // else from ending the comment or the line.
    for (size_t i = 0; i + 1 < n; i++)
        if ((s[i] == '/' && s[i + 1] == '*') || (s[i] == '*' && s[i + 1] == '/')) s[i] = s[i + 1] = '*';
    return cmpqkg_ccomment(s, n, out, 201);
}

// The statement's number; its source text in a comment above it only in a
// dump of the generated C (DUMPQKGCODE), for the reader: the C compiler
// would read every comment of a unit for nothing.
void genstcmt(CMPSTMT *st, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    if (ctx->optbits & 0x20) {
        put(p, "/**** STMT_%li: ", static_cast<long>(p->gs.stcounter));
        char text[201];
        if (sourcetext(ctx, st, text) > 0) puts(p, text);
        else if (st->stflags & 0x20) puts(p, " < cmp inserted >");
        puts(p, " ****/\n");
        flush(p);
    }
    // A store of a constant ahead of the entry's frame stores no number in
    // it, as the blocks there do not: nothing reads it before a later
    // statement stores its own (cmpentryframe.h).
    if (st->kind != 9 && !(p->framelate == cmpg::kFrameDue && cmpqkg_constantstore(ctx, st))) {
        iput(p, "stack_trace.stnum = %i;\n", static_cast<int>(p->gs.stcounter));
        if (p->profiling) iput(p, "stack_trace.curstmt = (ptr)0x%p;\n", (void *)st);
        flush(p);
    }
}

// The C label of a jump's target statement.
std::string target(CMPSTMT *st) {
    std::string l = clabel(st->control);
    if (l.empty() && st->jumplabel.text && st->jumplabel.length > 0)
        l = cmpqkg_cident_s(std::string_view(st->jumplabel.text, static_cast<size_t>(st->jumplabel.length)));
    return l;
}

void genlink(GCMP *ctx, CMPSTMT *st) {
    CMPQKGPGM *p = pgm(ctx);
    const FpState at = fptracked(ctx) ? fphere(p) : FpState{};
    trace(ctx);
    iput(p, "if ( thread->linkdepth == MAXLINKDEPTH ) {\n");
    p->line.indent += 3;
    cmpqkg_gerror(ctx, QKCMP_RTERR_LINKDEPTH, 0, nullptr, CMPQKG_RSLTS_NONE, 0);
    iput(p, "goto CMPEND;\n");
    p->line.indent -= 3;
    iput(p, "}\n");
    const int n = p->gs.linkcounter;
    iput(p, "thread->linkstack[thread->linkdepth++] = %i;\n", n);
    if (ctx->cs->dbgon) puts(p, "   CMPDEBUG_STACKPUSHL(thread, 0);\n");
    fpjump(ctx, target(st), at);
    iput(p, "goto %s;\n", target(st).c_str());
    iput(p, "_LINKRET_%i: ;\n\n", n);
    flush(p);
    p->gs.linkcounter = n + 1;
}

void genreturn(CMPSTMT *st, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    if (!p->gs.methodmode && ctx->outer && pdv_gretfunc) {
        if (ctx->cs->dbgon) puts(p, "   CMPDEBUG_STACKPOPF(thread);\n");
        pdv_gretfunc(ctx, st);
    } else if (p->gs.methodmode) {
        trace(ctx);
        if (p->profiling) {
            cmpqkg_gprof(ctx, st, 2);
            p->profstate |= 1;
        }
        iput(p, "return;\n");
    } else {
        trace(ctx);
        if (p->profiling) {
            cmpqkg_gprof(ctx, st, 4);
            p->profstate |= 1;
        }
        iput(p, "goto _LINKPOP;\n\n");
        flush(p);
        fpunreachable(ctx);
    }
    flush(p);
}

void genwhenfinal(CMPSTMT *sel, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    auto it = ext(p)->selects.find(sel);
    long n = it != ext(p)->selects.end() ? static_cast<long>(it->second) : 0;
    iput(p, "goto SELECTEND_%li;\n", n);
    p->line.indent -= 3;
    iput(p, "}\n\n");
    flush(p);
}

// Runs gst on a loop's own condition or bound operations: jumps go to the
// loop's end label, and each operation is guarded.  The operations are the
// DO statement's even where they are written elsewhere (an UNTIL test at the
// loop's END): the guards take their mode from that statement and report
// it.
void loopgst(GCMP *ctx, CMPSTMT *st, CMPOP *ops, int64_t loop, bool guardall) {
    if (!ops) return;
    CMPQKGPGM *p = pgm(ctx);
    const uint8_t gf = st->genflags, sf = st->structflags;
    if (guardall) {
        for (CMPOP *o = ops; o; o = o->next)
            if (!safeop(ctx, o)) st->genflags |= 0x01;
    }
    st->structflags |= 0x80;
    const int64_t ov = p->gs.labeloverride;
    CMPSTMT *const cur = p->gs.curstmt;
    p->gs.labeloverride = loop;
    p->gs.curstmt = st;
    cmpqkg_gst(ops, ctx, 1, guardall ? 1 : 0, loop);
    p->gs.curstmt = cur;
    p->gs.labeloverride = ov;
    st->genflags = gf;
    st->structflags = sf;
}

void genwhile(CMPSTMT *st, GCMP *ctx, int64_t loop) {
    CMPQKGPGM *p = pgm(ctx);
    CMPDOREC *d = dorec(st);
    if (!d) return;
    // The test keeps the state of the loop's head when it is quiet (the
    // test of its result is an unordered comparison).
    const FpState head = fphere(p);
    if (d->whileops && cmpqkg_condinline(ctx, st, d->whileops)) {
        iput(p, "if ( !");
        cmpqkg_gcond(ctx, d->whileops, 0);
        puts(p, " ) break;\n\n");
        flush(p);
        fpmark(p, fploopcond(ctx, d->whileops, head));
    } else if (d->whileops) {
        loopgst(ctx, st, d->whileops, loop, true);
        if (failed(ctx)) return;
        CMPSYM *r = p->gs.stresult;
        iput(p, "if ( ZMISS(");
        sym(ctx, r, 0);
        puts(p, ") || ");
        sym(ctx, r, 0);
        puts(p, " == 0. ) break;\n\n ");
        flush(p);
        fpmark(p, fploopcond(ctx, d->whileops, head));
    } else if (d->whilesym) {
        // A missing WHILE value ends the loop like a false one.
        iput(p, "if ( ");
        cmpqkg_gzmiss(ctx, d->whilesym, nullptr, 0, nullptr, nullptr);
        puts(p, " == 0. ) break;\n\n");
    }
    flush(p);
}

constexpr double kToFuzz = kCmpqkgToFuzz;

bool integral(double v) { return std::isfinite(v) && v == std::trunc(v); }

void number(CMPQKGPGM *p, double v) { puts(p, cmpqkg_cdouble(v).c_str()); }

bool literalstep(const CMPDOITER *it) { return !it->by || (it->by->kind == 'l' && !it->byops); }

// The way into a loop when it is not known clear: a loop whose first
// statement opens a guard of its own every pass (checked code, not a fast
// block) clears the conditions once on the way in instead, so that its
// passes can keep them clear (fploophead).  Elsewhere nothing is written.
// (The body's last statement tested the same way: a loop whose passes
// cannot keep the conditions clear would only clear them at its back edge
// in place of its first guard, and once more on the way in.)
CMPSTMT *nextstmt(CMPSTMT *st);
CMPSTMT *prevstmt(CMPSTMT *st);

FpState loopentry(GCMP *ctx, CMPSTMT *st, const FpState &in) {
    CMPQKGPGM *p = pgm(ctx);
    if (in.clear || ctx->cs->dbgon || p->trace != 0) return in;
    CMPDOREC *d = dorec(st);
    // A WHILE or UNTIL test that is not written inline opens guards of its
    // own every pass (the WHILE test first, the UNTIL test last); an inline
    // WHILE test stands between the way in and the body.
    // A test that is not quiet needs the conditions cleared after it
    // anyway (at the back edge for an UNTIL test).
    const bool whileguard = d && d->whileops && !cmpqkg_condinline(ctx, st, d->whileops);
    const bool untilguard = d && d->untilops && !cmpqkg_condinline(ctx, st, d->untilops);
    if (d && d->whileops && (!whileguard || !fpquietloopcond(ctx, d->whileops, true))) return in;
    if (d && d->untilops && !fpquietloopcond(ctx, d->untilops, untilguard)) return in;
    // A checked statement guarded as a whole (cmpqkg_gst's exception mode
    // 1), which opens a guard every pass.
    // Under PRECISE, one guarded per operation whose first operation (for
    // the first statement) or last (for the last) opens a guard of its own.
    // A label on the statement does not matter: the statement at a label
    // opens as the ways into it allow (fplabel).
    auto guarded = [&](const CMPSTMT *s, bool first) {
        if (!s || s->kind != 1 || !s->firstop || (ctx->cs->optbits & 0x10) || cmpqkg_gblockable(ctx, s))
            return false;
        if (p->precise) return !safeop(ctx, first ? s->firstop : s->lastop);
        return (s->genflags & 0x01) && !(s->structflags & 0x80);
    };
    CMPSTMT *first = nextstmt(st);
    CMPSTMT *end = st->control && st->control->kind == 10 ? st->control : nullptr;
    CMPSTMT *last = end ? prevstmt(end) : nullptr;
    if (!whileguard &&
        (!first || !(guarded(first, true) || (first->kind == 2 && p->checkedonly))))
        return in;
    if (!untilguard && !guarded(last, false)) return in;
    iput(p, "%s\n", kFpOpen);
    const FpState clear{true, {}};
    fpmark(p, clear);
    return clear;
}

// Ends an iterative DO's for-header after its "+= " with the step, puts
// back the named constants the header left out, and opens the body with
// what every pass starts with (the flag state, the WHILE test).
void openbody(CMPSTMT *st, GCMP *ctx, const CMPDOITER *it, void *named, int64_t loop, const FpState &in) {
    CMPQKGPGM *p = pgm(ctx);
    if (it->by) sym(ctx, it->by, 0);
    else puts(p, "1");
    p->litconsts = named;
    puts(p, " ) {\n\n");
    flush(p);
    p->line.indent += 3;
    fploophead(p, loop, in);
    genwhile(st, ctx, loop);
}

void gendo(CMPSTMT *st, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    CMPDOREC *d = dorec(st);
    const int64_t loop = p->gs.stcounter;
    p->gs.stcounter += 1;
    if (!d) {
        x->loops[st] = {loop, 0};
        const FpState in = fphere(p);
        iput(p, "{\n");
        p->line.indent += 3;
        fpmark(p, in);
        trace(ctx);
        flush(p);
        return;
    }
    CMPSYM *v = d->index ? d->index : st->target;
    if (use_installdo(d)) {
        x->loops[st] = {loop, 1};
        trace(ctx);
        for (CMPDOITER *it = d->iters; it && !failed(ctx); it = it->next) {
            loopgst(ctx, st, it->toops, loop, false);
            loopgst(ctx, st, it->startops, loop, false);
            loopgst(ctx, st, it->byops, loop, false);
        }
        if (failed(ctx)) return;
        if (p->gs.voffset) iput(p, "if (CMPDO((stptr)0x%p,thread,voffset)==0)\n", (void *)st);
        else iput(p, "if (CMPDO((stptr)0x%p,thread,%d)==0)\n", (void *)st, p->gs.shift);
        iput(p, "for(;;) {\n\n");
        flush(p);
        p->line.indent += 3;
        genwhile(st, ctx, loop);
        return;
    }
    if (d->iters) {
        CMPDOITER *it = d->iters;
        bool down = false;
        double step = 1;
        if (it->by && isnumlit(it->by, &step)) {
            if (std::isnan(step)) {
                report(ctx, QK_LVL_ERROR, QKCMP_GEN_DOBYVALMISS, static_cast<long>(st->number));
                setstatus(ctx, CMP_ST_FAIL);
                return;
            }
            if (step == 0) {
                report(ctx, QK_LVL_ERROR, QKCMP_GEN_DOBYVALZERO, static_cast<long>(st->number));
                setstatus(ctx, CMP_ST_FAIL);
                return;
            }
            down = step < 0;
        }
        trace(ctx);
        // The way into the loop's first pass: what the loop writes before
        // its body raises none of the conditions there (ZMISS and == are
        // unordered comparisons; the start is a number when the body is
        // entered; the fuzz added to TO, and the step added at the back
        // edge, are below 2^960, too small to carry a number past the
        // largest double; the exit test compares the index ordered only
        // when it is a number).
        double bystep = 0;
        const bool quietstep = (!it->by || isnumlit(it->by, &bystep)) && std::fabs(step) < 0x1p960;
        FpState in = quietstep ? loopentry(ctx, st, fphere(p)) : FpState{};
        // A missing literal TO is reported at run time like a computed one
        // (as a bound, MACNBIG would end the loop without a word).
        double stopval = 0;
        const bool stoplit = !it->toops && isnumlit(it->to, &stopval) && !std::isnan(stopval);
        const bool computed = !stoplit;
        double startval = 0;
        const bool startlit = !it->startops && isnumlit(it->start, &startval);
        // The bound is TO plus BY times the fuzz, as the run-time DO routine
        // has it, so that steps that do not add up exactly (BY 0.1) still
        // reach TO.  Integer start, TO and BY never need it: the text of such
        // loops keeps the plain bound.
        // (A fuzzed bound beyond the doubles keeps the plain one.)
        const bool exact = cmpqkg_loopexact(startlit && stoplit, startval, stopval, step);
        int tov = 0;
        if (computed) {
            tov = ++x->tocounter;
            iput(p, "{\n");
            p->line.indent += 3;
            iput(p, "double toval_%i;\n", tov);
        }
        loopgst(ctx, st, it->toops, loop, false);
        if (it->toops && p->gs.stresult && p->gs.stresult != it->to) {
            cmpqkg_gindent(p);
            sym(ctx, it->to, 0);
            puts(p, " = ");
            sym(ctx, p->gs.stresult, 0);
            puts(p, ";\n");
        }
        loopgst(ctx, st, it->startops, loop, false);
        loopgst(ctx, st, it->byops, loop, false);
        if (failed(ctx)) return;
        if (it->toops || it->startops || it->byops) in = fphere(p);
        if (!quietstep || ctx->cs->dbgon) in = FpState{};
        if (computed) {
            iput(p, "toval_%i = ", tov);
            cmpqkg_gzmiss(ctx, it->to, nullptr, 10, nullptr, nullptr);
            puts(p, ";\n");
        }
        // A missing start ends the loop before its first pass, with the
        // run-time DO routine's report.
        const bool startcheck = !startlit ? cmpqkg_maymiss(it->start) != 0 : std::isnan(startval);
        if (startcheck) {
            iput(p, "if (ZMISS(");
            sym(ctx, it->start, 0);
            puts(p, ")) {\n");
            p->line.indent += 3;
            cmpqkg_gerror(ctx, QKCMP_RTERR_INITDO, 0, nullptr, CMPQKG_RSLTS_NONE, 0);
            p->line.indent -= 3;
            iput(p, "} else \n");
        }
        if (computed) {
            iput(p, "if (toval_%i == MACNBIG) { \n", tov);
            p->line.indent += 3;
            cmpqkg_gerror(ctx, QKCMP_RTERR_TODO, 0, nullptr, CMPQKG_RSLTS_NONE, 0);
            p->line.indent -= 3;
            iput(p, "} else \n");
        }
        // A loop with constant start, TO and BY whose body is one fast
        // block that leaves the index alone keeps the index in a C local
        // (libtcc reloads a PDV variable at every use, and tests it for a
        // missing value that nothing can store there): the variable gets it
        // back before the block's checked copy runs, at a stop and at the
        // end.  The subscripts that are the index are then known inside
        // the bounds the loop's constants give.
        const bool local = !computed && startlit && !std::isnan(startval) && literalstep(it) && !it->next &&
                           !startcheck && !d->whileops && !d->whilesym && !d->untilops && !d->untilsym &&
                           p->trace == 0 && !x->loopindex && v->type == 'n' &&
                           cmpqkg_gloopblock(ctx, st->next, st->control && st->control->kind == 10 ? st->control : nullptr, v);
        x->loops[st] = {loop, computed ? 3 : local ? 5 : 2};
        // The header states the loop's bounds as numbers, the fuzzed ones
        // beside the plain: its constants are written as they are, not
        // by name (cmpqkg_litconsts).
        void *const named = p->litconsts;
        p->litconsts = nullptr;
        if (local) {
            const double bound = exact ? stopval : std::fma(step, kToFuzz, stopval);
            x->loopindex = v;
            x->loopindexname = "qkdi_" + std::to_string(loop);
            x->loopmin = down ? bound : startval;
            x->loopmax = down ? startval : bound;
            // Integer start, TO and BY (exactly held by a double and by a
            // long alike): the loop counts in a long, guarded once, its test
            // at the back edge, and the index is the counter converted
            // where it is read.
            constexpr double kExactLong = 0x1p52;
            const bool dbg = ctx->cs->dbgon != 0;
            const bool counted = exact && integral(startval) && integral(stopval) && integral(step) &&
                                 std::fabs(startval) < kExactLong && std::fabs(stopval) < kExactLong;
            if (counted) {
                x->loopcounter = "qkli_" + std::to_string(loop);
                x->loopindexname = "((double)" + x->loopcounter + ")";
                iput(p, "{\n");
            } else {
                iput(p, "{ double %s;\n", x->loopindexname.c_str());
            }
            if (dbg) {
                x->loopdbgok = "qkdn_" + std::to_string(loop);
                x->loopdbgesc = "qkdesc_" + std::to_string(loop);
                x->loopdbgnf = "qkdnf_" + std::to_string(loop);
                x->loopdbgline = static_cast<long>(CMPSTMT_LINE(st));
                iput(p, "long %s = 0; int %s = 0, %s = 0;\n", x->loopdbgok.c_str(), x->loopdbgesc.c_str(),
                     x->loopdbgnf.c_str());
            }
            // The variables the block reads live in C locals over the
            // loop (CMPGSTEXT.loopcarried).
            x->loopcarried = cmpqkg_gloopcarried(ctx, st->next, v, &x->loopcarriedwritten);
            x->loopcarriednames.clear();
            for (size_t j = 0; j < x->loopcarried.size(); j++) {
                x->loopcarriednames.push_back("qkcv_" + std::to_string(loop) + "_" + std::to_string(j));
                iput(p, "double %s = ", x->loopcarriednames.back().c_str());
                sym(ctx, x->loopcarried[j], 0);
                puts(p, ";\n");
            }
            if (counted) {
                x->loopstep = static_cast<long>(step);
                x->loopstop = static_cast<long>(stopval);
                const char *c = x->loopcounter.c_str();
                const char *cmp = down ? ">=" : "<=";
                // The block's elements of a run found from its first.
                x->looparrays.clear();
                const std::vector<const CMPSYM *> arrays = cmpqkg_glooparrays(ctx, st->next);
                for (size_t j = 0; j < arrays.size(); j++) {
                    const std::string name = "qkab_" + std::to_string(loop) + "_" + std::to_string(j);
                    iput(p, "double *%s = %s;\n", name.c_str(), cmpqkg_fastelemrun(arrays[j]).c_str());
                    x->looparrays[arrays[j]] = name;
                }
                iput(p, "long %s = %ld;\n", c, static_cast<long>(startval));
                // Carried variables that the passes keep finite are tested
                // here: a first pass that would fail on them runs the
                // block's checked copy (the loop's one block, next to be
                // numbered).  Not under PROFILE, whose passes start with
                // the timing of the DO statement.
                if (!x->loopcarried.empty() && !p->profiling && cmpqkg_gloopfinite(ctx, st->next)) {
                    x->loopfinite = x->blockcount;
                    iput(p, "if ( %s %s %ld && (%s) ) { qkcg_fp_clear(); goto CHECKB_%d; }\n", c, cmp, x->loopstop,
                         cmpqkg_gloopnotfinite(ctx).c_str(), x->loopfinite);
                }
                iput(p, "if ( %s %s %ld ) do {\n\n", c, cmp, x->loopstop);
                p->litconsts = named;
                flush(p);
                p->line.indent += 3;
                fploophead(p, loop, in);
                genwhile(st, ctx, loop);
                return;
            }
            iput(p, "for ( %s = ", x->loopindexname.c_str());
            sym(ctx, it->start, 0);
            put(p, "; %s%s", x->loopindexname.c_str(), down ? " >= " : " <= ");
            if (exact) cmpqkg_gzmiss(ctx, it->to, nullptr, 10, nullptr, nullptr);
            else number(p, bound);
            put(p, "; %s += ", x->loopindexname.c_str());
            openbody(st, ctx, it, named, loop, in);
            return;
        }
        iput(p, "for ( ");
        sym(ctx, v, 0);
        puts(p, " = ");
        sym(ctx, it->start, 0);
        if (computed) {
            puts(p, ", toval_");
            put(p, "%i += ", tov);
            number(p, step * kToFuzz);
        }
        puts(p, "; ");
        // A missing index (one the body stored) ends the loop.  It is tested
        // first, unordered, so that the ordered comparison never sees a NaN:
        // that would raise invalid operation and leave it pending for the
        // next statement's guard.
        puts(p, "!ZMISS(");
        sym(ctx, v, 0);
        puts(p, ") && ");
        sym(ctx, v, 0);
        puts(p, down ? " >= " : " <= ");
        if (computed) put(p, "toval_%i", tov);
        else if (exact) cmpqkg_gzmiss(ctx, it->to, nullptr, 10, nullptr, nullptr);
        else number(p, std::fma(step, kToFuzz, stopval));
        puts(p, "; ");
        sym(ctx, v, 0);
        puts(p, " += ");
        openbody(st, ctx, it, named, loop, in);
        return;
    }
    x->loops[st] = {loop, 4};
    if (d->whileops || d->whilesym) {
        trace(ctx);
        const FpState in = ctx->cs->dbgon ? FpState{} : loopentry(ctx, st, fphere(p));
        iput(p, "for(;;) {\n\n");
        p->line.indent += 3;
        fploophead(p, loop, in);
        genwhile(st, ctx, loop);
    } else {
        const FpState in = ctx->cs->dbgon ? FpState{} : loopentry(ctx, st, fphere(p));
        iput(p, "for(;;) {\n\n");
        flush(p);
        p->line.indent += 3;
        fploophead(p, loop, in);
    }
}

// A branch of the SELECT sel among the statements up to its END: an
// OTHERWISE (kind 17), or with kind 16 any WHEN or OTHERWISE.
bool hasbranch(const CMPSTMT *sel, const CMPSTMT *end, int kind) {
    for (const CMPSTMT *s = sel->next; s && s != end; s = s->next)
        if ((s->kind == kind || s->kind == 17) && s->group == sel) return true;
    return false;
}

void genend(CMPSTMT *st, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    CMPSTMT *open = st->control;
    if (open && open->kind == 15) {
        // The last branch is closed; a SELECT without any has none open.
        if (hasbranch(open, st, 16)) genwhenfinal(open, ctx);
        genstcmt(st, ctx);
        // Every branch leaves by its jump to SELECTEND: falling through to
        // here means no WHEN matched, which the DO routine reports at the
        // END when the SELECT has no OTHERWISE.
        if (!hasbranch(open, st, 17)) {
            iput(p, "thread->s->selectpend = 1;\n");
            if (p->gs.voffset) iput(p, "CMPDO((stptr)0x%p,thread,voffset);\n", (void *)st);
            else iput(p, "CMPDO((stptr)0x%p,thread,%d);\n", (void *)st, p->gs.shift);
        }
        p->line.indent -= 3;
        auto it = x->selects.find(open);
        iput(p, "SELECTEND_%li: ;\n", it != x->selects.end() ? static_cast<long>(it->second) : 0L);
        iput(p, "}\n\n");
        trace(ctx);
        flush(p);
        return;
    }
    auto it = open ? x->loops.find(open) : x->loops.end();
    if (it == x->loops.end()) return;
    const int64_t loop = it->second.number;
    const int lform = it->second.form;
    if (lform == 0) {
        trace(ctx);
        const FpState at = fphere(p);
        p->line.indent -= 3;
        iput(p, "}");
        flush(p);
        fpmark(p, at);
        return;
    }
    // CONTINUE goes on at the UNTIL test, so that a loop whose body always
    // continues still ends when its UNTIL condition holds; then the for
    // header or the advance test takes the next iteration.
    if (lform == 3) trace(ctx);
    const FpState end = fphere(p);
    iput(p, "CONTINUE_%li: ;\n", static_cast<long>(loop));
    if (lform == 5) {
        iput(p, "if (QKSTOPPED) {");
        cmpqkg_gloopvars(ctx, false);
        puts(p, " rc = 3; goto CMPEND; }\n\n");
    } else {
        iput(p, "QKSTOP();\n\n");
    }
    flush(p);
    // CONTINUE joins the end of the body here.
    fpmark(p, fploopcontinue(p, loop, end));
    CMPDOREC *d = dorec(open);
    // A quiet UNTIL test keeps the state of the body's end for the back
    // edge (fploopend).
    const FpState bodyend = fphere(p);
    if (d && d->untilops && cmpqkg_condinline(ctx, open, d->untilops)) {
        iput(p, "if ( ");
        cmpqkg_gcond(ctx, d->untilops, 1);
        puts(p, " ) break;\n\n");
        flush(p);
        fpmark(p, fploopcond(ctx, d->untilops, bodyend));
    } else if (d && d->untilops) {
        loopgst(ctx, open, d->untilops, loop, true);
        if (failed(ctx)) return;
        CMPSYM *r = p->gs.stresult;
        iput(p, "if ( ZMISS(");
        sym(ctx, r, 0);
        puts(p, ") || ");
        sym(ctx, r, 0);
        puts(p, " != 0. ) break;\n\n ");
        flush(p);
        fpmark(p, fploopcond(ctx, d->untilops, bodyend));
    } else if (d && d->untilsym) {
        iput(p, "if (");
        sym(ctx, d->untilsym, 0);
        puts(p, " != 0. ) break;");
    }
    flush(p);
    if (lform == 1) {
        if (p->gs.voffset) iput(p, "if (CMPDO((stptr)0x%p,thread,voffset)!=0) break;\n", (void *)st);
        else iput(p, "if (CMPDO((stptr)0x%p,thread,%i)!=0) break;\n", (void *)st, p->gs.shift);
        trace(ctx);
        p->line.indent -= 3;
        flush(p);
        if (ctx->cs->dbgon) iput(p, "   CMPDEBUG(thread,(stptr)0x%p, 0x000000);\n", (void *)open);
        iput(p, "}");
    } else if (lform == 3) {
        fploopend(p, loop);
        p->line.indent -= 3;
        iput(p, "} ");
        p->line.indent -= 3;
        puts(p, "}");
        x->tocounter -= 1;
    } else {
        trace(ctx);
        flush(p);
        fploopend(p, loop);
        p->line.indent -= 3;
        if (lform == 5 && !x->loopdbgok.empty()) {
            // The DO statement's hook after a pass that ran a hook (or was
            // refused the fast block): the loop's locals go to the PDV for
            // a stop, and come back from it.
            iput(p, "if ( %s <= 0 ) {", x->loopdbgok.c_str());
            cmpqkg_gloopvars(ctx, false);
            put(p, " CMPDEBUG(thread,(stptr)0x%p, 0x000000);", (void *)open);
            cmpqkg_gloopvars(ctx, true);
            puts(p, " }\n");
        } else if (ctx->cs->dbgon) {
            iput(p, "   CMPDEBUG(thread,(stptr)0x%p, 0x000000);\n", (void *)open);
        }
        iput(p, "}");
        if (lform == 5) {
            // A counted loop ends with the counter one step past the last
            // pass, which the index takes.
            const bool counted = !x->loopcounter.empty();
            if (counted && !x->loopdbgok.empty()) {
                // A loop that left its counter (CMPGSTEXT.loopdbgesc) steps
                // its index as the checked loop does.
                const char *cmp = x->loopstep < 0 ? ">=" : "<=";
                put(p, " while ( %s ? (", x->loopdbgesc.c_str());
                sym(ctx, const_cast<CMPSYM *>(x->loopindex), 0);
                put(p, " += %ld, !ZMISS(", x->loopstep);
                sym(ctx, const_cast<CMPSYM *>(x->loopindex), 0);
                puts(p, ") && ");
                sym(ctx, const_cast<CMPSYM *>(x->loopindex), 0);
                put(p, " %s %ld.) : (%s += %ld) %s %ld );", cmp, x->loopstop, x->loopcounter.c_str(), x->loopstep, cmp,
                    x->loopstop);
                x->loopindexname = x->loopcounter;
            } else if (counted) {
                put(p, " while ( (%s += %ld) %s %ld );", x->loopcounter.c_str(), x->loopstep,
                    x->loopstep < 0 ? ">=" : "<=", x->loopstop);
                x->loopindexname = x->loopcounter;
            }
            puts(p, "\n");
            cmpqkg_gindent(p);
            cmpqkg_gloopvars(ctx, false);
            if (!x->loopdbgok.empty()) put(p, " %s", cmpqkg_gloopdbgsync(ctx).c_str());
            puts(p, " }");
            // The number the body's passes left to the end, when one ran.
            if (x->loopstnum && x->loopmin <= x->loopmax) {
                puts(p, "\n");
                iput(p, "stack_trace.stnum = %i;", static_cast<int>(x->loopstnum));
            }
            x->loopstnum = 0;
            x->loopindex = nullptr;
            x->loopcounter.clear();
            x->looparrays.clear();
            x->loopfinite = -1;
            x->loopcarried.clear();
            x->loopcarriednames.clear();
            x->loopcarriedwritten.clear();
            x->loopdbgok.clear();
        }
    }
    flush(p);
    iput(p, "STMTEND_%li: ;\n\n", static_cast<long>(loop));
    flush(p);
}

// A statement whose result the statements after it read (an IF's or a
// WHEN's condition, a SELECT's value) may be left by a guard before its
// last operation (an array subscript out of bounds, a missing value met
// before an operation that does not take one): the result is then missing,
// never a value left by an earlier run of the statement or a stack slot
// not yet written.
void startmissing(GCMP *ctx, CMPSTMT *st) {
    CMPSYM *r0 = st->lastop ? st->lastop->slot[0] : nullptr;
    if (!r0 || r0->type != 'n' || r0->kind != 't') return;
    CMPQKGPGM *p = pgm(ctx);
    cmpqkg_gindent(p);
    sym(ctx, r0, 0);
    puts(p, " = QKMACMISSING;\n");
}

void genselect(CMPSTMT *st, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    ext(p)->selects[st] = p->gs.stcounter;
    iput(p, "{\n");
    p->line.indent += 3;
    trace(ctx);
    if (st->firstop) startmissing(ctx, st);
    cmpqkg_gst(st->firstop, ctx, 1, 0, p->gs.stcounter);
    flush(p);
}

CMPSTMT *prevstmt(CMPSTMT *st) {
    CMPSTMT *s = st->prev;
    while (s && (s->kind == 101 || s->kind == 14)) s = s->prev;
    return s;
}

// IF and WHEN with their condition: the operations, or a simple value.
// A condition that is one comparison of two numbers, in a statement
// without guards: its result is 0 or 1, never missing (a missing operand is
// ordered below every number), and no report can set it missing.
bool comparison(const CMPSTMT *st, const CMPSYM *r) {
    const CMPOP *op = st->firstop;
    if ((st->genflags & 0x01) || (st->structflags & 0x80)) return false;  // a guard of the statement or its operations
    if (!op || op->next || op->slot[0] != r || op->code < 36 || op->code > 41 || op->nargs != 2) return false;
    if ((op->flags & 0x10) || !r || r->type != 'n' || r->kind != 't') return false;
    // A member behind a structure pointer may end the statement before the
    // comparison (a null pointer): the result is then missing, and false.
    auto number = [](const CMPSYM *s) {
        return s && s->type == 'n' && s->kind != 'm' && s->kind != 'a' && !cmpstr_behindpointer(s);
    };
    return number(op->slot[1]) && number(op->slot[2]);
}

void condition(CMPSTMT *st, GCMP *ctx, CMPSYM *selvalue, bool when) {
    CMPQKGPGM *p = pgm(ctx);
    if (st->firstop && cmpqkg_condinline(ctx, st, st->firstop)) {
        // The statement's end as its operations would have closed it.
        cmpqkg_gstend(ctx);
        iput(p, "if ( ");
        cmpqkg_gcond(ctx, st->firstop, 1);
        puts(p, " ) {\n");
        return;
    }
    if (st->firstop) {
        // A condition left missing is false.
        if (!comparison(st, st->lastop ? st->lastop->slot[0] : nullptr)) startmissing(ctx, st);
        cmpqkg_gst(st->firstop, ctx, 1, 1, p->gs.stcounter);
        if (failed(ctx)) return;
        CMPSYM *r = p->gs.stresult;
        iput(p, "if ( ");
        if (!comparison(st, r)) {
            missingtest(ctx, r, true);
            puts(p, " && ");
        }
        sym(ctx, r, 0);
        puts(p, " != 0 ) {\n");
        return;
    }
    CMPSYM *v = CMPSTMT_VALUE(st);
    iput(p, "if ( ");
    if (!when) {
        if (p->trace == 1)
            put(p, "CMPTRACE(ctx,nthread,(stptr)0x%p,(opptr)0x%p,TRACE_OPS) && \n", (void *)st, (void *)st->firstop);
        if (v) cmpqkg_gzmiss(ctx, v, nullptr, 0, nullptr, nullptr);
        else puts(p, "0");
        puts(p, " ) {\n");
        return;
    }
    if (p->trace == 1) put(p, "CMPTRACE(ctx,nthread,(stptr)0x%p,(opptr)0x%p,%d) && ", (void *)st, (void *)st->firstop, 2);
    if (!v) {
        puts(p, "0 ) {\n\n");
        return;
    }
    if (cmpqkg_maymiss(v)) {
        puts(p, "!ZMISS(");
        sym(ctx, v, 0);
        puts(p, ") && ");
    }
    sym(ctx, v, 0);
    if (selvalue) {
        puts(p, " == ");
        sym(ctx, selvalue, 0);
    } else {
        puts(p, " != 0. ");
    }
    puts(p, " ) {\n\n");
}

// The statement that follows st in the block structure: comments are no
// statements there.
CMPSTMT *nextstmt(CMPSTMT *st) {
    CMPSTMT *s = st ? st->next : nullptr;
    while (s && s->kind == 101) s = s->next;
    return s;
}

// The last statement of the branch that begins at b: the END of a DO or
// SELECT group; for an IF the end of its THEN branch, or of its ELSE branch
// when an ELSE follows; any other statement is its own branch, together
// with the statements inserted after it as part of it.  Null when the
// program ends first.  The ends found are kept in the generator state, so a
// chain of ELSE IF branches is walked once.
CMPSTMT *branchend(CMPGSTEXT *x, CMPSTMT *b) {
    if (!b) return nullptr;
    if (auto it = x->branchends.find(b); it != x->branchends.end()) return it->second;
    CMPSTMT *end = b;
    if (b->kind == 3 || b->kind == 15) {
        end = b->control && b->control->kind == 10 ? b->control : nullptr;
    } else if (b->kind == 2) {
        // An ELSE branch may itself be an IF with an ELSE: followed in a
        // loop, so a long ELSE IF chain does not nest the calls.
        CMPSTMT *ifst = b;
        std::vector<CMPSTMT *> chain;
        for (;;) {
            chain.push_back(ifst);
            end = branchend(x, nextstmt(ifst));
            CMPSTMT *e = nextstmt(end);
            if (!end || !e || e->kind != 9) break;
            CMPSTMT *eb = nextstmt(e);
            if (eb && eb->kind == 2 && !x->branchends.count(eb)) {
                ifst = eb;
                continue;
            }
            end = branchend(x, eb);
            break;
        }
        for (CMPSTMT *s : chain) x->branchends[s] = end;
        return end;
    } else {
        // Statements inserted after a plain one as part of it run with it.
        while (end->next && (end->next->structflags & CMPST_SF_FOLLOWER)) end = end->next;
    }
    x->branchends[b] = end;
    return end;
}

// Records one pending "}" after the branch that begins at b: on the
// statement that follows it, or at the top level when the program ends
// there.  `fp` is what the flow of the floating-point conditions needs at
// that brace (cmpgexcept.cpp): the other way into the statement it falls
// through to, or the ELSE that the brace comes just before.
void closeafter(CMPGSTEXT *x, CMPSTMT *b, const CMPGSTEXT::FpClose &fp) {
    CMPSTMT *end = branchend(x, b);
    if (end && end->next) {
        x->closes[end->next] += 1;
        x->fpcloses[end->next].push_back(fp);
    } else {
        x->toplevel += 1;
    }
}

void genif(CMPSTMT *st, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    trace(ctx);
    // A quiet condition that starts with the floating-point conditions
    // clear leaves them clear on both of its ways out.
    FpState in = fphere(p);
    if (!fpquietif(ctx, st)) in = FpState{};
    condition(st, ctx, nullptr, false);
    if (failed(ctx)) return;
    p->line.indent += 3;
    flush(p);
    fpmark(p, in);
    // The THEN block closes after its branch, so before an ELSE that follows.
    CMPSTMT *thenend = branchend(x, nextstmt(st));
    CMPSTMT *e = nextstmt(thenend);
    if (thenend && e && e->kind == 9) {
        x->fpelse[e] = in;
        closeafter(x, nextstmt(st), CMPGSTEXT::FpClose{FpState{}, e});
    } else {
        closeafter(x, nextstmt(st), CMPGSTEXT::FpClose{in, nullptr});
    }
    if (p->profiling) pushifelse(st, ctx->cs, &x->ifstack);
}

void genelse(CMPSTMT *st, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    iput(p, "else {\n");
    p->line.indent += 3;
    iput(p, "stack_trace.stnum = %i;\n", static_cast<int>(p->gs.stcounter));
    // The ELSE branch starts where its IF's condition was false; the
    // statement after it is reached from the end of the THEN branch too.
    auto fe = x->fpelse.find(st);
    fpmark(p, fe != x->fpelse.end() ? fe->second : FpState{});
    auto ft = x->fpthenend.find(st);
    const FpState thenend = ft != x->fpthenend.end() ? ft->second : FpState{};
    if (p->profiling) iput(p, "stack_trace.curstmt = (ptr)0x%p;\n", (void *)st);
    trace(ctx);
    flush(p);
    // The ELSE block closes after its own branch, which may end before the
    // ELSE of an enclosing IF: the ELSE's control link (where control goes
    // on after the branch) lies past that one.
    closeafter(x, nextstmt(st), CMPGSTEXT::FpClose{thenend, nullptr});
    if (ctx->cs->dbgon) iput(p, "   CMPDEBUG(thread,(stptr)0x%p, 0x000000);\n", (void *)st);
    flush(p);
}

void genleave(CMPSTMT *st, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    trace(ctx);
    CMPSTMT *found = nullptr;
    for (CMPSTMT *s = st->prev; s; s = s->prev) {
        if (s->kind == 10 && s->control) {
            s = s->control;  // pass over the closed block
            continue;
        }
        if (s->kind == 15 || (s->kind == 3 && s->dorecs)) {
            found = s;
            break;
        }
    }
    if (!found) {
        reportat(ctx, st, QK_LVL_WARNING, QKCMP_GEN_LEAVECONTINUE);
        setstatus(ctx, CMP_ST_FAIL);
        return;
    }
    const bool leave = st->kind == 18;
    if (found->kind == 3) {
        auto it = x->loops.find(found);
        long n = it != x->loops.end() ? static_cast<long>(it->second.number) : 0;
        if (!leave) fpcontinue(p, n);
        iput(p, leave ? "goto STMTEND_%li ;\n" : "goto CONTINUE_%li ;\n", n);
    } else if (leave) {
        auto it = x->selects.find(found);
        iput(p, "goto SELECTEND_%li ;\n", it != x->selects.end() ? static_cast<long>(it->second) : 0L);
    } else {
        reportat(ctx, st, QK_LVL_WARNING, QKCMP_GEN_LEAVECONTINUE2, U"SELECT");
        setstatus(ctx, CMP_ST_FAIL);
        return;
    }
    flush(p);
}

void genoutput(CMPSTMT *st, GCMP *ctx) {
    // A program compiled for a procedure step hands each executed OUTPUT to
    // the step's output routine; the run then writes no row by itself.
    if (cmprun_outputfn(ctx)) {
        CMPQKGPGM *p = pgm(ctx);
        for (int i = 0; ctx->cs->execs && i < ctx->nthreads; i++) ctx->cs->execs[i].outputflag = 0;
        iput(p, "OUTPUT(thread,(stptr)0x%p);\n", (void *)st);
        flush(p);
        return;
    }
    // Otherwise a client's installed output function takes each executed
    // OUTPUT; without one the statement does nothing.
    auto *fn = static_cast<CMPFUNC *>(cmpfuns ? cmpfuns("_OUTPUT_", 8, ctx) : nullptr);
    if (!fn || !(fn->flags2 & CMPFN_F2_INSTALLED) || !fn->cident) {
        report(ctx, QK_LVL_WARNING, QKCMP_GEN_IGNOREOP, U"OUTPUT");
        return;
    }
    (void)st;
    gen_cmpoutputcall(pgm(ctx), ctx, fn);
}

}  // namespace

extern "C" CMPSTMT *cmpqkg_branchend(CMPGSTEXT *x, CMPSTMT *b) { return branchend(x, b); }

bool cmpqkg_loopexact(bool startlit, double start, double stop, double step) {
    return (startlit && integral(start) && integral(stop) && integral(step) && std::fabs(step) < 67108864.0) ||
           !std::isfinite(std::fma(step, kToFuzz, stop));
}

std::string cmpqkg_cdouble(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    if (!std::strpbrk(buf, ".eEn")) std::strcat(buf, ".");
    return buf;
}

extern "C" int use_installdo(const void *rec) {
    auto *d = static_cast<const CMPDOREC *>(rec);
    if (!d || !d->iters) return 0;
    if (d->iters->next) return 1;
    for (CMPDOITER *it = d->iters; it; it = it->next) {
        if (!it->to) return 1;
        if (!literalstep(it)) return 1;
    }
    return 0;
}

extern "C" void *genstmt(CMPSTMT *st, GCMP *ctx, void *) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    if (p->line.indent <= 0) p->line.indent = 3;
    // Trace level: 0x40 marks a statement whose trace must stay hidden;
    // 0x20 one that takes the level of the listing options again (the end
    // of such a stretch).  Any other keeps the previous statement's level.
    if (st->structflags & 0x40) p->trace = 2;
    else if (st->structflags & 0x20) p->trace = cmpopt_tracelevel(ctx);
    cmpqkg_gdrop(p);
    p->gs.curstmt = st;
    p->gs.curop = p->gs.prevop = nullptr;
    p->gs.stend = 0;
    x->advanced = false;
    const int kind = st->kind;
    bool isselectend = kind == 10 && st->control && st->control->kind == 15;
    // A WHEN or OTHERWISE first closes the branch before it, so that its
    // own statement number is set on every path that reaches it.
    if ((kind == 16 || kind == 17) && prevstmt(st) != st->group) {
        cmpqkg_gframe(ctx);
        genwhenfinal(st->group, ctx);
    }
    cmpqkg_gblockstart(ctx, st);
    // Any text of this statement but a fast block's that went to the second
    // unit, or a store of a constant, may read the entry's frame (the block
    // decides at its end).
    if ((!x->blocklast || !x->blocklazy) && !writesnothing(ctx, st) && !cmpqkg_constantstore(ctx, st))
        cmpqkg_gframe(ctx);
    // The label goes before the statement number, so that a jump to it sets
    // the number too.
    // The conditions at the label: as on the ways into it (fplabel).
    if (kind != 9 && st->label.length > 0) {
        std::string l = clabel(st);
        if (!l.empty()) {
            const FpState fall = fphere(p);
            put(p, "%s: ;\n", l.c_str());
            flush(p);
            fpmark(p, fplabel(ctx, l, fall));
        }
    }
    if (!nocomment(kind) && (kind != 10 || isselectend)) genstcmt(st, ctx);
    if (ctx->cs->dbgon) {
        switch (kind) {
        case 5: case 9: case 10: case 14: case 22: case 23: case 25: case 26: case 65: case 101: case 102: break;
        default:
            if (p->profiling) put(p, "   CMPDEBUG(thread,(stptr)0x%p, (ptr)&_cmpst_end_);\n", (void *)st);
            else put(p, "   CMPDEBUG(thread,(stptr)0x%p, 0x000000);\n", (void *)st);
            flush(p);
        }
    }
    bool advance = !nocomment(kind);
    switch (kind) {
    case 2: genif(st, ctx); break;
    case 9: genelse(st, ctx); break;
    case 3:
        gendo(st, ctx);
        if (!failed(ctx)) cmpqkg_gst(st->firstop, ctx, 1, 0, p->gs.stcounter);
        advance = false;
        break;
    case 10: genend(st, ctx); break;
    case 15: genselect(st, ctx); break;
    case 16:
    case 17: {
        CMPSTMT *sel = st->group;
        if (kind == 16) {
            trace(ctx);
            condition(st, ctx, sel ? CMPSTMT_VALUE(sel) : nullptr, true);
        } else {
            iput(p, "{\n");
        }
        flush(p);
        p->line.indent += 3;
        break;
    }
    case 18:
    case 19: genleave(st, ctx); break;
    case 5: {
        const FpState at = fptracked(ctx) ? fphere(p) : FpState{};
        trace(ctx);
        if (p->profiling) {
            cmpqkg_gprof(ctx, st, 4);
            p->profstate |= 1;
        }
        iput(p, "QKSTOP();\n");
        fpjump(ctx, target(st), at);
        iput(p, "goto %s;\n\n", target(st).c_str());
        flush(p);
        fpunreachable(ctx);
        break;
    }
    case 6: genlink(ctx, st); break;
    case 8: genreturn(st, ctx); break;
    case 7:
    case 11:
    case 12:
        trace(ctx);
        // ABORT leaves its statement in the thread record: the run entry
        // reports where the run was ended (a failed ASSERT, the other code
        // 4, has written its own message).
        if (kind == 11) iput(p, "thread->st=(stptr)0x%p;\n", (void *)st);
        iput(p, "rc = %i;\n", kind == 7 ? 3 : kind == 11 ? 4 : 2);
        if (p->profiling) {
            cmpqkg_gprof(ctx, st, 4);
            p->profstate |= 1;
        }
        iput(p, "goto CMPEND;\n\n");
        flush(p);
        break;
    case 20: genoutput(st, ctx); break;
    case 83:
        trace(ctx);
        iput(p, (st->flags4 & CMPST_F4_LOG) ? "thread->putdest = CMPQK_PUTLOG;" : "thread->putdest = CMPQK_PUTLST;");
        flush(p);
        puts(p, "\n\n");
        break;
    case 120: report(ctx, QK_LVL_WARNING, QKCMP_GEN_IGNOREOP, U"USEREXIT"); break;
    case 22:
    case 23:
    case 24:
    case 25:
    case 26: cmpqkg_gmethstmt(st, ctx); break;
    case 14: case 21: case 31: case 51: case 61: case 62: case 63: case 64: case 101: case 102: break;
    default:
        trace(ctx);
        cmpqkg_gst(st->firstop, ctx, 1, 0, p->gs.stcounter);
        if (!failed(ctx) && (st->flags4 & CMPST_F4_RETURN) && kind == 1) genreturn(st, ctx);
        break;
    }
    if (failed(ctx)) return nullptr;
    // 1. The statement counter.
    if (advance && !x->advanced) p->gs.stcounter += 1;
    // 2. The statement's closing profile.
    if (p->profiling && kind != 9 && kind != 10 && !nocomment(kind) && kind != 63 && !(kind == 3 && !st->dorecs)) {
        if (!(p->profstate & 1)) {
            cmpqkg_gprof(ctx, st, x->endprof ? 6 : 4);
            x->endprof = false;
        }
        p->profstate &= ~1;
    }
    // 3. A fast block that ends here, then blocks that close after this
    // statement.
    cmpqkg_gblockend(ctx, st);
    if (failed(ctx)) return nullptr;
    CMPSTMT *next = st->next;
    int closes;
    if (next) {
        auto it = x->closes.find(next);
        closes = it != x->closes.end() ? it->second : 0;
        if (closes) x->closes.erase(it);
    } else {
        closes = x->toplevel;
        x->toplevel = 0;
    }
    if (closes > 0) {
        if (next && next->kind == 9 && next->label.length > 0) {
            std::string l = clabel(next);
            if (!l.empty()) put(p, "%s: ;\n", l.c_str());
        }
        // The floating-point conditions past the braces: clear when they are
        // at the end of the branches closing here and on the other way into
        // each (an IF's false condition, the end of a THEN branch); the brace
        // just before an ELSE hands the state at its THEN branch's end on.
        FpState at = fphere(p);
        CMPSTMT *beforeelse = nullptr;
        if (auto fc = next ? x->fpcloses.find(next) : x->fpcloses.end(); fc != x->fpcloses.end()) {
            for (const CMPGSTEXT::FpClose &c : fc->second)
                if (!c.elsest) at = fpboth(at, c.other);
            for (const CMPGSTEXT::FpClose &c : fc->second)
                if (c.elsest) beforeelse = c.elsest;
            x->fpcloses.erase(fc);
        }
        for (int i = 0; i < closes; i++) {
            p->line.indent -= 3;
            iput(p, "}\n");
        }
        puts(p, "\n");
        flush(p);
        if (beforeelse) {
            x->fpthenend[beforeelse] = at;
            at = FpState{};
        }
        fpmark(p, at);
    }
    if (p->line.indent < 1) p->line.indent = 3;
    return nullptr;
}

extern "C" CMPSTMT *cmpqkg_gprog(GCMP *ctx, int segment) {
    CMPQKGPGM *p = pgm(ctx);
    if (!p || !ctx->cs || !ctx->cs->sthead || segment < 0 || segment >= ctx->cs->nstlists) return nullptr;
    // The working state lives for this segment.
    struct Own {
        CMPQKGPGM *p;
        bool made;
        ~Own() {
            if (made) {
                delete static_cast<CMPGSTEXT *>(p->gs.stmtext);
                p->gs.stmtext = nullptr;
            }
        }
    } own{p, p->gs.stmtext == nullptr};
    CMPGSTEXT *x = ext(p);
    x->closes.clear();
    x->branchends.clear();
    x->fpcloses.clear();
    x->fpelse.clear();
    x->fpthenend.clear();
    x->fprelied.clear();
    x->fpdirtycontinue.clear();
    x->toplevel = 0;
    x->blockfirst = x->blocklast = nullptr;
    p->gs.stcounter = 1;
    p->gs.segment = segment;
    p->gs.labeloverride = 0;
    p->gs.excblock = 0;
    if (p->profiling) {
        cmpqkg_gprof(ctx, nullptr, 1);
        p->profstate = static_cast<uint8_t>((p->profstate & ~1) | 2);
    }
    CMPSTMT *last = nullptr;
    // In method mode the body is the method's statements, its METHOD
    // statement to its end; otherwise the segment without its methods,
    // which are generated on their own.
    CMPMLIST *ml = p->gs.methodmode ? cmpmeth_list(ctx) : nullptr;
    CMPMETHOD *meth = ml ? ml->genmethod : nullptr;
    if (p->gs.methodmode && (!meth || !meth->first || !meth->last)) return nullptr;
    for (CMPSTMT *st = meth ? meth->first : ctx->cs->sthead[segment]; st; st = st->next) {
        if (st->kind == 22 && !meth) {
            while (st->next && st->kind != 23) st = st->next;
            continue;
        }
        genstmt(st, ctx, nullptr);
        if (failed(ctx)) return nullptr;
        last = st;
        if (meth && st == meth->last) break;
    }
    // A program that ends inside open blocks still closes them.
    for (int i = 0; i < x->toplevel; i++) {
        p->line.indent -= 3;
        iput(p, "}\n");
    }
    x->toplevel = 0;
    flush(p);
    if (p->line.indent < 3) p->line.indent = 3;
    return last ? last : ctx->cs->sthead[segment];
}
