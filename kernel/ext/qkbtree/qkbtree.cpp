// The ordered-tree extension "qkbtree": indexes ordered by the caller's
// comparison, over the ordered map of "qkeaa", with "qkeai" cursors.
#include "qkbtree.h"

#include <new>

#include "kernel/ext/extheader.h"
#include "kernel/ext/qkeaa/qkeaarecords.h"

namespace {

QKStatus createIndex(void *, QKBtreeCompare compare, void *context, QKEaaArray **out) {
    if (!out) return QK_E_INVALIDARG;
    *out = nullptr;
    if (!compare) return QK_E_INVALIDARG;
    *out = qkeaa::newArrayRecord(qkeaa::KeyOrder(compare, context));
    return *out ? QK_OK : QK_E_NOMEM;
}

QKStatus openCursor(void *, QKEaaArray *index, QKEaiIter **out) {
    if (!out) return QK_E_INVALIDARG;
    *out = nullptr;
    if (!index || !index->priv) return QK_E_INVALIDARG;
    *out = qkeaa::newIteratorRecord(index);
    return *out ? QK_OK : QK_E_NOMEM;
}

}  // namespace

extern "C" void *qkbtreeCreateExtension(QKHandle *, QKJournal *) {
    auto *f = new (std::nothrow) QKBtreeInterface{};
    if (!f) return nullptr;
    qkext::fillHeader(f->hdr, f);
    f->createIndex = createIndex;
    f->openCursor = openCursor;
    return f;
}
