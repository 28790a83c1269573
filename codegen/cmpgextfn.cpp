// Calls of external C functions: each argument is converted into a C local
// of its declared type (a missing value becomes the package's mapped value,
// or, where the type has none, skips the call with a missing-value error),
// the function is called under the thread's signal protection (unless its
// package was declared NOSIGNALS), and outputs and the result come back
// into the program's variables, mapped values becoming missing again.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "codegen/cmpgstmt.h"
#include "codegen/cmppdv.h"
#include "runtime/cmppdvaddr.h"
#include "cstruct/cmpstruct.h"
#include "external/efnmodel.h"
#include "runtime/cmperr.h"
#include "runtime/cmpfunc.h"

using namespace cmpg;

namespace {

constexpr int kDateShift = 21916;

bool character(const CMPSTRMEMD &d) { return d.code == EFN_CHAR || d.code == EFN_STRING; }
bool pointer(const CMPSTRMEMD &d) { return d.flags[0] & (EFN_M0_PTR | EFN_M0_ARRAY); }
bool numeric(const CMPSTRMEMD &d) {
    return d.code == EFN_DOUBLE || d.code == EFN_SHORT || d.code == EFN_INT || d.code == EFN_LONG || d.code == EFN_FLOAT;
}

// The C type of a matrix over a C array (EXTERNC or a structure's member),
// or null.
const CMPSTRMEMD *carraytype(const CMPSYM *a) {
    const auto *link = a && a->kind == 'm' && a->info ? static_cast<const CMPSTRLINK *>(a->info->structlink) : nullptr;
    return link ? link->ctype : nullptr;
}

// A C array of pointers (double *pa[3], double **pp[3], char *names[3]):
// its elements are addresses, handed over only as the array itself
// (pointerarray below), never as numbers.
bool addresses(const CMPSYM *a) {
    const CMPSTRMEMD *t = carraytype(a);
    return cmpstr_pointerarray(t) || cmpstr_pointerpointerarray(t) || cmpstr_textpointerarray(t);
}

// A numeric array or matrix handed to a double pointer or array parameter.
bool numarray(const CMPSYM *a, const CMPSTRMEMD &d) {
    return a && (a->kind == 'a' || a->kind == 'm') && a->type == 'n' && d.code == EFN_DOUBLE &&
           (d.flags[0] & (EFN_M0_PTR | EFN_M0_ARRAY)) && !(d.flags[0] & EFN_M0_PTR2) && !addresses(a);
}

// A numeric array handed to a pointer to a double pointer: the function gets
// the address of the C buffer's pointer and may point it at its own values.
bool numarray2(const CMPSYM *a, const CMPSTRMEMD &d) {
    return a && (a->kind == 'a' || a->kind == 'm') && a->type == 'n' && d.code == EFN_DOUBLE &&
           (d.flags[0] & EFN_M0_PTR) && (d.flags[0] & EFN_M0_PTR2) && cmpstr_pointerlevels(&d) == 2 && !addresses(a);
}

// A character array handed to an array of strings (char **): an array of
// variables, or a matrix of texts (a _TEMPORARY_ array, an array
// parameter), not a C array of text pointers.
bool chararray(const CMPSYM *a, const CMPSTRMEMD &d) {
    return a && (a->kind == 'a' || (a->kind == 'm' && !addresses(a))) && a->type == 'c' && character(d) &&
           (d.flags[0] & EFN_M0_PTR) && (d.flags[0] & EFN_M0_PTR2);
}

// A character or numeric value handed to a pointer to its pointer: the
// function may read the value, or point the pointer at a value of its own
// (or at nothing, which makes the variable missing).
bool ptr2(const CMPSYM *a, const CMPSTRMEMD &d) {
    return a && a->kind != 'a' && a->kind != 'm' && !ismember(a) && (d.flags[0] & EFN_M0_PTR) &&
           (d.flags[0] & EFN_M0_PTR2) && !(d.flags[0] & EFN_M0_ARRAY) && cmpstr_pointerlevels(&d) == 2 &&
           ((character(d) && a->type == 'c') || (numeric(d) && a->type == 'n'));
}

// The C type of a pointer member of a C structure (not a C array), or null.
const CMPSTRMEMD *pointerctype(const CMPSYM *a) {
    if (!a || !ismember(a) || !a->info) return nullptr;
    auto *link = static_cast<const CMPSTRLINK *>(a->info->structlink);
    const CMPSTRMEMD *t = link ? link->ctype : nullptr;
    return t && (t->flags[0] & EFN_M0_PTR) && !(t->flags[0] & EFN_M0_ARRAY) ? t : nullptr;
}

// A pointer member handed to a parameter with one pointer more (a double *
// to double **, a char * to char **): the function gets the member's
// address and may point it elsewhere.  _NULL_ (a void pointer) is a null
// pointer for any pointer parameter.
bool memberaddress(const CMPSYM *a, const CMPSTRMEMD &d) {
    const CMPSTRMEMD *t = pointerctype(a);
    return t && t->code != 1 && cmpstr_pointerlevels(&d) == cmpstr_pointerlevels(t) + 1;
}

// A char ** member handed to a char * parameter: the function gets the
// text it points at (null when the member is null), as a char * member
// hands over its own.
bool membertext(const CMPSYM *a, const CMPSTRMEMD &d) {
    const CMPSTRMEMD *t = pointerctype(a);
    return t && character(*t) && character(d) && cmpstr_pointerlevels(t) == 2 && cmpstr_pointerlevels(&d) == 1;
}

// A pointer member of a C structure (_NULL_ among them) handed to a pointer
// parameter of as many pointers, or of one more: the function gets the
// pointer the member holds, or the member's address.
bool pointermember(const CMPSYM *a, const CMPSTRMEMD &d) {
    const CMPSTRMEMD *t = pointerctype(a);
    if (!t || !(d.flags[0] & (EFN_M0_PTR | EFN_M0_ARRAY))) return false;
    return t->code == 1 || cmpstr_pointerlevels(&d) == cmpstr_pointerlevels(t) || memberaddress(a, d) ||
           membertext(a, d);
}

// A C array of pointers (double *pa[3], char *names[3]) handed to a
// parameter of its C type with two pointers (double **, char **), or an
// array of pointers to pointers (double **pp[3]) to one with three: the
// function gets the array itself.
bool pointerarray(const CMPSYM *a, const CMPSTRMEMD &d) {
    const CMPSTRMEMD *t = carraytype(a);
    const bool sametype = ((cmpstr_pointerarray(t) || cmpstr_pointerpointerarray(t)) && t->code == d.code) ||
                          (cmpstr_textpointerarray(t) && character(d));
    return sametype && (d.flags[0] & (EFN_M0_PTR | EFN_M0_PTR2 | EFN_M0_ARRAY)) == (EFN_M0_PTR | EFN_M0_PTR2) &&
           cmpstr_pointerlevels(&d) == cmpstr_pointerlevels(t);
}

// A C array of numbers of another type than double (int ia[3]) handed to a
// pointer or array parameter of its C type: the function gets the array
// itself, and what it stores there is what the program reads.
bool typedarray(const CMPSYM *a, const CMPSTRMEMD &d) {
    const CMPSTRMEMD *t = a && a->type == 'n' ? carraytype(a) : nullptr;
    return cmpstr_typedarray(t) && d.code == t->code && (d.flags[0] & (EFN_M0_PTR | EFN_M0_ARRAY)) &&
           cmpstr_pointerlevels(&d) == 1;
}

// A structure variable handed to a pointer-to-structure parameter of its
// own type: the function gets the address of the thread's instance and
// works on it in place.
bool structarg(GCMP *ctx, const CMPSYM *a, const CMPSTRMEMD &d) {
    if (!a || a->kind != 'a' || !(a->flag3 & SYM_F3_STRUCT) || d.code != EFN_STRUCT || !(d.flags[0] & EFN_M0_PTR) ||
        (d.flags[0] & (EFN_M0_PTR2 | EFN_M0_ARRAY)))
        return false;
    auto *arr = static_cast<const CMPARRAY *>(a->value);
    auto *type = arr ? static_cast<const CMPSTRTYPE *>(arr->structtype) : nullptr;
    if (!type || !d.sname) return false;
    (void)ctx;
    return type->name.len == d.sname->len && std::memcmp(type->name.text, d.sname->text, d.sname->len) == 0;
}

// The local that carries a structure argument: the instance's address.
void structlocal(GCMP *ctx, CMPQKGPGM *p, CMPSYM *a, int n) {
    iput(p, "void * _ARG%d = %s;\n", n, structaddr(ctx, a).c_str());
}

// The C type of a value without pointer marks ("unsigned int", "double").
std::string ctype(GCMP *ctx, const CMPSTRMEMD &d) {
    char buf[128];
    CMPSTRMEMD plain = d;
    plain.flags[0] &= static_cast<uint8_t>(~(EFN_M0_PTR | EFN_M0_PTR2 | EFN_M0_ARRAY | EFN_M0_MATRIX));
    plain.dim1 = plain.dim2 = 0;
    efnctype(ctx, buf, sizeof buf, &plain, "", 0, 1);
    std::string s(buf);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The package's value for a missing value of this type, as C text, or "".
std::string mapped(const EFNMAP *m, const CMPSTRMEMD &d) {
    if (!m) return {};
    const bool u = d.flags[0] & EFN_M0_UNSIGNED;
    char buf[64];
    switch (d.code) {
    case EFN_SHORT:
        if (!u && (m->flags & EFN_MISS_SHORT)) return std::to_string(m->shrt);
        if (u && (m->flags & EFN_MISS_USHORT)) return std::to_string(m->ushrt);
        break;
    case EFN_INT:
        if (!u && (m->flags & EFN_MISS_INT)) return "(" + std::to_string(m->intv) + ")";
        if (u && (m->flags & EFN_MISS_UINT)) return std::to_string(m->uintv) + "u";
        break;
    case EFN_LONG:
        if (!u && (m->flags & EFN_MISS_LONG)) return "(" + std::to_string(m->longv) + "L)";
        if (u && (m->flags & EFN_MISS_ULONG)) return std::to_string(m->ulongv) + "UL";
        break;
    case EFN_DOUBLE:
        if ((m->flags & EFN_MISS_DOUBLE) && std::isfinite(m->dbl)) {
            std::snprintf(buf, sizeof buf, "(%.17g)", m->dbl);
            return buf;
        }
        break;
    default:
        break;
    }
    return {};
}

// Writes the value of the local _ARGn back into a numeric variable.
// (suffix: the local that holds the value, _ARGnV for a pointer's target).
void back(GCMP *ctx, CMPQKGPGM *p, CMPSYM *x, int n, const CMPSTRMEMD &d, const std::string &r,
          const char *suffix = "") {
    cmpqkg_gindent(p);
    sym(ctx, x, 0);
    if (!r.empty()) put(p, " = (_ARG%d%s==%s) ? QKMACMISSING : (double)_ARG%d%s", n, suffix, r.c_str(), n, suffix);
    else put(p, " = (double)_ARG%d%s", n, suffix);
    puts(p, (d.flags[0] & EFN_M0_DATE) ? " - 21916.;\n" : ";\n");
}

// A text output just stored into the working value of x: an EXTERNC
// char array or a structure's character member takes it into its C
// storage too, which C and later reads of x see.
void textout(GCMP *ctx, CMPQKGPGM *p, CMPSYM *x) {
    if (!ismember(x) || x->kind != 'v') return;
    gen_structCharFix(ctx, x, 0);
    puts(p, "\n");
}

// A number a function hands back through a pointer (double *x) into an
// actual that is a compiler temporary (b[2], g + 0) is lost: warned of as a
// SUBROUTINE's output argument is, naming the parameter as the prototype
// does (its number when the prototype gives it no name).
void ambiguousOutputs(GCMP *ctx, const CMPFUNC *f, const EFNDECL *d, const CMPOP *op, const CMPSTRMEMD *descs,
                      int nargs) {
    const EFNARG *arg = d->args;
    for (int i = 1; i <= nargs; i++, arg = arg ? arg->next : nullptr) {
        const CMPSYM *a = op->slot[i];
        const CMPSTRMEMD &D = descs[i - 1];
        const bool out = (D.flags[1] & EFN_M1_OUTPUT) && !(D.flags[0] & EFN_M0_CONST);
        if (!out || !a || a->kind != 't' || a->type != 'n' || (a->flag3 & SYM_F3_DER) || !numeric(D)) continue;
        std::string name = arg && arg->name.text ? std::string(arg->name.text, static_cast<size_t>(arg->name.len)) : "";
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name.empty()) name = std::to_string(i);
        cmpg::ambiguousOutarg(ctx, name, std::string_view(f->name, f->namelen));
    }
}

// The exchange buffer of a numeric array handed to C code: one row per
// thread, made once from the compiled program's pool; false when memory
// runs out (the status says so).
bool arraybuffer(GCMP *ctx, CMPSYM *a) {
    auto *arr = static_cast<CMPARRAY *>(a->value);
    CMPSTATE *cs = ctx->outer ? ctx->outer : ctx->cs;
    const int64_t nth = ctx->nthreads > 0 ? ctx->nthreads : 1;
    if (!arr) return true;
    // A character array's is a table of string pointers.
    void *&buf = a->type == 'c' ? arr->further1 : arr->instblock;
    if (!buf && arr->n > 0) {
        buf = cmpalloc(cs, cs->mainpool, static_cast<size_t>(arr->n * nth) * sizeof(double), QK_ZEROFILL, CMPMU_ARRAY);
        if (!buf) {
            setstatus(ctx, CMP_ST_NOMEM);
            return false;
        }
    }
    return true;
}

// A numeric scalar temporary: what the generated function keeps in a C
// local of its own.
bool heldlocally(const CMPSYM *a) {
    return a && a->kind == 't' && a->type == 'n' && !ismember(a);
}

// A call of a bridged function: the run-time routine sends it to the child
// of the calling thread and its current library version (the bridge table
// the client installed as the user data of __DvkExtBridge); a nonzero
// answer takes the call's error path with its results missing.
void bridgecall(CMPQKGPGM *p, CMPOP *op, GCMP *ctx, CMPFUNC *f, EFNDECL *d) {
    auto *tab = static_cast<CMPFUNC *>(cmpfuns("__DvkExtBridge", 14, ctx));
    if (!tab || !tab->user) {
        if (ctx->errjnl) {
            static const char32_t kFmt[] = U"%1zDova bridging function not properly installed.";
            qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(kFmt),
                            std::char_traits<char32_t>::length(kFmt));
        }
        setstatus(ctx, CMP_ST_FAIL);
        return;
    }
    const auto *descs = static_cast<const CMPSTRMEMD *>(f->argdescs);
    const int nargs = op->nargs < d->filled ? op->nargs : d->filled;
    for (int i = 1; i <= nargs; i++) {
        CMPSYM *a = op->slot[i];
        const CMPSTRMEMD &D = descs[i - 1];
        // The bridge's wire carries a value or a counted run of elements:
        // a pointer of pointers has no form there.
        const bool ok = a && !(D.flags[0] & EFN_M0_PTR2) &&
                        ((a->kind != 'm' && a->kind != 'a' &&
                          ((numeric(D) && a->type == 'n') || (character(D) && a->type == 'c'))) ||
                         numarray(a, D));
        if (!ok) {
            notavail(ctx, "Character arrays, matrices, pointers of pointers and structures as arguments of bridged "
                          "functions are");
            return;
        }
        if (a->kind == 'a' && !arraybuffer(ctx, a)) return;
    }
    CMPSTMT *st = p->gs.curstmt;
    p->gs.terminated = 1;
    // A numeric temporary (the call's result inside an expression, an
    // expression as an argument) is a C local of the generated function, not
    // a member of the data vector: the run routine is handed its address.
    bool locals = false;
    for (int i = 0; i <= nargs; i++) locals = locals || heldlocally(op->slot[i]);
    iput(p, "prev_incodestream = thread->incodestream;\n");
    iput(p, "thread->incodestream = 4;\n");
    iput(p, "thread->st=(stptr)0x%p; thread->oplist=(opptr)0x%p;\n", (void *)st, (void *)op);
    if (locals) {
        iput(p, "{ void * _BRP[%d] = { ", nargs + 1);
        for (int i = 0; i <= nargs; i++) {
            if (i) puts(p, ", ");
            if (!heldlocally(op->slot[i])) {
                puts(p, "0");
                continue;
            }
            puts(p, "(void *)");
            sym(ctx, op->slot[i], 2);
        }
        puts(p, " };\n");
    }
    iput(p, "thread->fbrg_rc = efnBridgeCall((ptr)0x%p,(ptr)0x%p,thread,", (void *)f, (void *)op);
    if (p->gs.voffset) puts(p, "voffset,");
    else put(p, "%d,", p->gs.shift);
    put(p, "(ptr)0x%p,%s);\n", tab->user, locals ? "_BRP" : "0");
    if (locals) iput(p, "}\n");
    iput(p, "if ( thread->fbrg_rc ) { \n");
    iput(p, "struct STACK_TRACE st2;\n");
    iput(p, "st2.func = (ptr) 0x%p; st2.funcname = (ptr) 0x%p; st2.prev = &stack_trace; st2.recovery_code = 0; "
            "st2.stack_pdv = stack_trace.stack_pdv; thread->stack_trace = &st2;\n",
         (void *)f, (void *)f->name);
    iput(p, "CMPFUNCERR((funcptr)0x%p,(stptr)0x%p,(opptr)0x%p,ctx->gcmp,thread,", (void *)f, (void *)st, (void *)op);
    if (p->gs.voffset) puts(p, "voffset);\n");
    else put(p, "%d);\n", p->gs.shift);
    iput(p, "}\n");
    iput(p, "thread->stack_trace = &stack_trace;\n");
    iput(p, "thread->incodestream = prev_incodestream;\n");
    flush(p);
}

}  // namespace

namespace cmpg {

// A call written below whose only effect on the caller's values is its
// numeric result: a function of the package's C source or load modules
// (not bridged) taking numbers by value and giving a number by value.
bool extvaluecall(GCMP *ctx, const CMPOP *op, CMPFUNC *f) {
    auto *d = static_cast<EFNDECL *>(f->user);
    const auto *rd = static_cast<const CMPSTRMEMD *>(f->resultdesc);
    const auto *descs = static_cast<const CMPSTRMEMD *>(f->argdescs);
    if (!d || !rd || d->bridge || !f->cident || !numeric(*rd) || pointer(*rd) ||
        (rd->flags[0] & (EFN_M0_PTR | EFN_M0_PTR2 | EFN_M0_ARRAY)))
        return false;
    if (op->nargs > d->filled || (op->nargs > 0 && !descs)) return false;
    for (int i = 1; i <= op->nargs; i++) {
        const CMPSYM *a = op->slot[i];
        const CMPSTRMEMD &D = descs[i - 1];
        if (!a || a->type != 'n' || a->kind == 'a' || a->kind == 'm' || !numeric(D) || pointer(D) ||
            (D.flags[0] & (EFN_M0_PTR | EFN_M0_PTR2 | EFN_M0_ARRAY)) || (D.flags[1] & EFN_M1_OUTPUT) ||
            structarg(ctx, a, D) || pointermember(a, D))
            return false;
    }
    return true;
}

}  // namespace cmpg

extern "C" void cmpqkg_extfunc(CMPQKGPGM *p, CMPOP *op, GCMP *ctx) {
    CMPFUNC *f = cmpfun_byid(ctx, -op->code);
    auto *d = f ? static_cast<EFNDECL *>(f->user) : nullptr;
    auto *rd = f ? static_cast<const CMPSTRMEMD *>(f->resultdesc) : nullptr;
    if (!f || !d || !rd) {
        setstatus(ctx, CMP_ST_FAIL);
        return;
    }
    if (d->bridge) {
        bridgecall(p, op, ctx, f, d);
        return;
    }
    if (!f->cident) {
        // Neither source nor an entry point in the package's load modules.
        report(ctx, QK_LVL_ERROR, QKCMP_NOFUNC_INLIB, static_cast<int64_t>(f->namelen), f->name);
        setstatus(ctx, CMP_ST_FAIL);
        return;
    }
    const auto *descs = static_cast<const CMPSTRMEMD *>(f->argdescs);
    const EFNMAP *map = d->hdr ? &d->hdr->map : nullptr;
    const bool nosignals = d->hdr && d->hdr->nosignals;
    CMPSTMT *st = p->gs.curstmt;
    CMPSYM *res = op->slot[0];
    const bool hasres = res && !(rd->code == EFN_VOID && !(rd->flags[0] & (EFN_M0_PTR | EFN_M0_PTR2 | EFN_M0_ARRAY)));
    const int nargs = op->nargs < d->filled ? op->nargs : d->filled;
    for (int i = 1; i <= nargs; i++) {
        CMPSYM *a = op->slot[i];
        const CMPSTRMEMD &D = descs[i - 1];
        // What this build passes: numbers by value or through a pointer to
        // one value, and character strings.
        const bool ok = a && ((a->kind != 'm' && a->kind != 'a' &&
                               ((numeric(D) && !(D.flags[0] & (EFN_M0_PTR2 | EFN_M0_ARRAY)) && a->type == 'n') ||
                                (character(D) && !(D.flags[0] & EFN_M0_PTR2) && a->type == 'c'))) ||
                              numarray(a, D) || numarray2(a, D) || chararray(a, D) || ptr2(a, D) ||
                              pointermember(a, D) || pointerarray(a, D) || typedarray(a, D) ||
                              structarg(ctx, a, D));
        if (!ok) {
            notavail(ctx, "This argument of an external function (a structure member or a pointer of another type) is");
            return;
        }
        // A numeric array hands the function a C buffer of its elements, one
        // row per thread, made once.
        if (a->kind == 'a' && !arraybuffer(ctx, a)) return;
    }
    // Results: a number, a string, a pointer to a string, or a pointer to
    // a number (a null pointer gives a missing value).
    const bool resptr2 = hasres && character(*rd) && (rd->flags[0] & EFN_M0_PTR2);
    const bool resnumptr = hasres && numeric(*rd) && (rd->flags[0] & EFN_M0_PTR) &&
                           !(rd->flags[0] & (EFN_M0_PTR2 | EFN_M0_ARRAY));
    if (hasres && !(numeric(*rd) && !pointer(*rd)) && !(character(*rd) && (rd->flags[0] & EFN_M0_PTR)) && !resnumptr) {
        notavail(ctx, "This result type of an external function is");
        return;
    }
    ambiguousOutputs(ctx, f, d, op, descs, nargs);
    p->gs.terminated = 1;
    iput(p, "prev_incodestream = thread->incodestream;\n");
    iput(p, nosignals ? "thread->incodestream = 7;\n" : "thread->incodestream = 3;\n");
    iput(p, "thread->st=(stptr)0x%p; thread->oplist=(opptr)0x%p;\n", (void *)st, (void *)op);
    iput(p, nosignals ? "{\n" : "if ( qktSaveContext( thread->qkthread, thread->qktjumpbuf ) == 0 ) {\n");
    p->line.indent += 3;
    iput(p, "struct STACK_TRACE st2;\n");
    if (hasres) {
        if (resptr2) iput(p, "char ** _ARG0;\n");
        else if (character(*rd)) iput(p, "char * _ARG0;\n");
        else iput(p, "%s %s_ARG0;\n", ctype(ctx, *rd).c_str(), resnumptr ? "* " : "");
    }
    std::vector<CMPSYM *> checked;
    for (int i = 1; i <= nargs; i++) {
        CMPSYM *a = op->slot[i];
        const CMPSTRMEMD &D = descs[i - 1];
        const bool out = (D.flags[1] & EFN_M1_OUTPUT) && !(D.flags[0] & EFN_M0_CONST);
        if (structarg(ctx, a, D)) {
            structlocal(ctx, p, a, i);
            continue;
        }
        if (pointermember(a, D) || pointerarray(a, D) || typedarray(a, D)) continue;
        if (numarray(a, D) || numarray2(a, D) || chararray(a, D)) {
            iput(p, "%s _ARG%d = (%s)CMPCARRAY(thread,(stptr)0x%p,(opptr)0x%p,", a->type == 'c' ? "char **" : "double *", i,
                 a->type == 'c' ? "char **" : "double *", (void *)st, (void *)op);
            if (p->gs.voffset) puts(p, "voffset,");
            else put(p, "%d,", p->gs.shift);
            put(p, "(double *)0,(symptr)0x%p,1);\n", (void *)a);
            // The buffer itself, for a function that points its pointer
            // elsewhere.
            if (numarray2(a, D)) iput(p, "double * _ARG%dO = _ARG%d;\n", i, i);
            continue;
        }
        if (character(D)) {
            // A NUL-terminated copy with the variable's room: the function may
            // read it, and an output writes its string there.
            const long room = a->size > 0 && a->size < 32768 ? static_cast<long>(a->size) : 32767;
            iput(p, "char _ARG%dB[%ld]; char * _ARG%d = _ARG%dB;\n", i, room + 1, i, i);
            iput(p, "{ xstrptr _xs = ");
            symchar(ctx, a, 0);
            put(p, "; int64_t _k, _n = _xs->curlen < %ld ? _xs->curlen : %ld; "
                   "for (_k = 0; _k < _n; _k++) _ARG%dB[_k] = _xs->data[_k]; _ARG%dB[_n] = 0; }\n",
                room, room, i, i);
            continue;
        }
        if (ptr2(a, D)) {
            // The value in a local, and the pointer the function gets the
            // address of.
            const std::string T = ctype(ctx, D);
            std::string r = mapped(map, D);
            if (r.empty()) r = "0";
            iput(p, "%s _ARG%dV = ", T.c_str(), i);
            cmpqkg_gzmiss(ctx, a, op, 2, r.c_str(), T.c_str());
            if (D.flags[0] & EFN_M0_DATE) put(p, "+ (%s)%d ", T.c_str(), kDateShift);
            puts(p, ";\n");
            iput(p, "%s * _ARG%d = &_ARG%dV;\n", T.c_str(), i, i);
            continue;
        }
        const std::string T = ctype(ctx, D);
        std::string r = mapped(map, D);
        double v = 0;
        const bool constant = isnumlit(a, &v) && !std::isnan(v);
        if (r.empty() && !out && !constant && cmpqkg_maymiss(a)) checked.push_back(a);
        iput(p, "%s _ARG%d = ", T.c_str(), i);
        if (r.empty()) r = "0";
        cmpqkg_gzmiss(ctx, a, op, 2, r.c_str(), T.c_str());
        if (D.flags[0] & EFN_M0_DATE) put(p, "+ (%s)%d ", T.c_str(), kDateShift);
        puts(p, ";\n");
    }
    if (!checked.empty()) {
        iput(p, "if ( ");
        for (size_t k = 0; k < checked.size(); k++) {
            puts(p, k ? " || ZMISS(" : "ZMISS(");
            sym(ctx, checked[k], 0);
            puts(p, ")");
        }
        puts(p, " ) {\n");
        p->line.indent += 3;
        cmpqkg_gerror(ctx, QKCMP_RTERR_MISSING, 1, op, CMPQKG_RSLTS_OP, 0);
        p->line.indent -= 3;
        iput(p, "} else {\n");
    } else {
        iput(p, "{\n");
    }
    p->line.indent += 3;
    iput(p, "st2.func = (ptr) 0x%p; st2.funcname = (ptr) 0x%p; st2.prev = &stack_trace; st2.recovery_code = "
            "stack_trace.recovery_code; st2.stack_pdv = stack_trace.stack_pdv; st2.stnum = stack_trace.stnum; "
            "thread->stack_trace = &st2;\n",
         (void *)f, (void *)f->name);
    iput(p, hasres ? "_ARG0 = %s(" : "%s(", f->cident);
    for (int i = 1; i <= nargs; i++) {
        const CMPSTRMEMD &D = descs[i - 1];
        CMPSYM *a = op->slot[i];
        if (i > 1) puts(p, ", ");
        if (pointermember(a, D)) {
            // The member's C storage (a character member's too, not its
            // working value).
            if (membertext(a, D)) {
                puts(p, "(void *)(");
                symchar(ctx, a, 1);
                puts(p, " ? *");
                symchar(ctx, a, 1);
                puts(p, " : 0)");
                continue;
            }
            puts(p, memberaddress(a, D) ? "(void *)&" : "(void *)");
            if (a->type == 'c') symchar(ctx, a, 1);
            else sym(ctx, a, 1);
            continue;
        }
        if (pointerarray(a, D) || typedarray(a, D)) {
            puts(p, "(void *)");
            cmpqkg_gsymcarray(a, 1, ctx);
            continue;
        }
        if ((!character(D) && !numarray(a, D) && !structarg(ctx, a, D) && (D.flags[0] & EFN_M0_PTR)) ||
            (character(D) && ptr2(a, D)))
            puts(p, "&");
        put(p, "_ARG%d", i);
    }
    puts(p, "); FP_SYNC();\n");
    // A character member's working value read again from its C text, which
    // the function may have changed or pointed elsewhere.
    for (int i = 1; i <= nargs; i++)
        if (op->slot[i] && op->slot[i]->type == 'c' && pointermember(op->slot[i], descs[i - 1])) {
            gen_structCharFix(ctx, op->slot[i], 1);
            puts(p, "\n");
        }
    // Outputs.
    for (int i = 1; i <= nargs; i++) {
        CMPSYM *a = op->slot[i];
        const CMPSTRMEMD &D = descs[i - 1];
        const bool out = (D.flags[1] & EFN_M1_OUTPUT) && !(D.flags[0] & EFN_M0_CONST);
        if (!out || islit(a) || structarg(ctx, a, D) || pointermember(a, D) || pointerarray(a, D) ||
            typedarray(a, D))
            continue;
        if (numarray(a, D) || numarray2(a, D) || chararray(a, D)) {
            // A function that pointed the pointer at values of its own
            // hands back as many values as the array holds.
            if (numarray2(a, D)) {
                const auto *arr = static_cast<const CMPARRAY *>(a->value);
                const unsigned long n = a->kind == 'a' && arr ? static_cast<unsigned long>(arr->n) : 0;
                if (a->kind == 'a')
                    iput(p, "if (_ARG%d && _ARG%dO && _ARG%d != _ARG%dO) __builtin_memcpy(_ARG%dO, _ARG%d, %lu);\n", i,
                         i, i, i, i, i, n * sizeof(double));
                iput(p, "CMPCARRAY(thread,(stptr)0x%p,(opptr)0x%p,", (void *)st, (void *)op);
                if (p->gs.voffset) puts(p, "voffset,");
                else put(p, "%d,", p->gs.shift);
                put(p, "(double *)_ARG%d%s,(symptr)0x%p,0);\n", i, a->kind == 'a' ? "O" : "", (void *)a);
                continue;
            }
            iput(p, "CMPCARRAY(thread,(stptr)0x%p,(opptr)0x%p,", (void *)st, (void *)op);
            if (p->gs.voffset) puts(p, "voffset,");
            else put(p, "%d,", p->gs.shift);
            put(p, "(double *)_ARG%d,(symptr)0x%p,0);\n", i, (void *)a);
            continue;
        }
        if (ptr2(a, D) && !character(D)) {
            // A null pointer makes the variable missing.
            iput(p, "if (_ARG%d == 0) ", i);
            sym(ctx, a, 0);
            puts(p, " = QKMACMISSING; else {\n");
            p->line.indent += 3;
            iput(p, "_ARG%dV = *_ARG%d;\n", i, i);
            back(ctx, p, a, i, D, mapped(map, D), "V");
            p->line.indent -= 3;
            iput(p, "}\n");
            continue;
        }
        if (character(D) && ptr2(a, D)) {
            iput(p, "if (_ARG%d==0)\n", i);
            iput(p, "   MOVENC(ctx->gcmp,thread,QKMACMISSING,");
            symchar(ctx, a, 0);
            put(p, ",(opptr)0x%p,(stptr)0x%p,", (void *)op, (void *)st);
            if (p->gs.voffset) puts(p, "voffset);\n");
            else put(p, "%d);\n", p->gs.shift);
            iput(p, "else CMPC2XSTR(thread,_ARG%d,", i);
            symchar(ctx, a, 0);
            put(p, ",(symptr)0x%p,1);\n", (void *)a);
            textout(ctx, p, a);
            continue;
        }
        if (character(D)) {
            iput(p, "CMPC2XSTR(thread,_ARG%d,", i);
            symchar(ctx, a, 0);
            put(p, ",(symptr)0x%p,1);\n", (void *)a);
            textout(ctx, p, a);
        } else {
            back(ctx, p, a, i, D, mapped(map, D));
        }
    }
    // The result.
    if (hasres && !islit(res)) {
        if (resnumptr) {
            iput(p, "if (_ARG0 == 0) ");
            sym(ctx, res, 0);
            puts(p, " = QKMACMISSING; else {\n");
            p->line.indent += 3;
            iput(p, "%s _ARG0V = *_ARG0;\n", ctype(ctx, *rd).c_str());
            back(ctx, p, res, 0, *rd, mapped(map, *rd), "V");
            p->line.indent -= 3;
            iput(p, "}\n");
        } else if (character(*rd)) {
            iput(p, resptr2 ? "if (_ARG0==0||*_ARG0==0)\n" : "if (_ARG0==0)\n");
            iput(p, "   MOVENC(ctx->gcmp,thread,QKMACMISSING,");
            symchar(ctx, res, 0);
            put(p, ",(opptr)0x%p,(stptr)0x%p,", (void *)op, (void *)st);
            if (p->gs.voffset) puts(p, "voffset);\n");
            else put(p, "%d);\n", p->gs.shift);
            iput(p, resptr2 ? "else CMPC2XSTR(thread,*_ARG0," : "else CMPC2XSTR(thread,_ARG0,");
            symchar(ctx, res, 0);
            put(p, ",(symptr)0x%p,1);\n", (void *)res);
        } else {
            back(ctx, p, res, 0, *rd, mapped(map, *rd));
        }
    }
    p->line.indent -= 3;
    iput(p, "}\n");
    p->line.indent -= 3;
    iput(p, "}\n");
    if (!nosignals) {
        // A signal inside the function (a bad pointer, an integer division
        // by zero) came back to the saved context: the statement's run error,
        // naming the function, with its result missing.
        iput(p, "else {\n");
        p->line.indent += 3;
        iput(p, "struct STACK_TRACE st2;\n");
        iput(p, "thread->incodestream = prev_incodestream;\n");
        iput(p, "st2.func = (ptr) 0x%p; st2.funcname = (ptr) 0x%p; st2.prev = &stack_trace; st2.recovery_code = "
                "stack_trace.recovery_code; st2.stack_pdv = stack_trace.stack_pdv; st2.stnum = stack_trace.stnum; "
                "thread->stack_trace = &st2;\n",
             (void *)f, (void *)f->name);
        if (hasres && !islit(res)) {
            if (res->type == 'c') {
                iput(p, "MOVENC(ctx->gcmp,thread,QKMACMISSING,");
                symchar(ctx, res, 0);
                put(p, ",(opptr)0x%p,(stptr)0x%p,", (void *)op, (void *)st);
                if (p->gs.voffset) puts(p, "voffset);\n");
                else put(p, "%d);\n", p->gs.shift);
            } else {
                cmpqkg_gindent(p);
                sym(ctx, res, 0);
                puts(p, " = QKMACMISSING;\n");
            }
        }
        cmpqkg_gerror(ctx, QKCMP_RTERR_EXTERNCFUNC, 0, op, CMPQKG_RSLTS_NONE, 0);
        p->line.indent -= 3;
        iput(p, "}\n");
    }
    iput(p, "thread->stack_trace = &stack_trace;\n");
    iput(p, "thread->incodestream = prev_incodestream;\n");
    flush(p);
}
