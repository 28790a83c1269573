// condition_fuzz.cpp - fuzz target of conditions against the same expression
// assigned: the input bytes choose an expression of AND, OR, NOT,
// comparisons, + - *, host calls (ABS, MIN, MAX) and calls of user
// FUNCTIONs over variables that hold small numbers, zero or a missing value
// (assigned as constants, or worked out at run time from _N_ so that
// nothing folds them).  The program takes an IF on the expression, assigns
// it to a variable and loops while it holds (a loop's test is guarded per
// operation, the others as their operations ask; the loop tests it again
// after one pass):
//
//   if E then y = 1; else y = 2;
//   z= E;
//   w = 0; do while (E and w < 1); w = w + 1; end;
//
// The branch taken and the passes made must be the ones the assigned value
// says (true: neither missing nor zero); the IF may note a missing value
// only where the assignment notes one (a short cut computes less, never
// more), and the loop only where the assignment notes one too.  It runs
// with fast blocks and with every statement on its checked code; the two
// logs must also be the same.  The suite replays its corpus under both
// tiers.  `replay_condition --random 10000 1` runs 10,000 random programs;
// CONDITION_SHOW=1 prints each program and its log.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "tests/fuzz/fastcheck.h"

namespace {

const char *const kConstants[] = {"0", "1", "2", "-3", "0.5", "."};
const char *const kArith[] = {" + ", " - ", " * "};
const char *const kCompares[] = {" < ", " <= ", " > ", " >= ", " = ", " ^= "};
const char *const kLogic[] = {" and ", " or "};
constexpr int kVars = 4;
constexpr int kDeepest = 4;

template <class T, size_t N>
constexpr size_t count(const T (&)[N]) {
    return N;
}

class Builder {
public:
    Builder(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    std::string program() {
        std::string t;
        t += "function f1(a);\n  return(a * 2 - 1);\nendfunc;\n";
        t += "function f2(a, b);\n  if a > b then return(a);\n  return(b - 1);\nendfunc;\n";
        for (int i = 0; i < kVars; i++) {
            const std::string c = constant();
            t += "v" + std::to_string(i) + " = " + (pick(2) ? c : "(" + c + ") + 0 * _n_") + ";\n";
        }
        const std::string e = expr(0);
        // The IF and the assignment start the expression at the same
        // column, so that their missing-value notes can be compared.
        t += "y = 0;\n";
        t += "if " + e + " then y = 1; else y = 2;\n";
        t += "z= " + e + ";\n";
        t += "w = 0; do while (" + e + " and w < 1); w = w + 1; end;\n";
        t += "put 'R' y= z= w=;\n";
        return t;
    }

private:
    unsigned next() { return pos_ < size_ ? data_[pos_++] : 0; }
    unsigned pick(unsigned n) { return next() % n; }

    std::string constant() { return kConstants[pick(count(kConstants))]; }
    std::string atom() {
        if (pick(3) != 0) return "v" + std::to_string(pick(kVars));
        const std::string c = constant();
        return c[0] == '-' ? "(" + c + ")" : c;
    }
    std::string expr(int depth) {
        if (depth >= kDeepest || pos_ >= size_) return atom();
        const int d = depth + 1;
        switch (pick(9)) {
        case 0:
            return atom();
        case 1:
        case 2:
            // A logical operation, the shape a short cut is written for.
            return "(" + expr(d) + kLogic[pick(count(kLogic))] + expr(d) + ")";
        case 3:
            return "(" + expr(d) + kArith[pick(count(kArith))] + expr(d) + ")";
        case 4:
            return "(" + expr(d) + kCompares[pick(count(kCompares))] + expr(d) + ")";
        case 5:
            return "(not " + expr(d) + ")";
        case 6:
            return "abs(" + expr(d) + ")";
        case 7:
            return (pick(2) ? "min(" : "max(") + expr(d) + ", " + expr(d) + ")";
        default:
            return pick(2) ? "f1(" + expr(d) + ")" : "f2(" + expr(d) + ", " + expr(d) + ")";
        }
    }

    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

[[noreturn]] void fail(const std::string &why, const std::string &text, const std::string &log) {
    std::fprintf(stderr, "%s for\n%s\n--- log\n%s", why.c_str(), text.c_str(), log.c_str());
    std::abort();
}

// The value after "name=" on the result line, or "" when it is not there.
std::string field(const std::string &line, const std::string &name) {
    size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return {};
    at += name.size() + 2;
    const size_t end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The IF is the program's line `ifline`, the assignment the next and the
// loop the one after: every missing-value note of the IF's line must be
// one of the assignment's at the same column, with no greater count
// (places are line * 256 + column).  The loop's test starts its
// expression at another column and may be guarded otherwise (notes at each
// operation that meets a missing value, where a statement guarded as a
// whole notes the first): it notes nothing where the assignment notes
// nothing.
void checknotes(const std::string &text, const std::string &log, int ifline) {
    std::map<long, long> ifnotes, assigned;
    long loopnotes = 0, assignednotes = 0;
    for (size_t at = log.find("tally "); at != std::string::npos; at = log.find("tally ", at + 6)) {
        long st = 0, place = 0, n = 0;
        if (std::sscanf(log.c_str() + at, "tally %ld %ld %ld", &st, &place, &n) != 3) continue;
        if (place / 256 == ifline) ifnotes[place % 256] += n;
        if (place / 256 == ifline + 1) {
            assigned[place % 256] += n;
            assignednotes += n;
        }
        if (place / 256 == ifline + 2) loopnotes += n;
    }
    for (const auto &[column, n] : ifnotes)
        if (assigned[column] < n) fail("the IF notes a missing value the assignment does not", text, log);
    if (loopnotes > 0 && assignednotes == 0) fail("the loop notes a missing value the assignment does not", text, log);
}

void check(const std::string &text, const std::string &log) {
    const size_t at = log.find("R y=");
    if (at == std::string::npos) fail("no result line", text, log);
    const std::string line = " " + log.substr(at + 2, log.find('\n', at) - at - 2);
    const std::string y = field(line, "y"), z = field(line, "z");
    const bool truth = z != "." && std::strtod(z.c_str(), nullptr) != 0;
    if (y != (truth ? "1" : "2")) fail("the IF took the branch the assigned value does not say", text, log);
    // A program of the corpus written before the loop has none.
    const std::string w = field(line, "w");
    if (!w.empty() && w != (truth ? "1" : "0")) fail("the loop made passes the assigned value does not say", text, log);
    int ifline = 1;
    for (size_t p = text.find("\nif "), q = 0; p != std::string::npos && q <= p; q++)
        if (text[q] == '\n') ifline++;
    checknotes(text, log, ifline);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    // An input that begins with the comment below is the program itself
    // (the regression cases of the corpus, kept readable); it is written as
    // the generator writes one.
    static const std::string kText = "/* program */\n";
    std::string text(reinterpret_cast<const char *>(data), size);
    if (text.compare(0, kText.size(), kText) != 0) text = Builder(data, size).program();
    const std::string fast = fastcheck::runlog(text, false);
    const std::string checked = fastcheck::runlog(text, true);
    if (std::getenv("CONDITION_SHOW")) std::fprintf(stderr, "%s--- log\n%s", text.c_str(), fast.c_str());
    check(text, fast);
    check(text, checked);
    if (fast != checked) fail("fast and checked runs differ", text, "--- fast\n" + fast + "--- checked\n" + checked);
    return 0;
}
