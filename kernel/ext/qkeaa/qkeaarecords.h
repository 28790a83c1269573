// The C records of the ordered associative arrays and their iterators
// ("qkeaa", "qkeai", "qkbtree"), made over qkeaa::OrderedMap and
// qkeaa::Cursor.
#pragma once

#include "kernel/ext/qkeaa/qkeaamap.h"
#include "qkeai.h"

namespace qkeaa {

// A new array record over a map ordered by `order`; null without memory.
QKEaaArray *newArrayRecord(KeyOrder order);
// A new iterator record over an array record; null without memory.
QKEaiIter *newIteratorRecord(QKEaaArray *array);

}  // namespace qkeaa
