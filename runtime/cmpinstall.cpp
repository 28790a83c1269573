// Installation of functions whose work a library or client routine does:
// an install record becomes a function entry with parameter symbols, a
// result symbol, its set-up and run routines and the installed mark, and
// (through qkcmpinst) an instance template.  Also the instance accessors
// the run routines read their call through, and the set-up call the parser
// makes for each call site.
//
// Every failure returns 1 and leaves what was done so far; an allocation
// failure sets the compile status word to 1016 through the allocator.
// Installing a name that is installed already is no failure and changes
// nothing (the first installation's routines, descriptors and user word
// stay).
#include "runtime/cmpinst.h"

#include <cstring>
#include <string>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"

extern "C" {
// The full name type.method of an object type's method (object types).
int cmpobjtype_getfuncname(void *objtype, const char *method, char *out, int64_t room) __attribute__((weak));
}

namespace {

constexpr int64_t kNameRoom = 256;  // the longest installed name, type.method included
constexpr int64_t kCharParamLen = 64;
constexpr int64_t kObjectLen = 2048;
constexpr int64_t kDictionaryLen = 256;

CMPSTATE *mainstate(GCMP *ctx) { return ctx->outer ? ctx->outer : ctx->cs; }

void setstatus(GCMP *ctx, int32_t code) {
    CMPSTATE *cs = mainstate(ctx);
    if (cs && cs->status && *cs->status == 0) *cs->status = code;
}

bool returnsvalue(const QKCMP_INSTARG &r) {
    return r.ctype != QKCMP_CT_VOID || (r.flags & (QKCMP_IA_POINTER | QKCMP_IA_RESULT)) != 0;
}

bool character(int ctype) { return ctype == QKCMP_CT_CHAR || ctype == QKCMP_CT_CHARPTR; }

// The name the entry goes by: the install name, or type.method.
bool entryname(void *objtype, const char *name, std::string &out) {
    if (!name || !*name) return false;
    if (!objtype) {
        out = name;
        return static_cast<int64_t>(out.size()) < kNameRoom;
    }
    if (!cmpobjtype_getfuncname) return false;
    char buf[kNameRoom] = {};
    if (cmpobjtype_getfuncname(objtype, name, buf, kNameRoom) != 0 || !buf[0]) return false;
    out.assign(buf, strnlen(buf, kNameRoom - 1));
    return true;
}

// Step 8: the result symbol's type and length from the result C type.
void settyperesult(CMPFUNC *f, const QKCMP_INSTARG &r) {
    CMPSYM *s = f->result;
    if (character(r.ctype)) {
        s->type = 'c';
        s->subtype = 64;
        s->size = kCharParamLen;
    } else if (r.ctype == QKCMP_CT_DYNAMIC) {
        s->type = ' ';
        s->subtype = 0;
        s->size = 0;
    } else {
        s->type = 'n';
        s->subtype = 1;
        s->size = 8;
    }
    f->rtype = s->type;
    f->rlen = static_cast<int16_t>(s->type == 'c' ? kCharParamLen : s->type == 'n' ? 1 : 0);
}

// Step 9: one parameter symbol per argument descriptor.
bool makeparams(CMPFUNC *f, const CMPINSTFORM *form, GCMP *ctx) {
    CMPSTATE *cs = mainstate(ctx);
    const int n = form->nargs > 0 ? form->nargs : 0;
    if (n > 0) cmplsta(&f->params, n, ctx);
    if (cs->status && *cs->status) return false;
    if (n == 0) return true;
    auto *syms = static_cast<CMPSYM *>(cmpalloc(cs, cs->mainpool, sizeof(CMPSYM) * static_cast<size_t>(n),
                                               QK_ZEROFILL, CMPMU_SYM));
    auto *descs = static_cast<QKCMP_INSTARG *>(cmpalloc(cs, cs->mainpool, sizeof(QKCMP_INSTARG) * static_cast<size_t>(n),
                                                       QK_ZEROFILL, CMPMU_OTHER));
    if (!syms || !descs) return false;
    std::memcpy(descs, form->args, sizeof(QKCMP_INSTARG) * static_cast<size_t>(n));
    f->argdescs = descs;
    for (int i = 0; i < n; i++) {
        CMPSYM *s = &syms[i];
        const QKCMP_INSTARG &d = descs[i];
        s->kind = 'v';
        s->sclass = ' ';
        s->dep = CMP_NODEP;
        if (character(d.ctype)) {
            s->type = 'c';
            s->subtype = 64;
            s->size = kCharParamLen;
            if (d.flags & QKCMP_IA_LITERAL) s->kind = 'l';
        } else if (d.ctype == QKCMP_CT_OBJECT || d.ctype == QKCMP_CT_DICTIONARY) {
            s->kind = 'o';
            s->type = 'o';
            s->subtype = d.ctype == QKCMP_CT_OBJECT ? kObjectLen : kDictionaryLen;
            if (d.ctype == QKCMP_CT_OBJECT && d.objtypename) {
                auto *name = static_cast<CMPSTRDESC *>(cmpalloc(cs, cs->mainpool, sizeof(CMPSTRDESC), QK_ZEROFILL, CMPMU_OTHER));
                if (!name) return false;
                *name = *d.objtypename;
                descs[i].objtypename = name;
            }
        } else if (d.flags & (QKCMP_IA_VECTOR | QKCMP_IA_MATRIX)) {
            s->kind = 'm';
            s->type = 'n';
            s->subtype = 1;
            s->size = 8;
            CMPMAT *m = cmpmtrx(cs, ctx);
            if (!m) return false;
            const int nth = ctx->nthreads > 0 ? ctx->nthreads : 1;
            const uint8_t ndim = (d.flags & QKCMP_IA_VECTOR) ? 1 : 2;
            for (int t = 0; t < nth; t++) {
                m[t].ndim = ndim;
                m[t].starmask = ndim == 1 ? 0x80 : 0xC0;
            }
            s->value = m;
        } else {
            s->type = 'n';
            s->subtype = 1;
            s->size = 8;
        }
        if (!character(d.ctype) && (d.flags2 & QKCMP_IA2_OUT)) s->flag3 |= SYM_F3_OUTARGS;
        cmplst(&f->params, s, ctx);
    }
    return !(cs->status && *cs->status);
}

CMPINSTFORM formof(const QKCMP_INSTREC *rec) {
    CMPINSTFORM form{};
    form.name = rec->name;
    form.nargs = rec->nargs;
    form.args = rec->args;
    form.result = rec->result;
    form.flags[0] = rec->flags[0];
    form.flags[1] = rec->flags[1];
    form.spare = rec->spare;
    form.user = rec->user;
    form.package = rec->package;
    return form;
}

}  // namespace

extern "C" {

int cmpinstobjf(void *objtype, const CMPINSTFORM *form, void *setup, void *run, GCMP *ctx) {
    if (!form || !ctx || !ctx->cs || (form->nargs > 0 && !form->args) || form->nargs < 0) return 1;
    std::string name;
    if (!entryname(objtype, form->name, name)) return 1;
    // 1-2.
    const bool value = returnsvalue(form->result);
    CMPFUNCTAB *t = cmpfun_table(ctx);
    if (!t) return 1;
    CMPFUNC *f = cmpfun_find(name.c_str(), static_cast<int64_t>(name.size()), ctx);
    // 3. Installed already: the first installation stays.
    if (f && (f->flags2 & CMPFN_F2_INSTALLED)) return 0;
    if (f && f == t->loading) {
        // 4. The function being loaded: its result symbol again in this scope.
        if (f->result) {
            CMPSYM *r = cmpsymdx(f->result->name, f->result->namelen, 'v', f->result->type == 'c' ? 'c' : 'n',
                                 f->result->type == 'c' ? 64 : 1, ctx);
            if (!r) {
                setstatus(ctx, CMP_ST_FAIL);
                return 1;
            }
            f->result = r;
        }
    } else {
        // 5-7. A user function outside a package is taken over; one of a
        // package keeps its entry and is hidden by the new one.
        f = cmpfun_defineFunction(name.c_str(), value ? 1 : 0, ctx, nullptr, nullptr);
        if (!f) return 1;
        if (f->flags2 & CMPFN_F2_INSTALLED) return 0;
        if (!value) {
            f->flags1 |= CMPFN_F1_NORETURN;
            f->result = nullptr;
        }
        f->objtype = objtype;
    }
    // 8. The result.
    auto *rd = static_cast<QKCMP_INSTARG *>(cmpalloc(mainstate(ctx), mainstate(ctx)->mainpool, sizeof(QKCMP_INSTARG),
                                                    QK_ZEROFILL, CMPMU_OTHER));
    if (!rd) return 1;
    *rd = form->result;
    f->resultdesc = rd;
    if (value) {
        if (!f->result) {
            f->result = cmpsym(mainstate(ctx));
            if (!f->result) return 1;
            f->result->kind = 'v';
            f->result->dep = CMP_NODEP;
        }
        settyperesult(f, form->result);
    } else {
        f->rtype = 'n';
        f->rlen = 1;
    }
    if (form->package) f->homepkg = form->package;
    // 9.
    if (!makeparams(f, form, ctx)) return 1;
    // 10.
    if (form->flags[1] & QKCMP_IF1_VARARGS) f->flags2 |= CMPFN_F2_VARARGS;
    if (form->flags[0] & QKCMP_IF0_COPIED) f->flags1 |= CMPFN_F1_COPIED;
    f->setup = setup;
    f->run = run;
    f->user = form->user;
    f->flags1 |= CMPFN_F1_DEFINED;
    f->flags2 |= CMPFN_F2_COMPLETE | CMPFN_F2_INSTALLED;
    return 0;
}

int cmpinstf(const CMPINSTFORM *form, void *setup, void *run, GCMP *ctx) {
    return cmpinstobjf(nullptr, form, setup, run, ctx);
}

int cmpinstobjfunc(void *objtype, const char *name, int nargs, const QKCMP_INSTARG *args,
                   const QKCMP_INSTARG *result, void *user, void *setup, void *run, int flags, GCMP *ctx) {
    CMPINSTFORM form{};
    form.name = name;
    form.nargs = nargs;
    form.args = args;
    if (result) form.result = *result;
    else form.result.ctype = QKCMP_CT_VOID;
    form.flags[0] = static_cast<uint8_t>(flags & 0xFF);
    form.flags[1] = static_cast<uint8_t>((flags >> 8) & 0xFF);
    form.user = user;
    return cmpinstobjf(objtype, &form, setup, run, ctx);
}

int cmpinst(const char *name, int nargs, const QKCMP_INSTARG *args, const QKCMP_INSTARG *result, void *user,
            void *setup, void *run, int flags, GCMP *ctx) {
    return cmpinstobjfunc(nullptr, name, nargs, args, result, user, setup, run, flags, ctx);
}

int qkcmpinstObj(void *objtype, QKCMP_INSTREC *rec, GCMP *ctx) {
    if (!rec || !ctx || !ctx->cs) return 1;
    CMPSTATE *cs = mainstate(ctx);
    auto *inst = static_cast<QKCMP_INST *>(cmpalloc(cs, cs->mainpool, sizeof(QKCMP_INST), QK_ZEROFILL, CMPMU_OTHER));
    if (!inst) return 1;
    inst->qkcmp = ctx->owner;
    inst->userptr = rec->user;
    const CMPINSTFORM form = formof(rec);
    if (cmpinstobjf(objtype, &form, reinterpret_cast<void *>(rec->setup), reinterpret_cast<void *>(rec->run), ctx) != 0)
        return 1;
    std::string name;
    if (!entryname(objtype, rec->name, name)) return 1;
    CMPFUNC *f = cmpfun_find(name.c_str(), static_cast<int64_t>(name.size()), ctx);
    if (!f) return 1;
    f->insttemplate = inst;
    return 0;
}

int qkcmpinst(QKCMP_INSTREC *rec, GCMP *ctx) { return qkcmpinstObj(nullptr, rec, ctx); }

int cmpinstargcount(const QKCMP_INST *inst) { return inst && inst->op ? inst->op->nargs : 0; }

CMPSYM *cmpinstgetarg(const QKCMP_INST *inst, int n) {
    if (!inst || !inst->op || n < 0 || n > inst->op->nargs) return nullptr;
    return inst->op->slot[n];
}

int cmpinst_setup(CMPFUNC *f, CMPSTMT *st, CMPOP *op, GCMP *ctx) {
    if (!f || !(f->flags2 & CMPFN_F2_INSTALLED) || !f->setup) return 0;
    QKCMP_INST inst{};
    inst.qkcmp = ctx ? ctx->owner : nullptr;
    inst.userptr = f->user;
    inst.function = f;
    inst.stmt = st;
    inst.op = op;
    return reinterpret_cast<QKCMP_INSTSETUP>(f->setup)(&inst) != 0 ? 1 : 0;
}

}  // extern "C"
