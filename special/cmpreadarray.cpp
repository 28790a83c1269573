// rc = READ_ARRAY(data-set-name, array, column-name-1, ..., column-name-k):
// fills a temporary array from a data set the client registered for the
// worker thread (qkcmp_addfileh, base/cmpdsreg.h); rc 0 on success, 1 on
// failure.
//
// When the call is parsed the array becomes a dynamic array (cmp_darrayi)
// and the column names given as literals are checked.  At run time the
// registration is found by name in the thread's chain (library over 8 and
// member over 32 characters, blank-padded, without regard to case; a name
// without a period is in WORK), the array is sized to the records (and to
// the columns when there is more than one), and each record's chosen
// doubles are copied in.  Without column names every column must be
// numeric and the record is read as consecutive doubles; with names, each
// is looked up in the column list and its offset taken, an offset whose
// double would end beyond the record being refused.  Messages go to the
// thread's log and count as errors.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "base/client/qkclient.h"
#include "base/cmpdsreg.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "special/cmpspecial.h"

extern "C" {
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
CMPMAT *cmp_pdvmtrx(CMPSYM *sym, CMPTHREAD *t, int lag) __attribute__((weak));
}

#define QKCMP_FUNCARG_CHAR    0x80FFC8B9u
#define QKCMP_INST_TEMPARRAY  0x80FFC96Du
#define QKCMP_INST_NOALLOC    0x80FFC978u
#define QKCMP_INV_COLNAME     0x80FFC9ACu
#define QKCMP_NO_SYMMETRIC    0x80FFC9ADu
#define QKCMP_CHARCOLFOUND    0x80FFC9AEu
#define QKCMP_NORECLENGTH     0x80FFC9AFu
#define QKCMP_NORECFOUND      0x80FFC9B0u
#define QKCMP_RESIZEFAILED    0x80FFC9B1u
#define QKCMP_NOCOLFOUND      0x80FFC9B2u
#define QKCMP_BAD_READDS      0x80FFC9B3u

namespace {

constexpr char kRoutine[] = "READ_ARRAY";
constexpr int64_t kRoutineLen = sizeof kRoutine - 1;
constexpr size_t kLibrefLen = 8, kMemberLen = 32, kColumnMax = 32;

CMPFILEH *registrations(const QKCMP_INST *inst) {
    if (!inst || !inst->qkcmp) return nullptr;
    auto *ps = static_cast<CMPPARSESTATE *const *>(inst->qkcmp)[QKCMP_W_PSTATE];
    return ps ? static_cast<CMPFILEH *>(ps->filehandles) : nullptr;
}

int nthreadsof(const GCMP *ctx) { return ctx && ctx->nthreads > 0 ? ctx->nthreads : 1; }

template <class... A>
void compileerror(GCMP *ctx, QKStatus code, A... a) {
    if (ctx && ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, a...);
}

template <class... A>
void runerror(CMPTHREAD *t, QKStatus code, A... a) {
    if (CMPEXECRT *e = t->m ? cmprt_exec(t) : nullptr) e->nerrors++;
    if (auto *j = reinterpret_cast<QKJournal *>(t->jrnlog)) qklStatusToJnl(j, QK_LVL_ERROR, code, a...);
}

// A column name: 1 to 32 characters and no blank (trailing blanks of a
// fixed-length value do not count).
std::string_view trimmed(const char *p, int64_t n) {
    while (n > 0 && p[n - 1] == ' ') n--;
    return std::string_view(p, n > 0 ? static_cast<size_t>(n) : 0);
}

bool validcolumn(std::string_view name) {
    return !name.empty() && name.size() <= kColumnMax && name.find(' ') == std::string_view::npos;
}

bool sameword(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Blank-padded comparison over a field's width without regard to case.
bool samefield(const char *field, size_t width, std::string_view name) {
    if (name.size() > width) return false;
    for (size_t i = 0; i < width; i++) {
        const unsigned char a = static_cast<unsigned char>(field[i]);
        const unsigned char b = i < name.size() ? static_cast<unsigned char>(name[i]) : ' ';
        if (std::toupper(a) != std::toupper(b)) return false;
    }
    return true;
}

// A wide column name as UTF-8; empty when it holds a character that is not
// a Unicode scalar value.
std::string narrow(const QKChar *w, int64_t n) {
    std::string out;
    for (int64_t i = 0; w && i < n; i++) {
        const uint32_t c = static_cast<uint32_t>(w[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0x10000 && c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            return {};
        }
    }
    return out;
}

// The first registration of the thread whose library and member match.
const CMPFILEH *findregistration(const CMPFILEH *first, std::string_view name) {
    if (!first || !first->handle) return nullptr;
    const size_t dot = name.find('.');
    const std::string_view lib = dot == std::string_view::npos ? std::string_view("WORK") : name.substr(0, dot);
    const std::string_view mem = dot == std::string_view::npos ? name : name.substr(dot + 1);
    for (const CMPFILEH *e = first; e; e = e->next)
        if (e->handle && samefield(e->libref, kLibrefLen, lib) && samefield(e->member, kMemberLen, mem)) return e;
    return nullptr;
}

// The character value of an argument at run time.
std::string_view charvalue(CMPSYM *s, CMPTHREAD *t, int voffset) {
    const auto *x = reinterpret_cast<const X_STRING *>(cmp_pdvaddr(s, t, voffset));
    if (!x || !x->data || x->curlen <= 0) return {};
    return std::string_view(x->data, static_cast<size_t>(x->curlen));
}

struct Buffers {
    QKPool *pool;
    char *record = nullptr;
    int32_t *offsets = nullptr;
    ~Buffers() {
        if (record) pool->free(pool, record);
        if (offsets) pool->free(pool, offsets);
    }
};

}  // namespace

extern "C" {

int cmpInitReadArrayDS(CMPFUNC *, CMPSTMT *, CMPOP *op, GCMP *ctx) {
    if (!op || !ctx || !ctx->cs || op->nargs < 2) return 1;
    CMPSYM *a = op->slot[2];
    if (!a) return 1;
    if (a->kind != 'm') {
        compileerror(ctx, QKCMP_INST_TEMPARRAY, static_cast<int64_t>(a->namelen), a->name, kRoutine);
        return 1;
    }
    a->flag1 |= 0x80;
    bool failed = false;
    for (int i = 3; i <= op->nargs; i++) {
        CMPSYM *c = op->slot[i];
        if (!c || c->kind != 'l') continue;
        if (c->type != 'c') {
            compileerror(ctx, QKCMP_FUNCARG_CHAR, i, kRoutine);
            failed = true;
            continue;
        }
        const auto *x = static_cast<const X_STRING *>(c->value);
        const std::string_view name = x && x->data ? trimmed(x->data, x->curlen) : std::string_view();
        if (!validcolumn(name)) {
            compileerror(ctx, QKCMP_INV_COLNAME, static_cast<int64_t>(name.size()), name.data(), kRoutineLen, kRoutine);
            failed = true;
        }
    }
    const auto *mats = static_cast<const CMPMAT *>(a->value);
    if (mats && (mats[0].type == 's' || mats[0].type == 'x')) {
        compileerror(ctx, QKCMP_NO_SYMMETRIC, kRoutineLen, kRoutine);
        failed = true;
    }
    if (failed) return 1;
    CMPDYNREC *recs = nullptr;
    if (cmp_darrayi(a, ctx, nullptr, kRoutine, &recs)) return 1;
    op->slot[op->nargs + 1] = reinterpret_cast<CMPSYM *>(recs);
    return 0;
}

int qkcmpInitReadArrayDS(QKCMP_INST *inst) {
    return inst ? cmpInitReadArrayDS(static_cast<CMPFUNC *>(inst->function), inst->stmt, inst->op,
                                     cmpinst_context(inst))
                : 1;
}

int qkcmpReadArrayDS(QKCMP_INST *inst) {
    CMPOP *op = inst ? inst->op : nullptr;
    CMPTHREAD *t = inst ? inst->thread : nullptr;
    GCMP *ctx = cmpinst_context(inst);
    if (!op || !t || !ctx || !cmp_pdvaddr || !cmp_pdvmtrx || op->nargs < 2) return 1;
    const int voffset = inst->nlag;
    auto *result = op->slot[0] ? reinterpret_cast<double *>(cmp_pdvaddr(op->slot[0], t, voffset)) : nullptr;
    const int rc = [&]() -> int {
        CMPSYM *a = op->slot[2];
        auto *recs = reinterpret_cast<CMPDYNREC *>(op->slot[op->nargs + 1]);
        const std::string_view dsname = trimmed(charvalue(op->slot[1], t, voffset).data(),
                                                static_cast<int64_t>(charvalue(op->slot[1], t, voffset).size()));
        auto baddata = [&]() {
            runerror(t, QKCMP_BAD_READDS, static_cast<int64_t>(dsname.size()), dsname.data(),
                     static_cast<int64_t>(a->namelen), a->name, kRoutine);
            return 1;
        };
        // 1. The registration.
        CMPFILEH *table = registrations(inst);
        if (!table || t->threadn < 0 || t->threadn >= nthreadsof(ctx) || !recs) return baddata();
        const CMPFILEH *reg = findregistration(table + t->threadn, dsname);
        if (!reg) return baddata();
        auto *h = static_cast<CMPRECHANDLE *>(reg->handle);
        if (!h->methods || !h->methods->ask || !h->methods->read) return baddata();
        // 2. The record length and a buffer for one record.
        int64_t reclen = 0;
        if (h->methods->ask(h, reg->value, CMPREC_ASK_LENGTH, &reclen) != 0 || reclen <= 0) {
            runerror(t, QKCMP_NORECLENGTH, static_cast<int64_t>(dsname.size()), dsname.data(), kRoutine);
            return 1;
        }
        QKPool *pool = ctx->cs ? ctx->cs->mainpool : nullptr;
        if (!pool) return 1;
        Buffers buf{pool};
        buf.record = static_cast<char *>(pool->alloc(pool, static_cast<size_t>(reclen), 0));
        if (!buf.record) {
            runerror(t, QKCMP_INST_NOALLOC, kRoutine, reclen);
            return 1;
        }
        // 3. The columns and their offsets.
        const auto *cols = static_cast<const CMPCOLENTRY *>(reg->extra);
        const int named = op->nargs - 2;
        int64_t ncols = named;
        if (named == 0) {
            bool allnumeric = cols != nullptr;
            for (const CMPCOLENTRY *c = cols; c && allnumeric; c = c->next) allnumeric = c->type == CMPCOL_NUMERIC;
            if (!allnumeric) {
                runerror(t, QKCMP_CHARCOLFOUND, kRoutineLen, kRoutine, static_cast<int64_t>(dsname.size()),
                         dsname.data());
                return 1;
            }
            ncols = reclen / 8;
        }
        if (ncols <= 0 || ncols > INT32_MAX / 4) return baddata();
        const int64_t tablebytes = ncols * 4;
        buf.offsets = static_cast<int32_t *>(pool->alloc(pool, static_cast<size_t>(tablebytes), 0));
        if (!buf.offsets) {
            runerror(t, QKCMP_INST_NOALLOC, kRoutine, tablebytes);
            return 1;
        }
        for (int64_t c = 0; c < ncols; c++) {
            if (named == 0) {
                buf.offsets[c] = static_cast<int32_t>(c * 8);
                continue;
            }
            CMPSYM *arg = op->slot[3 + c];
            if (!arg || arg->type != 'c') {
                runerror(t, QKCMP_FUNCARG_CHAR, static_cast<int>(3 + c), kRoutine);
                return 1;
            }
            const std::string_view cv = charvalue(arg, t, voffset);
            const std::string_view want = trimmed(cv.data(), static_cast<int64_t>(cv.size()));
            if (!validcolumn(want)) {
                runerror(t, QKCMP_INV_COLNAME, static_cast<int64_t>(want.size()), want.data(), kRoutineLen, kRoutine);
                return 1;
            }
            const CMPCOLENTRY *match = nullptr;
            for (const CMPCOLENTRY *e = cols; e && !match; e = e->next) {
                const std::string n = narrow(e->name, e->namelen);
                if (n.empty() || n.size() > 128 || e->namelen > static_cast<int64_t>(kColumnMax)) continue;
                if (sameword(n, want)) match = e;
            }
            // A column whose double would end beyond the record cannot be read.
            if (match && match->type == CMPCOL_NUMERIC && (match->offset < 0 || match->offset > reclen - 8))
                return baddata();
            if (!match || match->type != CMPCOL_NUMERIC) {
                runerror(t, QKCMP_NOCOLFOUND, static_cast<int64_t>(want.size()), want.data(),
                         static_cast<int64_t>(dsname.size()), dsname.data(), kRoutine);
                return 1;
            }
            buf.offsets[c] = static_cast<int32_t>(match->offset);
        }
        // 4. The records.
        int64_t nrec = 0;
        if (h->methods->ask(h, reg->value, CMPREC_ASK_COUNT, &nrec) != 0 || nrec < 1) {
            runerror(t, QKCMP_NORECFOUND, static_cast<int64_t>(dsname.size()), dsname.data(), kRoutine);
            return 1;
        }
        // 5. The array's new shape.
        const uint64_t dims[2] = {static_cast<uint64_t>(nrec), static_cast<uint64_t>(ncols)};
        const int ndim = ncols == 1 ? 1 : 2;
        if (int st = cmpdynarr(nullptr, a, 2, recs, ndim, dims, ctx, t, voffset, kRoutine)) return st;
        CMPMAT *m = cmp_pdvmtrx(a, t, 0);
        if (!m || m->ndim != ndim || m->dim[0] != dims[0] || (ndim == 2 && m->dim[1] != dims[1]) || !m->a) {
            runerror(t, QKCMP_RESIZEFAILED, static_cast<int64_t>(a->namelen), a->name, kRoutine);
            return 1;
        }
        // 6. The values.
        for (int64_t r = 0; r < nrec; r++) {
            if (h->methods->read(h, reg->value, r, buf.record) != 0) return baddata();
            double *row = m->a + r * ncols;
            for (int64_t c = 0; c < ncols; c++) std::memcpy(row + c, buf.record + buf.offsets[c], sizeof(double));
        }
        return 0;
    }();
    if (result) *result = rc;
    return rc;
}

int cmpadsi(GCMP *ctx) {
    QKCMP_INSTARG args[2]{};
    args[0].ctype = QKCMP_CT_CHAR;
    args[0].flags2 = 0x01;
    args[1].ctype = QKCMP_CT_DOUBLE;
    args[1].flags = QKCMP_IA_POINTER | QKCMP_IA_VECTOR;
    args[1].flags2 = QKCMP_IA2_OUT;
    QKCMP_INSTREC rec{};
    rec.name = kRoutine;
    rec.setup = qkcmpInitReadArrayDS;
    rec.run = qkcmpReadArrayDS;
    rec.nargs = 2;
    rec.args = args;
    rec.result.ctype = QKCMP_CT_DOUBLE;
    rec.flags[1] = QKCMP_IF1_VARARGS;
    return qkcmpinst(&rec, ctx);
}

}  // extern "C"
