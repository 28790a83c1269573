// mutprog_fuzz.cpp - fuzz target of the generator over mutants of real
// programs: the input is a program (the corpus holds the project's own
// test programs and a few shapes), compiled as it is and as mutants made
// by a fixed set of seeds (kSeeds), each mutant a handful of token-level
// changes that keep a program close to valid: numbers become date, time
// and datetime literals or special missing values; names become declared
// objects (a DICTIONARY, a HASH), EXTERNC variables named like C keywords
// or names the generated C defines; FUNCTION and SUBROUTINE bodies get an
// unused local array, a local scalar, a local object or a literal.  A
// mutant may be refused with a message for its author; C text that the C
// compiler refuses is the generator's fault: the target then stops with
// the mutant and its log.  The replay of the corpus is the suite's fixed
// seed set; libFuzzer varies the programs themselves, and QK_MUTPROG_SEEDS=N
// (a long run) takes the seeds 1 to N.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/progcompiler.h"

namespace {

constexpr uint64_t kSeeds[] = {1, 2, 3, 5, 8};
constexpr int kChanges = 4;

// What every mutant starts with: the objects and C variables its changed
// names refer to.
constexpr const char kPrelude[] =
    "declare dictionary dd;\n"
    "declare hash hh();\n"
    "externc double double, int, NULL, TRACE_FLOW, main_0, pdv;\n";

constexpr const char *kLiterals[] = {"'01jan2020'd", "'12:30:00't", "'01jan2020:12:00:00'dt", ".A", "._", "1e300", "'0ff'x"};
constexpr const char *kNames[] = {"dd", "hh", "double", "int", "NULL", "TRACE_FLOW", "main_0", "pdv"};
constexpr const char *kBodyLines[] = {
    "array zu_[3];",
    "array zc_[2] $ 4;",
    "zs_ = 1;",
    "declare dictionary zd_;",
    "zt_ = '01jan2020'd + '12:00:00't;",
    "zt_ = '01jan2020:00:00:01'dt;",
};

uint64_t next(uint64_t &state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0xbf58476d1ce4e5b9ULL;
    return z ^ (z >> 31);
}

struct Token {
    size_t at, len;
    bool number;  // else a name
};

// The names and numbers of the text outside comments and quoted strings.
std::vector<Token> tokens(const std::string &t) {
    std::vector<Token> out;
    for (size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
            const size_t end = t.find("*/", i + 2);
            i = end == std::string::npos ? t.size() : end + 2;
        } else if (c == '\'' || c == '"') {
            const size_t end = t.find(static_cast<char>(c), i + 1);
            i = end == std::string::npos ? t.size() : end + 1;
        } else if (std::isalpha(c) || c == '_') {
            size_t j = i;
            while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_')) j++;
            out.push_back({i, j - i, false});
            i = j;
        } else if (std::isdigit(c)) {
            size_t j = i;
            while (j < t.size() && (std::isdigit(static_cast<unsigned char>(t[j])) || t[j] == '.')) j++;
            out.push_back({i, j - i, true});
            i = j;
        } else {
            i++;
        }
    }
    return out;
}

bool startsBody(const std::string &t, size_t lineStart) {
    size_t i = lineStart;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) i++;
    std::string w;
    while (i < t.size() && std::isalpha(static_cast<unsigned char>(t[i])))
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(t[i++])));
    return w == "function" || w == "subroutine";
}

std::string mutate(const std::string &text, uint64_t seed) {
    uint64_t state = seed;
    std::string t = text;
    for (int k = 0; k < kChanges; k++) {
        const std::vector<Token> toks = tokens(t);
        const uint64_t what = next(state) % 3;
        if (what == 2) {
            // A line at the start of a FUNCTION or SUBROUTINE body.
            std::vector<size_t> bodies;
            for (size_t at = 0; at < t.size();) {
                const size_t nl = t.find('\n', at);
                if (nl == std::string::npos) break;
                if (startsBody(t, at)) bodies.push_back(nl + 1);
                at = nl + 1;
            }
            if (!bodies.empty()) {
                const size_t at = bodies[next(state) % bodies.size()];
                t.insert(at, std::string(kBodyLines[next(state) % std::size(kBodyLines)]) + "\n");
                continue;
            }
        }
        std::vector<const Token *> pick;
        for (const Token &tk : toks)
            if (tk.number == (what == 0)) pick.push_back(&tk);
        if (pick.empty()) continue;
        const Token &tk = *pick[next(state) % pick.size()];
        const char *with = what == 0 ? kLiterals[next(state) % std::size(kLiterals)] : kNames[next(state) % std::size(kNames)];
        t.replace(tk.at, tk.len, with);
    }
    return kPrelude + t;
}

void check(progcompiler::Session &session, const std::string &text) {
    const auto r = session.compile(text);
    if (r.internal()) {
        std::fprintf(stderr, "generated C refused:\n%s\n--- log\n%s", text.c_str(), r.text().c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 16 * 1024) return 0;
    static progcompiler::Session session({nullptr});
    const std::string text(reinterpret_cast<const char *>(data), size);
    check(session, text);
    // QK_MUTPROG_SEEDS=N: a longer run, seeds 1 to N in place of the fixed set.
    static const unsigned long more = [] {
        const char *n = std::getenv("QK_MUTPROG_SEEDS");
        return n ? std::strtoul(n, nullptr, 10) : 0ul;
    }();
    if (more > 0) {
        for (uint64_t seed = 1; seed <= more; seed++) check(session, mutate(text, seed));
        return 0;
    }
    for (uint64_t seed : kSeeds) check(session, mutate(text, seed));
    return 0;
}
