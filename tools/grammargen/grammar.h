// grammar.h - reading a grammar source file, its LL(1) analysis and the
// packing of the parser tables of a grammar record (see qkeparse.h).
//
// Used by the build-time generator (grammargen.cpp) and by the unit tests,
// which feed it small grammars of their own.
#ifndef TOOLS_GRAMMARGEN_GRAMMAR_H
#define TOOLS_GRAMMARGEN_GRAMMAR_H

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace grammargen {

// Symbols are numbered in one space, as in the grammar record: terminals
// 1..T, nonterminal index i is symbol T+1+i, action symbol k (1-based) is -k.
constexpr int kMaxTerminals = 511;
using TermSet = std::bitset<kMaxTerminals + 1>;

struct Terminal {
    std::string name;
    int deleteCost = -1;  // -1: the default
    int insertCost = -1;
};

struct Action {
    int code = 0;
    std::vector<int> args;
    bool operator<(const Action &o) const {
        return code != o.code ? code < o.code : args < o.args;
    }
};

struct Production {
    int lhs = 0;           // nonterminal index
    std::vector<int> rhs;  // symbols, left to right
    int line = 0;
};

struct Resolve {
    std::string lhs;
    std::string terminal;
    int alternative = 0;  // 1-based; 0 the empty alternative
    int line = 0;
};

struct Grammar {
    std::vector<Terminal> terminals;  // code c at index c-1
    std::vector<std::string> nonterminals;
    std::vector<Production> productions;
    std::vector<Action> actions;      // action symbol k at index k-1
    std::vector<Resolve> resolves;
    std::map<std::string, long> expects;
    int defaultDelete = 10;
    int defaultInsert = 10;
    int tokenClasses = 0;   // highest token-class code (%token-classes)
    int repairWindow = 63;  // most tokens one repair may delete (%repair-window)

    int terminalCount() const { return static_cast<int>(terminals.size()); }
    int ntSymbol(int index) const { return terminalCount() + 1 + index; }
    bool isTerminal(int sym) const { return sym > 0 && sym <= terminalCount(); }
    bool isNonterminal(int sym) const { return sym > terminalCount(); }
    int ntIndex(int sym) const { return sym - terminalCount() - 1; }
    int findTerminal(std::string_view name) const;  // code or 0
    std::string symbolName(int sym) const;
};

// Reads grammar text (format: front/grammar/statements.grammar).  On failure
// returns false with "line N: message" in err ("FILE line N: message" for a
// line of an included file).  %include "FILE" directives are read through
// include (FILE as written, its text into the second argument; false when it
// cannot be read); without a reader every %include fails.
using IncludeReader = std::function<bool(const std::string &file, std::string &text)>;
bool parseGrammar(std::string_view text, Grammar &g, std::string &err);
bool parseGrammar(std::string_view text, Grammar &g, std::string &err, const IncludeReader &include);

struct Conflict {
    int nt = 0;
    int terminal = 0;
    int kept = 0;     // production chosen for the cell
    int dropped = 0;  // production that lost
};

// Everything derived from a grammar, and the packed tables.
struct Tables {
    // Analysis.
    std::vector<bool> nullable;  // per nonterminal
    std::vector<TermSet> first, follow;
    std::vector<std::vector<int>> cell;  // [nt][terminal]: +-(p+1), 0 none
    int cells = 0;
    std::vector<Conflict> conflicts;
    std::vector<long> ntCost;  // cheapest insertion cost per nonterminal
    std::vector<std::vector<int>> ntString;  // its cheapest terminal string

    // The fifteen tables, in the order of the grammar record.
    std::vector<int16_t> prodList, prodIndex, lhs, parseList, parseIndex;
    std::vector<int16_t> actionMap, argIndex, argTable;
    std::vector<uint32_t> termNames;
    std::vector<int16_t> termNameIndex, termCodes;
    std::vector<uint8_t> deleteCost, insertCost;
    std::vector<int16_t> insertIndex, insertTable;
    int parseIndexMin = 0, parseIndexMax = 0;
};

// Analyses and packs the grammar and checks what follows from it: every
// declared count, every conflict settled by exactly one %resolve, the packed
// parse list decoding to the LL(1) choice in every cell, every cheapest
// string derivable and costed as recorded, every value fitting its table.
// Returns false with one message per failed check in errors.
bool buildTables(const Grammar &g, Tables &t, std::vector<std::string> &errors);

// C++ source of the tables and of the grammar getter named getter.
std::string emitSource(const Grammar &g, const Tables &t, const std::string &getter,
                       const std::string &header);

// Cost of inserting a symbol string, and whether terminals derive from nt.
long stringCost(const Grammar &g, const Tables &t, const std::vector<int> &terminals);
bool derives(const Grammar &g, const Tables &t, int nt, const std::vector<int> &terminals);

}  // namespace grammargen

#endif
