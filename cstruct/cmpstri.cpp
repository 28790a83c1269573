// Structure variables: a symbol of kind 'a' for the instance and one symbol
// per member, linked to the instance, the member's offset and its C type.
//
// Members whose values generated code reads and writes in place: numeric
// and character scalars (through the member link), and numeric C arrays,
// which become matrices whose elements are the thread's C array itself
// (an array of short, int, long or float is read and stored through its
// own C type, never as doubles).  A member that
// points at a structure also gets the members of that structure, and so on
// through a few pointers (pointees), reached through the pointers when
// they are used.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "cstruct/cmpstrtaken.h"
#include "cstruct/cmpstruct.h"
#include "runtime/cmpctext.h"
#include "runtime/cmpelem.h"

namespace {

constexpr int64_t kNameMax = 256;

void *zalloc(GCMP *ctx, size_t size) {
    CMPSTATE *cs = ctx->cs;
    return cmpalloc(cs, cs->mainpool, size, QK_ZEROFILL, CMPMU_SYM);
}

bool ismatrix(const CMPSTRMEMD &d) { return (d.flags[0] & 0x0C) || (d.flags[1] & 0x40); }

// A character member's working values, one X_STRING per thread, each with
// its own data of length + 1 bytes.  A pointer member (char *) has a second
// block of length + 1 bytes right after it: the NUL-terminated copy of the
// value that the C pointer is pointed at when the program assigns the member
// (the working value itself stays blank-padded, without a NUL inside).
X_STRING *charvalue(GCMP *ctx, int64_t len, bool pointer) {
    const int nt = ctx->nthreads > 0 ? ctx->nthreads : 1;
    auto *xs = static_cast<X_STRING *>(zalloc(ctx, sizeof(X_STRING) * static_cast<size_t>(nt)));
    if (!xs) return nullptr;
    const size_t bytes = (static_cast<size_t>(len) + 1) * (pointer ? 2 : 1);
    for (int t = 0; t < nt; t++) {
        X_STRING *x = &xs[t];
        x->data = static_cast<char *>(zalloc(ctx, bytes));
        if (!x->data) return nullptr;
        std::memset(x->data, ' ', static_cast<size_t>(len));
        x->maxlen = x->curlen = x->alloclen = len;
        x->cei = ctx->cei;
        x->smh = ctx->strh;
    }
    return xs;
}

// A character member's symbol: its working values and length.  A char
// array holds its declared length, a single char one character, a char *
// member (code 7, or char with a pointer mark) a text of up to 256.
bool textmember(GCMP *ctx, CMPSYM *m, const CMPSTRMEMD &d) {
    const bool inlinearr = ismatrix(d) || (d.flags[0] & 0x08);
    const bool pointer = !inlinearr && (d.flags[0] & 0x20);
    const int64_t len = inlinearr && d.dim1 > 0 ? d.dim1
                        : (d.flags[0] & 0x08) ? d.dim1
                        : d.code == 3 && !pointer ? 1
                                                  : CMP_CTEXT_MAX;
    m->value = charvalue(ctx, len, pointer);
    if (!m->value) return false;
    m->sclass = 'a';
    m->size = m->maxchars = len;
    return true;
}

// Matrix records of a numeric C array member: element storage is the
// thread's instance at the member's offset, elements of the member's own C
// type (cmpmatt reads and stores them so).
CMPMAT *cmatrix(GCMP *ctx, const CMPSTRMEMD &d, char *inst, int64_t stride, int64_t offset) {
    CMPMAT *m = cmpmtrx(ctx->cs, ctx);
    if (!m) return nullptr;
    const int nt = ctx->nthreads > 0 ? ctx->nthreads : 1;
    const uint64_t d1 = d.dim1 > 0 ? static_cast<uint64_t>(d.dim1) : 0, d2 = d.dim2 > 0 ? static_cast<uint64_t>(d.dim2) : 0;
    for (int t = 0; t < nt; t++) {
        m[t].ndim = d2 ? 2 : 1;
        m[t].dim[0] = d1;
        if (d2) m[t].dim[1] = d2, m[t].mult[0] = d2;
        m[t].n = m[t].dimprod = d1 * (d2 ? d2 : 1);
        m[t].a = inst ? reinterpret_cast<double *>(inst + t * stride + offset) : nullptr;
        m[t].elemfn = reinterpret_cast<void *>(&cmpmatt);
    }
    return m;
}

// The texts the elements of an array of text pointers are pointed at when
// the program sets them: per thread, one NUL-terminated copy of up to 256
// bytes per element (as a char * member keeps one after its working value),
// reached through the thread's matrix record (cptrs[i] for element i).
bool textcopies(GCMP *ctx, CMPMAT *m) {
    const int nt = ctx->nthreads > 0 ? ctx->nthreads : 1;
    for (int t = 0; t < nt; t++) {
        const auto n = static_cast<size_t>(m[t].n);
        auto **slots = static_cast<char **>(zalloc(ctx, n * sizeof(char *)));
        auto *room = static_cast<char *>(zalloc(ctx, n * static_cast<size_t>(CMP_CTEXT_MAX + 1)));
        if (!slots || !room) return false;
        for (size_t i = 0; i < n; i++) slots[i] = room + i * static_cast<size_t>(CMP_CTEXT_MAX + 1);
        m[t].cptrs = slots;
    }
    return true;
}

// What a member of a structure reached through a pointer is used as:
// 'n' a number (a numeric scalar), 'c' a text (a char array of one
// dimension, a char * or a single char), 'm' a matrix (an array of C
// doubles), 0 what cannot be used there (arrays of other types, pointers
// other than char *, structures, texts of two dimensions).
char pointeekind(const CMPSTRMEMD &d) {
    if ((d.flags[2] & CMPSTR_PTR3) || d.code == 8) return 0;
    if (d.code == 3 || d.code == 7) return (d.flags[0] & 0x10) || cmpstr_textpointerarray(&d) || d.dim2 > 0 ? 0 : 'c';
    if (!cmpstr_numericcode(d.code)) return 0;
    if (!(d.flags[0] & 0x3C) && !(d.flags[1] & 0x40)) return 'n';
    // A C array of doubles of one or two dimensions, not one of pointers.
    return d.code == 2 && (d.flags[0] & 0x0C) && !cmpstr_pointerarray(&d) && !cmpstr_pointerpointerarray(&d) ? 'm'
                                                                                                             : 0;
}

// A member that points at one structure (struct in *bp;), not an array of
// them: its members can be built behind it.
bool structpointer(const CMPSTRMEMD &d) {
    return d.code == 8 && (d.flags[0] & 0x38) == 0x20 && !(d.flags[1] & 0x40) && !(d.flags[2] & CMPSTR_PTR3);
}

// Pointer members whose structure's members are built, and how far: members
// behind up to kPointerDepth pointers (w.bp.self.self.k), a level beyond the
// first only when it adds at most kLevelSymbols symbols, so that a
// structure that points at its own type, or at several, costs a bounded
// number of symbols.  A member named beyond what was built is refused by
// name (cmpstr_unbuiltpointee).
constexpr int kPointerDepth = 3;
constexpr int64_t kLevelSymbols = 256;

struct Pointer {
    CMPSYM *sym;
    std::string name;
    CMPSTRTYPE *type;
};

// The members of the structure one pointer points at, as symbols
// <name>.<m> linked to the pointer's symbol, so that they are reached
// through the address it holds when they are used (cmppdv_strctaddr).
// Numbers, texts and arrays of doubles are built as the same members of a
// structure variable are, without storage of their own (the matrix of an
// array is pointed at the C array when a statement uses it); the others
// are made numeric so that a program that names them is refused by name
// (cmpstr_pointeebuilt), never read as a new variable.  The pointer
// members among them are added to next.
bool pointeelevel(GCMP *ctx, const Pointer &ptr, std::vector<Pointer> &next) {
    CMPSTRTYPE *type = ptr.type;
    for (int32_t j = 0; j < type->count; j++) {
        const CMPSTRNAME &mn = type->mnames[j];
        const CMPSTRMEMD &d = type->mdescs[j];
        if (static_cast<int64_t>(ptr.name.size()) + 1 + mn.len >= kNameMax) continue;
        std::string full = ptr.name + '.' + std::string(mn.text, static_cast<size_t>(mn.len));
        const char kind = pointeekind(d);
        CMPSYM *m = cmpsymd(full.data(), static_cast<int64_t>(full.size()), 'v', ' ', ctx);
        if (!m) return false;
        m->kind = kind == 'm' ? 'm' : 'v';
        m->type = kind == 'c' ? 'c' : 'n';
        m->subtype = kind == 'c' ? 64 : 1;
        m->size = 8;
        m->flag3 |= SYM_F3_STRUCT | SYM_F3_IGNORE;
        if (!m->info) m->info = cmpsymi(ctx);
        auto *link = static_cast<CMPSTRLINK *>(zalloc(ctx, sizeof(CMPSTRLINK)));
        if (!m->info || !link) return false;
        *link = CMPSTRLINK{ptr.sym, &type->moffsets[j], &type->mdescs[j], nullptr, type, j, 0};
        m->info->structlink = link;
        if (kind == 'c' && !textmember(ctx, m, d)) return false;
        if (kind == 'm') {
            m->sclass = 'a';
            m->value = cmatrix(ctx, d, nullptr, 0, 0);
            if (!m->value) return false;
        }
        CMPSTRTYPE *nested = structpointer(d) && d.sname ? cmpstrs(d.sname->text, d.sname->len, ctx) : nullptr;
        if (nested) next.push_back(Pointer{m, std::move(full), nested});
    }
    return true;
}

// The members behind a structure variable's pointer member, level by level.
bool pointees(GCMP *ctx, CMPSYM *pointer, const std::string &name, CMPSTRTYPE *type) {
    std::vector<Pointer> level{Pointer{pointer, name, type}};
    for (int depth = 1; depth <= kPointerDepth && !level.empty(); depth++) {
        int64_t symbols = 0;
        for (const Pointer &p : level) symbols += p.type->count;
        if (depth > 1 && symbols > kLevelSymbols) break;
        std::vector<Pointer> next;
        for (const Pointer &p : level)
            if (!pointeelevel(ctx, p, next)) return false;
        level = std::move(next);
    }
    return true;
}

const CMPSTRLINK *linkof(const CMPSYM *sym) {
    return sym && sym->info ? static_cast<const CMPSTRLINK *>(sym->info->structlink) : nullptr;
}

// The first member that is a two-dimensional char array (char nm[3][6]:
// its texts side by side, no pointer), or -1.  No program value has that
// layout: PROC PROTO refuses it, and a package stored before it did is
// refused here, rather than read and written as an array of text pointers.
int32_t textgrid(const CMPSTRTYPE *type) {
    for (int32_t i = 0; i < type->count; i++) {
        const CMPSTRMEMD &d = type->mdescs[i];
        if (d.code == 3 && d.dim2 > 0 && !(d.flags[0] & 0x20)) return i;
    }
    return -1;
}

// Whether a member of type typ ('n' or 'c') cannot take over the symbol
// old that its name already has: a plain variable of its own type (used
// before the STRUCT) can, as a C variable can take one.
bool memberclash(const CMPSYM *old, char typ) {
    if (cmpstr_cdata(old) != CMPSTR_NOTCDATA) return true;
    if (old->type == 'o' || old->kind == 'a' || old->kind == 'm' || old->kind == 'o') return true;
    if (old->flag6 & SYM_F6_SYSTEM) return true;
    return (old->type == 'n' || old->type == 'c') && old->type != typ;
}

}  // namespace

extern "C" {

CMPSYM *cmpstri(const char *tname, int64_t tlen, const char *vname, int64_t vlen, int perthread, int membernames,
                GCMP *ctx) {
    if (!ctx || !ctx->cs || !tname || !vname || vlen <= 0) return nullptr;
    CMPSTATE *cs = ctx->cs;
    if (tlen < 0) tlen = static_cast<int64_t>(std::strlen(tname));
    CMPSTRTYPE *type = cmpstrs(tname, tlen, ctx);
    if (!type) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_EXTC_UNKNOWN_STRUCT, tlen, tname);
        if (cs->status) *cs->status = 1;
        return nullptr;
    }
    // A name already in use stays what it is: the same declaration again
    // is the variable it made, anything else is refused by name (the
    // symbol table would take a variable, an array or an object over in
    // silence, or fail without a word).
    if (CMPSYM *old = cmpsyms(vname, vlen, ctx); cmpstr_taken(old)) {
        const CMPSTRLINK *l = linkof(old);
        if (l && l->base == old && l->type == type && (old->flag5 & SYM_F5_STRUCTVAR)) return old;
        char asked[300];
        std::snprintf(asked, sizeof asked, "a struct %.*s", static_cast<int>(tlen), tname);
        cs->semstatus = cmpstr_refuse(ctx, old, asked);
        return nullptr;
    }
    if (const int32_t grid = textgrid(type); grid >= 0) {
        if (ctx->errjnl) {
            static const QKChar kFmt[] =
                U"%1zThe member %.*hS of the structure %.*hS is a two-dimensional char array, which programs cannot use.";
            const CMPSTRNAME &mn = type->mnames[grid];
            qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, mn.len, mn.text, tlen,
                            tname);
        }
        if (cs->status) *cs->status = 1;
        return nullptr;
    }
    CMPSYM *var = cmpsymd(vname, vlen, 'a', ' ', ctx);
    if (!var) return nullptr;
    var->flag3 |= SYM_F3_STRUCT;
    var->flag5 |= SYM_F5_STRUCTVAR;
    var->flag1 |= SYM_F1_PROC;
    var->sclass = 'a';
    CMPARRAY *arr = cmparay(cs);
    if (!arr) return nullptr;
    const int32_t n = type->count;
    arr->n = arr->dimprod = static_cast<uint64_t>(n);
    arr->ndim = 1;
    arr->dim[0] = static_cast<uint64_t>(n);
    arr->structtype = type;
    var->value = arr;
    if (!var->info) var->info = cmpsymi(ctx);
    auto *self = static_cast<CMPSTRLINK *>(zalloc(ctx, sizeof(CMPSTRLINK)));
    auto *selfdesc = static_cast<CMPSTRMEMD *>(zalloc(ctx, sizeof(CMPSTRMEMD)));
    if (!var->info || !self || !selfdesc) return nullptr;
    selfdesc->code = 8;
    selfdesc->sname = &type->name;
    *self = CMPSTRLINK{var, nullptr, selfdesc, nullptr, type, -1, 0};
    var->info->structlink = self;
    if (n > 0) {
        arr->symlist = static_cast<CMPSYM **>(zalloc(ctx, static_cast<size_t>(n) * sizeof(CMPSYM *)));
        if (!arr->symlist) return nullptr;
    }
    const int nt = ctx->nthreads > 0 ? ctx->nthreads : 1;
    char *inst = nullptr;
    if (perthread && type->size > 0) {
        inst = static_cast<char *>(zalloc(ctx, static_cast<size_t>(nt * type->size)));
        if (!inst) return nullptr;
        arr->instblock = inst;
        type->flags |= 0x10;
    }
    if (membernames) type->flags |= CMPSTRUCT_MEMBERNAMES;
    for (int32_t i = 0; i < n; i++) {
        const CMPSTRMEMD &d = type->mdescs[i];
        const CMPSTRNAME &mn = type->mnames[i];
        std::string name;
        if (membernames) {
            name.assign(mn.text, static_cast<size_t>(mn.len < kNameMax ? mn.len : kNameMax));
        } else {
            if (vlen < kNameMax) name.assign(vname, static_cast<size_t>(vlen));
            if (static_cast<int64_t>(name.size()) + 2 <= kNameMax) name += '.';
            if (static_cast<int64_t>(name.size() + mn.len) < kNameMax) name.append(mn.text, static_cast<size_t>(mn.len));
        }
        if (d.code == 7) type->mdescs[i].flags[0] = (d.flags[0] & 0x20) ? (d.flags[0] | 0x30) : (d.flags[0] | 0x20);
        // An array of text pointers (char *names[3]) holds addresses: a
        // matrix over the thread's pointers, as an array of pointers to
        // numbers is, whose elements generated code reads and sets as texts
        // (char **cc[3] points its elements at C text pointers, never at
        // copies of its own).
        const bool texts = cmpstr_textpointerarray(&d);
        const bool copies = texts && !cmpstr_textpointerpointerarray(&d);
        const bool mat = ismatrix(d);
        char kind = d.code == 8 ? 'a' : mat ? 'm' : 'v';
        char typ = (d.code == 3 || d.code == 7) && !texts ? 'c' : 'n';
        if (typ == 'c') kind = 'v';
        // A member's name already declared as something a member cannot
        // take over in place (C storage, an array, an object, a variable
        // of the other type) is refused by name, as the variable's own name
        // is: the member took the symbol over in silence, dropping what the
        // earlier declaration said (externc int x.k lost its type).
        if (!membernames) {
            const CMPSYM *old = cmpsyms(name.data(), static_cast<int64_t>(name.size()), ctx);
            if (old && memberclash(old, typ)) {
                cs->semstatus = cmpstr_refuse(ctx, old, "a structure member");
                return nullptr;
            }
        }
        // Variables and matrices share their chain: a declared variable
        // becomes a matrix in place.
        CMPSYM *m = cmpsymd(name.data(), static_cast<int64_t>(name.size()), kind == 'm' ? 'v' : kind, ' ', ctx);
        if (!m) return nullptr;
        m->kind = kind;
        m->type = typ;
        m->subtype = typ == 'c' ? 64 : 1;
        m->flag3 |= SYM_F3_STRUCT | SYM_F3_IGNORE;
        if (!m->info) m->info = cmpsymi(ctx);
        auto *link = static_cast<CMPSTRLINK *>(zalloc(ctx, sizeof(CMPSTRLINK)));
        if (!m->info || !link) return nullptr;
        *link = CMPSTRLINK{var, &type->moffsets[i], &type->mdescs[i], nullptr, type, i, 0};
        m->info->structlink = link;
        if (typ == 'c') {
            if (!textmember(ctx, m, d)) return nullptr;
        } else if (kind == 'm') {
            // The elements are the C values themselves: an ordinary matrix
            // over the thread's instance, not a member the generator syncs
            // (the generator reads and stores the elements of an array of
            // another C type than double through that type).
            m->flag3 &= static_cast<uint8_t>(~SYM_F3_STRUCT);
            m->sclass = 'a';
            m->value = cmatrix(ctx, d, inst, type->size, type->moffsets[i]);
            if (!m->value || (copies && !textcopies(ctx, static_cast<CMPMAT *>(m->value)))) return nullptr;
        } else if (kind == 'a') {
            CMPSTRTYPE *nested = d.sname ? cmpstrs(d.sname->text, d.sname->len, ctx) : nullptr;
            if (!nested) {
                if (ctx->errjnl)
                    qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_EXTC_UNDEF2_STRUCT, d.sname ? d.sname->len : 0,
                                   d.sname ? d.sname->text : "", tlen, tname);
            }
            CMPARRAY *na = cmparay(cs);
            if (!na) return nullptr;
            na->structtype = nested;
            if (d.flags[0] & 0x08) type->mdescs[i].flags[0] &= static_cast<uint8_t>(~0x20);
            if (d.flags[1] & 0x40) {
                na->ndim = d.dim2 ? 2 : 1;
                na->dim[0] = static_cast<uint64_t>(d.dim1 > 0 ? d.dim1 : 0);
                if (d.dim2) na->dim[1] = static_cast<uint64_t>(d.dim2);
                na->n = na->dimprod = na->dim[0] * (d.dim2 ? na->dim[1] : 1);
            }
            m->value = na;
            m->sclass = 'a';
            if (structpointer(d) && nested && !membernames && !pointees(ctx, m, name, nested)) return nullptr;
        } else {
            m->size = 8;
        }
        arr->symlist[i] = m;
    }
    return var;
}

}  // extern "C"

extern "C" int cmpstrct_typecode(CMPSYM *sym) {
    auto *l = sym && sym->info ? static_cast<const CMPSTRLINK *>(sym->info->structlink) : nullptr;
    return l && l->ctype ? l->ctype->code : 0;
}

extern "C" int cmpstr_inlinestruct(const CMPSYM *sym, int single) {
    auto *l = sym && sym->info ? static_cast<const CMPSTRLINK *>(sym->info->structlink) : nullptr;
    const CMPSTRMEMD *t = l ? l->ctype : nullptr;
    if (!t || !l->base || l->base == sym || t->code != 8 || (t->flags[0] & 0x30)) return 0;
    return !single || (!(t->flags[0] & 0x0C) && !(t->flags[1] & 0x40)) ? 1 : 0;
}

extern "C" int cmpstr_behindpointer(const CMPSYM *sym) {
    // Only a structure's symbols hold a structure link there.
    const CMPSTRLINK *l = sym && (sym->flag3 & SYM_F3_STRUCT) ? linkof(sym) : nullptr;
    const CMPSTRLINK *b = l && l->base && l->base != sym && (l->base->flag3 & SYM_F3_STRUCT) ? linkof(l->base) : nullptr;
    return b && b->base && b->base != l->base && b->ctype && b->ctype->code == 8 ? 1 : 0;
}

extern "C" int cmpstr_pointeebuilt(const CMPSYM *sym) {
    const CMPSTRLINK *l = sym && (sym->flag3 & SYM_F3_STRUCT) ? linkof(sym) : nullptr;
    return l && l->ctype && pointeekind(*l->ctype) ? 1 : 0;
}

extern "C" const CMPSYM *cmpstr_unbuiltpointee(GCMP *ctx, const CMPSYM *sym) {
    if (!ctx || !sym || !sym->name || (sym->flag3 & SYM_F3_STRUCT) || (sym->kind != 'v' && sym->kind != ' '))
        return nullptr;
    for (int64_t dot = sym->namelen - 1; dot > 0; dot--) {
        if (sym->name[dot] != '.') continue;
        const CMPSYM *p = cmpsyms(sym->name, dot, ctx);
        const CMPSTRLINK *l = p && (p->flag3 & SYM_F3_STRUCT) ? linkof(p) : nullptr;
        if (l && l->base && l->base != p && l->ctype && structpointer(*l->ctype)) return p;
    }
    return nullptr;
}
