// cmpbinout.cpp - writes a parsed program as a binary entry (cmpbin.h).
//
// Symbols are numbered from 1 as their descriptors are written: variables,
// arrays, literals, then the remaining kinds; array descriptors and their
// element lists follow, then each statement of the main list with its text,
// its operations and its DO loop.  Everything the format cannot hold is
// found before the first record is written, so a refused program leaves
// nothing behind.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpdorec.h"
#include "base/cmpops.h"
#include "base/cmpsttext.h"
#include "cstruct/cmpstruct.h"
#include "front/cmpcust.h"
#include "front/cmpmeth.h"
#include "front/cmpoptions.h"
#include "runtime/cmpfunc.h"
#include "store/cmpbin.h"
#include "store/cmpbinlayout.h"

using namespace cmpbin;

namespace {

void report(GCMP *ctx, const std::string &text) {
    if (!ctx || !ctx->errjnl) return;
    const std::u32string fmt = U"%1z%hs";
    qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(fmt.data()), fmt.size(),
                    text.c_str());
}

std::string symname(const CMPSYM *s) { return s && s->name ? std::string(s->name, s->namelen) : std::string("?"); }

struct Writer {
    GCMP *ctx;
    CMPSTATE *cs;
    const CMPBINIO *io;
    bool hide;
    int status = 0;  // first failed write
    std::unordered_map<const CMPSYM *, int32_t> num{};
    std::vector<const CMPSYM *> order{};
    std::vector<uint8_t> buf{};

    bool put(int type, const void *data, int64_t len) {
        if (status) return false;
        const int st = io->write(io->arg, type, data, len);
        if (st != 0) status = st;
        return st == 0;
    }
    uint8_t *zero(size_t n) {
        buf.assign(n, 0);
        return buf.data();
    }
    int32_t number(const CMPSYM *s) const {
        if (!s) return -1;
        auto it = num.find(s);
        return it == num.end() ? -1 : it->second;
    }
};

// ---- what the format cannot hold ------------------------------------------------

// C data: what a symbol of a structure's (or a C declaration's) block is
// as the program wrote it.  The system's own block (__externc, whose one
// member is _NULL_, declared with every package of external functions) is
// no part of the program unless the program names _NULL_.
enum class CData { none, system, structure, structarray, cvariable };

const CMPSTRLINK *linkof(const CMPSYM *s) {
    return s && s->info ? static_cast<const CMPSTRLINK *>(s->info->structlink) : nullptr;
}

// The kind of C data s belongs to, and in named the symbol the program
// wrote: the structure variable, or the member of a block the compiler made
// for a C declaration or an array of structures (named by its members).
CData cdata(const CMPSYM *s, const CMPSYM **named) {
    const CMPSTRLINK *l = linkof(s);
    if (!l || !l->base) return CData::none;
    // Up from a member (or a member behind a pointer) to the block's own
    // variable, whose link names itself.
    const CMPSYM *under = s, *root = s;
    for (int depth = 0; depth < 16 && l && l->base && l->base != root; depth++) {
        under = root;
        root = l->base;
        l = linkof(root);
    }
    if (!l || l->base != root || !l->type) return CData::none;
    const CMPSTRTYPE *t = l->type;
    if (!(t->flags & CMPSTRUCT_MEMBERNAMES)) {
        *named = root;
        return CData::structure;
    }
    if (under == root) {
        const auto *a = static_cast<const CMPARRAY *>(root->value);
        under = a && a->symlist && a->n > 0 && a->symlist[0] ? a->symlist[0] : root;
    }
    *named = under;
    if (t->name.len == 9 && std::memcmp(t->name.text, "__externc", 9) == 0) return CData::system;
    return under->kind == 'a' ? CData::structarray : CData::cvariable;
}

// The system's own C data that a program that does not name it leaves out
// of its entry (a loaded entry gets it back from its packages).
bool leftout(const CMPSYM *s) {
    const CMPSYM *named = nullptr;
    if (cdata(s, &named) != CData::system) return false;
    return !(named->flag1 & SYM_F1_REF);
}

template <class F>
void eachSymbol(CMPSTATE *cs, F f) {
    auto each = [&](CMPSYM *head) {
        for (CMPSYM *s = head; s; s = s->chain)
            if (!leftout(s)) f(s);
    };
    each(cs->var_head);
    each(cs->arr_head);
    each(cs->lit_head);
    each(cs->oth_head);
}

// Why the C data of s cannot be kept, named as the program wrote it, or
// empty when s is none: an entry keeps no C storage (its layout, offsets
// and the packages' types are the compile's own).
std::string cdataRefusal(const CMPSYM *s, const std::string &where) {
    const CMPSYM *named = nullptr;
    switch (cdata(s, &named)) {
    case CData::none: return {};
    case CData::system: return "The program uses " + symname(named) + ", which " + where + " cannot hold.";
    case CData::structure: return "The structure " + symname(named) + " cannot be kept in " + where + ".";
    case CData::structarray:
        return "The array of structures " + symname(named) + " cannot be kept in " + where + ".";
    case CData::cvariable:
        return "The C variable " + symname(named) + " (EXTERNC or POINTER) cannot be kept in " + where + ".";
    }
    return {};
}

template <class F>
void eachOpList(CMPSTMT *st, int nthreads, F f) {
    f(st->firstop);
    (void)nthreads;
    if (!st->dorecs) return;
    // Every thread's loop record holds the same operation lists.
    const auto *d = static_cast<const CMPDOREC *>(st->dorecs);
    f(d->whileops);
    f(d->untilops);
    for (const CMPDOITER *it = d->iters; it; it = it->next) {
        f(it->startops);
        f(it->toops);
        f(it->byops);
    }
}

// The first reason the program cannot be written, or empty.  A function
// body is written from its own compile state: the blocks of the program it
// belongs to are not its own.
std::string refusal(Writer &w, bool body) {
    CMPSTATE *cs = w.cs;
    if (!body && cmpfun_ownblock(w.ctx))
        return "The program holds FUNCTION or SUBROUTINE blocks: store them in a package, not in a program entry.";
    // A function body is refused as what it is stored in.
    const std::string where = body ? "a catalog function package" : "a program entry";
    std::string why;
    if (cs->obj_head) why = "The program uses the object " + symname(cs->obj_head) + ", which " + where + " cannot hold.";
    eachSymbol(cs, [&](CMPSYM *s) {
        if (!why.empty()) return;
        if (s->ninit > kMaxNinit || s->ninit < 0)
            why = "The symbol " + symname(s) + " has " + std::to_string(s->ninit) +
                  " initial values; " + where + " holds at most 65535.";
        else if (s->namelen == 0 || s->namelen > CMP_NAME_MAX)
            why = "A symbol without a valid name cannot be kept in " + where + ".";
        else if (std::string c = cdataRefusal(s, where); !c.empty())
            why = c;
        else if ((s->kind == 'l' || s->kind == 's') && !s->value)
            why = "The constant " + symname(s) + " has no value to keep in " + where + ".";
        else if (s->kind == 'o' || s->type == 'o')
            why = "The object " + symname(s) + " cannot be kept in " + where + ".";
        else if (s->kind == 'a' && s->value) {
            const auto *a = static_cast<const CMPARRAY *>(s->value);
            if (a->ndim < 0 || a->ndim > 6 || a->structtype || a->instblock)
                why = "The array " + symname(s) + " cannot be kept in " + where + ".";
        }
    });
    if (!why.empty()) return why;
    for (CMPSTMT *st = cs->sthead ? cs->sthead[0] : nullptr; st && why.empty(); st = st->next) {
        if (st->label.length > kLabelMax || st->jumplabel.length > kLabelMax)
            return "The label of the statement at line " + std::to_string(st->srcpos / 256) +
                   " is longer than 32 characters.";
        if (CMPSTMT_MREF(st)) return "The statement at line " + std::to_string(st->srcpos / 256) +
                                     " calls an object method, which " + where + " cannot hold.";
        eachOpList(st, w.ctx->nthreads, [&](CMPOP *first) {
            for (CMPOP *op = first; op && why.empty(); op = op->next) {
                // A trailing datum that is not a symbol of the program (the
                // table of an IN list, say) has no record.
                if (op->nslots > op->nargs && op->slot[op->nargs + 1] && w.number(op->slot[op->nargs + 1]) < 0)
                    why = "The operation " + std::string(op->code >= 0 && op->code < CMP_NOPCODES
                                                             ? cmpntbl[op->code].name : "call") +
                          " at line " + std::to_string(st->srcpos / 256) + " cannot be kept in " + where + ".";
                for (int i = 0; i <= op->nargs && why.empty(); i++)
                    if (op->slot[i] && w.number(op->slot[i]) < 0)
                        why = "The operation at line " + std::to_string(st->srcpos / 256) + " refers to the symbol " +
                              symname(static_cast<const CMPSYM *>(op->slot[i])) + ", which the program does not list.";
            }
        });
    }
    return why;
}

// ---- symbols ------------------------------------------------------------------------

void number(Writer &w, bool body) {
    int32_t n = 0;
    eachSymbol(w.cs, [&](CMPSYM *s) {
        w.num[s] = ++n;
        w.order.push_back(s);
    });
    if (!body) return;
    // A function body's constants are the program's (one literal table per
    // compile): those its statements, operations and loops use are written
    // with it.
    auto constant = [&](const void *p) {
        auto *s = static_cast<const CMPSYM *>(p);
        if (s && (s->kind == 'l' || s->kind == 's') && !w.num.count(s)) {
            w.num[s] = ++n;
            w.order.push_back(s);
        }
    };
    for (CMPSTMT *st = w.cs->sthead ? w.cs->sthead[0] : nullptr; st; st = st->next) {
        constant(st->target);
        constant(st->target2);
        constant(CMPSTMT_VALUE(st));
        if (const auto *d = static_cast<const CMPDOREC *>(st->dorecs)) {
            constant(d->index);
            constant(d->whilesym);
            constant(d->untilsym);
            for (const CMPDOITER *it = d->iters; it; it = it->next) {
                constant(it->start);
                constant(it->to);
                constant(it->by);
            }
        }
        eachOpList(st, w.ctx->nthreads, [&](CMPOP *first) {
            for (CMPOP *op = first; op; op = op->next)
                for (int i = 0; i <= op->nargs; i++) constant(op->slot[i]);
        });
    }
}

void writeSymbol(Writer &w, const CMPSYM *s) {
    uint8_t *p = w.zero(kSymbolLen);
    put16(p + kSymNameLen, s->namelen);
    put16(p + kSymSize16, s->size);
    put16(p + kSymMaxLag, s->maxlag);
    put16(p + kSymNinit, s->ninit);
    p[kSymKind] = static_cast<uint8_t>(s->kind);
    p[kSymType] = static_cast<uint8_t>(s->type);
    p[kSymClass] = static_cast<uint8_t>(s->sclass == 'a' ? ' ' : s->sclass);
    p[kSymStatus] = s->status;
    p[kSymStatus2] = static_cast<uint8_t>(s->status2);
    // Data-set and generated marks belong to the compile that made them.
    p[kSymFlag1] = static_cast<uint8_t>(s->flag1 & ~(SYM_F1_DATA | SYM_F1_GENNED));
    p[kSymFlag1 + 1] = s->flag2;
    p[kSymFlag1 + 2] = s->flag3;
    p[kSymFlag1 + 3] = s->flag4;
    for (int i = 0; i < 4; i++) p[kSymFlag5 + i] = s->flag[4 + i];
    put16(p + kSymSubtype, s->subtype);
    put64(p + kSymSize, s->size);
    w.put(CMPBIN_SYMBOL, p, kSymbolLen);
    std::string name(s->name, s->namelen);
    w.put(CMPBIN_SYMNAME, name.c_str(), static_cast<int64_t>(name.size()) + 1);

    if ((s->kind == 'l' || s->kind == 's') && s->value) {
        if (s->type == 'c') {
            const auto *x = static_cast<const X_STRING *>(s->value);
            const int64_t len = x->curlen > 0 ? x->curlen : 0;
            uint8_t *q = w.zero(static_cast<size_t>(kCharLitHead + len + 1));
            put16(q, x->maxlen);
            put16(q + 2, len);
            if (len) std::memcpy(q + kCharLitHead, x->data, static_cast<size_t>(len));
            w.put(CMPBIN_LITERAL, q, kCharLitHead + len + 1);
        } else {
            w.put(CMPBIN_LITERAL, s->value, 8);
        }
    }
    if (const CMPSYMI *in = s->info) {
        uint8_t *q = w.zero(kInfoLen);
        const int64_t llen = in->label && in->labellen > 0 ? in->labellen : 0;
        put16(q, llen);
        w.put(CMPBIN_INFO, q, kInfoLen);
        if (llen) {
            std::string l(in->label, static_cast<size_t>(llen));
            w.put(CMPBIN_LABEL, l.c_str(), llen + 1);
        }
        if (in->initvals && in->initlen > 0) w.put(CMPBIN_INITVALS, in->initvals, in->initlen);
        if (in->format && *in->format) w.put(CMPBIN_FORMAT, in->format, static_cast<int64_t>(std::strlen(in->format)) + 1);
        if (const CMPSYME *e = in->est) {
            uint8_t *r = w.zero(kEstimateLen);
            putf(r, e->value);
            putf(r + 8, e->std);
            putf(r + 16, e->t);
            put32(r + 24, e->n);
            put32(r + 28, e->date);
            std::memcpy(r + 32, e->type, 8);
            w.put(CMPBIN_ESTIMATE, r, kEstimateLen);
        }
    }
    if (s->kind == 'm' && s->value) {
        const auto *m = static_cast<const CMPMAT *>(s->value);
        uint8_t *q = w.zero(kMatrixLen);
        put16(q, m->ndim);
        put16(q + 2, static_cast<uint8_t>(m->type));
        put32(q + 4, static_cast<int64_t>(m->dimprod));
        put32(q + 8, static_cast<int64_t>(m->n));
        static const uint8_t kStar[6] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04};
        for (int i = 0; i < 6; i++) put32(q + 12 + 4 * i, (m->starmask & kStar[i]) ? 0 : static_cast<int64_t>(m->dim[i]));
        for (int i = 0; i < 5; i++) put32(q + 36 + 4 * i, static_cast<int64_t>(m->mult[i]));
        q[56] = static_cast<uint8_t>(m->eltype);
        q[57] = m->starmask;
        w.put(CMPBIN_MATRIX, q, kMatrixLen);
    }
}

void writeArrays(Writer &w) {
    // Most recently defined first, as arrays are remembered.
    std::vector<const CMPSYM *> arrays;
    for (const CMPSYM *s : w.order)
        if (s->kind == 'a' && s->value) arrays.push_back(s);
    for (auto it = arrays.rbegin(); it != arrays.rend() && !w.status; ++it) {
        const CMPSYM *s = *it;
        const auto *a = static_cast<const CMPARRAY *>(s->value);
        uint8_t *p = w.zero(kArrayLen);
        put32(p, w.number(s));
        put32(p + 4, static_cast<int64_t>(a->dimprod));
        put16(p + 8, a->elemlen);
        put16(p + 10, a->ndim);
        put32(p + 12, static_cast<int64_t>(a->n));
        for (int i = 0; i < 6; i++) put32(p + 16 + 4 * i, static_cast<int64_t>(a->dim[i]));
        for (int i = 0; i < 5; i++) put32(p + 40 + 4 * i, static_cast<int64_t>(a->mult[i]));
        p[60] = a->declflags;
        p[61] = static_cast<uint8_t>(a->type);
        w.put(CMPBIN_ARRAY, p, kArrayLen);
        if (!a->symlist || a->n == 0) continue;
        std::vector<uint8_t> el(static_cast<size_t>(a->n) * 4);
        for (uint64_t i = 0; i < a->n; i++) put32(el.data() + 4 * i, w.number(a->symlist[i]));
        w.put(CMPBIN_ELEMENTS, el.data(), static_cast<int64_t>(el.size()));
    }
}

// ---- statements -------------------------------------------------------------------

void writeOps(Writer &w, const CMPOP *first) {
    for (const CMPOP *op = first; op && !w.status; op = op->next) {
        std::string name;
        int callflag = 0;
        if (op->code < 0) {
            const CMPFUNC *f = cmpfun_byid(w.ctx, -op->code);
            if (f && f->name) name = f->name;
            callflag = f && (f->flags1 & CMPFN_F1_NORETURN) ? 1 : 0;
        } else if (op->code >= 1000) {
            auto *t = static_cast<CMPFUNCTAB *>(w.ctx->funcs);
            for (CMPHOSTNODE *h = t ? t->hosthead : nullptr; h; h = h->next)
                if (h->code == op->code) name = h->name;
            callflag = op->code >= 2000;
        } else if (op->code < CMP_NOPCODES) {
            name = cmpntbl[op->code].name;
        }
        if (op->code < 0 || op->code >= 1000) {
            // The whole name of a called function: the operation keeps 16 bytes.
            uint8_t *q = w.zero(kFuncNameLen);
            std::memcpy(q, name.data(), name.size() < kFuncNameMax ? name.size() : kFuncNameMax);
            w.put(CMPBIN_FUNCNAME, q, kFuncNameLen);
        }
        // A trailing symbol datum rides after the operands.
        const bool extra = op->nslots > op->nargs && op->slot[op->nargs + 1];
        const int64_t len = kOpHeadLen + 4 * static_cast<int64_t>(op->nargs) + (extra ? 4 : 0);
        uint8_t *p = w.zero(static_cast<size_t>(len));
        put32(p + kOpPos, op->srcpos);
        std::memcpy(p + kOpName, name.data(), name.size() < kOpNameLen ? name.size() : kOpNameLen);
        const int code = op->code >= 2000 ? 2000 : op->code >= 1000 ? 1000 : op->code;
        put16(p + kOpCode, code);
        put16(p + kOpNargs, op->nargs);
        put16(p + kOpShift, op->shift);
        p[kOpFlags] = op->flags;
        p[kOpFlags2] = op->flags2;
        p[kOpCall] = static_cast<uint8_t>(callflag);
        p[kOpExtra] = extra ? 1 : 0;
        for (int i = 0; i <= op->nargs + (extra ? 1 : 0); i++) put32(p + kOpSlots + 4 * i, w.number(op->slot[i]));
        w.put(CMPBIN_OP, p, len);
    }
}

void writeDo(Writer &w, const CMPSTMT *st) {
    const auto *d = static_cast<const CMPDOREC *>(st->dorecs);
    uint8_t *p = w.zero(kDoLen);
    put32(p, w.number(d->index));
    put32(p + 4, w.number(d->whilesym));
    put32(p + 8, w.number(d->untilsym));
    w.put(CMPBIN_DO, p, kDoLen);
    if (d->whilesym || d->whileops) {
        w.put(CMPBIN_DOWHILE, "DOWHILE", 7);
        writeOps(w, d->whileops);
    }
    if (d->untilsym || d->untilops) {
        w.put(CMPBIN_DOUNTIL, "DOUNTIL", 7);
        writeOps(w, d->untilops);
    }
    for (const CMPDOITER *it = d->iters; it && !w.status; it = it->next) {
        p = w.zero(kDoLen);
        put32(p, w.number(it->start));
        put32(p + 4, w.number(it->to));
        put32(p + 8, w.number(it->by));
        w.put(CMPBIN_DOSPEC, p, kDoLen);
        if (it->start || it->startops) {
            w.put(CMPBIN_DOSTART, "DOSTART", 7);
            writeOps(w, it->startops);
        }
        if (it->to || it->toops) {
            w.put(CMPBIN_DOTO, "DOTO", 4);
            writeOps(w, it->toops);
        }
        if (it->by || it->byops) {
            w.put(CMPBIN_DOBY, "DOBY", 4);
            writeOps(w, it->byops);
        }
    }
}

void writeStatement(Writer &w, const CMPSTMT *st) {
    uint8_t *p = w.zero(kStmtLen);
    put32(p + kStPos, st->srcpos);
    put32(p + kStTarget, w.number(st->target));
    put32(p + kStTarget2, w.number(st->target2));
    put16(p + kStKind, st->kind);
    p[kStFlags] = st->stflags;
    p[kStGenFlags] = st->genflags;
    std::memcpy(p + kStName, st->name, 8);
    if (st->label.text && st->label.length > 0)
        std::memcpy(p + kStLabel, st->label.text, static_cast<size_t>(st->label.length));
    if (st->jumplabel.text && st->jumplabel.length > 0)
        std::memcpy(p + kStJump, st->jumplabel.text, static_cast<size_t>(st->jumplabel.length));
    put32(p + kStValue, w.number(CMPSTMT_VALUE(const_cast<CMPSTMT *>(st))));
    p[kStStruct] = st->structflags;
    p[kStFlags4] = st->flags4;
    w.put(CMPBIN_STMT, p, kStmtLen);
    if (!w.hide && cmpqk_stparsedlen(st) > 0) {
        const std::string t = cmpqk_stparsed(w.ctx, st);
        if (!t.empty()) w.put(CMPBIN_STMTTEXT, t.c_str(), static_cast<int64_t>(t.size()) + 1);
    }
    CMPSTMT *mst = const_cast<CMPSTMT *>(st);
    if ((st->flags4 & CMPST_F4_QTEXT) && CMPSTMT_QTEXT(mst) && CMPSTMT_QTEXTLEN(mst) >= 0)
        w.put(CMPBIN_QTEXT, CMPSTMT_QTEXT(mst), CMPSTMT_QTEXTLEN(mst));
    writeOps(w, st->firstop);
    if (st->dorecs) writeDo(w, st);
}

// The parameters of a function body in their order (CMPBIN_PARAMS): the
// declaration of a catalog package names them too, and a declaration that
// lists them in another order would bind each call's values to the wrong
// ones; the reader checks the two against each other.
void writeParams(Writer &w, const CMPFUNC *fn) {
    const int64_t n = fn->params.count > 0 ? fn->params.count : 0;
    uint8_t *p = w.zero(static_cast<size_t>(4 + 4 * n));
    put32(p, n);
    for (int64_t i = 0; i < n; i++) put32(p + 4 + 4 * i, w.number(static_cast<const CMPSYM *>(fn->params.items[i])));
    w.put(CMPBIN_PARAMS, p, 4 + 4 * n);
}

// fn: the function whose body cs is, or null for a program.
int writeState(GCMP *ctx, CMPSTATE *cs, const CMPFUNC *fn, const CMPBINIO *io, int hide, int *version) {
    if ((cs->status && *cs->status) || cs->errflag) return CMPBIN_W_FAILED;
    const bool body = fn != nullptr;
    Writer w{ctx, cs, io, hide != 0 || cmpopt_hiddensrc(cs) != 0};
    number(w, body);
    std::string why = refusal(w, body);
    for (int64_t i = 0; body && why.empty() && i < fn->params.count; i++)
        if (w.number(static_cast<const CMPSYM *>(fn->params.items[i])) < 0)
            why = "The argument " + symname(static_cast<const CMPSYM *>(fn->params.items[i])) + " of the function " +
                  std::string(fn->name ? fn->name : "?") + " is not a symbol of its body.";
    if (!why.empty()) {
        report(ctx, why);
        return CMPBIN_W_REFUSED;
    }
    if (version) *version = w.hide ? CMPBIN_V802 : CMPBIN_V701;
    w.put(CMPBIN_HEADER, CMPBIN_HEADER_TEXT, sizeof CMPBIN_HEADER_TEXT - 1);
    for (const CMPSYM *s : w.order) {
        if (w.status) break;
        writeSymbol(w, s);
    }
    writeArrays(w);
    if (body) writeParams(w, fn);
    for (CMPSTMT *st = cs->sthead ? cs->sthead[0] : nullptr; st && !w.status; st = st->next) writeStatement(w, st);
    return w.status ? CMPBIN_W_WRITE : CMPBIN_W_OK;
}

}  // namespace

extern "C" {

int cmpoutbin(GCMP *ctx, const CMPBINIO *io, int hide, int *version) {
    if (!ctx || !ctx->cs || !io || !io->write) return CMPBIN_W_FAILED;
    return writeState(ctx, ctx->cs, nullptr, io, hide, version);
}

int cmpoutbin_body(GCMP *ctx, CMPFUNC *fn, const CMPBINIO *io, int *version) {
    if (!ctx || !fn || !fn->body || !io || !io->write) return CMPBIN_W_FAILED;
    // A body read from encoded rows stays hidden in whatever it is written
    // to, as its rows in a program store stay encoded (cmpoutx_encoded).
    return writeState(ctx, fn->body, fn, io, fn->encoded, version);
}

int cmpbin_isheader(int type, const void *data, int64_t len) {
    return type == CMPBIN_HEADER && data && len == static_cast<int64_t>(sizeof CMPBIN_HEADER_TEXT - 1) &&
           std::memcmp(data, CMPBIN_HEADER_TEXT, static_cast<size_t>(len)) == 0;
}

int cmpbin_version(const char *text) {
    if (!text) return 0;
    if (std::strncmp(text, "V701", 4) == 0) return CMPBIN_V701;
    if (std::strncmp(text, "V802", 4) == 0) return CMPBIN_V802;
    return 0;
}

}  // extern "C"
