// Declaration and attribute actions: ARRAY statements and array and matrix
// dimensions (54), attribute statements ATTRIB, LENGTH, FORMAT, LABEL,
// RETAIN, STATIC, KEEP and DROP (55), and symbol lists (58, 78).
//
// The variables a statement names are collected on the argument list by the
// variable actions; the pending attributes of the statement live in
// CMPDECLST.pend until setattrib applies them to each collected symbol.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpstop.h"
#include "base/cmppacked.h"
#include "base/cmpsym.h"
#include "cstruct/cmpstrtaken.h"
#include "front/cmpdecl.h"
#include "front/cmpexpr.h"
#include "front/cmplit.h"
#include "front/cmptoken.h"

// Turns an array without element variables into a matrix value (run-time
// library); null when it cannot.
extern "C" CMPSYM *cmpa2m(CMPSYM *sym, CMPSTATE *cs, GCMP *ctx) __attribute__((weak));
// A stored function package is being loaded (stored-program reader).
extern "C" int cmp_pkgloading(GCMP *ctx) __attribute__((weak));

namespace {

// A longer label is refused by cmpcus2, not cut. The unquoting buffer there has 300 bytes, so this
// limit has to stay below that with room for the quotes and a terminator.
constexpr int kLabelMax = 256;

// Without an error journal the text is dropped silently. Reporting therefore never stands for
// failing: a caller has to set semstatus, actstatus or its own return value as well.
template <class... A>
void report(GCMP *ctx, int level, QKStatus code, A... a) {
    if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, level, code, a...);
}

// Takes its format as a char32_t array so that the length comes from the type. N - 1 leaves out
// the terminating zero, which means that a pointer to a format cannot be passed here.
template <size_t N, class... A>
void message(GCMP *ctx, const char32_t (&fmt)[N], A... args) {
    if (ctx->errjnl) qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(fmt), N - 1, args...);
}

void set_actstatus(GCMP *ctx, int st) {
    if (CMPPARSEREC *pr = cmpparserec(ctx->cs)) pr->actstatus = (int16_t)st;
}

// Records the status in the parse record and hands the same value back, so an action can end with
// "return refuse(...)". It does not touch semstatus; code that tests semstatus to stop needs it
// set separately.
int refuse(GCMP *ctx, int st = CMP_ST_SEMANTIC) {
    set_actstatus(ctx, st);
    return st;
}

// This and nm accept a null symbol, giving length 0 and an empty name, so that a message can be
// built before the symbol is known to exist. The length is widened to 64 bits to match the
// name-length arguments of the journal calls.
int64_t nl(const CMPSYM *s) { return s ? (int64_t)s->namelen : 0; }
const char *nm(const CMPSYM *s) { return s && s->name ? s->name : ""; }

// Kind 'a' is an array with a CMPARRAY behind value, kind 'm' a matrix with a CMPMAT. Code that
// goes on to read value must tell them apart, which arrayrec does by returning null for a matrix.
bool is_array(const CMPSYM *s) { return s && (s->kind == 'a' || s->kind == 'm'); }

// The reader of stored packages is linked weakly: without it the function's address is null, which
// has to be tested before the call, and the answer is no.
bool loading_package(GCMP *ctx) { return cmp_pkgloading && cmp_pkgloading(ctx) != 0; }

CMPARRAY *arrayrec(CMPSYM *s) { return s && s->kind == 'a' ? static_cast<CMPARRAY *>(s->value) : nullptr; }

// Copies into the main pool because the source is a token or a local buffer, while symbols and
// pending attributes keep the pointer. A null result is not reported here; the caller does that.
char *copy_text(CMPSTATE *cs, const char *t, size_t n) {
    char *c = static_cast<char *>(cmpalloc(cs, cs->mainpool, n + 1, 0, CMPMU_NAME));
    if (!c) return nullptr;
    std::memcpy(c, t, n);
    c[n] = 0;
    return c;
}

// Gives a symbol the initial values of the list, keeping its retain bit.
void attach_init(CMPSYM *s, const CMPINITLIST *l, GCMP *ctx) {
    // The bit is saved before cmpsymr and put back afterwards, so giving a value neither sets nor
    // clears RETAIN. Whether a variable is retained is decided by the attribute step in setattrib
    // alone.
    const uint8_t ret = s->flag1 & SYM_F1_RET;
    if (l->type == 'n') {
        cmpsymr(s, l->words, l->count, ctx);
    } else {
        const char *bytes = reinterpret_cast<const char *>(l->words);
        // Character values lie one after another, each ended by a zero byte. An array takes the
        // whole run of l->bytes; a scalar takes only the first string, up to its zero.
        if (is_array(s)) cmpsymr(s, bytes, l->bytes, ctx);
        else cmpsymr(s, bytes, (int64_t)std::strlen(bytes), ctx);
    }
    s->flag1 = (uint8_t)((s->flag1 & ~SYM_F1_RET) | ret);
    if (CMPDECLST *ds = cmpdeclst(ctx->cs)) ds->changes++;
}

// The type check of initial values: an untyped symbol takes their type.
bool init_values(CMPSYM *s, const CMPINITLIST *l, GCMP *ctx) {
    // An empty list counts as success, so callers may pass whatever was collected. False means a
    // type conflict, already reported and with semstatus set.
    if (!l || l->count <= 0) return true;
    CMPSTATE *cs = ctx->cs;
    // For an array only a blank type counts as open; cmpexpr_untyped is asked about scalars alone.
    if (s->type == ' ' || (!is_array(s) && cmpexpr_untyped(s))) {
        s->type = l->type;
        s->subtype = l->type == 'c' ? CMP_SUB_CHAR : CMP_SUB_NUM;
        if (l->type == 'c' && !is_array(s)) {
            const char *bytes = reinterpret_cast<const char *>(l->words);
            int64_t n = (int64_t)std::strlen(bytes);
            // A character scalar that gets its type from the value gets its length too: 'abc'
            // gives 3, and an empty string gives 1 so that the size is never zero.
            s->size = s->maxchars = n > 0 ? n : 1;
        } else if (l->type == 'n' && s->size <= 0) {
            s->size = cmpdecl_numlen(cs);
        }
    }
    if (s->type != l->type) {
        report(ctx, QK_LVL_ERROR, QKCMP_INIT_BADTYPE, nl(s), nm(s));
        cs->semstatus = CMP_ST_FAIL;
        return false;
    }
    attach_init(s, l, ctx);
    return true;
}

// True tells the caller that the statement stands inside a function and its effect should be
// skipped; the warning is already out by then.
bool infunc_warn(GCMP *ctx, const char *stmt) {
    if (!cmpexpr_infunc(ctx)) return false;
    report(ctx, QK_LVL_WARNING, QKCMP_STMT_NOEFEFECT, stmt);
    return true;
}

void reset_array(CMPDECLST *ds, CMPSTATE *cs) {
    // The character requirement was set by the "$" of an ARRAY statement (action 3 of cmpcus1). It
    // is lifted only when an array was being declared, so a requirement set elsewhere survives.
    if (ds->curarray && cs->reqtype == 'c') cs->reqtype = ' ';
    ds->curarray = nullptr;
    ds->redecl = ds->nosyms = ds->stardim = ds->failed = 0;
    ds->dimcounter = 0;
    ds->symmetric = 0;
}

// An ARRAY statement that failed: the error is reported, the parse stops.
int array_error(GCMP *ctx, CMPDECLST *ds, QKStatus code, const CMPSYM *s) {
    // The failed flag makes the later dimension, type, length and option actions of the same
    // statement return at once, so one mistake gives one message. It is cleared by reset_array at
    // the next array name or at the statement's end.
    report(ctx, QK_LVL_ERROR, code, nl(s), nm(s));
    ds->failed = 1;
    return refuse(ctx);
}

// Element checks shared by ARRAY lists and "{...}" constant lists: the
// element takes the array's type and length when it has none.
bool check_element(CMPSYM *e, CMPSYM *arr, CMPARRAY *a, GCMP *ctx) {
    if (is_array(e)) {
        report(ctx, QK_LVL_ERROR, QKCMP_LIST_NOARRS, nl(e), nm(e));
        return false;
    }
    // An element is a slot of the data vector.  C storage (an EXTERNC
    // variable, a structure's member, _NULL_) lives in the thread's C
    // block instead, which the array's reads and stores would never reach.
    if (cmpstr_cdata(e) != CMPSTR_NOTCDATA) {
        cmpstr_refuse(ctx, e, "an array element");
        return false;
    }
    // The size is zeroed along with the new type so that the length test further down fills in the
    // array's element length. Constants are left out: they are shared and keep their own type and
    // length.
    if (e->kind != 'l' && cmpexpr_untyped(e)) {
        e->type = a->type;
        e->subtype = a->type == 'c' ? CMP_SUB_CHAR : CMP_SUB_NUM;
        e->size = 0;
    }
    if (e->type != a->type) {
        // A character array's list was checked by the symbol table already.
        if (ctx->cs->reqtype != a->type) {
            static const char32_t kFmt[] =
                U"%1zThe element %.*hs of the array %.*hs is not of the array's type.";
            message(ctx, kFmt, nl(e), nm(e), nl(arr), nm(arr));
        }
        return false;
    }
    // Only an element without a length takes the array's. One that was declared with its own
    // length keeps it, so the elements of one array may differ in size.
    if (e->size <= 0 && e->kind != 'l') {
        e->size = a->elemlen;
        if (e->type == 'c') e->maxchars = a->elemlen;
    }
    return true;
}

// The element list of a new array: the collected symbols first, then
// generated variables named from the array and the element number.
bool build_elements(CMPSYM *arr, CMPARRAY *a, CMPARG *first, int64_t given, GCMP *ctx) {
    // Fills a->symlist in three passes: the symbols the statement named, then generated ones, then
    // initial values. It needs a->n, a->type and a->elemlen settled first, which is why array_end
    // calls it last. False means that a message or a status has been recorded.
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    if (a->n == 0) return true;
    // Each element costs its place in the list, its symbol, its name and
    // its hash bucket: an array whose elements cannot all fit is refused
    // before any is made, not after minutes of growth.
    const uint64_t perelem = sizeof(CMPSYM *) + sizeof(CMPSYM) + (uint64_t)nl(arr) + 21 + sizeof(uint32_t);
    // The division comes first because a->n * perelem could wrap around for a huge array and then
    // look small enough to fit.
    if (a->n > UINT64_MAX / perelem || !cmpmem_fits(a->n * perelem)) {
        cmpsym_nomem(ctx);
        refuse(ctx, CMP_ST_NOMEM);
        return false;
    }
    auto **list = static_cast<CMPSYM **>(
        cmpalloc(cs, cs->mainpool, sizeof(CMPSYM *) * (size_t)a->n, QK_ZEROFILL, CMPMU_ARRAY));
    if (!list) {
        refuse(ctx, CMP_ST_NOMEM);
        return false;
    }
    a->symlist = list;
    uint64_t i = 0;
    // Walks the argument list and the element slots in step; i is left at the first slot without a
    // named symbol, where generation goes on.
    for (CMPARG *g = first; g && i < a->n && (int64_t)i < given; g = g->next, ++i) {
        if (!g->sym || !check_element(g->sym, arr, a, ctx)) return false;
        // An element is a variable the program may assign; a constant shared
        // by the whole program cannot be one.
        if (g->sym->kind == 'l') {
            static const char32_t kFmt[] = U"%1zThe constant %.*hs cannot be an element of the array %.*hs. "
                                           U"Give initial values in parentheses.";
            message(ctx, kFmt, nl(g->sym), nm(g->sym), nl(arr), nm(arr));
            return false;
        }
        list[i] = g->sym;
    }
    // The generated elements of a larger array are made in one batch when
    // none of their names is taken; whatever is left (a name taken, a name
    // too long, a symbol hook that makes the elements) goes name by name.
    constexpr uint64_t kBatchMin = 16;
    if (!(as && as->symhook) && a->n - i >= kBatchMin) {
        // Numbers are 1-based while slots are 0-based, hence i + 1 beside list + i. With 20
        // elements and two of them named, i is 2, 18 remain, and numbers 3 to 20 are asked for.
        // The result is how many were made, possibly fewer than asked; a negative one is treated
        // as no memory.
        int64_t made = cmpsym_numbered(ctx, nm(arr), nl(arr), i + 1, a->n, a->type, a->elemlen, list + i);
        if (made < 0) {
            refuse(ctx, CMP_ST_NOMEM);
            return false;
        }
        i += (uint64_t)made;
    }
    for (; i < a->n; ++i) {
        // A long run of elements made one by one yields to a stop signal.
        if ((i & 0xFFF) == 0 && cmpstop_requested()) {
            refuse(ctx, CMP_ST_FAIL);
            return false;
        }
        char buf[CMP_NAME_MAX + 32];
        // The number is the element's position in the array, not a count of generated names: if x
        // has two named elements, the first generated one is x3.
        int n = std::snprintf(buf, sizeof buf, "%s%llu", nm(arr), (unsigned long long)(i + 1));
        if (n <= 0 || n > CMP_NAME_MAX) {
            static const char32_t kFmt[] =
                U"%1zThe element names of the array %.*hs would exceed %i characters.";
            message(ctx, kFmt, nl(arr), nm(arr), (int)CMP_NAME_MAX);
            return false;
        }
        // The symbol hook has the first say; when there is none, or it returns null, the symbol
        // table makes the element.
        CMPSYM *e = as && as->symhook ? as->symhook(buf, n, 'v', a->type, ctx) : nullptr;
        if (!e) e = cmpsymd(buf, n, 'v', a->type, ctx);
        if (!e) {
            refuse(ctx, CMP_ST_NOMEM);
            return false;
        }
        // The name may already belong to a symbol of the program, so what comes back is checked
        // again before it is used as an element.
        if (is_array(e) || e->type != a->type) {
            static const char32_t kFmt[] =
                U"%1zThe element %.*hs of the array %.*hs is not of the array's type.";
            message(ctx, kFmt, nl(e), nm(e), nl(arr), nm(arr));
            return false;
        }
        // A numeric element keeps a length it already has, while a character element is always set
        // to the array's length.
        if (e->size <= 0 || e->type == 'c') e->size = a->elemlen;
        if (e->type == 'c') e->maxchars = a->elemlen;
        e->flag1 |= SYM_F1_GENNED;
        list[i] = e;
    }
    // Initial values in parentheses, element by element.
    CMPSYMI *info = arr->info;
    // The values were attached to the array symbol when the parentheses were read, before the
    // elements existed. Now they are dealt out to the elements. Fewer values than elements leave
    // the rest untouched, and surplus values are ignored.
    if (info && info->initvals && arr->ninit > 0) {
        if (arr->type == 'n') {
            const double *v = static_cast<const double *>(info->initvals);
            uint64_t m = std::min<uint64_t>((uint64_t)arr->ninit, a->n);
            for (uint64_t k = 0; k < m; ++k) {
                uint8_t ret = list[k]->flag1 & SYM_F1_RET;
                cmpsymr(list[k], &v[k], 1, ctx);
                list[k]->flag1 = (uint8_t)((list[k]->flag1 & ~SYM_F1_RET) | ret);
            }
        } else {
            const char *p = static_cast<const char *>(info->initvals);
            const char *end = p + info->initlen;
            for (uint64_t k = 0; k < a->n && p < end; ++k) {
                // Steps through strings packed end to end: the bytes "ab", zero, "c", zero give
                // "ab" to the first element and "c" to the second. strnlen is bounded by what is
                // left, so a last string without a zero does not run past initlen.
                size_t len = strnlen(p, (size_t)(end - p));
                uint8_t ret = list[k]->flag1 & SYM_F1_RET;
                cmpsymr(list[k], p, (int64_t)len, ctx);
                list[k]->flag1 = (uint8_t)((list[k]->flag1 & ~SYM_F1_RET) | ret);
                p += len + 1;
            }
        }
    }
    return true;
}

// Each multiplier is the product of the extents after its own. For [2,3,4] that gives 12 and 4;
// the last dimension gets none, and its slot stays 0. Five slots are enough for the limit of six
// dimensions.
void set_multipliers(CMPARRAY *a) {
    for (int k = 0; k < 5; ++k) a->mult[k] = 0;
    for (int k = 0; k + 1 < a->ndim && k < 5; ++k) {
        uint64_t m = 1;
        for (int j = k + 1; j < a->ndim; ++j) m *= a->dim[j];
        a->mult[k] = m;
    }
}

// Statement end of ARRAY (a0 = 0).
void array_end(GCMP *ctx, CMPDECLST *ds) {
    // Completes the array from what the earlier actions gathered: dimensions first, then size,
    // then type and length, then elements or a matrix value. The order matters, because the
    // element count needs the dimensions and the elements need the type and length.
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    CMPSYM *arr = ds->curarray;
    int64_t given = as ? as->argcount : 0;
    CMPARG *first = as ? as->arghead : nullptr;
    if (!arr || ds->failed || cs->semstatus) return;

    // A name that is already an array is only compared, never changed. The extents were checked
    // one by one in action 2; what remains is their number and the element list.
    if (ds->redecl) {
        CMPARRAY *a = arrayrec(arr);
        bool same = true;
        if (arr->kind == 'm' || !a) {
            // A symbol without an array record, such as an array that has become a matrix, has no
            // element list to compare. Repeating it is accepted only while a stored package is
            // being loaded.
            same = loading_package(ctx);
        } else {
            // A repeat may leave out the dimensions (counter 0) or name fewer elements than there
            // are. Those it does name must be the same symbols in the same places.
            if (ds->dimcounter != 0 && ds->dimcounter != a->ndim) same = false;
            if (given > (int64_t)a->n) same = false;
            int64_t i = 0;
            for (CMPARG *g = first; same && g && i < given; g = g->next, ++i)
                if (!a->symlist || a->symlist[i] != g->sym) same = false;
        }
        if (!same) {
            report(ctx, QK_LVL_ERROR, QKCMP_ARRAY_REDEF, nl(arr), nm(arr));
            refuse(ctx);
        }
        return;
    }

    CMPARRAY *a = arrayrec(arr);
    if (!a) return;
    // 1. Dimensions.
    if (a->ndim == 0 || ds->stardim) {
        if (given == 0) {
            static const char32_t kFmt[] = U"%1zThe array %.*hs has neither dimensions nor elements.";
            message(ctx, kFmt, nl(arr), nm(arr));
            cs->semstatus = CMP_ST_FAIL;
            return;
        }
        // Without dimensions the named elements decide: three names give one dimension of extent
        // 3.
        a->ndim = 1;
        a->dim[0] = (uint64_t)given;
        a->n = a->dimprod = (uint64_t)given;
    } else {
        a->n = a->dimprod;
    }
    set_multipliers(a);
    // 2. Size.
    if (a->n > CMP_ARRAY_MAXN) {
        report(ctx, QK_LVL_ERROR, QKCMP_ARRAY_TOO_BIG, nl(arr), nm(arr), (int64_t)CMP_ARRAY_MAXN);
        refuse(ctx);
        return;
    }
    // 3. Type and length.
    if (arr->type == ' ' && first && first->sym && first->sym->type == 'c' && !cmpexpr_untyped(first->sym))
        arr->type = 'c';
    // Runs after the look at the first element, so an array is numeric only when neither a "$" nor
    // a typed character element said otherwise.
    if (arr->type == ' ') arr->type = 'n';
    arr->subtype = arr->type == 'c' ? CMP_SUB_CHAR : CMP_SUB_NUM;
    if (arr->size <= 0) arr->size = arr->type == 'c' ? 8 : cmpdecl_numlen(cs);
    if (arr->type == 'c') arr->maxchars = arr->size;
    a->type = arr->type;
    // The record holds the length in 16 bits, which is why action 4 takes no length above 32767.
    a->elemlen = (int16_t)arr->size;
    // 4. Element variables.
    if (!ds->nosyms) {
        if (!build_elements(arr, a, first, given, ctx)) {
            // Some failures inside build_elements give only a message. Setting semstatus here
            // makes sure that the statement counts as failed in those cases too, without replacing
            // a status already set.
            if (!cs->semstatus) cs->semstatus = CMP_ST_FAIL;
            refuse(ctx);
        }
        return;
    }
    // 5. Values only: a matrix-like value.  An array whose type was still
    // open at SYMMETRIC may have become character through its initial values.
    if (ds->symmetric && arr->type == 'c') {
        static const char32_t kFmt[] = U"%1zThe character array %.*hs cannot be SYMMETRIC.";
        message(ctx, kFmt, nl(arr), nm(arr));
        refuse(ctx);
        return;
    }
    if (ds->symmetric && (a->ndim != 2 || a->dim[0] != a->dim[1])) {
        static const char32_t kFmt[] = U"%1zThe SYMMETRIC array %.*hs must have two dimensions of the same size.";
        message(ctx, kFmt, nl(arr), nm(arr));
        refuse(ctx);
        return;
    }
    // The conversion belongs to the run-time library and is linked weakly, so a front end built
    // without it reports the feature as not available instead of calling a null address.
    if (!cmpa2m) {
        cmpcus_notavail(ctx, "Arrays without element variables (NOSYMBOLS, SYMMETRIC, _TEMPORARY_) are");
        return;
    }
    if (!cmpa2m(arr, cs, ctx) && cs->status) *cs->status = CMP_ST_FAIL;
}

// "{" ... "}" constant list of a call: the values become a temporary array.
void temp_open(GCMP *ctx, CMPDECLST *ds) {
    // Puts an empty, untyped array symbol on the argument list, where it marks the place at which
    // the values will start. The type, extent and length stay open until temp_close has seen the
    // values.
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    char buf[48];
    // The counter goes up before it is used, so the names run arraytemp1, arraytemp2 and so on,
    // and each list gets a symbol of its own.
    int n = std::snprintf(buf, sizeof buf, "arraytemp%lld", (long long)++ds->tempcount);
    CMPSYM *s = cmpsymd(buf, n, 'a', ' ', ctx);
    CMPARRAY *a = s ? cmparay(cs) : nullptr;
    if (!s || !a) {
        refuse(ctx, CMP_ST_NOMEM);
        return;
    }
    s->type = ' ';
    s->subtype = 0;
    s->sclass = 'n';
    s->value = a;
    cmparga(s, cs);
    ds->temparray = s;
    ds->tempstart = as ? as->argcount : 0;
}

void temp_close(GCMP *ctx, CMPDECLST *ds) {
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    CMPSYM *s = ds->temparray;
    CMPARRAY *a = arrayrec(s);
    if (!as || !a) return;
    // The record holding the temporary array: the values follow it.
    CMPARG *pos = nullptr;
    // There is no early exit, so the last record that holds the symbol wins.
    for (CMPARG *g = as->arghead; g; g = g->next)
        if (g->sym == s) pos = g;
    if (!pos) return;
    int64_t count = 0;
    for (CMPARG *g = pos->next; g; g = g->next) ++count;
    CMPARG *first = pos->next;
    a->ndim = 1;
    a->dim[0] = a->n = a->dimprod = (uint64_t)count;
    // The first value decides the type of the whole list, and check_element holds the others to
    // it. An empty list becomes a numeric array of extent 0 without an element list.
    s->type = first && first->sym && first->sym->type == 'c' ? 'c' : 'n';
    s->subtype = s->type == 'c' ? CMP_SUB_CHAR : CMP_SUB_NUM;
    int64_t len = s->type == 'c' ? 8 : cmpdecl_numlen(cs);
    // A character list takes the longest value's length but at least 8: lengths 3 and 12 give 12,
    // lengths 3 and 5 give 8.
    for (CMPARG *g = first; g; g = g->next)
        if (s->type == 'c' && g->sym && g->sym->size > len) len = g->sym->size;
    s->size = len;
    if (s->type == 'c') s->maxchars = len;
    a->type = s->type;
    a->elemlen = (int16_t)len;
    if (count > 0) {
        auto **list = static_cast<CMPSYM **>(
            cmpalloc(cs, cs->mainpool, sizeof(CMPSYM *) * (size_t)count, QK_ZEROFILL, CMPMU_ARRAY));
        if (!list) {
            refuse(ctx, CMP_ST_NOMEM);
            return;
        }
        int64_t i = 0;
        for (CMPARG *g = first; g; g = g->next, ++i) {
            if (!g->sym || !check_element(g->sym, s, a, ctx)) {
                refuse(ctx);
                return;
            }
            list[i] = g->sym;
        }
        a->symlist = list;
    }
    // The values are now reachable through the array's own list, so they come off the argument
    // list and the call sees one argument, the array.
    cmpargd(pos, count, cs);
    ds->temparray = nullptr;
}

// name[*]: every element of an array or matrix becomes an argument.
void star_subscript(GCMP *ctx) {
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    if (!as || as->pnamelen <= 0) return;
    // Asks the symbol hook first and then the table, as build_elements does. The blank type passed
    // here leaves the type open.
    CMPSYM *s = as->symhook ? as->symhook(as->pname, as->pnamelen, 0, ' ', ctx) : nullptr;
    if (!s) s = cmpsyms(as->pname, as->pnamelen, ctx);
    if (!is_array(s)) {
        report(ctx, QK_LVL_ERROR, QKCMP_INVALID_SUBSCRIPT_ARR, (int64_t)as->pnamelen, as->pname);
        refuse(ctx);
        return;
    }
    if (s->flag3 & SYM_F3_STRUCT) {
        report(ctx, QK_LVL_ERROR, QKCMP_STRUCT_SUBSCRIPT);
        refuse(ctx);
        return;
    }
    if (s->kind == 'a') {
        CMPARRAY *a = arrayrec(s);
        if (!a) return;
        if (!a->symlist) {
            // An array without element variables is passed whole.
            cmparga(s, cs);
            return;
        }
        for (uint64_t i = 0; i < a->n; ++i) {
            if (!a->symlist[i]) continue;
            // The elements are named here only through the array, so each is marked as referenced
            // by hand.
            a->symlist[i]->flag1 |= SYM_F1_REF;
            if (cmparga(a->symlist[i], cs) != 0) return;
        }
        return;
    }
    auto *m = static_cast<CMPMAT *>(s->value);
    // A matrix argument of a function, or one with a "*" extent, has no element count to expand at
    // this point.
    if (!m || m->starmask || s->sclass == 'a') {
        report(ctx, QK_LVL_ERROR, QKCMP_OF_ARRAY_ERROR);
        refuse(ctx);
        return;
    }
    // Elements are addressed by one running 1-based subscript whatever the number of dimensions;
    // m->n is the number of stored elements.
    for (uint64_t i = 1; i <= m->n; ++i) {
        // An element reference: matrix[i] through the operator actions.
        int16_t open[4] = {52, 2, 1, (int16_t)(s->type == 'c' ? 299 : 298)};
        if (cmpcuso(open, open + 2, ctx) != 0) return;
        CMPSYM *lit = cmplitx(ctx, (double)i);
        if (!lit || cmparga(lit, cs) != 0) return;
        int16_t close[3] = {53, 1, 0};
        cmpcuso(close, close + 2, ctx);
        // Stops at the first failure, since each further element would most likely repeat the same
        // message.
        if (cs->semstatus || (cs->status && *cs->status)) return;
    }
}

// Matrix arguments of FUNCTION and SUBROUTINE declarations.
int matrix_part(int a0, int a1, GCMP *ctx, CMPDECLST *ds) {
    // Handles one argument's brackets as a series of calls: 5 starts the matrix, 6 adds a numeric
    // extent, 9 a "*" extent, 8 sets the storage type, and 7 closes it and allocates. Between
    // calls the matrix under construction is ds->curarray.
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    if (a0 == 5 && ds->curarray && ds->curarray->kind == 'm' && !ds->curarray->value) {
        // An argument the header named already: it becomes the matrix.
        CMPSYM *s = ds->curarray;
        CMPMAT *m = cmpmtrx(cs, ctx);
        if (!m) return refuse(ctx, CMP_ST_NOMEM);
        s->value = m;
        reset_array(ds, cs);
        // reset_array clears curarray with the rest of the statement state, so the symbol is put
        // back for the extent actions that follow.
        ds->curarray = s;
        return 0;
    }
    if (a0 == 5) {
        if (!as || as->pnamelen <= 0) return 0;
        CMPSYM *s = cmpsyms(as->pname, as->pnamelen, ctx);
        if (s && s->kind == 'm') return array_error(ctx, ds, QKCMP_ARRAY_REDEF, s);
        // Only a name that is unknown, or known as a constant, may become a new matrix here.
        if (s && s->kind != 'l') return array_error(ctx, ds, QKCMP_INVALID_REDEFINE, s);
        s = cmpsymd(as->pname, as->pnamelen, 'm', 'n', ctx);
        CMPMAT *m = s ? cmpmtrx(cs, ctx) : nullptr;
        if (!m) return refuse(ctx, CMP_ST_NOMEM);
        s->value = m;
        reset_array(ds, cs);
        ds->curarray = s;
        return 0;
    }
    CMPSYM *s = ds->curarray;
    auto *m = s && s->kind == 'm' ? static_cast<CMPMAT *>(s->value) : nullptr;
    if (!m || ds->failed) return 0;
    switch (a0) {
    case 6: {
        double d = 0;
        if (!as || !as->curtok || xtoknum(as->curtok, &d) != 0) return 0;
        if (m->ndim >= 6) return array_error(ctx, ds, QKCMP_INVALID_DIMS, s);
        uint64_t prod = m->dimprod ? m->dimprod : 1;
        // Compared as doubles before the cast, because converting an oversized or negative number
        // to an unsigned integer first would lose the very fact being tested.
        if (d < 0 || d > (double)CMP_ARRAY_MAXN || (d > 0 && (double)prod * d > (double)CMP_ARRAY_MAXN)) {
            report(ctx, QK_LVL_ERROR, QKCMP_ARRAY_TOO_BIG, nl(s), nm(s), (int64_t)CMP_ARRAY_MAXN);
            ds->failed = 1;
            return refuse(ctx);
        }
        m->dim[m->ndim++] = (uint64_t)d;
        m->dimprod = prod * (uint64_t)d;
        return 0;
    }
    case 9:
        if (m->ndim >= 6) return array_error(ctx, ds, QKCMP_INVALID_DIMS, s);
        s->sclass = 'a';
        // One bit for each dimension, from the top: a "*" in the first sets 0x80, in the second
        // 0x40. The extent itself is stored as 0, and the class 'a' marks the matrix as an
        // argument.
        m->starmask |= (uint8_t)(0x80 >> m->ndim);
        m->dim[m->ndim++] = 0;
        return 0;
    // Codes other than 0, 1 and 3 leave the storage type as it is.
    case 8: m->type = a1 == 0 ? 's' : a1 == 1 ? 'n' : a1 == 3 ? 'u' : m->type; return 0;
    case 7: {
        uint64_t n = 1;
        // A "*" extent, stored as 0, counts as 1 here so that the product is not wiped out: [*,3]
        // gives 3. The real count is known only when a caller supplies the matrix.
        for (int k = 0; k < m->ndim; ++k) n *= m->dim[k] ? m->dim[k] : 1;
        bool sym = m->type == 's' || m->type == 'x';
        if (sym) {
            if (m->ndim != 2 || m->dim[0] != m->dim[1]) {
                static const char32_t kFmt[] =
                    U"%1zThe SYMMETRIC matrix %.*hs must have two dimensions of the same size.";
                message(ctx, kFmt, nl(s), nm(s));
                return refuse(ctx);
            }
            // Symmetric storage keeps the packed form, so n becomes its element count instead of
            // the product of the extents. The square check just above is what makes one extent
            // enough to work it out.
            n = cmppacked_count(m->dim[0]);
        }
        if (n > CMP_ARRAY_MAXN) return refuse(ctx);
        m->n = n;
        for (int k = 0; k < 5; ++k) m->mult[k] = 0;
        for (int k = 0; k + 1 < m->ndim && k < 5; ++k) {
            uint64_t p = 1;
            for (int j = k + 1; j < m->ndim; ++j) p *= m->dim[j];
            m->mult[k] = p;
        }
        if (s->size <= 0) s->size = 8;
        s->type = 'n';
        s->subtype = CMP_SUB_NUM;
        s->sclass = 'a';
        int nth = ctx->nthreads > 0 ? ctx->nthreads : 1;
        // There is one matrix record for each worker thread, laid out side by side. The first is
        // the finished one and is copied over the others, except for the first further2 pointer,
        // which stays each record's own.
        for (int t = 1; t < nth; ++t) {
            void *keep = m[t].further2[0];
            m[t] = m[0];
            m[t].further2[0] = keep;
        }
        // Each thread gets separate storage so that parallel runs do not overwrite each other.
        // Type 'u', an empty matrix and one with a "*" extent get none here.
        for (int t = 0; t < nth && m->type != 'u' && n > 0 && !m->starmask; ++t) {
            auto *a = static_cast<double *>(cmpalloc(cs, cs->mainpool, (size_t)n * 8, 0, CMPMU_ARRAY));
            if (!a) return refuse(ctx, CMP_ST_NOMEM);
            const double *iv = s->info ? static_cast<const double *>(s->info->initvals) : nullptr;
            // Elements beyond the given initial values start at 0. The block is requested without
            // zero fill, so this loop has to cover all n of them.
            for (uint64_t i = 0; i < n; ++i) a[i] = iv && (int64_t)i < s->ninit ? iv[i] : 0.0;
            m[t].a = a;
        }
        return 0;
    }
    default: return 0;
    }
}

}  // namespace

extern "C" {

// Creates the declaration state on first use and keeps it with the action state, so callers get
// the same record each time. Null means that there is no action state or no memory.
CMPDECLST *cmpdeclst(CMPSTATE *cs) {
    CMPACTST *as = cmpactst(cs);
    if (!as) return nullptr;
    if (!as->declext) {
        auto *ds = static_cast<CMPDECLST *>(cmpalloc(cs, cs->mainpool, sizeof(CMPDECLST), QK_ZEROFILL, CMPMU_OTHER));
        if (!ds) return nullptr;
        // A blank means that no type is pending. Zero fill alone would leave a 0 there, which
        // setattrib would take for a type.
        ds->pend.type = ' ';
        as->declext = ds;
    }
    return static_cast<CMPDECLST *>(as->declext);
}

int64_t cmpdecl_numlen(CMPSTATE *cs) {
    // Reads the state directly instead of through cmpdeclst, so asking for a length never
    // allocates. The order is the length set by a statement, then the width in the program state,
    // then 8.
    CMPACTST *as = cs ? static_cast<CMPACTST *>(cs->actext) : nullptr;
    auto *ds = as ? static_cast<CMPDECLST *>(as->declext) : nullptr;
    if (ds && ds->defnumlen > 0) return ds->defnumlen;
    return cs && cs->defwidth > 0 ? cs->defwidth : 8;
}

// ---- ARRAY ----------------------------------------------------------------------

int cmpcus1(const int16_t *args, GCMP *ctx) {
    // One call handles one piece of an ARRAY statement, chosen by args[0]: 1 names the array, 2 to
    // 4 and 20 describe it, 0 finishes it. 10 and 11 bracket a constant list, 12 expands name[*],
    // and 5 to 9 go to matrix_part. Between calls everything lives in CMPDECLST.
    if (!ctx || !ctx->cs || !args) return 0;
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    CMPDECLST *ds = cmpdeclst(cs);
    if (!as || !ds) return refuse(ctx, CMP_ST_NOMEM);
    const int a0 = args[0];
    CMPSYM *arr = ds->curarray;
    CMPARRAY *a = arrayrec(arr);

    switch (a0) {
    case 1: {
        // Clears what a previous statement may have left, including one that stopped before its
        // end action.
        reset_array(ds, cs);
        if (as->pnamelen <= 0) return 0;
        CMPSYM *s = cmpsyms(as->pname, as->pnamelen, ctx);
        if (s && s->kind != 'l' && !is_array(s)) return array_error(ctx, ds, QKCMP_INVALID_REDEFINE, s);
        // A structure, an array of structures or a C array is no array of
        // the program's to declare again.
        if (s && cmpstr_cdata(s) != CMPSTR_NOTCDATA) {
            ds->failed = 1;
            return refuse(ctx, cmpstr_refuse(ctx, s, "an array"));
        }
        if (s && is_array(s)) {
            // From here on the statement only confirms the existing array: the later actions
            // compare with it and must not write to it.
            ds->redecl = 1;
        } else {
            s = cmpsymd(as->pname, as->pnamelen, 'a', ' ', ctx);
            CMPARRAY *rec = s ? cmparay(cs) : nullptr;
            if (!rec) {
                ds->failed = 1;
                return refuse(ctx, CMP_ST_NOMEM);
            }
            s->type = ' ';
            s->subtype = 0;
            s->value = rec;
        }
        ds->curarray = s;
        return 0;
    }
    case 2: {
        if (!arr || ds->failed) return 0;
        double d = 0;
        if (!as->curtok || xtoknum(as->curtok, &d) != 0) return 0;
        if (ds->redecl) {
            if (loading_package(ctx)) return 0;
            // Each repeated extent is matched against the one at the same place. For an array
            // declared [2,3], a repeat with [2,4] fails at the second, and a third extent fails
            // because the counter has reached ndim.
            if (!a || ds->dimcounter >= a->ndim || (double)a->dim[ds->dimcounter] != d)
                return array_error(ctx, ds, QKCMP_ARRAY_REDEF, arr);
            ds->dimcounter++;
            return 0;
        }
        if (!a) return 0;
        if (a->ndim >= 6) return array_error(ctx, ds, QKCMP_INVALID_DIMS, arr);
        // The limit is divided by d instead of multiplying the product, so nothing can overflow.
        // The d > 0 test keeps a zero extent out of the division.
        if (d < 0 || d > (double)CMP_ARRAY_MAXN ||
            (d > 0 && (double)a->dimprod > (double)CMP_ARRAY_MAXN / d)) {
            report(ctx, QK_LVL_ERROR, QKCMP_ARRAY_TOO_BIG, nl(arr), nm(arr), (int64_t)CMP_ARRAY_MAXN);
            ds->failed = 1;
            return refuse(ctx);
        }
        a->dim[a->ndim++] = (uint64_t)d;
        a->dimprod *= (uint64_t)d;
        a->n = a->dimprod;
        return 0;
    }
    case 3:
        if (!arr || ds->failed) return 0;
        // The element names that follow are character variables: new ones
        // are defined so, and a numeric one is reported by the symbol table
        // (once: the variable action's own list-type check is switched off).
        cs->reqtype = 'c';
        // Switches off the variable action's own check of the list type.
        as->listtype = ' ';
        if (ds->redecl) {
            if (arr->type != 'c') return array_error(ctx, ds, QKCMP_ARRAY_REDEF, arr);
            return 0;
        }
        arr->type = 'c';
        arr->subtype = CMP_SUB_CHAR;
        // 8 is the default character length; a number after the "$" replaces it in action 4.
        arr->size = arr->maxchars = 8;
        if (a) a->type = 'c', a->elemlen = 8;
        return 0;
    case 4: {
        if (!arr || ds->failed) return 0;
        double d = 0;
        // A length outside 1 to 32767 is ignored and the previous one stays.
        if (!as->curtok || xtoknum(as->curtok, &d) != 0 || d < 1 || d > 32767) return 0;
        if (ds->redecl) {
            if (arr->size != (int64_t)d) return array_error(ctx, ds, QKCMP_ARRAY_REDEF, arr);
            return 0;
        }
        arr->size = arr->maxchars = (int64_t)d;
        if (a) a->elemlen = (int16_t)d;
        return 0;
    }
    case 20: {
        if (!arr || ds->failed) return 0;
        const int a1 = args[1];
        // Every form of this action turns element variables off; the second argument only adds to
        // that: 1 for a symmetric array, 2 for one whose symbol carries the NODS flag.
        ds->nosyms = 1;
        if (a1 == 1) {
            // Catches a "$" that came before the option. A type that becomes character later,
            // through the initial values, is caught in array_end.
            if (arr->type == 'c') {
                static const char32_t kFmt[] = U"%1zThe character array %.*hs cannot be SYMMETRIC.";
                message(ctx, kFmt, nl(arr), nm(arr));
                ds->failed = 1;
                return refuse(ctx);
            }
            ds->symmetric = 1;
            if (a) a->declflags |= CMPARR_DECL_SYMMETRIC;
        } else if (a1 == 2) {
            arr->flag1 |= SYM_F1_NODS;
        }
        return 0;
    }
    case 0:
        // array_end reads the argument list, so it runs before the list is cleared. The clearing
        // happens after a failure too; otherwise the next statement would inherit the names and
        // values.
        array_end(ctx, ds);
        cmpargd(nullptr, 0, cs);
        cmpinitlist_clear(cs);
        reset_array(ds, cs);
        return 0;
    case 10: temp_open(ctx, ds); return 0;
    case 11: temp_close(ctx, ds); return 0;
    case 12: star_subscript(ctx); return 0;
    // Only action 8 carries a second argument, so args[1] is read for that one alone.
    case 5: case 6: case 7: case 8: case 9: return matrix_part(a0, a0 == 8 ? args[1] : 0, ctx, ds);
    default: return 0;
    }
}

// ---- attributes -------------------------------------------------------------------

void setattrib(CMPSYM *sym, GCMP *ctx, int resetformat) {
    // Applies everything pending to one symbol in a fixed order: type, length, retain, initial
    // values, keep and drop, format, label. The length rules and the format check depend on the
    // type, so the type comes first. An error sets semstatus and leaves the later steps undone;
    // those already made stay.
    if (!sym || !ctx || !ctx->cs) return;
    CMPSTATE *cs = ctx->cs;
    CMPDECLST *ds = cmpdeclst(cs);
    if (!ds) return;
    const CMPPENDATTR &p = ds->pend;
    const bool arr = is_array(sym);
    // A structure or an array of structures takes no type, length or
    // initial value (RETAIN x 5 would drop the 5).
    CMPINITLIST *init = cmpinitlist(cs);
    if (p.type != ' ' || p.length || (init && init->count > 0)) {
        const CMPSTRCDATA c = cmpstr_cdata(sym);
        if (c == CMPSTR_STRUCTVAR || c == CMPSTR_STRUCTARRAY) {
            cmpstr_refuse(ctx, sym, "a variable");
            cs->semstatus = CMP_ST_FAIL;
            return;
        }
    }
    // 1. Type.
    if (p.type != ' ') {
        // A symbol whose type is still open takes the pending one. Without a pending length its
        // size is zeroed, so that the default for the new type is filled in below.
        if (sym->type == ' ' || (!arr && cmpexpr_untyped(sym))) {
            sym->type = p.type;
            sym->subtype = p.subtype ? p.subtype : (p.type == 'c' ? CMP_SUB_CHAR : CMP_SUB_NUM);
            // Needed because the old size belongs to the type the symbol had by default, not to
            // the one it is getting now.
            if (!p.length) sym->size = 0;
        } else if (sym->type == 'n' && p.type == 'c') {
            report(ctx, QK_LVL_ERROR, QKCMP_REDEFINE_TYPE, nl(sym), nm(sym));
            cs->semstatus = CMP_ST_FAIL;
            return;
        }
    }
    // 2. Length.
    const int bpc = ctx->charwidth > 0 ? ctx->charwidth : 1;
    if (p.length) {
        // A negative size marks a character variable of dynamic length, which needs this extra
        // step when a length is given.
        if (sym->type == 'c' && sym->size < 0) cmp_dynchar2(ctx, sym, p.length);
        if (sym->subtype == CMP_SUB_VCHAR && sym->maxchars > 0 && sym->maxchars != p.length)
            report(ctx, QK_LVL_WARNING, QKCMP_VARCHAR_SIZE, nl(sym), nm(sym));
        // For VARCHAR this is corrected just below, where the length counts characters and the
        // size bytes. With a character width of 4, a length of 10 gives maxchars 10 and size 40.
        // The unlimited length keeps its size, and maxchars becomes a quarter of it.
        sym->size = p.length;
        sym->maxchars = p.length < 0 ? -p.length : p.length;
        // 3. VARCHAR: bytes from characters.
        if (sym->subtype == CMP_SUB_VCHAR) {
            if (p.length == CMP_VARCHAR_ANY) sym->maxchars = CMP_VARCHAR_ANY / bpc;
            else sym->size = p.length * bpc;
        }
    } else if (sym->size <= 0 && !arr) {
        // Arrays are left out: their default length is chosen in array_end, once the type is
        // settled.
        sym->size = sym->type == 'c' ? 8 : cmpdecl_numlen(cs);
        if (sym->type == 'c') sym->maxchars = sym->size;
    }
    // 4. Retain.
    if (p.retain) sym->flag1 |= SYM_F1_RET;
    // 5. Initial values.
    CMPINITLIST *l = cmpinitlist(cs);
    if (l && l->count > 0 && !init_values(sym, l, ctx)) return;
    // 6. Keep and drop.
    if (p.keep) sym->flag1 &= (uint8_t)~SYM_F1_DROP;
    // Comes after the keep step, so a symbol with both pending ends up dropped.
    if (p.drop) sym->flag1 |= SYM_F1_DROP;
    // 7. Format.
    auto clear_format = [&] {
        if (sym->info) {
            // Called while the format pointer is still set; the pointer is cleared only
            // afterwards.
            cmpsymf_format(sym, ctx, 0);
            sym->info->format = nullptr;
        }
    };
    // The caller's request to reset wins over a pending format, and a pending format wins over
    // fmtreset. That is how names in a FORMAT statement lose their format only when none is given
    // for them.
    if (resetformat) {
        clear_format();
    } else if (p.format) {
        // A "$" format belongs to character variables. This relies on the type step having run, so
        // that a type given in the same statement counts.
        if (p.format[0] == '$' && sym->type != 'c') {
            report(ctx, QK_LVL_ERROR, QKCMP_FORMAT_BADTYPE, nl(sym), nm(sym));
            cs->semstatus = CMP_ST_FAIL;
            return;
        }
        if (!sym->info && !(sym->info = cmpsymi(ctx))) return;
        if (cmpfmt(ctx, 'f', sym->info, p.format, nullptr) != 0) {
            report(ctx, QK_LVL_ERROR, QKCMP_FORMAT_INVALID, (int64_t)std::strlen(p.format), p.format);
            cs->semstatus = CMP_ST_FAIL;
            return;
        }
        sym->info->format = p.format;
    } else if (p.fmtreset) {
        clear_format();
    }
    // 8. Label.
    if (p.label) {
        if (!sym->info && !(sym->info = cmpsymi(ctx))) return;
        sym->info->label = p.label;
        sym->info->labellen = (int16_t)p.labellen;
    }
}

// Called once for each piece of an attribute statement. Action 0 empties the pending record, the
// others fill it, and 1 or 14 applies it to the collected names. Pending attributes outlive an
// apply, so a statement must start with 0 or it inherits those of the one before.
int cmpcus2(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    if (!ctx || !ctx->cs || !shorts || !args) return 0;
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    CMPDECLST *ds = cmpdeclst(cs);
    if (!as || !ds) return refuse(ctx, CMP_ST_NOMEM);
    // The argument count is checked before each read, so an argument that was left out counts as
    // 0.
    const int argc = shorts[1];
    const int a0 = argc >= 1 ? args[0] : 0;
    const int a1 = argc >= 2 ? args[1] : 0;
    CMPPENDATTR &p = ds->pend;
    CMPACTREC *tok = as->curtok;

    auto apply = [&](int reset) {
        int64_t n = 0;
        for (CMPARG *g = as->arghead; g; g = g->next) {
            if (!g->sym) continue;
            setattrib(g->sym, ctx, reset);
            ++n;
            // Stops at the first symbol that fails; the names after it are not touched.
            if (cs->semstatus) break;
        }
        ds->named += n;
        // A RETAIN that has named nothing by this point applies to all variables. The count runs
        // over the whole statement, so an empty last group after named ones does not trigger it.
        // Only retain value 1 counts, not the 3 set by action 18.
        if (ds->named == 0 && p.retain == 1) ds->retainall = 1;
        // Values and names are dropped together so that the next group of the statement starts
        // empty and does not receive the values of this one.
        cmpinitlist_clear(cs);
        cmpargd(nullptr, 0, cs);
        // In a FORMAT statement a format applies to the names before it only.
        if (ds->formatstmt) p.format = nullptr;
    };
    auto token_int = [&](double *d) { return tok && xtoknum(tok, d) == 0; };

    switch (a0) {
    case 0: {
        cmpargd(nullptr, 0, cs);
        cmpinitlist_clear(cs);
        p = CMPPENDATTR{};
        // Has to follow the assignment above, which replaces the whole record and with it the
        // blank that means "no type".
        p.type = ' ';
        p.fmtreset = a1 != 0;
        ds->formatstmt = a1 != 0;
        ds->named = 0;
        return 0;
    }
    case 1: apply(0); return 0;
    case 2:
    case 16: {
        // The result is not used: inside a function LABEL gives the warning, but the text is still
        // read and stored.
        if (a0 == 2) infunc_warn(ctx, "LABEL");
        if (!tok) return 0;
        char buf[300];
        // A token longer than the limit plus its two quotes is not unquoted at all, because it
        // might not fit the 300 bytes of buf. The length 257 just makes the test below report it
        // as too long.
        int len = tok->len > kLabelMax + 2 ? kLabelMax + 1 : xtokstr(tok, buf);
        if (len < 0) {
            report(ctx, QK_LVL_ERROR, QKCMP_INVALID_STRING);
            cs->semstatus = CMP_ST_SEMANTIC;
            return CMP_ST_SEMANTIC;
        }
        if (len > kLabelMax) {
            report(ctx, QK_LVL_ERROR, QKCMP_QS_TOOLONG);
            cs->semstatus = CMP_ST_SEMANTIC;
            return CMP_ST_SEMANTIC;
        }
        char *c = copy_text(cs, buf, (size_t)len);
        if (!c) {
            cmpsym_nomem(ctx);
            cs->semstatus = CMP_ST_NOMEM;
            return CMP_ST_NOMEM;
        }
        p.label = c;
        p.labellen = len;
        return 0;
    }
    case 3: p.type = 'c'; p.subtype = CMP_SUB_CHAR; return 0;
    case 19: p.type = 'c'; p.subtype = CMP_SUB_VCHAR; return 0;
    case 20: p.length = CMP_VARCHAR_ANY; return 0;
    case 4: {
        double d = 0;
        if (!token_int(&d)) return 0;
        // A bare number means a numeric length, but only while no type is pending, so a "$" or
        // VARCHAR before it stands.
        if (p.type == ' ') p.type = 'n', p.subtype = CMP_SUB_NUM;
        if (p.subtype == CMP_SUB_VCHAR) {
            const int bpc = ctx->charwidth > 0 ? ctx->charwidth : 1;
            // The limit applies to bytes, so wider characters lower the number that may be asked
            // for: at width 4 it is a quarter of CMP_VARCHAR_ANY.
            const int max = CMP_VARCHAR_ANY / bpc;
            if (d < 1 || d > max) {
                report(ctx, QK_LVL_ERROR, QKCMP_VARCHAR_RANGE, max);
                cs->semstatus = CMP_ST_FAIL;
                return CMP_ST_FAIL;
            }
        }
        p.length = (int64_t)d;
        return 0;
    }
    case 5: {
        CMPINITLIST *l = cmpinitlist(cs);
        // With a1 set the values belong to the array being declared, otherwise to the variable
        // named last.
        CMPSYM *target = a1 ? ds->curarray : (as->argtail ? as->argtail->sym : nullptr);
        if (!target) {
            // Values with nothing to receive them (a failed ARRAY name).
            cs->semstatus = CMP_ST_FAIL;
            return CMP_ST_FAIL;
        }
        if (l && l->count > 0) init_values(target, l, ctx);
        // Values given to an array are used up here. For a variable the list is left in place.
        if (a1 && l) cmpinitlist_clear(cs);
        return 0;
    }
    case 6:
        if (!infunc_warn(ctx, "RETAIN")) p.retain = 1;
        return 0;
    case 7:
        if (cmpexpr_infunc(ctx)) return 0;
        // Marks the variables that exist at this moment; one created later is not affected. System
        // variables are skipped.
        for (CMPSYM *s = cs->var_head; s; s = s->chain)
            if (!(s->flag6 & SYM_F6_SYSTEM)) s->flag1 |= SYM_F1_DROP;
        return 0;
    case 8:
        if (!infunc_warn(ctx, "KEEP")) p.keep = 1;
        return 0;
    case 9:
        if (!infunc_warn(ctx, "DROP")) p.drop = 1;
        return 0;
    case 10:
    case 12: {
        const char *t = tok && tok->text ? tok->text : "";
        char *c = copy_text(cs, t, std::strlen(t));
        if (!c) return refuse(ctx, CMP_ST_NOMEM);
        p.format = c;
        // Action 12 sets the default format as well as the pending one; both share the same copy.
        if (a0 == 12) ds->defformat = c;
        return 0;
    }
    case 11: {
        double d = 0;
        // Values outside 2 to 16 are ignored. The length affects symbols sized later, through
        // cmpdecl_numlen.
        if (token_int(&d) && d >= 2 && d <= 16) ds->defnumlen = (int64_t)d;
        return 0;
    }
    case 13: {
        CMPINITLIST *l = cmpinitlist(cs);
        if (!l || l->count <= 0) return 0;
        // Gives the same list to each collected name and stops at the first type conflict.
        for (CMPARG *g = as->arghead; g; g = g->next)
            if (g->sym && !init_values(g->sym, l, ctx)) break;
        return 0;
    }
    case 14:
        if (!p.format) {
            // No format follows the names, so theirs is removed. fmtreset is raised only for this
            // loop and then restored, so the rest of the statement keeps its own setting. Unlike
            // apply, this path does not add to ds->named.
            const uint8_t keep = p.fmtreset;
            p.fmtreset = 1;
            int64_t n = 0;
            for (CMPARG *g = as->arghead; g && !cs->semstatus; g = g->next)
                if (g->sym) setattrib(g->sym, ctx, 1), ++n;
            p.fmtreset = keep;
            cmpargd(nullptr, 0, cs);
            cmpinitlist_clear(cs);
        } else {
            apply(0);
        }
        return 0;
    case 15: p.fmtreset = 0; return 0;
    case 17: p.retain = 1; return 0;
    case 18: p.retain = 3; return 0;
    default: return 0;
    }
}

// ---- symbol lists ---------------------------------------------------------------------

void *cmpsetl(CMPFIELD *fld, int64_t n, int64_t elsize, GCMP *ctx) {
    // Grows a list field by n entries and returns the address of the first new one. The entries
    // are not cleared, so the caller must fill them. Growing may move the list, so addresses from
    // earlier calls must not be kept, and a field has to be used with the same elsize each time.
    if (!fld || !ctx || !ctx->cs || n < 0 || elsize <= 0) return nullptr;
    CMPSTATE *cs = ctx->cs;
    auto *b = reinterpret_cast<uint8_t *>(fld);
    // The two tag bytes say that the field already holds a list. Anything else in it is discarded
    // and an empty list is started.
    if (b[0] != 3 || b[1] != 15) {
        b[0] = 3;
        b[1] = 15;
        fld->v.s.len = 0;
        fld->v.s.cap = 0;
        fld->text = nullptr;
    }
    const int64_t old = fld->v.s.len;
    const int64_t count = old + n;
    if (count > INT32_MAX) {
        static const char32_t kFmt[] = U"%1zSymbol list has reached its maximum size.  More than %i symbols defined.";
        message(ctx, kFmt, (int)INT32_MAX);
        if (cs->status) *cs->status = CMP_ST_FAIL;
        return nullptr;
    }
    if (count > fld->v.s.cap || !fld->text) {
        // The first block has at least 16 entries, later ones at least double. Adding one at a
        // time gives 16, then 32 at the seventeenth; adding 30 to an empty list gives 40. Doubling
        // keeps the number of moves small for long lists.
        int64_t cap = fld->text ? std::min<int64_t>(std::max<int64_t>(2 * (int64_t)fld->v.s.cap, count + 10), INT32_MAX)
                                : std::max<int64_t>(16, count + 10);
        if (cap > INT32_MAX) cap = INT32_MAX;
        void *mem = fld->text ? cmprealloc(cs, cs->mainpool, fld->text, (size_t)(fld->v.s.cap * elsize),
                                           (size_t)(cap * elsize), 0, CMPMU_LIST)
                              : cmpalloc(cs, cs->mainpool, (size_t)(cap * elsize), 0, CMPMU_LIST);
        if (!mem) {
            report(ctx, QK_LVL_ERROR, QKCMP_PARSE_NOMEM2);
            if (cs->status) *cs->status = CMP_ST_FAIL;
            return nullptr;
        }
        fld->text = static_cast<char *>(mem);
        fld->v.s.cap = (int32_t)cap;
    }
    fld->v.s.len = (int32_t)count;
    // old is the length before the call, so this points just behind the entries that were there.
    return fld->text + old * elsize;
}

int cmpcus3(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    if (!ctx || !ctx->cs || !shorts || !args) return 0;
    CMPSTATE *cs = ctx->cs;
    CMPACTST *as = cmpactst(cs);
    CMPDECLST *ds = cmpdeclst(cs);
    if (!as || !ds) return refuse(ctx, CMP_ST_NOMEM);
    const int argc = shorts[1] > 0 ? shorts[1] : 0;
    // Trailing arguments may be left out and read as 0. given4 and given6 record whether the
    // status arguments were present, since 0 can also be a real value.
    auto arg = [&](int i) { return i < argc ? (int)args[i] : 0; };
    const bool given4 = argc > 4, given6 = argc > 6;

    if (shorts[0] == 78) {
        CMPFIELD *f = getField(ctx, arg(0));
        CMPFIELD *src = getField(ctx, arg(1));
        if (!f) return 0;
        auto *w = static_cast<int32_t *>(cmpsetl(f, 1, 8, ctx));
        if (!w) return CMP_ST_FAIL;
        // An entry is two 32-bit words: how long the source list is at this moment, and the third
        // argument. The length is a snapshot that marks where the source list stood.
        w[0] = src ? (int32_t)src->v.s.len : 0;
        w[1] = arg(2);
        return 0;
    }
    const int fieldno = arg(0), form = arg(1);
    if (form == 1 || form == 3) {
        if (fieldno >= 1 && as->argcount > 0) {
            CMPFIELD *f = getField(ctx, fieldno);
            // One slot for each argument is reserved first, then filled in list order. The entry
            // size of 8 is that of a symbol pointer.
            auto **slots = f ? static_cast<CMPSYM **>(cmpsetl(f, as->argcount, 8, ctx)) : nullptr;
            int64_t i = 0;
            if (slots)
                for (CMPARG *g = as->arghead; g; g = g->next) slots[i++] = g->sym;
        }
        const int digits = arg(2);
        for (CMPARG *g = as->arghead; g && !cs->semstatus; g = g->next) {
            CMPSYM *s = g->sym;
            if (!s) continue;
            // Only form 1 insists on plain variables; form 3 lets structures and arrays through.
            const CMPSTRCDATA c = form == 1 ? cmpstr_cdata(s) : CMPSTR_NOTCDATA;
            if (c == CMPSTR_STRUCTVAR || c == CMPSTR_STRUCTARRAY) {
                // Field 1 gathers the declarators of EXTERNC and POINTER.
                cmpstr_refuse(ctx, s, fieldno == 1 ? "a C variable" : "a variable");
                cs->semstatus = CMP_ST_FAIL;
                break;
            }
            if (form == 1 && is_array(s)) {
                report(ctx, QK_LVL_ERROR, QKCMP_LIST_NOARRS, nl(s), nm(s));
                cs->semstatus = CMP_ST_FAIL;
                break;
            }
            if (s->type == ' ') {
                s->type = cs->deftype ? cs->deftype : 'n';
                s->subtype = s->type == 'c' ? CMP_SUB_CHAR : CMP_SUB_NUM;
            }
            if (s->size <= 0 && !is_array(s)) {
                // A length pending from an attribute action comes before the default for the type.
                s->size = ds->pend.length ? ds->pend.length : s->type == 'c' ? 8 : cmpdecl_numlen(cs);
                if (s->type == 'c') s->maxchars = s->size;
            }
            bool skip = false;
            if (given4) {
                const int v = arg(4), mode = arg(5);
                // Mode 1 always sets the status, mode 0 only when none is set yet, and mode 2
                // allows an unset or equal one and warns about a conflict. For example, a symbol
                // with status 3 that is given 5 becomes 5 under mode 1, stays 3 under mode 0, and
                // is warned about and skipped under mode 2.
                if (mode == 1 || (s->status == 0) || (mode == 2 && s->status == v)) {
                    if (s->status != v) ds->changes++;
                    if (mode != 0 || s->status == 0) s->status = (uint8_t)v;
                } else if (mode == 2) {
                    char stname[16] = {0};
                    int k = 0;
                    if (cs->curstmt)
                        for (; k < 8 && cs->curstmt->name[k] != ' '; ++k) stname[k] = cs->curstmt->name[k];
                    report(ctx, QK_LVL_WARNING, QKCMP_SYM_BADDECLARE, nl(s), nm(s), (int64_t)k, stname);
                    skip = true;
                }
            }
            if (!skip && given6) {
                const int v = arg(6), mode = arg(7);
                // The second status follows the same modes as the first, but a conflict here is an
                // error message, not a warning. The first status may have been set by then, and it
                // stays set.
                if (mode == 1 || s->status2 == 0 || (mode == 2 && s->status2 == v)) {
                    if (s->status2 != v) ds->changes++;
                    s->status2 = (uint16_t)v;
                } else if (mode == 2) {
                    char stname[16] = {0};
                    int k = 0;
                    if (cs->curstmt)
                        for (; k < 8 && cs->curstmt->name[k] != ' '; ++k) stname[k] = cs->curstmt->name[k];
                    report(ctx, QK_LVL_ERROR, QKCMP_SYM_BADDECLARE, nl(s), nm(s), (int64_t)k, stname);
                    skip = true;
                }
            }
            if (skip) continue;
            // One decimal number carries five independent switches, one for each digit. For the
            // first three, 0 leaves the flag alone, 1 sets it and 2 or more clears it: 21 sets
            // PROC and clears the 0x02 bit of flag5.
            const int units = digits % 10, tens = digits / 10 % 10, hundreds = digits / 100 % 10;
            const int thousands = digits / 1000 % 10, tenthousands = digits / 10000 % 10;
            if (units == 1) s->flag1 |= SYM_F1_PROC;
            else if (units >= 2) s->flag1 &= (uint8_t)~SYM_F1_PROC;
            if (tens == 1) s->flag5 |= 0x02;
            else if (tens >= 2) s->flag5 &= (uint8_t)~0x02;
            if (hundreds == 1) s->flag1 |= SYM_F1_NODS;
            else if (hundreds >= 2) s->flag1 &= (uint8_t)~SYM_F1_NODS;
            if (thousands >= 1 && thousands <= 8 && s->info && s->info->est) {
                CMPSYME *e = s->info->est;
                const double miss = cmp_missing();
                // Resets the estimate and its statistics to missing. From 2 upwards the estimate
                // then starts from the first initial value of a numeric symbol. This has to come
                // before the next digit, which may throw the initial values away.
                e->value = e->std = e->t = e->prob = miss;
                if (thousands >= 2 && s->info->initvals && s->type == 'n' && s->ninit > 0)
                    e->value = *static_cast<const double *>(s->info->initvals);
                ds->changes++;
            }
            // 1 discards the initial values, 2 discards them and clears RETAIN, and 3 or more
            // clears RETAIN but keeps the values.
            if (tenthousands == 1 || tenthousands == 2) {
                s->ninit = 0;
                if (s->info) s->info->initvals = nullptr, s->info->initlen = 0;
                if (tenthousands == 2) s->flag1 &= (uint8_t)~SYM_F1_RET;
                ds->changes++;
            } else if (tenthousands >= 3) {
                s->flag1 &= (uint8_t)~SYM_F1_RET;
            }
            const int cls = arg(3);
            if (cls == 1) s->sclass = 'n';
            else if (cls >= 2) s->sclass = 'l';
        }
    } else if (form == 2) {
        CMPFIELD *f = getField(ctx, fieldno);
        // Form 2 takes a single symbol, the one named last, and stores its address in the field
        // itself instead of in a list.
        CMPSYM *s = as->argtail ? as->argtail->sym : nullptr;
        if (f && s) {
            if (s->type != 'n') {
                char stname[16] = {0};
                if (cs->curstmt)
                    for (int k = 0; k < 8 && cs->curstmt->name[k] != ' '; ++k) stname[k] = cs->curstmt->name[k];
                report(ctx, QK_LVL_ERROR, QKCMP_STMT_BADARGS, stname);
                cs->semstatus = CMP_ST_FAIL;
            }
            // Copied as bytes because the field's value is a union-like slot shared with other
            // content, not a declared symbol pointer.
            std::memcpy(&f->v, &s, sizeof s);
        }
    }
    // The list is emptied for every form, after errors too, so the next statement starts without
    // these names.
    cmpargd(nullptr, 0, cs);
    return 0;
}

}  // extern "C"
