// Maplists: ordered, keyed entries with a key index, and the growable lists under them.
#include "base/maplist.h"

#include <string.h>

#include <bit>

#include "base/cmpstr.h"

// The layout is fixed: a 24-byte varstring must fit exactly into the three value words of an
// entry, since it is copied there with memcpy.
static_assert(sizeof(varstring) == 24);
static_assert(sizeof(mlentry) == 56);
static_assert(offsetof(mlentry, key) == 8 && offsetof(mlentry, value) == 32);
static_assert(sizeof(mllist) == 24 && offsetof(mllist, pool) == 16);
static_assert(sizeof(maplist) == 24);

namespace {

// The answer of every miss.  It sits in read-only memory: setters and adders
// refuse it, and a stray direct write faults at once instead of corrupting
// the answer of later lookups.
const mlentry kAbsent = {ML_NONE, -1, {0, 0, nullptr}, {0, 0, 0}};

bool writable(const mlentry *e) { return e && e != &kAbsent; }

// Nested maplists deeper than this are not walked by ml_print (a maplist
// that contains itself would otherwise never end).
constexpr int kPrintDepth = 256;

// The missing number is a NaN, so comparing with == never finds it; test its bits or use an is-NaN
// test.
double missingNumber() { return std::bit_cast<double>(ML_MISSING_BITS); }

// Wraps the caller's text without copying it. A null key becomes a varstring without text, which
// e_create_v treats as no key.
varstring keyOf(const char *key) {
    if (!key) return varstring{0, 0, nullptr};
    uint64_t n = strlen(key);
    return varstring{n, n, const_cast<char *>(key)};
}

// Grows the item array to hold n entries; false when memory is short.  The
// capacity becomes the smallest multiple of the old one that holds n.
bool growTo(mllist *l, int64_t n) {
    if (n <= l->capacity) return true;
    int64_t c = l->capacity > 0 ? l->capacity : 1;
    // Capacity 4 asked to hold 10 gives (10 + 3) / 4 * 4 = 12; capacity 1 asked to hold 2 gives 2.
    // Adding one at a time therefore doubles the array.
    int64_t cap = (n + c - 1) / c * c;
    if (cap > INT32_MAX) return false;
    QKPool *pool = l->pool;
    // The zero fill keeps the rule that slots from size up to capacity are null, which entries
    // placed past the end rely on. The old array is given up only after this succeeds, so a
    // failure leaves the list usable.
    mlentry **items = (mlentry **)pool->alloc(pool, sizeof(mlentry *) * (size_t)cap, QK_ZEROFILL);
    if (!items) return false;
    memcpy(items, l->items, sizeof(mlentry *) * (size_t)l->size);
    pool->free(pool, l->items);
    l->items = items;
    l->capacity = (int32_t)cap;
    return true;
}

bool sameText(const char *a, const char *b) {
    return qkcmp_zcompar(a ? a : "", -1, b ? b : "", -1) == 0;
}

void printWalk(const maplist *ml, int depth) {
    if (!ml || !ml->list || depth > kPrintDepth) return;
    char key[512];
    for (int32_t i = 0; i < ml->list->size; i++) {
        mlentry *e = ml->list->items[i];
        if (!e) continue;
        size_t n = e->key.length < sizeof key - 1 ? e->key.length : sizeof key - 1;
        if (e->key.text) memcpy(key, e->key.text, n);
        key[e->key.text ? n : 0] = 0;
        if (e->type == ML_MAPLIST) printWalk((const maplist *)e->value[0], depth + 1);
    }
}

}  // namespace

extern "C" {

mlentry *ml_absent_entry(void) { return const_cast<mlentry *>(&kAbsent); }
double ml_missing_number(void) { return missingNumber(); }

// ---- entries ----------------------------------------------------------------

mlentry *e_create_v(QKPool *pool, const varstring *key, int32_t index, const void *value, int32_t type) {
    mlentry *e = e_default(pool, type);
    if (!e) return nullptr;
    // Only the key's descriptor is copied; its text stays the caller's. Without text the key keeps
    // the zeros from e_default.
    if (key && key->text) e->key = *key;
    e->index = index;
    e_set_value(e, value);
    return e;
}

mlentry *e_create(QKPool *pool, const char *key, int32_t index, const void *value, int32_t type) {
    varstring k = keyOf(key);
    return e_create_v(pool, &k, index, value, type);
}

mlentry *e_default(QKPool *pool, int32_t type) {
    if (!pool) return nullptr;
    mlentry *e = (mlentry *)pool->alloc(pool, sizeof(mlentry), QK_ZEROFILL);
    if (!e) return nullptr;
    e->type = type;
    e->index = -1;
    return e;
}

void e_set_value(mlentry *e, const void *value) {
    if (!writable(e)) return;
    // The type must be set before the value, since it decides how value is read: numbers and
    // varstrings are copied from where it points, other types keep the pointer itself. A null
    // leaves a number or varstring unchanged but clears a pointer.
    switch (e->type) {
    case ML_NUMBER:
        if (value) memcpy(&e->value[0], value, sizeof(double));
        break;
    case ML_VARSTRING:
        if (value) memcpy(e->value, value, sizeof(varstring));
        break;
    default:
        e->value[0] = (uint64_t)(uintptr_t)value;
        break;
    }
}

void e_set_index(mlentry *e, int32_t index) {
    if (writable(e)) e->index = index;
}
int32_t e_get_index(const mlentry *e) { return e ? e->index : -1; }
int32_t *e_get_index_addr(mlentry *e) { return writable(e) ? &e->index : nullptr; }
int32_t e_get_datatype(const mlentry *e) { return e ? e->type : ML_NONE; }

void *e_get_value(mlentry *e) {
    if (!e) return nullptr;
    // Mirrors e_set_value: numbers and varstrings answer the address of the storage inside the
    // entry, other types the stored pointer. The result can thus go straight to e_set_value, as
    // e_copy does.
    if (e->type == ML_NUMBER || e->type == ML_VARSTRING) return e->value;
    return (void *)(uintptr_t)e->value[0];
}

varstring *e_get_key(mlentry *e) { return e ? &e->key : nullptr; }

double e_get_dvalue(const mlentry *e) {
    if (!e || e->type != ML_NUMBER) return missingNumber();
    return std::bit_cast<double>(e->value[0]);
}

void e_set_dvalue(mlentry *e, double d) {
    if (writable(e) && e->type == ML_NUMBER) e->value[0] = std::bit_cast<uint64_t>(d);
}

varstring *e_get_vvalue(mlentry *e) {
    return e && e->type == ML_VARSTRING ? (varstring *)e->value : nullptr;
}

void e_set_vvalue(mlentry *e, const varstring *v) {
    if (writable(e) && e->type == ML_VARSTRING && v) memcpy(e->value, v, sizeof(varstring));
}

void e_set_vvalue2(mlentry *e, const char *text) {
    if (!writable(e) || e->type != ML_VARSTRING) return;
    uint64_t n = text ? strlen(text) : 0;
    // The first field counts the terminating zero and the second does not: "abc" stores 4 and 3,
    // while keyOf stores 3 in both. The text is borrowed, and null makes an empty varstring.
    varstring v{text ? n + 1 : 0, n, const_cast<char *>(text)};
    memcpy(e->value, &v, sizeof v);
}

void e_copy(mlentry *target, const mlentry *source) {
    if (!writable(target) || !source) return;
    // The type goes first because e_set_value stores by the target's type.
    target->type = source->type;
    e_set_value(target, e_get_value(const_cast<mlentry *>(source)));
    // A source without key text leaves the target's own key in place. The position is copied in
    // any case, though the target is not moved in any list.
    if (source->key.text) target->key = source->key;
    target->index = source->index;
}

// A null entry counts as missing too, because e_get_datatype answers ML_NONE for it.
int e_is_missing(const mlentry *e) { return e_get_datatype(e) == ML_NONE; }
int e_is_number(const mlentry *e) { return e_get_datatype(e) == ML_NUMBER; }
int e_is_string(const mlentry *e) { return e_get_datatype(e) == ML_STRING; }
int e_is_maplist(const mlentry *e) { return e_get_datatype(e) == ML_MAPLIST; }
int e_is_varstring(const mlentry *e) { return e_get_datatype(e) == ML_VARSTRING; }
int e_is_qkpool(const mlentry *e) { return e_get_datatype(e) == ML_QKPOOL; }

// ---- growable lists -----------------------------------------------------------

mllist *l_create(QKPool *pool, int32_t capacity) {
    if (!pool) return nullptr;
    // At least one slot, so that the item array exists and growTo has a capacity to multiply.
    if (capacity < 1) capacity = 1;
    mllist *l = (mllist *)pool->alloc(pool, sizeof(mllist), QK_ZEROFILL);
    if (!l) return nullptr;
    l->items = (mlentry **)pool->alloc(pool, sizeof(mlentry *) * (size_t)capacity, QK_ZEROFILL);
    if (!l->items) {
        pool->free(pool, l);
        return nullptr;
    }
    l->capacity = capacity;
    l->pool = pool;
    return l;
}

// The entry's own index chooses the place: -1 appends, anything else inserts there. A removed
// entry keeps its old index, so adding it again aims at its former position.
mlentry *l_add_entry(mllist *l, mlentry *e) { return l_add_entry_by_index(l, e, e_get_index(e)); }

mlentry *l_add_entry_by_index(mllist *l, mlentry *e, int32_t index) {
    if (!l || !l->items || !writable(e)) return nullptr;
    // A negative index appends. An index past the end stretches the list: index 5 in a list of 2
    // makes the size 6 and leaves slots 2 to 4 null, so readers of items must expect null slots.
    int64_t pos = index < 0 ? l->size : index;
    int64_t newSize = pos > l->size ? pos + 1 : (int64_t)l->size + 1;
    if (newSize > INT32_MAX || !growTo(l, newSize)) return nullptr;  // list unchanged
    if (pos < l->size) {
        // Runs from the end down so that no slot is overwritten before it has been moved. Each
        // moved entry gets its new position; null slots move along.
        for (int64_t i = l->size; i > pos; i--) {
            l->items[i] = l->items[i - 1];
            if (l->items[i]) l->items[i]->index = (int32_t)i;
        }
    }
    l->size = (int32_t)newSize;
    e->index = (int32_t)pos;
    l->items[pos] = e;
    return e;
}

int32_t l_get_size(const mllist *l) { return l ? l->size : 0; }

mlentry *l_get_entry_by_index(const mllist *l, int32_t index) {
    if (!l || index < 0 || index >= l->size) return nullptr;
    // Can be null for a slot inside the list that was skipped when an entry was placed past the
    // end.
    return l->items[index];
}

int32_t l_index_of(const mllist *l, const mlentry *e) {
    if (!l || !e) return -1;
    // Strings match by their text, a null text counting as empty, so this may find a different
    // entry that reads the same.
    if (e->type == ML_STRING) {
        const char *text = (const char *)e->value[0];
        for (int32_t i = 0; i < l->size; i++) {
            const mlentry *x = l->items[i];
            if (x && x->type == ML_STRING && sameText((const char *)x->value[0], text)) return i;
        }
        return -1;
    }
    // For numbers and varstrings this is an address inside the entry, so only the very same entry
    // matches, not one of equal value. Pointer types match when they hold the same pointer.
    void *v = e_get_value(const_cast<mlentry *>(e));
    for (int32_t i = 0; i < l->size; i++) {
        mlentry *x = l->items[i];
        if (x && x->type != ML_STRING && e_get_value(x) == v) return i;
    }
    return -1;
}

mlentry *l_get_entry(const mllist *l, const mlentry *e) {
    if (!l || !e) return nullptr;
    // An index within the list wins without a look at the content: the answer is whatever sits
    // there, which may be another entry or null. The search by value serves entries that are not
    // placed.
    if (e->index >= 0 && e->index < l->size) return l->items[e->index];
    int32_t i = l_index_of(l, e);
    return i >= 0 ? l->items[i] : nullptr;
}

mlentry *l_remove_entry(mllist *l, mlentry *e) {
    if (!l || !e) return nullptr;
    int32_t slot = -1;
    // The entry's own slot when it really holds the entry; a stale position
    // must not remove whichever entry happens to sit there now.
    if (e->index >= 0 && e->index < l->size && l->items[e->index] == e) {
        slot = e->index;
    } else {
        for (int32_t i = 0; i < l->size && slot < 0; i++)
            if (l->items[i] == e) slot = i;
        // Last resort: a match by value. The entry removed can then be another one than e, so
        // callers must go by the returned pointer.
        if (slot < 0) slot = l_index_of(l, e);
    }
    if (slot < 0 || slot >= l->size) return nullptr;
    mlentry *gone = l->items[slot];
    // Closes the gap and renumbers the entries that move down. The removed entry keeps its old
    // index and is not freed.
    for (int32_t i = slot; i + 1 < l->size; i++) {
        l->items[i] = l->items[i + 1];
        if (l->items[i]) l->items[i]->index = i;
    }
    l->items[l->size - 1] = nullptr;
    l->size--;
    return gone;
}

void l_free(mllist *l) {
    if (!l) return;
    // The items go first, because the list itself holds the pool pointer needed to free them.
    if (l->items) l->pool->free(l->pool, l->items);
    l->pool->free(l->pool, l);
}

// ---- maplists -----------------------------------------------------------------

maplist *ml_create(QKPool *pool) {
    if (!pool) return nullptr;
    maplist *ml = (maplist *)pool->alloc(pool, sizeof(maplist), QK_ZEROFILL);
    if (!ml) return nullptr;
    ml->pool = pool;
    // Starts with one slot and grows on demand. A failure here skips the key table, and the shared
    // clean-up below then relies on l_free accepting null.
    ml->list = l_create(pool, 1);
    hash_config cfg{};
    cfg.pool = pool;
    cfg.hash = varstringHash;
    cfg.comp = varstringComp;
    ml->keys = ml->list ? shash_create_table(&cfg) : nullptr;
    if (!ml->keys) {
        l_free(ml->list);
        pool->free(pool, ml);
        return nullptr;
    }
    return ml;
}

mlentry *ml_add_entry(maplist *ml, mlentry *e) {
    if (!ml || !writable(e)) return nullptr;
    // The list comes first, because placing sets e->index. If the key table then refuses the
    // entry, it is taken out of the list again, so list and keys stay in step.
    if (!l_add_entry(ml->list, e)) return nullptr;
    if (shash_insert_item(ml->keys, &e->key, e) != 0) {
        l_remove_entry(ml->list, e);
        return nullptr;
    }
    return e;
}

static mlentry *addTyped(maplist *ml, const varstring *key, const void *value, int32_t type) {
    if (!ml) return nullptr;
    // Index -1 makes the typed adders append.
    mlentry *e = e_create_v(ml->pool, key, -1, value, type);
    if (!e) return nullptr;
    if (!ml_add_entry(ml, e)) {
        // The entry was made here and nobody else knows it, so it is freed on failure.
        // ml_add_entry itself leaves a caller's entry alone.
        ml->pool->free(ml->pool, e);
        return nullptr;
    }
    return e;
}

// Passing the address of a parameter is fine: e_set_value copies the double before this returns.
mlentry *ml_add_number_v(maplist *ml, const varstring *key, double d) { return addTyped(ml, key, &d, ML_NUMBER); }
mlentry *ml_add_string_v(maplist *ml, const varstring *key, const char *text) {
    return addTyped(ml, key, text, ML_STRING);
}
mlentry *ml_add_varstring_v(maplist *ml, const varstring *key, const varstring *v) {
    return addTyped(ml, key, v, ML_VARSTRING);
}
mlentry *ml_add_maplist_v(maplist *ml, const varstring *key, maplist *value) {
    return addTyped(ml, key, value, ML_MAPLIST);
}

mlentry *ml_add_number(maplist *ml, const char *key, double d) {
    // The descriptor on the stack is copied into the entry, but the key text is not, so key must
    // outlive the entry.
    varstring k = keyOf(key);
    return ml_add_number_v(ml, &k, d);
}
mlentry *ml_add_string(maplist *ml, const char *key, const char *text) {
    varstring k = keyOf(key);
    return ml_add_string_v(ml, &k, text);
}
mlentry *ml_add_varstring(maplist *ml, const char *key, const varstring *v) {
    varstring k = keyOf(key);
    return ml_add_varstring_v(ml, &k, v);
}
mlentry *ml_add_maplist(maplist *ml, const char *key, maplist *value) {
    varstring k = keyOf(key);
    return ml_add_maplist_v(ml, &k, value);
}

mlentry *ml_get_entry_by_vkey(maplist *ml, const varstring *key) {
    if (!ml || !key) return nullptr;
    mlentry *e = (mlentry *)shash_query_item(ml->keys, key);
    // Two kinds of failure: null arguments answer null, while an unknown key answers the absent
    // entry, whose type can be read without a null test.
    return e ? e : ml_absent_entry();
}

mlentry *ml_get_entry_by_key(maplist *ml, const char *key) {
    if (!ml || !key) return nullptr;
    varstring k = keyOf(key);
    return ml_get_entry_by_vkey(ml, &k);
}

mlentry *ml_get_entry_by_index(maplist *ml, int32_t index) {
    if (!ml || index < 0) return nullptr;
    mlentry *e = l_get_entry_by_index(ml->list, index);
    // Past the end and at a null slot the answer is the absent entry; a negative index or a null
    // maplist gives null.
    return e ? e : ml_absent_entry();
}

// A null maplist answers -1, unlike l_get_size, which answers 0 for a null list.
int32_t ml_get_size(const maplist *ml) { return ml ? l_get_size(ml->list) : -1; }
QKPool *ml_get_poolh(const maplist *ml) { return ml ? ml->pool : nullptr; }

mlentry *ml_remove_entry(maplist *ml, mlentry *e) {
    if (!ml || !writable(e)) return nullptr;
    // From here on work with gone, not e: l_remove_entry may have matched another entry by value,
    // and the key to drop is the one of the entry that really left.
    mlentry *gone = l_remove_entry(ml->list, e);
    if (!gone) return nullptr;
    // The key index leads to the latest entry of each key.  Drop the key only
    // when it led to the removed entry, and then let it lead to the latest
    // remaining entry of the same key, so that removing one of two entries
    // keyed alike does not hide the other.
    if (shash_query_item(ml->keys, &gone->key) == gone) {
        shash_remove_item(ml->keys, &gone->key);
        // Searched from the end so that the last entry of this key in the list is found first.
        // With entries A, B, C keyed alike, removing C makes the key lead to B. gone's key is
        // still read here, so its text must be alive.
        for (int32_t i = ml->list->size - 1; i >= 0; i--) {
            mlentry *x = ml->list->items[i];
            if (x && varstringComp(&x->key, &gone->key, 0) == 0) {
                shash_insert_item(ml->keys, &x->key, x);
                break;
            }
        }
    }
    return gone;
}

void ml_free(maplist *ml) {
    if (!ml) return;
    // Only the list, the table and the maplist are given back. Entries and nested maplists stay in
    // the pool, so entry pointers held by callers remain usable until the pool goes.
    l_free(ml->list);
    shash_delete_table(ml->keys);
    ml->pool->free(ml->pool, ml);
}

void ml_print(const maplist *ml) { printWalk(ml, 0); }

}  // extern "C"
