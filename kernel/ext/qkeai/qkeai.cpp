// The iterator extension "qkeai": cursors over the ordered associative
// arrays of "qkeaa" and the indexes of "qkbtree".
#include "qkeai.h"

#include <new>

#include "kernel/ext/extheader.h"
#include "kernel/ext/qkeaa/qkeaarecords.h"

namespace {

QKStatus create(void *, QKEaaArray *array, QKEaiIter **out) {
    if (!out) return QK_E_INVALIDARG;
    *out = nullptr;
    if (!array || !array->priv) return QK_E_INVALIDARG;
    *out = qkeaa::newIteratorRecord(array);
    return *out ? QK_OK : QK_E_NOMEM;
}

}  // namespace

extern "C" void *qkeaiCreateExtension(QKHandle *, QKJournal *) {
    auto *f = new (std::nothrow) QKEaiInterface{};
    if (!f) return nullptr;
    qkext::fillHeader(f->hdr, f);
    f->create = create;
    return f;
}
