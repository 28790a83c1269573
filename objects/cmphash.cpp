// HASH objects and HITER iterators (cmphash.h): creation, element
// definitions, key and data blocks, the methods and the purge.
#include "objects/cmphash.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "base/cmpobjcall.h"
#include "base/cmpsym.h"
#include "base/qkwstr.h"
#include "objects/cmphashload.h"
#include "objects/cmpobjctx.h"
#include "objects/cmpobjparm.h"
#include "objects/cmpobjval.h"
#include "qkeai.h"
#include "runtime/cmpinst.h"

using cmpobj::lookup;
using cmpobj::msg;
using cmpobj::numberOf;
using cmpobj::report;
using cmpobj::setNumber;
using cmpobj::textOf;

namespace cmphash {

// HASH and HITER symbols share type 'o'; the subtype alone tells them apart.
constexpr uint16_t kSubHash = 512, kSubIter = 1024;

const QKStatus kDType = msg(265), kKType = msg(266), kOrder = msg(267), kDupKey = msg(270), kNoDsAll = msg(281),
               kNoExt = msg(289), kNoMem = msg(290), kNoVar = msg(294), kCharNum = msg(295), kNumChar = msg(296),
               kUninitKeys = msg(297), kKeysFail = msg(298), kNotInDs = msg(300), kNoArgs = msg(301),
               kInvKeyLen = msg(302), kInvDataLen = msg(303), kIterNoHash = msg(305), kIterNoMem = msg(306),
               kNoHash = msg(307), kNoIter = msg(308), kNoName = msg(309), kOneArg = msg(310), kCharArg = msg(311),
               kNoCall = msg(313), kDeleted = msg(314), kObjNoMem = msg(161);

// Messages of the argument lists: too many keys, too many data, too few
// keys, too few data (0: none).
struct ArgMsgs {
    QKStatus kmany, dmany, kfew, dfew;
};
const ArgMsgs kAddMsgs{msg(269), msg(268), msg(272), msg(271)};
const ArgMsgs kRepMsgs{msg(274), msg(273), msg(276), msg(275)};
// REMOVE and FIND read keys only and skip data arguments, so their data messages are 0. CHECK uses
// the set of FIND.
const ArgMsgs kRemMsgs{msg(277), 0, msg(278), 0};
const ArgMsgs kFindMsgs{msg(279), 0, msg(280), 0};

// DEFINEDONE leads from DEFINING to DEFINED. A failed definition leads to FAILED, where later
// calls give 1 without a message. DELETED is told once by the next method call and then becomes
// FAILED as well.
enum State { DEFINING = 0, DEFINED = 1, FAILED = -1, DELETED = -2 };

// Rounds up to a multiple of 8: 1 gives 8, 8 stays 8, 9 gives 16. Elements laid out one after
// another therefore start on 8-byte offsets, as the numbers among them want.
int64_t rounded(int64_t n) { return (n + 7) / 8 * 8; }

}  // namespace cmphash

using namespace cmphash;

// --- instances ---------------------------------------------------------------

namespace {

// The order must match kRows; the number also travels as the installed entry's user word.
enum Method { DEFINEKEY, DEFINEDATA, DEFINEDONE, FIND, FIRST, LAST, NEXT, PREV, NUM_ITEMS, DELETE, CHECK, ADD,
              REMOVE, REPLACE, CLEAR, kMethods };

struct Row {
    const char *name;
    // noargs and needsarg are tested by setup; with neither set, a call may have arguments or take
    // its values from the variables. iter admits the method on a HITER, and stepping asks for a
    // walker before the method runs.
    bool noargs, needsarg, iter, stepping;
};
constexpr Row kRows[kMethods] = {
    {"DEFINEKEY_HASH_", false, true, false, false},  {"DEFINEDATA_HASH_", false, true, false, false},
    {"DEFINEDONE_HASH_", true, false, false, false}, {"FIND_HASH_", false, false, false, false},
    {"FIRST_HASH_", true, false, true, true},        {"LAST_HASH_", true, false, true, true},
    {"NEXT_HASH_", true, false, true, true},         {"PREV_HASH_", true, false, true, true},
    {"NUM_ITEMS_HASH_", true, false, true, false},   {"DELETE_HASH_", true, false, true, false},
    {"CHECK_HASH_", false, false, false, false},     {"ADD_HASH_", false, false, false, false},
    {"REMOVE_HASH_", false, false, false, false},    {"REPLACE_HASH_", false, false, false, false},
    {"CLEAR_HASH_", true, false, false, false},
};
constexpr int64_t kSuffix = 6;  // "_HASH_"

}  // namespace

struct HashIter;

// The state of one HASH on one thread. Slots of parameters can share it, so it is counted; the
// contents can be destroyed earlier than the record, which then stays with state DELETED until the
// last holder drops it.
struct HashInst {
    GCMP *ctx = nullptr;
    CMPSYM *sym = nullptr;
    long thread = 0;
    // Starts at 1 for the slot that the new instance is put into.
    int refs = 1;
    int state = DEFINING;
    // What ADD does with a key already present: 1 replaces the entry, 255 reports kDupKey and
    // fails, any other value fails without a message. The loader of the data set receives it too.
    int dup = 0;
    // Negative for a descending walk. The table is not told about it; move() turns the steps round
    // instead.
    int ordering = 0;
    std::string dataset;
    std::vector<CMPHASHELEM> keys, data;
    bool ownData = false;  // data elements defined apart from the keys
    int64_t keysize = 0, datasize = 0;
    // Working space for one key and one data entry, sized by DEFINEDONE and written over by each
    // call that builds a block.
    std::string keyblock, datablock;
    QKEaaArray *arr = nullptr;
    QKEaiIter *own = nullptr;  // FIRST/LAST/NEXT/PREV on the HASH itself
    std::vector<HashIter *> iters;  // HITER instances walking it
    // The calls whose scope was found to hold the kept element variables
    // (keys, data): those skip the lookup.
    const CMPOP *curop = nullptr;
    std::vector<const CMPOP *> keyOps, dataOps;
};

// A HITER on one thread. It does not count as a holder of its hash; instead the hash lists its
// iterators, and whichever of the two goes first removes the link to the other.
struct HashIter {
    HashInst *hash = nullptr;
    CMPSYM *over = nullptr;  // the HASH variable walked (null for a HITER parameter)
    QKEaiIter *it = nullptr;
    bool deleted = false;
    int refs = 1;
};

namespace {

// Loads the table extension at first need and keeps it with the context. A failed load is not
// remembered, so the next call tries again.
QKEaaInterface *arrays(GCMP *ctx) {
    CMPOBJCTX *r = cmpobjctx(ctx);
    if (!r) return nullptr;
    if (!r->eaa) {
        QKHandle *h = Exported_QKHandle;
        if (h && h->loadExtension) r->eaa = static_cast<QKEaaInterface *>(h->loadExtension(h, U"qkeaa", 5, ctx->errjnl));
    }
    return r->eaa;
}

QKEaiInterface *iterators(GCMP *ctx) {
    CMPOBJCTX *r = cmpobjctx(ctx);
    if (!r) return nullptr;
    if (!r->eai) {
        QKHandle *h = Exported_QKHandle;
        if (h && h->loadExtension) r->eai = static_cast<QKEaiInterface *>(h->loadExtension(h, U"qkeai", 5, ctx->errjnl));
    }
    return r->eai;
}

bool isHash(const CMPSYM *s) { return s && s->type == 'o' && s->subtype == kSubHash; }
bool isIter(const CMPSYM *s) { return s && s->type == 'o' && s->subtype == kSubIter; }

// Null both for a symbol that is no HASH or HITER and for one that has no node yet, so a single
// test covers the two cases.
CMPOBJINST *nodeOf(const CMPSYM *s) {
    return (isHash(s) || isIter(s)) ? static_cast<CMPOBJINST *>(s->value) : nullptr;
}

void markObject(CMPSYM *s) {
    s->sclass = 'a';
    s->flag1 |= SYM_F1_PROC;
}

// The instance's table, iterators and contents go; the record stays until
// its last reference.
void destroyContents(HashInst *h) {
    // The iterators go before the table they walk. Their records stay, marked as deleted, so a
    // later call through a HITER gives 1 instead of stepping over a table that is gone.
    for (HashIter *i : h->iters) {
        if (i->it) i->it->release(i->it);
        i->it = nullptr;
        i->deleted = true;
    }
    if (h->own) h->own->release(h->own);
    h->own = nullptr;
    if (h->arr) h->arr->release(h->arr);
    h->arr = nullptr;
    h->keys.clear();
    h->data.clear();
    h->state = DELETED;
}

void dropHash(HashInst *h) {
    if (!h || --h->refs > 0) return;
    destroyContents(h);
    // Iterators can outlive the hash. Without this, dropIter or followHash would reach into the
    // deleted record to take the iterator off its list.
    for (HashIter *i : h->iters) i->hash = nullptr;
    delete h;
}

void dropIter(HashIter *i) {
    if (!i || --i->refs > 0) return;
    if (i->it) i->it->release(i->it);
    // The hash must forget the iterator before it is freed, since destroyContents writes to each
    // record on that list.
    if (i->hash) {
        auto &v = i->hash->iters;
        v.erase(std::remove(v.begin(), v.end(), i), v.end());
    }
    delete i;
}

// The iterator of a HITER over its hash's table, made when the table
// exists (DEFINEDONE makes it on each thread at run time).
QKEaiIter *iterOf(HashIter *i) {
    // An existing iterator is returned with its position kept. The result is null while the hash
    // has no table, and after a delete.
    if (i->it || i->deleted || !i->hash || !i->hash->arr) return i->it;
    QKEaiInterface *ai = iterators(i->hash->ctx);
    if (ai) ai->create(ai, i->hash->arr, &i->it);
    return i->it;
}

// A HITER declared over a HASH walks that variable's current instance on
// the thread: over a HASH parameter, the caller's table of the call under
// way.  The iterator is made again over the new table when it changed.
void followHash(HashIter *i, long thread) {
    // A HITER parameter has no variable to follow and keeps the hash that it came with.
    CMPOBJINST *hn = i->over ? nodeOf(i->over) : nullptr;
    if (!hn || thread < 0 || thread >= hn->nslots) return;
    auto *cur = static_cast<HashInst *>(hn->slot[thread].inst);
    // The same instance keeps the iterator, so a walk goes on where it stood between calls.
    if (cur == i->hash || !cur) return;
    if (i->hash) {
        auto &v = i->hash->iters;
        v.erase(std::remove(v.begin(), v.end(), i), v.end());
    }
    if (i->it) i->it->release(i->it);
    // Position and deleted mark belonged to the former table. iterOf makes the new iterator when
    // the next step needs one.
    i->it = nullptr;
    i->deleted = false;
    i->hash = cur;
    cur->iters.push_back(i);
}

// Moves of a walk in the table's order (a descending table walks backwards).
int32_t move(const HashInst *h, int m) {
    // For a descending table FIRST becomes QKEAI_LAST and NEXT becomes QKEAI_PREV, so the program
    // sees the highest key first.
    const bool down = h->ordering < 0;
    switch (m) {
    case FIRST: return down ? QKEAI_LAST : QKEAI_FIRST;
    case LAST: return down ? QKEAI_FIRST : QKEAI_LAST;
    case NEXT: return down ? QKEAI_PREV : QKEAI_NEXT;
    default: return down ? QKEAI_NEXT : QKEAI_PREV;
    }
}

}  // namespace

// --- values between variables and blocks -----------------------------------

namespace cmphash {

// The program variable of an element on the thread's scope: the variables
// of the FUNCTION or SUBROUTINE whose body runs the method (a HASH
// parameter's methods use the function's variables), else the program's.
CMPSYM *elementVar(GCMP *ctx, CMPTHREAD *t, const std::string &name) {
    // Scopes are numbered from 1 for threads, so thread 0 asks for 1; 0 stands for no thread.
    const int th = t ? static_cast<int>(t->threadn) + 1 : 0;
    void *func = t && t->stack_trace ? t->stack_trace->func : nullptr;
    // Inside a function body the search ends here: a name not found there is not looked up among
    // the program's variables.
    if (func) return cmpsymfindfunc(ctx, func, name.data(), static_cast<int64_t>(name.size()), th);
    return cmpsymfind(ctx, name.data(), static_cast<int64_t>(name.size()), th);
}

// Writes a value into an element's place in a block: numbers as 8 bytes, a
// text without trailing blanks, blank-padded; false when the text is longer
// than the element (len receives its length then).
bool putValue(const CMPHASHELEM &e, CMPSYM *src, CMPTHREAD *t, int lag, char *block, const char **text,
              int64_t *len) {
    char *at = block + e.off;
    if (e.type == 'n') {
        // Missing is what gets stored when numberOf leaves d as it is.
        double d = cmpobj::missing();
        numberOf(src, t, lag, d);
        std::memcpy(at, &d, sizeof d);
        return true;
    }
    X_STRING *x = textOf(src, t, lag);
    // A null string or a negative length counts as an empty text, which is stored as all blanks.
    int64_t n = x && x->data ? std::max<int64_t>(x->curlen, 0) : 0;
    while (n > 0 && x->data[n - 1] == ' ') n--;
    // Set before the length test, so the caller can quote a value that is too long. It points into
    // the source's own storage and is not a copy.
    if (text) *text = x ? x->data : "";
    if (len) *len = n;
    // Trailing blanks are already off, so "ABC" followed by blanks fits an element of length 3,
    // while "ABCD" does not and leaves the block unchanged.
    if (n > e.len) return false;
    if (n) std::memcpy(at, x->data, static_cast<size_t>(n));
    // Padding covers the whole rounded place: with a length of 5 and the text "AB", 6 blanks
    // follow up to byte 8. The table is given the full block, so bytes left from an earlier call
    // would make equal keys differ.
    std::memset(at + n, ' ', static_cast<size_t>(rounded(e.len) - n));
    return true;
}

}  // namespace cmphash

namespace {

// Refreshes the element variables for the scope of the call; false after
// a message.  When the first element's variable is the one kept, the scope
// is the same and the kept variables serve.
bool findVars(HashInst *h, CMPTHREAD *t, std::vector<CMPHASHELEM> &els) {
    // Told apart by address, so callers must pass h->keys or h->data itself, not a copy.
    std::vector<const CMPOP *> &ops = &els == &h->keys ? h->keyOps : h->dataOps;
    const bool kept = std::all_of(els.begin(), els.end(), [](const CMPHASHELEM &e) { return e.sym != nullptr; });
    // The quickest way out: this operation has been checked against the kept variables before, so
    // no symbol is looked up.
    if (kept && h->curop && std::find(ops.begin(), ops.end(), h->curop) != ops.end()) return true;
    auto remember = [&] {
        if (!h->curop) return;
        // A bound on the list. After 16 operations it starts over, and a forgotten call merely
        // costs one more lookup.
        if (ops.size() >= 16) ops.clear();
        ops.push_back(h->curop);
    };
    if (!els.empty() && kept && elementVar(h->ctx, t, els.front().name) == els.front().sym) {
        remember();
        return true;
    }
    // The remembered operations vouched for the variables of the former scope and must not vouch
    // for the new ones.
    ops.clear();
    for (CMPHASHELEM &e : els) {
        CMPSYM *s = elementVar(h->ctx, t, e.name);
        if (!s) {
            report(t, h->ctx, QK_LVL_ERROR, kNoVar, static_cast<int64_t>(e.name.size()), e.name.data(),
                   static_cast<int64_t>(h->sym->namelen), h->sym->name);
            return false;
        }
        const char have = s->type == 'c' ? 'c' : 'n';
        // Type and place in the block were fixed at definition time, so a variable of the same
        // name but another type in this scope cannot serve.
        if (have != e.type) {
            report(t, h->ctx, QK_LVL_ERROR, e.type == 'c' ? kCharNum : kNumChar, static_cast<int64_t>(e.name.size()),
                   e.name.data(), static_cast<int64_t>(h->sym->namelen), h->sym->name);
            return false;
        }
        e.sym = s;
    }
    remember();
    return true;
}

bool varsToBlock(HashInst *h, CMPTHREAD *t, int lag, std::vector<CMPHASHELEM> &els, std::string &block, bool report_,
                 QKStatus longmsg) {
    if (!findVars(h, t, els)) return false;
    for (size_t i = 0; i < els.size(); i++) {
        const char *text = nullptr;
        int64_t len = 0;
        // Writes straight into the block's bytes, so the block must already have the size that
        // DEFINEDONE gave it.
        if (!putValue(els[i], els[i].sym, t, lag, block.data(), &text, &len)) {
            // REMOVE and the seek before a HASH's own NEXT or PREV pass false: the call then fails
            // through its result alone.
            if (report_)
                report(t, h->ctx, QK_LVL_ERROR, longmsg, len, text, static_cast<int64_t>(h->sym->namelen),
                       h->sym->name, static_cast<int>(i + 1), static_cast<int>(els[i].len));
            return false;
        }
    }
    return true;
}

// False when the data variables cannot take the entry.
bool blockToVars(HashInst *h, CMPTHREAD *t, int lag, const char *block) {
    if (!findVars(h, t, h->data)) return false;
    for (const CMPHASHELEM &e : h->data) {
        if (!e.sym || e.sym->kind == 'l') continue;
        if (e.type == 'n') {
            double d;
            std::memcpy(&d, block + e.off, sizeof d);
            setNumber(e.sym, t, lag, d);
            continue;
        }
        auto *x = reinterpret_cast<X_STRING *>(cmp_pdvaddr(e.sym, t, lag));
        if (!x || !x->data) continue;
        // The room in the variable: the maximum length when it is positive, but no more than is
        // allocated. With a maximum of 10 and 8 allocated it is 8; a negative value becomes 0.
        const int64_t cap = std::max<int64_t>(std::min(x->maxlen > 0 ? x->maxlen : x->alloclen, x->alloclen), 0);
        // A stored text longer than the variable is cut without a message: an element of 20 read
        // into a variable with room for 8 gives the first 8 characters.
        const int64_t n = std::min(cap, e.len);
        std::memcpy(x->data, block + e.off, static_cast<size_t>(n));
        if (cap > n) std::memset(x->data + n, ' ', static_cast<size_t>(cap - n));
        // Variables of subtype 128 get the length without trailing blanks; the others are filled
        // up and count their whole room.
        if (e.sym->subtype != 128) x->curlen = cap;
        else {
            int64_t c = n;
            while (c > 0 && x->data[c - 1] == ' ') c--;
            x->curlen = c;
        }
        cmpobj::stored(e.sym, t, lag);
    }
    return true;
}

// Key and data blocks from the method's arguments (KEY: marks a key value,
// anything else a data value); false after the method's message.
bool argsToBlocks(HashInst *h, CMPTHREAD *t, int lag, CMPOP *op, const CMPOBJCALL *rec, int m, const ArgMsgs &msgs) {
    const bool withData = m == ADD || m == REPLACE;
    const int64_t nl = static_cast<int64_t>(h->sym->namelen);
    const char *nm = h->sym->name;
    // Arguments count from 1 and kinds from 0. In a call without any marks no argument is a key,
    // so such a call ends with the message for too few keys.
    auto keyArg = [&](int i) { return rec && rec->marked && i - 1 < rec->nargs && rec->kinds[i - 1] == 2; };
    // Counts first: a surplus of either kind is told as such.
    size_t nk = 0, nd = 0;
    for (int i = 1; i <= op->nargs; i++) (keyArg(i) ? nk : nd)++;
    if (nk > h->keys.size() || (withData && nd > h->data.size())) {
        const QKStatus c = nk > h->keys.size() ? msgs.kmany : msgs.dmany;
        if (c) report(t, h->ctx, QK_LVL_ERROR, c, nl, nm);
        return false;
    }
    // Keys and data are counted apart, so they may be mixed: with key a, data x, key b, the values
    // a and b fill the first two key elements and x the first data element.
    size_t k = 0, d = 0;
    for (int i = 1; i <= op->nargs; i++) {
        CMPSYM *a = op->slot[i];
        const bool isKey = keyArg(i);
        // FIND, CHECK and REMOVE pass over arguments that are not keys, neither checking nor
        // storing them.
        if (!isKey && !withData) continue;
        std::vector<CMPHASHELEM> &els = isKey ? h->keys : h->data;
        size_t &at = isKey ? k : d;
        if (at >= els.size()) {
            const QKStatus c = isKey ? msgs.kmany : msgs.dmany;
            if (c) report(t, h->ctx, QK_LVL_ERROR, c, nl, nm);
            return false;
        }
        const CMPHASHELEM &e = els[at];
        const char have = a && a->type == 'c' ? 'c' : 'n';
        // An argument that is not there is treated like one of the wrong type. The second message
        // reminds of the order, as values are matched to elements by position.
        if (!a || have != e.type) {
            report(t, h->ctx, QK_LVL_ERROR, isKey ? kKType : kDType, static_cast<int64_t>(e.name.size()), e.name.data(),
                   nl, nm);
            report(t, h->ctx, QK_LVL_ERROR, kOrder);
            return false;
        }
        const char *text = nullptr;
        int64_t len = 0;
        // Values go into the shared block one by one. After a failure it holds a mixture of this
        // call and an earlier one, so callers must stop on false, as they do.
        if (!putValue(e, a, t, lag, (isKey ? h->keyblock : h->datablock).data(), &text, &len)) {
            // A too-long value is told for every method but REMOVE.
            if (m != REMOVE)
                report(t, h->ctx, QK_LVL_ERROR, isKey ? kInvKeyLen : kInvDataLen, len, text, nl, nm,
                       static_cast<int>(at + 1), static_cast<int>(e.len));
            return false;
        }
        at++;
    }
    // A key element without a value would still hold the one of the preceding call, so an
    // incomplete list is refused.
    if (k < h->keys.size()) {
        report(t, h->ctx, QK_LVL_ERROR, msgs.kfew, nl, nm);
        return false;
    }
    if (withData && d < h->data.size() && msgs.dfew) {
        report(t, h->ctx, QK_LVL_ERROR, msgs.dfew, nl, nm);
        return false;
    }
    return true;
}

// The key block (and for ADD/REPLACE the data block) of a call.
bool buildBlocks(HashInst *h, CMPTHREAD *t, int lag, CMPOP *op, const CMPOBJCALL *rec, int m, const ArgMsgs &msgs) {
    // A single argument is enough to switch to the argument list; the variables do not fill in
    // what is left out.
    if (op->nargs > 0) return argsToBlocks(h, t, lag, op, rec, m, msgs);
    const bool withData = m == ADD || m == REPLACE;
    // The keys come first and a failure ends the call, so the data variables are not read for a
    // key that cannot be used.
    if (!varsToBlock(h, t, lag, h->keys, h->keyblock, m != REMOVE, kInvKeyLen)) return false;
    if (withData && !varsToBlock(h, t, lag, h->data, h->datablock, true, kInvDataLen)) return false;
    return true;
}

// Adds or replaces the entry of the current blocks: 0, 1 present (not
// replaced), or another status.
QKStatus store(HashInst *h, bool replace) {
    void *stored = nullptr;
    QKStatus rc = h->arr->add(h->arr, h->keyblock.data(), h->keysize, h->datablock.data(), h->datasize, &stored);
    if (rc == QKEAA_PRESENT && replace) {
        // add() has handed back the place of the entry's data in the table, which is overwritten
        // there. The entry is neither removed nor added again, and the size fits because all
        // entries share datasize.
        std::memcpy(stored, h->datablock.data(), static_cast<size_t>(h->datasize));
        rc = QK_OK;
    }
    return rc;
}

}  // namespace

// --- element definitions ----------------------------------------------------

namespace {

// DEFINEKEY / DEFINEDATA: false after a message (the object fails).
bool defineElements(HashInst *h, CMPTHREAD *t, int lag, CMPOP *op, const CMPOBJCALL *rec, bool key) {
    std::vector<CMPHASHELEM> &els = key ? h->keys : h->data;
    const int64_t nl = static_cast<int64_t>(h->sym->namelen);
    const char *nm = h->sym->name;
    CMPHASHSOURCE src;
    // The source is opened here for its columns, which give types and lengths; DEFINEDONE opens it
    // again to read the rows.
    const bool hasSource = !h->dataset.empty() && cmphash_opensource(h->ctx, t, h->dataset, src, false);
    // One argument of kind 1 asks for all columns of the data set instead of naming elements, so
    // it needs a source that could be opened.
    const bool all = op->nargs == 1 && rec && rec->marked && rec->nargs >= 1 && rec->kinds[0] == 1;
    std::vector<std::string> names;
    if (all) {
        if (!hasSource || src.columns.empty()) {
            report(t, h->ctx, QK_LVL_ERROR, kNoDsAll);
            return false;
        }
        X_STRING *x = textOf(op->slot[1], t, lag);
        std::string v = x && x->data ? std::string(x->data, static_cast<size_t>(std::max<int64_t>(x->curlen, 0))) : "";
        while (!v.empty() && v.back() == ' ') v.pop_back();
        for (char &c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Case and trailing blanks do not matter. A value other than YES defines nothing, yet the
        // call succeeds.
        if (v != "YES") return true;
        for (const CMPHASHCOLUMN &c : src.columns) names.push_back(c.name);
    } else {
        for (int i = 1; i <= op->nargs; i++) {
            X_STRING *x = op->slot[i] ? textOf(op->slot[i], t, lag) : nullptr;
            std::string v = x && x->data ? std::string(x->data, static_cast<size_t>(std::max<int64_t>(x->curlen, 0))) : "";
            while (!v.empty() && v.back() == ' ') v.pop_back();
            // Blank or absent names are left out without a message.
            if (!v.empty()) names.push_back(v);
        }
    }
    bool ok = true;
    for (const std::string &n : names) {
        const bool seen = std::any_of(els.begin(), els.end(), [&](const CMPHASHELEM &e) {
            return e.name.size() == n.size() && strncasecmp(e.name.data(), n.data(), n.size()) == 0;
        });
        // Names are compared without regard to case, also against those of earlier calls, because
        // the element list grows from call to call. A repeated name keeps its first place.
        if (seen) continue;
        CMPHASHELEM e;
        e.name = n;
        const CMPHASHCOLUMN *col = nullptr;
        if (hasSource) {
            for (const CMPHASHCOLUMN &c : src.columns)
                if (c.name.size() == n.size() && strncasecmp(c.name.data(), n.data(), n.size()) == 0) col = &c;
            if (!col) {
                report(t, h->ctx, QK_LVL_ERROR, kNotInDs, static_cast<int64_t>(n.size()), n.data(), nl, nm);
                ok = false;
                // Goes on to the next name so that several missing columns are told in one call;
                // ok is already false, so the object fails all the same.
                continue;
            }
        }
        CMPSYM *s = elementVar(h->ctx, t, n);
        if (!s) {
            report(t, h->ctx, QK_LVL_ERROR, kNoVar, static_cast<int64_t>(n.size()), n.data(), nl, nm);
            return false;
        }
        const char vt = s->type == 'c' ? 'c' : 'n';
        // Rows will be copied from the column and entries written to the variable, so the two
        // types have to agree.
        if (col && col->type != vt) {
            report(t, h->ctx, QK_LVL_ERROR, col->type == 'c' ? kCharNum : kNumChar, static_cast<int64_t>(n.size()),
                   n.data(), nl, nm);
            return false;
        }
        e.sym = s;
        e.type = vt;
        // The column's length wins when there is a source. Otherwise numbers take 8 bytes and
        // texts the size of the variable without its sign, at least 1: a size of -20 gives 20.
        e.len = col ? col->len : (vt == 'n' ? 8 : std::max<int64_t>(s->size < 0 ? -s->size : s->size, 1));
        els.push_back(e);
        // From here on DEFINEDONE no longer takes the keys as the data.
        if (!key) h->ownData = true;
    }
    return ok;
}

// Places the elements one after another: lengths 8, 5 and 3 give offsets 0, 8 and 16 and a size of
// 24. It must run again whenever elements are added.
void layout(std::vector<CMPHASHELEM> &els, int64_t &size) {
    size = 0;
    for (CMPHASHELEM &e : els) {
        e.off = size;
        size += rounded(e.len);
    }
}

// DEFINEDONE: false after a message.
bool defineDone(HashInst *h, CMPTHREAD *t) {
    const int64_t nl = static_cast<int64_t>(h->sym->namelen);
    // A table without keys cannot be made, and the calls that build a key block count on at least
    // one element.
    if (h->keys.empty()) {
        report(t, h->ctx, QK_LVL_ERROR, kUninitKeys, nl, h->sym->name);
        return false;
    }
    layout(h->keys, h->keysize);
    // Without DEFINEDATA the keys serve as the data too, so FIND and the steps bring back the key
    // values. The copy is taken after the keys have been laid out.
    if (!h->ownData) h->data = h->keys;
    layout(h->data, h->datasize);
    try {
        h->keyblock.assign(static_cast<size_t>(h->keysize), ' ');
        h->datablock.assign(static_cast<size_t>(h->datasize), ' ');
        std::vector<QKEaaElement> els;
        // The lengths are the rounded ones, as in layout(); with the bare lengths the table would
        // look for the second key element at the wrong offset.
        for (const CMPHASHELEM &e : h->keys) els.push_back({e.type == 'n' ? 1 : 0, 0, rounded(e.len)});
        QKEaaInterface *aa = arrays(h->ctx);
        if (!aa || aa->createArray(aa, els.data(), static_cast<int32_t>(els.size()), &h->arr) != QK_OK || !h->arr) {
            report(t, h->ctx, QK_LVL_ERROR, kKeysFail, nl, h->sym->name);
            return false;
        }
    } catch (const std::bad_alloc &) {
        report(t, h->ctx, QK_LVL_ERROR, kNoMem);
        return false;
    }
    // Without a data set the table is complete and simply starts empty.
    if (h->dataset.empty()) return true;
    CMPHASHSOURCE src;
    if (!cmphash_opensource(h->ctx, t, h->dataset, src, true)) return true;
    return cmphash_addrows(h, t, src, h->keys, h->data, h->keyblock, h->datablock, h->dup);
}

}  // namespace

// Adds the rows of a source; used by the loader.
bool cmphash_storerow(HashInst *h, CMPTHREAD *t, bool replace, bool error) {
    // Stores the row that the loader has put into the key and data blocks. A key already present
    // still returns true, with or without the message, so false is left for the statuses that are
    // neither success nor a duplicate.
    const QKStatus rc = store(h, replace);
    if (rc == QK_OK) return true;
    if (rc == QKEAA_PRESENT) {
        if (error)
            report(t, h->ctx, QK_LVL_ERROR, kDupKey, static_cast<int64_t>(h->sym->namelen), h->sym->name);
        return true;
    }
    return false;
}

// Gives the symbol's own name, not a copy; it has to be read with the length returned beside it.
const char *cmphash_name(const HashInst *h, int64_t *len) {
    *len = static_cast<int64_t>(h->sym->namelen);
    return h->sym->name;
}

// --- creation and purge -----------------------------------------------------

extern "C" {

}  // extern "C"

namespace {

bool loadServices(GCMP *ctx) {
    if (arrays(ctx) && iterators(ctx)) return true;
    // Asking for the arrays once more tells which of the two is lacking: when they are there, it
    // must be the iterators.
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, kNoExt, arrays(ctx) ? "QKEAI" : "QKEAA");
    return false;
}

// Gives a HASH symbol its node and an instance per thread.
int makeHash(GCMP *ctx, CMPSYM *s, const CMPHASHDECL *decl, bool param) {
    markObject(s);
    CMPOBJINST *node = cmpobjlist_add(ctx, s);
    if (!node) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, kObjNoMem);
        return 1016;
    }
    // The slot number is the thread number. Each thread gets its own instance, so their tables and
    // blocks are not shared.
    for (int i = 0; i < node->nslots; i++) {
        auto *h = new (std::nothrow) HashInst;
        if (!h) {
            if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, kNoMem);
            // Slots from i on were not filled, so only the earlier instances are dropped before
            // the node is taken off the list.
            for (int j = 0; j < i; j++) dropHash(static_cast<HashInst *>(node->slot[j].inst));
            cmpobjlist_rem(ctx, node);
            return 1016;
        }
        h->ctx = ctx;
        h->sym = s;
        h->thread = i;
        // A parameter comes without a declaration and keeps the defaults: no data set, no
        // descending order and no replacing of duplicates.
        if (decl) {
            h->dup = decl->dup;
            h->ordering = decl->ordering;
            h->dataset = decl->dataset;
        }
        node->slot[i].inst = h;
    }
    if (param) cmpobjparm_mark(node);
    return 0;
}

// Turns a parameter's symbol into an object of the given Subtype.
bool asObject(GCMP *ctx, CMPSYM *s, uint16_t subtype) {
    // Changes the symbol only while the compile status is clear, so a failed compile does not
    // leave a half-turned parameter.
    if (!s || (ctx->cs->status && *ctx->cs->status)) return false;
    s->kind = 'o';
    s->type = 'o';
    s->subtype = subtype;
    return true;
}

}  // namespace

extern "C" {

// Returns 0 when the object is there, 1016 when an extension or memory is lacking, and 3000 when
// the name or symbol cannot be used.
int hashobj_create(GCMP *ctx, const char *name, int64_t len, const CMPHASHDECL *decl) {
    if (!ctx || !ctx->cs || !name || len <= 0) return 3000;
    if (!loadServices(ctx)) return 1016;
    CMPSYM *s = cmpsymdx(name, len, 'o', 'o', kSubHash, ctx);
    if (!s || (ctx->cs->status && *ctx->cs->status) || !isHash(s)) return 3000;
    // A name that is already a HASH keeps its object; the newly given declaration is not applied
    // to it.
    if (s->value) return 0;
    return makeHash(ctx, s, decl, false);
}

int hashobj_param(GCMP *ctx, CMPSYM *s) {
    if (!ctx || !ctx->cs) return 3000;
    if (!loadServices(ctx)) return 1016;
    if (s && s->value && isHash(s)) return 0;
    // The symbol already holds something of another kind, which must not be overwritten by a node.
    if (s && s->value) return 3000;
    if (!asObject(ctx, s, kSubHash)) return 3000;
    return makeHash(ctx, s, nullptr, true);
}

// Makes HITERs that belong to no hash yet. Their hash and over fields stay null, so a method
// called on one before an object is shared into the slot gives 1.
int hashiter_param(GCMP *ctx, CMPSYM *s) {
    if (!ctx || !ctx->cs) return 3000;
    if (!loadServices(ctx)) return 1016;
    if (s && s->value && isIter(s)) return 0;
    if (s && s->value) return 3000;
    if (!asObject(ctx, s, kSubIter)) return 3000;
    markObject(s);
    CMPOBJINST *node = cmpobjlist_add(ctx, s);
    if (!node) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, kObjNoMem);
        return 1016;
    }
    for (int i = 0; i < node->nslots; i++) {
        auto *it = new (std::nothrow) HashIter;
        if (!it) {
            if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, kIterNoMem);
            for (int j = 0; j < i; j++) dropIter(static_cast<HashIter *>(node->slot[j].inst));
            cmpobjlist_rem(ctx, node);
            return 1016;
        }
        node->slot[i].inst = it;
    }
    cmpobjparm_mark(node);
    return 0;
}

// Each hold needs its own drop, because the last drop frees the record. Both take null and then do
// nothing.
void hashobj_hold(void *inst) {
    if (inst) static_cast<HashInst *>(inst)->refs++;
}
void hashobj_drop(void *inst) { dropHash(static_cast<HashInst *>(inst)); }
void hashiter_hold(void *inst) {
    if (inst) static_cast<HashIter *>(inst)->refs++;
}
void hashiter_drop(void *inst) { dropIter(static_cast<HashIter *>(inst)); }

// A copy of a HASH or HITER variable into another makes the destination's
// slot of the thread share the source's instance, whatever the scopes of
// the two: a function's parameter is the caller's object for the length of
// the call (cmpobjparm.h), so no second view of a table is ever made.
int hashobj_copy(CMPSYM *src, CMPSYM *dst, CMPTHREAD *t) {
    if (!isHash(src) || !isHash(dst)) return 1;
    return cmpobjparm_share(src, dst, t);
}

int hashiter_copy(CMPSYM *src, CMPSYM *dst, CMPTHREAD *t) {
    if (!isIter(src) || !isIter(dst)) return 1;
    return cmpobjparm_share(src, dst, t);
}

// The HASH must already have its node, since each new iterator is tied to the hash instance of the
// same thread.
int hashiter_create(GCMP *ctx, const char *name, int64_t len, CMPSYM *hash) {
    if (!ctx || !ctx->cs || !name || len <= 0 || !isHash(hash) || !nodeOf(hash)) return 3000;
    if (!iterators(ctx)) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, kNoExt, "QKEAI");
        return 1016;
    }
    CMPSYM *s = cmpsymdx(name, len, 'o', 'o', kSubIter, ctx);
    if (!s || (ctx->cs->status && *ctx->cs->status) || !isIter(s)) return 3000;
    if (s->value) return 0;
    markObject(s);
    CMPOBJINST *node = cmpobjlist_add(ctx, s);
    CMPOBJINST *hn = nodeOf(hash);
    if (!node) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, kObjNoMem);
        return 1016;
    }
    for (int i = 0; i < node->nslots; i++) {
        auto *it = new (std::nothrow) HashIter;
        // Should the hash have fewer slots than the iterator's node, there is nothing to walk on
        // that thread and the creation fails.
        auto *h = i < hn->nslots ? static_cast<HashInst *>(hn->slot[i].inst) : nullptr;
        bool ok = it && h;
        if (ok) {
            try {
                // Done before the iterator's own fields are set because it may run out of memory.
                // A push that throws leaves the list as it was, so the iterator can be deleted
                // directly.
                h->iters.push_back(it);
            } catch (const std::bad_alloc &) {
                ok = false;
            }
        }
        if (!ok) {
            delete it;
            if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, kIterNoMem);
            // The earlier iterators are already on the lists of their hashes; dropIter takes them
            // off, which a bare delete would not do.
            for (int j = 0; j < i; j++) dropIter(static_cast<HashIter *>(node->slot[j].inst));
            cmpobjlist_rem(ctx, node);
            return 1016;
        }
        it->hash = h;
        // Remembered so that followHash can later see whether the variable holds another instance.
        it->over = hash;
        node->slot[i].inst = it;
    }
    return 0;
}

void hashobj_cleanup(GCMP *ctx) {
    if (!ctx) return;
    // Iterators first: they point into their hashes.
    for (int pass = 0; pass < 2; pass++) {
        // The successor is read first, because the node may be taken off the list within the turn.
        for (CMPOBJINST *n = ctx->objhead, *next = nullptr; n; n = next) {
            next = n->next;
            CMPSYM *s = n->sym;
            // Nodes whose symbol no longer points back to them are passed over.
            if (!s || s->value != n) continue;
            if (pass == 0 && isIter(s)) {
                for (int i = 0; i < n->nslots; i++) {
                    dropIter(static_cast<HashIter *>(n->slot[i].inst));
                    n->slot[i].inst = nullptr;
                }
                cmpobjlist_rem(ctx, n);
            } else if (pass == 1 && isHash(s)) {
                for (int i = 0; i < n->nslots; i++) {
                    // Gives up this slot's reference only; an instance that is still held
                    // elsewhere stays until its last drop.
                    dropHash(static_cast<HashInst *>(n->slot[i].inst));
                    n->slot[i].inst = nullptr;
                }
                cmpobjlist_rem(ctx, n);
            }
        }
    }
}

}  // extern "C"

// --- methods ----------------------------------------------------------------

namespace {

int rowOf(const char *meth, int64_t len) {
    if (!meth || len <= 0) return -1;
    for (int r = 0; r < kMethods; r++) {
        const int64_t n = static_cast<int64_t>(std::strlen(kRows[r].name));
        // Case does not matter here, so callers need not raise the name. "find" has 4 characters,
        // and 4 + 6 is the length of "FIND_HASH_".
        if (n == len + kSuffix && strncasecmp(kRows[r].name, meth, static_cast<size_t>(len)) == 0) return r;
    }
    return -1;
}


int setup(QKCMP_INST *inst) {
    GCMP *ctx = cmpinst_context(inst);
    CMPOP *op = inst ? inst->op : nullptr;
    const int row = static_cast<int>(reinterpret_cast<intptr_t>(inst ? inst->userptr : nullptr));
    if (!ctx || !op || row < 0 || row >= kMethods) return 1;
    QKJournal *j = ctx->errjnl;
    const Row &r = kRows[row];
    const int64_t mlen = static_cast<int64_t>(std::strlen(r.name)) - kSuffix;
    const CMPOBJCALL *rec = cmpobjcall(op);
    if (!rec || !rec->obj) {
        if (j) qklStatusToJnl(j, QK_LVL_ERROR, kNoName);
        return 1;
    }
    CMPSYM *o = rec->obj;
    // Covers HASH and HITER alike; whether the method suits a HITER is decided in find_hashfunc.
    if (!nodeOf(o)) {
        if (j) qklStatusToJnl(j, QK_LVL_ERROR, kNoHash, static_cast<int64_t>(o->namelen), o->name, mlen, r.name);
        return 1;
    }
    const int n = op->nargs;
    if (r.noargs && n > 0) {
        if (j) qklStatusToJnl(j, QK_LVL_ERROR, kNoArgs, mlen, r.name, mlen, r.name);
        return 1;
    }
    if (r.needsarg && n == 0) {
        if (j) qklStatusToJnl(j, QK_LVL_ERROR, kOneArg, mlen, r.name);
        return 1;
    }
    if (row == DEFINEKEY || row == DEFINEDATA) {
        bool bad = false;
        for (int i = 1; i <= n; i++) {
            CMPSYM *a = op->slot[i];
            if (a && a->type != 'c') {
                if (j) qklStatusToJnl(j, QK_LVL_ERROR, kCharArg, mlen, r.name, static_cast<int64_t>(a->namelen), a->name);
                // The loop goes on, so one parse tells all arguments of the wrong type.
                bad = true;
            }
        }
        if (bad) return 1;
        // The element variables are read and written through the PDV.
        for (int i = 1; i <= n; i++) {
            CMPSYM *a = op->slot[i];
            // Only a text whose value is known at parse time can name its variable here; other
            // arguments are read when the method runs.
            if (!a || a->kind != 'l' || !a->value) continue;
            auto *x = static_cast<X_STRING *>(a->value);
            int64_t l = x->curlen;
            while (l > 0 && x->data[l - 1] == ' ') l--;
            // A name that is blank or unknown is no error yet: at run time blanks are skipped and
            // unknown names get their message from defineElements.
            if (CMPSYM *v = l > 0 ? lookup(ctx, x->data, l) : nullptr) v->flag1 |= SYM_F1_PROC | SYM_F1_REF | SYM_F1_DEF;
        }
    }
    return 0;
}

// A method on the thread's instance; the method's value goes to operand 0.
int runMethodOn(QKCMP_INST *inst) {
    CMPOP *op = inst ? inst->op : nullptr;
    CMPTHREAD *t = inst ? inst->thread : nullptr;
    const int m = static_cast<int>(reinterpret_cast<intptr_t>(inst ? inst->userptr : nullptr));
    const CMPOBJCALL *rec = cmpobjcall(op);
    CMPOBJINST *node = rec ? nodeOf(rec->obj) : nullptr;
    if (!op || !t || !node || m < 0 || m >= kMethods || t->threadn < 0 || t->threadn >= node->nslots) return 0;
    const int lag = inst->nlag;
    CMPSYM *res = op->slot[0];
    // 0 is success and 1 failure for the methods, except for NUM_ITEMS, which puts its count here.
    auto result = [&](double v) { setNumber(res, t, lag, v); };
    HashIter *iter = nullptr;
    HashInst *h;
    if (isIter(rec->obj)) {
        iter = static_cast<HashIter *>(node->slot[t->threadn].inst);
        // Must come before the tests: moving to the variable's current instance clears the deleted
        // mark left by the former one.
        if (iter) followHash(iter, t->threadn);
        if (!iter || iter->deleted || !iter->hash) {
            result(1);
            return 1;
        }
        h = iter->hash;
    } else {
        h = static_cast<HashInst *>(node->slot[t->threadn].inst);
    }
    if (!h) return 0;
    h->curop = op;
    const int64_t nl = static_cast<int64_t>(h->sym->namelen);
    const char *nm = h->sym->name;
    if (h->state == DELETED) {
        report(t, h->ctx, QK_LVL_ERROR, kDeleted, nl, nm);
        // With the state changed, the message appears once, and later calls take the quiet way out
        // below.
        h->state = FAILED;
        result(1);
        return 1;
    }
    if (h->state == FAILED) {
        result(1);
        return 0;
    }
    // Success is set beforehand, so the branches below have to write a result only when they fail
    // or have a count to give.
    result(0);
    if (m == DEFINEKEY || m == DEFINEDATA || m == DEFINEDONE) {
        // Definitions repeated after DEFINEDONE succeed without changing anything, so a program
        // that runs them again on each pass keeps its table.
        if (h->state == DEFINED) return 0;
        const bool ok = m == DEFINEDONE ? defineDone(h, t) : defineElements(h, t, lag, op, rec, m == DEFINEKEY);
        if (ok) {
            if (m == DEFINEDONE) h->state = DEFINED;
            return 0;
        }
        // There is no way back from here: a partly defined object is not used, even if a later
        // definition would be right.
        h->state = FAILED;
        result(1);
        return 1;
    }
    // The methods below need the table and the sized blocks, which exist only after DEFINEDONE.
    // The state is left alone, so the object can still be completed.
    if (h->state == DEFINING) {
        report(t, h->ctx, QK_LVL_ERROR, kNoCall, int64_t{10}, "DEFINEDONE", nl, nm);
        result(1);
        return 0;
    }
    QKEaiIter *walker = nullptr;
    // A HITER steps with its own iterator. The HASH has a separate one, made at its first step, so
    // the two do not disturb each other's position.
    if (kRows[m].stepping) {
        if (iter) {
            walker = iterOf(iter);
        } else {
            if (!h->own) {
                QKEaiInterface *ai = iterators(h->ctx);
                if (ai) ai->create(ai, h->arr, &h->own);
            }
            walker = h->own;
        }
        if (!walker) {
            report(t, h->ctx, QK_LVL_ERROR, kIterNoMem);
            result(1);
            return 0;
        }
    }
    void *val = nullptr;
    switch (m) {
    case ADD:
    case REPLACE: {
        if (!buildBlocks(h, t, lag, op, rec, m, m == ADD ? kAddMsgs : kRepMsgs)) {
            result(1);
            break;
        }
        const QKStatus rc = store(h, m == REPLACE || h->dup == 1);
        // store() turns a present key into success when it replaces, so this can be met only by
        // ADD.
        if (rc == QKEAA_PRESENT && h->dup == 255) report(t, h->ctx, QK_LVL_ERROR, kDupKey, nl, nm);
        if (rc != QK_OK) result(1);
        break;
    }
    case REMOVE:
        // The table is asked only when the key block is complete. A key that is too long fails
        // like one that is not there, without a message.
        if (!buildBlocks(h, t, lag, op, rec, m, kRemMsgs) ||
            h->arr->remove(h->arr, h->keyblock.data(), h->keysize) != QK_OK)
            result(1);
        break;
    case FIND:
    case CHECK:
        if (!buildBlocks(h, t, lag, op, rec, m, kFindMsgs) ||
            h->arr->find(h->arr, h->keyblock.data(), h->keysize, &val, nullptr) != QK_OK) {
            result(1);
            break;
        }
        // val points to the entry's data inside the table. CHECK stops at knowing that it is there
        // and leaves the variables unchanged.
        if (m == FIND && !blockToVars(h, t, lag, static_cast<const char *>(val))) result(1);
        break;
    case FIRST:
    case LAST:
        // Only the data are fetched, so a key variable changes only if it was defined as a data
        // element too.
        if (walker->step(walker, move(h, m), nullptr, 0, nullptr, nullptr, &val, nullptr) != QK_OK ||
            !blockToVars(h, t, lag, static_cast<const char *>(val)))
            result(1);
        break;
    case NEXT:
    case PREV:
        // A HITER skips this and goes on from its own position. On the HASH, a key that cannot be
        // built or sought gives 1, and no step is taken.
        if (!iter) {
            // The HASH's own walk goes on from the key its key variables hold.
            if (!varsToBlock(h, t, lag, h->keys, h->keyblock, false, 0) ||
                walker->step(walker, QKEAI_SEEK, h->keyblock.data(), h->keysize, nullptr, nullptr, nullptr, nullptr) !=
                    QK_OK) {
                result(1);
                break;
            }
        }
        if (walker->step(walker, move(h, m), nullptr, 0, nullptr, nullptr, &val, nullptr) != QK_OK ||
            !blockToVars(h, t, lag, static_cast<const char *>(val)))
            result(1);
        break;
    case NUM_ITEMS: result(h->arr ? static_cast<double>(static_cast<uint64_t>(h->arr->count)) : 0); break;
    case CLEAR:
        // The entries go, while the definitions, the blocks and the state stay, so ADD can fill
        // the table again.
        h->arr->clear(h->arr);
        break;
    case DELETE:
        // A parameter's objects belong to the caller.
        if (cmpobjparm_isparam(node)) break;
        // Deleting a HITER leaves its hash and the other iterators as they are. Deleting the HASH
        // ends the table and marks all its HITERs as deleted.
        if (iter) {
            if (iter->it) iter->it->release(iter->it);
            iter->it = nullptr;
            iter->deleted = true;
        } else {
            destroyContents(h);
        }
        break;
    default: break;
    }
    return 0;
}

// No C++ exception leaves a method: memory running out is a failed call.
int runMethod(QKCMP_INST *inst) {
    try {
        return runMethodOn(inst);
    } catch (const std::bad_alloc &) {
        if (inst && inst->thread) report(inst->thread, cmpinst_context(inst), QK_LVL_ERROR, kNoMem);
        // The result may already have been set to 0 when the memory ran out, so it is put to 1
        // here.
        if (inst && inst->op) setNumber(inst->op->slot[0], inst->thread, inst->nlag, 1);
        return 1;
    }
}

}  // namespace

extern "C" {

// Accepts every method name on a HASH or HITER variable; the narrower choice for a HITER is made,
// with a message, in find_hashfunc.
int is_hashfunc(GCMP *ctx, const char *name, int64_t len, int *index) {
    if (!name || len <= 0) return 0;
    const int64_t dot = cmpobj::methodDot(name, len);
    const char *meth = name;
    int64_t mlen = len;
    if (dot > 0) {
        CMPSYM *s = lookup(ctx, name, dot);
        if (!isHash(s) && !isIter(s)) return 0;
        meth = name + dot + 1;
        mlen = len - dot - 1;
    }
    const int r = rowOf(meth, mlen);
    if (r < 0) return 0;
    if (index) *index = r;
    return 1;
}

void *find_hashfunc(GCMP *ctx, const char *meth, int64_t mlen, const char *var, int64_t vlen) {
    if (!ctx || !var || vlen <= 0) return nullptr;
    const int r = rowOf(meth, mlen);
    // An unknown method skips the lookup and leaves s null, so the next test also covers r = -1
    // before kRows is read.
    CMPSYM *s = r >= 0 ? lookup(ctx, var, vlen) : nullptr;
    if (!isHash(s) && !isIter(s)) return nullptr;
    // A HITER knows the steps, NUM_ITEMS and DELETE. Others, such as ADD, are refused here with a
    // message, while an unknown method or variable gives a plain null.
    if (isIter(s) && !kRows[r].iter) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, kNoIter, mlen, meth);
        return nullptr;
    }
    return cmpfun_find(kRows[r].name, static_cast<int64_t>(std::strlen(kRows[r].name)), ctx);
}

// Stops at the first failure and returns its code, leaving the rows before it installed. All rows
// share setup and runMethod and differ in their name and user word.
int hashobj_install(GCMP *ctx) {
    for (int r = 0; r < kMethods; r++) {
        QKCMP_INSTREC rec{};
        rec.name = kRows[r].name;
        rec.setup = setup;
        rec.run = runMethod;
        rec.result.ctype = QKCMP_CT_DOUBLE;
        rec.result.flags = QKCMP_IA_RESULT;
        rec.flags[1] = QKCMP_IF1_VARARGS;
        rec.user = reinterpret_cast<void *>(static_cast<intptr_t>(r));
        if (int rc = qkcmpinst(&rec, ctx)) return rc;
    }
    return 0;
}

}  // extern "C"
