/*
 * cmpgsymnumbers.h - symbols numbered 0, 1, ... in the order a walk over a
 * block's operations first meets them, each number kept in the symbol's
 * work word while the numbering lives.
 */
#ifndef CODEGEN_CMPGSYMNUMBERS_H
#define CODEGEN_CMPGSYMNUMBERS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/cmpnode.h"

namespace cmpg {

// The symbols an analysis of a block meets, numbered 0, 1, ... in the
// order first met, so that what it keeps per symbol is a flat array indexed
// by the number: a statement of 100,000 terms meets a temporary per
// operation, and sets and maps with a node per member (or a hash per
// look-up) were most of the time its analyses took.  While a numbering
// lives, a symbol's work word holds its number + 1, checked against the
// list (a word another use left there is never taken for a number), and
// it gets its value back at the end: one numbering at a time.
class SymNumbers {
public:
    static constexpr uint32_t npos = UINT32_MAX;
    // Room for `most` symbols without growing.
    explicit SymNumbers(size_t most) { syms_.reserve(most); }
    SymNumbers(const SymNumbers &) = delete;
    SymNumbers &operator=(const SymNumbers &) = delete;
    ~SymNumbers() {
        for (size_t k = syms_.size(); k-- > 0;) syms_[k].sym->work = syms_[k].work;
    }
    // s's number, or npos when s was not met.
    uint32_t find(const CMPSYM *s) const {
        const uintptr_t v = reinterpret_cast<uintptr_t>(s->work);
        return v - 1 < syms_.size() && syms_[v - 1].sym == s ? static_cast<uint32_t>(v - 1) : npos;
    }
    // Whether s is new: it takes the next number.  (Asked for every operand
    // of every operation, mostly of a symbol met already: the test is
    // written in place, the numbering of a new one called.)
    bool added(CMPSYM *s) {
        if (find(s) != npos) return false;
        add(s);
        return true;
    }
    // s's number, the next one when s is new.
    uint32_t of(CMPSYM *s) {
        const uint32_t n = find(s);
        return n != npos ? n : add(s);
    }
    size_t size() const { return syms_.size(); }

private:
    // Numbers s, new: its number.
    [[gnu::noinline]] uint32_t add(CMPSYM *s) {
        syms_.push_back({s, s->work});
        s->work = reinterpret_cast<void *>(static_cast<uintptr_t>(syms_.size()));
        return static_cast<uint32_t>(syms_.size() - 1);
    }
    struct Held {
        CMPSYM *sym;
        void *work;  // the word's own value
    };
    std::vector<Held> syms_;
};

}  // namespace cmpg

#endif /* CODEGEN_CMPGSYMNUMBERS_H */
