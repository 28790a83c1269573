// cmpxvpstage.h - the step's OUT= record (cmpxvpstage.cpp): the kernel's
// variable list of the output data set, and the staging cells of the values
// that do not keep one place for the whole step, refreshed before each
// observation.
#ifndef MODULES_MORVANE_CMPXVPSTAGE_H
#define MODULES_MORVANE_CMPXVPSTAGE_H

#include <cstdint>
#include <deque>
#include <vector>

#include "base/cmpnode.h"

struct CMPTHREAD;

// A staged value: a number, or the bytes of a character value (blank padded
// to its length for a fixed-length one; text and curlen for a varying one).
struct CMPSTAGE {
    CMPSYM *sym = nullptr;
    int64_t element = -1;  // a matrix element (from 0), or -1 for the symbol's value
    int64_t size = 8;      // a character value's length
    double num = 0;
    char *text = nullptr;
    int64_t curlen = 0;
    std::vector<char> buf;
    void *place() { return sym && sym->type == 'n' ? static_cast<void *>(&num) : static_cast<void *>(buf.data()); }
};

struct CMPSTEPOUT {
    void *list = nullptr;   // the kernel's variable list of the OUT= data set
    void *input = nullptr;  // the DATA= data set while the list is made (variable definitions)
    std::deque<CMPSTAGE> stages;
};

// A new staging cell for a symbol (or element) of that size.
CMPSTAGE &cmpxvp_newstage(CMPSTEPOUT *o, CMPSYM *s, int64_t element, int64_t size);
// The staging cells filled from the thread's values.
void cmpxvp_stage(CMPSTEPOUT *o, CMPTHREAD *t);

#endif
