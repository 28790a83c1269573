// Symbol references in generated C: the C expression that names a symbol's
// storage (a PDV member or element, a C local, a parameter slot, a
// constant's value, an X_STRING, a CMPMAT record, a CMPADDR call) appended
// to the compiled program's line buffer.
//
// Every identifier written here is a generated C name (letters, digits and
// '_'); a constant is written from its stored value or from a name that
// holds only digits, '.', 'e', 'E', '+' and '-'.  No symbol name can change
// the generated text.
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "codegen/cmpcstr.h"
#include "codegen/cmpgstmt.h"
#include "codegen/cmppdv.h"
#include "cstruct/cmpstruct.h"

namespace {

CMPQKGPGM *program(GCMP *ctx) { return ctx ? static_cast<CMPQKGPGM *>(ctx->program) : nullptr; }

CMPSTRUCTMEM *memberof(const CMPSYM *s) {
    return s && s->info ? static_cast<CMPSTRUCTMEM *>(s->info->structlink) : nullptr;
}

bool ismember(const CMPSYM *s) {
    const CMPSTRUCTMEM *m = memberof(s);
    return (s->flag3 & SYM_F3_STRUCT) && m && m->base && m->base != s;
}

// The symbol's C identifier: for a structure member its whole access text
// ("base->member"), or with memberpart only the member's part.
std::string ident(GCMP *ctx, CMPSYM *s, bool memberpart = false) {
    const char *name = cmp_qkgsymname(ctx, s);
    if (!name) return cmpqkg_cident_s(std::string_view(s->name ? s->name : "", s->name ? s->namelen : 0));
    if (const char *acc = cmp_qkgsymaccess(s)) {
        auto *r = static_cast<CMPCNAME *>(s->pdvwords[0]);
        size_t alen = std::strlen(acc);
        if (memberpart && r && static_cast<size_t>(r->structlen) + 1 <= alen) return std::string(acc + r->structlen + 1);
        return std::string(acc);
    }
    return std::string(name);
}

// Writes ident(ctx, s) into the line buffer: a plain C name straight from
// its record, without a string made for it (every reference writes one).
void putident(CMPQKGPGM *p, GCMP *ctx, CMPSYM *s) {
    // A symbol named before (every one after its first reference) that is
    // no member: its record's text, read in place.
    if (const auto *r = static_cast<const CMPCNAME *>(s->pdvwords[0]); r && r->structlen <= 0 && ctx && ctx->cs) {
        cmpg::text(p, cmpcname_text(r), static_cast<size_t>(r->length));
        return;
    }
    if (const char *name = cmp_qkgsymname(ctx, s); name && !cmp_qkgsymaccess(s)) {
        cmpg::text(p, name, static_cast<size_t>(static_cast<const CMPCNAME *>(s->pdvwords[0])->length));
        return;
    }
    const std::string id = ident(ctx, s);
    cmpqkg_gtext(p, id.data(), id.size());
}

bool missingvalue(const CMPSYM *s) {
    auto *v = static_cast<const double *>(s->value);
    return !v || std::isnan(*v);
}

void put(CMPQKGPGM *p, const std::string &t) { cmpqkg_gtext(p, t.data(), t.size()); }

// The numeric constants declared by name: symbol to C identifier.
using LitConsts = std::unordered_map<const CMPSYM *, std::string>;

// The name a constant was declared by (cmpqkg_litconsts), empty when it
// was not.
std::string_view namedid(const CMPQKGPGM *p, const CMPSYM *sym) {
    const auto *named = static_cast<const LitConsts *>(p->litconsts);
    if (!named) return {};
    auto it = named->find(sym);
    if (it == named->end()) return {};
    return it->second;
}

// Writes that name, if the constant has one; answers whether it wrote it.
bool namedconst(CMPQKGPGM *p, const CMPSYM *sym) {
    const std::string_view id = namedid(p, sym);
    if (id.empty()) return false;
    cmpg::text(p, id.data(), id.size());
    return true;
}

// A numeric literal outside every PDV that a reference writes as its text.
bool textliteral(const CMPSYM *s) {
    return s->kind == 'l' && s->type == 'n' && s->pdv == PDV_NONE && s->value && !(s->flag6 & SYM_F6_ALIAS) &&
           !(s->flag3 & SYM_F3_STRUCT) && !(s->flag5 & SYM_F5_INDIRECT) && s->namelen <= 10 &&
           cmp_litnameok(const_cast<CMPSYM *>(s));
}

// The C text of a numeric literal as a reference writes it (form 3 keeps
// an integer's text without the point).
void literaltext(CMPQKGPGM *p, const CMPSYM *sym, int form) {
    cmpqkg_gtext(p, sym->name, sym->namelen);
    if (form != 3 && !missingvalue(sym) && !std::memchr(sym->name, '.', sym->namelen) &&
        !std::memchr(sym->name, 'E', sym->namelen) && !std::memchr(sym->name, 'e', sym->namelen))
        cmpqkg_gputs(p, ".");
}

// "pdv<P>[<i>]", the reference written most: put together in `room` in
// one piece rather than through the template writer.
std::string_view elementtext(int P, int i, char (&room)[cmpg::kQuickRefRoom]) {
    static_assert(cmpg::kQuickRefRoom >= 3 + 11 + 2 + 11 + 1, "pdv, two ints, brackets");
    char *e = room + sizeof room;
    char *s = e;
    *--s = ']';
    auto digits = [&s](long long v) {
        const bool neg = v < 0;
        unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            *--s = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (neg) *--s = '-';
    };
    digits(i);
    *--s = '[';
    digits(P);
    *--s = 'v';
    *--s = 'd';
    *--s = 'p';
    return std::string_view(s, static_cast<size_t>(e - s));
}

void elementref(CMPQKGPGM *p, int P, int i) {
    char room[cmpg::kQuickRefRoom];
    const std::string_view t = elementtext(P, i, room);
    cmpg::text(p, t.data(), t.size());
}

}  // namespace

namespace cmpg {

std::string_view gsymquick(GCMP *ctx, CMPQKGPGM *p, CMPSYM *sym, int form, char (&room)[kQuickRefRoom]) {
    // The references written most after the temporaries' locals: a numeric
    // variable (or constant) of a block of doubles, no system value, array,
    // member, alias, pointer or lag, is its element (step 9), and a
    // constant declared by name its name (step 6).
    const bool plain = sym->type == 'n' && sym->maxlag == 0 && !(sym->flag3 & SYM_F3_STRUCT) &&
                       !(sym->flag6 & (SYM_F6_ALIAS | SYM_F6_SYSTEM)) && !(sym->flag5 & SYM_F5_INDIRECT) &&
                       sym->kind != 'a' && sym->kind != 't';
    const int P = sym->pdv;
    if (plain && !ctx->cs->gensymnames && (P == PDV_N || P == PDV_4 || P == PDV_5 || P == PDV_T))
        return elementtext(P, static_cast<int>(sym->offset / 8), room);
    if (plain && form != 3 && sym->kind == 'l' && P == PDV_NONE) return namedid(p, sym);
    return {};
}

}  // namespace cmpg

extern "C" {

// A series of runs writes the system values once and then, at every run,
// only _N_ and _ERROR_ (front/cmprun.cpp), unless the code names another
// one - which it may assign - itself or as an element of an array.
void cmpqkg_notesys(GCMP *ctx, const CMPSYM *sym) {
    // Most symbols are neither system values nor arrays: nothing to note.
    if (!sym || (!(sym->flag6 & SYM_F6_SYSTEM) && sym->kind != 'a')) return;
    CMPQKGPGM *p = program(ctx);
    if (!p || !sym || p->sysrefs || !ctx->cs) return;
    const CMPSTATE *cs = ctx->cs;
    auto system = [cs](const CMPSYM *s) {
        return s && (s->flag6 & SYM_F6_SYSTEM) && s != cs->sym_n && s != cs->sym_error;
    };
    if (system(sym)) {
        p->sysrefs = 1;
        return;
    }
    if (sym->kind != 'a' || !sym->value || (sym->flag3 & SYM_F3_STRUCT)) return;
    if (!cmpg::ext(p)->sysscanned.insert(sym).second) return;
    const auto *d = static_cast<const CMPARRAY *>(sym->value);
    for (uint64_t i = 0; d->symlist && i < d->n; i++)
        if (system(d->symlist[i])) {
            p->sysrefs = 1;
            return;
        }
}

void cmpqkg_gsymalias(CMPSYM *sym, int cur, GCMP *ctx, int form) {
    CMPQKGPGM *p = program(ctx);
    cmpqkg_notesys(ctx, sym);
    if (!p || !sym) return;
    const char *cast = sym->kind == 'm' ? "(matrixptr)"
                       : sym->kind == 'a' ? "*(double***)"
                       : sym->type == 'n' ? (form == 2 ? "(double*)" : "*(double*)")
                                          : "(xstrptr)";
    if (p->gs.voffset && !cur) cmpqkg_gfmt(p, "(%s CMPADDR((symptr)0x%p,thread,voffset))", cast, static_cast<void *>(sym));
    else cmpqkg_gfmt(p, "(%s CMPADDR((symptr)0x%p,thread,%d))", cast, static_cast<void *>(sym), cur ? 0 : p->gs.shift);
}

void cmpqkg_gsymchar(CMPSYM *sym, int direct, GCMP *ctx, int whole) {
    CMPQKGPGM *p = program(ctx);
    cmpqkg_notesys(ctx, sym);
    if (!p || !sym) return;
    const int P = sym->pdv;
    const bool member = ismember(sym);
    const int Q = member && whole ? memberof(sym)->base->pdv : P;
    if (P == PDV_STACKFNC) {
        const int k = static_cast<int>(sym->offset);
        if (sym->type == 'n') {
            if (sym->kind == 'm') cmpqkg_gfmt(p, "(matrixptr) pdv.fnc->par[%d].loc.floc", k);
            else cmpqkg_gfmt(p, "* qkarg_%d", k);
        } else if (sym->type == 'c') {
            cmpqkg_gfmt(p, "pdv.fnc->par[%d].loc.tloc", k);
        }
        return;
    }
    if (!direct && ((sym->sclass == 'l' && p->gs.shift > 0) || (P == PDV_NONE && sym->kind == 'i'))) {
        if (p->gs.voffset) cmpqkg_gfmt(p, "(xstrptr)CMPADDR((symptr)0x%p,thread,voffset)", static_cast<void *>(sym));
        else cmpqkg_gfmt(p, "(xstrptr)CMPADDR((symptr)0x%p,thread,%d)", static_cast<void *>(sym), p->gs.shift);
        return;
    }
    if (Q == PDV_S) {
        cmpqkg_gfmt(p, "pdv%d->", Q);
    } else {
        if (!(sym->flag5 & SYM_F5_INDIRECT) && !whole) cmpqkg_gputs(p, "&");
        if (Q == PDV_STACK) cmpqkg_gputs(p, "pdv.");
        else if (Q != PDV_NONE) cmpqkg_gfmt(p, "pdv%d->", Q);
    }
    // A character member: its working value is a variable of its own (its
    // own C name); the whole form is the C member inside the structure.
    if (member && !whole) {
        const char *own = cmp_qkgsymname(ctx, sym);
        put(p, own ? std::string(own) : ident(ctx, sym));
    } else {
        putident(p, ctx, sym);
    }
}

// cmpqkg_gsym's general steps, apart: the quick references before them
// then pay for no more than their own questions.
static __attribute__((noinline)) void gsymsteps(CMPQKGPGM *p, CMPSYM *sym, int cur, GCMP *ctx, int form) {
    cmpqkg_notesys(ctx, sym);
    if (!p || !sym || !ctx->cs) return;
    const bool member = ismember(sym);
    // 1. A member that holds a pointer to its value, or whose C value reads
    // as another number (a date counted from another day, a mapped missing
    // value), or that lies behind a structure pointer (w.bp.k): read through
    // CMPADDR, which converts it or finds where the pointer points now.
    if (form != 1 && member && sym->type == 'n') {
        const CMPSTRUCTMEM *m = memberof(sym);
        const CMPCTYPE *t = m->ctype;
        const bool pointer = t && (t->mod[0] & 0x20) && !(t->mod[0] & 0x08);
        const bool converted = t && ((t->mod[0] & 0x02) || cmppdv_isMappedMiss(m->map, t));
        if (pointer || converted || cmpstr_behindpointer(sym)) {
            cmpqkg_gsymalias(sym, cur, ctx, form);
            return;
        }
    }
    // 2. Parameter of the running user function.
    if (sym->pdv == PDV_STACKFNC) {
        const int k = static_cast<int>(sym->offset);
        if (sym->type == 'n') {
            if (sym->kind == 'm') cmpqkg_gfmt(p, "(matrixptr) pdv.fnc->par[%d].loc.floc", k);
            else if (form == 2) cmpqkg_gfmt(p, "qkarg_%d", k);
            else cmpqkg_gfmt(p, "* qkarg_%d", k);
        } else if (sym->type == 'c') {
            cmpqkg_gfmt(p, "pdv.fnc->par[%d].loc.tloc", k);
        }
        return;
    }
    if (sym->flag6 & SYM_F6_ALIAS) {
        cmpqkg_gsymalias(sym, cur, ctx, form);
        return;
    }
    if (sym->type == 'c') {
        cmpqkg_gsymchar(sym, cur, ctx, 0);
        return;
    }
    // 5. Effective PDV number.
    int P = sym->pdv;
    if (sym->kind == 't' && sym->type == 'n') {
        if (cmpg::keptlocal(p, sym)) P = PDV_NONE;
    } else if (member) {
        P = memberof(sym)->base->pdv;
    }
    // 6. Numeric constants without storage.
    const bool numlit = sym->kind == 'l' && sym->type == 'n';
    if (numlit && P == PDV_NONE) {
        // A constant declared by name (cmpqkg_litconsts takes only those
        // that a reference writes as text: no prefix, no lag) is its name.
        if (form != 2 && form != 3 && sym->maxlag == 0 && namedconst(p, sym)) return;
        if (form == 2) {
            cmpqkg_gfmt(p, "(double*)0x%p", sym->value);
            return;
        }
        if (sym->namelen > 10 || !cmp_litnameok(sym)) {
            if (!sym->value) return;
            unsigned char b[8];
            std::memcpy(b, sym->value, 8);
            cmpqkg_gfmt(p, "(*((double *)\"\\x%x\\x%x\\x%x\\x%x\\x%x\\x%x\\x%x\\x%x\"))", b[0], b[1], b[2], b[3], b[4], b[5],
                        b[6], b[7]);
            return;
        }
    }
    // 7. Lag offsets.
    const bool lagged = (P == PDV_L || P == PDV_5 || sym->sclass == 'l') && sym->maxlag != 0;
    const bool pending = lagged && !cur && sym->sclass == 'l' && p->gs.shift != 0;
    // A structure member (an EXTERNC variable among them) keeps its current
    // value in its C storage and its earlier values in a history of its own,
    // which the lag update fills from the C storage: an earlier value is read
    // through CMPADDR, the current one is the member itself.
    if (member && pending) {
        cmpqkg_gsymalias(sym, cur, ctx, form);
        return;
    }
    // 8. Prefix.
    if (P == PDV_S || ((sym->flag5 & SYM_F5_INDIRECT) && P != PDV_A)) {
        if (form != 2) cmpqkg_gputs(p, "*");
    } else if (form == 2) {
        cmpqkg_gputs(p, "&");
    }
    // 9. Blocks of doubles.
    if (!ctx->cs->gensymnames && (P == PDV_N || P == PDV_4 || P == PDV_5 || P == PDV_T)) {
        const int i = static_cast<int>(sym->offset / 8);
        if (pending && p->gs.voffset) cmpqkg_gfmt(p, "pdv%d[%d+voffset]", P, i);
        else if (pending) elementref(p, P, i + p->gs.shift);
        else elementref(p, P, i);
        return;
    }
    // 10. Named form.
    if (P == PDV_STACK) {
        if ((sym->flag1 & SYM_F1_RET) && sym->kind != 'a' && sym->kind != 'm') cmpqkg_gputs(p, "*");
        cmpqkg_gputs(p, "pdv.");
    } else if (P != PDV_NONE) {
        cmpqkg_gfmt(p, "pdv%d->", P);
    }
    if (numlit && P == PDV_NONE) {
        if (form != 3 && namedconst(p, sym)) return;
        literaltext(p, sym, form);
    } else {
        putident(p, ctx, sym);
    }
    if (lagged && !member) {
        // A history ring (runtime/cmplagring.h): the place of the lag
        // comes from the place table at the ring's head (qklp_W).
        const int64_t head = P == PDV_L ? cmppdv_laghead(sym) : 0;
        const int w = static_cast<int>(head / 8);
        if (pending && p->gs.voffset && head) cmpqkg_gfmt(p, "[QKLAGV(qklp_%d,voffset,%d)]", w, sym->maxlag);
        else if (pending && p->gs.voffset) cmpqkg_gputs(p, "[voffset]");
        else if (pending && head && p->gs.shift > 0 && p->gs.shift <= sym->maxlag)
            cmpqkg_gfmt(p, "[qklp_%d[%d]]", w, p->gs.shift);
        else if (pending) cmpqkg_gfmt(p, "[%d]", p->gs.shift);
        else cmpqkg_gputs(p, "[0]");
    }
}

void cmpqkg_gsym(CMPSYM *sym, int cur, GCMP *ctx, int form) {
    CMPQKGPGM *p = program(ctx);
    if (p && sym && ctx->cs && form != 2) {
        // The reference written most, two to an operation of a long
        // statement: a numeric temporary that the statement keeps as a C
        // local (5.), named before.  No system value, member, alias,
        // parameter, pointer or lag: what gsymsteps writes for it is its
        // name alone.
        if (const CMPCNAME *r = cmpg::localname(p, sym))
            return cmpg::text(p, cmpcname_text(r), static_cast<size_t>(r->length));
        char room[cmpg::kQuickRefRoom];
        if (const std::string_view t = cmpg::gsymquick(ctx, p, sym, form, room); !t.empty())
            return cmpg::text(p, t.data(), t.size());
    }
    gsymsteps(p, sym, cur, ctx, form);
}

void cmpqkg_gsymcarray(CMPSYM *sym, int cur, GCMP *ctx) {
    CMPQKGPGM *p = program(ctx);
    cmpqkg_notesys(ctx, sym);
    if (!p || !sym) return;
    if (sym->pdv == PDV_STACKFNC) {
        cmpqkg_gfmt(p, "((matrixptr) pdv.fnc->par[%d].loc.floc)->a", static_cast<int>(sym->offset));
        return;
    }
    const bool member = ismember(sym);
    if (sym->kind == 'a' || member) {
        if (sym->pdv == PDV_STACK) cmpqkg_gputs(p, "pdv.");
        else cmpqkg_gfmt(p, "pdv%d->", sym->pdv);
        put(p, ident(ctx, sym, member));
        if (member) return;
        if (p->gs.shift == 0 || cur) {
            if (sym->type != 'c') cmpqkg_gputs(p, "[0]");
        } else if (p->gs.voffset) {
            cmpqkg_gputs(p, "[voffset]");
        } else {
            cmpqkg_gfmt(p, "[%d]", p->gs.shift);
        }
        return;
    }
    const bool wrap = sym->type == 'c' && sym->subtype == 64;
    if (wrap) cmpqkg_gputs(p, "&((xstrptr)");
    auto *m = static_cast<CMPMAT *>(sym->value);
    if (sym->pdv == PDV_STACK) {
        put(p, "pdv." + ident(ctx, sym) + "->a");
    } else if (m && m->pdv != 0) {
        const long off = static_cast<long>(m->offset);
        if (sym->type == 'c') cmpqkg_gfmt(p, "(thread->pdvs[%d]+%ld)", m->pdv, off);
        else if (sym->flag5 & SYM_F5_INDIRECT) cmpqkg_gfmt(p, "(**((double ***)(thread->pdvs[%d]+%ld)))", m->pdv, off);
        else cmpqkg_gfmt(p, "((double *)(thread->pdvs[%d]+%ld))", m->pdv, off);
    } else {
        cmpqkg_gfmt(p, "pdv%d->", sym->pdv);
        put(p, ident(ctx, sym) + "[0].a");
    }
    if (wrap) cmpqkg_gputs(p, ")");
}

void cmpqkg_gsymMatStruct(CMPOP *op, CMPSYM *sym, GCMP *ctx) {
    (void)op;
    CMPQKGPGM *p = program(ctx);
    if (!p || !sym) return;
    if (sym->pdv == PDV_STACKFNC) cmpqkg_gfmt(p, "((matrixptr) pdv.fnc->par[%d].loc.floc)[0]", static_cast<int>(sym->offset));
    else if (sym->pdv == PDV_STACK) put(p, "(*pdv." + ident(ctx, sym) + ")");
    else {
        cmpqkg_gfmt(p, "pdv%d->", sym->pdv);
        put(p, ident(ctx, sym) + "[0]");
    }
}

void cmpqkg_gsymconv(CMPSYM *sym, GCMP *ctx, CMPOP *op) {
    CMPQKGPGM *p = program(ctx);
    if (!p || !sym) return;
    cmpqkg_gputs(p, "MOVECN( ctx->gcmp, thread, ");
    cmpqkg_gsym(sym, 0, ctx, 0);
    if (p->gs.voffset)
        cmpqkg_gfmt(p, ",(opptr)0x%p,(stptr)0x%p,voffset)", static_cast<void *>(op), static_cast<void *>(p->gs.curstmt));
    else
        cmpqkg_gfmt(p, ",(opptr)0x%p,(stptr)0x%p,%d)", static_cast<void *>(op), static_cast<void *>(p->gs.curstmt),
                    p->gs.shift);
}

int cmpqkg_litconsts(GCMP *ctx) {
    CMPQKGPGM *p = program(ctx);
    if (!p || !ctx->cs) return 0;
    cmpqkg_litconstsfree(p);
    auto *named = new (std::nothrow) LitConsts;
    if (!named) return 0;  // the references keep writing the numbers
    p->litconsts = named;
    std::unordered_set<std::string> declared;
    for (CMPSYM *s = ctx->cs->lit_head; s; s = s->chain) {
        if (!textliteral(s)) continue;
        // The text's characters mapped one to one onto identifier
        // characters: equal identifiers come from equal texts.
        std::string id = "qkc_";
        for (uint16_t i = 0; i < s->namelen; i++) {
            const char c = s->name[i];
            id += c == '.' ? '_' : c == '-' ? 'm' : c == '+' ? 'p' : c;
        }
        if (declared.insert(id).second) {
            cmpqkg_gputs(p, "static const double ");
            put(p, id);
            cmpqkg_gputs(p, " = ");
            literaltext(p, s, 0);
            cmpqkg_gputs(p, ";");
            if (cmpqkg_gflush(p, 0)) return 1;
        }
        (*named)[s] = std::move(id);
    }
    return 0;
}

int cmpqkg_litnamed(const CMPQKGPGM *pgm, const CMPSYM *sym) {
    const auto *named = pgm ? static_cast<const LitConsts *>(pgm->litconsts) : nullptr;
    return named && named->count(sym) ? 1 : 0;
}

void cmpqkg_litconstsfree(CMPQKGPGM *pgm) {
    if (!pgm) return;
    delete static_cast<LitConsts *>(pgm->litconsts);
    pgm->litconsts = nullptr;
}

}  // extern "C"
