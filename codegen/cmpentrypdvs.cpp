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

// Whether name occurs in text as an identifier of its own outside
// [skipfrom, skipto).
bool named(std::string_view text, std::string_view name, size_t skipfrom, size_t skipto) {
    for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        if (at >= skipfrom && at < skipto) continue;
        const size_t after = at + name.size();
        if (at > 0 && identchar(text[at - 1])) continue;
        if (after < text.size() && identchar(text[after])) continue;
        return true;
    }
    return false;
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
    for (size_t from = 0; from < scope;) {
        size_t end = all.find('\n', from);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view name = declared(all.substr(from, end - from));
        const size_t to = end < all.size() ? end + 1 : end;
        if (!name.empty() && !named(all, name, from, to)) drop.push_back({from, to});
        from = to;
    }
    for (auto it = drop.rbegin(); it != drop.rend(); ++it) text.erase(it->from, it->to - it->from);
}

}  // namespace cmpg
