// The symbol table dump of a step under DEBUG (slot 42): a line per
// variable and per array of the program with its kind, type, length,
// status words, flags, format, label, initial values, estimate, lag record
// and dependencies; with DETAILS each array is followed by its dimensions
// and elements.  Lines go to the listing; names are cut at 17 bytes.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/cmpnode.h"
#include "dataflow/cmpdfla.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"

namespace {

// Dumps the symbols of the current compile state to the listing: a heading, then the variable
// chain, then the array chain. Each symbol's line is gathered in one string, to which the helpers
// for flags, attributes, lags and dependencies append only what the symbol has, and is printed
// once complete. With the step's DETAILS option on, a second line follows each array. Nothing is
// printed without a compile state or host vector.
constexpr size_t kNameMax = 17, kTab = 30;

std::string cut(const CMPSYM *s) {
    // The name is taken by its length, not up to a NUL; a null symbol or name gives an empty
    // string.
    return s && s->name ? std::string(s->name, std::min<size_t>(s->namelen, kNameMax)) : std::string();
}

// One call adds at most 511 bytes. snprintf answers the untruncated length, so it is capped before
// buf is copied; longer lines are built from several calls.
template <class... A> void add(std::string &line, const char *fmt, A... args) {
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    if (n > 0) line.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

void print(void *list, const std::string &line) { hostListPrint(list, line.data(), static_cast<int64_t>(line.size())); }

void flags(std::string &line, const CMPSYM *s) {
    struct Flag {
        int byte;
        uint8_t bit;
        const char *name;
    };
    // Flags are printed in table order, not in byte order; byte selects the element of the
    // symbol's flag array and bit the mask within it.
    static constexpr Flag kFlags[] = {
        {0, SYM_F1_DEF, "Def"},        {0, SYM_F1_REF, "Ref"},         {1, SYM_F2_REFX, "RefX"},
        {0, SYM_F1_DATA, "Data"},      {0, SYM_F1_PROC, "Proc"},       {0, SYM_F1_RET, "Ret"},
        {0, SYM_F1_NODS, "NoDS"},      {0, SYM_F1_DROP, "Drop"},       {1, SYM_F2_SPECIAL, "Special"},
        {0, SYM_F1_GENNED, "Genned"},  {1, SYM_F2_COMPLEX, "Complex"}, {2, SYM_F3_DER, "Der"},
        {1, SYM_F2_LAG, "Lag"},        {1, SYM_F2_FIXED, "Fixed"},     {1, SYM_F2_INSTRUMENT, "Instrument"},
        {2, SYM_F3_IGNORE, "Ignore"},  {3, SYM_F4_USER5, "User5"},
    };
    for (const Flag &f : kFlags)
        if (s->flag[f.byte] & f.bit) add(line, " %s", f.name);
}

void information(std::string &line, const CMPSYM *s) {
    const CMPSYMI *i = s->info;
    if (!i) return;
    if (i->format) add(line, " format=%.32s", i->format);
    if (i->label && i->labellen > 0) add(line, " label=%.*s", static_cast<int>(std::min<int16_t>(i->labellen, 200)), i->label);
    if (i->initvals && i->initlen > 0) {
        line += " initalval=";
        if (s->type == 'c') {
            add(line, "\"%.*s\"", static_cast<int>(std::min<int64_t>(i->initlen, 200)), static_cast<const char *>(i->initvals));
        } else {
            const auto *v = static_cast<const double *>(i->initvals);
            // initlen counts bytes, 8 to a number, and at most 32 numbers are shown: 24 bytes give
            // 3 values, 800 bytes give 32 and not 100.
            for (int64_t k = 0; k < i->initlen / 8 && k < 32; k++) add(line, "%g ", v[k]);
        }
    }
    if (const CMPSYME *e = i->est) {
        add(line, " estimate: val=%g, stderr=%g, t=%g, n=%ld", e->value, e->std, e->t, static_cast<long>(e->n));
        // The precision of 8 bounds the read, so the type needs no NUL; a type starting with a
        // blank is left out.
        if (e->type[0] != ' ') add(line, ", type=%.8s", e->type);
    }
}

void lagRecord(std::string &line, const CMPSYM *s) {
    const CMPLAGREC *l = s->lag;
    if (!l) return;
    if (l->assigned) line += " (assigned)";
    const CMPLAGINFO *i = l->info;
    if (!i) return;
    add(line, " lag: leng=%d maxused=%d", i->laglen, i->maxused);
    if (i->exec) line += " exec";
    if (i->passcount > 1) add(line, " npass=%d", i->passcount);
    if (i->maxused > 0) {
        uint64_t word = 0;
        // Byte 0 ends up highest: a lagset whose last two bytes are 1 and 2, the rest zero, prints
        // as 102 in hexadecimal.
        for (int b = 0; b < 8; b++) word = word << 8 | i->lagset[b];
        add(line, " list=%lx", static_cast<unsigned long>(word));
    }
}

void dependencies(std::string &line, CMPSTATE *cs, CMPSYM *s) {
    // Dependencies exist only once the data flow analysis is done, and not for a symbol marked
    // CMP_NODEP; otherwise the line simply ends without them.
    if (s->dep == CMP_NODEP || !cmpdfla_res(cs) || !cmpdfla_res(cs)->done) return;
    for (int direction : {1, 0}) {
        const bool now = cmpdeps(cs, s, 0, direction, 0), lagged = cmpdeps(cs, s, 1, direction, 0);
        if (!now && !lagged) continue;
        line += direction ? "  rhs:" : "  lhs:";
        // cmpndep is an iterator: null starts the walk, the previous symbol continues it, and null
        // ends it. The fourth argument is 0 here and 1 for the lagged walk below.
        for (CMPSYM *v = cmpndep(cs, s, nullptr, 0, direction); v; v = cmpndep(cs, s, v, 0, direction))
            line += " " + cut(v);
        if (!lagged) continue;
        line += " L:";
        for (CMPSYM *v = cmpndep(cs, s, nullptr, 1, direction); v; v = cmpndep(cs, s, v, 1, direction))
            line += " " + cut(v);
    }
}

void symbolLine(void *list, CMPSTATE *cs, CMPSYM *s) {
    std::string line = " Symbol: " + cut(s) + ".";
    // Pads to column 30 with at least two blanks. A name cut at 17 bytes makes the text 9 + 17 + 1
    // = 27 long, so the details of every symbol start at the same place.
    line.append(std::max(kTab, line.size() + 2) - line.size(), ' ');
    add(line, "%c %c.%ld", s->kind, s->type, static_cast<long>(s->size));
    add(line, " %2d.%d L%d %c", s->status, s->status2, s->maxlag, s->sclass);
    if (s->listno) add(line, " index=%d", s->listno);
    if (s->ninit) add(line, " ninit=%d", s->ninit);
    flags(line, s);
    information(line, s);
    lagRecord(line, s);
    dependencies(line, cs, s);
    print(list, line);
}

void arrayDump(void *list, const CMPSYM *s) {
    // For an array symbol, value points to its CMPARRAY; when that is null the dump says so
    // instead of reading it.
    const auto *a = static_cast<const CMPARRAY *>(s->value);
    if (!a) {
        print(list, " ARRAY " + cut(s) + ": Element control structure is NULL.");
        return;
    }
    std::string line = " ARRAY   " + cut(s) + ": ";
    add(line, "n=%lu, ndim=%d, dimprod=%lu, type=%c, size=%d.", static_cast<unsigned long>(a->n), a->ndim,
        static_cast<unsigned long>(a->dimprod), a->type, a->elemlen);
    line += "  dimensions:";
    // At most six dimensions are printed, whatever ndim says.
    for (int d = 0; d < a->ndim && d < 6; d++) add(line, " %lu", static_cast<unsigned long>(a->dim[d]));
    line += ". elements:";
    // A null symlist gives an empty element list; otherwise all n elements are named, with no cap.
    for (uint64_t i = 0; a->symlist && i < a->n; i++) line += " " + cut(a->symlist[i]);
    print(list, line);
}

}  // namespace

extern "C" void cmplist_arrays(GCMP *ctx) {
    if (!ctx || !ctx->cs || !mcn_hostvec) return;
    CMPSTATE *cs = ctx->cs;
    const CMPSTEP *st = cmpstep_of(ctx);
    const bool details = st && st->procopts && st->procopts->details;
    void *list = reinterpret_cast<void *>(hostSvc39_116(0));
    hostListControl(list, -2);
    char heading[256];
    hostMsgToBuf(heading, static_cast<int64_t>(sizeof heading), 166, 83);
    print(list, heading);
    for (CMPSYM *s = cs->var_head; s; s = s->chain) symbolLine(list, cs, s);
    for (CMPSYM *s = cs->arr_head; s; s = s->chain) {
        symbolLine(list, cs, s);
        if (details) arrayDump(list, s);
    }
    hostListControl(list, 0);
}
