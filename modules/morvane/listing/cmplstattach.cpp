// Slot 151: a growable list made to describe the items another record
// holds, without copying them.  The source record keeps, after its leading
// word, the count, the capacity and the item array of a list; the list
// takes those three and the compile state's main pool, so that growing it
// later allocates where the compiler's lists live.
#include "base/cmpnode.h"
#include "base/cmpstate.h"

namespace {

// The list part of a source record: what follows its leading word.
struct SourceItems {
    void *lead;
    int64_t count;
    int64_t capacity;
    void **items;
};

}  // namespace

extern "C" void cmplst_attach(CMPLIST *list, const void *source, GCMP *ctx) {
    if (!list || !source || !ctx || !ctx->cs) return;
    const auto *src = static_cast<const SourceItems *>(source);
    list->count = src->count;
    list->capacity = src->capacity;
    list->items = src->items;
    list->pool = ctx->cs->mainpool;
}
