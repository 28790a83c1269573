/*
 * cmpentrytemps.h - a fast block's temporaries in a few shared C locals, and
 * the prologue declarations that leaves unused.
 *
 * The prologue of an entry function declares every numeric temporary of the
 * program as a C local of its own ("   double      _V___dblN;").  In a fast
 * block most temporaries live from one operation to the next, and the fold
 * (CMPGFOLD::finish) gives each such temporary one of a few locals the block
 * declares itself ("double qks_0, qks_1;"), the same local again once the
 * value held there is read for the last time.  A statement of 100,000 terms
 * then costs the C compiler two names in place of 100,000 (a symbol each,
 * and a stack frame of 800 KB).  The temporaries' own declarations are left
 * behind unused: they are dropped before the entry goes into the unit.
 */
#ifndef CODEGEN_CMPENTRYTEMPS_H
#define CODEGEN_CMPENTRYTEMPS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cmpg {

/* Names (views into text that outlives the table) numbered 0, 1, ... in
 * the order first entered, in one flat array: the tables here hold up to
 * one name per temporary, 100,000 for a long statement, which a hash set
 * with a node per name would allocate one by one. */
class NameTable {
public:
    explicit NameTable(size_t most);
    // The name's number, entered as the next one when new.
    uint32_t enter(std::string_view name);
    // The name's number, or npos when it was not entered.
    uint32_t find(std::string_view name) const;
    static constexpr uint32_t npos = UINT32_MAX;

private:
    size_t home(std::string_view name) const;
    std::vector<std::string_view> names_;
    std::vector<uint32_t> slots_;
};

/* A byte of a C name: an ASCII letter or digit or '_' (no locale lookup,
 * which isalnum makes once per byte of text it is given). */
inline bool identchar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/* The shared locals are this prefix and a number. */
extern const char kTempSlotPrefix[];

/* When the text declares shared locals: removes, from the first `prologue`
 * characters of an entry function's text, each line "   double      NAME;"
 * whose NAME occurs nowhere else in the text.  Any other text is left as it
 * is. */
void dropunusedtemps(std::string &text, size_t prologue);

}  // namespace cmpg

#endif
