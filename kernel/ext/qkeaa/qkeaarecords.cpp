// The C records of the ordered associative arrays and their iterators.
#include "kernel/ext/qkeaa/qkeaarecords.h"

#include <new>

namespace qkeaa {
namespace {

// Wraps OrderedMap and Cursor in C records whose function pointers are the static functions here.
// A record's priv owns the C++ object, and release deletes both. Calls check their arguments, turn
// pointer and length into a string_view, run the map or cursor and translate the result into a
// status, catching std::bad_alloc so that it does not cross the C interface. The array's count
// field is a copy of the map's size, so each function that changes the map has to refresh it.
OrderedMap *mapOf(QKEaaArray *a) { return a ? static_cast<OrderedMap *>(a->priv) : nullptr; }

// A null pointer or a length of 0 gives an empty view, so an empty key or value may be passed as
// null.
std::string_view bytes(const void *p, int64_t n) {
    return p && n > 0 ? std::string_view(static_cast<const char *>(p), static_cast<size_t>(n)) : std::string_view();
}

void arrayRelease(void *object) {
    auto *a = static_cast<QKEaaArray *>(object);
    if (!a) return;
    // Deleting the map detaches its cursors, so an iterator released later still finds a valid
    // Cursor to delete, and a step on it answers QKEAA_ABSENT.
    delete mapOf(a);
    delete a;
}

QKStatus arrayAdd(QKEaaArray *a, const void *key, int64_t klen, const void *val, int64_t vlen, void **stored) {
    OrderedMap *m = mapOf(a);
    if (!m || klen < 0 || vlen < 0 || (klen && !key) || (vlen && !val)) return QK_E_INVALIDARG;
    try {
        auto [pos, inserted] = m->insert(bytes(key, klen), bytes(val, vlen));
        // On QKEAA_PRESENT this is the value already in the map, not the one passed in, so the
        // caller can read or change the old bytes without a second lookup. The address holds until
        // the entry is removed.
        if (stored) *stored = pos->second.data();
        a->count = m->size();
        return inserted ? QK_OK : QKEAA_PRESENT;
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
}

QKStatus arrayFind(QKEaaArray *a, const void *key, int64_t klen, void **val, int64_t *vlen) {
    OrderedMap *m = mapOf(a);
    if (!m || klen < 0 || (klen && !key)) return QK_E_INVALIDARG;
    try {
        auto pos = m->find(bytes(key, klen));
        if (pos == m->end()) return QKEAA_ABSENT;
        if (val) *val = pos->second.data();
        if (vlen) *vlen = static_cast<int64_t>(pos->second.size());
        return QK_OK;
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
}

QKStatus arrayRemove(QKEaaArray *a, const void *key, int64_t klen) {
    OrderedMap *m = mapOf(a);
    if (!m || klen < 0 || (klen && !key)) return QK_E_INVALIDARG;
    try {
        auto pos = m->find(bytes(key, klen));
        if (pos == m->end()) return QKEAA_ABSENT;
        // erase may throw while it saves a key for a cursor; the entry is then still in the map,
        // and the count, set afterwards, is still right.
        m->erase(pos);
        a->count = m->size();
        return QK_OK;
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
}

void arrayClear(QKEaaArray *a) {
    if (OrderedMap *m = mapOf(a)) {
        m->clear();
        a->count = 0;
    }
}

Cursor *cursorOf(QKEaiIter *it) { return it ? static_cast<Cursor *>(it->priv) : nullptr; }

void iterRelease(QKEaiIter *it) {
    if (!it) return;
    delete cursorOf(it);
    delete it;
}

// Dispatches one move to the cursor and hands out addresses inside the entry reached, not copies.
// key and klen are read by QKEAI_SEEK alone. When no entry is reached the outputs are left as they
// were, and a failed seek also leaves the cursor where it stood.
QKStatus iterStep(QKEaiIter *it, int32_t move, const void *key, int64_t klen, const void **keyout, int64_t *klenout,
                  void **val, int64_t *vlen) {
    Cursor *c = cursorOf(it);
    if (!c) return QK_E_INVALIDARG;
    OrderedMap::Entries::value_type *e = nullptr;
    try {
        switch (move) {
        case QKEAI_FIRST: e = c->first(); break;
        case QKEAI_LAST: e = c->last(); break;
        case QKEAI_NEXT: e = c->next(); break;
        case QKEAI_PREV: e = c->prev(); break;
        case QKEAI_SEEK:
            if (klen < 0 || (klen && !key)) return QK_E_INVALIDARG;
            e = c->seek(bytes(key, klen));
            break;
        case QKEAI_CURRENT: e = c->current(); break;
        default: return QK_E_INVALIDARG;
        }
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
    if (!e) return QKEAA_ABSENT;
    if (keyout) *keyout = e->first.data();
    if (klenout) *klenout = static_cast<int64_t>(e->first.size());
    if (val) *val = e->second.data();
    if (vlen) *vlen = static_cast<int64_t>(e->second.size());
    return QK_OK;
}

}  // namespace

QKEaaArray *newArrayRecord(KeyOrder order) {
    auto *a = new (std::nothrow) QKEaaArray{};
    OrderedMap *m = nullptr;
    // Building the map copies the key order's layout, which can throw; m then stays null and the
    // check below frees whichever half was made.
    try {
        m = new OrderedMap(std::move(order));
    } catch (const std::bad_alloc &) {
    }
    if (!a || !m) {
        delete a;
        delete m;
        return nullptr;
    }
    a->priv = m;
    a->release = arrayRelease;
    a->add = arrayAdd;
    a->find = arrayFind;
    a->remove = arrayRemove;
    a->clear = arrayClear;
    return a;
}

QKEaiIter *newIteratorRecord(QKEaaArray *array) {
    OrderedMap *m = mapOf(array);
    if (!m) return nullptr;
    auto *it = new (std::nothrow) QKEaiIter{};
    Cursor *c = nullptr;
    try {
        // The constructor registers the cursor in the map's set, which allocates as well, so this
        // can fail even when the cursor's own memory was found.
        c = new Cursor(m);
    } catch (const std::bad_alloc &) {
    }
    if (!it || !c) {
        delete it;
        delete c;
        return nullptr;
    }
    it->priv = c;
    // The array is referred to, not owned: iterRelease leaves it alone.
    it->array = array;
    it->release = iterRelease;
    it->step = iterStep;
    return it;
}

}  // namespace qkeaa
