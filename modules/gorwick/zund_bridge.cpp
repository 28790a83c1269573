// The analytic-server branch of the ZUND procedure (zund_bridge.h).
//
// Statuses are the library's (message group 25) and go to the compiler
// context's journal: errors at level 4, the note that functions must also
// be stored locally at level 3.  Function source comes from the compiler
// module's source iterator (slot 279); a step whose functions are to be
// hidden (ENCRYPT, HIDE) never sends source: the branch refuses it.
#include "modules/gorwick/zund_bridge.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "modules/common/mcn.h"
#include "qkproc.h"
#include "runtime/cmpfunc.h"

namespace {

constexpr QKStatus kExportNoMem = 0x80FFC9E7u;  // QKCMP_EXPORT_NOMEM
constexpr QKStatus kMustSaveLocally = 0x80FFC9EBu;  // QKCMP_ZUND_LCL
constexpr QKStatus kBadData = 0x80FFC9ECu;      // QKCMP_ZUND_DATA
constexpr QKStatus kBadOut = 0x80FFC9EDu;       // QKCMP_ZUND_OUT
constexpr QKStatus kBadStatements = 0x80FFC9EEu;  // QKCMP_ZUND_STMT
constexpr QKStatus kBadLib = 0x80FFC9EFu;       // QKCMP_ZUND_LIB
constexpr QKStatus kActionFailed = 0x80FFC9F0u; // QKCMP_ZUND_ACTION
constexpr QKStatus kNoInterface = 0x80008026u;  // no interface of that name is registered
// Returned by zund_bindbridge not only when the pool has no block to give, but also when the
// module has no entry point or does not register the new block as a usable interface.
constexpr intptr_t kNoMemory = 1016;
constexpr int kResultTable = 7;
constexpr int kNoBridge = 9001;
constexpr char kInterface[] = "VopBridgeToKAV";
constexpr char kBridgeModule[] = "qorvopbr";

// Takes word n of a bridge or list as a function pointer of type F. Nothing checks the index or
// the signature, so F must match the callee exactly at each use.
template <class F> F *method(void *const *words, int n) { return reinterpret_cast<F *>(words[n]); }

// Sends one status without message arguments. The journal wants a va_list, and only a variadic
// function can make one, so the lambda takes a dummy first parameter to anchor va_start and passes
// on an empty list. A missing context, journal or entry makes this a silent no-op.
void report(GCMP *ctx, int level, QKStatus code) {
    QKJournal *j = ctx ? ctx->errjnl : nullptr;
    if (!j || !j->statusToJnl) return;
    auto call = [&](int first, ...) {
        va_list ap;
        va_start(ap, first);
        j->statusToJnl(j, level, code, ap);
        va_end(ap);
    };
    call(0);
}

// Checks a registry result before any of its words is called as a function: the pointer must be
// non-null, the tag must match and the usable field must be nonzero.
bool qualifies(const void *rec) {
    const auto *b = static_cast<const ZundBridge *>(rec);
    return b && b->tag == ZUND_BRIDGE_TAG && b->usable != 0;
}

intptr_t lookupBridge(void **out) {
    *out = nullptr;
    // The length is passed without the terminating null: sizeof gives 15 for the name, so 14 is
    // sent.
    return hostSvc39_166(2, kInterface, static_cast<int64_t>(sizeof kInterface - 1), out);
}

// Parameter lists.
bool addText(ZundParmList *l, const char *key, const std::string &text) {
    return method<intptr_t(ZundParmList *, const char *, const char *)>(l->word, ZUND_LIST_ADDTEXT)(l, key,
                                                                                                  text.c_str()) == 0;
}
bool addInt(ZundParmList *l, const char *key, int64_t v) {
    return method<intptr_t(ZundParmList *, const char *, int64_t)>(l->word, ZUND_LIST_ADDINT)(l, key, v) == 0;
}
bool addList(ZundParmList *l, const char *key, ZundParmList *sub) {
    return method<intptr_t(ZundParmList *, const char *, ZundParmList *)>(l->word, ZUND_LIST_ADDLIST)(l, key, sub) ==
           0;
}
// Calls through s->bridge without a null test, so zund_bindbridge must have succeeded first. A
// failed call yields null, whatever it left in l.
ZundParmList *newList(ZundServer *s) {
    ZundParmList *l = nullptr;
    auto make = method<intptr_t(ZundBridge *, intptr_t, intptr_t, intptr_t, ZundParmList **)>(s->bridge->word,
                                                                                             ZUND_BRIDGE_NEWLIST);
    return make(s->bridge, 0, 0, 0, &l) == 0 ? l : nullptr;
}

// Runs one action by name with the given parameters. The step and zund_actionresponse go along as
// the last two arguments, which is how results find their way back to this step's bridge.
intptr_t invoke(ZundServer *s, const char *action, ZundParmList *list) {
    if (!s->bridge) return kNoBridge;
    ZundActionRequest req{};
    req.action = action;
    auto call = method<intptr_t(ZundBridge *, ZundActionRequest *, ZundParmList *, ZundServer *, void *)>(
        s->bridge->word, ZUND_BRIDGE_INVOKE);
    return call(s->bridge, &req, list, s, reinterpret_cast<void *>(&zund_actionresponse));
}

// The routine-code buffer: the first size is the larger of 128 and what is
// needed; it then grows by the shortfall rounded up to 128 bytes.
bool append(ZundServer *s, const char *line) {
    const int64_t n = static_cast<int64_t>(std::strlen(line));
    // The 2 covers the newline and the terminating null; codelen counts the newline but not the
    // null.
    const int64_t need = s->codelen + n + 2;
    if (need > s->codesize) {
        // With codesize 128, codelen 100 and a line of 60, need is 162; the shortfall of 34 rounds
        // up to 128, so the new size is 256.
        int64_t size = s->codesize == 0 ? (need > 128 ? need : 128)
                                        : s->codesize + ((need - s->codesize + 127) / 128) * 128;
        auto *pool = static_cast<QKHostPool *>(mcn_hostvec[QKHV_MODPOOL]);
        auto *grown = pool ? static_cast<char *>(pool->alloc(pool, static_cast<size_t>(size), 0x2006)) : nullptr;
        // The old buffer and its counts are still untouched here, so a failed append leaves the
        // text collected so far intact and still owned by the step.
        if (!grown) return false;
        if (s->code) {
            // Only codelen bytes are copied, without the old null; the end of this function writes
            // a new one after the added line.
            std::memcpy(grown, s->code, static_cast<size_t>(s->codelen));
            pool->free(pool, s->code);
        }
        s->code = grown;
        s->codesize = size;
    }
    std::memcpy(s->code + s->codelen, line, static_cast<size_t>(n));
    s->codelen += n;
    s->code[s->codelen++] = '\n';
    s->code[s->codelen] = 0;
    return true;
}

// Empties the text but keeps the allocation and codesize, so the next function reuses the buffer.
// A step that has collected nothing yet keeps a null code pointer, which callers must allow for.
void resetCode(ZundServer *s) {
    s->codelen = 0;
    if (s->code) s->code[0] = 0;
}

// The source lines of the current compile state (a function's when the
// caller switched to it) through slot 279; false when the buffer cannot grow.
bool collectLines(ZundServer *s, CMPFUNC *func) {
    CMPSRCITER it{};
    it.ctx = s->ctx;
    auto next = mcn_typed<char *(CMPSRCITER *, CMPFUNC *)>(hostCmpVec279);
    auto *pool = static_cast<QKHostPool *>(mcn_hostvec[QKHV_POOL]);
    bool ok = true;
    for (char *line; (line = next(&it, func)) != nullptr;) {
        const bool empty = line[0] == 0;
        // After a failed append the loop goes on fetching and freeing lines but adds no more of
        // them, so the text never has a gap in the middle.
        if (!empty && ok) ok = append(s, line);
        // Each line belongs to the caller and goes back to the general pool, not to the module
        // pool that holds the code buffer. The empty line that ends the loop is freed too, hence
        // the saved flag: line may not be read after this.
        if (pool) pool->free(pool, line);
        if (empty) break;
    }
    return ok;
}

// Functions of the context that the step's statements defined, in the
// order they were defined.
std::vector<CMPFUNC *> stepFunctions(GCMP *ctx, bool wantedOnly) {
    std::vector<CMPFUNC *> out;
    auto *t = ctx ? static_cast<CMPFUNCTAB *>(ctx->funcs) : nullptr;
    for (CMPFUNC *f = t ? t->head : nullptr; f; f = f->next) {
        // Skips functions that are not defined, are already installed, have no body to read source
        // from, or carry a stored or librec mark. With wantedOnly a function must also have been
        // referenced.
        if (!(f->flags1 & CMPFN_F1_DEFINED) || (f->flags2 & CMPFN_F2_INSTALLED) || !f->body || f->stored || f->librec)
            continue;
        if (wantedOnly && !(f->flags1 & CMPFN_F1_REFERENCED)) continue;
        // Inserting at the front reverses the table's chain: a list running c, b, a comes out as
        // a, b, c.
        out.insert(out.begin(), f);
    }
    return out;
}

bool hidden(const ZundServer *s) { return s->opts && s->opts->encoding == 'e'; }

// "lib.member" or "member" (WORK) into its two parts.
void splitName(const CMPTEXTREC &t, std::string &lib, std::string &mem) {
    // The text is taken by its length, not up to a null. Only the first dot splits: "a.b.c" gives
    // "a" and "b.c", and a name without a dot leaves lib empty.
    std::string all(t.text, static_cast<size_t>(t.len));
    size_t dot = all.find('.');
    lib = dot == std::string::npos ? "" : all.substr(0, dot);
    mem = dot == std::string::npos ? all : all.substr(dot + 1);
}

// The value of a library's first attribute whose name begins with the six
// bytes "Kavlib" (empty when it has none); false for an unknown library.
bool kavlib(const std::string &libref, std::string &value) {
    char padded[9];
    // Pads with blanks to eight characters and cuts anything longer, so "mylib" is looked up as
    // "MYLIB" plus three blanks.
    std::snprintf(padded, sizeof padded, "%-8.8s", libref.c_str());
    for (char &c : padded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    value.clear();
    char name[256], val[1024];
    for (int32_t i = 0;; i++) {
        auto st = static_cast<QKStatus>(hostSvc48_73(padded, i, name, static_cast<int64_t>(sizeof name), val,
                                                     static_cast<int64_t>(sizeof val)));
        // Any nonzero status ends the scan. If at least one attribute was read, the library is
        // known; on the very first call only the no-attribute status says so, and any other means
        // the library is unknown.
        if (st != 0) return i > 0 || st == QKPROC_E_NOATTR;
        if (std::strncmp(name, "Kavlib", 6) == 0) {
            value = val;
            return true;
        }
    }
}

}  // namespace

extern "C" {

// Passed as a callback to the bridge's render entry, which is why it is a function and not a
// constant.
const char *zund_tabletemplate(void) { return "Base.Template.Table"; }

// The callback that invoke hands to the bridge. Only result tables are passed on for rendering,
// and the render entry's status is returned; other kinds are accepted with 0 and ignored. A null
// response gives -1, and a step without a bridge gives kNoBridge.
int zund_actionresponse(ZundServer *step, ZundResponse *response, void *, intptr_t context) {
    if (!response) return -1;
    if (response->kind != kResultTable) return 0;
    if (!step || !step->bridge) return kNoBridge;
    auto render = method<int(ZundBridge *, ZundResponse *, void *, intptr_t)>(step->bridge->word, ZUND_BRIDGE_RENDER);
    return render(step->bridge, response, reinterpret_cast<void *>(&zund_tabletemplate), context);
}

// Binds the step to a bridge and loads the action set through it. An interface that is already
// registered and usable is taken as it is; otherwise the module is loaded to register one. Returns
// 0 on success, and at once if the step is already bound. It writes nothing to the journal, so
// callers report the failure.
intptr_t zund_bindbridge(ZundServer *step, const char *, const char *actionset) {
    if (!step) return 1;
    if (step->bridge) return 0;
    void *found = nullptr;
    auto st = static_cast<QKStatus>(lookupBridge(&found));
    if (st == 0 && qualifies(found)) {
        step->bridge = static_cast<ZundBridge *>(found);
    } else if (st == kNoInterface || st == 0) {
        // No usable interface: load the bridge module, which registers it.
        auto *pool = static_cast<QKHostPool *>(mcn_hostvec[QKHV_MODPOOL]);
        auto **block = pool ? static_cast<void **>(pool->alloc(pool, 408, 0x2006)) : nullptr;
        if (!block) return kNoMemory;
        std::memset(block, 0, 408);
        // Recorded before the load is tried, so that zund_serverend can free the block if one of
        // the later steps fails.
        step->block = block;
        // The module handle is stored in the block's second word, and the entry point is then
        // looked up from it.
        if (intptr_t rc = hostSvc0_85(3, kBridgeModule, 1, &block[1]); rc != 0) return rc;
        auto entry = reinterpret_cast<intptr_t (*)(void *, void *, int32_t *)>(hostSvc0_81(block[1]));
        if (!entry) return kNoMemory;
        // The startup area is zero except for the action set pointer at offset 0 and a 32-bit
        // number at offset 16. It lives on this stack frame only.
        alignas(8) unsigned char startup[56] = {};
        const char *set = actionset;
        std::memcpy(startup, &set, sizeof set);
        const int32_t magic = 5617;
        std::memcpy(startup + 16, &magic, sizeof magic);
        int32_t status = 0;
        if (intptr_t rc = entry(block, startup, &status); rc != 0) return rc;
        // The entry's return code alone is not enough: the registry must now return this very
        // block, and it must qualify. Otherwise the step would bind to an interface it did not
        // load.
        if (lookupBridge(&found) != 0 || found != block || !qualifies(found)) return kNoMemory;
        step->bridge = static_cast<ZundBridge *>(found);
    } else {
        return st;
    }
    return method<intptr_t(ZundBridge *, const char *)>(step->bridge->word, ZUND_BRIDGE_LOADSET)(step->bridge,
                                                                                               actionset);
}

// Stores each function of the step in a server table, one addRoutines call per function. Returns 0
// when no server library was asked for or all went well, and 1 after reporting an error. The first
// failure ends the loop; functions sent before it are not withdrawn here.
int zund_serverstore(ZundServer *s) {
    const CMPPROCOPTS *o = s->opts;
    if (!o || o->kavoutlib.len <= 0) return 0;
    // Only a warning: the server store still goes ahead.
    if (o->outlib.len <= 0) report(s->ctx, QK_LVL_WARNING, kMustSaveLocally);
    // Source of functions to be hidden is never sent.
    if (hidden(s) || zund_bindbridge(s, "The ZUND Procedure", "zundact") != 0) {
        report(s->ctx, QK_LVL_ERROR, kActionFailed);
        return 1;
    }
    ZundParmList *list = newList(s);
    if (!list) {
        report(s->ctx, QK_LVL_ERROR, kActionFailed);
        return 1;
    }
    // lib.table.package: exactly three parts, the library known.
    std::string value(o->kavoutlib.text, static_cast<size_t>(o->kavoutlib.len));
    std::vector<std::string> parts;
    // Splits at every dot and keeps empty parts, so that the test below can refuse them: "a.b"
    // gives two parts, "a..c" gives three with an empty middle one.
    for (size_t from = 0;;) {
        size_t dot = value.find('.', from);
        parts.push_back(value.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    std::string lib;
    // The length limit matters because kavlib cuts names at eight characters, so a longer name
    // could match a different library.
    bool ok = parts.size() == 3 && !parts[0].empty() && parts[0].size() <= 8 && !parts[1].empty() &&
              !parts[2].empty() && kavlib(parts[0], lib);
    if (!ok) {
        report(s->ctx, QK_LVL_ERROR, kBadLib);
        return 1;
    }
    ok = addText(list, "library", lib) && addText(list, "funcTable", parts[1]) &&
         addText(list, "package", parts[2]) && addInt(list, "saveTable", 0) && addInt(list, "appendTable", 1);
    if (!ok) {
        report(s->ctx, QK_LVL_ERROR, kActionFailed);
        return 1;
    }
    GCMP *ctx = s->ctx;
    CMPSTATE *main = ctx->cs;
    for (CMPFUNC *f : stepFunctions(ctx, false)) {
        resetCode(s);
        // The source iterator reads from the context's current compile state, so it is pointed at
        // the function's body for the collection only. It is put back before the result is tested,
        // so that no return path leaves the context switched.
        ctx->cs = f->body;
        const bool collected = collectLines(s, f);
        ctx->cs = main;
        if (!collected) {
            report(ctx, QK_LVL_ERROR, kExportNoMem);
            return 1;
        }
        // The same list serves every function: library, table and package were added once above,
        // and the code is added before each call. The text is null if nothing has been collected
        // yet, hence the empty string.
        if (!addText(list, "routineCode", s->code ? s->code : "") || invoke(s, "zundact.addRoutines", list) != 0) {
            report(ctx, QK_LVL_ERROR, kActionFailed);
            return 1;
        }
    }
    return 0;
}

// Runs the step's program on the server. It binds the bridge, describes the output and input data
// sets, gathers the referenced functions followed by the program's own statements into one text,
// and sends it as a single action. Returns 1 on failure, reported to the journal except when the
// options are missing.
int zund_serverrun(ZundServer *s) {
    const CMPPROCOPTS *o = s->opts;
    if (!o) return 1;
    // The data-set service first hears of each server data set (item 160,
    // no result area); what it does then is the kernel's.
    for (const CMPTEXTREC *t : {&o->data, &o->out}) {
        if (t->len <= 0) continue;
        std::string lib, mem;
        splitName(*t, lib, mem);
        hostSvc212_50(lib.c_str(), mem.c_str(), 160, nullptr, static_cast<int64_t>(0));
    }
    if (hidden(s) || zund_bindbridge(s, "The ZUND Procedure", "zundact") != 0) {
        report(s->ctx, QK_LVL_ERROR, kActionFailed);
        return 1;
    }
    ZundParmList *params = newList(s);
    if (!params) {
        report(s->ctx, QK_LVL_ERROR, kActionFailed);
        return 1;
    }
    // One data set: its description (kind 2 is a server table), libref and
    // member name.
    auto dataSet = [&](const CMPTEXTREC &t, const char *key, QKStatus bad, bool output) {
        std::string lib, mem;
        splitName(t, lib, mem);
        char desc[64] = {}, libref[16] = {}, member[64] = {};
        if (hostSvc212_50(lib.c_str(), mem.c_str(), 161, desc, static_cast<int64_t>(sizeof desc)) != 0 || !desc[0] ||
            hostSvc212_50(lib.c_str(), mem.c_str(), 12, libref, static_cast<int64_t>(sizeof libref)) != 0 ||
            hostSvc212_50(lib.c_str(), mem.c_str(), 11, member, static_cast<int64_t>(sizeof member)) != 0) {
            report(s->ctx, QK_LVL_ERROR, bad);
            return false;
        }
        ZundParmList *l = newList(s);
        std::string kav;
        bool ok = l != nullptr;
        // Only a server table gets a kavlib entry, found through the libref the service returned
        // rather than the name as typed. Other data sets are passed by member name alone.
        if (ok && desc[0] == 2) ok = kavlib(libref, kav) && addText(l, "kavlib", kav);
        ok = ok && addText(l, "name", member) && (!output || addInt(l, "replace", 1)) && addList(params, key, l);
        if (!ok) report(s->ctx, QK_LVL_ERROR, bad);
        return ok;
    };
    if (o->out.len > 0 && !dataSet(o->out, "outputData", kBadOut, true)) return 1;
    if (o->data.len > 0 && !dataSet(o->data, "inputData", kBadData, false)) return 1;
    GCMP *ctx = s->ctx;
    CMPSTATE *main = ctx->cs;
    resetCode(s);
    bool collected = true;
    for (CMPFUNC *f : stepFunctions(ctx, true)) {
        ctx->cs = f->body;
        // The buffer is not reset between functions, so their sources follow one another. After a
        // failure the remaining functions are skipped, while the compile state is still restored
        // on each pass.
        collected = collected && collectLines(s, nullptr);
        ctx->cs = main;
    }
    CMPSRCITER it{};
    it.ctx = ctx;
    auto next = mcn_typed<char *(CMPSRCITER *)>(hostCmpVec118);
    auto *pool = static_cast<QKHostPool *>(mcn_hostvec[QKHV_POOL]);
    bool any = false;
    // Testing collected first means no line is fetched after a failed append, which would leave it
    // unfreed. Unlike collectLines, an empty line does not end this loop; it is added as a blank
    // line.
    for (char *line; collected && (line = next(&it)) != nullptr;) {
        collected = append(s, line);
        any = true;
        if (pool) pool->free(pool, line);
    }
    if (!collected) {
        report(ctx, QK_LVL_ERROR, kExportNoMem);
        return 1;
    }
    // Function source alone is enough to go on: the error is raised only if no statement was read
    // and no buffer was ever allocated.
    if (!any && !s->code) {
        report(ctx, QK_LVL_ERROR, kBadStatements);
        return 1;
    }
    if (!addText(params, "routineCode", s->code ? s->code : "") || invoke(s, "zundact.runProgram", params) != 0) {
        report(ctx, QK_LVL_ERROR, kActionFailed);
        return 1;
    }
    return 0;
}

// Releases what the step allocated and clears its fields, so a second call finds nothing to free.
// The block is compared with the bridge before either is cleared; it is freed only when the step
// never bound to it, as after a failed load.
void zund_serverend(ZundServer *s) {
    if (!s || !mcn_hostvec) return;
    auto *pool = static_cast<QKHostPool *>(mcn_hostvec[QKHV_MODPOOL]);
    if (pool && s->code) pool->free(pool, s->code);
    // A bridge this step loaded stays registered under its block: the
    // block then lives as long as the module data.
    if (pool && s->block && static_cast<void *>(s->bridge) != s->block) pool->free(pool, s->block);
    s->code = nullptr;
    s->block = nullptr;
    s->codesize = s->codelen = 0;
    s->bridge = nullptr;
}

}  // extern "C"
