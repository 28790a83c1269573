// Symbol storage classes and the local declarations of generated code.
//
// cmpqkg_syminit numbers every symbol for generated code (layout blocks
// 1-5 stay; temporaries go to 6 and 7, arrays and matrices to 8, values
// held through a pointer to 9) and counts the members of each PDV;
// cmpqkg_symdef adds each symbol to its PDV definition with its C
// declaration; cmpqkg_stackvars writes the locals at the top of every
// generated function.  Any text that comes from the user's program (a
// method name) is written as an escaped C string literal.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "base/cmpmem.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmpentryframe.h"
#include "codegen/cmpentrytemps.h"
#include "codegen/cmpentrypdvs.h"
#include "codegen/cmppdv.h"
#include "cstruct/cmpstruct.h"

extern "C" {
void cmpqkg_funcstackvars(GCMP *ctx, void *func) __attribute__((weak));
void cmpqkg_gprof(GCMP *ctx, CMPSTMT *st, int kind) __attribute__((weak));
}

namespace {

inline void setstatus(CMPSTATE *cs, int32_t v) {
    if (cs && cs->status) *cs->status = v;
}

int line(CMPQKGPGM *pgm, const char *text) { return cmpqkg_addtext(pgm, 1, text, -1); }

template <class F> void eachsym(CMPSYM *head, F f) {
    for (CMPSYM *s = head; s; s = s->chain) f(s);
}
template <class F> void eachseg(CMPSTATE *cs, F f) {
    for (int n = 0; n < CMP_NSTLISTS; n++)
        if (CMPLIST *l = cmppdv_seglist(cs, n))
            for (int64_t i = 0; i < l->count; i++)
                if (auto *s = static_cast<CMPSYM *>(l->items[i])) f(s);
}

bool structbase(const CMPSYM *s) { return s->kind == 'a' && (s->flag3 & SYM_F3_STRUCT); }

}  // namespace

extern "C" {

CMPLOCALSTATE *cmpqkg_localstate(CMPQKGPGM *pgm) {
    if (!pgm) return nullptr;
    if (!pgm->gs.pdvext && pgm->pool)
        pgm->gs.pdvext = pgm->pool->alloc(pgm->pool, sizeof(CMPLOCALSTATE), QK_ZEROFILL);
    return static_cast<CMPLOCALSTATE *>(pgm->gs.pdvext);
}

void cmpqkg_syminit(GCMP *ctx) {
    auto *pgm = ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr;
    if (!pgm || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    CMPLOCALSTATE *ls = cmpqkg_localstate(pgm);
    if (!ls) {
        cmpqkg_report(ctx, QKCMP_GEN_NOMEM, 48L);
        setstatus(cs, CMP_ST_NOMEM);
        return;
    }
    std::memset(pgm->pdvcount, 0, sizeof pgm->pdvcount);
    ls->pdv8next = ls->pdv9next = 0;
    const long nthreads = pgm->rtctx.nthreads > 0 ? pgm->rtctx.nthreads : 1;
    auto prepare = [&](CMPSYM *s) {
        s->flag3 &= static_cast<uint8_t>(~0x04);
        if (s->kind == 'm' && s->value) {
            auto *m = static_cast<CMPMAT *>(s->value);
            for (long t = 0; t < nthreads; t++) {
                m[t].pdv = s->pdv;
                m[t].offset = s->offset;
            }
            if (m[0].pdv == PDV_N) pgm->pdvcount[PDV_N]++;
        }
        if (!s->value || !(s->pdv < PDV_USER || s->kind == 'a' || s->kind == 'm')) return false;
        if (s->kind == 'f' || s->kind == 'i' || s->kind == 's') return false;
        if (s == cs->lit_blank || cmp_litnameok(s)) return false;
        return true;
    };
    auto count = [&](CMPSYM *s, int n) {
        s->pdv = static_cast<int16_t>(n);
        pgm->pdvcount[n]++;
        if (n == PDV_A && structbase(s)) pgm->pdvcount[n]++;
    };
    auto variable = [&](CMPSYM *s, bool seg) {
        if (!prepare(s)) return;
        // A structure held in a user PDV's block stays in that block.
        if (structbase(s) && s->pdv >= PDV_USER) return;
        int n;
        if (seg && s->kind == 't') n = s->type == 'c' ? PDV_C : PDV_T;
        else if (s->kind == 'a' || s->kind == 'm') n = PDV_A;
        else if (s->sclass == 'a') n = PDV_S;
        else if (s->pdv == PDV_NONE) return;
        else n = s->pdv;
        if (n < 1 || n > PDV_S) return;
        count(s, n);
    };
    auto other = [&](CMPSYM *s) {
        if (!prepare(s)) return;
        int n = s->kind == 'l' ? PDV_S : s->kind == 'm' ? PDV_A : s->type == 'c' ? PDV_C : PDV_T;
        count(s, n);
    };
    eachsym(cs->var_head, [&](CMPSYM *s) { variable(s, false); });
    eachseg(cs, [&](CMPSYM *s) { variable(s, true); });
    eachsym(cs->oth_head, other);
    eachsym(cs->lit_head, other);
    eachsym(cs->arr_head, [&](CMPSYM *s) { variable(s, false); });
}

}  // extern "C"

namespace {

// cmpqkg_symdef for a symbol that goes into its PDV's definition: apart,
// so that the many it passes over (a long statement's temporaries, whose
// blocks of doubles need no member) cost none of its frame.
__attribute__((noinline)) void definemember(CMPSYM *sym, GCMP *ctx, CMPQKGPGM *pgm, void **pdvdefs, int n) {
    CMPSTATE *cs = ctx->cs;
    const bool gensym = cs->gensymnames != 0;
    auto *def = static_cast<CMPPDVDEF *>(pdvdefs[n]);
    CMPLOCALSTATE *ls = cmpqkg_localstate(pgm);
    if (!def || !ls) return;
    auto keep = [&](const std::string &text) -> const char * {
        char *p = static_cast<char *>(pgm->pool->alloc(pgm->pool, text.size() + 1, 0));
        if (!p) {
            cmpqkg_report(ctx, QKCMP_GEN_NOMEM, static_cast<long>(text.size() + 1));
            return nullptr;
        }
        std::memcpy(p, text.c_str(), text.size() + 1);
        return p;
    };
    auto doubles = [&]() -> std::pair<std::string, int64_t> {
        if (sym->sclass == 'l' && sym->maxlag != 0)
            return {"double %s[" + std::to_string(sym->maxlag + 1) + "]", (sym->maxlag + 1) * 8};
        return {"double %s", 8};
    };
    const long nthreads = pgm->rtctx.nthreads > 0 ? pgm->rtctx.nthreads : 1;
    std::string decl;
    int64_t size = 8, offset = sym->offset;
    switch (n) {
    case 2: case 5: case 1: case 4: case 6:
        std::tie(decl, size) = doubles();
        if (n == 1 || n == 4 || n == 6) decl = "double %s", size = 8;
        break;
    case 3:
        if (sym->type == 'c') decl = "struct X_STRING %s", size = CMP_XSTR_SIZE;
        else std::tie(decl, size) = doubles();
        break;
    case 7:
        decl = "struct X_STRING %s", size = CMP_XSTR_SIZE;
        break;
    case 8: {
        const int64_t cnt = pgm->pdvcount[PDV_A];
        const int64_t k = ls->pdv8next;
        auto **tab = static_cast<void **>(pgm->pdv8block);
        if (k >= cnt || !tab) return;
        if (sym->kind == 'm') {
            auto *mats = static_cast<CMPMAT *>(sym->value);
            if (gensym && mats[0].pdv == PDV_N && pdvdefs[1]) {
                const char *d1 = keep("double %s[" + std::to_string(mats[0].n) + "]");
                if (d1)
                    cmp_pdvmember(ctx, static_cast<CMPPDVDEF *>(pdvdefs[1]), d1, static_cast<int64_t>(mats[0].n) * 8,
                                  mats[0].offset, sym, 0);
            }
            for (long t = 0; t < nthreads; t++) tab[t * cnt + k] = &mats[t];
            decl = "struct CMPMAT * %s";
        } else if (auto *d = static_cast<CMPARRAY *>(sym->value); structbase(sym) && d->structtype) {
            // A structure variable: each thread's entry is its instance.
            auto *type = static_cast<CMPSTRTYPE *>(d->structtype);
            auto *inst = static_cast<char *>(d->instblock);
            for (long t = 0; t < nthreads; t++) tab[t * cnt + k] = inst ? inst + t * type->size : nullptr;
            decl = "struct " + std::string(type->name.text, static_cast<size_t>(type->name.len)) + " * %s";
        } else {
            for (long t = 0; t < nthreads; t++) tab[t * cnt + k] = d;
            decl = "struct CMPARRAY * %s";
        }
        offset = k * 8;
        ls->pdv8next++;
        break;
    }
    case 9: {
        const int64_t cnt = pgm->pdvcount[PDV_S];
        const int64_t k = ls->pdv9next;
        auto **tab = static_cast<void **>(pgm->pdv9block);
        if (k >= cnt || !tab) return;
        // The working value of a character member of a C structure is one
        // X_STRING per thread (the structure is per thread too).
        const bool perthread = (sym->flag3 & SYM_F3_STRUCT) && sym->type == 'c' && sym->kind == 'v';
        for (long t = 0; t < nthreads; t++)
            tab[t * cnt + k] = perthread ? static_cast<void *>(static_cast<X_STRING *>(sym->value) + t) : sym->value;
        decl = sym->type == 'c' ? "struct X_STRING * %s" : "double * %s";
        offset = k * 8;
        ls->pdv9next++;
        break;
    }
    default: return;
    }
    const char *d = keep(decl);
    if (!d) return;
    if (cmp_pdvmember(ctx, def, d, size, offset, sym, 0) == 0) sym->flag3 |= 0x04;
}

}  // namespace

extern "C" {

void cmpqkg_symdef(CMPSYM *sym, GCMP *ctx, CMPQKGPGM *pgm, void **pdvdefs) {
    if (!sym || !ctx || !ctx->cs || !pgm || !pdvdefs || !sym->value) return;
    if (sym->flag3 & 0x04) return;  // already a member in this generation
    const int n = sym->pdv;
    if (n < 1 || n > PDV_S) return;
    if (!ctx->cs->gensymnames && (n == 1 || n == 4 || n == 5 || n == 6)) return;
    definemember(sym, ctx, pgm, pdvdefs, n);
}

void cmpqkg_stackvars(GCMP *ctx, CMPQKGPGM *pgm, void *func, void *method) {
    if (!ctx || !ctx->cs || !pgm) return;
    CMPSTATE *cs = ctx->cs;
    CMPLOCALSTATE *ls = cmpqkg_localstate(pgm);
    if (!ls) return;
    auto *fn = static_cast<CMPFUNCDECL *>(func);
    auto *meth = static_cast<CMPMETHODDECL *>(method);
    char buf[256];
    auto fmt = [&](const char *f, long v) {
        std::snprintf(buf, sizeof buf, f, v);
        line(pgm, buf);
    };
    // 1. Thread data.
    line(pgm, "\n   /*--- thread data ---*/");
    if (fn) {
        fmt("   cmpthrdptr  thread = (cmpthrdptr)fnc->par[%li].loc.uloc;", fn->nargs + 1L);
        line(pgm, "   int         nthread = thread->threadn;");
        line(pgm, "   cmpctxptr   ctx = thread->ctx;");
    } else {
        // An entry function (main_N, its checked copy qkchk_main_N) gets
        // its thread's record as a parameter; a method finds it.
        if (meth) line(pgm, cmpg::kEntryThreadDecl);
        if (ls->hasexeclabels) line(pgm, "   int         execi;");
    }
    // The numeric locals that may go unused ("   double      NAME;"): in
    // main_N's prologue noted, and written when its body is known
    // (cmpentrytemps.h); everywhere else written now.
    auto *held = !fn && !meth ? static_cast<cmpg::EntryDecls *>(pgm->entrydecls) : nullptr;
    std::string t;
    const char doubledecl[] = "   double      ";
    auto number = [&](const char *name, bool lasting = true) {
        if (held) {
            if (!held->defer(name, lasting)) {
                cmpqkg_report(ctx, QKCMP_GEN_NOMEM, 16L);
                setstatus(cs, CMP_ST_NOMEM);
            }
            return;
        }
        t.assign(doubledecl).append(name).append(";");
        cmpqkg_addtext(pgm, 1, t.data(), static_cast<ptrdiff_t>(t.size()));
    };
    // 2. Scratch variables.
    line(pgm, "\n   /*--- temporary storage for structure element ---*/");
    number("structtemp");
    for (const char *t : {"\n   /*--- local variables for array indexing ---*/", "   unsigned long * __MULT;",
                          "   unsigned long * __DIM;"})
        line(pgm, t);
    // 3-4. Numeric temporaries kept in C locals, each declared once: those
    // of the symbol chain (a chain holds a symbol once), then those of the
    // statement lists not declared yet.  Only the few temporaries of the
    // lists need a set: a long statement has 100,000 on the chain.
    int64_t segtemps = 0;
    eachseg(cs, [&](CMPSYM *s) { segtemps += s->kind == 't' && s->type == 'n'; });
    const bool segdecl = segtemps < 1000 && !fn;
    std::unordered_set<const CMPSYM *> segs, declared;
    if (segdecl)
        eachseg(cs, [&](CMPSYM *s) {
            if (s->kind == 't' && s->type == 'n') segs.insert(s);
        });
    // Written here, the temporaries' lines go to the unit some at a time
    // (a long statement has 100,000 of them): the text is the same.  Each
    // is copied into a buffer of its own size, the name's length read from
    // its C-name record (CMPSYM.pdvwords[0]).
    // The buffer is made at the first line, not filled first.
    constexpr size_t kLinesRoom = 65536, kDeclLen = sizeof doubledecl - 1;
    std::unique_ptr<char[]> lines;
    size_t used = 0, room = 0;
    auto passlines = [&] {
        if (used) cmpqkg_addtext(pgm, 1, lines.get(), static_cast<ptrdiff_t>(used));
        used = 0;
    };
    auto local = [&](CMPSYM *s) {
        const char *name = cmp_qkgsymname(ctx, s);
        if (!name) return;
        if (held) return number(name);
        const size_t n = static_cast<size_t>(static_cast<const CMPCNAME *>(s->pdvwords[0])->length);
        if (used + n + kDeclLen + 2 > room) {
            const size_t more = std::max(kLinesRoom + 256, used + n + kDeclLen + 2);
            auto bigger = std::make_unique_for_overwrite<char[]>(more);
            if (used) std::memcpy(bigger.get(), lines.get(), used);
            lines = std::move(bigger);
            room = more;
        }
        char *at = lines.get() + used;
        if (used) *at++ = '\n';
        std::memcpy(at, doubledecl, kDeclLen);
        std::memcpy(at + kDeclLen, name, n);
        at[kDeclLen + n] = ';';
        used = static_cast<size_t>(at + kDeclLen + n + 1 - lines.get());
        if (used >= kLinesRoom) passlines();
    };
    // Naming the temporaries adds no symbol: one batch (cmp_qkgtempbatch).
    cmp_qkgtempbatch(ctx, 1);
    if (!fn) {
        eachsym(cs->oth_head, [&](CMPSYM *s) {
            if (s->kind == 't' && s->type == 'n' && (s->flag1 & SYM_F1_REF) && (!meth || !meth->hassym || meth->hassym(meth, s))) {
                if (!segs.empty() && segs.count(s)) declared.insert(s);
                local(s);
            }
        });
    }
    // The count decides where derivative temporaries live (keptlocal): with
    // 1,000 or more on the lists none of them is declared here, and all of
    // them stay in the PDV.
    ls->nlocaltemps = fn ? 0 : segtemps;
    if (segdecl) {
        eachseg(cs, [&](CMPSYM *s) {
            if (s->kind == 't' && s->type == 'n' && declared.insert(s).second) local(s);
        });
    }
    cmp_qkgtempbatch(ctx, 0);
    passlines();
    // 5.
    for (const char *t : {"\n\n", "   struct STACK_TRACE stack_trace;\n", "   QKStatus    rc = 0;"}) line(pgm, t);
    number("nresult");
    if (ls->rtindex) line(pgm, "   unsigned long index;");
    // 6. Profiling.
    if (pgm->profiling)
        for (const char *t : {"   struct CMPRUNTIME ** _cmpsttime_ = 0;", "   CMPCLOCKTIME _cmpst_start_, _cmpst_end_ = {0};",
                              "   CMPCLOCKTIME _cmpfunc_start_, _cmpfunc_end_ = {0};",
                              "   register struct CMPRUNTIME * _cmpst_timeinfo_;"})
            line(pgm, t);
    // 7. Derivative arrays handed to called functions.
    line(pgm, "\n   /*--- derivative array to pass to functions ---*/");
    const int64_t dersize = ls->dersize ? ls->dersize : pgm->hf.dertotal;
    const int64_t derptrs = ls->derptrs ? ls->derptrs : pgm->hf.ufcalls;
    if (dersize > 0 && derptrs > 0) {
        fmt("   double      _funcders[%li];", static_cast<long>(dersize));
        ls->funcders = 1;
        std::string t = "   double   ";
        for (int64_t i = 1; i <= derptrs; i++) t += " * _funcder" + std::to_string(i) + (i < derptrs ? "," : ";");
        line(pgm, t.c_str());
    } else {
        line(pgm, cmpg::kEntryFuncdersDecl);
        ls->funcders = 0;
    }
    // 8. Derivative code switch.
    if (fn && fn->getsders) {
        line(pgm, "\n   /*--- derivative array passed to me ---*/");
        fmt("   double    * _ders = (double*)fnc->par[%li].loc.uloc;", fn->nargs + 2L);
        line(pgm, "\n   /*--- Should we run derivative code? ---*/");
        line(pgm, "   int         _der_ = (_ders!=0);");
    } else {
        line(pgm, "\n   /*--- Should we run derivative code? ---*/");
        line(pgm, cmpg::kEntryDerDecl);
    }
    // 9-10.
    line(pgm, "\n   struct QKCMP_INST _inst;");
    line(pgm, "\n   struct X_STRING xstr;");
    for (int j = 0; j < ls->movsums; j++) {
        number(("sum_" + std::to_string(j)).c_str(), false);
        fmt("   int         sumcount_%li;", j);
        fmt("   int         saveoffset_%li;", j);
        fmt("   char *      mavgmissing_%li;", j);
    }
    if (ls->movsums > 0) line(pgm, "\n\n");
    // 11. Parameter block of host functions.
    const int64_t a = ls->hfmaxargs ? ls->hfmaxargs : pgm->hf.moreargs;
    if (a > 0) {
        line(pgm, "\n   /*---- create FNCPAR structure for QOR functions -----*/");
        line(pgm, "   struct {\n       struct FNCPAR fncpar;");
        if (a > 1) fmt("       struct FNCARG fncpar_moreargs[%li];", static_cast<long>(a - 1));
        line(pgm, "   } fncpar_stackvar;\n");
        line(pgm, "   fncparptr fncptr = (fncparptr)&fncpar_stackvar;\n");
        if (pgm->hf.nums > 0) fmt("   double fncparNums[%li];", static_cast<long>(pgm->hf.nums));
        else line(pgm, "   double * fncparNums = 0;");
    }
    // 12. Character result buffers.
    const bool cres = pgm->hf.charuse != 0;
    if (cres) {
        line(pgm, "   struct X_STRING cresult;");
        line(pgm, "   struct X_STRING vcresult;");
    }
    // 13.
    line(pgm, "\n\n");
    line(pgm, "\n   /*----- stack save/restore declarations -----*/\n");
    if (fn) line(pgm, "   char    prev_incodestream = 5;\n\n");
    else line(pgm, (std::string(cmpg::kEntryIncodeDecl) + "\n\n").c_str());
    // 14. PDV pointers.
    if (fn) {
        line(pgm, "   struct PDVS * pdv9 = (struct PDVS *) thread->pdvs[9];");
        line(pgm, "\n\n");
        if (cmpqkg_funcstackvars) cmpqkg_funcstackvars(ctx, fn->record);
    } else {
        if (!cs->gensymnames) {
            // A block that holds no symbol is never read through its
            // pointer: the pointer would only cost a load at every call.
            const CMPPDVAREA *area = cmppdv_area_peek(cs);
            for (int n : {1, 4, 5, 6}) {
                if (meth && meth->pdvbitmap && !(meth->pdvbitmap[n / 8] & (0x80 >> (n % 8)))) continue;
                if (area && area->nsyms[n] == 0 && (n > 2 || area->nelem[n] == 0)) continue;
                std::snprintf(buf, sizeof buf, "   double* pdv%i = (double*) thread->pdvs[%i];", n, n);
                line(pgm, buf);
            }
        }
        cmp_pdvdeclare(ctx, meth ? meth->pdvbitmap : nullptr);
        cmppdv_laglocals(ctx);
        line(pgm, "\n\n");
        for (int j = 0; j < ls->lagvars; j++) fmt("   int        vlag_%li;", j);
        line(pgm, cmpg::kEntryVoffsetDecl);
        line(pgm, cmpg::kEntryChkbDecl);
        line(pgm, "\n\n");
    }
    // 15. Recovery of run-time exceptions.  The compile service's guard
    // macros need their scope declared once among the locals.
    line(pgm, "   /*----- declare signal handling vars ----------------*/");
    // Only its address is used (a frame with a recovery point has a
    // non-null recovery_code); nothing reads its value.
    line(pgm, "   void * __fp_recovery_address;");
    line(pgm, cmpg::kEntryScopeDecl);
    if (a > 0) fmt("   fncpar_stackvar.fncpar.par[0].type=(char)%li;", 88L);
    // 16.
    if (cres) {
        line(pgm, "   cresult.curlen = 0; cresult.maxlen = 32767; cresult.alloclen = 32767;");
        line(pgm, "   cresult.data = thread->cResultBuffer; cresult.pool = 0;");
        fmt("   cresult.smh = (ptr) thread->smh; cresult.cei  = %li;", static_cast<long>(ctx->cei));
        fmt("   vcresult.curlen = 0; vcresult.maxlen = %li; vcresult.alloclen = thread->cResultBufferL;", 2147483647L);
        line(pgm, "   vcresult.data = thread->cResultBuffer; vcresult.pool = thread->m->pool;");
        fmt("   vcresult.smh = (ptr) thread->smh; vcresult.cei  = %li;", static_cast<long>(ctx->cei));
    }
    // 17.
    if (meth && pgm->profiling && cmpqkg_gprof) cmpqkg_gprof(ctx, nullptr, 7);
    // 18. The stack-trace frame.
    if (fn || meth || pgm->profiling) line(pgm, "\n\n   stack_trace.recovery_code = &__fp_recovery_address;");
    else cmpqkg_addtext(pgm, 0, "\n\n", -1);
    if (fn) {
        line(pgm, "   stack_trace.stack_pdv = (ptr) &pdv;\n");
        line(pgm, "   stack_trace.prev = thread->stack_trace;\n");
        line(pgm, "   thread->stack_trace = &stack_trace;\n");
        cmpqkg_gfmt(pgm, "stack_trace.func = (ptr)0x%p;\n", fn->record);
        cmpqkg_gfmt(pgm, "stack_trace.funcname = (char*)0x%p;\n", static_cast<const void *>(fn->name));
        cmpqkg_gflush(pgm, 0);
        if (pgm->profiling) line(pgm, "   stack_trace.stmt_starttime = (ptr)&_cmpst_start_;\n");
    } else if (!meth && !pgm->profiling) {
        // main_N's frame as one text: the entry may move it to where its
        // body first needs it (cmpentryframe.h).
        cmpqkg_addtext(pgm, 0, cmpg::kEntryFrameSet, -1);
    } else {
        line(pgm, "   stack_trace.stack_pdv = 0;\n");
        line(pgm, "   stack_trace.prev = 0;\n");
        line(pgm, "   stack_trace.func = 0;\n");
        if (meth) {
            std::string name(meth->name ? meth->name : "", meth->name && meth->namelen > 0 ? static_cast<size_t>(meth->namelen) : 0);
            std::string t = "   stack_trace.funcname =  " + cmpqkg_cquote_s(name + "_METH") + ";";
            line(pgm, t.c_str());
        } else {
            line(pgm, "   stack_trace.funcname = \"MAIN\";\n");
        }
        if (pgm->profiling) line(pgm, "   stack_trace.stmt_starttime = (ptr)&_cmpst_start_;\n");
        line(pgm, "   thread->stack_trace = &stack_trace;\n");
    }
    if (!fn && ls->guard) {
        line(pgm, "   /* ASSERT handler --------------- */");
        line(pgm, "   if ( qktSetJump( thread->qkthread, thread->mainjumpbuf ) == 0 ) {\n");
        line(pgm, "   thread->mainarmed = 2;\n");
    }
    line(pgm, "\n\n");
}

}  // extern "C"
