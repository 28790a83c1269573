// fnblock_fuzz.cpp - fuzz target of fast blocks around user routines: the
// input bytes choose a program of FUNCTIONs and SUBROUTINEs (recursive ones
// among them, calling one another, with IF/ELSE, DO groups and DO loops of
// every form a fast twin runs (iterations up and down, WHILE, UNTIL, LEAVE,
// CONTINUE; in plain and recursive bodies too; bodies that are one running
// sum, loops over an array parameter's extent adding up its elements),
// array arguments read and written at computed subscripts, array
// parameters declared with "*" or with bounds, arrays passed from the main
// program (an array, a matrix, an array over variables out of their order)
// and on from bodies, main-program
// elements of an array and of a matrix (two subscripts or one) stored and
// read beside element variables named, OUTARGS of
// SUBROUTINEs and FUNCTIONs, CALLs in the main program and in bodies, host
// calls, FUNCTIONs whose body is one RETURN) and of main-program statements
// that call them over operands that are now and then zero, huge, tiny or
// missing.  It is compiled with fast
// blocks and fast twins and with every statement on its checked code, and
// run twice by each: the logs (every error with its statement number and
// position, the PUT of every variable and array element), the return codes
// and the missing-value tallies must be the same; a difference aborts.
// `replay_fnblock --random 10000 1` runs 10,000 random programs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/fastcheck.h"

namespace {

const char *const kConstants[] = {"0",    "1",     "2",      "-3",    "0.5",    "7",
                                  ".",    "1e308", "1e200",  "1e-308", "1e154", "-1e300"};
const char *const kOps[] = {" + ", " - ", " * ", " / "};
const char *const kCompares[] = {" < ", " <= ", " > ", " >= ", " = ", " ^= "};
const char *const kCalls1[] = {"sqrt", "exp", "log", "abs"};
const char *const kCalls2[] = {"min", "max", "mod"};
constexpr int kVars = 4, kElems = 4, kRows = 2, kCols = 3;
// Recursions stop on their first argument: at or below 0, or above this.
constexpr int kDeepest = 5;

template <class T, size_t N>
constexpr size_t count(const T (&)[N]) {
    return N;
}

struct Routine {
    std::string name;
    bool sub = false;        // a SUBROUTINE (its second argument OUTARGS)
    bool out = false;        // a FUNCTION whose second argument is OUTARGS
    bool array = false;      // its second argument an array x[*]
    bool declared = false;   // that array declared x[4] instead
    bool recursive = false;  // calls itself with its first argument less 1 or 2
    bool plain = false;      // no host calls in its body: a FUNCTION like that gets a fast twin
    bool single = false;     // a plain FUNCTION whose body is its RETURN alone
};

class Builder {
public:
    Builder(const uint8_t *data, size_t size) : data_(data), size_(size) { routines_.reserve(4); }

    std::string program() {
        const int nr = 1 + static_cast<int>(pick(3));
        for (int i = 0; i < nr; i++) routine(i);
        text_ += "array a[" + std::to_string(kElems) + "] (1 2 3 0);\n";
        text_ += "array m[" + std::to_string(kRows) + ", " + std::to_string(kCols) + "] (2 . 0.5 -1 4 1e300);\n";
        for (int i = 0; i < kVars; i++) text_ += "v" + std::to_string(i) + " = " + constant() + ";\n";
        // An array over variables named out of their order: its elements
        // lie apart, and a call copies them.
        text_ += "array c v2 v0 v3;\n";
        // Element variables by name beside the array's elements.
        scope_ = {"v0", "v1", "v2", "v3", "a2", "m5"};
        writable_ = {"v0", "v1", "v2", "v3", "a1"};
        array_ = "a";
        self_ = nullptr;
        for (int n = 0; n < 24 && pos_ < size_; n++) statement("", 0);
        text_ += "put";
        for (int i = 0; i < kVars; i++) text_ += " v" + std::to_string(i) + "=";
        for (int i = 1; i <= kElems; i++) text_ += " a" + std::to_string(i) + "=";
        for (int i = 1; i <= kRows * kCols; i++) text_ += " m" + std::to_string(i) + "=";
        text_ += ";\n";
        return text_;
    }

private:
    unsigned next() { return pos_ < size_ ? data_[pos_++] : 0; }
    unsigned pick(unsigned n) { return next() % n; }

    std::string constant() { return kConstants[pick(count(kConstants))]; }
    std::string operand() {
        if (!scope_.empty() && pick(4) != 0) return scope_[pick(static_cast<unsigned>(scope_.size()))];
        return constant();
    }
    // An element of the array in scope at a computed or constant subscript.
    std::string element(int depth) {
        if (array_.empty()) return operand();
        // A computed subscript holds a variable: a constant one out of
        // bounds is refused at compile time.
        auto subscript = [&](int bound) {
            std::string sub = std::to_string(1 + pick(static_cast<unsigned>(bound)));
            if (pick(3) == 0) {
                sub = scope_[pick(static_cast<unsigned>(scope_.size()))];
                if (pick(2) == 0) sub = "(" + sub + kOps[pick(count(kOps))] + expr(depth + 1) + ")";
            }
            return sub;
        };
        // The main program's matrix of variables, two subscripts or one.
        if (!self_ && pick(3) == 0) {
            const std::string first = subscript(kRows * kCols);
            return pick(4) == 0 ? "m[" + first + "]" : "m[" + subscript(kRows) + ", " + subscript(kCols) + "]";
        }
        // An array parameter: two subscripts against the bounds the call
        // brings (the matrix's, or none of a one-dimensional array).
        if (self_ && !self_->declared && pick(4) == 0)
            return array_ + "[" + subscript(kRows) + ", " + subscript(kCols) + "]";
        return array_ + "[" + subscript(kElems) + "]";
    }
    // The array a call passes to r: the one in scope, or in the main
    // program now and then the matrix or the array over variables (neither
    // has the four elements a declared parameter wants; nor may a "*"
    // parameter have them: none is passed on to one declared).  Empty
    // when there is none.
    std::string arrayarg(const Routine &r) {
        if (r.declared && self_ && !self_->declared) return "";
        if (self_ || r.declared) return array_;
        const unsigned b = pick(6);
        return b == 0 ? "m" : b == 1 ? "c" : array_;
    }
    // A call of a routine defined so far (the one being written only where
    // it recurses, with its first argument brought down).
    std::string call(int depth) {
        std::vector<const Routine *> can;
        for (const auto &r : routines_)
            if (!r.sub && (&r != self_ || (r.recursive && selfcalls_ < (loopdepth_ > 0 ? 1 : 2)))) can.push_back(&r);
        if (can.empty()) return operand();
        const Routine &r = *can[pick(static_cast<unsigned>(can.size()))];
        // A recursive call inside a loop is the body's only one.
        if (&r == self_) selfcalls_ += loopdepth_ > 0 ? 2 : 1;
        std::string first = &r == self_ ? "p0 - " + std::to_string(1 + pick(2)) : expr(depth + 1);
        std::string second = r.array ? (array_.empty() ? std::string() : arrayarg(r))
                             : r.out ? writable_[pick(static_cast<unsigned>(writable_.size()))]
                                     : expr(depth + 1);
        if (r.array && second.empty()) return operand();
        return r.name + "(" + first + ", " + second + ")";
    }
    std::string expr(int depth = 0) {
        if (depth > 2) return operand();
        unsigned b = next();
        switch (b % 10) {
        case 0: case 1: return operand();
        case 2: return "-(" + operand() + ")";
        case 3: case 4: return "(" + expr(depth + 1) + kOps[(b >> 4) % 4] + expr(depth + 1) + ")";
        case 5: case 6: return call(depth);
        case 7: return element(depth);
        case 8:
            if (self_ && self_->plain) return "(" + expr(depth + 1) + kOps[(b >> 4) % 4] + operand() + ")";
            return std::string(kCalls1[(b >> 4) % count(kCalls1)]) + "(" + expr(depth + 1) + ")";
        default: {
            if (self_ && self_->plain) return "-(" + operand() + ")";
            std::string a = expr(depth + 1);
            return std::string(kCalls2[(b >> 4) % count(kCalls2)]) + "(" + a + ", " + expr(depth + 1) + ")";
        }
        }
    }
    std::string condition() {
        if (pick(8) == 0) return operand();
        std::string a = expr(1);
        return a + kCompares[pick(count(kCompares))] + expr(1);
    }
    std::string target() {
        // An array argument is written only where it is OUTARGS.
        if (!array_.empty() && (!self_ || self_->sub) && pick(5) == 0) return element(1);
        return writable_[pick(static_cast<unsigned>(writable_.size()))];
    }

    // One statement at `indent`; `loops` DO loops around it already.
    void statement(const std::string &indent, int loops) {
        unsigned b = next();
        switch (b % 8) {
        case 0:
        case 1:
        case 2: text_ += indent + target() + " = " + expr() + ";\n"; break;
        case 3:
            text_ += indent + "if " + condition() + " then " + target() + " = " + expr() + ";\n";
            if (b & 8) text_ += indent + "else " + target() + " = " + expr() + ";\n";
            break;
        case 4:
            text_ += indent + "if " + condition() + " then do;\n";
            statement(indent + "  ", loops);
            statement(indent + "  ", loops);
            text_ += indent + "end;\n";
            break;
        case 5:
            // One loop in a recursive body, of one or two passes: its calls
            // multiply.
            if (loops < (self_ && self_->recursive ? 1 : 2)) {
                loop(indent, loops);
                break;
            }
            [[fallthrough]];
        case 6:
            if (subcall(indent)) break;
            [[fallthrough]];
        default: text_ += indent + target() + " = " + expr() + " + " + call(1) + ";\n"; break;
        }
    }
    // A DO loop over the index i<loops> in one of its forms: an iteration
    // (up or down, steps that add up exactly or not, a TO computed from
    // anything, bounded by a WHILE then), WHILE or UNTIL over a count, an
    // iteration ended early by UNTIL; its body may LEAVE or CONTINUE, and
    // an upward iteration's body may move its index on.  Every form ends:
    // a start that never moves the index is a constant, and the body
    // writes the index only forward.
    // `summed`, when given, asks for a loop over the extent and takes the
    // local it adds into.
    void loop(const std::string &indent, int loops, std::string *summed = nullptr) {
        const std::string i = "i" + std::to_string(loops);
        const std::string passes = std::to_string(1 + pick(self_ && self_->recursive ? 2 : 3));
        static const char *const kStarts[] = {"1", "0", "2", "0.5", "-3", "."};
        const unsigned form = pick(6);
        bool up = false;
        std::string counter;  // a WHILE or UNTIL loop's count
        loopdepth_++;         // (the header's calls run every pass too)
        // Over the extent of a plain routine's array parameter now and then:
        // the index left alone, the body a running sum of its elements into
        // a local set just before.
        const bool extent = summed || (form <= 1 && self_ && self_->array && !self_->recursive && pick(2) == 0);
        std::string sum;
        if (extent) {
            sum = writable_[pick(static_cast<unsigned>(writable_.size()))];
            if (summed) *summed = sum;
            text_ += indent + sum + " = " + operand() + ";\n";
            text_ += indent + "do " + i + " = " + (pick(2) ? "1" : "2") + " to dim(" + array_ + ")" +
                     (pick(3) == 0 ? " by 2" : "") + ";\n";
        }
        switch (extent ? -1 : static_cast<int>(form)) {
        case -1: break;
        case 0:
            text_ += indent + "do " + i + " = " + kStarts[pick(count(kStarts))] + " to " + passes + ";\n";
            up = true;
            break;
        case 1: {
            static const char *const kSteps[] = {"1", "2", "0.5", "0.1"};
            const unsigned step = pick(count(kSteps));
            text_ += indent + "do " + i + " = " + kStarts[pick(count(kStarts))] + " to " + passes + " by " +
                     kSteps[step] + ";\n";
            up = step < 3;  // 1 / -3 would undo more than a step of 0.1
            break;
        }
        case 2: text_ += indent + "do " + i + " = " + passes + " to 1 by -1;\n"; break;
        case 3:
            // No TO computed in a recursive body: it would take passes.
            if (self_ && self_->recursive) {
                text_ += indent + "do " + i + " = 1 to " + passes + " until (" + condition() + ");\n";
                up = true;
                break;
            }
            text_ += indent + "do " + i + " = " + kStarts[pick(count(kStarts))] + " to " + expr(1) + " while (" + i +
                     " < 4);\n";
            up = true;
            break;
        case 4:
            counter = indent + "  " + i + " = " + i + " + 1;\n";
            text_ += indent + i + " = 0;\n" + indent + "do while (" + i + " < " + passes + ");\n";
            break;
        default:
            counter = indent + "  " + i + " = " + i + " + 1;\n";
            text_ += indent + i + " = 0;\n" + indent + "do until (" + i + " >= " + passes + ");\n";
            break;
        }
        text_ += counter;
        scope_.push_back(i);
        const unsigned body = extent ? 6 : pick(8);
        if (body < 6) statement(indent + "  ", loops + 1);
        if (body == 0) text_ += indent + "  if " + condition() + " then leave;\n";
        if (body == 1) text_ += indent + "  if " + condition() + " then continue;\n";
        // Forward by 1 / c for a constant c: at least 2/3 with the step;
        // a zero or missing c makes the index missing, which ends the loop
        // at its exit test without a condition left pending (fast twins give
        // up on such an index).
        static const char *const kForward[] = {"1", "2", "-3", "0.5", "7", "1e308", "1e-308", "-1e300", "0", "."};
        if (body == 2 && up) text_ += indent + "  " + i + " = " + i + " + 1 / " + kForward[pick(count(kForward))] + ";\n";
        // Now and then the body is one running sum, difference, product or
        // quotient of a variable (a counted loop's fast copy may run two
        // passes of it at once).
        if (body >= 6) {
            const std::string t = extent ? sum : writable_[pick(static_cast<unsigned>(writable_.size()))];
            std::string term = extent ? array_ + "[" + i + "]" : expr(1);
            if (extent && pick(2)) {
                term.insert(0, "(");
                term += kOps[pick(count(kOps))];
                term += operand() + ")";
            }
            text_ += indent + "  " + t + " = " + t + kOps[pick(count(kOps))] + term + ";\n";
        } else {
            statement(indent + "  ", loops + 1);
        }
        loopdepth_--;
        scope_.pop_back();
        text_ += indent + "end;\n";
    }

    // A CALL of a subroutine, its OUTARGS argument a variable or the array.
    bool subcall(const std::string &indent) {
        std::vector<const Routine *> subs;
        // Not the routine being written, nor one taking an array where
        // there is none.
        for (const auto &r : routines_)
            if (r.sub && &r != self_ && (!r.array || !array_.empty())) subs.push_back(&r);
        if (subs.empty()) return false;
        const Routine &r = *subs[pick(static_cast<unsigned>(subs.size()))];
        text_ += indent + "call " + r.name + "(" + expr(1) + ", " +
                 (r.array ? arrayarg(r) : writable_[pick(static_cast<unsigned>(writable_.size()))]) + ");\n";
        return true;
    }

    void routine(int i) {
        Routine r;
        unsigned b = next();
        r.sub = (b & 3) == 0;
        r.array = (b & 4) != 0;
        r.recursive = !r.sub && (b & 8) != 0;
        r.plain = (b & 16) != 0;
        r.out = !r.sub && !r.array && (b & 32) != 0;
        r.declared = r.array && !r.sub && (b & 64) != 0;
        r.single = r.plain && !r.sub && !r.out && !r.recursive && (b & 128) != 0;
        r.name = (r.sub ? "s" : "f") + std::to_string(i);
        const std::string second = r.declared ? "x[" + std::to_string(kElems) + "]" : r.array ? "x[*]" : "p1";
        text_ += std::string(r.sub ? "subroutine " : "function ") + r.name + "(p0, " + second + ");\n";
        if (r.sub || r.out) text_ += "  outargs " + std::string(r.array ? "x" : "p1") + ";\n";
        routines_.push_back(r);
        self_ = &routines_.back();
        selfcalls_ = 0;
        scope_ = {"p0", "l0", "l1"};
        writable_ = {"l0", "l1"};
        if (!r.array) {
            scope_.push_back("p1");
            writable_.push_back("p1");
        }
        array_ = r.array ? "x" : "";
        if (r.recursive) {
            // The guards' own values call no deeper.
            selfcalls_ = 2;
            text_ += "  if p0 <= " + std::to_string(pick(3)) + " then return(" + expr(1) + ");\n";
            text_ += "  if p0 > " + std::to_string(kDeepest) + " then return(" + expr(1) + ");\n";
            selfcalls_ = 0;
        }
        // Now and then a plain FUNCTION of an array adds up its elements and
        // returns what the sum gives: its twin carries every condition into
        // its result.
        if (r.array && r.plain && !r.sub && !r.out && !r.recursive && !r.single && pick(4) == 0) {
            std::string sum;
            loop("  ", 0, &sum);
            text_ += "  return(" + sum + kOps[pick(count(kOps))] + expr(1) + ");\n";
            text_ += "endsub;\n";
            writable_ = {"v0", "v1", "v2", "v3"};
            return;
        }
        // A body of one RETURN: its value may be written at its calls.
        const int n = r.single ? 0 : 1 + static_cast<int>(pick(4));
        for (int s = 0; s < n; s++) statement("  ", 0);
        // Now and then no RETURN: control falls off the end of a function.
        if (!r.sub && (r.single || pick(8) != 0)) text_ += "  return(" + expr() + ");\n";
        text_ += "endsub;\n";
        writable_ = {"v0", "v1", "v2", "v3"};
    }

    const uint8_t *data_;
    size_t size_, pos_ = 0;
    std::string text_;
    std::vector<Routine> routines_;
    const Routine *self_ = nullptr;
    int selfcalls_ = 0;
    int loopdepth_ = 0;  // DO loops around the statement being written
    std::vector<std::string> scope_, writable_ = {"v0", "v1", "v2", "v3"};
    std::string array_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    // An input that begins with the comment below is the program itself
    // (the regression cases of the corpus, kept readable).
    static const std::string kText = "/* program */\n";
    std::string text(reinterpret_cast<const char *>(data), size);
    if (text.compare(0, kText.size(), kText) != 0) text = Builder(data, size).program();
    const std::string fast = fastcheck::runlog(text, false);
    const std::string checked = fastcheck::runlog(text, true);
    if (std::getenv("FNBLOCK_SHOW")) std::fprintf(stderr, "%s--- log\n%s", text.c_str(), fast.c_str());
    if (fast != checked) {
        std::fprintf(stderr, "fast and checked runs differ for\n%s\n--- fast\n%s--- checked\n%s", text.c_str(),
                     fast.c_str(), checked.c_str());
        std::abort();
    }
    return 0;
}
