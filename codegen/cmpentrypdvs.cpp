// Dropping the PDV block pointers an entry function never reads: see
// cmpentrypdvs.h.
#include "codegen/cmpentrypdvs.h"

#include <cctype>
#include <string_view>
#include <vector>

namespace cmpg {

namespace {

bool identchar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The pointer a prologue declaration line declares ("pdvN"), or empty when
// the line is no such declaration.
std::string_view declared(std::string_view line) {
    const bool plain = line.starts_with("   double* pdv");
    if (!plain && !line.starts_with("   struct ")) return {};
    if (!line.ends_with("];") || line.find(" = (") == std::string_view::npos ||
        line.find("thread->pdvs[") == std::string_view::npos)
        return {};
    const size_t star = line.find("* pdv");
    if (star == std::string_view::npos) return {};
    const size_t start = star + 2;
    size_t end = start + 3;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) end++;
    if (end == start + 3 || line.compare(end, 3, " = ") != 0) return {};
    return line.substr(start, end - start);
}

// How often each pointer name "pdvN" occurs in text as an identifier of its
// own, by N (names with N of kMaxBlock or more are not counted).
constexpr size_t kMaxBlock = 4096;
std::vector<unsigned> namecounts(std::string_view text) {
    std::vector<unsigned> counts;
    for (size_t at = text.find("pdv"); at != std::string_view::npos; at = text.find("pdv", at + 3)) {
        if (at > 0 && identchar(text[at - 1])) continue;
        size_t end = at + 3, n = 0;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) && n < kMaxBlock)
            n = n * 10 + static_cast<size_t>(text[end++] - '0');
        if (end == at + 3 || n >= kMaxBlock || (end < text.size() && identchar(text[end]))) continue;
        if (counts.size() <= n) counts.resize(n + 1);
        counts[n]++;
    }
    return counts;
}

// N of a name "pdvN" (declared() gives only such names).
size_t blockof(std::string_view name) {
    size_t n = 0;
    for (size_t i = 3; i < name.size() && n < kMaxBlock; i++) n = n * 10 + static_cast<size_t>(name[i] - '0');
    return n;
}

}  // namespace

void dropunusedpdvs(std::string &text) {
    const std::string_view all(text);
    const size_t scope = all.find("\n   QK_EXCEPTION_SCOPE;");
    if (scope == std::string_view::npos) return;
    struct Span {
        size_t from, to;  // the line and its line end
    };
    std::vector<Span> drop;
    // One count of every pointer name over the whole text: a declared
    // pointer whose only occurrence is its own declaration is unused.
    const std::vector<unsigned> counts = namecounts(all);
    for (size_t from = 0; from < scope;) {
        size_t end = all.find('\n', from);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view name = declared(all.substr(from, end - from));
        const size_t to = end < all.size() ? end + 1 : end;
        if (!name.empty()) {
            const size_t n = blockof(name);
            if (n < counts.size() && counts[n] == 1) drop.push_back({from, to});
        }
        from = to;
    }
    for (auto it = drop.rbegin(); it != drop.rend(); ++it) text.erase(it->from, it->to - it->from);
}

}  // namespace cmpg
