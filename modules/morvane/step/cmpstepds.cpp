// The data sets of a step: the DATA= input, read one observation at a time
// into thread 0's variables through the library build's data-set layer,
// and the OUT= output, one row per run (or per OUTPUT statement) with the
// program's variables, through the kernel's variable list that slot 76
// made (cmpxvp.cpp).  The input lives in the step record and the context's
// end closes it; the output data set is the caller's.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/cmppdv.h"
#include "front/cmpexpr.h"
#include "front/cmprun.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/step/cmpstepds.h"
#include "modules/common/mcn.h"
#include "modules/morvane/step/cmpxvpstage.h"
#include "modules/morvane/mcnhost.h"
#include "qkproc.h"
#include "modules/morvane/step/mcnstep.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "runtime/cmpfmt.h"
#include "dataset/cmpdsx.h"

namespace {

// A column and the program variable it feeds or takes.
struct Binding {
    int col;
    CMPSYM *sym;
    int64_t length;  // of a character column
};

// Where a numeric variable's value lives in a thread's program data vector
// and where its column's value lives in the data set's row: both stay put
// for the whole step (the blocks are laid out once, when the program is
// generated, and the row's places when the data set is opened), so they
// are looked up once, not per row.  Lagged variables, members of a
// structure, variables reached through a pointer and character variables
// are looked up on every row.
struct Cells {
    CMPTHREAD *thread = nullptr;
    char **pdvs = nullptr;       // the thread's block table the cells were taken from
    std::vector<double *> cell;  // per binding; null: look it up on each row
    std::vector<char *> place;
};

bool fixedCell(const CMPSYM *s) {
    return s->type == 'n' && s->kind == 'v' && s->sclass != 'l' && !(s->flag3 & SYM_F3_STRUCT) &&
           !(s->flag5 & SYM_F5_INDIRECT) && s->pdv != PDV_S && s->pdv != PDV_STACK && s->pdv != PDV_STACKFNC && s->pdv != PDV_NONE;
}

struct DataSet {
    CMPINREADER reader{};  // first: the reader handed to the step
    CMPDSX *dsx = nullptr;
    std::vector<Binding> bound;
    std::vector<CMPDSXCOL> cols;
    std::vector<std::string> names;
    bool resolved = false;
    Cells cells;

    // The cells of thread t, taken afresh when the thread or its block
    // table is another than last time.
    const Cells &cellsOf(CMPTHREAD *t) {
        if (cells.thread == t && cells.pdvs == t->pdvs && cells.cell.size() == bound.size()) return cells;
        cells.thread = t;
        cells.pdvs = t->pdvs;
        cells.cell.assign(bound.size(), nullptr);
        cells.place.assign(bound.size(), nullptr);
        for (size_t i = 0; i < bound.size(); i++) {
            cells.place[i] = static_cast<char *>(cmpdsx_getAddr(dsx, bound[i].col));
            if (fixedCell(bound[i].sym)) cells.cell[i] = reinterpret_cast<double *>(cmp_pdvaddr(bound[i].sym, t, 0));
        }
        return cells;
    }
};

bool openName(CMPDSX &desc, const CMPTEXTREC *name) {
    desc.libname = desc.libbuf;
    desc.libnamelen = 8;
    desc.keycol = -1;
    return cmpdsx_setDSName(&desc, name->text, name->len) == 0;
}

bool isUserVariable(const CMPSYM *s) { return cmpstep_isuservar(s) != 0; }

// The data set as messages name it: the member alone in WORK (or with no
// libref), else LIBREF.MEMBER.
std::string displayName(const CMPDSX *dsx) {
    std::string lib(dsx->libname ? dsx->libname : "", dsx->libname ? static_cast<size_t>(std::max<int64_t>(dsx->libnamelen, 0)) : 0);
    while (!lib.empty() && (lib.back() == ' ' || lib.back() == '\0')) lib.pop_back();
    const std::string member(dsx->member, static_cast<size_t>(std::clamp<int>(dsx->memlen, 0, CMPDSX_MAX_MEMBER)));
    return lib.empty() || strcasecmp(lib.c_str(), "WORK") == 0 ? member : lib + "." + member;
}

// A variable of the program whose type is not its column's is not read
// from the data set: message 166/10 names it, the two types (the words of
// 166/111 numeric, 166/112 character) and the data set.
void typeMismatch(const CMPSYM *s, const CMPDSXCOL &col, const std::string &dsname) {
    char mine[40], theirs[40];
    hostMsgToBuf(mine, static_cast<int64_t>(sizeof mine), 166, s->type == 'n' ? 111 : s->type == 'c' ? 112 : 113);
    hostMsgToBuf(theirs, static_cast<int64_t>(sizeof theirs), 166, col.type == CMPDSX_CHAR ? 112 : 111);
    const MCNTEXT args[4] = {{s->name, static_cast<int64_t>(s->namelen)},
                             {mine, static_cast<int64_t>(std::strlen(mine))},
                             {dsname.data(), static_cast<int64_t>(dsname.size())},
                             {theirs, static_cast<int64_t>(std::strlen(theirs))}};
    mcn_msgtexts(166, 10, 4, args);
}

// A column of DATA= named as a system variable (_N_, _ERROR_, _THREADID_
// ...) cannot be read: the name is the system's, which sets the value
// itself, so the column's values would be lost and OUT= would write the
// system's under the column's name.  Such a data set is refused, each
// column named; true when it has none.
bool systemNamesRefused(CMPDSX *dsx, GCMP *ctx) {
    CMPDSXCOL *cols = cmpdsx_getRecInfo(dsx);
    const int n = cmpdsx_getRecInfoL(dsx);
    bool fine = true;
    for (int c = 0; c < n && cols; c++) {
        const CMPSYM *s = cmpsyms(cols[c].name, static_cast<int64_t>(std::strlen(cols[c].name)), ctx);
        if (!s || !(s->flag6 & SYM_F6_SYSTEM)) continue;
        const std::string dsname = displayName(dsx);
        mcn_log(MCN_ERROR, "The DATA= data set %s has a variable %s, the name of a system variable, which the program cannot read.",
                dsname.c_str(), cols[c].name);
        fine = false;
    }
    return fine;
}

// Moves the current row into thread 0's variables; the first row binds
// each column to the variable of its name.
int moveRow(DataSet *ds, GCMP *ctx) {
    CMPTHREAD *t = cmprun_thread(ctx, 0);
    if (!t) return -1;
    if (!ds->resolved) {
        ds->resolved = true;
        CMPDSXCOL *cols = cmpdsx_getRecInfo(ds->dsx);
        const int n = cmpdsx_getRecInfoL(ds->dsx);
        for (int c = 0; c < n && cols; c++) {
            CMPSYM *s = cmpsyms(cols[c].name, static_cast<int64_t>(std::strlen(cols[c].name)), ctx);
            // A variable made for a column of DATA= reads it, even when its
            // name has the underscores around it of the system's names.
            const bool fromData = s && (s->flag1 & SYM_F1_DATA) && !(s->flag6 & SYM_F6_SYSTEM);
            if (!fromData && !isUserVariable(s)) continue;
            if ((s->type == 'c') != (cols[c].type == CMPDSX_CHAR)) {
                typeMismatch(s, cols[c], displayName(ds->dsx));
                continue;
            }
            ds->bound.push_back({c, s, cols[c].length});
        }
    }
    const Cells &c = ds->cellsOf(t);
    for (size_t i = 0; i < ds->bound.size(); i++) {
        const Binding &b = ds->bound[i];
        char *place = c.place[i];
        if (!place) continue;
        if (double *fixed = c.cell[i]) {
            std::memcpy(fixed, place, sizeof(double));
            continue;
        }
        char *cell = cmp_pdvaddr(b.sym, t, 0);
        if (!cell) continue;
        if (b.sym->type == 'n') {
            std::memcpy(cell, place, sizeof(double));
        } else {
            auto *x = reinterpret_cast<X_STRING *>(cell);
            int64_t len = b.length;
            while (len > 0 && place[len - 1] == ' ') len--;
            if (len > x->maxlen) len = x->maxlen;
            if (x->data && len > 0) std::memcpy(x->data, place, static_cast<size_t>(len));
            if (x->data && x->maxlen > len) std::memset(x->data + len, ' ', static_cast<size_t>(x->maxlen - len));
            // A fixed-length variable keeps its blanks; a varying one ends
            // with the value.
            x->curlen = b.sym->subtype == 128 ? len : x->maxlen;
        }
    }
    return 1;
}

int nextObservation(CMPINREADER *reader, GCMP *ctx) {
    auto *ds = reinterpret_cast<DataSet *>(reader);
    if (!ds || !ds->dsx) return -1;
    int st = cmpdsx_readRecord(ds->dsx);
    if (st == CMPDSX_END) return 0;
    if (st != 0) return -1;
    reader->obs++;
    return moveRow(ds, ctx);
}

// One OUT= row of the thread's variables (below).
int writeRow(GCMP *ctx, CMPTHREAD *t);

// The library reference and member of a one- or two-level name; false for
// a name the kernel cannot take.
bool splitName(const CMPTEXTREC *name, char (&lib)[9], char (&member)[33]) {
    std::memset(lib, 0, sizeof lib);
    std::memset(member, 0, sizeof member);
    if (!name || !name->text || name->len <= 0) return false;
    const char *dot = static_cast<const char *>(std::memchr(name->text, '.', static_cast<size_t>(name->len)));
    const int64_t liblen = dot ? dot - name->text : 0;
    const char *mem = dot ? dot + 1 : name->text;
    const int64_t memlen = name->len - (mem - name->text);
    if (liblen > 8 || memlen <= 0 || memlen > 32) return false;
    std::memcpy(lib, name->text, static_cast<size_t>(liblen));
    std::memcpy(member, mem, static_cast<size_t>(memlen));
    return true;
}

// The data set named data opened for input through the kernel (its
// variables' definitions), or null; the caller closes it.
void *openDefinitions(const CMPTEXTREC *data) {
    char lib[9], member[33];
    if (!data || !splitName(data, lib, member)) return nullptr;
    // Without a host's service table (the library driven on its own) there
    // are no kernel data sets to ask.
    void **hv = mcn_hostvec;
    void **tables = hv ? static_cast<void **>(hv[0]) : nullptr;
    void **sub = tables ? static_cast<void **>(tables[212]) : nullptr;
    if (!sub || !sub[53]) return nullptr;
    QKProcDsOpen req{};
    req.libref = lib;
    req.member = member;
    std::memcpy(req.memtype, "DATA    ", 8);
    req.mode = QKPROC_DSOPEN_INPUT;
    void *ds = nullptr;
    return hostSvc212_53(&ds, &req) == 0 ? ds : nullptr;
}

// The format text of a column's definition: NAMEw.d, "$" for a character
// column without a format name; empty when the column has neither a
// format name nor a width nor decimals.
std::string formatText(const QKProcVarDef &def, bool character) {
    int32_t n = std::min<int32_t>(std::max<int32_t>(def.formatlen, 0), static_cast<int32_t>(sizeof def.format));
    while (n > 0 && def.format[n - 1] == ' ') n--;
    if (n == 0 && def.width == 0 && def.decimals == 0) return {};
    // A character column without a format name of its own takes "$".
    std::string t = n == 0 && character ? std::string("$") : std::string(def.format, static_cast<size_t>(n));
    if (def.width != 0) t += std::to_string(def.width);
    t += ".";
    if (def.decimals != 0) t += std::to_string(def.decimals);
    return t;
}

// Gives the program's variables the labels and formats of the DATA=
// columns of their names and types, before the program is generated, so
// that PUT and OUT= write them as the data set does.  A variable's own
// FORMAT or LABEL statement wins.
void bindDefinitions(const CMPTEXTREC *data, GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    void *in = cs ? openDefinitions(data) : nullptr;
    if (!in) return;
    for (CMPSYM *s = cs->var_head; s; s = s->chain) {
        if (!isUserVariable(s) || s->namelen > 32) continue;
        QKProcDsVar v{};
        if (hostDsVarFind(in, s->name, static_cast<int64_t>(s->namelen), &v, 0) != 0 || v.number < 1) continue;
        const QKProcVarDef *def = nullptr;
        if (hostSvc48_42(in, v.number, &def) != 0 || !def || (def->type == 2) != (s->type == 'c')) continue;
        if (def->label && def->labellen > 0 && !(s->info && s->info->label && s->info->labellen > 0)) {
            int64_t len = def->labellen;
            while (len > 0 && def->label[len - 1] == ' ') len--;
            if (!s->info) s->info = cmpsymi(ctx);
            char *text = s->info && len > 0 ? cmpanam(len + 1, cs) : nullptr;
            if (text) {
                std::memcpy(text, def->label, static_cast<size_t>(len));
                text[len] = '\0';
                s->info->label = text;
                s->info->labellen = static_cast<int16_t>(len);
            }
        }
        const std::string f = formatText(*def, s->type == 'c');
        if (f.empty() || (s->info && s->info->format)) continue;
        if (!s->info) s->info = cmpsymi(ctx);
        char *text = s->info ? cmpanam(static_cast<int64_t>(f.size()) + 1, cs) : nullptr;
        if (!text) continue;
        std::memcpy(text, f.c_str(), f.size() + 1);
        // A format this build cannot load leaves the variable without one.
        if (cmpfmt(ctx, 'f', s->info, text, nullptr) == 0) s->info->format = text;
    }
    hostDsClose(in, 0);
}

// A variable of DATA= as the program's variable of its name takes it.
struct DataColumn {
    std::string name;
    char type;       // 'n' or 'c'
    int64_t length;  // of a character variable
};
using DataColumns = std::vector<DataColumn>;

// LIB.MEMBER (or MEMBER of WORK) as one comparable text: the library
// upper-cased, the member too (members compare without letter case).
std::string canonicalName(const CMPTEXTREC &name) {
    char lib[9], member[33];
    if (!splitName(&name, lib, member)) return {};
    std::string t = lib[0] ? lib : "WORK";
    t += '.';
    t += member;
    for (char &c : t) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return t;
}

}  // namespace

extern "C" {

void cmpstep_warnreplaced(void *out, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    const CMPPROCOPTS *o = st ? st->procopts : nullptr;
    if (!out || !o || o->data.len <= 0 || o->out.len <= 0) return;
    const std::string data = canonicalName(o->data);
    if (data.empty() || data != canonicalName(o->out)) return;
    void *in = openDefinitions(&o->data);
    if (!in) return;
    int32_t count = 0;
    std::string gone;
    int32_t ngone = 0;
    if (hostSvc212_59(in, &count) == 0) {
        for (int32_t k = 1; k <= count; k++) {
            const QKProcVarDef *def = nullptr;
            if (hostSvc48_42(in, k, &def) != 0 || !def || def->namelen <= 0) continue;
            const int64_t n = std::min<int64_t>(def->namelen, static_cast<int64_t>(sizeof def->name) - 1);
            QKProcDsVar v{};
            if (hostDsVarFind(out, def->name, n, &v, 0) == 0) continue;
            gone += (gone.empty() ? "" : ", ") + std::string(def->name, static_cast<size_t>(n));
            ngone++;
        }
    }
    hostDsClose(in, 0);
    if (ngone == 0) return;
    mcn_log(MCN_WARNING, "The OUT= data set %.*s replaces the DATA= data set without %s %s: the output holds the program's variables only.",
            static_cast<int>(o->out.len), o->out.text, ngone == 1 ? "its variable" : "its variables", gone.c_str());
}

void cmpstep_datacolumns(const CMPTEXTREC *data, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st) return;
    delete static_cast<DataColumns *>(st->datacols);
    st->datacols = nullptr;
    void *in = data && data->len > 0 ? openDefinitions(data) : nullptr;
    if (!in) return;
    auto *cols = new (std::nothrow) DataColumns;
    int32_t count = 0;
    if (cols && hostSvc212_59(in, &count) == 0) {
        for (int32_t k = 1; k <= count; k++) {
            const QKProcVarDef *def = nullptr;
            if (hostSvc48_42(in, k, &def) != 0 || !def || def->namelen <= 0) continue;
            const size_t n = std::min<size_t>(static_cast<size_t>(def->namelen), sizeof def->name - 1);
            // Varying-length character variables hold up to their longest value.
            const bool character = def->type == 2 || def->type == 6;
            const int64_t length = def->type == 6 ? std::max(def->length, def->maxlen) : def->length;
            cols->push_back({std::string(def->name, n), character ? 'c' : 'n', length});
        }
    }
    hostDsClose(in, 0);
    st->datacols = cols;
}

CMPSYM *cmpstep_datasym(const char *name, int64_t len, int kind, int type, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    const auto *cols = st ? static_cast<const DataColumns *>(st->datacols) : nullptr;
    // Only the step's own program reads DATA=: the bodies of its functions
    // have variables of their own.
    if (!cols || kind != 'v' || !name || len <= 0 || !ctx->cs || cmpexpr_infunc(ctx)) return nullptr;
    // A name declared or used before keeps what it is.
    if (cmpsyms(name, len, ctx)) return nullptr;
    // A name literal ('First Name'n) names the column it spells: the only
    // way to a column whose name is no variable name.
    std::string spelled(static_cast<size_t>(len), '\0');
    const int64_t litlen = cmpsym_namelit(name, len, spelled.data());
    spelled.resize(litlen >= 0 ? static_cast<size_t>(litlen) : 0);
    const std::string_view want = litlen >= 0 ? std::string_view(spelled) : std::string_view(name, static_cast<size_t>(len));
    for (const DataColumn &c : *cols) {
        if (c.name.size() != want.size() || strncasecmp(c.name.data(), want.data(), want.size()) != 0) continue;
        if (type != ' ' && type != c.type) return nullptr;
        CMPSYM *s = cmpsymd(name, len, 'v', c.type, ctx);
        if (!s) return nullptr;
        if (c.type == 'c' && c.length > 0) s->size = c.length;
        s->flag1 |= SYM_F1_DATA;
        return s;
    }
    return nullptr;
}

int cmpstep_isuservar(const CMPSYM *s) {
    if (!s || !s->name || s->namelen == 0 || (s->kind != 'v')) return 0;
    if (s->type != 'n' && s->type != 'c') return 0;
    return !(s->namelen >= 2 && s->name[0] == '_' && s->name[s->namelen - 1] == '_');
}

CMPINREADER *cmpstep_openinput(const CMPTEXTREC *data, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !data || data->len <= 0 || !data->text) return nullptr;
    auto *ds = new (std::nothrow) DataSet;
    if (!ds) return nullptr;
    CMPDSX desc{};
    desc.fromdata = 1;
    desc.textutf8 = 1;
    desc.jnl = ctx->errjnl;
    int status = 0;
    if (openName(desc, data)) ds->dsx = cmpdsx_openReadOnly(&desc, &status, nullptr);
    if (!ds->dsx) {
        mcn_log(MCN_ERROR, "The DATA= data set %.*s could not be opened.", static_cast<int>(data->len), data->text);
        delete ds;
        return nullptr;
    }
    if (!systemNamesRefused(ds->dsx, ctx)) {
        cmpdsx_close(ds->dsx);
        delete ds;
        return nullptr;
    }
    ds->reader.next = nextObservation;
    st->inrec = ds;
    bindDefinitions(data, ctx);
    return &ds->reader;
}

int cmpdsv_bind(const CMPTEXTREC *data, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st) return 1;
    if (auto *in = static_cast<DataSet *>(st->inrec)) {
        cmpdsx_close(in->dsx);
        delete in;
        st->inrec = nullptr;
    }
    if (!data) return 0;
    return cmpstep_openinput(data, ctx) ? 0 : 1;
}

void *cmpstep_openinputds(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    return openDefinitions(st && st->procopts && st->procopts->data.len > 0 ? &st->procopts->data : nullptr);
}


int cmpstep_writeoutput(GCMP *ctx) { return writeRow(ctx, cmprun_thread(ctx, 0)); }

int cmpstep_outputrow(GCMP *ctx, CMPTHREAD *t, CMPSTMT *) {
    const int rc = writeRow(ctx, t);
    if (rc == 1) mcn_log(MCN_ERROR, "The OUTPUT statement could not write its row to the OUT= data set.");
    return rc == 0 ? 0 : 1;
}

}  // extern "C"

namespace {

// One OUT= row of the thread's variables: the staged values refreshed, then
// the kernel takes the values of its list.  0; 1 when the row was refused,
// the kernel's status (which says why) reported; 2 when a row of the step
// was refused before.  A data set that refused a row refuses every later
// one for the same cause (a full disk: every run of the step would say so
// again), so the step says it once.
int writeRow(GCMP *ctx, CMPTHREAD *t) {
    CMPSTEP *st = cmpstep_of(ctx);
    auto *o = static_cast<CMPSTEPOUT *>(st ? st->outrec : nullptr);
    if (!o || !o->list || !t) return 0;
    cmpxvp_stage(o, t);
    const intptr_t rc = hostSvc212_28(o->list, 0);
    if (rc == 0) return 0;
    if (rc == QKPROC_E_DSFAILED) return 2;  // its cause was reported when it was answered
    if (__atomic_exchange_n(&st->outfail, static_cast<uint8_t>(1), __ATOMIC_RELAXED) != 0) return 2;
    hostStatusReport(nullptr, static_cast<QKStatus>(rc));
    return 1;
}

}  // namespace

extern "C" {

void cmpstep_closeds(CMPSTEP *st) {
    if (!st) return;
    delete static_cast<DataColumns *>(st->datacols);
    st->datacols = nullptr;
    if (auto *in = static_cast<DataSet *>(st->inrec)) {
        cmpdsx_close(in->dsx);
        delete in;
        st->inrec = nullptr;
    }
    // The OUT= data set is the caller's (closed by it); its list went
    // with it.
    delete static_cast<CMPSTEPOUT *>(st->outrec);
    st->outrec = nullptr;
}

}  // extern "C"
