// STRUCT and C declarations (actions 68 and 69).
//
// EXTERNC and POINTER declare plain C variables: the declarators of one
// statement become the members of a new structure type "__int<n>" laid out
// by the C compiler, instantiated once per worker thread, whose member
// symbols carry the variables' own names.  STRUCT declares variables of a
// structure type the context already knows (one per name, or an array of
// structures through a hidden structure type "__arr_<name>").
//
// The pending state of a statement lives in the compile state's structure
// area (CMPSTATE.structext).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "cstruct/cmpstrtaken.h"
#include "cstruct/cmpstruct.h"
#include "front/cmpcust.h"
#include "front/cmpdecl.h"
#include "front/cmplit.h"
#include "front/cmpparse.h"
#include "front/cmptoken.h"

namespace {

constexpr int64_t kNameMax = 256;
constexpr double kMaxDim = 9007199254740992.0;  // 2^53

struct Pending {
    char tname[kNameMax + 1];
    int64_t tlen;
    char vname[kNameMax + 1];
    int64_t vlen;
    uint8_t arrayflag;
    int32_t code;
    int ndims;
    int64_t dims[2];
    int64_t dimvar;  // index (in the declarator list) of the variable the dimensions belong to
    CMPSYM *lastvar; // the last variable made before the C declaration began (null: none)
};

Pending *pending(GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    if (!cs->structext) cs->structext = cmpalloc(cs, cs->mainpool, sizeof(Pending), QK_ZEROFILL, CMPMU_OTHER);
    return static_cast<Pending *>(cs->structext);
}

int stop(GCMP *ctx, int status = CMP_ST_SEMANTIC) {
    ctx->cs->semstatus = status;
    return status;
}

const char *toktext(CMPACTREC *rec) {
    if (!rec) return "";
    return rec->text ? rec->text : rec->source ? rec->source : "";
}

// A name of the current token, cut to 256 bytes with a warning.
void takename(GCMP *ctx, CMPACTREC *rec, char *buf, int64_t *len) {
    const char *t = toktext(rec);
    int64_t n = static_cast<int64_t>(std::strlen(t));
    if (n > kNameMax) {
        if (ctx->errjnl)
            qklStatusToJnl(ctx->errjnl, QK_LVL_WARNING, QKCMP_NAME_TOOLONG, static_cast<int>(kNameMax),
                           std::string(t, static_cast<size_t>(kNameMax)).c_str());
        n = kNameMax;
    }
    std::memcpy(buf, t, static_cast<size_t>(n));
    buf[n] = 0;
    *len = n;
}

// The declarators of the statement so far (field 1) and the pointer marks
// (field 2: pairs of declarator index and mark 2 "*" or 3 "**").
std::vector<CMPSYM *> declarators(GCMP *ctx) {
    std::vector<CMPSYM *> out;
    CMPFIELD *f = getField(ctx, 1);
    if (!f || !f->text) return out;
    auto **syms = reinterpret_cast<CMPSYM **>(f->text);
    for (int32_t i = 0; i < f->v.s.len; i++) out.push_back(syms[i]);
    return out;
}

uint8_t pointermark(GCMP *ctx, size_t index) {
    CMPFIELD *f = getField(ctx, 2);
    if (!f || !f->text) return 0;
    auto *w = reinterpret_cast<const int32_t *>(f->text);
    uint8_t mark = 0;
    for (int32_t i = 0; i < f->v.s.len; i++)
        if (w[2 * i] == static_cast<int32_t>(index)) mark = w[2 * i + 1] == 3 ? 0x30 : w[2 * i + 1] == 2 ? 0x20 : 0;
    return mark;
}

// The member descriptor an earlier C declaration gave the symbol, or null.
const CMPSTRMEMD *earlier(const CMPSYM *s) {
    if (!s || !s->info || !s->info->structlink) return nullptr;
    auto *l = static_cast<const CMPSTRLINK *>(s->info->structlink);
    return l->base != s ? l->ctype : nullptr;
}

bool same(const CMPSTRMEMD &a, const CMPSTRMEMD &b) {
    return a.code == b.code && (a.flags[0] & 0x38) == (b.flags[0] & 0x38) &&
           (a.flags[2] & CMPSTR_PTR3) == (b.flags[2] & CMPSTR_PTR3) && a.dim1 == b.dim1 && a.dim2 == b.dim2;
}

// A name the program already gives something else, which a C variable
// cannot take over: an object (refused as the object's declaration after
// a C variable of the name is, by the symbol table's own report of the
// clash of types), or a variable the program assigned or read before, that
// would become an array.  The parse status, or 0 when the name is free.
int taken(GCMP *ctx, CMPSYM *s, const CMPSTRMEMD &d) {
    if (s->kind == 'o' || s->type == 'o') {
        cmpsymdx(s->name, s->namelen, 'v', d.code == 3 ? 'c' : 'n', 0, ctx);
        return stop(ctx);
    }
    if ((d.flags[0] & 0x08) && (s->flag1 & (SYM_F1_DEF | SYM_F1_REF))) {
        // The EXTERNC declaration is what is refused: the ARRAY statement's
        // message would name a statement the program does not hold.
        if (ctx->errjnl)
            qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_EXTC_MDEF_ARRAY, static_cast<int64_t>(s->namelen), s->name);
        return stop(ctx);
    }
    return 0;
}

// Whether the variable was made before the C declaration began (by a
// LENGTH or an assignment, say): the declaration's own declarators are the
// variables made after the last one it found.
bool before(GCMP *ctx, const Pending *p, const CMPSYM *s) {
    for (const CMPSYM *v = p->lastvar ? p->lastvar->chain : ctx->cs->var_head; v; v = v->chain)
        if (v == s) return false;
    return true;
}

// A variable of the other type (a character one declared double, a
// numeric one declared char) is refused by the symbol table's report of
// the clash of types, as the declarations that follow a C variable are.
int othertype(GCMP *ctx, const Pending *p, CMPSYM *s, const CMPSTRMEMD &d) {
    const char type = d.code == 3 ? 'c' : 'n';
    if ((s->type != 'n' && s->type != 'c') || s->type == type || !before(ctx, p, s)) return 0;
    cmpsymdx(s->name, s->namelen, 'v', type, 0, ctx);
    return stop(ctx);
}

// Action 69 subcode 1: the declarators become the members of a new type.
int endextern(GCMP *ctx, Pending *p) {
    std::vector<CMPSYM *> vars = declarators(ctx);
    std::vector<CMPSTRMEMD> descs;
    std::vector<CMPSTRNAME> names;
    for (size_t i = 0; i < vars.size(); i++) {
        CMPSYM *s = vars[i];
        if (!s) continue;
        CMPSTRMEMD d{};
        d.code = p->code;
        if (static_cast<int64_t>(i) == p->dimvar && p->ndims > 0) {
            d.flags[0] |= 0x08;
            d.dim1 = static_cast<int32_t>(p->dims[0]);
            d.dim2 = p->ndims > 1 ? static_cast<int32_t>(p->dims[1]) : 0;
        }
        // An array of numeric or text pointers (double *pa[3], int
        // *pm[2,3], char *names[3]) is described as the package structures
        // describe one, an array with a second pointer level, so that it is
        // declared and handed to C as such; an array of pointers to
        // pointers to numbers or to texts (double **pp[3], char **cc[3])
        // with the third level besides.
        const uint8_t mark = pointermark(ctx, i);
        const bool pointers = (d.flags[0] & 0x08) && mark != 0;
        const bool builtpointers = pointers && (cmpstr_numericcode(d.code) || d.code == 3);
        d.flags[0] |= builtpointers ? 0x30 : mark;
        if (builtpointers && mark == 0x30) d.flags[2] |= CMPSTR_PTR3;
        // The system's own variables (_N_, _NULL_) are never C variables.
        if ((s->flag6 & SYM_F6_SYSTEM) || cmpstr_cdata(s) == CMPSTR_SYSTEMDATA)
            return stop(ctx, cmpstr_refuse(ctx, s, "a C variable"));
        if (const CMPSTRMEMD *old = earlier(s)) {
            if (!same(*old, d)) {
                if (ctx->errjnl)
                    qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_EXTC_MDEF_ARRAY, static_cast<int64_t>(s->namelen),
                                   s->name);
                return stop(ctx);
            }
            continue;
        }
        if (const int refused = taken(ctx, s, d)) return refused;
        if (const int refused = othertype(ctx, p, s, d)) return refused;
        // A char array is one text: of one dimension only.
        if ((d.flags[0] & 0x08) && d.code == 3 && d.dim2 != 0 && !builtpointers) {
            cmpcus_notavail(ctx, "EXTERNC two-dimensional char arrays are");
            return CMP_ST_SEMANTIC;
        }
        descs.push_back(d);
        names.push_back(CMPSTRNAME{s->namelen + 1, s->namelen, s->name});
    }
    p->ndims = 0;
    p->dimvar = -1;
    if (descs.empty()) return 0;
    CMPSTRTABLE *t = cmpstr_table(ctx, 1);
    if (!t) return stop(ctx, CMP_ST_NOMEM);
    char tname[32];
    std::snprintf(tname, sizeof tname, "__int%i", static_cast<int>(t->externcount));
    const int32_t n = static_cast<int32_t>(descs.size());
    std::vector<int64_t> offsets(descs.size());
    int64_t size = 0;
    if (efn_extrcstrf(ctx, tname, descs.data(), n, &size, offsets.data()) != 0) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_EXTC_GEN_STRUCTOFF, tname);
        return stop(ctx, CMP_ST_NOMEM);
    }
    std::vector<void *> sources(descs.size());
    for (size_t i = 0; i < sources.size(); i++) sources[i] = reinterpret_cast<void *>(static_cast<intptr_t>(offsets[i]));
    if (cmpinss(tname, -1, n, descs.data(), names.data(), sources.data(), size, ctx, 0, nullptr, nullptr) != 0)
        return stop(ctx, CMP_ST_NOMEM);
    if (!cmpstri(tname, -1, tname, static_cast<int64_t>(std::strlen(tname)), 1, 1, ctx))
        return stop(ctx, CMP_ST_NOMEM);
    t->externcount++;
    return 0;
}

// Action 69 subcode 3: one dimension of the declarator being read.
int dimension(GCMP *ctx, Pending *p, CMPACTREC *rec) {
    const int64_t current = static_cast<int64_t>(declarators(ctx).size()) - 1;
    if (p->ndims > 0 && p->dimvar != current) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_EXTC_1ARRAY);
        return stop(ctx);
    }
    double v = 0;
    if (!rec || xtoknum(rec, &v) != 0 || std::isnan(v) || v < 0 || v > kMaxDim) {
        std::vector<CMPSYM *> vars = declarators(ctx);
        CMPSYM *s = vars.empty() ? nullptr : vars.back();
        if (ctx->errjnl)
            qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_ARRAY_TOO_BIG, static_cast<int64_t>(s ? s->namelen : 0),
                           s ? s->name : "", static_cast<int64_t>(kMaxDim));
        return stop(ctx);
    }
    if (p->ndims >= 2) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_EXTC_2D_ARRAY);
        return stop(ctx);
    }
    if (v > 2147483647.0) {
        std::vector<CMPSYM *> vars = declarators(ctx);
        CMPSYM *s = vars.empty() ? nullptr : vars.back();
        if (ctx->errjnl)
            qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_ARRAY_TOO_BIG, static_cast<int64_t>(s ? s->namelen : 0),
                           s ? s->name : "", static_cast<int64_t>(2147483647));
        return stop(ctx);
    }
    p->dims[p->ndims++] = static_cast<int64_t>(v);
    p->dimvar = current;
    return 0;
}

// Action 68 subcode 3: one declared structure variable.
int structvar(GCMP *ctx, Pending *p) {
    CMPSTATE *cs = ctx->cs;
    if (!p->arrayflag) {
        if (!cmpstri(p->tname, p->tlen, p->vname, p->vlen, 1, 0, ctx)) return stop(ctx, cs->semstatus ? cs->semstatus : CMP_ST_SEMANTIC);
        return 0;
    }
    const int64_t d1 = p->ndims > 0 ? p->dims[0] : 0, d2 = p->ndims > 1 ? p->dims[1] : 0;
    p->ndims = 0;
    p->dimvar = -1;
    CMPSTRTYPE *decl = cmpstrs(p->tname, p->tlen, ctx);
    if (!decl) return 0;  // reported by subcode 0
    std::string hidden = "__arr_";
    if (p->vlen < 250) hidden.append(p->vname, static_cast<size_t>(p->vlen));
    if (CMPSYM *old = cmpsyms(p->vname, p->vlen, ctx); cmpstr_taken(old)) {
        if (!(old->flag3 & SYM_F3_STRUCT)) {
            if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_INVALID_REDEFINE, p->vlen, p->vname);
            return stop(ctx);
        }
        // Only an array of structures of the same type may be declared
        // again (its dimensions are checked with its hidden type below): a
        // structure, or C data of another kind, keeps what it is.
        const auto *a = old->kind == 'a' ? static_cast<const CMPARRAY *>(old->value) : nullptr;
        if (cmpstr_cdata(old) != CMPSTR_STRUCTARRAY) {
            std::string asked = "an array of struct " + std::string(p->tname, static_cast<size_t>(p->tlen));
            return stop(ctx, cmpstr_refuse(ctx, old, asked.c_str()));
        }
        if (!a || a->structtype != decl) {
            if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_ARRAY_REDEF, p->vlen, p->vname);
            return stop(ctx);
        }
    }
    if (CMPSTRTYPE *it = cmpstrs(hidden.data(), static_cast<int64_t>(hidden.size()), ctx)) {
        const CMPSTRMEMD &m = it->mdescs[0];
        if (it->count != 1 || m.dim1 != d1 || m.dim2 != d2) {
            if (ctx->errjnl)
                qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_ARRAY_REDEF, static_cast<int64_t>(hidden.size()),
                               hidden.c_str());
            return stop(ctx);
        }
        // The type may come from an earlier program of the context: the
        // variable is instantiated from it when this program has none.
        if (cmpsyms(hidden.data(), static_cast<int64_t>(hidden.size()), ctx)) return 0;
    } else {
        CMPSTRMEMD m{};
        m.code = 8;
        m.flags[0] = 0x08;
        m.flags[1] = 0x40;
        m.dim1 = static_cast<int32_t>(d1);
        m.dim2 = static_cast<int32_t>(d2);
        m.sname = &decl->name;
        CMPSTRNAME name{p->vlen + 1, p->vlen, p->vname};
        const int64_t size = d1 * decl->size * (d2 ? d2 : 1);
        if (cmpinss(hidden.data(), static_cast<int64_t>(hidden.size()), 1, &m, &name, nullptr, size, ctx, 0, nullptr,
                    nullptr) != 0)
            return stop(ctx, CMP_ST_NOMEM);
    }
    if (!cmpstri(hidden.data(), static_cast<int64_t>(hidden.size()), hidden.data(), static_cast<int64_t>(hidden.size()), 1,
                 1, ctx))
        return stop(ctx, CMP_ST_NOMEM);
    return 0;
}

// Action 69 subcode 4: initial values of the last declarator (collected
// by the literal action on the compile state's initial-value list, which is
// emptied for the next declarator).
int initvalues(GCMP *ctx, const Pending *p) {
    CMPSTATE *cs = ctx->cs;
    std::vector<double> values;
    if (CMPINITLIST *l = cmpinitlist(cs)) {
        for (int64_t i = 0; l->type == 'n' && l->words && i < l->count; i++) {
            double v;
            std::memcpy(&v, &l->words[i], sizeof v);
            values.push_back(v);
        }
        cmpinitlist_clear(cs);
    }
    std::vector<CMPSYM *> vars = declarators(ctx);
    CMPSYM *s = vars.empty() ? nullptr : vars.back();
    if (!s || values.empty()) return 0;
    // Numbers initialise numeric C values only: a character declarator or
    // a pointer (whose value is an address) takes none.
    if (p->code == 3 || pointermark(ctx, vars.size() - 1) != 0) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_INIT_BADTYPE, static_cast<int64_t>(s->namelen), s->name);
        return stop(ctx);
    }
    s->type = 'n';
    s->subtype = 1;
    cmpsymr(s, values.data(), static_cast<int64_t>(values.size()), ctx);
    return 0;
}

}  // namespace

extern "C" {

int cmpstrc(CMPACTREC *rec, const int16_t *shorts, GCMP *ctx) {
    if (!ctx || !ctx->cs || !shorts) return 0;
    Pending *p = pending(ctx);
    if (!p) return stop(ctx, CMP_ST_NOMEM);
    const int argc = shorts[1] > 0 ? shorts[1] : 0;
    const int sub = argc > 0 ? shorts[2] : 0;
    const int arg1 = argc > 1 ? shorts[3] : 0;
    if (shorts[0] == 68) {
        switch (sub) {
        case 0:
            takename(ctx, rec, p->tname, &p->tlen);
            p->arrayflag = 0;
            p->ndims = 0;
            p->dimvar = -1;
            if (!cmpstrs(p->tname, p->tlen, ctx)) {
                if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_EXTC_UNDEF_STRUCT, p->tlen, p->tname);
                return stop(ctx);
            }
            return 0;
        case 1:
            takename(ctx, rec, p->vname, &p->vlen);
            p->arrayflag = 0;
            p->ndims = 0;
            p->dimvar = -1;
            return 0;
        case 2: p->arrayflag = 1; return 0;
        case 3: return structvar(ctx, p);
        default: return 0;
        }
    }
    switch (sub) {
    case 0:
        p->ndims = 0;
        p->dimvar = -1;
        p->code = 2;
        p->lastvar = ctx->cs->var_tail;
        return 0;
    case 2: p->code = arg1; return 0;
    case 3: return dimension(ctx, p, rec);  // also the dimensions of a STRUCT variable
    case 4: return initvalues(ctx, p);
    case 1: return endextern(ctx, p);
    default: return 0;
    }
}

}  // extern "C"
