// cmpdsx.cpp - the data-set access layer over the data-connection service
// "qkedcm" (contract in cmpdsx.h).
//
// An open runs: pool and handle; column places; key copy; the library's
// folder (path list, else the libref registry); connection; then, unless the
// mode is output, the query SELECT * FROM "MEMBER" [WHERE "KEY" = ?] is
// prepared.  A read without the table moves on to the next folder; an
// update or append without it becomes an output open; any other failure
// fails the open.  The columns the query returns are matched with the
// caller's table by name (or become the table, for a columns-from-data
// read), the row buffer is laid out and the columns are bound.
#include "dataset/cmpdsx.h"
#include "dataset/cmpdsxkeep.h"
#include "dataset/cmpdsxint.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "base/client/qkclient.h"
#include "base/qkwideutf8.h"
#include "base/qkzclient.h"
#include "dataset/cmpdsxmsg.h"
#include "qkservices.h"
#include "qkwidepath.h"

using namespace cmpdsx;

namespace {

constexpr uint64_t kMissingBits = 0xFFFFFE0000000000ull;
constexpr QKChar kConnect[] = U"(DRIVER=BASE;CATALOG=BASE;schema=(name=BASE))";
constexpr QKChar kConnectShare[] = U"(DRIVER=BASE;CATALOG=BASE;schema=(name=BASE;locktable=share))";

std::u32string ascii(std::string_view s) {
    std::u32string w;
    w.reserve(s.size());
    for (unsigned char c : s) w += static_cast<QKChar>(c);
    return w;
}

// A member name: 1 to 32 letters, digits or underscores, not starting with
// a digit, and not in the sqlite_ name space, which holds the database
// file's own tables (a data set of that name would read or write them).
bool validMember(const char *m, int64_t n) {
    if (n < 1 || n > CMPDSX_MAX_MEMBER) return false;
    if (n >= 7 && strncasecmp(m, "sqlite_", 7) == 0) return false;
    if (!(std::isalpha(static_cast<unsigned char>(m[0])) || m[0] == '_')) return false;
    for (int64_t i = 1; i < n; i++)
        if (!(std::isalnum(static_cast<unsigned char>(m[i])) || m[i] == '_')) return false;
    return true;
}

// The library name without trailing blanks.
std::string_view librefOf(const CMPDSX *d) {
    int64_t n = d->libname ? (d->libnamelen > 0 && d->libnamelen <= 64 ? d->libnamelen : 8) : 0;
    std::string_view s(d->libname ? d->libname : "", static_cast<size_t>(n));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

void message(CMPDSX *d, QKStatus code) {
    if (!d->jnl) return;
    std::string_view m = memberOf(d);
    qklStatusToJnl(d->jnl, QK_LVL_ERROR, code, static_cast<int64_t>(m.size()), m.data());
}

void messageCol(CMPDSX *d, QKStatus code, const char *col) {
    if (!d->jnl) return;
    std::string_view m = memberOf(d);
    qklStatusToJnl(d->jnl, QK_LVL_ERROR, code, col, static_cast<int64_t>(m.size()), m.data());
}

bool isNumeric(int32_t type) { return type == CMPDSX_NUMERIC || type == CMPDSX_DATETIME; }

int64_t rounded8(int64_t n) { return (n + 7) / 8 * 8; }

void resetPlace(CMPDSXCOL &c, char *place) {
    if (!place) return;
    if (isNumeric(c.type)) {
        std::memcpy(place, &kMissingBits, 8);
    } else if (c.length > 0) {
        std::memset(place, ' ', static_cast<size_t>(c.length));
    }
}

// The folders the handle may use, in order: the path list's, else the
// libref's from the kernel's registry.  False after a message.
bool folders(CMPDSX *d, std::vector<std::string> &out) {
    if (d->paths) {
        if (d->paths->count <= 0 || !d->paths->paths) {
            message(d, QKCMP_DSX_INCPATHINFO);
            return false;
        }
        for (int32_t i = 0; i < d->paths->count; i++) {
            const CMPLIBPATH &p = d->paths->paths[i];
            if (p.length <= 0 || p.length > CMPDSX_MAX_PATH) {
                message(d, QKCMP_DSX_INCPATHINFO);
                return false;
            }
            out.emplace_back(p.path, static_cast<size_t>(p.length));
        }
        return true;
    }
    QKHandle *h = Exported_QKHandle;
    std::string_view ref = librefOf(d);
    std::u32string wref = ascii(ref);
    QKChar buf[CMPDSX_MAX_PATH + 1];
    size_t room = sizeof buf;
    QKSvcLibref rec{wref.data(), wref.size(), buf, &room};
    QKStatus st = h ? h->service(h, QK_SVC_LIBREF, &rec, 0) : QK_E_NOTSUPPORTED;
    if (st != QK_OK) {
        if (st == QK_E_NVABSENT) messageText(d, U"%1zLibrary %hs is not assigned.", std::string(ref));
        else if (st == QKLIBREF_E_NAME) messageText(d, U"%1zLibrary name %hs is not valid: a libref is 1 to 8 letters, digits or underscores, not starting with a digit.", std::string(ref));
        else if (d->jnl) qklStatusToJnl(d->jnl, QK_LVL_ERROR, st);
        return false;
    }
    out.push_back(qkWideToPath(buf, room / sizeof(QKChar)));
    return true;
}

// The statements, then the connection: a kept connection goes back to its
// keeper (the caller ended its transaction).
void endConnection(CMPDSX *d) {
    if (!d->ext) return;
    if (d->insert) d->ext->freeHandle(d->insert);
    if (d->stmt) d->ext->freeHandle(d->stmt);
    if (d->kept) cmpdsx_keepGive(d->kept);
    else if (d->dbc) d->ext->freeHandle(d->dbc);
    d->insert = d->stmt = d->dbc = nullptr;
    d->kept = nullptr;
}

// Connects to folder in the handle's mode, through the handle's keeper
// when it names one (a read then runs on the kept write connection, which
// keeps its prepared queries); false on failure (the service wrote its
// message).
bool connectTo(CMPDSX *d, const std::string &folder) {
    const QKEdcmInterface *x = d->ext;
    // A keeper of read connections serves reads only.
    if (d->keep && (d->mode == CMPDSX_READ || !cmpdsx_keepReads(d->keep))) {
        d->kept = cmpdsx_keepTake(d->keep, x, folder, d->sharelock != 0, d->jnl);
        d->dbc = cmpdsx_keptConnection(d->kept);
        if (!d->dbc) return false;
    } else if (!cmpdsx_connect(x, d->env, folder, d->mode == CMPDSX_READ, d->sharelock != 0, d->jnl, &d->dbc)) {
        return false;
    }
    if (!isOk(x->allocStmt(d->dbc, &d->stmt))) return false;
    for (int32_t attr : {20023, 20115, 20301})
        if (!isOk(x->setStmtAttr(d->stmt, attr, reinterpret_cast<void *>(uintptr_t(attr == 20023 ? 0 : 1)), 0)))
            return false;
    // A typed read through a keeper fetches its first row in the open (the
    // type is checked under that row's lock): its kept query need not lock
    // the file once more to look at the schema first.
    if (d->kept && d->mode == CMPDSX_READ && !d->callerbinds && d->memtype[0] != ' ' && d->memtype[0] != '\0' &&
        !isOk(x->setStmtAttr(d->stmt, QKEDCM_ATTR_FIRSTROW_SCHEMA, reinterpret_cast<void *>(uintptr_t(1)), 0)))
        return false;
    if (d->textutf8 && d->mode == CMPDSX_READ &&
        !isOk(x->setStmtAttr(d->stmt, QKEDCM_ATTR_TEXT_UTF8, reinterpret_cast<void *>(uintptr_t(1)), 0)))
        return false;
    pfree(d, d->folder);
    d->folder = static_cast<char *>(palloc(d, folder.size() + 1));
    if (d->folder) std::memcpy(d->folder, folder.c_str(), folder.size());
    return true;
}

// The key condition: with the key index, the stored key column equals the
// key (keys are written upper-cased, so the index finds them); without
// it, the key column upper-cased does, which reads the whole table.
void addKeyCond(CMPDSX *d) {
    if (d->keycol < 0 || d->keycol >= d->ncols || !d->keycopy || d->keycopylen <= 0 || d->nconds > 0) return;
    Cond c;
    c.name = d->cols[d->keycol].name;
    c.upcase = d->keyindex == 0;
    c.value.assign(d->keycopy, static_cast<size_t>(d->keycopylen));
    addConds(d, {c});
}

// Prepares the query of a read: the conditions (values bound), then the
// order of the sort columns; QK_OK, QKEDCM_E_NOTABLE or another failure.
QKStatus prepareQuery(CMPDSX *d) {
    std::string sql = "SELECT * FROM " + quoted(memberOf(d));
    std::string where = condSql(d);
    if (!where.empty()) sql += " WHERE " + where;
    if (d->mode == CMPDSX_READ && d->sortlist && d->sortcount > 0) {
        std::string order;
        for (int64_t i = 0; i < d->sortcount; i++) {
            int16_t c = d->sortlist[i];
            if (c < 0 || c >= d->ncols || !d->cols[c].name) return QK_E_INVALIDARG;
            order += (order.empty() ? " ORDER BY " : ", ") + quoted(d->cols[c].name);
        }
        sql += order + ", rowid";
    }
    std::u32string w = wide(sql);
    QKStatus st = d->ext->prepare(d->stmt, w.data(), w.size());
    for (int32_t i = 0; i < d->nconds && isOk(st); i++) {
        CMPDSXCOND &c = d->conds[i];
        st = d->ext->bindParameter(d->stmt, static_cast<uint16_t>(i + 1), QKEDCM_C_CHAR, QKEDCM_SQL_CHAR,
                                   static_cast<uint64_t>(c.len), c.value, c.len, &c.len);
    }
    return isOk(st) ? QK_OK : st;
}

// A column table built from the query's columns (columns-from-data reads).
bool buildColumns(CMPDSX *d) {
    int n = d->nresult;
    auto *cols = static_cast<CMPDSXCOL *>(palloc(d, sizeof(CMPDSXCOL) * n));
    auto *names = static_cast<char *>(palloc(d, 33 * static_cast<size_t>(n)));
    d->places = static_cast<char **>(palloc(d, sizeof(char *) * n));
    d->found = static_cast<uint8_t *>(palloc(d, static_cast<size_t>(n)));
    if (!cols || !names || !d->places || !d->found) {
        message(d, QKCMP_DSX_MEMREAD);
        return false;
    }
    d->cols = cols;
    d->ncols = n;
    d->builtcols = 1;
    int64_t rowlen = 0;
    for (int i = 0; i < n; i++) {
        QKChar wname[33];
        int16_t nlen = 0, type = 0;
        uint64_t size = 0;
        if (!isOk(d->ext->describeCol(d->stmt, static_cast<uint16_t>(i + 1), wname, 33, &nlen, &type, &size)))
            return false;
        std::string name = utf8(wname, nlen > 32 ? 32 : nlen);
        // A longer name would be cut onto another column's (or read by no
        // variable): such a data set is refused by name, never half read.
        if (nlen > 32) {
            messageText(d, U"%1z%hs",
                        "The data set " + std::string(memberOf(d)) + " is not read: its column " + name +
                            "... has a name of more than 32 characters, which no variable takes.");
            return false;
        }
        std::memcpy(names + 33 * i, name.c_str(), name.size() < 32 ? name.size() : 32);
        cols[i].name = names + 33 * i;
        cols[i].type = type;
        cols[i].length = type == QKEDCM_SQL_DOUBLE || type == QKEDCM_SQL_TIMESTAMP ? 8 : static_cast<int32_t>(size);
        cols[i].colnum = static_cast<int16_t>(i + 1);
        for (uint16_t field : {QKEDCM_COL_LABEL, QKEDCM_COL_FORMAT}) {
            int64_t len = 0;
            d->ext->colAttribute(d->stmt, static_cast<uint16_t>(i + 1), field, nullptr, 0, &len, nullptr);
            if (len <= 0) continue;
            auto *t = static_cast<char *>(palloc(d, static_cast<size_t>(len) + 1));
            if (!t) continue;
            d->ext->colAttribute(d->stmt, static_cast<uint16_t>(i + 1), field, t, len + 1, &len, nullptr);
            (field == QKEDCM_COL_LABEL ? cols[i].label : cols[i].format) = t;
        }
        d->found[i] = 1;
        rowlen += rounded8(cols[i].length);
    }
    d->rowlen = rowlen;
    d->row = static_cast<char *>(palloc(d, static_cast<size_t>(rowlen)));
    if (!d->row) {
        message(d, QKCMP_DSX_MEMREAD);
        return false;
    }
    int64_t off = 0;
    for (int i = 0; i < n; i++) {
        d->places[i] = d->row + off;
        off += rounded8(cols[i].length);
    }
    return true;
}

// Names compare without regard to case.
int compareName(const char *cn, const std::string &name) {
    size_t n = cn ? std::strlen(cn) : 0;
    int r = strncasecmp(cn ? cn : "", name.data(), n < name.size() ? n : name.size());
    return r ? r : n < name.size() ? -1 : n > name.size() ? 1 : 0;
}

// Tables of more than this many columns are searched through a table of
// their positions in name order, so that matching n columns costs
// n log n comparisons rather than n * n / 2.
constexpr int32_t kLinearColumns = 128;

bool buildNameTable(CMPDSX *d) {
    if (d->ncols <= kLinearColumns || d->byname) return true;
    d->byname = static_cast<int32_t *>(palloc(d, sizeof(int32_t) * static_cast<size_t>(d->ncols)));
    if (!d->byname) return true; // linear search, slower but sound
    std::vector<int32_t> order(static_cast<size_t>(d->ncols));
    for (int32_t c = 0; c < d->ncols; c++) order[static_cast<size_t>(c)] = c;
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return compareName(d->cols[a].name, d->cols[b].name ? d->cols[b].name : "") < 0;
    });
    std::memcpy(d->byname, order.data(), sizeof(int32_t) * order.size());
    return true;
}

// The caller's column of a name.  The query's column at position hint is
// usually the caller's column at the same position (a table written from
// the same column table), so that one is tried first: a table of n columns
// is then matched in n comparisons, not n * n / 2.
int findColumn(CMPDSX *d, const std::string &name, int hint) {
    auto same = [&](int32_t c) { return compareName(d->cols[c].name, name) == 0; };
    if (hint >= 0 && hint < d->ncols && same(hint)) return hint;
    if (d->byname) {
        int32_t lo = 0, hi = d->ncols;
        while (lo < hi) {
            int32_t mid = lo + (hi - lo) / 2;
            if (compareName(d->cols[d->byname[mid]].name, name) < 0) lo = mid + 1;
            else hi = mid;
        }
        return lo < d->ncols && same(d->byname[lo]) ? d->byname[lo] : -1;
    }
    for (int32_t c = 0; c < d->ncols; c++)
        if (same(c)) return c;
    return -1;
}

// Matches the query's columns with the caller's table (step 13 of the open).
bool matchColumns(CMPDSX *d) {
    int64_t rowlen = 0;
    d->inorder = d->nresult == d->ncols;
    for (int i = 0; i < d->nresult; i++) {
        QKChar wname[33];
        int16_t nlen = 0, type = 0;
        uint64_t size = 0;
        if (!isOk(d->ext->describeCol(d->stmt, static_cast<uint16_t>(i + 1), wname, 33, &nlen, &type, &size)))
            return false;
        // The service lays its row out in 8-byte steps (attribute 10003).
        rowlen += type == QKEDCM_SQL_DOUBLE || type == QKEDCM_SQL_TIMESTAMP ? 8 : rounded8(static_cast<int64_t>(size));
        int c = findColumn(d, utf8(wname, nlen > 32 ? 32 : nlen), i);
        if (c != i) d->inorder = 0;
        if (c < 0) continue;
        CMPDSXCOL &col = d->cols[c];
        bool typeOk = type == col.type || (col.type == CMPDSX_CHAR && type == -8);
        if (static_cast<int64_t>(size) != col.length) {
            bool accepted = (col.type == CMPDSX_NUMERIC && size == 15 && type == col.type) ||
                            (col.type == CMPDSX_DATETIME && size == 24 && type == col.type);
            if (!accepted && typeOk) {
                if (d->jnl) {
                    std::string_view m = memberOf(d);
                    qklStatusToJnl(d->jnl, QK_LVL_ERROR, QKCMP_DSX_COLLNG, col.name, col.length,
                                   static_cast<int64_t>(m.size()), m.data());
                }
                return false;
            }
        }
        if (!typeOk) {
            messageCol(d, isNumeric(col.type) && col.type == CMPDSX_NUMERIC ? QKCMP_DSX_COLNUM
                          : col.type == CMPDSX_CHAR                     ? QKCMP_DSX_COLCHAR
                                                                        : QKCMP_DSX_COLNUM,
                       col.name);
            return false;
        }
        d->found[c] = 1;
    }
    d->rowlen = rowlen;
    return true;
}

}  // namespace

bool cmpdsx_connect(const QKEdcmInterface *x, QKEdcmHandle *env, const std::string &folder, bool readonly,
                    bool share, QKJournal *jnl, QKEdcmHandle **dbc) {
    *dbc = nullptr;
    QKEdcmHandle *c = nullptr;
    if (!isOk(x->allocConnect(env, &c))) return false;
    std::u32string wf = qkPathToWide(folder);
    const QKChar *text = share ? kConnectShare : kConnect;
    size_t len = (share ? sizeof kConnectShare : sizeof kConnect) / sizeof(QKChar) - 1;
    if (!isOk(x->setConnectAttr(c, QKEDCM_ATTR_JOURNAL, jnl, 0)) ||
        !isOk(x->setConnectAttr(c, QKEDCM_ATTR_ACCESS_MODE, reinterpret_cast<void *>(uintptr_t(readonly ? 1 : 0)), 0)) ||
        !isOk(x->setConnectAttr(c, QKEDCM_ATTR_PATH, wf.data(), static_cast<int64_t>(wf.size()))) ||
        !isOk(x->connect(c, text, len))) {
        x->freeHandle(c);
        return false;
    }
    *dbc = c;
    return true;
}

int cmpdsx_ensureIndex(CMPDSX *d, const char *suffix, const int16_t *cols, int n) {
    if (!d || d->mode == CMPDSX_READ || !d->dbc || !d->bound || !suffix || !cols || n <= 0) return CMPDSX_FAIL;
    if (d->failed || d->abandoned) return CMPDSX_FAIL;
    std::string sql = "CREATE INDEX IF NOT EXISTS " + quoted(std::string(memberOf(d)) + "." + suffix) + " ON " +
                      quoted(memberOf(d)) + " (";
    for (int i = 0; i < n; i++) {
        if (cols[i] < 0 || cols[i] >= d->ncols) return CMPDSX_FAIL;
        sql += (i ? ", " : "") + quoted(d->cols[cols[i]].name);
    }
    sql += ")";
    QKEdcmHandle *s = nullptr;
    if (!isOk(d->ext->allocStmt(d->dbc, &s))) return CMPDSX_FAIL;
    std::u32string w = wide(sql);
    bool ok = isOk(d->ext->execDirect(s, w.data(), w.size()));
    d->ext->freeHandle(s);
    if (ok) return 0;
    d->failed = 1;
    return CMPDSX_FAIL;
}

namespace {

bool createTable(CMPDSX *d) {
    if (!d->stmt && !isOk(d->ext->allocStmt(d->dbc, &d->stmt))) return false;
    std::string drop = "DROP TABLE " + quoted(memberOf(d));
    std::u32string w = wide(drop);
    QKStatus st = d->ext->execDirect(d->stmt, w.data(), w.size());
    if (!isOk(st) && st != QKEDCM_E_NOTABLE) return false;
    std::string sql = "CREATE TABLE " + quoted(memberOf(d)) + " (";
    uint16_t param = 0;
    for (int32_t c = 0; c < d->ncols; c++) {
        const CMPDSXCOL &col = d->cols[c];
        sql += (c ? ", " : "") + quoted(col.name ? col.name : "");
        if (isNumeric(col.type)) sql += col.type == CMPDSX_DATETIME ? " TIMESTAMP" : " DOUBLE";
        else sql += " CHAR(" + std::to_string(col.length) + ")";
        for (const char *text : {col.label, col.format}) {
            if (!text || !*text) continue;
            sql += text == col.label ? " LABEL ?" : " FORMAT ?";
            ++param;
            d->ext->bindParameter(d->stmt, param, QKEDCM_C_CHAR, QKEDCM_SQL_CHAR, std::strlen(text),
                                  const_cast<char *>(text), static_cast<int64_t>(std::strlen(text)), nullptr);
        }
    }
    sql += ")";
    w = wide(sql);
    st = d->ext->execDirect(d->stmt, w.data(), w.size());
    d->ext->closeCursor(d->stmt);
    d->inorder = 1;
    return isOk(st) && (!d->keyindex || d->keycol < 0 || ensureKeyIndex(d));
}

bool validColumns(CMPDSX *d) {
    for (int32_t c = 0; c < d->ncols; c++) {
        const CMPDSXCOL &col = d->cols[c];
        bool ok = col.name && *col.name && std::strlen(col.name) <= CMPDSX_MAX_MEMBER &&
                  (isNumeric(col.type) ? true : col.type == CMPDSX_CHAR && col.length >= 1 && col.length <= 32767);
        if (!ok) {
            messageText(d, U"%1zColumn %hs of a data set must have a name of 1 to 32 bytes and a type and length this library keeps.",
                        col.name ? col.name : "");
            return false;
        }
    }
    return true;
}

CMPDSX *failOpen(CMPDSX *d);

// The type the open asks for, without trailing blanks ("" for none).
std::string_view wantedType(const CMPDSX *d) {
    std::string_view want(d->memtype, sizeof d->memtype);
    while (!want.empty() && (want.back() == ' ' || want.back() == '\0')) want.remove_suffix(1);
    return want;
}

bool hasType(const CMPDSX *d) { return !wantedType(d).empty(); }

// True, after a message for a writing open, when the data set was created
// with another type than the one asked for.
bool typeRefused(CMPDSX *d, const SideRow &side) {
    std::string_view want = wantedType(d);
    if (want.empty() || !side.found || upperOf(side.type) == upperOf(want)) return false;
    if (d->mode != CMPDSX_READ && d->jnl) {
        std::u32string f = U"%1zThe data set %hs is of type %hs, not %hs.";
        std::string name = std::string(librefOf(d)) + "." + std::string(memberOf(d));
        std::string have = side.type.empty() ? std::string("(none)") : side.type;
        qklMessageToJnl(d->jnl, QK_LVL_ERROR, f.data(), f.size(), name.c_str(), have.c_str(), std::string(want).c_str());
    }
    return true;
}

// A failed open with the result code it answers.
CMPDSX *failOpenAs(CMPDSX *d, int *status, int code) {
    if (status) *status = code;
    return failOpen(d);
}

CMPDSX *failOpen(CMPDSX *d) {
    d->failed = 1;
    d->abandoned = 1;
    cmpdsx_close(d);
    return nullptr;
}

} // namespace

extern "C" {

namespace {

CMPDSX *openWith(CMPDSX *desc, int mode, int *status, const char *where, int retries) {
    if (status) *status = CMPDSX_FAIL;
    bool lateType = false;
    if (!desc) return nullptr;
    QKHandle *h = Exported_QKHandle;
    if (!h) return nullptr;
    // 1. Pool and handle.
    QKPool *pool = desc->pool;
    bool own = false;
    if (!pool) {
        QKPoolParams pp{};
        pp.size = sizeof pp;
        pool = h->createPool(h, &pp, nullptr, U"QKCMPDSX");
        if (!pool) return nullptr;
        own = true;
    }
    auto *d = static_cast<CMPDSX *>(pool->alloc(pool, sizeof(CMPDSX), QK_ZEROFILL));
    if (!d) {
        if (desc->jnl) {
            std::string_view m = memberOf(desc);
            qklStatusToJnl(desc->jnl, QK_LVL_ERROR, QKCMP_DSX_MEMREAD, static_cast<int64_t>(m.size()), m.data());
        }
        if (own) pool->destroy(pool);
        return nullptr;
    }
    std::memcpy(d, desc, offsetof(CMPDSX, mode));
    d->usepool = pool;
    d->ownpool = own;
    d->mode = mode;
    std::memset(d->libbuf, ' ', 8);
    std::string_view ref = librefOf(desc);
    std::memcpy(d->libbuf, ref.data(), ref.size() < 64 ? ref.size() : 64);
    d->libname = d->libbuf;
    d->libnamelen = ref.size() > 8 ? static_cast<int64_t>(ref.size()) : 8;
    if (ref.size() > CMPDSX_MAX_LIBREF) {
        messageText(d, U"%1zLibrary name %hs is not valid: a libref is 1 to 8 letters, digits or underscores, not starting with a digit.", std::string(ref));
        return failOpen(d);
    }
    if (!validMember(d->member, d->memlen)) {
        messageText(d, U"%1zData set name %hs is not valid: a member name is 1 to 32 letters, digits or underscores, not starting with a digit nor with sqlite_.",
                    std::string(memberOf(d)));
        return failOpen(d);
    }
    // 2. Columns.
    if (d->cols || d->ncols || mode == CMPDSX_OUTPUT) d->fromdata = 0;
    if (d->ncols < 0 || (d->ncols > 0 && !d->cols) || !validColumns(d)) return failOpen(d);
    if (d->ncols > 0) {
        d->places = static_cast<char **>(palloc(d, sizeof(char *) * d->ncols));
        d->found = static_cast<uint8_t *>(palloc(d, static_cast<size_t>(d->ncols)));
        d->paramlen = static_cast<int64_t *>(palloc(d, sizeof(int64_t) * d->ncols));
        if (!d->places || !d->found || !d->paramlen) {
            message(d, QKCMP_DSX_MEMREAD);
            return failOpen(d);
        }
    }
    // 3. A caller's WHERE text.
    d->where = nullptr;
    if (mode == CMPDSX_READ && where) {
        size_t n = std::strlen(where);
        d->where = static_cast<char *>(palloc(d, n + 1));
        if (!d->where) {
            message(d, QKCMP_DSX_MEMREAD);
            return failOpen(d);
        }
        std::memcpy(d->where, where, n);
        std::vector<Cond> conds;
        std::string why;
        if (!parseWhere(std::string_view(where, n), conds, why)) {
            messageText(d, U"%1zThe WHERE text of a data-set read is refused: %hs.", why);
            return failOpen(d);
        }
        if (!addConds(d, conds)) {
            message(d, QKCMP_DSX_MEMREAD);
            return failOpen(d);
        }
    }
    // 4. The key copy, upper-cased: keys are stored upper-cased.
    d->keycopy = nullptr;
    if (d->keycol >= 0 && d->keycol < d->ncols) {
        int64_t cap = d->cols[d->keycol].length + 1;
        d->keycopy = static_cast<char *>(palloc(d, static_cast<size_t>(cap)));
        if (!d->keycopy) {
            message(d, QKCMP_DSX_MEMREAD);
            return failOpen(d);
        }
        // A key the key column cannot hold would select or replace the rows
        // of its cut-down prefix: refused.
        if (d->keylen > cap - 1) {
            messageText(d, U"%1zThe key %hs is longer than the key column of the data set.",
                        std::string(d->key ? d->key : "", d->key ? static_cast<size_t>(d->keylen) : 0));
            return failOpen(d);
        }
        int64_t n = d->keylen < 0 ? 0 : d->keylen;
        for (int64_t i = 0; i < n; i++)
            d->keycopy[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(d->key[i])));
        d->keycopycap = cap;
        d->keycopylen = n;
        addKeyCond(d);
    } else {
        d->keycol = -1;
    }
    if (!buildNameTable(d)) return failOpen(d);
    // 5-9. Service, folders, connection.
    d->ext = static_cast<QKEdcmInterface *>(h->loadExtension(h, U"qkedcm", 6, nullptr));
    if (!d->ext || !isOk(d->ext->allocEnv(d->ext, &d->env))) return failOpen(d);
    std::vector<std::string> dirs;
    if (!folders(d, dirs)) return failOpen(d);
    if (mode == CMPDSX_OUTPUT) {
        if (!connectTo(d, dirs.back())) return failOpen(d);
    } else {
        bool ready = false;
        for (size_t i = 0; i < dirs.size() && !ready; i++) {
            endConnection(d);
            if (!connectTo(d, dirs[i])) return failOpen(d);
            // 11-12. The query; only a missing table counts as missing.
            d->nobs = 1;
            if (d->fromdata && d->callerbinds) return failOpen(d);
            QKStatus st = prepareQuery(d);
            if (st == QKEDCM_E_NOTABLE && mode != CMPDSX_READ) {
                // No table yet: look again inside the handle's write
                // transaction, which holds off every other writer.  A
                // table another writer made meanwhile is then updated, and
                // one made here is made by one writer alone (two would
                // fail on "table already exists", or drop the first one's
                // rows).
                if (!ensureSideTable(d)) return failOpen(d);
                st = prepareQuery(d);
            }
            if (st == QK_OK) {
                ready = true;
            } else if (st != QKEDCM_E_NOTABLE) {
                return failOpenAs(d, status, CMPDSX_UNREADABLE);
            } else if (mode != CMPDSX_READ) {
                d->mode = CMPDSX_OUTPUT;
                d->nobs = 0;
                d->ext->freeHandle(d->stmt);
                d->stmt = nullptr;
                ready = true;
            } else if (i + 1 == dirs.size()) {
                return failOpenAs(d, status, CMPDSX_NOTFOUND);
            }
        }
        if (d->mode != CMPDSX_OUTPUT) {
            // The type asked for against the type kept when the data set
            // was created; a data set flagged for it is rewritten first.  A
            // read through a keeper looks at the type after its first row
            // was fetched (below), under the lock that fetch took.
            SideRow side;
            lateType = mode == CMPDSX_READ && d->kept && !d->callerbinds && hasType(d);
            if ((hasType(d) || mode != CMPDSX_READ) && !lateType && !readSide(d, side)) return failOpen(d);
            if (!lateType && typeRefused(d, side)) return failOpenAs(d, status, CMPDSX_INUSE);
            if (mode != CMPDSX_READ && !rewriteIfFlagged(d, side)) return failOpen(d);
            // 13-14. Columns of the query.
            int16_t n = 0;
            if (!isOk(d->ext->numResultCols(d->stmt, &n))) return failOpen(d);
            d->nresult = n;
            if (n > 0) {
                if (d->fromdata) {
                    if (!buildColumns(d)) return failOpen(d);
                } else {
                    if (!matchColumns(d)) return failOpen(d);
                    d->row = static_cast<char *>(palloc(d, static_cast<size_t>(d->rowlen)));
                    if (!d->row) {
                        message(d, QKCMP_DSX_MEMREAD);
                        return failOpen(d);
                    }
                    bool missing = false;
                    for (int32_t c = 0; c < d->ncols; c++) {
                        if (d->found[c]) continue;
                        messageCol(d, QKCMP_DSX_COLNOTFOUND, d->cols[c].name);
                        missing = true;
                    }
                    if (missing) return failOpen(d);
                }
            }
        }
    }
    if (d->mode != CMPDSX_READ) d->curobs = 1;
    // 15. Binding.
    if (!d->callerbinds && cmpdsx_selectVariables(d) != 0) return failOpen(d);
    if (lateType) {
        QKStatus st = d->nresult > 0 ? d->ext->fetch(d->stmt) : QKEDCM_NO_DATA;
        if (st == QKEDCM_E_CHANGED && retries > 0) {
            // The table's columns changed since the kept query was
            // described: the open again describes the table as it is.
            failOpen(d);
            return openWith(desc, mode, status, where, retries - 1);
        }
        if (!isOk(st) && st != QKEDCM_NO_DATA) return failOpen(d);
        d->pending = isOk(st) ? 1 : 2;
        SideRow side;
        if (!readSide(d, side)) return failOpen(d);
        if (typeRefused(d, side)) return failOpenAs(d, status, CMPDSX_INUSE);
    }
    if (status) *status = 0;
    return d;
}

} // namespace

CMPDSX *openDataset(CMPDSX *desc, int mode, int *status, const char *where) {
    return openWith(desc, mode, status, where, 1);
}

CMPDSX *cmpdsx_openReadOnly(CMPDSX *desc, int *status, const char *where) {
    return openDataset(desc, CMPDSX_READ, status, where);
}
CMPDSX *cmpdsx_openOutput(CMPDSX *desc) { return openDataset(desc, CMPDSX_OUTPUT, nullptr, nullptr); }
CMPDSX *cmpdsx_openUpdate(CMPDSX *desc, int *status) { return openDataset(desc, CMPDSX_UPDATE, status, nullptr); }
CMPDSX *cmpdsx_openAppend(CMPDSX *desc, int *status) { return openDataset(desc, CMPDSX_APPEND, status, nullptr); }

} // extern "C"

namespace {

// Binds the query's columns to the column places (laid out in the row
// buffer where the caller set none).
bool bindColumns(CMPDSX *d) {
    for (int i = 0; i < d->nresult; i++) {
        QKChar wname[33];
        int16_t nlen = 0, type = 0;
        uint64_t size = 0;
        if (!isOk(d->ext->describeCol(d->stmt, static_cast<uint16_t>(i + 1), wname, 33, &nlen, &type, &size)))
            return false;
        int c = findColumn(d, utf8(wname, nlen > 32 ? 32 : nlen), i);
        if (c < 0) continue;
        CMPDSXCOL &col = d->cols[c];
        if (!d->places[c]) {
            int64_t off = 0;
            if (!isOk(d->ext->colAttribute(d->stmt, static_cast<uint16_t>(i + 1), QKEDCM_COL_OFFSET, nullptr, 0,
                                           nullptr, &off)) ||
                off < 0 || off + col.length > d->rowlen)
                return false;
            d->places[c] = d->row + off;
            resetPlace(col, d->places[c]);
        }
        int16_t ctype = col.type == CMPDSX_NUMERIC ? QKEDCM_C_DOUBLE
                        : col.type == CMPDSX_DATETIME ? QKEDCM_C_TIMESTAMP
                                                      : QKEDCM_C_CHAR;
        if (!isOk(d->ext->bindCol(d->stmt, static_cast<uint16_t>(i + 1), ctype, d->places[c], col.length,
                                  reinterpret_cast<int64_t *>(0x7FFFFFFFFFFFFFFF))))
            return false;
    }
    return true;
}

// The query again, with the handle's conditions, from its first row.
int requery(CMPDSX *d) {
    d->ext->closeCursor(d->stmt);
    d->pending = 0;
    QKStatus st = prepareQuery(d);
    if (!isOk(st) || !bindColumns(d) || !isOk(d->ext->execute(d->stmt))) {
        d->failed = 1;
        return CMPDSX_FAIL;
    }
    d->curobs = 1;
    return 0;
}

} // namespace

extern "C" {

int cmpdsx_selectVariables(CMPDSX *d) {
    if (!d) return CMPDSX_FAIL;
    if (d->bound) return 0;
    if (d->mode == CMPDSX_READ || d->mode == CMPDSX_UPDATE) {
        if (!d->stmt) return CMPDSX_FAIL;
        if (d->nresult > 0) {
            if (!bindColumns(d)) return CMPDSX_FAIL;
            if (!isOk(d->ext->execute(d->stmt))) return CMPDSX_FAIL;
        }
    } else {
        // Output and append: a row buffer of the columns in order.
        int64_t len = 0;
        for (int32_t c = 0; c < d->ncols; c++) len += rounded8(d->cols[c].length);
        char *row = static_cast<char *>(palloc(d, static_cast<size_t>(len)));
        if (!row) {
            message(d, QKCMP_DSX_MEMREAD);
            return CMPDSX_FAIL;
        }
        pfree(d, d->row);
        d->row = row;
        d->rowlen = len;
        int64_t off = 0;
        for (int32_t c = 0; c < d->ncols; c++) {
            if (!d->places[c]) d->places[c] = row + off;
            off += rounded8(d->cols[c].length);
        }
        if (d->mode == CMPDSX_OUTPUT && !createTable(d)) {
            d->failed = 1;
            return CMPDSX_FAIL;
        }
    }
    d->bound = 1;
    return 0;
}

int cmpdsx_readRecord(CMPDSX *d) {
    if (!d || d->mode != CMPDSX_READ || !d->stmt || !d->bound) return CMPDSX_FAIL;
    if (d->nresult == 0) return CMPDSX_END;
    if (d->pending) {
        // The row the open fetched is in place already.
        if (d->pending == 2) return CMPDSX_END;
        d->pending = 0;
        d->curobs++;
        return 0;
    }
    QKStatus st = d->ext->fetch(d->stmt);
    if (isOk(st)) {
        d->curobs++;
        return 0;
    }
    if (st != QKEDCM_NO_DATA) d->failed = 1;
    return static_cast<int>(st);
}

int cmpdsx_writeRecord(CMPDSX *d) {
    if (!d || d->mode == CMPDSX_READ || !d->bound || !d->dbc) return CMPDSX_FAIL;
    // The INSERT is prepared and bound once per handle; each row executes it.
    if (!d->insert) {
        if (!isOk(d->ext->allocStmt(d->dbc, &d->insert))) {
            d->failed = 1;
            return CMPDSX_FAIL;
        }
        // A table whose columns are the column table's in order takes the
        // values without a column list, which SQLite would otherwise look
        // up one name at a time over the table's columns.
        std::string sql = "INSERT INTO " + quoted(memberOf(d));
        std::string marks;
        for (int32_t c = 0; c < d->ncols; c++) {
            if (!d->inorder) sql += (c ? ", " : " (") + quoted(d->cols[c].name);
            marks += c ? ", ?" : "?";
        }
        sql += (d->inorder || d->ncols == 0 ? " VALUES (" : ") VALUES (") + marks + ")";
        std::u32string w = wide(sql);
        if (!isOk(d->ext->prepare(d->insert, w.data(), w.size()))) {
            d->failed = 1;
            return CMPDSX_FAIL;
        }
        for (int32_t c = 0; c < d->ncols; c++) {
            const CMPDSXCOL &col = d->cols[c];
            QKStatus st;
            if (isNumeric(col.type)) {
                st = d->ext->bindParameter(d->insert, static_cast<uint16_t>(c + 1), QKEDCM_C_DOUBLE, QKEDCM_SQL_DOUBLE, 8,
                                           d->places[c], 8, nullptr);
            } else {
                d->paramlen[c] = col.length;
                st = d->ext->bindParameter(d->insert, static_cast<uint16_t>(c + 1), QKEDCM_C_CHAR, QKEDCM_SQL_CHAR,
                                           static_cast<uint64_t>(col.length), d->places[c], col.length, &d->paramlen[c]);
            }
            if (!isOk(st)) {
                d->failed = 1;
                return CMPDSX_FAIL;
            }
        }
    }
    // Keys of an indexed key column are stored upper-cased: the index
    // then finds a key whatever case it was given in.
    if (d->keyindex && d->keycol >= 0 && d->places[d->keycol] && !isNumeric(d->cols[d->keycol].type)) {
        char *k = d->places[d->keycol];
        for (int32_t i = 0; i < d->cols[d->keycol].length; i++)
            k[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(k[i])));
    }
    QKStatus st = d->ext->execute(d->insert);
    if (!isOk(st)) {
        d->failed = 1;
        return static_cast<int>(st);
    }
    d->curobs++;
    d->nobs++;
    d->written++;
    return 0;
}

int cmpdsx_deleteKey(CMPDSX *d) {
    if (!d || d->mode == CMPDSX_READ || !d->dbc || d->keycol < 0 || !d->keycopy) return CMPDSX_FAIL;
    if (d->nobs == 0 && d->mode == CMPDSX_OUTPUT) return 0; // a new table holds no rows
    if (d->keyindex && !ensureKeyIndex(d)) {
        d->failed = 1;
        return CMPDSX_FAIL;
    }
    // The stored key is compared as it is stored: with the key index the
    // keys were written upper-cased, as the handle's key is.
    int64_t rows = 0;
    if (!run(d, "DELETE FROM " + quoted(memberOf(d)) + " WHERE " + quoted(d->cols[d->keycol].name) + " = ?",
             {std::string(d->keycopy, static_cast<size_t>(d->keycopylen))}, &rows)) {
        d->failed = 1;
        return CMPDSX_FAIL;
    }
    if (rows > 0) d->deleted += rows;
    return 0;
}

int cmpdsx_deleteKeyRange(CMPDSX *d, const char *lo, int64_t lolen, const char *hi, int64_t hilen) {
    if (!d || d->mode == CMPDSX_READ || !d->dbc || d->keycol < 0 || !lo || !hi || lolen < 0 || hilen < 0)
        return CMPDSX_FAIL;
    if (d->nobs == 0 && d->mode == CMPDSX_OUTPUT) return 0;
    QKEdcmHandle *s = nullptr;
    if (!isOk(d->ext->allocStmt(d->dbc, &s))) return CMPDSX_FAIL;
    std::string key = quoted(d->cols[d->keycol].name);
    std::string sql = "DELETE FROM " + quoted(memberOf(d)) + " WHERE " + key + " >= ? AND " + key + " < ?";
    std::u32string w = wide(sql);
    int64_t l1 = lolen, l2 = hilen;
    QKStatus st = d->ext->bindParameter(s, 1, QKEDCM_C_CHAR, QKEDCM_SQL_CHAR, static_cast<uint64_t>(lolen),
                                        const_cast<char *>(lo), lolen, &l1);
    if (isOk(st))
        st = d->ext->bindParameter(s, 2, QKEDCM_C_CHAR, QKEDCM_SQL_CHAR, static_cast<uint64_t>(hilen),
                                   const_cast<char *>(hi), hilen, &l2);
    if (isOk(st)) st = d->ext->execDirect(s, w.data(), w.size());
    int64_t rows = 0;
    if (isOk(st) && isOk(d->ext->rowCount(s, &rows)) && rows > 0) d->deleted += rows;
    d->ext->freeHandle(s);
    if (isOk(st)) return 0;
    d->failed = 1;
    return CMPDSX_FAIL;
}

void cmpdsx_resetRecord(CMPDSX *d, int copykey) {
    if (!d || !d->places) return;
    for (int32_t c = 0; c < d->ncols; c++) resetPlace(d->cols[c], d->places[c]);
    if (copykey && d->keycol >= 0 && d->keycopy && d->places[d->keycol])
        std::memcpy(d->places[d->keycol], d->keycopy, static_cast<size_t>(d->keycopylen));
}

int cmpdsx_rewind(CMPDSX *d) {
    if (!d || !d->stmt) return CMPDSX_FAIL;
    d->ext->closeCursor(d->stmt);
    d->pending = 0;
    if (!isOk(d->ext->execute(d->stmt))) return CMPDSX_FAIL;
    d->curobs = 1;
    return 0;
}

int cmpdsx_hasLogicalNobs(CMPDSX *d, int rewind) {
    if (!d || d->nobs == 0) return 0;
    int rc = cmpdsx_readRecord(d);
    if (rewind) cmpdsx_rewind(d);
    return rc == 0 ? 1 : 0;
}

int cmpdsx_setAddr(CMPDSX *d, int col, void *buffer) {
    if (!d || !d->callerbinds || d->bound || col < 0 || col >= d->ncols || !d->places) return 1;
    d->places[col] = static_cast<char *>(buffer);
    return 0;
}

void cmpdsx_abandon(CMPDSX *d) {
    if (d) d->abandoned = 1;
}

int cmpdsx_close(CMPDSX *d) {
    if (!d) return 0;
    int rc = 0;
    if (d->ext) {
        if (d->dbc && d->mode != CMPDSX_READ) {
            if (d->failed || d->abandoned || !closeUpkeep(d)) {
                d->ext->endTran(d->dbc, QKEDCM_ROLLBACK);
                rc = CMPDSX_FAIL;
            } else if (!isOk(d->ext->endTran(d->dbc, QKEDCM_COMMIT))) {
                rc = CMPDSX_FAIL;
            }
        }
        endConnection(d);
        if (d->env) d->ext->freeHandle(d->env);
        d->ext->hdr.release(d->ext);
    }
    QKPool *pool = d->usepool;
    if (d->ownpool) {
        pool->destroy(pool);
        return rc;
    }
    if (d->builtcols && d->cols) {
        for (int32_t c = 0; c < d->ncols; c++) {
            pfree(d, const_cast<char *>(d->cols[c].label));
            pfree(d, const_cast<char *>(d->cols[c].format));
        }
        pfree(d, const_cast<char *>(d->cols[0].name)); // the name block
        pfree(d, d->cols);
    }
    pfree(d, d->where);
    for (int32_t i = 0; i < d->nconds; i++) pfree(d, d->conds[i].value);
    pfree(d, d->conds);
    for (int32_t i = 0; i < d->nsaved; i++) pfree(d, d->saved[i].vars);
    pfree(d, d->saved);
    pfree(d, d->byname);
    pfree(d, d->keycopy);
    pfree(d, d->places);
    pfree(d, d->found);
    pfree(d, d->paramlen);
    pfree(d, d->row);
    pfree(d, d->folder);
    pool->free(pool, d);
    return rc;
}

int cmpdsx_delete(CMPDSX *d) {
    if (!d) return 0;
    cmpdsx_abandon(d);
    cmpdsx_close(d);
    return 0;
}

int cmpdsx_setDSName(CMPDSX *d, const char *name, int64_t len) {
    if (!d || !name || len < 0) return 1;
    std::string_view s(name, static_cast<size_t>(len));
    size_t dot = s.find('.');
    std::string_view lib = dot == std::string_view::npos ? std::string_view("WORK") : s.substr(0, dot);
    std::string_view mem = dot == std::string_view::npos ? s : s.substr(dot + 1);
    // A member part that is too long is refused at once; a library part
    // that is too long is refused too, the member still taken.
    if (mem.size() > CMPDSX_MAX_MEMBER) {
        if (d->jnl) {
            std::u32string f = U"%1zThe member name %hs is longer than 32 characters.";
            qklMessageToJnl(d->jnl, QK_LVL_ERROR, f.data(), f.size(), std::string(mem).c_str());
        }
        return 1;
    }
    bool libok = lib.size() <= CMPDSX_MAX_LIBREF;
    if (!libok && d->jnl) {
        std::u32string f = U"%1zThe library reference %hs is longer than 8 characters.";
        qklMessageToJnl(d->jnl, QK_LVL_ERROR, f.data(), f.size(), std::string(lib).c_str());
    }
    if (libok) {
        if (!d->libname) d->libname = d->libbuf;
        d->libnamelen = 8;
        std::memset(d->libname, ' ', 8);
        std::memcpy(d->libname, lib.data(), lib.size());
    }
    std::memcpy(d->member, mem.data(), mem.size());
    d->memlen = static_cast<int16_t>(mem.size());
    return libok ? 0 : 1;
}

int cmpdsx_exists(const char *name, int64_t len) { return cmpdsx_existsKept(name, len, nullptr); }

int cmpdsx_existsKept(const char *name, int64_t len, CMPDSXKEEP *keep) {
    CMPDSX desc{};
    desc.keep = keep;
    desc.libname = desc.libbuf;
    desc.libnamelen = 8;
    desc.keycol = -1;
    desc.fromdata = 1;
    if (cmpdsx_setDSName(&desc, name, len) != 0) return 0;
    int st = CMPDSX_FAIL;
    CMPDSX *d = cmpdsx_openReadOnly(&desc, &st, nullptr);
    if (!d) return st == CMPDSX_UNREADABLE ? -1 : 0;
    cmpdsx_close(d);
    return 1;
}

int cmpdsx_readable(const char *name, int64_t len, QKJournal *jnl) {
    CMPDSX desc{};
    desc.libname = desc.libbuf;
    desc.libnamelen = 8;
    desc.keycol = -1;
    desc.fromdata = 1;
    desc.jnl = jnl;
    if (cmpdsx_setDSName(&desc, name, len) != 0) return CMPDSX_FAIL;
    int st = CMPDSX_FAIL;
    CMPDSX *d = cmpdsx_openReadOnly(&desc, &st, nullptr);
    if (!d) return st == 0 ? CMPDSX_FAIL : st;
    cmpdsx_close(d);
    return 0;
}

int cmpdsx_lacksColumns(const char *name, int64_t len, const CMPDSXCOL *cols, int32_t n, QKJournal *jnl) {
    CMPDSX desc{};
    desc.libname = desc.libbuf;
    desc.libnamelen = 8;
    desc.keycol = -1;
    desc.fromdata = 1;
    desc.jnl = jnl;
    if (!cols || n < 0 || cmpdsx_setDSName(&desc, name, len) != 0) return -1;
    int st = CMPDSX_FAIL;
    CMPDSX *d = cmpdsx_openReadOnly(&desc, &st, nullptr);
    if (!d) return -1;
    int missing = 0;
    for (int32_t c = 0; c < n; c++)
        if (findColumn(d, cols[c].name, c) < 0) ++missing;
    cmpdsx_close(d);
    return missing;
}

int64_t cmpdsx_getRowLength(CMPDSX *d) { return d ? d->rowlen : 0; }
char *cmpdsx_getRowBuffer(CMPDSX *d) { return d ? d->row : nullptr; }
int64_t cmpdsx_getOffset(CMPDSX *d, int col) {
    return d && col >= 0 && col < d->ncols && d->places[col] ? d->places[col] - d->row : -1;
}
void *cmpdsx_getAddr(CMPDSX *d, int col) { return d && col >= 0 && col < d->ncols ? d->places[col] : nullptr; }
void cmpdsx_getVarstringAddr(CMPDSX *d, int col, CMPSTRD *out) {
    if (!out) return;
    *out = CMPSTRD{};
    if (!d || col < 0 || col >= d->ncols || !d->places[col]) return;
    int64_t n = d->cols[col].length;
    out->maxlen = n;
    out->text = d->places[col];
    while (n > 0 && out->text[n - 1] == ' ') n--;
    out->len = n;
}
int32_t cmpdsx_getOpnMode(CMPDSX *d) { return d ? d->mode : 0; }
int32_t cmpdsx_getRecInfoL(CMPDSX *d) { return d ? d->ncols : 0; }
CMPDSXCOL *cmpdsx_getRecInfo(CMPDSX *d) { return d ? d->cols : nullptr; }
int64_t cmpdsx_getCurObs(CMPDSX *d) { return d ? d->curobs : 0; }
int64_t cmpdsx_getNobs(CMPDSX *d) { return d ? d->nobs : 0; }
char *cmpdsx_getLibname(CMPDSX *d) { return d ? d->libname : nullptr; }
const char *cmpdsx_getDatasetName(CMPDSX *d, int16_t *len) {
    if (len) *len = d ? d->memlen : 0;
    return d ? d->member : nullptr;
}
void cmpdsx_getKey(CMPDSX *d, CMPSTRD *out) {
    if (!out) return;
    *out = CMPSTRD{d ? d->keycopycap : 0, d ? d->keycopylen : 0, d ? d->keycopy : nullptr};
}
const char *cmpdsx_getDatasetType(CMPDSX *d) { return d ? d->memtype : nullptr; }
QKJournal *cmpdsx_getJournal(CMPDSX *d) { return d ? d->jnl : nullptr; }


int cmpdsx_setWhere(CMPDSX *d, const char *text, int64_t len, int restart) {
    if (!d || !d->stmt || d->mode != CMPDSX_READ || !d->bound) return 1;
    if (!text) return CMPDSX_FAIL;
    std::string_view t(text, len < 0 ? std::strlen(text) : static_cast<size_t>(len));
    std::vector<Cond> conds;
    std::string why;
    if (!parseWhere(t, conds, why)) {
        messageText(d, U"%1zThe WHERE text of a data-set read is refused: %hs.", why);
        return CMPDSX_FAIL;
    }
    if (!addConds(d, conds)) {
        message(d, QKCMP_DSX_MEMREAD);
        return CMPDSX_FAIL;
    }
    // The conditions take effect when the query runs again; without
    // restart reading would go on under the old ones, which the query
    // cannot: it restarts either way.
    (void)restart;
    return requery(d);
}

int cmpdsx_setKey(CMPDSX *d, const CMPSTRD *key) {
    if (!d || !d->stmt || d->mode != CMPDSX_READ || !d->bound || d->keycol < 0 || !d->keycopy) return 1;
    if (!key || key->len < 0 || (key->len > 0 && !key->text)) return CMPDSX_FAIL;
    if (key->len > d->keycopycap - 1) {
        messageText(d, U"%1zThe key %hs is longer than the key column of the data set.",
                    std::string(key->text, static_cast<size_t>(key->len)));
        return CMPDSX_FAIL;
    }
    for (int64_t i = 0; i < key->len; i++)
        d->keycopy[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(key->text[i])));
    d->keycopylen = key->len;
    for (int32_t i = 0; i < d->nconds; i++) pfree(d, d->conds[i].value);
    d->nconds = 0;
    addKeyCond(d);
    return requery(d);
}

int cmpdsx_copyRecord(CMPDSX *src, CMPDSX *dst) {
    if (!src || !dst || src->ncols != dst->ncols) return 1;
    for (int32_t c = 0; c < src->ncols; c++)
        if (src->cols[c].type != dst->cols[c].type || src->cols[c].length != dst->cols[c].length) return 1;
    for (int32_t c = 0; c < src->ncols; c++)
        if (src->places[c] && dst->places[c])
            std::memcpy(dst->places[c], src->places[c], static_cast<size_t>(src->cols[c].length));
    return 0;
}

int64_t cmpdsx_getDeleted(CMPDSX *d) { return d ? d->deleted : 0; }

} // extern "C"
