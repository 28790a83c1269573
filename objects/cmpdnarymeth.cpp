// Dictionary methods (d.NUM_ITEMS(), d.FIRST(v), ...), installed as
// built-in functions named METHOD_DNARY_.
//
// The operation builder keeps the object symbol of a dotted call in the
// operation's slot after its last argument (base/cmpobjcall.h); the
// parse-time routine checks the call there and the run routine reads the
// dictionary from it.  The
// method's row travels as the installed entry's user word.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpobjcall.h"
#include "base/cmpstate.h"
#include "base/cmpsym.h"
#include "objects/cmpdnary.h"
#include "objects/cmpobjval.h"
#include "runtime/cmpinst.h"
#include "runtime/cmppdvaddr.h"

namespace {

using cmpobj::missing;
using cmpobj::lookup;
using cmpobj::msg;
using cmpobj::setNumber;

const QKStatus kNoName = msg(315), kNoSym = msg(316), kNoArgs = msg(317), kOneArg = msg(318),
               kMinArgs = msg(319), kTooMany = msg(320);

// The order here is the order of kMethods, and the same number is handed to setup and run as the
// user word. A new method has to be put at the same place in both lists, with kRows kept last.
enum Row { CLEAR, CLONE, DESCRIBE, FIRST, HASNEXT, HASPREV, LAST, NEXT, NUM_ITEMS, PREV, REF, REMOVE, SKIPNEXT,
           SKIPPREV, kRows };

struct Method {
    const char *name;
    // Counts of the arguments between the parentheses: slot 0 of the operation holds the result
    // and slots 1 to nargs hold the arguments, so neither the result nor the object is counted.
    int maxargs, minargs;
    bool anyresult;  // the result takes the stored value's type
};

constexpr Method kMethods[kRows] = {
    {"CLEAR_DNARY_", 0, 0, false},    {"CLONE_DNARY_", 7, 2, false},    {"DESCRIBE_DNARY_", 7, 2, false},
    {"FIRST_DNARY_", 3, 1, false},    {"HASNEXT_DNARY_", 2, 0, false},  {"HASPREV_DNARY_", 2, 0, false},
    {"LAST_DNARY_", 3, 1, false},     {"NEXT_DNARY_", 0, 0, true},      {"NUM_ITEMS_DNARY_", 0, 0, false},
    {"PREV_DNARY_", 0, 0, true},      {"REF_DNARY_", 7, 2, false},      {"REMOVE_DNARY_", 6, 1, false},
    {"SKIPNEXT_DNARY_", 0, 0, false}, {"SKIPPREV_DNARY_", 0, 0, false},
};
constexpr int64_t kSuffix = 7;  // "_DNARY_"

// The row whose name is the method followed by the suffix (case kept), or -1.
int rowOf(const char *meth, int64_t len) {
    if (!meth || len <= 0) return -1;
    for (int r = 0; r < kRows; r++) {
        const int64_t n = static_cast<int64_t>(std::strlen(kMethods[r].name));
        // The lengths are compared first, so a mere prefix does not match: "HAS" would need a name
        // of 10 characters, while "HASNEXT_DNARY_" has 14. For "LAST", 4 + 7 gives the 11 of
        // "LAST_DNARY_".
        if (n == len + kSuffix && std::memcmp(kMethods[r].name, meth, static_cast<size_t>(len)) == 0) return r;
    }
    return -1;
}

// Null gives false, so callers can pass the outcome of a failed lookup straight in.
bool isDict(const CMPSYM *s) { return s && s->type == 'o' && s->subtype == 256; }


// Null when the operation has no call record; setup then reports kNoName, and run does nothing.
CMPSYM *objectOf(const CMPOP *op) {
    const CMPOBJCALL *rec = cmpobjcall(op);
    return rec ? rec->obj : nullptr;
}

// Checks a call at parse time; 1 rejects it, 0 accepts it. The symbol flags are changed only after
// all checks have passed.
int setup(QKCMP_INST *inst) {
    GCMP *ctx = cmpinst_context(inst);
    CMPOP *op = inst ? inst->op : nullptr;
    auto *f = inst ? static_cast<CMPFUNC *>(inst->function) : nullptr;
    // The pointer itself is the row number and must not be followed. A null inst gives row 0,
    // which is a valid row, so the test below depends on op being null as well.
    const int row = static_cast<int>(reinterpret_cast<intptr_t>(inst ? inst->userptr : nullptr));
    if (!ctx || !op || !f || row < 0 || row >= kRows) return 1;
    QKJournal *j = ctx->errjnl;
    const Method &m = kMethods[row];
    // Messages show the name without its suffix: "FIRST_DNARY_" has 12 characters, and 12 - 7
    // leaves the 5 of FIRST.
    const int64_t mlen = static_cast<int64_t>(std::strlen(m.name)) - kSuffix;
    CMPSYM *d = objectOf(op);
    if (!d) {
        if (j) qklStatusToJnl(j, QK_LVL_ERROR, kNoName);
        return 1;
    }
    if (!isDict(d)) {
        if (j) qklStatusToJnl(j, QK_LVL_ERROR, kNoSym, static_cast<int64_t>(d->namelen), d->name, mlen, m.name);
        return 1;
    }
    const int n = op->nargs;
    // Tested before the general maximum, so a method without arguments gets its own message
    // instead of "at most 0".
    if (m.maxargs == 0 && n > 0) {
        if (j) qklStatusToJnl(j, QK_LVL_ERROR, kNoArgs, mlen, m.name);
        return 1;
    }
    if (n < m.minargs) {
        if (j) {
            if (m.minargs == 1) qklStatusToJnl(j, QK_LVL_ERROR, kOneArg, mlen, m.name);
            else qklStatusToJnl(j, QK_LVL_ERROR, kMinArgs, mlen, m.name, m.minargs);
        }
        return 1;
    }
    if (n > m.maxargs) {
        if (j) qklStatusToJnl(j, QK_LVL_ERROR, kTooMany, mlen, m.name, m.maxargs);
        return 1;
    }
    // Outputs and stored values are read and written through the PDV.
    for (int i = 1; i <= n; i++) {
        // REMOVE takes nothing but keys. In DESCRIBE the first argument is an output (the array
        // flag) and the keys start at the second.
        const bool keyonly = row == REMOVE || (row == DESCRIBE && i > 1);
        if (!keyonly && op->slot[i]) op->slot[i]->flag1 |= SYM_F1_PROC | SYM_F1_DEF | SYM_F1_REF;
    }
    return 0;
}

// The value reached by an iteration step into the outputs of FIRST/LAST.
void firstLast(CMPSYM *d, CMPTHREAD *t, CMPOP *op, int lag, bool backwards) {
    CMPSYM *res = op->slot[0];
    const int n = op->nargs;
    // The outputs are set to missing and the result to 1 before the step, so an empty dictionary
    // needs no further work. Success is 0 here, the opposite of HASNEXT and SKIPNEXT.
    if (n >= 2) setNumber(op->slot[2], t, lag, missing());
    if (n >= 3) setNumber(op->slot[3], t, lag, missing());
    setNumber(res, t, lag, 1);
    CMPDVALUE v;
    cmpdnary_iter(d, t, backwards, 1, &v);
    // Called before the test of v.found, so the first argument is also handed on when the step
    // reached nothing.
    cmpdnary_setresult(d, op->slot[1], &v, t, lag);
    if (!v.found) return;
    setNumber(res, t, lag, 0);
    if (n >= 2) setNumber(op->slot[2], t, lag, v.typecode);
    if (n >= 3) setNumber(op->slot[3], t, lag, v.isarray ? 1 : 0);
}

// Finds out whether there is a neighbour by really taking the step, then describes the value
// reached. The result is 1 when there is one, and the outputs stay missing otherwise.
void hasStep(CMPSYM *d, CMPTHREAD *t, CMPOP *op, int lag, bool backwards) {
    const int n = op->nargs;
    if (n >= 1) setNumber(op->slot[1], t, lag, missing());
    if (n >= 2) setNumber(op->slot[2], t, lag, missing());
    setNumber(op->slot[0], t, lag, 0);
    CMPDVALUE v;
    cmpdnary_iter(d, t, backwards, 0, &v);
    if (!v.found) return;
    setNumber(op->slot[0], t, lag, 1);
    if (n >= 1) setNumber(op->slot[1], t, lag, v.typecode);
    if (n >= 2) setNumber(op->slot[2], t, lag, v.isarray ? 1 : 0);
    CMPDVALUE back;
    // The probe moved the dictionary's walk, so a step the other way follows; without it, HASNEXT
    // followed by NEXT would pass over the element just probed. The value it yields is not used.
    cmpdnary_iter(d, t, !backwards, 0, &back);
}

// Carries out a call on the running thread. The return value is 0 in every case; success or
// failure is told through the result operand.
int run(QKCMP_INST *inst) {
    CMPOP *op = inst ? inst->op : nullptr;
    CMPTHREAD *t = inst ? inst->thread : nullptr;
    const int row = static_cast<int>(reinterpret_cast<intptr_t>(inst ? inst->userptr : nullptr));
    CMPSYM *d = objectOf(op);
    if (!op || !t || !isDict(d) || row < 0 || row >= kRows) return 0;
    const int lag = inst->nlag;
    const long th = t->threadn;
    CMPSYM *res = op->slot[0];
    const int n = op->nargs;
    CMPDVALUE v;
    switch (row) {
    case CLEAR: cmpdnaryclear(d, th); break;
    case CLONE:
    case REF:
        // Slot 1 is the value to store and the keys follow it, hence n - 1: d.REF(v, 1, 2) has n =
        // 3 and passes two keys starting at slot 2.
        setNumber(res, t, lag,
                  cmpdnary_insert(d, t, &op->slot[2], n - 1, op->slot[1], row == REF ? CMPD_REF : CMPD_CLONE));
        break;
    case REMOVE: setNumber(res, t, lag, cmpdnary_remove(d, t, &op->slot[1], n)); break;
    case DESCRIBE:
        // Missing first, so a failed lookup, an absent key and a type code of 0 all end with both
        // outputs missing.
        setNumber(res, t, lag, missing());
        setNumber(op->slot[1], t, lag, missing());
        if (cmpdnary_lookup(d, t, &op->slot[2], n - 1, &v) == 0 && v.found && v.typecode != 0) {
            setNumber(res, t, lag, v.typecode);
            setNumber(op->slot[1], t, lag, v.isarray ? 1 : 0);
        }
        break;
    case FIRST: firstLast(d, t, op, lag, false); break;
    case LAST: firstLast(d, t, op, lag, true); break;
    case NEXT:
    case PREV:
        cmpdnary_iter(d, t, row == PREV, 0, &v);
        // The element goes straight into the result, which is why these two rows are installed
        // with a dynamic type. There is no status to test, so programs ask HASNEXT or HASPREV
        // first.
        cmpdnary_setresult(d, res, &v, t, lag);
        break;
    case HASNEXT: hasStep(d, t, op, lag, false); break;
    case HASPREV: hasStep(d, t, op, lag, true); break;
    case NUM_ITEMS: {
        const int64_t c = cmpdnary_count(d, th);
        // A negative count means that there is no count to give, and it becomes missing instead of
        // a negative number.
        setNumber(res, t, lag, c < 0 ? missing() : static_cast<double>(static_cast<uint64_t>(c)));
        break;
    }
    case SKIPNEXT:
    case SKIPPREV:
        cmpdnary_iter(d, t, row == SKIPPREV, 0, &v);
        setNumber(res, t, lag, v.found ? 1 : 0);
        break;
    default: break;
    }
    return 0;
}

}  // namespace

extern "C" {

// Tells whether a name is a dictionary method. In "D.FIRST" the dot is at 1, so D is looked up and
// the 5 characters after the dot are matched. Without a dot only the method name is tested.
int is_dnaryfunc(GCMP *ctx, const char *name, int64_t len, int *index) {
    if (!name || len <= 0) return 0;
    const int64_t dot = cmpobj::methodDot(name, len);
    const char *meth = name;
    int64_t mlen = len;
    if (dot > 0) {
        CMPSYM *s = lookup(ctx, name, dot);
        if (!isDict(s)) return 0;
        meth = name + dot + 1;
        mlen = len - dot - 1;
    }
    const int r = rowOf(meth, mlen);
    if (r < 0) return 0;
    if (index) *index = r;
    return 1;
}

void *find_dnaryfunc(GCMP *ctx, const char *meth, int64_t mlen, const char *var, int64_t vlen) {
    if (!ctx || !var || vlen <= 0) return nullptr;
    char up[32];
    // The buffer needs no end mark because rowOf takes a length. The longest method name has 9
    // characters, so anything that does not fit in 32 cannot be a method.
    if (mlen <= 0 || mlen >= static_cast<int64_t>(sizeof up)) return nullptr;
    // rowOf compares with case kept, so a name written in lower case has to be raised first.
    for (int64_t i = 0; i < mlen; i++) up[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(meth[i])));
    const int r = rowOf(up, mlen);
    if (r < 0 || !isDict(lookup(ctx, var, vlen))) return nullptr;
    return cmpfun_find(kMethods[r].name, static_cast<int64_t>(std::strlen(kMethods[r].name)), ctx);
}

// Stops at the first row that cannot be installed and returns its code; the rows before it stay
// installed.
int cmpdnary_install(GCMP *ctx) {
    for (int r = 0; r < kRows; r++) {
        QKCMP_INSTREC rec{};
        rec.name = kMethods[r].name;
        rec.setup = setup;
        rec.run = run;
        rec.result.ctype = kMethods[r].anyresult ? QKCMP_CT_DYNAMIC : QKCMP_CT_DOUBLE;
        rec.flags[1] = QKCMP_IF1_VARARGS;
        rec.user = reinterpret_cast<void *>(static_cast<intptr_t>(r));
        if (int rc = qkcmpinst(&rec, ctx)) return rc;
    }
    return 0;
}

}  // extern "C"
