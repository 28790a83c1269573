// What a declaration of C data finds in its way, and its refusal (the
// contract is in cmpstrtaken.h).  A structure, an array of structures or a
// C variable lives in a C-laid-out block: it cannot share its name with a
// variable, an array or an object, nor become one later, and the message
// says what the name already is.
#include "cstruct/cmpstrtaken.h"

#include <cstdio>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpsym.h"
#include "cstruct/cmpstruct.h"

namespace {

const CMPSTRLINK *linkof(const CMPSYM *s) {
    return s && s->info ? static_cast<const CMPSTRLINK *>(s->info->structlink) : nullptr;
}

// The block variable a member belongs to (itself for a block variable,
// whose link names itself), through members behind pointers.
const CMPSYM *rootof(const CMPSYM *s, const CMPSYM **under) {
    const CMPSTRLINK *l = linkof(s);
    const CMPSYM *root = s;
    *under = s;
    for (int depth = 0; depth < 16 && l && l->base && l->base != root; depth++) {
        *under = root;
        root = l->base;
        l = linkof(root);
    }
    return l && l->base == root ? root : nullptr;
}

bool named(const CMPSTRNAME &n, const char *text) {
    const size_t len = std::strlen(text);
    return n.text && n.len == static_cast<int64_t>(len) && std::memcmp(n.text, text, len) == 0;
}

}  // namespace

extern "C" {

int cmpstr_taken(const CMPSYM *s) {
    if (!s || s->kind == 'l') return 0;
    return s->kind != ' ' || s->type == 'o' || (s->flag1 & (SYM_F1_DEF | SYM_F1_REF)) || linkof(s) ? 1 : 0;
}

enum CMPSTRCDATA cmpstr_cdata(const CMPSYM *s) {
    const CMPSYM *under = nullptr;
    const CMPSYM *root = linkof(s) ? rootof(s, &under) : nullptr;
    const CMPSTRTYPE *rt = root ? linkof(root)->type : nullptr;
    if (!rt) return CMPSTR_NOTCDATA;
    if (!(rt->flags & CMPSTRUCT_MEMBERNAMES)) return root == s ? CMPSTR_STRUCTVAR : CMPSTR_MEMBER;
    if (named(rt->name, "__externc")) return CMPSTR_SYSTEMDATA;
    // A block the compiler made: its members are what the program declared
    // (an array of structures, or C variables); a member behind one of
    // their pointers is a member like any structure's.
    if (under != s && root != s) return CMPSTR_MEMBER;
    const auto *a = s->kind == 'a' ? static_cast<const CMPARRAY *>(s->value) : nullptr;
    return a && a->structtype ? CMPSTR_STRUCTARRAY : CMPSTR_CVARIABLE;
}

void cmpstr_whatis(const CMPSYM *s, char *buf, size_t size) {
    if (!buf || size == 0) return;
    const char *text = nullptr;
    const CMPSTRTYPE *t = nullptr;
    switch (cmpstr_cdata(s)) {
    case CMPSTR_STRUCTVAR: t = linkof(s)->type; break;
    case CMPSTR_STRUCTARRAY: t = static_cast<const CMPSTRTYPE *>(static_cast<const CMPARRAY *>(s->value)->structtype); break;
    case CMPSTR_MEMBER: text = "a structure member"; break;
    case CMPSTR_CVARIABLE: text = "a C variable"; break;
    case CMPSTR_SYSTEMDATA: text = "a system variable"; break;
    case CMPSTR_NOTCDATA:
        if (s->flag6 & SYM_F6_SYSTEM) text = "a system variable";
        else if (s->kind == 'o' || s->type == 'o')
            text = s->subtype == 256 ? "a dictionary" : s->subtype == 512 ? "a hash object"
                   : s->subtype == 1024 ? "a hash iterator" : "an object";
        break;
    }
    if (t) {
        std::snprintf(buf, size, "%s %.*s", cmpstr_cdata(s) == CMPSTR_STRUCTARRAY ? "an array of struct" : "a struct",
                      static_cast<int>(t->name.len), t->name.text);
        return;
    }
    if (text) {
        std::snprintf(buf, size, "%s", text);
        return;
    }
    char kind[41];
    qkcmp_symmsg(const_cast<CMPSYM *>(s), s->kind == ' ' ? 'v' : s->kind, 0, 0, kind);
    std::snprintf(buf, size, "%s", kind);
}

int cmpstr_refuse(GCMP *ctx, const CMPSYM *s, const char *asked) {
    if (!ctx || !s) return 2000;
    char what[300];
    cmpstr_whatis(s, what, sizeof what);
    if (ctx->errjnl)
        qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_SYM_REDEF, static_cast<int>(s->namelen), s->name, what,
                       asked ? asked : "");
    if (ctx->cs) ctx->cs->errflag = 1;
    return 2000;
}

}  // extern "C"
