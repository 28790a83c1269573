// cmppdvclaim.cpp - the bound on the data vector of a loaded program
// (contract in cmpsymsize.h).
//
// Each stored symbol is checked on its own as it is read (sizes, the
// 2^31-element rule of arrays and matrices); a damaged entry can still hold
// many of them whose sum no machine has.  Such a program would be laid out
// and its blocks allocated: refused by the allocator at best, zero-filled
// page by page into an out-of-memory end at worst.  The bound is the memory
// the process can have at all, so that every program that could run still
// loads, on a large machine as on a small one.
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "base/client/qkclient.h"
#include "base/cmpnode.h"
#include "base/cmpstate.h"
#include "base/cmpsym.h"
#include "codegen/cmppdv.h"
#include "store/cmpsymsize.h"

namespace {

using u128 = unsigned __int128;

// Bytes of one symbol's storage on one thread, its earlier values included.
u128 claim(const CMPSYM *s) {
    const u128 size = s->size > 0 ? static_cast<u128>(s->size) : 8;
    u128 bytes;
    if (s->kind == 'm' || s->kind == 'a') {
        // An array without element variables becomes a matrix of as many
        // elements when the parse ends; one with them has them counted as
        // variables of their own.
        u128 n = 0;
        if (s->kind == 'm') {
            const auto *m = static_cast<const CMPMAT *>(s->value);
            n = m ? m->n : 0;
        } else if (const auto *a = static_cast<const CMPARRAY *>(s->value); a && !a->symlist) {
            n = a->n;
        }
        if (s->type != 'c') bytes = n * 8;
        else if (s->subtype == 64) bytes = (size + 57 + 7) / 8 * 8 * n;
        else bytes = n * CMP_XSTR_SIZE;
    } else if (s->type == 'c') {
        bytes = s->subtype == 128 ? CMP_XSTR_SIZE : (size + 57 + 7) / 8 * 8;
    } else {
        bytes = 8;
    }
    const bool lagged = (s->sclass == 'l' || s->sclass == ' ' || s->sclass == 0) && s->maxlag > 0;
    return lagged ? bytes * (static_cast<u128>(s->maxlag) + 1) : bytes;
}

// The memory this process can have at all.
uint64_t room() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    uint64_t r = pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : UINT64_MAX;
    struct rlimit lim {};
    if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < r) r = lim.rlim_cur;
    return r;
}

}  // namespace

bool cmppdv_claimRefused(GCMP *ctx, const char *what) {
    if (!ctx || !ctx->cs) return false;
    u128 total = 0;
    for (const CMPSYM *s = ctx->cs->var_head; s; s = s->chain) total += claim(s);
    for (const CMPSYM *s = ctx->cs->arr_head; s; s = s->chain) total += claim(s);
    const u128 threads = ctx->nthreads > 0 ? static_cast<u128>(ctx->nthreads) : 1;
    total *= threads;
    const uint64_t have = room();
    if (total <= have) return false;
    auto text = [](u128 v) {
        std::string t;
        do t.insert(t.begin(), static_cast<char>('0' + static_cast<int>(v % 10))); while ((v /= 10) != 0);
        return t;
    };
    const std::string line = "The data vector of " + std::string(what && *what ? what : "the stored program") +
                             " would take " + text(total) + " bytes on " + text(threads) +
                             (threads == 1 ? " thread" : " threads") + ", more than the " + text(have) +
                             " bytes of memory this process can have: the program is not loaded.";
    if (ctx->errjnl) {
        static const QKChar kFmt[] = U"%1z%hs";
        qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, line.c_str());
    }
    if (ctx->cs->status) *ctx->cs->status = CMP_ST_FAIL;
    return true;
}
