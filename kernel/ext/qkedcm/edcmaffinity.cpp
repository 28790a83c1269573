// edcmaffinity.cpp - reading the columns of tables another program made.
//
// The library writes DOUBLE, TIMESTAMP and CHAR(n) columns; the sqlite3
// tool writes TEXT, VARCHAR(n), NUMERIC, INTEGER, REAL or no type at all
// (a CSV import makes TEXT columns).  Such a column is read the way SQLite
// itself files its values, by type affinity, and nothing is written back:
// the table stays as its maker left it.
#include "kernel/ext/qkedcm/edcmaffinity.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/ext/qkedcm/edcmcreate.h"
#include "kernel/ext/qkedcm/edcmvalue.h"
#include "qkedcm.h"

namespace qkedcm {

namespace {

// A declared type's affinity: true for text (CHAR, CLOB, TEXT, unless INT
// comes first in SQLite's order), with the number in its parentheses (0
// when none is given).
bool textAffinity(const char *decl, int &declared) {
    std::string up;
    for (const char *p = decl; p && *p; p++) up += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    declared = 0;
    if (up.find("INT") != std::string::npos ||
        (up.find("CHAR") == std::string::npos && up.find("CLOB") == std::string::npos &&
         up.find("TEXT") == std::string::npos))
        return false;
    const size_t open = up.find('(');
    if (open != std::string::npos) {
        char *end = nullptr;
        const long n = std::strtol(up.c_str() + open + 1, &end, 10);
        if (end != up.c_str() + open + 1 && n >= 1 && n <= kMaxCharLength) declared = static_cast<int>(n);
    }
    return true;
}

// The length in bytes of the longest value of column i of a query as its
// table holds it now; 0 for a column of no table, -1 when it cannot be read.
int64_t longestValue(sqlite3 *db, sqlite3_stmt *st, int i) {
    const char *table = sqlite3_column_table_name(st, i);
    const char *column = sqlite3_column_origin_name(st, i);
    if (!table || !column) return 0;
    const std::string sql = "SELECT max(length(CAST(" + quoteIdent(column) + " AS BLOB))) FROM " + quoteIdent(table);
    sqlite3_stmt *q = nullptr;
    int64_t longest = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
        longest = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    return longest;
}

} // namespace

int columnType(sqlite3 *db, sqlite3_stmt *st, int i, int &sqltype, int &size, bool &foreign, const char **why) {
    const char *decl = sqlite3_column_decltype(st, i);
    foreign = !declaredType(decl, sqltype, size);
    if (!foreign) return SQLITE_OK;
    int declared = 0;
    if (!textAffinity(decl, declared)) {
        sqltype = QKEDCM_SQL_DOUBLE;
        size = 8;
        return SQLITE_OK;
    }
    sqltype = QKEDCM_SQL_CHAR;
    const int64_t longest = longestValue(db, st, i);
    if (longest < 0 || longest > kMaxCharLength) {
        if (why) *why = longest < 0 ? "cannot be measured" : "holds a value longer than 32767 bytes";
        return longest < 0 ? SQLITE_ERROR : SQLITE_TOOBIG;
    }
    size = std::max<int>({declared, static_cast<int>(longest), 1});
    return SQLITE_OK;
}

bool foreignDouble(sqlite3_value *v, double *out) {
    if (valueDouble(v, out)) return true;
    if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
    const char *t = reinterpret_cast<const char *>(sqlite3_value_text(v));
    if (!t) return false;
    std::string text(t, static_cast<size_t>(sqlite3_value_bytes(v)));
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        uint64_t bits = kMissingBits;
        static_assert(sizeof bits == sizeof *out);
        std::memcpy(out, &bits, sizeof bits);
        return true;
    }
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    // Only decimal numbers: no hexadecimal, infinity or NaN texts.
    if (text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char *end = nullptr;
    errno = 0;
    const double d = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE) return false;
    *out = d;
    return true;
}

} // namespace qkedcm
