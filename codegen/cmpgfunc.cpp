// User-function generation: every FUNCTION and SUBROUTINE block that the
// program defines and references becomes one C function of the compile
// unit, "int _<id>( fncparptr fnc, double * ret )" (an xstrptr result for a
// character function), and a stub "__<id>" bound to the run-time call
// routine that fills the parameter block and calls it.
//
// The body is written by the statement generator over the function's own
// statements, between the locals of cmpqkg_stackvars (with the stack PDV)
// and the label CMPEND, which error exits jump to.  Every function ends
// with an epilogue after CMPEND: control that reaches it without a RETURN
// returns a missing result (an empty one for a character function), never
// falls off the end of the C function.
#include "codegen/cmpgfunc.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/cmpmem.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmpgstmt.h"
#include "codegen/cmpoplists.h"
#include "codegen/cmppdv.h"
#include "runtime/cmphostcall.h"

// The run-time entry of object methods (objects), reached weakly.
extern "C" int genericObjFunc(struct QKCMP_INST *inst) __attribute__((weak));

using namespace cmpg;

namespace {

constexpr size_t kIdentRoom = 32;  // the identifier buffer of a function
constexpr size_t kIdentMax = 29;   // identifier without a uniqueness suffix
constexpr size_t kPrefixedMax = 28;
// A stack PDV above this size is probed page by page (the locals around it
// stay well inside the rest of a page).
constexpr int64_t kStackProbeBytes = 2048;

bool generated(const CMPFUNC *f) {
    return (f->flags1 & CMPFN_F1_DEFINED) && (f->flags1 & CMPFN_F1_REFERENCED) &&
           !(f->flags2 & CMPFN_F2_EXTERNC) && !(f->flags1 & CMPFN_F1_DELETE);
}

bool written(const CMPFUNC *f) { return generated(f) && f->body && !(f->flags2 & CMPFN_F2_INSTALLED); }

std::string trimmed(const char *t, int64_t n) {
    std::string s(t ? t : "", t && n > 0 ? static_cast<size_t>(n) : 0);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The identifier of a name with its package prefix, before the
// uniqueness suffix.
std::string baseident(const CMPFUNC *f) {
    std::string name(f->name, static_cast<size_t>(f->namelen));
    if (f->flags2 & CMPFN_F2_PLAINID) return name;
    std::string pkg;
    if (f->librec && f->librec->pkgnamelen > 0) pkg = trimmed(f->librec->pkgname, f->librec->pkgnamelen);
    else if (f->pkgnamelen > 0) pkg = trimmed(f->pkgname, f->pkgnamelen);
    std::string id;
    if (pkg.empty()) {
        id = name.substr(0, kIdentMax);
    } else {
        const int64_t p = static_cast<int64_t>(pkg.size()), fl = static_cast<int64_t>(name.size());
        if (p + fl <= static_cast<int64_t>(kPrefixedMax)) {
            id = pkg + "_" + name;
        } else {
            const int64_t d = p + fl - static_cast<int64_t>(kPrefixedMax);
            int64_t keepp = p, keepf = fl;
            if (fl >= p && fl > d) keepf = fl - d;
            else if (fl >= p) keepp = p - d / 2, keepf = static_cast<int64_t>(kPrefixedMax) - keepp;
            else if (p > d) keepp = p - d;
            else keepf = fl - d / 2, keepp = static_cast<int64_t>(kPrefixedMax) - keepf;
            if (keepp < 0) keepp = 0;
            if (keepf < 0) keepf = 0;
            id = pkg.substr(0, static_cast<size_t>(keepp)) + "_" + name.substr(0, static_cast<size_t>(keepf));
        }
    }
    if (f->objtype) {
        size_t colon = id.find(':');
        if (colon != std::string::npos) id[colon] = '_';
    }
    for (char &c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) c = '_';
    }
    return id;
}

bool taken(GCMP *ctx, const CMPFUNC *self, const std::string &id) {
    if (id == "a1") return true;
    CMPFUNCTAB *t = cmpfun_table(ctx);
    for (CMPFUNC *g = t ? t->head : nullptr; g; g = g->next)
        if (g != self && g->cident && id == g->cident) return true;
    return false;
}

void bindstub(GCMP *ctx, CMPQKGPGM *p, const CMPFUNC *f, bool character) {
    std::string stub = std::string("__") + f->cident;
    void *addr = character ? reinterpret_cast<void *>(&cmpqkg_qorfuncc) : reinterpret_cast<void *>(&cmpqkg_qorfuncn);
    if (p->imc.cg->bindSymbol(p->imc.unit, stub.c_str(), addr) != QK_OK) setstatus(ctx, CMP_ST_NOMEM);
}

bool charfunc(const CMPFUNC *f) { return f->result && f->result->type == 'c' && !(f->flags1 & CMPFN_F1_NORETURN); }

void gen_prototype(GCMP *ctx, CMPFUNC *f, int declare) {
    CMPQKGPGM *p = pgm(ctx);
    const bool chr = charfunc(f);
    if (declare) {
        put(p, "%s __%s(cmpthrdptr,stptr,opptr,void*,int,int,fncparptr,double*,xstrptr,double*);\n",
            chr ? "void" : "double", f->cident);
        bindstub(ctx, p, f, chr);
        put(p, chr ? "int _%s( fncparptr fnc, xstrptr ret );" : "int _%s( fncparptr fnc, double * ret );", f->cident);
        flush(p);
        return;
    }
    put(p, chr ? "int _%s( fncparptr fnc, xstrptr ret )\n{" : "int _%s( fncparptr fnc, double * ret )\n{", f->cident);
    flush(p);
    p->line.indent += 3;
}

// A FUNCTION differentiated through its body hands the caller its
// derivatives at RETURN: entry k of its derivative cache goes to _ders[k].
void retders(GCMP *ctx, CMPQKGPGM *p, const CMPFUNC *f) {
    if (f->nders <= 0) return;
    iput(p, "if ( _ders ) {\n");
    for (auto *e = static_cast<const CMPFNDER *>(f->derreqs); e; e = e->next) {
        iput(p, "   _ders[%d] = ", e->id);
        if (e->der && e->der != ctx->cs->lit_0) sym(ctx, e->der, 0);
        else puts(p, "0");
        puts(p, ";\n");
    }
    iput(p, "}\n");
}

void epilogue(GCMP *ctx, CMPFUNC *f, CMPSTMT *st, bool fromreturn) {
    CMPQKGPGM *p = pgm(ctx);
    CMPSYM *r = (f->flags1 & CMPFN_F1_NORETURN) ? nullptr : f->result;
    if (r && fromreturn) {
        if (r->type == 'c') {
            iput(p, "MOVECC(ctx->gcmp,thread,&pdv.%s,ret,(opptr)0x%p);\n", cmp_qkgsymname(ctx, r),
                 static_cast<void *>(st ? st->firstop : nullptr));
        } else {
            iput(p, "*ret = ");
            sym(ctx, r, 0);
            puts(p, ";\n");
            retders(ctx, p, f);
        }
        puts(p, "\n");
    } else if (r) {
        // Control reached the end without a RETURN: the result is missing.
        iput(p, r->type == 'c' ? "ret->curlen = 0;\n" : "*ret = QKMACMISSING;\n");
    }
    cmpqkg_stackrelease(ctx, f);
    puts(p, "\n");
    if (p->trace) iput(p, "CMPFTRACE(ctx,nthread,(char*)0x%p,TRACE_SUBRSTOP);\n", static_cast<void *>(f->name));
    if (p->profiling) {
        cmpqkg_gprof(ctx, st, 4);
        cmpqkg_gprof(ctx, st, 2);
        p->profstate |= 1;
    }
    iput(p, "return(rc);\n");
    flush(p);
}

int definition(GCMP *ctx, CMPQKGPGM *p, CMPFUNC *f) {
    CMPSTATE *prog = ctx->cs;
    const uint8_t savedtrace = p->trace;
    f->body->dbgon = prog->dbgon;
    f->body->putdisabled = prog->putdisabled;
    ctx->outer = prog;
    ctx->cs = f->body;
    p->gs.further[0] = f;
    auto restore = [&]() {
        ctx->cs = prog;
        ctx->outer = nullptr;
        p->gs.further[0] = nullptr;
        p->trace = savedtrace;
    };
    cmpqkg_defqorfunc(ctx);
    cmpqkg_funcsyminit(ctx, f);
    if (failed(ctx) || cmpqkg_opsinit(ctx) != 0) {
        restore();
        if (!failed(ctx)) setstatus(ctx, CMP_ST_FAIL);
        return 1;
    }
    p->line.indent = 0;
    put(p, "\n\n");
    gen_prototype(ctx, f, 0);
    CMPFUNCDECL decl{};
    decl.record = f;
    decl.name = f->name;
    decl.nargs = static_cast<int32_t>(f->params.count);
    decl.getsders = f->nders > 0 ? 1 : 0;
    cmpqkg_stackvars(ctx, p, &decl, nullptr);
    cmpqkg_gdrop(p);
    p->line.indent = 3;
    iput(p, "int voffset = 0;\n");
    iput(p, "/*----- Initialize stack PDV -----*/\n");
    // A stack PDV that may span pages (temporary arrays live in it) is
    // touched a page at a time from its top down before use: a thread whose
    // stack runs out meets the guard page and ends the run with an
    // exception, where a first store at the bottom of the structure could
    // land past the guard in another thread's memory.
    if (cmpqkg_stackbytes(ctx, f) > kStackProbeBytes) {
        iput(p, "{ volatile char *pg = (volatile char *)&pdv + sizeof(pdv);\n");
        iput(p, "  while (pg - 4096 > (volatile char *)&pdv) { pg -= 4096; *pg = 0; } }\n");
    }
    iput(p, "pdv.fnc = fnc;\n");
    // A numeric argument is read through its pointer in the caller's
    // parameter block, which stays put for the call: one local per argument
    // saves the walk through the block at every use.
    for (int64_t i = 0; i < f->params.count; i++) {
        const auto *s = static_cast<const CMPSYM *>(f->params.items[i]);
        if (s && s->type == 'n' && s->kind != 'm')
            iput(p, "double * const qkarg_%lld = fnc->par[%lld].loc.floc;\n", static_cast<long long>(i + 1),
                 static_cast<long long>(i + 1));
    }
    flush(p);
    cmpqkg_initstack(ctx, f);
    if (ctx->cs->dbgon) puts(p, "   CMPDEBUG_STACKPUSHF(thread, 1);\n");
    if (p->trace) iput(p, "CMPFTRACE(ctx,nthread,(char*)0x%p,TRACE_SUBRSTART);\n", static_cast<void *>(f->name));
    iput(p, "QKSTOP();\n");
    flush(p);
    p->gs.stcounter = 1;
    p->gs.segment = 0;
    CMPSTMT *last = cmpqkg_gprog(ctx, 0);
    if (!last || failed(ctx)) {
        restore();
        if (!failed(ctx)) setstatus(ctx, CMP_ST_FAIL);
        return 1;
    }
    puts(p, "   CMPEND: ;\n");
    if (f->flags1 & CMPFN_F1_NORETURN) {
        if (ctx->cs->dbgon) puts(p, "   CMPDEBUG_STACKPOPF(thread);\n");
        cmpqkg_gtrace(ctx, nullptr, CMPQKG_TRACE_FLOW);
    }
    epilogue(ctx, f, last, false);
    p->line.indent = 0;
    puts(p, "}\n\n");
    flush(p, 0);
    gen_offsetfunc(ctx, f);
    cmpqkg_fastfn(ctx, f);
    restore();
    return failed(ctx) ? 1 : 0;
}

// The functions a body calls.
std::vector<CMPFUNC *> callees(GCMP *ctx, const CMPFUNC *f) {
    std::vector<CMPFUNC *> out;
    CMPSTATE *b = f->body;
    for (int l = 0; b && b->sthead && l < b->nstlists; l++)
        for (CMPSTMT *st = b->sthead[l]; st; st = st->next)
            cmpqkg_eachoplist(st, [&](CMPOP *ops) {
                for (CMPOP *op = ops; op; op = op->next)
                    if (op->code < 0)
                        if (CMPFUNC *g = cmpfun_byid(ctx, -op->code)) out.push_back(g);
                return 0;
            });
    return out;
}

// Marks every function on a call cycle recursive (f calls g calls f as well
// as f calling itself): such a function can have several calls running on
// one thread at once.
void markrecursive(GCMP *ctx, CMPFUNCTAB *t) {
    std::unordered_map<CMPFUNC *, std::vector<CMPFUNC *>> calls;
    for (CMPFUNC *f = t->head; f; f = f->next)
        if (written(f)) calls[f] = callees(ctx, f);
    for (auto &[f, direct] : calls) {
        std::unordered_set<CMPFUNC *> seen;
        std::vector<CMPFUNC *> work(direct.begin(), direct.end());
        while (!work.empty()) {
            CMPFUNC *g = work.back();
            work.pop_back();
            if (g == f) {
                f->flags3 |= CMPFN_F3_RECURSIVE;
                break;
            }
            if (!seen.insert(g).second) continue;
            auto it = calls.find(g);
            if (it != calls.end()) work.insert(work.end(), it->second.begin(), it->second.end());
        }
    }
}

}  // namespace

extern "C" {

CMPFUNC *cmpqkg_curfunc(GCMP *ctx) {
    CMPQKGPGM *p = ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr;
    return p ? static_cast<CMPFUNC *>(p->gs.further[0]) : nullptr;
}

void cmpqkg_funcname(GCMP *ctx, CMPFUNC *f) {
    if (!f || f->cident) return;
    const std::string base = baseident(f);
    std::string id = base;
    // A clash takes the first free decimal suffix, as long as it needs.
    for (long k = 0; taken(ctx, f, id); k++) id = base + std::to_string(k);
    CMPSTATE *cs = ctx->outer ? ctx->outer : ctx->cs;
    const size_t room = id.size() + 1 > kIdentRoom ? id.size() + 1 : kIdentRoom;
    auto *text = static_cast<char *>(cmpalloc(cs, cs->mainpool, room, QK_ZEROFILL, CMPMU_NAME));
    if (!text) {
        if (cs->status) *cs->status = CMP_ST_FAIL;
        return;
    }
    std::memcpy(text, id.c_str(), id.size() + 1);
    f->cident = text;
}

void cmpqkg_gretfunc(GCMP *ctx, CMPSTMT *st) {
    CMPFUNC *f = cmpqkg_curfunc(ctx);
    if (!f) return;
    // The subroutine's ENDSUB right after a RETURN is traced as run.
    CMPQKGPGM *p = pgm(ctx);
    if (st && st->next && st->next->kind == 14 && (f->flags1 & CMPFN_F1_NORETURN)) {
        CMPSTMT *saved = p->gs.curstmt;
        p->gs.curstmt = st->next;
        cmpqkg_gtrace(ctx, nullptr, CMPQKG_TRACE_FLOW);
        p->gs.curstmt = saved;
    }
    epilogue(ctx, f, st, true);
}

int cmpqkg_guserfunc(GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    CMPFUNCTAB *t = ctx ? cmpfun_table(ctx) : nullptr;
    if (!p || !t || !t->head) return 0;
    p->gs.further[1] = nullptr;
    for (CMPFUNC *f = t->head; f; f = f->next) {
        f->entry = nullptr;
        f->offsetfn = 0;
    }
    // Declarations first: a function may call one written after it.
    for (CMPFUNC *f = t->head; f; f = f->next) {
        if (!generated(f)) continue;
        cmpqkg_funcname(ctx, f);
        if (failed(ctx) || !f->cident) {
            if (!failed(ctx)) setstatus(ctx, CMP_ST_FAIL);
            return 1;
        }
        if (f->flags2 & CMPFN_F2_INSTALLED) {
            // The run routine itself: its calls pass an instance when the
            // entry has a template or user word, else the call's records.
            if (f->insttemplate || f->user) put(p, "int _%s(struct QKCMP_INST *);\n", f->cident);
            else put(p, "int _%s(funcptr,opptr,gcmpptr,cmpthrdptr,int);\n", f->cident);
            flush(p);
            const std::string run = std::string("_") + f->cident;
            // A method of an object type is reached through the dispatcher,
            // which hands it the calling thread's instance.
            void *target = f->objtype && genericObjFunc ? reinterpret_cast<void *>(&genericObjFunc) : f->run;
            if (!f->run || p->imc.cg->bindSymbol(p->imc.unit, run.c_str(), target) != QK_OK) {
                setstatus(ctx, f->run ? CMP_ST_NOMEM : CMP_ST_FAIL);
                return 1;
            }
        } else if (f->body) {
            gen_prototype(ctx, f, 1);
            put(p, "\n");
            flush(p);
        }
        if (failed(ctx)) return 1;
    }
    markrecursive(ctx, t);
    cmpqkg_fastfnplan(ctx, p);
    if (failed(ctx)) return 1;
    for (CMPFUNC *f = t->head; f; f = f->next)
        if (written(f) && definition(ctx, p, f) != 0) return 1;
    return 0;
}

int cmpqkg_bindfuncs(GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    CMPFUNCTAB *t = ctx ? cmpfun_table(ctx) : nullptr;
    if (!p || !t || !p->imc.image) return 0;
    for (CMPFUNC *f = t->head; f; f = f->next) {
        if (!written(f) || !f->cident) continue;
        std::string name = std::string("_") + f->cident;
        f->entry = p->imc.cg->findSymbol(p->imc.image, name.c_str());
        if (!f->entry || cmpqkg_setfuncoffsets(ctx, f, p->imc.cg, p->imc.image) != 0) {
            cmpqkg_report(ctx, QKCMP_GEN_NOFUNCPTR, name.c_str());
            setstatus(ctx, CMP_ST_FAIL);
            return 1;
        }
    }
    return 0;
}

}  // extern "C"

extern "C" void *cmpfunc_subnext(GCMP *ctx, void *prev, CMPSUBREF *out) {
    CMPFUNCTAB *t = ctx ? cmpfun_table(ctx) : nullptr;
    if (!t) return nullptr;
    CMPFUNC *f = prev ? static_cast<CMPFUNC *>(prev)->next : t->head;
    while (f && (f->flags2 & (CMPFN_F2_INSTALLED | CMPFN_F2_EXTERNC))) f = f->next;
    if (!f) return nullptr;
    if (out) {
        out->name = f->name;
        out->namelen = f->namelen;
        out->referenced = (f->flags1 & CMPFN_F1_REFERENCED) ? 1 : 0;
        out->defined = (f->flags1 & CMPFN_F1_DEFINED) && !(f->flags1 & CMPFN_F1_DELETE) ? 1 : 0;
        out->cs = f->body;
    }
    return f;
}
