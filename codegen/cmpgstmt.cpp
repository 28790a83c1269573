// Statement generation: the operation list of one statement becomes a
// framed run of C statements ending in the label STMTEND_N, guarded as the
// statement's exception mode asks; and the small helpers every statement
// generator shares (cmpg::).  The text writer they all write through is
// cmpgwriter.cpp.
#include "codegen/cmpgstmt.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpcolumn.h"
#include "base/cmpops.h"
#include "base/cmpplaced.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmppdv.h"

// The symbol references and the operation-list marks of the PDV generators,
// reached by name under local names (so that their own declarations may
// differ in the result type, which is not read here).
extern "C" {
void pdv_gsym(CMPSYM *sym, int noshift, GCMP *ctx, int form) __asm__("cmpqkg_gsym") __attribute__((weak));
void pdv_gsymchar(CMPSYM *sym, int noshift, GCMP *ctx, int form) __asm__("cmpqkg_gsymchar")
    __attribute__((weak));
void pdv_gsymconv(CMPSYM *sym, GCMP *ctx, CMPOP *op) __asm__("cmpqkg_gsymconv") __attribute__((weak));
void pdv_gsymarray(CMPOP *op, CMPSYM *sym, int flag, GCMP *ctx) __asm__("cmpqkg_gsymarray")
    __attribute__((weak));
int pdv_safeop(GCMP *ctx, CMPOP *op) __asm__("cmpqkg_safeop") __attribute__((weak));
int pdv_safeoptnext(GCMP *ctx, CMPOP *op) __asm__("cmpqkg_safeoptnext") __attribute__((weak));
}

namespace cmpg {

CMPGSTEXT *newext(CMPQKGPGM *p) {
    p->gs.stmtext = new CMPGSTEXT();
    return static_cast<CMPGSTEXT *>(p->gs.stmtext);
}

void setstatus(GCMP *ctx, int32_t v) {
    if (ctx && ctx->cs && ctx->cs->status) *ctx->cs->status = v;
}

void report(GCMP *ctx, int level, QKStatus code, ...) {
    if (!ctx || !ctx->errjnl || !ctx->errjnl->statusToJnl) return;
    va_list ap;
    va_start(ap, code);
    ctx->errjnl->statusToJnl(ctx->errjnl, level, code, ap);
    va_end(ap);
}

void reportat(GCMP *ctx, const CMPSTMT *st, int level, QKStatus code, ...) {
    if (!ctx || !ctx->errjnl || !ctx->errjnl->statusToJnl) return;
    va_list ap;
    va_start(ap, code);
    if (st) cmpplaced_vstatus(ctx->errjnl, level, st->srcpos, cmpstmt_widecol(st), code, ap);
    else ctx->errjnl->statusToJnl(ctx->errjnl, level, code, ap);
    va_end(ap);
}

void notavail(GCMP *ctx, const char *what) {
    if (ctx && ctx->errjnl) {
        static const QKChar kFmt[] = U"%1z%hs not available in this build of the compiler.";
        qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, what);
    }
    setstatus(ctx, CMP_ST_FAIL);
}

void sym(GCMP *ctx, CMPSYM *s, int form, int noshift) {
    CMPQKGPGM *p = pgm(ctx);
    if (p && s && form != 2) {
        char room[kQuickRefRoom];
        if (const std::string_view t = quickref(ctx, p, s, form, room); !t.empty()) return text(p, t.data(), t.size());
    } else if (p && p->gs.stmtext && form == 2) {
        // The address of a symbol of a fast copy.
        const CMPGSTEXT *x = static_cast<CMPGSTEXT *>(p->gs.stmtext);
        if (x->folding && s && s->kind == 't') {
            char marker[CMPGFOLD::kMarkerRoom];
            if (const size_t len = x->folding->markerfor(s, marker)) {
                puts(p, "((double *)&");
                text(p, marker, len);
                puts(p, ")");
                return;
            }
        }
        const auto &names = x->fastnames;
        if (!names.empty()) {
            const auto it = names.find(s);
            if (it != names.end()) {
                put(p, "((double *)&%s)", it->second.c_str());
                return;
            }
        }
    }
    if (!pdv_gsym) return notavail(ctx, "Symbol references are");
    pdv_gsym(s, noshift, ctx, form);
}

void symchar(GCMP *ctx, CMPSYM *s, int form) {
    if (!pdv_gsymchar) return notavail(ctx, "Character symbol references are");
    pdv_gsymchar(s, 0, ctx, form);
}

void symconv(GCMP *ctx, CMPSYM *s, CMPOP *op) {
    if (!pdv_gsymconv) return notavail(ctx, "Character to numeric conversions are");
    pdv_gsymconv(s, ctx, op);
}

void symarray(GCMP *ctx, CMPOP *op, CMPSYM *s) {
    if (!pdv_gsymarray) return notavail(ctx, "Array element references are");
    pdv_gsymarray(op, s, 0, ctx);
}

void missingtest(GCMP *ctx, CMPSYM *s, bool present) {
    sym(ctx, s, 0);
    puts(pgm(ctx), present ? " == " : " != ");
    sym(ctx, s, 0);
}

void shiftsuffix(GCMP *ctx, CMPOP *op) {
    CMPQKGPGM *p = pgm(ctx);
    if (p->gs.voffset) put(p, ",(opptr)0x%p,(stptr)0x%p,voffset)", (void *)op, (void *)p->gs.curstmt);
    else put(p, ",(opptr)0x%p,(stptr)0x%p,%d)", (void *)op, (void *)p->gs.curstmt, p->gs.shift);
}


bool safeop(GCMP *ctx, CMPOP *op) {
    // An operation the operation table never counts safe (the power's
    // answer depends on its operands) is guarded whatever the pass would
    // say of it: asked of every operation of a long statement, answered
    // here without the call.
    if (op && op->code >= 1 && op->code < CMP_NOPCODES && op->code != 23 && cmpotbl[op->code].safe == 0) return false;
    if (pdv_safeop) return pdv_safeop(ctx, op) != 0;
    // Without the operation-list pass every operation is guarded.
    return false;
}
bool safenext(GCMP *ctx, CMPOP *op) {
    if (pdv_safeoptnext) return pdv_safeoptnext(ctx, op) != 0;
    return op && op->next ? safeop(ctx, op->next) : true;
}

bool hasassigned(const CMPSTMT *st) { return st && st->lhs.count > 0 && st->lhs.items; }
CMPSYM *firstassigned(const CMPSTMT *st) {
    return hasassigned(st) ? static_cast<CMPSYM *>(st->lhs.items[0]) : nullptr;
}

}  // namespace cmpg

using namespace cmpg;

extern "C" void cmpqkg_gstend(GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    iput(p, "STMTEND_%ld: ;\n\n", static_cast<long>(endlabel(p)));
    if (p->trace == 1 && p->gs.curstmt && p->gs.curstmt->kind == 1) {
        cmpqkg_gtrace(ctx, nullptr, CMPQKG_TRACE_RSLTS);
        puts(p, "\n");
    }
    p->gs.stend = 1;
    if (p->gs.labeloverride <= 0) {
        p->gs.stcounter += 1;
        ext(p)->advanced = true;
    }
    flush(p);
}

extern "C" void gen_oplist(CMPSTMT *st, CMPOP *list, int, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    p->gs.chunkops = 0;
    for (CMPOP *op = list; op; op = op->next) {
        if (++p->gs.chunkops >= 50) {
            put(p, "_TASN_LBL_%d :\n", p->gs.chunklabel);
            flush(p);
            p->gs.chunklabel += 1;
            p->gs.chunkops = 1;
        }
        p->gs.curop = op;
        p->gs.opform = form(op->code);
        p->gs.opclass = cls(op->code);
        p->gs.oprtcall = rtcall(op->code);
        if (p->gs.opform == 0) {
            if (op->code == 10) p->gs.shift += op->shift;
            else if (op->code == 11) p->gs.shift -= op->shift;
            if (!(op->flags & 0x10) && !p->gs.voffset) {
                p->gs.prevop = op;
                continue;
            }
        }
        // Character members of external structures are brought into their
        // working values before the operation reads them.
        if (op->code != 8 && op->code != 9 && p->gs.opform != 16) {
            for (int i = 1; i <= op->nargs; i++) {
                CMPSYM *a = op->slot[i];
                if (a && a->type == 'c' && ismember(a)) {
                    gen_structCharFix(ctx, a, 1);
                    flush(p);
                }
            }
        }
        int mode = p->gs.excmode;
        if (mode <= 1) {
            gen_result(op, ctx, p);
        } else {
            // An operation with no guard of its own that raises no condition
            // leaves the state the guard before it left for the next one.
            const bool unguarded = safeop(ctx, op);
            const FpState keep = unguarded && fpquietop(ctx, op) ? fphere(p) : FpState{};
            if (!unguarded) gen_preexcept(ctx, op);
            gen_result(op, ctx, p);
            if (!failed(ctx)) gen_postexcept(ctx, op, mode);
            if (keep.clear && !failed(ctx)) fpmark(p, keep);
        }
        if (failed(ctx)) break;
        p->gs.prevop = op;
    }
    // The operations' lines (endline) go on before anything else reads or
    // redirects the text.
    flush(p, 0);
    (void)st;
}

// Writes the computed subscripts of the elements the statement reads as
// missing (each once, none the element store at its end already wrote).
static void startmissing_readsubs(GCMP *ctx, CMPSTMT *st) {
    CMPQKGPGM *p = pgm(ctx);
    const CMPOP *store = st->lastop && (st->lastop->code == 300 || st->lastop->code == 302) ? st->lastop : nullptr;
    auto written = [&](const CMPSYM *s, const CMPOP *upto) {
        if (store)
            for (int i = 1; i < store->nargs; i++)
                if (store->slot[i] == s) return true;
        for (const CMPOP *o = st->firstop; o && o != upto; o = o->next)
            if (o->code == 298 || o->code == 299)
                for (int i = 2; i <= o->nargs; i++)
                    if (o->slot[i] == s) return true;
        return false;
    };
    for (const CMPOP *op = st->firstop; op; op = op->next) {
        if (op->code != 298 && op->code != 299) continue;
        for (int i = 2; i <= op->nargs; i++) {
            CMPSYM *s = op->slot[i];
            if (!s || s->kind != 't' || s->type != 'n' || written(s, op)) continue;
            bool dup = false;
            for (int j = 2; j < i; j++) dup = dup || op->slot[j] == s;
            if (dup) continue;
            cmpqkg_gindent(p);
            sym(ctx, s, 0);
            puts(p, " = QKMACMISSING;\n");
        }
    }
}

extern "C" void cmpqkg_gst(CMPOP *list, GCMP *ctx, int complete, int shortok, int64_t label) {
    CMPQKGPGM *p = pgm(ctx);
    if (!list || !p || failed(ctx)) return;
    CMPSTMT *st = p->gs.curstmt;
    // 1. The statement result.
    p->gs.stresult = nullptr;
    if (st && list == st->firstop && st->lastop) {
        p->gs.stresult = st->lastop->slot[0];
    } else {
        for (CMPOP *op = list; op; op = op->next)
            if (op->slot[0] && op->code != 18) p->gs.stresult = op->slot[0];
    }
    p->gs.curop = p->gs.prevop = nullptr;
    // The computed subscripts of an array element the statement assigns
    // start missing: a guard that fails before they are computed sets the
    // statement's results missing, and the element is found from them - a
    // value left by an earlier run of the statement (or an unset slot of a
    // function's frame) would name an element the statement never reached.
    if (st && list == st->firstop && st->lastop && (st->lastop->code == 300 || st->lastop->code == 302)) {
        const CMPOP *store = st->lastop;
        for (int i = 1; i < store->nargs; i++) {
            CMPSYM *s = store->slot[i];
            if (!s || s->kind != 't' || s->type != 'n') continue;
            cmpqkg_gindent(p);
            sym(ctx, s, 0);
            puts(p, " = QKMACMISSING;\n");
        }
    }
    // So do the computed subscripts of the elements it reads: an error
    // reported before they are computed lists the statement with the value
    // of each element read, found from them.
    if (st && list == st->firstop) startmissing_readsubs(ctx, st);
    if (!pointeecheck(ctx, p, list)) return;
    // 2. Exception mode.
    CMPGSTEXT *x = ext(p);
    x->shortcount = 0;
    bool precise = p->precise || (ctx->cs->optbits & 0x10);
    if (st && (st->structflags & 0x80)) {
        p->gs.excmode = 2;
    } else if (precise) {
        p->gs.excmode = 3;
    } else if (st && (st->genflags & 0x01)) {
        p->gs.excmode = 1;
        gen_preexcept(ctx, nullptr);
    } else {
        p->gs.excmode = 0;
    }
    // 3. The operations, conditions short-circuited when allowed.
    CMPLOGICNODE *tree = nullptr;
    if (ctx->shortcircuit && shortok == 1) tree = create_logic_parse_tree(ctx, list);
    // A statement guarded as a whole whose operations are written in order:
    // the conditions were cleared where its region opened.
    x->fpfrom = (p->gs.excmode == 1 && !tree) ? list : nullptr;
    x->fpcalls = false;
    // A statement without a guard whose operations raise no condition hands
    // the state it starts with on to the statement after it.
    FpState keep;
    if (p->gs.excmode == 0 && !tree && p->gs.labeloverride <= 0 && st && list == st->firstop &&
        fpquietplain(ctx, list))
        keep = fphere(p);
    if (tree) {
        int64_t counter = 0;
        CMPOP *rest = short_circuit_conditional(list, tree, ctx, p, label, &counter);
        if (rest && !failed(ctx)) gen_oplist(st, rest, complete, ctx);
    } else {
        gen_oplist(st, list, complete, ctx);
    }
    // 4. Close the statement.
    if (failed(ctx)) return;
    if (p->gs.excmode == 1) gen_postexcept(ctx, list, 1);
    x->fpfrom = nullptr;
    if (p->gs.labeloverride <= 0) cmpqkg_gstend(ctx);
    if (keep.clear) fpmark(p, keep);
}
