// The stack PDV of a user function: each call of the generated C function
// keeps the function's variables in a local structure `pdv` ("PDV_" + the
// function's C identifier), initialised at the start of every call, so that
// calls on several threads and recursive calls never share a variable.
//
// Members: every symbol of the body state except parameters (reached
// through pdv.fnc, PDV 11), functions, informats and special symbols,
// numeric literals that are written as values, and system symbols the body
// never reads.  Character values own a buffer inside the structure;
// character temporaries and varying values take theirs from the thread's
// pool at the start of the call and give it back in every epilogue, so a
// deep recursion keeps only the records on the machine stack.  A temporary
// array has its descriptor and elements in the structure (a pointer member
// that run-time services follow, as for the program's own arrays); one that
// DYNAMIC_ARRAY sizes keeps the thread's descriptor, which the library
// re-allocates.
//
// The offset function "__offset%d" is compiled with the function; after the
// compile it tells where each member lies, and the symbols take those
// offsets, so run-time services reach a running function's variables
// through its frame's stack_trace.stack_pdv.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/qkutf8.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmpgfunc.h"
#include "codegen/cmpgstmt.h"
#include "codegen/cmppdv.h"
#include "cstruct/cmpstruct.h"

using namespace cmpg;

namespace {

constexpr int64_t kTempDefault = 200;    // a character temporary without length
constexpr int64_t kCharDefault = 32;     // a character value without length
constexpr int64_t kTempMax = 32767;

const char *const kNamedConstants[] = {"_TWOPI_", "_SQRT2_", "MACLOGBIG", "_SQRT2PI_", "_TDSQRTPI_"};

struct SysInit {
    const char *name;
    const char *member;
};
const SysInit kSystem[] = {{"_DELTA_", "_delta_"},       {"_NTHREADS_", "_nthreads_"},
                           {"_THREADID_", "_threadid_"}, {"_NRANKS_", "_nranks_"},
                           {"_RANKID_", "_rankid_"},     {"_NRANKTHREADS_", "_nrankthreads_"},
                           {"_RANKTHREADID_", "_rankthreadid_"}};

bool named(const CMPSYM *s, const char *n) {
    return s->name && s->namelen == std::strlen(n) && std::memcmp(s->name, n, s->namelen) == 0;
}

bool missingvalue(const CMPSYM *s) {
    const auto *v = static_cast<const double *>(s->value);
    return !v || *v != *v;
}

bool ischar(const CMPSYM *s) { return s->type == 'c'; }
bool ctemp(const CMPSYM *s) { return ischar(s) && s->kind == 't'; }
bool varying(const CMPSYM *s) { return ischar(s) && s->subtype == 128; }

int64_t charlen(const CMPSYM *s) {
    int64_t n = s->size < 0 ? -s->size - 1 : s->size;
    if (n <= 0) n = ctemp(s) ? kTempDefault : kCharDefault;
    if (n > kTempMax) n = kTempMax;
    return n;
}

const char *cname(GCMP *ctx, CMPSYM *s) {
    const char *n = cmp_qkgsymname(ctx, s);
    return n ? n : "";
}

std::vector<CMPSYM *> bodysyms(CMPSTATE *body) {
    std::vector<CMPSYM *> out;
    std::unordered_set<CMPSYM *> seen;
    auto add = [&](CMPSYM *s) {
        if (s && seen.insert(s).second) out.push_back(s);
    };
    for (CMPSYM *s = body->var_head; s; s = s->chain) add(s);
    for (CMPSYM *s = body->oth_head; s; s = s->chain) add(s);
    for (int n = 0; n < CMP_NSTLISTS; n++)
        if (CMPLIST *l = cmppdv_seglist(body, n))
            for (int64_t i = 0; i < l->count; i++) add(static_cast<CMPSYM *>(l->items[i]));
    for (CMPSYM *s = body->lit_head; s; s = s->chain) add(s);
    for (CMPSYM *s = body->arr_head; s; s = s->chain) add(s);
    for (int64_t i = 0; i < body->derlist.count; i++) add(static_cast<CMPSYM *>(body->derlist.items[i]));
    return out;
}

bool isparam(const CMPFUNC *f, const CMPSYM *s) {
    for (int64_t i = 0; i < f->params.count; i++)
        if (f->params.items[i] == s) return true;
    return false;
}

std::vector<CMPSYM *> members(GCMP *ctx, CMPFUNC *f) {
    std::vector<CMPSYM *> out;
    for (CMPSYM *s : bodysyms(f->body))
        if (!isparam(f, s) && cmpqkg_stackeligible(ctx, s)) out.push_back(s);
    return out;
}

// The per-thread descriptors of a temporary array; [0] is the template.
CMPMAT *mats(const CMPSYM *s) { return static_cast<CMPMAT *>(s->value); }

// A temporary array that DYNAMIC_ARRAY sizes at run time keeps one
// descriptor per thread, which the library re-allocates: the frame holds a
// pointer to the thread's descriptor only.
bool dynamicmat(const CMPSYM *s) {
    const CMPMAT *m = mats(s);
    return m && (m->type == 'd' || m->type == 'x' || m->further2[1]);
}

int64_t matcount(const CMPSYM *s) {
    const CMPMAT *m = mats(s);
    return m && m->n > 0 ? static_cast<int64_t>(m->n) : 1;
}

int64_t matelemlen(const CMPSYM *s) { return s->size > 0 ? s->size : 0; }

// The type of a structure variable declared in the body (not a member of
// another structure): each call has its own instance inside the frame,
// which the member accesses reach through the variable's pointer.
const CMPSTRTYPE *ownstruct(const CMPSYM *s) {
    if (s->kind != 'a' || !(s->flag3 & SYM_F3_STRUCT) || !s->value || !s->info) return nullptr;
    const auto *link = static_cast<const CMPSTRLINK *>(s->info->structlink);
    const auto *type = static_cast<const CMPSTRTYPE *>(static_cast<const CMPARRAY *>(s->value)->structtype);
    return link && link->base == s && type && type->name.text ? type : nullptr;
}

// A C double array member of such a variable: its elements are the
// instance's, at the member's offset; null for any other symbol.
const CMPSTRLINK *ownstructarray(const CMPSYM *s) {
    if (s->kind != 'm' || !s->info) return nullptr;
    const auto *link = static_cast<const CMPSTRLINK *>(s->info->structlink);
    return link && link->base && link->base != s && link->offset && ownstruct(link->base) ? link : nullptr;
}

// One member declaration, without its ";".
std::string decl(GCMP *ctx, CMPSYM *s) {
    const std::string n = cname(ctx, s);
    char buf[64];
    if (s->kind == 'm') {
        // Every call has its own descriptor and elements, so recursive calls
        // and calls on other threads never share a temporary array.
        if (dynamicmat(s)) return "matrixptr " + n;
        const long long cnt = static_cast<long long>(matcount(s));
        std::string d = "matrixptr " + n + "; struct CMPMAT _" + n + "__mat; ";
        if (!ischar(s)) {
            std::snprintf(buf, sizeof buf, "[%lld]", cnt);
            return d + "double " + n + "_buf" + buf;
        }
        // Character elements: the records, then one data area of Size + 1
        // bytes per element, so that every element keeps its own NUL.
        std::snprintf(buf, sizeof buf, "[%lld]", cnt);
        d += "struct X_STRING " + n + "_buf" + buf;
        std::snprintf(buf, sizeof buf, "[%lld]", cnt * (matelemlen(s) + 1));
        return d + "; char " + n + "_data" + buf;
    }
    if (const CMPSTRTYPE *t = ownstruct(s)) {
        const std::string tn(t->name.text, static_cast<size_t>(t->name.len));
        return "struct " + tn + " " + n + "_buf; struct " + tn + " * " + n;
    }
    if (s->kind == 'a') {
        auto *a = static_cast<CMPARRAY *>(s->value);
        std::snprintf(buf, sizeof buf, "[%lld]", static_cast<long long>(a && a->n ? a->n : 1));
        if (ischar(s)) return "struct X_STRING ** " + n + "; struct X_STRING * " + n + "_buf" + buf;
        return "double ** " + n + "; double * " + n + "_buf" + buf;
    }
    if (!ischar(s)) return "double " + n;
    if (ctemp(s) || varying(s)) return "struct X_STRING " + n;
    std::snprintf(buf, sizeof buf, "[%lld]", static_cast<long long>(charlen(s) + 1));
    return "struct X_STRING " + n + "; char " + n + "_buf" + buf;
}

void line(CMPQKGPGM *p, const std::string &t) { iput(p, "%s", t.c_str()); }

}  // namespace

extern "C" {

int cmpqkg_stackeligible(GCMP *ctx, CMPSYM *s) {
    if (!s) return 0;
    if (s->kind == 'f' || s->kind == 'i' || s->kind == 's' || s->kind == 'o') return 0;
    if (s->kind == 'm') return s->value && (s->type == 'n' || s->type == 'c') ? 1 : 0;
    if (s->kind == 'l' && s->type == 'n' && !missingvalue(s)) {
        for (const char *c : kNamedConstants)
            if (named(s, c)) return 1;
        return s->name && (s->name[0] == '\'' || s->name[0] == '"') ? 1 : 0;
    }
    CMPSTATE *prog = ctx->outer ? ctx->outer : ctx->cs;
    if (s == prog->lit_blank || s == ctx->cs->lit_blank) return 0;
    // A system symbol the body never reads costs a load per call for nothing.
    if ((s->flag6 & SYM_F6_SYSTEM) && !(s->flag1 & SYM_F1_REF)) return 0;
    if (s->type != 'n' && s->type != 'c') return 0;
    return 1;
}

void cmpqkg_eachbodysym(CMPSTATE *body, void (*fn)(CMPSYM *, void *), void *arg) {
    if (!body || !fn) return;
    for (CMPSYM *s : bodysyms(body)) fn(s, arg);
}

void cmpqkg_funcsyminit(GCMP *ctx, CMPFUNC *f) {
    for (int64_t i = 0; i < f->params.count; i++) {
        auto *s = static_cast<CMPSYM *>(f->params.items[i]);
        s->pdv = PDV_STACKFNC;
        s->offset = i + 1;
    }
    for (CMPSYM *s : bodysyms(f->body)) {
        if (isparam(f, s)) continue;
        // The stack PDV knows no retained values: a call starts afresh.
        s->flag1 &= static_cast<uint8_t>(~SYM_F1_RET);
        s->flag5 &= static_cast<uint8_t>(~SYM_F5_INDIRECT);
        if (cmpqkg_stackeligible(ctx, s)) s->pdv = PDV_STACK;
        else if (s->kind == 'l' && s->type == 'n') s->pdv = PDV_NONE;
    }
}

int cmpqkg_stackrun(GCMP *ctx, CMPFUNC *f, const CMPSYM *arr) {
    const auto *d = arr && arr->kind == 'a' ? static_cast<const CMPARRAY *>(arr->value) : nullptr;
    if (!f || !d || !d->symlist || d->n == 0) return 0;
    // Members declared one after another as doubles lie 8 bytes apart.
    const std::vector<CMPSYM *> ms = members(ctx, f);
    size_t at = 0;
    while (at < ms.size() && ms[at] != d->symlist[0]) at++;
    for (uint64_t i = 0; i < d->n; i++, at++) {
        CMPSYM *e = d->symlist[i];
        if (at >= ms.size() || ms[at] != e || (e->flag1 & SYM_F1_RET) || decl(ctx, e) != "double " + std::string(cname(ctx, e)))
            return 0;
    }
    return 1;
}

void cmpqkg_funcstackvars(GCMP *ctx, void *func) {
    auto *f = static_cast<CMPFUNC *>(func);
    CMPQKGPGM *p = pgm(ctx);
    if (!f || !p) return;
    const int saved = p->line.indent;
    p->line.indent = 3;
    iput(p, "/*----- declare PDV structure for function parms ----*/\n");
    iput(p, "struct PDV_%s {\n", f->cident);
    p->line.indent += 3;
    iput(p, "fncparptr fnc;\n");
    for (CMPSYM *s : members(ctx, f)) line(p, decl(ctx, s) + ";\n");
    flush(p);
    p->line.indent -= 3;
    iput(p, "} pdv;\n\n");
    flush(p);
    p->line.indent = saved;
}

// The descriptor and elements of a temporary array, at every call: its
// initial values, the rest missing (blank for character elements).
void init_stackmat(CMPSYM *s, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    const std::string n = cname(ctx, s);
    const char *c = n.c_str();
    const bool chr = ischar(s);
    const int64_t ninit = s->ninit > 0 && s->info && s->info->initvals ? s->ninit : 0;
    if (dynamicmat(s)) {
        iput(p, "pdv.%s = &((matrixptr)0x%p)[nthread];\n", c, static_cast<void *>(mats(s)));
        if (chr) {
            iput(p, "{struct X_STRING *xstr = (struct X_STRING *)pdv.%s->a; long i;\n", c);
            iput(p, "for (i=0; i< (long)pdv.%s->n; i++, xstr++)\n", c);
            iput(p, "   if (xstr->data && xstr->maxlen >= 0)\n      BL(xstr->data, xstr->maxlen);\n}\n");
            if (ninit) iput(p, "CMPMATINITC((symptr)0x%p,(matrixptr)pdv.%s);\n", static_cast<void *>(s), c);
            return;
        }
        iput(p, "{long i; for (i=0; i< (long)pdv.%s->n; i++) pdv.%s->a[i] = QKMACMISSING;}\n", c, c);
        if (ninit)
            iput(p, "ML((char*)0x%p,(char*)pdv.%s->a,(pdv.%s->n < %lld ? pdv.%s->n : %lld)*sizeof(double));\n",
                 s->info->initvals, c, c, static_cast<long long>(ninit), c, static_cast<long long>(ninit));
        return;
    }
    const int64_t cnt = matcount(s);
    const long long cl = static_cast<long long>(cnt);
    iput(p, "pdv.%s = &pdv._%s__mat;\n", c, c);
    iput(p, "ML((char*)0x%p,(char*)pdv.%s,sizeof(struct CMPMAT));\n", static_cast<void *>(mats(s)), c);
    if (const CMPSTRLINK *link = ownstructarray(s)) {
        iput(p, "pdv._%s__mat.a = (double *)((char *)&pdv.%s_buf + %lld);\n", c, cname(ctx, link->base),
             static_cast<long long>(*link->offset));
        return;
    }
    iput(p, "pdv._%s__mat.a = (double *)pdv.%s_buf;\n", c, c);
    if (!chr) {
        const int64_t k = ninit < cnt ? ninit : cnt;
        if (k > 0) iput(p, "ML((char*)0x%p,(char*)pdv.%s_buf,%lld*sizeof(double));\n", s->info->initvals, c,
                        static_cast<long long>(k));
        if (k < cnt) iput(p, "{long i; for (i=%lld; i<%lld; i++) pdv.%s_buf[i] = QKMACMISSING;}\n",
                          static_cast<long long>(k), cl, c);
        return;
    }
    const long long len = static_cast<long long>(matelemlen(s));
    iput(p, "{long i; for (i=0; i<%lld; i++) {\n", cl);
    iput(p, "   struct X_STRING *x = &pdv.%s_buf[i];\n", c);
    iput(p, "   x->maxlen = x->curlen = x->alloclen = %lld; x->pool = (ptr)0;\n", len);
    iput(p, "   x->smh = (ptr)0x%p; x->cei = %d;\n", ctx->strh, static_cast<int>(ctx->cei));
    iput(p, "   x->data = pdv.%s_data + i*%lld; BL(x->data,%lld); x->data[%lld] = '\\0';\n", c, len + 1, len, len);
    iput(p, "}}\n");
    // Initial values, cut to the element length.
    const char *v = ninit ? static_cast<const char *>(s->info->initvals) : nullptr;
    const char *end = v ? v + s->info->initlen : nullptr;
    for (int64_t j = 0; v && j < ninit && j < cnt && v < end; j++) {
        const size_t tl = strnlen(v, static_cast<size_t>(end - v));
        const size_t k = static_cast<size_t>(qkzsu8Fit(v, static_cast<int64_t>(tl), len));
        if (k > 0) iput(p, "ML((char*)0x%p,pdv.%s_buf[%lld].data,%lld);\n", static_cast<const void *>(v), c,
                        static_cast<long long>(j), static_cast<long long>(k));
        v += tl + 1;
    }
}

void init_stacksym(CMPSYM *s, GCMP *ctx, CMPFUNC *f) {
    CMPQKGPGM *p = pgm(ctx);
    const std::string n = cname(ctx, s);
    const char *c = n.c_str();
    if (s->kind == 'm') {
        init_stackmat(s, ctx);
        return;
    }
    if (ownstruct(s)) {
        // A call starts with a zero-filled instance, as a run does.
        iput(p, "pdv.%s = &pdv.%s_buf;\n", c, c);
        iput(p, "__builtin_memset(pdv.%s, 0, sizeof pdv.%s_buf);\n", c, c);
        return;
    }
    if (s->kind == 'a') {
        iput(p, "pdv.%s = pdv.%s_buf;\n", c, c);
        auto *a = static_cast<CMPARRAY *>(s->value);
        for (uint64_t i = 0; a && a->symlist && i < a->n; i++) {
            CMPSYM *e = a->symlist[i];
            if (!e) continue;
            iput(p, "pdv.%s_buf[%lld] =", c, static_cast<long long>(i));
            sym(ctx, e, 2);
            puts(p, ";\n");
        }
        return;
    }
    if (!ischar(s)) {
        for (const SysInit &y : kSystem)
            if (named(s, y.name) && (s->flag6 & SYM_F6_SYSTEM)) {
                iput(p, "pdv.%s = *(thread->s->%s);\n", c, y.member);
                return;
            }
        if (s->kind == 'l') {
            iput(p, "pdv.%s = *(double*)0x%p;\n", c, s->value);
        } else if (s->ninit != 0 && s->info && s->info->initvals) {
            iput(p, "pdv.%s = *(double*)0x%p;\n", c, s->info->initvals);
        } else if (s->kind == 'v') {
            iput(p, "pdv.%s = QKMACMISSING;\n", c);
        } else if (s->kind == 'd') {
            iput(p, "pdv.%s = 0.0;\n", c);
        }
        return;
    }
    const int64_t m = charlen(s);
    const long long ml = static_cast<long long>(m);
    if (ctemp(s) || varying(s)) {
        // The buffer comes from the thread's pool: CMPXSTRALLOC allocates
        // maxlen + 1 bytes for a temporary, the epilogue gives them back.
        iput(p, "pdv.%s.maxlen=%lld; pdv.%s.alloclen=0; pdv.%s.curlen=%lld;\n", c, ml, c, c, ml);
        iput(p, "pdv.%s.pool = (ptr)0; pdv.%s.smh = (ptr)0x%p; pdv.%s.cei = %d;\n", c, c, ctx->strh, c,
             static_cast<int>(ctx->cei));
        iput(p, "pdv.%s.data = (char *)0;\n", c);
        iput(p, "CMPXSTRALLOC(thread,&pdv.%s,&pdv.%s,(char *)0,(symptr)0x%p);\n", c, c, static_cast<void *>(s));
        iput(p, "if (pdv.%s.data != 0) {\n", c);
        p->line.indent += 6;
        iput(p, "BL(pdv.%s.data,%lld);pdv.%s.data[%lld] = '\\0';\n", c, ml, c, ml);
        p->line.indent -= 6;
        iput(p, "}\n");
        if (varying(s)) f->flags3 |= CMPFN_F3_STACKVARY;
        return;
    }
    iput(p, "pdv.%s.maxlen=%lld; pdv.%s.alloclen=%lld; pdv.%s.curlen=%lld;\n", c, ml, c, ml, c, ml);
    iput(p, "pdv.%s.pool = (ptr)0; pdv.%s.smh = (ptr)0x%p; pdv.%s.cei = %d;\n", c, c, ctx->strh, c,
         static_cast<int>(ctx->cei));
    iput(p, "pdv.%s.data = pdv.%s_buf;\n", c, c);
    const bool host = named(s, "_HOSTNAME_") && (s->flag6 & SYM_F6_SYSTEM) && ctx->hostname.text &&
                      ctx->hostname.length > 0;
    if (host) {
        const long long hl = static_cast<long long>(ctx->hostname.length < m ? ctx->hostname.length : m);
        iput(p, "BL(pdv.%s.data,%lld);\n", c, ml);
        iput(p, "ML((char*)0x%p,pdv.%s.data,%lld);\n", static_cast<const void *>(ctx->hostname.text), c, hl);
    } else if (s->kind == 'l' && s->value) {
        auto *x = static_cast<X_STRING *>(s->value);
        const long long n = static_cast<long long>(x->curlen < m ? x->curlen : m);
        iput(p, "BL(pdv.%s.data,%lld);\n", c, ml);
        if (n > 0 && x->data) iput(p, "ML((char*)0x%p,pdv.%s.data,%lld);\n", static_cast<void *>(x->data), c, n);
    } else if (s->ninit > 0 && s->info && s->info->initvals && s->info->initlen > 0) {
        // Its initial value (an element of an array declared over it with
        // values), cut to the length before a character that does not fit.
        const char *iv = static_cast<const char *>(s->info->initvals);
        const long long n = static_cast<long long>(qkzsu8Fit(iv, s->info->initlen, m));
        iput(p, "BL(pdv.%s.data,%lld);\n", c, ml);
        if (n > 0) iput(p, "ML((char*)0x%p,pdv.%s.data,%lld);\n", static_cast<const void *>(iv), c, n);
    } else {
        iput(p, "BL(pdv.%s.data,%lld);\n", c, ml);
    }
    iput(p, "pdv.%s.data[%lld] = '\\0';\n", c, ml);
}

int64_t cmpqkg_stackbytes(GCMP *ctx, CMPFUNC *f) {
    constexpr int64_t kRecord = 64;  // an X_STRING, a pointer or a double, with room for alignment
    int64_t total = 8;
    for (CMPSYM *s : members(ctx, f)) {
        int64_t n = kRecord;
        if (const CMPSTRTYPE *t = ownstruct(s)) {
            n += t->size;
        } else if (s->kind == 'm' && !dynamicmat(s)) {
            const int64_t cnt = matcount(s);
            n += static_cast<int64_t>(sizeof(CMPMAT)) + cnt * (ischar(s) ? kRecord + matelemlen(s) + 1 : 8);
        } else if (s->kind == 'a') {
            auto *a = static_cast<CMPARRAY *>(s->value);
            n += (a && a->n ? static_cast<int64_t>(a->n) : 1) * 8;
        } else if (ischar(s) && !ctemp(s) && !varying(s)) {
            n += charlen(s) + 1;
        }
        total += n;
    }
    return total;
}

void cmpqkg_initstack(GCMP *ctx, CMPFUNC *f) {
    CMPQKGPGM *p = pgm(ctx);
    for (CMPSYM *s : members(ctx, f)) {
        init_stacksym(s, ctx, f);
        flush(p);
    }
}

void cmpqkg_stackrelease(GCMP *ctx, CMPFUNC *f) {
    CMPQKGPGM *p = pgm(ctx);
    bool first = true;
    for (CMPSYM *s : members(ctx, f)) {
        if (s->kind == 'a' || !(ctemp(s) || varying(s))) continue;
        if (first) iput(p, "/*----- Cleanup temp strings -----*/\n");
        first = false;
        iput(p, "CMPXSTRREL(thread,&pdv.%s,(char *)0,%lld,(symptr)0x%p);\n", cname(ctx, s),
             static_cast<long long>(ctemp(s) ? charlen(s) : 0), static_cast<void *>(s));
    }
}

void gen_offsetfunc(GCMP *ctx, CMPFUNC *f) {
    CMPQKGPGM *p = pgm(ctx);
    std::vector<CMPSYM *> ms = members(ctx, f);
    if (ms.empty()) {
        f->offsetfn = 0;
        return;
    }
    auto &counter = reinterpret_cast<intptr_t &>(p->gs.further[1]);
    const int n = static_cast<int>(++counter);
    const int saved = p->line.indent;
    p->line.indent = 0;
    iput(p, "long __offset%d( int num ) {\n", n);
    cmpqkg_funcstackvars(ctx, f);
    p->line.indent = 3;
    iput(p, "switch(num) {\n");
    p->line.indent += 3;
    int k = 0;
    for (CMPSYM *s : ms)
        iput(p, "case %i: return (long)((char*)&pdv.%s - (char*)&pdv); break;\n", ++k, cname(ctx, s));
    p->line.indent -= 3;
    iput(p, "}\n");
    iput(p, "return(0L);\n");
    p->line.indent = 0;
    iput(p, "}\n\n");
    flush(p);
    p->line.indent = saved;
    f->offsetfn = n;
}

int cmpqkg_setfuncoffsets(GCMP *ctx, CMPFUNC *f, QKCGInterface *cg, QKCGImage *image) {
    if (!f->offsetfn) return 0;
    char name[32];
    std::snprintf(name, sizeof name, "__offset%d", f->offsetfn);
    auto fn = reinterpret_cast<long (*)(int)>(cg->findSymbol(image, name));
    if (!fn) return 1;
    CMPSTATE *saved = ctx->cs, *savedouter = ctx->outer;
    ctx->outer = saved;
    ctx->cs = f->body;
    int k = 0;
    for (CMPSYM *s : members(ctx, f)) s->offset = fn(++k);
    ctx->cs = saved;
    ctx->outer = savedouter;
    return 0;
}

}  // extern "C"
