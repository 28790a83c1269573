// get_cast: the argument type description of a symbol, as the binding of a
// call compares the declared argument with the actual one (cmpcast.h).
#include "front/cmpcast.h"

#include <cstring>

#include "front/cmpexpr.h"
#include "objects/cmpobj.h"

namespace {

struct TypeName {
    const char *text;
    int64_t len;
};

// At most 10 bytes each; char * prints as "char" (length 4).
constexpr TypeName kTypes[13] = {{"", 0},         {"void", 4},   {"double", 6}, {"char", 4},    {"short", 5},
                                 {"int", 3},      {"long", 4},   {"char *", 4}, {"struct", 6},  {"float", 5},
                                 {"dynamic", 7},  {"object", 6}, {"dictionary", 10}};

constexpr int32_t kUnsized = 2147483647;

void derive(const CMPSYM *s, CMPCAST *out, bool actual) {
    std::memset(out, 0, sizeof *out);
    if (!s) return;
    if (s->kind == 'o' || s->type == 'o') {
        switch (s->subtype) {
        case CMP_SUB_DNARY: out->code = CMPCAST_DICTIONARY; break;
        case CMP_SUB_HASH: out->code = CMPCAST_OBJECT, out->kind = CMPCAST_K_HASH; break;
        case CMP_SUB_HITER: out->code = CMPCAST_OBJECT, out->kind = CMPCAST_K_HITER; break;
        default: out->code = CMPCAST_OBJECT; break;
        }
        return;
    }
    out->code = s->type == 'c' ? 3 : 2;
    if (s->type == 'c') out->flags |= CMPCAST_POINTER;
    if (s->kind == 'l') out->flags |= CMPCAST_LITERAL;
    if (s->kind == 'a') {
        // An array without its descriptor (an installed function's
        // parameter) is an array of any extents.
        const auto *a = static_cast<const CMPARRAY *>(s->value);
        out->flags |= CMPCAST_POINTER | CMPCAST_ARRAY;
        out->dim1 = a && a->ndim >= 1 ? static_cast<int32_t>(a->dim[0]) : 0;
        out->dim2 = a && a->ndim >= 2 ? static_cast<int32_t>(a->dim[1]) : 0;
    } else if (s->kind == 'm') {
        out->flags |= CMPCAST_POINTER | CMPCAST_ARRAY;
        const auto *m = static_cast<const CMPMAT *>(s->value);
        // An actual whose extents are known only at run time (no elements
        // yet, a dynamic matrix, a parameter declared with "*" passed on)
        // is unsized; a declared extent "*" takes any (0).
        if (actual && (!m || m->n == 0 || m->type == 'd' || m->type == 'x' || m->starmask)) {
            out->dim1 = out->dim2 = kUnsized;
        } else if (m && m->ndim >= 1) {
            out->dim1 = m->starmask & 0x80 ? 0 : static_cast<int32_t>(m->dim[0]);
            out->dim2 = m->ndim < 2 || (m->starmask & 0x40) ? 0 : static_cast<int32_t>(m->dim[1]);
        }
    }
}

}  // namespace

extern "C" {

void get_cast(const CMPSYM *sym, CMPCAST *out) { derive(sym, out, false); }

void get_cast_actual(const CMPSYM *sym, CMPCAST *out, GCMP *ctx) {
    derive(sym, out, true);
    if (!sym || out->code != CMPCAST_OBJECT || out->kind || sym->subtype != CMPOBJ_SUBTYPE || !ctx) return;
    if (const CMPOBJECT *o = cmpobj_getobjptr(ctx, const_cast<CMPSYM *>(sym), 0); o && o->type) {
        out->tname = o->type->name;
        out->tnamelen = o->type->namelen;
    }
}

const char *cmpcast_typename(int32_t code, int64_t *len) {
    const TypeName &t = code >= 0 && code <= 12 ? kTypes[code] : kTypes[0];
    if (len) *len = t.len;
    return t.text;
}

}  // extern "C"
