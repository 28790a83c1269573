// Arrays in dictionaries: the contents of an array value (a dynamic array
// or an array of variables) read on a thread, kept as a snapshot (CLONE),
// and moved into a result array (FIRST, LAST, NEXT, PREV).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/cmprt.h"

namespace cmpdnaryarr {

struct Contents {
    char eltype = 'n';         // 'n' numbers, 'c' texts
    int16_t ndim = 0;
    uint64_t n = 0;
    uint64_t dim[6] = {};
    std::vector<double> nums;
    std::vector<std::string> texts;
};

// The array's elements on the thread; false when `a` is not an array or
// its storage is not there.
bool read(CMPSYM *a, CMPTHREAD *t, Contents &c);

// The snapshot's bytes (appended to `out`) and back.
void store(const Contents &c, std::string &out);
bool load(const char *p, int64_t len, Contents &c);

// Moves the contents (null: the value is not an array) into the result
// array `r`, with the messages of a value that does not fit; `stored`
// names the array within the dictionary in them.
void moveInto(CMPSYM *dict, const CMPSYM *stored, const Contents *c, CMPSYM *r, CMPTHREAD *t, GCMP *ctx);

// Every element of the result array missing or blank (an absent key).
void clear(CMPSYM *r, CMPTHREAD *t);

}  // namespace cmpdnaryarr
