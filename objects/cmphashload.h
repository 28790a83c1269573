// The elements of a HASH object and the data sets its rows come from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/cmprt.h"

struct HashInst;

// A key or data element: its variable's name, the variable found for the
// thread, type letter, length and offset in its block (each element takes
// its length rounded up to 8 bytes).
struct CMPHASHELEM {
    std::string name;
    CMPSYM *sym = nullptr;
    char type = 'n';
    int64_t len = 8;
    int64_t off = 0;
};

struct CMPHASHCOLUMN {
    std::string name;
    char type;       // 'n' or 'c'
    int64_t len;
    int64_t offset;  // in the row buffer
};

// The source of a DATASET option: a table the client registered for the
// thread under that name, else an open data set.
struct CMPHASHSOURCE {
    std::vector<CMPHASHCOLUMN> columns;
    struct CMPDSX *dsx = nullptr;
    const struct CMPREGTABLE *table = nullptr;
    CMPHASHSOURCE() = default;
    CMPHASHSOURCE(const CMPHASHSOURCE &) = delete;
    CMPHASHSOURCE &operator=(const CMPHASHSOURCE &) = delete;
    ~CMPHASHSOURCE();
};

// Finds the table the client registered for the thread under the name (cut
// at its first '('), else opens the data set of that name for reading;
// false when neither is there ("Unable to open data set ..." written when
// report).
bool cmphash_opensource(GCMP *ctx, CMPTHREAD *t, const std::string &name, CMPHASHSOURCE &src, bool report);
// Loads every row of the source into the hash's table; false after a
// message.
bool cmphash_addrows(HashInst *h, CMPTHREAD *t, CMPHASHSOURCE &src, const std::vector<CMPHASHELEM> &keys,
                     const std::vector<CMPHASHELEM> &data, std::string &keyblock, std::string &datablock, int dup);
// Stores the current blocks (replace, or report a duplicate when error);
// false when the table refuses the row.
bool cmphash_storerow(HashInst *h, CMPTHREAD *t, bool replace, bool error);
const char *cmphash_name(const HashInst *h, int64_t *len);
