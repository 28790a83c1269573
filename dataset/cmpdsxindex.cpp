// cmpdsxindex.cpp - indexes of the data-set layer's data sets (cmpdsx.h):
// the key index, finding or making an index on given columns, dropping,
// and keeping index definitions across a rewrite of the data set.
//
// SQLite names indexes in one name space per library file, so an index
// the layer calls NAME on data set MEMBER is "MEMBER.NAME" in the file: a
// member name holds no dot, so two data sets never meet.  Indexes made
// otherwise (the sqlite3 tool) keep their own names.
#include "dataset/cmpdsxint.h"

#include <chrono>
#include <cstring>
#include <strings.h>

#include "random/zrng.h"

namespace cmpdsx {

namespace {

// The layer's name of an index of d from the file's name.
std::string layerName(CMPDSX *d, const std::string &sqlname) {
    // The prefix is matched without regard to case, since SQLite's index names are caseless too.
    // For member SALES, "sales.IDX1" gives "IDX1", while "other" and a bare "SALES." come back
    // unchanged.
    std::string prefix = std::string(memberOf(d)) + ".";
    if (sqlname.size() > prefix.size() && strncasecmp(sqlname.c_str(), prefix.c_str(), prefix.size()) == 0)
        return sqlname.substr(prefix.size());
    return sqlname;
}

// Takes a fixed-width column buffer, which need not be terminated, without its trailing blanks and
// NULs; a wholly blank one gives the empty string.
std::string trimmed(const char *p, size_t n) {
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) n--;
    return std::string(p, n);
}

// The sizes are compared first because strncasecmp over a's length alone would accept a prefix,
// such as "AB" against "ABC".
bool sameName(const std::string &a, const std::string &b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The column table's name of a 1-based column number, or null.
const char *columnName(CMPDSX *d, int32_t var) {
    // Null also comes back for a column whose table entry has no name, so callers test the result
    // and not the number.
    return var >= 1 && var <= d->ncols ? d->cols[var - 1].name : nullptr;
}

// The member, the dot and the name are quoted as one identifier; unquoted, SQL would read the part
// before the dot as a schema. The order of columns becomes the order of the index.
bool createIndex(CMPDSX *d, const std::string &name, const std::vector<std::string> &columns) {
    std::string sql = "CREATE INDEX " + quoted(std::string(memberOf(d)) + "." + name) + " ON " + quoted(memberOf(d)) + " (";
    for (size_t i = 0; i < columns.size(); i++) sql += (i ? ", " : "") + quoted(columns[i]);
    return run(d, sql + ")");
}

// The gate of finding, dropping and restoring. Once failed is set, all three refuse the handle.
bool writing(CMPDSX *d) { return d && d->mode != CMPDSX_READ && d->dbc && d->bound && !d->failed && !d->abandoned; }

} // namespace

bool listIndexes(CMPDSX *d, std::vector<IndexInfo> &out, int64_t *nobs) {
    out.clear();
    if (!d->ext || !d->dbc) return false;
    QKEdcmHandle *s = nullptr;
    if (!isOk(d->ext->allocStmt(d->dbc, &s))) return false;
    std::u32string table = wide(memberOf(d));
    char name[129], column[33];
    double ordinal = 0, card = 0;
    // Asking for the row count is passed on as the 1; without nobs the caller is spared that
    // count.
    bool ok = isOk(d->ext->statistics(s, table.data(), table.size(), nobs ? 1 : 0)) &&
              isOk(d->ext->bindCol(s, 1, QKEDCM_C_CHAR, name, 128, nullptr)) &&
              isOk(d->ext->bindCol(s, 2, QKEDCM_C_DOUBLE, &ordinal, 8, nullptr)) &&
              isOk(d->ext->bindCol(s, 3, QKEDCM_C_CHAR, column, 32, nullptr)) &&
              isOk(d->ext->bindCol(s, 4, QKEDCM_C_DOUBLE, &card, 8, nullptr));
    QKStatus st = QK_OK;
    while (ok && isOk(st = d->ext->fetch(s))) {
        std::string n = trimmed(name, 128);
        // Ordinal 0 marks the row about the table itself, whose cardinality is the row count. It
        // belongs to no index and must not reach the grouping below.
        if (ordinal == 0) {
            if (nobs) *nobs = static_cast<int64_t>(card);
            continue;
        }
        // One row arrives per index column, and a new name or ordinal 1 starts the next index.
        // Rows (A,1,X), (A,2,Y), (B,1,X) give A on X, Y and B on X.
        if (out.empty() || out.back().sqlname != n || ordinal == 1) out.push_back(IndexInfo{n, layerName(d, n), {}});
        out.back().columns.push_back(trimmed(column, 32));
    }
    d->ext->freeHandle(s);
    // Only a fetch that ran to the end counts as success; after an error out may hold part of the
    // list, so callers must not use it.
    return ok && st == QKEDCM_NO_DATA;
}

bool ensureKeyIndex(CMPDSX *d) {
    // keycol counts from 0, unlike the column numbers of index definitions. A handle without a key
    // column needs no index, which is success.
    if (d->keycol < 0 || d->keycol >= d->ncols) return true;
    // An index already bearing this name is kept whatever its columns are.
    return run(d, "CREATE INDEX IF NOT EXISTS " + quoted(std::string(memberOf(d)) + ".key") + " ON " + quoted(memberOf(d)) +
                      " (" + quoted(d->cols[d->keycol].name) + ")");
}

} // namespace cmpdsx

using namespace cmpdsx;

extern "C" {

int cmpdsx_findIndex(CMPDSX *d, int nvars, const int32_t *vars, int32_t flags, CMPDSXIDXDEF *out) {
    (void)flags; // the only index kind the library makes
    if (!writing(d) || nvars <= 0 || !vars) return CMPDSX_FAIL;
    std::vector<std::string> columns;
    for (int i = 0; i < nvars; i++) {
        const char *c = columnName(d, vars[i]);
        if (!c) {
            messageText(d, U"%1zAn index of data set %hs names a column it does not have.", std::string(memberOf(d)));
            return CMPDSX_FAIL;
        }
        columns.emplace_back(c);
    }
    std::vector<IndexInfo> have;
    if (!listIndexes(d, have)) return CMPDSX_FAIL;
    std::string name;
    // The columns must agree in number and order: an index on A, B does not answer a request for
    // B, A. With several matches the last one listed is reported.
    for (const IndexInfo &ix : have) {
        bool same = ix.columns.size() == columns.size();
        for (size_t i = 0; same && i < columns.size(); i++) same = sameName(ix.columns[i], columns[i]);
        if (same) name = ix.name;
    }
    if (name.empty()) {
        // A single column X gives the name X; columns A and B of member SALES give IDXSALESAB.
        if (nvars == 1) {
            name = columns[0];
        } else {
            name = "IDX" + std::string(memberOf(d)).substr(0, 29);
            for (const std::string &c : columns) name += c;
        }
        if (name.size() > CMPDSX_MAX_MEMBER) name.resize(CMPDSX_MAX_MEMBER);
        auto taken = [&](const std::string &n) {
            for (const IndexInfo &ix : have)
                if (sameName(ix.name, n)) return true;
            return false;
        };
        if (taken(name)) {
            // Eight random letters and digits at the end, until no index of
            // the data set bears the name.
            static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
            uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) | 1;
            // The base is shortened only as far as needed for the eight characters to fit within
            // CMPDSX_MAX_MEMBER.
            std::string base = name.substr(0, name.size() + 8 > CMPDSX_MAX_MEMBER ? CMPDSX_MAX_MEMBER - 8 : name.size());
            do {
                // Each try starts from the base again, so a rejected suffix is replaced and the
                // name does not grow.
                name = base;
                for (int k = 0; k < 8; k++) name += kChars[static_cast<int>(zranuni(&seed) * 36) % 36];
            } while (taken(name));
        }
        if (!createIndex(d, name, columns)) {
            d->failed = 1;
            return CMPDSX_FAIL;
        }
    }
    // The definition is cleared first and gets the name, its length and the column count, but no
    // column list.
    if (out) {
        *out = CMPDSXIDXDEF{};
        std::memcpy(out->name, name.data(), name.size());
        out->namelen = static_cast<int16_t>(name.size());
        out->nvars = nvars;
    }
    return 0;
}

// A null name drops every index of the data set, the key index included. A name that matches none
// is still success.
int cmpdsx_dropIndex(CMPDSX *d, const char *name) {
    if (!writing(d)) return CMPDSX_FAIL;
    std::vector<IndexInfo> have;
    if (!listIndexes(d, have)) return CMPDSX_FAIL;
    for (const IndexInfo &ix : have) {
        if (name && !sameName(ix.name, name)) continue;
        // The drop uses the file's name, since an index made outside the layer has no member
        // prefix to rebuild it from.
        if (!run(d, "DROP INDEX " + quoted(ix.sqlname))) {
            d->failed = 1;
            return CMPDSX_FAIL;
        }
    }
    return 0;
}

int cmpdsx_saveIndexDef(CMPDSX *d) {
    if (!d || !d->dbc) return CMPDSX_FAIL;
    std::vector<IndexInfo> have;
    if (!listIndexes(d, have)) {
        messageText(d, U"%1zThe indexes of data set %hs could not be listed.", std::string(memberOf(d)));
        return 1;
    }
    // The earlier definitions are released only after the new listing succeeded, so a failed
    // listing leaves them in place. Each vars goes before the array that holds its pointer.
    for (int32_t i = 0; i < d->nsaved; i++) pfree(d, d->saved[i].vars);
    pfree(d, d->saved);
    d->saved = nullptr;
    d->nsaved = 0;
    if (have.empty()) return 0;
    // Sized for all indexes listed; nsaved counts the entries really filled, as some may be
    // skipped below.
    d->saved = static_cast<CMPDSXIDXDEF *>(palloc(d, sizeof(CMPDSXIDXDEF) * have.size()));
    if (!d->saved) return 1;
    for (const IndexInfo &ix : have) {
        // Only indexes on columns of the handle's column table can be made
        // again through it; their names are the layer's.
        if (ix.name.size() > CMPDSX_MAX_MEMBER) continue;
        std::vector<int32_t> vars;
        for (const std::string &c : ix.columns)
            for (int32_t k = 0; k < d->ncols; k++)
                if (d->cols[k].name && sameName(d->cols[k].name, c)) {
                    vars.push_back(k + 1);
                    break;
                }
        // A column not found leaves vars shorter, and the whole index is passed over rather than
        // saved on fewer columns. With table columns A, B, C, an index on C, A is saved as 3, 1.
        if (vars.size() != ix.columns.size()) continue;
        CMPDSXIDXDEF &def = d->saved[d->nsaved];
        def.vars = static_cast<int32_t *>(palloc(d, sizeof(int32_t) * vars.size()));
        if (!def.vars) return 1;
        std::memcpy(def.vars, vars.data(), sizeof(int32_t) * vars.size());
        std::memcpy(def.name, ix.name.data(), ix.name.size());
        def.namelen = static_cast<int16_t>(ix.name.size());
        def.nvars = static_cast<int32_t>(vars.size());
        // Counted only once the entry is complete, so a failed allocation leaves just usable
        // definitions behind.
        d->nsaved++;
    }
    return 0;
}

int cmpdsx_restoreIndexDef(CMPDSX *d) {
    if (!writing(d)) return CMPDSX_FAIL;
    std::vector<IndexInfo> have;
    if (!listIndexes(d, have)) return CMPDSX_FAIL;
    for (int32_t i = 0; i < d->nsaved; i++) {
        const CMPDSXIDXDEF &def = d->saved[i];
        std::string name(def.name, static_cast<size_t>(def.namelen));
        bool exists = false;
        // Only the name is compared, so definitions whose index survived, or was already restored,
        // are skipped and the call can be repeated.
        for (const IndexInfo &ix : have) exists = exists || sameName(ix.name, name);
        if (exists) continue;
        std::vector<std::string> columns;
        for (int32_t k = 0; k < def.nvars; k++) {
            const char *c = columnName(d, def.vars[k]);
            if (c) columns.emplace_back(c);
        }
        // Saved numbers are looked up in the present column table, so the columns must still stand
        // in the same positions. A number without a column leaves the list short and fails here,
        // before any SQL runs.
        if (columns.size() != static_cast<size_t>(def.nvars) || !createIndex(d, name, columns)) {
            messageText(d, U"%1zAn index of data set %hs could not be made again.", std::string(memberOf(d)));
            d->failed = 1;
            return CMPDSX_FAIL;
        }
    }
    return 0;
}

} // extern "C"
