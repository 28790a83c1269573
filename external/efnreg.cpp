// Registration of external C functions: each function declaration read from
// a prototype package becomes a function entry that programs call by name,
// with one parameter symbol and one C type descriptor per parameter (contract
// in efnmodel.h).  qkcmp_protoxml (QKCMP word 15) reads a package and
// registers it.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "base/qkcmp.h"
#include "external/efnmodel.h"
#include "runtime/cmpfunc.h"

namespace {

// Character parameters and results are declared with this fixed length; the prototype's own
// dimensions stay in the descriptor.
constexpr int64_t kCharParamLen = 64;

CMPSTATE *mainstate(GCMP *ctx) { return ctx->outer ? ctx->outer : ctx->cs; }

// The field has eight bytes and no terminator, so the length is given. "MATHL" with three blanks
// gives "MATHL"; a blank field, as a demo header has, gives an empty string.
std::string regname(const EFNHDR *h) {
    std::string r = h ? std::string(h->regname, 8) : std::string();
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

// One external entry anywhere on the chain is enough, not just the first.
bool external(const CMPFUNC *f) {
    for (; f; f = f->chain)
        if (f->flags2 & CMPFN_F2_EXTERNC) return true;
    return false;
}

void duplicate(GCMP *ctx, const std::string &name, const std::string &have, const std::string &mine) {
    if (!ctx->errjnl) return;
    static const char32_t kFmt[] =
        U"%2zExternal function '%.*hS' is already defined in the package of external functions %.*hS. External "
        U"function names must be unique across all external function packages. '%.*hS' in package %.*hS will be "
        U"ignored.";
    qklMessageToJnl(ctx->errjnl, QK_LVL_WARNING, reinterpret_cast<const QKChar *>(kFmt),
                    std::char_traits<char32_t>::length(kFmt), static_cast<int64_t>(name.size()), name.data(),
                    static_cast<int64_t>(have.size()), have.data(), static_cast<int64_t>(name.size()), name.data(),
                    static_cast<int64_t>(mine.size()), mine.data());
}

bool character(const CMPSTRMEMD &d) { return d.code == EFN_CHAR || d.code == EFN_STRING; }

// A void result still counts as a value when it is a pointer or an array: void gives false, void *
// gives true.
bool returnsvalue(const CMPSTRMEMD &d) {
    return d.code != EFN_VOID || (d.flags[0] & (EFN_M0_PTR | EFN_M0_PTR2 | EFN_M0_ARRAY));
}

// The parameter symbols and descriptors of a function entry.
int params(GCMP *ctx, CMPFUNC *f, EFNDECL *d) {
    CMPSTATE *cs = mainstate(ctx);
    // Counts the arguments that were read, not those declared, so a declared argument that never
    // arrived gets no symbol.
    const int n = d->filled;
    if (n == 0) return 0;
    cmplsta(&f->params, n, ctx);
    if (cs->status && *cs->status) return 1;
    auto *descs = static_cast<CMPSTRMEMD *>(
        cmpalloc(cs, cs->mainpool, sizeof(CMPSTRMEMD) * static_cast<size_t>(n), QK_ZEROFILL, CMPMU_OTHER));
    if (!descs) return 1;
    f->argdescs = descs;
    int i = 0;
    // The next links go on through entries never filled, so i < n ends the walk. descs[i] and the
    // i-th symbol of the list belong to the same argument.
    for (EFNARG *a = d->args; a && i < n; a = a->next, i++) {
        descs[i] = a->type;
        CMPSYM *s = cmpsym(cs);
        if (!s) return 3;
        std::string_view nm(a->name.text ? a->name.text : "", static_cast<size_t>(a->name.len));
        auto *text = static_cast<char *>(cmpalloc(cs, cs->mainpool, nm.size() + 1, QK_ZEROFILL, CMPMU_NAME));
        if (!text) return 1;
        std::memcpy(text, nm.data(), nm.size());
        s->name = text;
        // namelen has 16 bits; a longer name is cut to 65535 here and does not wrap around.
        s->namelen = static_cast<uint16_t>(nm.size() > 0xFFFF ? 0xFFFF : nm.size());
        s->sclass = ' ';
        s->dep = CMP_NODEP;
        if (character(a->type)) {
            s->kind = (a->type.flags[0] & EFN_M0_CONST) ? 'l' : 'v';
            s->type = 'c';
            s->subtype = 64;
            s->size = kCharParamLen;
        } else {
            // Arrays and matrices get their own kind. Everything that is not character, pointers
            // included, is an 8-byte numeric.
            s->kind = (a->type.flags[0] & (EFN_M0_ARRAY | EFN_M0_MATRIX)) ? 'm' : 'v';
            s->type = 'n';
            s->subtype = 1;
            s->size = 8;
        }
        // A const parameter is not marked as output even if the prototype flags it so.
        if ((a->type.flags[1] & EFN_M1_OUTPUT) && !(a->type.flags[0] & EFN_M0_CONST)) s->flag3 |= SYM_F3_OUTARGS;
        cmplst(&f->params, s, ctx);
    }
    return cs->status && *cs->status ? 1 : 0;
}

}  // namespace

extern "C" {

// Makes function entries from the declarations in the state. With all at 0 it passes over those
// handled before, so it can run after each package that is read.
int cmplib_registerCFuncs(EFNSTATE *st, GCMP *ctx, int all) {
    if (!st || !ctx || !ctx->cs) return 1;
    CMPSTATE *cs = mainstate(ctx);
    // Oldest first would let a later package win; newest-first order of
    // the list with "first read wins" means walking from the oldest.
    std::vector<EFNDECL *> order;
    for (EFNDECL *d = st->funcs; d; d = d->next) order.push_back(d);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        EFNDECL *d = *it;
        if (d->registered && !all) continue;
        // Marked before the checks below, so a refused duplicate is not reported again when the
        // next package is registered.
        d->registered = 1;
        const std::string name(d->name.text ? d->name.text : "", static_cast<size_t>(d->name.len));
        if (name.empty()) continue;
        const std::string reg = regname(d->hdr);
        CMPFUNC *old = cmpfun_find(name.c_str(), static_cast<int64_t>(name.size()), ctx);
        // Only a clash with another external function is refused here; an entry of another sort
        // goes on to cmpfun_defineFunction.
        if (old && external(old)) {
            std::string have;
            for (CMPFUNC *g = old; g; g = g->chain)
                if (g->flags2 & CMPFN_F2_EXTERNC) {
                    have.assign(g->pkgname ? g->pkgname : "", static_cast<size_t>(g->pkgnamelen));
                    break;
                }
            duplicate(ctx, name, have, reg);
            // The declaration stays on the list, but its empty name makes a later pass skip it.
            d->name.len = 0;
            continue;
        }
        const bool value = returnsvalue(d->rtype);
        CMPFUNC *f = cmpfun_defineFunction(name.c_str(), value ? 1 : 0, ctx, reg.empty() ? nullptr : reg.c_str(),
                                           nullptr);
        if (!f) return 1;
        // The entry gets its own copy of the result type, also for a function that returns
        // nothing.
        auto *rd = static_cast<CMPSTRMEMD *>(cmpalloc(cs, cs->mainpool, sizeof(CMPSTRMEMD), QK_ZEROFILL, CMPMU_OTHER));
        if (!rd) return 1;
        *rd = d->rtype;
        f->resultdesc = rd;
        if (value) {
            if (!f->result) {
                f->result = cmpsym(cs);
                if (!f->result) return 3;
                f->result->kind = 'v';
                f->result->dep = CMP_NODEP;
            }
            CMPSYM *r = f->result;
            if (character(d->rtype)) {
                r->type = 'c';
                r->subtype = 64;
                r->size = kCharParamLen;
            } else {
                // A returned pointer lands here too. The symbol's size is 8, while rlen below is 1
                // for a numeric result.
                r->type = 'n';
                r->subtype = 1;
                r->size = 8;
            }
            f->rtype = r->type;
            f->rlen = static_cast<int16_t>(r->type == 'c' ? kCharParamLen : 1);
        } else {
            f->flags1 |= CMPFN_F1_NORETURN;
            f->result = nullptr;
            f->rtype = 'n';
            f->rlen = 1;
        }
        if (int rc = params(ctx, f, d)) return rc;
        if (d->label.len > 0) {
            f->label.text = d->label.text;
            f->label.len = d->label.len;
            f->label.maxlen = d->label.cap;
        }
        // The entry and the declaration point to each other, so the declaration must live as long
        // as the entry. The flag that external() looks for is set last, after params succeeded.
        f->user = d;
        d->func = f;
        f->flags1 |= CMPFN_F1_DEFINED;
        f->flags2 |= CMPFN_F2_EXTERNC;
    }
    return 0;
}

// Keeps a package's record stream once (an export writes it back).
namespace {

// The list's new last record for a stream not kept before, or null.
EFNRAW *newraw(EFNSTATE *st, const unsigned char *data, int64_t size) {
    if (!st || !st->pool || !data || size <= 0) return nullptr;
    // last is the address of a link, so the same store appends to an empty list or after the last
    // record. Equal size and equal bytes mean the stream is kept already.
    auto **last = reinterpret_cast<EFNRAW **>(&st->libs);
    for (; *last; last = &(*last)->next)
        if ((*last)->size == size && std::memcmp((*last)->data, data, static_cast<size_t>(size)) == 0) return nullptr;
    auto *raw = static_cast<EFNRAW *>(st->pool->alloc(st->pool, sizeof(EFNRAW), QK_ZEROFILL));
    if (raw) *last = raw;
    return raw;
}

}  // namespace

// Keeps a copy, so the caller may release data afterwards. The size is set only once the copy
// exists.
void efn_keepstream(EFNSTATE *st, const unsigned char *data, int64_t size) {
    EFNRAW *raw = newraw(st, data, size);
    auto *copy = raw ? static_cast<unsigned char *>(st->pool->alloc(st->pool, static_cast<size_t>(size), 0)) : nullptr;
    if (!copy) return;  // an empty record (size 0) is skipped by its readers
    std::memcpy(copy, data, static_cast<size_t>(size));
    raw->size = size;
    raw->data = copy;
}

// Keeps the pointer and not a copy: after a return of 1 the bytes must stay in place as long as
// the state uses them. 0 means they were not taken.
int efn_keepstreamplaced(EFNSTATE *st, const unsigned char *data, int64_t size) {
    EFNRAW *raw = newraw(st, data, size);
    if (!raw) return 0;
    raw->size = size;
    raw->data = const_cast<unsigned char *>(data);
    return 1;
}

// QKCMP word 15: reads one prototype package and registers its functions.
int qkcmp_protoxml(QKCMP *obj, const QKChar *name, int64_t len, EFNSTREAM *stream) {
    if (!obj || !obj->gcmp || !stream) return 1;
    GCMP *ctx = obj->gcmp;
    EFNSTATE *st = efn_state(ctx, obj->pool);
    if (!st) return 1;
    // efnXmlItem moves the position, so the start is noted to keep exactly the bytes read. For a
    // package known already the position stays, the size is 0 and nothing is kept.
    const int64_t start = stream->pos;
    // A package that was refused leaves here, before anything is registered or its stream kept.
    if (int rc = efnXmlItem(ctx, st, name, len, stream)) return rc;
    cmplib_registerCFuncs(st, ctx, 0);
    cmplib_registerStructs(st, ctx, 0);
    if (st->funcs) cmplib_declareSymbolNull(ctx);
    efn_keepstream(st, stream->data + start, stream->pos - start);
    return 0;
}

}  // extern "C"
