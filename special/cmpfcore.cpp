// The machinery INVCDF, LIMMOMENT and SOLVE share (special/cmpfcore.h):
// finding and checking the user function, the per-thread work records and
// point cells, reading the options array and evaluating the function.
#include "special/cmpfcore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "runtime/cmphostcall.h"

extern "C" {
// Weak references: the code links without these routines, and their addresses are then null.
// cmpfcore_record, cmpfcore_value and cmpfcore_options test them, so a missing routine yields no
// record, a missing value or no options.
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
CMPMAT *cmp_pdvmtrx(CMPSYM *sym, CMPTHREAD *t, int lag) __attribute__((weak));
}

#define QKCMP_FUNC_FEWARGS   0x80FFC8B0u
#define QKCMP_FUNC_MAXARGS   0x80FFC8B1u
#define QKCMP_FUNCARG_ERR    0x80FFC8CFu
#define QKCMP_CDF_RETNUM     0x80FFC952u
#define QKCMP_INST_NUMVAR    0x80FFC965u
#define QKCMP_INST_CHARVAR   0x80FFC966u
#define QKCMP_INST_ARRAY     0x80FFC967u
#define QKCMP_INST_NOMEM     0x80FFC968u
#define QKCMP_INST_EXTERN    0x80FFC96Au
#define QKCMP_INST_LITCHAR   0x80FFC964u
#define QKCMP_INST_TOOMANYARGS 0x80FFC974u

namespace {

// The text an omitted argument's literal is made under: no source token
// has it, so a written "." never finds it.
constexpr char kOmittedText[] = " ";

// A request for 0 bytes becomes 1, so a null result can be read as failure. The zero fill is
// relied on: lean and found in a new CMPFCORE must start at 0 for cmpfcore_eval.
void *alloc(CMPSTATE *cs, size_t n) { return cmpalloc(cs, cs->pgmpool, n ? n : 1, QK_ZEROFILL, CMPMU_PROGRAM); }

CMPSTATE *programstate(GCMP *ctx) { return ctx->outer && ctx->outer != ctx->cs ? ctx->outer : ctx->cs; }

int nthreadsof(const GCMP *ctx) { return ctx && ctx->nthreads > 0 ? ctx->nthreads : 1; }

// Parameters count from 1, like the slots of a call. A position outside the list gives null, which
// callers must expect when a function takes variable arguments.
CMPSYM *param(const CMPFUNC *f, int i) {
    return i >= 1 && i <= f->params.count ? static_cast<CMPSYM *>(f->params.items[i - 1]) : nullptr;
}

bool isarray(const CMPSYM *s) { return s && (s->kind == 'a' || s->kind == 'm'); }

// The function's checks against its call (the call operation's arguments).
bool fits(const CMPFCORE &r, const CMPFCORESPEC &spec, const CMPFCORESINK &sink) {
    // Runs at setup if the function has a body by then, otherwise at each thread's first call
    // through cmpfcore_firstrun. The sink decides which journal gets the message. The first
    // mismatch ends the checks.
    const CMPFUNC *f = r.f;
    const int m = r.call->nargs;
    const int count = static_cast<int>(f->params.count);
    if (f->flags2 & CMPFN_F2_EXTERNC) {
        cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_EXTERN, f->namelen, f->name, spec.routine);
        return false;
    }
    // Functions with variable arguments are exempt from the count test, which is why the loops
    // below also guard against positions beyond m.
    if (!(f->flags2 & CMPFN_F2_VARARGS) && count != m) {
        cmpfcore_report(sink, QK_LVL_ERROR, count > m ? QKCMP_FUNC_FEWARGS : QKCMP_FUNC_MAXARGS, f->name, count,
                        f->name);
        return false;
    }
    if (!spec.solve) {
        if (!f->result || (f->flags1 & CMPFN_F1_NORETURN) || f->result->type == 'c' || f->result->type == 'o') {
            cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_CDF_RETNUM, f->namelen, f->name);
            return false;
        }
        // Without solve, the function must take numeric scalars throughout. Position 1 is the
        // point, made numeric by cmpfcore_setup, so arguments are tested from position 2 on.
        for (int i = 1; i <= count; i++) {
            const CMPSYM *p = param(f, i);
            if (p && (p->type == 'c' || isarray(p))) {
                cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_FUNCARG_ERR, i, f->namelen, f->name, int64_t{7}, "numeric type",
                                int64_t{9}, "character type");
                return false;
            }
            const CMPSYM *a = i <= m ? r.call->slot[i] : nullptr;
            if (i >= 2 && a && a->type != 'n') {
                // Translates the function's argument position into the routine's own. With
                // firstarg 3, the function's argument 2 was written as the routine's argument 3,
                // and 2 + 3 - 2 = 3.
                cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_NUMVAR, i + spec.firstarg - 2, spec.routine);
                return false;
            }
        }
        return true;
    }
    // With solve, arrays and character arguments are allowed as long as they agree with the
    // parameter. Only the positions that both the call and the parameter list have are compared.
    for (int j = 1; j <= count && j <= m; j++) {
        const CMPSYM *p = param(f, j);
        const CMPSYM *a = r.call->slot[j];
        if (!p || !a) continue;
        QKStatus code = 0;
        if (a->type == 'c' && p->type != 'c') code = QKCMP_INST_NUMVAR;
        else if (a->type != 'c' && p->type == 'c') code = QKCMP_INST_CHARVAR;
        else if (a->kind == 'm' && !isarray(p)) code = QKCMP_INST_ARRAY;
        if (code) {
            cmpfcore_report(sink, QK_LVL_ERROR, code, j, f->name);
            return false;
        }
    }
    return true;
}

}  // namespace

double cmpfcore_missing() { return cmp_missing(); }

// Asking for the journal at error level also counts an error on the thread, so it should be
// fetched once for each message.
QKJournal *cmpfcore_journal(const CMPFCORESINK &s, int level) {
    if (s.t) {
        if (level >= QK_LVL_ERROR)
            if (CMPEXECRT *e = s.t->m ? cmprt_exec(s.t) : nullptr) e->nerrors++;
        return reinterpret_cast<QKJournal *>(s.t->jrnlog);
    }
    return s.ctx ? s.ctx->errjnl : nullptr;
}

CMPSYM *cmpfcore_omitted(GCMP *ctx) {
    if (!ctx || !ctx->cs) return nullptr;
    // Callers recognise an omitted argument by comparing pointers, so this depends on cmplit
    // returning the same symbol whenever it is given this text.
    return cmplit(kOmittedText, 1, ctx, cmp_missing());
}

int cmpfcore_checkargs(CMPOP *op, GCMP *ctx, const CMPFCORESPEC &spec) {
    const CMPFCORESINK sink{ctx, nullptr};
    if (op->nargs < spec.firstarg) {
        cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_FUNC_FEWARGS, spec.routine, spec.firstarg, spec.routine);
        return 1;
    }
    if (!op->slot[1] || op->slot[1]->kind != 'l') {
        cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_LITCHAR, 1, spec.routine);
        return 1;
    }
    if (op->slot[2]) op->slot[2]->flag1 |= SYM_F1_REF;
    CMPSYM *omitted = cmpfcore_omitted(ctx);
    for (int i = 3; i <= op->nargs; i++) {
        CMPSYM *a = op->slot[i];
        // Tested ahead of the type so that a skipped argument gets its own message.
        if (a && a == omitted) {
            cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_TOOMANYARGS, spec.routine);
            return 1;
        }
        if (!a || a->type != 'n') {
            cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_NUMVAR, i, spec.routine);
            return 1;
        }
    }
    return 0;
}

// Builds what the run needs and returns 0, or reports the problem and returns 1. pointpos is used
// only with solve: it is the position of the omitted argument, counted from firstarg.
int cmpfcore_setup(CMPSTMT *st, CMPOP *op, GCMP *ctx, const CMPFCORESPEC &spec, int pointpos) {
    CMPSTATE *cs = programstate(ctx);
    const CMPFCORESINK sink{ctx, nullptr};
    // The function's name: the literal's text without trailing blanks.
    CMPSYM *lit = op->slot[1];
    const auto *x = lit && lit->kind == 'l' && lit->type == 'c' ? static_cast<const X_STRING *>(lit->value) : nullptr;
    if (!x || !x->data) {
        cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_LITCHAR, 1, spec.routine);
        return 1;
    }
    int64_t len = x->curlen;
    while (len > 0 && x->data[len - 1] == ' ') len--;
    // A name that is empty or all blanks is not looked up at all and ends in the same message as
    // an unknown function.
    auto *f = len > 0 ? static_cast<CMPFUNC *>(cmpfuns(x->data, len, ctx)) : nullptr;
    // Installed routines are refused along with nameless entries; the function has to be one the
    // user wrote.
    if (f && (!f->name || (f->flags2 & CMPFN_F2_INSTALLED))) f = nullptr;
    if (!f) {
        cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_PARSE_FUNCNOTFOUND, len, x->data);
        return 1;
    }
    // A function without a body yet cannot be checked against its call here, so the check is put
    // off until the first run.
    const bool checknow = f->body != nullptr;
    f->flags1 |= CMPFN_F1_REFERENCED;
    // The function's arguments: the point and the routine's parameters, or
    // SOLVE's own arguments with the point in the omitted position.
    const int m = op->nargs - spec.firstarg + 1 + (spec.solve ? 0 : 1);
    const int nth = nthreadsof(ctx);
    auto *recs = static_cast<CMPFCORE *>(alloc(cs, sizeof(CMPFCORE) * static_cast<size_t>(nth)));
    CMPSYM *point = cmpsym(cs);
    auto *cells = static_cast<double *>(alloc(cs, sizeof(double) * static_cast<size_t>(nth)));
    const size_t namelen = std::strlen(spec.pointname);
    auto *name = static_cast<char *>(alloc(cs, namelen + 1));
    if (!recs || !point || !cells || !name) {
        cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_NOMEM, spec.routine);
        return 1;
    }
    std::memcpy(name, spec.pointname, namelen);
    point->name = name;
    point->namelen = static_cast<uint16_t>(namelen);
    point->kind = 'v';
    point->type = 'n';
    point->subtype = 1;
    point->sclass = 'a';
    point->size = 8;
    point->dep = CMP_NODEP;
    point->pdv = 0;
    point->offset = 0;
    // The point is a made-up numeric variable whose storage is one double per thread.
    // cmpfcore_eval writes through r.cell while the function reads through this symbol, so both
    // must lead to the same double.
    point->value = cells;
    for (int t = 0; t < nth; t++) {
        CMPFCORE &r = recs[t];
        r.f = f;
        r.st = st;
        r.point = point;
        r.cell = &cells[t];
        // 1 means still to be checked, 0 passed and -1 failed. The state is kept per thread, so
        // threads need not share it.
        r.check = checknow ? 0 : 1;
        r.last = 0.001;
        // One slot more than the arguments, since slot 0 holds the result.
        r.call = cmpop(m + 1, cs);
        if (!r.call) {
            cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_NOMEM, spec.routine);
            return 1;
        }
        r.call->nargs = static_cast<uint16_t>(m);
        // A user function is coded as its negated id, the same convention cmp_userfunc_placeholder
        // undoes.
        r.call->code = static_cast<int16_t>(-f->id);
        r.call->slot[0] = f->result;
        if (spec.solve) {
            // With firstarg 3, five arguments and pointpos 2, the call gets the routine's argument
            // 3, the point and argument 5. The omitted argument 4 is the one replaced.
            for (int j = 1; j <= m; j++) r.call->slot[j] = j == pointpos ? point : op->slot[spec.firstarg + j - 1];
        } else {
            // The point comes first and the routine's parameters follow. With firstarg 3 and four
            // arguments, m is 3 and the call gets the point, argument 3 and argument 4.
            r.call->slot[1] = point;
            for (int j = 2; j <= m; j++) r.call->slot[j] = op->slot[spec.firstarg + j - 2];
        }
    }
    // One record is enough, because the calls of all threads have the same function and arguments.
    // The check needs the finished call, so it cannot come earlier.
    if (checknow && !fits(recs[0], spec, sink)) return 1;
    // The argument entries follow the block's header directly. The size is kept in the record
    // because cmpfcore_eval clears exactly this many bytes each time.
    const int64_t blocksize = static_cast<int64_t>(offsetof(FNCPAR, par) + sizeof(FNCARG) * static_cast<size_t>(m + 5));
    for (int t = 0; t < nth; t++) {
        CMPFCORE &r = recs[t];
        r.block = static_cast<FNCPAR *>(alloc(cs, static_cast<size_t>(blocksize)));
        r.nums = static_cast<double *>(alloc(cs, sizeof(double) * static_cast<size_t>(m)));
        r.from = static_cast<double **>(alloc(cs, sizeof(double *) * static_cast<size_t>(m)));
        if (!r.block || !r.nums || !r.from) {
            cmpfcore_report(sink, QK_LVL_ERROR, QKCMP_INST_NOMEM, spec.routine);
            return 1;
        }
        r.blocksize = blocksize;
    }
    // Stored last, after every allocation has succeeded, in the slot where cmpfcore_record looks
    // for it.
    op->slot[op->nargs + 1] = reinterpret_cast<CMPSYM *>(recs);
    return 0;
}

int cmpfcore_init(CMPSTMT *st, CMPOP *op, GCMP *ctx, const CMPFCORESPEC &spec) {
    if (!op || !ctx || !ctx->cs) return 1;
    if (cmpfcore_checkargs(op, ctx, spec)) return 1;
    return cmpfcore_setup(st, op, ctx, spec, 1);
}

bool cmpfcore_begin(CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset, const CMPFCORESPEC &spec, int firstparam,
                    CMPFCORECALL &c) {
    c.r = cmpfcore_record(op, ctx, t);
    if (!c.r) return false;
    c.res = op->slot[0] ? reinterpret_cast<double *>(cmp_pdvaddr(op->slot[0], t, voffset)) : nullptr;
    c.scratch = 0;
    // Status first points to a scratch cell, so it can be written whether or not the caller
    // supplied an options array with room for it.
    c.status = &c.scratch;
    // A function that has already failed its checks gives a missing result without a second
    // message.
    if (c.r->check == -1) return c.answer(cmp_missing(), 0), false;
    cmpfcore_options(op, t, voffset, 4, c.o);
    if (c.o.status) c.status = c.o.status;
    *c.status = 0;
    // A missing parameter gives a missing result with status 2, and the function is not evaluated.
    for (int i = firstparam; i <= op->nargs; i++)
        if (std::isnan(cmpfcore_value(op->slot[i], t, voffset))) return c.answer(cmp_missing(), 2), false;
    // Must come before any evaluation: it sets the thread and offset that cmpfcore_eval uses and
    // discards addresses found in the previous call.
    cmpfcore_start(c.r, t, voffset);
    if (!cmpfcore_firstrun(c.r, op, ctx, t, spec)) return c.answer(cmp_missing(), 0), false;
    return true;
}

CMPFCORE *cmpfcore_record(CMPOP *op, GCMP *ctx, CMPTHREAD *t) {
    if (!op || !t || !cmp_pdvaddr || t->threadn < 0 || t->threadn >= nthreadsof(ctx)) return nullptr;
    auto *recs = reinterpret_cast<CMPFCORE *>(op->slot[op->nargs + 1]);
    return recs ? &recs[t->threadn] : nullptr;
}

bool cmpfcore_firstrun(CMPFCORE *r, CMPOP *, GCMP *ctx, CMPTHREAD *t, const CMPFCORESPEC &spec) {
    // The outcome is stored, so each thread checks the function at most once and reports a failure
    // once.
    if (r->check == 1) r->check = fits(*r, spec, CMPFCORESINK{ctx, t}) ? 0 : -1;
    return r->check == 0;
}

void cmpfcore_options(CMPOP *op, CMPTHREAD *t, int voffset, int statusat, CMPFCOREOPTS &o) {
    o.n = 0;
    o.status = nullptr;
    // Options the caller did not supply stay missing. An argument that is not an array leaves all
    // of them missing and o.n at 0.
    for (double &v : o.v) v = cmp_missing();
    CMPSYM *s = op->nargs >= 2 ? op->slot[2] : nullptr;
    if (!s) return;
    if (s->kind == 'm') {
        CMPMAT *m = cmp_pdvmtrx ? cmp_pdvmtrx(s, t, 0) : nullptr;
        if (!m || !m->a) return;
        o.n = static_cast<int64_t>(m->n);
        // o.n is the full element count, but only the first five values are read.
        for (int64_t i = 0; i < o.n && i < 5; i++) o.v[i] = m->a[i];
        // Points into the caller's own array, so the status written there is visible after the
        // call. With statusat 4, an array of three elements gets none.
        if (o.n >= statusat) o.status = &m->a[statusat - 1];
    } else if (s->kind == 'a') {
        auto *arr = static_cast<CMPARRAY *>(s->value);
        if (!arr || !arr->symlist) return;
        o.n = static_cast<int64_t>(arr->n);
        for (int64_t i = 0; i < o.n && i < 5; i++) {
            auto *e = reinterpret_cast<double *>(cmp_pdvaddr(arr->symlist[i], t, voffset));
            // An element without an address is skipped and its option stays missing.
            if (!e) continue;
            o.v[i] = *e;
            if (i == statusat - 1) o.status = e;
        }
    }
}

double cmpfcore_value(CMPSYM *s, CMPTHREAD *t, int voffset) {
    const char *a = s && cmp_pdvaddr ? cmp_pdvaddr(s, t, voffset) : nullptr;
    return a ? *reinterpret_cast<const double *>(a) : cmp_missing();
}

void cmpfcore_start(CMPFCORE *r, CMPTHREAD *t, int voffset) {
    r->t = t;
    r->voffset = voffset;
    // Addresses are good for one call of the routine only, so the next evaluation must look them
    // up again.
    r->found = 0;
}

// A routine evaluates the function many times per call: a call of numeric
// scalars finds its arguments' addresses at its first evaluation and reads
// them there until the call ends.  They cannot move meanwhile: the
// caller's frame and the lag rings stay as they are, and structure members
// (whose address routine copies values) and arrays take the general path.
double cmpfcore_eval(CMPFCORE *r, double x) {
    *r->cell = x;
    r->evals++;
    // The block is reused for each evaluation, so whatever the last one left in it has to be
    // cleared.
    std::memset(r->block, 0, static_cast<size_t>(r->blocksize));
    // Decided once per record and kept: 0 is undecided, 1 takes the short path and -1 the general
    // one.
    if (r->lean == 0) r->lean = cmpqkg_leanfits(r->call, r->f) ? 1 : -1;
    if (r->lean < 0)
        return cmpqkg_qorfuncn(r->t, r->st, r->call, r->f, 0, r->voffset, r->block, r->nums, nullptr, r->ders);
    if (!r->found) {
        // The smaller of the two counts is at most the m that from was allocated for, so the loop
        // stays inside it.
        const int n = static_cast<int>(std::min<int64_t>(r->f->params.count, r->call->nargs));
        for (int i = 1; i <= n; i++) {
            CMPSYM *a = r->call->slot[i];
            // The point's address is found this way too. It stays the same between evaluations
            // while the value stored there changes.
            r->from[i - 1] = a ? reinterpret_cast<double *>(cmp_pdvaddr(a, r->t, r->voffset)) : nullptr;
        }
        r->found = 1;
    }
    return cmpqkg_leancall(r->t, r->call, r->f, 0, r->block, r->nums, r->from, r->ders);
}

// The parser appends this symbol for an omitted argument of a call whose
// innermost open operation calls the installed function with that code.
extern "C" CMPSYM *cmp_userfunc_placeholder(GCMP *ctx, int code) {
    // User function calls carry negative codes, so zero and positive codes belong to other
    // operations and get no placeholder.
    if (code >= 0 || !ctx) return nullptr;
    CMPFUNC *f = cmpfun_byid(ctx, -code);
    if (!f || !(f->flags2 & CMPFN_F2_INSTALLED) || !f->name) return nullptr;
    // Only these three installed routines accept an omitted argument. Case is ignored, and the
    // length test keeps longer names with the same beginning out.
    for (const char *n : {"SOLVE", "INVCDF", "LIMMOMENT"})
        if (f->namelen == static_cast<int64_t>(std::strlen(n)) && strncasecmp(f->name, n, f->namelen) == 0)
            return cmpfcore_omitted(ctx);
    return nullptr;
}

int cmpfcore_install(GCMP *ctx, const char *name, QKCMP_INSTSETUP setup, QKCMP_INSTRUN run, int nparams) {
    QKCMP_INSTARG args[4]{};
    // args has room for the function name, the options and two parameters, so other counts are
    // refused.
    if (nparams < 1 || nparams > 2) return 1;
    args[0].ctype = QKCMP_CT_CHAR;
    args[1].ctype = QKCMP_CT_DOUBLE;
    args[1].flags = QKCMP_IA_POINTER | QKCMP_IA_VECTOR;
    args[1].flags2 = QKCMP_IA2_OUT;
    for (int i = 0; i < nparams; i++) args[2 + i].ctype = QKCMP_CT_DOUBLE;
    QKCMP_INSTREC rec{};
    rec.name = name;
    rec.setup = setup;
    rec.run = run;
    rec.nargs = 2 + nparams;
    rec.args = args;
    rec.result.ctype = QKCMP_CT_DOUBLE;
    rec.flags[1] = QKCMP_IF1_VARARGS;
    return qkcmpinst(&rec, ctx);
}
