// Method generation: every METHOD of the program becomes one C function of
// the compile unit, "<name>_METH(ctx, nthread, block)", written after the
// user functions and before the main_%i entries (cmpqkg_start).
//
// A method runs in the program's own PDV.  Its local declarations are those
// of an entry function (cmpqkg_stackvars), cut down to the PDV blocks and
// the numeric temporaries its statements use: a scan of the method's
// statements collects both before the declarations are written.  Its body
// is cmpqkg_gprog in method mode over the method's statements; the method
// statements themselves (kinds 22-26) are written by cmpqkg_gmethstmt.
//
// C names: the method name through cmpqkg_cident, with "_METH" after it.
// Two names that differ only in characters cmpqkg_cident replaces would
// give one C name; the later method then gets its position in the list as
// well ("<name>_<n>_METH"), so every method has its own function.
#include <algorithm>
#include <iterator>
#include <new>
#include <string>
#include <unordered_set>

#include "base/client/qkclient.h"
#include "codegen/cmpcstr.h"
#include "codegen/cmpgstmt.h"
#include "codegen/cmppdv.h"
#include "front/cmpcust.h"
#include "front/cmpmeth.h"

using namespace cmpg;

namespace {

constexpr int kLiteralPdv = 2;  // the literals' block: every method reads it

// The numeric temporaries a method keeps as C locals (CMPMETHOD.localtemps
// while its declarations are written).
using TempSet = std::unordered_set<const CMPSYM *>;

std::string cname(GCMP *ctx, const CMPMETHOD *m) {
    CMPMLIST *l = cmpmeth_list(ctx);
    const std::string base = cmpqkg_cident_s(std::string_view(m->name, static_cast<size_t>(m->namelen)));
    int pos = 1;
    bool clash = false;
    for (CMPMETHOD *o = l ? l->head : nullptr; o && o != m; o = o->next, pos++)
        if (cmpqkg_cident_s(std::string_view(o->name, static_cast<size_t>(o->namelen))) == base) clash = true;
    return clash ? base + "_" + std::to_string(pos) + "_METH" : base + "_METH";
}

// Errors the message table has no text for.
template <class... A>
void reporttext(GCMP *ctx, const QKChar *fmt, size_t len, A... a) {
    if (ctx->errjnl) qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, fmt, len, a...);
}
#define QKMETH_TEXT(s) U"%1z" s, sizeof(U"%1z" s) / sizeof(QKChar) - 1

void usepdv(CMPMETHOD *m, int n) {
    if (n >= 1 && n < static_cast<int>(sizeof m->pdvuse * 8)) m->pdvuse[n / 8] |= static_cast<uint8_t>(0x80 >> (n % 8));
}

int scanops(CMPOP *ops, CMPSTMT *st, CMPMETHOD *m) {
    for (CMPOP *op = ops; op; op = op->next) {
        // Slot 0 is the result, 1..nargs the operands; a slot after them
        // holds the code's extra datum, which is not a symbol.
        const uint32_t n = op->nargs <= op->nslots ? op->nargs : op->nslots;
        for (uint32_t i = 0; i <= n; i++)
            if (cmpqkg_handlemthdsym(op->slot[i], st, m, nullptr, nullptr)) return 1;
        if (op == st->lastop) break;
    }
    return 0;
}

// A statement kind that cannot stand inside a method: LINK returns through
// the entry function's link stack, which a method does not have.
bool refused(GCMP *ctx, const CMPSTMT *st, const CMPMETHOD *m) {
    if (st->kind != 6) return false;
    reporttext(ctx, QKMETH_TEXT("LINK is not supported inside the METHOD block %hs."), m->name);
    return true;
}

void blockstart(GCMP *ctx, int32_t number) {
    CMPQKGPGM *p = pgm(ctx);
    iput(p, "if (block == %d) { ", static_cast<int>(number));
    flush(p);
    p->line.indent += 3;
}

void blockend(GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    if (p->profiling && p->gs.methodmode) {
        cmpqkg_gprof(ctx, nullptr, 4);
        cmpqkg_gprof(ctx, nullptr, 8);
    }
    puts(p, "   return;");
    flush(p);
    p->line.indent -= 3;
    iput(p, "}");
    flush(p);
}

bool hasblocks(const CMPMETHOD *m) {
    for (uint8_t b : m->blockbits)
        if (b) return true;
    return false;
}

// The entry guard of a method with blocks: a call for a block it does not
// have returns at once.  Seven of blocks 0-7 and no other is the one set
// that needs no guard.
void entryguard(GCMP *ctx, const CMPMETHOD *m) {
    CMPQKGPGM *p = pgm(ctx);
    int count = 0, low = 0;
    for (int n = 0; n < CMPMETH_NBLOCKS; n++)
        if (m->blockbits[n / 8] & (0x80 >> (n % 8))) count++, low += n < 8;
    if (count == 7 && low == 7) return;
    puts(p, "   if (");
    int written = 0;
    for (int n = 0; n < CMPMETH_NBLOCKS; n++) {
        if (!(m->blockbits[n / 8] & (0x80 >> (n % 8)))) continue;
        put(p, ++written < count ? "(block != %d) && " : "(block != %d)", n);
    }
    puts(p, ") {");
    flush(p);
    if (p->profiling) {
        cmpqkg_gprof(ctx, nullptr, 4);
        cmpqkg_gprof(ctx, nullptr, 8);
    }
    puts(p, "      return;\n   }");
    flush(p);
}

// The method being declared, as the local declarations read it.
struct Decl : CMPMETHODDECL {
    const CMPMETHOD *m;
};

int hassym(const CMPMETHODDECL *d, CMPSYM *sym) {
    const auto *m = static_cast<const Decl *>(d)->m;
    const auto *set = static_cast<const TempSet *>(m->localtemps);
    return set && set->count(sym) ? 1 : 0;
}

}  // namespace

extern "C" {

int cmpqkg_handlemthdsym(CMPSYM *sym, CMPSTMT *st, CMPMETHOD *m, void *, QKPool *) {
    if (!sym || !m) return 0;
    usepdv(m, sym->pdv);
    // A member of a structure lives in its structure's block.
    if ((sym->flag3 & SYM_F3_STRUCT) && sym->info) {
        auto *sm = static_cast<CMPSTRUCTMEM *>(sym->info->structlink);
        if (sm && sm->base && sm->base != sym) usepdv(m, sm->base->pdv);
    }
    // The elements of an array are reached through its own symbols.
    if (sym->kind == 'a' && sym->value) {
        auto *a = static_cast<CMPARRAY *>(sym->value);
        for (uint64_t i = 0; a->symlist && i < a->n; i++)
            if (a->symlist[i]) usepdv(m, a->symlist[i]->pdv);
    }
    if (st && (st->genflags & 0x02) && sym->kind == 't' && sym->type == 'n' && sym->subtype == 1 &&
        (sym->flag1 & SYM_F1_REF) && m->localtemps) {
        try {
            static_cast<TempSet *>(m->localtemps)->insert(sym);
        } catch (const std::bad_alloc &) {
            return 1;
        }
    }
    return 0;
}

int cmpqkg_handlemthdst(CMPSTMT *st, CMPMETHOD *m, void *, QKPool *) {
    if (!st || !m) return 0;
    if (cmpqkg_handlemthdsym(CMPSTMT_VALUE(st), st, m, nullptr, nullptr)) return 1;
    if (cmpqkg_handlemthdsym(st->target, st, m, nullptr, nullptr)) return 1;
    if (st->kind == 3 && st->dorecs) {
        const auto *d = static_cast<const CMPDOREC *>(st->dorecs);
        if (cmpqkg_handlemthdsym(d->index, st, m, nullptr, nullptr)) return 1;
        for (CMPDOITER *it = d->iters; it; it = it->next) {
            for (CMPSYM *s : {it->start, it->to, it->by})
                if (cmpqkg_handlemthdsym(s, st, m, nullptr, nullptr)) return 1;
            for (CMPOP *ops : {it->startops, it->toops, it->byops})
                if (scanops(ops, st, m)) return 1;
        }
        if (cmpqkg_handlemthdsym(d->whilesym, st, m, nullptr, nullptr) ||
            cmpqkg_handlemthdsym(d->untilsym, st, m, nullptr, nullptr) || scanops(d->whileops, st, m) ||
            scanops(d->untilops, st, m))
            return 1;
    }
    return scanops(st->firstop, st, m);
}

size_t cmpqkg_methcname(GCMP *ctx, const CMPMETHOD *m, char *out, size_t room) {
    if (!ctx || !m) return 0;
    std::string n;
    try {
        n = cname(ctx, m);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    if (out && room > 0) {
        size_t k = n.size() < room - 1 ? n.size() : room - 1;
        n.copy(out, k);
        out[k] = 0;
    }
    return n.size();
}

void cmpqkg_gmethstmt(CMPSTMT *st, GCMP *ctx) {
    CMPQKGPGM *p = pgm(ctx);
    CMPMLIST *l = cmpmeth_list(ctx);
    CMPMREF *ref = CMPSTMT_MREF(st);
    CMPMETHOD *m = l ? l->genmethod : nullptr;
    switch (st->kind) {
    case CMPST_METHOD:
        if (!m) break;
        if (!hasblocks(m)) blockstart(ctx, CMPMETH_MAINBLOCK);
        else entryguard(ctx, m);
        break;
    case CMPST_ENDMETHOD:
        if (m && !hasblocks(m)) blockend(ctx);
        break;
    case CMPST_BLOCK: blockstart(ctx, ref ? ref->value : CMPMETH_MAINBLOCK); break;
    case CMPST_ENDBLOCK: blockend(ctx); break;
    case CMPST_METHCALL: {
        if (!ref || !ref->method) break;
        std::string t = cname(ctx, ref->method);
        // Under the debugger the method runs in a frame of its own, named
        // after it, as a method run by the method-call entry does.
        const bool dbg = ctx->cs && ctx->cs->dbgon;
        if (dbg) {
            iput(p, "CMPDEBUG_METHOD(thread, (ptr)0x%p);", static_cast<void *>(ref->method));
            flush(p);
        }
        iput(p, "%s( ctx, nthread, %d );", t.c_str(), static_cast<int>(ref->value));
        flush(p);
        // The method left its own frame in the thread: this function's is
        // current again.
        iput(p, "thread->stack_trace = &stack_trace;");
        flush(p);
        if (dbg) {
            iput(p, "CMPDEBUG_STACKPOPF(thread);");
            flush(p);
        }
        break;
    }
    default: break;
    }
}

int cmpqkg_gmethods(GCMP *ctx) {
    CMPMLIST *l = cmpmeth_list(ctx);
    CMPQKGPGM *p = pgm(ctx);
    if (!l || !l->head || !p) return 0;
    for (CMPMETHOD *m = l->head; m; m = m->next) {
        // A new unit: addresses looked up in an earlier image are void
        // (the new image may even sit where the old one was).
        m->entry = m->entryimage = nullptr;
        if (m->first && m->last) continue;
        reporttext(ctx, QKMETH_TEXT("METHOD %hs has no end."), m->name);
        setstatus(ctx, CMP_ST_FAIL);
        return 1;
    }
    auto text = [&](const std::string &t) { return cmpqkg_addtext(p, 0, t.data(), static_cast<ptrdiff_t>(t.size())); };
    try {
        // Forward declarations: a method may be called before its definition.
        for (CMPMETHOD *m = l->head; m; m = m->next)
            if (text("\n\nvoid ") || text(cname(ctx, m)) || text("(cmpctxptr ctx, int nthread, int block );") ||
                text("\n\n")) {
                if (!failed(ctx)) setstatus(ctx, CMP_ST_NOMEM);
                return 1;
            }
        TempSet temps;
        CMPSTATE *const entrycs = ctx->cs;
        for (CMPMETHOD *m = l->head; m; m = m->next) {
            p->gs.methodmode = 1;
            l->genmethod = m;
            if (p->line.indent < 0) p->line.indent = 0;
            if (text("\n\nvoid ") || text(cname(ctx, m)) || text("(cmpctxptr ctx, int nthread, int block ) {") ||
                text("\n\n")) {
                if (!failed(ctx)) setstatus(ctx, CMP_ST_NOMEM);
                break;
            }
            p->line.indent += 3;
            m->localtemps = &temps;
            for (CMPSTMT *st = m->first; st; st = st->next) {
                if (refused(ctx, st, m)) {
                    setstatus(ctx, CMP_ST_FAIL);
                    break;
                }
                if (cmpqkg_handlemthdst(st, m, nullptr, nullptr)) {
                    setstatus(ctx, CMP_ST_NOMEM);
                    break;
                }
                if (st == m->last) break;
            }
            if (failed(ctx)) {
                m->localtemps = nullptr;
                break;
            }
            usepdv(m, kLiteralPdv);
            Decl decl{};
            decl.name = m->name;
            decl.namelen = m->namelen;
            decl.pdvbitmap = m->pdvuse;
            decl.hassym = hassym;
            decl.m = m;
            cmpqkg_stackvars(ctx, p, nullptr, &decl);
            std::fill(std::begin(m->pdvuse), std::end(m->pdvuse), 0);
            temps.clear();
            m->localtemps = nullptr;
            if (failed(ctx)) break;
            cmpqkg_gdrop(p);
            CMPSTMT *last = cmpqkg_gprog(ctx, 0);
            if (!last || failed(ctx)) {
                ctx->cs = entrycs;
                if (!failed(ctx)) setstatus(ctx, CMP_ST_FAIL);
                break;
            }
            p->gs.curstmt = last;
            CMPLOCALSTATE *ls = cmpqkg_localstate(p);
            if (ls && ls->guard) {
                puts(p, "   } \n");
                puts(p, "   else return;\n");
            }
            puts(p, "   CMPEND: ;\n");
            p->line.indent -= 3;
            puts(p, "}\n\n");
            flush(p, 0);
            if (failed(ctx)) break;
        }
    } catch (const std::bad_alloc &) {
        setstatus(ctx, CMP_ST_NOMEM);
    }
    p->gs.methodmode = 0;
    l->genmethod = nullptr;
    return failed(ctx) ? 1 : 0;
}

}  // extern "C"
