// Function-call generation: calls of user FUNCTIONs and SUBROUTINEs through
// their stubs, host-library functions and CALL routines through the
// parameter block FNCPAR, and the array-bound functions.
#include "codegen/cmpgstmt.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpcolumn.h"
#include "base/cmpops.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmpgfunc.h"
#include "codegen/cmppdv.h"
#include "front/qkcmpobj.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmprt.h"
#include "qkefnc.h"

using namespace cmpg;

namespace {

// The caller's records of the character arguments of a call: one X_STRING
// per character parameter with a buffer of the parameter's length, so that
// the callee works on a copy of each value.
void gen_fargStackVars(GCMP *ctx, CMPQKGPGM *p, CMPFUNC *f) {
    (void)ctx;
    int64_t nchar = 0, bytes = 0;
    for (int64_t i = 0; i < f->params.count; i++) {
        auto *s = static_cast<CMPSYM *>(f->params.items[i]);
        if (s->type != 'c' || s->kind == 'm' || s->kind == 'a') continue;
        nchar++;
        bytes += (s->subtype == 128 ? 32767 : s->size > 0 ? s->size : 32) + 1;
    }
    if (nchar == 0) {
        iput(p, "struct X_STRING * fncparChars = 0;\n");
        return;
    }
    iput(p, "struct X_STRING fncparChars[%ld];\n", static_cast<long>(nchar));
    iput(p, "char charBuf[%ld];\n", static_cast<long>(bytes));
    int64_t k = 0, off = 0;
    for (int64_t i = 0; i < f->params.count; i++) {
        auto *s = static_cast<CMPSYM *>(f->params.items[i]);
        if (s->type != 'c' || s->kind == 'm' || s->kind == 'a') continue;
        const long len = static_cast<long>(s->subtype == 128 ? 32767 : s->size > 0 ? s->size : 32);
        const long kk = static_cast<long>(k);
        iput(p, "fncparChars[%ld].data = &charBuf[%ld];fncparChars[%ld].data[%ld]='\\0';\n", kk,
             static_cast<long>(off), kk, len);
        iput(p, "fncparChars[%ld].maxlen = fncparChars[%ld].alloclen = fncparChars[%ld].curlen = %ld;\n", kk, kk, kk,
             len);
        iput(p, "fncparChars[%ld].pool = fncparChars[%ld].smh = (ptr) 0;\n", kk, kk);
        iput(p, "fncparChars[%ld].cei = 0;\n", kk);
        off += len + 1;
        k++;
    }
}

// The call of an installed function: its run routine gets an instance
// filled on the caller's stack (or, without template and user word, the
// call's records); a nonzero status reports the error with the function on
// the stack trace and sets its results missing, status 3 ends the caller.
void gen_instcall(CMPQKGPGM *p, CMPOP *op, GCMP *ctx, CMPFUNC *f) {
    CMPSTMT *st = p->gs.curstmt;
    iput(p, "prev_incodestream = thread->incodestream;\n");
    iput(p, "thread->incodestream = %d;\n", 4);
    if (f->insttemplate || f->user) {
        auto *tmpl = static_cast<QKCMP_INST *>(f->insttemplate);
        void *owner = tmpl && tmpl->qkcmp ? tmpl->qkcmp : ctx->owner;
        iput(p, "_inst.qkcmp=(void*)0x%p; _inst.function=(void*)0x%p;_inst.stmt=(stptr)0x%p; _inst.op=(opptr)0x%p;"
                "_inst.thread=thread; _inst.threadnum=thread->threadn;_inst.userptr=(void*)0x%p;\n",
             owner, (void *)f, (void *)st, (void *)op, f->user);
        if (p->gs.voffset) iput(p, "_inst.nlag=voffset; \n");
        else iput(p, "_inst.nlag=%d;\n", p->gs.shift);
        iput(p, "thread->fbrg_rc = _%s(&_inst);\n", f->cident);
    } else {
        iput(p, "thread->fbrg_rc = _%s((funcptr)0x%p,(opptr)0x%p,ctx->gcmp,thread,", f->cident, (void *)f, (void *)op);
        if (p->gs.voffset) puts(p, "voffset);\n");
        else put(p, "%d);\n", p->gs.shift);
    }
    iput(p, "if ( thread->fbrg_rc ) { \n");
    iput(p, "struct STACK_TRACE st2;\n");
    iput(p, "st2.func = (ptr) 0x%p; st2.funcname = (ptr) 0x%p; st2.prev = &stack_trace; st2.recovery_code = 0; "
            "st2.stack_pdv = stack_trace.stack_pdv; thread->stack_trace = &st2;\n",
         (void *)f, (void *)f->name);
    iput(p, "CMPFUNCERR((funcptr)0x%p,(stptr)0x%p,(opptr)0x%p,ctx->gcmp,thread,", (void *)f, (void *)st, (void *)op);
    if (p->gs.voffset) puts(p, "voffset);\n");
    else put(p, "%d);\n", p->gs.shift);
    iput(p, "if ( thread->fbrg_rc == %d ) { \n", 3);
    iput(p, "rc = thread->fbrg_rc;\n");
    iput(p, "goto CMPEND;\n");
    iput(p, "}\n");
    iput(p, "}\n");
    iput(p, "thread->stack_trace = &stack_trace;\n");
    iput(p, "thread->incodestream = prev_incodestream;\n");
    // The routine stored its outputs where the run-time library keeps each
    // argument's value; a C variable's goes on into its C storage.
    for (int i = 1; op && i <= op->nargs && i <= f->params.count; i++) {
        const auto *d = static_cast<const CMPSYM *>(f->params.items[i - 1]);
        const CMPSYM *a = op->slot[i];
        if (d && (d->flag3 & SYM_F3_OUTARGS) && a && a->kind == 'v' && ismember(a))
            iput(p, "CMPSTRUCTOUT((symptr)0x%p,thread);\n", (const void *)a);
    }
    p->gs.terminated = 1;
    flush(p);
}

// The direct convention fits a call whose callee takes numeric values and
// returns a number or nothing: the caller fills the parameter block and
// calls the function's C entry itself.  Anything else (character, array,
// object or variable arguments, a character result, an output argument the
// call cannot write back plainly) goes through the run-time call routine.
bool directcall(const CMPFUNC *f, const CMPOP *op) {
    if (f->flags2 & (CMPFN_F2_VARARGS | CMPFN_F2_EXTERNC | CMPFN_F2_INSTALLED)) return false;
    if (f->objtype || f->params.count != op->nargs) return false;
    if (f->result && !(f->flags1 & CMPFN_F1_NORETURN) && f->result->type != 'n') return false;
    for (int i = 1; i <= op->nargs; i++) {
        const auto *d = static_cast<const CMPSYM *>(f->params.items[i - 1]);
        const CMPSYM *a = op->slot[i];
        if (!d || !a || d->kind != 'v' || d->type != 'n') return false;
        if (a->type != 'n' || a->kind == 'a' || a->kind == 'm' || a->kind == 'o') return false;
        if ((d->flag3 & SYM_F3_OUTARGS) && (a->kind == 't' || a->kind == 'l')) return false;
    }
    return true;
}

// The derivatives a call receives: those of a FUNCTION differentiated
// through its body.
int64_t returnedders(GCMP *ctx, const CMPOP *op) {
    const CMPFUNC *f = op && op->code < 0 ? cmpfun_byid(ctx, -op->code) : nullptr;
    return f && !(f->flags2 & (CMPFN_F2_INSTALLED | CMPFN_F2_EXTERNC)) ? f->nders : 0;
}

// The derivative array argument of a call: its own block when it has one;
// none (a null pointer, without testing _der_) when the calling function
// declares no derivative array.
void derarg(CMPQKGPGM *p, GCMP *ctx, CMPOP *op, bool assign, const char *whole = "") {
    int64_t o = 0;
    const int b = cmpqkg_derblock(ctx, p->gs.curstmt, op, &o);
    if (b > 0 && assign) iput(p, "_funcder%d = &_funcders[%ld];\n", b, static_cast<long>(o));
    if (!assign) {
        const CMPLOCALSTATE *ls = cmpqkg_localstate(p);
        if (b > 0) put(p, "_der_ ? _funcder%d : 0", b);
        else if (ls && !ls->funcders) puts(p, "0");
        else puts(p, whole);
    }
}

}  // namespace

extern "C" int cmpqkg_derblock(GCMP *ctx, const CMPSTMT *st, const CMPOP *call, int64_t *offset) {
    int b = 0;
    int64_t o = 0;
    for (const CMPOP *op = st ? st->firstop : nullptr; op; op = op->next) {
        const int64_t n = returnedders(ctx, op);
        if (n <= 0) continue;
        b++;
        if (op == call) {
            if (offset) *offset = o;
            return b;
        }
        o += n;
    }
    return 0;
}

// The largest derivative-block use of one statement: the block count and
// the total size (at least the largest count any call receives).
extern "C" void cmpqkg_derblocksize(GCMP *ctx, const CMPOP *list, int32_t *blocks, int64_t *size) {
    int32_t b = 0;
    int64_t total = 0;
    for (const CMPOP *op = list; op; op = op->next) {
        const int64_t n = returnedders(ctx, op);
        if (n <= 0) continue;
        b++;
        total += n;
        if (*size < n) *size = n;
    }
    if (*blocks < b) *blocks = b;
    if (*size < total) *size = total;
}

// The direct convention: the arguments go into the caller's parameter block
// (numeric values through its numeric slots), the thread and derivative
// array after them, and the function's own entry is called with the block
// and the result's address; output arguments are copied back after it.
extern "C" void gen_cmpoutputcall(CMPQKGPGM *p, GCMP *ctx, CMPFUNC *f) { gen_instcall(p, nullptr, ctx, f); }

extern "C" void gen_cmpDirFunc(CMPQKGPGM *p, CMPOP *op, GCMP *ctx, CMPFUNC *f) {
    const int n = op->nargs;
    p->gs.terminated = 1;
    iput(p, "{\n");
    p->line.indent += 3;
    for (int i = 1; i <= n; i++) {
        iput(p, "/* FNCPARARG[%d] */\n", i);
        iput(p, "fncpar_stackvar.fncpar.par[%d].loc.floc = &fncparNums[%d];\n", i, i - 1);
        iput(p, "fncparNums[%d]= ", i - 1);
        sym(ctx, op->slot[i], 0);
        puts(p, ";\n");
    }
    iput(p, "/* FNCPARARG['threadptr'] */\n");
    iput(p, "fncpar_stackvar.fncpar.par[%d].loc.uloc = (unsigned char*)thread;\n", n + 1);
    iput(p, "/* FNCPARARG['ders'] */\n");
    derarg(p, ctx, op, true);
    iput(p, "fncpar_stackvar.fncpar.par[%d].loc.uloc = (unsigned char*)(", n + 2);
    derarg(p, ctx, op, false, "_der_ ? _funcders:0");
    puts(p, ");\n");
    iput(p, "/* CALL FUNCTION */\n");
    // Inside a user function the thread is already in a user function
    // (every way into one sets it): the state needs no saving.
    const bool infunc = cmpqkg_curfunc(ctx) != nullptr;
    if (!infunc) {
        iput(p, "prev_incodestream = thread->incodestream;\n");
        iput(p, "thread->incodestream = %d;\n", 5);
    }
    iput(p, "nresult = QKMACMISSING;\n");
    iput(p, "if ( (thread->fbrg_rc = _%s(fncptr,&nresult)) == %d ) { \n", f->cident, 3);
    iput(p, "rc = thread->fbrg_rc;\n");
    iput(p, "goto CMPEND;\n");
    iput(p, "}\n");
    CMPSYM *res = op->slot[0];
    if (f->result && !(f->flags1 & CMPFN_F1_NORETURN) && res && !islit(res)) {
        iput(p, "* ");
        sym(ctx, res, 2);
        puts(p, "= nresult;\n");
    }
    for (int i = 1; i <= n; i++) {
        const auto *d = static_cast<const CMPSYM *>(f->params.items[i - 1]);
        if (!(d->flag3 & SYM_F3_OUTARGS)) continue;
        iput(p, "/* OUT FNCPARARG[%d] */\n", i);
        cmpqkg_gindent(p);
        sym(ctx, op->slot[i], 0);
        put(p, "= * fncpar_stackvar.fncpar.par[%d].loc.floc;\n", i);
    }
    p->line.indent -= 3;
    iput(p, "}\n");
    iput(p, "thread->stack_trace = &stack_trace;\n");
    if (!infunc) iput(p, "thread->incodestream = prev_incodestream;\n");
    flush(p);
}

namespace cmpg {

bool valuecall(GCMP *ctx, const CMPOP *op) {
    if (!op || op->code >= 0) return false;
    CMPFUNC *f = cmpfun_byid(ctx, -op->code);
    if (!f) return false;
    if (f->flags2 & CMPFN_F2_EXTERNC) return extvaluecall(ctx, op, f);
    // Written by gen_cmpDirFunc: numbers in, a number out, no derivatives.
    if (!f->cident || !directcall(f, op) || f->nders != 0 || !f->result || (f->flags1 & CMPFN_F1_NORETURN))
        return false;
    for (int i = 1; i <= op->nargs; i++)
        if (static_cast<const CMPSYM *>(f->params.items[i - 1])->flag3 & SYM_F3_OUTARGS) return false;
    return true;
}

}  // namespace cmpg

namespace {

// A call of a user FUNCTION or SUBROUTINE with fewer arguments than it has
// parameters, or more without a variable argument list: reported, and the
// compile fails.  The parser counts the arguments of a function it already
// knows; a call written before the definition, or naming a function that a
// library supplies, is counted here, before any code of it is written.
bool wrongcount(GCMP *ctx, const CMPFUNC *f, const CMPOP *op) {
    if (f->flags2 & (CMPFN_F2_INSTALLED | CMPFN_F2_EXTERNC)) return false;
    const int np = static_cast<int>(f->params.count);
    const bool few = op->nargs < np;
    if (!few && (op->nargs == np || (f->flags2 & CMPFN_F2_VARARGS))) return false;
    // Upper case, as the parser names a function it counts.
    char buf[CMP_INSTNAME_LEN + 1];
    std::string name = cmponam(op->code, buf, ctx);
    for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    cmpqkg_report(ctx, few ? QKCMP_GEN_FEWARGS : QKCMP_GEN_MAXARGS, name.c_str(), np, name.c_str());
    setstatus(ctx, CMP_ST_FAIL);
    return true;
}

// A call inside a FUNCTION or SUBROUTINE body of a function defined after
// that body was read is not typed by the function's parameters: a value of
// the other type (characters for a number, a number for characters) would
// be read as what it is not.  Reported, and the compile fails.
bool wrongtype(GCMP *ctx, const CMPFUNC *f, const CMPOP *op) {
    if (!(op->flags2 & CMPOP_F2_UNTYPED) || (f->flags2 & (CMPFN_F2_INSTALLED | CMPFN_F2_EXTERNC))) return false;
    const int np = static_cast<int>(f->params.count);
    const int last = (f->flags2 & CMPFN_F2_VARARGS) ? np - 1 : np;
    for (int i = 1; i <= op->nargs && i <= last; i++) {
        const auto *d = static_cast<const CMPSYM *>(f->params.items[i - 1]);
        const CMPSYM *a = op->slot[i];
        if (!d || !a || d->kind != 'v' || (a->kind != 'v' && a->kind != 't' && a->kind != 'l')) continue;
        if ((d->type == 'c') == (a->type == 'c')) continue;
        cmpqkg_report(ctx, d->type == 'c' ? QKCMP_GEN_CHARARG : QKCMP_GEN_NUMARG, i, f->name);
        setstatus(ctx, CMP_ST_FAIL);
        return true;
    }
    return false;
}

// An output argument whose actual is a compiler temporary (an array
// element, an expression, a nested call) has nowhere to go back to: the
// value the callee leaves there is lost.  Each such argument is warned of
// when the call is written; the call itself goes on.
void ambiguousOutargs(GCMP *ctx, const CMPFUNC *f, const CMPOP *op) {
    for (int i = 1; i <= op->nargs && i <= f->params.count; i++) {
        const auto *d = static_cast<const CMPSYM *>(f->params.items[i - 1]);
        const CMPSYM *a = op->slot[i];
        if (!d || !a || !(d->flag3 & SYM_F3_OUTARGS) || a->kind != 't' || (a->flag3 & SYM_F3_DER)) continue;
        cmpg::ambiguousOutarg(ctx, std::string_view(d->name, d->namelen), std::string_view(f->name, f->namelen));
    }
}

}  // namespace

void cmpg::ambiguousOutarg(GCMP *ctx, std::string_view arg, std::string_view routine) {
    if (!ctx->errjnl) return;
    static const QKChar kFmt[] =
        U"%2zOutarg %.*hS in call to subroutine %.*hS is assigned to an ambiguous destination such as an "
        U"embedded function call or a subscripted array. Use a temporary variable instead.";
    qklMessageToJnl(ctx->errjnl, QK_LVL_WARNING, kFmt, sizeof kFmt / sizeof kFmt[0] - 1,
                    static_cast<int64_t>(arg.size()), arg.data(), static_cast<int64_t>(routine.size()), routine.data());
}

// What the statement set-up reads of the function a negative code calls.
extern "C" int cmpfunc_info(GCMP *ctx, int code, CMPFUNCINFO *out) {
    CMPFUNC *f = code < 0 ? cmpfun_byid(ctx, -code) : nullptr;
    if (!f || !out) return 1;
    *out = CMPFUNCINFO{};
    out->externc = (f->flags2 & CMPFN_F2_EXTERNC) ? 1 : 0;
    out->installed = (f->flags2 & CMPFN_F2_INSTALLED) ? 1 : 0;
    out->hasret = f->result && !(f->flags1 & CMPFN_F1_NORETURN) ? 1 : 0;
    return 0;
}

extern "C" void gen_cmpfunction(CMPQKGPGM *p, CMPOP *op, GCMP *ctx) {
    CMPFUNC *f = cmpfun_byid(ctx, -op->code);
    if (f && (f->flags2 & CMPFN_F2_EXTERNC)) {
        cmpqkg_extfunc(p, op, ctx);
        return;
    }
    if (!f || !f->cident) {
        // A call whose function is gone from the function table (or was
        // never given its C name) cannot be written; the compile fails
        // with the place of the call rather than silently.
        if (ctx->errjnl) {
            static const QKChar kFmt[] =
                U"%1zInternal error of the compiler: the function %hs called at line %ld, column %ld has no code to "
                U"call. This is not an error in the program.";
            const char *name = f && f->name ? f->name : "(unknown)";
            qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, name,
                            static_cast<long>(op->srcpos / 256), static_cast<long>(std::max<int64_t>(cmpop_column(op), 0)));
        }
        setstatus(ctx, CMP_ST_FAIL);
        return;
    }
    if (wrongcount(ctx, f, op) || wrongtype(ctx, f, op)) return;
    if (cmpqkg_gfastcall(ctx, op)) {
        p->gs.terminated = 1;
        return;
    }
    if (f->flags2 & CMPFN_F2_INSTALLED) {
        gen_instcall(p, op, ctx, f);
        return;
    }
    ambiguousOutargs(ctx, f, op);
    if (directcall(f, op)) {
        gen_cmpDirFunc(p, op, ctx, f);
        return;
    }
    CMPSYM *res = op->slot[0];
    const bool subroutine = (f->flags1 & CMPFN_F1_NORETURN) || !f->result;
    iput(p, "{\n");
    p->gs.terminated = 1;
    p->line.indent += 3;
    gen_fargStackVars(ctx, p, f);
    derarg(p, ctx, op, true);
    cmpqkg_gindent(p);
    if (!subroutine && res && res->type != 'c' && !islit(res)) {
        sym(ctx, res, 0);
        puts(p, " = ");
    }
    put(p, "__%s(thread,(stptr)0x%p,(opptr)0x%p,(void*)0x%p,%d,", f->cident, (void *)p->gs.curstmt, (void *)op,
        (void *)f, subroutine ? 1 : 0);
    if (p->gs.voffset) puts(p, "voffset,");
    else put(p, "%d,", p->gs.shift);
    puts(p, "fncptr,fncparNums,fncparChars,");
    derarg(p, ctx, op, false, "_der_ ? _funcders: 0 ");
    puts(p, ");\n");
    p->line.indent -= 3;
    iput(p, "}\n");
    iput(p, "thread->stack_trace = &stack_trace;\n");
    flush(p);
}

extern "C" void cmpqkg_gqorfuncprof(GCMP *ctx, CMPHOSTFN *entry, int which) {
    CMPQKGPGM *p = pgm(ctx);
    if (!p->profiling || !entry) return;
    if (which == 1) {
        iput(p, "_cmpst_timeinfo_ = CMPPROFSF(thread, %d, &_cmpfunc_start_);\n", static_cast<int>(entry->opcode));
    } else {
        iput(p, "if (_cmpst_timeinfo_ != 0) {\n");
        iput(p, "CMPGETCLOCK(&_cmpfunc_end_);\n");
        iput(p, "_cmpst_timeinfo_->total_time += CMPGETTIME(&_cmpfunc_start_, &_cmpfunc_end_);\n");
        iput(p, "_cmpst_timeinfo_->count += 1;\n");
        iput(p, "}\n\n");
    }
    flush(p);
}

namespace {

// The arguments of a host call through the parameter block.  An argument
// in longs (a varying text longer than the entry takes, see longargs) is
// handed over cut to 32767 bytes, its lengths kept in _tvcmaxlen[k] and
// _tvccurlen[k] for restorelongs.
void args(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, bool varying, const std::vector<int> &longs = {}) {
    for (int i = 1; i <= op->nargs; i++) {
        CMPSYM *a = op->slot[i];
        if (!a) continue;
        const bool chr = a->type == 'c';
        const auto at = std::find(longs.begin(), longs.end(), i);
        if (at != longs.end()) {
            const int k = static_cast<int>(at - longs.begin());
            auto value = [&] {
                puts(p, "(");
                symchar(ctx, a, 0);
                puts(p, ")");
            };
            iput(p, "_tvcmaxlen[%d] = ", k);
            value();
            put(p, "->maxlen; _tvccurlen[%d] = ", k);
            value();
            puts(p, "->curlen;\n");
            cmpqkg_gindent(p);
            value();
            puts(p, "->maxlen = 32767; ");
            value();
            put(p, "->curlen = (_tvccurlen[%d] > 32767) ? 32767 : _tvccurlen[%d];\n", k, k);
        }
        if (chr) {
            iput(p, "fncpar_stackvar.fncpar.par[%d].loc.tloc =", i);
            symchar(ctx, a, 0);
        } else {
            iput(p, "fncpar_stackvar.fncpar.par[%d].loc.floc =", i);
            sym(ctx, a, 2);
        }
        puts(p, ";\n");
        const char *t = chr ? (varying ? "PAR_VARCHAR" : "PAR_CHARACTER") : "PAR_NUMERIC";
        if (islit(a)) iput(p, "fncpar_stackvar.fncpar.par[%d].type = %s | PAR_CONSTANT;\n", i, t);
        else iput(p, "fncpar_stackvar.fncpar.par[%d].type = %s;\n", i, t);
        iput(p, "fncpar_stackvar.fncpar.par[%d].flags = 0;\n", i);
    }
}

// The varying texts longer than 32767 bytes among the arguments (by their
// argument numbers), which a host function that takes no varying values
// gets cut to 32767 bytes for the call.
std::vector<int> longargs(const CMPOP *op) {
    std::vector<int> longs;
    for (int i = 1; i <= op->nargs; i++) {
        const CMPSYM *a = op->slot[i];
        if (a && a->type == 'c' && a->subtype == 128 && a->size > 32767) longs.push_back(i);
    }
    return longs;
}

// After the call: the cut arguments get their own lengths back.
void restorelongs(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, const std::vector<int> &longs) {
    for (size_t k = 0; k < longs.size(); k++) {
        cmpqkg_gindent(p);
        puts(p, "(");
        symchar(ctx, op->slot[longs[k]], 0);
        put(p, ")->maxlen = _tvcmaxlen[%d]; ", static_cast<int>(k));
        puts(p, "(");
        symchar(ctx, op->slot[longs[k]], 0);
        put(p, ")->curlen =  _tvccurlen[%d];\n", static_cast<int>(k));
    }
}

// CONSTANT of a constant name: the value the function gives now, written
// as the bytes of the double (no text of a number can lose a bit of it).
// False when the function refuses the name: the call is then made at run
// time, which reports it.
bool constantfold(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, const CMPHOSTFN *e) {
    CMPSYM *res = op->slot[0];
    CMPSYM *a = op->nargs == 1 ? op->slot[1] : nullptr;
    auto *d = static_cast<QKEfncDescriptor *>(e->desc);
    if (!res || res->type != 'n' || !islit(a) || a->type != 'c' || !a->value || !d || !d->entry ||
        (e->flags & (CMPHF_GENERIC | CMPHF_F10)) || !(e->flags & CMPHF_PARBLOCK))
        return false;
    struct {
        FNCPAR head;
        FNCARG more[1];
    } block{};
    block.head.access = 1;
    block.head.par[0].loc.argc = 1;
    FNCARG &arg = block.more[0];
    arg.type = 2 | 4;  // PAR_CHARACTER | PAR_CONSTANT
    arg.loc.tloc = static_cast<X_STRING *>(a->value);
    static_assert(offsetof(decltype(block), more) == offsetof(FNCPAR, par) + sizeof(FNCARG));
    double value = 0;
    if (reinterpret_cast<QKEfncBlockCall *>(d->entry)(&block.head, &value, d) != 0) return false;
    unsigned char b[8];
    std::memcpy(b, &value, sizeof b);
    cmpqkg_gindent(p);
    sym(ctx, res, 0);
    put(p, " = (*((double *)\"\\x%x\\x%x\\x%x\\x%x\\x%x\\x%x\\x%x\\x%x\"));\n", b[0], b[1], b[2], b[3], b[4], b[5], b[6],
        b[7]);
    p->gs.terminated = 1;
    return true;
}

// The calls of the random-number functions go through the library's RAND
// entry: RAND, STREAMINIT, the RAN built-ins (codes 200-221) and their CALL
// forms.
bool randomform(int code, const std::string &cname) {
    if (code >= 200 && code <= 221) return true;
    if (cname == "RAND" || cname == "STREAMINIT" || cname == "STREAMINIT_CALL") return true;
    return code >= 2000 && cname.size() == 11 && cname.compare(0, 3, "RAN") == 0 && cname.compare(6, 5, "_CALL") == 0;
}

// The descriptors a random-number call hands the RAND entry: STREAMINIT
// passes its own and RAND's (its own again when the program has no RAND);
// the others none and their own.
void randomdescs(GCMP *ctx, CMPHOSTFN *e, const std::string &cname, void **pre, void **own) {
    *pre = nullptr;
    *own = e->desc;
    if (cname != "STREAMINIT" && cname != "STREAMINIT_CALL") return;
    *pre = e->desc;
    CMPHOSTFN *r = cmpqkg_findqorfunc("RAND", 0, ctx);
    if (r && r->desc) *own = r->desc;
}

// Before the program's first RAND: the implicit STREAMINIT, which seeds the
// thread's stream with the compiler's default seed unless it is seeded.
void implicitstreaminit(GCMP *ctx, CMPQKGPGM *p) {
    auto *obj = static_cast<QKCMP *>(ctx->owner);
    if (!obj || !obj->pstate || !obj->pstate->seedpending) return;
    obj->pstate->seedpending = 0;
    CMPHOSTFN *si = cmpqkg_findqorfunc("STREAMINIT", 1, ctx);
    if (!si) return;
    void *pre = nullptr, *own = nullptr;
    randomdescs(ctx, si, "STREAMINIT_CALL", &pre, &own);
    const int slot = p->persistcount++;
    iput(p, "prev_incodestream = thread->incodestream;\n");
    iput(p, "thread->incodestream = %d;\n", 2);
    iput(p, "fncpar_stackvar.fncpar.reb = thread->afd;\n");
    iput(p, "fncpar_stackvar.fncpar.access = 2;\n");
    iput(p, "fncpar_stackvar.fncpar.par[0].loc.argc = 0;\n");
    iput(p, "fncpar_stackvar.fncpar.persist = thread->persist[%d];\n", slot);
    iput(p, "thread->fbrg_rc = STREAMINIT_CALL(thread,(void*)0x%p,(void*)0x%p,fncptr,&nresult);\n", pre, own);
    iput(p, "thread->persist[%d] = fncpar_stackvar.fncpar.persist;\n", slot);
    iput(p, "thread->stack_trace = &stack_trace;\n");
    iput(p, "thread->incodestream = prev_incodestream;\n");
}

}  // namespace

namespace {

// Host functions a fast block may call (cmpgblock.cpp): functions of the
// date and time family, which compute their result from their arguments
// alone, keep nothing between calls and report only through their return
// code (a missing result with it).  Their checked call reports that code;
// the fast copy sends the block to its checked copy instead, which calls
// the function again and reports.
constexpr const char *kPureHost[] = {"MDY",  "YEAR",   "MONTH",    "DAY",      "WEEKDAY", "QTR",   "YYQ",
                                     "JULDATE", "DATEJUL", "HMS", "DHMS", "HOUR", "MINUTE", "SECOND",
                                     "DATEPART", "TIMEPART", "INTNX", "INTCK"};

// The entry of a pure host function called by op, or null.
CMPHOSTFN *purehost(GCMP *ctx, const CMPOP *op) {
    if (!op || op->code <= 0 || op->code >= 2000) return nullptr;  // 2000 on: CALL routines
    char namebuf[64];
    const char *name = cmponam(op->code, namebuf, ctx);
    if (!name) return nullptr;
    auto listed = [](const char *name) {
        for (const char *n : kPureHost)
            if (std::strcmp(n, name) == 0) return true;
        return false;
    };
    // A built-in operation's name is fixed by its code: whether it is listed
    // is found the first time the code is met, not by comparing names at
    // every operation of every fast block (twice per operation), nor for
    // every code at once (a one-statement program meets a handful).  The
    // answer is the same on every thread, so a race only finds it twice.
    static std::array<std::atomic<signed char>, CMP_NOPCODES> builtin{};  // 0 unknown, 1 listed, -1 not
    bool pure;
    if (op->code < CMP_NOPCODES) {
        signed char known = builtin[op->code].load(std::memory_order_relaxed);
        if (!known) {
            known = listed(cmpntbl[op->code].name) ? 1 : -1;
            builtin[op->code].store(known, std::memory_order_relaxed);
        }
        pure = known > 0;
    } else {
        pure = listed(name);
    }
    if (!pure) return nullptr;
    CMPHOSTFN *e = cmpqkg_findqorfunc(name, 0, ctx);
    if (!e || (e->flags & (CMPHF_GENERIC | CMPHF_F10))) return nullptr;
    // Without a parameter block a function takes one number.
    if (!(e->flags & CMPHF_PARBLOCK) && (op->nargs != 1 || op->slot[1]->type != 'n')) return nullptr;
    if (std::strcmp(e->name, name) != 0) return nullptr;
    return e;
}

}  // namespace

extern "C" int cmpqkg_fasthostcallable(GCMP *ctx, const CMPOP *op) {
    CMPSYM *res = op ? op->slot[0] : nullptr;
    if (!res || res->type != 'n' || islit(res) || !purehost(ctx, op)) return 0;
    // Arguments: numbers, or character constants (the interval of INTNX).
    for (int i = 1; i <= op->nargs; i++) {
        const CMPSYM *a = op->slot[i];
        if (!a || a == res || (a->type == 'c' && a->kind != 'l')) return 0;
    }
    return 1;
}

extern "C" void gen_qorfunction(CMPQKGPGM *p, CMPOP *op, GCMP *ctx, int objmethod) {
    if (!objmethod && ext(p)->infastblock && cmpqkg_fasthostcallable(ctx, op)) {
        // Inside a fast block: the same call, its return code or a missing
        // result sending the block to its checked copy.
        CMPHOSTFN *e = purehost(ctx, op);
        CMPSYM *res = op->slot[0];
        if (!(e->flags & CMPHF_PARBLOCK)) {
            iput(p, "if ( %s(", e->name);
            sym(ctx, op->slot[1], 0);
            puts(p, ", &");
            sym(ctx, res, 0);
            puts(p, ") || ");
            sym(ctx, res, 0);
            puts(p, " != ");
            sym(ctx, res, 0);
            put(p, " ) goto QKFAILB_%d;\n", ext(p)->blockcount - 1);
            ext(p)->blockcalls = true;
            p->gs.terminated = 1;
            return;
        }
        const int slot = p->persistcount++;
        iput(p, "fncpar_stackvar.fncpar.reb = thread->afd;\n");
        iput(p, "fncpar_stackvar.fncpar.access = 1;\n");
        iput(p, "fncpar_stackvar.fncpar.par[0].loc.argc = %d;\n", static_cast<int>(op->nargs));
        iput(p, "fncpar_stackvar.fncpar.persist =  thread->persist[%d];\n", slot);
        args(ctx, p, op, false);
        iput(p, "if ( %s(fncptr,", e->name);
        sym(ctx, res, 2);
        put(p, ",(void*)0x%p) || ", e->desc);
        sym(ctx, res, 0);
        puts(p, " != ");
        sym(ctx, res, 0);
        put(p, " ) goto QKFAILB_%d;\n", ext(p)->blockcount - 1);
        ext(p)->blockcalls = true;
        p->gs.terminated = 1;
        return;
    }
    char namebuf[64];
    const int code = op->code;
    CMPSYM *res = op->slot[0];
    std::string name;
    if (code == 338) name = (res && res->type == 'c') ? "INPUTC" : "INPUTN";
    else name = cmponam(code, namebuf, ctx);
    CMPHOSTFN *e = cmpqkg_findqorfunc(name.c_str(), code >= 2000 ? 1 : 0, ctx);
    if (!e) {
        cmpqkg_report(ctx, QKCMP_GEN_NOLOADQORFUNC, name.c_str());
        setstatus(ctx, CMP_ST_FAIL);
        return;
    }
    // The C name the routine table bound: "@" becomes "D"; methods "_CALL".
    std::string cname = e->name;
    if (!cname.empty() && cname[0] == '@') cname[0] = 'D';
    if (objmethod) cname += "_CALL";
    cname = cmpqkg_cident_s(cname);
    const bool random = randomform(code, cname);
    if (!objmethod && name == "CONSTANT" && constantfold(ctx, p, op, e)) return;
    if (random && cname == "RAND") implicitstreaminit(ctx, p);
    const bool varying = (e->flags & CMPHF_F10) != 0;
    const bool charres = res && res->type == 'c';
    const bool block = (e->flags & CMPHF_PARBLOCK) != 0;
    const std::vector<int> longs = block && !varying ? longargs(op) : std::vector<int>{};
    if (!objmethod && !(e->flags & CMPHF_GENERIC) && res && cname == name &&
        cmpqkg_ginlinefast(ctx, op, name.c_str()))
        return;
    const bool inlined = !objmethod && !(e->flags & CMPHF_GENERIC) && res && cname == name &&
                         cmpqkg_ginlinebegin(ctx, op, name.c_str());
    iput(p, "prev_incodestream = thread->incodestream;\n");
    iput(p, "thread->incodestream = %d;\n", 2);
    if (!longs.empty()) {
        iput(p, "{\n");
        iput(p, "int64_t _tvcmaxlen[%d]; int64_t _tvccurlen[%d];\n", static_cast<int>(longs.size()),
             static_cast<int>(longs.size()));
    }
    if (charres && !objmethod) iput(p, "vcresult.curlen = 0; cresult.curlen = 0;\n");
    int slot = -1;
    cmpqkg_gqorfuncprof(ctx, e, 1);
    if (block) {
        slot = p->persistcount++;
        iput(p, "fncpar_stackvar.fncpar.reb = thread->afd;\n");
        iput(p, "fncpar_stackvar.fncpar.access = %d;\n", objmethod ? 2 : 1);
        iput(p, "fncpar_stackvar.fncpar.par[0].loc.argc = %d;\n", static_cast<int>(op->nargs));
        iput(p, "fncpar_stackvar.fncpar.persist =  thread->persist[%d];\n", slot);
        args(ctx, p, op, varying, longs);
        iput(p, "thread->fbrg_rc = %s", cname.c_str());
        const bool generic = (e->flags & CMPHF_GENERIC) != 0;
        if (random) {
            void *pre = nullptr, *own = nullptr;
            randomdescs(ctx, e, cname, &pre, &own);
            put(p, "(thread,(void*)0x%p,(void*)0x%p,fncptr,", pre, own);
        } else if (generic) {
            put(p, "(thread,(opptr)0x%p,(void*)0x%p,fncptr,", (void *)op, (void *)e);
        } else {
            puts(p, "(fncptr,");
        }
        if (random) {
            bool isarg = false;
            for (int i = 1; i <= op->nargs; i++) isarg = isarg || op->slot[i] == res;
            if (!res || objmethod || charres || isarg) {
                puts(p, "&nresult);\n");
                if (res && isarg && !objmethod && !charres) {
                    iput(p, "* ");
                    sym(ctx, res, 2);
                    puts(p, "= nresult;\n");
                }
            } else {
                sym(ctx, res, 2);
                puts(p, ");\n");
            }
        } else if (objmethod) {
            put(p, "0,(void*)0x%p);\n", e->desc);
        } else if (charres) {
            if (generic) puts(p, varying ? "&vcresult);\n" : "&cresult);\n");
            else put(p, varying ? "&vcresult,(void*)0x%p);\n" : "&cresult,(void*)0x%p);\n", e->desc);
        } else if (res) {
            bool isarg = false;
            for (int i = 1; i <= op->nargs; i++) isarg = isarg || op->slot[i] == res;
            if (isarg) {
                puts(p, "&nresult");
                if (generic) puts(p, ");\n");
                else put(p, ",(void*)0x%p);\n", e->desc);
                iput(p, "* ");
                sym(ctx, res, 2);
                puts(p, "= nresult;\n");
            } else {
                sym(ctx, res, 2);
                if (generic) puts(p, ");\n");
                else put(p, ",(void*)0x%p);\n", e->desc);
            }
        } else {
            puts(p, "&nresult");
            if (generic) puts(p, ");\n");
            else put(p, ",(void*)0x%p);\n", e->desc);
        }
    } else {
        cmpqkg_gindent(p);
        if (p->gs.excmode == 1 && p->gs.curstmt && op != p->gs.curstmt->firstop) fpsync(p);
        put(p, "thread->fbrg_rc = %s(", cname.c_str());
        if (op->nargs >= 1) sym(ctx, op->slot[1], 0);
        if (objmethod) {
            puts(p, ", 0);\n");
        } else if (charres) {
            puts(p, ", &cresult);\n");
        } else {
            puts(p, ", &");
            sym(ctx, res, 0);
            puts(p, ");\n");
        }
    }
    p->gs.terminated = 1;
    cmpqkg_gqorfuncprof(ctx, e, 2);
    if (charres && !objmethod) {
        iput(p, "if (thread->fbrg_rc==0) CMPXSTRCPY(thread,%s,", varying ? "&vcresult" : "&cresult");
        symchar(ctx, res, 0);
        put(p, ",(symptr)0x%p);\n", (void *)res);
        if (varying)
            iput(p, "vcresult.curlen = 0; thread->cResultBuffer = vcresult.data; thread->cResultBufferL = "
                    "vcresult.alloclen; cresult.data = thread->cResultBuffer;\n");
        else
            iput(p, "cresult.curlen = 0;\n");
    }
    if (block) iput(p, "thread->persist[%d] = fncpar_stackvar.fncpar.persist;\n", slot);
    if (!longs.empty()) {
        restorelongs(ctx, p, op, longs);
        iput(p, "}\n");
    }
    // The return-code test names the function through its entry.  A random
    // draw gives up when the host asks the work to stop: its test ends the
    // run there.
    auto check = random ? gen_rccheckstop : gen_rccheck2;
    if (objmethod) {
        check(ctx, 1, 1, CMPQKG_RSLTS_NONE, nullptr, e->name);
    } else if (res) {
        check(ctx, 1, 1, hasassigned(p->gs.curstmt) ? CMPQKG_RSLTS_ALL : CMPQKG_RSLTS_OP, nullptr, e->name);
    } else {
        iput(p, "thread->stack_trace = &stack_trace;\n");
        iput(p, "thread->incodestream = prev_incodestream;\n");
    }
    if (inlined) cmpqkg_ginlineend(ctx);
}

extern "C" int cmpqkg_dimknown(const CMPOP *op, long *value, int *dim) {
    const char *name = cmpntbl[op->code >= 0 && op->code < CMP_NOPCODES ? op->code : 0].name;
    CMPSYM *x = op->nargs >= 1 ? op->slot[1] : nullptr;
    *dim = 0;
    if (std::strncmp(name, "LBOUND", 6) == 0) {
        *value = 1;
        return 1;
    }
    const bool numbered = name[0] == 'D' ? name[3] != 0 : name[6] != 0;
    int ndim = 0;
    bool dynamic = false;
    const uint64_t *dims = nullptr;
    if (x && x->kind == 'a' && x->value) {
        auto *a = static_cast<CMPARRAY *>(x->value);
        ndim = a->ndim;
        dims = a->dim;
    } else if (x && x->kind == 'm' && x->value) {
        auto *m = static_cast<CMPMAT *>(x->value);
        ndim = m->ndim;
        dims = m->dim;
        // A dimension given as "*" takes the extent of the actual argument.
        dynamic = m->type == 'd' || m->type == 'x' || m->starmask != 0;
    }
    int d = 1;
    bool runtime = ndim == 0 || dynamic || x == nullptr;
    if (numbered) {
        d = (name[0] == 'D' ? name[3] : name[6]) - '0';
        if (d < 1 || d > ndim) runtime = true;
        if (x && x->pdv == 11) runtime = true;
    } else if (op->nargs >= 2) {
        double v = 0;
        if (isnumlit(op->slot[2], &v) && v >= 1 && v <= ndim && v == static_cast<int>(v)) d = static_cast<int>(v);
        else runtime = true;
        // A constant dimension past the declared ones is asked at run time.
        if (runtime && isnumlit(op->slot[2], &v) && v >= 1 && v <= 6 && v == static_cast<int>(v))
            d = static_cast<int>(v);
        else if (runtime) d = 0;
    }
    *dim = d;
    if (runtime) return 0;
    *value = static_cast<long>(static_cast<int>(dims[d - 1]));
    return 1;
}

extern "C" void gen_dimension(CMPQKGPGM *p, CMPOP *op, GCMP *ctx) {
    long value = 0;
    int dim = 0;
    if (cmpqkg_dimknown(op, &value, &dim)) {
        put(p, "%ld", value);
        return;
    }
    put(p, "CMPDIM(thread,(stptr)0x%p,(opptr)0x%p)", (void *)p->gs.curstmt, (void *)op);
}
