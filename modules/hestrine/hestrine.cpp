// libhestrine.so: the WHERE-expression extension.  Each evaluator instance
// wraps record-filter expressions into a small program,
//
//     __hestrine_eval__ = 0;
//     if (EXPR) then do; __hestrine_eval__ = 1; return; end;
//
// has its own QKCMP compiler of "quelix" compile it with the referenced
// variables laid over the caller's record (a user PDV of numbers at their
// record offsets, one of string descriptors pointing into the record), and
// runs it once per record.
//
// The expression text is pasted between "if (" and ") then do;", so text
// that closes the parenthesis could add statements of its own (and write
// into the caller's record).  After the parse the statement list must be
// exactly the wrapper's statements, each IF holding one expression;
// anything else is refused as a parse error (-5).  Before that the text
// itself must balance its parentheses, close its strings and comments and
// hold no ";" (wholeExpression): "x = 4) or (1" is one IF too.
//
// Messages name places in the caller's own text: the expressions are
// numbered as the lines of one text, the first line 1 (each expression
// starts on a line of its own).  Each is pushed as one source chunk,
// "__hestrine_eval__ = 0; if (", a line feed, the text, and the rest of
// the wrapper right after it, so the text's words lie at their own line and
// column, and an expression cut short is reported just past its end as
// "the end of the expression" (hestrineends.h), not at or as a ")" of the
// wrapper.  The IF statement itself is placed where its text
// begins, so a run-time error names that place.  Each worker thread has
// its own user-PDV addresses and string descriptors, so evaluations on
// different threads of one instance do not race.  Offsets and lengths from
// the resolver are checked (-2).
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <new>
#include <strings.h>
#include <string>
#include <vector>

#include "base/cmpnode.h"
#include "codegen/cmpgen.h"
#include "codegen/cmppdv.h"
#include "front/cmprun.h"
#include "front/qkcmpobj.h"
#include "front/qkrunface.h"
#include "front/quelix.h"
#include "hestrineends.h"
#include "qkhestrine.h"
#include "runtime/cmpexi.h"

namespace {

QKHandle *g_handle = nullptr;

constexpr char kResult[] = "__hestrine_eval__";
constexpr int64_t kResultLen = sizeof kResult - 1;
constexpr const char *kWrapper[] = {"__hestrine_eval__ = 0;", "if (", nullptr,
                                    ") then do; __hestrine_eval__ = 1; return; end;"};
// The number the compiler gives the first chunk pushed with qkcmp_push;
// each later chunk gets the next one, and a chunk's line feeds count lines
// on from its number.
constexpr int64_t kFirstChunk = -2;
// Statement kinds of the wrapper: assignment, IF, DO, assignment, RETURN, END.
constexpr int kWrapperKinds[] = {1, 2, 3, 1, 8, 10};
constexpr int kNoHook = 102;


struct Binding {
    QKHestrineLocation loc;
    CMPSYM *sym;
};

// A worker thread's own addresses: the program's numeric variables are
// bound once to the thread's copy of the record's numeric fields (the
// fields are copied in before each run, so no run rebinds), its character
// variables to the thread's string descriptors (pointed at the record's
// text before each run).
// After that first run each evaluation is one prepared call of the
// library's run entries (qkrunface.h), which does once what qkcmp_run
// checks and sets up at every run.
struct ThreadSlot {
    void *addrs[2] = {nullptr, nullptr};
    std::vector<X_STRING> strings;
    std::vector<double> numbers;      // the numeric fields at their record offsets
    bool bound = false;
    CMPTHREAD *thread = nullptr;
    const double *result = nullptr;   // the result variable of this thread
    CMPRUNREQ req{};                  // the request of the prepared call
    QKRUNCALL *call = nullptr;        // null: each run through qkcmp_run
    char *numblock = nullptr;         // numbers.data(), strings.data(), as the copy uses them
    X_STRING *strblock = nullptr;
};

struct State {
    QKPool *pool = nullptr;
    QKJournal *jnl = nullptr;
    // In front of jnl for the compiler's messages (null without a journal).
    std::unique_ptr<whereexpr::EndsJournal> ends;
    QUELIXIFACE *quelix = nullptr;
    QKCMP *cmp = nullptr;
    int32_t error = 0;
    CMPSYM *result = nullptr;
    std::vector<Binding> bindings;   // newest first, as found
    struct CharField {
        int32_t offset, length;
    };
    std::vector<CharField> charfields;
    std::vector<int32_t> numoffsets;  // of the numeric fields, in bytes (multiples of 8)
    // The two lists as the per-record copy reads them (set when prepared).
    const int32_t *numoff = nullptr;
    const CharField *chars = nullptr;
    int32_t nnum = 0, nchar = 0;
    int64_t numsize = 0;              // the extent of the bound fields
    std::vector<ThreadSlot> threads;
    int32_t nthreads = 0;            // threads.size(), for the per-record test
    int32_t nexprs = 0;              // expressions pushed
    int64_t nextchunk = kFirstChunk;  // the number of the next chunk pushed
    int64_t nextline = 1;             // the line the next expression starts on
    std::vector<int64_t> starts;      // where each expression's text begins (line * 256 + column)
    void *resolverctx = nullptr;
    QKHestrineResolver resolver = nullptr;
    const QKRUNFACE *runs = nullptr;  // the library's run entries, when it has prepared calls
};

// The run entries of the module that serves "quelix", found through the
// address of one of its interface words; null when it has no prepared
// calls (each run then goes through qkcmp_run).
const QKRUNFACE *runEntries(const QUELIXIFACE *quelix) {
    Dl_info info{};
    if (!quelix || !dladdr(reinterpret_cast<void *>(quelix->initializeQKCmp), &info) || !info.dli_fname) return nullptr;
    void *dl = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    auto entries = dl ? reinterpret_cast<const QKRUNFACE *(*)()>(dlsym(dl, "quelix_run_entries")) : nullptr;
    // The module stays loaded: the instance holds its interface.
    if (dl) dlclose(dl);
    const QKRUNFACE *face = entries ? entries() : nullptr;
    return face && face->size >= static_cast<int32_t>(sizeof(QKRUNFACE)) && face->prepareCall ? face : nullptr;
}

template <class F>
F word(QKCMP *obj, int w) {
    return reinterpret_cast<F>(obj->api[w - QKCMP_W_API]);
}

State *stateOf(QKHestrineInstance *in) { return in ? static_cast<State *>(in->state) : nullptr; }

// A level-1 line on the journal through the kernel's formatter.
void trace(QKJournal *j, const char32_t *fmt, ...) {
    if (!j) return;
    std::u32string f(fmt);
    va_list ap;
    va_start(ap, fmt);
    j->messageToJnl(j, 1, reinterpret_cast<const QKChar *>(f.data()), f.size(), ap);
    va_end(ap);
}

int32_t fail(State *s, int32_t code) {
    if (s->error == 0) s->error = code;
    return s->error;
}

// True when text can stand alone between the wrapper's parentheses: its
// own parentheses balance, no ")" closes the wrapper's, no ";" ends the
// statement, and every quoted string and comment is closed.  The parse
// after it checks that what remains is one expression; without this check
// "x = 4) or (1" was one IF of another expression, true for every record.
bool wholeExpression(const char *text, int32_t len) {
    int64_t depth = 0;
    for (int32_t i = 0; i < len; i++) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            // A doubled quote inside stands for one.
            int32_t j = i + 1;
            for (;; j++) {
                if (j >= len) return false;
                if (text[j] == c) {
                    if (j + 1 < len && text[j + 1] == c) {
                        j++;
                        continue;
                    }
                    break;
                }
            }
            i = j;
        } else if (c == '/' && i + 1 < len && text[i + 1] == '*') {
            int32_t j = i + 2;
            while (j + 1 < len && !(text[j] == '*' && text[j + 1] == '/')) j++;
            if (j + 1 >= len) return false;
            i = j + 1;
        } else if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (depth == 0) return false;
            depth--;
        } else if (c == ';') {
            return false;
        }
    }
    return depth == 0;
}

// The place of the first word of text that starts on line `line`: its
// line and column (counted in characters, as the compiler counts them;
// the column is one byte of the place, so it stops at 255).
int64_t textStart(const char *text, int32_t len, int64_t line) {
    int64_t column = 1;
    for (int32_t i = 0; i < len; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            line++;
            column = 1;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            column++;
        } else {
            break;
        }
    }
    return line * 256 + (column < 255 ? column : 255);
}

int32_t push(QKHestrineInstance *in, const char *text, int32_t len, int32_t trace_) {
    State *s = stateOf(in);
    if (!s || !text || len <= 0) return 0;
    if (!wholeExpression(text, len)) return fail(s, QKHESTRINE_E_PARSE);
    auto pushfn = word<int (*)(QKCMP *, const char *, int)>(s->cmp, QKCMPW_qkcmp_push);
    const bool tr = trace_ != 0 && s->jnl;
    if (tr) {
        trace(s->jnl, U"---Hestrine code follows---");
        for (const char *line : kWrapper) {
            if (line) trace(s->jnl, U"%hs", line);
            else trace(s->jnl, U"%.*hS", static_cast<int64_t>(len), text);
        }
        trace(s->jnl, U"---Hestrine code finished---");
    }
    try {
        // Empty chunks bring the numbering to the line before the text's.
        for (; s->nextchunk < s->nextline - 1; s->nextchunk++) pushfn(s->cmp, "", 0);
        std::string chunk = std::string(kWrapper[0]) + " " + kWrapper[1] + "\n";
        chunk.append(text, static_cast<size_t>(len)).append(kWrapper[3]).push_back('\n');
        s->starts.push_back(textStart(text, len, s->nextline));
        if (s->ends) s->ends->addExpression(text, len, s->nextline);
        pushfn(s->cmp, chunk.data(), static_cast<int>(chunk.size() < INT32_MAX ? chunk.size() : INT32_MAX));
        s->nextchunk++;
        s->nextline += 1 + std::count(text, text + len, '\n');
    } catch (const std::bad_alloc &) {
        return fail(s, QKHESTRINE_E_NOMEM);
    }
    s->nexprs++;
    return 0;
}

// True when the parsed program is exactly the wrapper's statements, once
// per expression pushed.
bool onlyWrappers(State *s) {
    GCMP *ctx = s->cmp->gcmp;
    CMPSTMT *st = ctx && ctx->cs && ctx->cs->sthead ? ctx->cs->sthead[0] : nullptr;
    int n = 0;
    for (; st; st = st->next) {
        if (st->kind == kNoHook) continue;
        const int k = n % 6;
        if (st->kind != kWrapperKinds[k]) return false;
        // Both assignments set the result variable (their one operation's
        // result) and nothing else.
        if (st->kind == 1 && (!s->result || st->firstop != st->lastop || !st->lastop || st->lastop->slot[0] != s->result))
            return false;
        if (k == 1 && static_cast<size_t>(n / 6) < s->starts.size()) st->srcpos = s->starts[static_cast<size_t>(n / 6)];
        n++;
    }
    return n == 6 * s->nexprs;
}

int32_t addexpr(QKHestrineInstance *in, const char *text, int32_t len, int32_t tr) { return push(in, text, len, tr); }

int32_t setexpr(QKHestrineInstance *in, const char *text, int32_t len, int32_t tr) {
    State *s = stateOf(in);
    if (!s) return QKHESTRINE_E_PARSE;
    if (push(in, text, len, tr) != 0) return s->error;
    if (word<int (*)(QKCMP *)>(s->cmp, QKCMPW_qkcmp_pars)(s->cmp) != 0) return fail(s, QKHESTRINE_E_PARSE);
    s->result = word<CMPSYM *(*)(QKCMP *, const char *, int64_t, int)>(s->cmp, QKCMPW_qkcmp_symfind)(s->cmp, kResult,
                                                                                                    kResultLen, 0);
    if (s->nexprs > 0 && !onlyWrappers(s)) {
        s->result = nullptr;
        return fail(s, QKHESTRINE_E_PARSE);
    }
    return 0;
}

// A location the program can use: numbers 8 bytes at a multiple of 8,
// text of 1 byte or more, inside a record of at most 2 GiB.
bool sound(const QKHestrineLocation &l) {
    if (l.offset < 0 || l.length <= 0 || static_cast<int64_t>(l.offset) + l.length > INT32_MAX) return false;
    if (l.type == 1) return l.length == 8 && l.offset % 8 == 0;
    return l.type == 2;
}

int32_t prepare(QKHestrineInstance *in) {
    State *s = stateOf(in);
    if (!s) return QKHESTRINE_E_NOMEM;
    QKCMP *c = s->cmp;
    const int n = word<int (*)(QKCMP *)>(c, QKCMPW_qkcmp_getnumthreads)(c);
    if (s->error) return s->error;
    try {
        auto next = word<CMPSYM *(*)(QKCMP *, CMPSYM *)>(c, QKCMPW_qkcmp_symnext);
        int32_t nchar = 0;
        // The numeric block ends with the binding of the greatest offset
        // (the first found of equal ones).
        bool haslast = false;
        int32_t lastoffset = 0;
        int64_t size = 0;
        for (CMPSYM *sym = next(c, nullptr); sym; sym = next(c, sym)) {
            if ((sym->flag6 & SYM_F6_SYSTEM) || sym == s->result || !(sym->flag1 & 0x40)) continue;
            if (sym->kind != 'v' || (sym->type != 'n' && sym->type != 'c')) continue;
            QKHestrineLocation loc{};
            if (!s->resolver ||
                s->resolver(s->resolverctx, sym->name, static_cast<int16_t>(sym->namelen), &loc) != 0 || !sound(loc) ||
                (loc.type == 1) != (sym->type == 'n'))
                return fail(s, QKHESTRINE_E_VARIABLE);
            s->bindings.insert(s->bindings.begin(), Binding{loc, sym});
            if (loc.type == 2) nchar++;
            if (!haslast || loc.offset > lastoffset) {
                haslast = true;
                lastoffset = loc.offset;
                size = static_cast<int64_t>(loc.offset) + loc.length;
            }
        }
        const int64_t nnum = static_cast<int64_t>(s->bindings.size()) - nchar;
        // The words are called by the library's own declarations: a call
        // through a pointer of another function type is undefined.
        auto def = word<decltype(&qkcmp_updvdef)>(c, QKCMPW_qkcmp_updvdef);
        CMPUPDVREQ nreq{"HestrineVars", 12, size, nnum, nullptr, 0, 0};
        CMPUPDVREQ creq{"HestrineVarStrings", 18, static_cast<int64_t>(sizeof(X_STRING)) * nchar, nchar, nullptr, 0, 0};
        auto *npdv = static_cast<CMPPDVDEF *>(def(c, &nreq));
        auto *cpdv = static_cast<CMPPDVDEF *>(def(c, &creq));
        if (!npdv || !cpdv) return fail(s, QKHESTRINE_E_NOMEM);
        auto nvar = word<decltype(&qkcmp_updvnvar)>(c, QKCMPW_qkcmp_updvnvar);
        auto cvar = word<decltype(&qkcmp_updvcvar)>(c, QKCMPW_qkcmp_updvcvar);
        int32_t i = 0;
        for (const Binding &b : s->bindings) {
            if (b.loc.type == 1) {
                if (nvar(c, npdv, b.sym->name, b.loc.offset) != 0) return fail(s, QKHESTRINE_E_NOMEM);
                s->numoffsets.push_back(b.loc.offset);
            } else {
                if (cvar(c, cpdv, b.sym->name, b.loc.length, static_cast<int64_t>(sizeof(X_STRING)) * i, 0) != 0)
                    return fail(s, QKHESTRINE_E_NOMEM);
                s->charfields.push_back(State::CharField{b.loc.offset, b.loc.length});
                i++;
            }
        }
        s->numsize = size;
        s->numoff = s->numoffsets.data();
        s->nnum = static_cast<int32_t>(s->numoffsets.size());
        s->chars = s->charfields.data();
        s->nchar = static_cast<int32_t>(s->charfields.size());
        s->threads.assign(static_cast<size_t>(n > 0 ? n : 1), ThreadSlot{});
        s->nthreads = static_cast<int32_t>(s->threads.size());
        for (ThreadSlot &t : s->threads) {
            t.strings.assign(static_cast<size_t>(nchar), X_STRING{});
            t.numbers.assign(static_cast<size_t>(size / 8 + 1), 0.0);
            t.numblock = reinterpret_cast<char *>(t.numbers.data());
            t.strblock = t.strings.data();
        }
    } catch (const std::bad_alloc &) {
        return fail(s, QKHESTRINE_E_NOMEM);
    }
    if (word<int (*)(QKCMP *, void *)>(c, QKCMPW_qkcmp_pdv)(c, nullptr) != 0) return fail(s, QKHESTRINE_E_PDV);
    // The wrapper's statements are checked code only: a fast block would
    // wrap each constant assignment in a status-flag read (stmxcsr) that
    // costs more than the assignment it guards, on every record.
    CMPGENOPTS opts{};
    opts.flags = 4;
    if (in->compileswitch) {
        opts.opt49 = 1;
        opts.flags |= 1;
    }
    if (word<int (*)(QKCMP *, CMPGENOPTS *)>(c, QKCMPW_qkcmp_gen)(c, &opts) != 0) return fail(s, QKHESTRINE_E_GEN);
    auto exi = word<void (*)(QKCMP *, int, CMPEXIARGS *)>(c, QKCMPW_qkcmp_exi);
    for (int t = 0; t < n; t++) {
        CMPEXIARGS args{};
        exi(c, t, &args);
    }
    return 0;
}

// The record's fields into the thread's own block and string descriptors:
// an 8-byte copy per numeric field, the text's address (and its fixed
// length) per character field.  A record has a few fields: the loops stay
// plain loops (vectorised, each would first test its arrays for overlap,
// and that test alone cost more than the copies, on every record).
[[gnu::always_inline, gnu::optimize("no-tree-vectorize")]] inline void takeRecord(const State *s, ThreadSlot &slot,
                                                                                   const char *rec) {
    char *const __restrict numbers = slot.numblock;
    const int32_t *const __restrict numoff = s->numoff;
    for (int32_t k = 0, n = s->nnum; k < n; k++) {
        const size_t off = static_cast<uint32_t>(numoff[k]);
        std::memcpy(numbers + off, rec + off, 8);
    }
    X_STRING *const __restrict strings = slot.strblock;
    const State::CharField *const __restrict chars = s->chars;
    for (int32_t i = 0, n = s->nchar; i < n; i++) {
        strings[i].maxlen = strings[i].curlen = chars[i].length;
        strings[i].data = const_cast<char *>(rec) + chars[i].offset;
    }
}

// 1 when the result variable holds a value other than 0 and missing.
[[gnu::always_inline]] inline int32_t holds(const double *v) {
    if (!v) return 0;
    uint64_t bits;
    std::memcpy(&bits, v, sizeof bits);
    if ((bits >> 48) == 0xFFFF) return 0;
    return *v == 0.0 ? 0 : 1;
}

// A record on a thread without its prepared call yet: the checks, and the
// thread's first run, which binds its addresses and prepares the call.
[[gnu::noinline, gnu::optimize("no-tree-vectorize")]] int32_t evalFirst(State *s, ThreadSlot &slot, const void *record, int32_t thread) {
    QKCMP *c = s->cmp;
    if (s->error) return 0;
    if (!s->result) return 1;
    if (!record) return 0;
    takeRecord(s, slot, static_cast<const char *>(record));
    // Run-time messages go to the instance's journal, in order with what
    // its caller writes there (null: the thread's own log journal).
    CMPRUNREQ req{};
    req.entry = 0;
    req.thread = thread;
    req.logjnl = s->jnl;
    if (!slot.bound) {
        // The first run of the thread binds its addresses; they stay.
        slot.thread = word<CMPTHREAD *(*)(QKCMP *, int)>(c, QKCMPW_qkcmp_getthread)(c, thread);
        if (!slot.thread) return 0;
        slot.addrs[0] = slot.numbers.data();
        slot.addrs[1] = slot.strings.empty() ? nullptr : slot.strings.data();
        req.uaddrs = slot.addrs;
    }
    word<int (*)(QKCMP *, CMPRUNREQ *)>(c, QKCMPW_qkcmp_run)(c, &req);
    if (!slot.bound) {
        slot.bound = true;
        slot.result = static_cast<const double *>(
            word<void *(*)(QKCMP *, CMPSYM *, CMPTHREAD *, int)>(c, QKCMPW_qkcmp_symgetn)(c, s->result, slot.thread, 0));
        // The later runs of the thread: one prepared request.
        slot.req.entry = 0;
        slot.req.thread = thread;
        slot.req.logjnl = req.logjnl;
        if (s->runs && slot.result) slot.call = s->runs->prepareCall(c, &slot.req);
    }
    return holds(slot.result);
}

[[gnu::optimize("no-tree-vectorize")]] int32_t eval(QKHestrineInstance *in, const void *record, int32_t thread) {
    State *s = stateOf(in);
    if (!s || static_cast<uint32_t>(thread) >= static_cast<uint32_t>(s->nthreads)) return 0;
    ThreadSlot &slot = s->threads.data()[thread];
    // A thread's runs after its first: one prepared call (made only for a
    // program that compiled, with its result variable).
    if (__builtin_expect(!slot.call || !record, 0)) return evalFirst(s, slot, record, thread);
    takeRecord(s, slot, static_cast<const char *>(record));
    s->runs->runCall(slot.call);
    return holds(slot.result);
}

void destroyInstance(void *, QKHestrineInstance *in) {
    State *s = stateOf(in);
    if (!s) return;
    for (ThreadSlot &t : s->threads)
        if (t.call) s->runs->releaseCall(t.call);
    if (s->cmp && s->quelix) s->quelix->terminateQKCmp(s->quelix, s->cmp);
    if (s->quelix) s->quelix->hdr.release(s->quelix);
    QKPool *pool = s->pool;
    delete s;
    if (pool) pool->destroy(pool);
}

QKHestrineInstance *createInstanceCei(void *, QKJournal *jnl, int32_t nthreads, QKHestrineResolver resolver, void *ctx,
                                      int32_t cei) {
    if (!g_handle) return nullptr;
    static const char32_t kPool[] = U"HestrineInst Pool";
    QKPool *pool = g_handle->createPool(g_handle, nullptr, nullptr, reinterpret_cast<const QKChar *>(kPool));
    if (!pool) return nullptr;
    auto *in = static_cast<QKHestrineInstance *>(pool->alloc(pool, sizeof(QKHestrineInstance), 0));
    State *s = in ? new (std::nothrow) State : nullptr;
    if (!s) {
        pool->destroy(pool);
        return nullptr;
    }
    std::memset(static_cast<void *>(in), 0, sizeof *in);
    in->addexpr = addexpr;
    in->setexpr = setexpr;
    in->prepare = prepare;
    in->eval = eval;
    in->state = s;
    s->pool = pool;
    s->jnl = jnl;
    s->quelix = static_cast<QUELIXIFACE *>(g_handle->loadExtension(g_handle, reinterpret_cast<const QKChar *>(U"quelix"), 6, nullptr));
    if (!s->quelix || !s->quelix->initializeQKCmp) {
        destroyInstance(nullptr, in);
        return nullptr;
    }
    if (jnl) {
        s->ends.reset(new (std::nothrow) whereexpr::EndsJournal(jnl));
        if (!s->ends) {
            destroyInstance(nullptr, in);
            return nullptr;
        }
    }
    QKCMPINIT init{};
    init.errjnl = s->ends ? s->ends->pub() : nullptr;
    init.nthreads = nthreads;
    init.cei = cei;
    s->cmp = s->quelix->initializeQKCmp(s->quelix, &init);
    if (!s->cmp) {
        destroyInstance(nullptr, in);
        return nullptr;
    }
    in->cmp = s->cmp;
    s->runs = runEntries(s->quelix);
    s->resolver = resolver;
    s->resolverctx = ctx;
    return in;
}

QKHestrineInstance *createInstance(void *ext, QKJournal *jnl, int32_t nthreads, QKHestrineResolver resolver, void *ctx) {
    return createInstanceCei(ext, jnl, nthreads, resolver, ctx, 0);
}

// The built-in test: two character variables of 32 and 16 bytes.
int32_t testResolver(void *, const char *name, int16_t len, QKHestrineLocation *loc) {
    if (len != 4) return -1;
    if (strncasecmp(name, "name", 4) == 0) *loc = QKHestrineLocation{0, 32, 2, 0, {}};
    else if (strncasecmp(name, "city", 4) == 0) *loc = QKHestrineLocation{32, 16, 2, 0, {}};
    else return -1;
    return 0;
}

int32_t selfTest(void *ext, QKJournal *jnl) {
    QKHestrineInstance *in = createInstance(ext, jnl, 1, testResolver, nullptr);
    if (!in) return QKHESTRINE_E_NOMEM;
    auto define = word<CMPSYM *(*)(QKCMP *, const char *, int64_t, int, int)>(static_cast<QKCMP *>(in->cmp),
                                                                              QKCMPW_qkcmp_symdefine);
    define(static_cast<QKCMP *>(in->cmp), "name", 4, 'c', 'v');
    define(static_cast<QKCMP *>(in->cmp), "city", 4, 'c', 'v');
    static const char kExpr[] = "name in ('Ada', 'Bo', 'Cyd') or city in ('Oakvale', 'Elmford')";
    int32_t rc = in->setexpr(in, kExpr, sizeof kExpr - 1, 1);
    if (rc == 0) rc = in->prepare(in);
    if (rc == 0) {
        char rec[48];
        std::memset(rec, ' ', sizeof rec);
        std::memcpy(rec, "Ada", 3);
        std::memcpy(rec + 32, "Oakvale", 7);
        in->eval(in, rec, 0);
        std::memset(rec + 32, ' ', 16);
        std::memcpy(rec + 32, "Pinecrest", 9);
        in->eval(in, rec, 0);
    }
    destroyInstance(ext, in);
    return rc;
}

QKStatus reqVersion(void *, int64_t *a, int64_t *b, int64_t *c) {
    if (a) *a = 7;
    if (b) *b = 1;
    if (c) *c = 1;
    return 0;
}

QKStatus version(void *, int64_t *a, int64_t *b, int64_t *c) {
    if (a) *a = 1;
    if (b) *b = 0;
    if (c) *c = 0;
    return 0;
}

QKStatus destroyExt(void *rec) {
    auto *x = static_cast<QKHestrineInterface *>(rec);
    if (x && x->hdr.priv) static_cast<QKPool *>(x->hdr.priv)->destroy(static_cast<QKPool *>(x->hdr.priv));
    return 0;
}

}  // namespace

extern "C" {

// The entries the kernel's loader calls, held to its types.
QKExtVer qkextver;
QKExtEnt qkextent;
QKExtNamedEntry hestrine;

__attribute__((visibility("default"))) QKStatus qkextver(QKHandle *h, int64_t *major, int64_t *minor) {
    g_handle = h;
    if (major) *major = 7;
    if (minor) *minor = 1;
    return 0;
}

__attribute__((visibility("default"))) QKStatus qkextent(QKHandle *h) {
    g_handle = h;
    return 0;
}

// The named entry: the loader hands in the session journal, which the
// interface record keeps as its value.
__attribute__((visibility("default"))) void *hestrine(void *, QKJournal *value) {
    if (!g_handle) return nullptr;
    static const char32_t kPool[] = U"QKHESTRINEEXT Pool";
    QKPool *pool = g_handle->createPool(g_handle, nullptr, nullptr, reinterpret_cast<const QKChar *>(kPool));
    if (!pool) return nullptr;
    auto *x = static_cast<QKHestrineInterface *>(pool->alloc(pool, sizeof(QKHestrineInterface), 0));
    if (!x) {
        pool->destroy(pool);
        return nullptr;
    }
    std::memset(static_cast<void *>(x), 0, sizeof *x);
    x->hdr.tag = QK_EXT_TAG;
    x->hdr.reqVersion = reqVersion;
    x->hdr.version = version;
    x->hdr.destroy = destroyExt;
    x->hdr.priv = pool;
    x->value = value;
    x->createInstance = createInstance;
    x->destroyInstance = destroyInstance;
    x->selfTest = selfTest;
    x->createInstanceCei = createInstanceCei;
    return x;
}

// The 208-byte version record: build information.
__attribute__((visibility("default"))) int qkvercn1(void *buffer) {
    if (!buffer) return 1;
    std::memset(buffer, 0, 208);
    static const char kText[] = "hestrine 1.0.0 WHERE-expression evaluator";
    std::memcpy(buffer, kText, sizeof kText);
    return 0;
}

}  // extern "C"
