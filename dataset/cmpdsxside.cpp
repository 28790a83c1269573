// cmpdsxside.cpp - what the data-set layer keeps about each data set
// beside its rows (cmpdsx.h): the side row of table "qk$datasets" (type,
// row count, rows deleted since the last compaction, flags), the
// compaction of a data set at the close of a handle that deleted many of
// its rows, and the rewrite of a flagged data set at an update open.
//
// Both rewrite the rows through a temporary copy in the connection's own
// temporary schema ("qk$copy": no data set can bear a name with "$"), then
// delete the rows and insert the copy in its order, inside the handle's
// transaction: a failure anywhere rolls all of it back, and the data set's
// table, columns, labels and indexes stay the ones it had.
#include "dataset/cmpdsxint.h"

#include <cstring>
#include <string>

namespace cmpdsx {

namespace {

constexpr const char kSideTable[] = "\"qk$datasets\"";
constexpr const char kCopy[] = "\"qk$copy\"";

std::string trimmed(const char *p, size_t n) {
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) n--;
    return std::string(p, n);
}

std::string number(double v) { return std::to_string(static_cast<int64_t>(v)); }

bool writeSide(CMPDSX *d, const SideRow &row) {
    std::string member = upperOf(memberOf(d));
    return ensureSideTable(d) &&
           run(d, std::string("DELETE FROM ") + kSideTable + " WHERE \"MEMBER\" = ?", {member}) &&
           run(d, std::string("INSERT INTO ") + kSideTable + " VALUES (?, ?, ?, ?, ?)",
               {member, row.type, number(row.nobs), number(row.deleted), number(row.flags)});
}

// The rows of the data set written again in the order given (SQL after
// ORDER BY).
bool rewriteRows(CMPDSX *d, const std::string &order) {
    const std::string table = quoted(memberOf(d));
    bool ok = run(d, std::string("CREATE TEMP TABLE ") + kCopy + " AS SELECT * FROM " + table + " ORDER BY " + order) &&
              run(d, "DELETE FROM " + table) &&
              run(d, "INSERT INTO " + table + " SELECT * FROM " + kCopy + " ORDER BY rowid") &&
              run(d, std::string("DROP TABLE ") + kCopy);
    if (!ok) messageText(d, U"%1zThe data set %hs could not be written again; it is left as it was.", std::string(memberOf(d)));
    return ok;
}

} // namespace

bool ensureSideTable(CMPDSX *d) {
    return run(d, std::string("CREATE TABLE IF NOT EXISTS ") + kSideTable +
                      " (\"MEMBER\" CHAR(32), \"TYPE\" CHAR(8), \"NOBS\" DOUBLE, \"DELETED\" DOUBLE, \"FLAGS\" DOUBLE)");
}

bool readSide(CMPDSX *d, SideRow &row) {
    row = SideRow{};
    if (!d->ext || !d->dbc) return true;
    QKEdcmHandle *s = nullptr;
    if (!isOk(d->ext->allocStmt(d->dbc, &s))) return false;
    std::u32string sql = wide(std::string("SELECT * FROM ") + kSideTable + " WHERE \"MEMBER\" = ?");
    std::string member = upperOf(memberOf(d));
    int64_t mlen = static_cast<int64_t>(member.size());
    char name[32], type[8];
    double nobs = 0, deleted = 0, flags = 0;
    QKStatus st = d->ext->prepare(s, sql.data(), sql.size());
    bool ok = true;
    if (st == QKEDCM_E_NOTABLE) {
        // No data set of the library has a side row yet.
    } else {
        ok = isOk(st) &&
             isOk(d->ext->bindParameter(s, 1, QKEDCM_C_CHAR, QKEDCM_SQL_CHAR, static_cast<uint64_t>(mlen),
                                        member.data(), mlen, &mlen)) &&
             isOk(d->ext->bindCol(s, 1, QKEDCM_C_CHAR, name, 32, nullptr)) &&
             isOk(d->ext->bindCol(s, 2, QKEDCM_C_CHAR, type, 8, nullptr)) &&
             isOk(d->ext->bindCol(s, 3, QKEDCM_C_DOUBLE, &nobs, 8, nullptr)) &&
             isOk(d->ext->bindCol(s, 4, QKEDCM_C_DOUBLE, &deleted, 8, nullptr)) &&
             isOk(d->ext->bindCol(s, 5, QKEDCM_C_DOUBLE, &flags, 8, nullptr)) && isOk(d->ext->execute(s));
        if (ok) {
            st = d->ext->fetch(s);
            if (isOk(st)) {
                row.found = true;
                row.type = trimmed(type, 8);
                // Counts read back from a damaged or hand-made row are taken
                // as none: they only steer compaction.
                row.nobs = nobs >= 0 && nobs < 9e15 ? nobs : 0;
                row.deleted = deleted >= 0 && deleted < 9e15 ? deleted : 0;
                row.flags = flags >= 0 && flags < 2147483648.0 ? flags : 0;
            } else {
                ok = st == QKEDCM_NO_DATA;
            }
        }
    }
    d->ext->freeHandle(s);
    if (!ok)
        messageText(d, U"%1zThe library's side row of data set %hs (table qk$datasets) cannot be read; the data set is not used.",
                    std::string(memberOf(d)));
    return ok;
}

bool closeUpkeep(CMPDSX *d) {
    if (!d->dbc || d->mode == CMPDSX_READ) return true;
    const bool created = d->mode == CMPDSX_OUTPUT;
    if (!created && d->written == 0 && d->deleted == 0) return true;
    SideRow row;
    if (created) {
        row.nobs = static_cast<double>(d->written);
    } else {
        if (!readSide(d, row)) return false;
        if (row.found) {
            row.nobs += static_cast<double>(d->written - d->deleted);
            if (row.nobs < 0) row.nobs = 0;
            row.deleted += static_cast<double>(d->deleted);
        } else {
            // A data set the layer has not kept a side row for: its rows are
            // counted once (this handle's changes included).
            std::vector<IndexInfo> unused;
            int64_t n = 0;
            if (!listIndexes(d, unused, &n)) return false;
            row.nobs = static_cast<double>(n);
            row.deleted = static_cast<double>(d->deleted);
        }
    }
    if (!row.found) row.type = trimmed(d->memtype, sizeof d->memtype);
    // Compaction once the deleted rows are more than a quarter of the rows.
    if (d->deleted > 0 && row.deleted * 4 > row.nobs) {
        if (d->sortlist && d->sortcount > 0) {
            std::string order;
            for (int64_t i = 0; i < d->sortcount; i++) {
                int16_t c = d->sortlist[i];
                if (c < 0 || c >= d->ncols || !d->cols[c].name) return false;
                order += quoted(d->cols[c].name) + ", ";
            }
            if (!rewriteRows(d, order + "rowid")) return false;
            row.deleted = 0;
            row.flags = static_cast<double>(static_cast<int32_t>(row.flags) & ~CMPDSX_FLAG_REWRITE);
        } else {
            row.flags = static_cast<double>(static_cast<int32_t>(row.flags) | CMPDSX_FLAG_REWRITE);
        }
    }
    return writeSide(d, row);
}

bool rewriteIfFlagged(CMPDSX *d, const SideRow &row) {
    if (!row.found || !(static_cast<int32_t>(row.flags) & CMPDSX_FLAG_REWRITE)) return true;
    if (!rewriteRows(d, "rowid")) return false;
    SideRow done = row;
    done.deleted = 0;
    done.flags = static_cast<double>(static_cast<int32_t>(row.flags) & ~CMPDSX_FLAG_REWRITE);
    return writeSide(d, done);
}

} // namespace cmpdsx
