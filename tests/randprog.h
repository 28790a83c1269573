// randprog.h - random valid programs of the statement language, drawn from
// its grammar, for the tests that require the code of every valid program
// to compile: the seeded test of the suite (tests/unit/cg_random) and the
// fuzz target that takes its choices from the fuzzer's bytes
// (tests/fuzz/randprog_fuzz.cpp).
//
// A program declares its arrays and gives its variables their types first,
// then draws statements: assignments, SUM statements, array element
// stores, IF/ELSE (nested, ELSE IF chains), DO groups and every DO loop form
// (TO/BY, value lists, WHILE, UNTIL), SELECT with and without a value, PUT,
// LEAVE and CONTINUE inside loops, LINK and GOTO to labelled routines after
// a STOP.  Expressions mix every operator, the host functions, array
// elements and conversions between numbers and characters.  A few
// variables are never given a type first: their first use types them, and
// later uses of the other type are converted.  Every choice goes through a
// Chooser, so a seed (or a byte string) gives one program.
#ifndef TESTS_RANDPROG_H
#define TESTS_RANDPROG_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace randprog {

// The source of choices: pick(n) answers a number from 0 to n - 1.
class Chooser {
public:
    virtual ~Chooser() = default;
    virtual unsigned pick(unsigned n) = 0;
    bool chance(unsigned percent) { return pick(100) < percent; }
};

class SeededChooser : public Chooser {
public:
    explicit SeededChooser(uint64_t seed) : rng_(seed) {}
    unsigned pick(unsigned n) override { return n ? static_cast<unsigned>(rng_() % n) : 0; }

private:
    std::mt19937_64 rng_;
};

// Choices read from bytes, two at a time; 0 once they are used up, so a
// short input gives a short program.
class ByteChooser : public Chooser {
public:
    ByteChooser(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    unsigned pick(unsigned n) override {
        if (n <= 1 || pos_ >= size_) return 0;
        unsigned v = data_[pos_++];
        if (n > 256 && pos_ < size_) v = v << 8 | data_[pos_++];
        return v % n;
    }
    bool exhausted() const { return pos_ >= size_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

struct Limits {
    unsigned statements = 14;  // top-level statements of the body
    unsigned depth = 4;        // nesting of statements
    unsigned exprdepth = 4;    // nesting of expressions
};

class Generator {
public:
    Generator(Chooser &c, const Limits &lim) : c_(c), lim_(lim) {}

    std::string program() {
        out_.clear();
        line("array a[5] (1 2 3 4 5);");
        line("array b[2,3] (1 2 3 4 5 6);");
        line("array s[3] $ 8 ('x' 'y' 'z');");
        line("n1 = 1; n2 = 2.5; n3 = -3;");
        line("c1 = 'abc'; c2 = 'de f';");
        unsigned n = 1 + c_.pick(lim_.statements);
        for (unsigned i = 0; i < n; i++) statement(0);
        // The labelled routines that LINK and GOTO reach, after a STOP.
        line("stop;");
        for (int l = 1; l <= kLabels; l++) {
            out_ += "l" + std::to_string(l) + ": ";
            statement(lim_.depth);
            line("return;");
        }
        return out_;
    }

private:
    static constexpr int kLabels = 2;
    Chooser &c_;
    Limits lim_;
    std::string out_;
    std::string blocks_;  // enclosing iterative DO loops ('d') and SELECTs ('s'), innermost last
    int loopvars_ = 0;  // loop index variables in use
    // The untyped variables u1-u3: 0 no use yet, 'n' or 'c' the type of
    // their first use.
    char utype_[3] = {0, 0, 0};

    void line(const std::string &s) { out_ += s + "\n"; }
    template <size_t N>
    const char *one(const char *const (&list)[N]) {
        return list[c_.pick(N)];
    }

    // ---- expressions -------------------------------------------------------

    std::string numlit() {
        switch (c_.pick(6)) {
        case 0: return std::to_string(c_.pick(10));
        case 1: return std::to_string(c_.pick(1000)) + "." + std::to_string(c_.pick(100));
        case 2: return ".";
        case 3: return "-" + std::to_string(1 + c_.pick(9));
        case 4: return "1e" + std::to_string(c_.pick(5));
        default: return std::to_string(c_.pick(4));
        }
    }
    std::string charlit() {
        static const char *const kLits[] = {"'a'", "'abc'", "' '", "''", "'x y'", "'1'", "'2.5'", "'ABCDEFGHIJ'"};
        return one(kLits);
    }
    // An untyped variable used as `want` ('n' or 'c'): its first use types it.
    std::string untyped(char want) {
        unsigned k = c_.pick(3);
        if (!utype_[k]) utype_[k] = want;
        return "u" + std::to_string(k + 1);
    }
    std::string numvar() {
        switch (c_.pick(8)) {
        case 0: return "n1";
        case 1: return "n2";
        case 2: return "n3";
        case 3: return "x" + std::to_string(1 + c_.pick(3));  // assigned somewhere, or not
        case 4: return loopvars_ ? "i" + std::to_string(1 + c_.pick(static_cast<unsigned>(loopvars_))) : "n1";
        case 5: return untyped('n');
        default: return "n" + std::to_string(1 + c_.pick(3));
        }
    }
    std::string charvar() {
        switch (c_.pick(5)) {
        case 0: return "c1";
        case 1: return "c2";
        case 2: return "c3";
        case 3: return untyped('c');
        default: return "c" + std::to_string(1 + c_.pick(2));
        }
    }
    std::string num(unsigned d) {
        if (d >= lim_.exprdepth) return c_.chance(50) ? numlit() : numvar();
        const unsigned e = d + 1;
        switch (c_.pick(22)) {
        case 0: case 1: return numlit();
        case 2: case 3: return numvar();
        case 4: return num(e) + " " + one({"+", "-", "*", "/"}) + " " + num(e);
        case 5: return "(" + num(e) + ") ** " + std::to_string(c_.pick(4));
        case 6: return "-" + num(e);
        case 7: return "not " + num(e);
        case 8: return "(" + num(e) + " " + one({"<", "<=", "=", "^=", ">", ">=", "eq", "ne"}) + " " + num(e) + ")";
        case 9: return "(" + num(e) + " " + one({"and", "or", "&", "|"}) + " " + num(e) + ")";
        case 10: return "(" + chr(e) + " " + one({"<", "=", "^=", ">=", "=:"}) + " " + chr(e) + ")";
        case 11: return "a[" + sub(5, e) + "]";
        case 12: return "b[" + sub(2, e) + ", " + sub(3, e) + "]";
        case 13:
            return std::string(one({"abs", "int", "sqrt", "exp", "log", "floor", "ceil", "sign", "fuzz", "round",
                                    "log10", "sin", "cos", "atan"})) + "(" + num(e) + ")";
        case 14:
            return std::string(one({"mod", "max", "min", "round", "sum", "mean", "n", "nmiss"})) + "(" + num(e) +
                   ", " + num(e) + ")";
        case 15: return std::string(one({"max", "min", "sum"})) + "(" + num(e) + ", " + num(e) + ", " + num(e) + ")";
        case 16: return std::string(one({"length", "rank"})) + "(" + chr(e) + ")";
        case 17: return std::string(one({"index", "verify", "indexc"})) + "(" + chr(e) + ", " + chr(e) + ")";
        case 18: return std::string(one({"dim", "hbound", "lbound"})) + "(" + one({"a", "b", "s"}) + ")";
        case 19: return "(" + num(e) + " in (" + numlit() + ", " + numlit() + ", " + numlit() + "))";
        case 20: return "(" + chr(e) + " in (" + charlit() + ", " + charlit() + "))";
        default: return "(" + num(e) + ")";
        }
    }
    std::string chr(unsigned d) {
        if (d >= lim_.exprdepth) return c_.chance(50) ? charlit() : charvar();
        const unsigned e = d + 1;
        switch (c_.pick(16)) {
        case 0: case 1: return charlit();
        case 2: case 3: return charvar();
        case 4: return chr(e) + " || " + chr(e);
        case 5: return "s[" + sub(3, e) + "]";
        case 6: return "substr(" + chr(e) + ", " + num(e) + ")";
        case 7: return "substr(" + chr(e) + ", " + num(e) + ", " + num(e) + ")";
        case 8:
            return std::string(one({"upcase", "trim", "left", "right", "reverse", "compress"})) + "(" + chr(e) + ")";
        case 9: return "byte(" + num(e) + ")";
        case 10: return "repeat(" + chr(e) + ", " + std::to_string(c_.pick(3)) + ")";
        case 11: return "translate(" + chr(e) + ", " + chr(e) + ", " + chr(e) + ")";
        case 12: return "scan(" + chr(e) + ", " + num(e) + ")";
        case 13: return "put(" + num(e) + ", " + one({"best12.", "8.2", "5."}) + ")";
        case 14: return "collate(" + std::to_string(48 + c_.pick(40)) + ", " + std::to_string(48 + c_.pick(40)) + ")";
        default: return "(" + chr(e) + ")";
        }
    }
    // A number written as a literal (a constant once the parser folds it).
    // (Signs and parentheses aside: "-(-7)" is the constant 7.)
    static bool literal(const std::string &v) {
        bool digits = false;
        for (char ch : v) {
            if (ch == '(' || ch == ')' || ch == '-' || ch == ' ') continue;
            if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == 'e')) return false;
            digits = true;
        }
        return digits;
    }
    // A subscript of a dimension of size n: a constant one lies inside the
    // bounds (outside them it stops the compile, as it should).
    std::string sub(unsigned n, unsigned d) {
        std::string v = num(d);
        return literal(v) ? std::to_string(1 + c_.pick(n)) : v;
    }
    // A BY value: a literal one is neither zero nor missing (the compile
    // refuses those).
    std::string step() {
        std::string v = strictnum(2);
        if (!literal(v)) return v;
        return (c_.chance(30) ? "-" : "") + std::to_string(1 + c_.pick(3));
    }
    // The value stored into a character variable or element: a number that
    // is not a lone variable (whose first use there would type it
    // character, where later statements read it as a number).
    std::string forchar(unsigned d) {
        if (c_.chance(60)) return chr(d);
        std::string v = num(d);
        for (char ch : v)
            if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))) return v;
        return numlit();
    }
    // A value of either type (conversions are the language's).
    std::string any(unsigned d) { return c_.chance(60) ? num(d) : chr(d); }
    // A value that must be numeric as written: a number, never a variable
    // that may have become character.
    std::string strictnum(unsigned d) {
        for (int tries = 0; tries < 8; tries++) {
            std::string v = num(d);
            size_t b = 0;
            while (b < v.size() && v[b] == '(') ++b;
            if (v.compare(b, 1, "u") != 0) return v;
        }
        return numlit();
    }

    // ---- statements ---------------------------------------------------------

    std::string indent(unsigned d) { return std::string(2 * d, ' '); }

    void statement(unsigned d) {
        const bool nest = d < lim_.depth;
        const unsigned kind = c_.pick(nest ? 20 : 9);
        const std::string in = indent(d);
        switch (kind) {
        case 0: line(in + std::string(one({"n1", "n2", "n3"})) + " = " + any(0) + ";"); break;
        case 1: line(in + std::string(one({"x1", "x2", "x3"})) + " = " + num(0) + ";"); break;
        case 2: line(in + std::string(one({"c1", "c2", "c3"})) + " = " + forchar(0) + ";"); break;
        case 3: {
            // The SUM statement: its value holds no "=" (the statement would
            // then be taken for an assignment).
            std::string v = num(0);
            if (v.find('=') != std::string::npos) v = numvar();
            line(in + one({"n1", "x1", "x2"}) + std::string(" + ") + v + ";");
            break;
        }
        case 4: line(in + "a[" + sub(5, 1) + "] = " + any(1) + ";"); break;
        case 5: line(in + "s[" + sub(3, 1) + "] = " + forchar(1) + ";"); break;
        case 6: put(in); break;
        case 7:
            // LEAVE ends the innermost loop or SELECT; CONTINUE only goes
            // on with a loop, so it is refused when a SELECT is innermost.
            if (!blocks_.empty() && c_.chance(60))
                line(in + (blocks_.back() == 'd' && c_.chance(50) ? "continue;" : "leave;"));
            else line(in + (c_.chance(50) ? "link l" : "goto l") + std::to_string(1 + c_.pick(kLabels)) + ";");
            break;
        case 8:
            if (c_.chance(50)) line(in + ";");
            else line(in + "b[" + sub(2, 1) + ", " + sub(3, 1) + "] = " + num(1) + ";");
            break;
        case 9: case 10: case 11: ifstmt(d); break;
        case 12: dogroup(d); break;
        case 13: case 14: case 15: doloop(d); break;
        case 16: case 17: select(d); break;
        default: put(in); break;
        }
    }

    void body(unsigned d) {
        unsigned n = c_.pick(4);
        for (unsigned i = 0; i < n; i++) statement(d + 1);
    }

    void put(const std::string &in) {
        std::string s = in + "put";
        unsigned n = 1 + c_.pick(4);
        for (unsigned i = 0; i < n; i++) {
            switch (c_.pick(7)) {
            case 0: s += " " + std::string(one({"n1", "n2", "x1", "c1", "c2"})) + "="; break;
            case 1: s += " " + charlit(); break;
            case 2: s += " " + std::string(one({"n1", "n3", "x2"})) + " " + one({"8.2", "best12.", "5."}); break;
            case 3: s += " a[" + std::to_string(1 + c_.pick(5)) + "]="; break;
            case 4: s += " (" + any(2) + ")"; break;
            case 5: s += " " + std::string(one({"c1", "c2"})) + " " + one({"$8.", "$char3."}); break;
            default: s += " " + std::string(one({"n1", "c1", "s[2]", "b[1,2]"})); break;
            }
        }
        line(s + ";");
    }

    void ifstmt(unsigned d) {
        // The THEN branch on the same line, as a nested IF often is.
        out_ += indent(d) + "if " + cond() + " then ";
        statement(d + 1);
        if (c_.chance(55)) {
            out_ += indent(d) + "else ";
            statement(d + 1);
        }
    }

    std::string cond() {
        switch (c_.pick(4)) {
        case 0: return numvar();
        case 1: return num(1);
        case 2: return charvar() + " = " + charlit();
        default: return "(" + any(1) + ")";
        }
    }

    void dogroup(unsigned d) {
        line(indent(d) + "do;");
        body(d);
        line(indent(d) + "end;");
    }

    void doloop(unsigned d) {
        const std::string in = indent(d);
        std::string head = in + "do";
        const bool indexed = loopvars_ < 3 && c_.chance(70);
        if (indexed) {
            head += " i" + std::to_string(loopvars_ + 1) + " = ";
            switch (c_.pick(4)) {
            case 0: head += strictnum(2) + ", " + strictnum(2); break;
            case 1: head += strictnum(2) + " to " + strictnum(2) + ", " + strictnum(2); break;
            case 2: head += strictnum(2) + " to " + strictnum(2) + " by " + step(); break;
            default: head += std::to_string(c_.pick(3)) + " to " + strictnum(2); break;
            }
        }
        if (!indexed || c_.chance(30)) {
            if (c_.chance(50)) head += " while (" + strictnum(2) + ")";
            else head += " until (" + strictnum(2) + ")";
        }
        line(head + ";");
        if (indexed) ++loopvars_;
        blocks_ += 'd';
        body(d);
        blocks_.pop_back();
        if (indexed) --loopvars_;
        line(in + "end;");
    }

    void select(unsigned d) {
        const std::string in = indent(d);
        const unsigned form = c_.pick(3);
        if (form == 0) line(in + "select;");
        else if (form == 1) line(in + "select (" + num(2) + ");");
        else line(in + "select (" + chr(2) + ");");
        blocks_ += 's';
        // An OTHERWISE needs a WHEN before it; a SELECT may have no branch.
        const bool otherwise = c_.chance(60);
        unsigned n = c_.pick(4);
        if (otherwise && n == 0) n = 1;
        for (unsigned i = 0; i < n; i++) {
            std::string v = form == 0 ? num(2) : form == 1 ? num(2) : chr(2);
            if (form != 0 && c_.chance(30)) v += ", " + (form == 1 ? numlit() : charlit());
            out_ += in + "  when (" + v + ") ";
            statement(d + 1);
        }
        if (otherwise) {
            out_ += in + "  otherwise ";
            statement(d + 1);
        }
        blocks_.pop_back();
        line(in + "end;");
    }
};

inline std::string program(Chooser &c, const Limits &lim = Limits()) { return Generator(c, lim).program(); }

}  // namespace randprog

#endif  // TESTS_RANDPROG_H
