// grammargen - builds the parser tables of a grammar record from a grammar
// source file at build time, after checking what follows from the productions.
//
//   grammargen GRAMMAR OUTPUT.cpp GETTER
//
// %include "FILE" in GRAMMAR names a file in GRAMMAR's folder (or a path
// from the root).
// Writes OUTPUT.cpp (the tables and the getter GETTER) and prints a summary.
// Any failed check (counts, conflicts, packing) is printed and the exit
// status is 1, which fails the build; OUTPUT.cpp is then left untouched.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/grammargen/grammar.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::cerr << "usage: grammargen GRAMMAR OUTPUT.cpp GETTER\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot read\n";
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    // An included file is named relative to the folder of the grammar file.
    std::string dir = argv[1];
    size_t cut = dir.find_last_of('/');
    dir = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
    auto include = [&dir](const std::string &file, std::string &text) {
        std::ifstream f(file.size() && file[0] == '/' ? file : dir + file, std::ios::binary);
        if (!f) return false;
        std::stringstream body;
        body << f.rdbuf();
        text = body.str();
        return true;
    };
    grammargen::Grammar g;
    std::string err;
    if (!grammargen::parseGrammar(ss.str(), g, err, include)) {
        std::cerr << argv[1] << ": " << err << "\n";
        return 1;
    }
    grammargen::Tables t;
    std::vector<std::string> errors;
    if (!grammargen::buildTables(g, t, errors)) {
        for (const auto &e : errors) std::cerr << argv[1] << ": " << e << "\n";
        return 1;
    }
    std::string name = argv[1];
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::string src = grammargen::emitSource(g, t, argv[3], name);
    std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << src;
        if (!out) {
            std::cerr << tmp << ": cannot write\n";
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) {
        std::cerr << argv[2] << ": cannot write\n";
        return 1;
    }
    std::printf("%s: %d terminals, %zu nonterminals, %zu productions, %zu action symbols, "
                "%d cells, %zu conflict(s); parse list %zu, production list %zu, "
                "argument table %zu, insertion table %zu entries\n",
                name.c_str(), g.terminalCount(), g.nonterminals.size(), g.productions.size(), g.actions.size(),
                t.cells, t.conflicts.size(), t.parseList.size(), t.prodList.size(), t.argTable.size(),
                t.insertTable.size());
    return 0;
}
