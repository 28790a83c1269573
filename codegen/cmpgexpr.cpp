// Expression generation: one C statement per operation, the assignment
// frame around its result (gen_result) and the C expression or run-time
// call that computes it (gen_expr, gen_byop).
#include "codegen/cmpgstmt.h"
#include "codegen/cmplazy.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/cmpops.h"
#include "base/cmpsym.h"
#include "codegen/cmppdv.h"
#include "cstruct/cmpstruct.h"
#include "runtime/cmperr.h"
#include "runtime/cmpfunc.h"

extern "C" {
void pdv_gsubscript(CMPOP *op, CMPQKGPGM *pgm, GCMP *ctx) __asm__("cmpqkg_gsubscript") __attribute__((weak));
void cmpqkg_glag(CMPOP *op, int flag, CMPQKGPGM *pgm, GCMP *ctx);
void pdv_gextmove(CMPQKGPGM *pgm, CMPOP *op, GCMP *ctx, int direction) __asm__("cmpqkg_gextmove")
    __attribute__((weak));
}

using namespace cmpg;

namespace {

void extmove(GCMP *ctx, CMPOP *op, int direction) {
    if (!pdv_gextmove) return notavail(ctx, "Structure member moves are");
    pdv_gextmove(pgm(ctx), op, ctx, direction);
}

// Member descriptor of a structure member (its information record).
const CMPSTRUCTMEM *memdesc(const CMPSYM *s) {
    return s && s->info ? static_cast<const CMPSTRUCTMEM *>(s->info->structlink) : nullptr;
}

// The C operator of a numeric comparison.
const char *cmpop(int code) {
    switch (code) {
    case 36: return "<";
    case 37: return "<=";
    case 38: return "==";
    case 39: return "!=";
    case 40: return ">";
    default: return ">=";
    }
}

bool isrescharmember(const CMPSYM *r) { return r && r->type == 'c' && ismember(r) && r->kind != 'a'; }

// The left operand of an arithmetic operation.  When both operands are
// numeric constants the C compiler would fold the operation while compiling
// and an overflow or a division by zero would become a silent infinity; the
// left constant is then read from its storage, so that the operation runs
// (and raises its floating-point condition) under the statement's guard,
// exactly as it does with variables.
void unfoldable(GCMP *ctx, CMPSYM *l, CMPSYM *r, CMPOP *op) {
    if (isnumlit(l, nullptr) && isnumlit(r, nullptr)) {
        CMPQKGPGM *p = pgm(ctx);
        puts(p, "(*");
        sym(ctx, l, 2);
        puts(p, ")");
        return;
    }
    val(ctx, l, op);
}

// l op r for + - * / (codes 30-33), l and r given: the C operators, in
// code order, with their blanks.
const char kArithText[4][4] = {" * ", " / ", " + ", " - "};

void arithexpr(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, CMPSYM *l, CMPSYM *r) {
    const int code = op->code;
    if (code == 31 && istemp(r) && (r->flag3 & SYM_F3_DER)) {
        puts(p, "(ZMISS(");
        sym(ctx, r, 0);
        puts(p, ") || (");
        sym(ctx, r, 0);
        puts(p, " == 0.)) ? QKMACMISSING : ");
    }
    unfoldable(ctx, l, r, op);
    text(p, kArithText[code - 30], 3);
    val(ctx, r, op);
}

// plainarith's "R = A op B" when each of R, A and B is a reference that
// quickref answers (a temporary's local or marker, an element, a named
// constant, a fast copy's local), with nothing about it arithexpr would
// write: the three texts found first, then written in one run.  False
// (nothing written) for any other, which the general steps write.
bool quickarith(GCMP *ctx, CMPQKGPGM *p, CMPOP *op) {
    CMPSYM *res = op->slot[0], *l = op->slot[1], *r = op->slot[2];
    const int code = op->code;
    if (l->type == 'c' || r->type == 'c' || (code == 31 && istemp(r) && (r->flag3 & SYM_F3_DER)) ||
        (isnumlit(l, nullptr) && isnumlit(r, nullptr)))
        return false;
    char rooms[3][kQuickRefRoom];
    const std::string_view a = quickref(ctx, p, res, 0, rooms[0]);
    if (a.empty()) return false;
    const std::string_view b = quickref(ctx, p, l, 0, rooms[1]);
    if (b.empty()) return false;
    const std::string_view c = quickref(ctx, p, r, 0, rooms[2]);
    if (c.empty()) return false;
    text(p, a.data(), a.size());
    text(p, " = ", 3);
    text(p, b.data(), b.size());
    text(p, kArithText[code - 30], 3);
    text(p, c.data(), c.size());
    return true;
}

// + - * / of two operands into a numeric place that is no constant,
// member or matrix: most of what a long statement holds, written without
// the questions the other operations need answered.
bool plainarith(const CMPOP *op) {
    if (op->code < 30 || op->code > 33 || op->nargs < 2 || (op->flags & 0x10)) return false;
    const CMPSYM *res = op->slot[0];
    return res && op->slot[1] && op->slot[2] && res->type == 'n' && !islit(res) && res->kind != 'm' &&
           !ismember(res);
}

}  // namespace

extern "C" int cmpqkg_maymiss(const CMPSYM *s) {
    if (!s || s->type != 'n') return 0;
    if (ismember(s)) {
        const CMPSTRUCTMEM *m = memdesc(s);
        if (m && m->ctype && m->ctype->code != 2) return 0;
    }
    double v = 0;
    if (isnumlit(s, &v) && !std::isnan(v)) return 0;
    return 1;
}

// Equality is fuzzy for numbers (|a - b| <= |a + b| x 1.11e-12) and ordered
// for missing values: CMPNCOMP holds both rules, so it decides every case of
// = and ^=; a C "==" would call 1 and 1 + 1e-13 different.  The order
// comparisons are C's own between two numbers, CMPNCOMP's where an operand
// is missing (a missing value is below every number).  A missing value is
// never compared by C's < <= > >=: on a NaN they raise the invalid-operation
// condition, which a guard further on would report as the failure of its
// own operation; ZMISS (!=) raises nothing.  Where one operand can never be
// missing (a constant, an integer member) the answer for a missing other is
// known: x > 3 is (!ZMISS(x) && x>3), x < 3 is (ZMISS(x) || x<3).
extern "C" void cmpqkg_gncompare(GCMP *ctx, CMPOP *op) {
    CMPQKGPGM *p = pgm(ctx);
    const int code = op->code;
    CMPSYM *l = op->slot[1], *r = op->slot[2];
    const bool ml = cmpqkg_maymiss(l) || l->type == 'c', mr = cmpqkg_maymiss(r) || r->type == 'c';
    auto operand = [&](CMPSYM *s) { val(ctx, s, op); };
    auto plain = [&](int c) {
        operand(l);
        puts(p, cmpop(c));
        operand(r);
    };
    if (code == 38 || code == 39) {
        puts(p, "CMPNCOMP(");
        operand(l);
        puts(p, ",");
        operand(r);
        put(p, ",(opptr)0x%p)", (void *)op);
    } else if (!ml && !mr) {
        plain(code);
    } else if (ml != mr && l->type != 'c' && r->type != 'c') {
        // A missing operand makes < and <= true with it on the left, > and
        // >= with it on the right.
        // The missing test is written out (missingtest): both operands are
        // numbers here.
        const bool lessthan = code == 36 || code == 37;
        puts(p, "(");
        missingtest(ctx, ml ? l : r, lessthan != ml);
        puts(p, lessthan == ml ? " || " : " && ");
        plain(code);
        puts(p, ")");
    } else {
        // Both operands may be missing, or one is a character value,
        // converted where it is read.
        // A number's missing test is written out (missingtest); a character
        // value's, converted by a call, through the macro.
        auto missing = [&](CMPSYM *s) {
            if (s->type == 'c') {
                puts(p, "ZMISS(");
                operand(s);
                puts(p, ")");
            } else {
                puts(p, "(");
                missingtest(ctx, s);
                puts(p, ")");
            }
        };
        puts(p, "(");
        if (ml) missing(l);
        if (ml && mr) puts(p, "||");
        if (mr) missing(r);
        puts(p, ") ? CMPNCOMP(");
        operand(l);
        puts(p, ",");
        operand(r);
        put(p, ",(opptr)0x%p): (", (void *)op);
        plain(code);
        puts(p, ")");
    }
}

// A character member between its C storage and its working value (the
// program's blank-padded text).  direction 1 reads the C storage: the text
// ends at the first NUL (or at the member's length), the rest of the working
// value is blank; a null char * reads as blanks, and a char * text longer
// than the working value is cut before the UTF-8 character that does not
// fit.  direction 0 writes it: the value without its trailing blanks, then
// NULs to the end of a char array when there is room (a value as long as
// the array fills it without one); a char * member is pointed at a
// NUL-terminated copy kept after the working value (cstruct/cmpstri.cpp),
// never at the working value itself, which a later read would blank-pad
// again.  A single char exchanges its byte, a NUL reading as a blank.  The
// run-time routine CMPSTRUCTSYNC does the same (codegen/cmpaddr.cpp).
namespace {

// A char ** member: a text given to it is stored where it points.
bool textpointer2(const CMPSYM *s) {
    const CMPSTRUCTMEM *m = memdesc(s);
    return m && m->ctype && (m->ctype->mod[0] & 0x38) == 0x30 && (m->ctype->code == 3 || m->ctype->code == 7);
}

}  // namespace

extern "C" void gen_structCharFix(GCMP *ctx, CMPSYM *member, int direction) {
    CMPQKGPGM *p = pgm(ctx);
    const CMPSTRUCTMEM *m = memdesc(member);
    if (!m || !m->ctype || member->kind == 'a') return;
    if (cmpstr_behindpointer(member)) {
        pointeetext(ctx, p, p->gs.curop, member, direction);
        ext(p)->structfixdone = true;
        return;
    }
    const bool pointer = m->ctype->code == 7 || (m->ctype->mod[0] & 0x20);
    const bool array = (m->ctype->mod[0] & 0x08) != 0;
    // A char ** holds the address of the char * that holds the text: a
    // null one reads as blanks and takes nothing (the statement checked it,
    // gen_result).
    const bool twice = pointer && !array && (m->ctype->mod[0] & 0x10);
    auto cstore = [&] {
        if (twice) puts(pgm(ctx), "*(char **)");
        symchar(ctx, member, 1);
    };
    auto working = [&] { symchar(ctx, member, 0); };
    if (pointer || array) {
        const int64_t declared = m->ctype->dim1 > 0 ? m->ctype->dim1 : 1;
        const int64_t own = member->size > 0 ? member->size : 1;
        const long n = static_cast<long>(pointer ? own : own < declared ? own : declared);
        if (direction == 1) {
            iput(p, "{ const char * _cf = (const char *)(");
            if (twice) {
                symchar(ctx, member, 1);
                puts(p, " ? ");
            }
            cstore();
            if (twice) puts(p, " : 0");
            puts(p, "); char * _ct = (");
            working();
            put(p, ")->data; long _ci = 0; if (_cf) while (_ci < %ld && _cf[_ci]) { _ct[_ci] = _cf[_ci]; _ci++; } ", n);
            // A longer C text is cut before the character that does not fit.
            if (pointer) puts(p, "if (_cf && _ci > 0) while (_ci > 0 && (_cf[_ci] & 0xC0) == 0x80) _ci--; ");
            put(p, "BL(_ct + _ci, %ld - _ci); }", n);
        } else {
            iput(p, "{ const char * _cf = (");
            working();
            put(p, ")->data; long _cn = %ld; while (_cn > 0 && _cf[_cn - 1] == ' ') _cn--; ", n);
            if (pointer) {
                put(p, "char * _ct = (char *)_cf + %ld; ML(_cf, _ct, _cn); _ct[_cn] = 0; ", n + 1);
                if (twice) {
                    puts(p, "if (");
                    symchar(ctx, member, 1);
                    puts(p, ") ");
                }
                cstore();
                puts(p, " = _ct; }");
            } else {
                puts(p, "char * _ct = (char *)(");
                cstore();
                put(p, "); ML(_cf, _ct, _cn); if (_cn < %ld) __builtin_memset(_ct + _cn, 0, %ld - _cn); }",
                    static_cast<long>(declared), static_cast<long>(declared));
            }
        }
    } else if (direction == 1) {
        iput(p, "(");
        working();
        puts(p, ")->data[0] = ");
        cstore();
        puts(p, " ? ");
        cstore();
        puts(p, " : ' ';");
    } else {
        cmpqkg_gindent(p);
        cstore();
        puts(p, " = (");
        working();
        puts(p, ")->data[0];");
    }
    ext(p)->structfixdone = true;
}

namespace {

// gen_result for every other operation: the read of the conditions before
// a run-time call, the assignment's target where the expression does not
// store its own result, then the expression.  fixmember: a character
// member's C storage is written from its working value after it;
// structtemp: the result goes through structtemp into a member.
void generalresult(CMPOP *op, GCMP *ctx, CMPQKGPGM *p, bool &fixmember, bool &structtemp) {
    const int code = op->code, f = form(code), c = cls(code);
    CMPSYM *res = op->slot[0];
    if (rtcall(code) && p->gs.prevop) {
        cmpqkg_gindent(p);
        std::vector<CMPSYM *> values;
        if (fpclean(ctx, p, op, values)) {
            // Nothing since the last read raised a condition unless one of
            // these results is not finite.
            if (!values.empty() && cmpqkg_lazywriting(p)) {
                // A checked copy compiled on first use reads the conditions
                // without the test of the values first (as gen_postexcept).
                fpsync(p, "\n");
            } else if (!values.empty()) {
                puts(p, "if ( ");
                fpnonfinite(ctx, p, values);
                puts(p, " ) ");
                fpsync(p, "\n");
            } else {
                puts(p, "\n");
            }
        } else {
            fpsync(p, "\n");
        }
    }
    if (res && op->nargs > 0 && assigns(code) && !islit(res) && code != 23 && f != 9 && !(op->flags & 0x10) &&
        code != 300 && code != 302 && c != 7) {
        if (res->type == 'c') {
            fixmember = true;
        } else if (code == 84 || code == 103) {
            structtemp = ismember(res);
        } else if (f == 10 || f == 14 || f == 16) {
            // function calls store their own results
        } else if ((code == 66 || code == 67) && (ismember(res) || res->kind == 'a')) {
            // the member move (structure copy, or program array set from a
            // C pointer) writes the whole assignment, its target too
        } else if (ismember(res)) {
            iput(p, "structtemp = ");
            structtemp = true;
        } else {
            cmpqkg_gindent(p);
            sym(ctx, res, 0);
            if (res->kind == 'm') puts(p, "->a");
            puts(p, " = ");
        }
    }
    gen_expr(op, nullptr, p, ctx);
}

}  // namespace

extern "C" void gen_result(CMPOP *op, GCMP *ctx, CMPQKGPGM *p) {
    CMPGSTEXT *x = ext(p);
    p->gs.terminated = 0;
    x->structfixdone = false;
    const int code = op->code;
    CMPSYM *res = op->slot[0];
    bool fixmember = false, structtemp = false;
    if (plainarith(op)) {
        // What the general path below writes for it (no run-time call, no
        // member to fix), without its questions: the target, then the
        // expression and its check.
        cmpqkg_gindent(p);
        if (!quickarith(ctx, p, op)) {
            sym(ctx, res, 0);
            text(p, " = ", 3);
            arithexpr(ctx, p, op, op->slot[1], op->slot[2]);
        }
        if (p->gs.excmode == 1 && !failed(ctx)) gen_expr_check(op, ctx);
    } else {
        generalresult(op, ctx, p, fixmember, structtemp);
    }
    if (failed(ctx)) return;
    if (!p->gs.terminated) puts(p, ";\n");
    if (structtemp) {
        extmove(ctx, op, 1);
        puts(p, ";\n");
    }
    if (fixmember && isrescharmember(res) && !x->structfixdone) {
        if (textpointer2(res)) cmpg::nullcheck(ctx, p, op, res);
        gen_structCharFix(ctx, res, 0);
    }
    endline(p);
    if (p->trace == 1 && code != 17 && code != 18 && p->gs.terminated != 2) {
        cmpqkg_gtrace(ctx, op, CMPQKG_TRACE_OPS);
        flush(p);
    }
}

extern "C" void gen_expr(CMPOP *op, void *, CMPQKGPGM *p, GCMP *ctx) {
    // Arithmetic and numeric comparisons, most of what a statement holds,
    // have no case in gen_byop.
    const bool arith = (op->code >= 30 && op->code <= 33) || (op->code >= 36 && op->code <= 41);
    if (arith || !gen_byop(op, p, ctx)) {
        const int code = op->code, f = form(code), c = cls(code);
        CMPSYM *res = op->slot[0];
        CMPSYM *l = op->nargs >= 1 ? op->slot[1] : nullptr;
        CMPSYM *r = op->nargs >= 2 ? op->slot[2] : nullptr;
        if (f == 9) {
            if (!pdv_gsubscript) notavail(ctx, "Array subscripts are");
            else pdv_gsubscript(op, p, ctx);
        } else if (f == 10 || f == 14 || f == 15) {
            gen_qorfunction(p, op, ctx, f == 15);
        } else if (f == 13) {
            gen_dimension(p, op, ctx);
        } else if (f == 16) {
            gen_cmpfunction(p, op, ctx);
        } else if (c == 12 && op->nargs >= 3) {
            CMPSYM *b = op->slot[3];
            if (code == 63) {
                cmpqkg_gindent(p);
                puts(p, "MOVECC(ctx->gcmp,thread, ");
            }
            if (cmpqkg_maymiss(l)) {
                puts(p, "((!ZMISS(");
                sym(ctx, l, 0);
                puts(p, ") && ");
                sym(ctx, l, 0);
                puts(p, ")");
            } else {
                puts(p, "((");
                val(ctx, l, op);
                puts(p, ")");
            }
            puts(p, " ? (");
            val(ctx, r, code == 63 ? nullptr : op);
            puts(p, ") : (");
            val(ctx, b, code == 63 ? nullptr : op);
            puts(p, "))");
            if (code == 63) {
                puts(p, ", ");
                symchar(ctx, res, 0);
                put(p, ",(opptr)0x%p)", (void *)op);
            }
        } else if (c == 9) {
            switch (code) {
            case 2:
                cmpqkg_gindent(p);
                puts(p, "MOVECC(ctx->gcmp,thread, ");
                symchar(ctx, l, 0);
                puts(p, ", ");
                symchar(ctx, res, 0);
                put(p, ",(opptr)0x%p)", (void *)op);
                break;
            case 3:
                cmpqkg_gindent(p);
                puts(p, "MOVENC(ctx->gcmp,thread, ");
                sym(ctx, l, 0);
                puts(p, ", ");
                symchar(ctx, res, 0);
                shiftsuffix(ctx, op);
                break;
            case 4:
                puts(p, "MOVECN(ctx->gcmp,thread,");
                symchar(ctx, l, 0);
                shiftsuffix(ctx, op);
                break;
            case 1:
                if (ismember(l) && !ismember(res)) extmove(ctx, op, 0);
                else val(ctx, l, op);
                break;
            default:
                break;
            }
        } else if (c == 7 || c == 10) {
            cmpqkg_glag(op, 0, p, ctx);
        } else if (c == 2 && l && r) {
            if (code >= 36 && code <= 41) {
                cmpqkg_gncompare(ctx, op);
            } else if (code >= 30 && code <= 33) {
                arithexpr(ctx, p, op, l, r);
            } else {
                // Operations without a C form (=* and ^=*) are not produced
                // for generation; refuse rather than write invalid C.
                const char *nm = cmpntbl[code].name;
                std::u32string wide(nm, nm + std::strlen(nm));
                report(ctx, QK_LVL_WARNING, QKCMP_GEN_IGNOREOP, wide.c_str());
                puts(p, "QKMACMISSING");
            }
        }
        (void)res;
    }
    if (!failed(ctx)) gen_expr_check(op, ctx);
}

namespace {

// GETDER: "@..@y/@x/@z" looked up among the derivative symbols.
CMPSYM *getder(GCMP *ctx, CMPOP *op, std::string &name) {
    name.clear();
    for (int i = 2; i <= op->nargs; i++) name += '@';
    CMPSYM *first = op->slot[1];
    if (!first || !first->name) return nullptr;
    name.append(first->name, first->namelen);
    for (int i = 2; i <= op->nargs; i++) {
        CMPSYM *s = op->slot[i];
        if (!s || !s->name) return nullptr;
        name += "/@";
        name.append(s->name, s->namelen);
    }
    if (name.size() > CMP_NAME_MAX) return nullptr;
    // The derivative symbols of a request stand in the derivative hash
    // table; the optimisation list holds those it collected.
    if (CMPSYM *d = cmpders(name.c_str(), ctx); d && d->kind != 't' && (d->flag3 & SYM_F3_DER)) return d;
    CMPLIST &dl = ctx->cs->derlist;
    for (int64_t i = 0; i < dl.count; i++) {
        auto *d = static_cast<CMPSYM *>(dl.items[i]);
        if (d && d->namelen == name.size() && strncasecmp(d->name, name.data(), name.size()) == 0) return d;
    }
    return nullptr;
}

// res = CMPPOW(thread, l, r, ...) and its return-code test.
void powcall(GCMP *ctx, CMPOP *op) {
    CMPQKGPGM *p = pgm(ctx);
    CMPSYM *res = op->slot[0];
    cmpqkg_gindent(p);
    if (p->gs.prevop) fpsync(p);
    sym(ctx, res, 0);
    puts(p, " = CMPPOW(thread,");
    val(ctx, op->slot[1], op);
    puts(p, ", ");
    val(ctx, op->slot[2], op);
    shiftsuffix(ctx, op);
    gen_rccheck(ctx, 1, 0, nullptr, nullptr);
}

}  // namespace

extern "C" int gen_byop(CMPOP *op, CMPQKGPGM *p, GCMP *ctx) {
    const int code = op->code;
    CMPSYM *res = op->slot[0];
    CMPSYM *l = op->nargs >= 1 ? op->slot[1] : nullptr;
    CMPSYM *r = op->nargs >= 2 ? op->slot[2] : nullptr;
    CMPSTMT *st = p->gs.curstmt;
    auto rccheck = [&]() { gen_rccheck(ctx, 1, 0, nullptr, nullptr); };
    switch (code) {
    case 5:
        cmpqkg_gzmiss(ctx, l, op, 0, nullptr, nullptr);
        return 1;
    case 8:
        cmpqkg_gindent(p);
        if (p->gs.voffset) put(p, "CMPPUT(thread,voffset,(opptr)0x%p,(stptr)0x%p)", (void *)op, (void *)st);
        else put(p, "CMPPUT(thread,%d,(opptr)0x%p,(stptr)0x%p)", p->gs.shift, (void *)op, (void *)st);
        return 1;
    case 9:
        iput(p, "CMPSETOP(thread,(opptr)0x%p);\n", (void *)op);
        if (p->trace == 0) {
            p->trace = 1;
            cmpqkg_gtrace(ctx, op, CMPQKG_TRACE_OPS);
        }
        p->gs.terminated = 1;
        return 1;
    case 17:
        if (l && (islit(l) || l->pdv != 0)) {
            iput(p, "if (");
            sym(ctx, l, 0);
            put(p, " != 0 ) goto STMTEND_%ld;\n", static_cast<long>(endlabel(p)));
        }
        p->gs.terminated = 1;
        return 1;
    case 18:
        puts(p, "\n\n");
        cmpqkg_gindent(p);
        fpsync(p, " ");
        if (p->trace == 1)
            put(p, "if (CMPTRACE(ctx,nthread,(stptr)0x%p,(opptr)0x%p,TRACE_OPS) && !_der_) goto STMTEND_%ld;\n",
                (void *)st, (void *)op, static_cast<long>(p->gs.stcounter));
        else
            put(p, "if ( !_der_ ) goto STMTEND_%ld;\n\n", static_cast<long>(p->gs.stcounter));
        p->gs.terminated = 1;
        return 1;
    case 23: {
        double v = 0;
        if (isnumlit(r, &v) && v == 1) {
            cmpqkg_gindent(p);
            sym(ctx, res, 0);
            if (res && res->kind == 'm') puts(p, "->a");
            puts(p, " = ");
            val(ctx, l, op);
            return 1;
        }
        if (isnumlit(r, &v) && (v == 2 || v == 3 || v == 4) &&
            cmpqkg_gsmallpower(ctx, op, static_cast<int>(v), powcall))
            return 1;
        powcall(ctx, op);
        return 1;
    }
    case 24:
        if (cmpqkg_maymiss(l)) {
            puts(p, "(");
            missingtest(ctx, l);
            puts(p, " ? QKMACMISSING : -(");
            sym(ctx, l, 0);
            puts(p, "))");
        } else {
            puts(p, "-(");
            val(ctx, l, op);
            puts(p, ")");
        }
        return 1;
    case 25:
        if (cmpqkg_maymiss(l)) {
            puts(p, "(");
            missingtest(ctx, l);
            puts(p, " ? 1. : !");
            sym(ctx, l, 0);
            puts(p, ")");
        } else {
            puts(p, "!");
            val(ctx, l, op);
        }
        return 1;
    case 26:
    case 27:
        puts(p, code == 26 ? "CMPMAX(" : "CMPMIN(");
        val(ctx, l, op);
        puts(p, ", ");
        val(ctx, r, op);
        put(p, ",(opptr)0x%p)", (void *)op);
        return 1;
    case 28:
    case 29:
        cmpqkg_gindent(p);
        puts(p, code == 28 ? "CMPMAXC(ctx->gcmp,thread," : "CMPMINC(ctx->gcmp,thread,");
        symchar(ctx, res, 0);
        puts(p, ", ");
        symchar(ctx, l, 0);
        puts(p, ", ");
        symchar(ctx, r, 0);
        put(p, ", (opptr)0x%p)", (void *)op);
        return 1;
    case 34:
        if (cmpqkg_maymiss(l)) {
            puts(p, "ZMISS(");
            sym(ctx, l, 0);
            puts(p, ") ? ");
            sym(ctx, r, 0);
            puts(p, " : (");
            sym(ctx, l, 0);
            puts(p, " + ");
            cmpqkg_gzmiss(ctx, r, op, 0, nullptr, nullptr);
            puts(p, ")");
        } else {
            puts(p, "(");
            sym(ctx, l, 0);
            puts(p, " + ");
            cmpqkg_gzmiss(ctx, r, op, 0, nullptr, nullptr);
            puts(p, ")");
        }
        return 1;
    case 35: {
        const bool vary = (l && (l->subtype & 128)) || (r && (r->subtype & 128));
        const char *buf = vary ? "vcresult" : "cresult";
        p->hf.charuse = 1;
        iput(p, "%s.curlen = 0;\n", buf);
        iput(p, "CONCAT(ctx->gcmp,thread,&%s,", buf);
        symchar(ctx, l, 0);
        puts(p, ", ");
        symchar(ctx, r, 0);
        put(p, ", (opptr)0x%p,(stptr)0x%p);\n", (void *)op, (void *)st);
        iput(p, "CMPXSTRCPY(thread,&%s,", buf);
        symchar(ctx, res, 0);
        put(p, ",(symptr)0x%p)", (void *)res);
        if (vary) {
            puts(p, ";\n");
            iput(p, "thread->cResultBuffer = vcresult.data; thread->cResultBufferL = vcresult.alloclen; "
                    "cresult.data = thread->cResultBuffer");
        }
        return 1;
    }
    case 42: case 43: case 44: case 45: case 46: case 47:
    case 48: case 49: case 50: case 51: case 52: case 53:
        // Character comparisons, blank-padded (42-47) or over the shorter
        // length (the colon forms 48-53); CMPCCOMP answers 1 or 0.
        puts(p, "CMPCCOMP(");
        symchar(ctx, l, 0);
        puts(p, ", ");
        symchar(ctx, r, 0);
        put(p, ", ctx->gcmp,(opptr)0x%p)", (void *)op);
        return 1;
    case 56:
    case 57:
    case 58:
    case 59:
    case 64:
    case 65: {
        const char *fn = (code == 56 || code == 57) ? "CMPNIN" : "CMPIN";
        if (p->gs.voffset) put(p, "%s(ctx->gcmp,thread,(opptr)0x%p,voffset)", fn, (void *)op);
        else put(p, "%s(ctx->gcmp,thread,(opptr)0x%p,%d)", fn, (void *)op, p->gs.shift);
        return 1;
    }
    case 60:
    case 61:
        puts(p, "(");
        cmpqkg_gzmiss(ctx, l, op, 0, nullptr, nullptr);
        puts(p, code == 60 ? " && " : " || ");
        cmpqkg_gzmiss(ctx, r, op, 0, nullptr, nullptr);
        puts(p, ")");
        return 1;
    case 66:
    case 67:
        extmove(ctx, op, 0);
        return 1;
    case 84:
    case 103:
        if (cmpqkg_gfastmath(ctx, op, 1)) return 1;
        iput(p, "thread->fbrg_rc = %s(", code == 84 ? "CMPSQRT" : "CMPEXP");
        val(ctx, l, op);
        if (ismember(res)) {
            puts(p, ",&structtemp)");
        } else {
            puts(p, ",&");
            sym(ctx, res, 0);
            puts(p, ")");
        }
        rccheck();
        return 1;
    case 106:
    case 107:
    case 108:
        if (cmpqkg_gfastmath(ctx, op, 0)) return 1;
        puts(p, "CMPLOG(thread,");
        val(ctx, l, op);
        shiftsuffix(ctx, op);
        rccheck();
        return 1;
    case 244: {
        CMPSYM *len = op->nargs >= 3 ? op->slot[3] : nullptr;
        const bool same = res && res == l && res->type == 'c';
        cmpqkg_gindent(p);
        if (same) {
            puts(p, "cresult.curlen = 0;\n");
            iput(p, "CMPSUBSTR(ctx->gcmp,thread,&cresult,");
            p->hf.charuse = 1;
        } else {
            puts(p, "CMPSUBSTR(ctx->gcmp,thread,");
            symchar(ctx, res, 0);
            puts(p, ", ");
        }
        if (same) puts(p, " ");
        symchar(ctx, l, 0);
        puts(p, ", ");
        sym(ctx, r, 0);
        puts(p, ", ");
        if (len) sym(ctx, len, 0);
        else puts(p, "0.");
        put(p, ",(opptr)0x%p,(stptr)0x%p)", (void *)op, (void *)st);
        if (same) {
            puts(p, ";\n");
            iput(p, "CMPXSTRCPY(thread,&cresult,");
            symchar(ctx, res, 0);
            put(p, ",(symptr)0x%p)", (void *)res);
        }
        return 1;
    }
    case 249: {
        CMPSYM *value = op->nargs >= 3 ? op->slot[3] : r;
        CMPSYM *len = op->nargs >= 3 ? r : nullptr;
        iput(p, "CMPSUBSTR(ctx->gcmp,thread,");
        symchar(ctx, res, 0);
        puts(p, ", ");
        symchar(ctx, value, 0);
        puts(p, ", ");
        sym(ctx, l, 0);
        puts(p, ", ");
        if (len) sym(ctx, len, 0);
        else puts(p, "0");
        put(p, ",(opptr)0x%p,(stptr)0x%p)", (void *)op, (void *)st);
        return 1;
    }
    case 339:
        iput(p, "CMPPUTF(thread,");
        if (l && l->type == 'c') {
            puts(p, "0, ");
            symchar(ctx, l, 0);
        } else {
            sym(ctx, l, 0);
            puts(p, ",0");
        }
        puts(p, ", ");
        symchar(ctx, res, 0);
        put(p, ",(opptr)0x%p,(stptr)0x%p)", (void *)op, (void *)st);
        return 1;
    case 377:
        if (cmpqkg_maymiss(r)) {
            puts(p, "((ZMISS(");
            sym(ctx, l, 0);
            puts(p, ") || ZMISS(");
            sym(ctx, r, 0);
            puts(p, ")) ? 0. : ");
            sym(ctx, l, 0);
            puts(p, ")");
        } else {
            sym(ctx, l, 0);
        }
        return 1;
    case 380:
    case 382:
        sym(ctx, l, 0);
        return 1;
    case 381: {
        std::string name;
        CMPSYM *d = getder(ctx, op, name);
        if (d) {
            sym(ctx, d, 0);
        } else {
            report(ctx, QK_LVL_WARNING, QKCMP_GETDER_NODER, static_cast<int>(name.size()), name.c_str());
            puts(p, "QKMACMISSING");
        }
        return 1;
    }
    case 69: {
        // A derivative the called FUNCTION left in the call's block.
        const int k = op->nargs;
        auto *e = op->nslots >= static_cast<uint32_t>(k + 3) ? reinterpret_cast<CMPFNDER *>(op->slot[k + 1]) : nullptr;
        auto *call = e ? reinterpret_cast<CMPOP *>(op->slot[k + 3]) : nullptr;
        const int b = call ? cmpqkg_derblock(ctx, st, call, nullptr) : 0;
        if (b > 0) put(p, "_funcder%d[%d]", b, e->id);
        else puts(p, "0");
        return 1;
    }
    case 109:
    case 110: {
        // INTEGRAL(DERT.b) is b's value and DINTEGRAL(d) the value of the
        // derivative paired with d: the host integrates the time
        // derivatives and puts the results in place before a run.
        CMPSYM *that = l && l->info ? reinterpret_cast<CMPSYM *>(l->info->integral) : nullptr;
        if (!that) {
            notavail(ctx, "INTEGRAL operations without a partner variable are");
            return 1;
        }
        if (code == 109) {
            sym(ctx, that, 0);
        } else if (res && res != that) {
            cmpqkg_gindent(p);
            sym(ctx, res, 0, 1);
            puts(p, " = ");
            sym(ctx, that, 0);
        }
        return 1;
    }
    default:
        return 0;
    }
}
