// The QKCMP words of installed functions: installation (installfunc,
// installobjfunc, install_outputfunc), the accessors run routines read
// their call through (instf_*), and qkcmp_symsetc, which sets a character
// symbol on a worker thread.
#include "front/qkcmpinstw.h"

#include <algorithm>
#include <cstring>

#include "base/cmpfuncrec.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmppdvaddr.h"

namespace {

// The word kept in the operation's slot after its last argument.
CMPSYM **userslot(QKCMP_INST *inst) {
    if (!inst || !inst->op || inst->op->nslots < static_cast<uint32_t>(inst->op->nargs) + 1) return nullptr;
    return &inst->op->slot[inst->op->nargs + 1];
}

}  // namespace

extern "C" {

int installfunc(QKCMP *obj, QKCMP_INSTREC *rec) { return obj ? qkcmpinst(rec, obj->gcmp) : 1; }

int installobjfunc(QKCMP *obj, void *objtype, QKCMP_INSTREC *rec) {
    return obj ? qkcmpinstObj(objtype, rec, obj->gcmp) : 1;
}

// An OUTPUT statement was parsed: the installed output function, when a
// client installed one, is used by the program and is declared and bound
// with its generated code.
void cmpfunc_markoutput(GCMP *ctx) {
    auto *f = static_cast<CMPFUNC *>(ctx ? cmpfuns("_OUTPUT_", 8, ctx) : nullptr);
    if (f && (f->flags2 & CMPFN_F2_INSTALLED)) f->flags1 |= CMPFN_F1_REFERENCED;
}

int install_outputfunc(QKCMP *obj, QKCMP_INSTREC *rec) {
    if (!obj || !rec) return 1;
    const char *name = rec->name;
    const QKCMP_INSTARG result = rec->result;
    const uint8_t f0 = rec->flags[0], f1 = rec->flags[1], spare = rec->spare;
    rec->name = "_OUTPUT_";
    rec->result.ctype = QKCMP_CT_INT;
    rec->flags[0] = rec->flags[1] = 0;
    rec->spare = 0;
    const int rc = qkcmpinst(rec, obj->gcmp);
    rec->name = name;
    rec->result = result;
    rec->flags[0] = f0;
    rec->flags[1] = f1;
    rec->spare = spare;
    return rc;
}

int instf_numargs(QKCMP_INST *inst) { return cmpinstargcount(inst); }

CMPSYM *instf_getarg(QKCMP_INST *inst, int n) { return cmpinstgetarg(inst, n); }

void instf_setuserarg(QKCMP_INST *inst, void *word) {
    if (CMPSYM **s = userslot(inst)) *s = static_cast<CMPSYM *>(word);
}

void *instf_getuserarg(QKCMP_INST *inst) {
    CMPSYM **s = userslot(inst);
    return s ? *s : nullptr;
}

// A method call's slot points to a record whose second word is the user's.
void instf_setobjuserarg(QKCMP_INST *inst, void *word) {
    CMPSYM **s = userslot(inst);
    if (s && *s) reinterpret_cast<void **>(*s)[1] = word;
}

void *instf_getobjuserarg(QKCMP_INST *inst) {
    CMPSYM **s = userslot(inst);
    return s && *s ? reinterpret_cast<void **>(*s)[1] : nullptr;
}

int instf_getfuncname(QKCMP_INST *inst, CMPSTRDESC *out) {
    auto *f = inst ? static_cast<CMPFUNC *>(inst->function) : nullptr;
    if (!f || !out) return 1;
    out->maxlen = out->len = f->namelen;
    out->text = f->name;
    return 0;
}

int instf_symsetc(QKCMP_INST *inst, CMPSYM *sym, const X_STRING *value) {
    if (!inst) return 1;
    return qkcmp_symsetc(static_cast<QKCMP *>(inst->qkcmp), sym, value, inst->thread, inst->nlag);
}

int qkcmp_symsetc(QKCMP *, CMPSYM *sym, const X_STRING *value, CMPTHREAD *thread, int index) {
    if (!sym) return 0;
    if (!thread || sym->type != 'c') return 1;
    auto *x = reinterpret_cast<X_STRING *>(cmp_pdvaddr(sym, thread, index));
    if (!x) return 1;
    const int64_t n = value && value->data && value->curlen > 0 ? value->curlen : 0;
    if (sym->subtype == 128 || sym->kind == 't') {
        if (n > x->alloclen || !x->data) cmppdv_growString(thread, x, sym, n);
        if (!x->data) return 1;
        const int64_t k = std::min(n, x->alloclen);
        if (x != value && k > 0) std::memmove(x->data, value->data, static_cast<size_t>(k));
        x->curlen = k;
        if (sym->subtype == 128) return 0;
        const int64_t room = std::min(x->maxlen, x->alloclen);
        if (k < room) std::memset(x->data + k, ' ', static_cast<size_t>(room - k));
        return 0;
    }
    if (x == value || !x->data) return x->data ? 0 : 1;
    const int64_t k = std::min(n, x->maxlen);
    if (k > 0) std::memmove(x->data, value->data, static_cast<size_t>(k));
    if (k < x->maxlen) std::memset(x->data + k, ' ', static_cast<size_t>(x->maxlen - k));
    x->curlen = x->maxlen;
    return 0;
}

}  // extern "C"
