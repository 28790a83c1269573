// edcmvalue.h - how the data-connection service keeps a double in SQLite
// without losing a bit, and reads it back.
#ifndef KERNEL_EXT_QKEDCM_EDCMVALUE_H
#define KERNEL_EXT_QKEDCM_EDCMVALUE_H

#include <sqlite3.h>

#include <cstdint>

namespace qkedcm {

// Binds v as parameter i: a REAL when SQLite keeps it unchanged, NULL for
// the ordinary missing value, the text of a special missing value, or the 8
// bytes of any other NaN and of -0.0.
int bindDouble(sqlite3_stmt *st, int i, double v);

// The double stored in column i of the current row; false for a stored value
// that is none of the forms bindDouble writes (a damaged or foreign value).
bool columnDouble(sqlite3_stmt *st, int i, double *out);
// The same of a column's value as sqlite3_column_value gives it (on a
// connection without mutexes, where it may be read directly).
bool valueDouble(sqlite3_value *v, double *out);

// The bits of missing value ".", the one a NULL reads back as.
constexpr uint64_t kMissingBits = 0xFFFFFE0000000000ull;

} // namespace qkedcm

#endif
