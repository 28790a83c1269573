// The ordered associative array of "qkeaa" and its cursors, as a C++
// interface for the kernel's own services (the extension records of
// qkeaa.h and qkbtree.h wrap it for the system).
//
// A map holds entries of a key and a value, both byte strings of any
// length, in the order of its key order: either a layout of key elements
// (numbers compared numerically, texts bytewise) or a comparison callback.
// Value bytes stay at one address from insertion to removal, so a caller
// may update a value in place.
//
// A cursor walks a map in key order and survives changes to it: an insert
// leaves its position alone; removing the entry it stands on moves it to
// the gap that entry leaves, so the next step forwards lands on the first
// entry after its key and the next step backwards on the last one before it
// (entries inserted into the gap meanwhile included); clearing
// the map and stepping past either end leave it unpositioned, where a step
// forwards starts at the first entry and a step backwards at the last.
// Releasing the map detaches its cursors (every step then answers nothing).
//
// A map and its cursors are used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <memory_resource>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qkeaa {

// One element of a key: a double (8 bytes) or a text of a fixed length.
struct KeyElement {
    bool numeric;
    int64_t length;
};

// A comparison callback: negative, 0 or positive as a sorts before, with or
// after b.
using CompareFn = int (*)(void *context, const void *a, int64_t alen, const void *b, int64_t blen);

class KeyOrder {
public:
    KeyOrder() = default;  // bytewise, shorter first among equal prefixes
    explicit KeyOrder(std::vector<KeyElement> layout)
        : layout_(std::move(layout)),
          oneNumber_(layout_.size() == 1 && layout_[0].numeric && layout_[0].length == sizeof(double)) {}
    KeyOrder(CompareFn fn, void *context) : fn_(fn), context_(context) {}
    // Transparent: lookups by std::string_view make no key copy.
    using is_transparent = void;
    // The two usual orders are decided here, inline in the map's walk: a
    // caller's comparison, and one number (a missing value on a side goes
    // to compare).
    bool operator()(std::string_view a, std::string_view b) const {
        if (fn_) return fn_(context_, a.data(), static_cast<int64_t>(a.size()), b.data(),
                            static_cast<int64_t>(b.size())) < 0;
        if (oneNumber_ && a.size() == sizeof(double) && b.size() == sizeof(double)) {
            double x, y;
            std::memcpy(&x, a.data(), sizeof x);
            std::memcpy(&y, b.data(), sizeof y);
            if (x < y) return true;
            if (x > y || x == y) return false;
        }
        return compare(a, b) < 0;
    }
    int compare(std::string_view a, std::string_view b) const;

private:
    std::vector<KeyElement> layout_;
    bool oneNumber_ = false;  // the key is one number: compared without the layout walk
    CompareFn fn_ = nullptr;
    void *context_ = nullptr;
};

// Numbers in key order: missing values (NaNs) before every number, ._
// first, then ., then .A to .Z; -0 equals 0.
int compareNumbers(double a, double b);

// The bytes of a key or a value, kept in the map's node: up to 11 bytes
// inline (a number key and a number value need no allocation of their own),
// longer ones in one allocation of their own; NUL-terminated either way.
// The bytes stay at one address for the life of the entry.
class Bytes {
public:
    explicit Bytes(std::string_view b) : size_(checkedSize(b.size())) {
        char *to = buf_;
        if (size_ > kInline) {
            to = new char[size_ + 1];
            std::memcpy(buf_, &to, sizeof to);
        }
        if (size_) std::memcpy(to, b.data(), size_);
        to[size_] = 0;
    }
    ~Bytes() {
        if (size_ > kInline) delete[] heap();
    }
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;

    char *data() { return size_ > kInline ? heap() : buf_; }
    const char *data() const { return size_ > kInline ? heap() : buf_; }
    size_t size() const { return size_; }
    std::string_view view() const { return {data(), size_}; }
    operator std::string_view() const { return view(); }

private:
    static constexpr uint32_t kInline = 11;
    static uint32_t checkedSize(size_t n) {
        if (n >= UINT32_MAX) throw std::bad_alloc();
        return static_cast<uint32_t>(n);
    }
    char *heap() const {
        char *p;
        std::memcpy(&p, buf_, sizeof p);
        return p;
    }
    char buf_[kInline + 1];  // the bytes inline, or the address of the allocation
    uint32_t size_;
};

class Cursor;

// Nodes come from a pool of the map's own (one thread at a time uses a
// map): no allocator header per entry, and entries stay close in memory.
class OrderedMap {
public:
    using Entries = std::map<Bytes, Bytes, KeyOrder, std::pmr::polymorphic_allocator<std::pair<const Bytes, Bytes>>>;
    using Position = Entries::iterator;

    explicit OrderedMap(KeyOrder order = {}) : entries_(order, &pool_) {}
    ~OrderedMap();
    OrderedMap(const OrderedMap &) = delete;
    OrderedMap &operator=(const OrderedMap &) = delete;

    int64_t size() const { return static_cast<int64_t>(entries_.size()); }

    // Stores a new entry; an entry of an equal key is kept and its position
    // returned with inserted false.  Throws std::bad_alloc.
    std::pair<Position, bool> insert(std::string_view key, std::string_view value);
    // The entry of an equal key, or end().
    Position find(std::string_view key);
    Position end() { return entries_.end(); }
    // Removes the entry (moving the cursors that stand on it).
    void erase(Position p);
    void clear();

private:
    friend class Cursor;
    std::pmr::unsynchronized_pool_resource pool_;  // declared first: outlives entries_
    Entries entries_;
    std::set<Cursor *> cursors_;
};

class Cursor {
public:
    explicit Cursor(OrderedMap *map);
    ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    // Each returns the entry reached, or null (and leaves the cursor
    // unpositioned) when there is none.
    OrderedMap::Entries::value_type *first();
    OrderedMap::Entries::value_type *last();
    OrderedMap::Entries::value_type *next();
    OrderedMap::Entries::value_type *prev();
    // Positions on the entry of an equal key; null (cursor unchanged) when
    // there is none.
    OrderedMap::Entries::value_type *seek(std::string_view key);
    // The entry the cursor stands on, or null.
    OrderedMap::Entries::value_type *current();
    OrderedMap *map() const { return map_; }

private:
    friend class OrderedMap;
    enum class State { Unpositioned, On, Gap };  // Gap: where the entry of gapKey_ was
    OrderedMap *map_;
    OrderedMap::Position pos_;
    std::string gapKey_;
    State state_ = State::Unpositioned;
    OrderedMap::Entries::value_type *land(OrderedMap::Position p);
};

}  // namespace qkeaa
