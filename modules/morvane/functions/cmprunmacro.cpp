// rc = RUN_MACRO('name', x1, x2, ...) and rc = RUN_QORFILE('fileref', x1, ...):
// a host macro, or the host source file a file reference names, run
// through the context's code submission.  Before the run each variable
// after the first argument becomes the macro variable of its name (text
// values quoted, numbers as numbers); after it each variable takes the
// macro variable's value back.  rc is 0, 1 when an argument or exchange
// failed, or the submission's status; a failure never stops the program.
//
// The macro name (RUN_MACRO) must be a name: a letter or underscore, then
// letters, digits and underscores, 1 to 32 characters; the file reference
// (RUN_QORFILE) a name of 1 to 8 characters that the kernel has assigned.
// A literal is checked when the call is parsed, a variable's value at each
// run: nothing is submitted for a value that is no such name.  Arrays and
// matrices are not passed (166/513): their value location is no number.
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "base/client/qkclient.h"
#include "modules/common/mcn.h"
#include "modules/morvane/functions/cmprunmacro.h"
#include "modules/morvane/session/cmpsessfn.h"
#include "modules/morvane/session/cmpsubm.h"
#include "modules/morvane/mcnhost.h"
#include "special/cmpspecial.h"

extern "C" {
void cmppdv_growString(CMPTHREAD *t, X_STRING *x, CMPSYM *sym, int64_t needed) __attribute__((weak));
}

#define QKCMP_INST_TRUNCRET 0x80FFC979u /* The value returned for argument %hs is truncated to %i characters. */

namespace {

using namespace sessfn;

constexpr int kMsgInstall = 511, kMsgName = 512, kMsgArgKind = 513, kMsgReadBack = 515,
              kMsgLiteral = 516, kMsgFileref = 523;
constexpr int kMacroMax = 32, kFilerefMax = 8;

enum class Kind { Macro, Qorfile };
struct Fn {
    const char *name;
    int64_t len;
};
constexpr Fn kMacro{"RUN_MACRO", 9}, kQorfile{"RUN_QORFILE", 11};
const Fn &fnOf(Kind k) { return k == Kind::Macro ? kMacro : kQorfile; }

// The submissions of all threads of a step go one at a time: they share
// the context's submission and the session's macro variables.
std::mutex gRunMu;

double missingValue() { return bitsValue(CMPSUBM_MISSING_BITS); }

// The value of the first argument is a macro name or an assigned file
// reference; else reported, false.
bool validTarget(Kind k, std::string_view v) {
    if (k == Kind::Macro) {
        if (isName(v, kMacroMax)) return true;
        msg(kMsgName, kMacro.name);
        return false;
    }
    if (isName(v, kFilerefMax)) {
        char padded[kFilerefMax + 1];
        std::memset(padded, ' ', kFilerefMax);
        std::memcpy(padded, v.data(), v.size());
        padded[kFilerefMax] = 0;
        if (mcn_hostvec && hostSvc39_200(padded, Exported_QKHandle) == 0) return true;
    }
    msg(kMsgFileref, v);
    return false;
}

int check(QKCMP_INST *inst, Kind k) {
    CMPOP *op = inst ? inst->op : nullptr;
    if (!op) return 1;
    const Fn &f = fnOf(k);
    // 1. A character variable or literal first.
    CMPSYM *first = op->nargs >= 1 ? op->slot[1] : nullptr;
    if (!first || first->type != 'c' || (first->kind != 'v' && first->kind != 'l')) {
        msg(kMsgName, f.name);
        return 1;
    }
    // 2-3. A literal is checked now.
    if (first->kind == 'l' && !validTarget(k, literalText(first))) return 1;
    // 4. The result is set by the call; every further argument is set too.
    if (CMPSYM *r = op->slot[0]) {
        r->flag1 |= SYM_F1_DEF | SYM_F1_PROC;
        r->flag4 |= 0x80;
    }
    bool literal = false;
    for (int i = 2; i <= op->nargs; i++) {
        CMPSYM *a = op->slot[i];
        if (!a) continue;
        a->flag1 |= SYM_F1_DEF | SYM_F1_REF;
        if (a->kind == 'l') {
            const std::string pos = std::to_string(i);
            msg(kMsgLiteral, pos, f.name);
            literal = true;
        }
    }
    return literal ? 1 : 0;
}

// The text a macro variable came back with, quotes removed when it is
// wholly quoted (inner doubled quotes undoubled).
std::string dequoted(std::string_view v) {
    if (v.size() > 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) {
        const char q = v.front();
        std::string out;
        for (size_t i = 1; i + 1 < v.size(); i++) {
            out += v[i];
            if (v[i] == q && i + 2 < v.size() && v[i + 1] == q) i++;
        }
        return out;
    }
    return std::string(v);
}

// Writes text into a character variable: what fits its declared length,
// the rest of a fixed-length value blank; false when it was cut.
bool putChar(CMPSYM *s, X_STRING *x, CMPTHREAD *t, std::string_view text) {
    const int64_t declared = x->maxlen > 0 ? x->maxlen : static_cast<int64_t>(text.size());
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(text.size()), declared);
    const int64_t fill = s->subtype == 128 ? want : declared;
    if ((fill > x->alloclen || !x->data) && cmppdv_growString) cmppdv_growString(t, x, s, fill);
    if (!x->data) return true;
    const int64_t room = std::min(fill, x->alloclen);
    const int64_t n = std::min(want, room);
    if (n > 0) std::memcpy(x->data, text.data(), static_cast<size_t>(n));
    if (room > n) std::memset(x->data + n, ' ', static_cast<size_t>(room - n));
    x->curlen = room;
    return static_cast<int64_t>(text.size()) <= declared;
}

int runCall(QKCMP_INST *inst, Kind k) {
    CMPOP *op = inst ? inst->op : nullptr;
    CMPTHREAD *t = inst ? inst->thread : nullptr;
    GCMP *ctx = cmpinst_context(inst);
    if (!op || !t || !ctx || op->nargs < 1 || !op->slot[1]) return 0;
    const int voffset = inst->nlag;
    double *result = op->slot[0] ? numLocation(op->slot[0], t, voffset) : nullptr;
    const Fn &f = fnOf(k);
    std::lock_guard lock(gRunMu);
    const double rc = [&]() -> double {
        // 1. The target's current value.
        CMPSYM *first = op->slot[1];
        std::string target;
        if (first->kind == 'l') {
            target = literalText(first);
        } else {
            const X_STRING *x = charLocation(first, t, voffset);
            target = x && x->data ? trimmed(x->data, x->curlen) : std::string_view();
            if (!validTarget(k, target)) return 1;
        }
        // 2. The session is reset first.
        if (int st = cmpsubm_send(ctx, 1, nullptr, cmpsubm_resettext, CMPSUBM_RESETLEN)) return st;
        // 3-4. The variables as macro variables.
        void *table = reinterpret_cast<void *>(hostSvc40_277(cmpsubm_handle(cmpsubm_of(ctx))));
        if (!table) return 1;
        for (int i = 2; i <= op->nargs; i++) {
            CMPSYM *a = op->slot[i];
            if (!a) continue;
            if (a->type == 'c') {
                const X_STRING *x = charLocation(a, t, voffset);
                if (!x) {
                    if (hostMacroVarSet(table, a->name, static_cast<int64_t>(a->namelen), missingValue(), 76, 0) < 0)
                        return 1;
                    continue;
                }
                // A fixed-length value passes without its trailing blanks.
                std::string_view v = x->data ? std::string_view(x->data, static_cast<size_t>(x->curlen)) : "";
                if (a->subtype != 128) v = trimmed(v.data(), static_cast<int64_t>(v.size()));
                if (cmpsubm_setmvar(ctx, table, a->name, a->namelen, nullptr, v.data(), static_cast<int64_t>(v.size())))
                    return 1;
            } else if (a->type == 'n' && a->kind == 'v') {
                const double *p = numLocation(a, t, voffset);
                if (hostMacroVarSet(table, a->name, static_cast<int64_t>(a->namelen), p ? *p : missingValue(), 76, 0) < 0)
                    return 1;
            } else {
                msg(kMsgArgKind, f.name, std::string_view(a->name, a->namelen));
                return 1;
            }
        }
        // 5-6. The invocation, then the run of everything queued.
        const std::string call = (k == Kind::Macro ? "%" : "%inc ") + target + ";";
        if (int st = cmpsubm_send(ctx, 0, nullptr, call.c_str(), static_cast<int64_t>(call.size()))) return st;
        if (int st = cmpsubm_send(ctx, 1, nullptr, " ", 1)) return st;
        // 7. The values back.
        for (int i = 2; i <= op->nargs; i++) {
            CMPSYM *a = op->slot[i];
            if (!a) continue;
            const std::string_view name(a->name, a->namelen);
            if (a->type == 'c') {
                X_STRING *x = charLocation(a, t, voffset);
                char *text = nullptr;
                int64_t len = 0;
                if (hostMacroVarGetLen(table, a->name, static_cast<int64_t>(a->namelen), &text, &len, 78, 0) != 1) {
                    if (x) putChar(a, x, t, "");
                    msg(kMsgReadBack, f.name, name);
                    return 1;
                }
                const std::string v = dequoted(std::string_view(text ? text : "", text ? static_cast<size_t>(len) : 0));
                if (text) hostSvc40_94(text);
                if (x && !putChar(a, x, t, v)) {
                    if (auto *j = reinterpret_cast<QKJournal *>(t->jrnlog)) {
                        const std::string n(name);
                        qklStatusToJnl(j, QK_LVL_ERROR, QKCMP_INST_TRUNCRET, n.c_str(), static_cast<int>(x->maxlen));
                    }
                }
            } else if (a->type == 'n' && a->kind == 'v') {
                double v = missingValue();
                if (hostMacroVarGet(table, a->name, static_cast<int64_t>(a->namelen), &v, 78, 0) != 1) {
                    msg(kMsgReadBack, f.name, name);
                    return 1;
                }
                if (double *p = numLocation(a, t, voffset)) *p = v;
            }
        }
        return 0;
    }();
    if (result) *result = rc;
    return 0;
}

int installOne(const Fn &f, QKCMP_INSTSETUP setup, QKCMP_INSTRUN run, GCMP *ctx) {
    QKCMP_INSTARG arg{};
    arg.ctype = QKCMP_CT_CHAR;
    arg.flags2 = 0x01;
    QKCMP_INSTREC rec{};
    rec.name = f.name;
    rec.setup = setup;
    rec.run = run;
    rec.nargs = 1;
    rec.args = &arg;
    rec.result.ctype = QKCMP_CT_DOUBLE;
    rec.flags[1] = QKCMP_IF1_VARARGS;
    return qkcmpinst(&rec, ctx);
}

}  // namespace

extern "C" {

int cmprunmacro_check(QKCMP_INST *inst) { return check(inst, Kind::Macro); }
int cmprunqorfile_check(QKCMP_INST *inst) { return check(inst, Kind::Qorfile); }
int cmprunmacro_run(QKCMP_INST *inst) { return runCall(inst, Kind::Macro); }
int cmprunqorfile_run(QKCMP_INST *inst) { return runCall(inst, Kind::Qorfile); }

int cmpinstall_runmacro(GCMP *ctx) {
    if (int st = installOne(kMacro, cmprunmacro_check, cmprunmacro_run, ctx)) {
        msg(kMsgInstall, kMacro.name);
        return st;
    }
    if (int st = installOne(kQorfile, cmprunqorfile_check, cmprunqorfile_run, ctx)) {
        msg(kMsgInstall, kQorfile.name);
        return st;
    }
    return 0;
}

}  // extern "C"
