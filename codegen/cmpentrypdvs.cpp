// Dropping the PDV block pointers and other prologue locals an entry
// function never reads: see cmpentrypdvs.h.
#include "codegen/cmpentrypdvs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/cmpentrytemps.h"

namespace cmpg {

const char kEntryThreadDecl[] = "   cmpthrdptr  thread = &ctx->threads[nthread];";
const char kEntryFuncdersDecl[] = "   double    * _funcders = 0;";
const char kEntryDerDecl[] = "   int         _der_ = (int) * thread->_der_;";
const char kEntryIncodeDecl[] = "   char    prev_incodestream = 1;";
const char kEntryVoffsetDecl[] = "   int        voffset = 0;";
// Every jump to QKCHKB sets qkchkb first (cmpgblock.cpp): no first value,
// which would be a store at every run.
const char kEntryChkbDecl[] = "   int        qkchkb;";
const char kEntryScopeDecl[] = "   QK_EXCEPTION_SCOPE;";

namespace {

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

// [from, to) of a piece of text to take out.
using Span = std::pair<size_t, size_t>;

}  // namespace

void erasespans(std::string &text, const std::vector<Span> &spans) {
    if (spans.empty()) return;
    size_t kept = spans.front().first;
    for (size_t d = 0; d < spans.size(); d++) {
        const size_t from = spans[d].second, to = d + 1 < spans.size() ? spans[d + 1].first : text.size();
        std::memmove(text.data() + kept, text.data() + from, to - from);
        kept += to - from;
    }
    text.resize(kept);
}

void dropunusedpdvs(std::string &text) {
    const std::string_view all(text);
    const size_t scope = all.find("\n   QK_EXCEPTION_SCOPE;");
    if (scope == std::string_view::npos) return;
    std::vector<Span> drop;  // each line with its line end, in order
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
    erasespans(text, drop);
}

}  // namespace cmpg

namespace cmpg {

namespace {

// Where name occurs in text from `at` on as an identifier of its own, or npos.
size_t findname(std::string_view text, std::string_view name, size_t at = 0) {
    for (at = text.find(name, at); at != std::string_view::npos; at = text.find(name, at + 1)) {
        const size_t end = at + name.size();
        if ((at == 0 || !identchar(text[at - 1])) && (end == text.size() || !identchar(text[end]))) return at;
    }
    return std::string_view::npos;
}

// The names dropunusedlocals looks for, and how often each occurs in a text
// as an identifier of its own, counted in one pass over the text (a search
// per name scanned an entry of 1,000 statements a dozen times, about 4% of
// its whole compile).
enum Name { kThread, kFuncders, kDer, kIncode, kVoffset, kChkb, kExcLabel, kExcFrom, kOnExc, kSync, kSyncEnd, kExcMacro,
            kNameCount };
constexpr std::string_view kNames[kNameCount] = {
    "thread",         "_funcders",     "_der_",   "prev_incodestream", "voffset",       "qkchkb",
    "qk_exc_label__", "qk_exc_from__", "ON_EXCEPTION_GOTO", "FP_SYNC", "FP_SYNC_END", "EXCEPTION_LABEL"};
using NameCounts = std::array<size_t, kNameCount>;

// The first characters of the names: most identifiers of generated text
// start with none of them.
constexpr std::array<bool, 256> kFirstChars = [] {
    std::array<bool, 256> t{};
    for (std::string_view n : kNames) t[static_cast<unsigned char>(n[0])] = true;
    return t;
}();

// The names by length (none is shorter than 5 or longer than 17 characters,
// no length has more than two): an identifier is compared with the names of
// its length only.
constexpr size_t kMinName = 5, kMaxName = 17;
constexpr std::array<std::array<int, 2>, kMaxName + 1> kByLength = [] {
    std::array<std::array<int, 2>, kMaxName + 1> t{};
    for (auto &row : t) row = {-1, -1};
    for (int i = 0; i < kNameCount; i++) {
        auto &row = t[kNames[i].size()];
        row[row[0] < 0 ? 0 : 1] = i;
    }
    return t;
}();

// Adds one to the count of the name the identifier text[at, at + len) is,
// when it is one of them.
inline void countident(const unsigned char *text, size_t at, size_t len, NameCounts &counts) {
    if (len < kMinName || len > kMaxName) return;
    const std::string_view ident(reinterpret_cast<const char *>(text + at), len);
    // The first byte before the rest: the generated text's own names
    // (qkv_0, qkc_1, ...) share first bytes and lengths with a few.
    for (int i : kByLength[len])
        if (i >= 0 && ident[0] == kNames[i][0] && ident == kNames[i]) {
            counts[i]++;
            return;
        }
}

// How often each name occurs in text as an identifier of its own (an entry
// of 1,000 statements is a few hundred kilobytes: eachident).
NameCounts countnames(std::string_view text) {
    NameCounts counts{};
    const auto *const p = reinterpret_cast<const unsigned char *>(text.data());
    eachident(text, kFirstChars, kMaxName, [&](size_t at, size_t len) { countident(p, at, len, counts); });
    return counts;
}

// Takes each use of FP_SYNC() and FP_SYNC_END(label) out of text from `from`
// on, leaving the statement's semicolon as an empty statement; the names in
// what it took out are taken off `counts`.
void dropsyncs(std::string &text, size_t from, NameCounts &counts) {
    std::string out;
    out.reserve(text.size());
    out.append(text, 0, from);
    size_t at = from;
    // The next use of each name at or after `at` (each found again only
    // once passed, so that the text is scanned about once).
    size_t hit = findname(text, "FP_SYNC", at), end = findname(text, "FP_SYNC_END", at);
    for (;;) {
        if (hit < at) hit = findname(text, "FP_SYNC", at);
        if (end < at) end = findname(text, "FP_SYNC_END", at);
        const size_t first = hit < end ? hit : end;
        if (first == std::string::npos) break;
        // The macro's call as written: its name, "(", a label or nothing,
        // ")", all on one line.
        const size_t open = first + (first == hit ? 7 : 11);
        const size_t close = text.find_first_of(")\n", open);
        if (open >= text.size() || text[open] != '(' || close == std::string::npos || text[close] != ')') {
            const size_t next = open < text.size() ? open : text.size();
            out.append(text, at, next - at);
            at = next;
            continue;
        }
        out.append(text, at, first - at);
        const NameCounts gone = countnames(std::string_view(text).substr(first, close + 1 - first));
        for (int i = 0; i < kNameCount; i++) counts[i] -= gone[i];
        at = close + 1;
    }
    out.append(text, at, std::string::npos);
    text.swap(out);
}

}  // namespace

void dropunusedlocals(std::string &text, size_t prologue) {
    if (prologue > text.size()) return;
    // The scope's variables are read only through the compile service's
    // macros (kernel/ext/qkcg: ON_EXCEPTION_GOTO, FP_SYNC, FP_SYNC_END,
    // EXCEPTION_LABEL) or by name.  Only ON_EXCEPTION_GOTO arms the scope:
    // the generator names qk_exc_label__ itself only where an exception
    // label disarms it ("ERRn_k: qk_exc_label__ = 0;"), so without an
    // arming every sync is a test that never holds.
    NameCounts body = countnames(std::string_view(text).substr(prologue));
    if (body[kOnExc] == 0 && (body[kSync] != 0 || body[kSyncEnd] != 0)) {
        dropsyncs(text, prologue, body);
    }
    NameCounts all = countnames(std::string_view(text).substr(0, prologue));
    for (int i = 0; i < kNameCount; i++) all[i] += body[i];
    struct Local {
        const char *decl;
        std::initializer_list<Name> names;
    };
    // In the order the prologue writes them.
    static const Local kLocals[] = {
        {kEntryThreadDecl, {kThread}},
        {kEntryFuncdersDecl, {kFuncders}},
        {kEntryDerDecl, {kDer}},
        {kEntryIncodeDecl, {kIncode}},
        {kEntryVoffsetDecl, {kVoffset}},
        {kEntryChkbDecl, {kChkb}},
        {kEntryScopeDecl, {kExcLabel, kExcFrom, kOnExc, kSync, kSyncEnd, kExcMacro}},
    };
    // Each declaration as a line of its own among the prologue's, found in
    // one pass over its lines (a prologue declares a long statement's
    // temporaries one per line: 100,000 lines, where a search per
    // declaration would read them all seven times).
    constexpr size_t kCount = std::size(kLocals);
    const std::string_view all_text(text);
    std::array<size_t, kCount> lineat;
    std::array<std::string_view, kCount> decls;
    lineat.fill(std::string_view::npos);
    for (size_t i = 0; i < kCount; i++) decls[i] = kLocals[i].decl;
    for (size_t at = 0, found = 0; at < prologue && found < kCount;) {
        const size_t end = all_text.find('\n', at);
        const std::string_view line = all_text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        for (size_t i = 0; i < kCount; i++)
            if (lineat[i] == std::string_view::npos && line == decls[i] && at + line.size() <= prologue) {
                lineat[i] = at;
                found++;
            }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    std::vector<Span> drops;  // each line taken out
    for (size_t i = kCount; i-- > 0;) {
        const std::string_view decl = decls[i];
        const size_t from = lineat[i];
        if (from == std::string_view::npos) continue;
        const size_t to = from + decl.size() < all_text.size() ? from + decl.size() + 1 : from + decl.size();
        // Named outside its own line: more uses in the text than in the line.
        const NameCounts own = countnames(all_text.substr(from, to - from));
        bool named = false;
        for (Name n : kLocals[i].names) named = named || all[n] > own[n];
        if (named) continue;
        for (int n = 0; n < kNameCount; n++) all[n] -= own[n];
        drops.emplace_back(from, to);
    }
    std::sort(drops.begin(), drops.end());
    erasespans(text, drops);
}

}  // namespace cmpg
