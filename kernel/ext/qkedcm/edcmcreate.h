// edcmcreate.h - the CREATE TABLE texts the data-connection service takes:
// columns of the types it keeps, each with an optional LABEL ? and FORMAT ?.
#ifndef KERNEL_EXT_QKEDCM_EDCMCREATE_H
#define KERNEL_EXT_QKEDCM_EDCMCREATE_H

#include <string>
#include <string_view>
#include <vector>

namespace qkedcm {

struct CreateColumn {
    std::string name;
    std::string type;    // "DOUBLE", "TIMESTAMP" or "CHAR(n)"
    int labelParam = 0;  // parameter number of the label, 0 for none
    int formatParam = 0; // parameter number of the format, 0 for none
};

struct CreateSpec {
    std::string table;
    bool ifNotExists = false; // CREATE TABLE IF NOT EXISTS: an existing table is kept as it is
    std::vector<CreateColumn> columns;
    int paramCount = 0;
};

// True when sql begins with CREATE TABLE (any case, blanks around).
bool isCreateTable(std::string_view sql);

// Reads  CREATE TABLE [IF NOT EXISTS] "t" ("c" TYPE [LABEL ?] [FORMAT ?], ...)  into spec;
// identifiers in double quotes (a doubled quote stands for one), or bare
// letters, digits and underscores.  False, with why, for any other text.
bool parseCreate(std::string_view sql, CreateSpec &spec, std::string &why);

// An identifier in double quotes, inner quotes doubled.
std::string quoteIdent(std::string_view name);

// The SQL type and size a declared column type stands for (REAL, INTEGER
// and INT read as DOUBLE); false for any other type.
bool declaredType(const char *decl, int &sqltype, int &size);

// The longest character value a table column of that type may be given.
constexpr int kMaxCharLength = 32767;

} // namespace qkedcm

#endif
