// The ordered associative array of "qkeaa" and its cursors (qkeaamap.h).
#include "kernel/ext/qkeaa/qkeaamap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qkeaa {

// Orders keys, stores entries in a std::map and keeps cursors valid while entries come and go.
// Each cursor on a map is registered in the map's cursors_ set, through which erase, clear and the
// destructor change its state before the nodes it points to go away. A cursor's pos_ is
// dereferenced only in state On; in state Gap the saved gapKey_ is looked up again instead. Steps
// that move a cursor end in land, which sets position and state together.
int compareNumbers(double a, double b) {
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) {
        if (!nb) return -1;
        if (!na) return 1;
        // Missing values: ._ has the largest pattern, then ., then .A down
        // to .Z, so a larger pattern sorts first.
        uint64_t ua, ub;
        std::memcpy(&ua, &a, sizeof ua);
        std::memcpy(&ub, &b, sizeof ub);
        return ua == ub ? 0 : (ua > ub ? -1 : 1);
    }
    return a < b ? -1 : (a > b ? 1 : 0);
}

namespace {

int compareBytes(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    // The lengths decide only when the common prefix is equal: "ab" sorts before "abc", but "b"
    // after "abc". With n at 0 memcmp is skipped, as an empty view may hold a null pointer.
    if (int c = n ? std::memcmp(a.data(), b.data(), n) : 0) return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

int KeyOrder::compare(std::string_view a, std::string_view b) const {
    if (fn_) return fn_(context_, a.data(), static_cast<int64_t>(a.size()), b.data(), static_cast<int64_t>(b.size()));
    if (oneNumber_ && a.size() == sizeof(double) && b.size() == sizeof(double)) {
        double x, y;
        std::memcpy(&x, a.data(), sizeof x);
        std::memcpy(&y, b.data(), sizeof y);
        if (x < y) return -1;
        if (x > y) return 1;
        // Both comparisons above are false for equal numbers and also when a side is NaN, so x ==
        // y tells the two cases apart.
        return x == y ? 0 : compareNumbers(x, y);  // a missing value on a side
    }
    if (layout_.empty()) return compareBytes(a, b);
    size_t at = 0;
    for (const KeyElement &e : layout_) {
        const size_t len = static_cast<size_t>(e.length);
        // A key too short for the next element ends the walk, and what is left of both keys is
        // compared bytewise. With a number and a text of 4, two 12-byte keys take at from 0 to 8
        // to 12 and leave empty rests, which are equal.
        if (at + len > a.size() || at + len > b.size()) break;
        int c;
        if (e.numeric && len == sizeof(double)) {
            double x, y;
            std::memcpy(&x, a.data() + at, sizeof x);
            std::memcpy(&y, b.data() + at, sizeof y);
            c = compareNumbers(x, y);
        } else {
            c = compareBytes(a.substr(at, len), b.substr(at, len));
        }
        if (c) return c;
        at += len;
    }
    return compareBytes(a.substr(std::min(at, a.size())), b.substr(std::min(at, b.size())));
}

OrderedMap::~OrderedMap() {
    // Cursors may outlive the map: with map_ null their steps answer null and their destructor
    // does not touch the freed cursors_ set.
    for (Cursor *c : cursors_) {
        c->map_ = nullptr;
        c->state_ = Cursor::State::Unpositioned;
    }
}

std::pair<OrderedMap::Position, bool> OrderedMap::insert(std::string_view key, std::string_view value) {
    // Look first: an equal key makes no node.
    auto at = entries_.lower_bound(key);
    // lower_bound gives the first entry not before key, so one more test settles equality. With
    // entries 10 and 20, key 20 lands on 20 and is not before it, so it is present; key 15 also
    // lands on 20 but is before it, and is put in just ahead of it.
    if (at != entries_.end() && !entries_.key_comp()(key, at->first.view())) return {at, false};
    return {entries_.emplace_hint(at, std::piecewise_construct, std::forward_as_tuple(key),
                                  std::forward_as_tuple(value)),
            true};
}

OrderedMap::Position OrderedMap::find(std::string_view key) { return entries_.find(key); }

void OrderedMap::erase(Position p) {
    if (p == entries_.end()) return;
    for (Cursor *c : cursors_)
        if (c->state_ == Cursor::State::On && c->pos_ == p) {
            // The key is copied while its node still exists, and before the state changes: if the
            // copy throws, this cursor still stands on an entry that is still there.
            c->gapKey_ = p->first.view();
            c->state_ = Cursor::State::Gap;
        }
    entries_.erase(p);
}

void OrderedMap::clear() {
    for (Cursor *c : cursors_) c->state_ = Cursor::State::Unpositioned;
    // The nodes must be destroyed before the pool gives back the memory they lie in.
    entries_.clear();
    pool_.release();  // no node is left: give the pool's memory back
}

Cursor::Cursor(OrderedMap *map) : map_(map) {
    if (map_) {
        map_->cursors_.insert(this);
        pos_ = map_->entries_.end();
    }
}

Cursor::~Cursor() {
    if (map_) map_->cursors_.erase(this);
}

OrderedMap::Entries::value_type *Cursor::land(OrderedMap::Position p) {
    if (!map_ || p == map_->entries_.end()) {
        state_ = State::Unpositioned;
        return nullptr;
    }
    pos_ = p;
    state_ = State::On;
    return &*p;
}

OrderedMap::Entries::value_type *Cursor::first() { return map_ ? land(map_->entries_.begin()) : nullptr; }

OrderedMap::Entries::value_type *Cursor::last() {
    if (!map_ || map_->entries_.empty()) return land(map_ ? map_->entries_.end() : OrderedMap::Position{});
    return land(std::prev(map_->entries_.end()));
}

OrderedMap::Entries::value_type *Cursor::next() {
    if (!map_) return nullptr;
    switch (state_) {
    case State::Unpositioned: return first();
    // If a key equal to gapKey_ was inserted again meanwhile, upper_bound steps over it; prev,
    // through lower_bound, passes it by as well.
    case State::Gap: return land(map_->entries_.upper_bound(std::string_view(gapKey_)));
    case State::On: return land(std::next(pos_));
    }
    return nullptr;
}

OrderedMap::Entries::value_type *Cursor::prev() {
    if (!map_) return nullptr;
    if (state_ == State::Unpositioned) return last();
    OrderedMap::Position p = state_ == State::Gap ? map_->entries_.lower_bound(std::string_view(gapKey_)) : pos_;
    // Stepping back from the first entry lands on end(), which unpositions the cursor, so another
    // prev starts at the last entry.
    if (p == map_->entries_.begin()) return land(map_->entries_.end());
    return land(std::prev(p));
}

OrderedMap::Entries::value_type *Cursor::seek(std::string_view key) {
    if (!map_) return nullptr;
    auto p = map_->find(key);
    return p == map_->entries_.end() ? nullptr : land(p);
}

OrderedMap::Entries::value_type *Cursor::current() {
    return map_ && state_ == State::On ? &*pos_ : nullptr;
}

}  // namespace qkeaa
