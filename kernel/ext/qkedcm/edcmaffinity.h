// edcmaffinity.h - the columns of tables another program made (the sqlite3
// tool, a CSV import): how the library reads them, by SQLite's own type
// affinity, beside the columns of the types it writes itself.
#ifndef KERNEL_EXT_QKEDCM_EDCMAFFINITY_H
#define KERNEL_EXT_QKEDCM_EDCMAFFINITY_H

#include <sqlite3.h>

#include <cstdint>

namespace qkedcm {

// What column i of a prepared query holds: its SQL type (QKEDCM_SQL_*) and
// size.  A column of a type the library writes (DOUBLE, TIMESTAMP, CHAR(n),
// REAL, INTEGER, INT) is that type; any other (TEXT, VARCHAR(n), NUMERIC,
// none ...) is foreign and read by its affinity: a declared type holding
// CHAR, CLOB or TEXT (and not INT) is character, as long as the number in
// its parentheses or its table's longest value, whichever is longer; every
// other one numeric.  0 (SQLITE_OK), or the status of a longest value that
// could not be measured or is longer than a character value may be; why
// then says which.
int columnType(sqlite3 *db, sqlite3_stmt *st, int i, int &sqltype, int &size, bool &foreign, const char **why);

// A value of a foreign numeric column: a text that reads whole as a
// decimal number is that number, an empty or blank text missing value ".",
// every other value as valueDouble reads it.  False for any other text.
bool foreignDouble(sqlite3_value *v, double *out);

} // namespace qkedcm

#endif
