// The keyed-container extension "qkeaa": sets of fixed-length byte keys, and
// ordered associative arrays (kernel/ext/qkeaa/qkeaamap.h).
#include "qkeaa.h"
#include "kernel/ext/extheader.h"
#include "kernel/ext/qkeaa/qkeaarecords.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Builds the "qkeaa" interface record and the two kinds of container it makes. A key set is a
// table record whose priv owns a hash set; insert and find both turn the caller's key into a byte
// string through keybytes, so the two agree on what an equal key is. An ordered array is checked
// here, element by element, and then built by newArrayRecord over a KeyOrder. Allocation failures
// become status codes or null.
constexpr int64_t kMaxKey = 32768;

struct KeySet {
    std::unordered_set<std::string> keys;
};

// The bytes a key is stored and looked up as: numeric keys fold -0 into +0.
std::string keybytes(const QKEaaTable *t, const void *key) {
    // Minus zero and plus zero differ in their sign bit, so without the fold they would be two
    // members of the set. NaN does not equal 0 and keeps its own bit pattern, so missing values of
    // different patterns stay distinct keys.
    if (t->numeric) {
        double d;
        std::memcpy(&d, key, sizeof d);
        if (d == 0) d = 0;  // -0 == +0
        return std::string(reinterpret_cast<const char *>(&d), sizeof d);
    }
    return std::string(static_cast<const char *>(key), (size_t)t->keylen);
}

void table_release(void *object) {
    auto *t = static_cast<QKEaaTable *>(object);
    if (!t) return;
    delete static_cast<KeySet *>(t->priv);
    delete t;
}

QKStatus table_insert(QKEaaTable *t, const void *key) {
    if (!t || !key || !t->priv) return QK_E_INVALIDARG;
    try {
        auto &set = static_cast<KeySet *>(t->priv)->keys;
        set.insert(keybytes(t, key));
        // The count is taken from the set, so inserting a key twice leaves it unchanged and still
        // answers QK_OK.
        t->count = (int64_t)set.size();
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
    return QK_OK;
}

int table_find(const QKEaaTable *t, const void *key) {
    if (!t || !key || !t->priv) return 0;
    try {
        return static_cast<const KeySet *>(t->priv)->keys.count(keybytes(t, key)) ? 1 : 0;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

QKStatus create(void *, int64_t keylen, int numeric, QKEaaTable **out) {
    if (!out) return QK_E_INVALIDARG;
    *out = nullptr;
    // A numeric key must be exactly 8 bytes because keybytes reads a double from it whatever
    // keylen says.
    if (keylen < 1 || keylen > kMaxKey || (numeric && keylen != 8)) return QK_E_INVALIDARG;
    auto *t = new (std::nothrow) QKEaaTable{};
    auto *set = new (std::nothrow) KeySet;
    if (!t || !set) {
        delete t;
        delete set;
        return QK_E_NOMEM;
    }
    t->priv = set;
    t->keylen = keylen;
    t->release = table_release;
    t->insert = table_insert;
    t->find = table_find;
    t->numeric = numeric ? 1 : 0;
    *out = t;
    return QK_OK;
}

constexpr int32_t kMaxElements = 1024;

QKStatus createArray(void *, const QKEaaElement *elements, int32_t n, QKEaaArray **out) {
    if (!out) return QK_E_INVALIDARG;
    *out = nullptr;
    if (!elements || n < 1 || n > kMaxElements) return QK_E_INVALIDARG;
    std::vector<qkeaa::KeyElement> layout;
    try {
        for (int32_t i = 0; i < n; i++) {
            const QKEaaElement &e = elements[i];
            // A numeric element of length 8 passes and one of length 4 is refused; a text may have
            // 1 to kMaxKey bytes.
            if (e.numeric ? e.length != 8 : (e.length < 1 || e.length > kMaxKey)) return QK_E_INVALIDARG;
            layout.push_back({e.numeric != 0, e.length});
        }
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
    *out = qkeaa::newArrayRecord(qkeaa::KeyOrder(std::move(layout)));
    return *out ? QK_OK : QK_E_NOMEM;
}

}  // namespace

extern "C" void *qkeaaCreateExtension(QKHandle *, QKJournal *) {
    auto *f = new (std::nothrow) QKEaaInterface{};
    if (!f) return nullptr;
    qkext::fillHeader(f->hdr, f);
    f->create = create;
    f->createArray = createArray;
    return f;
}
