// Data-flow outputs of the compiler module: its dataflow entry (slot 10),
// the dependency data set (slot 220), the cross-reference table and the
// note written when lag lengths do not settle.
//
// The analysis itself is the library's (dataflow/): one index type for a
// symbol's dataflow index (the 64-bit `dep` member) and one sentinel for
// "no index" (CMP_NODEP) throughout, in this module as in the library, so
// that an index written by one side is never read with the other's
// sentinel.  What this module adds reaches the analysis through its
// observer (CMPDFOBSERVER): the assignments and reads of the main program
// for the cross reference, and the moment the passes give up.
//
// The analysis pool: a kernel pool opened on every call and handed to the
// caller through its cell; the caller destroys it once the step no longer
// reads the results (the stand-in kernel's utility area is a scratch-file
// service, not memory).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpreport.h"
#include "dataflow/cmpdfla.h"
#include "dataset/cmpdsx.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"

namespace {

constexpr int kHostGroup = 166, kStepGroup = 167;
// Messages of the dependency data set.
constexpr int kMsgBadName = 4100, kMsgNoOpen = 4101, kMsgNotWritten = 4102, kMsgWritten = 4103;
// Messages of the cross-reference table.
constexpr int kMsgXrefTitle = 115, kMsgColName = 129, kMsgColKind = 176, kMsgColType = 177, kMsgColRefsLag = 116,
              kMsgColRefs = 144, kMsgUnused = 130, kMsgAssigned = 131, kMsgUsed = 132, kMsgLagEntry = 330;
// Messages of the non-convergence note.
constexpr int kMsgUnsettled = 67, kMsgUnsettledFix = 150, kMsgUnsettledPlain = 76;
constexpr int kColName = 256, kColShort = 6, kColRefs = 256, kRoomLeft = 12;

// One assignment or read of a symbol.
struct XrefEntry {
    int64_t stmt;      // statement count
    int64_t srcpos;    // line * 256 + column of the statement
    int lag;
};
struct XrefLists {
    std::vector<XrefEntry> assigned, used;
};

struct Observer {
    CMPDFOBSERVER rec{};
    std::map<CMPSYM *, XrefLists> xref;
    bool collect = false;
    bool givenup = false;  // no memory for the cross reference: no table
    int modelfix = 0;
    GCMP *ctx = nullptr;
};

// Without memory for an entry the cross reference is given up (named
// once); the analysis goes on.
void onRef(void *user, CMPSYM *sym, CMPSTMT *st, int assigned, int lag) {
    auto *o = static_cast<Observer *>(user);
    if (!o->collect || !sym || !st) return;
    try {
        XrefLists &l = o->xref[sym];
        (assigned ? l.assigned : l.used).push_back({st->number, st->srcpos, lag});
    } catch (const std::bad_alloc &) {
        o->collect = false;
        o->xref.clear();
        o->givenup = true;
        mcn_msg(kHostGroup, CMPHM_XREF, nullptr, 0);
    }
}

// The message text of host message number of group g (the kernel's text,
// arguments substituted by the caller's format).
std::string hostText(int group, int number) {
    char buf[512];
    int64_t n = mcn_hostvec ? static_cast<int64_t>(hostMsgToBuf(buf, static_cast<int64_t>(sizeof buf), group, number, 0))
                            : 0;
    if (n <= 0 || n >= static_cast<int64_t>(sizeof buf)) return "Message " + std::to_string(number) + ".";
    std::string text(buf, static_cast<size_t>(n));
    // The stand-in kernel ends every message with its number (" [166/129]"):
    // a column header or a cell takes the text alone.
    const std::string tail = " [" + std::to_string(group) + "/" + std::to_string(number) + "]";
    if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
        text.resize(text.size() - tail.size());
    return text;
}

// Names of the symbols whose lag lengths still grew in the last pass: the
// variables, then the arrays.
void onUnsettled(void *user, CMPSTATE *cs, int pass) {
    auto *o = static_cast<Observer *>(user);
    const int reduced = pass - 2;
    mcn_msg(kHostGroup, kMsgUnsettled, nullptr, 0);
    // The model-fix code's last digit is its mode.
    const bool fixing = o->modelfix != 0 && o->modelfix % 10 != 1;
    mcn_msg(kHostGroup, fixing ? kMsgUnsettledFix : kMsgUnsettledPlain, nullptr, 0);
    std::string names;
    for (CMPSYM *heads : {cs->var_head, cs->arr_head})
        for (CMPSYM *s = heads; s; s = s->chain)
            if (s->lag && s->lag->info && s->lag->info->passcount > reduced) {
                names += ' ';
                names.append(s->name, s->namelen);
            }
    mcn_log(MCN_PLAIN, "        %s", names.c_str());
}

// --- cross-reference table ---------------------------------------------

std::string position(int64_t srcpos) {
    return std::to_string(srcpos / 256) + ":" + std::to_string(srcpos % 256);
}

class XrefTable {
public:
    explicit XrefTable(void *list) : list_(list) {}

    void header(bool lagged) {
        cell(hostText(kHostGroup, kMsgColName));
        cell(hostText(kHostGroup, kMsgColKind));
        cell(hostText(kHostGroup, kMsgColType));
        cell(hostText(kHostGroup, lagged ? kMsgColRefsLag : kMsgColRefs));
        hostListControl(list_, 1);
    }

    // The rows of one symbol: its name, kind and type in the first row
    // only; the references in 256 characters a row.
    void rows(const CMPSYM *s, const XrefLists &l) {
        name_.assign(s->name, s->namelen);
        if (name_.size() > kColName) name_.resize(kColName);
        kind_ = s->kind == 'a' || s->kind == 'm' ? "Array" : "Var";
        type_ = s->type == 'c' ? "Char" : "Num";
        refs_.clear();
        if (l.assigned.empty() && l.used.empty()) {
            refs_ = hostText(kHostGroup, kMsgUnused);
            send();
            return;
        }
        part(kMsgAssigned, l.assigned);
        if (!l.used.empty() && !refs_.empty()) send();
        part(kMsgUsed, l.used);
        if (!refs_.empty()) send();
    }
    void finish() { hostListControl(list_, 2); }

private:
    // Entries oldest first; a row that would keep less than 12 characters
    // free is sent and the entries go on in a new row.
    void part(int heading, const std::vector<XrefEntry> &entries) {
        if (entries.empty()) return;
        refs_ = hostText(kHostGroup, heading);
        for (const XrefEntry &e : entries) {
            std::string one = std::to_string(e.stmt) + "/" + position(e.srcpos);
            if (e.lag) one += "(lag " + std::to_string(e.lag) + ")";
            one += ' ';
            if (static_cast<int>(refs_.size() + one.size()) > kColRefs - kRoomLeft && !refs_.empty()) send();
            refs_ += one;
        }
    }
    void send() {
        cell(name_);
        cell(kind_);
        cell(type_);
        while (!refs_.empty() && refs_.back() == ' ') refs_.pop_back();
        cell(refs_);
        hostListControl(list_, 1);
        name_.clear();
        kind_.clear();
        type_.clear();
        refs_.clear();
    }
    void cell(const std::string &text) { hostListPutCell(list_, text.data(), static_cast<int64_t>(text.size())); }

    void *list_;
    std::string name_, kind_, type_, refs_;
};

void writeXref(GCMP *ctx, const Observer &o) {
    CMPSTATE *cs = ctx->cs;
    const CMPPROCOPTS *opts = cmpstep_of(ctx) ? cmpstep_of(ctx)->procopts : nullptr;
    const bool debug = opts && opts->debug, details = opts && opts->details;
    if (!mcn_hostvec) return;
    bool lagged = false;
    for (CMPSYM *s = cs->var_head; s && !lagged; s = s->chain) lagged = s->maxlag > 0;
    void *list = reinterpret_cast<void *>(hostSvc39_116(0));
    const std::string title = hostText(kHostGroup, kMsgXrefTitle);
    hostListPrint(list, title.data(), static_cast<int64_t>(title.size()));
    XrefTable table(list);
    table.header(lagged);
    static const XrefLists kNone;
    for (CMPSYM *heads : {cs->arr_head, cs->var_head})
        for (CMPSYM *s = heads; s; s = s->chain) {
            if ((s->flag3 & SYM_F3_IGNORE) && !debug) continue;
            auto it = o.xref.find(s);
            const XrefLists &l = it == o.xref.end() ? kNone : it->second;
            if (l.assigned.empty() && l.used.empty() &&
                (((s->flag2 & SYM_F2_SPECIAL) && !debug) || !details))
                continue;
            table.rows(s, l);
        }
    table.finish();
}

// --- dependency data set -----------------------------------------------

constexpr int kNameLen = 32;
struct DepColumn {
    const char *name, *label;
    int type;
};
constexpr DepColumn kDepColumns[12] = {
    {"LHS", "Left-Hand-Side", CMPDSX_CHAR},       {"RHS", "Right-Hand-Side", CMPDSX_CHAR},
    {"LHS_Dropped", "LHS Dropped", CMPDSX_NUMERIC}, {"LHS_InputDS", "LHS Input DS", CMPDSX_NUMERIC},
    {"LHS_Lagged", "LHS Lagged", CMPDSX_NUMERIC},   {"LHS_Retained", "LHS Retained", CMPDSX_NUMERIC},
    {"LHS_NLiteral", "LHS NLiteral", CMPDSX_NUMERIC}, {"RHS_Dropped", "RHS Dropped", CMPDSX_NUMERIC},
    {"RHS_InputDS", "RHS Input DS", CMPDSX_NUMERIC}, {"RHS_Lagged", "RHS Lagged", CMPDSX_NUMERIC},
    {"RHS_Retained", "RHS Retained", CMPDSX_NUMERIC}, {"RHS_NLiteral", "RHS NLiteral", CMPDSX_NUMERIC},
};

void putName(void *place, const CMPSYM *s) {
    auto *p = static_cast<char *>(place);
    std::memset(p, ' ', kNameLen);
    std::memcpy(p, s->name, std::min<size_t>(s->namelen, kNameLen));
}

void putFlags(void *const *places, const CMPSYM *s) {
    const double v[5] = {(s->flag1 & SYM_F1_DROP) ? 1.0 : 0.0, (s->flag1 & SYM_F1_DATA) ? 1.0 : 0.0,
                         (s->flag2 & SYM_F2_LAG) ? 1.0 : 0.0, (s->flag1 & SYM_F1_RET) ? 1.0 : 0.0,
                         (s->flag5 & SYM_F5_NAMELIT) ? 1.0 : 0.0};
    for (int i = 0; i < 5; i++) std::memcpy(places[i], &v[i], sizeof(double));
}

}  // namespace

extern "C" {

// Slot 10: the analysis of the step's program, with the switches of the
// procedure step.  The pool goes to the caller through cell.
void mcnv_qkcmpdfla(void **cell, int flagsonly, int modelfix, int xref, int laglists, GCMP *ctx) {
    if (cell) *cell = nullptr;
    if (!ctx || !ctx->cs || (ctx->cs->status && *ctx->cs->status)) return;
    CMPSTATE *cs = ctx->cs;
    CMPSTEP *st = cmpstep_of(ctx);
    QKHandle *h = Exported_QKHandle;
    QKPoolParams params{};
    QKPool *pool = h && h->createPool ? h->createPool(h, &params, nullptr, U"CMPDFLA Pool") : nullptr;
    CMPDERAREA *area = pool ? cmpdfla_area(cs) : nullptr;
    if (!area) {
        if (pool) pool->destroy(pool);
        if (cs->status) *cs->status = CMP_ST_NOMEM;
        if (st && st->status) *st->status = 1;
        return;
    }
    if (cell) *cell = pool;
    // The results of an earlier analysis lived in an earlier pool, which
    // its caller closes: only the references go.
    area->df = CMPDFLARES{};
    area->dflapool = pool;
    Observer o;
    o.ctx = ctx;
    o.collect = xref != 0;
    o.modelfix = modelfix;
    o.rec.user = &o;
    o.rec.ref = &onRef;
    o.rec.unsettled = &onUnsettled;
    area->observer = &o.rec;
    CMPDFLAREQ req{};
    req.flags = static_cast<uint8_t>((flagsonly ? 0x01 : 0) | 0);
    req.laglists = static_cast<uint8_t>(!flagsonly && laglists);
    req.modelfix = modelfix;
    const int ctldeps = st && st->procopts ? st->procopts->imputeddeps : 0;
    qkcmpdfla(pool, &req, ctx, flagsonly, ctldeps);
    area->observer = nullptr;
    // The memory report's data-flow group: what the analysis holds now.
    cs->memuse[CMPMU_DFLA] = cmp_poolbytes(pool);
    const bool failed = cs->status && *cs->status != 0;
    if (!failed && xref && !o.givenup) writeXref(ctx, o);
    if (failed && st && st->status) *st->status = 1;
}

// Slot 220: one record per (variable, dependency) pair of the closed
// dependency matrix.
int cmpdfla_depout(GCMP *ctx, const char *name, int64_t len) {
    if (!ctx || !ctx->cs || !name || len <= 0) return 1;
    CMPSTATE *cs = ctx->cs;
    CMPDSXCOL cols[12] = {};
    for (int i = 0; i < 12; i++) {
        cols[i].name = kDepColumns[i].name;
        cols[i].label = kDepColumns[i].label;
        cols[i].type = kDepColumns[i].type;
        cols[i].length = kDepColumns[i].type == CMPDSX_CHAR ? kNameLen : 8;
    }
    CMPDSX desc{};
    desc.libname = desc.libbuf;
    desc.libnamelen = 8;
    desc.keycol = -1;
    desc.cols = cols;
    desc.ncols = 12;
    desc.jnl = ctx->errjnl;
    if (cmpdsx_setDSName(&desc, name, len) != 0) {
        mcn_msg(kStepGroup, kMsgBadName, name, len);
        mcn_msg(kStepGroup, kMsgNotWritten, name, len);
        return 1;
    }
    CMPDSX *out = cmpdsx_openOutput(&desc);
    void *places[12] = {};
    bool ok = out != nullptr;
    for (int i = 0; ok && i < 12; i++) ok = (places[i] = cmpdsx_getAddr(out, i)) != nullptr;
    if (!ok) {
        mcn_msg(kStepGroup, kMsgNoOpen, name, len);
        if (out) {
            cmpdsx_abandon(out);
            cmpdsx_close(out);
        }
        mcn_msg(kStepGroup, kMsgNotWritten, name, len);
        return 1;
    }
    int rc = 0;
    for (CMPSYM *heads : {cs->var_head, cs->arr_head})
        for (CMPSYM *lhs = heads; lhs && rc == 0; lhs = lhs->chain) {
            if (!cmpdeps(cs, lhs, 0, 1, 0)) continue;
            for (CMPSYM *rhs = cmpndep(cs, lhs, nullptr, 0, 1); rhs && rc == 0; rhs = cmpndep(cs, lhs, rhs, 0, 1)) {
                putName(places[0], lhs);
                putName(places[1], rhs);
                putFlags(places + 2, lhs);
                putFlags(places + 7, rhs);
                rc = cmpdsx_writeRecord(out);
            }
        }
    if (rc != 0) {
        cmpdsx_abandon(out);
        cmpdsx_close(out);
        mcn_msg(kStepGroup, kMsgNotWritten, name, len);
        return rc;
    }
    if (cmpdsx_close(out) != 0) {
        mcn_msg(kStepGroup, kMsgNotWritten, name, len);
        return 1;
    }
    mcn_msg(kStepGroup, kMsgWritten, name, len);
    return 0;
}

}  // extern "C"
