// dsoutput.cpp - output data sets of a step and the variable lists that
// describe their variables (sub-tables 212 and 48), over the data-set
// layer's library files.  A module describes each variable (name, type,
// length, label, format) bound to the place where its value lives; every
// observation is then the values at those places.
//
//   212/53 with mode QKPROC_DSOPEN_OUTPUT   (dsinput.cpp) opens an output data set
//   212/71 (ds, capacity, 32, void **rec)   makes a variable list for up to
//          capacity variables of an output data set and stores it in rec[0]: 0
//   212/66 (QKProcVarDef *def, 0, place)    a blank definition for the place: 0
//   212/68 (list, d, b, c, 0)               a host setting: kept nowhere, 0
//   212/69 (list, def, 0, place, 0, null)   adds a number (type 1, length 8) or
//          a fixed-length character value (type 2, length 1-32767) at place
//   212/153 (list, def, 0, char **text, 8, 0, 0, 0, len, 4 or 8)   adds a
//          varying-length value (type 6): its text through a pointer, its
//          length in a 4- or 8-byte word; maxlen 1-32767
//          Both: QKPROC_E_LISTFULL (full, or the list ended), QKPROC_E_DUPVAR
//          (a variable of that name, case ignored), QKPROC_E_VARDEF (a name
//          that is no valid variable name, another type or length)
//   212/70 (list)                           ends the list and makes the data
//          set's variables (labels and formats kept as the layer keeps them):
//          0; QKPROC_E_DSWRITE when the library refuses
//   212/28 (list, 0)                        one observation of the values at
//          the places: 0; QKPROC_E_SEQUENCE before 212/70, QKPROC_E_DSWRITE
//   212/25 (list)                           drops the list: 0 (null: 0)
//   48/42  (ds, number from 1, const QKProcVarDef **out)   a variable of an
//          input data set: name, type 1 or 2, length, offset in the
//          observation, label and format
//   39/193 (mode, char *name, room)         makes the NUL-terminated text a
//          valid variable name in place (see validName)
//
// An output data set is made in one transaction of the library file that
// its close (212/11) commits; a step that ends without closing it, or a
// failed observation, leaves the library as it was.
#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/ext/qkedcm/edcmcreate.h"
#include "kernel/ext/qkedcm/edcmopen.h"
#include "kernel/ext/qkedcm/edcmvalue.h"
#include "kernel/proc/dsinput.h"
#include "qkedcm.h"

namespace qkk {

namespace {

constexpr int64_t kMaxChar = 32767;
constexpr int kMaxLabel = 256;

bool exec(sqlite3 *db, const std::string &sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

bool tableExists(sqlite3 *db, const char *name) {
    sqlite3_stmt *st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &st, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return found;
}

// Runs sql with the texts bound in order.
bool run(sqlite3 *db, const char *sql, std::initializer_list<std::string> texts) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
    int i = 0;
    for (const std::string &t : texts) sqlite3_bind_text(st, ++i, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

ProcDataSet *outputOf(void *ds) {
    ProcDataSet *d = procInputOf(ds);
    return d && d->output ? d : nullptr;
}

ProcVarList *listOf(void *handle) {
    ProcState *ps = procActive();
    if (!ps || !ps->step || !handle) return nullptr;
    for (auto &ds : ps->step->dataSets)
        for (auto &l : ds->lists)
            if (l.get() == handle) return l.get();
    return nullptr;
}

// At most `most` bytes of a UTF-8 text, never ending inside a character.
size_t utf8Cut(const char *text, size_t len, size_t most) {
    if (len <= most) return len;
    size_t n = most;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    return n;
}

bool nameChar(unsigned char c) { return std::isalnum(c) || c == '_'; }

// A variable name as its list indexes it: case is ignored (ASCII, as the
// names' own letters are).
std::string lowered(const char *name, size_t length) {
    std::string k(name, length);
    for (char &c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

// A valid variable name: 1-32 letters, digits and underscores, not
// beginning with a digit.
bool isValidName(const char *name, int64_t len) {
    if (len < 1 || len > 32 || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (int64_t i = 0; i < len; i++)
        if (!nameChar(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

std::string formatText(const QKProcVarDef *def) {
    int64_t n = std::clamp<int64_t>(def->formatlen, 0, static_cast<int64_t>(sizeof def->format));
    while (n > 0 && def->format[n - 1] == ' ') n--;
    if (n == 0 && def->width <= 0) return {};
    std::string f(def->format, static_cast<size_t>(n));
    for (char c : f)
        if (!nameChar(static_cast<unsigned char>(c)) && c != '$') return {};
    if (def->width > 0) f += std::to_string(def->width);
    f += '.';
    if (def->decimals > 0) f += std::to_string(def->decimals);
    return f;
}

QKStatus addVar(ProcVarList *l, const QKProcVarDef *def, void *place, int32_t *len4, int64_t *len8) {
    if (!l || !def || !place) return QK_E_INVALIDARG;
    if (l->ended || static_cast<int64_t>(l->vars.size()) >= l->capacity) return QKPROC_E_LISTFULL;
    const int64_t namelen = def->namelen >= 0 && def->namelen <= 32 ? def->namelen : -1;
    if (namelen < 0 || !isValidName(def->name, namelen)) return QKPROC_E_VARDEF;
    ProcOutVar v;
    v.name.assign(def->name, static_cast<size_t>(namelen));
    if (l->find(v.name.data(), v.name.size()) >= 0) return QKPROC_E_DUPVAR;
    switch (def->type) {
    case 1:
        v.kind = 'n';
        v.length = 8;
        break;
    case 2:
        if (def->length < 1 || def->length > kMaxChar) return QKPROC_E_VARDEF;
        v.kind = 'c';
        v.length = def->length;
        break;
    case 6:
        if (def->maxlen < 1 || def->maxlen > kMaxChar || (!len4 && !len8)) return QKPROC_E_VARDEF;
        v.kind = 'v';
        v.length = def->maxlen;
        break;
    default:
        return QKPROC_E_VARDEF;
    }
    if (def->label && def->labellen > 0)
        v.label.assign(def->label, utf8Cut(def->label, static_cast<size_t>(def->labellen), kMaxLabel));
    v.format = formatText(def);
    v.place = place;
    v.len4 = len4;
    v.len8 = len8;
    l->byName.emplace(lowered(v.name.data(), v.name.size()), l->vars.size());
    l->vars.push_back(std::move(v));
    return 0;
}

}  // namespace

int64_t ProcVarList::find(const char *name, size_t length) const {
    const auto it = byName.find(lowered(name, length));
    return it == byName.end() ? -1 : static_cast<int64_t>(it->second);
}

namespace {

// 212/71
QKStatus listNew(ProcDataSet *ds, int32_t capacity, int32_t recsize, void **rec) {
    ProcDataSet *d = outputOf(ds);
    if (!d || capacity < 1 || recsize < static_cast<int32_t>(sizeof(void *)) || !rec) return QK_E_INVALIDARG;
    auto l = std::make_unique<ProcVarList>();
    l->ds = d;
    l->capacity = capacity;
    rec[0] = l.get();
    d->lists.push_back(std::move(l));
    return 0;
}

// 212/66
QKStatus defInit(QKProcVarDef *def, intptr_t, void *place) {
    if (!def) return QK_E_INVALIDARG;
    std::memset(def, 0, sizeof *def);
    std::memset(def->format, ' ', sizeof def->format);
    def->place = place;
    return 0;
}

// 212/68
QKStatus listSetting(void *list, intptr_t, intptr_t, intptr_t, intptr_t) { return listOf(list) ? 0 : QK_E_INVALIDARG; }

// 212/69
QKStatus listAdd(void *list, const QKProcVarDef *def, intptr_t, void *place, intptr_t, void *) {
    if (def && def->type == 6) return QKPROC_E_VARDEF;
    return addVar(listOf(list), def, place, nullptr, nullptr);
}

// 212/153
QKStatus listAddVarying(void *list, const QKProcVarDef *def, intptr_t, char **text, int64_t textsize, intptr_t,
                        intptr_t, intptr_t, void *length, int64_t lensize) {
    if (!def || def->type != 6 || textsize != 8 || !length || (lensize != 4 && lensize != 8)) return QKPROC_E_VARDEF;
    return addVar(listOf(list), def, text, lensize == 4 ? static_cast<int32_t *>(length) : nullptr,
                  lensize == 8 ? static_cast<int64_t *>(length) : nullptr);
}

// The status of an output data set the library refused: the cause once
// (QKPROC_E_DISKFULL, QKEDCM_E_BUSY or QKPROC_E_DSWRITE), then QKPROC_E_DSFAILED for every
// later observation and the close, so that a module that reports each
// status it is given says the cause once a step, not once a row.
QKStatus failedStatus(ProcDataSet *d) {
    if (d->causeAnswered) return QKPROC_E_DSFAILED;
    d->causeAnswered = true;
    return d->diskFull ? QKPROC_E_DISKFULL : d->busy ? QKEDCM_E_BUSY : QKPROC_E_DSWRITE;
}

// An output data set the library refused: rolled back at its close.
QKStatus failOutput(ProcDataSet *d) {
    d->failed = true;
    const int rc = sqlite3_extended_errcode(d->db);
    if (qkedcm::isDiskFull(d->db, rc)) d->diskFull = true;
    else if (qkedcm::isBusy(rc)) d->busy = true;
    return failedStatus(d);
}

// The output data set made anew in the connection's transaction: the
// older one of its name (with its labels and counts) gone, the columns
// and their labels and formats as the data-set layer keeps them.
bool makeTable(ProcDataSet *d, const ProcVarList *l) {
    sqlite3 *db = d->db;
    if (!d->inTransaction) {
        if (!exec(db, "BEGIN IMMEDIATE")) return false;
        d->inTransaction = true;
    }
    std::string stored;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'qk$%' AND name NOT "
                           "LIKE 'sqlite_%' AND name = ?1 COLLATE NOCASE",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, d->member.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) stored = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    if (!stored.empty() && !exec(db, "DROP TABLE " + qkedcm::quoteIdent(stored))) return false;
    if (tableExists(db, "qk$columns") &&
        !run(db, "DELETE FROM \"qk$columns\" WHERE \"dataset\" = ?1 COLLATE NOCASE", {d->member}))
        return false;
    std::string sql = "CREATE TABLE " + qkedcm::quoteIdent(d->member) + " (";
    for (size_t i = 0; i < l->vars.size(); i++) {
        const ProcOutVar &v = l->vars[i];
        sql += (i ? ", " : "") + qkedcm::quoteIdent(v.name) +
               (v.kind == 'n' ? std::string(" DOUBLE") : " CHAR(" + std::to_string(v.length) + ")");
    }
    if (!exec(db, sql + ")")) return false;
    bool side = false;
    for (size_t i = 0; i < l->vars.size(); i++) {
        const ProcOutVar &v = l->vars[i];
        if (v.label.empty() && v.format.empty()) continue;
        if (!side && !exec(db, "CREATE TABLE IF NOT EXISTS \"qk$columns\" (\"dataset\" TEXT NOT NULL COLLATE NOCASE, "
                               "\"position\" INTEGER NOT NULL, \"name\" TEXT, \"label\" TEXT, \"format\" TEXT, "
                               "PRIMARY KEY (\"dataset\", \"position\"))"))
            return false;
        side = true;
        if (!run(db, "INSERT OR REPLACE INTO \"qk$columns\" VALUES (?1, ?2, ?3, ?4, ?5)",
                 {d->member, std::to_string(i + 1), v.name, v.label, v.format}))
            return false;
    }
    return true;
}

// 212/70
QKStatus listEnd(void *list) {
    ProcVarList *l = listOf(list);
    if (!l) return QK_E_INVALIDARG;
    if (l->ended) return QKPROC_E_LISTFULL;
    l->ended = true;
    ProcDataSet *d = l->ds;
    if (l->vars.empty() || d->defined) return QKPROC_E_DSWRITE;
    if (!makeTable(d, l)) return failOutput(d);
    std::string sql = "INSERT INTO " + qkedcm::quoteIdent(d->member) + " VALUES (";
    for (size_t i = 0; i < l->vars.size(); i++) sql += i ? ", ?" : "?";
    if (sqlite3_prepare_v2(d->db, (sql + ")").c_str(), -1, &l->insert, nullptr) != SQLITE_OK) return failOutput(d);
    d->defined = true;
    return 0;
}

// Text without its trailing blanks, as the data-set layer keeps it.
int bindText(sqlite3_stmt *st, int i, const char *text, int64_t len) {
    if (!text) len = 0;
    while (len > 0 && text[len - 1] == ' ') len--;
    return sqlite3_bind_text(st, i, len > 0 ? text : "", static_cast<int>(len), SQLITE_STATIC);
}

// 212/28
QKStatus listWrite(void *list, intptr_t) {
    ProcVarList *l = listOf(list);
    if (!l) return QK_E_INVALIDARG;
    // A data set that could not be made refuses its rows as it refused the list.
    if (l->ds->failed) return failedStatus(l->ds);
    if (!l->insert) return QKPROC_E_SEQUENCE;
    sqlite3_stmt *st = l->insert;
    int rc = SQLITE_OK;
    for (size_t i = 0; i < l->vars.size() && rc == SQLITE_OK; i++) {
        const ProcOutVar &v = l->vars[i];
        const int k = static_cast<int>(i + 1);
        if (v.kind == 'n') {
            double x;
            std::memcpy(&x, v.place, sizeof x);
            rc = qkedcm::bindDouble(st, k, x);
        } else if (v.kind == 'c') {
            rc = bindText(st, k, static_cast<const char *>(v.place), v.length);
        } else {
            const char *text = *static_cast<char *const *>(v.place);
            int64_t n = v.len4 ? *v.len4 : *v.len8;
            rc = bindText(st, k, text, std::clamp<int64_t>(n, 0, v.length));
        }
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return failOutput(l->ds);
    l->ds->written++;
    return 0;
}

// 212/25
QKStatus listDrop(void *list) {
    if (!list) return 0;
    ProcVarList *l = listOf(list);
    if (!l) return QK_E_INVALIDARG;
    auto &lists = l->ds->lists;
    for (auto it = lists.begin(); it != lists.end(); ++it)
        if (it->get() == l) {
            lists.erase(it);
            break;
        }
    return 0;
}

// Label and format of the input data set's column `name`.  The side rows
// are found by the column's name, as every reader of the library finds
// them: a column that sqlite3 dropped, or a table made again in another
// order, leaves positions that name other columns.
void sideText(ProcDataSet *d, const std::string &name, QKProcVarDef *def, std::string &label) {
    if (!tableExists(d->db, "qk$columns")) return;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(d->db,
                           "SELECT \"label\", \"format\" FROM \"qk$columns\" WHERE \"dataset\" = ?1 COLLATE NOCASE "
                           "AND \"name\" = ?2 COLLATE NOCASE ORDER BY \"position\" LIMIT 1",
                           -1, &st, nullptr) != SQLITE_OK)
        return;
    sqlite3_bind_text(st, 1, d->member.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) {
        const char *l = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        const char *f = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
        if (l) label.assign(l, utf8Cut(l, std::strlen(l), kMaxLabel));
        // NAMEw.d: the name is what comes before the width digits.
        const std::string fmt = f ? f : "";
        const size_t dot = fmt.find('.');
        if (dot != std::string::npos) {
            size_t p = dot;
            while (p > 0 && std::isdigit(static_cast<unsigned char>(fmt[p - 1]))) p--;
            if (p <= sizeof def->format) {
                std::memcpy(def->format, fmt.data(), p);
                def->formatlen = static_cast<int32_t>(p);
                def->width = p < dot ? std::atoi(fmt.substr(p, dot - p).c_str()) : 0;
                def->decimals = dot + 1 < fmt.size() ? std::atoi(fmt.substr(dot + 1).c_str()) : 0;
            }
        }
    }
    sqlite3_finalize(st);
}

// 48/42
QKStatus varInfo(ProcDataSet *ds, int32_t number, const QKProcVarDef **out) {
    if (out) *out = nullptr;
    ProcDataSet *d = procInputOf(ds);
    if (!d || d->output || !out) return QK_E_INVALIDARG;
    if (number < 1 || static_cast<size_t>(number) > d->cols.size()) return QKPROC_E_NOVARIABLE;
    if (d->defs.empty()) {
        d->defs.resize(d->cols.size());
        d->labels.resize(d->cols.size());
        int64_t offset = 0;
        for (size_t i = 0; i < d->cols.size(); i++) {
            QKProcVarDef &def = d->defs[i];
            defInit(&def, 0, nullptr);
            const ProcDsColumn &c = d->cols[i];
            const size_t n = std::min<size_t>(c.name.size(), 32);
            std::memcpy(def.name, c.name.data(), n);
            def.namelen = static_cast<int32_t>(n);
            def.type = c.type == 'c' ? 2 : 1;
            def.length = c.length;
            def.offset = offset;
            offset += c.length;
            sideText(d, c.name, &def, d->labels[i]);
            def.label = d->labels[i].c_str();
            def.labellen = static_cast<int32_t>(d->labels[i].size());
        }
    }
    *out = &d->defs[static_cast<size_t>(number - 1)];
    return 0;
}

// 39/193: letters, digits and underscores kept, any other byte (blanks at
// the end excepted) becomes an underscore, a name beginning with a digit
// gets an underscore in front; the name is cut to the room (at most 32;
// name mode 1: 8) and an empty one becomes "_".  Blanks at the end stay
// blanks.  The room counts the bytes of the name, not its terminator.
QKStatus validName(int32_t mode, char *name, int32_t room) {
    if (!name || room < 1) return QK_E_INVALIDARG;
    const int32_t most = std::min(room, mode == 1 ? 8 : 32);
    size_t len = strnlen(name, static_cast<size_t>(room));
    size_t end = len;
    while (end > 0 && name[end - 1] == ' ') end--;
    std::string v(name, end);
    for (char &c : v)
        if (!nameChar(static_cast<unsigned char>(c))) c = '_';
    if (v.empty() || std::isdigit(static_cast<unsigned char>(v[0]))) v.insert(v.begin(), '_');
    if (v.size() > static_cast<size_t>(most)) v.resize(static_cast<size_t>(most));
    const size_t blanks = std::min(len - end, static_cast<size_t>(most) - v.size());
    v.append(blanks, ' ');
    std::memcpy(name, v.data(), v.size());
    if (v.size() < static_cast<size_t>(room)) name[v.size()] = '\0';
    return 0;
}

} // namespace

void ProcVarList::release() {
    sqlite3_finalize(insert);
    insert = nullptr;
}

// Commits a whole output data set (with its side row), else rolls back.
QKStatus procOutputClose(ProcDataSet *d, bool keep) {
    for (auto &l : d->lists) l->release();
    d->lists.clear();
    if (!d->inTransaction) return keep && !d->defined ? (d->failed ? failedStatus(d) : QKPROC_E_DSWRITE) : 0;
    d->inTransaction = false;
    bool ok = keep && d->defined && !d->failed;
    if (ok) {
        const std::string member = [&] {
            std::string m = d->member;
            for (char &c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return m;
        }();
        ok = exec(d->db, "CREATE TABLE IF NOT EXISTS \"qk$datasets\" (\"MEMBER\" CHAR(32), \"TYPE\" CHAR(8), \"NOBS\" "
                         "DOUBLE, \"DELETED\" DOUBLE, \"FLAGS\" DOUBLE)") &&
             run(d->db, "DELETE FROM \"qk$datasets\" WHERE \"MEMBER\" = ?1", {member}) &&
             run(d->db, "INSERT INTO \"qk$datasets\" VALUES (?1, '', ?2, 0, 0)", {member, std::to_string(d->written)}) &&
             exec(d->db, "COMMIT");
        if (!ok) {
            const QKStatus st = failOutput(d);
            exec(d->db, "ROLLBACK");
            return st;
        }
    }
    if (!ok) exec(d->db, "ROLLBACK");
    return ok || !keep ? 0 : d->failed ? failedStatus(d) : QKPROC_E_DSWRITE;
}

const std::vector<SlotEntry> &procDsOutputEntries() {
    static const std::vector<SlotEntry> e = {
        slot(212, 71, listNew),  slot(212, 66, defInit), slot(212, 68, listSetting), slot(212, 69, listAdd),
        slot(212, 153, listAddVarying), slot(212, 70, listEnd), slot(212, 28, listWrite), slot(212, 25, listDrop),
        slot(48, 42, varInfo),   slot(39, 193, validName),
    };
    return e;
}

} // namespace qkk
