// rc = WRITE_ARRAY(data-set-name, array, column-name-1, ...) and
// rc = APPEND_ARRAY(...): an array or matrix written as the rows of a new
// data set, or added to the end of one, through the data-set layer.
//
// Row j of the data set is row j of the array: rows are the first extent,
// columns the element count over it (a one-dimensional array of n elements
// is n rows of one column), and a packed symmetric matrix is written whole.
// Column k is named by the k-th name argument, else by the array's name
// (its first 26 characters) and k, counting from 1.  Every failure is
// reported and becomes rc (1, or the failing write's status); the program
// goes on.  WRITE_ARRAY keeps the rows in one transaction that a failed
// write rolls back, so a failed write leaves the library as it was.  The
// calls of a step share one connection per library (the step's keeper), so
// that the library's database is opened and its schema read once a step.
//
// cmpinstall_arrayio installs READ_ARRAY, WRITE_ARRAY and APPEND_ARRAY in
// this order; the module's build installs it in place of READ_ARRAY alone.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/client/qkclient.h"
#include "base/cmppacked.h"
#include "codegen/cmppdv.h"
#include "modules/morvane/functions/cmparrayio.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"
#include "special/cmpspecial.h"
#include "dataset/cmpdsx.h"

#define QKCMP_FUNCARG_CHAR     0x80FFC8B9u /* Argument number %i to the subroutine %hs must be a character variable. */
#define QKCMP_INV_COLNAME      0x80FFC9ACu /* Invalid column name "%.*hS" in function %.*hS. */
#define QKCMP_WRITEAPPND_NOARR 0x80FFC9CEu /* Array argument %.*hS to %.*hS has no array members. ... */

namespace {

constexpr int kMsgGroup = 166;
constexpr int kMsgNoMemory = 273, kMsgInstall = 511, kMsgLibLong = 620, kMsgMemLong = 621, kMsgOpen = 622,
              kMsgWrite = 624;
constexpr size_t kColumnMax = 32;
// The made-up name of column k: the array's name cut to 26 characters and k.
constexpr int kMadeUpPrefix = 26;
// What one column costs: its descriptor of the data-set layer, its name
// slot (the name and its NUL) and the address of its value in the row.
constexpr size_t kNameSlot = kColumnMax + 1;
constexpr size_t kPerColumn = sizeof(CMPDSXCOL) + kNameSlot + sizeof(void *);

enum class Mode { Write, Append };

struct Routine {
    const char *name;
    int64_t len;
};
constexpr Routine kWrite{"WRITE_ARRAY", 11}, kAppend{"APPEND_ARRAY", 12};

std::string_view trimmed(const char *p, int64_t n) {
    while (n > 0 && p[n - 1] == ' ') n--;
    return p && n > 0 ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

// A column name: 1 to 32 characters, no blank (trailing blanks of a
// fixed-length value do not count).
bool validcolumn(std::string_view name) {
    return !name.empty() && name.size() <= kColumnMax && name.find(' ') == std::string_view::npos;
}

std::string_view literaltext(const CMPSYM *c) {
    const auto *x = static_cast<const X_STRING *>(c->value);
    return x && x->data ? trimmed(x->data, x->curlen) : std::string_view();
}

// The current value of a character argument (a literal or a variable).
std::string_view charvalue(CMPSYM *s, CMPTHREAD *t, int voffset) {
    if (!s) return {};
    if (s->kind == 'l') return literaltext(s);
    const auto *x = reinterpret_cast<const X_STRING *>(cmp_pdvaddr(s, t, voffset));
    return x && x->data ? trimmed(x->data, x->curlen) : std::string_view();
}

double missing() {
    double d;
    const uint64_t bits = CMP_MISSING_BITS;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

template <class... A>
void runmsg(CMPTHREAD *t, int level, QKStatus code, A... a) {
    if (auto *j = reinterpret_cast<QKJournal *>(t->jrnlog)) qklStatusToJnl(j, level, code, a...);
}

// An error of the call: reported in the thread's log and counted as an
// execution error of the run, so that the step lists it.
template <class... A>
void runerror(CMPTHREAD *t, QKStatus code, A... a) {
    if (CMPEXECRT *e = t->m ? cmprt_exec(t) : nullptr) e->nerrors++;
    runmsg(t, QK_LVL_ERROR, code, a...);
}

int check(CMPOP *op, GCMP *ctx, const Routine &r) {
    if (!op || !ctx || op->nargs < 2) return 1;
    bool failed = false;
    auto report = [&](QKStatus code, auto... a) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, a...);
        failed = true;
    };
    for (int i = 3; i <= op->nargs; i++) {
        CMPSYM *c = op->slot[i];
        if (!c || c->kind != 'l') continue;
        if (c->type != 'c') {
            report(QKCMP_FUNCARG_CHAR, i, r.name);
            continue;
        }
        const std::string_view name = literaltext(c);
        if (!validcolumn(name)) report(QKCMP_INV_COLNAME, static_cast<int64_t>(name.size()), name.data(), r.len, r.name);
    }
    return failed ? 1 : 0;
}

// The step's keeper of write connections, made at its first call, so that
// the calls of a step open a library's database and read its schema once.
// Null outside a step: each call then connects on its own.
CMPDSXKEEP *stepkeeper(const QKCMP_INST *inst) {
    CMPSTEP *st = cmpstep_of(cmpinst_context(inst));
    if (!st) return nullptr;
    std::atomic_ref<void *> slot(st->dskeep);
    if (void *k = slot.load()) return static_cast<CMPDSXKEEP *>(k);
    CMPDSXKEEP *made = cmpdsx_keepStart();
    void *held = nullptr;
    if (made && !slot.compare_exchange_strong(held, made)) {
        cmpdsx_keepEnd(made);
        return static_cast<CMPDSXKEEP *>(held);
    }
    return made;
}

// The array argument as rows and columns, and the value of one element.
struct Shape {
    CMPARRAY *arr = nullptr;  // an array of variables, or
    CMPMAT *mat = nullptr;    // a matrix
    bool packed = false;      // packed symmetric storage
    uint64_t rows = 0, cols = 0;

    bool empty() const { return rows == 0 || cols == 0; }

    double at(uint64_t j, uint64_t k, CMPTHREAD *t, int voffset) const {
        if (mat) return mat->a[packed ? cmppacked_pos(j, k) : k + j * cols];
        CMPSYM *e = arr->symlist ? arr->symlist[k + j * cols] : nullptr;
        if (!e) return missing();
        if (e->kind == 'l') return e->value ? *static_cast<const double *>(e->value) : missing();
        const auto *v = reinterpret_cast<const double *>(cmp_pdvaddr(e, t, voffset));
        return v ? *v : missing();
    }
};

Shape shapeof(CMPSYM *a, CMPTHREAD *t) {
    Shape s;
    if (a->kind == 'a') {
        s.arr = static_cast<CMPARRAY *>(a->value);
        if (!s.arr || s.arr->n == 0 || s.arr->ndim < 1 || s.arr->dim[0] == 0) return Shape{};
        s.rows = s.arr->dim[0];
        s.cols = s.arr->n / s.rows;
        return s;
    }
    s.mat = cmp_pdvmtrx(a, t, 0);
    if (!s.mat || !s.mat->a || s.mat->n == 0 || s.mat->ndim < 1 || s.mat->dim[0] == 0) return Shape{};
    s.packed = s.mat->type == 's' || s.mat->type == 'x';
    s.rows = s.mat->dim[0];
    s.cols = s.packed ? s.rows : s.mat->n / s.rows;
    return s;
}

// The column descriptors, name slots and value addresses of one call, from
// the thread's run pool; given back when the call ends.
struct Columns {
    QKPool *pool = nullptr;
    CMPDSXCOL *cols = nullptr;
    char *names = nullptr;
    void **places = nullptr;
    ~Columns() {
        if (cols) pool->free(pool, cols);
        if (names) pool->free(pool, names);
        if (places) pool->free(pool, places);
    }
};

int run(QKCMP_INST *inst, Mode mode) {
    CMPOP *op = inst ? inst->op : nullptr;
    CMPTHREAD *t = inst ? inst->thread : nullptr;
    if (!op || !t || op->nargs < 2 || !op->slot[2]) return 1;
    const Routine &r = mode == Mode::Write ? kWrite : kAppend;
    const int voffset = inst->nlag;
    auto *result = op->slot[0] ? reinterpret_cast<double *>(cmp_pdvaddr(op->slot[0], t, voffset)) : nullptr;
    const int rc = [&]() -> int {
        CMPSYM *a = op->slot[2];
        const int nnames = op->nargs - 2;
        // 1. Column names held by variables.
        bool bad = false;
        for (int i = 3; i <= op->nargs; i++) {
            CMPSYM *c = op->slot[i];
            if (!c || c->kind == 'l') continue;
            if (c->type != 'c') {
                runerror(t, QKCMP_FUNCARG_CHAR, i, r.name);
                bad = true;
                continue;
            }
            const std::string_view name = charvalue(c, t, voffset);
            if (!validcolumn(name)) {
                runerror(t, QKCMP_INV_COLNAME, static_cast<int64_t>(name.size()), name.data(), r.len, r.name);
                bad = true;
            }
        }
        if (bad) return 1;
        // 2. The data set's library and member.
        const std::string_view dsname = charvalue(op->slot[1], t, voffset);
        const size_t dot = dsname.find('.');
        const std::string_view lib = dot == std::string_view::npos ? std::string_view("WORK") : dsname.substr(0, dot);
        const std::string_view mem = dot == std::string_view::npos ? dsname : dsname.substr(dot + 1);
        if (lib.size() > CMPDSX_MAX_LIBREF) {
            const MCNTEXT arg{lib.data(), static_cast<int64_t>(lib.size())};
            mcn_msgtexts(kMsgGroup, kMsgLibLong, 1, &arg);
            return 1;
        }
        if (mem.size() > CMPDSX_MAX_MEMBER) {
            const MCNTEXT arg{mem.data(), static_cast<int64_t>(mem.size())};
            mcn_msgtexts(kMsgGroup, kMsgMemLong, 1, &arg);
            return 1;
        }
        // 3. An array without members writes nothing, and says so.
        const Shape shape = shapeof(a, t);
        if (shape.empty()) {
            runmsg(t, QK_LVL_WARNING, QKCMP_WRITEAPPND_NOARR, static_cast<int64_t>(a->namelen), a->name, r.len,
                   r.name);
            return 0;
        }
        // 4-5. Descriptors and names.
        Columns c;
        c.pool = t->m ? t->m->pool : nullptr;
        const uint64_t ncols = shape.cols;
        if (c.pool && ncols <= INT32_MAX / kPerColumn) {
            c.cols = static_cast<CMPDSXCOL *>(c.pool->alloc(c.pool, ncols * sizeof(CMPDSXCOL), QK_ZEROFILL));
            c.names = static_cast<char *>(c.pool->alloc(c.pool, ncols * kNameSlot, QK_ZEROFILL));
            c.places = static_cast<void **>(c.pool->alloc(c.pool, ncols * sizeof(void *), QK_ZEROFILL));
        }
        if (!c.cols || !c.names || !c.places) {
            mcn_msgnum(kMsgGroup, kMsgNoMemory, static_cast<int64_t>(ncols * kPerColumn));
            return 1;
        }
        for (uint64_t k = 0; k < ncols; k++) {
            char *slot = c.names + k * kNameSlot;
            const std::string_view given =
                static_cast<int64_t>(k) < nnames ? charvalue(op->slot[3 + k], t, voffset) : std::string_view();
            if (!given.empty()) {
                std::memcpy(slot, given.data(), given.size());
            } else {
                const int prefix = a->namelen < kMadeUpPrefix ? static_cast<int>(a->namelen) : kMadeUpPrefix;
                std::snprintf(slot, kNameSlot, "%.*s%llu", prefix, a->name, static_cast<unsigned long long>(k + 1));
            }
            c.cols[k].name = slot;
            c.cols[k].length = 8;
            c.cols[k].type = CMPDSX_NUMERIC;
        }
        // 6. Open.
        CMPDSX desc{};
        desc.libname = desc.libbuf;
        desc.libnamelen = 8;
        desc.keycol = -1;
        desc.cols = c.cols;
        desc.ncols = static_cast<int32_t>(ncols);
        desc.jnl = reinterpret_cast<QKJournal *>(t->jrnlog);
        desc.keep = stepkeeper(inst);
        int status = CMPDSX_FAIL;
        CMPDSX *dsx = nullptr;
        if (cmpdsx_setDSName(&desc, dsname.data(), static_cast<int64_t>(dsname.size())) == 0)
            dsx = mode == Mode::Write ? cmpdsx_openOutput(&desc) : cmpdsx_openAppend(&desc, &status);
        if (!dsx) {
            const MCNTEXT args[3] = {{lib.data(), static_cast<int64_t>(lib.size())},
                                     {mem.data(), static_cast<int64_t>(mem.size())},
                                     {r.name, r.len}};
            mcn_msgtexts(kMsgGroup, kMsgOpen, 3, args);
            if (CMPEXECRT *e = t->m ? cmprt_exec(t) : nullptr) e->nerrors++;
            return 1;
        }
        // 7. The rows, one observation each.
        for (uint64_t k = 0; k < ncols; k++) c.places[k] = cmpdsx_getAddr(dsx, static_cast<int>(k));
        int wrc = 0;
        for (uint64_t j = 0; j < shape.rows && wrc == 0; j++) {
            for (uint64_t k = 0; k < ncols; k++) {
                const double v = shape.at(j, k, t, voffset);
                std::memcpy(c.places[k], &v, sizeof v);
            }
            wrc = cmpdsx_writeRecord(dsx);
        }
        // 8. Close: a failed WRITE_ARRAY leaves no partial data set; what
        // APPEND_ARRAY could not keep goes with the failed transaction.
        if (wrc != 0 && mode == Mode::Write) cmpdsx_abandon(dsx);
        const int crc = cmpdsx_close(dsx);
        if (wrc == 0 && crc != 0) wrc = crc;
        if (wrc != 0) {
            const MCNTEXT args[4] = {{lib.data(), static_cast<int64_t>(lib.size())},
                                     {mem.data(), static_cast<int64_t>(mem.size())},
                                     {a->name, static_cast<int64_t>(a->namelen)},
                                     {r.name, r.len}};
            mcn_msgtexts(kMsgGroup, kMsgWrite, 4, args);
            if (CMPEXECRT *e = t->m ? cmprt_exec(t) : nullptr) e->nerrors++;
        }
        return wrc;
    }();
    if (result) *result = rc;
    return rc;
}

int installOne(const char *name, QKCMP_INSTSETUP setup, QKCMP_INSTRUN runfn, GCMP *ctx) {
    QKCMP_INSTARG args[2]{};
    args[0].ctype = QKCMP_CT_CHAR;
    args[0].flags2 = 0x01;
    args[1].ctype = QKCMP_CT_DOUBLE;
    args[1].flags = QKCMP_IA_POINTER | QKCMP_IA_VECTOR;
    args[1].flags2 = 0x01;  // read, not written
    QKCMP_INSTREC rec{};
    rec.name = name;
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

int cmpInitWriteArrayDS(CMPFUNC *, CMPSTMT *, CMPOP *op, GCMP *ctx) { return check(op, ctx, kWrite); }
int cmpInitAppendArrayDS(CMPFUNC *, CMPSTMT *, CMPOP *op, GCMP *ctx) { return check(op, ctx, kAppend); }

int qkcmpInitWriteArrayDS(QKCMP_INST *inst) { return inst ? check(inst->op, cmpinst_context(inst), kWrite) : 1; }
int qkcmpInitAppendArrayDS(QKCMP_INST *inst) { return inst ? check(inst->op, cmpinst_context(inst), kAppend) : 1; }

int qkcmpWriteArrayDS(QKCMP_INST *inst) { return run(inst, Mode::Write); }
int qkcmpAppendArrayDS(QKCMP_INST *inst) { return run(inst, Mode::Append); }

int cmpinstall_arrayio(GCMP *ctx) {
    struct Install {
        const char *name;
        int (*install)(GCMP *);
    };
    static const Install kOrder[] = {
        {"READ_ARRAY", cmpadsi},
        {"WRITE_ARRAY", [](GCMP *c) { return installOne("WRITE_ARRAY", qkcmpInitWriteArrayDS, qkcmpWriteArrayDS, c); }},
        {"APPEND_ARRAY",
         [](GCMP *c) { return installOne("APPEND_ARRAY", qkcmpInitAppendArrayDS, qkcmpAppendArrayDS, c); }},
    };
    for (const Install &i : kOrder) {
        if (int st = i.install(ctx)) {
            const MCNTEXT arg{i.name, static_cast<int64_t>(std::strlen(i.name))};
            mcn_msgtexts(kMsgGroup, kMsgInstall, 1, &arg);
            return st;
        }
    }
    return 0;
}

}  // extern "C"
