/*
 * cmpdsxint.h - what the files of the data-set layer share among
 * themselves (cmpdsx.cpp: opening, rows, closing; cmpdsxwhere.cpp: WHERE
 * forms; cmpdsxindex.cpp: indexes; cmpdsxside.cpp: the side rows,
 * compaction and the rewrite).  Not for callers of the layer.
 */
#ifndef DATASET_CMPDSXINT_H
#define DATASET_CMPDSXINT_H

#include <string>
#include <string_view>
#include <vector>

#include "dataset/cmpdsx.h"

/* One condition of a read's WHERE: column NAME (upper-cased when upcase)
 * equals value; the value lives in the handle's pool and is bound. */
struct CMPDSXCOND {
    char name[CMPDSX_MAX_MEMBER + 1];
    uint8_t upcase;
    int64_t len;
    char *value;
};

namespace cmpdsx {

bool isOk(QKStatus st);
std::u32string wide(std::string_view s);
std::string utf8(const QKChar *w, size_t n);
std::string quoted(std::string_view name);
std::string_view memberOf(const CMPDSX *d);
std::string upperOf(std::string_view s);
void *palloc(CMPDSX *d, size_t n);
void pfree(CMPDSX *d, void *p);
void messageText(CMPDSX *d, const char32_t *fmt, const std::string &arg);

/* Runs one statement on the handle's connection with character values
 * bound in order; false when it failed (the service reported it).  *rows,
 * when given, receives the rows it changed. */
bool run(CMPDSX *d, const std::string &sql, const std::vector<std::string> &values = {}, int64_t *rows = nullptr);

/* WHERE forms (cmpdsxwhere.cpp).  Parses text into conditions appended to
 * out; false, with why, for a text that is not one of the forms. */
struct Cond {
    std::string name;
    bool upcase = false;
    std::string value;
};
bool parseWhere(std::string_view text, std::vector<Cond> &out, std::string &why);
/* Adds conditions to the handle (pool copies); false when memory is short. */
bool addConds(CMPDSX *d, const std::vector<Cond> &conds);
/* The SQL condition of the handle's conditions ("" when none), one
 * parameter marker per condition, in order. */
std::string condSql(const CMPDSX *d);

/* Indexes (cmpdsxindex.cpp). */
struct IndexInfo {
    std::string sqlname;              // as the library file names it
    std::string name;                 // the layer's name
    std::vector<std::string> columns; // in index order
};
/* The indexes of the handle's data set; false when they cannot be listed.
 * *nobs (when given) receives the row count, which costs a count. */
bool listIndexes(CMPDSX *d, std::vector<IndexInfo> &out, int64_t *nobs = nullptr);
/* The index of the key column (name "MEMBER.key"), made when missing. */
bool ensureKeyIndex(CMPDSX *d);

/* Side rows, compaction and rewrite (cmpdsxside.cpp). */
struct SideRow {
    bool found = false;
    std::string type;
    double nobs = 0, deleted = 0, flags = 0;
};
/* The side table, made when missing.  A change: on a writing handle it
 * begins the handle's write transaction, which holds off every other writer
 * of the library until the handle ends it.  False after a failure. */
bool ensureSideTable(CMPDSX *d);
/* The side row of the handle's data set (found false when none). */
bool readSide(CMPDSX *d, SideRow &row);
/* At the close of a writing handle that is to commit: the side row kept
 * up to date, the data set compacted or flagged.  False after a failure
 * (reported): the handle's transaction is then rolled back. */
bool closeUpkeep(CMPDSX *d);
/* At an update open: the data set rewritten in row order when flagged.
 * False after a failure. */
bool rewriteIfFlagged(CMPDSX *d, const SideRow &row);

} // namespace cmpdsx

#endif /* DATASET_CMPDSXINT_H */
