// What generated code may call outside itself: the internal run-time
// routines of the library (one fixed table, written and bound into every
// unit), the host-library functions a program's operations use (declared
// per program), and external C functions of prototype packages.
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <string>
#include <csetjmp>
#include <cstring>
#include <ctime>

#include "base/client/qkclient.h"
#include "base/cmpops.h"
#include "base/cmppacked.h"
#include "codegen/cmpgen.h"
#include "codegen/cmplazy.h"
#include "codegen/cmpoplists.h"
#include "front/qkcmpobj.h"
#include "profile/cmpprof.h"
#include "qkefnc.h"
#include "qknls.h"
#include "random/zrng.h"
#include "runtime/cmpoutput.h"

// The run-time library's routines, referenced weakly: a routine that is not
// linked into this build is left unbound, and a program that calls it fails
// to compile with the compile service's "undefined symbol" text.
extern "C" {
#define CMPRT_ROUTINE(fn) void fn(void) __attribute__((weak));
CMPRT_ROUTINE(cmppdv_carray) CMPRT_ROUTINE(cmppdv_dim) CMPRT_ROUTINE(cmp_pdvaddr) CMPRT_ROUTINE(cmppdv_sync)
CMPRT_ROUTINE(cmpqkxs) CMPRT_ROUTINE(cmpqkg_err) CMPRT_ROUTINE(cmpqkg_errsite) CMPRT_ROUTINE(cmpqkg_instferr) CMPRT_ROUTINE(cmpqkg_exp)
CMPRT_ROUTINE(cmpqkg_inchar) CMPRT_ROUTINE(cmpqkg_innum) CMPRT_ROUTINE(cmpqkg_log) CMPRT_ROUTINE(cmpqkg_minmax)
CMPRT_ROUTINE(cmpqkg_cminmax) CMPRT_ROUTINE(cmpqkg_pow) CMPRT_ROUTINE(cmpqkg_putf) CMPRT_ROUTINE(cmpqkg_setop)
CMPRT_ROUTINE(cmpqkg_sqrt) CMPRT_ROUTINE(cmppdv_sub) CMPRT_ROUTINE(cmppdv_subl) CMPRT_ROUTINE(cmppdv_mati)
CMPRT_ROUTINE(cmppdv_mats) CMPRT_ROUTINE(cmpqkg_ncomp) CMPRT_ROUTINE(cmpqkg_substr) CMPRT_ROUTINE(cmpqkg_trace)
CMPRT_ROUTINE(cmpqkg_ftrace) CMPRT_ROUTINE(cmpqkg_compchar) CMPRT_ROUTINE(cmpqkg_concat) CMPRT_ROUTINE(cmpqkg_put)
CMPRT_ROUTINE(cmpqkg_zmovecc) CMPRT_ROUTINE(cmpqkg_zmovenc) CMPRT_ROUTINE(cmpqkg_zmovecn)
CMPRT_ROUTINE(cmpqkg_debug) CMPRT_ROUTINE(cmpqkg_debug_end) CMPRT_ROUTINE(cmpqkg_debug_stackpushf)
CMPRT_ROUTINE(cmpqkg_debug_stackpushl) CMPRT_ROUTINE(cmpqkg_debug_stackpopf) CMPRT_ROUTINE(cmpqkg_debug_stackpopl)
CMPRT_ROUTINE(cmpqkg_debug_var_changed) CMPRT_ROUTINE(cmpqkg_debug_method) CMPRT_ROUTINE(cmppdv_c2xstr) CMPRT_ROUTINE(cmppdv_xstrcpy)
CMPRT_ROUTINE(cmppdv_xstralloc) CMPRT_ROUTINE(cmppdv_xstrrel) CMPRT_ROUTINE(cmpqkg_dins) CMPRT_ROUTINE(cmpqkg_dfind)
CMPRT_ROUTINE(cmpqkg_dins1) CMPRT_ROUTINE(cmpqkg_dfind1)
CMPRT_ROUTINE(cmpqkg_setmatinitc) CMPRT_ROUTINE(cmpqkg_qorfunct)
CMPRT_ROUTINE(cmpqkg_zmcc_wc) CMPRT_ROUTINE(cmpqkg_substr_wc) CMPRT_ROUTINE(cmpqkg_concat_wc)
#undef CMPRT_ROUTINE
// The statement filter of the program's debugger session (base/cmpstate.h).
CMPDBGFILTER *cmpdbg_filter(GCMP *ctx) __attribute__((weak));
}

namespace {

typedef void (*RoutineFn)(void);

enum : uint8_t { kAlways = 0, kDebugger = 1, kProfile = 2 };

struct Routine {
    const char *name;
    const char *proto;
    RoutineFn fn;
    uint8_t when;
    // The variant that counts characters, bound in its place when the
    // session encoding has characters of more than one byte.
    RoutineFn multibyte = nullptr;
};

typedef double *(*CarrayFn)(CMPTHREAD *, CMPSTMT *, CMPOP *, int, double *, CMPSYM *, int);
typedef void (*ErrFn)(CMPTHREAD *, QKStatus, int, CMPSTMT *, CMPOP *, int, int);

constexpr QKStatus kRtNoMemory = 0x80FFC808u; // There is not enough memory available to execute the function ...

// CMPCARRAY as generated code calls it: the library's routine answers null
// without a report when the pointer table of a character matrix cannot be
// allocated; the failure is reported here, against the statement, so that
// the run shows why the external call got no array.
double *carray(CMPTHREAD *t, CMPSTMT *st, CMPOP *op, int lag, double *data, CMPSYM *sym, int direction) {
    auto fn = reinterpret_cast<CarrayFn>(cmppdv_carray);
    double *r = fn ? fn(t, st, op, lag, data, sym, direction) : nullptr;
    if (!r && t && sym && direction == 1 && sym->kind == 'm' && sym->type == 'c' && cmpqkg_err)
        reinterpret_cast<ErrFn>(cmpqkg_err)(t, kRtNoMemory, 0, st, op, 0, 0);
    return r;
}

RoutineFn clockget() { return reinterpret_cast<RoutineFn>(&clockgettime); }
RoutineFn clockdif() { return reinterpret_cast<RoutineFn>(&clockdiff); }

// The internal routine table, in its fixed order.
const Routine kRoutines[] = {
    {"CMPCARRAY", "double * CMPCARRAY(cmpthrdptr,stptr,opptr,int,double*,symptr,int);",
     reinterpret_cast<RoutineFn>(&carray), kAlways},
    {"CMPDIM", "double CMPDIM(cmpthrdptr,stptr,opptr);", cmppdv_dim, kAlways},
    {"CMPADDR", "char*  CMPADDR(symptr,cmpthrdptr,int);", cmp_pdvaddr, kAlways},
    {"CMPSTRUCTSYNC", "char*  CMPSTRUCTSYNC(symptr,cmpthrdptr,double*,int);", cmppdv_sync, kAlways},
    {"CMPDO", "int    CMPDO(stptr,cmpthrdptr,int);", cmpqkxs, kAlways},
    {"CMPUSEREXIT", "int    CMPUSEREXIT(stptr,cmpthrdptr,int);", cmpqkxs, kAlways},
    {"CMPERR", "void   CMPERR(cmpthrdptr,QKStatus,int,stptr,opptr,int,int);", cmpqkg_err, kAlways},
    {"CMPFUNCERR", "void   CMPFUNCERR(funcptr,stptr,opptr,gcmpptr,cmpthrdptr,int);", cmpqkg_instferr, kAlways},
    {"CMPEXP", "int    CMPEXP(double,double *);", cmpqkg_exp, kAlways},
    {"CMPIN", "int    CMPIN(gcmpptr,cmpthrdptr,opptr,int);", cmpqkg_inchar, kAlways},
    {"CMPNIN", "int    CMPNIN(gcmpptr,cmpthrdptr,opptr,int);", cmpqkg_innum, kAlways},
    {"CMPLOG", "double CMPLOG(cmpthrdptr,double,opptr,stptr,int);", cmpqkg_log, kAlways},
    {"CMPMAX", "double CMPMAX(double,double,opptr);", cmpqkg_minmax, kAlways},
    {"CMPMAXC", "void   CMPMAXC(gcmpptr,cmpthrdptr,xstrptr,xstrptr,xstrptr,opptr);", cmpqkg_cminmax, kAlways},
    {"CMPMIN", "double CMPMIN(double,double,opptr);", cmpqkg_minmax, kAlways},
    {"CMPMINC", "void   CMPMINC(gcmpptr,cmpthrdptr,xstrptr,xstrptr,xstrptr,opptr);", cmpqkg_cminmax, kAlways},
    {"CMPPOW", "double CMPPOW(cmpthrdptr,double,double,opptr,stptr,int);", cmpqkg_pow, kAlways},
    {"CMPPUTF", "void   CMPPUTF(cmpthrdptr,double,xstrptr,xstrptr,opptr,stptr);", cmpqkg_putf, kAlways},
    {"CMPSETOP", "void   CMPSETOP(cmpthrdptr,opptr);", cmpqkg_setop, kAlways},
    {"CMPSQRT", "int    CMPSQRT(double,double *);", cmpqkg_sqrt, kAlways},
    {"CMPSUB", "double* CMPSUB(cmpthrdptr,symptr,int,unsigned long);", cmppdv_sub, kAlways},
    {"CMPSUBL", "int    CMPSUBL(cmpthrdptr,stptr,opptr,symptr,unsigned long);", cmppdv_subl, kAlways},
    {"CMPMATI", "unsigned long CMPMATI(cmpthrdptr,symptr,stptr,opptr);", cmppdv_mati, kAlways},
    {"CMPMATS", "unsigned long CMPMATS(cmpthrdptr,symptr,stptr,opptr);", cmppdv_mats, kAlways},
    {"CMPNCOMP", "int    CMPNCOMP(double,double,opptr);", cmpqkg_ncomp, kAlways},
    {"CMPSUBSTR", "double CMPSUBSTR(gcmpptr,cmpthrdptr,void*,xstrptr,\n                 double,double,opptr,stptr);",
     cmpqkg_substr, kAlways, cmpqkg_substr_wc},
    {"CMPTRACE", "int    CMPTRACE(cmpctxptr,int,stptr,opptr,int);", cmpqkg_trace, kAlways},
    {"CMPFTRACE", "int    CMPFTRACE(cmpctxptr,int,char*,int);", cmpqkg_ftrace, kAlways},
    {"CMPCCOMP", "int    CMPCCOMP(xstrptr,xstrptr,gcmpptr,opptr);", cmpqkg_compchar, kAlways},
    {"CONCAT", "double CONCAT(gcmpptr,cmpthrdptr,void*,xstrptr,xstrptr,opptr,stptr);", cmpqkg_concat, kAlways, cmpqkg_concat_wc},
    {"CMPPUT", "void   CMPPUT(cmpthrdptr,int,opptr,stptr);", cmpqkg_put, kAlways},
    {"MOVECC", "void   MOVECC(gcmpptr,cmpthrdptr,xstrptr,xstrptr,opptr);", cmpqkg_zmovecc, kAlways, cmpqkg_zmcc_wc},
    {"MOVENC", "void   MOVENC(gcmpptr,cmpthrdptr,double,void*,opptr,stptr,int);", cmpqkg_zmovenc, kAlways},
    {"MOVECN", "double MOVECN(gcmpptr,cmpthrdptr,xstrptr,opptr,stptr,int);", cmpqkg_zmovecn, kAlways},
    {"CMPDEBUG", "void   CMPDEBUG(cmpthrdptr,stptr,ptr);", cmpqkg_debug, kDebugger},
    {"CMPDEBUG_END", "void   CMPDEBUG_END(cmpthrdptr);", cmpqkg_debug_end, kDebugger},
    {"CMPDEBUG_STACKPUSHF", "void   CMPDEBUG_STACKPUSHF(cmpthrdptr, int);", cmpqkg_debug_stackpushf, kDebugger},
    {"CMPDEBUG_STACKPUSHL", "void   CMPDEBUG_STACKPUSHL(cmpthrdptr, int);", cmpqkg_debug_stackpushl, kDebugger},
    {"CMPDEBUG_STACKPOPF", "void   CMPDEBUG_STACKPOPF(cmpthrdptr);", cmpqkg_debug_stackpopf, kDebugger},
    {"CMPDEBUG_STACKPOPL", "void   CMPDEBUG_STACKPOPL(cmpthrdptr);", cmpqkg_debug_stackpopl, kDebugger},
    {"CMPDEBUG_VAR_CHANGED", "void   CMPDEBUG_VAR_CHANGED(symptr);", cmpqkg_debug_var_changed, kDebugger},
    {"CMPC2XSTR", "void   CMPC2XSTR(cmpthrdptr,char*,xstrptr,symptr,int);", cmppdv_c2xstr, kAlways},
    {"CMPXSTRCPY", "void   CMPXSTRCPY(cmpthrdptr,xstrptr,xstrptr,symptr);", cmppdv_xstrcpy, kAlways},
    {"CMPXSTRALLOC", "void   CMPXSTRALLOC(cmpthrdptr,xstrptr,xstrptr,char*,symptr);", cmppdv_xstralloc, kAlways},
    {"CMPXSTRREL", "void   CMPXSTRREL(cmpthrdptr,xstrptr,char*,int,symptr);", cmppdv_xstrrel, kAlways},
    {"CMPDINS", "int    CMPDINS(cmpthrdptr,opptr);", cmpqkg_dins, kAlways},
    {"CMPDFIND", "int    CMPDFIND(cmpthrdptr,opptr);", cmpqkg_dfind, kAlways},
    {"CMPMATINITC", "void   CMPMATINITC(symptr,matrixptr);", cmpqkg_setmatinitc, kAlways},
    {"CMPGETCLOCK", "void   CMPGETCLOCK(CMPCLOCKTIME *);", nullptr, kProfile},
    {"CMPGETTIME", "double CMPGETTIME(CMPCLOCKTIME *,CMPCLOCKTIME *);", nullptr, kProfile},
    {"CMPPROF", "struct CMPRUNTIME ** CMPPROF(cmpthrdptr,int,CMPCLOCKTIME *);", reinterpret_cast<RoutineFn>(&cmpqkg_prof), kProfile},
    {"CMPPROFSF", "struct CMPRUNTIME * CMPPROFSF(cmpthrdptr,short,CMPCLOCKTIME *);", reinterpret_cast<RoutineFn>(&cmpqkg_qorfuncprof), kProfile},
    {"CMPSAVEMETHOD", "struct CMPRUNTIME ** CMPSAVEMETHOD(cmpthrdptr,int);", reinterpret_cast<RoutineFn>(&cmpqkg_profsavemethod), kProfile},
    {"ZISUB", "long   ZISUB(int,int);", reinterpret_cast<RoutineFn>(&zisub), kAlways},
    // A method run by a RUNMETHOD statement gets a frame of its own.
    {"CMPDEBUG_METHOD", "void   CMPDEBUG_METHOD(cmpthrdptr, ptr);", cmpqkg_debug_method, kDebugger},
    // Dictionary subscripts with the addresses of a variable key and value.
    {"CMPDINS1", "int    CMPDINS1(cmpthrdptr,opptr,void*,void*);", cmpqkg_dins1, kAlways},
    {"CMPDFIND1", "int    CMPDFIND1(cmpthrdptr,opptr,void*);", cmpqkg_dfind1, kAlways},
};
static_assert(sizeof kRoutines / sizeof kRoutines[0] == 57, "the internal routine table has 57 entries");

constexpr int kClockGet = 48; // index of CMPGETCLOCK (entry 49)

// The unit's report of an error site (codegen/cmpgtrace.cpp writes
// "qk_err__(thread,n);"): the site table's address is the unit's constant,
// so a guard passes two arguments where CMPERRS takes three.  libtcc spends
// some two thousand instructions on each argument of a call, and checked
// code reports a site in nearly every statement; the extra call is made
// only when an error is reported.
constexpr char kErrSiteCall[] = "static void qk_err__(cmpthrdptr t, int n) { CMPERRS(t, qk_es, n); }";

void setstatus(GCMP *ctx, int32_t v) {
    if (ctx->cs && ctx->cs->status) *ctx->cs->status = v;
}

bool failed(GCMP *ctx) { return ctx->cs && ctx->cs->status && *ctx->cs->status != 0; }

// Binds a name in the unit; a routine this build does not have stays
// unbound (see above).  0 on success.
int bind(CMPQKGPGM *pgm, const char *name, RoutineFn fn) {
    if (!fn) return 0;
    return pgm->imc.cg->bindSymbol(pgm->imc.unit, name, reinterpret_cast<void *>(fn)) == QK_OK ? 0 : 1;
}

}  // namespace

namespace {

// The statement hook's macro.  Only worker thread 0 is debugged: the other
// threads pass the hook with one test instead of a call that returns at
// once.  Thread 0 tests the session's statement filter first (the
// statement's source line is read from its record: srcpos shifted by 8,
// as CMPSTMT_LINE divides it; a negative srcpos never has a bit), so an
// idle debugger costs a few loads and branches a statement; CMPDBGFAST and
// CMPDBGBIT of each of a fast block's statement lines are what let thread
// 0 into the block (cmpgblock.cpp).  Without a session the hook is called
// at every statement of thread 0 and no block is entered by it.  The
// macro's own CMPDEBUG is the routine: a macro does not expand inside
// itself.
int debugfilter(GCMP *ctx, CMPQKGPGM *pgm) {
    CMPDBGFILTER *f = cmpdbg_filter ? cmpdbg_filter(ctx) : nullptr;
    if (!f)
        return cmpqkg_addtext(pgm, 1, "\n#define CMPDEBUG(t, s, c) ((t)->threadn ? (void)0 : CMPDEBUG(t, s, c))", -1) ||
               cmpqkg_addtext(pgm, 1, "#define CMPDBGFAST 0", -1) ||
               cmpqkg_addtext(pgm, 1, "#define CMPDBGBIT(n) 1", -1) ||
               cmpqkg_addtext(pgm, 1, "#define CMPDBGSKIP 0", -1) ||
               cmpqkg_addtext(pgm, 1, "#define CMPDBGSYNC(n) ((void)0)", -1);
    static_assert(offsetof(CMPSTMT, srcpos) % 8 == 0 && sizeof(long) == 8);
    const int n = static_cast<int>(offsetof(CMPSTMT, srcpos) / 8);
    return cmpqkg_addtext(pgm, 1, "\ntypedef struct { long skip; long nlines; unsigned char *lines; void *last; } CMPDBGFILTER;", -1) ||
           cmpqkg_addfmt(pgm, 1, "static CMPDBGFILTER *const qk_dbgf = (CMPDBGFILTER *)0x%p;", static_cast<void *>(f)) ||
           cmpqkg_addfmt(pgm, 1, "#define CMPDBGLINE(s) (((long *)(s))[%d] >> 8)", n) ||
           cmpqkg_addtext(pgm, 1,
                          "#define CMPDBGPASS(s) (--qk_dbgf->skip > 0 && ((unsigned long)CMPDBGLINE(s) >= "
                          "(unsigned long)qk_dbgf->nlines || !((qk_dbgf->lines[CMPDBGLINE(s) >> 3] >> "
                          "(CMPDBGLINE(s) & 7)) & 1)))", -1) ||
           cmpqkg_addtext(pgm, 1,
                          "#define CMPDEBUG(t, s, c) ((t)->threadn ? (void)0 : (qk_dbgf->last = (s), CMPDBGPASS(s) ? "
                          "(void)0 : CMPDEBUG(t, s, c)))", -1) ||
           cmpqkg_addtext(pgm, 1,
                          "#define CMPDBGBIT(n) ((unsigned long)(n) < (unsigned long)qk_dbgf->nlines && "
                          "((qk_dbgf->lines[(n) >> 3] >> ((n) & 7)) & 1))", -1) ||
           cmpqkg_addtext(pgm, 1, "#define CMPDBGFAST (--qk_dbgf->skip > 0)", -1) ||
           cmpqkg_addtext(pgm, 1, "#define CMPDBGSKIP (qk_dbgf->skip)", -1) ||
           cmpqkg_addtext(pgm, 1, "#define CMPDBGSYNC(n) ((void)(qk_dbgf->skip = (n)))", -1);
}

}  // namespace

extern "C" int cmpqkg_routinecount(void) { return static_cast<int>(sizeof kRoutines / sizeof kRoutines[0]); }

extern "C" void defineQKGroutines(GCMP *ctx) {
    CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    if (!pgm || !pgm->imc.cg) {
        setstatus(ctx, CMP_ST_NOMEM);
        return;
    }
    auto fail = [&] { setstatus(ctx, CMP_ST_NOMEM); };
    // 1-2. Jump buffers.
    if (cmpqkg_addtext(pgm, 1, "\n\n", -1) || cmpqkg_addtext(pgm, 1, "\n\n", -1) ||
        cmpqkg_addtext(pgm, 1, "typedef  int (*u_igfptr)();", -1))
        return fail();
    if (bind(pgm, "_setjmp", reinterpret_cast<RoutineFn>(&_setjmp)) ||
        bind(pgm, "setjmp", reinterpret_cast<RoutineFn>(&_setjmp)))
        return fail();
    if (cmpqkg_addfmt(pgm, 0, "#define %s%s %s\n", "qktSetJump", "(t, c)", "_setjmp ((void*)(c))")) return fail();
    bind(pgm, "__sigsetjmp", reinterpret_cast<RoutineFn>(&__sigsetjmp));
    if (cmpqkg_addfmt(pgm, 0, "#define %s%s %s\n", "qktSaveContext", "(t, c)", "__sigsetjmp(c, 0)")) return fail();
    // 3-4. The internal routine table.
    if (cmpqkg_addtext(pgm, 1, "\n\n", -1) || cmpqkg_addtext(pgm, 1, "/*------ internal ZUR routines ------*/", -1) ||
        cmpqkg_addtext(pgm, 1, "\n\n", -1))
        return fail();
    const bool dbg = ctx->cs && ctx->cs->dbgon;
    auto *strh = static_cast<QKStrHandle *>(ctx->strh);
    const bool multibyte = strh && strh->encClass != 0;
    const bool prof = ctx->profile != 0;
    const int n = cmpqkg_routinecount();
    for (int i = 0; i < n; i++) {
        const Routine &r = kRoutines[i];
        if ((r.when == kDebugger && !dbg) || (r.when == kProfile && !prof)) continue;
        if (i == kClockGet) {
            // The two clock routines: both prototypes first, then both bindings.
            if (cmpqkg_addtext(pgm, 1, kRoutines[i].proto, -1) || cmpqkg_addtext(pgm, 1, kRoutines[i + 1].proto, -1) ||
                bind(pgm, kRoutines[i].name, clockget()) || bind(pgm, kRoutines[i + 1].name, clockdif()))
                return fail();
            ++i;
            continue;
        }
        RoutineFn fn = multibyte && r.multibyte ? r.multibyte : r.fn;
        if (cmpqkg_addtext(pgm, 1, r.proto, -1) || bind(pgm, r.name, fn)) return fail();
    }
    if (dbg && debugfilter(ctx, pgm)) return fail();
    // 5. The program's error sites (codegen/cmperrsite.cpp): the record
    // stays where it is for the program's life, its table grows while the
    // code is written.  The way into the checked copies of fast blocks
    // compiled on first use (codegen/cmplazy.h).
    if (cmpqkg_addtext(pgm, 1, "void   CMPERRS(cmpthrdptr,void*,int);", -1) ||
        bind(pgm, "CMPERRS", cmpqkg_errsite) ||
        cmpqkg_addtext(pgm, 1, "int    CMPCHKB(cmpthrdptr,int,int,void*);", -1) ||
        bind(pgm, "CMPCHKB", reinterpret_cast<RoutineFn>(&cmpqkg_checkblock)) ||
        cmpqkg_addfmt(pgm, 1, "static void *const qk_es = (void *)0x%p;", static_cast<void *>(&pgm->errsites)) ||
        cmpqkg_addtext(pgm, 1, kErrSiteCall, -1))
        return fail();
    // 6. A program compiled for a procedure step writes its OUTPUT rows
    // through the step's routine (runtime/cmpoutput.h).
    if (cmprun_outputfn(ctx) && (cmpqkg_addtext(pgm, 1, "int    OUTPUT(cmpthrdptr,stptr);", -1) ||
                                 bind(pgm, "OUTPUT", reinterpret_cast<RoutineFn>(&cmpqkg_output))))
        return fail();
}

extern "C" CMPHOSTFN *cmpqkg_findqorfunc(const char *name, int flag, GCMP *ctx) {
    if (!name || !ctx) return nullptr;
    for (auto *e = static_cast<CMPHOSTFN *>(ctx->hostfuncs); e; e = e->next) {
        if ((e->opcode >= 2000) != (flag != 0)) continue;
        const char *a = e->name, *b = name;
        while (*a && *b && *a == std::toupper(static_cast<unsigned char>(*b))) ++a, ++b;
        if (*a == 0 && *b == 0) return e;
    }
    return nullptr;
}

extern "C" CMPHOSTFN *cmpqkg_insertqorfunc(const char *name, GCMP *ctx) {
    if (!name || !ctx || !ctx->cs || !ctx->cs->mainpool) return nullptr;
    QKPool *pool = ctx->cs->mainpool;
    auto *e = static_cast<CMPHOSTFN *>(pool->alloc(pool, sizeof(CMPHOSTFN), QK_ZEROFILL));
    if (!e) {
        cmpqkg_report(ctx, QKCMP_GEN_NOMEM, static_cast<long>(sizeof(CMPHOSTFN)));
        return nullptr;
    }
    size_t i = 0;
    for (; name[i] && i < sizeof e->name - 1; i++) e->name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    e->name[i] = 0;
    e->next = static_cast<CMPHOSTFN *>(ctx->hostfuncs);
    ctx->hostfuncs = e;
    // The library's descriptor lends its flags and is given back at once.
    auto *obj = static_cast<QKCMP *>(ctx->owner);
    auto *lib = obj ? static_cast<QKEfncInterface *>(obj->qkefnc) : nullptr;
    if (lib && lib->lookup) {
        std::u32string w(e->name, e->name + i);
        if (QKEfncDescriptor *d = lib->lookup(lib, w.data(), w.size())) {
            if (d->flags & 0x00200000u) e->flags |= CMPHF_F10;
            if ((d->flags & 0x2u) && (d->flags & 0x01000000u)) e->flags |= CMPHF_F02;
            qkefncRelease(d);
        }
    }
    return e;
}

namespace {

QKEfncInterface *library(GCMP *ctx) {
    auto *obj = static_cast<QKCMP *>(ctx->owner);
    return obj ? static_cast<QKEfncInterface *>(obj->qkefnc) : nullptr;
}

// Looks a name up in the kernel's function library: with "#" (CALL
// routines "$#"), then without the "#", then (CALL routines) without the
// dollar sign as well.  *plain is set when only a form without "#" matched.
QKEfncDescriptor *lookup(GCMP *ctx, const char *name, bool call, bool *plain) {
    QKEfncInterface *lib = library(ctx);
    *plain = false;
    if (!lib || !lib->lookup) return nullptr;
    std::u32string w;
    for (const char *p = name; *p; ++p) w += static_cast<char32_t>(static_cast<unsigned char>(*p));
    const size_t base = w.size();
    if (call) w += U'$';
    w += U'#';
    if (QKEfncDescriptor *d = lib->lookup(lib, w.data(), w.size())) return d;
    *plain = true;
    if (QKEfncDescriptor *d = lib->lookup(lib, w.data(), w.size() - 1)) return d;
    if (call)
        if (QKEfncDescriptor *d = lib->lookup(lib, w.data(), base)) return d;
    return nullptr;
}

// Finds the function in the kernel's function library, writes its
// prototype and binds it; 0, or 1 after a failure (status set).
int registerQorFuncptrQK(GCMP *ctx, CMPQKGPGM *pgm, CMPHOSTFN *e, const char *cname, int kind, CMPOP *op,
                         RoutineFn routine) {
    const bool call = e->opcode >= 2000;
    bool plain = false;
    auto *d = static_cast<QKEfncDescriptor *>(e->desc);
    if (!d) {
        d = lookup(ctx, e->name, call, &plain);
        if (!d) {
            cmpqkg_report(ctx, QKCMP_GEN_NOLOADQORFUNC, e->name);
            setstatus(ctx, CMP_ST_FAIL);
            return 1;
        }
    }
    const bool plaincall = (d->flags & QKEFNC_F_PLAIN) == QKEFNC_F_PLAIN;
    if (plaincall) e->flags &= ~CMPHF_PARBLOCK;
    else e->flags |= CMPHF_PARBLOCK;
    bool chararg = false;
    for (uint16_t i = 1; i <= op->nargs && op->slot[i]; i++)
        if (op->slot[i]->type == 'c') chararg = true;
    const bool charres = (d->flags & QKEFNC_F_CHAR) != 0;
    if (chararg || charres) {
        if (plain) {
            e->flags |= CMPHF_GENERIC | CMPHF_PARBLOCK;
        } else {
            d->strh = ctx->strh;
            d->cei = ctx->cei;
        }
    }
    if (e->flags & CMPHF_PARBLOCK) {
        if (op->nargs + 1 > pgm->hf.moreargs) pgm->hf.moreargs = op->nargs + 1;
    }
    std::string name = cname;
    if (kind == 15) name += "_CALL";
    else if (op->nargs > 0 && op->slot[1] && op->slot[1]->type == 'c') pgm->hf.charuse = 1;
    const char *params;
    if (e->flags & CMPHF_GENERIC) params = "(cmpthrdptr,opptr,void*,fncparptr,void*);";
    else if ((e->flags & CMPHF_PARBLOCK) && charres) params = "(fncparptr,struct X_STRING *,void*);";
    else if ((e->flags & CMPHF_PARBLOCK) && routine) params = "(cmpthrdptr,void*,void*,fncparptr,double*);";
    else if (e->flags & CMPHF_PARBLOCK) params = "(fncparptr,double*,void*);";
    else if (charres) params = "(struct X_STRING *,struct X_STRING *);";
    else params = "(double,double*);";
    if (!(e->flags & CMPHF_PARBLOCK)) pgm->hf.plainproto = 1;
    e->desc = d;
    if (cmpqkg_addtext(pgm, 0, "QKStatus ", -1) || cmpqkg_addtext(pgm, 0, name.c_str(), -1) ||
        cmpqkg_addtext(pgm, 1, params, -1))
        return 1;
    void *addr = (e->flags & CMPHF_GENERIC) ? reinterpret_cast<void *>(cmpqkg_qorfunct)
                 : routine                 ? reinterpret_cast<void *>(routine)
                                           : d->entry;
    if (!addr || pgm->imc.cg->bindSymbol(pgm->imc.unit, name.c_str(), addr) != QK_OK) {
        cmpqkg_report(ctx, QKCMP_GEN_NOLOADQORFUNC, e->name);
        setstatus(ctx, CMP_ST_NOMEM);
        return 1;
    }
    return 0;
}

bool randname(const char *n) {
    return std::strcmp(n, "RAND") == 0 || std::strcmp(n, "STREAMINIT") == 0 ||
           (std::strlen(n) == 6 && std::strncmp(n, "RAN", 3) == 0);
}

// The program's "RANDLOCK" record, made on first use; null after a failure
// (status 1016).
CMPRANDLOCK *randlock(GCMP *ctx, CMPQKGPGM *pgm) {
    if (pgm->randlock) return pgm->randlock;
    QKPool *pool = pgm->pool;
    auto *rl = static_cast<CMPRANDLOCK *>(pool->alloc(pool, sizeof(CMPRANDLOCK), QK_ZEROFILL));
    void *block = rl ? pool->alloc(pool, 8, QK_ZEROFILL) : nullptr;
    QKLock *lock = block && pgm->qk ? pgm->qk->createLock(pgm->qk, U"RANDLOCK") : nullptr;
    if (!lock) {
        if (block) pool->free(pool, block);
        if (rl) pool->free(pool, rl);
        setstatus(ctx, CMP_ST_NOMEM);
        return nullptr;
    }
    rl->lock = lock;
    rl->block = block;
    rl->pool = pool;
    pgm->randlock = rl;
    return rl;
}

// Declares the host function one operation calls.
void defineQorFunction(GCMP *ctx, CMPQKGPGM *pgm, CMPOP *op, int *first) {
    const int c = op->code;
    if (c == 380 || c == 381 || c == 382) return;
    if (c < 0) {
        // A user function's call fills the parameter block: the argument
        // count, the arguments, the thread and the derivative array; its
        // numeric arguments go through the caller's numeric slots.
        if (op->nargs + 3 > pgm->hf.moreargs) pgm->hf.moreargs = op->nargs + 3;
        if (op->nargs > pgm->hf.nums) pgm->hf.nums = op->nargs;
        return;
    }
    char namebuf[64];
    const char *name = nullptr;
    int kind = 0;
    if (c >= 1000) {
        name = cmponam(c, namebuf, ctx);
        kind = c >= 2000 ? 15 : 14;
    } else {
        const CMPOTBL *a = cmpoattr(c);
        if (!a || !a->host) {
            if (c == 35 || c == 244) pgm->hf.charuse = 1;
            return;
        }
        kind = a->form;
        name = cmpntbl[c].name;
        // INPUT is declared by its result's type, the name the call uses.
        if (c == 338) name = (op->slot[0] && op->slot[0]->type == 'c') ? "INPUTC" : "INPUTN";
    }
    if (!name || std::strcmp(name, CMP_NONAME) == 0) return;
    const int flag = c >= 2000 ? 1 : 0;
    CMPHOSTFN *e = cmpqkg_findqorfunc(name, flag, ctx);
    if (!e) {
        e = cmpqkg_insertqorfunc(name, ctx);
        if (!e) {
            setstatus(ctx, CMP_ST_NOMEM);
            return;
        }
        e->opcode = static_cast<int16_t>(c);
    }
    // The call of a function with a character result goes through the
    // character result buffers (cresult, vcresult) of the entry function,
    // whatever its arguments: they are declared for it.
    if (c < 2000 && op->slot[0] && op->slot[0]->type == 'c') pgm->hf.charuse = 1;
    auto toomany = [&]() {
        if (!(e->flags & CMPHF_PARBLOCK) || op->nargs <= CMPQKG_MAXARGS) return false;
        cmpqkg_report(ctx, QKCMP_MAX_ARGS_ERROR, static_cast<int64_t>(std::strlen(name)), name,
                      static_cast<int>(op->nargs), CMPQKG_MAXARGS);
        setstatus(ctx, CMP_ST_NOMEM);
        return true;
    };
    if (e->flags & CMPHF_DECLARED) {
        if ((e->flags & CMPHF_PARBLOCK) && op->nargs + 1 > pgm->hf.moreargs) pgm->hf.moreargs = op->nargs + 1;
        if (c < 2000 && op->nargs > 0 && op->slot[1] && op->slot[1]->type == 'c') pgm->hf.charuse = 1;
        toomany();
        return;
    }
    e->flags |= CMPHF_DECLARED;
    if (*first) {
        *first = 0;
        if (cmpqkg_addtext(pgm, 1, "\n\n", -1) || cmpqkg_addtext(pgm, 1, "/*------ internal QOR routines ------*/", -1) ||
            cmpqkg_addtext(pgm, 1, "\n\n", -1))
            return;
    }
    char cname[64];
    std::snprintf(cname, sizeof cname, "%s", e->name);
    if (cname[0] == '@') cname[0] = 'D';
    const bool random = (c >= 200 && c <= 221) || randname(e->name);
    if (!random) {
        if (registerQorFuncptrQK(ctx, pgm, e, cname, kind, op, nullptr) == 0) toomany();
        return;
    }
    CMPRANDLOCK *rl = randlock(ctx, pgm);
    if (!rl) return;
    const auto rand = reinterpret_cast<RoutineFn>(qkcmpqkg_rand);
    if (registerQorFuncptrQK(ctx, pgm, e, cname, kind, op, rand) != 0) return;
    if (auto *d = static_cast<QKEfncDescriptor *>(e->desc)) {
        d->lock = rl->lock;
        d->lockblock = rl->block;
    }
    // RAND: the implicit STREAMINIT before the program's first RAND needs
    // STREAMINIT declared, as a CALL routine without arguments.
    if (std::strcmp(e->name, "RAND") != 0 || cmpqkg_findqorfunc("STREAMINIT", 1, ctx) ||
        cmpqkg_findqorfunc("STREAMINIT", 0, ctx))
        return;
    CMPHOSTFN *si = cmpqkg_insertqorfunc("STREAMINIT", ctx);
    if (!si) {
        setstatus(ctx, CMP_ST_NOMEM);
        return;
    }
    si->opcode = 2000;
    si->flags |= CMPHF_DECLARED;
    CMPOP noargs{};
    if (registerQorFuncptrQK(ctx, pgm, si, "STREAMINIT", 15, &noargs, rand) != 0) return;
    if (auto *d = static_cast<QKEfncDescriptor *>(si->desc)) {
        d->lock = rl->lock;
        d->lockblock = rl->block;
    }
    if (auto *obj = static_cast<QKCMP *>(ctx->owner); obj && obj->pstate) obj->pstate->seedpending = 1;
}

}  // namespace

extern "C" int cmpqkg_defqorfunc(GCMP *ctx) {
    CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    if (!pgm || !ctx->cs || !ctx->cs->sthead) return 0;
    // The threads' character result buffer serves every function of the
    // unit: once one needs it, it stays needed.
    const uint8_t charuse = pgm->hf.charuse;
    pgm->hf = CMPQKGHFSTATS{};
    pgm->hf.charuse = charuse;
    int first = 1;
    CMPSTATE *cs = ctx->cs;
    for (int l = 0; l < cs->nstlists && !failed(ctx); l++) {
        for (CMPSTMT *st = cs->sthead[l]; st && !failed(ctx); st = st->next) {
            // Every list: a DO's control values call host functions too.
            cmpqkg_eachoplist(st, [&](CMPOP *ops) {
                for (CMPOP *op = ops; op && !failed(ctx); op = op->next) defineQorFunction(ctx, pgm, op, &first);
                return failed(ctx) ? 1 : 0;
            });
        }
    }
    if (!first) cmpqkg_addtext(pgm, 1, "\n\n", -1);
    return 0;
}

extern "C" void clockgettime(CMPCLOCKTIME *t) {
    if (!t) return;
    struct timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    t->tv_sec = ts.tv_sec;
    t->tv_nsec = ts.tv_nsec;
}

extern "C" double clockdiff(CMPCLOCKTIME *start, CMPCLOCKTIME *end) {
    if (!start || !end) return 0.0;
    return static_cast<double>(end->tv_sec - start->tv_sec) +
           static_cast<double>(end->tv_nsec - start->tv_nsec) * 1e-9;
}
