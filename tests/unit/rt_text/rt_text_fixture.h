// Fixtures of the character, numeric and format routine tests: a compiler
// made through the library (so its formats are set up), a hand-made worker
// thread, and small builders of symbols, operations and character values.
#ifndef TESTS_UNIT_RT_TEXT_FIXTURE_H
#define TESTS_UNIT_RT_TEXT_FIXTURE_H

#include <deque>
#include <memory>
#include <string>

#include "tests/unit/rt_core/rt_fixture.h"

namespace rtt {

using rt::bits;
using rt::missing;

// Special missing value by letter: '_' for ._, '.' for ., 'A'..'Z'.
inline double special(char c) {
    uint64_t b;
    if (c == '_') b = 0xFFFFFF0000000000ull;
    else if (c == '.') b = 0xFFFFFE0000000000ull;
    else b = (0xFDull - static_cast<uint64_t>(c - 'A')) << 40 | 0xFFFF000000000000ull;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// A character value with its own storage.
struct Str {
    std::string buf;
    X_STRING x{};
    // A fixed value of maxlen bytes holding text (blank-padded), length len
    // (maxlen when -1).
    static std::unique_ptr<Str> fixed(int64_t maxlen, const std::string &text, int64_t len = -1) {
        auto s = std::make_unique<Str>();
        std::string t = text.substr(0, static_cast<size_t>(maxlen));
        t.resize(static_cast<size_t>(maxlen), ' ');
        s->buf = t + '\0';
        s->x.maxlen = maxlen;
        s->x.curlen = len < 0 ? maxlen : len;
        s->x.data = s->buf.data();
        s->x.alloclen = 0;
        return s;
    }
    // A value of exactly its text (a literal or a source operand).
    static std::unique_ptr<Str> of(const std::string &text) {
        auto s = std::make_unique<Str>();
        s->buf = text;
        s->buf.push_back('\0');
        s->x.maxlen = s->x.curlen = static_cast<int64_t>(text.size());
        s->x.alloclen = static_cast<int64_t>(text.size());
        s->x.data = s->buf.data();
        return s;
    }
    // An empty varying or temporary value (grown from the thread's pool).
    static std::unique_ptr<Str> grown(int64_t maxlen) {
        auto s = std::make_unique<Str>();
        s->x.maxlen = maxlen;
        return s;
    }
    std::string text() const { return x.data ? std::string(x.data, static_cast<size_t>(x.curlen)) : std::string(); }
};

// An operation with room for a few operands and the extra slot.
struct Op {
    CMPOP op;
    CMPSYM *more[24];
};

class Fixture : public rt::Compiler {
protected:
    rt::Thread th;
    std::deque<CMPSYM> syms;
    std::deque<Op> ops;
    std::deque<double> nums;
    std::deque<std::unique_ptr<Str>> strs;

    void SetUp() override {
        rt::Compiler::SetUp();
        th.init(ctx(), qkHostSessionLog(h), cs()->mainpool);
        log.clear();
    }
    CMPTHREAD *t() { return &th.t; }

    // A symbol of kind and type whose value is at value.
    CMPSYM *sym(char kind, char type, void *value, uint16_t subtype = 0) {
        syms.emplace_back();
        CMPSYM *s = &syms.back();
        s->kind = kind;
        s->type = type;
        s->subtype = subtype ? subtype : (type == 'c' ? 64 : 1);
        s->value = value;
        s->sclass = ' ';
        return s;
    }
    CMPSYM *num(double v, char kind = 'l') {
        nums.push_back(v);
        return sym(kind, 'n', &nums.back());
    }
    CMPSYM *chr(const std::string &text, char kind = 'l') {
        strs.push_back(Str::of(text));
        return sym(kind, 'c', &strs.back()->x);
    }
    CMPOP *op(int code, CMPSYM *res, std::initializer_list<CMPSYM *> args) {
        ops.emplace_back();
        Op &o = ops.back();
        o.op.code = static_cast<int16_t>(code);
        o.op.nslots = 24;
        o.op.nargs = static_cast<uint16_t>(args.size());
        // The slots run on past the declared one into the room Op keeps
        // after the record: written through a pointer, as the library
        // reads them.
        CMPSYM **slots = o.op.slot;
        slots[0] = res;
        int i = 1;
        for (CMPSYM *a : args) slots[i++] = a;
        return &o.op;
    }
    // A target symbol: 'v' fixed, 'V' varying, 't' temporary, 'l' literal.
    CMPSYM *target(char what, X_STRING *x) {
        switch (what) {
        case 'V': return sym('v', 'c', x, 128);
        case 't': return sym('t', 'c', x);
        case 'l': return sym('l', 'c', x);
        default: return sym('v', 'c', x);
        }
    }
    CMPSYM *numtarget() { return sym('v', 'n', nullptr); }
};

}  // namespace rtt

#endif
