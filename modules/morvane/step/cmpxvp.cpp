// Variable passing (cmpxvp.h): the program's variables made into the
// kernel's variable list of a data set, plain and exchange forms.
//
// Names: a variable's data-set name is its name made valid by the kernel
// (39/193) in the room the name mode leaves (32 bytes, 8 under the 8-byte
// name rule, less the digits a matrix element adds); a changed or cut name
// is said once per symbol (167/320, 167/321) and kept in the compile
// state for the next call.
//
// Places: in the plain form a variable is bound where thread 0 keeps its
// value.  Within a step (the step record exists) the values that do not
// stay in one place for the whole step - lagged variables, members of a
// structure, values through a pointer, characters, whose current length
// counts - are bound to a staging cell of the step's output record, which
// cmpxvp_stage refreshes before each observation.
#include "modules/morvane/step/cmpxvp.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "base/cmpmem.h"
#include "base/cmpstate.h"
#include "base/cmpstop.h"
#include "base/cmpstr.h"
#include "base/cmpsym.h"
#include "front/cmprun.h"
#include "front/qkcmpaccess.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/step/cmpstepds.h"
#include "modules/morvane/step/cmpxvpstage.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/step/mcnstep.h"
#include "runtime/cmppdvaddr.h"
#include "qkproc.h"

extern "C" {
void *qkcmp_symgetn(QKCMP *, CMPSYM *sym, CMPTHREAD *t, int index);
void *qkcmp_symgetc(QKCMP *, CMPSYM *sym, CMPTHREAD *t, int index);
void *qkcmp_symgetm(QKCMP *, CMPSYM *sym, CMPTHREAD *t, int index);
}

namespace {

constexpr int kGroup166 = 166, kGroup167 = 167;
constexpr int kMsgLabelCut = 287, kMsgNoMemory = 288, kMsgNameChanged = 320, kMsgNameCut = 321;
constexpr int kMaxLabel = 256;
constexpr int kVaryingMax = 32768;
constexpr uint8_t kF5Announced = 0x20;  // the symbol's name messages were given
constexpr int kPassNameSlot = 11;       // compile state's further word: the kept passing names
constexpr uint32_t kNoVariable = 0x1F874;

// A changed passing name kept for its symbol (pool "ZUR Main").
struct PassName {
    PassName *next;
    const CMPSYM *sym;
    int64_t len;
    char name[33];
};

bool statusSet(GCMP *ctx) { return ctx->cs->status && *ctx->cs->status != 0; }
void setStatus(GCMP *ctx) {
    if (ctx->cs->status) *ctx->cs->status = 1;
}

int nameMode(GCMP *ctx) {
    const CMPSTEP *st = cmpstep_of(ctx);
    return st && st->nameRule == 1 ? 1 : 0;
}

std::string number(int64_t v) { return std::to_string(v); }

// At most `most` bytes of a UTF-8 text, never ending inside a character.
int64_t utf8Cut(const char *text, int64_t len, int64_t most) {
    if (len <= most) return len;
    int64_t n = most;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    return n;
}

// The name made valid into out; *changed 1 when characters were replaced,
// 2 when only the length changed, 0 when it is the text.
int64_t makeName(const char *text, int64_t len, int suffix, char *out, GCMP *ctx, int *changed, int64_t *copied) {
    std::memset(out, 0, 33);
    *changed = 0;
    *copied = 0;
    if (!text) len = 0;
    if (len == -1) len = static_cast<int64_t>(strnlen(text, 256));
    const int mode = nameMode(ctx);
    int64_t room = (mode == 1 ? 8 : 32) - suffix;
    if (room < 1) room = 1;
    const int64_t n = std::min(room, len);
    if (n > 0) std::memcpy(out, text, static_cast<size_t>(n));
    out[n] = '\0';
    *copied = n;
    hostSvc39_193(mode, out, static_cast<int32_t>(room));
    int64_t rl = static_cast<int64_t>(strnlen(out, 32));
    while (rl > 0 && out[rl - 1] == ' ') rl--;
    out[rl] = '\0';
    if (std::memcmp(out, text ? text : "", static_cast<size_t>(std::min(rl, len))) != 0) *changed = 1;
    else if (rl != len) *changed = 2;
    return rl;
}

void announce(int changed, const char *text, int64_t len, int64_t copied, const char *out, int64_t rl) {
    if (changed == 1) {
        const std::string c = number(copied);
        const MCNTEXT t[3] = {{text, len}, {c.c_str(), static_cast<int64_t>(c.size())}, {out, rl}};
        mcn_msgtexts(kGroup167, kMsgNameChanged, 3, t);
    } else if (changed == 2) {
        const std::string n = number(rl);
        const MCNTEXT t[2] = {{text, len}, {n.c_str(), static_cast<int64_t>(n.size())}};
        mcn_msgtexts(kGroup167, kMsgNameCut, 2, t);
    }
}

PassName *&passNames(GCMP *ctx) { return reinterpret_cast<PassName *&>(ctx->cs->further[kPassNameSlot]); }

int decimalDigits(uint64_t n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        d++;
    }
    return d;
}

CMPSTEPOUT *stepOutput(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    return st ? static_cast<CMPSTEPOUT *>(st->outrec) : nullptr;
}

// The label of a symbol (cut at 256 bytes, on a character boundary).
void setLabel(QKProcVarDef &def, const CMPSYM *s, bool announceCut) {
    const CMPSYMI *i = s->info;
    if (!i || !i->label || i->labellen <= 0) return;
    if (i->labellen > kMaxLabel && announceCut) {
        const MCNTEXT t[2] = {{s->name, s->namelen}, {"OUT", 3}};
        mcn_msgtexts(kGroup166, kMsgLabelCut, 2, t);
    }
    def.label = i->label;
    def.labellen = static_cast<int32_t>(utf8Cut(i->label, i->labellen, kMaxLabel));
}

// A format specification text (NAMEw.d) into the definition.
void setFormat(QKProcVarDef &def, const char *spec) {
    if (!spec || !*spec) return;
    const char *dot = std::strchr(spec, '.');
    if (!dot) return;
    const char *p = dot;
    while (p > spec && p[-1] >= '0' && p[-1] <= '9') p--;
    const size_t namelen = static_cast<size_t>(p - spec);
    if (namelen > sizeof def.format) return;
    std::memset(def.format, ' ', sizeof def.format);
    std::memcpy(def.format, spec, namelen);
    def.formatlen = static_cast<int32_t>(namelen);
    def.width = p < dot ? std::atoi(std::string(p, dot).c_str()) : 0;
    def.decimals = dot[1] >= '0' && dot[1] <= '9' ? std::atoi(dot + 1) : 0;
}

void setFormat(QKProcVarDef &def, const CMPSYM *s) {
    if (s->info && s->info->format) setFormat(def, s->info->format);
}

void defName(QKProcVarDef &def, const char *name, int64_t len) {
    len = std::clamp<int64_t>(len, 0, 32);
    std::memcpy(def.name, name, static_cast<size_t>(len));
    def.name[len] = '\0';
    def.namelen = static_cast<int32_t>(len);
}

bool nameInDataSet(void *ds, const char *name, int64_t len) {
    QKProcDsVar v{};
    return len <= 32 && hostDsVarFind(ds, name, len, &v, 0) == 0;
}

int64_t report(int64_t status) {
    if (status != 0) hostStatusReport(nullptr, static_cast<QKStatus>(status));
    return status;
}

// A value staged for the kernel: refreshed from the symbol before each
// observation.
bool fixedNumber(const CMPSYM *s) {
    return s->type == 'n' && s->sclass != 'l' && !(s->flag3 & SYM_F3_STRUCT) && !(s->flag5 & SYM_F5_INDIRECT);
}

// The definition of a variable of the step's input data set, when it has
// one (its label and format come along); false otherwise.
bool inputDefinition(GCMP *ctx, const CMPSYM *s, QKProcVarDef &def) {
    CMPSTEPOUT *o = stepOutput(ctx);
    if (!o || !o->input) return false;
    QKProcDsVar v{};
    if (hostDsVarFind(o->input, s->name, static_cast<int64_t>(s->namelen), &v, 0) != 0) return false;
    const QKProcVarDef *info = nullptr;
    const intptr_t st = hostSvc48_42(o->input, v.number, &info);
    if ((static_cast<uint32_t>(st) & 0x803FFFFFu) == kNoVariable || st != 0 || !info) return false;
    if ((info->type == 2) != (s->type == 'c')) return false;
    def = *info;
    def.place = nullptr;
    return true;
}

// The warning of a variable whose made data-set name is another's.
void notWritten(const CMPSYM *s, const QKProcVarDef &def) {
    mcn_log(MCN_WARNING, "The variable %.*s is not written to the output data set: its name there, %.*s, is another variable's.",
            static_cast<int>(s->namelen), s->name, static_cast<int>(def.namelen), def.name);
}

// Adds one scalar: 0 or the kernel's status (reported).
int64_t addScalar(CMPXVPLIST *p, CMPSYM *s, QKCMP *obj, CMPXVPX *x) {
    GCMP *ctx = p->ctx;
    const bool exchange = obj && x;
    QKProcVarDef def;
    hostSvc212_66(&def, 0, nullptr);
    const bool varying = s->type == 'c' && s->subtype == 128;
    const bool inputDefined = inputDefinition(ctx, s, def);
    if (!inputDefined) {
        char name[33];
        int64_t len = s->namelen;
        cmpxvp_name2(s->name, 0, &len, name, ctx, s);
        defName(def, name, len);
        if (s->type == 'n') {
            def.type = 1;
            def.length = 8;
        } else if (!varying) {
            def.type = 2;
            def.length = s->size > 0 ? s->size : 8;
        } else {
            def.type = 6;
            def.length = 8;
            def.maxlen = s->size > 0 ? s->size : 8;
            def.curlen = s->maxchars;
            def.flags = 4;
        }
        setLabel(def, s, true);
        setFormat(def, s);
    } else {
        // A column of the input keeps its label and format; its name is
        // written as the program's own names are ("my col" as my_col).
        char name[33];
        int64_t len = s->namelen;
        cmpxvp_name2(s->name, 0, &len, name, ctx, s);
        defName(def, name, len);
    }
    if (s->type == 'c' && inputDefined) {
        if (varying) {
            def.type = 6;
            def.length = 8;
            def.maxlen = s->size > 0 ? s->size : 8;
            def.flags = 4;
        } else if (s->size > 0) {
            def.length = s->size;
        }
    }
    // A name made valid or cut (a long or spelled name) never takes the
    // column of another variable: the variable of that very name keeps it,
    // and so does a variable whose made name came first.
    const bool madeName = def.namelen != static_cast<int32_t>(s->namelen) ||
                          strncmp(def.name, s->name, static_cast<size_t>(def.namelen)) != 0;
    if (nameInDataSet(p->ds, def.name, def.namelen)) {
        if (madeName) notWritten(s, def);
        return 0;
    }
    if (madeName) {
        const CMPSYM *o = cmpsyms(def.name, def.namelen, ctx);
        if (o && o != s && cmpxvp_symok(o, 0) != 0) {
            notWritten(s, def);
            return 0;
        }
    }
    if (exchange) {
        // A slot of the exchange area per variable; the thread tables say
        // where each thread keeps it.
        const int nthreads = x->allthreads ? qkcmp_getnumthreads(obj) : 1;
        const int k = x->count;
        for (int t = 0; t < nthreads; t++) {
            CMPTHREAD *th = qkcmp_getthread(obj, t);
            x->threads[t][k] = s->type == 'n' ? qkcmp_symgetn(obj, s, th, 0) : qkcmp_symgetc(obj, s, th, 0);
        }
        x->handles[k] = s;
        char *slotp = x->data + x->offset;
        int64_t size;
        int64_t st;
        if (s->type == 'n') {
            x->types[k] = CMPXVP_NUM;
            size = 8;
            st = hostSvc212_69(p->list, &def, 0, slotp, 0, nullptr);
        } else if (!varying) {
            // Sized by the declared length: any value the variable can hold fits.
            x->types[k] = CMPXVP_CHAR;
            size = (def.length + 7) / 8 * 8;
            st = hostSvc212_69(p->list, &def, 0, slotp, 0, nullptr);
        } else {
            x->types[k] = CMPXVP_VARYING;
            const int64_t room = std::min<int64_t>(def.maxlen, kVaryingMax);
            size = 4 + (room + 7) / 8 * 8;
            x->varylen[x->nvarying] = slotp;
            x->varydata[x->nvarying] = slotp + 4;
            st = hostSvc212_153(p->list, &def, 0, &x->varydata[x->nvarying], 8, 0, 0, 0, slotp, 4);
            x->nvarying++;
        }
        x->count++;
        x->offset += static_cast<int32_t>(size);
        if (st == 0) p->count++;
        return report(st);
    }
    CMPTHREAD *t0 = cmprun_thread(ctx, 0);
    CMPSTEPOUT *o = stepOutput(ctx);
    int64_t st;
    if (s->type == 'n' && (fixedNumber(s) || !o)) {
        char *cell = t0 ? cmp_pdvaddr(s, t0, 0) : nullptr;
        if (!cell) return report(QK_E_INVALIDARG);
        st = hostSvc212_69(p->list, &def, 0, cell, 0, nullptr);
    } else if (o) {
        CMPSTAGE &g = cmpxvp_newstage(o, s, -1, def.type == 6 ? def.maxlen : def.length);
        st = def.type == 6 ? hostSvc212_153(p->list, &def, 0, &g.text, 8, 0, 0, 0, &g.curlen, 8)
                           : hostSvc212_69(p->list, &def, 0, g.place(), 0, nullptr);
    } else {
        auto *xs = t0 ? reinterpret_cast<X_STRING *>(cmp_pdvaddr(s, t0, 0)) : nullptr;
        if (!xs) return report(QK_E_INVALIDARG);
        st = def.type == 6 ? hostSvc212_153(p->list, &def, 0, &xs->data, 8, 0, 0, 0, &xs->curlen, 8)
                           : hostSvc212_69(p->list, &def, 0, xs->data, 0, nullptr);
    }
    if (st == 0) p->count++;
    if (madeName && static_cast<uint32_t>(st) == QKPROC_E_DUPVAR) {
        notWritten(s, def);
        return 0;
    }
    return report(st);
}

// Adds the elements of a matrix: 0 (failures reported, the next element
// follows), 1 when the list is full or a stop was asked (a work array may
// have millions of elements).
int64_t addMatrix(CMPXVPLIST *p, CMPSYM *s, QKCMP *obj, CMPXVPX *x) {
    GCMP *ctx = p->ctx;
    const auto *m0 = static_cast<const CMPMAT *>(s->value);
    const uint64_t n = m0 ? m0->n : 0;
    if (n == 0) return 0;
    const bool chr = s->type == 'c';
    if (chr && s->subtype != 64) return 0;
    char base[33];
    int64_t blen = s->namelen;
    cmpxvp_name2(s->name, decimalDigits(n), &blen, base, ctx, s);
    QKProcVarDef proto;
    hostSvc212_66(&proto, 0, nullptr);
    setLabel(proto, s, true);
    setFormat(proto, s);
    const bool exchange = obj && x;
    CMPTHREAD *t0 = cmprun_thread(ctx, 0);
    CMPMAT *m = t0 ? cmp_pdvmtrx(s, t0, 0) : nullptr;
    CMPSTEPOUT *o = stepOutput(ctx);
    const int64_t len = chr ? (s->size > 0 ? s->size : 8) : 8;
    for (uint64_t k = 0; k < n; k++) {
        if (cmpstop_requested()) return 1;
        // Each element takes a place of the list.
        if (p->count >= p->capacity) {
            mcn_log(MCN_ERROR, "cmpxvpd: Too many symbols passed.");
            return 1;
        }
        char name[48];
        cmpname(name, base, static_cast<int>(blen), static_cast<int64_t>(k + 1), 0);
        const int64_t nl = static_cast<int64_t>(std::strlen(name));
        if (nameInDataSet(p->ds, name, nl)) continue;
        QKProcVarDef def = proto;
        defName(def, name, nl);
        def.type = chr ? 2 : 1;
        def.length = len;
        int64_t st;
        if (exchange) {
            const int e = x->count;
            const int nthreads = x->allthreads ? qkcmp_getnumthreads(obj) : 1;
            for (int t = 0; t < nthreads; t++) {
                auto *mt = static_cast<CMPMAT *>(qkcmp_symgetm(obj, s, qkcmp_getthread(obj, t), 0));
                if (!mt || !mt->a || k >= mt->n) continue;
                x->threads[t][e] = chr ? static_cast<void *>(reinterpret_cast<X_STRING *>(mt->a) + k)
                                       : static_cast<void *>(mt->a + k);
            }
            x->types[e] = chr ? CMPXVP_CHAR : CMPXVP_NUM;
            if (x->elements) x->elements[e] = static_cast<int32_t>(n);
            x->handles[e] = s;
            st = hostSvc212_69(p->list, &def, 0, x->data + x->offset, 0, nullptr);
            x->count++;
            x->offset += static_cast<int32_t>(chr ? (len + 7) / 8 * 8 : 8);
        } else if (!m || !m->a || k >= m->n) {
            st = QK_E_INVALIDARG;
        } else if (!chr && (!o || !(s->flag5 & SYM_F5_INDIRECT))) {
            st = hostSvc212_69(p->list, &def, 0, m->a + k, 0, nullptr);
        } else if (o) {
            CMPSTAGE &g = cmpxvp_newstage(o, s, static_cast<int64_t>(k), len);
            st = hostSvc212_69(p->list, &def, 0, g.place(), 0, nullptr);
        } else {
            st = hostSvc212_69(p->list, &def, 0, (reinterpret_cast<X_STRING *>(m->a) + k)->data, 0, nullptr);
        }
        if (st == 0) p->count++;
        else report(st);
    }
    return 0;
}

bool isThreadId(const CMPSYM *s) {
    return s && s->namelen == 10 && strncasecmp(s->name, "_THREADID_", 10) == 0;
}

int64_t addSymbol(CMPXVPLIST *p, CMPSYM *s, int all, QKCMP *obj, CMPXVPX *x) {
    if (!p || !s) return 1;
    const bool exchange = obj && x;
    if (cmpxvp_symok(s, all) == 0 && !(exchange && x->allthreads && isThreadId(s))) return 0;
    if (p->count >= p->capacity) {
        mcn_log(MCN_ERROR, "cmpxvpd: Too many symbols passed.");
        return 1;
    }
    if (s->kind == 'm') return addMatrix(p, s, obj, x);
    if (exchange && !qkcmp_symfind(obj, s->name, static_cast<int64_t>(s->namelen), 0)) return 0;
    return addScalar(p, s, obj, x);
}

int64_t addList(CMPXVPLIST *p, const CMPXVPSYMS *list, int all, QKCMP *obj, CMPXVPX *x) {
    if (!p || !list) return 1;
    for (int32_t i = 0; i < list->count && list->syms; i++) {
        // A scalar's failure or a full list ends the list.
        if (const int64_t st = addSymbol(p, list->syms[i], all, obj, x); st != 0) return st;
    }
    return 0;
}

// Slots 76 and 256.
int passAll(void *ds, void **slot, const CMPXVPSYMS *list, GCMP *ctx, QKCMP *obj, CMPXVPX *x) {
    if (!ctx || !ctx->cs || statusSet(ctx)) return 1;
    if (slot && *slot) {
        hostSvc212_25(*slot);
        *slot = nullptr;
    }
    if (!ds) return 1;
    const bool threadAll = obj && x && x->allthreads == 1;
    std::vector<CMPSYM *> syms;
    if (list) {
        for (int32_t i = 0; i < list->count && list->syms; i++)
            if (list->syms[i]) syms.push_back(list->syms[i]);
    } else {
        for (CMPSYM *s = ctx->cs->var_head; s; s = s->chain) syms.push_back(s);
    }
    int64_t total = 0;
    for (CMPSYM *s : syms) total += cmpxvp_symok(s, 0) + (threadAll && isThreadId(s) ? 1 : 0);
    if (total <= 0 || total > INT32_MAX) return -1;
    CMPXVPLIST *p = cmpxvp_newrec(ctx, ds, static_cast<int32_t>(total), slot, 0, 0, 0);
    if (!p) {
        setStatus(ctx);
        return 99;
    }
    for (CMPSYM *s : syms) addSymbol(p, s, 0, obj, x);
    cmpxvp_freerec(p);
    return 0;
}

}  // namespace

extern "C" {

void cmpxvp_name(const char *text, int suffix, int64_t *len, char *out, GCMP *ctx) {
    if (!len || !out || *len < -1) return;
    int changed = 0;
    int64_t copied = 0;
    const int64_t given = *len == -1 && text ? static_cast<int64_t>(strnlen(text, 256)) : *len;
    const int64_t rl = makeName(text, given, suffix, out, ctx, &changed, &copied);
    announce(changed, text, given, copied, out, rl);
    *len = rl;
}

void cmpxvp_name2(const char *text, int suffix, int64_t *len, char *out, GCMP *ctx, CMPSYM *sym) {
    if (!len || !out || *len < -1) return;
    if (sym && ctx && ctx->cs) {
        for (PassName *n = passNames(ctx); n; n = n->next)
            if (n->sym == sym) {
                std::memset(out, 0, 33);
                std::memcpy(out, n->name, static_cast<size_t>(n->len));
                *len = n->len;
                return;
            }
    }
    int changed = 0;
    int64_t copied = 0;
    const int64_t given = *len == -1 && text ? static_cast<int64_t>(strnlen(text, 256)) : *len;
    const int64_t rl = makeName(text, given, suffix, out, ctx, &changed, &copied);
    if (!sym || !(sym->flag5 & kF5Announced)) announce(changed, text, given, copied, out, rl);
    if (sym && changed) {
        sym->flag5 |= kF5Announced;
        CMPSTATE *cs = ctx && ctx->cs ? ctx->cs : nullptr;
        auto *n = cs ? static_cast<PassName *>(cmpalloc(cs, cs->mainpool, sizeof(PassName), QK_ZEROFILL, CMPMU_NAME))
                     : nullptr;
        if (n) {
            n->sym = sym;
            n->len = rl;
            std::memcpy(n->name, out, static_cast<size_t>(rl));
            n->next = passNames(ctx);
            passNames(ctx) = n;
        }
    }
    *len = rl;
}

int64_t cmpxvp_symok(const CMPSYM *s, int all) {
    if (!s || (s->kind != 'v' && s->kind != 'm')) return 0;
    // Objects have no data-set form.
    if (s->type != 'n' && s->type != 'c') return 0;
    if (!all && (s->flag1 & SYM_F1_DROP)) return 0;
    if (s->flag1 & SYM_F1_DATA) return 1;
    if (s->kind == 'm') {
        const auto *m = static_cast<const CMPMAT *>(s->value);
        // A matrix whose extents the run chooses has no fixed columns.
        if (!m || m->starmask) return 0;
        return static_cast<int64_t>(m->n);
    }
    if (s->flag2 & SYM_F2_SPECIAL)
        return (s->flag1 & (SYM_F1_DEF | SYM_F1_REF)) || (s->flag2 & SYM_F2_REFX) ? 1 : 0;
    return 1;
}

CMPXVPLIST *cmpxvp_newrec(GCMP *ctx, void *ds, int32_t capacity, void **handle, intptr_t b, intptr_t c, intptr_t d) {
    auto *p = new (std::nothrow) CMPXVPLIST{};
    if (!p) {
        mcn_msg(kGroup166, kMsgNoMemory, nullptr, 0);
        return nullptr;
    }
    p->ds = ds;
    p->capacity = capacity;
    p->ctx = ctx;
    void *rec[4] = {};
    if (report(hostSvc212_71(ds, capacity, 32, rec)) != 0 || !rec[0]) {
        delete p;
        return nullptr;
    }
    p->list = rec[0];
    if (handle) *handle = p->list;
    if (b && c && d) hostSvc212_68(p->list, d, b, c, 0);
    return p;
}

void cmpxvp_freerec(CMPXVPLIST *p) {
    if (!p) return;
    report(hostSvc212_70(p->list));
    delete p;
}

int64_t cmpxvpd(CMPXVPLIST *p, CMPSYM *sym, int all) { return addSymbol(p, sym, all, nullptr, nullptr); }

int64_t cmpxvpd_list(CMPXVPLIST *p, const CMPXVPSYMS *list, int all) { return addList(p, list, all, nullptr, nullptr); }

int cmpxvp1(CMPXVPLIST *p, const void *name, const void *label, int type, int64_t length, void *place,
            const char *format) {
    if (!p) return 1;
    if (p->count >= p->capacity) {
        mcn_log(MCN_ERROR, "cmpxvp1: Too many vars passed.");
        return 1;
    }
    // Three-word string descriptors: capacity, length, bytes.
    const auto *n = static_cast<const int64_t *>(name);
    const auto *l = static_cast<const int64_t *>(label);
    QKProcVarDef def;
    hostSvc212_66(&def, 0, place);
    if (n) defName(def, *reinterpret_cast<const char *const *>(n + 2), n[1]);
    if (l && l[1] > 0) {
        def.label = *reinterpret_cast<const char *const *>(l + 2);
        def.labellen = static_cast<int32_t>(utf8Cut(def.label, l[1], kMaxLabel));
    }
    def.type = type;
    def.length = length;
    setFormat(def, format);
    if (report(hostSvc212_69(p->list, &def, 0, place, 0, nullptr)) != 0) return 1;
    p->count++;
    return 0;
}

int cmpout_setup(void *ds, void **slot, const CMPXVPSYMS *list, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !ctx->cs || statusSet(ctx)) return passAll(ds, slot, list, ctx, nullptr, nullptr);
    // Within a step the list becomes the step's OUT= record: the values
    // that move are staged, the DATA= data set gives its variables'
    // definitions while the list is made.
    delete static_cast<CMPSTEPOUT *>(st->outrec);
    auto *o = new (std::nothrow) CMPSTEPOUT;
    st->outrec = o;
    if (!o) {
        mcn_msg(kGroup166, kMsgNoMemory, nullptr, 0);
        setStatus(ctx);
        return 99;
    }
    o->input = cmpstep_openinputds(ctx);
    void *handle = slot ? *slot : nullptr;
    const int rc = passAll(ds, &handle, list, ctx, nullptr, nullptr);
    if (slot) *slot = handle;
    if (o->input) hostDsClose(o->input, 0);
    o->input = nullptr;
    o->list = handle;
    if (rc == 0) cmpstep_warnreplaced(ds, ctx);
    if (rc != 0) {
        delete o;
        st->outrec = nullptr;
    }
    return rc;
}

int cmpxvpd_threadid(void *ds, void **slot, const CMPXVPSYMS *list, GCMP *ctx, QKCMP *obj, CMPXVPX *x) {
    return passAll(ds, slot, list, ctx, obj, x);
}

int64_t cmpxvpd_get(CMPXVPLIST *p, CMPSYM *sym, int all, QKCMP *obj, CMPXVPX *x) { return addSymbol(p, sym, all, obj, x); }

int64_t cmpxvpd_set(CMPXVPLIST *p, const CMPXVPSYMS *list, int all, QKCMP *obj, CMPXVPX *x) {
    return addList(p, list, all, obj, x);
}

}  // extern "C"
