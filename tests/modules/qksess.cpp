// qksess: a client of the compiler module's compile sessions, built like a
// procedure module (kind 3, PROC QKSESS).  It binds "MORVANE " and keeps one
// session record for the step; every statement of the step is a command:
//   NEW                 sets the session up (slot 99)
//   PUSH 'text'         pushes the text (slot 103) and shows the answer and
//                       what the message collector received
//   COLLECT n           collector room for the following pushes (0: none,
//                       the messages then go to the log)
//   LINES               the program's source lines (slot 118)
//   BLOCKS [name]       the program's source blocks, indented (slot 119)
//   CATENTRY name       compiles a catalog source entry (slot 102)
//   CATWRITE name 'a|b' writes the catalog entry LIB.CAT.ENTRY.TYPE through
//                       the kernel's catalog services, one record per line
//   SYMSAVE l.c.e       writes the program's variables, in name order, as a
//                       symbol list (slot 113) into the catalog entry
//                       L.C.E.SYMBOLS, a document of the kernel's service
//   SYMLOAD l.c.e       reads such an entry into the program (slot 114) and
//                       shows each symbol read
//   DECLSAVE l.c.p      writes the program's functions as the declarations
//                       of catalog package L.C.P (slot 188; CMPSUB entry
//                       names from the function names)
//   DOCSHOW l.c.e.t     shows the text of a catalog entry, record by record
//   LOAD lib.member     loads a stored program (slot 120)
//   DER1 y z / a b      lists the first derivatives of y and z with
//                       respect to a and b (slots 4 and 47)
//   DER2 y z / a b      the second derivatives of y and z with respect to
//                       a and b (slots 4, 95, 8 and 48)
//   DER3 y / a b        the third derivatives (slots 4, 95, 8, 9 and 49)
//   SUBRS ['text']      the table of the routines whose names end with the
//                       text, all without one (slot 239)
//   RUNDATA in out [name=value]
//                       lays the program out and generates it, then runs
//                       it once per observation of data set IN in the
//                       split entries: prepare (slot 94), the variable set
//                       to the value, call (93), finish (162), write to
//                       data set OUT (161); a nonzero code is reported
//                       (64); a run with a nonzero code writes nothing
//   SUMSTAT             installs GET_SUMMARY_STAT and GET_FREQUENCY_STAT
//                       in the session's context (slot 216)
//   SUMMARY             the end-of-run summary of the function units (slot 124)
//   PUTOPEN, PUTCLOSE   the PUT listing table made ready (slot 185), ended
//                       and released (slot 186)
//   RCMSG n             the report of return code n (slot 64)
//   PVV 'heading' a b   the values the last run left in the variables
//                       (slot 60)
//   SYMBOLS s v i 'title' a - b
//                       the variables listing (slot 53) of the named
//                       symbols ("-" a null entry) with selection, value and
//                       initial-value modes s, v, i
//   ESTIMATE a v e      gives symbol a the estimate v (. missing), stderr e
//   RUNLOOP n how [time]
//                       lays the program out, generates it and runs it n
//                       times without data: how is "split" (slots 94, 93,
//                       162), "once" (slot 12) or "run" (the compiler
//                       object's run word); with "time" it says the time a
//                       run took (bench/runsplit.sh; no test reads it)
//   REPO [changed|down] registers the fake metadata-repository client
//                       (qkfakerepo.cpp) for the step; with "changed" its
//                       update stamps asked by Id are later ones, with
//                       "down" it refuses every connection
//   ZEBALL opts [own]   loads every scoring function of the repository
//                       into the session's context (slot 190); with "own"
//                       without a context of the caller's (the load
//                       writes its function map)
//   ZEBREQ opts 'name' ['function' ['path']]
//                       loads the mining result of that name (slot 195)
//   ZEBRESULTS          the mining results of the last load and their
//                       functions and columns (slot 231)
//   ZEBFOLDER           the folder of the first mining result (slot 232)
//   ZEBNAMES [functions]
//                       the names of all mining results, or of their
//                       functions, loaded without a context (slots 204, 205)
//   RESET               a new program in the same context (slot 101)
//   FREE                releases the session (slot 100)
// The session is released at the end of the step whatever happened.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <algorithm>

#include "base/cmpfuncrec.h"
#include "base/cmpnode.h"
#include "modules/common/mcn.h"
#include "deriv/cmpder.h"
#include "front/cmprun.h"
#include "front/qkcmpobj.h"
#include "modules/common/mcnfuncmgr.h"
#include "modules/morvane/library/cmplibdecl.h"
#include "modules/morvane/session/cmpsession.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/zund/cmpzeb.h"
#include "tests/modules/qkfakerepo.h"
#include "qkcatalog.h"
#include "qkproc.h"
#include "qkxmldoc.h"

namespace {

constexpr uint32_t kMorvaneId = 0x70094;

template <class F> F *slot(intptr_t (*thunk)(...)) { return mcn_typed<F>(thunk); }

CMPSESSION session;
void *dflapool;  // the dataflow results of DER1
std::vector<char> room;
bool useCollector = true;

std::string word(const std::string &s, size_t *pos) {
    while (*pos < s.size() && s[*pos] == ' ') ++*pos;
    size_t b = *pos;
    while (*pos < s.size() && s[*pos] != ' ') ++*pos;
    return s.substr(b, *pos - b);
}

std::string restOf(const std::string &s, size_t pos) {
    while (pos < s.size() && s[pos] == ' ') ++pos;
    return s.substr(pos);
}

std::string dequoted(const std::string &t) {
    std::string s = t;
    int64_t n = mcn_dequote(s.data(), static_cast<int64_t>(s.size()));
    return s.substr(0, static_cast<size_t>(n < 0 ? 0 : n));
}

// The collector's text, line by line, behind a bar.
void showCollected(const CMPCOLLECTOR &c) {
    if (c.length <= 0) return;
    std::string text(c.text, static_cast<size_t>(c.length));
    size_t at = 0;
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        hostListPrintf(nullptr, "| %s", text.substr(at, nl - at).c_str());
        at = nl + 1;
    }
}


// LIB.CAT.ENTRY[.TYPE] cut at its dots.
struct CatName {
    std::string lib, cat, entry, type;
};
CatName catName(const std::string &name, const char *type) {
    CatName n;
    const size_t d1 = name.find('.'), d2 = name.find('.', d1 + 1), d3 = name.find('.', d2 + 1);
    n.lib = name.substr(0, d1);
    n.cat = d1 == std::string::npos ? "" : name.substr(d1 + 1, d2 - d1 - 1);
    n.entry = d2 == std::string::npos ? "" : name.substr(d2 + 1, d3 - d2 - 1);
    n.type = d3 == std::string::npos ? type : name.substr(d3 + 1);
    return n;
}

// Opens the catalog and the entry of n: 0, or the failing status (nothing left open).
QKStatus openEntry(const CatName &n, int32_t mode, QKCatalog **c, QKCatEntry **e) {
    QKCatOpenReq creq{n.lib.c_str(), n.cat.data(), static_cast<int64_t>(n.cat.size()),
                      mode == QKCAT_ENTRY_READ ? QKCAT_OPEN_READ : QKCAT_OPEN_UPDATE, 0};
    *c = nullptr;
    *e = nullptr;
    auto st = static_cast<QKStatus>(hostSvc48_142(&creq, c));
    if (st != 0) return st;
    QKCatEntryReq ereq{};
    ereq.catalog = *c;
    ereq.name = n.entry.data();
    ereq.nameLen = static_cast<int64_t>(n.entry.size());
    std::memset(ereq.type, ' ', sizeof ereq.type);
    std::memcpy(ereq.type, n.type.data(), std::min<size_t>(n.type.size(), 8));
    ereq.mode = mode;
    ereq.reserved = -1;
    st = static_cast<QKStatus>(hostSvc48_132(&ereq, e));
    if (st != 0) {
        hostCatClose(*c, 0);
        *c = nullptr;
    }
    return st;
}

// The function manager's document context of this step.
QKXmlContext *documents() {
    static const McnShortName zur{3, "ZUR"};
    char result[16] = {};
    if (mcn_bindfuncmgr("N", "N", 0, 0, 0, 1, 0x4FF, &zur, 1, result) != 0) return nullptr;
    auto *doc = reinterpret_cast<QKXmlContext *>(hostSvc72_107());
    if (doc) hostXmlFree(doc);
    return doc;
}

// The variables, arrays and matrices of the program, in name order.
std::vector<CMPSYM *> programSymbols(GCMP *ctx) {
    std::vector<CMPSYM *> out;
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    if (!cs || !cs->symhash) return out;
    for (int64_t b = 0; b < cs->nbuckets; ++b)
        for (CMPSYM *s = cs->symhash[b]; s; s = s->hnext)
            if ((s->kind == 'v' || s->kind == 'a' || s->kind == 'm') && !(s->flag6 & SYM_F6_SYSTEM) && s->name &&
                s->name[0] != '_')
                out.push_back(s);
    std::sort(out.begin(), out.end(), [](CMPSYM *a, CMPSYM *b) { return std::strcmp(a->name, b->name) < 0; });
    return out;
}

void showSymbol(const CMPSYM *s) {
    std::string dims;
    if ((s->kind == 'a' || s->kind == 'm') && s->value) {
        const int16_t nd = s->kind == 'a' ? static_cast<const CMPARRAY *>(s->value)->ndim : static_cast<const CMPMAT *>(s->value)->ndim;
        const uint64_t *d = s->kind == 'a' ? static_cast<const CMPARRAY *>(s->value)->dim : static_cast<const CMPMAT *>(s->value)->dim;
        dims = " dims";
        for (int i = 0; i < nd && i < 6; ++i) dims += " " + std::to_string(d[i]);
    }
    std::string label;
    if (s->info && s->info->label && s->info->labellen > 0)
        label = " label '" + std::string(s->info->label, static_cast<size_t>(s->info->labellen)) + "'";
    hostListPrintf(nullptr, "symbol %s kind %c type %c flags %02X %02X %02X %02X%s%s", s->name, s->kind, s->type,
                   s->flag1, s->flag2, s->flag3, s->flag4, dims.c_str(), label.c_str());
}

void symSave(const std::string &args) {
    std::vector<CMPSYM *> syms = programSymbols(session.ctx);
    std::vector<void *> items(syms.begin(), syms.end());
    CMPLIST list{static_cast<int64_t>(items.size()), static_cast<int64_t>(items.size()), items.data(), nullptr};
    QKXmlContext *doc = documents();
    const int64_t id = doc ? static_cast<int64_t>(
                                 slot<int64_t(QKXmlContext *, CMPLIST *)>(hostCmpVec113)(doc, &list))
                           : 0;
    QKStatus st = id ? 0 : QKXML_E_CONTEXT;
    QKCatalog *c = nullptr;
    QKCatEntry *e = nullptr;
    if (st == 0) st = openEntry(catName(args, "SYMBOLS"), QKCAT_ENTRY_WRITE, &c, &e);
    if (st == 0) {
        st = static_cast<QKStatus>(hostXmlNewDoc(e, hostXmlRoot(id, doc), "SYMBOLLIST", int64_t{10}));
        const auto closed = static_cast<QKStatus>(hostSvc48_37(e, st == 0 ? 0 : 1));
        if (st == 0) st = closed;
        hostCatClose(c, 0);
    }
    hostListPrintf(nullptr, "symbols saved: %d, answers %08X", static_cast<int>(syms.size()), st);
}

void symLoad(const std::string &args) {
    QKXmlContext *doc = documents();
    QKCatalog *c = nullptr;
    QKCatEntry *e = nullptr;
    QKStatus st = doc ? openEntry(catName(args, "SYMBOLS"), QKCAT_ENTRY_READ, &c, &e) : QKXML_E_CONTEXT;
    if (st != 0) {
        hostListPrintf(nullptr, "symbols of %s: answers %08X", args.c_str(), st);
        return;
    }
    QKXmlItem *root = nullptr;
    const auto id = static_cast<int64_t>(hostXmlOpen(&root, doc, QKXML_MODE_DOCUMENT));
    QKXmlParseWork work{};
    st = static_cast<QKStatus>(hostXmlParse(&work, static_cast<int64_t>(sizeof work), id, e, nullptr, int64_t{0}, doc));
    hostSvc48_37(e, 0);
    hostCatClose(c, 0);
    if (st != 0) {
        char why[200] = {};
        hostSvc241_149(doc, why, static_cast<int64_t>(sizeof why));
        hostListPrintf(nullptr, "symbols of %s: answers %08X (%s)", args.c_str(), st, why);
        return;
    }
    CMPLIST result{};
    const int rc = slot<int(int64_t, QKXmlContext *, CMPLIST *, GCMP *)>(hostCmpVec114)(id, doc, &result, session.ctx);
    hostListPrintf(nullptr, "symbols of %s: %d read, answers %d", args.c_str(), static_cast<int>(result.count), rc);
    for (int64_t i = 0; i < result.count; ++i) showSymbol(static_cast<CMPSYM *>(result.items[i]));
    hostSvc241_61(root, 1, nullptr);
}

void declSave(const std::string &args) {
    const CatName n = catName(args, "FUNDCL");
    CMPCATPKG pkg{};
    pkg.head.pkgname = const_cast<char *>(n.entry.c_str());
    pkg.head.pkgnamelen = static_cast<int64_t>(n.entry.size());
    std::snprintf(pkg.libref, sizeof pkg.libref, "%s", n.lib.c_str());
    std::snprintf(pkg.catalog, sizeof pkg.catalog, "%s", n.cat.c_str());
    std::vector<CMPCATFUNC> funcs;
    auto *tab = session.ctx ? static_cast<CMPFUNCTAB *>(session.ctx->funcs) : nullptr;
    for (CMPFUNC *f = tab ? tab->head : nullptr; f; f = f->next) {
        // The program's own FUNCTION and SUBROUTINE blocks, not the built-in routines.
        if (!(f->flags1 & CMPFN_F1_DEFINED) || !f->name || !f->body || (f->flags2 & (CMPFN_F2_INSTALLED | CMPFN_F2_EXTERNC)))
            continue;
        CMPCATFUNC cf{nullptr, f, {}};
        std::memset(cf.entry, ' ', sizeof cf.entry);
        for (int64_t i = 0; i < f->namelen && i < 8; ++i)
            cf.entry[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(f->name[i])));
        funcs.push_back(cf);
    }
    std::reverse(funcs.begin(), funcs.end()); // the table lists the newest first
    for (size_t i = 0; i + 1 < funcs.size(); ++i) funcs[i].next = &funcs[i + 1];
    pkg.funcs = funcs.empty() ? nullptr : funcs.data();
    const int rc = slot<int(GCMP *, CMPCATPKG *, CMPMSGBUF *)>(hostCmpVec188)(session.ctx, &pkg, nullptr);
    hostListPrintf(nullptr, "declarations of %d functions saved, answers %d", static_cast<int>(funcs.size()), rc);
}

void docShow(const std::string &args) {
    QKCatalog *c = nullptr;
    QKCatEntry *e = nullptr;
    QKStatus st = openEntry(catName(args, ""), QKCAT_ENTRY_READ, &c, &e);
    if (st != 0) {
        hostListPrintf(nullptr, "entry %s answers %08X", args.c_str(), st);
        return;
    }
    std::vector<char> buf(65536);
    for (;;) {
        QKCatRecord rec{buf.data(), static_cast<int64_t>(buf.size()), 0, 0, 0};
        if (static_cast<QKStatus>(hostSvc48_134(e, &rec)) != 0) break;
        const std::string text(buf.data(), static_cast<size_t>(rec.length));
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            if (nl == std::string::npos) nl = text.size();
            hostListPrintf(nullptr, "| %s", text.substr(at, nl - at).c_str());
            at = nl + 1;
        }
    }
    hostSvc48_37(e, 0);
    hostCatClose(c, 0);
}


// DATA= or OUT= as the step's text record.
CMPTEXTREC textRec(const std::string &s) { return CMPTEXTREC{static_cast<int64_t>(s.size()), static_cast<int64_t>(s.size()), s.c_str()}; }

void runData(const std::string &args) {
    size_t pos = 0;
    const std::string in = word(args, &pos), out = word(args, &pos);
    const std::string param = word(args, &pos);
    GCMP *ctx = session.ctx;
    const CMPTEXTREC data = textRec(in), outname = textRec(out);
    CMPINREADER *reader = nullptr;
    slot<void(const CMPTEXTREC *, CMPINREADER **, int, GCMP *)>(hostCmpVec50)(&data, &reader, 0, ctx);
    slot<void(GCMP *)>(hostCmpVec57)(ctx);
    // OUT= opened for output through the kernel, its variables passed by
    // slot 76; kept when it is closed after the observations.
    const size_t dot = out.find('.');
    const std::string lib = dot == std::string::npos ? "" : out.substr(0, dot);
    const std::string member = dot == std::string::npos ? out : out.substr(dot + 1);
    QKProcDsOpen req{};
    req.libref = lib.c_str();
    req.member = member.c_str();
    std::memcpy(req.memtype, "DATA    ", 8);
    req.mode = QKPROC_DSOPEN_OUTPUT;
    void *outds = nullptr;
    const QKStatus ost = static_cast<QKStatus>(hostSvc212_53(&outds, &req));
    void *writer = nullptr;
    const int orc = ost == 0 ? slot<int(void *, void **, void *, GCMP *)>(hostCmpVec76)(outds, &writer, nullptr, ctx) : 1;
    if (!reader || orc != 0) {
        hostListPrintf(nullptr, "rundata: no input or output (output answers %d)", orc);
        if (outds) hostDsClose(outds, 0);
        return;
    }
    CMPSYM *target = nullptr;
    double value = 0;
    if (const size_t eq = param.find('='); eq != std::string::npos) {
        const std::string name = param.substr(0, eq);
        target = slot<CMPSYM *(GCMP *, const char *, int64_t, int)>(hostCmpVec233)(ctx, name.data(),
                                                                                    static_cast<int64_t>(name.size()), 0);
        value = std::strtod(param.c_str() + eq + 1, nullptr);
        if (!target) hostListPrintf(nullptr, "no symbol %s", name.c_str());
    }
    auto startup = slot<void(GCMP *, CMPSTARTOPTS *)>(hostCmpVec269);
    CMPSTARTOPTS first{1, 0, 1, -1, 0, 1}, each{0, 0, 0, -1, 0, 1};
    startup(ctx, &first);
    auto prep = slot<int(void *, GCMP *)>(hostCmpVec94);
    auto call = slot<int(GCMP *)>(hostCmpVec93);
    auto finish = slot<void(GCMP *, int)>(hostCmpVec162);
    auto output = slot<void(GCMP *, void *, void *)>(hostCmpVec161);
    auto rcmsg = slot<void(int)>(hostCmpVec64);
    int64_t obs = 0;
    for (;;) {
        startup(ctx, &each);
        if (reader->next(reader, ctx) != 1) break;
        ++obs;
        int rc = prep(reader, ctx);
        if (rc == 0 && target)
            if (auto *cell = reinterpret_cast<double *>(slot<char *(CMPSYM *, void *, int)>(hostCmpVec172)(target, nullptr, 0)))
                *cell = value;
        if (rc == 0) rc = call(ctx);
        finish(ctx, 1);
        output(ctx, writer, nullptr);
        hostListPrintf(nullptr, "observation %lld: code %d", static_cast<long long>(obs), rc);
        if (rc != 0) rcmsg(rc);
    }
    slot<int(const CMPTEXTREC *, GCMP *)>(hostCmpVec11)(nullptr, ctx);
    if (const QKStatus kept = static_cast<QKStatus>(hostDsClose(outds, 0)); kept != 0)
        hostListPrintf(nullptr, "rundata: the output was not kept (%08X)", kept);
}

void runLoop(const std::string &args) {
    size_t pos = 0;
    const long long n = std::atoll(word(args, &pos).c_str());
    const std::string how = word(args, &pos);
    const bool timed = word(args, &pos) == "time";
    GCMP *ctx = session.ctx;
    CMPINREADER *reader = nullptr;
    slot<void(const CMPTEXTREC *, CMPINREADER **, int, GCMP *)>(hostCmpVec50)(nullptr, &reader, 0, ctx);
    slot<void(GCMP *)>(hostCmpVec57)(ctx);
    CMPSTARTOPTS first{1, 0, 1, -1, 0, 1};
    slot<void(GCMP *, CMPSTARTOPTS *)>(hostCmpVec269)(ctx, &first);
    long long bad = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (how == "split") {
        auto prep = slot<int(void *, GCMP *)>(hostCmpVec94);
        auto call = slot<int(GCMP *)>(hostCmpVec93);
        auto finish = slot<void(GCMP *, int)>(hostCmpVec162);
        for (long long i = 0; i < n; ++i) {
            int rc = prep(nullptr, ctx);
            if (rc == 0) rc = call(ctx);
            finish(ctx, 1);
            bad += rc != 0;
        }
    } else if (how == "once") {
        auto once = slot<int(const CMPTEXTREC *, void *, int, int, int, int, int, int32_t *, int32_t *, GCMP *)>(
            hostCmpVec12);
        for (long long i = 0; i < n; ++i) {
            int32_t runerr = 0, missing = 0;
            bad += once(nullptr, nullptr, 0, 1, 1, 0, 0, &runerr, &missing, ctx) != 0;
        }
    } else {
        CMPSTEP *st = cmpstep_of(ctx);
        auto *obj = st ? static_cast<QKCMP *>(st->qkcmp) : nullptr;
        auto run = obj ? reinterpret_cast<int (*)(QKCMP *, CMPRUNREQ *)>(obj->api[QKCMPW_qkcmp_run - QKCMP_W_API]) : nullptr;
        for (long long i = 0; run && i < n; ++i) {
            CMPRUNREQ req{};
            bad += run(obj, &req) != 0;
        }
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    if (timed)
        hostListPrintf(nullptr, "%lld runs (%s), %lld with a nonzero code, %.1f ns a run", n, how.c_str(), bad,
                       n > 0 ? ns / static_cast<double>(n) : 0.0);
    else
        hostListPrintf(nullptr, "%lld runs (%s), %lld with a nonzero code", n, how.c_str(), bad);
}

// Order 1, 2 or 3 derivatives of the variables before "/" with respect to
// those after it (slot 4, then slot 95 per higher order, the lists through
// slots 8 and 9),
// listed by slot 47, 48 or 49.
void derivatives(int order, const std::string &args) {
    CMPLIST of{}, wrt{};
    CMPLIST *into = &of;
    size_t pos = 0;
    for (std::string w = word(args, &pos); !w.empty(); w = word(args, &pos)) {
        if (w == "/") {
            into = &wrt;
            continue;
        }
        auto find = slot<CMPSYM *(GCMP *, const char *, int64_t, int)>(hostCmpVec233);
        if (CMPSYM *s = find(session.ctx, w.data(), static_cast<int64_t>(w.size()), 0))
            slot<void(CMPLIST *, void *, GCMP *)>(hostCmpVec20)(into, s, session.ctx);
        else
            hostListPrintf(nullptr, "no symbol %s", w.c_str());
    }
    // Differentiation reads the dataflow of the program: its pool lives
    // until the session is released.
    slot<void(void **, int, int, int, int, GCMP *)>(hostCmpVec10)(&dflapool, 0, 10201, 0, 1, session.ctx);
    auto der = slot<void(CMPDERRES *, CMPLIST *, CMPLIST *, int, int, int, void *, GCMP *)>(hostCmpVec4);
    static CMPDERRES res1, res2, res3;
    res1 = res2 = res3 = CMPDERRES{};
    auto higher = slot<void(CMPDERRES *, CMPLIST *, CMPLIST *, int, int, int, void *, GCMP *)>(hostCmpVec95);
    der(&res1, &of, &wrt, 1, 'd', 0, nullptr, session.ctx);
    if (order == 1) {
        slot<void(const CMPDERRES *, void *, GCMP *)>(hostCmpVec47)(&res1, nullptr, session.ctx);
        return;
    }
    // The second derivatives are those of the first with respect to the
    // same variables; the third those of the second.
    higher(&res2, &res1.dersyms, &wrt, 2, 'd', 0, nullptr, session.ctx);
    static CMPDER2LIST l2;
    l2 = CMPDER2LIST{};
    if (slot<int(CMPDERRES *, CMPDERRES *, CMPDER2LIST *, GCMP *)>(hostCmpVec8)(&res1, &res2, &l2, session.ctx) != 0) {
        hostListPrintf(nullptr, "second-derivative list failed");
        return;
    }
    if (order == 2) {
        slot<void(const CMPDER2LIST *, void *, GCMP *)>(hostCmpVec48)(&l2, nullptr, session.ctx);
        return;
    }
    higher(&res3, &res2.dersyms, &wrt, 3, 'd', 0, nullptr, session.ctx);
    static CMPDER3LIST l3;
    l3 = CMPDER3LIST{};
    if (slot<int(CMPDER2LIST *, CMPDERRES *, CMPDER3LIST *, GCMP *)>(hostCmpVec9)(&l2, &res3, &l3, session.ctx) != 0) {
        hostListPrintf(nullptr, "third-derivative list failed");
        return;
    }
    slot<void(const CMPDER3LIST *, void *, GCMP *, void *)>(hostCmpVec49)(&l3, nullptr, session.ctx, nullptr);
}

CMPZEBSTATE *zebstate;

// The next word, or a quoted text with its quotes (doubled quotes inside).
std::string quotedWord(const std::string &s, size_t *pos) {
    while (*pos < s.size() && s[*pos] == ' ') ++*pos;
    if (*pos >= s.size() || s[*pos] != '\'') return word(s, pos);
    size_t b = (*pos)++;
    while (*pos < s.size()) {
        if (s[*pos] == '\'' && (*pos + 1 >= s.size() || s[*pos + 1] != '\'')) break;
        *pos += s[*pos] == '\'' ? 2 : 1;
    }
    if (*pos < s.size()) ++*pos;
    return s.substr(b, *pos - b);
}

// ZEBREQ opts 'name' ['function' ['path']]: one request entry.
void zebRequest(const std::string &args) {
    size_t pos = 0;
    const int opts = std::atoi(word(args, &pos).c_str());
    static std::string name, fn, path;
    static char fnroom[48];
    auto text = [&]() {
        const std::string w = quotedWord(args, &pos);
        return !w.empty() && w[0] == '\'' ? dequoted(w) : w;
    };
    name = text();
    fn = text();
    path = text();
    static CMPZEBREQ entry;
    entry = CMPZEBREQ{};
    entry.name = name.data();
    entry.namelen = static_cast<int64_t>(name.size());
    entry.cap = entry.namelen + 1;
    std::memset(fnroom, 0, sizeof fnroom);
    std::memcpy(fnroom, fn.data(), std::min(fn.size(), sizeof fnroom - 1));
    entry.fn = fnroom;
    entry.fnlen = static_cast<int64_t>(std::min(fn.size(), sizeof fnroom - 1));
    entry.fncap = sizeof fnroom;
    if (fn.size() >= sizeof fnroom) {  // a name longer than the room: given as it is
        entry.fn = fn.data();
        entry.fnlen = static_cast<int64_t>(fn.size());
        entry.fncap = 0;
    }
    entry.path = path.data();
    entry.pathlen = static_cast<int64_t>(path.size());
    zebstate = slot<CMPZEBSTATE *(GCMP *, CMPZEBSTATE *, CMPZEBREQ *, int)>(hostCmpVec195)(session.ctx, nullptr,
                                                                                           &entry, opts);
    hostListPrintf(nullptr, "request answers %s, function [%.*s]", zebstate ? "a state" : "none",
                   static_cast<int>(entry.fnlen), entry.fn ? entry.fn : "");
}

void zebResults() {
    CMPZEBRESULT *r = zebstate ? slot<CMPZEBRESULT *(CMPZEBSTATE *)>(hostCmpVec231)(zebstate) : nullptr;
    for (; r; r = r->next) {
        std::string cols;
        for (const CMPZEBCOL *c = r->inhead; c; c = c->next)
            cols += std::string(" ") + c->name + (c->ischar ? "$" + std::to_string(c->length) : "");
        cols += " /";
        for (const CMPZEBCOL *c = r->outhead; c; c = c->next) cols += std::string(" ") + c->name;
        hostListPrintf(nullptr, "result [%.*s] %s function [%s]%s", static_cast<int>(r->name.len),
                       r->name.text ? r->name.text : "", r->id, r->fn ? r->fname : "", cols.c_str());
    }
}

void run(const std::string &cmd, const std::string &args) {
    if (cmd == "NEW") {
        hostListPrintf(nullptr, "new answers %d", slot<int(CMPSESSION *)>(hostCmpVec99)(&session));
    } else if (cmd == "COLLECT") {
        long n = std::strtol(args.c_str(), nullptr, 10);
        useCollector = n > 0;
        room.assign(static_cast<size_t>(n > 0 ? n : 1), 0);
    } else if (cmd == "PUSH") {
        const std::string text = dequoted(args);
        CMPCOLLECTOR c{static_cast<int64_t>(room.size()), 0, room.data()};
        int rc = slot<int(CMPSESSION *, const char *, const char *, CMPCOLLECTOR *, CMPCOLLECTOR *)>(hostCmpVec103)(
            &session, text.c_str(), nullptr, useCollector ? &c : nullptr, nullptr);
        hostListPrintf(nullptr, "push [%s] answers %d", text.c_str(), rc);
        showCollected(c);
    } else if (cmd == "LINES") {
        CMPSRCITER it{};
        it.ctx = session.ctx;
        auto next = slot<char *(CMPSRCITER *)>(hostCmpVec118);
        while (char *line = it.ctx ? next(&it) : nullptr) {
            hostListPrintf(nullptr, "line [%s]", line);
            auto *pool = static_cast<QKHostPool *>(mcn_hostvec[QKHV_POOL]);
            pool->free(pool, line);
        }
    } else if (cmd == "BLOCKS") {
        CMPSRCBUF buf{};
        struct CMPSTMT *iter = nullptr;
        auto find = slot<char *(GCMP *, struct CMPSTMT **, const char *, const char *, CMPSRCBUF *, int)>(hostCmpVec119);
        const std::string name = args;
        while (char *text = find(session.ctx, &iter, name.empty() ? nullptr : name.c_str(), nullptr, &buf, 1))
            hostListPrintf(nullptr, "block [%s]", text);
        auto *pool = static_cast<QKHostPool *>(mcn_hostvec[QKHV_POOL]);
        if (buf.text) pool->free(pool, buf.text);
    } else if (cmd == "CATENTRY") {
        CMPCOLLECTOR c{static_cast<int64_t>(room.size()), 0, room.data()};
        int rc = slot<int(CMPSESSION *, const char *, const char *, CMPCOLLECTOR *, CMPCOLLECTOR *)>(hostCmpVec102)(
            &session, args.c_str(), nullptr, useCollector ? &c : nullptr, nullptr);
        hostListPrintf(nullptr, "catalog entry %s answers %08X", args.c_str(), static_cast<uint32_t>(rc));
        showCollected(c);
    } else if (cmd == "CATWRITE") {
        size_t pos = 0;
        const std::string name = word(args, &pos), lines = dequoted(restOf(args, pos));
        const size_t d1 = name.find('.'), d2 = name.find('.', d1 + 1), d3 = name.find('.', d2 + 1);
        const std::string lib = name.substr(0, d1), cat = name.substr(d1 + 1, d2 - d1 - 1),
                          entry = name.substr(d2 + 1, d3 - d2 - 1), type = name.substr(d3 + 1);
        QKCatOpenReq creq{lib.c_str(), cat.data(), static_cast<int64_t>(cat.size()), QKCAT_OPEN_UPDATE, 0};
        QKCatalog *c = nullptr;
        auto st = static_cast<QKStatus>(hostSvc48_142(&creq, &c));
        QKCatEntry *e = nullptr;
        if (st == 0) {
            QKCatEntryReq ereq{};
            ereq.catalog = c;
            ereq.name = entry.data();
            ereq.nameLen = static_cast<int64_t>(entry.size());
            std::memset(ereq.type, ' ', sizeof ereq.type);
            std::memcpy(ereq.type, type.data(), type.size() < 8 ? type.size() : 8);
            ereq.mode = QKCAT_ENTRY_WRITE;
            ereq.reserved = -1;
            st = static_cast<QKStatus>(hostSvc48_132(&ereq, &e));
        }
        for (size_t at = 0; st == 0 && at <= lines.size();) {
            size_t bar = lines.find('|', at);
            if (bar == std::string::npos) bar = lines.size();
            std::string line = lines.substr(at, bar - at);
            QKCatRecord rec{line.data(), 0, static_cast<int64_t>(line.size()), 1, 0};
            st = static_cast<QKStatus>(hostSvc48_139(e, &rec));
            at = bar + 1;
        }
        if (e) {
            const auto closed = static_cast<QKStatus>(hostSvc48_37(e, st == 0 ? 0 : 1));
            if (st == 0) st = closed;
        }
        if (c) hostCatClose(c, 0);
        hostListPrintf(nullptr, "catalog write %s answers %08X", name.c_str(), st);
    } else if (cmd == "SYMSAVE") {
        symSave(args);
    } else if (cmd == "SYMLOAD") {
        symLoad(args);
    } else if (cmd == "DECLSAVE") {
        declSave(args);
    } else if (cmd == "DOCSHOW") {
        docShow(args);
    } else if (cmd == "LOAD") {
        GCMP *ctx = session.ctx;
        int rc = slot<int(GCMP **, const char *)>(hostCmpVec120)(&ctx, args.c_str());
        hostListPrintf(nullptr, "load %s answers %d", args.c_str(), rc);
    } else if (cmd == "SUBRS") {
        // The table of the session's routines whose names end with the text
        // (all of them without one).
        const std::string text = dequoted(args);
        slot<void(GCMP *, const char *)>(hostCmpVec239)(session.ctx, args.empty() ? nullptr : text.c_str());
    } else if (cmd == "DER1" || cmd == "DER2" || cmd == "DER3") {
        derivatives(cmd[3] - '0', args);
    } else if (cmd == "RUNDATA") {
        runData(args);
    } else if (cmd == "RUNLOOP") {
        runLoop(args);
    } else if (cmd == "PVV") {
        size_t pos = 0;
        const std::string quoted = word(args, &pos), heading = dequoted(quoted);
        CMPLIST vars{};
        for (std::string w = word(args, &pos); !w.empty(); w = word(args, &pos)) {
            auto find = slot<CMPSYM *(GCMP *, const char *, int64_t, int)>(hostCmpVec233);
            if (CMPSYM *s = find(session.ctx, w.data(), static_cast<int64_t>(w.size()), 0))
                slot<void(CMPLIST *, void *, GCMP *)>(hostCmpVec20)(&vars, s, session.ctx);
            else
                hostListPrintf(nullptr, "no symbol %s", w.c_str());
        }
        slot<void(const CMPLIST *, const char *, GCMP *)>(hostCmpVec60)(&vars, heading.c_str(), session.ctx);
    } else if (cmd == "SYMBOLS") {
        // SYMBOLS select value initial 'title' names: the variables listing
        // (slot 53) of the named symbols; "-" is a null entry.
        size_t pos = 0;
        const int select = std::atoi(word(args, &pos).c_str()), value = std::atoi(word(args, &pos).c_str()),
                  initial = std::atoi(word(args, &pos).c_str());
        const std::string heading = dequoted(word(args, &pos));
        CMPLIST syms{};
        auto add = slot<void(CMPLIST *, void *, GCMP *)>(hostCmpVec20);
        for (std::string w = word(args, &pos); !w.empty(); w = word(args, &pos)) {
            auto find = slot<CMPSYM *(GCMP *, const char *, int64_t, int)>(hostCmpVec233);
            if (w == "-") add(&syms, nullptr, session.ctx);
            else if (CMPSYM *s = find(session.ctx, w.data(), static_cast<int64_t>(w.size()), 0)) add(&syms, s, session.ctx);
            else hostListPrintf(nullptr, "no symbol %s", w.c_str());
        }
        slot<void(CMPLIST *, const char *, int, int, int, int, int, GCMP *)>(hostCmpVec53)(&syms, heading.c_str(), select,
                                                                                         value, initial, 0, 1, session.ctx);
    } else if (cmd == "ESTIMATE") {
        // ESTIMATE name value stderr: gives the symbol an estimate.
        size_t pos = 0;
        const std::string name = word(args, &pos), v = word(args, &pos), e = word(args, &pos);
        auto find = slot<CMPSYM *(GCMP *, const char *, int64_t, int)>(hostCmpVec233);
        CMPSYM *s = find(session.ctx, name.data(), static_cast<int64_t>(name.size()), 0);
        if (s && !s->info) s->info = slot<CMPSYMI *(GCMP *)>(hostCmpVec34)(session.ctx);
        CMPSYME *est = s && s->info ? slot<CMPSYME *(GCMP *)>(hostCmpVec35)(session.ctx) : nullptr;
        if (!est) {
            hostListPrintf(nullptr, "no estimate for %s", name.c_str());
        } else {
            est->value = v == "." ? std::nan("") : std::strtod(v.c_str(), nullptr);
            est->std = std::strtod(e.c_str(), nullptr);
            s->info->est = est;
        }
    } else if (cmd == "SUMSTAT") {
        hostListPrintf(nullptr, "sumstat answers %d", slot<int(GCMP *)>(hostCmpVec216)(session.ctx));
    } else if (cmd == "SUMMARY") {
        slot<void(int, GCMP *)>(hostCmpVec124)(0, session.ctx);
    } else if (cmd == "PUTOPEN") {
        slot<void(GCMP *)>(hostCmpVec185)(session.ctx);
    } else if (cmd == "PUTCLOSE") {
        slot<void(GCMP *)>(hostCmpVec186)(session.ctx);
    } else if (cmd == "RCMSG") {
        slot<void(int)>(hostCmpVec64)(std::atoi(args.c_str()));
    } else if (cmd == "REPO") {
        qkfakerepo_setchanged(args == "changed");
        qkfakerepo_setdown(args == "down");
        hostListPrintf(nullptr, "repo answers %d", static_cast<int>(qkfakerepo_register()));
    } else if (cmd == "ZEBALL") {
        const bool own = args.find("own") != std::string::npos;
        zebstate = slot<CMPZEBSTATE *(GCMP *, CMPZEBSTATE *, int, void *, int)>(hostCmpVec190)(
            own ? nullptr : session.ctx, nullptr, std::atoi(args.c_str()), nullptr, 0);
        hostListPrintf(nullptr, "load all answers %s", zebstate ? "a state" : "none");
    } else if (cmd == "ZEBREQ") {
        zebRequest(args);
    } else if (cmd == "ZEBRESULTS") {
        zebResults();
    } else if (cmd == "ZEBFOLDER") {
        CMPZEBRESULT *r = zebstate ? slot<CMPZEBRESULT *(CMPZEBSTATE *)>(hostCmpVec231)(zebstate) : nullptr;
        char buf[64] = {};
        const int st = r ? slot<int(CMPZEBSTATE *, const char *, int64_t, char *, int64_t)>(hostCmpVec232)(
                               zebstate, r->id, 17, buf, sizeof buf - 1)
                         : -1;
        hostListPrintf(nullptr, "folder answers %d: %s", st, buf);
    } else if (cmd == "ZEBNAMES") {
        QKPoolParams params{};
        QKPool *pool = mcn_khandle->createPool(mcn_khandle, &params, nullptr, U"qksess names");
        int64_t n = 0;
        auto list = slot<CMPZEBTEXT *(GCMP *, int64_t *, void *, QKPool *)>(args == "functions" ? hostCmpVec205 : hostCmpVec204);
        CMPZEBTEXT *names = list(nullptr, &n, nullptr, pool);
        for (int64_t i = 0; names && i < n; i++)
            hostListPrintf(nullptr, "name %lld [%.*s]", static_cast<long long>(i), static_cast<int>(names[i].len), names[i].text);
        hostListPrintf(nullptr, "%lld names", static_cast<long long>(n));
        pool->destroy(pool);
    } else if (cmd == "RESET") {
        hostListPrintf(nullptr, "reset answers %d",
                       slot<int(CMPSESSION *, intptr_t, intptr_t, intptr_t)>(hostCmpVec101)(&session, 0, 0, 0));
    } else if (cmd == "FREE") {
        hostListPrintf(nullptr, "free answers %d",
                       slot<int(CMPSESSION *, intptr_t, intptr_t, intptr_t)>(hostCmpVec100)(&session, 0, 0, 0));
    } else {
        hostLogMessage("%1zQKSESS does not know the statement %s.", cmd.c_str());
    }
}

}  // namespace

extern "C" intptr_t qksess_handler(void *a, void *b, void *c, void *d) {
    mcn_procinit(a, b, c, d);
    std::memset(&session, 0, sizeof session);
    zebstate = nullptr;
    room.assign(1024, 0);
    useCollector = true;
    if (auto st = static_cast<QKStatus>(hostAppendageLoad(kMorvaneId, "MORVANE ", 1, 0)); st != 0) {
        hostLogMessage("%1zThe compiler module cannot be bound (status %08X).", st);
        hostSetReturnCode(1012, 0, 0);
        return 0;
    }
    void *scanner = reinterpret_cast<void *>(hostSvc40_137());
    QKProcStmtOut stmt{};
    bool first = true;
    while (static_cast<int>(hostSvc40_189(scanner, &stmt)) != QKPROC_STMT_END) {
        const std::string text(stmt.text, static_cast<size_t>(stmt.length));
        if (first) {  // the procedure statement
            first = false;
            continue;
        }
        size_t p = 0;
        std::string cmd = word(text, &p);
        for (char &ch : cmd) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        run(cmd, restOf(text, p));
    }
    slot<int(CMPSESSION *, intptr_t, intptr_t, intptr_t)>(hostCmpVec100)(&session, 0, 0, 0);
    if (auto *pool = static_cast<QKPool *>(dflapool)) pool->destroy(pool);
    dflapool = nullptr;
    hostSetReturnCode(0, 0, 0);
    return 0;
}

MCN_MODULE("qksess  ", qksess_handler, QK_MODULE_KIND_PROCEDURE, 2);
