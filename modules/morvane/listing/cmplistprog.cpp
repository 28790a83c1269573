// LISTPROG of a step (slot 56): the table "ProgList", one row per
// statement, or per 256-byte piece of a long one (continuation rows carry
// the statement number -99 and no position).  Assignments are shown as the
// compiler sees them, rebuilt from their operations; other statements by
// their source text.  The program's statements come first, then those of
// each FUNCTION and SUBROUTINE of the step.  A program compiled with hidden
// source lists nothing.
//
// LISTSOURCE (slot 58): the same table of every statement's source text, a
// separator row where the source skips lines, and, given a list of
// parameters (DEBUG), after each statement the parameters it uses with
// their estimates and standard errors: "name: value(stderr)" or the name
// alone, each once per statement, in rows of their own (-99) that come
// before the next statement's first row.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmpsttext.h"
#include "base/cmpfuncrec.h"
#include "base/cmpnode.h"
#include "front/cmpoptions.h"
#include "modules/common/mcn.h"
#include "modules/morvane/listing/cmpgrelt.h"
#include "modules/morvane/cmpstep.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmptrace.h"

namespace {

constexpr uint16_t kAssign = 1, kComment = 101, kDeclaration = 102;
constexpr int kEndOfCode = 18;  // "eeocf": shows no assignment
constexpr size_t kSource = 256, kLineCol = 32, kContinue = 4;

struct Rows {
    GCMP *ctx;
    cmpgrelt::Table table;
    int64_t stnum = 0;
    char linecol[kLineCol + 1]{};
    char source[kSource + 1]{};
    size_t used = 0;

    void blankSource() {
        std::memset(source, ' ', kSource);
        source[kSource] = 0;
        used = 0;
    }
    void startStatement(const CMPSTMT *st) {
        stnum = st->number;
        std::memset(linecol, 0, sizeof linecol);
        if (st->srcpos >= 256 && st->srcpos != 257)
            hostListFormat(nullptr, linecol, static_cast<int64_t>(sizeof linecol), "%1q", static_cast<int32_t>(st->srcpos));
        blankSource();
    }
    // Rows after the first of a statement carry -99 and no position.
    void continuation() {
        stnum = CMPLST_CONTINUED;
        std::memset(linecol, 0, sizeof linecol);
        blankSource();
    }
    void put(std::string_view text) {
        const size_t n = std::min(text.size(), kSource - used);
        std::memcpy(source + used, text.data(), n);
        used += n;
    }
};

// A piece of a rebuilt assignment: placed behind what the row holds, or,
// when it does not fit, on a continuation row that starts after four
// blanks.  A piece longer than the room of a row is cut to that room.
void placePiece(void *arg, const char *text, size_t len) {
    auto *r = static_cast<Rows *>(arg);
    if (r->used + len > kSource) {
        if (len > kSource - kContinue)
            hostInternalError("cmppprg: string to long to print in Grelt %.*s", static_cast<int>(std::min<size_t>(len, 64)),
                              text);
        r->table.row();
        r->continuation();
        r->used = kContinue;
    }
    r->put(std::string_view(text, std::min(len, kSource - r->used)));
}

std::string stmtText(GCMP *ctx, const CMPSTMT *st) { return cmpqk_sttext(ctx, st); }

// A comment a row per line (a line longer than a row goes on in the next
// rows), every other statement a row per 256 bytes.
void textRows(Rows &r, const CMPSTMT *st) {
    const std::string text = stmtText(r.ctx, st);
    if (text.empty()) return;
    r.startStatement(st);
    if (st->kind == kComment) {
        std::string_view rest = text;
        bool first = true;
        while (!rest.empty()) {
            const size_t lf = rest.find('\n');
            std::string_view line = rest.substr(0, lf);
            do {
                if (!first) {
                    std::memset(r.linecol, 0, sizeof r.linecol);
                    r.blankSource();
                }
                first = false;
                r.put(line.substr(0, kSource));
                line.remove_prefix(std::min(line.size(), kSource));
                r.table.row();
            } while (!line.empty());
            rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        }
        return;
    }
    for (size_t pos = 0; pos < text.size(); pos += kSource) {
        if (pos) r.continuation();
        r.put(text.substr(pos, kSource));
        r.table.row();
    }
}

void assignmentRows(Rows &r, CMPSTMT *st) {
    r.startStatement(st);
    const int64_t number = r.stnum;
    char pos[kLineCol + 1];
    std::memcpy(pos, r.linecol, sizeof pos);
    for (CMPOP *op = st->firstop; op; op = op->next) {
        const CMPSYM *target = op->slot[0];
        if (op->nargs == 0 || !target || target->kind == 't' || op->code == kEndOfCode) continue;
        // Every row of the statement carries its number and position.
        r.stnum = number;
        std::memcpy(r.linecol, pos, sizeof pos);
        r.blankSource();
        r.put(std::string_view(target->name, target->namelen));
        r.put(" = ");
        cmpsrcexpr(op, 0, r.ctx, st->firstop, placePiece, &r);
        if (r.used < kSource) r.put(";");
        r.table.row();
    }
}

void statements(Rows &r, CMPSTMT *first, bool withComments) {
    for (CMPSTMT *st = first; st; st = st->next) {
        if ((st->kind == kComment || st->kind == kDeclaration) && !withComments) continue;
        if (st->kind == kAssign && st->firstop) assignmentRows(r, st);
        else textRows(r, st);
    }
}

}  // namespace

namespace {

constexpr size_t kBuckets = 1013;  // the parameter set's buckets

// The parameters of the listing with values: a symbol and the number of
// the last statement it was shown for.
struct ParamSet {
    struct Cell {
        const CMPSYM *sym;
        int64_t shown;
    };
    std::vector<std::vector<Cell>> buckets;
    explicit ParamSet(const CMPLIST *list) {
        if (!list || list->count <= 0) return;
        buckets.resize(kBuckets);
        for (int64_t i = 0; i < list->count; i++)
            if (const auto *s = static_cast<const CMPSYM *>(list->items[i]); s && !find(s)) bucket(s).push_back({s, 0});
    }
    std::vector<Cell> &bucket(const CMPSYM *s) {
        return buckets[static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)) % kBuckets];
    }
    Cell *find(const CMPSYM *s) {
        if (buckets.empty()) return nullptr;
        for (Cell &c : bucket(s))
            if (c.sym == s) return &c;
        return nullptr;
    }
};

// A number as the shortest text that reads back as the same double.
std::string exact(double v) {
    if (std::isnan(v)) return ".";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The item of one parameter: with its estimate when it has one.
std::string item(const CMPSYM *s) {
    std::string text(s->name, s->namelen);
    const CMPSYME *e = s->info ? s->info->est : nullptr;
    if (e && (!std::isnan(e->value) || e->type[0] != ' '))
        text += ": " + exact(e->value) + "(" + exact(e->std) + ")";
    return text + " ";
}

// The parameters statement st uses, not yet shown for it, as value rows.
void valueRows(Rows &r, ParamSet &set, const CMPSTMT *st) {
    if (set.buckets.empty()) return;
    std::vector<const CMPSYM *> used;
    for (const CMPOP *op = st->firstop; op; op = op->next)
        for (uint32_t k = 0; k <= op->nslots; k++) used.push_back(op->slot[k]);
    if (!st->firstop) used.push_back(st->target);
    bool any = false;
    for (const CMPSYM *s : used) {
        if (!s || s->kind != 'v') continue;
        ParamSet::Cell *c = set.find(s);
        if (!c || c->shown == st->number) continue;
        c->shown = st->number;
        const std::string text = item(s);
        if (!any) r.continuation();
        any = true;
        // An item that does not fit goes to a fresh row (cut to a row).
        if (r.used > 0 && r.used + text.size() > kSource) {
            r.table.row();
            r.continuation();
        }
        r.put(text);
    }
    if (any) r.table.row();
}

}  // namespace

extern "C" void cmplist_source(CMPLIST *params, GCMP *ctx) {
    // A program compiled with hidden source shows none of its text.
    if (!ctx || !ctx->cs || !ctx->cs->sthead || !mcn_hostvec || cmpopt_hiddensrc(ctx->cs)) return;
    CMPSTATE *cs = ctx->cs;
    CMPSTEP *step = cmpstep_of(ctx);
    const bool failed = step && step->status && *step->status != 0;
    ParamSet set(failed ? nullptr : params);
    Rows r{ctx, cmpgrelt::Table(ctx)};
    cmpgrelt::Text label(166, 117), stnumLabel(166, 152), linecolLabel(166, 87), sourceLabel(166, 114);
    if (!r.table.create("ProgList", label.get()) || !r.table.column("stnum", stnumLabel.get(), "L", &r.stnum) ||
        !r.table.column("linecol", linecolLabel.get(), "c", r.linecol) ||
        !r.table.column("source", sourceLabel.get(), "l", r.source) || !r.table.open("cmp.ProgList"))
        return;
    for (int l = 0; l < cs->nstlists; l++) {
        const CMPSTMT *first = cs->sthead[l];
        int64_t last = first ? first->srcpos / 256 : 0;
        for (const CMPSTMT *st = first; st; st = st->next) {
            if ((st->stflags & 0x01) || cmpqk_sttextlen(st) == 0) continue;
            // A gap in the source lines shows as an empty row.
            const int64_t line = st->srcpos / 256;
            if (st->srcpos != 257 && line > last + 1) {
                r.continuation();
                r.stnum = CMPLST_CONTINUED;
                r.table.row();
            }
            if (st->srcpos != 257) last = line;
            textRows(r, st);
            valueRows(r, set, st);
        }
    }
    r.table.end();
}

extern "C" void cmplist_prog(GCMP *ctx) {
    if (!ctx || !ctx->cs || !mcn_hostvec || cmpopt_hiddensrc(ctx->cs)) return;
    Rows r{ctx, cmpgrelt::Table(ctx)};
    cmpgrelt::Text label(166, 151), stnumLabel(166, 152), linecolLabel(166, 87), sourceLabel(166, 88);
    if (!r.table.create("ProgList", label.get()) || !r.table.column("stnum", stnumLabel.get(), "L", &r.stnum) ||
        !r.table.column("linecol", linecolLabel.get(), "c", r.linecol) ||
        !r.table.column("source", sourceLabel.get(), "l", r.source) || !r.table.open("cmp.ProgList"))
        return;
    CMPSTATE *cs = ctx->cs;
    for (int s = 0; cs->sthead && s < cs->nstlists; s++) statements(r, cs->sthead[s], false);
    if (auto *tab = static_cast<CMPFUNCTAB *>(ctx->funcs)) {
        CMPSTATE *outer = ctx->outer;
        for (int id = 1; id <= tab->count; id++) {
            CMPFUNC *f = cmpfun_byid(ctx, id);
            // A function stored with ENCRYPT or HIDE (or read from a hidden
            // entry) is not listed: its statements stay unseen in every later step.
            if (!f || !f->body || f->stored || f->encoded || cmpopt_hiddensrc(f->body)) continue;
            CMPSTATE *b = f->body;
            // The body's assignments are printed with its compile state current.
            ctx->cs = b;
            ctx->outer = outer ? outer : cs;
            statements(r, b->sthead && b->nstlists > 0 ? b->sthead[0] : nullptr, true);
            ctx->cs = cs;
            ctx->outer = outer;
        }
    }
    r.table.end();
}
