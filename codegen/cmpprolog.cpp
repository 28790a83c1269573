// The compile unit of a program: the fixed prologue (types, macros, the
// run-time records generated code shares with the library), then the
// sections of the other generators in a fixed order, then one entry function
// "main_%i" per program segment (cmpqkg_start).
//
// The shared records are declared to the unit from the member tables below,
// and each table entry takes its size and offset from the library's own
// declaration (runtime/cmprt.h, base/cmpnode.h), so generated code sees the
// members exactly where the library keeps them.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "base/client/qkclient.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmpentryframe.h"
#include "codegen/cmpentrypdvs.h"
#include "codegen/cmpentrytemps.h"
#include "codegen/cmpgen.h"
#include "codegen/cmplazy.h"
#include "codegen/cmppdv.h"
#include "qkefnc.h"
#include "qkservices.h"

// Generators of other parts of the back end, reached weakly: while one is
// not linked in, its section is left out (a program that needs it then
// fails to generate with a message, never silently).
extern "C" {
void cmpqkg_syminit(GCMP *ctx) __attribute__((weak));
void *cmp_pdvdef(GCMP *ctx, char *base, int64_t size, int64_t capacity, const char *name, int pdvno)
    __attribute__((weak));
int cmp_pdvdeffinal(GCMP *ctx) __attribute__((weak));
void cmpqkg_symdef(CMPSYM *sym, GCMP *ctx, CMPQKGPGM *pgm, void **pdvdefs) __attribute__((weak));
int cmpqkg_guserfunc(GCMP *ctx) __attribute__((weak));
int cmpqkg_gmethods(GCMP *ctx) __attribute__((weak));
int cmpqkg_opsinit(GCMP *ctx) __attribute__((weak));
void cmpqkg_stackvars(GCMP *ctx, CMPQKGPGM *pgm, void *func, void *method) __attribute__((weak));
CMPSTMT *cmpqkg_gprog(GCMP *ctx, int segment) __attribute__((weak));
void cmpqkg_gprof(GCMP *ctx, CMPSTMT *st, int kind) __attribute__((weak));
int cmppdv_blockinfo(GCMP *ctx, int pdvno, char **base, int64_t *stride, int64_t *count) __attribute__((weak));
}

#define MEMDEF(rec, mem, decl) {#mem, sizeof(((rec *)0)->mem), offsetof(rec, mem), decl}
#define MEMEND {nullptr, 0, 0, nullptr}

extern "C" {

constexpr CMPMEMDEF X_STRING_memdefs[] = {
    MEMDEF(X_STRING, maxlen, "int64_t %s"), MEMDEF(X_STRING, curlen, "int64_t %s"),
    MEMDEF(X_STRING, data, "char * %s"),    MEMDEF(X_STRING, pool, "char * %s"),
    MEMDEF(X_STRING, alloclen, "int64_t %s"), MEMDEF(X_STRING, cei, "int %s"),
    MEMDEF(X_STRING, smh, "char * %s"),     MEMEND};

constexpr CMPMEMDEF CMPMAT_memdefs[] = {
    MEMDEF(CMPMAT, n, "unsigned long %s"),       MEMDEF(CMPMAT, ndim, "short %s"),
    MEMDEF(CMPMAT, dim, "unsigned long %s[6]"),  MEMDEF(CMPMAT, a, "double * %s"),
    MEMDEF(CMPMAT, cptrs, "char ** %s"),         MEMDEF(CMPMAT, dimprod, "unsigned long %s"),
    MEMDEF(CMPMAT, mult, "unsigned long %s[5]"), MEMDEF(CMPMAT, pdv, "int %s"),
    MEMDEF(CMPMAT, offset, "long %s"),           MEMDEF(CMPMAT, type, "char %s"),
    MEMEND};

constexpr CMPMEMDEF CMPARR_memdefs[] = {
    MEMDEF(CMPARRAY, n, "unsigned long %s"),      MEMDEF(CMPARRAY, ndim, "short %s"),
    MEMDEF(CMPARRAY, dim, "unsigned long %s[6]"), MEMDEF(CMPARRAY, symlist, "void ** %s"),
    MEMDEF(CMPARRAY, epdvs, "int * %s"),          MEMDEF(CMPARRAY, eoffsets, "unsigned long * %s"),
    MEMEND};

constexpr CMPMEMDEF CMPEXECS_memdefs[] = {
    MEMDEF(CMPEXECS, _error_, "double * %s"),       MEMDEF(CMPEXECS, _list_, "double * %s"),
    MEMDEF(CMPEXECS, _n_, "double * %s"),           MEMDEF(CMPEXECS, _delta_, "double * %s"),
    MEMDEF(CMPEXECS, _der_, "double * %s"),         MEMDEF(CMPEXECS, _i_, "double * %s"),
    MEMDEF(CMPEXECS, _epsilon_, "double * %s"),     MEMDEF(CMPEXECS, _epsilon_m1_, "double * %s"),
    MEMDEF(CMPEXECS, _nthreads_, "double * %s"),    MEMDEF(CMPEXECS, _threadid_, "double * %s"),
    MEMDEF(CMPEXECS, _nranks_, "double * %s"),      MEMDEF(CMPEXECS, _rankid_, "double * %s"),
    MEMDEF(CMPEXECS, _nrankthreads_, "double * %s"), MEMDEF(CMPEXECS, _rankthreadid_, "double * %s"),
    MEMDEF(CMPEXECS, _hostname_, "struct X_STRING * %s"), MEMDEF(CMPEXECS, outputflag, "int %s"),
    MEMDEF(CMPEXECS, skipflag, "int %s"),           MEMDEF(CMPEXECS, selectpend, "int %s"),
    MEMDEF(CMPEXECS, missflag, "int * %s"),         MEMDEF(CMPEXECS, _epsilon_buf, "double %s"),
    MEMDEF(CMPEXECS, _epsilon_m1_buf, "double %s"), MEMEND};

constexpr CMPMEMDEF CMPEXECMEM_memdefs[] = {MEMDEF(CMPEXECMEM, pool, "void * %s"), MEMEND};

constexpr CMPMEMDEF CMPTHREAD_memdefs[] = {
    MEMDEF(CMPTHREAD, pdvs, "ptr * %s"),          MEMDEF(CMPTHREAD, qk, "void * %s"),
    MEMDEF(CMPTHREAD, qktExHandler, "void * %s"), MEMDEF(CMPTHREAD, exceptionCode, "QKStatus %s"),
    MEMDEF(CMPTHREAD, qktjumpbuf, "void * %s"),   MEMDEF(CMPTHREAD, qkthread, "void * %s"),
    MEMDEF(CMPTHREAD, st, "stptr %s"),            MEMDEF(CMPTHREAD, oplist, "opptr %s"),
    MEMDEF(CMPTHREAD, _der_, "double * %s"),      MEMDEF(CMPTHREAD, errflag, "int %s"),
    MEMDEF(CMPTHREAD, memuse, "long %s"),         MEMDEF(CMPTHREAD, s, "struct CMPEXECS * %s"),
    MEMDEF(CMPTHREAD, m, "struct CMPEXECMEM * %s"), MEMDEF(CMPTHREAD, op, "void * %s"),
    MEMDEF(CMPTHREAD, ctx, "cmpctxptr %s"),       MEMDEF(CMPTHREAD, threadn, "long %s"),
    MEMDEF(CMPTHREAD, linkstack, "unsigned int %s[MAXLINKDEPTH]"), MEMDEF(CMPTHREAD, linkdepth, "int %s"),
    MEMDEF(CMPTHREAD, afd, "void * %s"),          MEMDEF(CMPTHREAD, putdest, "char %s"),
    MEMDEF(CMPTHREAD, incodestream, "char %s"),   MEMDEF(CMPTHREAD, fbrg_rc, "int %s"),
    MEMDEF(CMPTHREAD, jrnlog, "char * %s"),       MEMDEF(CMPTHREAD, cResultBuffer, "char * %s"),
    MEMDEF(CMPTHREAD, cResultBufferL, "int64_t %s"), MEMDEF(CMPTHREAD, smh, "ptr %s"),
    MEMDEF(CMPTHREAD, stack_trace, "struct STACK_TRACE * %s"), MEMDEF(CMPTHREAD, mainjumpbuf, "void * %s"),
    MEMDEF(CMPTHREAD, persist, "void ** %s"),     MEMDEF(CMPTHREAD, mainarmed, "int %s"),
    MEMEND};

constexpr CMPMEMDEF CMPQKGCONTEXT_memdefs[] = {
    MEMDEF(CMPQKGCONTEXT, macmissing, "double %s"), MEMDEF(CMPQKGCONTEXT, macnbig, "double %s"),
    MEMDEF(CMPQKGCONTEXT, maculong, "unsigned long %s"), MEMDEF(CMPQKGCONTEXT, macnlong, "long %s"),
    MEMDEF(CMPQKGCONTEXT, gcmp, "gcmpptr %s"),     MEMDEF(CMPQKGCONTEXT, rlx_qorcontext, "void * %s"),
    MEMDEF(CMPQKGCONTEXT, rlx_qorlongjump, "void * %s"), MEMDEF(CMPQKGCONTEXT, nthreads, "long %s"),
    MEMDEF(CMPQKGCONTEXT, threads, "cmpthrdptr %s"), MEMEND};

constexpr CMPMEMDEF QKCMP_INST_memdefs[] = {
    MEMDEF(QKCMP_INST, qkcmp, "void * %s"),     MEMDEF(QKCMP_INST, nlag, "int    %s"),
    MEMDEF(QKCMP_INST, userptr, "void * %s"),   MEMDEF(QKCMP_INST, function, "void * %s"),
    MEMDEF(QKCMP_INST, stmt, "stptr  %s"),      MEMDEF(QKCMP_INST, op, "opptr  %s"),
    MEMDEF(QKCMP_INST, thread, "cmpthrdptr %s"), MEMDEF(QKCMP_INST, threadnum, "long %s"),
    MEMDEF(QKCMP_INST, object, "void * %s"),    MEMEND};

constexpr CMPMEMDEF CMPRUNTIME_memdefs[] = {
    MEMDEF(CMPRUNTIME, count, "unsigned long %s"), MEMDEF(CMPRUNTIME, total_time, "double        %s"),
    MEMDEF(CMPRUNTIME, loc, "void       *  %s"),   MEMDEF(CMPRUNTIME, stnum, "int           %s"),
    MEMEND};

const CMPSTRUCTDEF cmp_shared_structs[CMP_NSHARED] = {
    {"X_STRING", sizeof(X_STRING), X_STRING_memdefs},
    {"CMPMAT", sizeof(CMPMAT), CMPMAT_memdefs},
    {"CMPARRAY", sizeof(CMPARRAY), CMPARR_memdefs},
    {"CMPEXECS", sizeof(CMPEXECS), CMPEXECS_memdefs},
    {"CMPEXECMEM", sizeof(CMPEXECMEM), CMPEXECMEM_memdefs},
    {"CMPTHREAD", sizeof(CMPTHREAD), CMPTHREAD_memdefs},
    {"CMPQKGCONTEXT", sizeof(CMPQKGCONTEXT), CMPQKGCONTEXT_memdefs},
    {"QKCMP_INST", sizeof(QKCMP_INST), QKCMP_INST_memdefs},
    {"CMPRUNTIME", sizeof(CMPRUNTIME), CMPRUNTIME_memdefs},
};

const char PDVSTRUCTNAMES[CMPQKG_NPDVS][5] = {"XXXX", "PDVN", "PDVL", "PDV3", "PDV4", "PDV5",
                                               "PDVT", "PDVC", "PDVA", "PDVS", "XXXX", "XXXX"};

}  // extern "C"

namespace {

// The sizes and offsets generated code relies on (they are the contract
// with every generated program, whatever the library's own layout).
constexpr bool at(const CMPMEMDEF *t, const char *name, uint64_t size, uint64_t off) {
    for (; t->name; ++t) {
        const char *a = t->name, *b = name;
        while (*a && *a == *b) ++a, ++b;
        if (*a == 0 && *b == 0) return t->size == size && t->offset == off;
    }
    return false;
}
static_assert(at(X_STRING_memdefs, "smh", 8, 48) && at(X_STRING_memdefs, "cei", 4, 40));
static_assert(at(CMPMAT_memdefs, "ndim", 2, 8) && at(CMPMAT_memdefs, "dim", 48, 16) &&
              at(CMPMAT_memdefs, "mult", 40, 88) && at(CMPMAT_memdefs, "type", 1, 160));
static_assert(at(CMPARR_memdefs, "symlist", 8, 64) && at(CMPARR_memdefs, "eoffsets", 8, 168));
static_assert(at(CMPEXECS_memdefs, "_hostname_", 8, 112) && at(CMPEXECS_memdefs, "selectpend", 4, 128) &&
              at(CMPEXECS_memdefs, "missflag", 8, 136) && at(CMPEXECS_memdefs, "_epsilon_m1_buf", 8, 152));
static_assert(at(CMPTHREAD_memdefs, "linkstack", 1024, 144) && at(CMPTHREAD_memdefs, "afd", 8, 2664) &&
              at(CMPTHREAD_memdefs, "incodestream", 1, 1173) && at(CMPTHREAD_memdefs, "persist", 8, 2696) &&
              at(CMPTHREAD_memdefs, "exceptionCode", 4, 32) && at(CMPTHREAD_memdefs, "jrnlog", 8, 2256));
static_assert(at(CMPQKGCONTEXT_memdefs, "threads", 8, 64) && at(QKCMP_INST_memdefs, "threadnum", 8, 32) &&
              at(CMPRUNTIME_memdefs, "stnum", 4, 24));

constexpr int kMaxMembers = 40;

// The word the host's stop request sets (kernel service 20), or one that
// stays 0 under a kernel without the service.
const volatile int32_t *stopword() {
    static const volatile int32_t never = 0;
    QKHandle *h = Exported_QKHandle;
    const volatile int32_t *w = nullptr;
    if (h && h->service && h->service(h, QK_SVC_STOPWORD, &w, 0) == QK_OK && w) return w;
    return &never;
}

// Writes each text as one line of the unit; stops at the first refusal.
int lines(CMPQKGPGM *pgm, std::initializer_list<const char *> texts) {
    for (const char *t : texts)
        if (cmpqkg_addtext(pgm, 1, t, -1)) return 1;
    return 0;
}

}  // namespace

extern "C" QKStatus cmpqkg_declstruct(CMPQKGPGM *pgm, const CMPSTRUCTDEF *def) {
    if (!pgm || !pgm->imc.cg || !def) return QK_E_INVALIDARG;
    // The table is copied to a local array in the compile service's form.
    QKCGMember local[kMaxMembers];
    uint32_t n = 0;
    for (const CMPMEMDEF *m = def->members; m && m->name; ++m) {
        if (n == kMaxMembers) return QK_E_INVALIDARG;
        local[n++] = QKCGMember{m->name, m->decl, static_cast<uint32_t>(m->offset), static_cast<uint32_t>(m->size)};
    }
    QKCGStruct desc{def->name, static_cast<uint32_t>(def->size), local, n};
    return pgm->imc.cg->declareStruct(pgm->imc.unit, &desc);
}

// Steps 1-10 of the unit: basic types, constants, handle types, PDV and
// array macros, fill helpers, the shared records, FNCPAR, the clock type
// (PROFILE) and STACK_TRACE.
extern "C" int cmpqkg_prologue(CMPQKGPGM *pgm, int profile) {
    if (!pgm || !pgm->imc.cg) return 1;
    // 1. Basic types.
    if (lines(pgm, {"\n\n"}) || cmpqkg_addfmt(pgm, 0, "typedef %s%d_t %s;\n", "int", 32, "QKStatus") ||
        cmpqkg_addfmt(pgm, 0, "typedef %s%d_t %s;\n", "uint", 32, "QKFlags") ||
        cmpqkg_addfmt(pgm, 0, "typedef %s%d_t %s;\n", "uint", 64, "QKMemSize") || lines(pgm, {"\n\n"}))
        return 1;
    // 2. Constants.
    if (lines(pgm, {"#define TRACE_FLOW       1", "#define TRACE_OPS        2", "#define TRACE_RSLTS      3",
                    "#define TRACE_SUBRSTART  4", "#define TRACE_SUBRSTOP   5", "#define TRACE_EXECSTART  6",
                    "#define TRACE_EXECSTOP   7", "#define TRACE_ABORT      8", "#define CMPQK_PUTLOG     1",
                    "#define CMPQK_PUTLST     0", "#define RSLTS_ALL        2", "#define RSLTS_OP         1",
                    "#define RSLTS_NONE       0", "#define MAXLINKDEPTH     256", "#define PAR_NUMERIC      1",
                    "#define PAR_CHARACTER    2", "#define PAR_CONSTANT     4", "#define PAR_VARCHAR      8",
                    "#define QKMACMISSING     ctx->macmissing", "#define MACNBIG          ctx->macnbig",
                    "#define MACULONG         ctx->maculong", "#define MACNLONG         ctx->macnlong", "\n\n"}))
        return 1;
    // A stop request of the host (a signal) ends the run at the next loop
    // iteration, GOTO or user-function entry: one load and a branch that is
    // never taken until then.  rc 3 is what a STOP statement returns.  A
    // host function that gave up on the request answers QKRC_STOPPED
    // (QKEFNC_RC_STOPPED), which its return-code test sends there too.
    {
        char stop[224];
        std::snprintf(stop, sizeof stop,
                      "#define QKSTOPPED (*(const volatile int *)%p)\n"
                      "#define QKSTOP() if (QKSTOPPED) { rc = 3; goto CMPEND; }\n"
                      "#define QKRC_STOPPED ((int)0x%XU)\n",
                      static_cast<const volatile void *>(stopword()), static_cast<unsigned>(QKEFNC_RC_STOPPED));
        if (lines(pgm, {stop})) return 1;
    }
    // 3. Handle types.
    if (lines(pgm, {"typedef char * ptr;", "typedef void * gcmpptr;", "typedef void * opptr;",
                    "typedef void * stptr;", "typedef void * symptr;", "typedef void * funcptr;", "\n\n", "\n\n"}))
        return 1;
    // 4. PDV numbers and array access.
    if (lines(pgm,
              {"#define PDV_STACK    10", "#define PDV_STACKFNC 11",
               "#define GET_ARRAY_ELEM_NUM_ORIG(a,i,thrd,lag) (double*)(CMPADDR(a->symlist[i],thrd,lag))",
               "#define GAE_NUM_QUICK(a,i,thrd,lag) ((double*)(thrd->pdvs[a->epdvs[i]] + a->eoffsets[i]) + lag)",
               "#define GAE_NUM_STACK(a,i,thrd,lag) ((double*)((char*)thrd->stack_trace->stack_pdv + "
               "a->eoffsets[i]) + lag)",
               "#define GET_ARRAY_ELEM_NUM(a,i,thrd,lag) ((a->epdvs[i]==0||a->epdvs[i]==PDV_STACKFNC) ? "
               "GET_ARRAY_ELEM_NUM_ORIG(a,i,thrd,lag) :((a->epdvs[i]==PDV_STACK) ?  "
               "GAE_NUM_STACK(a,i,thrd,lag) : GAE_NUM_QUICK(a,i,thrd,lag)))",
               "#define GET_ARRAY_ELEM_CHAR(a,i,thrd,lag) (struct X_STRING*)(CMPADDR(a->symlist[i],thrd,lag))",
               // The place of lag k of a variable whose history is a ring
               // of length n, through the place table at its head
               // (runtime/cmplagring.h); 0 is the current value.
               "#define QKLAGV(t,k,n) ((k) > 0 && (k) <= (n) ? (t)[k] : (k))"}))
        return 1;
    // 5. Fill helpers.
    if (lines(pgm, {"#define BL(to,len) __builtin_memset(to, ' ', len)\n",
                    "#define ML(from,to,len) __builtin_memcpy(to,from,len)\n"}))
        return 1;
    // 6. Records, part one.
    if (cmpqkg_declstruct(pgm, &cmp_shared_structs[0]) || lines(pgm, {"typedef struct X_STRING * xstrptr;\n\n"}) ||
        cmpqkg_declstruct(pgm, &cmp_shared_structs[1]) || lines(pgm, {"typedef struct CMPMAT * matrixptr;\n\n"}) ||
        cmpqkg_declstruct(pgm, &cmp_shared_structs[2]) || lines(pgm, {"typedef struct CMPARRAY * arrayptr;\n\n"}))
        return 1;
    // 7. The parameter block of host-function calls.
    if (lines(pgm, {"struct FNCPAR {                   \n   void     * reb;                \n"
                    "   char       access;             \n   void     * persist;            \n"
                    "   struct  FNCARG {               \n       char    type;              \n"
                    "       char    flags;             \n       union {                    \n"
                    "          long              argc; \n          long              lval; \n"
                    "          double          * floc; \n          struct X_STRING * tloc; \n"
                    "          unsigned char   * uloc; \n       } loc;                     \n"
                    "   } par[1];                      \n};",
                    "typedef struct FNCPAR * fncparptr;\n\n"}))
        return 1;
    // 8. Clock type of the profiling code.
    if (profile && lines(pgm, {"typedef struct\n{\n  long tv_sec;\n  long tv_nsec;\n} TIMESPEC;\n",
                               "typedef TIMESPEC CMPCLOCKTIME;\n", "\n\n"}))
        return 1;
    // 9. The stack-trace frame.
    if (lines(pgm, {"struct STACK_TRACE { \n    struct STACK_TRACE *prev;\n    ptr     func;\n",
                    "    char  * funcname; \n    void  **recovery_code;\n    ptr     stack_pdv;\n",
                    "    int     stnum;\n"}))
        return 1;
    if (profile && lines(pgm, {"    ptr       curstmt;\n    ptr       stmt_starttime;\n ",
                               "    CMPCLOCKTIME func_starttime;\n"}))
        return 1;
    if (lines(pgm, {" }; \n\n"})) return 1;
    // 10. Records, part two.
    if (cmpqkg_declstruct(pgm, &cmp_shared_structs[3]) || lines(pgm, {"\n\n"}) ||
        cmpqkg_declstruct(pgm, &cmp_shared_structs[4]) || lines(pgm, {"\n\n"}) ||
        lines(pgm, {"struct CMPQKGCONTEXT;", "typedef struct CMPQKGCONTEXT * cmpctxptr;\n"}) ||
        cmpqkg_declstruct(pgm, &cmp_shared_structs[5]) || lines(pgm, {"typedef struct CMPTHREAD * cmpthrdptr;\n\n"}) ||
        cmpqkg_declstruct(pgm, &cmp_shared_structs[6]) || lines(pgm, {"\n\n"}) ||
        cmpqkg_declstruct(pgm, &cmp_shared_structs[7]) || lines(pgm, {"\n\n"}) ||
        cmpqkg_declstruct(pgm, &cmp_shared_structs[8]) || lines(pgm, {"\n\n"}))
        return 1;
    return 0;
}

namespace {

// Flushes the line buffer to the unit as a line (text collected by the
// statement generators and by the entry-function tail below).
int lineflush(CMPQKGPGM *pgm) {
    CMPQKGLINE &lb = pgm->line;
    int r = lb.fill > 0 ? cmpqkg_addtext(pgm, 1, lb.text, lb.fill) : 0;
    cmpqkg_gdrop(pgm);
    return r;
}

// Appends indented text to the line buffer, handing a full buffer over
// unchanged (flag 0) first.
int lineput(CMPQKGPGM *pgm, const char *text, bool indent) {
    CMPQKGLINE &lb = pgm->line;
    auto put = [&](const char *s, size_t n) -> int {
        while (n > 0) {
            size_t room = sizeof lb.text - 1 - static_cast<size_t>(lb.fill);
            if (room == 0) {
                if (cmpqkg_addtext(pgm, 0, lb.text, lb.fill)) return 1;
                lb.fill = lb.ended = 0;
                continue;
            }
            size_t k = n < room ? n : room;
            std::memcpy(lb.text + lb.fill, s, k);
            lb.fill += static_cast<int32_t>(k);
            lb.text[lb.fill] = 0;
            s += k;
            n -= k;
        }
        return 0;
    };
    if (indent) {
        int n = lb.indent > 127 ? 127 : (lb.indent < 0 ? 0 : lb.indent);
        static const char blanks[128] = "                                                                "
                                        "                                                               ";
        if (put(blanks, static_cast<size_t>(n))) return 1;
    }
    return put(text, std::strlen(text));
}

void setstatus(GCMP *ctx, int32_t v) {
    if (ctx->cs && ctx->cs->status) *ctx->cs->status = v;
}

bool failed(GCMP *ctx) { return ctx->cs && ctx->cs->status && *ctx->cs->status != 0; }

// The marks round every entry function: lines libtcc skips, which take
// the entry out of the accessed floating-point environment the second
// tier's prelude declares (QK_FENV_FREE__) and put it back after.  The
// second tier keeps them only round an entry that never reads the status
// (kernel/ext/qkcg/qkcgfenv.cpp decides when a unit tiers up, so no compile
// scans its entries for it): no guard of checked code (its blocks' checked
// copies are in the unit compiled on first use), no end test of a fast
// block that reads the flags, no recovery point.  Such an entry's fast
// blocks test their values for finiteness, which plain C keeps, and what
// they leave raised is cleared before any checked copy runs (the one
// CMPCHKB call clears first); clang optimises it as plain C, its
// operations folded, moved and dropped as their values allow, its NaN
// tests one branch.  The texts are the ones kernel/ext/qkcg/qkcgfenv.cpp
// looks for.
constexpr char kFenvFreeOpen[] = "\n#ifdef QK_FENV_FREE__\n#pragma float_control(pop)\n#pragma float_control(push)\n#endif";
constexpr char kFenvFreeClose[] = "\n#ifdef QK_FENV_FREE__\n#pragma STDC FENV_ACCESS ON\n#endif\n";

// Holds an entry function's text back from the unit while it is written
// (cmpqkg_addtext), so that its prologue can lose the PDV block pointers
// and the other locals the body turns out not to read (cmpentrypdvs.h), and
// declare only the numeric locals it names (cmpentrytemps.h).  Text the
// entry writes into another unit (the checked copies of cmplazy.cpp) goes
// there at once.
class HeldEntry {
public:
    explicit HeldEntry(CMPQKGPGM *pgm) : pgm_(pgm) {
        pgm_->entrytext = &text_;
        pgm_->entryunit = pgm_->imc.unit;
        pgm_->entrydecls = &decls_;
    }
    HeldEntry(const HeldEntry &) = delete;
    HeldEntry &operator=(const HeldEntry &) = delete;
    ~HeldEntry() { release(); }

    // Marks the end of the prologue (cmpqkg_stackvars): the locals the
    // body may leave unused are declared before it.  `lateframe`: nothing
    // written ahead of the body's statements reads the frame, which the
    // body may then set where it first needs it (cmpentryframe.h).
    void endprologue(bool lateframe) {
        pgm_->entrydecls = nullptr;
        prologue_ = text_.size();
        if (lateframe && cmpg::framemovable(text_, prologue_)) pgm_->framelate = cmpg::kFrameDue;
    }

    // Writes the whole entry into the unit; 0, or 1 as cmpqkg_addtext.
    int write() {
        if (lineflush(pgm_)) return 1;
        const uint8_t frame = pgm_->framelate;
        release();
        try {
            prologue_ += decls_.place(prologue_);
        } catch (const std::bad_alloc &) {
            setstatus(static_cast<GCMP *>(pgm_->rtctx.gcmp), CMP_ST_NOMEM);
            return 1;
        }
        if (frame != cmpg::kFrameInPrologue) cmpg::placeframe(text_, prologue_, frame == cmpg::kFrameMarked);
        const size_t before = text_.size();
        cmpg::dropunusedpdvs(text_);
        const size_t dropped = before - text_.size();
        // It takes lines out of the prologue only.
        if (prologue_ >= dropped) cmpg::dropunusedlocals(text_, prologue_ - dropped);
        if (cmpqkg_addtext(pgm_, 0, kFenvFreeOpen, -1)) return 1;
        if (cmpqkg_addtext(pgm_, 0, text_.data(), static_cast<ptrdiff_t>(text_.size()))) return 1;
        return cmpqkg_addtext(pgm_, 0, kFenvFreeClose, -1);
    }

private:
    void release() {
        pgm_->entrytext = nullptr;
        pgm_->entrydecls = nullptr;
        pgm_->entryunit = nullptr;
        pgm_->framelate = cmpg::kFrameInPrologue;
    }
    CMPQKGPGM *pgm_;
    std::string text_;
    cmpg::EntryDecls decls_{text_};
    size_t prologue_ = 0;
};

}  // namespace

// Steps 23.6-23.11: the LINK return switch and the end of an entry function.
extern "C" int cmpqkg_mainend(GCMP *ctx, int segment) {
    CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    if (!pgm) return 1;
    bool dbg = ctx->cs && ctx->cs->dbgon;
    if (lines(pgm, {"\n\n"}) || lineput(pgm, "/*--- LINKPOP: switch for handling link statements ---*/\n", true) ||
        lineflush(pgm))
        return 1;
    if (pgm->gs.linkcounter != 0) {
        if (lineput(pgm, "/*--- never want to just run into LINKPOP ---*/\n", true) ||
            lineput(pgm, "goto CMPEND;\n\n", true) || lineflush(pgm) || lineput(pgm, "_LINKPOP:\n", true) ||
            lineput(pgm, "if ( thread->linkdepth == 0 ) goto CMPEND;\n", true))
            return 1;
        // Every LINK pushed a debugger frame: its RETURN pops it (the depth
        // is at least 1 here).
        if (dbg && lineput(pgm, "CMPDEBUG_STACKPOPL(thread);\n", true)) return 1;
        if (lineput(pgm, "switch ( thread->linkstack[--thread->linkdepth] ) {\n", true)) return 1;
        pgm->line.indent += 3;
        char buf[96];
        for (int i = 0; i < pgm->gs.linkcounter; i++) {
            std::snprintf(buf, sizeof buf, "case %i : goto _LINKRET_%i; break;\n", i, i);
            if (lineput(pgm, buf, true)) return 1;
        }
        pgm->line.indent -= 3;
        if (lineput(pgm, "}\n\n", true)) return 1;
    } else if (lineput(pgm, "_LINKPOP: ;\n\n", true)) {
        return 1;
    }
    if (lineflush(pgm)) return 1;
    if (pgm->guard && lines(pgm, {"   } \n", "   else return(4);\n"})) return 1;
    if (lines(pgm, {"    /********** End of code **********/", "   CMPEND:\n"})) return 1;
    if (dbg && lines(pgm, {"   CMPDEBUG_STACKPOPF(thread);\n"})) return 1;
    if (segment == 0 && pgm->profiling && (pgm->profstate & 2) && cmpqkg_gprof) cmpqkg_gprof(ctx, nullptr, 2);
    if (pgm->trace != 0 && lines(pgm, {"      CMPFTRACE(ctx,nthread,(char*)0,TRACE_EXECSTOP);\n"})) return 1;
    // An entry that never set its frame left the thread's as it found it.
    if (pgm->framelate != cmpg::kFrameDue && lines(pgm, {"      thread->stack_trace = 0; \n"})) return 1;
    if (lines(pgm, {"      return( rc ); \n"})) return 1;
    if (cmpqkg_lazydispatch(ctx, segment)) return 1;
    return lines(pgm, {"}               \n"});
}

extern "C" int cmpqkg_start(GCMP *ctx) {
    CMPQKGPGM *pgm = cmpqkg_pgm(ctx);
    if (!pgm || !ctx->cs) return 1;
    CMPSTATE *cs = ctx->cs;
    const bool profile = ctx->profile != 0;
    if (cmpqkg_prologue(pgm, profile)) {
        setstatus(ctx, CMP_ST_NOMEM);
        return 1;
    }
    // 11. Run-time routines.
    defineQKGroutines(ctx);
    if (failed(ctx)) return 1;
    // 12, 14. External-function packages (with the kernel-extension
    // declarations their C source may use).
    defineExtFuncs(ctx, ctx->pgm.efnrec);
    // 13. The program's structure types.
    if (cmpqkg_structtypes(ctx) != 0) {
        setstatus(ctx, 1);
        return 1;
    }
    // 15. Symbol set-up.
    if (failed(ctx)) return 1;
    if (cmpqkg_syminit) cmpqkg_syminit(ctx);
    if (failed(ctx)) return 1;
    // 16. PDV blocks as structures (PDVs 1, 4, 5 and 6 only with GENSYMNAMES).
    // The count of user PDV definitions is kept out of the eleven made here.
    CMPPDVAREA *area = cmppdv_area(cs);
    const int32_t nuser = area ? area->nuser : 0;
    if (area) area->nuser = -11;
    struct Restore {
        CMPPDVAREA *a;
        int32_t n;
        ~Restore() {
            if (a) a->nuser = n;
        }
    } restore{area, nuser};
    void *defs[CMPQKG_NPDVS] = {};
    const int64_t nthreads = pgm->rtctx.nthreads;
    if (cmp_pdvdef) {
        for (int n = 1; n <= 11; n++) {
            if (!cs->gensymnames && (n == 1 || n == 4 || n == 5 || n == 6)) continue;
            char *base = nullptr;
            int64_t stride = 0, count = 0;
            if (n <= 7) {
                if (cmppdv_blockinfo) cmppdv_blockinfo(ctx, n, &base, &stride, &count);
            } else if (n == 8 || n == 9) {
                count = pgm->pdvcount[n];
                size_t size = static_cast<size_t>(nthreads * count * 8);
                void *block = size ? pgm->pool->alloc(pgm->pool, size, QK_ZEROFILL) : nullptr;
                if (size && !block) {
                    cmpqkg_report(ctx, QKCMP_GEN_NOMEM, static_cast<long>(size));
                    setstatus(ctx, CMP_ST_NOMEM);
                    return 1;
                }
                (n == 8 ? pgm->pdv8block : pgm->pdv9block) = block;
                base = static_cast<char *>(block);
                stride = count * 8;
            }
            defs[n] = cmp_pdvdef(ctx, base, stride, count, PDVSTRUCTNAMES[n], n);
            if (!defs[n]) return 1;
        }
    }
    // 17. Symbols: variables, each segment's own symbols, other kinds,
    // literals, arrays.
    if (cmpqkg_symdef) {
        for (CMPSYM *s = cs->var_head; s; s = s->chain) cmpqkg_symdef(s, ctx, pgm, defs);
        for (CMPSYM *s = cs->oth_head; s; s = s->chain) cmpqkg_symdef(s, ctx, pgm, defs);
        for (CMPSYM *s = cs->lit_head; s; s = s->chain) cmpqkg_symdef(s, ctx, pgm, defs);
        for (CMPSYM *s = cs->arr_head; s; s = s->chain) cmpqkg_symdef(s, ctx, pgm, defs);
        // Derivative arrays of the differentiator stand in its segment lists.
        for (int n = 0; n < CMP_NSTLISTS; n++)
            if (CMPLIST *l = cmppdv_seglist(cs, n))
                for (int64_t i = 0; i < l->count; i++)
                    if (auto *s = static_cast<CMPSYM *>(l->items[i]); s && s->kind == 'a') cmpqkg_symdef(s, ctx, pgm, defs);
        if (failed(ctx)) return 1;
    }
    if (area) area->nuser = nuser;
    restore.a = nullptr;
    if (cmp_pdvdeffinal && cmp_pdvdeffinal(ctx) != 0) {
        setstatus(ctx, CMP_ST_FAIL);
        return 1;
    }
    // 18. Per-thread PDV tables when the blocks are not declared as structures.
    if (!cs->gensymnames) {
        for (int64_t t = 0; t < nthreads; t++) {
            CMPTHREAD *th = &pgm->rtctx.threads[t];
            // The table may already exist (the structure declarations fill
            // the entries of the PDVs they declare); 1, 4, 5 and 6 are set here.
            if (!th->pdvs)
                th->pdvs = static_cast<char **>(pgm->pool->alloc(pgm->pool, 13 * sizeof(char *), QK_ZEROFILL));
            if (!th->pdvs) {
                cmpqkg_report(ctx, QKCMP_UPDV_NOMEMGEN);
                setstatus(ctx, CMP_ST_NOMEM);
                return 1;
            }
            for (int n : {1, 4, 5, 6}) {
                char *base = nullptr;
                int64_t stride = 0, count = 0;
                if (cmppdv_blockinfo && cmppdv_blockinfo(ctx, n, &base, &stride, &count) == 0 && base)
                    th->pdvs[n] = base + t * stride;
            }
        }
    }
    // Numeric constants by name, seen by every function of both units.
    if (cmpqkg_litconsts(ctx)) {
        setstatus(ctx, CMP_ST_NOMEM);
        return 1;
    }
    // 19. User FUNCTION and SUBROUTINE code.
    if (lines(pgm, {"\n\n", "/*------ user-define ZUR routines ------*/", "\n\n"})) return 1;
    pgm->profiling = profile ? 1 : 0;
    cmpqkg_lazysection(ctx, 1);
    if (cmpqkg_guserfunc && cmpqkg_guserfunc(ctx) != 0) return 1;
    cmpqkg_lazysection(ctx, 0);
    pgm->profiling = 0;
    // 20. Host-function declarations; the declared marks are cleared after.
    cmpqkg_defqorfunc(ctx);
    for (auto *e = static_cast<CMPHOSTFN *>(ctx->hostfuncs); e; e = e->next) e->flags &= ~CMPHF_DECLARED;
    if (failed(ctx)) return 1;
    // 21. Operation lists.
    if (cmpqkg_opsinit && cmpqkg_opsinit(ctx) != 0) return 1;
    // 22. Methods.
    if (lines(pgm, {"\n\n", "/*------ user-define Methods ------*/", "\n\n"})) return 1;
    if (cmpqkg_gmethods) {
        pgm->profiling = profile ? 1 : 0;
        cmpqkg_lazysection(ctx, 1);
        int r = cmpqkg_gmethods(ctx);
        cmpqkg_lazysection(ctx, 0);
        pgm->profiling = 0;
        if (r != 0) return 1;
    }
    cmpqkg_lazyentries(ctx);
    // 23. Entry functions, one per segment with statements.
    for (int n = 0; n < cs->nstlists && n < pgm->nentries; n++) {
        if (!cs->sthead || !cs->sthead[n]) continue;
        pgm->profiling = (n == 0 && profile) ? 1 : 0;
        pgm->gs.segment = n;
        pgm->gs.stcounter = 1;
        HeldEntry held(pgm);
        if (cmpqkg_addfmt(pgm, 0, "\n\nQKStatus main_%i(cmpctxptr ctx, int nthread, cmpthrdptr thread ) {", n) || lines(pgm, {"\n\n"}))
            return 1;
        if (!cmpqkg_stackvars || !cmpqkg_gprog) {
            // The statement generators are not part of this build.
            cmpqkg_report(ctx, QKCMP_GEN_NOCODEGEN);
            setstatus(ctx, CMP_ST_FAIL);
            return 1;
        }
        cmpqkg_stackvars(ctx, pgm, nullptr, nullptr);
        held.endprologue(!pgm->trace && !cs->dbgon && !pgm->profiling);
        cmpqkg_gdrop(pgm);
        pgm->line.indent = 3;
        if (pgm->trace != 0 && lines(pgm, {"   CMPFTRACE(ctx,nthread,(char*)0,TRACE_EXECSTART);\n\n"})) return 1;
        if (cs->dbgon && lines(pgm, {"   CMPDEBUG_STACKPUSHF(thread, 1);\n"})) return 1;
        if (!cmpqkg_gprog(ctx, n) || failed(ctx)) {
            if (cs->status && *cs->status == CMP_ST_NOMEM) cmpqkg_report(ctx, QKCMP_GEN_NOCODEGEN);
            if (!failed(ctx)) setstatus(ctx, CMP_ST_FAIL);
            return 1;
        }
        if (cmpqkg_mainend(ctx, n) || cmpqkg_lazyend(ctx, n) || held.write()) return 1;
    }
    pgm->profiling = 0;
    return 0;
}
