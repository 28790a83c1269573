// The dataflow records of the symbols (a symbol's lag member and the lag
// record behind it).  They come from the compile state's "ZUR Main" in
// blocks of 64 that the state's dataflow area owns; each record block also
// names the symbol each record went to.  A new analysis of the same state
// first takes the records of the previous one off their symbols and gives
// the blocks back, so rerunning the analysis does not grow the pool.
#include "base/cmpmem.h"
#include "dataflow/cmpdfla.h"

namespace {

constexpr int kPerBlock = 64;

struct RecBlock {
    RecBlock *next;
    CMPSYM *owner[kPerBlock];
    CMPLAGREC recs[kPerBlock];
};
struct InfoBlock {
    InfoBlock *next;
    CMPLAGINFO infos[kPerBlock];
};

}  // namespace

// The area's record store: the blocks handed out so far, newest first, and
// how many records of the newest are in use.
struct CMPLAGSTORE {
    RecBlock *recs;
    int nrecs;
    InfoBlock *infos;
    int ninfos;
};

namespace {

CMPLAGSTORE *store(CMPSTATE *cs) {
    CMPDERAREA *a = cmpdfla_area(cs);
    if (!a) return nullptr;
    if (!a->lagstore)
        a->lagstore = static_cast<CMPLAGSTORE *>(
            cmpalloc(cs, cs->mainpool, sizeof(CMPLAGSTORE), QK_ZEROFILL, CMPMU_DFLA));
    return a->lagstore;
}

}  // namespace

extern "C" {

CMPLAGREC *cmpdfla_lagrec(CMPSTATE *cs, CMPSYM *s) {
    if (!s) return nullptr;
    if (s->lag) return s->lag;
    CMPLAGSTORE *st = store(cs);
    if (!st) return nullptr;
    if (!st->recs || st->nrecs == kPerBlock) {
        auto *b = static_cast<RecBlock *>(cmpalloc(cs, cs->mainpool, sizeof(RecBlock), QK_ZEROFILL, CMPMU_DFLA));
        if (!b) return nullptr;
        b->next = st->recs;
        st->recs = b;
        st->nrecs = 0;
    }
    const int i = st->nrecs++;
    st->recs->owner[i] = s;
    s->lag = &st->recs->recs[i];
    return s->lag;
}

CMPLAGINFO *cmpdfla_laginfo(CMPSTATE *cs, CMPLAGREC *rec) {
    if (!rec) return nullptr;
    if (rec->info) return rec->info;
    CMPLAGSTORE *st = store(cs);
    if (!st) return nullptr;
    if (!st->infos || st->ninfos == kPerBlock) {
        auto *b = static_cast<InfoBlock *>(cmpalloc(cs, cs->mainpool, sizeof(InfoBlock), QK_ZEROFILL, CMPMU_DFLA));
        if (!b) return nullptr;
        b->next = st->infos;
        st->infos = b;
        st->ninfos = 0;
    }
    rec->info = &st->infos->infos[st->ninfos++];
    return rec->info;
}

void cmpdfla_lagfree(CMPSTATE *cs) {
    auto *a = cs ? static_cast<CMPDERAREA *>(cs->derext) : nullptr;
    CMPLAGSTORE *st = a ? a->lagstore : nullptr;
    if (!st) return;
    // A symbol freed since keeps its record on the free list, where a new
    // symbol made from it starts without one: only a record still hanging
    // off its symbol is taken off.
    for (RecBlock *b = st->recs; b;) {
        RecBlock *next = b->next;
        const int used = b == st->recs ? st->nrecs : kPerBlock;
        for (int i = 0; i < used; i++)
            if (b->owner[i] && b->owner[i]->lag == &b->recs[i]) b->owner[i]->lag = nullptr;
        cmprelease(cs->mainpool, b, sizeof(RecBlock), CMPMU_DFLA);
        b = next;
    }
    for (InfoBlock *b = st->infos; b;) {
        InfoBlock *next = b->next;
        cmprelease(cs->mainpool, b, sizeof(InfoBlock), CMPMU_DFLA);
        b = next;
    }
    *st = CMPLAGSTORE{};
}

}  // extern "C"
