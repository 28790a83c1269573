// The prologue declarations of temporaries that a fast block's fold moved
// into shared locals (cmpentrytemps.h), taken out of the entry's text.
#include "codegen/cmpentrytemps.h"

#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cmpg {

const char kTempSlotPrefix[] = "qks_";

namespace {

// How cmpqkg_stackvars declares a numeric temporary: this, its name, ";".
constexpr std::string_view kTempDecl = "   double      ";

constexpr std::array<bool, 256> kIdentChars = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; c++) t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return t;
}();

bool identchar(char c) { return kIdentChars[static_cast<unsigned char>(c)]; }

}  // namespace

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
    std::unordered_map<std::string_view, uint32_t> uses;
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
                uses.emplace(name, 0);
                firsts[static_cast<unsigned char>(name[0])] = true;
            }
        }
        at = end + 1;
    }
    if (decls.empty()) return;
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
        const auto it = uses.find(std::string_view(start, static_cast<size_t>(p - start)));
        if (it != uses.end()) it->second++;
    }
    // The lines named only by themselves, taken out in one move of the text.
    std::vector<bool> unused(decls.size());
    for (size_t i = 0; i < decls.size(); i++) unused[i] = uses.find(decls[i].name)->second == 1;
    uses.clear();
    size_t kept = decls.front().from, from = kept;
    for (size_t i = 0; i < decls.size(); i++) {
        const Decl &d = decls[i];
        if (!unused[i]) continue;
        std::memmove(text.data() + kept, text.data() + from, d.from - from);
        kept += d.from - from;
        from = d.to;
    }
    std::memmove(text.data() + kept, text.data() + from, text.size() - from);
    kept += text.size() - from;
    text.resize(kept);
}

}  // namespace cmpg
