// cmpoutx.cpp - writing a compiled program to the program store: a header
// record, one "Statement Source" record per statement and the records of its
// symbols (their elements, initial values, estimates, literals and arrays).
#include "store/cmpoutx.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "base/cmpcolumn.h"
#include "base/cmpgraph.h"
#include "base/cmpsttext.h"
#include "front/cmpoptions.h"
#include "runtime/cmpfunc.h"
#include "store/cmpstoreobj.h"
#include "store/cmpxmlval.h"

namespace {

constexpr uint8_t kGenerated = SYM_F1_GENNED;
constexpr uint16_t kFunctionHeader = 65;

// The function whose body is being written (set by the package writer): its
// OUTARGS declaration leaves no statement, so it is written after the header.
thread_local CMPFUNC *tBodyOf = nullptr;
thread_local bool tEncode = false;

bool isMissing(double v) { return std::isnan(v); }

const char *subtypeOf(uint16_t kind) {
    if ((kind >= 51 && kind <= 59) || kind == 102) return "Declarative";
    return kind == 101 ? "Comment" : "Executable";
}

// Symbols an array names as its elements: written even when generated, since
// the array's record refers to them.
std::unordered_set<const CMPSYM *> elementsOf(CMPSTATE *cs) {
    std::unordered_set<const CMPSYM *> set;
    for (CMPSYM *s = cs->arr_head; s; s = s->chain) {
        auto *a = static_cast<CMPARRAY *>(s->value);
        if (!a || !a->symlist) continue;
        for (uint64_t i = 0; i < a->n; i++)
            if (a->symlist[i]) set.insert(a->symlist[i]);
    }
    return set;
}

// A statement's text opens with the line feeds that bring it from the line
// where the statement before it ended (0 before the first) to its own line:
// the first text has at least one, which tells the reader that the texts
// keep their lines (texts stored without them are read one statement a
// line).  A statement that starts on the line where the one before it
// ended has none.
int64_t lineFeeds(int64_t srcpos, int64_t ended) {
    const int64_t col = srcpos % 256, line = (srcpos - col) / 256;
    const int64_t feeds = line - ended;
    return ended == 0 ? std::max<int64_t>(feeds, 1) : std::max<int64_t>(feeds, 0);
}

int writeStatements(GCMP *ctx, CMPXML *x, CMPSTATE *cs, bool encode) {
    int rc = 0;
    int64_t ended = 0;  // the line the last statement written ends on
    for (int l = 0; l < cs->nstlists && cs->sthead; l++) {
        for (CMPSTMT *st = cs->sthead[l]; st; st = st->next) {
            if ((st->stflags & (0x08 | 0x20)) || (st->structflags & 0x10)) continue;
            if (cmpqk_stparsedlen(st) <= 0) continue;
            // The text laid out as written where the statement kept it:
            // parsed again, its tokens stand where they stood in the file.
            const char *laid = cmpqk_stlaid(st);
            const std::string text = laid ? std::string(laid) : cmpqk_stparsed(ctx, st);
            if (text.empty()) return 1;
            cmpxml_resetRecord(x);
            cmpxml_setOwner(x, "ZUR", 3);
            cmpxml_setType(x, "Statement Source", 0);
            // The declaration of a HASH, a HITER or an object of a
            // registered type is parsed again: its options and construction
            // arguments make the object, which no symbol record holds.
            cmpxml_setSubtype(x, cmpstore_objectDeclaration(text) ? "Executable" : subtypeOf(st->kind), 0);
            int64_t n = 8;
            while (n > 0 && (st->name[n - 1] == ' ' || st->name[n - 1] == 0)) --n;
            if (n > 0) cmpxml_setName(x, st->name, n);
            cmpxml_setValue(x, st->kind);
            cmpxml_insertReset(x);
            const int64_t feeds = lineFeeds(st->srcpos, ended);
            ended += feeds + std::count(text.begin(), text.end(), '\n');
            if (cmpxml_setXmlBuffer(x, std::string(static_cast<size_t>(feeds), '\n').data(), feeds)) return 1;
            // The text starts in its source column (columns count from 1),
            // so that positions given when it is parsed again stay the same
            // (a column past 255 too: the one the statement kept beside its
            // position word, cmpcolumn.h); a label is written in front of
            // it, taking from that indent.
            const int64_t column = cmpstmt_column(st);
            int64_t indent = (column < 0 ? CMP_COLUMN_KEPT : column) - 1;
            if (indent < 0 || st->srcpos == 257) indent = 0;
            if (st->label.length > 0 && st->label.text) {
                if (cmpxml_setXmlBuffer(x, st->label.text, st->label.length) || cmpxml_setXmlBuffer(x, ": ", 2))
                    return 1;
                indent = std::max<int64_t>(indent - st->label.length - 2, 0);
            }
            if (st->kind != 101 && st->kind != 28)
                for (int64_t left = indent; left > 0;) {
                    char blanks[256];
                    std::memset(blanks, ' ', sizeof blanks);
                    const int64_t n = std::min<int64_t>(left, sizeof blanks);
                    if (cmpxml_setXmlBuffer(x, blanks, n)) return 1;
                    left -= n;
                }
            if (cmpxml_setXmlBuffer(x, text.data(), static_cast<int64_t>(text.size()))) return 1;
            if (encode && cmpxml_encodeRecord(x)) return 1;
            if (cmpxml_writeRecord(x) != 0 && rc == 0) rc = -3;
            if (st->kind == kFunctionHeader && tBodyOf) {
                const std::string outargs = cmpoutx_outargs(tBodyOf);
                if (!outargs.empty()) {
                    cmpxml_resetRecord(x);
                    cmpxml_setOwner(x, "ZUR", 3);
                    cmpxml_setType(x, "Statement Source", 0);
                    cmpxml_setSubtype(x, "Declarative", 0);
                    cmpxml_setName(x, "outargs", 7);
                    cmpxml_setValue(x, 102);
                    cmpxml_insertReset(x);
                    if (cmpxml_setXmlBuffer(x, outargs.data(), static_cast<int64_t>(outargs.size()))) return 1;
                    if (encode && cmpxml_encodeRecord(x)) return 1;
                    if (cmpxml_writeRecord(x) != 0 && rc == 0) rc = -3;
                }
            }
        }
    }
    return rc;
}

// One symbol's records: "Symbol", then its initial values and estimate.
int writeSymbol(CMPXML *x, CMPSYM *s) {
    int rc = 0;
    cmpxml_resetRecord(x);
    cmpxml_setOwner(x, "ZUR", 3);
    cmpxml_setType(x, "Symbol", 6);
    cmpxml_setName(x, s->name, s->namelen > 128 ? 128 : s->namelen);
    cmpxml_insertReset(x);
    cmpxml_insertListStart(x, "Symbol");
    cmpxml_insertSymbol(x, s);
    cmpxml_insertListEnd(x);
    if (cmpxml_writeRecord(x)) rc = -3;
    CMPSYMI *info = s->info;
    if (!info) return rc;
    if (s->type == 'n' && s->ninit > 0 && info->initvals) {
        const double *v = static_cast<const double *>(info->initvals);
        int64_t n = info->initlen / 8 < s->ninit ? info->initlen / 8 : s->ninit;
        for (int64_t i = 0; i < n; i++) {
            cmpxml_resetRecord(x);
            cmpxml_setOwner(x, "ZUR", 3);
            cmpxml_setType(x, "Symbol Value", 0);
            cmpxml_setSubtype(x, "InitVal", 7);
            cmpxml_setName(x, s->name, s->namelen > 128 ? 128 : s->namelen);
            cmpxml_setValue(x, v[i]);
            cmpxml_insertReset(x);
            if (cmpxml_writeRecord(x)) rc = -3;
        }
    }
    if (info->est && !isMissing(info->est->value)) {
        cmpxml_resetRecord(x);
        cmpxml_setOwner(x, "ZUR", 3);
        cmpxml_setType(x, "Symbol Value", 0);
        cmpxml_setSubtype(x, "Estimate", 8);
        cmpxml_setName(x, s->name, s->namelen > 128 ? 128 : s->namelen);
        cmpxml_setValue(x, info->est->value);
        cmpxml_insertReset(x);
        if (cmpxml_writeRecord(x)) rc = -3;
    }
    return rc;
}

int writeSymbols(CMPXML *x, CMPSTATE *cs, int full) {
    int rc = 0;
    auto keep = [&](int r) {
        if (r && !rc) rc = r;
    };
    auto elems = elementsOf(cs);
    // Structures and the members of C declarations come back when their
    // declarations are parsed again: they are not written as symbols.
    auto wanted = [&](CMPSYM *s) {
        if ((s->flag1 & kGenerated) && !elems.count(s)) return false;
        if (s->info && s->info->structlink) return false;
        if (cmpstore_declaredAgain(cs, s)) return false;
        return !(s->flag3 & SYM_F3_STRUCT) && !(s->flag5 & SYM_F5_STRUCTVAR);
    };
    for (CMPSYM *s = cs->var_head; s; s = s->chain) {
        if (!wanted(s)) continue;
        if (!full && !(s->type == 'c' && s->size > 8 && !(s->flag6 & SYM_F6_SYSTEM))) continue;
        keep(writeSymbol(x, s));
    }
    if (!full) return rc;
    for (CMPSYM *s = cs->arr_head; s; s = s->chain)
        if (wanted(s)) keep(writeSymbol(x, s));
    for (CMPSYM *s = cs->lit_head; s; s = s->chain) {
        if (s->kind != 'l' || s->type != 'n' || (s->flag1 & kGenerated) || !s->value) continue;
        double v = *static_cast<const double *>(s->value);
        if (isMissing(v)) continue;
        cmpxml_resetRecord(x);
        cmpxml_setOwner(x, "ZUR", 3);
        cmpxml_setType(x, "Symbol Value", 0);
        cmpxml_setSubtype(x, "Literal", 7);
        cmpxml_setName(x, s->name, s->namelen > 128 ? 128 : s->namelen);
        cmpxml_setValue(x, v);
        cmpxml_insertReset(x);
        if (cmpxml_writeRecord(x)) keep(-3);
    }
    for (CMPSYM *s = cs->oth_head; s; s = s->chain)
        if (wanted(s) && !(s->flag1 & kGenerated) && s->kind != 't' && s->kind != 'l') keep(writeSymbol(x, s));
    // Dictionaries are made again, empty, from their symbols.
    for (CMPSYM *s = cs->obj_head; s; s = s->chain)
        if (s->type == 'o' && s->subtype == 256 && wanted(s)) keep(writeSymbol(x, s));
    for (CMPSYM *s = cs->arr_head; s; s = s->chain) {
        auto *a = static_cast<CMPARRAY *>(s->value);
        if (!wanted(s) || !a) continue;
        cmpxml_resetRecord(x);
        cmpxml_setOwner(x, "ZUR", 3);
        cmpxml_setType(x, "Array", 5);
        cmpxml_setName(x, s->name, s->namelen > 128 ? 128 : s->namelen);
        cmpxml_insertReset(x);
        if (a->symlist && a->n > 0 && cmpxml_insertSymbolArray(x, a->symlist, static_cast<int64_t>(a->n), "Array", nullptr, 0) == 1 &&
            a->n != 1)
            return 1;
        if (cmpxml_writeRecord(x)) keep(-3);
    }
    return rc;
}

}  // namespace

extern "C" void cmpoutx_setFunction(CMPFUNC *fn) { tBodyOf = fn; }
extern "C" void cmpoutx_setEncoded(int on) { tEncode = on != 0; }

// A program read from encoded records, or a function whose body was, stays
// encoded wherever it is written again (a copied package, a re-stored
// program): written in clear, its hidden source would be shown to anyone
// who reads the data set.
extern "C" int cmpoutx_encoded(const CMPSTATE *cs) {
    return tEncode || (tBodyOf && tBodyOf->encoded) || cmpopt_hiddensrc(cs) ? 1 : 0;
}

extern "C" int cmpoutx_statements(GCMP *ctx, CMPXML *x) {
    if (!x) return 1;
    if (!ctx || !ctx->cs) return 0;
    return writeStatements(ctx, x, ctx->cs, cmpoutx_encoded(ctx->cs) != 0);
}

extern "C" int cmpoutx_symbols(GCMP *ctx, CMPXML *x, int full) {
    if (!x) return 1;
    if (!ctx || !ctx->cs) return 0;
    return writeSymbols(x, ctx->cs, full);
}

std::string cmpoutx_outargs(const CMPFUNC *fn) {
    std::string outargs;
    for (int64_t i = 0; fn && i < fn->params.count; i++) {
        auto *p = static_cast<CMPSYM *>(fn->params.items[i]);
        if (!p || !(p->flag3 & SYM_F3_OUTARGS)) continue;
        outargs += outargs.empty() ? "outargs " : ", ";
        outargs.append(p->name, p->namelen);
    }
    if (!outargs.empty()) outargs += ";";
    return outargs;
}

extern "C" int cmpoutx(GCMP *ctx, CMPXML *x, const char *subtype, const char *label, const char *package,
                       const char *group, int full, void *cbarg, CMPXMLHDRFN cb) {
    if (!x) return 1;
    const int encoded = ctx ? cmpoutx_encoded(ctx->cs) : tEncode;
    int rc = cmpxml_writeHeader(x, subtype, label, package, group, encoded, nullptr, cbarg, cb);
    if (rc) return rc;
    rc = cmpoutx_statements(ctx, x);
    const int src = cmpoutx_symbols(ctx, x, full);
    if (rc == 0) rc = src;
    return rc;
}
