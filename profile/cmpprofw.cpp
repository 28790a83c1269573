// The profile data set: at tear-down the counts and times that profiled
// runs gathered are appended as rows (program, METHOD blocks, statements,
// user functions, host library functions) to a data set through the
// data-set layer, ten columns in a fixed order.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "base/cmpnode.h"
#include "base/cmpsttext.h"
#include "profile/cmpprof.h"
#include "base/client/qkclient.h"
#include "runtime/cmpfunc.h"
#include "dataset/cmpdsx.h"


namespace {

// These values index both the columns table and the column addresses of the open data set, so
// their order must match the table's rows. kNCols comes last and gives the size.
enum Col { kStnum, kName, kDesc, kText, kExec, kTotTime, kCount, kAvgTime, kPctTime, kDtNum, kNCols };

// The column table of the profile data set.
CMPDSXCOL columns[kNCols] = {
    {"Stnum", 8, 0, 0, CMPDSX_NUMERIC, 0, "Statement Number", nullptr, {}},
    {"Name", 128, 0, 0, CMPDSX_CHAR, 0, "Program/Function Name", nullptr, {}},
    {"Desc", 256, 0, 0, CMPDSX_CHAR, 0, "Description", nullptr, {}},
    {"Text", 256, 0, 0, CMPDSX_CHAR, 0, "Statement Text", nullptr, {}},
    {"Exec", 4, 0, 0, CMPDSX_CHAR, 0, "Executable Statement", nullptr, {}},
    {"TOT_TIME", 8, 0, 0, CMPDSX_NUMERIC, 0, "Total Execution Time (seconds)", nullptr, {}},
    {"Count", 8, 0, 0, CMPDSX_NUMERIC, 0, "Execution Count", nullptr, {}},
    {"AVG_TIME", 8, 0, 0, CMPDSX_NUMERIC, 0, "Average Execution Time (seconds)", nullptr, {}},
    {"PCT_TIME", 8, 0, 0, CMPDSX_NUMERIC, 0, "Percentage Execution Time", nullptr, {}},
    {"DTNum", 8, 0, 0, CMPDSX_DATETIME, 0, "Date/Time Program Executed", "DATETIME19.2", {}},
};

constexpr char kDefaultName[] = "_QKPGMTIME_";
// Longest statement text written whole; a longer one is cut and marked.
constexpr size_t kTextWhole = 64, kTextCut = 61;

// The first two bracket a METHOD block in the statement list; the third marks declarations, among
// which arraydecl looks for arrays.
constexpr uint16_t kMethod = 22, kMethodEnd = 23, kDeclaration = 102;

// The missing value is a bit pattern, so its bytes are copied; a plain conversion would turn the
// integer into an ordinary number.
double missing() {
    const uint64_t bits = CMP_MISSING_BITS;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Averages over nothing come out as 0 rather than a division by zero.
double ratio(double a, double b) { return b > 0 ? a / b : 0; }

// Statements that do nothing when run: their rows say "N" and carry no
// numbers.
bool nonexecutable(const CMPSTMT *st) {
    switch (st->kind) {
    case 9: case 10: case 14: case 63: case 65: case 101: case kDeclaration: return true;
    // This kind depends on the statement itself: it counts as executable only when dorecs is set.
    case 3: return st->dorecs == nullptr;
    default: return false;
    }
}

bool arraydecl(const CMPSTMT *st) {
    if (st->kind != kDeclaration) return false;
    // The name field has a fixed width and need not end in NUL, so the view takes its full size
    // and the trailing blanks are stripped before the comparison, which ignores case.
    std::string_view kw(st->name, sizeof st->name);
    while (!kw.empty() && kw.back() == ' ') kw.remove_suffix(1);
    if (kw.size() != 5) return false;
    for (size_t i = 0; i < 5; i++)
        if (std::toupper(static_cast<unsigned char>(kw[i])) != "ARRAY"[i]) return false;
    return true;
}

// A statement text as the profile shows it: whole up to 64 bytes, else its
// first 61 bytes (never splitting a UTF-8 character) and "...".
std::string shown(std::string_view t) {
    if (t.size() <= kTextWhole) return std::string(t);
    // A text of 65 bytes becomes 61 plus three dots, again 64. If a three-byte character covers
    // offsets 60 to 62, offset 61 is a continuation byte; the cut moves back to 60 and the result
    // has 63 bytes.
    size_t n = kTextCut;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) n--;
    return std::string(t.substr(0, n)) + "...";
}

// The statement's text, or empty when it has none.
std::string sttext(GCMP *ctx, CMPSTMT *st) { return cmpqk_sttext(ctx, st); }

// Builds rows in the record area of an open data set: clear, fill columns, then write. The first
// failing status is kept while later rows are still tried, so the caller asks once at the end. The
// data set is borrowed; closing or deleting it stays with the caller.
class Writer {
public:
    Writer(GCMP *ctx, CMPDSX *d) : ctx_(ctx), d_(d) {}

    void text(Col c, std::string_view s) {
        auto *p = static_cast<char *>(cmpdsx_getAddr(d_, c));
        const size_t n = static_cast<size_t>(columns[c].length);
        // Character columns are padded with blanks and carry no NUL; a longer value is cut at the
        // column length.
        std::memset(p, ' ', n);
        if (!s.empty()) std::memcpy(p, s.data(), s.size() < n ? s.size() : n);
    }
    // The bytes are copied, so the column address need not be aligned for a double.
    void num(Col c, double v) { std::memcpy(cmpdsx_getAddr(d_, c), &v, sizeof v); }
    // Without this a row would inherit values of the row before it, since all rows are built in
    // the same place. Numeric and date-time columns become missing, character columns blank.
    void clear() {
        for (int c = 0; c < kNCols; c++) {
            if (columns[c].type == CMPDSX_CHAR) text(static_cast<Col>(c), {});
            else num(static_cast<Col>(c), missing());
        }
    }
    bool write() {
        int st = cmpdsx_writeRecord(d_);
        if (st != 0 && status_ == 0) status_ = st;
        return st == 0;
    }
    int status() const { return status_; }
    void fail(int st) {
        if (status_ == 0) status_ = st;
    }

    // A time row: Name, Desc, Text and Exec given, the numbers from a total
    // and a count, PCT_TIME as given.
    void timerow(std::string_view name, std::string_view desc, std::string_view txt, std::string_view exec,
                 double total, double count, double pct, double dt) {
        // Stnum is not set afterwards, so time rows carry a missing statement number.
        clear();
        text(kName, name);
        text(kDesc, desc);
        text(kText, txt);
        text(kExec, exec);
        num(kTotTime, total);
        num(kCount, count);
        // A total of 3.0 seconds over 4 runs gives an average of 0.75.
        num(kAvgTime, ratio(total, count));
        num(kPctTime, pct);
        num(kDtNum, dt);
        write();
    }

    // The rows of a statement list; ref is the total percentages refer to.
    // Answers false when a text could not be fetched.
    bool statements(CMPSTMT *first, const CMPPROFREC *r, std::string_view name, double ref, bool methods,
                    bool unit, double dt) {
        // A METHOD statement replaces ref with its method's own total; this copy restores the
        // program's reference at the end of the block.
        const double progref = ref;
        std::string curname(name);
        for (CMPSTMT *st = first; st; st = st->next) {
            const CMPRUNTIME *cell = cellof(r, st);
            // The method pointer is there only if CMPSAVEMETHOD stored it during a run. Without
            // it, or without the weak method functions, the METHOD statement is treated like any
            // other statement.
            if (st->kind == kMethod && cell && cell->loc && cmpmeth_profile && cmpmeth_profname) {
                // ref and curname are passed by reference, so the statements that follow are
                // reported under the method's name and as shares of its time.
                methodrows(cell->loc, ref, dt, curname);
                continue;
            }
            const bool hastext = cmpqk_sttextlen(st) > 0;
            // Array declarations and statements without text get no row, but they still reach the
            // end-of-method test below.
            if (hastext && !arraydecl(st)) {
                std::string t = sttext(ctx_, st);
                // The length promised a text but none came back, so the list stops here and the
                // caller turns this into a failing status.
                if (t.empty()) return false;
                clear();
                text(kName, curname);
                text(kText, shown(t));
                double stnum = missing();
                const uint64_t count = cell ? cell->count : 0;
                if (!methods) {
                    // The number in the cell wins. The statement's own number is a fallback for
                    // one kind only, in the program and after it has run; otherwise, and whenever
                    // the program has METHOD blocks, Stnum stays missing.
                    if (cell && cell->stnum >= 1) stnum = cell->stnum;
                    else if (!unit && st->kind == 2 && count > 0) stnum = static_cast<double>(st->number);
                }
                num(kStnum, stnum);
                num(kDtNum, dt);
                if (nonexecutable(st)) {
                    text(kExec, "N");
                } else {
                    const double total = cell ? cell->total_time : 0;
                    text(kExec, "Y");
                    num(kTotTime, total);
                    num(kCount, static_cast<double>(count));
                    // With total 0.5, count 10 and ref 2.0, the average is 0.05 and the share 25
                    // percent. When ref is zero the share is 0, yet a program statement that ran
                    // still gets its average; in a user function that is 0 as well.
                    const bool none = count == 0 || ref <= 0;
                    num(kAvgTime, count == 0 || (unit && ref <= 0) ? 0 : total / static_cast<double>(count));
                    num(kPctTime, none ? 0 : 100 * total / ref);
                }
                write();
            }
            // Tested after the row is written, so the closing statement itself is still reported
            // under the method.
            if (st->kind == kMethodEnd) {
                ref = progref;
                curname = std::string(name);
            }
        }
        return true;
    }

private:
    // Null means the statement was never given a slot; statements() then reports zero count and
    // time.
    static const CMPRUNTIME *cellof(const CMPPROFREC *r, const CMPSTMT *st) {
        if (!r) return nullptr;
        for (int32_t i = 0; i < r->nslots; i++)
            if (r->stmts[i] == st) return r->cells[i];
        return nullptr;
    }

    void methodrows(void *m, double &ref, double dt, std::string &curname) {
        CMPMETHPROF *mp = cmpmeth_profile(m);
        int32_t len = 0;
        const char *nm = cmpmeth_profname(m, &len);
        // Without profile members neither ref nor curname changes, so the following statements
        // keep the reference and name in force before.
        if (!mp) return;
        // The name comes with its own length and is not assumed to end in NUL; a null name or a
        // length of zero or less gives an empty one.
        curname.assign(nm ? nm : "", nm && len > 0 ? static_cast<size_t>(len) : 0);
        ref = mp->totaltime;
        timerow(curname, "Method Execution Time", {}, {}, mp->totaltime, static_cast<double>(mp->calls), 100, dt);
        // The set-up row appears only if a set-up was recorded; 0.2 of a method's 2.0 seconds
        // shows as 10 percent.
        if (mp->prologcount != 0)
            timerow(curname, {}, "Method Prologue", "Y", mp->prologtime, static_cast<double>(mp->prologcount),
                    mp->totaltime > 0 ? 100 * mp->prologtime / mp->totaltime : 0, dt);
    }

    GCMP *ctx_;
    CMPDSX *d_;
    int status_ = 0;
};

// One METHOD statement is enough to drop the "main" row, the statement numbers and the percentages
// of host functions.
bool hasmethods(CMPSTMT *first) {
    for (CMPSTMT *st = first; st; st = st->next)
        if (st->kind == kMethod) return true;
    return false;
}

void warn(GCMP *ctx, std::string_view name) {
    if (!ctx->errjnl) return;
    // The view may lack a closing NUL, which the %hs argument needs, so the name is copied into a
    // string first.
    const std::string arg(name);
    const std::u32string f = U"%2zThe profile data set %hs could not be written; the profile is not kept.";
    qklMessageToJnl(ctx->errjnl, QK_LVL_WARNING, f.data(), f.size(), arg.c_str());
}

}  // namespace

extern "C" QKStatus cmpprofw(GCMP *ctx, const char *name, int32_t len) {
    if (!ctx || !ctx->cs) return 1;
    CMPSTATE *cs = ctx->cs;
    if (!name || len <= 0) {
        name = kDefaultName;
        // The array size includes the closing NUL, hence the minus one: the default name is 11
        // bytes long.
        len = static_cast<int32_t>(sizeof kDefaultName - 1);
    }
    const std::string_view dsname(name, static_cast<size_t>(len));
    CMPDSX desc{};
    desc.keycol = -1;
    if (cmpdsx_setDSName(&desc, name, len) != 0) {
        warn(ctx, dsname);
        return 1;
    }
    desc.paths = static_cast<CMPLIBPATHS *>(cs->profvalue);
    desc.cols = columns;
    desc.ncols = kNCols;
    int st = 0;
    CMPDSX *d = cmpdsx_openAppend(&desc, &st);
    bool placed = d != nullptr;
    // Every column address is checked once before the first row, because Writer stores through
    // these addresses without testing them.
    for (int c = 0; placed && c < kNCols; c++) placed = cmpdsx_getAddr(d, c) != nullptr;
    if (!placed) {
        if (d) cmpdsx_delete(d);
        warn(ctx, dsname);
        return 1;
    }
    Writer w(ctx, d);
    CMPSTMT *first = cs->sthead && cs->nstlists > 0 ? cs->sthead[0] : nullptr;
    // make is 0, so writing a profile creates no record. Without one there are no program or host
    // rows, but user functions are still looked at.
    const CMPPROFREC *r = cmpprof_record(cs, nullptr, 0);
    const bool methods = hasmethods(first);
    const double dt = r ? r->firstrun : 0;
    const double ref = r ? r->total : 0;
    bool ok = true;
    // Program and statements.
    if (r && r->runs > 0) {
        // With METHOD blocks each method reports its own total row, so the program row is left
        // out.
        if (!methods) w.timerow("main", "Program Execution Time", {}, {}, r->total, static_cast<double>(r->runs), 100, dt);
        ok = w.statements(first, r, {}, ref, methods, false, dt);
    }
    // User functions in definition order.
    auto *tab = static_cast<CMPFUNCTAB *>(ctx->funcs);
    // User functions take the program's first-run date; if that is 0, the first run function in
    // the table supplies its own and the later ones share it. Host function rows keep dt.
    double unitdt = dt;
    // Identifiers start at 1 and include count itself; entries that are null or have no body are
    // skipped.
    for (int32_t id = 1; ok && tab && tab->ids && id <= tab->count; id++) {
        CMPFUNC *f = tab->ids[id];
        if (!f || !f->body || f->body == cs) continue;
        const CMPPROFREC *u = cmpprof_record(f->body, nullptr, 0);
        // A function that never ran leaves no rows at all, not even a zero total.
        if (!u || u->runs == 0) continue;
        if (unitdt == 0) unitdt = u->firstrun;
        const std::string_view fname(f->name ? f->name : "", f->name ? static_cast<size_t>(f->namelen) : 0);
        w.timerow(fname, f->encoded ? "Encrypted Function Execution Time" : "Function Execution Time", {}, {},
                  u->total, static_cast<double>(u->runs), 100, unitdt);
        if (u->prologues != 0)
            w.timerow(fname, {}, "Function Prologue", "Y", u->prologtime, static_cast<double>(u->prologues),
                      u->total > 0 ? 100 * u->prologtime / u->total : 0, unitdt);
        // An encoded function shows only its total and set-up rows, so its statement texts do not
        // reach the data set.
        if (!f->encoded) {
            CMPSTMT *ufirst = f->body->sthead && f->body->nstlists > 0 ? f->body->sthead[0] : nullptr;
            ok = w.statements(ufirst, u, fname, u->total, false, true, unitdt);
        }
    }
    // Host library functions the program called.
    for (const CMPPROFHF *h = r ? r->hostfirst : nullptr; ok && h; h = h->order) {
        const CMPRUNTIME *c = h->cell;
        if (c->count == 0) continue;
        std::string fname(h->name);
        while (!fname.empty() && fname.back() == ' ') fname.pop_back();
        if (!fname.empty() && fname[0] == '@') fname[0] = 'D';
        // The share is missing, not 0, when there is no single program total to refer to: with
        // METHOD blocks or a zero total. Otherwise 0.3 of 1.5 seconds gives 20.
        const double pct = methods || ref <= 0 ? missing() : 100 * c->total_time / ref;
        w.timerow({}, "QOR Function", fname, "Y", c->total_time, static_cast<double>(c->count), pct, dt);
    }
    // Keeps an earlier write status if there is one; status 1 is set only when a missing text was
    // the first failure.
    if (!ok) w.fail(1);
    if (w.status() != 0) {
        cmpdsx_delete(d);
        warn(ctx, dsname);
        return static_cast<QKStatus>(w.status());
    }
    // Closing can fail too and then counts as a failed write, with the same warning; d is not used
    // after this call.
    if (cmpdsx_close(d) != 0) {
        warn(ctx, dsname);
        return 1;
    }
    return 0;
}
