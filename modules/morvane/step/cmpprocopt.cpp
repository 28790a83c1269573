// The procedure options callback (slot 107): the procedure statement's
// option flags and value slots, as its grammar actions left them in the
// parse record's field table, become the step's procedure options record.
#include <cstring>
#include <string>

#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "front/cmpparse.h"
#include "runtime/cmpfunc.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/step/cmpstepds.h"
#include "modules/morvane/mcnhost.h"
#include "qkhostvec.h"

extern "C" int cmpgopt(const char *name, GCMP *ctx);
extern "C" void qkcmp_purge_program(GCMP *ctx, int reset);

namespace {

constexpr uint32_t kHostFlags = 0x2004;

struct Flags {
    uint8_t bytes[8];
    bool on(int k) const { return k >= 0 && k < 64 && (bytes[k / 8] & (0x80u >> (k % 8))); }
};

// A value slot's text as a text record in the compile state's pool (size 0
// when the slot is empty); 1016 into the status word when no copy can be made.
CMPTEXTREC slotText(GCMP *ctx, int slot, bool plusone) {
    int32_t len = 0;
    char *text = getFieldEffectPtr(ctx, slot, &len);
    CMPTEXTREC r{};
    if (!text || len <= 0) return r;
    auto *copy = static_cast<char *>(cmpalloc(ctx->cs, ctx->cs->mainpool, static_cast<size_t>(len) + 1, 0, CMPMU_OTHER));
    if (!copy) {
        if (ctx->cs->status) *ctx->cs->status = 1016;
        return r;
    }
    std::memcpy(copy, text, static_cast<size_t>(len));
    copy[len] = 0;
    r.size = len + (plusone ? 1 : 0);
    r.len = len;
    r.text = copy;
    return r;
}

// OUTFILE= names a quoted path or a file reference, which the kernel tells
// apart: a value that was a quoted string keeps its quotes.
CMPTEXTREC fileText(GCMP *ctx, int slot) {
    CMPFIELD *f = getField(ctx, slot);
    if (!f || f->kind != CMPFIELD_QUOTED) return slotText(ctx, slot, false);
    int32_t len = 0;
    const char *text = getFieldEffectPtr(ctx, slot, &len);
    CMPTEXTREC r{};
    if (!text || len <= 0) return r;
    std::string quoted = "'";
    for (int32_t i = 0; i < len; ++i) {
        quoted += text[i];
        if (text[i] == '\'') quoted += '\'';
    }
    quoted += '\'';
    auto *copy = static_cast<char *>(cmpalloc(ctx->cs, ctx->cs->mainpool, quoted.size() + 1, 0, CMPMU_OTHER));
    if (!copy) {
        if (ctx->cs->status) *ctx->cs->status = 1016;
        return r;
    }
    std::memcpy(copy, quoted.c_str(), quoted.size() + 1);
    r.size = r.len = static_cast<int64_t>(quoted.size());
    r.text = copy;
    return r;
}

}  // namespace

extern "C" {

void cmpproc_options(int, const int16_t *, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !ctx->cs) return;
    // The body of a stored function read from a library is parsed with the
    // step's grammar too: its statements are no procedure statement.
    if (CMPFUNCTAB *tab = cmpfun_table(ctx); tab && tab->loading) return;
    CMPPARSEREC *pr = cmpparserec(ctx->cs);
    if (pr && pr->actstatus) return;
    CMPFIELD *f0 = getField(ctx, 0);
    if (!f0) return;
    if (!st->procopts) {
        auto *pool = static_cast<QKHostPool *>(st->steppool);
        st->procopts = pool ? static_cast<CMPPROCOPTS *>(pool->alloc(pool, sizeof(CMPPROCOPTS), kHostFlags)) : nullptr;
        if (!st->procopts) {
            mcn_msg(167, 23, nullptr, 0);
            return;
        }
        std::memset(st->procopts, 0, sizeof(CMPPROCOPTS));
        st->ownprocopts = 1;
    }
    CMPPROCOPTS &o = *st->procopts;
    Flags fl{};
    std::memcpy(fl.bytes, f0->v.c8, sizeof fl.bytes);

    o.debug = static_cast<uint8_t>(cmpgopt("DEBUG", ctx));
    if (o.debug) o.details = 1;
    // Within a pair the 'on' bit is tested first and wins.
    auto pair = [&](uint8_t &field, int on, int off) {
        if (fl.on(on)) field = 1;
        else if (fl.on(off)) field = 0;
    };
    pair(o.listsource, 12, 13);
    pair(o.listprog, 14, 15);
    if (fl.on(1)) o.listsource = o.listprog = 1;  // LIST
    else if (fl.on(2)) o.listsource = o.listprog = 0;  // NOLIST
    pair(o.listdep, 8, 9);
    pair(o.list4, 10, 11);
    pair(o.listcode, 5, 6);
    pair(o.listfuncs, 39, 40);
    pair(o.xref, 3, 4);
    pair(o.details, 16, 17);
    if (fl.on(32)) o.encoding = 'e';
    else if (fl.on(33)) o.encoding = 'p';
    pair(o.imputeddeps, 41, 42);
    if (fl.on(43)) o.noexecute = 0;  // EXECUTE wins over NOEXECUTE
    else if (fl.on(44)) o.noexecute = 1;
    if (fl.on(30)) o.listsource = o.listprog = o.listdep = o.list4 = o.listcode = o.xref = o.details = 1;
    else if (fl.on(31)) o.listsource = o.listprog = o.listdep = o.list4 = o.listcode = o.xref = o.details = 0;

    o.data = slotText(ctx, 1, false);
    // The statements after this one read DATA='s variables with their types.
    cmpstep_datacolumns(o.data.len > 0 ? &o.data : nullptr, ctx);
    o.out = slotText(ctx, 2, false);
    o.outlib = slotText(ctx, 16, true);
    o.outdeps = slotText(ctx, 17, false);
    o.outfile = fileText(ctx, 18);
    o.outitemstore = slotText(ctx, 19, false);
    o.kavoutlib = slotText(ctx, 20, false);
    o.outtime = slotText(ctx, 21, false);
    if (fl.on(7)) qkcmp_purge_program(ctx, 0);  // PURGE
}

}  // extern "C"
