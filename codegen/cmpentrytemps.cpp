// The names of the shared locals, and the prologue declarations of numeric
// locals written when the entry is whole: see cmpentrytemps.h.
#include "codegen/cmpentrytemps.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace cmpg {

const char kTempSlotPrefix[] = "qks_";

namespace {

// How a numeric local is declared: this, its name, ";" and the line's end.
constexpr std::string_view kTempDecl = "   double      ";

// A name's length (up to 255) and last byte, as one number below kShapes.
constexpr size_t kShapes = size_t{1} << 16;
size_t shape(std::string_view name) {
    return name.empty() ? 0 : (std::min<size_t>(name.size(), 255) << 8) | static_cast<unsigned char>(name.back());
}

}  // namespace

NameTable::NameTable(size_t most) {
    size_t size = 16;
    while (size < 2 * most) size *= 2;
    slots_.assign(size, npos);
    names_.reserve(most);
}

size_t NameTable::home(std::string_view name) const {
    uint64_t h = 1469598103934665603ull;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(h) & (slots_.size() - 1);
}

uint32_t NameTable::enter(std::string_view name) {
    // Full past half: the caller said how many names at most.
    if (2 * (names_.size() + 1) > slots_.size()) {
        std::vector<uint32_t> old(2 * slots_.size(), npos);
        old.swap(slots_);
        for (uint32_t n = 0; n < names_.size(); n++) {
            size_t at = home(names_[n]);
            while (slots_[at] != npos) at = (at + 1) & (slots_.size() - 1);
            slots_[at] = n;
        }
    }
    size_t at = home(name);
    for (; slots_[at] != npos; at = (at + 1) & (slots_.size() - 1))
        if (names_[slots_[at]] == name) return slots_[at];
    slots_[at] = static_cast<uint32_t>(names_.size());
    names_.push_back(name);
    return slots_[at];
}

uint32_t NameTable::find(std::string_view name) const {
    for (size_t at = home(name); slots_[at] != npos; at = (at + 1) & (slots_.size() - 1))
        if (names_[slots_[at]] == name) return slots_[at];
    return npos;
}

bool EntryDecls::defer(const char *name, bool lasting) noexcept {
    try {
        if (groups_.empty() || groups_.back().at != text_.size()) groups_.push_back({text_.size(), names_.size()});
        names_.push_back(lasting ? name : copies_.emplace_back(name).c_str());
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

size_t EntryDecls::place(size_t body) const {
    if (names_.empty()) return 0;
    // Which names to declare: all, or those the text names.  The text's
    // identifiers that could be one of them go into a table of their own:
    // a body names few distinct ones, where the names may be 100,000.
    std::vector<bool> keep(names_.size(), true);
    const std::string slotdecl = std::string("double ") + kTempSlotPrefix;
    if (body <= text_.size() && text_.find(slotdecl, body) != std::string::npos) {
        std::array<bool, 256> firsts{};
        for (const char *name : names_) firsts[static_cast<unsigned char>(name[0])] = true;
        NameTable named(256);
        // The shapes (length, last byte) of the identifiers entered: a name
        // of no such shape is not looked up (most are not).
        std::bitset<kShapes> shapes;
        const std::string_view all(text_);
        eachident(all, firsts, SIZE_MAX, [&](size_t at, size_t len) {
            const std::string_view ident = all.substr(at, len);
            named.enter(ident);
            shapes.set(shape(ident));
        });
        for (size_t n = 0; n < names_.size(); n++) {
            const std::string_view name(names_[n]);
            keep[n] = shapes.test(shape(name)) && named.find(name) != NameTable::npos;
        }
    }
    // Each group's lines, then the text moved up behind them from the last
    // group to the first, in place.
    std::vector<std::string> lines(groups_.size());
    size_t added = 0;
    for (size_t g = 0; g < groups_.size(); g++) {
        const size_t last = g + 1 < groups_.size() ? groups_[g + 1].first : names_.size();
        for (size_t n = groups_[g].first; n < last; n++)
            if (keep[n]) lines[g].append(kTempDecl).append(names_[n]).append(";\n");
        added += lines[g].size();
    }
    const size_t total = added;
    if (total == 0) return 0;
    size_t from = text_.size();
    text_.resize(from + added);
    char *const t = text_.data();
    for (size_t g = groups_.size(); g-- > 0;) {
        const size_t at = groups_[g].at;
        std::memmove(t + at + added, t + at, from - at);
        added -= lines[g].size();
        std::memcpy(t + at + added, lines[g].data(), lines[g].size());
        from = at;
    }
    return total;
}

}  // namespace cmpg
