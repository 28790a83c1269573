// x = GET_SUMMARY_STAT(dataset, variable, statistic [, filter [, x1, ...]])
// and x = GET_FREQUENCY_STAT(dataset, variable, value [, filter [, x1, ...]]):
// a statistic of a data set's variable computed by the host over the rows
// that pass the filter, through the context's code submission.  The
// arguments travel as macro variables, a short host program is generated
// and run, the answer comes back from a macro variable.  Any failure leaves
// the missing value; the program goes on.
//
// In the filter, $name refers to a program variable (one of the arguments
// after the filter when the filter is not a literal); it becomes the macro
// reference &name, and the variable's value is passed as a macro variable
// (text quoted).  A filter held in a variable may hold only names, $names,
// numbers, quoted texts, operators and parentheses: nothing that the host
// would read as code of its own.  The value GET_FREQUENCY_STAT compares
// with is passed quoted too, never pasted between quotes of the program.
#include <cctype>
#include <cmath>
#include <new>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpsym.h"
#include "modules/common/mcn.h"
#include "modules/morvane/session/cmpsessfn.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/session/cmpsubm.h"
#include "dataset/cmpdsx.h"

#include "modules/morvane/functions/cmpsumstat.h"

namespace {

using namespace sessfn;

constexpr int kMsgInstall = 511, kMsgArgKind = 513, kMsgUnknownVar = 518, kMsgType = 520, kMsgLiteral = 521,
              kMsgNoDataset = 644, kMsgOpen = 622, kMsgEmpty = 634, kMsgNoVariable = 641, kMsgStatistic = 642,
              kMsgFilter = 643;

struct Fn {
    const char *name;
    int64_t len;
};
constexpr Fn kSummary{"GET_SUMMARY_STAT", 16}, kFrequency{"GET_FREQUENCY_STAT", 18};

constexpr const char *kStatistics[] = {"CSS",   "CV",  "KURTOSIS", "LCLM",   "MAX",      "MIN",    "MEAN",
                                       "MEDIAN", "MODE", "N",       "NMISS",  "P1",       "P10",    "P25",
                                       "P5",    "P50", "P75",      "P90",    "P95",      "P99",    "PROBT",
                                       "Q1",    "Q3",  "QRANGE",   "RANGE",  "SKEWNESS", "STDDEV", "STDERR",
                                       "SUM",   "T",   "UCLM",     "USS"};

bool isStatistic(std::string_view s) {
    for (const char *k : kStatistics)
        if (s == k) return true;
    return false;
}

// The per-call state of a call site: the filter last converted and the
// variables it names.
struct CallState {
    std::string cached;
    bool converted = false;
    std::string filter;            // "$" replaced by "&"
    std::vector<CMPSYM *> refs;
};

// Call sites of a context (CMPSTEP.further[CMPSTEP_SUMSTAT]), freed with it.
struct Calls {
    std::map<const CMPOP *, CallState> sites;
};

// The calls of all threads go one at a time: they share the context's
// submission, its call states and the session's macro variables.
std::recursive_mutex gMu;

CallState *stateOf(GCMP *ctx, const CMPOP *op) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st) return nullptr;
    auto *calls = static_cast<Calls *>(st->further[CMPSTEP_SUMSTAT]);
    if (!calls) {
        calls = new (std::nothrow) Calls;
        if (!calls) return nullptr;
        st->further[CMPSTEP_SUMSTAT] = calls;
    }
    return &calls->sites[op];
}

// A filter held in a variable: names, $names, numbers, quoted texts,
// operators and parentheses only.  Quoted texts may not hold a macro
// trigger either.
bool safeFilter(std::string_view f) {
    for (size_t i = 0; i < f.size(); i++) {
        const char c = f[i];
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            for (; j < f.size(); j++) {
                if (f[j] == '%' || f[j] == '&') return false;
                if (f[j] == c) {
                    if (j + 1 < f.size() && f[j + 1] == c) {
                        j++;
                        continue;
                    }
                    break;
                }
            }
            if (j >= f.size()) return false;
            i = j;
            continue;
        }
        if (c == '$') {
            if (i + 1 >= f.size() || !(std::isalpha(static_cast<unsigned char>(f[i + 1])) || f[i + 1] == '_'))
                return false;
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ' ') continue;
        if (std::strchr("=<>^~!+-*/|,:()", c)) continue;
        return false;
    }
    return true;
}

// Converts the filter of a call: "$" becomes "&", each $name is resolved
// (a literal filter: the program's symbol; else an argument after the
// fourth).  The same text as last time is not converted again.  false
// after a reported failure.
bool convertFilter(CallState &cs, const CMPOP *op, GCMP *ctx, std::string_view text, bool literal,
                   const Fn &fn) {
    if (cs.converted && text == cs.cached) return true;
    cs.converted = false;
    cs.refs.clear();
    if (!literal && !safeFilter(text)) {
        msg(kMsgFilter, fn.name);
        return false;
    }
    cs.filter.assign(text);
    for (char &c : cs.filter)
        if (c == '$') c = '&';
    bool ok = true;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '$' || i + 1 >= text.size() || !std::isalpha(static_cast<unsigned char>(text[i + 1]))) continue;
        size_t j = i + 1;
        while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) j++;
        const std::string_view name = text.substr(i + 1, j - i - 1);
        CMPSYM *sym = nullptr;
        if (literal) {
            sym = cmpsymfind(ctx, name.data(), static_cast<int64_t>(name.size()), 0);
            if (!sym) sym = cmpsymd(name.data(), static_cast<int64_t>(name.size()), 'v', ' ', ctx);
            if (sym) sym->flag1 |= SYM_F1_REF;
        } else {
            for (int k = 5; k <= op->nargs && !sym; k++) {
                CMPSYM *a = op->slot[k];
                if (a && a->namelen == name.size() && std::memcmp(a->name, name.data(), name.size()) == 0) sym = a;
            }
        }
        if (!sym) {
            msg(kMsgUnknownVar, name);
            ok = false;
        } else {
            cs.refs.push_back(sym);
        }
        i = j - 1;
    }
    cs.cached.assign(text);
    cs.converted = ok;
    return ok;
}

// The data set exists and has the variable (when one is given).
bool datasetCheck(std::string_view ds, std::string_view var, bool varGiven, const Fn &fn) {
    if (ds.empty() || (varGiven && var.empty())) {
        msg(kMsgEmpty, fn.name);
        return false;
    }
    if (cmpdsx_exists(ds.data(), static_cast<int64_t>(ds.size())) == 0) {
        msg(kMsgNoDataset, ds);
        return false;
    }
    CMPDSX desc{};
    desc.fromdata = 1;
    desc.libname = desc.libbuf;
    desc.libnamelen = 8;
    desc.keycol = -1;
    int status = 0;
    CMPDSX *d = cmpdsx_setDSName(&desc, ds.data(), static_cast<int64_t>(ds.size())) == 0
                    ? cmpdsx_openReadOnly(&desc, &status, nullptr)
                    : nullptr;
    if (!d) {
        msg(kMsgOpen, ds, fn.name);
        return false;
    }
    bool found = !varGiven;
    const CMPDSXCOL *cols = cmpdsx_getRecInfo(d);
    for (int c = 0, n = cmpdsx_getRecInfoL(d); varGiven && cols && c < n && !found; c++)
        found = cols[c].name && std::string_view(cols[c].name) == var;
    cmpdsx_close(d);
    if (!found) msg(kMsgNoVariable, ds);
    return found;
}

int check(QKCMP_INST *inst, bool freq) {
    CMPOP *op = inst ? inst->op : nullptr;
    GCMP *ctx = cmpinst_context(inst);
    if (!op || !ctx) return 1;
    std::lock_guard lock(gMu);
    const Fn &fn = freq ? kFrequency : kSummary;
    if (op->slot[0]) op->slot[0]->flag1 |= SYM_F1_DEF;
    for (int i = 1; i <= op->nargs; i++) {
        CMPSYM *a = op->slot[i];
        if (!a) return 1;
        a->flag1 |= SYM_F1_REF;
        if (i > 4) {
            if (a->kind == 'l') {
                msg(kMsgLiteral, fn.name);
                return 1;
            }
            continue;
        }
        if (freq && i == 3) {
            if (a->kind == 'a' || a->kind == 'm' || (a->type != 'c' && a->type != 'n')) {
                msg(kMsgArgKind, fn.name, std::string_view(a->name, a->namelen));
                return 1;
            }
        } else if (a->type != 'c') {
            msg(kMsgType, fn.name);
            return 1;
        }
    }
    if (op->nargs < 3) {
        msg(kMsgType, fn.name);
        return 1;
    }
    CMPSYM *ds = op->slot[1], *var = op->slot[2], *third = op->slot[3];
    if (ds->kind == 'l' && var->kind == 'l' && !datasetCheck(literalText(ds), literalText(var), true, fn)) return 1;
    if (ds->kind == 'l' && var->kind != 'l' && !datasetCheck(literalText(ds), {}, false, fn)) return 1;
    if (!freq && third->kind == 'l' && !isStatistic(literalText(third))) {
        msg(kMsgStatistic, literalText(third));
        return 1;
    }
    CallState *cs = stateOf(ctx, op);
    if (!cs) {
        mcn_msgnum(166, 273, static_cast<int64_t>(sizeof(CallState)));
        return 1;
    }
    if (op->nargs >= 4 && op->slot[4]->kind == 'l' &&
        !convertFilter(*cs, op, ctx, literalText(op->slot[4]), true, fn))
        return 1;
    return 0;
}

// Sets a macro variable to a text as it stands (names and keywords the
// checks passed).
bool setText(void *table, const char *name, std::string_view v) {
    return hostMacroVarSetLen(table, name, static_cast<int64_t>(std::strlen(name)), v.data(),
                              static_cast<int64_t>(v.size()), 76, nullptr) >= 0;
}
bool setNumber(void *table, const char *name, double v) {
    return hostMacroVarSet(table, name, static_cast<int64_t>(std::strlen(name)), v, 76, nullptr) >= 0;
}

// Whether PROC SUMSTAT needs the percentile definition for the statistic.
bool percentile(std::string_view s) {
    if (s.size() <= 1) return false;
    if (s[0] == 'Q') return true;
    if (s[0] == 'P') return s[1] != 'R';
    return s.substr(0, 3) == "MED" || s.substr(0, 2) == "MO";
}

const char kFreqHead[] =
    "DATA _NULL_ ;\n"
    " RETAIN  _SUMMARY_STAT_TOTAL_ 0\n"
    "         _SUMMARY_STAT_ 0;\n"
    "    SET &_GET_SUMMARY_STAT_DATASET_\n"
    "    (WHERE=(&_GET_SUMMARY_STAT_FILTER_)) END=EOD;\n"
    "    _SUMMARY_STAT_TOTAL_ = _SUMMARY_STAT_TOTAL_ + 1;\n";
const char kFreqCompare[] =
    "    IF (&_GET_SUMMARY_STAT_STATVAR_=\n"
    "        &_GET_SUMMARY_STAT_STATVAL_) THEN\n";
const char kFreqTail[] =
    "     _SUMMARY_STAT_ = _SUMMARY_STAT_ + 1;\n"
    "    IF EOD THEN \n"
    "        CALL SYMPUT('_SUMMARY_STAT_',\n"
    "                    PUT(_SUMMARY_STAT_, BEST.));\n"
    "    IF EOD THEN \n"
    "        CALL SYMPUT('_SUMMARY_STAT_TOTAL_',\n"
    "                    PUT(_SUMMARY_STAT_TOTAL_, BEST.));\n"
    "RUN;\n";
const char kSummaryBody[] =
    "    DATA=&_GET_SUMMARY_STAT_DATASET_ NOPRINT;\n"
    "    VAR &_GET_SUMMARY_STAT_STATVAR_;\n"
    "    OUTPUT OUT=_GET_SUMMARY_STAT_DATA_\n"
    "    &_GET_SUMMARY_STAT_STATTYPE_=\n"
    "    &_GET_SUMMARY_STAT_STATTYPE_;\n"
    "    WHERE &_GET_SUMMARY_STAT_FILTER_;\n"
    "RUN;\n"
    "DATA _NULL_;\n"
    "    SET _GET_SUMMARY_STAT_DATA_;\n"
    "    IF (_N_=1)\n"
    "        THEN CALL SYMPUT('_SUMMARY_STAT_',\n"
    "                         &_GET_SUMMARY_STAT_STATTYPE_);\n"
    "RUN;\n"
    "PROC DSMAINT NOLIST; DELETE _GET_SUMMARY_STAT_DATA_; RUN;\n";

double compute(QKCMP_INST *inst, CMPOP *op, CMPTHREAD *t, GCMP *ctx, bool freq) {
    const double missing = bitsValue(CMP_MISSING_BITS);
    const double passmissing = bitsValue(CMPSUBM_MISSING_BITS);
    const int voffset = inst->nlag;
    const Fn &fn = freq ? kFrequency : kSummary;
    // 2. The session is reset first.
    if (cmpsubm_send(ctx, 1, nullptr, cmpsubm_resettext, CMPSUBM_RESETLEN) != 0) return missing;
    // 3. The macro table.
    void *table = reinterpret_cast<void *>(hostSvc40_277(cmpsubm_handle(cmpsubm_of(ctx))));
    if (!table) {
        mcn_log(MCN_ERROR, "Not enough memory to run %s.", fn.name);
        return missing;
    }
    CMPSYM *dsa = op->slot[1], *vara = op->slot[2], *third = op->slot[3];
    const std::string ds(charValue(dsa, t, voffset)), var(charValue(vara, t, voffset));
    // 4. A data set or variable held in a variable is checked now.
    if ((dsa->kind != 'l' || vara->kind != 'l') && !datasetCheck(ds, var, true, fn)) return missing;
    // 5-6.
    if (!setText(table, "_GET_SUMMARY_STAT_DATASET_", ds) || !setText(table, "_GET_SUMMARY_STAT_STATVAR_", var))
        return missing;
    std::string stat;
    if (freq) {
        if (third->type == 'c') {
            const std::string_view v = charValue(third, t, voffset);
            if (cmpsubm_setmvar(ctx, table, "_GET_SUMMARY_STAT_STATVAL_", 26, nullptr, v.data(),
                                static_cast<int64_t>(v.size())))
                return missing;
        } else {
            double v = passmissing;
            if (third->kind == 'l') {
                if (third->value) v = *static_cast<const double *>(third->value);
            } else if (const double *p = numLocation(third, t, voffset)) {
                v = *p;
            }
            if (!setNumber(table, "_GET_SUMMARY_STAT_STATVAL_", v)) return missing;
        }
    } else {
        stat = charValue(third, t, voffset);
        if (!isStatistic(stat)) {
            msg(kMsgStatistic, stat);
            return missing;
        }
        if (!setText(table, "_GET_SUMMARY_STAT_STATTYPE_", stat)) return missing;
    }
    // 7. The filter and the variables it names.
    std::string filter;
    if (op->nargs >= 4) {
        CallState *cs = stateOf(ctx, op);
        if (!cs) return missing;
        CMPSYM *fa = op->slot[4];
        if (fa->kind != 'l' && !convertFilter(*cs, op, ctx, charValue(fa, t, voffset), false, fn)) return missing;
        if (fa->kind == 'l' && !cs->converted) return missing;
        filter = cs->filter;
        for (CMPSYM *r : cs->refs) {
            if (r->type == 'c') {
                const X_STRING *x = charLocation(r, t, voffset);
                std::string_view v = x && x->data ? std::string_view(x->data, static_cast<size_t>(x->curlen)) : "";
                if (r->subtype != 128) v = trimmed(v.data(), static_cast<int64_t>(v.size()));
                if (cmpsubm_setmvar(ctx, table, r->name, r->namelen, nullptr, v.data(), static_cast<int64_t>(v.size())))
                    return missing;
            } else if (r->type == 'n' && r->kind == 'v') {
                const double *p = numLocation(r, t, voffset);
                if (hostMacroVarSet(table, r->name, static_cast<int64_t>(r->namelen), p ? *p : passmissing, 76,
                                    nullptr) < 0)
                    return missing;
            } else {
                msg(kMsgArgKind, fn.name, std::string_view(r->name, r->namelen));
                return missing;
            }
        }
    }
    // 8.
    if (!setText(table, "_GET_SUMMARY_STAT_FILTER_", filter.empty() ? std::string_view("1") : std::string_view(filter)) ||
        !setNumber(table, "_SUMMARY_STAT_", passmissing) || !setNumber(table, "_SUMMARY_STAT_TOTAL_", passmissing))
        return missing;
    // 9-11. The program, then the run.
    auto queue = [&](const char *text) { return cmpsubm_send(ctx, 0, nullptr, text, -1) == 0; };
    if (freq) {
        // The value is a macro variable (quoted when it is a text): the
        // comparison reads the same for both kinds.
        if (!queue(kFreqHead) || !queue(kFreqCompare) || !queue(kFreqTail))
            return missing;
    } else {
        if (!queue("PROC SUMSTAT ") || (percentile(stat) && !queue(" PCTLDEF=2 ")) || !queue(kSummaryBody))
            return missing;
    }
    if (cmpsubm_send(ctx, 1, nullptr, " ", 1) != 0) return missing;
    // 12. The answer.
    double count = missing, total = missing;
    if (hostMacroVarGet(table, "_SUMMARY_STAT_", static_cast<int64_t>(14), &count, 78, nullptr) != 1) return missing;
    if (!freq) return count;
    if (hostMacroVarGet(table, "_SUMMARY_STAT_TOTAL_", static_cast<int64_t>(20), &total, 78, nullptr) != 1)
        return missing;
    if (!std::isfinite(count) || !std::isfinite(total) || total == 0) return missing;
    return count / total;
}

int run(QKCMP_INST *inst, bool freq) {
    CMPOP *op = inst ? inst->op : nullptr;
    CMPTHREAD *t = inst ? inst->thread : nullptr;
    GCMP *ctx = cmpinst_context(inst);
    if (!op || !t || !ctx || op->nargs < 3) return 0;
    double *result = op->slot[0] ? numLocation(op->slot[0], t, inst->nlag) : nullptr;
    std::lock_guard lock(gMu);
    const double v = compute(inst, op, t, ctx, freq);
    if (result) *result = v;
    return 0;
}

// The data set and the variable are texts; the third argument keeps its
// own type (GET_FREQUENCY_STAT compares with a number or a text) and is
// checked by the set-up.
int installOne(const Fn &f, QKCMP_INSTSETUP setup, QKCMP_INSTRUN runfn, GCMP *ctx) {
    QKCMP_INSTARG args[2]{};
    for (QKCMP_INSTARG &a : args) a.ctype = QKCMP_CT_CHAR;
    args[0].flags2 = 0x01;
    QKCMP_INSTREC rec{};
    rec.name = f.name;
    rec.setup = setup;
    rec.run = runfn;
    rec.nargs = 2;
    rec.args = args;
    rec.result.ctype = QKCMP_CT_DOUBLE;
    rec.flags[1] = QKCMP_IF1_VARARGS;
    return qkcmpinst(&rec, ctx);
}

}  // namespace

extern "C" {

int cmpsumstat_check(QKCMP_INST *inst) { return check(inst, false); }
int cmpfreqstat_check(QKCMP_INST *inst) { return check(inst, true); }
int cmpsumstat_run(QKCMP_INST *inst) { return run(inst, false); }
int cmpfreqstat_run(QKCMP_INST *inst) { return run(inst, true); }

int cmpsumstat_install(GCMP *ctx) {
    if (int st = installOne(kSummary, cmpsumstat_check, cmpsumstat_run, ctx)) {
        msg(kMsgInstall, kSummary.name);
        return st;
    }
    if (int st = installOne(kFrequency, cmpfreqstat_check, cmpfreqstat_run, ctx)) {
        msg(kMsgInstall, kFrequency.name);
        return st;
    }
    return 0;
}

void cmpsumstat_free(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st) return;
    delete static_cast<Calls *>(st->further[CMPSTEP_SUMSTAT]);
    st->further[CMPSTEP_SUMSTAT] = nullptr;
}

}  // extern "C"
