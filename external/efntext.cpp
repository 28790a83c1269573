// C text of external functions: the standard declarations that package C
// source may use, the package constants, enumerations and type names, the
// package-level source and a function's prototype bound to its address,
// written to a sink (the packages' own compile unit here, a generated
// program's through the generator's writer: codegen/cmpgextc.cpp); and the
// packages' own unit, compiled once.
#include <cmath>
#include <dlfcn.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "base/client/qkclient.h"
#include "external/efnmodel.h"

// Messages of the packages' own unit (their numbers in the library's table).
#define QKCMP_GEN_NOFUNCCOMPILE 0x80FFC86Bu /* Unable to compile function %.*hS. */
#define QKCMP_NOFUNC_INLIB      0x80FFC91Bu /* Cannot find function '%.*hS' in any of the libraries specified. */

namespace {

bool bind(const EFNSINK &k, const char *name, void *addr) { return efn_bind(&k, name, addr) == 1; }

int imin(int a, int b) { return a < b ? a : b; }
int imax(int a, int b) { return a > b ? a : b; }

}  // namespace

extern "C" {

int efn_line(const EFNSINK *k, const char *text, ptrdiff_t len) {
    if (k->add) return k->add(k->owner, text, len) == 0 ? 1 : 0;
    return k->imc->cg->addText(k->imc->unit, 1, text, len) == QK_OK ? 1 : 0;
}

int efn_bind(const EFNSINK *k, const char *name, void *addr) {
    return k->imc->cg->bindSymbol(k->imc->unit, name, addr) == QK_OK ? 1 : 0;
}

// Zero-filled memory from a package's pool for its C source (malloc), and
// its return (free).
char *efnqkAlloc(char *pool, uint64_t size) {
    auto *p = reinterpret_cast<QKPool *>(pool);
    return p && size > 0 ? static_cast<char *>(p->alloc(p, size, QK_ZEROFILL)) : nullptr;
}

int32_t efnqkRelease(char *pool, char *blob) {
    auto *p = reinterpret_cast<QKPool *>(pool);
    if (!p || !blob) return 0;
    p->free(p, blob);
    return 0;
}

// The standard declarations, bound to the C library, and malloc/free over
// the state's pool (read through a bound pointer variable, never an address
// written into an expression).
namespace {

int stdlibs(EFNSTATE *st, const EFNSINK &p) {
    struct Fn {
        const char *proto;
        const char *name;
        void *addr;
    };
    using D1 = double (*)(double);
    using D2 = double (*)(double, double);
    const Fn fns[] = {
        {"double sin(double);", "sin", reinterpret_cast<void *>(static_cast<D1>(std::sin))},
        {"double cos(double);", "cos", reinterpret_cast<void *>(static_cast<D1>(std::cos))},
        {"double tan(double);", "tan", reinterpret_cast<void *>(static_cast<D1>(std::tan))},
        {"double asin(double);", "asin", reinterpret_cast<void *>(static_cast<D1>(std::asin))},
        {"double acos(double);", "acos", reinterpret_cast<void *>(static_cast<D1>(std::acos))},
        {"double atan(double);", "atan", reinterpret_cast<void *>(static_cast<D1>(std::atan))},
        {"double atan2(double,double);", "atan2", reinterpret_cast<void *>(static_cast<D2>(std::atan2))},
        {"double sinh(double);", "sinh", reinterpret_cast<void *>(static_cast<D1>(std::sinh))},
        {"double cosh(double);", "cosh", reinterpret_cast<void *>(static_cast<D1>(std::cosh))},
        {"double tanh(double);", "tanh", reinterpret_cast<void *>(static_cast<D1>(std::tanh))},
        {"double exp(double);", "exp", reinterpret_cast<void *>(static_cast<D1>(std::exp))},
        {"double log(double);", "log", reinterpret_cast<void *>(static_cast<D1>(std::log))},
        {"double log2(double);", "log2", reinterpret_cast<void *>(static_cast<D1>(std::log2))},
        {"double log10(double);", "log10", reinterpret_cast<void *>(static_cast<D1>(std::log10))},
        {"double pow(double,double);", "pow", reinterpret_cast<void *>(static_cast<D2>(std::pow))},
        {"double sqrt(double);", "sqrt", reinterpret_cast<void *>(static_cast<D1>(std::sqrt))},
        {"double ceil(double);", "ceil", reinterpret_cast<void *>(static_cast<D1>(std::ceil))},
        {"double floor(double);", "floor", reinterpret_cast<void *>(static_cast<D1>(std::floor))},
        {"int abs(int);", "abs", reinterpret_cast<void *>(static_cast<int (*)(int)>(std::abs))},
        {"double fabs(double);", "fabs", reinterpret_cast<void *>(static_cast<D1>(std::fabs))},
        {"double fmod(double,double);", "fmod", reinterpret_cast<void *>(static_cast<D2>(std::fmod))},
        {"int min(int,int);", "min", reinterpret_cast<void *>(&imin)},
        {"int max(int,int);", "max", reinterpret_cast<void *>(&imax)},
        {"double fmin(double,double);", "fmin", reinterpret_cast<void *>(static_cast<D2>(std::fmin))},
        {"double fmax(double,double);", "fmax", reinterpret_cast<void *>(static_cast<D2>(std::fmax))},
    };
    if (!efn_putline(p, "\n\n/*----- stdlib protoypes -----*/")) return 1;
    for (const Fn &f : fns)
        if (!efn_putline(p, f.proto) || !bind(p, f.name, f.addr)) return 1;
    if (!efn_putline(p, "char* efnqkAlloc(char*,uint64_t);") || !bind(p, "efnqkAlloc", reinterpret_cast<void *>(&efnqkAlloc)))
        return 1;
    if (!efn_putline(p, "extern char *efnqkPool;") || !bind(p, "efnqkPool", &st->poolword)) return 1;
    if (!efn_putline(p, "#define malloc(len) efnqkAlloc(efnqkPool,len)")) return 1;
    if (!efn_putline(p, "int32_t efnqkRelease(char*,char*);") ||
        !bind(p, "efnqkRelease", reinterpret_cast<void *>(&efnqkRelease)))
        return 1;
    return efn_putline(p, "#define free(blob) efnqkRelease(efnqkPool,blob)") &&
                   efn_putline(p, "#define BL(to,len) __builtin_memset(to, ' ', len)\n") &&
                   efn_putline(p, "#define ML(from,to,len) __builtin_memcpy(to,from,len)\n")
               ? 0
               : 1;
}

// Constants, enumerations and type names of the packages.
int packagetypes(EFNSTATE *st, const EFNSINK &p) {
    if (st->defines && !efn_putline(p, "\n\n")) return 1;
    for (EFNDEFINE *d = st->defines; d; d = d->next) {
        char num[64];
        std::string s = "#define " + efn_text(d->name);
        if (d->type == 1) {
            std::snprintf(num, sizeof num, " %.17g", d->num);
            s += num;
        } else {
            s += " " + efn_text(d->text);
        }
        if (!efn_putline(p, s)) return 1;
    }
    for (EFNDECL *e = st->enums; e; e = e->next) {
        if (!efn_putline(p, "\n\nenum " + efn_text(e->name) + " { ")) return 1;
        int i = 0;
        for (EFNARG *a = e->args; a && i < e->filled; a = a->next, i++) {
            char v[32];
            std::snprintf(v, sizeof v, "=%i", a->value);
            if (!efn_putline(p, "   " + efn_text(a->name) + v + (i + 1 < e->filled ? "," : " "))) return 1;
        }
        if (!efn_putline(p, "};")) return 1;
    }
    // The packages' structures as their packages declared them.
    for (EFNDECL *d = st->structs; d; d = d->next) {
        if (d->alike) continue;
        if (!efn_putline(p, "")) return 1;
        for (int32_t i = 0; i < d->nproto; i++)
            if (!efn_putline(p, efn_text(d->proto[i]))) return 1;
    }
    if (st->typedefs && !efn_putline(p, "\n\n")) return 1;
    static const char *const kWords[] = {"", "void", "double", "char", "short", "int", "long", "ptr"};
    for (EFNTYPEDEF *t = st->typedefs; t; t = t->next) {
        const char *marks = (t->mod[0] & EFN_M0_PTR2) ? "**" : (t->mod[0] & EFN_M0_PTR) ? "*" : "";
        std::string s;
        if (t->type == EFN_STRUCT) {
            s = "typedef struct " + efn_text(t->value) + " " + marks + " " + efn_text(t->name) + ";";
        } else if (t->type >= 1 && t->type <= 7) {
            s = std::string("typedef ") + ((t->mod[0] & EFN_M0_UNSIGNED) ? "unsigned" : "") + " " + kWords[t->type] +
                " " + marks + " " + efn_text(t->name) + ";";
        } else {
            continue;
        }
        if (!efn_putline(p, s)) return 1;
    }
    return 0;
}

// Package-level source, oldest package first.
bool globalsource(EFNSTATE *st, const EFNSINK &p) {
    std::vector<EFNDECL *> globals;
    for (EFNDECL *g = st->globals; g; g = g->next) globals.insert(globals.begin(), g);
    for (EFNDECL *g : globals) {
        char head[96];
        std::snprintf(head, sizeof head, "\n/*----- Global externc source code for packet %.8s -----*/\n",
                      g->hdr ? g->hdr->regname : "        ");
        if (!efn_putline(p, head)) return false;
        for (EFNLINE *l = g->src; l; l = l->next)
            if (!efn_putline(p, efn_text(l->text))) return false;
        if (!efn_putline(p, "\n")) return false;
    }
    return true;
}

// A function's prototype under the C name cname, and its name bound to addr.
bool bound(const EFNSINK &p, EFNDECL *d, const char *cname, void *addr) {
    // The first line with the C name in place of the declared one.
    const std::string first = efn_text(d->proto[0]);
    const size_t paren = first.find('(');
    const size_t blank = paren == std::string::npos ? std::string::npos : first.rfind(' ', paren);
    std::string decl = paren == std::string::npos || blank == std::string::npos
                           ? first
                           : first.substr(0, blank + 1) + cname + first.substr(paren);
    if (!efn_putline(p, "") || !efn_putline(p, decl)) return false;
    for (int32_t i = 1; i < d->nproto; i++)
        if (!efn_putline(p, efn_text(d->proto[i]))) return false;
    return bind(p, cname, addr);
}

void noted(GCMP *ctx, QKStatus code, const EFNDECL *d) {
    if (ctx && ctx->errjnl)
        qklStatusToJnl(ctx->errjnl, QK_LVL_WARNING, code, static_cast<int64_t>(d->name.len), d->name.text);
}

}  // namespace

int efn_stdlibs(EFNSTATE *st, const EFNSINK *sink) { return stdlibs(st, *sink); }
int efn_packagetypes(EFNSTATE *st, const EFNSINK *sink) { return packagetypes(st, *sink); }
int efn_globalsource(EFNSTATE *st, const EFNSINK *sink) { return globalsource(st, *sink) ? 1 : 0; }
int efn_bound(const EFNSINK *sink, EFNDECL *d, const char *cname, void *addr) { return bound(*sink, d, cname, addr) ? 1 : 0; }

int64_t efnstd(const EFNDECL *d, char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    int bytes = 0;
    int i = 0;
    for (const EFNARG *a = d ? d->args : nullptr; a && i < d->filled; a = a->next, i++) {
        const CMPSTRMEMD &t = a->type;
        if (t.flags[0] & (EFN_M0_PTR | EFN_M0_ARRAY)) bytes += 8;
        else if (t.code == EFN_DOUBLE || t.code == EFN_LONG) bytes += 8;
        else if (t.code == EFN_CHAR) bytes += 1;
        else if (t.code == EFN_SHORT || t.code == EFN_INT) bytes += 4;
    }
    const int len = d && d->name.text ? static_cast<int>(d->name.len > 255 ? 255 : d->name.len) : 0;
    const int n = std::snprintf(buf, size, "%.*s@%i", len, d && d->name.text ? d->name.text : "", bytes);
    return n < 0 ? 0 : static_cast<int64_t>(static_cast<size_t>(n) < size ? n : static_cast<int>(size) - 1);
}

// The address of a function without source: looked up in its package's
// load modules.
void *efn_address(EFNDECL *d) {
    if (d->addr) return d->addr;
    EFNHDR *h = d->hdr;
    if (!h) return nullptr;
    const std::string name = efn_text(d->name);
    for (int32_t i = 0; i < h->nlinks; i++) {
        if (!h->links[i].module) continue;
        // Decorated names first when the package was declared STDCALL.
        if (h->stdcall) {
            char dec[300];
            efnstd(d, dec, sizeof dec);
            if (void *a = dlsym(h->links[i].module, dec)) return d->addr = a;
        }
        if (void *a = dlsym(h->links[i].module, name.c_str())) return d->addr = a;
    }
    return nullptr;
}

// The C source of a package set compiled once, in a unit of its own
// ("PROTO"), so that programs bind its functions instead of compiling
// their source again.  A function without source that no load module has
// fails the set (1), as does a compile that fails.  Functions read after
// the unit was compiled stay with the programs' units (the compiled image
// is never replaced while programs may use it).
int cmpqkg_genCfuncs(GCMP *ctx, void *set) {
    auto *st = static_cast<EFNSTATE *>(set);
    if (!st || !ctx) return 1;
    bool any = false;
    for (EFNDECL *d = st->funcs; d && !any; d = d->next)
        if (d->src && !d->bridge && d->name.len > 0 && d->nproto > 0 && !d->compiled) any = true;
    if (!any || (st->imc && st->imc->image)) return 0;
    if (!st->imc) {
        st->imc = cmpimcLoad(st->pool, ctx->errjnl);
        if (!st->imc) return 1;
    }
    const EFNSINK u{st->imc, nullptr, nullptr};
    if (stdlibs(st, u) || efn_qkextlibs(st->imc) || packagetypes(st, u) || !globalsource(st, u)) return 1;
    int rc = 0;
    // Prototypes first (the sources may call one another), then the
    // sources; functions without source are bound to their modules.
    for (EFNDECL *d = st->funcs; d; d = d->next) {
        if (d->name.len == 0 || d->bridge || d->nproto == 0) continue;
        if (d->src) {
            for (int32_t i = 0; i < d->nproto; i++)
                if (!efn_putline(u, efn_text(d->proto[i]))) return 1;
            continue;
        }
        void *addr = efn_address(d);
        if (!addr) {
            noted(ctx, QKCMP_NOFUNC_INLIB, d);
            rc = 1;
            continue;
        }
        const std::string name = efn_text(d->name);
        if (!bound(u, d, name.c_str(), addr)) return 1;
    }
    for (EFNDECL *d = st->funcs; d; d = d->next) {
        if (!d->src || d->name.len == 0 || d->bridge || d->nproto == 0) continue;
        for (EFNLINE *l = d->src; l; l = l->next)
            if (!efn_putline(u, efn_text(l->text))) return 1;
        if (!efn_putline(u, "\n")) return 1;
    }
    if (rc != 0) return rc;
    if (cmpimcCompile(st->imc, -1, "PROTO") != 0 || !st->imc->image) return 1;
    for (EFNDECL *d = st->funcs; d; d = d->next) {
        if (!d->src || d->name.len == 0 || d->bridge || d->nproto == 0) continue;
        const std::string name = efn_text(d->name);
        void *addr = st->imc->cg->findSymbol(st->imc->image, name.c_str());
        if (!addr) {
            noted(ctx, QKCMP_GEN_NOFUNCCOMPILE, d);
            rc = 1;
            continue;
        }
        d->addr = addr;
        d->compiled = 1;
    }
    return rc;
}

}  // extern "C"
