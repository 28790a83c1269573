// grammar.cpp - grammar source reader, LL(1) analysis, cheapest insertion
// strings and the packing of the grammar record's tables.
#include "tools/grammargen/grammar.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <queue>
#include <set>
#include <memory>
#include <sstream>

namespace grammargen {

namespace {

constexpr long kInf = LONG_MAX / 4;

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

// "line N" of the grammar text, "FILE line N" of an included file.
std::string lineMsg(const std::string &source, int line, const std::string &m) {
    return (source.empty() ? "" : source + " ") + "line " + std::to_string(line) + ": " + m;
}

bool isNonterminalWord(const std::string &w) {
    if (w.empty() || w[0] < 'a' || w[0] > 'z') return false;
    for (char c : w)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

bool parseInt(const std::string &s, long &out) {
    if (s.empty()) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return false;
    for (size_t j = i; j < s.size(); ++j)
        if (s[j] < '0' || s[j] > '9') return false;
    if (s.size() - i > 9) return false;
    out = std::stol(s);
    return true;
}

// Splits a directive's words; a quoted word keeps its inner text.
bool splitWords(const std::string &s, std::vector<std::string> &out, std::vector<bool> *quoted) {
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t') { ++i; continue; }
        if (s[i] == '"') {
            size_t j = s.find('"', i + 1);
            if (j == std::string::npos) return false;
            out.push_back(s.substr(i + 1, j - i - 1));
            if (quoted) quoted->push_back(true);
            i = j + 1;
        } else {
            size_t j = i;
            while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
            out.push_back(s.substr(i, j - i));
            if (quoted) quoted->push_back(false);
            i = j;
        }
    }
    return true;
}

// One element of an alternative before names are resolved.
struct RawSym {
    enum Kind { kTerminal, kNonterminal, kAction } kind;
    std::string name;
    Action action;
};

struct RawRule {
    std::string lhs;
    std::vector<std::vector<RawSym>> alts;
    int line;
    std::string source;  // the included file it was read from, or empty
};

bool parseAction(const std::string &body, Action &a) {
    // body without braces: "c" or "c:a,b,..."
    size_t colon = body.find(':');
    long v;
    if (!parseInt(trim(body.substr(0, colon)), v)) return false;
    a.code = static_cast<int>(v);
    a.args.clear();
    if (colon == std::string::npos) return true;
    std::string rest = body.substr(colon + 1);
    size_t p = 0;
    while (true) {
        size_t q = rest.find(',', p);
        if (!parseInt(trim(rest.substr(p, q == std::string::npos ? std::string::npos : q - p)), v)) return false;
        a.args.push_back(static_cast<int>(v));
        if (q == std::string::npos) break;
        p = q + 1;
    }
    return true;
}

bool parseAlternatives(const std::string &rhs, RawRule &rule, std::string &err) {
    rule.alts.emplace_back();
    size_t i = 0;
    bool sawEmpty = false;
    while (i < rhs.size()) {
        char c = rhs[i];
        if (c == ' ' || c == '\t') { ++i; continue; }
        auto &alt = rule.alts.back();
        if (c == '|') {
            if (alt.empty() && !sawEmpty) { err = "empty alternative without (empty)"; return false; }
            rule.alts.emplace_back();
            sawEmpty = false;
            ++i;
            continue;
        }
        if (sawEmpty) { err = "(empty) must stand alone in its alternative"; return false; }
        if (c == '"') {
            size_t j = rhs.find('"', i + 1);
            if (j == std::string::npos || j == i + 1) { err = "unterminated or empty quoted terminal"; return false; }
            alt.push_back({RawSym::kTerminal, rhs.substr(i + 1, j - i - 1), {}});
            i = j + 1;
            continue;
        }
        if (c == '{') {
            size_t j = rhs.find('}', i + 1);
            Action a;
            if (j == std::string::npos || !parseAction(rhs.substr(i + 1, j - i - 1), a)) {
                err = "malformed action symbol";
                return false;
            }
            alt.push_back({RawSym::kAction, "", a});
            i = j + 1;
            continue;
        }
        size_t j = i;
        while (j < rhs.size() && rhs[j] != ' ' && rhs[j] != '\t') ++j;
        std::string w = rhs.substr(i, j - i);
        i = j;
        if (w == "(empty)") {
            if (!alt.empty()) { err = "(empty) must stand alone in its alternative"; return false; }
            sawEmpty = true;
            continue;
        }
        alt.push_back({isNonterminalWord(w) ? RawSym::kNonterminal : RawSym::kTerminal, w, {}});
    }
    if (rule.alts.back().empty() && !sawEmpty) { err = "empty alternative without (empty)"; return false; }
    return true;
}

}  // namespace

int Grammar::findTerminal(std::string_view name) const {
    for (size_t i = 0; i < terminals.size(); ++i)
        if (terminals[i].name == name) return static_cast<int>(i) + 1;
    return 0;
}

std::string Grammar::symbolName(int sym) const {
    if (sym < 0) {
        const Action &a = actions[-sym - 1];
        std::string s = "{" + std::to_string(a.code);
        for (size_t i = 0; i < a.args.size(); ++i) s += (i ? "," : ":") + std::to_string(a.args[i]);
        return s + "}";
    }
    if (isTerminal(sym)) return "\"" + terminals[sym - 1].name + "\"";
    return nonterminals[ntIndex(sym)];
}

bool parseGrammar(std::string_view text, Grammar &g, std::string &err) {
    return parseGrammar(text, g, err, IncludeReader{});
}

bool parseGrammar(std::string_view text, Grammar &g, std::string &err, const IncludeReader &include) {
    g = Grammar{};
    std::vector<RawRule> rules;
    struct CostLine { int cost; std::vector<std::string> names; bool del; int line; std::string source; };
    std::vector<CostLine> costs;
    // Sources being read: the grammar text, then each included file on top
    // of the one that includes it.  Messages name the line of the source they
    // come from ("FILE line N" inside an included file).
    struct Source {
        std::istringstream in;
        std::string name;  // empty for the grammar text itself
        int line = 0;
    };
    std::vector<std::unique_ptr<Source>> sources;
    sources.push_back(std::make_unique<Source>());
    sources.back()->in.str(std::string(text));
    auto here = [&](int line, const std::string &m) { return lineMsg(sources.back()->name, line, m); };
    std::string raw;
    int lineNo = 0;
    while (!sources.empty()) {
        if (!std::getline(sources.back()->in, raw)) {
            sources.pop_back();
            if (!sources.empty()) lineNo = sources.back()->line;
            continue;
        }
        lineNo = ++sources.back()->line;
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '%') {
            std::vector<std::string> w;
            std::vector<bool> q;
            if (!splitWords(line, w, &q)) { err = here(lineNo, "unterminated quote"); return false; }
            const std::string &d = w[0];
            long v = 0;
            if (d == "%include") {
                // The included file's lines are read here, as if written in
                // place of the directive.
                if (w.size() != 2 || !q[1]) { err = here(lineNo, "%include \"FILE\""); return false; }
                if (sources.size() > 8) { err = here(lineNo, "includes nested too deeply"); return false; }
                std::string body;
                if (!include || !include(w[1], body)) { err = here(lineNo, "cannot read " + w[1]); return false; }
                sources.push_back(std::make_unique<Source>());
                sources.back()->in.str(body);
                sources.back()->name = w[1];
                continue;
            }
            if (d == "%expect") {
                if (w.size() != 3 || !parseInt(w[2], v)) { err = here(lineNo, "%expect WHAT N"); return false; }
                g.expects[w[1]] = v;
            } else if (d == "%terminal") {
                if (w.size() != 3 || !parseInt(w[1], v) || w[2].empty()) {
                    err = here(lineNo, "%terminal CODE \"NAME\"");
                    return false;
                }
                if (v != g.terminalCount() + 1) { err = here(lineNo, "terminal codes must run 1, 2, ... in order"); return false; }
                if (g.findTerminal(w[2])) { err = here(lineNo, "terminal \"" + w[2] + "\" named twice"); return false; }
                if (g.terminalCount() >= kMaxTerminals) { err = here(lineNo, "too many terminals"); return false; }
                g.terminals.push_back({w[2], -1, -1});
            } else if (d == "%default-delete" || d == "%default-insert") {
                if (w.size() != 2 || !parseInt(w[1], v) || v < 1 || v > 127) {
                    err = here(lineNo, d + " COST (1..127)");
                    return false;
                }
                (d == "%default-delete" ? g.defaultDelete : g.defaultInsert) = static_cast<int>(v);
            } else if (d == "%delete" || d == "%insert") {
                if (w.size() < 3 || !parseInt(w[1], v) || v < 1 || v > 127) {
                    err = here(lineNo, d + " COST NAME ...");
                    return false;
                }
                costs.push_back({static_cast<int>(v), {w.begin() + 2, w.end()}, d == "%delete", lineNo, sources.back()->name});
            } else if (d == "%token-classes" || d == "%repair-window") {
                if (w.size() != 2 || !parseInt(w[1], v) || v < 0 || v > 32767) {
                    err = here(lineNo, d + " N");
                    return false;
                }
                (d == "%token-classes" ? g.tokenClasses : g.repairWindow) = static_cast<int>(v);
            } else if (d == "%resolve") {
                if (w.size() != 4) { err = here(lineNo, "%resolve LHS TERMINAL ALT"); return false; }
                Resolve r{w[1], w[2], 0, lineNo};
                if (w[3] != "(empty)") {
                    if (!parseInt(w[3], v) || v < 1) { err = here(lineNo, "ALT is a number from 1 or (empty)"); return false; }
                    r.alternative = static_cast<int>(v);
                }
                g.resolves.push_back(r);
            } else {
                err = here(lineNo, "unknown directive " + d);
                return false;
            }
            continue;
        }
        if (line.size() > 1 && line[0] == '-' && (line[1] == ' ' || line[1] == '\t')) line = trim(line.substr(1));
        size_t arrow = line.find("\xE2\x86\x92");  // U+2192
        size_t arrowLen = 3;
        if (arrow == std::string::npos) {
            arrow = line.find("->");
            arrowLen = 2;
        }
        if (arrow == std::string::npos) { err = here(lineNo, "expected LHS -> alternatives"); return false; }
        RawRule rule;
        rule.lhs = trim(line.substr(0, arrow));
        rule.line = lineNo;
        rule.source = sources.back()->name;
        if (!isNonterminalWord(rule.lhs)) { err = here(lineNo, "left side must be a lower-case name"); return false; }
        std::string perr;
        if (!parseAlternatives(line.substr(arrow + arrowLen), rule, perr)) { err = here(lineNo, perr); return false; }
        for (const auto &r : rules)
            if (r.lhs == rule.lhs) { err = here(lineNo, rule.lhs + " already defined on " + (r.source.empty() ? "" : r.source + " ") + "line " + std::to_string(r.line)); return false; }
        rules.push_back(std::move(rule));
    }
    if (g.terminals.empty()) { err = "no terminals"; return false; }
    if (rules.empty()) { err = "no productions"; return false; }
    for (const auto &c : costs) {
        for (const auto &n : c.names) {
            int code = g.findTerminal(n);
            if (!code) { err = lineMsg(c.source, c.line, "unknown terminal " + n); return false; }
            (c.del ? g.terminals[code - 1].deleteCost : g.terminals[code - 1].insertCost) = c.cost;
        }
    }
    for (auto &t : g.terminals) {
        if (t.deleteCost < 0) t.deleteCost = g.defaultDelete;
        if (t.insertCost < 0) t.insertCost = g.defaultInsert;
    }
    std::map<std::string, int> ntIndex;
    for (const auto &r : rules) {
        ntIndex[r.lhs] = static_cast<int>(g.nonterminals.size());
        g.nonterminals.push_back(r.lhs);
    }
    std::map<Action, int> actionIds;
    for (const auto &r : rules) {
        for (const auto &alt : r.alts) {
            Production p;
            p.lhs = ntIndex[r.lhs];
            p.line = r.line;
            for (const auto &s : alt) {
                switch (s.kind) {
                case RawSym::kTerminal: {
                    int code = g.findTerminal(s.name);
                    if (!code) { err = lineMsg(r.source, r.line, "unknown terminal " + s.name); return false; }
                    p.rhs.push_back(code);
                    break;
                }
                case RawSym::kNonterminal: {
                    auto it = ntIndex.find(s.name);
                    if (it == ntIndex.end()) { err = lineMsg(r.source, r.line, "undefined nonterminal " + s.name); return false; }
                    p.rhs.push_back(g.ntSymbol(it->second));
                    break;
                }
                case RawSym::kAction: {
                    auto [it, fresh] = actionIds.emplace(s.action, static_cast<int>(g.actions.size()) + 1);
                    if (fresh) g.actions.push_back(s.action);
                    p.rhs.push_back(-it->second);
                    break;
                }
                }
            }
            g.productions.push_back(std::move(p));
        }
    }
    return true;
}

long stringCost(const Grammar &g, const Tables &, const std::vector<int> &terminals) {
    long c = 0;
    for (int t : terminals) c += g.terminals[t - 1].insertCost;
    return c;
}

// Predictive parse of terminals from nonterminal nt alone; true when the
// whole string is consumed and what is left derives the empty string.
bool derives(const Grammar &g, const Tables &t, int nt, const std::vector<int> &terminals) {
    std::vector<int> stack{g.ntSymbol(nt)};
    size_t pos = 0;
    int guard = 0;
    while (!stack.empty()) {
        if (++guard > 1000000) return false;
        int top = stack.back();
        if (top < 0) { stack.pop_back(); continue; }
        if (g.isTerminal(top)) {
            if (pos >= terminals.size() || terminals[pos] != top) return false;
            stack.pop_back();
            ++pos;
            continue;
        }
        int n = g.ntIndex(top);
        if (pos >= terminals.size()) {
            if (!t.nullable[n]) return false;
            stack.pop_back();
            continue;
        }
        int e = t.cell[n][terminals[pos]];
        if (!e) return false;
        stack.pop_back();
        const auto &rhs = g.productions[std::abs(e) - 1].rhs;
        for (auto it = rhs.rbegin(); it != rhs.rend(); ++it) stack.push_back(*it);
    }
    return pos == terminals.size();
}

bool buildTables(const Grammar &g, Tables &t, std::vector<std::string> &errors) {
    t = Tables{};
    const int T = g.terminalCount();
    const int N = static_cast<int>(g.nonterminals.size());
    const int P = static_cast<int>(g.productions.size());
    auto fail = [&](const std::string &m) { errors.push_back(m); };

    // Nullable and FIRST, to a fixed point.
    t.nullable.assign(N, false);
    t.first.assign(N, TermSet{});
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto &p : g.productions) {
            bool allNull = true;
            TermSet f;
            for (int s : p.rhs) {
                if (s < 0) continue;
                if (g.isTerminal(s)) { f.set(s); allNull = false; break; }
                f |= t.first[g.ntIndex(s)];
                if (!t.nullable[g.ntIndex(s)]) { allNull = false; break; }
            }
            TermSet merged = t.first[p.lhs] | f;
            if (merged != t.first[p.lhs]) { t.first[p.lhs] = merged; changed = true; }
            if (allNull && !t.nullable[p.lhs]) { t.nullable[p.lhs] = true; changed = true; }
        }
    }
    // FIRST of a production's right side from position i, and whether that tail is nullable.
    auto firstOf = [&](const std::vector<int> &rhs, size_t from, bool &nullTail) {
        TermSet f;
        nullTail = true;
        for (size_t i = from; i < rhs.size(); ++i) {
            int s = rhs[i];
            if (s < 0) continue;
            if (g.isTerminal(s)) { f.set(s); nullTail = false; break; }
            f |= t.first[g.ntIndex(s)];
            if (!t.nullable[g.ntIndex(s)]) { nullTail = false; break; }
        }
        return f;
    };
    // FOLLOW.
    t.follow.assign(N, TermSet{});
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto &p : g.productions) {
            for (size_t i = 0; i < p.rhs.size(); ++i) {
                if (!g.isNonterminal(p.rhs[i])) continue;
                int b = g.ntIndex(p.rhs[i]);
                bool nullTail;
                TermSet f = firstOf(p.rhs, i + 1, nullTail);
                if (nullTail) f |= t.follow[p.lhs];
                TermSet merged = t.follow[b] | f;
                if (merged != t.follow[b]) { t.follow[b] = merged; changed = true; }
            }
        }
    }

    // The LL(1) table and its conflicts.
    std::map<std::pair<std::string, std::string>, const Resolve *> resolveAt;
    for (const auto &r : g.resolves) resolveAt[{r.lhs, r.terminal}] = &r;
    std::set<const Resolve *> usedResolves;
    std::vector<int> altNumber(P), firstProdOf(N, -1);
    for (int p = 0; p < P; ++p) {
        int l = g.productions[p].lhs;
        if (firstProdOf[l] < 0) firstProdOf[l] = p;
        altNumber[p] = p - firstProdOf[l] + 1;
    }
    t.cell.assign(N, std::vector<int>(T + 1, 0));
    for (int p = 0; p < P; ++p) {
        const auto &pr = g.productions[p];
        bool nullRhs;
        TermSet f = firstOf(pr.rhs, 0, nullRhs);
        for (int a = 1; a <= T; ++a) {
            int e = 0;
            if (f.test(a)) e = p + 1;
            else if (nullRhs && t.follow[pr.lhs].test(a)) e = -(p + 1);
            if (!e) continue;
            int &c = t.cell[pr.lhs][a];
            if (!c) { c = e; continue; }
            // Two productions compete for one cell.
            int other = std::abs(c) - 1;
            const Resolve *r = nullptr;
            auto it = resolveAt.find({g.nonterminals[pr.lhs], g.terminals[a - 1].name});
            if (it != resolveAt.end()) r = it->second;
            Conflict cf{pr.lhs, a, other, p};
            if (!r) {
                fail("unresolved LL(1) conflict: " + g.nonterminals[pr.lhs] + " on \"" + g.terminals[a - 1].name +
                     "\" between alternatives " + std::to_string(altNumber[other]) + " and " +
                     std::to_string(altNumber[p]));
            } else {
                usedResolves.insert(r);
                auto wanted = [&](int q) {
                    return r->alternative == 0 ? g.productions[q].rhs.empty() ||
                                                     std::all_of(g.productions[q].rhs.begin(),
                                                                 g.productions[q].rhs.end(), [](int s) { return s < 0; })
                                               : altNumber[q] == r->alternative;
                };
                if (wanted(p) && !wanted(other)) {
                    c = e;
                    cf.kept = p;
                    cf.dropped = other;
                } else if (!(wanted(other) && !wanted(p))) {
                    fail("line " + std::to_string(r->line) + ": %resolve does not pick one of the competing alternatives");
                }
            }
            t.conflicts.push_back(cf);
        }
    }
    for (const auto &r : g.resolves)
        if (!usedResolves.count(&r)) fail("line " + std::to_string(r.line) + ": %resolve matches no conflict");
    for (int n = 0; n < N; ++n)
        for (int a = 1; a <= T; ++a)
            if (t.cell[n][a]) ++t.cells;

    // Reachability (a warning-free grammar uses every nonterminal).
    {
        std::vector<bool> seen(N, false);
        std::vector<int> work{0};
        seen[0] = true;
        while (!work.empty()) {
            int n = work.back();
            work.pop_back();
            for (const auto &p : g.productions)
                if (p.lhs == n)
                    for (int s : p.rhs)
                        if (g.isNonterminal(s) && !seen[g.ntIndex(s)]) { seen[g.ntIndex(s)] = true; work.push_back(g.ntIndex(s)); }
        }
        for (int n = 0; n < N; ++n)
            if (!seen[n]) fail("nonterminal " + g.nonterminals[n] + " is not reachable from the start symbol");
    }

    // Cheapest terminal strings (Knuth's generalisation of Dijkstra): a
    // nonterminal is settled in order of cost through a production whose
    // nonterminals are all settled, so every string expands without cycles.
    // Among productions of the settled cost, the first written wins.
    t.ntCost.assign(N, kInf);
    std::vector<int> choice(N, -1), order(N, -1);
    {
        auto symCost = [&](int s) -> long {
            if (s < 0) return 0;
            if (g.isTerminal(s)) return g.terminals[s - 1].insertCost;
            return t.ntCost[g.ntIndex(s)];
        };
        std::vector<bool> settled(N, false);
        for (int round = 0; round < N; ++round) {
            long best = kInf;
            int bestNt = -1;
            for (int p = 0; p < P; ++p) {
                const auto &pr = g.productions[p];
                if (settled[pr.lhs]) continue;
                long c = 0;
                bool ready = true;
                for (int s : pr.rhs) {
                    if (g.isNonterminal(s) && !settled[g.ntIndex(s)]) { ready = false; break; }
                    c += symCost(s);
                }
                if (ready && c < best) { best = c; bestNt = pr.lhs; }
            }
            if (bestNt < 0) break;
            settled[bestNt] = true;
            t.ntCost[bestNt] = best;
            order[bestNt] = round;
            for (int p = 0; p < P; ++p) {
                const auto &pr = g.productions[p];
                if (pr.lhs != bestNt) continue;
                long c = 0;
                bool ready = true;
                for (int s : pr.rhs) {
                    if (g.isNonterminal(s) && (order[g.ntIndex(s)] < 0 || g.ntIndex(s) == bestNt)) { ready = false; break; }
                    c += symCost(s);
                }
                if (ready && c == best) { choice[bestNt] = p; break; }
            }
        }
        for (int n = 0; n < N; ++n)
            if (order[n] < 0) fail("nonterminal " + g.nonterminals[n] + " derives no terminal string");
    }
    if (!errors.empty()) return false;
    t.ntString.assign(N, {});
    {
        std::vector<bool> done(N, false);
        std::function<void(int)> expand = [&](int n) {
            if (done[n]) return;
            std::vector<int> out;
            for (int s : g.productions[choice[n]].rhs) {
                if (s < 0) continue;
                if (g.isTerminal(s)) { out.push_back(s); continue; }
                expand(g.ntIndex(s));
                const auto &sub = t.ntString[g.ntIndex(s)];
                out.insert(out.end(), sub.begin(), sub.end());
            }
            t.ntString[n] = std::move(out);
            done[n] = true;
        };
        for (int n = 0; n < N; ++n) expand(n);
    }

    // The highest terminal is the end marker the engine places itself.
    if (T > 0 && (g.terminals[T - 1].deleteCost != 127 || g.terminals[T - 1].insertCost != 127))
        fail("the end marker \"" + g.terminals[T - 1].name + "\" (the highest terminal) must cost 127 to insert and delete");
    if (g.tokenClasses >= T) fail("%token-classes must be below the highest terminal");

    // Counts the grammar declares.
    auto expect = [&](const char *what, long have) {
        auto it = g.expects.find(what);
        if (it != g.expects.end() && it->second != have)
            fail(std::string("expected ") + std::to_string(it->second) + " " + what + ", found " + std::to_string(have));
    };
    expect("terminals", T);
    expect("nonterminals", N);
    expect("productions", P);
    expect("cells", t.cells);
    expect("conflicts", static_cast<long>(t.conflicts.size()));
    for (const auto &[k, v] : g.expects)
        if (k != "terminals" && k != "nonterminals" && k != "productions" && k != "cells" && k != "conflicts")
            fail("unknown %expect " + k);

    // Production list (symbols last first) and index; left sides.
    for (int p = 0; p < P; ++p) {
        const auto &pr = g.productions[p];
        t.prodIndex.push_back(static_cast<int16_t>(t.prodList.size()));
        t.prodList.push_back(static_cast<int16_t>(pr.rhs.size()));
        for (auto it = pr.rhs.rbegin(); it != pr.rhs.rend(); ++it) t.prodList.push_back(static_cast<int16_t>(*it));
        t.lhs.push_back(static_cast<int16_t>(pr.lhs));
    }

    // Parse list: rows laid over one another (densest first, first fit);
    // the left-side check tells the rows apart.
    {
        std::vector<int> rows(N);
        for (int n = 0; n < N; ++n) rows[n] = n;
        auto filled = [&](int n) {
            int c = 0;
            for (int a = 1; a <= T; ++a) c += t.cell[n][a] != 0;
            return c;
        };
        std::vector<int> count(N);
        for (int n = 0; n < N; ++n) count[n] = filled(n);
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return count[a] > count[b]; });
        std::vector<int> list;
        std::vector<bool> used;
        t.parseIndex.assign(N, 0);
        for (int n : rows) {
            std::vector<int> cols;
            for (int a = 1; a <= T; ++a)
                if (t.cell[n][a]) cols.push_back(a);
            if (cols.empty()) { t.parseIndex[n] = 0; continue; }
            for (int d = -cols.front();; ++d) {
                bool fits = true;
                for (int a : cols) {
                    size_t pos = static_cast<size_t>(d + a);
                    if (pos < used.size() && used[pos]) { fits = false; break; }
                }
                if (!fits) continue;
                for (int a : cols) {
                    size_t pos = static_cast<size_t>(d + a);
                    if (pos >= used.size()) { used.resize(pos + 1, false); list.resize(pos + 1, 0); }
                    used[pos] = true;
                    list[pos] = t.cell[n][a];
                }
                t.parseIndex[n] = static_cast<int16_t>(d);
                break;
            }
        }
        for (int v : list) t.parseList.push_back(static_cast<int16_t>(v));
        if (list.size() > 32767) fail("parse list too long for 16-bit indexes");
        t.parseIndexMin = *std::min_element(t.parseIndex.begin(), t.parseIndex.end());
        t.parseIndexMax = *std::max_element(t.parseIndex.begin(), t.parseIndex.end());
        // Every cell decodes to the LL(1) choice, every other pair to an error.
        for (int n = 0; n < N; ++n) {
            for (int a = 1; a <= T; ++a) {
                long pos = static_cast<long>(t.parseIndex[n]) + a;
                int got = 0;
                if (pos >= 0 && pos < static_cast<long>(t.parseList.size())) {
                    int e = t.parseList[pos];
                    if (e && t.lhs[std::abs(e) - 1] == n) got = e;
                }
                if (got != t.cell[n][a]) {
                    fail("parse list decodes " + g.nonterminals[n] + " on \"" + g.terminals[a - 1].name + "\" wrongly");
                    return false;
                }
            }
        }
    }

    // Actions: code map, argument index and table (equal lists shared).
    {
        std::map<std::vector<int>, int> argAt;
        for (const auto &a : g.actions) {
            t.actionMap.push_back(static_cast<int16_t>(a.code));
            if (a.args.empty()) { t.argIndex.push_back(-1); continue; }
            auto it = argAt.find(a.args);
            if (it == argAt.end()) {
                it = argAt.emplace(a.args, static_cast<int>(t.argTable.size())).first;
                t.argTable.push_back(static_cast<int16_t>(a.args.size()));
                for (int v : a.args) t.argTable.push_back(static_cast<int16_t>(v));
            }
            t.argIndex.push_back(static_cast<int16_t>(it->second));
        }
        for (const auto &a : g.actions) {
            if (a.code < -32768 || a.code > 32767) fail("action code out of 16-bit range");
            for (int v : a.args)
                if (v < -32768 || v > 32767) fail("action argument out of 16-bit range");
        }
    }

    // Terminal names, their index and codes.
    for (int a = 1; a <= T; ++a) {
        t.termNameIndex.push_back(static_cast<int16_t>(t.termNames.size()));
        t.termCodes.push_back(static_cast<int16_t>(a));
        const std::string &nm = g.terminals[a - 1].name;
        t.termNames.push_back(static_cast<uint32_t>(nm.size()));
        for (unsigned char c : nm) t.termNames.push_back(c);
    }

    // Costs.
    for (int a = 1; a <= T; ++a) t.deleteCost.push_back(static_cast<uint8_t>(g.terminals[a - 1].deleteCost));
    for (int a = 1; a <= T; ++a) t.insertCost.push_back(static_cast<uint8_t>(g.terminals[a - 1].insertCost));
    for (int n = 0; n < N; ++n) t.insertCost.push_back(static_cast<uint8_t>(std::min<long>(t.ntCost[n], 127)));
    {
        std::map<std::vector<int>, int> at;
        for (int n = 0; n < N; ++n) {
            const auto &s = t.ntString[n];
            auto it = at.find(s);
            if (it == at.end()) {
                it = at.emplace(s, static_cast<int>(t.insertTable.size())).first;
                t.insertTable.push_back(static_cast<int16_t>(s.size()));
                for (int v : s) t.insertTable.push_back(static_cast<int16_t>(v));
            }
            t.insertIndex.push_back(static_cast<int16_t>(it->second));
        }
        if (t.insertTable.size() > 32767) fail("insertion table too long for 16-bit indexes");
    }
    // Each cheapest string is a sentence of its nonterminal at its cost.
    for (int n = 0; n < N; ++n) {
        if (stringCost(g, t, t.ntString[n]) != t.ntCost[n])
            fail("cheapest string of " + g.nonterminals[n] + " is not costed as recorded");
        if (!derives(g, t, n, t.ntString[n])) fail("cheapest string of " + g.nonterminals[n] + " does not derive from it");
    }
    if (t.prodList.size() > 32767 || t.argTable.size() > 32767 || P > 32767 || N + T >= 32767 ||
        g.actions.size() > 32767)
        fail("a table is too long for 16-bit values");
    return errors.empty();
}

namespace {

template <class V>
void emitArray(std::string &out, const char *type, const char *name, const std::vector<V> &v) {
    out += "constexpr ";
    out += type;
    out += " ";
    out += name;
    out += "[" + std::to_string(std::max<size_t>(v.size(), 1)) + "] = {";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i % 16 == 0) out += "\n    ";
        out += std::to_string(static_cast<long long>(v[i]));
        out += ",";
    }
    if (v.empty()) out += "0";
    out += "\n};\n";
}

}  // namespace

std::string emitSource(const Grammar &g, const Tables &t, const std::string &getter, const std::string &header) {
    std::string out;
    out += "// Generated by tools/grammargen from " + header + "; do not edit.\n";
    out += "#include <cstring>\n\n#include \"qkeparse.h\"\n\nnamespace {\n\n";
    emitArray(out, "int16_t", "kProdList", t.prodList);
    emitArray(out, "int16_t", "kProdIndex", t.prodIndex);
    emitArray(out, "int16_t", "kLhs", t.lhs);
    emitArray(out, "int16_t", "kParseList", t.parseList);
    emitArray(out, "int16_t", "kParseIndex", t.parseIndex);
    emitArray(out, "int16_t", "kActionMap", t.actionMap);
    emitArray(out, "int16_t", "kArgIndex", t.argIndex);
    emitArray(out, "int16_t", "kArgTable", t.argTable);
    emitArray(out, "QKChar", "kTermNames", t.termNames);
    emitArray(out, "int16_t", "kTermNameIndex", t.termNameIndex);
    emitArray(out, "int16_t", "kTermCodes", t.termCodes);
    emitArray(out, "uint8_t", "kDeleteCost", t.deleteCost);
    emitArray(out, "uint8_t", "kInsertCost", t.insertCost);
    emitArray(out, "int16_t", "kInsertIndex", t.insertIndex);
    emitArray(out, "int16_t", "kInsertTable", t.insertTable);
    const int T = g.terminalCount();
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "\n// The header template: counts and table pointers; the engine's part stays 0.\n"
                  "const QKParseGrammar kTemplate = [] {\n"
                  "    QKParseGrammar r{};\n"
                  "    r.format = 2;\n"
                  "    r.codes = %d;\n"
                  "    r.maxTerminal = %d;\n"
                  "    r.parseListLen = %zu;\n",
                  T + 1, T, t.parseList.size());
    out += buf;
    out +=
        "    r.prodList = kProdList;\n"
        "    r.prodIndex = kProdIndex;\n"
        "    r.lhs = kLhs;\n"
        "    r.parseList = kParseList;\n"
        "    r.parseIndex = kParseIndex;\n"
        "    r.actionMap = kActionMap;\n"
        "    r.argIndex = kArgIndex;\n"
        "    r.argTable = kArgTable;\n"
        "    r.termNames = kTermNames;\n"
        "    r.termNameIndex = kTermNameIndex;\n"
        "    r.termCodes = kTermCodes;\n"
        "    r.deleteCost = kDeleteCost;\n"
        "    r.insertCost = kInsertCost;\n"
        "    r.insertIndex = kInsertIndex;\n"
        "    r.insertTable = kInsertTable;\n";
    std::snprintf(buf, sizeof buf,
                  "    r.maxCost = 127;\n"
                  "    r.repairWindow = %d;\n"
                  "    r.insertTableLen = %zu;\n"
                  "    r.productions = %zu;\n"
                  "    r.nonterminals = %zu;\n"
                  "    r.actions = %zu;\n"
                  "    r.prodListLen = %zu;\n"
                  "    r.argTableLen = %zu;\n"
                  "    r.maxClass = %d;\n"
                  "    return r;\n"
                  "}();\n\n}  // namespace\n\n",
                  g.repairWindow, t.insertTable.size(), g.productions.size(), g.nonterminals.size(),
                  g.actions.size(), t.prodList.size(), t.argTable.size(), g.tokenClasses);
    out += buf;
    out += "// Grammar getter: copies the header template into rec and returns it.\n";
    out += "extern \"C\" QKParseGrammar *" + getter + "(QKParseGrammar *rec) {\n";
    out += "    if (!rec) return nullptr;\n";
    out += "    std::memcpy(static_cast<void *>(rec), &kTemplate, sizeof kTemplate);\n";
    out += "    return rec;\n}\n";
    return out;
}

}  // namespace grammargen
