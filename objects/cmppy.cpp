// The object type "python" (cmppy.h): records, constructor and destructor,
// the methods PUBLISH, INFILE, RTINFILE, CALL, APPEND and CLEAR, and the
// compile state's scoring service.
//
// Each worker thread owns its object record (its own pool "ZUR:Score
// object", source, module context and published revision) and its own
// user context of the service; the service itself is shared and runs one
// Python call at a time.  Outputs are stored in the result dictionary as
// the dictionary's own copies, so nothing a call allocates outlives it.
#include "objects/cmppy.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpobjcall.h"
#include "base/lockdown.h"
#include "base/qkwideutf8.h"
#include "objects/cmpdnary.h"
#include "objects/cmpobjval.h"
#include "runtime/cmpinst.h"

namespace {

using cmpobj::missing;
using cmpobj::msg;
using cmpobj::report;
using cmpobj::setNumber;
using cmpobj::textOf;

// Runs user-supplied Python functions on behalf of a compiled program. createPy gives each thread
// a record; INFILE, APPEND and RTINFILE add text to its source until publishPy hands it to the
// service and keeps a positive revision, after which those three ignore new text and callPy may
// run the published functions. CLEAR sets the revision back to 0, so that a new source can be
// collected. The service hangs on a KubState looked up by GCMP, which cmp_startKub makes and
// cmp_termKub ends.
const QKStatus kPyNoObj = msg(511), kNoArg = msg(514), kBadObjArg = msg(517), kBadCall = msg(518),
               kNoKub = msg(520), kNoKubCtx = msg(521), kNoKubModule = msg(522), kComp = msg(523),
               kNoPublish = msg(524), kNoDictionary = msg(525), kNoCall = msg(526), kNoFunc = msg(527),
               kNoFuncName = msg(528), kFuncArgNo = msg(529), kBadFuncArg = msg(530), kBadFuncArg2 = msg(531),
               kBadFuncArg3 = msg(532), kFuncErr = msg(534), kFuncType = msg(535), kBadData = msg(536),
               kPyExec = msg(537), kPyExecGen = msg(538), kPyCompile = msg(539);
// These are written as full codes, while the ones above are built by msg(n), which adds n - 1 to a
// base: msg(511) is 0x80FFC801 + 510 = 0x80FFC9FF.
constexpr QKStatus kNoMem = 0x91FFF001u, kBadInfileNarg1 = 0x91FFF02Du, kBadInfileNarg2 = 0x91FFF02Eu,
                   kBadInfileArg1 = 0x91FFF02Fu, kBadInfileArg2 = 0x91FFF030u, kBadSymbol = 0x91FFF031u,
                   kLockDown = 0x91FFF032u, kNoSubmit = 0x91FFF035u;
// The subtype of a DICTIONARY symbol. cmpobjparm.cpp tests for the same value, so the two must
// change together.
constexpr uint16_t kSubDict = 256;

// --- the compile state's service ------------------------------------------------

struct KubState {
    // Owned by this state: cmp_startKub loads it, cmp_termKub terminates and releases it.
    QKKubInterface *svc = nullptr;
    // Sized once in cmp_startKub and not resized afterwards. publishPy fills the element at its
    // threadnum without a lock, which holds only while no two threads use the same number.
    std::vector<QKKubUser *> users;  // one per worker thread, made on its first PUBLISH
};

// Guards the map alone. A KubState found through it is used after the lock is released, and
// records keep the pointer in kub, so cmp_termKub must not run while a thread may still PUBLISH or
// CALL.
std::mutex gStatesMu;
// An object of the library itself (not a block from the heap): it goes
// when the library is unloaded, which a block it pointed to would outlive.
std::unordered_map<GCMP *, KubState *> &states() {
    static std::unordered_map<GCMP *, KubState *> m;
    return m;
}

KubState *stateOf(GCMP *ctx) {
    std::lock_guard g(gStatesMu);
    auto it = states().find(ctx);
    return it == states().end() ? nullptr : it->second;
}

// The module record: one per object variable, shared by its threads.
struct PyModuleRec {
    GCMP *ctx;
    char *name;
    int64_t namelen;
};

// One thread's native data of a Python object.
struct PyRec {
    // Points into this record's own pool, so it ends together with the record.
    PyModuleRec *module;
    QKJournal *jnl;
    QKPool *pool;
    // Made by the first PUBLISH that gets so far and kept through CLEAR, so a later PUBLISH goes
    // to the same module.
    QKKubModule *handle;
    // 0 means not published: text may still be added and CALL does nothing. Only a positive number
    // from the service is stored here.
    int32_t revision;
    int32_t thread;
    // Read only while revision is not 0; CLEAR leaves the pointer in place and the next successful
    // PUBLISH replaces it.
    QKKubFuncList *funcs;
    // The status of a failed PUBLISH, 0 otherwise. While it is set publishPy returns it without
    // trying again; CLEAR resets it.
    int32_t pubstatus;
    int32_t pad_;
    // Null until text is added, then srclen bytes and a terminating zero, allocated from pool.
    char *source;
    int64_t srclen;
    // Borrowed from the map of states, not owned: destroyPy leaves it alone.
    KubState *kub;
    CMPSYM *results;  // the member "results", found on first use
    // The function of the last CALL whose name was a literal: the literal,
    // the revision and list it was found in, its signature and its name.
    CMPSYM *lastFname;
    // Compared with funcs as well as the revision, because lastSig points into this list and means
    // nothing for another one.
    const QKKubFuncList *lastFuncs;
    const QKKubSig *lastSig;
    int32_t lastRevision;
    // Room for 63 bytes and the terminator; callKub does not remember a longer name.
    char lastName[64];
};

// The zero fill matters to createPy: it sets only some fields and relies on revision, source,
// funcs and the last-call fields starting at 0 or null.
void *zalloc(QKPool *pool, size_t size) { return pool ? pool->alloc(pool, size, QK_ZEROFILL) : nullptr; }

template <class... A>
void say(QKJournal *jnl, QKStatus code, A... a) {
    // Unlike report, this does not raise the run's error count, so it suits constructors and
    // parse-time code, where no run is in progress.
    if (jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, code, a...);
}

// Null when the call has no object or the object's data is gone, as after destroyPy, so every
// method tests the result first.
PyRec *recOf(QKCMP_INST *inst) {
    auto *o = inst ? static_cast<CMPOBJECT *>(inst->object) : nullptr;
    return o ? static_cast<PyRec *>(o->data) : nullptr;
}

void setResult(QKCMP_INST *inst, double v) {
    // Slot 0 of the operation is the variable that takes the method's result. setNumber ignores a
    // null symbol, a literal and a character or object variable, so a call whose result is not
    // kept needs no test here.
    if (inst && inst->op) setNumber(inst->op->slot[0], inst->thread, inst->nlag, v);
}

// Appends bytes to a record's source, keeping it zero-terminated.
bool appendSource(PyRec *r, const char *text, int64_t len) {
    if (!r || len < 0) return false;
    // One byte more than the text for the terminator: with srclen 3 and len 4, 8 bytes are asked
    // for and the zero goes to index 7.
    const size_t want = static_cast<size_t>(r->srclen + len + 1);
    auto *p = static_cast<char *>(r->source ? r->pool->realloc(r->pool, r->source, want, 0)
                                            : r->pool->alloc(r->pool, want, 0));
    // The record has not been changed yet, so after a failure source and srclen still describe the
    // old text.
    if (!p) return false;
    if (len) std::memcpy(p + r->srclen, text, static_cast<size_t>(len));
    r->source = p;
    r->srclen += len;
    p[r->srclen] = 0;
    return true;
}

// A character value without trailing blanks.
std::string trimmed(const X_STRING *x) {
    if (!x || !x->data || x->curlen <= 0) return std::string();
    // "ab  " has curlen 4 and gives "ab"; a value of blanks only gives an empty string, which
    // callers treat as no value.
    int64_t n = x->curlen;
    while (n > 0 && x->data[n - 1] == ' ') n--;
    return std::string(x->data, static_cast<size_t>(n));
}

// False means that the symbol is no character literal. An empty literal still returns true with an
// empty text, so a caller that needs content must test for it, as infileInit does for the path.
// Trailing blanks are kept, unlike in trimmed.
bool literalText(CMPSYM *s, std::string &out) {
    if (!s || s->kind != 'l' || s->type != 'c') return false;
    auto *x = static_cast<X_STRING *>(s->value);
    out = x && x->data && x->curlen > 0 ? std::string(x->data, static_cast<size_t>(x->curlen)) : std::string();
    return true;
}

// A text received from the service written as the argument of a message.
// The journal puts an argument in as it stands (a '%' in it is never read
// as a directive), so the text is not doubled: doubling would show twice.
void prtMessages(QKJournal *jnl, QKStatus code, const char *text) {
    if (jnl && text) qklStatusToJnl(jnl, QK_LVL_ERROR, code, text);
}

// --- constructor and destructor -----------------------------------------------------

int createPy(void *ctorctx, CMPOBJECT *inst, CMPOBJPARMS *parms) {
    auto *ctx = static_cast<GCMP *>(ctorctx);
    QKHandle *h = Exported_QKHandle;
    if (!ctx || !inst || !h || !h->createPool) return 1;
    if (parms && parms->nargs > 1) {
        say(ctx->errjnl, kBadObjArg);
        return 1;
    }
    if (!cmpLockDownPython(ctx)) {
        if (ctx->errjnl) prtLockDownMsg(ctx->errjnl, kLockDown);
        return 1;
    }
    QKPoolParams params{};
    QKPool *pool = h->createPool(h, &params, nullptr, U"ZUR:Score object");
    if (!pool) return 1;
    // The record lives in its own pool, so destroying the pool is the whole clean-up on each
    // failure path below.
    auto *r = static_cast<PyRec *>(zalloc(pool, sizeof(PyRec)));
    if (!r) {
        pool->destroy(pool);
        return 1;
    }
    r->pool = pool;
    r->jnl = ctx->errjnl;
    r->thread = inst->thread;
    // Thread 0 starts the service and settles the module's name, and the other threads copy from
    // its record. Its instance must therefore be constructed before theirs.
    if (inst->thread == 0) {
        if (cmp_startKub(ctx) != 0) {
            pool->destroy(pool);
            return 1;
        }
        auto *m = static_cast<PyModuleRec *>(zalloc(pool, sizeof(PyModuleRec)));
        // Without an argument the module takes the name of the object variable.
        std::string name(inst->name, static_cast<size_t>(inst->namelen));
        if (parms && parms->nargs == 1) {
            std::string lit;
            if (!literalText(parms->args[0], lit)) {
                say(ctx->errjnl, kBadObjArg);
                pool->destroy(pool);
                return 1;
            }
            // One pair of matching quotes inside the literal is removed: 'mod' has 5 characters
            // and substr(1, 3) leaves mod. The size test keeps a lone quote from counting as both
            // ends.
            if (lit.size() >= 2 && (lit.front() == '\'' || lit.front() == '"') && lit.back() == lit.front())
                lit = lit.substr(1, lit.size() - 2);
            name = lit;
        }
        // An empty name has no copy and stays null, which is why the check below asks for a copy
        // only when the name has characters, and why publishPy substitutes "" for a null name.
        char *copy = m && !name.empty() ? static_cast<char *>(zalloc(pool, name.size() + 1)) : nullptr;
        if (!m || (!name.empty() && !copy)) {
            say(ctx->errjnl, kNoMem);
            pool->destroy(pool);
            return 1;
        }
        if (copy) std::memcpy(copy, name.data(), name.size());
        m->ctx = ctx;
        m->name = copy;
        m->namelen = static_cast<int64_t>(name.size());
        r->module = m;
    } else {
        // Every thread keeps its own copy of the module record: a DESTROY
        // on one thread never pulls the name from under another.
        auto *first = static_cast<PyRec *>(cmpobj_getobjinst(ctx, inst, 0));
        auto *m = first && first->module ? static_cast<PyModuleRec *>(zalloc(pool, sizeof(PyModuleRec))) : nullptr;
        char *copy = m && first->module->namelen
                         ? static_cast<char *>(zalloc(pool, static_cast<size_t>(first->module->namelen) + 1))
                         : nullptr;
        if (!m || (first->module->namelen && !copy)) {
            if (first) say(ctx->errjnl, kNoMem);
            pool->destroy(pool);
            return 1;
        }
        if (copy) std::memcpy(copy, first->module->name, static_cast<size_t>(first->module->namelen));
        *m = *first->module;
        // The structure copy above also took thread 0's name pointer, which belongs to thread 0's
        // pool; it must be replaced by this thread's copy.
        m->name = copy;
        r->module = m;
    }
    r->kub = stateOf(ctx);
    // Set last, so that a constructor that fails does not leave the instance pointing into a
    // destroyed pool.
    inst->data = r;
    return 0;
}

void destroyPy(CMPOBJECT *inst) {
    auto *r = inst ? static_cast<PyRec *>(inst->data) : nullptr;
    if (!r) return;
    // The record lies inside the pool it owns. The instance lets go of it first, and r must not be
    // touched after the destroy.
    inst->data = nullptr;
    r->pool->destroy(r->pool);
}

// --- methods ------------------------------------------------------------------------

int nothing(QKCMP_INST *) { return 0; }

// At run time there is nothing left to read: infileInit has already added the text while the
// program was parsed, so only the result is set.
int infileRun(QKCMP_INST *inst) {
    setResult(inst, 0);
    return 0;
}

// Republishes nothing once published; a failed PUBLISH keeps its status.
int publishPy(QKCMP_INST *inst) {
    PyRec *r = recOf(inst);
    if (!r || !r->kub || !r->kub->svc) return 1;
    if (r->revision) return 0;
    if (r->pubstatus) return static_cast<int>(r->pubstatus);
    // An empty source is not a failure and leaves pubstatus at 0, so a PUBLISH after a later
    // APPEND still goes through.
    if (!r->source || r->srclen == 0) return 0;
    CMPTHREAD *t = inst->thread;
    GCMP *ctx = cmpinst_context(inst);
    QKKubInterface *svc = r->kub->svc;
    QKJournal *jnl = cmpobj::runlog(t, ctx);
    QKStatus st = 0;
    const size_t th = static_cast<size_t>(inst->threadnum);
    // The user list has as many elements as the context had threads when the service started; a
    // thread number beyond that has no place in it.
    if (th >= r->kub->users.size()) return 1;
    if (!r->kub->users[th]) {
        r->kub->users[th] = svc->createUser(svc, jnl, "ZUR User Thread", 2048);
        if (!r->kub->users[th]) st = kNoKubCtx;
    }
    // User and module are made only when absent, so a PUBLISH after CLEAR reuses both.
    if (!st && !r->handle) {
        std::string name(r->module->name ? r->module->name : "", static_cast<size_t>(r->module->namelen));
        r->handle = svc->createModule(svc, jnl, r->kub->users[th], 2, name.c_str(), 0);
        if (!r->handle) st = kNoKubModule;
    }
    if (!st) {
        // Leading blanks and trailing line ends are not published.
        int64_t b = 0, e = r->srclen;
        while (b < e && r->source[b] == ' ') b++;
        while (e > b && (r->source[e - 1] == '\n' || r->source[e - 1] == '\r')) e--;
        // The end is cut by a temporary zero instead of a copy. Index e is at most srclen, where
        // the terminator sits, so the write stays inside the buffer. For two blanks, x=1 and two
        // line ends, srclen is 7, b is 2 and e is 5, and the service sees x=1.
        const char saved = r->source[e];
        r->source[e] = 0;
        std::string name(r->module->name ? r->module->name : "", static_cast<size_t>(r->module->namelen));
        const int32_t rev = svc->publish(svc, jnl, r->handle, r->source + b, name.c_str());
        // The overwritten byte goes back at once, so the source stays whole for later use.
        r->source[e] = saved;
        r->revision = rev > 0 ? rev : 0;
        char **texts = nullptr;
        int32_t count = 0;
        // Asked for whether or not the publish succeeded, since the messages explain a failure and
        // may also accompany a usable revision. kComp is reported only when there are texts to
        // follow it.
        st = svc->compileMessages(svc, jnl, r->handle, &texts, &count);
        if (st == 0 && count > 0) {
            report(t, ctx, QK_LVL_ERROR, kComp);
            for (int32_t i = 0; i < count; i++) prtMessages(jnl, kPyCompile, texts[i] ? texts[i] : "");
        }
        // Freed through the service that made them, also when the count is 0 or the call returned
        // a status.
        if (texts) svc->freeCompileMessages(svc, jnl, r->handle, texts, count);
        // A missing revision outranks what compileMessages returned: st becomes kNoPublish either
        // way.
        if (rev <= 0) {
            r->revision = 0;
            st = kNoPublish;
        } else if (!(r->funcs = svc->functionList(svc, jnl, r->handle))) {
            st = kNoDictionary;
        }
    }
    if (st) report(t, ctx, QK_LVL_ERROR, st);
    // The real status is kept for later calls, while this call returns just 1; a repeated PUBLISH
    // then returns the kept status with no second message.
    r->pubstatus = static_cast<int32_t>(st);
    setResult(inst, st ? 1 : 0);
    return st ? 1 : 0;
}

const QKKubSig *findSig(const QKKubFuncList *l, const std::string &name) {
    for (int32_t i = 0; l && i < l->count; i++) {
        const QKKubSig &s = l->sigs[i];
        // Comparing the length first makes the match exact and case-sensitive: "score" does not
        // match "score2". A null list skips the loop and gives null. The pointer returned lies
        // inside the list and is good only as long as the list.
        if (s.name && std::strlen(s.name) == name.size() && std::memcmp(s.name, name.data(), name.size()) == 0)
            return &s;
    }
    return nullptr;
}

// A structure member (or EXTERNC variable) whose C type is double itself,
// no pointer to one: its working value is the number C holds.  Members of
// other C types are refused as arguments.
bool doubleMember(const CMPSYM *s) {
    // A symbol without structure information yields false rather than an error, so setInput goes
    // on to its other tests.
    const auto *m = s->info ? static_cast<const CMPSTRUCTMEM *>(s->info->structlink) : nullptr;
    return m && m->ctype && m->ctype->code == 2 && !(m->ctype->mod[0] & 0x38);
}

// Sets input k from one argument operand: 0, or a status to end the call with.
QKStatus setInput(QKKubInterface *svc, QKKubArgs *a, int32_t k, CMPSYM *arg, CMPTHREAD *t, int lag,
                  const std::string &fname, QKJournal *jnl, CMPTHREAD *rt, GCMP *ctx) {
    // Every refusal made in this function is reported here and returned as kBadFuncArg or
    // kBadFuncArg2. Any other nonzero status comes from the service unreported, and callKub tells
    // the two apart by these codes.
    if (!arg) {
        report(rt, ctx, QK_LVL_ERROR, kBadFuncArg, fname.c_str());
        return kBadFuncArg;
    }
    if (arg->kind == 'a' || arg->kind == 'm') {
        // Kept per thread: no allocation per call (declared here, so that a
        // scalar argument does not touch them).
        thread_local std::vector<double> nums;
        thread_local std::vector<std::string> texts;
        thread_local std::vector<const char *> ptrs;
        // The vectors keep the last argument's values because they outlive the call, so they are
        // emptied before use; their capacity stays.
        nums.clear();
        texts.clear();
        if (arg->kind == 'a') {
            auto *arr = static_cast<CMPARRAY *>(arg->value);
            // An element without a symbol still takes its place, as an empty text or a missing
            // value, so that the positions seen by the function match the array's.
            for (uint64_t i = 0; arr && arr->symlist && i < arr->n; i++) {
                CMPSYM *e = arr->symlist[i];
                if (arg->type == 'c') {
                    texts.push_back(e ? trimmed(textOf(e, t, lag)) : std::string());
                } else {
                    double d = missing();
                    if (e) cmpobj::numberOf(e, t, lag, d);
                    nums.push_back(d);
                }
            }
        } else {
            // A character matrix is refused by the same path as a matrix without storage: both
            // leave nothing to read from.
            CMPMAT *m = arg->type == 'c' ? nullptr : cmp_pdvmtrx(arg, t, lag);
            if (!m || !m->a) {
                report(rt, ctx, QK_LVL_ERROR, kBadFuncArg2, std::string(arg->name, arg->namelen).c_str(),
                       fname.c_str());
                return kBadFuncArg2;
            }
            // The matrix goes over as one flat run of its m->n stored values; its shape is not
            // passed on.
            nums.assign(m->a, m->a + m->n);
        }
        if (arg->type == 'c') {
            // Pointers are taken only after texts is complete. Growing the vector moves its
            // strings, and a pointer taken earlier could be left dangling.
            ptrs.clear();
            for (auto &s : texts) ptrs.push_back(s.c_str());
            return svc->setTexts(svc, a, k, ptrs.data(), static_cast<int64_t>(ptrs.size()));
        }
        return svc->setNumbers(svc, a, k, nums.data(), static_cast<int64_t>(nums.size()));
    }
    if (arg->type == 'n' && (!(arg->flag3 & SYM_F3_STRUCT) || doubleMember(arg))) {
        // numberOf leaves d alone when the variable has no address on this thread, so the function
        // then receives a missing value.
        double d = missing();
        cmpobj::numberOf(arg, t, lag, d);
        return svc->setNumber(svc, a, k, d);
    }
    if (arg->type == 'c') return svc->setText(svc, a, k, trimmed(textOf(arg, t, lag)).c_str());
    report(rt, ctx, QK_LVL_ERROR, kBadFuncArg2, std::string(arg->name, arg->namelen).c_str(), fname.c_str());
    return kBadFuncArg2;
}

// Stores output index idx of a call into the result dictionary: 0, or a
// status (the call's status) after reporting.
QKStatus storeOutput(QKKubInterface *svc, QKKubArgs *a, int32_t idx, const char *pname, CMPSYM *dict,
                     long thread, const std::string &fname, CMPTHREAD *t, GCMP *ctx) {
    uint8_t miss = 0;
    int32_t code = 0;
    QKStatus st = svc->outputMissing(svc, a, idx, &miss);
    if (!st && !miss) st = svc->outputType(svc, a, idx, &code);
    if (st) {
        report(t, ctx, QK_LVL_ERROR, st);
        report(t, ctx, QK_LVL_ERROR, kBadData, fname.c_str());
        return kBadData;
    }
    // A missing output has no type to ask for. Treating it as a double sends it down the scalar
    // branch, where it is stored as a missing number whatever the function meant to return.
    if (miss) code = QKKUB_T_DOUBLE;
    CMPDRAW v{};
    switch (code) {
    case QKKUB_T_TEXT: {
        const char *text = " ";
        int64_t len = 1;
        if (!miss) st = svc->getText(svc, a, idx, &text, &len);
        v.typecode = 2;
        v.text = text;
        v.textlen = len;
        break;
    }
    case QKKUB_T_TEXTS: {
        const char *const *texts = nullptr;
        const int64_t *lens = nullptr;
        int64_t n = 0;
        st = svc->getTexts(svc, a, idx, &texts, &lens, &n);
        v.typecode = 2;
        v.isarray = 1;
        v.count = n;
        v.texts = texts;
        v.lens = lens;
        break;
    }
    case QKKUB_T_DOUBLES: {
        // Outlives this case block on purpose of use: v.nums points into it until cmpdnary_putraw
        // has run further down. The values are copied because the NaN replacement must not write
        // into the service's own array.
        thread_local std::vector<double> conv;
        const double *vals = nullptr;
        int64_t n = 0;
        st = svc->getDoubles(svc, a, idx, &vals, &n);
        if (!st) {
            conv.assign(vals, vals + n);
            for (double &d : conv)
                if (std::isnan(d)) d = missing();
        }
        v.typecode = 1;
        v.isarray = 1;
        v.count = n;
        v.nums = conv.data();
        break;
    }
    case QKKUB_T_INT64:
    case QKKUB_T_DATETIME:
    case QKKUB_T_DATE:
    case QKKUB_T_DOUBLE:
    case QKKUB_T_BYTE: {
        int64_t iv = 0;
        double dv = missing();
        uint8_t bv = 0;
        // For a missing output no getter is called and st stays 0, so the store below still
        // happens.
        if (!miss) {
            if (code == QKKUB_T_DOUBLE) st = svc->getDouble(svc, a, idx, &dv);
            else if (code == QKKUB_T_BYTE) st = svc->getByte(svc, a, idx, &bv), iv = bv;
            else st = svc->getInt64(svc, a, idx, &iv);
        }
        v.typecode = 1;
        // cmppy_scalar also turns a NaN into the missing value, so a scalar and an element of an
        // array of doubles end up alike.
        if (miss) v.num = missing();
        else cmppy_scalar(code, iv, dv, &v.num);
        break;
    }
    case QKKUB_T_OTHER:
        // This type alone gives kFuncType, which callKub remembers while it goes on with the
        // remaining outputs.
        report(t, ctx, QK_LVL_ERROR, kFuncType, static_cast<int>(code), fname.c_str());
        return kFuncType;
    default: return 0;  // a type this build does not store is skipped
    }
    if (st) {
        report(t, ctx, QK_LVL_ERROR, st);
        report(t, ctx, QK_LVL_ERROR, kBadData, fname.c_str());
        return kBadData;
    }
    // The dictionary key is the output's name, so a later CALL with the same output name addresses
    // the same entry.
    if (cmpdnary_putraw(dict, thread, pname, static_cast<int64_t>(std::strlen(pname)), &v) != 0) {
        report(t, ctx, QK_LVL_ERROR, kNoMem);
        return kNoMem;
    }
    return 0;
}

// One CALL: the function's inputs from the operands, its outputs into the
// result dictionary.  The argument list is freed on every exit.
QKStatus callKub(PyRec *r, QKCMP_INST *inst) {
    CMPTHREAD *t = inst->thread;
    GCMP *ctx = cmpinst_context(inst);
    QKKubInterface *svc = r->kub->svc;
    const int n = cmpinstargcount(inst);
    const int lag = inst->nlag;
    if (n < 1) {
        report(t, ctx, QK_LVL_ERROR, kNoFuncName);
        return kNoFuncName;
    }
    // Two forms are accepted. When the first argument is character it names the function and
    // outputs go to the object's own "results"; when it is a DICTIONARY that one takes the outputs
    // and the function name is argument 2. The variable at holds the position of the name.
    CMPSYM *first = cmpinstgetarg(inst, 1);
    CMPSYM *dict = nullptr;
    int at = 1;
    if (first && first->type == 'c') {
        if (!r->results) {
            auto *o = static_cast<CMPOBJECT *>(inst->object);
            // The 7 is the length of "results". The symbol found is kept in the record, so the
            // lookup is not repeated once it has succeeded.
            CMPSTRDESC mv{0, 7, const_cast<char *>("results")};
            r->results = o ? cmpobj_getmvar(ctx, o, &mv) : nullptr;
        }
        dict = r->results;
    } else if (first && first->type == 'o' && first->subtype == kSubDict) {
        dict = first;
        at = 2;
    }
    if (!dict) {
        report(t, ctx, QK_LVL_ERROR, kBadCall);
        return kBadCall;
    }
    CMPSYM *fsym = at <= n ? cmpinstgetarg(inst, at) : nullptr;
    if (!fsym) {
        report(t, ctx, QK_LVL_ERROR, kNoFuncName);
        return kNoFuncName;
    }
    if (fsym->type != 'c' || fsym->kind == 'a' || fsym->kind == 'm') {
        report(t, ctx, QK_LVL_ERROR, kBadFuncArg3);
        return kBadFuncArg3;
    }
    // A literal name found in this revision's list before: its name and
    // signature as they were, without reading and looking them up again.
    const bool known = fsym->kind == 'l' && fsym == r->lastFname && r->lastRevision == r->revision &&
                       r->lastFuncs == r->funcs && r->lastSig;
    const std::string fname = known ? std::string(r->lastName) : trimmed(textOf(fsym, t, lag));
    QKKubArgs *args = nullptr;
    QKStatus st = svc->createArgs(svc, r->handle, r->revision, fname.c_str(), &args, 0);
    if (st == QKKUB_E_NOFUNC) {
        report(t, ctx, QK_LVL_ERROR, kNoFunc, fname.c_str());
        return kNoFunc;
    }
    if (st || !args) {
        report(t, ctx, QK_LVL_ERROR, kNoCall, fname.c_str());
        return kNoCall;
    }
    struct Free {
        QKKubInterface *svc;
        QKKubArgs *a;
        ~Free() { svc->freeArgs(svc, a); }
    } release{svc, args};
    const QKKubSig *sig = known ? r->lastSig : findSig(r->funcs, fname);
    if (!sig) {
        report(t, ctx, QK_LVL_ERROR, kNoFunc, fname.c_str());
        return kNoFunc;
    }
    // Only a name that was found is remembered, and only if it fits with its terminator: 63 bytes
    // pass, 64 do not.
    if (!known && fsym->kind == 'l' && fname.size() < sizeof r->lastName) {
        std::memcpy(r->lastName, fname.c_str(), fname.size() + 1);
        r->lastFname = fsym;
        r->lastFuncs = r->funcs;
        r->lastRevision = r->revision;
        r->lastSig = sig;
    }
    // Everything after the name is an input. CALL('f', a, b) has n = 3 and at = 1, and CALL(d,
    // 'f', a, b) has n = 4 and at = 2, so both give 2 to compare with nin.
    if (n - at != sig->nin) {
        report(t, ctx, QK_LVL_ERROR, kFuncArgNo, fname.c_str(), static_cast<int>(sig->nin));
        return kFuncArgNo;
    }
    QKJournal *jnl = cmpobj::runlog(t, ctx);
    for (int32_t k = 0; k < sig->nin; k++) {
        // The first input follows the name directly: for k = 0 it is argument 2 in the short form
        // and argument 3 when a dictionary leads.
        st = setInput(svc, args, k, cmpinstgetarg(inst, at + 1 + k), t, lag, fname, jnl, t, ctx);
        // setInput has reported these two already; reporting again would double the message and
        // the error count.
        if (st == kBadFuncArg || st == kBadFuncArg2) return st;
        if (st) {
            report(t, ctx, QK_LVL_ERROR, st);
            report(t, ctx, QK_LVL_ERROR, kBadFuncArg2, sig->parms[k].name ? sig->parms[k].name : "",
                   fname.c_str());
            return st;
        }
    }
    st = svc->execute(svc, args);
    if (st) {
        // A failed call is explained from the inside out: the service's status, then Python's own
        // texts or a general message when they cannot be had, then the name of the function.
        report(t, ctx, QK_LVL_ERROR, st);
        char **texts = nullptr;
        int32_t count = 0;
        if (svc->execMessages(svc, args, &texts, &count) != 0) {
            report(t, ctx, QK_LVL_ERROR, kPyExecGen);
        } else {
            for (int32_t i = 0; i < count; i++) prtMessages(jnl, kPyExec, texts[i] ? texts[i] : "");
            svc->freeExecMessages(svc, args, texts, count);
        }
        report(t, ctx, QK_LVL_ERROR, kFuncErr, fname.c_str());
        return kFuncErr;
    }
    QKStatus result = 0;
    for (int32_t k = 0; k < sig->nout; k++) {
        // Inputs and outputs share one numbering, inputs first: with nin = 2 the first output is
        // index 2, both in parms and for the service.
        const QKKubParm &p = sig->parms[sig->nin + k];
        const QKStatus s = storeOutput(svc, args, sig->nin + k, p.name ? p.name : "", dict, inst->threadnum, fname,
                                       t, ctx);
        // Lack of memory or unreadable data ends the call, and outputs stored before it stay in
        // the dictionary. An unsupported type only marks the result, so the other outputs are
        // still stored.
        if (s == kNoMem || s == kBadData) return s;
        if (s) result = s;
    }
    return result;
}

int callPy(QKCMP_INST *inst) {
    PyRec *r = recOf(inst);
    // Before a successful PUBLISH, and after CLEAR, there is nothing to run: the call returns 0
    // without a message and without touching the result variable.
    if (!r || !r->revision || !r->handle || !r->funcs || !r->kub || !r->kub->svc) return 0;
    QKStatus st;
    // The strings and vectors used by callKub can throw. The exception is turned into a status
    // here, before it reaches the C entry point, and unwinding has freed the argument list by
    // then.
    try {
        st = callKub(r, inst);
    } catch (const std::bad_alloc &) {
        report(inst->thread, cmpinst_context(inst), QK_LVL_ERROR, kNoMem);
        st = kNoMem;
    }
    setResult(inst, st ? 1 : 0);
    return st ? 1 : 0;
}

int appendPy(QKCMP_INST *inst) {
    PyRec *r = recOf(inst);
    if (!r) return 1;
    // The published text is fixed, so more text is passed over as a success until CLEAR resets the
    // revision.
    if (r->revision) {
        setResult(inst, 0);
        return 0;
    }
    CMPTHREAD *t = inst->thread;
    GCMP *ctx = cmpinst_context(inst);
    if (!cmpLockDownEmbed(ctx)) {
        report(t, ctx, QK_LVL_ERROR, kNoSubmit);
        setResult(inst, 1);
        return 1;
    }
    CMPSYM *arg = cmpinstargcount(inst) == 1 ? cmpinstgetarg(inst, 1) : nullptr;
    if (!arg || arg->type != 'c' || arg->kind == 'a' || arg->kind == 'm') {
        report(t, ctx, QK_LVL_ERROR, kNoArg);
        setResult(inst, 1);
        return 1;
    }
    // The value is added with its trailing blanks, not trimmed, and a variable without data adds
    // an empty line.
    const X_STRING *x = textOf(arg, t, inst->nlag);
    const int64_t len = x && x->data && x->curlen > 0 ? x->curlen : 0;
    bool ok = appendSource(r, len ? x->data : "", len);
    if (!ok) report(t, ctx, QK_LVL_ERROR, kNoMem);
    // Each APPEND is one source line; without this the next piece would continue on the same line.
    if (!appendSource(r, "\n", 1)) {
        if (ok) report(t, ctx, QK_LVL_ERROR, kNoMem);
        setResult(inst, 1);
        return 1;
    }
    setResult(inst, ok ? 0 : 1);
    return 0;
}

// INFILE at parse time: the file is read once and its text goes to every
// thread's object.
int infileInit(QKCMP_INST *inst) {
    GCMP *ctx = cmpinst_context(inst);
    if (!ctx) return 1;
    QKJournal *jnl = ctx->errjnl;
    const int n = cmpinstargcount(inst);
    if (n < 1) {
        say(jnl, kBadInfileNarg1);
        return 1;
    }
    if (n > 2) {
        say(jnl, kBadInfileNarg2);
        return 1;
    }
    std::string path, second;
    // Only literals will do here: at parse time a variable has no value yet.
    if (n == 2 && !literalText(cmpinstgetarg(inst, 2), second)) {
        say(jnl, kBadInfileArg2);
        return 1;
    }
    if (!literalText(cmpinstgetarg(inst, 1), path) || path.empty()) {
        say(jnl, kBadInfileArg1);
        return 1;
    }
    // At parse time the object is reached through the operation's call record, and from its symbol
    // the instances of all threads, not only of the current one.
    const CMPOBJCALL *call = cmpobjcall(inst->op);
    CMPSYM *obj = call ? call->obj : nullptr;
    CMPOBJECT *o0 = obj ? cmpobj_getobjptr(ctx, obj, 0) : nullptr;
    auto *r0 = o0 ? static_cast<PyRec *>(o0->data) : nullptr;
    if (!r0) {
        say(jnl, kBadSymbol);
        return 1;
    }
    const std::u32string wide = qk_utf8_to_wide(path.data(), path.size());
    int64_t len = 0;
    // The text is allocated from thread 0's pool and must go back to that same pool once each
    // thread has its copy.
    char *text = cmp_readInfile(ctx, jnl, reinterpret_cast<const QKChar *>(wide.data()),
                                static_cast<int64_t>(wide.size()), r0->pool, &len);
    if (!text) {
        if (ctx->cs && ctx->cs->status) *ctx->cs->status = 1;
        return 1;
    }
    int rc = 0;
    const int nth = ctx->nthreads > 0 ? ctx->nthreads : 1;
    // A thread that fails does not end the loop: the others still get the text, and rc carries the
    // failure out. A record that is published already is left as it is.
    for (int t = 0; t < nth; t++) {
        CMPOBJECT *o = cmpobj_getobjptr(ctx, obj, t);
        auto *r = o ? static_cast<PyRec *>(o->data) : nullptr;
        if (!r) {
            say(jnl, kBadSymbol);
            rc = 1;
        } else if (!r->revision && !appendSource(r, text, len)) {
            say(jnl, kNoMem);
            rc = 1;
        }
    }
    r0->pool->free(r0->pool, text);
    return rc;
}

// Reads the file when the statement runs and adds it to the running thread's source alone, whereas
// INFILE serves every thread at once. The path may therefore come from a variable.
int rtinfilePy(QKCMP_INST *inst) {
    PyRec *r = recOf(inst);
    if (!r) return 1;
    if (r->revision) {
        setResult(inst, 0);
        return 0;
    }
    CMPTHREAD *t = inst->thread;
    GCMP *ctx = cmpinst_context(inst);
    const int n = cmpinstargcount(inst);
    auto fail = [&](QKStatus code) {
        // Code 0 stands for a failure whose message is not written here; the result is still set
        // to 1.
        if (code) report(t, ctx, QK_LVL_ERROR, code);
        setResult(inst, 1);
        return 1;
    };
    if (n < 1) return fail(kBadInfileNarg1);
    if (n > 2) return fail(kBadInfileNarg2);
    CMPSYM *p = cmpinstgetarg(inst, 1);
    if (n == 2) {
        CMPSYM *s = cmpinstgetarg(inst, 2);
        if (!s || s->type != 'c' || s->kind == 'a' || s->kind == 'm') return fail(kBadInfileArg2);
    }
    if (!p || p->type != 'c' || p->kind == 'a' || p->kind == 'm') return fail(kNoArg);
    // Trimmed because a character variable may carry trailing blanks that are no part of the
    // file's name.
    const std::string path = trimmed(textOf(p, t, inst->nlag));
    if (path.empty()) return fail(kNoArg);
    const std::u32string wide = qk_utf8_to_wide(path.data(), path.size());
    int64_t len = 0;
    QKJournal *jnl = cmpobj::runlog(t, ctx);
    char *text = cmp_readInfile(ctx, jnl, reinterpret_cast<const QKChar *>(wide.data()),
                                static_cast<int64_t>(wide.size()), r->pool, &len);
    if (!text) {
        // No message goes through report on this path, so the run's error count has to be raised
        // by hand for the run to end as failed.
        if (t && t->m) cmprt_exec(t)->nerrors++;
        return fail(0);
    }
    const bool ok = appendSource(r, text, len);
    // appendSource has copied the bytes, so the read buffer is freed whether or not it succeeded.
    r->pool->free(r->pool, text);
    if (!ok) return fail(kNoMem);
    setResult(inst, 0);
    return 0;
}

int clearPy(QKCMP_INST *inst) {
    PyRec *r = recOf(inst);
    if (!r) return 0;
    // Clearing both fields is what lets text be added and PUBLISH try again, after a success as
    // well as after a failure. The service's module handle is kept.
    r->revision = 0;
    r->pubstatus = 0;
    if (r->source) r->pool->free(r->pool, r->source);
    r->source = nullptr;
    r->srclen = 0;
    auto *o = static_cast<CMPOBJECT *>(inst->object);
    CMPSTRDESC mv{0, 7, const_cast<char *>("results")};
    // Only this thread's slot of the dictionary is emptied; the results of other threads stay.
    if (CMPSYM *d = o ? cmpobj_getmvar(cmpinst_context(inst), o, &mv) : nullptr) cmpdnaryclear(d, inst->threadnum);
    return 0;
}

}  // namespace

extern "C" {

QKStatus cmp_startKub(GCMP *ctx) {
    if (!ctx) return kNoKub;
    // Makes the start repeatable: each further Python object of the same context finds the running
    // service and returns here.
    if (KubState *s = stateOf(ctx); s && s->svc) return 0;
    QKHandle *h = Exported_QKHandle;
    auto *svc = h && h->loadExtension
                    ? static_cast<QKKubInterface *>(h->loadExtension(h, U"qkkubsf", 7, ctx->errjnl))
                    : nullptr;
    if (!svc) {
        say(ctx->errjnl, kNoKub);
        return kNoKub;
    }
    QKKubStart start{};
    start.jnl = ctx->errjnl;
    // At least one thread is assumed; the same number sizes the user list below, so the service
    // and the list agree.
    start.nthreads = ctx->nthreads > 0 ? ctx->nthreads : 1;
    start.twenty = 20;
    if (svc->initialise(svc, ctx->errjnl, &start) != 0) {
        say(ctx->errjnl, kNoKub);
        // A service that did not initialise is released without terminate; the later failure
        // paths, past a successful start, need both.
        if (svc->hdr.release) svc->hdr.release(svc);
        return kNoKub;
    }
    auto *s = new (std::nothrow) KubState;
    if (!s) {
        svc->terminate(svc, ctx->errjnl);
        if (svc->hdr.release) svc->hdr.release(svc);
        return kNoMem;
    }
    s->svc = svc;
    try {
        s->users.assign(static_cast<size_t>(start.nthreads), nullptr);
        std::lock_guard g(gStatesMu);
        // Entering the state in the map is the last step that can fail. Until then no one else can
        // see it, so the handler may delete it and shut the service down.
        states()[ctx] = s;
    } catch (const std::bad_alloc &) {
        delete s;
        svc->terminate(svc, ctx->errjnl);
        if (svc->hdr.release) svc->hdr.release(svc);
        return kNoMem;
    }
    return 0;
}

QKStatus cmp_termKub(GCMP *ctx) {
    KubState *s = nullptr;
    {
        std::lock_guard g(gStatesMu);
        auto it = states().find(ctx);
        // A context that has no service, or whose service has ended already, counts as done, so a
        // second call does no harm.
        if (it == states().end()) return 0;
        s = it->second;
        // Taken out of the map under the lock and shut down after it, so the service's own ending
        // does not hold up lookups for other contexts.
        states().erase(it);
    }
    if (s->svc) {
        s->svc->terminate(s->svc, ctx ? ctx->errjnl : nullptr);
        if (s->svc->hdr.release) s->svc->hdr.release(s->svc);
    }
    delete s;
    return 0;
}

// Returns 1 when *num was written and 0 for a code it does not handle, leaving *num as it was.
// Codes 10 and 14 drop the last three digits, so 1500 gives 1. Code 12 then divides by 86400 too:
// 172800000 becomes 172800 and then 2.
int cmppy_scalar(int32_t code, int64_t iv, double dv, double *num) {
    switch (code) {
    case 2:
    case 4:
    case 8: *num = static_cast<double>(iv); return 1;
    case 6: *num = std::isnan(dv) ? missing() : dv; return 1;
    case 10:
    case 14: *num = static_cast<double>(iv / 1000); return 1;
    case 12: *num = static_cast<double>((iv / 1000) / 86400); return 1;
    default: return 0;
    }
}

// Each case is one above the scalar code with the same arithmetic. Three of them reserve a value
// for missing: the lowest 32-bit integer, the lowest 64-bit integer, and 255, so with code 9 an iv
// of 254 stays 254 and 255 becomes missing. An unlisted code is converted as it stands.
double cmppy_element(int32_t code, int64_t iv) {
    switch (code) {
    case 3: return iv == INT32_MIN ? missing() : static_cast<double>(iv);
    case 5: return iv == INT64_MIN ? missing() : static_cast<double>(iv);
    case 9: return iv == 255 ? missing() : static_cast<double>(iv);
    case 11:
    case 15: return static_cast<double>(iv / 1000);
    case 13: return static_cast<double>((iv / 1000) / 86400);
    default: return static_cast<double>(iv);
    }
}

const char *cmpobj_typename(GCMP *ctx, CMPSYM *sym) {
    // Thread 0's instance is asked, since the type is the same for every thread; without an
    // instance or type the answer is null.
    CMPOBJECT *o = sym ? cmpobj_getobjptr(ctx, sym, 0) : nullptr;
    return o && o->type ? o->type->name : nullptr;
}

QKStatus cmp_storeSubmitPy(GCMP *ctx, CMPSYM *sym, int thread, const char *text, int64_t len) {
    CMPOBJECT *o = sym ? cmpobj_getobjptr(ctx, sym, thread) : nullptr;
    auto *r = o ? static_cast<PyRec *>(o->data) : nullptr;
    // A missing record gives the same status as a failed allocation, so the caller cannot tell the
    // two apart.
    if (!r) return kNoMem;
    return appendSource(r, text, len) ? 0 : kNoMem;
}

int cmp_createPy(void *ctorctx, CMPOBJECT *inst, CMPOBJPARMS *parms) { return createPy(ctorctx, inst, parms); }
void cmp_destroyPy(CMPOBJECT *inst) { destroyPy(inst); }
// The setup entries that do nothing leave argument checks to the run entries, where variables have
// values. INFILE is the one method with work to do at setup.
int cmp_publishInitPy(QKCMP_INST *inst) { return nothing(inst); }
int cmp_publishPy(QKCMP_INST *inst) { return publishPy(inst); }
int cmp_infileInitPy(QKCMP_INST *inst) { return infileInit(inst); }
int cmp_infilePy(QKCMP_INST *inst) { return infileRun(inst); }
int cmp_rtinfileInitPy(QKCMP_INST *inst) { return nothing(inst); }
int cmp_rtinfilePy(QKCMP_INST *inst) { return rtinfilePy(inst); }
int cmp_callInitPy(QKCMP_INST *inst) { return nothing(inst); }
int cmp_callPy(QKCMP_INST *inst) { return callPy(inst); }
int cmp_appendInitPy(QKCMP_INST *inst) { return nothing(inst); }
int cmp_appendPy(QKCMP_INST *inst) { return appendPy(inst); }
int cmp_clearInitPy(QKCMP_INST *inst) { return nothing(inst); }
int cmp_clearPy(QKCMP_INST *inst) { return clearPy(inst); }

int cmpinstall_py_object(GCMP *ctx) {
    // The context is passed on as the constructor's own argument, which is how createPy gets its
    // GCMP.
    CMPOBJTYPE *t = cmpobjtype_create(ctx, "python", cmp_createPy, cmp_destroyPy, ctx);
    if (!t) {
        say(ctx ? ctx->errjnl : nullptr, kPyNoObj);
        return 1;
    }
    CMPSTRDESC name{0, 7, const_cast<char *>("results")};
    CMPOBJMEMTYPE desc{};
    // Gives each object the dictionary that callKub and clearPy look up by this name; the spelling
    // must match theirs.
    desc.ctype = CMPOBJ_MT_DNARY;
    const int64_t size = 8;
    if (cmpobjtype_addmemvars(t, &name, &desc, &size, 1, ctx) != 0) {
        say(ctx->errjnl, kPyNoObj);
        return 1;
    }
    struct Method {
        const char *name;
        QKCMP_INSTSETUP setup;
        QKCMP_INSTRUN run;
        bool result;
    };
    const Method methods[] = {{"PUBLISH", cmp_publishInitPy, cmp_publishPy, true},
                              {"INFILE", cmp_infileInitPy, cmp_infilePy, true},
                              {"RTINFILE", cmp_rtinfileInitPy, cmp_rtinfilePy, true},
                              {"CALL", cmp_callInitPy, cmp_callPy, true},
                              {"APPEND", cmp_appendInitPy, cmp_appendPy, true},
                              {"CLEAR", cmp_clearInitPy, cmp_clearPy, false}};
    for (const Method &m : methods) {
        QKCMP_INSTREC rec{};
        rec.name = m.name;
        rec.setup = m.setup;
        rec.run = m.run;
        // The flag must agree with the run function: CLEAR is declared without a result, and
        // clearPy accordingly never calls setResult.
        if (m.result) {
            rec.result.ctype = QKCMP_CT_DOUBLE;
            rec.result.flags = QKCMP_IA_RESULT;
        } else {
            rec.result.ctype = QKCMP_CT_VOID;
        }
        // Argument counts are left open here, so each method that depends on them checks its own.
        rec.flags[1] = QKCMP_IF1_VARARGS;
        if (qkcmpinstObj(t, &rec, ctx) != 0) {
            say(ctx->errjnl, kPyNoObj);
            return 1;
        }
    }
    return 0;
}

int cmppy(GCMP *ctx) {
    if (!ctx || !ctx->cs) return 1;
    // A compile state that has failed already (a compiled library that
    // could not be read) runs nothing: there is nothing to install for.
    if (ctx->cs->status && *ctx->cs->status) return 0;
    CMPSTRDESC name{0, 6, const_cast<char *>("python")};
    // An existing type means that this context has been served already; creating it again is
    // avoided.
    if (cmpobjtype_find(ctx, &name)) return 0;
    return cmpinstall_py_object(ctx);
}

}  // extern "C"
