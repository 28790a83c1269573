// dsinput.h - a data set a step opened for input (dsinput.cpp) and the read
// handles that move its observations into a module's storage (dsbind.cpp).
#ifndef KERNEL_PROC_DSINPUT_H
#define KERNEL_PROC_DSINPUT_H

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/proc/proc.h"

namespace qkk {

struct ProcDsColumn {
    std::string name;
    char type = 'n';      // 'n' or 'c'
    int64_t length = 8;
};

// One variable a read handle moves: its column and the caller's place.
struct ProcBoundVar {
    int column = 0;       // 0-based
    void *place = nullptr;
    int64_t length = 0;
};

struct ProcReadHandle {
    ProcDataSet *ds = nullptr;
    int32_t capacity = 0; // variables it may bind (212/63)
    bool finished = false; // 212/62 called: it moves values, binds no more
    std::vector<ProcBoundVar> vars;
};

struct ProcDataSet {
    sqlite3 *db = nullptr;
    sqlite3_stmt *rows = nullptr; // the observations in the order written
    std::string member;
    std::vector<ProcDsColumn> cols;
    bool hasRow = false;          // a row was read and is current
    bool atEnd = false;
    std::vector<std::unique_ptr<ProcReadHandle>> handles;
};

// The data set or read handle a module passes, when the running step owns
// it; null for any other pointer.
ProcDataSet *procInputOf(void *ds);
ProcReadHandle *procReadHandleOf(void *handle);

} // namespace qkk

#endif
