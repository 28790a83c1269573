// qkstring.cpp - the string extension "qkstring": growable wide strings in a pool.
//
// A string record and its text are separate blocks of the caller's pool (or
// of the heap), so growing the text never moves the record the client holds.
// Capacity grows geometrically; the text is kept 0-terminated.
#include "qkstring.h"
#include "kernel/ext/extheader.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct StringObj {
    QKString pub; // first: the client's pointer is this record
    QKPool *pool;
    bool borrowed; // data points at the creator's text, not at own storage
};

static QKChar g_empty[1] = {0};

StringObj *obj(QKString *s) { return reinterpret_cast<StringObj *>(s); }

void *blockAlloc(QKPool *pool, size_t bytes) {
    return pool ? pool->alloc(pool, bytes, 0) : std::malloc(bytes);
}

void *blockRealloc(QKPool *pool, void *block, size_t bytes) {
    return pool ? pool->realloc(pool, block, bytes, 0) : std::realloc(block, bytes);
}

void blockFree(QKPool *pool, void *block) {
    if (!block) return;
    if (pool) pool->free(pool, block);
    else std::free(block);
}

// Makes own storage for at least need characters plus the terminator.
QKStatus grow(StringObj *o, size_t need) {
    QKString &s = o->pub;
    if (!o->borrowed && s.capacity >= need) return QK_OK;
    if (need > (SIZE_MAX / sizeof(QKChar)) / 2 - 1) return QK_E_NOMEM;
    size_t cap = s.capacity < 16 ? 16 : s.capacity;
    while (cap < need) cap *= 2;
    size_t bytes = (cap + 1) * sizeof(QKChar);
    QKChar *data;
    if (o->borrowed || s.capacity == 0) {
        data = static_cast<QKChar *>(blockAlloc(o->pool, bytes));
        if (!data) return QK_E_NOMEM;
        if (s.length) std::memcpy(data, s.data, s.length * sizeof(QKChar));
        o->borrowed = false;
    } else {
        data = static_cast<QKChar *>(blockRealloc(o->pool, s.data, bytes));
        if (!data) return QK_E_NOMEM;
    }
    data[s.length] = 0;
    s.data = data;
    s.capacity = cap;
    return QK_OK;
}

void str_destroy(QKString *s) {
    if (!s) return;
    StringObj *o = obj(s);
    if (!o->borrowed && s->capacity) blockFree(o->pool, s->data);
    blockFree(o->pool, o);
}

QKStatus str_insert(QKString *s, size_t pos, const QKChar *text, size_t len) {
    if (!s || pos > s->length || (len && !text)) return QK_E_INVALIDARG;
    if (len == 0) return QK_OK;
    if (len > SIZE_MAX / 8 - s->length) return QK_E_NOMEM;
    StringObj *o = obj(s);
    // The inserted text may lie inside the string itself: copy it aside
    // only in that case (growth may move the block).
    const QKChar *src = text;
    QKChar *tmp = nullptr;
    if (text >= s->data && text < s->data + s->length + 1) {
        tmp = static_cast<QKChar *>(std::malloc(len * sizeof(QKChar)));
        if (!tmp) return QK_E_NOMEM;
        std::memcpy(tmp, text, len * sizeof(QKChar));
        src = tmp;
    }
    QKStatus st = grow(o, s->length + len);
    if (st == QK_OK) {
        std::memmove(s->data + pos + len, s->data + pos, (s->length - pos) * sizeof(QKChar));
        std::memcpy(s->data + pos, src, len * sizeof(QKChar));
        s->length += len;
        s->data[s->length] = 0;
    }
    std::free(tmp);
    return st;
}

QKStatus str_append(QKString *s, const QKChar *text, size_t len) {
    if (!s) return QK_E_INVALIDARG;
    return str_insert(s, s->length, text, len);
}

QKStatus str_erase(QKString *s, size_t pos, size_t count) {
    if (!s || pos > s->length) return QK_E_INVALIDARG;
    if (count > s->length - pos) count = s->length - pos;
    if (count == 0) return QK_OK;
    QKStatus st = grow(obj(s), s->length); // a borrowed text is copied first
    if (st != QK_OK) return st;
    std::memmove(s->data + pos, s->data + pos + count, (s->length - pos - count) * sizeof(QKChar));
    s->length -= count;
    s->data[s->length] = 0;
    return QK_OK;
}

QKStatus str_setLength(QKString *s, size_t len) {
    if (!s) return QK_E_INVALIDARG;
    StringObj *o = obj(s);
    if (o->borrowed && len <= s->length) {
        // Shortening a borrowed text needs no copy until a change writes.
        s->length = len;
        if (len == 0) s->data = g_empty;
        return QK_OK;
    }
    QKStatus st = grow(o, len > s->length ? len : s->length);
    if (st != QK_OK) return st;
    for (size_t i = s->length; i < len; i++) s->data[i] = U' ';
    s->length = len;
    s->data[len] = 0;
    return QK_OK;
}

QKStatus str_reserve(QKString *s, size_t capacity) {
    if (!s) return QK_E_INVALIDARG;
    return grow(obj(s), capacity > s->length ? capacity : s->length);
}

QKString *ext_create(void *, QKPool *pool, const QKChar *text, size_t len, uint32_t flags) {
    if (len && !text) return nullptr;
    auto *o = static_cast<StringObj *>(blockAlloc(pool, sizeof(StringObj)));
    if (!o) return nullptr;
    std::memset(o, 0, sizeof *o);
    o->pool = pool;
    QKString &s = o->pub;
    s.destroy = str_destroy;
    s.insert = str_insert;
    s.append = str_append;
    s.erase = str_erase;
    s.setLength = str_setLength;
    s.reserve = str_reserve;
    if ((flags & QKSTR_BORROW) || len == 0) {
        s.data = len ? const_cast<QKChar *>(text) : g_empty;
        s.length = len;
        o->borrowed = true;
        return &s;
    }
    s.data = g_empty;
    o->borrowed = true;
    s.length = 0;
    if (grow(o, len) != QK_OK) {
        blockFree(pool, o);
        return nullptr;
    }
    std::memcpy(s.data, text, len * sizeof(QKChar));
    s.length = len;
    s.data[len] = 0;
    return &s;
}

struct Extension {
    QKStringInterface iface; // first: the loader hands out this record
    QKHandle *kernel;
};

} // namespace

extern "C" void *qkstringCreateExtension(QKHandle *h, QKJournal *) {
    auto *ext = new (std::nothrow) Extension{};
    if (!ext) return nullptr;
    QKStringInterface &f = ext->iface;
    qkext::fillHeader(f.hdr, ext);
    f.create = ext_create;
    ext->kernel = h;
    return ext;
}
