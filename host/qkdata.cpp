// qk run --data: one reader per data set and worker thread over the kernel's
// data-connection extension "qkedcm", registered with the compiler as the
// record handle READ_ARRAY asks (base/cmpdsreg.h).
//
// A reader keeps a read-only connection and a prepared SELECT of the whole
// table, the columns bound into one row buffer at the offsets the extension
// gives (attribute 10003).  Records are read in order: asking for record r
// fetches forward to it, asking for an earlier one executes the query again
// first.  The record count is counted once, by a pass over the rows, and
// kept: the data set does not change while the program runs.  A row the pass
// cannot read (a text in a numeric column) ends the count there: the data
// connection has named it once, and a read of it or a later row fails
// without asking again, so READ_ARRAY says that the data set could not be
// read rather than that it holds no records.
#include "host/qkdata.h"

#include <cstdio>
#include <cstring>

#include "base/cmpdsreg.h"
#include "host/qkprint.h"
#include "host/qksession.h"
#include "host/qkwide.h"
#include "qkedcm.h"
#include "qkhost.h"
#include "qkservices.h"

typedef int (*AddFileFn)(QKCMP *obj, int thread, void *handle, intptr_t value, const CMPLIBDESC *name, void *extra);

namespace {

bool isOk(QKStatus st) { return st == 0 || st == QKEDCM_SUCCESS_INFO; }

}  // namespace

struct QkDataSets::Reader {
    CMPRECHANDLE handle{};  // what READ_ARRAY receives; the value is the reader
    QKEdcmInterface *edcm = nullptr;
    QKEdcmHandle *env = nullptr, *dbc = nullptr, *stmt = nullptr;
    std::string name;
    std::vector<char> row;
    std::vector<std::u32string> colnames;
    std::vector<CMPCOLENTRY> cols;
    int64_t next = 0;      // the record the next fetch gives
    int64_t count = -1;    // records, once counted
    int64_t unreadable = -1; // the first record the count could not read
    bool executed = false;

    ~Reader() {
        if (edcm) {
            if (stmt) edcm->freeHandle(stmt);
            if (dbc) edcm->freeHandle(dbc);
            if (env) edcm->freeHandle(env);
            edcm->hdr.release(edcm);
        }
    }

    static Reader *of(intptr_t value) { return reinterpret_cast<Reader *>(value); }

    bool rewind() {
        next = 0;
        executed = isOk(edcm->closeCursor(stmt)) && isOk(edcm->execute(stmt));
        return executed;
    }

    // Fetches up to record r (from 0) into the row buffer.
    bool seek(int64_t r) {
        if ((!executed || r < next) && !rewind()) return false;
        while (next <= r) {
            if (!isOk(edcm->fetch(stmt))) return false;
            next++;
        }
        return true;
    }

    static int ask(CMPRECHANDLE *, intptr_t value, int question, int64_t *answer) {
        Reader *rd = of(value);
        if (!answer) return 1;
        if (question == CMPREC_ASK_LENGTH) {
            *answer = static_cast<int64_t>(rd->row.size());
            return 0;
        }
        if (question != CMPREC_ASK_COUNT) return 1;
        if (rd->count < 0) {
            if (!rd->rewind()) return 1;
            int64_t n = 0;
            QKStatus st;
            while (isOk(st = rd->edcm->fetch(rd->stmt))) n++;
            if (st != QKEDCM_NO_DATA) rd->unreadable = n++;
            rd->count = n;
            rd->executed = false;
        }
        *answer = rd->count;
        return 0;
    }

    static int read(CMPRECHANDLE *, intptr_t value, int64_t r, void *buffer) {
        Reader *rd = of(value);
        if (r < 0 || !buffer || (rd->unreadable >= 0 && r >= rd->unreadable) || !rd->seek(r)) return 1;
        std::memcpy(buffer, rd->row.data(), rd->row.size());
        return 0;
    }

    // Opens the data set.  False with why set to the reason, or left empty
    // when there is none to give (the data connection may have written one
    // to the session log itself).
    bool open(QKHandle *h, const std::string &lib, const std::string &member, std::string &why) {
        std::u32string wref = qk_wide(lib);
        QKChar folder[1100];
        size_t room = sizeof folder;
        QKSvcLibref rec{wref.data(), wref.size(), folder, &room};
        const QKStatus ref = h->service(h, QK_SVC_LIBREF, &rec, 0);
        if (ref != QK_OK) {
            why = "library " + lib + (ref == QK_E_NVABSENT ? " is not assigned" : " cannot be reached");
            return false;
        }
        edcm = static_cast<QKEdcmInterface *>(h->loadExtension(h, U"qkedcm", 6, nullptr));
        if (!edcm || !isOk(edcm->allocEnv(edcm, &env)) || !isOk(edcm->allocConnect(env, &dbc))) {
            why = "the data connection could not be started";
            return false;
        }
        edcm->setConnectAttr(dbc, QKEDCM_ATTR_ACCESS_MODE, reinterpret_cast<void *>(uintptr_t(1)), 0);
        edcm->setConnectAttr(dbc, QKEDCM_ATTR_JOURNAL, qkHostSessionLog(h), 0);
        edcm->setConnectAttr(dbc, QKEDCM_ATTR_PATH, folder, static_cast<int64_t>(room / sizeof(QKChar)));
        static constexpr QKChar kText[] = U"(DRIVER=BASE;CATALOG=BASE;schema=(name=BASE))";
        if (!isOk(edcm->connect(dbc, kText, sizeof kText / sizeof(QKChar) - 1)) || !isOk(edcm->allocStmt(dbc, &stmt)))
            return false;
        std::u32string sql = qk_wide("SELECT * FROM \"" + member + "\"");
        int16_t ncols = 0;
        const QKStatus prepared = edcm->prepare(stmt, sql.data(), sql.size());
        if (prepared == QKEDCM_E_NOTABLE) {
            why = "it does not exist";
            return false;
        }
        if (!isOk(prepared) || !isOk(edcm->numResultCols(stmt, &ncols)) || ncols < 1) return false;
        std::vector<int16_t> types(static_cast<size_t>(ncols));
        std::vector<int64_t> sizes(static_cast<size_t>(ncols)), offsets(static_cast<size_t>(ncols));
        colnames.resize(static_cast<size_t>(ncols));
        cols.resize(static_cast<size_t>(ncols));
        int64_t rowlen = 0;
        for (int16_t i = 0; i < ncols; i++) {
            const size_t k = static_cast<size_t>(i);
            QKChar cname[256];
            int16_t nlen = 0;
            uint64_t size = 0;
            if (!isOk(edcm->describeCol(stmt, static_cast<uint16_t>(i + 1), cname, 256, &nlen, &types[k], &size)))
                return false;
            colnames[k].assign(cname, static_cast<size_t>(nlen < 255 ? nlen : 255));
            sizes[k] = static_cast<int64_t>(size);
            if (!isOk(edcm->colAttribute(stmt, static_cast<uint16_t>(i + 1), QKEDCM_COL_OFFSET, nullptr, 0, nullptr,
                                         &offsets[k])))
                return false;
            const int64_t end = offsets[k] + (sizes[k] + 7) / 8 * 8;
            if (end > rowlen) rowlen = end;
        }
        row.assign(static_cast<size_t>(rowlen), 0);
        for (int16_t i = 0; i < ncols; i++) {
            const size_t k = static_cast<size_t>(i);
            const bool character = types[k] == QKEDCM_SQL_CHAR;
            if (!isOk(edcm->bindCol(stmt, static_cast<uint16_t>(i + 1), character ? QKEDCM_C_CHAR : QKEDCM_C_DOUBLE,
                                    row.data() + offsets[k], character ? sizes[k] : 8, nullptr)))
                return false;
            CMPCOLENTRY &c = cols[k];
            c.type = character ? 0 : CMPCOL_NUMERIC;
            c.name = colnames[k].data();
            c.namelen = static_cast<int64_t>(colnames[k].size());
            c.next = k + 1 < cols.size() ? &cols[k + 1] : nullptr;
            c.offset = offsets[k];
        }
        static const CMPRECMETHODS kMethods = {ask, {}, read};
        handle.methods = &kMethods;
        return true;
    }
};

QkDataSets::QkDataSets() = default;
QkDataSets::~QkDataSets() = default;

bool QkDataSets::open(QKHandle *h, QKCMP *obj, const std::vector<std::string> &names, int nthreads) {
    auto add = qk_word<AddFileFn>(obj, QKCMPW_qkcmp_addfileh);
    for (const std::string &name : names) {
        std::string lib, member;
        qk_dsname(name.c_str(), lib, member);
        for (int t = 0; t < nthreads; t++) {
            auto rd = std::make_unique<Reader>();
            rd->name = name;
            const CMPLIBDESC desc{static_cast<int64_t>(name.size()), static_cast<int64_t>(name.size()), name.c_str()};
            std::string why;
            if (!rd->open(h, lib, member, why) ||
                add(obj, t, &rd->handle, reinterpret_cast<intptr_t>(rd.get()), &desc, rd->cols.empty() ? nullptr : rd->cols.data()) != 0) {
                qk_log_line(qkHostSessionLog(h), QK_LVL_ERROR, "The data set " + name + " given to --data cannot be read" +
                                                      (why.empty() ? "." : ": " + why + "."));
                return false;
            }
            readers_.push_back(std::move(rd));
        }
    }
    return true;
}
