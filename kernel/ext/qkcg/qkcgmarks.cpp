// The second tier's marks on the fast blocks of a unit's text: see
// qkcgmarks.h.
#include "kernel/ext/qkcg/qkcgmarks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace qkcgmarks {

namespace {

// The position of the '{' that opens the block whose closing '}' is at
// `close`, or npos when none is found or the text between holds a literal
// (a fast block's body holds none: the marks then leave the block alone).
size_t opening(const std::string &text, size_t close, size_t from) {
    int depth = 0;
    for (size_t i = close + 1; i-- > from;) {
        const char c = text[i];
        if (c == '"' || c == '\'') return std::string::npos;
        if (c == '}') depth++;
        if (c == '{' && --depth == 0) return i;
    }
    return std::string::npos;
}

// The position of the last character other than a blank before `at`
// (after `from`), or npos.
size_t lastNonBlank(const std::string &text, size_t at, size_t from) {
    while (at > from) {
        const char c = text[--at];
        if (c != ' ' && c != '\n' && c != '\t') return at;
    }
    return std::string::npos;
}

// The number after `at` (which points past a label's prefix) when a ':'
// follows it, else empty; `end` is set past the digits.
std::string number(const std::string &text, size_t at, size_t &end) {
    end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) end++;
    if (end == at || end >= text.size() || text[end] != ':') return {};
    return text.substr(at, end - at);
}

// The bodies whose copies stay in place: "FASTB_k: ;" and then the body.
void inPlace(const std::string &text, size_t from, std::vector<std::pair<size_t, std::string>> &marks) {
    static const char kFast[] = "\nFASTB_";
    for (size_t at = text.find(kFast, from); at != std::string::npos; at = text.find(kFast, at + 1)) {
        size_t end = 0;
        const std::string k = number(text, at + sizeof kFast - 1, end);
        if (k.empty() || text.compare(end, 3, ": ;") != 0) continue;
        size_t open = end + 3;
        while (open < text.size() && (text[open] == ' ' || text[open] == '\n')) open++;
        if (open < text.size() && text[open] == '{') marks.emplace_back(open, k);
    }
}

}  // namespace

void markFastBodies(std::string &text, size_t from) {
    static const char kCheck[] = "\nCHECKB_";
    std::vector<std::pair<size_t, std::string>> marks;  // (position of '{', block number)
    inPlace(text, from, marks);
    for (size_t at = text.find(kCheck, from); at != std::string::npos; at = text.find(kCheck, at + 1)) {
        size_t end = 0;
        const std::string k = number(text, at + sizeof kCheck - 1, end);
        if (k.empty()) continue;
        // "}" then "goto ENDB_k;" on the lines just before.
        const std::string jump = "goto ENDB_" + k + ";";
        if (at < jump.size() + from || text.compare(at - jump.size(), jump.size(), jump) != 0) continue;
        const size_t close = lastNonBlank(text, at - jump.size(), from);
        if (close == std::string::npos || text[close] != '}') continue;
        const size_t open = opening(text, close, from);
        if (open == std::string::npos) continue;
        // The body stands as a statement of its own (never the branch of
        // an if, which a label ahead of it would take the body out of).
        const size_t before = lastNonBlank(text, open, from);
        if (before == std::string::npos || !std::strchr(";{}:", text[before])) continue;
        marks.emplace_back(open, k);
    }
    if (marks.empty()) return;
    std::sort(marks.begin(), marks.end());
    marks.erase(std::unique(marks.begin(), marks.end(),
                            [](const auto &a, const auto &b) { return a.first == b.first; }),
                marks.end());
    std::string out;
    out.reserve(text.size() + marks.size() * 24);
    size_t copied = 0;
    for (const auto &m : marks) {
        out.append(text, copied, m.first - copied);
        out += "QKPLAIN_" + m.second + ": ; ";
        copied = m.first;
    }
    out.append(text, copied, std::string::npos);
    text.swap(out);
}

}  // namespace qkcgmarks
