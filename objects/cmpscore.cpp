// The object type "veltro": a program declares a score object, names a
// model file with SCORE('path') and calls SCORE once per row; the model's
// inputs are read from the program variables of the same names and its
// outputs come back as program variables.  Loading, DESCRIBE and SETOPTION
// act while the program is compiled; only the evaluation runs with it.
//
// Each worker thread owns a score instance (its own pool, score record,
// buffers and model copy); thread 0's instance also holds the score
// factory, shared by the others.
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "base/cmpobjcall.h"
#include "base/cmpplaced.h"
#include "base/cmpsym.h"
#include "objects/cmpobj.h"
#include "objects/cmpobjval.h"
#include "objects/cmpscore.h"
#include "runtime/cmpinst.h"

namespace {

// State common to the score instances of one object. The thread-0 instance allocates it from its
// own pool and the others copy the pointer, so it lasts only as long as that pool.
struct Shared {
    DMFACTORY *factory;
    GCMP *ctx;
};

// One thread's native data of a score object.
struct ScoreInst {
    // Points into the thread-0 instance's pool, also for the other threads; destroyScore releases
    // the factory only through thread 0.
    Shared *shared;
    QKPool *pool;
    DMSCORE *score;
    // A non-null setup.path also marks the object as already set up: scoreInit tests it before it
    // loads anything.
    DMSETUP setup;
    // The calling thread of the current evaluation (for the callbacks).
    CMPTHREAD *thread;
    // Set with thread by scoreRun just before the evaluation; fillInput and processOutput pass
    // both to cmp_pdvaddr to find a variable's storage.
    int32_t nlag;
    int32_t threadnum;
};

// Zero-filled memory, or null when there is no pool or no room. wideName relies on the zeros for
// its terminator, createScore for the null pointers of a new instance.
void *zalloc(QKPool *pool, size_t size) { return pool ? pool->alloc(pool, size, QK_ZEROFILL) : nullptr; }

// Writes a message to the compile journal and drops it quietly without a context or journal, so
// callers may use it before they know that ctx is set.
template <class... A>
void say(GCMP *ctx, int level, QKStatus code, A... a) {
    if (ctx && ctx->errjnl) qklStatusToJnl(ctx->errjnl, level, code, a...);
}

// UTF-8 bytes as wide characters in a pool (zero-terminated).
QKChar *wideName(QKPool *pool, const char *bytes, int64_t len, int64_t *outlen) {
    // One slot per byte plus a terminator is always enough, since a character uses at least one
    // byte.
    auto *w = static_cast<QKChar *>(zalloc(pool, sizeof(QKChar) * (static_cast<size_t>(len) + 1)));
    if (!w) return nullptr;
    int64_t n = 0;
    // The lead byte gives its payload bits and the number of bytes to follow, each adding six
    // bits. The bytes C3 A9 give cp = 3, then (3 << 6) | 29 hex = E9 hex, one character from two
    // bytes. The bound on i stops a sequence cut short at the end of the text.
    for (int64_t i = 0; i < len;) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        uint32_t cp = c;
        int extra = 0;
        if (c >= 0xF0) cp = c & 0x07, extra = 3;
        else if (c >= 0xE0) cp = c & 0x0F, extra = 2;
        else if (c >= 0xC0) cp = c & 0x1F, extra = 1;
        i++;
        for (int k = 0; k < extra && i < len; k++, i++) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
        w[n++] = static_cast<QKChar>(cp);
    }
    *outlen = n;
    return w;
}

// The callbacks get back the pair stored in DMSETUP.ctx: slot 0 holds the thread number, slot 1
// the instance.
ScoreInst *scoreOf(void *ctx[2]) { return ctx ? static_cast<ScoreInst *>(ctx[1]) : nullptr; }

// The thread-0 instance of the object a method call is made on.
ScoreInst *firstInstance(QKCMP_INST *inst, GCMP *ctx, CMPOBJECT **obj) {
    // At compile time the object is found through the call record of the instruction's op. *obj is
    // set even when the result is null, so a caller can tell a missing object from one without
    // data.
    const CMPOBJCALL *rec = inst ? cmpobjcall(inst->op) : nullptr;
    CMPOBJECT *o = rec ? cmpobj_getobjptr(ctx, rec->obj, 0) : nullptr;
    if (obj) *obj = o;
    return o ? static_cast<ScoreInst *>(o->data) : nullptr;
}

// Accepts only a character literal, because its text must be known at compile time. An empty
// literal may have no data pointer and then yields an empty text of length 0, which callers refuse
// by testing len; a null pointer with a positive length is rejected.
bool literalText(CMPSYM *s, const char **bytes, int64_t *len) {
    if (!s || s->kind != 'l' || s->type != 'c' || !s->value) return false;
    auto *x = static_cast<X_STRING *>(s->value);
    if (!x->data && x->curlen > 0) return false;
    *bytes = x->data ? x->data : "";
    *len = x->curlen;
    return true;
}

// --- callbacks of the score records -------------------------------------------

QKStatus allocBuffer(DMSCORE *, void *ctx[2], DMPDV *pdv, void **buf) {
    ScoreInst *si = scoreOf(ctx);
    // The buffer comes from the thread's own pool, zero-filled, and has 8 bytes when the record
    // gives no positive size.
    if (!si || !si->pool || !pdv) return QKDM_NOMEM;
    *buf = zalloc(si->pool, static_cast<size_t>(pdv->bufsize > 0 ? pdv->bufsize : 8));
    return *buf ? 0 : QKDM_NOMEM;
}

QKStatus freeBuffer(DMSCORE *, void *ctx[2], DMPDV *, void *buf) {
    ScoreInst *si = scoreOf(ctx);
    if (si && si->pool && buf) si->pool->free(si->pool, buf);
    return 0;
}

// Binds one model variable to the program variable of the same name. An existing one must agree in
// type; a missing one is created with the model's type. The symbol is kept in var->sym, where
// fillInput and processOutput pick it up for each row.
QKStatus generateSym(DMSCORE *, void *ctx[2], DMPDV *pdv, DMVAR *var, int32_t) {
    ScoreInst *si = scoreOf(ctx);
    if (!si) return QKDM_NO_SCORE_OBJ;
    if (!pdv || !pdv->sch) return 0;
    GCMP *g = si->shared->ctx;
    CMPSYM *s = cmpobj::lookup(g, var->name, var->namelen);
    if (s) {
        const bool ok = (var->type == DM_NUMERIC && s->type == 'n') || (var->type == DM_CHARACTER && s->type == 'c');
        // Only a plain variable can be a column: an array, a literal or an
        // object of that name holds no single value to read or write.
        if (!ok || s->kind != 'v') return QKDM_TYPE_MISMATCH;
    } else {
        if (var->type != DM_NUMERIC && var->type != DM_CHARACTER) return QKDM_UNKNOWN_TYPE;
        s = cmpsymd(var->name, var->namelen, 'v', var->type == DM_NUMERIC ? 'n' : 'c', g);
        if (!s) return QKDM_NOMEM;
        // A new character variable takes its length from the model, so a model value fits the
        // declared size.
        if (var->type == DM_CHARACTER) s->size = var->length;
    }
    var->sym = s;
    s->flag1 |= SYM_F1_PROC;
    // An output counts as defined by the program unless it already carries the DATA flag; an input
    // is marked as referenced.
    if (PDVIsOutput(pdv)) {
        if (!(s->flag1 & SYM_F1_DATA)) s->flag1 |= SYM_F1_DEF;
    } else {
        s->flag1 |= SYM_F1_REF;
        s->flag5 |= 0x02;
    }
    return 0;
}

// Copies program values into the model's input record before the evaluation. A variable without a
// symbol or an address is passed over and its column keeps its earlier bytes.
QKStatus fillInput(DMSCORE *, void *ctx[2], DMPDV *pdv) {
    ScoreInst *si = scoreOf(ctx);
    if (!si) return QKDM_NO_SCORE_OBJ;
    DMVARLIST *l = pdv && pdv->sch ? pdv->sch->vars : nullptr;
    if (!l) return 0;
    for (int32_t i = 0; i < l->count; i++) {
        const DMVAR *v = l->ptrs[i];
        if (!v->sym) continue;
        char *col = pdv->buf + v->offset;
        if (v->type == DM_NUMERIC) {
            if (const char *p = cmp_pdvaddr(v->sym, si->thread, si->nlag)) std::memcpy(col, p, 8);
        } else if (v->type == DM_CHARACTER) {
            auto *x = reinterpret_cast<X_STRING *>(cmp_pdvaddr(v->sym, si->thread, si->nlag));
            if (!x) continue;
            // Model columns have a fixed width: longer text is cut, shorter text padded with
            // blanks. For a column of 8, a value of length 3 copies 3 bytes and adds 5 blanks; a
            // value of length 12 copies 8 and adds none.
            const int64_t n = x->curlen < v->length ? x->curlen : v->length;
            if (n > 0 && x->data) std::memcpy(col, x->data, static_cast<size_t>(n));
            if (n < v->length) std::memset(col + (n > 0 ? n : 0), ' ', static_cast<size_t>(v->length - (n > 0 ? n : 0)));
        }
    }
    return 0;
}

QKStatus processOutput(DMSCORE *, void *ctx[2], DMPDV *pdv) {
    ScoreInst *si = scoreOf(ctx);
    if (!si) return QKDM_NO_SCORE_OBJ;
    DMVARLIST *l = pdv && pdv->sch ? pdv->sch->vars : nullptr;
    if (!l) return 0;
    // Unless PDVIsOutput gives 2, variables carrying the DATA flag are left out below, so the
    // model does not overwrite them.
    const bool own = PDVIsOutput(pdv) == 2;
    for (int32_t i = 0; i < l->count; i++) {
        const DMVAR *v = l->ptrs[i];
        if (!v->sym || (!own && (v->sym->flag1 & SYM_F1_DATA))) continue;
        const char *col = pdv->buf + v->offset;
        if (v->type == DM_NUMERIC) {
            if (char *p = cmp_pdvaddr(v->sym, si->thread, si->nlag)) std::memcpy(p, col, 8);
        } else if (v->type == DM_CHARACTER) {
            auto *x = reinterpret_cast<X_STRING *>(cmp_pdvaddr(v->sym, si->thread, si->nlag));
            if (!x || !x->data) continue;
            // Neither the declared maximum nor the allocated bytes may be exceeded. With maxlen 10
            // and alloclen 12, room is 10: a column of 6 sets curlen to 6 and blanks the other 4
            // bytes, a column of 20 is cut to 10.
            const int64_t room = x->maxlen < x->alloclen ? x->maxlen : x->alloclen;
            const int64_t n = v->length < room ? v->length : room;
            std::memcpy(x->data, col, static_cast<size_t>(n));
            x->curlen = n;
            if (room > n) std::memset(x->data + n, ' ', static_cast<size_t>(room - n));
        }
        // Reports the store for this thread and lag after the value is in place; character
        // variables without storage were skipped before this point.
        cmpobj::stored(v->sym, si->thread, si->nlag);
    }
    return 0;
}

// --- constructor and destructor -------------------------------------------------

int createScore(void *ctorctx, CMPOBJECT *inst, CMPOBJPARMS *) {
    auto *ctx = static_cast<GCMP *>(ctorctx);
    QKHandle *h = Exported_QKHandle;
    if (!ctx || !inst || !h || !h->createPool) return 1;
    QKPoolParams params{};
    QKPool *pool = h->createPool(h, &params, nullptr, U"ZUR:Score object");
    if (!pool) return 1;
    auto *si = static_cast<ScoreInst *>(zalloc(pool, sizeof(ScoreInst)));
    if (!si) {
        pool->destroy(pool);
        return 1;
    }
    si->pool = pool;
    si->threadnum = inst->thread;
    // Stays null on the other threads, so a failure there cannot release the factory that thread 0
    // still holds.
    DMFACTORY *made = nullptr;
    if (inst->thread == 0) {
        si->shared = static_cast<Shared *>(zalloc(pool, sizeof(Shared)));
        made = si->shared ? dmcmpCreate() : nullptr;
        if (!made) {
            pool->destroy(pool);
            return 1;
        }
        si->shared->factory = made;
        si->shared->ctx = ctx;
    } else {
        auto *first = static_cast<ScoreInst *>(cmpobj_getobjinst(ctx, inst, 0));
        si->shared = first ? first->shared : nullptr;
        if (!si->shared) {
            pool->destroy(pool);
            return 1;
        }
    }
    // These callbacks tie the score record to the program: buffers come from the pool, symbols are
    // bound by name, and values are copied in and out around the evaluation.
    DMCREATE c{};
    c.pool = pool;
    c.encoding = 0;
    c.alloc = allocBuffer;
    c.release = freeBuffer;
    c.symbol = generateSym;
    c.fill = fillInput;
    c.output = processOutput;
    QKStatus st = si->shared->factory->create(si->shared->factory, &si->score, &c, ctx->errjnl, nullptr, 0);
    if (st != 0) {
        say(ctx, QK_LVL_ERROR, st);
        if (made) dmcmpRelease(made);
        pool->destroy(pool);
        return 1;
    }
    si->score->gcmp = ctx;
    // Stored last, so the object never points to an instance whose pool was destroyed by a failure
    // above.
    inst->data = si;
    return 0;
}

void destroyScore(CMPOBJECT *inst) {
    auto *si = inst ? static_cast<ScoreInst *>(inst->data) : nullptr;
    if (!si) return;
    // Cleared first, so a second call finds nothing to do.
    inst->data = nullptr;
    // The order matters: the score record goes while its factory and pool still exist, then thread
    // 0 gives up the factory, and the pool goes last because it holds si itself and, on thread 0,
    // the Shared block.
    if (si->score) si->score->destroy(si->score);
    if (si->threadnum == 0 && si->shared) dmcmpRelease(si->shared->factory);
    si->pool->destroy(si->pool);
}

// --- methods ----------------------------------------------------------------------

int scoreInit(QKCMP_INST *inst) {
    GCMP *ctx = cmpinst_context(inst);
    CMPOBJECT *obj = nullptr;
    ScoreInst *first = firstInstance(inst, ctx, &obj);
    if (!ctx || !first) {
        say(ctx, QK_LVL_ERROR, QKDM_NO_SCORE_OBJ);
        return 1;
    }
    // A further SCORE call on the same object loads nothing and does not look at its arguments; a
    // note names the path in use and the object.
    if (first->setup.path) {
        int64_t wlen = 0;
        QKChar *wobj = wideName(first->pool, obj->name, obj->namelen, &wlen);
        if (!wobj) {
            say(ctx, QK_LVL_ERROR, QKDM_NOMEM);
            return 1;
        }
        say(ctx, QK_LVL_NOTE, QKDM_INITIALIZED, first->setup.pathlen, first->setup.path, wlen, wobj);
        first->pool->free(first->pool, wobj);
        return 0;
    }
    const int n = cmpinstargcount(inst);
    if (n != 1) {
        say(ctx, QK_LVL_ERROR, n == 2 ? QKDM_BAD_ARG1 : QKDM_NO_ARG1);
        return 1;
    }
    const char *bytes = nullptr;
    int64_t len = 0;
    if (!literalText(cmpinstgetarg(inst, 1), &bytes, &len) || len == 0) {
        say(ctx, QK_LVL_ERROR, QKDM_BAD_ARG1);
        return 1;
    }
    // Thread 0 must come first: it reads the model with setup, and the later threads deploy from
    // its score record.
    const int nthreads = ctx->nthreads;
    for (int t = 0; t < nthreads; t++) {
        auto *si = static_cast<ScoreInst *>(cmpobj_getobjinst(ctx, obj, t));
        if (!si) {
            say(ctx, QK_LVL_ERROR, QKDM_NOMEM);
            return 1;
        }
        int64_t wlen = 0;
        QKChar *path = wideName(si->pool, bytes, len, &wlen);
        if (!path) {
            say(ctx, QK_LVL_ERROR, QKDM_NOMEM);
            return 1;
        }
        si->setup = DMSETUP{};
        // The path is allocated from the instance's pool and not freed here, because setup keeps
        // pointing to it.
        si->setup.path = path;
        si->setup.pathlen = wlen;
        si->setup.ctx[0] = reinterpret_cast<void *>(static_cast<intptr_t>(t));
        si->setup.ctx[1] = si;
        QKStatus st = t == 0 ? si->score->setup(si->score, &si->setup, ctx->errjnl)
                             : si->score->deploy(si->score, first->score, &si->setup, ctx->errjnl);
        if (st != 0) {
            // A failure the set-up wrote itself is not written twice.
            if (!(si->score->flags & DMSCORE_REPORTED)) say(ctx, QK_LVL_ERROR, st);
            return 1;
        }
    }
    return 0;
}

// Run-time half of SCORE, once per row. The thread and lag must be stored before calculate, since
// the callbacks it triggers read them from the instance. A failure goes to the thread's own log,
// not the compile journal.
int scoreRun(QKCMP_INST *inst) {
    auto *o = inst ? static_cast<CMPOBJECT *>(inst->object) : nullptr;
    auto *si = o ? static_cast<ScoreInst *>(o->data) : nullptr;
    if (!si || !si->score) return 1;
    si->thread = inst->thread;
    si->nlag = inst->nlag;
    QKStatus st = si->score->calculate(si->score);
    if (st != 0) {
        if (inst->thread && inst->thread->jrnlog)
            qklStatusToJnl(reinterpret_cast<QKJournal *>(inst->thread->jrnlog), QK_LVL_ERROR, st);
        return 1;
    }
    return 0;
}

// A listing of pdv's variables under heading on journal j.
void listVariables(QKJournal *j, DMPDV *pdv, QKStatus heading) {
    static const QKChar kEmpty[] = U" ";
    qklMessageToJnl(j, QK_LVL_NOTE, kEmpty, 0);
    qklStatusToJnl(j, QK_LVL_NOTE, heading);
    qklMessageToJnl(j, QK_LVL_NOTE, kEmpty, 0);
    // Each text holds up to 63 characters plus the terminator set below. Entry 0 serves a variable
    // that is neither numeric nor character.
    QKChar texts[3][64];
    const QKStatus codes[3] = {QKDM_UNKNOWN_TYPE, QKDM_NUMERIC, QKDM_CHARACTER};
    for (int i = 0; i < 3; i++) {
        size_t written = 0;
        QKStatus st = qklStatusToBuf(j, codes[i], texts[i], 63, &written);
        if (st != 0) {
            qklStatusToJnl(j, QK_LVL_NOTE, st);
            return;
        }
        texts[i][written < 63 ? written : 63] = 0;
    }
    DMVARLIST *l = pdv->sch ? pdv->sch->vars : nullptr;
    static const QKChar kLine[] = U"   %.*s  %s";
    for (int32_t i = 0; l && i < l->count; i++) {
        const DMVAR *v = l->ptrs[i];
        const QKChar *t = v->type == DM_NUMERIC ? texts[1] : v->type == DM_CHARACTER ? texts[2] : texts[0];
        // The length passed excludes the format's terminating zero, and %.*s limits the name to
        // wnamelen characters.
        qklMessageToJnl(j, QK_LVL_NOTE, kLine, sizeof kLine / sizeof kLine[0] - 1,
                        static_cast<int64_t>(v->wnamelen), v->wname, t);
    }
}

// Lists the model's name and variables while compiling. It returns 0 on every path, even after an
// error message, so a description that cannot be made does not count as a failed set-up.
int describeInit(QKCMP_INST *inst) {
    GCMP *ctx = cmpinst_context(inst);
    ScoreInst *first = firstInstance(inst, ctx, nullptr);
    if (!ctx || !first || !ctx->errjnl) return 0;
    if (!first->score) {
        say(ctx, QK_LVL_NOTE, QKDM_NO_MODEL);
        return 0;
    }
    QKChar *name = nullptr;
    int64_t len = 0;
    if (QKStatus st = first->score->modelname(first->score, &name, &len)) {
        say(ctx, QK_LVL_ERROR, st);
        return 0;
    }
    // A model's description is a listing: it names no place of the program.
    QKJournal *list = cmpplace_inner(ctx);
    qklStatusToJnl(list, QK_LVL_NOTE, QKDM_DESCRIBE, name ? name : U"");
    // The input and output records are listed only where the set-up has them; a null record is
    // left out.
    if (first->setup.in) listVariables(list, first->setup.in, QKDM_SCORE_INPUT);
    if (first->setup.out) listVariables(list, first->setup.out, QKDM_SCORE_OUTPUT);
    return 0;
}

// Compile-time work of SETOPTION: takes a non-empty literal name and a numeric value, and passes
// both to the score record of each thread.
int setOptionInit(QKCMP_INST *inst) {
    GCMP *ctx = cmpinst_context(inst);
    CMPOBJECT *obj = nullptr;
    ScoreInst *first = firstInstance(inst, ctx, &obj);
    if (!ctx || !first) return 0;
    if (cmpinstargcount(inst) != 2) {
        say(ctx, QK_LVL_ERROR, QKDM_BAD_OPT_NARG);
        return 1;
    }
    if (!first->score) return 0;
    const char *bytes = nullptr;
    int64_t len = 0;
    if (!literalText(cmpinstgetarg(inst, 1), &bytes, &len) || len == 0) {
        say(ctx, QK_LVL_ERROR, QKDM_BAD_OPT_ARG1);
        return 1;
    }
    CMPSYM *v = cmpinstgetarg(inst, 2);
    double value = 0;
    if (!v || v->type != 'n' || (v->flag3 & SYM_F3_STRUCT) || !cmpobj::numberOf(v, nullptr, 0, value)) {
        if (!v || v->type != 'n' || (v->flag3 & SYM_F3_STRUCT)) {
            say(ctx, QK_LVL_ERROR, QKDM_BAD_OPT_ARG2);
            return 1;
        }
    }
    // Every thread's model takes the option, not only the first thread's:
    // the threads evaluate the same model.
    for (int t = 0; t < ctx->nthreads; t++) {
        auto *si = static_cast<ScoreInst *>(cmpobj_getobjinst(ctx, obj, t));
        if (!si || !si->score) continue;
        int64_t wlen = 0;
        QKChar *wname = wideName(si->pool, bytes, len, &wlen);
        if (!wname) {
            say(ctx, QK_LVL_ERROR, QKDM_NOMEM);
            return 1;
        }
        if (QKStatus st = si->score->setoption(si->score, wname, wlen, &value, ctx->errjnl)) {
            say(ctx, QK_LVL_ERROR, st);
            // The second message names the option that was refused, after the status that gives
            // the reason.
            say(ctx, QK_LVL_ERROR, TMDM_SETOPTION, wlen, wname);
            return 1;
        }
    }
    return 0;
}

// Run step for DESCRIBE and SETOPTION, whose work was done in their set-up routines; it lets the
// instruction succeed on every row.
int nothing(QKCMP_INST *) { return 0; }

}  // namespace

extern "C" {

int cmp_createScore(void *ctorctx, CMPOBJECT *inst, CMPOBJPARMS *parms) { return createScore(ctorctx, inst, parms); }
void cmp_destroyScore(CMPOBJECT *inst) { destroyScore(inst); }
int cmp_scoreInit(QKCMP_INST *inst) { return scoreInit(inst); }
int cmp_score(QKCMP_INST *inst) { return scoreRun(inst); }
int cmp_describeInit(QKCMP_INST *inst) { return describeInit(inst); }
int cmp_describe(QKCMP_INST *inst) { return nothing(inst); }
int cmp_setOptionInit(QKCMP_INST *inst) { return setOptionInit(inst); }
int cmp_setOption(QKCMP_INST *inst) { return nothing(inst); }

// Registers the type and then its three methods, each with a set-up routine for compile time and a
// run routine for execution. The type must exist first, as the methods attach to it. Returns 0, or
// 1 after a message.
int cmpinstall_score_object(GCMP *ctx) {
    CMPOBJTYPE *t = cmpobjtype_create(ctx, "veltro", cmp_createScore, cmp_destroyScore, ctx);
    if (!t) {
        say(ctx, QK_LVL_ERROR, QKDM_NO_SCORE_OBJ);
        return 1;
    }
    struct Method {
        const char *name;
        QKCMP_INSTSETUP setup;
        QKCMP_INSTRUN run;
    };
    const Method methods[] = {{"SCORE", cmp_scoreInit, cmp_score},
                              {"DESCRIBE", cmp_describeInit, cmp_describe},
                              {"SETOPTION", cmp_setOptionInit, cmp_setOption}};
    for (const Method &m : methods) {
        // A fresh zeroed record per method, so nothing carries over from the previous one.
        QKCMP_INSTREC rec{};
        rec.name = m.name;
        rec.setup = m.setup;
        rec.run = m.run;
        rec.result.ctype = QKCMP_CT_VOID;
        // The set-up routines check the arguments themselves.
        rec.flags[1] = QKCMP_IF1_VARARGS;
        if (qkcmpinstObj(t, &rec, ctx) != 0) {
            say(ctx, QK_LVL_ERROR, QKDM_NO_SCORE_OBJ);
            return 1;
        }
    }
    return 0;
}

}  // extern "C"
