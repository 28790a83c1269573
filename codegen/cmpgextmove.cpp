// Moves between program values and members of C structures, and copies of
// whole structures.
//
// Into a member: a double member that is reached directly is assigned in
// place; every other C type, and a member reached through a pointer, is
// stored by the run-time routine CMPSTRUCTPUT, which refuses a missing
// value ("Unable to cast missing value during execution"), a value outside
// the C type's range ("A cast error was found during execution") and a
// null pointer ("NULL pointer was found during execution"), each leaving
// the member as it was and ending the statement (a member behind a
// structure pointer, w.bp.k, is always stored so).  Out of a member: the
// member's value reference (a member behind a pointer reads as missing
// when the pointer is null).
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "codegen/cmpgstmt.h"

#include "base/client/qkclient.h"
#include "codegen/cmpgfunc.h"
#include "codegen/cmpgtextptrs.h"
#include "codegen/cmppdv.h"
#include "front/cmpexpr.h"
#include "cstruct/cmpstruct.h"
#include "runtime/cmperr.h"

using namespace cmpg;

namespace {

// "Assignment of incompatible pointers. %.*hS needs to be a "double *"."
constexpr QKStatus kPtrErr2 = 0x80FFC8D9u;

const CMPSTRUCTMEM *memdesc(const CMPSYM *s) {
    return s && s->info ? static_cast<const CMPSTRUCTMEM *>(s->info->structlink) : nullptr;
}

bool plainnumeric(const CMPSYM *s) {
    return s && s->type == 'n' && !ismember(s) && s->kind != 'a' && s->kind != 'm';
}

// The C member is assigned in place: a double reached without a pointer,
// not shifted as a date and not mapped.
bool inplace(const CMPSTRUCTMEM *m) {
    const CMPCTYPE *t = m ? m->ctype : nullptr;
    return t && t->code == 2 && !(t->mod[0] & 0x32) && !cmppdv_isMappedMiss(m->map, t);
}

void source(GCMP *ctx, CMPOP *op, CMPSYM *s, int temp) {
    CMPQKGPGM *p = pgm(ctx);
    if (temp) puts(p, "structtemp");
    else val(ctx, s, op);
}

bool structvar(const CMPSYM *s) { return s && s->kind == 'a' && (s->flag3 & SYM_F3_STRUCT); }

// The link of a structure (single: one structure, else also an array of
// them) that lies inside another structure variable's instance, or null.
const CMPSTRUCTMEM *inlinestruct(const CMPSYM *s, int single) {
    return cmpstr_inlinestruct(s, single) ? memdesc(s) : nullptr;
}

// A copy of one structure into another of its type (code 67), either of
// them a structure variable or a structure embedded in one (b = o.lo,
// o.lo = b): the bytes of the thread's instance, as C copies a structure
// (a pointer member then points where the source's does), then the working
// values of the character members inside the target read again from their
// new C storage.  An embedded target's character members are its owner's,
// those whose offset lies inside it.
void structcopy(GCMP *ctx, CMPQKGPGM *p, CMPSYM *x, CMPSYM *s) {
    const auto *arr = static_cast<const CMPARRAY *>(x->value);
    const auto *type = arr ? static_cast<const CMPSTRTYPE *>(arr->structtype) : nullptr;
    if (!type) return notavail(ctx, "This structure copy is");
    iput(p, "{ void * _sd = %s, * _ss = %s; if ( _sd && _ss && _sd != _ss ) __builtin_memcpy(_sd, _ss, %ld); }\n",
         structaddr(ctx, x).c_str(), structaddr(ctx, s).c_str(), static_cast<long>(type->size));
    const CMPSTRUCTMEM *inside = inlinestruct(x, 1);
    const CMPSYM *owner = inside ? inside->base : x;
    const auto *oarr = static_cast<const CMPARRAY *>(owner->value);
    const int64_t from = inside && inside->offset ? *inside->offset : 0, to = from + type->size;
    for (uint64_t i = 0; oarr && oarr->symlist && i < oarr->n; i++) {
        CMPSYM *m = oarr->symlist[i];
        if (!m || m->type != 'c') continue;
        const CMPSTRUCTMEM *md = memdesc(m);
        const int64_t at = md && md->offset ? *md->offset : -1;
        if (inside && (at < from || at >= to)) continue;
        gen_structCharFix(ctx, m, 1);
        puts(p, "\n");
    }
    iput(p, "(void)0");
}

// A member holding a pointer to its value (not a C array).
bool pointermember(const CMPSYM *s) {
    const CMPSTRUCTMEM *m = memdesc(s);
    return m && m->ctype && (m->ctype->mod[0] & 0x20) && !(m->ctype->mod[0] & 0x08);
}

// A member's C type as its structure declares it.
const CMPSTRMEMD *ctypeof(const CMPSYM *s) {
    const auto *link = s && s->info ? static_cast<const CMPSTRLINK *>(s->info->structlink) : nullptr;
    return link ? link->ctype : nullptr;
}

// A C value's own storage: a C text pointer's (char *, char **) rather
// than the program's working copy of its text.
void cstorage(GCMP *ctx, CMPSYM *v) {
    if (v->type == 'c') symchar(ctx, v, 1);
    else sym(ctx, v, 1);
}

bool programarray(const CMPSYM *s) { return s && s->kind == 'a' && !ismember(s) && !(s->flag3 & SYM_F3_STRUCT); }

// The address of a numeric program array's first element when its elements
// are doubles one after another (an array declared over new variables): in
// one block of the thread's data vector, or declared so in the running
// FUNCTION's frame (the call's own).  "" otherwise.
std::string firstelement(GCMP *ctx, CMPSYM *a) {
    const auto *d = static_cast<const CMPARRAY *>(a->value);
    if (!d || d->n == 0) return {};
    if (a->pdv == PDV_STACK) {
        const char *name = cmp_qkgsymname(ctx, a);
        return name && cmpqkg_stackrun(ctx, cmpqkg_curfunc(ctx), a) ? std::string("pdv.") + name + "[0]" : std::string();
    }
    if (a->pdv != PDV_A || !d->epdvs || !d->eoffsets) return {};
    return cmpqkg_fastelemrun(a);
}

// What follows the "if ( ... ) {" of a null-pointer test: the run error
// "NULL pointer was found during execution", the end of the statement.
void nullexit(GCMP *ctx, CMPQKGPGM *p, CMPOP *op) {
    p->line.indent += 3;
    cmpqkg_gerror(ctx, QKCMP_RTERR_NULLPTR, 0, op, CMPQKG_RSLTS_NONE, 0);
    iput(p, "goto STMTEND_%ld;\n", static_cast<long>(endlabel(p)));
    p->line.indent -= 3;
    iput(p, "}\n");
}

// The storage of a C array (or of a program matrix) in the running thread's
// instance, as a C function given the array gets it.
void carraystorage(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, CMPSYM *s) {
    put(p, "CMPCARRAY(thread,(stptr)0x%p,(opptr)0x%p,", static_cast<void *>(p->gs.curstmt), static_cast<void *>(op));
    if (p->gs.voffset) puts(p, "voffset,");
    else put(p, "%d,", p->gs.shift);
    put(p, "(double *)0,(symptr)0x%p,1)", static_cast<void *>(s));
}

// Opens a block whose _pa holds where s's doubles are: the storage of the
// C array (or program matrix) s in the running thread's instance, or what
// the double pointer s holds.  A null one (a pointer, or a C array reached
// through a null structure pointer) ends the statement with "NULL pointer
// was found during execution".  The caller writes the block's body at the
// indent it leaves and closes it with closestorage.
void openstorage(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, CMPSYM *s, const char *type) {
    iput(p, "{ %s _pa = (%s)(", type, type);
    if (s->kind == 'm') carraystorage(ctx, p, op, s);
    else sym(ctx, s, 1);
    puts(p, ");\n");
    p->line.indent += 3;
    iput(p, "if ( !_pa ) {\n");
    nullexit(ctx, p, op);
}

void closestorage(CMPQKGPGM *p) {
    p->line.indent -= 3;
    iput(p, "}\n");
    iput(p, "(void)0");
}

// A numeric C pointer set (code 66, checked by the front end): to the
// address of a program variable (its place in the thread's data vector or
// the running FUNCTION's frame), to the first element of a numeric program
// array, of a program matrix whose storage stays where it is or of a C
// array (C then reads and changes the array itself, never a copy; a C
// array of pointers gives a pointer to pointer its first element, as C's
// pp = pa), or to what another C value of its C type gives with one pointer
// less (its address), as many (the pointer it holds) or one more (what that
// points at; a null pointer on the way ends the statement with "NULL
// pointer was found during execution").
// A C text pointer (char *, char **) is set the same way between C values,
// a char ** also to the first element of a C array of text pointers (cc =
// names); its working value is then read again from the text it points at.
void pointerset(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, CMPSYM *x, CMPSYM *s) {
    const CMPSTRMEMD *vt = ismember(s) ? ctypeof(s) : nullptr;
    const int g = vt ? cmpstr_pointerlevels(vt) - cmpstr_pointerlevels(ctypeof(x)) : -1;
    if (g > 0) nullcheck(ctx, p, op, s);
    if (!vt && programarray(s)) {
        const std::string first = firstelement(ctx, s);
        if (first.empty()) {
            report(ctx, QK_LVL_ERROR, kPtrErr2, static_cast<int64_t>(s->namelen), s->name);
            return setstatus(ctx, 1);
        }
        cmpqkg_gindent(p);
        sym(ctx, x, 1);
        put(p, " = (void *)(%s)", first.c_str());
        return;
    }
    // A program matrix made dynamic after the front end let it through (a
    // later DYNAMIC_ARRAY) has storage that moves when it is sized.
    if (s->kind == 'm' && !ctypeof(s) && !cmpexpr_fixedmatrix(s)) {
        report(ctx, QK_LVL_ERROR, QKCMP_ARRAY_ASSIGN, static_cast<int64_t>(s->namelen), s->name);
        return setstatus(ctx, 1);
    }
    if (s->kind == 'm') {
        // A C array of doubles or of pointers, or a program matrix (the
        // front end lets no other matrix give a numeric pointer, and only a
        // C array of text pointers a char **).
        openstorage(ctx, p, op, s, "void *");
        cmpqkg_gindent(p);
        cstorage(ctx, x);
        puts(p, " = _pa;\n");
        closestorage(p);
        if (x->type != 'c') return;
        puts(p, ";\n");
        gen_structCharFix(ctx, x, 1);
        puts(p, "\n");
        iput(p, "(void)0");
        return;
    }
    cmpqkg_gindent(p);
    cstorage(ctx, x);
    puts(p, " = (void *)");
    if (!vt) {
        sym(ctx, s, 2);
        return;
    }
    puts(p, g < 0 ? "&(" : g > 0 ? "*(" : "(");
    if (g > 0 && s->type == 'c') puts(p, "(char **)");
    cstorage(ctx, s);
    puts(p, ")");
    if (x->type == 'c') {
        puts(p, ";\n");
        gen_structCharFix(ctx, x, 1);
        puts(p, "\n");
        iput(p, "(void)0");
    }
}

// A numeric program array given what a double pointer points at, or the
// elements of a C array of doubles (code 66, checked by the front end): its
// elements set in order from the doubles there, as many as the array has
// (from a C array, as many as both have; the rest keep their values); a
// null pointer ends the statement with "NULL pointer was found during
// execution" and leaves the array as it was.
void arrayfill(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, CMPSYM *x, CMPSYM *s) {
    const auto *d = static_cast<const CMPARRAY *>(x->value);
    const auto *m = s->kind == 'm' ? static_cast<const CMPMAT *>(s->value) : nullptr;
    const uint64_t n = d ? (m && m->n < d->n ? m->n : d->n) : 0;
    if (n == 0) return iput(p, "(void)0");
    const char *name = cmp_qkgsymname(ctx, x);
    const std::string element =
        x->pdv == PDV_STACK ? std::string("pdv.") + (name ? name : "") + "[_k]" : cmpqkg_fastelemaddr(ctx, x, "_k");
    openstorage(ctx, p, op, s, "const double *");
    iput(p, "long _k; for ( _k = 0; _k < %ld; _k++ ) *(%s) = _pa[_k];\n", static_cast<long>(n), element.c_str());
    closestorage(p);
}

// A program character array given the texts of a C array of text pointers
// or of pointers to them (code 66, checked by the front end): as many
// elements as both have, each
// as an element read gives it (a null pointer a blank) and cut to its
// target's length on a whole character; the rest keep their values.  A
// structure member reached through a null structure pointer ends the
// statement with "NULL pointer was found during execution".
void textsfill(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, CMPSYM *x, CMPSYM *s) {
    const auto *m = static_cast<const CMPMAT *>(s->value);
    if (!m || m->n == 0) return iput(p, "(void)0");
    const long most = static_cast<long>(m->n);
    const auto *d = x->kind == 'a' ? static_cast<const CMPARRAY *>(x->value) : nullptr;
    const long n = d ? (most < static_cast<long>(d->n) ? most : static_cast<long>(d->n)) : most;
    if (x->kind == 'a' && (n == 0 || !d->symlist)) return iput(p, "(void)0");
    openstorage(ctx, p, op, s, "char * const *");
    if (d) {
        // Elements that are variables of their own lie apart.
        iput(p, "struct X_STRING * _tx[%ld] = { ", n);
        for (long k = 0; k < n; k++) {
            if (k) puts(p, ", ");
            symchar(ctx, d->symlist[k], 0);
        }
        puts(p, " };\n");
        iput(p, "long _k, _kn = %ld; for ( _k = 0; _k < _kn; _k++ ) { ", n);
    } else {
        // A matrix of texts keeps its elements one after another; the
        // thread's record gives them and their count (a dynamic one's as
        // sized now).
        iput(p, "struct X_STRING * _tx = (struct X_STRING *)(");
        cmpqkg_gsymMatStruct(op, x, ctx);
        puts(p, ".a); long _k, _kn = (long)(");
        cmpqkg_gsymMatStruct(op, x, ctx);
        put(p, ".n); if ( _kn > %ld ) _kn = %ld; for ( _k = 0; _k < _kn; _k++ ) { ", most, most);
    }
    // Through both pointers of an array of pointers to text pointers.
    if (cmpstr_textpointerpointerarray(ctypeof(s)))
        textview(p, [&] { puts(p, "_pa[_k] ? *(char * const *)_pa[_k] : (char *)0"); });
    else
        textview(p, [&] { puts(p, "_pa[_k]"); });
    put(p, "MOVECC(ctx->gcmp,thread,&_tv,%s,(opptr)0x%p); }\n", d ? "_tx[_k]" : "_tx + _k", static_cast<void *>(op));
    closestorage(p);
}

}  // namespace

bool cmpg::pointeecheck(GCMP *ctx, CMPQKGPGM *p, CMPOP *list) {
    std::unordered_set<const CMPSYM *> checked;
    for (CMPOP *op = list; op; op = op->next) {
        for (int i = 0; i <= op->nargs && i <= static_cast<int>(op->nslots); i++) {
            CMPSYM *s = op->slot[i];
            // Only a structure's symbols lie behind a pointer, and only a
            // variable's name can go past the members built there: the
            // temporaries and constants of a long statement ask neither.
            if (!s || (!(s->flag3 & SYM_F3_STRUCT) && s->kind != 'v' && s->kind != ' ')) continue;
            if (!cmpstr_behindpointer(s)) {
                // A name past the members built behind structure pointers
                // is no variable of its own.
                const CMPSYM *last = cmpstr_unbuiltpointee(ctx, s);
                if (!last) continue;
                if (ctx->errjnl) {
                    static const QKChar kFmt[] =
                        U"%1z%hs lies behind the structure pointer %hs, whose members cannot be used: members are "
                        U"reached through at most 3 structure pointers, fewer where a level would add over 256 of "
                        U"them.";
                    const std::string name(s->name, s->namelen), pointer(last->name, last->namelen);
                    qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, name.c_str(),
                                    pointer.c_str());
                }
                setstatus(ctx, 1);
                return false;
            }
            if (!cmpstr_pointeebuilt(s)) {
                if (ctx->errjnl) {
                    static const QKChar kFmt[] =
                        U"%1z%hs lies behind a structure pointer: only numbers, texts and arrays of doubles can be "
                        U"used there.";
                    const std::string name(s->name, s->namelen);
                    qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, name.c_str());
                }
                setstatus(ctx, 1);
                return false;
            }
            // A store into a number or a text checks its pointer itself
            // (CMPSTRUCTPUT, pointeetext).  An array's check also points
            // its matrix at the C array (CMPSTRUCTSYNC), for reads and
            // stores of its elements alike.
            if ((i == 0 && s->kind != 'm') || !checked.insert(s).second) continue;
            iput(p, "if ( !CMPSTRUCTSYNC((symptr)0x%p,thread,(double *)0,0) ) {\n", static_cast<void *>(s));
            nullexit(ctx, p, op);
        }
    }
    return true;
}

void cmpg::pointeetext(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, CMPSYM *member, int direction) {
    // The routine's direction 1 stores into the C member.
    const char *call = "CMPSTRUCTSYNC((symptr)0x%p,thread,(double *)(";
    if (!op) {
        iput(p, "(void)");
        put(p, call, static_cast<void *>(member));
        symchar(ctx, member, 0);
        put(p, "),%d);\n", direction ? 0 : 1);
        return;
    }
    iput(p, "if ( !");
    put(p, call, static_cast<void *>(member));
    symchar(ctx, member, 0);
    put(p, "),%d) ) {\n", direction ? 0 : 1);
    nullexit(ctx, p, op);
}

void cmpg::nullcheck(GCMP *ctx, CMPQKGPGM *p, CMPOP *op, CMPSYM *s) {
    iput(p, "if ( !");
    cstorage(ctx, s);
    puts(p, " ) {\n");
    nullexit(ctx, p, op);
}

std::string cmpg::pointerelemtype(GCMP *ctx, const CMPSYM *s) {
    const CMPSTRMEMD *t = s && s->kind == 'm' ? ctypeof(s) : nullptr;
    const bool twice = cmpstr_pointerpointerarray(t);
    if (!cmpstr_pointerarray(t) && !twice) return {};
    CMPSTRMEMD plain = *t;
    plain.flags[0] &= 0x40;  // unsigned stays
    plain.flags[2] = 0;
    plain.dim1 = plain.dim2 = 0;
    char buf[64];
    efnctype(ctx, buf, sizeof buf, &plain, "", 0, 1);
    std::string text(buf);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return twice ? text + " *" : text;
}

void cmpg::pointersource(GCMP *ctx, CMPSYM *value, int levels) {
    CMPQKGPGM *p = pgm(ctx);
    const CMPSTRMEMD *vt = ismember(value) ? ctypeof(value) : nullptr;
    if (!vt) return sym(ctx, value, 2);
    puts(p, cmpstr_pointerlevels(vt) == levels - 1 ? "&(" : "(");
    cstorage(ctx, value);
    puts(p, ")");
}

std::string cmpg::structaddr(GCMP *ctx, CMPSYM *s) {
    const char *name = cmp_qkgsymname(ctx, s);
    // A structure (or an array of them, its first element) inside another:
    // the address of its C member in the owner's instance, reached as the
    // owner's other members are; a structure pointer member: the address it
    // holds (the C member itself, not a slot of its own).
    const CMPSTRUCTMEM *inside = inlinestruct(s, 0);
    const CMPSTRUCTMEM *m = memdesc(s);
    const bool pointer =
        !inside && m && m->base && m->base != s && m->ctype && m->ctype->code == 8 && (m->ctype->mod[0] & 0x38) == 0x20;
    if (pointer) inside = m;
    const char *access = inside ? cmp_qkgsymaccess(s) : nullptr;
    const int pdv = access ? inside->base->pdv : s->pdv;
    std::string ref = pdv == PDV_STACK ? "pdv." : pdv != PDV_NONE ? "pdv" + std::to_string(pdv) + "->" : "";
    if (access) return std::string(pointer ? "(void *)(" : "(void *)&(") + ref + access + ")";
    ref += name ? name : "0";
    return std::string("(void *)") + (cmppdv_structinslot(s) ? "&" : "") + "(" + ref + ")";
}

extern "C" void cmpqkg_gextmove(CMPQKGPGM *p, CMPOP *op, GCMP *ctx, int temp) {
    if (!p || !op || !ctx) return;
    CMPSYM *x = op->slot[0];
    CMPSYM *s = op->nargs >= 1 ? op->slot[1] : nullptr;
    if (!x || (!s && !temp)) return;
    if (op->code == 67 && !temp && structvar(x) && structvar(s)) return structcopy(ctx, p, x, s);
    if (op->code == 66 && !temp && ismember(x) && (x->type == 'n' || x->type == 'c') && x->kind == 'v' &&
        pointermember(x))
        return pointerset(ctx, p, op, x, s);
    if (op->code == 66 && !temp && x->type == 'c' && !ismember(x) && cmpexpr_textpointers(s))
        return textsfill(ctx, p, op, x, s);
    if (op->code == 66 && !temp && programarray(x) && x->type == 'n' && s && (pointermember(s) || s->kind == 'm'))
        return arrayfill(ctx, p, op, x, s);
    const bool tomember = ismember(x) && x->type == 'n' && x->kind == 'v';
    if (!tomember || (!temp && !plainnumeric(s))) {
        // Out of a member (or a move whose destination the caller wrote).
        if (s) val(ctx, s, op);
        return;
    }
    const CMPSTRUCTMEM *m = memdesc(x);
    if (inplace(m) && !cmpstr_behindpointer(x)) {
        cmpqkg_gindent(p);
        sym(ctx, x, 1);
        puts(p, " = ");
        source(ctx, op, s, temp);
        return;
    }
    iput(p, "thread->fbrg_rc = CMPSTRUCTPUT((symptr)0x%p,thread,", static_cast<void *>(x));
    source(ctx, op, s, temp);
    puts(p, ");\n");
    iput(p, "if ( thread->fbrg_rc ) {\n");
    p->line.indent += 3;
    const struct {
        int rc;
        QKStatus code;
    } errors[] = {{1, QKCMP_RTERR_CASTMISS}, {2, QKCMP_RTERR_CAST}, {3, QKCMP_RTERR_NULLPTR}};
    for (const auto &e : errors) {
        iput(p, "if ( thread->fbrg_rc == %d ) {\n", e.rc);
        p->line.indent += 3;
        cmpqkg_gerror(ctx, e.code, 0, op, CMPQKG_RSLTS_NONE, 0);
        p->line.indent -= 3;
        iput(p, "}\n");
    }
    iput(p, "goto STMTEND_%ld;\n", static_cast<long>(endlabel(p)));
    p->line.indent -= 3;
    iput(p, "}\n");
    iput(p, "(void)0");
}
