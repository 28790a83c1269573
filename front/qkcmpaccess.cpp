// QKCMP access operations that drive a program through its passes (segment
// push, parse clean-up, PDV layout, generation) and read and define symbols
// and symbol lists.  Each is a thin word: it hands the compiler context to
// the pass that does the work and turns the compile state into a result.
//
// A pass that is not linked into this build answers QKCMP_E_NOTAVAIL
// (0x803FC004), never a silent success.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpname.h"
#include "base/cmpstr.h"
#include "base/cmpsym.h"
#include "front/cmpcust.h"
#include "front/cmptoken.h"
#include "front/qkcmpaccess.h"
#include "front/qkcmpobj.h"
#include "runtime/cmpchecks.h"

extern "C" {
// Weak reference: when the pass is not linked in, its address is null, so callers here must test
// the function name before calling it. An untested call would jump to address zero.
void cmppdv(int extra, void *data, int64_t *nlag, GCMP *ctx) __attribute__((weak));
int64_t *cmppdv_nlag(GCMP *ctx) __attribute__((weak));
int cmppdv_blockinfo(GCMP *ctx, int pdvno, char **base, int64_t *stride, int64_t *count);
void cmpgen2(GCMP *ctx, CMPGENOPTS *opts) __attribute__((weak));
}
#pragma weak qkcmp_freeTokenizer
#pragma weak cmppdv_blockinfo

namespace {

// Null when there is no object or its compiler is unset, so one test of the result covers both
// cases.
GCMP *gcmp(QKCMP *obj) { return obj ? obj->gcmp : nullptr; }

// A missing compiler, compile state or status word counts as 1, a failure, so an operation without
// a working compile cannot report success by default.
int32_t status(GCMP *ctx) { return ctx && ctx->cs && ctx->cs->status ? *ctx->cs->status : 1; }

// Unlike status(), a missing compile state gives 0 here; callers pair the two so that status()
// reports that case.
int32_t semstatus(GCMP *ctx) { return ctx && ctx->cs ? ctx->cs->semstatus : 0; }

// A compiler with a compile state and a thread number within 0 .. count - 1
// (lookups use the thread's own upper-casing scratch buffer).
bool usable(GCMP *ctx, int thread) { return ctx && ctx->cs && thread >= 0 && thread < ctx->nthreads; }

// The symbol's information record, made when it has none; null when it
// cannot be made.
CMPSYMI *infoof(QKCMP *obj, CMPSYM *sym) {
    GCMP *ctx = gcmp(obj);
    if (!sym || !ctx || !ctx->cs) return nullptr;
    // The record stays attached to the symbol, so later setters fill in the same one instead of
    // replacing it and losing values already set.
    if (!sym->info) sym->info = cmpsymi(ctx);
    return sym->info;
}

}  // namespace

extern "C" {

// --- program text and passes ---

int qkcmp_seg(QKCMP *obj, int n) {
    // Both ends of the range are allowed: 0 and CMP_NSTLISTS itself pass. Anything outside answers
    // 1 and pushes nothing.
    if (!obj || n < 0 || n > CMP_NSTLISTS) return 1;
    char text[32];
    // Segment 3 gives "__PGSEGMENT__ 3;", 16 characters. Even the longest int keeps the text under
    // 32, so neither buffer can overflow.
    int len = std::snprintf(text, sizeof text, "__PGSEGMENT__ %d;", n);
    QKChar wide[32];
    // The text is plain ASCII, so widening it byte by byte yields valid wide characters. The
    // length handed on leaves out the closing zero.
    for (int i = 0; i < len; i++) wide[i] = static_cast<unsigned char>(text[i]);
    wide[len] = 0;
    return qkcmp_push2(obj, wide, len);
}

// Answers the compiler's subflag as it stands, or 0 without a compiler.
int qkcmp_parsesub(QKCMP *obj) {
    GCMP *ctx = gcmp(obj);
    return ctx ? ctx->subflag : 0;
}

// Does nothing when there is no parse state or the tokenizer is not linked in. qkcmp_gen makes the
// same call itself before generating.
void qkcmp_parsclnup(QKCMP *obj) {
    if (obj && obj->pstate && qkcmp_freeTokenizer) qkcmp_freeTokenizer(obj->pstate);
}

// Folds any nonzero status word into 1, which keeps a pass failure distinct from QKCMP_E_NOTAVAIL.
// The status word is not cleared first, so an error left by an earlier step can also answer 1.
int qkcmp_pdv(QKCMP *obj, void *request) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs) return 1;
    if (!cmppdv) return static_cast<int>(QKCMP_E_NOTAVAIL);
    cmppdv(0, request, nullptr, ctx);
    return status(ctx) != 0 ? 1 : 0;
}

// Null covers a missing compile state and a layout pass that is not linked in, as well as whatever
// null the pass itself answers.
void *qkcmp_pdvnlag(QKCMP *obj) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !cmppdv_nlag) return nullptr;
    return cmppdv_nlag(ctx);
}

int qkcmp_gen(QKCMP *obj, CMPGENOPTS *opts) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs) return 1;
    if (!cmpgen2) return static_cast<int>(QKCMP_E_NOTAVAIL);
    // The caller's flags are saved because they may be narrowed for the pass below; they are put
    // back after generation so the same options can be used again.
    uint8_t saved = opts ? opts->flags : 0;
    // Bit 2 is turned into the compiler's profile setting and then masked off, so cmpgen2 sees
    // only bit 1. Flags of 3 become 1 for the pass, and the caller gets 3 back. Without bit 2 the
    // flags go through unchanged.
    if (opts && (opts->flags & 2)) {
        ctx->profile = 1;
        opts->flags &= 1;
    }
    // The tokenizer is released before generation, so parsing has to be finished by the time this
    // is called.
    if (obj->pstate && qkcmp_freeTokenizer) qkcmp_freeTokenizer(obj->pstate);
    cmpgen2(ctx, opts);
    if (opts) opts->flags = saved;
    // Two separate records of failure are checked, since semantic errors are kept apart from the
    // status word; either one makes the result 1.
    return (status(ctx) != 0 || semstatus(ctx) != 0) ? 1 : 0;
}

QKJournal *qkcmp_getjnl(QKCMP *obj) {
    GCMP *ctx = gcmp(obj);
    return ctx ? ctx->errjnl : nullptr;
}

void *qkcmp_getqkzundh(QKCMP *obj) {
    GCMP *ctx = gcmp(obj);
    return ctx ? ctx->qkzund : nullptr;
}

// A negative id is ignored and the earlier value stays in place.
void qkcmp_setbasethreadid(QKCMP *obj, int id) {
    GCMP *ctx = gcmp(obj);
    if (ctx && id >= 0) ctx->basethreadid = id;
}

int qkcmp_getbasethreadid(QKCMP *obj) {
    GCMP *ctx = gcmp(obj);
    return ctx ? ctx->basethreadid : 0;
}

// Only the pointers are stored, not the text behind them, so name and value must stay valid for as
// long as the parse state may use them.
void qkcmpsetprofname(QKCMP *obj, char *name, int len, void *value) {
    if (!obj || !obj->pstate) return;
    obj->pstate->profname = name;
    obj->pstate->profnamelen = len;
    obj->pstate->profvalue = value;
}

// --- symbols ---

CMPSYM *qkcmp_symfind(QKCMP *obj, const char *name, int64_t len, int thread) {
    GCMP *ctx = gcmp(obj);
    return usable(ctx, thread) ? cmpsymfind(ctx, name, len, thread) : nullptr;
}

CMPSYM *qkcmp_symfindder(QKCMP *obj, const char *name, int64_t len, int thread) {
    GCMP *ctx = gcmp(obj);
    return usable(ctx, thread) ? cmpsymfindder(ctx, name, len, thread) : nullptr;
}

CMPSYM *qkcmp_symfindprefix(QKCMP *obj, const char *prefix, int64_t plen, const char *name, int64_t len,
                            int thread) {
    GCMP *ctx = gcmp(obj);
    return usable(ctx, thread) ? cmpsymfindprefix(ctx, prefix, plen, name, len, thread) : nullptr;
}

// Walks the variable chain: pass null to get the head, then pass each result back in. The last
// symbol answers null, and the caller must stop there, because passing that null in again restarts
// the walk. obj matters only for the first step.
CMPSYM *qkcmp_symnext(QKCMP *obj, CMPSYM *sym) {
    GCMP *ctx = gcmp(obj);
    if (sym) return sym->chain;
    return ctx && ctx->cs ? ctx->cs->var_head : nullptr;
}

// Takes type before kind, while cmpsymd takes kind before type. Both are plain ints here, so a
// swapped pair would compile without complaint.
CMPSYM *qkcmp_symdefine(QKCMP *obj, const char *name, int64_t len, int type, int kind) {
    GCMP *ctx = gcmp(obj);
    return ctx && ctx->cs ? cmpsymd(name, len, kind, type, ctx) : nullptr;
}

// The order changes here too: type, subtype, kind come in, and kind, type, subtype go on to
// cmpsymdx.
CMPSYM *qkcmp_symdefinexd(QKCMP *obj, const char *name, int64_t len, int type, int subtype, int kind) {
    GCMP *ctx = gcmp(obj);
    return ctx && ctx->cs ? cmpsymdx(name, len, kind, type, subtype, ctx) : nullptr;
}

CMPSYM *qkcmp_symdeflitN(QKCMP *obj, const char *text, int64_t len, double value) {
    GCMP *ctx = gcmp(obj);
    return ctx && ctx->cs ? cmplit(text, len, ctx, value) : nullptr;
}

void qkcmp_symsetsize(QKCMP *, CMPSYM *sym, int size) {
    // The size is narrowed to 16 bits before it is tested, so 40000 becomes -25536 and is ignored.
    // Symbols whose type is not 'c' keep their size.
    int16_t s = static_cast<int16_t>(size);
    if (sym && sym->type == 'c' && s > 0) sym->size = s;
}

// Copies the target's place once and keeps no link to it. The target must therefore have its final
// place already; if it moves later, the alias still points to the old one.
void qkcmp_symalias(CMPSYM *alias, CMPSYM *target) {
    if (!alias || !target) return;
    alias->pdv = target->pdv;
    alias->offset = target->offset;
    alias->sclass = target->sclass;
    alias->flag6 |= SYM_F6_ALIAS;
}

void qkcmp_symrinitn(QKCMP *obj, CMPSYM *sym, const double *values, int64_t count) {
    GCMP *ctx = gcmp(obj);
    if (ctx && ctx->cs && sym) cmpsymr(sym, values, count, ctx);
}

// Both out words are written on every path, with null and 0 when the symbol has no initial values,
// so callers need not clear them first. The pointer is the record's own array, not a copy.
void *qkcmp_symgetinitn(QKCMP *, CMPSYM *sym, void **values, int64_t *count) {
    void *v = nullptr;
    int64_t n = 0;
    if (sym && sym->info && sym->ninit != 0) {
        v = sym->info->initvals;
        n = sym->ninit;
    }
    if (values) *values = v;
    if (count) *count = n;
    return v;
}

// A NaN, the form a numeric missing value takes in this code, leaves the current setting as it
// was.
void qkcmp_sdelta(QKCMP *obj, double value) {
    GCMP *ctx = gcmp(obj);
    if (ctx && ctx->cs && !std::isnan(value)) cmpsdelta(ctx, value);
}

void qkcmp_sepsilon(QKCMP *obj, double value) {
    GCMP *ctx = gcmp(obj);
    if (ctx && ctx->cs && !std::isnan(value)) cmpsepsilon(ctx, value);
}

// Tells whether a numeric literal is a missing value, which is stored as NaN. NaN compares unequal
// to everything, itself included, so isnan is needed rather than ==.
int qkcmp_islitmiss(CMPSYM *sym) {
    if (!sym || sym->kind != 'l' || sym->type != 'n' || !sym->value) return 0;
    return std::isnan(*static_cast<const double *>(sym->value)) ? 1 : 0;
}

int qkcmp_needsdata(CMPSYM *sym) {
    // Symbols with a pdv number of 12 or more are ruled out before their flags are looked at;
    // qkcmp_syminupdv uses the same limit.
    if (!sym || sym->pdv >= 12) return 0;
    // Bit 0x40 of flag1 is required and the other tested bits rule the symbol out, except 0x08,
    // which does so only when there are initial values. With the other flags clear, flag1 0x40
    // gives 1, 0x48 with ninit 0 also gives 1, and 0x48 with ninit 3 gives 0.
    if ((sym->flag1 & 0x80) || !(sym->flag1 & 0x40) || (sym->flag1 & 0x10) || (sym->flag3 & 0x20) ||
        (sym->flag2 & 0x80) || (sym->flag1 & 0x20) || ((sym->flag1 & 0x08) && sym->ninit > 0))
        return 0;
    return 1;
}

int qkcmp_syminupdv(CMPSYM *sym) { return sym && sym->pdv >= 12 ? 1 : 0; }

int symgetparsedstrl(CMPSYM *sym) {
    if (!sym || sym->type != 'c' || (sym->kind != 'l' && sym->kind != 'v')) return -1;
    // A size can be stored as a negative number, so the sign is dropped: -20 and 20 both answer
    // 20. That leaves -1 free to mean that the symbol is not a character literal or variable.
    return static_cast<int>(sym->size < 0 ? -sym->size : sym->size);
}

int symgetstatus(CMPSYM *sym) { return sym ? sym->status : 0; }
// Only the low eight bits are kept, so 300 is stored as 44.
void symsetstatus(CMPSYM *sym, int v) {
    if (sym) sym->status = static_cast<uint8_t>(v);
}
// The stored word is read back as signed, so a negative value survives the round trip: -1 is
// stored as 0xFFFF and returned as -1.
int symgetstatus2(CMPSYM *sym) { return sym ? static_cast<int16_t>(sym->status2) : 0; }
void symsetstatus2(CMPSYM *sym, int v) {
    if (sym) sym->status2 = static_cast<uint16_t>(v);
}

void *symgetest(CMPSYM *sym) { return sym && sym->info ? sym->info->est : nullptr; }
// Gives the address of a field inside the information record, not the field's value. Null
// therefore means there is no record, and the pointer is good only while the record exists.
void *symgetintegral(CMPSYM *sym) { return sym && sym->info ? &sym->info->integral : nullptr; }
void *symgetintegfact(CMPSYM *sym) { return sym && sym->info ? &sym->info->integfact : nullptr; }
void *symgetuptr(CMPSYM *sym) { return sym && sym->info ? sym->info->uptr : nullptr; }

// The setters make the symbol's information record when it has none.
int symsetest(QKCMP *obj, CMPSYM *sym, CMPSYME *est) {
    CMPSYMI *info = infoof(obj, sym);
    if (!info) return -1;
    info->est = est;
    return 0;
}

int symsetuptr(QKCMP *obj, CMPSYM *sym, void *uptr) {
    CMPSYMI *info = infoof(obj, sym);
    if (!info) return -1;
    info->uptr = uptr;
    return 0;
}

int64_t symcheck(QKCMP *obj, CMPSYM *, int lagcheck, int64_t *refnoval, int64_t *nodef, int64_t *nolag) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs) return 0;
    int64_t a = 0, b = 0, c = 0;
    int64_t n = cmpchck(lagcheck, refnoval ? refnoval : &a, nodef ? nodef : &b, nolag ? nolag : &c, ctx);
    return n;
}

void qkcmp_symcreatename(QKCMP *, char *out, const char *base, int len, int64_t number, int width) {
    if (out && base && len > 0) cmpname(out, base, len, number, width);
}

int qkcmp_swapsymnamelabels(QKCMP *obj, CMPLIST *l) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !l) return 1;
    for (int64_t i = 0; i < l->count; i++) {
        auto *sym = static_cast<CMPSYM *>(l->items[i]);
        if (!sym || !sym->info || sym->info->labellen <= 0 || !sym->info->label) continue;
        // Pointers and lengths are exchanged and no text is copied. Name "X" with label "Height"
        // becomes name "Height", length 6, and label "X", length 1. A symbol listed twice is
        // exchanged twice and ends up as it started.
        char *name = sym->name;
        uint16_t namelen = sym->namelen;
        sym->name = sym->info->label;
        sym->namelen = static_cast<uint16_t>(sym->info->labellen);
        sym->info->label = name;
        sym->info->labellen = static_cast<int16_t>(namelen);
    }
    return 0;
}

int cmpstmtinsertseidel(QKCMP *obj, int64_t *count, CMPSYM *g, CMPSYM **const *lists, int update) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs) return 1;
    // Without lists, three null arrays are passed on; otherwise lists must have at least three
    // entries, since all three are read.
    cmpmfix(count, g, lists ? lists[0] : nullptr, lists ? lists[1] : nullptr, lists ? lists[2] : nullptr, update,
            ctx);
    return status(ctx) != 0 ? 1 : 0;
}

int qkcmp_checkimpout(QKCMP *obj) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs) return 1;
    // Read without making the actions' state when no parse made it.
    const auto *as = static_cast<const CMPACTST *>(ctx->cs->actext);
    // No action state counts as no OUTPUT statement and answers 1. The same 1 is returned without
    // a compiler, so the result alone does not tell these cases apart.
    return as && as->outputstmt ? 0 : 1;
}

// --- symbol lists ---

int qkcmp_symlistadd(QKCMP *obj, CMPLIST *l, CMPSYM *sym) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !l) return 1;
    cmplst(l, sym, ctx);
    // Returns the raw status word, not a 0 or 1. It belongs to the whole compile, so a nonzero
    // answer may come from an earlier step.
    return status(ctx);
}

int qkcmp_symlistaddx(QKCMP *obj, CMPLIST *l, void *entry) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !l) return 1;
    cmplstx(l, entry, ctx);
    return status(ctx);
}

int qkcmp_symlistaddf(QKCMP *obj, CMPLIST *l, int bit) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !l) return 1;
    cmplste(l, bit, ctx);
    return status(ctx);
}

int qkcmp_symlistadds(QKCMP *obj, CMPLIST *l, int status1, int status2) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !l) return 1;
    cmplstb(l, status1, status2, ctx);
    return status(ctx);
}

int qkcmp_symlistaddp(QKCMP *obj, CMPLIST *l, const char *prefix, int64_t plen) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !l) return 1;
    cmplstp2(l, prefix, plen, ctx);
    return status(ctx);
}

int qkcmp_symlistaddn(QKCMP *obj, CMPLIST *l, int64_t n, CMPSYM **syms) {
    GCMP *ctx = gcmp(obj);
    // A null array is accepted when n is 0, as there is nothing to read from it.
    if (!ctx || !ctx->cs || !l || (n > 0 && !syms)) return 1;
    cmplstn(l, n, syms, ctx);
    return status(ctx);
}

int qkcmp_symlistdeln(QKCMP *obj, CMPLIST *l, int64_t n, CMPSYM **syms, CMPLIST *out) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !l || (n > 0 && !syms)) return 1;
    cmplstd(l, n, syms, out, ctx);
    return status(ctx);
}

int qkcmp_symlistfree(QKCMP *obj, CMPLIST *l) {
    GCMP *ctx = gcmp(obj);
    // The list is freed even without a compiler, so its storage can be released at any stage; the
    // answer is then 1 although the list was freed.
    if (l) cmplstf(l);
    return ctx ? status(ctx) : 1;
}

int qkcmp_symlistcopy(QKCMP *obj, CMPLIST *l, CMPLIST *out) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !l || !out) return 1;
    cmplstc(l, out, ctx);
    return status(ctx);
}

int qkcmp_symlistalloc(QKCMP *obj, CMPLIST *l, int64_t n) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !l) return 1;
    cmplsta(l, n, ctx);
    return status(ctx);
}

// out must have room for l->count entries. On an early return none of them is written.
int qkcmp_symlistaddrs(QKCMP *obj, CMPLIST *l, int thread, void **out) {
    GCMP *ctx = gcmp(obj);
    if (!ctx || !ctx->cs || !l || !out) return 1;
    if (status(ctx) != 0) return 1;
    if (thread < 0 || thread >= ctx->nthreads) return 1;
    for (int64_t i = 0; i < l->count; i++) {
        auto *sym = static_cast<CMPSYM *>(l->items[i]);
        uintptr_t a = 0;
        if (sym && thread == 0) {
            // Thread 0 gets the bare offset in pointer form, which must be added to a base before
            // it is used as an address.
            a = static_cast<uintptr_t>(sym->offset);
        } else if (sym && sym->pdv >= 1 && sym->pdv <= 7 && cmppdv_blockinfo) {
            char *base = nullptr;
            int64_t stride = 0, count = 0;
            // The blocks of one pdv number lie stride bytes apart, one for each thread. With
            // offset 16 and stride 4096, thread 2 gets base + 16 + 8192, that is base + 8208.
            if (cmppdv_blockinfo(ctx, sym->pdv, &base, &stride, &count) == 0 && base)
                a = reinterpret_cast<uintptr_t>(base + sym->offset + thread * stride);
        }
        out[i] = reinterpret_cast<void *>(a);
        // A zero entry marks the compile as failed, but the loop runs on, so every slot of out is
        // filled before the status is returned.
        if (a == 0 && ctx->cs->status) *ctx->cs->status = 1;
    }
    return status(ctx);
}

}  // extern "C"
