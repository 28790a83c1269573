// dsinput.h - a data set a step opened for input (dsinput.cpp) and the read
// handles that move its observations into a module's storage (dsbind.cpp).
#ifndef KERNEL_PROC_DSINPUT_H
#define KERNEL_PROC_DSINPUT_H

#include <sqlite3.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/proc/proc.h"

namespace qkk {

struct ProcDsColumn {
    std::string name;
    char type = 'n';      // 'n' or 'c'
    int64_t length = 8;
    bool foreign = false; // of a table another program made: read by its type affinity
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

// A variable of an output list: its column and where its value lives.
struct ProcOutVar {
    std::string name, label, format;
    char kind = 'n';              // 'n', 'c' fixed length, 'v' varying (text through a pointer)
    int64_t length = 8;           // a character column's length
    void *place = nullptr;
    int32_t *len4 = nullptr;      // varying: its length word
    int64_t *len8 = nullptr;
};

// An output variable list (212/71): the variables of the observations.
struct ProcVarList {
    ProcDataSet *ds = nullptr;
    int64_t capacity = 0;
    bool ended = false;           // 212/70 called
    std::vector<ProcOutVar> vars;
    // Each variable's place in vars by its name in lower case: a list of
    // many thousand variables is added to and searched without a scan.
    std::unordered_map<std::string, size_t> byName;
    sqlite3_stmt *insert = nullptr;
    // The place in vars of the variable of that name (case ignored), or -1.
    int64_t find(const char *name, size_t length) const;
    void release();
    ~ProcVarList() { release(); }
};

struct ProcDataSet {
    sqlite3 *db = nullptr;
    sqlite3_stmt *rows = nullptr; // the observations in the order written
    std::string member;
    std::vector<ProcDsColumn> cols;
    bool hasRow = false;          // a row was read and is current
    bool atEnd = false;
    std::vector<std::unique_ptr<ProcReadHandle>> handles;
    // An output data set (dsoutput.cpp): made when a list ends, kept at close.
    bool output = false;
    bool inTransaction = false;
    bool defined = false;         // a list ended and made the data set
    bool failed = false;          // the library refused: rolled back at close
    bool diskFull = false;        // ... because the disk (or the file-size limit) was full
    bool busy = false;            // ... because another process kept the library locked
    bool causeAnswered = false;   // ... and a call was answered with that cause
    int64_t written = 0;
    std::vector<std::unique_ptr<ProcVarList>> lists;
    std::vector<QKProcVarDef> defs; // 48/42 answers of an input data set
    std::vector<std::string> labels;
};

// The data set or read handle a module passes, when the running step owns
// it; null for any other pointer.
ProcDataSet *procInputOf(void *ds);
ProcReadHandle *procReadHandleOf(void *handle);
// Ends an output data set: with keep, the data set made by its list is
// committed (0, or QKPROC_E_DSWRITE when it cannot be, QKPROC_E_DISKFULL
// when a full disk was the cause); else rolled back.
QKStatus procOutputClose(ProcDataSet *ds, bool keep);

} // namespace qkk

#endif
