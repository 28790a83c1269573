// CALLSUBR(name, names, argument-1, ..., argument-k): calls the subroutine
// of a fixed list whose name a character value holds when the call runs.
//
// The list is resolved when the call is parsed (the hook): every listed
// subroutine is found and checked against the call's arguments, and each
// worker thread gets its own dispatch record (a small hash table of the
// listed entries, a call operation, a parameter block and value slots),
// kept in the call's slot after its last argument.  At run time the name
// is looked up in the calling thread's table and the subroutine is called
// through the compiled-function call path; the result is 0 when it was
// called, 1 when the name matched no listed subroutine or the derivative
// array the subroutine needs could not be had.
#include "special/cmpspecial.h"

#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmphash.h"
#include "base/cmpmem.h"
#include "base/cmpstr.h"
#include "runtime/cmphostcall.h"

extern "C" {
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
}

#define QKCMP_PARSE_FUNCNOTFOUND_ 0x80FFC872u
#define QKCMP_INST_NUMVAR   0x80FFC965u
#define QKCMP_INST_CHARVAR  0x80FFC966u
#define QKCMP_INST_ARRAY    0x80FFC967u
#define QKCMP_INST_NOMEM    0x80FFC968u
#define QKCMP_INST_EXTERN   0x80FFC96Au
#define QKCMP_INST_SUBRONLY 0x80FFC971u
#define QKCMP_INST_ARGS     0x80FFC972u
#define QKCMP_INST_NOARRAY  0x80FFC973u

namespace {

constexpr const char *kName = "CALLSUBR";
constexpr int kNameBuf = 263;  // the upper-cased name at run time; longer names match nothing

struct Entry {
    CMPFUNC *f;
    Entry *next;
};

// One per worker thread and call site.
struct Dispatch {
    int64_t size;       // listed names: the table size
    Entry **buckets;
    Entry *entries;
    CMPSTMT *st;
    CMPOP *call;        // the subroutine's call: k argument slots
    FNCPAR *block;
    int64_t blocksize;
    double *nums;       // value slots of the numeric arguments
    double *ders;       // derivative array of the thread, or null
    int64_t nders;      // the values it is counted as holding
};

template <class... A>
void report(GCMP *ctx, QKStatus code, A... a) {
    if (ctx && ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, a...);
}

void refuse(GCMP *ctx, const char *text) {
    if (!ctx || !ctx->errjnl) return;
    QKChar wide[256];
    size_t n = 0;
    wide[n++] = '%';
    wide[n++] = '1';
    wide[n++] = 'z';
    for (const char *c = text; *c && n < sizeof wide / sizeof wide[0]; c++) wide[n++] = static_cast<unsigned char>(*c);
    qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, wide, n);
}

bool isarray(const CMPSYM *s) { return s && (s->kind == 'a' || s->kind == 'm'); }

void *alloc(CMPSTATE *cs, size_t n) { return cmpalloc(cs, cs->pgmpool, n ? n : 1, QK_ZEROFILL, CMPMU_PROGRAM); }

// The listed name of element j: its initial text without trailing blanks.
bool listedname(const CMPSYM *e, const char *&text, int &len) {
    if (!e || e->type != 'c' || !e->info || !e->info->initvals || e->ninit <= 0) return false;
    text = static_cast<const char *>(e->info->initvals);
    len = qkcmp_zstrip(text, static_cast<int>(e->info->initlen));
    return len > 0;
}

uint32_t bucketof(const char *name, int len, int64_t size) {
    char up[kNameBuf + 1];
    if (len > kNameBuf) len = kNameBuf;
    qkcmp_upcase(name, up, len);
    return qkcmp_zhash(up, static_cast<uint32_t>(size), len);
}

}  // namespace

extern "C" {

int cmpqkg_fruni(CMPFUNC *self, CMPSTMT *st, CMPOP *op, GCMP *ctx) {
    (void)self;
    if (!op || !ctx || !ctx->cs || op->nargs < 2) return 1;
    CMPSTATE *cs = ctx->outer ? ctx->outer : ctx->cs;
    const int k = op->nargs - 2;
    CMPSYM *names = op->slot[2];
    // The list must be an array of character variables, each holding the
    // name of a subroutine as its initial value.
    auto *arr = names && names->kind == 'a' ? static_cast<CMPARRAY *>(names->value) : nullptr;
    bool listok = arr && arr->symlist && arr->n > 0 && names->type == 'c';
    for (uint64_t j = 0; listok && j < arr->n; j++) {
        const char *t;
        int l;
        listok = listedname(arr->symlist[j], t, l);
    }
    if (!listok) {
        refuse(ctx, "The second argument to CALLSUBR must be an array of character variables whose initial values "
                    "name the subroutines it may call.");
        return 1;
    }
    const int64_t n = static_cast<int64_t>(arr->n);
    const int nth = ctx->nthreads > 0 ? ctx->nthreads : 1;
    // 1. The dispatch records.
    auto *recs = static_cast<Dispatch *>(alloc(cs, sizeof(Dispatch) * static_cast<size_t>(nth)));
    if (!recs) {
        report(ctx, QKCMP_INST_NOMEMEXE, static_cast<int64_t>(std::strlen(kName)), kName);
        return 1;
    }
    for (int t = 0; t < nth; t++) {
        Dispatch &d = recs[t];
        d.size = n;
        d.st = st;
        d.buckets = static_cast<Entry **>(alloc(cs, sizeof(Entry *) * static_cast<size_t>(n)));
        d.entries = static_cast<Entry *>(alloc(cs, sizeof(Entry) * static_cast<size_t>(n)));
        d.call = cmpop(k + 1, cs);
        if (!d.buckets || !d.entries || !d.call) {
            report(ctx, QKCMP_INST_NOMEMEXE, static_cast<int64_t>(std::strlen(kName)), kName);
            return 1;
        }
        d.call->nargs = static_cast<uint16_t>(k);
    }
    // 2-5. Each listed subroutine against the call's arguments.
    int numeric = 0;
    bool failed = false;
    for (int64_t j = 0; j < n; j++) {
        const char *text;
        int len;
        listedname(arr->symlist[j], text, len);
        auto *f = static_cast<CMPFUNC *>(cmpfuns(text, len, ctx));
        if (f && !f->name) f = nullptr;  // a method record, not a function entry
        if (!f) {
            report(ctx, QKCMP_PARSE_FUNCNOTFOUND_, static_cast<int64_t>(len), text);
            failed = true;
            continue;
        }
        if (f->flags2 & CMPFN_F2_EXTERNC) {
            report(ctx, QKCMP_INST_EXTERN, f->namelen, f->name, kName);
            failed = true;
            continue;
        }
        if (f->result && !(f->flags1 & CMPFN_F1_NORETURN)) {
            report(ctx, QKCMP_INST_SUBRONLY, f->namelen, f->name, kName);
            failed = true;
            continue;
        }
        if (f->params.count != k) {
            report(ctx, QKCMP_INST_ARGS, f->namelen, f->name, kName);
            failed = true;
            continue;
        }
        numeric = 0;
        for (int i = 1; i <= k; i++) {
            CMPSYM *a = op->slot[i + 2];
            auto *p = static_cast<CMPSYM *>(f->params.items[i - 1]);
            if (!a || !p) continue;
            QKStatus code = 0;
            if (a->type == 'c' && p->type != 'c') code = QKCMP_INST_NUMVAR;
            else if (a->type != 'c' && p->type == 'c') code = QKCMP_INST_CHARVAR;
            else if (isarray(a) && !isarray(p)) code = QKCMP_INST_NOARRAY;
            else if (isarray(p) && !isarray(a)) code = QKCMP_INST_ARRAY;
            if (code) {
                report(ctx, code, i, f->name);
                failed = true;
                continue;
            }
            a->flag1 |= SYM_F1_REF;
            if (p->flag3 & SYM_F3_OUTARGS) {
                a->flag1 |= SYM_F1_DEF;
                a->flag5 |= SYM_F5_ASSIGNED;
            }
            if (a->type != 'c' && !isarray(a)) numeric++;
        }
        f->flags1 |= CMPFN_F1_REFERENCED;
        // 6.
        for (int t = 0; t < nth; t++) {
            Dispatch &d = recs[t];
            Entry &e = d.entries[j];
            e.f = f;
            const uint32_t b = bucketof(f->name, static_cast<int>(f->namelen), n);
            e.next = d.buckets[b];
            d.buckets[b] = &e;
        }
    }
    if (failed) return 1;
    // 7. Parameter blocks and value slots: k arguments, the thread and the
    // derivative array after them.
    const int64_t blocksize = static_cast<int64_t>(offsetof(FNCPAR, par) + sizeof(FNCARG) * static_cast<size_t>(k + 4));
    for (int t = 0; t < nth; t++) {
        Dispatch &d = recs[t];
        d.block = static_cast<FNCPAR *>(alloc(cs, static_cast<size_t>(blocksize)));
        d.nums = static_cast<double *>(alloc(cs, sizeof(double) * static_cast<size_t>(k > 0 ? k : 1)));
        if (!d.block || !d.nums) {
            report(ctx, QKCMP_INST_NOMEM, kName);
            return 1;
        }
        d.blocksize = blocksize;
    }
    op->slot[op->nargs + 1] = reinterpret_cast<CMPSYM *>(recs);
    return 0;
}

int cmpqkg_frun(CMPFUNC *self, CMPOP *op, GCMP *ctx, CMPTHREAD *t, int voffset) {
    (void)self;
    if (!op || !t || !cmp_pdvaddr) return 1;
    auto *recs = reinterpret_cast<Dispatch *>(op->slot[op->nargs + 1]);
    if (!recs) return 1;
    if (!ctx || t->threadn < 0 || t->threadn >= (ctx->nthreads > 0 ? ctx->nthreads : 1)) return 1;
    Dispatch &d = recs[t->threadn];
    auto *res = op->slot[0] ? reinterpret_cast<double *>(cmp_pdvaddr(op->slot[0], t, voffset)) : nullptr;
    auto answer = [&](int rc) {
        if (res) *res = rc;
        return rc;
    };
    // 1-2. The name, without trailing blanks and case.
    auto *x = op->slot[1] ? reinterpret_cast<X_STRING *>(cmp_pdvaddr(op->slot[1], t, voffset)) : nullptr;
    if (!x || !x->data) return answer(1);
    const int len = qkcmp_zstrip(x->data, static_cast<int>(x->curlen > 0 ? x->curlen : 0));
    if (len <= 0 || len > kNameBuf) return answer(1);
    char up[kNameBuf + 1];
    qkcmp_upcase(x->data, up, len);
    CMPFUNC *f = nullptr;
    for (Entry *e = d.buckets[qkcmp_zhash(up, static_cast<uint32_t>(d.size), len)]; e && !f; e = e->next) {
        if (e->f->namelen != len) continue;
        bool same = true;
        for (int i = 0; i < len && same; i++) {
            char c = e->f->name[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            same = c == up[i];
        }
        if (same) f = e->f;
    }
    if (!f) return answer(1);
    // 3. The derivative array the subroutine writes into.  A failed
    // allocation leaves the count as it was, so the next call tries again.
    if (f->nders > 0 && d.nders < f->nders) {
        QKPool *pool = t->m ? t->m->pool : nullptr;
        auto *grown = pool ? static_cast<double *>(pool->alloc(pool, sizeof(double) * static_cast<size_t>(f->nders), QK_ZEROFILL))
                           : nullptr;
        if (!grown) {
            if (t->jrnlog) qklStatusToJnl(reinterpret_cast<QKJournal *>(t->jrnlog), QK_LVL_ERROR, QKCMP_INST_NOMEM, kName);
            return answer(1);
        }
        if (d.ders) {
            std::memcpy(grown, d.ders, sizeof(double) * static_cast<size_t>(d.nders));
            pool->free(pool, d.ders);
        }
        d.ders = grown;
        d.nders = f->nders;
    }
    // 4-5.
    const int k = op->nargs - 2;
    d.call->code = static_cast<int16_t>(-f->id);
    d.call->slot[0] = op->slot[0];
    for (int i = 1; i <= k; i++) d.call->slot[i] = op->slot[i + 2];
    std::memset(d.block, 0, static_cast<size_t>(d.blocksize));
    cmpqkg_qorfuncn(t, d.st, d.call, f, 1, voffset, d.block, d.nums, nullptr, d.ders);
    // 6.
    return answer(0);
}

int qkcmp_fruninit(QKCMP_INST *inst) {
    if (!inst) return 1;
    return cmpqkg_fruni(static_cast<CMPFUNC *>(inst->function), inst->stmt, inst->op, cmpinst_context(inst));
}

// The result 1 is an answer, not a failure: the call reports nothing and
// keeps its result (a status other than 0 would report an error and set
// the result missing).
int qkcmp_frun(QKCMP_INST *inst) {
    if (!inst) return 1;
    cmpqkg_frun(static_cast<CMPFUNC *>(inst->function), inst->op, cmpinst_context(inst), inst->thread, inst->nlag);
    return 0;
}

int cmpinstall_callsubr(GCMP *ctx) {
    QKCMP_INSTARG args[2] = {};
    args[0].ctype = QKCMP_CT_CHAR;
    args[0].flags = QKCMP_IA_POINTER;
    args[1].ctype = QKCMP_CT_CHAR;
    args[1].flags = QKCMP_IA_POINTER | QKCMP_IA_VECTOR;
    QKCMP_INSTREC rec{};
    rec.name = kName;
    rec.setup = qkcmp_fruninit;
    rec.run = qkcmp_frun;
    rec.nargs = 2;
    rec.args = args;
    rec.result.ctype = QKCMP_CT_DOUBLE;
    rec.flags[1] = QKCMP_IF1_VARARGS;
    return qkcmpinst(&rec, ctx);
}

}  // extern "C"
