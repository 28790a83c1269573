// The prologue declarations of temporaries that a fast block's fold moved
// into shared locals (cmpentrytemps.h), taken out of the entry's text.
#include "codegen/cmpentrytemps.h"

#include "codegen/cmpentrypdvs.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace cmpg {

const char kTempSlotPrefix[] = "qks_";

namespace {

// How cmpqkg_stackvars declares a numeric temporary: this, its name, ";".
constexpr std::string_view kTempDecl = "   double      ";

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

void dropunusedtemps(std::string &text, size_t prologue) {
    if (prologue > text.size()) return;
    const std::string slotdecl = std::string("double ") + kTempSlotPrefix;
    if (text.find(slotdecl, prologue) == std::string::npos) return;
    const std::string_view all(text);
    // The declaration lines: [from, to) with the line's end, and the name.
    struct Decl {
        size_t from, to;
        std::string_view name;
    };
    std::vector<Decl> decls;
    std::array<bool, 256> firsts{};
    for (size_t at = 0; at < prologue;) {
        size_t end = all.find('\n', at);
        if (end == std::string_view::npos || end > prologue) end = prologue;
        const std::string_view line = all.substr(at, end - at);
        if (line.size() > kTempDecl.size() + 1 && line.substr(0, kTempDecl.size()) == kTempDecl && line.back() == ';') {
            const std::string_view name = line.substr(kTempDecl.size(), line.size() - kTempDecl.size() - 1);
            bool plain = !(name[0] >= '0' && name[0] <= '9');
            for (char c : name) plain = plain && identchar(c);
            if (plain) {
                decls.push_back({at, end < text.size() ? end + 1 : end, name});
                firsts[static_cast<unsigned char>(name[0])] = true;
            }
        }
        at = end + 1;
    }
    if (decls.empty()) return;
    NameTable table(decls.size());
    for (const Decl &d : decls) table.enter(d.name);
    std::vector<uint32_t> uses(decls.size(), 0);
    // Every occurrence as a name of its own, the declarations' among them.
    const char *p = text.data(), *const end = p + text.size();
    while (p < end) {
        if (!identchar(*p)) {
            ++p;
            continue;
        }
        const char *const start = p;
        while (p < end && identchar(*p)) ++p;
        if (!firsts[static_cast<unsigned char>(*start)]) continue;
        const uint32_t n = table.find(std::string_view(start, static_cast<size_t>(p - start)));
        if (n != NameTable::npos) uses[n]++;
    }
    // The lines named only by themselves, taken out in one move of the text.
    std::vector<std::pair<size_t, size_t>> drops;
    for (const Decl &d : decls)
        if (uses[table.find(d.name)] == 1) drops.emplace_back(d.from, d.to);
    erasespans(text, drops);
}

}  // namespace cmpg
