// dsinput.cpp - data sets a procedure step opens for input (sub-table 212),
// over the data-set layer's library files (read-only, names bound, never
// pasted into SQL).  A data set lives until 212/11 or the end of its step.
//
//   212/53 (ProcDataSet **slot, const QKProcDsOpen *req)   opens req->member of
//          req->libref for input: 0 and the data set in *slot; QKPROC_E_NOLIBRARY
//          (libref not assigned), QKPROC_E_NODATASET (no such data set),
//          QK_E_NOTSUPPORTED (member type other than "DATA    " or mode other
//          than 1), QKPROC_E_BADVALUE (a column the data-set layer does not keep),
//          QKPROC_E_NOSTEP, QK_E_INVALIDARG; *slot stays null on failure
//   212/11 (ds, delete flag)                  closes it (and its read handles): 0;
//          an output data set is kept (made anew, replacing the table of its
//          name) without the flag; with it the data set being made is let go
//          and the library keeps what it held, the table of that name
//          included (a step that failed).  A delete flag on an input data set
//          is refused with QK_E_NOTSUPPORTED and nothing is closed
//   212/59 (ds, int32_t *count)               the number of variables: 0
//   212/60 hostDsVarFind (ds, name, length, QKProcDsVar *out, 0)
//          0 and the variable (number from 1, type, length) when the data set has
//          one of that name (letter case and trailing blanks not significant);
//          QKPROC_E_NOVARIABLE otherwise
//   212/26 (ds)                                the next observation becomes current: 0;
//          QKPROC_E_NOROW after the last
#include "kernel/proc/dsinput.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "kernel/ext/qkedcm/edcmaffinity.h"
#include "kernel/ext/qkedcm/edcmcreate.h"
#include "kernel/ext/qkedcm/edcmopen.h"
#include "kernel/ext/qkedcm/edcmreaders.h"
#include "qkedcm.h"

namespace qkk {

void ProcDataSetClose::operator()(ProcDataSet *ds) const {
    if (!ds) return;
    if (ds->output) procOutputClose(ds, false);
    ds->lists.clear();
    sqlite3_finalize(ds->rows);
    sqlite3_close(ds->db);
    delete ds;
}

ProcDataSet *procInputOf(void *ds) {
    ProcState *ps = procActive();
    ProcStep *st = ps ? ps->step : nullptr;
    if (!st || !ds) return nullptr;
    for (auto &d : st->dataSets)
        if (d.get() == ds) return d.get();
    return nullptr;
}

namespace {

// A double-quoted SQL identifier.
std::string quoted(const std::string &name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// The table's name as stored, when the library holds a data set of that name.
bool storedName(sqlite3 *db, const char *member, std::string &name) {
    sqlite3_stmt *st = nullptr;
    const char *sql = "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'qk$%' "
                      "AND name NOT LIKE 'sqlite_%' AND name = ?1 COLLATE NOCASE";
    bool found = false;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, member, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            name = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            found = true;
        }
    }
    sqlite3_finalize(st);
    return found;
}

// The library holds a view of that name.
bool isView(sqlite3 *db, const char *member) {
    sqlite3_stmt *st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'view' AND name = ?1 COLLATE NOCASE", -1, &st,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, member, -1, SQLITE_TRANSIENT);
        found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return found;
}

QKStatus open(ProcDataSet **slot, const QKProcDsOpen *req) {
    if (slot) *slot = nullptr;
    ProcState *ps = procActive();
    ProcStep *step = ps ? ps->step : nullptr;
    if (!step) return QKPROC_E_NOSTEP;
    if (!slot || !req || !req->member || !*req->member) return QK_E_INVALIDARG;
    if (std::memcmp(req->memtype, "DATA    ", 8) != 0 ||
        (req->mode != QKPROC_DSOPEN_INPUT && req->mode != QKPROC_DSOPEN_OUTPUT))
        return QK_E_NOTSUPPORTED;
    const std::string folder = procLibraryFolder(ps, req->libref);
    if (folder.empty()) return QKPROC_E_NOLIBRARY;
    std::unique_ptr<ProcDataSet, ProcDataSetClose> ds(new ProcDataSet);
    if (req->mode == QKPROC_DSOPEN_OUTPUT) {
        // Nothing of the library changes before the variable list ends.
        const std::string member = req->member;
        if (member.size() > 32 || member.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
                                      std::string::npos ||
            (member[0] >= '0' && member[0] <= '9'))
            return QKPROC_E_BADNAME;
        const std::string path = folder + "/qklibrary.sqlite";
        if (qkedcm::openFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, &ds->db) != SQLITE_OK)
            return QKPROC_E_DSWRITE;
        // A view (which readers read as a data set) holds the name: the data
        // set cannot be made, and what another tool made is not dropped to
        // make room for it.
        if (isView(ds->db, member.c_str())) return QKPROC_E_ISVIEW;
        // While a reader of the library is open in the process (a step's
        // DATA= beside its OUT=), the rows stay in memory until the close
        // commits them: a spill into the file mid-transaction would need the
        // file's exclusive lock, which the reader holds off.
        char canon[PATH_MAX];
        if (realpath(folder.c_str(), canon) && qkedcm::readersOpen(canon))
            sqlite3_exec(ds->db, "PRAGMA cache_spill = OFF", nullptr, nullptr, nullptr);
        ds->output = true;
        ds->member = member;
        *slot = ds.get();
        step->dataSets.push_back(std::move(ds));
        return 0;
    }
    ds->db = procOpenLibrary(ps, req->libref);
    if (!ds->db || !storedName(ds->db, req->member, ds->member)) return QKPROC_E_NODATASET;
    const std::string sql = "SELECT * FROM " + quoted(ds->member) + " ORDER BY rowid";
    if (sqlite3_prepare_v2(ds->db, sql.c_str(), -1, &ds->rows, nullptr) != SQLITE_OK) return QKPROC_E_NODATASET;
    for (int i = 0, n = sqlite3_column_count(ds->rows); i < n; i++) {
        ProcDsColumn c;
        const char *name = sqlite3_column_name(ds->rows, i);
        c.name = name ? name : "";
        int sqltype = 0, size = 0;
        if (qkedcm::columnType(ds->db, ds->rows, i, sqltype, size, c.foreign, nullptr) != SQLITE_OK)
            return QKPROC_E_BADVALUE;
        c.type = sqltype == QKEDCM_SQL_CHAR ? 'c' : 'n';
        c.length = c.type == 'c' ? size : 8;
        ds->cols.push_back(std::move(c));
    }
    *slot = ds.get();
    step->dataSets.push_back(std::move(ds));
    return 0;
}

QKStatus close(ProcDataSet *ds, int32_t deleteFlag) {
    ProcState *ps = procActive();
    if (!procInputOf(ds)) return QK_E_INVALIDARG;
    if (deleteFlag != 0 && !ds->output) return QK_E_NOTSUPPORTED;
    const QKStatus kept = ds->output ? procOutputClose(ds, deleteFlag == 0) : 0;
    auto &sets = ps->step->dataSets;
    for (auto it = sets.begin(); it != sets.end(); ++it)
        if (it->get() == ds) {
            sets.erase(it);
            break;
        }
    return kept;
}

QKStatus varCount(ProcDataSet *ds, int32_t *count) {
    if (!procInputOf(ds) || !count) return QK_E_INVALIDARG;
    *count = static_cast<int32_t>(ds->cols.size());
    return 0;
}

QKStatus varFind(ProcDataSet *ds, const char *name, int64_t length, QKProcDsVar *out, intptr_t) {
    if (!procInputOf(ds) || !name || length < 0 || !out) return QK_E_INVALIDARG;
    while (length > 0 && name[length - 1] == ' ') length--;
    if (ds->output) {
        // The variables of its lists, ended or not, numbered in order.
        int64_t before = 0;
        for (const auto &l : ds->lists) {
            const int64_t at = l->find(name, static_cast<size_t>(length));
            if (at < 0) {
                before += static_cast<int64_t>(l->vars.size());
                continue;
            }
            const ProcOutVar &v = l->vars[static_cast<size_t>(at)];
            *out = QKProcDsVar{};
            out->number = static_cast<int32_t>(before + at + 1);
            out->type = v.kind == 'n' ? 'n' : 'c';
            out->length = v.kind == 'n' ? 8 : v.length;
            return 0;
        }
        return QKPROC_E_NOVARIABLE;
    }
    for (size_t i = 0; i < ds->cols.size(); i++) {
        const ProcDsColumn &c = ds->cols[i];
        if (length == 0 || c.name.size() != static_cast<size_t>(length) ||
            strncasecmp(c.name.c_str(), name, static_cast<size_t>(length)) != 0)
            continue;
        *out = QKProcDsVar{};
        out->number = static_cast<int32_t>(i + 1);
        out->type = c.type;
        out->length = c.length;
        return 0;
    }
    return QKPROC_E_NOVARIABLE;
}

QKStatus nextRow(ProcDataSet *ds) {
    if (!procInputOf(ds)) return QK_E_INVALIDARG;
    ds->hasRow = false;
    if (ds->atEnd) return QKPROC_E_NOROW;
    const int rc = sqlite3_step(ds->rows);
    if (rc == SQLITE_ROW) {
        ds->hasRow = true;
        return 0;
    }
    ds->atEnd = true;
    return rc == SQLITE_DONE ? QKPROC_E_NOROW : QKPROC_E_BADVALUE;
}

} // namespace

const std::vector<SlotEntry> &procInputEntries() {
    static const std::vector<SlotEntry> e = {
        slot(212, 53, open), slot(212, 11, close), slot(212, 59, varCount), slot(212, 60, varFind), slot(212, 26, nextRow),
    };
    return e;
}

} // namespace qkk
